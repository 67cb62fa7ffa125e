// The drawing caches change no pixel: the same flight flown twice through the whole unit, once with
// the caches (the refresh composing only what changed, the map's kept pictures) and once with every
// picture drawn and composed from nothing, shows the same frames byte for byte. The flight has an
// Active plan on the map, steps the range down and up, turns the declutter on, opens the pan page
// (north up) and moves its point, goes to map 2 and back, turns (the track-up map turning with
// it), and crosses a database cell edge (the cells are 2^24 Semicircles wide: 7.03125 E lies on
// one). The map's nearby layer is kept between pictures in the first flight, never in the second.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../support/plan_builder.h"
#include "driver/sim_driver.h"
#include "driver/text_finder.h"
#include "flightplan/fp.h"
#include "graphics/context.h"
#include "map/map_nearby.h"
#include "map/sim_ctl.h"

namespace sim {
namespace {

constexpr double kCellEdgeLon = 7.03125;

class CachesSetting {
 public:
  explicit CachesSetting(bool on) : was_(gfx::DrawCaches()) { gfx::SetDrawCaches(on); }
  ~CachesSetting() { gfx::SetDrawCaches(was_); }
  CachesSetting(const CachesSetting&) = delete;
  CachesSetting& operator=(const CachesSetting&) = delete;

 private:
  bool was_;
};

struct Flight {
  std::vector<rt::Frame> frames;
  // What the run reached, checked before its frames are compared.
  bool onMap = false, rangeStepped = false, panOpened = false, map2Shown = false, turned = false;
  double lonBefore = 0, lonAfter = 0;
  uint32_t layersKept = 0;
};

// Waits `ms` in steps of one refresh period, keeping the frame shown after each.
void record(SimDriver& d, Flight& f, uint64_t ms) {
  for (uint64_t t = 0; t < ms; t += 200) {
    d.wait(200);
    f.frames.push_back(d.frame());
  }
}

void press(SimDriver& d, Flight& f, const char* key, int times = 1) {
  for (int i = 0; i < times; ++i) {
    d.key(key);
    record(d, f, 400);
  }
}

Flight fly(bool caches) {
  CachesSetting setting(caches);
  Flight f;
  SimDriver d;
  if (!passStartUp(d)) return f;
  d.firmware().scheduler().runExclusive([] {
    fp::FpClearMod();
    if (testsupport::BuildPlan(fp::FP_MOD, "LSGG", {"FRI", "GRE", "WIL", "HOC", "TRA", "KLO"}, "LSZH")) {
      fp::FpExecMod();
      fp::FpRestartPlans();
    }
  });
  d.wait(2'000);
  map::SimSettings s;
  s.lat = 47.05;
  s.lon = 6.99;
  s.track = 80;
  s.speed = 300;
  s.altitude = 9000;
  s.autoTrack = 0;
  if (!d.setSim(s)) return f;
  d.wait(1'000);
  d.key("CLR");  // the simulator's dialog closed
  d.wait(1'000);
  f.onMap = textOnScreen(d.frame(), "Map 1") && !textOnScreen(d.frame(), "CLR to exit");
  if (auto p = d.position()) f.lonBefore = p->lon;
  record(d, f, 3'000);
  press(d, f, "SMALL_CCW", 3);  // the range down three steps
  f.rangeStepped = !textOnScreen(d.frame(), "50nm");
  record(d, f, 2'000);
  press(d, f, "SMALL_CW", 5);
  // The menu's third page: its second item turns the declutter on.
  press(d, f, "ENT");
  press(d, f, "LINE5", 2);
  press(d, f, "LINE2");
  press(d, f, "ENT");
  record(d, f, 3'000);
  press(d, f, "CRSR");
  f.panOpened = textOnScreen(d.frame(), "MRK");
  d.keyCode({0xE0, 71});  // the pan point north
  record(d, f, 1'000);
  d.keyCode({0xE0, 77});  // and east
  record(d, f, 1'000);
  press(d, f, "CRSR");
  press(d, f, "LARGE_CW");
  f.map2Shown = textOnScreen(d.frame(), "Map 2");
  record(d, f, 2'000);
  press(d, f, "LARGE_CCW");
  record(d, f, 3'000);
  map::SimSettings turn;
  turn.track = 125;
  f.turned = d.setSim(turn);
  record(d, f, 6'000);
  if (auto p = d.position()) f.lonAfter = p->lon;
  d.firmware().scheduler().runExclusive([&] { f.layersKept = map::MapNearbyLayerHits(); });
  return f;
}

TEST(DrawCaches, AFlightShowsTheSameFramesWithAndWithoutThem) {
  const Flight cached = fly(true);
  ASSERT_TRUE(cached.onMap) << "the flight did not start on the map page (no sample database?)";
  const Flight plain = fly(false);
  ASSERT_TRUE(plain.onMap);
  for (const Flight* f : {&cached, &plain}) {
    EXPECT_TRUE(f->rangeStepped);
    EXPECT_TRUE(f->panOpened);
    EXPECT_TRUE(f->map2Shown);
    EXPECT_TRUE(f->turned);
    EXPECT_LT(f->lonBefore, kCellEdgeLon);
    EXPECT_GT(f->lonAfter, kCellEdgeLon);
  }
  EXPECT_GT(cached.layersKept, 10u);
  EXPECT_EQ(plain.layersKept, 0u);
  ASSERT_EQ(cached.frames.size(), plain.frames.size());
  // The pictures moved: a flight that froze the screen would compare equal too.
  size_t changes = 0;
  for (size_t i = 1; i < cached.frames.size(); ++i) changes += cached.frames[i] != cached.frames[i - 1];
  EXPECT_GT(changes, cached.frames.size() / 2);
  for (size_t i = 0; i < cached.frames.size(); ++i) {
    if (cached.frames[i] == plain.frames[i]) continue;
    size_t pixel = 0;
    while (cached.frames[i][pixel] == plain.frames[i][pixel]) ++pixel;
    ADD_FAILURE() << "frame " << i << " differs first at x " << pixel % rt::kScreenWidth << " y "
                  << pixel / rt::kScreenWidth;
    break;
  }
}

}  // namespace
}  // namespace sim
