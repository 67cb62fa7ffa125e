// The guidance process's result (common data item 5, 157 bytes), published once per fix: the
// fields that the position process and the other readers of navigation take from it.
#pragma once

#include <cstdint>

#include "runtime/altitude_data.h"

namespace nav {

struct GuidanceData : rt::ByteRecord<157> {
  enum : uint32_t {
    kSteeringTrackValid = 54,  // u32, cleared while roll steering is not valid
    kVertDevValid = 66,        // u32 vertical deviation valid
    kVertDev = 70,             // f32 vertical deviation from the glide path, metres
    kLateralValid = 132,       // u32 the cycle's lateral guidance ran
    kRollValid = 136,          // u32 roll steering valid
    kLastLeg = 140,            // u32 the active leg is the plan's last
    kNoFixedEnd = 144,         // u32 the active leg has no fixed end point (or there is none)
    kObsLeg = 148,             // u32
    kRollCommand = 152,        // f32 roll steering command, degrees
    kPlanByte = 156,           // u8
  };
};
static_assert(sizeof(GuidanceData) == 157);

}  // namespace nav
