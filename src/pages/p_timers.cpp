// The timers page process: the one-second tick that runs the clocks, the automatic start and stop
// of the trip and flight clocks, the trigger speed, the keys, the line keys and the drawing.
#include "pages/p_timers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "graphics/text.h"
#include "runtime/cdts.h"
#include "runtime/e2prom.h"
#include "runtime/g2_timer.h"
#include "runtime/msg_slots.h"
#include "runtime/os.h"
#include "runtime/port/hw.h"
#include "runtime/process_ids.h"
#include "runtime/signal_ids.h"
#include "runtime/sysmode.h"
#include "runtime/util.h"
#include "ui/menu.h"
#include "ui/p_key.h"
#include "ui/p_msg.h"
#include "ui/p_ui_mai.h"

namespace pages {

namespace {

// Everything hangs on the one-second tick signal, which advances the clocks, checks the ground
// speed against the trigger speed, publishes common data item 16 and redraws the page if it is
// shown. Keys arrive as signals to timersTransition and change the same TimersPageState that the
// tick works on, so no locking appears here. The trigger speed is held twice: in tenths of a knot
// for storing and comparing, and in whole display units for drawing and editing. setTrigger
// converts back, sends and stores it. startUp has to run first, since it binds the GPS and
// system-mode buffers that the later reads fill.
constexpr const char* kSource = "vodra\\pr\\p_timers";
constexpr uint8_t kModeDirect = 12, kModeInfo = 14;
constexpr uint8_t kMenuMessage = 47;
constexpr uint32_t kTickMs = 1000, kAutoStartMs = 10000, kAutoStopMs = 30000;
// Highest hour the knob can dial into a timer. One step past it wraps to 0. The limit applies to
// editing, not to a clock counting up.
constexpr uint16_t kEditHoursMax = 50;

// Drawing.
constexpr int kRowTop = 3, kRowStep = 27, kLabelX = 2, kValueX = 148, kUnitX = 150;
constexpr int kEditHoursX = 100, kEditMinutesX = 124;
constexpr uint8_t kPageColour = 3, kTextColour = 7, kCursorColour = 11;
constexpr uint8_t kValueFont = 8, kUnitFont = 6, kNoteFont = 1;

rt::SdlProcess proc;
TimersPageState* page = nullptr;

// The state is built on first use, so the accessor works before the process has started. clearData
// and TimersPageReset delete the object, so a reference taken from here must not be kept across
// either of them.
TimersPageState& T() {
  if (!page) page = new TimersPageState{};
  return *page;
}

void unexpected(int line) { rt::dbgTrace(2, "F000", kSource, line, "Unexpected ANSWER."); }

bool isTimerField(uint8_t f) { return f == TF_TIMER1 || f == TF_TIMER2; }
// Any field other than TF_TIMER2 yields timer 1, so callers test isTimerField first; otherwise a
// key on the trip or flight row would change timer 1.
TimerClock& timerOf(uint8_t f) { return T().timer[f == TF_TIMER2 ? 1 : 0]; }

// GetCommonData refreshes sysMode through the buffer bound in startUp, so a unit changed on
// another page takes effect at the next call.
uint8_t speedUnit() {
  rt::GetCommonData(rt::CD_SYSMODE, kTimersReader);
  return T().sysMode.distance_units;
}

// ---------------------------------------------------------------- settings elements
void writeTrip() {
  const TripClock& t = T().trip;
  uint8_t r[kTripRecordBytes];
  rt::wrU16(r, 0, t.hours);
  r[2] = t.minutes;
  r[3] = t.seconds;
  rt::wrF32(r, 4, t.distance);
  rt::E2PromWrite(r, rt::TRIP_DATA);
}

void readSettings() {
  TimersPageState& p = T();
  uint8_t speed[2] = {};
  // A read result of 0 counts as success. On failure the trigger becomes 30, which is 3 knots, so
  // the automatic start still has a usable threshold.
  p.trigger = rt::E2PromRead(speed, rt::GS_THRESHOLD) == 0 ? static_cast<int16_t>(rt::rdU16(speed, 0))
                                                           : kTriggerUnreadable;
  uint8_t r[kTripRecordBytes] = {};
  p.trip = TripClock{};
  if (rt::E2PromRead(r, rt::TRIP_DATA) == 0) {
    p.trip.hours = rt::rdU16(r, 0);
    p.trip.minutes = r[2];
    p.trip.seconds = r[3];
    p.trip.distance = rt::rdF32(r, 4);
  }
  // A record that no clock could have written (a damaged store) starts an empty trip.
  if (p.trip.minutes > 59 || p.trip.seconds > 59 || !(p.trip.distance >= 0.0f && p.trip.distance < 1.0e9f))
    p.trip = TripClock{};
}

// ---------------------------------------------------------------- signals out
void sendTrigger() {
  uint8_t* s = rt::g2s_alloc(18);
  if (!s) return;
  rt::wrU32(s, 10, static_cast<uint32_t>(static_cast<int32_t>(T().trigger)));
  rt::wrU32(s, 14, 0);
  rt::g2s_output(rt::XPS_TRIGGER, T().self, rt::kXpdrProcess, s);
}

void requestPage(uint8_t mode) { rt::g2s_send_u8(ui::UIM_PAGE_REQUEST, T().self, rt::kUiMainProcess, mode); }

// ---------------------------------------------------------------- item 16
void publish() {
  TimersPageState& p = T();
  uint16_t h = 0, m = 0, s = 0;
  uint32_t valid = 0;
  if (p.mapSelection >= 0) {
    valid = 1;
    const uint8_t f = static_cast<uint8_t>(p.mapSelection);
    if (isTimerField(f)) {
      const TimerClock& c = timerOf(f);
      h = c.hours, m = c.minutes, s = c.seconds;
    } else {
      const TripClock& c = f == TF_TRIP ? p.trip : p.flight;
      h = c.hours, m = c.minutes, s = c.seconds;
    }
  }
  rt::wrU16(p.mapData, 0, h);
  rt::wrU16(p.mapData, 2, m);
  rt::wrU16(p.mapData, 4, s);
  rt::wrU32(p.mapData, 6, valid);
  rt::UpdateCommonData(rt::CD_TIMERS);
}

// ---------------------------------------------------------------- trigger speed
void refreshTriggerDisplay() {
  TimersPageState& p = T();
  p.triggerDisplay = static_cast<int16_t>(TimersTriggerToDisplay(p.trigger, speedUnit()));
}

void clampTriggerDisplay() {
  TimersPageState& p = T();
  p.triggerDisplay = static_cast<int16_t>(std::clamp<int>(p.triggerDisplay, 0, TimersTriggerLimit(speedUnit())));
}

// Stores the display value as the trigger speed, tells the transponder and keeps it.
void setTrigger() {
  TimersPageState& p = T();
  clampTriggerDisplay();
  p.trigger = static_cast<int16_t>(TimersTriggerFromDisplay(p.triggerDisplay, speedUnit()));
  sendTrigger();
  uint8_t speed[2];
  rt::wrU16(speed, 0, static_cast<uint16_t>(p.trigger));
  rt::E2PromWrite(speed, rt::GS_THRESHOLD);
}

// ---------------------------------------------------------------- the clocks
void countdownEnded(int index) {
  TimersPageState& p = T();
  const int16_t field = index == 0 ? TF_TIMER1 : TF_TIMER2;
  // The map selection is dropped before publishing, so item 16 goes out with its valid word at 0
  // and the map does not keep showing an expired timer at 0:00:00.
  if (p.mapSelection == field) p.mapSelection = -1;
  p.timer[index] = TimerClock{};
  publish();
  rt::g2s_create_output(rt::NM_TIMER_EVENT, p.self, rt::kNavmapProcess);
  ui::MsgPostSend(index == 0 ? rt::SLOT_TIMER1_EXPIRED : rt::SLOT_TIMER2_EXPIRED, ui::MSG_KIND_QUIET,
                  ui::MSG_SET_UNTIL_SEEN, "", "", "",
                  p.self);
}

// A countdown ends on the tick after it reaches 0:00:00, because TimersCountDown reports the end
// only when it is called with nothing left. A timer started at 0:01:00 reaches zero on the 60th
// tick and expires on the 61st.
void runTimer(int index) {
  TimerClock& c = T().timer[index];
  if (!c.running) return;
  if (!c.down) {
    TimersCountUp(&c.hours, &c.minutes, &c.seconds);
  } else if (TimersCountDown(&c.hours, &c.minutes, &c.seconds)) {
    countdownEnded(index);
  }
}

void runTrip(TripClock& c) {
  // Knots are nautical miles per hour, so one second adds a 3600th of the speed: at 120 kt each
  // tick adds about 0.033 nm. The speed is the one automaticStartStop has just fetched, which is
  // why tick calls that first.
  c.distance += T().gps.groundSpeedKt() / 3600.0f;
  TimersCountUp(&c.hours, &c.minutes, &c.seconds);
}

bool pending(uint32_t timerSignal) {
  const rt::TimerHandle* h = rt::sdlTimerHandle(proc, timerSignal);
  return h && h->active;
}

// Speed above the trigger, with fresh and valid GPS data, requests the delayed start while either
// clock is stopped. Anything else, including lost GPS data, requests the delayed stop while either
// one runs. The pending test keeps the following ticks from requesting a delay that is already
// running.
void automaticStartStop() {
  TimersPageState& p = T();
  p.gpsFresh = rt::GetCommonData(rt::CD_GPS, kTimersReader) ? 1 : 0;
  const float speed = p.gps.groundSpeedKt();
  // The division is in whole knots: a stored trigger of 30 compares as 3 kt, and 35 compares as 3
  // kt too. The speed has to be above that value, not equal to it.
  if (speed > static_cast<float>(p.trigger / 10) && p.gpsFresh && p.gps.valid()) {
    if ((!p.tripRunning || !p.flightRunning) && !pending(TMS_T_AUTO_START))
      rt::sdlTimerStart(proc, TMS_T_AUTO_START, kAutoStartMs);
  } else if ((p.tripRunning || p.flightRunning) && !pending(TMS_T_AUTO_STOP)) {
    rt::sdlTimerStart(proc, TMS_T_AUTO_STOP, kAutoStopMs);
  }
}

// The timer is set to an absolute time counted from tickNow, so the time spent on clocks and
// drawing within a tick is not added to the period.
void startTick() {
  TimersPageState& p = T();
  rt::TimerHandle* h = rt::sdlTimerHandle(proc, TMS_T_TICK);
  rt::g2t_create_setdate(TMS_T_TICK, p.tickNow + static_cast<uint32_t>(p.tickPeriod), p.self, h);
}

void draw();

void tick() {
  TimersPageState& p = T();
  TimersTickSchedule(&p, rt::osTicks());
  startTick();
  runTimer(0);
  runTimer(1);
  automaticStartStop();
  if (p.tripRunning) {
    runTrip(p.trip);
    // The running trip is written on every tick, so a loss of power costs about a second of it at
    // most. The flight clock is not stored and begins empty at each start.
    writeTrip();
  }
  if (p.flightRunning) runTrip(p.flight);
  publish();
  if (p.state == TS_SHOWN) draw();
}

// ---------------------------------------------------------------- drawing
gfx::TextStyle style(uint8_t font, uint8_t colour, uint32_t flags = 0) {
  gfx::TextStyle s;
  s.font = font;
  s.colour = colour;
  s.flags = flags;
  return s;
}

// Rows count from 1 and share their numbers with the TimersField values, which lets draw compare a
// row directly with the cursor. Row 1 lies at y 3 and row 7 at 3 + 6 * 27 = 165.
int rowY(int row) { return kRowTop + (row - 1) * kRowStep; }

void drawClock(int row, uint16_t h, uint8_t m, uint8_t s, uint8_t colour) {
  char text[24];
  std::snprintf(text, sizeof text, "%d%s%02d%s%02d", h, ":", m, ":", s);
  gfx::TextStyle v = style(kValueFont, colour, gfx::TS_RIGHT_X);
  gfx::DrawString(T().ctx, kValueX, rowY(row), text, &v);
}

// A timer being set: hours, minutes and seconds apart, the digits at the edit position boxed
// (the separators stay plain).
void drawEditedClock(int row, const TimerClock& c, uint8_t colour) {
  TimersPageState& p = T();
  const int values[3] = {c.hours, c.minutes, c.seconds};
  const int x[3] = {kEditHoursX, kEditMinutesX, kValueX};
  const uint8_t pos[3] = {TE_HOURS, TE_MINUTES, TE_SECONDS};
  for (int i = 0; i < 3; ++i) {
    char text[16];
    std::snprintf(text, sizeof text, i == 0 ? "%d" : "%02d", values[i]);
    gfx::TextStyle v = style(kValueFont, colour, gfx::TS_RIGHT_X | (p.editPos == pos[i] ? gfx::TS_BOX : 0));
    gfx::DrawString(p.ctx, x[i], rowY(row), text, &v);
    if (i > 0) {
      gfx::TextStyle sep = style(kValueFont, colour, gfx::TS_RIGHT_X);
      // The text is right-aligned, so its left edge is x less its width. The colon ends exactly
      // there and stays outside the box around the digits.
      gfx::DrawString(p.ctx, x[i] - gfx::StringWidth(text, &v), rowY(row), ":", &sep);
    }
  }
}

void drawUnit(int row, char mark, uint8_t colour) {
  const char text[2] = {mark, 0};
  gfx::TextStyle u = style(kUnitFont, colour);
  gfx::DrawString(T().ctx, kUnitX, rowY(row), text, &u);
}

void drawDistance(int row, float nm, uint8_t unit, uint8_t colour) {
  // Distances are kept in nautical miles and converted for display only. For 10 nm the row shows
  // 11.5 with unit 1, 18.5 with unit 2 and 10.0 otherwise.
  const double factor = unit == 1 ? 1.1507794 : unit == 2 ? 1.852 : 1.0;
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(nm) * factor);
  gfx::TextStyle v = style(kValueFont, colour, gfx::TS_RIGHT_X);
  gfx::DrawString(T().ctx, kValueX, rowY(row), text, &v);
  drawUnit(row, unit == 1 ? ',' + 1 : unit == 2 ? ',' + 2 : ',', colour);
}

void draw() {
  TimersPageState& p = T();
  gfx::DrawContext* ctx = p.ctx;
  if (!ctx) return;
  const uint8_t unit = speedUnit();
  // While the trigger speed is being dialled the tick still redraws the page. Refreshing the
  // display value then would throw away the steps not yet stored.
  if (!(p.editing && p.cursor == TF_TRIGGER)) refreshTriggerDisplay();
  gfx::CtxClear(ctx, kPageColour);
  auto colourOf = [&](int row) { return row == p.cursor ? kCursorColour : kTextColour; };
  auto label = [&](int row, const char* text) {
    gfx::TextStyle l = style(kValueFont, colourOf(row));
    gfx::DrawString(ctx, kLabelX, rowY(row), text, &l);
  };
  for (int i = 0; i < 2; ++i) {
    const int row = i + 1;
    label(row, i == 0 ? "Timer 1" : "Timer 2");
    const TimerClock& c = p.timer[i];
    if (p.editing && p.cursor == row)
      drawEditedClock(row, c, colourOf(row));
    else
      drawClock(row, c.hours, c.minutes, c.seconds, colourOf(row));
  }
  // The clock is right-aligned and grows to the left, so a third hour digit needs room that the
  // longer label would take.
  label(3, p.trip.hours >= 100 ? "Trip T." : "Trip Time");
  drawClock(3, p.trip.hours, p.trip.minutes, p.trip.seconds, colourOf(3));
  label(4, "Trip Dist.");
  drawDistance(4, p.trip.distance, unit, colourOf(4));
  label(5, "Flight T.");
  drawClock(5, p.flight.hours, p.flight.minutes, p.flight.seconds, colourOf(5));
  label(6, "Flight D.");
  drawDistance(6, p.flight.distance, unit, colourOf(6));
  label(7, "Trigger Speed");
  char text[16];
  std::snprintf(text, sizeof text, "%d", p.triggerDisplay);
  const bool editingTrigger = p.editing && p.cursor == TF_TRIGGER;
  gfx::TextStyle v = style(kValueFont, colourOf(7), gfx::TS_RIGHT_X | (editingTrigger ? gfx::TS_BOX : 0));
  gfx::DrawString(ctx, kValueX, rowY(7), text, &v);
  drawUnit(7, unit == 1 ? '1' : unit == 2 ? '0' : '/', colourOf(7));
  if (p.mapSelection >= 0) {
    const int y = rowY(7) + 32;
    gfx::TextStyle n = style(kNoteFont, kTextColour);
    gfx::DrawString(ctx, 2, y, "* ", &n);
    // The mark sits 3 pixels below the top of the chosen row: for field 3 that is 2 * 27 + 6 = 60,
    // against a row top of 57. It refers to the note drawn under the last row.
    gfx::DrawString(ctx, kUnitX, (p.mapSelection - 1) * kRowStep + 6, "* ", &n);
    gfx::DrawString(ctx, 15, y, "- Displayed on Map", &n);
  }
  gfx::CtxSwap(ctx);
  gfx::CtxShow(ctx);
}

// ---------------------------------------------------------------- line keys
void setMenu() {
  TimersPageState& p = T();
  if (isTimerField(p.cursor)) {
    ui::MenuSet(kMenuMessage, "  Disp ", "Up", "Down", "1 Min", "2 Min");
  } else if (p.cursor == TF_TRIP || p.cursor == TF_FLIGHT) {
    ui::MenuSet(kMenuMessage, "  Disp ", "", "", "", "");
  } else {
    ui::MenuHide();
    return;
  }
  if (p.mapSelection == p.cursor) ui::MenuSetItemFlag(0, 1);
  ui::MenuShow();
}

void startTimer(TimerClock& c, uint8_t minutes, bool down) {
  c.hours = 0;
  c.minutes = minutes;
  c.seconds = 0;
  c.running = 1;
  c.down = down ? 1 : 0;
}

void lineKey(uint8_t key) {
  TimersPageState& p = T();
  // Editing ends without passing through TimersEditKey, so a trigger speed dialled but not
  // confirmed is not stored, and the redraw that follows shows the stored one again.
  p.editing = 0;
  if (key == ui::KEY_LINE1) {
    if (p.cursor == TF_TRIGGER) {
      unexpected(__LINE__);
      return;
    }
    p.mapSelection = p.mapSelection == p.cursor ? -1 : p.cursor;
    publish();
    setMenu();
    return;
  }
  if (!isTimerField(p.cursor)) {
    unexpected(__LINE__);
    return;
  }
  TimerClock& c = timerOf(p.cursor);
  switch (key) {
    case ui::KEY_LINE2: startTimer(c, 0, false); break;
    case ui::KEY_LINE3:
      // A countdown from 0:00:00 would expire on the next tick, so an empty timer is left as it
      // is. A set timer keeps its time and counts down from there.
      if (c.hours || c.minutes || c.seconds) {
        c.running = 1;
        c.down = 1;
      }
      break;
    case ui::KEY_LINE4: startTimer(c, 1, true); break;
    default: startTimer(c, 2, true); break;
  }
}

// ---------------------------------------------------------------- keys of the shown page
void clearKey() {
  TimersPageState& p = T();
  if (isTimerField(p.cursor)) {
    timerOf(p.cursor) = TimerClock{};
  } else if (p.cursor == TF_TRIP) {
    p.trip = TripClock{};
    // Clearing also stops the trip. If the aircraft is still above the trigger speed, the next
    // tick finds the trip stopped and requests the delayed start again; the flight clock keeps
    // running meanwhile.
    p.tripRunning = 0;
    writeTrip();
  } else {
    unexpected(__LINE__);
  }
}

void moveCursor(bool forward) {
  static constexpr uint8_t kOrder[] = {TF_TIMER1, TF_TIMER2, TF_TRIP, TF_FLIGHT, TF_TRIGGER};
  constexpr int n = sizeof kOrder;
  TimersPageState& p = T();
  int i = 0;
  while (i < n && kOrder[i] != p.cursor) ++i;
  // A cursor value not in the list is treated as the first field. Adding n - 1 instead of
  // subtracting 1 keeps the index from going negative: back from TF_TIMER1 gives (0 + 4) % 5,
  // which is TF_TRIGGER.
  if (i == n) i = 0;
  p.cursor = kOrder[(i + (forward ? 1 : n - 1)) % n];
  setMenu();
}

void releaseContext() {
  TimersPageState& p = T();
  if (p.ctx) gfx::CtxSharedUnlock(p.ctx);
  p.ctx = nullptr;
}

void hidePage() {
  ui::MenuHide();
  releaseContext();
  T().state = TS_HIDDEN;
}

void showPage() {
  TimersPageState& p = T();
  // The shared drawing context is held for as long as the page is shown and given back by
  // releaseContext, so each way out of the page goes through hidePage. Without a context, draw
  // returns at once.
  p.ctx = gfx::CtxSharedLock(100, 0, 220, 217);
  p.editing = 0;
  draw();
  setMenu();
  p.state = TS_SHOWN;
}

void keyShown(uint8_t key) {
  TimersPageState& p = T();
  switch (key) {
    case ui::KEY_TMR:
      p.editing = 0;
      p.cursor = TF_TIMER1;
      draw();
      setMenu();
      return;
    case ui::KEY_DTO:
    case ui::KEY_INFO:
      hidePage();
      requestPage(key == ui::KEY_DTO ? kModeDirect : kModeInfo);
      return;
    case ui::KEY_LINE1: case ui::KEY_LINE2: case ui::KEY_LINE3: case ui::KEY_LINE4: case ui::KEY_LINE5:
      lineKey(key);
      draw();
      return;
    case ui::KEY_CLR:
      clearKey();
      draw();
      return;
    case ui::KEY_LARGE_CCW: case ui::KEY_LARGE_CW: case ui::KEY_LARGE_CCW5: case ui::KEY_LARGE_CW5:
    case ui::KEY_SMALL_CCW: case ui::KEY_SMALL_CW: case ui::KEY_SMALL_CCW5: case ui::KEY_SMALL_CW5:
      if (p.editing) {
        TimersEditKey(&p, key, false, false);
      } else if (key <= ui::KEY_LARGE_CW5) {
        moveCursor(key == ui::KEY_LARGE_CW || key == ui::KEY_LARGE_CW5);
      }
      draw();
      return;
    case ui::KEY_CRSR: {
      bool started = false, stopped = false;
      if (!p.editing && (isTimerField(p.cursor) || p.cursor == TF_TRIGGER)) {
        p.editing = 1;
        started = true;
      } else if (p.editing) {
        p.editing = 0;
        stopped = true;
      }
      // On the trip and flight rows neither flag is set and the call does nothing. On the trigger
      // row the second press arrives as stopped, which is what stores the dialled speed.
      TimersEditKey(&p, key, started, stopped);
      draw();
      return;
    }
    case ui::KEY_ENTER:
      // ENTER outside editing acts as the "Down" line key, so a timer can be dialled, confirmed
      // with ENTER and started with a second ENTER.
      if (!p.editing) {
        if (isTimerField(p.cursor)) {
          lineKey(ui::KEY_LINE3);
          draw();
        }
        return;
      }
      p.editing = 0;
      TimersEditKey(&p, key, false, true);
      draw();
      return;
    default:
      break;
  }
  uint32_t pageKey = 0;
  rt::KeyClassTest(0, 0, key, &pageKey);
  if (pageKey) hidePage();
}

// ---------------------------------------------------------------- signal 81
void triggerMessage(const uint8_t* sig) {
  TimersPageState& p = T();
  // A nonzero word at offset 14 is answered with the present trigger speed and changes nothing. A
  // zero there marks a new value.
  if (rt::sigPayloadU32(sig, 14) != 0) {
    sendTrigger();
    return;
  }
  // The value is held within the page's limits as it came: a value beyond them taken by its low
  // 16 bits could land anywhere in between (100000 would read as a negative speed).
  const int32_t value = static_cast<int32_t>(rt::sigPayloadU32(sig, 10));
  p.triggerDisplay = static_cast<int16_t>(std::clamp<int32_t>(value, 0, TimersTriggerLimit(speedUnit())));
  setTrigger();
}

void startUp() {
  TimersPageState& p = T();
  rt::AccessCommonData(rt::CD_GPS, kTimersReader, p.gps.b);
  rt::AccessCommonData(rt::CD_SYSMODE, kTimersReader, &p.sysMode);
  rt::ShareCommonData(rt::CD_TIMERS, p.mapData, p.mapDataStore, kTimersMapDataBytes, 0);
  readSettings();
  p.timer[0] = p.timer[1] = TimerClock{};
  p.flight = TripClock{};
  p.tripRunning = p.flightRunning = 0;
  p.editing = 0;
  p.cursor = TF_TIMER1;
  p.flightResetPending = 0;
  p.mapSelection = -1;
  p.tickNow = rt::osTicks();
  p.tickPeriod = kTickMs;
  p.tickExpected = p.tickNow + kTickMs;
  startTick();
  p.state = TS_HIDDEN;
}

rt::Outcome timersTransition(rt::SdlProcess& sp, uint8_t* sig) {
  TimersPageState& p = T();
  p.self = sp.self;
  const uint32_t n = rt::sigNumber(sig);
  if (p.state == TS_STARTING) {
    // Until the start signal has been handled nothing else is accepted, because the common data
    // buffers are not bound and the tick is not running before startUp.
    if (n != TMS_START) return rt::Outcome::Discarded;
    startUp();
    return rt::Outcome::Consumed;
  }
  switch (n) {
    case TMS_T_AUTO_START:
      p.tripRunning = p.flightRunning = 1;
      // After a stop the flight time and distance stay readable, and they are emptied only when
      // the next flight begins. The trip is not reset here and adds up over several flights.
      if (p.flightResetPending) {
        p.flight = TripClock{};
        p.flightResetPending = 0;
      }
      return rt::Outcome::Consumed;
    case TMS_T_AUTO_STOP:
      p.tripRunning = p.flightRunning = 0;
      p.flightResetPending = 1;
      return rt::Outcome::Consumed;
    case TMS_T_TICK:
      tick();
      return rt::Outcome::Consumed;
    case TMS_TRIGGER:
      triggerMessage(sig);
      return rt::Outcome::Consumed;
    case TMS_POWER_DOWN:
    case TMS_POWER_DOWN_END:
      return rt::Outcome::Consumed;
    case TMS_KEY: {
      // The key code is the first byte after the header, so a signal without a payload is
      // discarded before that byte is read.
      if (rt::g2s_size(sig) < rt::kSignalHeader + 1) return rt::Outcome::Discarded;
      const uint8_t key = sig[10];
      if (p.state == TS_HIDDEN) {
        if (key == ui::KEY_TMR) showPage();
      } else {
        keyShown(key);
      }
      return rt::Outcome::Consumed;
    }
    default:
      return rt::Outcome::Discarded;
  }
}

void clearData() {
  delete page;
  page = new TimersPageState{};
}

}  // namespace

// ---------------------------------------------------------------- the page's arithmetic
void TimersCountUp(uint16_t* hours, uint8_t* minutes, uint8_t* seconds) {
  if (++*seconds <= 59) return;
  *seconds = 0;
  if (++*minutes <= 59) return;
  *minutes = 0;
  ++*hours;
}

bool TimersCountDown(uint16_t* hours, uint8_t* minutes, uint8_t* seconds) {
  if (*seconds > 0) {
    --*seconds;
    return false;
  }
  // This test has to come before the borrow, since taking an hour from 0 would wrap it to 65535.
  // With time left, 1:00:00 becomes 0:59:59.
  if (*minutes == 0 && *hours == 0) return true;
  *seconds = 59;
  if (*minutes > 0) {
    --*minutes;
  } else {
    --*hours;
    *minutes = 59;
  }
  return false;
}

int TimersTriggerLimit(int unit) { return rt::TriggerSpeedLimit(unit); }
int TimersTriggerToDisplay(int stored, int unit) { return rt::TriggerSpeedToUnit(stored, unit); }
int TimersTriggerFromDisplay(int display, int unit) { return rt::TriggerSpeedFromUnit(display, unit); }

// Keeps the ticks on a fixed one-second grid instead of letting delays add up. With 5000 expected
// and 5200 now, the lateness is 200, the period 800 and the next expected time 6000. At 6500 the
// lateness is 1500, so the period is 0 and 6000 stays expected; the extra tick then finds itself
// 500 late and waits 500. A tick that comes early wraps the unsigned lateness, which the signed
// cast turns into a longer period.
void TimersTickSchedule(TimersPageState* p, uint32_t now) {
  p->tickNow = now;
  p->tickLate = now - p->tickExpected;
  // A tick more than a second late is caught up by the ticks that follow at once.
  p->tickPeriod = std::max<int32_t>(0, static_cast<int32_t>(kTickMs) - static_cast<int32_t>(p->tickLate));
  p->tickExpected = now + kTickMs - p->tickLate;
}

void TimersEditKey(TimersPageState* p, uint8_t key, bool started, bool stopped) {
  if (isTimerField(p->cursor)) {
    TimerClock& c = p->timer[p->cursor == TF_TIMER2 ? 1 : 0];
    if (started) {
      p->editPos = TE_SECONDS;
      // The timer is stopped while it is set, or the tick would change the digits under the knob.
      // It stays stopped after editing until a line key or ENTER starts it.
      c.running = 0;
    }
    if (!p->editing) return;
    switch (key) {
      case ui::KEY_LARGE_CCW:
      case ui::KEY_LARGE_CCW5: p->editPos = p->editPos >= TE_HOURS ? TE_SECONDS : p->editPos + 1; break;
      case ui::KEY_LARGE_CW:
      case ui::KEY_LARGE_CW5: p->editPos = p->editPos <= TE_SECONDS ? TE_HOURS : p->editPos - 1; break;
      case ui::KEY_SMALL_CW:
      case ui::KEY_SMALL_CW5:
      case ui::KEY_SMALL_CCW:
      case ui::KEY_SMALL_CCW5: {
        const bool up = key == ui::KEY_SMALL_CW || key == ui::KEY_SMALL_CW5;
        if (p->editPos == TE_HOURS) {
          c.hours = up ? (c.hours >= kEditHoursMax ? 0 : c.hours + 1) : (c.hours == 0 ? kEditHoursMax : c.hours - 1);
        } else {
          uint8_t& v = p->editPos == TE_MINUTES ? c.minutes : c.seconds;
          // Each part wraps within itself and carries nothing over: seconds go from 59 to 0
          // without touching the minutes.
          v = up ? (v >= 59 ? 0 : v + 1) : (v == 0 ? 59 : v - 1);
        }
        break;
      }
      default: break;
    }
  } else if (p->cursor == TF_TRIGGER) {
    if (p->editing && (key == ui::KEY_SMALL_CW || key == ui::KEY_SMALL_CW5 || key == ui::KEY_SMALL_CCW || key == ui::KEY_SMALL_CCW5)) {
      p->triggerDisplay = static_cast<int16_t>(p->triggerDisplay + (key == ui::KEY_SMALL_CW || key == ui::KEY_SMALL_CW5 ? 1 : -1));
      // Unlike the clock digits, the speed stops at 0 and at the unit's limit instead of wrapping.
      // This helper and setTrigger work on the page's own state, so the trigger branch needs p to
      // be that object.
      clampTriggerDisplay();
    }
    if (stopped) setTrigger();
  }
}

void TimersProcCreate() {
  proc.name = "timers";
  proc.type = kTimersType;
  proc.transition = timersTransition;
  proc.clearData = clearData;
  // The zero ends the list. The timers named here are the ones that sdlTimerHandle looks up for
  // pending and startTick.
  static const uint32_t timers[] = {TMS_T_AUTO_START, TMS_T_AUTO_STOP, TMS_T_TICK, 0};
  rt::sdlProcessCreate(proc, timers);
}

void TimersProcMain() { rt::sdlProcessMain(proc); }

void TimersPageReset() {
  rt::g2_save_free(&proc.saveList);
  proc = rt::SdlProcess{};
  delete page;
  page = nullptr;
}

TimersPageState& TimersPage() { return T(); }

}  // namespace pages
