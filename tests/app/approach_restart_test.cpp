// An approach loaded into the Active plan of the running unit: its level and vertical path are
// worked out from the database, and worked out again when the unit starts with the stored plan.
#include <gtest/gtest.h>

#include "support/needs.h"
#include "support/plan_builder.h"
#include "support/temp_dir.h"

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "../flightplan/fp_test_plans.h"
#include "app/firmware.h"
#include "database/db.h"
#include "database/procs.h"
#include "flightplan/fp.h"
#include "flightplan/fp_ops.h"
#include "flightplan/fp_page.h"

namespace {

using fptest::wpt;

class ApproachRestart : public ::testing::Test {
 protected:
  void SetUp() override {
    drive = testsupport::FreshTempDir("navsim-approach-restart");
    power();
    bool valid = false;
    exclusive([&] { valid = db::DatabaseValid() == 1; });
    if (!valid) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
  }
  void TearDown() override {
    if (fw) fw->stop();
    fw.reset();
    std::filesystem::remove_all(drive);
  }
  void power() {
    if (fw) fw->stop();
    app::FirmwareOptions o;
    o.clock = rt::ClockMode::Virtual;
    o.drive = drive;
    fw = std::make_unique<app::Firmware>(o);
    fw->start();
    fw->scheduler().advance(100'000);
    ASSERT_EQ(fp::FpInitialised, 1u);
  }
  template <typename F>
  void exclusive(F f) {
    fw->scheduler().runExclusive(f);
  }

  std::filesystem::path drive;
  std::unique_ptr<app::Firmware> fw;
};

TEST_F(ApproachRestart, TheVerticalPathOfTheActiveApproachIsWorkedOutAgainAtStart) {
  uint8_t block[fp::kApprBlockBytes] = {};
  exclusive([&] {
    const db::WptRec lsgg = wpt("LSGG", db::WPT_AIRPORT), lszh = wpt("LSZH", db::WPT_AIRPORT);
    fp::PlanRecord r = fptest::planRecord(lsgg, {}, lszh, 150, -1);
    std::memset(r.tail, 0, sizeof r.tail);
    r.setActiveLeg(fp::kNoLeg);
    ASSERT_TRUE(fp::FpPutRecord(fp::FP_ACT, reinterpret_cast<const uint8_t*>(&r)));
    // Zurich's RNAV (GPS) 14, which has a data block, picked as the procedures page picks it.
    ASSERT_TRUE(testsupport::InsertNamedApproach(fp::FP_ACT, lszh, db::APPR_ALL, "RNAV(GPS) 14", "Vectors"));
    const fp::NavPlan& p = fp::FpSlot(fp::FP_ACT).nav();
    EXPECT_EQ(p.appr().level, 3u);
    EXPECT_EQ(p.appr().vertValid, 1u);
    std::memcpy(block, p.head + fp::kApprBlockAt, sizeof block);
    fp::FpSendPlanChanged(5);  // the plan page stores the Active plan
  });
  ASSERT_FALSE(HasFatalFailure());
  fw->scheduler().advance(10'000);

  power();
  exclusive([&] {
    const fp::NavPlan& p = fp::FpSlot(fp::FP_ACT).nav();
    EXPECT_EQ(p.apprType(), 1u);
    EXPECT_EQ(p.appr().level, 3u);
    EXPECT_EQ(p.appr().vertValid, 1u);
    EXPECT_EQ(std::memcmp(p.head + fp::kApprBlockAt, block, sizeof block), 0);
  });
}

}  // namespace
