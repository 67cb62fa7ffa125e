// Power-fail handling: the write lock "WRLOCK" that brackets every user-file write, the check
// whether the supply allows a write, and the power-fail monitor.
//
// Start-up does not initialise the monitor on this host (there is no supply to watch): the lock
// then only records its holder and writeAllowed() is always 1. pwrfInit() makes the monitor's
// objects; its task "PWRF" has no task-table row, so it never runs as a thread, but its body
// (pwrfWaitEvent + pwrfMonitorStep) can be driven step by step.
#pragma once

#include <cstdint>

#include "runtime/os.h"

namespace rt {

void writeLockObtain();
void writeLockRelease();
// 1 when a user-file write may start now.
int writeAllowed();

void pwrfInit();
// The power-fail interrupt's action: sets the monitor's event bit.
void pwrfSignal();

// The monitor task: forever pwrfMonitorStep(pwrfWaitEvent()).
void pwrfTask();
// Waits for the event with the current time-out (-1: no limit): true when it came (the bit is
// then cleared), false on the time-out.
bool pwrfWaitEvent();
// Acts on an event (true) or a time-out (false).
void pwrfMonitorStep(bool event);

// What the monitor reaches outside this layer; unset entries do nothing. readSupply defaults to
// the 16-bit supply port 900.
struct PwrfHooks {
  uint16_t (*readSupply)() = nullptr;
  // One command to the discrete-output device "DISCRETE" (opened, written and closed).
  void (*discreteCommand)(const uint8_t command[4]) = nullptr;
  void (*powerDown)() = nullptr;  // the super-I/O's power control
};
void pwrfSetHooks(const PwrfHooks& hooks);

// For tests and the debug console.
struct PwrfState {
  bool initialised;
  const TaskControlBlock* holder;  // of the write lock, nullptr when none
  uint32_t lastEventTick;
  int32_t timeout;        // 200, or -1 for no limit
  bool shutdownLocked;    // the shutdown step holds the write lock
  int supplyPowerState;   // last state given to hwPowerState (-1 none)
};
PwrfState pwrfState();

// Back to power-on state (uninitialised; the hooks stay).
void pwrfReset();

}  // namespace rt
