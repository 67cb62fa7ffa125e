#include "navigation/hold_wind.h"

#include <algorithm>
#include <cmath>

#include "database/geometry.h"
#include "flightplan/fp_proc_legs.h"
#include "navigation/lateral_guidance.h"
#include "navigation/leg_paths.h"
#include "navigation/p_navexe.h"
#include "navigation/turn_geometry.h"
#include "runtime/port/hw.h"

namespace nav {

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr int kSectors = 36;
constexpr const char* kTraceTag = "ESTWIND";
}  // namespace

WindSamples& SharedWindSamples() {
  static WindSamples samples;
  return samples;
}

void WindSamplesClear(WindSamples& w) { w = WindSamples{}; }

void WindSampleAdd(WindSamples& w, uint16_t track, uint16_t groundSpeed) {
  if (groundSpeed < 100) return;
  const uint32_t sector = ((track + 50u) % 3600u) / 100u;
  WindSector& s = w.sector[sector % kSectors];
  const double sample = groundSpeed / 10.0;
  if (s.count == 0) {
    s.mean = sample;
    s.count = 1;
    return;
  }
  if (s.count < 10) ++s.count;
  const double weight = 1.0 / s.count;
  s.mean = (1.0 - weight) * s.mean + weight * sample;
}

void WindPairSolve(double angle, double s0, double s90, double s180, double* wx, double* wy) {
  const double a = (s0 - s180) / 2.0;
  const double b = (s90 - s0 * s180 / s90) / 2.0;
  const double t = angle * kPi / 180.0;
  *wx = std::cos(t) * a - std::sin(t) * b;
  *wy = std::sin(t) * a + std::cos(t) * b;
}

uint32_t EstimateWind(const WindSamples& w, uint16_t* direction, uint16_t* speed) {
  *direction = 0;
  *speed = 0;
  double sumX = 0, sumY = 0;
  int pairs = 0;
  for (int i = 0; i < kSectors; ++i) {
    const int j = (i + 9) % kSectors, k = (j + 9) % kSectors;
    if (w.sector[i].count == 0 || w.sector[j].count == 0 || w.sector[k].count == 0) continue;
    double x = 0, y = 0;
    WindPairSolve(i * 10.0, w.sector[i].mean, w.sector[j].mean, w.sector[k].mean, &x, &y);
    sumX += x;
    sumY += y;
    ++pairs;
  }
  if (pairs == 0) return 0;
  const double x = sumX / pairs, y = sumY / pairs;
  const double kt = std::sqrt(x * x + y * y);
  double from = std::atan2(y, x) * 180.0 / kPi + 180.0;
  if (!std::isfinite(kt) || !std::isfinite(from)) return 0;
  if (from >= 360.0) from -= 360.0;
  *speed = static_cast<uint16_t>(std::min(kt * 10.0 + 0.5, 65535.0));
  *direction = static_cast<uint16_t>(static_cast<uint32_t>(from * 10.0 + 0.5) % 3600u);
  return 1;
}

float HoldTrueAirspeed(float h) {
  if (h > 34000.0f) {
    const double t = 303.15 - 0.001981 * h;
    return static_cast<float>(0.83 * 38.967854 * std::sqrt(std::max(t, 0.0)));
  }
  const double ias = h <= 14000.0f ? 230.0 : h <= 20000.0f ? 240.0 : 265.0;
  return static_cast<float>(ias / std::pow(1.0 - (h + 1724.0) * 6.875586 / 1000000.0, 2.12794));
}

float HoldProtectWind(float h) {
  const double n = std::trunc(h / 1000.0 + 0.5);
  return static_cast<float>(std::min(2.0 * n + 47.0, 120.0));
}

HoldInputs HoldPatternInputs(const NavexeData& d, const fp::NavLeg& L, bool isActive) {
  HoldInputs in;
  // 1. Ground speed.
  const float kt = d.gps.groundSpeedKt();
  in.groundSpeed = std::isfinite(kt) && kt >= 10.0f ? kt : 150.0f;
  // 2. True airspeed and wind: the air data when valid, else the estimate from the ground speeds.
  const rt::NavData& n = d.navData;
  const float tas = n.f32(rt::NavData::kTasKt), ws = n.f32(rt::NavData::kWindKt), wd = n.f32(rt::NavData::kWindDir);
  if (d.navDataFresh && n.u32(rt::NavData::kTasValid) && n.u32(rt::NavData::kWindSpeedValid) &&
      n.u32(rt::NavData::kWindDirValid) && std::isfinite(tas) && std::isfinite(ws) && std::isfinite(wd)) {
    in.trueAirspeed = tas;
    in.windSpeed = ws;
    in.windDir = wd;
  } else {
    uint16_t dir = 0, speed = 0;
    if (EstimateWind(SharedWindSamples(), &dir, &speed)) {
      in.windEstimated = 1;
      in.windSpeed = static_cast<float>(speed / 10);
      in.windDir = static_cast<float>(dir / 10);
      rt::dbgTrace(1, "F000", kTraceTag, __LINE__, "Est wind: %0.1f kts, %0.1f deg", in.windSpeed, in.windDir);
      float groundDir = static_cast<float>(d.fix.track / 10), airDir = 0, windDir = in.windDir;
      int32_t ground = static_cast<int32_t>(in.groundSpeed), air = 0, wind = static_cast<int32_t>(in.windSpeed);
      db::SolveWindTriangle(&groundDir, &ground, &airDir, &air, &windDir, &wind, 1);
      in.trueAirspeed = air > 0 ? static_cast<float>(air) : in.groundSpeed;
    } else {
      rt::dbgTrace(1, "F000", kTraceTag, __LINE__, "Unable to estimate winds");
      in.trueAirspeed = in.groundSpeed;
    }
  }
  // 3. Leg length: a time (tenths of a minute) at the ground speed, or hundredths of a NM.
  const uint16_t word = L.holdLength();
  double length = (word & 0x8000) ? (word & 0x7FFF) * in.groundSpeed / 600.0 : word / 100.0;
  if (!(length > 0)) length = L.legValue() / 100.0;
  if (!(length > 0)) length = in.groundSpeed / 600.0;
  // 4. Altitude: the leg's own when it is altitude-referenced, else the baro-corrected altitude.
  const float baro = d.altitude.f32(rt::AltitudeData::kBaroAltFt);
  if (L.legFlags() & fp::NLF_FROM_PREV) in.altitude = static_cast<float>(LegAltitude(L));
  else if (d.altitude.u8(rt::AltitudeData::kSource) == 4 || !std::isfinite(baro)) in.altitude = 20000.0f;
  else in.altitude = baro;
  // 5., 6. Holding speed: the leg's own speed limit when it carries one, else the holding speed of
  //    the altitude, and not above the true airspeed; protection wind (not above the wind).
  const bool limited = (L.legFlags() & fp::PLF_VALUE15) != 0;
  const float limit = limited ? static_cast<float>(db::getU16(L.b + fp::NavLeg::kProcData + fp::kPdValue15))
                              : HoldTrueAirspeed(in.altitude);
  in.holdSpeed = std::min(limit, in.trueAirspeed);
  in.protectWind = std::min(HoldProtectWind(in.altitude), in.windSpeed);
  // 7. The narrowest turn: holding speed plus protection wind.
  auto tenths = [](double knots) { return static_cast<uint32_t>(std::clamp(knots * 10.0 + 0.5, 0.0, 65535.0)); };
  uint16_t bank = kBankLimit;
  in.minRadius = static_cast<float>(ComputeTurnForAltitude(tenths(in.holdSpeed + in.protectWind), in.altitude, &bank));
  in.bank = bank;
  // 8. The cross-wind component speeds the aircraft up in the turn that heads downwind and slows
  //    it in the other.
  uint16_t inbound = 0;
  GetLegCourse(L, &inbound);
  double angle = std::fmod(in.windDir - inbound / 10.0, 360.0);
  if (angle < 0) angle += 360.0;
  const double cross = in.windSpeed * std::fabs(std::sin(angle * kPi / 180.0));
  const double faster = in.trueAirspeed + cross, slower = std::max(in.trueAirspeed - cross, 10.0);
  // A wind from the right of the inbound course (angle below 180) meets a right turn at the fix
  // head-on: that turn is the slower one; the turn onto the inbound course the faster.
  const bool fromRight = angle < 180.0;
  const bool right = LegTurnDir(L) == TURN_RIGHT;
  const double outboundGs = fromRight == right ? slower : faster;
  const double inboundGs = fromRight == right ? faster : slower;
  // 9. The radii, at least the narrowest turn.
  uint16_t b1 = kBankLimit, b2 = kBankLimit;
  in.outboundRadius = std::max(static_cast<float>(ComputeTurnForAltitude(tenths(outboundGs), in.altitude, &b1)), in.minRadius);
  in.inboundRadius = std::max(static_cast<float>(ComputeTurnForAltitude(tenths(inboundGs), in.altitude, &b2)), in.minRadius);
  if (isActive && d.seqMsg.phase == fp::SEG_END && d.seqMsg.segIndex != 3 && d.holdInboundRadius > 0) {
    in.inboundRadius = d.holdInboundRadius;
    length = d.holdLegLength;
  }
  in.legLength = static_cast<float>(length);
  return in;
}

}  // namespace nav
