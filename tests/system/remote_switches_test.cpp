// The four remote switches in the whole unit on the virtual clock, pressed through their keys as
// the window and headless-sim press them: every press acts once, however soon the next press
// follows (a press while the switch is still closed waits for the switch to open and close again).
// COM_FLIPFLOP and NAV_FLIPFLOP swap the active and standby frequencies; COM_NEXT and COM_PREV
// step the open user channel list one row down or up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "driver/sim_driver.h"
#include "radios/com_lists.h"
#include "radios/p_com.h"
#include "radios/p_nav.h"

namespace sim {
namespace {

enum class Effect { ComFlip, ComRowDown, ComRowUp, NavFlip };
struct SwitchCase {
  const char* key;
  Effect effect;
};
constexpr SwitchCase kSwitches[] = {
    {"COM_FLIPFLOP", Effect::ComFlip},
    {"COM_NEXT", Effect::ComRowDown},
    {"COM_PREV", Effect::ComRowUp},
    {"NAV_FLIPFLOP", Effect::NavFlip},
};
void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.key; }
constexpr int kUserRows = 5;

// What a look at the unit finds: the page's state and the quantity the switch moves.
struct Look {
  int comState = 0, comView = -1, row = -1, userCount = 0;
  uint32_t comActive = 0, comStandby = 0;
  uint8_t navLocal = 0;
  uint32_t navActive = 0, navStandby = 0;
};

class RemoteSwitchPresses : public ::testing::TestWithParam<std::tuple<SwitchCase, int, uint64_t>> {
 protected:
  template <typename F>
  void exclusive(F f) {
    d.firmware().scheduler().runExclusive(f);
  }
  Look look() {
    Look l;
    exclusive([&] {
      const radio::ComPageState& c = radio::ComPage();
      l.comState = radio::ComProc().state;
      l.comView = c.view;
      l.row = c.row;
      l.userCount = c.user.count;
      l.comActive = c.active;
      l.comStandby = c.standby;
      const radio::NavPageData& n = radio::NavPageState();
      l.navLocal = n.localOperation;
      l.navActive = n.active;
      l.navStandby = n.standby;
    });
    return l;
  }
  // The COM page up and start-up over; for the row switches its user list holds five channels
  // and is open at its first row.
  void prepare(Effect effect) {
    d.wait(30'000);
    d.key("COM");
    ASSERT_TRUE(acknowledgeNotCurrent(d, 1'000));
    d.wait(500);
    if (effect == Effect::ComRowDown || effect == Effect::ComRowUp) {
      exclusive([] {
        radio::ComUserList list;
        const char* freqs[kUserRows] = {"118.100", "119.200", "120.300", "121.400", "122.500"};
        for (int i = 0; i < kUserRows; ++i) {
          std::snprintf(list.rows[i].name, sizeof list.rows[i].name, "CH%d", i + 1);
          std::strncpy(list.rows[i].freq, freqs[i], sizeof list.rows[i].freq - 1);
        }
        list.count = kUserRows;
        radio::ComPage().user = list;
      });
      d.key("LINE4");
      d.wait(500);
    }
  }

  SimDriver d;
};

// Each press of each switch acts once: one, two or four presses 1, 3 or 7 s apart give as many
// swaps of the frequencies or steps of the row, each seen on its own, and nothing more after.
TEST_P(RemoteSwitchPresses, EachPressActsOnce) {
  const auto [sw, presses, gapMs] = GetParam();
  prepare(sw.effect);
  if (HasFatalFailure()) return;

  const Look start = look();
  ASSERT_EQ(start.comState, radio::CS_SHOWN);
  const bool rows = sw.effect == Effect::ComRowDown || sw.effect == Effect::ComRowUp;
  if (rows) {
    ASSERT_EQ(start.comView, radio::CV_USER);
    ASSERT_EQ(start.userCount, kUserRows);
    ASSERT_EQ(start.row, 0);
  } else {
    ASSERT_EQ(start.comView, radio::CV_MAIN);
  }
  if (sw.effect == Effect::NavFlip) {
    ASSERT_EQ(start.navLocal, 1) << "the NAV page tunes on its own data";
  }
  // The pair a flip-flop swaps, and what it holds at the start.
  auto pair = [&](const Look& l) {
    return sw.effect == Effect::NavFlip ? std::make_pair(l.navActive, l.navStandby)
                                        : std::make_pair(l.comActive, l.comStandby);
  };
  const auto startPair = pair(start);
  ASSERT_NE(startPair.first, startPair.second) << "a swap must show";

  // Presses, then long enough for every press to have its closure and for the last one to be
  // counted (a press, its 7 s closure and a poll that sees the switch open: at most 12 s each),
  // then a further 20 s in which nothing more may happen. Looked at twice a second, each act is
  // seen on its own (one switch acts at most once in 8 s).
  std::vector<Look> seen;
  auto watch = [&](uint64_t ms) {
    for (uint64_t t = 0; t < ms; t += 500) {
      d.wait(500);
      seen.push_back(look());
    }
  };
  for (int i = 0; i < presses; ++i) {
    if (i > 0) watch(gapMs);
    d.key(sw.key);
  }
  watch(static_cast<uint64_t>(presses) * 12'000 + 20'000);

  int acts = 0;
  Look before = start;
  for (const Look& l : seen) {
    ASSERT_EQ(l.comState, radio::CS_SHOWN);
    if (rows) {
      ASSERT_EQ(l.comView, radio::CV_USER);
      if (l.row != before.row) {
        const int step = sw.effect == Effect::ComRowDown ? 1 : kUserRows - 1;
        EXPECT_EQ(l.row, (before.row + step) % kUserRows) << "one row per act";
        ++acts;
      }
    } else if (pair(l) != pair(before)) {
      EXPECT_EQ(pair(l), std::make_pair(pair(before).second, pair(before).first)) << "a swap per act";
      ++acts;
    }
    before = l;
  }
  EXPECT_EQ(acts, presses);
  const Look end = seen.back();
  if (rows) {
    const int expectedRow = sw.effect == Effect::ComRowDown ? presses % kUserRows : (kUserRows - presses) % kUserRows;
    EXPECT_EQ(end.row, expectedRow);
  } else {
    EXPECT_EQ(pair(end), presses % 2 ? std::make_pair(startPair.second, startPair.first) : startPair);
  }
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<SwitchCase, int, uint64_t>>& info) {
  const auto& [sw, presses, gapMs] = info.param;
  std::string name = sw.key;
  name.erase(std::remove(name.begin(), name.end(), '_'), name.end());
  return name + "_" + std::to_string(presses) + "Presses_" + std::to_string(gapMs / 1000) + "sApart";
}

INSTANTIATE_TEST_SUITE_P(Switches, RemoteSwitchPresses,
                         ::testing::Combine(::testing::ValuesIn(kSwitches), ::testing::Values(1, 2, 4),
                                            ::testing::Values(uint64_t{1000}, uint64_t{3000}, uint64_t{7000})),
                         caseName);

}  // namespace
}  // namespace sim
