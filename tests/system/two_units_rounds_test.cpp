// Two whole units, A here (its end of a pseudo-terminal pair bound as a user binds it) and B in a
// process of its own (xlink-unit), X-Link on, through link-ups in a row. Between two link-ups one
// unit is held (its processor not run, as a unit stopped or starved; its line still read) until
// the other has found the link lost, and the other changes its Active plan and stores a plan
// meanwhile: the unit that changed leads the next link-up, and the other gives way, whoever gave
// way before (A, then B, then A again); a link-up with nothing changed in between takes nothing;
// a unit switched off and on between two link-ups keeps the mark of its giving way and still
// takes the other's newer plans. After each link-up both units hold the same library, the same
// Active plan and the same plan stamp, and the Active plan is the one the unit that changed made.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "avionics/p_hrzcom.h"
#include "driver/sim_driver.h"
#include "flightplan/fp.h"
#include "flightplan/fp_ops.h"
#include "flightplan/hrzcom_hold.h"
#include "plan_drive.h"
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

class TwoUnitsRounds : public TwoUnitsFixture {
 protected:
  TwoUnitsRounds() : TwoUnitsFixture("navsim-two-units-rounds") {}
  // Only A runs (B held), or only B (A held).
  void onlyA(uint64_t ms) {
    for (uint64_t t = 0; t < ms; t += 100) a->wait(100);
  }
  void onlyB(uint64_t ms) {
    for (uint64_t t = 0; t < ms; t += 100) ASSERT_EQ(b->ask("wait 100"), "ok");
  }
  // Only A (B held) / only B runs until it has found the link lost, at most 30 s: the states it
  // went through, one a second ("2" at the end once negotiating).
  std::string onlyAUntilLost() {
    return untilLost([this] { onlyA(1000); }, [this] { return stateA(); });
  }
  std::string onlyBUntilLost() {
    return untilLost([this] { onlyB(1000); }, [this] { return stateB(); });
  }
  template <class Run, class State>
  std::string untilLost(Run run, State state) {
    std::string states;
    for (int s = 0; s < 30 && state() != avionics::HRZ_ST_NEGOTIATING; ++s) {
      run();
      states += std::to_string(state());
    }
    return states;
  }
  std::string activeA() {
    return onA([] { return activePlanFields(); });
  }
  std::string stampsA() {
    return onA([] {
      return std::to_string(avionics::HrzComOwnWptStamp()) + " " + std::to_string(avionics::HrzComOwnPlanStamp());
    });
  }
  // A's pilot makes a new Active plan / stores a library plan, as the catalogue does.
  bool makeActiveA(const char* origin, const char* dest) {
    return onA([&] {
      fp::HrzComHoldRx();
      if (!MakeActivePlan(origin, {}, dest)) {
        fp::HrzComReleaseRx();
        return false;
      }
      rt::g2s_send_u8(rt::HRZ_IN_FLIGHT, rt::kPlanProcess, rt::kHrzcomProcess, fp::FP_ACT);
      return true;
    });
  }
  bool storeA(const char* origin, const char* dest, const char* comment) {
    return onA([&] {
      const fp::FlightId f = fp::FpLibAlloc();
      if (f == fp::FP_NONE || !BuildPlan(f, origin, {}, dest)) return false;
      fp::FpLibSetComment(f, comment);
      fp::FpSaveLib(f);
      rt::g2s_send_u8(rt::HRZ_IN_FLIGHT, rt::kPlanProcess, rt::kHrzcomProcess, f);
      return true;
    });
  }
  // A's pilot switches X-Link to `on` with the catalogue's line key (on, the Active plan goes out).
  void switchA(bool on) {
    onA([&] {
      rt::g2s_send_u8(rt::HRZ_IN_STATUS, rt::kPlanProcess, rt::kHrzcomProcess, on ? 1 : 0);
      if (on) rt::g2s_send_u8(rt::HRZ_IN_FLIGHT, rt::kPlanProcess, rt::kHrzcomProcess, fp::FP_ACT);
      return 0;
    });
  }
  static uint32_t planStampOf(const std::string& stamps) {
    return static_cast<uint32_t>(std::stoul(stamps.substr(stamps.find(' ') + 1)));
  }
  // Both run until both are linked and hold `library` and the Active plan `active`, with the same
  // plan stamp (unless `sameStamp` is false), and so for 4 s more; the reason when they do not
  // within `ms`.
  std::string settle(const std::string& library, const std::string& active, uint64_t ms, bool sameStamp = true) {
    std::string why;
    uint64_t held = 0;
    for (uint64_t t = 0; t < ms; t += 500) {
      step(500);
      if (::testing::Test::HasFatalFailure()) return "a step failed";
      const std::string stamps = stampsA(), stampsB = b->ask("stamps");
      why = "A: state " + std::to_string(stateA()) + " [" + libraryA() + "] " + activeA() + " stamps " + stamps +
            "\nB: state " + std::to_string(stateB()) + " [" + b->ask("plans") + "] " + b->ask("plan") + " stamps " +
            stampsB;
      const bool holds = stateA() == avionics::HRZ_ST_LINKED && stateB() == avionics::HRZ_ST_LINKED &&
                         libraryA() == library && b->ask("plans") == library && activeA() == active &&
                         b->ask("plan") == active &&
                         (!sameStamp || stamps.substr(stamps.find(' ')) == stampsB.substr(stampsB.find(' ')));
      held = holds ? held + 500 : 0;
      if (held > 4000) return "";
    }
    return why;
  }

};

TEST_F(TwoUnitsRounds, TheUnitThatChangedApartLeadsEachLinkUpWhoeverGaveWayBefore) {
  const sim::PlanSpec activeA0{"LSZB", {}, "LSGG", "", ""}, activeB0{"LSZH", {}, "LSZB", "", ""};
  if (!prepare("a", "1111111111", {{"LSZB", {}, "LSGG", "", "A10"}, {"LSZB", {}, "LSZH", "", "A11"}}, kTwoUnitsNewer,
               activeA0))
    NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
  ASSERT_TRUE(prepare("b", "2222222222", {{"LSGG", {}, "LSZB", "", "B10"}}, kTwoUnitsOlder, activeB0));
  startA();
  startB();
  ASSERT_TRUE(sim::WaitForPlans(*a));
  std::string library = "LSZB>LSGG:A10 LSZB>LSZH:A11";

  // 1: A's plans are the newer: B gives way, its library and Active plan replaced by A's.
  std::string why = settle(library, "LSZB LSGG 2", 120000);
  ASSERT_EQ(why, "") << "link-up 1, A leads";

  // 2: A held; B, alone, makes a new Active plan and stores a plan: B leads, A gives way.
  std::string states = onlyBUntilLost();
  ASSERT_EQ(stateB(), avionics::HRZ_ST_NEGOTIATING) << "B has found the link lost: " << states;
  EXPECT_LE(states.size(), 7u) << "B's states, one a second: " << states;
  ASSERT_EQ(b->ask("make-active LSGG LSZH"), "ok");
  ASSERT_EQ(b->ask("store LSZH LSGG B20"), "ok");
  onlyB(1000);
  library = "LSZB>LSGG:A10 LSZB>LSZH:A11 LSZH>LSGG:B20";
  why = settle(library, "LSGG LSZH 2", 120000);
  ASSERT_EQ(why, "") << "link-up 2, B leads";

  // 3: B held; A, alone, changes: A leads again, B gives way.
  states = onlyAUntilLost();
  ASSERT_EQ(stateA(), avionics::HRZ_ST_NEGOTIATING) << "A has found the link lost: " << states;
  EXPECT_LE(states.size(), 7u) << "A's states, one a second: " << states;
  ASSERT_TRUE(makeActiveA("LSZH", "LSGG"));
  ASSERT_TRUE(storeA("LSGG", "LSZH", "A30"));
  onlyA(1000);
  library = "LSGG>LSZH:A30 LSZB>LSGG:A10 LSZB>LSZH:A11 LSZH>LSGG:B20";
  why = settle(library, "LSZH LSGG 2", 120000);
  ASSERT_EQ(why, "") << "link-up 3, A leads again";

  // 4: held apart with nothing changed: equal stamps, nothing taken, the same Active plan.
  states = onlyBUntilLost();
  ASSERT_EQ(stateB(), avionics::HRZ_ST_NEGOTIATING) << states;
  why = settle(library, "LSZH LSGG 2", 120000);
  ASSERT_EQ(why, "") << "link-up 4, equal stamps";

  // 5: B gave way at link-up 3 and keeps its mark through a switch-off; A changes meanwhile, then
  // B is on again: A leads.
  b.reset();
  states = onlyAUntilLost();
  ASSERT_EQ(stateA(), avionics::HRZ_ST_NEGOTIATING) << states;
  ASSERT_TRUE(makeActiveA("LSGG", "LSZB"));
  onlyA(1000);
  startB();
  why = settle(library, "LSGG LSZB 2", 120000);
  ASSERT_EQ(why, "") << "link-up 5, B switched off and on, A leads";

  // 6: A switched off with its mark of giving way from link-up 2 gone (it led since); B changes
  // while A is off, then A is on again: B leads.
  a.reset();
  states = onlyBUntilLost();
  ASSERT_EQ(stateB(), avionics::HRZ_ST_NEGOTIATING) << states;
  ASSERT_EQ(b->ask("make-active LSZB LSZH"), "ok");
  onlyB(1000);
  startA();
  ASSERT_TRUE(sim::WaitForPlans(*a));
  why = settle(library, "LSZB LSZH 2", 120000);
  ASSERT_EQ(why, "") << "link-up 6, A switched off and on, B leads";
}

// The Active plan changed on A while linked and the link lost midway through its transfer (B
// held): A's change is the later, both end with it. X-Link switched off on A, B's Active plan
// changed meanwhile (only A's Remote plan), then on again: A's Active plan goes to B. Then both
// change apart (each stores a plan and makes a new Active plan while the other is held): the
// newer plan stamp wins, its library whole and its Active plan, on both.
TEST_F(TwoUnitsRounds, ACutTransferAnXLinkSwitchedOffAndOnAndChangesOnBothApartEndWithTheNewer) {
  if (!prepare("a", "1111111111", {{"LSZB", {}, "LSGG", "", "A10"}}, kTwoUnitsNewer, {"LSZB", {}, "LSGG", "", ""}))
    NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
  ASSERT_TRUE(prepare("b", "2222222222", {{"LSGG", {}, "LSZB", "", "B10"}}, kTwoUnitsOlder, {"LSZH", {}, "LSZB", "", ""}));
  startA();
  startB();
  ASSERT_TRUE(sim::WaitForPlans(*a));
  std::string library = "LSZB>LSGG:A10";
  std::string why = settle(library, "LSZB LSGG 2", 120000);
  ASSERT_EQ(why, "") << "link-up 1, A leads";

  // A's change while linked; B held once a few chunks of it have gone.
  ASSERT_TRUE(makeActiveA("LSGG", "LSZB"));
  step(400);
  std::string states = onlyAUntilLost();
  ASSERT_EQ(stateA(), avionics::HRZ_ST_NEGOTIATING) << states;
  why = settle(library, "LSGG LSZB 2", 120000);
  ASSERT_EQ(why, "") << "the transfer cut midway, A's change on both";

  // X-Link off on A; B's new Active plan stays B's; on again, A's goes to B.
  switchA(false);
  step(3000);
  ASSERT_EQ(b->ask("make-active LSZH LSGG"), "ok");
  step(5000);
  EXPECT_EQ(activeA(), "LSGG LSZB 2") << "B's plan is only A's Remote plan";
  EXPECT_EQ(b->ask("plan"), "LSZH LSGG 2");
  switchA(true);
  // The Active plan switched on here comes to B without A's plan stamp: B keeps the stamp of its
  // own change made with X-Link off (the stamps differ, the data are the same). So the unit is
  // meant to be: the next link-up sends an equal library again and nothing is lost; the stamps
  // are not compared here for that reason.
  why = settle(library, "LSGG LSZB 2", 120000, false);
  ASSERT_EQ(why, "") << "X-Link on again: A's Active plan on both";

  // Both change apart.
  states = onlyBUntilLost();
  ASSERT_EQ(stateB(), avionics::HRZ_ST_NEGOTIATING) << states;
  ASSERT_EQ(b->ask("store LSZH LSZB B30"), "ok");
  ASSERT_EQ(b->ask("make-active LSZB LSZH"), "ok");
  onlyB(1000);
  states = onlyAUntilLost();
  ASSERT_EQ(stateA(), avionics::HRZ_ST_NEGOTIATING) << states;
  ASSERT_TRUE(storeA("LSZH", "LSGG", "A40"));
  ASSERT_TRUE(makeActiveA("LSZH", "LSZB"));
  onlyA(1000);
  const uint32_t stampA = planStampOf(stampsA()), stampB = planStampOf(b->ask("stamps"));
  ASSERT_NE(stampA, stampB);
  const bool aNewer = stampA > stampB;
  SCOPED_TRACE(aNewer ? "A's change is the newer" : "B's change is the newer");
  library = aNewer ? "LSZB>LSGG:A10 LSZH>LSGG:A40" : "LSZB>LSGG:A10 LSZH>LSZB:B30";
  why = settle(library, aNewer ? "LSZH LSZB 2" : "LSZB LSZH 2", 120000);
  ASSERT_EQ(why, "") << "changed apart on both, the newer wins";
}

// Both units change apart, one after the other, each while the other is held until it has found
// the link lost (its line still read: what the other sends meanwhile waits for it). The unit held
// last finds, when it runs again, the stamps the other offered while it was held, and the older of
// them first, from before that unit's change. Whatever the order, the newer plan stamp (that of
// the unit that changed last, the clocks alike) wins: its library whole and its Active plan on
// both, and its stamp.
struct ApartRow {
  const char* name;
  bool aFirst;  // A changes first (then B, held last A); else B first, held last B
  bool library, active;
};

class TwoUnitsApart : public TwoUnitsRounds, public ::testing::WithParamInterface<ApartRow> {
 protected:
  void change(bool onA) {
    const ApartRow& r = GetParam();
    if (onA) {
      if (r.library) {
        ASSERT_TRUE(storeA("LSZH", "LSGG", "A40"));
      }
      if (r.active) {
        ASSERT_TRUE(makeActiveA("LSZH", "LSZB"));
      }
      onlyA(1000);
    } else {
      if (r.library) {
        ASSERT_EQ(b->ask("store LSZH LSZB B30"), "ok");
      }
      if (r.active) {
        ASSERT_EQ(b->ask("make-active LSZB LSZH"), "ok");
      }
      onlyB(1000);
    }
  }
};

TEST_P(TwoUnitsApart, TheNewerChangeIsSharedWhole) {
  const ApartRow& r = GetParam();
  if (!prepare("a", "1111111111", {{"LSZB", {}, "LSGG", "", "A10"}}, kTwoUnitsNewer, {"LSZB", {}, "LSGG", "", ""}))
    NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
  ASSERT_TRUE(prepare("b", "2222222222", {{"LSGG", {}, "LSZB", "", "B10"}}, kTwoUnitsOlder, {"LSZH", {}, "LSZB", "", ""}));
  startA();
  startB();
  ASSERT_TRUE(sim::WaitForPlans(*a));
  std::string why = settle("LSZB>LSGG:A10", "LSZB LSGG 2", 120000);
  ASSERT_EQ(why, "") << "link-up 1, A leads";

  for (const bool onA : {r.aFirst, !r.aFirst}) {
    const std::string states = onA ? onlyAUntilLost() : onlyBUntilLost();
    ASSERT_EQ(onA ? stateA() : stateB(), avionics::HRZ_ST_NEGOTIATING) << states;
    change(onA);
    if (HasFatalFailure()) return;
  }
  const uint32_t stampA = planStampOf(stampsA()), stampB = planStampOf(b->ask("stamps"));
  ASSERT_NE(stampA, stampB);
  const bool aNewer = stampA > stampB;
  SCOPED_TRACE(aNewer ? "A's change is the newer" : "B's change is the newer");
  std::string library = "LSZB>LSGG:A10";
  if (r.library) library += aNewer ? " LSZH>LSGG:A40" : " LSZH>LSZB:B30";
  const std::string active = !r.active ? "LSZB LSGG 2" : aNewer ? "LSZH LSZB 2" : "LSZB LSZH 2";
  why = settle(library, active, 120000);
  ASSERT_EQ(why, "") << "changed apart on both, the newer wins";
}

INSTANTIATE_TEST_SUITE_P(Rows, TwoUnitsApart,
                         ::testing::Values(ApartRow{"BThenALibrary", false, true, false},
                                           ApartRow{"BThenAActive", false, false, true},
                                           ApartRow{"BThenABoth", false, true, true},
                                           ApartRow{"AThenBLibrary", true, true, false},
                                           ApartRow{"AThenBActive", true, false, true},
                                           ApartRow{"AThenBBoth", true, true, true}),
                         [](const ::testing::TestParamInfo<ApartRow>& i) { return std::string(i.param.name); });

}  // namespace
