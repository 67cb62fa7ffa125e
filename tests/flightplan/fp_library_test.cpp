// The plan library and the plan files over the sample database: store, list, comment, delete,
// duplicates, the files byte for byte, a restart on the same drive, damaged files, records
// received over the cross-link, and the flight plan page's part at start.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "flightplan/fp.h"
#include "fp_test_env.h"
#include "runtime/crc32.h"
#include "support/file_io.h"
#include "runtime/process_ids.h"

namespace {

namespace fs = std::filesystem;
using fp::FlightId;
using fp::FlightSlot;
using fp::PlanRecord;

using testsupport::ReadFile;

class FpLibTest : public fptest::SamplePlanTest, protected fptest::Fixes {
 protected:
  void SetUp() override {
    SamplePlanTest::SetUp();
    if (!IsSkipped() && !HasFatalFailure()) lookUpFixes();
  }
  void services() override { openQueue(rt::kMsgProcess); }
  void startManager() override { restart(1); }
  // The unit switched off and on again on the same drive; the page reads the library files and
  // starts the manager as it does at start.
  void restart(uint32_t planFiles) {
    fp::FpReset();
    rt::FileStoreReset();
    rt::FileInit();
    fp::FpCreateSems();
    fp::FpLibReadFiles();
    fp::FpInit(planFiles);
  }
  // A well-formed record origin -> waypoints -> destination (alternate optional).
  static PlanRecord record(const db::WptRec& org, std::vector<db::WptRec> wpts, const db::WptRec& dest,
                           const db::WptRec* alt = nullptr) {
    PlanRecord r = fptest::planRecord(org, wpts, dest);
    if (alt) {
      fp::UiLeg a{};
      a.setKind(fp::UL_ALT);
      a.setWpt(*alt);
      std::memcpy(r.alternate, a.b, sizeof r.alternate);
    }
    return r;
  }
  const uint8_t* bytes(const PlanRecord& r) { return reinterpret_cast<const uint8_t*>(&r); }
  FlightId putLib(PlanRecord r, const char* comment = nullptr) {
    std::memset(r.tail, 0, sizeof r.tail);  // a library plan's tail is its comment
    const FlightId id = fp::FpLibAlloc();
    EXPECT_TRUE(fp::FpPutRecord(id, bytes(r)));
    if (comment) fp::FpLibSetComment(id, comment);
    return id;
  }
};

TEST_F(FpLibTest, PlansAreStoredByteForByteAndSurviveARestart) {
  ASSERT_TRUE(fp::FpPutRecord(fp::FP_ACT, bytes(record(lszh, {klo}, lsgg))));
  EXPECT_EQ(fp::FpSlot(fp::FP_ACT).nav().length(), 3);
  const FlightId id = fp::FpStoreAct();
  ASSERT_TRUE(fp::FpIsLibId(id));
  const PlanRecord& lib = fp::FpLibrary().plan[id - fp::FP_LIB_FIRST];
  EXPECT_EQ(std::memcmp(&lib, &fp::FpActRecord(), fp::kPlanCopyBytes), 0);
  EXPECT_EQ(lib.comment()[0], 0);  // a plan stored from the Active one has no comment
  // Trailing blanks are stored as NULs, blanks inside stay; a comment has 17 characters.
  fp::FpLibSetComment(id, "MY  PLAN    ");
  EXPECT_EQ(std::string(lib.comment(), 17), std::string("MY  PLAN") + std::string(9, '\0'));
  fp::FpLibSetComment(id, "MY  PLAN        XYZ");
  EXPECT_EQ(std::string(lib.comment(), 17), "MY  PLAN        X");
  fp::FpSaveLib(id);

  // The file: the 5600-byte record, then its CRC-32 (initial value 0), little-endian.
  const int n = id - fp::FP_LIB_FIRST;
  const auto onDisk = ReadFile(rt::fsHostPath(("C:\\FP\\FP" + std::to_string(n) + ".DAT").c_str()));
  ASSERT_EQ(onDisk.size(), fp::kPlanRecordBytes + 4);
  EXPECT_EQ(std::memcmp(onDisk.data(), &lib, fp::kPlanRecordBytes), 0);
  EXPECT_EQ(db::getU32(onDisk.data() + fp::kPlanRecordBytes), rt::crc32(0, &lib, fp::kPlanRecordBytes));

  PlanRecord libBefore, actBefore;
  std::memcpy(&libBefore, &lib, sizeof lib);
  std::memcpy(&actBefore, &fp::FpActRecord(), sizeof actBefore);
  restart(1);
  EXPECT_EQ(std::memcmp(&fp::FpLibrary().plan[n], &libBefore, sizeof libBefore), 0);
  EXPECT_EQ(fp::FpLibFreeCount(), 49);
  EXPECT_FALSE(fp::FpLibIsFree(static_cast<uint8_t>(n)));
  EXPECT_EQ(std::memcmp(&fp::FpActRecord(), &actBefore, fp::kPlanCopyBytes), 0);
  EXPECT_EQ(fp::FpSlot(fp::FP_ACT).nav().length(), 3);
  EXPECT_EQ(fp::FpModRecord().originKind(), fp::UL_EMPTY);

  // A start in which the library files were not read first still finds them.
  fp::FpReset();
  rt::FileStoreReset();
  rt::FileInit();
  fp::FpCreateSems();
  fp::FpInit(1);
  EXPECT_EQ(std::memcmp(&fp::FpLibrary().plan[n], &libBefore, sizeof libBefore), 0);

  // Delete: the plan is free again and its file says so after the next start.
  fp::FpLibDelete(id);
  restart(1);
  EXPECT_EQ(fp::FpLibFreeCount(), 50);
  EXPECT_EQ(fp::FpLibrary().plan[n].originKind(), fp::UL_EMPTY);
}

// A plan file that is damaged, by its CRC or in its record, gives an empty plan at the next
// start; the file is kept aside as NAME.bad with one line saying so, before anything is saved
// over it.
TEST_F(FpLibTest, ADamagedPlanFileStartsEmptyAndIsKeptAside) {
  static std::vector<std::string> messages;
  rt::fsSetMessageHook([](const char* line) { messages.emplace_back(line); });
  struct Case {
    const char* what;
    void (*spoil)(PlanRecord& r);
    uint32_t wrongCrc;
  };
  const Case cases[] = {
      {"wrong CRC", [](PlanRecord&) {}, rt::FILE_WRONG_CRC},
      {"leg kind 200", [](PlanRecord& r) { r.leg[7].setKind(200); }, 0},
      {"link to leg 157", [](PlanRecord& r) { r.next[7] = 157; }, 0},
      {"every byte 0xFF", [](PlanRecord& r) { std::memset(&r, 0xFF, sizeof r); }, 0},
      {"every byte 0", [](PlanRecord& r) { std::memset(&r, 0, sizeof r); }, 0},
      {"a free leg lost", [](PlanRecord& r) { r.prev[99] = 7; }, 0},
  };
  // The file FileRead takes for a plan and the place it is kept aside.
  auto file = [](int type, int number) { return rt::fsHostPath(rt::FileUnitName(type, number).c_str()); };
  auto aside = [](const fs::path& p) { return fs::path(p.string() + ".bad"); };
  for (const Case& c : cases) {
    PlanRecord r = record(lszh, {klo}, lsgg);
    c.spoil(r);
    ASSERT_EQ(rt::FileWrite(rt::FILE_ACTIVE | c.wrongCrc, 0, &r), 0);
    const fs::path active = file(rt::FILE_ACTIVE, 0);
    const std::vector<uint8_t> written = ReadFile(active);
    fs::remove(aside(active));
    messages.clear();
    restart(1);
    EXPECT_EQ(fp::FpActRecord().originKind(), fp::UL_EMPTY) << c.what;
    EXPECT_EQ(fp::FpActRecord().next[fp::UI_ORIGIN], fp::UI_DEST) << c.what;
    EXPECT_EQ(fp::FpSlot(fp::FP_ACT).nav().length(), 0) << c.what;
    EXPECT_EQ(fp::FpSlot(fp::FP_ACT).freeCount, fp::kFreeLegs) << c.what;
    EXPECT_EQ(fp::FpModRecord().originKind(), fp::UL_EMPTY) << c.what;
    EXPECT_EQ(ReadFile(aside(active)), written) << c.what;
    ASSERT_EQ(messages.size(), 1u) << c.what;
    EXPECT_NE(messages[0].find(aside(active).string()), std::string::npos) << messages[0];
  }

  // A library plan: its file is kept aside, then written anew as a free plan.
  PlanRecord r = record(lszh, {klo}, lsgg);
  std::memset(r.tail, 0, sizeof r.tail);
  r.prev[99] = 7;
  ASSERT_EQ(rt::FileWrite(rt::FILE_FP, 3, &r), 0);
  const std::vector<uint8_t> written = ReadFile(file(rt::FILE_FP, 3));
  messages.clear();
  restart(1);
  EXPECT_TRUE(fp::FpLibIsFree(3));
  EXPECT_EQ(ReadFile(aside(file(rt::FILE_FP, 3))), written);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("FP3.DAT.bad"), std::string::npos) << messages[0];
  PlanRecord now;
  ASSERT_EQ(rt::FileRead(rt::FILE_FP, 3, &now), 0);
  EXPECT_EQ(now.originKind(), fp::UL_EMPTY);
  rt::fsSetMessageHook(nullptr);
}

// The Active plan is kept in two copies written in turn. When the last one is damaged, the one
// saved before it is offered as the Modified plan, with nothing of it flown.
TEST_F(FpLibTest, TheActivePlanSavedBeforeADamagedOneIsOfferedAsModified) {
  static std::vector<std::string> messages;
  rt::fsSetMessageHook([](const char* line) { messages.emplace_back(line); });
  PlanRecord good = record(lszh, {klo}, lsgg);
  good.setActiveLeg(7);  // the leg to KLO was flown
  ASSERT_EQ(rt::FileWrite(rt::FILE_ACTIVE, 0, &good), 0);
  PlanRecord bad = good;
  bad.prev[99] = 7;
  for (uint32_t crc : {0u, rt::FILE_WRONG_CRC}) {  // not a plan; a wrong CRC
    ASSERT_EQ(rt::FileWrite(rt::FILE_ACTIVE | crc, 0, &bad), 0);
    messages.clear();
    drain();
    restart(1);
    EXPECT_EQ(fp::FpActRecord().originKind(), fp::UL_EMPTY) << crc;
    EXPECT_EQ(fp::FpSlot(fp::FP_ACT).nav().length(), 0) << crc;
    EXPECT_TRUE(fp::FpModPending()) << crc;
    const PlanRecord& m = fp::FpModRecord();
    EXPECT_EQ(std::memcmp(m.leg, good.leg, sizeof m.leg), 0) << crc;
    EXPECT_EQ(m.activeLeg(), fp::kNoLeg) << crc;
    EXPECT_EQ(fp::FpSlot(fp::FP_MOD).nav().length(), 3) << crc;
    ASSERT_EQ(messages.size(), 1u) << crc;
    EXPECT_NE(messages[0].find(".bad"), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find(", older copy offered as the Modified plan"), std::string::npos) << messages[0];
    ASSERT_EQ(rt::FileWrite(rt::FILE_ACTIVE, 0, &good), 0);  // the older copy again for the next case
  }
  // Without a good older copy, nothing is offered (the plan offered before deleted first: it
  // would be offered again until then).
  fp::FpClearMod();
  ASSERT_EQ(rt::FileWrite(rt::FILE_ACTIVE, 0, &bad), 0);
  ASSERT_EQ(rt::FileWrite(rt::FILE_ACTIVE, 0, &bad), 0);
  restart(1);
  EXPECT_FALSE(fp::FpModPending());
  EXPECT_EQ(fp::FpModRecord().originKind(), fp::UL_EMPTY);
  rt::fsSetMessageHook(nullptr);
}

TEST_F(FpLibTest, AStoredActivePlanThatNoLongerMatchesTheDatabaseIsOfferedAsModified) {
  db::WptRec gone = klo;
  std::memcpy(gone.ident, "QQQ  ", 5);
  PlanRecord r = record(lszh, {gone}, lsgg);
  ASSERT_EQ(rt::FileWrite(rt::FILE_ACTIVE, 0, &r), 0);
  drain();
  restart(1);
  EXPECT_EQ(fp::FpActRecord().originKind(), fp::UL_EMPTY);
  EXPECT_EQ(fp::FpModRecord().originKind(), fp::UL_ORGIN);
  EXPECT_TRUE(fp::FpModPending());
  EXPECT_EQ(fp::FpSlot(fp::FP_MOD).nav().leg[1].type(), fp::NL_DSC);
  EXPECT_EQ(drain(), std::vector<int>{55});
}

TEST_F(FpLibTest, ReceivedRecordsAreCheckedBeforeTheyReplaceAPlan) {
  const PlanRecord good = record(lszh, {klo}, lsgg);
  ASSERT_TRUE(fp::FpPutRecord(fp::FP_ACT, bytes(good)));
  const fs::path active0 = rt::fsHostPath("C:\\FP\\ACTIVE0.DAT"), active1 = rt::fsHostPath("C:\\FP\\ACTIVE1.DAT");
  const auto files = [&] { return std::make_pair(ReadFile(active0), ReadFile(active1)); };
  const auto before = files();
  PlanRecord act;
  std::memcpy(&act, &fp::FpActRecord(), sizeof act);

  // Ids beyond the library, and corrupt records for every slot: nothing changes, nothing is saved.
  EXPECT_FALSE(fp::FpPutRecord(54, bytes(good)));
  EXPECT_FALSE(fp::FpPutRecord(fp::FP_NONE, bytes(good)));
  PlanRecord bad = good;
  bad.next[7] = 157;
  for (FlightId id : {fp::FP_ACT, fp::FP_MOD, fp::FP_REM, fp::FP_SCR}) EXPECT_FALSE(fp::FpPutRecord(id, bytes(bad)));
  bad = good;
  bad.leg[7].setKind(17);
  EXPECT_FALSE(fp::FpPutRecord(fp::FP_ACT, bytes(bad)));
  EXPECT_EQ(std::memcmp(&fp::FpActRecord(), &act, sizeof act), 0);
  EXPECT_EQ(fp::FpSlot(fp::FP_ACT).nav().length(), 3);
  EXPECT_EQ(files(), before);
  EXPECT_EQ(fp::FpModRecord().originKind(), fp::UL_EMPTY);

  // Library: a plan received for a free id leaves the free list; an empty one returns it.
  const uint8_t freeBefore = fp::FpLibFreeCount();
  ASSERT_TRUE(fp::FpPutRecord(fp::FP_LIB_FIRST + 7, bytes(good)));
  EXPECT_FALSE(fp::FpLibIsFree(7));
  EXPECT_EQ(fp::FpLibFreeCount(), freeBefore - 1);
  EXPECT_FALSE(fp::FpPutRecord(fp::FP_LIB_FIRST + 7, bytes(bad)));
  EXPECT_EQ(fp::FpLibrary().plan[7].originKind(), fp::UL_ORGIN);
  PlanRecord empty;
  std::memset(&empty, 0, sizeof empty);
  ASSERT_TRUE(fp::FpPutRecord(fp::FP_LIB_FIRST + 7, bytes(empty)));
  EXPECT_TRUE(fp::FpLibIsFree(7));
  EXPECT_EQ(fp::FpLibFreeCount(), freeBefore);
  ASSERT_TRUE(fp::FpPutRecord(fp::FP_LIB_FIRST + 7, bytes(empty)));  // twice: still once on the list
  EXPECT_EQ(fp::FpLibFreeCount(), freeBefore);

  // What was received and kept reads back the same.
  std::vector<uint8_t> out(fp::kPlanRecordBytes);
  fp::FpGetRecord(fp::FP_ACT, out.data());
  EXPECT_EQ(std::memcmp(out.data(), &act, fp::kPlanRecordBytes), 0);
}

TEST_F(FpLibTest, TheFlightListIsSortedAndDuplicatesAreFound) {
  const FlightId plain = putLib(record(lszh, {}, lsgg));
  const FlightId named = putLib(record(lszh, {}, lsgg), "B");
  const FlightId back = putLib(record(lsgg, {}, lszh));
  const FlightId withAlt = putLib(record(lszh, {}, lsgg, &lszb), "VIA LSZB IF WINDY");
  fp::FlightListRow rows[fp::kFlightListRows];
  uint8_t count = 0;
  const uint8_t sel = fp::FpListFlights(rows, &count, named);
  ASSERT_EQ(count, 5);
  EXPECT_STREQ(rows[0].name, "Active");
  EXPECT_EQ(rows[0].activeEmpty, 1u);
  std::vector<std::string> names;
  std::vector<FlightId> ids;
  for (int i = 1; i < count; ++i) {
    names.push_back(std::string(rows[i].name) + "/" + rows[i].comment);
    ids.push_back(rows[i].id);
    EXPECT_EQ(rows[i].kind, 3u);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"LSGG|LSZH/", "LSZH|LSGG/", "LSZH|LSGG/B",
                                              "LSZH|LSGG (LSZB)/VIA LSZB IF WINDY"}));
  EXPECT_EQ(ids, (std::vector<FlightId>{back, plain, named, withAlt}));
  EXPECT_EQ(sel, 3);
  EXPECT_EQ(fp::FpListFlights(rows, &count, 60), 0);

  // The plan without a comment duplicates the other; the commented one does not.
  EXPECT_EQ(fp::FpLibIsDuplicate(plain), 1u);
  EXPECT_EQ(fp::FpLibIsDuplicate(named), 0u);
  EXPECT_EQ(fp::FpLibIsDuplicate(back), 0u);

  // Store and copy refuse when the library is full.
  while (fp::FpLibFreeCount()) fp::FpLibAlloc();
  EXPECT_EQ(fp::FpLibCopy(plain), fp::FP_NONE);
  EXPECT_EQ(fp::FpStoreAct(), fp::FP_NONE);
  fp::FpLibDelete(back);
  const FlightId copy = fp::FpLibCopy(plain);
  EXPECT_EQ(copy, back);
  EXPECT_EQ(std::memcmp(&fp::FpLibrary().plan[copy - fp::FP_LIB_FIRST], &fp::FpLibrary().plan[plain - fp::FP_LIB_FIRST],
                        fp::kPlanCopyBytes),
            0);
}

TEST_F(FpLibTest, WaypointsInUseAreFoundInEveryPlan) {
  db::WptRec hoc = wpt("HOC", db::WPT_VOR);
  EXPECT_FALSE(fp::FpWptInUse(klo));
  putLib(record(lszh, {klo}, lsgg));
  EXPECT_TRUE(fp::FpWptInUse(klo));
  EXPECT_TRUE(fp::FpWptInUse(lsgg));
  EXPECT_FALSE(fp::FpWptInUse(hoc));
  ASSERT_TRUE(fp::FpPutRecord(fp::FP_ACT, bytes(record(lszh, {}, lsgg, &hoc))));
  EXPECT_TRUE(fp::FpWptInUse(hoc));  // the alternate counts
}

TEST_F(FpLibTest, WithPlanFilesOffTheFilesAreReadButNeverWritten) {
  const FlightId id = putLib(record(lszh, {klo}, lsgg));
  fp::FpSaveLib(id);
  ASSERT_TRUE(fp::FpPutRecord(fp::FP_ACT, bytes(record(lsgg, {}, lszh))));
  const fs::path lib = rt::fsHostPath(("C:\\FP\\FP" + std::to_string(id - fp::FP_LIB_FIRST) + ".DAT").c_str());
  const fs::path free0 = rt::fsHostPath("C:\\FP\\FP0.DAT");
  const auto libBytes = ReadFile(lib), freeBytes = ReadFile(free0);

  restart(0);  // database not valid: plan files off
  EXPECT_EQ(fp::FpLibrary().plan[id - fp::FP_LIB_FIRST].originKind(), fp::UL_ORGIN);
  EXPECT_EQ(fp::FpActRecord().originKind(), fp::UL_ORGIN);
  fp::FpLibDelete(id);
  fp::FpSaveAct();
  EXPECT_EQ(ReadFile(lib), libBytes);
  EXPECT_EQ(ReadFile(free0), freeBytes);

  restart(1);  // and nothing was lost
  EXPECT_EQ(fp::FpLibrary().plan[id - fp::FP_LIB_FIRST].originKind(), fp::UL_ORGIN);
}

TEST_F(FpLibTest, SavingTheActivePlanWritesWhatItHoldsNow) {
  fp::FpActRecord().setActiveLeg(fp::kNoLeg);
  ASSERT_TRUE(fp::FpPutRecord(fp::FP_ACT, bytes(record(lszh, {klo}, lsgg))));
  PlanRecord saved;
  ASSERT_EQ(rt::FileRead(rt::FILE_ACTIVE, 0, &saved), 0);
  fp::FpActRecord().leg[7].setWpt(lszb);  // a change not saved yet
  fp::FpSaveAct();
  ASSERT_EQ(rt::FileRead(rt::FILE_ACTIVE, 0, &saved), 0);
  EXPECT_EQ(std::memcmp(&saved, &fp::FpActRecord(), sizeof saved), 0);
}

}  // namespace
