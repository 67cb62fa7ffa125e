/*
 * Round-trips an indexed image through writeIndexedPng and readPng, comparing each pixel with its
 * palette colour, then checks that a failed write returns an error naming the path.
 */
#include "driver/png_writer.h"

#include <gtest/gtest.h>
#include <vector>

#include "png_reader.h"
#include "support/test_output.h"

namespace sim {
namespace {

TEST(PngWriter, WritesAnIndexedImageWithEveryPaletteEntry) {
  constexpr int w = 320, h = 240;
  std::vector<uint8_t> pixels(w * h);
  // Each 320-pixel row covers all 256 indices, wrapping in the cast (x=300, y=0 gives 44); the
  // shift of 7 makes every row differ, so misplaced rows show up.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) pixels[y * w + x] = static_cast<uint8_t>(x + 7 * y);
  const auto file = testsupport::TestOutputDir("png") / "png_writer_test.png";
  ASSERT_EQ(writeIndexedPng(file, pixels.data(), w, h, gfx::Palette()), "");

  ReadPng png = readPng(file);
  EXPECT_EQ(png.width, 320u);
  EXPECT_EQ(png.height, 240u);
  EXPECT_EQ(png.bitDepth, 8);
  EXPECT_EQ(png.colourType, 3);  // palette
  EXPECT_TRUE(png.colormapped);
  EXPECT_EQ(png.colormapEntries, 256u);
  // Must stop here on a short read, as the loop indexes three bytes per pixel.
  ASSERT_EQ(png.rgb.size(), pixels.size() * 3);
  int wrong = 0;
  for (size_t i = 0; i < pixels.size(); ++i) {
    const gfx::Rgb& c = gfx::Palette()[pixels[i]];
    wrong += png.rgb[3 * i] != c.r || png.rgb[3 * i + 1] != c.g || png.rgb[3 * i + 2] != c.b;
  }
  EXPECT_EQ(wrong, 0);
  std::filesystem::remove(file);
}

TEST(PngWriter, ReportsAFileThatCannotBeWritten) {
  std::vector<uint8_t> pixels(4);
  // /dev/null is not a directory, so no path beneath it can be created.
  std::string err = writeIndexedPng("/dev/null/dir/x.png", pixels.data(), 2, 2, gfx::Palette());
  EXPECT_NE(err.find("/dev/null/dir/x.png"), std::string::npos) << err;
}

}  // namespace
}  // namespace sim
