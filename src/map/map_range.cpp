/*
 * Supplies the range steps for each distance unit, converts them to and from nautical miles, and
 * writes them as text. A table value is in the unit its table was picked for, so the same unit
 * code has to go with it into the conversion and the text.
 */
#include "map/map_range.h"

#include <cmath>
#include <cstdio>

#include "runtime/port/hw.h"
#include "runtime/sysmode.h"
#include "ui/menu.h"

namespace map {

const float kMapRangeTableMiles[kMapRangeTableSize] = {0.0f,  0.25f, 0.5f,  0.75f, 1.0f,   2.0f,   3.0f,
                                                       4.0f,  5.0f,  10.0f, 15.0f, 20.0f,  30.0f,  40.0f,
                                                       50.0f, 75.0f, 100.0f, 150.0f, 200.0f, 300.0f, 0.0f};
const float kMapRangeTableKm[kMapRangeTableSize] = {0.0f,   0.5f,   1.0f,   1.5f,   2.0f,   4.0f,   6.0f,
                                                    8.0f,   10.0f,  20.0f,  30.0f,  40.0f,  50.0f,  75.0f,
                                                    100.0f, 150.0f, 200.0f, 300.0f, 400.0f, 550.0f, 0.0f};

// Codes other than 2 get the miles table, so step 9 is 10 nm under code 0 and 10 sm under code 1.
const float* MapRangeTable(uint8_t distUnits) { return distUnits == 2 ? kMapRangeTableKm : kMapRangeTableMiles; }

// 10 km gives 10 / 1.852, about 5.40 nm; a unit other than 1 or 2 passes through unchanged.
double MapRangeToNm(double range, uint8_t distUnits) {
  if (distUnits == 1) return range / kNmToSm;
  if (distUnits == 2) return range / kNmToKm;
  return range;
}

double MapRangeFromNm(double nm, uint8_t distUnits) {
  if (distUnits == 1) return nm * kNmToSm;
  if (distUnits == 2) return nm * kNmToKm;
  return nm;
}

void FormatMapRangeText(char* text, double range, int automatic) {
  FormatMapRangeText(text, range, automatic, rt::SysModeDistUnits());
}

void FormatMapRangeText(char* text, double range, int automatic, uint8_t units) {
  const char* prefix = automatic ? "A" : "";
  char number[kMapRangeTextSize];
  // These comparisons are exact, which suits the tables' halves and quarters: 2.0 prints as 2, 1.5
  // (15 tenths) as 1.5, and 0.25 (2.5 tenths) falls through to two decimals.
  if (range == std::floor(range))
    std::snprintf(number, sizeof number, "%s%d", prefix, static_cast<int>(range));
  else if (range * 10.0 == std::floor(range * 10.0))
    std::snprintf(number, sizeof number, "%s%1.1f", prefix, range);
  else
    std::snprintf(number, sizeof number, "%s%1.2f", prefix, range);
  const char* unit = units == 0 ? "nm" : units == 1 ? "sm" : units == 2 ? "km" : "";
  if (units > 2) rt::dbgTrace(2, "F000", "map_range", __LINE__, "Unexpected ANSWER.");
  ui::JoinText(number, unit, text);
}

}  // namespace map
