// The flight-plan manager's operations on plans: editing (origin, destination, waypoints,
// procedures, airways, deletion, reversal), the direct-to family of special legs (direct-to,
// course, OBS, hold, vectors to final), and activation, execution, leg sequencing, parallel track
// and the baro-correction prompt. The data structures, the lock and the leg list are in fp.h;
// the operations that fp.h already declares (FpRebuild, FpClearAct, FpPtkSet ...) are defined
// with these.
//
// Every operation takes its slots with GetFlight / ReleaseFlight (the manager's one re-entrant
// lock) and may be called from any task.
#pragma once

#include <cstdint>
#include <vector>

#include "database/procs.h"
#include "flightplan/fp.h"

namespace fp {

// ================================================================ chain primitives (fp_edit)
// Frees UI leg n (kind 0, links 255; a leg 7 .. 156 goes back on the free list once) and marks it
// changed in the Modified plan.
void FpFreeUiLeg(FlightSlot* slot, uint8_t n);
// Removes n from its chain or sub-chain and frees it (a header with all its legs); splits a
// procedure or airway when n lies inside it. Returns the UI leg that now follows (255 none).
uint8_t FpUnlinkUiLeg(FlightSlot* slot, uint8_t n);
// Links a discontinuity after UI leg `after` (after the whole header when `after` is owned).
// Returns the new UI leg, 255 when no free leg is left.
uint8_t FpInsertDisco(FlightSlot* slot, uint8_t after);
// Modified plan only: marks UI leg n changed and, with holdCheck, the hold when it hangs on n.
void FpMarkModLeg(FlightSlot* slot, uint8_t n, int holdCheck);
// 1 when the waypoint is the fix of UI leg n's nav leg in the flown list (to fix, or from fix of
// an FM/PI/FA/FC/FD leg unless strict); legs not in the list and discontinuities never match.
uint32_t FpSameFix(FlightSlot* slot, uint8_t n, const WptRec& wpt, int strict);
// Same latitude, longitude, type and identifier (trailing blanks ignored).
bool FpWptEqual(const WptRec& a, const WptRec& b);
// Copies the scratch plan's UI legs `legs` (in order) into free legs of the plan owned by header
// h, with their nav legs, and sets h's first and last; stops when no free leg is left. markMod:
// each copied leg is marked changed in the Modified plan.
void FpCopyScratchLegs(FlightSlot* slot, FlightSlot* scratch, uint8_t h, const std::vector<uint8_t>& legs,
                       bool markMod);

// ================================================================ editing (fp_edit)
uint8_t SetOrigin(FlightId id, const WptRec& wpt);
uint8_t SetDestination(FlightId id, const WptRec& wpt);
uint8_t LoadAlternate(FlightId id, const WptRec& wpt);
void FpSetAlternate(FlightId id, const WptRec* wpt);
uint8_t InsertWaypoint(FlightId id, uint8_t n, const WptRec& wpt);
uint8_t ModifyWaypoint(FlightId id, uint8_t n, const WptRec& wpt);
// Insert the procedure held by the scratch plan (its UI leg 0 a dpart / arivl / aprch header).
uint8_t InsertDeparture(FlightId id);
uint8_t InsertArrival(FlightId id);
uint8_t InsertApproach(FlightId id);
// Insert the airway held by the scratch plan (UI leg 0 an airwy header) after UI leg n; the
// result is the new airway header, 255 when refused.
uint8_t InsertAirway(FlightId id, uint8_t n);
uint8_t ModifyAirway(FlightId id, uint8_t n);
uint8_t DeleteFromFp(FlightId id, uint8_t n);
uint8_t FpDeleteSpan(FlightId id, uint8_t n);

// The procedure record of the procedure lists (ProcData, 121 bytes) as far as the plan's
// procedure note reads it: kind at 0, airport key at 1, the name field at 6 (6 bytes kept; for an
// approach its identification bytes, byte 0 the approach-type byte), the transition at 57.
constexpr uint32_t kProcDataBytes = 121;
constexpr uint32_t kProcDataNameAt = 6;
constexpr uint32_t kProcDataTransAt = 57;
// Writes (procData not null) or clears the Active/Modified/Remote plan's procedure note.
void FpSetApprNote(FlightId id, const uint8_t* procData);
// A chosen procedure as that record: kind, airport key (little-endian), the name field (the
// approach identifier's 4 bytes, else the procedure name) and the transition; the rest zero.
void FpProcDataBytes(const db::ProcData& proc, uint8_t out[kProcDataBytes]);

// Reverses the Modified plan (origin and destination swapped, procedures replaced by
// discontinuities, airways flown backwards where the database allows it).
void FpReverseMod();

// ================================================================ airways (airway_check)
// See airway_check.h.

// ================================================================ direct-to family (fp_direct)
// By plan leg of the Active plan: UI leg n and its row's Link as the by-owner flag, then the
// request's values, then the revision of the Active list the caller's rows were built from. With
// the by-owner flag the leg flown to is n's owner, the procedure or airway, entered at its first
// fix (FpOwnerTarget). Courses in whole degrees (magnetic), distances and lengths in nautical
// miles; the hold's turn flag: 0 right, 1 left.
uint32_t FpCanDirectLeg(uint8_t n, int byOwner, uint8_t revision);
int FpDirectToLeg(uint8_t n, int byOwner, uint8_t revision);
int FpCourseToLeg(uint8_t n, int byOwner, int16_t course, float distanceNm, uint8_t revision);
int FpCourseFromLeg(uint8_t n, int byOwner, int16_t course, float distanceNm, uint8_t revision);
int FpObsLeg(uint8_t n, int byOwner, uint8_t revision);
int FpHoldAtLeg(uint8_t n, int byOwner, uint16_t course, float legLength, uint32_t timeFlag, uint32_t turnFlag,
                uint8_t revision);
// The UI leg a request for plan leg n of a held slot flies to: n, or with byOwner and n inside a
// procedure or airway, the first leg of it in the flown list, or the leg before it that the list
// flies at the same fix. 255 when there is none.
uint8_t FpOwnerTarget(FlightSlot* slot, uint8_t n, int byOwner);
// A flight to a hold goes to the hold's fix and flies the hold from there: for the pilot's hold
// (UI leg 6) the plan leg it hangs on, for a procedure's hold the flown leg just before it when
// that leg ends at the hold's fix; any other leg is its own target. 255 when there is none (the
// pilot's hold on the direct-to leg, a procedure hold with no leg to its fix before it).
uint8_t FpThroughHold(FlightSlot* slot, uint8_t t);
// By waypoint: the plan leg when the waypoint is in the Active plan, else an off-plan leg.
int FpDirectToWpt(const WptRec& wpt);
int FpCourseToWpt(const WptRec& wpt, int16_t course, float distanceNm);
int FpCourseFromWpt(const WptRec& wpt, int16_t course, float distanceNm);
int FpObsWpt(const WptRec& wpt);
int FpHoldAtWpt(const WptRec& wpt, uint16_t course, float legLength, uint32_t timeFlag, uint32_t turnFlag);
// Course in tenths of a degree (magnetic) through UI leg 5's fix; called by the navigation
// executive.
void FpSetCourseTo(uint16_t courseTenths, float distanceNm);
int FpVectorsToFinal();
// Flies UI leg 5 (its kind already set) in-plan to UI leg t of the held Active slot: the fix from
// t's nav leg, the leg built and the plan rebuilt, mirrored into the Modified plan, the baro check,
// signals 223 and 190. 0 (nothing done) for another slot or a t that is not a plan leg.
uint32_t FpSetDirectLeg(FlightSlot* slot, uint8_t t);
void FpDirectNewPlan(const WptRec& wpt);
// An off-plan direct-to: 0, its fix in out and leg 255; else 1 and the active UI leg.
uint32_t FpGetDirectTarget(WptRec* out, uint8_t* leg);
// The UI leg of the Active plan whose fix is the waypoint (255 none); byOwner, when asked, gets the
// by-owner flag that goes with it to the by-leg calls.
uint8_t FpFindWpt(const WptRec& wpt, int* byOwner = nullptr);
DbKey FpActiveToKey();
// The first UI leg of a slot's plan (walk order, from start when given) whose fix is the waypoint.
uint8_t FpFindWptInSlot(FlightSlot* slot, const WptRec& wpt, uint8_t start);

// ================================================================ activation (fp_activate)
void FpExecMod();
void FpActivateRem();
void FpActivateLib(FlightId id);
void FpRestartPlans();
// The Active plan without an active leg is flown from its origin when the present position is
// now within 5 nm of it (the rule of a build, applied to a list built before the position was
// known): true, with 223 (0) and 190 (60) sent, when it was; else nothing changes.
bool FpActStartNearOrigin();
int FpActivateLeg(uint8_t n, int byOwner, uint8_t revision);
uint32_t FpSeqNext(NavPlan* copy);
uint32_t FpSeqPrev(NavPlan* copy);
uint32_t FpPtkOn(int8_t offsetNm);
void FpPtkOff();
uint8_t FpPtkIsOn();
// Builds the offset list of the Active slot into its spare buffer and makes it current (the
// plain list current on entry, FpPtkOffset the offset): 1, or 0 with parallel track ended
// (signals 140 and 149 with 0) when the active leg does not qualify, or when a corner between
// two offset legs does not lie within both of them (an offset leg would run against its route
// leg).
uint32_t FpPtkApply(FlightSlot* slot);
// Takes a running parallel track down around an edit of the Active plan: the plain list becomes
// current and the offset is put aside (returned; 0 when off or another slot). FpPtkResume lays
// the offset list out again on the rebuilt plain list, keeping the spare buffer in step.
int8_t FpPtkSuspend(FlightSlot* slot);
void FpPtkResume(FlightSlot* slot, int8_t offset);
void FpBaroAck();
// The baro prompt is quiet for this long after an acknowledgement.
constexpr uint32_t kBaroQuietMs = 1800000;

// Parallel track goes to the parallel-track page as rt::PT_STATE and to the CDI process as
// rt::CDI_SIG_PTK (14 bytes, u32 1 on / 0 off).
// Nautical miles to radians of arc for the offset fixes.
constexpr double kPtkArcPerNm = 0.0002908882086657216;
// The shortest straight an offset leg keeps between its corners (nm).
constexpr double kPtkMinLegNm = 0.5;

}  // namespace fp
