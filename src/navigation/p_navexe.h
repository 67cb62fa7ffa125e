// The navigation executive: keeps its own copy of the Active plan's leg list, hands it to the
// guidance process whole (216) after every plan change and two legs at a time (217) while legs
// are flown, answers the guidance process's sequencing requests (212), and on every guidance
// cycle (213) sets the CDI full scale, sends the CDI drive message (40) and runs one of five
// rotating sub-cycles: the live leg-pair send, the missed-approach check, the flight mode with
// the sequencing mode, the approach frequency with the CDI source switch, and the hold entry.
//
// Process type 23, ProcessId 0x170000 + instance, queue 33, task "navexe". It owns no common data
// item: everything it produces leaves as signals.
#pragma once

#include <cstdint>

#include "flightplan/fp.h"
#include "flightplan/sequence_state.h"
#include "navigation/gps_status.h"
#include "navigation/guidance_data.h"
#include "navigation/route_path.h"
#include "runtime/altitude_data.h"
#include "runtime/gps_data.h"
#include "runtime/sdl.h"
#include "runtime/signal_ids.h"

namespace nav {

constexpr uint32_t kNavexeProcType = 23;
constexpr uint32_t kNavexeReader = 4;  // common data reader number (items 0, 2, 5, 12, 13, 14)

enum NavexeSignal : uint32_t {
  NAVEXE_SIG_START = 1,
  NAVEXE_SIG_ROUTE_CHANGED = 21,     // no payload, to the seven readers of the route
  NAVEXE_SIG_MSG_ACK = 29,           // u32 message slot acknowledged
  NAVEXE_SIG_CDI_SOURCE = 39,        // u8 from cdi
  NAVEXE_SIG_STARTUP_DONE = 41,
  NAVEXE_SIG_SEQ_MODE = 43,          // u32 a remote sequencing command, from the cross-link
  NAVEXE_SIG_KEY = 47,               // the SUSP key (a key message)
  NAVEXE_SIG_LEG_SEQUENCE = 212,     // SequenceState from navgui
  NAVEXE_SIG_GUIDANCE_CYCLE = 213,   // no payload, from navgui
  NAVEXE_SIG_GUIDANCE_STATE = 214,   // SequenceState from navgui
  NAVEXE_SIG_GUIDANCE_STATUS = 219,  // u32 from navgui
  NAVEXE_SIG_INTEGRITY_ANSWER = 220, // u32 from navgui
};
// Taken from runtime/signal_ids.h.
using rt::NAVEXE_SIG_DB_READY;
using rt::NAVEXE_SIG_FP_CHANGED;

// Size of the CDI drive message (header included).
constexpr uint32_t kCdiDriveBytes = 57;

// Flight modes.
enum FlightMode : uint8_t { FM_ENROUTE = 5, FM_TERMINAL = 6, FM_APPROACH = 7, FM_APPROACH_VERT = 8 };

// Sequencing modes (sent to cdi as 44 and to navgui as 43 on every change).
enum SeqMode : uint32_t {
  SEQ_AUTO = 0,
  SEQ_SUSP = 1,        // the SUSP key or a remote command
  SEQ_GUIDANCE = 2,    // on request of the guidance process
  SEQ_NO_END = 3,      // a leg that ends at no fixed point (or a climb without altitude source)
  SEQ_DISCO = 4,
  SEQ_NOT_ALIGNED = 7, // final approach fix leg, course and track not aligned
  SEQ_OBS = 9,
  SEQ_HOLD = 10,
};

// The executive's data (one instance).
struct NavexeData {
  uint8_t cyclePhase = 0;
  uint32_t inHold = 0, holdArmed = 1, holdExitPending = 0, seqPending = 0;
  uint32_t lastGuidFlag = 0, lastGuidValue = 0;
  // Copies of the common data items (reader 4).
  rt::GpsData gps{};
  rt::NavData navData{};
  bool navDataFresh = false;  // the air data copy was updated at the last read
  GuidanceData guidance{};
  rt::AltitudeData altitude{};
  uint8_t navRadio[179] = {};
  uint32_t navRadioFresh = 0;  // the nav radio copy was available at the last read
  uint8_t sysMode[36] = {};
  uint32_t pastFaf = 0;
  NavFix fix{};
  uint32_t cdiScaleX100 = 200;
  fp::NavPlan plan{};
  fp::SequenceState seqMsg{};  // the last 212 or 214
  uint32_t seqMode = SEQ_AUTO, prevSeqMode = SEQ_AUTO;
  uint32_t lastSendResult = 0, climbLegLive = 0, legActivated = 0, holdExitRequested = 0;
  uint8_t flightMode = FM_TERMINAL;
  uint32_t terminalDestination = 0;
  uint32_t endOfFlightCtr = 30;
  float cdiScale = 1.0f;
  // The active leg the scale was last worked out on, and the cycles after a change of it in which
  // the guidance's lateral-valid word is the sequencing pause, not the side of the fix.
  int16_t scaleLeg = -1;
  uint32_t scaleHold = 0;
  uint32_t cdiRamping = 0;
  uint32_t gpsStatus = 1;
  uint32_t vtfActive = 0;
  uint32_t apprUnavailable = 0, apprUnavailableSeen = 0, apprMsgPosted = 0, apprAckd = 0, apprWarnPosted = 0;
  float fafScale = 0.3f;
  uint32_t cdiAngular = 0;
  uint8_t apprRevision = 255;
  uint32_t turnAltitude = 0;  // feet, for the turn computations
  uint32_t holdLegDist = 0;   // hundredths of a NM, from the holding-pattern builder
  float holdInboundRadius = 0, holdLegLength = 0;
  uint32_t remoteValue = 0, fromRemote = 0;
  uint8_t cdiSelectUse = 1, cdiSource = 0;
  uint32_t missedCuePlayed = 0;
  // The first valid fix since power-on has been offered to the flight-plan manager for a plan
  // read from the drive without an active leg (it was built before any fix was known).
  uint32_t firstFixSeen = 0;
  NavAlertState alerts;
  uint32_t watchdog = 0;
};

void NavexeProcCreate();
void NavexeProcMain();
// Back to power-on.
void NavexeReset();
const NavexeData& NavexeState();
// The data itself, for tests that set up a situation and run one of the operations below.
NavexeData& NavexeMutable();

// ---------------------------------------------------------------- flight mode and CDI scale
// 30 consecutive updates below 5.0 kt end the flight; true while it is ended.
bool EndOfFlightUpdate(NavexeData& d);
// Away from the origin (30.0 NM or more) and from the destination (more than 31.0 NM) on an
// en-route leg.
bool EnrouteTest(const NavexeData& d);
bool IsTerminalLeg(const NavexeData& d);
// On a terminal leg the receiver works to the approach's integrity (phase 7), and is told so when
// its phase is another; it is not told of the terminal flight mode. True on a terminal leg.
bool TerminalLegIntegrity(const NavexeData& d);
// An approach the receiver cannot give as loaded (its SBAS is not enabled, or the approach's data
// block comes from a provider not accepted) is flagged unavailable, with its notice counted as
// posted: true then, and the guidance is to be told.
bool ApproachAvailabilityCheck(NavexeData& d);
// The receiver's SBAS is kept off while the active leg is an approach leg (procedure phase 4, 5, 6,
// 8 or 9) of an RNAV approach with GPS guidance whose augmented guidance is not to be used (the
// approach says so, or its data block comes from a provider that is not accepted). True when it is.
bool SbasInhibited(const NavexeData& d);
// In approach with vertical guidance (mode 8 and above) with the approach available: the
// approach's horizontal and vertical alert limits go to the receiver ("AI", "Wd"), each when it
// differs from the one the receiver reports.
void AlertLimitsUpdate(const NavexeData& d, uint8_t mode);
// The approach is flown with vertical guidance: it has a glide path, the approach is not flagged
// unavailable, and the receiver gives it its augmentation (from an accepted provider). Otherwise
// the approach is flown laterally only, whatever its level.
bool VerticalApproachFlown(const NavexeData& d);
// The full scale at the final approach fix of an RNAV approach with GPS guidance, by the rule of
// the approach as flown (vertical or lateral only), at most 0.3 NM; 0.3 for other approaches.
float FafFullScale(const NavexeData& d, bool vertical);
// The CDI full scale of this cycle (cdiScale, cdiScaleX100, cdiRamping, cdiAngular).
void CdiScaleUpdate(NavexeData& d);
// Vertical guidance usable (the CDI drive message's flag bits 128 and 64): a valid fix, roll
// steering valid and a usable GPS status.
bool VerticalGuidanceUsable(const NavexeData& d);
// The 57-byte CDI drive message (signal header included) of the present state.
void BuildCdiDrive(const NavexeData& d, uint8_t* signal);
// The 2064-byte leg-pair message: the active leg and the one after it (zeros past the leg table).
void BuildLegPair(const fp::NavPlan& plan, uint8_t* signal);

// ---------------------------------------------------------------- live path update
// Hands the active leg and the next one to guidance after refining them from the present state
// (force: even when the ground speed has not changed). 1 when 217 was sent.
uint32_t SendLegPair(NavexeData& d, uint32_t force);
// Refines leg L (and prepares N) from the present state; see the implementation for the cases.
void UpdateLivePath(NavexeData& d, bool isActive, bool hasNext, fp::NavLeg& L, fp::NavLeg* N, uint32_t* sendDue,
                    uint32_t* changed);
// The 45-degree intercept of a course-to-fix leg C from a start point and track.
void LiveCourseIntercept(const NavexeData& d, int32_t lat, int32_t lon, uint16_t track, fp::NavLeg& C);
// The end point of a climb leg C after P (isActive: from the present state).
void UpdateClimbLeg(NavexeData& d, bool isActive, const fp::NavLeg& P, fp::NavLeg& C);
// The holding racetrack of leg L from the present ground speed.
void BuildHoldPattern(NavexeData& d, fp::NavLeg& L, bool isActive);
// The process's sends of the leg pair (217) and of the route change notice (21); nothing is sent
// before the process has started.
void NavexeSendLegPair(const fp::NavPlan& plan);
void NavexeSendRouteChanged();
// Marker of a turn-in computed from the previous leg's end, to be computed again from the present
// position once its leg is active.
constexpr uint16_t kLiveMarker = 500;

// ---------------------------------------------------------------- sequencing
// The sequencing mode from the active leg (and the approach alignment); sends 44 and 43 on a
// change.
void UpdateSeqMode(NavexeData& d);
void UpdateHoldState(NavexeData& d);
// A sequencing request while holding leaves the hold towards the final approach fix when at least
// two legs follow it, the next one a course-to-fix leg that is the final approach fix leg or a
// course-to-fix or initial-fix leg before it, and that next leg starts behind the hold fix: the
// course from the fix to its start differs from the hold's by 175.1 to 184.9 degrees.
bool HoldExitTowardsFaf(const NavexeData& d);
// Leaving towards the final approach fix: a next leg whose distance word is 1 (0.01 NM, it joins
// the hold) takes the hold's leg length and is built again from a point of the racetrack (the
// start of the turn onto the inbound course), with its rebuild flag set and its change stamp
// increased; the hold and the leg before it stay as they were. True when it was rebuilt (the
// legs are then to be written back).
bool RebuildHoldExitLeg(NavexeData& d);
// At the missed approach point with sequencing suspended, on an approach with vertical data that
// is available: automatic sequencing resumes while the aircraft is less than 305 m above the
// threshold crossing height (its height above the threshold's level plane).
bool MissedApproachResumes(const NavexeData& d);
// The approach re-enable notice to guidance (221 with 0) after the alignment check on the final
// approach fix leg: due in automatic sequencing, within 60 s of the leg's end, until guidance has
// answered with the approach's integrity.
bool ApproachReenableDue(const NavexeData& d);
// A new from point for the active OBS leg on the reciprocal of its course, and the turn onto the
// next leg.
void RederiveObsLeg(NavexeData& d);

}  // namespace nav
