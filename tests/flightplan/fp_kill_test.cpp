// Plans saved while the program is killed: a child process saves library plans and the Active
// plan in a loop and is killed (SIGKILL) at arbitrary points; afterwards every plan file reads
// back whole, holding either the plan it had before or a later one (the Active plan's with the
// time of its change), and the manager starts on them. A damaged stored Active plan starts empty.
// An Active plan file that keeps no time of the change, whatever its record's two words hold,
// starts with no time known.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "flightplan/fp.h"
#include "fp_test_env.h"
#include "runtime/file_store.h"

namespace {

namespace fs = std::filesystem;
using fp::PlanRecord;

constexpr int kLibFiles = 4;  // library plans 0 .. 3, then the Active plan
constexpr int kFiles = kLibFiles + 1;

// The time of the Active plan's change saved with generation g.
uint32_t stampOf(uint32_t g) { return 0x60000000u + g; }

// The plan of file f in generation g: a well-formed origin -> waypoint -> destination plan whose
// every part carries g, so that a record put together from two generations is noticed. The
// Active plan's two words are the file's: the time of its change goes there.
PlanRecord planOf(int f, uint32_t g) {
  PlanRecord r;
  std::memset(&r, 0, sizeof r);
  fp::FpRecordInitNew(&r);
  if (f < kLibFiles) {
    db::putU32(r.word0, g);
    db::putU32(r.word4, static_cast<uint32_t>(f));
  }
  char id[8];
  const uint8_t kinds[3] = {fp::UL_ORGIN, fp::UL_WPT, fp::UL_DEST};
  const uint8_t legs[3] = {fp::UI_ORIGIN, 42, fp::UI_DEST};
  for (int i = 0; i < 3; ++i) {
    std::snprintf(id, sizeof id, "%c%05u", 'A' + i, g % 100000);
    r.leg[legs[i]].setKind(kinds[i]);
    r.leg[legs[i]].setIdent(id);
    r.leg[legs[i]].setLatLon(static_cast<int32_t>(g * 1000 + i), static_cast<int32_t>(f * 1000));
  }
  fptest::linkAfter(r, fp::UI_ORIGIN, 42);
  std::memset(r.unused, static_cast<int>(g & 0xFF), sizeof r.unused);
  std::memset(r.tail, 0, sizeof r.tail);
  if (f < kLibFiles) {
    std::snprintf(r.comment(), fp::kCommentBytes, "GEN%u", g);
  } else {
    r.setActiveLeg(fp::kNoLeg);
    db::putU32(r.tail + 20, g);
  }
  return r;
}

// The generation of a stored record, or -1 when it is not exactly a plan of that file (the
// Active plan's: with the time of its change of the same generation, as start-up reads it).
long generationOf(int f, const PlanRecord& stored) {
  PlanRecord r = stored;
  const uint32_t g = f < kLibFiles ? db::getU32(r.word0) : db::getU32(r.tail + 20);
  if (f == kLibFiles) {
    fp::FpTakeActStamp(&r);
    if (fp::FpActStamp() != stampOf(g)) return -1;
  }
  const PlanRecord expect = planOf(f, g);
  return std::memcmp(&r, &expect, sizeof r) == 0 ? static_cast<long>(g) : -1;
}

class FpKillTest : public fptest::DriveTest {
 protected:
  static void start() { startPlans(1); }
  // Saves generation g of file f through the manager.
  static void save(int f, uint32_t g) {
    const PlanRecord r = planOf(f, g);
    if (f < kLibFiles) {
      std::memcpy(&fp::FpLibrary().plan[f], &r, sizeof r);
      fp::FpSaveLib(static_cast<fp::FlightId>(fp::FP_LIB_FIRST + f));
    } else {
      // A new time of the change writes the file at once, with the plan it holds now.
      std::memcpy(&fp::FpActRecord(), &r, sizeof r);
      ASSERT_NE(fp::FpActStamp(), stampOf(g));
      fp::FpSetActStamp(stampOf(g));
    }
  }
};

TEST_F(FpKillTest, EveryPlanReadsBackWholeAfterAKillDuringSaves) {
  start();
  for (int f = 0; f < kFiles; ++f) save(f, 0);
  long last[kFiles] = {};  // generation each file held when last checked
  uint32_t next = 1;
  std::mt19937 rng(20240611);
  for (int round = 0; round < 25; ++round) {
    int pipeFd[2];
    ASSERT_EQ(pipe(pipeFd), 0);
    const uint32_t base = next;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipeFd[0]);
      for (uint32_t g = base;; ++g) {
        for (int f = 0; f < kFiles; ++f) {
          save(f, g);
          const char tick = 1;
          if (write(pipeFd[1], &tick, 1) != 1) _exit(1);
        }
      }
    }
    close(pipeFd[1]);
    // Let the child finish a random number of saves, then kill it wherever it is.
    const int saves = std::uniform_int_distribution<int>(1, 3 * kFiles)(rng);
    int seen = 0;
    char tick;
    while (seen < saves && read(pipeFd[0], &tick, 1) == 1) ++seen;
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    while (read(pipeFd[0], &tick, 1) == 1) ++seen;  // saves reported before the kill landed
    close(pipeFd[0]);
    const long newest = base + seen / kFiles;  // no file can be beyond the generation in progress

    rt::FileStoreReset();
    rt::FileInit();
    for (int f = 0; f < kFiles; ++f) {
      PlanRecord r;
      const int type = f < kLibFiles ? rt::FILE_FP : rt::FILE_ACTIVE;
      ASSERT_EQ(rt::FileRead(type, f < kLibFiles ? f : 0, &r), 0) << "round " << round << " file " << f;
      const long g = generationOf(f, r);
      ASSERT_GE(g, last[f]) << "round " << round << " file " << f << ": torn or older record";
      ASSERT_LE(g, newest) << "round " << round << " file " << f;
      last[f] = g;
    }
    next = static_cast<uint32_t>(newest + 1);
  }

  // The manager starts on what the kills left: the library plans are kept as they were stored.
  start();
  EXPECT_EQ(fp::FpLibFreeCount(), fp::kLibPlans - kLibFiles);
  for (int f = 0; f < kLibFiles; ++f) EXPECT_EQ(generationOf(f, fp::FpLibrary().plan[f]), last[f]);
  EXPECT_EQ(fp::FpActStamp(), stampOf(static_cast<uint32_t>(last[kLibFiles])));

  // The current copy of the Active plan cut short: the plan starts empty, nothing crashes.
  const fs::path copy = rt::fsHostPath(rt::FileUnitName(rt::FILE_ACTIVE, 0).c_str());
  ASSERT_TRUE(fs::exists(copy));
  fs::resize_file(copy, 100);
  start();
  EXPECT_EQ(fp::FpActRecord().originKind(), fp::UL_EMPTY);
  EXPECT_EQ(fp::FpSlot(fp::FP_ACT).nav().length(), 0);
  EXPECT_EQ(fp::FpActStamp(), 0u);
}

// An Active plan file saved before the time of the change was kept with the plan: its record's two
// words are 0, or whatever the plan held (a plan taken from another unit or a library file). No
// time is known at start-up, so no plan of the other unit's is kept out by one; the plan is flown.
TEST_F(FpKillTest, AnActivePlanFileThatKeepsNoTimeStartsWithNoTimeKnown) {
  start();
  const struct {
    uint32_t word0, word4;
  } cases[] = {{0, 0}, {0, stampOf(7)}, {7, 4}, {stampOf(7), stampOf(7)}, {0xFFFFFFFF, 0xFFFFFFFF}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "words " << c.word0 << ", " << c.word4);
    PlanRecord r = planOf(kLibFiles, 7);
    db::putU32(r.word0, c.word0);
    db::putU32(r.word4, c.word4);
    ASSERT_EQ(rt::FileWrite(rt::FILE_ACTIVE, 0, &r), 0);
    fp::FpSetActStamp(stampOf(1));  // what the unit knew before it was switched off
    ASSERT_EQ(rt::FileWrite(rt::FILE_ACTIVE, 0, &r), 0);
    start();
    ASSERT_EQ(db::getU32(fp::FpActRecord().tail + 20), 7u) << "the stored plan is the Active one";
    EXPECT_EQ(fp::FpActStamp(), 0u);
  }
  // Saved again, the plan keeps the time of a change made since.
  fp::FpSetActStamp(stampOf(9));
  start();
  ASSERT_EQ(db::getU32(fp::FpActRecord().tail + 20), 7u);
  EXPECT_EQ(fp::FpActStamp(), stampOf(9));
}

}  // namespace
