// The airway look-ups of flight-plan editing: which airways can be flown from a waypoint, which
// fixes of one of them can be reached from it, the two slots of a choice, the exit fix as a
// waypoint, and the airway names on the line-key menu a page at a time. The look-ups keep the
// airway list of the last waypoint, the exit list of the last airway and the menu page between
// calls (one set for the unit: the flight plan page's editor is their only user); the direction
// rules are those of fp::AirwayCheckSegment.
#pragma once

#include <cstdint>

#include "database/records.h"
#include "flightplan/airway_check.h"

namespace planning {

constexpr int kAirwayListMax = 50;
constexpr int kExitListMax = 200;

struct AirwayListEntry {
  db::DbKey slot = 0;  // the waypoint's slot on the airway
  char name[7] = {};   // the airway's name, trailing blanks dropped
};
struct ExitListEntry {
  db::DbKey slot = 0;  // the fix's slot on the airway
  db::DbKey fix = 0;
  char ident[7] = {};
};
struct AirwayLists {
  AirwayListEntry airways[kAirwayListMax];
  uint16_t airwayCount = 0;
  uint16_t entryAirway = 0;  // the airway the exit list was made for
  ExitListEntry exits[kExitListMax];
  uint16_t exitCount = 0;
  uint8_t menuPage = 0;
  uint32_t lastPage = 0;
  char labels[5][15] = {};  // the menu page last shown
};
// The lists as the last calls left them.
const AirwayLists& AirwayListsNow();

// The WptRec of a database key: type, identifier and position of its record, and the key.
db::WptRec* WptRecFromKey(db::WptRec* out, db::DbKey key);

// Fills the airway list with the airways through the waypoint that can be flown from it (at
// most 50, sorted by name) and returns their count; 0 for key 0 or a record without a valid
// airway list. The menu starts again at its first page.
int AirwayListAtWpt(db::DbKey key);

// 1 when at least one airway listed at the waypoint can be flown from it.
int WptHasAirways(const db::DbKey* key);

// 1 when an airway can be left from this slot: a first fix unless it may only be flown against
// the airway's order, an inner fix always, a last fix unless the stretch to it may only be flown
// in the airway's order.
int AirwayFixUsable(db::DbKey slot);

// Fills the exit list with the fixes of airway list entry `index` that can be flown to from the
// waypoint (at most 200, sorted by identifier) and returns their count.
int AirwayExitList(int index);

// The slots of the entry on airway `airway` and of exit `exit`; 0 when either index is not in
// its list, else 1.
int AirwaySelection(int airway, int exit, db::DbKey* entrySlot, db::DbKey* exitSlot);

// The WptRec of exit list entry `exit` (an all-zero record for an index outside the list).
db::WptRec* AirwayExitWpt(db::WptRec* out, int exit);

// Shows the airway list on the line-key menu, a page at a time: a non-zero firstPage, or the
// last page shown before, starts again at page 0; else the next page. Up to 5 airways fill the
// five labels; more give four names a page and a fifth label "More" while names follow, "Main"
// on the last page.
void AirwayMenu(int firstPage);

// The airway list index of line key `item` (0 top .. 4) on the menu page shown; 255 for an
// empty label, and for the fifth key while there are more than 5 airways (it turns the page).
int AirwayMenuPick(int item);

// Back to power-on: empty lists, page 0.
void AirwayLookupReset();

}  // namespace planning
