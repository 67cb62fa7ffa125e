/*
 * Runs the power-fail module against hooks that feed it a supply reading and record what it
 * orders. The fixture resets the OS layer, the module and the common data around each test, and
 * supply words reach the module through the shared I/O item. An event goes from pwrfSignal to
 * pwrfWaitEvent, whose result is then handed to pwrfMonitorStep for the verdict. The last test
 * puts that wait inside a scheduler task to check its time-outs on virtual time.
 */
#include "runtime/pwrf.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "runtime/cdts.h"
#include "runtime/os.h"
#include "runtime/port/scheduler.h"
#include "runtime/task_table.h"

namespace {

// SetUp does not reset this one, so it carries over between tests; a test that runs a monitor step
// on an event must set it first.
uint16_t supplyReading = 0;
std::vector<std::array<uint8_t, 4>> discreteCommands;
int powerDowns = 0;

class PwrfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::osReset();
    rt::pwrfReset();
    rt::CommonDataInit();
    discreteCommands.clear();
    powerDowns = 0;
    rt::PwrfHooks hooks;
    hooks.readSupply = [] { return supplyReading; };
    hooks.discreteCommand = [](const uint8_t c[4]) { discreteCommands.push_back({c[0], c[1], c[2], c[3]}); };
    hooks.powerDown = [] { ++powerDowns; };
    rt::pwrfSetHooks(hooks);
  }
  void TearDown() override {
    rt::pwrfSetHooks({});
    rt::pwrfReset();
    rt::CommonDataInit();
    rt::osReset();
  }
  // Publishes the I/O item with the given supply word at byte 20.
  void publishSupply(uint16_t word) {
    // The fixture object is new for each test, so the item is shared once per test, after SetUp's
    // CommonDataInit. A failed ASSERT leaves only this helper; the calling test goes on.
    if (!published) {
      ASSERT_EQ(rt::ShareCommonData(rt::CD_IO, io.data(), store.data(), 49, 0), 1);
      published = true;
    }
    // Low byte first: 9000 is 0x2328, stored as 0x28 at 20 and 0x23 at 21.
    io[20] = static_cast<uint8_t>(word);
    io[21] = static_cast<uint8_t>(word >> 8);
    ASSERT_EQ(rt::UpdateCommonData(rt::CD_IO), 1);
  }
  std::array<uint8_t, 49> io{}, store{};
  bool published = false;
};

TEST_F(PwrfTest, UninitialisedTheLockOnlyRecordsItsHolderAndWritesAreAllowed) {
  EXPECT_EQ(rt::writeAllowed(), 1);
  rt::writeLockObtain();
  rt::writeLockObtain();  // never blocks
  EXPECT_EQ(rt::pwrfState().holder, nullptr) << "off a table task there is no holder";
  rt::writeLockRelease();
  EXPECT_FALSE(rt::pwrfState().initialised);
  EXPECT_EQ(rt::pwrfState().timeout, 200);
}

TEST_F(PwrfTest, InitialisedWritesFollowTheSupplyWord) {
  rt::pwrfInit();
  EXPECT_TRUE(rt::pwrfState().initialised);
  EXPECT_EQ(rt::writeAllowed(), 0) << "no supply reading yet";
  publishSupply(9000);
  EXPECT_EQ(rt::writeAllowed(), 1);
  publishSupply(8999);
  EXPECT_EQ(rt::writeAllowed(), 0);
  // Must count as 65535; read as a signed 16-bit value it would be -1 and refuse writes.
  publishSupply(0xFFFF);
  EXPECT_EQ(rt::writeAllowed(), 1);
}

TEST_F(PwrfTest, AGlitchIsToleratedAndARealFailureLocksWritesForGood) {
  rt::pwrfInit();
  publishSupply(12000);
  // 228 x 44 = 10032: a glitch.
  supplyReading = 228;
  rt::pwrfSignal();
  ASSERT_TRUE(rt::pwrfWaitEvent());
  EXPECT_FALSE(rt::pwrfWaitEvent()) << "the event bit was taken";
  rt::pwrfMonitorStep(true);
  EXPECT_EQ(rt::pwrfState().supplyPowerState, 0);
  EXPECT_EQ(rt::pwrfState().timeout, 200);
  EXPECT_TRUE(discreteCommands.empty());
  EXPECT_FALSE(rt::pwrfState().shutdownLocked);
  EXPECT_EQ(rt::writeAllowed(), 1);
  // A quiet time-out then waits without limit.
  rt::pwrfMonitorStep(false);
  EXPECT_EQ(rt::pwrfState().timeout, -1);

  // 227 x 44 = 9988: the supply is failing.
  supplyReading = 227;
  rt::pwrfSignal();
  rt::pwrfMonitorStep(rt::pwrfWaitEvent());
  // One count less than the glitch is enough, so the limit lies above 9988 and not above 10032.
  EXPECT_EQ(rt::pwrfState().supplyPowerState, 2);
  const std::vector<std::array<uint8_t, 4>> expected = {{20, 0, 0, 0}, {19, 0, 1, 0}};
  EXPECT_EQ(discreteCommands, expected);
  EXPECT_EQ(powerDowns, 1);
  EXPECT_TRUE(rt::pwrfState().shutdownLocked);
  EXPECT_EQ(rt::writeAllowed(), 0) << "no write starts after the shutdown step";
}

TEST_F(PwrfTest, TheMonitorTaskWaitsWithItsTimeOut) {
  rt::Scheduler sched{rt::ClockMode::Virtual};
  rt::setSched(&sched);
  rt::taskTableReset();
  std::vector<std::pair<bool, uint64_t>> waits;
  // The first wait starts at 0 and times out at 200; the quiet step then removes the limit, so the
  // second wait can end only by a signal.
  const int task = sched.createTask("PWRF", 2, [&] {
    for (int i = 0; i < 2; ++i) {
      const bool event = rt::pwrfWaitEvent();
      waits.emplace_back(event, sched.nowMs());
      if (!event) rt::pwrfMonitorStep(false);
    }
  });
  sched.runExclusive([&] { sched.resume(task); });
  sched.advance(500);
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_EQ(waits[0], std::make_pair(false, uint64_t{200}));
  sched.advance(100000);
  EXPECT_EQ(waits.size(), 1u) << "after a time-out the wait has no limit";
  sched.interrupt([] { rt::pwrfSignal(); });
  sched.advance(1);
  ASSERT_EQ(waits.size(), 2u);
  EXPECT_TRUE(waits[1].first);
  // The task is ended while its scheduler is still the current one; the pointer is cleared next
  // because sched dies with this test.
  sched.shutdown();
  rt::setSched(nullptr);
  rt::taskTableReset();
}

}  // namespace
