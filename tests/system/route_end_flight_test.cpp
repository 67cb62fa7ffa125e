// The end of the route through the whole unit and its keys, on the virtual clock: the flight
// scenarios' Active plan WPTA -> WPTB -> WPTC (WPTB 6 nm north of WPTA, WPTC 6 nm east of WPTB)
// flown by the simulator in automatic track mode, and the pilot's actions made late or again
// near its last fix: a parallel track set on the last leg just before WPTC, a hold at WPTC set
// with the aircraft beyond it, a Direct-To made again to the fix just arrived at, an offset
// laid while standing close to the fix, and the arrival's countdown paged past on the soft-key bar. Positions are checked against the test's own Vincenty
// figures (support/geodesic_reference.h); the unit is read from its screen, its messages, the
// CDI record it shows, its guidance item and its map output records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "avionics/p_mapcom.h"
#include "database/ident_search.h"
#include "database/records.h"
#include "driver/sim_driver.h"
#include "driver/text_finder.h"
#include "flightplan/fp_ops.h"
#include "map/sim_ctl.h"
#include "navigation/cdi_output.h"
#include "navigation/guidance_data.h"
#include "navigation/leg_advisories.h"
#include "navigation/p_navexe.h"
#include "navigation/p_navgui.h"
#include "navigation/p_positi.h"
#include "plan_drive.h"
#include "runtime/port/map_outputs.h"
#include "runtime/signal_ids.h"
#include "support/geodesic_reference.h"
#include "support/signal_recorder.h"
#include "ui/ident_entry.h"
#include "ui/p_cdi.h"

namespace sim {
namespace {

using testsupport::CourseTo;
using testsupport::GeoPoint;
using testsupport::NmApart;
using testsupport::PointAlong;

constexpr double kPi = 3.14159265358979323846;
double deg(int32_t semicircles) { return semicircles * (180.0 / 2147483648.0); }
// The plan's fixes as plan-drive makes them.
const GeoPoint kB{46.9, 7.5};
const GeoPoint kC{46.9, 7.5 + 6.0 / (60.0 * std::cos(46.9 * kPi / 180.0))};
// Bern-Belp (LSZB), off the plan, about 6 nm west of WPTC.
double turnRadius(double knots) { return knots * knots / (68625.0 * std::tan(23.0 * kPi / 180.0)); }
double rollIn(double knots) { return 23.0 / 5.0 * knots / 3600.0; }

std::mutex mapMutex;
std::string mapBytes;
int captureMap(const void* bytes, uint32_t length) {
  std::lock_guard<std::mutex> lock(mapMutex);
  mapBytes.append(static_cast<const char*>(bytes), length);
  if (mapBytes.size() > 20000) mapBytes.erase(0, mapBytes.size() - 10000);
  return 1;
}

class RouteEndFlight : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(passStartUp(d));
    ASSERT_TRUE(WaitForPlans(d));
    ASSERT_TRUE(PrepareFlightPlan(d));
    d.firmware().scheduler().runExclusive([] { avionics::MapcomSetWriter(captureMap); });
  }
  void TearDown() override {
    d.firmware().scheduler().runExclusive([] { avionics::MapcomSetWriter(rt::mapComWrite); });
  }
  template <class F>
  auto exclusive(F f) {
    decltype(f()) out{};
    d.firmware().scheduler().runExclusive([&] { out = f(); });
    return out;
  }
  bool shows(std::string_view t) { return textOnScreen(d.frame(), t); }
  GeoPoint here() {
    return exclusive([] {
      const rt::GpsData& g = nav::PositiState().published;
      return GeoPoint{deg(g.lat()), deg(g.lon())};
    });
  }
  double track() {
    return exclusive([] { return nav::PositiState().published.trueTrack() / 10.0; });
  }
  // The simulator puts the aircraft at `at` on `trk` at `knots` (automatic track mode).
  void place(GeoPoint at, double trk, double knots) {
    map::SimSettings s;
    s.lat = at.lat;
    s.lon = at.lon;
    s.track = trk;
    s.speed = knots;
    s.altitude = 5000.0;
    s.autoTrack = 1;
    ASSERT_TRUE(d.setSim(s));
    d.wait(2000);
  }
  void speed(double knots) {
    map::SimSettings s;
    s.speed = knots;
    s.autoTrack = 1;
    ASSERT_TRUE(d.setSim(s));
  }
  // The Direct-To page on its list of the Active plan, the row of the leg to WPTC selected (the
  // large knob steps down the rows: WPTA, then the leg to WPTB, then the leg to WPTC).
  void directToPageOnWptc() {
    d.key("DTO");
    d.wait(1500);
    ASSERT_TRUE(shows("FlyLeg")) << describeScreenTexts(d.frame());
    for (int i = 0; i < 2; ++i) {
      d.key("LARGE_CW");
      d.wait(500);
    }
  }
  // The leg WPTB -> WPTC made active: its row's "FlyLeg".
  void flyLastLeg() {
    ASSERT_NO_FATAL_FAILURE(directToPageOnWptc());
    d.key("LINE4");
    d.wait(1500);
    ASSERT_EQ(activeTo(), "WPTC");
  }
  std::string activeTo() {
    return exclusive([] {
      const nav::NavexeData& x = nav::NavexeState();
      const int a = x.plan.activeLeg();
      if (a < 0 || a >= x.plan.length()) return std::string();
      std::string id = x.plan.leg[a].to().ident;
      if (!id.empty() && id[0] == '#') id.erase(0, 1);
      while (!id.empty() && (id.back() == ' ' || id.back() == 0)) id.pop_back();
      return id;
    });
  }
  // "Arrival" posted (the arrival slot set with no time left) since the recorder started.
  int arrivals() {
    int n = 0;
    for (const testsupport::SentSignal& s : signals.sent(rt::MSG_SIG_POST))
      if (s.payload.size() > 3 && s.payload[0] == nav::ADV_SLOT_ARRIVAL && s.payload[2] == 1 && s.payload[3] == 0) ++n;
    return n;
  }
  // "Arrival in N sec" posted (the arrival slot set with its time) since the last call.
  int countdowns() {
    int n = 0;
    const std::vector<testsupport::SentSignal> posts = signals.sent(rt::MSG_SIG_POST);
    for (size_t i = postsRead; i < posts.size(); ++i)
      if (posts[i].payload.size() > 3 && posts[i].payload[0] == nav::ADV_SLOT_ARRIVAL && posts[i].payload[2] == 1 &&
          posts[i].payload[3] != 0)
        ++n;
    postsRead = posts.size();
    return n;
  }
  size_t postsRead = 0;
  uint32_t seqMode() {
    return exclusive([] { return nav::NavexeState().seqMode; });
  }

  // One flight second by second until `done` holds or `seconds` have passed: the nearest the
  // aircraft came to `fix` and the farthest it went after that, whether a countdown ("Arrival
  // in") was shown, whether sequencing was ever suspended at the guidance's request, and whether
  // the CDI read TO on the way.
  struct Flown {
    double closest = 1e9, farthestAfter = 0;
    bool countdown = false, suspended = false, toShown = false;
  };
  template <class Done>
  Flown flyUntil(GeoPoint fix, double seconds, Done done) {
    Flown f;
    for (int i = 0; i < seconds; ++i) {
      d.wait(1000);
      const double dist = NmApart(here(), fix);
      if (dist < f.closest) {
        f.closest = dist;
        f.farthestAfter = 0;
      }
      f.farthestAfter = std::max(f.farthestAfter, dist);
      f.countdown = f.countdown || countdowns() > 0;
      f.suspended = f.suspended || seqMode() == nav::SEQ_GUIDANCE;
      const uint8_t flags = exclusive([] { return ui::CdiState().item25.flags(); });
      f.toShown = f.toShown || (flags & nav::kCdiFlagTo) != 0;
      if (done()) break;
    }
    return f;
  }
  // The map output's last indication records, from its last 'h' record on.
  std::string lastIndications() {
    std::lock_guard<std::mutex> lock(mapMutex);
    const size_t at = mapBytes.rfind("\rh");
    return at == std::string::npos ? std::string() : mapBytes.substr(at + 1, 40);
  }
  // After "Arrival" the unit guides no further: roll steering not valid and commanding nothing,
  // the CDI flagged with no TO/FROM, and the map output saying so ("hX000", TO/FROM '-' in the
  // lamps record, "c-C000").
  void expectGuidanceFlagged() {
    const nav::GuidanceData g = exclusive([] { return nav::NavguiState().guidance; });
    EXPECT_EQ(g.u32(nav::GuidanceData::kRollValid), 0u);
    EXPECT_EQ(g.u32(nav::GuidanceData::kSteeringTrackValid), 0u);
    EXPECT_EQ(g.f32(nav::GuidanceData::kRollCommand), 0.0f);
    EXPECT_EQ(g.u32(nav::GuidanceData::kLateralValid), 0u);
    const uint8_t flags = exclusive([] { return ui::CdiState().item25.flags(); });
    EXPECT_EQ(flags & (nav::kCdiFlagLatValid | nav::kCdiFlagTo | nav::kCdiFlagFrom), 0) << int(flags);
    const std::string rec = lastIndications();
    ASSERT_FALSE(rec.empty()) << "no map output";
    EXPECT_EQ(rec.rfind("hX000\r", 0), 0u) << rec;
    const size_t lamps = rec.find("\ra");
    ASSERT_NE(lamps, std::string::npos) << rec;
    EXPECT_EQ(rec.substr(lamps + 7, 2), "-\r") << rec;  // "a", five lamps, TO/FROM
    EXPECT_NE(rec.find("\rc-C000\r"), std::string::npos) << rec;
  }
  // The parallel track page through the mode pages' PTK key: `nm` (its line key) RIGHT, activated.
  void parallelTrackRight(const char* nmLineKey) {
    for (const char* k : {"FN", "FN", "SOFT1"}) {
      d.key(k);
      d.wait(300);
    }
    ASSERT_TRUE(shows("Parallel Track")) << describeScreenTexts(d.frame());
    for (const char* k : {"CRSR", nmLineKey, "LINE3", "CRSR", "LINE2"}) {
      d.key(k);
      d.wait(300);
    }
  }
  // Waits (at most `seconds`) until the aircraft is within `nm` of `fix`.
  bool until(GeoPoint fix, double nm, double seconds) {
    for (int i = 0; i < seconds * 10; ++i) {
      if (NmApart(here(), fix) <= nm) return true;
      d.wait(100);
    }
    return false;
  }

  testsupport::SignalRecorder signals;
  SimDriver d;
};

// ---------------------------------------------------------------- a parallel track set too late
// 300 kt on the last leg, 1 nm RIGHT set on the parallel track page about 1.2 nm before WPTC:
// there is no room left for the offset and the turn back to WPTC (a turn at the bank limit has a
// radius of 3.1 nm at 300 kt), so the page refuses it ("Cannot Activate"). The aircraft flies on
// to WPTC and over it, the arrival counted down and posted once, sequencing never suspended; then
// every guidance output says the unit guides no further.
TEST_F(RouteEndFlight, AnOffsetSetJustBeforeTheLastFixIsRefusedAndTheFixIsArrivedAtOnce) {
  const double kt = 300;
  place(PointAlong(kC, 270.0, 3.0), 90.0, 0);
  ASSERT_NO_FATAL_FAILURE(flyLastLeg());
  speed(kt);
  ASSERT_TRUE(until(kC, 1.5, 120));
  ASSERT_NO_FATAL_FAILURE(parallelTrackRight("LINE1"));
  EXPECT_TRUE(shows("Cannot Activate")) << describeScreenTexts(d.frame());
  const double setAt = NmApart(here(), kC);
  EXPECT_GT(setAt, 0.9);
  EXPECT_LT(setAt, 1.4);
  EXPECT_EQ(exclusive([] { return fp::FpPtkIsOn(); }), 0);
  countdowns();
  const int before = arrivals();
  double at = -1;
  const Flown f = flyUntil(kC, 120, [&] {
    if (at < 0 && arrivals() > before) at = d.nowMs() / 1000.0;
    return at >= 0 && d.nowMs() / 1000.0 > at + 30;
  });
  EXPECT_EQ(arrivals() - before, 1);
  EXPECT_LT(f.closest, 0.1 + rollIn(kt) / 2);
  EXPECT_FALSE(f.suspended);
  EXPECT_TRUE(f.countdown);
  expectGuidanceFlagged();
  // Wings level from there: straight on, 30 s at 300 kt.
  EXPECT_GT(NmApart(here(), kC), 2.2);
}

// ---------------------------------------------------------------- a hold set beyond the last fix
// The aircraft 4 nm north-east (or south-east) of WPTC, beyond the end of the last leg, flying on
// at 200 kt; the pilot sets a hold at WPTC from the Direct-To page ("Hold", RIGHT turns, ENT).
// The unit does not suspend anything unasked: the aircraft is flown back to WPTC and over it, and
// holds there (the racetrack of one-minute legs keeps it within its length and a turn's diameter
// of the fix).
class RouteEndHold : public RouteEndFlight, public ::testing::WithParamInterface<double> {};

TEST_P(RouteEndHold, AHoldAtTheLastFixSetBeyondItIsFlownToTheFixAndHeld) {
  const double kt = 200, bearing = GetParam();
  place(PointAlong(kC, 270.0, 3.0), 90.0, 0);
  ASSERT_NO_FATAL_FAILURE(flyLastLeg());
  {
    place(PointAlong(kC, bearing, 4.0), bearing, kt);
    ASSERT_NO_FATAL_FAILURE(directToPageOnWptc());
    d.key("LINE2");  // Hold
    d.wait(1000);
    ASSERT_TRUE(shows("Hold at")) << describeScreenTexts(d.frame());
    d.key("ENT");
    d.wait(1000);
    const Flown toFix = flyUntil(kC, 300, [&] { return NmApart(here(), kC) < 0.2; });
    EXPECT_LT(toFix.closest, 0.1 + rollIn(kt) / 2);
    EXPECT_FALSE(toFix.suspended);
    const Flown held = flyUntil(kC, 240, [] { return false; });
    const double leg = kt / 60.0, radius = turnRadius(kt);
    EXPECT_LT(held.farthestAfter, leg + 2 * radius + 0.5);
    EXPECT_FALSE(held.suspended);
  }
}

INSTANTIATE_TEST_SUITE_P(NorthEastSouthEast, RouteEndHold, ::testing::Values(45.0, 135.0),
                         [](const ::testing::TestParamInfo<double>& info) {
                           return std::string(info.param < 90 ? "NorthEast" : "SouthEast");
                         });

// ---------------------------------------------------------------- a Direct-To to the fix just arrived at
// Arrived at WPTC at 300 kt, the aircraft flies on; 60 s later the pilot makes a Direct-To to
// WPTC (its row on the Direct-To page, ENT). That is a new leg: the CDI reads TO, the arrival is
// counted down ("Arrival in") and posted once more at WPTC, nothing suspended.
TEST_F(RouteEndFlight, ADirectToTheFixJustArrivedAtIsFlownAndArrivedAtOnceMore) {
  const double kt = 300;
  place(PointAlong(kC, 270.0, 3.0), 90.0, 0);
  ASSERT_NO_FATAL_FAILURE(flyLastLeg());
  speed(kt);
  double at = -1;
  flyUntil(kC, 120, [&] {
    if (at < 0 && arrivals() > 0) at = d.nowMs() / 1000.0;
    return at >= 0;
  });
  ASSERT_EQ(arrivals(), 1);
  d.wait(60'000);
  ASSERT_GT(NmApart(here(), kC), 4.5);
  ASSERT_NO_FATAL_FAILURE(directToPageOnWptc());
  d.key("ENT");
  d.wait(1000);
  ASSERT_EQ(activeTo(), "WPTC");
  countdowns();
  at = -1;
  const Flown f = flyUntil(kC, 300, [&] {
    if (at < 0 && arrivals() > 1) at = d.nowMs() / 1000.0;
    return at >= 0 && d.nowMs() / 1000.0 > at + 30;
  });
  EXPECT_EQ(arrivals(), 2);
  EXPECT_TRUE(f.toShown);
  EXPECT_TRUE(f.countdown);
  EXPECT_FALSE(f.suspended);
  EXPECT_LT(f.closest, 0.1 + rollIn(kt) / 2);
  expectGuidanceFlagged();
}

// ---------------------------------------------------------------- an offset laid while standing
// The aircraft stands on the last leg pointed at WPTC 2.3 nm away; 1 nm RIGHT is set on the
// parallel track page (taken: standing, the offset and its rejoin are laid for the leg's own
// speed), and the aircraft then flies at 250 to 400 kt, at which the offset and the turn back do
// not fit before the fix. The fix lies straight ahead: the aircraft is flown over it, the arrival
// counted down and posted once.
class RouteEndStanding : public RouteEndFlight, public ::testing::WithParamInterface<double> {};

TEST_P(RouteEndStanding, AnOffsetLaidStandingCloseToTheLastFixStillTakesTheAircraftOverIt) {
  const double kt = GetParam();
  const GeoPoint start = PointAlong(kC, 270.0, 2.3);
  place(start, CourseTo(start, kC), 0);
  ASSERT_NO_FATAL_FAILURE(flyLastLeg());
  ASSERT_NO_FATAL_FAILURE(parallelTrackRight("LINE1"));
  ASSERT_FALSE(shows("Cannot Activate"));
  ASSERT_EQ(exclusive([] { return fp::FpPtkIsOn(); }), 1);
  d.key("MAP");
  d.wait(500);
  countdowns();
  const int before = arrivals();
  speed(kt);
  double at = -1;
  // Up to a turn round at the bank limit more: at 400 kt the fix comes inside the tightest turn
  // as the aircraft goes for the offset, and it is taken wide and brought back over it.
  const Flown f = flyUntil(kC, 600, [&] {
    if (at < 0 && arrivals() > before) at = d.nowMs() / 1000.0;
    return at >= 0 && d.nowMs() / 1000.0 > at + 30;
  });
  EXPECT_EQ(arrivals() - before, 1);
  EXPECT_TRUE(f.countdown);
  EXPECT_FALSE(f.suspended);
  EXPECT_LT(f.closest, 0.1 + rollIn(kt) / 2);
}

INSTANTIATE_TEST_SUITE_P(Speeds, RouteEndStanding, ::testing::Values(250.0, 300.0, 400.0),
                         [](const ::testing::TestParamInfo<double>& info) {
                           return std::to_string(static_cast<int>(info.param)) + "kt";
                         });

// ---------------------------------------------------------------- a Direct-To off the plan, again
// A Direct-To Bern-Belp (LSZB, off the plan) dialled on the Direct-To page, flown at 300 kt to
// "Arrival"; 60 s later the same Direct-To again. The second is a new leg as the first was: the
// CDI reads TO, the arrival is counted down and posted once more at LSZB, nothing suspended.
TEST_F(RouteEndFlight, ADirectToAnAirportJustArrivedAtIsFlownAndArrivedAtOnceMore) {
  const double kt = 300;
  GeoPoint lszb{};
  exclusive([&] {
    uint8_t row = 0;
    db::DbKey slot = 0;
    db::WptRec w;
    if (db::IdentSearchIndex(db::WPT_AIRPORT, "LSZB", 4, 0, &row, &slot)) db::GetWaypoint(&w, db::WptSlotRecord(slot));
    lszb = {deg(w.lat), deg(w.lon)};
    return 0;
  });
  ASSERT_GT(lszb.lat, 46.0);
  place(PointAlong(lszb, 60.0, 5.0), 240.0, 0);
  const auto directToLszb = [&] {
    d.key("DTO");
    d.wait(1500);
    d.key("SOFT3");  // DB: the identifier entry, on the active fix's kind
    d.wait(800);
    const auto entry = [&] {
      return exclusive([] {
        db::WptRec w;
        ui::EnterWptResult(&w);
        return std::string(w.ident);
      });
    };
    const auto kind = [&] {
      return exclusive([] {
        db::WptRec w;
        ui::EnterWptResult(&w);
        return static_cast<int>(w.type);
      });
    };
    // Back from the first letter to the kind, stepped on to "Airport", forward to the letter.
    if (kind() != db::WPT_AIRPORT) {
      d.key("LARGE_CCW");
      d.wait(300);
      for (int n = 0; n < 8 && kind() != db::WPT_AIRPORT; ++n) {
        d.key("SMALL_CW");
        d.wait(300);
      }
      ASSERT_EQ(kind(), db::WPT_AIRPORT) << describeScreenTexts(d.frame());
      d.key("LARGE_CW");
      d.wait(300);
    }
    const std::string ident = "LSZB";
    for (size_t i = 0; i < ident.size(); ++i) {
      for (int n = 0; n < 60 && entry()[i] != ident[i]; ++n) {
        d.key("SMALL_CW");
        d.wait(300);
      }
      ASSERT_EQ(entry()[i], ident[i]) << entry();
      if (i + 1 < ident.size()) {
        d.key("LARGE_CW");
        d.wait(300);
      }
    }
    d.key("ENT");
    d.wait(1000);
    ASSERT_EQ(activeTo(), "LSZB");
  };
  ASSERT_NO_FATAL_FAILURE(directToLszb());
  speed(kt);
  double at = -1;
  flyUntil(lszb, 180, [&] {
    if (at < 0 && arrivals() > 0) at = d.nowMs() / 1000.0;
    return at >= 0;
  });
  ASSERT_EQ(arrivals(), 1);
  d.wait(60'000);
  ASSERT_GT(NmApart(here(), lszb), 4.5);
  countdowns();
  ASSERT_NO_FATAL_FAILURE(directToLszb());
  at = -1;
  const Flown f = flyUntil(lszb, 300, [&] {
    if (at < 0 && arrivals() > 1) at = d.nowMs() / 1000.0;
    return at >= 0 && d.nowMs() / 1000.0 > at + 30;
  });
  EXPECT_EQ(arrivals(), 2);
  EXPECT_TRUE(f.toShown);
  EXPECT_TRUE(f.countdown);
  EXPECT_FALSE(f.suspended);
  EXPECT_LT(f.closest, 0.1 + rollIn(kt) / 2);
  expectGuidanceFlagged();
}


// ---------------------------------------------------------------- a parallel track taken off after the arrival
// 1 nm RIGHT set on the last leg with room for it, flown at 150 kt to "Arrival" at WPTC on its
// rejoin leg; 20 s later the pilot takes the parallel track off (the page's line key). The route
// is over: no leg is made back to WPTC, nothing is counted down or posted again, and every
// guidance output stays flagged while the aircraft flies on straight.
TEST_F(RouteEndFlight, AParallelTrackTakenOffAfterTheArrivalLeavesEveryGuidanceOutputFlagged) {
  const double kt = 150;
  place(PointAlong(kC, 270.0, 5.5), 90.0, 0);
  ASSERT_NO_FATAL_FAILURE(flyLastLeg());
  ASSERT_NO_FATAL_FAILURE(parallelTrackRight("LINE1"));
  ASSERT_FALSE(shows("Cannot Activate"));
  ASSERT_EQ(exclusive([] { return fp::FpPtkIsOn(); }), 1);
  d.key("MAP");
  d.wait(500);
  speed(kt);
  double at = -1;
  const Flown in = flyUntil(kC, 600, [&] {
    if (at < 0 && arrivals() > 0) at = d.nowMs() / 1000.0;
    return at >= 0;
  });
  ASSERT_EQ(arrivals(), 1);
  ASSERT_LT(in.closest, 0.1 + rollIn(kt) / 2);
  ASSERT_EQ(exclusive([] { return fp::FpPtkIsOn(); }), 1);  // on its rejoin leg
  d.wait(20'000);
  ASSERT_NO_FATAL_FAILURE(expectGuidanceFlagged());
  // The PTK key: FN steps the soft-key bar (the prompt line gives way to it) until it shows it.
  d.key("MAP");
  d.wait(500);
  for (int i = 0; i < 6 && !shows("Parallel Track"); ++i) {
    rt::Frame bar = d.frame();
    for (int y = 0; y < rt::kScreenHeight; ++y)
      std::fill_n(bar.begin() + static_cast<std::ptrdiff_t>(y) * rt::kScreenWidth, y < 217 ? rt::kScreenWidth : 100, uint8_t{0});
    if (const auto hit = findText(bar, "PTK")) {
      d.key("SOFT" + std::to_string(std::clamp((hit->x - 100) / 55, 0, 3) + 1));
      d.wait(1000);
      break;
    }
    d.key("FN");
    d.wait(500);
  }
  ASSERT_TRUE(shows("Parallel Track") && shows("Active")) << describeScreenTexts(d.frame());
  d.key("LINE2");
  d.wait(1000);
  ASSERT_EQ(exclusive([] { return fp::FpPtkIsOn(); }), 0);
  d.key("MAP");
  d.wait(500);
  countdowns();
  const GeoPoint from = here();
  const Flown f = flyUntil(kC, 60, [] { return false; });
  EXPECT_EQ(arrivals(), 1);
  EXPECT_FALSE(f.countdown);
  EXPECT_FALSE(f.suspended);
  EXPECT_FALSE(f.toShown);
  EXPECT_EQ(activeTo(), "WPTC");
  EXPECT_GT(NmApart(here(), from), 0.97 * 60 * kt / 3600.0);  // wings level, straight on
  expectGuidanceFlagged();
}

// ---------------------------------------------------------------- a Direct-To a tenth of a mile before the fix
// The aircraft flies straight at WPTB (from the south, WPTC following at a right turn) or at
// WPTC, the last fix, at 300 and 400 kt; a tenth of a mile before it the pilot makes a Direct-To
// to that fix (its row on the Direct-To page, opened on the way, ENT), and the simulator's
// automatic track takes the aircraft on. The fix is reached as the aircraft comes over it: WPTB
// sequenced, or "Arrival" posted for WPTC, within the time to fly there and three seconds, as
// near the fix as a pass over it or the turn onto WPTC at the bank limit allows. One unit flies
// the four cases in turn.
TEST_F(RouteEndFlight, ADirectToMadeATenthOfAMileBeforeTheFixReachesItAsItIsPassed) {
  for (const double kt : {300.0, 400.0})
    for (const bool last : {false, true}) {
      SCOPED_TRACE(testing::Message() << kt << " kt, Direct-To " << (last ? "WPTC" : "WPTB"));
      const GeoPoint fix = last ? kC : kB;
      const double in = last ? 90.0 : 0.0;
      // Standing, then flown on a held track (automatic track off) straight at the fix.
      place(PointAlong(fix, in + 180.0, 1.3), in, 0);
      {
        map::SimSettings s;
        s.speed = kt;
        s.autoTrack = 0;
        ASSERT_TRUE(d.setSim(s));
        // The manual track's pop-up, read with CLR.
        for (int i = 0; i < 30 && !shows("Initiating Manual"); ++i) d.wait(100);
        ASSERT_TRUE(shows("Initiating Manual")) << describeScreenTexts(d.frame());
        d.key("CLR");
        d.wait(300);
      }
      d.key("DTO");
      d.wait(1500);
      ASSERT_TRUE(shows("FlyLeg")) << describeScreenTexts(d.frame());
      d.key("LARGE_CCW", 15);  // the first row (WPTA), then the rows of the legs to WPTB and WPTC
      d.wait(300);
      for (int i = 0; i < (last ? 2 : 1); ++i) {
        d.key("LARGE_CW");
        d.wait(300);
      }
      for (int i = 0; i < 1500 && NmApart(here(), fix) > 0.1 + kt * 0.1 / 3600.0; ++i) d.wait(20);
      const double madeAt = NmApart(here(), fix);
      ASSERT_GT(madeAt, 0.07);
      ASSERT_LT(madeAt, 0.13);
      const int before = arrivals();
      d.key("ENT");
      speed(kt);
      double closest = 1e9, reachedS = -1;
      const double limitS = madeAt / kt * 3600.0 + 3.0;
      for (int i = 0; i < 100 && reachedS < 0; ++i) {
        d.wait(200);
        closest = std::min(closest, NmApart(here(), fix));
        if (last ? arrivals() > before : activeTo() == "WPTC") reachedS = (i + 1) * 0.2;
      }
      ASSERT_GE(reachedS, 0) << (last ? "no \"Arrival\"" : "WPTB never sequenced") << "; nearest " << closest;
      EXPECT_LE(reachedS, limitS);
      // A pass over the fix: a second's flight and the positions' resolution; by WPTB, the corner
      // of the turn onto WPTC (90 degrees) at the bank limit and the roll-in as well.
      const double over = kt / 3600.0 + 0.05;
      EXPECT_LT(closest, last ? over : turnRadius(kt) * (std::sqrt(2.0) - 1.0) + rollIn(kt) + over);
      if (last) {
        EXPECT_EQ(arrivals() - before, 1);
      }
      // The automatic track's pop-up, read with CLR.
      for (int i = 0; i < 30 && !shows("Initiating Auto"); ++i) d.wait(100);
      ASSERT_TRUE(shows("Initiating Auto")) << describeScreenTexts(d.frame());
      d.key("CLR");
      d.wait(300);
    }
}

// ---------------------------------------------------------------- a hold at the fix just passed
// On the last leg 2 nm past WPTB at 200 kt, the pilot sets a hold at WPTB from the Direct-To page
// (its row, "Hold", ENT). The route would not come back to WPTB: the aircraft is flown back to it
// and over it, and holds there, nothing suspended unasked.
TEST_F(RouteEndFlight, AHoldAtTheFixJustPassedIsFlownToTheFixAndHeld) {
  const double kt = 200;
  place(PointAlong(kC, 270.0, 3.0), 90.0, 0);
  ASSERT_NO_FATAL_FAILURE(flyLastLeg());
  place(PointAlong(kB, 90.0, 2.0), 90.0, kt);
  d.key("DTO");
  d.wait(1500);
  ASSERT_TRUE(shows("FlyLeg")) << describeScreenTexts(d.frame());
  d.key("LARGE_CCW", 15);  // the first row (WPTA), then the row of the leg to WPTB
  d.wait(300);
  d.key("LARGE_CW");
  d.wait(500);
  d.key("LINE2");  // Hold
  d.wait(1000);
  ASSERT_TRUE(shows("Hold at")) << describeScreenTexts(d.frame());
  d.key("ENT");
  d.wait(1000);
  ASSERT_EQ(activeTo(), "WPTB");
  const Flown toFix = flyUntil(kB, 300, [&] { return NmApart(here(), kB) < 0.2; });
  EXPECT_LT(toFix.closest, 0.1 + rollIn(kt) / 2);
  EXPECT_FALSE(toFix.suspended);
  const Flown held = flyUntil(kB, 240, [] { return false; });
  const double leg = kt / 60.0, radius = turnRadius(kt);
  EXPECT_LT(held.farthestAfter, leg + 2 * radius + 0.5);
  EXPECT_FALSE(held.suspended);
}

// ---------------------------------------------------------------- the arrival paged past on the bar
// The last leg flown at 60 to 400 kt; while "Arrival in N sec" is on the prompt line (as it comes,
// or some seconds later) the pilot presses FN, which takes the bar to the map's own keys. The
// arrival is still posted once at WPTC, and its text ("Arrival") keeps the prompt's place in the
// unit: it does not take the bar back by itself, and FN round the pages of mode keys brings the
// bar to the prompt line, which shows it. One powered-on unit flies the rows, FlyLeg making the
// last leg anew for each.
TEST_F(RouteEndFlight, AnArrivalPagedPastOnTheBarStaysOnThePromptLine) {
  struct Row {
    double kt;
    double pagedAtS;  // seconds of flight left to WPTC as FN is pressed; 0: as the countdown comes
  };
  const Row rows[] = {{60, 0}, {250, 1.5}, {400, 0}, {400, 5}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.kt) + " kt, paged at " + std::to_string(row.pagedAtS) + " s");
    place(PointAlong(kC, 270.0, row.kt * 25.0 / 3600.0), 90.0, 0);
    ASSERT_NO_FATAL_FAILURE(flyLastLeg());
    ASSERT_FALSE(shows("Arrival"));
    const int before = arrivals();
    speed(row.kt);
    bool countdown = false;
    for (int i = 0; i < 400 && !countdown; ++i) {
      d.wait(100);
      countdown = shows("Arrival in");
    }
    ASSERT_TRUE(countdown) << describeScreenTexts(d.frame());
    if (row.pagedAtS > 0) {
      ASSERT_TRUE(until(kC, row.kt * row.pagedAtS / 3600.0, 20));
    }
    ASSERT_EQ(arrivals(), before);
    d.key("FN");
    d.wait(300);
    ASSERT_FALSE(shows("Arrival")) << describeScreenTexts(d.frame());
    double at = -1;
    const Flown f = flyUntil(kC, 30, [&] {
      if (at < 0 && arrivals() > before) at = d.nowMs() / 1000.0;
      return at >= 0 && d.nowMs() / 1000.0 > at + 3;
    });
    ASSERT_EQ(arrivals() - before, 1);
    EXPECT_LT(f.closest, 0.1 + rollIn(row.kt) / 2);
    EXPECT_FALSE(shows("Arrival")) << describeScreenTexts(d.frame());
    expectGuidanceFlagged();
    bool shown = false;
    for (int i = 0; i < 4 && !shown; ++i) {
      d.key("FN");
      d.wait(300);
      shown = shows("Arrival") && !shows("Arrival in");
    }
    EXPECT_TRUE(shown) << describeScreenTexts(d.frame());
  }
}

}  // namespace
}  // namespace sim
