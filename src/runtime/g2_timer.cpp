/*
 * Keeps timers in one list sorted by expiry, which the service task changes as requests arrive on
 * its queue. Starts and cancels are both records sent through that queue, so they take effect in
 * the order the task receives them. A start record stays in the list until it is due, and the same
 * record then goes to its owner's queue as the signal. The sequence number in it ties an expiry to
 * the start that caused it.
 */
#include "runtime/g2_timer.h"

#include <algorithm>
#include <vector>

#include "runtime/port/hw.h"
#include "runtime/port/scheduler.h"

namespace rt {

namespace {

constexpr uint32_t kTimerQueueEntries = 500;
constexpr uint32_t kTimerTaskPriority = 5;

// Pending timers, sorted by expiry; equal expiries keep their start order.
std::vector<uint8_t*> pending;

uint32_t expiryOf(const uint8_t* r) { return rdU32(r, 14); }

void fillRecord(uint8_t* r, uint32_t timerSignal, uint32_t expiryTick, ProcessId owner, uint32_t sequence) {
  wrU32(r, 0, owner);
  wrU32(r, 4, timerSignal);
  wrU16(r, 8, static_cast<uint16_t>(owner & 0xFFFF));
  wrU32(r, 10, sequence);
  wrU32(r, 14, expiryTick);
  wrU32(r, 18, 0);
}

Status queueRequest(uint8_t* r, const char* failText) { return g2s_queue(kTimerQueueId, r, failText); }

Status start(uint32_t timerSignal, uint32_t expiryTick, ProcessId owner, uint8_t* r, TimerHandle* handle,
             const char* failText) {
  // Each start through a handle takes the next number, so an expiry of an earlier start no longer
  // matches the handle. Without a handle the number is 1.
  uint32_t sequence = handle ? handle->sequence + 1 : 1;
  // 0 marks a cancel, so a counter that wraps from 0xFFFFFFFF goes on at 1.
  if (sequence == 0) sequence = 1;
  if (handle) handle->sequence = sequence;
  fillRecord(r, timerSignal, expiryTick, owner, sequence);
  Status st = queueRequest(r, failText);
  if (st == OS_SUCCESS && handle) handle->active = 1;
  return st;
}

// Removes the owner's pending timers of that signal (all of them for signal 0; for a given signal
// the first match only).
void removeTimers(ProcessId owner, uint32_t timerSignal) {
  for (auto it = pending.begin(); it != pending.end();) {
    uint8_t* r = *it;
    if (sigSender(r) == owner && (timerSignal == 0 || sigNumber(r) == timerSignal)) {
      g2s_free(r);
      it = pending.erase(it);
      // One match is enough: the service removes the old timer before it inserts a new one, so an
      // owner has at most one per signal.
      if (timerSignal != 0) return;
    } else {
      ++it;
    }
  }
}

void insertTimer(uint8_t* r) {
  const uint32_t e = expiryOf(r);
  // After the last record whose expiry is not later than this one.
  auto it = std::find_if(pending.begin(), pending.end(),
                         [e](const uint8_t* x) { return tickBefore(e, expiryOf(x)); });
  pending.insert(it, r);
}

void deliverExpired() {
  const uint32_t now = osTicks();
  while (!pending.empty() && !tickBefore(now, expiryOf(pending.front()))) {
    uint8_t* r = pending.front();
    // The record leaves the list before it is sent, since from then on it is no longer the
    // service's to free.
    pending.erase(pending.begin());
    wrU32(r, 18, 0);
    g2s_queue(processQueue(sigSender(r)), r, "(osQueueSend in TIMER_timer) status = ");
  }
}

void timerServiceTask() {
  for (;;) {
    QWord word = 0;
    Status st;
    if (pending.empty()) {
      st = osQueueReceive(kTimerQueueId, 1, &word, OS_SUSPEND);
    } else {
      // Wait for a request or the earliest expiry, whichever comes first.
      const int32_t untilDue = static_cast<int32_t>(expiryOf(pending.front()) - osTicks());
      const uint64_t now = sched()->nowMs();
      st = osQueueReceiveUntil(kTimerQueueId, 1, &word, untilDue > 0 ? now + untilDue : now);
    }
    if (st == OS_SUCCESS) {
      uint8_t* r = reinterpret_cast<uint8_t*>(word);
      // Done for starts and cancels alike: a start replaces the pending timer, a cancel needs
      // nothing more than this removal.
      removeTimers(sigSender(r), sigNumber(r));
      if (rdU32(r, 10) == 0) {
        g2s_free(r);
      } else {
        insertTimer(r);
      }
    }
    // Runs after a request as well as after a timeout, so a timer started with an expiry already
    // past is sent in the same pass.
    deliverExpired();
  }
}

}  // namespace

Status g2t_create_setdate(uint32_t timerSignal, uint32_t expiryTick, ProcessId owner, TimerHandle* handle) {
  uint8_t* r = g2s_alloc(kTimerRecordSize);
  if (!r) return OS_INVALID_POINTER;
  return start(timerSignal, expiryTick, owner, r, handle, "(osQueueSend in g2t_create_setdate) status = ");
}

Status g2t_setdate(uint32_t timerSignal, uint32_t expiryTick, ProcessId owner, uint8_t* record, TimerHandle* handle) {
  if (!record) return OS_INVALID_POINTER;
  return start(timerSignal, expiryTick, owner, record, handle, "(osQueueSend in g2t_setdate) status = ");
}

Status g2t_reset(uint32_t timerSignal, ProcessId owner) {
  // The process found by type may be another instance than the owner; its handles must then stay
  // as they are.
  if (SdlProcess* p = sdlProcessOfType(processType(owner)); p && p->self == owner) {
    for (auto& [signal, handle] : p->timers)
      if (timerSignal == 0 || signal == timerSignal) handle.active = 0;
  }
  uint8_t* r = g2s_alloc(kTimerRecordSize);
  if (!r) return OS_INVALID_POINTER;
  // Sequence 0 makes this a cancel; the expiry of 0 is not looked at.
  fillRecord(r, timerSignal, 0, owner, 0);
  return queueRequest(r, "(osQueueSend in g2t_reset) status = ");
}

void g2t_service_start() {
  // The queue comes first because the task receives from it as soon as it runs. Each message is
  // one word, the pointer to a record.
  Status st = osQueueCreate("G2_Timer", kTimerQueueId, kTimerQueueEntries, OS_FIXED_SIZE, 1, OS_PRIORITY);
  if (st != OS_SUCCESS) errReport(1, 0, "F006", "g2_timer", __LINE__, "0x%x : status=%d [errno=%d]\n", kTimerQueueId, st, 0);
  st = osTaskCreate("G2_Timer", timerServiceTask, kTimerTaskId, kTimerTaskPriority);
  if (st != OS_SUCCESS) errReport(1, 0, "F006", "g2_timer", __LINE__, "0x%x : status=%d [errno=%d]\n", kTimerTaskId, st, 0);
}

int g2t_pending() { return static_cast<int>(pending.size()); }

void g2t_service_reset() {
  for (uint8_t* r : pending) g2s_free(r);
  pending.clear();
}

}  // namespace rt
