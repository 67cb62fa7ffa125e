// The manager's entries that a console command or a test tool reaches before FpInit has run: at
// the first power-on, and after a restart (the console command "FP", registered at the earlier
// start, is still there). None of them may follow the slots' records, which do not exist yet;
// each answers that the plans are not ready, and nothing it does changes the plans read later.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "flightplan/fp.h"
#include "flightplan/fp_console.h"
#include "flightplan/fp_ops.h"
#include "fp_test_env.h"
#include "runtime/console.h"

namespace {

using fp::PlanRecord;

class FpNotStarted : public fptest::SamplePlanTest, protected fptest::Fixes {
 protected:
  void SetUp() override {
    SamplePlanTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    lookUpFixes();
  }
  void TearDown() override {
    rt::ConsoleReset();
    SamplePlanTest::TearDown();
  }
  // Power-on up to the flight plan page's start: the file store and the library files read, the
  // manager's semaphores made, FpInit not yet run (it waits for the database).
  static void powerOnBeforeInit() {
    fp::FpReset();
    rt::FileStoreReset();
    rt::FileInit();
    fp::FpCreateSems();
    fp::FpLibReadFiles();
  }
  std::string console;
};

TEST_F(FpNotStarted, EveryEntryAnswersThatThePlansAreNotReady) {
  // The drive holds an Active plan and a library plan, saved at an earlier start.
  const PlanRecord saved = fptest::planRecord(lszh, {klo}, lsgg);
  ASSERT_TRUE(fp::FpPutRecord(fp::FP_ACT, reinterpret_cast<const uint8_t*>(&saved)));
  PlanRecord lib = fptest::planRecord(lsgg, {}, lszh);
  std::memset(lib.tail, 0, sizeof lib.tail);
  const fp::FlightId libId = fp::FpLibAlloc();
  ASSERT_TRUE(fp::FpPutRecord(libId, reinterpret_cast<const uint8_t*>(&lib)));

  for (const bool restarted : {false, true}) {
    SCOPED_TRACE(restarted ? "after a restart" : "at the first power-on");
    if (!restarted) rt::ConsoleReset();  // the command comes with FpInit
    rt::ConsoleSetSink([this](const char* t) { console += t; });
    powerOnBeforeInit();
    ASSERT_EQ(fp::FpInitialised, 0u);
    ASSERT_EQ(fp::FpSlot(fp::FP_ACT).rec, nullptr) << "the state the entries are tested in";

    // Records: an empty plan, and false.
    for (const fp::FlightId id : {fp::FP_ACT, fp::FP_MOD, fp::FP_REM, fp::FP_SCR, libId,
                                  static_cast<fp::FlightId>(fp::FP_LIB_LAST)}) {
      PlanRecord got;
      std::memset(&got, 0xAA, sizeof got);
      EXPECT_FALSE(fp::FpGetRecord(id, reinterpret_cast<uint8_t*>(&got))) << int{id};
      EXPECT_EQ(got.originKind(), fp::UL_EMPTY) << int{id};
      EXPECT_EQ(got.next[fp::UI_ORIGIN], fp::UI_DEST) << int{id};
      EXPECT_EQ(got.next[fp::UI_DEST], fp::kNoLeg) << int{id};
    }
    for (const fp::FlightId id : {fp::FP_ACT, fp::FP_MOD, fp::FP_REM, libId})
      EXPECT_FALSE(fp::FpPutRecord(id, reinterpret_cast<const uint8_t*>(&lib))) << int{id};
    EXPECT_EQ(fp::FpStoreAct(), fp::FP_NONE);
    EXPECT_EQ(fp::FpStoreMod(), fp::FP_NONE);
    EXPECT_EQ(fp::FpStoreRem(), fp::FP_NONE);
    EXPECT_FALSE(fp::FpLibNearOrigin(fp::FP_ACT));
    EXPECT_FALSE(fp::FpModPending());
    EXPECT_FALSE(fp::FpOfferedPending());

    // The console: every command that reaches a plan, through the console's own dispatch when
    // the command is registered.
    for (const char* line : {"LIST ACT", "LIST MOD", "LIST REM", "LIST SCR", "LIST LIB", "LIST LIB49", "LIST FLIGHTS",
                             "NAV ACT", "NAV LIB3", "FREELIST", "ACTTOMOD", "EXECMOD", "PTK 3", "PTK 0",
                             "CORRUPTFPLINK", "CORRUPTFPARRIVAL", "CORRUPTDIRECTPROC"}) {
      EXPECT_EQ(fp::FpConsoleRun(line), "Flight plans are not ready yet\r\n") << line;
      if (restarted) {
        console.clear();
        ASSERT_TRUE(rt::ConsoleDispatch((std::string("FP ") + line).c_str())) << line;
        EXPECT_EQ(console, "Flight plans are not ready yet\r\n") << line;
      }
    }
    EXPECT_NE(fp::FpConsoleRun("HELP").find("ExecMod"), std::string::npos);
    EXPECT_NE(fp::FpConsoleRun("ROLL GAIN").find("GAIN = 0.75"), std::string::npos);
    EXPECT_NE(fp::FpConsoleRun("NOSUCH").find("is not recognized"), std::string::npos);

    // The manager starts on the plans as they were saved.
    fp::FpInit(1);
    EXPECT_EQ(std::memcmp(fp::FpActRecord().leg, saved.leg, sizeof saved.leg), 0);
    EXPECT_EQ(fp::FpLibrary().plan[libId - fp::FP_LIB_FIRST].originKind(), fp::UL_ORGIN);
    PlanRecord got;
    EXPECT_TRUE(fp::FpGetRecord(fp::FP_ACT, reinterpret_cast<uint8_t*>(&got)));
    EXPECT_EQ(std::memcmp(got.leg, saved.leg, sizeof saved.leg), 0);
    EXPECT_NE(fp::FpConsoleRun("LIST ACT").find("orgin"), std::string::npos);
  }
}

}  // namespace
