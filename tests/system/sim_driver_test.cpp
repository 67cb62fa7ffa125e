/*
 * Runs the simulated unit through SimDriver and checks what comes out of it: dates parsed, key
 * bytes with their arrival times, signals, frames, drive paths, screenshots and scenario results.
 * Time in these tests is the unit's own clock, which starts at 0 with each driver or restart and
 * moves on through wait, hold and repeated keys, so arrival times can be compared exactly. The
 * fixture lets the start-up pass and marks the length of the key log; a test then looks at what
 * was added after the mark. A restart empties that log, so marks taken earlier no longer fit it.
 */
#include "driver/sim_driver.h"

#include <gtest/gtest.h>

#include "support/signal_recorder.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <stdexcept>

#include "runtime/port/hw.h"
#include "driver/scenario.h"
#include "graphics/palette.h"
#include "png_reader.h"

namespace sim {
namespace {


// Compares by value, so a test can hold a whole list of arrivals, bytes and times together,
// against the expected one.
struct KeyByte {
  uint8_t byte;
  uint64_t timeMs;
  bool operator==(const KeyByte&) const = default;
};

// Key bytes that reached the keyboard driver, with the virtual time of arrival.
std::vector<KeyByte> keyBytes() {
  std::vector<KeyByte> out;
  for (const rt::KeyInput& k : rt::keyInputLog()) out.push_back({k.byte, k.timeMs});
  return out;
}

// Drops the arrival times, for the tests where the order of the bytes matters and the moment does
// not.
std::vector<uint8_t> bytesOnly(const std::vector<KeyByte>& v) {
  std::vector<uint8_t> out;
  for (const KeyByte& k : v) out.push_back(k.byte);
  return out;
}

TEST(SimDriver, CalendarDatesOfTheDateOption) {
  // Seconds since 1970-01-01 counted by hand: whole years of 365 days and the leap days among
  // them (14 to 2026, 7 to 2000, 32 to 2100).
  constexpr int64_t k2026 = (56 * 365 + 14) * 86400LL;
  // 2025 has 365 days, so its start lies that many days before 2026's. The leap-day case below
  // counts back from here: 1 March to 31 December is 306 days, and one minute less gives 23:59 on
  // 29 February 2024.
  constexpr int64_t k2025 = k2026 - 365 * 86400LL;
  // The accepted years run from 2000 to 2099, with the first and last minute tried and the day on
  // either side refused. An empty optional stands for a refused text.
  struct Case {
    const char* text;
    std::optional<int64_t> seconds;
  } cases[] = {
      {"2026-01-01", k2026},
      {"2025-02-01T12:34", k2025 + 31 * 86400 + 12 * 3600 + 34 * 60},
      {"2024-02-29T23:59", k2025 - 306 * 86400 - 60},  // a leap day, a minute before 1 March
      {"2000-01-01", (30 * 365 + 7) * 86400LL},
      {"2099-12-31T23:59", (130 * 365 + 32) * 86400LL - 60},
      {"2025-02-29", std::nullopt},
      {"2026-04-31", std::nullopt},
      {"2026-13-01", std::nullopt},
      {"2026-00-10", std::nullopt},
      {"2026-01-01T24:00", std::nullopt},
      {"2026-01-01T12:60", std::nullopt},
      {"2026-01-01T12", std::nullopt},
      {"2026-01-01 12:00", std::nullopt},
      {"2026-1-1", std::nullopt},
      {"1999-12-31", std::nullopt},
      {"2100-01-01", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parseCalendarDate(c.text), c.seconds) << c.text;
}

TEST(SimDriver, IdleMinuteIsTheSameOnEveryRun) {
  struct Run {
    std::vector<testsupport::SentSignal> signals;
    uint64_t switches = 0, now = 0;
    rt::Frame frame{};
  };
  // The recorder is made before the driver, so it is there while the driver is constructed, and it
  // is destroyed after it. Both end with the lambda, hence the results are copied into Run.
  auto run = [] {
    Run r;
    testsupport::SignalRecorder recorder;
    SimDriver d;
    d.wait(60'000);
    r.signals = recorder.sentTo(0);
    // The list is grouped by the number given to sentTo, not by time across the whole run; both
    // runs are gathered in the same order, so entry i of one belongs to entry i of the other.
    for (uint32_t type = 1; type <= 40; ++type) {
      std::vector<testsupport::SentSignal> to = recorder.sentTo(type);
      r.signals.insert(r.signals.end(), to.begin(), to.end());
    }
    r.switches = d.firmware().scheduler().switches();
    r.now = d.nowMs();
    r.frame = d.frame();
    return r;
  };
  Run a = run(), b = run();
  EXPECT_EQ(a.now, 60'000u);
  EXPECT_EQ(a.now, b.now);
  EXPECT_GT(a.switches, 0u);
  EXPECT_EQ(a.switches, b.switches);
  EXPECT_TRUE(a.frame == b.frame) << "the same screen after the same minute";
  // Two runs that recorded nothing would also compare equal, so a minute must first show plenty of
  // signals. The equal sizes are asserted because the loop indexes both lists by the length of the
  // first.
  ASSERT_GT(a.signals.size(), 1000u);
  ASSERT_EQ(a.signals.size(), b.signals.size());
  for (size_t i = 0; i < a.signals.size(); ++i) {
    const testsupport::SentSignal &x = a.signals[i], &y = b.signals[i];
    ASSERT_TRUE(x.signal == y.signal && x.from == y.from && x.to == y.to && x.timeMs == y.timeMs &&
                x.payload == y.payload)
        << "signal #" << i << ": " << x.signal << " from " << std::hex << x.from << " to " << x.to << std::dec
        << " at " << x.timeMs << " ms";
  }
}

// With a peer that acts on its own in wall time, the unit's time never runs ahead of the wall
// clock, however fast the host could run it (an idle unit's seconds take milliseconds unpaced).
TEST(SimDriver, AWallTimePeerKeepsTheUnitAtTheWallsPace) {
  // Taken before the driver exists, so the wall time measured covers its construction too and
  // can't come out shorter than the time the unit has been running.
  const auto start = std::chrono::steady_clock::now();
  SimOptions o;
  o.wallTimePeer = true;
  SimDriver d(o);
  // The pace is checked after each 700 ms step, not just at the end, so a unit that ran ahead
  // early and was held back later would still fail.
  for (int i = 0; i < 4; ++i) {
    d.wait(700);
    const auto wall = std::chrono::steady_clock::now() - start;
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(wall).count(), static_cast<int64_t>(d.nowMs()));
  }
  EXPECT_EQ(d.nowMs(), 2800u);
}

// A unit past its start-up (the key process runs, the start-up's own key byte is in), with the
// key bytes that arrive from now on.
class DriverTest : public testing::Test {
 protected:
  void SetUp() override {
    d.wait(kStartUpMs);
    // The log already holds what arrived during start-up; newKeyBytes skips that many entries.
    mark_ = keyBytes().size();
  }
  std::vector<KeyByte> newKeyBytes() const {
    auto all = keyBytes();
    // After a restart the log can be shorter than mark_. The min then gives an empty list instead
    // of an iterator beyond the end.
    return {all.begin() + static_cast<long>(std::min(mark_, all.size())), all.end()};
  }
  static constexpr uint64_t kStartUpMs = 5000;
  SimDriver d;
  size_t mark_ = 0;
};

TEST_F(DriverTest, KeysReachTheKeyProcessAsTheirBytes) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // Keys send one byte and knobs send 0xE0 first. The prefix is what tells them apart: 75 alone is
  // CLR, while 0xE0, 75 is LARGE_CCW.
  const Case cases[] = {
      {"COM", {76}},          {"FN", {1}},
      {"LINE1", {67}},        {"LINE5", {63}},
      {"NRST", {80}},         {"INFO", {81}},
      {"CLR", {75}},          {"LARGE_CCW", {0xE0, 75}},
      {"LARGE_CW", {0xE0, 77}}, {"SMALL_CCW", {0xE0, 80}},
      {"SMALL_CW", {0xE0, 72}}, {"PUSH", {0xE0, 53}},
  };
  for (const Case& c : cases) {
    // The log is read straight after key() with no wait between, so key() must not return before
    // its bytes have arrived.
    size_t before = keyBytes().size();
    d.key(c.name);
    auto got = keyBytes();
    ASSERT_GE(got.size(), before) << c.name;
    EXPECT_EQ(bytesOnly({got.begin() + static_cast<long>(before), got.end()}), c.bytes) << c.name;
  }
  // ENTER has no name that key() accepts; its byte goes in through keyCode(), as the raw code test
  // does.
  EXPECT_THROW(d.key("ENTER"), std::invalid_argument);
}

TEST_F(DriverTest, RepeatedKeysAreAHundredMillisecondsApart) {
  uint64_t t0 = d.nowMs();
  d.key("COM", 3);
  EXPECT_EQ(newKeyBytes(),
            (std::vector<KeyByte>{{rt::KEY_COM, t0}, {rt::KEY_COM, t0 + 100}, {rt::KEY_COM, t0 + 200}}));
}

TEST_F(DriverTest, HeldKeyRepeatsAfterHalfASecondThenEveryTenthAndOnRelease) {
  uint64_t t0 = d.nowMs();
  d.hold("COM", 1250);
  std::vector<KeyByte> want;
  // Eight repeats, at 500, 600 and so on to 1200 ms, then one more byte on release at 1250 ms:
  // nine entries in all.
  for (uint64_t t = 500; t <= 1200; t += 100) want.push_back({rt::KEY_COM, t0 + t});
  want.push_back({rt::KEY_COM, t0 + 1250});
  EXPECT_EQ(newKeyBytes(), want);
  EXPECT_EQ(d.nowMs(), t0 + 1250);

  // A knob held sends the prefix before every repeat (a repeat due at the moment of release
  // still fires first); a hold shorter than the first repeat sends once, on release.
  uint64_t t1 = d.nowMs();
  d.hold("LARGE_CW", 600);
  d.hold("CLR", 499);
  auto got = newKeyBytes();
  // The log still counts from SetUp, so the nine COM entries come first. The knob adds three pairs
  // (500, 600 and the release at 600) and CLR one byte, which makes 7.
  ASSERT_EQ(got.size(), want.size() + 7);
  EXPECT_EQ(std::vector<KeyByte>(got.begin() + static_cast<long>(want.size()), got.end()),
            (std::vector<KeyByte>{{rt::KEY_PREFIX, t1 + 500},
                                  {rt::KNOB_LARGE_CW, t1 + 500},
                                  {rt::KEY_PREFIX, t1 + 600},
                                  {rt::KNOB_LARGE_CW, t1 + 600},
                                  {rt::KEY_PREFIX, t1 + 600},
                                  {rt::KNOB_LARGE_CW, t1 + 600},
                                  {rt::KEY_CLR, t1 + 600 + 499}}));
}

TEST_F(DriverTest, RawKeyCodesArePostedAsGiven) {
  d.keyCode({rt::KEY_PREFIX, rt::KNOB_PUSH});
  d.keyCode({rt::KEY_ENTER});
  EXPECT_EQ(bytesOnly(newKeyBytes()), (std::vector<uint8_t>{rt::KEY_PREFIX, rt::KNOB_PUSH, rt::KEY_ENTER}));
}

TEST_F(DriverTest, UnitPathsLandOnTheDrive) {
  // The drive letter is taken in either case, both kinds of slash separate folders, and a path
  // without a drive letter starts at the drive's root. The case of the names is kept as written.
  EXPECT_EQ(d.unitPath("C:\\USER\\WAYPNT"), d.drive() / "USER" / "WAYPNT");
  EXPECT_EQ(d.unitPath("c:/User/WayPnt.Dat"), d.drive() / "User" / "WayPnt.Dat");
  EXPECT_EQ(d.unitPath("C:\\"), d.drive());
  EXPECT_EQ(d.unitPath("IMAGES\\A.PCX"), d.drive() / "IMAGES" / "A.PCX");
}

TEST_F(DriverTest, RestartKeepsTheDriveAndStartsAFreshFirmware) {
  const auto drive = d.drive();
  const auto profile = d.profilePath();
  d.key("COM");
  ASSERT_EQ(bytesOnly(newKeyBytes()), (std::vector<uint8_t>{rt::KEY_COM}));
  std::filesystem::create_directories(d.unitPath("C:\\USER"));
  // The temporary stream closes at the end of this statement, so the file is written out before
  // the restart.
  std::ofstream(d.unitPath("C:\\USER\\MARK")) << "kept";

  d.restart();
  EXPECT_EQ(d.drive(), drive);
  EXPECT_EQ(d.profilePath(), profile);
  EXPECT_TRUE(d.firmware().running());
  EXPECT_EQ(d.nowMs(), 0u);          // a new clock
  EXPECT_TRUE(keyBytes().empty());  // a new key process
  std::ifstream in(d.unitPath("C:\\USER\\MARK"));
  std::string s;
  in >> s;
  EXPECT_EQ(s, "kept");
  d.wait(kStartUpMs);
  // A fresh mark is needed because mark_ was measured on the log of the firmware before the
  // restart.
  size_t mark = keyBytes().size();
  d.key("VOR");
  auto after = keyBytes();
  ASSERT_EQ(after.size(), mark + 1);
  EXPECT_EQ(after.back().byte, 77);
}

TEST_F(DriverTest, ScreenshotIsThePaletteImageOfTheFrame) {
  // Beside the drive folder rather than in it, so the picture does not become part of what the
  // unit sees on its drive.
  const auto file = d.drive().parent_path() / "shot.png";
  d.screenshot(file);
  // No time passes between the screenshot and this call, so both show the same frame.
  rt::Frame f = d.frame();
  ReadPng png = readPng(file);
  EXPECT_EQ(png.width, 320u);
  EXPECT_EQ(png.height, 240u);
  EXPECT_EQ(png.colourType, 3);
  ASSERT_EQ(png.rgb.size(), f.size() * 3);
  // The reader gives three bytes per pixel, so pixel i of the frame, a palette index, is compared
  // with bytes 3i to 3i + 2.
  for (size_t i = 0; i < f.size(); ++i) {
    const gfx::Rgb& c = gfx::Palette()[f[i]];
    ASSERT_TRUE(png.rgb[3 * i] == c.r && png.rgb[3 * i + 1] == c.g && png.rgb[3 * i + 2] == c.b)
        << "pixel " << i;
  }
  // /dev/null is not a folder, so no file can be made below it and the failure must come out as an
  // exception.
  EXPECT_THROW(d.screenshot("/dev/null/dir/shot.png"), std::runtime_error);
}

TEST(ScenarioRun, RunsCommandsAndStopsAtTheFirstFailure) {
  // One driver serves all the cases, so the clock, the screen and the files carry over from each
  // case to the next.
  SimDriver d;
  const auto dir = d.drive().parent_path();
  std::filesystem::create_directories(d.unitPath("C:\\USER"));
  std::ofstream(d.unitPath("C:\\USER\\DATA"), std::ios::binary) << "\x4D\x5A\x01";

  struct Case {
    const char* text;
    int failLine;  // 0: passes
    const char* reasonPart;
  };
  // The bytes given to expect-file need only match the start of the file: 4D5A passes for 4D 5A
  // 01, while 4D5A0102 asks for more than it holds. Without bytes a folder will do as well.
  const Case cases[] = {
      {"key COM x2\nwait 1s\nexpect-file C:\\USER\\DATA 4D5A\nexpect-file C:\\USER", 0, ""},
      {"screenshot sub/a.png\nexpect-file C:\\USER\\DATA 4D5A0102", 2,
       "starts with 4D5A01, expected 4D5A0102"},
      {"wait 1s\nexpect-file C:\\USER\\NONE", 2, "no such file"},
      {"expect-file C:\\USER 00", 1, "not a file"},
      {"wait 1s\nexpect-text \"WAYPOINT\"\nwait 1s", 2, "is not on the screen"},
      {"wait-text \"WAYPOINT\" 1s", 1, "did not appear within 1000 ms"},
      // The COM frequency at the top left of the start-up screen: found in a region round it,
      // not in one beside it.
      {"wait 3s\nwait-text \"118.000\" 1s in 0 0 100 30", 0, ""},
      {"wait 3s\nwait-text \"118.000\" 1s in 100 0 220 100", 2, "did not appear within 1000 ms"},
  };
  for (const Case& c : cases) {
    ParseResult p = parseScenario(c.text, dir / "t.scn");
    ASSERT_TRUE(p.ok()) << p.error->describe();
    auto failure = runScenario(p.scenario, d, RunOptions{dir / "out"});
    if (c.failLine == 0) {
      EXPECT_FALSE(failure) << failure->describe();
      continue;
    }
    ASSERT_TRUE(failure) << c.text;
    EXPECT_EQ(failure->line, c.failLine) << c.text;
    // Lines count from 1 and commands from 0. The two match because each line of these texts holds
    // exactly one command.
    EXPECT_EQ(failure->command, p.scenario.commands[static_cast<size_t>(c.failLine - 1)].source);
    EXPECT_NE(failure->reason.find(c.reasonPart), std::string::npos) << failure->reason;
  }
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "out" / "sub" / "a.png"));
}

}  // namespace
}  // namespace sim
