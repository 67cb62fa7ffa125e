// The bezel generator: its bitmap is a well-formed 24-bit BMP big enough for every key zone, the
// screen opening is black, and every key zone shows a button with a light label or mark on it.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "runtime/port/key_panel.h"
#include "support/file_io.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct Pixel {
  int r, g, b;
  int luma() const { return (r * 299 + g * 587 + b * 114) / 1000; }
};

uint32_t le32(const std::vector<uint8_t>& d, size_t at) {
  return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | uint32_t(d[at + 3]) << 24;
}
uint16_t le16(const std::vector<uint8_t>& d, size_t at) { return uint16_t(d[at] | d[at + 1] << 8); }

std::string quoted(const fs::path& p) {
  std::string q = "'";
  q += p.string();
  q += '\'';
  return q;
}

int runGenerator(const std::string& args) {
  return std::system((std::string("'") + BEZEL_ART_EXE + "' " + args).c_str());
}

class BezelArt : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = testsupport::FreshTempDir("bezel_art_test");
    const fs::path bmp = dir_ / "PELMOR.bmp";
    ASSERT_EQ(runGenerator(quoted(bmp)), 0);
    data_ = testsupport::ReadFile(bmp);
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  void SetUp() override { ASSERT_GE(data_.size(), 54u); }

  static int width() { return int(le32(data_, 18)); }
  static int height() { return int(le32(data_, 22)); }
  // Window coordinates: (0, 0) is the top-left pixel; the file stores rows bottom-up.
  static Pixel at(int x, int y) {
    const size_t stride = (size_t(width()) * 3 + 3) & ~size_t(3);
    const size_t o = le32(data_, 10) + size_t(height() - 1 - y) * stride + size_t(x) * 3;
    return {data_[o + 2], data_[o + 1], data_[o]};
  }

  static inline fs::path dir_;
  static inline std::vector<uint8_t> data_;
};

TEST_F(BezelArt, IsA24BitBottomUpBmpHoldingEveryZone) {
  EXPECT_EQ(data_[0], 'B');
  EXPECT_EQ(data_[1], 'M');
  EXPECT_EQ(le32(data_, 2), data_.size());
  EXPECT_EQ(le32(data_, 10), 54u);
  EXPECT_EQ(le32(data_, 14), 40u);
  EXPECT_GT(int32_t(le32(data_, 22)), 0) << "rows are stored bottom-up";
  EXPECT_EQ(le16(data_, 26), 1);
  EXPECT_EQ(le16(data_, 28), 24);
  EXPECT_EQ(le32(data_, 30), 0u) << "BI_RGB";
  const size_t stride = (size_t(width()) * 3 + 3) & ~size_t(3);
  EXPECT_EQ(data_.size(), 54 + stride * size_t(height()));
  EXPECT_GE(width(), 660);
  EXPECT_GE(height(), 380);
  for (const auto& row : rt::KeyMapTable) {
    EXPECT_LE(row.zone.right, width()) << row.label;
    EXPECT_LE(row.zone.bottom, height()) << row.label;
  }
}

TEST_F(BezelArt, ScreenOpeningIsBlack) {
  for (int y = 44; y < 44 + 240; ++y)
    for (int x = 166; x < 166 + 320; ++x) {
      Pixel p = at(x, y);
      ASSERT_EQ(p.r + p.g + p.b, 0) << "at " << x << ", " << y;
    }
  // ...and the opening has a frame: the bezel just outside it is not the screen.
  EXPECT_NE(at(166 - 12, 164).luma(), 0);
  EXPECT_NE(at(486 + 12, 164).luma(), 0);
}

// Each zone's centre is visibly not the bare bezel (sampled in the empty left margin at the same
// height), and each zone holds a light label or mark.
TEST_F(BezelArt, EveryKeyZoneShowsAMarkedButton) {
  for (const auto& row : rt::KeyMapTable) {
    const auto& z = row.zone;
    const int cx = (z.left + z.right) / 2, cy = (z.top + z.bottom) / 2;
    const Pixel body = at(40, cy), centre = at(cx, cy);
    const int diff = std::max(
        {std::abs(centre.r - body.r), std::abs(centre.g - body.g), std::abs(centre.b - body.b)});
    EXPECT_GE(diff, 16) << row.label << " centre looks like the bare bezel";
    int brightest = 0;
    for (int y = z.top; y < z.bottom; ++y)
      for (int x = z.left; x < z.right; ++x) brightest = std::max(brightest, at(x, y).luma());
    EXPECT_GE(brightest, 150) << row.label << " carries no label or mark";
  }
  EXPECT_LT(at(40, 200).luma(), 80) << "the bezel body is dark";
}

TEST_F(BezelArt, FailsWithoutAFontOrAnOutput) {
  const fs::path out = dir_ / "nofont.bmp";
  const fs::path err = dir_ / "stderr.txt";
  EXPECT_NE(runGenerator("--font '" + (dir_ / "missing.ttf").string() + "' " + quoted(out) + " 2>" +
                         quoted(err)),
            0);
  EXPECT_FALSE(fs::exists(out));
  std::ifstream f(err);
  std::string message((std::istreambuf_iterator<char>(f)), {});
  EXPECT_NE(message.find("missing.ttf"), std::string::npos) << message;

  for (const char* args : {"", "--font", "--bogus", "a.bmp b.bmp"})
    EXPECT_NE(runGenerator(std::string(args) + " 2>/dev/null"), 0) << "args: " << args;
}

}  // namespace
