/*
 * Turns the path elements of the active leg into sequencing lines and test kinds, held in the
 * shared guidance leg record. The entry step reads the leg's first path segment, the track and
 * exit steps its second, and roll-in records come from the same elements. The sequence state is
 * moved on only while it is still in its begin phase, so building again in a later phase does not
 * set it back. The steps also rewrite the work copy of the leg (its end positions, element counts,
 * courses), so they must start from a fresh copy and run in the order entry, track, exit.
 */
#include "navigation/guidance_segments.h"

#include <cmath>
#include <cstring>

#include "navigation/lateral_guidance.h"
#include "navigation/leg_paths.h"
#include "navigation/turn_geometry.h"
#include "runtime/port/hw.h"

namespace nav {

namespace {

constexpr const char* kSource = "guidance_segments";

WptRec point(int32_t lat, int32_t lon) {
  WptRec w;
  w.lat = lat;
  w.lon = lon;
  return w;
}
WptRec toOf(const PathElement& e) { return point(e.toLat(), e.toLon()); }
WptRec fromOf(const PathElement& e) { return point(e.fromLat(), e.fromLon()); }
// The line through p square to a course (its from side is the side the course comes from).
void lineOn(SeqLine* line, const WptRec& p, int32_t course) { SeqByCoursePerp(p, NormTenths(course), line); }
uint16_t bearingTo(const WptRec& a, const WptRec& b) {
  float d = 0;
  uint16_t brg = 0;
  BearingTenths(a.lat, a.lon, b.lat, b.lon, &d, &brg);
  return NormTenths(brg);
}
// The line square to the leg where the turn after it starts, its from side the one the leg comes
// from. A leg shorter than its turn's anticipation (one made as the aircraft nears its fix) has
// the turn start behind the leg's own start: the side is taken along the leg's course, as the
// leg's start lies on the far side of the turn start there.
void turnStartLine(SeqLine* line, const WptRec& lf, const WptRec& lt, const WptRec& turnStart) {
  float d = 0;
  uint16_t brg = 0;
  BearingTenths(turnStart.lat, turnStart.lon, lt.lat, lt.lon, &d, &brg);
  // Within 0.005 NM (about 9 m) of the leg's end point the bearing to it is meaningless, so the
  // course is taken from the leg's start to the turn start instead.
  if (std::isfinite(d) && d > 0.005f)
    lineOn(line, turnStart, brg);
  else
    SeqPerp(lf, turnStart, line);
}
void unexpected(int line) { rt::errReport(1, 0, "F0FF", kSource, line, "Unexpected ANSWER."); }
// The roll-in time grows with the bank word: 250 gives 5 s.
float rollInTime(const PathSegment& s) { return s.bank() / 50.0f; }
// Moves from the entry-turn phase to the track at its first segment.
void toTrack(fp::SequenceState& seq) {
  // Does nothing in any later phase, so a leg that is already being flown keeps its place.
  if (seq.phase == fp::SEG_BEGIN) {
    seq.phase = fp::SEG_MAIN;
    seq.segIndex = 0;
  }
}

}  // namespace

// Lays the line square to the inbound course through the steering centre. The arc starts abeam of
// its centre, so a centre moved back by d makes the line come up d before the arc's own start.
void BuildRollInRecord(float speedKt, float rollInSeconds, uint32_t flag, const PathElement& e, RollInRecord* r) {
  // Knots times seconds over 3600 gives NM: 180 kt for 5 s is 0.25 NM.
  double d = speedKt * rollInSeconds / 3600.0;
  // The anticipation distance is in hundredths of a NM and the track change in tenths of a degree:
  // with d = 0.25, an initDist of 20 (0.20 NM) drops the roll-in. With d at 0 the centre stays
  // where the element has it.
  if (flag == 0 && (e.initDist() / 100.0 < d || e.trackChange() < 50)) d = 0;
  const uint32_t dir = e.turnDir();
  // The inbound course where the steering centre and its line are laid: carried to the centre
  // (the element's courses are taken at its fix, and near a pole the meridians turn a course
  // carried the few miles to the centre).
  const int32_t c = ArcInboundAtCentre(e);
  int32_t lat = e.ctrLat(), lon = e.ctrLon();
  if (d > 0) PointAtTenths(e.ctrLat(), e.ctrLon(), d, NormTenths(c + 1800), &lat, &lon);
  r->turnDir = dir;
  r->ctrLat = lat;
  r->ctrLon = lon;
  r->radius = e.radius();
  lineOn(&r->startLine, point(lat, lon), c);
}

// The angle is how far the present track lies clockwise of the inbound course. Track 1800 on
// inbound 900 gives 900: direct for a right-hand hold, parallel for a left-hand one. An angle of
// exactly 1800 is a teardrop for both. The two direct results differ in the path built:
// HE_DIRECT_3 gets an element to the fix, HE_DIRECT_4 none.
uint32_t HoldEntryFor(uint16_t track, uint16_t inbound, uint32_t direction) {
  const int32_t a = NormTenths(static_cast<int32_t>(track) - inbound + 3600);
  if (direction == TURN_RIGHT) {
    if (a <= 1100) return fp::HE_DIRECT_3;
    if (a <= 1800) return fp::HE_TEARDROP;
    if (a <= 2899) return fp::HE_PARALLEL;
    if (a == 2900) return fp::HE_DIRECT_3;
    return fp::HE_DIRECT_4;
  }
  if (a <= 700) return fp::HE_DIRECT_4;
  if (a <= 1799) return fp::HE_PARALLEL;
  if (a <= 2499) return fp::HE_TEARDROP;
  if (a == 2500) return fp::HE_DIRECT_4;
  return fp::HE_DIRECT_3;
}

void BuildEntrySegments(GuidanceLeg& g, fp::SequenceState& seq, const GuidanceFix& fix, fp::NavPlan& plan, int index) {
  PathSegment& in = BeginPath(g.active);
  PathElement& e0 = in.element(0);
  switch (in.transType()) {
    case TT_FLYBY:
      lineOn(&g.entry[0].end, toOf(e0), ArcEndCourse(e0));
      g.entry[0].kind = SEG_END;
      break;
    case TT_STEEP:
    case TT_DTO:
    case TT_ALT: {
      GuidanceSegment& s = g.entry[0];
      // Lines through the turn's end are laid on courses taken there (near a pole the meridians
      // turn a course by degrees between the fix and the turn's ends).
      lineOn(&s.end, toOf(e0), ArcEndCourse(e0));
      s.end.nextCrs = e0.course();
      s.turnDir = e0.turnDir();
      s.kind = SEG_START_AND_END;
      uint16_t b = 0;
      WptRec chordFrom = fromOf(e0);  // where the bearing b is taken
      // There is next to no turn to fly with a radius under 0.1, no direction or a change under 15
      // degrees. The begin phase then goes straight to the track, though the lines below are still
      // laid.
      const bool skip = e0.radius() < 0.1f || e0.turnDir() == TURN_NONE || e0.trackChange() < 150;
      if (in.transType() == TT_DTO) {
        if (skip) toTrack(seq);
        // The point the roll-in distance behind the turn's start on the inbound course.
        PathElement probe = e0;
        // BuildRollInRecord moves an element's centre back, so the turn's start is put in the
        // centre's place. This is done on a copy, which leaves the real arc centre alone, and flag
        // 1 keeps the distance however small the turn.
        std::memcpy(probe.b + PathElement::kArcCtr, e0.b + PathElement::kFromFix, db::kWptRecBytes);
        RollInRecord r;
        BuildRollInRecord(g.gsKt, rollInTime(in), 1, probe, &r);
        chordFrom = point(r.ctrLat, r.ctrLon);
        b = bearingTo(chordFrom, toOf(e0));
      } else if (in.transType() == TT_ALT) {
        if (skip) toTrack(seq);
        b = bearingTo(fromOf(e0), toOf(e0));
      } else {
        // A turn laid over legs too short to hold it (its ends closer than a tenth of a mile) that
        // is no reversal has no arc to fly between its ends: a circle made up for it would carry
        // the aircraft round and away from the leg. The leg's own line is flown from its start.
        float chord = 0;
        uint16_t way = 0;
        BearingTenths(e0.fromLat(), e0.fromLon(), e0.toLat(), e0.toLon(), &chord, &way);
        if (chord < 0.1f && e0.trackChange() < 1501) {
          toTrack(seq);
          break;
        }
        ComputeArcCtr(&e0);
        // The centre just computed also goes into the plan copy, so that both hold the same arc.
        // The index is checked because it addresses the plan's leg array directly.
        if (index >= 0 && index < fp::kNavLegs) std::memcpy(BeginPath(plan.leg[index]).element(0).b, e0.b, PathElement::kBytes);
        if (e0.trackChange() < 1501) {
          in.setMainGuid(1);
          in.setBank(0);
          b = bearingTo(fromOf(e0), toOf(e0));
        } else {
          // In a reversal the arc's ends lie nearly opposite each other across the centre, so the
          // bearing to the centre stands in for the chord.
          b = bearingTo(fromOf(e0), point(e0.ctrLat(), e0.ctrLon()));
        }
      }
      // b carried to the turn's end along the chord.
      const WptRec end = toOf(e0);
      // The correction is the chord's change of course between its two ends. With 450 at the near
      // end and 2270 back from the far end, 2270 + 1800 - 450 = 3620, a turn of 2 degrees.
      const int32_t atEnd = b + FoldTenths(bearingTo(end, chordFrom) + 1800 - bearingTo(chordFrom, end));
      // The line is laid 85 degrees from the chord (2750 is 85 to the left), not 90, so the turn's
      // start lies just on its from side; at 90 it would lie on the line itself. The end line
      // alone is not enough: in a turn of more than 180 degrees the aircraft starts out already
      // beyond it.
      const int32_t start = atEnd + (e0.turnDir() == TURN_RIGHT ? 850 : 2750);
      lineOn(&s.start, toOf(e0), start);
      s.start.nextCrs = NormTenths(start);
      break;
    }
    case TT_CFDTO:
      for (int k = 0; k < 3; ++k) {
        const PathElement& e = in.element(k);
        lineOn(&g.entry[k].end, toOf(e), e.course());
        g.entry[k].kind = k == 0 ? SEG_END_ON_TRACK : SEG_END;
      }
      g.entry[0].end.nextCrs = e0.course();
      break;
    case TT_ENTRY:
      // The hold entry depends on the present position and track, so it is laid once, in the begin
      // phase. Later set-ups keep the entry already being flown.
      if (seq.phase == fp::SEG_BEGIN) BuildHoldEntrySegments(g, seq, fix);
      break;
    default:
      toTrack(seq);
      break;
  }
}

void BuildHoldEntrySegments(GuidanceLeg& g, fp::SequenceState& seq, const GuidanceFix& fix) {
  PathSegment& in = BeginPath(g.active);
  const PathSegment& hold = EndPath(g.active);
  const PathElement &h0 = hold.element(0), &h2 = hold.element(2), &h3 = hold.element(3);
  const WptRec F = fromOf(h0), Q = fromOf(h3), C2 = point(h2.ctrLat(), h2.ctrLon());
  const uint16_t I = h3.course();
  const float r2 = h2.radius();
  const bool right = h2.turnDir() == TURN_RIGHT;
  in.setMainGuid(1);
  g.holdEntered = 0;
  auto clearElem = [](PathElement& e) { std::memset(e.b, 0, sizeof e.b); };
  // Gives the point on the far-end circle at a bearing from its centre.
  auto at = [&](int32_t course) {
    int32_t lat = 0, lon = 0;
    PointAtTenths(C2.lat, C2.lon, r2, NormTenths(course), &lat, &lon);
    return point(lat, lon);
  };
  switch (seq.holdEntry) {
    case fp::HE_PARALLEL: {
      in.setCount(3);
      in.setBank(hold.bank());
      PathElement &e0 = in.element(0), &e1 = in.element(1), &e2 = in.element(2);
      clearElem(e0);
      e0.setElemType(kElemStraight);
      e0.setFrom(F.lat, F.lon);
      e0.setTo(Q.lat, Q.lon);
      e0.setCourse(NormTenths(I + 1800));
      lineOn(&g.entry[0].end, Q, I + 1800);
      g.entry[0].kind = SEG_END;
      clearElem(e1);
      e1.setElemType(kElemArc);
      // The entry flies the far-end circle against the hold's direction. For a right-hand hold
      // with I = 0, Q lies at bearing 270 from C2; turning left through 180 and 090 to X at 045 is
      // 225 degrees, the hold's 180 plus 45. The course at X is then 315, which cuts the inbound
      // course at 45 degrees.
      e1.setTurnDir(right ? TURN_LEFT : TURN_RIGHT);
      e1.setCtr(C2.lat, C2.lon);
      e1.setRadius(r2);
      e1.setFrom(Q.lat, Q.lon);
      e1.setTrackChange(static_cast<int16_t>(h2.trackChange() + 450));
      const WptRec X = at(I + (right ? 450 : 3150));
      e1.setTo(X.lat, X.lon);
      e1.setCourse(NormTenths(I + (right ? 3150 : 450)));
      GuidanceSegment& s1 = g.entry[1];
      lineOn(&s1.end, X, e1.course());
      lineOn(&s1.start, X, I);
      s1.end.nextCrs = e1.course();
      s1.turnDir = e1.turnDir();
      s1.kind = SEG_START_AND_END;
      std::memcpy(e2.b, h3.b, PathElement::kBytes);
      const uint16_t b = bearingTo(Q, X);
      // This line runs through both Q and X. In the same example Q to X bears 067.5, and 90
      // degrees less lays the line on course 337.5, crossed while closing on the inbound course.
      lineOn(&g.entry[2].end, X, b + (e1.turnDir() == TURN_RIGHT ? 900 : 2700));
      g.entry[2].end.nextCrs = I;
      g.entry[2].kind = SEG_END_ON_TRACK;
      break;
    }
    case fp::HE_TEARDROP: {
      in.setCount(4);
      const WptRec X = at(I + (right ? 450 : 3150));
      // The course along the circle at X in the hold's own direction: for a right turn the bearing
      // 45 from the centre plus 90 gives 135, for a left turn 315 less 90 gives 225.
      const int32_t o = I + (right ? 1350 : 2250);
      PathElement &e0 = in.element(0), &e1 = in.element(1), &e2 = in.element(2), &e3 = in.element(3);
      clearElem(e0);
      e0.setFrom(F.lat, F.lon);
      e0.setTo(X.lat, X.lon);
      uint16_t bank = kBankLimit;
      float toFix = 0;
      // The turn starts at the fix on the present track and ground speed. The code below reads the
      // element's end, course and direction, so it has to follow this call.
      BuildDirectTurn(F.lat, F.lon, X.lat, X.lon, fix.track, fix.groundSpeed, &bank, TURN_NONE, &e0, &toFix);
      in.setBank(bank);
      clearElem(e1);
      e1.setElemType(kElemStraight);
      e1.setTo(X.lat, X.lon);
      e1.setFrom(e0.toLat(), e0.toLon());
      e1.setCourse(e0.course());
      GuidanceSegment& s0 = g.entry[0];
      const uint16_t b = bearingTo(fromOf(e0), toOf(e0));
      const uint32_t d0 = e0.turnDir();
      // Without a turn direction both lines are laid on course o, so the start line asks for
      // nothing beyond the end line.
      lineOn(&s0.start, toOf(e0), d0 == TURN_RIGHT ? b + 900 : d0 == TURN_LEFT ? b + 2700 : o);
      lineOn(&s0.end, toOf(e0), o);
      s0.kind = SEG_START_AND_END;
      lineOn(&g.entry[1].end, X, e1.course());
      g.entry[1].kind = SEG_END;
      std::memcpy(e2.b, h2.b, PathElement::kBytes);
      e2.setFrom(e0.toLat(), e0.toLon());
      e2.setTrackChange(static_cast<int16_t>(h2.trackChange() + 450));
      lineOn(&g.entry[2].end, Q, I);
      lineOn(&g.entry[2].start, fromOf(e2), o + 1800);
      g.entry[2].kind = SEG_START_AND_END;
      std::memcpy(e3.b, h3.b, PathElement::kBytes);
      lineOn(&g.entry[3].end, Q, I);
      g.entry[3].end.nextCrs = I;
      g.entry[3].kind = SEG_END_ON_TRACK;
      break;
    }
    case fp::HE_DIRECT_3: {
      in.setCount(1);
      PathElement& e0 = in.element(0);
      // The copy keeps the inbound straight's end at the fix; only the start and course are
      // replaced, by the present position and track.
      std::memcpy(e0.b, h3.b, PathElement::kBytes);
      e0.setFrom(fix.lat, fix.lon);
      e0.setCourse(fix.track);
      lineOn(&g.entry[0].end, F, fix.track);
      g.entry[0].kind = SEG_END_OR_MANUAL;
      break;
    }
    default:
      in.setCount(0);
      if (seq.phase == fp::SEG_BEGIN) {
        // Here fp::SEG_END is the phase that flies the hold list, not the test kind of the same
        // name. With no entry to fly, the hold is joined on segment 3, the inbound straight that
        // ends at the fix.
        seq.phase = fp::SEG_END;
        seq.segIndex = 3;
      }
      break;
  }
}

// Lays the one test that ends the leg proper. RF and AF legs are settled by their type and return
// early; the others are decided by the kind of transition that follows.
void BuildTrackSegment(GuidanceLeg& g) {
  fp::NavLeg& leg = g.active;
  const PathSegment& out = EndPath(leg);
  GuidanceSegment& t = g.track;
  const WptRec from = leg.from(), to = leg.to();
  switch (leg.type()) {
    case fp::NL_FM: {
      // The course is read before the leg's ends are overwritten. The fix then becomes the end and
      // the start is laid back along the course, so a leg value of 500 gives a 5 NM leg up to the
      // fix. Running this twice on one copy would move the start back again.
      GetLegCourse(leg, &g.legCourse);
      std::memcpy(leg.b + fp::NavLeg::kToFix, leg.b + fp::NavLeg::kFromFix, db::kWptRecBytes);
      int32_t lat = 0, lon = 0;
      PointAtTenths(from.lat, from.lon, leg.legValue() / 100.0, g.legCourse + 1800, &lat, &lon);
      SetLegFromPos(leg, lat, lon);
      double d = 0, brg = 0;
      RangeBearing(lat, lon, from.lat, from.lon, &d, &brg);
      BeginPath(leg).element(0).setCourse(BearingToTenths(brg));
      break;
    }
    case fp::NL_RF: {
      const uint16_t c = out.element(0).course();
      lineOn(&t.end, to, c);
      t.end.nextCrs = c;
      t.kind = SEG_END_ON_TRACK;
      return;
    }
    case fp::NL_AF: {
      const WptRec ctr = LegArcCentre(leg);
      // The radial from the arc's centre to the point where the leg's arc ends. The course there
      // is square to it: on radial 300 a right-hand arc is on 1200, a left-hand one on 3000.
      const uint16_t b = bearingTo(ctr, fromOf(out.element(0)));
      // Only the radial is stored in the start line here; its geometry is not written for an arc.
      t.start.nextCrs = b;
      const int32_t c = b + (LegTurnDir(leg) == TURN_RIGHT ? 900 : 2700);
      lineOn(&t.end, fromOf(out.element(0)), c);
      t.end.nextCrs = NormTenths(c);
      t.kind = SEG_ARC_END;
      return;
    }
    default:
      break;
  }
  // The ends are read again because an FM leg has just had both replaced.
  const WptRec lf = leg.from(), lt = leg.to(), turnStart = fromOf(out.element(0));
  switch (out.transType()) {
    case TT_FLYBY:
    case TT_DTO:
      // Without a turn after it (nothing follows to turn onto, e.g. a discontinuity) the leg ends
      // at its fix: its leg path holds no turn start.
      if (out.count() > 0)
        turnStartLine(&t.end, lf, lt, turnStart);
      else
        SeqPerp(lf, lt, &t.end);
      t.kind = SEG_END;
      break;
    case TT_STEEP:
      turnStartLine(&t.end, lf, lt, turnStart);
      // The bisector needs a following leg to turn onto. With none, or with one that begins with a
      // hold entry, the end line has to do alone.
      if (!g.hasNext || BeginPath(g.next).transType() == TT_ENTRY) {
        t.kind = SEG_END;
        if (BeginPath(leg).transType() == TT_DTO) lineOn(&t.end, turnStart, bearingTo(lf, lt));
      } else {
        SeqBisector(lf, lt, g.next.to(), &t.start);
        t.kind = SEG_END_OR_NEAR;
      }
      break;
    case TT_OVER:
    case TT_END:
    case TT_PTKEND:
    case TT_OBS:
      SeqPerp(lf, lt, &t.end);
      t.kind = SEG_END;
      break;
    case TT_HOLD:
      t.kind = SEG_HOLD_JOIN;
      break;
    case TT_PTURN: {
      SeqPerp(lf, turnStart, &t.end);
      t.kind = SEG_END;
      std::memcpy(leg.b + fp::NavLeg::kToFix, leg.b + fp::NavLeg::kFromFix, db::kWptRecBytes);
      uint16_t nc = 0;
      GetLegCourse(g.next, &nc);
      int32_t lat = 0, lon = 0;
      // 0.002908882 rad is 10 minutes of arc, so the leg is relaid as a 10 NM line from a point
      // out on the next leg's course back to its own starting fix. The end line above was laid
      // from the original ends.
      PointAtTenths(lf.lat, lf.lon, 0.002908882 * kNmPerRad, nc, &lat, &lon);
      SetLegFromPos(leg, lat, lon);
      break;
    }
    case TT_ALT: {
      const PathElement& e = BeginPath(leg).element(0);
      lineOn(&t.end, toOf(e), e.course());
      t.kind = SEG_ALTITUDE;
      break;
    }
    case TT_MAN:
    case TT_PNAV:
      t.kind = SEG_MANUAL;
      break;
    case TT_DISCO:
      break;
    default:
      unexpected(__LINE__);
      break;
  }
}

// Builds what is flown after the track segment, for fly-by, hold and procedure-turn endings. An
// overflown fix needs nothing here and leaves the slots as they were; other endings are reported
// as unexpected.
void BuildExitSegments(GuidanceLeg& g, const fp::NavPlan& plan, int index) {
  fp::NavLeg& leg = g.active;
  PathSegment& out = EndPath(leg);
  const bool right = LegTurnDir(leg) == TURN_RIGHT;
  const float speed = g.gsKt, time = rollInTime(out);
  switch (out.transType()) {
    case TT_FLYBY: {
      GuidanceSegment& s = g.hold[0];
      const WptRec lf = leg.from(), lt = leg.to();
      SeqPerp(lf, lt, &s.end);
      WptRec n = toOf(out.element(0));
      // The bisector is taken towards the next leg's end in the plan. The end of the turn serves
      // instead when the plan has no next leg or that leg is a DME arc, whose far end does not
      // show which way the path leaves the fix.
      if (g.next.type() != fp::NL_AF && index + 1 < fp::kNavLegs && index + 1 < plan.length()) n = plan.leg[index + 1].to();
      SeqBisector(lf, lt, n, &s.start);
      s.kind = SEG_START_OR_END;
      BuildRollInRecord(speed, time, 0, out.element(0), &g.rollIn[0]);
      break;
    }
    case TT_HOLD: {
      const PathElement &e0 = out.element(0), &e1 = out.element(1), &e2 = out.element(2), &e3 = out.element(3);
      const WptRec F = fromOf(e0), T1 = toOf(e0), T2 = toOf(e1), Q = toOf(e2);
      lineOn(&g.hold[0].end, T1, e0.course());
      // Laid 88 degrees from the chord (2720 is 88 to the left), so the fix lies just on the from
      // side. With T1 due east of F and a right turn, 900 + 880 = 1780. In a half circle the end
      // line passes through the fix as well, and could not by itself tell the turn's start from
      // its finish.
      lineOn(&g.hold[0].start, T1, bearingTo(F, T1) + (right ? 880 : 2720));
      g.hold[0].kind = SEG_START_AND_END;
      lineOn(&g.hold[1].end, T2, e1.course());
      g.hold[1].kind = SEG_END;
      lineOn(&g.hold[2].end, Q, e2.course());
      lineOn(&g.hold[2].start, Q, bearingTo(T2, Q) + (right ? 880 : 2720));
      g.hold[2].kind = SEG_START_AND_END;
      lineOn(&g.hold[3].end, F, e3.course());
      g.hold[3].kind = SEG_END;
      // Flag 1 keeps the roll-in distance for both hold turns even where the element's
      // anticipation distance is shorter.
      BuildRollInRecord(speed, time, 1, e0, &g.rollIn[3]);
      BuildRollInRecord(speed, time, 1, e2, &g.rollIn[1]);
      break;
    }
    case TT_PTURN: {
      const PathElement &e0 = out.element(0), &e1 = out.element(1);
      const int32_t c = e0.course() + (right ? 900 : 2700);
      lineOn(&g.hold[0].end, fromOf(e0), c);
      g.hold[0].kind = SEG_END;
      lineOn(&g.hold[1].end, toOf(e0), e0.course());
      g.hold[1].kind = SEG_END;
      lineOn(&g.hold[2].end, toOf(e1), e1.course());
      g.hold[2].kind = SEG_END;
      // The last segment ends at the next leg's end point and also wants the track to fit, so
      // crossing the line while still turning does not complete it.
      lineOn(&g.hold[3].end, g.next.to(), c);
      g.hold[3].end.nextCrs = BeginPath(g.next).element(0).course();
      g.hold[3].kind = SEG_END_ON_TRACK;
      // The count matches the four tests laid above, one for each element.
      out.setCount(4);
      BuildRollInRecord(speed, time, 0, e0, &g.rollIn[0]);
      BuildRollInRecord(speed, time, 1, out.element(2), &g.rollIn[2]);
      break;
    }
    case TT_OVER:
      break;
    default:
      unexpected(__LINE__);
      break;
  }
}

}  // namespace nav
