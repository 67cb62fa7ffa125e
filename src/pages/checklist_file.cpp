/*
 * Holds the checklists in memory, edits them and carries them to and from a record of fixed size
 * in the file store. Loading hands ChkStoreUnpack to the store as the test of each copy it offers,
 * so a record is decoded and checked in one step; saving packs the whole store again. The editing
 * functions change just the memory passed to them, and the caller must call ChkStoreSave to keep
 * the result. Lists in use fill the first places without gaps, and so do the rows of a list.
 */
#include "pages/checklist_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "runtime/file_store.h"
#include "runtime/port/hw.h"
#include "runtime/sdl.h"

namespace pages {

// A phrase is found by its position here. The bound is a named constant, so a phrase removed
// without lowering it leaves a null pointer at the end, while one too many does not compile.
const char* const kChkItemPhrase[kChkItemPhrases] = {
    "Air Cond, Press",     "Altimeter, Instr.",   "Altimeters",          "Annunciator Lights",
    "Anti Ice",            "Approach Briefing",   "Auto Ignition",       "Autopilot",
    "Avionics Master",     "Battery Switch",      "Bleed Air Valves",    "Cabin Door Light",
    "Cabin Sign",          "Cabin Temp Mode",     "Cabin",               "Circuit Breakers",
    "Condition Levers",    "Control Lock",        "Cowl Flaps",          "Crossfeed Valve",
    "Current Limiters",    "Electric Trim",       "Engine Instruments",  "Enviro System",
    "Exterior Inspection", "Flaps",               "Flight Controls",     "Flight Recorder",
    "Flight Director",     "Fuel Control Heat",   "Fuel",                "Generators",
    "Instruments",         "Inverter",            "Inverters",           "Landing Gear Handle",
    "Landing Gear",        "Lights, Strobes",     "Lights",              "Mags",
    "Mixture",             "O2 Control/Pressure", "Oil Pressure",        "Overspeed Governors",
    "Oxygen",              "Papers",              "Parking Brake",       "Power Levers",
    "Press. System",       "Primary Governors",   "Prop Feather",        "Prop Sync",
    "Propeller Controls",  "Propeller Levers",    "Radar",               "Rotating Beacon",
    "Rudder,Aileron Trim", "Stabilizer Trim",     "Takeoff Briefing",    "Transfer Pumps",
    "Transponder",         "Vent Blower",         "Voltmeters",          "Windshield Heat",
};

const char* const kChkActionPhrase[kChkActionPhrases] = {
    "ARMED",          "AS REQD",        "AUTO",           "CHECK BOTH",        "CHECK, OFF",
    "CHECK, ON",      "CHECKED",        "CHECKED, AS REQD", "CHECKED, NO FLAGS", "CHECKED, OFF",
    "CHECKED, OUT",   "CHECKED, SET",   "CLOSED",         "COMPLETE",          "CUT-OFF",
    "DOWN",           "DOWN, 3 GREEN",  "EXERCISED",      "FEATHER",           "FREE, CORRECT",
    "FREE, ZERO",     "FULL RICH",      "HI RPM",         "IDLE",              "IN ",
    "LO IDLE",        "LOW RPM",        "NORMAL",         "NOTIFY",            "NS/FSB",
    "OFF",            "OFF, AS REQD",   "ON BOARD",       "ON",                "ON, CHECKED",
    "OPEN",           "RESET FOR TO",   "REVIEWED",       "SET",               "SET, PRESS.",
    "SET, X-CHECKED", "TESTED, CLEAR",  "UP",
};

namespace {

// Offsets within the record and within a list.
constexpr std::size_t kListsAt = 2;
// A list block starts with its 42-byte name, then the count in 4 bytes. From 46 come 51 item texts
// of 42 bytes (2142 bytes, up to 2188), as many action texts up to 4330, and the 4-byte check
// position: 4334 bytes. Moving an offset makes stored files unreadable.
constexpr std::size_t kCountAt = 42;
constexpr std::size_t kItemsAt = 46;
constexpr std::size_t kActionsAt = 2188;
constexpr std::size_t kPositionAt = 4330;
static_assert(kActionsAt == kItemsAt + kChkItemRoom * kChkTextBytes, "item texts fill the room before the actions");
static_assert(kPositionAt == kActionsAt + kChkItemRoom * kChkTextBytes, "action texts end at the check position");
static_assert(kChkListBytes == kPositionAt + 4, "a list ends with its check position");
// 2 bytes of list count and eleven blocks of 4334 bytes: 2 + 47674 = 47676.
static_assert(kChkRecordBytes == 47676, "the record of the checklist file");

void emptyRow(ChkList* list, int row) {
  std::memset(list->item[row], 0, kChkTextBytes);
  std::memset(list->action[row], 0, kChkTextBytes);
}

// The bytes come from a file and may fill all 42 places without an end, so the last one is forced
// to zero and at most 41 characters remain.
void readText(const uint8_t* from, char* to) {
  std::memcpy(to, from, kChkTextBytes);
  to[kChkTextBytes - 1] = '\0';
}

// Signed, so that a stored 0xFFFFFFFF becomes -1 and falls to the range checks instead of passing
// as a huge count.
int32_t readI32(const uint8_t* p, std::size_t at) { return static_cast<int32_t>(rt::rdU32(p, static_cast<uint32_t>(at))); }

}  // namespace

void ChkStoreClear(ChkStore* store) { std::memset(store, 0, sizeof *store); }

// The record must have room for kChkRecordBytes. Rooms beyond the list count are written too,
// which matches the reading of all rooms in ChkStoreUnpack.
void ChkStorePack(const ChkStore& store, uint8_t* record) {
  std::memset(record, 0, kChkRecordBytes);
  rt::wrU16(record, 0, static_cast<uint16_t>(store.count));
  for (int l = 0; l < kChkListRoom; ++l) {
    uint8_t* p = record + kListsAt + static_cast<std::size_t>(l) * kChkListBytes;
    const ChkList& list = store.list[l];
    std::memcpy(p, list.name, kChkTextBytes);
    rt::wrU32(p, kCountAt, static_cast<uint32_t>(list.count));
    for (int r = 0; r < kChkItemRoom; ++r) {
      std::memcpy(p + kItemsAt + static_cast<std::size_t>(r) * kChkTextBytes, list.item[r], kChkTextBytes);
      std::memcpy(p + kActionsAt + static_cast<std::size_t>(r) * kChkTextBytes, list.action[r], kChkTextBytes);
    }
    rt::wrU32(p, kPositionAt, static_cast<uint32_t>(list.position));
  }
}

// Returns false with an empty store when a count or position is out of range. The reason is
// optional, but a buffer given for it must hold 96 bytes, because the whole local array is copied.
bool ChkStoreUnpack(const uint8_t* record, ChkStore* store, char* why) {
  ChkStoreClear(store);
  char reason[96];
  auto refuse = [&] {
    if (why) std::memcpy(why, reason, sizeof reason);
    ChkStoreClear(store);
    return false;
  };
  const int lists = static_cast<int16_t>(rt::rdU16(record, 0));
  if (lists < 0 || lists > kChkMaxLists) {
    std::snprintf(reason, sizeof reason, "list count %d (at most 8)", lists);
    return refuse();
  }
  store->count = static_cast<int16_t>(lists);
  for (int l = 0; l < kChkListRoom; ++l) {
    const uint8_t* p = record + kListsAt + static_cast<std::size_t>(l) * kChkListBytes;
    ChkList& list = store->list[l];
    readText(p, list.name);
    list.count = readI32(p, kCountAt);
    list.position = readI32(p, kPositionAt);
    for (int r = 0; r < kChkItemRoom; ++r) {
      readText(p + kItemsAt + static_cast<std::size_t>(r) * kChkTextBytes, list.item[r]);
      readText(p + kActionsAt + static_cast<std::size_t>(r) * kChkTextBytes, list.action[r]);
    }
    if (l >= lists) continue;  // room not in use: kept as it is
    if (list.count < 0 || list.count > kChkMaxItems) {
      std::snprintf(reason, sizeof reason, "list %d has %d items (at most 50)", l + 1, static_cast<int>(list.count));
      return refuse();
    }
    // The position may equal the count: a list of 5 items accepts 0 to 5, and 6 refuses the whole
    // record.
    if (list.position < 0 || list.position > list.count) {
      std::snprintf(reason, sizeof reason, "list %d of %d items checks item %d", l + 1, static_cast<int>(list.count),
                    static_cast<int>(list.position));
      return refuse();
    }
    // Rows past the count are blanked, so text that ChkDropLastRow left there on request does not
    // come back after a load.
    for (int r = list.count; r < kChkItemRoom; ++r) emptyRow(&list, r);
  }
  return true;
}

// The check fills the store as it runs, so nothing is left to copy after a successful read. With
// no usable copy the store is emptied and written at once, which gives the next start a record to
// read.
void ChkStoreLoad(ChkStore* store) {
  std::vector<uint8_t> record(kChkRecordBytes);
  // A copy whose CRC is good but whose counts cannot be is kept aside like a damaged file; the
  // older copy then takes the place of either.
  const auto usable = [store](const void* bytes, char* why, std::size_t) {
    return ChkStoreUnpack(static_cast<const uint8_t*>(bytes), store, why);
  };
  if (rt::FileReadNewest(rt::FILE_CHKLST, record.data(), usable) != rt::FILE_READ_NONE) return;
  ChkStoreClear(store);
  ChkStoreSave(*store);
}

// Returns the result of the file write, 0 for success. The record is built on the heap, as it
// takes over 47,000 bytes.
int ChkStoreSave(const ChkStore& store) {
  std::vector<uint8_t> record(kChkRecordBytes);
  ChkStorePack(store, record.data());
  // A save that fails keeps the lists as entered; the store tells the pilot and writes them again.
  const int result = rt::FileWrite(rt::FILE_CHKLST, 0, record.data());
  if (result != 0) rt::dbgTrace(1, "F000", "chklst", __LINE__, "Checklists not stored");
  return result;
}

// Returns the index of the new list, or -1 when all places are taken. The place is zeroed first,
// so the list starts with no rows and check position 0.
int ChkNewList(ChkStore* store) {
  if (store->count < 0 || store->count >= kChkMaxLists) return -1;
  const int index = store->count;
  ChkList& list = store->list[index];
  std::memset(&list, 0, sizeof list);
  ChkSetText(list.name, "NEW LIST");
  ++store->count;
  return index;
}

// Later lists move down one place: deleting index 0 of 3 copies 1 to 0 and 2 to 1, then clears
// place 2, which would otherwise keep a duplicate. Indexes held by the caller for later lists
// shift by one.
bool ChkDeleteList(ChkStore* store, int index) {
  if (index < 0 || index >= store->count) return false;
  for (int l = index; l + 1 < store->count; ++l) store->list[l] = store->list[l + 1];
  --store->count;
  std::memset(&store->list[store->count], 0, sizeof(ChkList));
  return true;
}

bool ChkSwapLists(ChkStore* store, int a, int b) {
  if (a < 0 || b < 0 || a >= store->count || b >= store->count) return false;
  std::swap(store->list[a], store->list[b]);
  return true;
}

// A row outside the list is brought to its nearest end, so a row equal to the count appends.
bool ChkInsertRow(ChkList* list, int row) {
  if (list->count < 0 || list->count >= kChkMaxItems) return false;
  row = std::clamp(row, 0, static_cast<int>(list->count));
  // Runs from the end so that no row is overwritten before it is copied: with 3 rows and an insert
  // at 1, row 2 goes to 3, then 1 to 2.
  for (int r = list->count; r > row; --r) {
    std::memcpy(list->item[r], list->item[r - 1], kChkTextBytes);
    std::memcpy(list->action[r], list->action[r - 1], kChkTextBytes);
  }
  emptyRow(list, row);
  ChkSetText(list->item[row], " ");
  ChkSetText(list->action[row], " ");
  ++list->count;
  return true;
}

// Lowering the position with the count keeps the rule ChkStoreUnpack checks: count 5 and position
// 5 become 4 and 4.
bool ChkDropLastRow(ChkList* list, bool keepText) {
  if (list->count <= 0) return false;
  --list->count;
  if (!keepText) emptyRow(list, list->count);
  list->position = std::min(list->position, list->count);
  return true;
}

// The last remaining row is emptied but still counted, so deleting never brings a list from one
// row to none. Otherwise the rows below move up and ChkDropLastRow clears the doubled last one.
bool ChkDeleteRow(ChkList* list, int row) {
  if (list->count < 2) {
    if (row != 0) return false;
    emptyRow(list, 0);
    return true;
  }
  if (row < 0 || row >= list->count) return false;
  for (int r = row; r + 1 < list->count; ++r) {
    std::memcpy(list->item[r], list->item[r + 1], kChkTextBytes);
    std::memcpy(list->action[r], list->action[r + 1], kChkTextBytes);
  }
  return ChkDropLastRow(list, false);
}

// Cuts longer text to 41 characters and ends it; null gives an empty text. The source must not
// overlap the destination, which snprintf does not allow.
void ChkSetText(char* dst, const char* text) { std::snprintf(dst, kChkTextBytes, "%s", text ? text : ""); }

}  // namespace pages
