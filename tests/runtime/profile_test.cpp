#include "runtime/port/profile.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "runtime/port/fs_port.h"

#include "support/file_io.h"
#include "support/fork_alone.h"
#include "support/temp_dir.h"
#include "support/time_spent.h"

namespace {

// A file or folder `name` in this program's folder.
std::filesystem::path tempFile(const char* name) {
  static const std::filesystem::path dir = testsupport::FreshTempDir("navsim-profile");
  return dir / name;
}

using testsupport::ReadFile;
using testsupport::WriteFile;
std::filesystem::path freshDir(const char* name) {
  auto dir = tempFile(name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

TEST(FileProfile, ValuesSurviveAFlushAndReload) {
  auto f = tempFile("a.ini");
  std::filesystem::remove(f);
  {
    rt::FileProfile p(f);
    p.writeInt("Settings", "MapCom", 3);
    p.writeString("Settings", "Name", "x=y");
    p.flush();
  }
  rt::FileProfile p(f);
  EXPECT_EQ(p.readInt("Settings", "MapCom", 0), 3);
  EXPECT_EQ(p.readString("Settings", "Name").value_or(""), "x=y");
  EXPECT_EQ(p.readInt("Settings", "MapZr", 7), 7);
}

TEST(FileProfile, GarbageGivesDefaults) {
  auto f = tempFile("b.ini");
  {
    std::ofstream o(f, std::ios::binary);
    o << "\x01\x02garbage\n[Settings\nMapCom=abc\nMapZr= 12 \n=5\nnosection\n[Settings]\nMapZr=99999999999999999999999\n";
  }
  rt::FileProfile p(f);
  EXPECT_EQ(p.readInt("Settings", "MapCom", 0), 0);
  EXPECT_EQ(p.readInt("Settings", "MapZr", 4), 4);
  rt::FileProfile missing(tempFile("does-not-exist.ini"));
  EXPECT_FALSE(missing.readString("Settings", "MapCom").has_value());
}

TEST(FileProfile, AGarbledFileIsKeptAsideBeforeAFlushReplacesIt) {
  const auto dir = freshDir("kept");
  const auto f = dir / "c.ini";
  const std::string garbled = "[Settings]\nMapCom=2\n\x01\x02 not a line\n";
  WriteFile(f, garbled);
  {
    rt::FileProfile p(f);
    EXPECT_EQ(p.readInt("Settings", "MapCom", 0), 2);
    p.writeInt("Settings", "MapZr", 1);
    p.flush();
  }
  EXPECT_EQ(ReadFile<std::string>(dir / "c.ini.bad"), garbled);
  EXPECT_EQ(rt::FileProfile(f).readInt("Settings", "MapZr", 0), 1);

  // A second garbled file does not replace the first copy; a clean file is not copied. (Each
  // written by hand without the second copy: beside a copy, a file that does not check is
  // damaged, whatever it holds.)
  std::filesystem::remove(dir / "c.ini.copy");
  WriteFile(f, garbled + "again\n");
  { rt::FileProfile p(f); }
  EXPECT_EQ(ReadFile<std::string>(dir / "c.ini.bad"), garbled);
  EXPECT_EQ(ReadFile<std::string>(dir / "c.ini.bad1"), garbled + "again\n");
  std::filesystem::remove(dir / "c.ini.copy");
  WriteFile(f, "[Settings]\nMapCom=1\n");
  { rt::FileProfile p(f); }
  EXPECT_FALSE(std::filesystem::exists(dir / "c.ini.bad2"));
}

TEST(FileProfile, AFlushThatCannotReplaceTheFileLeavesNoTemporary) {
  auto dir = tempFile("blocked");
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "c.ini");  // a folder where the file should be
  rt::FileProfile p(dir / "c.ini");
  p.writeInt("Settings", "MapCom", 1);
  p.flush();
  EXPECT_FALSE(std::filesystem::exists(dir / "c.ini.tmp"));
  EXPECT_EQ(p.readInt("Settings", "MapCom", 0), 1);
}

// A settings file cut short or changed is told once and kept aside; its second copy takes its
// place, or the defaults when that copy is damaged too.
TEST(FileProfile, DamageIsDetectedReportedAndKeptAside) {
  const auto dir = freshDir("damage");
  const auto f = dir / "s.ini";
  {
    rt::FileProfile p(f);
    p.writeString("Map", "MapCom", "1");
    p.writeString("Settings", "SysModeTypefuel_full", "18.1");
    p.writeString("Settings", "SysModeTypemin_bright", "0.3");
    p.writeString("Settings", "XPDR_SQUAWK", "4095");
    p.flush();
  }
  const std::string good = ReadFile<std::string>(f);
  ASSERT_EQ(ReadFile<std::string>(dir / "s.ini.copy"), good);
  // The lines of the file, each with its end.
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < good.size();) {
    const std::size_t end = good.find('\n', at) + 1;
    lines.push_back(good.substr(at, end - at));
    at = end;
  }
  auto without = [&](std::size_t from) {
    std::string t;
    for (std::size_t i = 0; i < from; ++i) t += lines[i];
    return t;
  };
  auto replaced = [&](const std::string& what, const std::string& with) {
    std::string t = good;
    t.replace(t.find(what), what.size(), with);
    return t;
  };
  struct Case {
    const char* what;
    std::string damaged;
  } cases[] = {
      {"cut after the second section", without(lines.size() - 5)},
      {"only its last line gone", without(lines.size() - 1)},
      {"a flipped key name", replaced("SysModeTypefuel_full", "SysModeTypefuel_fulm")},
      {"a flipped value", replaced("4095", "4097")},
      {"a line lost in the middle", replaced("[Map]\n", "")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* leftover : {"s.ini.bad", "s.ini.bad1", "s.ini.copy.bad"}) std::filesystem::remove(dir / leftover);
    WriteFile(f, c.damaged);
    WriteFile(dir / "s.ini.copy", good);
    ::testing::internal::CaptureStderr();
    {
      rt::FileProfile p(f);
      EXPECT_EQ(p.readString("Settings", "SysModeTypefuel_full").value_or(""), "18.1");
      EXPECT_EQ(p.readString("Settings", "XPDR_SQUAWK").value_or(""), "4095");
      EXPECT_EQ(p.readString("Map", "MapCom").value_or(""), "1");
      EXPECT_FALSE(p.readString("Settings", "SysModeTypefuel_fulm").has_value());
    }
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("s.ini is damaged"), std::string::npos) << said;
    EXPECT_NE(said.find("its second copy used"), std::string::npos) << said;
    EXPECT_EQ(said.find("is damaged"), said.rfind("is damaged")) << "told once: " << said;
    EXPECT_EQ(ReadFile<std::string>(dir / "s.ini.bad"), c.damaged);
    // The file is whole again, and says nothing at the next start.
    EXPECT_EQ(ReadFile<std::string>(f), good);
    ::testing::internal::CaptureStderr();
    { rt::FileProfile again(f); }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  }

  // Both copies damaged: both kept aside, the defaults used.
  WriteFile(f, cases[2].damaged);
  WriteFile(dir / "s.ini.copy", cases[0].damaged);
  std::filesystem::remove(dir / "s.ini.bad");
  ::testing::internal::CaptureStderr();
  {
    rt::FileProfile p(f);
    EXPECT_FALSE(p.readString("Settings", "XPDR_SQUAWK").has_value());
  }
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("defaults used"), std::string::npos) << said;
  EXPECT_EQ(ReadFile<std::string>(dir / "s.ini.bad"), cases[2].damaged);
  EXPECT_EQ(ReadFile<std::string>(dir / "s.ini.copy.bad"), cases[0].damaged);
}

// A file without the check line (written by hand or by an older version) is read as it is and
// written back with it at the next flush.
TEST(FileProfile, AnUncheckedFileIsReadAndWrittenBackChecked) {
  const auto dir = freshDir("unchecked");
  const auto f = dir / "s.ini";
  WriteFile(f, "[Settings]\nSysModeTypefuel_full=18\n");
  ::testing::internal::CaptureStderr();
  {
    rt::FileProfile p(f);
    EXPECT_EQ(p.readInt("Settings", "SysModeTypefuel_full", 0), 18);
    p.flush();
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_NE(ReadFile<std::string>(f).find("; check "), std::string::npos);
  EXPECT_EQ(rt::FileProfile(f).readInt("Settings", "SysModeTypefuel_full", 0), 18);

  // As text editors save it: a byte-order mark first, line ends of two bytes, blanks around "=".
  for (const char* text : {"\xEF\xBB\xBF[Settings]\nSysModeTypebaro=3005\n[Map]\nMapCom=1\n",
                           "\xEF\xBB\xBF[Settings]\r\nSysModeTypebaro = 3005\r\n\r\n[Map]\r\nMapCom=1\r\n",
                           "[Settings]\r\nSysModeTypebaro=3005\r\n[Map]\r\nMapCom = 1"}) {
    SCOPED_TRACE(text);
    for (const char* leftover : {"s.ini.bad", "s.ini.copy"}) std::filesystem::remove(dir / leftover);
    WriteFile(f, std::string(text));
    ::testing::internal::CaptureStderr();
    {
      rt::FileProfile p(f);
      EXPECT_EQ(p.readInt("Settings", "SysModeTypebaro", 0), 3005);
      EXPECT_EQ(p.readInt("Map", "MapCom", 0), 1);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(std::filesystem::exists(dir / "s.ini.bad"));
    EXPECT_EQ(rt::FileProfile(f).readInt("Settings", "SysModeTypebaro", 0), 3005);
  }
}

// Two units on one file: each flush writes only the keys its unit changed over what the file
// holds, so neither wipes the other's settings; rewriting a key with the value it was read with
// is no change.
TEST(FileProfile, TwoUnitsOnOneFileKeepEachOthersSettings) {
  const auto dir = freshDir("shared");
  const auto f = dir / "s.ini";
  {
    rt::FileProfile p(f);
    p.writeString("Settings", "SysModeTypebaro", "2992");
    p.writeString("Map", "MapCom", "0");
    p.flush();
  }
  rt::FileProfile a(f), b(f);
  a.writeInt("Map", "MapCom", 1);
  a.flush();
  b.writeInt("Settings", "SysModeTypebaro", 3001);
  b.writeInt("Map", "MapCom", 0);  // as b read it: not b's change
  b.flush();
  EXPECT_EQ(b.readInt("Map", "MapCom", -1), 1) << "b now sees a's change";
  a.writeInt("Settings", "XPDR_SQUAWK", 7000);
  a.flush();
  rt::FileProfile after(f);
  EXPECT_EQ(after.readInt("Map", "MapCom", -1), 1);
  EXPECT_EQ(after.readInt("Settings", "SysModeTypebaro", -1), 3001);
  EXPECT_EQ(after.readInt("Settings", "XPDR_SQUAWK", -1), 7000);
}

}  // namespace

namespace {

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A settings file in a folder the program cannot write: every save fails, which is told once with
// the system's reason, the values stay in memory, and the first save that works again says so
// once. (Run as root, a folder's permissions stop nothing: the folder here is a path whose parent
// is a regular file.)
TEST(FileProfile, AFolderThatCannotBeWrittenIsToldOnceWithItsReasonAndItsRecoveryOnce) {
  const auto dir = freshDir("unwritable");
  const auto blocker = dir / "settings";
  WriteFile(blocker, "a regular file where the folder should be");
  const auto f = blocker / "s.ini";
  ::testing::internal::CaptureStderr();
  rt::FileProfile p(f);
  for (int i = 0; i < 10; ++i) {  // a save a second, as the unit makes them
    p.writeInt("Settings", "POWERUP_TIME", i);
    p.flush();
  }
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(count(said, "\n"), 1) << said;
  EXPECT_EQ(count(said, "cannot write settings file " + f.string() + ": Not a directory"), 1) << said;
  EXPECT_EQ(p.readInt("Settings", "POWERUP_TIME", -1), 9) << "kept in memory";

  std::filesystem::remove(blocker);
  std::filesystem::create_directories(blocker);
  ::testing::internal::CaptureStderr();
  for (int i = 10; i < 13; ++i) {
    p.writeInt("Settings", "POWERUP_TIME", i);
    p.flush();
  }
  said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(count(said, "\n"), 1) << said;
  EXPECT_EQ(count(said, "settings file " + f.string() + " can be written again"), 1) << said;
  EXPECT_EQ(rt::FileProfile(f).readInt("Settings", "POWERUP_TIME", -1), 12);
  EXPECT_EQ(ReadFile<std::string>(f), ReadFile<std::string>(f.string() + ".copy"));
}

// A whole file beside a damaged second copy (every cut of it, empty, zeros, foreign bytes, a value
// changed, a folder in its place): the file's values are used, the copy's damage is told in one
// line and its bytes kept as "<file>.copy.bad", and the flush makes the copy the file's twin, so
// that the next start says nothing. A copy that is whole but older (a save cut short between the
// two) is not damage: nothing is said.
TEST(FileProfile, ADamagedCopyBesideAWholeFileIsToldOnceAndMended) {
  const auto dir = freshDir("copy-damage");
  const auto f = dir / "s.ini";
  const auto copy = dir / "s.ini.copy";
  const auto copyBad = dir / "s.ini.copy.bad";
  {
    rt::FileProfile p(f);
    p.writeString("Settings", "SysModeTypebaro", "2992");
    p.flush();
  }
  const std::string older = ReadFile<std::string>(f);
  {
    rt::FileProfile p(f);
    p.writeString("Settings", "SysModeTypebaro", "3005");
    p.writeString("Map", "MapCom", "1");
    p.flush();
  }
  const std::string good = ReadFile<std::string>(f);
  struct Shape {
    std::string what;
    std::string bytes;
    bool folder = false;
  };
  std::vector<Shape> shapes;
  for (std::size_t cut = 0; cut < good.size(); ++cut) shapes.push_back({"cut at " + std::to_string(cut), good.substr(0, cut)});
  shapes.push_back({"zero-filled", std::string(good.size(), '\0')});
  std::string foreign(good.size(), '\0');
  for (std::size_t i = 0; i < foreign.size(); ++i) foreign[i] = static_cast<char>((i * 131 + 7) & 0xFF);
  shapes.push_back({"foreign bytes", foreign});
  std::string changed = good;
  changed[changed.find("=3005") + 4] ^= 0x03;
  shapes.push_back({"a value changed", changed});
  shapes.push_back({"a folder in its place", "", true});
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.what);
    std::filesystem::remove_all(copy);
    std::filesystem::remove(copyBad);
    WriteFile(f, good);
    if (shape.folder) {
      std::filesystem::create_directories(copy);
    } else {
      WriteFile(copy, shape.bytes);
    }
    ::testing::internal::CaptureStderr();
    {
      rt::FileProfile p(f);
      ASSERT_EQ(p.readInt("Settings", "SysModeTypebaro", -1), 3005);
      ASSERT_EQ(p.readInt("Map", "MapCom", -1), 1);
    }
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(count(said, "\n"), 1) << said;
    ASSERT_NE(said.find("settings file " + copy.string()), std::string::npos) << said;
    if (shape.folder) {
      ASSERT_EQ(count(said, "cannot"), 1) << said;
    } else {
      ASSERT_EQ(count(said, " is damaged"), 1) << said;
      ASSERT_EQ(std::filesystem::exists(copyBad), !shape.bytes.empty()) << said;
      if (!shape.bytes.empty()) {
        ASSERT_EQ(ReadFile<std::string>(copyBad), shape.bytes);
      }
      ASSERT_EQ(ReadFile<std::string>(copy), good) << "the copy made the file's twin";
      ::testing::internal::CaptureStderr();
      { rt::FileProfile again(f); }
      ASSERT_EQ(::testing::internal::GetCapturedStderr(), "");
    }
    ASSERT_EQ(ReadFile<std::string>(f), good);
  }
  std::filesystem::remove_all(copy);
  WriteFile(f, good);
  WriteFile(copy, older);
  ::testing::internal::CaptureStderr();
  {
    rt::FileProfile p(f);
    EXPECT_EQ(p.readInt("Settings", "SysModeTypebaro", -1), 3005);
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(ReadFile<std::string>(copy), good);
}

}  // namespace

namespace {

// The flushes' cadence is read on this clock in the rows below: a wall second passes when a row
// says so.
std::chrono::steady_clock::time_point fakeWall;
std::chrono::steady_clock::time_point readFakeWall() { return fakeWall; }

// Whether a settings file holds the line "key=value" (read as text: a store opened on it would
// mend it).
bool holds(const std::filesystem::path& file, const std::string& line) {
  return ReadFile<std::string>(file).find("\n" + line + "\n") != std::string::npos;
}

// Runs `body` in a fresh process with the flushes on (the test presets turn them off for the whole
// process); the body's failures fail the row.
void withFlushesOn(const std::function<void()>& body) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::unsetenv("NAVSIM_TEST_NO_SYNC");
        ::dup2(2, 1);  // the failures of the row, shown with the death test's output
        body();
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// A unit faster than real time saves its settings (the trip data changes every second) hundreds of
// times a wall second: the file holds each save at once, for a kill; the flushes (the copy and
// the folder) are made for the first save and then once a wall second, the copy then taking the
// last save; a save in a second that had its flushes waits for the next, which the store's end
// makes at once.
TEST(FileProfileFlushes, AtMostOnceAWallSecondEachSaveInTheFileAtOnceAndFlushedWithinOne) {
  withFlushesOn([] {
    const auto dir = freshDir("cadence");
    const auto f = dir / "s.ini";
    const auto copy = dir / "s.ini.copy";
    fakeWall = std::chrono::steady_clock::now();
    rt::fsSetSyncClock(readFakeWall);
    ASSERT_TRUE(rt::fsSyncWrites());
    {
      rt::FileProfile p(f);
      p.writeString("Settings", "XPDR_SQUAWK", "4721");
      uint64_t flushes = rt::fsSyncCount();
      p.flush();
      EXPECT_EQ(rt::fsSyncCount() - flushes, 2u) << "the copy and the folder";
      EXPECT_EQ(ReadFile<std::string>(copy), ReadFile<std::string>(f));
      // Three wall seconds of a run 200 times faster than real time.
      int trip = 0;
      for (int second = 0; second < 3; ++second) {
        const std::string copyBefore = ReadFile<std::string>(copy);
        flushes = rt::fsSyncCount();
        for (int save = 0; save < 200; ++save) {
          p.writeInt("Settings", "TRIP_DATA0", ++trip);
          p.flush();
          ASSERT_TRUE(holds(f, "TRIP_DATA0=" + std::to_string(trip))) << "in the file at once";
        }
        EXPECT_EQ(rt::fsSyncCount(), flushes) << "no flush within the second of the last ones";
        EXPECT_EQ(ReadFile<std::string>(copy), copyBefore);
        EXPECT_EQ(rt::fsSyncWaiting(), 1u);
        fakeWall += std::chrono::milliseconds(1000);
        p.writeInt("Settings", "TRIP_DATA0", ++trip);
        p.flush();
        EXPECT_EQ(rt::fsSyncCount() - flushes, 2u) << "second " << second;
        EXPECT_EQ(ReadFile<std::string>(copy), ReadFile<std::string>(f)) << "the copy holds the last save";
      }
      // A pilot's entry within the second: in the file at once, flushed when the store goes.
      p.writeString("Settings", "XPDR_SQUAWK", "7000");
      p.flush();
      EXPECT_TRUE(holds(f, "XPDR_SQUAWK=7000"));
      EXPECT_TRUE(holds(copy, "XPDR_SQUAWK=4721"));
    }
    EXPECT_EQ(rt::fsSyncWaiting(), 0u);
    EXPECT_EQ(ReadFile<std::string>(copy), ReadFile<std::string>(f));
    EXPECT_TRUE(holds(copy, "XPDR_SQUAWK=7000"));

    // On the wall clock, a save that waits is flushed by the port's thread within a wall second
    // (and the flush's own time): the time it took less what a loaded machine kept the process's
    // threads from a processor meanwhile. The waits give up only on a hang.
    rt::fsSetSyncClock(nullptr);
    rt::FileProfile p(f);
    p.writeInt("Settings", "TRIP_DATA0", 1);
    p.flush();  // the first on this clock: flushed at once
    p.writeInt("Settings", "TRIP_DATA0", 2);
    p.flush();
    const auto saved = std::chrono::steady_clock::now();
    testsupport::ThreadsQueued queued;
    while (rt::fsSyncWaiting() > 0 && std::chrono::steady_clock::now() - saved < std::chrono::minutes(2)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      queued.sample();
    }
    const int64_t waits = queued.sample();  // before the clock: a wait between them counts
    const auto took = std::chrono::steady_clock::now() - saved - std::chrono::nanoseconds(waits);
    ASSERT_EQ(rt::fsSyncWaiting(), 0u) << "still waiting after two minutes: the thread hangs";
    EXPECT_LE(took, std::chrono::milliseconds(1500)) << "a wall second, and the flush's own time";
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (ReadFile<std::string>(copy) != ReadFile<std::string>(f) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));  // the thread ends its flush
    EXPECT_TRUE(holds(copy, "TRIP_DATA0=2"));
  });
}

// A unit killed (SIGKILL) at a given wall time after a pilot's entry, while the trip data is saved
// many times a wall second with the flushes on: the entry is on the disk, and the trip data no
// older than a wall second before the kill. The writer reports each save (its trip count) through
// a pipe; the kill comes at the row's wall time after the entry's save.
TEST(FileProfileFlushes, AKillLeavesEveryEntryAndTripDataNoOlderThanAWallSecond) {
  withFlushesOn([] {
    for (const int afterMs : {0, 300, 1100}) {
      SCOPED_TRACE("killed " + std::to_string(afterMs) + " ms after the entry");
      const auto dir = freshDir("kill");
      const auto f = dir / "s.ini";
      int fds[2];
      ASSERT_EQ(::pipe(fds), 0);
      const pid_t pid = testsupport::ForkAlone();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        ::close(fds[0]);
        rt::FileProfile p(f);
        for (int trip = 1;; ++trip) {
          if (trip == 50) p.writeString("Settings", "XPDR_SQUAWK", "7000");  // the entry
          p.writeInt("Settings", "TRIP_DATA0", trip);
          p.flush();
          if (::write(fds[1], &trip, sizeof trip) != sizeof trip) std::_Exit(3);
          ::usleep(2000);
        }
      }
      ::close(fds[1]);
      int trip = 0;
      while (trip < 50) ASSERT_EQ(::read(fds[0], &trip, sizeof trip), static_cast<ssize_t>(sizeof trip));
      // The saves reported during the row's time, each with when it came.
      std::vector<std::pair<std::chrono::steady_clock::time_point, int>> saves;
      const auto entry = std::chrono::steady_clock::now();
      while (std::chrono::steady_clock::now() - entry < std::chrono::milliseconds(afterMs)) {
        ASSERT_EQ(::read(fds[0], &trip, sizeof trip), static_cast<ssize_t>(sizeof trip));
        saves.emplace_back(std::chrono::steady_clock::now(), trip);
      }
      const auto killed = std::chrono::steady_clock::now();
      ::kill(pid, SIGKILL);
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      ::close(fds[0]);
      ASSERT_TRUE(WIFSIGNALED(status));
      // The last save reported a wall second or more before the kill.
      int secondBefore = 50;
      for (const auto& [when, n] : saves)
        if (killed - when >= std::chrono::seconds(1)) secondBefore = n;
      rt::FileProfile after(f);
      EXPECT_EQ(after.readString("Settings", "XPDR_SQUAWK").value_or(""), "7000");
      EXPECT_GE(after.readInt("Settings", "TRIP_DATA0", -1), secondBefore);
    }
  });
}

// The file damaged (or removed) within the wall second after a pilot's entry, while the copy still
// waits for its flush and holds the save before: the next save takes what the unit holds, never the
// older copy over it; and a store that goes with nothing changed since its last save still mends a
// file damaged meanwhile, so the next start has every setting even with the copy gone too.
TEST(FileProfileFlushes, ADamagedFileIsNeverMendedFromACopyOlderThanTheUnitsLastSave) {
  withFlushesOn([] {
    fakeWall = std::chrono::steady_clock::now();
    rt::fsSetSyncClock(readFakeWall);
    const struct {
      const char* what;
      std::optional<std::string> bytes;  // none: removed
    } damages[] = {{"zero-filled", std::string(200, '\0')}, {"emptied", std::string()}, {"removed", std::nullopt}};
    for (const auto& damage : damages) {
      SCOPED_TRACE(damage.what);
      const auto dir = freshDir("stale-copy");
      const auto f = dir / "s.ini";
      const auto copy = dir / "s.ini.copy";
      {
        rt::FileProfile p(f);
        fakeWall += std::chrono::seconds(2);
        p.writeString("Settings", "XPDR_SQUAWK", "4721");
        p.flush();  // flushed at once: the copy holds it
        ASSERT_TRUE(holds(copy, "XPDR_SQUAWK=4721"));
        p.writeString("Settings", "XPDR_SQUAWK", "7000");  // the entry, within the same wall second
        p.flush();
        ASSERT_TRUE(holds(f, "XPDR_SQUAWK=7000"));
        ASSERT_TRUE(holds(copy, "XPDR_SQUAWK=4721")) << "the copy waits for its flush";
        if (damage.bytes) {
          WriteFile(f, *damage.bytes);
        } else {
          std::filesystem::remove(f);
        }
        p.writeInt("Settings", "TRIP_DATA0", 1);
        p.flush();
        EXPECT_TRUE(holds(f, "XPDR_SQUAWK=7000")) << ReadFile<std::string>(f);
        EXPECT_EQ(p.readString("Settings", "XPDR_SQUAWK").value_or(""), "7000");
      }
      rt::FileProfile after(f);
      EXPECT_EQ(after.readString("Settings", "XPDR_SQUAWK").value_or(""), "7000");
      EXPECT_EQ(after.readInt("Settings", "TRIP_DATA0", -1), 1);
    }
    rt::fsSetSyncClock(nullptr);
  });
}

TEST(FileProfile, AStoreThatGoesMendsAFileDamagedSinceItsLastSave) {
  const auto dir = freshDir("damaged-at-the-end");
  const auto f = dir / "s.ini";
  const auto copy = dir / "s.ini.copy";
  ::testing::internal::CaptureStderr();
  {
    rt::FileProfile p(f);
    p.writeString("Settings", "XPDR_SQUAWK", "4721");
    p.writeString("Settings", "SysModeTypebaro", "3005");
    p.flush();
    ASSERT_TRUE(holds(copy, "XPDR_SQUAWK=4721"));
    // Both damaged after the last save, nothing changed since: the copy gone, the file zeroed.
    std::filesystem::remove(copy);
    WriteFile(f, std::string(150, '\0'));
  }
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(count(said, "\n"), 1) << said;
  EXPECT_NE(said.find("is damaged"), std::string::npos) << said;
  EXPECT_EQ(ReadFile<std::string>(dir / "s.ini.bad"), std::string(150, '\0'));
  ::testing::internal::CaptureStderr();
  rt::FileProfile after(f);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(after.readString("Settings", "XPDR_SQUAWK").value_or(""), "4721");
  EXPECT_EQ(after.readString("Settings", "SysModeTypebaro").value_or(""), "3005");
}

// A file that nothing in it is understood (zeros, foreign bytes) and no copy: the line says the
// start values are used.
TEST(FileProfile, AFileNothingInItUnderstoodSaysTheStartValuesAreUsed) {
  const auto dir = freshDir("nothing-understood");
  const auto f = dir / "s.ini";
  std::string foreign(300, '\0');
  for (std::size_t i = 0; i < foreign.size(); ++i) foreign[i] = static_cast<char>((i * 131 + 7) & 0xFF);
  const struct {
    const char* what;
    std::string bytes;
    const char* says;
  } rows[] = {{"zero-filled", std::string(300, '\0'), "nothing in it was understood, start values used"},
              {"foreign bytes", foreign, "nothing in it was understood, start values used"},
              {"one line understood", "[Settings]\nSysModeTypebaro=3005\n\x01\x02\n",
               "the settings it does not hold start from their start values"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    for (const char* leftover : {"s.ini.bad", "s.ini.copy"}) std::filesystem::remove(dir / leftover);
    WriteFile(f, row.bytes);
    ::testing::internal::CaptureStderr();
    { rt::FileProfile p(f); }
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(said, "\n"), 1) << said;
    EXPECT_NE(said.find("not understood were skipped"), std::string::npos) << said;
    EXPECT_NE(said.find(row.says), std::string::npos) << said;
  }
}

}  // namespace
