// Legs that have no course or no end fix of their own (a discontinuity, a radius-to-fix turn, a
// procedure turn, ...) flown through the whole unit on the virtual clock: the sample database's
// approaches are put into the Active plan, the simulated aircraft flies them in automatic track
// mode, and the turn advisories the guidance posts, its desired track and distance, the CDI, and
// the legs the map draws are read along the way.
//
// Reference values are worked out here with an independent WGS-84 geodesic (Vincenty) from the
// database's positions and the published courses, never with the unit's own routines. Where a
// magnetic course is compared, the variation is read from the unit's variation table (data).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "database/magvar.h"
#include "flightplan/fp.h"
#include "flightplan/fp_ops.h"
#include "flightplan/fp_page.h"
#include "graphics/context.h"
#include "map/map_lock.h"
#include "map/map_projection.h"
#include "map/p_navmap.h"
#include "map/route_draw.h"
#include "map/sim_ctl.h"
#include "navigation/cdi_output.h"
#include "navigation/gps_status.h"
#include "navigation/guidance_data.h"
#include "navigation/leg_advisories.h"
#include "navigation/leg_paths.h"
#include "navigation/p_navgui.h"
#include "navigation/p_positi.h"
#include "support/geodesic_reference.h"
#include "support/plan_builder.h"
#include "support/signal_recorder.h"
#include "support/unit_fixture.h"
#include "ui/p_cdi.h"

namespace {

using G = nav::GuidanceData;
constexpr double kDegPerSemi = 180.0 / 2147483648.0;
double deg(int32_t s) { return s * kDegPerSemi; }
std::string ident(const db::WptRec& w) {
  std::string s(w.ident, strnlen(w.ident, sizeof w.ident));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}
double angleApart(double a, double b) {
  const double d = std::fmod(std::fabs(a - b) + 360.0, 360.0);
  return d > 180 ? 360 - d : d;
}
using Pos = testsupport::GeoPoint;
using testsupport::CourseTo;
using testsupport::NmApart;
using testsupport::PointAlong;
Pos posOf(const db::WptRec& w) { return {deg(w.lat), deg(w.lon)}; }

// A turn advisory's text ("Left to \x8A002& in 5 s"): its kind and course in whole degrees.
struct TurnText {
  std::string kind;
  int course = -1;
};
TurnText parseTurn(const std::string& text) {
  TurnText t;
  for (const char* k : {"Next ", "Left to ", "Right to "}) {
    if (text.rfind(k, 0) != 0) continue;
    t.kind = std::string(k, std::strlen(k) - 1);
    size_t at = std::strlen(k);
    if (at < text.size() && static_cast<unsigned char>(text[at]) >= 0x80) ++at;  // the prefix symbol
    int c = -1;
    if (std::sscanf(text.c_str() + at, "%3d", &c) == 1) t.course = c;
  }
  return t;
}

// One second of the flight as the guidance sees it.
struct Sample {
  uint64_t t = 0;
  Pos at{};
  uint32_t type = 0xFF;  // the active leg's kind
  std::string to;        // its fix
  uint32_t phase = 0, segIndex = 0;
  uint16_t dtk = 0;  // tenths, true
  uint32_t dtkValid = 0;
  float dist = 0;  // to the leg's end point
  uint32_t distValid = 0;
  uint16_t legCourse = 0;  // the active leg's course word
  uint8_t cdiFlags = 0;    // what the CDI shows: bit 7 lateral valid
  int32_t cdiDev = 0;      // its lateral deviation, thousandths of a nm
};

struct Post {
  uint64_t t;
  int slot, action;
  std::string line1;
};

class LegsWithoutCourse : public testsupport::UnitFixture {
 protected:
  void SetUp() override {
    if (!startOnMap("navsim-legs-without-course")) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
  }

  // LSZH to `airport` with the approach `name` by `transition` as the Active plan.
  void planApproach(const std::vector<std::string>& via, const char* airport, uint8_t filter, const char* name,
                    const char* transition) {
    exclusive([&] {
      fp::FpClearMod();
      ASSERT_TRUE(testsupport::BuildPlan(fp::FP_MOD, "LSZH", via, airport));
      const db::WptRec apt = testsupport::FindWaypoint(airport);
      ASSERT_TRUE(testsupport::InsertNamedApproach(fp::FP_MOD, apt, filter, name, transition)) << name;
      fp::FpExecMod();
    });
    run(1000);  // the map page moves the aircraft to the origin and restarts the plans
  }
  // The Active plan's fix of that identifier.
  db::WptRec planFix(const char* id, bool* found = nullptr) {
    db::WptRec w;
    bool seen = false;
    exclusive([&] {
      const fp::NavPlan& plan = fp::FpSlot(fp::FP_ACT).nav();
      for (int i = 0; i < plan.length() && !seen; ++i)
        if (ident(plan.leg[i].to()) == id) {
          w = plan.leg[i].to();
          seen = true;
        }
    });
    if (found) *found = seen;
    return w;
  }
  // The aircraft `nm` before the fix on `course` (true), flying it in automatic track mode at
  // `speed` kt, and a direct-to the fix's leg of the plan.
  void directFrom(const db::WptRec& fix, double course, double nm, double speed) {
    const Pos start = PointAlong(posOf(fix), std::fmod(course + 180.0, 360.0), nm);
    map::SimSettings s;
    s.lat = start.lat;
    s.lon = start.lon;
    s.track = course;
    s.speed = speed;
    s.altitude = 5000;
    s.autoTrack = 0;
    bool set = false;
    exclusive([&] { set = map::SimCtlSet(s); });
    ASSERT_TRUE(set);
    run(1000);
    int direct = -1;
    exclusive([&] {
      static fp::FpRow rows[fp::kFpMaxRows];
      uint8_t count = 0, revision = 0;
      fp::FpBuildRows(fp::FP_ACT, rows, &count, &revision);
      int byOwner = 0;
      const uint8_t n = fp::FpFindWpt(fix, &byOwner);
      direct = fp::FpDirectToLeg(n, byOwner, revision);
    });
    ASSERT_GE(direct, 0);
    simFly(course, speed);
  }

  Sample sample() {
    Sample s;
    s.t = fw->scheduler().nowMs();
    exclusive([&] {
      const rt::GpsData& g = nav::PositiState().published;
      s.at = {deg(g.lat()), deg(g.lon())};
      const nav::NavguiData& n = nav::NavguiState();
      if (n.seq.leg >= 0) {
        s.type = n.leg.active.type();
        s.to = ident(n.leg.active.to());
        s.legCourse = n.leg.active.course();
      }
      s.phase = n.seq.phase;
      s.segIndex = n.seq.segIndex;
      s.dtk = n.guidance.u16(G::kDtk);
      s.dtkValid = n.guidance.u32(G::kDtkValid);
      s.dist = n.guidance.f32(G::kWptDist);
      s.distValid = n.guidance.u32(G::kWptDistValid);
      const nav::CdiRecord& cdi = ui::CdiState().item25;
      s.cdiFlags = cdi.flags();
      s.cdiDev = cdi.i32(nav::CdiRecord::kLatDev);
    });
    return s;
  }
  // Flies a second at a time until `done` holds for a sample (true) or `seconds` have gone.
  bool flyUntil(int seconds, const std::function<bool(const Sample&)>& done) {
    for (int i = 0; i < seconds; ++i) {
      run(1000);
      trace.push_back(sample());
      if (done(trace.back())) return true;
    }
    return false;
  }
  void flyFor(int seconds) {
    flyUntil(seconds, [](const Sample&) { return false; });
  }
  // The sample at or after time t.
  const Sample* at(uint64_t t) const {
    for (const Sample& s : trace)
      if (s.t >= t) return &s;
    return nullptr;
  }
  std::vector<Post> posts(int slot) const {
    std::vector<Post> out;
    for (const testsupport::SentSignal& s : signals.sent(rt::MSG_SIG_POST)) {
      if (s.payload.size() < 4 || s.payload[0] != slot) continue;
      const char* l = reinterpret_cast<const char*>(s.payload.data() + 3);
      out.push_back({s.timeMs, s.payload[0], s.payload[2], std::string(l, strnlen(l, s.payload.size() - 3))});
    }
    return out;
  }
  // The turn advisories set while the active leg (as sampled just after) was of that kind to
  // that fix.
  // The advisories posted while that leg was active: on it at the samples either side of the post
  // (a post of the leg before, in the second the leg changed, is not counted).
  std::vector<TurnText> turnsOn(uint32_t type, const std::string& to) const {
    std::vector<TurnText> out;
    for (const Post& p : posts(nav::ADV_SLOT_TURN)) {
      const Sample* s = at(p.t);
      const Sample* before = nullptr;
      for (const Sample& b : trace)
        if (b.t <= p.t) before = &b;
      const auto on = [&](const Sample* x) { return x && x->type == type && x->to == to; };
      if (p.action == 1 && on(s) && (!before || on(before))) out.push_back(parseTurn(p.line1));
    }
    return out;
  }

  // The map's drawing of legs of its copy of the Active plan (the active one in the active
  // style), north up round `centre` at `range` nm, into a window of its own; the pixels are then
  // read through an independent flat projection.
  class Drawing {
   public:
    Drawing(LegsWithoutCourse& t, Pos centre, double range) : centre_(centre), range_(range) {
      EXPECT_EQ(gfx::CtxAlloc(kW, kH, &ctx_), 1);
      ctx_.flags = gfx::kCtxClip;
      t.exclusive([&] {
        map::MapLockGuard lock;
        const fp::NavPlan& plan = map::NavmapPlan();
        const int active = plan.activeLeg();
        std::memset(ctx_.draw, 0, kW * kH);
        map::MapViewReset();
        map::MapSetViewport(kCx, kCy, kR, kW, kH);
        map::MapSetScale(static_cast<db::Semicircles>(std::lround(centre.lat / kDegPerSemi)), range, 0.0f);
        map::MapSetCenter(static_cast<db::Semicircles>(std::lround(centre.lat / kDegPerSemi)),
                          static_cast<db::Semicircles>(std::lround(centre.lon / kDegPerSemi)));
        for (int i = std::max(active, 0); i < plan.length(); ++i)
          map::RouteDrawLeg(&ctx_, plan.leg[i], i == active ? map::kRouteActiveStyle : map::kRouteLegStyle, range,
                            i == active ? 1 : 0, 0.0f);
        activeType_ = active >= 0 && active < plan.length() ? plan.leg[active].type() : 0xFF;
      });
    }
    ~Drawing() { gfx::CtxFree(&ctx_); }
    uint32_t activeType() const { return activeType_; }
    // Route ink (active or not) within d pixels of a position.
    int inkNear(Pos p, int d = 1) const {
      const double perDeg = 60.0 / range_ * kR;
      const int x =
          static_cast<int>(std::lround(kCx + (p.lon - centre_.lon) * std::cos(centre_.lat * M_PI / 180.0) * perDeg));
      const int y = static_cast<int>(std::lround(kCy - (p.lat - centre_.lat) * perDeg));
      int n = 0;
      for (int j = std::max(0, y - d); j <= std::min(kH - 1, y + d); ++j)
        for (int i = std::max(0, x - d); i <= std::min(kW - 1, x + d); ++i) {
          const uint8_t c = ctx_.draw[j * kW + i];
          n += c == map::kRouteActiveStyle.colour || c == map::kRouteLegStyle.colour;
        }
      return n;
    }
    // Of the points from 1.5 to `nm` nm out from `from` on `course`, those with route ink.
    int inkedPointsOn(Pos from, double course, double nm) const {
      int n = 0;
      for (double r = 1.5; r <= nm; r += 0.5) n += inkNear(PointAlong(from, course, r)) > 0;
      return n;
    }
    static constexpr int kW = 220, kH = 196, kCx = 110, kCy = 98, kR = 90;

   private:
    gfx::DrawContext ctx_{};
    Pos centre_;
    double range_;
    uint32_t activeType_ = 0xFF;
  };

  testsupport::SignalRecorder signals;
  std::vector<Sample> trace;
};

// ------------------------------------------------------------------ the discontinuity

// Zurich - KLO - HOC - Geneva with Geneva's ILS 05 by BELKA: a discontinuity follows HOC. At 150
// and 300 kt: "DISCO Ahead" counted down from 20 s before HOC and no turn advisory into the gap;
// on the discontinuity the guidance's course is the one the aircraft arrived on and its distance
// the few miles back to HOC; the map draws nothing beyond HOC.
class DiscontinuityAhead : public LegsWithoutCourse, public ::testing::WithParamInterface<double> {};

TEST_P(DiscontinuityAhead, IsAnnouncedAndHasNeitherATurnNorALineNorAFarDistance) {
  const double speed = GetParam();
  ASSERT_NO_FATAL_FAILURE(planApproach({"KLO", "HOC"}, "LSGG", db::APPR_ILS, "ILS 05", "BELKA"));
  const db::WptRec klo = testsupport::FindWaypoint("KLO"), hoc = testsupport::FindWaypoint("HOC");
  ASSERT_TRUE(klo.key && hoc.key);
  const Pos kloAt = posOf(klo), hocAt = posOf(hoc);
  ASSERT_NO_FATAL_FAILURE(simFly(270.0, speed));
  // The course KLO-HOC arrives on at HOC.
  const double arriving = std::fmod(CourseTo(hocAt, kloAt) + 180.0, 360.0);

  ASSERT_TRUE(flyUntil(4000 * 150 / static_cast<int>(speed), [](const Sample& s) { return s.type == fp::NL_DSC; }))
      << "the discontinuity was never reached";
  const Sample onGap = trace.back();
  ASSERT_EQ(onGap.type, static_cast<uint32_t>(fp::NL_DSC));

  // Before HOC: "DISCO Ahead", counted down over the last 20 s, and no turn advisory on KLO-HOC.
  std::vector<int> counts;
  for (const Post& p : posts(nav::ADV_SLOT_DISCO_AHEAD)) {
    int n = -1;
    if (p.action == 1 && std::sscanf(p.line1.c_str(), " in %d sec", &n) == 1) counts.push_back(n);
  }
  ASSERT_FALSE(counts.empty()) << "no DISCO Ahead";
  EXPECT_LE(counts.front(), 20);
  EXPECT_GE(counts.front(), 18);
  EXPECT_GE(counts.size(), 15u);
  for (const TurnText& t : turnsOn(fp::NL_TF, "HOC"))
    ADD_FAILURE() << "a turn advisory before HOC: " << t.kind << " " << t.course;

  // On the gap: the course arrived on, a distance back to HOC (a few miles at most).
  run(20'000);
  const Sample later = sample();
  ASSERT_EQ(later.type, static_cast<uint32_t>(fp::NL_DSC));
  EXPECT_LT(angleApart((later.legCourse & 0x7FFF) / 10.0, arriving), 1.0) << later.legCourse;
  EXPECT_NEAR(later.dist, NmApart(later.at, hocAt), 0.05);
  EXPECT_LT(later.dist, 3.0);
  // (neither is a course or distance to fly: both read not valid)
  EXPECT_EQ(later.dtkValid, 0u);
  EXPECT_EQ(later.distValid, 0u);

  // The map: the active gap draws nothing; the legs after it start at BELKA, far away.
  const Drawing drawn(*this, hocAt, 10.0);
  EXPECT_EQ(drawn.activeType(), static_cast<uint32_t>(fp::NL_DSC));
  for (double c = 0; c < 360; c += 15) EXPECT_EQ(drawn.inkedPointsOn(hocAt, c, 8.0), 0) << "a line from HOC on " << c;
}

INSTANTIATE_TEST_SUITE_P(At150And300Knots, DiscontinuityAhead, ::testing::Values(150.0, 300.0));

// ------------------------------------------------------------------ the procedure turn

// Strasbourg's NDB 23: out from SE on 049 true, the procedure turn's 45-degree leg to the left
// (the final course 227 less 180 and 45: 002 magnetic), the 180-degree turn to the right and back
// in on 227. Leaving SE outbound, the advisory names the 45-degree leg's course, and the aircraft
// then flies it.
TEST_F(LegsWithoutCourse, TheProcedureTurnsFirstAdvisoryNamesTheFortyFiveDegreeLeg) {
  ASSERT_NO_FATAL_FAILURE(planApproach({}, "LFST", db::APPR_NDB, "NDB 23", "SE"));
  const db::WptRec se = planFix("SE");
  ASSERT_TRUE(se.key);
  ASSERT_NO_FATAL_FAILURE(directFrom(se, 49.0, 3.0, 150.0));
  ASSERT_TRUE(flyUntil(600, [](const Sample& s) { return s.type == fp::NL_PI && s.segIndex >= 3; }))
      << "the procedure turn's 180-degree turn was never reached";

  const std::vector<TurnText> first = turnsOn(fp::NL_PI, "SE");
  ASSERT_FALSE(first.empty()) << "no advisory on the procedure turn";
  // The first of them: the turn off the outbound course, to the left.
  const TurnText& t = first.front();
  EXPECT_EQ(t.kind, "Left to");
  EXPECT_LE(angleApart(t.course, 227 - 180 - 45), 1.0) << t.course;

  // The 45-degree leg as flown (segment 2, its straight part), magnetic with the variation at SE.
  int16_t v = 0;
  exclusive([&] { db::MagVarAtPosition(se.lat, se.lon, &se.key, 1, &v); });
  std::vector<const Sample*> leg;
  for (const Sample& s : trace)
    if (s.type == fp::NL_PI && s.phase == fp::SEG_END && s.segIndex == 2) leg.push_back(&s);
  ASSERT_GT(leg.size(), 30u);
  const double flown = CourseTo(leg[leg.size() / 3]->at, leg[leg.size() * 2 / 3]->at);
  EXPECT_LE(angleApart(flown + v, first.front().course), 1.5) << "flown " << flown << " true, variation " << v;
}

// ------------------------------------------------------------------ the radius-to-fix turn

// Speyer's RNAV 17 from FM045: the turn round FM053 starts at FM045 on the tangent to its radial
// 335.0, 065.0 true. Before FM045 the advisory names that course.
TEST_F(LegsWithoutCourse, TheAdvisoryBeforeARadiusToFixTurnNamesItsStartTangent) {
  ASSERT_NO_FATAL_FAILURE(planApproach({}, "EDRY", db::APPR_ALL, "RNAV(GPS) 17", "FM045"));
  const db::WptRec fm045 = planFix("FM045"), fm053 = planFix("FM053");
  ASSERT_TRUE(fm045.key && fm053.key);
  const double radial = CourseTo(posOf(fm053), posOf(fm045));
  EXPECT_NEAR(radial, 335.0, 0.1);
  const double tangent = std::fmod(radial + 90.0, 360.0);  // turning right
  ASSERT_NO_FATAL_FAILURE(directFrom(fm045, tangent, 3.0, 150.0));
  ASSERT_TRUE(flyUntil(300, [](const Sample& s) { return s.type == fp::NL_RF; })) << "the RF leg was never reached";

  int16_t v = 0;
  exclusive([&] { db::MagVarAtPosition(fm045.lat, fm045.lon, &fm045.key, 1, &v); });
  const std::vector<TurnText> before = turnsOn(fp::NL_DF, "FM045");
  ASSERT_FALSE(before.empty()) << "no advisory before FM045";
  for (const TurnText& t : before) {
    EXPECT_EQ(t.kind, "Next");
    EXPECT_LE(angleApart(t.course - v, tangent), 1.0) << t.course << " magnetic, variation " << v;
  }
  // On the turn, the desired track starts on that tangent.
  EXPECT_LT(angleApart(trace.back().dtk / 10.0, tangent), 3.0) << trace.back().dtk;
}

// ------------------------------------------------------------------ the sweep

// Every kind of leg without a course or an end fix of its own that the sample database and the
// unit's own plan operations make, flown into: the advisory before it (its slot and the course it
// names), the guidance's desired track on it, the CDI's deviation from its path, and the map's
// drawing of it while it is active.
// Courses in the table are true, worked out from the database's positions; a shown (magnetic)
// course is compared with the variation at the leg's fix.
class LegSweep;
struct SweepRow {
  const char* name;
  void (*start)(LegSweep&);  // builds the plan and starts the flight
  uint32_t type;             // the leg
  const char* fix;
  uint8_t slot;  // the advisory before it
  // The true course the advisory before the leg names (NaN: it names none).
  double (*advised)(LegSweep&);
  // The desired track on the leg at a sample (NaN: the guidance gives none).
  double (*track)(LegSweep&, const Sample&);
  // The distance right of the leg's path at a sample, nm (NaN: not checked), which the CDI shows.
  double (*offRight)(LegSweep&, const Sample&);
  // Points that the map draws (true) or leaves clear (false) while the leg is active.
  std::vector<std::pair<Pos, bool>> (*drawn)(LegSweep&);
  Pos (*mapCentre)(LegSweep&);
  double altitude;  // flown at (ft): below a climb leg's altitude, so that it is flown
};
void PrintTo(const SweepRow& r, std::ostream* os) { *os << r.name; }

class LegSweep : public LegsWithoutCourse, public ::testing::WithParamInterface<SweepRow> {
 public:
  using LegsWithoutCourse::directFrom;
  using LegsWithoutCourse::exclusive;
  using LegsWithoutCourse::simFly;
  using LegsWithoutCourse::planApproach;
  using LegsWithoutCourse::run;
  Pos fixAt(const char* id) {
    bool found = false;
    const db::WptRec w = planFix(id, &found);
    EXPECT_TRUE(found) << id;
    return posOf(w);
  }
  Pos navaid(const char* id) { return posOf(testsupport::FindWaypoint(id)); }
  // Right of the line through p on course c; right of an arc round c of radius r.
  static double rightOfLine(Pos p, double c, Pos at) {
    return NmApart(p, at) * std::sin((CourseTo(p, at) - c) * M_PI / 180.0);
  }
  static double rightOfArc(Pos c, double r, bool right, Pos at) {
    return right ? r - NmApart(c, at) : NmApart(c, at) - r;
  }
  // An arc's points: radius r round c from radial a to b (degrees) the short way, inked.
  static void arc(std::vector<std::pair<Pos, bool>>* out, Pos c, double r, double a, double b) {
    const double span = std::remainder(b - a, 360.0);
    for (int k = 1; k < 4; ++k) out->push_back({PointAlong(c, std::fmod(a + span * k / 4 + 360.0, 360.0), r), true});
  }
  void startApproach(const std::vector<std::string>& via, const char* airport, uint8_t filter, const char* name,
                     const char* transition, const char* fix, double course) {
    ASSERT_NO_FATAL_FAILURE(planApproach(via, airport, filter, name, transition));
    const db::WptRec w = planFix(fix);
    ASSERT_TRUE(w.key) << fix;
    ASSERT_NO_FATAL_FAILURE(directFrom(w, course, 3.0, 150.0));
  }
  int16_t variationAt(Pos p) {
    int16_t v = 0;
    exclusive([&] {
      db::MagVarAtPosition(static_cast<db::Semicircles>(std::lround(p.lat / kDegPerSemi)),
                           static_cast<db::Semicircles>(std::lround(p.lon / kDegPerSemi)), nullptr, 1, &v);
    });
    return v;
  }
  db::WptRec holdFix;
  double holdInbound = 0;  // true
  bool holdRight = false;  // its turns
};

const double kNone = std::nan("");

void StartDisco(LegSweep& t) {
  ASSERT_NO_FATAL_FAILURE(t.planApproach({"KLO", "HOC"}, "LSGG", db::APPR_ILS, "ILS 05", "BELKA"));
  ASSERT_NO_FATAL_FAILURE(t.simFly(270.0, 300.0));
}
void StartEdry(LegSweep& t) {
  ASSERT_NO_FATAL_FAILURE(t.startApproach({}, "EDRY", db::APPR_ALL, "RNAV(GPS) 17", "FM045", "FM045", 65.0));
}
void StartLfst(LegSweep& t) {
  ASSERT_NO_FATAL_FAILURE(t.startApproach({}, "LFST", db::APPR_NDB, "NDB 23", "SE", "SE", 49.0));
}
void StartLowl(LegSweep& t) {
  ASSERT_NO_FATAL_FAILURE(t.startApproach({}, "LOWL", db::APPR_VOR, "VOR DME 09", "LNZ10", "LNZ10", 290.0));
}
// A hold of 1 nm legs, right turns, at B of user waypoints A-B-C (B 10 nm north of A, C east of
// B), inbound 090 magnetic: flown north from A.
void StartHold(LegSweep& t) {
  std::vector<db::WptRec> made;
  t.exclusive([&] {
    ASSERT_TRUE(testsupport::MakeUserActivePlan(
        {{"#HLA  ", 47.0, 8.0}, {"#HLB  ", 47.1667, 8.0}, {"#HLC  ", 47.1667, 8.3}}, &made));
  });
  ASSERT_EQ(made.size(), 3u);
  t.holdFix = made[1];
  const int16_t v = t.variationAt(posOf(made[1]));
  t.holdInbound = std::fmod(90.0 - v + 360.0, 360.0);
  int held = -1;
  t.exclusive([&] { held = fp::FpHoldAtWpt(made[1], 90, 1.0f, 0, 2); });
  ASSERT_GE(held, 0);
  t.exclusive([&] {
    const fp::NavPlan& plan = fp::FpSlot(fp::FP_ACT).nav();
    for (int i = 0; i < plan.length(); ++i)
      if (plan.leg[i].type() == fp::NL_HM) t.holdRight = nav::LegTurnDir(plan.leg[i]) == nav::TURN_RIGHT;
  });
  t.run(1000);  // the aircraft at A
  ASSERT_NO_FATAL_FAILURE(t.simFly(0.0, 150.0));
}

// Out from KLO on 270 magnetic for 20 nm, as the Direct-To page's course-from asks: a leg that ends
// nowhere (manual termination).
void StartCourseFrom(LegSweep& t) {
  ASSERT_NO_FATAL_FAILURE(t.planApproach({"KLO", "HOC"}, "LSGG", db::APPR_ILS, "ILS 05", "BELKA"));
  int made = -1;
  t.exclusive([&] { made = fp::FpCourseFromWpt(testsupport::FindWaypoint("KLO"), 270, 20.0f); });
  ASSERT_GE(made, 0);
  ASSERT_NO_FATAL_FAILURE(t.simFly(270.0, 150.0));
}
// Geneva to Zurich with the ILS 14 by AMIKI; 6 nm out from the final approach fix KLO08, 40
// degrees off its final course, the pilot asks for vectors to final.
void StartVectors(LegSweep& t) {
  t.exclusive([&] {
    fp::FpClearMod();
    ASSERT_TRUE(testsupport::BuildPlan(fp::FP_MOD, "LSGG", {}, "LSZH"));
    ASSERT_TRUE(testsupport::InsertNamedApproach(fp::FP_MOD, testsupport::FindWaypoint("LSZH"), db::APPR_ILS, "ILS 14",
                                                 "AMIKI"));
    fp::FpExecMod();
  });
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  t.run(1000);
  const Pos faf = t.fixAt("KLO08"), final = t.fixAt("KLO04");
  const double course = CourseTo(faf, final);
  const Pos start = PointAlong(faf, course + 180.0 - 40.0, 6.0);
  map::SimSettings s;
  s.lat = start.lat;
  s.lon = start.lon;
  s.track = course;
  s.speed = 150;
  s.altitude = 5000;
  s.autoTrack = 1;
  t.exclusive([&] { map::SimCtlSet(s); });
  t.run(1000);
  int made = -1;
  t.exclusive([&] { made = fp::FpVectorsToFinal(); });
  ASSERT_GE(made, 0);
}

const SweepRow kSweep[] = {
    // A discontinuity: "DISCO Ahead" and no turn; no course to fly; nothing drawn from HOC.
    {"Discontinuity", StartDisco, fp::NL_DSC, "", nav::ADV_SLOT_DISCO_AHEAD, [](LegSweep&) { return kNone; },
     [](LegSweep&, const Sample&) { return kNone; }, [](LegSweep&, const Sample&) { return kNone; },
     [](LegSweep& t) {
       std::vector<std::pair<Pos, bool>> p;
       const Pos hoc = t.navaid("HOC");
       for (double c = 0; c < 360; c += 30)
         for (double r : {2.0, 5.0, 8.0}) p.push_back({PointAlong(hoc, c, r), false});
       return p;
     },
     [](LegSweep& t) { return t.navaid("HOC"); }, 5000},
    // A radius-to-fix turn right round FM053 from FM045 to FM050: the tangent at its start, at
    // the aircraft, and the arc.
    {"RadiusToFix", StartEdry, fp::NL_RF, "FM050", nav::ADV_SLOT_TURN,
     [](LegSweep& t) { return std::fmod(CourseTo(t.fixAt("FM053"), t.fixAt("FM045")) + 90.0, 360.0); },
     [](LegSweep& t, const Sample& s) { return std::fmod(CourseTo(t.fixAt("FM053"), s.at) + 90.0, 360.0); },
     [](LegSweep& t, const Sample& s) {
       return LegSweep::rightOfArc(t.fixAt("FM053"), NmApart(t.fixAt("FM053"), t.fixAt("FM050")), true, s.at);
     },
     [](LegSweep& t) {
       std::vector<std::pair<Pos, bool>> p;
       const Pos c = t.fixAt("FM053");
       const double r = NmApart(c, t.fixAt("FM050"));
       LegSweep::arc(&p, c, r, CourseTo(c, t.fixAt("FM045")), CourseTo(c, t.fixAt("FM050")));
       p.push_back({PointAlong(c, 200.0, r), false});
       return p;
     },
     [](LegSweep& t) { return t.fixAt("FM053"); }, 5000},
    // The missed approach's climb on 163 magnetic from the threshold of 17.
    {"ClimbToAltitude", StartEdry, fp::NL_CA, "", nav::ADV_SLOT_TURN,
     [](LegSweep& t) { return std::fmod(163.0 - t.variationAt(t.fixAt("RW17")) + 360.0, 360.0); },
     [](LegSweep& t, const Sample&) { return std::fmod(163.0 - t.variationAt(t.fixAt("RW17")) + 360.0, 360.0); },
     [](LegSweep& t, const Sample& s) {
       const Pos rw = t.fixAt("RW17");
       return LegSweep::rightOfLine(rw, 163.0 - t.variationAt(rw), s.at);
     },
     [](LegSweep& t) {
       const Pos rw = t.fixAt("RW17");
       const double c = std::fmod(163.0 - t.variationAt(rw) + 360.0, 360.0);
       return std::vector<std::pair<Pos, bool>>{{PointAlong(rw, c, 0.6), true},
                                                {PointAlong(rw, c, 1.2), true},
                                                {PointAlong(rw, c + 90, 4.0), false},
                                                {PointAlong(rw, c - 90, 4.0), false}};
     },
     [](LegSweep& t) { return t.fixAt("RW17"); }, 300},
    // A procedure turn at SE: "Next" the outbound course (the reciprocal of the final SE - 23),
    // flown outbound from SE.
    {"ProcedureTurn", StartLfst, fp::NL_PI, "SE", nav::ADV_SLOT_TURN,
     [](LegSweep& t) { return std::fmod(CourseTo(t.fixAt("SE"), t.fixAt("RW23")) + 180.0, 360.0); },
     [](LegSweep& t, const Sample&) { return std::fmod(CourseTo(t.fixAt("SE"), t.fixAt("RW23")) + 180.0, 360.0); },
     [](LegSweep& t, const Sample& s) {
       const Pos se = t.fixAt("SE");
       return LegSweep::rightOfLine(se, CourseTo(se, t.fixAt("RW23")) + 180.0, s.at);
     },
     [](LegSweep& t) {
       const Pos se = t.fixAt("SE");
       const double out = std::fmod(CourseTo(se, t.fixAt("RW23")) + 180.0, 360.0);
       // (the turn lies on the left; the final to the runway is drawn behind SE)
       return std::vector<std::pair<Pos, bool>>{
           {PointAlong(se, out, 1.5), true}, {PointAlong(se, out, 2.0), true}, {PointAlong(se, out + 90.0, 2.0), false}};
     },
     [](LegSweep& t) { return t.fixAt("SE"); }, 5000},
    // The DME arc left round the Linz VOR at 10 nm from LNZ10 to HAMAG.
    {"DmeArc", StartLowl, fp::NL_AF, "HAMAG", nav::ADV_SLOT_TURN,
     [](LegSweep& t) { return std::fmod(CourseTo(t.navaid("LNZ"), t.fixAt("LNZ10")) + 270.0, 360.0); },
     [](LegSweep& t, const Sample& s) { return std::fmod(CourseTo(t.navaid("LNZ"), s.at) + 270.0, 360.0); },
     [](LegSweep& t, const Sample& s) {
       const Pos c = t.navaid("LNZ");
       return LegSweep::rightOfArc(c, NmApart(c, t.fixAt("LNZ10")), false, s.at);
     },
     [](LegSweep& t) {
       std::vector<std::pair<Pos, bool>> p;
       const Pos c = t.navaid("LNZ");
       const double a = CourseTo(c, t.fixAt("LNZ10"));
       LegSweep::arc(&p, c, NmApart(c, t.fixAt("LNZ10")), a, a - 60.0);
       p.push_back({PointAlong(c, 120.0, 10.0), false});
       return p;
     },
     [](LegSweep& t) { return t.navaid("LNZ"); }, 5000},
    // A hold at a waypoint: "Hold ... Ahead"; in the hold the inbound course; its racetrack.
    {"Hold", StartHold, fp::NL_HM, "#HLB", nav::ADV_SLOT_HOLD, [](LegSweep&) { return kNone; },
     [](LegSweep& t, const Sample& s) { return s.segIndex == 3 ? t.holdInbound : kNone; },
     [](LegSweep&, const Sample&) { return kNone; },
     [](LegSweep& t) {
       const Pos b = posOf(t.holdFix);
       // (the racetrack lies on the side of its turns, the leg to C beyond the fix)
       const double away = t.holdRight ? -90.0 : 90.0;
       return std::vector<std::pair<Pos, bool>>{{PointAlong(b, t.holdInbound + 180.0, 0.5), true},
                                                {PointAlong(b, t.holdInbound + away, 1.5), false}};
     },
     [](LegSweep& t) { return posOf(t.holdFix); }, 5000},
    // A course from KLO (270 magnetic) to a manual termination: no advisory, the course, the line
    // out on it.
    {"CourseFromFix", StartCourseFrom, fp::NL_FM, "KLO", 0, [](LegSweep&) { return kNone; },
     [](LegSweep& t, const Sample&) { return 270.0 - t.variationAt(t.navaid("KLO")); },
     [](LegSweep& t, const Sample& s) {
       const Pos klo = t.navaid("KLO");
       return LegSweep::rightOfLine(klo, 270.0 - t.variationAt(klo), s.at);
     },
     [](LegSweep& t) {
       const Pos klo = t.navaid("KLO");
       const double c = 270.0 - t.variationAt(klo);
       return std::vector<std::pair<Pos, bool>>{{PointAlong(klo, c, 3.0), true},
                                                {PointAlong(klo, c, 8.0), true},
                                                {PointAlong(klo, 0.0, 4.0), false},
                                                {PointAlong(klo, 180.0, 4.0), false}};
     },
     [](LegSweep& t) { return t.navaid("KLO"); }, 5000},
    // Vectors to final: a course to KLO08 on the final course (KLO08 - KLO04), drawn in from out
    // on its reciprocal.
    {"VectorsToFinal", StartVectors, fp::NL_CF, "KLO08", 0, [](LegSweep&) { return kNone; },
     [](LegSweep& t, const Sample&) { return CourseTo(t.fixAt("KLO08"), t.fixAt("KLO04")); },
     [](LegSweep& t, const Sample& s) {
       const Pos faf = t.fixAt("KLO08");
       return LegSweep::rightOfLine(faf, CourseTo(faf, t.fixAt("KLO04")), s.at);
     },
     [](LegSweep& t) {
       const Pos faf = t.fixAt("KLO08");
       const double c = CourseTo(faf, t.fixAt("KLO04"));
       return std::vector<std::pair<Pos, bool>>{{PointAlong(faf, c + 180.0, 3.0), true},
                                                {PointAlong(faf, c + 180.0, 8.0), true},
                                                {PointAlong(faf, c + 180.0 + 90.0, 4.0), false}};
     },
     [](LegSweep& t) { return t.fixAt("KLO08"); }, 5000},
};

TEST_P(LegSweep, TheAdvisoryTheDesiredTrackAndTheDrawnLine) {
  const SweepRow& row = GetParam();
  ASSERT_NO_FATAL_FAILURE(row.start(*this));
  map::SimSettings alt;
  alt.altitude = row.altitude;
  exclusive([&] { map::SimCtlSet(alt); });
  const auto onLeg = [&](const Sample& s) { return s.type == row.type && s.to == row.fix; };
  ASSERT_TRUE(flyUntil(1500, onLeg)) << "the leg was never reached";
  const uint64_t reached = trace.back().t;

  // The advisory before the leg: the last one set in the 40 s before it, in its slot.
  const Post* last = nullptr;
  std::vector<Post> turnPosts = posts(nav::ADV_SLOT_TURN), slotPosts = posts(row.slot);
  for (const Post& p : slotPosts)
    if (p.action == 1 && p.t + 40'000 >= reached && p.t < reached) last = &p;
  const double advised = row.advised(*this);
  if (row.slot == 0) {
    // A leg the pilot asks for, flown at once: nothing to announce on it.
  } else if (last == nullptr) {
    ADD_FAILURE() << "no advisory in slot " << +row.slot << " before the leg";
  } else if (row.slot == nav::ADV_SLOT_TURN) {
    const TurnText t = parseTurn(last->line1);
    ASSERT_GE(t.course, 0) << last->line1;
    const Pos fix = trace.back().at;
    EXPECT_LE(angleApart(t.course - variationAt(fix), advised), 1.5)
        << last->line1 << ": " << t.course << " magnetic, " << advised << " true";
  } else {
    for (const Post& p : turnPosts)
      if (p.action == 1 && p.t + 40'000 >= reached && p.t < reached) ADD_FAILURE() << "a turn advisory: " << p.line1;
  }

  // The desired track on the leg, for 20 s.
  flyFor(20);
  int checked = 0;
  for (const Sample& s : trace) {
    if (s.t <= reached + 2000 || !onLeg(s)) continue;
    const double want = row.track(*this, s);
    if (std::isnan(want)) {
      if (row.type != fp::NL_HM) {
        EXPECT_EQ(s.dtkValid, 0u) << "a desired track of " << s.dtk / 10.0;
      }
      continue;
    }
    ++checked;
    EXPECT_EQ(s.dtkValid, 1u);
    EXPECT_LE(angleApart(s.dtk / 10.0, want), 2.0) << "desired track " << s.dtk / 10.0 << ", " << want << " true";
  }
  if (row.type == fp::NL_HM) {
    // The inbound course is flown once round the racetrack.
    ASSERT_TRUE(flyUntil(400, [](const Sample& s) { return s.type == fp::NL_HM && s.segIndex == 3; }));
    flyFor(5);
    for (const Sample& s : trace)
      if (s.type == fp::NL_HM && s.segIndex == 3 && s.phase == fp::SEG_END) {
        ++checked;
        EXPECT_LE(angleApart(s.dtk / 10.0, holdInbound), 2.0) << s.dtk;
      }
  }
  if (!std::isnan(row.track(*this, trace.back()))) {
    EXPECT_GT(checked, 0);
  }

  // What the CDI shows on it: the deviation right or left of the path (from its own leg line,
  // not a turn into the leg), or no lateral indication where there is no path.
  for (const Sample& s : trace) {
    if (s.t <= reached + 2000 || !onLeg(s)) continue;
    if (std::isnan(row.track(*this, s)) && row.type != fp::NL_HM) {
      EXPECT_EQ(s.cdiFlags & 0x80, 0) << "a lateral deviation of " << s.cdiDev / 1000.0;
      continue;
    }
    const double off = row.offRight(*this, s);
    if (std::isnan(off) || s.phase != fp::SEG_MAIN) continue;
    EXPECT_EQ(s.cdiFlags & 0x80, 0x80);
    EXPECT_NEAR(-s.cdiDev / 1000.0, off, 0.05);
  }
  if (row.slot == 0)
    for (int slot : {35, 36, 37, 38, 40})
      for (const Post& p : posts(slot))
        if (p.action == 1 && p.t >= reached) ADD_FAILURE() << "an advisory on the leg: " << p.line1;

  // The map's drawing.
  const Drawing drawn(*this, row.mapCentre(*this), row.type == fp::NL_HM ? 5.0 : 10.0);
  ASSERT_EQ(drawn.activeType(), row.type);
  for (const auto& [p, inked] : row.drawn(*this))
    EXPECT_EQ(drawn.inkNear(p, 2) > 0, inked) << CourseTo(row.mapCentre(*this), p) << " degrees, "
                                              << NmApart(row.mapCentre(*this), p) << " nm from the map's centre";
}

INSTANTIATE_TEST_SUITE_P(LegKinds, LegSweep, ::testing::ValuesIn(kSweep),
                         [](const ::testing::TestParamInfo<SweepRow>& i) { return std::string(i.param.name); });

}  // namespace
