// The user waypoint page in the running unit, read off the screen: a waypoint just stored is the
// one the list then shows (not the first by identifier), and in the list the small knob dials the
// identifier's character under the cursor, stepping to the stored waypoints it leads to.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "driver/sim_driver.h"
#include "driver/text_finder.h"
#include "pages/p_userwp.h"
#include "runtime/port/screen.h"

namespace sim {
namespace {

// The frame with the left column blanked: the page's own texts only.
rt::Frame pageArea(rt::Frame f) {
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 100; ++x) f[static_cast<size_t>(y * 320 + x)] = 0;
  return f;
}

class UserWaypointPage : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(passStartUp(d)) << "start-up did not reach the map"; }
  pages::UserwpPageState page() {
    pages::UserwpPageState out;
    d.firmware().scheduler().runExclusive([&] { out = pages::UserwpPage(); });
    return out;
  }
  void press(const char* name) {
    d.key(name);
    d.wait(500);
  }
  // The identifier as the page shows it: with the cursor on, its first letter under the cursor
  // (inverse in a box) and the rest after it on the same line.
  bool shows(const std::string& ident) {
    const rt::Frame f = pageArea(d.frame());
    if (page().cursorOn == 0) return textOnScreen(f, ident);
    const std::optional<TextHit> at = findText(f, ident.substr(1, 1)), rest = findText(f, ident.substr(2));
    return at && rest && at->boxed && at->y / 4 == rest->y / 4 && at->x < rest->x && rest->x - at->x < 30;
  }

  SimDriver d;
};

TEST_F(UserWaypointPage, TheStoredWaypointStaysShownAndTheSmallKnobDialsAtTheCursor) {
  press("FN");
  press("SOFT3");  // "USER"
  ASSERT_EQ(page().state, pages::US_SHOWN);
  ASSERT_TRUE(textOnScreen(d.frame(), "No User Waypoint"));

  press("LINE1");  // "New" at the present position
  ASSERT_EQ(page().mode, pages::UM_NEW);
  const std::string first = page().fields.ident;
  press("ENT");
  ASSERT_EQ(page().mode, pages::UM_LIST);

  // A second one whose identifier comes after the first's: its first letter dialled up to Z.
  press("LINE1");
  ASSERT_EQ(page().mode, pages::UM_NEW);
  while (page().fields.ident[1] != 'Z') press("SMALL_CW");
  const std::string second = page().fields.ident;
  ASSERT_LT(first, second);
  press("ENT");
  pages::UserwpPageState p = page();
  ASSERT_EQ(p.mode, pages::UM_LIST);
  ASSERT_EQ(p.cursorOn, 1u);
  EXPECT_EQ(std::string(p.selected.ident), second);
  EXPECT_TRUE(shows(second)) << describeScreenTexts(d.frame());
  EXPECT_FALSE(shows(first));

  // The cursor on the identifier's first letter: the small knob dials it down to the first
  // waypoint's letter, and up again.
  ASSERT_EQ(p.pos, 2);
  press("SMALL_CCW");
  EXPECT_EQ(std::string(page().selected.ident), first);
  EXPECT_TRUE(shows(first)) << describeScreenTexts(d.frame());
  press("SMALL_CW");
  EXPECT_EQ(std::string(page().selected.ident), second);
  EXPECT_TRUE(shows(second)) << describeScreenTexts(d.frame());

  // The cursor off: the small knob scrolls the stored waypoints in identifier order.
  press("CRSR");
  ASSERT_EQ(page().cursorOn, 0u);
  press("SMALL_CCW");
  EXPECT_EQ(std::string(page().selected.ident), first);
  EXPECT_TRUE(shows(first)) << describeScreenTexts(d.frame());
}

}  // namespace
}  // namespace sim
