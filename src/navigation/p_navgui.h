// The guidance process: once per fix (signal 32 from the position process) it guides along the
// active leg of its own copy of the active route, decides when the leg is finished and asks the
// navigation executive to sequence it (signal 212), computes roll steering, publishes
// GuidanceData (common data item 5) and ends the cycle with signal 213 to the executive. The
// executive sends it the whole plan (216) or the next two legs (217).
//
// Process type 24, ProcessId 0x180000 + instance, queue 34, task "navgui". No timers.
#pragma once

#include <cstdint>

#include "flightplan/fp.h"
#include "navigation/guidance_data.h"
#include "navigation/guidance_segments.h"
#include "navigation/leg_advisories.h"
#include "navigation/roll_steering.h"
#include "navigation/vertical_guidance.h"
#include "runtime/sdl.h"

namespace nav {

constexpr uint32_t kNavguiProcType = 24;
constexpr uint32_t kNavguiReader = 5;  // common data reader number (items 0, 2, 12, 14)
// Signals the guidance process takes.
enum GuidanceSignal : uint32_t {
  GUID_SIG_START = 1,
  GUID_SIG_GPS_UPDATED = 32,     // from the position process, no payload: one guidance cycle
  GUID_SIG_SEQ_MODE = 43,        // SeqModeSignal: u32 sequencing mode at 10
  GUID_SIG_ROUTE_TIME = 211,     // RouteTimeSignal (RouteTimeLayout)
  // From the executive just before the plan (216): the plan's active leg is a new leg to fly even
  // when it ends at the fix just arrived at. No payload, or a u32 at 10 other than
  // fp::NAV_NEW_ROUTE: a leg the pilot has just made (a direct-to, a leg flown by hand, a hold);
  // fp::NAV_NEW_ROUTE: a plan the pilot has just activated.
  GUID_SIG_NEW_LEG = 215,
  GUID_SIG_ACTIVE_PLAN = 216,    // ActivePlanSignal: NavPlan at 10, i16 active leg after it
  GUID_SIG_LEG_PAIR = 217,       // LegPairSignal: two NavLegs, u8 leg index, u8 plan byte
  GUID_SIG_GPS_STATUS = 218,     // GpsStatusSignal: u32 status at 10, 0 = usable
  GUID_SIG_APPR_UNAVAIL = 221,   // ApprUnavailSignal: u32 at 10
};

// What GUID_SIG_NEW_LEG said of the next plan (NavguiData::newLeg).
constexpr uint32_t kNewLegMade = 1, kNewLegRoute = 2;

// Cycles after a sequencing request during which lateral guidance reads not valid.
constexpr uint32_t kSeqCoolDown = 10;

struct NavguiData {
  GuidanceData guidance{};
  uint8_t guidanceStore[sizeof(GuidanceData)]{};
  uint8_t gps[420]{};
  uint8_t altitude[64]{};
  uint8_t sysMode[64]{};
  uint8_t navRadio[179]{};  // NavRadioData, the whole item
  bool navRadioFresh = false;
  uint8_t noObsShown = 0;  // "No valid OBS" is up
  bool altitudeFresh = false;
  GuidanceFix fix{};
  fp::SequenceState seq{};
  GuidanceLeg leg{};
  uint32_t mode = 0, prevMode = 0, mode2 = 0;
  uint32_t awaitingLeg = 0, coolDown = 0;
  uint32_t gpsUnusable = 1, vorRef = 0, filteredSpeed = 0, noAltitudeCycles = 0;
  int32_t altitudeFt = 0;
  uint32_t antFlag = 0;  // the phase-1 steering follows the leg-end turn
  // The end of the final leg: `closing` while its fix lies ahead within reach, `arrived` once the
  // aircraft has passed it (its end line, or abeam it on its own track); both start again with
  // every new active leg.
  uint32_t closing = 0, arrived = 0;
  // Sequencing suspended on a leg to a fix on the way: the aircraft has passed over that fix (it
  // is then flown on along the leg's line, the fix arrived at). Starts again with every new leg.
  uint32_t passedSuspended = 0;
  // The active leg was found ended while sequencing was held (by the pilot, or on a leg to the final
  // approach fix not aligned with its course): the aircraft flew on past its end, and a pass by the
  // next fix made then is no pass of it in the route's order. Starts again with every new leg.
  uint32_t endedHeld = 0;
  // Steered straight at the leg's fix (kHomingAt), too far beside its line to join it first, or
  // flown on wide of it until a turn can bring the aircraft over it (kHomingWiden).
  uint32_t homing = 0;
  // A cycle under way found the active leg unfinished: a line crossed later was crossed in flight.
  uint32_t legUnderway = 0;
  // The least distance (nm) from the aircraft to the active leg's fix since the leg began (or since
  // the aircraft was put elsewhere); negative while none is known.
  float leastToFix = -1;
  // The same for the next leg's fix: as that leg follows in flight, a fix come by (or not) in the
  // turn before it counts for it.
  float leastToNext = -1;
  // The aircraft has gone by the active leg's fix (abeam or past it, within the pass allowed
  // there): from then on a pass by the next fix counts for it.
  uint32_t cameByFix = 0;
  // The active leg followed the leg before in flight (that leg under way, its line crossed): a line
  // of this leg found crossed as it begins was crossed in flight, not where the aircraft was put.
  uint32_t takenInFlight = 0;
  // Where the last sequencing cycle found the aircraft (a position put elsewhere is no flight).
  int32_t lastLat = 0, lastLon = 0;
  uint32_t lastKnown = 0;
  // Left the leg before the final one for the final fix: the final leg starts steered at it.
  uint32_t homeOnNext = 0;
  // The next plan (216) comes with GUID_SIG_NEW_LEG: kNewLegMade (a leg the pilot has just made)
  // or kNewLegRoute (a plan just activated); 0 without.
  uint32_t newLeg = 0;
  // The plan now flown brings a leg the pilot has just made (until its first cycle).
  uint32_t planNewLeg = 0;
  RollSteeringState steering;  // the steering law's filtered track and last command
  int16_t variation = 0;
  // The last RouteTimeSignal.
  float routeDist = 0;
  uint32_t routeDistValid = 0, routeTime = 0;
  uint8_t routeEtaHour = 0, routeEtaMinute = 0;
  VertGuidanceState vert;
  AdvisoryState advisory;
  uint32_t watchdog = 0;
};

void NavguiProcCreate();
void NavguiProcMain();
// Back to power-on.
void NavguiReset();
const NavguiData& NavguiState();
const fp::NavPlan& NavguiPlan();

// The arrival time of day for `seconds` to go from a UTC time: rounded to the whole minute, the
// hour wrapped past midnight.
void GuidanceEta(uint32_t seconds, uint8_t hour, uint8_t minute, uint8_t second, uint8_t* etaHour, uint8_t* etaMinute);

}  // namespace nav
