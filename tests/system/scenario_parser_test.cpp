/*
 * Feeds scenario text to the parser and checks what comes back, without starting a unit.
 * parseScenario takes the text itself plus a path used to label errors, and yields either the
 * commands in file order or one error with its line. loadScenario is tried only with a path that
 * cannot be read. Tests that walk kUnitKeys and kScenarioCommands take in new entries without
 * being edited, while the table of bad lines has to be extended by hand. The last two tests read
 * README.md and the scenario files from disk, so they also fail when those drift from the parser's
 * help.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "driver/key_names.h"
#include "driver/scenario.h"

namespace sim {
namespace {

TEST(ScenarioParser, ReadsEveryCommandWithItsLine) {
  const char* text =
      "# a comment\n"
      "\n"
      "key COM\n"
      "key LARGE_CW x3   # trailing comment\n"
      "key-code 0xE0 53\n"
      "key-code 28\n"
      "hold CLR 1250\n"
      "wait 200ms\r\n"
      "wait 5s\n"
      "wait 2min\n"
      "wait-text \"NEAREST \\\"APT\\\"\" 30s\n"
      "wait-text \"# not a comment\"\n"
      "wait-text \"C227\" 10min in 100 196 70 20\n"
      "wait-text \"SE\" in 0 0 10 10\n"
      "expect-text \"A B\"\n"
      "expect-no-text \"MSG\" in 100 0 220 200\n"
      "screenshot out/shot.PNG\n"
      "set-sim lat=47.5 lon=-122.25 gs=999 alt=3500 auto=0\n"
      "expect-file C:\\USER\\WAYPNT\n"
      "expect-file C:\\USER\\WAYPNT 0x4d5A 01\n"
      "  restart  \n";
  ParseResult r = parseScenario(text, "dir/a.scn");
  ASSERT_TRUE(r.ok()) << r.error->describe();
  const auto& c = r.scenario.commands;
  ASSERT_EQ(c.size(), 19u);

  EXPECT_EQ(c[0].kind, CommandKind::Key);
  EXPECT_EQ(c[0].line, 3);
  EXPECT_EQ(c[0].key, "COM");
  EXPECT_EQ(c[0].times, 1);
  EXPECT_EQ(c[1].times, 3);
  // The source text keeps the trailing comment even though the parser ignores it, so it is the
  // line as written and not rebuilt from the parsed fields.
  EXPECT_EQ(c[1].source, "key LARGE_CW x3   # trailing comment");
  // Key bytes are decimal unless they start with 0x: 53 here is the number fifty-three, unlike the
  // digits after expect-file, which are read as hex.
  EXPECT_EQ(c[2].bytes, (std::vector<uint8_t>{0xE0, 53}));
  EXPECT_EQ(c[3].bytes, (std::vector<uint8_t>{28}));
  EXPECT_EQ(c[4].kind, CommandKind::Hold);
  EXPECT_EQ(c[4].key, "CLR");
  EXPECT_EQ(c[4].ms, 1250u);
  EXPECT_EQ(c[5].ms, 200u);
  // This line ended in \r\n; the carriage return must not reach the source text or the unit of the
  // duration.
  EXPECT_EQ(c[5].source, "wait 200ms");
  EXPECT_EQ(c[6].ms, 5000u);
  EXPECT_EQ(c[7].ms, 120000u);
  EXPECT_EQ(c[8].kind, CommandKind::WaitText);
  EXPECT_EQ(c[8].text, "NEAREST \"APT\"");
  EXPECT_EQ(c[8].ms, 30000u);
  // A # between quotes belongs to the text; only one outside quotes starts a comment.
  EXPECT_EQ(c[9].text, "# not a comment");
  EXPECT_EQ(c[9].ms, kDefaultWaitTextMs);
  EXPECT_FALSE(c[9].inRegion);
  EXPECT_EQ(c[10].kind, CommandKind::WaitText);
  EXPECT_EQ(c[10].ms, 600000u);
  EXPECT_TRUE(c[10].inRegion);
  EXPECT_EQ(c[10].regionX, 100);
  EXPECT_EQ(c[10].regionY, 196);
  EXPECT_EQ(c[10].regionW, 70);
  EXPECT_EQ(c[10].regionH, 20);
  // The region may follow the text directly; the time-out then keeps its default instead of taking
  // the first region number.
  EXPECT_EQ(c[11].ms, kDefaultWaitTextMs);
  EXPECT_TRUE(c[11].inRegion);
  EXPECT_EQ(c[12].kind, CommandKind::ExpectText);
  EXPECT_EQ(c[12].text, "A B");
  EXPECT_EQ(c[13].kind, CommandKind::ExpectNoText);
  EXPECT_TRUE(c[13].inRegion);
  EXPECT_EQ(c[13].regionX, 100);
  EXPECT_EQ(c[13].regionH, 200);
  EXPECT_FALSE(c[12].inRegion);
  EXPECT_EQ(c[14].kind, CommandKind::Screenshot);
  EXPECT_EQ(c[14].text, "out/shot.PNG");
  EXPECT_EQ(c[15].kind, CommandKind::SetSim);
  // Settings are compared in the order they were typed. Exact comparison of the doubles is fine
  // because these values have exact binary forms.
  EXPECT_EQ(c[15].settings,
            (std::vector<std::pair<std::string, double>>{{"lat", 47.5}, {"lon", -122.25}, {"gs", 999}, {"alt", 3500}, {"auto", 0}}));
  EXPECT_EQ(c[16].kind, CommandKind::ExpectFile);
  EXPECT_EQ(c[16].text, "C:\\USER\\WAYPNT");
  EXPECT_TRUE(c[16].bytes.empty());
  // Hex digits are taken in pairs, in either case and with or without 0x, and the groups are
  // joined: 0x4d5A and 01 make three bytes.
  EXPECT_EQ(c[17].bytes, (std::vector<uint8_t>{0x4D, 0x5A, 0x01}));
  EXPECT_EQ(c[18].kind, CommandKind::Restart);
  EXPECT_EQ(c[18].line, 21);
}

// The third line also covers two edges: 90 and 180 are still accepted, and the last line needs no
// newline.
TEST(ScenarioParser, ExpectPosTakesDegreesAndAnOptionalDistance) {
  ParseResult r = parseScenario("expect-pos 47.5 -8.25\nexpect-pos -33.9 151.2 0.5 # ok\nexpect-pos 90 180", "p.scn");
  ASSERT_TRUE(r.ok()) << r.error->describe();
  const auto& c = r.scenario.commands;
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0].kind, CommandKind::ExpectPos);
  EXPECT_DOUBLE_EQ(c[0].lat, 47.5);
  EXPECT_DOUBLE_EQ(c[0].lon, -8.25);
  EXPECT_DOUBLE_EQ(c[0].nm, kDefaultPositionNm);
  EXPECT_DOUBLE_EQ(c[1].lat, -33.9);
  EXPECT_DOUBLE_EQ(c[1].nm, 0.5);
  EXPECT_DOUBLE_EQ(c[2].lon, 180.0);
}

TEST(ScenarioParser, EveryKeyNameIsAccepted) {
  for (const UnitKey& k : kUnitKeys) {
    ParseResult r = parseScenario("hold " + std::string(k.name) + " 600", "k.scn");
    ASSERT_TRUE(r.ok()) << k.name << ": " << r.error->describe();
    EXPECT_EQ(r.scenario.commands[0].key, k.name);
  }
}

// Each case gives the text, the line the error must name and a piece of its message. Only a piece
// is matched, so the rest of the wording can change freely. Many cases sit just past a limit, such
// as 256 for a byte or 999.5 where 999 is the highest speed. The case with both NOPE and ALSO_BAD
// shows that the first bad line is the one reported.
TEST(ScenarioParser, ReportsTheFirstBadLine) {
  struct Case {
    const char* text;
    int line;
    const char* messagePart;
  };
  const Case cases[] = {
      {"press COM", 1, "unknown command 'press'"},
      {"key", 1, "usage: key NAME"},
      {"key com", 1, "unknown key 'com'"},
      {"key COM x0", 1, "bad repeat count"},
      {"key COM 3", 1, "bad repeat count"},
      {"key COM x2 x3", 1, "usage"},
      {"key \"COM\"", 1, "unknown key"},
      {"# fine\n\nkey-code 256", 3, "bad key byte '256'"},
      {"key-code 0xG0", 1, "bad key byte"},
      {"key-code -1", 1, "bad key byte"},
      {"key-code 1 2 3", 1, "usage"},
      {"key-code", 1, "usage"},
      {"hold COM", 1, "usage"},
      {"hold COM soon", 1, "bad hold time"},
      {"hold PRESS 500", 1, "unknown key"},
      {"wait 5", 1, "bad duration '5'"},
      {"wait 5sec", 1, "bad duration"},
      {"wait -5s", 1, "bad duration"},
      {"wait 1.5s", 1, "bad duration"},
      {"wait 99999999999999min", 1, "bad duration"},
      {"wait", 1, "usage: wait"},
      {"wait 5s 6s", 1, "usage"},
      {"wait-text WAYPOINT", 1, "double quotes"},
      {"wait-text \"WAYPOINT\" 10", 1, "bad time-out"},
      {"wait-text \"\"", 1, "empty text"},
      {"wait-text \"A\" 5s 6s", 1, "usage"},
      {"wait-text \"A\" 5s in 1 2 3", 1, "usage"},
      {"wait-text \"A\" 5s in 1 2 0 4", 1, "the region is empty"},
      {"wait-text \"A\" in 1 2 3 4 5s", 1, "usage"},
      {"wait-text \"A\" at 1 2 3 4", 1, "usage"},
      {"expect-text \"OPEN", 1, "missing closing quote"},
      {"expect-text \"A\"B", 1, "blank must follow"},
      {"expect-text A\"B\"", 1, "quote inside a word"},
      {"expect-no-text \"A\" \"B\"", 1, "usage"},
      {"expect-text \"A\" in 1 2 3", 1, "usage"},
      {"expect-text \"A\" at 1 2 3 4", 1, "expected 'in X Y W H'"},
      {"expect-text \"A\" in 1 2 x 4", 1, "bad region value 'x'"},
      {"expect-no-text \"A\" in 0 0 321 4", 1, "bad region value '321'"},
      {"expect-no-text \"A\" in 0 0 0 4", 1, "the region is empty"},
      {"screenshot shot.bmp", 1, ".png"},
      {"screenshot .png", 1, ".png"},
      {"screenshot", 1, "usage"},
      {"set-sim", 1, "usage"},
      {"set-sim lat", 1, "KEY=VALUE"},
      {"set-sim hdg=90", 1, "unknown simulator setting 'hdg'"},
      {"set-sim lat=91", 1, "bad value for lat"},
      {"set-sim lon=abc", 1, "bad value for lon"},
      {"set-sim gs=nan", 1, "bad value for gs"},
      {"set-sim gs=999.5", 1, "bad value for gs '999.5' (0 .. 999): the simulator's speed field"},
      {"set-sim gs=2000", 1, "bad value for gs '2000' (0 .. 999)"},
      {"set-sim lat=1 lat=2", 1, "given twice"},
      {"set-sim auto=0.5", 1, "bad value for auto"},
      {"set-sim auto=2", 1, "bad value for auto"},
      {"set-sim lat=1 lon=1 trk=1 gs=1 alt=1 auto=1 lat=2", 1, "usage"},
      {"expect-pos 47", 1, "usage: expect-pos LAT LON [NM]"},
      {"expect-pos 47 8 1 2", 1, "usage"},
      {"expect-pos 91 8", 1, "bad latitude '91'"},
      {"expect-pos 47 -180.5", 1, "bad longitude"},
      {"expect-pos 47 8 0", 1, "bad distance '0'"},
      {"expect-pos 47 8 -1", 1, "bad distance"},
      {"expect-pos 47N 8E", 1, "bad latitude"},
      {"expect-pos \"47\" 8", 1, "bad latitude"},
      {"expect-pos 47 nan", 1, "bad longitude"},
      {"expect-file", 1, "usage"},
      {"expect-file /etc/passwd", 1, "unit path"},
      {"expect-file D:\\USER", 1, "unit path"},
      {"expect-file C:\\USER ABC", 1, "bad hex"},
      {"expect-file C:\\USER 0xZZ", 1, "bad hex"},
      {"restart now", 1, "usage: restart"},
      {"\"key\" COM", 1, "cannot be quoted"},
      {"key COM\nwait 1s\nkey NOPE\nkey ALSO_BAD", 3, "unknown key 'NOPE'"},
      {"wait 1s\r\nwait 2\r\n", 2, "bad duration"},
  };
  for (const Case& c : cases) {
    ParseResult r = parseScenario(c.text, "dir/bad.scn");
    // Has to be an ASSERT: the checks below dereference the error, which is absent when the text
    // parses.
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error->line, c.line) << c.text;
    EXPECT_NE(r.error->message.find(c.messagePart), std::string::npos)
        << c.text << " -> " << r.error->message;
    // The full form is path, line and message, for example "dir/bad.scn:3: " followed by the
    // message for the key-code 256 case.
    EXPECT_EQ(r.error->describe(), "dir/bad.scn:" + std::to_string(c.line) + ": " + r.error->message);
  }
  // The length is given because a string_view built from the bare literal would stop at the NUL
  // and hold only the valid first line. The 16 characters are 8 for "wait 1s" with its newline, 1
  // for the NUL and 7 for "key COM".
  ParseResult nul = parseScenario(std::string_view("wait 1s\n\0key COM", 16), "n.scn");
  ASSERT_FALSE(nul.ok());
  EXPECT_EQ(nul.error->line, 2);
}

// A scenario with nothing to do is valid: the result is ok with an empty command list, also when a
// line holds only a tab.
TEST(ScenarioParser, EmptyAndCommentOnlyFilesHaveNoCommands) {
  for (const char* text : {"", "\n\n", "# only\n   # comments\n\t\n"}) {
    ParseResult r = parseScenario(text, "e.scn");
    ASSERT_TRUE(r.ok()) << text;
    EXPECT_TRUE(r.scenario.commands.empty());
  }
}

TEST(ScenarioParser, MissingFileIsAnErrorOfTheFile) {
  ParseResult r = loadScenario("/dev/null/dir/none.scn");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error->line, 0);
  EXPECT_EQ(r.error->describe(), "/dev/null/dir/none.scn: cannot read the file");
}

TEST(ScenarioParser, Durations) {
  EXPECT_EQ(parseDuration("0ms"), 0u);
  EXPECT_EQ(parseDuration("200ms"), 200u);
  EXPECT_EQ(parseDuration("5s"), 5000u);
  EXPECT_EQ(parseDuration("2min"), 120000u);
  // The limit itself is accepted and one minute more is refused below. 527040 minutes times 60,000
  // is 31,622,400,000 ms, which does not fit in 32 bits.
  EXPECT_EQ(parseDuration("527040min"), kMaxDurationMs);
  // Only plain digits followed directly by ms, s or min in lower case count: no sign, blank,
  // exponent or missing number.
  for (const char* bad : {"", "ms", "5", "5 s", "5m", "5S", "s5", "+5s", "1e3ms", "527041min"})
    EXPECT_EQ(parseDuration(bad), std::nullopt) << bad;
}

// The text headless-sim --help prints names every command the parser takes, each at the start of
// a row of its table, and README.md carries that text unchanged: a command added to one but not
// the other, or a README edited apart from the program, fails here.
TEST(ScenarioParser, HelpNamesEveryCommandAndReadmeCarriesIt) {
  const std::string help(scenarioGrammar());
  // Proves that the parser really says "unknown command" for a word it does not know. The loop
  // looks for the absence of that phrase, so without this check a reworded message would let every
  // name pass.
  ParseResult none = parseScenario("press COM", "c.scn");
  ASSERT_FALSE(none.ok());
  ASSERT_NE(none.error->message.find("unknown command"), std::string::npos);
  for (std::string_view name : kScenarioCommands) {
    const ParseResult r = parseScenario(std::string(name), "c.scn");
    // A bare name may well fail, since most commands need arguments; any error will do except that
    // the command is unknown.
    if (!r.ok()) {
      EXPECT_EQ(r.error->message.find("unknown command"), std::string::npos) << r.error->message;
    }
    // The newline and two blanks tie the name to the start of a table row, and the blank after it
    // keeps the row of key-code from standing in for key.
    EXPECT_NE(help.find("\n  " + std::string(name) + " "), std::string::npos) << name << " is not in the help";
  }
  std::ifstream in(NAVSIM_README);
  ASSERT_TRUE(in) << NAVSIM_README;
  std::ostringstream readme;
  readme << in.rdbuf();
  // The help must appear in the README as one unbroken run, so even a changed blank or line break
  // fails.
  EXPECT_NE(readme.str().find(help), std::string::npos) << "README.md's scenario language is not the help's";
}

// README's worked examples are the scenario files the suite runs, word for word, so that one
// copied from README passes as they do.
TEST(ScenarioParser, ReadmeCarriesItsWorkedExamplesAsTheSuiteRunsThem) {
  const std::filesystem::path readmePath(NAVSIM_README);
  std::ifstream in(readmePath);
  ASSERT_TRUE(in) << NAVSIM_README;
  std::ostringstream readme;
  readme << in.rdbuf();
  for (const char* name : {"first_scenario.scn", "direct_to_lszb.scn"}) {
    std::ifstream file(readmePath.parent_path() / "scenarios" / name);
    ASSERT_TRUE(file) << name;
    std::ostringstream text;
    text << file.rdbuf();
    // The example is only parsed here, not run; this catches one the parser no longer accepts.
    ASSERT_TRUE(parseScenario(text.str(), name).ok()) << name;
    // The block must hold the whole file and nothing else. Its opening fence can carry no language
    // tag, and the file has to end in a newline for the closing fence to stand on its own line.
    EXPECT_NE(readme.str().find("```\n" + text.str() + "```\n"), std::string::npos) << name << " is not in README.md as it is";
  }
}

}  // namespace
}  // namespace sim
