// The other unit's Active plan through its user waypoints, with X-Link on, and the other unit's
// newer user waypoints coming in the same link-up, the test playing the other unit on a
// pseudo-terminal: whichever comes first, the unit ends with the other's plan flown through the
// other's waypoints, no leg lost and no "Flight Plan Mismatch with Database" said.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "avionics/hrzcom_driver.h"
#include "avionics/p_hrzcom.h"
#include "database/records.h"
#include "database/userdb.h"
#include "database/userwpt_ops.h"
#include "driver/sim_driver.h"
#include "flightplan/fp.h"
#include "flightplan/fp_ops.h"
#include "plan_drive.h"
#include "runtime/crc32.h"
#include "runtime/e2prom.h"
#include "runtime/msg_slots.h"
#include "runtime/port/profile.h"
#include "runtime/process_ids.h"
#include "support/cross_link_frames.h"
#include "support/plan_builder.h"
#include "support/pty_device.h"
#include "support/temp_dir.h"
#include "ui/p_msg.h"

namespace {

using namespace testsupport;

constexpr char kPeerSerial[] = "0000000001";
const uint32_t kOwnStamp = avionics::HrzComStampOf(2025, 6, 1, 12, 0, 0);
const uint32_t kPeerStamp = avionics::HrzComStampOf(2025, 7, 1, 12, 0, 0);

struct Fix {
  const char* ident;
  double lat, lon;
};
// The other unit's user waypoints, and its Active plan LSZH, USR1, USR2, LSGG through them.
const std::vector<Fix> kPeerSet = {{"#USR1 ", 46.9, 7.9}, {"#USR2 ", 46.6, 7.0}};

enum class Moment { BeforeTheStamps, BeforeTheFirst, Midway, AfterTheLast };
enum class Change { New, Moved, Deleted };

class TwoUnitsActiveWaypoints : public ::testing::Test {
 protected:
  TwoUnitsActiveWaypoints() {
    rt::FileProfile p(dir / "settings.ini");
    p.writeString(rt::kE2ProfileSection, "SERIAL_NUMBER", "1234567890");
    p.writeString(rt::kE2ProfileSection, "FLIGHT_PLAN_TIMESTAMP", std::to_string(kOwnStamp));
    p.writeString(rt::kE2ProfileSection, "XLINK_STATUS", "1");
    p.flush();
    sim::SimOptions o;
    o.drive = dir / "drive";
    o.profile = dir / "settings.ini";
    o.registerDevices = [this] { hrz.registerDriver(); };
    o.deviceTasks = {"hrzcom"};
    d = std::make_unique<sim::SimDriver>(o);
    for (int i = 0; i < 300 && state() != avionics::HRZ_ST_NEGOTIATING; ++i) d->wait(100);
  }
  ~TwoUnitsActiveWaypoints() override {
    hrz.stop();
    d.reset();
  }
  template <class F>
  auto read(F fn) {
    decltype(fn()) v{};
    d->firmware().scheduler().runExclusive([&] { v = fn(); });
    return v;
  }
  int state() { return read([] { return avionics::HrzComProcState(); }); }
  void peer(const std::string& bytes) {
    ASSERT_TRUE(hrz.send(bytes));
    d->settle();
  }
  // Runs `ms` with the other unit's heartbeat every 500 ms; the frames the unit wrote.
  std::vector<std::string> beat(uint64_t ms) {
    std::vector<std::string> seen;
    for (uint64_t t = 0; t < ms; t += 500) {
      peer(xlinkHeartbeat(kPeerSerial));
      d->wait(500);
      for (auto& f : xlinkFrames(hrz.drain(1))) seen.push_back(std::move(f));
    }
    return seen;
  }
  // A user waypoint stored as one from the other unit (no word to the cross-link).
  static db::WptRec store(const Fix& f) {
    db::DbKey key = 0;
    db::WptRec w;
    if (db::UwptCreate(userWptFields(f.ident, f.lat, f.lon), 1, 1, &key) == db::USERDB_STORED) db::GetWaypoint(&w, key);
    return w;
  }
  // The unit's user waypoints are exactly `fixes` (their stamp unchanged).
  static bool holdOnly(const std::vector<Fix>& fixes) {
    db::UserDbLoad(1);
    for (const Fix& f : fixes)
      if (!store(f).key) return false;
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
  static std::string fixWords(const std::vector<Fix>& fixes, bool sorted) {
    std::vector<std::string> words;
    for (const Fix& f : fixes) {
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
  void sendActive(const std::vector<uint8_t>& record, uint32_t stamp) {
    const uint32_t crc = rt::crc32(0, record.data(), record.size());
    for (uint8_t c = 0; c < 14; ++c)
      peer(xlinkPlan(avionics::FP_KIND_DATA, stamp, fp::FP_ACT, c, crc, record.data() + c * 400));
    d->wait(100);
  }

  std::filesystem::path dir = FreshTempDir("navsim-two-units-active-wpts");
  PtyDevice hrz{"HRZCOM"};
  std::unique_ptr<sim::SimDriver> d;
};

// Each row: the unit has lost the link, holds its own Active plan (LSGG to LSZG) and its own user
// waypoints, older than the other's: none of the other's (new), the other's with USR2 elsewhere
// (moved), or the other's and one more (deleted on the other unit). The other unit links with its
// newer waypoint stamp and its plans the newer (its library empty), and sends its Active plan
// before its stamps, before its first waypoint, between the two or after the last.
TEST_F(TwoUnitsActiveWaypoints, TheOthersActivePlanWaitsForItsUserWaypoints) {
  ASSERT_TRUE(sim::WaitForPlans(*d));
  ASSERT_EQ(state(), avionics::HRZ_ST_NEGOTIATING);
  std::vector<uint8_t> plan(fp::kPlanRecordBytes);
  std::vector<db::UserWptRec> theirs(kPeerSet.size());
  std::string planWords;
  ASSERT_TRUE(read([&] {
    if (!holdOnly(kPeerSet)) return false;
    fp::FpClearMod();
    if (fp::SetOrigin(fp::FP_MOD, FindWaypoint("LSZH")) == fp::kNoLeg ||
        fp::SetDestination(fp::FP_MOD, FindWaypoint("LSGG")) == fp::kNoLeg)
      return false;
    uint8_t at = fp::UI_ORIGIN;
    for (size_t i = 0; i < kPeerSet.size(); ++i) {
      const db::WptRec w = store(kPeerSet[i]);
      db::UserWptGetRec(w.key, &theirs[i]);
      at = fp::InsertWaypoint(fp::FP_MOD, at, w);
      if (at >= fp::kUiLegs) return false;
    }
    fp::FpGetRecord(fp::FP_MOD, plan.data());
    fp::PlanRecord rec;
    std::memcpy(&rec, plan.data(), sizeof rec);
    planWords = planFields(rec);
    fp::FpClearMod();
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
      std::vector<Fix> own;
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

      peer(xlinkHeartbeat(kPeerSerial));
      if (moment == Moment::BeforeTheStamps) sendActive(plan, stamp);
      peer(xlinkFrame("*AK"));
      peer(xlinkWaypoint(stamp, avionics::WP_STAMP, db::UserWptRec{}));
      peer(xlinkPlan(avionics::FP_KIND_STAMP, stamp, avionics::HRZ_LIB_EMPTY, 0, 0));
      bool asked = false;
      for (int i = 0; i < 10 && !asked; ++i)
        for (const auto& f : beat(500)) asked |= f.compare(1, 2, "WP") == 0 && f[7] == avionics::WP_SYNC;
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
      d->wait(6000);
      hrz.drain();
      ASSERT_EQ(state(), avionics::HRZ_ST_NEGOTIATING);
    }
  }
}

}  // namespace
