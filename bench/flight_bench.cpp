// What simulated flight costs: an hour of it with the whole firmware headless on the virtual
// clock (simulated seconds per wall second; goal at least 2,000), and the processor time of one
// 200 ms cycle of the position and of the altitude process on their own (goal under 50 us).
// An hour of flying a plan of some 30 legs with procedures and holds in automatic track mode on
// the map page, with the drawing caches and without: goal at least 700 simulated seconds per wall
// second, and under 100 us per 200 ms
// cycle for the chain that runs on every fix (position, guidance, executive with the CDI scale),
// as the scheduler counts the time those three tasks hold the processor.
// Both run on the sample database (found beside the program, or NAVSIM_SAMPLE_DB), so that the
// magnetic model is computed for every fix as in the unit.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "bench_cli.h"
#include "sample_database.h"
#include "../tests/support/plan_builder.h"
#include "app/firmware.h"
#include "database/procs.h"
#include "flightplan/fp_page.h"
#include "graphics/context.h"
#include "map/sim_ctl.h"
#include "navigation/p_navexe.h"
#include "database/db.h"
#include "database/magvar.h"
#include "navigation/p_altitu.h"
#include "navigation/p_positi.h"
#include "navigation/sim_data.h"
#include "runtime/cdts.h"
#include "runtime/e2prom.h"
#include "runtime/g2_timer.h"
#include "runtime/key_values.h"
#include "runtime/os.h"
#include "runtime/port/db_map.h"
#include "runtime/port/scheduler.h"
#include "runtime/sdl.h"
#include "runtime/sysmode.h"
#include "runtime/task_table.h"
#include "runtime/watchdog.h"

// What --help says this program measures and reads from the environment.
const char bench::kAbout[] =
    "An hour of simulated flight with the whole unit headless on the virtual clock (simulated\n"
    "seconds per wall second, goal at least 2,000), the processor time of one 200 ms cycle of the\n"
    "position and altitude processes (goal under 50 us), and an hour of flying a plan with\n"
    "procedures and holds on the map page (goal 700 simulated seconds per wall second, under\n"
    "100 us per cycle for the position, guidance and executive tasks).\n"
    "Environment:\n"
    "  NAVSIM_SAMPLE_DB=FILE  the database to run on (default: the sample database the build makes,\n"
    "                         ../share/navsim/Database/sample.bin beside the program)\n"
    "  NAVSIM_TEST_NO_SYNC=1  the unit's saves skip their flushes to the disk, as in the tests;\n"
    "                         leave it unset to measure the unit as it runs\n";

namespace {

std::filesystem::path freshDrive() {
  auto dir = std::filesystem::temp_directory_path() / ("navsim-flight-bench-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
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

// The tasks of those names.
std::vector<int> tasksNamed(const rt::Scheduler& s, const std::set<std::string>& names) {
  std::vector<int> tasks;
  for (int t = 0;; ++t) {
    const std::string name = s.taskName(t);
    if (name.empty()) break;
    if (names.count(name)) tasks.push_back(t);
  }
  return tasks;
}

// Processor seconds the scheduler has counted so far for those tasks.
double taskCpuSeconds(const rt::Scheduler& s, const std::vector<int>& tasks) {
  double seconds = 0;
  for (int t : tasks) seconds += s.taskCpuSeconds(t);
  return seconds;
}

bool addProcedure(uint8_t kind, const char* airport, const char* name, const char* runway, const char* transition) {
  db::ProcRef ref;
  ref.kind = kind;
  ref.airportKey = testsupport::FindWaypoint(airport).key;
  if (kind == db::PROC_APPROACH) {
    // Approaches go by their identifier: the one listed under that name.
    const uint8_t count = db::ProcGetApprs(ref.airportKey, db::APPR_ALL, 0, nullptr, nullptr);
    for (uint8_t i = 0; i < count; ++i)
      if (std::strcmp(db::ProcEntry(db::PL_APPR, i).apprName, name) == 0)
        std::memcpy(ref.procName, db::ProcEntry(db::PL_APPR, i).procName, 4);
  } else {
    std::snprintf(ref.procName, sizeof ref.procName, "%s", name);
  }
  std::snprintf(ref.runway, sizeof ref.runway, "%s", runway);
  std::snprintf(ref.transName, sizeof ref.transName, "%s", transition);
  db::ProcData pd;
  if (!ref.airportKey || !db::FindSelectProc(ref, &pd)) return false;
  switch (kind) {
    case db::PROC_DEPARTURE: return fp::FpLoadDepLegs(nullptr, pd) == 1 && fp::InsertDeparture(fp::FP_MOD) < fp::kUiLegs;
    case db::PROC_ARRIVAL: return fp::FpLoadArrLegs(nullptr, pd) == 1 && fp::InsertArrival(fp::FP_MOD) < fp::kUiLegs;
    default: return fp::FpLoadApprLegs(nullptr, pd) == 1 && fp::InsertApproach(fp::FP_MOD) < fp::kUiLegs;
  }
}

// Geneva to Zurich: departure DIPI5A from runway 23 (a climb to 2500 ft, direct to PAS, on to
// SPR), en route over ten VORs (turning back at BLM and at ZUE), arrival AMIK1A from RILAX to
// the hold at ZH503, the RNAV (GPS) 14 from AMIKI with its missed approach (a climb, direct to
// ZUE and the hold there). At 300 kt the hold at ZH503 is reached in the hour's last minutes.
bool makeProcedurePlan() {
  fp::FpClearMod();
  if (!testsupport::BuildPlan(fp::FP_MOD, "LSGG",
                              {"FRI", "GRE", "WIL", "HOC", "BLM", "HOC", "TRA", "KLO", "ZUE", "TRA"}, "LSZH"))
    return false;
  if (!addProcedure(db::PROC_DEPARTURE, "LSGG", "DIPI5A", "RW23", "")) return false;
  if (!addProcedure(db::PROC_ARRIVAL, "LSZH", "AMIK1A", "", "RILAX")) return false;
  if (!addProcedure(db::PROC_APPROACH, "LSZH", "RNAV(GPS) 14", "", "AMIKI")) return false;
  // The pieces are joined where they meet: the discontinuities the manager puts between them go.
  for (int guard = 0; guard < 8; ++guard) {
    const fp::PlanRecord& r = *fp::FpSlot(fp::FP_MOD).rec;
    uint8_t disco = fp::kNoLeg;
    for (uint8_t n = r.next[fp::UI_ORIGIN], k = 0; n < fp::kUiLegs && k < fp::kUiLegs; n = r.next[n], ++k)
      if (r.leg[n].kind() == fp::UL_DISCO) disco = n;
    if (disco == fp::kNoLeg) break;
    fp::DeleteFromFp(fp::FP_MOD, disco);
  }
  fp::FpExecMod();
  fp::FpRestartPlans();
  return true;
}

// One simulated hour of flying that plan at 300 kt in automatic track mode; argument 1 with the
// drawing caches (as the unit runs), 0 with every picture drawn and composed from nothing.
void PlanFlightHourHeadless(benchmark::State& state) {
  gfx::SetDrawCaches(state.range(0) != 0);
  const std::set<std::string> chain = {"positi", "navgui", "navexe"};
  double chainCpu = 0;
  int legs = 0, reached = 0, holding = 0;
  for (auto _ : state) {
    state.PauseTiming();
    app::FirmwareOptions o;
    o.clock = rt::ClockMode::Virtual;
    o.drive = freshDrive();
    o.database = sampleDatabase();
    app::Firmware fw(o);
    fw.start();
    fw.scheduler().advance(100'000);  // start-up waits at the database dates
    fw.postKeyByte(rt::KEY_CLR);  // on to the map
    fw.scheduler().advance(20'000);
    bool planned = false;
    fw.scheduler().runExclusive([&] { planned = fp::FpInitialised && makeProcedurePlan(); });
    fw.scheduler().advance(1'000);  // the map page moves the aircraft to the plan's start
    map::SimSettings s;
    s.speed = 300.0;
    s.altitude = 9000.0;
    s.autoTrack = 1;
    fw.scheduler().runExclusive([&] {
      planned = planned && map::SimCtlSet(s);
      legs = nav::NavexeState().plan.length();
    });
    if (!planned) {
      state.SkipWithError("the plan could not be made (no sample database?)");
      fw.stop();
      break;
    }
    const std::vector<int> chainTasks = tasksNamed(fw.scheduler(), chain);
    for (int t : chainTasks) fw.scheduler().setTaskCpuAccounting(t, true);
    const double cpu0 = taskCpuSeconds(fw.scheduler(), chainTasks);
    state.ResumeTiming();
    fw.scheduler().advance(3'600'000);
    state.PauseTiming();
    chainCpu += taskCpuSeconds(fw.scheduler(), chainTasks) - cpu0;
    fw.scheduler().runExclusive([&] {
      reached = nav::NavexeState().plan.activeLeg();
      holding = static_cast<int>(nav::NavexeState().inHold);
    });
    fw.stop();
    state.ResumeTiming();
  }
  const double cycles = 3600.0 * 5.0 * static_cast<double>(state.iterations());
  state.counters["sim_s_per_wall_s"] =
      benchmark::Counter(3600.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["holding_at_end"] = holding;
  state.counters["chain_us_per_cycle"] = chainCpu / cycles * 1e6;
  state.counters["plan_legs"] = legs;
  state.counters["active_leg_at_end"] = reached;
  gfx::SetDrawCaches(true);
}
BENCHMARK(PlanFlightHourHeadless)->Arg(1)->Arg(0)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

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
  rt::osQueueCreate("positi", rt::processQueue(rt::kPositiProcess), 200, rt::OS_FIXED_SIZE, 1,
                    rt::OS_PRIORITY);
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
  rt::osQueueCreate("altitu", rt::processQueue(rt::kAltituProcess), 200, rt::OS_FIXED_SIZE, 1,
                    rt::OS_PRIORITY);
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
