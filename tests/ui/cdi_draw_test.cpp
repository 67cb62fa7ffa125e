// The CDI scale and distance read-out, rounding and the small text routines.
#include "ui/cdi_draw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "driver/png_writer.h"
#include "graphics/artwork.h"
#include "graphics/context.h"
#include "graphics/palette.h"
#include "graphics/text.h"
#include "support/test_output.h"

namespace {

using gfx::DrawContext;

// The CDI page's scale area: 100 x 58, cleared.
class Canvas {
 public:
  Canvas(int w = 100, int h = 58) { ok_ = gfx::CtxAlloc(w, h, &ctx_) == 1; }
  ~Canvas() {
    if (ok_) gfx::CtxFree(&ctx_);
  }
  // The destructor frees ctx_, whose draw pointer a copy would share, so a copied canvas would
  // free the same context twice.
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  DrawContext* ctx() { return &ctx_; }
  uint8_t at(int x, int y) const { return ctx_.draw[y * ctx_.width + x]; }
  std::vector<uint8_t> pixels() const { return {ctx_.draw, ctx_.draw + ctx_.width * ctx_.height}; }
  // Any ink in columns [x0, x1).
  bool inkIn(int x0, int x1) const {
    for (int y = 0; y < ctx_.height; ++y)
      for (int x = x0; x < x1; ++x)
        if (at(x, y)) return true;
    return false;
  }

 private:
  DrawContext ctx_{};
  bool ok_ = false;
};

// Where the bar's left column lands for a deviation on a 100-wide scale.
int barX(float dots) {
  // Zero deviation is column 44 and one dot is 9.2 columns. The half is added or subtracted by the
  // sign of dots, not of p, before the cast cuts towards zero: 2.5 dots gives 67.5, so 67; -3 dots
  // gives 16.4 - 0.5 = 15.9, so 15; -5 dots gives -2.5, so -2.
  const float p = 44.0f + 9.2f * dots;
  return static_cast<int>(dots >= 0 ? p + 0.5f : p - 0.5f);
}

// True when every non-zero byte of the bar image (rows reversed when upside down) is at its place.
bool barAt(const Canvas& c, const uint8_t* image, bool upsideDown, int x) {
  for (int r = 0; r < 18; ++r)
    for (int col = 0; col < 13; ++col) {
      const uint8_t v = image[(upsideDown ? 17 - r : r) * 13 + col];
      // The bar occupies rows 2 to 19. Zero bytes are transparent and not compared, nor are bytes
      // that land in column 0 or outside the scale; at 5 dots the bar starts at 90, so its last
      // three columns drop out.
      if (v && x + col > 0 && x + col < 100 && c.at(x + col, r + 2) != v) return false;
    }
  return true;
}

TEST(CdiScale, BarSitsAtTheDeviationWithTheSymbolOfItsKind) {
  struct Case {
    int kind;
    const uint8_t* image;
    bool upsideDown;
  };
  // Four images serve six kinds: 0 and 1 share one, as do 3 and 4, the second of each pair being
  // upside down.
  const Case cases[] = {{0, gfx::kCdiBar[0], false}, {1, gfx::kCdiBar[0], true}, {2, gfx::kCdiBar[1], false},
                        {3, gfx::kCdiBar[2], false}, {4, gfx::kCdiBar[2], true}, {5, gfx::kCdiBar[3], false}};
  for (const Case& k : cases)
    for (float dots : {2.5f, -3.0f, 5.0f}) {
      Canvas c;
      ui::CdiDrawScale(c.ctx(), dots, k.kind);
      EXPECT_TRUE(barAt(c, k.image, k.upsideDown, barX(dots))) << "kind " << k.kind << " dots " << dots;
    }
}

TEST(CdiScale, DeviationIsClampedToFiveDotsAndTheBarIsCutAtTheEdges) {
  Canvas five, far, minusFive, minusFar;
  ui::CdiDrawScale(five.ctx(), 5.0f, 0);
  ui::CdiDrawScale(far.ctx(), 7.5f, 0);
  ui::CdiDrawScale(minusFive.ctx(), -5.0f, 0);
  ui::CdiDrawScale(minusFar.ctx(), -40.0f, 0);
  EXPECT_EQ(far.pixels(), five.pixels());
  EXPECT_EQ(minusFar.pixels(), minusFive.pixels());
  // At -5 dots the bar starts left of the scale: column 0 is never drawn.
  EXPECT_LT(barX(-5.0f), 0);
  for (int y = 0; y < 58; ++y) EXPECT_EQ(minusFive.at(0, y), 0) << y;
  EXPECT_FALSE(minusFive.inkIn(0, 1));
  // The bar starts at column -2, so its first three columns fall at -2, -1 and 0 and are skipped;
  // columns 3 to 12 must appear at 1 to 10.
  EXPECT_TRUE(barAt(minusFive, gfx::kCdiBar[0], false, barX(-5.0f)));
}

TEST(CdiScale, TicksAndTheCentreImageAreDrawnWholeAndAnUnknownKindHasNoBar) {
  Canvas c;
  // A bar at zero deviation would cover columns 44 to 56, inside the centre image at 41 to 59.
  // Kind 9 draws none, so the image can be compared byte for byte, zeros included.
  ui::CdiDrawScale(c.ctx(), 0.0f, 9);
  for (int x : {3, 12, 21, 31, 68, 78, 87, 96}) {
    EXPECT_EQ(c.at(x, 8), 43) << x;
    EXPECT_EQ(c.at(x, 16), 43) << x;
    EXPECT_EQ(c.at(x, 7), 42) << x;  // the wide pen underneath reaches one row further
    EXPECT_EQ(c.at(x, 6), 0) << x;
  }
  EXPECT_EQ(c.at(2, 12), 42);
  for (int r = 0; r < 18; ++r)
    for (int col = 0; col < 19; ++col) ASSERT_EQ(c.at(41 + col, r + 3), gfx::kCdiCentre[r * 19 + col]);
  EXPECT_FALSE(c.inkIn(33, 41));
  EXPECT_FALSE(c.inkIn(60, 67));

  Canvas tiny(30, 10);  // a context smaller than the scale: drawing stays inside it
  ui::CdiDrawScale(tiny.ctx(), 1.0f, 0);

  Canvas look;
  ui::CdiDrawScale(look.ctx(), 1.5f, 0);
  ui::CdiDrawDistance(look.ctx(), 12345, ui::UNIT_NM);
  std::filesystem::path dir = testsupport::TestOutputDir("navsim-ui");
  const auto px = look.pixels();
  EXPECT_EQ(sim::writeIndexedPng(dir / "cdi.png", px.data(), 100, 58, gfx::Palette()), "");
}

TEST(CdiDistance, TextFollowsTheSizeOfTheDistance) {
  struct Case {
    int32_t distance;
    uint8_t unit;
    const char* text;
  };
  // Distances are thousandths of a nautical mile and lose their sign. The decimals follow the
  // rounded value: 9.996 would be 10.00 with two, so it is shown with one, and 99.96 becomes 100
  // with none. In km, 12.345 x 1.852 = 22.86 gives 22.9. Large values stop at 999, including the
  // minimum int32_t, whose magnitude does not fit the type. Unit 7 gives the nautical mile
  // reading.
  const Case cases[] = {
      {5678, ui::UNIT_NM, "5.68"},   {12345, ui::UNIT_NM, "12.3"},    {12345, ui::UNIT_KM, "22.9"},
      {99960, ui::UNIT_NM, "100"},   {-500, ui::UNIT_NM, "0.50"},     {4, ui::UNIT_NM, "0.00"},
      {9996, ui::UNIT_NM, "10.0"},   {10000, ui::UNIT_SM, "11.5"},    {150499, ui::UNIT_NM, "150"},
      {5000000, ui::UNIT_NM, "999"}, {std::numeric_limits<int32_t>::min(), ui::UNIT_NM, "999"},
      {2000, 7, "2.00"},
  };
  for (const Case& c : cases) {
    char text[16];
    ui::CdiDistanceText(c.distance, c.unit, text);
    EXPECT_STREQ(text, c.text) << c.distance << " unit " << int(c.unit);
  }
}

TEST(CdiDistance, DrawsTheTextTheUnitAndTheDirection) {
  gfx::TextStyle narrow;
  narrow.font = 5;
  narrow.colour = 7;
  narrow.flags = gfx::TS_NARROW;
  gfx::TextStyle glyphs;
  glyphs.font = 6;
  ASSERT_LE(63 + gfx::StringWidth(",", &glyphs), 78);  // the unit glyph ends before the right arrow

  Canvas neg, pos, zero, big;
  ui::CdiDrawDistance(neg.ctx(), -500, ui::UNIT_NM);
  ui::CdiDrawDistance(pos.ctx(), 500, ui::UNIT_NM);
  ui::CdiDrawDistance(zero.ctx(), 4, ui::UNIT_NM);
  ui::CdiDrawDistance(big.ctx(), 99960, ui::UNIT_NM);
  EXPECT_TRUE(neg.inkIn(0, 30));
  EXPECT_FALSE(neg.inkIn(78, 100));
  EXPECT_FALSE(pos.inkIn(0, 30));
  EXPECT_TRUE(pos.inkIn(78, 100));
  // A distance of 4 rounds to 0.00 and gets no arrow on either side, though it is positive.
  EXPECT_FALSE(zero.inkIn(0, 30));
  EXPECT_FALSE(zero.inkIn(78, 100));

  // The number itself: "0.50" at (30, 23); a whole number at (33, 23).
  Canvas ref, refBig;
  gfx::TextStyle s = narrow;
  gfx::DrawString(ref.ctx(), 30, 23, "0.50", &s);
  s = narrow;
  gfx::DrawString(refBig.ctx(), 33, 23, "100", &s);
  // Columns 30 to 62 hold the number alone; the arrow and the unit glyph lie outside them and are
  // missing from the reference canvases.
  for (int y = 0; y < 58; ++y)
    for (int x = 30; x < 63; ++x) {
      ASSERT_EQ(pos.at(x, y), ref.at(x, y)) << x << "," << y;
      ASSERT_EQ(big.at(x, y), refBig.at(x, y)) << x << "," << y;
    }

  // Each unit has its own glyph.
  Canvas nm, sm, km;
  ui::CdiDrawDistance(nm.ctx(), 1000, ui::UNIT_NM);
  ui::CdiDrawDistance(sm.ctx(), 1000, ui::UNIT_SM);
  ui::CdiDrawDistance(km.ctx(), 1000, ui::UNIT_KM);
  // Starting at column 63 leaves the digits out. They differ too (1.00, 1.15 and 1.85) and would
  // make the areas unequal even if the glyphs were the same.
  auto unitArea = [](const Canvas& c) {
    std::vector<uint8_t> v;
    for (int y = 21; y < 58; ++y)
      for (int x = 63; x < 78; ++x) v.push_back(c.at(x, y));
    return v;
  };
  EXPECT_NE(unitArea(nm), unitArea(sm));
  EXPECT_NE(unitArea(sm), unitArea(km));
}

TEST(CdiRounding, RoundsHalfUpAtTheGivenDecimals) {
  EXPECT_DOUBLE_EQ(ui::RoundDecimals(5.678, 2), 5.68);
  EXPECT_DOUBLE_EQ(ui::RoundDecimals(22.86294, 1), 22.9);
  EXPECT_DOUBLE_EQ(ui::RoundDecimals(2.5, 0), 3.0);
  // Half goes up towards positive infinity, not away from zero: floor(-2.5 + 0.5) is -2.
  EXPECT_DOUBLE_EQ(ui::RoundDecimals(-2.5, 0), -2.0);
  EXPECT_DOUBLE_EQ(ui::RoundDecimals(0.004, 2), 0.0);
}

TEST(CdiText, TrimAndStripParens) {
  struct Case {
    const char* in;
    const char* trimmed;
    const char* stripped;
  };
  // Trimming takes off trailing blanks. Stripping removes the first opening and the first closing
  // parenthesis, each found on its own, so a second pair stays and the reversed order in the last
  // case loses both.
  const Case cases[] = {
      {"KLAX  ", "KLAX", "KLAX  "},
      {"   ", "", "   "},
      {"", "", ""},
      {"LOS ANGELES (KLAX)", "LOS ANGELES (KLAX)", "LOS ANGELES KLAX"},
      {"A (B) C (D)", "A (B) C (D)", "A B C (D)"},
      {"X) (Y", "X) (Y", "X Y"},
  };
  for (const Case& c : cases) {
    char a[32], b[32];
    std::strcpy(a, c.in);
    std::strcpy(b, c.in);
    ui::TrimRight(a);
    ui::StripParens(b);
    EXPECT_STREQ(a, c.trimmed) << "'" << c.in << "'";
    EXPECT_STREQ(b, c.stripped) << "'" << c.in << "'";
  }
  // A start value other than 0 shows that the hook writes the result.
  int32_t out = 5;
  ui::NullHook(1, 2, 3, 4, &out);
  EXPECT_EQ(out, 0);
}

}  // namespace
