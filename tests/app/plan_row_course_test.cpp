// The flight plan page's rows in the whole unit on the virtual clock: a row of a leg that has no
// course of its own shows none ("BRG ---"), whatever the row is.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../flightplan/fp_test_plans.h"
#include "database/procs.h"
#include "flightplan/fp.h"
#include "flightplan/fp_ops.h"
#include "flightplan/fp_page.h"
#include "flightplan/fp_rows.h"
#include "support/plan_builder.h"
#include "support/unit_fixture.h"

namespace {

struct Row {
  uint32_t frmt;
  std::string fix1;
  uint16_t ang1;
  uint32_t trueCrs, link;
};

class PlanRowCourse : public testsupport::UnitFixture {
 protected:
  void SetUp() override {
    if (!startOnMap("navsim-plan-row-course")) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
  }
  // The rows of a plan as the flight plan page builds them for its expanded view (called with
  // the unit held).
  static std::vector<Row> rowsOf(fp::FlightId id) {
    std::vector<Row> out;
    static fp::FpRow r[fp::kFpMaxRows];
    uint8_t count = 0, revision = 0;
    fp::FpBuildRows(id, r, &count, &revision, fp::kNoLeg, 1, 0, 1, 0);
    for (int i = 0; i < count; ++i) out.push_back({r[i].frmt, r[i].fix1, r[i].ang1, r[i].trueCrs, r[i].link});
    return out;
  }
};

// One table of the row kinds, each found in the plan the pilot built: the rows of legs that are
// not flown to a fix on a course of their own (headings, the origin, a discontinuity, the start of
// a procedure, an airway or approach entered at the fix before it, an airway entered after a
// discontinuity) show no course (0xFFFF), and the legs flown to a fix next to them keep theirs.
// The plans: Zurich - KLO - WIL - FRI, W112 to ESEVA, then Geneva's ILS 05 from BELKA (with a
// hold at WIL), and that plan reversed; Geneva - AMIKI - Zurich with the RNAV (GPS) 14 from
// AMIKI; Zurich - Geneva with the ILS 05 by vectors.
TEST_F(PlanRowCourse, ARowWithoutACourseOfItsOwnShowsNone) {
  struct Want {
    const char* plan;
    uint32_t frmt;
    const char* fix1;
    uint32_t link;
    bool course;  // a course of its own
  };
  const Want table[] = {
      {"forward", fp::FR_HEAD, "LSZH", 0, false},
      {"forward", fp::FR_ORGN, "LSZH", 0, false},
      {"forward", fp::FR_WPT, "FRI", 0, true},
      {"forward", fp::FR_HM, "WIL", 0, true},  // the hold's inbound course
      {"forward", fp::FR_ARWY, "W112", 0, false},
      {"forward", fp::FR_WPT, "FRI", 1, false},  // the airway's entry, flown as the row before
      {"forward", fp::FR_WPT, "ESEVA", 0, true},  // its exit
      {"forward", fp::FR_DISC, "", 0, false},
      {"forward", fp::FR_APPR, "ILS 05", 0, false},
      {"forward", fp::FR_IF, "BELKA", 0, false},
      {"forward", fp::FR_TF, "INE10", 0, true},
      {"reversed", fp::FR_DISC, "", 0, false},
      {"reversed", fp::FR_ARWY, "W112", 0, false},
      {"reversed", fp::FR_WPT, "ESEVA", 0, false},  // the airway's entry after the discontinuity
      {"reversed", fp::FR_WPT, "FRI", 0, true},
      {"amiki", fp::FR_WPT, "AMIKI", 0, true},
      {"amiki", fp::FR_APPR, "RNAV(GPS) 14", 0, false},
      {"amiki", fp::FR_IF, "AMIKI", 1, false},  // the approach's entry, flown as the row before
      {"amiki", fp::FR_TF, "KLO12", 0, true},
      {"vectors", fp::FR_DISC, "", 0, false},
      {"vectors", fp::FR_APPR, "ILS 05", 0, false},
      {"vectors", fp::FR_TF, "KEMIT", 0, true},  // the final course the vectors lead to
  };
  std::map<std::string, std::vector<Row>> plans;
  bool made = false;
  exclusive([&] {
    const db::WptRec lszh = fptest::wpt("LSZH", db::WPT_AIRPORT), lsgg = fptest::wpt("LSGG", db::WPT_AIRPORT);
    const db::WptRec fri = fptest::wpt("FRI", db::WPT_VOR), wil = fptest::wpt("WIL", db::WPT_VOR);
    const db::WptRec eseva = fptest::wpt("ESEVA", db::WPT_INTERSECTION);
    const db::WptRec amiki = fptest::wpt("AMIKI", db::WPT_INTERSECTION);
    fp::FpClearMod();
    ASSERT_TRUE(testsupport::BuildPlan(fp::FP_MOD, "LSZH", {"KLO", "WIL", "FRI"}, "LSGG"));
    fp::FpAirwayRequest q;
    std::strcpy(q.name, "W112");
    q.entry = fri.key;
    q.exit = eseva.key;
    ASSERT_EQ(fp::FpLoadAirwayLegs(nullptr, q), 1);
    const uint8_t friLeg = fp::FpFindWptInSlot(&fp::FpSlot(fp::FP_MOD), fri, fp::UI_ORIGIN);
    ASSERT_LT(friLeg, fp::kUiLegs);
    ASSERT_NE(fp::InsertAirway(fp::FP_MOD, friLeg), fp::kNoLeg);
    ASSERT_TRUE(testsupport::InsertNamedApproach(fp::FP_MOD, lsgg, db::APPR_ILS, "ILS 05", "BELKA"));
    fp::FpExecMod();
    ASSERT_GE(fp::FpHoldAtWpt(wil, 900, 4.0f, 1, 0), 0);
    plans["forward"] = rowsOf(fp::FP_ACT);
    ASSERT_TRUE(fp::FpActToMod());
    fp::FpReverseMod();
    plans["reversed"] = rowsOf(fp::FP_MOD);
    fp::FpClearMod();
    ASSERT_NE(fp::SetOrigin(fp::FP_MOD, lsgg), fp::kNoLeg);
    ASSERT_NE(fp::SetDestination(fp::FP_MOD, lszh), fp::kNoLeg);
    ASSERT_LT(fp::InsertWaypoint(fp::FP_MOD, fp::UI_ORIGIN, amiki), fp::kUiLegs);
    ASSERT_TRUE(testsupport::InsertNamedApproach(fp::FP_MOD, lszh, db::APPR_ALL, "RNAV(GPS) 14", "AMIKI"));
    plans["amiki"] = rowsOf(fp::FP_MOD);
    fp::FpClearMod();
    ASSERT_NE(fp::SetOrigin(fp::FP_MOD, lszh), fp::kNoLeg);
    ASSERT_NE(fp::SetDestination(fp::FP_MOD, lsgg), fp::kNoLeg);
    ASSERT_TRUE(testsupport::InsertNamedApproach(fp::FP_MOD, lsgg, db::APPR_ILS, "ILS 05", "Vectors"));
    plans["vectors"] = rowsOf(fp::FP_MOD);
    made = true;
  });
  ASSERT_TRUE(made);
  for (const Want& w : table) {
    SCOPED_TRACE(std::string(w.plan) + " " + fp::kFpRowFormatNames[w.frmt] + " " + w.fix1 + (w.link ? " (link)" : ""));
    const std::vector<Row>& rs = plans[w.plan];
    const Row* found = nullptr;
    for (const Row& r : rs)
      if (!found && r.frmt == w.frmt && r.fix1 == w.fix1 && r.link == w.link) found = &r;
    ASSERT_NE(found, nullptr) << "no such row";
    if (w.course) {
      EXPECT_LT(found->ang1, 3600u);
    } else {
      EXPECT_EQ(found->ang1, 0xFFFFu);
      EXPECT_EQ(found->trueCrs, 0u);
    }
  }
}

}  // namespace
