/*
 * Runs the map page as one signal-driven process. Each signal enters navmapTransition: a fixed
 * group is handled in whatever state the process is in, the rest go through byState, which moves
 * from start through start-up and settling to running. Handled signals are answered back to the
 * process itself, and those answers decide when settling ends. Self-restarting timers pace data
 * reading, fields, picture and watchdog, while keys set the view, the menu and the MapActive and
 * MapAssist flags that gate drawing. State is held in one record, d, beside copies of the plan and
 * airway list, and the accessors at the end hand out references to them.
 */
#include "map/p_navmap.h"

#include <cstring>

#include "flightplan/fp_ops.h"
#include "map/airspace_task.h"
#include "map/data_fields.h"
#include "map/map_corners.h"
#include "map/map_draw.h"
#include "map/map_menu.h"
#include "map/map_nearby.h"
#include "map/p_pan.h"
#include "map/p_traf.h"
#include "map/route_draw.h"
#include "map/sim_ctl.h"
#include "runtime/cdts.h"
#include "runtime/port/hw.h"
#include "runtime/process_ids.h"
#include "runtime/util.h"
#include "runtime/watchdog.h"
#include "ui/p_key.h"
#include "ui/p_ui_mai.h"

namespace map {

namespace {

constexpr const char* kSource = "p_navmap";

rt::SdlProcess proc;
NavmapData d;
// Refreshed in routeChanged() only, so between route signals it can lag behind the active plan.
fp::NavPlan plan;
// Registered in initialise() as the buffer of the airway list item, so a later read can overwrite
// it; readers go through NavmapAirways(), which completes it first.
db::AirwayList airways;

// UI modes asked of the UI main process.
constexpr uint8_t kModePan = 3, kModeDirect = 12;

// Timer periods.
constexpr uint32_t kRestartPlansMs = 500, kSecondMs = 1000, kBlinkMs = 500, kRedrawMs = 200, kDrawFastMs = 200,
                   kDrawSlowMs = 1000;
constexpr int32_t kBlinkSteps = 10;

// Map-timer box positions (MapTimerPlace).
constexpr int kTimerBoxLow = 0, kTimerBoxHigh = 1;

// The timer signals given to sdlProcessCreate, closed by a zero entry.
const uint32_t kTimers[] = {NM_T_RESTART_PLANS, NM_T_GRID_MSA, NM_T_WATCHDOG, NM_T_TIMER_BLINK, NM_T_MENU_CLOSE,
                            NM_T_STATISTICS,    NM_T_REDRAW,   NM_T_DRAW,     NM_T_AIRWAYS,     0};

void startTimer(uint32_t signal, uint32_t ms) { rt::sdlTimerStart(proc, signal, ms); }

void sendU32(uint32_t signal, rt::ProcessId to, uint32_t value) { rt::g2s_send_u32(signal, proc.self, to, value); }

void sendU8(uint32_t signal, rt::ProcessId to, uint8_t value) { rt::g2s_send_u8(signal, proc.self, to, value); }

// Payload readers that never read past the end of a short signal (missing bytes read as 0).
uint32_t payloadU32(const uint8_t* sig, uint32_t off) { return rt::sigPayloadU32(sig, off); }
uint8_t payloadU8(const uint8_t* sig, uint32_t off) { return rt::sigPayloadU8(sig, off); }

void kickWatchdog() { rt::TaskWdKick(d.wdNumber); }

// A position kept up by dead reckoning does not count here, even when the GPS copy is marked
// valid.
bool ownshipValid() { return NavmapGpsValid() && NavmapGpsMode() != rt::GPS_MODE_DEAD_RECKONING; }

// Payloads start at byte 10, hence 18 bytes for two floats and 22 with the validity word, which
// goes to the traffic page only. When no buffer can be had, that message is skipped; the next
// redraw tick sends new ones.
void sendTracks(bool toPan) {
  if (toPan) {
    if (uint8_t* s = rt::g2s_alloc(18)) {
      rt::wrF32(s, 10, d.trueTrack);
      rt::wrF32(s, 14, d.magTrack);
      rt::g2s_output(map::PAN_TRACK, proc.self, rt::kPanProcess, s);
    }
  }
  if (uint8_t* s = rt::g2s_alloc(22)) {
    rt::wrF32(s, 10, d.trueTrack);
    rt::wrF32(s, 14, d.magTrack);
    rt::wrU32(s, 18, ownshipValid() ? 1 : 0);
    rt::g2s_output(map::TR_TRACK, proc.self, rt::kTrafProcess, s);
  }
}

// The start of the route in the map's copy of the active plan.
int32_t planStartLat() { return static_cast<int32_t>(rt::rdU32(plan.head, fp::NavPlan::kOrigin + 13)); }
// The word is read unsigned and cast back to signed, so negative coordinates keep their sign.
int32_t planStartLon() { return static_cast<int32_t>(rt::rdU32(plan.head, fp::NavPlan::kOrigin + 17)); }

bool simulatorSource() {
  const uint32_t mode = NavmapGpsMode();
  return mode == rt::GPS_MODE_SIMULATOR || mode == rt::GPS_MODE_DEMONSTRATION;
}

// ------------------------------------------------------------------ signals of every state

void routeChanged() {
  // routeValid stays 0 while the plan copy and the draw list are being replaced, and is raised
  // again only once both agree.
  d.routeValid = 0;
  d.planSync = fp::FpSyncActNav(&plan);
  fp::FpGetSummary(fp::FP_ACT, &d.summary);
  // Two draw records take turns: with routeNext 0 the list goes into record 0 and routeNext
  // becomes 1, so the next change fills record 1 and leaves the previous list whole while it
  // builds.
  RouteBuildDrawList(plan, RouteRecordAt(d.routeNext));
  d.routeBuilt = static_cast<int32_t>(d.routeNext);
  d.routeNext = (d.routeNext + 1) % 2;
  for (uint32_t& c : d.routeChanged) c = 1;
  d.routeValid = 1;
  const uint32_t leg1Type = plan.length() > 1 ? plan.leg[1].type() : 0;
  const bool samePlan = d.planSync == 0 || d.planSync == 1;
  // A plan of a single leg is not flyable, and neither is one whose second leg has type 2, 3 or 4;
  // such plans move the simulated aircraft only when the sync result was 0 or 1.
  const bool flyable = plan.length() > 1 && leg1Type != 2 && leg1Type != 3 && leg1Type != 4;
  if ((samePlan || flyable) && simulatorSource()) NavmapMoveToRouteStart(0);
}

void timerEvent() {
  // The copy is read again here because the last redraw tick's copy may predate the event.
  rt::GetCommonData(rt::CD_TIMERS, kNavmapReader);
  if (rt::rdU32(d.timers, 6) == 0) return;
  startTimer(NM_T_TIMER_BLINK, kBlinkMs);
  d.mapTimerShown = 1;
  d.mapTimerBlinkOn = 0;
  d.mapTimerBlinks = kBlinkSteps;
}

// From 10 steps, ten ticks count down to 0 and the eleventh hides the box, so it stays up for 11 x
// 500 ms = 5.5 s. A new timer event sets the count back to 10. The box is drawn after the change,
// so the last call already sees it as hidden.
void timerBlink() {
  if (d.mapTimerBlinks == 0) {
    d.mapTimerShown = 0;
  } else {
    startTimer(NM_T_TIMER_BLINK, kBlinkMs);
    --d.mapTimerBlinks;
  }
  MapTimerBoxDraw();
}

// Has to list the same signals as handleEveryState(): one named only here would be consumed
// without effect, and one named only there would go to byState() instead.
bool everyState(uint32_t n) {
  switch (n) {
    case NM_ROUTE_CHANGED: case NM_LOI_LABEL: case NM_ALT_LABEL: case NM_NAV_TEXT: case NM_CDI_SOURCE:
    case NM_TRAFFIC_STATUS: case NM_XPDR_WINDOW: case NM_TIMER_EVENT: case NM_DATA_BOX: case NM_DB_READY:
    case NM_T_TIMER_BLINK:
      return true;
    default:
      return false;
  }
}

void handleEveryState(uint32_t n, const uint8_t* sig) {
  switch (n) {
    case NM_ROUTE_CHANGED: routeChanged(); break;
    case NM_LOI_LABEL: d.navexeValue24 = payloadU32(sig, 10); break;
    case NM_ALT_LABEL: d.navexeValue25 = payloadU32(sig, 10); break;
    case NM_NAV_TEXT: {
      // The buffer is cleared and at most 41 bytes are copied, so the text keeps its terminating
      // zero. A signal with no payload leaves it empty.
      std::memset(d.navexeText, 0, sizeof d.navexeText);
      const uint32_t size = rt::g2s_size(sig);
      const uint32_t n2 = size > 10 ? std::min<uint32_t>(size - 10, sizeof d.navexeText - 1) : 0;
      std::memcpy(d.navexeText, sig + 10, n2);
      break;
    }
    case NM_CDI_SOURCE: d.cdiSource = payloadU8(sig, 10); break;
    case NM_TRAFFIC_STATUS: d.trafficStatus = payloadU32(sig, 10); break;
    case NM_XPDR_WINDOW:
      d.xpdrWindowShown = payloadU32(sig, 10);
      // Once the transponder window has gone, the data box it covered comes back.
      if (d.xpdrWindowShown == 0) DataBoxesShow(2);
      break;
    case NM_TIMER_EVENT: timerEvent(); break;
    case NM_DATA_BOX:
      // Requests are ignored while a radio window covers the fields or the fields are switched
      // off. Word 10 chooses show (0) or hide, word 14 names the box.
      if (MapFieldGet(NavmapViewSettings().display, kNavDataDisplay) == 1 && d.dataNotCovered) {
        if (payloadU32(sig, 10) == 0)
          DataBoxesShow(static_cast<int>(payloadU32(sig, 14)));
        else
          DataBoxesHide(static_cast<int>(payloadU32(sig, 14)));
      }
      break;
    case NM_DB_READY:
      d.databaseValid = payloadU32(sig, 10);
      // Lists taken from the previous database must not outlive it. databaseValid also holds back
      // the plan restart and the grid altitude.
      InvalidateAirspaceLists();
      break;
    case NM_T_TIMER_BLINK: timerBlink(); break;
    default: break;
  }
}

// ------------------------------------------------------------------ keys

void endDataFieldSelection() { DataFieldsEndSelection(); }

// The order matters: radio stack, simulator controls and menu are settled first, then the data
// boxes, and the switch last, because the earlier steps still need the old MapActive and view.
void pageKey(uint8_t k) {
  endDataFieldSelection();
  if (k == ui::KEY_COM || k == ui::KEY_VOR || k == ui::KEY_XPDR) {
    rt::dbgTrace(3, "MAPI", kSource, __LINE__, "MapAssist:%d InfoInRadioStack:%d InfoLastRadioStackKey:%02X Key:%02X",
                 d.MapAssist, static_cast<int>(d.InfoInRadioStack), d.InfoLastRadioStackKey, k);
    if (d.MapAssist == 1) {
      // Toggles per key: COM opens the stack, COM again closes it, while VOR after COM keeps it
      // open and only changes the remembered key.
      if (d.InfoInRadioStack == 0) {
        d.InfoInRadioStack = 1;
        d.InfoLastRadioStackKey = k;
      } else if (k == d.InfoLastRadioStackKey) {
        d.InfoInRadioStack = 0;
      } else {
        d.InfoLastRadioStackKey = k;
      }
    }
  } else {
    d.InfoInRadioStack = 0;
    // INFO keeps the assist drawing alive; the other page keys outside the radio group end it.
    if (d.MapAssist == 1 && k != ui::KEY_INFO) {
      rt::dbgTrace(3, "MAPI", kSource, __LINE__, "MapAssist:%d OtherMapRangeIndex:%d Key:%02X", d.MapAssist,
                   d.OtherMapRangeIndex, k);
      d.MapAssist = 0;
    }
    // The switch below sets MapActive to 0, after which redrawTick() stops sending tracks to the
    // pan page, so it gets the current ones now.
    if (k == ui::KEY_PAN) sendTracks(true);
  }
  // Defined by exclusion, so it also covers a mode that simulatorSource() would not accept.
  const bool simulator = NavmapGpsMode() != rt::GPS_MODE_RECEIVER && NavmapGpsMode() != rt::GPS_MODE_DEAD_RECKONING;
  if (simulator) SimCtlClose();
  if ((k == ui::KEY_MAP || k == ui::KEY_NAV) && simulator) {
    SimSoftKeys();
  } else if (k != ui::KEY_MAP && k != ui::KEY_NAV) {
    // The open menu goes with the map: the layers and flags toggled in it are stored, as closing
    // it stores them.
    if (d.menuPage != 0) NavmapSaveSettings();
    d.menuPage = 0;
    d.menuLastPage = 1;
  }
  if (MapFieldGet(NavmapViewSettings().display, kNavDataDisplay) == 1) {
    // Shown first, then the box under the opening radio window is hidden again, so changing from
    // COM to VOR does not leave box 0 hidden. Box 2 is hidden only while the transponder window is
    // reported as shown.
    DataBoxesShow(3);
    if (k == ui::KEY_COM) DataBoxesHide(0);
    if (k == ui::KEY_VOR) DataBoxesHide(1);
    if (k == ui::KEY_XPDR && d.xpdrWindowShown == 1) DataBoxesHide(2);
  }
  // Set for each page key and cleared again in the radio cases below.
  d.dataNotCovered = 1;

  switch (k) {
    case ui::KEY_MAP:
    case ui::KEY_NAV:
      d.MapAssist = 0;
      d.MapActive = 2;
      rt::g2s_create_output(map::PAN_RECENTRE, proc.self, rt::kPanProcess);
      MapMenuClose();
      if (k == ui::KEY_MAP) {
        gfx::MapTimerPlace(kTimerBoxLow);
        // The first MAP press returns to the map view left for NAV, or just redraws; a second in a
        // row goes to view 1. From NAV entered at view 3: MAP asks for view 3, MAP again for view
        // 1. keyMessage() clears the flag on other keys.
        if (d.mapKeyRepeat == 0) {
          d.mapKeyRepeat = 1;
          if (d.mapView == kNavView) {
            d.lastMapView = kNavView;
            MapSwitchPage(kNavView, d.prevMapView);
          } else {
            MapRedraw();
          }
        } else if (d.mapView != 1) {
          d.lastMapView = d.mapView;
          MapSwitchPage(d.mapView, 1);
        }
      } else {
        gfx::MapTimerPlace(kTimerBoxHigh);
        if (d.mapView != kNavView) {
          // Remembered so that MAP can return to this view.
          d.prevMapView = d.lastMapView = d.mapView;
          d.mapView = kNavView;
          DataFieldsViewChange(d.prevMapView, kNavView);
          NavPageDrawFields();
        }
      }
      break;
    case ui::KEY_MSG:
    case ui::KEY_PTK:
      d.MapActive = 1;
      d.MapAssist = 0;
      MapRedraw();
      break;
    case ui::KEY_COM:
    case ui::KEY_VOR:
    case ui::KEY_XPDR:
      d.dataNotCovered = 0;
      // The picture goes on being drawn beside the radio window, but the page is no longer
      // selected. A map that was off screen stays off.
      if (d.MapActive != 0) d.MapActive = 1;
      break;
    case ui::KEY_DTO:
      // Direct-to is requested from here only when the map was the selected page.
      if (d.MapActive == 2) sendU8(ui::UIM_PAGE_REQUEST, rt::kUiMainProcess, kModeDirect);
      d.MapAssist = 0;
      d.MapActive = 0;
      break;
    case ui::KEY_INFO:
      // MapAssist is left alone, so drawTrigger() can keep drawing for the information page with
      // MapActive at 0.
      d.MapActive = 0;
      break;
    default:
      d.MapActive = 0;
      d.MapAssist = 0;
      break;
  }
}

void keyMessage(uint8_t k) {
  kickWatchdog();
  // Done before the page-key test, so that a knob or line key between two MAP presses also breaks
  // the sequence.
  if (k != ui::KEY_MAP) d.mapKeyRepeat = 0;
  uint32_t pageKeyFlag = 0;
  rt::KeyClassTest(0, 0, k, &pageKeyFlag);
  if (pageKeyFlag) {
    pageKey(k);
    return;
  }
  // Both range tests in this chain rely on the key codes being contiguous, with LINE5 the lowest
  // of the line keys.
  if (k >= ui::KEY_LARGE_CCW && k <= ui::KEY_SMALL_CW5) {
    MapRangeKey(k);
  } else if (k == ui::KEY_ENTER) {
    // An open simulator dialog takes ENTER before the menu does.
    if (SimCtlDialogOpen())
      SimCtlKey(k);
    else
      MapMenuKey(k);
  } else if (k >= ui::KEY_LINE5 && k <= ui::KEY_LINE1) {
    MapMenuKey(k);
  } else if (k == ui::KEY_ATK) {
    SimCtlKey(k);
  } else if (k == ui::KEY_SPD || k == ui::KEY_PPOS) {
    MapMenuClose();
    SimCtlKey(k);
  } else if (k == ui::KEY_CLR) {
    if (SimCtlDialogOpen()) {
      SimCtlClose();
      SimSoftKeys();
      d.MapActive = 2;
    }
  } else if (k == ui::KEY_CRSR) {
    // Panning starts from a map view only, and not under an open simulator dialog.
    if (!SimCtlDialogOpen() && d.mapView != kNavView) {
      sendU8(ui::UIM_PAGE_REQUEST, rt::kUiMainProcess, kModePan);
      d.MapActive = 0;
    }
  } else {
    rt::dbgTrace(2, "F000", kSource, __LINE__, "Unexpected MAP keypress:%d", k);
  }
}

// ------------------------------------------------------------------ states

void initialise() {
  rt::Status status = 0;
  // Created with a count of 1, so the first taker does not wait.
  d.fastMapNearbySemaphore = rt::osSemCreate("MAPNEAR", 1, rt::OS_PRIORITY, &status);
  if (status != 0)
    rt::errReport(1, 0, "F000", kSource, __LINE__, "Cannot create FastMapNearbySemaphore semaphore:  %X", status);
  d.drawFpSemaphore = rt::osSemCreate("MAPFP", 1, rt::OS_PRIORITY, &status);
  if (status != 0)
    rt::errReport(1, 0, "F000", kSource, __LINE__, "Cannot create DrawFPSemaphore semaphore:  %X", status);
  for (int i = 0; i < 5; ++i) d.ctx[i] = gfx::CtxGet(i);
  d.mapView = 1;
  d.prevMapView = d.lastMapView = 1;
  d.MapActive = 1;
  d.dataNotCovered = 1;
  gfx::CtxShow(d.ctx[0]);
  MapBlank();
  MapFieldStylesInit();
  // Settings and display defaults.
  MapSettingsLoad(&d.settings[0], &d.settings[1], &d.settings[2], &d.settings[3], &d.settings[kNavRecord]);
  // Track history starts switched off in the four map records, whatever was stored; the NAV record
  // keeps its setting.
  for (int i = 0; i < 4; ++i) d.settings[i].display = MapFieldSet(d.settings[i].display, kTrackHistoryDisplay, 0);
  FuelFlowEngineLoad(d.singleEngine);
  d.drawPeriod = kDrawFastMs;
  d.xpdrWindowShown = 1;
  d.menuPage = 0;
  d.menuLastPage = 1;
  // Common data.
  struct {
    uint32_t item;
    void* buffer;
  } reads[] = {{rt::CD_GUIDANCE, d.guidance.b}, {rt::CD_CDI2, d.cdi2},        {rt::CD_GPS, d.gps.b},
               {rt::CD_SERIAL_AIR_DATA, d.sfadc}, {rt::CD_SYSMODE, d.sysMode}, {rt::CD_NAV, d.nav.b},
               {rt::CD_ALTITUDE, d.altitude.b}, {rt::CD_TIMERS, d.timers},   {rt::CD_AIRWAY_LIST, &airways},
               {rt::CD_NAV_RADIO, d.navRadio}, {rt::CD_FUEL, d.fuel},      {rt::CD_AIRSPACE, d.airspace},
               {rt::CD_CO, d.co}};
  // Ties each item to its buffer for this reader; later GetCommonData calls name only the item. An
  // item added to NavmapReadData() needs an entry here too.
  for (const auto& r : reads) rt::AccessCommonData(r.item, kNavmapReader, r.buffer);
  // No draw list has been built yet.
  d.routeBuilt = -1;
  d.routeNext = 0;
  SimDataInit();
  d.timerCtx = gfx::CtxGet(gfx::CTX_MAPTIMER);
  RadioNavDataSettingsLoad(d.radioNav);
  DataFieldsInit();
  d.InfoInRadioStack = 0;
  // Runs from here on, so data and track are kept current while the process still waits for
  // start-up to end.
  startTimer(NM_T_REDRAW, kRedrawMs);
  d.state = NM_ST_WAIT_STARTUP;
}

// Starts the timers that need a running page. Those that expire while settling are saved, apart
// from the watchdog tick, which is served at once.
void startupDone() {
  rt::GetCommonData(rt::CD_GPS, kNavmapReader);
  startTimer(NM_T_DRAW, d.drawPeriod);
  startTimer(NM_T_STATISTICS, kSecondMs);
  sendU32(map::TR_MAP_TRAFFIC, rt::kTrafProcess, MapFieldGet(d.settings[0].display, kTrafficDisplay));
  startTimer(NM_T_GRID_MSA, kSecondMs);
  startTimer(NM_T_WATCHDOG, kSecondMs);
  // Kicked by its one-second timer and by each key message.
  d.wdNumber = rt::TaskWdCreate("Navmap", 4000, 8000);
  d.state = NM_ST_SETTLING;
}

void redrawTick() {
  startTimer(NM_T_REDRAW, kRedrawMs);
  NavmapReadData();
  const bool showsRoute =
      d.guidance.u32(nav::GuidanceData::kNoFixedEnd) == 0 && d.guidance.u32(nav::GuidanceData::kLastLeg) != 0;
  // Placed once per plan restart: simSyncDone blocks repeats until NM_T_RESTART_PLANS clears it.
  // The move is forced, unlike the one in routeChanged().
  if (NavmapGpsMode() == rt::GPS_MODE_DEMONSTRATION && showsRoute && d.simSyncDone == 0) {
    d.simSyncDone = 1;
    NavmapMoveToRouteStart(1);
  }
  // A latch: slowing down again does not clear it here.
  if (d.ownshipMoving == 0 && NavmapGpsValid() && d.gps.u16(rt::GpsData::kGroundSpeedCms) >= kMovingSpeedCms)
    d.ownshipMoving = 1;
  MapUpdateTrack();
  sendTracks(d.MapActive != 0);
  DataFieldsUpdate();
  // While the map draws for the information page its own fields are left out.
  if (d.MapAssist != 1) {
    if (d.mapView == kNavView)
      NavPageDrawFields();
    else
      MapDrawCorners();
  }
}

void drawTrigger() {
  startTimer(NM_T_DRAW, d.drawPeriod);
  // Counts 0 to 4 only to thin out the trace: every fifth 200 ms tick, or each 1000 ms tick, gives
  // one line a second.
  d.drawCount = d.drawCount == 4 ? 0 : static_cast<uint8_t>(d.drawCount + 1);
  if (d.drawPeriod == kDrawSlowMs) d.drawCount = 0;
  if (d.drawCount == 0)
    rt::dbgTrace(3, "MAPDRAW", kSource, __LINE__, "Active:%d Assist:%d", d.MapActive, d.MapAssist);
  // With MapActive 0 the picture is drawn only on behalf of the information page.
  if (d.MapActive == 1 || d.MapActive == 2 || (d.MapActive == 0 && d.MapAssist == 1)) MapRedraw();
  const uint32_t display = NavmapViewSettings().display;
  // Takes effect one tick later, since the timer was already restarted above with the old period.
  // Showing low or high airways slows drawing to once a second.
  d.drawPeriod = MapFieldGet(display, kLoAirwayDisplay) || MapFieldGet(display, kHiAirwayDisplay) ? kDrawSlowMs
                                                                                                      : kDrawFastMs;
}

void assistRequest(const uint8_t* sig) {
  d.assistContext = payloadU32(sig, 10);
  // A signal too short for a whole record yields an empty waypoint instead of reading past its
  // end.
  d.assistWpt = rt::g2s_size(sig) >= 14 + db::kWptRecBytes ? db::WptRecUnpack(sig + 14) : db::WptRec{};
  const uint8_t index = payloadU8(sig, 35);
  d.OtherMapRangeIndex = static_cast<uint8_t>(MapRangeIndexValid(index) ? index : kMapRangeIndexDefault);
  d.assistFlag = payloadU8(sig, 36);
  d.MapAssist = 1;
  MapRedraw();
}

// Returns the outcome and whether the signal was handled (and so answered).
rt::Outcome byState(uint32_t n, const uint8_t* sig, bool* handled) {
  using rt::Outcome;
  *handled = false;
  switch (d.state) {
    case NM_ST_START:
      // Even now the signals of everyState() are taken, because they are sorted out before this
      // function is called.
      if (n != NM_START) return Outcome::Discarded;
      initialise();
      return Outcome::Consumed;

    case NM_ST_WAIT_STARTUP:
      switch (n) {
        case NM_STARTUP_DONE:
          // startupDone() has already moved the state to settling, so this signal is answered and
          // its answer starts the settling count.
          startupDone();
          *handled = true;
          return Outcome::Consumed;
        case NM_T_REDRAW:
          startTimer(NM_T_REDRAW, kRedrawMs);
          NavmapReadData();
          MapUpdateTrack();
          return Outcome::Consumed;
        // The plans' restart after the start-up placement of the simulated aircraft waits for
        // the page to run: dropped here, the plans would be built from the old position.
        case NM_T_RESTART_PLANS:
          return Outcome::Saved;
        // Keys and requests this early are lost, and timers listed here are not restarted.
        case NM_FRM_TO_NXT: case NM_TERMINAL_DEST: case NM_KEY: case NM_ASSIST_REQUEST: case NM_ASSIST_KEY:
        case NM_UNUSED:
        case NM_T_GRID_MSA: case NM_T_WATCHDOG: case NM_T_MENU_CLOSE:
        case NM_T_STATISTICS: case NM_T_AIRWAYS: case NM_T_DRAW:
          return Outcome::Consumed;
        default:
          return Outcome::Discarded;
      }

    case NM_ST_SETTLING:
      switch (n) {
        case NM_ANSWER:  // an answer is not answered again
          // Settling ends when an answer returns with nothing else handled since. Start-up sends
          // answer 1; if a key is handled before it arrives, the count is 2, so answer 1 is
          // ignored and answer 2 ends it.
          if (payloadU32(sig, 10) == d.answerCount) d.state = NM_ST_RUNNING;
          return Outcome::Consumed;
        case NM_KEY:
          keyMessage(payloadU8(sig, 10));
          *handled = true;
          return Outcome::Consumed;
        case NM_T_WATCHDOG:
          startTimer(NM_T_WATCHDOG, kSecondMs);
          kickWatchdog();
          *handled = true;
          return Outcome::Consumed;
        default:
          // Kept in the queue and taken once the process is running.
          return Outcome::Saved;
      }

    case NM_ST_RUNNING:
      *handled = true;
      switch (n) {
        case NM_KEY: keyMessage(payloadU8(sig, 10)); break;
        case NM_ASSIST_REQUEST: assistRequest(sig); break;
        case NM_ASSIST_KEY:
          if (d.MapAssist == 1) {
            MapRangeKey(payloadU8(sig, 10));
            // Sent after the key has been applied, so the information page hears the resulting
            // range index.
            sendU8(rt::IFS_INSET_RANGE, rt::kInfoProcess, d.OtherMapRangeIndex);
          }
          break;
        case NM_T_RESTART_PLANS:
          // Without a database the restart is put off by another 500 ms until one is reported
          // ready.
          if (d.databaseValid == 0) {
            startTimer(NM_T_RESTART_PLANS, kRestartPlansMs);
          } else {
            fp::FpRestartPlans();
            d.simSyncDone = 0;
          }
          break;
        case NM_T_GRID_MSA:
          startTimer(NM_T_GRID_MSA, kSecondMs);
          if (d.databaseValid) PublishGridAltitude();
          break;
        case NM_T_WATCHDOG:
          startTimer(NM_T_WATCHDOG, kSecondMs);
          kickWatchdog();
          break;
        case NM_T_MENU_CLOSE:
          // A data field selection in progress keeps the menu open.
          if (d.menuPage != 0 && d.dataFieldCursor == 0) MapMenuClose();
          break;
        case NM_T_STATISTICS:
          startTimer(NM_T_STATISTICS, kSecondMs);
          MapDrawStatistics();
          break;
        case NM_T_REDRAW: redrawTick(); break;
        case NM_T_AIRWAYS:
          d.airwaysFresh = static_cast<uint32_t>(rt::GetCommonData(rt::CD_AIRWAY_LIST, kNavmapReader));
          // Asks again each second until a new list is reported, then redraws once and stays
          // stopped until NavmapArmAirwayWatch() is called.
          if (!d.airwaysFresh) {
            startTimer(NM_T_AIRWAYS, kSecondMs);
          } else {
            rt::dbgTrace(3, "FAST", kSource, __LINE__, "Airways updated");
            if (d.MapActive == 1 || d.MapActive == 2) MapRedraw();
          }
          break;
        case NM_T_DRAW: drawTrigger(); break;
        default:
          *handled = false;
          return Outcome::Discarded;
      }
      return Outcome::Consumed;

    default:
      return Outcome::Discarded;
  }
}

void answer(rt::ProcessId sender) {
  // The count moves on even when no buffer can be had. While settling, the next handled signal, at
  // the latest a watchdog tick, sends the newer count.
  ++d.answerCount;
  if (uint8_t* s = rt::g2s_alloc(14)) {
    rt::wrU32(s, 10, d.answerCount);
    // The answer is queued to this process but carries the original sender as its own.
    rt::g2s_output(NM_ANSWER, sender, proc.self, s);
  }
}

rt::Outcome navmapTransition(rt::SdlProcess&, uint8_t* sig) {
  const uint32_t n = rt::sigNumber(sig);
  const rt::ProcessId sender = rt::sigSender(sig);
  bool handled = true;
  rt::Outcome out = rt::Outcome::Consumed;
  if (everyState(n))
    handleEveryState(n, sig);
  else
    out = byState(n, sig, &handled);
  // The state is tested after handling, so a signal that changes it is judged by the new state.
  if (out == rt::Outcome::Consumed && handled && (d.state == NM_ST_SETTLING || d.state == NM_ST_RUNNING))
    answer(sender);
  return out;
}

void clearData() {
  d = NavmapData{};
  plan = fp::NavPlan{};
  std::memset(static_cast<void*>(&airways), 0, sizeof airways);
  AirspaceListReaderCleared();
  SimCtlReset();
  MapDrawReset();
  RouteDrawReset();
  // The states start at 1, so a wiped record alone would match no case in byState() and NM_START
  // would be discarded.
  d.state = NM_ST_START;
  d.trafficStatus = 8;
}

}  // namespace

void NavmapProcCreate() {
  proc.name = "navmap";
  proc.type = kNavmapType;
  proc.transition = navmapTransition;
  proc.clearData = clearData;
  rt::sdlProcessCreate(proc, kTimers);
}

void NavmapProcMain() { rt::sdlProcessMain(proc); }

// Wipes the transition and clearData hooks too, so NavmapProcCreate() has to run again before the
// process can.
void NavmapReset() {
  proc = rt::SdlProcess{};
  clearData();
  MapNearbyReset();
}

rt::SdlProcess& NavmapProc() { return proc; }
NavmapData& Navmap() { return d; }
void NavmapArmAirwayWatch() { startTimer(NM_T_AIRWAYS, kSecondMs); }
const fp::NavPlan& NavmapPlan() { return plan; }
const db::AirwayList& NavmapAirways() {
  AirwayListComplete(&airways);
  return airways;
}
bool NavmapAirwaysOwed() { return AirwayListOwed(airways); }

// View 1 gives record 0 and view 4 record 3; a value outside 1 to 4, including 5, gives the NAV
// record. Writes through the reference last beyond this run only after NavmapSaveSettings().
MapSettingsRecord& NavmapViewSettings(int v) { return d.settings[v >= 1 && v <= 4 ? v - 1 : kNavRecord]; }
MapSettingsRecord& NavmapViewSettings() { return NavmapViewSettings(d.mapView); }

void NavmapSaveSettings() {
  MapSettingsSave(d.settings[0], d.settings[1], d.settings[2], d.settings[3], d.settings[kNavRecord]);
}

void NavmapMoveToRouteStart(int force) {
  if (plan.length() == 0) return;
  // A route without an origin (a direct-to made with an empty plan) has no start to move to: its
  // origin record is empty, and moving there would put the aircraft at 0 N 0 E.
  const db::WptRec origin = plan.origin();
  // All the conditions must hold, so an origin with an identifier or a non-zero coordinate still
  // counts as a start.
  if ((origin.type == 0 || origin.type == 255) && origin.ident[0] == '\0' && origin.lat == 0 && origin.lon == 0) return;
  ChangeSimPOS(planStartLat(), planStartLon(), force);
}

// The result of a read, non-zero for new data, is kept only for items that have a fresh flag in d;
// each call overwrites the flags of the one before.
void NavmapReadData() {
  rt::GetCommonData(rt::CD_GPS, kNavmapReader);
  d.guidanceFresh = static_cast<uint32_t>(rt::GetCommonData(rt::CD_GUIDANCE, kNavmapReader));
  rt::GetCommonData(rt::CD_CDI2, kNavmapReader);
  rt::GetCommonData(rt::CD_SYSMODE, kNavmapReader);
  rt::GetCommonData(rt::CD_TIMERS, kNavmapReader);
  rt::GetCommonData(rt::CD_AIRWAY_LIST, kNavmapReader);
  d.navRadioFresh = static_cast<uint32_t>(rt::GetCommonData(rt::CD_NAV_RADIO, kNavmapReader));
  rt::GetCommonData(rt::CD_NAV, kNavmapReader);
  rt::GetCommonData(rt::CD_ALTITUDE, kNavmapReader);
  rt::GetCommonData(rt::CD_SERIAL_AIR_DATA, kNavmapReader);
  d.fuelFresh = static_cast<uint32_t>(rt::GetCommonData(rt::CD_FUEL, kNavmapReader));
  d.airspaceFresh = static_cast<uint32_t>(rt::GetCommonData(rt::CD_AIRSPACE, kNavmapReader));
  d.coFresh = static_cast<uint32_t>(rt::GetCommonData(rt::CD_CO, kNavmapReader));
}

uint32_t NavmapGpsMode() { return d.gps.mode(); }
bool NavmapGpsValid() { return d.gps.valid(); }

}  // namespace map
