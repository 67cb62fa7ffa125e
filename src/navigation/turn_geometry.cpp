#include "navigation/turn_geometry.h"

#include <algorithm>
#include <cmath>

#include "database/geodesy.h"

namespace nav {

namespace {

constexpr double kTenthsPerRad = 572.9577951308232;
constexpr double kRadPerTenth = 0.0017453292519943296;
// Radius of a standard-rate turn: ground speed (kt) / (60 pi).
constexpr double kStandardRateDivisor = 188.49555921538757;
// v^2 / (g tan bank) with v in knots and the radius in nautical miles.
constexpr double kTurnRadiusFactor = 1.458e-5;

int32_t toSemicircles(double degrees) {
  // Wraps a longitude of 180 degrees or more onto the negative side instead of overflowing.
  const int64_t s = std::llround(degrees * db::kSemicirclesPerDeg);
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(s)));
}

}  // namespace

void PointAt(int32_t lat, int32_t lon, double distance, double course, int32_t* lat2, int32_t* lon2,
             double* backCourse) {
  *lat2 = lat;
  *lon2 = lon;
  if (backCourse) *backCourse = 0;
  if (!std::isfinite(distance) || !std::isfinite(course)) return;
  if (distance < 0) {
    distance = -distance;
    course += db::kPi;
  }
  course = std::fmod(course, db::kTwoPi);
  if (course < 0) course += db::kTwoPi;
  double back = 0, la = 0, lo = 0;
  db::GeoDirect(lat * db::kDegPerSemicircle, lon * db::kDegPerSemicircle, distance * db::kArcPerNm, course, &back,
                &la, &lo);
  if (!std::isfinite(la) || !std::isfinite(lo)) return;
  *lat2 = toSemicircles(la);
  *lon2 = toSemicircles(lo);
  if (backCourse) *backCourse = std::isfinite(back) ? back : 0;
}

void PointAtTenths(int32_t lat, int32_t lon, double distance, int32_t course, int32_t* lat2, int32_t* lon2,
                   double* backCourse) {
  PointAt(lat, lon, distance, NormTenths(course) * kRadPerTenth, lat2, lon2, backCourse);
}

void RangeBearing(int32_t lat1, int32_t lon1, int32_t lat2, int32_t lon2, double* distance, double* bearing) {
  float d = 0, b = 0;
  db::DistBrg(lat1, lon1, lat2, lon2, &d, &b);
  *distance = std::isfinite(d) ? d : 0.0;
  *bearing = std::isfinite(b) ? b : 0.0;
}

uint16_t BearingToTenths(double bearing) {
  if (!std::isfinite(bearing)) return 0;
  return NormTenths(static_cast<int64_t>(std::fmod(bearing, db::kTwoPi) * kTenthsPerRad + 0.5));
}

uint16_t NormTenths(int64_t tenths) {
  int64_t t = tenths % 3600;
  if (t < 0) t += 3600;
  return static_cast<uint16_t>(t);
}

int32_t FoldTenths(int64_t tenths) {
  int32_t t = NormTenths(tenths);
  if (t > 1800) t -= 3600;
  return t;
}

// ---------------------------------------------------------------- turns
double ComputeTurn(uint32_t groundSpeed, uint16_t* bank) {
  const double v = groundSpeed / 10.0;
  const double bankDeg = (*bank >= 5 ? *bank : 5) / 10.0;
  const double radius = v * v * kTurnRadiusFactor / std::tan(bankDeg * db::kDegToRad);
  const double standard = v / kStandardRateDivisor;
  if (standard > radius) {
    const double tenths = std::min(std::trunc(standard * 10.0 + 0.5), 65535.0);
    *bank = BankForRadius(groundSpeed, static_cast<uint16_t>(tenths));
    return standard;
  }
  return radius;
}

uint16_t BankForRadius(uint32_t groundSpeed, uint16_t radius) {
  if (radius == 0) return kBankLimit;
  const double v = groundSpeed / 10.0;
  const double deg = std::atan2(v * v * kTurnRadiusFactor / (radius / 10.0), 1.0) * db::kRadToDeg;
  const double bank = std::trunc(deg * 10.0 + 0.5);
  return bank > kBankLimit ? kBankLimit : static_cast<uint16_t>(bank);
}

double TurnRadiusAtBank(uint32_t groundSpeed, double bankDeg) {
  const double v = groundSpeed / 10.0;
  return v * v * kTurnRadiusFactor / std::tan(std::clamp(bankDeg, 0.5, 89.0) * db::kDegToRad);
}

double ComputeTurnForAltitude(uint32_t groundSpeed, float altitude, uint16_t* bank) {
  *bank = altitude >= kHighAltitudeFeet ? kHighAltitudeBankLimit : kBankLimit;
  return ComputeTurn(groundSpeed, bank);
}

void ComputeTurnAnticipation(uint32_t groundSpeed, uint16_t* bank, int16_t trackChange, int32_t altitude,
                             uint32_t phase, float* radius, float* initDist) {
  const double a = std::min(std::abs(static_cast<int32_t>(trackChange)) / 10.0, 120.0);
  double r = ComputeTurn(groundSpeed, bank);
  const double half = std::tan(a / 114.59155902616465);
  double y = r * half;
  // Limits by phase: the radius of a wide turn, the anticipation distance of a shallow one.
  double split = 46.0, radiusLimit = 8.59, distLimit = 3.65;
  bool radiusBelowSplit = false;  // en route up high the limits swap sides
  switch (phase) {
    case 4: radiusLimit = 2.38, distLimit = 1.0; break;
    case 5: radiusLimit = 3.41, distLimit = 1.45; break;
    case 1: case 6: case 7: radiusLimit = 4.18, distLimit = 1.78; break;
    default:
      if (altitude >= 19500) split = 24.1, radiusLimit = 93.7, distLimit = 20.0, radiusBelowSplit = true;
      break;
  }
  const bool radiusRule = radiusBelowSplit ? a < split : a > split;
  if (radiusRule) {
    if (r > radiusLimit) r = radiusLimit, y = radiusLimit * half;
  } else if (y > distLimit) {
    y = distLimit;
    r = distLimit / half;
  }
  *radius = static_cast<float>(r);
  *initDist = static_cast<float>(y);
}

int32_t TurnBackCourse(uint16_t course, int16_t trackChange, uint32_t direction) {
  int32_t back = direction == TURN_RIGHT ? course - trackChange + 1800 : course + trackChange + 1800;
  if (back > 3600) back -= 3600;
  return back;
}

void UpdateTurnPoints(int32_t fixLat, int32_t fixLon, float radius, float initDist, PathElement* e) {
  e->setRadius(radius);
  e->setInitDist(static_cast<uint16_t>(std::clamp(std::trunc(initDist * 100.0 + 0.5), 0.0, 65535.0)));
  const uint32_t dir = e->turnDir();
  const uint16_t course = e->course();
  const int32_t back = TurnBackCourse(course, e->trackChange(), dir);
  int32_t la = 0, lo = 0;
  PointAtTenths(fixLat, fixLon, initDist, back, &la, &lo);
  e->setFrom(la, lo);
  int32_t toLat = 0, toLon = 0;
  PointAtTenths(fixLat, fixLon, initDist, course, &toLat, &toLon);
  e->setTo(toLat, toLon);
  // The centre is placed from the fix, where the courses are taken: radius square to the course
  // from the turn's end, that is along the course turned towards the centre by atan(radius /
  // initDist). Near a pole a course carried the few miles to the turn's end would be turned by the
  // meridians there.
  const double off = std::atan2(static_cast<double>(radius), static_cast<double>(initDist)) * kTenthsPerRad;
  const double toCentre = course + (dir == TURN_RIGHT ? off : -off);
  PointAt(fixLat, fixLon, std::hypot(static_cast<double>(radius), static_cast<double>(initDist)),
          toCentre * kRadPerTenth, &la, &lo);
  e->setCtr(la, lo);
  e->setDist(static_cast<float>(e->trackChange() / 10.0 * db::kDegToRad * radius));
}

void ComputeArcCtr(PathElement* e) {
  double d = 0, b = 0;
  RangeBearing(e->toLat(), e->toLon(), e->fromLat(), e->fromLon(), &d, &b);
  const bool close = d < 0.1;
  if (close) d = 0.1;
  const uint32_t dir = e->turnDir();
  // The course into the arc at its start. From the element's courses when it turns less than 5
  // degrees; else from the chord at the start, which an arc turning by trackChange leaves at half
  // that angle: courses are taken where they are used, and near a pole the meridians turn a course
  // carried from the fix to the turn's start.
  int32_t toCentre = dir != TURN_RIGHT ? NormTenths(e->course() + e->trackChange() + 2700)
                                       : NormTenths(e->course() - e->trackChange() + 4500);
  if (e->trackChange() >= 50 && !close) {
    double dist = 0;
    RangeBearing(e->fromLat(), e->fromLon(), e->toLat(), e->toLon(), &dist, &b);  // the chord at the start
    const double half = e->trackChange() / 2.0, chord = b * kTenthsPerRad;
    toCentre = NormTenths(std::llround(dir != TURN_RIGHT ? chord + half - 900 : chord - half + 900));
  }
  const double theta = toCentre * kRadPerTenth - b;
  // A chord along the tangent fits no circle: the radius is held finite.
  const double c = std::max(std::abs(2.0 * std::cos(theta)), 1e-6);
  const double radius = d / c;
  int32_t la = 0, lo = 0;
  PointAtTenths(e->fromLat(), e->fromLon(), radius, toCentre, &la, &lo);
  e->setCtr(la, lo);
  e->setRadius(static_cast<float>(radius));
  if (close) {
    PointAtTenths(e->fromLat(), e->fromLon(), 2.0 * radius, toCentre, &la, &lo);
    e->setTo(la, lo);
  }
}

namespace {
// Whether (lat, lon) lies on the element's circle; the bearings (tenths) from the centre to it and
// from it to the centre.
bool onCircle(const PathElement& e, int32_t lat, int32_t lon, int32_t* fromCentre, int32_t* toCentre) {
  if (e.turnDir() != TURN_LEFT && e.turnDir() != TURN_RIGHT) return false;
  const double r = e.radius();
  if (!(r >= 0.05)) return false;
  double d = 0, b = 0;
  RangeBearing(e.ctrLat(), e.ctrLon(), lat, lon, &d, &b);
  if (std::fabs(d - r) > 0.02 + 0.02 * r) return false;
  *fromCentre = BearingToTenths(b);
  RangeBearing(lat, lon, e.ctrLat(), e.ctrLon(), &d, &b);
  *toCentre = BearingToTenths(b);
  return true;
}
uint16_t inboundCourse(const PathElement& e) {
  return NormTenths(e.turnDir() == TURN_RIGHT ? e.course() - e.trackChange() : e.course() + e.trackChange());
}
}  // namespace

// On a circle turned clockwise (right) the course runs 90 degrees left of the bearing to the centre
// and 90 degrees right of the bearing from it; the other way round for a left turn.
uint16_t ArcStartCourse(const PathElement& e) {
  int32_t out = 0, in = 0;
  if (!onCircle(e, e.fromLat(), e.fromLon(), &out, &in)) return inboundCourse(e);
  return NormTenths(in + (e.turnDir() == TURN_RIGHT ? 2700 : 900));
}

uint16_t ArcEndCourse(const PathElement& e) {
  int32_t out = 0, in = 0;
  if (!onCircle(e, e.toLat(), e.toLon(), &out, &in)) return e.course();
  return NormTenths(in + (e.turnDir() == TURN_RIGHT ? 2700 : 900));
}

uint16_t ArcInboundAtCentre(const PathElement& e) {
  int32_t out = 0, in = 0;
  if (!onCircle(e, e.fromLat(), e.fromLon(), &out, &in)) return inboundCourse(e);
  return NormTenths(out + (e.turnDir() == TURN_RIGHT ? 900 : 2700));
}

void BuildTurnArc(int32_t lat, int32_t lon, uint16_t startCourse, float radius, uint16_t endCourse, uint32_t direction,
                  PathElement* e) {
  if (direction != TURN_LEFT && direction != TURN_RIGHT)
    direction = FoldTenths(static_cast<int32_t>(endCourse) - startCourse) < 0 ? TURN_LEFT : TURN_RIGHT;
  const bool left = direction == TURN_LEFT;
  const int32_t toCentre = NormTenths(startCourse + (left ? 2700 : 900));
  const int32_t centreToEnd = NormTenths(endCourse + (left ? 900 : 2700));
  int32_t cLat = 0, cLon = 0, eLat = 0, eLon = 0;
  double back = 0;
  PointAtTenths(lat, lon, radius, toCentre, &cLat, &cLon, &back);
  PointAtTenths(cLat, cLon, radius, centreToEnd, &eLat, &eLon);
  const double endBearing = centreToEnd * kRadPerTenth;
  double theta = left ? back - endBearing : endBearing - back;
  if (theta < 0) theta += db::kTwoPi;
  int32_t change = static_cast<int32_t>(std::abs(std::trunc(theta * kTenthsPerRad + 0.5))) % 3600;
  // An arc that rounds to a whole turn is no turn at all (not a full circle's length).
  if (change == 0) theta = 0;
  e->setCtr(cLat, cLon);
  e->setFrom(lat, lon);
  e->setTo(eLat, eLon);
  e->setRadius(radius);
  e->setDist(static_cast<float>(theta * radius));
  e->setTrackChange(static_cast<int16_t>(change));
  e->setCourse(endCourse);
  const bool turn = change >= 50 && change <= 3200 && radius >= 0.1f;
  e->setTurnDir(turn ? direction : TURN_NONE);
}

}  // namespace nav
