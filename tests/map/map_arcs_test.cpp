// Arcs, the compass arc band, holding patterns and course lines, read back from the pixels; and
// a picture of the map window (compass arc, range circles, a great circle) written as a PNG.
#include "map/map_arcs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <vector>

#include "driver/png_writer.h"
#include "graphics/context.h"
#include "graphics/lines.h"
#include "graphics/palette.h"
#include "map/map_projection.h"
#include "runtime/util.h"
#include "support/test_output.h"

namespace {

constexpr double kPi = 3.141592653589793;
// The compass and the course line place their points through the firmware's sine table.
const bool kSinCosReady = (rt::SinCosTableInit(), true);

class Canvas {
 public:
  Canvas(int w = 220, int h = 196, uint32_t flags = gfx::kCtxClip) {
    ok_ = gfx::CtxAlloc(w, h, &ctx_) == 1;
    ctx_.flags = flags;
  }
  ~Canvas() {
    if (ok_) gfx::CtxFree(&ctx_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  gfx::DrawContext* ctx() { return &ctx_; }
  uint8_t at(int x, int y) const { return ctx_.draw[y * ctx_.width + x]; }
  struct Px {
    int x, y;
    uint8_t c;
  };
  std::vector<Px> ink(uint8_t only = 0) const {
    std::vector<Px> v;
    for (int y = 0; y < ctx_.height; ++y)
      for (int x = 0; x < ctx_.width; ++x)
        if (at(x, y) && (!only || at(x, y) == only)) v.push_back({x, y, at(x, y)});
    return v;
  }
  // Ink of the colour (any colour with 0) within the distance of (x, y).
  bool inkNear(double x, double y, double tolerance, uint8_t colour = 0) const {
    for (const Px& p : ink(colour))
      if (std::hypot(p.x - x, p.y - y) <= tolerance) return true;
    return false;
  }
  void fill(uint8_t colour) { gfx::CtxClear(&ctx_, colour); }

 private:
  gfx::DrawContext ctx_{};
  bool ok_ = false;
};

const gfx::DrawStyle kPen{0, 1, 9, 0};

// ---------------------------------------------------------------- arcs

TEST(MapArcs, PolarPointsAreRoundedAwayFromZero) {
  struct Case {
    int32_t radius, angle, x, y;
  };
  const int32_t q = 1 << 22;  // a quarter turn
  const Case cases[] = {
      {10, 0, 10, 0},    {10, q, 0, -10},        {10, 2 * q, -10, 0},     {10, 3 * q, 0, 10},
      {10, q / 2, 7, -7},  // 45 degrees: 7.07
      {10, q / 3, 9, -5},      // 30 degrees: 8.66 and -4.99999 round to 9 and -5
      {10, q * 7 / 3, -9, 5},  // 210 degrees
  };
  for (const Case& c : cases) {
    int32_t x = 99, y = 99;
    map::PolarPointUnits(c.radius, c.angle, &x, &y);
    EXPECT_EQ(x, c.x) << c.radius << " " << c.angle;
    EXPECT_EQ(y, c.y) << c.radius << " " << c.angle;
  }
}

// The angle (degrees, anticlockwise from the x axis) of a pixel about (cx, cy).
double angleOf(int x, int y, int cx, int cy) {
  double a = std::atan2(-(y - cy), x - cx) * 180.0 / kPi;
  return a < 0 ? a + 360.0 : a;
}

TEST(MapArcs, AnArcThroughZeroIsDrawnInTwoPiecesOverItsAnglesOnly) {
  struct Case {
    float start, end;
  };
  for (const Case& k : {Case{300.0f, 60.0f}, Case{30.0f, 150.0f}, Case{390.0f, 450.0f}}) {
    Canvas c(100, 100);
    map::MapDrawArc(c.ctx(), 50, 50, k.start, k.end, 40.0f, kPen);
    const double s = std::fmod(k.start, 360.0f), e = std::fmod(k.end, 360.0f);
    auto within = [&](double a) { return s <= e ? a >= s - 1.5 && a <= e + 1.5 : a >= s - 1.5 || a <= e + 1.5; };
    const auto ink = c.ink();
    ASSERT_FALSE(ink.empty());
    for (const auto& p : ink) {
      EXPECT_NEAR(std::hypot(p.x - 50, p.y - 50), 40.0, 1.0);
      EXPECT_TRUE(within(angleOf(p.x, p.y, 50, 50))) << k.start << "-" << k.end << " at " << p.x << "," << p.y;
    }
    // Unbroken from end to end: every degree of the arc has a pixel next to its point.
    const double sweep = s <= e ? e - s : e + 360.0 - s;
    for (double d = 0; d <= sweep; d += 1.0) {
      const double a = (s + d) * kPi / 180.0;
      EXPECT_TRUE(c.inkNear(50 + 40 * std::cos(a), 50 - 40 * std::sin(a), 1.5)) << k.start << "+" << d;
    }
  }
  Canvas none(100, 100);
  map::MapDrawArc(none.ctx(), 50, 50, 0.0f, 90.0f, 0.0f, kPen);
  EXPECT_TRUE(none.ink().empty());
}

TEST(MapArcs, APatternedArcLeavesGapsAndTheArcStaysInsideTheContext) {
  Canvas solid(100, 100), dashed(100, 100), edge(100, 100);
  map::MapDrawArc(solid.ctx(), 50, 50, 0.0f, 180.0f, 40.0f, kPen);
  map::MapDrawArc(dashed.ctx(), 50, 50, 0.0f, 180.0f, 40.0f, gfx::DrawStyle{gfx::kModePattern, 1, 9, 1});
  EXPECT_GT(dashed.ink().size(), solid.ink().size() / 4);
  EXPECT_LT(dashed.ink().size(), solid.ink().size() * 3 / 4);
  // A circle about a corner: only the part inside the context less the pen and a pixel.
  map::MapDrawArc(edge.ctx(), 0, 0, 0.0f, 359.0f, 30.0f, gfx::DrawStyle{0, 2, 9, 0});
  ASSERT_FALSE(edge.ink().empty());
  for (const auto& p : edge.ink()) {
    EXPECT_GE(p.x, 1);
    EXPECT_GE(p.y, 1);
  }
}

TEST(MapArcs, CentresAtAndBeyondThe32BitPixelRange) {
  // Arc pieces about centres at the ends of the pixel range: a circle that cannot reach the
  // context draws nothing (and its pixel sums never leave 64 bits). Context 100 x 100, pen 1.
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max(), kMin = std::numeric_limits<int32_t>::min();
  const int32_t q = 1 << 22;  // a quarter turn
  struct Far {
    int32_t cx, cy, radius;
  };
  for (const Far& f : {Far{kMax, 50, 1000}, Far{kMin, 50, 1000}, Far{50, kMax, 1000}, Far{50, kMin, 1000},
                       Far{kMax, kMin, kMax}, Far{kMin, kMin, 30}, Far{kMax - 100, 50, kMax - 200}}) {
    Canvas c(100, 100);
    for (int32_t start = 0; start < 4 * q; start += q) map::MapDrawArcUnits(c.ctx(), f.cx, f.cy, start, start + q - 1, f.radius, kPen);
    EXPECT_TRUE(c.ink().empty()) << f.cx << "," << f.cy << " r " << f.radius;
  }
  // Centre 2,000,000,050 px right of the context's left edge, radius 2,000,000,000: the piece
  // 20 units either side of 180 degrees is 2e9 x 7.49e-6 = 14,980 px long each way and bulges
  // 2e9 x (7.49e-6)^2 / 2 = 0.056 px: the column x = 50 from row 1 to row 98 (the pen and a
  // pixel stay inside the context).
  {
    Canvas c(100, 100);
    map::MapDrawArcUnits(c.ctx(), 2'000'000'050, 50, 2 * q - 20, 2 * q + 20, 2'000'000'000, kPen);
    const auto ink = c.ink();
    ASSERT_EQ(ink.size(), 98u);
    for (const auto& p : ink) EXPECT_EQ(p.x, 50) << p.y;
    EXPECT_EQ(c.at(50, 1), 9);
    EXPECT_EQ(c.at(50, 98), 9);
  }
  // A radius that whole pixels cannot hold draws nothing.
  Canvas huge(100, 100);
  map::MapDrawArc(huge.ctx(), 50, 50, 0.0f, 90.0f, 3.0e9f, kPen);
  EXPECT_TRUE(huge.ink().empty());

  // Unrounded centres as the projection gives them: converted (truncated) only when the circle
  // may reach the context, its radius and 8 pixels of pen and slack beyond its centre.
  struct Centre {
    double x, y, radius;
    bool drawn;
    int32_t cx, cy;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Centre cases[] = {
      {50.7, 49.2, 10.0, true, 50, 49},
      {-17.9, 50.0, 10.0, true, -17, 50},    // 17.9 left of the edge: within 10 + 8
      {-18.5, 50.0, 10.0, false, 0, 0},      // 18.5: beyond it
      {117.9, 50.0, 10.0, true, 117, 50},    // x - 18 = 99.9, below the width 100
      {118.0, 50.0, 10.0, false, 0, 0},
      {50.0, -1.0e10, 1.0e6, false, 0, 0},   // the polar turn: billions of pixels away
      {1.2e10, 50.0, 1.0e6, false, 0, 0},
      {2147483647.0, 50.0, 1000.0, false, 0, 0},
      {2147483648.0, 50.0, 2.2e9, false, 0, 0},  // reaches the context but lies beyond 2^31 - 1
      {-2147483648.0, 50.0, 2.2e9, false, 0, 0},
      {2000000050.0, 50.0, 2.0e9, true, 2000000050, 50},
      {-2147483000.0, 50.0, 2147483100.0, true, -2147483000, 50},
      {nan, 50.0, 10.0, false, 0, 0},
      {50.0, 50.0, nan, false, 0, 0},
      {std::numeric_limits<double>::infinity(), 50.0, 10.0, false, 0, 0},
  };
  Canvas c(100, 100);
  for (const Centre& k : cases) {
    int32_t cx = 0, cy = 0;
    EXPECT_EQ(map::MapArcCentre(c.ctx(), k.x, k.y, k.radius, &cx, &cy), k.drawn) << k.x << "," << k.y;
    EXPECT_EQ(cx, k.cx) << k.x;
    EXPECT_EQ(cy, k.cy) << k.y;
  }
}

// ---------------------------------------------------------------- compass arc band

// Where a tick at a relative angle (degrees clockwise from up) is drawn, between radii 122 and
// 129 about (110, yOffset + 131).
bool tickAt(const Canvas& c, int yOffset, double angle) {
  const double a = angle * kPi / 180.0;
  const double r = 125.5;
  return c.inkNear(110 + r * std::sin(a), yOffset + 131 - r * std::cos(a), 2.0, map::kCompassTickColour);
}

TEST(MapCompass, TicksEveryTenDegreesOutToFiftyNineEitherSide) {
  struct Case {
    int32_t heading;  // tenths
    double first;     // relative angle of the leftmost tick
    int ticks;
  };
  // Ticks sit on the tens of degrees, within 59 degrees of the heading: heading 0 at -50 .. 50;
  // heading 1.1 at -51.1 .. 58.9; heading 5.5 at -55.5 .. 54.5; heading 359 at -49 .. 51 (-59
  // is not within).
  for (const Case& k : {Case{0, -50.0, 11}, Case{11, -51.1, 12}, Case{55, -55.5, 12}, Case{3590, -49.0, 11}}) {
    Canvas c;
    map::MapDrawCompassArc(c.ctx(), 11, k.heading, 1);
    for (int i = 0; i < k.ticks; ++i) EXPECT_TRUE(tickAt(c, 11, k.first + 10 * i)) << k.heading << " " << i;
    EXPECT_FALSE(tickAt(c, 11, k.first - 10.0)) << k.heading;
    EXPECT_FALSE(tickAt(c, 11, k.first + 10.0 * k.ticks)) << k.heading;
    EXPECT_FALSE(tickAt(c, 11, k.first + 5.0)) << k.heading;
  }
  // Without a valid heading: the band and the arc image, no ticks.
  Canvas invalid;
  map::MapDrawCompassArc(invalid.ctx(), 11, 0, 0);
  EXPECT_FALSE(tickAt(invalid, 11, 0.0));
  EXPECT_EQ(invalid.at(0, 0), map::kCompassBandColour);
  EXPECT_EQ(invalid.at(100, 10), map::kCompassBandColour);
}

// Label ink (the glyph levels 5 to 7 of the label colour 7) in a box about a point.
bool labelInk(const Canvas& c, double x, double y) {
  for (int j = -6; j <= 6; ++j)
    for (int i = -6; i <= 6; ++i) {
      const int px = static_cast<int>(x) + i, py = static_cast<int>(y) + j;
      if (px < 0 || py < 0 || px >= 220 || py >= 196) continue;
      const uint8_t v = c.at(px, py);
      if (v >= 5 && v <= 7) return true;
    }
  return false;
}

TEST(MapCompass, LabelsSitOnTheArcTurnedToTheHeadingAndOnlyHighOnIt) {
  // Heading 0: "N" at the top (110, 11 + 20); "3" 30 degrees right; "E" (90) is too low.
  Canvas north;
  map::MapDrawCompassArc(north.ctx(), 11, 0, 1);
  EXPECT_TRUE(labelInk(north, 110, 31));
  EXPECT_TRUE(labelInk(north, 110 + 111 * std::sin(kPi / 6), 142 - 111 * std::cos(kPi / 6)));
  EXPECT_FALSE(labelInk(north, 110 + 111, 142));
  // Heading 15: no label at the top, "N" and "3" 15 degrees either side.
  Canvas turned;
  map::MapDrawCompassArc(turned.ctx(), 11, 150, 1);
  EXPECT_FALSE(labelInk(turned, 110, 31));
  EXPECT_TRUE(labelInk(turned, 110 - 111 * std::sin(kPi / 12), 142 - 111 * std::cos(kPi / 12)));
}

// With the drawing caches a band seen twice is kept as the pixels it writes; written from them it
// leaves the picture the band drawn from nothing leaves, over whatever lies beneath, and a change
// of heading, validity, offset or context size is drawn afresh.
class CachesOn {
 public:
  explicit CachesOn(bool on) : was_(gfx::DrawCaches()) { gfx::SetDrawCaches(on); }
  ~CachesOn() { gfx::SetDrawCaches(was_); }

 private:
  bool was_;
};

// A picture beneath the band: stripes of every colour, a different one for each seed.
void underlay(Canvas& c, int seed) {
  gfx::DrawContext* ctx = c.ctx();
  for (int y = 0; y < ctx->height; ++y)
    for (int x = 0; x < ctx->width; ++x)
      ctx->draw[y * ctx->width + x] = static_cast<uint8_t>(x * 7 + y * 3 + seed * 101);
}

std::vector<uint8_t> bandOver(int seed, int32_t yOffset, int32_t heading, uint32_t valid, bool caches, int w = 220,
                              int h = 196) {
  CachesOn setting(caches);
  Canvas c(w, h);
  underlay(c, seed);
  map::MapDrawCompassArc(c.ctx(), yOffset, heading, valid);
  return std::vector<uint8_t>(c.ctx()->draw, c.ctx()->draw + w * h);
}

// With the caches an arc's walk is kept by its radius and angles: the same arcs again, about
// other centres, in other pens and dashed, leave the pixels they leave with the caches off (the
// largest radius kept and the first one beyond it, arcs through 0 and whole turns included).
TEST(MapArcs, KeptWalksLeaveThePixelsOfArcsWalkedAnew) {
  struct Arc {
    int32_t cx, cy;
    float start, end, radius;
  };
  const Arc arcs[] = {{50, 50, 0.0f, 180.0f, 40.0f},   {50, 50, 300.0f, 45.5f, 17.0f}, {3, 97, 10.0f, 350.0f, 60.0f},
                      {50, 50, 90.0f, 90.5f, 1.0f},    {-20, 40, 0.0f, 359.9f, 2048.0f},
                      {-20, 40, 0.0f, 359.9f, 2049.0f}, {120, -5, 200.25f, 17.75f, 90.0f}};
  const gfx::DrawStyle styles[] = {kPen, gfx::DrawStyle{0, 3, 12, 0}, gfx::DrawStyle{gfx::kModePattern, 1, 9, 1}};
  auto draw = [&](bool caches, int shift) {
    CachesOn setting(caches);
    Canvas c(100, 100);
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 100; ++x) c.ctx()->draw[y * 100 + x] = static_cast<uint8_t>(x + 3 * y);
    for (const gfx::DrawStyle& style : styles) {
      gfx::DashReset();
      for (const Arc& a : arcs)
        map::MapDrawArc(c.ctx(), a.cx + shift, a.cy - shift, a.start, a.end, a.radius, style);
    }
    return std::vector<uint8_t>(c.ctx()->draw, c.ctx()->draw + 100 * 100);
  };
  for (int shift : {0, 7, 0}) {
    const std::vector<uint8_t> off = draw(false, shift), on = draw(true, shift);
    ASSERT_EQ(on, off) << "centres moved by " << shift;
    EXPECT_EQ(draw(true, shift), off);
  }
}

TEST(MapCompass, AKeptBandLeavesThePixelsOfOneDrawnFromNothing) {
  map::MapCompassArcReset();
  struct Case {
    int32_t yOffset, heading;
    uint32_t valid;
    int w, h;
  };
  // Each case three times running over other pictures (drawn, kept, written from the kept
  // pixels), then the next: heading, validity, offset and size each change one at a time.
  const Case cases[] = {{11, 1234, 1, 220, 196}, {11, 1235, 1, 220, 196}, {11, 1235, 0, 220, 196},
                        {0, 1235, 1, 220, 196},  {0, -10, 1, 220, 196},   {0, 3590, 1, 220, 196},
                        {0, 3590, 1, 220, 217},  {11, 1234, 1, 220, 196}};
  const uint32_t hits = map::MapCompassArcHits();
  int seed = 0;
  for (const Case& k : cases)
    for (int round = 0; round < 3; ++round, ++seed)
      EXPECT_EQ(bandOver(seed, k.yOffset, k.heading, k.valid, true, k.w, k.h),
                bandOver(seed, k.yOffset, k.heading, k.valid, false, k.w, k.h))
          << k.yOffset << " " << k.heading << " " << k.valid << " " << k.h << " round " << round;
  // The third picture of every case was written from the kept band (the last case's first too).
  EXPECT_GE(map::MapCompassArcHits() - hits, 8u);
}

TEST(MapCompass, AKeptBandLeavesTheDashPatternAsTheTicksDo) {
  map::MapCompassArcReset();
  // The ticks start the dash pattern afresh: a dashed arc drawn after the band (arcs carry the
  // pattern on) has the same dashes whether the band was drawn or written from kept pixels.
  const gfx::DrawStyle dashed{gfx::kModePattern, 1, 9, 0};
  auto arcAfter = [&](bool caches) {
    CachesOn setting(caches);
    Canvas c;
    for (int i = 0; i < 3; ++i) {
      for (int step = 0; step < 9; ++step) gfx::DashNextPixel(1, dashed);
      map::MapDrawCompassArc(c.ctx(), 11, 450, 1);
    }
    map::MapDrawArc(c.ctx(), 110, 150, 0.0f, 180.0f, 40.0f, dashed);
    return c.ink(9);
  };
  const uint32_t hits = map::MapCompassArcHits();
  const auto kept = arcAfter(true);
  ASSERT_GT(map::MapCompassArcHits(), hits);
  const auto drawn = arcAfter(false);
  ASSERT_EQ(kept.size(), drawn.size());
  for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_TRUE(kept[i].x == drawn[i].x && kept[i].y == drawn[i].y) << i;
}

TEST(MapCompass, TheBandIsDrawnAfreshWhenTheContextsAreMadeAnew) {
  map::MapCompassArcReset();
  const std::vector<uint8_t> first = bandOver(1, 11, 900, 1, true);
  bandOver(2, 11, 900, 1, true);
  const uint32_t hits = map::MapCompassArcHits();
  // A power cycle makes the contexts and the stored arc image anew.
  gfx::ContextsReset();
  bandOver(1, 11, 900, 1, true);
  EXPECT_EQ(map::MapCompassArcHits(), hits);
  EXPECT_EQ(bandOver(1, 11, 900, 1, true), first);
}

// ---------------------------------------------------------------- holding pattern, course line

TEST(MapHold, TheRacetrackLiesBehindTheFixOnTheSideOfTheTurn) {
  struct Case {
    float course;
    uint32_t left;
    double ox, oy;  // unit vector from the inbound leg to the outbound leg
    double bx, by;  // unit vector from the fix back along the inbound leg
  };
  const Case cases[] = {
      {0.0f, 0, 1, 0, 0, 1},     // inbound north, right turns: outbound to the east
      {0.0f, 1, -1, 0, 0, 1},    // left turns: to the west
      {90.0f, 0, 0, 1, -1, 0},   // inbound east, right turns: outbound to the south
      {450.0f, 0, 0, 1, -1, 0},  // the course is brought below 360
  };
  for (const Case& k : cases) {
    Canvas c;
    gfx::DrawStyle style{0, 1, 31, 0};
    map::DrawHoldPattern(c.ctx(), 110, 80, k.course, 40.0f, k.left, &style);
    // The inbound leg in the style's colour, the outbound leg dashed beside it, both outlined.
    EXPECT_TRUE(c.inkNear(110 + 20 * k.bx, 80 + 20 * k.by, 1.0, 31)) << k.course << " " << k.left;
    EXPECT_TRUE(c.inkNear(110 + 40 * k.ox + 20 * k.bx, 80 + 40 * k.oy + 20 * k.by, 4.0, 31)) << k.course;
    EXPECT_TRUE(c.inkNear(110 + 40 * k.ox + 20 * k.bx, 80 + 40 * k.oy + 20 * k.by, 2.0, 3)) << k.course;
    // The turns bulge 20 px beyond the fix and beyond the far end of the inbound leg.
    EXPECT_TRUE(c.inkNear(110 + 20 * k.ox - 20 * k.bx, 80 + 20 * k.oy - 20 * k.by, 2.0)) << k.course;
    EXPECT_TRUE(c.inkNear(110 + 20 * k.ox + 60 * k.bx, 80 + 20 * k.oy + 60 * k.by, 2.0)) << k.course;
    // Nothing on the other side of the inbound leg.
    EXPECT_FALSE(c.inkNear(110 - 20 * k.ox + 20 * k.bx, 80 - 20 * k.oy + 20 * k.by, 5.0)) << k.course;
    EXPECT_EQ(style.mode, 0);
    EXPECT_EQ(style.pattern, 1);
  }
}

TEST(MapCourse, TheCourseLineRunsFromTheWaypointAlongTheTrueCourseTurnedByTheMap) {
  map::MapViewReset();
  map::MapSetViewport(110, 141, 127, 220, 196);
  map::MapSetScaleMs(0, 50.0, 0.0f);
  map::MapSetCenterMs(0, 0);
  db::WptRec wpt;  // at the centre
  struct Case {
    uint16_t course;
    int16_t magVar;
    float rotation;
    double angle;  // on the screen, clockwise from up
  };
  const Case cases[] = {
      {0x8000 | 900, 50, 0.0f, 90.0},  // true 90: the variation is not applied
      {900, 100, 0.0f, 80.0},          // magnetic 90 with 10 degrees west: true 80
      {0x8000 | 900, 0, 90.0f, 0.0},   // track east: straight up
      {0x8000 | 3150, 0, 0.0f, 315.0},
  };
  for (const Case& k : cases) {
    fp::NavLeg leg{};
    leg.setCourse(k.course);
    leg.setMagVar(k.magVar);
    Canvas c;
    map::MapDrawCourseLine(c.ctx(), leg, wpt, k.rotation, kPen);
    const double a = k.angle * kPi / 180.0;
    for (double r : {10.0, 40.0, 80.0})
      EXPECT_TRUE(c.inkNear(110 + r * std::sin(a), 141 - r * std::cos(a), 1.0)) << k.course << " r " << r;
    EXPECT_FALSE(c.inkNear(110 - 40 * std::sin(a), 141 + 40 * std::cos(a), 3.0)) << k.course;
  }
}

// ---------------------------------------------------------------- a picture to look at

TEST(MapPicture, CompassArcRangeCirclesAndAGreatCircleAsAPng) {
  Canvas c;
  c.fill(map::kCompassBandColour);
  map::MapViewReset();
  map::MapSetViewport(110, 141, 127, 220, 196);
  map::MapSetScaleMs(47 * 3600000, 50.0, 30.0f);
  map::MapSetCenterMs(47 * 3600000, 8 * 3600000);
  for (uint32_t tenths : {125u, 250u, 500u})
    map::MapDrawRangeCircle(c.ctx(), 110.0f, 141.0f, tenths, gfx::DrawStyle{gfx::kModePattern, 1, 255, 0}, 50.0);
  EXPECT_EQ(map::MapDrawGreatCircle(c.ctx(), 44.0, 5.0, 50.0, 12.0, gfx::DrawStyle{0, 2, 11, 0}, 50.0), 1);
  gfx::DrawStyle hold{0, 1, 31, 0};
  map::DrawHoldPattern(c.ctx(), 60, 150, 300.0f, 30.0f, 0, &hold);
  map::MapDrawCompassArc(c.ctx(), 11, 300, 1);
  EXPECT_TRUE(tickAt(c, 11, 0.0));
  const std::filesystem::path dir = testsupport::TestOutputDir("navsim-map");
  std::vector<uint8_t> px;
  px.assign(c.ctx()->draw, c.ctx()->draw + 220 * 196);
  EXPECT_EQ(sim::writeIndexedPng(dir / "compass.png", px.data(), 220, 196, gfx::Palette()), "");
}

}  // namespace
