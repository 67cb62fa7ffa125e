// Distances and courses on the earth: flat formula, WGS-84 inverse and direct problems, and the
// great circle on a sphere.
#include "database/geodesy.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace db {

namespace {

// The split paths (pole to other hemisphere, through a pole, across a pole) call the solvers
// again on simpler paths; this bounds that nesting whatever the input.
constexpr int kMaxNesting = 4;

double degrees(int32_t semicircles) { return semicircles * kDegPerSemicircle; }

// A longitude in degrees as Semicircles, truncated and wrapped to 32 bits (a value of 180 degrees
// or more wraps to the negative side instead of overflowing).
uint32_t wrappedSemicircles(double lon) {
  if (!std::isfinite(lon)) return 0;
  const double reduced = std::fmod(lon, 360.0);
  return static_cast<uint32_t>(static_cast<int64_t>(reduced * kSemicirclesPerDeg));
}

void wgsInverse(double lat1, double lon1, double lat2, double lon2, double* distance, double* course, int nesting);

// Two legs through the point (viaLat, viaLon): distances added, the course of the first leg.
void wgsTwoLegs(double lat1, double lon1, double viaLat, double viaLon, double lat2, double lon2, double* distance,
                double* course, int nesting) {
  double d1 = 0, c1 = 0, d2 = 0, c2 = 0;
  wgsInverse(lat1, lon1, viaLat, viaLon, &d1, &c1, nesting + 1);
  wgsInverse(viaLat, viaLon, lat2, lon2, &d2, &c2, nesting + 1);
  *distance = d1 + d2;
  *course = c1;
}

void wgsInverse(double lat1, double lon1, double lat2, double lon2, double* distance, double* course, int nesting) {
  const double f = kWgsFlatInverse;
  if (nesting < kMaxNesting && ((lat1 == -90.0 && lat2 > 0.0) || (lat1 == 90.0 && lat2 < 0.0))) {
    wgsTwoLegs(lat1, lon1, 0.0, lon2, lat2, lon2, distance, course, nesting);
    return;
  }
  // Longitude difference as a wrapping 32-bit difference of Semicircles: always the short way.
  const int32_t dLon = static_cast<int32_t>(wrappedSemicircles(lon2) - wrappedSemicircles(lon1));
  const double L = dLon / kSemicirclesPerRad;

  const double phi1 = lat1 * kDegToRad, phi2 = lat2 * kDegToRad;
  // The reduced latitudes' sines and cosines straight from tan U = (1 - f) tan phi.
  const double y1 = kWgsOneMinusFlatInverse * std::sin(phi1), x1 = std::cos(phi1);
  const double y2 = kWgsOneMinusFlatInverse * std::sin(phi2), x2 = std::cos(phi2);
  const double h1 = std::sqrt(x1 * x1 + y1 * y1), h2 = std::sqrt(x2 * x2 + y2 * y2);
  const double sinU1 = y1 / h1, cosU1 = x1 / h1, sinU2 = y2 / h2, cosU2 = x2 / h2;
  const double sinU1sinU2 = sinU1 * sinU2, cosU1cosU2 = cosU1 * cosU2;
  const double cosU1sinU2 = cosU1 * sinU2, sinU1cosU2 = sinU1 * cosU2;

  double lambda = L;
  double sinLambda = 0, cosLambda = 1, sinSigma = 0, cosSigma = 1, sigma = 0, cos2Alpha = 1, cos2SigmaM = 0;
  double previousStep = std::numeric_limits<double>::infinity();
  bool settled = false;
  for (int counter = 0;; ++counter) {
    sinLambda = std::sin(lambda);
    cosLambda = std::cos(lambda);
    const double a = cosU2 * sinLambda;
    const double b = cosU1sinU2 - sinU1cosU2 * cosLambda;
    sinSigma = std::sqrt(a * a + b * b);
    cosSigma = sinU1sinU2 + cosU1cosU2 * cosLambda;
    sigma = AtanFull(sinSigma, cosSigma);
    const double p = cosU1cosU2 * sinLambda;
    double sinAlpha = 0;
    if (p == 0.0 || sinSigma == 0.0) {
      cos2Alpha = 1.0;
    } else {
      sinAlpha = p / sinSigma;
      cos2Alpha = 1.0 - sinAlpha * sinAlpha;
    }
    cos2SigmaM = cos2Alpha == 0.0 ? 0.0 : cosSigma - 2.0 * sinU1sinU2 / cos2Alpha;
    const double C = f / 16.0 * cos2Alpha * (4.0 + f * (4.0 - 3.0 * cos2Alpha));
    const double next =
        L + (1.0 - C) * f * sinAlpha *
                (sigma + C * sinSigma * (cos2SigmaM + C * cosSigma * (2.0 * cos2SigmaM * cos2SigmaM - 1.0)));
    const double step = std::fabs(next - lambda);
    // Settled: one more evaluation at the settled lambda, so that the distance carries the last
    // step too (about 1 m per degree of longitude on the equator otherwise).
    if (step < 1e-6 && settled) break;
    if (step < 1e-6) {
      settled = true;
      lambda = next;
      continue;
    }
    // No convergence (nearly antipodal points): go through the pole on the start's side.
    if ((counter >= 10 && !(step < previousStep)) || counter >= 200 || !std::isfinite(next)) {
      if (nesting < kMaxNesting) {
        wgsTwoLegs(lat1, lon1, lat1 >= 0.0 ? 90.0 : -90.0, 0.0, lat2, lon2, distance, course, nesting);
        return;
      }
      break;
    }
    previousStep = step;
    lambda = next;
  }

  const double u2 = kWgsEp2Inverse * cos2Alpha;
  const double A = 1.0 + u2 / 64.0 * (16.0 - 3.0 * u2);
  const double B = u2 / 8.0 * (2.0 - u2);
  const double dSigma =
      B * sinSigma * (cos2SigmaM + B / 4.0 * cosSigma * (2.0 * cos2SigmaM * cos2SigmaM - 1.0));
  *distance = kWgsPolarAxisNm * A * (sigma - dSigma);

  if (lat1 == 90.0 || lat1 == -90.0) {
    // From a pole every course is south (or north); the meridian's longitude names it.
    double c = std::fmod(lon2 * kDegToRad, kTwoPi);
    if (c < 0.0) c += kTwoPi;
    *course = c;
    return;
  }
  const double x = cosU2 * sinLambda;
  const double y = cosU1sinU2 - sinU1cosU2 * cosLambda;
  *course = (x == 0.0 && y == 0.0) ? 0.0 : AtanFull(x, y);
}

void geoDirect(double lat1, double lon1, double arc, double course, double* endCourse, double* lat2, double* lon2,
               int nesting) {
  const double f = kWgsFlatDirect;
  const double ep2 = kWgsEp2Direct;
  if (arc == 0.0) {
    *lat2 = lat1;
    *lon2 = lon1;
    *endCourse = 0.0;
    return;
  }
  double turns = 0;
  const double s = std::modf(arc / kTwoPi, &turns) * kTwoPi;
  if (lat1 > 180.0) lat1 -= 180.0;
  lat1 = std::clamp(lat1, -90.0, 90.0);
  if (course < 0.0) {
    course += kTwoPi;
  } else if (course > kTwoPi) {
    course -= kTwoPi;
  }

  const bool polar = lat1 == 90.0 || lat1 == -90.0;
  double meridian = 0.0;
  if (polar) {
    meridian = course;
    course = lat1 > 0.0 ? kPi : 0.0;
  }

  if ((course == 0.0 || course == kPi) && nesting < kMaxNesting) {
    // Along a meridian: past the pole ahead the path goes on down the opposite meridian.
    const double pole = course == 0.0 ? 90.0 : -90.0;
    double toPole = 0, unused = 0;
    DistBrgDegWgs(lat1, lon1, pole, lon1, &toPole, &unused);
    const double rest = s - toPole * kArcPerNm;
    if (rest > 0.0) {
      double next = (polar ? meridian : lon1 * kDegToRad) + kPi;
      WrapPi(&next);
      geoDirect(pole, 0.0, rest, next, endCourse, lat2, lon2, nesting + 1);
      return;
    }
  }

  const double phi1 = lat1 * kDegToRad;
  const double beta1 = std::atan(kWgsOneMinusFlatDirect * std::tan(phi1));
  const double sinBeta1 = std::sin(beta1), cosBeta1 = std::cos(beta1);
  const double sinCourse = std::sin(course), cosCourse = std::cos(course);
  const double g = cosBeta1 * cosCourse;
  const double h = cosBeta1 * sinCourse;
  const double w = 1.0 + ep2 * sinBeta1 * sinBeta1 / 2.0;
  const double m = (1.0 - h * h) * w;
  // The series takes the distance over the equatorial radius; the arc counts one minute per
  // nautical mile, a sphere 0.18 % smaller.
  const double s0 = s / (kArcPerNm * kWgsEquatorialAxisNm) / kWgsOneMinusFlatDirect;
  const double sinS0 = std::sin(s0), cosS0 = std::cos(s0);
  const double u = (g * sinBeta1 * sinS0 + sinBeta1 * sinBeta1 * cosS0) * w;
  const double d = sinS0 * cosS0;
  const double t = (1.25 * cosS0 * cosS0 - 1.625) * d + (1.375 - cosS0 * cosS0) * s0;

  // The arc on the auxiliary sphere, to second order in e'2 (e'2 / 8 = 0.00084243709278375).
  double sigma = s0 + 0.00084243709278375 *
                          ((d - s0) * 2.0 * m - 4.0 * sinS0 * u +
                           ep2 * (5.0 * u * u * d + m * m * t + ((2.0 * s0 - 5.0 * d) * cosS0 + 3.0 * sinS0) * m * u));
  if (sigma < 0.0) sigma += kTwoPi;
  const double sinSigma = std::sin(sigma), cosSigma = std::cos(sigma);

  double back;
  if (polar) {
    back = course + kPi;
  } else {
    back = h == 0.0 ? 0.0 : kPi / 2.0 - std::atan((g * cosSigma - sinBeta1 * sinSigma) / h);
    if (course <= kPi) back += kPi;
  }
  if (back < 0.0) back += kTwoPi;
  *endCourse = back;

  double lambda = 0.0;
  if (sinCourse * sinSigma != 0.0) {
    lambda = kPi / 2.0 - std::atan((cosBeta1 * cosSigma - sinBeta1 * sinSigma * cosCourse) / (sinCourse * sinSigma));
    if (course > kPi) {
      lambda -= kPi;
    } else if (course < kPi && sigma > kPi) {
      lambda += kPi;
    }
  }
  double lon = polar ? meridian
                     : h * f * (1.5 * f * (u * sinS0 + (s0 - d) * m / 2.0) - s0) + lon1 * kDegToRad + lambda;
  WrapPi(&lon);

  const double sinBeta2 = g * sinSigma + sinBeta1 * cosSigma;
  const double along = g * cosSigma - sinBeta1 * sinSigma;
  const double k = along * along + h * h;
  const double lat = k == 0.0 ? (sinBeta2 >= 0.0 ? kPi / 2.0 : -kPi / 2.0)
                              : std::atan(sinBeta2 / (std::sqrt(k) * kWgsOneMinusFlatDirect));
  *lat2 = lat * kRadToDeg;
  *lon2 = lon * kRadToDeg;
}

}  // namespace

double AtanFull(double y, double x) {
  if (x == 0.0) return y < 0.0 ? 3.0 * kPi / 2.0 : kPi / 2.0;
  double a = std::atan(y / x);
  if (x < 0.0) {
    a += kPi;
  } else if (y < 0.0) {
    a += kTwoPi;
  }
  return a;
}

double AngleDiff180(double a, double b) {
  double d = a - b;
  if (d < -180.0) {
    d += 360.0;
  } else if (d > 180.0) {
    d -= 360.0;
  }
  return d;
}

void WrapPi(double* angle) {
  if (*angle > kPi) {
    *angle -= kTwoPi;
  } else if (*angle < -kPi) {
    *angle += kTwoPi;
  }
}

void DistBrgFlatDeg(double lat1, double lon1, double lat2, double lon2, double* distance, double* course) {
  const double phi1 = lat1 * kDegToRad, phi2 = lat2 * kDegToRad;
  const double mid = (phi1 + phi2) / 2.0;
  double sign = lon1 <= lon2 ? 1.0 : -1.0;
  double dLon = std::fabs(lon2 - lon1) * kDegToRad;
  if (dLon > kPi) {
    dLon = kTwoPi - dLon;
    sign = -sign;
  }
  const double dx = std::cos(mid) * dLon;
  const double dy = phi2 - phi1;
  *distance = std::sqrt(dy * dy + dx * dx) * kFlatEarthRadiusNm;
  double c = std::atan2(dx, dy);
  if (sign < 0.0) c = kTwoPi - c;
  if (c >= kTwoPi) c -= kTwoPi;  // due north measured westward
  *course = c;
}

void DistBrgFlat(int32_t lat1, int32_t lon1, int32_t lat2, int32_t lon2, float* distance, float* course) {
  double d = 0, c = 0;
  DistBrgFlatDeg(degrees(lat1), degrees(lon1), degrees(lat2), degrees(lon2), &d, &c);
  *distance = static_cast<float>(d);
  *course = static_cast<float>(c);
}

void DistBrgWgs(double lat1, double lon1, double lat2, double lon2, double* distance, double* course) {
  wgsInverse(lat1, lon1, lat2, lon2, distance, course, 0);
}

namespace {

// The ellipsoid's last answers by a hash of their pair of points: the navigation asks for the same
// pairs (a leg's ends, a fix and the next) many times a second, and an answer is the same every
// time. Each unit in a process navigates on its own thread, so each thread has its own.
struct EllipsoidAnswer {
  int32_t lat1 = 0, lon1 = 0, lat2 = 0, lon2 = 0;
  float distance = 0, course = 0;
  bool used = false;
};
constexpr std::size_t kEllipsoidAnswers = 256;

EllipsoidAnswer& ellipsoidAnswerSlot(int32_t lat1, int32_t lon1, int32_t lat2, int32_t lon2) {
  thread_local EllipsoidAnswer answers[kEllipsoidAnswers];
  uint64_t h = static_cast<uint32_t>(lat1) * 0x9E3779B97F4A7C15ull;
  h = (h ^ static_cast<uint32_t>(lon1)) * 0xC2B2AE3D27D4EB4Full;
  h = (h ^ static_cast<uint32_t>(lat2)) * 0x165667B19E3779F9ull;
  h = (h ^ static_cast<uint32_t>(lon2)) * 0x9E3779B97F4A7C15ull;
  return answers[(h >> 32) % kEllipsoidAnswers];
}

}  // namespace

void DistBrgEllipsoid(int32_t lat1, int32_t lon1, int32_t lat2, int32_t lon2, float* distance, float* course) {
  EllipsoidAnswer& a = ellipsoidAnswerSlot(lat1, lon1, lat2, lon2);
  if (!a.used || a.lat1 != lat1 || a.lon1 != lon1 || a.lat2 != lat2 || a.lon2 != lon2) {
    double d = 0, c = 0;
    DistBrgWgs(degrees(lat1), degrees(lon1), degrees(lat2), degrees(lon2), &d, &c);
    a = EllipsoidAnswer{lat1, lon1, lat2, lon2, static_cast<float>(d), static_cast<float>(c), true};
  }
  *distance = a.distance;
  *course = a.course;
}

void DistBrgDegWgs(double lat1, double lon1, double lat2, double lon2, double* distance, double* course) {
  if (std::fabs(lat1 - lat2) < 0.34 && std::fabs(AngleDiff180(lon1, lon2)) < 0.34) {
    DistBrgFlatDeg(lat1, lon1, lat2, lon2, distance, course);
  } else {
    DistBrgWgs(lat1, lon1, lat2, lon2, distance, course);
  }
}

void DistBrg(int32_t lat1, int32_t lon1, int32_t lat2, int32_t lon2, float* distance, float* course) {
  const int64_t dLat = static_cast<int64_t>(lat1) - lat2;
  const int64_t dLon = static_cast<int64_t>(lon1 >> 1) - (lon2 >> 1);
  const int64_t absLon = dLon < 0 ? -dLon : dLon;
  if ((dLat < 0 ? -dLat : dLat) < 0x80000 && (absLon < 0x40000 || absLon >= 0x7FFC0001)) {
    DistBrgFlat(lat1, lon1, lat2, lon2, distance, course);
  } else {
    DistBrgEllipsoid(lat1, lon1, lat2, lon2, distance, course);
  }
}

uint16_t DistBrgRounded(int32_t lat1, int32_t lon1, int32_t lat2, int32_t lon2, uint32_t* tenths, uint16_t* degreesOut) {
  double d = 0, c = 0;
  DistBrgDegWgs(degrees(lat1), degrees(lon1), degrees(lat2), degrees(lon2), &d, &c);
  *tenths = static_cast<uint32_t>(d * 10.0 + 0.5);
  *degreesOut = static_cast<uint16_t>(c * kRadToDeg + 0.5);
  return *degreesOut;
}

void GeoDirect(double lat1, double lon1, double arc, double course, double* endCourse, double* lat2, double* lon2) {
  geoDirect(lat1, lon1, arc, course, endCourse, lat2, lon2, 0);
}

void GeoDirectRad(float lat1, float lon1, float arc, float course, float* endCourse, float* lat2, float* lon2) {
  double back = 0, la = 0, lo = 0;
  GeoDirect(lat1 * kRadToDeg, lon1 * kRadToDeg, arc, course, &back, &la, &lo);
  *endCourse = static_cast<float>(back);
  *lat2 = static_cast<float>(la * kDegToRad);
  *lon2 = static_cast<float>(lo * kDegToRad);
}

void DistBrgDeg(double lat1, double lon1, double lat2, double lon2, double* distance, double* course) {
  const double phi1 = lat1 * kDegToRad, phi2 = lat2 * kDegToRad;
  const double dLon = (lon2 - lon1) * kDegToRad;
  const double sinDPhi = std::sin((phi2 - phi1) / 2.0), sinDLon = std::sin(dLon / 2.0);
  const double hav = sinDPhi * sinDPhi + std::cos(phi1) * std::cos(phi2) * sinDLon * sinDLon;
  const double central = 2.0 * std::atan2(std::sqrt(hav), std::sqrt(std::max(0.0, 1.0 - hav)));
  *distance = central * kRadToDeg * 60.0;
  // No course from a point to itself (or from a pole): straight south in the northern
  // hemisphere, north in the southern.
  if (std::sin(central) * std::cos(phi1) == 0.0) {
    *course = lat1 < 0.0 ? 0.0 : 180.0;
    return;
  }
  const double y = std::sin(dLon) * std::cos(phi2);
  const double x = std::cos(phi1) * std::sin(phi2) - std::sin(phi1) * std::cos(phi2) * std::cos(dLon);
  double c = std::atan2(y, x) * kRadToDeg;
  if (c <= 0.0) c += 360.0;  // due north reads 360
  if (c > 360.0) c -= 360.0;
  *course = c;
}

void RadialPointDeg(double lat, double lon, double course, double distance, double* lat2, double* lon2) {
  const double phi1 = lat * kDegToRad;
  const double theta = course * kDegToRad;
  const double delta = distance / 60.0 * kDegToRad;
  const double sinPhi2 = std::sin(phi1) * std::cos(delta) + std::cos(phi1) * std::sin(delta) * std::cos(theta);
  const double phi2 = std::asin(std::clamp(sinPhi2, -1.0, 1.0));
  const double dLon = std::atan2(std::sin(theta) * std::sin(delta) * std::cos(phi1),
                                 std::cos(delta) - std::sin(phi1) * sinPhi2);
  double l = std::fmod(lon + dLon * kRadToDeg + 540.0, 360.0);
  if (l < 0.0) l += 360.0;
  *lat2 = phi2 * kRadToDeg;
  *lon2 = l - 180.0;
}

}  // namespace db
