// What a test needs and may not find on a machine: a program (socat), a file the build makes (the
// sample database, the images), a power of the system (a mount namespace, another user). Away from
// CI such a test is skipped and says what it missed; under CI (CI=true in the environment, as CI
// services set it) it fails, since ./test.sh installs and builds all of it and a test that never
// runs there is a test that is not done.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace testsupport {

inline bool UnderCi() {
  const char* ci = std::getenv("CI");
  return ci && (std::strcmp(ci, "true") == 0 || std::strcmp(ci, "1") == 0);
}

// Whether `name` is an executable file in a folder of PATH.
inline bool HaveProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "";
  std::size_t from = 0;
  while (from <= folders.size()) {
    std::size_t to = folders.find(':', from);
    if (to == std::string::npos) to = folders.size();
    const std::string folder = to > from ? folders.substr(from, to - from) : ".";
    if (::access((folder + "/" + name).c_str(), X_OK) == 0) return true;
    from = to + 1;
  }
  return false;
}

}  // namespace testsupport

// Ends the test as skipped, or under CI as failed; what is missing follows with <<, as after
// GTEST_SKIP(). Only in a function that returns nothing (a test body, SetUp).
#define NAVSIM_SKIP_OR_FAIL_UNDER_CI()                                                                           \
  return GTEST_MESSAGE_AT_(__FILE__, __LINE__,                                                                   \
                           ::testsupport::UnderCi() ? "CI=true: what the test needs must be there" : "",        \
                           ::testsupport::UnderCi() ? ::testing::TestPartResult::kFatalFailure                  \
                                                    : ::testing::TestPartResult::kSkip)
