/*
 * Binds each process type to its task: id, name, priority, create routine and main routine, as
 * listed in kSpecs. The small create wrappers bring a module back to its power-on state, connect
 * any hooks it needs and only then call the module's own create routine; other modules' create
 * routines are entered directly. The rows are checked at compile time to stand in type order, and
 * ProcessTable() turns them into the public table once.
 */
#include "app/process_table.h"

#include "app/startup.h"
#include "avionics/p_a743.h"
#include "avionics/p_adc.h"
#include "avionics/p_arinc.h"
#include "avionics/p_fuel.h"
#include "avionics/p_gamaef.h"
#include "avionics/p_hrzcom.h"
#include "avionics/p_mapcom.h"
#include "avionics/p_navzr.h"
#include "map/p_navmap.h"
#include "map/p_pan.h"
#include "map/p_partrk.h"
#include "map/p_sua.h"
#include "map/p_tcas.h"
#include "map/p_traf.h"
#include "navigation/p_altitu.h"
#include "navigation/p_navgui.h"
#include "navigation/p_navexe.h"
#include "navigation/p_obi.h"
#include "navigation/p_positi.h"
#include "pages/p_info.h"
#include "pages/nearest_lists.h"
#include "pages/p_chklst.h"
#include "pages/p_nrst.h"
#include "pages/p_sys.h"
#include "pages/p_timers.h"
#include "pages/p_userwp.h"
#include "map/airspace_task.h"
#include "planning/plan_list_draw.h"
#include "planning/plan_page.h"
#include "planning/direct_page.h"
#include "planning/proc_page.h"
#include "radios/p_com.h"
#include "radios/p_nav.h"
#include "radios/p_xpdr.h"
#include "runtime/watchdog.h"
#include "ui/p_cdi.h"
#include "ui/p_key.h"
#include "ui/p_msg.h"
#include "ui/p_startu.h"
#include "ui/p_ui_mai.h"

namespace app {

namespace {

// Compile-time form of a row. It keeps the full process id, which ProcessTableRow lacks, so that
// inTypeOrder() can check the order and build() can derive the task id.
struct Spec {
  rt::ProcessId pid;  // type = pid >> 16
  const char* name;
  // A smaller number runs ahead of a larger one: watchd has 1, ui_mai and key share 27, and crc
  // with 254 comes behind the other rows.
  uint32_t priority;
  void (*create)();
  void (*main)();
};

// Serves audio and audiom as both create and main routine. Their rows must stay, since dropping
// one would shift the later types; this routine fills their pointers although nothing is set up or
// run.
void emptyRoutine() {}

// The two map outputs start from their power-on state.
void navzrCreate() {
  // The reset goes first, as in the other wrappers, so that the create routine builds on the
  // power-on state and its set-up is not wiped again.
  avionics::NavzrReset();
  avionics::NavzrProcCreate();
}
void mapcomCreate() {
  avionics::MapcomReset();
  avionics::MapcomProcCreate();
}

// The nearest pages and the user waypoint page reach the plan list drawing and the map's scans
// through hooks; each starts from its power-on state.
void nrstCreate() {
  pages::NrstPageReset();
  // Both hooks are set after the reset and before the create routine, so they are in place when
  // the process gets its start signal.
  pages::NrstDrawPlanHook = planning::DrawFlightPlan;
  pages::NrstInvalidateScansHook = map::InvalidateAirspaceLists;
  pages::NrstProcCreate();
}
void timersCreate() {
  pages::TimersPageReset();
  pages::TimersProcCreate();
}
void userwpCreate() {
  pages::UserwpPageReset();
  pages::UserwpInvalidateScansHook = map::InvalidateAirspaceLists;
  pages::UserwpProcCreate();
}
void sysCreate() {
  pages::SysPageReset();
  pages::SysProcCreate();
}

// The checklists page starts from its power-on state.
void chklstCreate() {
  pages::ChklstPageReset();
  pages::ChklstProcCreate();
}

void comCreate() {
  radio::ComPageReset();
  radio::ComProcCreate();
}

// The NAV page starts from its power-on state.
void vorCreate() {
  radio::NavPageReset();
  radio::VorProcCreate();
}

// The airspace alerts start from their power-on state.
void suaCreate() {
  map::SuaReset();
  map::SuaProcCreate();
}

// The transponder process and its driver start from their power-on state.
void xpdrCreate() {
  radio::XpdrPageReset();
  radio::XpdrProcCreate();
}

// The ARINC 429 receive process finds its receiver by the start-up's configuration entry; each
// process starts from its power-on state.
void arincCreate() {
  avionics::ArincReset();
  // Connected before the create routine, so the process can look up its receiver from its first
  // signal on.
  avionics::A429RxConfigHook = GetA429Rx0Config;
  avionics::ArincProcCreate();
}
void adcCreate() {
  avionics::AdcReset();
  avionics::AdcProcCreate();
}
void fuelCreate() {
  avionics::FuelReset();
  avionics::FuelProcCreate();
}
void gamaefCreate() {
  avionics::GamaefReset();
  avionics::GamaefProcCreate();
}
void a743Create() {
  avionics::A743Reset();
  avionics::A743ProcCreate();
}

// Creation order.
constexpr Spec kSpecs[kProcesses] = {
    {rt::kStartupProcess, "startu", 150, ui::StartuProcCreate, ui::StartuProcMain},
    {rt::kUiMainProcess, "ui_mai", 27, ui::UiMaiProcCreate, ui::UiMaiProcMain},
    {rt::kKeyProcess, "key", 27, ui::KeyProcCreate, ui::KeyProcMain},
    {rt::kNavmapProcess, "navmap", 150, map::NavmapProcCreate, map::NavmapProcMain},
    {rt::kPanProcess, "pan", 150, map::PanProcCreate, map::PanProcMain},
    {rt::kPartrkProcess, "partrk", 150, map::PartrkProcCreate, map::PartrkProcMain},
    {rt::kSuaProcess, "sua", 150, suaCreate, map::SuaProcMain},
    {rt::kTrafProcess, "traf", 150, map::TrafProcCreate, map::TrafProcMain},
    {rt::kCdiProcess, "cdi", 150, ui::CdiProcCreate, ui::CdiProcMain},
    {rt::kVorProcess, "vor", 150, vorCreate, radio::VorProcMain},
    {rt::kXpdrProcess, "xpdr", 150, xpdrCreate, radio::XpdrProcMain},
    {rt::kComProcess, "com", 150, comCreate, radio::ComProcMain},
    {rt::kNrstProcess, "nrst", 150, nrstCreate, pages::NrstProcMain},
    {rt::kProcProcess, "proc", 150, planning::procpage::ProcProcCreate, planning::procpage::ProcProcMain},
    {rt::kPlanProcess, "plan", 150, planning::PlanProcCreate, planning::PlanProcMain},
    {rt::kUserwpProcess, "userwp", 150, userwpCreate, pages::UserwpProcMain},
    {rt::kInfoProcess, "info", 150, pages::InfoProcCreate, pages::InfoProcMain},
    {rt::kDirectProcess, "direct", 150, planning::DirectProcCreate, planning::DirectProcMain},
    {rt::kMsgProcess, "msg", 150, ui::MsgProcCreate, ui::MsgProcMain},
    {rt::kTimersProcess, "timers", 150, timersCreate, pages::TimersProcMain},
    {rt::kSysProcess, "sys", 150, sysCreate, pages::SysProcMain},
    {rt::kChklstProcess, "chklst", 150, chklstCreate, pages::ChklstProcMain},
    {rt::kNavexeProcess, "navexe", 150, nav::NavexeProcCreate, nav::NavexeProcMain},
    {rt::kNavguiProcess, "navgui", 150, nav::NavguiProcCreate, nav::NavguiProcMain},
    {rt::kWatchdProcess, "watchd", 1, rt::WatchdCreate, rt::WatchdMain},
    {rt::kCrcProcess, "crc", 254, rt::CrcCreate, rt::CrcMain},
    {rt::kNavzrProcess, "navzr", 150, navzrCreate, avionics::NavzrProcMain},
    {rt::kAudioProcess, "audio", 150, emptyRoutine, emptyRoutine},
    {rt::kMapcomProcess, "mapcom", 150, mapcomCreate, avionics::MapcomProcMain},
    {rt::kGamaefProcess, "gamaef", 150, gamaefCreate, avionics::GamaefProcMain},
    {rt::kAdcProcess, "adc", 150, adcCreate, avionics::AdcProcMain},
    {rt::kArincProcess, "arinc", 150, arincCreate, avionics::ArincProcMain},
    {rt::kHrzcomProcess, "hrzcom", 150, avionics::HrzComProcCreate, avionics::HrzComProcMain},
    {rt::kFuelProcess, "fuel", 150, fuelCreate, avionics::FuelProcMain},
    {rt::kObiProcess, "obi", 150, nav::ObiProcCreate, nav::ObiProcMain},
    {rt::kAudiomProcess, "audiom", 150, emptyRoutine, emptyRoutine},
    {rt::kA743Process, "a743", 150, a743Create, avionics::A743ProcMain},
    {rt::kTcasProcess, "tcas", 150, map::TcasProcCreate, map::TcasProcMain},
    {rt::kPositiProcess, "positi", 150, nav::PositiProcCreate, nav::PositiProcMain},
    {rt::kAltituProcess, "altitu", 150, nav::AltituProcCreate, nav::AltituProcMain},
};

// The rows stand in the order of their process types.
constexpr bool inTypeOrder() {
  // Row i must hold type i + 1 in the upper 16 bits and zero below: row 0 needs 0x10000, row 10
  // (xpdr) needs 0xB0000. A swapped or duplicated row fails, and so does one left out at the end,
  // because its zero-initialised id matches no type.
  for (int i = 0; i < kProcesses; ++i)
    if (kSpecs[i].pid != rt::ProcessId(i + 1) << 16) return false;
  return true;
}
// Stops the build on a misplaced row. createRoutine() in standins.cpp depends on this order when
// it takes a name from row Type - 1.
static_assert(inTypeOrder());

std::array<ProcessTableRow, kProcesses> build() {
  std::array<ProcessTableRow, kProcesses> rows{};
  for (int i = 0; i < kProcesses; ++i) {
    const Spec& s = kSpecs[i];
    const int type = static_cast<int>(rt::processType(s.pid));
    // With the order checked, type equals i + 1: startu (type 1) gets id 11, xpdr (type 11) gets
    // 21 and altitu (type 40) gets 50.
    rows[i] = {static_cast<uint32_t>(type + 10), s.name, s.priority,
               s.create, s.main};
  }
  return rows;
}

}  // namespace

// The array is built on the first call, and C++ lets only one thread build it if several call at
// once. It lives until the program ends, across restarts of the unit, so references to it may be
// kept.
const std::array<ProcessTableRow, kProcesses>& ProcessTable() {
  static const std::array<ProcessTableRow, kProcesses> rows = build();
  return rows;
}

}  // namespace app
