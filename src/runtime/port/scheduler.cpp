#include "runtime/port/scheduler.h"

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <exception>

#include "runtime/port/fiber.h"

namespace rt {

struct SchedTask {
  enum class State { Suspended, Ready, Running, Blocked, Done };
  Scheduler* owner = nullptr;
  int id = 0;
  std::string name;
  int priority = 0;
  std::function<void()> body;
  std::unique_ptr<Fiber> fiber;  // the task's stack; freed when the task has ended
  State state = State::Suspended;
  WaitList* waitingOn = nullptr;
  bool timedOut = false;
  bool inTimed = false;
  std::multimap<uint64_t, SchedTask*>::iterator timedIt;
  std::pair<int, uint64_t> readyKey{0, 0};
  bool accounting = false;     // its processor time is counted
  uint64_t cpuNs = 0;         // time counted for the task
  int64_t sliceStartNs = -1;  // accounting clock when it last got the processor; -1: not counting
};

namespace {
// On a processor's thread: its scheduler, and the task whose stack runs (nullptr: the processor's
// own context). Every other thread has neither.
thread_local const Scheduler* tlsOwner = nullptr;
thread_local SchedTask* tlsTask = nullptr;
Scheduler* gSched = nullptr;

// The clock of the task accounting: the host's monotonic clock, which the C library reads without
// a system call (a thread's processor clock would cost one at every switch of a counted task).
int64_t accountingNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}
}  // namespace

Scheduler* sched() { return gSched; }
void setSched(Scheduler* s) { gSched = s; }

Scheduler::Scheduler(ClockMode mode) : mode_(mode), start_(std::chrono::steady_clock::now()) {
  processor_ = std::thread([this] { processorLoop(); });
}

Scheduler::~Scheduler() { shutdown(); }

uint64_t Scheduler::clockNow() const {
  if (mode_ == ClockMode::Virtual) return virtualNow_.load(std::memory_order_relaxed);
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - start_)
                                   .count());
}

uint64_t Scheduler::nowMs() const { return clockNow(); }

bool Scheduler::onProcessor() const { return tlsOwner == this; }

SchedTask* Scheduler::self() const { return onProcessor() ? tlsTask : nullptr; }

int Scheduler::currentTask() const {
  SchedTask* t = self();
  return t ? t->id : -1;
}

bool Scheduler::inTask() const {
  SchedTask* t = self();
  if (!t) return false;
  std::unique_lock lk(m_);
  return current_ == t && !external_;
}

int Scheduler::createTask(const std::string& name, int priority, std::function<void()> body) {
  std::unique_lock lk(m_);
  auto t = std::make_unique<SchedTask>();
  SchedTask* raw = t.get();
  raw->owner = this;
  raw->id = static_cast<int>(tasks_.size());
  raw->name = name;
  raw->priority = priority;
  raw->body = std::move(body);
  raw->fiber = std::make_unique<Fiber>(Fiber::kDefaultStackBytes, &Scheduler::taskEntry, raw);
  tasks_.push_back(std::move(t));
  if (stopping_) {
    makeReady(raw);
    if (!current_ && !external_) dispatch(lk);
  }
  return raw->id;
}

void Scheduler::resume(int task) {
  std::unique_lock lk(m_);
  if (task < 0 || task >= static_cast<int>(tasks_.size())) return;
  SchedTask* t = tasks_[task].get();
  if (t->state != SchedTask::State::Suspended) return;
  makeReady(t);
  if (!current_ && !external_) dispatch(lk);
}

std::string Scheduler::taskName(int task) const {
  std::unique_lock lk(m_);
  if (task < 0 || task >= static_cast<int>(tasks_.size())) return {};
  return tasks_[task]->name;
}

bool Scheduler::taskFinished(int task) const {
  std::unique_lock lk(m_);
  if (task < 0 || task >= static_cast<int>(tasks_.size())) return true;
  return tasks_[task]->state == SchedTask::State::Done;
}

void Scheduler::taskEntry(void* task) {
  SchedTask* t = static_cast<SchedTask*>(task);
  t->owner->taskMain(t);
}

void Scheduler::taskMain(SchedTask* t) {
  bool run;
  {
    std::unique_lock lk(m_);
    landed(t);
    run = !stopping_;
  }
  if (run) {
    try {
      t->body();
    } catch (const TaskStop&) {
    }
  }
  std::unique_lock lk(m_);
  t->state = SchedTask::State::Done;
  t->body = nullptr;
  current_ = nullptr;
  dispatch(lk);
  if (t->sliceStartNs >= 0) t->cpuNs += static_cast<uint64_t>(accountingNs() - t->sliceStartNs);
  // This stack is left for good; whatever runs next frees it.
  finished_ = t;
  Fiber& next = current_ ? *current_->fiber : *processorContext_;
  lk.unlock();
  Fiber::exitTo(next);
}

void Scheduler::switchFrom(SchedTask* from, std::unique_lock<std::mutex>& lk) {
  SchedTask* to = current_;
  if (to == from) return;
  if (from && from->sliceStartNs >= 0) {
    from->cpuNs += static_cast<uint64_t>(accountingNs() - from->sliceStartNs);
    from->sliceStartNs = -1;
  }
  Fiber& fromContext = from ? *from->fiber : *processorContext_;
  Fiber& toContext = to ? *to->fiber : *processorContext_;
  lk.unlock();
  Fiber::switchTo(fromContext, toContext);
  lk.lock();
  landed(from);
}

void Scheduler::landed(SchedTask* me) {
  tlsTask = me;
  if (finished_) {
    finished_->fiber.reset();
    finished_ = nullptr;
  }
  if (me && me->accounting) me->sliceStartNs = accountingNs();
}

void Scheduler::makeReady(SchedTask* t) {
  if (t->inTimed) {
    timed_.erase(t->timedIt);
    t->inTimed = false;
  }
  if (t->waitingOn) {
    auto& w = t->waitingOn->waiters_;
    w.erase(std::remove(w.begin(), w.end(), t), w.end());
    t->waitingOn = nullptr;
  }
  t->state = SchedTask::State::Ready;
  t->readyKey = {t->priority, seq_++};
  ready_.emplace(t->readyKey, t);
}

void Scheduler::wakeExpired() {
  const uint64_t now = clockNow();
  while (!timed_.empty() && timed_.begin()->first <= now) {
    SchedTask* t = timed_.begin()->second;
    t->timedOut = true;
    makeReady(t);
  }
}

void Scheduler::dispatch(std::unique_lock<std::mutex>& lk) {
  for (;;) {
    if (!interrupts_.empty()) {
      Interrupt irq = std::move(interrupts_.front());
      interrupts_.pop_front();
      external_ = true;
      if (!irq.fn) {
        // A runExclusive() caller's turn: it holds the baton now and dispatches once done. Its
        // function never runs on the thread that happens to dispatch (a device's reader, which
        // the function may stop and wait for).
        *irq.done = true;
        doneCv_.notify_all();
        return;
      }
      lk.unlock();
      irq.fn();
      lk.lock();
      external_ = false;
      continue;
    }
    wakeExpired();
    if (!ready_.empty()) {
      auto it = ready_.begin();
      SchedTask* t = it->second;
      ready_.erase(it);
      t->state = SchedTask::State::Running;
      current_ = t;
      ++switches_;
      // The processor's thread takes it up; on that thread the caller switches to it itself.
      if (!onProcessor()) processorCv_.notify_one();
      return;
    }
    // Every task is blocked. While advance() runs, the virtual clock jumps to the next deadline
    // right here, so a sleeper is woken without a round trip through the advancing thread.
    if (mode_ == ClockMode::Virtual && advancing_ && !stopping_ && !timed_.empty() &&
        timed_.begin()->first <= advanceTarget_) {
      virtualNow_ = std::max(virtualNow_.load(), timed_.begin()->first);
      continue;
    }
    break;
  }
  idleCv_.notify_all();
  // On the wall clock the processor's thread then watches the deadlines again.
  if (mode_ == ClockMode::Wall && !onProcessor()) processorCv_.notify_one();
}

void Scheduler::blockCurrent(std::unique_lock<std::mutex>& lk) {
  SchedTask* me = current_;
  current_ = nullptr;
  dispatch(lk);
  // Back here only once the baton is this task's again.
  switchFrom(me, lk);
  if (stopping_ && std::uncaught_exceptions() == 0) throw TaskStop{};
}

SchedTask* Scheduler::blockingCaller(std::unique_lock<std::mutex>& lk) {
  SchedTask* me = self();
  if (!me) return nullptr;
  lk.lock();
  if (current_ != me) return nullptr;
  if (stopping_) {
    if (std::uncaught_exceptions() == 0) throw TaskStop{};
    return nullptr;
  }
  return me;
}

void Scheduler::yield() {
  std::unique_lock lk(m_, std::defer_lock);
  SchedTask* me = blockingCaller(lk);
  if (!me) return;
  makeReady(me);
  blockCurrent(lk);
}

void Scheduler::sleepUntil(uint64_t deadlineMs) {
  std::unique_lock lk(m_, std::defer_lock);
  SchedTask* me = blockingCaller(lk);
  if (!me) return;
  me->state = SchedTask::State::Blocked;
  me->timedIt = timed_.emplace(deadlineMs, me);
  me->inTimed = true;
  blockCurrent(lk);
}

bool Scheduler::wait(WaitList& list, uint64_t deadlineMs) {
  std::unique_lock lk(m_, std::defer_lock);
  SchedTask* me = blockingCaller(lk);
  if (!me) return false;
  me->state = SchedTask::State::Blocked;
  me->timedOut = false;
  me->waitingOn = &list;
  list.waiters_.push_back(me);
  if (deadlineMs != kForever) {
    me->timedIt = timed_.emplace(deadlineMs, me);
    me->inTimed = true;
  }
  blockCurrent(lk);
  return !me->timedOut;
}

bool Scheduler::wakeOne(WaitList& list) {
  std::unique_lock lk(m_);
  if (list.waiters_.empty()) return false;
  SchedTask* t = list.waiters_.front();
  t->timedOut = false;
  makeReady(t);
  return true;
}

void Scheduler::wakeAll(WaitList& list) {
  std::unique_lock lk(m_);
  while (!list.waiters_.empty()) {
    SchedTask* t = list.waiters_.front();
    t->timedOut = false;
    makeReady(t);
  }
}

void Scheduler::interrupt(std::function<void()> fn) {
  std::unique_lock lk(m_);
  interrupts_.push_back(Interrupt{std::move(fn), nullptr});
  if (mode_ == ClockMode::Virtual && !current_ && !external_ && self() == nullptr) {
    // Nobody else will pick it up before the next advance(); the poster runs it now.
    dispatch(lk);
    return;
  }
  processorCv_.notify_one();
  idleCv_.notify_all();
}

void Scheduler::runExclusive(const std::function<void()>& fn) {
  std::unique_lock lk(m_);
  bool turn = false;
  if (!current_ && !external_ && interrupts_.empty()) {
    external_ = turn = true;
  } else {
    // In line behind the interrupts already posted; the baton comes with the turn.
    interrupts_.push_back(Interrupt{{}, &turn});
    if (!current_ && !external_) dispatch(lk);
    processorCv_.notify_one();
    idleCv_.notify_all();
    doneCv_.wait(lk, [&] { return turn; });
  }
  lk.unlock();
  fn();
  lk.lock();
  external_ = false;
  dispatch(lk);
}

bool Scheduler::idle() const { return !current_ && !external_; }

bool Scheduler::allFinished() const {
  for (const auto& t : tasks_)
    if (t->state != SchedTask::State::Done) return false;
  return true;
}

void Scheduler::advance(uint64_t ms) {
  std::unique_lock lk(m_);
  const uint64_t target = clockNow() + ms;
  advancing_ = true;
  advanceTarget_ = target;
  for (;;) {
    idleCv_.wait(lk, [&] { return idle(); });
    if (!interrupts_.empty()) {
      dispatch(lk);
      continue;
    }
    if (mode_ == ClockMode::Virtual && !timed_.empty() && timed_.begin()->first <= target) {
      virtualNow_ = std::max(virtualNow_.load(), timed_.begin()->first);
      dispatch(lk);
      continue;
    }
    break;
  }
  advancing_ = false;
  if (mode_ == ClockMode::Virtual) virtualNow_ = std::max(virtualNow_.load(), target);
}

void Scheduler::processorLoop() {
  tlsOwner = this;
  tlsTask = nullptr;
  pthread_setname_np(pthread_self(), "processor");
  processorContext_ = std::make_unique<Fiber>();
  std::unique_lock lk(m_);
  for (;;) {
    if (current_) {
      switchFrom(nullptr, lk);
      continue;
    }
    if (shutDown_) break;
    // On the wall clock the processor wakes sleepers itself, when their deadline has passed.
    if (mode_ == ClockMode::Wall && idle()) {
      if (!interrupts_.empty() || (!timed_.empty() && timed_.begin()->first <= clockNow())) {
        dispatch(lk);
        continue;
      }
      if (!timed_.empty()) {
        processorCv_.wait_until(lk, start_ + std::chrono::milliseconds(timed_.begin()->first));
      } else {
        processorCv_.wait(lk);
      }
    } else {
      processorCv_.wait(lk);
    }
  }
  lk.unlock();
  processorContext_.reset();
}

uint64_t Scheduler::switches() const {
  std::unique_lock lk(m_);
  return switches_;
}

void Scheduler::setTaskCpuAccounting(int task, bool on) {
  std::unique_lock lk(m_);
  if (task < 0 || task >= static_cast<int>(tasks_.size())) return;
  tasks_[task]->accounting = on;
}

double Scheduler::taskCpuSeconds(int task) const {
  std::unique_lock lk(m_);
  if (task < 0 || task >= static_cast<int>(tasks_.size())) return 0;
  return static_cast<double>(tasks_[task]->cpuNs) / 1e9;
}

void Scheduler::shutdown() {
  {
    std::unique_lock lk(m_);
    if (shutDown_) return;
    stopping_ = true;
    for (auto& t : tasks_) {
      if (t->state == SchedTask::State::Suspended || t->state == SchedTask::State::Blocked) {
        makeReady(t.get());
      }
    }
    if (idle()) dispatch(lk);
    // Each task unwinds on the processor in turn; a task made meanwhile ends before it starts.
    idleCv_.wait(lk, [&] { return idle() && allFinished(); });
    shutDown_ = true;
    processorCv_.notify_all();
  }
  if (processor_.joinable()) processor_.join();
}

}  // namespace rt
