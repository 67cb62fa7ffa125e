/*
 * Builds leg paths as arcs and straights on the sphere and writes them straight into path elements
 * the caller supplies. Each builder finds centres, tangent points and joints with the range,
 * bearing and point helpers of the turn geometry, then fills in end points, radius, length, track
 * change and course. Courses are in tenths of a degree, but the tangent and arc angles are worked
 * in radians, so watch the unit at each call. Nothing is kept between calls. The procedure turn
 * also reads values already present in its segment and changes both legs it is given, so its first
 * element must be prepared beforehand.
 */
#include "navigation/leg_paths.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "database/geodesy.h"
#include "navigation/triangle.h"
#include "navigation/turn_geometry.h"

namespace nav {

namespace {

constexpr double kHalfPi = db::kPi / 2.0;
constexpr double kRadPerTenth = 0.0017453292519943296;
constexpr double kTenthsPerRad = 572.9577951308232;

double wrap2Pi(double a) {
  a = std::fmod(a, db::kTwoPi);
  return a < 0 ? a + db::kTwoPi : a;
}
// A turn angle in 0..2 pi; one that rounding carries just short of a whole turn is no turn.
double turnAngle(double a) {
  // A difference of -1e-9, which stands for two equal bearings, wraps to almost 2 pi and would
  // otherwise give an arc of a full circle.
  a = wrap2Pi(a);
  return a > db::kTwoPi - 1e-6 ? 0.0 : a;
}
int16_t tenthsRounded(double radians) { return static_cast<int16_t>(std::lround(radians * kTenthsPerRad)); }
// Copies a whole packed fix (21 bytes) from one element field to another.
void copyFix(uint8_t* to, const uint8_t* from) { std::memmove(to, from, db::kWptRecBytes); }

}  // namespace

// Whether the word counts as true is taken from the leg's own course flag; bit 15 of the word
// itself is just masked off. The added 3600 keeps the sum positive before it is normalised: word
// 100 with a variation of 150 gives 3550.
uint16_t TrueCourseOf(const fp::NavLeg& l, uint16_t word) {
  const bool isTrue = l.course() & fp::kCourseTrue;
  return NormTenths(static_cast<int32_t>(word & 0x7FFF) + (isTrue ? 0 : 3600 - l.magVar()));
}

// ---------------------------------------------------------------- direct to a fix
void BuildDirectTurn(int32_t lat, int32_t lon, int32_t fixLat, int32_t fixLon, uint16_t track, uint32_t groundSpeed,
                     uint16_t* bank, uint32_t direction, PathElement* e, float* distToFix) {
  // The floor keeps the circle from shrinking to a point at very low speed. The bank goes in by
  // pointer, so the roll-in must be worked out after this call. A bank of 250 at 1800 tenths of a
  // knot rolls in for 5 seconds at 0.05 NM a second, which is 0.25 NM.
  double R = std::max(ComputeTurn(groundSpeed, bank), 0.01);
  // The turn starts after the roll-in at 5 degrees a second.
  const double rollIn = (*bank / 50.0) * groundSpeed / 36000.0;
  int32_t pLat = 0, pLon = 0;
  PointAtTenths(lat, lon, rollIn, track, &pLat, &pLon);
  double dist = 0, brg = 0;
  RangeBearing(pLat, pLon, fixLat, fixLon, &dist, &brg);
  // A circle through the start point with this diameter cannot contain the fix, whichever side it
  // lies on.
  if (dist < R) R = dist / 2.0;

  // The turn is worked in whole degrees and folded to its short way round: bearing 350 from track
  // 10 gives 340, which folds to -20, a left turn.
  int32_t theta = static_cast<int32_t>(brg * db::kRadToDeg) - track / 10;
  theta = FoldTenths(theta * 10) / 10;
  const uint32_t natural = theta < 0 ? TURN_LEFT : TURN_RIGHT;
  uint32_t flown = natural;
  if (direction == TURN_LEFT || direction == TURN_RIGHT) {
    if (direction != natural && std::abs(theta) < 60) {
      // The requested way round would turn through more than 300 degrees: no turn.
      e->setElemType(kElemArc);
      e->setTurnFlags(kTurnFlyOver);
      e->setFrom(pLat, pLon);
      e->setTo(pLat, pLon);
      e->setCtr(pLat, pLon);
      e->setRadius(0);
      e->setDist(0);
      // Here the track change keeps its sign, negative for left, while the normal exit below
      // writes an unsigned turn.
      e->setTrackChange(static_cast<int16_t>(10 * theta));
      e->setCourse(BearingToTenths(brg));
      *distToFix = static_cast<float>(dist);
      return;
    }
    // From here theta serves just the 5 degree test on the turn flags, so 180 makes sure a
    // requested direction is written even when the fix is almost ahead.
    theta = 180;
    flown = direction;
  }
  const bool right = flown == TURN_RIGHT;

  int32_t cLat = 0, cLon = 0;
  double backToP = 0, dCF = 0, bCF = 0;
  PointAtTenths(pLat, pLon, R, track + (right ? 900 : 2700), &cLat, &cLon, &backToP);
  RangeBearing(cLat, cLon, fixLat, fixLon, &dCF, &bCF);
  // The fix lies inside the circle, so no tangent reaches it. The radius shrinks to the fix's
  // distance from the centre, and the centre has to be placed again because it sits one radius
  // from the start point.
  if (dCF < R) {
    R = dCF;
    PointAtTenths(pLat, pLon, R, track + (right ? 900 : 2700), &cLat, &cLon, &backToP);
    RangeBearing(cLat, cLon, fixLat, fixLon, &dCF, &bCF);
  }

  // Tangent from the circle to the fix on the sphere: the right triangle centre, tangent point,
  // fix has its right angle at the tangent point.
  const double r = R * db::kArcPerNm, d = dCF * db::kArcPerNm;
  // A fix on the circle (or inside it) has no tangent; so has one whose tangent would be a mere
  // rounding error long.
  const bool tangent = d > r && std::sin(d) > 0 && std::sin(r) / std::sin(d) < 1.0 - 1e-9;
  // Gamma is the angle at the centre between the fix and the tangent point. The sine rule gives x,
  // the angle at the fix, and Napier's analogy then gives gamma. With r 1 and d 2 NM, x is 30
  // degrees and gamma 60.
  double gamma = 0;
  if (tangent) {
    const double x = std::asin(std::sin(r) / std::sin(d));
    gamma = 2.0 * std::atan2(std::cos((kHalfPi + x) / 2) * std::cos((d - r) / 2),
                             std::sin((kHalfPi + x) / 2) * std::cos((d + r) / 2));
  }
  // A right turn runs clockwise round the centre and reaches the tangent point before the bearing
  // of the fix, so gamma is subtracted; a left turn adds it.
  const double endBearing = wrap2Pi(right ? bCF + db::kTwoPi - gamma : gamma + bCF);
  const double turn = turnAngle(right ? endBearing - backToP : backToP - endBearing);
  int32_t eLat = 0, eLon = 0;
  PointAt(cLat, cLon, R, endBearing, &eLat, &eLon);
  double after = 0, remaining = 0;
  if (tangent) {
    RangeBearing(eLat, eLon, fixLat, fixLon, &remaining, &after);
  } else {
    // With no tangent, gamma is 0 and the arc ends on the radius towards the fix. The course is
    // then the circle's own direction there, a quarter turn clockwise from the radius for a right
    // turn, three quarters for a left.
    after = endBearing + (right ? kHalfPi : 3 * kHalfPi);
    remaining = dCF;
  }
  e->setElemType(kElemArc);
  e->setTurnFlags(kTurnFlyOver | (std::abs(theta) >= 5 ? flown : TURN_NONE));
  e->setCtr(cLat, cLon);
  e->setFrom(pLat, pLon);
  e->setTo(eLat, eLon);
  e->setRadius(static_cast<float>(R));
  e->setDist(static_cast<float>(turn * R));
  e->setTrackChange(tenthsRounded(turn));
  e->setCourse(BearingToTenths(after));
  *distToFix = static_cast<float>(remaining);
}

// ---------------------------------------------------------------- intercept
uint32_t BuildInterceptTurn(int32_t lat, int32_t lon, int32_t fixLat, int32_t fixLon, int16_t track, float radius,
                            int16_t course, int16_t angle, uint32_t direction, PathElement* e, float* distToFix,
                            int32_t* interceptLat, int32_t* interceptLon) {
  // Written as a negated comparison so that a NaN radius is replaced too.
  if (!(radius >= 0.01f)) radius = 0.01f;
  const bool requested = direction == TURN_LEFT || direction == TURN_RIGHT;
  uint32_t dir = requested ? direction : (FoldTenths(course - track) < 0 ? TURN_LEFT : TURN_RIGHT);
  int32_t interceptCourse = 0, cLat = 0, cLon = 0;
  double arcEnd = 0, backToStart = 0;  // radians: centre to the arc's end, centre to the start
  // Sets the intercept course and the arc's end for the current direction without moving the
  // centre. For course 900, angle 45 and a right turn, the standard side gives 1350 and the other
  // 450. The arc's end then bears 90 degrees left of that course from the centre.
  auto setSide = [&](bool standard) {
    const bool right = dir == TURN_RIGHT;
    interceptCourse = (right == standard) ? course + 10 * angle : course - 10 * angle;
    arcEnd = NormTenths(interceptCourse + (right ? -900 : 900)) * kRadPerTenth;
  };
  // A change of direction moves the centre to the other side of the track, so the centre must be
  // recomputed along with the side.
  auto setTurn = [&] {
    setSide(true);
    PointAtTenths(lat, lon, radius, track + (dir == TURN_RIGHT ? 900 : 2700), &cLat, &cLon, &backToStart);
  };
  setTurn();

  // Passes 1 and 2 try both sides of the course with the first direction, passes 3 and 4 both
  // sides with the opposite one. A requested direction ends the search after pass 2. The outputs
  // are written on success alone, so a return of 0 leaves them as they were.
  for (int pass = 1;; ++pass) {
    const bool right = dir == TURN_RIGHT;
    int32_t eLat = 0, eLon = 0;
    PointAt(cLat, cLon, radius, arcEnd, &eLat, &eLon);
    double dEF = 0, bEF = 0;
    RangeBearing(eLat, eLon, fixLat, fixLon, &dEF, &bEF);
    const int64_t toFix = BearingToTenths(bEF);
    const double turn = turnAngle(right ? arcEnd - backToStart : backToStart - arcEnd);
    uint32_t B = 0, C = 0;
    // An unrequested turn of 180 degrees or more gets no angles, so B and C go into the triangle
    // as 0.
    if (static_cast<int>(turn * db::kRadToDeg) < 180 || requested) {
      B = static_cast<uint32_t>(std::llabs(interceptCourse + 3600 - toFix) % 3600);
      C = static_cast<uint32_t>(std::llabs(5400 - (course - toFix)) % 3600);
    }
    float sideC = 0;
    const double range = SolveTriangle(&B, static_cast<float>(dEF), &C, &sideC);
    // The angle at the intercept point is what B and C leave of 180 degrees, rounded to whole
    // degrees: 600 and 750 give 455 / 10 = 45. If B and C add up to well over 1800, the result is
    // negative and matches no positive angle.
    if ((1805 - static_cast<int32_t>(B + C)) / 10 == angle) {
      PointAtTenths(fixLat, fixLon, range, course, interceptLat, interceptLon);
      e->setElemType(kElemArc);
      e->setTurnFlags(kTurnFlyOver | dir);
      e->setCtr(cLat, cLon);
      e->setFrom(lat, lon);
      e->setTo(eLat, eLon);
      e->setRadius(radius);
      e->setDist(static_cast<float>(turn * radius));
      e->setTrackChange(static_cast<int16_t>(std::abs(tenthsRounded(turn))));
      e->setCourse(NormTenths(interceptCourse));
      *distToFix = static_cast<float>(dEF);
      return 1;
    }
    if (pass == 1 || pass == 3) {
      setSide(false);  // the intercept from the other side of the course
    } else if (pass == 2 && !requested) {
      dir = 3 - dir;
      setTurn();
    } else {
      return 0;  // not on intercept
    }
  }
}

// ---------------------------------------------------------------- DME arc transition
void BuildArcTransition(int32_t lat, int32_t lon, float /*radius*/, float initDist, uint32_t onArc,
                        uint16_t straightCourse, const fp::NavLeg& arcLeg, PathSegment* seg) {
  // Leaving the arc is solved as joining it flown backwards: the turn direction and the straight
  // are reversed here, and the ends and direction are swapped back when the element is written.
  uint32_t dir = LegTurnDir(arcLeg);
  int32_t arcCourse = 0, straight = straightCourse;
  if (onArc) {
    arcCourse = TrueCourseOf(arcLeg, arcLeg.course());
  } else {
    arcCourse = TrueCourseOf(arcLeg, fp::ProcLegTheta(arcLeg));
    dir = 3 - dir;
    straight += 1800;
  }
  const bool left = dir != TURN_RIGHT;
  const double arcRadius = fp::ProcLegRho(arcLeg) / 10.0;
  // The arc's point P that the anticipation distance spans from the arc course, and its tangent.
  const double delta = std::atan2(static_cast<double>(initDist), arcRadius);
  // P lies further along the arc in the sense being solved, so delta is added for a right arc. An
  // anticipation of 1 NM on a 10 NM arc shifts the radial by about 5.7 degrees.
  const double radial = arcCourse * kRadPerTenth + (left ? -delta : delta);
  const WptRec navaid = fp::ProcLegNavaid(arcLeg);
  int32_t pLat = 0, pLon = 0;
  PointAt(navaid.lat, navaid.lon, arcRadius, radial, &pLat, &pLon);
  const int32_t tangent = NormTenths(std::lround(radial * kTenthsPerRad) + (left ? 2700 : 900));

  const int32_t change = FoldTenths(tangent - straight);
  const int32_t changeAtArc = FoldTenths(arcCourse + (left ? 2700 : 900) - straight);
  int32_t offset = 1800;
  // Reversing the straight and zeroing the offset cancel out in straight + offset, which stays the
  // bearing back along the straight in both cases. Just the course given to CourseIntercept
  // differs.
  if ((!left && change < 0) || (left && change > 0)) {
    straight += 1800;
    offset = 0;
  }
  straight = NormTenths(straight);
  int32_t xLat = 0, xLon = 0;
  float toPoint = 0, toP = 0;
  CourseIntercept(lat, lon, static_cast<uint16_t>(straight), pLat, pLon, NormTenths(tangent + 1800), &xLat, &xLon,
                  &toPoint, &toP);

  PathElement& e = seg->element(0);
  e.setElemType(kElemArc);
  seg->setCount(1);
  seg->setTransType(TT_FLYBY);
  const uint32_t turnDir = change <= 0 ? TURN_LEFT : TURN_RIGHT;
  const bool sameSense = !((change < 0 && changeAtArc > 0) || (change > 0 && changeAtArc < 0));
  // A fly-by needs at least 5 degrees of turn both at P and at the unshifted arc point, in the
  // same sense, and a tangent of at least 0.03 NM.
  if (std::abs(change) >= 50 && toP >= 0.03f && std::abs(changeAtArc) >= 50 && sameSense) {
    int32_t qLat = 0, qLon = 0;
    // Q is set as far from the crossing as P is, because a circle touching both lines meets them
    // at equal distances. Its radius is that distance over the tangent of half the turn: 2 NM at
    // 90 degrees gives 2 NM.
    PointAtTenths(xLat, xLon, toP, straight + offset, &qLat, &qLon);
    double a = std::abs(change) / 10.0;
    // The cap keeps the half angle well below 90 degrees, where the tangent runs away, yet stays
    // above 120 so the steep test below still sees it.
    if (a > 120.0) a = 120.1;
    const double r = toP / std::tan(a / 2.0 * db::kDegToRad);
    offset = 1800 - offset;
    int32_t cLat = 0, cLon = 0;
    PointAtTenths(qLat, qLon, r, straight + offset + (change <= 0 ? 2700 : 900), &cLat, &cLon);
    e.setRadius(static_cast<float>(r));
    e.setDist(static_cast<float>(a * db::kDegToRad * r));
    // Hundredths of a mile, clamped because a value beyond 65535 would not fit the field.
    e.setInitDist(static_cast<uint16_t>(std::clamp(std::trunc(toP * 100.0 + 0.5), 0.0, 65535.0)));
    e.setTrackChange(static_cast<int16_t>(std::abs(change)));
    e.setCtr(cLat, cLon);
    if (onArc) {
      e.setTurnFlags(turnDir);
      e.setFrom(qLat, qLon);
      e.setTo(pLat, pLon);
      e.setCourse(static_cast<uint16_t>(tangent));
    } else {
      e.setTurnFlags(3 - turnDir);
      e.setFrom(pLat, pLon);
      e.setTo(qLat, qLon);
      e.setCourse(straightCourse);
    }
    if (a > 120.0) {  // steep turn: not flown as a fly-by
      seg->setTransType(TT_STEEP);
      seg->setCount(0);
    }
    return;
  }
  // No fly-by fits: a turn of no radius at the point.
  e.setRadius(0);
  e.setDist(0);
  e.setInitDist(0);
  e.setTrackChange(900);
  if (onArc) {
    e.setTurnFlags(turnDir);
    e.setFrom(lat, lon);
    e.setTo(lat, lon);
    e.setCtr(lat, lon);
    e.setCourse(static_cast<uint16_t>(tangent));
  } else {
    const WptRec end = arcLeg.to();
    e.setTurnFlags(3 - turnDir);
    e.setFrom(end.lat, end.lon);
    e.setTo(end.lat, end.lon);
    e.setCourse(straightCourse);
  }
}

// ---------------------------------------------------------------- procedure turn
void BuildProcedureTurn(fp::NavLeg* leg, fp::NavLeg* next, uint16_t outbound) {
  const uint32_t gs = LegSpeed(*leg);
  // Miles flown in one minute: 1200 tenths of a knot gives 2 NM.
  double minute = gs / 600.0;
  const WptRec from = leg->from(), nextFix = next->to();
  double toFix = 0, brg = 0;
  RangeBearing(from.lat, from.lon, nextFix.lat, nextFix.lon, &toFix, &brg);
  // Three miles per 1000 feet to lose, so 3000 feet needs 9 NM. A next leg that is higher gives a
  // negative value, which cannot exceed D.
  const double altDist = (LegAltitude(*leg) - LegAltitude(*next)) * 3.0 / 1000.0;

  // Outbound distance: one minute or the distance to the fix, or what the descent needs.
  double D = std::max(minute, toFix), plain = D;
  const bool forDescent = altDist > D;
  if (forDescent) D = altDist;

  PathSegment& seg = EndPath(*leg);
  PathElement& e0 = seg.element(0);
  uint16_t bank = seg.bank();
  float R = 0, Y = 0;
  // Altitude is capped before the cast, since converting a double outside the int32 range is
  // undefined. R and Y come back as the turn's radius and anticipation distance.
  ComputeTurnAnticipation(gs, &bank, e0.trackChange(), static_cast<int32_t>(std::min(LegAltitude(*leg), 2.0e9)),
                          leg->phase(), &R, &Y);
  seg.setBank(bank);

  // The limit on the distance from the fix (a time when bit 15 is set). A leg without one is not
  // limited.
  const uint16_t limitWord = leg->holdLength();
  const uint32_t limitValue = limitWord & 0x7FFF;
  if (limitValue != 0) {
    const double limit = ((limitWord & fp::kHoldIsTime) ? limitValue * static_cast<double>(gs) / 60.0 : limitValue / 100.0) - 1.0;
    if (D + minute + R > limit) {
      bool fits = false;
      // The extra distance for the descent is given up first, if the plain outbound distance fits
      // the limit.
      if (forDescent && plain + minute + R <= limit) {
        D = plain;
        fits = true;
      }
      if (!fits) {
        // With D equal to the minute and R at most half of D, the sum tested above is at most 2.5
        // minutes' distance. A limit of 5 NM gives 2 + 2 + 1.
        if (minute > limit / 2.5) minute = limit / 2.5;
        minute = std::max(minute, 0.01);  // a limit of a mile or less still leaves a turn
        D = minute;
        if (D / 2.0 < R) R = static_cast<float>(D / 2.0);
        // Y depends on the radius, so it must follow any cut in R; dividing tenths by 20 gives
        // half the track change in degrees.
        Y = static_cast<float>(R * std::tan(e0.trackChange() / 20.0 * db::kDegToRad));
      }
    }
  }

  int32_t p1Lat = 0, p1Lon = 0;
  PointAtTenths(from.lat, from.lon, D, outbound, &p1Lat, &p1Lon);
  SetLegToPos(*leg, p1Lat, p1Lon);
  leg->setLegValue(static_cast<uint32_t>(std::clamp(std::trunc(D * 100.0 + 0.5), 0.0, 4294967295.0)));
  const uint32_t dir = LegTurnDir(*leg);

  e0.setElemType(kElemArc);
  // The first turn leads away from the outbound course, so it goes opposite to the leg's own
  // direction, which the turn back uses.
  e0.setTurnDir(3 - dir);
  UpdateTurnPoints(p1Lat, p1Lon, R, Y, &e0);

  PathElement& e1 = seg.element(1);
  e1.setElemType(kElemStraight);
  // Copying the packed fix makes the joint identical in both elements. It has to come after
  // UpdateTurnPoints, which sets the end of the first arc.
  copyFix(e1.b + PathElement::kFromFix, e0.b + PathElement::kToFix);
  int32_t la = 0, lo = 0;
  PointAtTenths(p1Lat, p1Lon, minute, e0.course(), &la, &lo);
  e1.setTo(la, lo);
  e1.setCourse(e0.course());
  e1.setDist(static_cast<float>(minute));

  PathElement& e2 = seg.element(2);
  BuildTurnArc(la, lo, e1.course(), R, NormTenths(e1.course() + 1800), dir, &e2);
  e2.setElemType(kElemArc);

  PathElement& e3 = seg.element(3);
  e3.setElemType(kElemStraight);
  copyFix(e3.b + PathElement::kFromFix, e2.b + PathElement::kToFix);
  double s = std::sin(e0.trackChange() / 10.0 * db::kDegToRad);
  if (std::abs(s) < 0.1) s = s < 0 ? -0.1 : 0.1;  // a turn of almost nothing: held finite
  PointAtTenths(p1Lat, p1Lon, 2.0 * R / s, outbound, &la, &lo);
  e3.setTo(la, lo);
  e3.setCourse(e2.course());
  double len = 0;
  RangeBearing(e3.fromLat(), e3.fromLon(), la, lo, &len, &brg);
  e3.setDist(static_cast<float>(len));
  seg.setCount(4);

  // The next leg now starts where the return straight meets the outbound line, so its length has
  // to be measured again from there.
  SetLegFromPos(*next, la, lo);
  RangeBearing(la, lo, nextFix.lat, nextFix.lon, &len, &brg);
  next->setLegDst(static_cast<float>(len));
}

// ---------------------------------------------------------------- holding racetrack
void BuildHoldRacetrack(int32_t fixLat, int32_t fixLon, uint16_t inbound, float radius1, float radius2,
                        uint32_t direction, float legLength, PathSegment* seg) {
  const bool right = direction == TURN_RIGHT;
  const uint32_t dir = right ? TURN_RIGHT : TURN_LEFT;
  // Both turn centres lie on the holding side of the inbound course, one abeam the fix and one
  // abeam the start of the inbound straight.
  const int32_t toCentre = inbound + (right ? 900 : 2700);
  int32_t c1Lat = 0, c1Lon = 0, qLat = 0, qLon = 0, c2Lat = 0, c2Lon = 0;
  PointAtTenths(fixLat, fixLon, radius1, toCentre, &c1Lat, &c1Lon);
  PointAtTenths(fixLat, fixLon, legLength, inbound + 1800, &qLat, &qLon);
  PointAtTenths(qLat, qLon, radius2, toCentre, &c2Lat, &c2Lon);
  // The outbound side is the inbound side mirrored in the line of the centres.
  double dist = 0, brg = 0;
  RangeBearing(c2Lat, c2Lon, c1Lat, c1Lon, &dist, &brg);
  const int32_t b = BearingToTenths(brg);
  // With equal radii the centre line is parallel to the inbound course and so is the outbound
  // side. With inbound 900 and a centre line of 905, the mirrored side runs at 910.
  const int32_t o = NormTenths(2 * b - inbound + 3600);
  const int32_t toOutbound = o + (right ? 900 : 2700);
  int32_t t1Lat = 0, t1Lon = 0, t2Lat = 0, t2Lon = 0;
  PointAtTenths(c1Lat, c1Lon, radius1, toOutbound, &t1Lat, &t1Lon);
  PointAtTenths(c2Lat, c2Lon, radius2, toOutbound, &t2Lat, &t2Lon);
  double straight = 0;
  RangeBearing(t1Lat, t1Lon, t2Lat, t2Lon, &straight, &brg);
  const uint16_t c = BearingToTenths(brg);
  // The two turns together make a full circle. Equal radii give 1800 each; in the example above
  // the outbound course is about 2710, so the turn at the fix is 1810 and the far one 1790.
  const uint16_t A = NormTenths(right ? c - inbound : inbound - c);
  auto arcLength = [](int32_t angle, double radius) { return angle * db::kPi / 180.0 * radius / 10.0; };

  PathElement& e0 = seg->element(0);
  e0.setElemType(kElemArc);
  // The fly-over bit is added to whatever flags the element already holds, so the caller's other
  // bits survive.
  e0.setTurnFlags(e0.turnFlags() | kTurnFlyOver);
  e0.setTurnDir(dir);
  e0.setCtr(c1Lat, c1Lon);
  e0.setFrom(fixLat, fixLon);
  e0.setTo(t1Lat, t1Lon);
  e0.setRadius(radius1);
  e0.setTrackChange(static_cast<int16_t>(A));
  e0.setCourse(c);
  e0.setDist(static_cast<float>(arcLength(A, radius1)));

  PathElement& e1 = seg->element(1);
  e1.setElemType(kElemStraight);
  e1.setTurnFlags(e1.turnFlags() | kTurnFlyOver);
  copyFix(e1.b + PathElement::kFromFix, e0.b + PathElement::kToFix);
  e1.setTo(t2Lat, t2Lon);
  e1.setCourse(c);
  e1.setDist(static_cast<float>(straight));

  PathElement& e2 = seg->element(2);
  e2.setElemType(kElemArc);
  e2.setTurnFlags(e2.turnFlags() | kTurnFlyOver);
  e2.setTurnDir(dir);
  e2.setCtr(c2Lat, c2Lon);
  copyFix(e2.b + PathElement::kFromFix, e1.b + PathElement::kToFix);
  e2.setTo(qLat, qLon);
  e2.setRadius(radius2);
  e2.setTrackChange(static_cast<int16_t>(3600 - A));
  e2.setCourse(inbound);
  e2.setDist(static_cast<float>(arcLength(3600 - A, radius2)));

  PathElement& e3 = seg->element(3);
  e3.setElemType(kElemStraight);
  e3.setTurnFlags(e3.turnFlags() | kTurnFlyOver);
  copyFix(e3.b + PathElement::kFromFix, e2.b + PathElement::kToFix);
  // Ending at the fix where the first arc begins closes the loop, so the pattern can be flown
  // round again.
  e3.setTo(fixLat, fixLon);
  e3.setCourse(inbound);
  e3.setDist(legLength);

  seg->setCount(4);
  seg->setMainGuid(1);
  seg->setTransType(TT_HOLD);
}

}  // namespace nav
