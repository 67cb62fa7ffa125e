// The active route on the map: the route drawing record built from a plan (entries, the active
// waypoint, the part still to fly and the neighbour bearings), the route waypoint question of the
// airport drawing, and the drawn route: which legs and waypoints each window shows, the path
// segments (fly-by arcs, dashed path lines and their length limit), DME arcs, the lines of
// heading and OBS legs, and symbols and labels cut at the window's edges. Pixels are checked
// against an independent flat north-up projection: x grows east by cos(latitude) x 60 / range x
// R pixels a degree, y south by 60 / range x R.
#include "map/route_draw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "driver/png_writer.h"
#include "driver/text_finder.h"
#include "flightplan/fp_proc_legs.h"
#include "graphics/context.h"
#include "graphics/palette.h"
#include "graphics/symbols.h"
#include "map/map_lock.h"
#include "map/map_projection.h"
#include "map/map_settings.h"
#include "map/p_navmap.h"
#include "navigation/leg_paths.h"
#include "navigation/path_types.h"
#include "runtime/port/fs_port.h"
#include "support/test_output.h"

namespace {

constexpr double kDegPerSemi = 180.0 / 2147483648.0;
constexpr double kPi = 3.14159265358979323846;

db::Semicircles semi(double deg) { return static_cast<db::Semicircles>(std::lround(deg / kDegPerSemi)); }

struct Pos {
  double lat, lon;
};

db::WptRec fix(const char* ident, Pos p, uint16_t type = db::WPT_INTERSECTION) {
  db::WptRec w;
  w.type = type;
  std::strncpy(w.ident, ident, sizeof w.ident - 1);
  w.lat = semi(p.lat);
  w.lon = semi(p.lon);
  return w;
}
db::WptRec none() {
  db::WptRec w;
  w.type = 0xFF;
  return w;
}

// A point d nm from p on a true course (degrees), on the flat chart the tests project with.
Pos offset(Pos p, double courseDeg, double nm) {
  const double c = courseDeg * kPi / 180.0;
  return Pos{p.lat + nm * std::cos(c) / 60.0, p.lon + nm * std::sin(c) / 60.0 / std::cos(p.lat * kPi / 180.0)};
}

std::unique_ptr<fp::NavPlan> emptyPlan() {
  auto p = std::make_unique<fp::NavPlan>();
  std::memset(static_cast<void*>(p.get()), 0, sizeof *p);
  p->setActiveLeg(-1);
  return p;
}

// Appends a leg of the type from `from` to `to`.
fp::NavLeg& addLeg(fp::NavPlan& p, uint32_t type, const db::WptRec& from, const db::WptRec& to) {
  const int i = p.length();
  fp::NavLeg& l = p.leg[i];
  l.setFrom(from);
  l.setTo(to);
  l.setType(type);
  p.setLength(static_cast<uint8_t>(i + 1));
  return l;
}

// A track to the east through four fixes 6.1 nm apart: leg 0 to A (no from-waypoint), then A-B,
// B-C, C-D. The labels stand above the fixes.
const Pos kA{47.0, 8.0}, kB{47.0, 8.15}, kC{47.0, 8.3}, kD{47.0, 8.45};
const Pos kMidAB{47.0, 8.075}, kMidBC{47.0, 8.225}, kMidCD{47.0, 8.375};
std::unique_ptr<fp::NavPlan> eastTrack(int active) {
  auto p = emptyPlan();
  const db::WptRec a = fix("AAA", kA), b = fix("BBB", kB), c = fix("CCC", kC), d = fix("DDD", kD);
  addLeg(*p, fp::NL_IF, none(), a);
  addLeg(*p, fp::NL_TF, a, b);
  addLeg(*p, fp::NL_TF, b, c);
  addLeg(*p, fp::NL_TF, c, d);
  p->setActiveLeg(static_cast<int16_t>(active));
  return p;
}

// ------------------------------------------------------------------ the record

TEST(RouteRecord, EntriesActiveWaypointAndTheRemainder) {
  struct Case {
    const char* what;
    std::unique_ptr<fp::NavPlan> plan;
    int count, hasFrom, indexOfActive, activeFlag, remainderStart;
    std::vector<uint8_t> types;  // of the entries
  };
  std::vector<Case> cases;
  cases.push_back({"active leg B-C", eastTrack(2), 4, 0, 2, 1, 1, {}});
  {
    auto p = eastTrack(2);
    p->leg[0].setFrom(fix("OOO", Pos{46.9, 8.0}));
    cases.push_back({"leg 0 with a from-waypoint", std::move(p), 5, 1, 3, 1, 2, {}});
  }
  cases.push_back({"no active leg: the whole route is still to fly", eastTrack(-1), 4, 0, -1, 0, 0, {}});
  {
    // The active leg ends at no waypoint: nothing is drawn as the active waypoint, and the route
    // still to fly starts at the waypoint the leg starts from.
    auto p = eastTrack(2);
    p->leg[2].setTo(none());
    cases.push_back({"active leg without a waypoint", std::move(p), 3, 0, 1, 0, 1, {}});
  }
  {
    // A course-to-intercept leg next and active: the waypoint before it is no waypoint to draw.
    auto p = eastTrack(3);
    p->leg[3].setType(fp::NL_CI);
    cases.push_back({"pilot-navigated leg active", std::move(p), 4, 0, 3, 1, 2,
                     {db::WPT_INTERSECTION, db::WPT_INTERSECTION, 0xFF, db::WPT_INTERSECTION}});
  }
  {
    // A heading leg next and active, without a from-waypoint: its start point is the entry.
    auto p = eastTrack(3);
    p->leg[3].setType(fp::NL_VM);
    db::WptRec start = none();
    start.lat = semi(47.05);
    start.lon = semi(8.35);
    p->leg[3].setFrom(start);
    cases.push_back({"heading leg active", std::move(p), 4, 0, 3, 1, 2,
                     {db::WPT_INTERSECTION, db::WPT_INTERSECTION, 0xFF, db::WPT_INTERSECTION}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    map::RouteDrawRecord r;
    map::RouteBuildDrawList(*c.plan, &r);
    EXPECT_EQ(r.count, c.count);
    EXPECT_EQ(r.hasFrom, c.hasFrom);
    EXPECT_EQ(r.indexOfActive, c.indexOfActive);
    EXPECT_EQ(r.activeFlag, c.activeFlag);
    EXPECT_EQ(r.remainderStart, c.remainderStart);
    for (size_t i = 0; i < c.types.size(); ++i) EXPECT_EQ(r.wpts[i].type, c.types[i]) << "entry " << i;
  }

  // The heading leg's start point stands in for the waypoint before it.
  map::RouteDrawRecord r;
  map::RouteBuildDrawList(*cases[5].plan, &r);
  EXPECT_NEAR(r.wpts[2].latDeg, 47.05, 1e-6);
  EXPECT_NEAR(r.wpts[2].lonDeg, 8.35, 1e-6);
}

TEST(RouteRecord, ABreakLegAddsTheNextLegsStartAndTheActiveCopyIsItsEntry) {
  auto p = eastTrack(3);
  const db::WptRec e = fix("EEE", Pos{47.2, 8.2});
  p->leg[2].setType(fp::NL_BK);
  p->leg[3].setFrom(e);
  map::RouteDrawRecord r;
  map::RouteBuildDrawList(*p, &r);
  ASSERT_EQ(r.count, 4);
  EXPECT_STREQ(r.wpts[2].ident, "EEE");
  EXPECT_STREQ(r.active.ident, "DDD");
  EXPECT_EQ(r.active.lat, r.wpts[3].lat);
}

TEST(RouteRecord, NeighbourBearingsOnlyForTheRouteStillToFly) {
  map::RouteDrawRecord r;
  map::RouteBuildDrawList(*eastTrack(2), &r);
  // A (behind the aircraft) has none; B, C and D face their neighbours east and west (the great
  // circle leaves 0.055 degrees off east and west over 0.15 degrees of longitude at 47 N).
  EXPECT_EQ(r.wpts[0].legCount, 0);
  ASSERT_EQ(r.wpts[1].legCount, 1);
  EXPECT_NEAR(r.wpts[1].legBearing[0], 90.0, 0.1);
  ASSERT_EQ(r.wpts[2].legCount, 2);
  EXPECT_NEAR(r.wpts[2].legBearing[0], 270.0, 0.1);
  EXPECT_NEAR(r.wpts[2].legBearing[1], 90.0, 0.1);
  ASSERT_EQ(r.wpts[3].legCount, 1);
  EXPECT_NEAR(r.wpts[3].legBearing[0], 270.0, 0.1);
}

// ------------------------------------------------------------------ the map page's records

class RouteOnMap : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testsupport::TestOutputDir("navsim-route");
    rt::fsSetDirectories(root_, NAVSIM_TEST_DATA_DIR);
    gfx::SymbolsReset();
    gfx::LoadNavSymbols();
    map::NavmapReset();
    map::MapLockReset();
    map::Navmap().mapView = 1;
    ASSERT_EQ(gfx::CtxAlloc(kW, kH, &ctx_), 1);
    ctx_.flags = gfx::kCtxClip;
    setFlightPlanShown(true);
  }
  void TearDown() override {
    if (ctx_.draw) gfx::CtxFree(&ctx_);
    map::NavmapReset();
    gfx::SymbolsReset();
    rt::fsSetDirectories({}, {});
  }
  void setFlightPlanShown(bool on) {
    map::NavmapViewSettings(1).display = map::MapFieldSet(0, map::kFlightPlanDisplay, on ? 1 : 0);
  }
  // The plan becomes the map page's copy with its record built, as on an active-plan change.
  void usePlan(const fp::NavPlan& p) {
    std::memcpy(static_cast<void*>(&const_cast<fp::NavPlan&>(map::NavmapPlan())), &p, sizeof p);
    map::RouteBuildDrawList(map::NavmapPlan(), map::RouteRecordAt(0));
    map::Navmap().routeBuilt = 0;
  }
  // North up round the centre at the range (nm).
  void view(Pos centre, double range) {
    std::memset(ctx_.draw, 0, kW * kH);
    map::MapViewReset();
    map::MapSetViewport(kCx, kCy, kR, kW, kH);
    map::MapSetScale(semi(centre.lat), range, 0.0f);
    map::MapSetCenter(semi(centre.lat), semi(centre.lon));
    centre_ = centre;
    range_ = range;
  }
  void drawRoute(int ctxIndex, const db::WptRec* specific = nullptr) {
    map::MapLockGuard lock;
    map::MapDrawRoute(&ctx_, ctxIndex, range_, 0.0f, specific ? 1 : 0, specific);
  }
  void pixel(Pos p, double* x, double* y) const {
    const double perDeg = 60.0 / range_ * kR;
    *x = kCx + (p.lon - centre_.lon) * std::cos(centre_.lat * kPi / 180.0) * perDeg;
    *y = kCy - (p.lat - centre_.lat) * perDeg;
  }
  // Pixels of a colour within d of a position.
  int inkNear(Pos p, int d, uint8_t colour) const {
    double x = 0, y = 0;
    pixel(p, &x, &y);
    int n = 0;
    for (int j = std::max(0, int(y) - d); j <= std::min(kH - 1, int(y) + d); ++j)
      for (int i = std::max(0, int(x) - d); i <= std::min(kW - 1, int(x) + d); ++i)
        n += ctx_.draw[j * kW + i] == colour;
    return n;
  }
  // Ink of a colour (any with 0) round a fix on an east-west route, off the route's line: its symbol.
  int symbolInk(Pos p, uint8_t colour = 0) const {
    double x = 0, y = 0;
    pixel(p, &x, &y);
    int n = 0;
    for (int j = int(y) - 7; j <= int(y) + 7; ++j)
      for (int i = int(x) - 7; i <= int(x) + 7; ++i)
        if (std::abs(j - int(y)) > 2) n += colour ? ctx_.draw[j * kW + i] == colour : ctx_.draw[j * kW + i] != 0;
    return n;
  }
  std::optional<sim::TextHit> label(const char* text) const {
    rt::Frame f{};
    for (int y = 0; y < kH; ++y) std::memcpy(f.data() + y * rt::kScreenWidth, ctx_.draw + y * kW, kW);
    return sim::findText(f, text);
  }
  void save(const char* name) const {
    EXPECT_EQ(sim::writeIndexedPng(root_ / name, ctx_.draw, kW, kH, gfx::Palette()), "");
  }

  static constexpr int kW = 220, kH = 196, kCx = 110, kCy = 141, kR = 127;
  static constexpr uint8_t kActive = 251, kLeg = 255, kHalo = 232;
  std::filesystem::path root_;
  gfx::DrawContext ctx_{};
  Pos centre_{0, 0};
  double range_ = 1.0;
};

TEST_F(RouteOnMap, TheRouteWaypointQuestionOfTheAirportDrawing) {
  auto p = eastTrack(2);
  p->leg[3].setTo(fix("DDD", kD, 30));  // a user waypoint
  usePlan(*p);
  struct Case {
    Pos at;
    uint16_t type;
    int answer;
  };
  for (const Case& c : {Case{kC, db::WPT_INTERSECTION, 1},   // the active waypoint
                        Case{kB, db::WPT_INTERSECTION, 1},   // the remainder starts at B
                        Case{kA, db::WPT_INTERSECTION, 0},   // flown already
                        Case{kB, db::WPT_VOR, 0},            // another type at the same place
                        Case{kD, 0, 1},                      // type 0 stands for a user waypoint
                        Case{kD, 30, 1}, Case{Pos{47.5, 8.3}, db::WPT_INTERSECTION, 0}})
    EXPECT_EQ(map::RouteHasWaypoint(semi(c.at.lat), semi(c.at.lon), c.type), c.answer)
        << c.at.lat << " type " << c.type;
  // Nothing before a record is built.
  map::NavmapReset();
  map::Navmap().routeBuilt = -1;
  EXPECT_EQ(map::RouteHasWaypoint(semi(kC.lat), semi(kC.lon), db::WPT_INTERSECTION), 0);
}

TEST_F(RouteOnMap, WhatEachWindowShows) {
  usePlan(*eastTrack(2));
  const Pos flown = kMidAB, activeMid = kMidBC, ahead = kMidCD;
  // The own map page with the flight plan shown: the legs ahead with their halo, the active leg,
  // the waypoints still to fly with their labels; nothing of the leg flown.
  view(kMidBC, 20.0);
  drawRoute(gfx::CTX_MAP);
  save("route_north.png");
  EXPECT_EQ(inkNear(flown, 3, kLeg) + inkNear(flown, 3, kActive) + inkNear(flown, 3, kHalo), 0);
  EXPECT_GT(inkNear(activeMid, 1, kActive), 0);
  EXPECT_GT(inkNear(activeMid, 3, kHalo), 0);
  EXPECT_GT(inkNear(ahead, 1, kLeg), 0);
  EXPECT_GT(inkNear(ahead, 3, kHalo), 0);
  EXPECT_GT(symbolInk(kC, kActive), 8);  // the active waypoint's symbol
  EXPECT_GT(symbolInk(kD, kLeg), 8);
  auto active = label("CCC");
  ASSERT_TRUE(active);
  EXPECT_EQ(active->colour, kActive);
  ASSERT_TRUE(label("DDD"));
  EXPECT_EQ(label("DDD")->colour, kLeg);
  EXPECT_TRUE(label("BBB"));  // the remainder starts at the active leg's start
  EXPECT_FALSE(label("AAA"));

  // The flight plan off on the own map page: only the active leg and waypoint.
  setFlightPlanShown(false);
  view(kMidBC, 20.0);
  drawRoute(gfx::CTX_MAP);
  EXPECT_GT(inkNear(activeMid, 1, kActive), 0);
  EXPECT_EQ(inkNear(ahead, 3, kLeg) + inkNear(ahead, 3, kHalo), 0);
  EXPECT_TRUE(label("CCC"));
  EXPECT_FALSE(label("DDD"));
  // The pan map follows the same setting; the Direct-To page's map always shows the plan, but
  // neither the active leg nor its halo, and leaves its own waypoint to its own symbol.
  view(kMidBC, 20.0);
  drawRoute(gfx::CTX_PAN);
  EXPECT_FALSE(label("DDD"));
  view(kMidBC, 20.0);
  const db::WptRec d = fix("DDD", kD);
  drawRoute(map::kRouteDirectToContext, &d);
  EXPECT_EQ(inkNear(activeMid, 3, kActive) + inkNear(activeMid, 3, kHalo), 0);
  EXPECT_GT(inkNear(ahead, 1, kLeg), 0);
  EXPECT_FALSE(label("DDD"));
  EXPECT_EQ(symbolInk(kD), 0);
  EXPECT_EQ(map::RouteWorkingCopy().wpts[3].visible, 0u);
  EXPECT_TRUE(label("CCC"));
}

// The own map keeps its route between pictures: a record built anew, or written through the
// map page's pointer, under the same plan is drawn anew, as without the caches.
TEST_F(RouteOnMap, AKeptRouteIsDrawnAnewWhenItsRecordChanges) {
  usePlan(*eastTrack(2));
  auto picture = [&](bool caches) {
    const bool was = gfx::DrawCaches();
    gfx::SetDrawCaches(caches);
    view(kMidBC, 20.0);
    drawRoute(gfx::CTX_MAP);
    gfx::SetDrawCaches(was);
    return std::vector<uint8_t>(ctx_.draw, ctx_.draw + kW * kH);
  };
  picture(true);
  const uint32_t hits = map::MapRouteLayerHits();
  picture(true);
  ASSERT_EQ(map::MapRouteLayerHits(), hits + 1);
  ASSERT_TRUE(label("DDD"));

  // Built from another plan into the record shown, the map page's copy of the plan unchanged.
  auto other = eastTrack(2);
  other->leg[3].setTo(fix("EEE", kD));
  map::RouteBuildDrawList(*other, map::RouteRecordAt(0));
  const std::vector<uint8_t> rebuilt = picture(true);
  EXPECT_TRUE(label("EEE"));
  EXPECT_FALSE(label("DDD"));
  EXPECT_EQ(rebuilt, picture(false));

  // A waypoint renamed in place.
  std::memcpy(map::RouteRecordAt(0)->wpts[3].ident, "FFF", 4);
  const std::vector<uint8_t> renamed = picture(true);
  EXPECT_TRUE(label("FFF"));
  EXPECT_EQ(renamed, picture(false));
  EXPECT_EQ(map::MapRouteLayerHits(), hits + 1);
}

// The working copy of a picture copies only the entries in use: after a longer route, a shorter
// one leaves none of the longer one's entries behind its own, with the caches or without.
TEST_F(RouteOnMap, TheWorkingCopyOfAShorterRouteKeepsNoEntryOfTheLongerBefore) {
  for (const bool caches : {true, false}) {
    SCOPED_TRACE(caches ? "with the caches" : "without");
    const bool was = gfx::DrawCaches();
    gfx::SetDrawCaches(caches);
    auto longer = eastTrack(2);
    longer->leg[0].setFrom(fix("OOO", Pos{46.9, 8.0}));
    usePlan(*longer);
    for (int i = 0; i < 3; ++i) {
      view(kMidBC, 20.0);
      drawRoute(gfx::CTX_MAP);
    }
    ASSERT_EQ(map::RouteWorkingCopy().count, 5);
    ASSERT_STREQ(map::RouteWorkingCopy().wpts[4].ident, "DDD");
    auto shorter = emptyPlan();
    addLeg(*shorter, fp::NL_IF, none(), fix("AAA", kA));
    addLeg(*shorter, fp::NL_TF, fix("AAA", kA), fix("BBB", kB));
    shorter->setActiveLeg(1);
    usePlan(*shorter);
    view(kMidBC, 20.0);
    drawRoute(gfx::CTX_MAP);
    gfx::SetDrawCaches(was);
    const map::RouteDrawRecord& w = map::RouteWorkingCopy();
    ASSERT_EQ(w.count, 2);
    EXPECT_STREQ(w.wpts[1].ident, "BBB");
    for (int i = 2; i < map::kRouteEntries; ++i) {
      const map::PreviewWpt& e = w.wpts[i];
      EXPECT_TRUE(e.ident[0] == 0 && e.lat == 0 && e.lon == 0 && e.type == 0 && e.visible == 0 && e.legCount == 0)
          << "entry " << i << " holds " << e.ident;
    }
  }
}

TEST_F(RouteOnMap, NoActiveWaypointSymbolWhenTheActiveLegHasNone) {
  // The active leg ends at C, which is no waypoint: the leg is drawn, no symbol above or below it.
  auto p = eastTrack(2);
  db::WptRec c = none();
  c.lat = semi(kC.lat);
  c.lon = semi(kC.lon);
  p->leg[2].setTo(c);
  usePlan(*p);
  view(kMidBC, 20.0);
  drawRoute(gfx::CTX_MAP);
  EXPECT_GT(inkNear(kMidBC, 1, kActive), 0);
  EXPECT_EQ(symbolInk(kC), 0);
  EXPECT_FALSE(label("CCC"));
}

TEST_F(RouteOnMap, NothingWithoutARecordOrLegs) {
  usePlan(*eastTrack(2));
  map::Navmap().routeBuilt = -1;
  view(kMidBC, 20.0);
  drawRoute(gfx::CTX_MAP);
  const_cast<fp::NavPlan&>(map::NavmapPlan()).setLength(0);
  map::Navmap().routeBuilt = 0;
  drawRoute(gfx::CTX_MAP);
  int ink = 0;
  for (int i = 0; i < kW * kH; ++i) ink += ctx_.draw[i] != 0;
  EXPECT_EQ(ink, 0);
}

// ------------------------------------------------------------------ one leg

// Distances of the drawn pixels of a colour from a pixel point.
struct Ring {
  int count = 0;
  double minR = 1e9, maxR = 0;
  int quadrant[4] = {};  // upper right, upper left, lower left, lower right (screen)
};

class RouteLeg : public RouteOnMap {
 protected:
  Ring ring(Pos centre, uint8_t colour) const {
    double cx = 0, cy = 0;
    pixel(centre, &cx, &cy);
    Ring r;
    for (int j = 0; j < kH; ++j)
      for (int i = 0; i < kW; ++i) {
        if (ctx_.draw[j * kW + i] != colour) continue;
        const double d = std::hypot(i - cx, j - cy);
        ++r.count;
        r.minR = std::min(r.minR, d);
        r.maxR = std::max(r.maxR, d);
        const bool right = i >= cx, up = j <= cy;
        ++r.quadrant[up ? (right ? 0 : 1) : (right ? 3 : 2)];
      }
    return r;
  }
  int ink() const {
    int n = 0;
    for (int i = 0; i < kW * kH; ++i) n += ctx_.draw[i] != 0;
    return n;
  }
  void drawLeg(const fp::NavLeg& leg, int active, gfx::DrawStyle style = map::kRouteLegStyle) {
    map::RouteDrawLeg(&ctx_, leg, style, range_, active, 0.0f);
  }
};

void setElement(nav::PathElement& e, Pos from, Pos to, uint32_t kind, uint16_t connection = 0) {
  std::memset(e.b, 0, sizeof e.b);
  e.setFrom(semi(from.lat), semi(from.lon));
  e.setTo(semi(to.lat), semi(to.lon));
  e.setElemType(kind);
  db::putU16(e.b + nav::PathElement::kToFix, connection);
}

TEST_F(RouteLeg, AFlyByTurnIsAnArcOnItsSide) {
  // A 90 degree turn of 2 nm radius about C: left from north to west (from east of C to north of
  // C), right from north to east (from west of C to north of C).
  const Pos c{47.0, 8.0};
  struct Case {
    uint32_t turn;
    double startBearing, endCourse;  // from the centre; the course at the end
    int quadrant;
  };
  for (const Case& k : {Case{nav::TURN_LEFT, 90.0, 270.0, 0}, Case{nav::TURN_RIGHT, 270.0, 90.0, 1}}) {
    SCOPED_TRACE(k.turn);
    auto p = emptyPlan();
    const Pos start = offset(c, k.startBearing, 2.0), end = offset(c, 0.0, 2.0);
    fp::NavLeg& leg = addLeg(*p, fp::NL_TF, fix("X", start), fix("Y", end));
    nav::PathSegment& in = nav::BeginPath(leg);
    in.setCount(1);
    in.setTransType(nav::TT_FLYBY);
    nav::PathElement& e = in.element(0);
    setElement(e, start, end, nav::kElemArc);
    e.setRadius(2.0f);
    e.setTurnDir(k.turn);
    e.setTrackChange(900);
    e.setCourse(static_cast<uint16_t>(k.endCourse * 10));
    view(c, 5.0);
    drawLeg(leg, 1);
    const Ring r = ring(c, kLeg);
    const double px = 2.0 / 5.0 * kR;
    ASSERT_GT(r.count, 60);
    EXPECT_GT(r.minR, px - 3.0);
    EXPECT_LT(r.maxR, px + 3.0);
    EXPECT_GT(r.quadrant[k.quadrant], r.count * 9 / 10);
    // Both ends are reached.
    EXPECT_GT(inkNear(start, 2, kLeg), 0);
    EXPECT_GT(inkNear(end, 2, kLeg), 0);
    // The same turn-in is the previous leg's turn-out: only the active leg draws it.
    view(c, 5.0);
    drawLeg(leg, 0);
    EXPECT_EQ(ring(c, kLeg).count, 0);
  }
}

TEST_F(RouteLeg, ADmeArcRunsAtItsDistanceFromTheStation) {
  // 10 nm arc about S, clockwise from the 090 radial to the 180 radial (true courses).
  const Pos s{47.0, 8.0};
  const Pos from = offset(s, 90.0, 10.0), to = offset(s, 180.0, 10.0);
  auto p = emptyPlan();
  fp::NavLeg& leg = addLeg(*p, fp::NL_AF, fix("F", from), fix("T", to));
  leg.setCourse(fp::kCourseTrue | 900);
  db::putU16(leg.b + fp::NavLeg::kProcData + fp::kPdTheta, fp::kCourseTrue | 1800);
  db::putU16(leg.b + fp::NavLeg::kProcData + fp::kPdRho, 100);
  leg.setLegFlags(nav::TURN_RIGHT);
  view(s, 20.0);
  drawLeg(leg, 0);
  save("route_dme_arc.png");
  const Ring r = ring(s, kLeg);
  const double px = 10.0 / 20.0 * kR;
  ASSERT_GT(r.count, 80);
  EXPECT_GT(r.minR, px - 3.0);
  EXPECT_LT(r.maxR, px + 3.0);
  EXPECT_GT(r.quadrant[3], r.count * 9 / 10);
}

TEST_F(RouteLeg, PathLinesAfterAComputedPointAreDashedAndAFarOneIsLeftOut) {
  const Pos c{47.0, 8.0};
  auto segmentLeg = [&](Pos to, uint16_t connection) {
    auto p = emptyPlan();
    fp::NavLeg& leg = addLeg(*p, fp::NL_BK, fix("X", c), fix("Y", to));  // the leg itself draws nothing
    nav::PathSegment& out = nav::EndPath(leg);
    out.setCount(1);
    out.setTransType(nav::TT_HOLD);
    setElement(out.element(0), c, to, nav::kElemStraight, connection);
    return p;
  };
  // 5 nm east at 10 nm: solid, then dashed (fewer pixels, still reaching the end).
  const Pos east = offset(c, 90.0, 5.0);
  view(c, 10.0);
  drawLeg(segmentLeg(east, 0)->leg[0], 0);
  const int solid = ink();
  view(c, 10.0);
  drawLeg(segmentLeg(east, 0xFE)->leg[0], 0);
  const int dashed = ink();
  EXPECT_GT(solid, 100);
  EXPECT_GT(dashed, solid / 4);
  EXPECT_LT(dashed, solid * 9 / 10);

  // At 0.25 nm a pixel is 1/508 nm. A dashed line 30000 pixels right and up (squared length 1.8e9)
  // is drawn from the centre out of the window; one 40000 pixels each way (3.2e9, beyond 2^31) is
  // left out.
  auto diagonal = [&](double pixelsEach) {
    const double nmEach = pixelsEach / kR * 0.25;
    return Pos{c.lat + nmEach / 60.0, c.lon + nmEach / 60.0 / std::cos(c.lat * kPi / 180.0)};
  };
  view(c, 0.25);
  drawLeg(segmentLeg(diagonal(30000), 0xFE)->leg[0], 0);
  EXPECT_GT(ink(), 20);
  view(c, 0.25);
  drawLeg(segmentLeg(diagonal(40000), 0xFE)->leg[0], 0);
  EXPECT_EQ(ink(), 0);
}

TEST_F(RouteLeg, ARadiusToFixArcTurnsAboutItsCentre) {
  // A right turn of 4 nm radius about C from north (start west of C) to east (end north of C):
  // the course word is the course at the end, the arc's second word the course at the start.
  const Pos c{47.0, 8.0};
  auto p = emptyPlan();
  fp::NavLeg& leg = addLeg(*p, fp::NL_RF, fix("F", offset(c, 270.0, 4.0)), fix("T", offset(c, 0.0, 4.0)));
  leg.setCourse(fp::kCourseTrue | 900);
  db::putU16(leg.b + fp::NavLeg::kProcData + fp::kPdTheta, fp::kCourseTrue | 0);
  leg.setLegFlags(nav::TURN_RIGHT);
  nav::EndPath(leg).element(0).setRadius(4.0f);
  view(c, 10.0);
  drawLeg(leg, 0);
  const Ring r = ring(c, kLeg);
  const double px = 4.0 / 10.0 * kR;
  ASSERT_GT(r.count, 60);
  EXPECT_GT(r.minR, px - 3.0);
  EXPECT_LT(r.maxR, px + 3.0);
  EXPECT_GT(r.quadrant[1], r.count * 9 / 10);
}

TEST_F(RouteLeg, AnActiveProcedureTurnShowsItsQuarterCircle) {
  // Course 090 true, the turn radius word 2 nm: a quarter circle about the from-waypoint in the
  // procedure-turn style, below the course line for turn direction 1, above it for 2.
  const Pos f{47.0, 8.0};
  for (auto [turn, quadrant] : {std::pair{nav::TURN_LEFT, 3}, std::pair{nav::TURN_RIGHT, 0}}) {
    auto p = emptyPlan();
    fp::NavLeg& leg = addLeg(*p, fp::NL_PI, fix("F", f), fix("F", f));
    leg.setCourse(fp::kCourseTrue | 900);
    leg.setHoldLength(200);
    leg.setLegFlags(turn);
    view(f, 10.0);
    drawLeg(leg, 1, map::kRouteActiveStyle);
    const Ring r = ring(f, map::kRouteTurnArcStyle.colour);
    ASSERT_GT(r.count, 10) << turn;
    EXPECT_GT(r.minR, 2.0 / 10.0 * kR - 3.0);
    EXPECT_LT(r.maxR, 2.0 / 10.0 * kR + 3.0);
    EXPECT_GT(r.quadrant[quadrant], r.count * 9 / 10) << turn;
    view(f, 10.0);
    drawLeg(leg, 0, map::kRouteActiveStyle);
    EXPECT_EQ(ring(f, map::kRouteTurnArcStyle.colour).count, 0);
  }
}

TEST_F(RouteLeg, AHoldIsItsRacetrack) {
  // The path library's racetrack at F: inbound 360, right turns of 1 nm, 4 nm legs. It lies east
  // of the inbound course, from 1 nm north of F to 5 nm south of it.
  const Pos f{47.0, 8.0};
  auto p = emptyPlan();
  fp::NavLeg& leg = addLeg(*p, fp::NL_HM, fix("F", f), fix("F", f));
  nav::PathSegment& out = nav::EndPath(leg);
  nav::BuildHoldRacetrack(semi(f.lat), semi(f.lon), 0, 1.0f, 1.0f, nav::TURN_RIGHT, 4.0f, &out);
  out.setCount(4);
  out.setTransType(nav::TT_HOLD);
  view(offset(f, 180.0, 2.0), 10.0);
  drawLeg(leg, 1, map::kRouteActiveStyle);
  save("route_hold.png");
  const double perNm = kR / 10.0;
  double fx = 0, fy = 0;
  pixel(f, &fx, &fy);
  int outside = 0, total = 0;
  for (int j = 0; j < kH; ++j)
    for (int i = 0; i < kW; ++i) {
      if (ctx_.draw[j * kW + i] != kActive) continue;
      ++total;
      const double east = (i - fx) / perNm, north = (fy - j) / perNm;
      outside += east < -0.25 || east > 2.25 || north > 1.25 || north < -5.25;
    }
  EXPECT_GT(total, 200);
  EXPECT_EQ(outside, 0);
  // The inbound and outbound sides half way, the top of the turn at F and the bottom of the far one.
  const Pos east1 = offset(f, 90.0, 1.0);
  for (Pos side : {offset(f, 180.0, 2.0), offset(offset(f, 90.0, 2.0), 180.0, 2.0), offset(east1, 0.0, 1.0),
                   offset(east1, 180.0, 5.0)})
    EXPECT_GT(inkNear(side, 2, kActive), 0) << side.lat << " " << side.lon;
}

TEST_F(RouteLeg, LegsWithoutAFixedPathLeaveGaps) {
  const Pos a{47.0, 8.0}, b{47.1, 8.0};
  for (uint32_t type : {fp::NL_CD, fp::NL_CI, fp::NL_CR, fp::NL_FA, fp::NL_FC, fp::NL_FD, fp::NL_BK}) {
    auto p = emptyPlan();
    fp::NavLeg& leg = addLeg(*p, type, fix("A", a), fix("B", b));
    view(a, 10.0);
    drawLeg(leg, 1);
    EXPECT_EQ(ink(), 0) << "type " << type;
  }
  // A plain leg between the same fixes is drawn.
  auto p = emptyPlan();
  view(a, 10.0);
  drawLeg(addLeg(*p, fp::NL_TF, fix("A", a), fix("B", b)), 0);
  EXPECT_GT(inkNear(Pos{47.05, 8.0}, 2, kLeg), 0);
}

TEST_F(RouteLeg, HeadingAndObsLegsRunOnAlongTheirCourse) {
  const Pos a{47.0, 8.0};
  // An active heading leg (VM) on 090 true: a dashed line of two clip radii east from its start.
  {
    auto p = emptyPlan();
    fp::NavLeg& leg = addLeg(*p, fp::NL_VM, fix("A", a), fix("A", a));
    leg.setCourse(fp::kCourseTrue | 900);
    view(a, 10.0);
    drawLeg(leg, 1);
    EXPECT_GT(inkNear(offset(a, 90.0, 8.0), 2, kActive), 0);
    EXPECT_EQ(inkNear(offset(a, 270.0, 5.0), 3, kActive), 0);
    // Inactive, the leg is only its (empty) line.
    view(a, 10.0);
    drawLeg(leg, 0);
    EXPECT_EQ(ink(), 0);
  }
  // An OBS leg at 20 nm: the line to its waypoint, then 100 / 20 clip radii on along 000 true
  // (magnetic 010 less 10 east variation), white even in the active leg's style.
  {
    const Pos to{47.1, 8.0};
    auto p = emptyPlan();
    fp::NavLeg& leg = addLeg(*p, fp::NL_OB, fix("A", a), fix("B", to));
    leg.setCourse(100);
    leg.setMagVar(100);
    view(a, 20.0);
    drawLeg(leg, 1, map::kRouteActiveStyle);
    EXPECT_GT(inkNear(Pos{47.05, 8.0}, 1, kActive), 0);
    double x = 0, y = 0;
    pixel(to, &x, &y);
    const int ray = static_cast<int>(100.0 / 20.0 * kR);  // pixels, beyond the window's top
    ASSERT_GT(y, 30);
    for (int j = 4; j < int(y) - 3; ++j) EXPECT_EQ(ctx_.draw[j * kW + int(std::lround(x))], kLeg) << j;
    EXPECT_GT(ray, int(y));
  }
}

// ------------------------------------------------------------------ the window's edges

TEST_F(RouteOnMap, SymbolsAndLabelsAtTheWindowEdgesStayInside) {
  // Waypoints on and just beyond every edge of a small window whose buffer is exactly its size:
  // the sanitizers see any write outside it.
  gfx::DrawContext small{};
  constexpr int w = 48, h = 36;
  ASSERT_EQ(gfx::CtxAlloc(w, h, &small), 1);
  small.flags = gfx::kCtxClip;
  std::memset(small.draw, 0, w * h);
  const Pos c{47.0, 8.0};
  auto p = emptyPlan();
  // At 2 nm and a clip radius of 24 a pixel is 1/12 nm. Eight fixes round the centre (24, 18), each
  // one pixel inside an edge or a corner of the window, and their legs along the edges.
  auto at = [&](int dx, int dy) {
    return Pos{c.lat - dy / 12.0 / 60.0, c.lon + dx / 12.0 / 60.0 / std::cos(c.lat * kPi / 180.0)};
  };
  const int offsets[8][2] = {{0, -17}, {23, -17}, {23, 0}, {23, 17}, {0, 17}, {-23, 17}, {-23, 0}, {-23, -17}};
  const char* names[] = {"WWWWW", "WWWWX", "WWWWY", "WWWWZ", "WWWVW", "WWWVX", "WWWVY", "WWWVZ"};
  std::vector<db::WptRec> fixes;
  for (int i = 0; i < 8; ++i) fixes.push_back(fix(names[i], at(offsets[i][0], offsets[i][1])));
  addLeg(*p, fp::NL_IF, none(), fixes[0]);
  for (int i = 1; i < 8; ++i) addLeg(*p, fp::NL_TF, fixes[i - 1], fixes[i]);
  p->setActiveLeg(4);
  usePlan(*p);
  map::MapViewReset();
  map::MapSetViewport(w / 2, h / 2, 24, w, h);
  map::MapSetScale(semi(c.lat), 2.0, 0.0f);
  map::MapSetCenter(semi(c.lat), semi(c.lon));
  {
    map::MapLockGuard lock;
    map::MapDrawRoute(&small, gfx::CTX_MAP, 2.0, 0.0f, 0, nullptr);
  }
  int ink = 0;
  for (int i = 0; i < w * h; ++i) ink += small.draw[i] != 0;
  EXPECT_GT(ink, 100);
  gfx::CtxFree(&small);
}

}  // namespace
