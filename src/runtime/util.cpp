#include "runtime/util.h"

#include <cmath>

namespace rt {

SinCos SinCosTable[kSinCosEntries];

void SinCosTableInit() {
  for (int i = 0; i < kSinCosEntries; ++i) {
    const double a = i / 10.0 * 3.14159265358979323846 / 180.0;
    SinCosTable[i] = {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a))};
  }
}

PointF32 EllipseOffset(float x, float y, float xLength, float yLength, int32_t angle) {
  // Angle 0 points up the screen: a quarter turn back from the table's 0 (pointing right).
  int32_t t = (angle + 2700) % kSinCosEntries;
  if (t < 0) t += kSinCosEntries;
  const SinCos& sc = SinCosTable[t];
  return {std::floor(x + xLength * sc.cos + 10000.5f) - 10000.0f,
          std::floor(y + yLength * sc.sin + 10000.5f) - 10000.0f};
}

PointF32 PolarOffset(float x, float y, float length, int32_t angle) {
  return EllipseOffset(x, y, length, length, angle);
}

}  // namespace rt
