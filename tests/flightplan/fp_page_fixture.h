// A started flight-plan manager over the sample database, with the published GPS and guidance
// items under the test's control, for the page-row and page-support tests.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "database/db.h"
#include "database/geodesy.h"
#include "database/ident_search.h"
#include "database/magvar.h"
#include "database/procs.h"
#include "database/records.h"
#include "flightplan/fp.h"
#include "flightplan/fp_ops.h"
#include "flightplan/fp_page.h"
#include "flightplan/fp_rows.h"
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

class FpPageFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path file = fs::path(NAVSIM_TEST_DATA_DIR) / "Database" / "sample.bin";
    if (!fs::exists(file)) GTEST_SKIP() << "the sample database has not been built";
    std::string t = (fs::temp_directory_path() / "navsim-fppage-XXXXXX").string();
    ASSERT_NE(mkdtemp(t.data()), nullptr);
    root = t;
    rt::osReset();
    rt::diagnosticsReset();
    rt::CommonDataInit();
    rt::ShareCommonData(rt::CD_GPS, gps, gpsStore, sizeof gps, 1000);
    rt::ShareCommonData(rt::CD_GUIDANCE, guid, guidStore, sizeof guid, 15000);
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
    db::MagVarLoadModel(2026.0);
    db::ProcReset();
    db::ProcInitLocks();
    rt::osQueueCreate("msg", rt::processQueue(fp::kMsgProcess), 50, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY);
    fp::FpReset();
    fp::FpCreateSems();
    fp::FpLibReadFiles();
    fp::FpInit(1);
    fp::FpReloadHeaderHook = fp::FpReloadHeader;
    fp::FpPathBuildHook = legDistances;
    act = &fp::FpSlot(fp::FP_ACT);
    scr = &fp::FpSlot(fp::FP_SCR);
  }
  void TearDown() override {
    drain();
    fp::FpReloadHeaderHook = nullptr;
    fp::FpPathBuildHook = nullptr;
    fp::FpReset();
    db::ProcReset();
    db::MagModelReset();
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
    if (!root.empty()) fs::remove_all(root);
  }
  // Stands in for the path builder: each leg's length is the distance from the fix before.
  static void legDistances(fp::NavPlan* plan, bool, db::Semicircles, db::Semicircles) {
    for (int i = 1; i < plan->length(); ++i) {
      const db::WptRec a = plan->leg[i - 1].to(), b = plan->leg[i].to();
      float dist = 0, brg = 0;
      if (a.lat || a.lon) db::DistBrg(a.lat, a.lon, b.lat, b.lon, &dist, &brg);
      plan->leg[i].setLegDst(dist);
    }
  }
  // MsgPost slots sent to the message process since the last call.
  std::vector<int> drain() {
    std::vector<int> slots;
    rt::QWord word = 0;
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
    fp::PlanRecord& r = *act->rec;
    fp::FpRecordInitNew(&r);
    std::memset(r.tail, 0, sizeof r.tail);
    r.setActiveLeg(fp::kNoLeg);
    r.leg[fp::UI_ORIGIN].setKind(fp::UL_ORGIN);
    r.leg[fp::UI_ORIGIN].setWpt(org);
    if (dest) {
      r.leg[fp::UI_DEST].setKind(fp::UL_DEST);
      r.leg[fp::UI_DEST].setWpt(*dest);
    }
    fp::FpRebuildFreeList(act);
    uint8_t at = fp::UI_ORIGIN;
    for (const auto& w : wpts) {
      const uint8_t n = fp::FpPopFreeLeg(act);
      r.leg[n].setKind(fp::UL_WPT);
      r.leg[n].setWpt(w);
      fp::FpLinkAfter(act, at, n);
      at = n;
    }
    return fp::FpExpandFlight(act, 0, 1);
  }
  // A procedure of the sample database, found by its names.
  static db::ProcData proc(uint8_t kind, const char* airport, const char* name, const char* runway,
                           const char* trans) {
    db::ProcRef ref;
    ref.kind = kind;
    ref.airportKey = wpt(airport, db::WPT_AIRPORT).key;
    if (kind == db::PROC_APPROACH) {
      // name: the approach's display name, looked up in the airport's lists
      for (uint8_t filter : {db::APPR_ALL, db::APPR_ILS, db::APPR_LOC, db::APPR_VOR, db::APPR_NDB}) {
        const uint8_t count = db::ProcGetApprs(ref.airportKey, filter, 0, nullptr, nullptr);
        for (uint8_t i = 0; i < count; ++i) {
          const db::ProcListEntry& e = db::ProcEntry(db::PL_APPR, i);
          if (std::strcmp(e.apprName, name) == 0) {
            std::memcpy(ref.procName, e.procName, 4);
            ref.navaidFilter = filter;
          }
        }
      }
      EXPECT_NE(ref.procName[0] | ref.procName[1] | ref.procName[2] | ref.procName[3], 0) << name;
    } else {
      std::strncpy(ref.procName, name, sizeof ref.procName - 1);
      std::strncpy(ref.runway, runway, sizeof ref.runway - 1);
    }
    std::strncpy(ref.transName, trans, sizeof ref.transName - 1);
    db::ProcData pd;
    EXPECT_TRUE(db::FindSelectProc(ref, &pd)) << name;
    return pd;
  }
  // Publishes the ground speed (knots) and, when given, the guidance distance (nm) and time (s)
  // computed for list revision rev.
  void publish(float knots, float dist = -1, uint32_t seconds = 0, uint8_t rev = 0) {
    std::memcpy(gps + 53, &knots, 4);
    rt::UpdateCommonData(rt::CD_GPS);
    std::memset(guid, 0, sizeof guid);
    if (dist >= 0) {
      std::memcpy(guid + 12, &dist, 4);
      db::putU32(guid + 16, 1);
      db::putU32(guid + 20, seconds);
      guid[156] = rev;
    }
    rt::UpdateCommonData(rt::CD_GUIDANCE);
  }
  std::vector<fp::FpRow> rows(fp::FlightId id = fp::FP_ACT, uint8_t* active = nullptr) {
    std::vector<fp::FpRow> out(fp::kFpMaxRows);
    uint8_t count = 0;
    const uint8_t a = fp::FpBuildRows(id, out.data(), &count);
    if (active) *active = a;
    out.resize(count);
    return out;
  }
  // The rows as "format fix1" texts.
  static std::vector<std::string> texts(const std::vector<fp::FpRow>& rs) {
    std::vector<std::string> out;
    for (const fp::FpRow& r : rs) out.push_back(std::string(fp::kFpRowFormatNames[r.frmt]) + " " + r.fix1);
    return out;
  }

  fs::path root;
  fp::FlightSlot* act = nullptr;
  fp::FlightSlot* scr = nullptr;
  uint8_t gps[420] = {};
  uint8_t gpsStore[420] = {};
  uint8_t guid[157] = {};
  uint8_t guidStore[157] = {};
};

}  // namespace fptest
