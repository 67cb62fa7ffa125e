// Edits a page holds in memory until it is left, kept over an orderly power-down (what closing
// the window, the console's end of input and headless-sim's `restart` do): each row makes its
// edit with the unit's keys on a fresh unit, checks the screen shows it, switches the unit off and
// on again on the same drive and settings, goes back to the page and finds the edit there.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "database/ident_search.h"
#include "database/records.h"
#include "driver/sim_driver.h"
#include "driver/text_finder.h"
#include "flightplan/fp.h"
#include "flightplan/fp_rows.h"
#include "map/map_menu.h"
#include "map/map_settings.h"
#include "map/p_navmap.h"
#include "pages/p_chklst.h"
#include "pages/p_sys.h"
#include "planning/plan_editor.h"
#include "planning/plan_page.h"
#include "runtime/port/fs_port.h"
#include "runtime/port/scheduler.h"
#include "runtime/sysmode.h"
#include "support/plan_builder.h"
#include "support/temp_dir.h"
#include "support/time_spent.h"
#include "ui/ident_entry.h"
#include "ui/menu.h"

namespace sim {
namespace {

// The unit and the ways a row reaches its pages.
struct Unit {
  SimDriver d;

  // Start-up to the running map (the database page answered, the out-of-date alert read).
  void toMap() {
    ASSERT_TRUE(waitForText(d, "DB Effective Dates", 120'000)) << describeScreenTexts(d.frame());
    d.key("CLR");
    ASSERT_TRUE(waitForText(d, "DB Regions", 15'000));
    d.wait(12'000);
    ASSERT_TRUE(acknowledgeNotCurrent(d, 1'000));
  }
  // One key at a time, past the knob's acceleration window.
  void press(std::string_view name, int times = 1) {
    for (int i = 0; i < times; ++i) {
      d.key(name);
      d.wait(400);
    }
  }
  template <typename F>
  auto exclusive(F f) {
    decltype(f()) out{};
    d.firmware().scheduler().runExclusive([&] { out = f(); });
    return out;
  }
  bool shows(std::string_view text) { return textOnScreen(d.frame(), text); }
  int colourOf(std::string_view text) {
    const auto hit = findText(d.frame(), text);
    return hit ? hit->colour : -1;
  }
  std::string screen() { return describeScreenTexts(d.frame()); }

  // ---------------------------------------------------------------- checklists
  pages::ChklstPageState checklists() {
    return exclusive([] { return pages::ChklstPage(); });
  }
  pages::ChkList currentList() {
    const pages::ChklstPageState p = checklists();
    return p.store.list[p.current];
  }
  void openChecklists() {
    press("FN");
    press("SOFT2");  // CHK on the second page of the mode keys
    ASSERT_EQ(checklists().state, pages::CS_SHOWN);
    ASSERT_TRUE(shows("CHECKLISTS") || checklists().mode != pages::CM_SELECT) << screen();
  }
  // A new list, and in its editor three items chosen with the small knob: "Windshield Heat"
  // (back from a fresh entry) with "UP", "Air Cond, Press" and "Altimeter, Instr." (forward),
  // each further row appended by stepping past the end.
  void composeThree() {
    press("SOFT2");  // NEW
    press("SOFT1");  // EDIT
    ASSERT_TRUE(shows("EDITING")) << screen();
    press("SMALL_CCW");
    press("LARGE_CW");
    press("SMALL_CCW");
    press("LARGE_CW");  // past the end: row 2
    press("SMALL_CW");
    press("LARGE_CW", 2);  // row 3
    press("SMALL_CW", 2);
    const pages::ChkList l = currentList();
    ASSERT_EQ(l.count, 3);
    ASSERT_STREQ(l.item[2], "Altimeter, Instr.");
  }
  // Back on the page after a restart, in its editor on the first list.
  void editFirstList() {
    ASSERT_NO_FATAL_FAILURE(openChecklists());
    ASSERT_GE(checklists().store.count, 1) << screen();
    press("SOFT1");  // EDIT
    ASSERT_TRUE(shows("EDITING")) << screen();
  }

  // ---------------------------------------------------------------- map menu
  uint32_t airportsLayer() {
    return exclusive([] { return map::MapFieldGet(map::NavmapViewSettings().display, map::kAirportsDisplay); });
  }
  uint8_t menuFlag(int item) {
    return exclusive([item] {
      ui::MenuRecord m;
      ui::MenuGet(&m);
      return m.flags[item];
    });
  }
  void openMapMenu() {
    press("ENT");
    // (the text finder reads a label drawn with its state's frame only in part: the unchanged
    // items tell that the menu's first page is up)
    ASSERT_TRUE(shows("VORs") && shows("Intersects") && shows("More")) << screen();
  }

  // ---------------------------------------------------------------- system configuration
  void openConfig() {
    press("FN");
    press("SOFT4");
    press("SOFT4");
    ASSERT_TRUE(shows("Baro Correct.")) << screen();
  }

  // ---------------------------------------------------------------- flight plans
  static db::WptRec waypoint(const char* ident) { return testsupport::FindWaypoint(ident); }
  planning::PlanPageState planPage() {
    return exclusive([] { return planning::PlanPage(); });
  }
  // The library plan from LSZH in the catalogue, opened in the editor.
  void editLibraryPlan() {
    press("SOFT3");  // FPL
    ASSERT_TRUE(shows("Active")) << screen();
    int row = -1;
    const planning::PlanPageState p = planPage();
    for (int i = 0; i < p.rowCount; ++i)
      if (fp::FpIsLibId(p.rows[i].id)) row = i;
    ASSERT_GT(row, 0);
    press("LARGE_CW", row);
    press("LINE5");  // Edit
    ASSERT_TRUE(exclusive([] { return planning::PlanPage().view == planning::PV_EDITOR && planning::PlanEditorOnLibrary(); }));
  }
  // The waypoint identifiers of a plan as the manager lists them.
  std::string planFixes(fp::FlightId id) {
    return exclusive([id] {
      static fp::FpRow r[fp::kFpMaxRows];
      uint8_t count = 0;
      fp::FpBuildRows(id, r, &count);
      std::string out;
      for (int i = 0; i < count; ++i)
        if (r[i].frmt != fp::FR_HEAD) out += std::string(r[i].fix1).substr(0, std::string(r[i].fix1).find(' ')) + " ";
      return out;
    });
  }
  std::string directTarget() {
    return exclusive([] {
      db::WptRec w;
      uint8_t leg = 0;
      fp::FpGetDirectTarget(&w, &leg);
      return std::string(w.ident).substr(0, 4);
    });
  }
};

struct Row {
  const char* name;
  std::function<void(Unit&)> edit;   // makes the edit with the keys and sees it on the screen
  std::function<void(Unit&)> check;  // after the restart, on the page again
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// The airports layer of map 1 on new settings.
constexpr uint32_t kAirportsAtFirstStart = 1;

class EditsAtPowerDown : public ::testing::TestWithParam<Row> {};

TEST_P(EditsAtPowerDown, AreThereAfterTheUnitComesOnAgain) {
  Unit u;
  ASSERT_NO_FATAL_FAILURE(u.toMap());
  ASSERT_NO_FATAL_FAILURE(GetParam().edit(u));
  u.d.restart();
  ASSERT_NO_FATAL_FAILURE(GetParam().check(u));
}

const Row kRows[] = {
    {"ChecklistItemsChosenWithTheKnobs",
     [](Unit& u) {
       ASSERT_NO_FATAL_FAILURE(u.openChecklists());
       ASSERT_NO_FATAL_FAILURE(u.composeThree());
       u.press("LARGE_CW", 2);  // past the end again: a row appended that nothing fills
       ASSERT_EQ(u.currentList().count, 4);
       EXPECT_TRUE(u.shows("3.Altimeter, Instr.") && u.shows("4.")) << u.screen();
     },
     [](Unit& u) {
       ASSERT_NO_FATAL_FAILURE(u.toMap());
       ASSERT_NO_FATAL_FAILURE(u.editFirstList());
       for (const char* t : {"1.Windshield Heat", "2.Air Cond, Press", "3.Altimeter, Instr."})
         EXPECT_TRUE(u.shows(t)) << t << ": " << u.screen();
       EXPECT_FALSE(u.shows("4.")) << "the row the cursor appended is not kept: " << u.screen();
       const pages::ChkList l = u.currentList();
       EXPECT_EQ(l.count, 3);
       EXPECT_STREQ(l.action[0], "UP");
     }},
    {"ChecklistFirstItemOfANewList",
     [](Unit& u) {
       ASSERT_NO_FATAL_FAILURE(u.openChecklists());
       u.press("SOFT2");  // NEW
       u.press("SOFT1");  // EDIT
       ASSERT_TRUE(u.shows("EDITING")) << u.screen();
       u.press("SMALL_CW");  // the first row's item; the row stays pending until more is done
       ASSERT_EQ(u.checklists().pendingRow, 1u);
       EXPECT_TRUE(u.shows("1.Air Cond, Press")) << u.screen();
     },
     [](Unit& u) {
       ASSERT_NO_FATAL_FAILURE(u.toMap());
       ASSERT_NO_FATAL_FAILURE(u.editFirstList());
       EXPECT_TRUE(u.shows("1.Air Cond, Press")) << u.screen();
       EXPECT_EQ(u.currentList().count, 1);
     }},
    {"ChecklistRowAppendedThenThePageLeft",
     [](Unit& u) {
       ASSERT_NO_FATAL_FAILURE(u.openChecklists());
       ASSERT_NO_FATAL_FAILURE(u.composeThree());
       u.press("LARGE_CW", 2);  // past the end again: a row appended that nothing fills
       ASSERT_EQ(u.currentList().count, 4);
       u.press("MAP");  // leaving writes the lists
       ASSERT_EQ(u.checklists().state, pages::CS_HIDDEN);
     },
     [](Unit& u) {
       ASSERT_NO_FATAL_FAILURE(u.toMap());
       ASSERT_NO_FATAL_FAILURE(u.editFirstList());
       EXPECT_TRUE(u.shows("3.Altimeter, Instr.")) << u.screen();
       EXPECT_FALSE(u.shows("4.")) << "the row the cursor appended is not kept: " << u.screen();
       EXPECT_EQ(u.currentList().count, 3);
     }},
    {"ChecklistFirstItemOfANewListThenBackToTheLists",
     [](Unit& u) {
       ASSERT_NO_FATAL_FAILURE(u.openChecklists());
       u.press("SOFT2");  // NEW
       u.press("SOFT1");  // EDIT
       ASSERT_TRUE(u.shows("EDITING")) << u.screen();
       u.press("SMALL_CW");  // the first row's item
       ASSERT_TRUE(u.shows("1.Air Cond, Press")) << u.screen();
       u.press("SOFT1");  // LIST
       ASSERT_EQ(u.checklists().mode, pages::CM_SELECT);
       EXPECT_EQ(u.currentList().count, 1);
     },
     [](Unit& u) {
       ASSERT_NO_FATAL_FAILURE(u.toMap());
       ASSERT_NO_FATAL_FAILURE(u.editFirstList());
       EXPECT_TRUE(u.shows("1.Air Cond, Press")) << u.screen();
       EXPECT_EQ(u.currentList().count, 1);
     }},
    {"ChecklistRowInserted",
     [](Unit& u) {
       ASSERT_NO_FATAL_FAILURE(u.openChecklists());
       ASSERT_NO_FATAL_FAILURE(u.composeThree());
       u.press("LARGE_CCW", 4);  // to row 1's item
       ASSERT_EQ(u.checklists().entry, 0);
       u.press("SOFT2");  // INS: a row before row 1
       ASSERT_EQ(u.currentList().count, 4);
       EXPECT_TRUE(u.shows("2.Windshield Heat")) << u.screen();
     },
     [](Unit& u) {
       ASSERT_NO_FATAL_FAILURE(u.toMap());
       ASSERT_NO_FATAL_FAILURE(u.editFirstList());
       EXPECT_TRUE(u.shows("2.Windshield Heat") && u.shows("4.Altimeter, Instr.")) << u.screen();
       EXPECT_EQ(u.currentList().count, 4);
     }},
    {"ChecklistRowsCleared",
     [](Unit& u) {
       ASSERT_NO_FATAL_FAILURE(u.openChecklists());
       ASSERT_NO_FATAL_FAILURE(u.composeThree());
       u.press("LARGE_CCW", 4);  // to row 1's item
       u.press("CLR");           // the item emptied
       u.press("CLR");           // the empty item: its row deleted
       ASSERT_EQ(u.currentList().count, 2);
       EXPECT_TRUE(u.shows("1.Air Cond, Press")) << u.screen();
       EXPECT_FALSE(u.shows("Windshield Heat")) << u.screen();
     },
     [](Unit& u) {
       ASSERT_NO_FATAL_FAILURE(u.toMap());
       ASSERT_NO_FATAL_FAILURE(u.editFirstList());
       EXPECT_TRUE(u.shows("1.Air Cond, Press") && u.shows("2.Altimeter, Instr.")) << u.screen();
       EXPECT_FALSE(u.shows("Windshield Heat")) << u.screen();
       EXPECT_EQ(u.currentList().count, 2);
     }},
    {"ChecklistNameBeingTyped",
     [](Unit& u) {
       ASSERT_NO_FATAL_FAILURE(u.openChecklists());
       u.press("SOFT2");  // NEW
       ASSERT_TRUE(u.shows("NEW LIST")) << u.screen();
       u.press("CRSR");
       u.press("SMALL_CW", 3);  // N -> O -> P -> Q, still being typed
       const pages::ChklstPageState p = u.checklists();
       ASSERT_EQ(p.editing, 1u);
       ASSERT_STREQ(p.store.list[0].name, "QEW LIST");
       EXPECT_FALSE(u.shows("NEW LIST")) << u.screen();
     },
     [](Unit& u) {
       ASSERT_NO_FATAL_FAILURE(u.toMap());
       ASSERT_NO_FATAL_FAILURE(u.openChecklists());
       EXPECT_TRUE(u.shows("QEW LIST")) << u.screen();
       EXPECT_FALSE(u.shows("NEW LIST")) << u.screen();
     }},
    {"ChecklistCheckedOnWithChck",
     [](Unit& u) {
       ASSERT_NO_FATAL_FAILURE(u.openChecklists());
       ASSERT_NO_FATAL_FAILURE(u.composeThree());
       u.press("SOFT1");  // LIST
       u.press("ENT");    // run it
       u.press("SOFT4", 2);  // CHCK twice
       ASSERT_EQ(u.currentList().position, 2);
       EXPECT_EQ(u.colourOf("3. Altimeter, Instr."), 11) << u.screen();
     },
     [](Unit& u) {
       ASSERT_NO_FATAL_FAILURE(u.toMap());
       ASSERT_NO_FATAL_FAILURE(u.openChecklists());
       u.press("ENT");
       EXPECT_EQ(u.colourOf("3. Altimeter, Instr."), 11) << u.screen();
       EXPECT_EQ(u.colourOf("2. Air Cond, Press"), 7) << u.screen();
     }},
    {"ChecklistUncheckedWithRst",
     [](Unit& u) {
       ASSERT_NO_FATAL_FAILURE(u.openChecklists());
       ASSERT_NO_FATAL_FAILURE(u.composeThree());
       u.press("SOFT1");  // LIST
       u.press("ENT");
       u.press("SOFT4", 2);
       u.press("MAP");  // leaving writes the list checked to row 3
       ASSERT_EQ(u.checklists().state, pages::CS_HIDDEN);
       ASSERT_NO_FATAL_FAILURE(u.openChecklists());
       u.press("SOFT2");  // RST
       ASSERT_EQ(u.currentList().position, 0);
       EXPECT_EQ(u.colourOf("1. Windshield Heat"), 11) << u.screen();
     },
     [](Unit& u) {
       ASSERT_NO_FATAL_FAILURE(u.toMap());
       ASSERT_NO_FATAL_FAILURE(u.openChecklists());
       u.press("ENT");
       EXPECT_EQ(u.colourOf("1. Windshield Heat"), 11) << u.screen();
     }},
    {"MapLayerToggledInTheOpenMenu",
     [](Unit& u) {
       ASSERT_NO_FATAL_FAILURE(u.openMapMenu());
       const uint32_t before = u.airportsLayer();
       ASSERT_EQ(before, kAirportsAtFirstStart);
       u.press("LINE1");  // Airports: the next state
       const uint32_t after = u.airportsLayer();
       ASSERT_EQ(after, map::MapLayerStateNext(before));
       EXPECT_EQ(u.menuFlag(0), after);
       EXPECT_TRUE(u.shows("Intersects")) << "the menu is still open: " << u.screen();
     },
     [](Unit& u) {
       ASSERT_NO_FATAL_FAILURE(u.toMap());
       const uint32_t kept = u.airportsLayer();
       ASSERT_NO_FATAL_FAILURE(u.openMapMenu());
       EXPECT_EQ(u.menuFlag(0), kept);
       EXPECT_EQ(kept, map::MapLayerStateNext(kAirportsAtFirstStart));
     }},
    {"MapLayerToggledThenAnotherPageOverTheOpenMenu",
     [](Unit& u) {
       ASSERT_NO_FATAL_FAILURE(u.openMapMenu());
       const uint32_t before = u.airportsLayer();
       ASSERT_EQ(before, kAirportsAtFirstStart);
       u.press("LINE1");  // Airports: the next state
       ASSERT_EQ(u.airportsLayer(), map::MapLayerStateNext(before));
       u.press("SOFT3");  // FPL while the menu is open: the menu goes with the map
       ASSERT_TRUE(u.shows("Active")) << u.screen();
       EXPECT_EQ(u.exclusive([] { return static_cast<int>(map::Navmap().menuPage); }), 0);
       EXPECT_EQ(u.airportsLayer(), map::MapLayerStateNext(before)) << "the map keeps the layer it was given";
     },
     [](Unit& u) {
       ASSERT_NO_FATAL_FAILURE(u.toMap());
       const uint32_t kept = u.airportsLayer();
       ASSERT_NO_FATAL_FAILURE(u.openMapMenu());
       EXPECT_EQ(u.menuFlag(0), kept);
       EXPECT_EQ(kept, map::MapLayerStateNext(kAirportsAtFirstStart));
     }},
    {"OwnersNameBeingTyped",
     [](Unit& u) {
       ASSERT_NO_FATAL_FAILURE(u.openConfig());
       u.press("LARGE_CW", 15);  // down to the owner's row
       u.press("ENT");
       ASSERT_TRUE(u.shows("Edit Owner")) << u.screen();
       u.press("SMALL_CW");   // blank -> A
       u.press("LARGE_CW");   // the next character
       u.press("SMALL_CCW");  // blank -> 9
       const pages::SysPageState p = u.exclusive([] { return pages::SysPage(); });
       ASSERT_EQ(std::string(p.config.owner, 2), "A9");
       EXPECT_TRUE(u.shows("Edit Owner")) << "still being typed: " << u.screen();
     },
     [](Unit& u) {
       // The owner's page is the first the unit shows.
       ASSERT_TRUE(waitForText(u.d, "Property of:", 30'000)) << u.screen();
       EXPECT_TRUE(u.shows("A9")) << u.screen();
     }},
    {"LibraryPlanEditedInTheEditor",
     [](Unit& u) {
       ASSERT_TRUE(u.exclusive([] { return testsupport::StoreLibraryPlan("LSZH", {"KLO"}, "LSGG", "", ""); }));
       ASSERT_NO_FATAL_FAILURE(u.editLibraryPlan());
       // The cursor to KLO's row, then |Wpt: WIL after it.
       for (int i = 0; i < 6; ++i) {
         const planning::PlanPageState p = u.planPage();
         if (std::string(p.editorRows.rows[p.editorRows.selected].fix1).rfind("KLO", 0) == 0) break;
         u.press("LARGE_CW");
       }
       u.press("LINE3");
       ASSERT_EQ(u.planPage().subMode, planning::PSM_ENTRY) << u.screen();
       u.exclusive([] { return (ui::EnterWptByValue(Unit::waypoint("WIL")), 0); });
       u.press("ENT");
       ASSERT_EQ(u.planPage().subMode, planning::PSM_PLAIN) << u.screen();
       EXPECT_TRUE(u.shows("WIL")) << u.screen();
       EXPECT_EQ(u.planFixes(planning::PlanCursorId()), "LSZH KLO WIL LSGG ");
     },
     [](Unit& u) {
       ASSERT_NO_FATAL_FAILURE(u.toMap());
       ASSERT_NO_FATAL_FAILURE(u.editLibraryPlan());
       EXPECT_TRUE(u.shows("KLO") && u.shows("WIL")) << u.screen();
       EXPECT_EQ(u.planFixes(u.exclusive([] { return planning::PlanCursorId(); })), "LSZH KLO WIL LSGG ");
     }},
    {"DirectToWhoseActivePlanSaveIsPending",
     [](Unit& u) {
       u.press("DTO");
       ASSERT_TRUE(u.shows("ActFP")) << u.screen();
       u.exclusive([] { return (ui::EnterWptByValue(Unit::waypoint("LSGG")), 0); });
       u.press("ENT");
       ASSERT_FALSE(u.shows("ActFP")) << u.screen();
       ASSERT_EQ(u.directTarget(), "LSGG");
       // The Active plan's file is written a minute after a direct-to; the unit goes off sooner.
       const rt::TimerHandle* pending = u.exclusive([] { return rt::sdlTimerHandle(planning::PlanProc(), planning::PLS_T_SAVE); });
       ASSERT_TRUE(pending && pending->active);
     },
     [](Unit& u) {
       ASSERT_NO_FATAL_FAILURE(u.toMap());
       EXPECT_EQ(u.directTarget(), "LSGG");
       u.press("DTO");
       EXPECT_TRUE(u.shows("GENEVA")) << "the entry field starts on the fix flown to: " << u.screen();
     }},
};

// An idle unit on a drive it used before, with the flushes on as the programs have them (in a
// fresh process: the test presets turn them off). It saves its settings every simulated second
// (the trip data) and runs far faster than real time; its flushes to the disk come at most once a
// wall second: no more than 100 over 600 simulated seconds (when that takes under 30 wall
// seconds), and never more than two or three for each wall second the run took. The file holds
// the last trip data at once; at the power-down nothing waits for its flush and the settings copy
// is the file's twin.
// The row, in the fresh process.
void idleUnitFlushes() {
  ::unsetenv("NAVSIM_TEST_NO_SYNC");
  ::dup2(2, 1);  // the failures of the row, shown with the death test's output
  const std::filesystem::path dir = testsupport::FreshTempDir("navsim-idle-flushes");
  SimOptions o;
  o.drive = dir / "drive";
  o.profile = dir / "user.ini";
  {
    SimDriver first(o);
    first.wait(60'000);  // the start-up makes the drive
  }
  const uint64_t before = rt::fsSyncCount();
  const auto wallStart = std::chrono::steady_clock::now();
  {
    SimDriver d(o);
    d.wait(600'000);
    EXPECT_GE(d.nowMs(), 600'000u);
    const uint64_t flushes = rt::fsSyncCount() - before;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    std::fprintf(stderr, "%llu flushes in %.1f wall seconds\n", static_cast<unsigned long long>(flushes), wall);
    EXPECT_LE(flushes, 3 * (static_cast<uint64_t>(wall) + 1));
    if (wall < 30) {
      EXPECT_LE(flushes, 100u);
    }
  }
  EXPECT_EQ(rt::fsSyncWaiting(), 0u);
  std::ifstream file(o.profile, std::ios::binary), copy(o.profile.string() + ".copy", std::ios::binary);
  const std::string fileText((std::istreambuf_iterator<char>(file)), {});
  const std::string copyText((std::istreambuf_iterator<char>(copy)), {});
  EXPECT_NE(fileText.find("; check "), std::string::npos);
  EXPECT_EQ(copyText, fileText);
  std::filesystem::remove_all(dir);
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
}

TEST(PowerDownFlushes, AnIdleUnitFasterThanRealTimeFlushesAtMostOnceAWallSecond) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(idleUnitFlushes(), ::testing::ExitedWithCode(0), "");
}

// Two power-downs in a row, the second while the unit is still starting: the edit written by the
// first is not overwritten by anything the pages held before it.
TEST(PowerDownTwice, TheSecondRightAfterPowerOnKeepsWhatTheFirstWrote) {
  Unit u;
  ASSERT_NO_FATAL_FAILURE(u.toMap());
  ASSERT_NO_FATAL_FAILURE(u.openChecklists());
  ASSERT_NO_FATAL_FAILURE(u.composeThree());
  u.d.restart();
  u.d.restart();  // the pages have only just been created
  ASSERT_NO_FATAL_FAILURE(u.toMap());
  ASSERT_NO_FATAL_FAILURE(u.editFirstList());
  for (const char* t : {"1.Windshield Heat", "2.Air Cond, Press", "3.Altimeter, Instr."})
    EXPECT_TRUE(u.shows(t)) << t << ": " << u.screen();
}

// A task that takes the flight-plan manager's lock and never gives it back: the plan page's
// power-down write waits for it no longer than its cap, the unit still switches off, the pages
// written before it keep their edit, and the unit comes on again with the manager free and no
// file set aside as damaged.
TEST(PowerDownWithThePlanLockHeld, TheUnitStillSwitchesOffAndTheOtherPagesKeepTheirEdits) {
  Unit u;
  ASSERT_NO_FATAL_FAILURE(u.toMap());
  // A direct-to whose Active plan save is pending: the plan page's write needs the lock.
  u.press("DTO");
  ASSERT_TRUE(u.shows("ActFP")) << u.screen();
  u.exclusive([] { return (ui::EnterWptByValue(Unit::waypoint("LSGG")), 0); });
  u.press("ENT");
  ASSERT_EQ(u.directTarget(), "LSGG");
  ASSERT_NO_FATAL_FAILURE(u.openChecklists());
  u.press("SOFT2");  // NEW
  u.press("CRSR");
  u.press("SMALL_CW", 3);  // "QEW LIST" still being typed
  ASSERT_STREQ(u.checklists().store.list[0].name, "QEW LIST");
  const rt::TimerHandle* pending = u.exclusive([] { return rt::sdlTimerHandle(planning::PlanProc(), planning::PLS_T_SAVE); });
  ASSERT_TRUE(pending && pending->active);

  rt::Scheduler& s = u.d.firmware().scheduler();
  auto never = std::make_shared<rt::WaitList>();
  auto held = std::make_shared<bool>(false);
  const int holder = s.createTask("lock-holder", 1, [never, held] {
    fp::FpLock();
    *held = true;
    rt::sched()->wait(*never);
  });
  s.resume(holder);
  u.d.settle();
  ASSERT_TRUE(*held);
  // A power-down that waited for the lock would not end: the minute (of the host's time, less the
  // waits of this thread and the unit's processor for a processor of the host) bounds a hang.
  const testsupport::TimeSpent restart(testsupport::ThreadNamed("processor"));
  u.d.restart();
  EXPECT_LT(restart.own(), 60.0) << "seconds the restart took: it waited for the held lock";

  ASSERT_NO_FATAL_FAILURE(u.toMap());
  // The lock really held the plan page's write off: that direct-to had no file yet.
  ASSERT_NE(u.directTarget(), "LSGG");
  EXPECT_EQ(u.exclusive([] { return fp::FpLockDepth(); }), 0) << "the lock is free after power-on";
  ASSERT_NO_FATAL_FAILURE(u.openChecklists());
  EXPECT_TRUE(u.shows("QEW LIST")) << u.screen();
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(u.d.drive(), ec))
    EXPECT_NE(e.path().extension(), ".bad") << e.path();
  // The unit still works its plans: a direct-to now is written and kept.
  u.press("DTO");
  ASSERT_TRUE(u.shows("ActFP")) << u.screen();
  u.exclusive([] { return (ui::EnterWptByValue(Unit::waypoint("LSGG")), 0); });
  u.press("ENT");
  EXPECT_EQ(u.directTarget(), "LSGG");
  u.d.restart();
  ASSERT_NO_FATAL_FAILURE(u.toMap());
  EXPECT_EQ(u.directTarget(), "LSGG");
}

// The pages the power-down writes from hold nothing of a power-on once the unit is off: a
// power-down of the next power-on that comes before they are created again finds their power-on
// records, not the last power-on's shown page with its edits.
TEST(PowerDownLeavesNoPageState, ThePagesItWritesFromStartFromTheirPowerOnRecords) {
  Unit u;
  ASSERT_NO_FATAL_FAILURE(u.toMap());
  ASSERT_NO_FATAL_FAILURE(u.openChecklists());
  u.press("SOFT2");  // NEW
  ASSERT_EQ(u.checklists().store.count, 1);
  u.d.firmware().stop();
  const pages::ChklstPageState c = pages::ChklstPage();
  EXPECT_EQ(c.state, pages::CS_CREATED);
  EXPECT_EQ(c.store.count, 0);
  EXPECT_EQ(pages::SysPage().state, pages::SYS_START);
}

INSTANTIATE_TEST_SUITE_P(Pages, EditsAtPowerDown, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sim
