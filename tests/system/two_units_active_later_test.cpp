// The Active plan with X-Link on after a link-up whose Active plan did not come across (the link
// cut, the unit stopped, or switched off and on, before, while or after it went), the test
// playing the other unit on a pseudo-terminal. The unit has the lower serial number, so with equal
// stamps of the plans the other unit sends its Active plan first; the later change of the two
// Active plans is the one both keep, and a unit switched off and on still has the time of its
// plan's change.
// A unit that gave way to the other's newer plans at a link-up takes the other's plan at the
// next one too, whatever the time of its own.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "avionics/hrzcom_driver.h"
#include "avionics/p_hrzcom.h"
#include "driver/sim_driver.h"
#include "flightplan/fp.h"
#include "flightplan/fp_ops.h"
#include "flightplan/hrzcom_hold.h"
#include "plan_drive.h"
#include "runtime/crc32.h"
#include "runtime/e2prom.h"
#include "runtime/file_store.h"
#include "runtime/port/profile.h"
#include "runtime/process_ids.h"
#include "runtime/sdl.h"
#include "support/cross_link_frames.h"
#include "support/plan_builder.h"
#include "support/pty_device.h"
#include "support/temp_dir.h"

namespace {

using namespace testsupport;

constexpr char kOtherSerial[] = "2222222222";
const uint32_t kUnitPlanStamp = avionics::HrzComStampOf(2025, 6, 1, 12, 0, 0);
// Newer than any change the unit makes (its clock starts in 2026).
const uint32_t kNewerStamp = avionics::HrzComStampOf(2035, 1, 1, 12, 0, 0);

enum class Cut { LinkCut, Stopped, SwitchedOff };
enum class Moment { BeforeTheOffer, Midway, AllButTheLast };

class TwoUnitsActiveLater : public ::testing::Test {
 protected:
  template <class F>
  auto read(F fn) {
    decltype(fn()) v{};
    d->firmware().scheduler().runExclusive([&] { v = fn(); });
    return v;
  }
  void SetUp() override {
    rt::FileProfile p(dir / "settings.ini");
    p.writeString(rt::kE2ProfileSection, "SERIAL_NUMBER", "1111111111");
    p.writeString(rt::kE2ProfileSection, "FLIGHT_PLAN_TIMESTAMP", std::to_string(kUnitPlanStamp));
    p.writeString(rt::kE2ProfileSection, "XLINK_STATUS", "1");
    p.flush();
    powerOn();
    ASSERT_TRUE(sim::WaitForPlans(*d));
    // The other unit's Active plan, LSZH to LSGG, built on the unit's Modified plan.
    ASSERT_TRUE(read([&] {
      fp::FpClearMod();
      if (fp::SetOrigin(fp::FP_MOD, FindWaypoint("LSZH")) == fp::kNoLeg ||
          fp::SetDestination(fp::FP_MOD, FindWaypoint("LSGG")) == fp::kNoLeg)
        return false;
      fp::FpGetRecord(fp::FP_MOD, others.data());
      fp::FpClearMod();
      return true;
    }));
    fp::PlanRecord rec;
    std::memcpy(&rec, others.data(), sizeof rec);
    othersWords = planFields(rec);
    ASSERT_EQ(othersWords, "LSZH LSGG 2");
  }
  void powerOn() {
    sim::SimOptions o;
    o.drive = dir / "drive";
    o.profile = dir / "settings.ini";
    o.registerDevices = [this] { hrz.registerDriver(); };
    o.deviceTasks = {"hrzcom"};
    d = std::make_unique<sim::SimDriver>(o);
    for (int i = 0; i < 300 && state() != avionics::HRZ_ST_NEGOTIATING; ++i) d->wait(100);
  }
  void powerCycle() {
    hrz.stop();
    d.reset();
    hrz.drain();
    powerOn();
    ASSERT_TRUE(sim::WaitForPlans(*d));
  }
  void TearDown() override {
    hrz.stop();
    d.reset();
  }
  int state() { return read([] { return avionics::HrzComProcState(); }); }
  std::string active() { return read([] { return activePlanFields(); }); }
  uint32_t activeStamp() { return read([] { return avionics::HrzComActiveStamp(); }); }
  void peer(const std::string& bytes) {
    ASSERT_TRUE(hrz.send(bytes));
    d->settle();
  }
  // Runs `ms` with the other unit's heartbeat every 500 ms: the frames the unit wrote, each of its
  // plan chunks answered.
  std::vector<std::string> beats(uint64_t ms) {
    std::vector<std::string> seen;
    for (uint64_t t = 0; t < ms; t += 500) {
      peer(xlinkHeartbeat(kOtherSerial));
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
  // The other unit negotiates with plan stamp `stamp` and no library, the unit's (empty) user
  // waypoints equal: the frames the unit wrote until it is linked.
  std::vector<std::string> negotiate(uint32_t stamp) {
    std::vector<std::string> seen;
    for (int i = 0; i < 20 && (i < 4 || state() != avionics::HRZ_ST_LINKED); ++i) {
      if (state() == avionics::HRZ_ST_NEGOTIATING) {
        peer(xlinkWaypoint(0, avionics::WP_STAMP, db::UserWptRec{}));
        peer(xlinkPlan(avionics::FP_KIND_STAMP, stamp, avionics::HRZ_LIB_EMPTY, 0, 0));
        peer(xlinkFrame("*AK"));
      }
      for (auto& f : beats(500)) seen.push_back(std::move(f));
    }
    return seen;
  }
  // The other unit's Active plan stamped `stamp`, its first `chunks` chunks.
  void sendOthers(uint32_t stamp, uint8_t chunks = 14) {
    const uint32_t crc = rt::crc32(0, others.data(), others.size());
    for (uint8_t c = 0; c < chunks; ++c)
      peer(xlinkPlan(avionics::FP_KIND_DATA, stamp, fp::FP_ACT, c, crc, others.data() + c * 400));
  }
  // The pilot makes a new Active plan, LSGG to LSZG, as the catalogue does.
  void pilotChangesActive() {
    d->firmware().scheduler().runExclusive([&] {
      fp::HrzComHoldRx();
      ASSERT_TRUE(MakeActivePlan("LSGG", {}, "LSZG"));
      rt::g2s_send_u8(rt::HRZ_IN_FLIGHT, rt::kPlanProcess, rt::kHrzcomProcess, fp::FP_ACT);
    });
    d->settle();
  }
  // The other unit goes quiet until the unit has lost the link; or the unit is stopped (the other
  // unit's heartbeats wait on the line until it is let go, then it runs through the time it missed
  // with nothing more from the other unit, which lost the link meanwhile); or it is switched off
  // and on.
  void interrupt(Cut cut) {
    if (cut == Cut::SwitchedOff) {
      powerCycle();
    } else {
      if (cut == Cut::Stopped) {
        for (int i = 0; i < 6; ++i) ASSERT_TRUE(hrz.send(xlinkHeartbeat(kOtherSerial)));
      }
      d->wait(6000);
      hrz.drain();
    }
    ASSERT_EQ(state(), avionics::HRZ_ST_NEGOTIATING);
  }
  // Whole Active plans the unit sent among `frames` (their last chunk), and the stamp of the last.
  static std::string cutName(Cut cut) {
    return cut == Cut::LinkCut   ? "the link cut"
           : cut == Cut::Stopped ? "the unit stopped"
                                 : "the unit switched off and on";
  }
  static int activeSent(const std::vector<std::string>& frames, uint32_t* stamp = nullptr) {
    int n = 0;
    for (const auto& f : frames)
      if (f.compare(1, 2, "FP") == 0 && f[3] == avionics::FP_KIND_DATA && f[8] == fp::FP_ACT && f[9] == 13) {
        ++n;
        if (stamp) std::memcpy(stamp, f.data() + 4, 4);
      }
    return n;
  }

  std::filesystem::path dir = FreshTempDir("navsim-two-units-active-later");
  PtyDevice hrz{"HRZCOM"};
  std::unique_ptr<sim::SimDriver> d;
  std::vector<uint8_t> others = std::vector<uint8_t>(fp::kPlanRecordBytes);
  std::string othersWords;
};

// The stamps of the plans are equal at the link-up (the unit that had the older took the other's
// library and stamp, and then the link went or the unit was switched off before the Active plan
// came). The other unit, of the higher serial number, sends its Active plan; of the two Active
// plans the later change stands on both, also after the unit was switched off and on: its own
// goes back when it is the later, and the other's comes in when that is.
TEST_F(TwoUnitsActiveLater, WithEqualPlanStampsTheLaterActiveChangeStands) {
  for (Cut cut : {Cut::LinkCut, Cut::Stopped, Cut::SwitchedOff}) {
    for (bool unitLater : {true, false}) {
      SCOPED_TRACE(cutName(cut) + ", the later change on " + (unitLater ? "the unit" : "the other unit"));
      if (state() == avionics::HRZ_ST_LINKED) interrupt(Cut::LinkCut);
      pilotChangesActive();
      ASSERT_EQ(active(), "LSGG LSZG 2");
      const uint32_t change = activeStamp();
      ASSERT_GT(change, kUnitPlanStamp) << "the change took the unit's time";
      interrupt(cut);
      ASSERT_EQ(active(), "LSGG LSZG 2");
      EXPECT_EQ(activeStamp(), change) << "the time of the change is kept";
      const uint32_t plans = read([] { return avionics::HrzComOwnPlanStamp(); });

      std::vector<std::string> frames = negotiate(plans);
      ASSERT_EQ(state(), avionics::HRZ_ST_LINKED);
      sendOthers(unitLater ? change - 600 : change + 600);
      for (auto& f : beats(8000)) frames.push_back(std::move(f));
      ASSERT_EQ(state(), avionics::HRZ_ST_LINKED);
      if (unitLater) {
        uint32_t sent = 0;
        EXPECT_GE(activeSent(frames, &sent), 1) << "the unit's later plan goes back";
        EXPECT_EQ(sent, change);
        EXPECT_EQ(active(), "LSGG LSZG 2");
      } else {
        EXPECT_EQ(activeSent(frames), 0);
        EXPECT_EQ(active(), othersWords);
        EXPECT_EQ(activeStamp(), change + 600);
      }
      if (HasFailure()) return;
    }
  }
}

// The other unit's plans are newer at a link-up: the unit gives way, though its Active plan's
// change is later than the other's. The other's Active plan is cut short (before its first chunk,
// midway, all but its last) by a lost link or a switch-off. At the next link-up the stamps of the
// plans are equal; the unit still takes the other's plan, and its own never goes out as the later.
TEST_F(TwoUnitsActiveLater, AUnitThatGaveWayTakesTheOthersPlanAfterAnInterruption) {
  uint32_t othersPlans = kNewerStamp;
  for (Cut cut : {Cut::LinkCut, Cut::Stopped, Cut::SwitchedOff}) {
    for (Moment moment : {Moment::BeforeTheOffer, Moment::Midway, Moment::AllButTheLast}) {
      SCOPED_TRACE(cutName(cut) + " with " +
                   (moment == Moment::BeforeTheOffer ? "no chunk"
                    : moment == Moment::Midway       ? "half the chunks"
                                                     : "all chunks but the last") +
                   " of the other's Active plan come");
      if (state() == avionics::HRZ_ST_LINKED) interrupt(Cut::LinkCut);
      pilotChangesActive();
      const uint32_t change = activeStamp();
      ASSERT_GT(change, kUnitPlanStamp);
      othersPlans += 1000;
      std::vector<std::string> frames = negotiate(othersPlans);
      ASSERT_EQ(state(), avionics::HRZ_ST_LINKED);
      sendOthers(change - 600, moment == Moment::BeforeTheOffer ? 0 : moment == Moment::Midway ? 7 : 13);
      for (auto& f : beats(2000)) frames.push_back(std::move(f));
      ASSERT_EQ(active(), "LSGG LSZG 2") << "nothing taken from a part";
      EXPECT_EQ(activeSent(frames), 0) << "the unit gave way";
      interrupt(cut);

      frames = negotiate(read([] { return avionics::HrzComOwnPlanStamp(); }));
      ASSERT_EQ(state(), avionics::HRZ_ST_LINKED);
      sendOthers(change - 600);
      for (auto& f : beats(8000)) frames.push_back(std::move(f));
      ASSERT_EQ(state(), avionics::HRZ_ST_LINKED);
      EXPECT_EQ(activeSent(frames), 0) << "the unit's own plan does not go as the later";
      EXPECT_EQ(active(), othersWords);
      if (HasFailure()) return;
    }
  }
}

// The Active plan's file saved by a unit that did not keep the time of the plan's change there:
// its record's two words hold 0 and whatever else. Switched on, the unit knows no time of its
// plan's change, so at a link-up with equal stamps of the plans the other unit's plan takes its
// place, and its own does not go out as the later.
TEST_F(TwoUnitsActiveLater, AnActivePlanFileKeepingNoTimeGivesNoLaterChange) {
  pilotChangesActive();
  const uint32_t change = activeStamp();
  ASSERT_GT(change, kUnitPlanStamp);
  // The plan's delayed save done now, so that nothing writes the file again before the switch-off.
  d->firmware().scheduler().runExclusive([] { fp::FpSendPlanChanged(0); });
  d->settle();
  d->firmware().scheduler().runExclusive([&] {
    fp::PlanRecord r;
    std::memcpy(&r, &fp::FpActRecord(), sizeof r);
    db::putU32(r.word0, 0);
    db::putU32(r.word4, kNewerStamp);
    ASSERT_EQ(rt::FileWrite(rt::FILE_ACTIVE, 0, &r), 0);
  });
  interrupt(Cut::SwitchedOff);
  ASSERT_EQ(active(), "LSGG LSZG 2");
  EXPECT_EQ(activeStamp(), 0u);

  std::vector<std::string> frames = negotiate(read([] { return avionics::HrzComOwnPlanStamp(); }));
  ASSERT_EQ(state(), avionics::HRZ_ST_LINKED);
  sendOthers(change - 600);
  for (auto& f : beats(8000)) frames.push_back(std::move(f));
  ASSERT_EQ(state(), avionics::HRZ_ST_LINKED);
  EXPECT_EQ(activeSent(frames), 0);
  EXPECT_EQ(active(), othersWords);
  EXPECT_EQ(activeStamp(), change - 600);
}

// The unit's plans are the newer at a link-up, while its Active plan still carries the mark of
// having given way at an earlier one. The other unit (the higher serial number), whose plans are
// older, gives way and marks its own plan so: the unit's plan goes out later than that mark, so
// the other unit takes it, and the other's plan, should it come back with its mark, does not take
// the place of the unit's.
TEST_F(TwoUnitsActiveLater, ALeaderWhosePlanGaveWayAtAnEarlierLinkUpStillLeads) {
  pilotChangesActive();
  ASSERT_EQ(active(), "LSGG LSZG 2");
  read([] {
    fp::FpSetActStamp(1);
    return 0;
  });
  ASSERT_EQ(activeStamp(), 1u) << "the mark of an earlier link-up's giving way";
  std::vector<std::string> frames = negotiate(kUnitPlanStamp - 1000);
  ASSERT_EQ(state(), avionics::HRZ_ST_LINKED);
  for (auto& f : beats(3000)) frames.push_back(std::move(f));
  uint32_t sent = 0;
  ASSERT_GE(activeSent(frames, &sent), 1) << "the leader's Active plan goes out";
  EXPECT_GT(sent, 1u) << "later than the other unit's mark of giving way";
  sendOthers(1);
  beats(3000);
  EXPECT_EQ(active(), "LSGG LSZG 2");
}

}  // namespace
