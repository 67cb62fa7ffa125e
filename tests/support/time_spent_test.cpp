#include "support/time_spent.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Spins until the calling thread has spent `cpu` of processor time.
void spinForCpu(std::chrono::nanoseconds cpu) {
  const auto from = testsupport::ThreadCpu();
  while (testsupport::ThreadCpu() - from < cpu) {
  }
}

// A sleep is time blocked; time spent on a processor, or kept from one by another thread on the
// same processor, is not, and only the latter is left out of the thread's own time.
TEST(TimeSpent, ASleepIsBlockedAndAWaitForAProcessorIsNot) {
  if (testsupport::QueuedNs(testsupport::ThisThreadId()) < 0) GTEST_SKIP() << "the kernel keeps no run-queue times";
  {
    const testsupport::TimeSpent sleep;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_GE(sleep.blocked(), 0.19);
    EXPECT_GE(sleep.own(), 0.19);
  }

  // This thread and a spinner on one processor: each gets about half of it.
  cpu_set_t saved;
  ASSERT_EQ(::sched_getaffinity(0, sizeof saved, &saved), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(::sched_getcpu(), &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  std::atomic<bool> stop{false}, spinning{false};
  std::thread spinner([&] {
    spinning = true;
    while (!stop) {
    }
  });
  while (!spinning) std::this_thread::yield();
  const auto wall0 = std::chrono::steady_clock::now();
  const testsupport::TimeSpent busy;
  spinForCpu(std::chrono::milliseconds(300));
  const double blocked = busy.blocked(), own = busy.own();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  stop = true;
  spinner.join();
  ASSERT_EQ(::sched_setaffinity(0, sizeof saved, &saved), 0);
  ASSERT_GE(wall, 0.4) << "the spinner took its share of the processor";
  EXPECT_LT(blocked, 0.05) << "of " << wall << " s";
  EXPECT_LT(own, 0.3 + 0.1) << "of " << wall << " s: the waits for the processor left out";
  EXPECT_GE(own, 0.29);
}

// A thread that waits for another one, kept from the processor by a spinner half the time: the
// other's waits for the processor count as the caller's own time unless the other is named, then
// not; its time on the processor counts either way. A thread made since a list was taken is found.
TEST(TimeSpent, TheWaitsForAProcessorOfANamedThreadAreLeftOut) {
  if (testsupport::QueuedNs(testsupport::ThisThreadId()) < 0) GTEST_SKIP() << "the kernel keeps no run-queue times";
  cpu_set_t saved;
  ASSERT_EQ(::sched_getaffinity(0, sizeof saved, &saved), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(::sched_getcpu(), &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  std::atomic<bool> stop{false}, spinning{false};
  std::thread spinner([&] {
    spinning = true;
    while (!stop) {
    }
  });
  while (!spinning) std::this_thread::yield();
  const std::vector<pid_t> before = testsupport::ThreadIds();
  std::mutex m;
  std::condition_variable cv;
  bool go = false, done = false, leave = false;
  // It lives on until the times are read: the waits of a thread that has ended are not known.
  std::thread worker([&] {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return go; });
    lock.unlock();
    spinForCpu(std::chrono::milliseconds(200));
    lock.lock();
    done = true;
    cv.notify_all();
    cv.wait(lock, [&] { return leave; });
  });
  const std::vector<pid_t> made = testsupport::ThreadsMadeSince(before);
  ASSERT_EQ(made.size(), 1u);
  const auto wall0 = std::chrono::steady_clock::now();
  const testsupport::TimeSpent plain, named(made);
  {
    std::unique_lock<std::mutex> lock(m);
    go = true;
    cv.notify_all();
    cv.wait(lock, [&] { return done; });
  }
  const double namedOwn = named.own(), plainOwn = plain.own();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  {
    std::lock_guard<std::mutex> lock(m);
    leave = true;
  }
  cv.notify_all();
  stop = true;
  worker.join();
  spinner.join();
  ASSERT_EQ(::sched_setaffinity(0, sizeof saved, &saved), 0);
  ASSERT_GE(wall, 0.3) << "the spinner took its share of the processor";
  EXPECT_GE(plainOwn, wall - 0.1) << "the caller was blocked all along";
  EXPECT_GE(namedOwn, 0.19) << "the other's time on the processor counts";
  EXPECT_LT(namedOwn, 0.2 + (wall - 0.2) / 2) << "of " << wall << " s: the other's waits for the processor left out";
}

}  // namespace
