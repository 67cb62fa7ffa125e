// The guidance process on the virtual clock: the real position process flies the simulated
// aircraft along the guidance roll command, the test answers the sequencing requests as the
// executive does, and positions are checked against great circles computed here.
#include "navigation/p_navexe.h"
#include "navigation/p_navgui.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "navigation/leg_paths.h"
#include "navigation/p_positi.h"
#include "navigation/roll_steering.h"
#include "navigation/guidance_bench.h"
#include "navigation/position_test_env.h"
#include "navigation/route_path.h"
#include "runtime/process_ids.h"
#include "sphere_ref.h"

namespace {

using G = nav::GuidanceData;
using sref::At;
using sref::Pos;

// ---------------------------------------------------------------- pure rules
TEST(GuidanceRules, HoldEntryByTheAngleOffTheInboundCourse) {
  // Each offset sits at or next to a sector edge. For a left turn 70.0 degrees is still a direct
  // entry and 70.1 is already parallel, so an inclusive comparison turned exclusive fails here.
  struct Case {
    uint32_t dir;
    int off;  // present track minus inbound course, tenths
    uint32_t entry;
  } cases[] = {
      {nav::TURN_LEFT, 700, fp::HE_DIRECT_4},   {nav::TURN_LEFT, 701, fp::HE_PARALLEL},
      {nav::TURN_LEFT, 1800, fp::HE_TEARDROP},  {nav::TURN_LEFT, 2500, fp::HE_DIRECT_4},
      {nav::TURN_LEFT, 2501, fp::HE_DIRECT_3},  {nav::TURN_RIGHT, 1100, fp::HE_DIRECT_3},
      {nav::TURN_RIGHT, 1101, fp::HE_TEARDROP}, {nav::TURN_RIGHT, 1801, fp::HE_PARALLEL},
      {nav::TURN_RIGHT, 2900, fp::HE_DIRECT_3}, {nav::TURN_RIGHT, 2901, fp::HE_DIRECT_4},
  };
  for (const Case& c : cases)
    for (int inbound : {0, 900, 3500}) {
      // Wraps the sum back into 0 to 3599: inbound 3500 with offset 700 gives 4200, hence track
      // 600. The three inbound courses show that only the difference decides the entry.
      const uint16_t track = static_cast<uint16_t>((inbound + c.off) % 3600);
      EXPECT_EQ(nav::HoldEntryFor(track, static_cast<uint16_t>(inbound), c.dir), c.entry)
          << c.dir << " " << c.off << " inbound " << inbound;
    }
}

// The seconds are added before rounding, and 30 or more round up: 12:00:00 plus 90 s is 12:01:30,
// shown as 12:02. The hour wraps at midnight, as 23:59:30 becomes 00:00.
TEST(GuidanceRules, ArrivalTimeRoundsToTheMinuteAndCarriesIntoTheHour) {
  struct Case {
    uint32_t ttg;
    uint8_t h, m, s, eh, em;
  } cases[] = {
      {0, 10, 59, 29, 10, 59}, {0, 10, 59, 30, 11, 0},  {0, 10, 59, 59, 11, 0},
      {0, 23, 59, 30, 0, 0},   {90, 12, 0, 0, 12, 2},   {3600, 23, 30, 0, 0, 30},
  };
  for (const Case& c : cases) {
    // 99 is neither an hour nor a minute, so an output left unwritten fails the comparison.
    uint8_t h = 99, m = 99;
    nav::GuidanceEta(c.ttg, c.h, c.m, c.s, &h, &m);
    EXPECT_EQ(h, c.eh) << int(c.h) << ":" << int(c.m) << ":" << int(c.s) << " + " << c.ttg;
    EXPECT_EQ(m, c.em) << int(c.h) << ":" << int(c.m) << ":" << int(c.s) << " + " << c.ttg;
  }
}

// ---------------------------------------------------------------- the process in flight
class Guidance : public navtest::GuidanceBench {
 protected:
  Guidance() : GuidanceBench({rt::kA743Process, rt::kCdiProcess, rt::kNavexeProcess}) {}
  void SetUp() override {
    GuidanceBench::SetUp();
    plan = std::make_unique<fp::NavPlan>();
    std::memset(plan.get(), 0, sizeof(fp::NavPlan));
    plan->setRevision(7);
  }

  // Appends a leg at index length() and raises the length last, so slot and ident share a number,
  // W00 being the first. Callers must add no more than fp::kNavLegs legs. The returned reference
  // points into plan.
  fp::NavLeg& add(uint32_t type, Pos p) {
    fp::NavLeg& l = plan->leg[plan->length()];
    db::WptRec w;
    w.type = 1;
    std::snprintf(w.ident, sizeof w.ident, "W%02d", plan->length());
    w.lat = p.lat;
    w.lon = p.lon;
    l.setTo(w);
    l.setType(type);
    l.setPathStale(1);
    nav::SetLegSpeed(l, 1200);
    plan->setLength(static_cast<uint8_t>(plan->length() + 1));
    return l;
  }
  void sendPlan(int16_t active) {
    plan->setActiveLeg(active);
    sendActivePlan(*plan, static_cast<uint16_t>(active));
  }
  void sendPair(int index, uint8_t planByte) { sendLegPair(*plan, index, planByte); }
  std::vector<navtest::Received> requests() const { return from(rt::kNavexeProcess, nav::NAVEXE_SIG_LEG_SEQUENCE); }
  // One cycle; the test answers each new sequencing request with the next two legs, as the
  // executive does, unless told not to.
  void step(bool answer = true) {
    run(200);
    // This list holds every request since the start, not just the new ones, so answered marks how
    // far earlier steps got. It advances even with answer false: a request skipped that way is
    // never answered by a later step, and the test must call sendPair itself.
    const auto r = requests();
    for (; answered < r.size(); ++answered) {
      const fp::SequenceState s = fp::SequenceStateRead(r[answered].payload.data());
      // A request names the leg being left, so leg 0 is answered with the pair starting at 1. On
      // the last leg nothing follows and no answer is sent.
      if (answer && s.leg + 1 < plan->length()) sendPair(s.leg + 1, plan->revision());
    }
    run(0);
  }
  // Returns a copy, so a test can hold one cycle's values while the process runs on.
  nav::GuidanceData guidance() const { return nav::NavguiState().guidance; }
  void fly(Pos start, float trackDeg) {
    nav::SimData s = nav::SimData::Defaults();
    s.setLatitude(static_cast<float>(start.lat * db::kDegPerSemicircle));
    s.setLongitude(static_cast<float>(start.lon * db::kDegPerSemicircle));
    s.setTrack(trackDeg);
    s.setSpeed(120);
    s.setAltitude(5000);
    s.setTrackMode(1);
    s.bumpPositionCount();
    s.bumpTrackCount();
    simData(s);
    operatingMode(2);
    // The executive finds the GPS solution usable.
    exclusive([&] {
      uint8_t* st = rt::g2s_alloc(nav::kU32SignalBytes);
      rt::wrU32(st, nav::kSigPayload, 0);
      rt::g2s_output(nav::GUID_SIG_GPS_STATUS, rt::kNavexeProcess, rt::kNavguiProcess, st);
    });
    run(200);
  }
  // Read from the GPS item rather than from the guidance state, so track errors are measured
  // independently of what guidance believes. The units are semicircles, as fly() takes them.
  Pos position() {
    const rt::GpsData g = gps();
    return {g.i32(rt::GpsData::kLat), g.i32(rt::GpsData::kLon)};
  }

  std::unique_ptr<fp::NavPlan> plan;
  size_t answered = 0;
};

// The cycle count is a lower bound because fly() already runs a cycle before the five steps.
TEST_F(Guidance, WithoutARouteEveryFixStillEndsWithThePublishedItemAndTheCycleSignal) {
  fly(At(47.0, 8.0), 0);
  for (int i = 0; i < 5; ++i) step();
  const auto g = guidance();
  for (uint32_t at : {G::kWptBearingValid, G::kWptDistValid, G::kXtkValid, G::kDtkValid, G::kSteeringTrackValid,
                      G::kRefBearingValid, G::kRefDistValid, G::kRwyBearingValid, G::kRwyDistValid, G::kRollValid})
    EXPECT_EQ(g.u32(at), 0u) << at;
  EXPECT_EQ(g.u32(G::kNoFixedEnd), 1u);
  EXPECT_GE(from(rt::kNavexeProcess, nav::NAVEXE_SIG_GUIDANCE_CYCLE).size(), 5u);
}

// A -> B -> C at 120 kt, 10 NM legs, turning 90 degrees right at B.
TEST_F(Guidance, FliesAThreeFixPlanAndTurnsAtTheSecondFixByTheAnticipationAndRollIn) {
  const Pos A = At(47.0, 8.0), B = sref::Offset(A, 0.0, 10.0), C = sref::Offset(B, 90.0, 10.0);
  add(fp::NL_IF, A);
  add(fp::NL_TF, B);
  add(fp::NL_TF, C);
  // The path has to be built into the plan before sendPlan passes the plan on.
  nav::BuildRoutePath(plan.get(), nav::NavFix{});
  fly(A, 0);
  sendPlan(0);
  step();
  auto r = requests();
  ASSERT_GE(r.size(), 1u) << "an initial fix is never flown";
  EXPECT_EQ(fp::SequenceStateRead(r[0].payload.data()).leg, 0);
  step();
  EXPECT_EQ(nav::NavguiState().seq.leg, 1);

  const sref::V3 a = sref::Vec(A), b = sref::Vec(B);
  const sref::V3 tAB = sref::Tangent(a, 0.0), tBC = sref::Tangent(b, 90.0);
  double turnStart = -1, maxBank = 0, maxTurnXtk = 0, maxStraightXtk = 0;
  for (int i = 0; i < 1800; ++i) {
    step();
    const sref::V3 p = sref::Vec(position());
    // Rounding can lift the dot product of two nearly equal unit vectors just above 1, where acos
    // gives NaN; the min prevents that close to B.
    const double dB = std::acos(std::min(1.0, sref::Dot(p, b))) * sref::kNmPerRad;
    const double bank = nav::PositiState().bank;
    maxBank = std::max(maxBank, std::fabs(bank));
    const double along1 = sref::AlongTrack(a, tAB, p), along2 = sref::AlongTrack(b, tBC, p);
    const double x1 = std::fabs(sref::CrossTrack(a, tAB, p)), x2 = std::fabs(sref::CrossTrack(b, tBC, p));
    // Records the distance left to B when the bank first passes 2 degrees: 9.2 NM along gives 0.8.
    // Waiting for 5 NM keeps corrections just after the start from counting as the turn.
    if (turnStart < 0 && std::fabs(bank) > 2.0 && along1 > 5.0) turnStart = 10.0 - along1;
    // The window ends at 8.5 NM because the turn is due near 9.2; the next one opens 1.5 NM after
    // B, once the aircraft has settled.
    if (along1 > 1.0 && along1 < 8.5) maxStraightXtk = std::max(maxStraightXtk, x1);
    if (along2 > 1.5 && along2 < 9.0) maxStraightXtk = std::max(maxStraightXtk, x2);
    // Near B the error is taken from the closer leg. A leg counts only short of its end or past
    // its start; where neither applies, beyond the corner, 99 remains and fails the 0.3 limit.
    if (dB < 1.5) maxTurnXtk = std::max(maxTurnXtk, std::min(along1 < 10.0 ? x1 : 99.0, along2 > 0 ? x2 : 99.0));
    if (along2 > 9.0) break;
  }
  EXPECT_EQ(nav::NavguiState().seq.leg, 2) << "sequenced at B";
  // The turn begins 0.64 NM (90 degrees at 120 kt and 23 degrees of bank) plus the roll-in
  // 0.15 NM (4.6 s at 120 kt) before B.
  EXPECT_NEAR(turnStart, 0.64 + 0.15, 0.12);
  EXPECT_LE(maxBank, 25.0);
  EXPECT_LT(maxStraightXtk, 0.1);
  EXPECT_LT(maxTurnXtk, 0.3);
  const auto g = guidance();
  EXPECT_EQ(g.u32(G::kLastLeg), 1u);
  // The item is in tenths of a degree. A great circle leaving B due east turns by only some 0.2
  // degrees over 10 NM at this latitude, well within the tolerance.
  EXPECT_NEAR(g.u16(G::kDtk) / 10.0, 90.0, 1.0);
}

TEST_F(Guidance, ASequencingRequestIsSentOnceUntilALegPairAnswersIt) {
  const Pos A = At(47.0, 8.0), B = sref::Offset(A, 0.0, 10.0);
  add(fp::NL_IF, A);
  add(fp::NL_TF, B);
  nav::BuildRoutePath(plan.get(), nav::NavFix{});
  fly(A, 0);
  sendPlan(0);
  // This step counts the request as handled without replying, so the later plain step() cannot
  // answer it and only the explicit sendPair moves the leg on.
  step(false);
  ASSERT_EQ(requests().size(), 1u);
  for (int i = 0; i < 9; ++i) {
    step(false);
    EXPECT_EQ(guidance().u32(G::kLateralValid), 0u) << "cool-down " << i;
  }
  EXPECT_EQ(requests().size(), 1u) << "no second request at once";
  // Sixty more cycles are 12 s, far past the nine cycles checked above, so a resend on a timer of
  // that order would show.
  for (int i = 0; i < 60; ++i) step(false);
  EXPECT_EQ(requests().size(), 1u) << "an unanswered request is not sent again";
  sendPair(1, plan->revision());
  step();
  EXPECT_EQ(nav::NavguiState().seq.leg, 1);
}

TEST_F(Guidance, ALegPairAtTheLastSlotOfTheArrayWritesNoLegBeyondIt) {
  const Pos A = At(47.0, 8.0);
  // Fills every slot, 2 NM apart due north, so that index kNavLegs would lie outside the array.
  for (int i = 0; i < fp::kNavLegs; ++i) add(i == 0 ? fp::NL_IF : fp::NL_TF, sref::Offset(A, 0.0, i * 2.0));
  nav::BuildRoutePath(plan.get(), nav::NavFix{});
  fly(A, 0);
  sendPlan(1);
  step();
  // A pair is a leg and its successor; here the successor would be index kNavLegs, so the process
  // must take the first leg alone and report no next one.
  sendPair(fp::kNavLegs - 1, plan->revision());
  step();
  EXPECT_EQ(nav::NavguiState().seq.leg, fp::kNavLegs - 1);
  EXPECT_EQ(guidance().u32(G::kLastLeg), 1u);
  EXPECT_FALSE(nav::NavguiState().leg.hasNext);
}

}  // namespace
