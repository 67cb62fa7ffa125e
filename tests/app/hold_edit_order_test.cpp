// The pilot's hold at a fix of the Active plan and the pilot's other requests in any order, in the
// whole unit on the virtual clock, driven by its keys: the hold laid from the Direct-To page and
// its row activated there ("FlyLeg"), a waypoint put in before the held fix in the flight plan
// editor and executed, the fix before the held fix deleted there, and the held fix deleted in the
// editor while a Direct-To flies to it.
// Plans are LSZH KLO HOC LSGG from the sample database.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "flightplan/fp.h"
#include "flightplan/fp_ops.h"
#include "planning/direct_page.h"
#include "planning/plan_editor.h"
#include "planning/plan_page.h"
#include "support/plan_builder.h"
#include "support/unit_fixture.h"
#include "ui/ident_entry.h"

namespace {

struct Row {
  uint32_t frmt;
  std::string fix1;
  bool direct;
  uint8_t uiLeg;
};

class HoldEditOrder : public testsupport::UnitFixture {
 protected:
  void SetUp() override {
    if (!startOnMap("navsim-hold-edit-order")) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
    run(400);
  }

  // The Active plan LSZH KLO HOC LSGG, settled; no Modified plan.
  void standardPlan() {
    bool made = false;
    exclusive([&] { made = testsupport::MakeActivePlan("LSZH", {"KLO", "HOC"}, "LSGG"); });
    ASSERT_TRUE(made);
    run(2000);
  }
  uint8_t uiLegOf(const char* ident) {
    uint8_t n = fp::kNoLeg;
    exclusive([&] {
      const fp::PlanRecord& r = *fp::FpSlot(fp::FP_ACT).rec;
      for (uint8_t u = fp::UI_ORIGIN; u < fp::kUiLegs && n == fp::kNoLeg; u = fp::FpWalkNext(&r, u)) {
        char id[7];
        r.leg[u].ident(id);
        if (std::string(id).rfind(ident, 0) == 0) n = u;
      }
    });
    return n;
  }
  // The Active list's legs ("TF HOC") and its active leg.
  std::vector<std::string> activeLegs(int* active = nullptr) {
    std::vector<std::string> out;
    exclusive([&] {
      const fp::NavPlan& p = fp::FpSlot(fp::FP_ACT).nav();
      for (int i = 0; i < p.length(); ++i) {
        std::string id(p.leg[i].to().ident, strnlen(p.leg[i].to().ident, 6));
        while (!id.empty() && id.back() == ' ') id.pop_back();
        out.push_back(std::string(fp::kNavLegTypeNames[p.leg[i].type()]) + " " + id);
      }
      if (active) *active = p.activeLeg();
    });
    return out;
  }
  std::string activeLeg() {
    int a = -1;
    const std::vector<std::string> l = activeLegs(&a);
    return a >= 0 && a < static_cast<int>(l.size()) ? l[a] : "none";
  }
  // The hold of the Active plan hangs on `leg` and comes right after the leg `before` in its list.
  void expectHold(uint8_t leg, const std::string& before, const std::string& hold) {
    uint8_t kind = 0, on = fp::kNoLeg;
    exclusive([&] {
      const fp::PlanRecord& r = *fp::FpSlot(fp::FP_ACT).rec;
      kind = r.leg[fp::UI_HOLD].kind();
      on = r.prev[fp::UI_HOLD];
    });
    EXPECT_EQ(kind, fp::UL_HOLD);
    EXPECT_EQ(on, leg);
    const std::vector<std::string> l = activeLegs();
    int at = -1;
    for (int i = 0; i < static_cast<int>(l.size()); ++i)
      if (l[i] == hold) at = i;
    ASSERT_GT(at, 0) << testing::PrintToString(l);
    EXPECT_EQ(l[at - 1], before) << testing::PrintToString(l);
  }

  // ------------------------------------------------------------ the Direct-To page
  planning::DirectPageState direct() {
    planning::DirectPageState s;
    exclusive([&] { s = planning::DirectPage(); });
    return s;
  }
  // The Direct-To page on the Active plan's list with the row of UI leg `uiLeg` selected.
  void directToPageOn(uint8_t uiLeg) {
    key(ui::KEY_DTO, 1500);
    planning::DirectPageState s = direct();
    ASSERT_EQ(s.state, planning::DS_SHOWN);
    ASSERT_EQ(s.view, planning::DV_LIST);
    int target = -1;
    for (int i = 1; i < s.rowCount && target < 0; ++i)
      if (s.rows[i].uiLeg == uiLeg && !s.rows[i].direct) target = i;
    ASSERT_GT(target, 0) << int(uiLeg);
    for (int i = 0; i < 20 && direct().selected > target; ++i) knob(ui::KNOB_LARGE_CCW);
    for (int i = 0; i < 20 && direct().selected < target; ++i) knob(ui::KNOB_LARGE_CW);
    ASSERT_EQ(direct().selected, target);
  }
  // "Hold" on the selected row and ENT: the set-up's hold (one-minute legs) is laid at its fix.
  void layHold() {
    key(ui::KEY_LINE2, 1000);
    ASSERT_EQ(direct().view, planning::DV_HOLD);
    key(ui::KEY_ENTER, 1500);
    ASSERT_EQ(direct().state, planning::DS_HIDDEN);
  }

  // ------------------------------------------------------------ the flight plan editor
  uint8_t subMode() {
    uint8_t m = 0;
    exclusive([&] { m = planning::PlanPage().subMode; });
    return m;
  }
  std::vector<Row> rows() {
    std::vector<Row> out;
    exclusive([&] {
      const planning::PlanRows& r = planning::PlanPage().editorRows;
      for (int i = 0; i < r.count; ++i)
        out.push_back({static_cast<uint32_t>(r.rows[i].frmt), r.rows[i].fix1, r.rows[i].direct != 0, r.rows[i].uiLeg});
    });
    return out;
  }
  int selected() {
    int s = 0;
    exclusive([&] { s = planning::PlanPage().editorRows.selected; });
    return s;
  }
  // The editor's cursor to the first row showing `ident`, the Direct-To's row or another.
  void selectRow(const std::string& ident, bool directRow) {
    const std::vector<Row> r = rows();
    int target = -1;
    for (int i = 0; i < static_cast<int>(r.size()) && target < 0; ++i)
      if (r[i].fix1 == ident && r[i].direct == directRow) target = i;
    ASSERT_GE(target, 0) << ident << (directRow ? " (Direct-To)" : "");
    for (int i = 0; i < 40 && selected() > target; ++i) knob(ui::KNOB_LARGE_CCW);
    for (int i = 0; i < 40 && selected() < target; ++i) knob(ui::KNOB_LARGE_CW);
    ASSERT_EQ(selected(), target);
  }
  // FPL, the Active plan's view, EDIT: the editor on the Modified plan made from the Active one.
  void openEditor() {
    key(ui::KEY_SOFT3, 1000);
    key(ui::KEY_LINE1, 1000);  // View
    key(ui::KEY_SOFT2, 1000);  // EDIT
    uint8_t prompt = 0;
    exclusive([&] { prompt = planning::PlanPage().prompt; });
    if (prompt == planning::PP_REPLACE_MOD) key(ui::KEY_ENTER, 1000);
    ASSERT_EQ(subMode(), planning::PSM_PLAIN);
    ASSERT_FALSE(rows().empty());
  }
  void execute() {
    key(ui::KEY_SOFT2);  // EXEC
    ASSERT_EQ(subMode(), planning::PSM_EXEC);
    key(ui::KEY_ENTER, 1000);
  }
  // The Modified plan's fixes in the editor's rows (the heading row left out), the Direct-To's
  // and the hold's marked.
  std::vector<std::string> fixes() {
    std::vector<std::string> out;
    for (const Row& r : rows())
      if (r.frmt != fp::FR_HEAD)
        out.push_back(r.fix1 + (r.direct ? " (direct)" : r.uiLeg == fp::UI_HOLD ? " (hold)" : ""));
    return out;
  }
};

// On the Direct-To page the pilot lays a hold at HOC, then, on the leg to KLO, picks the hold's
// row and "FlyLeg": the page closes, the leg to HOC is the active leg and the hold follows it.
TEST_F(HoldEditOrder, FlyLegOnTheHoldsRowFliesTheLegToTheHeldFix) {
  ASSERT_NO_FATAL_FAILURE(standardPlan());
  const uint8_t klo = uiLegOf("KLO"), hoc = uiLegOf("HOC");
  ASSERT_NO_FATAL_FAILURE(directToPageOn(klo));
  key(ui::KEY_LINE4, 1500);  // FlyLeg
  ASSERT_EQ(activeLeg(), "TF KLO");
  ASSERT_NO_FATAL_FAILURE(directToPageOn(hoc));
  ASSERT_NO_FATAL_FAILURE(layHold());
  ASSERT_NO_FATAL_FAILURE(expectHold(hoc, "TF HOC", "HM HOC"));

  ASSERT_NO_FATAL_FAILURE(directToPageOn(fp::UI_HOLD));
  key(ui::KEY_LINE4, 1500);  // FlyLeg
  const planning::DirectPageState s = direct();
  EXPECT_EQ(s.message[planning::DMSG_NOT_ACTIVATED], 0u);
  EXPECT_EQ(s.state, planning::DS_HIDDEN);
  EXPECT_EQ(activeLeg(), "TF HOC") << testing::PrintToString(activeLegs());
  expectHold(hoc, "TF HOC", "HM HOC");
}

// On the leg to HOC, with a hold laid at HOC on the Direct-To page, the pilot puts ZUE in after
// KLO in the editor and executes: the hold stays at HOC, and ZUE, put into the leg being flown, is
// the fix flown to (the editor asked no "No Active Leg" question).
TEST_F(HoldEditOrder, AWaypointPutInBeforeTheHeldFixKeepsTheHoldAndTheActiveLeg) {
  ASSERT_NO_FATAL_FAILURE(standardPlan());
  const uint8_t hoc = uiLegOf("HOC");
  ASSERT_NO_FATAL_FAILURE(directToPageOn(hoc));
  key(ui::KEY_LINE4, 1500);  // FlyLeg
  ASSERT_EQ(activeLeg(), "TF HOC");
  ASSERT_NO_FATAL_FAILURE(directToPageOn(hoc));
  ASSERT_NO_FATAL_FAILURE(layHold());

  ASSERT_NO_FATAL_FAILURE(openEditor());
  ASSERT_NO_FATAL_FAILURE(selectRow("KLO", false));
  key(ui::KEY_LINE3);  // |Wpt
  ASSERT_EQ(subMode(), planning::PSM_ENTRY);
  exclusive([&] { ui::EnterWptByValue(testsupport::FindWaypoint("ZUE")); });
  key(ui::KEY_ENTER, 1000);
  EXPECT_EQ(fixes(), (std::vector<std::string>{"LSZH", "KLO", "ZUE", "HOC", "HOC (hold)", "LSGG"}));
  bool activeInMod = false;
  exclusive([&] { activeInMod = fp::FpModRebuild(); });
  EXPECT_TRUE(activeInMod) << "the editor would ask about no active leg";
  ASSERT_NO_FATAL_FAILURE(execute());
  EXPECT_EQ(activeLeg(), "TF ZUE") << testing::PrintToString(activeLegs());
  expectHold(hoc, "TF HOC", "HM HOC");
}

// A Direct-To flies to the held fix (laid at HOC, a middle fix, or at LSGG, the last, from the
// Direct-To page) with the leg before it or the leg to it active. In the editor, CLR on the held
// fix's own row is refused ("Deletion of selected leg not allowed"): deleting it only ends the
// Direct-To, which is asked on the Direct-To's row. After "Delete Direct, restore original leg?"
// the fix is deleted with its hold. The destination is never deleted, nor the Direct-To to it.
TEST_F(HoldEditOrder, TheHeldFixOfADirectToIsDeletedOnlyAfterTheDirectTo) {
  struct Case {
    const char* fix;
    const char* before;
    bool flyingToFix;
  };
  for (const Case c : {Case{"HOC", "KLO", false}, Case{"HOC", "KLO", true}, Case{"LSGG", "HOC", false},
                       Case{"LSGG", "HOC", true}}) {
    SCOPED_TRACE(testing::Message() << "hold at " << c.fix << (c.flyingToFix ? ", on the leg to it" : ", a leg before"));
    ASSERT_NO_FATAL_FAILURE(standardPlan());
    const bool last = std::string(c.fix) == "LSGG";
    const uint8_t fix = last ? fp::UI_DEST : uiLegOf(c.fix), before = uiLegOf(c.before);
    ASSERT_NO_FATAL_FAILURE(directToPageOn(c.flyingToFix ? fix : before));
    key(ui::KEY_LINE4, 1500);  // FlyLeg
    ASSERT_NO_FATAL_FAILURE(directToPageOn(fix));
    ASSERT_NO_FATAL_FAILURE(layHold());
    ASSERT_NO_FATAL_FAILURE(directToPageOn(fix));
    key(ui::KEY_ENTER, 1500);  // Direct-To the held fix
    ASSERT_EQ(activeLeg(), std::string("DF ") + c.fix) << testing::PrintToString(activeLegs());

    ASSERT_NO_FATAL_FAILURE(openEditor());
    const std::vector<std::string> all = fixes();
    ASSERT_NO_FATAL_FAILURE(selectRow(c.fix, false));
    key(ui::KEY_CLR);
    EXPECT_EQ(subMode(), planning::PSM_NO_DELETE);
    key(ui::KEY_CLR);
    ASSERT_EQ(subMode(), planning::PSM_PLAIN);
    EXPECT_EQ(fixes(), all);

    // The Direct-To's row: to the destination it is refused too (the destination is never
    // deleted); else asked, and the Direct-To ends.
    ASSERT_NO_FATAL_FAILURE(selectRow(c.fix, true));
    key(ui::KEY_CLR);
    if (last) {
      EXPECT_EQ(subMode(), planning::PSM_NO_DELETE);
      key(ui::KEY_CLR);
      ASSERT_EQ(subMode(), planning::PSM_PLAIN);
      EXPECT_EQ(fixes(), all);
    } else {
      ASSERT_EQ(subMode(), planning::PSM_DELETE);
      key(ui::KEY_ENTER, 1000);
      ASSERT_EQ(subMode(), planning::PSM_PLAIN);
      EXPECT_EQ(fixes(), (std::vector<std::string>{"LSZH", "KLO", "HOC", "HOC (hold)", "LSGG"}));
      ASSERT_NO_FATAL_FAILURE(selectRow(c.fix, false));
      key(ui::KEY_CLR);
      ASSERT_EQ(subMode(), planning::PSM_DELETE);  // the leg and its hold
      key(ui::KEY_ENTER, 1000);
      EXPECT_EQ(fixes(), (std::vector<std::string>{"LSZH", "KLO", "LSGG"}));
    }
    ASSERT_NO_FATAL_FAILURE(execute());
    uint8_t hold = 0;
    exclusive([&] { hold = fp::FpSlot(fp::FP_ACT).rec->leg[fp::UI_HOLD].kind(); });
    EXPECT_EQ(hold, last ? fp::UL_HOLD : fp::UL_EMPTY);
    EXPECT_NE(activeLeg(), "none") << testing::PrintToString(activeLegs());
    key(ui::KEY_MAP, 1000);  // the map for the next case
  }
}

// On the leg to HOC, with a hold laid at HOC, the pilot deletes KLO, the fix before it, in the
// editor and executes: the hold stays at HOC and the leg to HOC stays the one flown (no "No
// Active Leg" question).
TEST_F(HoldEditOrder, DeletingTheFixBeforeTheHeldFixKeepsTheHoldAndTheActiveLeg) {
  ASSERT_NO_FATAL_FAILURE(standardPlan());
  const uint8_t hoc = uiLegOf("HOC");
  ASSERT_NO_FATAL_FAILURE(directToPageOn(hoc));
  key(ui::KEY_LINE4, 1500);  // FlyLeg
  ASSERT_EQ(activeLeg(), "TF HOC");
  ASSERT_NO_FATAL_FAILURE(directToPageOn(hoc));
  ASSERT_NO_FATAL_FAILURE(layHold());

  ASSERT_NO_FATAL_FAILURE(openEditor());
  ASSERT_NO_FATAL_FAILURE(selectRow("KLO", false));
  key(ui::KEY_CLR, 1000);  // a lone waypoint goes at once
  ASSERT_EQ(subMode(), planning::PSM_PLAIN);
  EXPECT_EQ(fixes(), (std::vector<std::string>{"LSZH", "HOC", "HOC (hold)", "LSGG"}));
  bool activeInMod = false;
  exclusive([&] { activeInMod = fp::FpModRebuild(); });
  EXPECT_TRUE(activeInMod) << "the editor would ask about no active leg";
  ASSERT_NO_FATAL_FAILURE(execute());
  EXPECT_EQ(activeLeg(), "TF HOC") << testing::PrintToString(activeLegs());
  expectHold(hoc, "TF HOC", "HM HOC");
}

// An off-plan Direct-To (ZUE) made while flying to KLO returns to KLO, and its row stands there:
// CLR on KLO's own row deletes KLO (it is not the fix the Direct-To flies to), and the Direct-To
// flies on.
TEST_F(HoldEditOrder, AFixAnOffPlanDirectToReturnsToIsDeleted) {
  ASSERT_NO_FATAL_FAILURE(standardPlan());
  const uint8_t klo = uiLegOf("KLO");
  ASSERT_NO_FATAL_FAILURE(directToPageOn(klo));
  key(ui::KEY_LINE4, 1500);  // FlyLeg
  ASSERT_EQ(activeLeg(), "TF KLO");
  int direct = -1;
  exclusive([&] { direct = fp::FpDirectToWpt(testsupport::FindWaypoint("ZUE")); });
  ASSERT_EQ(direct, fp::UI_DIRECT);
  run(1500);
  ASSERT_EQ(activeLeg(), "DF ZUE");

  ASSERT_NO_FATAL_FAILURE(openEditor());
  ASSERT_NO_FATAL_FAILURE(selectRow("KLO", false));
  key(ui::KEY_CLR, 1000);
  EXPECT_NE(subMode(), planning::PSM_NO_DELETE);
  if (subMode() == planning::PSM_DELETE) key(ui::KEY_ENTER, 1000);
  if (subMode() == planning::PSM_NO_DELETE) key(ui::KEY_CLR, 1000);
  ASSERT_EQ(subMode(), planning::PSM_PLAIN);
  const std::vector<std::string> f = fixes();
  EXPECT_EQ(std::count(f.begin(), f.end(), "KLO"), 0) << testing::PrintToString(f);
  ASSERT_NO_FATAL_FAILURE(execute());
  EXPECT_EQ(activeLeg(), "DF ZUE") << testing::PrintToString(activeLegs());
}

}  // namespace
