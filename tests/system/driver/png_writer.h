// Indexed (palette) PNG files of the unit's screen.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "graphics/palette.h"

namespace sim {

// Writes width x height palette indexes (row 0 at the top) as an 8-bit indexed PNG with the
// 256-entry palette. Returns an empty string on success, else what went wrong.
std::string writeIndexedPng(const std::filesystem::path& file, const uint8_t* pixels, int width,
                            int height, const gfx::PaletteTable& palette);

}  // namespace sim
