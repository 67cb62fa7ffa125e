// The navigation executive's alerts: the GPS status and integrity alarm, the arrival alert with
// the time to go, the approach annunciation, labels and final-approach altitude, the approach
// change notice, the approach frequency and the VLOC reminder, the automatic CDI source switch,
// the localizer alignment cue and the active waypoint notice. Each message is posted to the
// message process on a change only, so that it sees one set and one clear per event. The
// executive runs these on every guidance cycle (and some on a plan change or a sequencing); what
// they send goes through an AlertSink, so that they can be run on their own.
#pragma once

#include <cstdint>

#include "database/records.h"
#include "runtime/msg_slots.h"
#include "runtime/sdl.h"
#include "runtime/signal_ids.h"

namespace nav {

struct NavexeData;

// MsgPost (signal 42, 139 bytes): [10] slot, [11] presentation kind (as the message process reads
// it: 0 pop-up, 1 quiet, 2 notice line), [12] action (0 clear, 1 set, 2 set until acknowledged),
// [13] [55] [97] three lines of at most 41 characters, each ended by a zero byte.
constexpr uint32_t kMsgPostLine = 41;
// Fills a MsgPost (header included); null lines are empty.
void BuildMsgPost(uint8_t* signal, uint8_t slot, uint8_t kind, uint8_t action, const char* line1, const char* line2,
                  const char* line3);

// Message slots of the executive, from the one table of slots.
using rt::SLOT_APPR_NOT_RNAV;
using rt::SLOT_ARRIVAL;
using rt::SLOT_INTEGRITY_LOST;
using rt::SLOT_INTEGRITY_RESTORED;
using rt::SLOT_GPS_STATUS;
using rt::SLOT_VLOC_REMINDER;
using rt::SLOT_APPR_FREQ;
using rt::SLOT_APPR_DOWNGRADE;
using rt::SLOT_APPR_WARNING;
using rt::SLOT_WPT_NOTICE;

// The alerts' signals go under their receivers' names (runtime/signal_ids.h, navigation/p_navgui.h).
constexpr uint32_t kApproachLabelBytes = 52;
constexpr uint32_t kApproachAnnunBytes = 18;
constexpr uint32_t kApproachFreqBytes = 52;
constexpr uint32_t kCdiSwitchBytes = 15;
// Commands of the CDI source switch: the sources the CDI is asked to blend to.
constexpr uint8_t kCdiSwitchToGps = 4, kCdiSwitchToNav = 5;

// Discretes.
constexpr uint16_t kDiscreteIntegrity = 7, kDiscreteFinalApprAlt = 11;

// Where the alerts go: the executive sends them, tests record them.
class AlertSink {
 public:
  virtual ~AlertSink() = default;
  virtual void post(uint8_t slot, uint8_t kind, uint8_t action, const char* line1, const char* line2,
                    const char* line3) = 0;
  // A signal with `bytes` of payload (from offset 10) to a process.
  virtual void signal(uint32_t number, rt::ProcessId to, const uint8_t* payload, uint32_t bytes) = 0;
  virtual void discrete(uint16_t number, uint8_t state) = 0;
};

// The alerts' own state inside the executive.
struct NavAlertState {
  uint32_t integrityAlarm = 1;
  uint32_t integrityMsgPosted = 0;
  int32_t arrivalAlertSeconds = -1;
  char labels[3][42] = {};          // approach labels of codes 0, 2 and 3 (";4" and the text)
  uint32_t labelCounter = 500, labelShown = 2, labelPending = 0, labelPendingValue = 0;
  float fafCrossingHeight = 0;      // metres above the ellipsoid
  uint32_t finalApprAlt = 0;
  uint8_t lastAnnunPhase = 0xFF;
  uint32_t lastAnnunFlag = 0xFFFFFFFF;
  uint8_t apprRef[4] = {};          // the approach last seen (header byte 48) and its destination
  uint32_t apprDestKey = 0;
  uint8_t lastLabel[42] = {};       // the last approach label sent to the map
  uint32_t apprFreqState = 0;       // 0 not offered, 1 offered (slot 49 set), 2 done: past the MAP
  uint32_t vlocState = 0;           // 1 while the VLOC reminder (slot 48) stands
  uint32_t cdiSwitchState = 0;      // 0 none, 1 switched to the nav receiver, 2 switched back
  uint32_t locAligned = 0;          // the localizer alignment flag last sent
  uint32_t wptNotice = 0;           // slot 66 is set, with this text
  char wptNoticeText[42] = {};
};

// The approach-warning condition: the receiver's integrity phase is 7 or more and the aircraft is
// past the final approach fix, or on a plan with a glide path below 1000 ft above the final
// approach fix's altitude (header 294).
bool ApproachWarning(const NavexeData& d);
// Integrity alarm and the GPS status with their messages and notices (every cycle, in this order).
void IntegrityAlarmUpdate(NavexeData& d, AlertSink& out);
void GpsStatusUpdate(NavexeData& d, AlertSink& out);

// Whether the route has a known end to which a distance can be summed.
bool RouteEndKnown(const NavexeData& d);
// The distance to go along the route, and the part of it up to the leg of header byte 345 (the
// end of the parallel track), NM.
void RouteDistance(const NavexeData& d, float* distance, float* destination);
// The route time to guidance (211) and the arrival alert (every cycle while guidance and the
// executive agree on the active leg).
void ArrivalUpdate(NavexeData& d, AlertSink& out);
// The arrival alert (slot 14) for a distance (NM) at a ground speed (knots).
void ArrivalAlert(NavexeData& d, AlertSink& out, double distance, double groundSpeed);
void ArrivalAlertClear(NavexeData& d, AlertSink& out);

// The approach label texts from the database's code texts (at signal 222).
void ApproachLabelTexts(NavexeData& d);
// The approach label of the present level to the map, with its alert form (after approach mode is
// entered); clearing them (a plan change, the flight mode falling below 7).
void ApproachLabelUpdate(NavexeData& d, AlertSink& out);
void ApproachLabelsClear(NavexeData& d, AlertSink& out);
// The label's shown state (1 within the limits, 0 exceeded) after one update that asks for
// `within`: a change is taken at once after 5 or more updates without one, else the first asked
// for is taken when the count reaches 5.
uint32_t ApproachLabelAlert(NavexeData& d, uint32_t within);

// The final approach fix crossing height (on a plan change) and the final-approach altitude flag
// (sub-cycle 1).
void FafCrossingHeight(NavexeData& d);
void FinalApproachAltUpdate(NavexeData& d, AlertSink& out);
// The approach annunciation to the message process on a change (sub-cycle 1).
void ApproachAnnunUpdate(NavexeData& d, AlertSink& out);
// A new non-RNAV approach (slot 10) on a plan change.
void ApproachChange(NavexeData& d, AlertSink& out);

// The frequency (Hz) of the loaded approach's navaid, from the final approach fix leg's frequency
// byte n (108 MHz + n x 50 kHz; the first byte for a VOR approach, the second for ILS and
// localizer approaches); 0 for other approaches, without a final approach fix or with n = 0.
uint32_t ApproachFrequency(const NavexeData& d);
// The approach frequency offered to the nav radio (signal 5, slot 49) once within 31.0 NM of the
// destination while the radio is on another frequency; slot 49 is cleared past the missed
// approach point (sub-cycle 3).
void ApproachFreqUpdate(NavexeData& d, AlertSink& out);
// The reminder to set the CDI to the nav receiver (slot 48) from 30 s before the final approach
// fix to the missed approach point, while the radio is on the approach frequency and the CDI
// shows GPS (sub-cycle 3).
void VlocReminderUpdate(NavexeData& d, AlertSink& out);
// Whether the aircraft is established on the final approach course (the missed approach point
// leg's course): its desired and present tracks within 45 and 90 degrees of it, within 1.2 NM of
// it and within 15 NM of the active fix, not in a hold or a procedure turn.
bool EstablishedOnFinal(const NavexeData& d);
// The automatic CDI source switch of ILS and localizer approaches (signal 38 to cdi): to the nav
// receiver once established before the final approach fix, back to GPS on the leg after the
// missed approach point (sub-cycle 3 and after each sequencing). Reads the nav radio copy and its
// freshness (navRadioFresh) and the auto-switch setting of the system-mode copy.
void CdiSourceSwitch(NavexeData& d, AlertSink& out);
// The localizer alignment flag (signal 18 on a change): within 25.0 NM of the missed approach
// point's fix and within 5.0 degrees of its leg's course, on ILS and localizer approaches (every
// cycle).
void LocAlignedUpdate(NavexeData& d, AlertSink& out);
// The active waypoint notice (slot 66): set with the identifier of the active leg's to-fix, or
// else its from-fix, whose database record carries the datum flag; cleared otherwise (on a plan
// change and after each sequencing).
void ActiveWaypointNotice(NavexeData& d, AlertSink& out);
// Whether the record at key carries the datum flag (the WptInfo flag the unpacking passes on);
// info receives the unpacked record.
bool WaypointNoticeFlag(uint32_t key, db::WptInfo* info);

}  // namespace nav
