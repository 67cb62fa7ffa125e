// The user files' saves with the flushes on, as the programs have them (each test in a fresh
// process: the test presets turn the flushes off): a unit faster than real time flushes about once
// a wall second however many saves it makes, and a kill leaves every file whole, holding each save
// the unit had flushed before it.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "driver/sim_driver.h"
#include "plan_drive.h"
#include "runtime/file_store.h"
#include "runtime/port/fs_port.h"
#include "support/temp_dir.h"

namespace sim {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Runs `body` in a fresh process with the flushes on; the body's failures fail the test. The
// fresh process reports no test events, so its failures are gathered and written out here, shown
// with the death test's output.
void withFlushesOn(const std::function<void()>& body) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::unsetenv("NAVSIM_TEST_NO_SYNC");
        ::testing::TestPartResultArray results;
        {
          ::testing::ScopedFakeTestPartResultReporter gather(
              ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
          body();
        }
        bool failed = false;
        for (int i = 0; i < results.size(); ++i) {
          const ::testing::TestPartResult& r = results.GetTestPartResult(i);
          if (!r.failed()) continue;
          failed = true;
          std::fprintf(stderr, "%s:%d: Failure\n%s\n", r.file_name() ? r.file_name() : "?", r.line_number(),
                       r.message());
        }
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(failed ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// The flushes' clock of the plan-heavy run: a wall second passes for each 200 seconds of the
// unit's virtual time, as in a run 200 times faster than real time, whatever this machine's speed.
constexpr uint64_t kTimesRealTime = 200;
std::atomic<SimDriver*> clockUnit{nullptr};
std::atomic<uint64_t> clockVirtualMs{0};
const std::chrono::steady_clock::time_point clockStart = std::chrono::steady_clock::now();
std::chrono::steady_clock::time_point virtualWall() {
  if (SimDriver* d = clockUnit.load()) clockVirtualMs = d->nowMs();
  return clockStart + std::chrono::microseconds(clockVirtualMs.load() * 1000 / kTimesRealTime);
}

// The whole-file saves the unit makes (the port's write hook sees each), and the files they went to.
std::mutex savesMutex;
std::vector<fs::path> savedFiles;
int countSave(const fs::path& host) {
  std::lock_guard<std::mutex> lock(savesMutex);
  savedFiles.push_back(host);
  return 0;
}

// A plan-heavy run at 200 times real time: a fresh drive (its user files made, then written once
// more by the pages that start on them), the library filled with plans (each a file of its own)
// and ten minutes flown idle after. Each wall second's flush takes each file saved in it once,
// with its folder: the flushes number no more than the files saved and four a wall second (the
// two folders of the user files, the settings file's copy and its folder), not one a save.
TEST(UserFileFlushes, APlanHeavyRunFlushesOnceAWallSecondNotOnceASave) {
  withFlushesOn([] {
    const fs::path dir = testsupport::FreshTempDir("navsim-plan-flushes");
    SimOptions o;
    o.drive = dir / "drive";
    o.profile = dir / "user.ini";
    const uint64_t before = rt::fsSyncCount();
    rt::fsSetWriteFaultHook(countSave);
    rt::fsSetSyncClock(virtualWall);
    {
      SimDriver d(o);
      clockUnit = &d;
      ASSERT_TRUE(WaitForPlans(d));
      ASSERT_EQ(PlansHeld(d), "");
      ASSERT_TRUE(PreparePlans(d, CatalogueActivePlan(), CatalogueLibraryPlans(), true));
      const std::string held = PlansHeld(d);
      EXPECT_NE(held.find("library plans and an Active plan"), std::string::npos) << held;
      d.wait(600'000);
      rt::fsSetWriteFaultHook(nullptr);
      const uint64_t flushes = rt::fsSyncCount() - before;
      const uint64_t wallSeconds = d.nowMs() / 1000 / kTimesRealTime;
      std::lock_guard<std::mutex> lock(savesMutex);
      const std::set<fs::path> files(savedFiles.begin(), savedFiles.end());
      std::fprintf(stderr, "%zu saves of %zu files: %llu flushes over %llu wall seconds\n", savedFiles.size(),
                   files.size(), static_cast<unsigned long long>(flushes),
                   static_cast<unsigned long long>(wallSeconds));
      clockUnit = nullptr;
      EXPECT_LE(flushes, files.size() + 4 * (wallSeconds + 1));
      EXPECT_LT(flushes, savedFiles.size() / 2);
    }
    // The power-down put every save in place.
    EXPECT_EQ(rt::fsSyncWaiting(), 0u);
    for (const auto& e : fs::recursive_directory_iterator(o.drive)) EXPECT_NE(e.path().extension(), ".tmp") << e.path();
    rt::fsSetSyncClock(nullptr);
    fs::remove_all(dir);
  });
}

// Generation g of a record: g in its first four bytes, then a pattern of g.
Bytes generation(int type, uint32_t g) {
  Bytes r(rt::FileRecordSize(type));
  for (std::size_t i = 0; i < r.size(); ++i) r[i] = static_cast<uint8_t>(g * 73 + i * (type + 3) + (i >> 7));
  std::memcpy(r.data(), &g, 4);
  return r;
}

// The generation a record holds (-1: none), and whether it is a torn one.
int64_t readGeneration(int type, int number, bool& torn) {
  Bytes r(rt::FileRecordSize(type));
  torn = false;
  if (rt::FileRead(type, number, r.data()) != 0) return -1;
  uint32_t g = 0;
  std::memcpy(&g, r.data(), 4);
  torn = r != generation(type, g);
  return g;
}

// What the writer reports after each save: the generation, the target, whether a flush was made
// in it, whether that left nothing waiting (every save before it in place, its own included), and
// the steady clock's time before and after it (in microseconds).
struct SaveReport {
  uint32_t generation;
  uint8_t target;
  uint8_t flushed;
  uint8_t allInPlace;
  int64_t before, after;
};
int64_t steadyMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A unit saving user files many times a wall second (a two-copy type: the user waypoints, copy and
// selector; a one-copy type: a plan file), killed at the row's wall time after a save: each file
// reads back whole, holding a save no older than the last one the unit had flushed before the kill
// and none the unit did not make; the start after it finds nothing damaged. The flushes keep their
// wall-second cadence, made by the saves that find them due (the cadence's clock is the steady
// one, given to the port, so its thread makes none of its own): the writer knows which of its
// saves flushed and says so, and the verdict rests on that, not on how soon a loaded machine ran it.
TEST(UserFileFlushes, AKillLeavesEveryFileWholeHoldingEverySaveFlushedBeforeIt) {
  withFlushesOn([] {
    constexpr struct {
      int type;
      int number;
    } kTargets[] = {{rt::FILE_WAYPNT, 0}, {rt::FILE_FP, 3}};
    constexpr int kTargetCount = sizeof kTargets / sizeof kTargets[0];
    for (const int afterMs : {0, 300, 700, 1100, 1600}) {
      SCOPED_TRACE("killed " + std::to_string(afterMs) + " ms after save 50");
      const fs::path root = testsupport::FreshTempDir("navsim-user-kill");
      rt::fsReset();
      rt::fsSetDirectories(root / "drive", {});
      ASSERT_EQ(rt::fileSystemStart(), 0);
      int fds[2];
      ASSERT_EQ(::pipe(fds), 0);
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        ::close(fds[0]);
        rt::fsSetSyncClock([] { return std::chrono::steady_clock::now(); });
        rt::FileStoreReset();
        rt::FileInit();
        // The start's own saves flushed no later than now.
        const SaveReport start{0, kTargetCount, 1, 1, steadyMicros(), steadyMicros()};
        if (::write(fds[1], &start, sizeof start) != sizeof start) std::_Exit(4);
        for (uint32_t g = 1;; ++g) {
          for (int t = 0; t < kTargetCount; ++t) {
            SaveReport r{g, static_cast<uint8_t>(t), 0, 0, steadyMicros(), 0};
            const uint64_t syncs = rt::fsSyncCount();
            if (rt::FileWrite(kTargets[t].type, kTargets[t].number, generation(kTargets[t].type, g).data()) != 0)
              std::_Exit(3);
            r.after = steadyMicros();
            r.flushed = rt::fsSyncCount() != syncs;
            // Nothing left waiting: this save's flush put every save so far in place.
            r.allInPlace = rt::fsSyncWaiting() == 0;
            if (::write(fds[1], &r, sizeof r) != sizeof r) std::_Exit(4);
          }
          ::usleep(2000);
        }
      }
      ::close(fds[1]);
      // Every save reported; the kill comes the row's time after save 50, and the reports the
      // writer made before it are read after it. For each target, the last of its saves the unit
      // had flushed (-1: none). A save begun a wall second or more after the last flush ended
      // flushes (the cadence, on the writer's own times).
      uint32_t g = 0;
      int64_t lastSaved[kTargetCount], flushedBefore[kTargetCount];
      std::fill(std::begin(lastSaved), std::end(lastSaved), -1);
      std::fill(std::begin(flushedBefore), std::end(flushedBefore), -1);
      int64_t lastFlushEnd = -1;
      auto take = [&](const SaveReport& r) {
        if (r.target > kTargetCount || (r.target == kTargetCount) != (lastFlushEnd < 0)) return false;
        if (r.target < kTargetCount) {
          g = r.generation;
          lastSaved[r.target] = g;
          EXPECT_TRUE(r.flushed || r.before - lastFlushEnd < 1'000'000)
              << "save " << g << " of target " << int{r.target} << " begun " << (r.before - lastFlushEnd) / 1000
              << " ms after the last flush";
        }
        if (r.allInPlace) std::copy(std::begin(lastSaved), std::end(lastSaved), std::begin(flushedBefore));
        if (r.flushed) lastFlushEnd = r.after;
        return true;
      };
      std::chrono::steady_clock::time_point fiftieth{};
      bool readable = true;
      while (readable && (g < 50 || std::chrono::steady_clock::now() - fiftieth < std::chrono::milliseconds(afterMs))) {
        SaveReport r{};
        readable = ::read(fds[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r) && take(r);
        if (g == 50 && r.target == kTargetCount - 1) fiftieth = std::chrono::steady_clock::now();
      }
      ::kill(pid, SIGKILL);
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(readable) << "a report cut short or unknown";
      for (SaveReport r{}; ::read(fds[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r);) ASSERT_TRUE(take(r));
      ::close(fds[0]);
      ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself, status " << status;
      ASSERT_GE(g, 50u);

      std::vector<std::string> messages;
      static std::vector<std::string>* said;
      said = &messages;
      rt::fsSetMessageHook([](const char* line) { said->emplace_back(line); });
      rt::FileStoreReset();
      rt::FileInit();
      for (int t = 0; t < kTargetCount; ++t) {
        SCOPED_TRACE("type " + std::to_string(kTargets[t].type));
        bool torn = true;
        const int64_t found = readGeneration(kTargets[t].type, kTargets[t].number, torn);
        EXPECT_FALSE(torn);
        EXPECT_GE(found, flushedBefore[t]) << "the last save flushed before the kill";
        EXPECT_LE(found, static_cast<int64_t>(g) + 1) << "a save the unit made (the last one unreported)";
      }
      EXPECT_TRUE(messages.empty()) << messages.front();
      // What the killed writer left is gone; this start's own saves are put in place.
      rt::fsSyncPending();
      for (const auto& e : fs::recursive_directory_iterator(root / "drive")) {
        EXPECT_NE(e.path().extension(), ".tmp") << e.path();
        EXPECT_EQ(e.path().filename().string().find(".bad"), std::string::npos) << e.path();
      }
      rt::fsSetMessageHook(nullptr);
      rt::FileStoreReset();
      rt::fsReset();
      rt::fsSetDirectories({}, {});
      fs::remove_all(root);
    }
  });
}

}  // namespace
}  // namespace sim
