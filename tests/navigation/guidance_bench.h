// The guidance process and the position process on the navigation bench, with the executive, the
// CDI and the other readers as sinks: the test sends the active plan and the leg pairs the
// executive would send, and reads what the guidance asks of the executive.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "flightplan/fp.h"
#include "navigation/leg_paths.h"
#include "navigation/p_navexe.h"
#include "navigation/p_navgui.h"
#include "navigation/p_positi.h"
#include "navigation/position_test_env.h"
#include "runtime/process_ids.h"

namespace navtest {

// A fix of a test plan at lat, lon (degrees) named ident.
inline db::WptRec TestFix(double lat, double lon, const char* ident) {
  db::WptRec w;
  w.type = 1;
  std::snprintf(w.ident, sizeof w.ident, "%s", ident);
  w.lat = static_cast<int32_t>(std::llround(lat * 2147483648.0 / 180.0));
  w.lon = static_cast<int32_t>(std::llround(lon * 2147483648.0 / 180.0));
  return w;
}

// An empty test plan with the given revision (the guidance takes a new revision as a new plan).
inline std::unique_ptr<fp::NavPlan> NewTestPlan(uint8_t revision) {
  auto p = std::make_unique<fp::NavPlan>();
  std::memset(p.get(), 0, sizeof(fp::NavPlan));
  p->setRevision(revision);
  return p;
}

// Appends to p a leg of `type` ending at `to`, flown at `knots`; its path is laid when the route is.
inline fp::NavLeg& AddTestLeg(fp::NavPlan& p, uint32_t type, const db::WptRec& to, double knots) {
  fp::NavLeg& l = p.leg[p.length()];
  l.setTo(to);
  l.setType(type);
  l.setPathStale(1);
  nav::SetLegSpeed(l, static_cast<uint32_t>(knots * 10));
  p.setLength(static_cast<uint8_t>(p.length() + 1));
  return l;
}

class GuidanceBench : public ProcessBench {
 protected:
  explicit GuidanceBench(std::vector<rt::ProcessId> sinks) : ProcessBench(std::move(sinks)) {}
  void SetUp() override {
    nav::PositiReset();
    nav::NavguiReset();
    startProcess(
        49,
        [] {
          rt::osQueueCreate("navgui", rt::processQueue(rt::kNavguiProcess), 200, rt::OS_FIXED_SIZE, 1,
                            rt::OS_PRIORITY);
          nav::NavguiProcCreate();
          nav::PositiProcCreate();
        },
        [] { nav::PositiProcMain(); });
    sched.resume(sched.createTask("navgui", 150, [] { nav::NavguiProcMain(); }));
    sched.runUntilIdle();
  }
  void TearDown() override {
    sched.shutdown();
    rt::osQueueDrain(rt::processQueue(rt::kNavguiProcess),
                     [](const rt::QWord* m, uint32_t) { rt::g2s_free(reinterpret_cast<uint8_t*>(*m)); });
    ProcessBench::TearDown();
    nav::PositiReset();
    nav::NavguiReset();
  }

  // The simulator's setting in `s`: the aircraft at `lat` `lon` on `trackDeg` at `knots`, 5000 ft,
  // in automatic track mode, its position and track counts moved on so that the setting is new (a
  // start, or a jump), published to the common data.
  void placeAircraft(nav::SimData& s, double lat, double lon, double trackDeg, double knots) {
    s.setLatitude(static_cast<float>(lat));
    s.setLongitude(static_cast<float>(lon));
    s.setTrack(static_cast<float>(trackDeg));
    s.setSpeed(static_cast<float>(knots));
    s.setAltitude(5000);
    s.setTrackMode(1);
    s.bumpPositionCount();
    s.bumpTrackCount();
    simData(s);
  }

  // The active plan as the executive sends it, with `active` as its active leg.
  void sendActivePlan(const fp::NavPlan& p, uint16_t active) {
    exclusive([&] {
      uint8_t* s = rt::g2s_alloc(nav::ActivePlanLayout::kBytes);
      std::memcpy(s + nav::ActivePlanLayout::kPlan, &p, sizeof(fp::NavPlan));
      rt::wrU16(s, nav::ActivePlanLayout::kActiveLeg, active);
      rt::g2s_output(nav::GUID_SIG_ACTIVE_PLAN, rt::kNavexeProcess, rt::kNavguiProcess, s);
    });
  }
  // Leg `index` of `p` and the leg after it (zeros past the plan's end), stamped `planByte`.
  void sendLegPair(const fp::NavPlan& p, int index, uint8_t planByte) {
    exclusive([&] {
      uint8_t* s = rt::g2s_alloc(nav::LegPairLayout::kBytes);
      std::memset(s + nav::LegPairLayout::kLeg, 0, 2 * fp::kNavLegBytes);
      if (index < p.length()) std::memcpy(s + nav::LegPairLayout::kLeg, p.leg[index].b, fp::kNavLegBytes);
      if (index + 1 < p.length() && index + 1 < fp::kNavLegs)
        std::memcpy(s + nav::LegPairLayout::kNextLeg, p.leg[index + 1].b, fp::kNavLegBytes);
      s[nav::LegPairLayout::kIndex] = static_cast<uint8_t>(index);
      s[nav::LegPairLayout::kPlanByte] = planByte;
      rt::g2s_output(nav::GUID_SIG_LEG_PAIR, rt::kNavexeProcess, rt::kNavguiProcess, s);
    });
  }
};

}  // namespace navtest
