// Small shared routines of the firmware: the sine/cosine table in tenths of a degree and the
// screen point offsets built on it.
#pragma once

#include <cstdint>

namespace rt {

struct SinCos {
  float cos, sin;
};
constexpr int kSinCosEntries = 3600;
// One entry per tenth of a degree, 0.0 .. 359.9.
extern SinCos SinCosTable[kSinCosEntries];
void SinCosTableInit();

struct PointF32 {
  float x, y;
};
// The point `length` from (x, y) at `angle` tenths of a degree (0 up the screen, clockwise);
// whole numbers held in floats. Any angle is taken modulo a full turn.
PointF32 PolarOffset(float x, float y, float length, int32_t angle);
PointF32 EllipseOffset(float x, float y, float xLength, float yLength, int32_t angle);

}  // namespace rt
