// The course deviation scale and the distance read-out of the CDI page, rounding, text trimming
// and the start-up process's output hooks.
#pragma once

#include <cstdint>

#include "graphics/context.h"

namespace ui {

// Bar symbols: 0 the needle with a TO triangle, 1 the same upside down (FROM), 2 the plain needle
// (no TO/FROM), 3 the needle with an open TO triangle, 4 the same upside down, 5 the flag cross
// (no valid deviation). Another kind draws no bar.
enum CdiBarKind : int {
  CDI_TO = 0, CDI_FROM = 1, CDI_NO_FLAG = 2, CDI_OPEN_TO = 3, CDI_OPEN_FROM = 4, CDI_FLAGGED = 5
};

// Tick marks, centre image and the bar symbol at the deviation (dots, clamped to -5 .. +5).
void CdiDrawScale(gfx::DrawContext* ctx, float deviation, int kind);
// floor(value x 10^n + 0.5) / 10^n.
double RoundDecimals(double value, int n);
// Distance units.
enum DistanceUnit : uint8_t { UNIT_NM = 0, UNIT_SM = 1, UNIT_KM = 2 };
// The distance read-out; distance in thousandths of a nautical mile.
void CdiDrawDistance(gfx::DrawContext* ctx, int32_t distance, uint8_t unit);
// The text drawn by CdiDrawDistance for that distance and unit (at least 16 bytes).
void CdiDistanceText(int32_t distance, uint8_t unit, char* out);

// Removes trailing blanks in place.
void TrimRight(char* text);
// Removes the first "(" and the first ")" in place.
void StripParens(char* text);
// Writes 0 to `out`; stands where no value is wanted.
void NullHook(int32_t a, int32_t b, int32_t c, int32_t d, int32_t* out);

// The start-up self test's outputs.
void StartupOutputA(int on);
void StartupOutputB(int on);
void StartupOutputsOff();

}  // namespace ui
