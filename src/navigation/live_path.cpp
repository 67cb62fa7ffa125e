// The executive's live path update: the active leg and the leg after it are refined from the
// aircraft's present state (position, track, ground speed) before they go to guidance as a leg
// pair (217): turns that start at the present position, fly-by turns sized for the present
// ground speed, the end points of climb legs, the holding racetrack and the hold entry turn.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "database/records.h"
#include "flightplan/fp_ops.h"
#include "navigation/guidance_data.h"
#include "navigation/hold_wind.h"
#include "navigation/lateral_guidance.h"
#include "navigation/leg_paths.h"
#include "navigation/p_navexe.h"
#include "navigation/route_path.h"
#include "navigation/turn_geometry.h"
#include "runtime/cdts.h"

namespace nav {

namespace {

using fp::NavLeg;

// Source value that drops altitude from the sums: SendLegPair then sets turnAltitude to 0, and
// UpdateClimbLeg uses a nominal 400 ft climb.
constexpr uint32_t kNoAltitudeSource = 4;

struct Pt {
  int32_t lat, lon;
};
// Positions are signed 32-bit angles. The unsigned read is cast so that southern latitudes and
// western longitudes come out negative.
int32_t rdI32(const uint8_t* p) { return static_cast<int32_t>(db::getU32(p)); }
// Latitude and longitude sit at offsets 13 and 17 of a point record, the last eight of the 21
// bytes that the copies in this file move, so such a copy carries the position along.
Pt fromPos(const NavLeg& l) { return {rdI32(l.b + NavLeg::kFromFix + 13), rdI32(l.b + NavLeg::kFromFix + 17)}; }
Pt toPos(const NavLeg& l) { return {rdI32(l.b + NavLeg::kToFix + 13), rdI32(l.b + NavLeg::kToFix + 17)}; }
uint16_t legCourse(const NavLeg& l) {
  uint16_t c = 0;
  GetLegCourse(l, &c);
  return c;
}
void bump(NavLeg& l) { l.setStamp(l.stamp() + 1); }
// The initDist field of the first element into a leg doubles as a one-shot marker. UpdateLivePath
// sets it to kLiveMarker when it prepares a leg from the previous leg's end, and clears it to 0
// once the leg is active and has been rebuilt from the aircraft's position.
uint16_t marker(const NavLeg& l) { return BeginPath(l).element(0).initDist(); }
void setMarker(NavLeg& l, uint16_t v) { BeginPath(l).element(0).setInitDist(v); }
void copyElement(PathElement& to, const PathElement& from) { std::memcpy(to.b, from.b, PathElement::kBytes); }
// Ground speed is in tenths of a knot, so dividing by 10 and by 3600 gives nautical miles per
// second: 1200 (120 kt) gives 0.033.
double oneSecond(uint32_t groundSpeed) { return groundSpeed / 36000.0; }
bool noAltitudeSource(const NavexeData& d) { return d.altitude.u8(rt::AltitudeData::kSource) == kNoAltitudeSource; }

// The from point (or a turn's end) of a leg from a direct turn: the turn's end, the straight that
// remains, a true course.
void completeDirect(NavLeg& X, const PathElement& e, float remainder) {
  std::memcpy(X.b + NavLeg::kFromFix, e.b + PathElement::kToFix, 21);
  X.setLegDst(remainder + e.dist());
  // The remaining straight is kept in hundredths, rounded to nearest: 4.256 becomes 425.6, plus
  // 0.5, truncated to 426. endTurn later weighs turn sizes against this value, while the leg
  // distance above also includes the arc.
  X.setLegValue(static_cast<uint32_t>(std::trunc(remainder * 100.0 + 0.5)));
  X.setCourse(static_cast<uint16_t>(fp::kCourseTrue | (e.course() & 0x7FFF)));
}

// A leg whose straight has no elements carries the course it is flown on.
void straightCourse(NavLeg& X) {
  // A steep transition also has a count of 0, but its element 0 holds the turn points that endTurn
  // works out, so its course is left alone.
  PathSegment& out = EndPath(X);
  if (out.count() == 0 && out.transType() != TT_STEEP) out.element(0).setCourse(X.course() & 0x7FFF);
}

// The turn at the end of L re-judged after L's course changed: fly-by up to 120 degrees.
void rejudgeEndTurn(NavLeg& L, NavLeg& N) {
  int32_t folded = 0;
  // Courses are tenths of a degree, so the raw difference can lie beyond half a circle: 100 minus
  // 3500 gives -3400. The limit is therefore tested on the folded value. L's course is read
  // straight from the leg because completeDirect has just rewritten it.
  const uint32_t dir = TurnDirection(static_cast<int32_t>(legCourse(N)) - (L.course() & 0x7FFF), &folded);
  PathElement& e = EndPath(L).element(0);
  e.setTurnDir(dir);
  e.setTrackChange(static_cast<int16_t>(std::abs(folded)));
  if (std::abs(folded) <= 1200) {
    EndPath(L).setTransType(TT_FLYBY);
    BeginPath(N).setTransType(TT_FLYBY);
  } else {
    EndPath(L).setCount(0);
    BeginPath(N).setCount(0);
    EndPath(L).setTransType(TT_STEEP);
    BeginPath(N).setTransType(TT_STEEP);
  }
}

// Length available for the turn at L's end (hundredths, halved by the caller).
uint32_t turnFitLength(const NavLeg& L) {
  const PathSegment& in = BeginPath(L);
  // After a three-element intercept only the stretch from the end of the last turn to the fix is
  // left for the next turn. It is returned doubled, as the caller halves it: 2.5 miles gives 500,
  // and half of that, 250 hundredths, is the whole stretch. Other legs offer half their length.
  if (L.type() == fp::NL_CF && in.count() == 3) {
    float d = 0;
    uint16_t b = 0;
    const PathElement& e2 = in.element(2);
    const Pt to = toPos(L);
    BearingTenths(e2.toLat(), e2.toLon(), to.lat, to.lon, &d, &b);
    return static_cast<uint32_t>(std::trunc(d * 200.0 + 0.5));
  }
  return L.legValue();
}

// The fly-by turn at L's fix onto N, sized for the present ground speed.
void endTurn(NavexeData& d, NavLeg& L, NavLeg& N) {
  PathSegment &out = EndPath(L), &in = BeginPath(N);
  // Outside automatic sequencing both ends of the turn collapse onto L's fix with radius 0, and
  // N's entry element gets the same copy. Counts and transition types stay as they were.
  if (d.seqMode != SEQ_AUTO) {
    // Sequencing is suspended: the turn shrinks to the fix.
    PathElement& e = out.element(0);
    e.setRadius(0);
    std::memcpy(e.b + PathElement::kFromFix, L.b + NavLeg::kToFix, 21);
    std::memcpy(e.b + PathElement::kToFix, L.b + NavLeg::kToFix, 21);
    copyElement(in.element(0), e);
    return;
  }
  // In the end phase nothing is resized, so a turn already under way keeps its geometry.
  if (d.seqMsg.phase == fp::SEG_END) return;
  const uint32_t A = turnFitLength(L);
  const Pt fix = toPos(L);
  const bool lArc = L.type() == fp::NL_AF, nArc = N.type() == fp::NL_AF;
  // With an arc the turn element is the copy the route path keeps in the second element.
  const int16_t change = (lArc || nArc) ? out.element(1).trackChange() : out.element(0).trackChange();
  out.setBank(BankForTurn(change));
  // The anticipation call gets a local copy of the bank, so whatever it does to that value, the
  // segment keeps the one chosen for the track change.
  uint16_t bank = out.bank();
  float R = 0, Y = 0;
  ComputeTurnAnticipation(LegSpeed(L), &bank, change, static_cast<int32_t>(d.turnAltitude), L.phase(), &R, &Y);
  const uint32_t dist = static_cast<uint32_t>(std::trunc(Y * 100.0 + 0.5));
  // A turn may take at most half of either leg, which leaves the other half for the turn at that
  // leg's far end. With A = 600 and N at 400 the limit is 200 hundredths: an anticipation of 1.8
  // (180) fits, 2.4 (240) does not, and the turn points then go 2.0 from the fix, which is
  // shortHalf.
  const bool fits = dist <= A / 2 && dist <= N.legValue() / 2;
  const float shortHalf = static_cast<float>(std::min(A, N.legValue()) / 200.0);
  if (lArc || nArc) {
    if (fits) {
      out.setCount(1), in.setCount(1);
      out.setTransType(TT_FLYBY), in.setTransType(TT_FLYBY);
      // BuildArcTransition needs the direction of the straight leg beside the arc. When L is the
      // arc, that is the bearing along N. Otherwise the bearing is taken from the fix back to L's
      // start and reversed: a leg flown north gives 1800 backwards, and adding 1800 restores
      // north. If both legs are arcs, this first branch is the one used.
      if (lArc) {
        float dd = 0;
        uint16_t brg = 0;
        const Pt nf = fromPos(N), nt = toPos(N);
        BearingTenths(nf.lat, nf.lon, nt.lat, nt.lon, &dd, &brg);
        BuildArcTransition(fix.lat, fix.lon, R, Y, 0, brg, L, &out);
      } else {
        float dd = 0;
        uint16_t brg = 0;
        const Pt nf = fromPos(N), lf = fromPos(L);
        BearingTenths(nf.lat, nf.lon, lf.lat, lf.lon, &dd, &brg);
        BuildArcTransition(fix.lat, fix.lon, R, Y, 1, NormTenths(brg + 1800), N, &out);
      }
    } else {
      out.setCount(0), in.setCount(0);
      out.setTransType(TT_STEEP), in.setTransType(TT_STEEP);
      UpdateTurnPoints(fix.lat, fix.lon, R, shortHalf, &out.element(0));
    }
    // With an arc the whole segment is copied, both elements, bank, count and type included, so
    // N's entry is identical to L's exit. The plain turn below copies just element 0.
    std::memcpy(in.b, out.b, PathSegment::kBytes);
    return;
  }
  PathElement& e = out.element(0);
  if (fits) {
    // A turn that was steep for lack of room becomes fly-by again once it fits, for instance after
    // slowing down. One of more than 120 degrees stays steep, though its points are still updated.
    if (out.transType() == TT_STEEP && e.trackChange() <= 1200) {
      out.setCount(1), in.setCount(1);
      out.setTransType(TT_FLYBY), in.setTransType(TT_FLYBY);
    }
    UpdateTurnPoints(fix.lat, fix.lon, R, Y, &e);
  } else {
    out.setCount(0), in.setCount(0);
    out.setTransType(TT_STEEP), in.setTransType(TT_STEEP);
    UpdateTurnPoints(fix.lat, fix.lon, R, shortHalf, &e);
  }
  copyElement(in.element(0), e);
}

// The climb turn of the active leg moved to the present position.
void reanchorClimbTurn(const NavexeData& d, NavLeg& C) {
  PathSegment& in = BeginPath(C);
  in.setBank(kBankLimit);
  PathElement& e = in.element(0);
  const uint16_t end = e.course();
  // The course at the start of the turn is recovered from its end course and its size. Ending on
  // 900 after 300 to the left means starting on 1200; to the right, 900 + 3600 - 300 normalises to
  // 600. The 3600 keeps the sum from going negative. This must be read before BuildTurnArc
  // overwrites the element.
  const uint16_t start = e.turnDir() != TURN_RIGHT ? NormTenths(end + e.trackChange())
                                                   : NormTenths(end + 3600 - e.trackChange());
  uint16_t bank = in.bank();
  const double R = ComputeTurn(LegSpeed(C), &bank);
  BuildTurnArc(d.fix.lat, d.fix.lon, start, static_cast<float>(R), end, LegTurnDir(C), &e);
  // Both ends of the leg are put at the end of the turn for now. For a leg that ends at an
  // altitude, UpdateClimbLeg runs later in the same pass and moves the to point out along the
  // course, measuring from this from point.
  SetLegFromPos(C, e.toLat(), e.toLon());
  SetLegToPos(C, e.toLat(), e.toLon());
}

// The turn at the hold fix for the hold entry, sent to guidance at once.
void sendHoldTurnPair(NavexeData& d, NavLeg& L, NavLeg& N) {
  PathSegment& out = EndPath(L);
  out.setBank(kBankLimit);
  PathElement& e = out.element(0);
  int32_t c = 0;
  switch (d.seqMsg.holdEntry) {
    // A parallel entry turns onto the reciprocal of the hold's inbound course, sent as one fly-by
    // arc.
    case fp::HE_PARALLEL:
      e.setCourse(NormTenths(legCourse(N) + 1800));
      c = static_cast<int32_t>(e.course()) - legCourse(L);
      out.setTransType(TT_FLYBY);
      out.setCount(1);
      e.setElemType(kElemArc);
      break;
    // These direct entries are a full reversal. The sign of the course difference picks the side:
    // L on 900 and the hold on 1200 give +1800, ending on course 2700.
    case fp::HE_DIRECT_3:
    case fp::HE_DIRECT_4:
      e.setCourse(NormTenths(legCourse(L) + 1800));
      c = static_cast<int16_t>(legCourse(N) - legCourse(L)) >= 0 ? 1800 : -1800;
      out.setTransType(TT_STEEP);
      out.setCount(0);
      e.setElemType(kElemArc);
      break;
    default:
      out.setTransType(TT_OVER);
      out.setCount(0);
      break;
  }
  int32_t folded = 0;
  e.setTurnDir(TurnDirection(c, &folded));
  e.setTrackChange(static_cast<int16_t>(std::abs(c)));
  uint16_t bank = out.bank();
  float R = 0, Y = 0;
  // The altitude is read here from the current data, not from turnAltitude, and a value that is
  // not finite counts as 0.
  const float altitude = d.altitude.f32(rt::AltitudeData::kBaroAltFt);
  ComputeTurnAnticipation(LegSpeed(L), &bank, e.trackChange(),
                          std::isfinite(altitude) ? static_cast<int32_t>(altitude) : 0, L.phase(), &R, &Y);
  const uint32_t dist = static_cast<uint32_t>(std::trunc(Y * 100.0 + 0.5));
  const Pt fix = toPos(L);
  // The turn points lie at most half of L from the fix: with L at 300 hundredths, an anticipation
  // of 1.8 is cut to 1.5.
  UpdateTurnPoints(fix.lat, fix.lon, R, dist <= L.legValue() / 2 ? Y : static_cast<float>(L.legValue() / 200.0), &e);
  e.setRadius(R);
  // The pair goes out before the count is cleared, or the single arc of a parallel entry would be
  // gone from what is sent. Afterwards the plan no longer counts that element.
  NavexeSendLegPair(d.plan);
  out.setCount(0);
}

}  // namespace

// Builds a three-element path from a given position and track onto C's course: a turn to an
// intercept heading, a straight to the crossing point X, and a turn onto the course.
// UpdateLivePath passes the aircraft's position for the active leg and the previous leg's end for
// the one after it.
void LiveCourseIntercept(const NavexeData& d, int32_t lat, int32_t lon, uint16_t track, NavLeg& C) {
  PathSegment& in = BeginPath(C);
  PathElement &e0 = in.element(0), &e1 = in.element(1), &e2 = in.element(2);
  std::memcpy(e1.b + PathElement::kToFix, C.b + NavLeg::kFromFix, 21);
  e2.setCourse(legCourse(C));
  in.setBank(kBankLimit);
  int16_t angle = 45;
  // One flag covers both kinds of second attempt, the shallower angle and the opposite turn, so
  // the loop runs at most twice.
  bool retried = false;
  uint32_t dir = LegTurnDir(C);
  const Pt from = fromPos(C);
  float Y = 0, R2 = 0;
  bool found = false;
  float dF = 0;
  bool aligned = false;
  for (;;) {
    uint16_t bank = in.bank();
    const double R = ComputeTurn(d.fix.groundSpeed, &bank);
    in.setBank(bank);
    float toFix = 0;
    Pt X{};
    found = BuildInterceptTurn(lat, lon, from.lat, from.lon, static_cast<int16_t>(track), static_cast<float>(R),
                               static_cast<int16_t>(e2.course()), angle, dir, &e0, &toFix, &X.lat, &X.lon) != 0;
    // With no intercept to be found, the path turns directly towards the leg's from point, which
    // then stands in for the crossing point.
    if (!found) {
      uint16_t b2 = in.bank();
      BuildDirectTurn(lat, lon, from.lat, from.lon, track, d.fix.groundSpeed, &b2, LegTurnDir(C), &e0, &toFix);
      X = from;
    }
    float dist = 0;
    uint16_t brg = 0;
    BearingTenths(e0.toLat(), e0.toLon(), X.lat, X.lon, &dist, &brg);
    e1.setDist(dist);
    e1.setCourse(brg);
    e1.setElemType(kElemStraight);
    std::memcpy(e1.b + PathElement::kFromFix, e0.b + PathElement::kToFix, 21);
    int32_t folded = 0;
    e2.setTurnDir(TurnDirection(static_cast<int32_t>(e2.course()) - e1.course(), &folded));
    e2.setTrackChange(static_cast<int16_t>(std::abs(folded)));
    uint16_t b3 = in.bank();
    ComputeTurnAnticipation(d.fix.groundSpeed, &b3, e2.trackChange(), static_cast<int32_t>(d.turnAltitude), C.phase(),
                            &R2, &Y);
    // If the straight is too short to hold the second turn's anticipation (0.6 against 0.9, say),
    // or that turn exceeds 120 degrees, the geometry is worked out again with a 30 degree
    // intercept in place of 45.
    if (!retried && (e1.dist() < Y || e2.trackChange() > 1200)) {
      angle = 30;
      retried = true;
      continue;
    }
    e2.setRadius(R2);
    e2.setElemType(kElemArc);
    UpdateTurnPoints(X.lat, X.lon, R2, Y, &e2);
    // The straight's end point moves back from X to where the second turn begins. Its stored
    // distance still runs to X, and the acceptance test below compares that distance with the
    // anticipation.
    std::memcpy(e1.b + PathElement::kToFix, e2.b + PathElement::kFromFix, 21);
    in.setTransType(TT_CFDTO);
    in.setCount(3);
    for (PathElement* e : {&e0, &e1, &e2}) SetWptType(e->b + PathElement::kToFix, kPointComputed);
    uint16_t b = 0;
    const Pt to = toPos(C);
    BearingTenths(e2.toLat(), e2.toLon(), to.lat, to.lon, &dF, &b);
    // From the end of the last turn, the to point must lie within 5 degrees of the leg's course.
    // The upper bound handles north: 3598 against 2 differs by 3596, which is really 0.4 degrees.
    // A larger angle means that the turn ended off the course or beyond the to point.
    const int32_t diff = std::abs(static_cast<int32_t>(e2.course()) - b);
    aligned = diff <= 50 || diff >= 3550;
    // The other turn direction is tried only when the leg prescribes none and an intercept was
    // found. It affects BuildInterceptTurn alone.
    if (!aligned && !retried && found && dir == TURN_NONE) {
      retried = true;
      dir = e0.turnDir() == TURN_RIGHT ? TURN_LEFT : TURN_RIGHT;
      continue;
    }
    break;
  }
  // The path is kept if it is aligned, the first turn is at most 270 degrees, the straight holds
  // the anticipation and the second turn is at most 120 degrees. Otherwise the count drops to 0
  // and the leg is a plain straight on its own course with its nominal length.
  if (aligned && e0.trackChange() <= 2700 && e1.dist() >= Y && e2.trackChange() <= 1200) {
    C.setLegDst(dF + e0.dist() + e1.dist() + e2.dist());
  } else {
    in.setCount(0);
    e0.setCourse(C.course() & 0x7FFF);
    e0.setElemType(kElemStraight);
    C.setLegDst(static_cast<float>(C.legValue() / 100.0));
    SetWptType(C.b + NavLeg::kFromFix, kPointNone);
  }
}

// Places the end of a leg that ends at an altitude by estimating the miles D still needed to
// climb. For the active leg P is not read, so the caller passes the same leg twice; for a later
// leg P supplies the start of the turn and possibly the starting altitude.
void UpdateClimbLeg(NavexeData& d, bool isActive, const NavLeg& P, NavLeg& C) {
  const uint16_t crs = legCourse(C);
  const uint32_t gs = d.fix.groundSpeed;
  double D = 0;
  if (isActive) {
    // Without altitude the end is set 0.8 miles ahead on each pass. climbLegLive remembers which
    // case held last time, so UpdateSeqMode is called on a change and not on every pass.
    if (noAltitudeSource(d)) {
      if (d.climbLegLive) {
        UpdateSeqMode(d);
        d.climbLegLive = 0;
      }
      D = 400 / 500.0;
    } else {
      const bool pressure = (C.u32(fp::NavLeg::kAltitude) & db::kAltFlightLevel) != 0;
      const float present = d.altitude.f32(pressure ? rt::AltitudeData::kPresAltFt : rt::AltitudeData::kBaroAltFt);
      const double climb = LegAltitude(C) - std::trunc(std::isfinite(present) ? present : 0.0f);
      if (d.altitude.u32(rt::AltitudeData::kAirValuesValid) != 0) {
        // Gradient in feet per mile; the added 1 avoids a division by zero at standstill. At 1000
        // ft/min and a speed of 1499 it is 600000 / 1500 = 400, so 1200 ft remaining takes 3
        // miles. Level or descending flight gives the 5 mile maximum.
        const double G = 600.0 * d.altitude.f32(rt::AltitudeData::kAirValueA) / (gs + 1.0);
        D = G > 0 ? climb / G : 5.0;
      } else {
        D = climb / 500.0;
      }
      // Once the altitude is reached D clamps to 0, and the second of flight added below keeps the
      // end point just ahead of the aircraft.
      D = std::clamp(D, 0.0, 5.0);
      if (!d.climbLegLive) {
        UpdateSeqMode(d);
        d.climbLegLive = 1;
      }
    }
    D += oneSecond(gs);
  } else {
    const double climb = (P.legFlags() & fp::NLF_FROM_PREV) ? LegAltitude(C) - LegAltitude(P) : 400.0;
    D = climb / 500.0;
  }
  int32_t lat = 0, lon = 0;
  PathSegment& in = BeginPath(C);
  if (isActive && C.type() == fp::NL_CA) {
    const Pt from = fromPos(C);
    float dist = 0;
    uint16_t b = 0;
    BearingTenths(from.lat, from.lon, d.fix.lat, d.fix.lon, &dist, &b);
    // The end is measured from the leg's from point. Past that point the distance already flown is
    // added; while the entry turn is still being flown, the from point lies ahead at the turn's
    // end, so the distance to it is taken off.
    if (in.count() == 0 || d.seqMsg.phase == fp::SEG_MAIN) {
      D += dist;
    } else {
      D -= dist;
      if (D < 0.01) D = oneSecond(gs);
    }
    PointAtTenths(from.lat, from.lon, D, crs, &lat, &lon);
    C.setLegDst(static_cast<float>(D));
  } else if (isActive) {
    in.element(0).setTurnDir(TURN_NONE);
    PointAtTenths(d.fix.lat, d.fix.lon, D, crs, &lat, &lon);
    in.setTransType(TT_OVER);
    in.setCount(0);
    C.setLegDst(static_cast<float>(D));
    EndPath(C).element(0).setCourse(in.element(0).course());
  } else {
    in.setBank(kBankLimit);
    uint16_t bank = kBankLimit;
    const double R = ComputeTurn(LegSpeed(C), &bank);
    PathElement& e = in.element(0);
    const Pt start = toPos(P);
    BuildTurnArc(start.lat, start.lon, legCourse(P), static_cast<float>(R), crs, LegTurnDir(C), &e);
    Pt end = start;
    if (e.turnDir() != TURN_NONE) {
      // The climb also goes on during the turn, so the arc's length comes out of the straight. At
      // least one second of flight remains after it.
      D -= e.dist();
      if (D < 0.01) D = oneSecond(gs);
      in.setTransType(TT_ALT);
      in.setCount(1);
      C.setLegDst(static_cast<float>(D + e.dist()));
      e.setElemType(kElemArc);
      SetWptType(e.b + PathElement::kToFix, kPointComputed);
      end = {e.toLat(), e.toLon()};
    } else {
      in.setTransType(TT_OVER);
      in.setCount(0);
      C.setLegDst(static_cast<float>(D));
    }
    PointAtTenths(end.lat, end.lon, D, crs, &lat, &lon);
    SetLegFromPos(C, end.lat, end.lon);
  }
  SetLegToPos(C, lat, lon);
}

// The racetrack is sized from the present ground speed (no wind), the turns at 23 degrees of bank
// (15 at high altitude). While the hold is flown the radius and length of the last build stay.
void BuildHoldPattern(NavexeData& d, NavLeg& L, bool isActive) {
  d.navDataFresh = rt::GetCommonData(rt::CD_NAV, kNavexeReader) != 0;
  const HoldInputs in = HoldPatternInputs(d, L, isActive);
  d.holdInboundRadius = in.inboundRadius;
  d.holdLegLength = in.legLength;
  PathSegment& s = EndPath(L);
  const Pt fix = toPos(L);
  BuildHoldRacetrack(fix.lat, fix.lon, legCourse(L), in.outboundRadius, in.inboundRadius, LegTurnDir(L), in.legLength,
                     &s);
  s.setBank(in.bank);
  double sum = 0;
  for (uint32_t k = 0; k < 4; ++k) {
    // The fourth element's end keeps its point type; the first three are marked as computed
    // points.
    if (k < 3) SetWptType(s.element(k).b + PathElement::kToFix, kPointComputed);
    sum += s.element(k).dist();
  }
  SetLegFromPos(L, s.element(0).fromLat(), s.element(0).fromLon());
  L.setLegDst(static_cast<float>(sum));
  // The leg value is the length of one straight in hundredths, while the leg distance set above is
  // the whole circuit.
  d.holdLegDist = static_cast<uint32_t>(in.legLength * 100.0 + 0.5);
  L.setLegValue(d.holdLegDist);
}

// Works in a fixed order: the turn into L, then L's own end, then the turn into N, which starts
// from the end just computed. changed is reset on each call and tells SendLegPair to go on to the
// next leg; sendDue is set here but not cleared, so it accumulates over the legs.
void UpdateLivePath(NavexeData& d, bool isActive, bool hasNext, NavLeg& L, NavLeg* N, uint32_t* sendDue,
                    uint32_t* changed) {
  *changed = 0;
  if (!N) hasNext = false;
  SetLegSpeed(L, d.fix.groundSpeed);
  PathSegment &in = BeginPath(L), &out = EndPath(L);

  // The turn into L.
  switch (in.transType()) {
    case TT_PTURN: {
      // The course-to-fix leg after a procedure turn starts on its reciprocal course.
      const Pt to = toPos(L);
      int32_t lat = 0, lon = 0;
      PointAtTenths(to.lat, to.lon, L.legValue() / 100.0, NormTenths(legCourse(L) + 1800), &lat, &lon);
      SetLegFromPos(L, lat, lon);
      // Changing the type makes this a one-time step: the next pass no longer finds a procedure
      // turn here.
      in.setTransType(TT_OVER);
      *changed = 1;
      break;
    }
    case TT_CFDTO:
      if (isActive && marker(L) == kLiveMarker) {
        LiveCourseIntercept(d, d.fix.lat, d.fix.lon, d.fix.track, L);
        *changed = 1;
        setMarker(L, 0);
      }
      break;
    case TT_DTO:
      if (isActive && marker(L) == kLiveMarker) {
        PathElement& e = in.element(0);
        uint16_t bank = in.bank();
        float remainder = 0;
        const Pt to = toPos(L);
        BuildDirectTurn(d.fix.lat, d.fix.lon, to.lat, to.lon, d.fix.track, LegSpeed(L), &bank, LegTurnDir(L), &e,
                        &remainder);
        completeDirect(L, e, remainder);
        // The direct turn has changed L's course, so the end turn is judged again here, before
        // endTurn sizes it further down.
        if (hasNext && (out.transType() == TT_FLYBY || out.transType() == TT_STEEP)) rejudgeEndTurn(L, *N);
        straightCourse(L);
        setMarker(L, 0);
        *changed = 1;
      }
      break;
    case TT_ALT:
      if (isActive && marker(L) == kLiveMarker) {
        reanchorClimbTurn(d, L);
        setMarker(L, 0);
        *changed = 1;
      }
      break;
    default:
      break;
  }

  // L itself and its turn out.
  switch (out.transType()) {
    case TT_FLYBY:
    case TT_STEEP:
      if (hasNext) {
        endTurn(d, L, *N);
        bump(L);
        bump(*N);
        *sendDue = 1;
        // endTurn may have marked N's entry as fly-by or steep. For a hold it is set back to an
        // entry, which the switch on N's entry type below depends on.
        if (EndPath(*N).transType() == TT_HOLD) BeginPath(*N).setTransType(TT_ENTRY);
      }
      break;
    case TT_HOLD:
      BuildHoldPattern(d, L, isActive);
      bump(L);
      break;
    case TT_PTURN:
      if (hasNext) {
        const uint16_t outbound = NormTenths(legCourse(*N) + 1800);
        // Below 10 knots the turn would have no useful size, so 150 knots is assumed.
        if (LegSpeed(L) < 100) SetLegSpeed(L, 1500);
        out.setBank(kBankLimit);
        BuildProcedureTurn(&L, N, outbound);
        double sum = L.legValue() / 100;
        for (uint32_t k = 0; k < 4; ++k) sum += out.element(k).dist();
        L.setLegDst(static_cast<float>(sum));
        // Once the active leg has moved past its first element, the rebuilt turn raises no stamps
        // and asks for no send.
        if (!(isActive && d.seqMsg.segIndex != 0)) {
          bump(L);
          bump(*N);
          *sendDue = 1;
        }
      }
      break;
    case TT_ALT:
      if (isActive) {
        UpdateClimbLeg(d, true, L, L);
        SetWptType(L.b + NavLeg::kFromFix, kPointNone);
      }
      *changed = 1;
      break;
    case TT_PNAV:
      if (isActive) {
        // The end of this leg travels with the aircraft, and its course follows the track. The leg
        // after it is prepared again from there on each pass.
        SetLegToPos(L, d.fix.lat, d.fix.lon);
        out.element(0).setCourse(d.fix.track);
      }
      *changed = 1;
      break;
    case TT_MAN:
      if (isActive && L.type() == fp::NL_VM) SetWptType(L.b + NavLeg::kFromFix, kPointNone);
      break;
    case TT_END:
      return;
    default:
      break;
  }

  if (!hasNext) return;
  // The turn into N, prepared from L's end.
  PathSegment& nIn = BeginPath(*N);
  switch (nIn.transType()) {
    case TT_DTO: {
      nIn.setBank(kBankLimit);
      PathElement& e = nIn.element(0);
      uint16_t bank = nIn.bank();
      float remainder = 0;
      const Pt from = toPos(L), to = toPos(*N);
      BuildDirectTurn(from.lat, from.lon, to.lat, to.lon, out.element(0).course(), LegSpeed(L), &bank, LegTurnDir(*N),
                      &e, &remainder);
      completeDirect(*N, e, remainder);
      straightCourse(*N);
      // This start is an estimate from L's end. The marker makes the first pass with N active
      // rebuild the turn from the real position and track.
      setMarker(*N, kLiveMarker);
      *changed = 1;
      break;
    }
    case TT_CFDTO: {
      const Pt from = toPos(L);
      LiveCourseIntercept(d, from.lat, from.lon, out.element(0).course(), *N);
      setMarker(*N, kLiveMarker);
      if (out.transType() == TT_PNAV || out.transType() == TT_MAN)
        nIn.setCount(0);  // L ends where the flight takes it: the intercept is not flown
      else
        *changed = 1;
      break;
    }
    case TT_ENTRY:
      if (isActive && d.seqMsg.entryInProgress) {
        sendHoldTurnPair(d, L, *N);
        BuildHoldPattern(d, *N, false);
        *changed = 1;
      }
      break;
    default:
      break;
  }
  switch (EndPath(*N).transType()) {
    case TT_ALT:
      SetLegSpeed(*N, d.fix.groundSpeed);
      UpdateClimbLeg(d, false, L, *N);
      // The stored speed is deliberately 200 off the present one. SendLegPair stops at a leg whose
      // speed is within 90 of the present, so this leg does not pass as up to date.
      SetLegSpeed(*N, d.fix.groundSpeed + 200u);
      setMarker(*N, kLiveMarker);
      *changed = 1;
      break;
    case TT_PTURN:
      *changed = 1;
      break;
    default:
      break;
  }
}

uint32_t SendLegPair(NavexeData& d, uint32_t force) {
  uint32_t sendDue = 0;
  const float baro = d.altitude.f32(rt::AltitudeData::kBaroAltFt);
  d.turnAltitude = noAltitudeSource(d) || !std::isfinite(baro) || baro < 0 ? 0 : static_cast<uint32_t>(baro);
  fp::NavPlan& plan = d.plan;
  const int16_t active = plan.activeLeg();
  const int length = std::min<int>(plan.length(), fp::kNavLegs);
  // Unless forced, nothing is done while the sequencer's state belongs to another plan revision,
  // since its phase and element would not match these legs.
  if (d.seqMsg.planByte != plan.revision() && !force) return 0;
  if (active < 0 || active >= length) return 0;
  // Without a valid fix there is no present state to refine the legs from: they go as they are,
  // and the route's readers are told as after any send (a plan read from the drive at start-up
  // arrives before the first fix, and the map page would otherwise never learn of it).
  if (!d.fix.valid) {
    if (!force) return 0;
    NavexeSendLegPair(plan);
    NavexeSendRouteChanged();
    return 1;
  }
  const uint32_t endType = EndPath(plan.leg[active]).transType();
  // These ends move with the aircraft, so the legs are refreshed even at a steady speed.
  const bool cont = endType == TT_ALT || endType == TT_PNAV;
  int i = active;
  for (;;) {
    const bool hasNext = i < length - 1;
    if (!force && !cont) {
      const int64_t diff = static_cast<int64_t>(d.fix.groundSpeed) - LegSpeed(plan.leg[i]);
      // A leg is rebuilt once the speed differs from its stored one by more than 9 knots: stored
      // 1200, 1290 stops here and 1291 goes on. UpdateLivePath stores the new speed, which
      // restarts the comparison.
      if (std::llabs(diff) <= 90 || !hasNext || d.inHold) break;
    }
    uint32_t changed = 0;
    UpdateLivePath(d, i == active, hasNext, plan.leg[i], hasNext ? &plan.leg[i + 1] : nullptr, &sendDue, &changed);
    if (!changed) {
      if (d.inHold || plan.leg[active].type() == fp::NL_OB) sendDue = 1;
      break;
    }
    // A change in this leg also rewrote the entry of the next, so both stamps rise and the loop
    // moves on. The hasNext test must come before the second stamp, or it would index past the
    // last leg.
    bump(plan.leg[i]);
    ++i;
    sendDue = 1;
    if (!hasNext) break;
    bump(plan.leg[i]);
  }
  if (!sendDue) return 0;
  NavexeSendLegPair(plan);
  fp::FpPutNavLegs(&plan);
  NavexeSendRouteChanged();
  return 1;
}

}  // namespace nav
