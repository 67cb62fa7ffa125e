// The guidance process's result (common data item 5, 157 bytes), published once per fix, and the
// signals between the guidance process and the navigation executive. Angles are u16 tenths of a
// degree (magnetic = true + 10 x variation in whole degrees, west positive, modulo 3600),
// distances f32 nautical miles; each value has its own u32 validity word (1 valid). Gaps that are
// not written stay zero.
#pragma once

#include <cstdint>

#include "flightplan/fp.h"
#include "flightplan/sequence_state.h"
#include "runtime/altitude_data.h"
#include "runtime/signal_ids.h"

namespace nav {

using fp::SequenceState;

struct GuidanceData : rt::ByteRecord<157> {
  enum : uint32_t {
    kWptBearing = 0,           // u16 true bearing to the active leg's end point
    kWptBearingMag = 2,        // u16 magnetic
    kMagVarKind = 4,           // u32 kind of variation at the position (3, 2 or 1)
    kWptBearingValid = 8,      // u32 validity of 0..7
    kWptDist = 12,             // f32 distance to the active leg's end point (along the turn on a DF entry)
    kWptDistValid = 16,        // u32
    kTimeToGo = 20,            // u32 seconds to the leg's end point
    kEtaHour = 24,             // u8 UTC
    kEtaMinute = 25,           // u8
    kXtk = 26,                 // f32 cross-track from the leg's course, NM, positive left
    kXtkValid = 30,            // u32
    kDtk = 34,                 // u16 desired track, true
    kDtkMag = 36,              // u16 magnetic
    kDtkValid = 42,            // u32 validity of 34 and 36
    kSteeringTrack = 46,       // u16 desired track on the path segment flown, true
    kSteeringTrackMag = 48,    // u16
    kSteeringTrackValid = 54,  // u32, cleared while roll steering is not valid
    kSteeringXtk = 58,         // f32 cross-track from the path segment flown
    kSteeringXtkValid = 62,    // u32
    kVertDevValid = 66,        // u32 vertical deviation valid
    kVertDev = 70,             // f32 vertical deviation from the glide path, metres
    kVertFullScale = 74,       // f32 vertical full scale, metres (150 when flagged)
    kRefBearing = 78,          // u16 true bearing to the leg's reference waypoint
    kRefBearingMag = 80,       // u16
    kRefBearingValid = 86,     // u32
    kRefDist = 90,             // f32 distance to the leg's reference waypoint
    kRefDistValid = 94,        // u32
    kRwyBearing = 98,          // u16 true bearing to the approach's runway point
    kRwyBearingMag = 100,      // u16
    kRwyBearingValid = 106,    // u32
    kRwyDist = 110,            // f32
    kRwyDistValid = 114,       // u32
    kRouteDist = 118,          // f32 distance to go to the end of the route (0 when not valid)
    kRouteDistValid = 122,     // u32
    kRouteTime = 126,          // u32 seconds to go to the end of the route (0 when not valid)
    kRouteEtaHour = 130,       // u8
    kRouteEtaMinute = 131,     // u8
    kLateralValid = 132,       // u32 the cycle's lateral guidance ran; on an OBS leg 1 = TO, 0 = FROM
    kRollValid = 136,          // u32 roll steering valid
    kLastLeg = 140,            // u32 the active leg is the plan's last
    kNoFixedEnd = 144,         // u32 the active leg has no fixed end point (or there is none)
    kObsLeg = 148,             // u32
    kRollCommand = 152,        // f32 roll steering command, degrees, positive right
    kPlanByte = 156,           // u8 first byte of the guidance's plan copy
  };
  uint16_t u16(uint32_t at) const { return rt::rdU16(b, at); }
  void setU16(uint32_t at, uint16_t v) { rt::wrU16(b, at, v); }
};
static_assert(sizeof(GuidanceData) == 157);

// The validity words that go to 0 while there is no route.
constexpr uint32_t kGuidanceNoRouteWords[] = {
    GuidanceData::kWptBearingValid, GuidanceData::kWptDistValid,      GuidanceData::kXtk,
    GuidanceData::kXtkValid,        GuidanceData::kDtkValid,          GuidanceData::kSteeringTrackValid,
    GuidanceData::kRefBearingValid, GuidanceData::kRefDistValid,      GuidanceData::kRwyBearingValid,
    GuidanceData::kRwyDistValid,    GuidanceData::kRollValid};

// ---------------------------------------------------------------- signals
// Payload offsets count from the start of the signal (the payload begins at byte 10). The guidance
// process's signals are named in navigation/p_navgui.h, the executive's in navigation/p_navexe.h.

constexpr uint32_t kSigPayload = 10;
// 211: u32 distance valid, f32 distance to go, u32 time valid, u32 seconds, u8 ETA hour, u8 minute.
struct RouteTimeLayout {
  static constexpr uint32_t kDistValid = 10, kDist = 14, kTimeValid = 18, kTime = 22, kEtaHour = 26,
                            kEtaMinute = 27, kBytes = 28;
};
// 212 and 214.
constexpr uint32_t kSequenceSignalBytes = kSigPayload + sizeof(SequenceState);
// 216.
struct ActivePlanLayout {
  static constexpr uint32_t kPlan = 10, kActiveLeg = kPlan + sizeof(fp::NavPlan), kBytes = kActiveLeg + 2;
};
static_assert(ActivePlanLayout::kActiveLeg == 164526);
// 217: the leg at the index and the one after it (all zero when there is none).
struct LegPairLayout {
  static constexpr uint32_t kLeg = 10, kNextLeg = kLeg + fp::kNavLegBytes, kIndex = kNextLeg + fp::kNavLegBytes,
                            kPlanByte = kIndex + 1, kBytes = kPlanByte + 1;
};
static_assert(LegPairLayout::kIndex == 2062 && LegPairLayout::kBytes == 2064);
// 43, 218, 219, 220, 221: one u32 at 10.
constexpr uint32_t kU32SignalBytes = kSigPayload + 4;

// Sequencing modes of the executive (SeqModeSignal).
constexpr uint32_t kSeqModeNormal = 0;

}  // namespace nav
