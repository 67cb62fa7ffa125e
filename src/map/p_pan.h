// The map pan page ("pan"): a second map window whose centre, the pan point, the pilot moves
// with the knobs away from the aircraft. The page names the database waypoint nearest to the pan
// point, shows the bearing and distance from the present position to the pan point and the pan
// point's latitude and longitude, and hands the waypoint to the Direct-To page or the waypoint
// information page, or the pan point to the user waypoint page. The map page feeds it the map
// range, the map rotation and the heading, and asks it to re-centre on the aircraft.
//
// Process type 5, ProcessId 0x50000, queue 15, UiMode 3; draws into context 7; reads common data
// as reader 15.
#pragma once

#include <cstdint>

#include "database/records.h"
#include "graphics/context.h"
#include "graphics/text.h"
#include "runtime/altitude_data.h"
#include "runtime/gps_data.h"
#include "runtime/sdl.h"
#include "runtime/signal_ids.h"

namespace map {

constexpr uint32_t kPanType = 5;
constexpr uint32_t kPanReader = 15;

enum PanSignal : uint32_t {
  PAN_START = 1,
  PAN_KEY = 47,           // [10] u8 key
  PAN_RANGE = 80,         // from the map page: [10] u8 map range index (1..19)
  PAN_RECENTRE = 87,      // from the map page
  PAN_TRACK = 100,        // from the map page: [10] f32 map rotation, [14] f32 heading (degrees)
  PAN_T_REDRAW = 139,     // own timer: the picture every 100 ms while shown
};
// Taken from runtime/signal_ids.h.
using rt::PAN_DB_READY;

enum PanState : int {
  PAN_ST_HIDDEN = 1,
  PAN_ST_SHOWN = 2,
  PAN_ST_DATABASE = 3,    // waiting for the database
  PAN_ST_UNDER_INFO = 4,  // shown under the information page
  PAN_ST_START = 5,
};

// UiModes asked of the UI main process.
constexpr uint8_t kPanModeUserWpt = 5, kPanModeDirect = 12, kPanModeInfo = 14, kPanModeMap = 15;

// The range ladders: 19 steps, index 0..18.
constexpr int kPanRangeSteps = 19;
constexpr int32_t kPanRangeIndexStart = 13;
constexpr double kPanDisplayRangeStart = 40.0;
constexpr uint32_t kPanRedrawMs = 100;

// Latitudes the pan point keeps to: 80 degrees south to 80 degrees north.
constexpr db::Semicircles kPanLatLimit = 954437176;

// Candidate waypoints: one slot per waypoint type (user waypoint, intersection, airport, VOR,
// NDB); the last three slots stay empty.
constexpr int kPanCandidateSlots = 8;
constexpr uint16_t kPanCandidateTypes[5] = {30, 1, 2, 3, 4};

struct PanCandidate {
  db::DbKey key = 0;
  uint32_t distance = 0;  // tenths of a nautical mile from the pan point
  db::Semicircles lat = 0, lon = 0;
};

struct PanData {
  int32_t state = PAN_ST_START;
  db::Semicircles panLat = 0, panLon = 0;
  uint32_t cursorMode = 0;  // 0 the knobs move the pan point, 1 they step the range
  int32_t rangeIndex = kPanRangeIndexStart;
  double displayRange = kPanDisplayRangeStart;  // in the display distance unit
  double projectionRange = kPanDisplayRangeStart;  // nautical miles
  float rotation = 0.0f, heading = 0.0f;
  uint32_t recentre = 1;
  uint16_t candidateFlags[kPanCandidateSlots] = {};
  PanCandidate candidates[kPanCandidateSlots];
  uint16_t candidateCount = 0;
  uint16_t currentCandidate = 0;  // 1-based
  db::WptRec current;
  uint32_t radioWindow = 0;
  uint32_t rangeCursorRemembered = 0;
  uint32_t databaseValid = 0;
  // What was last sent or seeded, so that each is sent again only on a change.
  int32_t nextKeySent = -1;  // the "NEXT" soft key's key value, -1 none since the page opened
  db::WptRec seeded;
  bool seededValid = false;
  gfx::DrawContext* ctx = nullptr;
  // Common data copies.
  rt::GpsData gps;
  rt::NavData nav;
  uint8_t sysMode[512];  // SysModeType: byte 8 the distance unit
  uint32_t navFresh = 0;
  uint32_t draws = 0;  // pictures drawn since start
};

void PanProcCreate();
[[noreturn]] void PanProcMain();
// Power-on state of the process record.
void PanReset();
rt::SdlProcess& PanProc();
PanData& Pan();

// The ladder value at index (clamped to 0..18): nautical and statute miles for units 0 and 1,
// kilometres otherwise.
double PanRangeValue(uint8_t unit, int32_t index);
// The picture of the page as it is now (a timer tick draws the same).
void PanDraw();
// The distance text of the bearing and distance line: "%.1f" of the distance in the unit (0 nm,
// 1 sm, 2 km), and the bearing text: "%03d&" of the magnetic bearing, "---" below 0.01 nm.
void PanDistanceText(double nm, uint8_t unit, char* out, int size);
void PanBearingText(double nm, int32_t magneticDeg, char* out, int size);

}  // namespace map
