// A flight-plan manager started over the sample database, with plans written into the Active
// record and expanded (tests skip while the sample database has not been built).
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "database/db.h"
#include "database/ident_search.h"
#include "database/records.h"
#include "flightplan/fp.h"
#include "runtime/cdts.h"
#include "runtime/file_store.h"
#include "runtime/os.h"
#include "runtime/port/db_map.h"
#include "runtime/port/fs_port.h"
#include "runtime/port/hw.h"
#include "runtime/pwrf.h"
#include "runtime/sdl.h"
#include "runtime/util.h"

namespace fptest {

namespace fs = std::filesystem;
using fp::FlightSlot;
using fp::NavPlan;
using fp::PlanRecord;

// Returns an empty path when the file is missing, which SetUp reads as the signal to skip.
inline fs::path sampleDatabase() {
  const fs::path p = fs::path(NAVSIM_TEST_DATA_DIR) / "Database" / "sample.bin";
  return fs::exists(p) ? p : fs::path();
}

// SetUp brings the layers up from the bottom: OS and common data, drive and file store, database,
// then the manager. Each test starts from reset globals, and TearDown undoes them in roughly the
// reverse order.
class SamplePlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path file = sampleDatabase();
    // GTEST_SKIP returns from SetUp, but gtest still calls TearDown, which then runs with root
    // empty and act null.
    if (file.empty()) GTEST_SKIP() << "the sample database has not been built";
    std::string t = (fs::temp_directory_path() / "navsim-fpsample-XXXXXX").string();
    // mkdtemp rewrites the X characters in place, so t has to be a writable string; root is set
    // only once the directory exists.
    ASSERT_NE(mkdtemp(t.data()), nullptr);
    root = t;
    rt::osReset();
    rt::diagnosticsReset();
    rt::CommonDataInit();
    rt::ShareCommonData(rt::CD_GPS, gps, gpsStore, sizeof gps, 1000);
    rt::fsReset();
    rt::fsSetDirectories(root / "drive", {});
    rt::fsSetMessageHook([](const char*) {});
    rt::fsSetSyncWrites(false);
    ASSERT_EQ(rt::fileSystemStart(), 0);
    rt::pwrfReset();
    rt::FileStoreReset();
    rt::FileInit();
    rt::dbMapReset();
    rt::dbSetFile(file);
    rt::findDatabase();
    ASSERT_TRUE(rt::dbPresent());
    db::dbReset();
    db::dbSectionSetup();
    ASSERT_EQ(db::DatabaseValid(), 1u);
    rt::setSpecialCharReader(db::dbSpecialChar);
    db::WptEntryReset();
    // Messages are a fixed one word each, matching the size of 1 that drain() asks for.
    rt::osQueueCreate("msg", rt::processQueue(fp::kMsgProcess), 50, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY);
    fp::FpReset();
    fp::FpCreateSems();
    fp::FpLibReadFiles();
    fp::FpInit(1);
    act = &fp::FpSlot(fp::FP_ACT);
  }
  void TearDown() override {
    // Queued words point to allocated signals, so they are freed before osReset.
    drain();
    fp::FpReset();
    rt::setSpecialCharReader(nullptr);
    db::WptEntryReset();
    db::dbReset();
    rt::dbMapReset();
    rt::dbSetFile({});
    rt::FileStoreReset();
    rt::fsSetSyncWrites(true);
    rt::fsSetMessageHook(nullptr);
    rt::fsReset();
    rt::fsSetDirectories({}, {});
    rt::osReset();
    // An empty root means no directory was made, so there is nothing to delete.
    if (!root.empty()) fs::remove_all(root);
  }
  // MsgPost slots sent to the message process since the last call.
  std::vector<int> drain() {
    std::vector<int> slots;
    rt::QWord word = 0;
    // OS_NO_SUSPEND makes an empty queue end the loop instead of blocking.
    while (rt::osQueueReceive(rt::processQueue(fp::kMsgProcess), 1, &word, rt::OS_NO_SUSPEND) == rt::OS_SUCCESS) {
      auto* s = reinterpret_cast<uint8_t*>(word);
      slots.push_back(s[10]);
      rt::g2s_free(s);
    }
    return slots;
  }

  static db::WptRec wpt(const char* ident, uint16_t type) {
    uint8_t row = 0;
    db::DbKey slot = 0;
    db::WptRec w;
    // An unknown ident fails the test without stopping it, and the caller gets a default WptRec.
    if (!db::IdentSearchIndex(type, ident, static_cast<uint16_t>(std::strlen(ident)), 0, &row, &slot)) {
      ADD_FAILURE() << ident << " not in the sample database";
      return w;
    }
    db::GetWaypoint(&w, db::WptSlotRecord(slot));
    EXPECT_EQ(std::strncmp(w.ident, ident, std::strlen(ident)), 0);
    return w;
  }
  // A plan origin -> waypoints -> destination written into the Active record and expanded.
  uint8_t plan(const db::WptRec& org, std::vector<db::WptRec> wpts, const db::WptRec* dest) {
    PlanRecord& r = *act->rec;
    fp::FpRecordInitNew(&r);
    std::memset(r.tail, 0, sizeof r.tail);
    r.setActiveLeg(fp::kNoLeg);
    r.leg[fp::UI_ORIGIN].setKind(fp::UL_ORGIN);
    r.leg[fp::UI_ORIGIN].setWpt(org);
    if (dest) {
      r.leg[fp::UI_DEST].setKind(fp::UL_DEST);
      r.leg[fp::UI_DEST].setWpt(*dest);
    }
    // The free list must match the fresh record before legs are popped from it.
    fp::FpRebuildFreeList(act);
    uint8_t at = fp::UI_ORIGIN;
    for (const auto& w : wpts) {
      // Pops come from the top of the list: two waypoints take legs 156 and 155, giving the chain
      // 0, 156, 155, 1.
      const uint8_t n = fp::FpPopFreeLeg(act);
      r.leg[n].setKind(fp::UL_WPT);
      r.leg[n].setWpt(w);
      fp::FpLinkAfter(act, at, n);
      at = n;
    }
    // Returns the expansion result, FP_EXPAND_OK when the record is consistent; the caller has to
    // check it.
    return fp::FpExpandFlight(act, 0, 1);
  }
  fs::path root;
  FlightSlot* act = nullptr;
  // Both buffers are shared under the single size sizeof gps, so their lengths must stay equal.
  uint8_t gps[420] = {};
  uint8_t gpsStore[420] = {};
};

}  // namespace fptest
