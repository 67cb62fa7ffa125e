#include "runtime/port/scheduler.h"

#include <pthread.h>

#include <algorithm>
#include <exception>

namespace rt {

struct SchedTask {
  enum class State { Suspended, Ready, Running, Blocked, Done };
  int id = 0;
  std::string name;
  int priority = 0;
  std::function<void()> body;
  std::thread thread;
  std::condition_variable cv;
  State state = State::Suspended;
  WaitList* waitingOn = nullptr;
  bool timedOut = false;
  bool inTimed = false;
  std::multimap<uint64_t, SchedTask*>::iterator timedIt;
  std::pair<int, uint64_t> readyKey{0, 0};
};

namespace {
thread_local SchedTask* tlsTask = nullptr;
thread_local const Scheduler* tlsOwner = nullptr;
Scheduler* gSched = nullptr;
}  // namespace

Scheduler* sched() { return gSched; }
void setSched(Scheduler* s) { gSched = s; }

Scheduler::Scheduler(ClockMode mode) : mode_(mode), start_(std::chrono::steady_clock::now()) {
  if (mode_ == ClockMode::Wall) idleThread_ = std::thread([this] { idleLoop(); });
}

Scheduler::~Scheduler() { shutdown(); }

uint64_t Scheduler::clockNow() const {
  if (mode_ == ClockMode::Virtual) return virtualNow_.load(std::memory_order_relaxed);
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - start_)
                                   .count());
}

uint64_t Scheduler::nowMs() const { return clockNow(); }

SchedTask* Scheduler::self() const { return tlsOwner == this ? tlsTask : nullptr; }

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
  raw->id = static_cast<int>(tasks_.size());
  raw->name = name;
  raw->priority = priority;
  raw->body = std::move(body);
  tasks_.push_back(std::move(t));
  raw->thread = std::thread([this, raw] { threadMain(raw); });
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

void Scheduler::threadMain(SchedTask* t) {
  tlsTask = t;
  tlsOwner = this;
  // The task's name on its thread (at most 15 characters), so that debuggers, profilers and the
  // system's per-thread statistics tell the tasks apart.
  pthread_setname_np(pthread_self(), t->name.substr(0, 15).c_str());
  bool run;
  {
    std::unique_lock lk(m_);
    t->cv.wait(lk, [&] { return current_ == t; });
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
      lk.unlock();
      irq.fn();
      lk.lock();
      external_ = false;
      if (irq.done) {
        *irq.done = true;
        doneCv_.notify_all();
      }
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
      t->cv.notify_one();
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
}

void Scheduler::blockCurrent(std::unique_lock<std::mutex>& lk) {
  SchedTask* me = current_;
  current_ = nullptr;
  dispatch(lk);
  me->cv.wait(lk, [&] { return current_ == me; });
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
  idleCv_.notify_all();
}

void Scheduler::runExclusive(const std::function<void()>& fn) {
  std::unique_lock lk(m_);
  if (!current_ && !external_ && interrupts_.empty()) {
    external_ = true;
    lk.unlock();
    fn();
    lk.lock();
    external_ = false;
    dispatch(lk);
    return;
  }
  bool done = false;
  interrupts_.push_back(Interrupt{fn, &done});
  if (!current_ && !external_) dispatch(lk);
  idleCv_.notify_all();
  doneCv_.wait(lk, [&] { return done; });
}

bool Scheduler::idle() const { return !current_ && !external_; }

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

void Scheduler::idleLoop() {
  std::unique_lock lk(m_);
  while (!shutDown_) {
    if (idle()) {
      if (!interrupts_.empty() || (!timed_.empty() && timed_.begin()->first <= clockNow())) {
        dispatch(lk);
        continue;
      }
      if (!timed_.empty()) {
        idleCv_.wait_until(lk, start_ + std::chrono::milliseconds(timed_.begin()->first));
      } else {
        idleCv_.wait(lk);
      }
    } else {
      idleCv_.wait(lk);
    }
  }
}

bool Scheduler::stopping() const {
  std::unique_lock lk(m_);
  return stopping_;
}

uint64_t Scheduler::switches() const {
  std::unique_lock lk(m_);
  return switches_;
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
  }
  for (std::size_t i = 0;; ++i) {
    std::thread th;
    {
      std::unique_lock lk(m_);
      if (i >= tasks_.size()) break;
      th = std::move(tasks_[i]->thread);
    }
    if (th.joinable()) th.join();
  }
  {
    std::unique_lock lk(m_);
    shutDown_ = true;
    idleCv_.notify_all();
  }
  if (idleThread_.joinable()) idleThread_.join();
}

}  // namespace rt
