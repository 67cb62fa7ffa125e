// The flight-plan manager's console command "FP": its registration, the listings of plans and
// navigation legs, the free legs, parallel track, roll-steering parameters and the commands that
// damage the Active plan for the next start.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "flightplan/fp.h"
#include "flightplan/fp_console.h"
#include "flightplan/fp_ops.h"
#include "fp_test_env.h"
#include "runtime/console.h"

namespace {

using fp::FlightSlot;

// Each test feeds one command line to the interpreter and checks the returned text, then often
// checks the plan records to prove the command acted and did not merely answer. Plans, roll
// parameters and the console sink are shared program state, so the fixture sets them up and puts
// them back around every test.
class FpConsoleTest : public fptest::SamplePlanTest, protected fptest::Fixes {
 protected:
  // The base set-up can skip or fail without leaving this method, so its outcome is tested before
  // the console is touched.
  void SetUp() override {
    SamplePlanTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    rt::ConsoleSetSink([this](const char* t) { console += t; });
    fp::FpRollParametersReset();
  }
  // The sink holds a pointer to this fixture, so the console is reset before the fixture goes
  // away. The roll parameters are reset here as well as in SetUp, so a changed gain cannot reach
  // another test.
  void TearDown() override {
    rt::ConsoleReset();
    fp::FpRollParametersReset();
    SamplePlanTest::TearDown();
  }

  std::string run(const char* line) { return fp::FpConsoleRun(line); }
  // Counts the digit runs that open the text or follow a space: "  7   8 " gives 2, and 12 counts
  // once because its 2 follows a digit. A number straight after a line break or a minus sign is
  // not counted.
  static int numbers(const std::string& text) {
    int n = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
      if (std::isdigit(static_cast<unsigned char>(text[i])) && (i == 0 || text[i - 1] == ' ')) ++n;
    return n;
  }
  static int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  // LSZH -> KLO -> LSGG flown as the Active plan, the leg to KLO active.
  void activePlan() {
    lookUpFixes();
    ASSERT_EQ(plan(lszh, {klo}, &lsgg), fp::FP_EXPAND_OK);
    // Index 0 of the navigation list is the origin LSZH, so the leg to KLO is 1.
    act->nav().setActiveLeg(1);
  }

  std::string console;
};

// Degrees and thousandths of a minute as the NAV listing shows a position.
std::string dm(db::Semicircles sc, const char* format, char plus, char minus) {
  // 2^31 semicircles are 180 degrees, or 10,800,000 thousandths of a minute, hence 198.84108
  // semicircles for each. Rounding comes before the split into degrees and minutes, so a value
  // just under a full degree carries over and never shows 60 minutes.
  const long v = std::lround(std::fabs(static_cast<double>(sc)) / 198.84108);
  char out[32];
  std::snprintf(out, sizeof out, format, static_cast<int>(v / 60000), static_cast<int>(v % 60000), sc < 0 ? minus : plus);
  return out;
}

TEST_F(FpConsoleTest, FpInitRegistersTheCommandWithTheConsole) {
  ASSERT_TRUE(rt::ConsoleHasCommand("FP"));
  const auto cmds = rt::ConsoleCommands();
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(cmds[0].title, "Flight Plan Manager");
  console.clear();
  // Dispatch writes its answer to the sink, unlike run(), which returns it. The lower-case name
  // also shows that the lookup ignores case.
  EXPECT_TRUE(rt::ConsoleDispatch("fp help"));
  EXPECT_NE(console.find("Roll         parameter value    adjust a roll steering parameter\r\n"), std::string::npos)
      << console;
}

TEST_F(FpConsoleTest, CommandsAreMatchedWholeAndBadArgumentsAreNamed) {
  struct Case {
    const char* line;
    const char* want;
  };
  // A line of separators alone counts as empty, and neither a shortened nor a lengthened command
  // word is accepted. LIST and NAV differ in their message because only LIST takes FLIGHTS.
  const Case cases[] = {
      {"", "No Command\r\n"},
      {" -.\t", "No Command\r\n"},
      {"HEL", "\r\nCommand 'HEL' is not recognized - enter 'HELP' for help\r\n"},
      {"LISTING ACT", "\r\nCommand 'LISTING' is not recognized - enter 'HELP' for help\r\n"},
      {"LIST", "Bad flight plan. Select from ACT, MOD, REM, LIBxx, and FLIGHTS.\r\n"},
      {"LIST XYZ", "Bad flight plan. Select from ACT, MOD, REM, LIBxx, and FLIGHTS.\r\n"},
      {"LIST LIB50", "Bad flight plan. Select from ACT, MOD, REM, LIBxx, and FLIGHTS.\r\n"},
      {"NAV FLIGHTS", "Bad flight plan. Select from ACT, MOD, REM, and LIBxx.\r\n"},
      {"nav", "Bad flight plan. Select from ACT, MOD, REM, and LIBxx.\r\n"},
      {"ROLL NOSUCH 1.5", "Bad roll steering parameter, NOSUCH\r\n"},
      {"ROLL", "Bad roll steering parameter, \r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.line), c.want) << c.line;
  const std::string help = run("help");
  // The line break before and the space after tie each word to the start of a help line, so a
  // mention inside a description does not count.
  for (const char* word : {"Help", "List", "Nav", "Ptk", "ActToMod", "ExecMod", "FreeList", "Roll"})
    EXPECT_NE(help.find(std::string("\r\n") + word + " "), std::string::npos) << word;
}

TEST_F(FpConsoleTest, ListShowsTheUiLegsAndPageRowsOfAPlan) {
  activePlan();
  const std::string out = run("LIST ACT");
  EXPECT_EQ(out.rfind("Leg <   >   ^   Lnk Type   Leg <", 0), 0u) << out;
  // Origin, destination and the waypoint, each with its links, map entry and kind.
  char row[64];
  // 255 stands for no link. The link to the next leg is read from the record, since it depends on
  // which free leg the waypoint was given.
  std::snprintf(row, sizeof row, "%-3d %-3d %-3d %-3d %-3d %5s", 0, 255, act->rec->next[0], 255, 0, "orgin");
  EXPECT_NE(out.find(row), std::string::npos) << out;
  // The kind is right-aligned in five columns, which is why "dest" has one space before it and
  // "wpt" two.
  EXPECT_NE(out.find(" dest"), std::string::npos);
  EXPECT_NE(out.find("  wpt"), std::string::npos);
  EXPECT_NE(out.find("Flight 0 UI Legs:\r\n"), std::string::npos);
  EXPECT_NE(out.find("  length = "), std::string::npos);
  EXPECT_GE(count(out, "\r\n>"), 3) << out;  // a row per flown leg
  EXPECT_NE(out.find("LSZH"), std::string::npos);
  EXPECT_NE(out.find("KLO"), std::string::npos);
  EXPECT_NE(out.find("LSGG"), std::string::npos);
  // An empty plan lists no legs and no rows.
  const std::string mod = run("list mod");
  EXPECT_EQ(count(mod, "\r\n>"), 0) << mod;
  EXPECT_EQ(count(mod, "orgin"), 0);
  EXPECT_NE(run("LIST FLIGHTS").find("0 0  "), std::string::npos);
}

TEST_F(FpConsoleTest, NavListsEveryNavigationLegWithItsPositions) {
  activePlan();
  const std::string out = run("NAV ACT");
  EXPECT_EQ(out.rfind("Flight 0 navigation:\r\n", 0), 0u) << out;
  char head[96];
  std::snprintf(head, sizeof head, "  Revision = %d   Length = 3   ActiveLeg = 1  ApprLevel = 0\r\n",
                act->nav().revision());
  EXPECT_NE(out.find(head), std::string::npos) << out;
  EXPECT_NE(out.find("  ApprType = 0   FAWPLeg = "), std::string::npos);
  EXPECT_EQ(count(out, "\r\n"), 7) << out;  // 4 heading lines and 3 legs
  // The KLO leg: its to fix in degrees and thousandths of minutes, a TF en route.
  const std::string want = "KLO   " + dm(klo.lat, "%2d'%05d%c ", 'N', 'S') + dm(klo.lon, "%3d'%05d%c ", 'E', 'W') +
                           "N +0   0.0    TF Enr 0000 Enr\r\n";
  EXPECT_NE(out.find(want), std::string::npos) << want << "\n" << out;
  EXPECT_NE(out.find("LSGG  " + dm(lsgg.lat, "%2d'%05d%c ", 'N', 'S')), std::string::npos) << out;
  // Checks the helper itself: 2^30 / 198.84108 rounds to 5,400,000, and dividing by 60,000 gives
  // 90 degrees with no remainder.
  EXPECT_EQ(dm(-(1 << 30), "%2d'%05d%c", 'N', 'S'), "90'00000S");
}

TEST_F(FpConsoleTest, FreeListShowsTheModifiedPlansFreeLegs) {
  std::string out = run("FREELIST");
  EXPECT_EQ(numbers(out), fp::kFreeLegs) << out;
  EXPECT_NE(out.find("  7   8 "), std::string::npos) << out;
  EXPECT_EQ(out.substr(out.size() - 2), "\r\n");
  ASSERT_NE(fp::SetOrigin(fp::FP_MOD, wpt("LSZH", db::WPT_AIRPORT)), fp::kNoLeg);
  ASSERT_NE(fp::InsertWaypoint(fp::FP_MOD, fp::UI_ORIGIN, wpt("KLO", db::WPT_VOR)), fp::kNoLeg);
  out = run("freelist");
  EXPECT_EQ(numbers(out), fp::FpSlot(fp::FP_MOD).freeCount);
  // Two legs were set but only KLO came off the free list; the origin has a fixed leg of its own.
  EXPECT_EQ(numbers(out), fp::kFreeLegs - 1);
}

TEST_F(FpConsoleTest, ActToModAndExecModCopyAndFlyThePlans) {
  activePlan();
  EXPECT_EQ(run("ACTTOMOD"), "");
  EXPECT_EQ(fp::FpModRecord().leg[fp::UI_ORIGIN].kind(), fp::UL_ORGIN);
  // Clearing the Active plan first proves that the origin found after EXECMOD came from the
  // Modified plan.
  fp::FpClearAct();
  EXPECT_EQ(fp::FpActRecord().leg[fp::UI_ORIGIN].kind(), fp::UL_EMPTY);
  EXPECT_EQ(run("EXECMOD"), "");
  EXPECT_EQ(fp::FpActRecord().leg[fp::UI_ORIGIN].kind(), fp::UL_ORGIN);
  EXPECT_GE(fp::FpSlot(fp::FP_ACT).nav().length(), 3);
  drain();
}

TEST_F(FpConsoleTest, ParallelTrackAnswers) {
  EXPECT_EQ(run("PTK 0"), "PTK mode deactivated, offset = 0nm.\r\n");
  EXPECT_EQ(run("PTK 2"), "Unable to activate PTK mode, offset = 2nm.\r\n");  // no plan flown
  EXPECT_EQ(run("PTK 300"), "Unable to activate PTK mode, offset = 300nm.\r\n");
  EXPECT_EQ(fp::FpPtkIsOn(), 0);
  drain();
}

TEST_F(FpConsoleTest, RollSetsANamedParameter) {
  EXPECT_EQ(run("ROLL GAIN 0.9"), "GAIN = 0.900000\r\n");
  // The value is read back under another spelling: names match in any case, while the answer
  // repeats the name as typed.
  EXPECT_DOUBLE_EQ(*fp::FpRollParameter("gain"), 0.9);
  EXPECT_EQ(run("roll bankLimit -25.5"), "bankLimit = -25.500000\r\n");
  EXPECT_DOUBLE_EQ(*fp::FpRollParameter("BANKLIMIT"), -25.5);
  EXPECT_EQ(run("ROLL INTERCEPT"), "INTERCEPT = 45.000000\r\n");  // no value: shown, not changed
  EXPECT_EQ(fp::FpRollParameter("NOSUCH"), nullptr);
}

TEST_F(FpConsoleTest, CorruptCommandsDamageTheActivePlanAndItsFile) {
  activePlan();
  FlightSlot& a = fp::FpSlot(fp::FP_ACT);
  EXPECT_EQ(run("CORRUPTDIRECTPROC"), "No direct-to leg to corrupt\r\n");  // next[5] is 255
  EXPECT_EQ(run("CORRUPTFPARRIVAL"), "Reboot now\r\n\r\n");
  EXPECT_EQ(a.rec->leg[fp::UI_ARRIVE].b[1], '1');
  // Gives the direct leg a made-up target, leg 9, so the command has something to damage; the link
  // is put back to none afterwards.
  a.rec->next[fp::UI_DIRECT] = 9;
  EXPECT_EQ(run("CORRUPTDIRECTPROC"), "Reboot now\r\n\r\n");
  EXPECT_EQ(a.rec->leg[9].legNumber(), 100);
  a.rec->next[fp::UI_DIRECT] = fp::kNoLeg;
  EXPECT_EQ(run("CORRUPTFPLINK"), "Reboot now\r\n\r\n");
  // 200 lies outside the range of plan legs, so the link check must reject the record.
  EXPECT_EQ(a.rec->next[fp::UI_ORIGIN], 200);
  EXPECT_FALSE(fp::FpRecordLinksValid(a.rec));

  // The next start reads the damaged file and does not fly it.
  drain();
  // Replays a start in order: state cleared, semaphores made, files read, then the manager
  // initialised from them.
  fp::FpReset();
  fp::FpCreateSems();
  fp::FpLibReadFiles();
  fp::FpInit(1);
  // The slot is fetched again rather than using the reference taken before the reset.
  EXPECT_TRUE(fp::FpRecordLinksValid(fp::FpSlot(fp::FP_ACT).rec));
  EXPECT_NE(fp::FpSlot(fp::FP_ACT).rec->next[fp::UI_ORIGIN], 200);
  EXPECT_EQ(fp::FpSlot(fp::FP_ACT).nav().activeLeg(), -1);
}

}  // namespace
