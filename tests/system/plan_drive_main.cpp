// plan-drive: prepares a drive with the flight plans of the catalogue scenarios, made by the
// unit's own flight-plan manager, so that headless-sim can run them on it.
//
//   plan-drive [--full | --flight | --approach AIRPORT] DIR
//
// DIR is created when missing; its plans are those of the catalogue tests (the Active plan and
// four library plans), with --full further plans until the library of 50 is full; with --flight
// only the flight scenarios' Active plan WPTA WPTB WPTC of user waypoints, with --approach only the
// Active plan from LSZH to AIRPORT, to which an approach is loaded from the keys. Exit status 0 when the
// plans are on the drive, 1 when they could not be made, 2 for bad arguments.
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "plan_drive.h"

int main(int argc, char** argv) {
  bool full = false, flight = false, approach = false;
  std::string destination;
  std::filesystem::path dir;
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
    else bad = true;
  }
  if (bad || dir.empty() || full + flight + approach > 1) {
    std::fputs("usage: plan-drive [--full | --flight | --approach AIRPORT] DIR\n", stderr);
    return 2;
  }
  std::filesystem::create_directories(dir);
  sim::SimOptions o;
  o.drive = dir;
  sim::SimDriver d(o);
  if (!sim::WaitForPlans(d)) {
    std::fputs("plan-drive: the flight-plan manager did not start (no database?)\n", stderr);
    return 1;
  }
  const bool made = flight     ? sim::PrepareFlightPlan(d)
                    : approach ? sim::PreparePlans(d, sim::PlanSpec{"LSZH", {}, destination, "", ""}, {}, false)
                               : sim::PreparePlans(d, sim::CatalogueActivePlan(), sim::CatalogueLibraryPlans(), full);
  if (!made) {
    std::fputs("plan-drive: the plans could not be made\n", stderr);
    return 1;
  }
  return 0;
}
