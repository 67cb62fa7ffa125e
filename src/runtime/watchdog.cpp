/*
 * Keeps a table of software countdowns and runs the two processes around it. The watchd process is
 * driven by three timers that arrive as signals and are started again on each arrival; they tick
 * the countdowns, write the hardware kick and measure idle time. The crc process leaves its queue
 * after the start signal and then loops, raising crcLoops on each turn that is not paused. The two
 * meet in shared variables: watchd reads crcLoops, and crc obeys wstate.crcPaused. TaskWdInit
 * comes before the first TaskWdCreate, which obtains the semaphore made there.
 */
#include "runtime/watchdog.h"

#include <cstdlib>

#include "runtime/os.h"
#include "runtime/port/hw.h"
#include "runtime/signal_ids.h"

namespace rt {

// ================================================================ task watchdogs

namespace {

struct Watchdogs {
  TaskWatchdog records[kTaskWatchdogs];
  uint32_t count = 0;
  uint32_t semaphore = 0;
};
Watchdogs wd;

// Period 1000 with timeout 1500 leaves 500. The comparison keeps a timeout shorter than the period
// from wrapping to a huge unsigned value.
uint16_t graceOf(uint16_t period, uint16_t timeout) {
  return timeout < period ? 0 : static_cast<uint16_t>(timeout - period);
}

// Numbers start at 1, so the 0 that a failed TaskWdCreate returns can be passed on to the other
// calls and is ignored.
TaskWatchdog* record(uint32_t number) {
  return number >= 1 && number <= wd.count ? &wd.records[number - 1] : nullptr;
}

}  // namespace

void TaskWdReset() { wd = Watchdogs{}; }

void TaskWdInit() {
  // Old records may stay in place, as TaskWdCreate clears a slot before using it.
  wd.count = 0;
  Status st = OS_SUCCESS;
  wd.semaphore = osSemCreate("WdCreate", 1, OS_PRIORITY, &st);
  if (st != OS_SUCCESS) errReport(1, 0, "F000", "watchdog", __LINE__, "Semaphore Create %d", st);
}

uint32_t TaskWdCreate(const char* name, uint16_t period, uint16_t timeout) {
  // Serialises creators, so that two tasks cannot take the same slot. Both ways out must release
  // it.
  osSemObtain(wd.semaphore, OS_SUSPEND);
  if (wd.count >= kTaskWatchdogs) {
    osSemRelease(wd.semaphore);
    dbgTrace(1, "F000", "watchdog", __LINE__, "No more task watchdogs available!");
    return 0;
  }
  TaskWatchdog& w = wd.records[wd.count];
  w = TaskWatchdog{};
  // Only the pointer is kept, so the name must outlive the watchdog.
  w.name = name ? name : "";
  w.period = period;
  w.counter = period;
  w.grace = graceOf(period, timeout);
  w.graceCounter = w.grace;
  // Raised last, once the record is complete: TaskWdTick and record() go by the count without
  // taking the semaphore.
  const uint32_t number = ++wd.count;
  osSemRelease(wd.semaphore);
  return number;
}

// Ending in a kick puts the new period into effect at once; it also resumes a suspended watchdog.
uint32_t TaskWdSet(uint32_t number, uint16_t period, uint16_t timeout) {
  TaskWatchdog* w = record(number);
  if (!w) return 0;
  w->period = period;
  w->grace = graceOf(period, timeout);
  return TaskWdKick(number);
}

uint32_t TaskWdSuspend(uint32_t number) {
  TaskWatchdog* w = record(number);
  if (!w) return 0;
  w->suspended = 1;
  return number;
}

uint32_t TaskWdKick(uint32_t number) {
  TaskWatchdog* w = record(number);
  if (!w) return 0;
  // The grace counter needs no reload here, because TaskWdTick refills it at the moment of expiry.
  w->counter = w->period;
  w->reported = 0;
  w->suspended = 0;
  return number;
}

// A record counts down to 0, is marked expired on the following tick, then runs down its grace.
// With period 100, grace 50 and ticks of 10, the counter reaches 0 on tick 10, the expiry is
// traced on tick 11 and the error is reported on tick 16.
void TaskWdTick(uint16_t elapsed) {
  for (uint32_t i = wd.count; i-- > 0;) {
    TaskWatchdog& w = wd.records[i];
    if (w.suspended) continue;
    if (w.counter == 0) {
      // The mark shares the counter's value range, so a period has to stay below 65535.
      w.counter = kWatchdogExpired;
      w.graceCounter = w.grace;
      dbgTrace(1, "F000", "watchdog", __LINE__, "'%s' Timer Expired", w.name);
    } else if (w.counter == kWatchdogExpired) {
      if (w.graceCounter > 0) w.graceCounter = w.graceCounter > elapsed ? w.graceCounter - elapsed : 0;
      // Reported once, when the grace has run down; a kick arms the report again.
      if (w.graceCounter == 0 && !w.reported) {
        w.reported = 1;
        errReport(1, 0, "F000", "watchdog", __LINE__, "'%s Watchdog Expired'", w.name);
      }
    } else {
      // Clamped at 0, since 5 left minus 10 elapsed would otherwise wrap to 65531.
      w.counter = w.counter > elapsed ? static_cast<uint16_t>(w.counter - elapsed) : 0;
    }
  }
}

const TaskWatchdog* TaskWdGet(uint32_t number) { return record(number); }
uint32_t TaskWdCount() { return wd.count; }

// ================================================================ the two processes

namespace {

enum { kWaitStart = 1, kServing = 2 };

WatchdogPortHook portHook = nullptr;
DbCrcHooks crcHooks;

SdlProcess watchd;
WatchdState wstate;

SdlProcess crc;
// Written by the crc task and read by watchd as its measure of idle time.
uint32_t crcLoops = 0;
bool crcLeft = false;

void clearWatchdData() { wstate = WatchdState{}; }
void clearCrcData() {
  crcLoops = 0;
  crcLeft = false;
}

Outcome watchdTransition(SdlProcess& p, uint8_t* signal) {
  const uint32_t n = sigNumber(signal);
  if (p.state == kWaitStart) {
    if (n != kStartSignal) return Outcome::Discarded;
    wstate.kickByte = 0;
    // Nine seconds paused and one running make up the ten-second cycle of the CRC work.
    wstate.pauseLimit = 9;
    wstate.runLimit = 1;
    sdlTimerStart(p, kWdKickTimer, 200);
    sdlTimerStart(p, kWdIdleTimer, 1100);
    sdlTimerStart(p, kWdTickTimer, 10);
    p.state = kServing;
    return Outcome::Consumed;
  }
  switch (n) {
    case kCrcHelloSignal:
      wstate.crcProcess = sigSender(signal);
      // Setting both counts alike makes the next idle measurement start from this moment.
      wstate.currentCount = crcLoops;
      wstate.previousCount = crcLoops;
      return Outcome::Consumed;
    case kWdKickTimer:
      sdlTimerStart(p, kWdKickTimer, 200);
      if (portHook) portHook(wstate.kickByte);
      // Alternates between 0 and 1, so successive port writes differ.
      wstate.kickByte ^= 1;
      return Outcome::Consumed;
    case kWdIdleTimer: {
      sdlTimerStart(p, kWdIdleTimer, 1000);
      wstate.currentCount = crcLoops;
      // The 16-bit difference stays right when the loop count wraps, as long as fewer than 32768
      // loops fall between two measurements.
      const int delta = std::abs(static_cast<int16_t>(wstate.currentCount - wstate.previousCount));
      // 8281 loops count as a full idle second; 4000 loops give 483 ms. Paused turns are not
      // counted, so a second paused throughout reads 0.
      wstate.idleMs = static_cast<int32_t>(delta * 1000 / kCrcLoopsPerIdleSecond);
      dbgTrace(2, "IDLE", "p_watchd", __LINE__, "Idle Time:  %d ms", static_cast<int>(wstate.idleMs));
      wstate.previousCount = wstate.currentCount;
      // The first idle signal ends the running second and pauses the CRC work; the ninth one after
      // it lets the work resume. A runLimit of 0 would keep a pause from ending, and a pauseLimit
      // of 0 would keep one from starting.
      if (wstate.crcPaused) {
        if (++wstate.pausedSeconds >= wstate.pauseLimit && wstate.runLimit != 0) {
          wstate.crcPaused = 0;
          wstate.pausedSeconds = 0;
        }
      } else {
        if (++wstate.runningSeconds >= wstate.runLimit && wstate.pauseLimit != 0) {
          wstate.crcPaused = 1;
          wstate.runningSeconds = 0;
        }
      }
      return Outcome::Consumed;
    }
    case kWdTickTimer:
      sdlTimerStart(p, kWdTickTimer, 10);
      // The elapsed time must match the timer interval started above, or the watchdogs would run
      // fast or slow.
      TaskWdTick(10);
      return Outcome::Consumed;
    default:
      return Outcome::Discarded;
  }
}

Outcome crcTransition(SdlProcess& p, uint8_t* signal) {
  if (p.state != kWaitStart || sigNumber(signal) != kStartSignal) return Outcome::Discarded;
  g2s_create_output(kCrcHelloSignal, p.self, kWatchdProcess);
  // Ends the serving loop in CrcMain; signals sent to crc after this are no longer taken from its
  // queue.
  crcLeft = true;
  return Outcome::Consumed;
}

}  // namespace

void setWatchdogPortHook(WatchdogPortHook hook) { portHook = hook; }
void setDbCrcHooks(const DbCrcHooks& hooks) { crcHooks = hooks; }
WatchdogPortHook installedWatchdogPortHook() { return portHook; }
DbCrcHooks installedDbCrcHooks() { return crcHooks; }

void WatchdCreate() {
  static const uint32_t kTimers[] = {kWdKickTimer, kWdIdleTimer, kWdTickTimer, 0};
  watchd.name = "watchd";
  watchd.type = kWatchdType;
  watchd.transition = watchdTransition;
  watchd.clearData = clearWatchdData;
  sdlProcessCreate(watchd, kTimers);
}

void WatchdMain() { sdlProcessMain(watchd); }

void CrcCreate() {
  crc.name = "crc";
  crc.type = kCrcType;
  crc.transition = crcTransition;
  crc.clearData = clearCrcData;
  sdlProcessCreate(crc);
}

void CrcMain() {
  crc.queueId = crc.type + 10;
  // The process frame until the start signal has been taken; then the loop, for good.
  while (!crcLeft) sdlProcessServeOne(crc);
  // Tasks on this host only change at blocking points, so each turn gives the processor up for
  // one tick; the turns then run as often as the processor is otherwise idle.
  for (;;) {
    CrcLoopOnce();
    osSleep(0);
  }
}

uint32_t CrcLoopCount() { return crcLoops; }
bool CrcLeftQueue() { return crcLeft; }

bool CrcLoopOnce() {
  // Returning before the count is raised keeps paused turns out of the idle measurement.
  if (wstate.crcPaused) return false;
  bool worked = false;
  // Both ready and step must be set, while failed is optional. Without a usable database the turn
  // does no work but is still counted, so idle time can be measured all the same.
  if (crcHooks.ready && crcHooks.step && crcHooks.ready()) {
    crcHooks.step();
    worked = true;
    // Checked after each step, so the trace repeats for as long as the hook reports a failure.
    if (crcHooks.failed && crcHooks.failed())
      dbgTrace(1, "F000", "p_crc", __LINE__, "Database CRC Failure");
  }
  ++crcLoops;
  return worked;
}

const WatchdState& WatchdStateNow() { return wstate; }
SdlProcess& WatchdProcess() { return watchd; }
SdlProcess& CrcProcess() { return crc; }

// The task watchdogs are left alone here; TaskWdReset clears those.
void WatchdogProcessesReset() {
  watchd = SdlProcess{};
  crc = SdlProcess{};
  clearWatchdData();
  clearCrcData();
}

}  // namespace rt
