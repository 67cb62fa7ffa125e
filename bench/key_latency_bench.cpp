// From a key's release to the changed frame: the virtual time until the screen shows the change
// (goal: within one 200 ms refresh) and the processor time the firmware spends on it (goal: at
// most 2 ms). The key is FN after start-up, which pages the soft-key bar.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <ctime>
#include <filesystem>

#include "bench_cli.h"
#include "app/firmware.h"
#include "runtime/key_values.h"
#include "runtime/port/screen.h"

// What --help says this program measures and reads from the environment.
const char bench::kAbout[] =
    "From a key's release (FN after start-up) to the changed frame: the virtual time until\n"
    "the screen shows it (goal: within one 200 ms refresh) and the processor time the unit spends\n"
    "(goal: at most 2 ms).\n"
    "Environment:\n"
    "  NAVSIM_TEST_NO_SYNC=1  the unit's saves skip their flushes to the disk, as in the tests;\n"
    "                         leave it unset to measure the unit as it runs\n";

namespace {

double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

void KeyToChangedFrame(benchmark::State& state) {
  auto drive = std::filesystem::temp_directory_path() / ("navsim-bench-keys-" + std::to_string(getpid()));
  std::filesystem::remove_all(drive);
  std::filesystem::create_directories(drive);
  app::FirmwareOptions o;
  o.clock = rt::ClockMode::Virtual;
  o.drive = drive;
  app::Firmware fw(o);
  fw.start();
  // Start-up holds at its database page without a database; COM ends it.
  fw.scheduler().advance(100'000);
  fw.postKeyByte(rt::KEY_COM);
  fw.scheduler().advance(2'000);
  double virtualMs = 0, cpu = 0;
  long presses = 0;
  for (auto _ : state) {
    const rt::Frame before = rt::screen().snapshot();
    const double c0 = threadCpuSeconds();
    fw.postKeyByte(rt::KEY_FN);
    uint64_t waited = 0;
    while (rt::screen().snapshot() == before && waited < 1000) {
      fw.scheduler().advance(5);
      waited += 5;
    }
    cpu += threadCpuSeconds() - c0;
    virtualMs += static_cast<double>(waited);
    ++presses;
    state.PauseTiming();
    fw.scheduler().advance(300);  // let the bar settle before the next press
    state.ResumeTiming();
  }
  fw.stop();
  std::filesystem::remove_all(drive);
  state.counters["virtual_ms_to_frame"] = virtualMs / static_cast<double>(presses);
  state.counters["cpu_ms_per_key"] = 1000.0 * cpu / static_cast<double>(presses);
}
BENCHMARK(KeyToChangedFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace
