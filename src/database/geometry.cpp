// ECEF conversions, planes, glide path, geoid height, wind triangle, vertical-speed filter and
// days in a month.
#include "database/geometry.h"

#include <algorithm>
#include <cmath>

#include "database/geodesy.h"

namespace db {

namespace {

// Radius of curvature east-west, a / sqrt(1 - e2 sin2). Near the equator the first series term is
// enough: for sinPhi below 0.0001 the next term is around 1e-21 of the result, far below a
// double's precision.
double primeVerticalRadius(double sinPhi) {
  const double s2 = sinPhi * sinPhi;
  if (std::fabs(sinPhi) < 0.0001) return kWgsA * (1.0 + kWgsE2 * s2 / 2.0);
  return kWgsA / std::sqrt(1.0 - kWgsE2 * s2);
}

// Radians as Semicircles, truncated, wrapped to 32 bits (pi gives -2^31).
int32_t toSemicircles(double radians) {
  const double units = radians / kRadPerSemicircle;
  // Converting NaN or infinity to an integer is undefined, so such input gives 0.
  if (!std::isfinite(units)) return 0;
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(units)));
}

double dot(const EcefVec& a, double nx, double ny, double nz) { return a.x * nx + a.y * ny + a.z * nz; }

// The one filter state of the process: each FilterVertSpeed call starts from what the previous
// call left here, so samples must come in time order.
VertSpeedFilterState filter;

}  // namespace

void LatLonToEcef(int32_t lat, int32_t lon, float height, EcefVec* out) {
  const double phi = lat * kRadPerSemicircle, lambda = lon * kRadPerSemicircle;
  const double sinPhi = std::sin(phi), cosPhi = std::cos(phi);
  const double n = primeVerticalRadius(sinPhi);
  const double h = height;
  out->x = (h + n) * cosPhi * std::cos(lambda);
  out->y = (h + n) * cosPhi * std::sin(lambda);
  // Equals (n (1 - e2) + h) sin phi: along the polar axis the ellipsoid's radius term is shorter
  // by the factor 1 - e2.
  out->z = (h + n) * sinPhi - n * kWgsE2 * sinPhi;
}

void EcefToLatLon(const EcefVec& p, int32_t* lat, int32_t* lon, float* height) {
  // The earth's centre has no latitude or longitude, and the division by rho below would be 0 / 0.
  if (p.x == 0.0 && p.y == 0.0 && p.z == 0.0) {
    *lat = *lon = 0;
    *height = 0.0f;
    return;
  }
  const double rho = std::sqrt(p.x * p.x + p.y * p.y);
  // Within 10 m of the polar axis longitude means little and rho / cosPhi breaks down, so the
  // point is taken as the pole itself: 0x40000000 units are 90 degrees.
  if (rho < 10.0) {
    *lat = p.z >= 0.0 ? 0x40000000 : -0x40000000;
    *lon = 0;
    *height = static_cast<float>(std::fabs(p.z) - kWgsB);
    return;
  }
  // Bowring's closed solution: t is the tangent of the reduced latitude, s and c its sine and
  // cosine, so no iteration is needed.
  const double t = p.z / rho * kWgsAOverB;
  double s, c;
  // Near the equator c is almost 1 and 1 - c * c would lose about half the digits of s; the
  // small-angle forms keep them.
  if (std::fabs(t) < 0.0001) {
    s = t;
    c = 1.0 - t * t / 2.0;
  } else {
    c = std::sqrt(1.0 / (t * t + 1.0));
    // The square root drops the sign; copysign restores the hemisphere.
    s = std::copysign(std::sqrt(1.0 - c * c), t);
  }
  const double num = p.z + kWgsEp2B * s * s * s;
  const double den = rho - kWgsE2A * c * c * c;
  const double phi = std::atan(num / den);
  const double hyp = std::sqrt(num * num + den * den);
  const double cosPhi = den / hyp, sinPhi = num / hyp;
  // From rho = (n + height) cosPhi follows the height stored below.
  const double n = primeVerticalRadius(sinPhi);
  *lat = toSemicircles(phi);
  *lon = toSemicircles(std::atan2(p.y, p.x));
  *height = static_cast<float>(rho / cosPhi - n);
}

// Bilinear interpolation in a one-degree grid: row r lies at latitude 90 - r, column c at
// longitude c east, values in hundredths. The grid must have rows 0 to 180 and columns 0 to 359.
double GetGeoidHeight(int32_t lat, int32_t lon) {
  const double latDeg = lat * kDegPerSemicircle;
  double lonDeg = lon * kDegPerSemicircle;
  if (lonDeg < 0.0) {
    lonDeg += 360.0;
  } else if (lonDeg >= 360.0) {
    lonDeg -= 360.0;
  }
  const int c0 = std::clamp(static_cast<int>(lonDeg), 0, 359);
  // East of column 359 the grid closes on column 0.
  const int c1 = c0 == 359 ? 0 : c0 + 1;
  // r is the row south of the point. Latitude 45.25 gives r = 45 and fy = 0.25, so row 44 (46
  // degrees) weighs 0.25 and row 45 weighs 0.75. The clamp keeps r at 180 for the south pole,
  // where fy = 0 picks the last row alone.
  const int r = std::clamp(static_cast<int>(90.0 - latDeg + 1.0), 1, 180);
  const double fx = lonDeg - c0;
  const double fy = latDeg - (90 - r);
  return (GeoidGrid[r - 1][c1] * fx * fy + GeoidGrid[r - 1][c0] * (1.0 - fx) * fy +
          GeoidGrid[r][c0] * (1.0 - fx) * (1.0 - fy) + GeoidGrid[r][c1] * fx * (1.0 - fy)) /
         100.0;
}

void LocalLevelPlane(const GeoPoint& point, EcefVec* ecef, GeoPlane* plane) {
  LatLonToEcef(point.lat, point.lon, point.height, ecef);
  const double phi = point.lat * kRadPerSemicircle, lambda = point.lon * kRadPerSemicircle;
  plane->nx = std::cos(phi) * std::cos(lambda);
  plane->ny = std::cos(phi) * std::sin(lambda);
  plane->nz = std::sin(phi);
  // Makes the plane pass through the point; with the normal pointing up, DistToPlane is positive
  // above it.
  plane->d = -dot(*ecef, plane->nx, plane->ny, plane->nz);
}

// Signed distance, positive on the side the normal points to. The normal need not have unit
// length; a zero normal gives 0.
double DistToPlane(const EcefVec& p, const GeoPlane& plane) {
  const double norm = std::sqrt(plane.nx * plane.nx + plane.ny * plane.ny + plane.nz * plane.nz);
  if (norm == 0.0) return 0.0;
  return (dot(p, plane.nx, plane.ny, plane.nz) + plane.d) / norm;
}

double EcefDistance(const EcefVec& a, const EcefVec& b) {
  const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

namespace {

// The approach planes with point A at `distanceA` metres along the final course.
void approachPlanes(int32_t thrLat, int32_t thrLon, double thrHeight, double course, double distanceA,
                    double crossingHeight, double pathAngle, EcefVec* pointA, GeoPlane* coursePlane, EcefVec* pointB,
                    GeoPlane* levelPlane, GeoPlane* planeA, GeoPlane* planeB) {
  EcefVec p;
  GeoPlane level;
  LocalLevelPlane(GeoPoint{thrLat, thrLon, static_cast<float>(thrHeight)}, &p, &level);
  const double phi = thrLat * kRadPerSemicircle, lambda = thrLon * kRadPerSemicircle;
  const double sinC = std::sin(course), cosC = std::cos(course);
  const double sinPhi = std::sin(phi), cosPhi = std::cos(phi);
  const double sinLam = std::sin(lambda), cosLam = std::cos(lambda);
  // sin C x east + cos C x north.
  const double dx = -sinC * sinLam - cosC * sinPhi * cosLam;
  const double dy = sinC * cosLam - cosC * sinPhi * sinLam;
  const double dz = cosC * cosPhi;

  // Points lie on a straight line in the threshold's level plane, not on the curved earth: 3048 m
  // out, the line is about 0.7 m above the ellipsoid.
  auto along = [&](double metres) { return EcefVec{p.x + metres * dx, p.y + metres * dy, p.z + metres * dz}; };
  // The normal points back against the course, so DistToPlane is positive before the point and
  // negative beyond it.
  auto facing = [&](const EcefVec& through) { return GeoPlane{-dx, -dy, -dz, dot(through, dx, dy, dz)}; };

  *pointA = along(distanceA);
  *planeA = facing(*pointA);
  // Point B is where a path crossing the threshold at crossingHeight meets the level plane: 15 m
  // at 3 degrees gives about 286 m past the threshold. A zero angle leaves B at the threshold.
  const double tanAngle = std::tan(pathAngle);
  *pointB = along(tanAngle != 0.0 ? crossingHeight / tanAngle : 0.0);
  *planeB = facing(*pointB);
  // Course direction x up gives a normal to the right of the course, so DistToPlane is positive
  // right of the centre line.
  GeoPlane cp;
  cp.nx = dy * level.nz - dz * level.ny;
  cp.ny = dz * level.nx - dx * level.nz;
  cp.nz = dx * level.ny - dy * level.nx;
  cp.d = -dot(p, cp.nx, cp.ny, cp.nz);
  *coursePlane = cp;
  *levelPlane = level;
}

}  // namespace

void CalcApprPlanesCrs(int32_t thrLat, int32_t thrLon, double thrHeight, double finalCourse, double crossingHeight,
                       double pathAngle, EcefVec* pointA, GeoPlane* coursePlane, EcefVec* pointB, GeoPlane* levelPlane,
                       GeoPlane* planeA, GeoPlane* planeB) {
  approachPlanes(thrLat, thrLon, thrHeight, finalCourse, 3048.0, crossingHeight, pathAngle, pointA, coursePlane,
                 pointB, levelPlane, planeA, planeB);
}

void CalcApprPlanesPts(int32_t thrLat, int32_t thrLon, double thrHeight, int32_t lat2, int32_t lon2,
                       double crossingHeight, double pathAngle, float* finalCourse, EcefVec* pointA,
                       GeoPlane* coursePlane, EcefVec* pointB, GeoPlane* levelPlane, GeoPlane* planeA,
                       GeoPlane* planeB) {
  float distance = 0, course = 0;
  // The ellipsoid is used at any length, where DistBrg would take the flat formula for short ones.
  // Point A then lies 305 m beyond the second point.
  DistBrgEllipsoid(thrLat, thrLon, lat2, lon2, &distance, &course);
  *finalCourse = course;
  approachPlanes(thrLat, thrLon, thrHeight, course, distance * 1852.0 + 305.0, crossingHeight, pathAngle, pointA,
                 coursePlane, pointB, levelPlane, planeA, planeB);
}

// Compares the elevation angle seen from origin with pathAngle (radians); the deviation is
// positive above the path. The origin must lie in levelPlane, as point B does, for height / range
// to be the sine of that angle.
void CalcGlidePathDev(const EcefVec& aircraft, double pathAngle, const EcefVec& origin, const GeoPlane& levelPlane,
                      float* deviation, float* fullScale) {
  const double range = EcefDistance(origin, aircraft);
  const double height = DistToPlane(aircraft, levelPlane);
  // Rounding can push the ratio just past 1, where asin would return NaN; at the origin itself
  // both outputs become 0.
  const double diff = range > 0.0 ? std::asin(std::clamp(height / range, -1.0, 1.0)) - pathAngle : 0.0;
  *deviation = static_cast<float>(std::sin(diff) * range);
  *fullScale = static_cast<float>(std::tan(pathAngle / 4.0) * range);
}

// Solves A = B + C for the side the mode names: 0 gives A, 1 gives B, any other value C. The
// solved side's pointers are only written. Directions are degrees, and C's is where it comes from.
void SolveWindTriangle(float* dirA, int32_t* magA, float* dirB, int32_t* magB, float* dirC, int32_t* magC, int mode) {
  constexpr float kDegToRadF = 0.017453287f;
  constexpr float kHalfPiF = 1.5707964f;
  constexpr float kTwoPiF = 6.2831855f;
  struct Vec {
    float x, y;
  };
  auto components = [&](float direction, int32_t magnitude) {
    float theta = direction * kDegToRadF - kHalfPiF;
    // Turns a compass direction into an angle counterclockwise from east, so x is east and y
    // north: 90 degrees gives (magnitude, 0).
    theta = theta <= 0.0f ? -theta : kTwoPiF - theta;
    return Vec{magnitude * std::cos(theta), magnitude * std::sin(theta)};
  };
  auto windComponents = [&](float fromDirection, int32_t magnitude) {
    return components(std::fmod(fromDirection + 180.0f, 360.0f), magnitude);
  };
  Vec r{};
  float* dirOut = dirA;
  int32_t* magOut = magA;
  if (mode == 0) {
    const Vec b = components(*dirB, *magB), c = windComponents(*dirC, *magC);
    r = {b.x + c.x, b.y + c.y};
  } else if (mode == 1) {
    const Vec a = components(*dirA, *magA), c = windComponents(*dirC, *magC);
    r = {a.x - c.x, a.y - c.y};
    dirOut = dirB;
    magOut = magB;
  } else {
    const Vec a = components(*dirA, *magA), b = components(*dirB, *magB);
    r = {a.x - b.x, a.y - b.y};
    dirOut = dirC;
    magOut = magC;
  }
  // Truncated, not rounded: 99.9 gives 99, and a result shorter than 1 counts as zero with no
  // direction computed.
  const int32_t magnitude = static_cast<int32_t>(std::sqrt(r.x * r.x + r.y * r.y));
  float direction = 0.0f;
  if (magnitude != 0) {
    // Back to a compass angle; the extra full turn in 5 pi/2 keeps the value positive. East, atan2
    // = 0, gives pi/2, or 90 degrees.
    float angle = std::fmod(5.0f * kHalfPiF - std::atan2(r.y, r.x), kTwoPiF);
    if (angle < 0.0f) angle += kTwoPiF;
    direction = std::fmod(angle / kDegToRadF, 360.0f);
  }
  // C was reversed on the way in, so its solved direction is reversed back.
  if (mode == 2) direction = std::fmod(direction + 180.0f, 360.0f);
  *dirOut = direction;
  *magOut = magnitude;
}

// A two-state Kalman filter over altitude and rate: predict over dt, then correct both by the
// measured altitude z. Returns the new rate.
float FilterVertSpeed(float z, float dt) {
  VertSpeedFilterState& f = filter;
  const float predicted = f.altitude + f.rate * dt;
  const float residual = z - predicted;
  float p11 = 0, p12 = 0, p22 = 0, s = 0;
  // Reads only the stored covariance and writes locals, so a second call replaces the first
  // prediction instead of adding to it. q is the acceleration variance, 36 that of the
  // measurement.
  auto propagate = [&](float q) {
    p11 = f.p11 + 2.0f * dt * f.p12 + dt * dt * f.p22 + q * dt * dt * dt * dt / 4.0f;
    p12 = f.p12 + dt * f.p22 + q * dt * dt * dt / 2.0f;
    p22 = f.p22 + q * dt * dt;
    s = p11 + 36.0f;
  };
  propagate(2.5921f);
  // With p11 = 64, s is 100 and a miss above 30 repeats the prediction with 25 times the noise,
  // which raises the gains so that the filter follows a sudden change.
  if (residual * residual > 9.0f * s) propagate(64.8025f);  // a three-sigma miss
  const float k1 = p11 / s, k2 = p12 / s;
  f.altitude = predicted + k1 * residual;
  f.rate = f.rate + k2 * residual;
  f.p11 = (1.0f - k1) * p11;
  f.p12 = (1.0f - k1) * p12;
  // Needs the predicted p12, not the f.p12 just corrected.
  f.p22 = p22 - k2 * p12;
  return f.rate;
}

// The reference stays bound to the live state, so later filter calls and resets show through it.
const VertSpeedFilterState& VertSpeedFilter() { return filter; }
void VertSpeedFilterReset() { filter = VertSpeedFilterState{}; }

// The first two arguments are ignored; a month outside 1 to 12 gives 31.
void GetDaysInMonth(int, int, int month, int year, uint8_t* days) {
  static constexpr uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) {
    *days = 31;
    return;
  }
  // The year must be given in full: February has 29 days in 2000 but 28 in 1900.
  const bool leap = year % 400 == 0 || (year % 4 == 0 && year % 100 != 0);
  *days = static_cast<uint8_t>(kDays[month - 1] + (month == 2 && leap ? 1 : 0));
}

// Lowers a day past the month's end, such as 31 April to 30; a day of 0 stays 0.
void ClampDayOfMonth(uint8_t* day, int month, int year) {
  uint8_t days = 31;
  GetDaysInMonth(0, 0, month, year, &days);
  if (*day > days) *day = days;
}

}  // namespace db
