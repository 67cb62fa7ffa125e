// The pilot advisories of the guidance process: once per cycle it times the approach to the next
// turn or leg change and posts the advisory for it to the message process (the turn to come, the
// arrival at the end of the route, a pilot-navigation or discontinuity leg ahead, the end of a
// parallel track, the entry of a hold ahead), and drives the waypoint-alert discrete.
#pragma once

#include <cstdint>

#include "flightplan/fp.h"
#include "flightplan/sequence_state.h"
#include "navigation/gps_status.h"
#include "navigation/guidance_data.h"
#include "navigation/guidance_segments.h"
#include "runtime/msg_slots.h"

namespace nav {

// Message slots of the advisories, from the one table of slots.
using rt::ADV_SLOT_PTK_END;
using rt::ADV_SLOT_TURN;
using rt::ADV_SLOT_ARRIVAL;
using rt::ADV_SLOT_PILOT_NAV;
using rt::ADV_SLOT_DISCO_AHEAD;
using rt::ADV_SLOT_DISCONTINUITY;
using rt::ADV_SLOT_HOLD;
// The waypoint-alert discrete, and the signal that tells the ARINC 429 output its state.
constexpr uint16_t kDiscreteWaypointAlert = 8;

// The course and turn the advisory text names.
struct TurnTextData {
  uint32_t nextLeg = 0;     // the active leg has a next leg
  uint16_t shownCourse = 0; // tenths; bit 15: a true course
  uint16_t trueCourse = 0;  // tenths
  uint32_t prefix = 0;      // course prefix symbol 0..3
  uint32_t direction = 0;   // 0 "Next", 1 "Left to", 2 "Right to"
};

struct AdvisoryState {
  uint32_t armed = 0, atTurn = 0, pending = 0;
  float storedDist = 0, storedTotal = 0;
  uint8_t slot = ADV_SLOT_TURN;
  uint32_t holdAhead = 0;
  TurnTextData turn, pendingTurn;
  char line[3][42] = {};
  char posted[3][42] = {};  // the lines of the last set post
  uint8_t postedSlot = 0xFF;
  uint32_t holdDownCounter = 0, holdDownMargin = 100, holdOrPturn = 0;
  uint16_t exitCourse = 0;
  uint8_t waypointAlert = 0;
  uint32_t magVarKind = 0;
  uint32_t discontinuity = 0;  // "DISCONTINUITY" is posted
};

struct AdvisoryInputs {
  const GuidanceLeg* leg;
  const fp::SequenceState* seq;
  const GuidanceFix* fix;
  const GuidanceData* guidance;
  const fp::NavPlan* plan;
  uint32_t mode;        // the sequencing mode
  uint32_t steering;    // turn anticipation steers (the leg-end turn's roll-in has begun)
  int32_t altitudeFt;   // for the turn anticipation
  uint32_t arrived = 0; // the final leg's fix has been passed (FinalFixReach)
  double turnBankDeg = 0; // the roll steering's bank in a turn to the fix at this speed (0: none)
  // Sequencing suspended on a leg to a fix on the way that the guidance flies over: that fix is
  // counted down to and arrived at as the final leg's (`arrived` once it is passed).
  uint32_t suspendedAtFix = 0;
};

// What is left to fly (nm) to a fix `dist` away at `relBearing` radians right (negative: left) of
// the track: the turn towards it at `radius`, then straight to it. Negative where the fix lies
// inside that turn's circle (the aircraft has to go wide before any turn brings it over the fix).
double PathLeftToFix(double dist, double relBearing, double radius);

// How far from the final leg's fix the aircraft may pass abeam it and still have reached it: the
// most a turn at the bank limit can carry it past (twice the radius at the ground speed, tenths
// of a knot), and never less than half a mile.
float FinalFixReach(uint16_t groundSpeed);

// The hold entry's text: 1 "Parallel", 2 "Teardrop", 3 or 4 "Direct", else empty.
const char* HoldEntryText(uint32_t entry);

// The turn data of the leg after the active one (`active` + 1), or of the active leg itself when
// it is the plan's last (then without a next leg).
void SetTurnTextData(AdvisoryState& s, const fp::NavPlan& plan, int active);

// One cycle of the advisories.
void LegAdvisories(AdvisoryState& s, const AdvisoryInputs& in, AlertSink& out);

// After a sequencing request, a plan change or a change to a sequencing mode other than 7: the
// advisories raised are cleared.
void AdvisoriesClear(AdvisoryState& s, AlertSink& out);

// "DISCONTINUITY": posted when the leg set up is a discontinuity (its exit transition DISCO),
// cleared when another leg is set up or sequencing leaves the discontinuity mode.
void DiscontinuityNotice(AdvisoryState& s, AlertSink& out, bool onDiscontinuity);

// The waypoint alert: 0 off, 1 at the turn, 2 the turn is near; written on a change.
void WaypointAlert(AdvisoryState& s, AlertSink& out, uint8_t state);

}  // namespace nav
