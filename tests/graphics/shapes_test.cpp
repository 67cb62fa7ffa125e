// Circles, discs, half discs, polygon fill and the point tests.
#include "graphics/shapes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "graphics/context.h"
#include "graphics/lines.h"

namespace gfx {
namespace {

// Must not be 0, which count() and row() take as blank.
constexpr uint8_t kInk = 9;

// Solid fills a shape, while Pen draws its outline one pixel wide; DrawHalfDisc fills with either.
DrawStyle Solid(uint8_t colour = kInk) { return DrawStyle{kModeSolid, 1, colour, 0}; }
DrawStyle Pen(uint8_t colour = kInk) { return DrawStyle{0, 1, colour, 0}; }

// A temporary context (no clip flag unless asked) that is released at the end.
class Surface {
 public:
  // The result is kept rather than checked here, so that a test can stop with ASSERT_TRUE(ok()),
  // and the destructor releases only a context that was really allocated.
  Surface(int width, int height, uint32_t flags = 0) {
    ok_ = CtxAlloc(width, height, &ctx_) == 1;
    ctx_.flags = flags;
  }
  ~Surface() {
    if (ok_) CtxFree(&ctx_);
  }
  // A copy would share the draw pointer, and the buffer would be released twice.
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;
  bool ok() const { return ok_; }
  DrawContext* ctx() { return &ctx_; }
  int width() const { return ctx_.width; }
  int height() const { return ctx_.height; }
  // There is no bounds check: x and y must lie on the context.
  uint8_t at(int x, int y) const { return ctx_.draw[y * ctx_.width + x]; }
  int count() const {
    return static_cast<int>(std::count_if(ctx_.draw, ctx_.draw + ctx_.width * ctx_.height, [](uint8_t p) { return p != 0; }));
  }
  // Columns set in row y, as a string of '#' and '.'.
  std::string row(int y) const {
    std::string s;
    for (int x = 0; x < ctx_.width; ++x) s += at(x, y) ? '#' : '.';
    return s;
  }
  // A copy of the whole buffer, so two drawings can be compared index by index when their sizes
  // match.
  std::vector<uint8_t> pixels() const { return std::vector<uint8_t>(ctx_.draw, ctx_.draw + ctx_.width * ctx_.height); }

 private:
  DrawContext ctx_{};
  bool ok_ = false;
};

// ---------------------------------------------------------------- circles and discs

TEST(CircleTest, RadiusZeroDiscFillsNothingAndOutlinePlotsTheCentre) {
  Surface disc(20, 20), ring(20, 20);
  ASSERT_TRUE(disc.ok() && ring.ok());
  // The centre row of a disc holds 2 * r columns, as the radius 3 test shows with six, so radius 0
  // leaves none. The outline still plots its one point.
  DrawCircle(disc.ctx(), 10, 10, 0, Solid());
  EXPECT_EQ(disc.count(), 0);
  DrawCircle(ring.ctx(), 10, 10, 0, Pen());
  EXPECT_EQ(ring.count(), 1);
  EXPECT_EQ(ring.at(10, 10), kInk);
}

TEST(CircleTest, DiscRadiusThreeSpansStopOneColumnShortOfTheRightEdge) {
  Surface s(24, 24);
  ASSERT_TRUE(s.ok());
  DrawCircle(s.ctx(), 10, 10, 3, Solid());
  // The text starts at column 5. The span runs from 10 - 3 = 7 up to but not including 10 + 3 =
  // 13, which puts the middle of the disc at 9.5 and not at 10.
  EXPECT_EQ(s.row(10).substr(5, 10), "..######..");  // columns 7..12
  EXPECT_EQ(s.row(6), std::string(24, '.'));
  EXPECT_EQ(s.row(14), std::string(24, '.'));
  // Symmetric in rows about the centre row; every pixel within the radius of (9.5, 10).
  for (int d = 1; d <= 3; ++d) EXPECT_EQ(s.row(10 - d), s.row(10 + d)) << d;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x)
      if (s.at(x, y)) {
        // The limit allows about half a pixel beyond the radius for rounding.
        EXPECT_LE(std::hypot(x - 9.5, y - 10.0), 3.6) << x << "," << y;
      }
}

TEST(CircleTest, DiscReachingPastANonClippingContextStaysInsideItsBuffer) {
  Surface s(16, 12);  // no clip flag: the disc must still not write outside the buffer
  ASSERT_TRUE(s.ok());
  // The centre row would run from column -6 to 9, so spans must be cut at column 0 and rows above
  // the top dropped. Uncut, column -1 of a row would land in column 15 of the row above, or before
  // the buffer on row 0.
  DrawCircle(s.ctx(), 2, 2, 8, Solid());
  EXPECT_EQ(s.at(0, 0), kInk);
  EXPECT_EQ(s.at(8, 2), kInk);
  EXPECT_EQ(s.at(15, 11), 0);
}

TEST(CircleTest, OutlinePointsLieOnTheCircle) {
  Surface s(64, 64, kCtxClip);
  ASSERT_TRUE(s.ok());
  DrawCircle(s.ctx(), 30, 30, 20, Pen());
  // With one pixel for each step of the longer axis, a circle of radius 20 has about 4 * sqrt(2) *
  // 20 = 113 pixels, so a count over 100 rules out large gaps.
  EXPECT_GT(s.count(), 100);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      if (s.at(x, y)) {
        EXPECT_NEAR(std::hypot(x - 30, y - 30), 20.0, 1.0) << x << "," << y;
      }
  // The outline does reach cx + r, the column that a disc leaves out.
  EXPECT_EQ(s.at(50, 30), kInk);
  EXPECT_EQ(s.at(30, 10), kInk);
}

TEST(CircleTest, GuardedOutlineKeepsOffTheFirstColumnAndTheLastRow) {
  Surface s(40, 40, kCtxClip);
  ASSERT_TRUE(s.ok());
  // Just the upper right quarter falls on the context, and its two end points, (12, 39) and (0,
  // 27), lie on the barred row and column.
  DrawCircle(s.ctx(), 0, 39, 12, Pen());  // touches column 0 and row 39 of the context
  EXPECT_EQ(s.at(12, 39), 0);  // on the last row: not plotted
  EXPECT_EQ(s.at(0, 27), 0);   // on the first column: not plotted
  int plotted = 0;
  for (int y = 0; y < 40; ++y) {
    EXPECT_EQ(s.at(0, y), 0) << y;
    // Adds 1 for a row with at least one pixel. The total shows that the guard drops single points
    // and not the whole outline.
    plotted += s.row(y).find('#') != std::string::npos;
  }
  EXPECT_GT(plotted, 5);
  for (int x = 0; x < 40; ++x) EXPECT_EQ(s.at(x, 39), 0) << x;
}

TEST(CircleTest, OutlineWhollyOutsideAClippingContextDrawsNothing) {
  Surface s(40, 40, kCtxClip);
  ASSERT_TRUE(s.ok());
  // Columns -25 to -15, left of the context; the next circle covers rows 55 to 65, below the last
  // row, 39.
  DrawCircle(s.ctx(), -20, 10, 5, Pen());
  DrawCircle(s.ctx(), 10, 60, 5, Pen());
  EXPECT_EQ(s.count(), 0);
}

TEST(CircleTest, DashedOutlineLeavesGaps) {
  Surface solid(64, 64), dashed(64, 64);
  ASSERT_TRUE(solid.ok() && dashed.ok());
  // The counter outlives a drawing call, so the reset keeps the result free of what earlier tests
  // drew.
  DashReset();
  DrawCircle(solid.ctx(), 32, 32, 25, Pen());
  DrawCircle(dashed.ctx(), 32, 32, 25, DrawStyle{kModePattern, 1, kInk, 1});
  EXPECT_GT(dashed.count(), 0);
  EXPECT_LT(dashed.count(), solid.count());
  const std::vector<uint8_t> a = solid.pixels(), b = dashed.pixels();
  // Dashing may leave pixels out but must not move any: whatever the dashed circle sets, the solid
  // one sets too.
  for (size_t i = 0; i < a.size(); ++i) {
    if (b[i]) {
      EXPECT_NE(a[i], 0) << i;
    }
  }
}

TEST(CircleTest, HalfDiscsAreTheWholeDiscCutAtTheCentre) {
  const int cx = 15, cy = 14, r = 9;
  Surface whole(32, 32);
  ASSERT_TRUE(whole.ok());
  DrawCircle(whole.ctx(), cx, cy, r, Solid());
  // Surface can't be copied, so each inner list builds its element in place. This needs the
  // constructor to stay non-explicit.
  Surface half[4] = {{32, 32}, {32, 32}, {32, 32}, {32, 32}};
  for (int side = 0; side < 4; ++side) {
    ASSERT_TRUE(half[side].ok());
    // The array is indexed by side, which is why the HALF_ names can pick the matching surface
    // below.
    DrawHalfDisc(half[side].ctx(), cx, cy, r, Pen(), side);  // filled whatever the mode
  }
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      SCOPED_TRACE(testing::Message() << x << "," << y);
      // The centre column belongs to the right half alone: on the centre row the left half has
      // columns 6 to 14 and the right 15 to 23. The centre row belongs to both the lower and the
      // upper half.
      EXPECT_EQ(half[HALF_LEFT].at(x, y) != 0, whole.at(x, y) != 0 && x < cx);
      EXPECT_EQ(half[HALF_RIGHT].at(x, y) != 0, whole.at(x, y) != 0 && x >= cx);
      EXPECT_EQ(half[HALF_LOWER].at(x, y) != 0, whole.at(x, y) != 0 && y >= cy);
      EXPECT_EQ(half[HALF_UPPER].at(x, y) != 0, whole.at(x, y) != 0 && y <= cy);
    }
  }
  Surface none(32, 32);
  // 4 is past the last side and must draw nothing, not fall back to some half.
  DrawHalfDisc(none.ctx(), cx, cy, r, Solid(), 4);
  EXPECT_EQ(none.count(), 0);
}

// ---------------------------------------------------------------- polygons

TEST(PolygonTest, SquareFillsItsTopRowsAndLeftColumnsOnly) {
  Surface s(20, 20);
  ASSERT_TRUE(s.ok());
  const PointI square[4] = {{2, 3}, {12, 3}, {12, 13}, {2, 13}};
  DrawPolygon(s.ctx(), 4, square, Solid());
  // 10 columns by 10 rows: column 12 and row 13 are left out, so squares that share an edge would
  // not paint it twice.
  EXPECT_EQ(s.count(), 100);
  EXPECT_EQ(s.at(2, 3), kInk);
  EXPECT_EQ(s.at(11, 12), kInk);
  EXPECT_EQ(s.at(12, 12), 0);
  EXPECT_EQ(s.at(11, 13), 0);
}

TEST(PolygonTest, OutlineJoinsTheLastPointToTheFirst) {
  Surface s(20, 20);
  ASSERT_TRUE(s.ok());
  const PointI square[4] = {{2, 3}, {12, 3}, {12, 13}, {2, 13}};
  DrawPolygon(s.ctx(), 4, square, Pen());
  // Four edges of 10 pixels. Each line stops one step short of its end, and the next edge draws
  // that corner as its start.
  EXPECT_EQ(s.count(), 40);
  EXPECT_EQ(s.at(2, 8), kInk);   // closing edge
  EXPECT_EQ(s.at(12, 8), kInk);
  EXPECT_EQ(s.at(7, 8), 0);
}

// Clipping of rows: a triangle cut by the top or the bottom of a context fills exactly the
// rows it fills in a context tall enough to hold it, in non-clipping and clipping contexts.
TEST(PolygonTest, RowsOutsideTheContextAreCutAndTheRestIsFilled) {
  struct Case {
    PointI tri[3];  // also reaching left of the context
    uint32_t flags;
  } cases[] = {
      {{{-6, -1}, {30, 39}, {4, 59}}, 0},
      {{{-6, -1}, {30, 39}, {4, 59}}, kCtxClip},
      {{{-6, -37}, {30, 3}, {4, 23}}, 0},
      {{{-6, -100000}, {30, 20}, {4, 60}}, kCtxClip},
      {{{10, 18}, {30, 60}, {-4, 70}}, 0},
      {{{2, 10}, {20, 29}, {12, 31}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "top " << c.tri[0].y << " flags " << c.flags);
    // How far the triangle must move down for its top point to reach row 0: a top of -37 gives 37,
    // and a top already on the context gives 0. Row y of the small context then matches row y +
    // lift of the tall one.
    const int lift = std::max(0, -MinY(3, c.tri));
    PointI inTall[3];
    for (int i = 0; i < 3; ++i) inTall[i] = {c.tri[i].x, c.tri[i].y + lift};
    Surface small(24, 30, c.flags);
    // Same width as the small context, so both cut the columns alike and just the rows differ. The
    // first case needs 1 + 59 + 1 = 61 rows.
    Surface tall(24, lift + std::max(30, MaxY(3, c.tri)) + 1, kCtxClip);
    ASSERT_TRUE(small.ok() && tall.ok());
    FillPolygon(small.ctx(), 3, c.tri, Solid());
    FillPolygon(tall.ctx(), 3, inTall, Solid());
    // Two blank contexts would also match row by row, so some fill is required first.
    EXPECT_GT(small.count(), 20);
    for (int y = 0; y < 30; ++y) ASSERT_EQ(small.row(y), tall.row(y + lift)) << "row " << y;
  }
}

TEST(PolygonTest, TrianglesWhollyOutsideDrawNothing) {
  Surface s(30, 30);  // no clip flag: nothing may reach the buffer
  ASSERT_TRUE(s.ok());
  // Each triangle comes as close as it can: this one starts on row 30, the first one past the
  // bottom.
  const PointI below[3] = {{5, 30}, {25, 31}, {10, 50}};
  const PointI above[3] = {{5, -30}, {25, -1}, {10, -50}};
  const PointI right[3] = {{30, 5}, {45, 10}, {31, 25}};
  // One point touches column 0, which still stays blank because a fill leaves out its right edge.
  const PointI left[3] = {{-30, 5}, {0, 10}, {-1, 25}};
  for (const PointI* t : {below, above, right, left}) FillPolygon(s.ctx(), 3, t, Solid());
  EXPECT_EQ(s.count(), 0);
}

// Pixels whose centre lies more than a pixel away from every edge are filled exactly when the
// centre is inside the polygon.
TEST(PolygonTest, ConcavePolygonMatchesThePointTestAwayFromItsEdges) {
  const PointI shape[] = {{5, 5}, {60, 8}, {40, 25}, {70, 55}, {30, 40}, {8, 62}, {20, 30}};
  const int n = sizeof shape / sizeof shape[0];
  // PointInPolygon takes a flat list of x, y pairs, while FillPolygon takes PointI, so the same
  // corners are kept in both forms.
  float pts[2 * n];
  for (int i = 0; i < n; ++i) {
    pts[2 * i] = static_cast<float>(shape[i].x);
    pts[2 * i + 1] = static_cast<float>(shape[i].y);
  }
  Surface s(80, 70, kCtxClip);
  ASSERT_TRUE(s.ok());
  FillPolygon(s.ctx(), n, shape, Solid());
  // Distance to the nearest edge, with i + 1 wrapped round to include the closing one. t is where
  // the point falls along the edge, clamped so that past an end the distance is to that corner. An
  // edge of no length would divide by zero, so neighbouring corners must differ.
  auto edgeDistance = [&](float px, float py) {
    float best = 1e9f;
    for (int i = 0; i < n; ++i) {
      const float ax = pts[2 * i], ay = pts[2 * i + 1];
      const float bx = pts[2 * ((i + 1) % n)], by = pts[2 * ((i + 1) % n) + 1];
      const float t = std::clamp(((px - ax) * (bx - ax) + (py - ay) * (by - ay)) / ((bx - ax) * (bx - ax) + (by - ay) * (by - ay)), 0.0f, 1.0f);
      best = std::min(best, std::hypot(px - (ax + t * (bx - ax)), py - (ay + t * (by - ay))));
    }
    return best;
  };
  int checked = 0, inside = 0;
  for (int y = 0; y < 70; ++y) {
    for (int x = 0; x < 80; ++x) {
      // A pixel is judged by its centre, half a pixel in from its corner.
      const float px = x + 0.5f, py = y + 0.5f;
      // Close to an edge the fill's rounding may differ from the exact test, so those pixels are
      // not compared.
      if (edgeDistance(px, py) <= 1.0f) continue;
      ++checked;
      const int in = PointInPolygon(pts, n, px, py);
      inside += in;
      EXPECT_EQ(s.at(x, y) != 0, in == 1) << x << "," << y;
    }
  }
  // These two totals keep the comparison from passing with little to compare: of the 5600 pixels,
  // more than 4000 must be tested and more than 500 must be inside.
  EXPECT_GT(inside, 500);
  EXPECT_GT(checked, 4000);
  EXPECT_EQ(s.at(30, 48), 0);  // in the notch between the two arms
  EXPECT_EQ(s.at(15, 48), kInk);
  EXPECT_EQ(s.at(55, 48), kInk);
}

TEST(PolygonTest, NoEdgeMemoryDrawsNothing) {
  Surface s(20, 20);
  ASSERT_TRUE(s.ok());
  // The allocator stays set after the call, so the previous one is put back before the first
  // check; otherwise later fills would draw nothing.
  const EdgeAllocFn previous = FillPolygonSetAllocator([](std::size_t) -> void* { return nullptr; });
  const PointI square[4] = {{2, 3}, {12, 3}, {12, 13}, {2, 13}};
  FillPolygon(s.ctx(), 4, square, Solid());
  FillPolygonSetAllocator(previous);
  EXPECT_EQ(s.count(), 0);
  // The same fill now gives its full 10 * 10 pixels, so the failed one left nothing behind that
  // stops it.
  FillPolygon(s.ctx(), 4, square, Solid());
  EXPECT_EQ(s.count(), 100);
}

// ---------------------------------------------------------------- point tests and bounds

TEST(ShapePointTest, PointInPolygon) {
  const float square[8] = {10, 10, 30, 10, 30, 30, 10, 30};
  // The notch's tip is at (20, 10). On row 35 its sides are at about x = 3.3 and 36.7, so x = 2
  // and x = 38 are inside and x = 20 is not, while (20, 5) lies above the tip and is inside.
  const float notch[10] = {0, 0, 40, 0, 40, 40, 20, 10, 0, 40};  // concave at the bottom
  struct Case {
    const float* poly;
    int n;
    float x, y;
    int inside;
  } cases[] = {
      {square, 4, 20, 20, 1}, {square, 4, 35, 20, 0}, {square, 4, 5, 20, 0},
      {square, 4, 20, 35, 0}, {square, 4, 20, 5, 0},  {notch, 5, 2, 35, 1},
      {notch, 5, 20, 35, 0},  {notch, 5, 20, 5, 1},   {notch, 5, 38, 35, 1},
  };
  // n counts points, not floats: the square's eight floats make 4.
  for (const Case& c : cases) EXPECT_EQ(PointInPolygon(c.poly, c.n, c.x, c.y), c.inside) << c.x << "," << c.y;
}

TEST(ShapePointTest, PointSectorSplitsTheSquareByItsDiagonals) {
  const float cx = 110, cy = 98;
  // Sectors run clockwise from the top: 0 up, 1 right, 2 down, 3 left.
  EXPECT_EQ(PointSector(cx, cy - 100, cx, cy), 0);
  EXPECT_EQ(PointSector(cx + 100, cy, cx, cy), 1);
  EXPECT_EQ(PointSector(cx, cy + 100, cx, cy), 2);
  EXPECT_EQ(PointSector(cx - 100, cy, cx, cy), 3);
  // Further across than up (150 against 100), so it belongs to the right sector.
  EXPECT_EQ(PointSector(cx + 150, cy - 100, cx, cy), 1);
  // 3 stands for the left sector and also for points outside the square, so the result alone can't
  // tell them apart.
  EXPECT_EQ(PointSector(cx, cy - 300, cx, cy), 3);  // outside the square
  EXPECT_EQ(PointSector(cx + 300, cy, cx, cy), 3);
}

TEST(ShapePointTest, BoundsOfPointLists) {
  // Each of the four bounds comes from a different point, the first and the last included, so a
  // scan that skips either end fails.
  const PointI pts[4] = {{3, -7}, {-2, 5}, {9, 1}, {4, 12}};
  EXPECT_EQ(MinX(4, pts), -2);
  EXPECT_EQ(MinY(4, pts), -7);
  EXPECT_EQ(MaxX(4, pts), 9);
  EXPECT_EQ(MaxY(4, pts), 12);
  // With a count of 1 the larger x values further on must not be looked at.
  EXPECT_EQ(MaxX(1, pts), 3);
}

}  // namespace
}  // namespace gfx
