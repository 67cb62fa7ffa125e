/*
 * Hands the indexes and a flattened copy of the palette to libpng's simplified API, which writes
 * the file in one call.
 */
#include "driver/png_writer.h"

#include <png.h>

#include <vector>

namespace sim {

std::string writeIndexedPng(const std::filesystem::path& file, const uint8_t* pixels, int width,
                            int height, const gfx::PaletteTable& palette) {
  // Refused before the casts to unsigned below, where a width of -1 would become 4294967295.
  if (width <= 0 || height <= 0) return "empty image";
  // Flat r, g, b bytes as PNG_FORMAT_RGB_COLORMAP expects: index 5 has its colour at bytes 15 to
  // 17.
  std::vector<png_byte> colormap;
  colormap.reserve(palette.size() * 3);
  for (const gfx::Rgb& c : palette) {
    colormap.push_back(c.r);
    colormap.push_back(c.g);
    colormap.push_back(c.b);
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB_COLORMAP;
  image.colormap_entries = static_cast<png_uint_32>(palette.size());
  // The simplified interface keeps the colour map as given: every index stays what it was.
  if (!png_image_write_to_file(&image, file.string().c_str(), 0, pixels, width, colormap.data())) {
    std::string why = image.message;
    png_image_free(&image);
    return "cannot write " + file.string() + ": " + why;
  }
  return {};
}

}  // namespace sim
