// The other unit's Active plan through its user waypoints arrives, with X-Link on, while the other
// unit's newer user waypoints are still to come, the test playing the other unit on a
// pseudo-terminal; before the waypoints are here a later change of the Active plan comes (the
// pilot's here, or the other unit's): the later change is what the unit ends with, and what it
// tells the other unit.
#include <gtest/gtest.h>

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
#include "flightplan/hrzcom_hold.h"
#include "plan_drive.h"
#include "runtime/crc32.h"
#include "runtime/e2prom.h"
#include "runtime/msg_slots.h"
#include "runtime/port/profile.h"
#include "runtime/process_ids.h"
#include "runtime/sdl.h"
#include "support/cross_link_frames.h"
#include "support/plan_builder.h"
#include "support/pty_device.h"
#include "support/temp_dir.h"

namespace {

using namespace testsupport;

constexpr char kPeerSerial[] = "0000000001";
const uint32_t kOwnStamp = avionics::HrzComStampOf(2025, 6, 1, 12, 0, 0);
// The other unit's clock is ahead of this unit's.
const uint32_t kPeerStamp = avionics::HrzComStampOf(2035, 7, 1, 12, 0, 0);

struct Fix {
  const char* ident;
  double lat, lon;
};
const std::vector<Fix> kPeerSet = {{"#USR1 ", 46.9, 7.9}, {"#USR2 ", 46.6, 7.0}};

class TwoUnitsKeptActive : public ::testing::Test {
 protected:
  TwoUnitsKeptActive() {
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
  ~TwoUnitsKeptActive() override {
    hrz.stop();
    d.reset();
  }
  template <class F>
  void unit(F fn) {
    d->firmware().scheduler().runExclusive(fn);
  }
  template <class F>
  auto read(F fn) {
    decltype(fn()) v{};
    unit([&] { v = fn(); });
    return v;
  }
  int state() { return read([] { return avionics::HrzComProcState(); }); }
  void peer(const std::string& bytes) {
    ASSERT_TRUE(hrz.send(bytes));
    d->settle();
  }
  // Runs `ms` with the other unit's heartbeat every 500 ms, each plan chunk of the unit answered;
  // the frames the unit wrote.
  std::vector<std::string> beat(uint64_t ms) {
    std::vector<std::string> seen;
    for (uint64_t t = 0; t < ms; t += 500) {
      peer(xlinkHeartbeat(kPeerSerial));
      for (int i = 0; i < 5; ++i) {
        d->wait(100);
        for (auto& f : xlinkFrames(hrz.drain(1))) {
          if (f.compare(1, 2, "FP") == 0 && f[3] == avionics::FP_KIND_DATA) peer(xlinkFrame("*AK"));
          seen.push_back(std::move(f));
        }
      }
    }
    return seen;
  }
  static db::WptRec store(const Fix& f) {
    db::DbKey key = 0;
    db::WptRec w;
    if (db::UwptCreate(userWptFields(f.ident, f.lat, f.lon), 1, 1, &key) == db::USERDB_STORED) db::GetWaypoint(&w, key);
    return w;
  }
  void sendActive(const std::vector<uint8_t>& record, uint32_t stamp) {
    const uint32_t crc = rt::crc32(0, record.data(), record.size());
    for (uint8_t c = 0; c < 14; ++c)
      peer(xlinkPlan(avionics::FP_KIND_DATA, stamp, fp::FP_ACT, c, crc, record.data() + c * 400));
    d->wait(100);
  }
  // The other unit links with its user waypoints stamped `stamp` (newer than the unit's) and its
  // empty library stamped `planStamp`: true once the unit asks for the waypoints.
  bool linkForWaypoints(uint32_t stamp, uint32_t planStamp) {
    peer(xlinkHeartbeat(kPeerSerial));
    peer(xlinkFrame("*AK"));
    peer(xlinkWaypoint(stamp, avionics::WP_STAMP, db::UserWptRec{}));
    peer(xlinkPlan(avionics::FP_KIND_STAMP, planStamp, avionics::HRZ_LIB_EMPTY, 0, 0));
    for (int i = 0; i < 10; ++i)
      for (const auto& f : beat(500))
        if (f.compare(1, 2, "WP") == 0 && f[7] == avionics::WP_SYNC) return state() == avionics::HRZ_ST_RECV_WPTS;
    return false;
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
  // A plan record made in the Modified plan: origin, the given user waypoints, destination.
  static std::vector<uint8_t> planRecord(const char* origin, const std::vector<Fix>& via, const char* dest) {
    std::vector<uint8_t> plan(fp::kPlanRecordBytes);
    fp::FpClearMod();
    if (fp::SetOrigin(fp::FP_MOD, FindWaypoint(origin)) == fp::kNoLeg ||
        fp::SetDestination(fp::FP_MOD, FindWaypoint(dest)) == fp::kNoLeg)
      return {};
    uint8_t at = fp::UI_ORIGIN;
    for (const Fix& f : via) {
      at = fp::InsertWaypoint(fp::FP_MOD, at, store(f));
      if (at >= fp::kUiLegs) return {};
    }
    fp::FpGetRecord(fp::FP_MOD, plan.data());
    fp::FpClearMod();
    return plan;
  }

  std::filesystem::path dir = FreshTempDir("navsim-two-units-kept-active");
  PtyDevice hrz{"HRZCOM"};
  std::unique_ptr<sim::SimDriver> d;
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
    for (size_t i = 0; i < kPeerSet.size(); ++i) db::UserWptGetRec(store(kPeerSet[i]).key, &theirs[i]);
    viaUser = planRecord("LSZH", kPeerSet, "LSGG");
    plain = planRecord("LSZH", {}, "LSZG");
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
        unit([&] {
          fp::HrzComHoldRx();
          ASSERT_TRUE(MakeActivePlan("LSZG", {}, "LSGG"));
          rt::g2s_send_u8(rt::HRZ_IN_FLIGHT, rt::kPlanProcess, rt::kHrzcomProcess, fp::FP_ACT);
        });
        d->settle();
        expected = "LSZG LSGG 2";
        break;
      case Later::PilotSwitchesOn:
        unit([&] {
          rt::g2s_send_u8(rt::HRZ_IN_STATUS, rt::kPlanProcess, rt::kHrzcomProcess, 0);
          rt::g2s_send_u8(rt::HRZ_IN_STATUS, rt::kPlanProcess, rt::kHrzcomProcess, 1);
          rt::g2s_send_u8(rt::HRZ_IN_FLIGHT, rt::kPlanProcess, rt::kHrzcomProcess, fp::FP_ACT);
        });
        d->settle();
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
    d->wait(6000);
    hrz.drain();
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
    for (size_t i = 0; i < kPeerSet.size(); ++i) db::UserWptGetRec(store(kPeerSet[i]).key, &theirs[i]);
    viaUser = planRecord("LSZH", kPeerSet, "LSGG");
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
    d->wait(6000);
    hrz.drain();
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
    d->wait(6000);
    hrz.drain();
    ASSERT_EQ(state(), avionics::HRZ_ST_NEGOTIATING);
  }
}

}  // namespace
