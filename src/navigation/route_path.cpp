#include "navigation/route_path.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "database/geodesy.h"
#include "navigation/lateral_guidance.h"
#include "navigation/leg_paths.h"
#include "navigation/turn_geometry.h"

namespace nav {

namespace {

using fp::NavLeg;

// A leg shorter than this has no course of its own to turn from or onto.
constexpr double kNoLength = 0.01;

struct Pt {
  int32_t lat, lon;
};
Pt fromPos(const NavLeg& l) { return {l.from().lat, l.from().lon}; }
Pt toPos(const NavLeg& l) { return {l.to().lat, l.to().lon}; }
Pt fromOf(const PathElement& e) { return {e.fromLat(), e.fromLon()}; }
Pt toOf(const PathElement& e) { return {e.toLat(), e.toLon()}; }

double distance(Pt a, Pt b) {
  double d = 0, brg = 0;
  RangeBearing(a.lat, a.lon, b.lat, b.lon, &d, &brg);
  return d;
}
uint16_t bearing(Pt a, Pt b) {
  double d = 0, brg = 0;
  RangeBearing(a.lat, a.lon, b.lat, b.lon, &d, &brg);
  return BearingToTenths(brg);
}
// Nautical miles as a distance word (hundredths), rounded and held on the word's range.
uint32_t hundredths(double nm) {
  if (!(nm > 0)) return 0;
  return static_cast<uint32_t>(std::min(std::trunc(nm * 100.0 + 0.5), 4294967295.0));
}
uint16_t legCourse(const NavLeg& l) {
  uint16_t c = 0;
  GetLegCourse(l, &c);
  return c;
}
bool isRight(const NavLeg& l) { return LegTurnDir(l) == TURN_RIGHT; }
// The packed fixes inside a leg and inside an element.
uint8_t* fromFix(NavLeg& l) { return l.b + NavLeg::kFromFix; }
uint8_t* toFix(NavLeg& l) { return l.b + NavLeg::kToFix; }
void copyFix(uint8_t* to, const uint8_t* from) { std::memmove(to, from, db::kWptRecBytes); }
// An element about to be built anew keeps nothing of what it held.
void clear(PathElement& e) { std::memset(e.b, 0, sizeof e.b); }
void setPathTypes(NavLeg& l, uint32_t begin, uint32_t end) {
  BeginPath(l).setTransType(begin);
  EndPath(l).setTransType(end);
}
void dropFlyBy(NavLeg& P) {
  PathSegment& out = EndPath(P);
  if (out.transType() == TT_FLYBY) {
    out.setTransType(TT_OVER);
    out.setCount(0);
  }
}
// The from point on the reciprocal of the leg's course at its distance from the fix.
void fromOnReciprocal(NavLeg& l) {
  const WptRec to = l.to();
  int32_t lat = 0, lon = 0;
  PointAtTenths(to.lat, to.lon, l.legValue() / 100.0, legCourse(l) + 1800, &lat, &lon);
  SetLegFromPos(l, lat, lon);
}
// Start and end tangents of an arc leg from its radials (tenths, true).
uint16_t arcTangent(const NavLeg& l, int32_t radial) { return NormTenths(radial + (isRight(l) ? 900 : 2700)); }
uint16_t rfRadial(const NavLeg& l, Pt p) {
  const WptRec c = LegArcCentre(l);
  return bearing({c.lat, c.lon}, p);
}

// The turn from (lat, lon) on `track` direct to C's fix into C's turn-in; C starts where the turn
// ends, as long as the turn and the straight after it.
void directInto(NavLeg& C, Pt start, uint16_t track, uint32_t groundSpeed) {
  PathSegment& in = BeginPath(C);
  uint16_t bank = kBankLimit;
  float remaining = 0;
  PathElement& e = in.element(0);
  clear(e);
  const WptRec fix = C.to();
  BuildDirectTurn(start.lat, start.lon, fix.lat, fix.lon, track, groundSpeed, &bank, LegTurnDir(C), &e, &remaining);
  in.setBank(bank);
  in.setCount(1);
  in.setTransType(TT_DTO);
  SetLegFromPos(C, e.toLat(), e.toLon());
  C.setLegDst(remaining + e.dist());
  C.setLegValue(hundredths(remaining));
  C.setCourse(static_cast<uint16_t>(fp::kCourseTrue | e.course()));
}

// ---------------------------------------------------------------- leg kinds
void arcLegPath(NavLeg& P, NavLeg& C) {
  // The arc's station is also its centre.
  copyFix(C.b + kLegArcCentre, C.b + NavLeg::kProcData + fp::kPdNavaid);
  const WptRec navaid = fp::ProcLegNavaid(C);
  const Pt centre{navaid.lat, navaid.lon};
  const int32_t startRadial = bearing(centre, toPos(P)), endRadial = bearing(centre, toPos(C));
  C.setCourse(NormTenths(startRadial + C.magVar()));  // magnetic radials
  SetLegArcEnd(C, NormTenths(endRadial + C.magVar()));
  const double radius = fp::ProcLegRho(C) / 10.0;
  const bool right = isRight(C);
  const int32_t angle = NormTenths(right ? endRadial - startRadial : startRadial - endRadial);
  const double length = angle * db::kDegToRad / 10.0 * radius;
  const uint16_t startTangent = arcTangent(C, startRadial), endTangent = arcTangent(C, endRadial);
  for (PathSegment* s : {&BeginPath(C), &EndPath(C)}) {
    PathElement& e = s->element(0);
    e.setElemType(kElemArc);
    e.setCtr(centre.lat, centre.lon);
    e.setRadius(static_cast<float>(radius));
    e.setFrom(fromPos(C).lat, fromPos(C).lon);
    e.setTo(toPos(C).lat, toPos(C).lon);
    e.setTrackChange(static_cast<int16_t>(angle));
    e.setDist(static_cast<float>(length));
  }
  BeginPath(C).element(0).setCourse(startTangent);
  EndPath(C).element(0).setCourse(endTangent);
  EndPath(C).element(0).setTurnDir(LegTurnDir(C));
  BeginPath(C).setTransType(TT_ALT);
  C.setLegValue(hundredths(length));
  C.setLegDst(static_cast<float>(length));
  if (P.type() != fp::NL_AF) {
    EndPath(P).setCount(0);
    SetLegArcEnd(P, startTangent);
  }
}

void rfLegPath(NavLeg& P, NavLeg& C) {
  EndPath(P).setCount(0);
  const WptRec c = LegArcCentre(C);
  const Pt centre{c.lat, c.lon}, from = fromPos(C), to = toPos(C);
  const double radius = distance(centre, to);
  const int32_t startRadial = bearing(centre, from), endRadial = bearing(centre, to);
  const bool right = isRight(C);
  const int32_t angle = NormTenths(right ? endRadial - startRadial : startRadial - endRadial);
  const double length = angle * db::kDegToRad / 10.0 * radius;
  for (PathSegment* s : {&BeginPath(C), &EndPath(C)}) {
    PathElement& e = s->element(0);
    e.setRadius(static_cast<float>(radius));
    copyFix(e.b + PathElement::kArcCtr, C.b + kLegArcCentre);
  }
  PathElement& e = EndPath(C).element(0);
  e.setElemType(kElemArc);
  e.setFrom(from.lat, from.lon);
  e.setTo(to.lat, to.lon);
  e.setTurnDir(LegTurnDir(C));
  e.setTrackChange(static_cast<int16_t>(angle));
  e.setCourse(arcTangent(C, endRadial));
  e.setDist(static_cast<float>(length));
  // A leg that comes without its length is as long as its arc.
  if (C.legValue() == 0) C.setLegValue(hundredths(length));
  C.setLegDst(static_cast<float>(C.legValue() / 100.0));
}

// Course-to-altitude legs: the end lies at the climb distance (500 ft a NM) along the course,
// after the turn onto it when the leg asks for one.
void climbLegPath(NavLeg& P, NavLeg& C) {
  EndPath(C).setTransType(TT_ALT);
  EndPath(C).setCount(0);
  const double climb = (P.legFlags() & fp::NLF_FROM_PREV) ? LegAltitude(C) - LegAltitude(P) : 400.0;
  // A climb leg whose altitude lies below the previous one ends where it starts.
  double D = std::max(climb / 500.0, 0.0);
  const uint16_t course = legCourse(C);
  Pt start = toPos(P);
  SetLegFromPos(C, start.lat, start.lon);
  double turn = 0;
  if (LegTurnDir(C) == TURN_LEFT || LegTurnDir(C) == TURN_RIGHT) {
    PathSegment& in = BeginPath(C);
    uint16_t bank = kBankLimit;
    const double R = ComputeTurn(LegSpeed(C), &bank);
    PathElement& e = in.element(0);
    clear(e);
    BuildTurnArc(start.lat, start.lon, LegEndCourse(P), static_cast<float>(R), course, LegTurnDir(C), &e);
    e.setElemType(kElemArc);
    turn = e.dist();
    D = std::max(D - turn, 0.0);
    const bool flown = turn >= 0.25;
    in.setTransType(flown ? TT_ALT : TT_OVER);
    in.setCount(flown ? 1 : 0);
    start = toOf(e);
    SetLegFromPos(C, start.lat, start.lon);
  }
  int32_t lat = 0, lon = 0;
  PointAtTenths(start.lat, start.lon, D, course, &lat, &lon);
  SetLegToPos(C, lat, lon);
  C.setLegDst(static_cast<float>(D + turn));
}

void holdLegPath(NavLeg& P, NavLeg& C) {
  const Pt fix = toPos(C);
  SetLegToPos(P, fix.lat, fix.lon);
  SetLegFromPos(C, fix.lat, fix.lon);
  BeginPath(C).setTransType(TT_ENTRY);
  EndPath(P).setCount(0);
  const uint32_t speed = LegSpeed(C);
  uint16_t bank = kBankLimit;
  const float R = static_cast<float>(ComputeTurn(speed, &bank));
  const uint16_t word = C.holdLength();
  double length = (word & fp::kHoldIsTime) ? (word & 0x7FFF) * static_cast<double>(speed) / 6000.0
                  : word                   ? word / 100.0
                                           : C.legValue() / 100.0;
  if (!(length > 0)) length = speed / 600.0;  // a hold without a length: one minute
  PathSegment& s = EndPath(C);
  for (uint32_t k = 0; k < 4; ++k) clear(s.element(k));
  BuildHoldRacetrack(fix.lat, fix.lon, legCourse(C), R, R, LegTurnDir(C), static_cast<float>(length), &s);
  s.setBank(bank);
  double sum = 0;
  for (int k = 0; k < 4; ++k) {
    if (k < 3) SetWptType(s.element(k).b + PathElement::kToFix, kPointComputed);
    sum += s.element(k).dist();
  }
  C.setLegDst(static_cast<float>(sum));
}

// The 45-degree intercept of C's course from P's end, into C's turn-in (three elements: the turn
// off P's track, the straight intercept, the turn onto the course).
void courseIntercept(NavLeg& P, NavLeg& C, uint16_t course) {
  dropFlyBy(P);
  PathSegment& in = BeginPath(C);
  PathElement &e0 = in.element(0), &e1 = in.element(1), &e2 = in.element(2);
  for (PathElement* e : {&e0, &e1, &e2}) clear(*e);
  in.setBank(kBankLimit);
  e2.setCourse(course);
  uint16_t bank = kBankLimit;
  const float R = static_cast<float>(ComputeTurn(LegSpeed(P), &bank));
  in.setBank(bank);
  const Pt start = toPos(P), cf = fromPos(C);
  const PathSegment& pOut = EndPath(P);
  float remaining = 0;
  int32_t xLat = 0, xLon = 0;
  const bool found = BuildInterceptTurn(start.lat, start.lon, cf.lat, cf.lon, static_cast<int16_t>(pOut.element(0).course()),
                                        R, static_cast<int16_t>(course), 45, LegTurnDir(C), &e0, &remaining, &xLat,
                                        &xLon) != 0;
  if (!found) {
    const int last = std::min<int>(pOut.count(), PathSegment::kMaxElements);
    const uint16_t track = pOut.element(last > 0 ? last - 1 : 0).course();
    bank = in.bank();
    BuildDirectTurn(start.lat, start.lon, cf.lat, cf.lon, track, LegSpeed(C), &bank, LegTurnDir(C), &e0, &remaining);
    in.setBank(bank);
    xLat = cf.lat;
    xLon = cf.lon;
  }
  copyFix(e1.b + PathElement::kFromFix, e0.b + PathElement::kToFix);
  e1.setTo(xLat, xLon);
  e1.setCourse(bearing(toOf(e0), {xLat, xLon}));
  e1.setElemType(kElemStraight);
  e2.setFrom(xLat, xLon);
  copyFix(e2.b + PathElement::kToFix, toFix(C));
  BuildInterceptJoin(e1, e2, C);
  copyFix(e1.b + PathElement::kToFix, e2.b + PathElement::kFromFix);
  for (PathElement* e : {&e0, &e1, &e2}) SetWptType(e->b + PathElement::kToFix, kPointComputed);
  in.setMainGuid(1);
  in.setTransType(TT_CFDTO);
  e1.setDist(static_cast<float>(distance(toOf(e0), fromOf(e2))));
  double dF = 0, b = 0;
  RangeBearing(e2.toLat(), e2.toLon(), toPos(C).lat, toPos(C).lon, &dF, &b);
  const int32_t off = std::abs(static_cast<int32_t>(course) - BearingToTenths(b));
  const bool onCourse = off <= 50 || off >= 3550;
  const bool flown = onCourse && (found || e0.trackChange() <= 2700) && e2.initDist() / 100.0 <= e1.dist() &&
                     EndPath(P).transType() != TT_MAN;
  if (flown) {
    in.setCount(3);
    C.setLegDst(static_cast<float>(dF + e0.dist() + e1.dist() + e2.dist()));
  } else {
    // The leg starts at its from point, which is no waypoint.
    in.setCount(0);
    C.setLegDst(static_cast<float>(C.legValue() / 100.0));
    SetWptType(fromFix(C), kPointNone);
  }
}

void courseToFixPath(NavLeg& P, NavLeg& C) {
  if (C.legValue() == 0) C.setLegValue(3000);
  fromOnReciprocal(C);
  C.setLegDst(static_cast<float>(C.legValue() / 100.0));
  if (P.type() == fp::NL_PI) {
    // The procedure turn ends on this leg's course: the guidance leaves the turn for it once the
    // aircraft tracks towards it, from the course its turn-in carries.
    EndPath(P).setTransType(TT_PTURN);
    BeginPath(C).setTransType(TT_PTURN);
    BeginPath(C).element(0).setCourse(legCourse(C));
    return;
  }
  const uint16_t course = legCourse(C);
  const int32_t change = NormTenths(course - LegEndCourse(P));
  const bool turning = change >= 50 && change <= 3550;
  const bool alignedArc = P.type() == fp::NL_AF && turning && !(change >= 1751 && change <= 1849);
  const bool alignedStraight = (P.type() == fp::NL_DF || P.type() == fp::NL_TF) && (change < 50 || change >= 3551);
  const bool apart = distance(toPos(P), fromPos(C)) >= 0.35 || EndPath(P).transType() == TT_ALT;
  if (apart && turning && !alignedArc && !alignedStraight) courseIntercept(P, C, course);
  if (EndPath(P).transType() == TT_PNAV) {
    BeginPath(C).setTransType(TT_CFDTO);
    BeginPath(C).setCount(0);
  }
}

void directToFixPath(NavLeg& P, NavLeg& C, const NavFix& fix, bool activeRebuild) {
  if (activeRebuild && P.type() == fp::NL_IF && fix.valid) {
    // Direct-to from the present position: the leg before it becomes that position.
    WptRec w = P.to();
    std::memset(w.ident, 0, sizeof w.ident);
    std::memcpy(w.ident, "PPOS", 4);
    w.lat = fix.lat;
    w.lon = fix.lon;
    P.setTo(w);
    P.setFrom(w);
    P.setCourse(static_cast<uint16_t>(fp::kCourseTrue | (fix.track % 3600)));
    SetLegSpeed(P, fix.groundSpeed);
    P.setLegFlags(P.legFlags() & ~kTurnDirMask);
  }
  // A direct-to just made (to a fix of the plan too, where the leg before it is a copy of the
  // target's leg and ends at the target) turns from where the aircraft is, on its track.
  if (activeRebuild && fix.valid) {
    directInto(C, {fix.lat, fix.lon}, fix.track, fix.groundSpeed ? fix.groundSpeed : LegSpeed(C));
    return;
  }
  directInto(C, toPos(P), LegEndCourse(P), LegSpeed(P) ? LegSpeed(P) : LegSpeed(C));
}

void obsLegPath(NavLeg& C, const NavFix& fix) {
  setPathTypes(C, TT_OBS, TT_OBS);
  uint32_t dist = 3000;
  if (fix.valid) dist = std::max(dist, hundredths(distance({fix.lat, fix.lon}, toPos(C))));
  C.setLegValue(dist);
  fromOnReciprocal(C);
}

// An aircraft short of P's end line at `j` but already beyond the bisector of the turn there
// (far beside the offset line, not yet on it) would have the fly-by end the offset leg at once.
bool pastTurnOnly(Pt j, double courseP, uint16_t courseC, const NavFix& fix) {
  if (!fix.valid) return false;
  double dist = 0, brg = 0;
  RangeBearing(j.lat, j.lon, fix.lat, fix.lon, &dist, &brg);
  if (!std::isfinite(dist) || !std::isfinite(brg)) return false;
  const double c = courseC * 0.1 * db::kDegToRad;
  const double alongP = dist * std::cos(brg - courseP);
  const double alongBisector = dist * (std::cos(brg - courseP) + std::cos(brg - c));
  return alongP < 0 && alongBisector > 0;
}

// The rejoin at the end of a parallel track that runs to the end of the plan: P, the last offset
// leg, ends abeam the plan's last fix, and C goes from there back to that fix. The turn onto C is
// flown as a fly-by, so it has to fit within half of each leg at the speed flown (the bank
// limit's radius): where the offset is too short for the square turn, P ends earlier on its own
// line and C meets the fix at a shallower angle, the largest that fits. False where the aircraft
// would be past that turn at once (pastTurnOnly): then P ends over its fix.
// With P the active leg, `*unflyable` tells whether the aircraft, where it is, can still get onto
// P before the turn onto C begins: its intercept covers about as much of P as the aircraft is
// beside it, after a roll-in.
bool layRejoin(NavLeg& P, const NavLeg& C, const NavFix& fix, uint32_t phase, bool pActive, bool* unflyable) {
  *unflyable = false;
  const Pt a = fromPos(P), b = toPos(P), f = toPos(C);
  double dAB = 0, cAB = 0, dAF = 0, cAF = 0;
  RangeBearing(a.lat, a.lon, b.lat, b.lon, &dAB, &cAB);
  RangeBearing(a.lat, a.lon, f.lat, f.lon, &dAF, &cAF);
  if (!(dAB >= 0.5) || !(dAF > 0) || !std::isfinite(cAB) || !std::isfinite(cAF)) return true;
  // F's distance from P's line and the point of the line abeam it (on the sphere).
  const double k = db::kArcPerNm;
  const double xt = std::asin(std::sin(dAF * k) * std::sin(cAF - cAB)) / k;
  const double along = std::acos(std::clamp(std::cos(dAF * k) / std::cos(xt * k), -1.0, 1.0)) / k;
  const double off = std::fabs(xt);
  if (!(off >= 0.01) || std::cos(cAF - cAB) < 0) return true;
  uint32_t speed = std::max<uint32_t>(LegSpeed(P), fix.valid ? fix.groundSpeed : 0);
  if (speed == 0) speed = 1500;
  for (int deg = 90; deg >= 2; --deg) {
    const double angle = deg * db::kDegToRad;
    const double lenP = along - off / std::tan(angle);
    if (lenP < 0.5) break;
    Pt j = b;
    if (deg < 90) PointAt(a.lat, a.lon, lenP, cAB, &j.lat, &j.lon);
    int32_t change = 0;
    TurnDirection(bearing(j, f) - NormTenths(bearing(j, a) + 1800), &change);
    uint16_t bank = kBankLimit;
    float R = 0, Y = 0;
    ComputeTurnAnticipation(speed, &bank, static_cast<int16_t>(std::abs(change)), 0, phase, &R, &Y);
    const uint32_t y = hundredths(Y);
    if (y > hundredths(lenP) / 2 || y > hundredths(distance(j, f)) / 2) continue;
    if (pActive && fix.valid) {
      double dA = 0, cA = 0;
      RangeBearing(a.lat, a.lon, fix.lat, fix.lon, &dA, &cA);
      if (std::isfinite(dA) && std::isfinite(cA)) {
        const double beside = std::asin(std::sin(dA * k) * std::sin(cA - cAB)) / k;
        double onP = std::acos(std::clamp(std::cos(dA * k) / std::cos(beside * k), -1.0, 1.0)) / k;
        if (std::cos(cA - cAB) < 0) onP = -onP;
        const double rollIn = speed / 10.0 * 4.6 / 3600.0;
        if (lenP - Y < onP + std::fabs(beside) + rollIn) *unflyable = true;
      }
    }
    if (deg < 90) {
      SetLegToPos(P, j.lat, j.lon);
      P.setLegDst(static_cast<float>(distance(a, j)));
      P.setLegValue(hundredths(distance(a, j)));
    }
    return !pastTurnOnly(j, cAB, bearing(j, f), fix);
  }
  // No turn back fits P at the speed: the rejoin is flown as P's own end over its fix, and the
  // last leg's guidance steers the aircraft at the plan's last fix.
  return true;
}

}  // namespace

// ---------------------------------------------------------------- small rules
uint32_t TurnDirection(int32_t change, int32_t* folded) {
  const int32_t c = FoldTenths(change);
  if (folded) *folded = c;
  return c >= 1 ? TURN_RIGHT : TURN_LEFT;
}

uint16_t BankForTurn(int32_t change) {
  return static_cast<uint16_t>(std::min<int32_t>(std::abs(change) / 2, kBankLimit));
}

uint16_t LegEndCourse(const NavLeg& l) {
  switch (l.type()) {
    case fp::NL_AF: return arcTangent(l, TrueCourseOf(l, fp::ProcLegTheta(l)));
    case fp::NL_RF: return arcTangent(l, rfRadial(l, toPos(l)));
    case fp::NL_TF:
    case fp::NL_IF:
      if (distance(fromPos(l), toPos(l)) >= kNoLength) return NormTenths(bearing(toPos(l), fromPos(l)) + 1800);
      return legCourse(l);
    default: return legCourse(l);
  }
}

uint16_t LegStartCourse(const NavLeg& C) {
  switch (C.type()) {
    case fp::NL_AF: return arcTangent(C, TrueCourseOf(C, C.course()));
    case fp::NL_RF: return arcTangent(C, rfRadial(C, fromPos(C)));
    case fp::NL_PI: return BeginPath(C).element(0).course();
    default: return bearing(fromPos(C), toPos(C));
  }
}

int32_t LegTrackChange(const NavLeg& P, const NavLeg& C, uint32_t* direction) {
  // Without a length on either side there is no course to turn from or onto.
  const bool pLine = P.type() != fp::NL_AF && P.type() != fp::NL_RF;
  const bool cLine = C.type() != fp::NL_AF && C.type() != fp::NL_RF && C.type() != fp::NL_PI;
  if ((pLine && distance(fromPos(C), fromPos(P)) < kNoLength) ||
      (cLine && distance(fromPos(C), toPos(C)) < kNoLength)) {
    if (direction) *direction = TURN_LEFT;
    return 0;
  }
  const int32_t pEnd = pLine ? NormTenths(bearing(fromPos(C), fromPos(P)) + 1800) : LegEndCourse(P);
  int32_t change = 0;
  const uint32_t dir = TurnDirection(LegStartCourse(C) - pEnd, &change);
  if (direction) *direction = dir;
  return change;
}

void LinkFromFix(NavLeg& P, NavLeg& C) {
  const uint32_t pEnd = EndPath(P).transType();
  if (pEnd != TT_MAN && pEnd != TT_END && pEnd != TT_DISCO && pEnd != TT_PNAV) {
    copyFix(fromFix(C), toFix(P));
    return;
  }
  // P ends at no fixed point.
  copyFix(fromFix(C), P.type() == fp::NL_BK ? toFix(P) : toFix(C));
  if (C.type() == fp::NL_AF) {
    const WptRec navaid = fp::ProcLegNavaid(C);
    int32_t lat = 0, lon = 0;
    PointAtTenths(navaid.lat, navaid.lon, fp::ProcLegRho(C) / 10.0, legCourse(C), &lat, &lon);
    SetLegFromPos(C, lat, lon);
    fromFix(C)[2] = 0;  // no name
    SetLegToPos(P, lat, lon);
    P.setLegDst(static_cast<float>(distance(fromPos(P), {lat, lon})));
  } else if (P.type() != fp::NL_DSC) {  // a discontinuity has no length
    P.setLegDst(static_cast<float>(distance(toPos(P), fromPos(C))));
  }
}

int32_t JoinTrackChange(const PathElement& e1, const PathElement& e2, uint32_t* direction) {
  const Pt x = fromOf(e2);
  const int32_t arriving = NormTenths(bearing(x, fromOf(e1)) + 1800);
  int32_t change = 0;
  *direction = TurnDirection(bearing(x, toOf(e2)) - arriving, &change);
  return std::abs(change);
}

void BuildInterceptJoin(PathElement& e1, PathElement& e2, const NavLeg& C) {
  e2.setElemType(kElemArc);
  uint32_t dir = 0;
  const int32_t change = JoinTrackChange(e1, e2, &dir);
  uint16_t bank = BeginPath(C).bank();  // a copy: a standard-rate bank is not stored back
  float R = 0, Y = 0;
  ComputeTurnAnticipation(LegSpeed(C), &bank, static_cast<int16_t>(change), 0, C.phase(), &R, &Y);
  e2.setTrackChange(static_cast<int16_t>(change));
  e2.setTurnDir(dir);
  e2.setRadius(R);
  UpdateTurnPoints(e2.fromLat(), e2.fromLon(), R, Y, &e2);
}

void BuildLegTurn(NavLeg& P, NavLeg& C) {
  PathSegment &out = EndPath(P), &in = BeginPath(C);
  PathElement& e = out.element(0);
  clear(e);
  uint32_t dir = 0;
  const int32_t change = std::abs(LegTrackChange(P, C, &dir));
  if (change < 51) {  // 5.0 degrees or less: no turn
    e.setCourse(LegEndCourse(P));
    out.setCount(0);
    in.setCount(0);
    out.setTransType(TT_OVER);
    in.setTransType(TT_OVER);
    return;
  }
  const uint16_t startCourse = LegStartCourse(C);
  uint16_t bank = BankForTurn(change), used = bank;
  float R = 0, Y = 0;
  uint32_t d = 0;
  auto size = [&](uint16_t b) {
    used = b;
    ComputeTurnAnticipation(LegSpeed(P), &used, static_cast<int16_t>(change), 0, P.phase(), &R, &Y);
    d = hundredths(Y);
    return d <= P.legValue() / 2 && d <= C.legValue() / 2;
  };
  bool fits = size(bank);
  if (!fits && bank != kBankLimit) fits = size(kBankLimit);
  e.setElemType(kElemArc);
  e.setTrackChange(static_cast<int16_t>(change));
  e.setTurnDir(dir);
  e.setRadius(R);
  e.setCourse(startCourse);
  const Pt fix = toPos(P);
  if (fits) {
    UpdateTurnPoints(fix.lat, fix.lon, R, Y, &e);
    const bool flyBy = change <= 1200;
    out.setCount(flyBy ? 1 : 0);
    in.setCount(flyBy ? 1 : 0);
    out.setTransType(flyBy ? TT_FLYBY : TT_STEEP);
    in.setTransType(flyBy ? TT_FLYBY : TT_STEEP);
    const bool pArc = P.type() == fp::NL_AF, cArc = C.type() == fp::NL_AF;
    if (pArc) {
      BuildArcTransition(fix.lat, fix.lon, R, Y, 0, bearing(fromPos(C), toPos(C)), P, &out);
    } else if (cArc) {
      BuildArcTransition(fix.lat, fix.lon, R, Y, 1, NormTenths(bearing(fromPos(C), fromPos(P)) + 1800), C, &out);
    }
    if (pArc || cArc) {
      // The executive's live update reads the turn of an arc from the copy in the second element.
      std::memcpy(out.element(1).b, out.element(0).b, PathElement::kBytes);
      std::memcpy(in.b, out.b, PathSegment::kBytes);
    } else {
      std::memcpy(in.element(0).b, e.b, PathElement::kBytes);
    }
  } else {
    // The turn does not fit: it is drawn over half the shorter leg, and not flown as a fly-by.
    const double half = std::min(P.legValue(), C.legValue()) / 200.0;
    UpdateTurnPoints(fix.lat, fix.lon, R, static_cast<float>(half), &e);
    out.setCount(0);
    in.setCount(0);
    out.setTransType(TT_STEEP);
    in.setTransType(TT_STEEP);
    std::memcpy(in.element(0).b, e.b, PathElement::kBytes);
    std::memcpy(out.element(1).b, e.b, PathElement::kBytes);
  }
  out.setBank(used);
  in.setBank(used);
}

// ---------------------------------------------------------------- legs
void BuildFirstLegPath(NavLeg& leg, NavLeg* next, const NavFix& fix, int16_t activeLeg) {
  BeginPath(leg).setCount(0);
  EndPath(leg).setCount(0);
  setPathTypes(leg, TT_OVER, TT_OVER);
  if (!leg.pathStale()) return;
  switch (leg.type()) {
    case fp::NL_DF:
      if (fix.valid) directInto(leg, {fix.lat, fix.lon}, fix.track, fix.groundSpeed);
      break;
    case fp::NL_IF:
      if (activeLeg == 0 && next && next->type() == fp::NL_DF && fix.valid) SetLegToPos(leg, fix.lat, fix.lon);
      copyFix(fromFix(leg), toFix(leg));
      break;
    case fp::NL_CF:
      if (leg.legValue() == 0) leg.setLegValue(3000);
      fromOnReciprocal(leg);
      leg.setLegDst(static_cast<float>(leg.legValue() / 100.0));
      break;
    default:
      break;
  }
}

void BuildLegPath(NavLeg& P, NavLeg& C, NavLeg* N, const NavFix& fix, bool activeRebuild, bool offsetStart) {
  PathSegment &in = BeginPath(C), &out = EndPath(C);
  in.setCount(0);
  out.setCount(0);
  setPathTypes(C, TT_OVER, TT_OVER);
  in.setBank(kBankLimit);
  out.setBank(kBankLimit);
  in.element(0).setTurnDir(LegTurnDir(C));
  out.element(0).setTurnDir(TURN_NONE);
  SetWptType(in.element(0).b + PathElement::kToFix, 0);
  SetWptType(in.element(0).b + PathElement::kFromFix, 0);
  if (LegSpeed(C) == 0) SetLegSpeed(C, 1500);

  bool turnAtP = false;  // the plain fly-by at P's fix onto C
  switch (C.type()) {
    case fp::NL_AF:
      LinkFromFix(P, C);
      arcLegPath(P, C);
      turnAtP = true;
      break;
    case fp::NL_CA:
    case fp::NL_VA:
      climbLegPath(P, C);
      break;
    case fp::NL_CF:
      courseToFixPath(P, C);
      turnAtP = true;
      break;
    case fp::NL_DF:
      directToFixPath(P, C, fix, activeRebuild);
      break;
    case fp::NL_FM: {
      setPathTypes(C, TT_MAN, TT_MAN);
      if (C.legValue() == 0) C.setLegValue(3000);
      const Pt from = fromPos(C);
      int32_t lat = 0, lon = 0;
      PointAtTenths(from.lat, from.lon, C.legValue() / 100.0, legCourse(C), &lat, &lon);
      SetLegToPos(C, lat, lon);
      SetLegArcEnd(C, C.course());
      break;
    }
    case fp::NL_HA:
    case fp::NL_HF:
    case fp::NL_HM:
      LinkFromFix(P, C);
      holdLegPath(P, C);
      break;
    case fp::NL_IF:
      copyFix(fromFix(C), toFix(C));
      dropFlyBy(P);
      break;
    case fp::NL_PI:
      if (N) {
        copyFix(fromFix(C), toFix(*N));
        C.setCourse(static_cast<uint16_t>(fp::kCourseTrue | legCourse(*N)));
        // The turn's first element leaves the outbound course by 45 degrees, away from the side of
        // the 180-degree turn: the procedure turn is built on that course and track change.
        const uint32_t dir = LegTurnDir(C) == TURN_RIGHT ? TURN_RIGHT : TURN_LEFT;
        const uint16_t outbound = NormTenths(legCourse(*N) + 1800);
        PathElement& e0 = out.element(0);
        e0.setTurnDir(3 - dir);
        e0.setTrackChange(450);
        e0.setCourse(NormTenths(outbound + (dir == TURN_RIGHT ? -450 : 450)));
      }
      out.setTransType(TT_PTURN);
      break;
    case fp::NL_RF:
      LinkFromFix(P, C);
      rfLegPath(P, C);
      break;
    case fp::NL_TF: {
      // The first leg of a parallel offset starts beside P's fix: it keeps its own start, and the
      // aircraft joins it without a turn at P's fix.
      if (offsetStart)
        dropFlyBy(P);
      else
        LinkFromFix(P, C);
      // A leg between two fixes is as long as the geodesic between them.
      double d = 0, brg = 0;
      db::DistBrgWgs(C.from().lat * db::kDegPerSemicircle, C.from().lon * db::kDegPerSemicircle,
                     C.to().lat * db::kDegPerSemicircle, C.to().lon * db::kDegPerSemicircle, &d, &brg);
      if (!std::isfinite(d)) d = 0;
      C.setLegDst(static_cast<float>(d));
      C.setLegValue(hundredths(d));
      // Its course is the geodesic's initial course, kept true (the rows show it magnetic). A leg
      // that starts at its own fix (nothing fixed before it: vectors, a manual leg) is left on the
      // course to the next fix.
      C.setCourse(static_cast<uint16_t>(fp::kCourseTrue | bearing(fromPos(C), toPos(C))));
      if (d < 0.001 && N && N->type() != fp::NL_DSC) {
        const Pt at = toPos(C), next = toPos(*N);
        if ((next.lat != 0 || next.lon != 0) && (next.lat != at.lat || next.lon != at.lon))
          C.setCourse(static_cast<uint16_t>(fp::kCourseTrue | bearing(at, next)));
      }
      turnAtP = !offsetStart;
      break;
    }
    case fp::NL_DSC: {
      // A discontinuity has no end fix and no course of its own: it is the point where P ends,
      // on the course P arrives on. P ends over its fix, with no turn into the gap.
      setPathTypes(C, TT_DISCO, TT_DISCO);
      copyFix(fromFix(C), toFix(P));
      const Pt at = toPos(P);
      SetLegToPos(C, at.lat, at.lon);
      C.setLegDst(0);
      C.setLegValue(0);
      C.setCourse(static_cast<uint16_t>(fp::kCourseTrue | LegEndCourse(P)));
      dropFlyBy(P);
      break;
    }
    case fp::NL_VM:
      setPathTypes(C, TT_MAN, TT_MAN);
      copyFix(fromFix(C), toFix(P));
      copyFix(toFix(C), fromFix(C));
      break;
    case fp::NL_FA:
    case fp::NL_FC:
    case fp::NL_FD:
      setPathTypes(C, TT_PNAV, TT_PNAV);
      copyFix(toFix(C), fromFix(C));
      break;
    case fp::NL_CD:
    case fp::NL_CI:
    case fp::NL_CR:
    case fp::NL_VD:
    case fp::NL_VI:
    case fp::NL_VR:
      setPathTypes(C, TT_PNAV, TT_PNAV);
      copyFix(fromFix(C), toFix(P));
      copyFix(toFix(C), fromFix(C));
      break;
    case fp::NL_BK:
      setPathTypes(C, TT_END, TT_END);
      if (EndPath(P).transType() != TT_HOLD) {
        EndPath(P).setTransType(TT_END);
        EndPath(P).setCount(0);
      }
      break;
    case fp::NL_OB:
      LinkFromFix(P, C);
      obsLegPath(C, fix);
      break;
    default:
      break;
  }
  // A leg that ends at a fix turns by at it, unless that is a fly-over or missed approach point.
  if (out.transType() == TT_OVER && !(C.legFlags() & (fp::NLF_INHERIT | fp::NLF_MAP))) out.setTransType(TT_FLYBY);
  // Until its turn out is built, the leg path carries the course the leg ends on (the start track
  // of a course intercept or direct-to after it).
  if (out.count() == 0 && out.transType() != TT_STEEP && out.transType() != TT_PTURN)
    out.element(0).setCourse(LegEndCourse(C));
  const uint32_t pEnd = EndPath(P).transType();
  if (turnAtP && (pEnd == TT_FLYBY || pEnd == TT_STEEP)) BuildLegTurn(P, C);
}

void BuildRoutePath(fp::NavPlan* plan, const NavFix& fix) {
  const int n = std::min<int>(plan->length(), fp::kNavLegs);
  if (n == 0) return;
  const int16_t active = plan->activeLeg();
  // A parallel track to the end of the plan: its rejoin laid out before the legs are built, while
  // the aircraft has not reached it.
  const int ptkEnd = plan->parallelEnd();
  const bool rejoinLast = ptkEnd > 0 && ptkEnd == n - 1;
  bool rejoinFlyBy = rejoinLast;
  bool unflyable = false;
  if (rejoinLast && active < ptkEnd && plan->leg[ptkEnd - 1].type() == fp::NL_TF &&
      plan->leg[ptkEnd].type() == fp::NL_TF)
    rejoinFlyBy = layRejoin(plan->leg[ptkEnd - 1], plan->leg[ptkEnd], fix, plan->leg[ptkEnd - 1].phase(),
                            active == ptkEnd - 1, &unflyable);
  fp::FpPathRejoinUnflyable = unflyable;
  BuildFirstLegPath(plan->leg[0], n > 1 ? &plan->leg[1] : nullptr, fix, active);
  for (int i = 0; i < n - 1; ++i) {
    NavLeg &P = plan->leg[i], &C = plan->leg[i + 1];
    NavLeg* N = i < n - 2 ? &plan->leg[i + 2] : nullptr;
    const bool cActive = active == i + 1;
    // In a parallel-track list the legs from the active one on lie beside the plan's own: when the
    // active leg does not start at P's fix, that start is kept.
    const Pt pEnd = toPos(P), cStart = fromPos(C);
    const bool offsetStart = cActive && i + 1 < plan->parallelEnd() && C.type() == fp::NL_TF &&
                             (pEnd.lat != cStart.lat || pEnd.lon != cStart.lon);
    if (C.pathStale() || !cActive) {
      BuildLegPath(P, C, N, fix, cActive && C.pathStale(), offsetStart);
    } else {
      // The active leg's turn into it, and its hold or procedure turn, stay as they are flown.
      PathSegment in, out;
      std::memcpy(in.b, BeginPath(C).b, PathSegment::kBytes);
      std::memcpy(out.b, EndPath(C).b, PathSegment::kBytes);
      BuildLegPath(P, C, N, fix, false, offsetStart);
      std::memcpy(BeginPath(C).b, in.b, PathSegment::kBytes);
      if (out.transType() == TT_HOLD || out.transType() == TT_PTURN) std::memcpy(EndPath(C).b, out.b, PathSegment::kBytes);
    }
    C.setPathStale(0);
    // The parallel track ends over its last offset fix, where the plain list takes over; when it
    // runs to the end of the plan the rejoin leg is flown, and the turn onto it is a fly-by laid
    // by layRejoin.
    if (i == ptkEnd - 1 && !rejoinFlyBy) {
      EndPath(P).setTransType(TT_PTKEND);
      EndPath(P).setCount(0);
      BeginPath(C).setCount(0);
      BeginPath(C).setTransType(TT_OVER);
    }
  }
  NavLeg& last = plan->leg[n - 1];
  PathSegment& out = EndPath(last);
  if (out.transType() != TT_HOLD) {
    out.setTransType(TT_END);
    out.setCount(0);
    out.element(0).setCourse(LegEndCourse(last));
  }
}

}  // namespace nav
