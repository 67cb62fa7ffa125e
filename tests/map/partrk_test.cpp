// The parallel track page over the flight-plan manager and the sample database: the page's
// distance and side entry, activation and standby of the Active plan with the cross-link
// messages, the refusal box and its timer, and the second unit's commands.
#include "map/p_partrk.h"

#include <gtest/gtest.h>

#include <vector>

#include "flightplan/fp_ops_fixture.h"
#include "graphics/display.h"
#include "runtime/g2_timer.h"
#include "runtime/os.h"
#include "runtime/port/hw.h"
#include "runtime/process_ids.h"
#include "ui/p_key.h"
#include "ui/p_ui_mai.h"

namespace {

using fptest::takeSignals;

struct Sent {
  uint32_t number;
  std::vector<uint8_t> bytes;
};

class PartrkPage : public fptest::FpOpsTest {
 protected:
  void SetUp() override {
    FpOpsTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    rt::videoMemAlloc(gfx::kVideoMemorySize);
    gfx::GfxContextsCreate();
    map::PartrkReset();
  }
  void services() override {
    FpOpsTest::services();
    openQueue(rt::kHrzcomProcess);
    openQueue(rt::kUiMainProcess);
    // The timer service's queue takes the page's timer requests (nobody serves them here).
    rt::osQueueCreate("timer", rt::kTimerQueueId, 50, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY);
  }
  void TearDown() override {
    takeSignals(rt::kPartrkProcess, [](const uint8_t*) {});
    rt::osQueueDrain(rt::kTimerQueueId, [](const rt::QWord* m, uint32_t) { rt::g2s_free(reinterpret_cast<uint8_t*>(*m)); });
    rt::sdlReset();
    map::PartrkReset();
    gfx::ContextsReset();
    rt::videoMemFree();
    FpOpsTest::TearDown();
  }
  // Starts the page process (after the plan is set up: that drains the page's queue).
  void start() {
    map::PartrkProcCreate();
    pump();
    ASSERT_EQ(map::Partrk().state, map::PT_ST_HIDDEN);
  }
  // Hands every queued signal of the page to the process.
  void pump() {
    rt::QWord word = 0;
    while (rt::osQueueReceive(rt::processQueue(rt::kPartrkProcess), 1, &word, rt::OS_NO_SUSPEND) == rt::OS_SUCCESS)
      rt::sdlProcessDispatch(map::PartrkProc(), reinterpret_cast<uint8_t*>(word));
  }
  void send(uint32_t number, std::vector<uint8_t> payload) {
    uint8_t* s = rt::g2s_alloc(static_cast<uint32_t>(10 + payload.size()));
    std::copy(payload.begin(), payload.end(), s + 10);
    rt::g2s_output(number, 0, rt::kPartrkProcess, s);
    pump();
  }
  void key(uint8_t k) { send(map::PT_KEY, {k}); }
  void keys(std::initializer_list<uint8_t> ks) {
    for (uint8_t k : ks) key(k);
  }
  static std::vector<Sent> sent(rt::ProcessId to) {
    std::vector<Sent> out;
    takeSignals(to, [&](const uint8_t* s) {
      out.push_back({rt::sigNumber(s), std::vector<uint8_t>(s + 10, s + rt::g2s_size(s))});
    });
    return out;
  }
  void activeOnHoc() {
    standardPlan();
    ASSERT_EQ(fp::FpActivateLeg(hocLeg, 0, revision()), hocLeg);
    signals();
  }
  map::PartrkData& d() { return map::Partrk(); }
};

TEST_F(PartrkPage, FiveMilesLeftActivatesTheOffsetAndTellsTheSecondUnit) {
  activeOnHoc();
  start();
  key(ui::KEY_PTK);
  EXPECT_EQ(d().state, map::PT_ST_SHOWN);
  EXPECT_EQ(d().active, 0u);
  // The cursor on the distance; "5 nm" moves it to the side, "Left" back to the distance.
  keys({ui::KEY_CRSR, ui::KEY_LINE4});
  EXPECT_EQ(d().distance, 5);
  EXPECT_EQ(d().cursor, 2);
  key(ui::KEY_LINE2);
  EXPECT_EQ(d().side, map::kPtkLeft);
  EXPECT_EQ(d().cursor, 1);
  // Closing the cursor while off activates nothing; then "Activate".
  key(ui::KEY_CRSR);
  EXPECT_EQ(d().active, 0u);
  EXPECT_TRUE(sent(rt::kHrzcomProcess).empty());
  key(ui::KEY_LINE2);
  EXPECT_EQ(d().active, 1u);
  EXPECT_EQ(d().signedOffset, -5);
  EXPECT_EQ(static_cast<int8_t>(fp::FpPtkIsOn()), -5);
  auto x = sent(rt::kHrzcomProcess);
  ASSERT_EQ(x.size(), 1u);
  EXPECT_EQ(x[0].number, rt::HRZ_IN_PTK);
  EXPECT_EQ(x[0].bytes, (std::vector<uint8_t>{1, 0, 5}));
  // The manager's notice reached the page.
  EXPECT_EQ(d().active, 1u);

  // A new distance while active takes effect on ENTER.
  keys({ui::KEY_CRSR, ui::KEY_LINE1, ui::KEY_LINE3, ui::KEY_ENTER});  // 1 nm, then the side field: right
  EXPECT_EQ(static_cast<int8_t>(fp::FpPtkIsOn()), 1);
  x = sent(rt::kHrzcomProcess);
  ASSERT_EQ(x.size(), 1u);
  EXPECT_EQ(x[0].bytes, (std::vector<uint8_t>{1, 1, 1}));

  // "Standby" turns it off.
  key(ui::KEY_LINE2);
  EXPECT_EQ(d().active, 0u);
  EXPECT_EQ(fp::FpPtkIsOn(), 0);
  x = sent(rt::kHrzcomProcess);
  ASSERT_EQ(x.size(), 1u);
  EXPECT_EQ(x[0].bytes, (std::vector<uint8_t>{0, 0, 0}));

  // Reopening reads the plan's state.
  ASSERT_EQ(fp::FpPtkOn(-7), 1u);
  key(ui::KEY_PTK);
  EXPECT_EQ(d().active, 1u);
  EXPECT_EQ(d().side, map::kPtkLeft);
  EXPECT_EQ(d().distance, 7);
}

TEST_F(PartrkPage, WithoutAQualifyingLegTheRefusalShowsForFiveSeconds) {
  standardPlan();  // no active leg
  start();
  key(ui::KEY_PTK);
  key(ui::KEY_LINE2);
  EXPECT_EQ(d().active, 0u);
  EXPECT_EQ(d().cannotActivate, 1u);
  EXPECT_TRUE(sent(rt::kHrzcomProcess).empty());
  rt::TimerHandle* t = rt::sdlTimerHandle(map::PartrkProc(), map::PT_T_CANNOT_ACTIVATE);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->active, 1u);
  // A stale expiry is dropped; the one of this start removes the box.
  send(map::PT_T_CANNOT_ACTIVATE, {static_cast<uint8_t>(t->sequence + 1), 0, 0, 0});
  EXPECT_EQ(d().cannotActivate, 1u);
  send(map::PT_T_CANNOT_ACTIVATE, {static_cast<uint8_t>(t->sequence), 0, 0, 0});
  EXPECT_EQ(d().cannotActivate, 0u);

  // A key removes it at once too.
  key(ui::KEY_LINE2);
  ASSERT_EQ(d().cannotActivate, 1u);
  key(ui::KEY_CRSR);
  EXPECT_EQ(d().cannotActivate, 0u);
  EXPECT_EQ(d().cursor, 1);
}

TEST_F(PartrkPage, TheKnobsWrapTheDistanceAndToggleTheSide) {
  standardPlan();
  start();
  key(ui::KEY_PTK);
  key(ui::KEY_CLR);  // the distance field, 1 nm
  EXPECT_EQ(d().cursor, 1);
  struct Step {
    uint8_t key, distance;
  };
  for (const Step& s : {Step{ui::KEY_SMALL_CCW, 99}, Step{ui::KEY_SMALL_CW, 1}, Step{ui::KEY_SMALL_CCW5, 95}, Step{ui::KEY_SMALL_CW5, 1}, Step{ui::KEY_SMALL_CW, 2},
                        Step{ui::KEY_SMALL_CW, 3}, Step{ui::KEY_SMALL_CCW5, 97}})
    EXPECT_EQ((key(s.key), d().distance), s.distance) << int(s.key);
  key(ui::KEY_LARGE_CW);
  EXPECT_EQ(d().cursor, 2);
  key(ui::KEY_SMALL_CW);
  EXPECT_EQ(d().side, map::kPtkLeft);
  key(ui::KEY_SMALL_CCW);
  EXPECT_EQ(d().side, map::kPtkRight);
  EXPECT_EQ(d().distance, 97);
}

TEST_F(PartrkPage, PageKeysLeaveThePage) {
  standardPlan();
  start();
  key(ui::KEY_PTK);
  key(ui::KEY_DTO);
  EXPECT_EQ(d().state, map::PT_ST_HIDDEN);
  auto m = sent(rt::kUiMainProcess);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].number, ui::UIM_PAGE_REQUEST);
  EXPECT_EQ(m[0].bytes[0], 12);
  key(ui::KEY_PTK);
  key(ui::KEY_NRST);  // another page key: no request of its own
  EXPECT_EQ(d().state, map::PT_ST_HIDDEN);
  EXPECT_EQ(d().shown, 0u);
  EXPECT_TRUE(sent(rt::kUiMainProcess).empty());
}

TEST_F(PartrkPage, TheSecondUnitsCommandsAreFollowedWithinRange) {
  activeOnHoc();
  start();
  send(map::PT_REMOTE_ON, {0, 2});  // left 2
  EXPECT_EQ(static_cast<int8_t>(fp::FpPtkIsOn()), -2);
  EXPECT_EQ(d().active, 1u);
  EXPECT_TRUE(sent(rt::kHrzcomProcess).empty());  // not echoed back
  // Out of range from the wire: nothing changes.
  struct Bad {
    uint8_t side, distance;
  };
  for (const Bad& b : {Bad{1, 0}, Bad{1, 100}, Bad{0, 200}, Bad{2, 5}}) {
    send(map::PT_REMOTE_ON, {b.side, b.distance});
    EXPECT_EQ(static_cast<int8_t>(fp::FpPtkIsOn()), -2) << int(b.side) << " " << int(b.distance);
    EXPECT_EQ(d().distance, 2);
    EXPECT_EQ(d().side, map::kPtkLeft);
  }
  send(map::PT_REMOTE_OFF, {});
  EXPECT_EQ(fp::FpPtkIsOn(), 0);
  EXPECT_EQ(d().active, 0u);
}

}  // namespace
