// The map's range tables (nautical and statute miles share one, kilometres have their own), the
// conversion of a table range back to nautical miles and the range text of a map picture.
#pragma once

#include <cstdint>

namespace map {

// Indexes 0..20; 0 and 20 (value 0) stand for the automatic range.
constexpr int kMapRangeTableSize = 21;
constexpr int kMapRangeTopStep = 19;
extern const float kMapRangeTableMiles[kMapRangeTableSize];
extern const float kMapRangeTableKm[kMapRangeTableSize];

constexpr double kNmToSm = 1.150779356061;
constexpr double kNmToKm = 1.852;
constexpr int kMapRangeTextSize = 42;

// The table of the distance unit (0 nm, 1 sm, 2 km).
const float* MapRangeTable(uint8_t distUnits);
// A range in the distance unit as nautical miles, and back.
double MapRangeToNm(double range, uint8_t distUnits);
double MapRangeFromNm(double nm, uint8_t distUnits);

// The range text in the unit of the system settings: "A" first when automatic, the range as
// "%d" when it is whole, "%1.1f" when its tenths are, else "%1.2f", then "nm", "sm" or "km"
// (no unit for another unit setting; at most 41 characters).
void FormatMapRangeText(char* text, double range, int automatic);
// The same for the distance unit given (0 nm, 1 sm, 2 km).
void FormatMapRangeText(char* text, double range, int automatic, uint8_t units);

}  // namespace map
