// System messages through the whole unit on the virtual clock: a message posted to the message
// process drives the "M" annunciator on the screen, is read on the message page, becomes old once
// seen, raises its pop-up when it asks for one, and goes again when its poster clears it.
#include <gtest/gtest.h>

#include <string_view>

#include "driver/sim_driver.h"
#include "driver/text_finder.h"
#include "flightplan/fp.h"
#include "runtime/port/scheduler.h"
#include "ui/p_msg.h"

namespace sim {
namespace {

// The annunciator's own corner of the screen (16 x 19 at 84, 220), read on its own so that no
// other "M" of the screen counts.
bool annunciatorShown(const rt::Frame& frame) {
  rt::Frame corner{};
  for (int y = 220; y < 239; ++y)
    for (int x = 84; x < 100; ++x) corner[y * rt::kScreenWidth + x] = frame[y * rt::kScreenWidth + x];
  return textOnScreen(corner, "M");
}

// How often the annunciator is seen in eight frames 250 ms apart (one blink phase each).
int annunciatorFramesOfEight(SimDriver& d) {
  int shown = 0;
  for (int i = 0; i < 8; ++i) {
    d.wait(250);
    shown += annunciatorShown(d.frame()) ? 1 : 0;
  }
  return shown;
}

// Posts as any process of the unit would: a MsgPost to the message process.
void post(SimDriver& d, int slot, int kind, int action) {
  d.firmware().scheduler().runExclusive([&] { ui::MsgPostSend(slot, kind, action); });
  d.settle();
}

class Messages : public ::testing::Test {
 protected:
  // Start-up on the sample database up to the map mode with its mode soft keys.
  void SetUp() override {
    ASSERT_TRUE(waitForText(d, "DB Effective Dates", 120'000));
    d.key("CLR");
    ASSERT_TRUE(waitForText(d, "DB Regions", 15'000));
    d.wait(12'000);
    ASSERT_TRUE(acknowledgeNotCurrent(d, 1'000));
    ASSERT_TRUE(textOnScreen(d.frame(), "MSG"));
  }
  SimDriver d;
};

TEST_F(Messages, AQuietMessageBlinksIsReadOnThePageThenStaysSteadyUntilCleared) {
  EXPECT_EQ(annunciatorFramesOfEight(d), 0);

  post(d, 28, ui::MSG_KIND_QUIET, ui::MSG_SET);
  const int blinking = annunciatorFramesOfEight(d);
  EXPECT_GT(blinking, 0);
  EXPECT_LT(blinking, 8);
  EXPECT_FALSE(textOnScreen(d.frame(), "Memory Error")) << "a quiet message raises no pop-up";

  d.key("SOFT1");  // MSG
  d.wait(1000);
  EXPECT_TRUE(textOnScreen(d.frame(), "NAV Radio"));
  EXPECT_TRUE(textOnScreen(d.frame(), "Memory Error"));
  EXPECT_TRUE(textOnScreen(d.frame(), "Unit Requires"));
  EXPECT_TRUE(textOnScreen(d.frame(), "Service"));
  d.key("CLR");
  d.wait(1000);
  EXPECT_FALSE(textOnScreen(d.frame(), "Memory Error"));

  // Seen: an old message holds the annunciator steady.
  EXPECT_EQ(annunciatorFramesOfEight(d), 8);

  post(d, 28, ui::MSG_KIND_QUIET, ui::MSG_CLEAR);
  EXPECT_EQ(annunciatorFramesOfEight(d), 0);
  d.key("SOFT1");
  d.wait(1000);
  EXPECT_TRUE(textOnScreen(d.frame(), "No New Messages"));
}

TEST_F(Messages, APopUpMessageShowsOverThePageAndClrAcknowledgesIt) {
  post(d, 28, ui::MSG_KIND_POPUP, ui::MSG_SET);
  d.wait(1000);
  EXPECT_TRUE(textOnScreen(d.frame(), "Memory Error"));
  EXPECT_GT(annunciatorFramesOfEight(d), 0);

  d.key("CLR");
  d.wait(1000);
  EXPECT_FALSE(textOnScreen(d.frame(), "Memory Error"));
  EXPECT_TRUE(textOnScreen(d.frame(), "MSG")) << "the map mode's soft keys are back";
}

// Accepting the baro correction on the message page tells the flight-plan manager, which keeps
// its prompt quiet from then on.
TEST_F(Messages, AcceptingTheBaroCorrectionTellsTheFlightPlanManager) {
  post(d, 56, ui::MSG_KIND_QUIET, ui::MSG_SET);
  d.key("SOFT1");  // MSG
  d.wait(1000);
  ASSERT_TRUE(textOnScreen(d.frame(), "Enter Local Altimeter"));
  uint32_t ackBefore = 1;
  d.firmware().scheduler().runExclusive([&] { ackBefore = fp::FpBaroAckTime; });
  EXPECT_EQ(ackBefore, 0u);

  d.key("ENT");
  d.wait(1000);
  EXPECT_FALSE(textOnScreen(d.frame(), "Enter Local Altimeter"));
  uint32_t ackTime = 0;
  d.firmware().scheduler().runExclusive([&] { ackTime = fp::FpBaroAckTime; });
  EXPECT_NE(ackTime, 0u) << "the flight-plan manager was told";
}

}  // namespace
}  // namespace sim
