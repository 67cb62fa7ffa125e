// A fixture for the operations on the Active and Modified plans over the sample database: plans
// written straight into the Active record and expanded, the signals the manager sends collected
// from the receivers' queues, and the altitude record the baro prompt reads.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "database/db.h"
#include "database/ident_search.h"
#include "database/records.h"
#include "flightplan/airway_check.h"
#include "flightplan/fp.h"
#include "flightplan/fp_ops.h"
#include "runtime/cdts.h"
#include "runtime/file_store.h"
#include "runtime/os.h"
#include "runtime/port/db_map.h"
#include "runtime/port/fs_port.h"
#include "runtime/port/hw.h"
#include "runtime/port/scheduler.h"
#include "runtime/pwrf.h"
#include "runtime/sdl.h"
#include "runtime/util.h"

namespace fptest {

namespace fs = std::filesystem;
using fp::FlightSlot;
using fp::NavPlan;
using fp::PlanRecord;
using V = std::vector<uint32_t>;

class FpOpsTest : public ::testing::Test {
 protected:
  // The receivers of the manager's signals.
  static constexpr uint32_t kReceivers[] = {fp::kNavExecProcess, fp::kPlanPageProcess, fp::kParTrkProcess,
                                            fp::kCdiProcess, fp::kMsgProcess};

  void SetUp() override {
    const fs::path file = fs::path(NAVSIM_TEST_DATA_DIR) / "Database" / "sample.bin";
    if (!fs::exists(file)) GTEST_SKIP() << "the sample database has not been built";
    std::string t = (fs::temp_directory_path() / "navsim-fpops-XXXXXX").string();
    ASSERT_NE(mkdtemp(t.data()), nullptr);
    root = t;
    rt::setSched(nullptr);
    rt::osReset();
    rt::diagnosticsReset();
    rt::CommonDataInit();
    rt::ShareCommonData(rt::CD_GPS, gps, gpsStore, sizeof gps, 1000);
    rt::ShareCommonData(rt::CD_ALTITUDE, alt, altStore, sizeof alt, 1000);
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
    for (uint32_t pid : kReceivers)
      rt::osQueueCreate("rx", rt::processQueue(pid), 100, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY);
    fp::FpReset();
    fp::FpCreateSems();
    fp::FpLibReadFiles();
    fp::FpInit(0);
    act = &fp::FpSlot(fp::FP_ACT);
    mod = &fp::FpSlot(fp::FP_MOD);
    signals();
  }
  void TearDown() override {
    signals();
    fp::FpReset();
    if (clock) {
      clock->shutdown();
      rt::setSched(nullptr);
      clock.reset();
    }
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

  // A virtual clock for the firmware's tick count.
  rt::Scheduler& virtualClock() {
    if (!clock) {
      clock = std::make_unique<rt::Scheduler>(rt::ClockMode::Virtual);
      rt::setSched(clock.get());
    }
    return *clock;
  }

  // Signals sent since the last call, by signal number, each with its payload value (u16 for
  // 190, the message slot for 42, else the u32).
  std::map<uint32_t, V> signals() {
    std::map<uint32_t, V> out;
    for (uint32_t pid : kReceivers) {
      rt::QWord word = 0;
      while (rt::osQueueReceive(rt::processQueue(pid), 1, &word, rt::OS_NO_SUSPEND) == rt::OS_SUCCESS) {
        auto* s = reinterpret_cast<uint8_t*>(word);
        const uint32_t n = rt::sigNumber(s);
        const uint32_t v = n == fp::kFpSigPlanChanged ? db::getU16(s + 10)
                           : n == fp::kFpSigMsgPost   ? s[10]
                                                      : db::getU32(s + 10);
        out[n].push_back(v);
        rt::g2s_free(s);
      }
    }
    return out;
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
    return w;
  }

  // The Active plan (or the slot's) origin -> waypoints -> destination, written into the record
  // and expanded; no leg active, no Modified plan.
  void plan(const db::WptRec& org, const std::vector<db::WptRec>& wpts, const db::WptRec& dest,
            FlightSlot* s = nullptr) {
    s = s ? s : act;
    PlanRecord& r = *s->rec;
    fp::FpRecordInitNew(&r);
    std::memset(r.tail, 0, sizeof r.tail);
    r.setActiveLeg(fp::kNoLeg);
    r.leg[fp::UI_ORIGIN].setKind(fp::UL_ORGIN);
    r.leg[fp::UI_ORIGIN].setWpt(org);
    r.leg[fp::UI_DEST].setKind(fp::UL_DEST);
    r.leg[fp::UI_DEST].setWpt(dest);
    fp::FpRebuildFreeList(s);
    uint8_t at = fp::UI_ORIGIN;
    for (const auto& w : wpts) {
      const uint8_t n = fp::FpPopFreeLeg(s);
      r.leg[n].setKind(fp::UL_WPT);
      r.leg[n].setWpt(w);
      fp::FpLinkAfter(s, at, n);
      at = n;
    }
    ASSERT_EQ(fp::FpExpandFlight(s, 0, 1), fp::FP_EXPAND_OK);
    signals();
  }

  // One leg of a procedure written into the scratch plan: nav leg type, VOR fix (null for
  // none) and base phase.
  struct ProcLeg {
    uint32_t type;
    const char* fix;
    uint32_t phase;
  };
  // Writes a procedure header (dpart, arivl, aprch) with its legs into the scratch plan as UI leg
  // 0 and its owned legs, the way the procedure loaders leave it.
  void scratchProc(uint8_t kind, const std::vector<ProcLeg>& legs) {
    FlightSlot* s = fp::GetFlight(fp::FP_SCR);
    PlanRecord* q = s->rec;
    fp::FpRecordInitNew(q);
    q->next[fp::UI_ORIGIN] = fp::kNoLeg;
    q->prev[fp::UI_DEST] = fp::kNoLeg;
    fp::NavPlanBuf& cur = s->buf[s->cur];
    for (int i = 0; i < fp::kUiLegs; ++i) cur.map[i] = static_cast<uint8_t>(i);
    cur.plan.setLength(0);
    fp::UiLeg& h = q->leg[fp::UI_ORIGIN];
    h.setKind(kind);
    std::memcpy(h.b + 1, "TEST1 ", 6);
    for (std::size_t k = 0; k < legs.size(); ++k) {
      const uint8_t n = static_cast<uint8_t>(fp::kFirstFreeLeg + k);
      q->leg[n].setKind(fp::UL_PRLEG);
      q->leg[n].b[1] = 1;
      db::putU16(q->leg[n].b + 2, static_cast<uint16_t>(k));
      q->owner[n] = fp::UI_ORIGIN;
      q->prev[n] = k ? static_cast<uint8_t>(n - 1) : fp::kNoLeg;
      q->next[n] = k + 1 < legs.size() ? static_cast<uint8_t>(n + 1) : fp::kNoLeg;
      fp::NavLeg& l = s->navLeg(n);
      std::memset(l.b, 0, sizeof l.b);
      l.setType(legs[k].type);
      if (legs[k].fix) l.setTo(wpt(legs[k].fix, db::WPT_VOR));
      l.setBasePhase(legs[k].phase);
      l.setPathStale(1);
    }
    h.setFirst(fp::kFirstFreeLeg);
    h.setLast(static_cast<uint8_t>(fp::kFirstFreeLeg + legs.size() - 1));
    fp::FpBuildNavLeg(s, fp::UI_ORIGIN, 0);
    fp::FpRebuildFreeList(s);
    fp::ReleaseFlight(s);
  }

  // The UI chain of a slot's plan in walk order: "kind IDENT" ("owner/kind IDENT" for owned
  // legs; a procedure leg shows its nav leg type).
  static std::vector<std::string> chain(FlightSlot* s) {
    std::vector<std::string> out;
    const PlanRecord* r = s->rec;
    auto trim = [](const char* t) {
      std::string x(t, 0, 6);
      x = x.c_str();
      while (!x.empty() && x.back() == ' ') x.pop_back();
      return x;
    };
    uint8_t n = fp::UI_ORIGIN;
    for (int steps = 0; n < fp::kUiLegs && steps < 400; ++steps, n = fp::FpWalkNext(r, n)) {
      const uint8_t k = r->leg[n].kind();
      std::string t;
      if (r->owner[n] < fp::kUiLegs) t = std::string(fp::kUiLegKindNames[r->leg[r->owner[n]].kind()]) + "/";
      if (k == fp::UL_PRLEG) {
        const fp::NavLeg& l = s->navLeg(n);
        t += fp::kNavLegTypeNames[l.type()];
        if (fp::NlHasToFix(l.type())) t += " " + trim(l.to().ident);
      } else {
        t += fp::kUiLegKindNames[k];
        if (fp::FpIsWptKind(k)) {
          char id[7];
          r->leg[n].ident(id);
          t += " " + trim(id);
        }
      }
      out.push_back(t);
    }
    return out;
  }

  // LSZH KLO HOC LSGG, the fixes most tests fly.
  void standardPlan() {
    lszh = wpt("LSZH", db::WPT_AIRPORT);
    lsgg = wpt("LSGG", db::WPT_AIRPORT);
    klo = wpt("KLO", db::WPT_VOR);
    hoc = wpt("HOC", db::WPT_VOR);
    zue = wpt("ZUE", db::WPT_VOR);
    plan(lszh, {klo, hoc}, lsgg);
    kloLeg = ui("KLO");
    hocLeg = ui("HOC");
  }

  // An approach after the origin (UI leg 4 owning one procedure leg at `fix`, whose nav leg is
  // given by hand with the source flags and type) in place of the en-route legs.
  uint8_t approachPlan(const db::WptRec& fix, uint32_t flags, uint32_t type = fp::NL_TF) {
    plan(lszh, {}, lsgg);
    PlanRecord& r = *act->rec;
    const uint8_t m = fp::FpPopFreeLeg(act);
    r.leg[fp::UI_APPROACH].setKind(fp::UL_APRCH);
    r.leg[fp::UI_APPROACH].setFirst(m);
    r.leg[fp::UI_APPROACH].setLast(m);
    fp::FpLinkAfter(act, fp::UI_ORIGIN, fp::UI_APPROACH);
    r.leg[m].setKind(fp::UL_PRLEG);
    r.owner[m] = fp::UI_APPROACH;
    fp::BuildNavFp(act);
    fp::NavLeg& l = act->navLeg(m);
    std::memset(l.b, 0, sizeof l.b);
    l.setTo(fix);
    l.setType(type);
    l.setSrcFlags(flags);
    l.setBasePhase(fp::PH_APR);
    fp::BuildNavFp(act);
    signals();
    return m;
  }

  // The first UI leg of the Active chain whose identifier starts with `ident` (255 none).
  uint8_t ui(const char* ident, FlightSlot* s = nullptr) {
    s = s ? s : act;
    const PlanRecord& r = *s->rec;
    uint8_t n = fp::UI_ORIGIN;
    for (int steps = 0; n < fp::kUiLegs && steps < 2 * fp::kUiLegs; ++steps, n = fp::FpWalkNext(&r, n)) {
      char id[7];
      r.leg[n].ident(id);
      if (std::strncmp(id, ident, std::strlen(ident)) == 0) return n;
    }
    return fp::kNoLeg;
  }

  uint8_t revision() { return fp::FpPlainBuf(act).plan.revision(); }

  // Identifiers of the Active list's legs, "TYPE IDENT".
  std::vector<std::string> legs(FlightSlot* s = nullptr) {
    s = s ? s : act;
    std::vector<std::string> out;
    const NavPlan& p = s->nav();
    for (int i = 0; i < p.length(); ++i) {
      std::string id(p.leg[i].to().ident, 0, 6);
      id = id.c_str();
      while (!id.empty() && id.back() == ' ') id.pop_back();
      out.push_back(std::string(fp::kNavLegTypeNames[p.leg[i].type()]) + " " + id);
    }
    return out;
  }

  // The nav leg the Active list flies now.
  std::string activeNavLeg() {
    const NavPlan& p = act->nav();
    const int a = p.activeLeg();
    if (a < 0 || a >= p.length()) return "none";
    return legs()[static_cast<std::size_t>(a)];
  }

  fs::path root;
  FlightSlot* act = nullptr;
  FlightSlot* mod = nullptr;
  db::WptRec lszh, lsgg, klo, hoc, zue;
  uint8_t kloLeg = fp::kNoLeg, hocLeg = fp::kNoLeg;
  uint8_t gps[420] = {};
  uint8_t gpsStore[420] = {};
  uint8_t alt[54] = {};
  uint8_t altStore[54] = {};
  std::unique_ptr<rt::Scheduler> clock;
};

}  // namespace fptest
