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
  // Into the latitude/longitude plane at every latitude: near a pole the meridians converge most,
  // and a ground angle taken as the plane's would tilt the line furthest there.
  phi = std::atan(std::tan(phi) / std::cos(Rad(to.lat)));
  if (phi >= kHalfPi) phi -= phi <= 3 * kHalfPi ? kPi : 2 * kPi;
  line->phi = static_cast<float>(phi);
  SeqSetLine(from, to, static_cast<float>(alpha), line);
}

void SeqPerp(WptRec from, WptRec to, SeqLine* line) {
  line->acute = 0;
  const double alpha = BearingFrom(to, from);
  line->phi = PerpPhi(alpha, to.lat);
  SeqSetLine(from, to, static_cast<float>(alpha), line);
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
  SeqSetLine(from, to, static_cast<float>(alpha), line);
}

void SeqSetLine(WptRec from, WptRec to, float alpha, SeqLine* line) {
  line->fromWpt = from;
  line->toWpt = to;
  line->toLonRad = Rad(to.lon);
  line->lessThan = 0;
  // Whether the line lies within 2 degrees of a meridian or a parallel is judged by its angle on
  // the ground, not by its angle in the plane: near a pole the plane stretches every line towards
  // east-west (at 84 degrees a line 80 degrees from north lies 88.9 degrees from north in the
  // plane), and snapping such a line would move it by miles a few miles from the waypoint.
  const double ground = std::atan(std::tan(double{line->phi}) * std::cos(Rad(to.lat)));
  if (std::fabs(ground) < kTwoDegrees) {  // north-south
    line->phi = 0;
    line->inEqual = line->toLonRad;
    line->lessThan = alpha > kPi ? 1 : 0;  // the from side lies west
  } else if (kHalfPi - std::fabs(ground) < kTwoDegrees) {  // east-west, from either side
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
}

uint32_t SeqTest(const SeqLine& line, int32_t lat, int32_t lon, uint16_t track, float maxXtd) {
  const float lonRad = gfx::UnwrapAngle(line.toLonRad, Rad(lon));
  const float v = line.phi == 0 ? lonRad : Rad(lat) - lonRad * line.slope;
  if (line.acute) {
    int32_t diff = std::abs(int32_t{track} - int32_t{line.nextCrs}) % 3600;
    if (diff > 1800) diff = 3600 - diff;
    if (diff > 600) return 0;
    float xtd = 0;
    CrossTrackDist(line.toWpt.lat, line.toWpt.lon, lat, lon, line.nextWpt.lat, line.nextWpt.lon, &xtd);
    return std::fabs(xtd) <= maxXtd ? 1 : 0;
  }
  return (line.lessThan == 1 && v > line.inEqual) || (line.lessThan == 0 && v < line.inEqual) ? 1 : 0;
}

}  // namespace nav
