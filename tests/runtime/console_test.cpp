// The console's command table: registration, dispatch of a typed line to its handler, and the
// console device's output through the board's console calls.
#include <gtest/gtest.h>

#include <string>

#include "runtime/console.h"
#include "runtime/port/hw.h"

namespace {

// The handlers below and the sink lambda capture nothing, so what they see is left in these
// globals, which SetUp puts back before each test.
std::string gOut;
std::string gLastLine;
int gLastDevice = -1;
int gCalls = 0;

// The brackets mark both ends of the rest of the line, so a stray blank or a lost line end shows
// in the output.
void echo(int device, const char* line) {
  ++gCalls;
  gLastDevice = device;
  gLastLine = line;
  rt::cliPrintf(device, "[%s]\r\n", line);
}
// Leaves gCalls alone: a count of 0 then shows that echo did not run in its place.
void other(int device, const char*) { rt::cliPutString(device, "other\r\n"); }

// The command table outlives a test, so it is emptied on both sides of each one.
class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::ConsoleReset();
    gOut.clear();
    gLastLine.clear();
    gLastDevice = -1;
    gCalls = 0;
    rt::ConsoleSetSink([](const char* text) { gOut += text; });
  }
  void TearDown() override { rt::ConsoleReset(); }
};

TEST_F(ConsoleTest, LineGoesToTheHandlerOfItsFirstWordWithTheRest) {
  ASSERT_TRUE(rt::cliRegisterCommand(echo, "FP", "Flight Plan Manager"));
  ASSERT_EQ(rt::ConsoleRegister(other, "graphics", "Graphics"), rt::kConsoleDevice);
  struct Case {
    const char* line;
    const char* rest;
  };
  // The word matches in either case and the blanks around it are dropped, but the rest is passed
  // on as typed: the second line keeps its line end.
  const Case cases[] = {
      {"FP LIST ACT", "LIST ACT"},
      {"  fp\tNAV mod\r\n", "NAV mod\r\n"},
      {"Fp", ""},
      {"FP   PTK 2", "PTK 2"},
  };
  for (const Case& c : cases) {
    gOut.clear();
    EXPECT_TRUE(rt::ConsoleDispatch(c.line)) << c.line;
    EXPECT_EQ(gLastLine, c.rest) << c.line;
    EXPECT_EQ(gLastDevice, rt::kConsoleDevice);
    EXPECT_EQ(gOut, std::string(1, '[').append(c.rest).append("]\r\n")) << c.line;
  }
  gOut.clear();
  EXPECT_TRUE(rt::ConsoleDispatch("GRAPHICS contextinfo"));
  EXPECT_EQ(gOut, "other\r\n");
  // A word that only starts like a command is not that command.
  gCalls = 0;
  gOut.clear();
  EXPECT_FALSE(rt::ConsoleDispatch("FPX LIST"));
  EXPECT_FALSE(rt::ConsoleDispatch("F"));
  EXPECT_EQ(gCalls, 0);
  EXPECT_NE(gOut.find("Unknown command 'FPX'"), std::string::npos) << gOut;
  EXPECT_NE(gOut.find("Unknown command 'F'"), std::string::npos) << gOut;
  // A blank line or a null one is refused like an unknown word, but without a message.
  gOut.clear();
  EXPECT_FALSE(rt::ConsoleDispatch(" \t\r\n"));
  EXPECT_FALSE(rt::ConsoleDispatch(nullptr));
  EXPECT_EQ(gOut, "");
}

TEST_F(ConsoleTest, HelpListsTheCommandsWithTheirTitles) {
  rt::ConsoleRegister(echo, "FP", "Flight Plan Manager");
  rt::ConsoleRegister(other, "eeprom", "EEPROM");
  EXPECT_TRUE(rt::ConsoleDispatch("help"));
  // The word is padded to 16 columns: 2 letters and 14 blanks here, 6 and 10 for eeprom.
  EXPECT_NE(gOut.find("FP              Flight Plan Manager\r\n"), std::string::npos) << gOut;
  EXPECT_NE(gOut.find("eeprom          EEPROM\r\n"), std::string::npos) << gOut;
  EXPECT_LT(gOut.find("FP "), gOut.find("eeprom"));
  EXPECT_EQ(gCalls, 0);
}

TEST_F(ConsoleTest, RegistrationRefusesBadEntriesAndReplacesARegisteredWord) {
  EXPECT_EQ(rt::ConsoleRegister(nullptr, "X", "t"), -1);
  EXPECT_EQ(rt::ConsoleRegister(echo, nullptr, "t"), -1);
  EXPECT_EQ(rt::ConsoleRegister(echo, "", "t"), -1);
  EXPECT_EQ(rt::ConsoleRegister(echo, "TWO WORDS", "t"), -1);
  EXPECT_EQ(rt::ConsoleRegister(echo, "ABCDEFGHIJKLMNOP", "t"), -1);  // 16 characters
  EXPECT_TRUE(rt::ConsoleCommands().empty());

  // Started again, a module registers its word again: one entry, the latest handler.
  ASSERT_EQ(rt::ConsoleRegister(echo, "FP", "old"), rt::kConsoleDevice);
  // fp finds the entry made as FP, so the call succeeds and swaps handler and title in place.
  ASSERT_EQ(rt::ConsoleRegister(other, "fp", "Flight Plan Manager"), rt::kConsoleDevice);
  ASSERT_EQ(rt::ConsoleCommands().size(), 1u);
  EXPECT_EQ(rt::ConsoleCommands()[0].title, "Flight Plan Manager");
  rt::ConsoleDispatch("FP x");
  EXPECT_EQ(gOut, "other\r\n");
  EXPECT_EQ(gCalls, 0);

  // FP already takes one entry, so counting from 1 fills the table exactly and FULL finds no room.
  // The check for c31 needs a table of at least 32 entries.
  for (int i = 1; i < rt::kConsoleCommands; ++i)
    EXPECT_EQ(rt::ConsoleRegister(echo, std::string(1, 'C').append(std::to_string(i)).c_str(), "t"), rt::kConsoleDevice) << i;
  EXPECT_EQ(rt::ConsoleRegister(echo, "FULL", "t"), -1);
  EXPECT_TRUE(rt::ConsoleHasCommand("c31"));
  EXPECT_FALSE(rt::ConsoleHasCommand("FULL"));
}

TEST_F(ConsoleTest, OutputGoesToTheSinkWholeAndIsDroppedWithoutOne) {
  // Long enough to show that formatting does not cut the text at a small fixed buffer.
  const std::string longText(5000, 'x');
  rt::cliPrintf(rt::kConsoleDevice, "%s|%d\r\n", longText.c_str(), 42);
  EXPECT_EQ(gOut, longText + "|42\r\n");
  gOut.clear();
  rt::cliPuts("User db is reinitialized \r\n");
  // Device 7 is not the console, so its text must be missing from gOut.
  rt::cliPutString(7, "not the console device");
  EXPECT_EQ(gOut, "User db is reinitialized \r\n");

  rt::ConsoleSetSink(nullptr);
  gOut.clear();
  rt::cliPuts("nobody reads this");
  rt::ConsoleRegister(echo, "FP", "Flight Plan Manager");
  EXPECT_TRUE(rt::ConsoleDispatch("FP LIST"));  // the command still runs
  EXPECT_EQ(gCalls, 1);
  EXPECT_EQ(gOut, "");
}

}  // namespace
