// The time stamps two linked units exchange when one of them links up again on its own (the other
// unit stopped for a while and let go, or switched off and on), the other unit played by the test
// on a pseudo-terminal as a unit of this kind behaves: linked, it answers each offer of stamps
// with its own, marked as an answer, and its acknowledgement, and it answers no answer. Several
// offers may wait on the line by the time the first answer comes: the unit answers each of the
// other's offers once and none of its answers, so the line goes quiet, the unit linked with X-Link
// on, and no pair of stamps goes back and forth between the two for ever.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "avionics/hrzcom_driver.h"
#include "avionics/p_hrzcom.h"
#include "plan_drive.h"
#include "planning/plan_page.h"
#include "support/cross_link_peer.h"

namespace {

using namespace testsupport;

// The stamps frames of the other unit: its plans stamped `stamp` (a whole library), an offer or
// an answer.
std::string planStampsOf(uint32_t stamp, bool asAnswer) {
  return xlinkWaypoint(0, avionics::WP_STAMP, db::UserWptRec{}) +
         xlinkPlan(avionics::FP_KIND_STAMP, stamp, avionics::HRZ_LIB_WHOLE,
                   asAnswer ? avionics::kHrzStampsAnswer : uint8_t{0}, 0);
}

class TwoUnitsStampsAnswer : public CrossLinkPeerTest {
 protected:
  TwoUnitsStampsAnswer() : CrossLinkPeerTest("navsim-two-units-stamps-answer") {}
  void SetUp() override {
    powerOnWithXLink();
    ASSERT_TRUE(sim::WaitForPlans(*d));
  }

  static bool isStamps(const std::string& f) { return f.compare(1, 2, "FP") == 0 && f[3] == avionics::FP_KIND_STAMP; }
  static bool isAnswer(const std::string& f) { return static_cast<uint8_t>(f[9]) == avionics::kHrzStampsAnswer; }
  // The other unit's stamps, the same as the unit's (neither has user waypoints or library
  // plans): an offer, or an answer with the acknowledgement after it.
  static std::string stamps(bool answer) {
    std::string s = xlinkWaypoint(0, avionics::WP_STAMP, db::UserWptRec{}) +
                    xlinkPlan(avionics::FP_KIND_STAMP, 0, avionics::HRZ_LIB_EMPTY,
                              answer ? avionics::kHrzStampsAnswer : uint8_t{0}, 0);
    return answer ? s + xlinkFrame("*AK") : s;
  }
  // The unit, negotiating since power-on, and the other unit link up; then 3 s linked.
  void firstLinkUp() {
    ASSERT_TRUE(waitForState(avionics::HRZ_ST_NEGOTIATING, 30'000));
    hrz.drain();
    peer(xlinkHeartbeat(kOtherSerial, counter));
    otherLinked = false;
    peer(stamps(false));
    exchangeStamps(3000);
  }
  // The other unit takes in what the unit wrote, as a unit of this kind does. Negotiating, the
  // unit's first stamps link it (its acknowledgement), and its next stamps end the offer the other
  // unit still makes. Linked, it answers each offer of the unit's and no answer.
  void otherTakes(const std::vector<std::string>& frames) {
    for (const auto& f : frames) {
      if (!isStamps(f)) continue;
      if (!otherLinked) {
        peer(xlinkFrame("*AK"));
        otherLinked = true;
        otherOfferOut = true;
      } else if (otherOfferOut) {
        otherOfferOut = false;
      } else if (!isAnswer(f)) {
        peer(stamps(true));
      }
    }
  }
  // Runs `ms` with the other unit's heartbeat every 500 ms, the other unit taking in what the
  // unit writes as it comes; the stamps frames the unit wrote.
  int exchangeStamps(uint64_t ms) {
    int n = 0;
    for (uint64_t t = 0; t < ms; t += 100) {
      if (t % 500 == 0) peer(xlinkHeartbeat(kOtherSerial, counter));
      d->wait(100);
      const std::vector<std::string> frames = xlinkFrames(hrz.drain(1));
      for (const auto& f : frames) n += isStamps(f);
      otherTakes(frames);
    }
    return n;
  }
  int xlinkShown() {
    return read([] { return static_cast<int>(planning::PlanPage().xlinkOn); });
  }
  // Linked, X-Link shown on, and 4 s with no stamps on the line.
  bool linkedAndQuiet() {
    EXPECT_EQ(state(), avionics::HRZ_ST_LINKED);
    EXPECT_EQ(xlinkShown(), 1) << "X-Link shown on the flight plan page";
    EXPECT_EQ(exchangeStamps(4000), 0) << "stamps still going back and forth";
    EXPECT_EQ(state(), avionics::HRZ_ST_LINKED);
    return !::testing::Test::HasFailure();
  }

  // The unit, with a new Active plan, linked on stamps equal to the other unit's (it sends its
  // Active plan), the link-up 5 s past: the unit's plan stamp and the other unit's heartbeat.
  void linkOnEqualStamps(uint32_t& own, std::string& heartbeat) {
    unit([] { ASSERT_TRUE(MakeActivePlan("LSZH", {}, "LSZB")); });
    ASSERT_TRUE(waitForState(avionics::HRZ_ST_NEGOTIATING, 30'000));
    own = read([] { return avionics::HrzComOwnPlanStamp(); });
    heartbeat = xlinkHeartbeat(kOtherSerial, counter);
    peer(heartbeat);
    hrz.drain();
    peer(planStampsOf(own, false) + xlinkFrame("*AK"));
    ASSERT_TRUE(waitForState(avionics::HRZ_ST_LINKED, 3000));
    exchange(5000, heartbeat, kAnswerAll);
    ASSERT_EQ(state(), avionics::HRZ_ST_LINKED);
  }

  uint8_t counter = 1;
  bool otherLinked = false, otherOfferOut = false;
};

// The other unit is stopped while linked: the unit hears nothing for 5 s, loses the link and offers
// its stamps each second. Let go, the other unit (linked all along in its own view) answers each of
// the unit's offers that waited on the line, one after the other. The first answer links the unit,
// the second finds its offer still out; any later one answers an offer the unit no longer waits for,
// and it is not answered: the line goes quiet, the unit linked with X-Link on.
TEST_F(TwoUnitsStampsAnswer, LateAnswersToTheUnitsOffersAreNotAnswered) {
  firstLinkUp();
  {
    SCOPED_TRACE("the first link-up");
    ASSERT_TRUE(linkedAndQuiet());
  }
  for (int offers : {1, 3, 6}) {
    SCOPED_TRACE(std::to_string(offers) + " offers of the unit's waiting for the other unit");
    quiet(5000);
    ASSERT_EQ(state(), avionics::HRZ_ST_NEGOTIATING);
    std::vector<std::string> waiting;
    for (uint64_t t = 0; t < 10'000 && static_cast<int>(waiting.size()) < offers; t += 100) {
      d->wait(100);
      for (auto& f : xlinkFrames(hrz.drain(1)))
        if (isStamps(f)) waiting.push_back(std::move(f));
    }
    ASSERT_EQ(static_cast<int>(waiting.size()), offers);
    // Let go: its heartbeat first, then an answer to each offer as it works through the line.
    peer(xlinkHeartbeat(kOtherSerial, ++counter));
    d->wait(300);
    otherLinked = true;
    otherOfferOut = false;
    int answersBack = 0;
    for (size_t i = 0; i < waiting.size(); ++i) {
      peer(stamps(true));
      d->wait(100);
      const std::vector<std::string> frames = xlinkFrames(hrz.drain(1));
      for (const auto& f : frames) answersBack += isStamps(f);
      otherTakes(frames);
    }
    EXPECT_EQ(state(), avionics::HRZ_ST_LINKED);
    EXPECT_EQ(answersBack, 0) << "an answer was answered";
    exchangeStamps(3000);
    if (!linkedAndQuiet()) return;
  }
}

// The unit is linked when the other unit links up again on its own (switched off and on, or let go
// after a stop) and offers its stamps, several of its offers waiting on the line. The unit answers
// each; the other unit, linked by the first answer, answers none of the others, and the line goes
// quiet.
TEST_F(TwoUnitsStampsAnswer, EachOfTheOthersOffersIsAnsweredOnce) {
  firstLinkUp();
  {
    SCOPED_TRACE("the first link-up");
    ASSERT_TRUE(linkedAndQuiet());
  }
  for (int offers : {1, 3, 6}) {
    SCOPED_TRACE(std::to_string(offers) + " offers of the other unit's waiting for the unit");
    quiet(3000);
    ASSERT_EQ(state(), avionics::HRZ_ST_LINKED);
    counter = 0;
    peer(xlinkHeartbeat(kOtherSerial, counter));
    otherLinked = false;
    for (int i = 0; i < offers; ++i) peer(stamps(false));
    d->wait(300);
    const std::vector<std::string> written = xlinkFrames(hrz.drain(1));
    int answers = 0, acks = 0;
    for (const auto& f : written) {
      answers += isStamps(f) && isAnswer(f);
      acks += f.compare(1, 2, "AK") == 0;
    }
    EXPECT_EQ(answers, offers) << "each offer answered with the stamps marked as an answer";
    EXPECT_EQ(acks, offers) << "and an acknowledgement";
    otherTakes(written);
    exchangeStamps(3000);
    if (!linkedAndQuiet()) return;
  }
}

// The other unit's stamps that waited on the line while the unit was stopped: the first of them,
// from before a change the other unit has made since, are older than the unit's and link it as
// the newer (its acknowledgement goes); the next, an offer of the other unit's or its answer to
// the unit's offer, are newer. The unit then takes the other unit's library: it asks for it with
// its plan table.
class TwoUnitsLateNewerStamps : public TwoUnitsStampsAnswer, public ::testing::WithParamInterface<bool> {};

TEST_P(TwoUnitsLateNewerStamps, TheUnitTakesTheOthersLibrary) {
  const bool answer = GetParam();
  ASSERT_NE(storeLibraryPlan("LSZG", "OWN", false), fp::FP_NONE);
  ASSERT_TRUE(waitForState(avionics::HRZ_ST_NEGOTIATING, 30'000));
  const std::string heartbeat = xlinkHeartbeat(kOtherSerial, counter);
  peer(heartbeat);
  hrz.drain();
  const auto planStamps = [](uint32_t stamp, bool asAnswer) {
    return xlinkWaypoint(0, avionics::WP_STAMP, db::UserWptRec{}) +
           xlinkPlan(avionics::FP_KIND_STAMP, stamp, avionics::HRZ_LIB_WHOLE,
                     asAnswer ? avionics::kHrzStampsAnswer : uint8_t{0}, 0);
  };
  peer(planStamps(kUnitPlanStamp - 60, false));
  ASSERT_EQ(state(), avionics::HRZ_ST_LINKED) << "the older stamps link the unit as the newer";
  peer(planStamps(kUnitPlanStamp + 60, answer) + xlinkFrame("*AK"));
  bool tableSent = false;
  for (int i = 0; i < 10 && !tableSent; ++i)
    for (const auto& f : exchange(500, heartbeat, kAnswerAll))
      tableSent = tableSent || (f.compare(1, 2, "FP") == 0 && f[3] == avionics::FP_KIND_TABLE);
  EXPECT_TRUE(tableSent) << "the unit asks for the other unit's library";
  EXPECT_EQ(state(), avionics::HRZ_ST_RECV_PLANS);
}

// The unit links as the newer on the other unit's older stamps and sends its Active plan; the
// other unit, changed meanwhile, offers its newer stamps while the plan is on its way (its chunks
// not answered yet). Once the plan has gone, the unit takes the other unit's library: it asks for
// it with its plan table.
TEST_F(TwoUnitsStampsAnswer, NewerStampsThatComeWhileTheActivePlanGoesOutAreTaken) {
  ASSERT_NE(storeLibraryPlan("LSZG", "OWN", false), fp::FP_NONE);
  unit([] { ASSERT_TRUE(MakeActivePlan("LSZH", {}, "LSZB")); });
  ASSERT_TRUE(waitForState(avionics::HRZ_ST_NEGOTIATING, 30'000));
  const uint32_t own = read([] { return avionics::HrzComOwnPlanStamp(); });
  const std::string heartbeat = xlinkHeartbeat(kOtherSerial, counter);
  peer(heartbeat);
  hrz.drain();
  peer(planStampsOf(own - 60, false));
  ASSERT_EQ(state(), avionics::HRZ_ST_LINKED) << "the older stamps link the unit as the newer";
  exchange(1500, heartbeat, kAnswerNone);
  ASSERT_EQ(state(), avionics::HRZ_ST_SEND_FLIGHT) << "the unit sends its Active plan, unanswered";
  peer(planStampsOf(own + 60, false));
  // The other unit, linked up as the newer on the unit's stamps, acknowledges them once they come.
  bool tableSent = false, acknowledged = false;
  for (int i = 0; i < 10 && !tableSent; ++i)
    for (const auto& f : exchange(500, heartbeat, kAnswerAll)) {
      if (isStamps(f) && !acknowledged) {
        peer(xlinkFrame("*AK"));
        acknowledged = true;
      }
      tableSent = tableSent || (f.compare(1, 2, "FP") == 0 && f[3] == avionics::FP_KIND_TABLE);
    }
  EXPECT_TRUE(tableSent) << "the unit asks for the other unit's library";
  EXPECT_EQ(state(), avionics::HRZ_ST_RECV_PLANS);
}

// The unit is linked when the other unit links up again on its own, offering first the stamps it
// had (equal to the unit's: the unit, of the higher serial number, would send its Active plan once
// the other's stamps stop), then its newer ones (changed meanwhile). The unit takes the other
// unit's library, and with it the other's Active plan: its own does not go out after the library
// has come.
TEST_F(TwoUnitsStampsAnswer, AnOfferOfTheActivePlanOnEqualStampsEndsWithTheOthersNewerStamps) {
  ASSERT_NE(storeLibraryPlan("LSZG", "OWN", false), fp::FP_NONE);
  uint32_t own = 0;
  std::string heartbeat;
  ASSERT_NO_FATAL_FAILURE(linkOnEqualStamps(own, heartbeat));
  peer(planStampsOf(own, false));
  peer(planStampsOf(own + 60, false));
  ASSERT_EQ(state(), avionics::HRZ_ST_NEGOTIATING) << "the newer stamps: the unit negotiates";
  peer(xlinkFrame("*AK") + planStampsOf(own + 60, true));
  bool tableSent = false;
  for (int i = 0; i < 10 && !tableSent; ++i)
    for (const auto& f : exchange(500, heartbeat, kAnswerAll))
      tableSent = tableSent || (f.compare(1, 2, "FP") == 0 && f[3] == avionics::FP_KIND_TABLE);
  ASSERT_TRUE(tableSent) << "the unit asks for the other unit's library";
  // The other unit's library came (nothing to send: its "done" only).
  peer(xlinkFrame("*AK"));
  ASSERT_EQ(state(), avionics::HRZ_ST_LINKED);
  EXPECT_EQ(read([] { return avionics::HrzComOwnPlanStamp(); }), own + 60) << "the other unit's stamp taken";
  EXPECT_EQ(activeSent(exchange(4000, heartbeat, kAnswerAll)), 0) << "the unit's own Active plan went out";
}

// The unit is linked when the other unit, changed meanwhile, offers its newer stamps: the unit
// negotiates, and its pilot makes a new Active plan then, the unit's clock behind the other's (its
// plans stay the older). The unit takes the other unit's library and, with X-Link on, asks for the
// other's Active plan, which it takes in place of the one made here.
TEST_F(TwoUnitsStampsAnswer, AnActivePlanMadeWhileTakingTheOthersNewerPlansGivesWay) {
  const uint8_t lib = storeLibraryPlan("LSZG", "OWN", false);
  ASSERT_NE(lib, fp::FP_NONE);
  const std::vector<uint8_t> others = record(lib);
  uint32_t own = 0;
  std::string heartbeat;
  ASSERT_NO_FATAL_FAILURE(linkOnEqualStamps(own, heartbeat));
  // The other unit's clock is a year ahead of the unit's.
  const uint32_t newer = avionics::HrzComStampOf(2027, 1, 1, 12, 0, 0);
  peer(planStampsOf(newer, false));
  ASSERT_EQ(state(), avionics::HRZ_ST_NEGOTIATING) << "the newer stamps: the unit negotiates";
  pilotMakesActive("LSZB", "LSGG");
  ASSERT_EQ(read([] { return activePlanFields(); }), "LSZB LSGG 2");
  peer(xlinkFrame("*AK") + planStampsOf(newer, true));
  bool tableSent = false, asked = false;
  for (int i = 0; i < 10 && !tableSent; ++i)
    for (const auto& f : exchange(500, heartbeat, kAnswerAll)) {
      tableSent = tableSent || (f.compare(1, 2, "FP") == 0 && f[3] == avionics::FP_KIND_TABLE);
      asked = asked || (f.compare(1, 2, "FP") == 0 && f[3] == avionics::FP_KIND_REQUEST && f[8] == fp::FP_ACT);
    }
  ASSERT_TRUE(tableSent) << "the unit asks for the other unit's library";
  EXPECT_TRUE(asked) << "the unit asks for the other unit's Active plan";
  // The other unit's Active plan, made before its plans' last change and before the unit's pilot
  // made the unit's (by the unit's clock), and its library's "done".
  sendActive(others, own + 60);
  peer(xlinkFrame("*AK"));
  exchange(2000, heartbeat, kAnswerAll);
  EXPECT_EQ(state(), avionics::HRZ_ST_LINKED);
  EXPECT_EQ(read([] { return activePlanFields(); }), "LSZH LSZG 2") << "the other unit's Active plan taken";
}

INSTANTIATE_TEST_SUITE_P(Stamps, TwoUnitsLateNewerStamps, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return std::string(i.param ? "AnAnswer" : "AnOffer");
                         });

}  // namespace
