/*
 * Draws lines, pens and dashes into small contexts and compares the pixels set with ones written
 * out by hand. A test builds a Canvas, draws through its ctx and reads the result back with set()
 * or row(), both of which take any nonzero pixel as drawn. The dash counter is kept outside the
 * contexts, so the test that steps it directly resets it before each run. The last tests check the
 * outcodes and the line clipping by their numbers alone.
 */
#include "graphics/lines.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "graphics/context.h"

namespace {

using namespace gfx;
using Points = std::set<std::pair<int, int>>;

// A temporary context of the given size and flags.
class Canvas {
 public:
  // A constructor can't hold a fatal ASSERT, so a failed allocation is reported here and the test
  // goes on. The flags are set after CtxAlloc so that the test's value is the one that stands.
  Canvas(int w, int h, uint32_t flags) {
    EXPECT_EQ(CtxAlloc(w, h, &ctx), 1);
    ctx.flags = flags;
  }
  ~Canvas() { CtxFree(&ctx); }
  // The buffer is read row by row with the width as its pitch. Colours are not compared, and the
  // tests count on a new context being all zero.
  Points set() const {
    Points p;
    for (int y = 0; y < ctx.height; ++y)
      for (int x = 0; x < ctx.width; ++x)
        if (ctx.draw[y * ctx.width + x]) p.insert({x, y});
    return p;
  }
  // The columns set in one row, as a string of '#' and '.'.
  std::string row(int y, int x0, int x1) const {
    // The range is half open, so row(1, 0, 8) gives eight characters. Nothing checks the bounds:
    // x0 and x1 must stay within the width.
    std::string s;
    for (int x = x0; x < x1; ++x) s += ctx.draw[y * ctx.width + x] ? '#' : '.';
    return s;
  }
  DrawContext ctx;
};

// Mode 0, the one-pixel pen, colour 7. The colour must not be 0, or set() would miss the line.
constexpr DrawStyle kThin{0, 1, 7, 0};

// A line has as many pixels as its longer axis has steps, and its end is left out. From (0, 0) to
// (4, 2) the row grows by 0.5 a column: 0, 0.5, 1, 1.5 give rows 0, 1, 1, 2, so halves go up.
TEST(Line, ThinLinesStopOneStepBeforeTheirEnd) {
  struct Case {
    int x0, y0, x1, y1;
    Points expected;
  } cases[] = {
      {0, 0, 5, 0, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}},
      {5, 2, 1, 2, {{5, 2}, {4, 2}, {3, 2}, {2, 2}}},
      {3, 1, 3, 4, {{3, 1}, {3, 2}, {3, 3}}},
      {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}}},
      {0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}}},
      {0, 0, 2, 4, {{0, 0}, {1, 1}, {1, 2}, {2, 3}}},
      {10, 10, 10, 10, {}},  // the same point: nothing
  };
  for (const Case& k : cases) {
    Canvas c(20, 20, 0);
    DrawLine(&c.ctx, k.x0, k.y0, k.x1, k.y1, kThin);
    EXPECT_EQ(c.set(), k.expected) << k.x0 << "," << k.y0 << " -> " << k.x1 << "," << k.y1;
  }
}

TEST(Line, ClippingContextCutsLinesToAMarginOfThree) {
  Canvas c(220, 196, 3);
  DrawLine(&c.ctx, -50, 100, 300, 100, kThin);
  Points expected;
  // The last column is 219, and 219 - 3 = 216, so both margins are the same and column 216 itself
  // is drawn.
  for (int x = 3; x <= 216; ++x) expected.insert({x, 100});
  EXPECT_EQ(c.set(), expected);

  Canvas d(220, 196, 1);
  DrawLine(&d.ctx, 1, 1, 1, 150, kThin);  // inside the context but within the margin
  // Wholly left of the context, although its rows span the full height.
  DrawLine(&d.ctx, -40, -10, -5, 300, kThin);
  EXPECT_TRUE(d.set().empty());
}

TEST(Line, FloatEndsAreRounded) {
  Canvas c(20, 4, 0);
  // Cutting off the fractions would end the line at 5 and lose the pixel in column 5.
  DrawLineF(&c.ctx, 2.4f, 1.2f, 5.6f, 1.4f, kThin);  // (2, 1) to (6, 1)
  EXPECT_EQ(c.row(1, 0, 8), "..####..");
}

TEST(Line, PenShapes) {
  struct Case {
    uint8_t pen;
    std::vector<std::string> rows;  // rows y - 3 .. y + 3 of columns x - 3 .. x + 3 around (10, 10)
  } cases[] = {
      {1, {".......", ".......", ".......", "...#...", ".......", ".......", "......."}},
      {2, {".......", ".......", ".......", "...##..", "...##..", ".......", "......."}},
      {3, {".......", ".......", "...#...", "..###..", "...#...", ".......", "......."}},
      {4, {".......", ".......", "..####.", "..####.", "..####.", "..####.", "......."}},
      {5, {".......", "...#...", "..###..", ".#####.", "..###..", "...#...", "......."}},
      {6, {"...####", "...####", "...####", "...####", "...####", "...####", "......."}},
      {0, {".......", ".......", ".......", ".......", ".......", ".......", "......."}},
  };
  for (const Case& k : cases) {
    Canvas c(20, 20, 0);
    CtxPlotPen(&c.ctx, 10, 10, DrawStyle{0, k.pen, 7, 0});
    // Index 3 of the rows and of each string is the pen's point, since 7 + 3 = 10.
    for (int j = 0; j < 7; ++j) EXPECT_EQ(c.row(7 + j, 7, 14), k.rows[j]) << "pen " << int(k.pen) << " row " << j;
    // The window ends at x + 3 and shows 24 of this pen's pixels; the total accounts for the 12 to
    // the right of it.
    if (k.pen == 6) {
      EXPECT_EQ(c.set().size(), 36u) << "six rows of six";
    }
  }
  Canvas edge(4, 4, 0);
  CtxPlotPen(&edge.ctx, 0, 0, DrawStyle{0, 5, 7, 0});  // pixels off the context are dropped
  // Of the diamond's 13 pixels, the six with no negative offset remain.
  EXPECT_EQ(edge.set(), (Points{{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {0, 2}}));
}

// A pen put anywhere on a small context, its edges included, sets its shape's pixels that lie on
// the context and nothing else.
TEST(Line, PenShapesAtEveryPlaceOfASmallContext) {
  // The shapes of PenShapes, as offsets from the point.
  const std::vector<std::pair<int, int>> shapes[6] = {
      {},
      {{0, 0}},
      {{0, 0}, {1, 0}, {0, 1}, {1, 1}},
      {{0, -1}, {-1, 0}, {0, 0}, {1, 0}, {0, 1}},
      {{-1, -1}, {0, -1}, {1, -1}, {2, -1}, {-1, 0}, {0, 0}, {1, 0}, {2, 0},
       {-1, 1},  {0, 1},  {1, 1},  {2, 1},  {-1, 2}, {0, 2}, {1, 2}, {2, 2}},
      {{0, -2}, {-1, -1}, {0, -1}, {1, -1}, {-2, 0}, {-1, 0}, {0, 0}, {1, 0}, {2, 0}, {-1, 1}, {0, 1}, {1, 1}, {0, 2}},
  };
  // Width and height differ, so that mixing them up would show. Offsets reach at most 2 either
  // way, so starting 3 off the context also covers pens that miss it altogether.
  constexpr int kW = 6, kH = 5;
  for (uint8_t pen = 1; pen <= 5; ++pen)
    for (int y = -3; y < kH + 3; ++y)
      for (int x = -3; x < kW + 3; ++x) {
        Canvas c(kW, kH, 0);
        CtxPlotPen(&c.ctx, x, y, DrawStyle{0, pen, 7, 0});
        Points want;
        // Each coordinate is tested on its own: an index check alone would let column -1 pass as
        // the last column of the row above.
        for (auto [dx, dy] : shapes[pen])
          if (x + dx >= 0 && x + dx < kW && y + dy >= 0 && y + dy < kH) want.insert({x + dx, y + dy});
        ASSERT_EQ(c.set(), want) << "pen " << int(pen) << " at " << x << "," << y;
      }
}

TEST(Line, PatternedLinesDashByDistanceFromTheirStart) {
  // The start point and the next 4 pixels (distance up to 4) are blank, then each pattern bit
  // covers 4 pixels: A gives 8 on, 8 off; B 4 on, 4 off.
  Canvas a(80, 4, 0);
  DrawLine(&a.ctx, 10, 1, 70, 1, DrawStyle{kModePattern, 1, 7, 0});
  EXPECT_EQ(a.row(1, 10, 55), ".....########........########........########");
  Canvas b(80, 4, 0);
  // The last field picks the pattern: 0 is A, 1 is B.
  DrawLine(&b.ctx, 10, 1, 70, 1, DrawStyle{kModePattern, 1, 7, 1});
  EXPECT_EQ(b.row(1, 10, 39), ".....####....####....####....");
  // A clipping context draws a patterned line itself, keeping the pen inside.
  Canvas c(30, 6, 3);
  // The two-pixel pen covers rows 2 and 3, and columns 0 and 29 must stay blank.
  DrawLine(&c.ctx, -40, 2, 60, 2, DrawStyle{kModePattern, 2, 7, 1});
  for (const auto& [x, y] : c.set()) {
    EXPECT_GE(x, 1);
    EXPECT_LE(x, 28);
    EXPECT_GE(y, 2);
    EXPECT_LE(y, 3);
  }
  // The loop above would also pass on a blank canvas.
  EXPECT_FALSE(c.set().empty());
}

TEST(Line, DashNextPixelWalksThePatternFourPixelsABit) {
  DashReset();
  // This call must not move the counter, or the first dash of a would be seven long instead of
  // eight.
  EXPECT_EQ(DashNextPixel(1, kThin), 1) << "a solid style always draws";
  std::string a, b;
  for (int i = 0; i < 40; ++i) a += DashNextPixel(1, DrawStyle{kModePattern, 1, 7, 0}) ? '#' : '.';
  DashReset();
  for (int i = 0; i < 16; ++i) b += DashNextPixel(1, DrawStyle{kModePattern, 1, 7, 1}) ? '#' : '.';
  EXPECT_EQ(a, "########........########........########");
  EXPECT_EQ(b, "####....####....");
  DashReset();
  EXPECT_EQ(DashNextPixel(0, DrawStyle{kModePattern, 1, 7, 0}), 1);
  EXPECT_EQ(DashNextPixel(0, DrawStyle{kModePattern, 1, 7, 0}), 1) << "without advance the counter stays";
}

TEST(Line, OutcodeBits) {
  // The bits are 1 for y above its maximum, 2 for y below its minimum, 4 and 8 the same for x.
  // They add up at corners: (-1, 11) gives 8 + 1 = 9. Points on the border count as inside.
  struct Case {
    float x, y;
    int code;
  } cases[] = {{5, 5, 0}, {0, 0, 0}, {10, 10, 0}, {5, 11, 1}, {5, -1, 2}, {11, 5, 4}, {-1, 5, 8}, {-1, 11, 9}, {11, -1, 6}};
  for (const Case& k : cases) EXPECT_EQ(Outcode(k.x, k.y, 0, 10, 0, 10), k.code) << k.x << "," << k.y;
}

TEST(Line, ClipLineKeepsThePartInsideOrRejects) {
  // Both ends share the left bit, so the line is rejected with its ends unchanged.
  PointF p0{-5, 2}, p1{-1, 8};  // wholly left
  EXPECT_EQ(ClipLine(0, 0, 10, 10, &p0, &p1), 0);
  EXPECT_FLOAT_EQ(p0.x, -5);
  EXPECT_FLOAT_EQ(p0.y, 2);
  EXPECT_FLOAT_EQ(p1.x, -1);
  EXPECT_FLOAT_EQ(p1.y, 8);

  PointF q0{-10, 5}, q1{20, 5};
  ASSERT_EQ(ClipLine(0, 0, 10, 10, &q0, &q1), 1);
  EXPECT_FLOAT_EQ(q0.x, 0);
  EXPECT_FLOAT_EQ(q1.x, 10);

  PointF r0{-5, -5}, r1{15, 15};  // diagonal through the corners
  ASSERT_EQ(ClipLine(0, 0, 10, 10, &r0, &r1), 1);
  EXPECT_FLOAT_EQ(r0.x, 0);
  EXPECT_FLOAT_EQ(r0.y, 0);
  EXPECT_FLOAT_EQ(r1.x, 10);
  EXPECT_FLOAT_EQ(r1.y, 10);

  // This is the line x + y = -1. Its ends share no outcode bit, so it can't be rejected at once;
  // at x = 0 it is at y = -1, still outside.
  PointF s0{-5, 4}, s1{4, -5};  // passes the corner outside: both moved, then rejected
  EXPECT_EQ(ClipLine(0, 0, 10, 10, &s0, &s1), 0);
}

}  // namespace
