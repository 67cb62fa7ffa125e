// Vertical guidance on an approach with a glide path, and the approach integrity checks: at the
// end of every guidance cycle the deviation from the glide path is computed and the vertical
// deviation indicator is enabled only while the receiver's solution, its protection levels and
// the aircraft's place on the approach allow it. A history of the protection levels answers the
// executive's question whether they stayed within the approach's alarm limits.
//
// The receiver's protection levels travel in half-metres (GpsData 372 and 376); the approach's
// alarm limits are metres. They are compared in metres.
#pragma once

#include <cstdint>

#include "flightplan/fp.h"
#include "navigation/guidance_data.h"
#include "navigation/guidance_segments.h"
#include "runtime/gps_data.h"

namespace nav {

constexpr uint32_t kProtectionRing = 150;
// The entry of a protection level that was not valid when it was recorded (metres).
constexpr uint32_t kProtectionInvalid = 100000;

struct VertGuidanceState {
  uint32_t latch = 0;      // VDI flagged past the final approach fix
  uint32_t integrity = 0;  // answer of the last integrity query (1: insufficient)
  uint32_t hpl[kProtectionRing], vpl[kProtectionRing];  // metres
  uint32_t index = 0;
  VertGuidanceState();
};
// Back to the start: every ring entry reads 4294967295 until written.
void VertGuidanceReset(VertGuidanceState& s);

// A protection level of the record in metres (half-metres rounded up).
uint32_t ProtectionLevelMetres(uint32_t halfMetres);
// Records the fix's protection levels (metres; 100000 when not valid) and advances the ring.
void ProtectionLevelRecord(VertGuidanceState& s, const rt::GpsData& gps);
// The integrity query: 1 when the largest recorded horizontal level exceeds the approach's
// horizontal alarm limit, the largest vertical one its vertical limit, or the executive holds the
// approach unavailable; stored in the state and returned.
uint32_t IntegrityQuery(VertGuidanceState& s, const fp::ApprBlock& appr, uint32_t unavailable);

struct VertInputs {
  const GuidanceFix* fix;
  const rt::GpsData* gps;
  const fp::NavPlan* plan;
  uint8_t sysModeWaas;    // SysModeType byte 35
  uint32_t gpsUnusable;   // the executive's GPS status is not 0
};
// One cycle of vertical guidance: GuidanceData 66 (valid), 70 (deviation, metres, positive above
// the path) and 74 (full scale, metres). A geometry that gives no number flags the indicator.
void VerticalGuidance(VertGuidanceState& s, const VertInputs& in, GuidanceData& g);

}  // namespace nav
