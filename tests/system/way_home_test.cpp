// The way home of the random use (way_home.h) through the whole unit on the virtual clock: from
// each page and pop-up that holds the keys, the start-up's pages among them, it reaches the map;
// and a page it cannot leave is named.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "driver/sim_driver.h"
#include "driver/text_finder.h"
#include "plan_drive.h"
#include "way_home.h"

namespace sim {
namespace {

bool shows(SimDriver& d, std::string_view t) { return textOnScreen(d.frame(), t); }

// One key at a time, past the knob's acceleration window.
void press(SimDriver& d, const char* key, int times = 1) {
  for (int i = 0; i < times; ++i) {
    d.key(key);
    d.wait(300);
  }
}

// The start-up's position page (after the owner page's ten seconds), without a fix: soft key 1
// opens the entry.
void toPositionPage(SimDriver& d) {
  ASSERT_TRUE(waitForText(d, "Master GPS Reset:", 15'000)) << describeScreenTexts(d.frame());
}

// The entry with its last field, Master GPS Reset, turned to Yes (also where CLR on the confirm
// goes back to).
void toResetEntry(SimDriver& d) {
  toPositionPage(d);
  press(d, "SOFT1");  // CHG
  ASSERT_TRUE(shows(d, "Press ENTER to Accept")) << describeScreenTexts(d.frame());
  press(d, "LARGE_CCW");  // the field before the first: Master GPS Reset
  press(d, "SMALL_CW");
  ASSERT_TRUE(shows(d, "Yes")) << describeScreenTexts(d.frame());
}

void toResetConfirm(SimDriver& d) {
  toResetEntry(d);
  press(d, "ENT");
  ASSERT_TRUE(shows(d, "Continue with Reset?")) << describeScreenTexts(d.frame());
}

void toSelfTest(SimDriver& d) {
  toPositionPage(d);
  press(d, "ENT");
  ASSERT_TRUE(waitForText(d, "CDI:", 3'000)) << describeScreenTexts(d.frame());
}

void toDatabaseDates(SimDriver& d) {
  ASSERT_TRUE(waitForText(d, "DB Effective Dates", 120'000)) << describeScreenTexts(d.frame());
}

// The service sequences of the start-up, its first three keys: LINE1 LINE1 LINE5 asks for the
// simulator mode, LINE1 LINE5 LINE1 enters the ground maintenance mode.
void toSimulatorPrompt(SimDriver& d) {
  toPositionPage(d);
  press(d, "LINE1", 2);
  press(d, "LINE5");
  ASSERT_TRUE(shows(d, "Entering Simulator Mode")) << describeScreenTexts(d.frame());
}

void toGroundMaintenance(SimDriver& d) {
  toPositionPage(d);
  press(d, "LINE1");
  press(d, "LINE5");
  press(d, "LINE1");
  ASSERT_TRUE(shows(d, "Ground Maintenance Mode")) << describeScreenTexts(d.frame());
}

// Past start-up, the out-of-date database alert of the sample at the default date.
void toMessagePopUp(SimDriver& d) {
  toDatabaseDates(d);
  press(d, "CLR");
  ASSERT_TRUE(waitForText(d, "Database not Current", 30'000)) << describeScreenTexts(d.frame());
}

// The direct-to page's new-destination question over an Active plan LSZH KLO HOC LSGG.
void toYesNoBox(SimDriver& d) {
  ASSERT_TRUE(WaitForPlans(d));
  ASSERT_TRUE(PreparePlans(d, CatalogueActivePlan(), {}));
  ASSERT_TRUE(passStartUp(d)) << describeScreenTexts(d.frame());
  press(d, "DTO");
  d.wait(1'000);
  press(d, "LARGE_CW", 3);  // to the last row, LSGG
  press(d, "LINE3");
  ASSERT_TRUE(shows(d, "New destination?")) << describeScreenTexts(d.frame());
  ASSERT_TRUE(shows(d, "CLR for No")) << describeScreenTexts(d.frame());
}

struct Held {
  const char* name;
  std::function<void(SimDriver&)> reach;
};
void PrintTo(const Held& h, std::ostream* os) { *os << h.name; }

class RandomUseWayHome : public ::testing::TestWithParam<Held> {};

TEST_P(RandomUseWayHome, ReachesTheMapFrom) {
  SimDriver d;
  GetParam().reach(d);
  if (HasFatalFailure()) return;
  ASSERT_FALSE(AtHome(d));
  const std::string page = NamePage(d.frame());
  EXPECT_TRUE(WayHome(d)) << "could not leave " << page << "; on the screen: " << describeScreenTexts(d.frame());
}

INSTANTIATE_TEST_SUITE_P(
    Pages, RandomUseWayHome,
    ::testing::Values(Held{"PositionPage", toPositionPage}, Held{"ResetEntry", toResetEntry},
                      Held{"ResetConfirm", toResetConfirm}, Held{"SelfTest", toSelfTest},
                      Held{"DatabaseDates", toDatabaseDates}, Held{"SimulatorPrompt", toSimulatorPrompt},
                      Held{"GroundMaintenance", toGroundMaintenance}, Held{"MessagePopUp", toMessagePopUp},
                      Held{"YesNoBox", toYesNoBox}),
    [](const ::testing::TestParamInfo<Held>& i) { return std::string(i.param.name); });

// A page the way home cannot leave is named by what tells it: the confirm before the position
// page it shows over.
TEST(RandomUseWayHomeNames, ThePageOnTheScreen) {
  SimDriver d;
  toResetConfirm(d);
  if (HasFatalFailure()) return;
  EXPECT_EQ(NamePage(d.frame()),
            "the Master GPS Reset confirm of the start-up's position page (\"Continue with Reset?\")");
  press(d, "CLR");
  EXPECT_EQ(NamePage(d.frame()), "the start-up's position page (\"Master GPS Reset:\")");
}

}  // namespace
}  // namespace sim
