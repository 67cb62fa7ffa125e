// A test that misses what it needs is skipped, or failed when CI=true says it runs under CI.
#include "support/needs.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

namespace {

// Both tests change an environment variable of this process, run the code that reads it, and put
// the old value back. The macro returns from the function it stands in, so it has this void
// function to itself and the first test's loop goes on to examine the result.
void missesSomething() { NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "frobnicator is not installed"; }

TEST(SkipOrFail, OnlyCiTrueTurnsTheSkipIntoAFailure) {
  struct Case {
    std::optional<std::string> ci;
    ::testing::TestPartResult::Type expected;
  };
  // CI being set is not enough: "" and "false" still skip, as no variable does.
  const Case cases[] = {{std::nullopt, ::testing::TestPartResult::kSkip},
                        {"", ::testing::TestPartResult::kSkip},
                        {"false", ::testing::TestPartResult::kSkip},
                        {"true", ::testing::TestPartResult::kFatalFailure},
                        {"1", ::testing::TestPartResult::kFatalFailure}};
  const char* before = ::getenv("CI");
  // A copy, since setenv and unsetenv may invalidate getenv's pointer; nullopt keeps unset apart
  // from empty.
  const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ci ? "CI=" + *c.ci : "no CI");
    if (c.ci) ::setenv("CI", c.ci->c_str(), 1);
    else ::unsetenv("CI");
    ::testing::TestPartResultArray results;
    {
      ::testing::ScopedFakeTestPartResultReporter reporter(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
      // The reporter diverts results only while it lives; its block ends here so that the
      // assertions below count for the real test.
      missesSomething();
    }
    // Must hold first: GetTestPartResult(0) aborts on an empty array.
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results.GetTestPartResult(0).type(), c.expected);
    EXPECT_NE(std::string(results.GetTestPartResult(0).message()).find("frobnicator is not installed"),
              std::string::npos);
  }
  if (saved) ::setenv("CI", saved->c_str(), 1);
  else ::unsetenv("CI");
}

TEST(SkipOrFail, AProgramIsFoundOnThePathOnly) {
  EXPECT_TRUE(testsupport::HaveProgram("sh"));
  EXPECT_FALSE(testsupport::HaveProgram("no-such-program-here"));
  const char* before = ::getenv("PATH");
  const std::string saved = before ? before : "";
  ::setenv("PATH", "/nonexistent", 1);
  const bool found = testsupport::HaveProgram("sh");
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_FALSE(found);
}

}  // namespace
