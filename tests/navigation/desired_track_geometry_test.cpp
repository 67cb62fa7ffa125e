// The desired track off a great-circle leg, swept over where the leg lies (equator, mid latitude,
// across the antimeridian, a few miles from either pole, over a pole), its length (0.3 to 300 nm)
// and where the aircraft is: round the leg's start at bearings either side of the quarter turn
// (the aircraft abeam the start), ahead and behind, and abeam the leg's end more than 5 nm to the
// side. The answer is the course of the leg's great circle at the aircraft's foot on it, towards
// the leg's end, worked here with unit vectors on a sphere.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <vector>

#include "navigation/lateral_guidance.h"
#include "navigation/sphere_ref.h"

namespace desired_track_geometry {

using sref::V3;

struct LatLon {
  double lat, lon;
};
LatLon ToLatLon(V3 p) {
  return {std::atan2(p.z, std::hypot(p.x, p.y)) / sref::kDeg, std::atan2(p.y, p.x) / sref::kDeg};
}
// The point `nm` from p along the great circle leaving it on `course` (degrees).
V3 Along(V3 p, double course, double nm) {
  const double a = nm / sref::kNmPerRad;
  const V3 t = sref::Tangent(p, course);
  return {std::cos(a) * p.x + std::sin(a) * t.x, std::cos(a) * p.y + std::sin(a) * t.y,
          std::cos(a) * p.z + std::sin(a) * t.z};
}
double Nm(V3 a, V3 b) {
  const V3 c = sref::Cross(a, b);
  return std::atan2(std::sqrt(sref::Dot(c, c)), sref::Dot(a, b)) * sref::kNmPerRad;
}
// The course of the great circle through a and b, at p on it, towards b's side.
double CourseOn(V3 a, V3 b, V3 p) { return sref::CourseOf(p, sref::Cross(sref::Unit(sref::Cross(a, b)), p)); }

// The unit's desired track for the aircraft at p on the leg a -> b, less the course at p's foot
// (degrees, -180..180), the inputs worked out as the leg guidance does for a leg's line; NaN
// where the desired track does not follow the line (within 5 nm of the fix, on it, 100 nm off).
double Error(V3 a, V3 b, V3 p) {
  const V3 n = sref::Unit(sref::Cross(a, b));
  if (Nm(p, b) <= 5.5 || std::fabs(std::asin(sref::Dot(p, n)) * sref::kNmPerRad) < 0.05) return NAN;
  const LatLon la = ToLatLon(a), lb = ToLatLon(b), lp = ToLatLon(p);
  const int32_t aLat = sref::Semis(la.lat), aLon = sref::Semis(la.lon), bLat = sref::Semis(lb.lat),
                bLon = sref::Semis(lb.lon), pLat = sref::Semis(lp.lat), pLon = sref::Semis(lp.lon);
  float xtd = 0, range = 0, ab = 0, ba = 0;
  uint16_t toB = 0, dep = 0, back = 0;
  nav::CrossTrackDist(aLat, aLon, pLat, pLon, bLat, bLon, &xtd);
  nav::BearingTenths(pLat, pLon, bLat, bLon, &range, &toB);
  nav::BearingTenths(aLat, aLon, bLat, bLon, &ab, &dep);
  nav::BearingTenths(bLat, bLon, aLat, aLon, &ba, &back);
  if (range <= 5.0f || std::fabs(xtd) >= 100.0f) return NAN;
  int16_t dtk = -1;
  nav::DesiredTrack(aLat, aLon, bLat, bLon, pLat, pLon, range, toB, dep, static_cast<uint16_t>((back + 1800) % 3600),
                    xtd, 1, &dtk);
  return std::remainder(dtk / 10.0 - sref::CourseAtFoot(a, b, p), 360.0);
}

struct Place {
  const char* name;
  LatLon start;
  double course;  // out of the start, degrees true
};
const std::vector<Place>& Places() {
  static const std::vector<Place> places = {
      {"equator east", {0.0, 10.0}, 90.0},
      {"equator north-east", {-0.2, -30.0}, 45.0},
      {"46.5N", {46.5, 7.5}, 160.0},
      {"60S", {-60.0, -70.0}, 300.0},
      {"65N across the antimeridian", {65.0, 179.9}, 80.0},
      {"89.9N towards the pole", {89.9, 20.0}, 10.0},
      {"89.9S beside the pole", {-89.9, -120.0}, 95.0},
      {"89.5N across the antimeridian", {89.5, 178.0}, 60.0},
      {"89.7S over the pole", {-89.7, 40.0}, 180.0},
      {"89.9S on the antimeridian", {-89.9, -179.95}, 0.0},
  };
  return places;
}
constexpr double kLengths[] = {0.3, 11.0, 300.0};

// Faults are whole quadrants or tens of degrees; the sphere and the unit's ellipsoid part by a
// few tenths, more only within a few miles of a pole, where metres at the foot turn the course.
double Tolerance(V3 p) { return 90.0 - std::fabs(ToLatLon(p).lat) < 0.5 ? 3.0 : 0.5; }

TEST(DesiredTrackGeometry, RoundTheLegsStartItIsTheCourseAtTheAircraftsFoot) {
  std::ostringstream faults;
  int checked = 0;
  for (const Place& place : Places()) {
    const V3 a = sref::FromDeg(place.start.lat, place.start.lon);
    for (const double length : kLengths) {
      const V3 b = Along(a, place.course, length);
      const double out = CourseOn(a, b, a);
      for (const double rel : {3.0, 30.0, 60.0, 88.0, 89.0, 89.9, 90.0, 90.1, 91.0, 92.0, 120.0, 150.0, 177.0}) {
        for (const double side : {-1.0, 1.0}) {
          for (const double dist : {1.0, 4.0, 9.0, 20.0, 60.0, 140.0}) {
            const V3 p = Along(a, out + side * rel, dist);
            const double e = Error(a, b, p);
            if (std::isnan(e)) continue;
            ++checked;
            if (std::fabs(e) > Tolerance(p))
              faults << place.name << ", leg " << length << " nm, aircraft " << dist << " nm from its start at "
                     << side * rel << " off the course: off by " << e << " degrees\n";
          }
        }
      }
    }
  }
  ASSERT_GT(checked, 2000) << "the rows do not reach the desired track's great-circle rule";
  EXPECT_EQ(faults.str(), "");
}

// Abeam the leg's end more than 5 nm to the side the foot lies at the fix or within metres of it.
TEST(DesiredTrackGeometry, AbeamTheLegsEndItIsTheCourseAtTheFix) {
  std::ostringstream faults;
  int checked = 0;
  for (const Place& place : Places()) {
    const V3 a = sref::FromDeg(place.start.lat, place.start.lon);
    for (const double length : kLengths) {
      const V3 b = Along(a, place.course, length);
      for (const double past : {-2.0, -0.3, -0.05, -0.005, 0.0, 0.005, 0.05, 0.3, 2.0}) {
        const V3 foot = Along(b, CourseOn(a, b, b), past);
        const double there = CourseOn(a, b, foot);
        for (const double off : {-40.0, -6.0, 6.0, 20.0}) {
          const V3 p = Along(foot, there + (off > 0 ? 90.0 : -90.0), std::fabs(off));
          const double e = Error(a, b, p);
          if (std::isnan(e)) continue;
          ++checked;
          if (std::fabs(e) > Tolerance(p))
            faults << place.name << ", leg " << length << " nm, aircraft " << off << " nm beside the point " << past
                   << " nm past the fix: off by " << e << " degrees\n";
        }
      }
    }
  }
  ASSERT_GT(checked, 900) << "the rows do not reach the desired track's great-circle rule";
  EXPECT_EQ(faults.str(), "");
}

}  // namespace desired_track_geometry
