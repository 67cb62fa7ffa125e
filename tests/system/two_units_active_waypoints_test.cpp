// The other unit's Active plan through its user waypoints, with X-Link on, and the other unit's
// newer user waypoints coming in the same link-up, the test playing the other unit on a
// pseudo-terminal: whichever comes first, the unit ends with the other's plan flown through the
// other's waypoints, no leg lost and no "Flight Plan Mismatch with Database" said.
#include <gtest/gtest.h>

#include <algorithm>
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
#include "ui/p_msg.h"

namespace {

using namespace testsupport;

const uint32_t kPeerStamp = avionics::HrzComStampOf(2025, 7, 1, 12, 0, 0);

// The other unit's user waypoints, and its Active plan LSZH, USR1, USR2, LSGG through them.
const std::vector<UserFix> kPeerSet = {{"#USR1 ", 46.9, 7.9}, {"#USR2 ", 46.6, 7.0}};

enum class Moment { BeforeTheStamps, BeforeTheFirst, Midway, AfterTheLast };
enum class Change { New, Moved, Deleted };

class TwoUnitsActiveWaypoints : public CrossLinkPeerTest {
 protected:
  TwoUnitsActiveWaypoints() : CrossLinkPeerTest("navsim-two-units-active-wpts") {
    powerOnWithXLink();
    waitForState(avionics::HRZ_ST_NEGOTIATING, 30'000);
  }
  // Runs `ms` with the other unit's heartbeat every 500 ms; the frames the unit wrote.
  std::vector<std::string> beat(uint64_t ms) { return exchange(ms, xlinkHeartbeat(kOtherSerial), kAnswerNone); }
  // The unit's user waypoints are exactly `fixes` (their stamp unchanged).
  static bool holdOnly(const std::vector<UserFix>& fixes) {
    db::UserDbLoad(1);
    for (const UserFix& f : fixes)
      if (!storeUserFix(f).key) return false;
    return true;
  }
  // The Active plan's legs at user waypoints, walking from the origin: "IDENT@LAT,LON" as flown
  // (degrees, three decimals; the identifier without its '#'), "IDENT:lost" for one that is no
  // leg to its fix.
  static std::string userLegs() {
    fp::HeldFlight held(fp::FP_ACT);
    fp::FlightSlot* s = held.slot();
    if (!s) return "no Active plan";
    std::string out;
    uint8_t n = fp::UI_ORIGIN;
    for (int i = 0; i < fp::kUiLegs && n < fp::kUiLegs; ++i, n = fp::FpWalkNext(s->rec, n)) {
      const fp::UiLeg& u = s->rec->leg[n];
      if (!fp::FpIsWptKind(u.kind()) || u.wptType() != db::WPT_USER) continue;
      char ident[7] = {};
      u.ident(ident);
      std::string word(ident[0] == '#' ? ident + 1 : ident);
      while (!word.empty() && word.back() == ' ') word.pop_back();
      const fp::NavLeg& l = s->navLeg(n);
      char pos[48];
      if (l.type() == fp::NL_DSC) {
        std::snprintf(pos, sizeof pos, ":lost");
      } else {
        const db::WptRec w = l.to();
        std::snprintf(pos, sizeof pos, "@%.3f,%.3f", w.lat / 2147483648.0 * 180.0, w.lon / 2147483648.0 * 180.0);
      }
      out += (out.empty() ? "" : " ") + word + pos;
    }
    return out;
  }
  // "IDENT@LAT,LON" words of `fixes`, in their order or sorted.
  static std::string fixWords(const std::vector<UserFix>& fixes, bool sorted) {
    std::vector<std::string> words;
    for (const UserFix& f : fixes) {
      std::string id(f.ident + 1);
      while (!id.empty() && id.back() == ' ') id.pop_back();
      char pos[48];
      std::snprintf(pos, sizeof pos, "@%.3f,%.3f", f.lat, f.lon);
      words.push_back(id + pos);
    }
    if (sorted) std::sort(words.begin(), words.end());
    std::string out;
    for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
    return out;
  }
};

// Each row: the unit has lost the link, holds its own Active plan (LSGG to LSZG) and its own user
// waypoints, older than the other's: none of the other's (new), the other's with USR2 elsewhere
// (moved), or the other's and one more (deleted on the other unit). The other unit links with its
// newer waypoint stamp and its plans the newer (its library empty), and sends its Active plan
// before its stamps, before its first waypoint, between the two or after the last.
TEST_F(TwoUnitsActiveWaypoints, TheOthersActivePlanWaitsForItsUserWaypoints) {
  ASSERT_TRUE(sim::WaitForPlans(*d));
  ASSERT_EQ(state(), avionics::HRZ_ST_NEGOTIATING);
  std::vector<uint8_t> plan;
  std::vector<db::UserWptRec> theirs;
  std::string planWords;
  ASSERT_TRUE(read([&] {
    if (!holdOnly(kPeerSet)) return false;
    plan = planRecordThrough("LSZH", kPeerSet, "LSGG", &theirs);
    if (plan.empty()) return false;
    fp::PlanRecord rec;
    std::memcpy(&rec, plan.data(), sizeof rec);
    planWords = planFields(rec);
    return true;
  }));
  ASSERT_EQ(planWords, "LSZH LSGG 4");

  uint32_t stamp = kPeerStamp;
  for (Change change : {Change::New, Change::Moved, Change::Deleted}) {
    for (Moment moment : {Moment::BeforeTheStamps, Moment::BeforeTheFirst, Moment::Midway, Moment::AfterTheLast}) {
      SCOPED_TRACE(std::string(change == Change::New ? "new" : change == Change::Moved ? "moved" : "deleted") +
                   " waypoints, the Active plan " +
                   (moment == Moment::BeforeTheStamps  ? "before the stamps"
                    : moment == Moment::BeforeTheFirst ? "before the first waypoint"
                    : moment == Moment::Midway         ? "between the waypoints"
                                                       : "after the last waypoint"));
      std::vector<UserFix> own;
      if (change == Change::Moved) own = {kPeerSet[0], {"#USR2 ", 46.75, 7.3}};
      if (change == Change::Deleted) own = {kPeerSet[0], kPeerSet[1], {"#GONE ", 46.4, 7.6}};
      ASSERT_TRUE(read([&] {
        if (!holdOnly(own) || !MakeActivePlan("LSGG", {}, "LSZG")) return false;
        ui::MsgPostSend(rt::SLOT_PLAN_DB_MISMATCH, ui::MSG_KIND_POPUP, ui::MSG_CLEAR);
        return true;
      }));
      d->wait(300);
      ASSERT_EQ(read([] { return userWptPositions(); }), fixWords(own, true));
      ASSERT_EQ(read([] { return activePlanFields(); }), "LSGG LSZG 2");
      ASSERT_EQ(read([] { return ui::MsgProcState().slots[rt::SLOT_PLAN_DB_MISMATCH].state; }), ui::MSG_SLOT_EMPTY);
      stamp += 3600;

      const bool asked = waypointsAsked(xlinkHeartbeat(kOtherSerial), stamp, stamp, kAnswerNone, [&] {
        if (moment == Moment::BeforeTheStamps) sendActive(plan, stamp);
      });
      ASSERT_TRUE(asked) << "the unit asks for the other's waypoints";
      ASSERT_EQ(state(), avionics::HRZ_ST_RECV_WPTS);
      for (size_t i = 0; i < theirs.size(); ++i) {
        if ((i == 0 && moment == Moment::BeforeTheFirst) || (i == 1 && moment == Moment::Midway)) sendActive(plan, stamp);
        peer(xlinkWaypoint(stamp, avionics::WP_ADD, theirs[i]));
        d->wait(100);
      }
      if (moment == Moment::AfterTheLast) sendActive(plan, stamp);
      peer(xlinkFrame("*AK"));
      beat(3000);

      ASSERT_EQ(state(), avionics::HRZ_ST_LINKED);
      EXPECT_EQ(read([] { return userWptPositions(); }), fixWords(kPeerSet, true));
      EXPECT_EQ(read([] { return activePlanFields(); }), planWords);
      EXPECT_EQ(read([] { return userLegs(); }), fixWords(kPeerSet, false)) << "flown through the other's waypoints";
      EXPECT_EQ(read([] { return ui::MsgProcState().slots[rt::SLOT_PLAN_DB_MISMATCH].state; }), ui::MSG_SLOT_EMPTY)
          << "no mismatch said";
      if (HasFailure()) return;
      // The other unit goes quiet until the unit has lost the link.
      quiet(6000);
      ASSERT_EQ(state(), avionics::HRZ_ST_NEGOTIATING);
    }
  }
}

}  // namespace
