// The unit's fixed 256-colour palette (red, green, blue per entry).
#pragma once

#include <array>
#include <cstdint>

namespace gfx {

struct Rgb {
  uint8_t r, g, b;
};

using PaletteTable = std::array<Rgb, 256>;

// The palette of the unit's display.
const PaletteTable& Palette();

}  // namespace gfx
