// Route path construction: the flyable geometry of every leg of a navigation leg list. For each
// leg it decides the path type of the turn into it (its begin segment) and of the leg itself with
// its turn out (its end segment), fills the computed points, and sets whether the turn between
// two legs is flown as a fly-by. The flight-plan manager runs it on every list it builds; the
// navigation executive runs it when it converts a leg in flight.
//
// Besides the segments it sets each leg's length (LegDst, NM) and, where the leg kind computes
// it, its distance word (hundredths of a NM): a fix-to-fix leg is as long as the geodesic from its
// from point to its fix.
#pragma once

#include <cstdint>

#include "flightplan/fp.h"
#include "navigation/path_types.h"

namespace nav {

// The present fix as the path construction takes it (zero when there is no valid fix).
struct NavFix {
  int32_t lat = 0, lon = 0;    // Semicircles
  float height = 0;            // metres
  uint32_t valid = 0;          // 1 with a valid fix
  uint16_t groundSpeed = 0;    // tenths of a knot
  uint16_t track = 0;          // true, tenths of a degree
};

// Builds the path of every leg of the plan. The active leg's turn into it (and its holding or
// procedure-turn geometry) is kept as it was unless the leg is marked for a rebuild, so that
// guidance does not jump under the aircraft.
void BuildRoutePath(fp::NavPlan* plan, const NavFix& fix);

// The first leg: both segments dropped; a leg marked for a rebuild gets its turn from the present
// position (direct-to), its from point equal to its fix (initial fix) or on the reciprocal course
// (course to a fix).
void BuildFirstLegPath(fp::NavLeg& leg, fp::NavLeg* next, const NavFix& fix, int16_t activeLeg);
// Leg C given the previous leg P and the next one (null for the last). activeRebuild: C is the
// active leg and marked for a rebuild; offsetStart: C is a track-to-fix leg of a parallel offset
// that starts beside P's fix, and keeps that start.
void BuildLegPath(fp::NavLeg& P, fp::NavLeg& C, fp::NavLeg* N, const NavFix& fix, bool activeRebuild,
                  bool offsetStart = false);
// The fly-by turn at P's fix onto C.
void BuildLegTurn(fp::NavLeg& P, fp::NavLeg& C);
// The turn at the intercept point X (e2's from point, X) onto C's course, after the straight e1.
void BuildInterceptJoin(PathElement& e1, PathElement& e2, const fp::NavLeg& C);
// Track change (tenths, -1799..1800) and direction at the intercept point onto the fix.
int32_t JoinTrackChange(const PathElement& e1, const PathElement& e2, uint32_t* direction);
// C's from fix taken from P's fix (or, after a leg that ends at no fixed point, placed anew).
void LinkFromFix(fp::NavLeg& P, fp::NavLeg& C);
// Track change (tenths, -1799..1800) and direction from P's end course to C's start course.
int32_t LegTrackChange(const fp::NavLeg& P, const fp::NavLeg& C, uint32_t* direction);
// A change of course folded into -1799..1800; 2 (right) for a change of 1 or more, else 1.
uint32_t TurnDirection(int32_t change, int32_t* folded = nullptr);
// Bank for a turn of |change| tenths: half of it, at most 23.0 degrees.
uint16_t BankForTurn(int32_t change);
// The true course at which a leg starts: the tangent of an arc at its start, the course of a
// procedure turn's turn-in, else the bearing from its from point to its fix.
uint16_t LegStartCourse(const fp::NavLeg& leg);
// The true course of a leg where it ends: the tangent of an arc, the arriving course of a leg
// between two fixes, else the leg's own course.
uint16_t LegEndCourse(const fp::NavLeg& leg);

}  // namespace nav
