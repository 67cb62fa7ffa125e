// Distances and courses on the earth: the inverse problem (distance and initial course from one
// point to another) and the direct problem (the point reached from a start along a course for a
// distance). Short distances use a flat mid-latitude formula, longer ones the WGS-84 ellipsoid;
// the routines that take Semicircles choose between them (DistBrg is the one most callers use).
// Also the plain great-circle pair on a sphere, in degrees, of the map and grid-altitude code.
//
// Distances are nautical miles. Courses are true, in radians from north, clockwise, in [0, 2 pi),
// except where a routine says degrees. Positions are Semicircles (2^31 units to 180 degrees) or
// degrees in doubles.
#pragma once

#include <cstdint>

namespace db {

constexpr double kDegPerSemicircle = 8.381903171539307e-8;  // 180 / 2^31
constexpr double kSemicirclesPerDeg = 11930464.711111112;
constexpr double kSemicirclesPerRad = 683565275.5764316;  // 2^31 / pi
constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
// Mean earth radius of the flat formula, nautical miles.
constexpr double kFlatEarthRadiusNm = 3438.1450632411393;
// Arc angle of one nautical mile (one minute of arc), radians.
constexpr double kArcPerNm = 0.00029088821;

// WGS-84, nautical miles. The inverse and the direct problem each keep their own rounding of the
// flattening and of the second eccentricity squared.
constexpr double kWgsFlatInverse = 0.00335281066474;
constexpr double kWgsOneMinusFlatInverse = 0.99664718922526;
constexpr double kWgsEp2Inverse = 0.006739496742276435;
constexpr double kWgsFlatDirect = 0.003352810664747352;
constexpr double kWgsOneMinusFlatDirect = 0.9966471893352526;
constexpr double kWgsEp2Direct = 0.00673949674227;
constexpr double kWgsPolarAxisNm = 3432.3716599596005;
constexpr double kWgsEquatorialAxisNm = 6378137.0 / 1852.0;

// atan(y / x) brought into [0, 2 pi): pi/2 for x = 0 (3 pi/2 when y < 0 too); plus pi for x < 0;
// plus 2 pi for x > 0 and y < 0.
double AtanFull(double y, double x);
// a - b (degrees) in [-180, 180]: 360 added below -180, subtracted above 180.
double AngleDiff180(double a, double b);
// Brings an angle (radians) into [-pi, pi] by one turn: 2 pi subtracted above pi, added below -pi.
void WrapPi(double* angle);

// The flat mid-latitude formula, positions in degrees; neighbours across the 180-degree meridian
// are measured the short way.
void DistBrgFlatDeg(double lat1, double lon1, double lat2, double lon2, double* distance, double* course);
void DistBrgFlat(int32_t lat1, int32_t lon1, int32_t lat2, int32_t lon2, float* distance, float* course);

// The WGS-84 ellipsoid (an iteration on the auxiliary sphere), positions in degrees. Always the
// short way round in longitude; from a pole to the other hemisphere, and for nearly antipodal
// points where the iteration does not settle, the path is solved in two legs.
void DistBrgWgs(double lat1, double lon1, double lat2, double lon2, double* distance, double* course);
void DistBrgEllipsoid(int32_t lat1, int32_t lon1, int32_t lat2, int32_t lon2, float* distance, float* course);

// The flat formula when both the latitudes and the longitudes differ by less than 0.34 degree,
// else the ellipsoid.
void DistBrgDegWgs(double lat1, double lon1, double lat2, double lon2, double* distance, double* course);
// The flat formula when the latitudes differ by less than 0x80000 units and the halved longitudes
// by less than 0x40000 (or by 0x7FFC0001 or more: neighbours across the 180-degree meridian),
// else the ellipsoid.
void DistBrg(int32_t lat1, int32_t lon1, int32_t lat2, int32_t lon2, float* distance, float* course);
// DistBrgDegWgs rounded: tenths of a nautical mile and whole degrees; returns the degrees.
uint16_t DistBrgRounded(int32_t lat1, int32_t lon1, int32_t lat2, int32_t lon2, uint32_t* tenths, uint16_t* degrees);

// The direct problem on the ellipsoid (a closed series). Start in degrees, the distance as an arc
// angle (nautical miles x kArcPerNm; whole turns are dropped), the course in radians. Gives the end
// point in degrees and the end course: the course at the end back towards the start, in
// [0, 2 pi]. A path along a meridian that passes a pole continues down the opposite meridian. At
// a polar start the course names the meridian (its longitude in radians) to follow.
void GeoDirect(double lat1, double lon1, double arc, double course, double* endCourse, double* lat2, double* lon2);
// The same with the positions in radians (floats); the end course is passed through.
void GeoDirectRad(float lat1, float lon1, float arc, float course, float* endCourse, float* lat2, float* lon2);

// The great circle on a sphere, positions in degrees: distance in nautical miles (the central
// angle in degrees x 60) and the initial true course in degrees, above 0 up to 360 (due north
// reads 360). From a point to itself, or from a pole, the course is 180 in the northern
// hemisphere and 0 in the southern.
void DistBrgDeg(double lat1, double lon1, double lat2, double lon2, double* distance, double* course);
// The point `distance` nautical miles from (lat, lon) along the great circle of initial true
// course `course` degrees; longitude in [-180, 180].
void RadialPointDeg(double lat, double lon, double course, double distance, double* lat2, double* lon2);

}  // namespace db
