// The Direct-To page through the whole unit on the virtual clock: the -D> key from the map, the
// entry field dialled with the knobs, ENTER and the Active plan it leaves, the leg list of a plan,
// the new-destination question, the OBS refusal in a unit without a NAV radio, and the notice
// while a linked unit edits its plan.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "../support/geodesic_reference.h"
#include "database/ident_search.h"
#include "database/records.h"
#include "driver/scenario.h"
#include "driver/sim_driver.h"
#include "driver/text_finder.h"
#include "flightplan/fp.h"
#include "flightplan/fp_ops.h"
#include "graphics/context.h"
#include "planning/direct_page.h"
#include "planning/plan_list_draw.h"
#include "runtime/cdts.h"
#include "runtime/port/scheduler.h"
#include "runtime/process_ids.h"
#include "support/needs.h"
#include "support/test_output.h"
#include "ui/ident_entry.h"
#include "ui/menu.h"
#include "ui/p_key.h"

namespace sim {
namespace {

double degrees(db::Semicircles s) { return s * (180.0 / 2147483648.0); }

class DirectTo : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(waitForText(d, "DB Effective Dates", 120'000));
    d.key("CLR");
    ASSERT_TRUE(waitForText(d, "DB Regions", 15'000));
    d.wait(12'000);
    ASSERT_TRUE(acknowledgeNotCurrent(d, 1'000));
  }

  bool shows(std::string_view t) { return textOnScreen(d.frame(), t); }
  template <class F>
  auto exclusive(F f) {
    decltype(f()) out{};
    d.firmware().scheduler().runExclusive([&] { out = f(); });
    return out;
  }
  uint32_t pageState() {
    return exclusive([] { return planning::DirectPage().state; });
  }
  std::string entryIdent() {
    return exclusive([] {
      db::WptRec w;
      ui::EnterWptResult(&w);
      return std::string(w.ident);
    });
  }
  // The soft key of a slot as the key process keeps it.
  ui::SoftKeySlot softKey(int slot) {
    return exclusive([slot] { return ui::KeyProcState().slots[slot]; });
  }
  // The line-key labels shown, top to bottom, blank-separated (the text finder reads some of
  // them with an I for an l).
  std::string menu() {
    return exclusive([] {
      ui::MenuRecord m;
      ui::MenuGet(&m);
      std::string out = m.shown ? "" : "(hidden) ";
      for (int i = 0; i < ui::kMenuItems; ++i) out += std::string(m.items[i]) + (i + 1 < ui::kMenuItems ? " " : "");
      return out;
    });
  }
  // A knob step, with the pause after it that ends the key process's acceleration window.
  void knob(const char* name, int times = 1) {
    for (int i = 0; i < times; ++i) {
      d.key(name);
      d.wait(300);
    }
  }
  // Dials an identifier of the field's row (airports when it opens) with the knobs: the dial
  // steps the character under the cursor through the database's identifiers, the other knob
  // moves the cursor right.
  void dial(const std::string& ident) {
    for (std::size_t i = 0; i < ident.size(); ++i) {
      for (int n = 0; n < 60 && entryIdent()[i] != ident[i]; ++n) knob("SMALL_CW");  // 150: one forward
      ASSERT_EQ(entryIdent()[i], ident[i]) << entryIdent();
      if (i + 1 < ident.size()) knob("LARGE_CW");  // 146: cursor right
    }
  }
  // A plan LSZH -> ZUE -> LSGG made Active, as the flight plan page would.
  void activePlan() {
    d.firmware().scheduler().runExclusive([] {
      fp::FpClearMod();
      fp::SetOrigin(fp::FP_MOD, wpt("LSZH", db::WPT_AIRPORT));
      fp::SetDestination(fp::FP_MOD, wpt("LSGG", db::WPT_AIRPORT));
      fp::InsertWaypoint(fp::FP_MOD, fp::UI_ORIGIN, wpt("ZUE", db::WPT_VOR));
      fp::FpExecMod();
    });
    d.settle();
  }
  static db::WptRec wpt(const char* ident, uint16_t type) {
    uint8_t row = 0;
    db::DbKey slot = 0;
    db::WptRec w;
    if (db::IdentSearchIndex(type, ident, static_cast<uint16_t>(std::strlen(ident)), 0, &row, &slot))
      db::GetWaypoint(&w, db::WptSlotRecord(slot));
    return w;
  }
  void post(uint32_t signal, uint8_t value) {
    d.firmware().scheduler().runExclusive([&] {
      uint8_t* s = rt::g2s_alloc(11);
      s[10] = value;
      rt::g2s_output(signal, 0, rt::kDirectProcess, s);
    });
    d.settle();
  }

  SimDriver d;
};

// Without an Active plan the -D> key opens the entry field with DB highlighted and the waypoint
// menu; a waypoint dialled with the knobs is flown to directly from the present position.
TEST_F(DirectTo, WithoutAPlanAWaypointIsDialledAndFlownDirect) {
  d.key("DTO");
  d.wait(1000);
  ASSERT_EQ(pageState(), planning::DS_SHOWN);
  EXPECT_EQ(menu(), "Direct Hold Dest  More");
  for (const char* t : {"Dest", "More", "ActFP", "DB"}) EXPECT_TRUE(shows(t)) << t << ": " << describeScreenTexts(d.frame());
  EXPECT_FALSE(shows("FlyLeg"));
  EXPECT_EQ(softKey(3).highlight, 1) << "DB";
  EXPECT_EQ(softKey(2).highlight, 0) << "ActFP";
  d.screenshot(testsupport::TestOutputDir("direct_to") / "direct_to_entry.png");

  dial("LSGG");
  EXPECT_EQ(entryIdent().substr(0, 4), "LSGG");
  EXPECT_TRUE(shows("GENEVA")) << describeScreenTexts(d.frame());
  d.key("ENT");
  d.wait(1000);
  EXPECT_EQ(pageState(), planning::DS_HIDDEN);
  EXPECT_FALSE(shows("ActFP"));
  // The Active plan flies an off-plan direct-to to LSGG.
  const auto flown = exclusive([] {
    db::WptRec w;
    uint8_t leg = 0;
    const uint32_t offPlan = fp::FpGetDirectTarget(&w, &leg);
    return std::make_pair(offPlan, std::string(w.ident));
  });
  EXPECT_EQ(flown.first, 0u);
  EXPECT_EQ(flown.second.substr(0, 4), "LSGG");
  // The flown leg: direct to the fix from where the aircraft is (the start of the leg is the
  // present position once the route path builder lays the leg out).
  const std::string activeLeg = exclusive([] {
    const fp::NavPlan& p = fp::FpSlot(fp::FP_ACT).nav();
    const int a = p.activeLeg();
    if (a < 0 || a >= p.length()) return std::string("none");
    return std::string(fp::kNavLegTypeNames[p.leg[a].type()]) + " " + p.leg[a].to().ident;
  });
  EXPECT_EQ(activeLeg, "DF LSGG  ");
}

// After a direct-to from the entry field the aircraft, flown by the simulator in its automatic
// track mode, turns to the fix and closes on it. This needs the guidance that flies the Active
// plan (it publishes the guidance item); without it the check is skipped.
TEST_F(DirectTo, TheAircraftTurnsToTheDirectToFixAndClosesOnIt) {
  if (exclusive([] { return rt::CommonDataSizeOf(rt::CD_GUIDANCE); }) == 0)
    NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "no guidance in this unit: the flight to the fix is not checked";
  d.key("DTO");
  d.wait(1000);
  dial("LSGG");
  const auto before = d.position();
  ASSERT_TRUE(before);
  d.key("ENT");
  const db::WptRec lsgg = exclusive([] { return wpt("LSGG", db::WPT_AIRPORT); });
  const double startNm = testsupport::NmApart(before->lat, before->lon, degrees(lsgg.lat), degrees(lsgg.lon));
  // Three minutes at the simulator's 120 kt: 6 nm, less the turn.
  char text[200];
  std::snprintf(text, sizeof text, "set-sim auto=1\nwait 3min\nexpect-pos %.6f %.6f %.2f", degrees(lsgg.lat),
                degrees(lsgg.lon), startNm - 4.0);
  ParseResult p = parseScenario(text, "direct.scn");
  ASSERT_TRUE(p.ok());
  auto failure = runScenario(p.scenario, d);
  EXPECT_FALSE(failure) << failure->describe();
}

// With legs in the Active plan the list opens on the active leg, with FlyLeg.
TEST_F(DirectTo, WithAPlanTheLegListOpens) {
  activePlan();
  d.key("DTO");
  d.wait(1000);
  ASSERT_EQ(pageState(), planning::DS_SHOWN);
  EXPECT_EQ(menu(), "Direct Hold Dest FlyLeg More");
  for (const char* t : {"Dest", "More", "ZUE", "LSGG"}) EXPECT_TRUE(shows(t)) << t << ": " << describeScreenTexts(d.frame());
  EXPECT_EQ(softKey(2).highlight, 1) << "ActFP";
  EXPECT_EQ(softKey(3).highlight, 0) << "DB";
  d.screenshot(testsupport::TestOutputDir("direct_to") / "direct_to_list.png");
  // Every column of the rows stays left of the line-key labels: from the labels' left edge (their
  // context 30 stands at x 209 of the screen, the page's at 100) the rows draw nothing.
  const auto [fieldEnd, under] = exclusive([] {
    const gfx::DrawContext* labels = gfx::CtxGet(gfx::CTX_RMENU);
    const gfx::DrawContext* page = gfx::CtxGet(gfx::CTX_SHARED);
    int left = labels->width;
    for (int y = 0; y < labels->height; ++y)
      for (int x = 0; x < left; ++x)
        if (labels->shown[y * labels->width + x] != 0) left = x;
    const int end = 209 - 100 + left;
    int n = 0;
    for (int y = planning::kListTop; y < planning::kListBottom; ++y)
      for (int x = end; x < page->width; ++x)
        if (page->shown[y * page->width + x] != 3) ++n;
    return std::make_pair(end, n);
  });
  EXPECT_LT(fieldEnd, 200) << "the labels are drawn";
  EXPECT_EQ(under, 0) << "pixels of the rows right of x " << fieldEnd;
  // The new-destination question on LSGG's row, answered with CLR: nothing changes.
  knob("LARGE_CW", 3);  // 146: one row down each, stopping at the last
  d.key("LINE3");
  d.wait(500);
  for (const char* t : {"Replace Active with", "New destination?", "ENTER for Yes,", "CLR for No"})
    EXPECT_TRUE(shows(t)) << t << ": " << describeScreenTexts(d.frame());
  d.screenshot(testsupport::TestOutputDir("direct_to") / "direct_to_dest.png");
  d.key("CLR");
  d.wait(500);
  EXPECT_FALSE(shows("Replace Active with"));
  EXPECT_EQ(pageState(), planning::DS_SHOWN);
  // ENTER: a new Active plan LSZH -> LSGG flown direct.
  d.key("LINE3");
  d.key("ENT");
  d.wait(500);
  EXPECT_EQ(pageState(), planning::DS_HIDDEN);
  const auto legs = exclusive([] {
    const fp::PlanRecord* r = fp::FpSlot(fp::FP_ACT).rec;
    return std::make_pair(r->next[fp::UI_ORIGIN] == fp::UI_DEST, r->activeLeg());
  });
  EXPECT_TRUE(legs.first) << "origin and destination only";
  EXPECT_EQ(legs.second, fp::UI_DIRECT);
}

// Nothing publishes a NAV radio's OBS in this unit: OBS is refused for 5 s.
TEST_F(DirectTo, ObsWithoutANavRadioIsRefused) {
  activePlan();
  d.key("DTO");
  d.key("LINE5");  // More
  d.wait(500);
  EXPECT_EQ(menu(), "CrsTo CrsFr OBS  Main");
  d.key("LINE3");  // OBS
  d.wait(500);
  EXPECT_TRUE(shows("No valid OBS input"));
  EXPECT_TRUE(shows("detected"));
  d.wait(5000);
  EXPECT_FALSE(shows("No valid OBS input"));
  EXPECT_EQ(pageState(), planning::DS_SHOWN);
}

// The set-ups' small map, read back off the screen: the page's window starts at x 100, the inset's
// centre (the target) lies at (110, 132) in it, and the map's range reaches 108 pixels north up.
class SetupMap : public DirectTo {
 protected:
  static constexpr int kFixX = 210, kFixY = 132;
  static constexpr double kPixelsPerRange = 108.0;
  // A pixel of the colour within `slack` pixels of (x, y) on the screen.
  bool colourNear(const rt::Frame& f, double x, double y, uint8_t colour, int slack = 2) {
    for (int dy = -slack; dy <= slack; ++dy)
      for (int dx = -slack; dx <= slack; ++dx) {
        const int px = static_cast<int>(std::lround(x)) + dx, py = static_cast<int>(std::lround(y)) + dy;
        if (px >= 0 && px < rt::kScreenWidth && py >= 0 && py < rt::kScreenHeight &&
            f[static_cast<std::size_t>(py * rt::kScreenWidth + px)] == colour)
          return true;
      }
    return false;
  }
  // The target's identifier written beside its symbol: searched below the set-up's header.
  std::optional<TextHit> identBesideFix(const rt::Frame& f, const std::string& ident) {
    rt::Frame below = f;
    std::fill(below.begin(), below.begin() + 72 * rt::kScreenWidth, below[static_cast<std::size_t>(200 * rt::kScreenWidth + 5)]);
    return findText(below, ident);
  }
  // The plan of activePlan(), and the time the simulator takes to move the aircraft to its origin.
  void planAtOrigin() {
    activePlan();
    d.wait(3000);
  }
  std::string targetIdent() {
    return exclusive([] {
      std::string s = planning::DirectPage().target.ident;
      s.erase(s.find_last_not_of(' ') + 1);
      return s;
    });
  }
};

// Course to the target: a line from the target towards the aircraft (the default course is the
// one from the aircraft), the legs' distance long, and the target's symbol and identifier.
TEST_F(SetupMap, TheCourseToSetUpDrawsTheCourseLineAndTheTarget) {
  planAtOrigin();
  d.key("DTO");
  d.key("LINE5");  // More
  d.key("LINE1");  // CrsTo
  d.wait(500);
  ASSERT_TRUE(shows("Fly course")) << describeScreenTexts(d.frame());
  const auto plane = d.position();
  ASSERT_TRUE(plane);
  const auto [target, range] = exclusive([] {
    const planning::DirectPageState& p = planning::DirectPage();
    return std::make_pair(p.target, p.range);
  });
  ASSERT_GT(range, 0.0);
  // North up on the local plane: east is +x, north is -y.
  const double north = (plane->lat - degrees(target.lat)) * 60.0;
  const double east = (plane->lon - degrees(target.lon)) * 60.0 * std::cos(degrees(target.lat) * M_PI / 180.0);
  const double apart = std::hypot(north, east);
  ASSERT_GT(apart, 1.0) << "the aircraft stands off the target";
  const double length = std::max(apart, 20.0) * kPixelsPerRange / range;
  const rt::Frame f = d.frame();
  d.screenshot(testsupport::TestOutputDir("direct_to") / "direct_to_course_map.png");
  for (double share : {0.3, 0.5, 0.7}) {
    const double x = kFixX + share * length * east / apart, y = kFixY - share * length * north / apart;
    EXPECT_TRUE(colourNear(f, x, y, 15)) << "course line at " << share << " of its length, (" << x << ", " << y << ")";
  }
  const auto label = identBesideFix(f, targetIdent());
  ASSERT_TRUE(label) << targetIdent() << ": " << describeScreenTexts(f);
  EXPECT_GT(label->x, kFixX);
  EXPECT_NEAR(label->y, kFixY, 12);
}

// The hold at the target: the racetrack's solid inbound leg ends at the fix on the inbound
// course, its outbound side lies to the right for right turns, and the target's symbol and
// identifier sit on the fix.
TEST_F(SetupMap, TheHoldSetUpDrawsTheRacetrackAtTheTarget) {
  planAtOrigin();
  d.key("DTO");
  d.key("LINE2");  // Hold
  d.wait(500);
  ASSERT_TRUE(shows("inbound")) << describeScreenTexts(d.frame());
  const auto hold = exclusive([] {
    const planning::DirectPageState& p = planning::DirectPage();
    struct {
      double trueCourse, range, length;
      bool minutes, left;
    } h{static_cast<double>(p.inboundCourse - p.variation), p.range, p.holdLength, p.lengthIsTime != 0,
        p.turnLeft != 0};
    return h;
  });
  ASSERT_FALSE(hold.left);
  // One minute at 170 kt, or the length in nm, at 128 pixels to the range.
  const double legNm = hold.minutes ? hold.length / 60.0 * 170.0 : hold.length;
  const double pixels = legNm * 128.0 / hold.range;
  ASSERT_GT(pixels, 8.0) << "a racetrack large enough to find";
  const double c = hold.trueCourse * M_PI / 180.0;
  // Unit vectors on the screen: along the inbound course, and to its right.
  const double ax = std::sin(c), ay = -std::cos(c), rx = std::cos(c), ry = std::sin(c);
  const rt::Frame f = d.frame();
  d.screenshot(testsupport::TestOutputDir("direct_to") / "direct_to_hold_map.png");
  EXPECT_TRUE(colourNear(f, kFixX - 0.5 * pixels * ax, kFixY - 0.5 * pixels * ay, 15)) << "inbound leg";
  // The far turn's apex, half a leg beyond the inbound leg's start, on the right.
  EXPECT_TRUE(colourNear(f, kFixX + 0.5 * pixels * rx - 1.5 * pixels * ax, kFixY + 0.5 * pixels * ry - 1.5 * pixels * ay,
                         15, 3))
      << "outbound turn";
  const auto label = identBesideFix(f, targetIdent());
  ASSERT_TRUE(label) << targetIdent() << ": " << describeScreenTexts(f);
  EXPECT_GT(label->x, kFixX);
  EXPECT_NEAR(label->y, kFixY, 12);
}

// While the linked unit edits its plan, the page starts no edit.
TEST_F(DirectTo, ARemoteEditShowsItsNotice) {
  activePlan();
  post(planning::DTS_REMOTE_EDIT, 1);
  d.key("DTO");
  d.key("LINE1");
  d.wait(500);
  EXPECT_TRUE(shows("Remote FP Edit"));
  EXPECT_TRUE(shows("in progress."));
  d.key("CLR");
  d.wait(500);
  EXPECT_FALSE(shows("Remote FP Edit"));
  EXPECT_EQ(pageState(), planning::DS_SHOWN);
}

}  // namespace
}  // namespace sim
