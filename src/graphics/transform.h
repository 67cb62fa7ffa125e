// 3 x 3 float transforms of symbol shapes, and small numeric routines of the drawing code and
// the pages: angle unwrapping, list cursors, sunrise and sunset.
#pragma once

#include <cstdint>

#include "graphics/shapes.h"

namespace gfx {

// Nine floats, row by row; points are row vectors (x, y, 1) on the left.
struct Matrix3 {
  float m[9];
};

void MatIdentity(Matrix3* m);
void MatCopy(Matrix3* dst, const Matrix3* src);
void MatMultiply(const Matrix3* a, const Matrix3* b, Matrix3* out);
void MatTranslate(float tx, float ty, Matrix3* m);
void MatScale(float sx, float sy, Matrix3* m);
void MatRotate(float angleDegrees, Matrix3* m);
void MatTransformPoints(const PointI* points, const Matrix3* m, PointI* out, int n);

float UnwrapAngle(float a, float b);

// A list cursor as its owner holds it: the current item, the first item, the list's size in
// bytes; items are 4 bytes each.
struct ListCursor {
  const uint8_t* current;
  const uint8_t* first;
  uint32_t size;
};
int ListCycle(ListCursor* cursor, int forward, int step);

// 1 when the whole degrees of |lat| (Semicircles, truncated toward zero) are below limit.
int LatitudeBelow(int limit, int32_t lat);
// Sun-time coefficients, program settings: the equation-of-time amplitude in thousandths of an
// hour (123) and the axial tilt in hundredths of a degree with its sign (-2350).
extern int16_t SunEotAmplitude;
extern int16_t SunAxialTilt;
// Sunrise and sunset in universal time for a place (Semicircles) and a date. Nothing is written
// at 65 degrees of latitude or more, nor where the sun neither rises nor sets that day.
void SunRiseSet(int32_t lat, int32_t lon, int month, int day, int16_t* riseMinute, int16_t* riseHour,
                int16_t* setMinute, int16_t* setHour);

}  // namespace gfx
