// Lateral guidance computations of the path library: where the present position lies against the
// path. Desired track on a great-circle leg, cross-track distance from a leg or a course line,
// along-track distance, the radial cross-track and tangent course on an arc, the distance still
// to fly on an arc (or on the spiral that closes onto it), the true course of a leg, time to go
// and signed track differences. No state is kept.
//
// Units: positions in Semicircles; courses, bearings and track changes in tenths of a degree
// (true); distances in nautical miles; ground speed in tenths of a knot. Cross-track distances
// are positive when the position lies left of the path, negative right of it.
#pragma once

#include <cstdint>

#include "flightplan/fp.h"
#include "flightplan/fp_proc_legs.h"
#include "navigation/path_types.h"

namespace nav {

// Nautical miles per radian of arc (10800 / pi), and the 32-bit value most computations hold.
constexpr double kNmPerRad = 3437.746770784939;
constexpr double kNmPerRadF = 3437.7468;
// Below this arc (radians, about 49 NM) the spherical formulas give way to their plane forms.
constexpr double kSmallArc = 0.01425;

// The arc centre record of a leg: the RF leg's centre fix; for an AF leg the route path
// construction copies the DME station there. (The arc radius, tenths of a NM, and the arc end
// course, tenths, are the procedure data's rho and theta.)
constexpr uint32_t kLegArcCentre = fp::NavLeg::kProcData + fp::kPdFix2;
inline WptRec LegArcCentre(const fp::NavLeg& leg) { return db::WptRecUnpack(leg.b + kLegArcCentre); }
inline void SetLegArcCentre(fp::NavLeg& leg, const WptRec& w) { db::WptRecPack(w, leg.b + kLegArcCentre); }

// The true course of a leg: the course word's bits 0-14 (tenths) made true with the leg's
// magnetic variation (tenths, west positive) unless bit 15 marks the course true already.
void GetLegCourse(const fp::NavLeg& leg, uint16_t* course);

// Geodesic distance (NM) and the bearing from point 1 to point 2 in tenths, rounded to nearest;
// a bearing within half a tenth of north reads 3600.
void BearingTenths(int32_t lat1, int32_t lon1, int32_t lat2, int32_t lon2, float* distance, uint16_t* bearing);

// Seconds to fly a distance at a ground speed: 0 below 1.1 kt (or for a distance that is not a
// positive number), at most 359940 (99 h 59 min).
void TimeToGo(float distance, uint16_t groundSpeed, uint32_t* seconds);

// Cross-track distance of P from the great circle from A to B (NM, positive left).
void CrossTrackDist(int32_t aLat, int32_t aLon, int32_t pLat, int32_t pLon, int32_t bLat, int32_t bLon, float* xtd);
// The same against the line through A on a true course (tenths).
void CrossTrackByCourse(int32_t aLat, int32_t aLon, int32_t pLat, int32_t pLon, uint16_t course, float* xtd);

// Distance (NM, not negative) from A to the foot of P on the line through A on the course.
double AlongTrackDist(uint16_t course, int32_t aLat, int32_t aLon, int32_t pLat, int32_t pLon);

// Cross-track of P from the circle of `radius` NM round the centre, and the course of the circle's
// tangent at P's bearing for flying it clockwise (rightTurn non-zero) or anticlockwise. Outside a
// right arc and inside a left arc the position lies left of the path: positive.
void RadialCrossTrack(int32_t pLat, int32_t pLon, int32_t cLat, int32_t cLon, float radius, uint32_t rightTurn,
                      float* xtd, int16_t* tangentCourse);

// Distance still to fly (NM) from P to the end of an arc along the spiral that closes from P's
// distance from the centre onto the arc radius over the remaining turn angle. The arc is that of
// the leg for an AF leg (the DME arc round the leg's arc centre, ending on its arc end course) or
// an RF leg (round the arc centre fix, ending at the to fix), else the turn element's. Writes
// whether P lies more than 15 degrees beyond the arc's end, and the plain arc length remaining.
double ArcDistance(int32_t pLat, int32_t pLon, const fp::NavLeg& leg, const PathElement& element, uint32_t* pastEnd,
                   float* remaining);

// The desired track at P on the leg from A (departure) to B (destination): the destination
// course within 5 NM of B; the bearing to B (or from it when toFlag is 0) on the track; the
// departure course 100 NM or more off the track; else the course at P's foot on the great circle.
// `range` is P's distance from B (NM), `bearingToB` P's bearing to B (tenths). An A or B whose
// latitude lies beyond a pole leaves *dtk as it was.
void DesiredTrack(int32_t aLat, int32_t aLon, int32_t bLat, int32_t bLon, int32_t pLat, int32_t pLon, float range,
                  uint16_t bearingToB, uint16_t departureCourse, uint16_t destinationCourse, float xtd, uint32_t toFlag,
                  int16_t* dtk);

// a - b folded into -1799..1800 (tenths).
void TrackDiff(uint16_t a, int32_t b, int16_t* diff);

}  // namespace nav
