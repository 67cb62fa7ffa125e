// A waypoint on the map over the sample database: an airport as its runways at short ranges and
// as its symbol farther out, extended centrelines for an airport of the route, the identifier.
#include "map/map_symbols.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "database/ident_search.h"
#include "database/proc_legs.h"
#include "database/records.h"
#include "graphics/context.h"
#include "map/map_projection.h"
#include "support/sample_db.h"

namespace {

constexpr double kDegPerSemi = 180.0 / 2147483648.0;

class Canvas {
 public:
  Canvas() {
    ok_ = gfx::CtxAlloc(220, 196, &ctx_) == 1;
    ctx_.flags = gfx::kCtxClip;
  }
  ~Canvas() {
    if (ok_) gfx::CtxFree(&ctx_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  gfx::DrawContext* ctx() { return &ctx_; }
  // Pixels of the colour and their greatest distance from (x, y).
  int count(uint8_t colour) const {
    int n = 0;
    for (int i = 0; i < 220 * 196; ++i) n += ctx_.draw[i] == colour;
    return n;
  }
  double farthest(uint8_t colour, double x, double y) const {
    double d = 0;
    for (int j = 0; j < 196; ++j)
      for (int i = 0; i < 220; ++i)
        if (ctx_.draw[j * 220 + i] == colour) d = std::max(d, std::hypot(i - x, j - y));
    return d;
  }

 private:
  gfx::DrawContext ctx_{};
  bool ok_ = false;
};

int routeAnswer = 0;
int routeHas(db::Semicircles, db::Semicircles, uint16_t) { return routeAnswer; }

class MapWaypointSample : public testsupport::SampleDatabaseTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(SampleDatabaseTest::SetUp());
    if (IsSkipped()) return;
    db::WptEntryReset();
    uint8_t row = 0;
    db::DbKey slot = 0;
    ASSERT_EQ(db::IdentSearchIndex(db::WPT_AIRPORT, "LSZH", 4, 0, &row, &slot), 1);
    db::GetWaypoint(&airport, db::WptSlotRecord(slot));
    ASSERT_EQ(std::strncmp(airport.ident, "LSZH", 4), 0);
    routeAnswer = 0;
    map::MapSetRouteHasWaypoint(routeHas);
  }
  void TearDown() override {
    map::MapSetRouteHasWaypoint(nullptr);
    db::WptEntryReset();
    SampleDatabaseTest::TearDown();
  }
  static db::Semicircles semi(double deg) { return static_cast<db::Semicircles>(std::lround(deg / kDegPerSemi)); }
  // The own map window centred on the airport at the range; the airport lands at (110, 141).
  void centre(double range) {
    map::MapViewReset();
    map::MapSetViewport(110, 141, 127, 220, 196);
    map::MapSetScale(airport.lat, range, 0.0f);
    map::MapSetCenter(airport.lat, airport.lon);
  }
  void draw(Canvas& c, double range, int ctxIndex = gfx::CTX_MAP) {
    centre(range);
    map::MapDrawWaypoint(c.ctx(), ctxIndex, range, airport, 110, 141, 247);
  }

  db::WptRec airport;
};

TEST_F(MapWaypointSample, AnAirportIsItsRunwaysUpToTenMilesAndItsSymbolBeyond) {
  // Its three runways with known ends, none of them reaching 3 nm from the airport's point.
  Canvas c;
  centre(5.0);
  EXPECT_EQ(map::MapDrawRunways(c.ctx(), 5.0, airport.key, 0), 3);
  const double longest = 3.0 / 5.0 * 127.0;
  EXPECT_GT(c.count(map::kRunwayOutlineColour), 100);
  EXPECT_LT(c.farthest(map::kRunwayOutlineColour, 110, 141), longest);
  EXPECT_GT(c.count(map::kRunwayCentrelineColour), 30);

  // Drawn as a waypoint: runways, and the identifier in the label colour 247 over its box in
  // 245, starting at the airport's point.
  Canvas w;
  draw(w, 10.0);
  EXPECT_GT(w.count(map::kRunwayOutlineColour), 20);
  EXPECT_GT(w.count(247), 10);
  EXPECT_GT(w.count(245), 10);

  // Just beyond 10 nm: no runways, the symbol and the identifier.
  Canvas far;
  draw(far, 10.01);
  EXPECT_EQ(far.count(map::kRunwayOutlineColour), 0);
  EXPECT_EQ(far.count(map::kRunwayCentrelineColour), 0);
  EXPECT_GT(far.count(247), 10);
}

TEST_F(MapWaypointSample, AnAirportOfTheRouteGetsCentrelinesExtendedFourteenMiles) {
  routeAnswer = 1;
  // At 20 nm 14.2 nm reach 90 px beyond the runway ends.
  Canvas route;
  draw(route, 20.0);
  EXPECT_EQ(route.count(map::kRunwayOutlineColour), 0);
  EXPECT_GT(route.farthest(map::kRunwayCentrelineColour, 110, 141), 14.2 / 20.0 * 127.0);
  EXPECT_GT(route.count(247), 10);  // the symbol's identifier
  // Not on the information page's map; not beyond 30 nm.
  Canvas info, beyond;
  draw(info, 20.0, gfx::CTX_INFOMAP);
  EXPECT_EQ(info.count(map::kRunwayCentrelineColour), 0);
  draw(beyond, 30.5);
  EXPECT_EQ(beyond.count(map::kRunwayCentrelineColour), 0);
  // Not a waypoint of the route: nothing extended.
  routeAnswer = 0;
  Canvas plain;
  draw(plain, 20.0);
  EXPECT_EQ(plain.count(map::kRunwayCentrelineColour), 0);
}

TEST_F(MapWaypointSample, BelowOneMileTheRunwayEndsAreLabelled) {
  // Centred on the first runway's first end.
  db::WptRec end;
  ASSERT_TRUE(db::GetRunwayPoint(airport.key, 0, &end));
  Canvas near, out;
  for (double range : {0.9, 1.0}) {
    map::MapViewReset();
    map::MapSetViewport(110, 141, 127, 220, 196);
    map::MapSetScale(end.lat, range, 0.0f);
    map::MapSetCenter(end.lat, end.lon);
    map::MapDrawRunways(range < 1.0 ? near.ctx() : out.ctx(), range, airport.key, 0);
  }
  EXPECT_GT(near.count(7), 0);  // the designators' full glyph level
  EXPECT_EQ(out.count(7), 0);
}

TEST_F(MapWaypointSample, RecordIdentifiersLoseTheirTrailingBlanks) {
  char ident[7];
  std::memset(ident, 'x', sizeof ident);
  map::MapRecordIdent(airport.key, ident);
  EXPECT_STREQ(ident, "LSZH");
  char shortText[4];
  map::MapIdentText("ABCDEFG", shortText, sizeof shortText);
  EXPECT_STREQ(shortText, "ABC");
}

}  // namespace
