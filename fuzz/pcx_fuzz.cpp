// Fuzz target: arbitrary bytes read as a PCX file of the unit's images. A file that decodes is
// coded again row by row with the unit's writer's coder and must decode to the same pixels.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/images.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gfx::PcxImage image;
  const char* why = nullptr;
  if (gfx::PcxDecode(data, size, &image, &why) != 0) {
    if (!why || image.pixels) __builtin_trap();
    return 0;
  }
  const int w = gfx::PcxWidth(&image), h = gfx::PcxHeight(&image);
  if (w < 1 || h < 1 || w * h > gfx::kPcxPixels) __builtin_trap();

  // The same image as the writer would store it: header, coded rows, palette.
  std::vector<uint8_t> file(image.header, image.header + 128);
  file[66] = static_cast<uint8_t>(w & 0xFF);
  file[67] = static_cast<uint8_t>(w >> 8);
  std::vector<uint8_t> row(2 * static_cast<size_t>(w));
  for (int y = 0; y < h; ++y) {
    const int n = gfx::PcxCodeRow(image.pixels + static_cast<size_t>(y) * w, w, row.data());
    if (n < 1 || n > 2 * w) __builtin_trap();
    file.insert(file.end(), row.begin(), row.begin() + n);
  }
  file.insert(file.end(), image.palette, image.palette + 768);

  gfx::PcxImage again;
  if (gfx::PcxDecode(file.data(), file.size(), &again) != 0) __builtin_trap();
  if (std::memcmp(image.pixels, again.pixels, static_cast<size_t>(w) * h) != 0) __builtin_trap();
  gfx::PcxFree(&again);
  gfx::PcxFree(&image);
  return 0;
}
