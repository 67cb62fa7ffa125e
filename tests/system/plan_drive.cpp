#include "plan_drive.h"

#include <cstdio>

#include "database/ident_search.h"
#include "flightplan/fp.h"
#include "flightplan/fp_ops.h"

namespace sim {

const PlanSpec& CatalogueActivePlan() {
  static const PlanSpec p{"LSZH", {"KLO", "HOC"}, "LSGG", "", ""};
  return p;
}

const std::vector<PlanSpec>& CatalogueLibraryPlans() {
  static const std::vector<PlanSpec> plans = {
      {"LSZH", {"KLO"}, "LSZB", "", "MORNING"},
      {"LSGG", {}, "LSZH", "", "RETURN"},
      {"LSZH", {"KLO", "HOC"}, "LSGG", "", ""},
      {"LSZB", {}, "LSZH", "LSGG", ""},
  };
  return plans;
}

db::WptRec FindWaypoint(const std::string& ident) {
  const uint16_t type = ident.size() == 4 ? db::WPT_AIRPORT : db::WPT_VOR;
  uint8_t row = 0;
  db::DbKey slot = 0;
  db::WptRec w;
  if (!db::IdentSearchIndex(type, ident.c_str(), static_cast<uint16_t>(ident.size()), 0, &row, &slot)) return w;
  db::GetWaypoint(&w, db::WptSlotRecord(slot));
  if (ident.compare(0, ident.size(), w.ident, ident.size()) != 0) w = db::WptRec{};
  return w;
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

namespace {

// Origin, waypoints, destination and alternate into a plan by the manager's editing operations.
bool build(fp::FlightId id, const PlanSpec& p) {
  const db::WptRec origin = FindWaypoint(p.origin), destination = FindWaypoint(p.destination);
  if (!origin.key || !destination.key) return false;
  if (fp::SetOrigin(id, origin) == fp::kNoLeg || fp::SetDestination(id, destination) == fp::kNoLeg) return false;
  uint8_t at = fp::UI_ORIGIN;
  for (const std::string& ident : p.waypoints) {
    const db::WptRec w = FindWaypoint(ident);
    if (!w.key) return false;
    at = fp::InsertWaypoint(id, at, w);
    if (at >= fp::kUiLegs) return false;
  }
  if (!p.alternate.empty()) {
    const db::WptRec a = FindWaypoint(p.alternate);
    if (!a.key) return false;
    fp::FpSetAlternate(id, &a);
  }
  return true;
}

bool library(const PlanSpec& p) {
  const fp::FlightId id = fp::FpLibAlloc();
  if (id == fp::FP_NONE || !build(id, p)) return false;
  fp::FpLibSetComment(id, p.comment.c_str());
  fp::FpSaveLib(id);
  return true;
}

}  // namespace

bool PreparePlans(SimDriver& d, const PlanSpec& active, const std::vector<PlanSpec>& plans, bool fill) {
  bool ok = true;
  d.firmware().scheduler().runExclusive([&] {
    if (!active.origin.empty()) {
      fp::FpClearMod();
      ok = build(fp::FP_MOD, active);
      if (!ok) return;
      fp::FpExecMod();
      fp::FpSaveAct();
    }
    for (const PlanSpec& p : plans) {
      ok = library(p);
      if (!ok) return;
    }
    for (int n = 1; fill && fp::FpLibFreeCount() > 0; ++n) {
      char comment[17];
      std::snprintf(comment, sizeof comment, "FILL %02d", n);
      ok = library(PlanSpec{"LSZB", {}, "LSGG", "", comment});
      if (!ok) return;
    }
  });
  d.settle();
  return ok;
}

}  // namespace sim
