#include "runtime/port/key_panel.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A key panel with a fake repeat timer driven by the test.
struct Panel {
  std::vector<std::pair<int, int>> posted;  // (time, byte)
  int now = 0;
  int timerDue = -1;
  rt::KeyPanel panel{{
      [this](uint8_t b) { posted.push_back({now, b}); },
      [this](int ms) { timerDue = now + ms; },
      [this] { timerDue = -1; },
  }};
  void runTo(int t) {
    while (timerDue >= 0 && timerDue <= t) {
      now = timerDue;
      timerDue = -1;
      panel.repeatTick();
    }
    now = t;
  }
  std::vector<int> bytes() const {
    std::vector<int> b;
    for (auto& p : posted) b.push_back(p.second);
    return b;
  }
};

TEST(KeyPanel, KeysAreSentOnReleaseWithThePrefixForKnobs) {
  struct Case {
    uint32_t vk;
    std::vector<int> bytes;
  } cases[] = {
      {rt::vk::C, {76}},          {rt::vk::Up, {0xE0, 75}},     {rt::vk::Decimal, {75}},
      {rt::vk::Delete, {75}},     {rt::vk::Right, {0xE0, 72}},  {rt::vk::Numpad6, {80}},
      {rt::vk::Numpad3, {81}},    {rt::vk::Enter, {28}},        {rt::vk::Space, {14}},
  };
  for (const auto& c : cases) {
    Panel p;
    p.panel.keyEvent(c.vk, true);
    EXPECT_TRUE(p.posted.empty()) << c.vk;
    p.panel.keyEvent(c.vk, false);
    EXPECT_EQ(p.bytes(), c.bytes) << c.vk;
    EXPECT_EQ(p.timerDue, -1);
  }
}

TEST(KeyPanel, AHeldKeyRepeatsAfter500ThenEvery100AndOnceMoreOnRelease) {
  Panel p;
  p.panel.keyEvent(rt::vk::C, true);
  p.panel.keyEvent(rt::vk::C, true);  // the host's own key repeat changes nothing
  p.runTo(1250);
  p.panel.keyEvent(rt::vk::C, false);
  std::vector<int> times;
  for (auto& x : p.posted) times.push_back(x.first);
  EXPECT_EQ(times, (std::vector<int>{500, 600, 700, 800, 900, 1000, 1100, 1200, 1250}));
  EXPECT_EQ(p.bytes(), std::vector<int>(9, 76));
}

TEST(KeyPanel, ClicksTakeTheFirstZoneInTableOrder) {
  Panel p;
  p.panel.buttonDown(600, 250);  // inside the shared CLR zone of two rows
  EXPECT_TRUE(p.panel.pressed(20));
  EXPECT_FALSE(p.panel.pressed(21));
  p.panel.buttonUp();
  EXPECT_EQ(p.bytes(), (std::vector<int>{75}));

  Panel q;
  q.panel.doubleClick(600, 70);  // MAP
  EXPECT_EQ(q.bytes(), (std::vector<int>{82}));

  Panel r;
  r.panel.buttonDown(5, 5);  // outside every zone
  r.panel.buttonUp();
  r.panel.keyEvent(0xFFFF, true);  // a key the table does not know
  r.panel.keyEvent(0xFFFF, false);
  EXPECT_TRUE(r.posted.empty());
}

TEST(KeyPanel, TheKnobPushBarIsHitBeforeTheKnobUnderIt) {
  EXPECT_EQ(rt::keyRowAt(620, 325), 22);
  EXPECT_EQ(rt::keyRowAt(630, 310), 23);
  EXPECT_EQ(rt::keyRowAt(600, 310), 24);
  EXPECT_EQ(rt::keyRowAt(640, 295), 25);
  EXPECT_EQ(rt::keyRowAt(580, 295), 26);
}

}  // namespace
