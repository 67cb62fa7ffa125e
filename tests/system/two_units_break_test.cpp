// Two whole units, A here and B in a process of its own (xlink-unit), on a pseudo-terminal pair:
// the pilots' changes made while a transfer runs between them. Whatever the moment of a change,
// the two units end holding the same, the pilot's change among it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "avionics/p_hrzcom.h"
#include "database/userwpt_ops.h"
#include "driver/sim_driver.h"
#include "flightplan/hrzcom_hold.h"
#include "plan_drive.h"
#include "runtime/port/bound_devices.h"
#include "runtime/process_ids.h"
#include "runtime/sdl.h"
#include "support/cross_link_frames.h"
#include "support/needs.h"
#include "support/plan_builder.h"
#include "support/pty.h"
#include "support/temp_dir.h"
#include "two_units_fixture.h"
#include "unit_process.h"

namespace {

using namespace testsupport;

// `n` user waypoints named PREFIX000... at 46.00, 46.01 ... N 7 E, made on a unit's drive.
std::function<void(sim::SimDriver&)> userWaypoints(int n, const char* prefix) {
  return [n, prefix](sim::SimDriver& d) {
    d.firmware().scheduler().runExclusive([&] {
      for (int i = 0; i < n; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "#%s%03d", prefix, i % 1000);
        EXPECT_EQ(db::UwptCreate(userWptFields(id, 46.0 + i * 0.01, 7.0), 0, 0), db::USERDB_STORED);
      }
    });
  };
}

class TwoUnitsBreak : public TwoUnitsFixture {
 protected:
  TwoUnitsBreak() : TwoUnitsFixture("navsim-two-units-break") {}
  // Steps until `done` holds with both units linked, at most `ms`.
  template <typename F>
  bool settle(F done, uint64_t ms) {
    for (uint64_t t = 0; t < ms; t += 500) {
      step(500);
      if (HasFatalFailure()) return false;
      if (bothLinked() && done()) return true;
    }
    return false;
  }
};

// B's 60 user waypoints are newer than A's 2. While they come in, A's pilot makes W059 (one of
// B's still to come) at a place of its own: the pilot's waypoint is the newest change, and both
// units end with it, A's set and B's the same. The line runs on the machine's clock, so a unit
// behind it (a busy machine) may take all that waited for it at once: a run in which the whole set
// came in one step missed the moment and is made again from fresh drives.
TEST_F(TwoUnitsBreak, AWaypointMadeOnTheReceivingUnitDuringTheTransferIsTheOneBothKeep) {
  auto came = [&] {
    return onA([] {
      const auto ids = userWptIdents();
      return static_cast<int>(std::count_if(ids.begin(), ids.end(), [](const std::string& s) { return s[0] == 'W'; }));
    });
  };
  bool caught = false;
  for (int run = 0; run < 5 && !caught; ++run) {
    b.reset();
    a.reset();
    std::filesystem::remove_all(driveOf("a"));
    std::filesystem::remove_all(driveOf("b"));
    if (!prepare("a", "1111111111", {}, kTwoUnitsOlder, {}, kTwoUnitsOlder, userWaypoints(2, "A")))
      NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
    ASSERT_TRUE(prepare("b", "2222222222", {}, kTwoUnitsOlder, {}, kTwoUnitsNewer, userWaypoints(60, "W")));
    startA();
    startB();
    ASSERT_TRUE(sim::WaitForPlans(*a));
    for (int t = 0; t < 1200 && came() < 5; ++t) step(100);
    ASSERT_GE(came(), 5) << "B's waypoints come";
    caught = came() < 59 && stateA() == avionics::HRZ_ST_RECV_WPTS;
  }
  ASSERT_TRUE(caught) << "five runs, none in the middle of the transfer";
  ASSERT_EQ(onA([] { return db::UwptCreate(userWptFields("#W059", 47.5, 8.0), 0, 0); }), db::USERDB_STORED);
  const bool same = settle(
      [&] {
        const std::string own = onA([] { return userWptPositions(); });
        return own.find("W000@") != std::string::npos && own == b->ask("uwpt-pos");
      },
      120000);
  const std::string own = onA([] { return userWptPositions(); });
  EXPECT_TRUE(same) << "A: " << own << "\nB: " << b->ask("uwpt-pos");
  EXPECT_NE(own.find("W059@47.500,8.000"), std::string::npos) << own;
  EXPECT_EQ(std::count(own.begin(), own.end(), '@'), 60) << own;
}

// A and B linked with the same 2 library plans. Both pilots store a new plan in their first free
// place, the same on both, while neither has the other's: at the same moment, B 0.7 s or 2 s
// before A, A 0.7 s or 2 s before B (each plan takes several seconds on the line). Both units end
// with the same library, every new plan among it.
TEST_F(TwoUnitsBreak, PlansStoredOnBothLinkedUnitsAtOnceAreBothKept) {
  const std::vector<sim::PlanSpec> both = LibraryFills(2, "S");
  if (!prepare("a", "1111111111", both, kTwoUnitsOlder)) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
  ASSERT_TRUE(prepare("b", "2222222222", both, kTwoUnitsOlder));
  startA();
  startB();
  ASSERT_TRUE(sim::WaitForPlans(*a));
  ASSERT_TRUE(settle([&] { return b->ask("plans") == LibraryFields(both); }, 60000)) << "linked, nothing to take";
  ASSERT_EQ(libraryA(), LibraryFields(both));
  std::vector<std::string> want;
  for (const auto& p : both) want.push_back(p.origin + ">" + p.destination + ":" + p.comment);
  int row = 0;
  for (int bAhead : {0, 700, 2000, -700, -2000}) {
    SCOPED_TRACE("B " + std::to_string(bAhead) + " ms before A");
    const std::string aWord = "A" + std::to_string(10 + row), bWord = "B" + std::to_string(10 + row);
    ++row;
    auto storeA = [&] {
      ASSERT_TRUE(onA([&] {
        const fp::FlightId f = fp::FpLibAlloc();
        if (f == fp::FP_NONE || !BuildPlan(f, "LSZH", {}, "LSZB")) return false;
        fp::FpLibSetComment(f, aWord.c_str());
        fp::FpSaveLib(f);
        rt::g2s_send_u8(rt::HRZ_IN_FLIGHT, rt::kPlanProcess, rt::kHrzcomProcess, f);
        return true;
      }));
    };
    if (bAhead < 0) {
      storeA();
      step(static_cast<uint64_t>(-bAhead));
    }
    ASSERT_EQ(b->ask("store LSZH LSZG " + bWord), "ok");
    if (bAhead > 0) step(static_cast<uint64_t>(bAhead));
    if (bAhead >= 0) storeA();
    want.push_back("LSZH>LSZB:" + aWord);
    want.push_back("LSZH>LSZG:" + bWord);
    std::sort(want.begin(), want.end());
    std::string words;
    for (const auto& w : want) words += (words.empty() ? "" : " ") + w;
    const bool same = settle([&] { return libraryA() == words && b->ask("plans") == words; }, 60000);
    step(4000);
    EXPECT_TRUE(same) << "A: " << libraryA() << "\nB: " << b->ask("plans");
    EXPECT_EQ(libraryA(), words);
    EXPECT_EQ(b->ask("plans"), words);
    if (HasFailure()) return;
  }
}

// X-Link on; B's 4 library plans are newer, A has none. While they come in, B's pilot makes a
// new Active plan and, 2 s later, A's pilot one of its own: both units end with A's, the later,
// and with B's library. Both changes wait for the end of the transfer and cross on the line.
TEST_F(TwoUnitsBreak, ActivePlansChangedOnBothUnitsDuringALibraryTransferEndTheSame) {
  if (!prepare("a", "1111111111", {}, kTwoUnitsOlder, sim::CatalogueActivePlan()))
    NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
  const std::vector<sim::PlanSpec> bPlans = LibraryFills(4, "B");
  ASSERT_TRUE(prepare("b", "2222222222", bPlans, kTwoUnitsNewer, sim::CatalogueActivePlan()));
  startA();
  startB();
  ASSERT_TRUE(sim::WaitForPlans(*a));
  std::string got;
  for (int t = 0; t < 1200; ++t) {
    got = libraryA();
    if (!got.empty()) break;
    step(100);
  }
  ASSERT_EQ(std::count(got.begin(), got.end(), ':'), 1) << got;
  ASSERT_EQ(stateA(), avionics::HRZ_ST_RECV_PLANS);
  ASSERT_EQ(b->ask("make-active LSZH LSZB"), "ok");
  step(2000);
  ASSERT_EQ(stateA(), avionics::HRZ_ST_RECV_PLANS);
  ASSERT_TRUE(onA([] {
    fp::HrzComHoldRx();  // as the catalogue executes a plan
    if (!MakeActivePlan("LSGG", {}, "LSZG")) return false;
    rt::g2s_send_u8(rt::HRZ_IN_FLIGHT, rt::kPlanProcess, rt::kHrzcomProcess, fp::FP_ACT);
    return true;
  }));
  const std::string want = LibraryFields(bPlans);
  const bool same = settle(
      [&] {
        return libraryA() == want && b->ask("plans") == want &&
               onA([] { return activePlanFields(); }) == b->ask("plan");
      },
      150000);
  // 4 s more: an Active plan still on its way would change one of them.
  step(4000);
  const std::string activeA = onA([] { return activePlanFields(); }), activeB = b->ask("plan");
  EXPECT_TRUE(same) << "A: " << libraryA() << " / " << activeA << "\nB: " << b->ask("plans") << " / " << activeB;
  EXPECT_EQ(activeA, "LSGG LSZG 2");
  EXPECT_EQ(activeB, "LSGG LSZG 2");
}

}  // namespace
