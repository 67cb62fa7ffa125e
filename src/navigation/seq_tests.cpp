#include "navigation/seq_tests.h"

#include <cmath>
#include <cstdlib>

#include "database/geodesy.h"
#include "graphics/transform.h"
#include "navigation/lateral_guidance.h"

namespace nav {

namespace {

constexpr double kPi = db::kPi;
constexpr double kHalfPi = kPi / 2;
constexpr float kRadPerSemicircle = 1.4629181e-09f;
constexpr double kTwoDegrees = 0.03490658503988659;
constexpr int32_t kTwoDegreeSemicircles = 23860929;  // 2^31 / 90

float Rad(int32_t semicircles) { return static_cast<float>(semicircles) * kRadPerSemicircle; }

// ---------------------------------------------------------------- the sphere
struct V3 {
  double x, y, z;
};
double dot(const V3& a, const V3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 cross(const V3& a, const V3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double radians(int32_t semicircles) { return semicircles * db::kDegPerSemicircle * db::kDegToRad; }
V3 unitAt(int32_t lat, int32_t lon) {
  const double la = radians(lat), lo = radians(lon);
  return {std::cos(la) * std::cos(lo), std::cos(la) * std::sin(lo), std::sin(la)};
}
// The unit tangent at (lat, lon) along the true course `course` (radians). At a pole itself north
// is taken along the position's meridian.
V3 tangentAt(int32_t lat, int32_t lon, double course) {
  const double la = radians(lat), lo = radians(lon);
  const V3 north{-std::sin(la) * std::cos(lo), -std::sin(la) * std::sin(lo), std::cos(la)};
  const V3 east{-std::sin(lo), std::cos(lo), 0};
  const double c = std::cos(course), s = std::sin(course);
  return {c * north.x + s * east.x, c * north.y + s * east.y, c * north.z + s * east.z};
}
// The true course (radians, 0..2 pi) of the tangent t at (lat, lon).
double courseOf(int32_t lat, int32_t lon, const V3& t) {
  const double la = radians(lat), lo = radians(lon);
  const V3 north{-std::sin(la) * std::cos(lo), -std::sin(la) * std::sin(lo), std::cos(la)};
  const V3 east{-std::sin(lo), std::cos(lo), 0};
  double c = std::atan2(dot(t, east), dot(t, north));
  if (c < 0) c += 2 * kPi;
  return c;
}
// The course abeam (lat, lon) of the great circle whose plane has the normal n (the circle runs
// counter-clockwise about n): the circle's direction at the foot of the position is n x foot,
// which stays the same vector carried square to the circle to the position.
double courseAbeam(const V3& n, int32_t lat, int32_t lon) { return courseOf(lat, lon, cross(n, unitAt(lat, lon))); }
uint16_t toTenths(double course) {
  const long t = std::lround(course * db::kRadToDeg * 10);
  return static_cast<uint16_t>(((t % 3600) + 3600) % 3600);
}

double BearingFrom(const WptRec& from, const WptRec& to) {
  float d = 0, b = 0;
  db::DistBrg(from.lat, from.lon, to.lat, to.lon, &d, &b);
  return b;
}

// The line perpendicular to the bearing alpha at the to waypoint, corrected for the meridians.
float PerpPhi(double alpha, int32_t toLat) {
  double phi = std::atan(std::tan(alpha - kHalfPi) / std::cos(Rad(toLat)));
  if (phi > kHalfPi) phi -= kPi;
  if (phi < -kHalfPi) phi += kPi;
  return static_cast<float>(phi);
}

// Completes a line: the plane's figures and the great circle, from the bearing alpha towards the
// from side and the line's angle on the ground at the to waypoint (radians).
void setLine(const WptRec& from, const WptRec& to, double alpha, double ground, SeqLine* line);

}  // namespace

void SeqBisector(WptRec from, WptRec to, WptRec next, SeqLine* line) {
  line->nextWpt = next;
  const double alpha = BearingFrom(to, from), beta = BearingFrom(to, next);
  line->nextCrs = static_cast<uint16_t>(std::trunc(beta * db::kRadToDeg * 10));
  double phi = (alpha + beta) / 2;
  const double spread = std::fabs(beta - alpha);
  if (spread < kPi / 3 || 2 * kPi - spread < kPi / 3) {
    line->acute = 1;
    phi = beta;
  } else {
    line->acute = 0;
  }
  const double ground = phi;
  // Into the latitude/longitude plane at every latitude: near a pole the meridians converge most,
  // and a ground angle taken as the plane's would tilt the line furthest there.
  phi = std::atan(std::tan(phi) / std::cos(Rad(to.lat)));
  if (phi >= kHalfPi) phi -= phi <= 3 * kHalfPi ? kPi : 2 * kPi;
  line->phi = static_cast<float>(phi);
  setLine(from, to, alpha, ground, line);
}

void SeqPerp(WptRec from, WptRec to, SeqLine* line) {
  line->acute = 0;
  const double alpha = BearingFrom(to, from);
  line->phi = PerpPhi(alpha, to.lat);
  setLine(from, to, alpha, alpha - kHalfPi, line);
}

void SeqByCoursePerp(WptRec to, uint16_t course, SeqLine* line) {
  line->acute = 0;
  double alpha = course / 10.0 * db::kDegToRad + kPi;
  if (alpha >= 2 * kPi) alpha -= 2 * kPi;
  line->phi = PerpPhi(alpha, to.lat);
  // A stand-in from point two degrees off in each axis on the side the course comes from (the
  // longitude wraps round the 180-degree meridian as Semicircles do).
  WptRec from = to;
  const uint32_t lon = static_cast<uint32_t>(to.lon);
  from.lon = static_cast<int32_t>(course < 1800 ? lon - kTwoDegreeSemicircles : lon + kTwoDegreeSemicircles);
  from.lat = course > 900 && course < 2700 ? to.lat + kTwoDegreeSemicircles : to.lat - kTwoDegreeSemicircles;
  setLine(from, to, alpha, alpha - kHalfPi, line);
}

void SeqSetLine(WptRec from, WptRec to, float alpha, SeqLine* line) {
  setLine(from, to, alpha, std::atan(std::tan(double{line->phi}) * std::cos(Rad(to.lat))), line);
}

namespace {

void setLine(const WptRec& from, const WptRec& to, double alpha, double ground, SeqLine* line) {
  line->fromWpt = from;
  line->toWpt = to;
  line->toLonRad = Rad(to.lon);
  line->lessThan = 0;
  // Whether the line lies within 2 degrees of a meridian or a parallel is judged by its angle on
  // the ground, not by its angle in the plane: near a pole the plane stretches every line towards
  // east-west (at 84 degrees a line 80 degrees from north lies 88.9 degrees from north in the
  // plane), and snapping such a line would move it by miles a few miles from the waypoint.
  ground = std::atan(std::tan(ground));  // the line's direction, -pi/2..pi/2 from north
  if (std::fabs(ground) < kTwoDegrees) {  // north-south
    ground = 0;
    line->phi = 0;
    line->inEqual = line->toLonRad;
    line->lessThan = alpha > kPi ? 1 : 0;  // the from side lies west
  } else if (kHalfPi - std::fabs(ground) < kTwoDegrees) {  // east-west, from either side
    ground = kHalfPi;
    line->phi = static_cast<float>(kHalfPi);
    line->slope = 0;
    line->inEqual = Rad(to.lat);
    line->lessThan = alpha > kHalfPi && alpha < 3 * kHalfPi ? 1 : 0;  // the from side lies south
  } else {
    line->slope = static_cast<float>(std::tan(kHalfPi - line->phi));
    line->inEqual = Rad(to.lat) - line->toLonRad * line->slope;
    const float fromLon = gfx::UnwrapAngle(line->toLonRad, Rad(from.lon));
    line->lessThan = Rad(from.lat) - fromLon * line->slope < line->inEqual ? 1 : 0;
  }
  // The great circle through the waypoint along the line, its normal turned to the from side.
  const V3 at = unitAt(to.lat, to.lon);
  V3 n = cross(at, tangentAt(to.lat, to.lon, ground));
  if (dot(n, tangentAt(to.lat, to.lon, alpha)) < 0) n = {-n.x, -n.y, -n.z};
  line->side[0] = n.x, line->side[1] = n.y, line->side[2] = n.z;
}

}  // namespace

uint32_t SeqTest(const SeqLine& line, int32_t lat, int32_t lon, uint16_t track, float maxXtd) {
  if (line.acute) {
    // The next leg's course where the aircraft is: at the to waypoint it is nextCrs, but a few
    // miles from a pole the meridians turn it by as much as the aircraft is round the pole.
    const V3 next = cross(unitAt(line.toWpt.lat, line.toWpt.lon), unitAt(line.nextWpt.lat, line.nextWpt.lon));
    const uint16_t nextCrs =
        dot(next, next) > 0 ? toTenths(courseAbeam(next, lat, lon)) : line.nextCrs;
    int32_t diff = std::abs(int32_t{track} - int32_t{nextCrs}) % 3600;
    if (diff > 1800) diff = 3600 - diff;
    if (diff > 600) return 0;
    float xtd = 0;
    CrossTrackDist(line.toWpt.lat, line.toWpt.lon, lat, lon, line.nextWpt.lat, line.nextWpt.lon, &xtd);
    return std::fabs(xtd) <= maxXtd ? 1 : 0;
  }
  const V3 p = unitAt(lat, lon);
  return p.x * line.side[0] + p.y * line.side[1] + p.z * line.side[2] < 0 ? 1 : 0;
}

uint16_t CourseAbeam(const WptRec& at, uint16_t course, int32_t lat, int32_t lon) {
  const V3 n = cross(unitAt(at.lat, at.lon), tangentAt(at.lat, at.lon, course / 10.0 * db::kDegToRad));
  return toTenths(courseAbeam(n, lat, lon));
}

}  // namespace nav
