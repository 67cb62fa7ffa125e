// The other unit's Active plan through its user waypoints arrives, with X-Link on, while the other
// unit's newer user waypoints are still to come, the test playing the other unit on a
// pseudo-terminal; before the waypoints are here a later change of the Active plan comes (the
// pilot's here, or the other unit's): the later change is what the unit ends with, and what it
// tells the other unit.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "avionics/hrzcom_driver.h"
#include "avionics/p_hrzcom.h"
#include "database/records.h"
#include "database/userdb.h"
#include "flightplan/fp.h"
#include "flightplan/fp_ops.h"
#include "plan_drive.h"
#include "runtime/msg_slots.h"
#include "runtime/process_ids.h"
#include "support/cross_link_peer.h"
#include "support/plan_builder.h"

namespace {

using namespace testsupport;

// The other unit's clock is ahead of this unit's.
const uint32_t kPeerStamp = avionics::HrzComStampOf(2035, 7, 1, 12, 0, 0);

const std::vector<UserFix> kPeerSet = {{"#USR1 ", 46.9, 7.9}, {"#USR2 ", 46.6, 7.0}};

class TwoUnitsKeptActive : public CrossLinkPeerTest {
 protected:
  TwoUnitsKeptActive() : CrossLinkPeerTest("navsim-two-units-kept-active") {
    powerOnWithXLink();
    waitForState(avionics::HRZ_ST_NEGOTIATING, 30'000);
  }
  // Runs `ms` with the other unit's heartbeat every 500 ms, each plan chunk of the unit answered;
  // the frames the unit wrote.
  std::vector<std::string> beat(uint64_t ms) { return exchange(ms, xlinkHeartbeat(kOtherSerial), kAnswerAll); }
  // The other unit links with its user waypoints stamped `stamp` (newer than the unit's) and its
  // empty library stamped `planStamp`: true once the unit asks for the waypoints.
  bool linkForWaypoints(uint32_t stamp, uint32_t planStamp) {
    return waypointsAsked(xlinkHeartbeat(kOtherSerial), stamp, planStamp, kAnswerAll) &&
           state() == avionics::HRZ_ST_RECV_WPTS;
  }
  void sendWaypoints(const std::vector<db::UserWptRec>& set, uint32_t stamp) {
    for (const db::UserWptRec& w : set) {
      peer(xlinkWaypoint(stamp, avionics::WP_ADD, w));
      d->wait(100);
    }
    peer(xlinkFrame("*AK"));
  }
  // The CRC-32 of the last whole Active plan among `frames`, empty when none.
  static std::string lastActiveSent(const std::vector<std::string>& frames) {
    std::string out;
    for (const auto& f : framesWithId(frames, "FP"))
      if (f[3] == avionics::FP_KIND_DATA && static_cast<uint8_t>(f[8]) == fp::FP_ACT && f[9] == 13) {
        uint32_t crc = 0;
        std::memcpy(&crc, f.data() + 10, 4);
        char word[16];
        std::snprintf(word, sizeof word, "%08X", crc);
        out = word;
      }
    return out;
  }
};

enum class Later { PilotsPlan, PilotSwitchesOn, OthersClear, OthersPlainPlan };

// Each row: the unit holds no user waypoints and its own Active plan LSGG to LSZG, older than the
// other's; the other unit links with newer waypoints and sends its Active plan through them before
// the first; then the later change comes, and the other's waypoints after it.
TEST_F(TwoUnitsKeptActive, ALaterChangeWinsOverTheKeptPlan) {
  ASSERT_TRUE(sim::WaitForPlans(*d));
  ASSERT_EQ(state(), avionics::HRZ_ST_NEGOTIATING);
  std::vector<uint8_t> viaUser, plain;
  std::vector<db::UserWptRec> theirs(kPeerSet.size());
  ASSERT_TRUE(read([&] {
    db::UserDbLoad(1);
    for (size_t i = 0; i < kPeerSet.size(); ++i) db::UserWptGetRec(storeUserFix(kPeerSet[i]).key, &theirs[i]);
    viaUser = planRecordThrough("LSZH", kPeerSet, "LSGG");
    plain = planRecordThrough("LSZH", {}, "LSZG");
    return !viaUser.empty() && !plain.empty();
  }));

  uint32_t stamp = kPeerStamp;
  for (Later later : {Later::PilotsPlan, Later::PilotSwitchesOn, Later::OthersClear, Later::OthersPlainPlan}) {
    SCOPED_TRACE(later == Later::PilotsPlan        ? "the pilot's new Active plan"
                 : later == Later::PilotSwitchesOn ? "the pilot switches X-Link off and on"
                 : later == Later::OthersClear     ? "the other unit's clear"
                                                   : "the other unit's plan through no user waypoint");
    ASSERT_TRUE(read([&] {
      db::UserDbLoad(1);
      return MakeActivePlan("LSGG", {}, "LSZG");
    }));
    d->wait(300);
    ASSERT_EQ(read([] { return activePlanFields(); }), "LSGG LSZG 2");
    stamp += 3600;

    ASSERT_TRUE(linkForWaypoints(stamp, stamp)) << "the unit asks for the other's waypoints";
    sendActive(viaUser, stamp);
    ASSERT_TRUE(read([] { return avionics::HrzComHasKeptActive(); })) << "the other's plan waits for its waypoints";

    std::string expected;
    switch (later) {
      case Later::PilotsPlan:
        pilotMakesActive("LSZG", "LSGG");
        expected = "LSZG LSGG 2";
        break;
      case Later::PilotSwitchesOn:
        pilotTogglesTwice();
        expected = "LSGG LSZG 2";
        break;
      case Later::OthersClear:
        peer(xlinkPlan(avionics::FP_KIND_DELETE, stamp + 60, fp::FP_ACT, 0, 0));
        expected = "- - 0";
        break;
      case Later::OthersPlainPlan:
        sendActive(plain, stamp + 60);
        expected = "LSZH LSZG 2";
        break;
    }
    sendWaypoints(theirs, stamp);
    std::vector<std::string> frames = beat(6000);

    ASSERT_EQ(state(), avionics::HRZ_ST_LINKED);
    EXPECT_FALSE(read([] { return avionics::HrzComHasKeptActive(); }));
    EXPECT_EQ(read([] { return activePlanFields(); }), expected);
    if (later == Later::PilotsPlan || later == Later::PilotSwitchesOn) {
      // The pilot's plan went out stamped later than the other's (or with no time), so that the
      // other unit takes it.
      uint32_t sent = 1;
      for (const auto& f : framesWithId(frames, "FP")) {
        if (f[3] == avionics::FP_KIND_DATA && static_cast<uint8_t>(f[8]) == fp::FP_ACT && f[9] == 13)
          std::memcpy(&sent, f.data() + 4, 4);
      }
      EXPECT_TRUE(sent == 0 || sent > stamp) << "the pilot's plan goes out as the later change: " << sent;
    }
    if (HasFailure()) return;
    quiet(6000);
    ASSERT_EQ(state(), avionics::HRZ_ST_NEGOTIATING);
  }
}

// The link is lost after the other unit's plan came and before its waypoints did. At the next
// link-up the leader's Active plan is the one both take: the unit's own when its plans lead (the
// other's library stamp no newer), else the other's, which it sends again.
TEST_F(TwoUnitsKeptActive, AKeptPlanEndsWithTheLink) {
  ASSERT_TRUE(sim::WaitForPlans(*d));
  ASSERT_EQ(state(), avionics::HRZ_ST_NEGOTIATING);
  std::vector<uint8_t> viaUser;
  std::vector<db::UserWptRec> theirs(kPeerSet.size());
  ASSERT_TRUE(read([&] {
    db::UserDbLoad(1);
    for (size_t i = 0; i < kPeerSet.size(); ++i) db::UserWptGetRec(storeUserFix(kPeerSet[i]).key, &theirs[i]);
    viaUser = planRecordThrough("LSZH", kPeerSet, "LSGG");
    return !viaUser.empty();
  }));
  uint32_t stamp = kPeerStamp;
  for (bool unitLeads : {true, false}) {
    SCOPED_TRACE(unitLeads ? "the unit leads at the next link-up" : "the other unit leads at the next link-up");
    ASSERT_TRUE(read([] {
      db::UserDbLoad(1);
      return MakeActivePlan("LSGG", {}, "LSZG");
    }));
    d->wait(300);
    ASSERT_EQ(read([] { return activePlanFields(); }), "LSGG LSZG 2");
    const std::string own = read([] { return activeCrc(); });
    stamp += 3600;

    ASSERT_TRUE(linkForWaypoints(stamp, stamp));
    sendActive(viaUser, stamp);
    ASSERT_TRUE(read([] { return avionics::HrzComHasKeptActive(); }));
    quiet(6000);
    ASSERT_EQ(state(), avionics::HRZ_ST_NEGOTIATING) << "the link is lost";

    ASSERT_TRUE(linkForWaypoints(stamp, unitLeads ? 0 : stamp + 60)) << "the waypoints are asked for again";
    if (!unitLeads) sendActive(viaUser, stamp + 60);
    sendWaypoints(theirs, stamp);
    const std::vector<std::string> frames = beat(6000);
    ASSERT_EQ(state(), avionics::HRZ_ST_LINKED);
    EXPECT_EQ(read([] { return userWptPositions(); }), "USR1@46.900,7.900 USR2@46.600,7.000");
    if (unitLeads) {
      EXPECT_EQ(read([] { return activePlanFields(); }), "LSGG LSZG 2") << "the unit's Active plan stays";
      EXPECT_EQ(lastActiveSent(frames), own) << "and goes to the other unit";
    } else {
      EXPECT_EQ(read([] { return activePlanFields(); }), "LSZH LSGG 4") << "the other unit's Active plan is taken";
      EXPECT_EQ(lastActiveSent(frames), "") << "and none goes back";
    }
    if (HasFailure()) return;
    quiet(6000);
    ASSERT_EQ(state(), avionics::HRZ_ST_NEGOTIATING);
  }
}

}  // namespace
