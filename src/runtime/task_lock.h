// A lock for firmware data that a task may hold across a switch point (a signal send, a queue
// wait, a sleep). The kernel's semaphores never block, and a host mutex held by a task that hands
// the run baton on would stop every other task that asks for it, the baton holder included. This
// lock waits on the scheduler instead: a task that finds it held by another task blocks on the
// lock's wait list and the processor goes to the next ready task; giving the lock back wakes the
// first waiter.
//
// The lock is re-entrant: its holder may take it again and gives it back as often. Callers that
// are not tasks (a test driver, the window through runExclusive) share one identity; they cannot
// wait, so their take fails while a task holds the lock.
#pragma once

#include "runtime/port/scheduler.h"

namespace rt {

class TaskLock {
 public:
  TaskLock() = default;
  TaskLock(const TaskLock&) = delete;
  TaskLock& operator=(const TaskLock&) = delete;

  // Takes the lock, waiting while another task holds it; false only for a caller that cannot wait.
  bool take();
  // Gives one hold back; false when the caller does not hold the lock.
  bool give();
  bool heldByCaller() const;
  // Holds of the present holder (0 when free).
  int depth() const { return depth_; }
  // Free again, as at power-on (no task may be waiting).
  void reset();

 private:
  static constexpr int kNobody = -2;
  static constexpr int kOutside = -1;  // every caller that is not a task
  static int caller();

  int owner_ = kNobody;
  int depth_ = 0;
  WaitList waiters_;
};

}  // namespace rt
