// A writer process is killed at random points while it writes user files; after every kill each
// file must read back as a whole record of some generation it wrote, never a torn one, and never
// older than what was read back before.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "runtime/file_store.h"
#include "runtime/port/fs_port.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

struct Target {
  int type;
  int number;
};
// Two-copy types of several sizes, a single file and a numbered file.
constexpr std::array<Target, 5> kTargets = {{{rt::FILE_WAYPNT, 0},
                                             {rt::FILE_COM, 0},
                                             {rt::FILE_CHKLST, 0},
                                             {rt::FILE_TESTLOG, 0},
                                             {rt::FILE_FP, 3}}};

// Generation g of a target's record: g in the first four bytes, then a pattern of g.
Bytes generation(int type, uint32_t g, std::size_t size) {
  Bytes r(size);
  for (std::size_t i = 0; i < size; ++i) r[i] = static_cast<uint8_t>(g * 73 + i * (type + 3) + (i >> 7));
  std::memcpy(r.data(), &g, 4);
  return r;
}

// Reads a target: the generation, or -1 when no record has been written.
int64_t readGeneration(const Target& t, bool& torn) {
  Bytes r(rt::FileRecordSize(t.type));
  if (rt::FileRead(t.type, t.number, r.data()) != 0) return -1;
  uint32_t g = 0;
  std::memcpy(&g, r.data(), 4);
  torn = r != generation(t.type, g, r.size());
  return g;
}

[[noreturn]] void writer(int progress) {
  rt::FileStoreReset();
  rt::FileInit();
  std::array<uint32_t, kTargets.size()> g{};
  for (std::size_t i = 0; i < kTargets.size(); ++i) {
    bool torn = false;
    g[i] = static_cast<uint32_t>(std::max<int64_t>(readGeneration(kTargets[i], torn), 0));
  }
  for (int round = 0; round < 100000; ++round) {
    for (std::size_t i = 0; i < kTargets.size(); ++i) {
      const Target& t = kTargets[i];
      const Bytes r = generation(t.type, ++g[i], rt::FileRecordSize(t.type));
      if (rt::FileWrite(t.type, t.number, r.data()) != 0) _exit(3);
      if (::write(progress, "w", 1) != 1) _exit(4);
    }
  }
  _exit(0);
}

std::vector<std::string> messages;

TEST(FileStoreKill, EveryFileReadsBackAsAWholeOldOrNewRecord) {
  const fs::path root = testsupport::FreshTempDir("navsim-kill");
  const fs::path drive = root / "drive";
  rt::fsReset();
  rt::fsSetDirectories(drive, {});
  ASSERT_EQ(rt::fileSystemStart(), 0);
  messages.clear();
  rt::fsSetMessageHook([](const char* line) { messages.emplace_back(line); });
  // A killed process leaves the host's file cache as it was: what protects the records here is
  // the write-then-rename order, not the flush to the disk (which guards against a power cut).
  rt::fsSetSyncWrites(false);

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  std::array<int64_t, kTargets.size()> seen;
  seen.fill(-1);
  int advanced = 0;
  constexpr int kKills = 50;
  for (int kill = 0; kill < kKills; ++kill) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(fds[0]);
      writer(fds[1]);
    }
    ::close(fds[1]);
    // Let the writer get some writes done (none: it dies while starting up), then kill it a
    // random moment later.
    const int writes = static_cast<int>(rng() % 12);
    char c;
    for (int i = 0; i < writes; ++i) ASSERT_EQ(::read(fds[0], &c, 1), 1) << "the writer stopped";
    volatile uint32_t spin = rng() % 400000;
    while (spin > 0) spin = spin - 1;
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself, status " << status;

    rt::FileStoreReset();
    rt::FileInit();
    for (const auto& e : fs::recursive_directory_iterator(drive))
      EXPECT_NE(e.path().extension(), ".tmp") << "left by the killed writer: " << e.path();
    for (std::size_t i = 0; i < kTargets.size(); ++i) {
      SCOPED_TRACE("kill " + std::to_string(kill) + ", target " + std::to_string(i));
      bool torn = false;
      const int64_t g = readGeneration(kTargets[i], torn);
      EXPECT_FALSE(torn);
      if (g < 0) {
        EXPECT_EQ(seen[i], -1) << "a written record was lost";
        continue;
      }
      EXPECT_GE(g, seen[i]) << "an older record came back";
      if (g > seen[i]) ++advanced;
      seen[i] = g;
    }
  }
  EXPECT_TRUE(messages.empty()) << messages.front();
  for (const auto& e : fs::recursive_directory_iterator(drive))
    EXPECT_EQ(e.path().filename().string().find(".bad"), std::string::npos) << "damaged file: " << e.path();
  EXPECT_GT(advanced, 0);
  rt::fsSetMessageHook(nullptr);
  rt::fsSetSyncWrites(true);
  rt::FileStoreReset();
  rt::fsReset();
  rt::fsSetDirectories({}, {});
  fs::remove_all(root);
}

}  // namespace
