// The navigation executive in the running unit: it answers the guidance cycles with the CDI drive
// message, hands a new Active plan to guidance whole, sequences on guidance's request and toggles
// suspended sequencing with the SUSP key. Guidance is played by the test (signals 212 and 213);
// what the executive sends goes to the stand-ins of the guidance and CDI processes.
#include <gtest/gtest.h>

#include "support/temp_dir.h"

#include <filesystem>
#include <memory>
#include <vector>

#include "../flightplan/fp_test_plans.h"
#include "app/firmware.h"
#include "app/standins.h"
#include "database/db.h"
#include "flightplan/fp.h"
#include "flightplan/fp_ops.h"
#include "flightplan/sequence_state.h"
#include "navigation/guidance_data.h"
#include "navigation/p_navexe.h"
#include "runtime/sdl.h"

namespace {

using fptest::wpt;

constexpr int kCdiType = 9, kNavguiType = 24;
constexpr rt::ProcessId kNavexe = 0x170000, kNavgui = 0x180000;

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
    if (!valid) GTEST_SKIP() << "the sample database has not been built";
    // Start-up is done (the UI main process tells the executive once the pilot has passed the
    // start-up pages).
    exclusive([&] {
      uint8_t* s = rt::g2s_alloc(rt::kSignalHeader + 1);
      rt::g2s_output(nav::NAVEXE_SIG_STARTUP_DONE, 0x020000, kNavexe, s);
    });
    fw->scheduler().advance(50);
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
      rt::g2s_output(signal, kNavgui, kNavexe, s);
    });
    fw->scheduler().advance(50);
  }
  void suspKey() {
    exclusive([&] { rt::g2s_create_output(nav::NAVEXE_SIG_KEY, 0x030000, kNavexe); });
    fw->scheduler().advance(50);
  }
  std::vector<app::ReceivedSignal> received(int type, uint32_t signal) {
    std::vector<app::ReceivedSignal> out;
    for (const auto& r : app::standinLog(type))
      if (r.signal == signal) out.push_back(r);
    return out;
  }
  nav::NavexeData state() {
    auto copy = std::make_unique<nav::NavexeData>();
    exclusive([&] { *copy = nav::NavexeState(); });
    return *copy;
  }

  std::filesystem::path drive;
  std::unique_ptr<app::Firmware> fw;
};

TEST_F(NavexeInTheUnit, WithoutAPlanEveryCycleDrivesTheCdiAtTwoMilesFullScale) {
  for (int i = 0; i < 5; ++i) fromGuidance(nav::NAVEXE_SIG_GUIDANCE_CYCLE);
  const auto drives = received(kCdiType, nav::NAVEXE_SIG_CDI_DRIVE);
  ASSERT_EQ(drives.size(), 5u);
  for (const auto& r : drives) EXPECT_EQ(rt::rdU32(r.payload.data(), 4), 200u);
  EXPECT_TRUE(received(kNavguiType, nav::NAVEXE_SIG_LEG_PAIR).empty());
}

TEST_F(NavexeInTheUnit, APlanGoesToGuidanceWholeAndIsSequencedOnRequest) {
  exclusive([&] {
    fp::PlanRecord r = fptest::planRecord(wpt("LSZH", db::WPT_AIRPORT), {wpt("ZUE", db::WPT_VOR)},
                                          wpt("LSGG", db::WPT_AIRPORT));
    ASSERT_TRUE(fp::FpPutRecord(fp::FP_ACT, reinterpret_cast<const uint8_t*>(&r)));
    fp::FpRestartPlans();  // the manager tells the executive (223)
  });
  fw->scheduler().advance(200);
  ASSERT_FALSE(received(kNavguiType, nav::NAVEXE_SIG_ACTIVE_PLAN).empty());
  nav::NavexeData d = state();
  ASSERT_GE(d.plan.length(), 3);
  const int16_t first = d.plan.activeLeg();
  ASSERT_GE(first, 0);

  // A request that names another plan is dropped.
  fp::SequenceState s;
  s.leg = first;
  s.planByte = static_cast<uint8_t>(d.plan.revision() + 1);
  fromGuidance(nav::NAVEXE_SIG_LEG_SEQUENCE, &s);
  EXPECT_EQ(state().plan.activeLeg(), first);

  // The leg is finished: the next one is active and goes to guidance.
  const size_t pairs = received(kNavguiType, nav::NAVEXE_SIG_LEG_PAIR).size();
  const size_t plans = received(kNavguiType, nav::NAVEXE_SIG_ACTIVE_PLAN).size();
  s.planByte = d.plan.revision();
  fromGuidance(nav::NAVEXE_SIG_LEG_SEQUENCE, &s);
  fw->scheduler().advance(200);
  EXPECT_EQ(state().plan.activeLeg(), first + 1);
  const bool handed = received(kNavguiType, nav::NAVEXE_SIG_LEG_PAIR).size() > pairs ||
                      received(kNavguiType, nav::NAVEXE_SIG_ACTIVE_PLAN).size() > plans;
  EXPECT_TRUE(handed);
}

TEST_F(NavexeInTheUnit, TheSuspKeyTogglesSuspendedSequencing) {
  suspKey();
  EXPECT_EQ(state().seqMode, nav::SEQ_SUSP);
  suspKey();
  EXPECT_EQ(state().seqMode, nav::SEQ_AUTO);
  const auto suspends = received(kCdiType, nav::NAVEXE_SIG_SUSPEND);
  ASSERT_EQ(suspends.size(), 2u);
  EXPECT_EQ(rt::rdU32(suspends[0].payload.data(), 0), 1u);
  EXPECT_EQ(rt::rdU32(suspends[1].payload.data(), 0), 0u);
  const auto modes = received(kNavguiType, nav::NAVEXE_SIG_SEQ_MODE);
  ASSERT_EQ(modes.size(), 2u);
  EXPECT_EQ(rt::rdU32(modes[0].payload.data(), 0), 1u);
}

}  // namespace
