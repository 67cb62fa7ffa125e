// Routes flown to their end after the pilot's actions at moments and in orders the other route-end
// benches do not take: a steep turn's leg taken up before, at and past the turn's start; a turn
// after a leg too short to hold it, near and past a reversal; the route changed or flown again just
// after the arrival. The guidance and the position process fly the aircraft on the virtual clock,
// the test answering sequencing requests as the executive does; every distance is the test's own,
// on the WGS-84 ellipsoid (support/geodesic_reference.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "navigation/guidance_bench.h"
#include "navigation/leg_advisories.h"
#include "navigation/leg_paths.h"
#include "navigation/p_navexe.h"
#include "navigation/p_navgui.h"
#include "navigation/route_path.h"
#include "runtime/process_ids.h"
#include "support/geodesic_reference.h"

namespace {

using G = nav::GuidanceData;
using testsupport::CourseTo;
using testsupport::GeoPoint;
using testsupport::NmApart;
using testsupport::PointAlong;

double degrees(int32_t s) { return s * 180.0 / 2147483648.0; }

class RouteEndBench : public navtest::GuidanceBench {
 protected:
  RouteEndBench()
      : GuidanceBench({rt::kA743Process, rt::kCdiProcess, rt::kNavexeProcess, rt::kMsgProcess, rt::kGamaefProcess}) {}

  std::unique_ptr<fp::NavPlan> newPlan() { return navtest::NewTestPlan(static_cast<uint8_t>(++revision)); }
  // Appends a leg of `type` to `at` named `ident`, and keeps the fix to watch.
  void add(fp::NavPlan& p, uint32_t type, GeoPoint at, const char* ident) {
    navtest::AddTestLeg(p, type, navtest::TestFix(at.lat, at.lon, ident), knots);
  }
  GeoPoint position() {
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
  void place(GeoPoint at, double trackDeg) {
    placeAircraft(simSet, at.lat, at.lon, trackDeg, knots);
    operatingMode(2);
    exclusive([] {
      uint8_t* st = rt::g2s_alloc(nav::kU32SignalBytes);
      rt::wrU32(st, nav::kSigPayload, 0);
      rt::g2s_output(nav::GUID_SIG_GPS_STATUS, rt::kNavexeProcess, rt::kNavguiProcess, st);
    });
    run(400);
  }
  // Lays `p` out from where the aircraft is and sends it as the active plan; `newLeg`: one the
  // pilot has just made (a direct-to, a leg flown by hand); `newRoute`: a plan just activated.
  void send(fp::NavPlan& p, bool newLeg, bool newRoute = false) {
    nav::BuildRoutePath(&p, here());
    if (newLeg) exclusive([] { rt::g2s_create_output(nav::GUID_SIG_NEW_LEG, rt::kNavexeProcess, rt::kNavguiProcess); });
    if (newRoute)
      exclusive([] { rt::g2s_send_u32(nav::GUID_SIG_NEW_LEG, rt::kNavexeProcess, rt::kNavguiProcess, fp::NAV_NEW_ROUTE); });
    sendActivePlan(p, static_cast<uint16_t>(p.activeLeg()));
    flown = &p;
    run(0);
  }

  // The bank-limited turn: the wider of the turn at 23 degrees of bank and the standard-rate
  // turn; the roll-in to the steering's bank limit (4 degrees a 20 kt, at most 30) at 3 degrees a
  // second.
  double radius() const {
    return std::max(knots * knots / (68625.0 * std::tan(23.0 * M_PI / 180.0)), knots / (3.0 * M_PI / 180.0 * 3600.0));
  }
  double rollInS() const { return std::min(knots / 5.0, 30.0) / 3.0; }
  // How near a fix a turn of `turnDeg` there comes by it (corner cut, roll-in, a second, the
  // positions' resolution), and a pass over a fix.
  double byFixBound(double turnDeg) const {
    const double t = std::min(std::fabs(turnDeg), 175.0) * M_PI / 180.0;
    return radius() * (1.0 / std::cos(t / 2) - 1.0) + knots / 3600.0 * (rollInS() + 1.0) + 0.05;
  }
  double overFixBound() const { return knots / 3600.0 + 0.05; }
  // A turn at the bank limit all the way round, and the roll-in.
  double turnSeconds() const { return 2 * M_PI * radius() / knots * 3600.0 + rollInS() + 2.0; }

  struct Flight {
    std::vector<int> sequenced;           // the legs the guidance asked to leave, in order
    std::vector<double> nearestAtLeaving;  // the nearest the aircraft had come to each one's fix
    int arrivals = 0;
    double atArrival = 1e9;    // from the last leg's fix, as "Arrival" is posted
    double nearestLast = 1e9;  // the nearest to the last leg's fix
    bool suspensionAsked = false;
    double longestGrowthS = 0;  // the longest the distance to the fix flown to kept growing
  };
  // Flies the plan last sent for `seconds`, or until "Arrival" when `untilArrival`.
  Flight fly(double seconds, bool untilArrival = true) {
    Flight o;
    const fp::NavPlan& p = *flown;
    std::vector<double> nearest(p.length(), 1e9);
    auto fixOf = [&p](int i) {
      const db::WptRec w = p.leg[i].to();
      return GeoPoint{degrees(w.lat), degrees(w.lon)};
    };
    const GeoPoint last = fixOf(p.length() - 1);
    if (watched < 0) watched = p.activeLeg();
    double growingS = 0, before = -1;
    for (int step = 0; step < seconds * 5 && !(untilArrival && o.arrivals > 0); ++step) {
      run(200);
      const GeoPoint at = position();
      for (int i = 0; i < p.length(); ++i) nearest[i] = std::min(nearest[i], NmApart(at, fixOf(i)));
      o.nearestLast = nearest[p.length() - 1];
      const double toWatched = NmApart(at, fixOf(std::min(watched, p.length() - 1)));
      growingS = before >= 0 && toWatched > before + 1e-4 ? growingS + 0.2 : 0;
      o.longestGrowthS = std::max(o.longestGrowthS, growingS);
      before = toWatched;
      const std::vector<navtest::Received>& toExec = received[rt::kNavexeProcess];
      for (; requestsRead < toExec.size(); ++requestsRead) {
        const navtest::Received& m = toExec[requestsRead];
        if (m.signal == nav::NAVEXE_SIG_GUIDANCE_STATUS && m.payload.size() >= 4 && m.payload[0] == 1)
          o.suspensionAsked = true;
        if (m.signal != nav::NAVEXE_SIG_LEG_SEQUENCE) continue;
        const fp::SequenceState s = fp::SequenceStateRead(m.payload.data());
        o.sequenced.push_back(s.leg);
        o.nearestAtLeaving.push_back(s.leg >= 0 && s.leg < p.length() ? nearest[s.leg] : -1);
        watched = s.leg + 1;
        if (s.leg + 1 < p.length()) sendLegPair(p, s.leg + 1, p.revision());
      }
      const std::vector<navtest::Received>& posts = received[rt::kMsgProcess];
      for (; postsRead < posts.size(); ++postsRead) {
        const std::vector<uint8_t>& m = posts[postsRead].payload;
        if (posts[postsRead].signal == rt::MSG_SIG_POST && m.size() > 3 && m[0] == nav::ADV_SLOT_ARRIVAL && m[2] == 1 &&
            m[3] == 0 && ++o.arrivals == 1)
          o.atArrival = NmApart(at, last);
      }
    }
    return o;
  }
  // Reads past what has been received so far: the next flight counts only what follows.
  void skipReceived() {
    requestsRead = received[rt::kNavexeProcess].size();
    postsRead = received[rt::kMsgProcess].size();
  }
  void seqMode(uint32_t mode) {
    exclusive([&] {
      uint8_t* st = rt::g2s_alloc(nav::kU32SignalBytes);
      rt::wrU32(st, nav::kSigPayload, mode);
      rt::g2s_output(nav::GUID_SIG_SEQ_MODE, rt::kNavexeProcess, rt::kNavguiProcess, st);
    });
  }
  static bool flagged(const G& g) {
    return g.u32(G::kLateralValid) == 0 && g.u32(G::kRollValid) == 0 && g.f32(G::kRollCommand) == 0.0f;
  }

  double knots = 200;
  int revision = 0;
  fp::NavPlan* flown = nullptr;
  int watched = -1;  // the leg whose fix is flown to
  size_t requestsRead = 0, postsRead = 0;
  nav::SimData simSet = nav::SimData::Defaults();
};

// ---------------------------------------------------------------- a steep turn's leg taken up
// A, B 11 nm on, C 5 nm on from B at a steep turn (140 to 177 degrees) or the route's last fix. The
// leg A - B is taken up (sent as the plan, or as a leg the pilot has just flown by hand) with the
// aircraft on its line and course, short of B by a part of the way to the turn's start: before it,
// at it, between it and B, or just short of B. The route is flown to its end: B is left once the
// aircraft has come by it as near as its turn allows, and C is flown over and arrived at once,
// with no suspension the guidance asks for.
struct SteepRow {
  double lat, lon, turnDeg, knots;
  double shortOfStart;  // the aircraft short of B by this part of B's distance to the turn's start
  bool newLeg;
};
void PrintTo(const SteepRow& r, std::ostream* os) {
  *os << r.lat << "/" << r.lon << ", turn " << r.turnDeg << ", " << r.knots << " kt, " << r.shortOfStart
      << " of the turn's start short of B" << (r.newLeg ? ", flown by hand" : "");
}
class SteepTurnTakenUp : public RouteEndBench, public ::testing::WithParamInterface<SteepRow> {};

TEST_P(SteepTurnTakenUp, TheRouteIsFlownToItsEnd) {
  const SteepRow r = GetParam();
  knots = r.knots;
  const GeoPoint a{r.lat, r.lon};
  const GeoPoint b = PointAlong(a, 90.0, 11.0);
  const double inB = CourseTo(b, a) + 180.0;
  const GeoPoint c = PointAlong(b, inB + r.turnDeg, 5.0);
  auto plan = newPlan();
  add(*plan, fp::NL_IF, a, "WPTA");
  add(*plan, fp::NL_TF, b, "WPTB");
  add(*plan, fp::NL_TF, c, "WPTC");
  plan->setActiveLeg(1);
  // Where the turn starts, from the route laid out from A.
  place(a, 90.0);
  nav::BuildRoutePath(plan.get(), here());
  ASSERT_EQ(nav::EndPath(plan->leg[1]).transType(), static_cast<uint32_t>(nav::TT_STEEP));
  const nav::PathElement& e = nav::EndPath(plan->leg[1]).element(0);
  const double startNm = NmApart(GeoPoint{degrees(e.fromLat()), degrees(e.fromLon())}, b);
  ASSERT_GT(startNm, 0.1);
  const double shortNm = std::max(0.05, r.shortOfStart * startNm);
  const GeoPoint at = PointAlong(b, inB + 180.0, shortNm);
  place(at, CourseTo(at, b));
  send(*plan, r.newLeg);
  ASSERT_EQ(nav::NavguiState().seq.leg, 1);
  const Flight o = fly((shortNm + 5.0 + 6 * radius()) / knots * 3600.0 + 2 * turnSeconds());
  ASSERT_FALSE(o.sequenced.empty()) << "B never left";
  EXPECT_EQ(o.sequenced.front(), 1);
  EXPECT_LT(o.nearestAtLeaving.front(), std::max(shortNm, startNm) + byFixBound(0)) << "B left before it was come by";
  EXPECT_EQ(o.arrivals, 1) << "nearest C " << o.nearestLast;
  EXPECT_LT(o.nearestLast, overFixBound());
  EXPECT_LT(o.atArrival, overFixBound());
  EXPECT_FALSE(o.suspensionAsked);
}

std::vector<SteepRow> steepRows() {
  std::vector<SteepRow> rows;
  const SteepRow kinds[] = {{46.5, 7.5, 150, 250, 0, false},      {-10.0, 179.9, -170, 400, 0, false},
                            {-85.5, 30.0, 165, 120, 0, false},     {60.0, -20.0, -140, 60, 0, false},
                            {46.5, 7.5, 177, 400, 0, false},       {-89.95, 30.0, 143, 200, 0, false},
                            {89.9, -150.0, -155, 350, 0, false}};
  for (const SteepRow& k : kinds)
    for (double part : {1.5, 1.0, 0.5, 0.0})
      for (bool newLeg : {false, true}) {
        SteepRow r = k;
        r.shortOfStart = part;
        r.newLeg = newLeg;
        rows.push_back(r);
      }
  return rows;
}
INSTANTIATE_TEST_SUITE_P(Grid, SteepTurnTakenUp, ::testing::ValuesIn(steepRows()));

// ---------------------------------------------------------------- a turn after a very short leg
// A, B a few hundredths of a mile on, C 6 nm on from B at a turn near a reversal (140 to 175
// degrees, either way), the last fix. The aircraft, on its way to A, is flown onto B - C and over
// C, arrived at once.
struct ShortRow {
  double turnDeg, knots, legNm;
};
void PrintTo(const ShortRow& r, std::ostream* os) { *os << "turn " << r.turnDeg << ", " << r.knots << " kt, " << r.legNm << " nm"; }
class TurnAfterShortLeg : public RouteEndBench, public ::testing::WithParamInterface<ShortRow> {};

TEST_P(TurnAfterShortLeg, TheLastFixIsFlownOverAndArrivedAtOnce) {
  const ShortRow r = GetParam();
  knots = r.knots;
  const GeoPoint a{47.35, 8.16};
  const GeoPoint b = PointAlong(a, 240.0, r.legNm);
  const double inB = CourseTo(b, a) + 180.0;
  const GeoPoint c = PointAlong(b, inB + r.turnDeg, 6.0);
  auto plan = newPlan();
  add(*plan, fp::NL_IF, a, "WPTA");
  add(*plan, fp::NL_TF, b, "WPTB");
  add(*plan, fp::NL_TF, c, "WPTC");
  plan->setActiveLeg(1);
  place(PointAlong(a, 60.0, 0.5), 240.0);
  send(*plan, false);
  ASSERT_EQ(nav::NavguiState().seq.leg, 1);
  const Flight o = fly((8.0 + 8 * radius()) / knots * 3600.0 + 2 * turnSeconds());
  ASSERT_FALSE(o.sequenced.empty()) << "B never left";
  EXPECT_EQ(o.arrivals, 1) << "nearest C " << o.nearestLast;
  EXPECT_LT(o.nearestLast, overFixBound());
  EXPECT_LT(o.atArrival, overFixBound());
  EXPECT_FALSE(o.suspensionAsked);
}

INSTANTIATE_TEST_SUITE_P(Grid, TurnAfterShortLeg,
                         ::testing::Values(ShortRow{145, 60, 0.03}, ShortRow{150, 400, 0.09}, ShortRow{-150, 120, 0.05},
                                           ShortRow{151, 250, 0.03}, ShortRow{-155, 400, 0.03}, ShortRow{160, 60, 0.09},
                                           ShortRow{-170, 300, 0.05}, ShortRow{175, 150, 0.02}, ShortRow{-120, 400, 0.12}));

// ---------------------------------------------------------------- after the arrival
// A, B 11 nm north, C 6 nm east of B, the last fix, arrived at; some seconds later the pilot flies
// direct to C again, a fix D is added after C, C is deleted, or another plan is activated (X 4 nm
// south of C, Y 8 nm on to the east; or X 8 nm south of C, to C). The route as it now is, is flown
// to its end: its last fix is flown over and arrived at once more, and no suspension is asked for.
// An activated plan comes with the executive's new-route notice.
enum class After { DirectAgain, FixAdded, LastDeleted, OtherPlan, OtherPlanSameEnd };
struct AfterRow {
  After action;
  double seconds, knots;
  double lat = 46.8, lon = 7.5;  // A
};
void PrintTo(const AfterRow& r, std::ostream* os) {
  static const char* const kNames[] = {"direct to C again", "D added", "C deleted", "another plan", "another plan to C"};
  *os << kNames[static_cast<int>(r.action)] << " " << r.seconds << " s after, " << r.knots << " kt, A at " << r.lat << "/"
      << r.lon;
}
class AfterTheArrival : public RouteEndBench, public ::testing::WithParamInterface<AfterRow> {};

TEST_P(AfterTheArrival, TheRouteAsItNowIsIsFlownToItsEnd) {
  const AfterRow r = GetParam();
  knots = r.knots;
  const GeoPoint a{r.lat, r.lon};
  const GeoPoint b = PointAlong(a, 0.0, 11.0);
  const GeoPoint c = PointAlong(b, CourseTo(b, a) + 270.0, 6.0);
  auto plan = newPlan();
  add(*plan, fp::NL_IF, a, "WPTA");
  add(*plan, fp::NL_TF, b, "WPTB");
  add(*plan, fp::NL_TF, c, "WPTC");
  plan->setActiveLeg(2);
  const GeoPoint in = PointAlong(c, CourseTo(c, b), 2.0);
  place(in, CourseTo(in, c));
  send(*plan, false);
  const Flight first = fly(2.0 / knots * 3600.0 + 60.0);
  ASSERT_EQ(first.arrivals, 1);
  run(static_cast<uint64_t>(r.seconds * 1000) + 200);
  ASSERT_TRUE(flagged(nav::NavguiState().guidance));
  skipReceived();

  auto next = newPlan();
  GeoPoint last = c;
  switch (r.action) {
    case After::DirectAgain:
      add(*next, fp::NL_IF, position(), "PPOS");
      add(*next, fp::NL_DF, c, "WPTC");
      next->setActiveLeg(1);
      break;
    case After::FixAdded:
      last = PointAlong(c, 30.0, 6.0);
      add(*next, fp::NL_IF, a, "WPTA");
      add(*next, fp::NL_TF, b, "WPTB");
      add(*next, fp::NL_TF, c, "WPTC");
      add(*next, fp::NL_TF, last, "WPTD");
      next->setActiveLeg(2);
      break;
    case After::LastDeleted:
      last = b;
      add(*next, fp::NL_IF, a, "WPTA");
      add(*next, fp::NL_TF, b, "WPTB");
      next->setActiveLeg(1);
      break;
    case After::OtherPlan: {
      const GeoPoint x = PointAlong(c, 180.0, 4.0);
      last = PointAlong(x, 90.0, 8.0);
      add(*next, fp::NL_IF, x, "WPTX");
      add(*next, fp::NL_TF, last, "WPTY");
      next->setActiveLeg(1);
      break;
    }
    case After::OtherPlanSameEnd:
      add(*next, fp::NL_IF, PointAlong(c, 180.0, 8.0), "WPTX");
      add(*next, fp::NL_TF, c, "WPTC");
      next->setActiveLeg(1);
      break;
  }
  const double away = NmApart(position(), last);
  send(*next, r.action == After::DirectAgain, r.action == After::OtherPlan || r.action == After::OtherPlanSameEnd);
  const Flight o = fly((away + 14.0 + 6 * radius()) / knots * 3600.0 + 3 * turnSeconds());
  EXPECT_EQ(o.arrivals, 1) << "nearest the last fix " << o.nearestLast;
  EXPECT_LT(o.nearestLast, overFixBound());
  EXPECT_LT(o.atArrival, overFixBound());
  EXPECT_FALSE(o.suspensionAsked);
}

std::vector<AfterRow> afterRows() {
  std::vector<AfterRow> rows;
  for (After a : {After::DirectAgain, After::FixAdded, After::LastDeleted, After::OtherPlan})
    for (double s : {0.0, 4.0, 40.0})
      for (double kt : {60.0, 180.0, 400.0}) rows.push_back({a, s, kt});
  // Across the date line, and past the north pole.
  for (After a : {After::DirectAgain, After::FixAdded, After::LastDeleted, After::OtherPlan}) {
    rows.push_back({a, 4.0, 250.0, -20.0, 179.95});
    rows.push_back({a, 4.0, 250.0, 89.85, 10.0});
  }
  return rows;
}
INSTANTIATE_TEST_SUITE_P(Grid, AfterTheArrival, ::testing::ValuesIn(afterRows()));
// Another plan to C, activated soon after the arrival and long after it (the aircraft 15 nm on).
INSTANTIATE_TEST_SUITE_P(OtherPlan, AfterTheArrival,
                         ::testing::Values(AfterRow{After::OtherPlanSameEnd, 40.0, 180.0}, AfterRow{After::OtherPlanSameEnd, 300.0, 180.0}));

// The same route edited after the arrival, its last leg still ending at C (sent again without a
// new-leg notice): the plan as it was, a fix E added between B and C, B deleted. The arrival stands:
// no new "Arrival", the lateral guidance stays flagged, and no suspension is asked for.
enum class Edit { Resent, FixAddedBefore, FixDeletedBefore };
class EditAfterTheArrival : public RouteEndBench, public ::testing::WithParamInterface<Edit> {};

TEST_P(EditAfterTheArrival, TheArrivalStands) {
  knots = 180.0;
  const GeoPoint a{46.8, 7.5};
  const GeoPoint b = PointAlong(a, 0.0, 11.0);
  const GeoPoint c = PointAlong(b, CourseTo(b, a) + 270.0, 6.0);
  auto plan = newPlan();
  add(*plan, fp::NL_IF, a, "WPTA");
  add(*plan, fp::NL_TF, b, "WPTB");
  add(*plan, fp::NL_TF, c, "WPTC");
  plan->setActiveLeg(2);
  const GeoPoint in = PointAlong(c, CourseTo(c, b), 2.0);
  place(in, CourseTo(in, c));
  send(*plan, false);
  ASSERT_EQ(fly(2.0 / knots * 3600.0 + 60.0).arrivals, 1);
  run(20000);
  ASSERT_TRUE(flagged(nav::NavguiState().guidance));
  skipReceived();

  auto next = newPlan();
  add(*next, fp::NL_IF, a, "WPTA");
  if (GetParam() != Edit::FixDeletedBefore) add(*next, fp::NL_TF, b, "WPTB");
  if (GetParam() == Edit::FixAddedBefore) add(*next, fp::NL_TF, PointAlong(b, 60.0, 3.0), "WPTE");
  add(*next, fp::NL_TF, c, "WPTC");
  next->setActiveLeg(static_cast<int16_t>(next->length() - 1));
  send(*next, false);
  const Flight o = fly(120.0, false);
  EXPECT_EQ(o.arrivals, 0);
  EXPECT_TRUE(flagged(nav::NavguiState().guidance));
  EXPECT_FALSE(o.suspensionAsked);
}
INSTANTIATE_TEST_SUITE_P(Edits, EditAfterTheArrival,
                         ::testing::Values(Edit::Resent, Edit::FixAddedBefore, Edit::FixDeletedBefore));

// ---------------------------------------------------------------- a leg made past its end
// A, B 11 nm north, C 11 nm east of B, and D 11 nm on from C at a turn of 90 degrees, or C the last
// fix. The pilot flies B - C by hand with the aircraft past C's end line by `pastNm`, `besideNm`
// to one side of the line, heading 40 degrees off the line to C, C ahead. C is left only once the
// aircraft has come by it (over it, the last fix: "Arrival" once there), and nothing is suspended.
struct PastRow {
  double knots, pastNm, besideNm, side;  // side: -1 north of the leg, 1 south
  bool last;                              // C the route's last fix
};
void PrintTo(const PastRow& r, std::ostream* os) {
  *os << r.knots << " kt, " << r.pastNm << " nm past, " << r.besideNm << " nm beside, side " << r.side
      << (r.last ? ", C last" : "");
}
class LegMadePastItsEnd : public RouteEndBench, public ::testing::WithParamInterface<PastRow> {};

TEST_P(LegMadePastItsEnd, TheFixIsComeByBeforeTheLegEnds) {
  const PastRow r = GetParam();
  knots = r.knots;
  const GeoPoint a{15.8, 52.8};
  const GeoPoint b = PointAlong(a, 0.0, 11.0);
  const GeoPoint c = PointAlong(b, 90.0, 11.0);
  const double inC = CourseTo(c, b) + 180.0;
  auto plan = newPlan();
  add(*plan, fp::NL_IF, a, "WPTA");
  add(*plan, fp::NL_TF, b, "WPTB");
  add(*plan, fp::NL_TF, c, "WPTC");
  if (!r.last) add(*plan, fp::NL_TF, PointAlong(c, inC + 90.0, 11.0), "WPTD");
  plan->setActiveLeg(2);
  const GeoPoint start = PointAlong(PointAlong(c, inC, r.pastNm), inC + 90.0 * r.side, r.besideNm);
  place(start, CourseTo(start, c) + 40.0 * r.side);
  send(*plan, true);
  ASSERT_EQ(nav::NavguiState().seq.leg, 2);
  const Flight o = fly((r.besideNm + r.pastNm + 6 * radius()) / knots * 3600.0 + 2 * turnSeconds());
  if (r.last) {
    EXPECT_EQ(o.arrivals, 1) << "nearest C " << o.nearestLast;
    EXPECT_LT(o.nearestLast, overFixBound());
    EXPECT_LT(o.atArrival, overFixBound());
  } else {
    ASSERT_FALSE(o.sequenced.empty()) << "C never left";
    EXPECT_EQ(o.sequenced.front(), 2);
    EXPECT_LT(o.nearestAtLeaving.front(), byFixBound(180.0 - 40.0 + 90.0)) << "C left before it was come by";
  }
  EXPECT_FALSE(o.suspensionAsked);
}

INSTANTIATE_TEST_SUITE_P(Grid, LegMadePastItsEnd,
                         ::testing::Values(PastRow{60, 0.3, 0.5, 1, true}, PastRow{60, 1, 2, -1, false},
                                           PastRow{250, 0.2, 0.6, -1, true}, PastRow{250, 2, 1, 1, false},
                                           PastRow{400, 0.5, 1, 1, true}, PastRow{400, 3, 3, -1, true},
                                           PastRow{400, 1, 2, -1, false}, PastRow{150, 0.1, 0.3, 1, false},
                                           PastRow{120, 4, 1.5, -1, true}, PastRow{300, 0.5, 0.4, 1, true}));

// ---------------------------------------------------------------- a jump past the last fix
// A, B 11 nm north, C 11 nm east of B, the last fix. The aircraft flies B - C closing on C and is
// put past C by `pastNm` along the leg's line, `besideNm` to the south of it, flying straight away
// from C. It has not come by C: it is turned back, flown over C, and "Arrival" is posted once,
// there, not where it was put.
struct JumpPastRow {
  double knots, pastNm, besideNm;
};
void PrintTo(const JumpPastRow& r, std::ostream* os) {
  *os << r.knots << " kt, " << r.pastNm << " nm past C, " << r.besideNm << " nm beside";
}
class JumpPastTheLastFix : public RouteEndBench, public ::testing::WithParamInterface<JumpPastRow> {};

TEST_P(JumpPastTheLastFix, TheAircraftIsTurnedBackAndArrivesOverTheFix) {
  const JumpPastRow r = GetParam();
  knots = r.knots;
  const GeoPoint a{15.8, 52.8};
  const GeoPoint b = PointAlong(a, 0.0, 11.0);
  const GeoPoint c = PointAlong(b, 90.0, 11.0);
  const double outC = CourseTo(c, b) + 180.0;
  auto plan = newPlan();
  add(*plan, fp::NL_IF, a, "WPTA");
  add(*plan, fp::NL_TF, b, "WPTB");
  add(*plan, fp::NL_TF, c, "WPTC");
  plan->setActiveLeg(2);
  // On the leg, within two turn radii of C (closing on it), a few seconds before the jump.
  const GeoPoint start = PointAlong(c, outC + 180.0, 1.6 * radius() + knots * 5.0 / 3600.0);
  place(start, CourseTo(start, c));
  send(*plan, false);
  ASSERT_EQ(nav::NavguiState().seq.leg, 2);
  ASSERT_EQ(fly(3.0).arrivals, 0);
  const GeoPoint to = PointAlong(PointAlong(c, outC, r.pastNm), outC + 90.0, r.besideNm);
  placeAircraft(simSet, to.lat, to.lon, CourseTo(c, to), knots);
  const Flight o = fly((r.pastNm + r.besideNm + 8 * radius()) / knots * 3600.0 + 2 * turnSeconds());
  ASSERT_EQ(o.arrivals, 1) << "nearest C " << o.nearestLast;
  EXPECT_LT(o.atArrival, overFixBound()) << "nearest C " << o.nearestLast;
  EXPECT_LT(o.nearestLast, overFixBound());
  EXPECT_EQ(fly(20.0, false).arrivals, 0) << "a second \"Arrival\"";
  EXPECT_FALSE(o.suspensionAsked);
}

std::vector<JumpPastRow> jumpPastRows() {
  std::vector<JumpPastRow> rows;
  for (double kt : {60.0, 211.0, 300.0, 400.0})
    for (double past : {0.2, 0.5, 1.0, 2.0, 5.0})
      for (double beside : {0.0, 0.5, 2.0}) rows.push_back({kt, past, beside});
  return rows;
}
INSTANTIATE_TEST_SUITE_P(Grid, JumpPastTheLastFix, ::testing::ValuesIn(jumpPastRows()));

// ---------------------------------------------------------------- jumps in other orders
// The route A, B 11 nm north, C 11 nm east of B (the last fix), anywhere on the globe. The aircraft
// closes on a fix and is put elsewhere once or twice: past C and then back before it on the leg,
// past C and then further past, exactly onto C or a hundredth of a mile past it, past C just after
// it flew over it and arrived, or past B (a fix on the way, the leg A - B active). Every fix is
// come by (B left once, sequenced or flown back to), C gets one "Arrival" as the aircraft passes
// over it, no suspension is asked for, and the distance to the fix flown to grows no longer than
// a turn at the bank limit takes.
enum class Jumps { BackBeforeC, FurtherPastC, OntoC, HundredthPastC, PastCAfterArrival, PastB };
struct JumpsRow {
  Jumps jumps;
  double lat, lon, knots;
};
void PrintTo(const JumpsRow& r, std::ostream* os) {
  static const char* const names[] = {"past C then back before it", "past C then further past", "onto C",
                                      "0.01 nm past C", "past C after the arrival", "past B"};
  *os << names[static_cast<int>(r.jumps)] << ", A at " << r.lat << "/" << r.lon << ", " << r.knots << " kt";
}
class JumpsAtTheRouteEnd : public RouteEndBench, public ::testing::WithParamInterface<JumpsRow> {};

TEST_P(JumpsAtTheRouteEnd, EveryFixIsComeByAndTheLastArrivedAtOnce) {
  const JumpsRow r = GetParam();
  knots = r.knots;
  const GeoPoint a{r.lat, r.lon};
  const GeoPoint b = PointAlong(a, 0.0, 11.0);
  const GeoPoint c = PointAlong(b, CourseTo(b, a) - 90.0, 11.0);
  const double outC = CourseTo(c, b) + 180.0, outB = CourseTo(b, a) + 180.0;
  auto plan = newPlan();
  add(*plan, fp::NL_IF, a, "WPTA");
  add(*plan, fp::NL_TF, b, "WPTB");
  add(*plan, fp::NL_TF, c, "WPTC");
  const bool onB = r.jumps == Jumps::PastB;
  plan->setActiveLeg(onB ? 1 : 2);
  const GeoPoint fix = onB ? b : c;
  const double out = onB ? outB : outC;
  const GeoPoint start = PointAlong(fix, out + 180.0, 1.6 * radius() + knots * 5.0 / 3600.0);
  place(start, CourseTo(start, fix));
  send(*plan, false);
  ASSERT_EQ(nav::NavguiState().seq.leg, onB ? 1 : 2);
  Flight o = fly(3.0);
  ASSERT_EQ(o.arrivals, 0);
  ASSERT_TRUE(o.sequenced.empty());
  auto jump = [&](GeoPoint to, double track) {
    placeAircraft(simSet, to.lat, to.lon, track, knots);
  };
  int arrivals = 0;
  switch (r.jumps) {
    case Jumps::BackBeforeC:
    case Jumps::FurtherPastC: {
      jump(PointAlong(c, outC, 0.5), outC);
      const Flight between = fly(2.0);
      ASSERT_EQ(between.arrivals, 0) << "\"Arrival\" where it was put";
      const GeoPoint to = PointAlong(c, outC, r.jumps == Jumps::BackBeforeC ? -1.5 * radius() - 0.3 : 3.0);
      jump(to, r.jumps == Jumps::BackBeforeC ? CourseTo(to, c) : outC);
      break;
    }
    case Jumps::OntoC:
      jump(c, outC);
      break;
    case Jumps::HundredthPastC:
      jump(PointAlong(c, outC, 0.01), outC);
      break;
    case Jumps::PastCAfterArrival: {
      const Flight over = fly((1.6 * radius() + 1.0) / knots * 3600.0 + 10.0);
      ASSERT_EQ(over.arrivals, 1);
      EXPECT_LT(over.atArrival, overFixBound());
      arrivals = 1;
      jump(PointAlong(c, outC, 2.0), outC);
      break;
    }
    case Jumps::PastB:
      jump(PointAlong(b, outB, 1.0), outB);
      break;
  }
  const double seconds = (12.0 + 8 * radius()) / knots * 3600.0 + 3 * turnSeconds();
  o = fly(arrivals > 0 ? 30.0 : seconds, arrivals == 0);
  if (arrivals > 0) {
    EXPECT_EQ(o.arrivals, 0) << "a second \"Arrival\"";
  } else {
    ASSERT_EQ(o.arrivals, 1) << "nearest C " << o.nearestLast;
    // Onto C or a hundredth past it, the aircraft was over it where it was put.
    const double bound = overFixBound() + (r.jumps == Jumps::HundredthPastC ? 0.01 : 0.0);
    EXPECT_LT(o.atArrival, bound) << "nearest C " << o.nearestLast;
    EXPECT_EQ(fly(20.0, false).arrivals, 0) << "a second \"Arrival\"";
  }
  if (onB) {
    ASSERT_EQ(o.sequenced, std::vector<int>{1});
  } else {
    EXPECT_TRUE(o.sequenced.empty());
  }
  EXPECT_FALSE(o.suspensionAsked);
  if (arrivals == 0) {
    EXPECT_LT(o.longestGrowthS, turnSeconds());
  }
}

std::vector<JumpsRow> jumpsRows() {
  std::vector<JumpsRow> rows;
  const GeoPoint places[] = {{15.8, 52.8}, {-33.0, 179.95}, {89.62, 20.0}, {-89.75, -120.0}};
  for (Jumps j : {Jumps::BackBeforeC, Jumps::FurtherPastC, Jumps::OntoC, Jumps::HundredthPastC,
                  Jumps::PastCAfterArrival, Jumps::PastB})
    for (const GeoPoint& at : places)
      for (double kt : {60.0, 400.0}) rows.push_back({j, at.lat, at.lon, kt});
  rows.push_back({Jumps::BackBeforeC, 47.0, 8.0, 211.0});
  rows.push_back({Jumps::PastB, 47.0, 8.0, 211.0});
  rows.push_back({Jumps::HundredthPastC, 47.0, 8.0, 211.0});
  return rows;
}
INSTANTIATE_TEST_SUITE_P(Grid, JumpsAtTheRouteEnd, ::testing::ValuesIn(jumpsRows()));

// ---------------------------------------------------------------- a jump while the route is flown otherwise
// The route A, B 11 nm north, C 11 nm east of B, the last fix, flown otherwise as the aircraft is
// put past C (or past the fix it flies to): just after a direct-to C, on a parallel track 1 nm
// right of the last leg (past its offset fix), with OBS on (then turned off), or held at C. The
// aircraft comes back: C gets one "Arrival" as it is flown over (none while held, where it holds at
// C again), no suspension is asked for, and the distance to the fix flown to grows no longer than
// a turn at the bank limit takes.
enum class FlownAs { DirectTo, Parallel, Obs, Held };
struct FlownAsRow {
  FlownAs as;
  double knots, pastNm;
};
void PrintTo(const FlownAsRow& r, std::ostream* os) {
  static const char* const names[] = {"just after a direct-to", "on a parallel track", "with OBS on", "held at C"};
  *os << names[static_cast<int>(r.as)] << ", " << r.knots << " kt, put " << r.pastNm << " nm past";
}
class JumpFlownOtherwise : public RouteEndBench, public ::testing::WithParamInterface<FlownAsRow> {};

TEST_P(JumpFlownOtherwise, TheAircraftComesBackToTheLastFix) {
  const FlownAsRow r = GetParam();
  knots = r.knots;
  const GeoPoint a{40.5, -3.7};
  const GeoPoint b = PointAlong(a, 0.0, 11.0);
  const GeoPoint c = PointAlong(b, CourseTo(b, a) - 90.0, 11.0);
  const double inC = CourseTo(c, b) + 180.0;
  auto plan = newPlan();
  const GeoPoint start = PointAlong(c, inC + 180.0, 1.6 * radius() + knots * 5.0 / 3600.0);
  GeoPoint fix = c, past = c;
  switch (r.as) {
    case FlownAs::DirectTo: {
      // Made from beside the leg, 30 degrees off it.
      const GeoPoint from = PointAlong(c, inC + 150.0, 4.0);
      place(from, CourseTo(from, c));
      add(*plan, fp::NL_IF, from, "PPOS");
      add(*plan, fp::NL_DF, c, "WPTC");
      plan->setActiveLeg(1);
      send(*plan, true);
      ASSERT_EQ(nav::NavguiState().seq.leg, 1);
      ASSERT_EQ(nav::NavguiState().leg.active.type(), static_cast<uint32_t>(fp::NL_DF));
      run(1000);
      past = PointAlong(c, CourseTo(from, c) + 180.0 + 180.0, r.pastNm);
      break;
    }
    case FlownAs::Parallel: {
      const GeoPoint offB = PointAlong(b, inC + 90.0, 1.0), offC = PointAlong(c, inC + 90.0, 1.0);
      add(*plan, fp::NL_IF, a, "WPTA");
      add(*plan, fp::NL_TF, b, "WPTB");
      navtest::AddTestLeg(*plan, fp::NL_TF, navtest::TestFix(offC.lat, offC.lon, "pWPTC"), knots)
          .setFrom(navtest::TestFix(offB.lat, offB.lon, "pWPTB"));
      add(*plan, fp::NL_TF, c, "WPTC");
      plan->setParallelEnd(3);
      plan->setActiveLeg(2);
      const GeoPoint on = PointAlong(offC, CourseTo(offC, offB), 1.6 * radius() + knots * 5.0 / 3600.0);
      place(on, CourseTo(on, offC));
      send(*plan, false);
      ASSERT_EQ(nav::NavguiState().seq.leg, 2);
      ASSERT_EQ(fly(3.0).arrivals, 0);
      fix = offC;
      past = PointAlong(offC, CourseTo(offC, offB) + 180.0, r.pastNm);
      break;
    }
    case FlownAs::Obs:
    case FlownAs::Held: {
      add(*plan, fp::NL_IF, a, "WPTA");
      add(*plan, fp::NL_TF, b, "WPTB");
      add(*plan, r.as == FlownAs::Obs ? fp::NL_OB : fp::NL_TF, c, "WPTC");
      if (r.as == FlownAs::Held) {
        add(*plan, fp::NL_HM, c, "WPTC");
        fp::NavLeg& hold = plan->leg[3];
        hold.setLegFlags(nav::TURN_RIGHT);
        hold.setCourse(static_cast<uint16_t>(fp::kCourseTrue | (std::lround(std::fmod(inC + 360.0, 360.0) * 10) % 3600)));
        hold.setHoldLength(400);
        hold.setLegValue(400);
      } else {
        plan->leg[2].setCourse(static_cast<uint16_t>(fp::kCourseTrue | (std::lround(std::fmod(inC + 360.0, 360.0) * 10) % 3600)));
      }
      plan->setActiveLeg(r.as == FlownAs::Held ? 3 : 2);
      place(start, CourseTo(start, c));
      nav::BuildRoutePath(plan.get(), here());
      seqMode(r.as == FlownAs::Held ? nav::SEQ_HOLD : nav::SEQ_OBS);
      sendActivePlan(*plan, static_cast<uint16_t>(plan->activeLeg()));
      flown = plan.get();
      run(0);
      ASSERT_EQ(nav::NavguiState().seq.leg, plan->activeLeg());
      // Over C and round the hold's first turn, or still short of C.
      const Flight before = fly(r.as == FlownAs::Held ? (1.6 * radius() + 1.0) / knots * 3600.0 + 60.0 : 3.0, false);
      ASSERT_EQ(before.arrivals, 0);
      ASSERT_TRUE(before.sequenced.empty());
      if (r.as == FlownAs::Held) {
        const uint32_t phase = nav::NavguiState().seq.phase;
        ASSERT_EQ(phase, static_cast<uint32_t>(fp::SEG_END)) << "not in the hold";
      } else {
        ASSERT_EQ(nav::NavguiState().leg.active.type(), static_cast<uint32_t>(fp::NL_OB));
      }
      past = PointAlong(c, inC, r.pastNm);
      break;
    }
  }
  skipReceived();
  placeAircraft(simSet, past.lat, past.lon, CourseTo(fix, past), knots);
  run(200);
  if (r.as == FlownAs::Obs) {
    // OBS turned off beyond C: the leg becomes the course to C, as the executive sets it up.
    fp::NavLeg& leg = plan->leg[2];
    run(3000);
    leg.setType(fp::NL_CF);
    leg.setPathStale(1);
    nav::BuildRoutePath(plan.get(), here());
    nav::BeginPath(leg).setCount(0);
    nav::BeginPath(leg).setTransType(nav::TT_OVER);
    seqMode(nav::SEQ_AUTO);
    sendLegPair(*plan, 2, plan->revision());
  }
  watched = plan->activeLeg();
  const double seconds = (r.pastNm + 4.0 + 8 * radius()) / knots * 3600.0 + 3 * turnSeconds();
  if (r.as == FlownAs::Held) {
    const Flight o = fly(seconds, false);
    EXPECT_EQ(o.arrivals, 0);
    EXPECT_TRUE(o.sequenced.empty());
    EXPECT_FALSE(o.suspensionAsked);
    EXPECT_LT(NmApart(position(), c), 4.0 + 2 * radius() + 1.0) << "not held at C";
    return;
  }
  const Flight o = fly(seconds);
  ASSERT_EQ(o.arrivals, 1) << "nearest C " << o.nearestLast;
  EXPECT_LT(o.atArrival, overFixBound()) << "nearest C " << o.nearestLast;
  EXPECT_LT(o.longestGrowthS, turnSeconds());
  EXPECT_FALSE(o.suspensionAsked);
  if (r.as == FlownAs::Parallel) {
    EXPECT_EQ(o.sequenced, std::vector<int>{2});
  } else {
    EXPECT_TRUE(o.sequenced.empty());
  }
  EXPECT_EQ(fly(20.0, false).arrivals, 0) << "a second \"Arrival\"";
}

std::vector<FlownAsRow> flownAsRows() {
  std::vector<FlownAsRow> rows;
  for (FlownAs as : {FlownAs::DirectTo, FlownAs::Parallel, FlownAs::Obs, FlownAs::Held})
    for (double kt : {60.0, 250.0, 400.0}) rows.push_back({as, kt, kt < 100 ? 0.4 : 3.0});
  return rows;
}
INSTANTIATE_TEST_SUITE_P(Grid, JumpFlownOtherwise, ::testing::ValuesIn(flownAsRows()));

// ---------------------------------------------------------------- a direct-to near its fix
// A direct-to B made a few tenths of a mile to a few miles before B, the aircraft on its track
// (170) straight at B, C 8 nm on at a turn; B is left as the aircraft comes by it, and C is
// flown over and arrived at once.
struct NearRow {
  double lat, knots, beforeNm, turnDeg;
};
void PrintTo(const NearRow& r, std::ostream* os) {
  *os << r.lat << " lat, " << r.knots << " kt, " << r.beforeNm << " nm before B, turn " << r.turnDeg;
}
class DirectToNearItsFix : public RouteEndBench, public ::testing::WithParamInterface<NearRow> {};

TEST_P(DirectToNearItsFix, TheFixIsLeftAsItIsComeByAndTheRouteEnds) {
  const NearRow r = GetParam();
  knots = r.knots;
  const double track = 170.0;
  const GeoPoint b{r.lat, -37.98};
  const GeoPoint start = PointAlong(b, track + 180.0, r.beforeNm);
  const GeoPoint c = PointAlong(b, CourseTo(start, b) + r.turnDeg, 8.0);
  place(start, CourseTo(start, b));
  auto plan = newPlan();
  add(*plan, fp::NL_IF, position(), "PPOS");
  add(*plan, fp::NL_DF, b, "WPTB");
  add(*plan, fp::NL_TF, c, "WPTC");
  plan->setActiveLeg(1);
  send(*plan, true);
  ASSERT_EQ(nav::NavguiState().seq.leg, 1);
  const double turn = std::remainder(CourseTo(b, c) - (CourseTo(start, b) + 0.0), 360.0);
  const Flight o = fly((r.beforeNm + 8.0 + 6 * radius()) / knots * 3600.0 + 2 * turnSeconds());
  ASSERT_FALSE(o.sequenced.empty()) << "B never left";
  EXPECT_EQ(o.sequenced.front(), 1);
  EXPECT_LT(o.nearestAtLeaving.front(), byFixBound(turn)) << "B left before it was come by";
  EXPECT_EQ(o.arrivals, 1) << "nearest C " << o.nearestLast;
  EXPECT_LT(o.nearestLast, overFixBound());
  EXPECT_FALSE(o.suspensionAsked);
}

INSTANTIATE_TEST_SUITE_P(Grid, DirectToNearItsFix,
                         ::testing::Values(NearRow{46.5, 400, 0.3, 90}, NearRow{46.5, 400, 1.5, -120}, NearRow{46.5, 400, 2.5, 60},
                                           NearRow{46.5, 250, 0.8, 150}, NearRow{46.5, 60, 0.2, -90},
                                           NearRow{-86.064, 300, 1.0, 100}, NearRow{-86.064, 120, 0.3, -57},
                                           NearRow{89.5, 200, 0.6, 135}));

// ---------------------------------------------------------------- a hold left and taken back
// A, B 11 nm east, a hold at B (the last fix, inbound 090, 4 nm legs) that the pilot leaves with
// SUSP (laid out as a course to B from the inbound turn's start, as the executive leaves a hold)
// on the outbound side or the inbound course, and takes back with SUSP seconds later, still on
// the way to B, as the executive takes it back: the racetrack
// laid out again, the leg sent again (as a leg pair, as the hold was left) with sequencing held
// for the hold. The aircraft is held at
// B: it comes over B and stays within the racetrack's length and a turn's diameter of it; there
// is no "Arrival" and no sequencing, and it does not fly on along the inbound course for ever.
struct TakenBackRow {
  double knots;
  uint32_t turn;    // nav::TURN_LEFT or TURN_RIGHT
  double alongNm;   // where the hold is left: nm short of B along the inbound course
  bool outbound;    // on the outbound side, flying away, else on the inbound course
  double afterS;    // seconds later it is taken back
};
void PrintTo(const TakenBackRow& r, std::ostream* os) {
  *os << r.knots << " kt, " << (r.turn == nav::TURN_LEFT ? "left" : "right") << " turns, left " << r.alongNm
      << " nm short of B " << (r.outbound ? "outbound" : "inbound") << ", taken back " << r.afterS << " s later";
}
class HoldTakenBack : public RouteEndBench, public ::testing::WithParamInterface<TakenBackRow> {};

TEST_P(HoldTakenBack, TheAircraftIsHeldAtTheFix) {
  const TakenBackRow r = GetParam();
  knots = r.knots;
  const GeoPoint a{56.2, -64.9};
  const GeoPoint b = PointAlong(a, 90.0, 11.0);
  const double inbound = std::fmod(CourseTo(b, a) + 180.0, 360.0);
  auto plan = newPlan();
  add(*plan, fp::NL_IF, a, "WPTA");
  add(*plan, fp::NL_TF, b, "WPTB");
  add(*plan, fp::NL_HM, b, "WPTB");
  fp::NavLeg& hold = plan->leg[2];
  hold.setLegFlags(r.turn);
  hold.setCourse(static_cast<uint16_t>(fp::kCourseTrue | (std::lround(inbound * 10) % 3600)));
  hold.setHoldLength(400);
  hold.setLegValue(400);
  plan->setActiveLeg(2);
  // Held, then left on the inbound course a few miles short of B, as the executive leaves it.
  const double side = r.turn == nav::TURN_RIGHT ? 90.0 : -90.0;
  GeoPoint start = PointAlong(b, inbound + 180.0, r.alongNm);
  if (r.outbound) start = PointAlong(start, inbound + side, 2 * radius());
  place(start, r.outbound ? inbound + 180.0 : inbound);
  nav::BuildRoutePath(plan.get(), here());
  ASSERT_EQ(nav::EndPath(hold).transType(), static_cast<uint32_t>(nav::TT_HOLD));
  seqMode(nav::SEQ_HOLD);
  sendActivePlan(*plan, 2);
  flown = plan.get();
  run(1000);
  {
    const fp::NavLeg before = plan->leg[1];
    hold.setType(fp::NL_CF);
    hold.setPathStale(1);
    std::memcpy(plan->leg[1].b + fp::NavLeg::kToFix, nav::EndPath(hold).element(2).b + nav::PathElement::kFromFix, 21);
    nav::BuildRoutePath(plan.get(), here());
    hold.setType(fp::NL_HM);
    std::memcpy(plan->leg[1].b + fp::NavLeg::kToFix, before.b + fp::NavLeg::kToFix, 21);
    nav::BeginPath(hold).setCount(0);
  }
  ASSERT_EQ(nav::EndPath(hold).transType(), static_cast<uint32_t>(nav::TT_END));
  seqMode(nav::SEQ_AUTO);
  sendLegPair(*plan, 2, plan->revision());
  skipReceived();
  const Flight toB = fly(r.afterS, false);
  ASSERT_EQ(toB.arrivals, 0);
  ASSERT_GT(NmApart(position(), b), 0.5);
  // Taken back.
  hold.setPathStale(1);
  nav::BuildRoutePath(plan.get(), here());
  nav::EndPath(hold).setTransType(nav::TT_HOLD);
  ASSERT_EQ(nav::EndPath(hold).count(), 4u);
  seqMode(nav::SEQ_HOLD);
  sendLegPair(*plan, 2, plan->revision());
  run(200);
  const double seconds = (NmApart(position(), b) + 2 * 4.0) / knots * 3600.0 + 2 * turnSeconds();
  double farthest = 0, nearest = 1e9;
  for (int i = 0; i < seconds * 5; ++i) {
    run(200);
    const double dist = NmApart(position(), b);
    nearest = std::min(nearest, dist);
    if (nearest < 0.5) farthest = std::max(farthest, dist);
  }
  const Flight held = fly(1, false);
  EXPECT_LT(nearest, 0.1 + byFixBound(0)) << "never over B";
  EXPECT_LT(farthest, 4.0 + 2 * radius() + 1.0) << "not held at B";
  EXPECT_LT(NmApart(position(), b), 4.0 + 2 * radius() + 1.0);
  EXPECT_EQ(held.arrivals, 0);
  EXPECT_TRUE(held.sequenced.empty());
}

INSTANTIATE_TEST_SUITE_P(Grid, HoldTakenBack,
                         ::testing::Values(TakenBackRow{120, nav::TURN_RIGHT, 0.0, true, 20},
                                           TakenBackRow{250, nav::TURN_LEFT, 2.0, true, 30},
                                           TakenBackRow{250, nav::TURN_RIGHT, 4.0, false, 10},
                                           TakenBackRow{350, nav::TURN_LEFT, 4.0, true, 45},
                                           TakenBackRow{200, nav::TURN_RIGHT, 4.0, true, 60}));

}  // namespace
