// The plan preview map: the range steps, the fits round the whole plan, its ends or its last fix,
// the fix list with its repeated fixes and neighbour bearings, the label sides, and a drawn
// preview (also written as a PNG to look at).
#include "map/plan_preview.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "driver/png_writer.h"
#include "graphics/palette.h"
#include "graphics/symbols.h"
#include "map/map_projection.h"
#include "map/map_range.h"
#include "runtime/port/fs_port.h"
#include "support/test_output.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegPerSemi = 180.0 / 2147483648.0;

db::Semicircles semi(double deg) { return static_cast<db::Semicircles>(std::lround(deg / kDegPerSemi)); }

db::WptRec fix(const char* ident, double lat, double lon, uint16_t type = db::WPT_VOR) {
  db::WptRec w;
  w.type = type;
  std::strncpy(w.ident, ident, sizeof w.ident - 1);
  w.lat = semi(lat);
  w.lon = semi(lon);
  return w;
}

// Great-circle distance (nm, one minute of arc a mile) and initial course (degrees) by the
// haversine and atan2 formulas.
double nm(double la1, double lo1, double la2, double lo2) {
  const double r = kPi / 180.0;
  const double h = std::pow(std::sin((la2 - la1) * r / 2), 2) +
                   std::cos(la1 * r) * std::cos(la2 * r) * std::pow(std::sin((lo2 - lo1) * r / 2), 2);
  return 2 * std::asin(std::sqrt(h)) / r * 60.0;
}

// A plan through the fixes: leg 0 starts at the first and ends there, leg i runs from fix i - 1
// to fix i.
std::unique_ptr<fp::NavPlan> plan(const std::vector<db::WptRec>& fixes) {
  auto p = std::make_unique<fp::NavPlan>();
  std::memset(static_cast<void*>(p.get()), 0, sizeof *p);
  p->leg[0].setFrom(fixes[0]);
  p->leg[0].setTo(fixes[0]);
  for (size_t i = 1; i < fixes.size(); ++i) {
    p->leg[i].setFrom(fixes[i - 1]);
    p->leg[i].setTo(fixes[i]);
  }
  p->setLength(static_cast<uint8_t>(fixes.size()));
  p->setActiveLeg(-1);
  return p;
}

TEST(PreviewRange, TheSmallestStepAboveTheRange) {
  struct Case {
    double rangeNm;
    uint8_t units;
    int centreOnLast;
    int index;
  };
  const Case cases[] = {
      {0.0, 0, 0, 1},     {0.2, 0, 0, 1},     {0.25, 0, 0, 2},  // a range on a step takes the next one
      {9.9, 0, 0, 9},     {10.0, 0, 0, 10},   {299.0, 0, 0, 19}, {5000.0, 0, 0, 19},
      {8.0, 1, 0, 9},     // 9.2 sm
      {8.0, 2, 0, 9},     // 14.8 km: the step of 20 km
      {1.0, 0, 1, 9},     // centred on the last fix: never below 10 nm ...
      {290.0, 0, 1, 16},  // ... nor above 150 nm
      {60.0, 0, 1, 15},
  };
  for (const Case& c : cases)
    EXPECT_EQ(map::PreviewRangeIndex(c.rangeNm, c.units, c.centreOnLast), c.index)
        << c.rangeNm << " unit " << int(c.units) << " last " << c.centreOnLast;
}

TEST(PreviewRange, RangeTextsAndUnits) {
  struct Case {
    double range;
    int automatic;
    const char* text;
  };
  for (const Case& c : {Case{10.0, 0, "10nm"}, Case{0.25, 0, "0.25nm"}, Case{0.5, 0, "0.5nm"},
                        Case{0.75, 1, "A0.75nm"}, Case{300.0, 0, "300nm"}}) {
    char text[map::kMapRangeTextSize];
    map::FormatMapRangeText(text, c.range, c.automatic);
    EXPECT_STREQ(text, c.text);
  }
  EXPECT_NEAR(map::MapRangeToNm(550.0, 2), 296.976, 0.001);
  EXPECT_NEAR(map::MapRangeToNm(300.0, 1), 260.69, 0.01);
}

TEST(PreviewFit, TheWholePlanRoundTheMiddleOfItsExtent) {
  auto p = plan({fix("AAA", 47.0, 8.0), fix("BBB", 47.0, 9.0), fix("CCC", 48.0, 9.0)});
  const map::PreviewFit f = map::PreviewFitAll(*p, 0);
  ASSERT_EQ(f.ok, 1);
  EXPECT_NEAR(f.lat * kDegPerSemi, 47.5, 1e-6);
  EXPECT_NEAR(f.lon * kDegPerSemi, 8.5, 1e-6);
  const double far = std::max({nm(47.5, 8.5, 47.0, 8.0), nm(47.5, 8.5, 47.0, 9.0), nm(47.5, 8.5, 48.0, 9.0)});
  EXPECT_NEAR(f.range, far * 1.36, 0.05);
}

TEST(PreviewFit, APlanTooWideForTheLargestStepFallsBackOnItsEnds) {
  // 490 nm from end to end: the whole plan needs more than 300 nm round its middle.
  auto wide = plan({fix("AAA", 47.0, 8.0), fix("BBB", 49.0, 14.0), fix("CCC", 47.0, 20.0)});
  const map::PreviewFit all = map::PreviewFitAll(*wide, 0);
  EXPECT_EQ(all.ok, 0);
  EXPECT_DOUBLE_EQ(all.range, 300.0);
  const map::PreviewFit ends = map::PreviewFitEnds(*wide, 0);
  EXPECT_NEAR(ends.lat * kDegPerSemi, 47.0, 1e-6);
  EXPECT_NEAR(ends.lon * kDegPerSemi, 14.0, 1e-6);
  EXPECT_NEAR(ends.range, nm(47.0, 8.0, 47.0, 20.0) / 2 * 1.36, 0.1);

  // 1200 nm along the equator: the centre goes 300 nm (5 degrees) along the course.
  auto far = plan({fix("AAA", 0.0, 0.0), fix("BBB", 0.0, 10.0), fix("CCC", 0.0, 20.0)});
  EXPECT_EQ(map::PreviewFitAll(*far, 0).ok, 0);
  const map::PreviewFit e = map::PreviewFitEnds(*far, 0);
  EXPECT_NEAR(e.lat * kDegPerSemi, 0.0, 1e-4);
  EXPECT_NEAR(e.lon * kDegPerSemi, 5.0, 1e-3);
  EXPECT_NEAR(e.range, 300.0 * 1.36, 1e-6);
  // In kilometres the largest step is 550 km.
  EXPECT_NEAR(map::PreviewFitEnds(*far, 2).range, 550.0 / 1.852 * 1.36, 1e-3);
}

TEST(PreviewFit, CentredOnTheLastFixTheFarthestFixFromLegOneOn) {
  // Leg 0's fix (the origin, 120 nm away) does not count; the from-fix of leg 1 (60 nm) does.
  auto p = plan({fix("ORG", 45.0, 8.0), fix("AAA", 46.5, 8.0), fix("BBB", 47.0, 8.0)});
  p->leg[1].setFrom(fix("AAA", 46.0, 8.0));
  EXPECT_NEAR(map::PreviewRangeFromLast(*p), 60.0 * 1.36, 0.01);
}

TEST(PreviewFixes, ALoopStandsOnceAndItsFixKeepsTheBearingsOfBothVisits) {
  // AAA -> BBB (north) -> CCC (east) -> AAA.
  const db::WptRec a = fix("AAA  ", 47.0, 8.0), b = fix("BBB", 47.5, 8.0), c = fix("CCC", 47.5, 8.7);
  auto p = plan({a, a, b, c, a});
  map::PreviewWpt list[8];
  const int n = map::PreviewBuildFixList(*p, list, 8);
  ASSERT_EQ(n, 5);  // from-fix of leg 1, then the to-fix of legs 1..4
  EXPECT_STREQ(list[0].ident, "AAA");
  EXPECT_EQ(list[1].duplicate, 1u);
  EXPECT_EQ(list[4].duplicate, 1u);
  EXPECT_EQ(list[2].duplicate, 0u);
  ASSERT_EQ(list[0].legCount, 2);
  EXPECT_NEAR(list[0].legBearing[0], 360.0, 0.01);  // to BBB, due north
  // To CCC: the course by the spherical formula.
  const double r = kPi / 180.0;
  const double back = std::atan2(std::sin((8.7 - 8.0) * r) * std::cos(47.5 * r),
                                 std::cos(47.0 * r) * std::sin(47.5 * r) -
                                     std::sin(47.0 * r) * std::cos(47.5 * r) * std::cos((8.7 - 8.0) * r)) /
                      r;
  EXPECT_NEAR(list[0].legBearing[1], std::fmod(back + 360.0 * 2, 360.0), 0.01);
  EXPECT_EQ(list[2].legCount, 2);
  EXPECT_NEAR(list[2].legBearing[0], 180.0, 0.01);
  EXPECT_NEAR(list[2].legBearing[1], 90.0, 0.3);
  EXPECT_EQ(list[1].legCount, 0);

  // A missing fix is left out.
  p->leg[2].setTo(fix("---", 0.0, 0.0, 255));
  EXPECT_EQ(map::PreviewBuildFixList(*p, list, 8), 4);
}

TEST(PreviewFixes, TheLabelGoesToTheFirstFreeSide) {
  struct Case {
    std::vector<double> bearings;
    float rotation;
    int side;
  };
  const Case cases[] = {
      {{}, 0.0f, 1},
      {{0.0, 45.0}, 0.0f, 2},           // north and north-east: upper left
      {{300.0, 0.0}, 0.0f, 3},          // north and north-west: upper right
      {{90.0}, 90.0f, 2},               // east on an east-up map leaves upwards
      {{0.0, 300.0, 50.0, 230.0, 100.0}, 0.0f, 1},  // every side taken
      {{0.0, 300.0, 50.0, 230.0}, 0.0f, 7},
      {{-30.0, 60.5}, 0.0f, 4},         // -30 reads as 330 (sides 1, 2, 4) ...; 60 (1, 3, 5)
  };
  for (const Case& c : cases) {
    map::PreviewWpt w;
    for (double b : c.bearings) w.legBearing[w.legCount++] = b;
    EXPECT_EQ(map::PreviewLabelSide(w, c.rotation), c.side) << c.bearings.size() << " legs";
  }
}

// ---------------------------------------------------------------- the drawn preview

class PreviewPicture : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testsupport::TestOutputDir("navsim-preview");
    rt::fsSetDirectories(root_, NAVSIM_TEST_DATA_DIR);
    gfx::SymbolsReset();
    gfx::LoadNavSymbols();
    ASSERT_EQ(gfx::CtxAlloc(kW, kH, &ctx_), 1);
    ctx_.flags = gfx::kCtxClip;
    std::memset(ctx_.draw, 0, kW * kH);
    map::MapViewReset();
    map::MapSetViewport(kW / 2, kH / 2, kH / 2, kW, kH);
  }
  void TearDown() override {
    gfx::CtxFree(&ctx_);
    gfx::SymbolsReset();
    rt::fsSetDirectories({}, {});
  }
  int inkIn(int x0, int y0, int x1, int y1) const {
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(kH, y1); ++y)
      for (int x = std::max(0, x0); x < std::min(kW, x1); ++x) n += ctx_.draw[y * kW + x] != 0;
    return n;
  }
  void save(const char* name) {
    EXPECT_EQ(sim::writeIndexedPng(root_ / name, ctx_.draw, kW, kH, gfx::Palette()), "");
  }
  static constexpr int kW = 160, kH = 120;
  std::filesystem::path root_;
  gfx::DrawContext ctx_{};
};

TEST_F(PreviewPicture, TheWholePlanFitsAndEveryFixIsNamed) {
  // A loop: AAA, north to BBB, east to CCC, back to AAA.
  const db::WptRec a = fix("AAA", 47.0, 8.0), b = fix("BBB", 47.5, 8.0), c = fix("CCC", 47.5, 8.7);
  auto p = plan({a, a, b, c, a});
  char range[map::kMapRangeTextSize];
  map::MapDrawPlanPreview(&ctx_, *p, 0.0f, 0, range);
  save("preview_loop.png");
  // Extent 0.5 x 0.7 degrees: 20.7 nm from the middle to a corner, 28.2 with the margin: 30 nm.
  EXPECT_STREQ(range, "30nm");
  EXPECT_NEAR(map::MapViewState().centreLat, 47.25, 1e-6);
  EXPECT_NEAR(map::MapViewState().centreLon, 8.35, 1e-6);
  // Every fix projects inside the window and has its symbol there.
  for (const db::WptRec& w : {a, b, c}) {
    gfx::PointF pt{};
    ASSERT_EQ(map::MapProjectSemi(&pt, w.lat, w.lon), 1) << w.ident;
    EXPECT_GT(inkIn(int(pt.x) - 3, int(pt.y) - 3, int(pt.x) + 4, int(pt.y) + 4), 10) << w.ident;
  }
  // AAA's legs leave north and north-east: its label is upper left, nothing lies lower right.
  gfx::PointF pa{};
  map::MapProjectSemi(&pa, a.lat, a.lon);
  const int x = int(pa.x), y = int(pa.y);
  EXPECT_GT(inkIn(x - 30, y - 20, x - 2, y - 2), 20);
  EXPECT_EQ(inkIn(x + 8, y + 8, x + 40, y + 30), 0);
}

TEST_F(PreviewPicture, CentredOnTheLastFixAtTheSmallestAllowedStep) {
  auto p = plan({fix("AAA", 47.0, 8.0), fix("AAA", 47.0, 8.0), fix("BBB", 47.02, 8.0)});
  char range[map::kMapRangeTextSize];
  map::MapDrawPlanPreview(&ctx_, *p, 0.0f, 1, range);
  EXPECT_STREQ(range, "10nm");
  EXPECT_NEAR(map::MapViewState().centreLat, 47.02, 1e-6);
  EXPECT_NEAR(map::MapViewState().range, 10.0, 1e-9);
  // The last fix sits in the middle.
  EXPECT_GT(inkIn(kW / 2 - 3, kH / 2 - 3, kW / 2 + 4, kH / 2 + 4), 10);
}

TEST_F(PreviewPicture, APlanWithoutLegsDrawsNothing) {
  auto p = plan({fix("AAA", 47.0, 8.0)});
  p->setLength(0);
  char range[map::kMapRangeTextSize] = "x";
  map::MapDrawPlanPreview(&ctx_, *p, 0.0f, 0, range);
  EXPECT_STREQ(range, "");
  EXPECT_EQ(inkIn(0, 0, kW, kH), 0);
}

}  // namespace
