// Which Active plan both units keep at a link-up with X-Link on, when the other unit leads (its
// plans are the newer) while the pilot here changed the Active plan later than the other unit's:
// the other unit is played by the test on a pseudo-terminal, as a leading unit behaves (its
// stamps and acknowledgement, then its Active plan at its next heartbeat, and its library for
// the unit's table), its Active plan arriving before the unit has linked up, while the unit takes
// its library, or after that.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "avionics/hrzcom_driver.h"
#include "avionics/p_hrzcom.h"
#include "driver/sim_driver.h"
#include "flightplan/fp.h"
#include "plan_drive.h"
#include "runtime/e2prom.h"
#include "runtime/port/profile.h"
#include "runtime/process_ids.h"
#include "runtime/sdl.h"
#include "support/cross_link_frames.h"
#include "support/plan_builder.h"
#include "support/pty_device.h"
#include "support/temp_dir.h"

namespace {

using namespace testsupport;
using sim::SimDriver;

constexpr char kLeaderSerial[] = "0000000001";

class TwoUnitsPeerLeader : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::FileProfile p(dir / "settings.ini");
    p.writeString(rt::kE2ProfileSection, "SERIAL_NUMBER", "1234567890");
    p.writeString(rt::kE2ProfileSection, "XLINK_STATUS", "1");
    p.flush();
    sim::SimOptions o;
    o.drive = dir / "drive";
    o.profile = dir / "settings.ini";
    o.registerDevices = [this] { hrz.registerDriver(); };
    o.deviceTasks = {"hrzcom"};
    d = std::make_unique<SimDriver>(o);
    ASSERT_TRUE(sim::WaitForPlans(*d));
    ASSERT_TRUE(sim::PreparePlans(*d, {}, sim::CatalogueLibraryPlans()));
    d->firmware().scheduler().runExclusive([&] { theirs = takeLibraryPlans(); });
    ASSERT_EQ(theirs.size(), 4u);
  }
  ~TwoUnitsPeerLeader() override {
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
  // Runs `ms` with the leader's heartbeat every 500 ms; the frames the unit wrote are kept, each
  // plan chunk answered.
  void beats(uint64_t ms) {
    for (uint64_t t = 0; t < ms; t += 500) {
      peer(xlinkHeartbeat(kLeaderSerial));
      for (uint64_t u = 0; u < 500; u += 100) {
        d->wait(100);
        for (auto& f : xlinkFrames(hrz.drain(1))) {
          if (f.compare(1, 2, "FP") == 0 && f[3] == avionics::FP_KIND_TABLE) table = f;
          if (f.compare(1, 2, "FP") == 0 && f[3] == avionics::FP_KIND_DATA) peer(xlinkFrame("*AK"));
          written.push_back(std::move(f));
        }
      }
    }
  }
  // The leader's Active plan (a plan record of its library), chunk by chunk.
  void sendActive(const LibraryPlan& plan, uint32_t stamp) {
    for (uint8_t c = 0; c < avionics::kHrzComChunks; ++c)
      peer(xlinkPlan(avionics::FP_KIND_DATA, stamp, fp::FP_ACT, c, plan.crc, plan.record.data() + c * 400));
  }
  // The leader's library for the unit's table: each plan whose place differs, then "done".
  void sendLibrary(uint32_t stamp) {
    ASSERT_FALSE(table.empty()) << "the unit asked for the leader's library";
    for (const LibraryPlan& p : theirs) {
      const size_t at = 14 + p.flight * 5u;
      uint32_t crc = 0;
      std::memcpy(&crc, table.data() + at + 1, 4);
      if (table[at] != 0 && crc == p.crc) continue;
      for (uint8_t c = 0; c < avionics::kHrzComChunks; ++c)
        peer(xlinkPlan(avionics::FP_KIND_DATA, stamp, p.flight, c, p.crc, p.record.data() + c * 400));
      beats(500);
    }
    peer(xlinkFrame("*AK"));
  }
  int ownActiveSent() const {
    int n = 0;
    for (const auto& f : written)
      n += f.compare(1, 2, "FP") == 0 && f[3] == avionics::FP_KIND_DATA && f[8] == fp::FP_ACT;
    return n;
  }

  std::filesystem::path dir = FreshTempDir("navsim-two-units-peer-leader");
  PtyDevice hrz{"HRZCOM"};
  std::unique_ptr<SimDriver> d;
  std::vector<LibraryPlan> theirs;
  std::string table;
  std::vector<std::string> written;
};

// The pilot here changes the Active plan while apart; the other unit's plans are the newer, so
// both keep its Active plan, whether its change was earlier or later than the pilot's here. The
// unit takes it whenever it comes, and never sends its own in its place.
TEST_F(TwoUnitsPeerLeader, BothKeepTheLeadersActivePlanWheneverItComes) {
  enum Moment { kBeforeTheUnitLinksUp, kDuringTheLibrary, kAfterTheLibrary };
  uint32_t libraryStamp = avionics::HrzComStampOf(2030, 1, 1, 0, 0, 0);
  int row = 0;
  for (Moment moment : {kBeforeTheUnitLinksUp, kDuringTheLibrary, kAfterTheLibrary}) {
    for (bool leadersEarlier : {true, false}) {
      SCOPED_TRACE(std::string("the leader's Active plan ") +
                   (moment == kBeforeTheUnitLinksUp ? "before the unit links up"
                    : moment == kDuringTheLibrary   ? "while the unit takes its library"
                                                    : "after the library") +
                   ", its change " + (leadersEarlier ? "earlier" : "later") + " than the pilot's here");
      // Apart: the link quiet, then the pilot's change here.
      d->wait(6000);
      hrz.drain();
      ASSERT_EQ(state(), avionics::HRZ_ST_NEGOTIATING);
      const bool route = row % 2 == 0;
      ASSERT_TRUE(read([&] {
        if (!MakeActivePlan(route ? "LSGG" : "LSZG", {}, route ? "LSZG" : "LSGG")) return false;
        rt::g2s_send_u8(rt::HRZ_IN_FLIGHT, rt::kPlanProcess, rt::kHrzcomProcess, fp::FP_ACT);
        return true;
      }));
      d->settle();
      const uint32_t pilots = read([] { return avionics::HrzComActiveStamp(); });
      ASSERT_NE(pilots, 0u);
      const LibraryPlan& leadersPlan = theirs[static_cast<size_t>(row++ % 4)];
      const uint32_t leadersStamp = leadersEarlier ? pilots - 100 : pilots + 100;
      libraryStamp += 100;
      // The leader answers the unit's stamps with its own and its acknowledgement.
      written.clear();
      table.clear();
      peer(xlinkHeartbeat(kLeaderSerial));
      peer(xlinkWaypoint(0, 2, db::UserWptRec{}));
      peer(xlinkPlan(avionics::FP_KIND_STAMP, libraryStamp, 0, 0, 0));
      peer(xlinkFrame("*AK"));
      if (moment == kBeforeTheUnitLinksUp) {
        ASSERT_EQ(state(), avionics::HRZ_ST_NEGOTIATING);
        sendActive(leadersPlan, leadersStamp);
      }
      beats(1500);
      ASSERT_EQ(state(), avionics::HRZ_ST_RECV_PLANS);
      if (moment == kDuringTheLibrary) sendActive(leadersPlan, leadersStamp);
      sendLibrary(libraryStamp);
      beats(1500);
      ASSERT_EQ(state(), avionics::HRZ_ST_LINKED);
      if (moment == kAfterTheLibrary) sendActive(leadersPlan, leadersStamp);
      beats(6000);
      ASSERT_EQ(state(), avionics::HRZ_ST_LINKED);
      fp::PlanRecord rec;
      std::memcpy(&rec, leadersPlan.record.data(), sizeof rec);
      EXPECT_EQ(read([] { return activePlanFields(); }), planFields(rec));
      EXPECT_EQ(ownActiveSent(), 0) << "the unit sent its own Active plan to the leader";
      if (HasFailure()) return;
    }
  }
}

}  // namespace
