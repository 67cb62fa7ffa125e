// The timers page (UI mode 4, "TMR"): two general-purpose timers that count up or down, the trip
// time and distance (kept in the settings element TRIP_DATA, so they outlive a power cycle), the
// flight time and distance, and the trigger speed above which the trip and flight clocks start and
// stop by themselves. The clocks run whether the page is shown or not. The clock chosen for the
// map is published as common data item 16, which the map's timer box shows; the trigger speed is
// shared with the transponder process (signal 81).
//
// Process type 20, ProcessId 0x140000 + instance, queue 30, task "timers".
#pragma once

#include <cstdint>

#include "graphics/context.h"
#include "runtime/gps_data.h"
#include "runtime/sdl.h"
#include "runtime/signal_ids.h"
#include "runtime/sysmode.h"

namespace pages {

constexpr uint32_t kTimersType = 20;
constexpr uint32_t kTimersReader = 21;  // reader number of items 0 and 12

enum TimersState : uint32_t { TS_HIDDEN = 1, TS_SHOWN = 2, TS_STARTING = 3 };

enum TimersSignal : uint32_t {
  TMS_START = 1,
  TMS_KEY = 47,
  TMS_T_AUTO_START = 204,
  TMS_T_AUTO_STOP = 205,
  TMS_T_TICK = 206,
};
// Taken from runtime/signal_ids.h.
using rt::TMS_POWER_DOWN;
using rt::TMS_POWER_DOWN_END;
using rt::TMS_TRIGGER;

// Fields under the cursor (4 and 6 are not used).
enum TimersField : uint8_t { TF_TIMER1 = 1, TF_TIMER2 = 2, TF_TRIP = 3, TF_FLIGHT = 5, TF_TRIGGER = 7 };
// Edit positions of a timer being set.
enum TimersEditPos : uint8_t { TE_SECONDS = 1, TE_MINUTES = 2, TE_HOURS = 3 };

// A general-purpose timer.
struct TimerClock {
  uint16_t hours = 0;
  uint8_t minutes = 0, seconds = 0;
  uint32_t down = 0;     // counting down
  uint32_t running = 0;
};
// The trip and the flight: time and distance flown (nautical miles).
struct TripClock {
  uint16_t hours = 0;
  uint8_t minutes = 0, seconds = 0;
  float distance = 0.0f;
};
constexpr int kTripRecordBytes = 8;  // element TRIP_DATA: u16 hours, u8 minutes, u8 seconds, f32 nm

// Common data item 16: u16 hours, u16 minutes, u16 seconds of the clock shown on the map, u32
// valid (1 while a clock is chosen for the map).
constexpr uint32_t kTimersMapDataBytes = 10;

// Trigger speed: stored in tenths of a knot; 30 when the element cannot be read.
constexpr int16_t kTriggerUnreadable = 30;

struct TimersPageState {
  uint32_t state = TS_STARTING;
  rt::ProcessId self = 0;
  TimerClock timer[2];
  TripClock trip, flight;
  uint32_t tripRunning = 0, flightRunning = 0, flightResetPending = 0;
  uint8_t cursor = TF_TIMER1;
  uint32_t editing = 0;
  uint8_t editPos = TE_SECONDS;
  int16_t mapSelection = -1;  // the field published for the map, -1 none
  int16_t trigger = kTriggerUnreadable;  // tenths of a knot
  int16_t triggerDisplay = 0;            // whole units of the display speed unit
  rt::GpsData gps{};
  rt::SysModeType sysMode{};
  uint32_t gpsFresh = 0;
  uint32_t tickNow = 0, tickExpected = 0, tickLate = 0;
  int32_t tickPeriod = 1000;
  uint8_t mapData[kTimersMapDataBytes] = {};
  uint8_t mapDataStore[kTimersMapDataBytes] = {};
  gfx::DrawContext* ctx = nullptr;
};

void TimersProcCreate();
void TimersProcMain();
// Back to power-on (before a new start of the firmware).
void TimersPageReset();

TimersPageState& TimersPage();

// ---------------------------------------------------------------- the page's arithmetic
// One second up (hours without limit). Returns nothing: the clock never ends counting up.
void TimersCountUp(uint16_t* hours, uint8_t* minutes, uint8_t* seconds);
// One second down; true when the clock was already at 0:00:00 (the countdown has ended and the
// clock is left as it was).
bool TimersCountDown(uint16_t* hours, uint8_t* minutes, uint8_t* seconds);
// The trigger speed in the display unit (distance unit 0 knots, 1 miles per hour, 2 kilometres
// per hour) of a stored value in tenths of a knot, and back; the highest display value of a unit.
int TimersTriggerToDisplay(int stored, int unit);
int TimersTriggerFromDisplay(int display, int unit);
int TimersTriggerLimit(int unit);
// The tick bookkeeping: from the time of this tick, the lateness against the expected time, the
// next period (1000 ms less the lateness, never below 0) and the next expected time.
void TimersTickSchedule(TimersPageState* page, uint32_t now);
// One knob or cursor step of the field being edited (the edit step of the page); `started` and
// `stopped` say that this key began or ended the editing.
void TimersEditKey(TimersPageState* page, uint8_t key, bool started, bool stopped);

}  // namespace pages
