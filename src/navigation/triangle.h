// Where two courses meet on the sphere: a spherical triangle solver for two angles and the side
// between them, and the intercept of two courses from two given points built on it. Units are
// those of the turn geometry (tenths of a degree, nautical miles, Semicircles).
#pragma once

#include <cstdint>

namespace nav {

// The triangle with angles B and C (tenths) at the ends of side a (NM). B and C are reduced to
// 0..3600 and folded into 0..1800 (written back). Returns side b (opposite B) and writes side c
// (opposite C), NM. Without a proper triangle (C = 0 or B = 180 degrees) b = a and c = 0.
double SolveTriangle(uint32_t* angleB, float sideA, uint32_t* angleC, float* sideC);

// The point where the line from point 0 on course 0 meets the line through point 1 on course 1
// (courses in tenths, true), and the distances from point 0 and from point 1 to it. The angles are
// folded as SolveTriangle does: courses that do not converge still give a triangle, which the
// caller checks. Returns 1.
uint32_t CourseIntercept(int32_t lat0, int32_t lon0, uint16_t course0, int32_t lat1, int32_t lon1, uint16_t course1,
                         int32_t* lat, int32_t* lon, float* dist0, float* dist1);

// Trace lines of a position (degrees) and of a range (NM) and bearing (radians).
void TracePosition(const char* tag, const char* label, int site, float lat, float lon);
void TraceRangeBearing(const char* tag, const char* label, int site, float range, float bearing);

}  // namespace nav
