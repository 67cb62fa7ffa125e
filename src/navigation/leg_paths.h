// Leg path constructions of the path library: chains of arcs and straights for the situations of
// a route. The turn from the present position and track direct to a fix, the turn onto a course
// at an intercept angle, the fly-by transition between a straight course and a DME arc, the
// procedure turn, and the holding racetrack. Units and conventions are those of the turn geometry.
#pragma once

#include <cstdint>

#include "database/proc_legs.h"
#include "flightplan/fp.h"
#include "flightplan/fp_proc_legs.h"
#include "navigation/path_types.h"

namespace nav {

// ---------------------------------------------------------------- nav leg fields of the paths
// Ground speed of the leg, tenths of a knot (overwritten with the present ground speed before a
// live update of the path).
constexpr uint32_t kLegSpeedAt = 914;
inline uint32_t LegSpeed(const fp::NavLeg& l) { return l.u32(kLegSpeedAt); }
inline void SetLegSpeed(fp::NavLeg& l, uint32_t v) { l.setU32(kLegSpeedAt, v); }
// Required turn direction of the leg (flag bits 0-1: 0 none, 1 left, 2 right).
inline uint32_t LegTurnDir(const fp::NavLeg& l) { return l.legFlags() & kTurnDirMask; }
// The DME arc's end radial or outbound course (tenths; the procedure data's theta, read with
// fp::ProcLegTheta; the arc's radius is its rho and the arc's station its navaid).
inline void SetLegArcEnd(fp::NavLeg& l, uint16_t v) { db::putU16(l.b + fp::NavLeg::kProcData + fp::kPdTheta, v); }
// The leg's altitude in feet (the value times 100 for a flight level).
inline double LegAltitude(const fp::NavLeg& l) {
  const uint32_t w = l.u32(fp::NavLeg::kAltitude);
  return static_cast<double>(w & db::kAltValueMask) * ((w & db::kAltFlightLevel) ? 100.0 : 1.0);
}
// A course word (tenths in bits 0-14, bit 15 set = true) made true with the leg's magnetic
// variation (tenths, west positive), 0..3599.
uint16_t TrueCourseOf(const fp::NavLeg& l, uint16_t word);
// Positions of the leg's fixes.
inline void SetLegFromPos(fp::NavLeg& l, int32_t lat, int32_t lon) {
  db::putU32(l.b + fp::NavLeg::kFromFix + 13, static_cast<uint32_t>(lat));
  db::putU32(l.b + fp::NavLeg::kFromFix + 17, static_cast<uint32_t>(lon));
}
inline void SetLegToPos(fp::NavLeg& l, int32_t lat, int32_t lon) {
  db::putU32(l.b + fp::NavLeg::kToFix + 13, static_cast<uint32_t>(lat));
  db::putU32(l.b + fp::NavLeg::kToFix + 17, static_cast<uint32_t>(lon));
}
// The type word of a packed WptRec (a fix of a leg or of a path element): 254 a computed path
// point, 255 a point that is no waypoint.
constexpr uint16_t kPointComputed = 254, kPointNone = 255;
inline void SetWptType(uint8_t* packedFix, uint16_t type) { db::putU16(packedFix, type); }

// ---------------------------------------------------------------- constructions
// The turn from the start point on the present track direct to the fix: a roll-in straight, an
// arc of the turn radius (halved for a fix closer than that), and the tangent from the arc to the
// fix. A requested direction (1 left, 2 right; 0 the shorter way) that would turn through more
// than 300 degrees gives no turn. Writes the arc element (type arc, fly-over) and the distance
// from the arc's end to the fix.
void BuildDirectTurn(int32_t lat, int32_t lon, int32_t fixLat, int32_t fixLon, uint16_t track, uint32_t groundSpeed,
                     uint16_t* bank, uint32_t direction, PathElement* element, float* distToFix);
// The turn from the start point and track onto an intercept course that meets `course` (tenths,
// through the fix) at `angle` whole degrees. Tries both sides of the course (and, without a
// requested direction, both turn directions). Returns 1 with the arc element, the distance from
// its end to the fix and the intercept point; 0 (nothing written) when no intercept is found.
uint32_t BuildInterceptTurn(int32_t lat, int32_t lon, int32_t fixLat, int32_t fixLon, int16_t track, float radius,
                            int16_t course, int16_t angle, uint32_t direction, PathElement* element, float* distToFix,
                            int32_t* interceptLat, int32_t* interceptLon);
// The fly-by turn between a straight through the point on `straightCourse` and the DME arc of
// `arcLeg`, joining the arc (onArc 1) or leaving it (0), with the turn anticipation distance
// `initDist`. One arc element in the segment; a turn of more than 120 degrees is marked steep
// with no element; when no fly-by fits, a zero-radius turn at the point.
void BuildArcTransition(int32_t lat, int32_t lon, float radius, float initDist, uint32_t onArc, uint16_t straightCourse,
                        const fp::NavLeg& arcLeg, PathSegment* segment);
// The procedure turn of `leg` into its end segment (whose first element already carries the
// course after the first turn and its track change): outbound on `outbound` (tenths), the turn
// away, one minute straight, the turn back and the straight to the inbound course. Sets the leg's
// turn point (its to-fix position) and distance word, and the next leg's from point and length.
void BuildProcedureTurn(fp::NavLeg* leg, fp::NavLeg* next, uint16_t outbound);
// The holding racetrack at the fix: the turn at the fix (radius 1), the outbound straight, the
// turn at the far end (radius 2) and the inbound straight of `legLength` NM. Direction 2 right,
// otherwise left.
void BuildHoldRacetrack(int32_t fixLat, int32_t fixLon, uint16_t inbound, float radius1, float radius2,
                        uint32_t direction, float legLength, PathSegment* segment);

}  // namespace nav
