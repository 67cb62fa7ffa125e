// The flight plan editor in the whole unit on the virtual clock, driven by its keys as the pilot
// presses them (raw key bytes through the keyboard driver): a plan started from its origin and
// destination, waypoints inserted and deleted, an airway with its exit fix and its preview, an
// approach chosen through the procedures page's selection, and the plan being flown changed and
// executed while the simulated aircraft flies it. Identifiers are put into the entry field as the
// field itself shows a waypoint (its dialling is the entry's own business); everything else goes
// through the keys.
#include <gtest/gtest.h>

#include "support/plan_builder.h"
#include "support/signal_recorder.h"
#include "support/unit_fixture.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/firmware.h"
#include "database/db.h"
#include "flightplan/fp.h"
#include "flightplan/fp_ops.h"
#include "flightplan/fp_rows.h"
#include "map/sim_ctl.h"
#include "navigation/p_positi.h"
#include "planning/airway_lookup.h"
#include "planning/plan_editor.h"
#include "planning/plan_page.h"
#include "planning/proc_edit.h"
#include "planning/proc_page.h"
#include "planning/proc_views.h"
#include "runtime/sdl.h"
#include "ui/ident_entry.h"
#include "ui/menu.h"
#include "ui/p_key.h"
#include "ui/p_msg.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

double degrees(int32_t s) { return s * 180.0 / 2147483648.0; }

struct RowText {
  uint32_t frmt;
  std::string fix1;
  bool operator==(const RowText&) const = default;
};
std::ostream& operator<<(std::ostream& os, const RowText& r) { return os << r.frmt << ":" << r.fix1; }

class PlanEditor : public testsupport::UnitFixture {
 protected:
  void SetUp() override {
    if (!startOnMap("navsim-plan-editor")) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
    run(400);  // the CLR key settles
  }
  db::WptRec wpt(const char* ident) {
    db::WptRec w;
    exclusive([&] { w = testsupport::FindWaypoint(ident); });
    EXPECT_NE(w.key, 0u) << ident;
    return w;
  }
  // The identifier entry shows the waypoint; ENTER takes it.
  void enter(const db::WptRec& w) {
    exclusive([&] { ui::EnterWptByValue(w); });
    key(ui::KEY_ENTER, 1000);
  }
  uint8_t subMode() {
    uint8_t m = 0;
    exclusive([&] { m = planning::PlanPage().subMode; });
    return m;
  }
  std::vector<RowText> rows() {
    std::vector<RowText> out;
    exclusive([&] {
      const planning::PlanRows& r = planning::PlanPage().editorRows;
      for (int i = 0; i < r.count; ++i) out.push_back({static_cast<uint32_t>(r.rows[i].frmt), r.rows[i].fix1});
    });
    return out;
  }
  int selected() {
    int s = 0;
    exclusive([&] { s = planning::PlanPage().editorRows.selected; });
    return s;
  }
  // The row cursor to the first row of that format (and identifier, when given).
  void selectRow(uint32_t frmt, const std::string& ident = "") {
    const std::vector<RowText> r = rows();
    int target = -1;
    for (int i = 0; i < static_cast<int>(r.size()) && target < 0; ++i)
      if (r[i].frmt == frmt && (ident.empty() || r[i].fix1 == ident)) target = i;
    ASSERT_GE(target, 0) << frmt << " " << ident;
    while (selected() > target) knob(ui::KNOB_LARGE_CCW);
    while (selected() < target) knob(ui::KNOB_LARGE_CW);
  }
  std::vector<std::string> menu() {
    ui::MenuRecord m;
    exclusive([&] { ui::MenuGet(&m); });
    std::vector<std::string> out;
    for (const auto& item : m.items) out.push_back(item);
    return out;
  }
  // The flight plan page on the Modified plan built from an empty Active plan: EDIT asks for the
  // origin, then the destination.
  void startPlan(const char* origin, const char* destination) {
    key(ui::KEY_SOFT3, 1000);  // FPL: the catalogue, cursor on Active
    key(ui::KEY_LINE5, 1000);  // Edit
    ASSERT_EQ(subMode(), planning::PSM_ENTRY);
    enter(wpt(origin));
    ASSERT_EQ(subMode(), planning::PSM_ENTRY);
    enter(wpt(destination));
    ASSERT_EQ(subMode(), planning::PSM_PLAIN);
  }
  // The Modified plan's waypoints as the manager lays them out (compact rows).
  std::vector<RowText> modRows() {
    std::vector<RowText> out;
    exclusive([&] {
      static fp::FpRow r[fp::kFpMaxRows];
      uint8_t count = 0;
      fp::FpBuildRows(fp::FP_MOD, r, &count);
      for (int i = 0; i < count; ++i) out.push_back({static_cast<uint32_t>(r[i].frmt), r[i].fix1});
    });
    return out;
  }
  // Pixels of the flight plan page's context presented last, in a rectangle, that are not the
  // background.
  int inked(int x0, int y0, int w, int h) {
    int n = 0;
    exclusive([&] {
      const gfx::DrawContext* c = planning::PlanPage().ctx;
      for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
          if (c->shown[y * c->width + x] != 3) ++n;
    });
    return n;
  }
};

TEST_F(PlanEditor, EmptyActivePlanAsksOriginThenDestinationAndWaypointsGoInAndOut) {
  ASSERT_NO_FATAL_FAILURE(startPlan("LSZH", "LSGG"));
  EXPECT_EQ(rows(), (std::vector<RowText>{{fp::FR_HEAD, rows()[0].fix1}, {fp::FR_ORGN, "LSZH"}, {fp::FR_DEST, "LSGG"}}));

  // The heading row offers origin, destination and alternate.
  selectRow(fp::FR_HEAD);
  EXPECT_EQ(menu(), (std::vector<std::string>{"Origin", "Dest", "Altrnt", "", ""}));
  // On the origin: Modify, departures (Zurich has them), a waypoint after it.
  selectRow(fp::FR_ORGN);
  const std::vector<std::string> m = menu();
  EXPECT_EQ(m[0], "Modify");
  EXPECT_EQ(m[1], "|Dprt");
  EXPECT_EQ(m[2], "|Wpt");

  // |Wpt: KLO after the origin, then WIL after KLO; the new leg is selected each time.
  key(ui::KEY_LINE3);
  EXPECT_EQ(subMode(), planning::PSM_ENTRY);
  enter(wpt("KLO"));
  EXPECT_EQ(rows()[selected()].fix1, "KLO");
  key(ui::KEY_LINE3);
  enter(wpt("WIL"));
  EXPECT_EQ(rows()[selected()].fix1, "WIL");
  EXPECT_EQ(modRows(), (std::vector<RowText>{{fp::FR_HEAD, modRows()[0].fix1},
                                             {fp::FR_ORGN, "LSZH"},
                                             {fp::FR_WPT, "KLO"},
                                             {fp::FR_WPT, "WIL"},
                                             {fp::FR_DEST, "LSGG"}}));

  // CLR on a plain waypoint leg deletes it at once; on the origin it is refused with a notice
  // that CLR closes.
  selectRow(fp::FR_WPT, "KLO");
  key(ui::KEY_CLR);
  EXPECT_EQ(subMode(), planning::PSM_PLAIN);
  EXPECT_EQ(modRows().size(), 4u);
  EXPECT_EQ(modRows()[2].fix1, "WIL");
  selectRow(fp::FR_ORGN);
  key(ui::KEY_CLR);
  EXPECT_EQ(subMode(), planning::PSM_NO_DELETE);
  key(ui::KEY_CLR);
  EXPECT_EQ(subMode(), planning::PSM_PLAIN);
  EXPECT_EQ(modRows().size(), 4u);

  // Modify on the waypoint puts another in its place; the alternate is set from the heading row.
  selectRow(fp::FR_WPT, "WIL");
  key(ui::KEY_LINE1);
  enter(wpt("FRI"));
  EXPECT_EQ(modRows()[2].fix1, "FRI");
  selectRow(fp::FR_HEAD);
  key(ui::KEY_LINE3);
  enter(wpt("LSGC"));
  fp::FlightSummary sum;
  exclusive([&] { fp::FpGetSummary(fp::FP_MOD, &sum); });
  EXPECT_STREQ(std::string(sum.alternate.ident, 4).c_str(), "LSGC");

  // XPND toggles the compact flag and its soft key's highlight.
  uint32_t compact = 0;
  exclusive([&] { compact = planning::PlanPage().planView.compact; });
  key(ui::KEY_SOFT3);
  uint32_t after = 0;
  exclusive([&] { after = planning::PlanPage().planView.compact; });
  EXPECT_NE(after, compact);
}

TEST_F(PlanEditor, AirwayWithExitFixIsPreviewedHalfASecondAfterTheLastChangeAndInserted) {
  ASSERT_NO_FATAL_FAILURE(startPlan("LSZH", "LSGG"));
  selectRow(fp::FR_ORGN);
  key(ui::KEY_LINE3);
  enter(wpt("FRI"));
  selectRow(fp::FR_WPT, "FRI");
  ASSERT_EQ(menu()[3], "|Arwy");
  key(ui::KEY_LINE4, 100);
  ASSERT_EQ(subMode(), planning::PSM_AIRWAY);
  run(1000);
  // The preview's north arrow and "N" right of the map once the timer has run.
  ASSERT_GT(inked(150, 80, 20, 20), 0);

  // Another exit fix: the fields at once, the map and its legend only 500 ms later.
  knob(ui::KNOB_LARGE_CW, 1);  // to the exit fix field
  fw->postKeyByte(ui::KEY_PREFIX);
  fw->postKeyByte(ui::KNOB_SMALL_CW);
  run(300);
  EXPECT_EQ(inked(150, 80, 20, 20), 0) << "the preview waits for the choice to settle";
  run(400);
  EXPECT_GT(inked(150, 80, 20, 20), 0);

  uint8_t airway = 0, exit = 0;
  std::string airwayName, exitIdent;
  exclusive([&] {
    const planning::PlanPageState& p = planning::PlanPage();
    airway = p.airwayIndex;
    exit = p.exitIndex;
    airwayName = planning::AirwayListsNow().airways[airway].name;
    exitIdent = planning::AirwayListsNow().exits[exit].ident;
  });
  EXPECT_EQ(exit, 1);
  key(ui::KEY_ENTER, 1000);
  EXPECT_EQ(subMode(), planning::PSM_PLAIN);
  // The airway's heading and its legs follow FRI, ending at the exit fix; the destination last.
  bool headed = false, exited = false;
  exclusive([&] {
    static fp::FpRow r[fp::kFpMaxRows];
    uint8_t count = 0;
    fp::FpBuildRows(fp::FP_MOD, r, &count, nullptr, fp::kNoLeg, 1);
    for (int i = 0; i < count; ++i) {
      if (r[i].frmt == fp::FR_ARWY && airwayName == r[i].fix1) headed = true;
      if (r[i].airwy && exitIdent == r[i].fix1) exited = true;
    }
    EXPECT_EQ(r[count - 1].frmt, fp::FR_DEST);
  });
  EXPECT_TRUE(headed) << airwayName;
  EXPECT_TRUE(exited) << exitIdent;

  // Modify on the airway's heading: the same airway with its first exit fix in place of the other.
  selectRow(fp::FR_ARWY);
  key(ui::KEY_LINE1, 1000);
  ASSERT_EQ(subMode(), planning::PSM_AIRWAY_CHANGE);
  std::string firstExit;
  exclusive([&] {
    const planning::PlanPageState& p = planning::PlanPage();
    firstExit = planning::AirwayListsNow().exits[0].ident;
    EXPECT_EQ(std::string(planning::AirwayListsNow().airways[p.airwayIndex].name), airwayName);
  });
  ASSERT_NE(firstExit, exitIdent);
  key(ui::KEY_ENTER, 1000);
  EXPECT_EQ(subMode(), planning::PSM_PLAIN);
  int airways = 0;
  std::string lastOnAirway;
  exclusive([&] {
    static fp::FpRow r[fp::kFpMaxRows];
    uint8_t count = 0;
    fp::FpBuildRows(fp::FP_MOD, r, &count, nullptr, fp::kNoLeg, 1);
    for (int i = 0; i < count; ++i) {
      if (r[i].frmt == fp::FR_ARWY) ++airways;
      if (r[i].airwy) lastOnAirway = r[i].fix1;
    }
  });
  EXPECT_EQ(airways, 1);
  EXPECT_EQ(lastOnAirway, firstExit) << "the airway now ends at its first exit fix";
}

TEST_F(PlanEditor, ApproachIsChosenThroughTheProceduresPagesSelection) {
  testsupport::SignalRecorder signals;
  ASSERT_NO_FATAL_FAILURE(startPlan("LSZH", "LSGG"));
  selectRow(fp::FR_DEST);
  ASSERT_EQ(menu()[3], "Appr|");
  key(ui::KEY_LINE4, 1000);
  ASSERT_EQ(subMode(), planning::PSM_APPROACH);
  bool embedded = false;
  exclusive([&] { embedded = planning::ProcEditEmbedded(); });
  EXPECT_TRUE(embedded);
  // The procedures page's approach types are on the line keys; ILS, then the second approach.
  EXPECT_EQ(menu()[1], "ILS");
  key(ui::KEY_LINE2, 1500);
  // The value knob: the view at once, its preview map a second later, drawn into the flight plan
  // page's context by the procedures page's timer, which waits while the edit lock is held.
  auto shown = [&] {
    std::vector<uint8_t> px;
    exclusive([&] {
      const gfx::DrawContext* c = planning::PlanPage().ctx;
      px.assign(c->shown, c->shown + c->width * c->height);
    });
    return px;
  };
  knob(ui::KNOB_SMALL_CW);
  const std::vector<uint8_t> view = shown();
  exclusive([&] { ASSERT_TRUE(planning::ProcEditLock().take()); });
  run(1500);
  EXPECT_TRUE(shown() == view) << "nothing drawn while the lock is held";
  exclusive([&] { planning::ProcEditLock().give(); });
  run(500);
  EXPECT_FALSE(shown() == view) << "the preview drawn once the lock is free";
  db::ProcData expected;
  exclusive([&] { planning::ProcEditSelection(&expected); });
  ASSERT_NE(expected.airportKey, 0u);
  key(ui::KEY_ENTER, 1000);
  EXPECT_EQ(subMode(), planning::PSM_PLAIN);
  exclusive([&] { embedded = planning::ProcEditEmbedded(); });
  EXPECT_FALSE(embedded);

  // Every forwarded key (101) was answered by 102; ENTER ended the edit with 97.
  const auto forwarded = signals.sent(planning::procpage::SIG_EDIT_KEY, rt::processType(rt::kProcProcess));
  const auto answers = signals.sent(planning::PLS_PROC_KEY_DONE, rt::processType(rt::kPlanProcess));
  ASSERT_EQ(forwarded.size(), 3u);
  EXPECT_EQ(answers.size(), forwarded.size());
  EXPECT_EQ(forwarded.back().payload[0], 28);
  EXPECT_EQ(signals.sent(planning::PLS_PROC_EDIT_END, rt::processType(rt::kPlanProcess)).size(), 1u);

  // The approach is in the plan under its heading row, before the destination.
  fp::FlightSummary sum;
  exclusive([&] { fp::FpGetSummary(fp::FP_MOD, &sum); });
  EXPECT_EQ(sum.approach.airportKey, expected.airportKey);
  EXPECT_EQ(std::string(sum.approach.procName, 4), std::string(expected.procName, 4));
  bool appr = false;
  for (const RowText& r : modRows()) appr = appr || r.frmt == fp::FR_APPR;
  EXPECT_TRUE(appr);
}

TEST_F(PlanEditor, DeletingTheDirectToLegAsksFirstAndRestoresThePlannedLeg) {
  exclusive([&] {
    ASSERT_TRUE(testsupport::MakeActivePlan("LSZH", {"KLO", "WIL"}, "LSGG"));
  });
  run(2000);  // the new Active plan settles (the simulator restarts it at its origin)
  exclusive([&] { ASSERT_GE(fp::FpDirectToWpt(testsupport::FindWaypoint("WIL")), 0); });
  run(1000);
  key(ui::KEY_SOFT3, 1000);
  key(ui::KEY_LINE1, 1000);  // View
  key(ui::KEY_SOFT2, 1000);  // EDIT
  uint8_t prompt = 0;
  exclusive([&] { prompt = planning::PlanPage().prompt; });
  if (prompt == planning::PP_REPLACE_MOD) key(ui::KEY_ENTER, 1000);  // the direct-to made a Modified plan too
  auto directRow = [&] {
    int at = -1;
    exclusive([&] {
      const planning::PlanRows& r = planning::PlanPage().editorRows;
      for (int i = 0; i < r.count; ++i)
        if (r.rows[i].direct) at = i;
    });
    return at;
  };
  const int at = directRow();
  ASSERT_GE(at, 0) << "the Modified plan holds the direct-to leg";
  while (selected() > at) knob(ui::KNOB_LARGE_CCW);
  while (selected() < at) knob(ui::KNOB_LARGE_CW);
  key(ui::KEY_CLR);
  EXPECT_EQ(subMode(), planning::PSM_DELETE) << "asked, not deleted";
  EXPECT_GE(directRow(), 0);
  key(ui::KEY_CLR);  // No
  EXPECT_EQ(subMode(), planning::PSM_PLAIN);
  EXPECT_GE(directRow(), 0);
  key(ui::KEY_CLR);
  key(ui::KEY_ENTER, 1000);  // Yes
  EXPECT_EQ(subMode(), planning::PSM_PLAIN);
  EXPECT_LT(directRow(), 0);
  std::vector<std::string> idents;
  for (const RowText& r : modRows()) idents.push_back(r.fix1);
  EXPECT_EQ(std::vector<std::string>(idents.begin() + 1, idents.end()),
            (std::vector<std::string>{"LSZH", "KLO", "WIL", "LSGG"}));
}

// INFO in each of the editor's sub-modes hands the information page the waypoint the pilot is
// looking at: the entry's waypoint, the highlighted exit fix, the selection view's transition fix
// (an approach's with its destination airport), else the selected row's.
TEST_F(PlanEditor, InfoHandsOverTheWaypointOfTheSubModeShown) {
  testsupport::SignalRecorder signals;
  ASSERT_NO_FATAL_FAILURE(startPlan("LSZH", "LSGG"));
  selectRow(fp::FR_ORGN);
  key(ui::KEY_LINE3);
  enter(wpt("FRI"));
  const db::DbKey lsgg = wpt("LSGG").key;
  struct HandOff {
    std::string ident;
    db::DbKey approachAirport;  // 0: no signal 68
  };
  auto info = [&]() -> HandOff {
    signals.clear();
    key(ui::KNOB_LARGE_CW5, 1000);  // INFO
    HandOff h{"", 0};
    for (const auto& s : signals.sent(rt::IFS_WAYPOINT, rt::processType(rt::kInfoProcess)))
      if (rt::processType(s.from) == rt::processType(rt::kPlanProcess) && s.payload.size() >= db::kWptRecBytes) {
        std::string id = db::WptRecUnpack(s.payload.data()).ident;
        h.ident = id.substr(0, id.find_last_not_of(' ') + 1);
      }
    for (const auto& s : signals.sent(rt::IFS_APPR_AIRPORT, rt::processType(rt::kInfoProcess)))
      if (rt::processType(s.from) == rt::processType(rt::kPlanProcess))
        h.approachAirport = rt::rdU32(s.payload.data(), 0);
    uint32_t state = 0;
    exclusive([&] { state = planning::PlanPage().state; });
    EXPECT_EQ(state, 3u) << "covered by the information page";
    key(ui::KEY_INFO, 1000);  // INFO again: back to the editor
    return h;
  };
  auto indexOf = [&](bool exits, const char* name) {
    int at = -1;
    exclusive([&] {
      const planning::AirwayLists& l = planning::AirwayListsNow();
      const int n = exits ? l.exitCount : l.airwayCount;
      for (int i = 0; i < n && at < 0; ++i)
        if (std::string(exits ? l.exits[i].ident : l.airways[i].name) == name) at = i;
    });
    return at;
  };
  auto valueUp = [&](int times) {
    for (int i = 0; i < times; ++i) {
      fw->postKeyByte(ui::KEY_PREFIX);
      fw->postKeyByte(ui::KNOB_SMALL_CW);
      run(400);
    }
  };

  // Plain editor: the selected row.
  selectRow(fp::FR_WPT, "FRI");
  HandOff h = info();
  EXPECT_EQ(h.ident, "FRI");
  EXPECT_EQ(h.approachAirport, 0u);
  EXPECT_EQ(subMode(), planning::PSM_PLAIN);

  // Identifier entry: the waypoint in the field.
  key(ui::KEY_LINE3);  // |Wpt
  ASSERT_EQ(subMode(), planning::PSM_ENTRY);
  exclusive([&] { ui::EnterWptByValue(testsupport::FindWaypoint("WIL")); });
  run(400);
  EXPECT_EQ(info().ident, "WIL");
  key(ui::KEY_SOFT1);  // BACK
  ASSERT_EQ(subMode(), planning::PSM_PLAIN);

  // Airway selection on FRI: W112 on the airway field hands over the row; ESEVA highlighted on
  // the exit fix field hands over ESEVA.
  key(ui::KEY_LINE4, 1000);  // |Arwy
  ASSERT_EQ(subMode(), planning::PSM_AIRWAY);
  const int w112 = indexOf(false, "W112");
  ASSERT_GE(w112, 0);
  valueUp(w112);
  EXPECT_EQ(info().ident, "FRI");
  knob(ui::KNOB_LARGE_CW);  // the exit fix field
  const int eseva = indexOf(true, "ESEVA");
  ASSERT_GE(eseva, 0);
  valueUp(eseva);
  h = info();
  EXPECT_EQ(h.ident, "ESEVA");
  EXPECT_EQ(h.approachAirport, 0u);
  EXPECT_EQ(subMode(), planning::PSM_AIRWAY) << "the selection is still open";
  key(ui::KEY_SOFT1);
  ASSERT_EQ(subMode(), planning::PSM_PLAIN);

  // Approach selection at LSGG, ILS 05: off the transition field the airport, on "Vectors" the
  // airport, on BELKA the transition's fix; each with the destination airport.
  selectRow(fp::FR_DEST);
  key(ui::KEY_LINE4, 1000);  // Appr|
  ASSERT_EQ(subMode(), planning::PSM_APPROACH);
  key(ui::KEY_LINE2, 1500);  // ILS: ILS 05 first
  h = info();
  EXPECT_EQ(h.ident, "LSGG");
  EXPECT_EQ(h.approachAirport, lsgg);
  knob(ui::KNOB_LARGE_CW);  // the transition field, on "Vectors"
  EXPECT_EQ(info().ident, "LSGG");
  valueUp(1);
  h = info();
  EXPECT_EQ(h.ident, "BELKA");
  EXPECT_EQ(h.approachAirport, lsgg);
  EXPECT_EQ(subMode(), planning::PSM_APPROACH);
  key(ui::KEY_SOFT1, 1000);
  ASSERT_EQ(subMode(), planning::PSM_PLAIN);

  // Departure selection at LSZH: the airport, not followed by an approach airport.
  selectRow(fp::FR_ORGN);
  key(ui::KEY_LINE2, 1500);  // |Dprt
  ASSERT_EQ(subMode(), planning::PSM_DEPARTURE);
  h = info();
  EXPECT_EQ(h.ident, "LSZH");
  EXPECT_EQ(h.approachAirport, 0u);
  key(ui::KEY_SOFT1, 1000);
  EXPECT_EQ(subMode(), planning::PSM_PLAIN);
}

// A departure chosen on the origin row goes in after the origin, and the editor comes back on it
// (its last leg, which the compact rows show on the departure's heading row), not on the row
// selected before.
TEST_F(PlanEditor, ALoadedDepartureIsShownSelected) {
  ASSERT_NO_FATAL_FAILURE(startPlan("LSZH", "LSGG"));
  selectRow(fp::FR_ORGN);
  key(ui::KEY_LINE3);
  enter(wpt("KLO"));
  key(ui::KEY_LINE3);
  enter(wpt("WIL"));
  selectRow(fp::FR_ORGN);
  ASSERT_EQ(menu()[1], "|Dprt");
  key(ui::KEY_LINE2, 1500);
  ASSERT_EQ(subMode(), planning::PSM_DEPARTURE);
  key(ui::KEY_ENTER, 1500);
  ASSERT_EQ(subMode(), planning::PSM_PLAIN);
  int header = -1, last = -1, sel = -1;
  exclusive([&] {
    const planning::PlanRows& r = planning::PlanPage().editorRows;
    for (int i = 0; i < r.count; ++i)
      if (r.rows[i].frmt == fp::FR_DPRT) header = last = i;
    for (int i = header + 1; header >= 0 && i < r.count && r.rows[i].prcdr; ++i) last = i;
    sel = r.selected;
  });
  ASSERT_GE(header, 0) << "the departure is in the plan";
  EXPECT_EQ(sel, last);
}

// A library plan whose origin is changed so that it equals another plan's origin, destination
// and comment gets its comment numbered, with the "New" notice; SAVE stores it.
TEST_F(PlanEditor, LibraryPlanMadeADuplicateIsNumberedAndStored) {
  exclusive([&] {
    ASSERT_TRUE(testsupport::StoreLibraryPlan("LSZH", {"KLO"}, "LSGG", "", ""));
    ASSERT_TRUE(testsupport::StoreLibraryPlan("LSGC", {"FRI"}, "LSGG", "", ""));
  });
  key(ui::KEY_SOFT3, 1000);
  // The catalogue cursor to the plan from LSGC.
  int row = -1;
  exclusive([&] {
    const planning::PlanPageState& p = planning::PlanPage();
    for (int i = 0; i < p.rowCount; ++i)
      if (std::string(p.rows[i].name).find("LSGC") != std::string::npos) row = i;
  });
  ASSERT_GT(row, 0);
  knob(ui::KNOB_LARGE_CW, row);
  fp::FlightId id = 0;
  exclusive([&] { id = planning::PlanCursorId(); });
  ASSERT_TRUE(fp::FpIsLibId(id));
  key(ui::KEY_LINE5, 1000);  // Edit
  ASSERT_TRUE(planning::PlanEditorOnLibrary());
  selectRow(fp::FR_ORGN);
  key(ui::KEY_LINE1);  // Modify
  enter(wpt("LSZH"));
  EXPECT_EQ(subMode(), planning::PSM_DUP_CHANGED);
  std::string comment;
  exclusive([&] { comment = planning::PlanPage().dupText; });
  EXPECT_EQ(comment, "2");
  key(ui::KEY_CLR);
  EXPECT_EQ(subMode(), planning::PSM_DUP_CHANGED) << "CLR does not close the notice";
  key(ui::KEY_ENTER);
  EXPECT_EQ(subMode(), planning::PSM_PLAIN);
  key(ui::KEY_SOFT1, 1000);  // SAVE
  exclusive([&] {
    fp::FlightListRow list[fp::kFlightListRows];
    uint8_t count = 0;
    fp::FpListFlights(list, &count, fp::FP_NONE);
    int numbered = 0;
    for (int i = 0; i < count; ++i)
      if (list[i].id == id && std::string(list[i].comment) == "2") ++numbered;
    EXPECT_EQ(numbered, 1);
  });
}

// The service the editor borrows the procedures page's views through, called as the flight plan
// page calls it (from outside the tasks here, while they rest).
TEST_F(PlanEditor, ProcedureEditingServiceAnswersForTheEmbeddedEdit) {
  testsupport::SignalRecorder signals;
  auto forward = [&](uint8_t k) {
    exclusive([&] {
      uint8_t* s = rt::g2s_alloc(11);
      s[10] = k;
      rt::g2s_output(planning::procpage::SIG_EDIT_KEY, rt::kPlanProcess, rt::kProcProcess, s);
    });
    run(500);
  };
  auto record = [&](uint8_t kind, const char* airport) {
    db::ProcData r;
    r.kind = kind;
    r.airportKey = wpt(airport).key;
    return r;
  };
  // Availability by kind: Zurich has departures, approaches and arrivals; a VOR has none; a kind
  // that is none of the three is never available.
  struct Case {
    uint8_t kind;
    const char* ident;
    uint32_t available;
  };
  for (const Case& c : {Case{db::PROC_DEPARTURE, "LSZH", 1}, Case{db::PROC_APPROACH, "LSZH", 1},
                        Case{db::PROC_ARRIVAL, "LSZH", 1}, Case{db::PROC_DEPARTURE, "KLO", 0},
                        Case{db::PROC_APPROACH, "KLO", 0}, Case{7, "LSZH", 0}}) {
    uint32_t got = 9;
    const db::ProcData r = record(c.kind, c.ident);
    exclusive([&] { got = planning::ProcIsAvailable(r); });
    EXPECT_EQ(got, c.available) << int(c.kind) << " " << c.ident;
  }

  // An airport without departures: the view says so, and ENTER still ends the edit with 97.
  uint32_t lsgcDepartures = 1;
  const db::ProcData lsgc = record(db::PROC_DEPARTURE, "LSGC");
  exclusive([&] { lsgcDepartures = planning::ProcIsAvailable(lsgc); });
  ASSERT_EQ(lsgcDepartures, 0u) << "the sample's LSGC has no departures";
  key(ui::KEY_SOFT3, 1000);
  exclusive([&] { planning::ProcEditBegin(planning::PlanPage().ctx, lsgc, 0); });
  bool empty = false, embedded = false;
  exclusive([&] {
    empty = planning::procpage::ProcPage().view == planning::procpage::V_DEPARTURE && planning::procpage::SelectionEmpty();
    embedded = planning::ProcEditEmbedded();
  });
  EXPECT_TRUE(empty);
  EXPECT_TRUE(embedded);
  forward(28);
  EXPECT_EQ(signals.sent(planning::PLS_PROC_EDIT_END, rt::processType(rt::kPlanProcess)).size(), 1u);
  EXPECT_EQ(signals.sent(planning::PLS_PROC_KEY_DONE, rt::processType(rt::kPlanProcess)).size(), 1u);
  exclusive([&] { embedded = planning::ProcEditEmbedded(); });
  EXPECT_FALSE(embedded);

  // The selected fix: the airport on "Vectors" (the first transition), the transition's first fix
  // on another one, the airport again off the transition field.
  const db::ProcData zurich = record(db::PROC_APPROACH, "LSZH");
  exclusive([&] { planning::ProcEditBegin(planning::PlanPage().ctx, zurich, 0); });
  uint8_t transitions = 0;
  exclusive([&] { transitions = planning::procpage::ProcPage().sel.apprTransCount; });
  ASSERT_GE(transitions, 2) << "an approach at LSZH with a transition besides Vectors";
  forward(146);  // the cursor to the transition field, on "Vectors"
  db::DbKey fix = 0;
  exclusive([&] { fix = planning::ProcSelectedFixKey(); });
  EXPECT_EQ(fix, zurich.airportKey);
  forward(150);  // the next transition
  db::DbKey first = 0;
  exclusive([&] {
    fix = planning::ProcSelectedFixKey();
    first = db::GetTransAddr(db::PROC_APPROACH, planning::procpage::ProcPage().sel.apprTrans);
  });
  EXPECT_NE(first, 0u);
  EXPECT_EQ(fix, first);
  forward(203);  // BACK ends the edit
  exclusive([&] { embedded = planning::ProcEditEmbedded(); });
  EXPECT_FALSE(embedded);

  // A key forwarded while the procedures page is shown is not taken: no answer.
  key(ui::KEY_MAP, 1000);
  key(ui::KEY_SOFT2, 1000);  // PROC
  int procState = 0;
  exclusive([&] { procState = planning::procpage::ProcProc().state; });
  ASSERT_EQ(procState, planning::procpage::ST_SHOWN);
  const size_t answers = signals.sent(planning::PLS_PROC_KEY_DONE, rt::processType(rt::kPlanProcess)).size();
  forward(146);
  EXPECT_EQ(signals.sent(planning::PLS_PROC_KEY_DONE, rt::processType(rt::kPlanProcess)).size(), answers);
}

// Keys that reach the editor while the procedures page is still at a forwarded key wait for its
// answer, and neither page touches the shared selection while the other holds the edit lock: the
// selection read at ENTER is the one the earlier key made, and nothing the procedures page draws
// for it lands on the editor afterwards.
TEST_F(PlanEditor, KeysWaitForTheProceduresPageToAnswerTheForwardedKey) {
  ASSERT_NO_FATAL_FAILURE(startPlan("LSZH", "LSGG"));
  selectRow(fp::FR_DEST);
  key(ui::KEY_LINE4, 1000);
  key(ui::KEY_LINE2, 1500);  // ILS
  // The value knob and ENTER one straight after the other, as the key process delivers them,
  // while the edit lock is taken elsewhere.
  bool taken = false;
  exclusive([&] {
    taken = planning::ProcEditLock().take();
    for (uint8_t k : {uint8_t{150}, uint8_t{28}}) {
      uint8_t* s = rt::g2s_alloc(11);
      s[10] = k;
      rt::g2s_output(planning::PLS_KEY, rt::kUiMainProcess, rt::kPlanProcess, s);
    }
  });
  ASSERT_TRUE(taken);
  run(1000);
  int8_t approach = -1;
  fp::FlightSummary sum;
  exclusive([&] {
    approach = planning::procpage::ProcPage().sel.apprProc;
    fp::FpGetSummary(fp::FP_MOD, &sum);
  });
  EXPECT_EQ(approach, 0) << "the procedures page waits for the lock";
  EXPECT_EQ(subMode(), planning::PSM_APPROACH) << "ENTER waits for the answer to the knob";
  EXPECT_EQ(sum.approach.airportKey, 0u);
  exclusive([&] { planning::ProcEditLock().give(); });
  run(3000);
  EXPECT_EQ(subMode(), planning::PSM_PLAIN);
  uint8_t held = 0, awaited = 1;
  exclusive([&] {
    held = planning::PlanPage().heldCount;
    awaited = static_cast<uint8_t>(planning::PlanPage().keyAwaited);
  });
  EXPECT_EQ(held, 0);
  EXPECT_EQ(awaited, 0);
  // The second ILS approach went in (the knob's step was taken before ENTER read the selection).
  exclusive([&] { fp::FpGetSummary(fp::FP_MOD, &sum); });
  ASSERT_NE(sum.approach.airportKey, 0u);
  db::ProcData first, second;
  exclusive([&] {
    ASSERT_GE(db::ProcGetApprs(sum.approach.airportKey, db::APPR_ILS, 0, nullptr, nullptr), 2);
    db::ProcGetApprTrans(0, 0, nullptr, nullptr);
    db::ProcGetProcData(&first, db::PROC_APPROACH, 0, 0, 0, db::APPR_ILS);
    db::ProcGetApprTrans(1, 0, nullptr, nullptr);
    db::ProcGetProcData(&second, db::PROC_APPROACH, 1, 0, 0, db::APPR_ILS);
  });
  ASSERT_NE(std::string(first.procName, 4), std::string(second.procName, 4));
  EXPECT_EQ(std::string(sum.approach.procName, 4), std::string(second.procName, 4));
  // The editor is what the page shows, as it draws itself now: nothing of the selection view was
  // drawn over it afterwards.
  std::vector<uint8_t> shown, editor;
  exclusive([&] {
    const gfx::DrawContext* c = planning::PlanPage().ctx;
    shown.assign(c->shown, c->shown + c->width * c->height);
    planning::PlanShowEditor();
    editor.assign(c->shown, c->shown + c->width * c->height);
  });
  EXPECT_FALSE(planning::ProcEditEmbedded());
  EXPECT_TRUE(shown == editor) << "the page shows something other than the editor";
}

// The plan being flown, changed in the editor: Edit copies Active to Modified, a waypoint goes in
// ahead of the aircraft and one behind it is deleted, EXEC makes it Active, and the aircraft
// flies to the new waypoint.
TEST_F(PlanEditor, ThePlanBeingFlownIsChangedAndTheGuidanceFollows) {
  // A (origin), W 3 nm north, B 6 nm north, C 6 nm east and 6 nm south of B. X, 6 nm east of B,
  // goes in after B; W, behind the aircraft by then, goes out.
  constexpr double aLat = 46.80, aLon = 7.50, bLat = aLat + 0.1;
  const double eastDeg = 6.0 / (60.0 * std::cos(bLat * kPi / 180.0));
  db::WptRec a, w, b, x, c;
  exclusive([&] {
    a = testsupport::MakeUserWaypoint("#EDA  ", aLat, aLon);
    w = testsupport::MakeUserWaypoint("#EDW  ", aLat + 0.05, aLon);
    b = testsupport::MakeUserWaypoint("#EDB  ", bLat, aLon);
    x = testsupport::MakeUserWaypoint("#EDX  ", bLat, aLon + eastDeg);
    c = testsupport::MakeUserWaypoint("#EDC  ", aLat, aLon + eastDeg);
    fp::FpClearMod();
    ASSERT_NE(fp::SetOrigin(fp::FP_MOD, a), fp::kNoLeg);
    ASSERT_NE(fp::SetDestination(fp::FP_MOD, c), fp::kNoLeg);
    const uint8_t legW = fp::InsertWaypoint(fp::FP_MOD, fp::UI_ORIGIN, w);
    ASSERT_LT(legW, fp::kUiLegs);
    ASSERT_LT(fp::InsertWaypoint(fp::FP_MOD, legW, b), fp::kUiLegs);
    fp::FpExecMod();
  });
  run(1000);
  map::SimSettings s;
  s.track = 0.0;
  s.speed = 120.0;
  s.altitude = 3000.0;
  s.autoTrack = 1;
  bool set = false;
  exclusive([&] { set = map::SimCtlSet(s); });
  ASSERT_TRUE(set);
  run(120'000);  // W (3 nm) is behind after 90 s
  // A notice on the prompt line (the turn at X is steep) takes the first soft key: CLR clears it.
  bool notice = false;
  exclusive([&] {
    const ui::MsgProcData& m = ui::MsgProcState();
    notice = m.noticeSlot != ui::kMsgNoSlot && m.slots[m.noticeSlot].state != 0;
  });
  if (notice) key(ui::KEY_CLR, 1000);

  // FPL, the Active plan's view, EDIT.
  key(ui::KEY_SOFT3, 1000);
  key(ui::KEY_LINE1, 1000);  // View
  key(ui::KEY_SOFT2, 1000);  // EDIT
  uint8_t cursorKind = 0;
  exclusive([&] { cursorKind = static_cast<uint8_t>(planning::PlanCursorKind()); });
  ASSERT_EQ(cursorKind, 1) << "the editor on the Modified plan";
  selectRow(fp::FR_WPT, "#EDB");
  key(ui::KEY_LINE3);
  enter(x);
  selectRow(fp::FR_WPT, "#EDW");
  key(ui::KEY_CLR);
  EXPECT_EQ(modRows().size(), 5u);
  key(ui::KEY_SOFT2);  // EXEC
  EXPECT_EQ(subMode(), planning::PSM_EXEC);
  key(ui::KEY_ENTER, 1000);
  exclusive([&] {
    static fp::FpRow r[fp::kFpMaxRows];
    uint8_t count = 0;
    fp::FpBuildRows(fp::FP_ACT, r, &count);
    std::vector<std::string> idents;
    for (int i = 1; i < count; ++i) idents.push_back(r[i].fix1);
    EXPECT_EQ(idents, (std::vector<std::string>{"#EDA", "#EDB", "#EDX", "#EDC"}));
  });

  // The aircraft turns at B towards X and passes close to it (the old path B-C stays 4.2 nm off).
  double closest = 1e9;
  for (int i = 0; i < 9 * 60; ++i) {
    run(1000);
    exclusive([&] {
      const rt::GpsData& g = nav::PositiState().published;
      const double dn = (degrees(g.lat()) - bLat) * 60.0;
      const double de = (degrees(g.lon()) - (aLon + eastDeg)) * 60.0 * std::cos(bLat * kPi / 180.0);
      closest = std::min(closest, std::hypot(dn, de));
    });
  }
  EXPECT_LT(closest, 0.7);
}

}  // namespace

// After every kind of execution the catalogue's cursor stands on the Active plan, so that BACK
// from the plan view and then "Edit" open the Active plan just made, never the plan it came from.
// The Active plan LSZH-LSGG; a library plan LSGG-LSZH; for some cases a Modified plan LSZH-KLO-LSGG
// or a Remote plan LSZB-LSGG as the linked unit would send it.
TEST_F(PlanEditor, AfterEveryExecTheCatalogueCursorIsOnTheActivePlan) {
  enum Setup { NONE, MODIFIED, REMOTE };
  const struct {
    const char* name;
    Setup setup;
    fp::FlightId from;  // the catalogue row the run starts on (FP_LIB_FIRST: the library plan)
    std::vector<uint8_t> keys;
    std::vector<std::string> executed;
  } cases[] = {
      {"Modified, Exec in the catalogue", MODIFIED, fp::FP_MOD, {ui::KEY_LINE2, ui::KEY_ENTER}, {"LSZH", "KLO", "LSGG"}},
      {"library plan, Exec in the catalogue", NONE, fp::FP_LIB_FIRST, {ui::KEY_LINE2, ui::KEY_ENTER}, {"LSGG", "LSZH"}},
      {"Remote, Exec in the catalogue", REMOTE, fp::FP_REM, {ui::KEY_LINE2, ui::KEY_ENTER}, {"LSZB", "LSGG"}},
      {"Remote, EXEC in its view", REMOTE, fp::FP_REM, {ui::KEY_LINE1, ui::KEY_SOFT2, ui::KEY_ENTER}, {"LSZB", "LSGG"}},
      {"Modified, EXEC in the editor", MODIFIED, fp::FP_MOD, {ui::KEY_LINE5, ui::KEY_SOFT2, ui::KEY_ENTER}, {"LSZH", "KLO", "LSGG"}},
      {"library plan, EXEC in the editor", NONE, fp::FP_LIB_FIRST, {ui::KEY_LINE5, ui::KEY_SOFT2, ui::KEY_ENTER}, {"LSGG", "LSZH"}},
  };
  // The idents of a plan's rows, its header row left out.
  auto plan = [&](fp::FlightId id) {
    std::vector<std::string> out;
    exclusive([&] {
      static fp::FpRow r[fp::kFpMaxRows];
      uint8_t count = 0;
      fp::FpBuildRows(id, r, &count);
      for (int i = 0; i < count; ++i)
        if (r[i].frmt != fp::FR_HEAD) out.push_back(r[i].fix1);
    });
    return out;
  };
  auto page = [&] {
    planning::PlanPageState p;
    exclusive([&] { p = planning::PlanPage(); });
    return p;
  };
  auto cursorId = [&] {
    fp::FlightId id = fp::FP_NONE;
    exclusive([&] { id = planning::PlanCursorId(); });
    return id;
  };
  bool made = false;
  exclusive([&] { made = testsupport::StoreLibraryPlan("LSGG", {}, "LSZH", "", "BACK"); });
  ASSERT_TRUE(made);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The plans of the case, made while the page is not shown.
    exclusive([&] {
      made = testsupport::MakeActivePlan("LSZH", {}, "LSGG");
      fp::FpClearRem();
      if (c.setup == MODIFIED) made = made && testsupport::BuildPlan(fp::FP_MOD, "LSZH", {"KLO"}, "LSGG");
      if (c.setup == REMOTE) {
        made = made && testsupport::BuildPlan(fp::FP_MOD, "LSZB", {}, "LSGG");
        std::vector<uint8_t> r(fp::kPlanRecordBytes);
        fp::FpGetRecord(fp::FP_MOD, r.data());
        std::memset(r.data() + fp::kRecTailAt, 0, 49);
        r[fp::kRecTailAt] = fp::kNoLeg;
        made = made && fp::FpPutRecord(fp::FP_REM, r.data());
        fp::FpClearMod();
      }
    });
    ASSERT_TRUE(made);
    key(ui::KEY_SOFT3, 1000);  // FPL
    ASSERT_EQ(page().state, planning::PS_SHOWN);
    ASSERT_EQ(page().view, planning::PV_CATALOGUE);
    auto onStart = [&] { return c.from == fp::FP_LIB_FIRST ? fp::FpIsLibId(cursorId()) : cursorId() == c.from; };
    knob(ui::KNOB_LARGE_CCW, 6);
    for (int i = 0; i < 6 && !onStart(); ++i) knob(ui::KNOB_LARGE_CW);
    ASSERT_TRUE(onStart()) << "on row " << int(cursorId());
    for (uint8_t k : c.keys) key(k, 1000);
    ASSERT_EQ(page().view, planning::PV_VIEW);
    ASSERT_EQ(page().planView.source, fp::FP_ACT);
    EXPECT_EQ(plan(fp::FP_ACT), c.executed);

    key(ui::KEY_SOFT1, 1000);  // BACK
    ASSERT_EQ(page().view, planning::PV_CATALOGUE);
    EXPECT_EQ(int(cursorId()), int(fp::FP_ACT));
    ASSERT_EQ(menu()[4], "Edit");
    key(ui::KEY_LINE5, 1000);  // Edit
    EXPECT_EQ(page().view, planning::PV_EDITOR);
    EXPECT_EQ(int(cursorId()), int(fp::FP_MOD)) << "the Active plan copied into the Modified plan";
    EXPECT_EQ(plan(fp::FP_MOD), c.executed);

    key(ui::KEY_SOFT1, 1000);  // BACK from whatever is open, then away from the page
    key(ui::KEY_MAP, 1000);
    ASSERT_NE(page().state, planning::PS_SHOWN);
  }
}
