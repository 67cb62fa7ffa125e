#include "navigation/leg_advisories.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "database/geodesy.h"
#include "database/magvar.h"
#include "navigation/lateral_guidance.h"
#include "navigation/leg_paths.h"
#include "navigation/path_types.h"
#include "navigation/roll_steering.h"
#include "navigation/route_path.h"
#include "navigation/triangle.h"
#include "navigation/turn_geometry.h"
#include "runtime/process_ids.h"

namespace nav {

namespace {

using fp::NavLeg;
using G = GuidanceData;

constexpr uint8_t kKindNotice = 2;
constexpr uint8_t kActionClear = 0, kActionSet = 1;
constexpr float kFar = 100000.0f;
constexpr uint32_t kSeqModeDisco = 4;

uint16_t norm(int64_t tenths) { return NormTenths(tenths); }

void bearingTo(const GuidanceFix& fix, int32_t lat, int32_t lon, uint16_t* b, float* s) {
  float dist = 0;
  uint16_t brg = 0;
  BearingTenths(fix.lat, fix.lon, lat, lon, &dist, &brg);
  *b = brg;
  *s = std::isfinite(dist) ? dist : 0.0f;
}

// The shown course from the true course: magnetic at the active leg's to-fix unless the leg (or
// its variation) calls for true courses.
void refreshShown(AdvisoryState& s, const NavLeg& active, const NavLeg* flagLeg) {
  const uint32_t f = s.turn.nextLeg && flagLeg && (flagLeg->legFlags() & fp::NLF_MAGVAR_FAIL) ? 1 : 0;
  const db::WptRec to = active.to();
  int16_t w = 0;
  const uint32_t kind = db::MagVarAtPosition(to.lat, to.lon, nullptr, 1, &w);
  s.magVarKind = kind;
  if (f == 0 && (kind & db::kMagVarNoData) == 0)
    s.turn.shownCourse = static_cast<uint16_t>(norm(static_cast<int64_t>(s.turn.trueCourse) + 10 * w) & 0x7FFF);
  else
    s.turn.shownCourse = static_cast<uint16_t>(s.turn.trueCourse | 0x8000);
}

void postSet(AdvisoryState& s, AlertSink& out) {
  if (s.postedSlot == s.slot && std::memcmp(s.posted, s.line, sizeof s.line) == 0) return;
  if (s.postedSlot != 0xFF && s.postedSlot != s.slot)
    out.post(s.postedSlot, kKindNotice, kActionClear, s.posted[0], s.posted[1], s.posted[2]);
  out.post(s.slot, kKindNotice, kActionSet, s.line[0], s.line[1], s.line[2]);
  s.postedSlot = s.slot;
  std::memcpy(s.posted, s.line, sizeof s.line);
}

void postClear(AdvisoryState& s, AlertSink& out, uint8_t slot) {
  if (s.postedSlot != slot) return;
  out.post(slot, kKindNotice, kActionClear, s.line[0], s.line[1], s.line[2]);
  s.postedSlot = 0xFF;
  std::memset(s.posted, 0, sizeof s.posted);
}

void setLine(char (&line)[42], const char* text) { std::snprintf(line, sizeof line, "%s", text ? text : ""); }

uint8_t slotFor(const AdvisoryState& s, const AdvisoryInputs& in) {
  if (s.pending) return s.slot;
  const NavLeg& active = in.leg->active;
  const uint32_t exit = EndPath(active).transType();
  if (exit == TT_END) return ADV_SLOT_ARRIVAL;
  // The parallel track's last offset leg, whether it ends over its fix or turns onto the rejoin.
  const int ptkEnd = in.plan ? in.plan->parallelEnd() : 0;
  if (exit == TT_PTKEND || (ptkEnd > 0 && in.seq->leg + 1 == ptkEnd)) return ADV_SLOT_PTK_END;
  if (in.mode != 0 && exit != TT_HOLD) return ADV_SLOT_ARRIVAL;
  if (in.leg->hasNext) {
    const uint32_t entry = BeginPath(in.leg->next).transType();
    if (entry == TT_PNAV) return ADV_SLOT_PILOT_NAV;
    if (entry == TT_DISCO) return ADV_SLOT_DISCO_AHEAD;
    if (entry == TT_ENTRY) return ADV_SLOT_HOLD;
  }
  return ADV_SLOT_TURN;
}

double thresholdFor(uint8_t slot, const AdvisoryInputs& in) {
  const uint32_t entry = in.leg->hasNext ? BeginPath(in.leg->next).transType() : TT_OVER;
  if (slot == ADV_SLOT_PTK_END) return 20.0;
  if (in.mode == 0 && in.leg->hasNext && (entry == TT_PNAV || entry == TT_DISCO)) return 20.0;
  if (in.leg->hasNext && entry == TT_STEEP) return 30.0;
  if (in.leg->hasNext && entry == TT_ENTRY) return 40.0;
  return 10.0;
}

void disarm(AdvisoryState& s, AlertSink& out) {
  s.armed = 0;
  WaypointAlert(s, out, 0);
}
void arm(AdvisoryState& s, AlertSink& out, float d, float total) {
  if (!s.armed) WaypointAlert(s, out, 2);
  s.armed = 1;
  s.storedDist = d;
  s.storedTotal = total;
}

// The advisory for a distance to the turn `dist` (less the anticipation) and `total`; the count
// goes no lower than `least`. A `measured` distance is what is left to fly, counted as it is.
void advisory(AdvisoryState& s, const AdvisoryInputs& in, AlertSink& out, float dist, float total, float least = 0,
              bool measured = false) {
  const uint32_t wasArmed = s.armed;
  const uint8_t previous = s.slot;
  s.slot = slotFor(s, in);
  const double T = thresholdFor(s.slot, in);
  const uint32_t gs = in.fix->groundSpeed;
  const uint32_t exit = EndPath(in.leg->active).transType();
  // The distance: counted down between fixes that do not bring it nearer.
  float d = dist;
  if (!measured && ((s.armed && !(dist < s.storedDist)) || (exit == TT_FLYBY && in.seq->phase == fp::SEG_END) || in.steering))
    d = s.storedDist - static_cast<float>(gs / 10.0 * 0.2 / 3600.0);
  d = std::max(d, least);
  double t;
  if (d > 0.01f && gs >= 1 && !s.atTurn) {
    t = d * 36000.0 / gs;
  } else if (d <= 0.01f) {
    s.atTurn = 1;
    t = 0;
  } else {
    t = T + 100.0;
  }
  char text[42];
  std::memset(s.line, 0, sizeof s.line);
  const bool now = s.atTurn || s.pending;
  switch (s.slot) {
    case ADV_SLOT_PTK_END:
    case ADV_SLOT_ARRIVAL:
    case ADV_SLOT_PILOT_NAV:
    case ADV_SLOT_DISCO_AHEAD:
      if (now) {
        TimeToTurnText(0, text, sizeof text);
        setLine(s.line[0], text);
        if (in.mode != 0) setLine(s.line[1], ", Suspended");
        if (!s.armed) WaypointAlert(s, out, 1);
        s.armed = 1;
      } else if (t <= T) {
        arm(s, out, d, total);
        TimeToTurnText(static_cast<uint32_t>(std::lround(t * 10.0)), text, sizeof text);
        setLine(s.line[0], text);
      } else {
        disarm(s, out);
      }
      break;
    case ADV_SLOT_HOLD:
      if (now && previous == ADV_SLOT_HOLD) {
        setLine(s.line[0], HoldEntryText(in.seq->holdEntry));
        s.armed = 1;
      } else if (t <= T - 10.0 && in.seq->entryInProgress) {
        arm(s, out, d, total);
        s.holdAhead = 1;
        setLine(s.line[0], HoldEntryText(in.seq->holdEntry));
        setLine(s.line[2], "Ahead");
      } else {
        disarm(s, out);
        s.holdAhead = 0;
      }
      break;
    default: {
      const TurnTextData& td = s.pending ? s.pendingTurn : s.turn;
      if (now) {
        TurnAdvisoryText(td.direction, td.prefix, td.shownCourse, 0, text, sizeof text);
        setLine(s.line[0], text);
        s.armed = 1;
        s.holdDownCounter = 0;
        WaypointAlert(s, out, 1);
      } else if (t <= T) {
        arm(s, out, d, total);
        TurnAdvisoryText(td.direction, td.prefix, td.shownCourse, static_cast<uint32_t>(std::lround(t * 10.0)), text,
                         sizeof text);
        setLine(s.line[0], text);
      } else {
        disarm(s, out);
      }
      break;
    }
  }
  if (s.armed) {
    postSet(s, out);
  } else if (wasArmed) {
    postClear(s, out, s.postedSlot);
  }
}

void holdDown(AdvisoryState& s, const AdvisoryInputs& in, AlertSink& out) {
  ++s.holdDownCounter;
  const int32_t diff = std::abs(static_cast<int32_t>(in.fix->track) - s.exitCourse);
  const bool within = diff <= static_cast<int32_t>(s.holdDownMargin) || diff >= 3500;
  if ((s.holdDownCounter > 25 && within && (s.pending || s.holdOrPturn)) || s.holdDownCounter > 300) {
    if (s.slot != ADV_SLOT_PILOT_NAV && s.postedSlot == ADV_SLOT_TURN) {
      out.post(ADV_SLOT_TURN, kKindNotice, kActionClear, s.line[0], "", "");
      s.postedSlot = 0xFF;
    }
    const uint32_t exit = EndPath(in.leg->active).transType();
    if (s.pending || exit == TT_HOLD || exit == TT_PTURN) AdvisoriesClear(s, out);
  }
}

}  // namespace

const char* HoldEntryText(uint32_t entry) {
  switch (entry) {
    case fp::HE_PARALLEL: return "Parallel";
    case fp::HE_TEARDROP: return "Teardrop";
    case fp::HE_DIRECT_3:
    case fp::HE_DIRECT_4: return "Direct";
    default: return "";
  }
}

void WaypointAlert(AdvisoryState& s, AlertSink& out, uint8_t state) {
  if (state == s.waypointAlert) return;
  s.waypointAlert = state;
  out.discrete(kDiscreteWaypointAlert, state);
  out.signal(rt::kGamaefGuidanceDiscrete, rt::kGamaefProcess, &state, 1);
}

void SetTurnTextData(AdvisoryState& s, const fp::NavPlan& plan, int active) {
  const int length = std::min<int>(plan.length(), fp::kNavLegs);
  if (active < 0 || active >= length) return;
  const bool last = active + 1 >= length;
  const int n = last ? active : active + 1;
  const NavLeg& leg = plan.leg[n];
  TurnTextData& t = s.turn;
  t.nextLeg = 1;
  t.prefix = leg.u32(918);
  bool isTrue = true;
  uint16_t course = 0;
  switch (leg.type()) {
    case fp::NL_PI:
    case fp::NL_AF:
      t.direction = 0;
      course = BeginPath(leg).element(0).course();
      break;
    case fp::NL_RF:
      // No course word of its own: the tangent at its start.
      t.direction = 0;
      course = LegStartCourse(leg);
      break;
    case fp::NL_IF:
      t.direction = 0;
      course = n + 1 < length ? BeginPath(plan.leg[n + 1]).element(0).course() : 0;
      break;
    default:
      t.direction = leg.legFlags() & 3;
      course = leg.course() & 0x7FFF;
      isTrue = (leg.course() & 0x8000) != 0;
      break;
  }
  const NavLeg& A = plan.leg[active];
  const db::WptRec to = A.to();
  int16_t v = 0;
  s.magVarKind = db::MagVarAtPosition(to.lat, to.lon, &to.key, 1, &v);
  if (isTrue) {
    t.trueCourse = norm(course);
    t.shownCourse = norm(static_cast<int64_t>(course) + 10 * v);
  } else {
    t.shownCourse = norm(course);
    t.trueCourse = norm(static_cast<int64_t>(course) - 10 * v);
  }
  t.shownCourse &= 0x7FFF;
  refreshShown(s, A, &leg);
  if (last) t.nextLeg = 0;
}

void DiscontinuityNotice(AdvisoryState& s, AlertSink& out, bool onDiscontinuity) {
  if (onDiscontinuity == (s.discontinuity != 0)) return;
  s.discontinuity = onDiscontinuity ? 1 : 0;
  out.post(ADV_SLOT_DISCONTINUITY, kKindNotice, onDiscontinuity ? kActionSet : kActionClear, "", "", "");
}

void AdvisoriesClear(AdvisoryState& s, AlertSink& out) {
  // One slot at a time is set: the one last posted.
  if (s.postedSlot != 0xFF) postClear(s, out, s.postedSlot);
  s.armed = s.atTurn = s.pending = 0;
  s.holdAhead = 0;
  s.storedDist = s.storedTotal = 0;
  s.holdDownCounter = 0;
  WaypointAlert(s, out, 0);
}

double PathLeftToFix(double dist, double relBearing, double radius) {
  // On the plane about the aircraft, its track up and the fix to the right (a turn to the left
  // mirrors it): the turn's centre a radius to the right.
  const double x = dist * std::fabs(std::sin(relBearing)), y = dist * std::cos(relBearing);
  const double fromCentre = std::hypot(x - radius, y);
  if (!(radius > 0) || fromCentre < radius) return radius > 0 ? -1.0 : dist;
  const double straight = std::sqrt(fromCentre * fromCentre - radius * radius);
  // The track as the turn ends, on the tangent from the circle to the fix, and the turn to it.
  double turn = std::atan2(x - radius, y) + std::asin(radius / fromCentre);
  turn = std::fmod(turn + 4 * M_PI, 2 * M_PI);
  return radius * turn + straight;
}

float FinalFixReach(uint16_t groundSpeed) {
  uint16_t bank = kBankLimit;
  const double radius = ComputeTurn(groundSpeed, &bank);
  return static_cast<float>(std::max(0.5, std::isfinite(radius) ? 2.0 * radius : 0.0));
}

void LegAdvisories(AdvisoryState& s, const AdvisoryInputs& in, AlertSink& out) {
  if (in.mode == kSeqModeDisco) return;
  if (s.atTurn) {
    holdDown(s, in, out);
    return;
  }
  // The final fix passed, on the path or beside it: the arrival is announced there and then.
  if (in.arrived && (EndPath(in.leg->active).transType() == TT_END || in.suspendedAtFix)) {
    advisory(s, in, out, 0.0f, 0.0f);
    return;
  }
  const GuidanceLeg& g = *in.leg;
  const NavLeg& A = g.active;
  const GuidanceFix& fix = *in.fix;
  const fp::SequenceState& seq = *in.seq;
  // 1. Bearing and distance to the leg's end, the leg-end turn.
  uint16_t b = in.guidance->u16(G::kWptBearing);
  float dist = in.guidance->f32(G::kWptDist);
  if (!std::isfinite(dist)) dist = 0;
  s.holdDownMargin = 100;
  s.holdOrPturn = 0;
  const PathSegment& out2 = EndPath(A);
  const uint32_t k = out2.count() > 0 ? std::min<uint32_t>(out2.count() - 1u, PathSegment::kMaxElements - 1) : 0;
  const PathElement& ek = out2.element(k);
  float lead = 0;
  int64_t r = 0;
  const uint32_t exit = out2.transType();
  // 2. The reference angle and the turn data by the leg's exit.
  switch (exit) {
    case TT_FLYBY:
    case TT_STEEP:
      if (in.mode == 0) {
        const int32_t change = FoldTenths(static_cast<int64_t>(ek.course()) - fix.track);
        r = static_cast<int64_t>(ek.course()) + 3600 - b;
        const float xtk = in.guidance->f32(G::kXtk);
        if (exit == TT_STEEP || (std::isfinite(xtk) && xtk < 0.15f)) s.turn.direction = ek.turnDir();
        else s.turn.direction = change >= 51 ? 2 : change <= -51 ? 1 : 0;
        uint16_t bank = out2.bank();
        if (g.hasNext && g.next.type() == fp::NL_AF)
          bank = BankForRadius(fix.groundSpeed, static_cast<uint16_t>(std::lround(ek.radius() * 10.0f)));
        float radius = 0, anticipation = 0;
        ComputeTurnAnticipation(fix.groundSpeed, &bank, static_cast<int16_t>(change), in.altitudeFt, A.basePhase(),
                                &radius, &anticipation);
        lead = std::isfinite(anticipation) ? anticipation : 0.0f;
        if (ek.initDist() / 100.0f < lead) lead = ek.initDist() / 100.0f;
      } else {
        const int64_t tc = ek.trackChange();
        r = (out2.element(0).turnDir() == TURN_RIGHT ? ek.course() - tc : ek.course() + tc) + 4500 - b;
      }
      break;
    case TT_OVER:
    case TT_END:
    case TT_DISCO:
    case TT_PTKEND:
      r = static_cast<int64_t>(ek.course()) + 4500 - b;
      break;
    case TT_PTURN:
      if (in.mode == 0) {
        const uint32_t i = s.pending ? 4 : seq.segIndex;
        const uint32_t dir = LegTurnDir(A);
        s.turn.prefix = 0;
        if (i <= 1) {
          s.holdOrPturn = 1;
          const PathElement& e0 = out2.element(0);
          bearingTo(fix, e0.fromLat(), e0.fromLon(), &b, &dist);
          r = static_cast<int64_t>(g.hasNext ? BeginPath(g.next).element(0).course() : 0) + 4500 - b;
          s.turn.direction = dir == TURN_RIGHT ? TURN_LEFT : TURN_RIGHT;
          // The turn off the outbound course ends on the 45-degree leg (the leg's own course word
          // holds the inbound course).
          s.turn.trueCourse = out2.element(0).course();
          s.turn.shownCourse = norm(static_cast<int64_t>(s.turn.trueCourse) + A.magVar());
        } else if (i == 2) {
          s.holdOrPturn = 1;
          const PathElement& e1 = out2.element(1);
          bearingTo(fix, e1.toLat(), e1.toLon(), &b, &dist);
          r = static_cast<int64_t>(e1.course()) + 4500 - b;
          s.turn.direction = dir;
          s.turn.trueCourse = out2.element(2).course();
          s.turn.shownCourse = norm(static_cast<int64_t>(s.turn.trueCourse) + A.magVar());
        } else {
          const PathElement& e3 = out2.element(3);
          bearingTo(fix, e3.fromLat(), e3.fromLon(), &b, &dist);
          lead = out2.element(0).initDist() / 100.0f;
          r = static_cast<int64_t>(e3.course()) + 4500 - b;
          s.turn.direction = dir;
          s.turn.trueCourse = g.hasNext ? BeginPath(g.next).element(0).course() : 0;
          s.turn.shownCourse = norm(static_cast<int64_t>(s.turn.trueCourse) + (g.hasNext ? g.next.magVar() : 0));
          s.exitCourse = s.turn.trueCourse;
          if (s.pending) s.pendingTurn = s.turn;
        }
        refreshShown(s, A, &A);
      } else {
        b = norm(static_cast<int64_t>(fix.track) + 1800);
      }
      break;
    case TT_HOLD:
      s.holdOrPturn = 1;
      if (seq.segIndex == 1 || seq.segIndex == 3) {
        s.turn.prefix = 0;
        s.turn.direction = LegTurnDir(A);
        if (seq.segIndex == 1) {
          const PathElement& e1 = out2.element(1);
          bearingTo(fix, e1.toLat(), e1.toLon(), &b, &dist);
          r = static_cast<int64_t>(e1.course()) + 4500 - b;
          GetLegCourse(A, &s.turn.trueCourse);
        } else {
          r = static_cast<int64_t>(out2.element(3).course()) + 4500 - b;
          s.turn.trueCourse = out2.element(1).course();
        }
        s.turn.shownCourse = norm(static_cast<int64_t>(s.turn.trueCourse) + A.magVar());
        refreshShown(s, A, &A);
      } else {
        b = norm(static_cast<int64_t>(fix.track) + 1800);
      }
      break;
    case TT_PNAV:
      s.slot = ADV_SLOT_PILOT_NAV;
      s.armed = s.pending = 1;
      return;
    default:
      return;
  }
  if (exit != TT_PTURN && exit != TT_HOLD) refreshShown(s, A, g.hasNext ? &g.next : nullptr);
  // 3. Distance to the turn along the present track.
  const uint16_t c = norm(static_cast<int64_t>(b) + 3600 - fix.track);
  float D = 5000.0f;
  bool measured = false;  // D is what is left to fly to the final fix
  if ((c < 150 || c > 3450) && seq.phase != fp::SEG_BEGIN) {
    // Along the track to the line through the fix at angle `ref` from the bearing to it.
    const auto alongTo = [&](int64_t ref) {
      uint32_t B = static_cast<uint32_t>(((ref % 3600) + 3600) % 3600), C = c;
      float sideC = 0;
      float side = static_cast<float>(SolveTriangle(&B, dist, &C, &sideC));
      if (!std::isfinite(side) || dist < side || B + C < 150 || A.type() == fp::NL_AF || A.type() == fp::NL_RF)
        side = dist;
      return side;
    };
    D = alongTo(r);
    // A fly-by's line is the course after the turn. While the aircraft still converges on the
    // leg (after an intercept), the track meets that line well before the fix when the turn is
    // small, or absent before a discontinuity, where it is the leg itself: the turn comes only
    // after the leg is captured. The distance is then the one to the fix's abeam line.
    if (exit == TT_FLYBY || exit == TT_STEEP) {
      const float abeam = alongTo(static_cast<int64_t>(g.legCourse) + 4500 - b);
      if (D < abeam - lead) D = abeam;
    }
  } else if ((exit == TT_END || in.suspendedAtFix) && seq.phase != fp::SEG_BEGIN && in.turnBankDeg > 0 &&
             fix.groundSpeed > 0) {
    // The final fix off the track, the aircraft turning to it (or back round to it): the count is
    // what is left to fly, the turn at the steering's bank and the straight after it. None while
    // the fix lies inside that turn (the aircraft is first taken wide of it), unless the fix is
    // ahead and the track passes it within the pass allowance (0.03 nm and 0.75 s of flight): it
    // is reached abeam then, and the count runs to abeam it.
    const double off = FoldTenths(c) * 0.1 * db::kDegToRad;
    const double left = PathLeftToFix(dist, off, TurnRadiusAtBank(fix.groundSpeed, in.turnBankDeg));
    const double allowance = 0.03 + fix.groundSpeed / 10.0 * 0.75 / 3600.0;
    measured = true;
    if (left >= 0)
      D = static_cast<float>(left);
    else if ((c < 900 || c > 2700) && std::fabs(dist * std::sin(off)) <= allowance)
      D = static_cast<float>(dist * std::cos(off));
  } else if (exit == TT_END && seq.phase != fp::SEG_BEGIN && (c < 900 || c > 2700)) {
    // The final fix off the track ahead: the arrival comes abeam it, on the aircraft's own track,
    // when that passes within reach of the fix.
    const double off = c * 0.1 * db::kDegToRad;
    if (std::fabs(dist * std::sin(off)) <= FinalFixReach(fix.groundSpeed) / 2.0)
      D = static_cast<float>(dist * std::cos(off));
  }
  // 4. The advisory. The last leg's fix is reached when the guidance finds it passed (in.arrived,
  // taken above): until then the count stops a second short of it, wherever the aircraft turns.
  // So is a hold's fix the aircraft leaves the hold at, laid out as a course to it, as the plan's
  // last fix (an exit of END).
  const uint32_t type = A.type();
  const bool toFix = type == fp::NL_TF || type == fp::NL_DF || type == fp::NL_CF || type == fp::NL_RF ||
                     type == fp::NL_AF || type == fp::NL_HA || type == fp::NL_HF || type == fp::NL_HM;
  const float least =
      (exit == TT_END && toFix) || in.suspendedAtFix ? static_cast<float>(fix.groundSpeed / 10.0 / 3600.0) : 0.0f;
  if (D - lead <= 1000.0f) advisory(s, in, out, D - lead, D, least, measured);
  else advisory(s, in, out, kFar, kFar, least, measured);
}

}  // namespace nav
