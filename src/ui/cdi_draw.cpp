/*
 * Draws a course deviation picture and a distance read-out into a context that the caller owns,
 * beside small text, rounding and output helpers that keep no state. CdiDrawScale layers ticks,
 * centre image and bar in that order, so the bar lies on top. CdiDrawDistance and CdiDistanceText
 * both start from distanceValue, which drops the sign and caps the number, so the column chosen
 * for the text agrees with its format; the sign survives just in the arrow.
 */
#include "ui/cdi_draw.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "graphics/artwork.h"
#include "graphics/lines.h"
#include "graphics/text.h"
#include "runtime/port/hw.h"

namespace ui {

namespace {

// The gap between 31 and 68 leaves room for the centre image, which covers columns 41 to 59.
constexpr int kTickX[8] = {3, 12, 21, 31, 68, 78, 87, 96};
constexpr int kImageRows = 18;
constexpr int kCentreWidth = 19;
constexpr int kBarWidth = 13;

// The image and orientation of a bar kind (nullptr for an unknown kind).
const uint8_t* barImage(int kind, bool* upsideDown) {
  *upsideDown = kind == CDI_FROM || kind == CDI_OPEN_FROM;
  switch (kind) {
    case CDI_TO:
    case CDI_FROM:
      return gfx::kCdiBar[0];
    case CDI_NO_FLAG:
      return gfx::kCdiBar[1];
    case CDI_OPEN_TO:
    case CDI_OPEN_FROM:
      return gfx::kCdiBar[2];
    case CDI_FLAGGED:
      return gfx::kCdiBar[3];
    default:
      return nullptr;
  }
}

double unitFactor(uint8_t unit) {
  switch (unit) {
    case UNIT_SM: return 1.150779;
    case UNIT_KM: return 1.852;
    default: return 1.0;
  }
}

double distanceValue(int32_t distance, uint8_t unit) {
  // Widened before taking the absolute value, because the smallest int32_t has no positive
  // counterpart in 32 bits.
  const double d = static_cast<double>(std::llabs(static_cast<long long>(distance))) / 1000.0 * unitFactor(unit);
  return std::min(d, 999.0);
}

}  // namespace

void CdiDrawScale(gfx::DrawContext* ctx, float deviation, int kind) {
  if (!ctx || !ctx->draw) return;
  // A NaN fails both comparisons and becomes -5, so the conversion to int further down stays
  // defined.
  if (!(deviation >= -5.0f)) deviation = deviation > 0.0f ? 5.0f : -5.0f;  // also a NaN
  deviation = std::clamp(deviation, -5.0f, 5.0f);
  const int w = ctx->width;

  for (int x : kTickX) gfx::DrawLine(ctx, x, 8, x, 17, gfx::DrawStyle{0, 3, 42, 0});
  for (int x : kTickX) gfx::DrawLine(ctx, x, 8, x, 17, gfx::DrawStyle{0, 1, 43, 0});

  // The centre image is copied whole, zeros included.
  for (int r = 0; r < kImageRows; ++r) {
    const int row = r + 3;
    if (row >= ctx->height) break;
    // Clipped at the right edge; the source still advances by the full 19 bytes per row.
    const int cols = std::min(kCentreWidth, w - 41);
    if (cols <= 0) break;
    std::memcpy(ctx->draw + static_cast<size_t>(row) * static_cast<size_t>(w) + 41, gfx::kCdiCentre + r * kCentreWidth,
                static_cast<size_t>(cols));
  }

  // One dot is a fifth of the half scale.
  const float position = static_cast<float>(w / 2 - 6) + static_cast<float>(w - 8) / 2.0f / 5.0f * deviation;
  // x is the bar's left edge. With a width of 100, deviation 0 gives 44 (the 13 columns centre on
  // 50) and +2 gives 44 + 2 x 9.2 = 62.4, so 62.
  const int x = static_cast<int>(deviation >= 0.0f ? position + 0.5f : position - 0.5f);

  bool upsideDown = false;
  const uint8_t* image = barImage(kind, &upsideDown);
  if (!image) return;
  for (int r = 0; r < kImageRows; ++r) {
    const uint8_t* src = image + (upsideDown ? kImageRows - 1 - r : r) * kBarWidth;
    for (int c = 0; c < kBarWidth; ++c) {
      // Zero pixels are transparent here, unlike in the centre image.
      if (!src[c] || x + c <= 0 || x + c >= w) continue;
      gfx::CtxPutPixel(ctx, x + c, r + 2, src[c]);
    }
  }
}

double RoundDecimals(double value, int n) {
  const double scale = std::pow(10.0, n);
  return std::floor(value * scale + 0.5) / scale;
}

void CdiDistanceText(int32_t distance, uint8_t unit, char* out) {
  const double d = distanceValue(distance, unit);
  // The limits are tested after adding half of the last digit shown: 9.996 prints as "10.0" rather
  // than "10.00", and 99.96 as "100".
  if (d + 0.05 < 100.0) {
    if (d + 0.005 < 10.0)
      std::snprintf(out, 16, "%0.2f", RoundDecimals(d, 2));
    else
      std::snprintf(out, 16, "%0.1f", RoundDecimals(d, 1));
  } else {
    std::snprintf(out, 16, "%d", static_cast<int>(d + 0.5));
  }
}

void CdiDrawDistance(gfx::DrawContext* ctx, int32_t distance, uint8_t unit) {
  const double d = distanceValue(distance, unit);
  char text[16];
  CdiDistanceText(distance, unit, text);
  gfx::TextStyle style;
  style.font = 5;
  style.colour = 7;
  style.flags = gfx::TS_NARROW;
  gfx::DrawString(ctx, d + 0.05 < 100.0 ? 30 : 33, 23, text, &style);

  gfx::TextStyle glyphs;
  glyphs.font = 6;
  glyphs.colour = 7;
  const char unitGlyph[2] = {static_cast<char>(unit == UNIT_SM ? 45 : unit == UNIT_KM ? 46 : 44), '\0'};
  gfx::DrawString(ctx, 63, 21, unitGlyph, &glyphs);

  // No arrow while the value rounds to 0.00: 4 thousandths of a nautical mile draw none, 6 draw
  // one.
  if (static_cast<int>(RoundDecimals(d, 2) * 100.0) >= 1) {
    const char arrow[2] = {static_cast<char>(distance < 0 ? 0x83 : 0x82), '\0'};
    gfx::DrawString(ctx, distance < 0 ? 2 : 78, 23, arrow, &glyphs);
  }
}

void TrimRight(char* text) {
  if (!text) return;
  std::size_t n = std::strlen(text);
  while (n > 0 && text[n - 1] == ' ') text[--n] = '\0';
}

void StripParens(char* text) {
  if (!text) return;
  for (char which : {'(', ')'}) {
    char* p = std::strchr(text, which);
    // The length includes the terminator, and memmove is needed because the two ranges overlap.
    if (p) std::memmove(p, p + 1, std::strlen(p + 1) + 1);
  }
}

void NullHook(int32_t, int32_t, int32_t, int32_t, int32_t* out) {
  if (out) *out = 0;
}

void StartupOutputA(int on) { rt::hwOutputControl(1, on ? 0x3FF : 0); }
void StartupOutputB(int on) { rt::hwOutputControl(1, on ? 0x100 : 0); }
void StartupOutputsOff() { rt::hwOutputControl(0, 0); }

}  // namespace ui
