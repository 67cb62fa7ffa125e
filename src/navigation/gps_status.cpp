/*
 * Turns the GPS record, the flight plan and the guidance data held in NavexeData into pilot
 * messages, discretes and signals to other processes, sent through an AlertSink. The update
 * functions keep earlier results or a small state in NavexeData, so that an unchanged situation is
 * mostly not announced again. Some feed others: the integrity alarm is an input of the GPS status,
 * the stored FAF crossing height of the altitude flag, the label texts of the label update, and
 * the CDI switch state of the frequency reminder. RouteDistance supplies ArrivalUpdate with its
 * distances.
 */
#include "navigation/gps_status.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "database/geometry.h"
#include "database/proc_names.h"
#include "database/texts.h"
#include "flightplan/fp.h"
#include "flightplan/fp_ops.h"
#include "navigation/lateral_guidance.h"
#include "navigation/leg_paths.h"
#include "navigation/cdi_output.h"
#include "navigation/p_navexe.h"
#include "navigation/p_navgui.h"
#include "navigation/p_positi.h"
#include "navigation/path_types.h"
#include "navigation/turn_geometry.h"
#include "navigation/vertical_guidance.h"
#include "runtime/process_ids.h"
#include "runtime/signal_ids.h"

namespace nav {

namespace {

using fp::NavLeg;
using G = rt::GpsData;

constexpr uint8_t kActionClear = 0, kActionSet = 1, kActionSetAck = 2;
// Presentation kinds of the message process.
constexpr uint8_t kKindPopup = 0, kKindQuiet = 1;
constexpr uint32_t kStatusOk = 0, kStatusNoFix = 1, kStatusPosError = 2, kStatusComm = 3, kStatusApprAlarm = 4;

int planLength(const NavexeData& d) { return std::min<int>(d.plan.length(), fp::kNavLegs); }
// This check has to pass before leg[activeLeg] is read: it is false for an empty plan, a negative
// active leg and one at or beyond planLength.
bool hasActive(const NavexeData& d) {
  const int a = d.plan.activeLeg();
  return planLength(d) > 0 && a >= 0 && a < planLength(d);
}
bool vertData(const NavexeData& d) { return d.plan.appr().level != 0 && d.plan.appr().vertValid != 0; }
bool pastFafLeg(const NavexeData& d) { return d.plan.fawpLeg() >= 0 && d.plan.activeLeg() > d.plan.fawpLeg(); }
int32_t legLat(const NavLeg& l, uint32_t fix) { return static_cast<int32_t>(db::getU32(l.b + fix + 13)); }
int32_t legLon(const NavLeg& l, uint32_t fix) { return static_cast<int32_t>(db::getU32(l.b + fix + 17)); }
float direct(int32_t lat1, int32_t lon1, int32_t lat2, int32_t lon2) {
  float dist = 0;
  uint16_t brg = 0;
  BearingTenths(lat1, lon1, lat2, lon2, &dist, &brg);
  return std::isfinite(dist) ? dist : 0.0f;
}
void sendU32(AlertSink& out, uint32_t signal, rt::ProcessId to, uint32_t value) {
  uint8_t p[4];
  rt::wrU32(p, 0, value);
  out.signal(signal, to, p, 4);
}
// The whole zero-padded block is compared and sent, not just the text, so p must start out
// cleared; leftover bytes would look like a new label.
void sendLabel(NavexeData& d, AlertSink& out, const char* text) {
  uint8_t p[kApproachLabelBytes - rt::kSignalHeader] = {};
  std::snprintf(reinterpret_cast<char*>(p), sizeof p, "%s", text);
  p[sizeof p - 1] = 0;
  if (std::memcmp(d.alerts.lastLabel, p, sizeof p) == 0) return;
  std::memcpy(d.alerts.lastLabel, p, sizeof p);
  out.signal(rt::NM_NAV_TEXT, rt::kNavmapProcess, p, sizeof p);
}

}  // namespace

// s is the whole signal, with its body starting at offset 10. The three 42-byte line fields begin
// at 13, 55 and 97, so s needs 139 bytes. A null line leaves its field empty, and a longer text is
// cut at kMsgPostLine characters.
void BuildMsgPost(uint8_t* s, uint8_t slot, uint8_t kind, uint8_t action, const char* l1, const char* l2,
                  const char* l3) {
  s[10] = slot;
  s[11] = kind;
  s[12] = action;
  const char* lines[3] = {l1, l2, l3};
  for (int i = 0; i < 3; ++i) {
    char* at = reinterpret_cast<char*>(s + 13 + 42 * i);
    std::memset(at, 0, 42);
    if (lines[i]) std::strncpy(at, lines[i], kMsgPostLine);
    at[kMsgPostLine] = 0;
  }
}

// ---------------------------------------------------------------- integrity and GPS status
bool ApproachWarning(const NavexeData& d) {
  // Below phase 7 there is no warning. From there it holds on the legs after the FAF leg, and
  // before that only with vertical data and less than 1000 ft above the FAF altitude: with 1800
  // ft, a height under 2800 ft.
  if (d.gps.u8(G::kIntegrityPhase) < 7) return false;
  if (pastFafLeg(d)) return true;
  const float heightFt = d.gps.f32(G::kHeightFt);
  return vertData(d) && heightFt < static_cast<float>(d.plan.appr().fafAltitude + 1000);
}

// Acts only when the alarm turns on or off. The comparison of HPL with HAL is left out from phase
// 8 up, where only dead reckoning or an invalid HPL raises the alarm.
void IntegrityAlarmUpdate(NavexeData& d, AlertSink& out) {
  const rt::GpsData& g = d.gps;
  const uint32_t alarm = g.u32(G::kMode) == rt::GPS_MODE_DEAD_RECKONING || g.u32(G::kHplValid) == 0 ||
                                 (ProtectionLevelMetres(g.u32(G::kHpl)) > g.u16(G::kHal) && g.u8(G::kIntegrityPhase) < 8)
                             ? 1
                             : 0;
  NavAlertState& a = d.alerts;
  if (alarm == a.integrityAlarm) return;
  a.integrityAlarm = alarm;
  sendU32(out, rt::NM_LOI_LABEL, rt::kNavmapProcess, alarm);
  out.discrete(kDiscreteIntegrity, static_cast<uint8_t>(alarm));
  if (alarm) {
    if (d.gpsStatus == kStatusOk || d.gpsStatus == kStatusPosError) {
      out.post(SLOT_INTEGRITY_LOST, kKindPopup, kActionSet, "", "", "");
      a.integrityMsgPosted = 1;
    } else {
      // With no fix or lost communication the integrity message is not posted, and the flag stays
      // 0 so that no "restored" message follows later. In the approach alarm status the flag is
      // set without a post, so the end of the alarm still runs the clearing branch.
      a.integrityMsgPosted = d.gpsStatus == kStatusApprAlarm ? 1 : 0;
    }
  } else if (a.integrityMsgPosted) {
    out.post(SLOT_INTEGRITY_LOST, kKindPopup, kActionClear, "", "", "");
    if (!d.apprAckd) out.post(SLOT_INTEGRITY_RESTORED, kKindQuiet, kActionSetAck, "", "", "");
    a.integrityMsgPosted = 0;
  }
}

void GpsStatusUpdate(NavexeData& d, AlertSink& out) {
  const rt::GpsData& g = d.gps;
  const bool w = ApproachWarning(d);
  uint32_t status = kStatusOk;
  // The first test that holds wins: lost communication hides a missing fix, which hides a position
  // error. The approach alarm needs a loaded approach, the warning, an integrity alarm not yet
  // acknowledged, and an active leg not past the missed approach point.
  if (g.u32(G::kCommLost) != 0) status = kStatusComm;
  else if (!g.valid() || g.u32(G::kMode) == rt::GPS_MODE_DEAD_RECKONING) status = kStatusNoFix;
  else if (g.u32(G::kIntegrityAlert) != 0) status = kStatusPosError;
  else if (d.plan.apprType() != 0 && w && !(d.plan.mawpLeg() >= 0 && d.plan.activeLeg() > d.plan.mawpLeg()) &&
           d.alerts.integrityAlarm && !d.apprAckd)
    status = kStatusApprAlarm;
  if (status != d.gpsStatus) {
    const uint8_t kind = w ? 1 : 0;
    switch (status) {
      case kStatusComm:
        out.post(SLOT_GPS_STATUS, 0, kActionClear, "", "", "");
        out.post(SLOT_GPS_STATUS, kind, kActionSet, "GPS Communications", "Failure", "");
        break;
      case kStatusNoFix:
        out.post(SLOT_GPS_STATUS, kind, kActionSet, "Insufficient Sats", "", "");
        break;
      case kStatusPosError:
        out.post(SLOT_GPS_STATUS, kind, kActionSet, "Position Error", "", "");
        break;
      case kStatusApprAlarm:
        break;
      default:
        break;
    }
    // Back to usable: the loss of navigation stands while the approach warning does.
    if (status != kStatusOk) d.gpsStatus = status;
    else if (!d.apprWarnPosted) {
      out.post(SLOT_GPS_STATUS, 0, kActionClear, "", "", "");
      d.gpsStatus = status;
    }
    // While apprWarnPosted holds back the return to OK, d.gpsStatus keeps the old value. The
    // statuses then differ on each call, so this signal goes out again every time with the held
    // value.
    sendU32(out, GUID_SIG_GPS_STATUS, rt::kNavguiProcess, d.gpsStatus);
  }
  if (!d.apprAckd && !d.apprWarnPosted && d.gpsStatus != kStatusOk && w) {
    d.apprWarnPosted = 1;
    // Also keeps ApproachLabelUpdate from posting its downgrade message on top of this warning.
    d.apprMsgPosted = 1;
    out.post(SLOT_APPR_WARNING, 0, kActionSetAck, "", "", "");
  }
}

// ---------------------------------------------------------------- route time and arrival
bool RouteEndKnown(const NavexeData& d) {
  if (!hasActive(d) || !d.fix.valid) return false;
  const int a = d.plan.activeLeg();
  const NavLeg& L = d.plan.leg[a];
  const NavLeg* N = a + 1 < planLength(d) ? &d.plan.leg[a + 1] : nullptr;
  const NavLeg* NN = a + 2 < planLength(d) ? &d.plan.leg[a + 2] : nullptr;
  switch (L.type()) {
    case fp::NL_OB:
      return false;
    case fp::NL_FM:
      return N && N->type() != fp::NL_BK;
    case fp::NL_DF:
      if (N && N->type() == fp::NL_BK) return false;
      if (N && N->type() == fp::NL_HM && NN && NN->type() == fp::NL_BK) return false;
      return true;
    default:
      return true;
  }
}

// Adds up the way still to fly: to the active leg's end, then the legs up to the last, with
// straight lines across gaps. destination gets the distance at the start of the parallelEnd leg
// and stays -1 when that leg is not among those added.
void RouteDistance(const NavexeData& d, float* distance, float* destination) {
  *distance = 0;
  *destination = -1;
  if (!hasActive(d)) return;
  const int a = d.plan.activeLeg();
  int last = planLength(d) - 1;
  if (d.plan.apprType() != 0 && d.plan.mawpLeg() >= 0) {
    if (a > d.plan.mawpLeg()) return;
    last = std::min<int>(last, d.plan.mawpLeg());
  }
  const GuidanceData& g = d.guidance;
  double sum = 0;
  bool bridge = false;
  int32_t lat = d.fix.lat, lon = d.fix.lon;
  const float toFix = g.f32(GuidanceData::kWptDist);
  if (g.u32(GuidanceData::kWptDistValid) != 0 && std::isfinite(toFix)) {
    sum = toFix;
    lat = legLat(d.plan.leg[a], NavLeg::kToFix);
    lon = legLon(d.plan.leg[a], NavLeg::kToFix);
  } else {
    // Without a usable guidance distance the sum starts at the present position, which is joined
    // to the next leg that is no gap by a straight line.
    bridge = true;
  }
  const int ptkEnd = d.plan.parallelEnd();
  for (int i = a + 1; i <= last; ++i) {
    const NavLeg& l = d.plan.leg[i];
    if (i == ptkEnd) *destination = static_cast<float>(sum);
    const uint32_t in = BeginPath(l).transType();
    // A gap leg asks for a bridge but does not move lat and lon. With 5 to the active fix B, a gap
    // leg of no length, and a leg C to D of 7, the sum is 5 plus the straight line from B to C
    // plus 7.
    const bool gap = in == TT_DISCO || in == TT_PNAV;
    if (gap) {
      bridge = true;
    } else if (bridge) {
      sum += direct(lat, lon, legLat(l, NavLeg::kFromFix), legLon(l, NavLeg::kFromFix));
      bridge = false;
    }
    const float dst = l.legDst();
    if (std::isfinite(dst) && dst > 0) sum += dst;
    // A bridge spans from the last point the route is known to pass.
    if (!gap) {
      lat = legLat(l, NavLeg::kToFix);
      lon = legLon(l, NavLeg::kToFix);
    }
  }
  if (bridge) {
    const db::WptRec dest = d.plan.destination();
    sum += direct(lat, lon, dest.lat, dest.lon);
  }
  *distance = static_cast<float>(sum);
}

namespace {
void sendRouteTime(AlertSink& out, uint32_t distValid, float dist, uint32_t timeValid, uint32_t seconds, uint8_t hour,
                   uint8_t minute) {
  uint8_t p[RouteTimeLayout::kBytes - rt::kSignalHeader] = {};
  rt::wrU32(p, 0, distValid);
  rt::wrF32(p, 4, dist);
  rt::wrU32(p, 8, timeValid);
  rt::wrU32(p, 12, seconds);
  p[16] = hour;
  p[17] = minute;
  out.signal(GUID_SIG_ROUTE_TIME, rt::kNavguiProcess, p, sizeof p);
}
}  // namespace

void ArrivalAlertClear(NavexeData& d, AlertSink& out) {
  if (d.alerts.arrivalAlertSeconds == -1) return;
  out.post(SLOT_ARRIVAL, kKindQuiet, kActionClear, "", "", "");
  d.alerts.arrivalAlertSeconds = -1;
}

void ArrivalAlert(NavexeData& d, AlertSink& out, double distance, double groundSpeed) {
  // Written as negated comparisons so that NaN is refused as well. The -1 that RouteDistance
  // leaves for an unknown destination ends here and takes down a showing alert.
  if (!(distance >= 0) || !(groundSpeed > 0)) {
    ArrivalAlertClear(d, out);
    return;
  }
  const double exact = 3600.0 * distance / groundSpeed;
  if (!std::isfinite(exact)) {
    ArrivalAlertClear(d, out);
    return;
  }
  const int32_t seconds = static_cast<int32_t>(std::min(exact, 2.0e9));
  const int offset = fp::FpPtkIsOn() ? std::abs(static_cast<int>(fp::FpPtkOffset)) : 0;
  // The lead is twice the time needed to fly the parallel offset, but at least 30 seconds: an
  // offset of 5 at 120 knots gives 5 * 7200 / 120 = 300 seconds.
  const double lead = std::max(offset * 7200.0 / groundSpeed, 30.0);
  NavAlertState& a = d.alerts;
  if (a.arrivalAlertSeconds == -1 && !(seconds < lead)) return;
  if (seconds == a.arrivalAlertSeconds) return;
  a.arrivalAlertSeconds = seconds;
  char value[24];
  if (seconds <= 60) {
    std::snprintf(value, sizeof value, "%d seconds", seconds);
    out.post(SLOT_ARRIVAL, kKindQuiet, kActionSet, " in", value, "");
  } else {
    // 61 to 119 seconds read "2 minutes" and 120 already reads 3, so the time left is under the
    // figure shown.
    std::snprintf(value, sizeof value, "%d minutes", seconds / 60 + 1);
    out.post(SLOT_ARRIVAL, kKindQuiet, kActionSet, " within", value, "");
  }
}

void ArrivalUpdate(NavexeData& d, AlertSink& out) {
  if (d.seqMsg.leg != d.plan.activeLeg()) return;
  if (!RouteEndKnown(d)) {
    sendRouteTime(out, 0, 0.0f, 0, 0, 0, 0);
    ArrivalAlertClear(d, out);
    return;
  }
  float distance = 0, destination = -1;
  RouteDistance(d, &distance, &destination);
  const uint32_t gs = d.fix.groundSpeed;
  // Ground speed is in tenths of a knot. Under 1.1 knots the distance is still sent, but no time
  // is worked out.
  if (gs < 11) {
    sendRouteTime(out, 1, distance, 0, 0, 0, 0);
    ArrivalAlertClear(d, out);
    return;
  }
  const double ttg = 36000.0 * distance / gs;
  const uint32_t seconds = std::isfinite(ttg) ? static_cast<uint32_t>(std::clamp(ttg, 0.0, 4.0e9)) : 0;
  const uint32_t tod = d.gps.u8(G::kHour) * 3600u + d.gps.u8(G::kMinute) * 60u + d.gps.u8(G::kSecond);
  // The remainder carries the arrival past midnight: 30 miles at 120.0 knots take 36000 * 30 /
  // 1200 = 900 seconds, and from 23:50 (85800) that gives 86700, then 300, or 00:05.
  const uint32_t arrival = static_cast<uint32_t>((uint64_t{tod} + seconds) % 86400u);
  sendRouteTime(out, 1, distance, 1, seconds, static_cast<uint8_t>(arrival / 3600), static_cast<uint8_t>(arrival / 60 % 60));
  ArrivalAlert(d, out, destination, gs / 10.0);
}

// ---------------------------------------------------------------- approach labels
void ApproachLabelTexts(NavexeData& d) {
  // The codes fill labels 0, 1 and 2, used for approach levels 1, 2 and 3. ApproachLabelUpdate
  // changes the second character of the ";4" prefix, so that digit must stay in its place.
  const uint32_t codes[3] = {0, 2, 3};
  for (int i = 0; i < 3; ++i) {
    char text[13] = {};
    if (!db::DbCodeText(codes[i], text, 12)) text[0] = 0;
    text[12] = 0;
    std::snprintf(d.alerts.labels[i], sizeof d.alerts.labels[i], ";4%s", text);
  }
}

// Holds a shown value for some calls so that the label does not flicker. With the counter at 2, a
// change is noted on the next call and shown two calls later, when the counter reaches 5; the
// noted value is shown even if within has changed back by then.
uint32_t ApproachLabelAlert(NavexeData& d, uint32_t within) {
  NavAlertState& a = d.alerts;
  if (a.labelCounter < 1000000) ++a.labelCounter;
  if (a.labelPending && a.labelCounter >= 5) {
    a.labelShown = a.labelPendingValue;
    a.labelPending = 0;
    a.labelCounter = 1;
  } else if (within != a.labelShown) {
    if (a.labelCounter >= 5) {
      a.labelShown = within;
      a.labelCounter = 1;
    } else if (!a.labelPending) {
      a.labelPending = 1;
      a.labelPendingValue = within;
    }
  }
  return a.labelShown;
}

void ApproachLabelUpdate(NavexeData& d, AlertSink& out) {
  const fp::ApprBlock appr = d.plan.appr();
  const uint32_t level = d.apprUnavailable ? 1 : appr.level;
  if (d.apprUnavailable && !d.apprMsgPosted && vertData(d)) {
    out.post(SLOT_APPR_DOWNGRADE, 0, kActionSetAck, "", "", "");
    d.apprMsgPosted = 1;
  }
  char label[42] = {};
  if (level == 1) std::memcpy(label, d.alerts.labels[0], sizeof label);
  if (level == 2 || level == 3) {
    std::memcpy(label, d.alerts.labels[level == 2 ? 1 : 2], sizeof label);
    const uint32_t hpl = ProtectionLevelMetres(d.gps.u32(G::kHpl)), vpl = ProtectionLevelMetres(d.gps.u32(G::kVpl));
    const bool exceeded = d.apprUnavailable ? hpl > d.gps.u16(G::kHal) : hpl > appr.hal || vpl > appr.val;
    const uint32_t shown = ApproachLabelAlert(d, exceeded ? 0 : 1);
    // The prefix digit is 4 while both protection levels are within the approach's limits and 6
    // when one is above; ApproachLabelAlert delays the change.
    if (label[0] == ';' && label[1] != 0) label[1] = shown == 1 ? '4' : '6';
  }
  sendLabel(d, out, label);
}

void ApproachLabelsClear(NavexeData& d, AlertSink& out) {
  sendLabel(d, out, "");
  d.apprUnavailable = d.apprUnavailableSeen = 0;
  if (d.apprMsgPosted) out.post(SLOT_APPR_DOWNGRADE, 0, kActionClear, "", "", "");
  d.apprMsgPosted = 0;
}

// ---------------------------------------------------------------- final approach
void FafCrossingHeight(NavexeData& d) {
  // Gives a height in metres above the ellipsoid, the same reference as kHeightM, lowered by half
  // the vertical alert limit. 2000 ft is 609.6 m; with a geoid height of -30 m and a limit of 50 m
  // the result is 554.6.
  const int faf = d.plan.fawpLeg();
  d.alerts.fafCrossingHeight = 0;
  if (faf < 0 || faf >= planLength(d)) return;
  const NavLeg& F = d.plan.leg[faf];
  const int32_t lat = legLat(F, NavLeg::kToFix), lon = legLon(F, NavLeg::kToFix);
  d.alerts.fafCrossingHeight =
      static_cast<float>(LegAltitude(F) * 0.3048 + db::GetGeoidHeight(lat, lon) - d.plan.appr().val / 2.0);
}

void FinalApproachAltUpdate(NavexeData& d, AlertSink& out) {
  uint32_t flag = 0;
  if (d.plan.fawpLeg() >= 0 && d.plan.activeLeg() == d.plan.fawpLeg() && vertData(d) &&
      d.gps.u8(G::kIntegrityPhase) >= 7) {
    // Half the present VPL is taken off as well. With 554.6 stored and a VPL of 20 m the margin is
    // 544.6, so a height of 540 m sets the flag.
    const double margin = d.alerts.fafCrossingHeight - ProtectionLevelMetres(d.gps.u32(G::kVpl)) / 2.0;
    flag = margin > d.gps.f32(G::kHeightM) ? 1 : 0;
  }
  if (flag == d.alerts.finalApprAlt) return;
  d.alerts.finalApprAlt = flag;
  sendU32(out, rt::NM_ALT_LABEL, rt::kNavmapProcess, flag);
  out.discrete(kDiscreteFinalApprAlt, static_cast<uint8_t>(flag));
}

void ApproachAnnunUpdate(NavexeData& d, AlertSink& out) {
  uint32_t between = 0;
  if (hasActive(d) && pastFafLeg(d) && d.plan.activeLeg() <= d.plan.mawpLeg())
    between = d.plan.leg[d.plan.activeLeg()].basePhase() != 2 ? 1 : 0;
  const uint8_t phase = d.gps.u8(G::kIntegrityPhase);
  if (phase == d.alerts.lastAnnunPhase && between == d.alerts.lastAnnunFlag) return;
  d.alerts.lastAnnunPhase = phase;
  d.alerts.lastAnnunFlag = between;
  uint8_t p[kApproachAnnunBytes - rt::kSignalHeader];
  rt::wrU32(p, 0, phase >= 7 ? 1 : 0);
  rt::wrU32(p, 4, between);
  out.signal(rt::MSG_SIG_NAV_PHASE, rt::kMsgProcess, p, sizeof p);
}

void ApproachChange(NavexeData& d, AlertSink& out) {
  NavAlertState& a = d.alerts;
  const uint32_t type = d.plan.apprType();
  const fp::ApprBlock appr = d.plan.appr();
  if (planLength(d) > 0 && type >= 2 && type <= 6) {
    const uint32_t dest = d.plan.destination().key;
    // The approach is recognised by its identifier and destination together; only a new pair
    // clears the old messages and resets the states that ApproachFreqUpdate and VlocReminderUpdate
    // work from.
    if (std::memcmp(a.apprRef, appr.ident, 4) == 0 && a.apprDestKey == dest) return;
    std::memcpy(a.apprRef, appr.ident, 4);
    a.apprDestKey = dest;
    a.apprFreqState = a.vlocState = 0;
    out.post(SLOT_APPR_NOT_RNAV, 0, kActionClear, "", "", "");
    out.post(SLOT_APPR_FREQ, kKindQuiet, kActionClear, "", "", "");
    out.post(SLOT_VLOC_REMINDER, kKindQuiet, kActionClear, "", "", "");
    out.post(SLOT_APPR_NOT_RNAV, 0, kActionSetAck, "", "", "");
    return;
  }
  static constexpr uint8_t kNone[4] = {};
  if (std::memcmp(a.apprRef, kNone, 4) == 0 && a.apprDestKey == 0) return;
  std::memset(a.apprRef, 0, 4);
  a.apprDestKey = 0;
  a.apprFreqState = a.vlocState = 0;
  out.post(SLOT_APPR_NOT_RNAV, 0, kActionClear, "", "", "");
  out.post(SLOT_APPR_FREQ, 0, kActionClear, "", "", "");
  out.post(SLOT_VLOC_REMINDER, 0, kActionClear, "", "", "");
}

// ---------------------------------------------------------------- approach frequency and CDI source
namespace {

constexpr uint32_t kApprIls = 2, kApprLoc = 3, kApprLocBc = 4, kApprVor = 5;
constexpr double kTerminalNm = 31.0;
constexpr uint8_t kAutoSwitchAt = 34;  // SysModeType: automatic CDI switch enabled (1)

uint32_t radioFrequency(const NavexeData& d) { return rt::rdU32(d.navRadio, NavRadioRecord::kActiveFreq); }
bool ilsOrLoc(uint32_t type) { return type == kApprIls || type == kApprLoc || type == kApprLocBc; }
uint16_t legCourse(const NavLeg& l) {
  uint16_t c = 0;
  GetLegCourse(l, &c);
  return c;
}
// The missed approach point leg, or null.
const NavLeg* mapLeg(const NavexeData& d) {
  const int map = d.plan.mawpLeg();
  return map >= 0 && map < planLength(d) ? &d.plan.leg[map] : nullptr;
}
// The approach's display name under the first navaid list that has it.
void approachName(const NavexeData& d, char* out) {
  out[0] = 0;
  const fp::ApprBlock appr = d.plan.appr();
  for (uint8_t filter = db::APPR_ALL; filter <= db::APPR_NDB; ++filter)
    if (db::GetApprName(filter, appr.ident, out)) return;
  out[0] = 0;
}
// Seconds to the active leg's fix at the present ground speed, or -1 when not known.
double secondsToActiveFix(const NavexeData& d) {
  // -1 tells the caller that there is no answer: no fix, a speed under 1.1 knots or no active leg.
  // Otherwise 1.0 mile at 120.0 knots gives 36000 / 1200 = 30 seconds.
  if (!d.fix.valid || d.fix.groundSpeed < 11 || !hasActive(d)) return -1;
  float dist = d.guidance.f32(GuidanceData::kWptDist);
  if (d.guidance.u32(GuidanceData::kWptDistValid) == 0 || !std::isfinite(dist)) {
    const NavLeg& L = d.plan.leg[d.plan.activeLeg()];
    dist = direct(d.fix.lat, d.fix.lon, legLat(L, NavLeg::kToFix), legLon(L, NavLeg::kToFix));
  }
  return dist * 36000.0 / d.fix.groundSpeed;
}

}  // namespace

uint32_t ApproachFrequency(const NavexeData& d) {
  const uint32_t type = d.plan.apprType();
  if (type < kApprIls || type > kApprVor) return 0;
  const int faf = d.plan.fawpLeg();
  if (faf < 0 || faf >= planLength(d)) return 0;
  const NavLeg& F = d.plan.leg[faf];
  const uint8_t n = F.b[type == kApprVor ? NavLeg::kNavaid1 : NavLeg::kNavaid2];
  // The leg's byte counts 50 kHz steps above 108 MHz, with 0 for none: 30 gives 109.50 MHz. The
  // callers compare the result with the radio's frequency, so both must stay in hertz.
  return n == 0 ? 0 : 108'000'000u + 50'000u * n;
}

// apprFreqState is 0 while the frequency has not been sent, 1 after it, and 2 once the missed
// approach has begun. ApproachChange puts it back to 0 for the next approach.
void ApproachFreqUpdate(NavexeData& d, AlertSink& out) {
  NavAlertState& a = d.alerts;
  const uint32_t type = d.plan.apprType();
  if (type < kApprIls || type > kApprVor || !hasActive(d)) return;
  const int map = d.plan.mawpLeg();
  if (map >= 0 && d.plan.activeLeg() > map) {
    if (a.apprFreqState == 1) out.post(SLOT_APPR_FREQ, kKindPopup, kActionClear, "", "", "");
    a.apprFreqState = 2;
    return;
  }
  if (a.apprFreqState != 0 || !d.fix.valid) return;
  const uint32_t hz = ApproachFrequency(d);
  if (hz == 0 || radioFrequency(d) == hz) return;
  const db::WptRec dest = d.plan.destination();
  if (!(direct(d.fix.lat, d.fix.lon, dest.lat, dest.lon) < kTerminalNm)) return;
  uint8_t p[kApproachFreqBytes - rt::kSignalHeader] = {};
  std::snprintf(reinterpret_cast<char*>(p), sizeof p, "%0.2f", hz / 1.0e6);
  out.signal(rt::NVS_FREQ_FROM_NAV, rt::kVorProcess, p, sizeof p);
  char name[db::kApprNameMax + 1];
  approachName(d, name);
  out.post(SLOT_APPR_FREQ, kKindPopup, kActionSetAck, reinterpret_cast<const char*>(p), name, "");
  a.apprFreqState = 1;
}

void VlocReminderUpdate(NavexeData& d, AlertSink& out) {
  NavAlertState& a = d.alerts;
  const uint32_t type = d.plan.apprType();
  if (!d.cdiSelectUse || type == 0 || type == 1 || type == 6) return;
  const int faf = d.plan.fawpLeg(), map = d.plan.mawpLeg(), at = d.plan.activeLeg();
  // True from the leg that ends at the FAF through the one that ends at the missed approach point;
  // leaving that stretch clears the reminder.
  const bool stretch = hasActive(d) && faf >= 0 && map >= faf && at >= faf && at <= map;
  if (a.vlocState) {
    if (!stretch) {
      out.post(SLOT_VLOC_REMINDER, kKindQuiet, kActionClear, "", "", "");
      a.vlocState = 0;
    }
    return;
  }
  if (!stretch) return;
  if (at == faf) {
    // On the leg to the FAF the reminder waits for the last 30 seconds; the -1 for an unknown time
    // also keeps it back.
    const double seconds = secondsToActiveFix(d);
    if (seconds < 0 || seconds > 30.0) return;
  }
  const uint32_t hz = ApproachFrequency(d);
  // The reminder makes sense only with the radio already on the approach frequency and the CDI
  // source still 0. Switch state 1 means CdiSourceSwitch has asked for the change itself.
  if (hz == 0 || radioFrequency(d) != hz || d.cdiSource != 0 || a.cdiSwitchState == 1) return;
  const char* text = type == kApprIls ? "ILS" : type == kApprLoc || type == kApprLocBc ? "LOC" : "VOR";
  out.post(SLOT_VLOC_REMINDER, kKindQuiet, kActionSetAck, text, "", "");
  a.vlocState = 1;
}

// Asks for less than 15 miles to the active fix, its bearing less than 45 degrees and the track at
// most 90 degrees off the final course, and less than 1.2 miles of cross track. The leg types
// listed and a leg ending in a hold are refused first.
bool EstablishedOnFinal(const NavexeData& d) {
  const NavLeg* M = mapLeg(d);
  if (!hasActive(d) || !M || !d.fix.valid) return false;
  const NavLeg& L = d.plan.leg[d.plan.activeLeg()];
  const uint32_t t = L.type();
  if (t == fp::NL_HA || t == fp::NL_HF || t == fp::NL_HM || t == fp::NL_PI) return false;
  if (EndPath(L).transType() == TT_HOLD) return false;
  const GuidanceData& g = d.guidance;
  const float toFix = g.f32(GuidanceData::kWptDist);
  if (!(std::isfinite(toFix) && toFix < 15.0f)) return false;
  const uint16_t course = legCourse(*M);
  if (std::abs(FoldTenths(static_cast<int64_t>(rt::rdU16(g.b, GuidanceData::kWptBearing)) - course)) >= 450) return false;
  if (std::abs(FoldTenths(static_cast<int64_t>(d.fix.track) - course)) > 900) return false;
  float xtd = 0;
  CrossTrackByCourse(legLat(*M, NavLeg::kToFix), legLon(*M, NavLeg::kToFix), d.fix.lat, d.fix.lon, course, &xtd);
  return std::isfinite(xtd) && std::fabs(xtd) < 1.2f;
}

void CdiSourceSwitch(NavexeData& d, AlertSink& out) {
  NavAlertState& a = d.alerts;
  const uint32_t type = d.plan.apprType();
  const uint32_t hz = ApproachFrequency(d);
  if (!ilsOrLoc(type) || !hasActive(d) || !VerticalGuidanceUsable(d) || !d.navRadioFresh ||
      rt::rdU32(d.navRadio, NavRadioRecord::kFlags) <= 127 || d.sysMode[kAutoSwitchAt] != 1 || hz == 0 ||
      radioFrequency(d) != hz) {
    a.cdiSwitchState = 0;
    return;
  }
  const auto command = [&](uint8_t source) {
    uint8_t p[kCdiSwitchBytes - rt::kSignalHeader] = {};
    p[0] = source;
    rt::wrU32(p, 1, type);
    out.signal(rt::CDI_SIG_SOURCE_REQUEST, rt::kCdiProcess, p, sizeof p);
  };
  const int at = d.plan.activeLeg(), faf = d.plan.fawpLeg(), map = d.plan.mawpLeg();
  // Approach legs: the initial, intermediate, missed approach and vectors-to-final phases.
  const uint32_t phase = d.plan.leg[at].basePhase();
  const bool approachLeg = phase == fp::PH_IMA || phase == fp::PH_INA || phase == fp::PH_MSA || phase == fp::PH_VTF;
  if (faf >= 0 && at <= faf && approachLeg) {
    // State 1 limits this to one command: a source set back to 0 afterwards stays as it is while
    // this state lasts.
    if (a.cdiSwitchState != 1 && d.cdiSource == 0 && EstablishedOnFinal(d)) {
      command(kCdiSwitchToNav);
      a.cdiSwitchState = 1;
    }
  } else if (map >= 0 && at == map + 1) {
    if (a.cdiSwitchState != 2 && d.cdiSource == 1) {
      command(kCdiSwitchToGps);
      a.cdiSwitchState = 2;
    }
  } else {
    a.cdiSwitchState = 0;
  }
}

void LocAlignedUpdate(NavexeData& d, AlertSink& out) {
  uint32_t aligned = 0;
  const NavLeg* M = mapLeg(d);
  if (ilsOrLoc(d.plan.apprType()) && M && d.fix.valid) {
    float dist = 0;
    uint16_t brg = 0;
    BearingTenths(d.fix.lat, d.fix.lon, legLat(*M, NavLeg::kToFix), legLon(*M, NavLeg::kToFix), &dist, &brg);
    // Aligned means under 25 miles from the missed approach point with the bearing to it within
    // 5.0 degrees of the final course; a course of 900 accepts bearings from 850 to 950.
    aligned = std::isfinite(dist) && dist < 25.0f &&
                      std::abs(FoldTenths(static_cast<int64_t>(brg) - legCourse(*M))) <= 50
                  ? 1
                  : 0;
  }
  if (aligned == d.alerts.locAligned) return;
  d.alerts.locAligned = aligned;
  sendU32(out, rt::AUDIOM_SIG_LOC_ALIGNED, rt::kAudiomProcess, aligned);
}

// ---------------------------------------------------------------- active waypoint notice
bool WaypointNoticeFlag(uint32_t key, db::WptInfo* info) {
  *info = db::WptInfo{};
  if (key == 0) return false;
  const db::DbKey k = key;
  db::GenUnpk(&k, info);
  // The flag is the datum flag the unpacking passes on from intersection, VOR and NDB records.
  // The airport's flag bit carries the tower mark in this database, and a record the unpacking
  // cannot read (no database, another type) keeps the flag's default: neither says anything of
  // the datum.
  switch (info->type) {
    case db::WPT_INTERSECTION:
    case db::WPT_INTERSECTION_B:
    case db::WPT_VOR:
    case db::WPT_NDB:
      return (info->flag & 0xFF) != 0;
    default:
      return false;
  }
}

void ActiveWaypointNotice(NavexeData& d, AlertSink& out) {
  NavAlertState& a = d.alerts;
  db::WptInfo info;
  bool notice = false;
  if (hasActive(d)) {
    const NavLeg& L = d.plan.leg[d.plan.activeLeg()];
    // The leg's end is tried first and the || stops at a hit, so info describes the waypoint that
    // raised the notice and its ident can be shown below.
    notice = WaypointNoticeFlag(L.to().key, &info) || WaypointNoticeFlag(L.from().key, &info);
  }
  if (!notice) {
    if (a.wptNotice) out.post(SLOT_WPT_NOTICE, kKindQuiet, kActionClear, "", "", "");
    a.wptNotice = 0;
    a.wptNoticeText[0] = 0;
    return;
  }
  if (a.wptNotice && std::strcmp(a.wptNoticeText, info.ident) == 0) return;
  a.wptNotice = 1;
  std::snprintf(a.wptNoticeText, sizeof a.wptNoticeText, "%s", info.ident);
  out.post(SLOT_WPT_NOTICE, kKindQuiet, kActionSet, a.wptNoticeText, "", "");
}

}  // namespace nav
