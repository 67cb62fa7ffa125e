#include "navigation/lateral_guidance.h"

#include <cmath>

#include "database/geodesy.h"
#include "database/geometry.h"
#include "flightplan/fp_proc_legs.h"

namespace nav {

namespace {

constexpr double kTenthsPerRad = 10.0 * db::kRadToDeg;
constexpr double kRadPerTenth = db::kDegToRad / 10.0;
// Within this distance (NM) of the leg's end, the course at the aircraft's foot on the leg is not
// taken as the bearing from the foot to the end.
constexpr double kFootNearFix = 1.0;

// x mod m in [0, m) for any sign of x.
int32_t Mod(int64_t x, int32_t m) {
  const int64_t r = x % m;
  return static_cast<int32_t>(r < 0 ? r + m : r);
}

void DistBrgD(int32_t lat1, int32_t lon1, int32_t lat2, int32_t lon2, double* distance, double* bearing) {
  float d = 0, b = 0;
  db::DistBrg(lat1, lon1, lat2, lon2, &d, &b);
  *distance = d;
  *bearing = b;
}

int32_t ToSemicircles(double degrees) {
  return static_cast<int32_t>(std::lround(degrees * db::kSemicirclesPerDeg));
}

// Cross-track of P from the great circle through A on a true course (radians), NM.
float CrossTrack(int32_t aLat, int32_t aLon, int32_t pLat, int32_t pLon, double course) {
  double d, bearingAP;
  DistBrgD(aLat, aLon, pLat, pLon, &d, &bearingAP);
  d /= kNmPerRadF;
  const double delta = bearingAP - course;
  const double x = d > kSmallArc ? std::asin(std::sin(d) * std::sin(delta)) : d * std::sin(delta);
  return static_cast<float>(-x * kNmPerRadF);
}

// Length of the logarithmic spiral from radius r to radius R over the turn angle theta (radians):
// sqrt(k^2 + 1) (R - r) / k with k = ln(R / r) / theta. At no angle left the spiral is the
// radial straight |R - r|; at (almost) equal radii the arc r theta.
double SpiralLength(double R, double r, double theta) {
  const double rDiff = R - r;
  if (!(theta > 1e-12)) return std::fabs(rDiff);
  const double k = std::log(R / r) / theta;
  if (!std::isfinite(k)) return std::fabs(rDiff);
  if (std::fabs(k) < 1e-12) return r * theta;
  return std::sqrt(k * k + 1.0) * rDiff / k;
}

}  // namespace

void GetLegCourse(const fp::NavLeg& leg, uint16_t* course) {
  const uint16_t word = leg.course();
  const int32_t value = word & 0x7FFF;
  *course = static_cast<uint16_t>((word & fp::kCourseTrue) ? value : Mod(int64_t{value} + 3600 - leg.magVar(), 3600));
}

void BearingTenths(int32_t lat1, int32_t lon1, int32_t lat2, int32_t lon2, float* distance, uint16_t* bearing) {
  float d = 0, b = 0;
  db::DistBrg(lat1, lon1, lat2, lon2, &d, &b);
  *distance = d;
  *bearing = static_cast<uint16_t>(std::trunc(b * kTenthsPerRad + 0.5));
}

void TimeToGo(float distance, uint16_t groundSpeed, uint32_t* seconds) {
  constexpr double kMaxSeconds = 359940.0;  // 99:59
  if (groundSpeed < 11) {
    *seconds = 0;
    return;
  }
  const double t = distance * 36000.0 / groundSpeed;
  *seconds = !(t > 0) ? 0 : t >= kMaxSeconds ? static_cast<uint32_t>(kMaxSeconds) : static_cast<uint32_t>(t);
}

void CrossTrackDist(int32_t aLat, int32_t aLon, int32_t pLat, int32_t pLon, int32_t bLat, int32_t bLon, float* xtd) {
  double dAB, bearingAB;
  DistBrgD(aLat, aLon, bLat, bLon, &dAB, &bearingAB);
  *xtd = CrossTrack(aLat, aLon, pLat, pLon, bearingAB);
}

void CrossTrackByCourse(int32_t aLat, int32_t aLon, int32_t pLat, int32_t pLon, uint16_t course, float* xtd) {
  *xtd = CrossTrack(aLat, aLon, pLat, pLon, course * kRadPerTenth);
}

double AlongTrackDist(uint16_t course, int32_t aLat, int32_t aLon, int32_t pLat, int32_t pLon) {
  double d, bearing;
  DistBrgD(aLat, aLon, pLat, pLon, &d, &bearing);
  d /= kNmPerRadF;
  const double delta = bearing - course * kRadPerTenth;
  double x;
  if (d <= kSmallArc) {
    x = std::cos(delta) * d;
  } else {
    // Napier's analogy in the right spherical triangle A, P and P's foot on the course.
    const double c = std::asin(std::sin(delta) * std::sin(d));
    x = 2.0 * std::atan2(std::sin((d + c) / 2) * std::cos((delta + db::kPi / 2) / 2),
                         std::cos((d + c) / 2) * std::cos((delta - db::kPi / 2) / 2));
    x -= std::trunc(x / db::kTwoPi) * db::kTwoPi;
  }
  return std::fabs(x * kNmPerRad);
}

void RadialCrossTrack(int32_t pLat, int32_t pLon, int32_t cLat, int32_t cLon, float radius, uint32_t rightTurn,
                      float* xtd, int16_t* tangentCourse) {
  double r, b;
  DistBrgD(pLat, pLon, cLat, cLon, &r, &b);
  int32_t course = static_cast<int32_t>(std::trunc(b * 57.29578 * 10 + 0.5));
  if (rightTurn) {
    *xtd = static_cast<float>(r - radius);
    course += 2700;
  } else {
    *xtd = static_cast<float>(radius - r);
    course += 900;
  }
  if (course > 3600) course -= 3600;
  *tangentCourse = static_cast<int16_t>(course);
}

double ArcDistance(int32_t pLat, int32_t pLon, const fp::NavLeg& leg, const PathElement& element, uint32_t* pastEnd,
                   float* remaining) {
  *pastEnd = 0;
  int32_t cLat, cLon;
  double radius, endBearing, arcAngle;
  bool right;
  if (leg.type() == fp::NL_AF || leg.type() == fp::NL_RF) {
    const WptRec centre = LegArcCentre(leg);
    cLat = centre.lat;
    cLon = centre.lon;
    right = (leg.legFlags() & kTurnDirMask) == TURN_RIGHT;
    arcAngle = db::kTwoPi;
    if (leg.type() == fp::NL_AF) {
      int32_t end = fp::ProcLegTheta(leg) & 0x7FFF;
      if (!(leg.course() & fp::kCourseTrue)) end = Mod(int64_t{end} + 3600 - leg.magVar(), 3600);
      endBearing = end * kRadPerTenth;
      radius = fp::ProcLegRho(leg) / 10.0;
    } else {
      const WptRec to = leg.to();
      DistBrgD(cLat, cLon, to.lat, to.lon, &radius, &endBearing);
    }
  } else {
    cLat = element.ctrLat();
    cLon = element.ctrLon();
    right = element.turnDir() == TURN_RIGHT;
    arcAngle = element.trackChange() * kRadPerTenth;
    DistBrgD(cLat, cLon, element.toLat(), element.toLon(), &radius, &endBearing);
  }

  double rPpos, bearingP;
  DistBrgD(cLat, cLon, pLat, pLon, &rPpos, &bearingP);
  double theta = right ? endBearing - bearingP : bearingP - endBearing;
  if (theta < 0) theta += db::kTwoPi + 1e-05;

  if (rPpos < 1.0) rPpos += 1e-05;
  if (std::fabs(radius - rPpos) < 1e-06) rPpos += 1e-05;
  const double distance = SpiralLength(radius, rPpos, theta);

  if (theta > arcAngle + 0.2617993877991494) *pastEnd = 1;
  *remaining = static_cast<float>(theta * radius);
  return distance;
}

void DesiredTrack(int32_t aLat, int32_t aLon, int32_t bLat, int32_t bLon, int32_t pLat, int32_t pLon, float range,
                  uint16_t bearingToB, uint16_t departureCourse, uint16_t destinationCourse, float xtd, uint32_t toFlag,
                  int16_t* dtk) {
  if (range <= 5.0f) {
    *dtk = static_cast<int16_t>(destinationCourse);
    return;
  }
  if (std::fabs(xtd) <= 0.01f) {
    const int32_t toB = bearingToB % 3600;
    *dtk = static_cast<int16_t>(toFlag ? toB : (toB + 1800) % 3600);
    return;
  }
  if (std::fabs(xtd) >= 100.0f) {
    *dtk = static_cast<int16_t>(departureCourse);
    return;
  }
  constexpr int32_t kQuarterTurn = 1 << 30;  // 90 degrees of latitude
  if (aLat < -kQuarterTurn || aLat > kQuarterTurn || bLat < -kQuarterTurn || bLat > kQuarterTurn) return;

  double d, bearingAP, dAB, bearingAB;
  DistBrgD(aLat, aLon, pLat, pLon, &d, &bearingAP);
  DistBrgD(aLat, aLon, bLat, bLon, &dAB, &bearingAB);
  d /= kNmPerRadF;
  double along;
  if (d <= kSmallArc) {
    along = std::cos(bearingAP - bearingAB) * d;
  } else {
    // cos d = cos along cos xtd; rounding can carry the ratio past 1.
    const double ratio = std::cos(d) / std::cos(xtd / kNmPerRadF);
    along = std::acos(std::fmax(-1.0, std::fmin(1.0, ratio)));
  }
  // P's foot lies behind A when P is more than a quarter turn off the course from A: the foot is
  // then on the great circle extended back from A. (Taken ahead of A instead, near a pole the foot
  // lands on the far side of it, where the course reads up to half a turn from the leg's.)
  const bool behind = d > 0 && std::cos(bearingAP - bearingAB) < 0;
  const int32_t bearingABTenths = static_cast<int32_t>(std::trunc(bearingAB * kTenthsPerRad));
  const int32_t offCourse = Mod(int64_t{departureCourse} + 3600 - bearingABTenths, 3600);
  const double outOfA = bearingAB;
  if ((offCourse > 900 && offCourse < 2700) != behind) bearingAB += db::kPi;

  double endCourse, qLatDeg, qLonDeg;
  db::GeoDirect(aLat * db::kDegPerSemicircle, aLon * db::kDegPerSemicircle, std::fabs(along), bearingAB, &endCourse,
                &qLatDeg, &qLonDeg);
  const int32_t qLat = ToSemicircles(qLatDeg), qLon = ToSemicircles(qLonDeg);
  double dQB, bearingQB, dBQ, bearingBQ;
  DistBrgD(qLat, qLon, bLat, bLon, &dQB, &bearingQB);
  DistBrgD(bLat, bLon, qLat, qLon, &dBQ, &bearingBQ);
  int32_t track = Mod(static_cast<int64_t>(std::trunc(bearingQB * kTenthsPerRad)), 3600);
  int32_t n = static_cast<int32_t>(std::trunc(bearingBQ * kTenthsPerRad + 1800));
  if (dQB < kFootNearFix) {
    // P abeam B, or nearly: the bearing between Q and B, metres apart, is lost in their rounding
    // and turns with it by any amount. The line's course at Q is the direct problem's end course
    // instead (the course back towards A there), taken forward along the leg; at A itself, the
    // course out of A.
    const bool wentForward = std::cos(bearingAB - outOfA) > 0;
    double forward = outOfA;
    if (std::fabs(along) > 1e-9) forward = wentForward ? endCourse + db::kPi : endCourse;
    track = Mod(static_cast<int64_t>(std::trunc(forward * kTenthsPerRad)), 3600);
    n = track;
  }
  const int32_t offDestination = Mod(int64_t{destinationCourse} + 7200 - n, 3600);
  if (offDestination > 900 && offDestination < 2700) track = (track + 1800) % 3600;
  *dtk = static_cast<int16_t>(track);
}

void TrackDiff(uint16_t a, int32_t b, int16_t* diff) {
  int32_t d = Mod(int64_t{a} - b, 3600);
  if (d > 1800) d -= 3600;
  *diff = static_cast<int16_t>(d);
}

}  // namespace nav
