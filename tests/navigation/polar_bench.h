// The guidance bench for flights near the poles: the guidance process flies a plan the test sends,
// the position process flies the simulated aircraft along its roll command on the virtual clock,
// and the test answers the sequencing requests as the executive does.
#pragma once

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "navigation/guidance_bench.h"
#include "navigation/p_navgui.h"
#include "navigation/p_positi.h"
#include "runtime/process_ids.h"
#include "support/geodesic_reference.h"

namespace navtest {

class PolarBench : public GuidanceBench {
 protected:
  PolarBench()
      : GuidanceBench({rt::kA743Process, rt::kCdiProcess, rt::kNavexeProcess, rt::kMsgProcess, rt::kGamaefProcess}) {}

  static int32_t toSemis(double deg) { return static_cast<int32_t>(std::llround(deg * 2147483648.0 / 180.0)); }
  static double fromSemis(int32_t s) { return s * 180.0 / 2147483648.0; }

  std::unique_ptr<fp::NavPlan> newPlan() { return NewTestPlan(static_cast<uint8_t>(++revision)); }
  static db::WptRec wpt(testsupport::GeoPoint g, const char* ident) {
    db::WptRec w;
    w.type = 1;
    std::snprintf(w.ident, sizeof w.ident, "%s", ident);
    w.lat = toSemis(g.lat);
    w.lon = toSemis(g.lon);
    return w;
  }
  void add(fp::NavPlan& p, uint32_t type, testsupport::GeoPoint to, const char* ident) {
    AddTestLeg(p, type, wpt(to, ident), knots);
  }
  nav::NavFix here(double trackDeg) {
    const rt::GpsData g = gps();
    nav::NavFix f;
    f.lat = g.i32(rt::GpsData::kLat);
    f.lon = g.i32(rt::GpsData::kLon);
    f.valid = 1;
    f.groundSpeed = static_cast<uint16_t>(knots * 10);
    f.track = static_cast<uint16_t>(std::lround(trackDeg * 10)) % 3600;
    return f;
  }
  testsupport::GeoPoint position() {
    const rt::GpsData g = gps();
    return {fromSemis(g.i32(rt::GpsData::kLat)), fromSemis(g.i32(rt::GpsData::kLon))};
  }
  // The aircraft put at `at` on `trackDeg` (the simulator's position set: at start-up, or a jump),
  // in automatic track mode at `knots`.
  void place(testsupport::GeoPoint at, double trackDeg, bool first = true) {
    placeAircraft(sim, at.lat, at.lon, trackDeg, knots);  // its counts go on: each call is a new setting
    if (!first) {
      run(1000);
      return;
    }
    operatingMode(2);
    exclusive([&] {
      uint8_t* st = rt::g2s_alloc(nav::kU32SignalBytes);
      rt::wrU32(st, nav::kSigPayload, 0);
      rt::g2s_output(nav::GUID_SIG_GPS_STATUS, rt::kNavexeProcess, rt::kNavguiProcess, st);
    });
    run(400);
  }
  void start(const fp::NavPlan& p) {
    plan = &p;
    requestsRead = received[rt::kNavexeProcess].size();
    sendActivePlan(p, static_cast<uint16_t>(p.activeLeg()));
    run(200);
  }
  // One second of flight, answering the sequencing requests with the next leg pair.
  void second() {
    for (int i = 0; i < 5; ++i) {
      run(200);
      const std::vector<Received>& toExec = received[rt::kNavexeProcess];
      for (; requestsRead < toExec.size(); ++requestsRead) {
        if (toExec[requestsRead].signal != nav::NAVEXE_SIG_LEG_SEQUENCE) continue;
        const fp::SequenceState s = fp::SequenceStateRead(toExec[requestsRead].payload.data());
        if (s.leg + 1 < plan->length()) sendLegPair(*plan, s.leg + 1, plan->revision());
      }
      run(0);
    }
  }
  int activeLeg() { return nav::NavguiState().seq.leg; }

  double knots = 200;
  int revision = 0;
  nav::SimData sim = nav::SimData::Defaults();
  const fp::NavPlan* plan = nullptr;
  size_t requestsRead = 0;
};

}  // namespace navtest
