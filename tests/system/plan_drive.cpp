/*
 * Builds flight plans inside a running unit and answers beforehand why they could not be built.
 * Access to the plan manager and the database runs under the scheduler's runExclusive, with
 * results carried out through captured locals, while waiting and settling happen outside those
 * blocks. WaitForPlans comes first, then the checks, which only read, then one of the two Prepare
 * functions. Those stop at the first refusal and do not take back plans already made.
 */
#include "plan_drive.h"

#include <cmath>
#include <cstdio>

#include "../support/plan_builder.h"
#include "database/ident_search.h"
#include "database/procs.h"
#include "database/records.h"
#include "flightplan/fp.h"

namespace sim {

const PlanSpec& CatalogueActivePlan() {
  static const PlanSpec p{"LSZH", {"KLO", "HOC"}, "LSGG", "", ""};
  return p;
}

const std::vector<PlanSpec>& CatalogueLibraryPlans() {
  // The third plan repeats the Active plan's route without a comment. The page tests need that
  // clash to reach the duplicate-name question, and they also count on exactly four plans.
  static const std::vector<PlanSpec> plans = {
      {"LSZH", {"KLO"}, "LSZB", "", "MORNING"},
      {"LSGG", {}, "LSZH", "", "RETURN"},
      {"LSZH", {"KLO", "HOC"}, "LSGG", "", ""},
      {"LSZB", {}, "LSZH", "LSGG", ""},
  };
  return plans;
}

namespace {

// The record of the waypoint of the type named exactly ident in the database (or the user
// waypoints); 0 when there is none.
db::DbKey WaypointKey(uint16_t type, const std::string& ident) {
  // The upper limit also keeps the read of w.ident[ident.size()] below at index 6 or less.
  if (ident.empty() || ident.size() > 6) return 0;
  uint8_t row = 0;
  db::DbKey slot = 0;
  if (!db::IdentSearchIndex(type, ident.c_str(), static_cast<uint16_t>(ident.size()), 0, &row, &slot)) return 0;
  const db::DbKey record = db::WptSlotRecord(slot);
  db::WptRec w;
  db::GetWaypoint(&w, record);
  if (!w.key || ident.compare(0, ident.size(), w.ident, ident.size()) != 0) return 0;
  // A matching beginning is not enough, the name must end there too: for "KLO" a record "KLO   "
  // passes, while "KLOT" fails on its T.
  const char after = w.ident[ident.size()];
  return after == '\0' || after == ' ' ? record : 0;
}

bool HasWaypoint(uint16_t type, const std::string& ident) { return WaypointKey(type, ident) != 0; }

}  // namespace

std::string PlanProblem(SimDriver& d, const PlanSpec& plan) {
  std::string problem;
  if (plan.origin.empty()) return problem;
  d.firmware().scheduler().runExclusive([&] {
    auto airport = [&](const std::string& ident) {
      if (problem.empty() && !HasWaypoint(db::WPT_AIRPORT, ident))
        problem = "\"" + ident + "\" is not an airport of the database";
    };
    airport(plan.origin);
    for (const std::string& w : plan.waypoints) {
      // The VOR branch assigns without testing problem, so this stop keeps the first failure from
      // being overwritten.
      if (!problem.empty()) break;
      if (w.size() == 4) airport(w);
      else if (!HasWaypoint(db::WPT_VOR, w)) problem = "\"" + w + "\" is not a VOR of the database";
    }
    airport(plan.destination);
    if (!plan.alternate.empty()) airport(plan.alternate);
  });
  return problem;
}

std::string ApproachProblem(SimDriver& d, const std::string& airport) {
  std::string problem;
  d.firmware().scheduler().runExclusive([&] {
    const db::DbKey key = WaypointKey(db::WPT_AIRPORT, airport);
    if (key == 0) {
      problem = "\"" + airport + "\" is not an airport of the database";
      return;
    }
    // The procedures page lists an airport's approaches under each navaid filter.
    for (uint8_t filter = db::APPR_ALL; filter < db::APPR_NONE; ++filter)
      if (db::ProcGetApprs(key, filter, 0, nullptr, nullptr) > 0) return;
    // Reached only when no filter gave an approach; the return in the loop leaves just the lambda,
    // with problem still empty.
    problem = "\"" + airport + "\" has no approach in the database";
  });
  return problem;
}

std::string PlansHeld(SimDriver& d) {
  int library = 0;
  bool active = false;
  d.firmware().scheduler().runExclusive([&] {
    // Used places are capacity less free ones: 50 - 46 gives 4.
    library = fp::kLibPlans - fp::FpLibFreeCount();
    fp::PlanRecord rec;
    fp::FpGetRecord(fp::FP_ACT, reinterpret_cast<uint8_t*>(&rec));
    for (int n = 0; n < fp::kUiLegs && !active; ++n) active = rec.leg[n].kind() != fp::UL_EMPTY;
  });
  std::string held;
  if (library > 0) held = std::to_string(library) + (library == 1 ? " library plan" : " library plans");
  if (active) held += held.empty() ? "an Active plan" : " and an Active plan";
  return held;
}

bool WaitForPlans(SimDriver& d) {
  for (int s = 0; s < 120; ++s) {
    bool up = false;
    d.firmware().scheduler().runExclusive([&] { up = fp::FpInitialised == 1 && fp::FpPlanFiles == 1; });
    if (up) return true;
    d.wait(1000);
  }
  return false;
}

bool PreparePlans(SimDriver& d, const PlanSpec& active, const std::vector<PlanSpec>& plans, bool fill) {
  bool ok = true;
  d.firmware().scheduler().runExclusive([&] {
    if (!active.origin.empty()) {
      ok = testsupport::MakeActivePlan(active.origin, active.waypoints, active.destination);
      if (!ok) return;
    }
    for (const PlanSpec& p : plans) {
      ok = testsupport::StoreLibraryPlan(p.origin, p.waypoints, p.destination, p.alternate, p.comment);
      if (!ok) return;
    }
    // The free count is read afresh each round, so after four catalogue plans in an empty library
    // of 50 this runs from "FILL 01" to "FILL 46".
    for (int n = 1; fill && fp::FpLibFreeCount() > 0; ++n) {
      char comment[17];
      std::snprintf(comment, sizeof comment, "FILL %02d", n);
      ok = testsupport::StoreLibraryPlan("LSZB", {}, "LSGG", "", comment);
      if (!ok) return;
    }
  });
  // Also runs after a refusal, since the returns above leave only the lambda.
  d.settle();
  return ok;
}

bool PrepareFlightPlan(SimDriver& d) {
  bool ok = false;
  // Minutes of longitude shrink with the cosine of the latitude: 0.1 / cos 46.9 is about 0.146
  // degrees, putting WPTC near 7.646 E.
  const double bLat = 46.9, cLon = 7.5 + 6.0 / (60.0 * std::cos(bLat * 3.14159265358979323846 / 180.0));
  d.firmware().scheduler().runExclusive([&] {
    ok = testsupport::MakeUserActivePlan({{"#WPTA ", 46.8, 7.5}, {"#WPTB ", bLat, 7.5}, {"#WPTC ", bLat, cLon}});
    if (!ok) return;
    // Stored with its initial fix active, as the unit leaves a plan it starts to fly.
    fp::FpRestartPlans();
    fp::FpSaveAct();
  });
  d.settle();
  return ok;
}

}  // namespace sim
