// The procedures page through the whole unit on the virtual clock: the summary of the plan's
// procedures, the selection views with their lists, field cursor and knobs, the loads into the
// Modified plan that hand over to the flight plan page, EXEC, vectors to final, the origin
// approach and alternate views, the remote-edit notice and the information hand-off. The plans
// are made by the unit's own flight-plan manager; results are read in the manager, on the screen
// and in the signals the page sent to the processes that are still stand-ins.
//
// Key names: the page's field cursor is on the knob codes 145 / 146 (the driver's LARGE_CCW /
// LARGE_CW), the field values on 149 / 150 (SMALL_CCW / SMALL_CW).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../flightplan/fp_test_plans.h"
#include "../support/geodesic_reference.h"
#include "../support/plan_builder.h"
#include "../support/signal_recorder.h"
#include "database/procs.h"
#include "driver/sim_driver.h"
#include "driver/text_finder.h"
#include "flightplan/fp.h"
#include "flightplan/fp_ops.h"
#include "flightplan/fp_page.h"
#include "flightplan/hrzcom_hold.h"
#include "map/sim_ctl.h"
#include "planning/plan_page.h"
#include "planning/proc_page.h"
#include "runtime/e2prom.h"
#include "runtime/sdl.h"
#include "support/needs.h"
#include "ui/ident_entry.h"
#include "ui/menu.h"
#include "ui/p_ui_mai.h"

namespace sim {
namespace {

namespace pp = planning::procpage;
using fptest::wpt;

constexpr const char* kCursorNext = "LARGE_CW";   // 146
constexpr const char* kCursorBack = "LARGE_CCW"; // 145
constexpr const char* kValueUp = "SMALL_CW";      // 150
constexpr const char* kValueDown = "SMALL_CCW";  // 149

// A signal a stand-in received from the page: number and payload.
struct Sent {
  uint32_t signal;
  std::vector<uint8_t> payload;
};

struct Plan {
  const char* origin;
  const char* destination;
  const char* alternate = nullptr;
};

class ProcPage : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int s = 0; s < 120 && !managerUp(); ++s) d.wait(1000);
    if (!managerUp()) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
  }

  bool managerUp() {
    bool up = false;
    exclusive([&] { up = fp::FpInitialised == 1; });
    return up;
  }

  // The Active plan made by the manager, then start-up through to the map and the page on its
  // mode soft key.
  void open(const Plan* plan) {
    if (plan) {
      exclusive([&] {
        fp::FpClearMod();
        ASSERT_NE(fp::SetOrigin(fp::FP_MOD, wpt(plan->origin, db::WPT_AIRPORT)), fp::kNoLeg);
        ASSERT_NE(fp::SetDestination(fp::FP_MOD, wpt(plan->destination, db::WPT_AIRPORT)), fp::kNoLeg);
        if (plan->alternate) {
          const db::WptRec a = wpt(plan->alternate, db::WPT_AIRPORT);
          fp::FpSetAlternate(fp::FP_MOD, &a);
        }
        fp::FpExecMod();
      });
    }
    ASSERT_TRUE(waitForText("DB Effective Dates", 120'000));
    d.key("CLR");
    ASSERT_TRUE(waitForText("DB Regions", 15'000));
    d.wait(12'000);
    ASSERT_TRUE(acknowledgeNotCurrent(d, 1'000));
    d.key("SOFT2");  // PROC
    d.wait(1000);
    ASSERT_EQ(page().view, pp::V_SUMMARY);
    ASSERT_TRUE(shown());
  }

  // Away to the map and back to the page on its mode soft key: the page is shown afresh.
  void reopen() {
    press("MAP");
    press("SOFT2");
    ASSERT_TRUE(shown()) << texts();
  }

  bool waitForText(const char* text, uint64_t timeoutMs) {
    for (uint64_t t = 0; t <= timeoutMs; t += 1000) {
      if (screen(text)) return true;
      d.wait(1000);
    }
    return false;
  }
  bool screen(const char* text) { return textOnScreen(d.frame(), text); }
  std::string texts() { return describeScreenTexts(d.frame()); }
  void press(const char* key, int times = 1) {
    d.key(key, times);
    d.wait(300);
  }

  template <typename F>
  void exclusive(F f) {
    d.firmware().scheduler().runExclusive(f);
  }
  pp::PageState page() {
    pp::PageState p;
    exclusive([&] { p = pp::ProcPage(); });
    return p;
  }
  bool shown() {
    bool v = false;
    exclusive([&] { v = pp::ProcPage().ctx && pp::ProcPage().ctx->visible; });
    return v;
  }
  int state() {
    int s = 0;
    exclusive([&] { s = pp::ProcProc().state; });
    return s;
  }
  std::vector<std::string> menu() {
    ui::MenuRecord m;
    exclusive([&] { ui::MenuGet(&m); });
    std::vector<std::string> out;
    for (const auto& item : m.items) out.push_back(item);
    return out;
  }
  uint8_t menuFlag(int item) {
    ui::MenuRecord m;
    exclusive([&] { ui::MenuGet(&m); });
    return m.flags[item];
  }
  fp::FlightSummary summary(fp::FlightId id) {
    fp::FlightSummary s;
    exclusive([&] { fp::FpGetSummary(id, &s); });
    return s;
  }
  bool modPending() {
    bool v = false;
    exclusive([&] { v = fp::FpModPending(); });
    return v;
  }
  // A signal to the page from another process.
  void signal(uint32_t number, std::vector<uint8_t> payload) {
    exclusive([&] {
      uint8_t* s = rt::g2s_alloc(static_cast<uint32_t>(rt::kSignalHeader + payload.size()));
      std::memcpy(s + rt::kSignalHeader, payload.data(), payload.size());
      rt::g2s_output(number, rt::kNavexeProcess, rt::kProcProcess, s);
    });
    d.wait(200);
  }
  // What the page sent to a stand-in since power-on; to the information page and the cross-link
  // process, which run, as the recorder saw it go.
  std::vector<Sent> sentTo(int type) {
    std::vector<Sent> out;
    if (type == rt::processType(rt::kInfoProcess)) {
      std::vector<testsupport::SentSignal> sent;
      for (uint32_t n : {66u, 67u, 68u})
        for (const testsupport::SentSignal& r : recorder.sent(n, rt::processType(rt::kInfoProcess)))
          if (rt::processType(r.from) == pp::kType) sent.push_back(r);
      std::stable_sort(sent.begin(), sent.end(),
                       [](const testsupport::SentSignal& a, const testsupport::SentSignal& b) { return a.timeMs < b.timeMs; });
      for (const testsupport::SentSignal& r : sent) out.push_back({r.signal, r.payload});
      return out;
    }
    for (const testsupport::SentSignal& r : recorder.sentTo(type))
      if (rt::processType(r.from) == pp::kType) out.push_back({r.signal, r.payload});
    return out;
  }
  std::vector<uint32_t> crossLink() {
    std::vector<uint32_t> out;
    for (const Sent& s : sentTo(rt::processType(rt::kHrzcomProcess)))
      out.push_back(s.signal * 10 + (s.payload.empty() ? 0 : s.payload[0]));
    return out;
  }
  // After a load: the page has left and the flight plan page shows the Modified plan.
  void expectModifiedOnPlanPage() {
    uint8_t mode = 0, view = 0;
    fp::FlightId id = fp::FP_NONE;
    exclusive([&] {
      mode = ui::UiMaiState().currentMode;
      view = planning::PlanPage().view;
      id = planning::PlanCursorId();
    });
    EXPECT_FALSE(shown());
    EXPECT_EQ(state(), pp::ST_HIDDEN);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(view, planning::PV_EDITOR);
    EXPECT_EQ(id, fp::FP_MOD);
    EXPECT_TRUE(screen("Modified")) << texts();
  }
  std::string ident(const db::WptRec& w) {
    std::string s(w.ident, strnlen(w.ident, sizeof w.ident));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }

  testsupport::SignalRecorder recorder;
  SimDriver d;
};

const Plan kGenevaZurich{"LSGG", "LSZH"};

// ---------------------------------------------------------------- summary

TEST_F(ProcPage, AnEmptyPlanHasNoOriginNoDestinationAndDeadLineKeys) {
  ASSERT_NO_FATAL_FAILURE(open(nullptr));
  EXPECT_TRUE(screen("no origin")) << texts();
  EXPECT_TRUE(screen("no destination"));
  EXPECT_FALSE(screen("EXEC"));
  EXPECT_FALSE(screen("VTF"));
  EXPECT_EQ(menu(), (std::vector<std::string>{"", "", "", "", ""}));
  for (const char* line : {"LINE1", "LINE2", "LINE3", "LINE4", "LINE5"}) press(line);
  EXPECT_EQ(page().view, pp::V_SUMMARY);
  EXPECT_TRUE(crossLink().empty());
}

TEST_F(ProcPage, TheSummaryTellsWhatEachAirportOffers) {
  // Bern has no procedures; Geneva departures and approaches; Zurich arrivals and approaches.
  struct Case {
    Plan plan;
    std::vector<std::string> lines;  // origin approach, departure, arrival, approach
  };
  const Case cases[] = {
      {{"LSGG", "LSZH"}, {"none specified", "none loaded", "none loaded", "none loaded"}},
      {{"LSZB", "LSGG"}, {"none available", "none available", "none loaded", "none loaded"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plan.origin);
    exclusive([&] {
      fp::FpClearMod();
      fp::SetOrigin(fp::FP_MOD, wpt(c.plan.origin, db::WPT_AIRPORT));
      fp::SetDestination(fp::FP_MOD, wpt(c.plan.destination, db::WPT_AIRPORT));
      fp::FpExecMod();
    });
    if (state() != pp::ST_SHOWN) ASSERT_NO_FATAL_FAILURE(open(nullptr));
    else ASSERT_NO_FATAL_FAILURE(reopen());
    const pp::PageState p = page();
    EXPECT_EQ(ident(p.summary.origin), c.plan.origin);
    const uint32_t bits[] = {pp::AV_ORIGIN_APPROACHES, pp::AV_DEPARTURES, pp::AV_ARRIVALS, pp::AV_APPROACHES};
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ((p.available & bits[i]) != 0, c.lines[i] != "none available") << i;
    EXPECT_TRUE(screen(c.plan.origin)) << texts();
    EXPECT_TRUE(screen("Active"));
    EXPECT_FALSE(screen("EXEC"));
    EXPECT_EQ(menu(), (std::vector<std::string>{"Appch", "Depart", "Arrival", "Appch", "Select"}));
    for (const std::string& line : c.lines) EXPECT_TRUE(screen(line.c_str())) << line << "\n" << texts();
  }
}


// ---------------------------------------------------------------- loading and executing

TEST_F(ProcPage, ADepartureGoesIntoTheModifiedPlanForReviewAndEXECMakesItActive) {
  ASSERT_NO_FATAL_FAILURE(open(&kGenevaZurich));
  press("LINE2");
  pp::PageState p = page();
  ASSERT_EQ(p.view, pp::V_DEPARTURE);
  EXPECT_EQ(crossLink(), (std::vector<uint32_t>{161}));  // editing claimed
  ASSERT_EQ(p.sel.depRwyCount, 2);
  EXPECT_EQ(menu(), (std::vector<std::string>{"RW23", "RW05", "", "", ""}));
  press("LINE2");  // RW05
  p = page();
  EXPECT_EQ(p.sel.depRwy, 1);
  EXPECT_EQ(p.sel.cursor, 1);
  EXPECT_TRUE(screen("RW05")) << texts();
  EXPECT_TRUE(screen("DIPI5A"));
  press("ENT");

  // The first load copies Active into Modified; Active keeps its plan; the page hands over.
  const fp::FlightSummary mod = summary(fp::FP_MOD), act = summary(fp::FP_ACT);
  EXPECT_STREQ(mod.departure.procName, "DIPI5A");
  EXPECT_STREQ(mod.departure.runway, "RW05");
  EXPECT_EQ(ident(mod.origin), "LSGG");
  EXPECT_EQ(ident(mod.destination), "LSZH");
  EXPECT_EQ(act.departure.airportKey, 0u);
  expectModifiedOnPlanPage();

  // Shown again, the page works on the Modified plan: EXEC asks before it replaces Active.
  ASSERT_NO_FATAL_FAILURE(reopen());
  EXPECT_EQ(page().editingMod, 1);
  EXPECT_TRUE(screen("Modified")) << texts();
  EXPECT_TRUE(screen("DIPI5A"));
  EXPECT_TRUE(screen("EXEC"));
  press("SOFT2");
  EXPECT_TRUE(screen("Replace Active")) << texts();
  EXPECT_TRUE(screen("with Modified?"));
  press("CLR");
  EXPECT_FALSE(screen("Replace Active"));
  EXPECT_EQ(page().view, pp::V_SUMMARY);
  EXPECT_EQ(summary(fp::FP_ACT).departure.airportKey, 0u);
  press("SOFT2");
  press("ENT");
  EXPECT_STREQ(summary(fp::FP_ACT).departure.procName, "DIPI5A");
  EXPECT_FALSE(modPending());
  EXPECT_FALSE(screen("Replace Active"));
  EXPECT_TRUE(screen("Active")) << texts();
  EXPECT_FALSE(screen("EXEC"));
  uint32_t hold = 0;
  exclusive([&] { hold = fp::HrzComHold; });
  EXPECT_EQ(hold, 1u);
  EXPECT_EQ(crossLink(), (std::vector<uint32_t>{161, 120, 160}));
}

TEST_F(ProcPage, TheArrivalViewChoosesByLineKeysAndKnobs) {
  ASSERT_NO_FATAL_FAILURE(open(&kGenevaZurich));
  press("LINE3");
  pp::PageState p = page();
  ASSERT_EQ(p.view, pp::V_ARRIVAL);
  ASSERT_EQ(p.sel.arrProcCount, 2);
  EXPECT_EQ(menu(), (std::vector<std::string>{"AMIK1A", "GIPO2B", "", "", ""}));
  // At the first arrival the value knob cannot go lower; the same arrival again changes nothing.
  press(kValueDown);
  press("LINE1");
  p = page();
  EXPECT_EQ(p.sel.arrProc, 0);
  EXPECT_EQ(p.sel.cursor, 0);
  // GIPO2B has a transition: the cursor goes to it.
  press("LINE2");
  p = page();
  EXPECT_EQ(p.sel.arrProc, 1);
  EXPECT_EQ(p.sel.cursor, 2);
  ASSERT_EQ(p.sel.arrRwyCount, 2);
  // 2 -> 0 -> 1 (the runway), then the runway's value up to its last entry and no further.
  press(kCursorNext);
  EXPECT_EQ(page().sel.cursor, 0);
  press(kCursorNext);
  EXPECT_EQ(page().sel.cursor, 1);
  press(kValueUp, 2);
  p = page();
  EXPECT_EQ(p.sel.arrRwy, 1);
  EXPECT_TRUE(screen("RW28")) << texts();
  press("ENT");
  const fp::FlightSummary mod = summary(fp::FP_MOD);
  EXPECT_STREQ(mod.arrival.procName, "GIPO2B");
  EXPECT_STREQ(mod.arrival.runway, "RW28");
  EXPECT_STREQ(mod.arrival.transName, "EKRIT");
}

TEST_F(ProcPage, TheFieldCursorStepsOverTheFieldsThatHaveEntries) {
  // Zurich's departure ZUE3S from RW16 and Geneva's arrival BELK1N, where every field has entries;
  // Geneva has no approach of the GPS type, so the cursor stays on the approach field.
  const Plan zurichGeneva{"LSZH", "LSGG"};
  ASSERT_NO_FATAL_FAILURE(open(&zurichGeneva));
  struct Case {
    const char* line;  // summary line key of the view
    const char* key;
    std::vector<int> cursor;  // fields after each press, from field 0
  };
  const Case cases[] = {
      {"LINE2", kCursorNext, {1, 2, 0}},
      {"LINE2", kCursorBack, {2, 1, 0}},
      {"LINE3", kCursorNext, {1, 2, 0}},
      {"LINE3", kCursorBack, {2, 1, 0}},
      {"LINE4", kCursorNext, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " " + c.key);
    press(c.line);
    pp::PageState p = page();
    if (p.view == pp::V_DEPARTURE) {
      for (int i = 0; i < 4; ++i)
        if (std::string(p.sel.rows[i]) == "RW16") press(("LINE" + std::to_string(i + 1)).c_str());
      p = page();
      ASSERT_STREQ(db::ProcEntry(db::PL_SID_RWY, p.sel.depRwy).runwayName, "RW16");
      ASSERT_EQ(p.sel.depTransCount, 2);
    } else if (p.view == pp::V_ARRIVAL) {
      ASSERT_EQ(p.sel.arrRwyCount, 1);
      ASSERT_EQ(p.sel.arrTransCount, 1);
    } else {
      ASSERT_EQ(p.sel.apprCount, 0);
    }
    while (page().sel.cursor != 0) press(kCursorBack);
    for (int want : c.cursor) {
      press(c.key);
      EXPECT_EQ(page().sel.cursor, want);
    }
    press("SOFT1");
  }
}

// The approach view names the service level from the settings the unit started with: RNAV (GPS)
// 14's data block offers LPV, and the augmentation setting is on from power-on.
TEST_F(ProcPage, TheApproachViewNamesTheServiceLevelFromPowerOn) {
  ASSERT_NO_FATAL_FAILURE(open(&kGenevaZurich));
  press("LINE4");  // the destination's approaches, GPS type: RNAV (GPS) 14 first
  d.wait(1000);
  EXPECT_TRUE(screen("LPV")) << texts();
  EXPECT_FALSE(screen("LNAV")) << texts();
}

// With the augmentation setting off at power-on the same approach is offered at level 0 ("LNAV").
TEST_F(ProcPage, TheApproachViewNamesLevelZeroFromPowerOnWithTheAugmentationOff) {
  exclusive([&] {
    const uint8_t off = 0;
    rt::E2PromWrite(&off, rt::ENABLE_WAAS);
  });
  d.restart();
  for (int s = 0; s < 120 && !managerUp(); ++s) d.wait(1000);
  ASSERT_NO_FATAL_FAILURE(open(&kGenevaZurich));
  press("LINE4");
  d.wait(1000);
  EXPECT_TRUE(screen("LNAV")) << texts();
  EXPECT_FALSE(screen("LPV")) << texts();
}

TEST_F(ProcPage, ThePreviewIsLoadedASecondAfterTheChoiceOrAtOnceWhenTheCursorMoves) {
  ASSERT_NO_FATAL_FAILURE(open(&kGenevaZurich));
  press("LINE4");  // the destination's approaches, GPS type
  auto previewLength = [&] {
    uint8_t n = 0;
    exclusive([&] { n = pp::ProcPreviewPlan().length(); });
    return n;
  };
  // RNAV (GPS) 14 from vectors: the final part from its final approach fix KLO08 on.
  pp::PageState p = page();
  EXPECT_EQ(p.sel.preview, pp::PREVIEW_PENDING);
  EXPECT_FALSE(screen("KLO08"));
  d.wait(1000);
  EXPECT_EQ(page().sel.preview, pp::PREVIEW_NONE);
  EXPECT_GT(previewLength(), 1);
  EXPECT_TRUE(screen("KLO08")) << texts();

  // RNAV (GPS) 28 (its missed approach ends at GIPOL): pending again; moving the cursor loads it
  // at once.
  press(kValueUp);
  EXPECT_EQ(page().sel.apprProc, 1);
  EXPECT_EQ(page().sel.preview, pp::PREVIEW_PENDING);
  EXPECT_FALSE(screen("GIPOL"));
  press(kCursorNext);
  EXPECT_EQ(page().sel.preview, pp::PREVIEW_NONE);
  EXPECT_TRUE(screen("GIPOL")) << texts();

  // A type without approaches: the notice and no map.
  press("LINE5");
  p = page();
  EXPECT_EQ(p.sel.apprType, 4);
  EXPECT_EQ(menuFlag(4), 1);
  EXPECT_EQ(p.sel.apprCount, 0);
  EXPECT_EQ(p.sel.preview, pp::PREVIEW_NONE);
  for (const char* text : {"No Approach", "available for", "the selected type"}) EXPECT_TRUE(screen(text)) << text;
  press(kValueUp);
  press(kCursorNext);
  EXPECT_EQ(page().sel.cursor, 0);
  d.wait(1500);
  EXPECT_FALSE(screen("GIPOL"));
  press("ENT");  // nothing to load
  EXPECT_TRUE(shown());
  EXPECT_FALSE(modPending());
}

TEST_F(ProcPage, ADeparturePreviewStartsAtItsRunwayAndLeavesOutWhatItCannotPlace) {
  // Zurich's VEBI3K from RW28 begins with a climb on a course to an altitude.
  const Plan zurichGeneva{"LSZH", "LSGG"};
  ASSERT_NO_FATAL_FAILURE(open(&zurichGeneva));
  press("LINE2");
  d.wait(1500);
  fp::NavPlan* plan = new fp::NavPlan;
  exclusive([&] { *plan = pp::ProcPreviewPlan(); });
  ASSERT_GT(plan->length(), 1);
  EXPECT_STREQ(plan->leg[0].from().ident, "RW28");
  // Every fix drawn lies in the sample region; the climb's end is no fix.
  for (int i = 0; i < plan->length(); ++i)
    for (const db::WptRec& w : {plan->leg[i].from(), plan->leg[i].to()}) {
      if (w.type == 255) continue;
      EXPECT_NEAR(w.lat * (180.0 / 2147483648.0), 47.4, 1.0) << i << " " << w.ident;
      EXPECT_NEAR(w.lon * (180.0 / 2147483648.0), 8.5, 1.0) << i << " " << w.ident;
    }
  EXPECT_EQ(plan->leg[0].to().type, 255);
  delete plan;
  EXPECT_TRUE(screen("VEBIT")) << texts();
}

// ---------------------------------------------------------------- origin approach, alternate

TEST_F(ProcPage, AnOriginApproachIsNotedAndLoadedAsADiversionBackToTheOrigin) {
  ASSERT_NO_FATAL_FAILURE(open(&kGenevaZurich));
  press("LINE1");
  EXPECT_EQ(page().view, pp::V_ORIGIN_APPROACH);
  EXPECT_TRUE(screen("Origin Approach")) << texts();
  EXPECT_TRUE(screen("for LSGG"));
  EXPECT_TRUE(screen("none specified"));
  EXPECT_EQ(menu(), (std::vector<std::string>{"Modify", "Load", "", "", ""}));
  press("LINE2");  // nothing noted yet: Load does nothing
  EXPECT_EQ(page().view, pp::V_ORIGIN_APPROACH);

  press("LINE1");  // Modify: Geneva's approaches
  pp::PageState p = page();
  ASSERT_EQ(p.view, pp::V_APPROACH);
  EXPECT_EQ(p.destination, 0);
  EXPECT_EQ(ident(p.summary.origin), "LSGG");
  press("LINE2");  // ILS
  ASSERT_GT(page().sel.apprCount, 0);
  EXPECT_TRUE(screen("ILS 05")) << texts();
  press("SOFT1");  // BACK from the origin's list: the origin approach view, not the summary
  EXPECT_EQ(page().view, pp::V_ORIGIN_APPROACH);
  press("LINE1");
  press("LINE2");
  press("ENT");  // noted in the Modified plan
  p = page();
  EXPECT_EQ(p.view, pp::V_ORIGIN_APPROACH);
  EXPECT_EQ(p.editingMod, 1);
  fp::FlightSummary mod = summary(fp::FP_MOD);
  EXPECT_NE(mod.originApproach.airportKey, 0u);
  EXPECT_EQ(summary(fp::FP_ACT).originApproach.airportKey, 0u);
  EXPECT_TRUE(screen("ILS 05")) << texts();
  EXPECT_TRUE(shown());

  // Modify starts on the noted approach (its type too).
  press("LINE1");
  p = page();
  EXPECT_EQ(p.sel.apprType, 1);
  EXPECT_EQ(menuFlag(1), 1);
  press("SOFT1");

  press("LINE2");  // Load: the plan diverts to the origin and flies the approach there
  mod = summary(fp::FP_MOD);
  EXPECT_EQ(ident(mod.destination), "LSGG");
  EXPECT_EQ(mod.approach.airportKey, mod.destination.key);
  EXPECT_EQ(mod.originApproach.airportKey, 0u);
  expectModifiedOnPlanPage();
}

TEST_F(ProcPage, TheAlternateIsEnteredAndLoaded) {
  const Plan withAlternate{"LSGG", "LSZH", "LSZB"};
  ASSERT_NO_FATAL_FAILURE(open(&withAlternate));
  EXPECT_TRUE(screen("LSZB")) << texts();
  press("LINE5");
  EXPECT_EQ(page().view, pp::V_ALTERNATE);
  EXPECT_TRUE(screen("Alternate"));
  EXPECT_TRUE(screen("LSZB")) << texts();
  // Modify: the identifier entry; ENTER takes its waypoint as the Modified plan's alternate.
  press("LINE1");
  EXPECT_EQ(page().view, pp::V_ALTERNATE_ENTRY);
  press(kValueUp);
  db::WptRec entered;
  exclusive([&] { ui::EnterWptResult(&entered); });
  ASSERT_NE(entered.key, 0u);
  press("SOFT1");  // BACK: the alternate view
  EXPECT_EQ(page().view, pp::V_ALTERNATE);
  press("LINE1");
  press("ENT");
  EXPECT_EQ(page().view, pp::V_ALTERNATE);
  EXPECT_EQ(ident(summary(fp::FP_MOD).alternate), ident(entered));
  EXPECT_EQ(ident(summary(fp::FP_ACT).alternate), "LSZB");
  EXPECT_TRUE(screen(ident(entered).c_str())) << texts();
  // Load: the Modified plan diverts to the alternate.
  press("LINE2");
  const fp::FlightSummary mod = summary(fp::FP_MOD);
  EXPECT_EQ(ident(mod.destination), ident(entered));
  EXPECT_EQ(mod.alternate.key, 0u);
  expectModifiedOnPlanPage();
}

// ---------------------------------------------------------------- the linked unit, VTF

TEST_F(ProcPage, WhileTheLinkedUnitEditsTheLineKeysShowTheNotice) {
  ASSERT_NO_FATAL_FAILURE(open(&kGenevaZurich));
  signal(pp::PROC_SIG_REMOTE_EDIT, {1});
  press("LINE2");
  EXPECT_EQ(page().view, pp::V_REMOTE_EDIT);
  EXPECT_TRUE(screen("Remote FP Edit")) << texts();
  EXPECT_TRUE(screen("in progress."));
  EXPECT_TRUE(crossLink().empty());
  press("CLR");
  EXPECT_EQ(page().view, pp::V_SUMMARY);
  EXPECT_FALSE(screen("Remote FP Edit"));
  signal(pp::PROC_SIG_REMOTE_EDIT, {0});
  press("LINE2");
  EXPECT_EQ(page().view, pp::V_DEPARTURE);
  // BACK while the Active plan is shown releases the claim.
  press("SOFT1");
  EXPECT_EQ(crossLink(), (std::vector<uint32_t>{161, 160}));
}

TEST_F(ProcPage, VectorsToFinalIsOfferedInTheTerminalAreaWithAnApproachLoaded) {
  ASSERT_NO_FATAL_FAILURE(open(&kGenevaZurich));
  signal(pp::PROC_SIG_TERMINAL, {1, 0, 0, 0});
  ASSERT_NO_FATAL_FAILURE(reopen());
  EXPECT_FALSE(screen("VTF"));  // no approach in the Active plan
  // Zurich's ILS 14 loaded and executed.
  press("LINE4");
  press("LINE2");
  press("ENT");
  ASSERT_NO_FATAL_FAILURE(reopen());
  press("SOFT2");
  press("ENT");
  ASSERT_NE(summary(fp::FP_ACT).approach.airportKey, 0u);
  EXPECT_TRUE(screen("VTF")) << texts();
  // An approach flown on the ILS, not GPS, pops up its warning: acknowledged.
  ASSERT_TRUE(waitForText("Do NOT Use GPS", 10'000)) << texts();
  press("CLR");
  signal(pp::PROC_SIG_TERMINAL, {0, 0, 0, 0});
  // The Active plan now stands at the gap before the approach: on the map its notice takes the
  // soft-key line until CLR clears it.
  press("MAP");
  EXPECT_TRUE(screen("DISCONTINUITY")) << texts();
  press("CLR");
  ASSERT_NO_FATAL_FAILURE(reopen());
  EXPECT_FALSE(screen("VTF"));
  press("SOFT4");
  EXPECT_EQ(page().view, pp::V_SUMMARY);

  signal(pp::PROC_SIG_TERMINAL, {1, 0, 0, 0});
  ASSERT_NO_FATAL_FAILURE(reopen());
  press("SOFT4");
  EXPECT_TRUE(screen("Activate VTF")) << texts();
  EXPECT_TRUE(screen("for Approach?"));
  press("ENT");
  uint8_t kind = 0;
  exclusive([&] { kind = fp::FpActRecord().leg[fp::UI_DIRECT].kind(); });
  EXPECT_EQ(kind, fp::UL_VTF);
  EXPECT_EQ(crossLink().back(), 110u);
  EXPECT_FALSE(shown());
  uint8_t mode = 0;
  exclusive([&] { mode = ui::UiMaiState().currentMode; });
  EXPECT_EQ(mode, 15);
}

// ---------------------------------------------------------------- information page

TEST_F(ProcPage, INFOHandsTheFixUnderTheCursorToTheInformationPage) {
  ASSERT_NO_FATAL_FAILURE(open(&kGenevaZurich));
  press("INFO");  // from the summary: no waypoint, the page changes all the same
  EXPECT_EQ(state(), pp::ST_AT_INFO);
  EXPECT_TRUE(sentTo(rt::processType(rt::kInfoProcess)).empty());
  auto back = [&] {
    exclusive([&] {
      uint8_t* s = rt::g2s_alloc(11);
      s[10] = ui::kModePrevious;
      rt::g2s_output(ui::UIM_PAGE_REQUEST, rt::kInfoProcess, rt::kUiMainProcess, s);
    });
    d.wait(500);
  };
  back();
  ASSERT_EQ(state(), pp::ST_SHOWN);
  EXPECT_TRUE(shown());

  // The destination's ILS 14 with the transition AMIKI under the cursor.
  press("LINE4");
  press("LINE2");
  press(kCursorNext);
  press(kValueUp);
  const pp::PageState p = page();
  ASSERT_EQ(p.sel.cursor, 1);
  ASSERT_EQ(p.sel.apprTrans, 1);
  press("INFO");
  std::vector<Sent> info = sentTo(rt::processType(rt::kInfoProcess));
  ASSERT_EQ(info.size(), 2u);
  EXPECT_EQ(info[0].signal, rt::IFS_WAYPOINT);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(info[0].payload.data()) + 2, 5), "AMIKI");
  EXPECT_EQ(info[1].signal, rt::IFS_APPR_AIRPORT);
  uint32_t airport = 0;
  std::memcpy(&airport, info[1].payload.data(), 4);
  EXPECT_EQ(airport, p.summary.destination.key);
  // Back: the same view, drawn again.
  back();
  EXPECT_EQ(page().view, pp::V_APPROACH);
  EXPECT_TRUE(screen("ILS 14")) << texts();
  // On the approach field the airport itself goes, without 68.
  press(kCursorBack);
  press("INFO");
  info = sentTo(rt::processType(rt::kInfoProcess));
  ASSERT_EQ(info.size(), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(info[2].payload.data()) + 2, 4), "LSZH");
}

// ---------------------------------------------------------------- flying it

// Course (degrees true) and cross-track (nm, right positive) on the local tangent plane.
double courseDeg(double lat1, double lon1, double lat2, double lon2) {
  const double dn = lat2 - lat1, de = (lon2 - lon1) * std::cos((lat1 + lat2) / 2 * M_PI / 180.0);
  const double c = std::atan2(de, dn) * 180.0 / M_PI;
  return c < 0 ? c + 360 : c;
}
double angleApart(double a, double b) {
  const double d = std::fmod(std::fabs(a - b), 360.0);
  return d > 180 ? 360 - d : d;
}

// Zurich's ILS 14 by the transition AMIKI, loaded into the Geneva - Zurich plan and executed;
// its fixes as the Active plan flies them.
struct Fix {
  double lat = 0, lon = 0;
  bool found = false;
};
struct FinalFixes {
  Fix amiki, klo08, rw14;
};

class ProcApproach : public ProcPage {
 protected:
  FinalFixes loadIls14() {
    FinalFixes f;
    open(&kGenevaZurich);
    press("LINE4");
    press("LINE2");
    press(kCursorNext);
    press(kValueUp);
    EXPECT_EQ(page().sel.apprTrans, 1);
    press("ENT");
    reopen();
    press("SOFT2");
    press("ENT");
    EXPECT_FALSE(modPending());
    exclusive([&] {
      const fp::NavPlan& plan = fp::FpSlot(fp::FP_ACT).nav();
      for (int i = 0; i < plan.length(); ++i) {
        const db::WptRec w = plan.leg[i].to();
        Fix* x = std::strncmp(w.ident, "AMIKI", 5) == 0   ? &f.amiki
                 : std::strncmp(w.ident, "KLO08", 5) == 0 ? &f.klo08
                 : std::strncmp(w.ident, "RW14", 4) == 0  ? &f.rw14
                                                           : nullptr;
        if (x && !x->found) *x = {w.lat * (180.0 / 2147483648.0), w.lon * (180.0 / 2147483648.0), true};
      }
    });
    return f;
  }
};

TEST_F(ProcApproach, TheExecutedApproachLeadsDownTheRunwaysFinalCourse) {
  const FinalFixes f = loadIls14();
  ASSERT_TRUE(f.amiki.found && f.klo08.found && f.rw14.found);
  const fp::FlightSummary act = summary(fp::FP_ACT);
  EXPECT_EQ(act.approach.airportKey, act.destination.key);
  EXPECT_STREQ(act.approach.transName, "AMIKI");
  // Zurich's runway 14 lies on 137 degrees magnetic, about 139 true.
  EXPECT_NEAR(courseDeg(f.klo08.lat, f.klo08.lon, f.rw14.lat, f.rw14.lon), 139, 3);
}

// The aircraft flies the approach from its transition: the pilot activates the leg from AMIKI
// (the plan goes on to the approach through a discontinuity), and in automatic track mode the
// aircraft, put on that leg short of AMIKI, turns down the final course.
TEST_F(ProcApproach, ALoadedApproachIsFlownDownItsFinalCourse) {
  const FinalFixes f = loadIls14();
  ASSERT_TRUE(f.amiki.found && f.klo08.found && f.rw14.found);
  const double finalCourse = courseDeg(f.klo08.lat, f.klo08.lon, f.rw14.lat, f.rw14.lon);
  // The leg AMIKI - KLO12 activated.
  double klo12Lat = 0, klo12Lon = 0;
  int activated = -1;
  exclusive([&] {
    const fp::NavPlan& plan = fp::FpSlot(fp::FP_ACT).nav();
    db::WptRec klo12;
    for (int i = 0; i < plan.length(); ++i)
      if (std::strncmp(plan.leg[i].to().ident, "KLO12", 5) == 0 && !klo12.key) klo12 = plan.leg[i].to();
    klo12Lat = klo12.lat * (180.0 / 2147483648.0);
    klo12Lon = klo12.lon * (180.0 / 2147483648.0);
    activated = testsupport::ActivateLegTo(klo12);
  });
  ASSERT_GE(activated, 0);
  ASSERT_LT(activated, 255);
  // 3 nm short of AMIKI on that leg, automatic track mode at 150 kt.
  const double leg = courseDeg(f.amiki.lat, f.amiki.lon, klo12Lat, klo12Lon);
  double lat = 0, lon = 0, az = 0;
  testsupport::VincentyDirect(f.amiki.lat, f.amiki.lon, std::fmod(leg + 180, 360), 3 * 1852.0, &lat, &lon, &az);
  map::SimSettings sim;
  sim.lat = lat;
  sim.lon = lon;
  sim.track = leg;
  sim.speed = 150;
  sim.autoTrack = 1;
  ASSERT_TRUE(d.setSim(sim));
  // Down the final, from two nm past KLO08 to one nm before the threshold: the track and the
  // distance off the final course.
  const double finalNm = testsupport::NmApart(f.klo08.lat, f.klo08.lon, f.rw14.lat, f.rw14.lon);
  int samples = 0;
  auto previous = d.position();
  for (int step = 0; step < 360 && samples < 5; ++step) {
    d.wait(5000);
    const auto now = d.position();
    ASSERT_TRUE(now && previous);
    const double fromFaf = testsupport::NmApart(f.klo08.lat, f.klo08.lon, now->lat, now->lon);
    const double toThreshold = testsupport::NmApart(now->lat, now->lon, f.rw14.lat, f.rw14.lon);
    if (fromFaf > 2 && toThreshold > 1 && fromFaf + toThreshold < finalNm + 0.5) {
      const double track = courseDeg(previous->lat, previous->lon, now->lat, now->lon);
      const double bearing = courseDeg(f.klo08.lat, f.klo08.lon, now->lat, now->lon);
      const double off = fromFaf * std::sin((bearing - finalCourse) * M_PI / 180);
      EXPECT_LT(angleApart(track, finalCourse), 2.0) << "track " << track;
      EXPECT_LT(std::fabs(off), 0.2) << "off the final course by " << off << " nm";
      ++samples;
    }
    previous = now;
  }
  EXPECT_GE(samples, 3) << "the aircraft never flew down the final";
}

}  // namespace
}  // namespace sim
