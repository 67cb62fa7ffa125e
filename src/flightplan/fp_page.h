// What the flight-plan manager answers the pages beyond the rows: a plan's summary, small
// questions about a plan, and the scratch-plan loaders that read a departure, arrival, approach
// or airway stretch from the database into the scratch plan (for the procedures page to preview
// and for the insert operations to copy into a plan). The same loaders bring a plan's procedures
// and airways up to date with the database when the plan is expanded.
#pragma once

#include <cstdint>

#include "database/procs.h"
#include "flightplan/fp.h"
#include "flightplan/fp_rows.h"

namespace fp {

// ================================================================ summary
// A plan's fixes and procedures. Each procedure reference is present when its airport key is not
// 0: the origin approach (the plan's procedure note, at the origin), the departure (at the
// origin), the arrival and the approach (at the destination); its names as the plan keeps them
// ("Vectors" written out), ready for db::FindSelectProc.
struct FlightSummary {
  WptRec origin;       // the origin's nav-leg to fix
  WptRec destination;  // the destination's nav-leg to fix
  WptRec alternate;    // with the key found in the database; all zero when not found
  db::ProcRef originApproach, departure, arrival, approach;
};

void FpGetSummary(FlightId id, FlightSummary* out);

// ================================================================ small questions
// DbKey of the destination's nav-leg to fix (the plain list while parallel track is on); 0 none.
DbKey FpDestKey(FlightId id);
// True when the row lies inside a procedure and its UI leg belongs to the approach.
bool FpRowIsApprLeg(FlightId id, const FpRow& row);
// Rebuild the Modified / Remote plan; true when its list then has an active leg.
bool FpModRebuild();
bool FpRemRebuild();
// True when the Active list's approach type is 2 or 3.
bool FpApprIsType23();
// 1 when the Active destination is an airport or user waypoint with an approach loaded whose
// runway threshold the database gives: its position and elevation (feet). Else 0 (also when the
// database has no threshold for the approach's runway), outputs untouched.
uint32_t FpDestThreshold(Semicircles* lat, Semicircles* lon, int32_t* value);

// ================================================================ scratch-plan loaders
// Each clears the scratch plan and loads into it UI leg 0 as the procedure's or airway's header
// with its legs as owned legs 7, 8 ..., builds its list and copies the list to buffer (when not
// null). Returns 1 loaded; 0 with the scratch plan left empty.
//
// Procedure legs: UI leg i holds nav leg i; kind prleg with the part number and the 0-based leg
// number within the part, so that the plan can load the same leg again later. Part numbers: the
// common route (departure, arrival) or final part (approach) 0, the runway transition (departure,
// arrival) or approach transition 1, the en-route transition 2.
constexpr uint8_t kPartCommon = 0, kPartRunway = 1, kPartApprTrans = 1, kPartEnroute = 2;
// The navigation phase of leg k of a procedure of header kind `kind` read from part `part`,
// legs[0 .. k - 1] being the procedure's legs before it: departure and arrival legs their
// procedure's phase; an approach's transition the initial approach, its final part the
// intermediate approach up to the final approach fix, the final approach up to the missed
// approach point and the missed approach after it.
uint32_t ProcLegPhase(uint8_t kind, uint8_t part, const NavLeg* legs, int k);
uint8_t FpLoadDepLegs(NavPlan* buffer, const db::ProcData& proc);
uint8_t FpLoadArrLegs(NavPlan* buffer, const db::ProcData& proc);
// A "Vectors" transition loads the final part from its final approach fix on; an approach
// without one loads nothing.
uint8_t FpLoadApprLegs(NavPlan* buffer, const db::ProcData& proc);

// An airway stretch: the airway (the slot of one of its points; 0: found through the entry fix
// by name) and the entry and exit fixes.
struct FpAirwayRequest {
  DbKey airway = 0;
  DbKey entry = 0;
  DbKey exit = 0;
  char name[6] = {};
};
uint8_t FpLoadAirwayLegs(NavPlan* buffer, const FpAirwayRequest& request);

// The reference of a procedure header of a plan (kind, names, airport) for db::FindSelectProc.
db::ProcRef FpHeaderProcRef(const UiLeg& header, DbKey airport);

// Reloads header h of a plan being expanded from the database through the loaders above and puts
// the fresh legs in place of its owned legs (nav legs built). The header keeps the fresh legs
// from the one matching its first owned leg to the one matching its last, and the waypoints the
// pilot inserted among them; every stored procedure leg must be found again, in order. Without
// match (a plan from another unit) legs that cannot be matched give way to the whole procedure
// or airway stretch. 1 reloaded as stored; 2 reloaded with legs the database gained or with a
// kept waypoint it no longer has; 0 when the procedure or airway is no longer found, cannot be
// matched, or no longer fits ("Procedure failed to load due to length, %d\r\n"). Installed as
// FpReloadHeaderHook.
int FpReloadHeader(FlightSlot* slot, uint8_t h, int match);

}  // namespace fp
