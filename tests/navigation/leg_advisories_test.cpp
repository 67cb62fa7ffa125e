// The guidance's advisories on a prepared leg: when the time to the leg's end falls to the
// threshold of its kind the advisory is posted (and counted down), the waypoint alert follows,
// and the arrival at the route's end reads ", Suspended" while sequencing is suspended.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "navigation/leg_advisories.h"
#include "navigation/path_types.h"

namespace {

using G = nav::GuidanceData;

struct Posted {
  int slot, kind, action;
  std::string l1, l2, l3;
};
class RecordingSink : public nav::AlertSink {
 public:
  void post(uint8_t slot, uint8_t kind, uint8_t action, const char* l1, const char* l2, const char* l3) override {
    posts.push_back({slot, kind, action, l1, l2, l3});
  }
  void signal(uint32_t, rt::ProcessId, const uint8_t*, uint32_t) override {}
  void discrete(uint16_t number, uint8_t state) override {
    if (number == nav::kDiscreteWaypointAlert) alerts.push_back(state);
  }
  std::vector<Posted> posts;
  std::vector<uint8_t> alerts;
};

// Flying 000 at 120 kt straight at the end of a leg that ends over its fix.
class LegAdvisoriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    leg = std::make_unique<nav::GuidanceLeg>();
    nav::EndPath(leg->active).setTransType(nav::TT_OVER);
    leg->hasNext = true;
    nav::BeginPath(leg->next).setTransType(nav::TT_FLYBY);
    seq.phase = fp::SEG_MAIN;
    fix.valid = 1;
    fix.groundSpeed = 1200;
    fix.track = 0;
    g.setU16(G::kWptBearing, 0);
    s.turn.direction = nav::TURN_RIGHT;
    s.turn.shownCourse = 900;
  }
  void at(float nm) {
    g.setF32(G::kWptDist, nm);
    const nav::AdvisoryInputs in{leg.get(), &seq, &fix, &g, nullptr, mode, 0, 3000, arrived};
    nav::LegAdvisories(s, in, sink);
  }
  std::unique_ptr<nav::GuidanceLeg> leg;
  fp::SequenceState seq{};
  nav::NavFix fix{};
  nav::GuidanceData g{};
  nav::AdvisoryState s;
  uint32_t mode = 0;
  uint32_t arrived = 0;  // the guidance has found the last leg's fix passed
  RecordingSink sink;
};

TEST_F(LegAdvisoriesTest, AnOrdinaryTurnIsAnnouncedTenSecondsAhead) {
  at(0.4f);  // 12 s
  EXPECT_TRUE(sink.posts.empty());
  at(0.3f);  // 9 s
  ASSERT_EQ(sink.posts.size(), 1u);
  EXPECT_EQ(sink.posts[0].slot, 35);
  EXPECT_EQ(sink.posts[0].action, 1);
  EXPECT_EQ(sink.posts[0].kind, 2);
  EXPECT_NE(sink.posts[0].l1.find("Right to"), std::string::npos) << sink.posts[0].l1;
  EXPECT_NE(sink.posts[0].l1.find(" in 9 s"), std::string::npos) << sink.posts[0].l1;
  EXPECT_EQ(sink.alerts, (std::vector<uint8_t>{2}));
  // Further out again (a new leg geometry): withdrawn.
  s.storedDist = 0.5f;
  s.armed = 1;
  fix.track = 1800;
  g.setU16(G::kWptBearing, 1800);
  fix.groundSpeed = 100;
  at(5.0f);
  EXPECT_EQ(sink.posts.back().action, 0);
  EXPECT_EQ(sink.alerts.back(), 0);
}

TEST_F(LegAdvisoriesTest, AHoldAheadIsAnnouncedWithItsEntryThirtySecondsAhead) {
  nav::BeginPath(leg->next).setTransType(nav::TT_ENTRY);
  seq.entryInProgress = 1;
  seq.holdEntry = fp::HE_TEARDROP;
  at(1.1f);  // 33 s
  EXPECT_TRUE(sink.posts.empty());
  at(0.9f);  // 27 s
  ASSERT_EQ(sink.posts.size(), 1u);
  EXPECT_EQ(sink.posts[0].slot, 40);
  EXPECT_EQ(sink.posts[0].l1, "Teardrop");
  EXPECT_EQ(sink.posts[0].l3, "Ahead");
  EXPECT_STREQ(nav::HoldEntryText(fp::HE_PARALLEL), "Parallel");
  EXPECT_STREQ(nav::HoldEntryText(fp::HE_DIRECT_4), "Direct");
  EXPECT_STREQ(nav::HoldEntryText(0), "");
}

TEST_F(LegAdvisoriesTest, NoGroundSpeedRaisesNothingAndADiscontinuityTimesNothing) {
  fix.groundSpeed = 0;
  at(0.1f);
  EXPECT_TRUE(sink.posts.empty());
  fix.groundSpeed = 1200;
  mode = 4;
  at(0.1f);
  EXPECT_TRUE(sink.posts.empty());
}

TEST_F(LegAdvisoriesTest, TheArrivalAtTheTurnReadsSuspendedWhileSequencingIsSuspended) {
  nav::EndPath(leg->active).setTransType(nav::TT_END);
  leg->hasNext = false;
  mode = 1;
  at(0.3f);
  ASSERT_FALSE(sink.posts.empty());
  EXPECT_EQ(sink.posts.back().slot, 36);
  EXPECT_EQ(sink.posts.back().l1, " in 9 sec");
  // The fixes bring it no nearer: counted down at the ground speed, 9 s in 45 cycles, to the
  // arrival at a leg that ends without a fix of its own.
  leg->active.setType(fp::NL_VA);
  int cycles = 1;
  for (; cycles < 60 && !s.atTurn; ++cycles) at(0.3f);
  EXPECT_EQ(s.atTurn, 1u);
  EXPECT_NEAR(cycles, 46, 1);
  EXPECT_EQ(sink.posts.back().slot, 36);
  EXPECT_EQ(sink.posts.back().l1, "");
  EXPECT_EQ(sink.posts.back().l2, ", Suspended");
}

// At the last leg's fix the arrival is the guidance's finding that the aircraft has passed it:
// however long the count runs while the aircraft comes no nearer (turning round the fix), it
// stops a second short, until the fix is found passed. Every kind of leg that ends at a fix.
TEST_F(LegAdvisoriesTest, TheArrivalAtTheLastFixWaitsForTheFixToBePassed) {
  for (const uint32_t type : {fp::NL_TF, fp::NL_DF, fp::NL_CF, fp::NL_RF, fp::NL_AF}) {
    SCOPED_TRACE(type);
    s = nav::AdvisoryState{};
    sink.posts.clear();
    arrived = 0;
    leg->active.setType(type);
    nav::EndPath(leg->active).setTransType(nav::TT_END);
    leg->hasNext = false;
    at(0.3f);
    ASSERT_FALSE(sink.posts.empty());
    ASSERT_EQ(sink.posts.back().slot, 36);
    ASSERT_EQ(sink.posts.back().l1, " in 9 sec");
    for (int cycle = 0; cycle < 200; ++cycle) at(0.3f);
    EXPECT_EQ(s.atTurn, 0u);
    EXPECT_EQ(sink.posts.back().l1, " in 1 sec");
    arrived = 1;
    at(0.3f);
    EXPECT_EQ(s.atTurn, 1u);
    EXPECT_EQ(sink.posts.back().slot, 36);
    EXPECT_EQ(sink.posts.back().action, 1);
    EXPECT_EQ(sink.posts.back().l1, "");
  }
}

// An aircraft that converges on a leg ending in a fly-by (after an intercept) meets the line of
// the course after the turn well before the fix when the turn is small, or absent as before a
// discontinuity, where that line is the leg itself. Each case puts the aircraft where that
// crossing lies 0.3 nm ahead (9 s at 120 kt) with the fix still 17 s or more away: nothing is
// announced until the fix's abeam line is 10 s ahead; on the leg 0.3 nm before the fix, the turn.
struct Converging {
  double interceptDeg;  // the track's angle to the leg, converging from the right
  double along, side;   // nm before the fix and right of the leg
  uint16_t exitCourse;  // tenths, the course after the turn (the leg runs 000)
};
class ConvergingOnTheLeg : public LegAdvisoriesTest, public ::testing::WithParamInterface<Converging> {};

TEST_P(ConvergingOnTheLeg, TheTurnIsTimedToTheFixNotToTheLeg) {
  const Converging c = GetParam();
  nav::PathSegment& out = nav::EndPath(leg->active);
  out.setTransType(nav::TT_FLYBY);
  out.setCount(0);
  out.element(0).setCourse(c.exitCourse);
  nav::BeginPath(leg->next).setTransType(nav::TT_FLYBY);
  leg->active.setType(fp::NL_TF);
  leg->legCourse = 0;
  const auto from = [&](double along, double side) {
    g.setU16(G::kWptBearing, static_cast<uint16_t>(std::lround(3600 - std::atan2(side, along) * 1800 / M_PI)) % 3600);
    g.setF32(G::kXtk, static_cast<float>(-side));
    at(static_cast<float>(std::hypot(along, side)));
  };
  fix.track = static_cast<uint16_t>(std::lround(3600 - c.interceptDeg * 10));
  for (int i = 0; i < 10; ++i) from(c.along - i * 0.0067, c.side - i * 0.0067 * std::tan(c.interceptDeg * M_PI / 180));
  EXPECT_TRUE(sink.posts.empty()) << "raised " << c.along / 2 * 60 << " s before the fix: " << sink.posts[0].l1;
  EXPECT_EQ(s.armed, 0u);
  // Captured, on the leg.
  s = nav::AdvisoryState{};
  s.turn.direction = nav::TURN_RIGHT;
  s.turn.shownCourse = 900;
  sink.posts.clear();
  fix.track = 0;
  from(0.3, 0.0);
  ASSERT_FALSE(sink.posts.empty());
  EXPECT_EQ(sink.posts.back().slot, 35);
  EXPECT_NE(sink.posts.back().l1.find(" in 9 s"), std::string::npos) << sink.posts.back().l1;
}

INSTANTIATE_TEST_SUITE_P(Angles, ConvergingOnTheLeg,
                         ::testing::Values(Converging{16, 4.3, 0.083, 0}, Converging{20, 1.07, 0.103, 0},
                                           Converging{25, 0.68, 0.127, 0}, Converging{29, 0.56, 0.145, 0},
                                           Converging{20, 1.07, 0.103, 50}, Converging{16, 4.3, 0.083, 3570}));

}  // namespace
