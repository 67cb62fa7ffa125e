// The flight plan page through the whole unit on the virtual clock: its catalogue of the plans the
// flight-plan manager holds, the operations of its line keys with the prompts that guard them,
// the comment editor, and what it tells the cross-link process; the plans are checked in the
// manager, on the screen and in the plan files after a restart.
//
// Key names: the page steps its cursor with the knob codes 145 / 146 (the driver's LARGE_CCW /
// LARGE_CW) and the comment editor its characters with 149 / 150 (SMALL_CCW / SMALL_CW).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "database/db.h"
#include "driver/sim_driver.h"
#include "driver/text_finder.h"
#include "flightplan/fp.h"
#include "flightplan/fp_ops.h"
#include "flightplan/fp_page.h"
#include "flightplan/hrzcom_hold.h"
#include "pages/p_info.h"
#include "plan_drive.h"
#include "planning/direct_page.h"
#include "planning/plan_editor.h"
#include "planning/plan_page.h"
#include "runtime/file_store.h"
#include "runtime/sdl.h"
#include "support/plan_builder.h"
#include "support/signal_recorder.h"
#include "ui/ident_entry.h"
#include "ui/menu.h"

namespace sim {
namespace {

constexpr const char* kCursorDown = "LARGE_CW";   // 146
constexpr const char* kCursorUp = "LARGE_CCW";   // 145
constexpr const char* kCharUp = "SMALL_CW";       // 150
constexpr const char* kCharDown = "SMALL_CCW";   // 149

// A signal the cross-link process received: number and first payload byte.
struct Sent {
  uint32_t signal;
  int value;
  bool operator==(const Sent&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Sent& s) { return os << s.signal << ":" << s.value; }

class PlanPage : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(powerOn(true)); }

  // The unit on the drive as it is: plans made when asked, start-up through to the map, then the
  // flight plan page on its mode soft key.
  void powerOn(bool makePlans, bool fill = false) {
    ASSERT_TRUE(WaitForPlans(d)) << "the sample database has not been built";
    if (makePlans) {
      ASSERT_TRUE(PreparePlans(d, CatalogueActivePlan(), CatalogueLibraryPlans(), fill));
    }
    ASSERT_TRUE(waitForText("DB Effective Dates", 120'000));
    d.key("CLR");
    ASSERT_TRUE(waitForText("DB Regions", 15'000));
    d.wait(12'000);
    ASSERT_TRUE(acknowledgeNotCurrent(d, 1'000));
    d.key("SOFT3");  // FPL
    d.wait(1000);
    ASSERT_TRUE(screen("Active")) << describeScreenTexts(d.frame());
    mark = crossLink().size();
  }
  void restart() {
    d.restart();
    ASSERT_NO_FATAL_FAILURE(powerOn(false));
  }

  bool waitForText(const char* text, uint64_t timeoutMs) {
    for (uint64_t t = 0; t <= timeoutMs; t += 1000) {
      if (screen(text)) return true;
      d.wait(1000);
    }
    return false;
  }
  bool screen(const char* text) { return textOnScreen(d.frame(), text); }
  // The colour a text is drawn in (0 when it is not on the screen).
  int colourOf(const char* text) {
    const auto hit = findText(d.frame(), text);
    return hit ? hit->colour : 0;
  }
  // Whether the glyph is drawn near (x, y) of the page's context (the region read on its own, so
  // that nothing else of the screen counts).
  bool markNear(const char* glyph, int x, int y) {
    const rt::Frame f = d.frame();
    rt::Frame region{};
    for (int row = y - 12; row < y + 24; ++row)
      for (int col = 100 + x - 4; col < 100 + x + 20; ++col)
        if (row >= 0 && row < rt::kScreenHeight && col < rt::kScreenWidth)
          region[row * rt::kScreenWidth + col] = f[row * rt::kScreenWidth + col];
    return textOnScreen(region, glyph);
  }
  void press(const char* key, int times = 1) {
    d.key(key, times);
    d.wait(500);
  }

  template <typename F>
  void exclusive(F f) {
    d.firmware().scheduler().runExclusive(f);
  }
  planning::PlanPageState page() {
    planning::PlanPageState p;
    exclusive([&] { p = planning::PlanPage(); });
    return p;
  }
  // The catalogue rows: name, and " / comment" when it has one.
  std::vector<std::string> rows() {
    const planning::PlanPageState p = page();
    std::vector<std::string> out;
    for (int i = 0; i < p.rowCount; ++i)
      out.push_back(std::string(p.rows[i].name) + (p.rows[i].comment[0] ? " / " + std::string(p.rows[i].comment) : ""));
    return out;
  }
  std::string cursorRow() {
    const planning::PlanPageState p = page();
    return p.rows[p.cursor].name + std::string(p.rows[p.cursor].comment[0] ? " / " : "") + p.rows[p.cursor].comment;
  }
  // Moves the catalogue cursor to the row of that text.
  void cursorTo(const std::string& row) {
    const std::vector<std::string> r = rows();
    int target = -1;
    for (int i = 0; i < static_cast<int>(r.size()); ++i)
      if (r[i] == row) target = i;
    ASSERT_GE(target, 0) << row;
    press(kCursorUp, 60);
    if (target) press(kCursorDown, target);
    ASSERT_EQ(cursorRow(), row);
  }

  // The five line-key labels, top to bottom ("" for a blank item), and whether the menu is shown.
  std::vector<std::string> menu() {
    ui::MenuRecord m;
    exclusive([&] { ui::MenuGet(&m); });
    std::vector<std::string> out;
    for (const auto& item : m.items) out.push_back(item);
    return out;
  }
  bool menuShown() {
    ui::MenuRecord m;
    exclusive([&] { ui::MenuGet(&m); });
    return m.shown != 0;
  }

  // Signals the page sent to the cross-link process since power-on.
  std::vector<Sent> crossLink() {
    std::vector<Sent> out;
    for (const testsupport::SentSignal& r : recorder.sentTo(rt::processType(rt::kHrzcomProcess)))
      if (rt::processType(r.from) == planning::kPlanType)
        out.push_back({r.signal, r.payload.empty() ? -1 : r.payload[0]});
    return out;
  }
  // Those since the last call (or since the page was first shown).
  std::vector<Sent> newCrossLink() {
    std::vector<Sent> all = crossLink();
    std::vector<Sent> out(all.begin() + static_cast<long>(std::min(mark, all.size())), all.end());
    mark = all.size();
    return out;
  }

  // A signal to the page as another process sends it: a u8 or u32 payload.
  void toPage(uint32_t signal, uint32_t value, uint32_t bytes = 1) {
    exclusive([&] {
      uint8_t* s = rt::g2s_alloc(rt::kSignalHeader + bytes);
      if (bytes == 1) s[10] = static_cast<uint8_t>(value);
      else if (bytes == 4) rt::wrU32(s, 10, value);
      rt::g2s_output(signal, 0, rt::kPlanProcess, s);
    });
    d.wait(500);
  }

  // The library plans the manager holds: "ORIGIN|DEST comment" by library index.
  std::vector<std::string> library() {
    std::vector<std::string> out;
    exclusive([&] {
      for (int i = 0; i < fp::kLibPlans; ++i) {
        const fp::PlanRecord& r = fp::FpLibrary().plan[i];
        if (r.originKind() == fp::UL_EMPTY) continue;
        char o[7], dst[7], c[18] = {};
        fp::FpCopyTrimmed(o, r.leg[fp::UI_ORIGIN].b + 1, 6);
        fp::FpCopyTrimmed(dst, r.leg[fp::UI_DEST].b + 1, 6);
        std::memcpy(c, r.comment(), fp::kCommentBytes);
        std::string plan = std::string(o) + "|" + dst;
        if (c[0]) plan.append(" ").append(c);
        out.push_back(plan);
      }
    });
    std::sort(out.begin(), out.end());
    return out;
  }
  bool modifiedPlan() {
    bool pending = false;
    exclusive([&] { pending = fp::FpModPending(); });
    return pending;
  }
  // The idents of a plan's legs in flying order (Active, Modified ...).
  std::vector<std::string> legs(fp::FlightId id) {
    std::vector<std::string> out;
    exclusive([&] {
      fp::FlightSlot* s = fp::GetFlight(id);
      const fp::NavPlan& p = s->nav();
      for (int i = 0; i < p.length(); ++i) {
        std::string ident(p.leg[i].to().ident);
        while (!ident.empty() && ident.back() == ' ') ident.pop_back();
        out.push_back(ident);
      }
      fp::ReleaseFlight(s);
    });
    return out;
  }

  // What the page sends the cross-link process (which stops at start in the unit) since power-on.
  testsupport::SignalRecorder recorder;
  SimDriver d;
  std::size_t mark = 0;
};

const std::vector<std::string> kCatalogue = {"Active",      "LSGG|LSZH / RETURN", "LSZB|LSZH (LSGG)", "LSZH|LSGG",
                                             "LSZH|LSZB / MORNING"};

TEST_F(PlanPage, ShowsTheCatalogueOnItsKeyAndLeavesOnAnother) {
  EXPECT_EQ(rows(), kCatalogue);
  EXPECT_EQ(page().state, 2u);
  // Ready once the manager has started; the catalogue shown afresh ends any editing.
  EXPECT_EQ(crossLink(), (std::vector<Sent>{{14, -1}, {16, 0}}));
  // Rows top to bottom, the cursor row (Active) highlighted; the menu of the Active row.
  int y = -1;
  for (const char* text : {"Active", "LSGG|LSZH", "RETURN", "LSZB|LSZH (LSGG)", "LSZH|LSGG", "LSZH|LSZB", "MORNING"}) {
    const auto hit = findText(d.frame(), text);
    ASSERT_TRUE(hit) << text << ": " << describeScreenTexts(d.frame());
    EXPECT_GT(hit->y, y) << text;
    y = hit->y;
  }
  EXPECT_EQ(colourOf("Active"), 11);
  EXPECT_EQ(colourOf("LSZH|LSGG"), 7);
  EXPECT_EQ(menu(), (std::vector<std::string>{"View", "", "Rvrse", "Save", "Edit"})) << "no cross-link reported";
  EXPECT_TRUE(menuShown());
  EXPECT_TRUE(screen("NEW"));

  // The large knob moves the cursor, not past either end; the menu follows the row.
  press(kCursorDown, 3);
  EXPECT_EQ(cursorRow(), "LSZH|LSGG");
  EXPECT_EQ(colourOf("LSZH|LSGG"), 11);
  EXPECT_EQ(menu(), (std::vector<std::string>{"", "Exec", "Cmnt", "Copy", "Edit"}));
  press(kCursorDown, 5);
  EXPECT_EQ(cursorRow(), "LSZH|LSZB / MORNING");
  press(kCursorUp, 6);
  EXPECT_EQ(cursorRow(), "Active");
  press(kCursorDown, 2);

  // Another page's key hides the page; its own key brings it back on the same plan.
  press("MAP");
  EXPECT_EQ(page().state, 1u);
  EXPECT_FALSE(screen("LSZB|LSZH (LSGG)"));
  press("SOFT3");
  EXPECT_EQ(page().state, 2u);
  EXPECT_EQ(cursorRow(), "LSZB|LSZH (LSGG)");
  EXPECT_EQ(colourOf("LSZB|LSZH (LSGG)"), 11);
  // Pressed again on the shown page it goes back to the Active row.
  press("FN");
  press("SOFT3");
  EXPECT_EQ(cursorRow(), "Active");
}


TEST_F(PlanPage, SavingAPlanWhoseNameIsTakenNumbersItsCommentAndAsks) {
  // The Active plan LSZH|LSGG is in the library already without a comment.
  press("LINE4");  // Save
  EXPECT_TRUE(screen("Duplicate FPL name,"));
  EXPECT_TRUE(screen("Save with"));
  EXPECT_EQ(page().prompt, planning::PP_DUPLICATE);
  EXPECT_STREQ(page().dupText, "2");
  EXPECT_EQ(newCrossLink(), (std::vector<Sent>{{16, 1}})) << "nothing stored or told before the answer";

  press("ENT");
  const int id = page().planUnderWork;
  EXPECT_FALSE(screen("Duplicate FPL name,"));
  EXPECT_EQ(newCrossLink(), (std::vector<Sent>{{12, id}, {13, id}, {16, 0}}));
  EXPECT_EQ(cursorRow(), "LSZH|LSGG / 2");
  EXPECT_EQ(rows()[4], "LSZH|LSGG / 2") << "listed after the plan without a comment";

  // The next copy takes the next free number; CLR keeps it out of the library.
  cursorTo("Active");
  newCrossLink();
  press("LINE4");
  EXPECT_STREQ(page().dupText, "3");
  const int third = page().planUnderWork;
  press("CLR");
  EXPECT_EQ(page().prompt, planning::PP_NONE);
  EXPECT_EQ(newCrossLink(), (std::vector<Sent>{{16, 1}, {15, third}, {16, 0}}));
  EXPECT_EQ(library(), (std::vector<std::string>{"LSGG|LSZH RETURN", "LSZB|LSZH", "LSZH|LSGG", "LSZH|LSGG 2",
                                                 "LSZH|LSZB MORNING"}));

  ASSERT_NO_FATAL_FAILURE(restart());
  EXPECT_EQ(rows(), (std::vector<std::string>{"Active", "LSGG|LSZH / RETURN", "LSZB|LSZH (LSGG)", "LSZH|LSGG",
                                              "LSZH|LSGG / 2", "LSZH|LSZB / MORNING"}));
}


TEST_F(PlanPage, DeletesALibraryPlanAndClearsTheActiveAndModifiedPlans) {
  cursorTo("LSGG|LSZH / RETURN");
  const int id = page().rows[page().cursor].id;
  press("CLR");
  EXPECT_TRUE(screen("Delete"));
  EXPECT_TRUE(screen("RETURN"));
  press("CLR");  // no
  EXPECT_EQ(page().prompt, planning::PP_NONE);
  EXPECT_EQ(library().size(), 4u);
  EXPECT_EQ(newCrossLink(), (std::vector<Sent>{{16, 1}, {16, 0}}));
  press("CLR");
  press("ENT");
  EXPECT_EQ(library(), (std::vector<std::string>{"LSZB|LSZH", "LSZH|LSGG", "LSZH|LSZB MORNING"}));
  EXPECT_EQ(newCrossLink(), (std::vector<Sent>{{16, 1}, {15, id}, {16, 0}}));

  // Edit makes the Modified plan from the Active one; BACK lists it.
  cursorTo("Active");
  press("LINE5");
  EXPECT_EQ(page().view, planning::PV_EDITOR);
  EXPECT_TRUE(screen("Modified"));
  press("SOFT1");  // BACK
  EXPECT_EQ(cursorRow(), "Modified") << "back on the plan it edited";
  EXPECT_EQ(legs(fp::FP_MOD), (std::vector<std::string>{"LSZH", "KLO", "HOC", "LSGG"}));
  EXPECT_EQ(newCrossLink(), (std::vector<Sent>{{16, 1}, {16, 0}}));
  EXPECT_EQ(menu(), (std::vector<std::string>{"", "Exec", "", "Save", "Edit"}));
  press("CLR");
  EXPECT_TRUE(screen("Modified Plan?"));
  press("ENT");
  EXPECT_FALSE(modifiedPlan());
  EXPECT_EQ(rows(), (std::vector<std::string>{"Active", "LSZB|LSZH (LSGG)", "LSZH|LSGG", "LSZH|LSZB / MORNING"}));

  cursorTo("Active");
  newCrossLink();
  press("CLR");
  EXPECT_TRUE(screen("Active Plan?"));
  press("ENT");
  EXPECT_TRUE(legs(fp::FP_ACT).empty());
  EXPECT_NE(page().rows[0].activeEmpty, 0u);
  EXPECT_EQ(menu()[2], "") << "nothing to reverse";
  EXPECT_EQ(newCrossLink(), (std::vector<Sent>{{16, 1}, {15, 0}, {16, 0}}));

  d.wait(2000);  // the manager's change report: the Active plan's file is written a second later
  ASSERT_NO_FATAL_FAILURE(restart());
  EXPECT_EQ(rows(), (std::vector<std::string>{"Active", "LSZB|LSZH (LSGG)", "LSZH|LSGG", "LSZH|LSZB / MORNING"}));
  EXPECT_TRUE(legs(fp::FP_ACT).empty());
}

TEST_F(PlanPage, ExecutingMakesAPlanActiveUnderTheCrossLinkHold) {
  // The Modified plan, edited from the Active one and executed from the catalogue.
  press("LINE5");  // Edit
  press("SOFT1");  // BACK
  ASSERT_EQ(cursorRow(), "Modified");
  newCrossLink();
  press("LINE2");  // Exec
  EXPECT_TRUE(screen("Replace Active"));
  EXPECT_TRUE(screen("with Modified?"));
  uint32_t hold = 1;
  exclusive([&] { hold = fp::HrzComHold; });
  EXPECT_EQ(hold, 0u) << "nothing changed before the answer";
  press("ENT");
  exclusive([&] { hold = fp::HrzComHold; });
  EXPECT_EQ(hold, 1u) << "set before the Active plan changed, and left set for the cross-link process";
  EXPECT_EQ(page().view, planning::PV_VIEW);
  EXPECT_EQ(page().planView.source, fp::FP_ACT);
  EXPECT_FALSE(modifiedPlan());
  EXPECT_EQ(newCrossLink(), (std::vector<Sent>{{16, 1}, {12, 0}, {16, 0}}));

  // A library plan: its name and comment in the question, the no-active-leg form away from its
  // origin (no position here).
  press("SOFT1");  // BACK
  cursorTo("LSGG|LSZH / RETURN");
  exclusive([] { fp::HrzComReleaseRx(); });
  newCrossLink();
  press("LINE2");
  EXPECT_TRUE(screen("Replace Active with"));
  EXPECT_TRUE(screen("LSGG|LSZH"));
  EXPECT_TRUE(screen("RETURN"));
  EXPECT_TRUE(screen("Defined"));
  press("ENT");
  exclusive([&] { hold = fp::HrzComHold; });
  EXPECT_EQ(hold, 1u);
  EXPECT_EQ(legs(fp::FP_ACT), (std::vector<std::string>{"LSGG", "LSZH"}));
  EXPECT_EQ(newCrossLink(), (std::vector<Sent>{{16, 1}, {12, 0}, {12, 0}, {16, 0}}));
  EXPECT_EQ(page().view, planning::PV_VIEW);

  // With a Modified plan present, Edit on the Active row asks before replacing it.
  press("SOFT1");
  cursorTo("Active");
  press("LINE5");
  press("SOFT1");
  cursorTo("Active");
  press("LINE5");
  EXPECT_TRUE(screen("Replace Modified"));
  EXPECT_TRUE(screen("with Active?"));
  press("ENT");
  EXPECT_EQ(page().view, planning::PV_EDITOR);
  EXPECT_EQ(cursorRow(), "Modified");
}

TEST_F(PlanPage, WhileTheLinkedUnitEditsEveryChangeIsRefused) {
  toPage(planning::PLS_REMOTE_EDIT, 1);
  const std::vector<std::string> before = library();
  struct Op {
    const char* row;
    const char* key;
  };
  const Op ops[] = {{"Active", "LINE3"},    {"Active", "LINE4"},    {"Active", "LINE5"},    {"Active", "CLR"},
                    {"Active", "SOFT4"},    {"LSZH|LSGG", "LINE2"}, {"LSZH|LSGG", "LINE3"}, {"LSZH|LSGG", "LINE4"},
                    {"LSZH|LSGG", "LINE5"}, {"LSZH|LSGG", "CLR"}};
  for (const Op& op : ops) {
    SCOPED_TRACE(std::string(op.row) + " " + op.key);
    cursorTo(op.row);
    newCrossLink();
    press(op.key);
    EXPECT_TRUE(screen("Remote FP Edit"));
    EXPECT_TRUE(screen("in progress."));
    press("ENT");
    EXPECT_TRUE(screen("Remote FP Edit")) << "ENTER does not answer it";
    press("CLR");
    EXPECT_FALSE(screen("Remote FP Edit"));
    EXPECT_EQ(page().view, planning::PV_CATALOGUE);
    EXPECT_EQ(newCrossLink(), (std::vector<Sent>{{16, 0}})) << "never claimed";
  }
  EXPECT_EQ(library(), before);
  EXPECT_EQ(legs(fp::FP_ACT), (std::vector<std::string>{"LSZH", "KLO", "HOC", "LSGG"}));
  EXPECT_FALSE(modifiedPlan());

  // The cross-link gone, nothing holds the edits back.
  toPage(planning::PLS_XLINK_AVAILABLE, 0, 4);
  cursorTo("Active");
  press("LINE4");
  EXPECT_TRUE(screen("Duplicate FPL name,"));
}

TEST_F(PlanPage, TheCommentIsTypedWithTheKnobs) {
  cursorTo("LSZH|LSGG");
  const int id = page().rows[page().cursor].id;
  newCrossLink();
  press("LINE3");  // Cmnt
  EXPECT_TRUE(screen("Comment For:"));
  EXPECT_TRUE(screen("ENTER to Accept"));
  EXPECT_EQ(page().prompt, planning::PP_COMMENT);
  press(kCharUp);  // the end of the empty text is a blank to step from
  EXPECT_STREQ(page().commentText, "A");
  press("CLR");  // a single blank, the cursor at the start
  EXPECT_STREQ(page().commentText, " ");

  // The small knob steps the character under the cursor through A..Z, 0..9 and the blank.
  struct Step {
    const char* key;
    char shows;
  };
  std::vector<Step> steps = {{kCharUp, 'A'}, {kCharDown, ' '}, {kCharDown, '9'}, {kCharUp, ' '}, {kCharDown, '9'}};
  for (char c = '8'; c >= '0'; --c) steps.push_back({kCharDown, c});
  steps.push_back({kCharDown, 'Z'});
  steps.push_back({kCharUp, '0'});
  for (const Step& s : steps) {
    press(s.key);
    EXPECT_EQ(page().commentText[0], s.shows) << s.key;
  }
  // The large knob moves the cursor over the 16 characters, a blank at each new one.
  press(kCursorUp);
  EXPECT_EQ(page().commentCursor, 0);
  press(kCursorDown);
  press(kCharUp);
  EXPECT_STREQ(page().commentText, "0A");
  press(kCursorDown, 20);
  EXPECT_EQ(page().commentCursor, 15);
  EXPECT_EQ(std::string(page().commentText), "0A" + std::string(14, ' '));

  press("ENT");
  EXPECT_FALSE(screen("Comment For:"));
  EXPECT_EQ(cursorRow(), "LSZH|LSGG / 0A");
  EXPECT_EQ(newCrossLink(), (std::vector<Sent>{{16, 1}, {13, id}, {12, id}, {16, 0}}));
  ASSERT_NO_FATAL_FAILURE(restart());
  EXPECT_EQ(rows()[3], "LSZH|LSGG / 0A");
}

TEST_F(PlanPage, TheCrossLinkSwitchAndTheRemotePlan) {
  // A plan received from the linked unit.
  const fp::FlightId from = page().rows[1].id;  // LSGG|LSZH
  exclusive([&] {
    std::vector<uint8_t> r(fp::kPlanRecordBytes);
    fp::FpGetRecord(from, r.data());
    std::memset(r.data() + fp::kRecTailAt, 0, 49);
    r[fp::kRecTailAt] = fp::kNoLeg;
    ASSERT_TRUE(fp::FpPutRecord(fp::FP_REM, r.data()));
  });
  toPage(planning::PLS_RELIST, 0, 0);
  ASSERT_EQ(rows()[1], "Remote");
  cursorTo("Remote");
  EXPECT_EQ(menu(), (std::vector<std::string>{"View", "Exec", "", "Save", ""}));
  press("LINE1");  // View
  EXPECT_EQ(page().view, planning::PV_VIEW);
  EXPECT_EQ(page().planView.source, fp::FP_REM);
  EXPECT_TRUE(screen("Remote"));
  newCrossLink();
  press("SOFT2");  // EXEC
  EXPECT_TRUE(screen("with Remote?"));
  press("CLR");
  EXPECT_EQ(newCrossLink(), (std::vector<Sent>{{16, 1}, {16, 0}}));
  press("SOFT1");  // BACK
  EXPECT_EQ(page().view, planning::PV_CATALOGUE);

  // The X-Link item appears with the cross-link; switched on it sends the Active plan and drops
  // the Remote one.
  cursorTo("Active");
  EXPECT_EQ(menu()[1], "");
  press("LINE2");
  EXPECT_EQ(page().xlinkOn, 0) << "no cross-link: no switch";
  toPage(planning::PLS_XLINK_AVAILABLE, 1, 4);
  press(kCursorDown);
  press(kCursorUp);
  EXPECT_EQ(menu()[1], "X-Link");
  newCrossLink();
  press("LINE2");
  EXPECT_EQ(page().xlinkOn, 1);
  EXPECT_EQ(newCrossLink(), (std::vector<Sent>{{34, 1}, {12, 0}}));
  EXPECT_EQ(rows()[1], "LSGG|LSZH / RETURN") << "the Remote plan cleared";
  ui::MenuRecord m;
  exclusive([&] { ui::MenuGet(&m); });
  EXPECT_EQ(m.flags[1], 1) << "marked while on";
  toPage(planning::PLS_XLINK_ON, 0);  // switched off from the other unit
  exclusive([&] { ui::MenuGet(&m); });
  EXPECT_EQ(m.flags[1], 0);
}

TEST_F(PlanPage, ReverseMakesTheModifiedPlanFromTheActivePlanBackwards) {
  press("LINE3");  // Rvrse
  EXPECT_EQ(page().view, planning::PV_EDITOR);
  EXPECT_EQ(legs(fp::FP_MOD), (std::vector<std::string>{"LSGG", "HOC", "KLO", "LSZH"}));
  press("SOFT1");
  cursorTo("Active");
  newCrossLink();
  press("LINE3");
  EXPECT_TRUE(screen("with Reversed"));
  press("CLR");
  EXPECT_EQ(newCrossLink(), (std::vector<Sent>{{16, 1}, {16, 0}}));
  press("LINE3");
  press("ENT");
  EXPECT_EQ(page().view, planning::PV_EDITOR);
  EXPECT_EQ(legs(fp::FP_MOD), (std::vector<std::string>{"LSGG", "HOC", "KLO", "LSZH"}));
}

// Zurich - KLO - WIL - FRI, then the airway W112 from FRI to ESEVA and Geneva's ILS 05 from
// BELKA: in the Active plan's expanded view the airway's entry row "(FRI)", flown as the row
// before it, shows no course ("BRG ---" on the line above it), as its leg has none of its own.
TEST_F(PlanPage, TheExpandedViewShowsNoCourseOnTheAirwaysEntryRow) {
  bool made = false;
  exclusive([&] {
    const db::WptRec lsgg = testsupport::FindWaypoint("LSGG"), fri = testsupport::FindWaypoint("FRI");
    uint8_t row = 0;
    db::DbKey slot = 0;
    db::WptRec eseva;
    if (!db::IdentSearchIndex(db::WPT_INTERSECTION, "ESEVA", 5, 0, &row, &slot)) return;
    db::GetWaypoint(&eseva, db::WptSlotRecord(slot));
    fp::FpClearMod();
    if (!testsupport::BuildPlan(fp::FP_MOD, "LSZH", {"KLO", "WIL", "FRI"}, "LSGG")) return;
    fp::FpAirwayRequest q;
    std::strcpy(q.name, "W112");
    q.entry = fri.key;
    q.exit = eseva.key;
    if (fp::FpLoadAirwayLegs(nullptr, q) != 1) return;
    const uint8_t friLeg = fp::FpFindWptInSlot(&fp::FpSlot(fp::FP_MOD), fri, fp::UI_ORIGIN);
    if (friLeg >= fp::kUiLegs || fp::InsertAirway(fp::FP_MOD, friLeg) == fp::kNoLeg) return;
    if (!testsupport::InsertNamedApproach(fp::FP_MOD, lsgg, db::APPR_ILS, "ILS 05", "BELKA")) return;
    fp::FpExecMod();
    made = true;
  });
  ASSERT_TRUE(made);
  // An ILS approach loaded: the unit says it is not flown on GPS.
  ASSERT_TRUE(waitForText("Do NOT Use GPS", 5000)) << describeScreenTexts(d.frame());
  press("CLR");
  ASSERT_FALSE(screen("CLR to exit")) << describeScreenTexts(d.frame());
  cursorTo("Active");
  press("LINE1");  // View
  ASSERT_EQ(page().view, planning::PV_VIEW) << describeScreenTexts(d.frame());
  if (page().planView.compact == 0) press("SOFT3");  // XPND
  ASSERT_EQ(page().planView.compact, 1u) << describeScreenTexts(d.frame());
  int entry = -1;
  {
    const planning::PlanRows& r = page().planView.rows;
    for (int i = 0; i < r.count && entry < 0; ++i)
      if (std::strcmp(r.rows[i].fix1, "FRI") == 0 && r.rows[i].link == 1) entry = i;
  }
  ASSERT_GE(entry, 0);
  for (int i = 0; i < 40 && page().planView.rows.selected > entry; ++i) press(kCursorUp);
  for (int i = 0; i < 40 && page().planView.rows.selected < entry; ++i) press(kCursorDown);
  ASSERT_EQ(page().planView.rows.selected, entry);
  EXPECT_EQ(page().planView.rows.rows[entry].ang1, 0xFFFF);
  const auto fix = findText(d.frame(), "(FRI)");
  ASSERT_TRUE(fix.has_value()) << describeScreenTexts(d.frame());
  // The row's first line, read on its own: the band of the screen just above the fix.
  const rt::Frame f = d.frame();
  rt::Frame band{};
  for (int row = std::max(0, fix->y - 20); row < fix->y; ++row)
    for (int col = 0; col < rt::kScreenWidth; ++col)
      band[row * rt::kScreenWidth + col] = f[row * rt::kScreenWidth + col];
  EXPECT_TRUE(textOnScreen(band, "BRG ---")) << describeScreenTexts(band);
  EXPECT_FALSE(textOnScreen(band, "BRG 000"));
}

// A full library: no room for Save, Copy or NEW; the catalogue scrolls with its marks.
class PlanPageFull : public PlanPage {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(powerOn(true, true)); }
};

TEST_F(PlanPageFull, AFullLibraryTakesNoMorePlans) {
  ASSERT_EQ(library().size(), 50u);
  struct Op {
    const char* row;
    const char* key;
  };
  for (const Op& op : {Op{"Active", "LINE4"}, Op{"Active", "SOFT4"}, Op{"LSZH|LSGG", "LINE4"}}) {
    SCOPED_TRACE(std::string(op.row) + " " + op.key);
    cursorTo(op.row);
    newCrossLink();
    press(op.key);
    EXPECT_TRUE(screen("Storage Full,"));
    EXPECT_TRUE(screen("to free up space"));
    press("ENT");
    EXPECT_TRUE(screen("Storage Full,"));
    press("CLR");
    EXPECT_FALSE(screen("Storage Full,"));
    EXPECT_EQ(newCrossLink(), (std::vector<Sent>{{16, 1}, {16, 0}}));
  }
  EXPECT_EQ(library().size(), 50u);
}

TEST_F(PlanPageFull, TheCatalogueScrollsWithTheCursor) {
  // The marks: more rows below at (160, 197), rows skipped above at x 160 beside the rule.
  const int ruleY = findText(d.frame(), "Active")->y + 17;
  cursorTo("Active");
  EXPECT_TRUE(markNear("\x85", 160, 197));
  EXPECT_FALSE(markNear("\x84", 160, ruleY));
  press(kCursorDown, 12);
  ASSERT_EQ(cursorRow(), "LSZB|LSGG / FILL 11");
  EXPECT_EQ(colourOf("FILL 11"), 11) << "the cursor row is on the screen";
  EXPECT_EQ(colourOf("FILL 08"), 0) << "scrolled out above";
  EXPECT_EQ(colourOf("FILL 09"), 7) << "two library rows above the cursor row";
  EXPECT_TRUE(markNear("\x84", 160, ruleY));
  EXPECT_TRUE(markNear("\x85", 160, 197));
  EXPECT_EQ(colourOf("Active"), 7) << "the Active row stays";
  press(kCursorDown, 60);
  EXPECT_EQ(cursorRow(), "LSZH|LSZB / MORNING");
  EXPECT_FALSE(markNear("\x85", 160, 197)) << "the last row reached";
}


TEST_F(PlanPage, OriginAndDestinationEnteredStartAPlan) {
  auto entered = [&] {
    db::WptRec w;
    exclusive([&] { ui::EnterWptResult(&w); });
    std::string ident(w.ident);
    while (!ident.empty() && ident.back() == ' ') ident.pop_back();
    return ident;
  };
  // An empty Active plan: Edit asks for the origin, then the destination, of a Modified plan.
  exclusive([] { fp::FpClearAct(); });
  press("LINE5");
  EXPECT_TRUE(screen("ORIGIN"));
  EXPECT_EQ(page().subMode, planning::PSM_ENTRY);
  const std::string origin = entered();
  press("ENT");
  EXPECT_TRUE(screen("DESTINATION"));
  press(kCharUp);  // the next identifier
  const std::string destination = entered();
  ASSERT_NE(destination, origin);
  press("ENT");
  EXPECT_EQ(legs(fp::FP_MOD), (std::vector<std::string>{origin, destination}));
  EXPECT_EQ(cursorRow(), "Modified");
  EXPECT_EQ(page().view, planning::PV_EDITOR);
  press("SOFT1");

  // NEW makes a library plan; a second one of the same name is numbered. The entry starts where
  // the last one ended, so the second plan's fixes are dialled back to the first's.
  auto dialTo = [&](const std::string& ident) {
    for (int i = 0; i < 50 && entered() != ident; ++i) press(kCharDown);
    ASSERT_EQ(entered(), ident);
  };
  newCrossLink();
  press("SOFT4");
  EXPECT_TRUE(screen("ORIGIN"));
  const std::string from = entered();
  press("ENT");
  press(kCharUp);
  const std::string to = entered();
  press("ENT");
  const std::string name = from + "|" + to;
  EXPECT_EQ(cursorRow(), name);
  EXPECT_TRUE(screen("Library"));
  const int id = page().rows[page().cursor].id;
  press("SOFT1");  // SAVE
  EXPECT_EQ(newCrossLink(), (std::vector<Sent>{{16, 1}, {12, id}, {16, 0}}));
  press("SOFT4");
  dialTo(from);
  press("ENT");
  press(kCharUp);
  dialTo(to);
  press("ENT");
  EXPECT_TRUE(screen("Duplicate FPL name,"));
  EXPECT_TRUE(screen("Saved with"));
  press("ENT");
  EXPECT_EQ(cursorRow(), name + " / 2");
  press("SOFT1");
  // BACK from the entry goes back to the catalogue and ends the editing.
  press("SOFT4");
  newCrossLink();
  press("SOFT1");
  EXPECT_EQ(page().view, planning::PV_CATALOGUE);
  EXPECT_EQ(newCrossLink(), (std::vector<Sent>{{16, 0}}));

  ASSERT_NO_FATAL_FAILURE(restart());
  const std::vector<std::string> r = rows();
  EXPECT_NE(std::find(r.begin(), r.end(), name), r.end());
  EXPECT_NE(std::find(r.begin(), r.end(), name + " / 2"), r.end());
}

TEST_F(PlanPage, AWaypointOfThePlanViewGoesToTheInformationOrDirectToPage) {
  testsupport::SignalRecorder& sent = recorder;
  auto last = [&](int type, uint32_t signal) {
    std::vector<uint8_t> payload;
    for (const testsupport::SentSignal& r : sent.sent(signal, type))
      if (rt::processType(r.from) == planning::kPlanType) payload = r.payload;
    return payload;
  };
  press("LINE1");  // View
  // The view opens at the active leg, which the executive has sequenced by now: from the top.
  press(kCursorUp, 5);
  press(kCursorDown, 2);
  const fp::FpRow row = page().planView.rows.rows[page().planView.rows.selected];
  ASSERT_STREQ(row.fix1, "KLO");
  press("INFO");
  EXPECT_EQ(page().state, 3u) << "covered by the information page";
  std::vector<uint8_t> wpt = last(rt::processType(rt::kInfoProcess), 66);
  ASSERT_GE(wpt.size(), 21u);
  EXPECT_EQ(db::WptRecUnpack(wpt.data()).key, row.wptKey);
  EXPECT_TRUE(screen("INFO")) << "the information page's mode";
  press("INFO");  // the information page goes back to the mode before it: the view as it was
  EXPECT_EQ(page().state, 2u);
  EXPECT_EQ(page().view, planning::PV_VIEW);
  EXPECT_TRUE(screen("BACK")) << "the page's soft keys back";
  // Covered again, and back by FPL from the function keys: the information page leaves too.
  press("INFO");
  EXPECT_EQ(page().state, 3u);
  press("FN");
  press("SOFT3");
  EXPECT_EQ(page().state, 2u);
  EXPECT_EQ(page().view, planning::PV_VIEW);
  uint32_t infoState = 0;
  d.firmware().scheduler().runExclusive([&] { infoState = pages::InfoPage().state; });
  EXPECT_EQ(infoState, pages::IS_HIDDEN);

  // The Direct-To page runs: the leg it is handed is read off the signal on its way there.
  press("DTO");
  EXPECT_EQ(page().state, 1u);
  const std::vector<testsupport::SentSignal> toDirect = sent.sent(planning::DTS_LEG,
                                                                  rt::processType(rt::kDirectProcess));
  ASSERT_EQ(toDirect.size(), 1u);
  std::vector<uint8_t> leg = toDirect.back().payload;
  leg.resize(std::min<std::size_t>(leg.size(), 5));
  ASSERT_EQ(leg.size(), 5u);
  EXPECT_EQ(leg[0], row.uiLeg);
  EXPECT_EQ(rt::rdU32(leg.data(), 1), static_cast<uint32_t>(row.link));
}

TEST_F(PlanPage, AProcedureLoadedIntoTheModifiedPlanOpensItThenGoesBack) {
  press("LINE5");  // Edit: a Modified plan
  press("SOFT1");
  press("MAP");
  newCrossLink();
  toPage(planning::PLS_PROC_RETURN, 0);
  d.wait(1000);
  EXPECT_EQ(page().state, 2u) << "the page asked for its mode and is shown";
  EXPECT_EQ(page().view, planning::PV_EDITOR);
  EXPECT_EQ(cursorRow(), "Modified");
  EXPECT_TRUE(screen("Modified"));
  press("SOFT1");  // BACK: to the procedures page
  d.wait(1000);
  EXPECT_EQ(page().state, 1u);
  EXPECT_TRUE(screen("PROC"));
}

// The editor's question before all legs of the plan go: the plan's name set apart in the
// highlight colour, the question mark after it in the box's own.
TEST_F(PlanPage, TheEditorsDeleteQuestionSetsThePlansNameApart) {
  press("LINE5");  // Edit: the Modified plan
  ASSERT_EQ(page().view, planning::PV_EDITOR);
  press(kCursorUp, 10);  // the heading row
  press("CLR");
  ASSERT_EQ(page().subMode, planning::PSM_DELETE);
  const rt::Frame f = d.frame();
  const auto head = findText(f, "Flightplan");
  ASSERT_TRUE(head) << describeScreenTexts(f);
  EXPECT_EQ(head->colour, 7);
  // The line below it, read on its own.
  rt::Frame line{};
  for (int y = head->y + 10; y < head->y + 50 && y < rt::kScreenHeight; ++y)
    for (int x = 0; x < rt::kScreenWidth; ++x) line[y * rt::kScreenWidth + x] = f[y * rt::kScreenWidth + x];
  const auto name = findText(line, "Modified"), mark = findText(line, "?");
  ASSERT_TRUE(name && mark) << describeScreenTexts(line);
  EXPECT_EQ(name->colour, 11);
  EXPECT_EQ(mark->colour, 7);
  EXPECT_EQ(mark->x, name->x + name->width);
  press("CLR");
  EXPECT_EQ(page().subMode, planning::PSM_PLAIN);
}

TEST_F(PlanPage, LeavingThePageDropsAnOpenQuestion) {
  // A copy whose name awaits its number is not kept; the claim ends.
  press("LINE4");  // Save: "Duplicate FPL name,"
  ASSERT_EQ(page().prompt, planning::PP_DUPLICATE);
  const int id = page().planUnderWork;
  press("MAP");
  EXPECT_EQ(newCrossLink(), (std::vector<Sent>{{16, 1}, {15, id}, {16, 0}}));
  EXPECT_EQ(library().size(), 4u);
  // Any other question: the claim ends when the page is left.
  press("SOFT3");
  newCrossLink();
  press("CLR");  // "Clear" "Active Plan?"
  press("NRST");
  EXPECT_EQ(newCrossLink(), (std::vector<Sent>{{16, 1}, {16, 0}}));
  EXPECT_EQ(legs(fp::FP_ACT).size(), 4u);
}

TEST_F(PlanPage, DeletingTheLastPlanLeavesTheCursorOnTheList) {
  cursorTo("LSZH|LSZB / MORNING");
  press("CLR");
  press("ENT");
  EXPECT_EQ(rows().size(), 4u);
  EXPECT_EQ(cursorRow(), "LSZH|LSGG");
  EXPECT_EQ(colourOf("LSZH|LSGG"), 11);
  EXPECT_EQ(menu(), (std::vector<std::string>{"", "Exec", "Cmnt", "Copy", "Edit"}));
}

// Without a usable database the library is out of reach: its notice instead of the plans, no
// NEW and no Save, and the blank items do nothing.
TEST(PlanPageWithoutDatabase, ShowsTheNoticeAndStoresNothing) {
  SimOptions o;
  o.database = "/nonexistent/database.bin";
  testsupport::SignalRecorder recorder;
  SimDriver d(o);
  auto screen = [&](const char* t) { return textOnScreen(d.frame(), t); };
  auto toCrossLink = [&] {
    std::size_t n = 0;
    for (const testsupport::SentSignal& r : recorder.sentTo(rt::processType(rt::kHrzcomProcess)))
      n += rt::processType(r.from) == planning::kPlanType;
    return n;
  };
  for (int i = 0; i < 120 && !screen("DB Invalid - Press CLR"); ++i) d.wait(1000);
  d.key("CLR");
  for (int i = 0; i < 30 && !screen("CLR to exit"); ++i) d.wait(1000);  // "Using Manual" "Mag Var"
  d.key("CLR");
  d.wait(2000);
  d.key("SOFT3");
  d.wait(1000);
  EXPECT_TRUE(screen("Library Flight"));
  EXPECT_TRUE(screen("Missing or Invalid"));
  EXPECT_FALSE(screen("NEW"));
  const std::size_t before = toCrossLink();
  d.key("LINE4");
  d.key("SOFT4");
  d.wait(500);
  EXPECT_EQ(toCrossLink(), before) << "no editing claimed";
}

}  // namespace
}  // namespace sim
