// Procedure lists of an airport and the selection of a procedure.
#include "database/procs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "database/db.h"
#include "database/proc_names.h"
#include "runtime/os.h"
#include "runtime/port/hw.h"

namespace db {

namespace {

// Reads an airport's departures, arrivals and approaches from the database into lists for
// selection, and resolves a stored reference back to list indexes and leg part keys. The lists,
// the raw records behind them and their counts live in one shared ProcState. Loading goes from the
// outside in: ProcGetSIDRwy, ProcGetSTARs or ProcGetApprs reads the airport block, and the
// dependent calls take an index into what that left behind. ProcGetProcData then gathers the
// chosen rows. FindSelectProc runs the same sequence for a reference and afterwards puts the
// shared state back.
constexpr const char* kSource = "ui\\proc";

// Departure runway entry as read: its S references {runway transition, departure record}.
struct DepRwy {
  DbKey key = 0;
  uint16_t head = 0;
  uint8_t refCount = 0;
  // Parallel to rec: position j of both arrays comes from the same 8-byte reference, and positions
  // from refCount up have no meaning.
  DbKey trans[kProcListMax] = {};
  DbKey rec[kProcListMax] = {};
};

// Departure record: name index, flags, references {name index, key}.
struct DepRec {
  uint8_t nameIdx = 0;
  uint8_t flags = 0;  // bit 0: the first reference is the common route
  uint8_t refCount = 0;
  uint8_t refName[31] = {};
  DbKey refKey[31] = {};
};

// Arrival record.
struct ArrRec {
  DbKey key = 0;
  char name[6] = {};
  DbKey common = 0;
  uint16_t word = 0;  // bits 0-5 runway, 6-8 designator, 10 runway-transition block first, 11-15 T
  uint8_t refCount = 0;
  uint8_t refName[31] = {};
  DbKey refKey[31] = {};
  // Needs a reference as well as the flag, so a true result guarantees that refKey[0] was read.
  // ProcGetSTARtrans tests the bare flag instead, because there it matters even without
  // references.
  bool rwyBlockFirst() const { return (word & 0x0400) != 0 && refCount > 0; }
};

constexpr uint32_t kMaxNames = 255;

// Every loader overwrites part of this one object, so indexes stay meaningful only until the list
// they refer to is loaded again.
struct ProcState {
  ProcListEntry sidRwy[kProcRwyMax];
  ProcListEntry sid[kProcListMax];
  ProcListEntry sidTrans[kProcTransMax];
  ProcListEntry star[kProcListMax];
  ProcListEntry starTrans[kProcTransMax];
  ProcListEntry starRwy[kProcRwyMax];
  ProcListEntry appr[kProcListMax];
  ProcListEntry apprTrans[kProcTransMax];
  // Shared by the three procedure kinds: each count describes whichever list of its sort was
  // loaded last. After ProcGetSTARs, for example, procCount counts arrivals even though the
  // approach rows are still present.
  uint8_t rwyCount = 0, procCount = 0, transCount = 0;
  DbKey airport = 0;
  // Departure block.
  uint8_t depRwyCount = 0;
  // Row n belongs to sidRwy[n], so an index chosen in the visible list selects the raw runway
  // entry too.
  DepRwy depRwy[kProcRwyMax];
  uint32_t depNameCount = 0;
  char depNames[kMaxNames][6] = {};
  // Arrival block.
  uint8_t arrCount = 0;
  ArrRec arr[kProcListMax];
  uint32_t arrNameCount = 0;
  char arrNames[kMaxNames][5] = {};
  // Approach block.
  uint8_t apprRecCount = 0;
  // Indexed by position in the airport's block, not by list row; a row reaches its record through
  // apprIndex.
  ApprRecCopy apprRec[kProcListMax];
  // Drawn by the procedures page.
  char lastDep[7] = {};
  uint8_t lastTrans = 0;
};

// The object is created on the first call and kept for the life of the program. Resetting and
// restoring assign into it, so its address does not change.
ProcState& S() {
  static ProcState* state = new ProcState();
  return *state;
}

uint32_t gLfacLock = 0, gLegsLock = 0, gApprLock = 0;

// Holds one of the module's semaphores for a scope (nothing when it was never created).
class SemHold {
 public:
  explicit SemHold(uint32_t sem) : sem_(sem) {
    // When the wait fails the handle is cleared, so the destructor does not release a semaphore
    // that was never obtained. The scope then goes on without the lock.
    if (sem_ && rt::osSemObtain(sem_, -1) != rt::OS_SUCCESS) {
      rt::dbgTrace(1, "F000", kSource, __LINE__, "Failed to obtain semaphore\r\n");
      sem_ = 0;
    }
  }
  ~SemHold() {
    if (sem_) rt::osSemRelease(sem_);
  }
  SemHold(const SemHold&) = delete;
  SemHold& operator=(const SemHold&) = delete;

 private:
  uint32_t sem_;
};

const ProcListEntry kZeroEntry{};

// Copies at most n characters of src (stopping at a NUL), drops trailing blanks, terminates.
void setText(char* dst, std::size_t cap, const char* src, std::size_t n) {
  std::size_t len = 0;
  while (len < n && len + 1 < cap && src[len]) ++len;
  while (len > 0 && src[len - 1] == ' ') --len;
  std::memcpy(dst, src, len);
  std::memset(dst + len, 0, cap - len);
}

// Texts equal on their first n characters, a NUL and trailing blanks counting alike.
bool textEq(const char* a, const char* b, std::size_t n) {
  std::size_t la = 0, lb = 0;
  while (la < n && a[la]) ++la;
  while (lb < n && b[lb]) ++lb;
  while (la > 0 && a[la - 1] == ' ') --la;
  while (lb > 0 && b[lb - 1] == ' ') --lb;
  return la == lb && std::memcmp(a, b, la) == 0;
}

// Looks at the first five characters only; blanks alone count as empty.
bool textEmpty(const char* t) {
  for (std::size_t i = 0; i < 5 && t[i]; ++i)
    if (t[i] != ' ') return false;
  return true;
}

// "RW%02d" / "RW%02d%c" from a runway number and designator code, "ALL" for codes above 5.
void runwayName(char out[6], unsigned num, unsigned code) {
  std::memset(out, 0, 6);
  if (code > 5) {
    std::memcpy(out, "ALL", 3);
    return;
  }
  static const char kLetters[6] = {0, 'L', 'R', 'C', 'T', 'B'};
  num &= 0x3F;
  out[0] = 'R';
  out[1] = 'W';
  out[2] = static_cast<char>('0' + num / 10);
  out[3] = static_cast<char>('0' + num % 10);
  out[4] = kLetters[code];
}

// ok is only ever cleared, so the caller sets it to true first and must test it before using the
// returned key.
uint32_t readU32(DbKey key, bool* ok) {
  uint8_t b[4];
  if (!dbReadAt(b, key, 4)) *ok = false;
  return getU32(b);
}

// Reads `count` references {u8 name index, u32 key} at key; false when they leave the image.
bool readRefs(DbKey key, uint32_t count, uint8_t* names, DbKey* keys) {
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t r[5];
    if (!dbReadAt(r, key + 5 * i, 5)) return false;
    names[i] = r[0];
    keys[i] = getU32(r + 1);
  }
  return true;
}

// The upper five bits of the second byte hold the reference count, at most 31, which is the size
// of the arrays. refCount is set only after all references were read, so a record that fails part
// way looks as if it had none.
bool readDepRec(DbKey key, DepRec* d) {
  *d = DepRec{};
  uint8_t h[2];
  if (key == 0 || !dbReadAt(h, key, 2)) return false;
  d->nameIdx = h[0];
  d->flags = h[1];
  const uint8_t count = h[1] >> 3;
  if (!readRefs(key + 2, count, d->refName, d->refKey)) return false;
  d->refCount = count;
  return true;
}

// Twelve fixed bytes come first: name at 0, common route key at 6, word at 10. The references
// follow, their count taken from the word's top five bits and so at most 31.
bool readArrRec(DbKey key, ArrRec* a) {
  *a = ArrRec{};
  a->key = key;
  uint8_t h[12];
  if (key == 0 || !dbReadAt(h, key, 12)) return false;
  std::memcpy(a->name, h, 6);
  a->common = getU32(h + 6);
  a->word = getU16(h + 10);
  const uint8_t count = static_cast<uint8_t>(a->word >> 11);
  if (!readRefs(key + 12, count, a->refName, a->refKey)) return false;
  a->refCount = count;
  return true;
}

// The fix of the last leg of a part that carries one (last = true) or of the first (false).
DbKey partFix(DbKey part, bool last) {
  if (part == 0) return 0;
  auto list = std::make_unique<ProcLegList>();
  ProcLegUnpk(part, list.get(), 1);
  const uint32_t n = list->counts[0];
  for (uint32_t i = 0; i < n; ++i) {
    // Legs without a fix are passed over. With three legs and last set the order is 2, 1, 0, so a
    // final leg without a fix yields the fix of the one before it.
    const ProcLeg& l = list->legs[last ? n - 1 - i : i];
    if (l.w & 0x0100) return l.fix;
  }
  return 0;
}

void identOf(DbKey key, char* out, std::size_t cap) {
  WptInfo info;
  GenUnpk(&key, &info);
  setText(out, cap, info.ident, 6);
}

// Procedure count of the departure runway list or its entry count.
bool validDepRwy(int8_t r) { return r >= 0 && static_cast<uint32_t>(r) < S().depRwyCount; }

// The airport's procedure block of one kind (SUB_PROC_A departures, B arrivals, C approaches),
// 0 when it has none.
DbKey procBlock(DbKey airportKey, uint8_t sub) {
  // The semaphore covers both the unpacking of the airport record and the lookup of its
  // sub-record, and is released on return.
  SemHold hold(gLfacLock);
  LfacRec lfac;
  LfacUnpk(&airportKey, &lfac);
  return lfac.mark == kLfacMark ? LfacSubRecKey(&lfac, sub) : 0;
}

// Reads up to `count` names of W bytes stored one after another at key into the rows; returns
// how many were read (it stops at the first that leaves the image).
template <std::size_t W>
uint32_t readNames(char (&rows)[kMaxNames][W], DbKey key, uint32_t count) {
  uint32_t n = 0;
  while (n < count && n < kMaxNames && dbReadAt(rows[n], key + W * n, W)) ++n;
  return n;
}

void clearList(ProcListEntry* list, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) list[i] = ProcListEntry{};
}

// Finds name among entries 0..count-1 of a list (text of field `field`, compared on n characters).
template <typename Field>
void findIn(const ProcListEntry* list, uint32_t count, const char* name, std::size_t n, uint8_t* found, Field field) {
  if (!found || !name) return;
  for (uint32_t i = 0; i < count; ++i)
    if (textEq(field(list[i]), name, n)) {
      *found = static_cast<uint8_t>(i);
      return;
    }
}

}  // namespace

// ================================================================ set-up

void ProcInitLocks() {
  struct {
    uint32_t* sem;
    const char* name;
  } const locks[] = {{&gLfacLock, "lfaclock"}, {&gLegsLock, "legslock"}, {&gApprLock, "apprlock"}};
  for (const auto& l : locks) {
    rt::Status st = rt::OS_SUCCESS;
    const uint32_t id = rt::osSemCreate(l.name, 1, 0, &st);
    if (st != rt::OS_SUCCESS) {
      // A failed creation is not fatal: the handle stays 0 and SemHold then does nothing for it.
      rt::dbgTrace(1, "F000", kSource, __LINE__, "ProcInitLocks cannot create %s", l.name);
      continue;
    }
    *l.sem = id;
  }
}

bool IsWptAirport(DbKey key) {
  if (key == 0) {
    rt::dbgTrace(1, "F000", kSource, __LINE__, "IsWptAirport key is zero.");
    return false;
  }
  return GetWptType(&key) == WPT_AIRPORT;
}

// Returns false with out partly filled when a later read fails, so the contents count only after
// true.
bool ApprRecRead(DbKey key, ApprRecCopy* out) {
  *out = ApprRecCopy{};
  out->key = key;
  if (key == 0 || !dbReadAt(out->head, key, 9)) return false;
  const uint8_t count = out->head[8] >> 3;
  DbKey at = key + 9;
  if (!readRefs(at, count, out->transNameIdx, out->transKey)) return false;
  out->transCount = count;
  at += 5u * count;
  // This optional byte sits between the references and the data block number and shifts the
  // latter. With two references the number is at key + 19, or at key + 20 when the bit is set.
  if (out->head[1] & 0x80) at += 1;  // a byte not used here
  if (out->hasDataBlock()) {
    uint8_t b[2];
    if (!dbReadAt(b, at, 2)) return false;
    out->dataBlock = getU16(b);
  }
  return true;
}

// ================================================================ departures

uint8_t ProcGetSIDRwy(DbKey airportKey, uint8_t find, const char* runway, uint8_t* found) {
  if (find && found) *found = kProcNotFound;
  // This exit comes before the state is touched: a key that is not an airport leaves the previous
  // lists and counts standing.
  if (!IsWptAirport(airportKey)) return 0;
  ProcState& s = S();
  s.airport = airportKey;
  const DbKey block = procBlock(airportKey, SUB_PROC_A);
  clearList(s.sidRwy, kProcRwyMax);
  s.depRwyCount = 0;
  s.depNameCount = 0;
  // The reference arrays keep their old contents; a refCount of 0 is what makes them invalid.
  for (auto& r : s.depRwy) r.refCount = 0, r.key = 0, r.head = 0;
  uint8_t head[2];
  if (block == 0 || !dbReadAt(head, block, 2)) {
    s.rwyCount = 0;
    return 0;
  }
  const uint32_t stored = head[0] & 0x1F;  // at most 31
  // The block holds two count bytes, then 4-byte entry keys, then 6-byte names. With three stored
  // entries the names start at block + 14.
  s.depNameCount = readNames(s.depNames, block + 2 + 4 * stored, head[1]);
  uint8_t n = 0;
  for (uint32_t r = 0; r < stored; ++r) {
    bool ok = true;
    const DbKey entry = readU32(block + 2 + 4 * r, &ok);
    uint8_t h[2];
    // Unreadable entries are skipped without advancing n, so the rows stay contiguous and both
    // arrays keep the same index.
    if (!ok || entry == 0 || !dbReadAt(h, entry, 2)) continue;
    DepRwy& d = s.depRwy[n];
    d.key = entry;
    // The head packs the runway number in bits 0-5, its designator code in bits 6-8 and the
    // reference count above. 0x045B gives number 27, code 1 and count 2, that is "RW27L" with two
    // departures.
    d.head = getU16(h);
    const uint32_t refs = d.head >> 9;  // at most 127
    uint32_t got = 0;
    for (; got < refs; ++got) {
      uint8_t b[8];
      if (!dbReadAt(b, entry + 2 + 8 * got, 8)) break;
      d.trans[got] = getU32(b);
      d.rec[got] = getU32(b + 4);
    }
    // Counts the references actually read, which may be fewer than the head states when the block
    // runs out of the image.
    d.refCount = static_cast<uint8_t>(got);
    ProcListEntry& e = s.sidRwy[n];
    e.key = entry;
    runwayName(e.runwayName, d.head & 0x3F, (d.head >> 6) & 7);
    ++n;
  }
  s.depRwyCount = n;
  s.rwyCount = n;
  if (find) findIn(s.sidRwy, n, runway, 5, found, [](const ProcListEntry& e) { return e.runwayName; });
  return n;
}

// Mode 1 searches for name, mode 2 reports the departure and transition stored by
// ProcSetLastDrawn, and other modes only load. The runway list must have been loaded by
// ProcGetSIDRwy, since rwyIdx selects one of its entries.
uint8_t ProcGetSIDs(int8_t rwyIdx, const char* name, uint8_t* found, uint8_t* foundTrans, uint8_t mode) {
  ProcState& s = S();
  if (mode == 1 && found) *found = kProcNotFound;
  if (mode == 2) {
    // Mode 2 presets 0 instead of kProcNotFound, so a departure that is not in this list falls
    // back to the first row.
    if (found) *found = 0;
    if (foundTrans) *foundTrans = 0;
  }
  clearList(s.sid, kProcListMax);
  s.procCount = 0;
  if (!validDepRwy(rwyIdx)) return 0;
  const DepRwy& r = s.depRwy[rwyIdx];
  for (uint32_t j = 0; j < r.refCount; ++j) {
    ProcListEntry& e = s.sid[j];
    DepRec d;
    e.key = r.rec[j];
    e.partKey1 = r.trans[j];
    // The row is kept so that list index j still equals reference j; ProcGetSIDTrans uses the same
    // index on the raw references.
    if (!readDepRec(r.rec[j], &d)) continue;  // a damaged record: no name, no common route
    if (d.nameIdx < s.depNameCount) setText(e.procName, sizeof e.procName, s.depNames[d.nameIdx], 6);
    // The common route is the first reference when bit 0 is set. partKey1 was already given the
    // runway transition, so ProcGetProcData finds both parts in this row.
    if ((d.flags & 1) && d.refCount > 0) e.partKey2 = d.refKey[0];
  }
  s.procCount = r.refCount;
  auto procName = [](const ProcListEntry& e) { return e.procName; };
  if (mode == 1) findIn(s.sid, s.procCount, name, 6, found, procName);
  if (mode == 2) {
    findIn(s.sid, s.procCount, s.lastDep, 6, found, procName);
    if (foundTrans) *foundTrans = s.lastTrans;
  }
  return s.procCount;
}

uint8_t ProcGetSIDTrans(int8_t rwyIdx, int8_t depIdx, uint8_t find, const char* name, uint8_t* found) {
  ProcState& s = S();
  if (find && found) *found = kProcNotFound;
  clearList(s.sidTrans, kProcTransMax);
  s.transCount = 0;
  if (!validDepRwy(rwyIdx) || depIdx < 0 || static_cast<uint32_t>(depIdx) >= s.depRwy[rwyIdx].refCount) return 0;
  const DepRwy& r = s.depRwy[rwyIdx];
  DepRec d;
  // The result is not needed: a record that cannot be read has refCount 0 and takes the branch for
  // departures without references.
  readDepRec(r.rec[depIdx], &d);
  uint32_t n = 0;
  // Makes a row for a departure without named transitions, called after the last fix of the given
  // part. transKey stays 0, so no third leg part is selected later. When the part has no fix there
  // is no row.
  auto byFix = [&](DbKey part) {
    const DbKey fix = partFix(part, true);
    if (fix == 0) {
      rt::dbgTrace(1, "F000", kSource, __LINE__, "ProcGetSIDTrans No RWY Trans.");
      return;
    }
    ProcListEntry& e = s.sidTrans[n++];
    e.fixKey = fix;
    identOf(fix, e.transName, sizeof e.transName);
  };
  // Three cases: no references, where the runway transition ends the departure; only the common
  // route, which then ends it; or named transitions, which are listed without the common route at
  // index 0.
  if (d.refCount == 0) {
    byFix(r.trans[depIdx]);
  } else if (d.refCount == 1 && (d.flags & 1)) {
    byFix(d.refKey[0]);
  } else {
    for (uint32_t i = (d.flags & 1) ? 1 : 0; i < d.refCount && n < kProcTransMax; ++i) {
      // Here an entry with a bad name index is dropped, whereas one without a fix is still listed
      // with fixKey 0.
      if (d.refName[i] >= s.depNameCount) continue;
      ProcListEntry& e = s.sidTrans[n++];
      e.fixKey = partFix(d.refKey[i], true);
      if (e.fixKey == 0) rt::dbgTrace(1, "F000", kSource, __LINE__, "ProcGetSIDTrans No RWY Trans.");
      setText(e.transName, sizeof e.transName, s.depNames[d.refName[i]], 5);
      e.transKey = d.refKey[i];
    }
  }
  s.transCount = static_cast<uint8_t>(n);
  if (find) findIn(s.sidTrans, n, name, 5, found, [](const ProcListEntry& e) { return e.transName; });
  return s.transCount;
}

// ================================================================ arrivals

uint8_t ProcGetSTARs(DbKey airportKey, uint8_t find, const char* name, uint8_t* found) {
  if (find && found) *found = kProcNotFound;
  if (!IsWptAirport(airportKey)) return 0;
  ProcState& s = S();
  s.airport = airportKey;
  const DbKey block = procBlock(airportKey, SUB_PROC_B);
  clearList(s.star, kProcListMax);
  s.arrCount = 0;
  s.arrNameCount = 0;
  uint8_t head[2];
  if (block == 0 || !dbReadAt(head, block, 2)) {
    s.procCount = 0;
    return 0;
  }
  const uint32_t stored = head[0] & 0x7F;
  // Arrival transition names are five bytes each, and they follow the 4-byte record keys. The
  // arrival's own name is inside its record.
  s.arrNameCount = readNames(s.arrNames, block + 2 + 4 * stored, head[1]);
  uint8_t n = 0;
  for (uint32_t i = 0; i < stored; ++i) {
    bool ok = true;
    const DbKey key = readU32(block + 2 + 4 * i, &ok);
    // A failed read leaves slot n to be overwritten by the next record, so arr and star stay in
    // step.
    if (!ok || !readArrRec(key, &s.arr[n])) continue;
    ProcListEntry& e = s.star[n];
    e.key = key;
    setText(e.procName, sizeof e.procName, s.arr[n].name, 6);
    e.partKey2 = s.arr[n].common;
    ++n;
  }
  s.arrCount = n;
  s.procCount = n;
  if (find) findIn(s.star, n, name, 6, found, [](const ProcListEntry& e) { return e.procName; });
  return n;
}

uint8_t ProcGetSTARtrans(int8_t arrIdx, uint8_t find, const char* name, uint8_t* found) {
  ProcState& s = S();
  if (find && found) *found = kProcNotFound;
  clearList(s.starTrans, kProcTransMax);
  s.transCount = 0;
  if (arrIdx < 0 || static_cast<uint32_t>(arrIdx) >= s.arrCount) return 0;
  const ArrRec& a = s.arr[arrIdx];
  const bool block = (a.word & 0x0400) != 0;
  uint32_t n = 0;
  // True when no named transition is left once a leading runway block is discounted: one reference
  // with the flag set, or none at all. The single row is then the first fix of the common route,
  // where the arrival begins.
  if ((a.refCount < 2 && block) || (a.refCount == 0 && !block)) {
    const DbKey fix = partFix(a.common, false);
    if (fix == 0) {
      rt::dbgTrace(1, "F000", kSource, __LINE__, "ProcGetSTARtrans No Common Trans.");
    } else {
      ProcListEntry& e = s.starTrans[n++];
      e.fixKey = fix;
      identOf(fix, e.transName, sizeof e.transName);
    }
  } else {
    for (uint32_t i = block ? 1 : 0; i < a.refCount && n < kProcTransMax; ++i) {
      ProcListEntry& e = s.starTrans[n++];
      e.fixKey = partFix(a.refKey[i], false);
      // A name index out of range leaves the text blank but keeps the row, unlike the departure
      // transitions, which skip it.
      if (a.refName[i] < s.arrNameCount) setText(e.transName, sizeof e.transName, s.arrNames[a.refName[i]], 5);
      e.transKey = a.refKey[i];
    }
  }
  s.transCount = static_cast<uint8_t>(n);
  if (find) findIn(s.starTrans, n, name, 5, found, [](const ProcListEntry& e) { return e.transName; });
  return s.transCount;
}

uint8_t ProcGetSTARRwy(int8_t arrIdx, uint8_t find, const char* name, uint8_t* found) {
  ProcState& s = S();
  if (find && found) *found = kProcNotFound;
  clearList(s.starRwy, kProcRwyMax);
  s.rwyCount = 0;
  if (arrIdx < 0 || static_cast<uint32_t>(arrIdx) >= s.arrCount) return 0;
  const ArrRec& a = s.arr[arrIdx];
  // n is the reported count and searched the number of rows a lookup may match; they differ when
  // the runway block yields no rows.
  uint32_t n = 0, searched = 0;
  if (!a.rwyBlockFirst()) {
    runwayName(s.starRwy[0].runwayName, a.word & 0x3F, (a.word >> 6) & 7);
    n = searched = 1;
  } else {
    uint8_t head = 0;
    const DbKey block = a.refKey[0];
    // The upper six bits of the head byte give the count, limited to the list size. An unreadable
    // head counts as no runways.
    const uint32_t stored = dbReadAt(&head, block, 1) ? std::min<uint32_t>(head >> 2, kProcRwyMax) : 0;
    for (uint32_t i = 0; i < stored; ++i) {
      uint8_t b[5];
      if (!dbReadAt(b, block + 1 + 5 * i, 5)) break;
      const uint32_t v = getU32(b + 1);
      ProcListEntry& e = s.starRwy[n++];
      // The designator code is split: its low two bits are the top of b[0], its third is bit 0 of
      // v. With b[0] 0x5B and v even this is number 27, code 1, "RW27L"; with b[0] 0x1B and v odd
      // the code is 4, "RW27T".
      runwayName(e.runwayName, b[0] & 0x3F, (b[0] >> 6) | (v & 1) << 2);
      // Bit 0 belongs to the designator, so the part key is what remains after shifting it out.
      e.partKey1 = v >> 1;
    }
    searched = n;
    if (n == 0) {
      // The row shows "ALL" and can be found at index 0, while the returned count and rwyCount
      // stay 0.
      std::memcpy(s.starRwy[0].runwayName, "ALL", 4);
      searched = 1;
    }
  }
  s.rwyCount = static_cast<uint8_t>(n);
  if (find) findIn(s.starRwy, searched, name, 5, found, [](const ProcListEntry& e) { return e.runwayName; });
  return s.rwyCount;
}

// ================================================================ approaches

uint8_t ProcGetApprs(DbKey airportKey, uint8_t filter, uint8_t find, const char* ident, uint8_t* found) {
  if (find && found) *found = kProcNotFound;
  if (!IsWptAirport(airportKey)) return 0;
  ProcState& s = S();
  s.airport = airportKey;
  const DbKey block = procBlock(airportKey, SUB_PROC_C);
  clearList(s.appr, kProcListMax);
  s.apprRecCount = 0;
  // The count always describes the list: filter 5 (and an airport without approaches) give 0.
  s.procCount = 0;
  uint8_t head[2];
  // Tested after the list is cleared, so an unknown filter leaves an empty list and not the
  // previous one.
  if (block == 0 || !dbReadAt(head, block, 2) || filter >= APPR_NONE) return 0;
  const uint32_t stored = head[0] & 0x7F;
  uint32_t n = 0;
  for (uint32_t i = 0; i < stored; ++i) {
    bool ok = true;
    const DbKey key = readU32(block + 2 + 4 * i, &ok);
    ApprRecCopy& rec = s.apprRec[i];
    if (!ok || !ApprRecRead(key, &rec)) continue;
    // Set to the last readable position plus one, because records keep their stored position and
    // unreadable ones leave gaps.
    s.apprRecCount = static_cast<uint8_t>(i + 1);
    char name[30] = {};
    // Naming doubles as filtering: an approach that has no name under this filter gets no row,
    // though its record stays loaded.
    if (!BuildApprName(rec.head, filter, name, nullptr, 0)) continue;
    ProcListEntry& e = s.appr[n];
    setText(e.apprName, sizeof e.apprName, name, 15);
    ApprIdOf(rec.head, e.procName);
    e.partKey1 = rec.finalKey();
    e.fixKey = airportKey;
    e.key = key;
    // Links the row to its record. If record 0 is filtered out, row 0 carries apprIndex 1.
    e.apprIndex = static_cast<uint8_t>(i);
    // Identifiers are raw bytes that may include zeros, so all four are compared instead of being
    // treated as text. The first matching row is kept.
    if (find && found && ident && *found == kProcNotFound && std::memcmp(e.procName, ident, 4) == 0)
      *found = static_cast<uint8_t>(n);
    ++n;
  }
  // Approaches with a data block are listed once more as "Ch", as far as the list has room.
  const uint32_t named = n;
  for (uint32_t i = 0; i < named && n < kProcListMax; ++i) {
    if (!s.apprRec[s.appr[i].apprIndex].hasDataBlock()) continue;
    // The copy keeps apprIndex and all keys, so both rows lead to the same record. The search ran
    // earlier, so an identifier resolves to the named row. With three named rows and a data block
    // on the second, row 3 becomes its "Ch" twin.
    s.appr[n] = s.appr[i];
    std::memset(s.appr[n].apprName, 0, sizeof s.appr[n].apprName);
    std::memcpy(s.appr[n].apprName, "Ch", 2);
    ++n;
  }
  s.procCount = static_cast<uint8_t>(n);
  return s.procCount;
}

uint8_t ProcGetApprTrans(int8_t apprIdx, uint8_t find, const char* name, uint8_t* found) {
  ProcState& s = S();
  // Held until the function returns. ProcGetProcData takes the same semaphore, so neither function
  // should be called from inside the other.
  SemHold hold(gLegsLock);
  if (find && found) *found = kProcNotFound;
  clearList(s.apprTrans, kProcTransMax);
  // Row 0 is "Vectors" whatever the index, so the returned count is at least 1.
  std::memcpy(s.apprTrans[0].transName, "Vectors", 8);
  uint32_t n = 1;
  if (apprIdx >= 0 && static_cast<uint32_t>(apprIdx) < s.procCount) {
    const ApprRecCopy& rec = s.apprRec[s.appr[apprIdx].apprIndex];
    auto legs = std::make_unique<ProcLegList>();
    // The first leg of a part and every initial approach fix, each name once.
    auto take = [&](DbKey part, bool withKey) {
      ProcLegUnpk(part, legs.get(), 1);
      for (uint32_t k = 0; k < legs->counts[0] && n < kProcTransMax; ++k) {
        const ProcLeg& l = legs->legs[k];
        // A leg is taken when it is the first of its part or has bit 0x40 in b2, and in both cases
        // only if it carries a fix.
        if (!(k == 0 || (l.b2 & 0x40)) || !(l.w & 0x0100)) continue;
        char id[15] = {};
        identOf(l.fix, id, sizeof id);
        bool dup = false;
        // Starts at 1, leaving the "Vectors" row out of the comparison. A fix reached from several
        // parts keeps the keys of its first appearance.
        for (uint32_t j = 1; j < n && !dup; ++j) dup = std::strcmp(s.apprTrans[j].transName, id) == 0;
        if (dup) continue;
        ProcListEntry& e = s.apprTrans[n];
        e.fixKey = l.fix;
        std::memcpy(e.transName, id, sizeof e.transName);
        if (withKey) e.transKey = l.key;
        rt::dbgTrace(1, "F000", kSource, __LINE__, "Appr %d trans id %u %s \r\n", apprIdx, n, e.transName);
        ++n;
      }
    };
    if (rec.transCount == 0) {
      // Without transitions the entry points come from the final part itself. They get no
      // transKey, since those legs are already selected through partKey1.
      take(rec.finalKey(), false);
    } else {
      for (uint32_t i = 0; i < rec.transCount; ++i) take(rec.transKey[i], true);
    }
  }
  s.transCount = static_cast<uint8_t>(n);
  // Sorting starts after row 0, so "Vectors" stays first. It has to precede the search below,
  // because the index reported is the sorted position.
  std::stable_sort(s.apprTrans + 1, s.apprTrans + n, [](const ProcListEntry& a, const ProcListEntry& b) {
    return std::memcmp(a.transName, b.transName, sizeof a.transName) < 0;
  });
  if (find && found && name) {
    // Five characters are enough here, so a name cut to the length of a transition field still
    // selects row 0.
    if (std::strncmp(name, "Vectors", 5) == 0) {
      *found = 0;
    } else {
      for (uint32_t i = 1; i < n; ++i)
        if (textEq(s.apprTrans[i].transName, name, 5)) {
          *found = static_cast<uint8_t>(i);
          break;
        }
    }
  }
  return s.transCount;
}

// ================================================================ selection

ProcData* ProcGetProcData(ProcData* out, uint8_t kind, int8_t procIdx, int8_t rwyIdx, int8_t transIdx,
                          uint8_t filter) {
  // Collects the selected rows into one record and counts the legs of its parts. It loads no lists
  // itself: those of this kind must already be loaded, or the rows come out stale or blank.
  if (!out) return out;
  if (procIdx < 0) {
    rt::dbgTrace(1, "F000", kSource, __LINE__, "ProcGetProcData procidx is invalid %d \r\n", procIdx);
    // Negative indexes, which may stand for no selection, are traced and replaced by the first
    // row.
    procIdx = 0;
  }
  if (rwyIdx < 0) {
    rt::dbgTrace(1, "F000", kSource, __LINE__, "ProcGetProcData rwyidx is invalid %d \r\n", rwyIdx);
    rwyIdx = 0;
  }
  if (transIdx < 0) {
    rt::dbgTrace(1, "F000", kSource, __LINE__, "ProcGetProcData transidx is invalid %d \r\n", transIdx);
    transIdx = 0;
  }
  ProcState& s = S();
  ProcData d;
  {
    SemHold hold(gLegsLock);
    d.kind = kind;
    d.airportKey = s.airport;
    auto entry = [](ProcListId l, int8_t i) -> const ProcListEntry& { return ProcEntry(l, static_cast<uint32_t>(i)); };
    if (kind == PROC_DEPARTURE) {
      const ProcListEntry& p = entry(PL_SID, procIdx);
      setText(d.procName, sizeof d.procName, p.procName, 6);
      // key1 is the runway part, key2 the common route and key3 the transition. Departures take
      // key1 from the procedure row, since that list was built for one runway; arrivals take it
      // from the runway row.
      d.key1 = p.partKey1;
      d.key2 = p.partKey2;
      setText(d.runway, sizeof d.runway, entry(PL_SID_RWY, rwyIdx).runwayName, 5);
      const ProcListEntry& t = entry(PL_SID_TRANS, transIdx);
      setText(d.transName, sizeof d.transName, t.transName, 5);
      d.key3 = t.transKey;
    } else if (kind == PROC_ARRIVAL) {
      const ProcListEntry& p = entry(PL_STAR, procIdx);
      setText(d.procName, sizeof d.procName, p.procName, 6);
      d.key2 = p.partKey2;
      const ProcListEntry& r = entry(PL_STAR_RWY, rwyIdx);
      setText(d.runway, sizeof d.runway, r.runwayName, 5);
      d.key1 = r.partKey1;
      const ProcListEntry& t = entry(PL_STAR_TRANS, transIdx);
      setText(d.transName, sizeof d.transName, t.transName, 5);
      d.key3 = t.transKey;
    } else if (kind == PROC_APPROACH) {
      const ProcListEntry& p = entry(PL_APPR, procIdx);
      d.navaidFilter = filter;
      // Copied as four raw bytes; setText would stop at a zero byte inside the identifier.
      std::memcpy(d.procName, p.procName, 4);
      setText(d.apprName, sizeof d.apprName, p.apprName, 15);
      d.key1 = p.partKey1;
      if (transIdx > 0) {
        const ProcListEntry& t = entry(PL_APPR_TRANS, transIdx);
        setText(d.transName, sizeof d.transName, t.transName, 5);
        d.key3 = t.transKey;
      } else {
        std::memcpy(d.transName, "Vectors", 8);
        // Vectors has no legs of its own, so the key of the first sorted transition is used; with
        // none listed, row 1 is blank and the key is 0.
        d.key3 = entry(PL_APPR_TRANS, 1).transKey;
      }
      d.serviceLevel = ApprServiceLevel(static_cast<uint8_t>(procIdx));
      // Past the end of the list p is a blank row whose apprIndex of 0 would point to an unrelated
      // record, hence the bound.
      if (static_cast<uint32_t>(procIdx) < s.procCount) {
        const ApprRecCopy& rec = s.apprRec[p.apprIndex];
        d.channel = rec.hasDataBlock() ? rec.dataBlock : 0;
        d.waasOff = rec.head[8] & 1;
      }
      rt::dbgTrace(1, "F000", kSource, __LINE__, "Appr %s, Trans %s, disable waas %d\r\n", d.apprName, d.transName,
                   d.waasOff);
    }
    auto legCount = [](DbKey key) -> uint8_t {
      if (key == 0) return 0;
      auto list = std::make_unique<ProcLegList>();
      ProcLegUnpk(key, list.get(), 1);
      return static_cast<uint8_t>(list->counts[0]);
    };
    d.legs1 = legCount(d.key1);
    // An approach has no common route, so its second part is not counted.
    if (kind != PROC_APPROACH) d.legs2 = legCount(d.key2);
    d.legs3 = legCount(d.key3);
  }
  *out = d;
  return out;
}

DbKey GetTransAddr(uint8_t kind, int8_t n) {
  if (n < 0 || static_cast<uint32_t>(n) >= kProcTransMax) return 0;
  const ProcListId list = kind == PROC_APPROACH ? PL_APPR_TRANS
                          : kind == PROC_DEPARTURE ? PL_SID_TRANS
                          : kind == PROC_ARRIVAL ? PL_STAR_TRANS
                                                 : PL_SID_RWY;
  // PL_SID_RWY serves only as the marker for an unknown kind, which has no transitions.
  if (list == PL_SID_RWY) return 0;
  const DbKey key = ProcEntry(list, static_cast<uint32_t>(n)).fixKey;
  if (key) {
    WptRec rec;
    GetWaypoint(&rec, key);
    rt::dbgTrace(1, "F000", kSource, __LINE__, "GetTransAddr %s \r\n", rec.ident);
  }
  return key;
}

// List 1 is the departure runways and list 2 the arrivals; other values give an empty text. out
// must hold 7 bytes.
void ProcListName(char* out, uint8_t n, uint8_t list) {
  if (!out) return;
  std::memset(out, 0, 7);
  if (list == 1) setText(out, 7, ProcEntry(PL_SID_RWY, n).runwayName, 6);
  else if (list == 2) setText(out, 7, ProcEntry(PL_STAR, n).procName, 6);
}

// Fills four rows from first and returns the page position: 0 for a single page, 1 when more rows
// follow, 2 for the last of several, 3 for an empty list. With 10 entries, first 0 and 4 return 1,
// and first 8 returns 2.
uint32_t ProcListPage(uint8_t first, char* row1, char* row2, char* row3, char* row4, uint8_t list) {
  char* rows[4] = {row1, row2, row3, row4};
  const uint32_t count = list == 1 ? S().rwyCount : list == 2 ? S().procCount : 0;
  if (first < count && count != 0) {
    // Pages start at multiples of four; otherwise the remainder is returned and the rows are not
    // touched.
    if (first & 3) return first & 3;
    for (uint32_t i = 0; i < 4; ++i) {
      if (!rows[i]) continue;
      std::memset(rows[i], 0, 7);
      if (first + i < count) ProcListName(rows[i], static_cast<uint8_t>(first + i), list);
    }
    if (count - first > 4) return 1;
    return first == 0 ? 0 : 2;
  }
  for (char* r : rows)
    if (r) std::memset(r, 0, 7);
  return count == 0 ? 3 : 0;
}

bool FindSelectProc(ProcRef ref, ProcData* out) {
  if (ref.airportKey == 0 || !IsWptAirport(ref.airportKey)) {
    rt::dbgTrace(1, "F000", kSource, __LINE__, "FindSelectProc key is either zero or not an airport.");
    return false;
  }
  // The searches below use the ordinary loaders and so overwrite the shared lists. The copy is
  // restored at the end, which means no branch from here on may return early.
  std::unique_ptr<ProcState> saved(new (std::nothrow) ProcState(S()));
  if (!saved) {
    rt::errReport(1, 0, "F000", kSource, __LINE__, "Unable to allocate memory to save proc globals.");
    return false;  // no search without the saved state
  }
  bool ok = true;
  // ti starts with the caller's transition index. It survives only for a departure without a
  // procedure name; the other paths set it themselves.
  uint8_t pi = 0, ri = 0, ti = out ? out->transIndex : 0;
  auto trace = [](const char* text) { rt::dbgTrace(1, "F000", kSource, __LINE__, "%s", text); };
  uint8_t dummy = 0;
  if (ref.kind == PROC_APPROACH) {
    static const char kNone[4] = {};
    ti = 0;
    if (std::memcmp(ref.procName, kNone, 4) == 0) {
      ok = false;
    } else {
      // The approach list must be loaded before its transitions, because ProcGetApprTrans looks up
      // pi in the rows built here.
      ProcGetApprs(ref.airportKey, ref.navaidFilter, 1, ref.procName, &pi);
      if (pi == kProcNotFound) {
        trace("FindSelectProc APPR ID NOT FOUND.");
        ok = false;
      } else if (!textEmpty(ref.transName)) {
        ProcGetApprTrans(static_cast<int8_t>(pi), 1, ref.transName, &ti);
        if (ti == kProcNotFound) {
          trace("FindSelectProc APPR TRANS ID NOT FOUND.");
          ok = false;
        }
      }
    }
    if (pi == kProcNotFound || std::memcmp(ref.procName, kNone, 4) == 0) {
      trace("FindSelectProc NO APPR ID FOUND.");
      pi = ti = 0;
      if (out) out->procIndex = out->transIndex = 0;
    }
    rt::dbgTrace(1, "F000", kSource, __LINE__, "Indexes are %d %d FIND %d\r\n", pi, ti, ok ? 1 : 0);
  } else if (ref.kind == PROC_DEPARTURE) {
    if (textEmpty(ref.runway)) {
      ok = false;
    } else {
      // The runway comes first for a departure: the list of departures and its indexes exist only
      // per runway.
      ProcGetSIDRwy(ref.airportKey, 1, ref.runway, &ri);
      if (ri == kProcNotFound) {
        trace("FindSelectProc SID RWY ID NOT FOUND.");
        ok = false;
      }
    }
    if (!ok) {
      trace("FindSelectProc SID NO ID FOUND.");
      pi = ri = ti = 0;
      if (out) out->procIndex = out->runwayIndex = out->transIndex = 0;
    } else if (!textEmpty(ref.procName)) {
      ProcGetSIDs(static_cast<int8_t>(ri), ref.procName, &pi, &dummy, 1);
      if (pi == kProcNotFound) {
        trace("FindSelectProc SID ID NOT FOUND.");
        ok = false;
      } else if (!textEmpty(ref.transName)) {
        ProcGetSIDTrans(static_cast<int8_t>(ri), static_cast<int8_t>(pi), 1, ref.transName, &ti);
        if (ti == kProcNotFound) {
          trace("FindSelectProc SID TRANS ID NOT FOUND.");
          ok = false;
        }
      } else {
        ti = 0;
      }
    } else {
      pi = 0;  // the transition is not searched: its index stays the caller's
      // Mode 0 only loads the list, so that row 0 can be read for the result.
      ProcGetSIDs(static_cast<int8_t>(ri), nullptr, nullptr, nullptr, 0);
    }
    rt::dbgTrace(1, "F000", kSource, __LINE__, "Indexes are %d %d %d \r\n", pi, ri, ti);
  } else if (ref.kind == PROC_ARRIVAL) {
    ti = 0;
    if (textEmpty(ref.procName)) {
      ok = false;
    } else {
      ProcGetSTARs(ref.airportKey, 1, ref.procName, &pi);
      if (pi == kProcNotFound) {
        trace("FindSelectProc STAR ID NOT FOUND.");
        ok = false;
      }
    }
    if (ok && !textEmpty(ref.transName)) {
      // Transitions and runways both use the arrival records left by ProcGetSTARs, and are
      // independent of each other.
      ProcGetSTARtrans(static_cast<int8_t>(pi), 1, ref.transName, &ti);
      if (ti == kProcNotFound) {
        trace("FindSelectProc STAR TRANS ID NOT FOUND.");
        ok = false;
      }
    }
    if (ok && !textEmpty(ref.runway)) {
      ProcGetSTARRwy(static_cast<int8_t>(pi), 1, ref.runway, &ri);
      if (ri == kProcNotFound) {
        trace("FindSelectProc STAR RWY ID NOT FOUND.");
        ok = false;
      }
    } else if (ok) {
      // No runway was named: the list is still loaded and ri stays 0, so the first runway supplies
      // key1.
      ProcGetSTARRwy(static_cast<int8_t>(pi), 0, nullptr, nullptr);
    }
    if (!ok && pi == kProcNotFound) trace("FindSelectProc NO STAR ID FOUND.");
  } else {
    ok = false;
  }
  if (ok && out) {
    if (ref.kind == PROC_DEPARTURE && !textEmpty(ref.procName)) {
      // The departure's transitions are the list ProcGetProcData reads.
      if (textEmpty(ref.transName)) ProcGetSIDTrans(static_cast<int8_t>(ri), static_cast<int8_t>(pi), 0, nullptr, nullptr);
    }
    // ProcGetProcData reads transition rows from the shared state, which may still hold another
    // procedure's. When no transition was searched, the list is loaded here for this one.
    if (ref.kind == PROC_APPROACH && textEmpty(ref.transName)) ProcGetApprTrans(static_cast<int8_t>(pi), 0, nullptr, nullptr);
    if (ref.kind == PROC_ARRIVAL && textEmpty(ref.transName)) ProcGetSTARtrans(static_cast<int8_t>(pi), 0, nullptr, nullptr);
    ProcData d;
    ProcGetProcData(&d, ref.kind, static_cast<int8_t>(pi), static_cast<int8_t>(ri), static_cast<int8_t>(ti),
                    ref.navaidFilter);
    // The reference part takes back the caller's own texts, replacing those copied from the list
    // rows; the remaining fields keep what was looked up.
    static_cast<ProcRef&>(d) = ref;
    d.procIndex = pi;
    d.runwayIndex = ri;
    d.transIndex = ti;
    *out = d;
  }
  // Assigned in place, so pointers and references handed out earlier by ProcEntry or ProcApprRec
  // still refer to the same rows.
  S() = *saved;
  // A match without out also returns false, since no result was delivered.
  return ok && out;
}

// ================================================================ the lists

const ProcListEntry& ProcEntry(ProcListId list, uint32_t n) {
  // Indexes are checked against the capacity of the list, not its count. Rows above the count are
  // normally blank because the loaders clear their list first. The reference is to live data and
  // changes with the next load.
  ProcState& s = S();
  switch (list) {
    case PL_SID_RWY: return n < kProcRwyMax ? s.sidRwy[n] : kZeroEntry;
    case PL_SID: return n < kProcListMax ? s.sid[n] : kZeroEntry;
    case PL_SID_TRANS: return n < kProcTransMax ? s.sidTrans[n] : kZeroEntry;
    case PL_STAR: return n < kProcListMax ? s.star[n] : kZeroEntry;
    case PL_STAR_TRANS: return n < kProcTransMax ? s.starTrans[n] : kZeroEntry;
    case PL_STAR_RWY: return n < kProcRwyMax ? s.starRwy[n] : kZeroEntry;
    case PL_APPR: return n < kProcListMax ? s.appr[n] : kZeroEntry;
    case PL_APPR_TRANS: return n < kProcTransMax ? s.apprTrans[n] : kZeroEntry;
  }
  return kZeroEntry;
}

uint8_t ProcRunwayCount() { return S().rwyCount; }
uint8_t ProcProcCount() { return S().procCount; }
uint8_t ProcTransCount() { return S().transCount; }
DbKey ProcCurrentAirport() { return S().airport; }

const ApprRecCopy* ProcApprRec(uint32_t n) {
  const ProcState& s = S();
  // procCount also counts departures and arrivals, so the approach list must be the procedure list
  // loaded last for this check to fit.
  if (n >= s.procCount || n >= kProcListMax) return nullptr;
  return &s.apprRec[s.appr[n].apprIndex];
}

void ProcSetLastDrawn(const char* departure6, uint8_t transIdx) {
  ProcState& s = S();
  std::memset(s.lastDep, 0, sizeof s.lastDep);
  // Stored for mode 2 of ProcGetSIDs, which looks for this name in the runway's departures. A null
  // name leaves the text empty.
  if (departure6) setText(s.lastDep, sizeof s.lastDep, departure6, 6);
  s.lastTrans = transIdx;
}

void ProcReset() {
  S() = *std::make_unique<ProcState>();
  // Only the handles are forgotten. Until ProcInitLocks runs again, SemHold takes no semaphore.
  gLfacLock = gLegsLock = gApprLock = 0;
}

}  // namespace db
