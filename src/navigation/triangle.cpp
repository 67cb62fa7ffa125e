/*
 * Solves a spherical triangle from two angles and the side between them, and uses that to find
 * where two courses from two points meet. The intercept takes range and bearing between the
 * points, turns the courses into interior angles, then projects the solved distance from the first
 * point. Two trace helpers print positions and bearings. No state is kept between calls.
 */
#include "navigation/triangle.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "database/geodesy.h"
#include "navigation/turn_geometry.h"
#include "runtime/port/hw.h"

namespace nav {

namespace {
constexpr const char* kSource = "navpath\\triangle";

// Reduces an angle to 0..1800, dropping which side it lies on: 3150 becomes 450.
uint32_t foldAngle(uint32_t tenths) {
  tenths %= 3600;
  return tenths > 1800 ? 3600 - tenths : tenths;
}
}  // namespace

// Sides are in NM, angles in tenths; both angles are written back folded. Returns the side
// opposite B, with the side opposite C in sideC.
double SolveTriangle(uint32_t* angleB, float sideA, uint32_t* angleC, float* sideC) {
  *angleB = foldAngle(*angleB);
  *angleC = foldAngle(*angleC);
  // The third corner falls on B's own corner here, so c is 0 and b equals a; a non-finite side
  // gives zero for both.
  if (*angleC == 0 || *angleB == 1800 || !std::isfinite(sideA)) {
    *sideC = 0;
    return std::isfinite(sideA) ? sideA : 0.0;
  }
  const double a = sideA * db::kArcPerNm;
  const double B = *angleB / 10.0 / db::kRadToDeg, C = *angleC / 10.0 / db::kRadToDeg;
  // Rounding can carry the cosine of the third angle just past +/-1 (a vanishing side a with
  // B + C = 180 degrees): it is held on the range of acos.
  const double cosA = std::clamp(-std::cos(B) * std::cos(C) + std::sin(B) * std::sin(C) * std::cos(a), -1.0, 1.0);
  const double A = std::acos(cosA);
  // Numerator and denominator share the factor sin A sin C, so atan2 needs no division by a
  // vanishing sine.
  const double b = std::atan2(std::sin(a) * std::sin(B) * std::sin(C), std::cos(B) + std::cos(A) * std::cos(C));
  const double c = std::atan2(std::sin(a) * std::sin(C) * std::sin(B), std::cos(C) + std::cos(A) * std::cos(B));
  *sideC = static_cast<float>(c / db::kArcPerNm);
  return b / db::kArcPerNm;
}

uint32_t CourseIntercept(int32_t lat0, int32_t lon0, uint16_t course0, int32_t lat1, int32_t lon1, uint16_t course1,
                         int32_t* lat, int32_t* lon, float* dist0, float* dist1) {
  double range = 0, bearing = 0;
  RangeBearing(lat0, lon0, lat1, lon1, &range, &bearing);
  const auto brg = static_cast<int16_t>(std::trunc(bearing * db::kRadToDeg * 10.0 + 0.5));
  uint32_t B = static_cast<uint32_t>(course0 - brg + 3600);
  // 9000 is 1800 plus two full turns, keeping the difference positive. With bearing 900, course0
  // 450 and course1 3150, B and C both fold to 450.
  uint32_t C = static_cast<uint32_t>(9000 - (course1 - brg + 3600));
  float c = 0;
  const double b = SolveTriangle(&B, static_cast<float>(range), &C, &c);
  *dist0 = c;
  *dist1 = static_cast<float>(b);
  PointAtTenths(lat0, lon0, c, course0, lat, lon);
  return 1;
}

void TracePosition(const char* tag, const char* label, int site, float lat, float lon) {
  // Minutes come from the magnitude, so -33.5 prints as -33 and 30.0000.
  const double la = std::abs(lat), lo = std::abs(lon);
  const int latDeg = static_cast<int>(lat), lonDeg = static_cast<int>(lon);
  rt::dbgTrace(3, tag, kSource, site, "%s Lat: %d %6.4f  Lon: %d %6.4f %s", tag, latDeg,
               (la - std::trunc(la)) * 60.0, lonDeg, (lo - std::trunc(lo)) * 60.0, label);
}

void TraceRangeBearing(const char* tag, const char* label, int site, float range, float bearing) {
  rt::dbgTrace(3, tag, kSource, site, "%s Rng: %8.3f  Brg: %5.2f (%5.2f deg) %s", tag, static_cast<double>(range),
               static_cast<double>(bearing), bearing * db::kRadToDeg, label);
}

}  // namespace nav
