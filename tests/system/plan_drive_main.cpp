// plan-drive: prepares a drive with the flight plans of the catalogue scenarios, made by the
// unit's own flight-plan manager, so that headless-sim can run them on it.
//
//   plan-drive [--full | --flight | --approach AIRPORT] DIR
//
// DIR is created when missing; its plans are those of the catalogue tests (the Active plan and
// four library plans), with --full further plans until the library of 50 is full; with --flight
// only the flight scenarios' Active plan WPTA WPTB WPTC of user waypoints, with --approach only the
// Active plan from LSZH to AIRPORT (the scenario loads its approach). On success one line says
// what the drive holds. Exit status 0 when the plans are on the drive, 1 when they could not be
// made (also when another running unit holds the drive: one line says so), 2 for bad arguments.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "flightplan/fp.h"
#include "plan_drive.h"
#include "runtime/port/drive_lock.h"

namespace {

void usage(std::FILE* out) {
  std::fputs(
      "usage: plan-drive [--full | --flight | --approach AIRPORT] DIR\n"
      "Makes the flight plans of the scenarios on the drive DIR (created when missing) with the\n"
      "unit's own flight-plan manager; then headless-sim --drive DIR runs a scenario on it.\n"
      "  (no option)        the Active plan LSZH KLO HOC LSGG and four library plans\n"
      "  --full             the same, the library filled to its 50 plans\n"
      "  --flight           only the Active plan WPTA WPTB WPTC of user waypoints (46.8 N 7.5 E,\n"
      "                     6 nm north, then 6 nm east), its initial fix active\n"
      "  --approach AIRPORT only the Active plan from LSZH to AIRPORT\n",
      out);
}

std::string planText(const sim::PlanSpec& p) {
  std::string s = p.origin;
  for (const std::string& w : p.waypoints) s += " " + w;
  return s + " " + p.destination;
}

}  // namespace

int main(int argc, char** argv) {
  bool full = false, flight = false, approach = false;
  std::string destination;
  std::filesystem::path dir;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "-h" || a == "--help") {
      usage(stdout);
      return 0;
    }
  }
  bool bad = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--full") full = true;
    else if (a == "--flight") flight = true;
    else if (a == "--approach" && i + 1 < argc && argv[i + 1][0] != '-') {
      approach = true;
      destination = argv[++i];
    }
    else if (!a.empty() && a[0] != '-' && dir.empty()) dir = a;
    else {
      if (!a.empty() && a[0] == '-') std::fprintf(stderr, "plan-drive: unknown option or missing value: %s\n", argv[i]);
      bad = true;
    }
  }
  if (bad || dir.empty() || full + flight + approach > 1) {
    usage(stderr);
    return 2;
  }
  std::filesystem::create_directories(dir);
  sim::SimOptions o;
  o.drive = dir;
  std::unique_ptr<sim::SimDriver> unit;
  try {
    unit = std::make_unique<sim::SimDriver>(o);
  } catch (const rt::DriveInUse& e) {
    std::fprintf(stderr, "plan-drive: %s\n", e.what());
    return 1;
  }
  sim::SimDriver& d = *unit;
  if (!sim::WaitForPlans(d)) {
    std::fputs("plan-drive: the flight-plan manager did not start (no database?)\n", stderr);
    return 1;
  }
  const sim::PlanSpec approachPlan{"LSZH", {}, destination, "", ""};
  const bool made = flight     ? sim::PrepareFlightPlan(d)
                    : approach ? sim::PreparePlans(d, approachPlan, {}, false)
                               : sim::PreparePlans(d, sim::CatalogueActivePlan(), sim::CatalogueLibraryPlans(), full);
  if (!made) {
    std::fputs("plan-drive: the plans could not be made\n", stderr);
    return 1;
  }
  int library = 0;
  d.firmware().scheduler().runExclusive([&] { library = fp::kLibPlans - fp::FpLibFreeCount(); });
  const std::string active = flight ? "WPTA WPTB WPTC (user waypoints)"
                                    : planText(approach ? approachPlan : sim::CatalogueActivePlan());
  std::printf("plan-drive: made %s: Active plan %s, %d library plan%s\n",
              std::filesystem::absolute(dir).string().c_str(), active.c_str(), library, library == 1 ? "" : "s");
  std::printf("plan-drive: run scenarios on it with headless-sim --drive %s\n", dir.string().c_str());
  return 0;
}
