// A Direct-To to a fix that carries a hold, through the whole unit and its keys on the virtual
// clock: the flight scenarios' Active plan WPTA -> WPTB -> WPTC (WPTB 6 nm north of WPTA, WPTC 6
// nm east of WPTB) flown by the simulator in automatic track mode. The pilot lays a hold at WPTB
// from the Direct-To page and then makes a Direct-To to WPTB from the same page, off the leg to
// it. The aircraft is flown to WPTB and over it and holds there. Positions are checked against
// the test's own Vincenty figures (support/geodesic_reference.h): the racetrack's outline is
// worked out here from the hold the pilot entered (its inbound course and turn side).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "driver/sim_driver.h"
#include "driver/text_finder.h"
#include "flightplan/fp_ops.h"
#include "map/sim_ctl.h"
#include "navigation/p_navexe.h"
#include "navigation/p_positi.h"
#include "plan_drive.h"
#include "support/geodesic_reference.h"

namespace sim {
namespace {

using testsupport::CourseTo;
using testsupport::GeoPoint;
using testsupport::NmApart;
using testsupport::PointAlong;

constexpr double kPi = 3.14159265358979323846;
double deg(int32_t semicircles) { return semicircles * (180.0 / 2147483648.0); }
// WPTB as plan-drive makes it.
const GeoPoint kB{46.9, 7.5};
// The turn at the bank limit (23 degrees), no tighter than a standard-rate turn.
double turnRadius(double knots) {
  return std::max(knots * knots / (68625.0 * std::tan(23.0 * kPi / 180.0)), knots / (3.0 * kPi / 180.0 * 3600.0));
}
double rollIn(double knots) { return 23.0 / 5.0 * knots / 3600.0; }

class HoldDirectToFlight : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(passStartUp(d));
    ASSERT_TRUE(WaitForPlans(d));
    ASSERT_TRUE(PrepareFlightPlan(d));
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
  // The Direct-To page on its list of the Active plan, the row `down` rows below the first (WPTA)
  // selected: 1 WPTB, 2 WPTC.
  void directToPageOn(int down) {
    d.key("DTO");
    d.wait(1500);
    ASSERT_TRUE(shows("FlyLeg")) << describeScreenTexts(d.frame());
    d.key("LARGE_CCW", 15);
    d.wait(300);
    d.key("LARGE_CW", down);
    d.wait(500);
  }
  void directToPageOnWptb() { directToPageOn(1); }
  // The inbound course (true) and turn side of the pilot's hold in the Active list.
  struct HoldSet {
    double inbound = -1;
    uint32_t turn = 0;
  };
  HoldSet pilotsHold() {
    return exclusive([] {
      HoldSet h;
      const fp::NavPlan& p = fp::FpSlot(fp::FP_ACT).nav();
      for (int i = 0; i < p.length(); ++i)
        if (p.leg[i].type() == fp::NL_HM) {
          h.inbound = (p.leg[i].course() & 0x7FFF) / 10.0;
          h.turn = p.leg[i].legFlags() & 3;
        }
      return h;
    });
  }
  // Flies on at `kt` over `fix` (the direct leg to it active) and round the hold there: the
  // aircraft comes over the fix, the hold becomes the active leg, and the aircraft flies the
  // racetrack (within a turn's diameter of its outline: the inbound straight ending at the fix,
  // the outbound a minute long, the turns to the pilot's side) and comes back to the fix, nothing
  // suspended unasked.
  void overTheFixAndRoundTheHold(GeoPoint fix, const char* ident, double kt, HoldSet hold) {
    const std::string heldLeg = std::string("HM ") + ident;
    double closest = 1e9;
    bool suspended = false;
    for (int i = 0; i < 300; ++i) {
      d.wait(1000);
      const double dB = NmApart(here(), fix);
      suspended = suspended || seqMode() == nav::SEQ_GUIDANCE;
      if (dB < closest) closest = dB;
      else if (closest < 0.5 && dB > closest + 0.1) break;
    }
    EXPECT_LT(closest, 0.1 + rollIn(kt) / 2);
    EXPECT_FALSE(suspended);
    ASSERT_EQ(activeLeg(), heldLeg) << ::testing::PrintToString(activeList().legs);

    // The racetrack on the plane at the fix: u along the inbound course (the fix at 0, the
    // outbound a minute back), v across it to the hold's side.
    const double r = turnRadius(kt), legNm = kt / 60.0, side = hold.turn == 1 ? -1.0 : 1.0;
    const auto offRacetrack = [&](GeoPoint p) {
      const double dist = NmApart(fix, p), a = (CourseTo(fix, p) - hold.inbound) * kPi / 180.0;
      const double u = dist * std::cos(a), v = side * dist * std::sin(a);
      const double cu = std::clamp(u, -legNm, 0.0);
      return std::fabs(std::hypot(u - cu, v - r) - r);
    };
    double worst = 0;
    bool away = false, back = false, held = true;
    for (int i = 0; i < 600 && !back; ++i) {
      d.wait(1000);
      const GeoPoint p = here();
      worst = std::max(worst, offRacetrack(p));
      held = held && activeLeg() == heldLeg;
      suspended = suspended || seqMode() == nav::SEQ_GUIDANCE;
      const double dB = NmApart(p, fix);
      if (dB > 2.0) away = true;
      if (away && dB < 0.5) back = true;
    }
    EXPECT_TRUE(held) << "the hold was left";
    EXPECT_TRUE(back) << "not back at the fix after a circuit";
    EXPECT_LT(worst, 2 * r) << "outside the racetrack's protected area";
    EXPECT_FALSE(suspended);
  }
  // The Active list's legs ("DF WPTB") and its active leg.
  struct Legs {
    std::vector<std::string> legs;
    int active = -1;
  };
  Legs activeList() {
    return exclusive([] {
      Legs out;
      const fp::NavPlan& p = fp::FpSlot(fp::FP_ACT).nav();
      for (int i = 0; i < p.length(); ++i) {
        std::string id = p.leg[i].to().ident;
        if (!id.empty() && id[0] == '#') id.erase(0, 1);
        while (!id.empty() && (id.back() == ' ' || id.back() == 0)) id.pop_back();
        out.legs.push_back(std::string(fp::kNavLegTypeNames[p.leg[i].type()]) + " " + id);
      }
      out.active = p.activeLeg();
      return out;
    });
  }
  std::string activeLeg() {
    const Legs l = activeList();
    return l.active >= 0 && l.active < static_cast<int>(l.legs.size()) ? l.legs[l.active] : "none";
  }
  uint32_t seqMode() {
    return exclusive([] { return nav::NavexeState().seqMode; });
  }

  SimDriver d;
};

// On the leg to WPTB, 5 nm from it and 1.7 nm west of the leg, the pilot lays a hold at WPTB
// (its row, "Hold", ENT: one-minute legs) and then, at 200 kt, makes a Direct-To to WPTB (its
// row, ENT). The direct leg is flown first and the hold after it: the aircraft comes over WPTB,
// the hold becomes the active leg, and the aircraft flies the racetrack (within a turn's
// diameter of its outline: the inbound straight ending at WPTB, the outbound a minute long, the
// turns to the pilot's side) and comes back to WPTB, nothing suspended unasked.
TEST_F(HoldDirectToFlight, ADirectToTheFixOfAHoldGoesToTheFixAndHoldsThere) {
  const double kt = 200;
  place(PointAlong(kB, 200.0, 5.0), 0.0, 0);
  ASSERT_NO_FATAL_FAILURE(directToPageOnWptb());
  d.key("LINE4");  // FlyLeg
  d.wait(1500);
  ASSERT_EQ(activeLeg(), "TF WPTB");

  ASSERT_NO_FATAL_FAILURE(directToPageOnWptb());
  d.key("LINE2");  // Hold
  d.wait(1000);
  ASSERT_TRUE(shows("Hold at")) << describeScreenTexts(d.frame());
  d.key("ENT");
  d.wait(1000);
  const HoldSet hold = pilotsHold();
  ASSERT_GE(hold.inbound, 0) << ::testing::PrintToString(activeList().legs);

  speed(kt);
  d.wait(10'000);
  ASSERT_NO_FATAL_FAILURE(directToPageOnWptb());
  d.key("ENT");
  d.wait(1000);
  const Legs list = activeList();
  ASSERT_EQ(activeLeg(), "DF WPTB") << ::testing::PrintToString(list.legs);
  ASSERT_LT(list.active + 1, static_cast<int>(list.legs.size()));
  EXPECT_EQ(list.legs[list.active + 1], "HM WPTB") << ::testing::PrintToString(list.legs);
  overTheFixAndRoundTheHold(kB, "WPTB", kt, hold);
}

// The route flown to its end: 2 nm short of WPTC on the last leg at 250 kt, to "Arrival" and on
// a mile past WPTC. Then the pilot lays a hold at WPTC from the Direct-To page and makes a
// Direct-To to WPTC from it: the aircraft turns back, is flown over WPTC and holds there.
TEST_F(HoldDirectToFlight, AfterTheArrivalADirectToTheHeldLastFixGoesBackToItAndHolds) {
  const double kt = 250;
  const GeoPoint c{kB.lat, kB.lon + 6.0 / (60.0 * std::cos(kB.lat * kPi / 180.0))};  // as plan-drive lays it
  place(PointAlong(c, 270.0, 2.0), 90.0, 0);
  ASSERT_NO_FATAL_FAILURE(directToPageOn(2));
  d.key("LINE4");  // FlyLeg
  d.wait(1500);
  ASSERT_EQ(activeLeg(), "TF WPTC");
  speed(kt);
  bool arrived = false;
  for (int i = 0; i < 120 && !(arrived && NmApart(here(), c) > 1.0); ++i) {
    d.wait(1000);
    arrived = arrived || shows("Arrival");
  }
  ASSERT_TRUE(arrived) << "no arrival at WPTC";
  ASSERT_GT(NmApart(here(), c), 1.0);

  ASSERT_NO_FATAL_FAILURE(directToPageOn(2));
  d.key("LINE2");  // Hold
  d.wait(1000);
  ASSERT_TRUE(shows("Hold at")) << describeScreenTexts(d.frame());
  d.key("ENT");
  d.wait(1000);
  const HoldSet hold = pilotsHold();
  ASSERT_GE(hold.inbound, 0) << ::testing::PrintToString(activeList().legs);

  ASSERT_NO_FATAL_FAILURE(directToPageOn(2));
  d.key("ENT");
  d.wait(1000);
  const Legs list = activeList();
  ASSERT_EQ(activeLeg(), "DF WPTC") << ::testing::PrintToString(list.legs);
  ASSERT_LT(list.active + 1, static_cast<int>(list.legs.size()));
  EXPECT_EQ(list.legs[list.active + 1], "HM WPTC") << ::testing::PrintToString(list.legs);
  overTheFixAndRoundTheHold(c, "WPTC", kt, hold);
}

}  // namespace
}  // namespace sim
