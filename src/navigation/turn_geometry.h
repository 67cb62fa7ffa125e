// Turn geometry of the path library: the turn radius from ground speed and bank angle (with the
// standard-rate fallback), the bank angle for a radius, the turn anticipation distance with its
// limits by flight phase and altitude, the fly-by turn points at a fix, the arc centre through two
// points, and the arc from a point and a course to an end course. Also the small geodesic steps
// that every path construction uses (a point at a distance along a course, distance and bearing
// between two points), and the folding of course differences.
//
// Units: positions in Semicircles; courses, bearings and track changes in tenths of a degree
// (true); distances and radii in nautical miles; ground speed in tenths of a knot; bank angle in
// tenths of a degree; altitude in feet. Turn directions: 1 left, 2 right, 0 none (as a request:
// the shorter way). No state is kept: every routine writes only the records passed to it.
#pragma once

#include <cstdint>

#include "navigation/path_types.h"

namespace nav {

// ---------------------------------------------------------------- geodesic steps
// The point `distance` NM from (lat, lon) along the true course `course` (radians), on the
// ellipsoid. backCourse (optional) gets the course at the end point back towards the start,
// radians. A negative distance goes the other way; a distance or course that is not a number
// gives the start point.
void PointAt(int32_t lat, int32_t lon, double distance, double course, int32_t* lat2, int32_t* lon2,
             double* backCourse = nullptr);
// The same with the course in tenths of a degree.
void PointAtTenths(int32_t lat, int32_t lon, double distance, int32_t course, int32_t* lat2, int32_t* lon2,
                   double* backCourse = nullptr);
// Geodesic distance (NM) and the initial bearing (radians, 0 .. 2 pi) from point 1 to point 2.
void RangeBearing(int32_t lat1, int32_t lon1, int32_t lat2, int32_t lon2, double* distance, double* bearing);
// A bearing in radians as tenths of a degree: trunc(x 572.9577951308232 + 0.5), brought into
// 0..3599.
uint16_t BearingToTenths(double bearing);
// A course or a difference of courses (tenths) brought into 0..3599.
uint16_t NormTenths(int64_t tenths);
// A difference of courses (tenths) folded into -1799..1800.
int32_t FoldTenths(int64_t tenths);

// ---------------------------------------------------------------- turns
// The bank limit of the turns the paths and the guidance plan: 23 degrees.
constexpr uint16_t kBankLimit = 230;
// The bank limit at and above 24,500 ft: 15 degrees.
constexpr uint16_t kHighAltitudeBankLimit = 150;
constexpr float kHighAltitudeFeet = 24500.0f;
// Turn radius (NM) at a ground speed with a bank. A bank below 0.5 degree counts as 0.5 degree.
// When the standard-rate turn (3 degrees a second) is wider than the banked turn, its radius is
// returned and the bank is rewritten to the bank of that radius.
double ComputeTurn(uint32_t groundSpeed, uint16_t* bank);
// The radius (nm) of a turn at `bankDeg` degrees of bank at `groundSpeed` (tenths of a knot), with
// no standard-rate floor: the tightest turn the roll steering flies at its bank limit.
double TurnRadiusAtBank(uint32_t groundSpeed, double bankDeg);
// Bank (tenths of a degree, at most kBankLimit) for a turn of `radius` tenths of a NM.
uint16_t BankForRadius(uint32_t groundSpeed, uint16_t radius);
// The turn at an altitude: 15 degrees of bank at 24500 ft and above, else 23 degrees.
double ComputeTurnForAltitude(uint32_t groundSpeed, float altitude, uint16_t* bank);
// Radius and turn anticipation distance (NM) of a turn through `trackChange` (tenths, signed;
// counted at most 120 degrees), limited by the leg's flight phase and, en route, the altitude.
void ComputeTurnAnticipation(uint32_t groundSpeed, uint16_t* bank, int16_t trackChange, int32_t altitude,
                             uint32_t phase, float* radius, float* initDist);

// The course (tenths) pointing back along the inbound course of a turn that ends on `course`
// after `trackChange`; values above 3600 lose 3600 (3600 itself stays).
int32_t TurnBackCourse(uint16_t course, int16_t trackChange, uint32_t direction);
// The fly-by turn at a fix: the element's course (after the turn), track change and direction are
// set by the caller. Fills the radius, the anticipation distance (hundredths), the turn start
// (fromFix) and end (toFix) at the anticipation distance either side of the fix, the centre and
// the length of the arc.
void UpdateTurnPoints(int32_t fixLat, int32_t fixLon, float radius, float initDist, PathElement* element);
// The centre and radius of the arc from the element's fromFix to its toFix that leaves fromFix
// perpendicular to the course to the centre: the course into the arc there is the chord's turned
// back by half the track change (for a turn of 5 degrees or more), else it comes from the
// element's course, track change and direction. Ends closer than 0.1 NM count as 0.1 NM apart,
// and the end moves to the far side of the circle.
void ComputeArcCtr(PathElement* element);
// The courses (tenths, true) into an arc element at its start and out of it at its end, taken
// there: square to the radius from the centre. An element's own courses are taken at its fix;
// within a few miles of a pole the meridians turn them by degrees between the fix and the arc's
// ends. For an element without a turn, or whose end does not lie on its circle, its course and
// the course into its turn (course and trackChange) as they stand.
uint16_t ArcStartCourse(const PathElement& element);
uint16_t ArcEndCourse(const PathElement& element);
// The course into the arc carried square to it from its start to its centre: the course of the
// steering centre's line, which is laid through a point behind the centre.
uint16_t ArcInboundAtCentre(const PathElement& element);
// The arc from a point on `startCourse` with `radius` to `endCourse`, turning `direction`
// (0: the shorter way). The element gets centre, ends, radius, length, track change and end
// course; it carries a direction only for a turn of 5 to 320 degrees with a radius of 0.1 NM or
// more. Element type and fly-over bit are the caller's.
void BuildTurnArc(int32_t lat, int32_t lon, uint16_t startCourse, float radius, uint16_t endCourse, uint32_t direction,
                  PathElement* element);

}  // namespace nav
