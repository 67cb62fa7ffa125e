// The flight plan page's answer to one step of the large knob: from the key bytes to the changed
// frame, the processor time the firmware spends (goal: under 2 ms) and the virtual time until the
// screen shows it (within one 200 ms refresh). On the catalogue of 31 plans (the cursor moving
// down and up the list) and on the plan view of a 22-fix Active plan (the row cursor).
//
// The unit runs on the sample database the build installs; its plans are made by the unit's own
// flight-plan manager.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_cli.h"
#include "../tests/support/plan_builder.h"
#include "app/firmware.h"
#include "flightplan/fp.h"
#include "planning/plan_page.h"
#include "runtime/port/screen.h"
#include "ui/p_key.h"

// What --help says this program measures and reads from the environment.
const char bench::kAbout[] =
    "The flight plan page's answer to a step of the large knob on the catalogue of 31 plans\n"
    "and on a 22-fix plan view: the processor time the unit spends (goal: under 2 ms) and the\n"
    "virtual time until the screen shows it. The unit runs on the sample database the build makes.\n"
    "Environment:\n"
    "  NAVSIM_TEST_NO_SYNC=1  the unit's saves skip their flushes to the disk, as in the tests;\n"
    "                         leave it unset to measure the unit as it runs\n";

namespace {


double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

class Unit {
 public:
  Unit() : drive_(std::filesystem::temp_directory_path() / ("navsim-bench-plan-" + std::to_string(getpid()))) {
    std::filesystem::remove_all(drive_);
    std::filesystem::create_directories(drive_);
    app::FirmwareOptions o;
    o.clock = rt::ClockMode::Virtual;
    o.drive = drive_;
    fw_ = std::make_unique<app::Firmware>(o);
    fw_->start();
    fw_->scheduler().advance(100'000);  // start-up waits at the database dates
    bool planned = false;
    fw_->scheduler().runExclusive([&] {
      if (!fp::FpInitialised || !fp::FpPlanFiles) return;
      const std::vector<std::string> vors = {"KLO", "HOC", "TRA", "WIL", "ZUE"};
      std::vector<std::string> route;
      for (int i = 0; i < 20; ++i) route.push_back(vors[i % vors.size()]);
      planned = testsupport::MakeActivePlan("LSZH", route, "LSGG");
      for (int i = 0; planned && i < 30; ++i) {
        const char* from = i % 2 ? "LSZH" : "LSGG";
        const char* to = i % 2 ? "LSGG" : "LSZH";
        planned = testsupport::StoreLibraryPlan(from, {vors[i % vors.size()]}, to, "", "PLAN " + std::to_string(i));
      }
    });
    ready_ = planned;
    key({ui::KEY_CLR});
    fw_->scheduler().advance(20'000);  // the regions page, then the map mode
    key({ui::KEY_SOFT3});                     // FPL
    fw_->scheduler().advance(2'000);
    fw_->scheduler().runExclusive([&] { ready_ = ready_ && planning::PlanPage().state == planning::PS_SHOWN; });
  }
  ~Unit() {
    fw_->stop();
    fw_.reset();
    std::filesystem::remove_all(drive_);
  }
  bool ready() const { return ready_; }
  void key(std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) fw_->postKeyByte(b);
  }
  rt::Scheduler& scheduler() { return fw_->scheduler(); }

  // One knob step: processor seconds and virtual milliseconds until the frame changed.
  void step(uint8_t code, double* cpu, double* virtualMs) {
    const rt::Frame before = rt::screen().snapshot();
    const double c0 = cpuSeconds();
    key({ui::KEY_PREFIX, code});
    uint64_t waited = 0;
    while (rt::screen().snapshot() == before && waited < 1000) {
      fw_->scheduler().advance(5);
      waited += 5;
    }
    *cpu += cpuSeconds() - c0;
    *virtualMs += static_cast<double>(waited);
  }

 private:
  std::filesystem::path drive_;
  std::unique_ptr<app::Firmware> fw_;
  bool ready_ = false;
};

// Steps down the list and back up, so that every step moves the cursor.
void run(benchmark::State& state, Unit& unit, int rows) {
  double cpu = 0, virtualMs = 0;
  long steps = 0;
  int at = 0, direction = 1;
  for (auto _ : state) {
    if (at + direction < 0 || at + direction >= rows) direction = -direction;
    unit.step(direction > 0 ? ui::KNOB_LARGE_CW : ui::KNOB_LARGE_CCW, &cpu, &virtualMs);
    at += direction;
    ++steps;
    state.PauseTiming();
    unit.scheduler().advance(300);  // past the knob's acceleration window and the refresh
    state.ResumeTiming();
  }
  state.counters["cpu_ms_per_step"] = 1000.0 * cpu / static_cast<double>(steps);
  state.counters["virtual_ms_to_frame"] = virtualMs / static_cast<double>(steps);
}

void CatalogueKnobStep(benchmark::State& state) {
  Unit unit;
  if (!unit.ready()) {
    state.SkipWithError("the flight plan page did not come up (no sample database?)");
    return;
  }
  run(state, unit, 31);
}
BENCHMARK(CatalogueKnobStep)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(60);

void PlanViewKnobStep(benchmark::State& state) {
  Unit unit;
  if (!unit.ready()) {
    state.SkipWithError("the flight plan page did not come up (no sample database?)");
    return;
  }
  unit.key({ui::KEY_LINE1});  // View
  unit.scheduler().advance(1'000);
  run(state, unit, 23);
}
BENCHMARK(PlanViewKnobStep)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(60);

}  // namespace
