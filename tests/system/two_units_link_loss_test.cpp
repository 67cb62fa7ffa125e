// The cross-link around a lost link, with the second unit played by the test on a pseudo-terminal
// that decides when each frame arrives. Whatever was going on when the link went (the Active plan
// or a library plan going out, user waypoints going out, nothing at all) and whatever X-Link change
// was left behind, at the next link-up the Active plan goes by the stamps only: the unit whose plans
// are newer gives its Active plan, once, and the other takes it whatever its time. So it is too when
// only the other unit lost the link and this one stayed linked. A page's hold on received plans
// ends with the transfer that kept it, and the other unit's Active plan held meanwhile then comes in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "avionics/p_hrzcom.h"
#include "flightplan/fp.h"
#include "flightplan/hrzcom_hold.h"
#include "plan_drive.h"
#include "runtime/process_ids.h"
#include "runtime/sdl.h"
#include "support/cross_link_peer.h"

namespace {

using namespace testsupport;

// Older than any change the unit makes (its clock starts in 2026).
const uint32_t kOlderStamp = avionics::HrzComStampOf(2025, 1, 1, 12, 0, 0);
// Newer than any change the unit makes.
const uint32_t kNewerStamp = avionics::HrzComStampOf(2035, 1, 1, 12, 0, 0);

class TwoUnitsLinkLoss : public CrossLinkPeerTest {
 protected:
  TwoUnitsLinkLoss() : CrossLinkPeerTest("navsim-two-units-link-loss") {}
  // X-Link on, the unit's Active plan and no library; the other unit's library is the
  // catalogue's four plans, and its Active plan the first of them.
  void SetUp() override {
    powerOnWithXLink();
    ASSERT_TRUE(sim::WaitForPlans(*d));
    ASSERT_TRUE(sim::PreparePlans(*d, sim::CatalogueActivePlan(), sim::CatalogueLibraryPlans()));
    unit([&] { theirs = takeLibraryPlans(); });
    ASSERT_EQ(theirs.size(), 4u);
    std::memcpy(&othersActive, theirs[0].record.data(), sizeof othersActive);
  }
  std::string active() { return read([] { return activePlanFields(); }); }
  uint32_t hold() { return read([] { return fp::HrzComHold; }); }
  // Runs `ms`; the frames the unit wrote, each plan chunk answered unless `answer` is false.
  std::vector<std::string> run(uint64_t ms, bool answer = true) {
    return exchange(ms, "", answer ? kAnswerAll : kAnswerNone);
  }
  // As run, with the other unit's heartbeat every 500 ms.
  std::vector<std::string> beats(uint64_t ms, bool answer = true) {
    return exchange(ms, xlinkHeartbeat(kOtherSerial), answer ? kAnswerAll : kAnswerNone);
  }
  // The other unit negotiates (after a link-up of its own): its stamps and acknowledgement, the
  // unit's user waypoints (`wptStamp`), its library the catalogue's with `stamp` when
  // `withLibrary`, else none; the unit's stamps answered so while it negotiates (not those that
  // answer the other's), and its library sent whole when the unit asks for it. The frames the
  // unit wrote until it is linked.
  std::vector<std::string> negotiate(uint32_t stamp, bool withLibrary) {
    const auto stamps = [&] {
      peer(xlinkWaypoint(wptStamp, avionics::WP_STAMP, db::UserWptRec{}));
      peer(xlinkPlan(avionics::FP_KIND_STAMP, stamp, withLibrary ? avionics::HRZ_LIB_WHOLE : avionics::HRZ_LIB_EMPTY, 0, 0));
      peer(xlinkFrame("*AK"));
    };
    std::vector<std::string> seen;
    peer(xlinkHeartbeat(kOtherSerial));
    stamps();
    for (int i = 0; i < 40 && (i < 6 || state() != avionics::HRZ_ST_LINKED); ++i) {
      for (auto& f : beats(500)) {
        if (f.compare(1, 2, "FP") == 0 && f[3] == avionics::FP_KIND_TABLE) sendLibrary(f, stamp);
        if (f.compare(1, 2, "FP") == 0 && f[3] == avionics::FP_KIND_STAMP && state() == avionics::HRZ_ST_NEGOTIATING)
          stamps();
        seen.push_back(std::move(f));
      }
    }
    return seen;
  }
  // As the other unit's library sync answers the unit's table: each of its plans the table lacks,
  // a deletion for each place it lists beyond them, then "done".
  void sendLibrary(const std::string& table, uint32_t stamp) {
    for (uint8_t f = fp::FP_LIB_FIRST; f <= fp::FP_LIB_LAST; ++f) {
      const size_t at = 14 + f * 5u;
      uint32_t crc = 0;
      std::memcpy(&crc, table.data() + at + 1, 4);
      const auto mine = std::find_if(theirs.begin(), theirs.end(), [&](const LibraryPlan& p) { return p.flight == f; });
      if (mine != theirs.end() && (table[at] == 0 || crc != mine->crc)) sendRecord(mine->flight, mine->record, stamp);
      else if (mine == theirs.end() && table[at] != 0) peer(xlinkPlan(avionics::FP_KIND_DELETE, stamp, f, 0, 0));
      else continue;
      run(300);
    }
    peer(xlinkFrame("*AK"));
  }
  // The other unit's Active plan, stamped a change older than any of the unit's.
  void sendOthersActive() { sendRecord(fp::FP_ACT, theirs[0].record, kOlderStamp); }
  // Neither unit's stamps newer than the other's library (the unit's Active plan leads): linked.
  bool link() {
    negotiate(0, false);
    beats(8000);
    return state() == avionics::HRZ_ST_LINKED;
  }
  // The pilot's new Active plan: LSGG to LSZG on `route`, else LSZG to LSGG.
  void pilotChangesActive(bool route) { pilotMakesActive(route ? "LSGG" : "LSZG", route ? "LSZG" : "LSGG"); }
  static int withKind(const std::vector<std::string>& frames, const char* id, int kind = -1) {
    int n = 0;
    for (const auto& f : frames) n += f.compare(1, 2, id) == 0 && (kind < 0 || f[3] == kind);
    return n;
  }
  // The other unit's library as "flight:crc" words in flight order.
  std::string theirsWords() const {
    std::string out;
    for (const LibraryPlan& p : theirs) {
      char w[24];
      std::snprintf(w, sizeof w, "%s%u:%08X", out.empty() ? "" : " ", p.flight, p.crc);
      out += w;
    }
    return out;
  }
  // Makes `n` user waypoints on the unit, which the other unit holds too.
  void makeUserWaypoints(int n) {
    unit([&] {
      for (int i = 0; i < n; ++i) {
        const std::string id = "#W" + std::to_string(i);
        ASSERT_EQ(db::UwptCreate(userWptFields(id.c_str(), 46.5 + 0.1 * i, 7.2), 0, 0), db::USERDB_STORED);
      }
    });
    d->settle();
    wptStamp = read([] { return avionics::HrzComOwnWptStamp(); });
  }

  std::vector<LibraryPlan> theirs;
  fp::PlanRecord othersActive{};
  // The other unit's user waypoint stamp: the unit's (the two hold the same), 0 for none.
  uint32_t wptStamp = 0;
};

// The link goes at a moment (nothing going on, the Active plan half sent, a library plan half sent
// with the other unit's request for the Active plan waiting behind it, user waypoints half sent),
// after the pilot had switched X-Link off and on within one heartbeat (a status change that was
// told already). At the next link-up the unit whose plans are newer gives its Active plan once and
// the other takes it; nothing left of the loss sends it again, and no hold is left.
TEST_F(TwoUnitsLinkLoss, AfterALossTheActivePlanGoesByTheStampsOnly) {
  makeUserWaypoints(3);
  ASSERT_TRUE(link());
  enum Moment { kQuiet, kActiveGoing, kLibraryPlanGoing, kWaypointsGoing };
  const char* names[] = {"nothing going on", "the Active plan going out", "a library plan going out",
                         "user waypoints going out"};
  uint32_t othersStamp = kNewerStamp;
  int row = 0;
  for (Moment m : {kQuiet, kActiveGoing, kLibraryPlanGoing, kWaypointsGoing}) {
    for (bool othersNewer : {true, false}) {
      SCOPED_TRACE(std::string("the link lost with ") + names[m] + ", the plans newer on " +
                   (othersNewer ? "the other unit" : "the unit"));
      pilotTogglesTwice();
      beats(6000);
      ASSERT_EQ(state(), avionics::HRZ_ST_LINKED);
      std::vector<std::string> cut;
      if (m == kActiveGoing) {
        pilotChangesActive(++row % 2 == 0);
        cut = beats(1000, false);
        ASSERT_EQ(state(), avionics::HRZ_ST_SEND_FLIGHT);
      } else if (m == kLibraryPlanGoing) {
        ASSERT_NE(storeLibraryPlan("LSZB", "OWN", true), fp::FP_NONE);
        // The other unit asks for the unit's Active plan meanwhile: it waits for the send's end.
        peer(xlinkPlan(avionics::FP_KIND_REQUEST, 0, fp::FP_ACT, 0, 0));
        cut = beats(1000, false);
        ASSERT_EQ(state(), avionics::HRZ_ST_SEND_FLIGHT);
      } else if (m == kWaypointsGoing) {
        peer(xlinkWaypoint(0, avionics::WP_SYNC, db::UserWptRec{}));
        cut = beats(1000, false);
        ASSERT_EQ(state(), avionics::HRZ_ST_SEND_WPTS);
      }
      const std::string own = active();
      quiet(9000);  // lost after 5 s; heartbeats go on meanwhile
      ASSERT_EQ(state(), avionics::HRZ_ST_NEGOTIATING);
      if (othersNewer) othersStamp += 1000;  // newer than the unit's changes since the last row
      std::vector<std::string> frames = negotiate(othersNewer ? othersStamp : kOlderStamp, othersNewer);
      ASSERT_EQ(state(), avionics::HRZ_ST_LINKED);
      if (othersNewer) sendOthersActive();
      for (auto& f : beats(10000)) frames.push_back(std::move(f));
      ASSERT_EQ(state(), avionics::HRZ_ST_LINKED);
      if (othersNewer) {
        EXPECT_EQ(activeSent(frames), 0) << "the unit's own Active plan went out";
        EXPECT_EQ(active(), planFields(othersActive)) << "the unit's own was " << own;
        EXPECT_EQ(read([] { return libraryCrcs(); }), theirsWords()) << "the other's library";
      } else {
        EXPECT_EQ(activeSent(frames), 1) << "the unit's Active plan goes once";
        EXPECT_EQ(active(), own);
      }
      EXPECT_EQ(hold(), 0u);
      if (HasFailure()) return;
    }
  }
}

// Only the other unit lost the link (the unit hears it all along) and links up again: the unit,
// linked all the while, gives its Active plan as the leader, or takes the other's whatever its time.
TEST_F(TwoUnitsLinkLoss, WhenOnlyTheOtherUnitLostTheLinkTheLeadersActivePlanGoes) {
  ASSERT_TRUE(link());
  for (bool othersNewer : {false, true}) {
    SCOPED_TRACE(std::string("the plans newer on ") + (othersNewer ? "the other unit" : "the unit"));
    pilotChangesActive(othersNewer);
    beats(6000);
    ASSERT_EQ(hold(), 0u) << "the pilot's plan went out";
    const std::string own = active();
    ASSERT_NE(own, planFields(othersActive));
    std::vector<std::string> frames = negotiate(othersNewer ? kNewerStamp : kOlderStamp, othersNewer);
    ASSERT_EQ(state(), avionics::HRZ_ST_LINKED);
    if (!othersNewer) {
      ASSERT_GT(withKind(frames, "AK"), 0) << "the unit answers the other's stamps, linked";
    }
    if (othersNewer) sendOthersActive();
    for (auto& f : beats(10000)) frames.push_back(std::move(f));
    ASSERT_EQ(state(), avionics::HRZ_ST_LINKED);
    if (othersNewer) {
      EXPECT_EQ(activeSent(frames), 0);
      EXPECT_EQ(active(), planFields(othersActive)) << "the unit's own was " << own;
    } else {
      EXPECT_EQ(activeSent(frames), 1);
      EXPECT_EQ(active(), own);
    }
    if (HasFailure()) return;
  }
}

// The pilot's new Active plan has gone out, and before the hold on received plans is released the
// other unit asks for the unit's user waypoints. The other unit's later Active plan comes while
// they go: held, its last chunk unanswered. Once the waypoints are out the hold ends, and the
// other unit's plan, its last chunk sent again, comes in.
TEST_F(TwoUnitsLinkLoss, APlanHeldDuringAWaypointSendComesInOnceItEnds) {
  makeUserWaypoints(3);
  ASSERT_TRUE(link());
  pilotChangesActive(true);
  bool asked = false;
  for (int i = 0; i < 40 && !asked; ++i) {
    d->wait(100);
    for (auto& f : xlinkFrames(hrz.drain(1))) {
      if (f.compare(1, 2, "FP") != 0 || f[3] != avionics::FP_KIND_DATA) continue;
      peer(xlinkFrame("*AK"));
      if (f[9] == 13) {
        peer(xlinkWaypoint(0, avionics::WP_SYNC, db::UserWptRec{}));
        asked = true;
      }
    }
  }
  ASSERT_TRUE(asked) << "the pilot's plan went out";
  run(1500, false);
  ASSERT_EQ(state(), avionics::HRZ_ST_SEND_WPTS);
  ASSERT_NE(hold(), 0u);
  const std::string own = active();
  sendRecord(fp::FP_ACT, theirs[0].record, kNewerStamp);
  std::vector<std::string> frames = run(500, false);
  ASSERT_EQ(withKind(frames, "AK"), 13) << "the last chunk is held";
  for (int i = 0; i < 40 && state() == avionics::HRZ_ST_SEND_WPTS; ++i) {
    peer(xlinkFrame("*AK"));
    run(200, false);
  }
  ASSERT_EQ(state(), avionics::HRZ_ST_LINKED);
  // The other unit sends its last chunk again every 2 s until it is answered.
  const std::string last = xlinkPlan(avionics::FP_KIND_DATA, kNewerStamp, fp::FP_ACT, 13, theirs[0].crc,
                                     theirs[0].record.data() + 13 * 400);
  bool answered = false;
  for (int i = 0; i < 5 && !answered; ++i) {
    peer(last);
    answered = withKind(beats(2000, false), "AK") > 0;
  }
  EXPECT_TRUE(answered);
  EXPECT_EQ(hold(), 0u);
  EXPECT_EQ(active(), planFields(othersActive)) << "the unit's own was " << own;
}

}  // namespace
