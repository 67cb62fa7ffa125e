// Flight plans for the flight plan page's tests and scenarios, made by the flight-plan manager of
// a running unit with its own editing operations and written to the unit's drive as the unit
// writes them (the library files and "C:\FP\ACTIVE").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/sim_driver.h"

namespace sim {

// One plan: origin, waypoints, destination by identifier (airports of four letters, the others
// VORs), an optional alternate airport and a library comment.
struct PlanSpec {
  std::string origin;
  std::vector<std::string> waypoints;
  std::string destination;
  std::string alternate;
  std::string comment;
};

// The plans of the catalogue tests: the Active plan LSZH KLO HOC LSGG and four library plans,
// listed LSGG|LSZH "RETURN", LSZB|LSZH (LSGG), LSZH|LSGG, LSZH|LSZB "MORNING".
const PlanSpec& CatalogueActivePlan();
const std::vector<PlanSpec>& CatalogueLibraryPlans();

// Why the plan cannot be made from the loaded database, for the person who asked for it: "LSZX is
// not an airport of the database" for the first identifier the database lacks (the origin,
// destination and alternate must be airports, the waypoints airports of four letters or VORs);
// empty when every identifier is there. Call after WaitForPlans.
std::string PlanProblem(SimDriver& d, const PlanSpec& plan);
// Why no approach can be loaded at the airport: it is not an airport of the database, or the
// database holds no approach of it ("\"LSZB\" has no approach in the database"); empty when it
// has one. Call after WaitForPlans.
std::string ApproachProblem(SimDriver& d, const std::string& airport);

// What flight plans the unit's drive holds already, for the person who asked for new ones: "4
// library plans and an Active plan", "an Active plan", "1 library plan"; empty when it holds
// none. Call after WaitForPlans.
std::string PlansHeld(SimDriver& d);

// Runs the unit until the flight-plan manager has started; false when it did not within two
// minutes of virtual time.
bool WaitForPlans(SimDriver& d);
// Makes the plans on the running unit (after WaitForPlans): the Active plan (none when its origin
// is empty) and the library plans, each library plan written to its file. With `fill`, further
// plans LSZB|LSGG numbered "FILL nn" until the library is full. False when a waypoint is missing
// or the library had no room.
bool PreparePlans(SimDriver& d, const PlanSpec& active, const std::vector<PlanSpec>& library, bool fill = false);

// The flight scenarios' Active plan, of user waypoints placed for known geometry: WPTA at
// 46.8 N 7.5 E, WPTB 6 NM (6 minutes of arc) north of it, WPTC 6 NM east of WPTB; no library
// plans. False when the user waypoints or the plan could not be made.
bool PrepareFlightPlan(SimDriver& d);

}  // namespace sim
