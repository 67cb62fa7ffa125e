// A guidance bench for routes flown to their end: the guidance, the position process and the
// processes they talk to fly the aircraft on the virtual clock, and the test answers their
// requests as the executive does. Holds the aircraft's place and the test's own figures of a turn
// at the bank limit (support/geodesic_reference.h for every distance).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "navigation/guidance_bench.h"
#include "navigation/leg_advisories.h"
#include "navigation/p_navexe.h"
#include "navigation/p_navgui.h"
#include "navigation/route_path.h"
#include "runtime/process_ids.h"
#include "support/geodesic_reference.h"

namespace navtest {

class RouteFlightBench : public GuidanceBench {
 protected:
  RouteFlightBench()
      : GuidanceBench({rt::kA743Process, rt::kCdiProcess, rt::kNavexeProcess, rt::kMsgProcess, rt::kGamaefProcess}) {}

  static double degrees(int32_t s) { return s * 180.0 / 2147483648.0; }
  testsupport::GeoPoint position() {
    const rt::GpsData g = gps();
    return {degrees(g.i32(rt::GpsData::kLat)), degrees(g.i32(rt::GpsData::kLon))};
  }
  nav::NavFix here() {
    const rt::GpsData g = gps();
    nav::NavFix f;
    f.lat = g.i32(rt::GpsData::kLat);
    f.lon = g.i32(rt::GpsData::kLon);
    f.valid = 1;
    f.groundSpeed = static_cast<uint16_t>(knots * 10);
    f.track = g.u16(rt::GpsData::kTrueTrack);
    return f;
  }
  // Appends a leg of `type` to the fix `at` named `ident`.
  fp::NavLeg& add(fp::NavPlan& p, uint32_t type, testsupport::GeoPoint at, const char* ident) {
    return AddTestLeg(p, type, TestFix(at.lat, at.lon, ident), knots);
  }
  // The aircraft flown from `at` on `trackDeg` at `knots`, the position valid.
  void place(testsupport::GeoPoint at, double trackDeg) {
    placeAircraft(simSet, at.lat, at.lon, trackDeg, knots);
    operatingMode(2);
    exclusive([] {
      uint8_t* st = rt::g2s_alloc(nav::kU32SignalBytes);
      rt::wrU32(st, nav::kSigPayload, 0);
      rt::g2s_output(nav::GUID_SIG_GPS_STATUS, rt::kNavexeProcess, rt::kNavguiProcess, st);
    });
    run(400);
  }
  // The executive's word that the leg it sends next is one the pilot has just made.
  void newLegMade() {
    exclusive([] { rt::g2s_create_output(nav::GUID_SIG_NEW_LEG, rt::kNavexeProcess, rt::kNavguiProcess); });
  }
  void seqMode(uint32_t mode) {
    exclusive([&] {
      uint8_t* st = rt::g2s_alloc(nav::kU32SignalBytes);
      rt::wrU32(st, nav::kSigPayload, mode);
      rt::g2s_output(nav::GUID_SIG_SEQ_MODE, rt::kNavexeProcess, rt::kNavguiProcess, st);
    });
  }
  // The hold at leg `h` of `p` left with SUSP as the executive leaves it: laid out as a course to
  // its fix from the start of the hold's inbound turn (the leg before it keeping its own fix),
  // the hold's circuits counted afresh.
  void layOutHoldLeft(fp::NavPlan& p, int h) {
    fp::NavLeg& hold = p.leg[h];
    const fp::NavLeg before = p.leg[h - 1];
    hold.setType(fp::NL_CF);
    hold.setPathStale(1);
    std::memcpy(p.leg[h - 1].b + fp::NavLeg::kToFix, nav::EndPath(hold).element(2).b + nav::PathElement::kFromFix, 21);
    nav::BuildRoutePath(&p, here());
    hold.setType(fp::NL_HM);
    std::memcpy(p.leg[h - 1].b + fp::NavLeg::kToFix, before.b + fp::NavLeg::kToFix, 21);
    nav::BeginPath(hold).setCount(0);
  }

  // The bank-limited turn: the wider of the turn at 23 degrees of bank and the standard-rate
  // turn; the roll-in to the steering's bank limit (4 degrees a 20 kt, at most 30) at 3 degrees a
  // second.
  double radius() const {
    return std::max(knots * knots / (68625.0 * std::tan(23.0 * M_PI / 180.0)), knots / (3.0 * M_PI / 180.0 * 3600.0));
  }
  double rollInS() const { return std::min(knots / 5.0, 30.0) / 3.0; }
  // A turn at the bank limit all the way round, and the roll-in.
  double turnSeconds() const { return 2 * M_PI * radius() / knots * 3600.0 + rollInS() + 2.0; }
  // How near a fix a turn of `turnDeg` there comes by it (corner cut, roll-in, a second, the
  // positions' resolution), and a pass over a fix.
  double byFixBound(double turnDeg) const {
    const double t = std::min(std::fabs(turnDeg), 175.0) * M_PI / 180.0;
    return radius() * (1.0 / std::cos(t / 2) - 1.0) + knots / 3600.0 * (rollInS() + 1.0) + 0.05;
  }
  double overFixBound() const { return knots / 3600.0 + 0.05; }

  // Reads the requests to the executive come since the last read, in order: `onSequence` is given
  // each leg the guidance asks to leave. True when one asked for a suspension.
  template <class F>
  bool readRequests(F onSequence) {
    bool suspension = false;
    const std::vector<Received>& toExec = received[rt::kNavexeProcess];
    for (; requestsRead < toExec.size(); ++requestsRead) {
      const Received& m = toExec[requestsRead];
      if (m.signal == nav::NAVEXE_SIG_GUIDANCE_STATUS && m.payload.size() >= 4 && m.payload[0] == 1) suspension = true;
      if (m.signal != nav::NAVEXE_SIG_LEG_SEQUENCE) continue;
      onSequence(static_cast<int>(fp::SequenceStateRead(m.payload.data()).leg));
    }
    return suspension;
  }
  // The "Arrival" posts come since the last read.
  int readArrivals() {
    int n = 0;
    const std::vector<Received>& posts = received[rt::kMsgProcess];
    for (; postsRead < posts.size(); ++postsRead) {
      const std::vector<uint8_t>& m = posts[postsRead].payload;
      if (posts[postsRead].signal == rt::MSG_SIG_POST && m.size() > 3 && m[0] == nav::ADV_SLOT_ARRIVAL && m[2] == 1 &&
          m[3] == 0)
        ++n;
    }
    return n;
  }
  // Reads past what has been received so far: the next flight counts only what follows.
  void skipReceived() {
    requestsRead = received[rt::kNavexeProcess].size();
    postsRead = received[rt::kMsgProcess].size();
  }

  double knots = 200;
  size_t requestsRead = 0, postsRead = 0;
  nav::SimData simSet = nav::SimData::Defaults();
};

}  // namespace navtest
