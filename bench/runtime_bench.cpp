// What the runtime costs: how fast idle firmware runs on the virtual clock, the round trip of a
// signal between two processes, and the processor time of idle firmware on the wall clock.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "bench_cli.h"
#include "app/firmware.h"
#include "runtime/os.h"
#include "runtime/port/scheduler.h"
#include "runtime/sdl.h"
#include "runtime/task_table.h"

// What --help says this program measures and reads from the environment.
const char bench::kAbout[] =
    "What the runtime costs: simulated seconds of idle firmware per wall second on the virtual\n"
    "clock (goal at least 1000), a signal's round trip between two processes, and the processor\n"
    "time of idle firmware on the wall clock (goal: well under 1 % of a core).\n"
    "Environment:\n"
    "  NAVSIM_TEST_NO_SYNC=1  the unit's saves skip their flushes to the disk, as in the tests;\n"
    "                         leave it unset to measure the unit as it runs\n";

namespace {

// A fresh drive for one run of the unit.
std::filesystem::path freshDrive() {
  auto dir = std::filesystem::temp_directory_path() / ("navsim-bench-drive-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Simulated seconds of idle firmware per wall second (goal: at least 1000).
void IdleFirmwareVirtualSpeed(benchmark::State& state) {
  app::FirmwareOptions o;
  o.clock = rt::ClockMode::Virtual;
  o.drive = freshDrive();
  app::Firmware fw(o);
  fw.start();
  fw.scheduler().advance(15'000);  // through start-up
  constexpr uint64_t kChunkMs = 60'000;
  uint64_t simulated = 0;
  for (auto _ : state) {
    fw.scheduler().advance(kChunkMs);
    simulated += kChunkMs;
  }
  fw.stop();
  state.counters["sim_s_per_wall_s"] =
      benchmark::Counter(static_cast<double>(simulated) / 1000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(IdleFirmwareVirtualSpeed)->Unit(benchmark::kMillisecond)->UseRealTime();

// Two processes bounce one signal back and forth; the time is per round trip.
struct Bouncer {
  rt::SdlProcess p;
  uint32_t peer = 0;
  long count = 0;
  long limit = 0;
};
Bouncer ping, pong;

// The signal the two bench processes bounce between them.
constexpr uint32_t kBounceSignal = 50;

rt::Outcome bounce(rt::SdlProcess& p, uint8_t* s) {
  if (p.state == 1) {
    p.state = 2;
    return rt::Outcome::Consumed;
  }
  Bouncer& me = p.type == 1 ? ping : pong;
  if (rt::sigNumber(s) == kBounceSignal && (me.limit == 0 || ++me.count < me.limit))
    rt::g2s_create_output(kBounceSignal, p.self, me.peer << 16);
  return rt::Outcome::Consumed;
}

void SignalRoundTrip(benchmark::State& state) {
  rt::osReset();
  rt::taskTableReset();
  rt::Scheduler s(rt::ClockMode::Virtual);
  rt::setSched(&s);
  ping = Bouncer{};
  pong = Bouncer{};
  ping.p.type = 1;
  ping.p.name = "ping";
  ping.peer = 2;
  pong.p.type = 2;
  pong.p.name = "pong";
  pong.peer = 1;
  ping.p.transition = pong.p.transition = bounce;
  s.runExclusive([] {
    rt::osQueueCreate("ping", rt::processQueue(ping.p.type << 16), 200, rt::OS_FIXED_SIZE, 1,
                      rt::OS_PRIORITY);
    rt::osQueueCreate("pong", rt::processQueue(pong.p.type << 16), 200, rt::OS_FIXED_SIZE, 1,
                      rt::OS_PRIORITY);
    rt::sdlProcessCreate(ping.p);
    rt::sdlProcessCreate(pong.p);
  });
  s.resume(s.createTask("ping", 150, [] { rt::sdlProcessMain(ping.p); }));
  s.resume(s.createTask("pong", 150, [] { rt::sdlProcessMain(pong.p); }));
  s.runUntilIdle();
  constexpr long kTrips = 1000;
  for (auto _ : state) {
    ping.count = 0;
    ping.limit = kTrips;
    s.runExclusive([] { rt::g2s_create_output(kBounceSignal, 0, rt::ProcessId(ping.p.type) << 16); });
    s.runUntilIdle();
  }
  state.SetItemsProcessed(state.iterations() * kTrips);
  s.shutdown();
  for (uint32_t q : {11u, 12u})
    rt::osQueueDrain(q, [](const rt::QWord* m, uint32_t) { rt::g2s_free(reinterpret_cast<uint8_t*>(*m)); });
  rt::sdlReset();
  rt::setSched(nullptr);
  rt::osReset();
  rt::taskTableReset();
}
BENCHMARK(SignalRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

// Processor time of idle firmware on the wall clock, as a share of one core (goal: well under 1 %).
void IdleFirmwareWallCpu(benchmark::State& state) {
  app::FirmwareOptions o;
  o.clock = rt::ClockMode::Wall;
  o.drive = freshDrive();
  app::Firmware fw(o);
  fw.start();
  std::this_thread::sleep_for(std::chrono::seconds(5));  // through start-up
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    const double c0 = cpuSeconds();
    const auto w0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    cpu += cpuSeconds() - c0;
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
  }
  fw.stop();
  state.counters["cpu_percent_of_core"] = 100.0 * cpu / wall;
}
BENCHMARK(IdleFirmwareWallCpu)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
