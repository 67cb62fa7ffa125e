// The Direct-To page (UI mode 12, the -D> key): flies the aircraft straight to a waypoint or to a
// leg of the Active plan, and builds the other direct legs the flight-plan manager offers: a
// course to or from a fix, an OBS leg, a hold at a fix, the activation of a plan leg ("FlyLeg")
// and a new Active plan that ends at the chosen waypoint ("Dest"). The page offers the Active
// plan's leg list (view 1) or an identifier entry field (view 2), and set-up views for the course
// legs (3, 4) and the hold (5); each choice becomes one call of the manager, around which the page
// holds off plans received over the cross-link and tells the cross-link process that a local edit
// is under way.
//
// Process type 18, ProcessId 0x120000 + instance, queue 28, task "direct". States: 5 starting,
// 3 waiting for the database, 1 hidden, 2 shown, 4 away at the waypoint information page. The
// page draws into the shared page context (a window at (100, 0), 220 x 217), held while the state
// is 2 or 4.
#pragma once

#include <cstdint>

#include "database/records.h"
#include "flightplan/fp_rows.h"
#include "graphics/context.h"
#include "graphics/text.h"
#include "navigation/guidance_data.h"
#include "runtime/gps_data.h"
#include "runtime/sdl.h"
#include "runtime/signal_ids.h"
#include "runtime/sysmode.h"

namespace planning {

constexpr uint32_t kDirectType = 18;
// Common data reader number of the page's copies.
constexpr uint32_t kDirectReader = 18;

enum DirectState : uint32_t {
  DS_HIDDEN = 1,
  DS_SHOWN = 2,
  DS_WAIT_DB = 3,
  DS_AWAY = 4,  // the waypoint information page shows on the page's behalf
  DS_STARTING = 5,
};

enum DirectView : uint8_t {
  DV_LIST = 1,         // the Active plan's legs
  DV_WAYPOINT = 2,     // identifier entry
  DV_COURSE_TO = 3,
  DV_COURSE_FROM = 4,
  DV_HOLD = 5,
};

// The line-key label sets.
enum DirectMenu : uint8_t { DM_NONE = 0, DM_LIST_A = 1, DM_LIST_B = 2, DM_WPT_A = 3, DM_WPT_B = 4 };

enum DirectSignal : uint32_t {
  DTS_START = 1,
  DTS_NAV_CHANGED = 21,   // the navigation executive: the Active plan changed
  DTS_KEY = 47,           // KeyMessage: [10] u8 key value
  DTS_LEG = 69,           // [10] u8 UI leg of the Active plan, [11] u32 leg parameter
  DTS_T_GPS = 199,        // every 200 ms: is the GPS data fresh
  DTS_T_LIST = 200,       // 1000 ms after each drawing of the leg list
  DTS_T_OBS = 201,        // 5000 ms after the OBS message was raised
};
// Taken from runtime/signal_ids.h.
using rt::DTS_WAYPOINT;
using rt::DTS_DB_READY;
using rt::DTS_REMOTE_EDIT;

// The message boxes, by their flag.
enum DirectMessage : int {
  DMSG_NO_POSITION = 0,
  DMSG_NOT_ALLOWED = 1,     // the leg may not become the destination
  DMSG_NO_NAVIGABLE = 2,    // the leg has no navigable waypoint
  DMSG_NOT_ACTIVATED = 3,   // the leg cannot be activated
  DMSG_NO_OBS = 4,          // no valid OBS input
  DMSG_COUNT = 5,
};

// Where a set-up takes its fix from.
enum DirectCourseSource : uint8_t { DCS_NONE = 0, DCS_ROW = 1, DCS_TARGET = 2 };

// NavRadioData (common data item 2, 179 bytes): the word that says the OBS input is valid.
constexpr uint32_t kNavRadioBytes = 179;
constexpr uint32_t kNavRadioObsValid = 6;

// The hold set-up's fields: 0 the turn, 1-3 the inbound course digits, 4-6 the leg length
// digits (tens, units, tenths), 7 minutes or distance.
constexpr uint8_t kHoldFields = 8;
// What one byte of the hold leg keeps of a leg length (tenths).
constexpr float kHoldLengthMax = 25.5f;

struct DirectPageState {
  uint32_t state = DS_STARTING;
  rt::ProcessId self = 0;
  uint8_t view = DV_WAYPOINT;
  uint8_t previousView = DV_WAYPOINT;
  uint8_t menu = DM_LIST_A;
  uint8_t lastKey = 0;
  db::WptRec target{};
  uint32_t handedWpt = 0, handedLeg = 0;
  uint8_t handedUiLeg = 0;
  uint32_t handedLegParam = 0;
  uint32_t entryBlank = 0;
  uint8_t remoteEdit = 0;
  uint32_t remoteNotice = 0;
  uint32_t confirmPending = 0;
  uint32_t message[DMSG_COUNT] = {};
  uint8_t courseSource = DCS_NONE;
  // The Active plan's rows; row 0 is the plan's heading row, the first leg row is 1.
  fp::FpRow rows[fp::kFpMaxRows]{};
  uint8_t rowCount = 0;
  int16_t selected = 0;
  uint8_t revision = 0;
  uint8_t activeRow = 0;
  uint32_t hasRows = 0;
  uint32_t directTarget = 0;  // the last FpGetDirectTarget: 0 an off-plan direct-to
  fp::FpRow lookRows[fp::kFpMaxRows]{};  // for the look-ups that place the cursor
  // Copies of common data (reader 18).
  rt::GpsData gps{};
  uint8_t navRadio[kNavRadioBytes] = {};
  rt::SysModeType sysMode{};
  nav::GuidanceData guidance{};
  uint32_t gpsFresh = 0, navFresh = 0;
  uint32_t dbValid = 0;
  gfx::DrawContext* ctx = nullptr;  // the shared page context while held
  // Course set-ups.
  int16_t course = 0;          // whole degrees, magnetic
  double legDistance = 0;      // nm
  int16_t variation = 0;       // at the target, whole degrees, west positive
  uint32_t variationStatus = 0;  // bit 31: no variation known
  db::Semicircles mapLat = 0, mapLon = 0;
  double range = 0;            // nm
  double bearingToPpos = 0;    // true, from the target
  // Hold set-up.
  uint8_t holdCursor = 1;
  uint32_t turnLeft = 0;
  float holdLength = 1.0f;
  uint32_t lengthIsTime = 0;
  int16_t inboundCourse = 0;
  // Text styles.
  gfx::TextStyle pageStyle{}, titleStyle{};
  gfx::DrawStyle lineStyle{};
};

// ---------------------------------------------------------------- the process
void DirectProcCreate();
[[noreturn]] void DirectProcMain();
// Power-on state of the process and its record.
void DirectPageReset();
rt::SdlProcess& DirectProc();
// The page record (read it from the page's task or under the scheduler's exclusive run).
DirectPageState& DirectPage();

// ---------------------------------------------------------------- views and set-ups
// Clears the page, draws the view, the raised message boxes and the title, presents and shows.
void DirectRedraw();
// The knob keys (145 to 152) and the cursor push (14) of the current view.
void DirectKnobKey(uint8_t key);
// The set-up openers of the line keys: course to (view 3) or from (view 4) the target, and the
// hold at it (view 5); the course source and the variation are set before.
void DirectCourseToSetup();
void DirectCourseFromSetup();
void DirectHoldSetup();
// The map centre, distance and true bearing from the target to the present position, and the
// range of the set-up views: the distance at least 20 nm and at most 300 nm, the range the ladder
// step above it (300 at the top). Returns the distance.
double DirectCourseMapRange();
// The default course of the course-from set-up (whole degrees, magnetic): from the target outbound
// on the bearing b of the aircraft from the target, or on b + 180 while the aircraft's track lies
// within 90 degrees of b.
int16_t DirectCourseFromDefault(double bearingFromTarget, double trackDeg, int16_t variation);
// The hold as it goes to the manager: the course entered (digits up to 399) modulo 360 and the
// leg length capped at what the hold leg keeps (25.5).
void DirectHoldValues(int16_t course, float length, uint16_t* courseOut, float* lengthOut);

// The page's signals.
void DirectSendSoftKey(uint8_t slot, uint8_t key, uint8_t flag, const char* label);
void DirectSoftKeysOfView();

}  // namespace planning
