#include "navigation/vertical_guidance.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "database/geometry.h"
#include "navigation/lateral_guidance.h"
#include "navigation/turn_geometry.h"
#include "runtime/port/hw.h"

namespace nav {

namespace {

using G = GuidanceData;
constexpr const char* kTag = "vnav";
constexpr float kFlaggedScale = 150.0f;
constexpr float kFloorLpv = 15.0f, kFloor = 45.0f;
constexpr uint32_t kLevelLpv = 3;
constexpr uint32_t kApproachHplBeforeFaf = 1112;  // metres

void flag(VertGuidanceState& s, GuidanceData& g) {
  g.setU32(G::kVertDevValid, 0);
  g.setF32(G::kVertDev, 0.0f);
  g.setF32(G::kVertFullScale, kFlaggedScale);
  s.latch = 0;
}

}  // namespace

VertGuidanceState::VertGuidanceState() { VertGuidanceReset(*this); }

void VertGuidanceReset(VertGuidanceState& s) {
  s.latch = 0;
  s.integrity = 0;
  s.index = 0;
  std::fill(std::begin(s.hpl), std::end(s.hpl), 0xFFFFFFFFu);
  std::fill(std::begin(s.vpl), std::end(s.vpl), 0xFFFFFFFFu);
}

uint32_t ProtectionLevelMetres(uint32_t halfMetres) { return halfMetres / 2 + (halfMetres & 1); }

void ProtectionLevelRecord(VertGuidanceState& s, const rt::GpsData& gps) {
  const uint32_t i = s.index % kProtectionRing;
  s.hpl[i] = gps.u32(rt::GpsData::kHplValid) ? ProtectionLevelMetres(gps.u32(rt::GpsData::kHpl)) : kProtectionInvalid;
  s.vpl[i] = gps.u32(rt::GpsData::kVplValid) ? ProtectionLevelMetres(gps.u32(rt::GpsData::kVpl)) : kProtectionInvalid;
  s.index = (i + 1) % kProtectionRing;
}

uint32_t IntegrityQuery(VertGuidanceState& s, const fp::ApprBlock& appr, uint32_t unavailable) {
  const uint32_t h = *std::max_element(std::begin(s.hpl), std::end(s.hpl));
  const uint32_t v = *std::max_element(std::begin(s.vpl), std::end(s.vpl));
  s.integrity = h > appr.hal || v > appr.val || unavailable != 0 ? 1 : 0;
  return s.integrity;
}

void VerticalGuidance(VertGuidanceState& s, const VertInputs& in, GuidanceData& g) {
  const fp::NavPlan& plan = *in.plan;
  const fp::ApprBlock a = plan.appr();
  const rt::GpsData& gps = *in.gps;
  const GuidanceFix& fix = *in.fix;
  const int active = plan.activeLeg(), faf = plan.fawpLeg(), map = plan.mawpLeg();
  // 1. An RNAV approach with a glide path, vertical guidance allowed, a leg and a position.
  if (plan.apprType() != 1 || a.vertValid == 0 || in.sysModeWaas != 1 || active <= 0 || !fix.valid) {
    flag(s, g);
    return;
  }
  // 2. An approach whose data come from a provider not allowed.
  const uint8_t provider = a.dataBlock[0] >> 4;
  if (a.dataBlockPresent != 0 && provider != 0 && provider != 15) {
    flag(s, g);
    return;
  }
  // 3. The runway too far.
  const float range = g.f32(G::kRwyDist);
  if (!(range < 31.0f)) {
    rt::dbgTrace(1, "F000", kTag, __LINE__, "Range exceeds 31NM (%0.1f)", static_cast<double>(range));
    flag(s, g);
    return;
  }
  // 4. The deviation from the glide path.
  db::EcefVec p;
  db::LatLonToEcef(fix.lat, fix.lon, fix.height, &p);
  float dev = 0, fs = 0;
  db::CalcGlidePathDev(p, a.pathAngle, a.gpip, a.levelPlane, &dev, &fs);
  if (!std::isfinite(dev) || !std::isfinite(fs)) {
    flag(s, g);
    return;
  }
  // 5. The full scale between its floor and 150 m.
  fs = std::clamp(fs, a.level == kLevelLpv ? kFloorLpv : kFloor, kFlaggedScale);
  g.setF32(G::kVertDev, dev);
  g.setF32(G::kVertFullScale, fs);
  rt::dbgTrace(2, "F000", kTag, __LINE__, "Dev %0.1fm, FSD %0.1fm", static_cast<double>(dev), static_cast<double>(fs));
  // 6. Without a solution good enough for vertical guidance: flagged, and on the missed approach
  //    the needle goes full down.
  if (gps.u8(rt::GpsData::kIntegrityPhase) < 7) {
    if (active == map + 1 || (active >= faf && active <= map && s.integrity)) {
      g.setF32(G::kVertDev, -fs);
      rt::dbgTrace(2, "F000", kTag, __LINE__, "1st missed leg");
    }
    g.setU32(G::kVertDevValid, 0);
    s.latch = 0;
    return;
  }
  // 7. Flying the final approach course.
  float dist = 0;
  uint16_t brg = 0;
  BearingTenths(fix.lat, fix.lon, a.refLat, a.refLon, &dist, &brg);
  const int32_t delta = FoldTenths(static_cast<int64_t>(brg) - a.finalCourse);
  if (!std::isfinite(dist) || std::abs(delta) > 350) {
    rt::dbgTrace(2, "F000", kTag, __LINE__, "Brg outside of 35deg (brg %d, delts %d)", brg, delta);
    g.setU32(G::kVertDevValid, 0);
    return;
  }
  // 8. Not past the glide path intercept point.
  const double toGpip = db::DistToPlane(p, a.gpipPlane);
  if (!(toGpip >= 0.0)) {
    rt::dbgTrace(2, "F000", kTag, __LINE__, "Past GPIP, range = %0.1fm", toGpip);
    g.setU32(G::kVertDevValid, 0);
    return;
  }
  // 9. Low enough to use the path: past the final approach fix, or below 1000 ft above its altitude.
  const bool pastFaf = active > faf;
  const float heightFt = gps.f32(rt::GpsData::kHeightFt);
  const uint32_t e = pastFaf || static_cast<float>(a.fafAltitude + 1000) > heightFt ? 1 : 0;
  const bool heightKnown = pastFaf || std::isfinite(heightFt);
  // 10. The receiver's solution and its protection levels.
  const uint32_t hpl = ProtectionLevelMetres(gps.u32(rt::GpsData::kHpl));
  const uint32_t vpl = ProtectionLevelMetres(gps.u32(rt::GpsData::kVpl));
  if (heightKnown && in.gpsUnusable == 0 && gps.u32(rt::GpsData::kMode) != 1 && gps.u32(rt::GpsData::kIntegrityAlert) == 0 &&
      s.integrity == 0 && (s.latch == 0 || e == 0)) {
    const bool exceeded = pastFaf && (vpl > a.val || hpl > a.hal);
    if (!exceeded) {
      const uint8_t bits = gps.u8(rt::GpsData::kSolutionBits);
      const uint32_t limit = pastFaf ? a.hal : kApproachHplBeforeFaf;
      if (e == 0 || ((bits & 3) == 0 && hpl <= limit)) {
        g.setU32(G::kVertDevValid, 1);
        s.latch = 0;
        return;
      }
    }
  }
  // 11. Flagged; past the final approach fix it stays flagged.
  rt::dbgTrace(2, "F000", kTag, __LINE__, "VDI Flagged!");
  g.setU32(G::kVertDevValid, 0);
  g.setF32(G::kVertFullScale, kFlaggedScale);
  g.setF32(G::kVertDev, -kFlaggedScale);
  s.latch = pastFaf ? 1 : 0;
}

}  // namespace nav
