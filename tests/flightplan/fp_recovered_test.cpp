// The Active plan recovered from its older copy when the newest is damaged or missing: offered as
// the Modified plan at this start and at every later one, whatever the Active plan's file holds
// meanwhile, until the pilot executes it (it is then the Active plan on the drive) or deletes it
// (it is then gone). Each start says it once. Swept over every shape a damaged newest
// copy can take; both copies damaged offer nothing.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "flightplan/fp.h"
#include "flightplan/fp_ops.h"
#include "fp_test_env.h"
#include "runtime/crc32.h"
#include "support/file_io.h"

namespace {

namespace fs = std::filesystem;
using fp::PlanRecord;
using testsupport::ReadFile;
using testsupport::WriteFile;
using Bytes = std::vector<uint8_t>;

std::vector<std::string> messages;
void capture(const char* line) { messages.emplace_back(line); }
std::string said() {
  std::string out;
  for (const auto& m : messages) out += "\n  " + m;
  return out;
}

// The identifiers of a record's chain from its origin, blank-separated ("empty" for none).
std::string idents(const PlanRecord& r) {
  std::string out;
  uint8_t n = fp::UI_ORIGIN;
  for (int steps = 0; n < fp::kUiLegs && steps < fp::kUiLegs; ++steps, n = r.next[n]) {
    if (r.leg[n].kind() == fp::UL_EMPTY) continue;
    char id[7];
    r.leg[n].ident(id);
    std::string s(id);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    out += (out.empty() ? "" : " ") + s;
  }
  return out.empty() ? "empty" : out;
}

struct Damage;

class FpRecovered : public fptest::SamplePlanTest, protected fptest::Fixes {
 protected:
  void SetUp() override {
    SamplePlanTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    lookUpFixes();
    messages.clear();
    rt::fsSetMessageHook(capture);
    rt::fsSetSyncWrites(false);  // read back in this process only: the host's cache holds the files
  }
  void TearDown() override {
    rt::fsSetSyncWrites(true);
    rt::fsSetMessageHook(nullptr);
    SamplePlanTest::TearDown();
  }
  void services() override { openQueue(rt::kMsgProcess, 500); }

  // The unit switched off and on again on the same drive (the page reads the library files and
  // starts the manager), the messages of that start kept.
  void powerOn() {
    drain();
    messages.clear();
    startPlans(1);
  }
  // What the page does a second after the start emptied the Active plan.
  static void pageSavesTheActivePlan() { fp::FpSaveAct(); }

  // The Active plan's copy on the drive that the store reads first, and the other one.
  static fs::path newest() { return rt::fsHostPath(rt::FileUnitName(rt::FILE_ACTIVE, 0).c_str()); }
  static fs::path older() {
    const std::string n = rt::FileUnitName(rt::FILE_ACTIVE, 0);
    std::string o = n;
    o[n.size() - 5] = n[n.size() - 5] == '0' ? '1' : '0';  // ACTIVE0.DAT <-> ACTIVE1.DAT
    return rt::fsHostPath(o.c_str());
  }
  // The plan kept in C:\FP\OFFERED (its current copy), "empty" for none.
  static std::string kept() {
    if (!fs::exists(rt::fsHostPath(rt::FileUnitName(rt::FILE_OFFERED, 0).c_str()))) return "empty";
    PlanRecord r;
    if (rt::FileRead(rt::FILE_OFFERED, 0, &r) != 0) return "unreadable";
    return r.originKind() == fp::UL_EMPTY ? "empty" : idents(r);
  }
  static std::string active() { return idents(fp::FpActRecord()); }
  static std::string offered() { return fp::FpModPending() ? idents(fp::FpModRecord()) : "none"; }

  // The drive as two saves of the Active plan leave it: the older copy LSZH KLO LSGG, the newest
  // LSZH HOC LSGG.
  void twoSaves() {
    const PlanRecord first = fptest::planRecord(lszh, {klo}, lsgg);
    const PlanRecord second = fptest::planRecord(lszh, {hoc}, lsgg);
    ASSERT_EQ(rt::FileWrite(rt::FILE_ACTIVE, 0, &first), 0);
    ASSERT_EQ(rt::FileWrite(rt::FILE_ACTIVE, 0, &second), 0);
  }
  void offeredAfter(const Damage& d);
  static void removeKeptAside() {
    for (const auto& e : fs::directory_iterator(newest().parent_path()))
      if (e.path().filename().string().find(".bad") != std::string::npos) fs::remove(e.path());
  }
};

// The shapes a damaged or lost file takes, generated: missing; cut at every length short of the
// whole file; every bit of the CRC flipped; a bit flipped in each named field of the record;
// zero-filled at the record's and at the file's length; random bytes; and a record that is not a
// plan under a good CRC.
struct Damage {
  std::string name;
  std::function<void(const fs::path&)> apply;
};
constexpr std::size_t kFileBytes = 5604;  // the record and its CRC

Damage cutTo(std::size_t n) {
  return {"cut to " + std::to_string(n) + " bytes", [n](const fs::path& p) {
            Bytes b = ReadFile(p);
            b.resize(n);
            WriteFile(p, b);
          }};
}

// Every shape but the cuts.
std::vector<Damage> damages() {
  std::vector<Damage> out;
  out.push_back({"missing", [](const fs::path& p) { fs::remove(p); }});
  for (int bit = 0; bit < 32; ++bit)
    out.push_back({"CRC bit " + std::to_string(bit) + " flipped", [bit](const fs::path& p) {
                     Bytes b = ReadFile(p);
                     b[5600 + bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
                     WriteFile(p, b);
                   }});
  const struct {
    const char* field;
    std::size_t at;
  } fields[] = {{"word 0", 0},           {"word 4", 4},        {"origin kind", 8},      {"origin identifier", 9},
                {"destination lat", 8 + 32 + 8}, {"leg 7", 8 + 7 * 32}, {"next[0]", 5032},   {"prev[1]", 5189 + 1},
                {"owner[7]", 5346 + 7},  {"alternate", 5503},  {"unused", 5519},       {"active leg", 5551},
                {"procedure note", 5561}, {"last byte", 5599}};
  for (const auto& f : fields)
    out.push_back({std::string(f.field) + " bit flipped", [at = f.at](const fs::path& p) {
                     Bytes b = ReadFile(p);
                     b[at] ^= 0x10;
                     WriteFile(p, b);
                   }});
  out.push_back({"zero-filled, record length", [](const fs::path& p) { WriteFile(p, Bytes(5600, 0)); }});
  out.push_back({"zero-filled, file length", [](const fs::path& p) { WriteFile(p, Bytes(kFileBytes, 0)); }});
  out.push_back({"random bytes", [](const fs::path& p) {
                   std::mt19937 rng(57);
                   Bytes b(kFileBytes);
                   for (auto& x : b) x = static_cast<uint8_t>(rng());
                   WriteFile(p, b);
                 }});
  out.push_back({"not a plan under a good CRC", [](const fs::path& p) {
                   Bytes b = ReadFile(p);
                   b[5032] = 200;  // next[0]: a leg past the last
                   rt::wrU32(b.data(), 5600, rt::crc32(0, b.data(), 5600));
                   WriteFile(p, b);
                 }});
  return out;
}
const Damage& named(const std::vector<Damage>& all, const std::string& name) {
  for (const Damage& d : all)
    if (d.name == name) return d;
  static const Damage none{"none", [](const fs::path&) {}};
  ADD_FAILURE() << "no damage " << name;
  return none;
}

// One start after the damage: the older plan offered and kept, in one message; then deleted, so
// that the next row starts with nothing kept.
void FpRecovered::offeredAfter(const Damage& d) {
  SCOPED_TRACE(d.name);
  ASSERT_NO_FATAL_FAILURE(twoSaves());
  d.apply(newest());
  powerOn();
  ASSERT_EQ(active(), "empty");
  ASSERT_EQ(offered(), "LSZH KLO LSGG");
  EXPECT_TRUE(fp::FpOfferedPending());
  EXPECT_EQ(fp::FpModRecord().activeLeg(), fp::kNoLeg) << "nothing of it flown";
  ASSERT_EQ(messages.size(), 1u) << said();
  EXPECT_NE(messages[0].find("older copy offered as the Modified plan"), std::string::npos) << messages[0];
  EXPECT_EQ(kept(), "LSZH KLO LSGG");
  fp::FpClearMod();
  ASSERT_EQ(kept(), "empty");
  removeKeptAside();
}

TEST_F(FpRecovered, EveryDamagedNewestCopyOffersTheOlderPlanAndKeepsIt) {
  const std::vector<Damage> all = damages();
  ASSERT_EQ(all.size(), 1u + 32u + 14u + 4u);
  for (const Damage& d : all) ASSERT_NO_FATAL_FAILURE(offeredAfter(d));
}

// Every length a cut can leave, 0 to one byte short of the file, in eight parts run apart.
class FpRecoveredCut : public FpRecovered, public ::testing::WithParamInterface<int> {};
constexpr int kCutParts = 8;

TEST_P(FpRecoveredCut, EveryCutOfTheNewestCopyOffersTheOlderPlanAndKeepsIt) {
  const std::size_t part = (kFileBytes + kCutParts - 1) / kCutParts;
  const std::size_t first = part * static_cast<std::size_t>(GetParam());
  for (std::size_t n = first; n < first + part && n < kFileBytes; ++n) ASSERT_NO_FATAL_FAILURE(offeredAfter(cutTo(n)));
}
INSTANTIATE_TEST_SUITE_P(Lengths, FpRecoveredCut, ::testing::Range(0, kCutParts));

// The three power-ons after the first, with the empty Active plan saved in between and the Active
// plan's two copies written over by plans flown meanwhile; then executed.
TEST_F(FpRecovered, TheRecoveredPlanIsOfferedAtEveryStartUntilItIsExecuted) {
  std::vector<Damage> all = damages();
  all.push_back(cutTo(4000));
  for (const char* shape : {"missing", "cut to 4000 bytes", "CRC bit 3 flipped", "not a plan under a good CRC"}) {
    SCOPED_TRACE(shape);
    const Damage* d = &named(all, shape);
    ASSERT_NO_FATAL_FAILURE(twoSaves());
    d->apply(newest());
    powerOn();
    ASSERT_EQ(offered(), "LSZH KLO LSGG");
    pageSavesTheActivePlan();  // the empty plan goes over the damaged copy
    for (int start = 2; start <= 4; ++start) {
      SCOPED_TRACE("start " + std::to_string(start));
      powerOn();
      EXPECT_EQ(active(), "empty");
      ASSERT_EQ(offered(), "LSZH KLO LSGG");
      EXPECT_EQ(fp::FpSlot(fp::FP_MOD).nav().length(), 3);
      ASSERT_EQ(messages.size(), 1u) << said();
      EXPECT_NE(messages[0].find("Flight plan LSZH to LSGG, recovered at an earlier start"), std::string::npos)
          << messages[0];
      EXPECT_NE(messages[0].find("still offered as the Modified plan"), std::string::npos) << messages[0];
      pageSavesTheActivePlan();
    }
    // A plan received over the cross-link is flown and saved twice: both Active copies change.
    const PlanRecord received = fptest::planRecord(lsgg, {}, lszb);
    ASSERT_TRUE(fp::FpPutRecord(fp::FP_ACT, reinterpret_cast<const uint8_t*>(&received)));
    pageSavesTheActivePlan();
    powerOn();
    EXPECT_EQ(active(), "LSGG LSZB");
    ASSERT_EQ(offered(), "LSZH KLO LSGG");
    EXPECT_EQ(messages.size(), 1u);

    fp::FpExecMod();
    EXPECT_EQ(active(), "LSZH KLO LSGG");
    EXPECT_FALSE(fp::FpOfferedPending());
    EXPECT_EQ(kept(), "empty");
    // Executed and at once switched off: the plan is the Active plan on the drive.
    powerOn();
    EXPECT_EQ(active(), "LSZH KLO LSGG");
    EXPECT_EQ(offered(), "none");
    EXPECT_TRUE(messages.empty()) << said();
    fp::FpClearAct();
    pageSavesTheActivePlan();
    removeKeptAside();
  }
}

// Deleted (the Modified plan cleared, alone or with the Active plan): gone from the drive. The
// Modified slot taken for a plan made from the Active one: kept on the drive, offered again at
// the next start. Another Active plan (a library plan activated): still offered as it was.
TEST_F(FpRecovered, TheRecoveredPlanIsGoneOnlyOnceDeleted) {
  enum After { Gone, NextStart, StillOffered };
  const struct {
    const char* how;
    std::function<void()> act;
    const char* activeAfter;
    After after;
  } ways[] = {
      {"deleted", [] { fp::FpClearMod(); }, "empty", Gone},
      {"the Active and Modified plans cleared", [] {
         fp::FpClearAct();
         fp::FpClearMod();
       },
       "empty", Gone},
      {"the Modified plan made from the Active one", [] { fp::FpActToMod(); }, "empty", NextStart},
      {"a library plan activated", [this] {
         const PlanRecord lib = fptest::planRecord(lszb, {}, lsgg);
         const fp::FlightId id = fp::FpLibAlloc();
         ASSERT_TRUE(fp::FpPutRecord(id, reinterpret_cast<const uint8_t*>(&lib)));
         fp::FpActivateLib(id);
         fp::FpLibDelete(id);
       },
       "LSZB LSGG", StillOffered},
  };
  for (const auto& w : ways) {
    SCOPED_TRACE(w.how);
    ASSERT_NO_FATAL_FAILURE(twoSaves());
    {
      Bytes b = ReadFile(newest());
      b[5601] ^= 0x01;  // a bit of the CRC
      WriteFile(newest(), b);
    }
    powerOn();
    ASSERT_EQ(offered(), "LSZH KLO LSGG");
    pageSavesTheActivePlan();
    powerOn();
    ASSERT_EQ(offered(), "LSZH KLO LSGG");
    w.act();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(fp::FpOfferedPending(), w.after == StillOffered);
    if (w.after == StillOffered) {
      EXPECT_EQ(offered(), "LSZH KLO LSGG");
    }
    EXPECT_EQ(kept(), w.after == Gone ? "empty" : "LSZH KLO LSGG");
    pageSavesTheActivePlan();
    for (int start = 0; start < 2; ++start) {
      powerOn();
      EXPECT_EQ(active(), w.activeAfter);
      EXPECT_EQ(offered(), w.after == Gone ? "none" : "LSZH KLO LSGG");
      EXPECT_EQ(messages.size(), w.after == Gone ? 0u : 1u) << said();
    }
    fp::FpClearAct();
    fp::FpClearMod();
    pageSavesTheActivePlan();
    removeKeptAside();
  }
}

// A second recovery while an earlier recovered plan is still kept: the plan recovered now (the
// older copy of the Active plan flown since) is offered and kept, and the earlier one, which the
// pilot has neither executed nor deleted, is stored in the library as RECOVERED, said; with the
// library full it is said to be lost, never silently.
TEST_F(FpRecovered, ASecondRecoveryKeepsTheEarlierPlanInTheLibrary) {
  for (const bool full : {false, true}) {
    SCOPED_TRACE(full ? "library full" : "library with room");
    ASSERT_NO_FATAL_FAILURE(twoSaves());
    auto damageNewest = [] {
      Bytes b = ReadFile(newest());
      b[5602] ^= 0x40;  // a bit of the CRC
      WriteFile(newest(), b);
    };
    damageNewest();
    powerOn();
    ASSERT_EQ(offered(), "LSZH KLO LSGG");
    pageSavesTheActivePlan();
    // Two plans flown and saved since: both Active copies hold them.
    const PlanRecord first = fptest::planRecord(lsgg, {}, lszb);
    const PlanRecord second = fptest::planRecord(lszb, {hoc}, lsgg);
    ASSERT_TRUE(fp::FpPutRecord(fp::FP_ACT, reinterpret_cast<const uint8_t*>(&first)));
    ASSERT_TRUE(fp::FpPutRecord(fp::FP_ACT, reinterpret_cast<const uint8_t*>(&second)));
    ASSERT_EQ(offered(), "LSZH KLO LSGG");
    if (full) {
      const PlanRecord other = fptest::planRecord(lszb, {}, lszh);
      for (fp::FlightId id = fp::FpLibAlloc(); id != fp::FP_NONE; id = fp::FpLibAlloc())
        ASSERT_TRUE(fp::FpPutRecord(id, reinterpret_cast<const uint8_t*>(&other)));
      ASSERT_EQ(fp::FpLibFreeCount(), 0);
    }
    damageNewest();
    powerOn();
    EXPECT_EQ(active(), "empty");
    EXPECT_EQ(offered(), "LSGG LSZB");
    EXPECT_EQ(kept(), "LSGG LSZB");
    auto recoveredInLibrary = [] {
      std::string out = "none";
      for (int i = 0; i < 50; ++i) {
        const PlanRecord& r = fp::FpLibrary().plan[i];
        if (r.originKind() != fp::UL_EMPTY && std::string(r.comment(), 9) == "RECOVERED") out = idents(r);
      }
      return out;
    };
    EXPECT_EQ(recoveredInLibrary(), full ? "none" : "LSZH KLO LSGG");
    bool told = false;
    for (const auto& m : messages)
      told = told || m.find(full ? "Flight plan LSZH to LSGG, recovered at an earlier start, is not kept: the library is full"
                                 : "Flight plan LSZH to LSGG, recovered at an earlier start, is stored in the library "
                                   "as RECOVERED") != std::string::npos;
    EXPECT_TRUE(told) << said();
    pageSavesTheActivePlan();
    powerOn();
    EXPECT_EQ(offered(), "LSGG LSZB");
    EXPECT_EQ(recoveredInLibrary(), full ? "none" : "LSZH KLO LSGG") << "on the drive";
    fp::FpClearMod();
    for (int i = 0; i < 50; ++i)
      if (fp::FpLibrary().plan[i].originKind() != fp::UL_EMPTY) fp::FpLibDelete(static_cast<fp::FlightId>(fp::FP_LIB_FIRST + i));
    fp::FpClearAct();
    pageSavesTheActivePlan();
    removeKeptAside();
  }
}

// The kept plan's file has two copies, and each holds what the pilot has not yet answered: a
// damaged newest copy of C:\FP\OFFERED still offers the recovered plan (the Active plan's copies
// long written over by then), and once the pilot deleted it, a damaged newest copy does not bring
// it back. One message each time.
TEST_F(FpRecovered, ADamagedCopyOfTheKeptPlanNeitherLosesItNorBringsItBack) {
  std::vector<Damage> all = damages();
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{2800}, kFileBytes - 1}) all.push_back(cutTo(n));
  const auto keptNewest = [] { return rt::fsHostPath(rt::FileUnitName(rt::FILE_OFFERED, 0).c_str()); };
  for (const Damage& d : all) {
    SCOPED_TRACE(d.name);
    ASSERT_NO_FATAL_FAILURE(twoSaves());
    {
      Bytes b = ReadFile(newest());
      b[5602] ^= 0x04;  // a bit of the CRC
      WriteFile(newest(), b);
    }
    powerOn();
    ASSERT_EQ(offered(), "LSZH KLO LSGG");
    pageSavesTheActivePlan();
    // Two plans flown and saved: neither Active copy holds the recovered plan any more.
    for (const PlanRecord& flown : {fptest::planRecord(lsgg, {}, lszb), fptest::planRecord(lszb, {}, lszh)}) {
      ASSERT_TRUE(fp::FpPutRecord(fp::FP_ACT, reinterpret_cast<const uint8_t*>(&flown)));
      pageSavesTheActivePlan();
    }
    d.apply(keptNewest());
    powerOn();
    EXPECT_EQ(active(), "LSZB LSZH");
    ASSERT_EQ(offered(), "LSZH KLO LSGG");
    ASSERT_EQ(messages.size(), 1u) << said();
    EXPECT_NE(messages[0].find("older copy offered as the Modified plan"), std::string::npos) << messages[0];

    fp::FpClearMod();
    ASSERT_EQ(kept(), "empty");
    d.apply(keptNewest());
    powerOn();
    EXPECT_EQ(offered(), "none") << "a deleted plan stays deleted";
    EXPECT_FALSE(fp::FpOfferedPending());
    EXPECT_LE(messages.size(), 1u) << said();
    powerOn();
    EXPECT_EQ(offered(), "none");
    EXPECT_TRUE(messages.empty()) << said();
    fp::FpClearAct();
    pageSavesTheActivePlan();
    removeKeptAside();
  }
}

// The drive failing for C:\FP\OFFERED from each of the writes of the kept plan's save on (its
// two copies and the selector after each), then taking files again: the save written again holds
// the pilot's answer in both copies like a save that worked, so a damaged newest copy afterwards
// neither brings back a plan the pilot deleted nor loses one recovered at that start.
int offeredWrites = 0, failOfferedFrom = -1;  // -1: no write fails
int failOfferedWrites(const fs::path& p) {
  if (p.filename().string().rfind("OFFERED", 0) != 0) return 0;
  return failOfferedFrom >= 0 && offeredWrites++ >= failOfferedFrom ? ENOSPC : 0;
}
TEST_F(FpRecovered, TheKeptPlansSaveThatFailedIsWrittenIntoBothCopiesOnceTheDriveTakesIt) {
  struct Undo {
    ~Undo() {
      rt::fsSetWriteFaultHook(nullptr);
      failOfferedFrom = -1;
    }
  } undo;
  rt::fsSetWriteFaultHook(failOfferedWrites);
  const auto damageKeptNewest = [] {
    const fs::path p = rt::fsHostPath(rt::FileUnitName(rt::FILE_OFFERED, 0).c_str());
    Bytes b = ReadFile(p);
    ASSERT_EQ(b.size(), kFileBytes);
    b[5603] ^= 0x10;  // a bit of the CRC
    WriteFile(p, b);
  };
  const auto failingFrom = [](int write) {
    offeredWrites = 0;
    failOfferedFrom = write;
  };
  // The save failed at the write chosen, told once; the drive takes files again and the unit
  // writes what failed (as its power-down does).
  const auto driveBack = [this](int write) {
    EXPECT_GT(offeredWrites, write) << "the save reached the write that fails";
    failOfferedFrom = -1;
    int told = 0;
    for (const auto& m : messages) told += m.rfind("Saving failed for the recovered flight plan", 0) == 0;
    EXPECT_EQ(told, 1) << said();
    EXPECT_EQ(rt::FileWritePending(), 0);
  };
  for (int write = 0; write < 4; ++write) {
    SCOPED_TRACE("the drive fails from write " + std::to_string(write) + " of the save on");
    // Recovered at a start while the drive fails, on a drive that never kept a plan.
    for (const char* name : {"OFFERED.DAT", "OFFERED0.DAT", "OFFERED1.DAT"}) fs::remove(newest().parent_path() / name);
    ASSERT_NO_FATAL_FAILURE(twoSaves());
    {
      Bytes b = ReadFile(newest());
      b[5601] ^= 0x08;  // a bit of the CRC
      WriteFile(newest(), b);
    }
    failingFrom(write);
    powerOn();
    ASSERT_EQ(offered(), "LSZH KLO LSGG");
    driveBack(write);
    ASSERT_EQ(kept(), "LSZH KLO LSGG");
    pageSavesTheActivePlan();
    for (const PlanRecord& flown : {fptest::planRecord(lsgg, {}, lszb), fptest::planRecord(lszb, {}, lszh)}) {
      ASSERT_TRUE(fp::FpPutRecord(fp::FP_ACT, reinterpret_cast<const uint8_t*>(&flown)));
      pageSavesTheActivePlan();
    }
    damageKeptNewest();
    powerOn();
    EXPECT_EQ(active(), "LSZB LSZH");
    ASSERT_EQ(offered(), "LSZH KLO LSGG") << "the recovered plan is not lost";

    // Then deleted while the drive fails.
    failingFrom(write);
    messages.clear();
    fp::FpClearMod();
    ASSERT_EQ(offered(), "none");
    driveBack(write);
    ASSERT_EQ(kept(), "empty");
    damageKeptNewest();
    powerOn();
    EXPECT_EQ(offered(), "none") << "a deleted plan stays deleted";
    EXPECT_FALSE(fp::FpOfferedPending());
    fp::FpClearAct();
    pageSavesTheActivePlan();
    removeKeptAside();
  }
}

// Power cut short at the two moments the recovered plan moves: right after the start that
// recovered it (before the page's own save of the empty Active plan), the older copy is not flown
// at the next start but still offered; right after Exec saved it as the Active plan (before its
// kept copy was emptied), it is the Active plan and is not offered again.
TEST_F(FpRecovered, APowerCutAsTheRecoveredPlanMovesNeitherFliesNorOffersItTwice) {
  ASSERT_NO_FATAL_FAILURE(twoSaves());
  {
    Bytes b = ReadFile(newest());
    b[5600] ^= 0x02;  // a bit of the CRC
    WriteFile(newest(), b);
  }
  powerOn();
  ASSERT_EQ(offered(), "LSZH KLO LSGG");
  // Cut before the page saved anything.
  powerOn();
  EXPECT_EQ(active(), "empty") << "the older copy is not flown";
  ASSERT_EQ(offered(), "LSZH KLO LSGG");
  ASSERT_EQ(messages.size(), 1u) << said();
  EXPECT_NE(messages[0].find("still offered as the Modified plan"), std::string::npos) << messages[0];

  // Exec, cut before the kept copy was emptied: its files as they were before.
  const fs::path folder = newest().parent_path();
  std::vector<std::pair<fs::path, Bytes>> before;
  for (const char* name : {"OFFERED.DAT", "OFFERED0.DAT", "OFFERED1.DAT"})
    if (fs::exists(folder / name)) before.emplace_back(folder / name, ReadFile(folder / name));
  ASSERT_GE(before.size(), 2u);  // the selector and the copy holding the plan
  fp::FpExecMod();
  ASSERT_EQ(active(), "LSZH KLO LSGG");
  for (const char* name : {"OFFERED.DAT", "OFFERED0.DAT", "OFFERED1.DAT"}) fs::remove(folder / name);
  for (const auto& [path, bytes] : before) WriteFile(path, bytes);
  {  // the drive as the cut leaves it: the selector names the copy that holds the plan
    const Bytes selector = ReadFile(folder / "OFFERED.DAT");
    ASSERT_EQ(selector.size(), 1u);
    const Bytes copy = ReadFile(folder / (std::string("OFFERED") + char('0' + selector[0]) + ".DAT"));
    ASSERT_EQ(copy.size(), kFileBytes);
    PlanRecord r;
    std::memcpy(&r, copy.data(), sizeof r);
    ASSERT_EQ(idents(r), "LSZH KLO LSGG");
  }
  powerOn();
  EXPECT_EQ(active(), "LSZH KLO LSGG");
  EXPECT_EQ(offered(), "none");
  EXPECT_TRUE(messages.empty()) << said();
  EXPECT_EQ(kept(), "empty");
  powerOn();
  EXPECT_EQ(offered(), "none");
  fp::FpClearAct();
  pageSavesTheActivePlan();
  removeKeptAside();
}

// A recovered plan with an approach the database no longer loads (a database changed since):
// the Modified plan shows a discontinuity in its place, but the plan is kept on the drive as it
// was saved, so that the approach comes back with the database.
TEST_F(FpRecovered, TheRecoveredPlanIsKeptAsSavedWhateverTheDatabaseLacks) {
  PlanRecord first = fptest::planRecord(lszh, {klo}, lsgg);
  // An approach header before the destination owning one procedure leg, of a name no airport has.
  const uint8_t leg = 20;
  first.leg[fp::UI_APPROACH].setKind(fp::UL_APRCH);
  first.leg[fp::UI_APPROACH].setIdent("QQ99Z");
  first.leg[fp::UI_APPROACH].setFirst(leg);
  first.leg[fp::UI_APPROACH].b[18] = leg;
  first.leg[leg].setKind(fp::UL_PRLEG);
  first.owner[leg] = fp::UI_APPROACH;
  const uint8_t before = first.prev[fp::UI_DEST];
  first.next[before] = fp::UI_APPROACH;
  first.prev[fp::UI_APPROACH] = before;
  first.next[fp::UI_APPROACH] = fp::UI_DEST;
  first.prev[fp::UI_DEST] = fp::UI_APPROACH;
  const PlanRecord second = fptest::planRecord(lszh, {hoc}, lsgg);
  ASSERT_EQ(rt::FileWrite(rt::FILE_ACTIVE, 0, &first), 0);
  ASSERT_EQ(rt::FileWrite(rt::FILE_ACTIVE, 0, &second), 0);
  fs::remove(newest());
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    powerOn();
    ASSERT_TRUE(fp::FpModPending());
    EXPECT_NE(fp::FpModRecord().leg[fp::UI_APPROACH].kind(), fp::UL_APRCH) << "the approach does not load";
    PlanRecord k;
    ASSERT_EQ(rt::FileRead(rt::FILE_OFFERED, 0, &k), 0);
    EXPECT_EQ(std::memcmp(k.leg, first.leg, sizeof k.leg), 0);
    EXPECT_EQ(std::memcmp(k.next, first.next, sizeof k.next), 0);
    EXPECT_EQ(std::memcmp(k.owner, first.owner, sizeof k.owner), 0);
    pageSavesTheActivePlan();
  }
  fp::FpClearMod();
  removeKeptAside();
}

// A kill before each file write of the recovering start, the page's save, Exec and the save after
// it, in turn (a child process killed where its Nth write would begin): at the next start the
// recovered plan is never lost and never in two places; before Exec began it is never flown.
int killAtWrite = 0, writesSeen = 0;
int killingHook(const fs::path&) {
  if (++writesSeen == killAtWrite) raise(SIGKILL);
  return 0;
}
TEST_F(FpRecovered, AKillAtEveryWriteOfTheRecoveryAndExecLosesNothing) {
  for (int n = 1;; ++n) {
    SCOPED_TRACE("killed at write " + std::to_string(n));
    fp::FpClearMod();
    fp::FpClearAct();
    pageSavesTheActivePlan();
    ASSERT_NO_FATAL_FAILURE(twoSaves());
    {
      Bytes b = ReadFile(newest());
      b[5603] ^= 0x08;  // a bit of the CRC
      WriteFile(newest(), b);
    }
    int pipeFd[2];
    ASSERT_EQ(pipe(pipeFd), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipeFd[0]);
      killAtWrite = n;
      writesSeen = 0;
      rt::fsSetWriteFaultHook(killingHook);
      powerOn();
      pageSavesTheActivePlan();
      const char exec = 'E';
      if (write(pipeFd[1], &exec, 1) != 1) _exit(1);
      fp::FpExecMod();
      pageSavesTheActivePlan();
      _exit(0);
    }
    close(pipeFd[1]);
    char c = 0;
    const bool execBegan = read(pipeFd[0], &c, 1) == 1;
    close(pipeFd[0]);
    int status = 0;
    waitpid(child, &status, 0);
    const bool killed = WIFSIGNALED(status);
    ASSERT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0));
    // The parent's store knows nothing of the child's writes: the drive is read afresh.
    powerOn();
    const std::string a = active(), m = offered();
    if (!execBegan) {
      EXPECT_EQ(a, "empty") << "flown without Exec";
      EXPECT_EQ(m, "LSZH KLO LSGG");
    } else {
      EXPECT_TRUE((a == "LSZH KLO LSGG") != (m == "LSZH KLO LSGG")) << "Active " << a << ", offered " << m;
      EXPECT_TRUE(a == "empty" || m == "none") << "Active " << a << ", offered " << m;
    }
    removeKeptAside();
    if (!killed) break;
    ASSERT_LT(n, 100);
  }
}

// The drive full through the start that recovers the plan and the page's save after it: the kept
// plan and the empty Active plan wait in the unit. Once the drive takes files again, the next
// save (the pilot's Active plan, another kind of data, or the power-down's) writes them in the
// order they were made, the kept plan before the empty Active plan goes over the older copy: a
// kill at every write from then on (a child process killed where its Nth write would begin)
// leaves the plan offered at the next start, never flown and never lost.
bool driveFull = false;
int fullThenKillingHook(const fs::path& p) {
  if (driveFull) return ENOSPC;
  return killingHook(p);
}
TEST_F(FpRecovered, SavesThatFailedReachTheDriveInTheOrderTheyWereMade) {
  const struct {
    const char* how;
    void (*save)();
  } nextSaves[] = {
      {"the Active plan saved", [] { fp::FpSaveAct(); }},
      {"another kind saved", [] {
         const Bytes com(377, 0);
         rt::FileWrite(rt::FILE_COM, 0, com.data());
       }},
      {"the power-down", [] { rt::FileWritePending(); }},
  };
  for (const auto& next : nextSaves) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string(next.how) + ", killed at write " + std::to_string(n));
      fp::FpClearMod();
      fp::FpClearAct();
      pageSavesTheActivePlan();
      ASSERT_NO_FATAL_FAILURE(twoSaves());
      {
        Bytes b = ReadFile(newest());
        b[5602] ^= 0x20;  // a bit of the CRC
        WriteFile(newest(), b);
      }
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        driveFull = true;
        rt::fsSetWriteFaultHook(fullThenKillingHook);
        powerOn();
        pageSavesTheActivePlan();
        if (offered() != "LSZH KLO LSGG") _exit(2);
        driveFull = false;
        killAtWrite = n;
        writesSeen = 0;
        next.save();
        _exit(0);
      }
      int status = 0;
      waitpid(child, &status, 0);
      const bool killed = WIFSIGNALED(status);
      ASSERT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << "status " << status;
      powerOn();
      EXPECT_EQ(active(), "empty") << "flown without Exec";
      EXPECT_EQ(offered(), "LSZH KLO LSGG");
      removeKeptAside();
      if (!killed) break;
      ASSERT_LT(n, 100);
    }
  }
}

// Both copies damaged: nothing is offered, in one message; nothing is kept for later starts.
TEST_F(FpRecovered, BothCopiesDamagedOfferNothing) {
  std::vector<Damage> all = damages();
  all.push_back(cutTo(0));
  all.push_back(cutTo(5603));
  for (const char* newestShape : {"missing", "cut to 5603 bytes", "CRC bit 0 flipped", "not a plan under a good CRC"})
    for (const char* olderShape : {"cut to 0 bytes", "CRC bit 31 flipped", "zero-filled, file length"}) {
      SCOPED_TRACE(std::string(newestShape) + " / " + olderShape);
      const Damage* dn = &named(all, newestShape);
      const Damage* dold = &named(all, olderShape);
      ASSERT_NO_FATAL_FAILURE(twoSaves());
      dold->apply(older());
      dn->apply(newest());
      powerOn();
      EXPECT_EQ(active(), "empty");
      EXPECT_EQ(offered(), "none");
      EXPECT_FALSE(fp::FpOfferedPending());
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_NE(messages[0].find("defaults used"), std::string::npos) << messages[0];
      EXPECT_EQ(kept(), "empty");
      pageSavesTheActivePlan();
      powerOn();
      EXPECT_EQ(offered(), "none");
      EXPECT_TRUE(messages.empty()) << said();
      removeKeptAside();
    }
}

}  // namespace
