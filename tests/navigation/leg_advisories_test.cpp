// The guidance's advisories on a prepared leg: when the time to the leg's end falls to the
// threshold of its kind the advisory is posted (and counted down), the waypoint alert follows,
// and the arrival at the route's end reads ", Suspended" while sequencing is suspended.
#include <gtest/gtest.h>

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
    const nav::AdvisoryInputs in{leg.get(), &seq, &fix, &g, nullptr, mode, 0, 3000};
    nav::LegAdvisories(s, in, sink);
  }
  std::unique_ptr<nav::GuidanceLeg> leg;
  fp::SequenceState seq{};
  nav::NavFix fix{};
  nav::GuidanceData g{};
  nav::AdvisoryState s;
  uint32_t mode = 0;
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
  // The fixes bring it no nearer: counted down at the ground speed, 9 s in 45 cycles.
  int cycles = 1;
  for (; cycles < 60 && !s.atTurn; ++cycles) at(0.3f);
  EXPECT_EQ(s.atTurn, 1u);
  EXPECT_NEAR(cycles, 46, 1);
  EXPECT_EQ(sink.posts.back().slot, 36);
  EXPECT_EQ(sink.posts.back().l1, "");
  EXPECT_EQ(sink.posts.back().l2, ", Suspended");
}

}  // namespace
