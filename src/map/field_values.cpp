/*
 * Turns navigation and engine values into short right-aligned read-outs. The text routines do the
 * rounding, limiting and choice of form; the drawing routines pick the number for the selected
 * unit, put the unit at the right edge and right-align the number against the unit's left side.
 * Where a buffer starts out holding dashes, a valid value overwrites them and an invalid one
 * leaves them to be drawn. Nothing is kept between calls, so they may come in any order.
 */
#include "map/field_values.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "runtime/port/hw.h"
#include "runtime/sdl.h"

namespace map {

namespace {

constexpr const char* kSource = "datafld";

// The unit marks of the symbol font and the arrows of the arrow font.
constexpr int kUnitFont = 6, kArrowFont = 7;
enum : int {
  G_NM = 44, G_SM = 45, G_KM = 46, G_KT = 47, G_KMH = 48, G_MPH = 49, G_FEET = 50, G_MPM = 53, G_FPM = 54,
  G_RIGHT_ARROW = 130, G_LEFT_ARROW = 131,
};

// Unit texts stand 6 pixels below the value's top, so that both end on one line.
constexpr int kUnitTextDrop = 6;

// The caller passes its own __LINE__, so the trace tells which formatter met the bad selector.
void unexpected(int line) { rt::dbgTrace(2, "F000", kSource, line, "Unexpected ANSWER."); }

// The value text right-aligned at x.
void number(const ValuePlace& at, int x, const char* text) {
  // Works on a copy, so the caller's style stays as it was; centring is cleared because the two
  // alignments exclude each other.
  gfx::TextStyle s = at.style;
  s.flags = (s.flags & ~gfx::TS_CENTRE_X) | gfx::TS_RIGHT_X;
  gfx::DrawString(at.ctx, x, at.y, text, &s);
}

// Here x is the left edge, unlike in number() and unitText(). Only the colour is taken from the
// value's style, so a mark follows the colour of its number.
void glyph(const ValuePlace& at, int x, int y, int code, int font) {
  gfx::TextStyle s;
  s.font = static_cast<uint8_t>(font);
  s.colour = at.style.colour;
  gfx::DrawChar(at.ctx, x, y, code, &s);
}

// A unit text right-aligned at the edge, below the value's top.
void unitText(const ValuePlace& at, const char* text) {
  gfx::TextStyle s = UnitTextStyle();
  s.flags |= gfx::TS_RIGHT_X;
  gfx::DrawString(at.ctx, at.right, at.y + kUnitTextDrop, text, &s);
}

// Rounds before the modulo, so 359.6 becomes 360 and then 0, never 360. The remainder keeps the
// sign of its operand, hence the added turn: -10 gives 350.
int wholeDegrees(double degrees) {
  const long d = std::lround(degrees) % 360;
  return static_cast<int>(d < 0 ? d + 360 : d);
}

}  // namespace

// ---------------------------------------------------------------- texts

void DistanceText(double value, char* out) {
  const double v = std::clamp(value, -9999.0, 9999.0);
  const double m = std::fabs(v);
  // The limits lie just below 100 and 10 so that rounding cannot add a digit to the shorter forms:
  // 99.92 is written 100 rather than 99.9, and 9.996 is written 10.0 rather than 10.00.
  if (m > 99.9) {
    const int whole = static_cast<int>(m + 0.5);
    std::snprintf(out, kValueTextBytes, "%d", v < 0 ? -whole : whole);
  } else if (m > 9.99) {
    std::snprintf(out, kValueTextBytes, "%2.1f", v);
  } else {
    std::snprintf(out, kValueTextBytes, "%1.2f", v);
  }
}

void DurationParts(uint32_t seconds, int* first, int* second) {
  // 359940 s is exactly 99:59. Holding everything above it there keeps the rounding below from
  // reaching 100 hours, which it would from 359970 s on.
  if (seconds >= 359941) {
    *first = 99;
    *second = 59;
  } else if (seconds < 3600) {
    *first = static_cast<int>(seconds / 60);
    *second = static_cast<int>(seconds % 60);
  } else {
    // The half minute is added before the hours are split off, so a rounded-up minute carries into
    // the hour: 7170 s becomes 7200 and gives 2 and 0, not 1 and 60.
    const uint32_t h = (seconds + 30) / 3600;
    *first = static_cast<int>(h);
    *second = static_cast<int>((seconds + 30 - 3600 * h) / 60);
  }
}

// The carry runs from seconds to minutes to hours, and the limit comes last so that it also
// catches an hour made by the carry: 1:59:31 gives 2:00, and 99:59:31 passes through 100:00 to
// 99:59. One carry is enough as long as minutes come in as 0 to 59.
void EnduranceParts(int hours, int minutes, int seconds, int* outHours, int* outMinutes) {
  int h = hours, m = minutes;
  if (seconds >= 31) ++m;
  if (m >= 60) {
    m -= 60;
    ++h;
  }
  if (h > 99) {
    h = 99;
    m = 59;
  }
  *outHours = h;
  *outMinutes = m;
}

void PairText(int first, int second, char* out) { std::snprintf(out, kValueTextBytes, "%02d:%02d", first, second); }

void TrackText(double degrees, bool trueRef, int font, char* out) {
  const int d = wholeDegrees(degrees);
  if (!trueRef)
    std::snprintf(out, kValueTextBytes, "%3d@", d);
  else if (font == 3)
    std::snprintf(out, kValueTextBytes, "%3dT", d);
  else
    std::snprintf(out, kValueTextBytes, "%3d@T", d);
}

void RelativeAngleText(double degrees, char* numberText, char* side) {
  const double m = std::fabs(degrees);
  *side = 0;
  // The two end ranges are taken out first, so the whole number with a side runs from 1 to 179:
  // 0.5 rounds to 1, 179.4 to 179, and -12.4 gives 12 with 'L'.
  if (m < 0.5) {
    std::snprintf(numberText, kValueTextBytes, "0@");
  } else if (m >= 179.5) {
    std::snprintf(numberText, kValueTextBytes, "180@");
  } else {
    std::snprintf(numberText, kValueTextBytes, "%3d@", static_cast<int>(std::lround(m)));
    *side = degrees < 0 ? 'L' : 'R';
  }
}

// The remainder lies within one turn either way, so a single correction is enough: 350 gives -10
// and -190 gives 170. Both 180 and -180 stay as they are.
double FoldAngle(double degrees) {
  double a = std::fmod(degrees, 360.0);
  if (a > 180.0) a -= 360.0;
  if (a < -180.0) a += 360.0;
  return a;
}

// Reads bytes 5 to 7, so the block must hold at least eight bytes.
bool TrueReference(const uint8_t* sysMode) { return sysMode[5] == 0 && rt::rdU16(sysMode, 6) == 0; }

// The colour is fixed, so unit texts do not follow the value's colour as the marks drawn by
// glyph() do.
gfx::TextStyle UnitTextStyle() {
  gfx::TextStyle s;
  s.font = 1;
  s.colour = 7;
  return s;
}

// ---------------------------------------------------------------- drawing

void DrawDistanceValue(const ValuePlace& at, double nm, uint8_t distUnit, bool valid) {
  int unitGlyph = 0;
  double v = nm;
  switch (distUnit) {
    case DIST_NM: unitGlyph = G_NM; break;
    case DIST_SM: unitGlyph = G_SM; v = nm * kSmPerNm; break;
    case DIST_KM: unitGlyph = G_KM; v = nm * kKmPerNm; break;
    default: unexpected(__LINE__); return;
  }
  const int glyphX = at.right - 12;
  glyph(at, glyphX, at.y, unitGlyph, kUnitFont);
  char text[kValueTextBytes] = "--.-";
  if (valid) DistanceText(v, text);
  number(at, glyphX, text);
}

void DrawCrossTrackValue(const ValuePlace& at, double nm, uint8_t distUnit, bool valid) {
  // Checked here as well as in DrawDistanceValue, since otherwise a bad selector would leave an
  // arrow without a number.
  if (distUnit > DIST_KM) {
    unexpected(__LINE__);
    return;
  }
  ValuePlace distance = at;
  if (valid && nm > 0.005) {
    // Drawn as a one-character string because glyph() cannot right-align. The distance, unit
    // included, then moves 18 pixels left to make room.
    gfx::TextStyle s;
    s.font = kArrowFont;
    s.colour = at.style.colour;
    s.flags = gfx::TS_RIGHT_X;
    const char arrow[2] = {static_cast<char>(G_RIGHT_ARROW), 0};
    gfx::DrawString(at.ctx, at.right, at.y, arrow, &s);
    distance.right -= 18;
  } else if (valid && nm < 0) {
    // The left arrow has a fixed x in the context and does not move with at.right, so the distance
    // keeps its place.
    glyph(at, 46, at.y, G_LEFT_ARROW, kArrowFont);
  }
  DrawDistanceValue(distance, std::fabs(nm), distUnit, valid);
}

// The caller supplies both feet and metres; nothing is converted here. The number's right edge
// depends on the unit: 13 pixels in for the feet mark, or the measured width of "m" and one pixel
// of gap.
void DrawAltitudeValue(const ValuePlace& at, double feet, double metres, uint8_t altUnit, bool valid) {
  int numberRight = 0;
  double v = 0;
  switch (altUnit) {
    case ALT_FEET:
      numberRight = at.right - 13;
      glyph(at, numberRight, at.y, G_FEET, kUnitFont);
      v = feet;
      break;
    case ALT_METRES: {
      unitText(at, "m");
      const gfx::TextStyle u = UnitTextStyle();
      numberRight = at.right - gfx::StringWidth("m", &u) - 1;
      v = metres;
      break;
    }
    default: unexpected(__LINE__); return;
  }
  char text[kValueTextBytes] = "-----";
  // The limits keep the rounded value within a 32-bit long and the text at 11 characters or fewer.
  if (valid) std::snprintf(text, sizeof text, "%ld", std::lround(std::clamp(v, -1e9, 1e9)));
  number(at, numberRight, text);
}

void DrawSpeedValue(const ValuePlace& at, double knots, double mph, double kmh, uint8_t distUnit, bool valid) {
  int glyphX = at.right - 13, glyphY = at.y, unitGlyph = 0;
  double v = 0;
  switch (distUnit) {
    case DIST_NM: unitGlyph = G_KT; v = knots; break;
    // The number is aligned at glyphX, so this shift moves mark and number together, whereas the
    // km/h shift of glyphY lifts the mark alone.
    case DIST_SM: unitGlyph = G_MPH; v = mph; glyphX -= 2; break;
    case DIST_KM: unitGlyph = G_KMH; v = kmh; glyphY -= 1; break;
    default: unexpected(__LINE__); return;
  }
  glyph(at, glyphX, glyphY, unitGlyph, kUnitFont);
  char text[kValueTextBytes] = "---";
  if (valid) std::snprintf(text, sizeof text, "%3.0f", std::min(v, 999.0));
  number(at, glyphX, text);
}

// One flag chooses both the angle and the suffix, so the number and its reference mark cannot
// disagree.
void DrawTrackValue(const ValuePlace& at, double trueDeg, double magDeg, bool trueRef, bool valid) {
  char text[kValueTextBytes] = "---@";
  if (valid) TrackText(trueRef ? trueDeg : magDeg, trueRef, at.style.font, text);
  number(at, at.right, text);
}

void DrawBearingValue(const ValuePlace& at, double trueDeg, double magDeg, uint32_t flagWord, bool valid) {
  DrawTrackValue(at, trueDeg, magDeg, (flagWord & 0x80000000u) != 0, valid);
}

void DrawHeadingValue(const ValuePlace& at, double degrees, bool valid) {
  char text[kValueTextBytes] = "---@";
  if (valid) std::snprintf(text, sizeof text, "%d@", wholeDegrees(degrees));
  number(at, at.right, text);
}

void DrawRelativeAngleValue(const ValuePlace& at, double degrees, bool valid) {
  if (!valid) {
    number(at, at.right, "---@");
    return;
  }
  char text[kValueTextBytes];
  char side = 0;
  RelativeAngleText(degrees, text, &side);
  // Without a side letter the number takes the edge itself; with one it ends 8 pixels further
  // left.
  if (side == 0) {
    number(at, at.right, text);
    return;
  }
  const char letter[2] = {side, 0};
  unitText(at, letter);
  number(at, at.right - 8, text);
}

void DrawTimeValue(const ValuePlace& at, int hours, int minutes, bool valid) {
  char text[kValueTextBytes] = "--:--";
  if (valid) PairText(hours, minutes, text);
  number(at, at.right, text);
}

// The two forms look alike on the screen: 3599 s reads 59:59 as minutes and seconds, while 3600 s
// reads 01:00 as hours and minutes.
void DrawDurationValue(const ValuePlace& at, uint32_t seconds, bool valid) {
  int first = 0, second = 0;
  DurationParts(seconds, &first, &second);
  DrawTimeValue(at, first, second, valid);
}

void DrawClockValue(const ValuePlace& at, int hours, int minutes, int seconds, bool valid) {
  char text[kValueTextBytes] = "--:--:--";
  if (valid) std::snprintf(text, sizeof text, "%02d:%02d:%02d", hours, minutes, seconds);
  number(at, at.right, text);
}

// The array must hold kFuelUnits values, already converted; fuelUnit indexes it and both tables,
// so all three must keep the order of FuelUnit.
void DrawFuelQuantityValue(const ValuePlace& at, const float* values, uint8_t fuelUnit, bool valid) {
  static const char* const kUnits[kFuelUnits] = {"usg", "img", "L", "lbs", "kg"};
  static const int kNumberLeft[kFuelUnits] = {26, 25, 8, 21, 17};
  if (fuelUnit >= kFuelUnits) {
    unexpected(__LINE__);
    return;
  }
  unitText(at, kUnits[fuelUnit]);
  char text[kValueTextBytes] = "-----.-";
  // The limits keep the text to seven characters, the width of the blank form: -9999.9 or 99999.9.
  if (valid) std::snprintf(text, sizeof text, "%5.1f", std::clamp(static_cast<double>(values[fuelUnit]), -9999.9, 99999.9));
  number(at, at.right - kNumberLeft[fuelUnit], text);
}

void DrawFuelFlowValue(const ValuePlace& at, const float* values, uint8_t fuelUnit, bool valid) {
  static const char* const kUnits[kFuelUnits] = {"gph", "gph", "lph", "pph", "kph"};
  static const int kNumberLeft[kFuelUnits] = {27, 27, 22, 27, 26};
  if (fuelUnit >= kFuelUnits) {
    unexpected(__LINE__);
    return;
  }
  unitText(at, kUnits[fuelUnit]);
  char text[kValueTextBytes] = "----.-";
  // Six characters at most, as in the blank form.
  if (valid) std::snprintf(text, sizeof text, "%4.1f", std::clamp(static_cast<double>(values[fuelUnit]), -999.9, 9999.9));
  number(at, at.right - kNumberLeft[fuelUnit], text);
}

void DrawVerticalSpeedValue(const ValuePlace& at, double fpm, double mpm, uint8_t altUnit, bool valid) {
  if (altUnit > ALT_METRES) {
    unexpected(__LINE__);
    return;
  }
  const int glyphX = at.right - 18;
  glyph(at, glyphX, at.y, altUnit == ALT_FEET ? G_FPM : G_MPM, kUnitFont);
  char text[kValueTextBytes] = "----";
  if (valid) {
    const double v = std::clamp(altUnit == ALT_FEET ? fpm : mpm, -99999.0, 99999.0);
    // Cut towards zero to whole tens, not rounded: 128 gives 120, -128 gives -120 and -7 gives 0.
    // The limits above keep the cast within int.
    std::snprintf(text, sizeof text, "%d", static_cast<int>(v / 10) * 10);
  }
  number(at, glyphX, text);
}

void DrawTemperatureValue(const ValuePlace& at, int celsius, bool valid) {
  char text[kValueTextBytes] = "---@C";
  if (valid) std::snprintf(text, sizeof text, "%3d@C", celsius);
  number(at, at.right, text);
}

void DrawConcentrationValue(const ValuePlace& at, int ppm, bool valid) {
  unitText(at, "ppm");
  const gfx::TextStyle u = UnitTextStyle();
  char text[kValueTextBytes] = "---";
  if (valid) std::snprintf(text, sizeof text, "%3d", ppm);
  // The text's width is measured, so the number ends where "ppm" begins even if the unit font
  // changes.
  number(at, at.right - gfx::StringWidth("ppm", &u), text);
}

}  // namespace map
