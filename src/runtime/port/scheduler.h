// The unit's single processor, emulated.
//
// Every firmware task runs on a stack of its own (a fiber), and all of them run on one host
// thread, the processor's: only the holder of the run baton executes firmware code. A task hands
// the baton on when it blocks (wait list, sleep) or yields; the ready task with the best kernel
// priority (the lowest number) takes it next, tasks of equal priority in the order they became
// ready. Handing the baton from task to task is a switch of stacks on the processor's thread, not
// a hand-over between host threads. Code between two blocking points of a task is therefore never
// interleaved with another task, as on the unit.
//
// All time comes from the scheduler's clock. With ClockMode::Wall it follows the host's steady
// clock and the processor's thread, when every task is blocked, sleeps until the next deadline.
// With ClockMode::Virtual time stands still until a driver calls advance(): when every task is
// blocked, time jumps to the next deadline, so simulated minutes run in wall milliseconds and
// every run gives the same result.
//
// Threads that are not tasks (the window, a test driver, a device's reader) reach firmware data
// only through interrupt() / runExclusive(), which run a function while holding the baton.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rt {

enum class ClockMode { Wall, Virtual };

// Thrown out of a blocking call inside a task when the scheduler shuts down; the task's entry
// catches it. Firmware code never catches it.
struct TaskStop {};

class Scheduler;
class Fiber;

// A list of tasks blocked on one kernel object (a queue, an event ...).
class WaitList {
 public:
  bool empty() const { return waiters_.empty(); }
  std::size_t size() const { return waiters_.size(); }

 private:
  friend class Scheduler;
  std::deque<struct SchedTask*> waiters_;
};

struct SchedTask;

class Scheduler {
 public:
  explicit Scheduler(ClockMode mode);
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  ClockMode mode() const { return mode_; }

  // Milliseconds since the scheduler was made (never wraps).
  uint64_t nowMs() const;

  // Creates a task, suspended until resume(). Lower priority numbers run first.
  // Returns a task number (0, 1, ...).
  int createTask(const std::string& name, int priority, std::function<void()> body);
  void resume(int task);
  std::string taskName(int task) const;
  bool taskFinished(int task) const;

  // The task number of the caller, or -1 when it is not a task of this scheduler. An interrupt
  // that runs while a task hands the baton on runs on that task's stack and reports that task.
  int currentTask() const;
  // True when the caller may block: it is a task holding the baton. An interrupt that runs on a
  // task's stack (while that task hands the baton on) is no task: it cannot block.
  bool inTask() const;

  // --- Blocking primitives: only for the calling task (no effect from other threads). ---
  // Let every ready task of the same or a better priority run first.
  void yield();
  // Blocks until nowMs() >= deadline.
  void sleepUntil(uint64_t deadlineMs);
  void sleepFor(uint64_t ms) { sleepUntil(nowMs() + ms); }
  // Blocks on a wait list until woken (true) or, with a deadline, until it passes (false).
  // deadlineMs == kForever waits without limit.
  static constexpr uint64_t kForever = UINT64_MAX;
  bool wait(WaitList& list, uint64_t deadlineMs = kForever);
  // Makes the first / every waiter ready. Callable by the baton holder (a task or an interrupt).
  bool wakeOne(WaitList& list);
  void wakeAll(WaitList& list);

  // --- Outside threads ---
  // Queues fn to run once under the baton at the next switch point ("interrupt"). Thread-safe.
  // An interrupt must not block.
  void interrupt(std::function<void()> fn);
  // Runs fn under the baton, on the caller's thread, after the interrupts posted before it, and
  // returns when it has run. Thread-safe; not from inside a task.
  void runExclusive(const std::function<void()>& fn);

  // --- Virtual clock ---
  // Runs the firmware until every task is blocked and no deadline is at or before now + ms, then
  // sets the clock to now + ms. Only with ClockMode::Virtual, from a thread that is not a task.
  void advance(uint64_t ms);
  // Runs until every task is blocked, without moving the clock.
  void runUntilIdle() { advance(0); }

  // Stops every task: each unwinds from its next blocking point (or does not start), one at a
  // time, then the processor's thread ends. Safe to call twice; not from a task.
  void shutdown();

  // Number of task switches so far (for benchmarks and tests).
  uint64_t switches() const;

  // Time a task held the processor, for benchmarks: counted while accounting is on for that task,
  // on the host's monotonic clock (read without a system call whenever the task gets or leaves
  // the processor; other tasks' switches read nothing). On a loaded host it includes the time the
  // host gave the processor's thread to other programs. Interrupts that run while the task hands
  // the baton on count for it.
  void setTaskCpuAccounting(int task, bool on);
  double taskCpuSeconds(int task) const;

 private:
  // An interrupt, or the turn of a runExclusive() caller (no fn): the thread that reaches it hands
  // the baton to the caller, who runs its function itself.
  struct Interrupt {
    std::function<void()> fn;
    bool* done = nullptr;
  };

  static void taskEntry(void* task);
  [[noreturn]] void taskMain(SchedTask* t);
  // Locks `lk` for a blocking call and returns the calling task, or nullptr when the caller cannot
  // block (no task, or not holding the baton). Throws TaskStop while the scheduler shuts down.
  SchedTask* blockingCaller(std::unique_lock<std::mutex>& lk);
  void blockCurrent(std::unique_lock<std::mutex>& lk);  // hand the baton on, wait to get it back
  void dispatch(std::unique_lock<std::mutex>& lk);      // give a free baton to the next task
  // On the processor's thread, in the context of `from` (a task, or nullptr for the processor's
  // own): goes on with the baton holder chosen by dispatch() (the processor's own context when
  // the baton is free); returns when `from` runs again.
  void switchFrom(SchedTask* from, std::unique_lock<std::mutex>& lk);
  void landed(SchedTask* me);  // on arrival in a context, with the lock held
  void makeReady(SchedTask* t);
  void wakeExpired();
  void processorLoop();
  uint64_t clockNow() const;
  bool idle() const;
  bool allFinished() const;
  bool onProcessor() const;
  SchedTask* self() const;

  const ClockMode mode_;
  const std::chrono::steady_clock::time_point start_;
  mutable std::mutex m_;
  std::condition_variable idleCv_;       // baton freed, interrupt posted (for outside threads)
  std::condition_variable processorCv_;  // baton given to a task, work posted, stop
  std::vector<std::unique_ptr<SchedTask>> tasks_;
  SchedTask* current_ = nullptr;  // baton holder (a task), or nullptr
  bool external_ = false;         // the baton is held by an interrupt or runExclusive
  std::map<std::pair<int, uint64_t>, SchedTask*> ready_;
  std::multimap<uint64_t, SchedTask*> timed_;
  std::deque<Interrupt> interrupts_;
  std::condition_variable doneCv_;
  uint64_t seq_ = 0;
  std::atomic<uint64_t> virtualNow_{0};
  bool advancing_ = false;       // advance() is running
  uint64_t advanceTarget_ = 0;   // the time it runs to
  uint64_t switches_ = 0;
  bool stopping_ = false;
  bool shutDown_ = false;
  SchedTask* finished_ = nullptr;  // a task that has just ended: its stack is freed on arrival
  std::unique_ptr<Fiber> processorContext_;  // the processor thread's own stack
  std::thread processor_;
};

// The scheduler of the running firmware (set by the firmware's composition root). Firmware code
// reaches its processor through this.
Scheduler* sched();
void setSched(Scheduler* s);

}  // namespace rt
