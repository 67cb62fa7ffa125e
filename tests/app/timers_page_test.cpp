// The timers page in the running unit on the virtual clock, driven by key bytes as the keyboard
// controller sends them: a countdown shown in the map's timer box that ends with the map event
// and the message, the trip and flight clocks started and stopped by the simulated aircraft's
// ground speed, the trigger speed shared with the transponder, and the trip kept over a restart.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "../support/signal_recorder.h"
#include "../support/temp_dir.h"
#include "../support/unit_fixture.h"
#include "app/firmware.h"
#include "graphics/context.h"
#include "map/p_navmap.h"
#include "map/sim_ctl.h"
#include "pages/p_timers.h"
#include "runtime/e2prom.h"
#include "runtime/port/profile.h"
#include "runtime/process_ids.h"
#include "runtime/signal_ids.h"
#include "ui/p_key.h"

namespace {

using namespace pages;


class TimersPageInUnit : public testsupport::UnitFixture {
 protected:
  void SetUp() override {
    drive = testsupport::FreshTempDir("navsim-timers");
    profile = std::make_unique<rt::FileProfile>(drive / "settings.ini");
    power();
  }
  void TearDown() override {
    if (fw) fw->stop();
    fw.reset();
    profile.reset();
    std::filesystem::remove_all(drive);
  }
  // The unit on (again), through start-up to the map, the aircraft brought to a stand (the
  // simulator flies from power-on, so the trip and flight clocks have started and stop again).
  // Returns the timers page as it is a few seconds after power-on, before anything could start.
  TimersPageState power() {
    if (fw) fw->stop();
    app::FirmwareOptions o;
    o.clock = rt::ClockMode::Virtual;
    o.drive = drive / "drive";
    o.profile = profile.get();
    fw = std::make_unique<app::Firmware>(o);
    fw->start();
    run(5000);
    const TimersPageState early = page();
    run(95'000);
    fw->postKeyByte(ui::KEY_CLR);
    run(20'000);
    testsupport::AcknowledgeNotCurrent(*fw);
    speed(0.0);
    run(35'000);
    return early;
  }
  // Off and on again with the settings read anew from the file, as after a power cycle.
  TimersPageState powerCycle() {
    fw->stop();
    fw.reset();
    profile = std::make_unique<rt::FileProfile>(drive / "settings.ini");
    return power();
  }
  void speed(double knots) {
    map::SimSettings s;
    s.speed = knots;
    s.track = 90.0;
    bool set = false;
    exclusive([&] { set = map::SimCtlSet(s); });
    ASSERT_TRUE(set);
  }
  void key(uint8_t b) { UnitFixture::key(b, 300); }
  TimersPageState page() {
    TimersPageState out;
    exclusive([&] { out = TimersPage(); });
    return out;
  }
  void openPage() {
    key(ui::KEY_FN);
    key(ui::KEY_FN);
    key(ui::KEY_SOFT2);  // "TMR" on the third page of the mode keys
    ASSERT_EQ(page().state, TS_SHOWN);
  }
  // The map's copy of the timers item: hours, minutes, seconds, valid.
  struct MapTimer {
    uint16_t h, m, s;
    uint32_t valid;
  };
  MapTimer mapTimer() {
    MapTimer t{};
    exclusive([&] {
      const uint8_t* b = map::Navmap().timers;
      t = {rt::rdU16(b, 0), rt::rdU16(b, 2), rt::rdU16(b, 4), rt::rdU32(b, 6)};
    });
    return t;
  }
  bool mapTimerBoxShown() {
    bool shown = false;
    exclusive([&] { shown = gfx::CtxGet(gfx::CTX_MAPTIMER)->visible != 0; });
    return shown;
  }
  // The transponder's side of signal 81.
  void fromTransponder(int32_t value, uint32_t request) {
    exclusive([&] {
      uint8_t* s = rt::g2s_alloc(18);
      ASSERT_NE(s, nullptr);
      rt::wrU32(s, 10, static_cast<uint32_t>(value));
      rt::wrU32(s, 14, request);
      rt::g2s_output(TMS_TRIGGER, rt::kXpdrProcess, rt::kTimersProcess, s);
    });
    run(200);
  }
  int storedTrigger() {
    uint8_t b[2] = {};
    exclusive([&] { rt::E2PromRead(b, rt::GS_THRESHOLD); });
    return static_cast<int16_t>(rt::rdU16(b, 0));
  }

  std::unique_ptr<rt::FileProfile> profile;
};

TEST_F(TimersPageInUnit, ACountdownShownOnTheMapEndsWithTheMapEventAndTheMessage) {
  testsupport::SignalRecorder rec;
  openPage();
  // "Down" on a timer at 0:00:00 does not start it.
  key(ui::KEY_LINE3);
  EXPECT_EQ(page().timer[0].running, 0u);
  key(ui::KEY_LINE4);  // "1 Min"
  key(ui::KEY_LINE1);  // "  Disp ": timer 1 on the map
  TimersPageState p = page();
  EXPECT_EQ(p.mapSelection, TF_TIMER1);
  EXPECT_TRUE(p.timer[0].running && p.timer[0].down);
  key(ui::KEY_MAP);
  run(1000);
  MapTimer t = mapTimer();
  EXPECT_EQ(t.valid, 1u);
  EXPECT_EQ(t.h, 0);
  // The map shows the time left.
  EXPECT_GT(t.m * 60 + t.s, 50);
  EXPECT_LT(t.m * 60 + t.s, 60);
  EXPECT_TRUE(mapTimerBoxShown());

  // The timer reads 0:00:00 for one tick, then ends.
  int guard = 0;
  while ((page().timer[0].minutes || page().timer[0].seconds) && guard++ < 700) run(100);
  p = page();
  EXPECT_EQ(p.timer[0].running, 1u) << "0:00:00 is shown for one tick first";
  EXPECT_TRUE(rec.sent(rt::NM_TIMER_EVENT, rt::processType(rt::kNavmapProcess)).empty());
  run(1000);
  p = page();
  EXPECT_EQ(p.timer[0].running, 0u);
  EXPECT_EQ(p.timer[0].seconds, 0);
  EXPECT_EQ(p.mapSelection, -1) << "the map selection is cleared with the timer it showed";
  ASSERT_EQ(rec.sent(rt::NM_TIMER_EVENT, rt::processType(rt::kNavmapProcess)).size(), 1u);
  const auto posts = rec.sent(rt::MSG_SIG_POST, rt::processType(rt::kMsgProcess));
  ASSERT_FALSE(posts.empty());
  EXPECT_EQ(posts.back().payload[0], 24) << "Countdown Timer 1 Expired";
  EXPECT_EQ(posts.back().payload[1], 1);
  EXPECT_EQ(posts.back().payload[2], 2);
  run(1000);
  EXPECT_EQ(mapTimer().valid, 0u);
  EXPECT_FALSE(mapTimerBoxShown());
}

TEST_F(TimersPageInUnit, TimerTwoIsSetWithTheKnobsAndCountsDownFromThere) {
  testsupport::SignalRecorder rec;
  openPage();
  knob(ui::KNOB_LARGE_CW);  // to timer 2
  key(ui::KEY_CRSR);
  knob(ui::KNOB_LARGE_CCW);  // to the minutes
  knob(ui::KNOB_SMALL_CW, 2);
  knob(ui::KNOB_LARGE_CCW);  // to the hours
  knob(ui::KNOB_SMALL_CCW);  // 0 -> 50
  key(ui::KEY_CRSR);
  TimersPageState p = page();
  EXPECT_EQ(p.editing, 0u);
  EXPECT_EQ(p.timer[1].hours, 50);
  EXPECT_EQ(p.timer[1].minutes, 2);
  EXPECT_EQ(p.timer[1].running, 0u);
  key(ui::KEY_ENTER);  // as "Down"
  run(3000);
  p = page();
  EXPECT_TRUE(p.timer[1].running && p.timer[1].down);
  EXPECT_EQ(p.timer[1].hours, 50);
  EXPECT_EQ(p.timer[1].minutes, 1);
  EXPECT_GE(p.timer[1].seconds, 56);
  key(ui::KEY_CLR);
  p = page();
  EXPECT_EQ(p.timer[1].running, 0u);
  EXPECT_EQ(p.timer[1].hours + p.timer[1].minutes + p.timer[1].seconds, 0);
}

TEST_F(TimersPageInUnit, GroundSpeedAboveTheTriggerStartsTripAndFlightAndTheNextStartClearsOnlyTheFlight) {
  ASSERT_EQ(page().trigger, 60) << "6 kt, the element's start value";
  const TimersPageState start = page();
  ASSERT_EQ(start.tripRunning, 0u);
  ASSERT_EQ(start.flightResetPending, 1u) << "stopped after the flight from power-on";
  speed(120.0);
  run(8000);
  EXPECT_EQ(page().tripRunning, 0u) << "not before 10 s above the trigger";
  run(5000);
  TimersPageState p = page();
  EXPECT_EQ(p.tripRunning, 1u);
  EXPECT_EQ(p.flightRunning, 1u);
  run(120'000);
  p = page();
  auto seconds = [](const TripClock& c) { return c.hours * 3600 + c.minutes * 60 + c.seconds; };
  const int tripSeconds = seconds(p.trip) - seconds(start.trip);
  EXPECT_GE(tripSeconds, 121);
  EXPECT_LE(tripSeconds, 125);
  EXPECT_EQ(seconds(p.flight), tripSeconds) << "a new flight began with this start";
  // 120 kt for that many seconds: 1 nm each 30 s.
  EXPECT_NEAR(p.trip.distance - start.trip.distance, tripSeconds / 30.0, 0.1);
  EXPECT_NEAR(p.flight.distance, tripSeconds / 30.0, 0.1);

  speed(0.0);
  run(25'000);
  EXPECT_EQ(page().tripRunning, 1u) << "not before 30 s below the trigger";
  run(10'000);
  p = page();
  EXPECT_EQ(p.tripRunning, 0u);
  EXPECT_EQ(p.flightRunning, 0u);
  EXPECT_EQ(p.flightResetPending, 1u);
  const TripClock tripBefore = p.trip;

  speed(120.0);
  run(12'000);
  p = page();
  EXPECT_EQ(p.flightRunning, 1u);
  EXPECT_LT(p.flight.minutes * 60 + p.flight.seconds, 5) << "a new flight";
  EXPECT_GT(p.trip.minutes * 60 + p.trip.seconds, tripBefore.minutes * 60 + tripBefore.seconds)
      << "the trip goes on";
  EXPECT_GT(p.trip.distance, tripBefore.distance);
}

TEST_F(TimersPageInUnit, TheTripOutlivesAPowerCycleAndItsClearingToo) {
  const TimersPageState before = page();
  ASSERT_EQ(before.tripRunning, 0u);
  ASSERT_GT(before.trip.minutes * 60 + before.trip.seconds, 30) << "the flight from power-on";
  ASSERT_GT(before.trip.distance, 1.0f);

  TimersPageState after = powerCycle();
  EXPECT_EQ(after.trip.hours, before.trip.hours);
  EXPECT_EQ(after.trip.minutes, before.trip.minutes);
  EXPECT_EQ(after.trip.seconds, before.trip.seconds);
  EXPECT_FLOAT_EQ(after.trip.distance, before.trip.distance);
  EXPECT_EQ(after.flight.seconds + after.flight.minutes, 0) << "the flight starts anew";

  openPage();
  knob(ui::KNOB_LARGE_CW, 2);  // to the trip
  ASSERT_EQ(page().cursor, TF_TRIP);
  key(ui::KEY_CLR);
  EXPECT_EQ(page().trip.distance, 0.0f);
  after = powerCycle();
  EXPECT_EQ(after.trip.minutes + after.trip.seconds + after.trip.hours, 0);
  EXPECT_EQ(after.trip.distance, 0.0f);
}

TEST_F(TimersPageInUnit, TheTriggerSpeedIsSharedWithTheTransponderAndHeldWithinItsLimits) {
  testsupport::SignalRecorder rec;
  fromTransponder(12, 0);  // 12 kt
  EXPECT_EQ(page().trigger, 120);
  EXPECT_EQ(storedTrigger(), 120);
  auto answers = rec.sent(TMS_TRIGGER, rt::processType(rt::kXpdrProcess));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(static_cast<int32_t>(rt::rdU32(answers[0].payload.data(), 0)), 120);
  EXPECT_EQ(rt::rdU32(answers[0].payload.data(), 4), 0u);
  fromTransponder(0, 1);  // a request
  answers = rec.sent(TMS_TRIGGER, rt::processType(rt::kXpdrProcess));
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(static_cast<int32_t>(rt::rdU32(answers[1].payload.data(), 0)), 120);

  // A value beyond the page's limits is held within them, never stored as it came.
  const struct {
    int32_t sent;
    int16_t stored;
  } cases[] = {{5000, 1000}, {-7, 0}, {100000, 1000}, {101, 1000}, {-100000, 0}};
  for (const auto& c : cases) {
    fromTransponder(c.sent, 0);
    EXPECT_EQ(page().trigger, c.stored) << c.sent;
    EXPECT_EQ(storedTrigger(), c.stored) << c.sent;
  }

  // Set on the page: the cursor to the trigger speed, two steps down, the transponder told.
  fromTransponder(12, 0);
  rec.clear();
  openPage();
  knob(ui::KNOB_LARGE_CCW);  // backward from timer 1 to the trigger speed
  ASSERT_EQ(page().cursor, TF_TRIGGER);
  key(ui::KEY_CRSR);
  knob(ui::KNOB_SMALL_CCW, 2);
  EXPECT_EQ(page().trigger, 120) << "set only when the editing ends";
  key(ui::KEY_CRSR);
  EXPECT_EQ(page().trigger, 100);
  answers = rec.sent(TMS_TRIGGER, rt::processType(rt::kXpdrProcess));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(static_cast<int32_t>(rt::rdU32(answers[0].payload.data(), 0)), 100);
  powerCycle();
  EXPECT_EQ(page().trigger, 100);
}

TEST_F(TimersPageInUnit, TheTriggerSpeedInMilesPerHour) {
  fw->stop();
  profile->writeString("Settings", "SysModeTypedistance_units", "1");
  profile->flush();
  powerCycle();
  testsupport::SignalRecorder rec;
  fromTransponder(115, 0);  // the highest in mph: 99.93 kt
  EXPECT_EQ(page().trigger, 999);
  fromTransponder(116, 0);
  EXPECT_EQ(page().trigger, 999) << "held at 115 mph";
  fromTransponder(10, 0);  // 8.69 kt
  EXPECT_EQ(page().trigger, 87);
  openPage();
  EXPECT_EQ(page().triggerDisplay, 10) << "87 tenths of a knot read back as 10 mph";
}

}  // namespace
