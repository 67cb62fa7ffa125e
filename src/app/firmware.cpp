#include "app/firmware.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>

#include "app/power_down.h"
#include "app/startup.h"
#include "database/db.h"
#include "database/ident_search.h"
#include "database/geometry.h"
#include "database/magvar.h"
#include "database/procs.h"
#include "database/userdb.h"
#include "database/userwpt_ops.h"
#include "flightplan/fp.h"
#include "flightplan/fp_ops.h"
#include "graphics/display.h"
#include "graphics/images.h"
#include "graphics/symbols.h"
#include "map/airspace_task.h"
#include "map/map_arcs.h"
#include "map/route_draw.h"
#include "map/map_lock.h"
#include "map/map_nearby.h"
#include "map/map_projection.h"
#include "map/map_symbols.h"
#include "map/p_navmap.h"
#include "avionics/p_hrzcom.h"
#include "map/plan_preview.h"
#include "map/p_partrk.h"
#include "map/p_tcas.h"
#include "map/p_traf.h"
#include "map/traffic_views.h"
#include "navigation/gps_link.h"
#include "navigation/p_altitu.h"
#include "navigation/nav_console.h"
#include "navigation/p_navexe.h"
#include "navigation/p_navgui.h"
#include "navigation/p_obi.h"
#include "navigation/p_positi.h"
#include "planning/plan_page.h"
#include "radios/aeroco_link.h"
#include "radios/altenc_link.h"
#include "radios/audio.h"
#include "radios/kovo_link.h"
#include "radios/radio_link.h"
#include "radios/remote_switches.h"
#include "pages/p_chklst.h"
#include "pages/p_info.h"
#include "pages/p_sys.h"
#include "pages/waypoint_info.h"
#include "planning/direct_page.h"
#include "planning/proc_page.h"
#include "runtime/cio.h"
#include "runtime/console.h"
#include "runtime/ctime.h"
#include "runtime/device_config.h"
#include "runtime/e2prom.h"
#include "runtime/file_store.h"
#include "runtime/port/db_map.h"
#include "runtime/port/drive_lock.h"
#include "runtime/pwrf.h"
#include "runtime/g2_timer.h"
#include "runtime/os.h"
#include "runtime/port/fs_port.h"
#include "runtime/port/hw.h"
#include "runtime/port/map_outputs.h"
#include "runtime/sdl.h"
#include "runtime/sysmode.h"
#include "runtime/task_table.h"
#include "runtime/watchdog.h"
#include "ui/ident_entry.h"
#include "ui/p_cdi.h"
#include "ui/keyboard.h"
#include "ui/map_picture.h"
#include "ui/menu.h"
#include "ui/p_key.h"
#include "ui/p_msg.h"
#include "ui/p_startu.h"
#include "ui/p_ui_mai.h"

namespace app {

namespace {

Firmware* runningInstance = nullptr;
constexpr int kStartTaskPriority = 6;
// The console runs behind every task of the unit.
constexpr int kConsoleTaskPriority = 250;
// How far the virtual clock moves at a time while a console line is answered.
constexpr uint64_t kConsoleStepMs = 10;
// The power-down's task runs ahead of every task of the unit; it waits at most this long (unit
// time on the virtual clock, wall time else) for the pages to write.
constexpr int kPowerDownPriority = 0;
constexpr uint64_t kPowerDownLimitMs = 5000;

void freeSignal(const rt::QWord* message, uint32_t) { rt::g2s_free(reinterpret_cast<uint8_t*>(*message)); }

// Module data back to what it is when the unit is switched on.
void powerOnReset() {
  rt::osReset();
  rt::taskTableReset();
  rt::diagnosticsReset();
  rt::fsReset();
  gfx::DisplayReset();
  gfx::ImagesReset();
  gfx::SymbolsReset();
  rt::E2PromReset();
  rt::SysModeReset();
  rt::cioReset();
  rt::TaskWdReset();
  rt::WatchdogProcessesReset();
  rt::CtimeReset();
  ui::UiMaiReset();
  ui::MenuReset();
  ui::MsgProcReset();
  ui::KeyProcReset();
  ui::kbdReset();
  ui::StartuProcReset();
  ui::CdiReset();
  nav::ObiReset();
  rt::ioPortsReset();
  map::NavmapReset();
  map::TrafReset();
  map::TcasReset();
  map::TrafficViewsReset();
  rt::FileStoreReset();
  rt::pwrfReset();
  rt::dbMapReset();
  db::dbReset();
  db::MagModelReset();
  db::VertSpeedFilterReset();
  db::WptEntryReset();
  db::UserDbReset();
  db::UwptReset();
  fp::FpReset();
  db::ProcReset();
  planning::procpage::ProcPageReset();
  nav::PositiReset();
  nav::NavexeReset();
  nav::NavguiReset();
  nav::GpsReset();
  nav::AltituReset();
  planning::PlanPageReset();
  ui::EnterWptReset();
  ui::MapPictureReset();
  planning::DirectPageReset();
  pages::InfoPageReset();
  // The pages the power-down writes from (app/power_down.h) keep nothing of the last power-on.
  pages::ChklstPageReset();
  pages::SysPageReset();
  rt::DeviceConfigReset();
  startupReset();
  map::AirspaceReset();
  map::PartrkReset();
  radio::NavCommReset();
  radio::KOVOReset();
  radio::AltEncReset();
  radio::AudioReset();
  radio::AeroCoReset();
  radio::RemoteSwitchesReset();
  avionics::HrzComProcReset();
}

// The map routines the pages' small pictures use: the map's lock around each picture, its
// projection, its layers, route, symbols and racetrack, and its plan preview.
bool mapPictureBegin() { return map::MapLock(); }
void mapPictureEnd() { map::MapUnlock(); }
// The picture's centre as it was set, for the layers round it (read under the map lock).
struct PictureCentre {
  db::Semicircles lat = 0, lon = 0;
} pictureCentre;
void mapPictureCenter(db::Semicircles lat, db::Semicircles lon) {
  pictureCentre = {lat, lon};
  map::MapSetCenter(lat, lon);
}
// The layers round the picture's centre, as the Direct-To page's map sees them: its own draw
// records, no airways, the route's waypoints left to the route drawing.
void mapPictureNearby(gfx::DrawContext* ctx, int window, double rangeNm) {
  map::MapDrawNearby(ctx, window, rangeNm, rangeNm, pictureCentre.lat, pictureCentre.lon, map::kNearbyDirectTo, 0, 1);
}
// The active route north up, leaving the marked waypoint to the picture's own symbol.
void mapPictureRoute(gfx::DrawContext* ctx, int window, double rangeNm, const db::WptRec* marked) {
  map::MapDrawRoute(ctx, window, rangeNm, 0.0f, marked ? 1 : 0, marked);
}
void mapPictureHold(gfx::DrawContext* ctx, int32_t x, int32_t y, float course, float pixels, uint32_t leftTurn,
                    gfx::DrawStyle style) {
  map::DrawHoldPattern(ctx, x, y, course, pixels, leftTurn, &style);
}
void mapPlanPreview(gfx::DrawContext* ctx, const fp::NavPlan* plan, char* rangeText) {
  if (rangeText) rangeText[0] = 0;
  if (plan) map::MapDrawPlanPreview(ctx, *plan, 0.0f, 0, rangeText);
}

void installBodies() {
  auto& b = rt::taskBodies();
  b.timerBody = timerTask;
  b.airspaceBody = map::airspaceTask;
  b.refreshBody = [] { gfx::refreshDisplay(); };
  b.ogMain = OGmainThread;
  rt::setPostKeyHook(ui::postKey);
  rt::setWatchdogPortHook(ui::wdPortWrite);
  // Accepting the baro correction on the message page tells the flight-plan manager.
  ui::MsgBaroAckHook = fp::FpBaroAck;
  ui::MapPictureHooks picture;
  picture.begin = mapPictureBegin;
  picture.end = mapPictureEnd;
  picture.setViewport = map::MapSetViewport;
  picture.setScale = map::MapSetScale;
  picture.setCenter = mapPictureCenter;
  picture.drawNearby = mapPictureNearby;
  picture.drawRoute = mapPictureRoute;
  picture.drawLatLonLine = map::MapDrawLatLonLine;
  picture.drawWaypoint = map::MapDrawWaypoint;
  picture.drawHoldPattern = mapPictureHold;
  picture.drawPlanPreview = mapPlanPreview;
  ui::MapPictureSetHooks(picture);
  installDatabaseHooks();
  // The guidance's console reads its plan copy and state where the guidance keeps them.
  nav::NavConsoleInit(&nav::NavguiPlan(), &nav::NavguiState().seq, &nav::NavguiState().leg);
}

}  // namespace

// The lines typed at the console and the task that runs them, one after the other.
struct Firmware::Console {
  rt::WaitList lineTyped;         // the console task waits here for a line
  std::deque<std::string> lines;  // typed, not yet taken (touched only under the baton)
  int task = -1;
  uint64_t typed = 0;             // lines handed over (the typing thread's count)
  std::mutex m;                   // guards answered
  std::condition_variable answeredCv;
  uint64_t answered = 0;
};

Firmware* Firmware::current() { return runningInstance; }

Firmware::Firmware(FirmwareOptions options) : options_(std::move(options)) {}

Firmware::~Firmware() { stop(); }

void Firmware::start() {
  if (running_) return;
  if (runningInstance) throw std::logic_error("another firmware instance is running");
  // Before anything reads or writes the drive.
  if (!options_.drive.empty()) {
    driveLock_ = options_.heldDrive ? options_.heldDrive : std::make_shared<rt::DriveLock>(options_.drive);
    // Each change on the drive goes to the folder its path names, held by this unit alone.
    rt::fsSetDriveCheck([held = std::weak_ptr<rt::DriveLock>(driveLock_)] {
      const std::shared_ptr<rt::DriveLock> lock = held.lock();
      return lock ? lock->follow() : 0;
    });
  }
  runningInstance = this;
  powerOnReset();
  for (const std::string& name : options_.deviceTasks) rt::taskTableAddRow(name.c_str());
  boundDevices_ = std::make_unique<rt::BoundDevices>(rt::deviceBindings(options_.profile, options_.devices));
  for (const std::string& name : boundDevices_->deviceTasks()) rt::taskTableAddRow(name.c_str());
  installBodies();
  rt::dbSetFile(options_.database);
  rt::rtcPinCalendar(options_.calendarStart);
  rt::fsSetDirectories(options_.drive, options_.assets.empty() ? std::filesystem::path(NAVSIM_DATA_DIR) : options_.assets);
  if (options_.profile) {
    mapOutputs_ = std::make_unique<rt::MapOutputs>(*options_.profile);
    rt::setMapOutputs(mapOutputs_.get());
  }
  sched_ = std::make_unique<rt::Scheduler>(options_.clock);
  rt::setSched(sched_.get());
  running_ = true;
  // Start-up runs on a thread of its own, as the window's thread did on the unit's host: it is no
  // task of the task table.
  const int init = sched_->createTask("start-up", kStartTaskPriority, [] { StartFirmware(); });
  sched_->resume(init);
}

void Firmware::powerDownPages() {
  rt::Scheduler* s = sched_.get();
  struct Done {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
  };
  auto done = std::make_shared<Done>();
  // On the virtual clock the unit first finishes what the present instant holds (the signals a
  // change just sent), so that what power-down stores does not depend on how far the processor
  // got in wall time before the switch went off.
  if (s->mode() == rt::ClockMode::Virtual) s->advance(0);
  const int task = s->createTask("power-down", kPowerDownPriority, [done] {
    PowerDownPages();
    {
      std::lock_guard<std::mutex> lk(done->m);
      done->done = true;
    }
    done->cv.notify_all();
  });
  s->resume(task);
  std::unique_lock<std::mutex> lk(done->m);
  if (s->mode() == rt::ClockMode::Virtual) {
    // First without moving the clock; further only while the task waits on another task.
    uint64_t step = 0;
    for (uint64_t waited = 0; !done->done && waited <= kPowerDownLimitMs; waited += step) {
      lk.unlock();
      s->advance(step);
      lk.lock();
      step = kConsoleStepMs;
    }
  } else {
    done->cv.wait_for(lk, std::chrono::milliseconds(kPowerDownLimitMs), [&] { return done->done; });
  }
}

void Firmware::stop() {
  if (!running_) return;
  powerDownPages();
  sched_->runExclusive([] { StartFirmware(); });
  // No byte of a bound device may reach the unit from here on. Stopped while no task runs, so
  // that no write of the unit's is on its way into a channel as the channel goes.
  if (boundDevices_) sched_->runExclusive([this] { boundDevices_->stop(); });
  sched_->shutdown();
  console_.reset();
  // Free what the queues, the processes and the timer service still hold.
  for (uint32_t q = 0; q <= static_cast<uint32_t>(rt::kMaxQueueId); ++q) {
    if (q == rt::kTimerQueueId || (q >= rt::kFirstProcessQueue && q <= rt::kLastProcessQueue))
      rt::osQueueDrain(q, freeSignal);
  }
  rt::sdlReset();
  rt::g2t_service_reset();
  rt::setPostKeyHook(nullptr);
  rt::setMapOutputs(nullptr);
  mapOutputs_.reset();
  boundDevices_.reset();
  rt::setSched(nullptr);
  sched_.reset();
  powerOnReset();
  rt::videoMemFree();
  rt::rtcPinCalendar(std::nullopt);
  rt::fsSetDriveCheck({});
  driveLock_.reset();
  running_ = false;
  runningInstance = nullptr;
}

void Firmware::registerDevices() {
  if (boundDevices_) boundDevices_->registerDrivers();
  if (options_.registerDevices) options_.registerDevices();
}

void Firmware::postKeyByte(uint8_t byte) {
  if (!running_) return;
  sched_->interrupt([byte] { rt::postKeyByte(byte); });
}

void Firmware::closeRemoteSwitch(int bit) {
  if (!running_) return;
  sched_->interrupt([bit] { rt::remoteSwitchClose(bit); });
}

void Firmware::consoleLine(const std::string& line) {
  if (!running_) return;
  rt::Scheduler* s = sched_.get();
  if (!console_) {
    // The console task comes with the first line typed.
    console_ = std::make_unique<Console>();
    Console* c = console_.get();
    c->task = s->createTask("console", kConsoleTaskPriority, [c, s] {
      for (;;) {
        while (c->lines.empty()) s->wait(c->lineTyped);
        const std::string next = std::move(c->lines.front());
        c->lines.pop_front();
        rt::ConsoleDispatch(next.c_str());
        {
          std::lock_guard<std::mutex> lk(c->m);
          ++c->answered;
        }
        c->answeredCv.notify_all();
      }
    });
    s->resume(c->task);
  }
  Console* c = console_.get();
  const uint64_t ticket = ++c->typed;
  s->interrupt([c, s, line] {
    c->lines.push_back(line);
    s->wakeOne(c->lineTyped);
  });
  std::unique_lock<std::mutex> lk(c->m);
  if (s->mode() == rt::ClockMode::Virtual) {
    for (uint64_t step = 0; c->answered < ticket; step = kConsoleStepMs) {
      lk.unlock();
      s->advance(step);
      lk.lock();
    }
  } else {
    c->answeredCv.wait(lk, [&] { return c->answered >= ticket; });
  }
}

}  // namespace app
