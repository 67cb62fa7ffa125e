// The value read-outs of the map's fields: the corner fields, the NAV page and the data-field
// boxes all write their numbers through these formatters. Each one takes the value in the units it
// may need, the place (context, right edge, top of the value line, value style) and a valid flag;
// an invalid value is drawn as its blank form ("--.-", "---@" ...) with the unit still shown where
// the formatter draws one. A unit selector outside its list is traced as unexpected and nothing is
// drawn.
//
// The text routines are separate from the drawing so that the numbers can be checked alone.
#pragma once

#include <cstdint>

#include "graphics/context.h"
#include "graphics/text.h"

namespace map {

// Room for any value text of the formatters.
constexpr int kValueTextBytes = 24;

// Distance and speed unit selector (system mode byte 8), altitude unit (byte 9), fuel unit (byte 11).
enum DistUnit : uint8_t { DIST_NM = 0, DIST_SM = 1, DIST_KM = 2 };
enum AltUnit : uint8_t { ALT_FEET = 0, ALT_METRES = 1 };
enum FuelUnit : uint8_t { FUEL_USG = 0, FUEL_IMG = 1, FUEL_LITRES = 2, FUEL_LBS = 3, FUEL_KG = 4 };
constexpr int kFuelUnits = 5;

constexpr double kSmPerNm = 1.150779356061, kKmPerNm = 1.852;

// Where a value is drawn: its right edge and the top of its line, in the value style (font and
// colour; the formatter right-aligns).
struct ValuePlace {
  gfx::DrawContext* ctx = nullptr;
  int right = 0;
  int y = 0;
  gfx::TextStyle style{2, 7, 0, 0, 0};
};

// ---------------------------------------------------------------- texts
// Distance number: limited to -9999..9999; above 99.9 a whole number (rounded), above 9.99 one
// decimal, else two.
void DistanceText(double value, char* out);
// A duration in seconds as hours and minutes: below an hour minutes and seconds, from 359941 s on
// 99 and 59, else hours and minutes rounded to the nearest minute.
void DurationParts(uint32_t seconds, int* first, int* second);
// The endurance (hours, minutes, seconds) as hours and minutes: 31 seconds or more add a minute,
// 60 minutes make the next hour, above 99 hours 99:59.
void EnduranceParts(int hours, int minutes, int seconds, int* outHours, int* outMinutes);
// "%02d:%02d".
void PairText(int first, int second, char* out);
// A track or bearing in whole degrees (mod 360): "%3d@" magnetic, "%3d@T" true ("%3dT" in the
// numeric font 3, which has no room for both signs).
void TrackText(double degrees, bool trueRef, int font, char* out);
// A signed angle difference: "0@" below half a degree, "180@" from 179.5 on, else "%3d@" of the
// whole magnitude with side 'L' (negative) or 'R'; side is 0 for the first two.
void RelativeAngleText(double degrees, char* number, char* side);
// A difference of two angles in degrees folded into -180..180.
double FoldAngle(double degrees);
// The map's reference rule: true when the system mode's manual magnetic-variation flag (byte 5) and
// its value (u16 at byte 6) are both 0.
bool TrueReference(const uint8_t* sysMode);

// ---------------------------------------------------------------- drawing
void DrawDistanceValue(const ValuePlace& at, double nm, uint8_t distUnit, bool valid);
// Positive (above 0.005) with the right arrow at the edge, negative as its magnitude with the left
// arrow at x 46.
void DrawCrossTrackValue(const ValuePlace& at, double nm, uint8_t distUnit, bool valid);
void DrawAltitudeValue(const ValuePlace& at, double feet, double metres, uint8_t altUnit, bool valid);
void DrawSpeedValue(const ValuePlace& at, double knots, double mph, double kmh, uint8_t distUnit, bool valid);
void DrawTrackValue(const ValuePlace& at, double trueDeg, double magDeg, bool trueRef, bool valid);
// The bearing's own reference: true when the top bit of its flag word is set.
void DrawBearingValue(const ValuePlace& at, double trueDeg, double magDeg, uint32_t flagWord, bool valid);
void DrawHeadingValue(const ValuePlace& at, double degrees, bool valid);
void DrawRelativeAngleValue(const ValuePlace& at, double degrees, bool valid);
void DrawTimeValue(const ValuePlace& at, int hours, int minutes, bool valid);
void DrawDurationValue(const ValuePlace& at, uint32_t seconds, bool valid);
void DrawClockValue(const ValuePlace& at, int hours, int minutes, int seconds, bool valid);
// The five quantities in the fuel units' order.
void DrawFuelQuantityValue(const ValuePlace& at, const float* values, uint8_t fuelUnit, bool valid);
void DrawFuelFlowValue(const ValuePlace& at, const float* values, uint8_t fuelUnit, bool valid);
void DrawVerticalSpeedValue(const ValuePlace& at, double fpm, double mpm, uint8_t altUnit, bool valid);
void DrawTemperatureValue(const ValuePlace& at, int celsius, bool valid);
void DrawConcentrationValue(const ValuePlace& at, int ppm, bool valid);

// The style of unit texts ("m", "usg", "ppm", side letters): font 1, colour 7.
gfx::TextStyle UnitTextStyle();

}  // namespace map
