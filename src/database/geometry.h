// Navigation geometry in earth-centred, earth-fixed (ECEF) coordinates on the WGS-84 ellipsoid:
// position conversions, planes of the approach geometry, the glide-path deviation angle and the
// geoid height that corrects GPS heights. Also the wind-triangle solver, the vertical-speed
// filter of the position process and the calendar's days-in-month rule.
#pragma once

#include <cstdint>

namespace db {

// Metres; x towards latitude 0 / longitude 0, z towards the north pole.
struct EcefVec {
  double x = 0, y = 0, z = 0;
};
// The points p with nx px + ny py + nz pz + d = 0; the normal need not be of unit length.
struct GeoPlane {
  double nx = 0, ny = 0, nz = 0, d = 0;
};
// A position (Semicircles) with its height in metres.
struct GeoPoint {
  int32_t lat = 0, lon = 0;
  float height = 0;
};

// WGS-84 in metres, and the constants of the one-step Bowring conversion.
constexpr double kWgsA = 6378137.0;
constexpr double kWgsE2 = 0.006694379990141317;
constexpr double kWgsB = 6356752.31424518;
constexpr double kWgsEp2B = 42841.31151331358;  // e'2 b
constexpr double kWgsE2A = 42697.67270717997;   // e2 a
constexpr double kWgsAOverB = 1.003364089820976;
constexpr double kRadPerSemicircle = 1.4629180792671596e-9;  // pi / 2^31

void LatLonToEcef(int32_t lat, int32_t lon, float height, EcefVec* out);
// Latitude and longitude truncated to Semicircles (a longitude of 180 degrees gives -2^31); the
// origin gives 0, 0, 0 and a point within 10 m of the axis a pole.
void EcefToLatLon(const EcefVec& p, int32_t* lat, int32_t* lon, float* height);

// The geoid height above the ellipsoid at a position, metres (bilinear in whole-degree cells).
double GetGeoidHeight(int32_t lat, int32_t lon);
// The geoid table: row k is latitude 90 - k degrees, column j longitude j degrees east; heights in
// centimetres (EGM96, generated from data/geoid/egm96_1deg.txt).
extern const int16_t GeoidGrid[181][360];

// The horizontal plane through a point (normal along the ellipsoid normal), and the point.
void LocalLevelPlane(const GeoPoint& point, EcefVec* ecef, GeoPlane* plane);
// Signed distance of p from the plane, metres, positive on the normal's side.
double DistToPlane(const EcefVec& p, const GeoPlane& plane);
double EcefDistance(const EcefVec& a, const EcefVec& b);

// Approach geometry at a runway threshold. D is the horizontal unit direction of the final course
// at the threshold P. Point A lies 3048 m along D (for ...Pts: the distance to the second point
// plus 305 m), plane A has normal -D through A; point B lies crossing height / tan(path angle)
// along D, plane B has normal -D through B (the threshold lies on their positive sides); the
// course plane is the vertical plane through P that holds the final course, its normal D x up
// pointing to the right of the course; the level plane is the threshold's.
void CalcApprPlanesCrs(int32_t thrLat, int32_t thrLon, double thrHeight, double finalCourse, double crossingHeight,
                       double pathAngle, EcefVec* pointA, GeoPlane* coursePlane, EcefVec* pointB, GeoPlane* levelPlane,
                       GeoPlane* planeA, GeoPlane* planeB);
// The same with the final course (returned) from the threshold towards a second point.
void CalcApprPlanesPts(int32_t thrLat, int32_t thrLon, double thrHeight, int32_t lat2, int32_t lon2,
                       double crossingHeight, double pathAngle, float* finalCourse, EcefVec* pointA,
                       GeoPlane* coursePlane, EcefVec* pointB, GeoPlane* levelPlane, GeoPlane* planeA,
                       GeoPlane* planeB);

// Glide-path deviation (metres, positive above the path) of the aircraft as seen from the path's
// origin, and the full scale: tan(path angle / 4) x range.
void CalcGlidePathDev(const EcefVec& aircraft, double pathAngle, const EcefVec& origin, const GeoPlane& levelPlane,
                      float* deviation, float* fullScale);

// The triangle A = B + C of three vectors, each a direction in degrees (clockwise from north) and
// a whole magnitude. Mode 0 computes A, mode 1 B = A - C, mode 2 C = A - B. C is the wind: its
// direction is the one it blows from (a calm wind comes out as 180 degrees, magnitude 0).
void SolveWindTriangle(float* dirA, int32_t* magA, float* dirB, int32_t* magB, float* dirC, int32_t* magC, int mode);

// Two-state Kalman filter of altitude and its rate (constant-rate model, measurement variance 36,
// a three-sigma miss answered by a larger process noise for that call); returns the rate in
// altitude units per second. The state is kept between calls.
float FilterVertSpeed(float measuredAltitude, float dt);
struct VertSpeedFilterState {
  float altitude = 0, rate = 0, p11 = 0, p12 = 0, p22 = 0;
};
const VertSpeedFilterState& VertSpeedFilter();
void VertSpeedFilterReset();

// Days of a month (1..12) of a year (leap years by the 4/100/400 rule); 31 for any other month.
void GetDaysInMonth(int unused1, int unused2, int month, int year, uint8_t* days);
// Limits a day of month to the days of that month and year.
void ClampDayOfMonth(uint8_t* day, int month, int year);

}  // namespace db
