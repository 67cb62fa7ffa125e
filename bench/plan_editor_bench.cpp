// The flight plan editor's answer to a key on a 100-leg plan: from the key bytes to the changed
// frame, the processor time the firmware spends (goal: under 2 ms) and the virtual time until the
// screen shows it. The row cursor on the large knob, and CLR deleting the selected waypoint (the
// plan changed, its rows built again and drawn).
//
// The unit runs on the sample database the build installs; the Active plan (LSZH, 98 VORs, LSGG)
// is made by the unit's own flight-plan manager and opened in the editor with View and EDIT.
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
#include "planning/plan_editor.h"
#include "planning/plan_page.h"
#include "runtime/port/screen.h"
#include "ui/p_key.h"

// What --help says this program measures and reads from the environment.
const char bench::kAbout[] =
    "The flight plan editor's answer to a key on a 100-leg plan (the row cursor, CLR deleting\n"
    "a waypoint): the processor time the unit spends (goal: under 2 ms) and the virtual time until\n"
    "the screen shows it. The unit runs on the sample database the build makes.\n"
    "Environment:\n"
    "  NAVSIM_TEST_NO_SYNC=1  the unit's saves skip their flushes to the disk, as in the tests;\n"
    "                         leave it unset to measure the unit as it runs\n";

namespace {

constexpr int kWaypoints = 98;

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

class Unit {
 public:
  Unit() : drive_(std::filesystem::temp_directory_path() / ("navsim-bench-editor-" + std::to_string(getpid()))) {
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
      for (int i = 0; i < kWaypoints; ++i) route.push_back(vors[i % vors.size()]);
      planned = testsupport::MakeActivePlan("LSZH", route, "LSGG");
    });
    ready_ = planned;
    key({ui::KEY_CLR});
    fw_->scheduler().advance(20'000);  // the regions page, then the map mode
    key({ui::KEY_SOFT3});                     // FPL
    fw_->scheduler().advance(2'000);
    key({ui::KEY_LINE1});  // View
    fw_->scheduler().advance(1'000);
    key({ui::KEY_SOFT2});  // EDIT: the Active plan copied to the Modified plan, in the editor
    fw_->scheduler().advance(2'000);
    fw_->scheduler().runExclusive([&] {
      const planning::PlanPageState& p = planning::PlanPage();
      rows_ = p.editorRows.count;
      ready_ = ready_ && p.state == planning::PS_SHOWN && p.view == planning::PV_EDITOR && rows_ > kWaypoints;
    });
  }
  ~Unit() {
    fw_->stop();
    fw_.reset();
    std::filesystem::remove_all(drive_);
  }
  bool ready() const { return ready_; }
  int rows() const { return rows_; }
  void key(std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) fw_->postKeyByte(b);
  }
  rt::Scheduler& scheduler() { return fw_->scheduler(); }

  // One key: processor seconds and virtual milliseconds until the frame changed.
  void press(std::initializer_list<uint8_t> bytes, double* cpu, double* virtualMs) {
    const rt::Frame before = rt::screen().snapshot();
    const double c0 = cpuSeconds();
    key(bytes);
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
  int rows_ = 0;
};

void report(benchmark::State& state, double cpu, double virtualMs, long keys) {
  state.counters["cpu_ms_per_key"] = 1000.0 * cpu / static_cast<double>(keys);
  state.counters["virtual_ms_to_frame"] = virtualMs / static_cast<double>(keys);
}

// The row cursor down the plan and back up, so that every step moves it.
void EditorKnobStep(benchmark::State& state) {
  Unit unit;
  if (!unit.ready()) {
    state.SkipWithError("the editor did not come up on the plan (no sample database?)");
    return;
  }
  double cpu = 0, virtualMs = 0;
  long keys = 0;
  int at = 0, direction = 1;
  for (auto _ : state) {
    if (at + direction < 0 || at + direction >= unit.rows()) direction = -direction;
    unit.press({ui::KEY_PREFIX, direction > 0 ? ui::KNOB_LARGE_CW : ui::KNOB_LARGE_CCW}, &cpu, &virtualMs);
    at += direction;
    ++keys;
    state.PauseTiming();
    unit.scheduler().advance(300);  // past the knob's acceleration window and the refresh
    state.ResumeTiming();
  }
  report(state, cpu, virtualMs, keys);
}
BENCHMARK(EditorKnobStep)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(100);

// CLR on a waypoint in the middle of the plan: deleted at once, rows built again and drawn.
void EditorDeleteWaypoint(benchmark::State& state) {
  Unit unit;
  if (!unit.ready()) {
    state.SkipWithError("the editor did not come up on the plan (no sample database?)");
    return;
  }
  for (int i = 0; i < 50; ++i) unit.key({ui::KEY_PREFIX, ui::KNOB_LARGE_CW});
  unit.scheduler().advance(2'000);
  double cpu = 0, virtualMs = 0;
  long keys = 0;
  for (auto _ : state) {
    unit.press({ui::KEY_CLR}, &cpu, &virtualMs);
    ++keys;
    state.PauseTiming();
    unit.scheduler().advance(300);
    state.ResumeTiming();
  }
  report(state, cpu, virtualMs, keys);
}
BENCHMARK(EditorDeleteWaypoint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace
