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
      [this](int bit) { switches.push_back(bit); },
  }};
  std::vector<int> switches;  // remote switches closed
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
      {rt::vk::C, {rt::KEY_COM}},
      {rt::vk::Up, {rt::KEY_PREFIX, rt::KNOB_LARGE_CCW}},
      {rt::vk::Decimal, {rt::KEY_CLR}},
      {rt::vk::Delete, {rt::KEY_CLR}},
      {rt::vk::Right, {rt::KEY_PREFIX, rt::KNOB_SMALL_CW}},
      {rt::vk::Numpad6, {rt::KEY_NRST}},
      {rt::vk::Numpad3, {rt::KEY_INFO}},
      {rt::vk::Enter, {rt::KEY_ENTER}},
      {rt::vk::Space, {rt::KEY_CRSR}},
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
  EXPECT_EQ(p.bytes(), std::vector<int>(9, rt::KEY_COM));
}

TEST(KeyPanel, ClicksTakeTheFirstZoneInTableOrder) {
  Panel p;
  p.panel.buttonDown(600, 250);  // inside the shared CLR zone of two rows
  EXPECT_TRUE(p.panel.pressed(20));
  EXPECT_FALSE(p.panel.pressed(21));
  p.panel.buttonUp();
  EXPECT_EQ(p.bytes(), (std::vector<int>{rt::KEY_CLR}));

  Panel q;
  q.panel.doubleClick(600, 70);  // MAP
  EXPECT_EQ(q.bytes(), (std::vector<int>{rt::KEY_MAP}));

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

TEST(KeyPanel, AReleaseWithoutItsPressSendsNothing) {
  // A dialog took the press of Esc or Return; only the release reaches the panel.
  for (uint32_t vk : {rt::vk::Escape, rt::vk::Enter, rt::vk::Up, rt::vk::F5}) {
    Panel p;
    p.panel.keyEvent(vk, false);
    EXPECT_TRUE(p.posted.empty()) << vk;
    EXPECT_TRUE(p.switches.empty()) << vk;
    // The next whole press and release is a key again, once.
    p.panel.keyEvent(vk, true);
    p.panel.keyEvent(vk, false);
    p.panel.keyEvent(vk, false);
    EXPECT_EQ(p.posted.size() + p.switches.size(), vk == rt::vk::Up ? 2u : 1u) << vk;
  }
}

TEST(KeyPanel, ClicksOnEachDrawnPartOfTheKnobTurnThatKnob) {
  // The bezel draws the knobs round (613, 326): the small knob inside (radius 23.5) with the
  // push bar across its middle, the large knob's ring round it (out to 36.5); each has a "-"
  // mark on the side that turns it counter-clockwise and a "+" on the other.
  struct Part {
    const char* what;
    int x, y;
    int code;
  };
  const Part parts[] = {
      {"small knob, its + mark", 627, 311, rt::KNOB_SMALL_CW},
      {"small knob, right below the bar", 630, 342, rt::KNOB_SMALL_CW},
      {"small knob, its - mark", 603, 311, rt::KNOB_SMALL_CCW},
      {"small knob, left below the bar", 596, 340, rt::KNOB_SMALL_CCW},
      {"large ring, its + mark", 632, 298, rt::KNOB_LARGE_CW},
      {"large ring, right edge", 643, 326, rt::KNOB_LARGE_CW},
      {"large ring, bottom right", 640, 355, rt::KNOB_LARGE_CW},
      {"large ring, its - mark", 594, 298, rt::KNOB_LARGE_CCW},
      {"large ring, left edge", 580, 326, rt::KNOB_LARGE_CCW},
      {"large ring, bottom left", 600, 358, rt::KNOB_LARGE_CCW},
  };
  for (const Part& part : parts) {
    Panel p;
    p.panel.doubleClick(part.x, part.y);
    EXPECT_EQ(p.bytes(), (std::vector<int>{rt::KEY_PREFIX, part.code})) << part.what;
  }
  // The labels say the same: Left/Right the small knob, Up/Down the large knob.
  EXPECT_EQ(rt::KeyMapTable[*rt::keyRowForVirtualKey(rt::vk::Right)].label, "Small knob clockwise");
  EXPECT_EQ(rt::KeyMapTable[*rt::keyRowForVirtualKey(rt::vk::Left)].label, "Small knob counter-clockwise");
  EXPECT_EQ(rt::KeyMapTable[*rt::keyRowForVirtualKey(rt::vk::Down)].label, "Large knob clockwise");
  EXPECT_EQ(rt::KeyMapTable[*rt::keyRowForVirtualKey(rt::vk::Up)].label, "Large knob counter-clockwise");
}

TEST(KeyPanel, RemoteSwitchKeysCloseTheirSwitchOnRelease) {
  const std::pair<uint32_t, int> cases[] = {{rt::vk::F5, 0}, {rt::vk::F6, 1}, {rt::vk::F7, 2}, {rt::vk::F8, 3}};
  for (auto [vk, bit] : cases) {
    Panel p;
    p.panel.keyEvent(vk, true);
    EXPECT_TRUE(p.switches.empty());
    p.panel.keyEvent(vk, false);
    EXPECT_EQ(p.switches, std::vector<int>{bit}) << vk;
    EXPECT_TRUE(p.posted.empty()) << "no key byte for a switch";
  }
}

}  // namespace
