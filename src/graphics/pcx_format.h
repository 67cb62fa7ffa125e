// The PCX files the unit writes (screen shots, context captures) and reads (pointer icons,
// ownship images): a 128-byte header, one 8-bit plane of rows coded by runs, and the unit's
// palette as the last 768 bytes. Shared by the unit's writer and the build-time image generator,
// so that both write the same bytes.
#pragma once

#include <cstdint>

#include "graphics/palette.h"

namespace gfx {

constexpr int kPcxHeaderBytes = 128;
constexpr int kPcxPaletteBytes = 768;

// The header of a width x height image (1..65,535 each); `header` holds kPcxHeaderBytes.
inline void PcxFillHeader(uint8_t* header, int width, int height) {
  auto put16 = [header](int at, int v) {
    header[at] = static_cast<uint8_t>(v & 0xFF);
    header[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
  };
  for (int i = 0; i < kPcxHeaderBytes; ++i) header[i] = 0;
  header[0] = 10;  // manufacturer
  header[1] = 5;   // version
  header[2] = 1;   // run-length coding
  header[3] = 8;   // bits per pixel
  put16(8, width - 1);
  put16(10, height - 1);
  put16(12, width);
  put16(14, height);
  header[65] = 1;  // planes
  put16(66, width);
  put16(68, 2);
}

// Codes one row: runs of 2 to 63 equal bytes, and single bytes of 0xC0 or more, as 0xC0 | n and
// the value; other single bytes as they are. Returns the number of bytes written to `out` (room
// for 2 x width).
inline int PcxCodeRow(const uint8_t* row, int width, uint8_t* out) {
  int n = 0;
  auto emit = [&](uint8_t value, int count) {
    if (count > 1 || value >= 0xC0) out[n++] = static_cast<uint8_t>(0xC0 | count);
    out[n++] = value;
  };
  if (width <= 0) return 0;
  uint8_t value = row[0];
  int run = 1;
  for (int i = 1; i < width; ++i) {
    if (row[i] == value) {
      if (++run == 63) {
        emit(value, run);
        run = 0;
      }
    } else {
      if (run != 0) emit(value, run);
      value = row[i];
      run = 1;
    }
  }
  if (run != 0) emit(value, run);
  return n;
}

// The unit's palette as the file's last kPcxPaletteBytes bytes.
inline void PcxFillPalette(uint8_t* out) {
  const PaletteTable& table = Palette();
  for (int i = 0; i < 256; ++i) {
    out[3 * i] = table[i].r;
    out[3 * i + 1] = table[i].g;
    out[3 * i + 2] = table[i].b;
  }
}

}  // namespace gfx
