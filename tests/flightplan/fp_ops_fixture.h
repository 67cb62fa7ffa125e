// A fixture for the operations on the Active and Modified plans over the sample database: plans
// written straight into the Active record and expanded, the signals the manager sends collected
// from the receivers' queues, and the altitude record the baro prompt reads.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "flightplan/airway_check.h"
#include "flightplan/fp.h"
#include "flightplan/fp_ops.h"
#include "fp_test_env.h"
#include "runtime/port/scheduler.h"
#include "runtime/process_ids.h"

namespace fptest {

using V = std::vector<uint32_t>;

class FpOpsTest : public SamplePlanTest, protected Fixes {
 protected:
  // The receivers of the manager's signals.
  static constexpr uint32_t kReceivers[] = {rt::kNavexeProcess, rt::kPlanProcess, rt::kPartrkProcess,
                                            rt::kCdiProcess, rt::kMsgProcess};

  void SetUp() override {
    rt::setSched(nullptr);
    SamplePlanTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    signals();
  }
  void services() override {
    rt::ShareCommonData(rt::CD_GPS, gps, gpsStore, sizeof gps, 1000);
    rt::ShareCommonData(rt::CD_ALTITUDE, alt, altStore, sizeof alt, 1000);
    for (uint32_t pid : kReceivers) openQueue(pid, 100);
  }
  void startManager() override { startPlans(0); }
  void TearDown() override {
    signals();
    fp::FpReset();
    if (clock) {
      clock->shutdown();
      rt::setSched(nullptr);
      clock.reset();
    }
    SamplePlanTest::TearDown();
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
    for (uint32_t pid : kReceivers)
      takeSignals(pid, [&](const uint8_t* s) {
        const uint32_t n = rt::sigNumber(s);
        out[n].push_back(n == rt::PLS_PLAN_CHANGED ? db::getU16(s + 10)
                         : n == rt::MSG_SIG_POST   ? s[10]
                                                    : db::getU32(s + 10));
      });
    return out;
  }

  // The Active plan (or the slot's) origin -> waypoints -> destination, written into the record
  // and expanded; no leg active, no Modified plan.
  void plan(const db::WptRec& org, const std::vector<db::WptRec>& wpts, const db::WptRec& dest,
            FlightSlot* s = nullptr) {
    ASSERT_EQ(SamplePlanTest::plan(org, wpts, &dest, s), fp::FP_EXPAND_OK);
    signals();
  }

  // LSZH KLO HOC LSGG, the fixes most tests fly.
  void standardPlan() {
    lookUpFixes();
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

  // The nav leg the Active list flies now.
  std::string activeNavLeg() {
    const NavPlan& p = act->nav();
    const int a = p.activeLeg();
    if (a < 0 || a >= p.length()) return "none";
    return legs()[static_cast<std::size_t>(a)];
  }

  uint8_t kloLeg = fp::kNoLeg, hocLeg = fp::kNoLeg;
  uint8_t alt[54] = {};
  uint8_t altStore[54] = {};
  std::unique_ptr<rt::Scheduler> clock;
};

}  // namespace fptest
