#include "app/startup.h"

#include <cstdio>
#include <cstring>

#include "app/process_table.h"
#include "graphics/display.h"
#include "graphics/context.h"
#include "graphics/images.h"
#include "graphics/text.h"
#include "app/firmware.h"
#include "runtime/cdts.h"
#include "runtime/cio.h"
#include "runtime/ctime.h"
#include "runtime/watchdog.h"
#include "avionics/hrzcom_driver.h"
#include "database/db.h"
#include "database/magvar.h"
#include "database/nearest.h"
#include "database/userdb.h"
#include "flightplan/fp.h"
#include "flightplan/fp_page.h"
#include "map/airspace_proximity.h"
#include "map/airspace_task.h"
#include "map/p_traf.h"
#include "map/traffic_views.h"
#include "navigation/gps_link.h"
#include "navigation/route_path.h"
#include "pages/raim_page.h"
#include "radios/aeroco_link.h"
#include "radios/altenc_link.h"
#include "radios/audio.h"
#include "radios/kovo_link.h"
#include "radios/radio_link.h"
#include "radios/remote_switches.h"
#include "radios/xpdr_driver.h"
#include "ui/p_ui_mai.h"
#include "ui/ident_entry.h"
#include "ui/p_startu.h"
#include "runtime/file_store.h"
#include "runtime/port/db_map.h"
#include "runtime/port/map_outputs.h"
#include "ui/keyboard.h"
#include "ui/p_key.h"
#include "runtime/device_config.h"
#include "runtime/e2prom.h"
#include "runtime/g2_timer.h"
#include "runtime/key_values.h"
#include "runtime/os.h"
#include "runtime/port/fs_port.h"
#include "runtime/port/hw.h"
#include "runtime/port/scheduler.h"
#include "runtime/sdl.h"
#include "runtime/task_table.h"

namespace app {

namespace {

constexpr uint32_t kOgMainTaskId = 100;
constexpr uint32_t kOgMainPriority = 6;
constexpr uint32_t kTimerTaskId = 103;
constexpr uint32_t kTimerTaskPriority = 1;
constexpr uint32_t kInitTaskId = 104;

struct StartupState {
  uint32_t started = 0;
  uint32_t poolSize = 0;
  BootFlags boot{{-1, -1, -1, -1, -1, -1, -1}, 0, 0, 0};
  // 100 ms system timer.
  uint32_t timerRunning = 0;
  uint32_t lampState = 0;
  uint32_t processesReady = 0;
  uint8_t ageCycle = 0;
  uint8_t switchCycle = 0;
  uint8_t lampCycle = 0;
  // Test-mode key recording.
  uint8_t lastKey = 0;
  bool controlHeld = false;
  char a429Rx0Config[41] = {};
};
StartupState st;

const char* const kMarkers[7] = {"C:\\ENVTEST.TXT", "C:\\BENCH.TXT", "C:\\DATALOAD.TXT", "C:\\TAWS.TXT",
                                 "C:\\CCLI.TXT",    "C:\\SIM.TXT",   "C:\\DEMO.TXT"};
enum { ENVTEST, BENCH, DATALOAD, TAWS, CCLI, SIM, DEMO };

// Empty hardware hooks of the board, kept as calls in their place in the order of start-up.
void hwHook(int = 0, int = 0) {}
void configHook(const void*) {}

void waitForKeyQueue() {
  while (rt::osQueueInfo(nullptr, rt::processQueue(rt::kKeyProcess), nullptr) != rt::OS_SUCCESS)
    rt::osSleep(10);
}

void announceTestMode(uint8_t nonAirborneMode, const char* text) {
  const uint8_t one = 1;
  rt::E2PromWrite(&one, rt::BOOT_MODE);
  rt::E2PromWrite(&nonAirborneMode, rt::NON_AIRBORNE_BOOT_MODE);
  gfx::DisplayStartup();
  st.lastKey = 0;
  st.controlHeld = false;
  gfx::DrawContext* ctx = gfx::CtxShow(gfx::CtxDebug());
  gfx::CtxClear(ctx, 3);
  gfx::TextStyle style;
  style.font = 2;
  style.colour = 7;
  style.flags = gfx::TS_CENTRE_X;
  gfx::DrawString(ctx, 160, 80, text, &style);
  for (int i = 0; i < 8; ++i) {
    ui::kbdCommand(128, 0, 0);
    rt::osSleep(1000);
  }
  ui::sioPowerControl();
}

}  // namespace

void startupReset() { st = StartupState{}; }

int testModeKeyCallback(const uint8_t* data, int length, int) {
  if (!data || length < 1) return 0;
  const uint8_t b = data[0];
  if (b == rt::KEY_IGNORE_254 || b == rt::KEY_IGNORE_250) return 0;
  if (b == rt::KEY_CTRL_START) {
    st.controlHeld = true;
  } else if (b == '*') {
    st.controlHeld = false;
  } else if (!st.controlHeld && b < 129) {
    st.lastKey = b;
  }
  return 0;
}

uint8_t testModeLastKey() { return st.lastKey; }

void GetA429Rx0Config(char* out) {
  if (out) std::memcpy(out, st.a429Rx0Config, sizeof st.a429Rx0Config);
}

void timerTaskCreate() {
  st.timerRunning = 1;
  st.lampState = 0;
  rt::Status s = rt::osTaskCreate("Timer", timerTask, kTimerTaskId, kTimerTaskPriority);
  if (s != rt::OS_SUCCESS) rt::errReport(1, 0, "F010", "timer", __LINE__, "Unable to create Timer Task 0x%X", s);
}

void timerTask() {
  if (!st.processesReady) {
    st.processesReady =
        rt::osQueueInfo(nullptr, rt::processQueue(rt::kVorProcess), nullptr) == rt::OS_SUCCESS &&
        rt::osQueueInfo(nullptr, rt::processQueue(rt::kComProcess), nullptr) == rt::OS_SUCCESS;
  }
  st.ageCycle = static_cast<uint8_t>((st.ageCycle + 1) % 100);
  if (st.ageCycle == 0) rt::CommonDataAge();
  st.switchCycle = static_cast<uint8_t>((st.switchCycle + 1) % 20);
  if (st.switchCycle == 0 && st.processesReady) radio::ParallelPollSwitches();
  st.lampCycle = static_cast<uint8_t>((st.lampCycle + 1) % 100);
  if (st.lampCycle == 0 && st.timerRunning) {
    st.lampState ^= 1;
    rt::ioWriteWord(0x38a, static_cast<uint16_t>(st.lampState));
  }
}

void selectBootMode() {
  st.boot.consolePort = 0;
  while (!rt::fsAcquire(1)) rt::osSleep(10);
  for (int& m : st.boot.markers) m = -1;
  if ((rt::ioReadByte(375) & 0xFF) != 0) {
    rt::fsBecomeUser();
    rt::fsOpenDisk();
    for (int i = 0; i < 7; ++i) {
      st.boot.markers[i] = rt::fsOpen(kMarkers[i], 0, 128);
      if (i == CCLI && st.boot.markers[i] >= 0) {
        char c = 0;
        if (rt::fsRead(st.boot.markers[i], &c, 1) == 1) st.boot.consolePort = c;
      }
      if (st.boot.markers[i] >= 0) rt::fsClose(st.boot.markers[i]);
    }
    rt::fsCloseDisk();
    rt::fsReleaseUser();
    rt::fsRelease();
  }
  if (st.boot.markers[BENCH] >= 0 || (rt::ioReadByte(912) & 1) == 0) {
    announceTestMode(1, "Entering Bench Test Mode.");
  }
  if (st.boot.markers[ENVTEST] >= 0) announceTestMode(2, "Entering Environmental Test Mode.");
  if (st.boot.markers[SIM] >= 0) st.boot.simulator = 1;
  if (st.boot.markers[DEMO] >= 0) st.boot.demonstration = 1;
}

void serialConfigure() {
  rt::SerialConfigInputs in;
  std::array<uint8_t, 20> arincPorts{};
  std::array<uint8_t, 4> arincSdi{};
  std::array<uint8_t, 32> serialPorts{};
  if (rt::E2PromRead(arincPorts.data(), rt::ARINC_PORTS) == 0) in.arincPorts = arincPorts;
  if (rt::E2PromRead(arincSdi.data(), rt::ARINC_INPUT_SDI) == 0) in.arincInputSdi = arincSdi;
  if (rt::E2PromRead(serialPorts.data(), rt::SERIAL_PORTS) == 0) in.serialPorts = serialPorts;
  in.consolePort = st.boot.consolePort;
  in.tawsOpened = st.boot.markers[TAWS] >= 0;
  rt::SerialConfigApply(in);
}

void initTask() {
  // 1. Board, character devices, file system.
  hwHook(11, 43);
  hwHook();
  hwHook(200);
  rt::cioInit();
  rt::AudioDriverRegister();
  rt::IndicatorDriversRegister();
  if (Firmware* f = Firmware::current()) f->registerDevices();
  // The map display's link; a device registered above under its name takes its place.
  rt::MapZrDriverRegister();
  if (int r = rt::fileSystemStart(); r != 0)
    rt::errReport(1, 0, "F011", "n_vodra", __LINE__, "Unable to initialize File System:  %X", r);
  rt::fsRelease();
  configHook(&rt::DeviceConfigText().first);
  hwHook();
  hwHook();
  // 2-4. Settings, boot mode, serial channels.
  rt::E2PromInit(Firmware::current() ? Firmware::current()->options().profile : nullptr);
  selectBootMode();
  serialConfigure();
  // 5. Second configuration block; the ARINC 429 receiver's entry.
  configHook(&rt::DeviceConfigText().second);
  if (const void* entry = rt::cfgFindEntry("A429_RX0", 0)) {
    rt::cfgReadEntry(entry, st.a429Rx0Config, 40);
  } else {
    rt::errReport(1, 0, "F012", "n_vodra", __LINE__, "No config entry for ARINC_RX0, DevIdx = %d", 0);
  }
  // 6. Drawing contexts, user files.
  gfx::GraphicsConsoleRegister();
  hwHook();
  hwHook(1000);
  hwHook();
  hwHook(200);
  rt::FileInit();
  hwHook();
  hwHook();
  // 7. Common data, clock, database file, flight-plan locks.
  rt::CommonDataInit();
  ui::EnterWptInit();
  rt::CtimeInit();
  rt::findDatabase();
  fp::FpCreateSems();
  hwHook();
  uint8_t hwVersion[2] = {static_cast<uint8_t>(rt::hwVersionWord()), static_cast<uint8_t>(rt::hwVersionWord() >> 8)};
  (void)hwVersion;
  // 8. Nearest search, device links, watchdogs, display, super-I/O, airspace, traffic.
  db::NrstInit();
  hwHook();
  hwHook();
  radio::NavCommInit();
  radio::AltEncInit();
  radio::AudioInit();
  radio::KOVOInit();
  radio::AeroCoInit();
  rt::TaskWdInit();
  gfx::DisplayStartup();
  ui::sioInit();
  map::AirspaceInit();
  map::TrafficInit();
  // 9. The main task.
  rt::Status s = rt::osTaskCreate("OGmain", OGmainThread, kOgMainTaskId, kOgMainPriority);
  if (s != rt::OS_SUCCESS)
    rt::errReport(1, 0, "F013", "n_vodra", __LINE__, "Unable to create ObjectGEODE Main Task 0x%X", s);
  // 10. The boot mode is always the normal one: the data-loader start is not taken.
  hwHook();
  uint8_t bootMode = 0;
  rt::E2PromRead(&bootMode, rt::BOOT_MODE);
  bootMode = 1;
  // 11. Demonstration or simulator mode.
  if (st.boot.demonstration) {
    waitForKeyQueue();
    rt::g2s_create_output(ui::SIG_DEMONSTRATION, 0, rt::kKeyProcess);
  } else if (st.boot.simulator) {
    waitForKeyQueue();
    rt::g2s_create_output(ui::SIG_SIMULATOR, 0, rt::kKeyProcess);
  }
  // 12.
  rt::E2PromStartupComplete();
}

void createProcesses() {
  const auto& table = ProcessTable();
  for (const auto& row : table) {
    rt::Status s = rt::osQueueCreate(row.name, row.id, 200, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY);
    if (s != rt::OS_SUCCESS) rt::errReport(1, 0, "F014", "vodra", __LINE__, "Queue create %s status %d", row.name, s);
  }
  for (const auto& row : table)
    if (row.create) row.create();
  rt::g2t_service_start();
  for (const auto& row : table) rt::osTaskCreate(row.name, row.main, row.id, row.priority);
  rt::osTaskSuspend(kOgMainTaskId);
}

// The start-up pages' view of the database dates: slot 0 is the loaded database.
void startuDatesFromDatabase(int database, ui::StartuDbDates* out) {
  db::DbStartuDates d;
  db::dbStartuDates(database, &d);
  if (!d.present) {
    out->status = database == 0 ? ui::StartuDbDates::MISSING : ui::StartuDbDates::NOT_AVAILABLE;
    out->loaded = 0;
    return;
  }
  out->status = ui::StartuDbDates::PRESENT;
  out->loaded = 1;
  out->revision = d.revision;
  out->startYear = d.startYear;
  out->startMonth = d.startMonth;
  out->startDay = d.startDay;
  out->endYear = d.endYear;
  out->endMonth = d.endMonth;
  out->endDay = d.endDay;
  out->current = d.current;
}

// The path of every plan the flight-plan manager builds, from the present fix of its GpsData copy.
void buildRoutePath(fp::NavPlan* plan, bool gpsValid, int32_t lat, int32_t lon) {
  nav::NavFix fix;
  if (gpsValid) {
    const rt::GpsData& gps = fp::FpGpsData();
    const float knots = gps.groundSpeedKt();
    fix.height = gps.f32(rt::GpsData::kAltitudeM);
    fix.lat = lat;
    fix.lon = lon;
    fix.valid = 1;
    fix.groundSpeed = knots > 0 && knots < 6553.0f ? static_cast<uint16_t>(knots * 10.0f + 0.5f) : 0;
    fix.track = static_cast<uint16_t>(gps.trueTrack() % 3600);
  }
  nav::BuildRoutePath(plan, fix);
}

// A row of the nearest-airspace list is measured with the airspace alerts' own geometry, so that
// the nearest airspace page and the alerts give the same distance to the same boundary. The list
// shows distances only: the aircraft's altitude, speed and track, which decide an alert's state,
// are not given. A row whose boundary cannot be read stays at the unknown distance (999.9 nm),
// which the list leaves out.
void nearestAirspaceRow(uint32_t number, db::Semicircles lat, db::Semicircles lon, db::AirspaceAlert* row) {
  if (!row) return;
  *row = map::AlertNewEntry(db::AirspaceRecAddr(number), static_cast<uint16_t>(number));
  map::AirspaceProximity(row, lat, lon, 0, 0, 0, 0);
}

// The information page's RAIM prediction goes to the GPS receiver link (the link frames the
// constant 50 itself). False once the link is shut down, as it is while the unit is a simulator.
bool raimPredictToReceiver(const pages::RaimRequest& q) {
  nav::GpsRaimRequest r;
  r.month = q.month;
  r.day = q.day;
  r.year = q.year;
  r.hours = q.hour;
  r.minutes = q.minute;
  r.latMas = q.latMas;
  r.lonMas = q.lonMas;
  r.hal = q.halM;
  r.altitudeM = static_cast<uint16_t>(q.altitudeM);  // the wire's two bytes of the signed metres
  return nav::GpsRaimPredict(r);
}

void installDatabaseHooks() {
  db::MagModelLoadHook = db::MagVarLoadModel;
  db::UserDbLoadHook = db::UserDbLoad;
  ui::StartuDbRegionHook = db::dbStartuRegion;
  ui::StartuDbDatesHook = startuDatesFromDatabase;
  ui::UiMaiSetModifiedPlanHook(fp::FpModPending);
  fp::FpReloadHeaderHook = fp::FpReloadHeader;
  fp::FpPathBuildHook = buildRoutePath;
  // The start-up page's initial position, date, time and mode for the receiver.
  ui::GpsSetMode = nav::GpsSetMode;
  ui::GpsSetInitLat = nav::GpsSetInitLat;
  ui::GpsSetInitLon = nav::GpsSetInitLon;
  ui::GpsSetDate = nav::GpsSetDate;
  ui::GpsSetTime = nav::GpsSetTime;
  ui::GpsSetInitHeight = nav::GpsSetInitHeight;
  db::AirspaceProximityHook = nearestAirspaceRow;
  pages::RaimSetPredictHook(raimPredictToReceiver);
  // A transponder that reports traffic itself is switched by the traffic page's operate key.
  map::TrafXpdrStandbyHook = radio::XpdrTrafficReq5F;
  map::TrafXpdrOperateHook = radio::XpdrTrafficReq60;
  // A unit that does not hold the transponder's port relays its frames over the cross-link.
  radio::XpdrCrossLinkWriteHook = avionics::HrzComWrite;
}

void OGmainThread() {
  gfx::LoadIconImages();
  createProcesses();
  // The database start-up waits until the start-up process has taken every signal from its
  // queue, so it runs once the process tasks are resumed (before them it would wait for ever).
  rt::taskResumeDeferred();
  db::dbRegisterRuntimeHooks();
  db::dbInit();
  rt::postKeyByte(rt::KEY_CTRL_END);
  rt::sched()->yield();
  // The first mode message: standby with the stored squawk. Element 43 holds the automatic-mode
  // flag, not a mode; the transponder process commands the mode once it has started.
  uint8_t squawkBytes[2] = {};
  rt::e2ElementLoad(rt::XPDR_SQUAWK, squawkBytes);
  char squawk[5];
  radio::XpdrFormatSquawk(static_cast<uint16_t>(squawkBytes[0] | squawkBytes[1] << 8), squawk);
  radio::XpdrSetMode('O', '-', squawk);
}

void StartFirmware() {
  if (!st.started) {
    st.started = 1;
    st.poolSize = 1;
    rt::sysMemPoolCreate("SYSMEM", nullptr, st.poolSize);
    timerTaskCreate();
    void* block = nullptr;
    rt::sysMemAllocate(&block, 16384);
    rt::osTaskCreate("InitTask", nullptr, kInitTaskId, 0);
    initTask();
    return;
  }
  st.started = 0;
  rt::E2PromFlush();
}

}  // namespace app
