#include "navigation/roll_steering.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using nav::RollSteering;
using nav::RollSteeringState;

TEST(FloorMod, IsNeverNegativeForAPositiveModulus) {
  EXPECT_DOUBLE_EQ(nav::FloorMod(370.0, 360.0), 10.0);
  EXPECT_DOUBLE_EQ(nav::FloorMod(-10.0, 360.0), 350.0);
  EXPECT_DOUBLE_EQ(nav::FloorMod(-720.0, 360.0), 0.0);
  EXPECT_DOUBLE_EQ(nav::FloorMod(359.5, 360.0), 359.5);
}

// The track filter halves the step to the new track each call; the first call takes the track as
// it is, with no rate; across north the filter follows the short way round.
TEST(RollSteering, TrackFilterStartsWithoutRateAndFollowsTheShortWay) {
  RollSteeringState s;
  RollSteering(s, 900, 0.0f, 900, 1.0f, 0, 1000);
  EXPECT_DOUBLE_EQ(s.filtTrack, 90.0);
  RollSteering(s, 900, 0.0f, 1000, 1.0f, 0, 1000);
  EXPECT_DOUBLE_EQ(s.prevFiltTrack, 90.0);
  EXPECT_DOUBLE_EQ(s.filtTrack, 95.0);

  RollSteeringState n;
  n.filtTrack = 359.0;
  RollSteering(n, 0, 0.0f, 10, 1.0f, 0, 1000);  // 001 after 359: half way is 000, not 180
  EXPECT_NEAR(n.filtTrack, 0.0, 1e-9);
}

TEST(RollSteering, OnTrackTheCommandSettlesAtZero) {
  RollSteeringState s;
  s.rollCmd = 9.0;  // left over from a turn
  const double expect[] = {7, 5, 3, 1, 0, 0, 0};
  for (double e : expect) EXPECT_DOUBLE_EQ(RollSteering(s, 1234, 0.0f, 1234, 1.5f, 0, 1400), e);
}

// Beyond the capture width the law steers a 45-degree intercept; the bank is limited to 4 v / 20
// degrees (30 from 150 kt on) and moves 2 degrees a call.
TEST(RollSteering, FarOffTrackBanksTowardsTheTrackUpToTheLimitTwoDegreesAStep) {
  struct Row {
    uint32_t gs;
    float xtd;
    double limit;  // signed: right positive
  } rows[] = {
      {1000, 2.0f, 20.0},   // 100 kt, left of the track: right turn, 20 degrees at most
      {1000, -2.0f, -20.0}, // right of it: left turn
      {1500, 2.0f, 30.0},   // 150 kt: 30
      {3000, -5.0f, -30.0}, // faster: still 30
      {500, 1.2f, 10.0},    // 50 kt, between 0.6 and 1 capture widths: still the 45-degree heading
  };
  for (const Row& r : rows) {
    RollSteeringState s;
    double last = 0;
    for (int i = 1; i <= 20; ++i) {
      const double cmd = RollSteering(s, 900, r.xtd, 900, 1.5f, 0, r.gs);
      EXPECT_LE(std::fabs(cmd - last), 2.0 + 1e-9);
      EXPECT_DOUBLE_EQ(cmd, std::copysign(std::min(2.0 * i, std::fabs(r.limit)), r.limit)) << r.gs << " step " << i;
      last = cmd;
    }
  }
  // Once the track is the intercept heading the command comes back towards wings level.
  RollSteeringState s;
  s.rollCmd = 20.0;
  for (int i = 0; i < 15; ++i) RollSteering(s, 900, 2.0f, 1350, 1.5f, 0, 1000);
  EXPECT_NEAR(s.rollCmd, 0.0, 1e-6);
}

// In a turn on the path the command is the path's bank.
TEST(RollSteering, OnAnArcTheCommandIsThePathBank) {
  RollSteeringState s;
  double cmd = 0;
  for (int i = 0; i < 10; ++i) cmd = RollSteering(s, 450, 0.0f, 450, 2.0f, 150, 1000);
  EXPECT_DOUBLE_EQ(cmd, 15.0);
  RollSteeringState l;
  for (int i = 0; i < 10; ++i) cmd = RollSteering(l, 450, 0.0f, 450, 2.0f, -120, 1000);
  EXPECT_DOUBLE_EQ(cmd, -12.0);
}

// The constants are parameters: a bank limit of 5 holds an arc of 15 degrees to 5 either way, and
// the steering gain scales the command (below the 20-degree limit of 100 kt).
TEST(RollSteering, TheParametersAreTheOnesFlown) {
  nav::RollParameters k;
  k.bankLimit = 5.0;
  RollSteeringState s;
  double cmd = 0;
  for (int i = 0; i < 10; ++i) cmd = RollSteering(s, 450, 0.0f, 450, 2.0f, 150, 1000, k);
  EXPECT_DOUBLE_EQ(cmd, 5.0);
  RollSteeringState l;
  for (int i = 0; i < 10; ++i) cmd = RollSteering(l, 450, 0.0f, 450, 2.0f, -120, 1000, k);
  EXPECT_DOUBLE_EQ(cmd, -5.0);
  // On the line at 100 kt, 10 degrees left of the desired track: (g x 10)^1.25 once settled.
  for (const double gain : {0.75, 1.0}) {
    nav::RollParameters p;
    p.gain = gain;
    RollSteeringState t;
    for (int i = 0; i < 20; ++i) cmd = RollSteering(t, 900, 0.0f, 800, 5.0f, 0, 1000, p);
    EXPECT_NEAR(cmd, std::pow(gain * 10.0, 1.25), 1e-9) << gain;
  }
}

// Turning fast (bank error above 3) with the track within 15 degrees of the course that must not
// be turned through, the command goes to the limit on the side of the turn rate.
TEST(RollSteering, SaturatesNearTheReferenceCourse) {
  // Desired track 000 on the track; flying 174 the law steers left (the reference course is 180).
  RollSteeringState s;
  EXPECT_DOUBLE_EQ(RollSteering(s, 0, 0.0f, 1740, 1.0f, 0, 1000), -2.0);
  // Filtered 175, turning right at 5 degrees a second: 25 degrees of bank error, within 15 of the
  // reference: the command goes right, to the limit, 2 degrees a step.
  EXPECT_DOUBLE_EQ(RollSteering(s, 0, 0.0f, 1760, 1.0f, 0, 1000), 0.0);
  // The same turn 35 degrees from the reference is steered: on to the left.
  RollSteeringState far;
  EXPECT_DOUBLE_EQ(RollSteering(far, 0, 0.0f, 1440, 1.0f, 0, 1000), -2.0);
  EXPECT_DOUBLE_EQ(RollSteering(far, 0, 0.0f, 1460, 1.0f, 0, 1000), -4.0);
}

TEST(RollSteering, ACrossTrackThatIsNoNumberKeepsTheLastCommand) {
  RollSteeringState s;
  for (int i = 0; i < 3; ++i) RollSteering(s, 900, 2.0f, 900, 1.5f, 0, 1000);
  EXPECT_DOUBLE_EQ(s.rollCmd, 6.0);
  EXPECT_DOUBLE_EQ(RollSteering(s, 900, std::numeric_limits<float>::quiet_NaN(), 900, 1.5f, 0, 1000), 6.0);
  EXPECT_DOUBLE_EQ(RollSteering(s, 900, 2.0f, 900, std::numeric_limits<float>::quiet_NaN(), 0, 1000), 6.0);
  EXPECT_DOUBLE_EQ(RollSteering(s, 900, 2.0f, 900, 1.5f, 0, 1000), 8.0);
}

TEST(TurnAdvisoryText, KindCourseAndSecondsToGo) {
  struct Row {
    uint32_t kind, prefix;
    uint16_t course;
    uint32_t time;
    const char* expect;
  } rows[] = {
      {1, 0, 900, 44, "Left to \x8A" "090& in 4 s"},
      {1, 0, 900, 4, "Left to \x8A" "090& now"},   // 0.4 s
      {2, 1, 455, 95, "Right to \x8C" "046& in 10 s"},
      {2, 3, 0x8000 | 1234, 5, "Right to \x8B" "123\x9F in 1 s"},  // a true course
      {0, 2, 3596, 0, "Next \x8D" "360& now"},
      {1, 0, 900, 105, "Steep Turn Ahead"},          // 10.5 s rounds to 11
      {0, 0, 0, 0xFFFFFFFFu, "Steep Turn Ahead"},
      {5, 9, 100, 0, " 010& now"},                   // outside the tables: the fields stay empty
  };
  for (const Row& r : rows) {
    char text[48];
    const int n = nav::TurnAdvisoryText(r.kind, r.prefix, r.course, r.time, text, sizeof text);
    EXPECT_EQ(std::string(text), r.expect) << r.time;
    EXPECT_EQ(n, static_cast<int>(std::string(r.expect).size()));
  }
  char small[8];
  EXPECT_EQ(nav::TurnAdvisoryText(1, 0, 900, 44, small, sizeof small), 7);
  EXPECT_EQ(std::string(small), "Left to");
}

TEST(TimeToTurnText, WholeSecondsOrNothing) {
  struct Row {
    uint32_t time;
    const char* expect;
  } rows[] = {{95, " in 10 sec"}, {4, ""}, {5, " in 1 sec"}, {0, ""}, {1234, " in 123 sec"}};
  for (const Row& r : rows) {
    char text[32] = "x";
    EXPECT_EQ(nav::TimeToTurnText(r.time, text, sizeof text), static_cast<int>(std::string(r.expect).size()));
    EXPECT_EQ(std::string(text), r.expect);
  }
}

}  // namespace
