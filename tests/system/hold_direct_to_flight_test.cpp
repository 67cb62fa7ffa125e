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

#include "driver/text_finder.h"
#include "flightplan/fp_ops.h"
#include "navigation/guidance_data.h"
#include "navigation/p_navexe.h"
#include "navigation/p_navgui.h"
#include "support/geodesic_reference.h"
#include "support/plan_flight.h"

namespace sim {
namespace {

using testsupport::CourseTo;
using testsupport::GeoPoint;
using testsupport::NmApart;
using testsupport::PointAlong;

constexpr double kPi = 3.14159265358979323846;
// The turn at the bank limit (23 degrees), no tighter than a standard-rate turn.
double turnRadius(double knots) {
  return std::max(knots * knots / (68625.0 * std::tan(23.0 * kPi / 180.0)), knots / (3.0 * kPi / 180.0 * 3600.0));
}

class HoldDirectToFlight : public testsupport::PlanFlightTest {
 protected:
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
  // The Direct-To to the held fix `ident`, the row `down` on the Direct-To page, ENT: the direct
  // leg to it is the active leg, and the hold follows it.
  void directToHeldFix(int down, const char* ident) {
    ASSERT_NO_FATAL_FAILURE(directToPageOn(down));
    d.key("ENT");
    d.wait(1000);
    const Legs list = activeList();
    ASSERT_EQ(activeLeg(), std::string("DF ") + ident) << ::testing::PrintToString(list.legs);
    ASSERT_LT(list.active + 1, static_cast<int>(list.legs.size()));
    EXPECT_EQ(list.legs[list.active + 1], std::string("HM ") + ident) << ::testing::PrintToString(list.legs);
  }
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
  ASSERT_NO_FATAL_FAILURE(layHoldOnDirectToPage());
  const HoldSet hold = pilotsHold();
  ASSERT_GE(hold.inbound, 0) << ::testing::PrintToString(activeList().legs);

  speed(kt);
  d.wait(10'000);
  ASSERT_NO_FATAL_FAILURE(directToHeldFix(1, "WPTB"));
  overTheFixAndRoundTheHold(kB, "WPTB", kt, hold);
}

// The route flown to its end: 2 nm short of WPTC on the last leg at 250 kt, to "Arrival" and on
// a mile past WPTC. Then the pilot lays a hold at WPTC from the Direct-To page and makes a
// Direct-To to WPTC from it: the aircraft turns back, is flown over WPTC and holds there.
TEST_F(HoldDirectToFlight, AfterTheArrivalADirectToTheHeldLastFixGoesBackToItAndHolds) {
  const double kt = 250;
  const GeoPoint c = kC;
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
  ASSERT_NO_FATAL_FAILURE(layHoldOnDirectToPage());
  const HoldSet hold = pilotsHold();
  ASSERT_GE(hold.inbound, 0) << ::testing::PrintToString(activeList().legs);

  ASSERT_NO_FATAL_FAILURE(directToHeldFix(2, "WPTC"));
  overTheFixAndRoundTheHold(c, "WPTC", kt, hold);
}

// On the leg to WPTB at 160 kt, the pilot lays a hold at WPTC (the route's last fix) from the
// Direct-To page, turns at WPTB onto the leg to WPTC, presses SUSP 2 nm short of WPTC and flies on
// straight over it; SUSP is pressed again 2 (6) nm past WPTC. The hold is flown from WPTC: the
// leg to WPTC stays active and its guidance valid while the aircraft is steered back, it comes over
// WPTC at the first approach (within a turn's roll-in), the hold is taken up there, and the
// aircraft flies the racetrack about WPTC (within a turn's diameter of its outline).
class SuspendedPastHeldFix : public HoldDirectToFlight, public ::testing::WithParamInterface<double> {
 protected:
  bool guidanceValid() {
    return exclusive([] { return nav::NavguiState().guidance.u32(nav::GuidanceData::kLateralValid) != 0; });
  }
};

TEST_P(SuspendedPastHeldFix, SuspReleasedPastTheHeldFixFliesBackToItAndHoldsThere) {
  const double kt = 160, pastNm = GetParam();
  const GeoPoint c = kC;
  place(PointAlong(kB, 180.0, 4.0), 0.0, 0);
  ASSERT_NO_FATAL_FAILURE(directToPageOnWptb());
  d.key("LINE4");  // FlyLeg
  d.wait(1500);
  ASSERT_EQ(activeLeg(), "TF WPTB");
  ASSERT_NO_FATAL_FAILURE(directToPageOn(2));
  ASSERT_NO_FATAL_FAILURE(layHoldOnDirectToPage());
  const HoldSet hold = pilotsHold();
  ASSERT_GE(hold.inbound, 0) << ::testing::PrintToString(activeList().legs);
  const Legs list = activeList();
  ASSERT_EQ(list.legs.back(), "HM WPTC") << ::testing::PrintToString(list.legs);
  ASSERT_EQ(activeLeg(), "TF WPTB");

  // Round WPTB onto the leg to WPTC, SUSP 2 nm short of WPTC, on over it.
  speed(kt);
  bool near = false;
  for (int i = 0; i < 3000 && !near; ++i) {
    d.wait(100);
    near = activeLeg() == "TF WPTC" && NmApart(here(), c) <= 2.0;
  }
  ASSERT_TRUE(near) << "never 2 nm short of WPTC on the leg to it";
  d.key("SUSP");
  d.wait(200);
  ASSERT_EQ(seqMode(), nav::SEQ_SUSP);
  double closest = 1e9;
  bool past = false;
  for (int i = 0; i < 3000 && !past; ++i) {
    d.wait(100);
    const GeoPoint p = here();
    closest = std::min(closest, NmApart(p, c));
    past = closest < 0.2 && NmApart(p, c) >= pastNm && std::fabs(std::remainder(CourseTo(c, p) - 90.0, 360.0)) < 30;
  }
  ASSERT_TRUE(past) << "never " << pastNm << " nm past WPTC; nearest " << closest;
  ASSERT_EQ(activeLeg(), "TF WPTC") << "WPTC left while suspended";

  // SUSP off: steered back, WPTC is come over at the first approach, the leg to it left for the
  // hold there, the guidance valid all the way back.
  d.key("SUSP");
  d.wait(200);
  ASSERT_NE(seqMode(), nav::SEQ_SUSP);
  const double released = NmApart(here(), c);
  double back = 1e9, leftAt = -1;
  bool flagged = false;
  for (int i = 0; i < 600; ++i) {
    d.wait(1000);
    const double dC = NmApart(here(), c);
    const bool held = activeLeg() == "HM WPTC";
    if (held && leftAt < 0) leftAt = dC;
    flagged = flagged || (!held && !guidanceValid());
    if (dC < back) back = dC;
    else if (back < released - 0.5 && dC > back + 0.1) break;
  }
  EXPECT_LT(back, 0.1 + rollIn(kt)) << "not flown back over WPTC";
  EXPECT_GE(leftAt, 0) << "the hold never taken up";
  EXPECT_LT(leftAt, 0.1 + rollIn(kt)) << "the hold taken up away from WPTC";
  EXPECT_FALSE(flagged) << "the guidance flagged on the way back to WPTC";

  // Round the racetrack at WPTC: u along the inbound course (WPTC at 0, the outbound a minute
  // back), v across it to the hold's side.
  const double r = turnRadius(kt), legNm = kt / 60.0, side = hold.turn == 1 ? -1.0 : 1.0;
  double worst = 0;
  bool away = false, again = false;
  for (int i = 0; i < 600 && !again; ++i) {
    d.wait(1000);
    const GeoPoint p = here();
    const double dist = NmApart(c, p), a = (CourseTo(c, p) - hold.inbound) * kPi / 180.0;
    const double u = dist * std::cos(a), v = side * dist * std::sin(a);
    worst = std::max(worst, std::fabs(std::hypot(u - std::clamp(u, -legNm, 0.0), v - r) - r));
    if (dist > 2.0) away = true;
    if (away && dist < 0.5) again = true;
  }
  EXPECT_EQ(activeLeg(), "HM WPTC");
  EXPECT_TRUE(again) << "not back at WPTC after a circuit";
  EXPECT_LT(worst, 2 * r) << "outside the racetrack at WPTC";
}

INSTANTIATE_TEST_SUITE_P(NmPast, SuspendedPastHeldFix, ::testing::Values(2.0, 6.0));

}  // namespace
}  // namespace sim
