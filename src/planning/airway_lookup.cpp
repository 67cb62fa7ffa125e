// Airway look-ups for flight-plan editing.
#include "planning/airway_lookup.h"

#include <algorithm>
#include <cstring>

#include "flightplan/fp.h"
#include "ui/menu.h"

namespace planning {

namespace {

// The calls build on each other: AirwayListAtWpt fills the airways, AirwayExitList takes an index
// into them, and AirwaySelection and AirwayExitWpt read the exits. A new airway list therefore
// empties the exits too, as their indices belonged to the old one.
AirwayLists lists;

constexpr uint8_t kMenuMessage = 47;

// The restriction of the stretch from the point before `slot` to it (0 for a first point or an
// unreadable slot).
uint16_t restrictionBefore(db::DbKey slot) {
  // Without this check the subtraction below would go under zero for a slot in the first position.
  if (slot < fp::kAwySlotBytes) return 0;
  fp::AirwaySegment before;
  // A slot keeps the restriction of the stretch that follows it, so the stretch into a fix is read
  // one slot back. If that neighbour is itself a last point, it ends another airway and says
  // nothing about this one.
  if (!fp::AirwaySegmentAt(slot - fp::kAwySlotBytes, &before) || before.position == fp::kAwyPosLast) return 0;
  return before.oneWay;
}

}  // namespace

const AirwayLists& AirwayListsNow() { return lists; }

db::WptRec* WptRecFromKey(db::WptRec* out, db::DbKey key) { return db::GetWaypoint(out, key); }

int AirwayFixUsable(db::DbKey slot) {
  fp::AirwaySegment seg;
  if (!fp::AirwaySegmentAt(slot, &seg)) return 0;
  switch (seg.position) {
    case fp::kAwyPosFirst: return seg.oneWay != fp::kAwyOneWayBackward ? 1 : 0;
    case fp::kAwyPosLast: return restrictionBefore(slot) != fp::kAwyOneWayForward ? 1 : 0;
    default: return 1;
  }
}

int AirwayListAtWpt(db::DbKey key) {
  lists.airwayCount = 0;
  lists.exitCount = 0;
  // A new list is shown from its first page.
  lists.menuPage = 0;
  // Counting the old menu as finished makes even AirwayMenu(0) start at page 0 for the new list.
  lists.lastPage = 1;
  if (!key) return 0;
  const db::DbKeyList list = fp::AirwayKeyList(key);
  for (uint32_t i = 0; i < list.count && lists.airwayCount < kAirwayListMax; ++i) {
    fp::AirwaySegment seg;
    // Skipped slots take no place in the list, so the limit counts usable airways only.
    if (!fp::AirwaySegmentAt(list.keys[i], &seg) || !AirwayFixUsable(list.keys[i])) continue;
    AirwayListEntry& e = lists.airways[lists.airwayCount++];
    e.slot = list.keys[i];
    fp::FpCopyTrimmed(e.name, seg.name, 5);
  }
  // The stable sort keeps entries with equal names in the order of the database list.
  std::stable_sort(lists.airways, lists.airways + lists.airwayCount,
                   [](const AirwayListEntry& a, const AirwayListEntry& b) { return std::strcmp(a.name, b.name) < 0; });
  return lists.airwayCount;
}

int WptHasAirways(const db::DbKey* key) {
  if (!key || !*key) return 0;
  const db::DbKeyList list = fp::AirwayKeyList(*key);
  for (uint32_t i = 0; i < list.count; ++i)
    if (AirwayFixUsable(list.keys[i])) return 1;
  return 0;
}

int AirwayExitList(int index) {
  // Cleared before the index check, so that a failed call leaves an empty list and not the exits
  // of an earlier airway.
  lists.exitCount = 0;
  if (index < 0 || index >= lists.airwayCount) return 0;
  lists.entryAirway = static_cast<uint16_t>(index);
  const db::DbKey entry = lists.airways[index].slot;
  fp::AirwayChain chain;
  fp::AirwaySegment seg;
  if (!fp::AirwaySegmentAt(entry, &seg) || !fp::AirwayRead(entry, &chain)) return 0;
  // The direction tests compare positions in the chain, so the entry slot must first be found
  // among its points.
  int at = -1;
  for (std::size_t i = 0; i < chain.points.size(); ++i)
    if (chain.points[i].slot == entry) at = static_cast<int>(i);
  if (at < 0) return 0;
  for (std::size_t i = 0; i < chain.points.size() && lists.exitCount < kExitListMax; ++i) {
    const int k = static_cast<int>(i);
    if (k == at) continue;
    // The entry's own restriction decides the side; every stretch on the way must allow it too.
    if (seg.oneWay == fp::kAwyOneWayForward && k < at) continue;
    // In a chain of five points with the entry at position 2, a forward entry leaves 3 and 4 as
    // candidates and a backward one leaves 0 and 1.
    if (seg.oneWay == fp::kAwyOneWayBackward && k > at) continue;
    if (!fp::AirwayChainAllows(chain, at, k)) continue;
    ExitListEntry& e = lists.exits[lists.exitCount++];
    e.slot = chain.points[i].slot;
    e.fix = chain.points[i].fix;
    char ident[7];
    db::GetWptIdent(&e.fix, ident);
    fp::FpCopyTrimmed(e.ident, ident, 6);
  }
  // Sorting by identifier loses the order along the airway, which is why each exit carries its own
  // slot.
  std::stable_sort(lists.exits, lists.exits + lists.exitCount,
                   [](const ExitListEntry& a, const ExitListEntry& b) { return std::strcmp(a.ident, b.ident) < 0; });
  return lists.exitCount;
}

int AirwaySelection(int airway, int exit, db::DbKey* entrySlot, db::DbKey* exitSlot) {
  if (airway < 0 || airway >= lists.airwayCount || exit < 0 || exit >= lists.exitCount) return 0;
  if (entrySlot) *entrySlot = lists.airways[airway].slot;
  if (exitSlot) *exitSlot = lists.exits[exit].slot;
  return 1;
}

db::WptRec* AirwayExitWpt(db::WptRec* out, int exit) {
  if (!out) return out;
  if (exit < 0 || exit >= lists.exitCount) {
    *out = db::WptRec{};
    return out;
  }
  return WptRecFromKey(out, lists.exits[exit].fix);
}

void AirwayMenu(int firstPage) {
  if (firstPage || lists.lastPage)
    lists.menuPage = 0;
  else
    ++lists.menuPage;
  const int n = lists.airwayCount;
  const int from = lists.menuPage * 4;
  std::memset(lists.labels, 0, sizeof lists.labels);
  // With 9 airways the pages start at 0, 4 and 8: the first two show four names and "More", the
  // third one name and "Main". Exactly 5 airways fit on one page without a paging key.
  const int names = n <= 5 ? 5 : 4;
  // Copying 14 characters into the zeroed 15-byte labels always leaves a terminating zero.
  for (int i = 0; i < names && from + i < n; ++i) std::strncpy(lists.labels[i], lists.airways[from + i].name, 14);
  if (n <= 5) {
    lists.lastPage = 1;
  } else {
    lists.lastPage = from + 4 < n ? 0 : 1;
    std::strcpy(lists.labels[4], lists.lastPage ? "Main" : "More");
  }
  ui::MenuSet(kMenuMessage, lists.labels[0], lists.labels[1], lists.labels[2], lists.labels[3], lists.labels[4]);
  ui::MenuShow();
}

int AirwayMenuPick(int item) {
  if (item < 0 || item > 4) return 255;
  // The fifth key turns the page here, so the caller gets 255 and waits for another key.
  if (item == 4 && lists.airwayCount > 5) {
    AirwayMenu(0);
    return 255;
  }
  const int index = lists.menuPage * 4 + item;
  // On page 1, item 2 gives index 1 * 4 + 2 = 6.
  if (!lists.labels[item][0] || index >= lists.airwayCount) return 255;
  return index;
}

void AirwayLookupReset() { lists = AirwayLists{}; }

}  // namespace planning
