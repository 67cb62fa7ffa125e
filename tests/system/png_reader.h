// Reading PNG files back in tests: the header fields as written, and the pixels decoded to RGB.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace sim {

struct ReadPng {
  uint32_t width = 0, height = 0;
  int bitDepth = 0, colourType = 0;
  bool colormapped = false;
  uint32_t colormapEntries = 0;
  std::vector<uint8_t> rgb;
};

// Reads a PNG back: the header bytes as written, and the pixels decoded to RGB by libpng.
inline ReadPng readPng(const std::filesystem::path& file) {
  ReadPng out;
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_GE(bytes.size(), 33u);
  if (bytes.size() < 33) return out;
  static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  EXPECT_TRUE(std::equal(signature, signature + 8, bytes.begin()));
  EXPECT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 16), "IHDR");
  out.bitDepth = bytes[24];
  out.colourType = bytes[25];

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    ADD_FAILURE() << image.message;
    return out;
  }
  out.width = image.width;
  out.height = image.height;
  out.colormapped = (image.format & PNG_FORMAT_FLAG_COLORMAP) != 0;
  out.colormapEntries = image.colormap_entries;
  image.format = PNG_FORMAT_RGB;
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) {
    ADD_FAILURE() << image.message;
    out.rgb.clear();
  }
  return out;
}

}  // namespace sim
