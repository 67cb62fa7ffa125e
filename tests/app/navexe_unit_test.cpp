// The navigation executive in the running unit: it answers the guidance cycles with the CDI drive
// message, tells guidance when the GPS solution is usable, hands a new Active plan to guidance
// whole, sequences on guidance's request and toggles suspended sequencing with the SUSP key. The
// signals between the processes are followed through the runtime's signal tap.
#include <gtest/gtest.h>

#include "support/needs.h"
#include "support/signal_recorder.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

#include "../flightplan/fp_test_plans.h"
#include "app/firmware.h"
#include "database/db.h"
#include "flightplan/fp.h"
#include "flightplan/fp_ops.h"
#include "flightplan/sequence_state.h"
#include "navigation/gps_link.h"
#include "navigation/guidance_data.h"
#include "navigation/p_navexe.h"
#include "navigation/p_navgui.h"
#include "runtime/sdl.h"

namespace {

using fptest::wpt;


class NavexeInTheUnit : public ::testing::Test {
 protected:
  void SetUp() override {
    drive = testsupport::FreshTempDir("navsim-navexe");
    app::FirmwareOptions o;
    o.clock = rt::ClockMode::Virtual;
    o.drive = drive;
    fw = std::make_unique<app::Firmware>(o);
    fw->start();
    fw->scheduler().advance(100'000);
    bool valid = false;
    exclusive([&] { valid = db::DatabaseValid() == 1; });
    if (!valid) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
    // Start-up is done (the UI main process tells the executive once the pilot has passed the
    // start-up pages).
    exclusive([&] {
      uint8_t* s = rt::g2s_alloc(rt::kSignalHeader + 1);
      rt::g2s_output(nav::NAVEXE_SIG_STARTUP_DONE, rt::kUiMainProcess, rt::kNavexeProcess, s);
    });
    fw->scheduler().advance(50);
    signals.clear();
  }
  void TearDown() override {
    if (fw) fw->stop();
    fw.reset();
    std::filesystem::remove_all(drive);
  }
  template <typename F>
  void exclusive(F f) {
    fw->scheduler().runExclusive(f);
  }
  // Guidance's side: a signal from navgui to the executive.
  void fromGuidance(uint32_t signal, const fp::SequenceState* state = nullptr) {
    exclusive([&] {
      uint8_t* s = rt::g2s_alloc(rt::kSignalHeader + (state ? sizeof *state : 0));
      if (state) fp::SequenceStateWrite(*state, s + rt::kSignalHeader);
      rt::g2s_output(signal, rt::kNavguiProcess, rt::kNavexeProcess, s);
    });
    fw->scheduler().advance(50);
  }
  void suspKey() {
    exclusive([&] { rt::g2s_create_output(nav::NAVEXE_SIG_KEY, rt::kKeyProcess, rt::kNavexeProcess); });
    fw->scheduler().advance(50);
  }
  std::vector<testsupport::SentSignal> received(int type, uint32_t signal) { return signals.sent(signal, type); }
  nav::NavexeData state() {
    auto copy = std::make_unique<nav::NavexeData>();
    exclusive([&] { *copy = nav::NavexeState(); });
    return *copy;
  }

  nav::NavguiData guidance() {
    auto copy = std::make_unique<nav::NavguiData>();
    exclusive([&] { *copy = nav::NavguiState(); });
    return *copy;
  }

  testsupport::SignalRecorder signals;
  std::filesystem::path drive;
  std::unique_ptr<app::Firmware> fw;
};

TEST_F(NavexeInTheUnit, WithoutAPlanEveryCycleDrivesTheCdiAtTwoMilesFullScale) {
  fw->scheduler().advance(3000);
  // Guidance ends each cycle with 213; the executive answers every one with the drive message.
  const auto cycles = received(rt::processType(rt::kNavexeProcess), nav::NAVEXE_SIG_GUIDANCE_CYCLE);
  const auto drives = received(rt::processType(rt::kCdiProcess), rt::CDI_SIG_DRIVE);
  ASSERT_GE(cycles.size(), 10u);
  EXPECT_NEAR(static_cast<double>(drives.size()), static_cast<double>(cycles.size()), 1.0);
  for (const auto& r : drives) EXPECT_EQ(rt::rdU32(r.payload.data(), 4), 200u);
  EXPECT_TRUE(received(rt::processType(rt::kNavguiProcess), nav::GUID_SIG_LEG_PAIR).empty());
  // The simulated fix is valid: guidance hears once that the solution is usable, and steers.
  const auto status = received(rt::processType(rt::kNavguiProcess), nav::GUID_SIG_GPS_STATUS);
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(rt::rdU32(status[0].payload.data(), 0), 0u);
  EXPECT_EQ(guidance().gpsUnusable, 0u);
}

TEST_F(NavexeInTheUnit, APlanGoesToGuidanceWholeAndIsSequencedOnRequest) {
  exclusive([&] {
    fp::PlanRecord r = fptest::planRecord(wpt("LSZH", db::WPT_AIRPORT), {wpt("ZUE", db::WPT_VOR)},
                                          wpt("LSGG", db::WPT_AIRPORT));
    ASSERT_TRUE(fp::FpPutRecord(fp::FP_ACT, reinterpret_cast<const uint8_t*>(&r)));
    fp::FpRestartPlans();  // the manager tells the executive (223)
  });
  fw->scheduler().advance(1500);
  // The whole plan went to guidance with its first leg, the initial fix; guidance asked at once to
  // sequence it (212 naming leg 0), and the executive made leg 1 active and sent it (217).
  const auto plans = received(rt::processType(rt::kNavguiProcess), nav::GUID_SIG_ACTIVE_PLAN);
  ASSERT_FALSE(plans.empty());
  EXPECT_TRUE(std::any_of(plans.begin(), plans.end(), [](const testsupport::SentSignal& p) {
    return rt::rdU16(p.tail.data(), p.tail.size() - 2) == 0;
  }));
  const auto requests = received(rt::processType(rt::kNavexeProcess), nav::NAVEXE_SIG_LEG_SEQUENCE);
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(fp::SequenceStateRead(requests.front().payload.data()).leg, 0);
  const auto pairs = received(rt::processType(rt::kNavguiProcess), nav::GUID_SIG_LEG_PAIR);
  ASSERT_FALSE(pairs.empty());
  nav::NavexeData d = state();
  ASSERT_GE(d.plan.length(), 3);
  EXPECT_EQ(d.plan.activeLeg(), 1);
  EXPECT_EQ(guidance().seq.leg, 1);

  // A request that names another plan is dropped.
  fp::SequenceState s;
  s.leg = 1;
  s.planByte = static_cast<uint8_t>(d.plan.revision() + 1);
  fromGuidance(nav::NAVEXE_SIG_LEG_SEQUENCE, &s);
  fw->scheduler().advance(200);
  EXPECT_EQ(state().plan.activeLeg(), 1);

  // One that names this plan finishes the leg: the next one is active and goes to guidance.
  s.planByte = state().plan.revision();
  fromGuidance(nav::NAVEXE_SIG_LEG_SEQUENCE, &s);
  fw->scheduler().advance(500);
  EXPECT_EQ(state().plan.activeLeg(), 2);
  EXPECT_EQ(guidance().seq.leg, 2);
}

TEST_F(NavexeInTheUnit, TheSuspKeyTogglesSuspendedSequencing) {
  suspKey();
  EXPECT_EQ(state().seqMode, nav::SEQ_SUSP);
  EXPECT_EQ(guidance().mode, nav::SEQ_SUSP);
  suspKey();
  EXPECT_EQ(state().seqMode, nav::SEQ_AUTO);
  EXPECT_EQ(guidance().mode, nav::SEQ_AUTO);
  const auto suspends = received(rt::processType(rt::kCdiProcess), rt::CDI_SIG_SUSPEND);
  ASSERT_EQ(suspends.size(), 2u);
  EXPECT_EQ(rt::rdU32(suspends[0].payload.data(), 0), 1u);
  EXPECT_EQ(rt::rdU32(suspends[1].payload.data(), 0), 0u);
  const auto modes = received(rt::processType(rt::kNavguiProcess), nav::GUID_SIG_SEQ_MODE);
  ASSERT_EQ(modes.size(), 2u);
  EXPECT_EQ(rt::rdU32(modes[0].payload.data(), 0), 1u);
}

// The executive's flight-mode update keeps the receiver's SBAS off while an RNAV approach that
// asks for it is flown on its intermediate leg, and lets it on again on an en-route leg.
TEST_F(NavexeInTheUnit, TheActiveApproachLegSetsTheReceiversSbasInhibit) {
  auto inhibit = [&] {
    uint8_t v = 0;
    exclusive([&] { v = nav::GpsLinkState().sbasInhibit; });
    return v;
  };
  ASSERT_EQ(inhibit(), 0);
  exclusive([] {
    fp::NavPlan& plan = nav::NavexeMutable().plan;
    plan.setApprType(1);
    plan.setLength(3);
    plan.setActiveLeg(1);
    plan.setFawpLeg(-1);
    plan.setMawpLeg(-1);
    for (int i = 0; i < 3; ++i) plan.leg[i].setPhase(4);
    fp::ApprBlock a = plan.appr();
    a.disableWaas = 1;
    plan.setAppr(a);
  });
  fw->scheduler().advance(3000);
  EXPECT_EQ(inhibit(), 1);
  exclusive([] { nav::NavexeMutable().plan.leg[1].setPhase(2); });
  fw->scheduler().advance(3000);
  EXPECT_EQ(inhibit(), 0);
}

}  // namespace
