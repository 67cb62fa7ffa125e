// The timers page's arithmetic: counting up and down across the minute and hour, the trigger
// speed in the three speed units, the tick that catches up on lateness, and the knob steps of a
// timer being set.
#include <gtest/gtest.h>

#include "pages/p_timers.h"
#include "ui/p_key.h"

namespace {

using namespace pages;

struct Hms {
  uint16_t h;
  uint8_t m, s;
};

TEST(TimersClock, CountsUpAcrossMinutesAndHours) {
  const struct {
    Hms from, to;
  } cases[] = {
      {{0, 0, 0}, {0, 0, 1}}, {{0, 0, 59}, {0, 1, 0}}, {{0, 59, 59}, {1, 0, 0}}, {{99, 59, 59}, {100, 0, 0}},
  };
  for (const auto& c : cases) {
    Hms t = c.from;
    TimersCountUp(&t.h, &t.m, &t.s);
    EXPECT_EQ(t.h, c.to.h);
    EXPECT_EQ(t.m, c.to.m);
    EXPECT_EQ(t.s, c.to.s) << c.from.h << ":" << int(c.from.m) << ":" << int(c.from.s);
  }
}

TEST(TimersClock, CountsDownAcrossMinutesAndHoursAndEndsOnlyAfterZero) {
  const struct {
    Hms from, to;
    bool ended;
  } cases[] = {
      {{0, 1, 0}, {0, 0, 59}, false}, {{1, 0, 0}, {0, 59, 59}, false}, {{2, 30, 0}, {2, 29, 59}, false},
      {{0, 0, 1}, {0, 0, 0}, false},  {{0, 0, 0}, {0, 0, 0}, true},
  };
  for (const auto& c : cases) {
    Hms t = c.from;
    EXPECT_EQ(TimersCountDown(&t.h, &t.m, &t.s), c.ended);
    EXPECT_EQ(t.h, c.to.h);
    EXPECT_EQ(t.m, c.to.m);
    EXPECT_EQ(t.s, c.to.s) << c.from.h << ":" << int(c.from.m) << ":" << int(c.from.s);
  }
  // A minute counted down to the end takes 60 steps and ends on the 61st.
  Hms t{0, 1, 0};
  int steps = 0;
  while (!TimersCountDown(&t.h, &t.m, &t.s)) ++steps;
  EXPECT_EQ(steps, 60);
}

TEST(TimersTrigger, ConvertsBetweenTenthsOfAKnotAndTheDisplayUnit) {
  // Worked by hand: 1 kt = 1.150779 mph = 1.852 km/h; the display rounds to whole units.
  const struct {
    int stored, unit, display;
  } toDisplay[] = {
      {30, 0, 3},  {34, 0, 3},   {35, 0, 4},   {1000, 0, 100},
      {30, 1, 3},  // 3.45 mph
      {60, 1, 7},  // 6.90 mph
      {30, 2, 6},  // 5.56 km/h
      {1000, 2, 185},  // 185.2 km/h
  };
  for (const auto& c : toDisplay)
    EXPECT_EQ(TimersTriggerToDisplay(c.stored, c.unit), c.display) << c.stored << " unit " << c.unit;
  const struct {
    int display, unit, stored;
  } toStored[] = {
      {8, 0, 80}, {100, 0, 1000}, {115, 1, 999},  // 99.93 kt
      {10, 1, 87},                                 // 8.69 kt
      {185, 2, 999},                               // 99.89 kt
      {20, 2, 108},                                // 10.80 kt
  };
  for (const auto& c : toStored)
    EXPECT_EQ(TimersTriggerFromDisplay(c.display, c.unit), c.stored) << c.display << " unit " << c.unit;
  EXPECT_EQ(TimersTriggerLimit(0), 100);
  EXPECT_EQ(TimersTriggerLimit(1), 115);
  EXPECT_EQ(TimersTriggerLimit(2), 185);
}

TEST(TimersTick, ShortensTheNextPeriodByTheLatenessAndCatchesUpLongDelays) {
  TimersPageState p;
  p.tickExpected = 1000;
  TimersTickSchedule(&p, 1050);  // 50 ms late
  EXPECT_EQ(p.tickLate, 50u);
  EXPECT_EQ(p.tickPeriod, 950);
  EXPECT_EQ(p.tickExpected, 2000u);
  TimersTickSchedule(&p, 1980);  // 20 ms early
  EXPECT_EQ(p.tickPeriod, 1020);
  EXPECT_EQ(p.tickExpected, 3000u);
  // Held up for 2.5 s: the two seconds missed come at once, then the rhythm is back.
  TimersTickSchedule(&p, 5500);
  EXPECT_EQ(p.tickPeriod, 0);
  TimersTickSchedule(&p, 5500);
  EXPECT_EQ(p.tickPeriod, 0);
  TimersTickSchedule(&p, 5500);
  EXPECT_EQ(p.tickPeriod, 500);
  EXPECT_EQ(p.tickExpected, 6000u);
}

TEST(TimersEdit, KnobsStepThePositionAndWrapTheValues) {
  TimersPageState p;
  p.cursor = TF_TIMER2;
  p.timer[1] = TimerClock{0, 0, 0, 1, 1};
  p.editing = 1;
  TimersEditKey(&p, ui::KEY_CRSR, true, false);
  EXPECT_EQ(p.editPos, TE_SECONDS);
  EXPECT_EQ(p.timer[1].running, 0u) << "a timer being set stops";
  TimersEditKey(&p, ui::KEY_SMALL_CCW, false, false);
  EXPECT_EQ(p.timer[1].seconds, 59) << "seconds wrap from 0 to 59";
  TimersEditKey(&p, ui::KEY_SMALL_CW, false, false);
  EXPECT_EQ(p.timer[1].seconds, 0) << "and back";
  TimersEditKey(&p, ui::KEY_LARGE_CCW, false, false);
  EXPECT_EQ(p.editPos, TE_MINUTES);
  TimersEditKey(&p, ui::KEY_SMALL_CCW, false, false);
  EXPECT_EQ(p.timer[1].minutes, 59);
  TimersEditKey(&p, ui::KEY_LARGE_CCW, false, false);
  EXPECT_EQ(p.editPos, TE_HOURS);
  TimersEditKey(&p, ui::KEY_SMALL_CCW, false, false);
  EXPECT_EQ(p.timer[1].hours, 50) << "hours wrap from 0 to 50";
  TimersEditKey(&p, ui::KEY_SMALL_CW5, false, false);
  EXPECT_EQ(p.timer[1].hours, 0) << "and from 50 to 0";
  TimersEditKey(&p, ui::KEY_LARGE_CCW, false, false);
  EXPECT_EQ(p.editPos, TE_SECONDS) << "1, 2, 3 and round";
  TimersEditKey(&p, ui::KEY_LARGE_CW, false, false);
  EXPECT_EQ(p.editPos, TE_HOURS) << "the other way 1, 3";
  EXPECT_EQ(p.timer[0].hours + p.timer[0].minutes + p.timer[0].seconds, 0) << "timer 1 untouched";
}

}  // namespace
