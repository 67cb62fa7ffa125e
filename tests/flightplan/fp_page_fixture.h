// A started flight-plan manager over the sample database, with the published GPS and guidance
// items under the test's control, for the page-row and page-support tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "database/geodesy.h"
#include "database/magvar.h"
#include "database/procs.h"
#include "flightplan/fp.h"
#include "flightplan/fp_ops.h"
#include "flightplan/fp_page.h"
#include "flightplan/fp_rows.h"
#include "fp_test_env.h"

namespace fptest {

class FpPageFixture : public SamplePlanTest {
 protected:
  void SetUp() override {
    SamplePlanTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    fp::FpReloadHeaderHook = fp::FpReloadHeader;
    fp::FpPathBuildHook = legDistances;
  }
  // The guidance item, the magnetic model and the procedure store as well.
  void services() override {
    SamplePlanTest::services();
    rt::ShareCommonData(rt::CD_GUIDANCE, guid, guidStore, sizeof guid, 15000);
    db::MagVarLoadModel(2026.0);
    db::ProcReset();
    db::ProcInitLocks();
  }
  void TearDown() override {
    fp::FpReloadHeaderHook = nullptr;
    fp::FpPathBuildHook = nullptr;
    fp::FpReset();
    db::ProcReset();
    db::MagModelReset();
    SamplePlanTest::TearDown();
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

  uint8_t guid[157] = {};
  uint8_t guidStore[157] = {};
};

}  // namespace fptest
