// Airways on the map: which entries of the airway list draw segments, in which colour, where the
// one label of an airway goes; and the level of an airway over the sample database.
#include "map/map_airways.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "database/db.h"
#include "database/ident_search.h"
#include "database/records.h"
#include "graphics/context.h"
#include "map/map_projection.h"
#include "support/sample_db.h"

namespace {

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
  uint8_t at(int x, int y) const { return ctx_.draw[y * ctx_.width + x]; }
  // Pixels of the colour (any with 0) within the distance of (x, y).
  int near(double x, double y, double r, uint8_t colour = 0) const {
    int n = 0;
    for (int j = 0; j < 196; ++j)
      for (int i = 0; i < 220; ++i)
        if (at(i, j) && (!colour || at(i, j) == colour) && std::hypot(i - x, j - y) <= r) ++n;
    return n;
  }

 private:
  gfx::DrawContext ctx_{};
  bool ok_ = false;
};

// One pixel to the mile about (0, 0): the window's centre (110, 98), range 100 nm.
void mileGrid() {
  map::MapViewReset();
  map::MapSetViewport(110, 98, 100, 220, 196);
  map::MapSetScaleMs(0, 100.0, 0.0f);
  map::MapSetCenterMs(0, 0);
}

// An entry at (east, north) nautical miles with its chain mark: 2 first of an airway, 0 inside,
// 1 last, 3 alone.
db::AirwayEntry entry(double east, double north, uint8_t chain, uint8_t more = 0) {
  db::AirwayEntry e;
  e.lat = static_cast<float>(north / 60.0);
  e.lon = static_cast<float>(east / 60.0);
  e.flags = static_cast<uint8_t>(chain << db::kAirwayEndShift | more);
  return e;
}
double px(double east) { return 110 + east; }
double py(double north) { return 98 - north; }

// Two airways: A west to east 30 nm south of the centre in two segments, B 40 nm north.
void twoAirways(db::AirwayEntry* e, uint16_t* count) {
  e[0] = entry(-80, -30, 2);
  e[1] = entry(-20, -30, 0);
  e[2] = entry(40, -30, 1);
  e[3] = entry(-80, 40, 2);
  e[4] = entry(60, 40, 1);
  *count = 5;
}

TEST(MapAirways, SegmentsJoinNeighboursOfOneAirwayAndNotTheNextAirway) {
  mileGrid();
  auto list = std::make_unique<db::AirwayList>();
  twoAirways(list->level1, &list->counts[0]);
  Canvas c;
  map::MapDrawAirways(c.ctx(), map::kAirwayLow, 100.0, 0, 0, 0, *list);
  EXPECT_GT(c.near(px(-50), py(-30), 1.0, map::kAirwayLowColour), 0);
  EXPECT_GT(c.near(px(10), py(-30), 1.0, map::kAirwayLowColour), 0);
  EXPECT_GT(c.near(px(0), py(40), 1.0, map::kAirwayLowColour), 0);
  // Not from A's last point to B's first.
  EXPECT_EQ(c.near(px(-20), py(5), 6.0), 0);
  // Each end stops three pixels short of its point.
  EXPECT_EQ(c.near(px(-80), py(-30), 2.0), 0);
  EXPECT_GT(c.near(px(-76), py(-30), 1.0), 0);
  const map::AirwayStats s = map::AirwayStatsGet(*list);
  EXPECT_EQ(s.entries[0], 5);
  EXPECT_EQ(s.drawn[0], 3u);
}

TEST(MapAirways, JoinedAndMarkedEntriesDrawNothingAndEachListHasItsColour) {
  mileGrid();
  auto list = std::make_unique<db::AirwayList>();
  twoAirways(list->level2, &list->counts[1]);
  list->level2[1].flags |= db::kAirwayJoined;  // A's second segment is drawn by another entry
  list->level3[0] = entry(-80, 70, 2, db::kAirwayLevel3Mark);
  list->level3[1] = entry(60, 70, 1);
  list->level3[2] = entry(-80, -70, 2);
  list->level3[3] = entry(60, -70, 1);
  list->counts[2] = 4;
  list->level1[0] = entry(-80, 0, 2);
  list->level1[1] = entry(60, 0, 1);
  list->counts[0] = 2;

  Canvas high;
  map::MapDrawAirways(high.ctx(), map::kAirwayHigh, 100.0, 0, 0, 0, *list);
  EXPECT_GT(high.near(px(-50), py(-30), 1.0, map::kAirwayHighColour), 0);
  EXPECT_EQ(high.near(px(10), py(-30), 3.0), 0);  // joined
  EXPECT_EQ(high.near(px(0), py(70), 3.0), 0);    // marked in the both-levels list
  EXPECT_GT(high.near(px(0), py(-70), 1.0, map::kAirwayHighColour), 0);  // both levels, high colour
  EXPECT_EQ(high.near(px(0), py(0), 3.0), 0);     // the low list is not drawn
  EXPECT_EQ(map::AirwayStatsGet(*list).drawn[1], 2u);
  EXPECT_EQ(map::AirwayStatsGet(*list).drawn[2], 1u);

  Canvas both;
  map::MapDrawAirways(both.ctx(), map::kAirwayBoth, 100.0, 0, 0, 0, *list);
  EXPECT_GT(both.near(px(0), py(0), 1.0, map::kAirwayLowColour), 0);
  EXPECT_GT(both.near(px(0), py(-70), 1.0, map::kAirwayLowColour), 0);
  EXPECT_GT(both.near(px(-50), py(-30), 1.0, map::kAirwayHighColour), 0);
}

TEST(MapAirways, AnAirwayIsLabelledOnceAtItsFirstDrawnSegmentUnlessDecluttered) {
  auto list = std::make_unique<db::AirwayList>();
  twoAirways(list->level2, &list->counts[1]);
  struct Case {
    uint32_t labels, declutter;
    double range;
    bool labelled;
  };
  for (const Case& k : {Case{1, 0, 100.0, true}, Case{0, 0, 100.0, false}, Case{1, 1, 100.0, false},
                        Case{1, 1, 50.0, true}}) {
    map::MapViewReset();
    map::MapSetViewport(110, 98, 100, 220, 196);
    map::MapSetScaleMs(0, k.range, 0.0f);
    map::MapSetCenterMs(0, 0);
    const double s = 100.0 / k.range;  // pixels to the mile
    Canvas c;
    map::MapDrawAirways(c.ctx(), map::kAirwayHigh, k.range, 0, k.labels, k.declutter, *list);
    // The label is an inverse box in the label colour at the middle of the segment.
    const int first = c.near(110 - 50 * s, 98 + 30 * s, 4.0, map::kAirwayLabelColour);
    const int second = c.near(110 + 10 * s, 98 + 30 * s, 4.0, map::kAirwayLabelColour);
    const int other = c.near(110 - 10 * s, 98 - 40 * s, 4.0, map::kAirwayLabelColour);
    EXPECT_EQ(first > 10, k.labelled) << k.labels << " " << k.declutter << " " << k.range;
    EXPECT_EQ(other > 10, k.labelled) << k.range;
    EXPECT_EQ(second, 0);
  }
}

TEST(MapAirways, ASegmentShorterThanItsTrimIsNotDrawn) {
  mileGrid();
  Canvas c;
  uint32_t done = 0;
  EXPECT_EQ(map::MapDrawAirway(c.ctx(), entry(0, 0, 2), entry(5, 0, 1), gfx::DrawStyle{0, 1, 9, 0}, 100.0, true, &done),
            0);  // 5 nm: less than twice 3 px
  EXPECT_EQ(map::MapDrawAirway(c.ctx(), entry(0, 0, 2), entry(7, 0, 1), gfx::DrawStyle{0, 1, 9, 0}, 100.0, false, &done),
            1);
  EXPECT_EQ(done, 0u);
  // Far outside the window: skipped.
  EXPECT_EQ(map::MapDrawAirway(c.ctx(), entry(300, 300, 2), entry(400, 300, 1), gfx::DrawStyle{0, 1, 9, 0}, 100.0,
                               true, &done),
            0);
}

TEST(MapAirways, EmptyOrShortReferenceBlocksHaveNoLevel) {
  EXPECT_EQ(map::AirwayLevelOf(nullptr, 0), 0u);
  const uint8_t empty[1] = {0};
  EXPECT_EQ(map::AirwayLevelOf(empty, sizeof empty), 0u);
}

class MapAirwaySample : public testsupport::SampleDatabaseTest {
 protected:
  void TearDown() override {
    db::WptEntryReset();
    SampleDatabaseTest::TearDown();
  }
  // The first airway segment record of one of the VORs round Zurich.
  static db::DbKey anySegment() {
    db::WptEntryReset();
    for (const char* ident : {"KLO", "HOC", "ZUE", "TRA", "WIL"}) {
      uint8_t row = 0;
      db::DbKey slot = 0;
      if (!db::IdentSearchIndex(db::WPT_VOR, ident, 3, 0, &row, &slot)) continue;
      const db::DbKey key = db::WptSlotRecord(slot);
      db::VorInfo vor;
      db::VorUnpk(&key, &vor, 1);
      uint8_t b[4] = {};
      if (vor.list.count && db::dbReadAt(b, vor.list.keys[0], 4)) return db::getU32(b);
    }
    return 0;
  }
};

TEST_F(MapAirwaySample, TheLabelRunsAlongTheAirwayOnAMapTurnedToTheTrack) {
  // An airway due east on a map turned to a track of 90: it runs up the screen, and so does its
  // label.
  map::MapViewReset();
  map::MapSetViewport(110, 98, 100, 220, 196);
  map::MapSetScaleMs(0, 100.0, 90.0f);
  map::MapSetCenterMs(0, 0);
  auto list = std::make_unique<db::AirwayList>();
  list->level2[0] = entry(-60, 0, 2);
  const db::DbKey segment = anySegment();  // for an identifier to write
  ASSERT_NE(segment, 0u);
  list->level2[0].segment = segment;
  list->level2[1] = entry(60, 0, 1);
  list->counts[1] = 2;
  Canvas c;
  map::MapDrawAirways(c.ctx(), map::kAirwayHigh, 100.0, 0, 1, 0, *list);
  // The label's box: taller than wide.
  int left = 220, right = -1, top = 196, bottom = -1;
  for (int y = 98 - 30; y <= 98 + 30; ++y)
    for (int x = 110 - 30; x <= 110 + 30; ++x)
      if (c.at(x, y) == map::kAirwayLabelColour) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
  ASSERT_GE(right, left);
  EXPECT_GT(bottom - top, right - left);
}


// The level of each VOR's airways agrees with the lists the airway collector sorts them into.
TEST_F(MapAirwaySample, TheLevelOfAStationsAirwaysIsThatOfTheListsItsSegmentsGoTo) {
  db::WptEntryReset();
  int checked = 0;
  for (const char* ident : {"KLO", "HOC", "ZUE", "TRA", "WIL"}) {
    uint8_t row = 0;
    db::DbKey slot = 0;
    if (!db::IdentSearchIndex(db::WPT_VOR, ident, 3, 0, &row, &slot)) continue;
    const db::DbKey key = db::WptSlotRecord(slot);
    db::VorInfo vor;
    db::VorUnpk(&key, &vor, 1);
    if (!vor.listPresent || vor.list.count == 0) continue;
    uint8_t block[1 + 4 * db::kKeyListMax] = {vor.list.count};
    for (uint32_t i = 0; i < vor.list.count; ++i) db::putU32(block + 1 + 4 * i, vor.list.keys[i]);
    auto list = std::make_unique<db::AirwayList>();
    db::NrstCollectAirways(vor.lat, vor.lon, &vor.list, list.get());
    const uint32_t want = (list->counts[2] || (list->counts[0] && list->counts[1])) ? 3u : list->counts[1] ? 2u : 1u;
    EXPECT_EQ(map::AirwayLevelOf(block, 1 + 4 * vor.list.count), want) << ident;
    ++checked;
  }
  EXPECT_GT(checked, 0);
  db::WptEntryReset();
}

}  // namespace
