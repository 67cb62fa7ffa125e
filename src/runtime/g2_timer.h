// Timers as signals: a process starts a timer with a signal number and an expiry tick, and the
// timer service task "G2_Timer" sends the same signal back to it when the tick comes. A start
// replaces a pending timer of the same owner and signal; stale expiries are dropped by the
// owner's process frame by their sequence number.
#pragma once

#include <cstdint>

#include "runtime/sdl.h"

namespace rt {

// G2Timer record: the signal header (owner as sender, timer signal, owner instance), u32 sequence
// at 10 (0 marks a cancel request), u32 expiry tick at 14, 4 bytes unused at 18.
constexpr uint32_t kTimerRecordSize = 22;
constexpr uint32_t kTimerTaskId = 10;

Status g2t_create_setdate(uint32_t timerSignal, uint32_t expiryTick, ProcessId owner, TimerHandle* handle);
// As g2t_create_setdate with a record the caller allocated (at least 22 bytes, may carry more).
Status g2t_setdate(uint32_t timerSignal, uint32_t expiryTick, ProcessId owner, uint8_t* record, TimerHandle* handle);
// Cancels the owner's timer `timerSignal` (0: all of its timers). The owner's handles are made
// inactive at once, so an expiry that is already on its way is not taken.
Status g2t_reset(uint32_t timerSignal, ProcessId owner);

// Creates the service's queue and task.
void g2t_service_start();
// Number of timers pending in the service (for tests).
int g2t_pending();
// Frees every pending timer (at shutdown).
void g2t_service_reset();

}  // namespace rt
