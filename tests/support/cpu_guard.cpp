#include "support/cpu_guard.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#ifndef NAVSIM_TEST_CPU_SECONDS
#define NAVSIM_TEST_CPU_SECONDS 120
#endif

namespace testsupport {
namespace {

// What the signal handler writes, made when the guard is armed (the handler may only write).
char said[640];
std::size_t saidLength = 0;
timer_t timer;
// The process whose timer it is: a forked child has none of its parent's timers.
pid_t timerProcess = 0;

void onProcessorTimeSpent(int) {
  if (::write(STDERR_FILENO, said, saidLength) < 0) {
    // Nothing more can be said; the abort below still ends the hang.
  }
  ::signal(SIGABRT, SIG_DFL);
  std::abort();
}

bool makeTimer() {
  if (timerProcess == ::getpid()) return true;
  struct sigaction action {};
  action.sa_handler = onProcessorTimeSpent;
  sigemptyset(&action.sa_mask);
  if (::sigaction(SIGXCPU, &action, nullptr) != 0) return false;
  struct sigevent event {};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = SIGXCPU;
  if (::timer_create(CLOCK_PROCESS_CPUTIME_ID, &event, &timer) != 0) return false;
  timerProcess = ::getpid();
  return true;
}

// The build's limit, or the one NAVSIM_TEST_CPU_SECONDS in the environment gives.
int limitSeconds() {
  const char* given = std::getenv("NAVSIM_TEST_CPU_SECONDS");
  const int seconds = given ? std::atoi(given) : 0;
  return seconds > 0 ? seconds : NAVSIM_TEST_CPU_SECONDS;
}

// Arms the guard at the start of each test case and disarms it at its end.
class CpuGuardListener : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo& info) override {
    const std::string name = std::string(info.test_suite_name()) + "." + info.name();
    ArmCpuGuard(limitSeconds(), name.c_str());
  }
  void OnTestEnd(const ::testing::TestInfo&) override { ArmCpuGuard(0, ""); }
};

[[maybe_unused]] const bool listening = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new CpuGuardListener);
  return true;
}();

}  // namespace

void ArmCpuGuard(int seconds, const char* name) {
  if (!makeTimer()) {
    if (seconds > 0) std::fprintf(stderr, "the processor-time guard cannot be armed for %s\n", name);
    return;
  }
  if (seconds > 0) {
    const int n = std::snprintf(said, sizeof said,
                                "\n%.511s spent more than %d s of processor time: stopped as hung\n", name, seconds);
    saidLength = n < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(n), sizeof said - 1);
  }
  struct itimerspec when {};
  when.it_value.tv_sec = seconds;
  ::timer_settime(timer, 0, &when, nullptr);
}

}  // namespace testsupport
