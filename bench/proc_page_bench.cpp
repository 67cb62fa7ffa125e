// The procedures page, from a key's release to the changed frame: the virtual time until the
// screen shows the change (goal: within one 200 ms refresh) and the processor time the firmware
// spends on it (goal: at most 2 ms), on the approach view of a Geneva - Zurich plan: the value
// knob stepping between two GPS approaches, the cursor knob (which loads a pending preview at once)
// and the approach-type line keys (which build the list of another type). The sample database is
// found beside the program, or by NAVSIM_SAMPLE_DB.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include "bench_cli.h"
#include "sample_database.h"
#include "app/firmware.h"
#include "database/db.h"
#include "database/ident_search.h"
#include "database/records.h"
#include "flightplan/fp.h"
#include "flightplan/fp_ops.h"
#include "runtime/port/scheduler.h"
#include "runtime/port/screen.h"
#include "ui/p_key.h"

// What --help says this program measures and reads from the environment.
const char bench::kAbout[] =
    "The procedures page from a key's release to the changed frame on the approach view of a\n"
    "Geneva - Zurich plan (the value knob, the cursor knob, the approach-type line keys): the\n"
    "virtual time until the screen shows it (goal: one 200 ms refresh) and the processor time the\n"
    "unit spends (goal: at most 2 ms).\n"
    "Environment:\n"
    "  NAVSIM_SAMPLE_DB=FILE  the database to run on (default: the sample database the build makes,\n"
    "                         ../share/navsim/Database/sample.bin beside the program)\n"
    "  NAVSIM_TEST_NO_SYNC=1  the unit's saves skip their flushes to the disk, as in the tests;\n"
    "                         leave it unset to measure the unit as it runs\n";

namespace {

double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

db::WptRec airport(const char* ident) {
  uint8_t row = 0;
  db::DbKey slot = 0;
  db::WptRec w;
  if (db::IdentSearchIndex(db::WPT_AIRPORT, ident, static_cast<uint16_t>(std::strlen(ident)), 0, &row, &slot))
    db::GetWaypoint(&w, db::WptSlotRecord(slot));
  return w;
}

void keys(app::Firmware& fw, const std::vector<uint8_t>& bytes) {
  for (uint8_t b : bytes) fw.postKeyByte(b);
}

// range(0): 0 value knob, 1 cursor knob, 2 approach-type line keys.
void ProcKeyToChangedFrame(benchmark::State& state) {
  auto drive = std::filesystem::temp_directory_path() / ("navsim-bench-proc-" + std::to_string(getpid()));
  std::filesystem::remove_all(drive);
  std::filesystem::create_directories(drive);
  app::FirmwareOptions o;
  o.clock = rt::ClockMode::Virtual;
  o.drive = drive;
  o.database = sampleDatabase();
  app::Firmware fw(o);
  fw.start();
  fw.scheduler().advance(100'000);
  bool ok = false;
  fw.scheduler().runExclusive([&] {
    const db::WptRec lsgg = airport("LSGG"), lszh = airport("LSZH");
    if (!fp::FpInitialised || !lsgg.key || !lszh.key) return;
    fp::FpClearMod();
    fp::SetOrigin(fp::FP_MOD, lsgg);
    fp::SetDestination(fp::FP_MOD, lszh);
    fp::FpExecMod();
    ok = true;
  });
  if (!ok) {
    state.SkipWithError("no sample database: build it first or set NAVSIM_SAMPLE_DB");
    fw.stop();
    return;
  }
  // "DB Not Current" acknowledged; the map's mode soft key PROC; the destination's approaches.
  keys(fw, {ui::KEY_CLR});
  fw.scheduler().advance(15'000);
  for (uint8_t k : {ui::KEY_SOFT2, ui::KEY_LINE4, ui::KEY_LINE1}) {
    keys(fw, {k});
    fw.scheduler().advance(2'000);
  }
  const int which = static_cast<int>(state.range(0));
  double virtualMs = 0, cpu = 0;
  long presses = 0;
  for (auto _ : state) {
    std::vector<uint8_t> press;
    if (which == 0) press = {ui::KEY_PREFIX, presses % 2 ? ui::KNOB_SMALL_CCW : ui::KNOB_SMALL_CW};
    else if (which == 1) press = {ui::KEY_PREFIX, presses % 2 ? ui::KNOB_LARGE_CCW : ui::KNOB_LARGE_CW};
    else press = {presses % 2 ? ui::KEY_LINE2 : ui::KEY_LINE3};
    // The cursor knob loads a pending preview at once: make one pending first.
    if (which == 1) {
      state.PauseTiming();
      keys(fw, {ui::KEY_PREFIX, presses % 2 ? ui::KNOB_SMALL_CCW : ui::KNOB_SMALL_CW});
      fw.scheduler().advance(300);
      state.ResumeTiming();
    }
    const rt::Frame before = rt::screen().snapshot();
    const double c0 = processCpuSeconds();
    keys(fw, press);
    uint64_t waited = 0;
    while (rt::screen().snapshot() == before && waited < 1000) {
      fw.scheduler().advance(5);
      waited += 5;
    }
    cpu += processCpuSeconds() - c0;
    virtualMs += static_cast<double>(waited);
    ++presses;
    state.PauseTiming();
    fw.scheduler().advance(1'500);  // the preview loads before the next press
    state.ResumeTiming();
  }
  fw.stop();
  std::filesystem::remove_all(drive);
  state.counters["virtual_ms_to_frame"] = virtualMs / static_cast<double>(presses);
  state.counters["cpu_ms_per_key"] = 1000.0 * cpu / static_cast<double>(presses);
}
BENCHMARK(ProcKeyToChangedFrame)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace
