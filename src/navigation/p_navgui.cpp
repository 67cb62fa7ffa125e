#include "navigation/p_navgui.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "database/geodesy.h"
#include "database/magvar.h"
#include "database/records.h"
#include "flightplan/fp_console.h"
#include "navigation/cdi_output.h"
#include "navigation/lateral_guidance.h"
#include "navigation/leg_paths.h"
#include "navigation/p_navexe.h"
#include "navigation/p_positi.h"
#include "navigation/roll_steering.h"
#include "navigation/turn_geometry.h"
#include "runtime/altitude_data.h"
#include "runtime/cdts.h"
#include "runtime/cio.h"
#include "runtime/gps_data.h"
#include "runtime/port/hw.h"
#include "runtime/process_ids.h"
#include "runtime/watchdog.h"

namespace nav {

namespace {

using G = GuidanceData;
using fp::NavLeg;

constexpr const char* kSource = "p_navgui";
enum : int { kStarting = 1, kRunning = 2 };  // the process frame starts in state 1
constexpr float kMaxSeqXtd = 1.0f;

rt::SdlProcess proc;
NavguiData d;
std::unique_ptr<fp::NavPlan> planCopy;

fp::NavPlan& plan() {
  if (!planCopy) planCopy = std::make_unique<fp::NavPlan>();
  return *planCopy;
}

// ---------------------------------------------------------------- signals
void sendState(uint32_t signal) {
  uint8_t* s = rt::g2s_alloc(kSequenceSignalBytes);
  if (!s) {
    rt::errReport(1, 0, "F000", kSource, __LINE__, "MEMORY ALLOC ERROR");
    return;
  }
  fp::SequenceStateWrite(d.seq, s + kSigPayload);
  rt::g2s_output(signal, proc.self, rt::kNavexeProcess, s);
}
void sendU32(uint32_t signal, uint32_t value) { rt::g2s_send_u32(signal, proc.self, rt::kNavexeProcess, value); }

// The advisories' messages, signals and discretes as the process sends them.
class GuidanceAlertSink final : public AlertSink {
 public:
  void post(uint8_t slot, uint8_t kind, uint8_t action, const char* l1, const char* l2, const char* l3) override {
    if (uint8_t* s = rt::g2s_alloc(rt::kMsgPostSize)) {
      BuildMsgPost(s, slot, kind, action, l1, l2, l3);
      rt::g2s_output(rt::MSG_SIG_POST, proc.self, rt::kMsgProcess, s);
    }
  }
  void signal(uint32_t number, rt::ProcessId to, const uint8_t* payload, uint32_t bytes) override {
    if (uint8_t* s = rt::g2s_alloc(rt::kSignalHeader + bytes)) {
      std::memcpy(s + rt::kSignalHeader, payload, bytes);
      rt::g2s_output(number, proc.self, to, s);
    }
  }
  void discrete(uint16_t number, uint8_t state) override { rt::DiscreteWrite(number, state); }
};
GuidanceAlertSink alertSink;
constexpr uint32_t kSeqModeDiscontinuity = 4;  // sequencing stopped on a discontinuity
constexpr uint32_t kSeqModeSuspended = 1;      // sequencing suspended by the pilot (SUSP)

void requestSequence() {
  AdvisoriesClear(d.advisory, alertSink);
  sendState(NAVEXE_SIG_LEG_SEQUENCE);
  d.awaitingLeg = 1;
  d.coolDown = kSeqCoolDown;
}

// ---------------------------------------------------------------- small geometry
GuidanceLeg& L() { return d.leg; }
NavLeg& active() { return d.leg.active; }
uint32_t exitTrans() { return EndPath(active()).transType(); }
uint32_t entryTrans() { return BeginPath(active()).transType(); }
bool passed(const SeqLine& line) { return SeqTest(line, d.fix.lat, d.fix.lon, d.fix.track, kMaxSeqXtd) != 0; }
// A line's course (taken at its point) as it runs abeam the aircraft, for comparing the track
// with: near a pole the meridians turn a course within a few miles.
uint16_t courseHere(const SeqLine& line) { return CourseAbeam(line.toWpt, line.nextCrs, d.fix.lat, d.fix.lon); }
int16_t trackDiff(uint16_t a, int32_t b) {
  int16_t r = 0;
  TrackDiff(a, b, &r);
  return r;
}
void setF(uint32_t at, float v) { d.guidance.setF32(at, v); }
void setU16(uint32_t at, int32_t v) { d.guidance.setU16(at, NormTenths(v)); }
void setU32(uint32_t at, uint32_t v) { d.guidance.setU32(at, v); }
float getF(uint32_t at) { return d.guidance.f32(at); }

// ---------------------------------------------------------------- altitude
bool altitudeReached() {
  const rt::AltitudeData& a = *reinterpret_cast<const rt::AltitudeData*>(d.altitude);
  if (d.altitudeFresh && a.u8(rt::AltitudeData::kSource) != 4) {
    d.noAltitudeCycles = 0;
    const uint32_t w = active().u32(NavLeg::kAltitude);
    const uint32_t value = w & db::kAltValueMask;
    if (w & db::kAltFlightLevel) return std::lround(a.f32(rt::AltitudeData::kPresAltFt)) >= static_cast<long>(value) * 100;
    return std::lround(a.f32(rt::AltitudeData::kBaroAltFt)) >= static_cast<long>(value);
  }
  ++d.noAltitudeCycles;
  return d.mode == kSeqModeNormal && d.noAltitudeCycles >= 3;
}

// ---------------------------------------------------------------- segment tests
bool holdJoin() {
  fp::SequenceState& s = d.seq;
  if (s.holdEntry == fp::HE_DIRECT_3) {
    s.segIndex = 1;
    L().holdEntered = 1;
  } else {
    s.segIndex = 3;
  }
  s.phase = fp::SEG_END;
  s.holdEntry = 0;
  s.entryInProgress = 0;
  sendState(NAVEXE_SIG_GUIDANCE_STATE);
  return false;
}

bool testSegment(const GuidanceSegment& g) {
  switch (g.kind) {
    case SEG_START_OR_END: return passed(g.start) || passed(g.end);
    case SEG_END: return passed(g.end);
    case SEG_END_ON_TRACK: return passed(g.end) && std::abs(trackDiff(d.fix.track, courseHere(g.end))) < 600;
    case SEG_ALTITUDE: return altitudeReached();
    case SEG_MANUAL: return d.mode == kSeqModeNormal;
    case SEG_HOLD_JOIN: return holdJoin();
    case SEG_END_OR_MANUAL: return passed(g.end) || d.mode == kSeqModeNormal;
    case SEG_ARC_END: {
      if (!passed(g.end)) return false;
      const WptRec c = LegArcCentre(active());
      float dist = 0;
      uint16_t brg = 0;
      BearingTenths(c.lat, c.lon, d.fix.lat, d.fix.lon, &dist, &brg);
      return std::abs(trackDiff(brg, g.start.nextCrs)) < 100 && std::abs(trackDiff(d.fix.track, courseHere(g.end))) < 600;
    }
    case SEG_START_AND_END: return passed(g.end) && passed(g.start);
    case SEG_END_OR_NEAR: {
      if (passed(g.end)) return true;
      const float near = 2.0f * EndPath(active()).element(0).initDist() / 100.0f;
      return getF(G::kWptDist) < near && passed(g.start);
    }
    default:
      rt::errReport(1, 0, "F0FF", kSource, __LINE__, "Unexpected ANSWER.");
      return false;
  }
}

uint32_t holdCount() { return EndPath(active()).count(); }

void holdExit() {
  bool exit = d.mode == kSeqModeNormal;
  if (active().type() == fp::NL_HA) exit = exit || (altitudeReached() && L().holdEntered);
  if (active().type() == fp::NL_HF) exit = exit || (L().holdEntered && d.seq.segIndex == 3);
  if (exit && d.seq.segIndex != 0 && !d.awaitingLeg) requestSequence();
}

// The final leg's end. Its fix is reached when the aircraft passes abeam it on its own track after
// closing on it within reach (FinalFixReach), wherever the path took it: then it goes no nearer.
// Otherwise the end line ends the leg. Only legs that end at a fix have one.
bool endsAtFix(uint32_t type) {
  return type == fp::NL_TF || type == fp::NL_DF || type == fp::NL_CF || type == fp::NL_RF || type == fp::NL_AF;
}
// The active leg's type as it is flown: a hold the pilot has left (its racetrack given up, the
// leg ending at its fix) is a course to that fix. With nothing after it in the route, the route's
// last fix is arrived at there; with a route after it, the fix is flown to and by as any fix on
// the way, even where the aircraft was put past the hold's inbound line before it was left.
uint32_t flownAs() {
  const uint32_t type = active().type();
  const bool hold = type == fp::NL_HA || type == fp::NL_HF || type == fp::NL_HM;
  return hold && exitTrans() != TT_HOLD ? static_cast<uint32_t>(fp::NL_CF) : type;
}
// Distance (nm) and bearing (tenths of a degree) from the aircraft to w; false when unknown.
bool fromAircraft(const WptRec& w, float* dist, uint16_t* brg) {
  BearingTenths(d.fix.lat, d.fix.lon, w.lat, w.lon, dist, brg);
  return std::isfinite(*dist);
}
// Within 90 degrees of the aircraft's own track.
bool aheadOnTrack(uint16_t brg) { return std::abs(trackDiff(d.fix.track, brg)) < 900; }
// What the aircraft flies while it rolls into a turn (4.6 s to 23 degrees at 5 degrees a second).
double rollInNm() { return d.fix.groundSpeed / 10.0 * 4.6 / 3600.0; }
// How far a point `dist` away, `side` radians off the track, lies from the centre of a turn of
// `radius` towards it.
double fromTurnCentre(double dist, double radius, double side) {
  return std::sqrt(std::max(0.0, dist * dist + radius * radius - 2 * dist * radius * std::sin(side)));
}

constexpr uint32_t kHomingAt = 1, kHomingWiden = 2;
RollParameters rollParameters();
double passAllowance();

// How far beside a fix the aircraft may go by it and still have flown over it: the resolution
// of a position, and what it flies in three quarters of a guidance cycle of a second.
double passTolerance() { return 0.03 + d.fix.groundSpeed / 10.0 * 0.75 / 3600.0; }
// Legs the aircraft can be steered straight at their fix on (an arc is flown round its centre).
bool homedLeg(uint32_t type) { return endsAtFix(type) && type != fp::NL_RF && type != fp::NL_AF; }
// How far beside the aircraft's track a fix `dist` away at bearing `brg` lies: the distance it
// goes by the fix when the fix is abeam or behind.
double besideTrack(float dist, uint16_t brg) {
  return std::fabs(dist * std::sin(trackDiff(brg, d.fix.track) * 0.1 * db::kDegToRad));
}

// The fix passed on the aircraft's own track: abeam it, after closing on it within reach, and
// over it. One gone by wider than that (a turn that could not reach it, a way in from beside it)
// has not been passed: the aircraft is flown round and back to it, wide enough for a turn at the
// bank limit to bring it over the fix (steerAtFinalFix).
bool fixPassedOnTrack() {
  float dist = 0;
  uint16_t brg = 0;
  if (!fromAircraft(active().to(), &dist, &brg) || d.fix.groundSpeed == 0) return false;
  const bool within = dist <= FinalFixReach(d.fix.groundSpeed);
  const bool ahead = aheadOnTrack(brg);
  if (!within) {
    d.closing = 0;
    return false;
  }
  if (ahead) {
    d.closing = 1;
    return false;
  }
  if (d.closing == 0) return false;
  if (!homedLeg(flownAs()) || besideTrack(dist, brg) <= passAllowance()) return true;
  d.closing = 0;
  d.homing = kHomingWiden;
  return false;
}

bool finalFixPassed() { return d.arrived || fixPassedOnTrack(); }

// Sequencing suspended by the pilot on a leg to a fix on the way: the aircraft goes no further
// along the route, so that fix is flown to and over as the route's last fix is (steerAtFinalFix)
// and arrived at as it is passed; past it the leg's line is flown on.
bool suspendedAtFix() {
  const uint32_t exit = exitTrans();
  return d.mode == kSeqModeSuspended && homedLeg(active().type()) &&
         (exit == TT_FLYBY || exit == TT_STEEP || exit == TT_OVER);
}

// Tenths of a knot below which the aircraft has no track of its own.
constexpr uint16_t kMovingTenthsKt = 11;

bool finalFixAhead() {
  float dist = 0;
  uint16_t brg = 0;
  return fromAircraft(active().to(), &dist, &brg) && d.fix.groundSpeed != 0 && aheadOnTrack(brg);
}

bool sequenceSegmentsByPhase();

// The turn (radians) at the active leg's fix onto the next leg; false where either leg has no
// course of its own there.
bool turnAtFix(double* turn) {
  if (!L().hasNext) return false;
  const WptRec from = active().from(), to = active().to(), on = L().next.to();
  float inLength = 0, outLength = 0;
  uint16_t back = 0, out = 0;
  BearingTenths(to.lat, to.lon, from.lat, from.lon, &inLength, &back);
  BearingTenths(to.lat, to.lon, on.lat, on.lon, &outLength, &out);
  if (!std::isfinite(inLength) || !std::isfinite(outLength) || inLength < 0.05f || outLength < 0.05f) return false;
  *turn = std::fabs(trackDiff(out, NormTenths(back + 1800)) * 0.1 * db::kDegToRad);
  return true;
}
double byFixAllowance(double turn);
// How near the aircraft must come by the active leg's fix: over the last fix; by a fix on the way
// as near as the turn at the bank limit onto the next leg passes it.
double passAllowance() {
  double turn = 0;
  if (exitTrans() == TT_END || suspendedAtFix() || !turnAtFix(&turn)) return passTolerance();
  return std::max(passTolerance(), byFixAllowance(exitTrans() == TT_OVER ? 0.0 : turn));
}

// How far before the active leg's fix the turn after it starts (0 without a turn there): the
// aircraft in that turn is no farther from the fix.
double turnStartNm() {
  const PathSegment& out = EndPath(active());
  if (out.count() == 0) return 0;
  const WptRec to = active().to();
  const PathElement& e = out.element(0);
  float start = 0;
  uint16_t way = 0;
  BearingTenths(to.lat, to.lon, e.fromLat(), e.fromLon(), &start, &way);
  return std::isfinite(start) ? start : 0;
}

// How far from a fix the aircraft may be as the active leg ends there and still have come by it:
// the turn of `turn` radians at the bank limit cuts the corner by r (1 / cos(turn / 2) - 1) (r the
// wider of the turns at the speed flown and at the leg's own speed), and the roll-in, a pass over
// the fix and a second's flight more. A steep turn (a near reversal, or one too wide for its legs)
// begins where its arc is laid on the leg, before the fix: flown from there it comes no farther
// from the fix than that start, however sharp it is.
double byFixAllowance(double turn) {
  // Each turn from the bank limit: a slow turn's standard rate lowers its own bank, which would
  // widen the other turn many times over.
  uint16_t bankNow = kBankLimit, bankLeg = kBankLimit;
  const double radius = std::max(ComputeTurn(d.fix.groundSpeed, &bankNow),
                                 ComputeTurn(std::min<uint32_t>(LegSpeed(active()), 0xFFFF), &bankLeg));
  if (!std::isfinite(radius)) return 1e9;
  double cut = turn < 170.0 * db::kDegToRad ? radius * (1.0 / std::cos(turn / 2) - 1.0) : 1e9;
  if (exitTrans() == TT_STEEP) {
    const PathElement& e = EndPath(active()).element(0);
    const WptRec to = active().to();
    float start = 0;
    uint16_t way = 0;
    BearingTenths(to.lat, to.lon, e.fromLat(), e.fromLon(), &start, &way);
    if (std::isfinite(start)) cut = std::min(cut, static_cast<double>(start));
  }
  return cut + rollInNm() + passTolerance() + d.fix.groundSpeed / 10.0 / 3600.0;
}

// Before the turn onto a final straight leg: where that turn no longer fits the final leg at the
// speed now flown (a parallel track's rejoin laid out at a lower speed: the turn, begun for that
// speed, would carry the aircraft wide of the fix and round it), the aircraft leaves the leg for
// the final fix while the fix is still well within reach, as the fix comes to a turn radius beyond
// the circle of a turn towards it at the bank limit after the roll-in (a fix ahead is then flown
// over, the steering's own lag taken up by that margin); the final leg then starts steered at it.
bool leaveForFinalFix() {
  const GuidanceLeg& g = L();
  if (d.arrived || d.awaitingLeg || d.mode != kSeqModeNormal || exitTrans() != TT_FLYBY || !g.hasNext) return false;
  const NavLeg& next = g.next;
  if (next.type() != fp::NL_TF || EndPath(next).transType() != TT_END || d.fix.groundSpeed < kMovingTenthsKt)
    return false;
  const WptRec from = next.from(), to = next.to(), start = active().from();
  float dist = 0, lineLength = 0, legLength = 0;
  uint16_t brg = 0, lineCourse = 0, back = 0;
  const bool known = fromAircraft(to, &dist, &brg);
  BearingTenths(from.lat, from.lon, to.lat, to.lon, &lineLength, &lineCourse);
  BearingTenths(from.lat, from.lon, start.lat, start.lon, &legLength, &back);
  if (!known || !std::isfinite(lineLength) || !std::isfinite(legLength) || lineLength < 0.05f)
    return false;
  uint16_t bank = kBankLimit;
  const double radius = ComputeTurn(d.fix.groundSpeed, &bank);
  if (!std::isfinite(radius)) return false;
  const double change = std::fabs(trackDiff(lineCourse, NormTenths(back + 1800)) * 0.1 * db::kDegToRad);
  if (radius * std::tan(std::min(change, 170.0 * db::kDegToRad) / 2) <= lineLength / 2) return false;
  const double side = std::fabs(trackDiff(brg, d.fix.track) * 0.1 * db::kDegToRad);
  if (side >= db::kPi / 2) return false;
  // Only by the fix the leg ends at: the aircraft does not leave a fix it has not come by.
  float byDist = 0;
  uint16_t byBrg = 0;
  if (!fromAircraft(from, &byDist, &byBrg) || byDist > byFixAllowance(change)) return false;
  return fromTurnCentre(dist, radius, side) <= 2 * radius + 2 * rollInNm();
}

// Steered at a fix `dist` away at bearing `brg`. Where the fix lies inside the circle of the
// tightest turn towards it (at the steering's bank limit), no turn brings the aircraft over it:
// steered at it, the aircraft would circle it for ever. It then flies on wings level until that
// turn, begun after rolling into it (at 3 degrees a second), comes round to the fix with room to
// spare, and turns back to it from there.
void steerHome(float dist, uint16_t brg) {
  const RollParameters k = rollParameters();
  const double bankDeg = std::min(k.bankPerKt * d.fix.groundSpeed / 200.0, k.bankLimit);
  const double tight = TurnRadiusAtBank(d.fix.groundSpeed, bankDeg);
  if (std::isfinite(tight) && tight > 0) {
    const double side = trackDiff(brg, d.fix.track) * 0.1 * db::kDegToRad;
    const double along = dist * std::cos(side), beside = std::fabs(dist * std::sin(side));
    const double tol = passAllowance();
    if (d.homing == kHomingWiden) {
      const double rollIn = d.fix.groundSpeed / 10.0 / 3600.0 * bankDeg / 3.0 / 2.0;
      if (std::hypot(along - rollIn, beside - tight) >= tight + tol + 0.1 * tight) d.homing = kHomingAt;
    } else if (std::hypot(along, beside - tight) < tight - tol && beside > tol) {
      d.homing = kHomingWiden;
    }
  }
  d.guidance.setU16(G::kSteeringTrack, d.homing == kHomingWiden ? d.fix.track : brg);
  setF(G::kSteeringXtk, 0);
  setU32(G::kSteeringXtkValid, 1);
  d.seq.roll = 0;
}

// A fix on the way the aircraft cannot come by along its leg's line: beside the line farther than
// the fix lies ahead along it (a join at 45 degrees would meet the line only past the fix: a turn
// onto a leg shorter than it at the speed flown, a way in from far beside the leg), not yet come
// by the fix, and beside the line by more than the fix may be passed. It is then steered at the
// fix and the leg ends as it passes it, rather than flown out along the line's extension past it
// and back.
bool cannotJoinBeforeFix() {
  const uint32_t exit = exitTrans();
  if (!homedLeg(active().type()) || (exit != TT_FLYBY && exit != TT_STEEP && exit != TT_OVER) || !L().hasNext ||
      d.mode != kSeqModeNormal || d.mode2 || d.fix.groundSpeed < kMovingTenthsKt || !d.legUnderway)
    return false;
  const WptRec from = active().from(), to = active().to();
  float dist = 0, lineLength = 0;
  uint16_t brg = 0, back = 0;
  BearingTenths(to.lat, to.lon, from.lat, from.lon, &lineLength, &back);
  if (!fromAircraft(to, &dist, &brg) || !std::isfinite(lineLength) || lineLength < 0.05f) return false;
  const double allowance = passAllowance();
  if (d.leastToFix >= 0 && d.leastToFix <= allowance) return false;
  const double rel = trackDiff(brg, NormTenths(back + 1800)) * 0.1 * db::kDegToRad;
  const double along = dist * std::cos(rel), off = std::fabs(dist * std::sin(rel));
  return off > allowance && off > std::max(along, 0.0);
}

// On the final leg, an aircraft too far beside the leg's line to join it before the fix (its
// intercept, about as long as the aircraft is off the line, and the two turns of at most a radius
// each would end past the fix) is steered straight at the fix: the line ends behind it, and a
// flight towards a point outside its turn circle comes to that point. A rejoin or a direct-to
// shorter than its turns at the speed flown still ends at the fix. Once begun, it lasts to the fix.
// An arc is flown round its centre to its fix: its line from start to end is no path.
void steerAtFinalFix() {
  if (leaveForFinalFix()) {
    requestSequence();
    d.homeOnNext = 1;
    return;
  }
  const uint32_t type = flownAs();
  if (!endsAtFix(type) || type == fp::NL_RF || type == fp::NL_AF) return;
  // A leg set up with the aircraft already past its end, to be flown to its fix (flownBackToFix),
  // is homed whatever comes after it.
  const uint32_t exit = exitTrans();
  const bool suspended = suspendedAtFix();
  if (d.arrived || (suspended && d.passedSuspended)) return;
  if (exit != TT_END && !suspended && d.homing == 0) {
    if (!cannotJoinBeforeFix()) return;
    d.homing = kHomingAt;
    d.closing = 0;
  }
  const WptRec from = active().from(), to = active().to();
  float dist = 0, lineLength = 0;
  uint16_t brg = 0, back = 0;
  const bool known = fromAircraft(to, &dist, &brg);
  BearingTenths(to.lat, to.lon, from.lat, from.lon, &lineLength, &back);
  if (!known || d.fix.groundSpeed == 0) return;
  if (d.homing == 0) {
    if (!std::isfinite(lineLength) || lineLength < 0.05f) return;
    const double rel = trackDiff(brg, NormTenths(back + 1800)) * 0.1 * db::kDegToRad;
    const double along = dist * std::cos(rel), off = std::fabs(dist * std::sin(rel));
    // Beyond the leg's end, beyond reach of the fix, heading back towards it (the plan taken up
    // there, or the aircraft put there): the line lies behind, and only the fix is left to fly to.
    if (along <= 0 && dist > FinalFixReach(d.fix.groundSpeed) && finalFixAhead()) {
      d.homing = kHomingAt;
    } else {
      uint16_t bank = kBankLimit;
      const double radius = ComputeTurn(d.fix.groundSpeed, &bank);
      if (!std::isfinite(radius) || along <= 0 || off < 0.1 || along >= off + 2 * radius) return;
      // Too far beside the line to join it before the fix: flown to the fix (taken wide first
      // where the fix lies inside the tightest turn towards it, steerHome), and over it.
      d.homing = kHomingAt;
    }
  }
  steerHome(dist, brg);
}

// A leg set up by a new plan with the aircraft already past its end and its fix behind: flown back
// to its fix where the pilot has just made the leg (a direct-to, a leg flown by hand), where the
// plan ends at that fix, where a hold at the fix follows, or where the fix lies beyond reach; the
// aircraft is steered straight at the fix and the leg ends as the fix is passed. Any other such
// leg (its fix just passed) is sequenced at once.
bool flownBackToFix() {
  const uint32_t type = flownAs();
  if (!endsAtFix(type) || type == fp::NL_RF || type == fp::NL_AF || d.fix.groundSpeed < kMovingTenthsKt ||
      finalFixAhead())
    return false;
  float dist = 0;
  uint16_t brg = 0;
  const bool far = fromAircraft(active().to(), &dist, &brg) && dist > FinalFixReach(d.fix.groundSpeed);
  return d.planNewLeg || exitTrans() == TT_END || far ||
         (L().hasNext && BeginPath(L().next).transType() == TT_ENTRY);
}

// A fix on the way (flown by or over) whose line the aircraft crossed without having come as near
// the fix as the turn at the bank limit passes it (a leg too short for its turns at the speed flown, a way in from far beside
// the leg): the aircraft has not come by the fix. It is steered at the fix, and the leg ends as it
// passes over it. Lines are taken as the turn passes them only near the fix.
bool turnedWide() {
  const uint32_t type = flownAs();
  const uint32_t exit = exitTrans();
  if (!homedLeg(type) || (exit != TT_FLYBY && exit != TT_STEEP && exit != TT_OVER) || !L().hasNext ||
      d.mode != kSeqModeNormal ||
      d.fix.groundSpeed < kMovingTenthsKt)
    return false;
  double turn = 0;
  if (d.leastToFix < 0 || !turnAtFix(&turn)) return false;
  return d.leastToFix > byFixAllowance(exit == TT_OVER ? 0.0 : turn);
}

// Follows the aircraft along the active leg every cycle, suspended or not: how near it has come
// to the leg's fix, and whether it was put elsewhere (a position no flight since the last cycle
// reaches), which starts the leg's flight afresh.
void trackLegProgress() {
  if (d.lastKnown) {
    float moved = 0;
    uint16_t way = 0;
    BearingTenths(d.lastLat, d.lastLon, d.fix.lat, d.fix.lon, &moved, &way);
    if (!std::isfinite(moved) || moved > 0.1 + d.fix.groundSpeed / 10.0 * 3.0 / 3600.0) {
      d.legUnderway = d.takenInFlight = d.cameByFix = 0;
      d.leastToFix = d.leastToNext = -1;
      // Put elsewhere, it has not closed on the fix on its own track: a fix behind it now was
      // not passed.
      d.closing = 0;
    }
  }
  d.lastLat = d.fix.lat;
  d.lastLon = d.fix.lon;
  d.lastKnown = 1;
  {
    float toFix = 0;
    uint16_t way = 0;
    const bool known = fromAircraft(active().to(), &toFix, &way);
    if (known && (d.leastToFix < 0 || toFix < d.leastToFix)) d.leastToFix = toFix;
    // The next fix is come by in the turn after the active one, not on the way to the active fix:
    // until the aircraft has gone by that fix (abeam or past it, as near as its turn allows), the
    // next one's least distance starts again from where the aircraft is. A loop flown to join a
    // short leg may pass the fix after it first, and that pass is no pass in the route's order.
    if (known && !d.cameByFix && d.leastToFix >= 0 && d.leastToFix <= passAllowance() && !aheadOnTrack(way)) d.cameByFix = 1;
    if (L().hasNext && fromAircraft(L().next.to(), &toFix, &way) &&
        (!d.cameByFix || d.leastToNext < 0 || toFix < d.leastToNext))
      d.leastToNext = toFix;
  }
}

bool sequenceSegments() {
  trackLegProgress();  // the aircraft where this cycle finds it, before any line is judged
  const bool finalLeg = exitTrans() == TT_END && endsAtFix(flownAs());
  // A fix on the way passed while sequencing was suspended stays passed: the leg ends there.
  // A hold at that fix is flown from the fix, though: sequencing resumed away from it, the
  // aircraft is steered back to the fix first, and the leg ends as it passes it.
  if (!finalLeg && d.passedSuspended) {
    float dist = 0;
    uint16_t brg = 0;
    if (d.mode == kSeqModeNormal && L().hasNext && BeginPath(L().next).transType() == TT_ENTRY &&
        fromAircraft(active().to(), &dist, &brg) && dist > passTolerance()) {
      setU32(G::kLateralValid, 1);
      d.passedSuspended = 0;
      d.homing = kHomingAt;
      d.closing = 0;
      return false;
    }
    return true;
  }
  const bool suspended = !finalLeg && suspendedAtFix();
  if (!finalLeg && d.homing) {
    const bool passed = fixPassedOnTrack();
    if (passed && suspended) {
      d.passedSuspended = 1;
      d.homing = 0;
    }
    return passed;
  }
  if (finalLeg && finalFixPassed()) {
    setU32(G::kLateralValid, 1);
    d.arrived = 1;
    // Past the fix the leg's own line is flown on, as beyond the end line.
    if (d.seq.phase != fp::SEG_MAIN) {
      d.seq.phase = fp::SEG_MAIN;
      d.seq.segIndex = 0;
      sendState(NAVEXE_SIG_GUIDANCE_STATE);
    }
    return true;
  }
  const bool done = sequenceSegmentsByPhase();
  if (done && d.mode2 && d.homing == 0 && flownBackToFix()) {
    d.homing = kHomingAt;
    d.closing = 0;
    return false;
  }
  // Only a line crossed in flight (on this leg, or on the leg before as its turn carried the
  // aircraft on): a leg found finished as the aircraft begins to move, where it was put, or as a
  // new plan is taken up, is sequenced or flown back as such a leg is (flownBackToFix).
  if (done && !finalLeg && d.homing == 0 && (d.legUnderway || d.takenInFlight) && !d.mode2 && turnedWide()) {
    d.homing = kHomingAt;
    d.closing = 0;
    return false;
  }
  if (!done && d.fix.groundSpeed >= kMovingTenthsKt) d.legUnderway = 1;
  if ((!finalLeg && !suspended) || !done) return done;
  // Past the end line with the fix still ahead on the aircraft's own track (a path it could not
  // hold, or a leg it came to from far beside it, put it there), or steered at the fix whatever
  // line it crosses: the fix is reached where the aircraft passes abeam it. An aircraft standing still (no track: below the speed the times to go need) passes nothing,
  // wherever it stands: at power-on beyond a stored plan's end it has not arrived.
  if (d.fix.groundSpeed < kMovingTenthsKt || finalFixAhead() || d.homing) return false;
  // Beyond the end line out of reach of the fix, heading away (the aircraft put there, or a path
  // that took it wide): it has passed nothing; it is steered back at the fix and arrives there.
  float dist = 0;
  uint16_t brg = 0;
  if (fromAircraft(active().to(), &dist, &brg) && dist > FinalFixReach(d.fix.groundSpeed)) {
    d.homing = kHomingAt;
    d.closing = 0;
    return false;
  }
  // Over the end line beside the fix, wider than a pass over it: flown round and back to it.
  if (homedLeg(flownAs()) && std::isfinite(dist) && besideTrack(dist, brg) > passTolerance()) {
    d.homing = kHomingWiden;
    d.closing = 0;
    return false;
  }
  // Over the end line on its own track through the fix without having come over it (put past it):
  // turned back, it arrives as it passes it. Flown over it, a cycle's position lay within a pass
  // over it and half a cycle's flight.
  if (homedLeg(flownAs()) && d.leastToFix > passTolerance() + d.fix.groundSpeed / 10.0 * 0.5 / 3600.0) {
    d.homing = kHomingAt;
    d.closing = 0;
    return false;
  }
  if (suspended)
    d.passedSuspended = 1;
  else
    d.arrived = 1;
  return true;
}

bool sequenceSegmentsByPhase() {
  fp::SequenceState& s = d.seq;
  setU32(G::kLateralValid, 1);
  switch (s.phase) {
    case fp::SEG_BEGIN: {
      const uint32_t count = BeginPath(active()).count();
      const uint32_t m = count > 0 ? count - 1 : 0;
      const uint32_t idx = std::min<uint32_t>(s.segIndex, PathSegment::kMaxElements - 1);
      if (testSegment(L().entry[idx])) {
        ++s.segIndex;
        bool done = false;
        if (s.segIndex >= m + 1) {
          s.phase = fp::SEG_MAIN;
          s.segIndex = 0;
          done = testSegment(L().track);
        }
        sendState(NAVEXE_SIG_GUIDANCE_STATE);
        return done;
      }
      bool done = false;
      const uint32_t t = entryTrans();
      if (idx < m && (t == TT_CFDTO || t == TT_ENTRY) && testSegment(L().entry[m])) {
        s.phase = fp::SEG_MAIN;
        s.segIndex = 0;
        done = testSegment(L().track);
        sendState(NAVEXE_SIG_GUIDANCE_STATE);
      }
      if (t == TT_ALT) done = testSegment(L().track);
      // A leg whose end line is already crossed while its entry turn is still to be flown (the
      // aircraft put beyond its end; on the route's last leg, also a way in that took it there):
      // the turn's lines may never be crossed there. The leg goes on to its track: the last one
      // has the aircraft flown back to its fix or arrived, any other is left as found finished.
      const bool lastLeg = exitTrans() == TT_END && endsAtFix(flownAs());
      const uint32_t k = L().track.kind;
      if (!done && t != TT_ALT && (lastLeg || !d.legUnderway) && (k == SEG_END || k == SEG_END_OR_NEAR) &&
          testSegment(L().track)) {
        s.phase = fp::SEG_MAIN;
        s.segIndex = 0;
        sendState(NAVEXE_SIG_GUIDANCE_STATE);
        done = true;
      }
      return done;
    }
    case fp::SEG_MAIN: {
      const bool done = testSegment(L().track);
      if (s.phase != fp::SEG_MAIN) return done;  // the hold was joined
      if (done && holdCount() > 0 && d.mode == kSeqModeNormal) {
        s.phase = fp::SEG_END;
        s.segIndex = 0;
        sendState(NAVEXE_SIG_GUIDANCE_STATE);
        return holdCount() == 1 ? testSegment(L().hold[0]) : false;
      }
      // The leg-end segment exists only with a turn after the leg; without one the track segment
      // ends the leg (the segment slot still holds an earlier leg's).
      if (exitTrans() == TT_FLYBY && holdCount() > 0 && (d.mode == kSeqModeNormal || d.mode2))
        return testSegment(L().hold[0]);
      return done;
    }
    case fp::SEG_END: {
      const uint32_t idx = std::min<uint32_t>(s.segIndex, 3);
      if (testSegment(L().hold[idx])) {
        ++s.segIndex;
        PathSegment& out = EndPath(active());
        if (exitTrans() == TT_HOLD && (s.segIndex == 2 || s.segIndex == 4)) {
          const float r = out.element(s.segIndex % 4).radius();
          out.setBank(BankForRadius(d.fix.groundSpeed, static_cast<uint16_t>(std::lround(r * 10.0f))));
        }
        if (s.segIndex < holdCount()) {
          sendState(NAVEXE_SIG_GUIDANCE_STATE);
          return false;
        }
        if (exitTrans() == TT_HOLD) {
          L().holdEntered = 1;
          s.segIndex = 0;
          sendState(NAVEXE_SIG_GUIDANCE_STATE);
          return false;
        }
        --s.segIndex;
        return true;
      }
      if (exitTrans() == TT_HOLD) holdExit();
      if (exitTrans() == TT_PTURN && holdCount() > 0) return testSegment(L().hold[holdCount() - 1]);
      return false;
    }
    default:
      rt::errReport(1, 0, "F0FF", kSource, __LINE__, "Unexpected ANSWER.");
      return false;
  }
}

// ---------------------------------------------------------------- lateral guidance
// The great-circle leg from its from point to its to point: cross-track and desired track.
void legLine() {
  const WptRec a = active().from(), b = active().to();
  float xtd = 0;
  CrossTrackDist(a.lat, a.lon, d.fix.lat, d.fix.lon, b.lat, b.lon, &xtd);
  setF(G::kXtk, xtd);
  float range = 0, ab = 0, ba = 0;
  uint16_t toB = 0, dep = 0, back = 0;
  BearingTenths(d.fix.lat, d.fix.lon, b.lat, b.lon, &range, &toB);
  BearingTenths(a.lat, a.lon, b.lat, b.lon, &ab, &dep);
  BearingTenths(b.lat, b.lon, a.lat, a.lon, &ba, &back);
  if (ab < 0.01f) return;
  int16_t dtk = static_cast<int16_t>(d.guidance.u16(G::kDtk));
  // To the fix while it lies ahead on the leg's course; from it once it is behind (a leg that
  // stays active past its fix: the last leg, or sequencing held). The course is the leg's abeam
  // the aircraft, as is the desired track within 5 nm of the fix: near a pole the meridians turn
  // the course at the fix by as much as the aircraft is round the pole from it (across the pole,
  // by half a turn).
  const uint16_t atFix = NormTenths(back + 1800);
  const uint16_t abeam = CourseAbeam(b, atFix, d.fix.lat, d.fix.lon);
  const uint32_t to = std::abs(trackDiff(NormTenths(toB), abeam)) < 900 ? 1 : 0;
  DesiredTrack(a.lat, a.lon, b.lat, b.lon, d.fix.lat, d.fix.lon, range, NormTenths(toB), NormTenths(dep),
               range <= 5.0f ? abeam : atFix, xtd, to, &dtk);
  setU16(G::kDtk, dtk);
}

bool withinQuarter(uint16_t course) {
  const WptRec w = active().to();
  float dist = 0;
  uint16_t brg = 0;
  BearingTenths(d.fix.lat, d.fix.lon, w.lat, w.lon, &dist, &brg);
  return std::abs(trackDiff(course, brg)) < 900;
}

void noGuidance(bool withDistance) {
  for (uint32_t at : {G::kWptBearingValid, G::kXtkValid, G::kDtkValid, G::kRollValid}) setU32(at, 0);
  if (withDistance) setU32(G::kWptDistValid, 0);
}

void arcGuidance(float radius) {
  const NavLeg& l = active();
  const WptRec c = LegArcCentre(l);
  const uint32_t dir = LegTurnDir(l);
  float xtd = 0, remaining = 0;
  int16_t tangent = 0;
  RadialCrossTrack(d.fix.lat, d.fix.lon, c.lat, c.lon, radius, dir == TURN_RIGHT, &xtd, &tangent);
  uint32_t past = 0;
  const double togo = ArcDistance(d.fix.lat, d.fix.lon, l, EndPath(l).element(0), &past, &remaining);
  setF(G::kWptDist, static_cast<float>(togo));
  setF(G::kXtk, xtd);
  setU16(G::kDtk, tangent);
  d.seq.turnDir = dir;
  const int16_t bank = static_cast<int16_t>(BankForRadius(d.fix.groundSpeed, static_cast<uint16_t>(std::lround(radius * 10))));
  d.seq.roll = dir == TURN_LEFT ? static_cast<int16_t>(-bank) : bank;
}

bool legIndexOk(int i) { return i >= 0 && i < fp::kNavLegs; }

// The OBS leg's segments again for a new course, and the course told to the executive.
void rebuildObsLeg() {
  GuidanceLeg& g = L();
  BuildTrackSegment(g);
  if (EndPath(g.active).count() != 0 && legIndexOk(d.seq.leg)) BuildExitSegments(g, plan(), d.seq.leg);
  sendState(NAVEXE_SIG_GUIDANCE_STATE);
}

// "No valid OBS" / "input detected." / "OBS course frozen": raised while the OBS leg has no valid
// course from the NAV radio, cleared when it has one again (or another leg is set up).
constexpr uint8_t kMsgNotice = 2, kMsgClear = 0, kMsgSet = 1;
void noObsMessage(bool up) {
  if (up == (d.noObsShown != 0)) return;
  alertSink.post(rt::SLOT_NO_OBS, kMsgNotice, up ? kMsgSet : kMsgClear, "", "", "");
  d.noObsShown = up ? 1 : 0;
}

void obsGuidance() {
  NavLeg& l = active();
  // The OBS course: the NAV radio's OBS (whole degrees) while it is valid; else the course the leg
  // holds, frozen.
  const NavRadioRecord& radio = *reinterpret_cast<const NavRadioRecord*>(d.navRadio);
  uint16_t course = 0;
  if (d.navRadioFresh && radio.u32(NavRadioRecord::kValid) != 0) {
    noObsMessage(false);
    const uint16_t obs = NormTenths(int64_t{rt::rdU16(radio.b, NavRadioRecord::kObs)} * 10);
    if ((l.course() & 0x7FFF) != obs) {
      l.setCourse(static_cast<uint16_t>((l.course() & 0x8000) | obs));
      if (legIndexOk(d.seq.leg)) plan().leg[d.seq.leg].setCourse(l.course());
      d.seq.obsCourse = obs;
      rebuildObsLeg();
    }
    course = NormTenths(int32_t{obs} - 10 * d.variation);
  } else {
    noObsMessage(true);
    GetLegCourse(l, &course);
  }
  setU16(G::kDtk, course);
  const WptRec to = l.to();
  float xtd = 0;
  CrossTrackByCourse(to.lat, to.lon, d.fix.lat, d.fix.lon, course, &xtd);
  setF(G::kXtk, xtd);
  setU32(G::kLateralValid, passed(L().track.end) ? 0 : 1);
}

void trackGuidance() {
  switch (active().type()) {
    case fp::NL_AF: arcGuidance(fp::ProcLegRho(active()) / 10.0f); break;
    case fp::NL_RF: {
      const WptRec c = LegArcCentre(active()), to = active().to();
      float r = 0;
      uint16_t brg = 0;
      BearingTenths(c.lat, c.lon, to.lat, to.lon, &r, &brg);
      arcGuidance(r);
      break;
    }
    case fp::NL_CA: {
      const WptRec a = active().from();
      float xtd = 0;
      CrossTrackByCourse(a.lat, a.lon, d.fix.lat, d.fix.lon, L().legCourse, &xtd);
      setF(G::kXtk, xtd);
      setU16(G::kDtk, L().legCourse);
      setU32(G::kWptBearingValid, 0);
      break;
    }
    case fp::NL_HA:
    case fp::NL_HF:
    case fp::NL_HM: {
      const PathElement& in = EndPath(active()).element(3);
      float xtd = 0;
      CrossTrackDist(in.fromLat(), in.fromLon(), d.fix.lat, d.fix.lon, in.toLat(), in.toLon(), &xtd);
      setF(G::kXtk, xtd);
      setU16(G::kDtk, in.course());
      setU32(G::kLateralValid, withinQuarter(in.course()) ? 1 : 0);
      break;
    }
    case fp::NL_OB: obsGuidance(); break;
    case fp::NL_CF:
    case fp::NL_DF:
    case fp::NL_TF:
      legLine();
      break;
    case fp::NL_FM:
    case fp::NL_PI:
      legLine();
      setU32(G::kLateralValid, withinQuarter(d.guidance.u16(G::kDtk)) ? 1 : 0);
      break;
    case fp::NL_VA:
      noGuidance(false);
      break;
    default:
      noGuidance(true);
      break;
  }
}

void copyLegToSteering() {
  d.guidance.setU16(G::kSteeringTrack, d.guidance.u16(G::kDtk));
  setF(G::kSteeringXtk, getF(G::kXtk));
  setU32(G::kSteeringXtkValid, d.guidance.u32(G::kXtkValid));
}

// Steering along the circle about a roll-in record's steering centre once its start line is passed.
bool rollInSteering(const RollInRecord& r) {
  if (!passed(r.startLine)) return false;
  float xtd = 0;
  int16_t tangent = 0;
  RadialCrossTrack(d.fix.lat, d.fix.lon, r.ctrLat, r.ctrLon, r.radius, r.turnDir == TURN_RIGHT, &xtd, &tangent);
  setF(G::kSteeringXtk, xtd);
  setU16(G::kSteeringTrack, tangent);
  return true;
}

void holdEntryKind() {
  const GuidanceLeg& g = L();
  if (!g.hasNext || BeginPath(g.next).transType() != TT_ENTRY) return;
  const uint32_t kind = HoldEntryFor(d.fix.track, EndPath(g.next).element(3).course(), LegTurnDir(g.next));
  if (kind != d.seq.holdEntry || d.seq.entryInProgress == 0) {
    d.seq.holdEntry = kind;
    d.seq.entryInProgress = 1;
    sendState(NAVEXE_SIG_GUIDANCE_STATE);
  }
}

// One element of a path segment: an arc about its centre or a straight between its ends.
// `seg` holds the element, `legPhase` the element belongs to the leg's end (hold, procedure turn).
void flyElement(const PathSegment& seg, const PathElement& e, bool legEnd) {
  const uint32_t dir = e.turnDir();
  if (legEnd) setU16(G::kDtk, e.course());
  if (e.elemType() == kElemArc && (dir == TURN_LEFT || dir == TURN_RIGHT)) {
    float xtd = 0;
    int16_t tangent = 0;
    RadialCrossTrack(d.fix.lat, d.fix.lon, e.ctrLat(), e.ctrLon(), e.radius(), dir == TURN_RIGHT, &xtd, &tangent);
    setF(G::kXtk, xtd);
    setF(G::kSteeringXtk, xtd);
    setU16(G::kSteeringTrack, tangent);
    d.seq.turnDir = dir;
    d.seq.roll = dir == TURN_RIGHT ? static_cast<int16_t>(seg.bank()) : static_cast<int16_t>(-seg.bank());
    // The course out of the turn, taken at its end and as it runs abeam the aircraft (near a pole
    // the meridians turn the element's course, taken at its fix, by degrees within a few miles).
    const uint16_t outAtEnd = ArcEndCourse(e);
    WptRec end;
    end.lat = e.toLat();
    end.lon = e.toLon();
    const uint16_t out = CourseAbeam(end, outAtEnd, d.fix.lat, d.fix.lon);
    const int32_t raw = std::abs(static_cast<int32_t>(out) - d.fix.track);
    bool over;
    if (legEnd) {
      const uint32_t t = exitTrans();
      over = (t == TT_HOLD || t == TT_PTURN) && (raw < 150 || raw > 3450);
      if (!over && e.radius() <= 0.05f) d.seq.roll = 0;
    } else {
      over = !(e.radius() > 0.05f && d.seq.roll != 0 && raw >= 150 && raw < 3451);
    }
    if (over) {
      d.seq.roll = 0;
      d.guidance.setU16(G::kSteeringTrack, out);
      CrossTrackByCourse(e.toLat(), e.toLon(), d.fix.lat, d.fix.lon, outAtEnd, &xtd);
      setF(G::kSteeringXtk, xtd);
      if (!legEnd && entryTrans() == TT_DTO) BeginPath(active()).setBank(0);
    }
    return;
  }
  float xtd = 0;
  if (legEnd && e.elemType() == kElemArc) {
    const WptRec a = active().from(), b = active().to();
    CrossTrackDist(a.lat, a.lon, d.fix.lat, d.fix.lon, b.lat, b.lon, &xtd);
  } else {
    CrossTrackDist(e.fromLat(), e.fromLon(), d.fix.lat, d.fix.lon, e.toLat(), e.toLon(), &xtd);
  }
  setF(G::kXtk, xtd);
  d.guidance.setU16(G::kSteeringTrack, e.course());
  copyLegToSteering();
  d.guidance.setU16(G::kSteeringTrack, e.course());
}

void lateralGuidance() {
  d.seq.turnDir = 0;
  d.seq.roll = 0;
  d.antFlag = 0;
  fp::SequenceState& s = d.seq;
  switch (s.phase) {
    case fp::SEG_BEGIN: {
      const PathSegment& in = BeginPath(active());
      flyElement(in, in.element(std::min<uint32_t>(s.segIndex, PathSegment::kMaxElements - 1)), false);
      if (in.mainGuid()) trackGuidance();
      break;
    }
    case fp::SEG_MAIN:
      trackGuidance();
      copyLegToSteering();
      holdEntryKind();
      if ((exitTrans() == TT_FLYBY || exitTrans() == TT_PTURN) && holdCount() > 0 && d.mode == kSeqModeNormal &&
          rollInSteering(L().rollIn[0]))
        d.antFlag = 1;
      break;
    case fp::SEG_END: {
      const uint32_t t = exitTrans();
      const PathSegment& out = EndPath(active());
      if (d.mode == kSeqModeNormal || t == TT_HOLD) {
        if (t == TT_PTURN && s.segIndex == 0) {
          trackGuidance();
          copyLegToSteering();
        } else {
          const uint32_t k = t == TT_PTURN ? s.segIndex - 1u : s.segIndex;
          flyElement(out, out.element(std::min<uint32_t>(k, 3)), true);
          if (t == TT_HOLD || t == TT_PTURN) trackGuidance();
        }
      } else {
        trackGuidance();
        copyLegToSteering();
      }
      if (t == TT_PTURN) {
        if (s.segIndex == 2) rollInSteering(L().rollIn[2]);
      } else if (s.segIndex == 1 || s.segIndex == 3) {
        rollInSteering(L().rollIn[s.segIndex]);
      }
      break;
    }
    default:
      rt::errReport(1, 0, "F0FF", kSource, __LINE__, "Unexpected ANSWER.");
      break;
  }
}

// ---------------------------------------------------------------- filling GuidanceData
uint16_t magnetic(int32_t trueTenths) { return NormTenths(trueTenths + 10 * d.variation); }

// The steering law's constants as the flight-plan console holds them.
RollParameters rollParameters() {
  RollParameters k;
  const auto take = [](const char* name, double& v) {
    if (const double* p = fp::FpRollParameter(name)) v = *p;
  };
  take("FILTER", k.filter);
  take("RATE", k.rate);
  take("BANKPERKT", k.bankPerKt);
  take("BANKLIMIT", k.bankLimit);
  take("CAPTURE", k.capture);
  take("INTERCEPT", k.intercept);
  take("GAIN", k.gain);
  take("EXPONENT", k.exponent);
  take("RATEGAIN", k.rateGain);
  return k;
}

void bearingDistance(int32_t lat, int32_t lon, uint32_t brgAt, uint32_t distAt, bool reverse = false) {
  float dist = 0;
  uint16_t brg = 0;
  BearingTenths(d.fix.lat, d.fix.lon, lat, lon, &dist, &brg);
  if (reverse) {
    BearingTenths(lat, lon, d.fix.lat, d.fix.lon, &dist, &brg);
    brg = NormTenths(brg + 1800);
  }
  setU16(brgAt, brg);
  setU16(brgAt + 2, magnetic(NormTenths(brg)));
  setF(distAt, dist);
}

void fillGuidance() {
  for (uint32_t at : {G::kWptBearingValid, G::kWptDistValid, G::kXtkValid, G::kDtkValid, G::kSteeringTrackValid,
                      G::kSteeringXtkValid, G::kRefBearingValid, G::kRefDistValid, G::kRollValid})
    setU32(at, 1);
  setF(G::kXtk, 0);
  d.guidance.setU8(G::kPlanByte, d.seq.planByte);
  int16_t var = 0;
  setU32(G::kMagVarKind, db::MagVarAtPosition(d.fix.lat, d.fix.lon, nullptr, 1, &var) & 0xFF);
  d.variation = var;
  const fp::ApprBlock appr = plan().appr();
  if (appr.vertValid) {
    bearingDistance(appr.thrLat, appr.thrLon, G::kRwyBearing, G::kRwyDist);
    setU32(G::kRwyBearingValid, 1);
    setU32(G::kRwyDistValid, 1);
  } else {
    setU32(G::kRwyBearingValid, 0);
    setU32(G::kRwyDistValid, 0);
  }
  const WptRec ref = active().from(), end = active().to();
  bearingDistance(ref.lat, ref.lon, G::kRefBearing, G::kRefDist);
  bearingDistance(end.lat, end.lon, G::kWptBearing, G::kWptDist, d.vorRef != 0);
  lateralGuidance();
  trackLegProgress();
  steerAtFinalFix();
  if (active().type() == fp::NL_DF && d.seq.phase == fp::SEG_BEGIN) {
    uint32_t past = 0;
    float remaining = 0;
    const double along = ArcDistance(d.fix.lat, d.fix.lon, active(), BeginPath(active()).element(0), &past, &remaining);
    if (past == 0 && remaining >= std::fabs(getF(G::kXtk)))
      setF(G::kWptDist, static_cast<float>(along + active().legValue() / 100.0));
  }
  uint32_t ttg = 0;
  TimeToGo(getF(G::kWptDist), d.fix.groundSpeed, &ttg);
  setU32(G::kTimeToGo, ttg);
  // Roll steering.
  d.filteredSpeed = (98 * d.filteredSpeed + 2 * d.fix.groundSpeed + 99) / 100;
  uint16_t bank = kBankLimit;
  const double radius = ComputeTurn(d.filteredSpeed, &bank);
  const double roll = RollSteering(d.steering, NormTenths(d.guidance.u16(G::kSteeringTrack)), getF(G::kSteeringXtk),
                                   d.fix.track, static_cast<float>(radius), d.seq.roll, d.fix.groundSpeed,
                                   rollParameters());
  setF(G::kRollCommand, static_cast<float>(roll));
  d.guidance.setU16(G::kSteeringTrack, NormTenths(d.guidance.u16(G::kSteeringTrack)));
  setU16(G::kDtkMag, magnetic(d.guidance.u16(G::kDtk)));
  setU16(G::kSteeringTrackMag, magnetic(d.guidance.u16(G::kSteeringTrack)));
  if (d.gpsUnusable) {
    setU32(G::kRollValid, 0);
    setU32(G::kSteeringTrackValid, 0);
    setF(G::kRollCommand, 0);
  }
  const uint32_t type = active().type();
  setU32(G::kNoFixedEnd, type >= fp::NL_VA && type <= fp::NL_BK ? 1 : 0);
  setU32(G::kObsLeg, type == fp::NL_OB ? 1 : 0);
  const rt::GpsData& gps = *reinterpret_cast<const rt::GpsData*>(d.gps);
  uint8_t h = 0, m = 0;
  GuidanceEta(ttg, gps.u8(rt::GpsData::kHour), gps.u8(rt::GpsData::kMinute), gps.u8(rt::GpsData::kSecond), &h, &m);
  d.guidance.setU8(G::kEtaHour, h);
  d.guidance.setU8(G::kEtaMinute, m);
}

void writeRouteTime() {
  setF(G::kRouteDist, d.routeDistValid ? d.routeDist : 0.0f);
  setU32(G::kRouteDistValid, d.routeDistValid);
  setU32(G::kRouteTime, d.routeTime);
  d.guidance.setU8(G::kRouteEtaHour, d.routeEtaHour);
  d.guidance.setU8(G::kRouteEtaMinute, d.routeEtaMinute);
}

void noRoute() {
  for (uint32_t at : kGuidanceNoRouteWords) setU32(at, 0);
  const bool none = d.seq.leg < 0;
  const uint32_t type = active().type();
  setU32(G::kNoFixedEnd, none || (type >= fp::NL_VA && type <= fp::NL_BK) ? 1 : 0);
}

// ---------------------------------------------------------------- active leg set-up

void setUpLeg() {
  noObsMessage(false);
  fp::NavPlan& p = plan();
  const int i = d.seq.leg;
  if (!legIndexOk(i)) return;
  GuidanceLeg& g = L();
  std::memcpy(g.active.b, p.leg[i].b, fp::kNavLegBytes);
  g.gsKt = LegSpeed(g.active) / 10.0f;
  {
    const WptRec a = g.active.from(), b = g.active.to();
    float dist = 0;
    uint16_t brg = 0;
    BearingTenths(b.lat, b.lon, a.lat, a.lon, &dist, &brg);
    g.legCourse = NormTenths(brg + 1800);
  }
  if (g.active.type() == fp::NL_IF) {
    if (!d.awaitingLeg) requestSequence();
    return;
  }
  if (g.active.type() == fp::NL_AF && d.seq.phase == fp::SEG_END && d.mode != kSeqModeNormal) {
    d.seq.phase = fp::SEG_MAIN;
    d.seq.segIndex = 0;
  }
  // The next leg; none past the plan's last leg or the end of the leg array.
  const int n = i + 1;
  g.hasNext = n < p.length() && n < fp::kNavLegs;
  if (g.hasNext)
    std::memcpy(g.next.b, p.leg[n].b, fp::kNavLegBytes);
  else
    std::memset(g.next.b, 0, fp::kNavLegBytes);
  const PathSegment& in = BeginPath(g.active);
  const uint8_t cnt = std::min<uint8_t>(in.count(), PathSegment::kMaxElements);
  setU16(G::kDtk, in.element(cnt > 0 ? cnt - 1 : 0).course());
  if (cnt > 0 || in.transType() == TT_ENTRY || in.transType() == TT_STEEP) {
    BuildEntrySegments(g, d.seq, d.fix, p, i);
  } else if (d.seq.phase == fp::SEG_BEGIN) {
    d.seq.phase = fp::SEG_MAIN;
    d.seq.segIndex = 0;
  }
  BuildTrackSegment(g);
  DiscontinuityNotice(d.advisory, alertSink, EndPath(g.active).transType() == TT_DISCO);
  if (EndPath(g.active).count() != 0) BuildExitSegments(g, p, i);
  sendState(NAVEXE_SIG_GUIDANCE_STATE);
  // Bearing and distance are taken from the station on an approach's leg to a VOR: the plan has
  // no approach-start index of its own, so the approach is taken to start at its final approach
  // fix leg.
  char ident[7] = {};
  const db::DbKey key = g.active.to().key;
  const bool vor = key != 0 && db::GetWptIdent(&key, ident) == db::WPT_VOR;
  d.vorRef = vor && p.apprType() != 0 && p.fawpLeg() >= 0 && i >= p.fawpLeg() ? 1 : 0;
  setU32(G::kLastLeg, i + 1 >= p.length() ? 1 : 0);
  SetTurnTextData(d.advisory, p, i);
}

// ---------------------------------------------------------------- the cycle
void readFix() {
  const bool fresh = rt::GetCommonData(rt::CD_GPS, kNavguiReader) != 0;
  const rt::GpsData& g = *reinterpret_cast<const rt::GpsData*>(d.gps);
  d.fix = GuidanceFix{};
  if (!fresh || g.u32(rt::GpsData::kValid) == 0) return;
  d.fix.lat = g.i32(rt::GpsData::kLat);
  d.fix.lon = g.i32(rt::GpsData::kLon);
  d.fix.height = g.f32(rt::GpsData::kHeightM);
  d.fix.valid = 1;
  const float kt = g.f32(rt::GpsData::kGroundSpeedKt);
  d.fix.groundSpeed = std::isfinite(kt) && kt > 0 ? static_cast<uint16_t>(std::min(std::lround(kt * 10.0f), 65535L)) : 0;
  d.fix.track = NormTenths(g.u16(rt::GpsData::kTrueTrack));
}

void verticalGuidance() {
  VertInputs in{&d.fix, reinterpret_cast<const rt::GpsData*>(d.gps), &plan(), d.sysMode[35], d.gpsUnusable};
  if (d.seq.leg < 0) in.fix = nullptr;
  if (in.fix) {
    VerticalGuidance(d.vert, in, d.guidance);
  } else {
    setU32(G::kVertDevValid, 0);
    setF(G::kVertDev, 0.0f);
    setF(G::kVertFullScale, 150.0f);
    d.vert.latch = 0;
  }
}

void cycle() {
  rt::TaskWdKick(d.watchdog);
  readFix();
  ProtectionLevelRecord(d.vert, *reinterpret_cast<const rt::GpsData*>(d.gps));
  d.altitudeFresh = rt::GetCommonData(rt::CD_ALTITUDE, kNavguiReader) != 0;
  {
    // The present altitude (for the turn anticipation up high); 0 without an altitude source.
    const rt::AltitudeData& a = *reinterpret_cast<const rt::AltitudeData*>(d.altitude);
    const float ft = a.f32(rt::AltitudeData::kBaroAltFt);
    d.altitudeFt = a.u8(rt::AltitudeData::kSource) != 4 && std::isfinite(ft)
                       ? static_cast<int32_t>(std::lround(std::clamp(ft, -1.0e6f, 1.0e6f)))
                       : 0;
  }
  rt::GetCommonData(rt::CD_SYSMODE, kNavguiReader);
  d.navRadioFresh = rt::GetCommonData(rt::CD_NAV_RADIO, kNavguiReader) != 0;
  if (!d.fix.valid || d.seq.leg < 0) {
    noRoute();
  } else {
    const bool finishedNow = sequenceSegments();
    if (finishedNow && d.mode != kSeqModeNormal) d.endedHeld = 1;
    // A new plan: its leg is not sequenced until a cycle finds it unfinished. A leg with a fixed
    // end found finished waits so while its fix is still ahead (the aircraft comes back behind
    // its end line); it is no reason to suspend sequencing: nothing would end that suspension,
    // and the aircraft would fly on along the leg's line for ever. One to be flown back to its fix
    // has been taken back (flownBackToFix); any other is sequenced as usual. A leg without a fixed
    // end (a climb whose altitude source has not reported yet) has the executive suspend
    // sequencing until a cycle finds it unfinished.
    bool finished = finishedNow;
    if (d.mode2) {
      const bool toFix = endsAtFix(flownAs());
      float dist = 0;
      uint16_t brg = 0;
      const bool known = finished && toFix && homedLeg(flownAs()) && finalFixAhead() && fromAircraft(active().to(), &dist, &brg);
      // A plan sent again (a parallel track taken off) whose leg to a fix on the way is found
      // finished with its fix ahead, beyond reach and wide of the aircraft's track: flying on, the
      // aircraft would never come back behind the end line, only go by the fix miles off.
      const bool wideOfFix = exitTrans() != TT_END && dist > turnStartNm() + passTolerance() &&
                             besideTrack(dist, brg) > passAllowance();
      if (known && ((d.planNewLeg && (dist > FinalFixReach(d.fix.groundSpeed) || exitTrans() != TT_END)) || wideOfFix)) {
        // A leg the pilot has just made, the aircraft already past its end line (far beside its
        // fix, or inside the turn after it: made as the aircraft nears the fix), or a plan's leg
        // found so wide of its fix, the fix ahead: there is no line left to fly, and no turn at
        // the fix to follow from there. The aircraft is steered at the fix, and the leg ends as it
        // passes it (or, gone by it wide, as it comes back over it).
        d.homing = kHomingAt;
        d.closing = 0;
        finished = false;
      } else if (finished && (!toFix || finalFixAhead())) {
        setU32(G::kLateralValid, 0);
        if (!toFix && d.mode == kSeqModeNormal) sendU32(NAVEXE_SIG_GUIDANCE_STATUS, 1);
        finished = false;
      } else {
        d.mode2 = 0;
        d.planNewLeg = 0;
        if (!finished && d.mode == 2) sendU32(NAVEXE_SIG_GUIDANCE_STATUS, 0);
      }
    }
    if (finished && !d.awaitingLeg) {
      if (exitTrans() != TT_END && d.mode == kSeqModeNormal)
        requestSequence();
      else
        setU32(G::kLateralValid, 0);
    }
    fillGuidance();
    // Nothing is announced between a sequencing request and the next leg.
    if (!d.awaitingLeg) {
      const RollParameters k = rollParameters();
      const AdvisoryInputs in{&d.leg,   &d.seq,      &d.fix,     &d.guidance,
                              &plan(),  d.mode,      d.antFlag,  d.altitudeFt,
                              d.arrived || d.passedSuspended,
                              std::min(k.bankPerKt * d.fix.groundSpeed / 200.0, k.bankLimit),
                              suspendedAtFix() ? 1u : 0u};
      LegAdvisories(d.advisory, in, alertSink);
    }
  }
  // Past the final fix there is nothing left to steer to: the lateral guidance is invalid, and
  // with it the roll steering (no command, no steering track; the CDI reads flagged).
  if (d.fix.valid && d.seq.leg >= 0 && d.arrived) {
    setU32(G::kLateralValid, 0);
    setU32(G::kRollValid, 0);
  }
  // Without roll steering there is no steering track and no roll command to follow.
  if (d.guidance.u32(G::kRollValid) == 0) {
    setU32(G::kSteeringTrackValid, 0);
    setF(G::kRollCommand, 0);
  }
  verticalGuidance();
  writeRouteTime();
  if (d.coolDown > 0) {
    setU32(G::kLateralValid, 0);
    --d.coolDown;
  }
  rt::UpdateCommonData(rt::CD_GUIDANCE);
  rt::g2s_create_output(NAVEXE_SIG_GUIDANCE_CYCLE, proc.self, rt::kNavexeProcess);
}

void start() {
  d.guidance = GuidanceData{};
  setU32(G::kLateralValid, 1);
  if (!rt::ShareCommonData(rt::CD_GUIDANCE, d.guidance.b, d.guidanceStore, sizeof d.guidance.b, 15000))
    rt::errReport(1, 0, "F000", kSource, __LINE__, "Unable to share guidance data");
  rt::AccessCommonData(rt::CD_GPS, kNavguiReader, d.gps);
  rt::AccessCommonData(rt::CD_ALTITUDE, kNavguiReader, d.altitude);
  rt::AccessCommonData(rt::CD_NAV_RADIO, kNavguiReader, d.navRadio);
  rt::AccessCommonData(rt::CD_SYSMODE, kNavguiReader, d.sysMode);
  d.fix = GuidanceFix{};
  d.seq = fp::SequenceState{};
  d.watchdog = rt::TaskWdCreate("Guidance", 4000, 5000);
  sendState(NAVEXE_SIG_GUIDANCE_STATE);
}

// ---------------------------------------------------------------- signals of every state
bool payload(const uint8_t* s, uint32_t bytes) { return rt::g2s_size(s) >= bytes; }

void onActivePlan(const uint8_t* s) {
  fp::NavPlan& p = plan();
  const WptRec wasTo = active().to();
  const uint32_t wasArrived = d.arrived;
  std::memcpy(&p, s + ActivePlanLayout::kPlan, sizeof p);
  const int16_t leg = static_cast<int16_t>(rt::rdU16(s, ActivePlanLayout::kActiveLeg));
  p.setActiveLeg(leg);
  d.vert.integrity = 0;
  // The plan sent again (an edit before its last fix, or a parallel track taken off: the plain
  // list's last leg in place of the rejoin leg) with its last leg to the same fix, already reached:
  // the arrival stands, announced once, and nothing is steered to. A leg the pilot has just made
  // (a direct-to or a leg flown by hand, to that same fix) or a plan just activated is a new leg:
  // flown to its fix and arrived at anew. Only a leg the pilot has just made is flown back to its
  // fix wherever the aircraft is (flownBackToFix); a plan's leg found already finished is
  // sequenced as any other plan's.
  const bool newLeg = d.newLeg != 0;
  d.planNewLeg = d.newLeg == kNewLegMade ? 1 : 0;
  d.newLeg = 0;
  const uint32_t type = legIndexOk(leg) && leg < p.length() ? p.leg[leg].type() : 0;
  const bool stillArrived = wasArrived && !newLeg && legIndexOk(leg) && leg < p.length() &&
                            (endsAtFix(type) || type == fp::NL_HA || type == fp::NL_HF || type == fp::NL_HM) &&
                            p.leg[leg].to().lat == wasTo.lat &&
                            p.leg[leg].to().lon == wasTo.lon && EndPath(p.leg[leg]).transType() == TT_END;
  if (!stillArrived) AdvisoriesClear(d.advisory, alertSink);
  noObsMessage(false);
  d.awaitingLeg = 0;
  d.closing = d.homing = d.homeOnNext = d.legUnderway = d.passedSuspended = d.endedHeld = d.takenInFlight = d.cameByFix = 0;
  d.leastToFix = d.leastToNext = -1;
  d.arrived = stillArrived ? 1 : 0;
  d.seq.leg = leg;
  if (leg < 0 || leg >= fp::kNavLegs || leg >= p.length()) {
    d.seq.leg = -1;
    d.seq.holdEntry = d.seq.entryInProgress = 0;
    return;
  }
  if (BeginPath(p.leg[leg]).transType() != TT_ENTRY) {
    d.seq.holdEntry = d.seq.entryInProgress = 0;
    d.mode2 = 1;
  }
  d.seq.planByte = p.revision();
  d.seq.phase = 0;
  d.seq.segIndex = 0;
  d.seq.turnDir = 0;
  d.seq.roll = 0;
  setUpLeg();
}

void onLegPair(const uint8_t* s) {
  fp::NavPlan& p = plan();
  const NavLeg* first = reinterpret_cast<const NavLeg*>(s + LegPairLayout::kLeg);
  const NavLeg* second = reinterpret_cast<const NavLeg*>(s + LegPairLayout::kNextLeg);
  const int index = s[LegPairLayout::kIndex];
  const uint8_t planByte = s[LegPairLayout::kPlanByte];
  d.awaitingLeg = 0;
  if (BeginPath(*first).transType() != TT_ENTRY && BeginPath(*second).transType() != TT_ENTRY &&
      d.seq.entryInProgress) {
    d.seq.holdEntry = d.seq.entryInProgress = 0;
    d.seq.phase = 0;
  }
  if (planByte != p.revision() || !legIndexOk(index)) return;
  bool sameLeg = false;
  if (index != d.seq.leg) {
    AdvisoriesClear(d.advisory, alertSink);
    // The leg after the one flown, its fix the one watched as the next: sequenced in flight. A leg
    // whose fix was passed while sequencing was held was flown to its end, even where the aircraft
    // has been put elsewhere since: the next leg is taken up in flight as sequencing resumes.
    const WptRec was = L().next.to(), now = first->to();
    const bool inFlight = index == d.seq.leg + 1 && (d.legUnderway || d.passedSuspended) && L().hasNext &&
                          was.lat == now.lat && was.lon == now.lon;
    d.takenInFlight = inFlight ? 1 : 0;
    // A leg ended at its fix passed (or its end found) while sequencing was held: the aircraft went
    // no further along the route from there, and the next leg is taken up from wherever it is as
    // sequencing resumes. A pass by the next fix made on the way over the last one is no pass of
    // it then.
    d.leastToFix = inFlight && !d.passedSuspended && !d.endedHeld ? d.leastToNext : -1;
    d.leastToNext = -1;
    d.closing = d.arrived = d.legUnderway = d.passedSuspended = d.endedHeld = d.cameByFix = 0;
    d.homing = d.homeOnNext != 0 && index == d.seq.leg + 1 ? 1 : 0;
    d.homeOnNext = 0;
    d.seq.leg = static_cast<int16_t>(index);
    p.setActiveLeg(static_cast<int16_t>(index));
    d.seq.phase = 0;
    d.seq.segIndex = 0;
  } else {
    sameLeg = true;
    if (exitTrans() == TT_HOLD && EndPath(*first).transType() != TT_HOLD) {
      d.seq.phase = d.seq.entryInProgress ? fp::SEG_BEGIN : fp::SEG_MAIN;
      d.seq.segIndex = 0;
    } else if (exitTrans() == TT_HOLD && !d.seq.entryInProgress && d.seq.phase == fp::SEG_BEGIN) {
      d.seq.phase = fp::SEG_END;
      d.seq.segIndex = 3;
    } else if (exitTrans() != TT_HOLD && EndPath(*first).transType() == TT_HOLD) {
      // The hold the pilot has just left (flown as a course to its fix) taken back: joined on its
      // inbound course to the fix, as the aircraft flies it, and held there; nothing of the
      // course to the fix (its homing, its countdown) is left.
      AdvisoriesClear(d.advisory, alertSink);
      d.seq.phase = fp::SEG_END;
      d.seq.segIndex = 3;
      d.closing = d.homing = d.homeOnNext = d.arrived = d.passedSuspended = d.endedHeld = d.cameByFix = 0;
      d.leastToFix = -1;
    }
  }
  std::memcpy(p.leg[index].b, first->b, fp::kNavLegBytes);
  // The second leg is the one after the index: there is none after the last slot of the array.
  if (index + 1 < fp::kNavLegs) std::memcpy(p.leg[index + 1].b, second->b, fp::kNavLegBytes);
  if (d.mode == 2 || (d.mode != 0 && d.seq.phase == fp::SEG_END && exitTrans() == TT_FLYBY)) {
    d.seq.phase = fp::SEG_MAIN;
    d.seq.segIndex = 0;
  }
  if (sameLeg && first->type() == fp::NL_IF) return;
  setUpLeg();
}

rt::Outcome transition(rt::SdlProcess& p, uint8_t* s) {
  const uint32_t n = rt::sigNumber(s);
  switch (n) {
    case GUID_SIG_SEQ_MODE:
      if (!payload(s, kU32SignalBytes)) return rt::Outcome::Discarded;
      if (rt::rdU32(s, kSigPayload) != d.mode && rt::rdU32(s, kSigPayload) != 7) AdvisoriesClear(d.advisory, alertSink);
      {
        const uint32_t was = d.mode;
        d.mode = rt::rdU32(s, kSigPayload);
        // Sequencing resumed while the aircraft is being brought back over a fix on the way only
        // because it was held there (gone by it in the turn onto the next leg as the pilot held
        // sequencing): come by as near as that turn passes it, the fix is left, not flown back to.
        if (was == kSeqModeSuspended && d.mode == kSeqModeNormal && d.homing && !d.passedSuspended && d.seq.leg >= 0 &&
            exitTrans() != TT_END && homedLeg(active().type()) && d.leastToFix >= 0 && d.leastToFix <= passAllowance()) {
          d.homing = 0;
          d.closing = 0;
        }
      }
      if (d.mode != kSeqModeDiscontinuity) DiscontinuityNotice(d.advisory, alertSink, false);
      d.mode2 = d.mode == 2 ? 1 : 0;
      d.prevMode = d.mode;
      return rt::Outcome::Consumed;
    case GUID_SIG_ROUTE_TIME:
      if (!payload(s, RouteTimeLayout::kBytes)) return rt::Outcome::Discarded;
      d.routeDistValid = rt::rdU32(s, RouteTimeLayout::kDistValid) != 0 ? 1 : 0;
      d.routeDist = d.routeDistValid ? rt::rdF32(s, RouteTimeLayout::kDist) : 0.0f;
      if (rt::rdU32(s, RouteTimeLayout::kTimeValid) != 0) {
        d.routeTime = rt::rdU32(s, RouteTimeLayout::kTime);
        d.routeEtaHour = s[RouteTimeLayout::kEtaHour];
        d.routeEtaMinute = s[RouteTimeLayout::kEtaMinute];
      } else {
        d.routeTime = d.routeEtaHour = d.routeEtaMinute = 0;
      }
      return rt::Outcome::Consumed;
    case GUID_SIG_NEW_LEG:
      d.newLeg = payload(s, kU32SignalBytes) && rt::rdU32(s, kSigPayload) == fp::NAV_NEW_ROUTE ? kNewLegRoute
                                                                                                : kNewLegMade;
      return rt::Outcome::Consumed;
    case GUID_SIG_ACTIVE_PLAN:
      if (!payload(s, ActivePlanLayout::kBytes)) return rt::Outcome::Discarded;
      onActivePlan(s);
      return rt::Outcome::Consumed;
    case GUID_SIG_LEG_PAIR:
      if (!payload(s, LegPairLayout::kBytes)) return rt::Outcome::Discarded;
      onLegPair(s);
      return rt::Outcome::Consumed;
    case GUID_SIG_GPS_STATUS:
      if (!payload(s, kU32SignalBytes)) return rt::Outcome::Discarded;
      d.gpsUnusable = rt::rdU32(s, kSigPayload);
      if (d.gpsUnusable) {
        setF(G::kRollCommand, 0);
        setU32(G::kRollValid, 0);
        rt::UpdateCommonData(rt::CD_GUIDANCE);
      }
      return rt::Outcome::Consumed;
    case GUID_SIG_APPR_UNAVAIL:
      if (!payload(s, kU32SignalBytes)) return rt::Outcome::Discarded;
      sendU32(NAVEXE_SIG_INTEGRITY_ANSWER, IntegrityQuery(d.vert, plan().appr(), rt::rdU32(s, kSigPayload)));
      return rt::Outcome::Consumed;
    default:
      break;
  }
  if (p.state == kStarting) {
    if (n != GUID_SIG_START) return rt::Outcome::Discarded;
    start();
    p.state = kRunning;
    return rt::Outcome::Consumed;
  }
  if (n == GUID_SIG_GPS_UPDATED) {
    cycle();
    return rt::Outcome::Consumed;
  }
  return rt::Outcome::Discarded;
}

void clearData() {
  d = NavguiData{};
  std::memset(&plan(), 0, sizeof(fp::NavPlan));
}

}  // namespace

void GuidanceEta(uint32_t seconds, uint8_t hour, uint8_t minute, uint8_t second, uint8_t* etaHour, uint8_t* etaMinute) {
  const uint64_t total = (uint64_t{seconds} + hour * 3600u + minute * 60u + second) % 86400u;
  const uint64_t minutes = (total + 30) / 60;  // rounded to the minute, then carried into the hour
  *etaHour = static_cast<uint8_t>(minutes / 60 % 24);
  *etaMinute = static_cast<uint8_t>(minutes % 60);
}

void NavguiProcCreate() {
  proc.name = "navgui";
  proc.type = kNavguiProcType;
  proc.transition = transition;
  proc.clearData = clearData;
  rt::sdlProcessCreate(proc);
}

void NavguiProcMain() { rt::sdlProcessMain(proc); }

void NavguiReset() {
  proc = rt::SdlProcess{};
  d = NavguiData{};
  planCopy.reset();
}

const NavguiData& NavguiState() { return d; }
const fp::NavPlan& NavguiPlan() { return plan(); }

}  // namespace nav
