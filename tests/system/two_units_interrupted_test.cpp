// Two whole units, A here and B in a process of its own (xlink-unit), on a pseudo-terminal pair:
// transfers that do not run straight through. A library without plans takes the other unit's
// plans whatever the stamps, also after the link-up that was to bring them was cut; a Direct-To
// made on the receiving unit in the middle of a library transfer costs none of the plans still
// to come.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "avionics/p_hrzcom.h"
#include "database/userwpt_ops.h"
#include "driver/sim_driver.h"
#include "driver/text_finder.h"
#include "plan_drive.h"
#include "planning/direct_page.h"
#include "runtime/e2prom.h"
#include "runtime/port/bound_devices.h"
#include "runtime/port/profile.h"
#include "runtime/process_ids.h"
#include "runtime/sdl.h"
#include "support/cross_link_frames.h"
#include "support/plan_builder.h"
#include "support/needs.h"
#include "support/pty.h"
#include "support/temp_dir.h"
#include "two_units_fixture.h"
#include "unit_process.h"

namespace {

using namespace testsupport;

class TwoUnitsInterrupted : public TwoUnitsFixture {
 protected:
  TwoUnitsInterrupted() : TwoUnitsFixture("navsim-two-units-interrupted") {}
  ~TwoUnitsInterrupted() override {
    b.reset();
    a.reset();
    rt::setDeviceReportListener({});
  }
  uint32_t planStampA() {
    return onA([] { return avionics::HrzComOwnPlanStamp(); });
  }
};

// B holds 2 plans (older stamp); A none, its stamp the newer (it deleted its plans). A takes B's
// plans. B is switched off before its first plan has reached A, and on again: A, still without
// plans, takes B's (B has not taken A's stamp meanwhile).
TEST_F(TwoUnitsInterrupted, AnEmptyLibraryTakesTheOthersAfterTheLinkUpWasCut) {
  if (!prepare("a", "1111111111", {}, kTwoUnitsNewer))
    NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
  const std::vector<sim::PlanSpec> bPlans = LibraryFills(2, "B");
  ASSERT_TRUE(prepare("b", "2222222222", bPlans, kTwoUnitsOlder));
  startA();
  startB();
  ASSERT_TRUE(sim::WaitForPlans(*a));
  const std::string want = LibraryFields(bPlans);
  int t = 0;
  for (; t < 600 && stateA() != avionics::HRZ_ST_RECV_PLANS; ++t) step(100);
  ASSERT_EQ(stateA(), avionics::HRZ_ST_RECV_PLANS);
  step(1000);
  ASSERT_EQ(libraryA(), "") << "cut before the first plan";
  b.reset();
  a->wait(2000);
  startB();
  EXPECT_TRUE(settleLibraries(want, want, 120000)) << describe();
}

// B's drive holds 3 plans whose settings carry no plan stamp (the drive copied into a unit with
// fresh settings); A is fresh. Neither has a stamp, yet A, without plans, takes B's.
TEST_F(TwoUnitsInterrupted, AUnitWithoutPlansTakesThoseOfADriveWithoutStamp) {
  if (!prepare("a", "1111111111", {}, 0))
    NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
  const std::vector<sim::PlanSpec> bPlans = LibraryFills(3, "B");
  ASSERT_TRUE(prepare("b", "2222222222", bPlans, 0));
  startA();
  startB();
  ASSERT_TRUE(sim::WaitForPlans(*a));
  const std::string want = LibraryFields(bPlans);
  EXPECT_TRUE(settleLibraries(want, want, 90000)) << describe();
}

// B's drive holds 60 user waypoints whose settings carry no waypoint stamp; A has none. The
// transfer into A is cut by B switched off after part of them: once B is on again A takes them all.
TEST_F(TwoUnitsInterrupted, APartOfTheWaypointsOfAUnitWithoutStampIsCompleted) {
  if (!prepare("a", "1111111111", {}, 0))
    NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
  ASSERT_TRUE(prepare("b", "2222222222", {}, 0));
  {
    sim::SimOptions o;
    o.drive = dir / "b-drive";
    o.profile = dir / "b.ini";
    sim::SimDriver d(o);
    ASSERT_TRUE(sim::WaitForPlans(d));
    d.firmware().scheduler().runExclusive([&] {
      for (int i = 0; i < 60; ++i) {
        char id[9];
        std::snprintf(id, sizeof id, "#W%03d", i);
        db::UwptCreate(userWptFields(id, 46.0 + i * 0.01, 7.0), 0, 0);
      }
    });
    d.wait(2000);
  }
  WriteLinkProfile(dir / "b.ini", "2222222222", 0, 0);
  startA();
  startB();
  ASSERT_TRUE(sim::WaitForPlans(*a));
  auto countA = [&] {
    size_t n = 0;
    a->firmware().scheduler().runExclusive([&] { n = userWptIdents().size(); });
    return n;
  };
  for (int t = 0; t < 1200 && countA() < 5; ++t) step(100);
  ASSERT_GE(countA(), 5u);
  ASSERT_LT(countA(), 60u) << "cut in the middle";
  b.reset();
  a->wait(2000);
  startB();
  for (int t = 0; t < 240 && countA() != 60; ++t) step(500);
  EXPECT_EQ(countA(), 60u) << "B: " << b->ask("uwpts");
}

// A's clock is behind the plan stamp it holds (taken from a unit whose clock is ahead). A plan the
// pilot stores on A makes A's plans newer than they were, not older: at the next link-up with
// the unit that gave the stamp, A's change is the one kept.
TEST_F(TwoUnitsInterrupted, AChangeOnAUnitWhoseClockIsBehindItsStampMakesItsPlansNewer) {
  const uint32_t ahead = avionics::HrzComStampOf(2027, 3, 1, 12, 0, 0);
  if (!prepare("a", "1111111111", LibraryFills(2, "A"), ahead))
    NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
  sim::SimOptions o;
  o.drive = dir / "a-drive";
  o.profile = dir / "a.ini";
  a = std::make_unique<sim::SimDriver>(o);  // 2026-01-01, no link
  ASSERT_TRUE(sim::WaitForPlans(*a));
  for (int t = 0; t < 60 && planStampA() != ahead; ++t) a->wait(500);
  ASSERT_EQ(planStampA(), ahead);
  bool stored = false;
  a->firmware().scheduler().runExclusive([&] {
    const fp::FlightId id = fp::FpLibAlloc();
    if (id == fp::FP_NONE || !BuildPlan(id, "LSZH", {}, "LSZB")) return;
    fp::FpLibSetComment(id, "OWN");
    fp::FpSaveLib(id);
    rt::g2s_send_u8(rt::HRZ_IN_FLIGHT, rt::kPlanProcess, rt::kHrzcomProcess, id);
    stored = true;
  });
  ASSERT_TRUE(stored);
  a->wait(2000);
  EXPECT_GT(planStampA(), ahead);
}

// A was switched off in the middle of taking the other unit's plans and waypoints (both parts
// marked in its settings). It says so at the next power-on, once: not again at the power-ons after,
// though both parts stay marked (the next link-up completes them).
TEST_F(TwoUnitsInterrupted, APartLeftByASwitchOffIsSaidAtOnePowerOnOnly) {
  if (!prepare("a", "1111111111", {}, kTwoUnitsOlder))
    NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
  {
    rt::FileProfile p(dir / "a.ini");
    p.writeString(rt::kE2ProfileSection, "FLIGHT_PLAN_TRANSFER", "1");
    p.writeString(rt::kE2ProfileSection, "USER_WPT_TRANSFER", "1");
    p.flush();
  }
  std::mutex m;
  int plans = 0, wpts = 0;
  rt::setDeviceReportListener([&](const std::string& line) {
    std::lock_guard<std::mutex> lock(m);
    plans += line.find("cross-link: the other unit's library plans came in part only") == 0;
    wpts += line.find("cross-link: the other unit's user waypoints came in part only") == 0;
  });
  for (int on = 1; on <= 3; ++on) {
    SCOPED_TRACE("power-on " + std::to_string(on));
    sim::SimOptions o;
    o.drive = dir / "a-drive";
    o.profile = dir / "a.ini";
    a = std::make_unique<sim::SimDriver>(o);  // no link
    ASSERT_TRUE(sim::WaitForPlans(*a));
    ASSERT_EQ(stateA(), avionics::HRZ_ST_STOPPED);
    uint8_t planPart = 0, wptPart = 0;
    a->firmware().scheduler().runExclusive([&] {
      rt::E2PromRead(&planPart, rt::FLIGHT_PLAN_TRANSFER);
      rt::E2PromRead(&wptPart, rt::USER_WPT_TRANSFER);
    });
    EXPECT_NE(planPart, 0) << "the part of the library is still marked";
    EXPECT_NE(wptPart, 0) << "the part of the waypoints is still marked";
    {
      std::lock_guard<std::mutex> lock(m);
      EXPECT_EQ(plans, 1);
      EXPECT_EQ(wpts, 1);
    }
    a.reset();
  }
}

// A holds 4 plans (older stamp), B 5 others (newer). Once the first of B's has come, A's pilot
// deletes one of A's own, in a place B's library fills later in the transfer: both units end
// with B's 5, the two libraries equal.
TEST_F(TwoUnitsInterrupted, APlanDeletedOnTheReceivingUnitDuringATransferCostsTheOtherNone) {
  if (!prepare("a", "1111111111", LibraryFills(4, "A"), kTwoUnitsOlder))
    NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
  const std::vector<sim::PlanSpec> bPlans = LibraryFills(5, "B");
  ASSERT_TRUE(prepare("b", "2222222222", bPlans, kTwoUnitsNewer));
  startA();
  startB();
  ASSERT_TRUE(sim::WaitForPlans(*a));
  std::string got;
  for (int t = 0; t < 1200; ++t) {
    got = libraryA();
    if (got.find(":B") != std::string::npos) break;
    step(100);
  }
  ASSERT_NE(got.find(":B"), std::string::npos) << got;
  ASSERT_EQ(stateA(), avionics::HRZ_ST_RECV_PLANS);
  // A's own plan in the highest place, the last B's sync reaches, deleted as the catalogue does.
  int deleted = -1;
  a->firmware().scheduler().runExclusive([&] {
    fp::FlightListRow rows[fp::kFlightListRows];
    uint8_t count = 0;
    fp::FpListFlights(rows, &count, fp::FP_NONE);
    fp::PlanRecord rec;
    for (uint8_t i = 0; i < count; ++i) {
      if (!fp::FpIsLibId(rows[i].id)) continue;
      fp::FpGetRecord(rows[i].id, reinterpret_cast<uint8_t*>(&rec));
      if (rec.comment()[0] == 'A' && static_cast<int>(rows[i].id) > deleted) deleted = rows[i].id;
    }
    if (deleted < 0) return;
    fp::FpLibDelete(static_cast<fp::FlightId>(deleted));
    rt::g2s_send_u8(rt::HRZ_IN_DELETED, rt::kPlanProcess, rt::kHrzcomProcess, static_cast<uint8_t>(deleted));
  });
  ASSERT_GE(deleted, 0);
  const std::string want = LibraryFields(bPlans);
  EXPECT_TRUE(settleLibraries(want, want, 200000)) << describe();
}

// A holds an Active plan and no library (older stamp); B 5 plans (newer), linked once A is past its
// start pages. A's pilot goes direct to a fix of the Active plan when 2 of B's plans are still to
// come: A still ends with all 5.
TEST_F(TwoUnitsInterrupted, ADirectToOnTheReceivingUnitLosesNoPlanOfTheTransfer) {
  if (!prepare("a", "1111111111", {}, kTwoUnitsOlder, sim::CatalogueActivePlan()))
    NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
  const std::vector<sim::PlanSpec> bPlans = LibraryFills(5, "B");
  ASSERT_TRUE(prepare("b", "2222222222", bPlans, kTwoUnitsNewer));
  startA();
  bool shown = false;
  for (int t = 0; t < 240 && !shown; ++t) {
    step(500);
    shown = sim::textOnScreen(a->frame(), "DB Effective Dates");
  }
  ASSERT_TRUE(shown);
  step(1000);
  a->key("CLR");
  step(1000);
  ASSERT_EQ(libraryA(), "");
  startB();
  // The Direct-To with two plans still to come.
  std::string got;
  for (int t = 0; t < 3000; ++t) {
    got = libraryA();
    if (std::count(got.begin(), got.end(), ':') >= 3) break;
    step(100);
  }
  const auto count = std::count(got.begin(), got.end(), ':');
  ASSERT_EQ(count, 3) << got;
  ASSERT_EQ(stateA(), avionics::HRZ_ST_RECV_PLANS);
  auto pageState = [&] {
    uint32_t v = 0;
    a->firmware().scheduler().runExclusive([&] { v = planning::DirectPage().state; });
    return v;
  };
  // The start's popups ("Database not Current", the link lost before B was on) out of the way.
  for (int i = 0; i < 3 && sim::textOnScreen(a->frame(), "CLR to exit"); ++i) {
    a->key("CLR");
    step(500);
  }
  a->key("DTO");
  step(500);
  ASSERT_EQ(pageState(), planning::DS_SHOWN) << sim::describeScreenTexts(a->frame());
  a->key("LINE1");  // Direct
  step(500);
  ASSERT_EQ(pageState(), planning::DS_HIDDEN) << "gone direct: " << sim::describeScreenTexts(a->frame());
  const std::string want = LibraryFields(bPlans);
  EXPECT_TRUE(settleLibraries(want, want, 200000)) << describe();
}

// A holds no library (older stamp); B 5 plans (newer). A's pilot stores a plan of its own while
// B's plans come in (as the catalogue stores one): once the transfer is done both units hold B's
// 5 and A's new plan.
TEST_F(TwoUnitsInterrupted, APlanStoredOnTheReceivingUnitDuringATransferIsKept) {
  if (!prepare("a", "1111111111", {}, kTwoUnitsOlder))
    NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
  const std::vector<sim::PlanSpec> bPlans = LibraryFills(5, "B");
  ASSERT_TRUE(prepare("b", "2222222222", bPlans, kTwoUnitsNewer));
  startA();
  startB();
  ASSERT_TRUE(sim::WaitForPlans(*a));
  std::string got;
  for (int t = 0; t < 1200; ++t) {
    got = libraryA();
    if (std::count(got.begin(), got.end(), ':') >= 2) break;
    step(100);
  }
  ASSERT_EQ(std::count(got.begin(), got.end(), ':'), 2) << got;
  ASSERT_EQ(stateA(), avionics::HRZ_ST_RECV_PLANS);
  bool stored = false;
  a->firmware().scheduler().runExclusive([&] {
    const fp::FlightId id = fp::FpLibAlloc();
    if (id == fp::FP_NONE || !BuildPlan(id, "LSZH", {}, "LSZB")) return;
    fp::FpLibSetComment(id, "OWN");
    fp::FpSaveLib(id);
    rt::g2s_send_u8(rt::HRZ_IN_FLIGHT, rt::kPlanProcess, rt::kHrzcomProcess, id);
    stored = true;
  });
  ASSERT_TRUE(stored);
  const std::string want = LibraryFields(bPlans) + " LSZH>LSZB:OWN";
  EXPECT_TRUE(settleLibraries(want, want, 200000)) << describe();
}

// A takes part of B's 4 plans (B newer) and B is switched off; a third unit C (no library, its
// stamp the newest: it deleted its plans) takes B's place on the line. A still holds part of B's
// library only: it keeps it marked, and once B is back it takes the rest; B loses none of its plans.
TEST_F(TwoUnitsInterrupted, APartOfALibraryGivenToAThirdUnitStaysMarkedAndBCompletesIt) {
  if (!prepare("a", "1111111111", {}, kTwoUnitsOlder))
    NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
  const std::vector<sim::PlanSpec> bPlans = LibraryFills(4, "B");
  ASSERT_TRUE(prepare("b", "2222222222", bPlans, kTwoUnitsNewer));
  ASSERT_TRUE(prepare("c", "3333333333", {}, avionics::HrzComStampOf(2025, 8, 1, 12, 0, 0)));
  startA();
  startB();
  ASSERT_TRUE(sim::WaitForPlans(*a));
  std::string got;
  for (int t = 0; t < 1200; ++t) {
    got = libraryA();
    if (std::count(got.begin(), got.end(), ':') >= 2) break;
    step(100);
  }
  ASSERT_EQ(std::count(got.begin(), got.end(), ':'), 2) << got;
  b.reset();  // B switched off, C in its place
  a->wait(2000);
  startB("c");
  step(60000);
  ASSERT_EQ(stateA(), avionics::HRZ_ST_LINKED);
  ASSERT_EQ(stateB(), avionics::HRZ_ST_LINKED);
  const std::string withC = libraryA();
  b.reset();  // C off, B back
  a->wait(2000);
  startB("b");
  const std::string want = LibraryFields(bPlans);
  EXPECT_TRUE(settleLibraries(want, want, 150000)) << "A held [" << withC << "] with C\n" << describe();
}

}  // namespace
