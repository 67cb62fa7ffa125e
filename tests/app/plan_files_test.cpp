// The flight plans across a restart of the whole unit: the 50 library plans and the Active plan
// kept in the user-file store come back byte for byte, so does a plan with a split departure, a
// damaged stored Active plan starts empty and is kept aside, and the flight plan page saves the
// Active plan a set time after the manager's last change report (signal 190).
#include <gtest/gtest.h>

#include "support/needs.h"
#include "support/temp_dir.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../flightplan/fp_test_plans.h"
#include "app/firmware.h"
#include "database/db.h"
#include "database/procs.h"
#include "database/records.h"
#include "flightplan/fp.h"
#include "flightplan/fp_ops.h"
#include "flightplan/fp_page.h"
#include "runtime/console.h"
#include "runtime/file_store.h"

namespace {

using fp::PlanRecord;
using fptest::wpt;

class PlanFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    drive = testsupport::FreshTempDir("navsim-planfiles");
    power();
    bool valid = false;
    exclusive([&] { valid = db::DatabaseValid() == 1; });
    if (!valid) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
  }
  void TearDown() override {
    if (fw) fw->stop();
    fw.reset();
    std::filesystem::remove_all(drive);
  }
  // The unit switched on (again) on the same drive and left until the manager has started.
  void power() {
    if (fw) fw->stop();
    app::FirmwareOptions o;
    o.clock = rt::ClockMode::Virtual;
    o.drive = drive;
    fw = std::make_unique<app::Firmware>(o);
    fw->start();
    run(100'000);
    ASSERT_EQ(fp::FpInitialised, 1u) << "the plan page has started the manager";
  }
  void run(uint64_t ms) { fw->scheduler().advance(ms); }
  template <typename F>
  void exclusive(F f) {
    fw->scheduler().runExclusive(f);
  }
  // origin -> waypoints -> destination, with a library comment or an Active tail.
  static PlanRecord record(const db::WptRec& org, const std::vector<db::WptRec>& wpts, const db::WptRec& dest,
                           const char* comment) {
    // the waypoints from the top, as the free list hands legs out
    PlanRecord r = fptest::planRecord(org, wpts, dest, 150, -1);
    std::memset(r.tail, 0, sizeof r.tail);
    if (comment) {
      std::snprintf(r.comment(), fp::kCommentBytes, "%s", comment);
    } else {
      r.setActiveLeg(fp::kNoLeg);
    }
    return r;
  }
  static const uint8_t* bytes(const PlanRecord& r) { return reinterpret_cast<const uint8_t*>(&r); }

  std::filesystem::path drive;
  std::unique_ptr<app::Firmware> fw;
};

TEST_F(PlanFiles, AFullLibraryAndTheActivePlanSurviveARestart) {
  std::vector<PlanRecord> lib(fp::kLibPlans);
  PlanRecord act;
  exclusive([&] {
    const db::WptRec lszh = wpt("LSZH", db::WPT_AIRPORT), lsgg = wpt("LSGG", db::WPT_AIRPORT);
    const db::WptRec lszb = wpt("LSZB", db::WPT_AIRPORT), klo = wpt("KLO", db::WPT_VOR);
    const db::WptRec hoc = wpt("HOC", db::WPT_VOR), zue = wpt("ZUE", db::WPT_VOR);
    ASSERT_TRUE(fp::FpPutRecord(fp::FP_ACT, bytes(record(lszh, {klo, hoc}, lsgg, nullptr))));
    // One plan stored from the Active plan, the others received whole with their comments.
    const fp::FlightId stored = fp::FpStoreAct();
    ASSERT_TRUE(fp::FpIsLibId(stored));
    fp::FpLibSetComment(stored, "FROM ACTIVE     ");
    fp::FpSaveLib(stored);
    const db::WptRec ends[3] = {lszh, lsgg, lszb};
    const db::WptRec mids[3] = {klo, hoc, zue};
    while (fp::FpLibFreeCount() > 0) {
      const fp::FlightId id = fp::FpLibAlloc();
      const int i = id - fp::FP_LIB_FIRST;
      char comment[17];
      std::snprintf(comment, sizeof comment, "PLAN %02d", i);
      std::vector<db::WptRec> route;
      for (int k = 0; k <= i % 3; ++k) route.push_back(mids[(i + k) % 3]);
      ASSERT_TRUE(fp::FpPutRecord(id, bytes(record(ends[i % 3], route, ends[(i + 1) % 3], comment))));
    }
    for (int i = 0; i < fp::kLibPlans; ++i) lib[i] = fp::FpLibrary().plan[i];
    act = fp::FpActRecord();
  });
  ASSERT_FALSE(HasFatalFailure());

  power();
  exclusive([&] {
    EXPECT_EQ(fp::FpLibFreeCount(), 0);
    for (int i = 0; i < fp::kLibPlans; ++i)
      EXPECT_EQ(std::memcmp(&fp::FpLibrary().plan[i], &lib[i], sizeof(PlanRecord)), 0) << "library plan " << i;
    EXPECT_EQ(std::memcmp(&fp::FpActRecord(), &act, sizeof act), 0);
    EXPECT_EQ(fp::FpSlot(fp::FP_ACT).nav().length(), 4);
    EXPECT_EQ(fp::FpModRecord().originKind(), fp::UL_EMPTY);
    // Every file holds its record and a good CRC.
    PlanRecord r;
    for (int i = 0; i < fp::kLibPlans; ++i) {
      ASSERT_EQ(rt::FileRead(rt::FILE_FP, i, &r), 0) << i;
      EXPECT_EQ(std::memcmp(&r, &lib[i], sizeof r), 0) << i;
    }
  });
}

TEST_F(PlanFiles, ADamagedStoredActivePlanStartsEmptyAndTheUnitRunsOn) {
  struct Case {
    const char* what;
    void (*spoil)(PlanRecord& r);
  };
  const Case cases[] = {
      {"every byte 0xFF", [](PlanRecord& r) { std::memset(&r, 0xFF, sizeof r); }},
      {"a link one past the last leg", [](PlanRecord& r) { r.next[150] = 157; }},
      {"a leg of an unknown kind", [](PlanRecord& r) { r.leg[150].setKind(40); }},
  };
  PlanRecord libPlan;
  exclusive([&] {
    const db::WptRec lszh = wpt("LSZH", db::WPT_AIRPORT), lsgg = wpt("LSGG", db::WPT_AIRPORT);
    libPlan = record(lsgg, {}, lszh, "KEEP");
    ASSERT_TRUE(fp::FpPutRecord(fp::FP_LIB_FIRST + 9, bytes(libPlan)));
  });
  // The damaged files kept aside on the drive.
  auto keptAside = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(drive / "FP"))
      if (e.path().filename().string().find(".bad") != std::string::npos) names.push_back(e.path().filename().string());
    return names;
  };
  std::size_t kept = 0;
  for (const Case& c : cases) {
    exclusive([&] {
      PlanRecord r = record(wpt("LSZH", db::WPT_AIRPORT), {wpt("KLO", db::WPT_VOR)}, wpt("LSGG", db::WPT_AIRPORT),
                            nullptr);
      c.spoil(r);
      ASSERT_EQ(rt::FileWrite(rt::FILE_ACTIVE, 0, &r), 0);  // with a good CRC: the record itself is bad
    });
    power();
    run(10'000);
    EXPECT_EQ(keptAside().size(), ++kept) << c.what << ": the damaged file is kept";
    exclusive([&] {
      EXPECT_EQ(fp::FpActRecord().originKind(), fp::UL_EMPTY) << c.what;
      EXPECT_EQ(fp::FpActRecord().next[fp::UI_ORIGIN], fp::UI_DEST) << c.what;
      EXPECT_EQ(fp::FpSlot(fp::FP_ACT).nav().length(), 0) << c.what;
      EXPECT_EQ(fp::FpModRecord().originKind(), fp::UL_EMPTY) << c.what;
      EXPECT_EQ(std::memcmp(&fp::FpLibrary().plan[9], &libPlan, sizeof libPlan), 0) << c.what;
      EXPECT_EQ(fp::FpLibFreeCount(), fp::kLibPlans - 1) << c.what;
    });
  }
}

// A departure split in two by deleting a leg inside it, flown as the Active plan, is the same
// plan after a restart: the console's listing of the Active plan reads the same before and after.
TEST_F(PlanFiles, ASplitDepartureSurvivesARestart) {
  std::string console;
  auto list = [&] {
    console.clear();
    exclusive([&] {
      rt::ConsoleSetSink([&](const char* t) { console += t; });
      rt::ConsoleDispatch("FP LIST ACT");
      rt::ConsoleSetSink(nullptr);
    });
    return console;
  };
  exclusive([&] {
    const db::WptRec lszh = wpt("LSZH", db::WPT_AIRPORT), lsgg = wpt("LSGG", db::WPT_AIRPORT);
    ASSERT_TRUE(fp::FpPutRecord(fp::FP_ACT, bytes(record(lszh, {}, lsgg, nullptr))));
    db::ProcRef ref;
    ref.kind = db::PROC_DEPARTURE;
    ref.airportKey = lszh.key;
    std::strcpy(ref.procName, "ZUE3S");
    std::strcpy(ref.runway, "RW16");
    std::strcpy(ref.transName, "NEGRA");
    db::ProcData pd;
    ASSERT_TRUE(db::FindSelectProc(ref, &pd));
    ASSERT_EQ(fp::FpLoadDepLegs(nullptr, pd), 1);
    ASSERT_NE(fp::InsertDeparture(fp::FP_ACT), fp::kNoLeg);
    // CA, DF ZH560, TF ALBIX, TF ZUE, TF SAFFA, TF NEGRA: ALBIX goes.
    const PlanRecord& r = fp::FpActRecord();
    fp::DeleteFromFp(fp::FP_ACT, r.next[r.next[r.leg[fp::UI_DEPART].first()]]);
    fp::FpSaveAct();
  });
  ASSERT_FALSE(HasFatalFailure());
  const std::string before = list();
  // Two departure headers, the fixed one and its split-off part, each with its own legs.
  int headers = 0;
  for (std::size_t at = before.find("dpart"); at != std::string::npos; at = before.find("dpart", at + 1)) ++headers;
  EXPECT_EQ(headers, 2) << before;
  EXPECT_NE(before.find("ZH560"), std::string::npos) << before;
  EXPECT_EQ(before.find("ALBIX"), std::string::npos) << before;
  EXPECT_NE(before.find("NEGRA"), std::string::npos) << before;

  // The chain of UI legs and each leg's kind and fixes; the lengths and the list revision follow
  // the navigation executive, which refines the legs from the present state as they are flown.
  const auto structure = [](const std::string& text) {
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line)) {
      if (line.rfind("  length =", 0) == 0) continue;
      if (line.rfind(">", 0) == 0) {
        std::istringstream words(line);
        std::string w;
        for (int k = 0; k < 4 && words >> w; ++k) out += w + " ";
        out += "\n";
      } else if (line.rfind(" ", 0) != 0) {
        out += line + "\n";
      }
    }
    return out;
  };
  power();
  EXPECT_EQ(structure(list()), structure(before));
  exclusive([&] { EXPECT_EQ(fp::FpModRecord().originKind(), fp::UL_EMPTY); });
}

TEST_F(PlanFiles, ThePageSavesTheActivePlanAfterTheLastChangeReport) {
  PlanRecord stored;
  exclusive([&] {
    const db::WptRec lszh = wpt("LSZH", db::WPT_AIRPORT), lsgg = wpt("LSGG", db::WPT_AIRPORT);
    ASSERT_TRUE(fp::FpPutRecord(fp::FP_ACT, bytes(record(lszh, {wpt("KLO", db::WPT_VOR)}, lsgg, nullptr))));
    ASSERT_EQ(rt::FileRead(rt::FILE_ACTIVE, 0, &stored), 0);
    // A change the manager reports with a 5-second delay, then again 3 seconds later.
    fp::FpActRecord().leg[150].setWpt(wpt("HOC", db::WPT_VOR));
    fp::FpSendPlanChanged(5);
  });
  ASSERT_FALSE(HasFatalFailure());
  auto onFile = [&] {
    PlanRecord r;
    exclusive([&] { EXPECT_EQ(rt::FileRead(rt::FILE_ACTIVE, 0, &r), 0); });
    return r;
  };
  run(3'000);
  exclusive([] { fp::FpSendPlanChanged(5); });  // restarts the wait
  run(4'000);
  PlanRecord now = onFile();
  EXPECT_EQ(std::memcmp(&now, &stored, sizeof now), 0) << "not saved before 5 s after the last report";
  run(2'000);
  now = onFile();
  PlanRecord act;
  exclusive([&] { act = fp::FpActRecord(); });
  EXPECT_NE(std::memcmp(&now, &stored, sizeof now), 0);
  EXPECT_EQ(std::memcmp(&now, &act, sizeof now), 0);

  // And it is what the next start flies.
  power();
  exclusive([&] {
    EXPECT_EQ(std::memcmp(&fp::FpActRecord(), &act, sizeof act), 0);
    EXPECT_EQ(fp::FpSlot(fp::FP_ACT).nav().leg[1].to().key, wpt("HOC", db::WPT_VOR).key);
  });
}

}  // namespace
