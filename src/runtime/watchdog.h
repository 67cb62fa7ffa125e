// Watching over the running firmware.
//
// Task watchdogs are software countdowns that a process reloads (kicks) while it is healthy; one
// that runs down is traced, and reported once its grace time has run down too. Nothing restarts
// the task.
//
// The watchdog process "watchd" ticks the task watchdogs every 10 ms, kicks the board's hardware
// watchdog every 200 ms and measures the processor's idle time every second from the loop count
// of the database CRC process "crc". That process runs at the lowest priority, checks the
// database image's CRC piece by piece in the background and counts its loops; the watchdog
// process lets it work one second in ten.
#pragma once

#include <cstdint>

#include "runtime/sdl.h"

namespace rt {

// ---------------------------------------------------------------- task watchdogs
constexpr uint32_t kTaskWatchdogs = 40;
constexpr uint16_t kWatchdogExpired = 65535;

struct TaskWatchdog {
  uint32_t suspended = 0;      // 1: not ticked
  const char* name = "";       // the creator's name
  uint16_t counter = 0;        // time left before expiry; kWatchdogExpired once expired
  uint16_t graceCounter = 0;   // time left after expiry before the failure is reported
  uint16_t period = 0;         // reload value of the counter
  uint16_t grace = 0;          // timeout - period (0 when the timeout is below the period)
  uint32_t reported = 0;       // the failure has been reported since the last kick
};

// Count 0; creates the semaphore "WdCreate".
void TaskWdInit();
// Power-on state (no watchdog, no semaphore).
void TaskWdReset();
// A new watchdog with its counter full and not suspended: its number 1..40, or 0 when 40 exist.
// Times are in the units that TaskWdTick is given (milliseconds from the watchdog process).
uint32_t TaskWdCreate(const char* name, uint16_t period, uint16_t timeout);
// Numbers 0 and above the count are ignored by these three (result 0); else they return the
// number. Set changes period and grace, then kicks; Suspend stops the ticking; Kick reloads the
// counter and resumes.
uint32_t TaskWdSet(uint32_t number, uint16_t period, uint16_t timeout);
uint32_t TaskWdSuspend(uint32_t number);
uint32_t TaskWdKick(uint32_t number);
// One tick of every watchdog that is not suspended, the last created first.
void TaskWdTick(uint16_t elapsed);
// A watchdog's record (nullptr for a number that does not exist) and the count.
const TaskWatchdog* TaskWdGet(uint32_t number);
uint32_t TaskWdCount();

// ---------------------------------------------------------------- hooks filled by the composition root
// Kicks the board's hardware watchdog with the kick byte (the keyboard driver's port write).
using WatchdogPortHook = void (*)(uint8_t value);
void setWatchdogPortHook(WatchdogPortHook hook);
WatchdogPortHook installedWatchdogPortHook();

// The background database check, filled in by the database.
struct DbCrcHooks {
  bool (*ready)() = nullptr;     // the database is marked valid and an image is loaded
  uint32_t (*step)() = nullptr;  // one background CRC step (1024 bytes)
  bool (*failed)() = nullptr;    // the database's CRC failure flag
};
void setDbCrcHooks(const DbCrcHooks& hooks);
DbCrcHooks installedDbCrcHooks();

// ---------------------------------------------------------------- the two processes
constexpr uint32_t kWatchdType = 25;
constexpr uint32_t kCrcType = 26;
constexpr uint32_t kCrcHelloSignal = 226;   // crc -> watchd: the CRC process has started
constexpr uint32_t kWdKickTimer = 227;      // every 200 ms: hardware watchdog
constexpr uint32_t kWdIdleTimer = 228;      // every 1000 ms: idle time and CRC duty cycle
constexpr uint32_t kWdTickTimer = 229;      // every 10 ms: task watchdogs
constexpr uint32_t kCrcLoopsPerIdleSecond = 8281;

// Create and main routines (the process table's "watchd" and "crc" rows). The create routine sets
// the process up and queues its start signal; the queue must exist.
void WatchdCreate();
void WatchdMain();
void CrcCreate();
void CrcMain();

// What the watchdog process keeps, for tests and the debug console.
struct WatchdState {
  ProcessId crcProcess = 0;
  uint32_t currentCount = 0;
  uint32_t previousCount = 0;
  uint8_t kickByte = 0;
  uint32_t crcPaused = 0;  // 1 while the CRC process must not work
  uint32_t pausedSeconds = 0;
  uint32_t pauseLimit = 0;
  uint32_t runningSeconds = 0;
  uint32_t runLimit = 0;
  int32_t idleMs = 0;  // the last idle time measured
};
const WatchdState& WatchdStateNow();
SdlProcess& WatchdProcess();
SdlProcess& CrcProcess();

// The CRC process's loop count, and one turn of its loop (what its task does for ever once it
// has started); true when the turn did CRC work, false when it was paused or not ready.
uint32_t CrcLoopCount();
bool CrcLoopOnce();
// True once the CRC process has taken its start signal and left its queue for good.
bool CrcLeftQueue();

// Power-on state of both processes (the hooks stay as they were set).
void WatchdogProcessesReset();

}  // namespace rt
