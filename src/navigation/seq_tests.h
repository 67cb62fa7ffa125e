// Waypoint sequencing tests: the active ("to") waypoint is passed when the present position
// crosses a straight line through it to the side away from the previous ("from") waypoint. The
// line is set up once per leg (the bisector of the turn at the waypoint, the perpendicular to the
// inbound track, or the perpendicular to a given inbound course) in the plane of latitude and
// longitude in radians, its angle corrected for the convergence of the meridians at the
// waypoint; those figures describe the line. The test itself is made on the sphere: the line is
// the great circle through the waypoint at the line's angle on the ground there, and a position
// has passed it when it lies on the far side of that circle's plane. That holds the same at the
// poles, across them and across the 180-degree meridian, where the plane of latitude and
// longitude bends every line. Turns sharper than 120 degrees are sequenced by a cross-track test
// against the next leg instead, the track compared with that leg's course where the aircraft is.
#pragma once

#include <cstdint>

#include "navigation/path_types.h"

namespace nav {

struct SeqLine {
  float inEqual = 0;    // latitude - slope x longitude at the to waypoint (radians); the to
                        // longitude for a north-south line, its latitude for an east-west line
  float phi = 0;        // angle of the line, -pi/2..pi/2: 0 north-south, pi/2 east-west
  float slope = 0;      // tan(pi/2 - phi); 0 for an east-west line
  uint32_t lessThan = 0;  // 1: the from side is where the line value is below inEqual
  uint32_t acute = 0;     // 1: a turn sharper than 120 degrees (bisector set-up only)
  float toLonRad = 0;
  uint16_t nextCrs = 0;  // course from the to waypoint to the next one, tenths (bisector set-up)
  WptRec toWpt, fromWpt, nextWpt;
  // The line's great circle: the unit normal of its plane (earth-centred, x to 0 N 0 E, z to the
  // north pole), pointing to the from side.
  double side[3] = {0, 0, 0};
};

// The bisector of the turn at `to` between the leg from `from` and the leg to `next`.
void SeqBisector(WptRec from, WptRec to, WptRec next, SeqLine* line);
// The perpendicular to the track from `from` at `to`.
void SeqPerp(WptRec from, WptRec to, SeqLine* line);
// The perpendicular to an inbound course (tenths, true) at `to`; the from side is the one the
// course comes from.
void SeqByCoursePerp(WptRec to, uint16_t course, SeqLine* line);
// Completes a line whose `phi` is set: alpha is the bearing (radians, 0..2 pi) from the to
// waypoint towards the from side. Lines within 2 degrees of north-south or east-west on the
// ground are snapped to them.
void SeqSetLine(WptRec from, WptRec to, float alpha, SeqLine* line);
// 1 when the position (Semicircles) has passed the line; for an acute turn when the present track
// (tenths) is within 60 degrees of the next course and the position is within maxXtd (NM) of the
// next leg.
uint32_t SeqTest(const SeqLine& line, int32_t lat, int32_t lon, uint16_t track, float maxXtd);
// The course (tenths, true) of the great circle through `at` on `course` (tenths, true, at `at`),
// as it runs abeam the position (lat, lon): the course a track flown there is to be compared with.
// Within a few miles of `at` it is `course` itself, except near a pole, where the meridians turn.
uint16_t CourseAbeam(const WptRec& at, uint16_t course, int32_t lat, int32_t lon);

}  // namespace nav
