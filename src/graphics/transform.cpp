// 3 x 3 float transforms, angle unwrapping, list cursors and the sunrise and sunset times.
#include "graphics/transform.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace gfx {

int16_t SunEotAmplitude = 123;
int16_t SunAxialTilt = -2350;

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kDegToRad = kPi / 180.0f;
constexpr float kSemicircleToDeg = 8.381903e-08f;  // 180 / 2^31

// Truncation toward zero, saturated to the int32 range (0 for NaN).
int32_t TruncToInt32(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// m = left x m.
void PreMultiply(const Matrix3& left, Matrix3* m) {
  Matrix3 out;
  MatMultiply(&left, m, &out);
  *m = out;
}

}  // namespace

void MatIdentity(Matrix3* m) {
  static constexpr Matrix3 kIdentity{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  *m = kIdentity;
}

void MatCopy(Matrix3* dst, const Matrix3* src) { std::memmove(dst->m, src->m, sizeof dst->m); }

void MatMultiply(const Matrix3* a, const Matrix3* b, Matrix3* out) {
  Matrix3 r;  // out may be a or b
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      r.m[i * 3 + j] = a->m[i * 3] * b->m[j] + a->m[i * 3 + 1] * b->m[3 + j] + a->m[i * 3 + 2] * b->m[6 + j];
    }
  }
  *out = r;
}

void MatTranslate(float tx, float ty, Matrix3* m) { PreMultiply(Matrix3{{1, 0, 0, 0, 1, 0, tx, ty, 1}}, m); }

void MatScale(float sx, float sy, Matrix3* m) { PreMultiply(Matrix3{{sx, 0, 0, 0, sy, 0, 0, 0, 1}}, m); }

void MatRotate(float angleDegrees, Matrix3* m) {
  const float a = angleDegrees * kDegToRad;
  const float c = std::cos(a), s = std::sin(a);
  PreMultiply(Matrix3{{c, s, 0, -s, c, 0, 0, 0, 1}}, m);
}

void MatTransformPoints(const PointI* points, const Matrix3* m, PointI* out, int n) {
  if (!points || !m || !out) return;
  for (int i = 0; i < n; ++i) {
    const float x = static_cast<float>(points[i].x), y = static_cast<float>(points[i].y);
    const float ox = x * m->m[0] + y * m->m[3] + m->m[6];
    const float oy = x * m->m[1] + y * m->m[4] + m->m[7];
    out[i] = PointI{TruncToInt32(ox), TruncToInt32(oy)};
  }
}

float UnwrapAngle(float a, float b) {
  if (a >= 0 && b < a - kPi) return b + kTwoPi;
  if (a < 0 && b > a + kPi) return b - kTwoPi;
  return b;
}

// An empty list, a cursor off the 4-byte grid, or a step that would leave the list (a negative
// step, or a cursor outside the list) changes nothing and gives 0.
int ListCycle(ListCursor* cursor, int forward, int step) {
  if (!cursor) return 0;
  const int64_t offset = static_cast<int64_t>(reinterpret_cast<uintptr_t>(cursor->current)) -
                         static_cast<int64_t>(reinterpret_cast<uintptr_t>(cursor->first));
  if (offset % 4 != 0) return 0;
  const int64_t count = cursor->size / 4;
  if (count == 0) return 0;
  int64_t i = offset / 4;
  if (forward) {
    i += step;
    if (i >= count) i = 0;
  } else {
    i -= step;
    if (i < 0) i = count - 1;
  }
  if (i < 0 || i >= count) return 0;
  cursor->current = cursor->first + 4 * i;
  return 1;
}

// Degrees in single precision as everywhere in the sun computation, so that a latitude stored as
// the nearest semicircle to 65 degrees counts as 65.
int LatitudeBelow(int limit, int32_t lat) {
  const float degrees = std::fabs(static_cast<float>(lat) * kSemicircleToDeg);
  return static_cast<int>(std::trunc(degrees)) < limit ? 1 : 0;
}

// Where the sun neither rises nor sets on the day (possible only with a larger tilt setting, as
// below 65 degrees of latitude the product stays under 1) the outputs are left as they are, as
// at high latitudes: callers already treat unchanged outputs as "no time".
void SunRiseSet(int32_t lat, int32_t lon, int month, int day, int16_t* riseMinute, int16_t* riseHour,
                int16_t* setMinute, int16_t* setHour) {
  if (!riseMinute || !riseHour || !setMinute || !setHour || !LatitudeBelow(65, lat)) return;
  const float latDeg = static_cast<float>(lat) * kSemicircleToDeg;
  const float lonWest = -(static_cast<float>(lon) * kSemicircleToDeg);
  const float latRad = latDeg * kDegToRad;

  const float n = (static_cast<float>(month - 1) * 30.3f + static_cast<float>(day - 1)) * 0.998f;
  const float tilt = SunAxialTilt == -2350 ? -23.5f : static_cast<float>(SunAxialTilt) / 100.0f;
  const float declination = tilt * std::cos((n + 10.0f) * kDegToRad);
  const float k = SunEotAmplitude == 123 ? 0.123f : static_cast<float>(SunEotAmplitude) / 1000.0f;
  const float eot = k * std::cos((n + 87.0f) * kDegToRad) - std::sin((2.0f * n + 20.0f) * kDegToRad) / 6.0f;

  const float cosH = -std::tan(declination * kDegToRad) * std::tan(latRad);
  if (!(cosH >= -1.0f && cosH <= 1.0f)) return;
  const float h = std::acos(cosH) * 57.29578f;

  const float rise = (lonWest - h) / 15.0f - eot + 36.0f;
  const float set = (lonWest + h) / 15.0f - eot + 36.0f;
  auto split = [](float time, int16_t* minute, int16_t* hour) {
    const int32_t whole = TruncToInt32(time);
    *minute = static_cast<int16_t>(TruncToInt32((time - static_cast<float>(whole)) * 60.0f));
    *hour = static_cast<int16_t>(((whole % 24) + 24) % 24);
  };
  split(rise, riseMinute, riseHour);
  split(set, setMinute, setHour);
}

}  // namespace gfx
