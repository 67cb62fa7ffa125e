// The traffic page ("traf"): the traffic targets of the traffic input process, or of a
// transponder that delivers traffic itself, drawn round the own aircraft on the traffic page
// (drawing context 40) or in the traffic pop-up (context 41), with the traffic system's mode and
// failures. The pilot switches the sensor between operate and standby, starts its self test,
// chooses the range and the altitude band; a new traffic advisory raises the pop-up. The status
// goes to the map page (signal 49) with every refresh.
//
// Process type 8, ProcessId 0x080000, queue 18; timers 146 (refresh, 200 ms), 147 (soft keys
// hidden after 15 s without a key) and 148 (transponder traffic time-out, 2000 ms).
#pragma once

#include <array>
#include <cstdint>

#include "graphics/context.h"
#include "graphics/text.h"
#include "map/traffic_decoder.h"
#include "runtime/altitude_data.h"
#include "runtime/sdl.h"
#include "runtime/signal_ids.h"

namespace map {

constexpr uint32_t kTrafType = 8;
constexpr uint32_t kTrafNavReader = 51;

enum TrafSignal : uint32_t {
  TR_START = 1,
  TR_LIST = 9,          // from the traffic input process: [10] i8 count, [11] 33 targets
  TR_KEY = 47,          // [10] u8 key code
  TR_STATUS = 50,       // from the traffic input process: [10] u32 status
  TR_HEADING = 51,      // [10] f32 true heading, [14] u32 valid
  TR_RANGE = 53,        // from the map page: [10] f64 range in nm
  TR_OWNSHIP = 54,      // from the map page: [10] i32 x, [14] i32 y
  TR_MAP_TRAFFIC = 56,  // from the map page: [10] u32 traffic layer on
  TR_TRACK = 57,        // from the map page: [10] f32 true track, [14] f32 magnetic, [18] u32 valid
  TR_T_REFRESH = 146,
  TR_T_IDLE = 147,
  TR_T_XPDR = 148,
};
// Taken from runtime/signal_ids.h.
using rt::TR_WINDOW;
using rt::TR_XPDR;

enum TrafState : int { TR_ST_IDLE = 1, TR_ST_ACTIVE = 2, TR_ST_START = 3 };
enum TrafSource : int { TRAF_SRC_NONE = 0, TRAF_SRC_TIS = 1, TRAF_SRC_ADVISORY = 2, TRAF_SRC_XPDR = 3 };
constexpr uint32_t kTrafNotInstalled = 8;
constexpr uint32_t kTrafRefreshMs = 200, kTrafIdleMs = 15000, kTrafXpdrMs = 2000;
constexpr uint16_t kDiscreteSelfTest = 14, kDiscreteOperate = 15;

struct TrafRange {
  int inner, outer;  // nm
};
constexpr std::array<TrafRange, 4> kTrafRanges = {{{0, 2}, {2, 6}, {6, 12}, {12, 24}}};
struct TrafBand {
  const char* label;
  int8_t lower, upper;  // relative altitude, hundreds of feet
};
constexpr std::array<TrafBand, 4> kTrafBands = {
    {{"ABV", -27, 90}, {"NRM", -27, 27}, {"BLW", -90, 27}, {"UNR", -128, 127}}};

struct TrafData {
  int state = TR_ST_START;
  int source = TRAF_SRC_NONE;
  uint32_t status = kTrafNotInstalled;
  uint32_t standby = 0, failed = 0, test = 0;
  uint32_t statusSince = 0;  // tick of the last status change (the time of "RMVD" and "CST")
  int rangeIndex = 1, bandIndex = 1;
  int count = 0;
  std::array<TrafficTarget, kTrafficTargets> targets{};
  std::array<uint8_t, kTrafficTargets> seen{};  // advisory already announced, per target index
  float sensorHeading = 0.0f;
  uint32_t sensorHeadingValid = 0;
  double mapRange = 0.0;
  int32_t ownX = 0, ownY = 0;
  uint32_t mapTraffic = 0;  // the map's traffic layer (signal 56)
  uint32_t mapWindow = 0;   // a window over the map (signal 76)
  float trueTrack = 0.0f, magTrack = 0.0f;
  uint32_t trackValid = 0;
  uint32_t pageSelected = 0;  // the traffic page was chosen (cleared by the radio windows)
  uint32_t pageVisible = 0;   // context 40 on the screen
  uint32_t menuShown = 0;     // the page's soft keys
  uint32_t popupsAllowed = 0;
  uint32_t popup = 0;
  uint32_t rangeSetOnce = 0;
  rt::NavData nav{};
  gfx::DrawContext* page = nullptr;
  gfx::DrawContext* popupCtx = nullptr;
  uint32_t draws = 0;
  uint32_t popupsRaised = 0;
};

// Whether a target is drawn with the band: its relative altitude within the band, or (not for the
// transponder) a traffic advisory.
bool TrafTargetInBand(const TrafficTarget& t, const TrafBand& band, bool transponder);
// The screen point of a target at a range and a bearing (degrees, display-relative) with the
// outer ring of `outerNm`.
void TrafTargetPoint(float range, float bearing, int outerNm, int* x, int* y);

// The transponder's traffic requests (standby 0x5F, operate 0x60); set by the unit's start-up.
using TrafXpdrRequest = void (*)();
extern TrafXpdrRequest TrafXpdrStandbyHook;
extern TrafXpdrRequest TrafXpdrOperateHook;

void TrafProcCreate();
[[noreturn]] void TrafProcMain();
void TrafReset();
TrafData& Traf();

}  // namespace map
