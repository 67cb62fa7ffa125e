#include "runtime/port/fs_port.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <functional>
#include <future>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "support/file_io.h"
#include "support/fork_alone.h"
#include "support/needs.h"
#include "support/read_only_mount.h"
#include "support/temp_dir.h"
#include "support/time_spent.h"

namespace {

namespace fs = std::filesystem;

using testsupport::ReadFile;
using testsupport::WriteFile;

std::vector<std::string> messages;
void captureMessage(const char* line) { messages.emplace_back(line); }

class FsPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = testsupport::FreshTempDir("navsim-fsport");
    drive = root / "drive";
    assets = root / "assets";
    fs::create_directories(drive);
    fs::create_directories(assets);
    rt::fsReset();
    rt::fsSetDirectories(drive, assets);
    messages.clear();
    rt::fsSetMessageHook(captureMessage);
  }
  void TearDown() override {
    rt::fsReset();
    rt::fsSetDirectories({}, {});
    rt::fsSetMessageHook(nullptr);
    rt::fsSetWriteFaultHook(nullptr);
    fs::remove_all(root);
  }
  fs::path root, drive, assets;
};

// The environment turns the flushes off only when it says 1: a 0 or an empty value leaves them on.
// Each row in a fresh process, as the process reads the variable once.
TEST(FsPortSync, OnlyOneInTheEnvironmentTurnsTheFlushesOff) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    const char* value;  // nullptr: unset
    bool sync;
  } rows[] = {{nullptr, true}, {"", true}, {"0", true}, {"yes", true}, {"1", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value ? row.value : "(unset)");
    EXPECT_EXIT(
        {
          if (row.value)
            ::setenv("NAVSIM_TEST_NO_SYNC", row.value, 1);
          else
            ::unsetenv("NAVSIM_TEST_NO_SYNC");
        ::dup2(2, 1);  // the failures of the row, shown with the death test's output
          rt::fsSetSyncWrites(true);
          std::_Exit(rt::fsSyncWrites() ? 10 : 20);
        },
        ::testing::ExitedWithCode(row.sync ? 10 : 20), "");
  }
}

std::chrono::steady_clock::time_point fakeWall;
std::chrono::steady_clock::time_point readFakeWall() { return fakeWall; }

// Runs `body` in a fresh process with the flushes on (the test presets turn them off for the whole
// process); the body's failures fail the test.
void withFlushesOn(const std::function<void()>& body) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::unsetenv("NAVSIM_TEST_NO_SYNC");
        ::dup2(2, 1);  // the failures, shown with the death test's output
        body();
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// What the unit reads of a unit file through the port (fsOpen, fsRead): its waiting save too.
std::string readThroughPort(const char* unitPath) {
  const int h = rt::fsOpen(unitPath, rt::FS_O_RDONLY, 0);
  if (h < 0) return "(missing)";
  char buffer[256];
  const int n = rt::fsRead(h, buffer, sizeof buffer);
  rt::fsClose(h);
  return std::string(buffer, static_cast<std::size_t>(n));
}

// The .tmp files under a folder.
int temporaries(const fs::path& dir) {
  int n = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir)) n += e.path().extension() == ".tmp";
  return n;
}

// Whole-file saves with the flushes on (in a fresh process: the test presets turn them off), many
// a wall second as in a run faster than real time. The first save is flushed and in place at once;
// later ones within the wall second wait: the unit reads each at once through the port, while the
// file on the drive keeps its last flushed contents (what a power cut would find). The next save
// that is due (a wall second later), fsSyncPending or the port's thread puts every waiting save in
// place, each file's contents and each folder flushed once, however many saves were made.
TEST(FsPortSync, WholeFileSavesAreFlushedAtMostOnceAWallSecondAndReadBackAtOnce) {
  withFlushesOn([] {
        const fs::path drive = testsupport::FreshTempDir("navsim-fsport-sync");
        rt::fsReset();
        rt::fsSetDirectories(drive, {});
        messages.clear();
        rt::fsSetMessageHook(captureMessage);
        fakeWall = std::chrono::steady_clock::now();
        rt::fsSetSyncClock(readFakeWall);
        EXPECT_TRUE(rt::fsSyncWrites());
        const fs::path a = drive / "USER" / "A.DAT", b = drive / "FP" / "B.DAT";
        uint64_t flushes = rt::fsSyncCount();
        EXPECT_EQ(rt::fsWriteFileAtomic("C:\\USER\\A.DAT", "first", 5), 1);
        EXPECT_EQ(rt::fsSyncCount() - flushes, 2u) << "the file and its folder";
        EXPECT_EQ(ReadFile<std::string>(a), "first");
        EXPECT_EQ(rt::fsSyncWaiting(), 0u);
        std::string lastA = "first", lastB = "(missing)";
        for (int second = 0; second < 2; ++second) {
          SCOPED_TRACE("second " + std::to_string(second));
          const std::string flushedA = lastA;
          const bool bFlushed = second > 0;
          flushes = rt::fsSyncCount();
          for (int save = 0; save < 50; ++save) {
            lastA = "A" + std::to_string(second * 100 + save);
            lastB = "B" + std::to_string(second * 100 + save);
            ASSERT_EQ(rt::fsWriteFileAtomic("C:\\USER\\A.DAT", lastA.data(), lastA.size()), 1);
            ASSERT_EQ(rt::fsWriteFileAtomic("C:\\FP\\B.DAT", lastB.data(), lastB.size()), 1);
            ASSERT_EQ(readThroughPort("C:\\USER\\A.DAT"), lastA) << "read back at once";
            ASSERT_EQ(readThroughPort("C:\\FP\\B.DAT"), lastB);
            ASSERT_EQ(ReadFile<std::string>(a), flushedA) << "the drive keeps the flushed contents";
            ASSERT_EQ(fs::exists(b), bFlushed);
          }
          EXPECT_EQ(rt::fsSyncCount(), flushes) << "no flush within the wall second";
          EXPECT_EQ(rt::fsSyncWaiting(), 1u);
          fakeWall += std::chrono::milliseconds(1000);
          lastA += "+";
          ASSERT_EQ(rt::fsWriteFileAtomic("C:\\USER\\A.DAT", lastA.data(), lastA.size()), 1);
          EXPECT_EQ(rt::fsSyncCount() - flushes, 4u) << "due: two files, two folders, at once";
          EXPECT_EQ(ReadFile<std::string>(a), lastA);
          EXPECT_EQ(ReadFile<std::string>(b), lastB);
          EXPECT_EQ(temporaries(drive), 0);
          // Wait for a flush the thread may have taken too.
          for (int i = 0; i < 300 && rt::fsSyncWaiting() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          EXPECT_EQ(rt::fsSyncCount() - flushes, 4u);
        }

        // A waiting save is the file's newest for its time too.
        const int64_t later = rt::fsFileTime("C:\\USER\\A.DAT") + 60 * int64_t{1'000'000'000};
        ASSERT_EQ(rt::fsWriteFileAtomic("C:\\USER\\A.DAT", "stamped", 7, later), 1);
        EXPECT_EQ(rt::fsFileTime("C:\\USER\\A.DAT"), later);
        // A save that fails half way leaves the one that waits whole.
        rt::fsSetWriteFaultHook([](const fs::path&) { return ENOSPC; });
        EXPECT_EQ(rt::fsWriteFileAtomic("C:\\USER\\A.DAT", "half written", 12), 0);
        rt::fsSetWriteFaultHook(nullptr);
        EXPECT_EQ(rt::fsWriteError(), ENOSPC);
        EXPECT_EQ(readThroughPort("C:\\USER\\A.DAT"), "stamped");
        // The start's clean-up of saves cut short by a kill puts this process's waiting ones in place.
        EXPECT_EQ(rt::fsRemoveUnfinishedWrites("C:\\USER"), 0);
        EXPECT_EQ(ReadFile<std::string>(a), "stamped");
        EXPECT_EQ(rt::fsFileTime("C:\\USER\\A.DAT"), later);
        // What is set aside as damaged is what the unit read.
        ASSERT_EQ(rt::fsWriteFileAtomic("C:\\FP\\B.DAT", "damaged", 7), 1);
        const fs::path aside = rt::fsSetAside("C:\\FP\\B.DAT");
        EXPECT_EQ(ReadFile<std::string>(aside), "damaged");
        EXPECT_FALSE(fs::exists(b));
        EXPECT_EQ(readThroughPort("C:\\FP\\B.DAT"), "(missing)");

        // The orderly power-down's fsSyncPending: every waiting save in place now.
        ASSERT_EQ(rt::fsWriteFileAtomic("C:\\USER\\A.DAT", "last", 4), 1);
        ASSERT_EQ(rt::fsWriteFileAtomic("C:\\FP\\B.DAT", "last", 4), 1);
        flushes = rt::fsSyncCount();
        rt::fsSyncPending();
        EXPECT_EQ(rt::fsSyncWaiting(), 0u);
        EXPECT_EQ(rt::fsSyncCount() - flushes, 4u);
        EXPECT_EQ(ReadFile<std::string>(a), "last");
        EXPECT_EQ(ReadFile<std::string>(b), "last");

        // On the wall clock the port's thread puts a waiting save in place within a wall second
        // (and the flush's own time): the time it took less what a loaded machine kept the
        // process's threads from a processor meanwhile. The wait gives up only on a hang.
        rt::fsSetSyncClock(nullptr);
        ASSERT_EQ(rt::fsWriteFileAtomic("C:\\USER\\A.DAT", "due", 3), 1);  // the first on this clock
        ASSERT_EQ(rt::fsWriteFileAtomic("C:\\USER\\A.DAT", "waits", 5), 1);
        const auto saved = std::chrono::steady_clock::now();
        testsupport::ThreadsQueued queued;
        while (ReadFile<std::string>(a) != "waits" && std::chrono::steady_clock::now() - saved < std::chrono::minutes(2)) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
          queued.sample();
        }
        const int64_t waits = queued.sample();  // before the clock: a wait between them counts
        const auto took = std::chrono::steady_clock::now() - saved - std::chrono::nanoseconds(waits);
        ASSERT_EQ(ReadFile<std::string>(a), "waits") << "not in place after two minutes: the thread hangs";
        EXPECT_LE(took, std::chrono::milliseconds(1500)) << "a wall second, and the flush's own time";
        EXPECT_TRUE(messages.empty()) << messages.front();
  });
}

// The program's normal end puts every waiting save in place, flushed; a kill leaves each file's
// last flushed contents and a temporary file that the next start removes. Each row a process of
// its own, forked from one with the flushes on.
TEST(FsPortSync, TheNormalEndPutsWaitingSavesInPlaceAKillLeavesTheFlushedOnes) {
  withFlushesOn([] {
        const fs::path drive = testsupport::FreshTempDir("navsim-fsport-end");
        rt::fsSetDirectories(drive, {});
        EXPECT_TRUE(rt::fsSyncWrites());
        for (const bool killed : {false, true}) {
          SCOPED_TRACE(killed ? "killed" : "normal end");
          const pid_t pid = ::fork();
          ASSERT_GE(pid, 0);
          if (pid == 0) {
            fakeWall = std::chrono::steady_clock::now();
            rt::fsSetSyncClock(readFakeWall);  // nothing waiting is flushed by the clock
            if (rt::fsWriteFileAtomic("C:\\USER\\A.DAT", "flushed", 7) != 1) std::_Exit(3);
            if (rt::fsWriteFileAtomic("C:\\USER\\A.DAT", "waiting", 7) != 1) std::_Exit(4);
            if (rt::fsSyncWaiting() != 1) std::_Exit(5);
            if (killed) ::raise(SIGKILL);
            std::exit(0);
          }
          int status = 0;
          ASSERT_EQ(::waitpid(pid, &status, 0), pid);
          if (killed) EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
          else EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
          EXPECT_EQ(ReadFile<std::string>(drive / "USER" / "A.DAT"), killed ? "flushed" : "waiting");
          EXPECT_EQ(temporaries(drive), killed ? 1 : 0);
        }
        fs::remove_all(drive);
  });
}

// A waiting save is put in place in the folder it was written in, whatever happens at the drive's
// path before its flush, and a fork shares none of them: both processes read the saves made before
// it, neither puts them in place again.
TEST(FsPortSync, WaitingSavesSurviveAMovedDriveAndAFork) {
  withFlushesOn([] {
        const fs::path root = testsupport::FreshTempDir("navsim-fsport-moved");
        const fs::path drive = root / "drive", moved = root / "moved";
        rt::fsSetDirectories(drive, {});
        ASSERT_EQ(rt::fileSystemStart(), 0);
        messages.clear();
        rt::fsSetMessageHook(captureMessage);
        fakeWall = std::chrono::steady_clock::now();
        rt::fsSetSyncClock(readFakeWall);  // nothing waiting is flushed by the clock

        // The drive folder moved away and another one made at its path before the flush.
        ASSERT_EQ(rt::fsWriteFileAtomic("C:\\USER\\A.DAT", "flushed", 7), 1);
        ASSERT_EQ(rt::fsWriteFileAtomic("C:\\USER\\A.DAT", "waiting", 7), 1);
        ASSERT_EQ(rt::fsSyncWaiting(), 1u);
        fs::rename(drive, moved);
        fs::create_directories(drive / "USER");
        rt::fsSyncPending();
        EXPECT_EQ(ReadFile<std::string>(moved / "USER" / "A.DAT"), "waiting") << "the save made before the move";
        EXPECT_EQ(temporaries(moved), 0);
        EXPECT_FALSE(fs::exists(drive / "USER" / "A.DAT")) << "nothing of it at the path";
        EXPECT_TRUE(messages.empty()) << messages.front();

        // A save that cannot be put in place (a folder in the file's place) keeps waiting, read
        // back, told once, and goes in place once it can.
        ASSERT_EQ(rt::fsWriteFileAtomic("C:\\USER\\C.DAT", "flushed", 7), 1);
        ASSERT_EQ(rt::fsWriteFileAtomic("C:\\USER\\C.DAT", "kept", 4), 1);
        fs::remove(drive / "USER" / "C.DAT");
        fs::create_directory(drive / "USER" / "C.DAT");
        rt::fsSyncPending();
        rt::fsSyncPending();
        EXPECT_EQ(messages.size(), 1u);
        EXPECT_EQ(readThroughPort("C:\\USER\\C.DAT"), "kept");
        fs::remove(drive / "USER" / "C.DAT");
        rt::fsSyncPending();
        EXPECT_EQ(ReadFile<std::string>(drive / "USER" / "C.DAT"), "kept");
        EXPECT_EQ(temporaries(drive), 0);
        EXPECT_EQ(messages.size(), 1u);
        messages.clear();

        // A fork with a save waiting.
        fakeWall += std::chrono::seconds(2);
        ASSERT_EQ(rt::fsWriteFileAtomic("C:\\USER\\B.DAT", "flushed", 7), 1);
        ASSERT_EQ(rt::fsWriteFileAtomic("C:\\USER\\B.DAT", "parent", 6), 1);
        ASSERT_EQ(readThroughPort("C:\\USER\\B.DAT"), "parent");
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
          if (readThroughPort("C:\\USER\\B.DAT") != "parent") std::_Exit(2);
          if (rt::fsWriteFileAtomic("C:\\USER\\B.DAT", "child", 5) != 1) std::_Exit(3);
          rt::fsSyncPending();
          std::_Exit(messages.empty() ? 0 : 4);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "2: stale read, 3: save, 4: a line";
        rt::fsSyncPending();
        EXPECT_EQ(ReadFile<std::string>(drive / "USER" / "B.DAT"), "child") << "the last save, the child's";
        EXPECT_EQ(readThroughPort("C:\\USER\\B.DAT"), "child");
        EXPECT_EQ(temporaries(drive), 0);
        EXPECT_TRUE(messages.empty()) << messages.front();
        fs::remove_all(root);
  });
}

TEST_F(FsPortTest, MarkerFilesAreAnsweredWithoutTouchingTheDisk) {
  WriteFile(drive / "DEMO.TXT", "x");  // present on the disk, still answered as absent
  EXPECT_EQ(rt::fsOpen("C:\\SIM.TXT", rt::FS_O_RDONLY, 128), 1);
  EXPECT_EQ(rt::fsRead(1, nullptr, 0), 0);
  char c = 0;
  EXPECT_EQ(rt::fsRead(1, &c, 1), 0) << "nothing was opened for the marker";
  for (const char* absent : {"C:\\DEMO.TXT", "C:\\ENVTEST.TXT", "C:\\BENCH.TXT", "C:\\DATALOAD.TXT", "C:\\TAWS.TXT",
                             "C:\\CCLI.TXT"})
    EXPECT_EQ(rt::fsOpen(absent, rt::FS_O_RDWR | rt::FS_O_CREAT, 384), -1) << absent;
  EXPECT_FALSE(fs::exists(drive / "SIM.TXT"));
  EXPECT_FALSE(fs::exists(drive / "TAWS.TXT"));
}

TEST_F(FsPortTest, ComFileIsStoredAsOmAndSeekOrigin2GivesTheLength) {
  ASSERT_EQ(rt::fsOpen("C:\\USER\\COM0.DAT", rt::FS_O_RDWR | rt::FS_O_CREAT, 384), 1);
  EXPECT_EQ(rt::fsWrite(1, "hello", 5), 5);
  EXPECT_EQ(rt::fsSeek(1, 0, 2), 5);
  EXPECT_EQ(rt::fsSeek(1, 1, 0), 1);
  EXPECT_EQ(rt::fsSeek(1, 2, 1), 3);
  EXPECT_EQ(rt::fsSeek(1, 4, 9), 4) << "an unknown origin counts from the start";
  EXPECT_EQ(rt::fsClose(1), 0);
  EXPECT_EQ(ReadFile<std::string>(drive / "USER" / "OM0.DAT"), "hello");
  EXPECT_FALSE(fs::exists(drive / "USER" / "COM0.DAT"));
  EXPECT_EQ(rt::fsHostPath("C:\\USER\\COM1.DAT"), drive / "USER" / "OM1.DAT");
}

TEST_F(FsPortTest, MissingFilesDoNotOpenForReadingAndClosedCallsFail) {
  EXPECT_EQ(rt::fsOpen("C:\\USER\\NONE.DAT", rt::FS_O_RDONLY, 128), -1);
  EXPECT_EQ(rt::fsOpen("C:\\USER\\NONE.DAT", rt::FS_O_RDWR, 384), -1);
  EXPECT_FALSE(fs::exists(drive / "USER" / "NONE.DAT"));
  char buffer[4];
  EXPECT_EQ(rt::fsRead(1, buffer, 4), 0);
  EXPECT_EQ(rt::fsWrite(1, buffer, 4), 0);
  EXPECT_EQ(rt::fsSeek(1, 0, 2), -1);
  EXPECT_EQ(rt::fsOpen("C:\\..\\escape", rt::FS_O_RDWR | rt::FS_O_CREAT, 384), -1);
  EXPECT_FALSE(fs::exists(root / "escape"));
}

TEST_F(FsPortTest, ReadOnlyAssetsFallBackAndCurrentDirectoryIsRelative) {
  WriteFile(assets / "IMAGES" / "A.PCX", "asset");
  rt::fsSetCurrentDir("C:\\IMAGES");
  ASSERT_EQ(rt::fsOpen("A.PCX", rt::FS_O_RDONLY, 0), 1);
  char text[8] = {};
  EXPECT_EQ(rt::fsRead(1, text, 8), 5);
  EXPECT_STREQ(text, "asset");
  rt::fsClose(1);
  EXPECT_EQ(rt::fsOpen("A.PCX", rt::FS_O_RDONLY, 0), -1) << "fsClose cleared the current directory";
}

// The data folder lends the drive its images and sounds only. A user file, a flight plan or any
// other file the drive lacks is missing, to read as to write, even where the data folder holds
// one of that name; nothing of it reaches the drive.
TEST_F(FsPortTest, OnlyImagesAndSoundsComeFromTheDataFolder) {
  struct Case {
    const char* unitPath;
    const char* inDataFolder;  // below the data folder
    bool lent;
  };
  const Case cases[] = {
      {"C:\\IMAGES\\B.PCX", "IMAGES/B.PCX", true},
      {"C:\\images\\B.PCX", "images/B.PCX", true},
      {"C:\\AUDIO\\ALERT.WAV", "AUDIO/ALERT.WAV", true},
      {"C:\\USER\\WAYPNT0.DAT", "USER/WAYPNT0.DAT", false},
      {"C:\\USER\\WAYPNT1.DAT", "USER/WAYPNT1.DAT", false},
      {"C:\\USER\\COM0.DAT", "USER/OM0.DAT", false},
      {"C:\\FP\\FP00.DAT", "FP/FP00.DAT", false},
      {"C:\\NAVDATA.TXT", "NAVDATA.TXT", false},
      {"C:\\USER\\IMAGES\\B.PCX", "USER/IMAGES/B.PCX", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unitPath);
    fs::remove_all(drive);
    fs::create_directories(drive);
    WriteFile(assets / c.inDataFolder, "lent");
    const int opened = rt::fsOpen(c.unitPath, rt::FS_O_RDONLY, 128);
    char text[8] = {};
    const int read = opened == 1 ? rt::fsRead(1, text, 8) : 0;
    rt::fsClose(1);
    if (c.lent) {
      EXPECT_EQ(opened, 1);
      EXPECT_EQ(read, 4);
      EXPECT_STREQ(text, "lent");
    } else {
      EXPECT_EQ(opened, -1) << "read from the data folder: " << text;
      EXPECT_EQ(rt::fsOpen(c.unitPath, rt::FS_O_RDWR, 384), -1) << "a write without create finds nothing either";
      rt::fsClose(1);
    }
    EXPECT_TRUE(fs::is_empty(drive)) << "nothing was put on the drive";
  }
}

// What stands under a file's name on the drive or in the program's data folder and is neither a
// file nor a folder: a FIFO nobody writes, a device, a link to a FIFO. Every open of it, to read,
// to write or to write afresh, is refused at once and leaves it as it was; a regular file in its
// place opens. A FIFO that held the open up is freed after 10 s, so that the test ends.
TEST_F(FsPortTest, WhatIsNoRegularFileIsRefusedAtOnce) {
  const fs::path fifo = root / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Kind {
    const char* what;
    std::function<void(const fs::path&)> make;
  };
  const Kind kinds[] = {
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"a device", [](const fs::path& p) { fs::create_symlink("/dev/null", p); }},
      {"a link to a FIFO", [&](const fs::path& p) { fs::create_symlink(fifo, p); }},
  };
  struct Open {
    const char* what;
    int flags;
    bool onTheDrive;  // else in the data folder, which is only read
  };
  const Open opens[] = {
      {"read from the drive", rt::FS_O_RDONLY, true},
      {"read and written on the drive", rt::FS_O_RDWR, true},
      {"written afresh on the drive", rt::FS_O_RDWR | rt::FS_O_CREAT | rt::FS_O_TRUNC, true},
      {"read from the data folder", rt::FS_O_RDONLY, false},
  };
  for (const Kind& k : kinds) {
    for (const Open& o : opens) {
      SCOPED_TRACE(std::string(k.what) + ", " + o.what);
      const fs::path place = (o.onTheDrive ? drive : assets) / "IMAGES" / "X.PCX";
      fs::remove_all(drive / "IMAGES");
      fs::remove_all(assets / "IMAGES");
      fs::create_directories(place.parent_path());
      ASSERT_NO_FATAL_FAILURE(k.make(place));
      const fs::file_type before = fs::symlink_status(place).type();
      rt::fsSetCurrentDir("C:\\IMAGES");
      auto opened = std::async(std::launch::async, [&] { return rt::fsOpen("X.PCX", o.flags, 0600); });
      if (opened.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the open waited";
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        const int fd2 = ::open(place.c_str(), O_WRONLY | O_NONBLOCK);
        opened.wait();
        if (fd >= 0) ::close(fd);
        if (fd2 >= 0) ::close(fd2);
      }
      EXPECT_EQ(opened.get(), -1);
      rt::fsClose(1);
      EXPECT_EQ(fs::symlink_status(place).type(), before);
      // A regular file there opens.
      fs::remove_all(place);
      WriteFile(place, "image");
      rt::fsSetCurrentDir("C:\\IMAGES");
      ASSERT_EQ(rt::fsOpen("X.PCX", o.flags, 0600), 1);
      rt::fsClose(1);
    }
  }
}

TEST_F(FsPortTest, DriveStartAndInformation) {
  fs::remove_all(drive);
  EXPECT_EQ(rt::fileSystemStart(), 0);
  EXPECT_TRUE(fs::is_directory(drive));
  const auto* info = static_cast<const uint8_t*>(rt::fsDriveInfo(2));
  ASSERT_NE(info, nullptr);
  for (std::size_t i = 0; i < rt::kFsDriveInfoBytes; ++i) ASSERT_EQ(info[i], 0) << i;
  EXPECT_EQ(rt::fsMakeDir("C:\\USER"), 1);
  EXPECT_TRUE(fs::is_directory(drive / "USER"));

  rt::fsSetDirectories({}, {});
  EXPECT_NE(rt::fileSystemStart(), 0);
  WriteFile(root / "file", "x");
  rt::fsSetDirectories(root / "file" / "sub", {});
  EXPECT_NE(rt::fileSystemStart(), 0) << "a drive below a plain file cannot be made";
}

TEST_F(FsPortTest, AtomicWriteReplacesWholeOrNotAtAll) {
  ASSERT_EQ(rt::fsWriteFileAtomic("C:\\FP\\X.DAT", "first", 5), 1);
  EXPECT_EQ(ReadFile<std::string>(drive / "FP" / "X.DAT"), "first");
  ASSERT_EQ(rt::fsWriteFileAtomic("C:\\FP\\X.DAT", "2nd", 3), 1);
  EXPECT_EQ(ReadFile<std::string>(drive / "FP" / "X.DAT"), "2nd");
  EXPECT_FALSE(fs::exists(drive / "FP" / "X.DAT.tmp"));

  static fs::path failing;
  failing = drive / "FP" / "X.DAT";
  rt::fsSetWriteFaultHook([](const fs::path& p) { return p == failing ? EIO : 0; });
  EXPECT_EQ(rt::fsWriteFileAtomic("C:\\FP\\X.DAT", "third!", 6), 0);
  EXPECT_EQ(rt::fsWriteError(), EIO);
  EXPECT_EQ(ReadFile<std::string>(drive / "FP" / "X.DAT"), "2nd");
  EXPECT_FALSE(fs::exists(drive / "FP" / "X.DAT.tmp"));
  EXPECT_EQ(rt::fsWriteFileAtomic("C:\\FP\\Y.DAT", "other", 5), 1) << "only the chosen file fails";

  fs::create_directories(drive / "FP" / "DIR.DAT");
  EXPECT_EQ(rt::fsWriteFileAtomic("C:\\FP\\DIR.DAT", "x", 1), 0) << "a directory in the way";
  EXPECT_EQ(rt::fsWriteError(), EISDIR);
  EXPECT_FALSE(fs::exists(drive / "FP" / "DIR.DAT.tmp"));
  WriteFile(drive / "PLAIN", "x");
  EXPECT_EQ(rt::fsWriteFileAtomic("C:\\PLAIN\\X.DAT", "x", 1), 0) << "a plain file in the way";
  EXPECT_EQ(rt::fsWriteError(), ENOTDIR);
  EXPECT_EQ(rt::fsWriteFileAtomic("C:\\..\\X", "x", 1), 0);
  EXPECT_EQ(rt::fsWriteError(), EINVAL);
}

// The drive folder taken from under the running unit: a folder below it that is gone is made
// again, the drive folder itself is not (a save into a new, empty drive would go where the unit's
// other files are not and where no lock holds it); each write fails with the reason until the
// drive is back, and then works.
TEST_F(FsPortTest, ADriveFolderThatIsGoneIsNotMadeAgain) {
  const struct {
    const char* name;
    void (*change)(const fs::path& drive);
    bool written;
    int error;  // of a write that fails
  } rows[] = {
      {"a folder below the drive removed", [](const fs::path& d) { fs::remove_all(d / "USER"); }, true, 0},
      {"the drive folder removed", [](const fs::path& d) { fs::remove_all(d); }, false, ENOENT},
      {"the drive folder renamed", [](const fs::path& d) { fs::rename(d, d.string() + ".old"); }, false, ENOENT},
      {"a file in the drive folder's place",
       [](const fs::path& d) {
         fs::remove_all(d);
         WriteFile(d, "x");
       },
       false, ENOTDIR},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(drive);
    fs::remove_all(drive.string() + ".old");
    ASSERT_EQ(rt::fileSystemStart(), 0);
    ASSERT_EQ(rt::fsWriteFileAtomic("C:\\USER\\WAYPNT0.DAT", "one", 3), 1);
    row.change(drive);
    const bool folder = fs::is_directory(drive);
    EXPECT_EQ(rt::fsWriteFileAtomic("C:\\USER\\WAYPNT0.DAT", "two", 3), row.written ? 1 : 0);
    if (!row.written) {
      EXPECT_EQ(rt::fsWriteError(), row.error);
      EXPECT_EQ(rt::fsWriteFileAtomic("C:\\TOP.DAT", "x", 1), 0) << "a file in the drive folder itself";
      EXPECT_EQ(rt::fsWriteError(), row.error);
      EXPECT_EQ(rt::fsMakeDir("C:\\FP"), 0);
      EXPECT_EQ(rt::fsOpen("C:\\SHOT.PCX", rt::FS_O_CREAT | rt::FS_O_RDWR | rt::FS_O_TRUNC, 0600), -1);
      EXPECT_EQ(fs::is_directory(drive), folder) << "the drive folder is not made again";
      // The drive back (the folder made again by hand, or renamed back): the writes work.
      if (fs::exists(drive.string() + ".old")) {
        fs::rename(drive.string() + ".old", drive);
      } else {
        fs::remove_all(drive);
        fs::create_directories(drive);
      }
      EXPECT_EQ(rt::fsWriteFileAtomic("C:\\USER\\WAYPNT0.DAT", "two", 3), 1);
    }
    EXPECT_EQ(ReadFile<std::string>(drive / "USER" / "WAYPNT0.DAT"), "two");
    EXPECT_EQ(rt::fsMakeDir("C:\\FP"), 1);
  }
}

// On a read-only drive every write says so, also where its folder is still to be made: the
// reason the pilot is given is the drive's, not a missing folder.
TEST_F(FsPortTest, AWriteOnAReadOnlyDriveTellsWhyWhereverItGoes) {
  fs::create_directories(drive / "FP");
  WriteFile(drive / "FP" / "OLD.DAT", "old");
  const pid_t child = testsupport::ForkAlone();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!testsupport::MakeFolderReadOnlyHere(drive).empty()) ::_exit(77);
    int code = 0;
    const char* paths[] = {"C:\\FP\\OLD.DAT", "C:\\FP\\NEW.DAT", "C:\\USER\\WAYPNT0.DAT", "C:\\A\\B\\C.DAT"};
    for (int i = 0; i < 4; ++i)
      if (rt::fsWriteFileAtomic(paths[i], "x", 1) != 0 || rt::fsWriteError() != EROFS) code |= 1 << i;
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "this system gives a process no mount namespace";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "bit i set: path i failed without EROFS (existing file, new file, "
                                       "missing folder, missing folders)";
  EXPECT_EQ(ReadFile<std::string>(drive / "FP" / "OLD.DAT"), "old");
}

TEST_F(FsPortTest, SetAsideKeepsEveryDamagedFile) {
  WriteFile(drive / "USER" / "OM0.DAT", "one");
  EXPECT_EQ(rt::fsSetAside("C:\\USER\\COM0.DAT"), drive / "USER" / "OM0.DAT.bad");
  WriteFile(drive / "USER" / "OM0.DAT", "two");
  EXPECT_EQ(rt::fsSetAside("C:\\USER\\COM0.DAT"), drive / "USER" / "OM0.DAT.bad1");
  EXPECT_EQ(ReadFile<std::string>(drive / "USER" / "OM0.DAT.bad"), "one");
  EXPECT_EQ(ReadFile<std::string>(drive / "USER" / "OM0.DAT.bad1"), "two");
  EXPECT_FALSE(fs::exists(drive / "USER" / "OM0.DAT"));
  EXPECT_TRUE(rt::fsSetAside("C:\\USER\\COM0.DAT").empty()) << "nothing left to move";
}

TEST_F(FsPortTest, MessagesGoThroughTheHook) {
  rt::fsMessage("file %s: %d", "A", 7);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "file A: 7");
  // A line longer than any fixed buffer comes whole.
  const std::string path(3000, 'p');
  rt::fsMessage("file %s could not be written", path.c_str());
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1], "file " + path + " could not be written");
}

// The listener (the window's) takes every line besides the hook; the lines said while none was set
// are handed to it when it asks for them (the last kFsEarlierLines), else dropped.
TEST_F(FsPortTest, TheListenerTakesEveryLineAndTheEarlierOnesWhenAsked) {
  std::vector<std::string> heard;
  const auto listen = [&heard](const std::string& line) { heard.push_back(line); };
  rt::fsSetMessageListener({});
  const std::size_t said = rt::kFsEarlierLines + 3;
  for (std::size_t i = 0; i < said; ++i) rt::fsMessage("early %zu", i);
  rt::fsSetMessageListener(listen, true);
  ASSERT_EQ(heard.size(), rt::kFsEarlierLines);
  EXPECT_EQ(heard.front(), "early 3");
  EXPECT_EQ(heard.back(), "early " + std::to_string(said - 1));
  heard.clear();
  rt::fsMessage("now %d", 1);
  EXPECT_EQ(heard, std::vector<std::string>{"now 1"});
  EXPECT_EQ(messages.back(), "now 1") << "the hook has it too";

  rt::fsSetMessageListener({});
  rt::fsMessage("while none listens");
  rt::fsSetMessageListener(listen);
  rt::fsMessage("later");
  EXPECT_EQ(heard, (std::vector<std::string>{"now 1", "later"})) << "earlier lines only when asked";
  rt::fsSetMessageListener({});
}

}  // namespace
