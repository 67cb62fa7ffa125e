// Images that are part of the program's data (made at build time).
#pragma once

#include <cstdint>

#include "graphics/text.h"

namespace gfx {

// Stored backgrounds of the map page.
extern const uint8_t kMapBackground[220 * 196];
extern const uint8_t kArcImage[68 * 220];
extern const uint8_t kCornerNw[56 * 34];
extern const uint8_t kCornerNe[56 * 34];
extern const uint8_t kCornerSw[56 * 34];
extern const uint8_t kCornerSe[56 * 34];

// The two sets of 17 rotated aircraft images (font layout, 25 rows).
extern const FontRecord AircraftImages[2];

// The CDI scale's centre image (18 rows x 19) and bar symbols A..D (18 rows x 13 each).
extern const uint8_t kCdiCentre[18 * 19];
extern const uint8_t kCdiBar[4][18 * 13];

}  // namespace gfx
