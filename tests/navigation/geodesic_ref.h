// Reference geometry for the path tests, written apart from the library: Vincenty's inverse and
// direct formulas on the WGS-84 ellipsoid in plain doubles (checked in turn_geometry_test.cpp
// against values of GeographicLib's Geodesic.WGS84), the conversions between degrees and
// Semicircles, the textbook turn formulas, and the points of a path element.
#pragma once

#include <cmath>
#include <cstdint>

#include "navigation/path_types.h"

namespace gref {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;
constexpr double kA = 6378137.0, kF = 1 / 298.257223563, kB = kA * (1 - kF);
constexpr double kMetresPerNm = 1852.0;

inline int32_t Semis(double deg) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(std::llround(deg * 2147483648.0 / 180.0))));
}
inline double Deg(int32_t semis) { return semis * 180.0 / 2147483648.0; }

struct Pos {
  int32_t lat, lon;
};
inline Pos At(double lat, double lon) { return {Semis(lat), Semis(lon)}; }

struct Inverse {
  double nm;       // distance
  double azi1;     // initial course, degrees 0..360
  double azi2;     // course at the second point (forward), degrees 0..360
};

inline double norm360(double d) {
  d = std::fmod(d, 360.0);
  return d < 0 ? d + 360.0 : d;
}

// Vincenty's inverse (iterating on lambda); fine for the short and medium distances of the tests.
inline Inverse Inv(double lat1, double lon1, double lat2, double lon2) {
  const double L = std::remainder(lon2 - lon1, 360.0) * kDeg;
  const double U1 = std::atan((1 - kF) * std::tan(lat1 * kDeg)), U2 = std::atan((1 - kF) * std::tan(lat2 * kDeg));
  const double sU1 = std::sin(U1), cU1 = std::cos(U1), sU2 = std::sin(U2), cU2 = std::cos(U2);
  double lambda = L, sinS = 0, cosS = 1, sigma = 0, cos2A = 1, cos2Sm = 0;
  for (int i = 0; i < 200; ++i) {
    const double sl = std::sin(lambda), cl = std::cos(lambda);
    sinS = std::hypot(cU2 * sl, cU1 * sU2 - sU1 * cU2 * cl);
    if (sinS == 0) return {0, 0, 0};
    cosS = sU1 * sU2 + cU1 * cU2 * cl;
    sigma = std::atan2(sinS, cosS);
    const double sinA = cU1 * cU2 * sl / sinS;
    cos2A = 1 - sinA * sinA;
    cos2Sm = cos2A != 0 ? cosS - 2 * sU1 * sU2 / cos2A : 0;
    const double C = kF / 16 * cos2A * (4 + kF * (4 - 3 * cos2A));
    const double prev = lambda;
    lambda = L + (1 - C) * kF * sinA * (sigma + C * sinS * (cos2Sm + C * cosS * (-1 + 2 * cos2Sm * cos2Sm)));
    if (std::abs(lambda - prev) < 1e-13) break;
  }
  const double u2 = cos2A * (kA * kA - kB * kB) / (kB * kB);
  const double A = 1 + u2 / 16384 * (4096 + u2 * (-768 + u2 * (320 - 175 * u2)));
  const double B = u2 / 1024 * (256 + u2 * (-128 + u2 * (74 - 47 * u2)));
  const double dS = B * sinS * (cos2Sm + B / 4 * (cosS * (-1 + 2 * cos2Sm * cos2Sm) -
                                                  B / 6 * cos2Sm * (-3 + 4 * sinS * sinS) * (-3 + 4 * cos2Sm * cos2Sm)));
  const double s = kB * A * (sigma - dS);
  const double sl = std::sin(lambda), cl = std::cos(lambda);
  const double a1 = std::atan2(cU2 * sl, cU1 * sU2 - sU1 * cU2 * cl);
  const double a2 = std::atan2(cU1 * sl, -sU1 * cU2 + cU1 * sU2 * cl);
  return {s / kMetresPerNm, norm360(a1 / kDeg), norm360(a2 / kDeg)};
}
inline Inverse Inv(Pos a, Pos b) { return Inv(Deg(a.lat), Deg(a.lon), Deg(b.lat), Deg(b.lon)); }
inline double Nm(Pos a, Pos b) { return Inv(a, b).nm; }
inline double Course(Pos a, Pos b) { return Inv(a, b).azi1; }

// Vincenty's direct: the point `nm` from (lat, lon) on the initial course (degrees).
inline Pos Dir(double lat, double lon, double course, double nm) {
  const double s = nm * kMetresPerNm, a1 = course * kDeg;
  const double U1 = std::atan((1 - kF) * std::tan(lat * kDeg));
  const double sU1 = std::sin(U1), cU1 = std::cos(U1);
  const double sigma1 = std::atan2(std::tan(U1), std::cos(a1));
  const double sinA = cU1 * std::sin(a1), cos2A = 1 - sinA * sinA;
  const double u2 = cos2A * (kA * kA - kB * kB) / (kB * kB);
  const double A = 1 + u2 / 16384 * (4096 + u2 * (-768 + u2 * (320 - 175 * u2)));
  const double B = u2 / 1024 * (256 + u2 * (-128 + u2 * (74 - 47 * u2)));
  double sigma = s / (kB * A), cos2Sm = 0, sinS = 0, cosS = 1;
  for (int i = 0; i < 200; ++i) {
    cos2Sm = std::cos(2 * sigma1 + sigma);
    sinS = std::sin(sigma);
    cosS = std::cos(sigma);
    const double dS = B * sinS * (cos2Sm + B / 4 * (cosS * (-1 + 2 * cos2Sm * cos2Sm) -
                                                    B / 6 * cos2Sm * (-3 + 4 * sinS * sinS) * (-3 + 4 * cos2Sm * cos2Sm)));
    const double next = s / (kB * A) + dS;
    if (std::abs(next - sigma) < 1e-14) {
      sigma = next;
      break;
    }
    sigma = next;
  }
  cos2Sm = std::cos(2 * sigma1 + sigma);
  sinS = std::sin(sigma);
  cosS = std::cos(sigma);
  const double x = sU1 * sinS - cU1 * cosS * std::cos(a1);
  const double lat2 = std::atan2(sU1 * cosS + cU1 * sinS * std::cos(a1), (1 - kF) * std::hypot(sinA, x));
  const double lambda = std::atan2(sinS * std::sin(a1), cU1 * cosS - sU1 * sinS * std::cos(a1));
  const double C = kF / 16 * cos2A * (4 + kF * (4 - 3 * cos2A));
  const double L = lambda - (1 - C) * kF * sinA * (sigma + C * sinS * (cos2Sm + C * cosS * (-1 + 2 * cos2Sm * cos2Sm)));
  return At(lat2 / kDeg, std::remainder(lon + L / kDeg, 360.0));
}
inline Pos Dir(Pos p, double course, double nm) { return Dir(Deg(p.lat), Deg(p.lon), course, nm); }

// a - b in degrees, into -180..180.
inline double AngleDiff(double a, double b) { return std::remainder(a - b, 360.0); }

// The ends and the centre of a path element.
inline Pos From(const nav::PathElement& e) { return {e.fromLat(), e.fromLon()}; }
inline Pos To(const nav::PathElement& e) { return {e.toLat(), e.toLon()}; }
inline Pos Ctr(const nav::PathElement& e) { return {e.ctrLat(), e.ctrLon()}; }

// Turns: radius (NM) = v^2 / (g tan bank), the bank (degrees) of a radius, and the radius of the
// standard-rate turn (3 degrees a second).
constexpr double kG = 9.80665, kKnot = 1852.0 / 3600.0;
inline double BankedRadius(double knots, double bankDeg) {
  const double v = knots * kKnot;
  return v * v / (kG * std::tan(bankDeg * kDeg)) / kMetresPerNm;
}
inline double BankFor(double knots, double radiusNm) {
  const double v = knots * kKnot;
  return std::atan(v * v / (kG * radiusNm * kMetresPerNm)) / kDeg;
}
inline double StandardRadius(double knots) { return knots / 3600.0 / (3.0 * kDeg); }

}  // namespace gref
