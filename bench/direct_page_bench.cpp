// The Direct-To page from a key's release to the changed frame, on the sample database: the
// processor time the whole unit spends (goal: at most 2 ms) and the virtual time until the screen
// shows the change, for a knob step in each of the page's busy views: the leg list of a
// three-leg Active plan (the selected row moves), the identifier entry (the dial steps to the
// next identifier) and the course-to set-up (the course moves by one degree).
//
// The sample database is looked for beside the program (../share/navsim/Database/sample.bin, or
// NAVSIM_SAMPLE_DB).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "bench_cli.h"
#include "sample_database.h"
#include "app/firmware.h"
#include "database/ident_search.h"
#include "database/records.h"
#include "flightplan/fp.h"
#include "flightplan/fp_ops.h"
#include "runtime/key_values.h"
#include "runtime/port/screen.h"

// What --help says this program measures and reads from the environment.
const char bench::kAbout[] =
    "The Direct-To page from a key's release to the changed frame: the processor time the\n"
    "whole unit spends (goal: at most 2 ms) and the virtual time until the screen shows it, for a\n"
    "knob step in the leg list, the identifier entry and the course-to set-up.\n"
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

db::WptRec wpt(const char* ident, uint16_t type) {
  uint8_t row = 0;
  db::DbKey slot = 0;
  db::WptRec w;
  if (db::IdentSearchIndex(type, ident, static_cast<uint16_t>(std::strlen(ident)), 0, &row, &slot))
    db::GetWaypoint(&w, db::WptSlotRecord(slot));
  return w;
}

enum View { kList, kEntry, kCourse };

void key(app::Firmware& fw, uint8_t byte, uint64_t settleMs = 500) {
  fw.postKeyByte(byte);
  fw.scheduler().advance(settleMs);
}

void DirectPageKeyToChangedFrame(benchmark::State& state) {
  const View view = static_cast<View>(state.range(0));
  const std::filesystem::path database = sampleDatabase();
  if (database.empty() || !std::filesystem::exists(database)) {
    state.SkipWithError(sampleDatabaseMissing(database).c_str());
    return;
  }
  auto drive = std::filesystem::temp_directory_path() / ("navsim-bench-direct-" + std::to_string(getpid()));
  std::filesystem::remove_all(drive);
  std::filesystem::create_directories(drive);
  app::FirmwareOptions o;
  o.clock = rt::ClockMode::Virtual;
  o.drive = drive;
  o.database = database;
  o.calendarStart = 1767225600;
  app::Firmware fw(o);
  fw.start();
  // Start-up stops at the database's dates (the sample's lie in the past): CLR, then the map.
  fw.scheduler().advance(100'000);
  // A file that is there but no database (a folder, say) leaves the unit without one.
  bool found = false;
  fw.scheduler().runExclusive([&] { found = wpt("LSZH", db::WPT_AIRPORT).key != 0; });
  if (!found) {
    state.SkipWithError(sampleDatabaseMissing(database).c_str());
    fw.stop();
    std::filesystem::remove_all(drive);
    return;
  }
  key(fw, rt::KEY_CLR, 30'000);
  if (view == kList) {
    fw.scheduler().runExclusive([] {
      fp::FpClearMod();
      fp::SetOrigin(fp::FP_MOD, wpt("LSZH", db::WPT_AIRPORT));
      fp::SetDestination(fp::FP_MOD, wpt("LSGG", db::WPT_AIRPORT));
      fp::InsertWaypoint(fp::FP_MOD, fp::UI_ORIGIN, wpt("ZUE", db::WPT_VOR));
      fp::FpExecMod();
    });
  }
  key(fw, rt::KEY_DTO, 1000);  // -D>
  if (view == kCourse) {
    key(fw, rt::KEY_LINE5);  // More
    key(fw, rt::KEY_LINE1);  // CrsTo
  }
  double virtualMs = 0, cpu = 0;
  long presses = 0;
  bool down = false;
  for (auto _ : state) {
    const rt::Frame before = rt::screen().snapshot();
    const double c0 = processCpuSeconds();
    // The list walks its rows up and down, the dial and the course step forward.
    fw.postKeyByte(rt::KEY_PREFIX);
    fw.postKeyByte(view == kList ? (down ? rt::KNOB_LARGE_CCW : rt::KNOB_LARGE_CW) : rt::KNOB_SMALL_CW);
    down = !down;
    uint64_t waited = 0;
    while (rt::screen().snapshot() == before && waited < 1000) {
      fw.scheduler().advance(5);
      waited += 5;
    }
    cpu += processCpuSeconds() - c0;
    virtualMs += static_cast<double>(waited);
    ++presses;
    state.PauseTiming();
    fw.scheduler().advance(400);  // past the knob's acceleration window
    state.ResumeTiming();
  }
  fw.stop();
  std::filesystem::remove_all(drive);
  state.counters["virtual_ms_to_frame"] = virtualMs / static_cast<double>(presses);
  state.counters["cpu_ms_per_key"] = 1000.0 * cpu / static_cast<double>(presses);
}
BENCHMARK(DirectPageKeyToChangedFrame)
    ->ArgName("view")
    ->Arg(kList)
    ->Arg(kEntry)
    ->Arg(kCourse)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(20);

}  // namespace
