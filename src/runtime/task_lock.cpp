#include "runtime/task_lock.h"

namespace rt {

int TaskLock::caller() {
  Scheduler* s = sched();
  const int t = s ? s->currentTask() : -1;
  return t >= 0 ? t : kOutside;
}

bool TaskLock::take() {
  const int me = caller();
  if (depth_ == 0 || owner_ == me) {
    owner_ = me;
    ++depth_;
    return true;
  }
  Scheduler* s = sched();
  if (me == kOutside || !s || !s->inTask()) return false;
  // Another taker may get in between the wake-up and this task's turn: look again each time.
  while (depth_ != 0) s->wait(waiters_);
  owner_ = me;
  depth_ = 1;
  return true;
}

bool TaskLock::give() {
  if (depth_ == 0 || owner_ != caller()) return false;
  if (--depth_ == 0) {
    owner_ = kNobody;
    Scheduler* s = sched();
    if (s && !waiters_.empty()) s->wakeOne(waiters_);
  }
  return true;
}

bool TaskLock::heldByCaller() const { return depth_ > 0 && owner_ == caller(); }

void TaskLock::reset() {
  owner_ = kNobody;
  depth_ = 0;
}

}  // namespace rt
