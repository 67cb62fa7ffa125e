/*
 * Keeps a fixed table of packed waypoint slots and a sorted index of their keys in one shared
 * memory block, with the number of used slots in st.count. Store, update and delete refuse to work
 * until a load or reinitialisation has filled the table. Each change writes the slot bytes and the
 * count first, then sorts the index, publishes the category and stores the slots. Since used slots
 * sort to the front, the first count index entries serve a binary search by identifier, and the
 * entry at position count is the next free slot.
 */
#include "database/userdb.h"

#include <algorithm>
#include <bitset>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "database/db.h"
#include "database/gridalt.h"
#include "runtime/file_store.h"
#include "runtime/port/db_map.h"
#include "runtime/port/hw.h"
#include "runtime/sdl.h"

namespace db {

static_assert(kUserDbBlockBytes <= rt::kUserWaypointBlockBytes, "the table fits the user waypoint block");

namespace {

constexpr const char* kSource = "userdb";

// count must equal the number of slots that recUsed accepts: it bounds the search in findIdent,
// selects the next free slot and sizes the published category.
struct UserDbState {
  uint32_t count = 0;   // slots in use
  uint32_t loaded = 0;  // set once the table has been loaded or initialised
};
UserDbState st;

// The block can be null, so the public functions test it before an offset is added to it here or
// in the index helpers.
uint8_t* block() { return rt::dbUserWaypointBlock(); }
uint8_t* slotBytes(uint32_t slot) { return block() + kUserSlotsAt + slot * kUserWptRecBytes; }
// The index starts right behind the 13500 slot bytes with four bytes per key, so entry 2 lies at
// byte 13508 of the block.
DbKey indexGet(uint32_t i) { return getU32(block() + kUserIndexAt + 4 * i); }
void indexSet(uint32_t i, DbKey key) { putU32(block() + kUserIndexAt + 4 * i, key); }

// Type and in-use bit must both agree. resetFree changes both and UserWptPack sets both, so a slot
// cannot end up half used.
bool recUsed(const uint8_t* r) {
  return (getU16(r + kUwrTypeLenAt) >> kRecTypeShift) == WPT_USER && (getU16(r + kUwrElevAt) & 1) != 0;
}
bool slotUsed(uint32_t slot) { return recUsed(slotBytes(slot)); }
const char* slotIdent(uint32_t slot) { return reinterpret_cast<const char*>(slotBytes(slot) + kUwrIdentAt); }

// Slot 7 gets the identifier "{0007", which fills the five bytes exactly. The frequency and runway
// words are merged rather than cleared, so the bits that UserWptPack preserves also survive a
// delete.
void resetFree(uint32_t slot) {
  uint8_t* r = slotBytes(slot);
  putU16(r + kUwrClassAt, 0);
  putU16(r + kUwrTypeLenAt, recTypeLen(WPT_USER_FREE, kUwrLength));
  putU24(r + kUwrLatAt, 0);
  putU24(r + kUwrLonAt, 0);
  char ident[8];
  std::snprintf(ident, sizeof ident, "{%04u", static_cast<unsigned>(slot));
  std::memcpy(r + kUwrIdentAt, ident, kUwrIdentBytes);
  std::memset(r + kUwrCommentAt, ' ', kUwrCommentBytes);
  // Code 200 is the zero point of the frequency scale and unpacks to 118.000.
  putU16(r + kUwrFreqAt, static_cast<uint16_t>((getU16(r + kUwrFreqAt) & 0xF000) | 200));
  putU16(r + kUwrRunwayAt, static_cast<uint16_t>(getU16(r + kUwrRunwayAt) & 3));
  putU16(r + kUwrElevAt, 0);
}

// Used slots first, by identifier (digits after letters); then free slots, whose identifiers
// "{NNNN" keep them in slot order.
bool slotBefore(uint32_t a, uint32_t b) {
  const bool ua = slotUsed(a), ub = slotUsed(b);
  if (ua != ub) return ua;
  return IdentCompare(slotIdent(a), slotIdent(b), kUwrIdentBytes) < 0;
}

// Sorts the index (stable, so equal identifiers keep their order). An index that is not a
// permutation of the slots is rebuilt first.
void sortIndex() {
  std::vector<uint32_t> slots(kUserSlots);
  std::bitset<kUserSlots> seen;
  bool whole = true;
  for (uint32_t i = 0; i < kUserSlots && whole; ++i) {
    int32_t slot = 0;
    // A key off a slot boundary or a repeated slot ends the scan. If all kUserSlots entries pass
    // without a repeat, no slot can be absent, so no separate check for gaps is needed.
    if (!UserKeySlot(indexGet(i), &slot) || seen.test(static_cast<uint32_t>(slot))) whole = false;
    else {
      seen.set(static_cast<uint32_t>(slot));
      slots[i] = static_cast<uint32_t>(slot);
    }
  }
  if (!whole)
    for (uint32_t i = 0; i < kUserSlots; ++i) slots[i] = i;
  // The comparison reads the slot bytes and not the index, so the keys can be rewritten from this
  // list afterwards.
  std::stable_sort(slots.begin(), slots.end(), slotBefore);
  for (uint32_t i = 0; i < kUserSlots; ++i) indexSet(i, UserSlotKey(slots[i]));
}

// The length is in bytes at four per key: three used waypoints publish 12 bytes, and the free
// slots behind them stay outside the category.
void publishCategory() { dbSetUserCategory(kUserIndexKey, 4 * st.count); }

// The index is not part of the stored record, because loading rebuilds it from the slots. A failed
// write is only traced: the change stays in memory and the caller is not told.
void writeFile() {
  if (rt::FileWrite(rt::FILE_WAYPNT, 0, block() + kUserSlotsAt) != 0)
    rt::dbgTrace(1, "F000", kSource, __LINE__, "User waypoints not stored");
}

// After a change: sort, publish the user category, store.
void commit() {
  sortIndex();
  publishCategory();
  writeFile();
}

// Position in the index of the used waypoint whose identifier is ident[0..4], or -1.
int findIdent(const char* ident) {
  uint32_t lo = 0, hi = st.count;
  while (lo < hi) {
    const uint32_t mid = (lo + hi) / 2;
    int32_t slot = 0;
    if (!UserKeySlot(indexGet(mid), &slot)) return -1;
    const int c = IdentCompare(slotIdent(static_cast<uint32_t>(slot)), ident, kUwrIdentBytes);
    if (c == 0) return static_cast<int>(mid);
    if (c < 0) lo = mid + 1;
    else hi = mid;
  }
  return -1;
}

// A text field of at most n characters as a terminated copy with '_' read as '0'.
std::string fieldText(const char* p, std::size_t n) {
  std::string s(p, strnlen(p, n));
  std::replace(s.begin(), s.end(), '_', '0');
  return s;
}
// "__42" reads as "0042" and gives 42; text without leading digits gives 0, and values beyond the
// int range stop at its limits.
int fieldInt(const char* p, std::size_t n) {
  const std::string s = fieldText(p, n);
  const long v = std::strtol(s.c_str(), nullptr, 10);
  return static_cast<int>(std::clamp<long>(v, INT_MIN, INT_MAX));
}
// Converting a NaN or an out-of-range double to int is undefined in C++, so NaN becomes 0 and the
// rest is clamped before the cast.
int truncToInt(double v) {
  if (!(v == v)) return 0;
  return static_cast<int>(std::clamp(v, double(INT_MIN), double(INT_MAX)));
}

// The used branch of unpacking: every field from the record.
void recToText(const uint8_t* r, UserWptText* t) {
  // Shifting the 24 stored bits up by 8 puts the sign back in bit 31; the low 8 bits dropped by
  // packing come back as zero.
  t->lat = static_cast<Semicircles>(getU24(r + kUwrLatAt) << 8);
  t->lon = static_cast<Semicircles>(getU24(r + kUwrLonAt) << 8);
  std::memset(t->latText, 0, sizeof t->latText);
  std::memset(t->lonText, 0, sizeof t->lonText);
  LatLonToText(t->lat, t->lon, t->latText, t->lonText);
  std::memcpy(t->ident + 1, r + kUwrIdentAt, kUwrIdentBytes);
  std::memcpy(t->comment, r + kUwrCommentAt, kUwrCommentBytes);
  const int code = getU16(r + kUwrFreqAt) & 0xFFF;
  // Codes count 5 kHz steps: 1610 gives (1610 - 200) * 5 + 118000 = 125050, shown as 125.050.
  std::snprintf(t->freq, sizeof t->freq, "%6.3f", ((code - 200) * 5 + 118000) / 1000.0);
  std::snprintf(t->runway, sizeof t->runway, "%-d", getU16(r + kUwrRunwayAt) >> 2);
  // A stored word of 3001 is 1500 after the in-use bit is shifted out, which means 500 feet.
  std::snprintf(t->elev, sizeof t->elev, "%-d", (getU16(r + kUwrElevAt) >> 1) - 1000);
}

// The terminator at position 6 is set before strlen runs, so the length cannot go past the array
// even when all five identifier bytes are filled.
void finishText(UserWptText* t) {
  t->ident[0] = '#';
  t->ident[6] = 0;
  t->comment[6] = 0;
  // The identifier blank-padded to 6 characters.
  for (std::size_t i = std::strlen(t->ident); i < 6; ++i) t->ident[i] = ' ';
}

}  // namespace

// ================================================================ keys

bool UserKeySlot(DbKey key, int32_t* slot, int32_t* remainder) {
  // The 64-bit signed difference keeps a key below the table negative instead of wrapping to a
  // large slot number. An offset of 54 is slot 2 with remainder 0; an offset of 60 is slot 2 with
  // remainder 6 and is rejected.
  const int64_t diff = int64_t(key) - int64_t(UserSlotKey(0));
  const int64_t s = diff / kUserWptRecBytes;
  const int64_t r = diff % kUserWptRecBytes;
  if (slot) *slot = static_cast<int32_t>(s);
  if (remainder) *remainder = static_cast<int32_t>(r);
  return diff >= 0 && r == 0 && s < kUserSlots;
}

// ================================================================ load

bool UserDbLoadRecord(const uint8_t* record) {
  if (!block() || !record) return false;
  std::memcpy(block() + kUserSlotsAt, record, kUserDbFileBytes);
  // The count is rebuilt from the slots that pass the check. The repaired table is not written
  // back here; the next change stores it.
  st.count = 0;
  for (uint32_t slot = 0; slot < kUserSlots; ++slot) {
    uint8_t* r = slotBytes(slot);
    UserWptRec rec;
    std::memcpy(rec.bytes, r, kUserWptRecBytes);
    if (UserWptRecAcceptable(&rec)) {
      // Class and length are rewritten even for an accepted slot, so its header matches what
      // UserWptPack produces whatever the record held.
      putU16(r + kUwrClassAt, 0xFFFF);
      putU16(r + kUwrTypeLenAt, recTypeLen(WPT_USER, kUwrLength));
      ++st.count;
    } else {
      resetFree(slot);
    }
    indexSet(slot, UserSlotKey(slot));
  }
  sortIndex();
  publishCategory();
  st.loaded = 1;
  return true;
}

// No sort is needed: the free identifiers "{0000" to "{0499" already ascend in slot order.
void UserDbReinit() {
  if (!block()) return;
  for (uint32_t slot = 0; slot < kUserSlots; ++slot) {
    resetFree(slot);
    indexSet(slot, UserSlotKey(slot));
  }
  st.count = 0;
  writeFile();
  rt::cliPuts("User db is reinitialized \r\n");
  publishCategory();
  st.loaded = 1;
}

void UserDbLoad(int reinit) {
  // Clearing the state first leaves loaded at 0 when there is no block, so later changes are
  // refused.
  st = UserDbState{};
  if (!block()) return;
  std::vector<uint8_t> record(kUserDbFileBytes);
  // A damaged newest copy gives way to the older one; only when neither can be read does the
  // table start empty.
  if (!reinit && rt::FileReadNewest(rt::FILE_WAYPNT, record.data()) != rt::FILE_READ_NONE) {
    UserDbLoadRecord(record.data());
  } else {
    UserDbReinit();
  }
}

// ================================================================ text and packing

void UserWptPack(const UserWptText* t, UserWptRec* rec) {
  // rec must already hold the slot's present bytes or zeros, because the frequency and runway
  // words keep some of their old bits.
  uint8_t* r = rec->bytes;
  putU16(r + kUwrClassAt, 0xFFFF);
  putU16(r + kUwrTypeLenAt, recTypeLen(WPT_USER, kUwrLength));
  Semicircles lat = 0, lon = 0;
  LatLonTextToSemis(t->latText, t->lonText, &lat, &lon);
  putU24(r + kUwrLatAt, static_cast<uint32_t>(lat) >> 8);
  putU24(r + kUwrLonAt, static_cast<uint32_t>(lon) >> 8);
  std::memcpy(r + kUwrIdentAt, t->ident + 1, kUwrIdentBytes);
  // The comment up to its end, blank-padded (no stale bytes behind the terminator are stored).
  const std::size_t n = strnlen(t->comment, kUwrCommentBytes);
  std::memset(r + kUwrCommentAt, ' ', kUwrCommentBytes);
  std::memcpy(r + kUwrCommentAt, t->comment, n);
  const float f = std::strtof(std::string(t->freq, strnlen(t->freq, sizeof t->freq)).c_str(), nullptr);
  // The extra 0.5 makes the truncation round to the nearest step: 122.800 gives 4800 / 5 + 200.5 =
  // 1160.5, stored as 1160.
  const int code = truncToInt((double(f) * 1000.0 - 118000.0) / 5.0 + 200.5) & 0xFFF;
  putU16(r + kUwrFreqAt, static_cast<uint16_t>((getU16(r + kUwrFreqAt) & 0xF000) | code));
  const int runway = fieldInt(t->runway, sizeof t->runway);
  // The length has 14 bits, so 16383 feet is the largest value that survives the mask.
  putU16(r + kUwrRunwayAt, static_cast<uint16_t>((runway & 0x3FFF) << 2 | (getU16(r + kUwrRunwayAt) & 3)));
  const int64_t elev = fieldInt(t->elev, sizeof t->elev);
  // 500 feet becomes 1500 * 2 | 1 = 3001. The 64-bit elevation keeps the sum and the doubling from
  // overflowing at the int limits.
  putU16(r + kUwrElevAt, static_cast<uint16_t>(static_cast<uint64_t>((elev + 1000) * 2) | 1));
}

void UserWptToText(const DbKey* pKey, UserWptText* t, int force) {
  if (!t) return;
  std::memset(t->ident, 0, sizeof t->ident);
  UserWptRec rec;
  dbReadAt(rec.bytes, pKey ? *pKey : 0, kUserWptRecBytes);
  if (recUsed(rec.bytes) || force) {
    recToText(rec.bytes, t);
  } else {
    t->lat = 0;
    t->lon = 0;
    std::memset(t->latText, 0, sizeof t->latText);
    std::memset(t->lonText, 0, sizeof t->lonText);
    LatLonToText(0, 0, t->latText, t->lonText);
    std::memcpy(t->ident + 1, "_____", 5);
    std::snprintf(t->comment, sizeof t->comment, "______");
    std::snprintf(t->freq, sizeof t->freq, "118.000");
    std::snprintf(t->runway, sizeof t->runway, "0");
    std::snprintf(t->elev, sizeof t->elev, "0");
  }
  finishText(t);
}

void UserWptRecToText(const UserWptRec* rec, UserWptText* t) {
  if (!rec || !t) return;
  std::memset(t->ident, 0, sizeof t->ident);
  recToText(rec->bytes, t);
  finishText(t);
}

// ================================================================ store, update, delete

int UserWptStore(const UserWptText* t, DbKey* pKey, int replace) {
  if (!st.loaded || !block() || !t) return USERDB_FULL;
  const int found = findIdent(t->ident + 1);
  if (found >= 0) {
    const DbKey key = indexGet(static_cast<uint32_t>(found));
    if (!replace) {
      if (pKey) *pKey = key;
      return USERDB_EXISTS;
    }
    UserWptDelete(&key);
  }
  // Tested after the delete, so replacing a waypoint also works in a full table.
  if (st.count >= kUserSlots) return USERDB_FULL;
  const DbKey key = indexGet(st.count);
  int32_t slot = 0;
  UserKeySlot(key, &slot);
  UserWptRec rec;
  // Packing starts from a copy of the slot, so the preserved bits carry over.
  std::memcpy(rec.bytes, slotBytes(static_cast<uint32_t>(slot)), kUserWptRecBytes);
  UserWptPack(t, &rec);
  std::memcpy(slotBytes(static_cast<uint32_t>(slot)), rec.bytes, kUserWptRecBytes);
  if (pKey) *pKey = key;
  // The count must rise before commit, which publishes the category from it.
  ++st.count;
  commit();
  return USERDB_STORED;
}

// Without replace the slot is rewritten in place and the waypoint keeps its key. With replace and
// a known identifier, both the waypoint owning that name and the one at *pKey are freed, and *pKey
// receives the key of the newly stored record.
int UserWptUpdate(const UserWptText* t, DbKey* pKey, int replace) {
  if (!st.loaded || !block() || !t) return USERDB_BAD_KEY;
  const int found = findIdent(t->ident + 1);
  if (found >= 0) {
    const DbKey key = indexGet(static_cast<uint32_t>(found));
    if (replace) {
      // When the found waypoint is the one at *pKey the second delete finds its slot free and
      // changes nothing.
      UserWptDelete(&key);
      if (pKey) UserWptDelete(pKey);
      return UserWptStore(t, pKey, 1);
    }
    // Finding the identifier is no conflict when it belongs to the waypoint being edited.
    // Otherwise *pKey is left unchanged.
    if (!pKey || key != *pKey) return USERDB_EXISTS;
  }
  int32_t slot = 0;
  if (!pKey || !UserKeySlot(*pKey, &slot)) return USERDB_BAD_KEY;
  const auto s = static_cast<uint32_t>(slot);
  // A free slot becomes used here: it is counted, so that index[count] stays the first free slot.
  const bool wasFree = !slotUsed(s);
  UserWptRec rec;
  std::memcpy(rec.bytes, slotBytes(s), kUserWptRecBytes);
  UserWptPack(t, &rec);
  std::memcpy(slotBytes(s), rec.bytes, kUserWptRecBytes);
  if (wasFree) ++st.count;
  commit();
  return USERDB_STORED;
}

void UserWptDelete(const DbKey* pKey) {
  if (!st.loaded || !block() || !pKey) return;
  int32_t slot = 0, remainder = 0;
  if (!UserKeySlot(*pKey, &slot, &remainder)) {
    rt::cliPrintf(0, "Invalid User DB key I%d  M%d\r\n", slot, remainder);
    rt::dbgTrace(1, "F000", kSource, __LINE__, "Invalid User DB key I%d  M%d", slot, remainder);
    return;
  }
  // A free slot is not counted: deleting it again would put the count out of step with the index.
  if (!slotUsed(static_cast<uint32_t>(slot))) {
    rt::dbgTrace(1, "F000", kSource, __LINE__, "User waypoint slot %d is already free", slot);
    return;
  }
  resetFree(static_cast<uint32_t>(slot));
  --st.count;
  commit();
}

void UserWptFind(const UserWptText* t, DbKey* pKey) {
  if (!pKey) return;
  *pKey = 0;
  if (!st.loaded || !block() || !t) return;
  const int found = findIdent(t->ident + 1);
  if (found >= 0) *pKey = indexGet(static_cast<uint32_t>(found));
}

// Unpacks the first free slot by force, so "{0012" turns into "U0012" once the brace is
// overwritten. Nothing is reserved: until a waypoint is stored, another call gives the same name.
int UserWptDefault(UserWptText* t) {
  if (!st.loaded || !block() || !t || st.count >= kUserSlots) return USERDB_FULL;
  const DbKey key = indexGet(st.count);
  UserWptToText(&key, t, 1);
  t->ident[1] = 'U';
  return USERDB_STORED;
}

// ================================================================ queries

bool UserDbIsEmpty() { return st.count == 0 || !st.loaded; }
uint32_t UserDbFreeCount() { return kUserSlots - st.count; }
uint32_t UserDbCount() { return st.count; }
bool UserDbLoaded() { return st.loaded != 0; }

// True means only that the key addresses a slot; the bytes of a free slot are returned as well.
bool UserWptGetRec(DbKey key, UserWptRec* rec) {
  if (!rec) return false;
  *rec = UserWptRec{};
  int32_t slot = 0;
  if (!block() || !UserKeySlot(key, &slot)) return false;
  std::memcpy(rec->bytes, slotBytes(static_cast<uint32_t>(slot)), kUserWptRecBytes);
  return true;
}

bool UserWptRecUsed(const UserWptRec* rec) { return rec && recUsed(rec->bytes); }

// Blanks pass, since short identifiers are stored blank-padded.
bool UserWptRecAcceptable(const UserWptRec* rec) {
  if (!UserWptRecUsed(rec)) return false;
  for (uint32_t i = 0; i < kUwrIdentBytes; ++i) {
    const uint8_t c = rec->bytes[kUwrIdentAt + i];
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

DbKey UserDbIndexKey(uint32_t i) { return block() && i < kUserSlots ? indexGet(i) : 0; }

// ================================================================ cross-link messages

void UwptSyncSend(uint32_t op, const UserWptRec* rec) {
  if (!rec) return;
  uint8_t* s = rt::g2s_alloc(kUwptSyncBytes);
  // Without a buffer the message is dropped after the report; the caller gets no result and local
  // data is unaffected.
  if (!s) {
    rt::errReport(1, 0, "F000", kSource, __LINE__, "MEMORY ALLOC ERROR");
    return;
  }
  rt::wrU32(s, kUwptSyncOpAt, op);
  std::memcpy(s + kUwptSyncRecAt, rec->bytes, kUserWptRecBytes);
  rt::g2s_output(rt::HRZ_IN_UWPT, rt::kUserwpProcess, rt::kHrzcomProcess, s);
}

bool UwptSyncRead(const uint8_t* msg, std::size_t size, uint32_t* op, UserWptRec* rec) {
  // The record ends at byte 14 + 27 = 41, so this one test covers both reads.
  if (!msg || size < kUwptSyncBytes) return false;
  if (op) *op = rt::rdU32(msg, kUwptSyncOpAt);
  if (rec) std::memcpy(rec->bytes, msg + kUwptSyncRecAt, kUserWptRecBytes);
  return true;
}

// Clears only the count and the loaded flag; UserDbLoad has to run again before changes are
// accepted.
void UserDbReset() { st = UserDbState{}; }

}  // namespace db
