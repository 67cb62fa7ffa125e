#include "runtime/port/fiber.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#if defined(NAVSIM_TEST_EXPECT_UCONTEXT) && !defined(NAVSIM_FIBER_UCONTEXT)
#error "this program tests the switch made of the C library's context calls, but the other one is built"
#endif

namespace {

using rt::Fiber;

// The host thread's own context and the fibers it starts; the fibers record what they see.
struct Ring {
  Fiber host;
  Fiber* a = nullptr;
  Fiber* b = nullptr;
  std::vector<std::string> trace;
};

void ringA(void* arg) {
  Ring& r = *static_cast<Ring*>(arg);
  int local = 11;
  r.trace.push_back("a:start");
  Fiber::switchTo(*r.a, *r.b);
  r.trace.push_back("a:" + std::to_string(local));
  local = 12;
  Fiber::switchTo(*r.a, r.host);
  r.trace.push_back("a:" + std::to_string(local));
  Fiber::exitTo(r.host);
}

void ringB(void* arg) {
  Ring& r = *static_cast<Ring*>(arg);
  const int local = 21;
  r.trace.push_back("b:start");
  Fiber::switchTo(*r.b, *r.a);
  r.trace.push_back("b:" + std::to_string(local));
  Fiber::exitTo(r.host);
}

TEST(Fiber, SwitchesWhereAskedAndEachFiberResumesWithItsOwnStack) {
  Ring r;
  Fiber a(Fiber::kDefaultStackBytes, &ringA, &r);
  Fiber b(Fiber::kDefaultStackBytes, &ringB, &r);
  r.a = &a;
  r.b = &b;
  int hostLocal = 1;
  Fiber::switchTo(r.host, a);  // a starts, passes to b, b back to a, a to the host
  ASSERT_EQ(r.trace, (std::vector<std::string>{"a:start", "b:start", "a:11"}));
  hostLocal += 1;
  Fiber::switchTo(r.host, b);  // b resumes where it left and ends
  Fiber::switchTo(r.host, a);  // a resumes and ends
  EXPECT_EQ(r.trace, (std::vector<std::string>{"a:start", "b:start", "a:11", "b:21", "a:12"}));
  EXPECT_EQ(hostLocal, 2);
}

// What a fiber saw of the exception it was handling, and of the one being unwound, around a switch.
struct ExceptionProbe {
  Fiber host;
  Fiber* fiber = nullptr;
  bool caughtBeforeSwitch = false;
  std::string rethrownAfterSwitch;
  int uncaughtBeforeSwitch = -1;
  int uncaughtAfterSwitch = -1;
};

void handleAcrossSwitches(void* arg) {
  ExceptionProbe& p = *static_cast<ExceptionProbe*>(arg);
  try {
    throw std::runtime_error("fiber's");
  } catch (const std::exception&) {
    p.caughtBeforeSwitch = std::current_exception() != nullptr;
    Fiber::switchTo(*p.fiber, p.host);  // left inside the handler
    try {
      throw;  // the exception this handler caught, whatever the host did meanwhile
    } catch (const std::runtime_error& e) {
      p.rethrownAfterSwitch = e.what();
    } catch (...) {
      p.rethrownAfterSwitch = "another";
    }
  }
  struct LeavesWhileUnwinding {
    ExceptionProbe& p;
    ~LeavesWhileUnwinding() {
      p.uncaughtBeforeSwitch = std::uncaught_exceptions();
      Fiber::switchTo(*p.fiber, p.host);  // left in the middle of unwinding
      p.uncaughtAfterSwitch = std::uncaught_exceptions();
    }
  };
  try {
    LeavesWhileUnwinding leaves{p};
    throw 7;
  } catch (int) {
  }
  Fiber::exitTo(p.host);
}

TEST(Fiber, EachFiberKeepsTheExceptionsItIsHandling) {
  ExceptionProbe p;
  Fiber fiber(Fiber::kDefaultStackBytes, &handleAcrossSwitches, &p);
  p.fiber = &fiber;
  try {
    throw std::logic_error("host's");
  } catch (const std::logic_error&) {
    Fiber::switchTo(p.host, fiber);  // the fiber leaves inside its own handler
    ASSERT_TRUE(p.caughtBeforeSwitch);
    ASSERT_EQ(p.rethrownAfterSwitch, "");
    // The host's handler still has the host's exception.
    try {
      throw;
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), "host's");
    } catch (...) {
      ADD_FAILURE() << "the host's handler lost its exception";
    }
  }
  EXPECT_EQ(std::current_exception(), nullptr);
  Fiber::switchTo(p.host, fiber);  // the fiber rethrows its own, then leaves while unwinding
  ASSERT_EQ(p.uncaughtBeforeSwitch, 1);
  EXPECT_EQ(p.rethrownAfterSwitch, "fiber's");
  EXPECT_EQ(std::uncaught_exceptions(), 0);
  EXPECT_EQ(std::current_exception(), nullptr);
  Fiber::switchTo(p.host, fiber);  // the unwinding goes on and the fiber ends
  EXPECT_EQ(p.uncaughtAfterSwitch, 1);
  EXPECT_EQ(std::uncaught_exceptions(), 0);
}

// The rounding mode a fiber set, and 1/3 worked out there, around a switch.
struct RoundingProbe {
  Fiber host;
  Fiber* fiber = nullptr;
  int modeAfterSwitch = -1;
  double thirdAfterSwitch = 0;
};

volatile double one = 1.0;
volatile double three = 3.0;

void roundUpward(void* arg) {
  RoundingProbe& p = *static_cast<RoundingProbe*>(arg);
  std::fesetround(FE_UPWARD);
  Fiber::switchTo(*p.fiber, p.host);
  p.modeAfterSwitch = std::fegetround();
  p.thirdAfterSwitch = one / three;
  Fiber::exitTo(p.host);
}

class FiberRounding : public ::testing::Test {
 protected:
  void TearDown() override { std::fesetround(FE_TONEAREST); }
};

TEST_F(FiberRounding, EachFiberKeepsItsOwnRoundingMode) {
  // 1/3 as a double: to nearest it is the value just below, upward the one just above.
  constexpr double kThirdNearest = 0x1.5555555555555p-2;
  constexpr double kThirdUpward = 0x1.5555555555556p-2;
  ASSERT_EQ(std::fegetround(), FE_TONEAREST);
  ASSERT_EQ(one / three, kThirdNearest);
  RoundingProbe p;
  Fiber fiber(Fiber::kDefaultStackBytes, &roundUpward, &p);
  p.fiber = &fiber;
  Fiber::switchTo(p.host, fiber);  // the fiber rounds upward, then leaves
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);
  EXPECT_EQ(one / three, kThirdNearest);
  std::fesetround(FE_DOWNWARD);
  Fiber::switchTo(p.host, fiber);
  EXPECT_EQ(p.modeAfterSwitch, FE_UPWARD);
  EXPECT_EQ(p.thirdAfterSwitch, kThirdUpward);
  EXPECT_EQ(std::fegetround(), FE_DOWNWARD);
}

}  // namespace
