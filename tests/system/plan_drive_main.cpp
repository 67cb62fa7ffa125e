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
// made (one line says why: a DIR that holds flight plans already, such as one an earlier run
// made, which is left as it is; an identifier the database lacks, such as an AIRPORT that is not
// an airport of it or has no approach in it; a DIR that is no folder or that could not be
// written; another running unit holding the drive), 2 for bad arguments (one line names what was
// wrong).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "flightplan/fp.h"
#include "plan_drive.h"
#include "runtime/file_store.h"
#include "runtime/port/drive_lock.h"
#include "runtime/port/fs_port.h"
#include "runtime/port/stop_signals.h"

namespace {

void usage(std::FILE* out) {
  std::fputs(
      "usage: plan-drive [--full | --flight | --approach AIRPORT] DIR\n"
      "Makes the flight plans of the scenarios on the drive DIR (created when missing) with the\n"
      "unit's own flight-plan manager; then headless-sim --drive DIR runs a scenario on it. A DIR\n"
      "that holds flight plans already (an earlier run's) is refused; its plans are kept.\n"
      "  (no option)        the Active plan LSZH KLO HOC LSGG and four library plans\n"
      "  --full             the same, the library filled to its 50 plans\n"
      "  --flight           only the Active plan WPTA WPTB WPTC of user waypoints (46.8 N 7.5 E,\n"
      "                     6 nm north, then 6 nm east), its initial fix active\n"
      "  --approach AIRPORT only the Active plan from LSZH to AIRPORT, an airport with an\n"
      "                     approach in the database\n",
      out);
}

std::string planText(const sim::PlanSpec& p) {
  std::string s = p.origin;
  for (const std::string& w : p.waypoints) s += " " + w;
  return s + " " + p.destination;
}

// Makes the plans on the running unit, says what it made or why not; the exit status.
int makePlans(sim::SimDriver& d, const std::filesystem::path& dir, bool full, bool flight, bool approach,
              const std::string& destination);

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
      else if (a.empty()) std::fputs("plan-drive: an empty argument is no DIR\n", stderr);
      else std::fprintf(stderr, "plan-drive: one DIR only, not also \"%s\"\n", argv[i]);
      bad = true;
    }
  }
  if (!bad && dir.empty()) std::fputs("plan-drive: no DIR given\n", stderr);
  if (!bad && full + flight + approach > 1) std::fputs("plan-drive: --full, --flight and --approach exclude each other\n", stderr);
  if (bad || dir.empty() || full + flight + approach > 1) {
    usage(stderr);
    return 2;
  }
  std::error_code madeDir;
  std::filesystem::create_directories(dir, madeDir);
  std::error_code isDir;
  if (madeDir || !std::filesystem::is_directory(dir, isDir)) {
    std::fprintf(stderr, "plan-drive: no plans made: %s cannot be the drive: %s\n", dir.string().c_str(),
                 madeDir ? madeDir.message().c_str() : "it is not a folder");
    return 1;
  }
  sim::SimOptions o;
  o.drive = dir;
  o.stopOnSignal = true;
  rt::catchStopSignals();
  std::unique_ptr<sim::SimDriver> unit;
  try {
    unit = std::make_unique<sim::SimDriver>(o);
  } catch (const rt::DriveInUse& e) {
    std::fprintf(stderr, "plan-drive: %s\n", e.what());
    return 1;
  }
  try {
    return makePlans(*unit, dir, full, flight, approach, destination);
  } catch (const sim::StopRequested& stop) {
    unit.reset();  // closed down as at the end of the run
    std::fprintf(stderr, "plan-drive: stopped by %s before the plans were made; the unit closed down and %s is not ready\n",
                 rt::stopSignalName(stop.signal), dir.string().c_str());
    return rt::stopExitStatus(stop.signal);
  }
}

namespace {

int makePlans(sim::SimDriver& d, const std::filesystem::path& dir, bool full, bool flight, bool approach,
              const std::string& destination) {
  if (!sim::WaitForPlans(d)) {
    std::fputs("plan-drive: the flight-plan manager did not start within two minutes (no database?)\n", stderr);
    return 1;
  }
  // Plans are made on a drive that holds none: made again on the same one, the library plans would
  // be there twice and the scenarios that count on them would fail. The drive is left as it is.
  if (const std::string held = sim::PlansHeld(d); !held.empty()) {
    std::fprintf(stderr, "plan-drive: no plans made: %s already holds %s; give a new or empty DIR\n",
                 dir.string().c_str(), held.c_str());
    return 1;
  }
  const sim::PlanSpec approachPlan{"LSZH", {}, destination, "", ""};
  // What the database lacks is said before anything is made, naming the identifier.
  std::string problem;
  if (approach) {
    problem = sim::ApproachProblem(d, destination);
    if (problem.empty()) problem = sim::PlanProblem(d, approachPlan);
  }
  else if (!flight) {
    problem = sim::PlanProblem(d, sim::CatalogueActivePlan());
    for (const sim::PlanSpec& p : sim::CatalogueLibraryPlans())
      if (problem.empty()) problem = sim::PlanProblem(d, p);
  }
  if (!problem.empty()) {
    std::fprintf(stderr, "plan-drive: no plans made: %s\n", problem.c_str());
    return 1;
  }
  const bool made = flight     ? sim::PrepareFlightPlan(d)
                    : approach ? sim::PreparePlans(d, approachPlan, {}, false)
                               : sim::PreparePlans(d, sim::CatalogueActivePlan(), sim::CatalogueLibraryPlans(), full);
  if (!made) {
    int free = 0;
    d.firmware().scheduler().runExclusive([&] { free = fp::FpLibFreeCount(); });
    if (flight)
      std::fputs("plan-drive: the plans could not be made: the user waypoints WPTA WPTB WPTC or their plan were "
                 "refused (a drive that already holds user waypoints of those names?)\n",
                 stderr);
    else if (!approach && free == 0)
      std::fprintf(stderr, "plan-drive: the plans could not be made: the plan library of %s is full\n",
                   dir.string().c_str());
    else
      std::fputs("plan-drive: the plans could not be made: the flight-plan manager refused a plan\n", stderr);
    return 1;
  }
  // The unit keeps in memory what it could not save and says so on standard error: the drive is
  // ready only once every record of the unit is on it.
  int unsaved = 0, error = 0;
  d.firmware().scheduler().runExclusive([&] {
    unsaved = rt::FileWritePending();
    error = rt::fsWriteError();
  });
  if (unsaved > 0) {
    std::fprintf(stderr, "plan-drive: the drive is not ready: %d record%s could not be saved on the drive %s: %s\n", unsaved,
                 unsaved == 1 ? "" : "s", dir.string().c_str(), error != 0 ? std::strerror(error) : "unknown error");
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

}  // namespace
