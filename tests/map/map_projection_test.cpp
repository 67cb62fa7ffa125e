// The map projection: where positions land on the map window, which points, boxes and segments
// count as in view, great-circle lines and range circles read back from the context's pixels,
// and the fly-by arc centre.
#include "map/map_projection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

#include "graphics/context.h"

namespace {

using map::Semicircles;

constexpr double kPi = 3.141592653589793;
constexpr double kD2R = kPi / 180.0;

int32_t ms(double deg) { return static_cast<int32_t>(std::lround(deg * 3600000.0)); }
Semicircles semi(double deg) { return static_cast<Semicircles>(std::lround(deg * 2147483648.0 / 180.0)); }

// The own map page's window (centre (110, 141), clip radius 127, 220 x 196) at 50 nm about a
// centre, turned by the rotation.
void ownMap(double lat, double lon, double range = 50.0, float rotation = 0.0f) {
  map::MapViewReset();
  map::MapSetViewport(110, 141, 127, 220, 196);
  map::MapSetScaleMs(ms(lat), range, rotation);
  map::MapSetCenterMs(ms(lat), ms(lon));
}

// A context of its own buffer that clips like the map context.
class Canvas {
 public:
  Canvas(int w = 220, int h = 196) {
    ok_ = gfx::CtxAlloc(w, h, &ctx_) == 1;
    ctx_.flags = gfx::kCtxClip;
  }
  ~Canvas() {
    if (ok_) gfx::CtxFree(&ctx_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  gfx::DrawContext* ctx() { return &ctx_; }
  int w() const { return ctx_.width; }
  int h() const { return ctx_.height; }
  uint8_t at(int x, int y) const { return ctx_.draw[y * ctx_.width + x]; }
  struct Px {
    int x, y;
  };
  std::vector<Px> ink() const {
    std::vector<Px> v;
    for (int y = 0; y < h(); ++y)
      for (int x = 0; x < w(); ++x)
        if (at(x, y)) v.push_back({x, y});
    return v;
  }
  bool inkNear(double x, double y, double tolerance) const {
    for (const Px& p : ink())
      if (std::hypot(p.x - x, p.y - y) <= tolerance) return true;
    return false;
  }

 private:
  gfx::DrawContext ctx_{};
  bool ok_ = false;
};

// ---------------------------------------------------------------- projection

// Positions given by their offset from the centre in nautical miles east and north land where a
// flat chart of 127 / 50 pixels to the mile, turned by the rotation, puts them (worked by hand).
TEST(MapProjection, FlatPositionsLandOnTheirPixels) {
  struct Case {
    double east, north;
    float rotation;
    int x, y;
    int visible;
  };
  const Case cases[] = {
      {0, 10, 0, 110, 116, 1},       // 25.4 px up: 115.6 rounds to 116
      {20, 0, 0, 161, 141, 1},       // 50.8 px right
      {-25, -25, 0, 47, 205, 0},     // 63.5 px left and down: below the window
      {10, 0, 90, 110, 116, 1},      // track east: a point east of the aircraft is straight ahead
      {0, 10, 90, 85, 141, 1},       // ... and one north of it is to the left (84.6)
      {10, 17.320508, 30, 110, 90, 1},  // 20 nm on bearing 30 with track 30: 50.8 px up (90.2)
      {0, 60, 0, 110, -10, 0},       // beyond the range: -11.4 + 0.5 truncates to -10
      {-30, 0, 180, 186, 141, 1},    // track south: west is to the right (76.2 px)
  };
  const double cosLat = std::cos(47.0 * kD2R);
  for (const Case& c : cases) {
    ownMap(47.0, 8.0, 50.0, c.rotation);
    gfx::PointF p{};
    const int visible = map::MapProjectDeg(&p, 47.0 + c.north / 60.0, 8.0 + c.east / 60.0 / cosLat);
    EXPECT_EQ(p.x, c.x) << c.east << "E " << c.north << "N rot " << c.rotation;
    EXPECT_EQ(p.y, c.y) << c.east << "E " << c.north << "N rot " << c.rotation;
    EXPECT_EQ(visible, c.visible) << c.east << "E " << c.north << "N rot " << c.rotation;
  }
}

TEST(MapProjection, ThePositionIsTheSameInDegreesSemicirclesAndAcrossTheDateLine) {
  ownMap(-33.9, 179.9);
  gfx::PointF deg{}, sc{}, east{}, west{};
  map::MapProjectDeg(&deg, -33.8, 179.95);
  map::MapProjectSemi(&sc, semi(-33.8), semi(179.95));
  EXPECT_EQ(deg.x, sc.x);
  EXPECT_EQ(deg.y, sc.y);
  // 0.2 degrees east of the centre, past the 180-degree meridian: right of the centre, not a
  // world away to the left.
  map::MapProjectDegF(&east, -33.9, -179.9);
  map::MapProjectDegF(&west, -33.9, 179.7);
  const double px = 127.0 / 50.0 * 0.2 * 60.0 * std::cos(33.9 * kD2R);
  EXPECT_NEAR(east.x, 110.0 + px, 0.01);
  EXPECT_NEAR(west.x, 110.0 - px, 0.01);
}

TEST(MapProjection, NearThePoleTheStereographicProjectionKeepsDistanceAndBearing) {
  // 10 nm along the meridian on the map's sphere of radius 3438.145 nm.
  const double tenNm = 10.0 / 3438.1450632411393 / kD2R;
  for (double centre : {85.0, -81.0}) {
    ownMap(centre, 20.0);
    gfx::PointF p{};
    map::MapProjectDegF(&p, centre + tenNm, 20.0);
    EXPECT_NEAR(p.x, 110.0, 1e-6) << centre;
    EXPECT_NEAR(p.y, 141.0 - 25.4, 1e-3) << centre;
    // Turned for a track of 90: north is to the left.
    ownMap(centre, 20.0, 50.0, 90.0f);
    map::MapProjectDegF(&p, centre + tenNm, 20.0);
    EXPECT_NEAR(p.x, 110.0 - 25.4, 1e-3) << centre;
    EXPECT_NEAR(p.y, 141.0, 1e-3) << centre;
  }
  // A point 20 nm from the centre on an initial course of 135 lies 50.8 px along that bearing.
  ownMap(85.0, 20.0);
  double lat = 0, lon = 0;
  map::RadialPointDeg(85.0, 20.0, 135.0, 20.0, &lat, &lon);
  gfx::PointF p{};
  map::MapProjectDegF(&p, lat, lon);
  const double rhoPx = 6876.2901264822785 * std::tan(20.0 / 60.0 * kD2R / 2.0) * 127.0 / 50.0;
  EXPECT_NEAR(p.x, 110.0 + rhoPx * std::sin(135.0 * kD2R), 1e-3);
  EXPECT_NEAR(p.y, 141.0 - rhoPx * std::cos(135.0 * kD2R), 1e-3);
}

// One pixel to the mile at the equator: a point n nm from the centre lies n pixels from it.
void mileGrid(int cx, int cy, uint8_t clip, uint16_t w, uint16_t h) {
  map::MapViewReset();
  map::MapSetViewport(cx, cy, clip, w, h);
  map::MapSetScaleMs(0, clip, 0.0f);
  map::MapSetCenterMs(0, 0);
}

TEST(MapProjection, APointOnTheWindowsEdgeIsNotVisible) {
  mileGrid(110, 98, 100, 220, 196);
  struct Case {
    double east, north;
    int visible;
  };
  const Case cases[] = {{-110, 0, 0}, {-109, 0, 1}, {110, 0, 0}, {109, 0, 1},
                        {0, 98, 0},   {0, 97, 1},   {0, -98, 0}, {0, -97, 1}};
  for (const Case& c : cases) {
    gfx::PointF p{};
    EXPECT_EQ(map::MapProjectDeg(&p, c.north / 60.0, c.east / 60.0), c.visible) << c.east << " " << c.north;
  }
}

TEST(MapProjection, WithinRangeIsStrictAndMeasuresAcrossTheDateLine) {
  ownMap(10.0, 179.95);
  EXPECT_EQ(map::MapWithinRange(semi(10.0 + 9.9 / 60.0), semi(179.95), 10.0), 1);
  EXPECT_EQ(map::MapWithinRange(semi(10.0 + 10.1 / 60.0), semi(179.95), 10.0), 0);
  // 0.1 degree east, over the date line: 5.9 nm.
  EXPECT_EQ(map::MapWithinRange(semi(10.0), semi(-179.95), 6.0), 1);
  EXPECT_EQ(map::MapWithinRange(semi(10.0), semi(-179.95), 5.8), 0);
  ownMap(88.0, 0.0);  // stereographic
  EXPECT_EQ(map::MapWithinRange(semi(88.0 + 9.9 / 60.0), semi(0.0), 10.0), 1);
  EXPECT_EQ(map::MapWithinRange(semi(88.0 + 10.1 / 60.0), semi(0.0), 10.0), 0);
}

// Points all round the circle, just inside and just outside it, at the equator, mid and high
// latitudes and across the date line: each decided as the equirectangular distance with the mean
// latitude's cosine decides it, with the speed work on and off.
TEST(MapProjection, WithinRangeDecidesPointsNearTheEdgeExactly) {
  for (const auto& [lat, lon, radius] : {std::tuple{0.0, 8.0, 10.0}, std::tuple{47.3, 8.5, 40.0},
                                         std::tuple{-62.0, 179.9, 150.0}, std::tuple{76.0, -30.0, 300.0}}) {
    ownMap(lat, lon);
    for (double bearing = 0.0; bearing < 360.0; bearing += 7.5)
      for (double share : {0.5, 0.999, 0.99999, 1.00001, 1.001, 1.5}) {
        // The test's own point: `share` of the radius from the centre on the bearing, on the
        // flat earth of the mean latitude (found by a few steps of its own).
        const double dLat = radius * share * std::cos(bearing * M_PI / 180.0) / 60.0;
        const double pLat = lat + dLat;
        const double cosMean = std::cos((pLat + lat) / 2.0 * M_PI / 180.0);
        double pLon = lon + radius * share * std::sin(bearing * M_PI / 180.0) / 60.0 / cosMean;
        if (pLon >= 180.0) pLon -= 360.0;
        if (pLon < -180.0) pLon += 360.0;
        const int32_t sLat = semi(pLat), sLon = semi(pLon);
        // The point as the map reads it, and its distance in degrees of latitude.
        const double rLat = sLat * (180.0 / 2147483648.0), rLon = sLon * (180.0 / 2147483648.0);
        double w = rLon - lon;
        if (w < -180.0) w += 360.0;
        if (w >= 180.0) w -= 360.0;
        const double x = w * std::cos((rLat + lat) / 2.0 * M_PI / 180.0), y = rLat - lat;
        const int want = (radius / 60.0) * (radius / 60.0) > y * y + x * x ? 1 : 0;
        ASSERT_EQ(want, share < 1.0 ? 1 : 0) << "the test's point lies on its side of the edge";
        for (bool caches : {true, false}) {
          gfx::SetDrawCaches(caches);
          EXPECT_EQ(map::MapWithinRange(sLat, sLon, radius), want)
              << lat << "," << lon << " bearing " << bearing << " share " << share << " caches " << caches;
        }
        gfx::SetDrawCaches(true);
        // The box of the radius keeps every point within it and leaves out those well beyond.
        const map::MapRangeBox box = map::MapRangeBoxOf(radius);
        ASSERT_TRUE(box.bounded);
        EXPECT_TRUE(!want || box.mayContain(sLat, sLon)) << lat << "," << lon << " bearing " << bearing;
        EXPECT_TRUE(want || !box.surelyWithin(sLat, sLon)) << lat << "," << lon << " bearing " << bearing;
        // Half the radius out, but for the far north (where the parallels shorten within the
        // radius), a point lies inside the inner box.
        if (share == 0.5 && std::fabs(lat) < 70.0) {
          EXPECT_TRUE(box.surelyWithin(sLat, sLon)) << lat << "," << lon << " bearing " << bearing;
        }
        // North and south of the band, or east and west where the parallels are as long as at
        // the centre's latitude, a point half the radius beyond it is left out.
        const double b = std::fmod(bearing, 180.0);
        if (share > 1.4 && (b < 40.0 || b > 140.0 || std::fabs(b - 90.0) < 20.0)) {
          EXPECT_FALSE(box.mayContain(sLat, sLon)) << lat << "," << lon << " bearing " << bearing;
        }
      }
  }
}

// ---------------------------------------------------------------- in view

// The viewport's box holds every point projected inside the viewport, on maps turned every way,
// across the date line and far north, and leaves out points a viewport away.
TEST(MapInView, TheWindowBoxHoldsEveryPointProjectedInsideTheViewport) {
  for (const auto& [lat, lon, range] : {std::tuple{47.3, 8.5, 20.0}, std::tuple{0.0, 179.8, 50.0},
                                        std::tuple{-70.0, -60.0, 300.0}, std::tuple{82.0, 30.0, 5.0}}) {
    for (float rotation : {0.0f, 33.0f, 90.0f, 181.5f, 300.0f}) {
      ownMap(lat, lon, range, rotation);
      const map::MapRangeBox box = map::MapWindowBox();
      ASSERT_TRUE(box.bounded) << lat;
      int inside = 0, outside = 0;
      // A grid of points three map ranges either way (degrees of latitude; longitude widened by
      // the parallel), far finer than a pixel near the window's edge.
      const double span = 3.0 * range / 60.0, widen = 1.0 / std::cos(std::min(85.0, std::fabs(lat) + span) * kD2R);
      for (int i = -150; i <= 150; ++i)
        for (int j = -150; j <= 150; ++j) {
          const double pLat = lat + span * i / 150.0;
          double pLon = lon + span * widen * j / 150.0;
          if (pLon >= 180.0) pLon -= 360.0;
          if (pLon < -180.0) pLon += 360.0;
          if (std::fabs(pLat) > 89.0) continue;
          gfx::PointF p{};
          const int drawn = map::MapProjectSemi(&p, semi(pLat), semi(pLon));
          const bool kept = box.mayContain(semi(pLat), semi(pLon));
          inside += drawn;
          outside += !kept;
          ASSERT_TRUE(!drawn || kept) << lat << "," << lon << " turned " << rotation << ": " << pLat << "," << pLon;
        }
      EXPECT_GT(inside, 1000) << lat << " turned " << rotation;
      EXPECT_GT(outside, 20000) << lat << " turned " << rotation;
    }
  }
  gfx::SetDrawCaches(false);
  ownMap(47.3, 8.5);
  EXPECT_FALSE(map::MapWindowBox().bounded) << "without the speed work nothing is left out";
  gfx::SetDrawCaches(true);
}

// A small window (100 x 100) inside a large round one (radius 100 about (50, 50)): points outside
// the window may still lie within the circle.
void roundWindow() { mileGrid(50, 50, 100, 100, 100); }

// A box given in nautical miles east and north of the centre (pixels on this grid).
int boxInView(double west, double east, double south, double north) {
  return map::MapBoxInView(semi(south / 60.0), semi(north / 60.0), semi(west / 60.0), semi(east / 60.0));
}

TEST(MapInView, BoxesAreTestedAgainstTheRoundWindow) {
  roundWindow();
  struct Case {
    double west, east, south, north;
    int inView;
    const char* what;
  };
  const Case cases[] = {
      {-5, 5, -5, 5, 1, "a corner visible"},
      {-200, 200, -200, 200, 1, "surrounds the window"},
      {60, 70, -10, 10, 1, "right, straddling the centre's row, edge 60 inside"},
      {110, 120, -10, 10, 0, "right, edge 110 beyond the radius"},
      {-10, 10, -120, -60, 1, "below, edge 60 inside"},
      {60, 70, 60, 70, 1, "up and right, nearest corner 85 px away"},
      {80, 90, 80, 90, 0, "up and right, nearest corner 113 px away"},
      {-90, -80, -90, -80, 0, "down and left, nearest corner 113 px away"},
  };
  for (const Case& c : cases) EXPECT_EQ(boxInView(c.west, c.east, c.south, c.north), c.inView) << c.what;
}

int segmentInView(double e1, double n1, double e2, double n2) {
  return map::MapSegmentInView(semi(n1 / 60.0), semi(n2 / 60.0), semi(e1 / 60.0), semi(e2 / 60.0));
}

TEST(MapInView, SegmentsAreTestedAgainstTheRoundWindow) {
  roundWindow();
  struct Case {
    double e1, n1, e2, n2;
    int inView;
    const char* what;
  };
  const Case cases[] = {
      {0, 0, 200, 200, 1, "one end visible"},
      {-150, -70, 150, -70, 1, "crosses below the window, 70 px from the centre"},
      {-150, -95, 150, -95, 0, "passes 95 px below: not 1.1 times inside"},
      {120, -150, 120, 150, 0, "wholly right of the circle"},
      {60, -80, 90, -120, 0, "both ends past the centre along the segment"},
      {-80, -60, 80, -60, 1, "ends outside the window, line 60 px off"},
      // Both ends on one pixel: a point, in view only inside the circle.
      {0, -90, 0.2, -90.2, 1, "a point 90 px below the centre"},
      {80, 80, 80.2, 80.2, 0, "a point 113 px from the centre"},
  };
  for (const Case& c : cases) EXPECT_EQ(segmentInView(c.e1, c.n1, c.e2, c.n2), c.inView) << c.what;
}

// ---------------------------------------------------------------- lines and circles

TEST(MapLines, AGreatCircleAlongTheMeridianIsDrawnUpTheMiddleAndClippedToTheWindow) {
  ownMap(47.0, 8.0);
  Canvas c;
  EXPECT_EQ(map::MapDrawGreatCircle(c.ctx(), 46.0, 8.0, 48.0, 8.0, gfx::DrawStyle{0, 1, 9, 0}, 50.0), 1);
  for (const auto& p : c.ink()) {
    EXPECT_NEAR(p.x, 110, 1) << p.y;
    EXPECT_GE(p.y, 3);
    EXPECT_LE(p.y, 196 - 3);
  }
  for (int y = 4; y < 193; ++y) EXPECT_TRUE(c.at(109, y) || c.at(110, y) || c.at(111, y)) << y;
}

// The great circle as a chart of 127 / 50 pixels to the mile at latitude 47 would show it.
gfx::PointF chart(double lat, double lon) {
  const double e = (lon - 8.0) * 60.0 * std::cos(47.0 * kD2R), n = (lat - 47.0) * 60.0;
  return {static_cast<float>(110.0 + e * 127.0 / 50.0), static_cast<float>(141.0 - n * 127.0 / 50.0)};
}

TEST(MapLines, ALongGreatCircleFollowsItsCurveInPiecesAndAShortOneIsOneLine) {
  struct Case {
    double lat1, lon1, lat2, lon2;
  };
  // 300 nm corner to corner, and the same line reversed (drawn from the end nearer the centre);
  // 19.9 nm and 20 nm lines through the centre.
  const double d199 = 19.9 / 60.0 / 2.0, d20 = 20.0 / 60.0 / 2.0;
  const Case cases[] = {{44.5, 4.5, 49.5, 11.5},
                        {49.5, 11.5, 44.5, 4.5},
                        {47.0 - d199, 8.0, 47.0 + d199, 8.0},
                        {47.0 - d20, 8.0, 47.0 + d20, 8.0}};
  for (const Case& k : cases) {
    ownMap(47.0, 8.0);
    Canvas c;
    ASSERT_EQ(map::MapDrawGreatCircle(c.ctx(), k.lat1, k.lon1, k.lat2, k.lon2, gfx::DrawStyle{0, 1, 9, 0}, 50.0), 1);
    std::vector<gfx::PointF> curve;
    double d = 0, course = 0;
    map::DistBrgDeg(k.lat1, k.lon1, k.lat2, k.lon2, &d, &course);
    for (int i = 0; i <= 2000; ++i) {
      double la = 0, lo = 0;
      map::RadialPointDeg(k.lat1, k.lon1, course, d * i / 2000.0, &la, &lo);
      curve.push_back(chart(la, lo));
    }
    const auto ink = c.ink();
    ASSERT_GT(ink.size(), d > 100 ? 150u : 40u) << k.lat1;
    for (const auto& p : ink) {
      double best = 1e9;
      for (const auto& q : curve) best = std::min<double>(best, std::hypot(p.x - q.x, p.y - q.y));
      EXPECT_LT(best, 1.6) << "pixel (" << p.x << ", " << p.y << ") off the curve from " << k.lat1;
    }
  }
}

TEST(MapLines, GreatCirclesFarFromTheWindowAreSkipped) {
  ownMap(47.0, 8.0);
  Canvas c;
  // Short, on the other side of the earth.
  EXPECT_EQ(map::MapDrawGreatCircle(c.ctx(), 10.0, -170.0, 10.1, -170.0, gfx::DrawStyle{0, 1, 9, 0}, 50.0), 0);
  // Long, 300 nm away and running away from the window.
  EXPECT_EQ(map::MapDrawGreatCircle(c.ctx(), 52.0, 8.0, 56.0, 8.0, gfx::DrawStyle{0, 1, 9, 0}, 50.0), 0);
  // Long, both ends far but passing the window: drawn.
  EXPECT_EQ(map::MapDrawGreatCircle(c.ctx(), 47.0, 0.0, 47.0, 16.0, gfx::DrawStyle{0, 1, 9, 0}, 50.0), 1);
  // The great circle between two points of latitude 47 runs 17 nm north of the parallel at its
  // middle: tan(lat) = tan 47 / cos 8 gives 47.28 degrees, 43 px above the centre.
  EXPECT_TRUE(c.inkNear(110, 98, 3));
}

// A line skipped as far from one centre is measured again from the next: with the map moved onto
// it, it is drawn as without the speed work.
TEST(MapLines, ALineFarFromOneCentreIsDrawnWhenTheMapMovesOntoIt) {
  auto draw = [](double lat, bool caches, Canvas* c) {
    gfx::SetDrawCaches(caches);
    ownMap(lat, 8.0);
    const int drawn = map::MapDrawGreatCircle(c->ctx(), 52.0, 8.0, 56.0, 8.0, gfx::DrawStyle{0, 1, 9, 0}, 50.0);
    gfx::SetDrawCaches(true);
    return drawn;
  };
  Canvas far, moved, fresh;
  ASSERT_EQ(draw(47.0, true, &far), 0);
  ASSERT_TRUE(far.ink().empty());
  EXPECT_EQ(draw(53.0, true, &moved), 1);
  EXPECT_EQ(draw(53.0, false, &fresh), 1);
  // The meridian through the centre: up the middle column.
  EXPECT_TRUE(moved.inkNear(110, 141, 2));
  EXPECT_EQ(std::vector<uint8_t>(moved.ctx()->draw, moved.ctx()->draw + moved.w() * moved.h()),
            std::vector<uint8_t>(fresh.ctx()->draw, fresh.ctx()->draw + fresh.w() * fresh.h()));
}

// Long lines through, beside, along and far from the window at several ranges, each walked
// from both ends: the same pixels with the speed work (distances from the centre measured only
// where their bounds leave the walk undecided) as without it.
TEST(MapLines, LongLinesAreDrawnAsWithoutTheSpeedWork) {
  struct Line {
    double lat1, lon1, lat2, lon2;
  };
  const Line lines[] = {{44.5, 4.5, 49.5, 11.5}, {47.0, 0.0, 47.0, 16.0},   {47.2, 7.0, 47.2, 30.0},
                        {40.0, 8.1, 55.0, 8.1},  {47.6, 2.0, 47.9, 8.6},    {30.0, -20.0, 60.0, 40.0},
                        {46.9, 8.0, 47.1, 8.6},  {52.0, 8.0, 56.0, 8.0},    {10.0, -170.0, 12.0, -160.0}};
  int drawn = 0;
  for (double range : {2.0, 10.0, 50.0, 300.0}) {
    for (const Line& l : lines) {
      for (bool reversed : {false, true}) {
        const double a = reversed ? l.lat2 : l.lat1, b = reversed ? l.lon2 : l.lon1;
        const double c = reversed ? l.lat1 : l.lat2, d = reversed ? l.lon1 : l.lon2;
        Canvas with, without;
        ownMap(47.0, 8.0, range, 20.0f);
        const int w = map::MapDrawGreatCircle(with.ctx(), a, b, c, d, gfx::DrawStyle{0, 1, 9, 0}, range);
        gfx::SetDrawCaches(false);
        const int wo = map::MapDrawGreatCircle(without.ctx(), a, b, c, d, gfx::DrawStyle{0, 1, 9, 0}, range);
        gfx::SetDrawCaches(true);
        EXPECT_EQ(w, wo) << l.lat1 << "," << l.lon1 << " at " << range;
        EXPECT_EQ(with.ink().size(), without.ink().size()) << l.lat1 << "," << l.lon1 << " at " << range;
        EXPECT_EQ(std::vector<uint8_t>(with.ctx()->draw, with.ctx()->draw + with.w() * with.h()),
                  std::vector<uint8_t>(without.ctx()->draw, without.ctx()->draw + without.w() * without.h()))
            << l.lat1 << "," << l.lon1 << " to " << l.lat2 << "," << l.lon2 << " at " << range;
        drawn += !with.ink().empty();
      }
    }
  }
  EXPECT_GT(drawn, 20) << "most lines cross the window at some range";
}

TEST(MapLines, RangeCirclesAreDrawnAtTheirRadiusAndCutByTheContext) {
  ownMap(47.0, 8.0);
  struct Case {
    uint32_t tenths;
    double radius;  // pixels, truncated
  };
  // 20 nm: 50.8 px; 60 nm: 152.4 px, through the window's corners only.
  for (const Case& k : {Case{200, 50}, Case{600, 152}}) {
    Canvas c;
    map::MapDrawRangeCircle(c.ctx(), 110.0f, 141.0f, k.tenths, gfx::DrawStyle{0, 1, 9, 0}, 50.0);
    const auto ink = c.ink();
    ASSERT_FALSE(ink.empty()) << k.tenths;
    for (const auto& p : ink) EXPECT_NEAR(std::hypot(p.x - 110.0, p.y - 141.0), k.radius, 1.0) << k.tenths;
  }
  Canvas c;
  map::MapDrawRangeCircle(c.ctx(), 110.0f, 141.0f, 200, gfx::DrawStyle{0, 1, 9, 0}, 50.0);
  EXPECT_NE(c.at(110, 141 - 50), 0);
  EXPECT_NE(c.at(110 - 50, 141), 0);
  // A circle round the whole window, and one at a range of 0, draw nothing.
  Canvas none;
  map::MapDrawRangeCircle(none.ctx(), 110.0f, 141.0f, 3000, gfx::DrawStyle{0, 1, 9, 0}, 50.0);
  map::MapDrawRangeCircle(none.ctx(), 110.0f, 141.0f, 10, gfx::DrawStyle{0, 1, 9, 0}, 0.0);
  EXPECT_TRUE(none.ink().empty());
}

TEST(MapLines, APenPolylineIsClippedPieceByPiece) {
  Canvas c(40, 40);
  map::MapPenMoveTo(-20.0f, 20.0f);
  map::MapPenLineTo(c.ctx(), 20.0f, 20.0f, gfx::DrawStyle{0, 1, 9, 0});
  map::MapPenLineTo(c.ctx(), 20.0f, 60.0f, gfx::DrawStyle{0, 1, 9, 0});
  for (const auto& p : c.ink()) {
    EXPECT_GE(p.x, 3);
    EXPECT_GE(p.y, 3);
    EXPECT_LE(p.y, 37);
  }
  EXPECT_NE(c.at(3, 20), 0);
  EXPECT_NE(c.at(20, 36), 0);
  EXPECT_EQ(map::MapViewState().penY, 60.0f);
}

// ---------------------------------------------------------------- radial points, fly-by arcs

TEST(MapGeometry, RadialPointSemiLandsAtTheDistanceAndCourseOnTheEllipsoid) {
  struct Case {
    double lat, lon, distance;
    float course;
    double wantCourse;
  };
  const Case cases[] = {{47.0, 8.0, 100.0, 45.0f, 45.0}, {-20.0, 170.0, 250.0, -90.0f, 270.0},
                        {0.0, 0.0, 60.0, 450.0f, 90.0}, {10.0, -179.9, 30.0, 90.0f, 90.0}};
  for (const Case& c : cases) {
    Semicircles la = 0, lo = 0;
    map::RadialPointSemi(semi(c.lat), semi(c.lon), c.distance, c.course, &la, &lo);
    double d = 0, course = 0;
    db::DistBrgDegWgs(c.lat, c.lon, la * 180.0 / 2147483648.0, lo * 180.0 / 2147483648.0, &d, &course);
    EXPECT_NEAR(d, c.distance, 0.01) << c.lat << " " << c.course;
    EXPECT_NEAR(course * 180.0 / kPi, c.wantCourse, 0.01) << c.lat << " " << c.course;
  }
}

TEST(MapGeometry, TheFlyByCentreLiesOnTheSideOfTheTurnAtTheRadiusFromBothEnds) {
  mileGrid(110, 98, 100, 220, 196);
  // Ends 10 px left and right of the centre, the track eastwards.
  const Semicircles lat = 0, west = semi(-10.0 / 60.0), east = semi(10.0 / 60.0);
  struct Case {
    float radius;
    int turn;
    int16_t trackChange;
    double x, y;
  };
  const Case cases[] = {
      {26.0f, 2, 900, 110.5, 98.5 + 24.0},   // right turn: centre to the south, 24 px off
      {26.0f, 1, 900, 110.5, 98.5 - 24.0},   // left turn: to the north
      {26.0f, 2, 2700, 110.5, 98.5 - 24.0},  // a track change above 180 turns the other way
      {26.0f, 1, 2700, 110.5, 98.5 + 24.0},
      {5.0f, 2, 900, 110.5, 98.5},  // ends more than a diameter apart: the midpoint
  };
  for (const Case& c : cases) {
    gfx::PointF centre{};
    map::FlyByArcCentre(lat, west, lat, east, c.radius, c.turn, c.trackChange, &centre);
    EXPECT_NEAR(centre.x, c.x, 1e-3) << c.radius << " " << c.turn << " " << c.trackChange;
    EXPECT_NEAR(centre.y, c.y, 1e-3) << c.radius << " " << c.turn << " " << c.trackChange;
  }
  // Both ends at one point: the centre is that point, not a division by zero.
  gfx::PointF centre{};
  map::FlyByArcCentre(lat, east, lat, east, 26.0f, 2, 900, &centre);
  EXPECT_NEAR(centre.x, 120.5, 1e-3);
  EXPECT_NEAR(centre.y, 98.5, 1e-3);
}

TEST(MapGeometry, ALatLonLineJoinsTheProjectedPoints) {
  mileGrid(110, 98, 100, 220, 196);
  Canvas c;
  map::MapDrawLatLonLine(c.ctx(), semi(0.0), semi(-50.0 / 60.0), semi(-40.0 / 60.0), semi(-50.0 / 60.0),
                         gfx::DrawStyle{0, 1, 9, 0});
  for (const auto& p : c.ink()) EXPECT_EQ(p.x, 60);
  EXPECT_NE(c.at(60, 98), 0);
  EXPECT_NE(c.at(60, 137), 0);
}

}  // namespace
