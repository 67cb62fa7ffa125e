// The map page process: owns the moving-map page (UI modes 15 and 17), draws the map and its
// fields on its own timers, feeds the pan and traffic pages with the own-ship track, carries the
// simulator controls and keeps its copy of the active route in step with the flight plan.
//
// Process type 4, ProcessId 0x40000 + instance, queue 14, task "navmap"; reads common data as
// reader 14.
#pragma once

#include <cstdint>

#include "database/nearest.h"
#include "flightplan/fp.h"
#include "flightplan/fp_page.h"
#include "graphics/context.h"
#include "map/map_settings.h"
#include "navigation/guidance_data.h"
#include "runtime/altitude_data.h"
#include "runtime/gps_data.h"
#include "runtime/sdl.h"
#include "runtime/signal_ids.h"

namespace map {

constexpr uint32_t kNavmapType = 4;
constexpr uint32_t kNavmapReader = 14;

// Signals the process takes.
enum NavmapSignal : uint32_t {
  NM_START = 1,
  NM_ANSWER = 3,           // [10] u32 answer count, to itself
  NM_ROUTE_CHANGED = 21,   // the active plan changed
  NM_FRM_TO_NXT = 22,      // the executive's From/To/Next record: taken before start-up ends, unused
  NM_TERMINAL_DEST = 23,   // the executive's TerminalDestination: taken before start-up ends, unused
  NM_STARTUP_DONE = 41,
  NM_KEY = 47,             // [10] u8 key
  NM_TRAFFIC_STATUS = 49,  // [10] u32
  NM_UNUSED = 85,          // taken before start-up ends without effect; no process sends it
  // Timers.
  NM_T_RESTART_PLANS = 129,  // 500 ms after the simulated position moved
  NM_T_GRID_MSA = 130,       // 1000 ms
  NM_T_WATCHDOG = 131,       // 1000 ms
  NM_T_TIMER_BLINK = 132,    // 500 ms
  NM_T_MENU_CLOSE = 133,     // 20000 ms
  NM_T_STATISTICS = 134,     // 1000 ms
  NM_T_REDRAW = 135,         // 200 ms: fields
  NM_T_AIRWAYS = 136,        // 1000 ms
  NM_T_DRAW = 137,           // drawPeriod: the map picture
};
// Taken from runtime/signal_ids.h.
using rt::NM_LOI_LABEL;
using rt::NM_ALT_LABEL;
using rt::NM_NAV_TEXT;
using rt::NM_CDI_SOURCE;
using rt::NM_ASSIST_REQUEST;
using rt::NM_ASSIST_KEY;
using rt::NM_XPDR_WINDOW;
using rt::NM_TIMER_EVENT;
using rt::NM_DATA_BOX;
// Taken from runtime/signal_ids.h.
using rt::NM_DB_READY;

// Signals the process sends.

// Process states.
enum NavmapState : int { NM_ST_SETTLING = 1, NM_ST_RUNNING = 2, NM_ST_WAIT_STARTUP = 3, NM_ST_START = 4 };

// Map views: 1..4 the map pages (records MAP0..MAP3), 5 the NAV page (record NAV).
constexpr int8_t kNavView = 5;

// Room for the copy of every other small item.
constexpr uint32_t kItemCopyBytes = 512;

struct NavmapData {
  int state;
  uint32_t answerCount;
  int8_t mapView, prevMapView, lastMapView;
  uint8_t MapActive;  // 0 not on screen, 1 shown, 2 shown and selected
  uint8_t MapAssist;  // 1 while drawing for the information page
  uint8_t OtherMapRangeIndex;
  uint32_t assistContext;
  db::WptRec assistWpt;
  uint8_t assistFlag;
  uint32_t InfoInRadioStack;
  uint8_t InfoLastRadioStackKey;
  uint32_t mapKeyRepeat;
  uint32_t xpdrWindowShown;
  uint32_t databaseValid;
  uint8_t cdiSource;
  uint32_t trafficStatus;
  uint32_t navexeValue24, navexeValue25;
  char navexeText[42];
  uint32_t drawPeriod;
  uint8_t drawCount;
  uint32_t simSyncDone;
  uint32_t ownshipMoving;
  float trueTrack, trueTrackShown, magTrack, magTrackShown;
  uint32_t dataNotCovered;  // the data fields are not covered by a radio window
  uint8_t dataFieldCursor;
  // Route drawing records.
  int32_t routeBuilt;
  uint32_t routeNext, routeValid;
  uint32_t routeChanged[4];
  uint32_t planSync;  // last FpSyncActNav result
  fp::FlightSummary summary;
  // Map-timer box.
  int32_t mapTimerBlinks;
  uint32_t mapTimerBlinkOn, mapTimerShown;
  // Map menu (0 closed).
  int8_t menuPage;
  uint8_t menuLastPage;
  gfx::DrawContext* ctx[5];  // map and the four corner fields
  gfx::DrawContext* timerCtx;
  uint32_t fastMapNearbySemaphore, drawFpSemaphore;
  uint32_t wdNumber;
  // Settings.
  MapSettingsRecord settings[kMapRecords];
  uint8_t radioNav[kRadioNavDataBytes];
  uint8_t singleEngine[4];
  // Common data copies and their fresh flags.
  rt::GpsData gps;
  nav::GuidanceData guidance;
  rt::NavData nav;
  rt::AltitudeData altitude;
  uint8_t navRadio[kItemCopyBytes], sysMode[kItemCopyBytes], timers[kItemCopyBytes], sfadc[kItemCopyBytes], fuel[kItemCopyBytes],
      airspace[kItemCopyBytes], co[kItemCopyBytes], cdi2[kItemCopyBytes];
  uint32_t guidanceFresh, navRadioFresh, fuelFresh, airspaceFresh, coFresh, airwaysFresh;
  uint32_t redrawCount;  // map pictures drawn since start
};

// ------------------------------------------------------------------ the process
void NavmapProcCreate();
[[noreturn]] void NavmapProcMain();
// Power-on state of the process record.
void NavmapReset();
rt::SdlProcess& NavmapProc();
NavmapData& Navmap();
// The map page's copy of the active plan (its header's origin is the route's start).
const fp::NavPlan& NavmapPlan();
// The airway list copy (common data item 11), built first where it came owed (AirwayListComplete).
const db::AirwayList& NavmapAirways();
// True while the copy is owed: no picture drew it since it came.
bool NavmapAirwaysOwed();

// The display record of the present view, and of view v (1..5).
MapSettingsRecord& NavmapViewSettings();
MapSettingsRecord& NavmapViewSettings(int v);
// Stores the five display records (settings elements MAP_PAGE_SETTINGS and NAV_PAGE_SETTINGS).
void NavmapSaveSettings();

// Moves the simulated aircraft to the start of the route in the map's plan copy (without force
// only when it is a new position); nothing while the copy holds no leg.
void NavmapMoveToRouteStart(int force);

// Arms the airway watch (timer 136): the picture is redrawn once the new airway list is published.
void NavmapArmAirwayWatch();

// Reads the common data items of a redraw tick.
void NavmapReadData();

// The position mode (rt::GpsPositionMode) and the valid word of the GpsData copy.
uint32_t NavmapGpsMode();
bool NavmapGpsValid();

}  // namespace map
