// Reference geometry for the path library's tests, worked another way than the library: points
// as unit vectors on a sphere (one nautical mile = one minute of arc), great circles as the
// normals of their planes. Also the conversion of degrees to Semicircles and a point placed by the
// ellipsoid's direct problem.
#pragma once

#include <cmath>
#include <cstdint>

#include "database/geodesy.h"

namespace sref {

constexpr double kPi = 3.141592653589793;
constexpr double kDeg = kPi / 180.0;
constexpr double kNmPerRad = 10800.0 / kPi;

struct V3 {
  double x, y, z;
};
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator*(double k, V3 a) { return {k * a.x, k * a.y, k * a.z}; }
inline double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline V3 Unit(V3 a) { return (1.0 / std::sqrt(Dot(a, a))) * a; }

inline V3 FromDeg(double lat, double lon) {
  return {std::cos(lat * kDeg) * std::cos(lon * kDeg), std::cos(lat * kDeg) * std::sin(lon * kDeg),
          std::sin(lat * kDeg)};
}
inline V3 North(V3 p) { return Unit(Cross(Cross(p, V3{0, 0, 1}), p)); }
inline V3 East(V3 p) { return Unit(Cross(V3{0, 0, 1}, p)); }
// The unit tangent at p along a true course (degrees), and the course (degrees, 0..360) of a
// tangent t at p.
inline V3 Tangent(V3 p, double course) {
  V3 n = North(p), e = East(p);
  return {std::cos(course * kDeg) * n.x + std::sin(course * kDeg) * e.x,
          std::cos(course * kDeg) * n.y + std::sin(course * kDeg) * e.y,
          std::cos(course * kDeg) * n.z + std::sin(course * kDeg) * e.z};
}
inline double CourseOf(V3 p, V3 t) {
  double c = std::atan2(Dot(t, East(p)), Dot(t, North(p))) / kDeg;
  return c < 0 ? c + 360 : c;
}

// Cross-track (NM, positive left) of p from the great circle through a with tangent t.
inline double CrossTrack(V3 a, V3 t, V3 p) { return std::asin(Dot(p, Unit(Cross(a, t)))) * kNmPerRad; }
// Signed along-track distance (NM) of p's foot from a along the tangent t.
inline double AlongTrack(V3 a, V3 t, V3 p) { return std::atan2(Dot(p, t), Dot(p, a)) * kNmPerRad; }
// The course (degrees) of the great circle from a to b at the foot of p on it, towards b.
inline double CourseAtFoot(V3 a, V3 b, V3 p) {
  const V3 n = Unit(Cross(a, b));
  const V3 f = Unit(p - Dot(p, n) * n);
  return CourseOf(f, Cross(n, f));
}

inline int32_t Semis(double degrees) { return static_cast<int32_t>(std::llround(degrees * db::kSemicirclesPerDeg)); }

// The point `nm` from (lat, lon) (degrees) on the ellipsoid along the true course (degrees).
struct Pos {
  int32_t lat, lon;
};
inline Pos Offset(double lat, double lon, double course, double nm) {
  double back, lat2, lon2;
  db::GeoDirect(lat, lon, nm * db::kArcPerNm, course * kDeg, &back, &lat2, &lon2);
  return {Semis(lat2), Semis(lon2)};
}
inline Pos Offset(Pos from, double course, double nm) {
  return Offset(from.lat * db::kDegPerSemicircle, from.lon * db::kDegPerSemicircle, course, nm);
}
inline Pos At(double lat, double lon) { return {Semis(lat), Semis(lon)}; }
inline V3 Vec(Pos p) { return FromDeg(p.lat * db::kDegPerSemicircle, p.lon * db::kDegPerSemicircle); }

}  // namespace sref
