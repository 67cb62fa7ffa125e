// The processor-time guard stops a test that spins, naming it, and leaves one that waits alone.
#include "support/cpu_guard.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>

namespace {

double processorSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void spinFor(double seconds) {
  const double until = processorSeconds() + seconds;
  volatile unsigned long turns = 0;
  while (processorSeconds() < until) turns = turns + 1;
}

void sleepFor(double seconds) {
  timespec nap{};
  nap.tv_sec = static_cast<time_t>(seconds);
  nap.tv_nsec = static_cast<long>((seconds - static_cast<double>(nap.tv_sec)) * 1e9);
  nanosleep(&nap, nullptr);
}

TEST(CpuGuardDeathTest, ATestThatSpinsIsStoppedAndNamed) {
  EXPECT_DEATH(
      {
        testsupport::ArmCpuGuard(1, "Spinning.Forever");
        spinFor(30);
      },
      "Spinning.Forever spent more than 1 s of processor time: stopped as hung");
}

// Re-armed and disarmed, the count starts again and stops: only processor time counts, so a test
// that waits on the wall clock (here a sleep) is never stopped.
TEST(CpuGuardDeathTest, ReArmingRestartsTheCountAndDisarmingEndsIt) {
  EXPECT_EXIT(
      {
        testsupport::ArmCpuGuard(1, "Spinning.InTurns");
        sleepFor(1.5);
        for (int i = 0; i < 4; ++i) {
          spinFor(0.6);
          testsupport::ArmCpuGuard(1, "Spinning.InTurns");
        }
        testsupport::ArmCpuGuard(0, "");
        spinFor(1.5);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
