// What simulated flight costs: an hour of it with the whole firmware headless on the virtual
// clock (simulated seconds per wall second; goal at least 500), and the processor time of one
// 200 ms cycle of the position and of the altitude process on their own (goal under 50 us).
// Both run on the sample database (found beside the program, or NAVSIM_SAMPLE_DB), so that the
// magnetic model is computed for every fix as in the unit.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>

#include "app/firmware.h"
#include "database/db.h"
#include "database/magvar.h"
#include "navigation/p_altitu.h"
#include "navigation/p_positi.h"
#include "navigation/sim_data.h"
#include "runtime/cdts.h"
#include "runtime/e2prom.h"
#include "runtime/g2_timer.h"
#include "runtime/os.h"
#include "runtime/port/db_map.h"
#include "runtime/port/scheduler.h"
#include "runtime/sdl.h"
#include "runtime/sysmode.h"
#include "runtime/task_table.h"
#include "runtime/watchdog.h"

namespace {

std::filesystem::path freshDrive() {
  auto dir = std::filesystem::temp_directory_path() / ("navsim-flight-bench-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

std::filesystem::path sampleDatabase() {
  if (const char* env = std::getenv("NAVSIM_SAMPLE_DB")) return env;
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  self[n] = 0;
  return std::filesystem::path(self).parent_path().parent_path() / "share" / "navsim" / "Database" / "sample.bin";
}

nav::SimData simRecord[2];

// The controls as the map page's dialogs leave them: manual track 090 at 300 kt.
void setControls() {
  nav::SimData& s = simRecord[0];
  if (rt::CommonDataSizeOf(rt::CD_SIM) == 0) {
    s = nav::SimData::Defaults();
    rt::ShareCommonData(rt::CD_SIM, s.b, simRecord[1].b, sizeof s, 0);
  }
  s.setLatitude(46.8f);
  s.setLongitude(6.9f);
  s.setTrack(90);
  s.setSpeed(300);
  s.setTrackMode(0);
  s.bumpPositionCount();
  s.bumpTrackCount();
  rt::UpdateCommonData(rt::CD_SIM);
}

// One simulated hour of flight, the whole unit running.
void FlightHourHeadless(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    app::FirmwareOptions o;
    o.clock = rt::ClockMode::Virtual;
    o.drive = freshDrive();
    o.database = sampleDatabase();
    app::Firmware fw(o);
    fw.start();
    fw.scheduler().advance(15'000);  // through start-up
    fw.scheduler().runExclusive(setControls);
    state.ResumeTiming();
    fw.scheduler().advance(3'600'000);
    state.PauseTiming();
    fw.stop();
    state.ResumeTiming();
  }
  state.counters["sim_s_per_wall_s"] =
      benchmark::Counter(3600.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(FlightHourHeadless)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// A process driven by hand, no scheduler: its start taken from its queue, then its timer
// signal dispatched as the timer service would; what it sends goes nowhere.
void freeBlock(const rt::QWord* m, uint32_t) { rt::g2s_free(reinterpret_cast<uint8_t*>(*m)); }

void fire(rt::SdlProcess& p, uint32_t timerSignal) {
  rt::TimerHandle* h = rt::sdlTimerHandle(p, timerSignal);
  uint8_t* s = rt::g2s_alloc(rt::kSignalHeader + 8);
  rt::wrU32(s, 4, timerSignal);
  rt::wrU32(s, rt::kSignalHeader, h->sequence);
  h->active = 1;
  rt::sdlProcessDispatch(p, s);
  rt::osQueueDrain(rt::kTimerQueueId, freeBlock);
}

void setUpAlone(benchmark::State& state) {
  rt::dbMapReset();
  rt::dbSetFile(sampleDatabase());
  rt::findDatabase();
  db::dbReset();
  db::dbSectionSetup();
  if (db::DatabaseValid() != 1 || db::MagVarLoadModel(2026.0) != 1)
    state.SkipWithError("no sample database: build it first or set NAVSIM_SAMPLE_DB");
  rt::osReset();
  rt::taskTableReset();
  rt::CommonDataInit();
  rt::E2PromInit(nullptr);
  rt::TaskWdReset();
  rt::TaskWdInit();
  rt::osQueueCreate("G2_Timer", rt::kTimerQueueId, 200, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY);
}

void tearDownAlone(uint32_t queue) {
  rt::osQueueDrain(queue, freeBlock);
  rt::osQueueDrain(rt::kTimerQueueId, freeBlock);
  rt::sdlReset();
  rt::osReset();
  db::MagModelReset();
  db::dbReset();
  rt::dbMapReset();
}

void PositionCycle(benchmark::State& state) {
  setUpAlone(state);
  nav::PositiReset();
  rt::osQueueCreate("positi", 49, 200, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY);
  nav::PositiProcCreate();
  rt::sdlProcessServeOne(nav::PositiProc());  // the start
  uint32_t mode[2] = {2, 0};
  rt::ShareCommonData(rt::CD_UI_MODE, &mode[0], &mode[1], 4, 0);
  rt::UpdateCommonData(rt::CD_UI_MODE);
  setControls();
  fire(nav::PositiProc(), nav::POSITI_SIG_T_MODE_POLL);  // the simulator starts
  if (nav::PositiState().mode != rt::GPS_MODE_SIMULATOR) state.SkipWithError("the simulator did not start");
  for (auto _ : state) fire(nav::PositiProc(), nav::POSITI_SIG_T_CYCLE);
  state.counters["nm_flown"] = nav::PositiState().gcDist / 0.00029088821;
  tearDownAlone(49);
  nav::PositiReset();
}
BENCHMARK(PositionCycle)->Unit(benchmark::kMicrosecond);

void AltitudeCycle(benchmark::State& state) {
  setUpAlone(state);
  nav::AltituReset();
  rt::osQueueCreate("altitu", 50, 200, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY);
  nav::AltituProcCreate();
  rt::sdlProcessServeOne(nav::AltituProc());
  rt::SysModeType sysMode{};
  rt::SysModeInit(&sysMode);
  setControls();
  for (auto _ : state) fire(nav::AltituProc(), nav::ALTITU_SIG_T_CYCLE);
  tearDownAlone(50);
  nav::AltituReset();
  rt::SysModeReset();
}
BENCHMARK(AltitudeCycle)->Unit(benchmark::kMicrosecond);

}  // namespace
