// The guidance segments of the active leg: whenever a leg becomes active, the path geometry of its
// two path segments is turned into sequencing tests (each one or two sequencing lines), in three
// lists flown one after the other: the entry segments (the turn into the leg, or a hold entry),
// the track segment, and the hold, procedure-turn or leg-end segments. Roll-in records mark where
// a coming turn begins, earlier than its start point by the distance flown while rolling into
// the bank. A leg that ends in a hold also gets its hold entry (parallel, teardrop or direct) as a
// chain of path elements in its first path segment.
#pragma once

#include <cstdint>

#include "flightplan/fp.h"
#include "flightplan/sequence_state.h"
#include "navigation/path_types.h"
#include "navigation/route_path.h"
#include "navigation/seq_tests.h"

namespace nav {

// Sequencing test kinds of a segment.
enum SegTestKind : uint32_t {
  SEG_START_OR_END = 0,  // the start line or the end line passed
  SEG_END = 1,           // the end line passed
  SEG_END_ON_TRACK = 2,  // the end line passed, the track within 60 degrees of its course
  SEG_ALTITUDE = 3,      // the leg's altitude reached
  SEG_MANUAL = 4,        // the executive sequences (mode 0)
  SEG_HOLD_JOIN = 5,     // never passed: joins the hold's racetrack
  SEG_END_OR_MANUAL = 6,
  SEG_ARC_END = 7,       // DME arc: end line passed, on the arc's end radial, track on course
  SEG_START_AND_END = 8,
  SEG_END_OR_NEAR = 9,   // end line passed, or near the end point with the start line passed
};

struct GuidanceSegment {
  uint32_t kind = 0;
  SeqLine start, end;
  uint32_t turnDir = 0;
};

struct RollInRecord {
  uint32_t turnDir = 0;
  int32_t ctrLat = 0, ctrLon = 0;  // the turn's centre moved back along the inbound course
  float radius = 0;
  SeqLine startLine;  // through the steering centre, square to the inbound course
};

// What the guidance keeps of the active leg. Nothing clears these between legs: a builder that
// does not write a slot leaves its earlier contents.
struct GuidanceLeg {
  fp::NavLeg active{}, next{};  // work copies; `next` is all zero when there is no next leg
  bool hasNext = false;
  GuidanceSegment entry[PathSegment::kMaxElements];
  GuidanceSegment track;
  GuidanceSegment hold[4];
  RollInRecord rollIn[4];  // 0 leg-end turn, 1 far-end turn of a hold, 2 procedure turn's 180, 3 hold fix
  uint32_t holdEntered = 0;
  uint16_t legCourse = 0;  // tenths, true
  float gsKt = 0;           // the leg's ground speed word / 10
};

// The present fix as the guidance works on it (the route path's fix record).
using GuidanceFix = NavFix;

// Fills a roll-in record for the turn of `element`: the distance flown while rolling in (speed in
// knots x time in seconds); with flag 0 none for a turn of less than 5 degrees or one whose
// anticipation distance is shorter than that.
void BuildRollInRecord(float speedKt, float rollInSeconds, uint32_t flag, const PathElement& element,
                       RollInRecord* record);

// The builders, called at each set-up of an active leg in this order. `plan` is the guidance's
// plan copy (a steep entry turn writes its arc centre back into it); `index` the active leg.
void BuildEntrySegments(GuidanceLeg& g, fp::SequenceState& seq, const GuidanceFix& fix, fp::NavPlan& plan, int index);
void BuildTrackSegment(GuidanceLeg& g);
void BuildExitSegments(GuidanceLeg& g, const fp::NavPlan& plan, int index);
void BuildHoldEntrySegments(GuidanceLeg& g, fp::SequenceState& seq, const GuidanceFix& fix);

// The hold entry for a present true track (tenths) against the hold's inbound course, turning
// `direction` (2 right, else left).
uint32_t HoldEntryFor(uint16_t track, uint16_t inbound, uint32_t direction);

}  // namespace nav
