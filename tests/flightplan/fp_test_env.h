// The runtime under the flight-plan manager for its tests: a temporary drive with the file system
// and the file store, the sample database, the common data and process queues the manager works
// with, and the manager started on them. Tests over the sample database skip while it has not
// been built.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "database/db.h"
#include "database/records.h"
#include "flightplan/fp.h"
#include "fp_test_plans.h"
#include "runtime/cdts.h"
#include "runtime/file_store.h"
#include "runtime/os.h"
#include "runtime/port/db_map.h"
#include "runtime/port/fs_port.h"
#include "runtime/port/hw.h"
#include "runtime/pwrf.h"
#include "runtime/sdl.h"
#include "runtime/util.h"

#include "../support/sample_db.h"

namespace fptest {

namespace fs = std::filesystem;
using fp::FlightSlot;
using fp::NavPlan;
using fp::PlanRecord;

// The sample database the build makes (empty when it has not been built).
using testsupport::sampleDatabase;

// A temporary drive with the file system started on it; the test starts the manager itself.
class DriveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::osReset();
    rt::diagnosticsReset();
    rt::CommonDataInit();
    ASSERT_NO_FATAL_FAILURE(drive.start("navsim-fptest"));
  }
  void TearDown() override {
    for (uint32_t pid : queues) takeSignals(pid, [](const uint8_t*) {});
    fp::FpReset();
    if (database) {
      db::WptEntryReset();
      testsupport::closeDatabase();
    }
    rt::FileStoreReset();
    drive.stop();
    rt::osReset();
  }

  // The manager started as at power-on on the files of the drive: the file store read, the
  // library files loaded, then FpInit.
  static void startPlans(uint32_t planFileFlag = 1) {
    fp::FpReset();
    rt::FileStoreReset();
    rt::FileInit();
    fp::FpCreateSems();
    fp::FpLibReadFiles();
    fp::FpInit(planFileFlag);
  }

  // Maps a database file and readies its sections, the identifier search and the special
  // characters; TearDown takes it down again.
  void openDatabase(const fs::path& file) {
    database = true;
    ASSERT_NO_FATAL_FAILURE(testsupport::openDatabase(file));
    db::WptEntryReset();
  }

  // A queue for a process the manager signals; what is left in it is freed at TearDown.
  void openQueue(uint32_t process, uint32_t words = 50) {
    rt::osQueueCreate("fptest", rt::processQueue(process), words, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY);
    queues.push_back(process);
  }

  testsupport::TempDrive drive;
  std::vector<uint32_t> queues;
  bool database = false;
};

// The fixes of the sample database most plan tests fly.
struct Fixes {
  void lookUpFixes() {
    lszh = wpt("LSZH", db::WPT_AIRPORT);
    lsgg = wpt("LSGG", db::WPT_AIRPORT);
    lszb = wpt("LSZB", db::WPT_AIRPORT);
    klo = wpt("KLO", db::WPT_VOR);
    hoc = wpt("HOC", db::WPT_VOR);
    zue = wpt("ZUE", db::WPT_VOR);
    tra = wpt("TRA", db::WPT_VOR);
    wil = wpt("WIL", db::WPT_VOR);
  }
  db::WptRec lszh, lsgg, lszb, klo, hoc, zue, tra, wil;
};

// The manager started over the sample database with the GPS item shared and a queue for the
// message process, plus the helpers that build plans in a slot and show them as text.
class SamplePlanTest : public DriveTest {
 protected:
  void SetUp() override {
    const fs::path file = sampleDatabase();
    if (file.empty()) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
    ASSERT_NO_FATAL_FAILURE(DriveTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(openDatabase(file));
    ASSERT_NO_FATAL_FAILURE(services());
    startManager();
    act = &fp::FpSlot(fp::FP_ACT);
    mod = &fp::FpSlot(fp::FP_MOD);
    scr = &fp::FpSlot(fp::FP_SCR);
  }

  // The common data and the queues in place before the manager starts.
  virtual void services() {
    rt::ShareCommonData(rt::CD_GPS, gps, gpsStore, sizeof gps, 1000);
    openQueue(rt::kMsgProcess);
  }
  virtual void startManager() { startPlans(1); }

  // MsgPost slots sent to the message process since the last call.
  static std::vector<int> drain() {
    std::vector<int> slots;
    takeSignals(rt::kMsgProcess, [&](const uint8_t* s) { slots.push_back(s[10]); });
    return slots;
  }

  static db::WptRec wpt(const char* ident, uint16_t type) { return fptest::wpt(ident, type); }

  // A plan origin -> waypoints -> destination (none when null) written into a slot's record
  // (the Active one by default) and expanded; no leg active.
  uint8_t plan(const db::WptRec& org, const std::vector<db::WptRec>& wpts, const db::WptRec* dest,
               FlightSlot* s = nullptr) {
    s = s ? s : act;
    PlanRecord& r = *s->rec;
    fp::FpRecordInitNew(&r);
    std::memset(r.tail, 0, sizeof r.tail);
    r.setActiveLeg(fp::kNoLeg);
    r.leg[fp::UI_ORIGIN].setKind(fp::UL_ORGIN);
    r.leg[fp::UI_ORIGIN].setWpt(org);
    if (dest) {
      r.leg[fp::UI_DEST].setKind(fp::UL_DEST);
      r.leg[fp::UI_DEST].setWpt(*dest);
    }
    fp::FpRebuildFreeList(s);
    uint8_t at = fp::UI_ORIGIN;
    for (const auto& w : wpts) {
      const uint8_t n = fp::FpPopFreeLeg(s);
      r.leg[n].setKind(fp::UL_WPT);
      r.leg[n].setWpt(w);
      fp::FpLinkAfter(s, at, n);
      at = n;
    }
    return fp::FpExpandFlight(s, 0, 1);
  }

  // At most n characters of a text, without the padding blanks.
  static std::string trimmed(const char* text, std::size_t n) {
    std::string s(text, strnlen(text, n));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }

  // The nav legs of a slot's list (the Active one by default) as "TYPE IDENT".
  std::vector<std::string> legs(FlightSlot* s = nullptr) {
    s = s ? s : act;
    std::vector<std::string> out;
    const NavPlan& p = s->nav();
    for (int i = 0; i < p.length(); ++i)
      out.push_back(std::string(fp::kNavLegTypeNames[p.leg[i].type()]) + " " + trimmed(p.leg[i].to().ident, 6));
    return out;
  }

  // A slot's plan in walk order: kind and fix of each UI leg ("owner/kind IDENT" for an owned
  // leg; a procedure leg shows its nav leg type).
  static std::vector<std::string> chain(FlightSlot* s) {
    std::vector<std::string> out;
    const PlanRecord* r = s->rec;
    uint8_t n = fp::UI_ORIGIN;
    for (int steps = 0; n < fp::kUiLegs && steps < 400; ++steps, n = fp::FpWalkNext(r, n)) {
      const uint8_t k = r->leg[n].kind();
      std::string t;
      if (r->owner[n] < fp::kUiLegs) t = std::string(fp::kUiLegKindNames[r->leg[r->owner[n]].kind()]) + "/";
      if (k == fp::UL_PRLEG) {
        const fp::NavLeg& l = s->navLeg(n);
        t += fp::kNavLegTypeNames[l.type()];
        if (fp::NlHasToFix(l.type())) t.append(" ").append(trimmed(l.to().ident, 6));
      } else {
        t += fp::kUiLegKindNames[k];
        if (fp::FpIsWptKind(k)) {
          char id[7];
          r->leg[n].ident(id);
          t.append(" ").append(trimmed(id, 6));
        }
      }
      out.push_back(t);
    }
    return out;
  }

  // One leg of a procedure written into the scratch plan: nav leg type, VOR fix (null for none)
  // and base phase.
  struct ProcLeg {
    uint32_t type;
    const char* fix;
    uint32_t phase;
  };
  // Writes a procedure (dpart, arivl or aprch) or airway header with its legs into the scratch
  // plan as UI leg 0 and its owned legs, the way the procedure loaders leave it.
  static void scratchProc(uint8_t kind, const std::vector<ProcLeg>& legs) {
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
      if (legs[k].fix && fp::NlFixSource(legs[k].type) == 2) l.setFrom(wpt(legs[k].fix, db::WPT_VOR));
      else if (legs[k].fix) l.setTo(wpt(legs[k].fix, db::WPT_VOR));
      l.setBasePhase(legs[k].phase);
      l.setPathStale(1);
    }
    h.setFirst(fp::kFirstFreeLeg);
    h.setLast(static_cast<uint8_t>(fp::kFirstFreeLeg + legs.size() - 1));
    fp::FpBuildNavLeg(s, fp::UI_ORIGIN, 0);
    fp::FpRebuildFreeList(s);
    fp::ReleaseFlight(s);
  }

  FlightSlot* act = nullptr;
  FlightSlot* mod = nullptr;
  FlightSlot* scr = nullptr;
  uint8_t gps[420] = {};
  uint8_t gpsStore[420] = {};
};

}  // namespace fptest
