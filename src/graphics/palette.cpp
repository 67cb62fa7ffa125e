/*
 * Builds the 256-entry colour table once, on the first call of Palette(), and hands out a
 * reference to that one constant table from then on.
 */
#include "graphics/palette.h"

namespace gfx {
namespace {

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{255, 255, 255};

Rgb ramp(Rgb a, Rgb b, int i, int n) {
  auto mix = [&](uint8_t x, uint8_t y) {
    // The division comes last and cuts toward zero, and n must be at least 2. Step 1 of the
    // 14-step ramp from 57 to 255 gives 57 + 198 * 1 / 13 = 72.
    return static_cast<uint8_t>(x + (static_cast<int>(y) - x) * i / (n - 1));
  };
  return {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)};
}

PaletteTable build() {
  PaletteTable p;
  // White is the base, so entries not set below, such as 93 to 95, stay white. The order matters,
  // as later assignments replace earlier ones.
  p.fill(kWhite);
  for (int i : {0, 3, 4, 5, 8, 9, 12, 13, 16, 17, 20, 21, 24, 25, 28, 29, 32, 33, 36, 37, 40, 41,
                44, 45, 48, 49, 69, 70, 232, 240, 241, 244, 245, 248, 249, 252, 253})
    p[i] = kBlack;
  p[1] = {194, 194, 194};
  p[2] = kWhite;
  p[6] = {194, 194, 194};
  p[7] = kWhite;
  p[10] = {0, 194, 0};
  p[11] = {0, 255, 0};
  p[14] = {194, 0, 194};
  p[15] = {255, 0, 255};
  p[18] = {0, 0, 194};
  p[19] = {0, 0, 255};
  p[22] = {0, 64, 226};
  p[23] = {0, 128, 255};
  p[26] = {0, 194, 194};
  p[27] = {0, 255, 255};
  p[30] = {194, 194, 0};
  p[31] = {255, 255, 0};
  for (int i : {34, 38, 42, 46}) p[i] = {0, 194, 194};
  for (int i : {35, 39, 43, 47}) p[i] = {0, 255, 255};
  for (int i = 0; i < 14; ++i) p[50 + i] = ramp({0, 57, 57}, {0, 255, 255}, i, 14);
  p[64] = {57, 51, 47};
  p[65] = {128, 128, 128};
  p[66] = {192, 192, 192};
  p[67] = kWhite;
  p[68] = kWhite;
  p[71] = {194, 0, 0};
  p[72] = {255, 0, 0};
  p[77] = {0, 0, 255};
  p[78] = {169, 242, 242};
  for (int i = 0; i < 16; ++i) p[96 + i] = ramp(kBlack, {0, 255, 0}, i, 16);
  for (int i = 0; i < 8; ++i) p[232 + i] = ramp(kBlack, {64, 255, 255}, i, 8);
  p[242] = {0, 194, 194};
  p[243] = {0, 255, 255};
  p[246] = {0, 194, 0};
  p[247] = {0, 255, 0};
  p[250] = {194, 0, 194};
  p[251] = {255, 0, 255};
  p[254] = {194, 194, 194};
  p[255] = kWhite;
  return p;
}

}  // namespace

const PaletteTable& Palette() {
  static const PaletteTable table = build();
  return table;
}

}  // namespace gfx
