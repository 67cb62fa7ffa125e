/*
 * Keeps a working copy of the active flight plan and decides when legs are sequenced, which
 * sequencing and flight modes stand, how wide the CDI scale is and which alerts are due. Signals
 * enter through the transition function: plan changes, sequencing requests, the suspend key and
 * guidance states alter the plan copy and the mode in `d`, and the result goes back to the
 * guidance as a plan or a leg pair. The guidance cycle signal drives the periodic work, with the
 * slower checks spread over five cycles. The start and startup-done signals must both arrive
 * before sequencing requests and guidance cycles are served.
 */
#include "navigation/p_navexe.h"
#include "navigation/p_navgui.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "database/geometry.h"
#include "database/proc_names.h"
#include "flightplan/fp_ops.h"
#include "flightplan/frm_to_nxt.h"
#include "navigation/gps_link.h"
#include "navigation/hold_wind.h"
#include "navigation/lateral_guidance.h"
#include "navigation/leg_paths.h"
#include "navigation/p_positi.h"
#include "navigation/turn_geometry.h"
#include "runtime/cdts.h"
#include "runtime/cio.h"
#include "runtime/port/hw.h"
#include "runtime/e2prom.h"
#include "runtime/process_ids.h"
#include "runtime/signal_ids.h"
#include "runtime/util.h"
#include "runtime/watchdog.h"

namespace nav {

namespace {

using fp::NavLeg;
using fp::NavPlan;

constexpr const char* kSource = "p_navexe";
// The frame starts a process in state 1 (waiting for its start signal).
enum : int { kWaitStart = 1, kRunning = 2, kWaitStartupDone = 3 };
constexpr uint32_t kNoAltitudeSource = 4;
// The tangent of 2 degrees: multiplied by a distance, it gives the width that angle spans there.
constexpr double kTan2Deg = 0.03492076949174773;
constexpr double kMapExtension = 1.6457884684539381;  // NM beyond the missed approach point
// Slightly above the 0.0575 NM that the 2 degree angle gives at the missed approach point itself,
// so this floor already applies there.
constexpr double kMinAngularScale = 0.057602596395887835;

rt::SdlProcess proc;
NavexeData d;

// ---------------------------------------------------------------- sends
bool running() { return proc.self != 0; }

// Nothing is sent while the process has no id, so the functions that use these helpers also work
// without a running process.
void sendU32(uint32_t signal, rt::ProcessId to, uint32_t value) {
  if (running()) rt::g2s_send_u32(signal, proc.self, to, value);
}
void sendU8(uint32_t signal, rt::ProcessId to, uint8_t value) {
  if (running()) rt::g2s_send_u8(signal, proc.self, to, value);
}

// The alerts' messages, signals and discretes as the process sends them.
class ExecAlertSink final : public AlertSink {
 public:
  void post(uint8_t slot, uint8_t kind, uint8_t action, const char* l1, const char* l2, const char* l3) override {
    if (!running()) return;
    // When no signal buffer can be had, the message is dropped rather than tried again here.
    if (uint8_t* s = rt::g2s_alloc(rt::kMsgPostSize)) {
      BuildMsgPost(s, slot, kind, action, l1, l2, l3);
      rt::g2s_output(rt::MSG_SIG_POST, proc.self, rt::kMsgProcess, s);
    }
  }
  void signal(uint32_t number, rt::ProcessId to, const uint8_t* payload, uint32_t bytes) override {
    if (!running()) return;
    if (uint8_t* s = rt::g2s_alloc(rt::kSignalHeader + bytes)) {
      std::memcpy(s + rt::kSignalHeader, payload, bytes);
      rt::g2s_output(number, proc.self, to, s);
    }
  }
  // Unlike the signals, a discrete is written even when the process is not running.
  void discrete(uint16_t number, uint8_t state) override { rt::DiscreteWrite(number, state); }
};
ExecAlertSink alertSink;

// The CDI and the guidance are told together, so both work with the same sequencing mode.
void sendSeqMode() {
  sendU32(rt::CDI_SIG_SUSPEND, rt::kCdiProcess, d.seqMode);
  sendU32(GUID_SIG_SEQ_MODE, rt::kNavguiProcess, d.seqMode);
}

void sendActivePlan() {
  if (!running()) return;
  if (uint8_t* s = rt::g2s_alloc(ActivePlanLayout::kBytes)) {
    std::memcpy(s + ActivePlanLayout::kPlan, &d.plan, sizeof(NavPlan));
    // With no active leg the index of -1 goes out as 65535.
    rt::wrU16(s, ActivePlanLayout::kActiveLeg, static_cast<uint16_t>(d.plan.activeLeg()));
    rt::g2s_output(GUID_SIG_ACTIVE_PLAN, proc.self, rt::kNavguiProcess, s);
  }
}

// ---------------------------------------------------------------- plan helpers
int planLength() { return std::min<int>(d.plan.length(), fp::kNavLegs); }
// The length used here is capped at the size of the leg table, so an index that passes this test
// can be used on the table directly.
bool hasActiveLeg() {
  const int a = d.plan.activeLeg();
  return planLength() > 0 && a >= 0 && a < planLength();
}
NavLeg* activeLeg() { return hasActiveLeg() ? &d.plan.leg[d.plan.activeLeg()] : nullptr; }
NavLeg* nextLeg() {
  const int a = d.plan.activeLeg();
  return hasActiveLeg() && a + 1 < planLength() ? &d.plan.leg[a + 1] : nullptr;
}
uint16_t legCourse(const NavLeg& l) {
  uint16_t c = 0;
  GetLegCourse(l, &c);
  return c;
}
bool isHoldLeg(uint32_t type) { return type == fp::NL_HA || type == fp::NL_HF || type == fp::NL_HM; }
float distNm(int32_t lat1, int32_t lon1, int32_t lat2, int32_t lon2) {
  float dist = 0;
  uint16_t b = 0;
  BearingTenths(lat1, lon1, lat2, lon2, &dist, &b);
  return dist;
}
// A fix record is 21 bytes, with its latitude at 13 and its longitude at 17; the 21-byte copies
// further down move a whole one.
int32_t toLat(const NavLeg& l) { return static_cast<int32_t>(db::getU32(l.b + NavLeg::kToFix + 13)); }
int32_t toLon(const NavLeg& l) { return static_cast<int32_t>(db::getU32(l.b + NavLeg::kToFix + 17)); }
bool vertDataPresent() { return d.plan.appr().level != 0 && d.plan.appr().vertValid != 0; }

void rebuildFromToNext() { fp::FrmToNxtBuild(&d.plan, &d.seqMsg, d.guidance.b); }

void routeChanged() {
  if (!running()) return;
  for (rt::ProcessId to : {rt::kNavmapProcess, rt::kGamaefProcess, rt::kMapcomProcess, rt::kDirectProcess, rt::kProcProcess,
                           rt::kPlanProcess, rt::kNavzrProcess})
    rt::g2s_create_output(NAVEXE_SIG_ROUTE_CHANGED, proc.self, to);
}

// Sends the leg pair now instead of waiting for its turn in the cycle. On a result of 0 the plan
// and sequencing handlers announce the route change themselves.
uint32_t forcedSend() { return d.lastSendResult = SendLegPair(d, 1); }

// ---------------------------------------------------------------- approach checks
// Approach mode: on the final approach fix leg once course and track line up, from there to the
// missed approach point, and on a TF leg after it while aligned.
bool approachModeTest() {
  if (d.plan.apprType() != 1 || !hasActiveLeg()) return false;
  const NavLeg& L = *activeLeg();
  const uint32_t phase = L.basePhase();
  if (phase == 1 || phase == 2 || phase == 8) return false;
  if (isHoldLeg(L.type()) && EndPath(L).transType() == TT_HOLD) return false;
  const int a = d.plan.activeLeg();
  const int faf = d.plan.fawpLeg(), map = d.plan.mawpLeg();
  if (L.legFlags() & fp::NLF_FAF) {
    // Once approach mode has been reached on this plan revision it is kept for the rest of the
    // leg, even if bearing or track later swings away from the course.
    if (d.flightMode >= FM_APPROACH && d.apprRevision == d.plan.revision()) return true;
    float dist = 0;
    uint16_t brg = 0;
    BearingTenths(d.fix.lat, d.fix.lon, toLat(L), toLon(L), &dist, &brg);
    const uint16_t course = legCourse(L);
    // Angles are in tenths of a degree, so 450 is 45 degrees. The difference is folded before it
    // is compared: a bearing of 3590 against a course of 10 differs by 3580, which folds to -20,
    // only 2 degrees.
    if (std::abs(FoldTenths(static_cast<int64_t>(brg) - course)) > 450) return false;
    if (std::abs(FoldTenths(static_cast<int64_t>(d.fix.track) - course)) <= 450) {
      d.apprRevision = d.plan.revision();
      return true;
    }
    return false;
  }
  // Past the final approach fix and up to the missed approach point no alignment is asked for.
  if (faf >= 0 && a > faf && a <= map) return true;
  if (map >= 0 && a == map + 1 && L.type() == fp::NL_TF)
    return std::abs(FoldTenths(static_cast<int64_t>(d.fix.track) - legCourse(L))) <= 30 ||
           d.seqMsg.phase == fp::SEG_END;
  return false;
}

void checkMissedApproach() {
  if (!hasActiveLeg()) return;
  const NavLeg& L = *activeLeg();
  const uint32_t type = d.plan.apprType();
  // Plans of approach type 0 or 2 get neither the cue nor the automatic resumption.
  if (type == 0 || type == 2) return;
  const bool level3Available = d.plan.appr().level == 3 && d.apprUnavailable == 0;
  // The tone sounds once per plan, since only planChanged clears the mark, and not at all while a
  // level 3 approach is available.
  auto cue = [&] {
    if (level3Available || d.missedCuePlayed) return;
    d.missedCuePlayed = 1;
    if (!running()) return;
    if (uint8_t* s = rt::g2s_alloc(rt::kSignalHeader + 2)) {
      s[10] = 2, s[11] = 3;
      rt::g2s_output(rt::AUDIO_SIG_TONE, proc.self, rt::kAudioProcess, s);
    }
  };
  // On the missed approach leg, once lateral guidance has ended with sequencing stopped,
  // MissedApproachResumes decides by height whether sequencing starts again.
  if ((L.legFlags() & fp::NLF_MAP) && d.guidance.u32(GuidanceData::kLateralValid) == 0 && d.seqMode != SEQ_AUTO) {
    cue();
    if (MissedApproachResumes(d)) {
      d.seqMode = SEQ_AUTO;
      sendSeqMode();
    }
  } else if (d.plan.activeLeg() == d.plan.mawpLeg() + 1) {
    cue();
  }
}

// ---------------------------------------------------------------- 223: plan re-read
void planChanged(uint32_t legActivated) {
  d.legActivated = legActivated;
  // The plan copy is replaced before anything else, as all the steps below judge the new plan.
  fp::FpGetActNav(&d.plan);
  // The full scale at the final approach fix.
  d.fafScale = FafFullScale(d, VerticalApproachFlown(d));
  ApproachChange(d, alertSink);
  ApproachLabelsClear(d, alertSink);
  // Acknowledgements and cues belong to one plan; left standing, they would keep a new approach
  // from getting its own.
  d.apprAckd = 0, d.apprWarnPosted = 0, d.pastFaf = 0, d.missedCuePlayed = 0;
  if (d.plan.appr().level == 1) d.apprMsgPosted = 1;
  if (d.plan.apprType() != 0) FafCrossingHeight(d);
  if (NavLeg* L = activeLeg()) {
    const uint32_t t = L->type();
    // Course-to-fix, direct-to-fix and hold legs keep the begin path they came with.
    if (t != fp::NL_CF && t != fp::NL_DF && !isHoldLeg(t)) {
      if (t == fp::NL_OB) {
        d.guidance.setU32(GuidanceData::kWptDistValid, 0);
        RederiveObsLeg(d);
        fp::FpPutNavLegs(&d.plan);
      } else if (d.legActivated == fp::NAV_LEG_ACTIVATED) {
        // The turn into a leg activated by hand is not flown: the leg starts on its course.
        PathSegment& in = BeginPath(*L);
        // The course of the last element is moved to the first before the count becomes 0. After
        // that the count could no longer tell where the last element is.
        if (in.count() > 0) in.element(0).setCourse(in.element(in.count() - 1).course());
        in.setCount(0);
        in.setTransType(TT_OVER);
        L->setStamp(L->stamp() + 1);
        fp::FpPutNavLegs(&d.plan);
      }
    }
  }
  d.climbLegLive = 0;
  // A stop asked for by the guidance concerned the old plan, so it is lifted before the mode is
  // worked out anew.
  if (d.seqMode == SEQ_GUIDANCE) {
    d.seqMode = SEQ_AUTO;
    sendSeqMode();
  }
  UpdateSeqMode(d);
  if (d.plan.activeLeg() > d.plan.fawpLeg() && d.plan.fawpLeg() >= 0) d.pastFaf = 1;
  // A leg the pilot has just made, or a plan just activated, is a new leg to the guidance, even to
  // the fix just arrived at.
  if (legActivated != fp::NAV_CHANGED && hasActiveLeg()) sendU32(GUID_SIG_NEW_LEG, rt::kNavguiProcess, legActivated);
  sendActivePlan();
  if (!forcedSend()) routeChanged();
  rebuildFromToNext();
  UpdateHoldState(d);
  ActiveWaypointNotice(d, alertSink);
}

// ---------------------------------------------------------------- 212: sequencing request
void convertHoldLeg();
void readRadio();

void legSequence(const uint8_t* payload) {
  d.seqMsg = fp::SequenceStateRead(payload);
  // A request made on another plan revision is ignored, because the leg it wants to pass may not
  // be the active one in this plan.
  if (d.seqMsg.planByte != d.plan.revision()) return;
  if (!d.inHold) {
    fp::FpSeqNext(&d.plan);
    checkMissedApproach();
    // The mark survives only on the leg right after the final approach fix.
    if (d.plan.activeLeg() != d.plan.fawpLeg() + 1) d.pastFaf = 0;
    d.climbLegLive = 0;
    // The hold state comes first, since UpdateSeqMode reads the in-hold and exit-requested flags.
    UpdateHoldState(d);
    UpdateSeqMode(d);
    if (!forcedSend()) {
      NavexeSendLegPair(d.plan);
      routeChanged();
    }
  } else {
    // Leaving the hold towards a final approach fix when the leg after it starts behind the fix.
    const bool leave = HoldExitTowardsFaf(d);
    if (leave) {
      // The exit leg is rebuilt while the hold is still the active leg, because the rebuild takes
      // its starting point from the hold's racetrack.
      if (RebuildHoldExitLeg(d)) fp::FpPutNavLegs(&d.plan);
      fp::FpSeqNext(&d.plan);
      UpdateHoldState(d);
      // Set after UpdateHoldState, which clears this flag when the new active leg is no hold. It
      // lets a later request step back into the hold.
      d.seqPending = 1;
      UpdateSeqMode(d);
      NavexeSendLegPair(d.plan);
      routeChanged();
      forcedSend();
    } else {
      convertHoldLeg();
      UpdateSeqMode(d);
    }
    // The samples were gathered in the hold that is now being left and would distort the wind of
    // the next one.
    WindSamplesClear(SharedWindSamples());
  }
  rebuildFromToNext();
  ApproachAnnunUpdate(d, alertSink);
  // The radio is read here because CdiSourceSwitch, called next, depends on it and its regular
  // turn comes only once in five cycles.
  readRadio();
  CdiSourceSwitch(d, alertSink);
  ActiveWaypointNotice(d, alertSink);
}

// The hold becomes a course to the hold fix (the aircraft leaves it at the fix).
void convertHoldLeg() {
  NavLeg* L = activeLeg();
  if (!L) return;
  const int a = d.plan.activeLeg();
  if (isHoldLeg(L->type())) {
    L->setLegValue(d.holdLegDist);
    const uint32_t type = L->type();
    // The hold is typed as a course-to-fix leg only for the build, so that BuildRoutePath lays a
    // course to the hold fix. The type is put back afterwards, and the plan still shows a hold.
    L->setType(fp::NL_CF);
    L->setPathStale(1);
    uint8_t saved[21] = {};
    NavLeg* P = a > 0 ? &d.plan.leg[a - 1] : nullptr;
    if (P) {
      // For the build, the previous leg appears to end where the racetrack's third element begins,
      // so the course starts from there. Its real end fix is saved first and restored after the
      // build. The first leg of a plan has no previous leg to adjust.
      std::memcpy(saved, P->b + NavLeg::kToFix, 21);
      std::memcpy(P->b + NavLeg::kToFix, EndPath(*L).element(2).b + PathElement::kFromFix, 21);
    }
    BuildRoutePath(&d.plan, d.fix);
    L->setType(type);
    if (P) std::memcpy(P->b + NavLeg::kToFix, saved, 21);
    // The begin transition is emptied, so no turn is flown into the new course.
    BeginPath(*L).setCount(0);
    L->setStamp(L->stamp() + 1);
    forcedSend();
    // While this is set, a request puts the aircraft back into the hold instead of just changing
    // the mode.
    d.holdExitPending = 1;
    d.inHold = 0;
  } else if (L->type() == fp::NL_OB) {
    // An OBS leg, unlike a hold, stays a course-to-fix leg for good.
    L->setType(fp::NL_CF);
    L->setPathStale(1);
    BuildRoutePath(&d.plan, d.fix);
    L->setStamp(L->stamp() + 1);
    BeginPath(*L).setCount(0);
    BeginPath(*L).setTransType(TT_OVER);
    forcedSend();
  }
}

// ---------------------------------------------------------------- SUSP key and remote command
void setMode(uint32_t mode) { d.seqMode = mode; }

// A request of 0 asks for automatic sequencing, any other value for suspension. While a hold exit
// or a sequencing out of a hold is pending, either one instead takes that step back, as long as
// lateral guidance is still valid.
void request(uint32_t r) {
  if (!d.holdExitPending && !d.seqPending) {
    setMode(r == 0 ? SEQ_AUTO : SEQ_SUSP);
  } else {
    if (d.guidance.u32(GuidanceData::kLateralValid) != 0) {
      if (d.holdExitPending) {
        if (NavLeg* L = activeLeg()) {
          // Back into the hold the pilot has just left: the leg was laid out as a course to the
          // fix, so its racetrack is laid out again; a leg only marked as a hold again would have
          // none to fly.
          L->setType(fp::NL_HM);
          L->setPathStale(1);
          BuildRoutePath(&d.plan, d.fix);
          L->setStamp(L->stamp() + 1);
          EndPath(*L).setTransType(TT_HOLD);
          d.inHold = 1;
          d.holdExitPending = 0;
          // A fly-by turn prepared into the next leg is emptied, since the hold is now flown again
          // rather than left.
          if (NavLeg* N = nextLeg(); N && BeginPath(*N).transType() == TT_FLYBY) BeginPath(*N).setCount(0);
        }
      } else {
        // The plan has already moved on to the leg after the hold, so it is stepped back first;
        // UpdateHoldState then finds the hold active again.
        fp::FpSeqPrev(&d.plan);
        UpdateHoldState(d);
      }
      setMode(SEQ_HOLD);
    } else {
      // Without lateral guidance the exit cannot be taken back, and the request is treated as a
      // plain mode change.
      d.holdExitPending = 0;
      setMode(r == 0 ? SEQ_AUTO : SEQ_SUSP);
    }
    d.seqPending = 0;
    d.holdExitRequested = 0;
  }
}

void suspKey() {
  switch (d.seqMode) {
    case SEQ_AUTO:
      request(1);
      return;
    case SEQ_NOT_ALIGNED:
      request(0);
      return;
    case SEQ_HOLD:
      // The leg still ends in a hold transition, and without this flag the next UpdateSeqMode
      // would go straight back to SEQ_HOLD.
      d.holdExitRequested = 1;
      setMode(SEQ_AUTO);
      return;
    case SEQ_SUSP:
    case SEQ_GUIDANCE:
    case SEQ_NO_END:
      setMode(SEQ_AUTO);
      return;
    case SEQ_OBS: {
      const NavLeg* N = nextLeg();
      const NavLeg* L = activeLeg();
      // Ending OBS by the key keeps the selected course as a course to the leg's destination. This
      // is skipped when the next leg is of type NL_BK or the command came from remote. The mask
      // keeps the lower 15 bits of the course.
      if (L && !(N && N->type() == fp::NL_BK) && !d.fromRemote) {
        fp::FpSetCourseTo(L->course() & 0x7FFF, L->legDst());
        sendU8(rt::HRZ_IN_FLIGHT, rt::kHrzcomProcess, 0);
      }
      setMode(SEQ_AUTO);
      return;
    }
    case SEQ_DISCO:
      // The key cannot end a discontinuity: the mode stays and is only repeated to the guidance.
      sendU32(GUID_SIG_SEQ_MODE, rt::kNavguiProcess, SEQ_DISCO);
      return;
    default:
      // an unexpected mode: left as it is
      return;
  }
}

void suspendCommand(bool remote, uint32_t value) {
  // The mode on entry is kept so that the end of the function can tell whether anything has to be
  // sent.
  d.prevSeqMode = d.seqMode;
  d.fromRemote = remote ? 1 : 0;
  if (!remote) {
    suspKey();
  } else {
    d.remoteValue = value;
    const bool autoOrAligned = d.seqMode == SEQ_AUTO || d.seqMode == SEQ_NOT_ALIGNED;
    // Remote value 0 asks for automatic sequencing, 1 for suspension, and 10 takes back a pending
    // hold exit; other values are ignored.
    if (value == 0) {
      if (autoOrAligned) request(0);
      else suspKey();
    } else if (value == 1) {
      if (autoOrAligned) {
        request(1);
      } else if (d.seqMode == SEQ_DISCO) {
        suspKey();
      } else {
        const NavLeg* N = nextLeg();
        // An OBS leg becomes a course to its fix before the suspension, so the guidance has a
        // normal leg to fly.
        if (d.seqMode == SEQ_OBS && !(N && N->type() == fp::NL_BK)) convertHoldLeg();
        // Passing through SEQ_AUTO lets the request start from a known mode. From SEQ_SUSP with
        // nothing pending it ends in SEQ_SUSP again, so the comparison below finds no change and
        // nothing is sent.
        setMode(SEQ_AUTO);
        request(1);
      }
    } else if (value == 10) {
      if (!d.holdExitPending && !d.seqPending) return;
      setMode(SEQ_AUTO);
      request(1);
    } else {
      return;
    }
  }
  if (d.seqMode != d.prevSeqMode) {
    sendSeqMode();
    forcedSend();
  }
}

// ---------------------------------------------------------------- 214: guidance state
void guidanceState(const uint8_t* payload) {
  d.seqMsg = fp::SequenceStateRead(payload);
  const fp::SequenceState& s = d.seqMsg;
  // The leg pair goes out when a hold entry begins or its kind changes, not with each state signal
  // during the entry.
  if (s.entryInProgress && (!d.lastGuidFlag || s.holdEntry != d.lastGuidValue)) forcedSend();
  d.lastGuidFlag = s.entryInProgress;
  d.lastGuidValue = s.holdEntry;
  NavLeg* L = activeLeg();
  // The OBS course set in the guidance is taken over only for the same plan revision, so a late
  // state cannot turn a leg of a newer plan. The leg is then laid out again for the new course.
  if (L && L->type() == fp::NL_OB && s.planByte == d.plan.revision() &&
      (L->course() & 0x7FFF) != (s.obsCourse & 0x7FFF)) {
    L->setCourse(s.obsCourse & 0x7FFF);
    RederiveObsLeg(d);
    forcedSend();
  }
  rebuildFromToNext();
}

// ---------------------------------------------------------------- 213: guidance cycle
void flightModeUpdate();

// Sends the leg pair once at each end of the racetrack. The armed flag drops with the send and is
// raised again on the segments between, so the five-cycle check cannot repeat it at the same end.
void holdEntryCheck() {
  if (!d.inHold || !d.fix.valid) return;
  const fp::SequenceState& s = d.seqMsg;
  if (s.phase == fp::SEG_END && s.segIndex == 3) {
    if (d.holdArmed && d.guidance.u32(GuidanceData::kTimeToGo) < 5) {
      d.holdArmed = 0;
      forcedSend();
    }
  } else if (s.phase == fp::SEG_END && s.segIndex == 1) {
    if (d.holdArmed) {
      d.holdArmed = 0;
      forcedSend();
    }
  } else if (s.phase == fp::SEG_BEGIN || s.phase == fp::SEG_END) {
    d.holdArmed = 1;
  }
}

void readFix() {
  const bool fresh = rt::GetCommonData(rt::CD_GPS, kNavexeReader) != 0;
  const rt::GpsData& g = d.gps;
  if (fresh && g.valid()) {
    d.fix.lat = g.lat();
    d.fix.lon = g.lon();
    d.fix.height = g.f32(rt::GpsData::kHeightM);
    d.fix.valid = 1;
    const float kt = g.groundSpeedKt();
    // Ground speed is kept in tenths of a knot, so 123.4 kt is stored as 1234. A value that is not
    // finite becomes 0, because it has no meaningful rounding.
    d.fix.groundSpeed = std::isfinite(kt) ? rt::SaturatingCast<uint16_t>(std::lround(kt * 10.0f)) : 0;
    d.fix.track = g.trueTrack();
    if (d.inHold) WindSampleAdd(SharedWindSamples(), d.fix.track, d.fix.groundSpeed);
  } else {
    // A missing or invalid reading wipes the whole fix rather than keeping the last position, so
    // the tests of its valid flag see the loss in the same cycle.
    d.fix = NavFix{};
  }
}

// The nav radio and the system mode, for the approach frequency and the CDI source switch.
void readRadio() {
  d.navRadioFresh = rt::GetCommonData(rt::CD_NAV_RADIO, kNavexeReader) != 0 ? 1 : 0;
  rt::GetCommonData(rt::CD_SYSMODE, kNavexeReader);
}

void guidanceCycle() {
  // This is the one place the watchdog is kicked, so it also runs out when the guidance stops
  // sending its cycle signal.
  rt::TaskWdKick(d.watchdog);
  readFix();
  // The stored plan was built at start-up before any fix: with the first one it is flown from its
  // origin when the aircraft is near it, as it would be had the pilot executed it here.
  if (!d.firstFixSeen && d.fix.valid) {
    d.firstFixSeen = 1;
    if (planLength() > 1 && !hasActiveLeg()) fp::FpActStartNearOrigin();
  }
  rt::GetCommonData(rt::CD_GUIDANCE, kNavexeReader);
  rt::GetCommonData(rt::CD_ALTITUDE, kNavexeReader);
  // Each case runs once in five cycles; what follows the switch runs in every one.
  switch (d.cyclePhase) {
    case 0:
      d.lastSendResult = SendLegPair(d, 0);
      break;
    case 1:
      FinalApproachAltUpdate(d, alertSink);
      checkMissedApproach();
      ApproachAnnunUpdate(d, alertSink);
      break;
    case 2:
      flightModeUpdate();
      // UpdateSeqMode goes back to SEQ_AUTO on this leg before it judges the alignment, which
      // would cancel a suspension by the pilot. That mode is therefore kept out here, as is a hold
      // entry in progress.
      if (d.plan.activeLeg() == d.plan.fawpLeg() && d.seqMode != SEQ_SUSP && d.seqMsg.entryInProgress == 0) {
        const uint32_t before = d.seqMode;
        UpdateSeqMode(d);
        if (d.seqMode != before) forcedSend();
        if (ApproachReenableDue(d)) sendU32(GUID_SIG_APPR_UNAVAIL, rt::kNavguiProcess, 0);
      }
      break;
    case 3:
      readRadio();
      ApproachFreqUpdate(d, alertSink);
      CdiSourceSwitch(d, alertSink);
      VlocReminderUpdate(d, alertSink);
      break;
    case 4:
      holdEntryCheck();
      break;
  }
  // A leg that ends at an altitude has its pair sent in every cycle; phase 0 is left out because
  // it has just done so.
  if (d.cyclePhase != 0 && hasActiveLeg() && EndPath(*activeLeg()).transType() == TT_ALT)
    d.lastSendResult = SendLegPair(d, 0);
  CdiScaleUpdate(d);
  IntegrityAlarmUpdate(d, alertSink);
  GpsStatusUpdate(d, alertSink);
  if (running()) {
    if (uint8_t* s = rt::g2s_alloc(kCdiDriveBytes)) {
      BuildCdiDrive(d, s);
      rt::g2s_output(rt::CDI_SIG_DRIVE, proc.self, rt::kCdiProcess, s);
    }
  }
  ArrivalUpdate(d, alertSink);
  LocAlignedUpdate(d, alertSink);
  d.cyclePhase = static_cast<uint8_t>((d.cyclePhase + 1) % 5);
}

// ---------------------------------------------------------------- flight mode
void terminalUpdates();

void flightModeUpdate() {
  const bool validFix = d.gps.valid() && d.fix.valid;
  if (!validFix) {
    // Without a fix the mode is normally held. Only an approach whose warning was acknowledged
    // falls back to terminal, and only while the receiver still works in an approach phase.
    if (d.apprAckd && d.gps.u8(rt::GpsData::kIntegrityPhase) >= FM_APPROACH) d.flightMode = FM_TERMINAL;
    return;
  }
  uint8_t mode;
  const bool flying = planLength() != 0 && hasActiveLeg();
  if (flying) GpsSetSbasInhibit(SbasInhibited(d) ? 1 : 0);
  if (!flying) {
    mode = FM_ENROUTE;
  } else if (EndOfFlightUpdate(d)) {
    mode = FM_TERMINAL;
  } else if (approachModeTest() && !d.apprAckd) {
    // The approach's availability is settled before its mode is chosen, so that an approach the
    // receiver cannot give is never flown in the vertical mode, not even for one update.
    if (ApproachAvailabilityCheck(d)) sendU32(GUID_SIG_APPR_UNAVAIL, rt::kNavguiProcess, 1);
    // The vertical mode needs a leg past the final approach fix, an available approach and valid
    // vertical data; otherwise the lateral approach mode applies.
    mode = d.plan.activeLeg() > d.plan.fawpLeg() && !d.apprUnavailable && vertDataPresent() ? FM_APPROACH_VERT
                                                                                             : FM_APPROACH;
  } else if (!EnrouteTest(d)) {
    mode = FM_TERMINAL;
    // This branch returns early to keep the approach integrity phase that TerminalLegIntegrity has
    // just asked for. The common code below would set the receiver back to the terminal phase.
    if (TerminalLegIntegrity(d)) {
      const bool fell = d.flightMode >= FM_APPROACH;
      d.flightMode = mode;
      if (fell) ApproachLabelsClear(d, alertSink);
      terminalUpdates();
      return;
    }
  } else {
    mode = FM_ENROUTE;
  }
  if (mode >= FM_APPROACH) ApproachLabelUpdate(d, alertSink);
  // Compared before the new mode is stored, as the labels are cleared only on the change itself.
  const bool changed = mode != d.flightMode;
  d.flightMode = mode;
  // The comparison is with the phase the receiver reports, not with the previous mode, so the
  // request is repeated until the receiver follows.
  if (mode != d.gps.u8(rt::GpsData::kIntegrityPhase)) {
    GpsSetIntegrityPhase(mode);
    sendU8(POSITI_SIG_FLIGHT_MODE, rt::kPositiProcess, mode);
  }
  AlertLimitsUpdate(d, mode);
  if (changed && mode < FM_APPROACH) ApproachLabelsClear(d, alertSink);
  terminalUpdates();
}

// The terminal destination and vectors-to-final states, sent on change.
void terminalUpdates() {
  // Destination within 31.0 NM.
  uint32_t near = 0;
  if (planLength() > 0) {
    const db::WptRec dest = d.plan.destination();
    near = distNm(d.fix.lat, d.fix.lon, dest.lat, dest.lon) < 31.0f ? 1 : 0;
  }
  // Only a change is sent; start() has already sent the first value, so the receiver knows the
  // state from the beginning.
  if (near != d.terminalDestination) {
    d.terminalDestination = near;
    sendU32(rt::PROC_SIG_TERMINAL, rt::kProcProcess, near);
  }
  const uint32_t vtf = hasActiveLeg() && activeLeg()->basePhase() == 8 ? 1 : 0;
  if (vtf != d.vtfActive) {
    d.vtfActive = vtf;
    sendU32(rt::CDI_SIG_VTF, rt::kCdiProcess, vtf);
  }
}

// ---------------------------------------------------------------- process frame
void start() {
  // Until a first altitude arrives the source reads as none, so that UpdateSeqMode does not treat
  // a leg ending at an altitude as one that can end by itself.
  d.altitude.setU8(rt::AltitudeData::kSource, kNoAltitudeSource);
  struct Sub {
    uint32_t item;
    void* buffer;
  };
  const Sub subs[] = {{rt::CD_GPS, d.gps.b},          {rt::CD_GUIDANCE, d.guidance.b}, {rt::CD_NAV, d.navData.b},
                      {rt::CD_NAV_RADIO, d.navRadio}, {rt::CD_ALTITUDE, d.altitude.b}, {rt::CD_SYSMODE, d.sysMode}};
  for (const Sub& s : subs)
    if (!rt::AccessCommonData(s.item, kNavexeReader, s.buffer))
      rt::errReport(1, 0, "F000", kSource, __LINE__, "Unable to access common data");
  std::memset(&d.plan, 0, sizeof d.plan);
  // Together with the zeroed memory these values make an empty plan. An active leg of -1 keeps
  // hasActiveLeg false until planChanged has read a real one.
  d.plan.setRevision(255);
  d.plan.setApprType(0);
  d.plan.setLength(0);
  d.plan.setActiveLeg(-1);
  d.fix = NavFix{};
  rt::DiscreteWrite(7, 1);
  fp::FrmToNxtInit();
  rt::E2PromRead(&d.cdiSelectUse, rt::CDI_SELECT_USE);
  sendU32(rt::PROC_SIG_TERMINAL, rt::kProcProcess, d.terminalDestination);
  sendU32(rt::NM_LOI_LABEL, rt::kNavmapProcess, 1);
  sendU32(rt::CDI_SIG_VTF, rt::kCdiProcess, 0);
}

bool payloadAtLeast(const uint8_t* s, uint32_t bytes) { return rt::g2s_size(s) >= rt::kSignalHeader + bytes; }
// A payload that is too short reads as 0, so the handlers that use this directly treat it like a
// sent 0.
uint32_t payloadU32(const uint8_t* s) { return payloadAtLeast(s, 4) ? rt::rdU32(s, rt::kSignalHeader) : 0; }

rt::Outcome transition(rt::SdlProcess& p, uint8_t* s) {
  const uint32_t n = rt::sigNumber(s);
  // Signals taken in every state (after the start signal).
  if (p.state != kWaitStart) {
    switch (n) {
      case NAVEXE_SIG_MSG_ACK:
        // Only number 60 counts. Its acknowledgement keeps flightModeUpdate from choosing an
        // approach mode until the plan changes.
        if (payloadU32(s) == 60) d.apprAckd = 1, d.apprWarnPosted = 0;
        return rt::Outcome::Consumed;
      case NAVEXE_SIG_CDI_SOURCE:
        if (payloadAtLeast(s, 1)) d.cdiSource = s[rt::kSignalHeader];
        return rt::Outcome::Consumed;
      case NAVEXE_SIG_SEQ_MODE:
        if (payloadAtLeast(s, 4)) suspendCommand(true, payloadU32(s));
        return rt::Outcome::Consumed;
      case NAVEXE_SIG_KEY:
        suspendCommand(false, 0);
        return rt::Outcome::Consumed;
      case NAVEXE_SIG_GUIDANCE_STATE:
        if (payloadAtLeast(s, sizeof(fp::SequenceState))) guidanceState(s + rt::kSignalHeader);
        return rt::Outcome::Consumed;
      case NAVEXE_SIG_GUIDANCE_STATUS: {
        const uint32_t before = d.seqMode;
        // The guidance can stop sequencing only from SEQ_AUTO and can lift only its own stop, so a
        // suspension by the pilot is not disturbed.
        if (payloadU32(s) != 0 && d.seqMode == SEQ_AUTO) d.seqMode = SEQ_GUIDANCE;
        else if (payloadU32(s) == 0 && d.seqMode == SEQ_GUIDANCE) d.seqMode = SEQ_AUTO;
        if (d.seqMode != before) {
          sendSeqMode();
          forcedSend();
        }
        return rt::Outcome::Consumed;
      }
      case NAVEXE_SIG_INTEGRITY_ANSWER:
        d.apprUnavailable = payloadU32(s);
        d.apprUnavailableSeen = 1;
        return rt::Outcome::Consumed;
      case NAVEXE_SIG_DB_READY:
        ApproachLabelTexts(d);
        return rt::Outcome::Consumed;
      case NAVEXE_SIG_FP_CHANGED:
        // Plan changes are also taken while start-up is still running, unlike sequencing requests
        // and guidance cycles.
        planChanged(payloadU32(s));
        return rt::Outcome::Consumed;
      default:
        break;
    }
  }
  switch (p.state) {
    case kWaitStart:
      if (n != NAVEXE_SIG_START) return rt::Outcome::Discarded;
      start();
      p.state = kWaitStartupDone;
      return rt::Outcome::Consumed;
    case kWaitStartupDone:
      if (n != NAVEXE_SIG_STARTUP_DONE) return rt::Outcome::Discarded;
      // The watchdog begins only now, because the guidance cycles that kick it are discarded in
      // the earlier states.
      d.watchdog = rt::TaskWdCreate("NavExec", 1500, 2000);
      p.state = kRunning;
      // A plan read from the drive during start-up reached the guidance already, and so did the
      // guidance's request to sequence its initial fix, which this state dropped: the plan is
      // handed over again now that requests are served, so that its active leg is set up afresh.
      if (hasActiveLeg()) sendActivePlan();
      return rt::Outcome::Consumed;
    default:
      if (n == NAVEXE_SIG_LEG_SEQUENCE && payloadAtLeast(s, sizeof(fp::SequenceState))) {
        legSequence(s + rt::kSignalHeader);
        return rt::Outcome::Consumed;
      }
      if (n == NAVEXE_SIG_GUIDANCE_CYCLE) {
        guidanceCycle();
        return rt::Outcome::Consumed;
      }
      return rt::Outcome::Discarded;
  }
}

void clearData() {
  d = NavexeData{};
  WindSamplesClear(SharedWindSamples());
}

}  // namespace

// ---------------------------------------------------------------- sends used by the live path
void NavexeSendLegPair(const NavPlan& plan) {
  // Sends the active leg and the one after it exactly as the plan holds them, without going
  // through SendLegPair.
  if (!running()) return;
  if (uint8_t* s = rt::g2s_alloc(LegPairLayout::kBytes)) {
    BuildLegPair(plan, s);
    rt::g2s_output(GUID_SIG_LEG_PAIR, proc.self, rt::kNavguiProcess, s);
  }
}
void NavexeSendRouteChanged() { routeChanged(); }

void BuildLegPair(const NavPlan& plan, uint8_t* s) {
  const int a = plan.activeLeg();
  if (a >= 0 && a < fp::kNavLegs) std::memcpy(s + LegPairLayout::kLeg, plan.leg[a].b, fp::kNavLegBytes);
  // The leg after the last one of the table is none: zeros.
  if (a >= 0 && a + 1 < fp::kNavLegs) std::memcpy(s + LegPairLayout::kNextLeg, plan.leg[a + 1].b, fp::kNavLegBytes);
  else std::memset(s + LegPairLayout::kNextLeg, 0, fp::kNavLegBytes);
  // With no active leg the index byte is 255 and the next leg is all zeros.
  s[LegPairLayout::kIndex] = static_cast<uint8_t>(a);
  s[LegPairLayout::kPlanByte] = plan.revision();
}

// ---------------------------------------------------------------- flight mode and CDI scale
bool EndOfFlightUpdate(NavexeData& x) {
  // Ground speed is in tenths, so 50 means 5 kt. Each call below that speed takes one from the
  // counter, and the flight counts as ended once 30 have run it down to 0. One call at 5 kt or
  // more starts it again.
  if (x.fix.groundSpeed >= 50) x.endOfFlightCtr = 30;
  else if (x.endOfFlightCtr != 0) --x.endOfFlightCtr;
  return x.endOfFlightCtr == 0;
}

bool SbasInhibited(const NavexeData& x) {
  const fp::NavPlan& plan = x.plan;
  const int a = plan.activeLeg();
  if (plan.apprType() != 1 || a < 0 || a >= plan.length() || a >= fp::kNavLegs) return false;
  switch (plan.leg[a].phase()) {
    case 4: case 5: case 6: case 8: case 9: break;
    default: return false;
  }
  const fp::ApprBlock appr = plan.appr();
  if (appr.disableWaas != 0) return true;
  // The provider is in the upper four bits of the data block's first byte; an approach without a
  // data block is not refused on this ground.
  return appr.dataBlockPresent != 0 && !db::ApprProviderOk(static_cast<uint8_t>(appr.dataBlock[0] >> 4));
}

void AlertLimitsUpdate(const NavexeData& x, uint8_t mode) {
  // The approach's own limits go to the receiver only in the vertical mode, and only where they
  // differ from the ones it reports.
  if (mode < FM_APPROACH_VERT || x.apprUnavailable) return;
  const fp::ApprBlock appr = x.plan.appr();
  if (appr.hal != x.gps.u16(rt::GpsData::kHal)) GpsSetHal(appr.hal);
  if (appr.val != x.gps.u16(rt::GpsData::kVal)) GpsSetVal(appr.val);
}

bool ApproachAvailabilityCheck(NavexeData& x) {
  const fp::ApprBlock appr = x.plan.appr();
  const bool providerRefused =
      appr.dataBlockPresent != 0 && !db::ApprProviderOk(static_cast<uint8_t>(appr.dataBlock[0] >> 4));
  if (GpsSbasEnabled(x.gps) && !providerRefused) return false;
  // Three marks are set at once: the approach is unavailable, that answer is already known, and
  // its message counts as posted. The caller then tells the guidance.
  x.apprUnavailable = x.apprUnavailableSeen = x.apprMsgPosted = 1;
  return true;
}

bool EnrouteTest(const NavexeData& x) {
  const int a = x.plan.activeLeg();
  if (a < 0 || a >= std::min<int>(x.plan.length(), fp::kNavLegs)) return false;
  const NavLeg& L = x.plan.leg[a];
  const int32_t oLat = static_cast<int32_t>(db::getU32(x.plan.head + 14)),
                oLon = static_cast<int32_t>(db::getU32(x.plan.head + 18));
  int32_t dLat = x.plan.destination().lat, dLon = x.plan.destination().lon;
  const int map = x.plan.mawpLeg();
  // With an approach loaded, the missed approach point takes the destination's place in the
  // distance test.
  if (x.plan.apprType() != 0 && map >= 0 && map < fp::kNavLegs) {
    dLat = toLat(x.plan.leg[map]);
    dLon = toLon(x.plan.leg[map]);
  }
  const float orig = distNm(x.fix.lat, x.fix.lon, oLat, oLon), dest = distNm(x.fix.lat, x.fix.lon, dLat, dLon);
  // The distances are to the origin and the destination: at 29 NM from the origin the result is
  // false however far away the destination is.
  return L.basePhase() == 2 && orig >= 30.0f && dest > 31.0f;
}

bool IsTerminalLeg(const NavexeData& x) {
  const int length = std::min<int>(x.plan.length(), fp::kNavLegs);
  const int a = x.plan.activeLeg();
  if (length == 0 || a < 0 || a >= length) return false;
  if (x.plan.leg[a].basePhase() != 0) return false;
  // When the next leg has another phase, the active leg counts only until its end segment begins;
  // with no next leg, or one of phase 0, it counts to its end.
  const bool nextNone = a + 1 < length ? x.plan.leg[a + 1].basePhase() == 0 : true;
  return nextNone || x.seqMsg.phase != fp::SEG_END;
}

bool TerminalLegIntegrity(const NavexeData& x) {
  if (!IsTerminalLeg(x)) return false;
  // The phase is requested only if the receiver is not in it yet, so calling this in every update
  // does no harm.
  if (x.gps.u8(rt::GpsData::kIntegrityPhase) != FM_APPROACH) GpsSetIntegrityPhase(FM_APPROACH);
  return true;
}

namespace {
// The full scale of an approach with vertical guidance, from the final approach fix on (or on
// vectors to final, `vtf`): while the aircraft is more than 305 m above the threshold crossing
// height over the threshold's level, the angle of the glide path seen from the reference point
// beyond the threshold, between the course width at the threshold and 1.0 NM on vectors, or the
// 0.3 NM the scale has at the final approach fix past it (so that the scale never widens there);
// lower, 0.3 NM.
double verticalScale(NavexeData& x, bool vtf) {
  const fp::ApprBlock appr = x.plan.appr();
  db::EcefVec p;
  db::LatLonToEcef(x.fix.lat, x.fix.lon, x.fix.height, &p);
  x.cdiRamping = 0;
  if (db::DistToPlane(p, appr.levelPlane) <= appr.tch + 305.0) return 0.3;
  // The course width is given in metres, while the scale is in nautical miles.
  const double minWidth = appr.minLateralWidth / 1852.0;
  const double widest = vtf ? 1.0 : 0.3;
  // With a glide path of 3 degrees, 5 NM from the reference point gives 0.0524 times 5, or about
  // 0.26 NM. At 10 NM the 0.52 NM would be cut to 0.3, but kept on vectors.
  double scale = std::tan(appr.glideAngle) * (db::EcefDistance(p, appr.refPoint) / 1852.0);
  if (scale > widest) scale = widest;
  else if (scale < minWidth) scale = minWidth;
  if (!vtf || scale > minWidth) x.cdiAngular = 1;
  return scale;
}
}  // namespace

// Answers the availability question without setting any flags, so the scale and the plan change
// can ask it at any time.
bool VerticalApproachFlown(const NavexeData& x) {
  const fp::ApprBlock appr = x.plan.appr();
  if (appr.level == 0 || appr.vertValid == 0 || x.apprUnavailable != 0) return false;
  // What the approach availability check would find: the augmentation off, or a provider refused.
  const bool providerRefused =
      appr.dataBlockPresent != 0 && !db::ApprProviderOk(static_cast<uint8_t>(appr.dataBlock[0] >> 4));
  return GpsSbasEnabled(x.gps) && !providerRefused;
}

float FafFullScale(const NavexeData& x, bool vertical) {
  const int length = std::min<int>(x.plan.length(), fp::kNavLegs);
  const int faf = x.plan.fawpLeg(), map = x.plan.mawpLeg();
  // Plans without a complete approach of type 1 get the fixed 0.3 NM, so callers need no test of
  // their own.
  if (x.plan.apprType() != 1 || faf < 0 || map < 0 || faf >= length || map >= length) return 0.3f;
  const NavLeg &F = x.plan.leg[faf], &M = x.plan.leg[map];
  // With 5 NM between the two fixes this gives 6.646 times 0.0349, or about 0.232 NM. From roughly
  // 7 NM on, the cap of 0.3 below applies.
  double scale = (distNm(toLat(F), toLon(F), toLat(M), toLon(M)) + kMapExtension) * kTan2Deg;
  if (vertical) {
    const fp::ApprBlock a = x.plan.appr();
    scale = std::tan(a.glideAngle) * distNm(toLat(F), toLon(F), a.refLat, a.refLon);
  }
  return static_cast<float>(std::min(scale, 0.3));
}

void CdiScaleUpdate(NavexeData& x) {
  x.cdiAngular = 0;
  x.cdiRamping = 0;
  const int length = std::min<int>(x.plan.length(), fp::kNavLegs);
  const int a = x.plan.activeLeg();
  if (length == 0 || a < 0 || a >= length) {
    x.cdiScale = 2.0f;
  } else {
    // A change of active leg starts a short hold, counted down one per call, which the lateral
    // scaling further down uses to bridge the pause after a sequencing.
    if (a != x.scaleLeg) {
      x.scaleLeg = static_cast<int16_t>(a);
      x.scaleHold = kSeqCoolDown;
    } else if (x.scaleHold > 0) {
      --x.scaleHold;
    }
    // The integer division drops the tenths of a knot. At 120 kt the step is 120 / 18000, or about
    // 0.0067 NM, so going from 1.0 to 2.0 NM takes about 150 calls.
    const double step = (x.fix.groundSpeed / 10) / 18000.0;
    double scale = x.cdiScale;
    if (x.flightMode == FM_ENROUTE) {
      if (scale < 2.0) {
        scale = std::min(scale + step, 2.0);
        x.cdiRamping = 1;
      }
    } else if (IsTerminalLeg(x)) {
      // On a terminal leg the scale goes straight to 0.3 NM, with no ramp.
      scale = 0.3;
    } else if (scale > 1.0) {
      // Outside the en route mode a wide scale narrows step by step and stops at 1.0 NM, while one
      // below 1.0 is widened at once. The approach rules below may then replace the result.
      scale -= step;
      x.cdiRamping = 1;
      if (scale < 1.0) scale = 1.0;
    } else if (scale < 1.0) {
      scale = 1.0;
    }
    // Lateral approach scaling (RNAV approach with GPS guidance), by the rule of the approach as
    // it is flown: one with a glide path flown without its vertical guidance (the augmentation
    // off or lost) takes the lateral-only rule, from the final approach fix's scale on.
    if (!x.apprAckd && x.plan.apprType() == 1) {
      const NavLeg& L = x.plan.leg[a];
      const int faf = x.plan.fawpLeg(), map = x.plan.mawpLeg();
      const bool apprMode = x.flightMode == FM_APPROACH || x.flightMode == FM_APPROACH_VERT;
      const bool vertical = VerticalApproachFlown(x);
      x.fafScale = FafFullScale(x, vertical);
      if (map >= 0 && map < length) {
        const NavLeg& M = x.plan.leg[map];
        const uint16_t course = legCourse(M);
        const double atd = AlongTrackDist(course, x.fix.lat, x.fix.lon, toLat(M), toLon(M));
        // On vectors to final the approach scale applies only while the track is within 45 degrees
        // of the course; until then the scale worked out above stands.
        if (L.basePhase() == 8) {
          if (vertical) {
            const bool aligned = faf >= 0 && faf < length &&
                                 std::abs(FoldTenths(static_cast<int64_t>(x.fix.track) - legCourse(x.plan.leg[faf]))) < 450;
            if (aligned) scale = verticalScale(x, true);
          } else if (std::abs(FoldTenths(static_cast<int64_t>(x.fix.track) - x.plan.appr().finalCourse)) < 450) {
            scale = std::clamp(kTan2Deg * (atd + kMapExtension), kMinAngularScale, 1.0);
            x.cdiAngular = 1;
          }
        } else if (apprMode && faf >= 0 && a <= faf) {
          const NavLeg& F = x.plan.leg[faf];
          const double dist = distNm(x.fix.lat, x.fix.lon, toLat(F), toLon(F));
          if (dist <= 2.0) {
            // Over the last 2 NM before the final approach fix the scale narrows in a straight
            // line. With 0.3 NM at the fix, a distance of 1 NM gives 0.7 times 0.5 plus 0.3, or
            // 0.65 NM.
            scale = (1.0 - x.fafScale) * (dist / 2.0) + x.fafScale;
            x.cdiRamping = 1;
          }
        } else if (apprMode && a > faf && a <= map && vertical) {
          scale = verticalScale(x, false);
        } else if (apprMode && a > faf && a <= map) {
          const bool lateral = x.guidance.u32(GuidanceData::kLateralValid) != 0;
          // With lateral guidance the distance to the missed approach point is added to the
          // extension; without it the point counts as passed and the distance is subtracted.
          const double dd = lateral ? atd + kMapExtension : kMapExtension - atd;
          // Just after a sequencing the guidance holds its lateral word at 0 for its pause: the
          // scale is held through it rather than read as past the fix.
          if (!lateral && x.scaleHold > 0)
            scale = std::min(static_cast<double>(x.cdiScale), 0.3);
          else
            scale = std::clamp(dd * kTan2Deg, kMinAngularScale, 0.3);
          x.cdiAngular = 1;
        } else if (apprMode && a > map) {
          scale = 0.3;
        }
      }
    }
    x.cdiScale = static_cast<float>(scale);
  }
  // The scale is sent in hundredths of a mile; adding a half rounds it, so 0.65 goes out as 65.
  x.cdiScaleX100 = static_cast<uint32_t>(x.cdiScale * 100.0f + 0.5f);
}

bool VerticalGuidanceUsable(const NavexeData& x) {
  // No vertical value is tested here: what counts is a valid fix, a valid roll output and a GPS
  // status of 0.
  return x.fix.valid && x.guidance.u32(GuidanceData::kRollValid) != 0 && x.gpsStatus == 0;
}

void BuildCdiDrive(const NavexeData& x, uint8_t* s) {
  const GuidanceData& g = x.guidance;
  // A value that is not finite is sent as 0. Negative ones pass through a signed integer, so an
  // offset of -0.5 goes out as the bit pattern of -500.
  auto rounded = [](float v, float factor) {
    return std::isfinite(v) ? static_cast<uint32_t>(static_cast<int32_t>(std::lround(v * factor))) : 0u;
  };
  rt::wrU32(s, 10, rounded(g.f32(GuidanceData::kXtk), 1000.0f));
  rt::wrU32(s, 14, x.cdiScaleX100);
  rt::wrU32(s, 18, rounded(g.f32(GuidanceData::kVertDev), 100.0f));
  rt::wrU32(s, 22, rounded(g.f32(GuidanceData::kVertFullScale), 100.0f));
  const bool vertical = VerticalGuidanceUsable(x);
  uint32_t flags = 0;
  // Exactly one of the bits 8 and 4 is set, depending on whether lateral guidance is valid.
  if (vertical) flags |= 128 | 64 | (g.u32(GuidanceData::kLateralValid) != 0 ? 8 : 4);
  if (g.u32(GuidanceData::kVertDevValid) & 1) flags |= 32 | 16;
  rt::wrU32(s, 26, flags);
  s[30] = x.flightMode;
  // 0xFFFF means no relative bearing: either the runway bearing is not valid or the aircraft moves
  // at less than 3 kt. Adding 3600 keeps the difference positive: bearing 100 with track 3500
  // gives 200, that is 20 degrees to the right.
  uint16_t rel = 0xFFFF;
  if (g.u32(GuidanceData::kRwyBearingValid) != 0 && x.gps.groundSpeedKt() >= 3.0f)
    rel = static_cast<uint16_t>((rt::rdU16(g.b, GuidanceData::kRwyBearing) + 3600u - x.fix.track) % 3600u);
  rt::wrU16(s, 31, rel);
  // Without a valid runway distance the fixed value 1000 is sent in its place.
  rt::wrF32(s, 33, g.u32(GuidanceData::kRwyDistValid) != 0 ? g.f32(GuidanceData::kRwyDist) : 1000.0f);
  const int length = std::min<int>(x.plan.length(), fp::kNavLegs);
  const int a = x.plan.activeLeg();
  const bool active = length > 0 && a >= 0 && a < length;
  rt::wrU32(s, 37, x.plan.apprType() == 1 && x.plan.appr().vertValid != 0 ? 1 : 0);
  rt::wrU32(s, 41, x.cdiAngular);
  rt::wrU32(s, 45, x.cdiRamping);
  rt::wrU32(s, 49, active ? x.plan.leg[a].u32(918) : 0);
  rt::wrU32(s, 53, active ? g.u32(GuidanceData::kNoFixedEnd) : 0);
}

// ---------------------------------------------------------------- sequencing
void UpdateSeqMode(NavexeData& x) {
  const uint32_t before = x.seqMode;
  // These four modes follow from the leg itself, so they are dropped and worked out again from the
  // active leg below. A suspension is not among them and lasts, except on the final approach fix's
  // leg.
  if (x.seqMode == SEQ_NO_END || x.seqMode == SEQ_DISCO || x.seqMode == SEQ_OBS || x.seqMode == SEQ_HOLD) {
    x.seqMode = SEQ_AUTO;
  } else if ((x.plan.activeLeg() == x.plan.fawpLeg() || x.seqMode == SEQ_NOT_ALIGNED) && !x.inHold) {
    x.seqMode = SEQ_AUTO;
    const int map = x.plan.mawpLeg();
    const int length = std::min<int>(x.plan.length(), fp::kNavLegs);
    if (x.plan.apprType() != 0 && x.plan.activeLeg() == x.plan.fawpLeg() && map >= 0 && map < length) {
      const uint16_t course = legCourse(x.plan.leg[map]);
      const int32_t dtk = std::abs(FoldTenths(static_cast<int64_t>(course) - rt::rdU16(x.guidance.b, GuidanceData::kWptBearing)));
      const int32_t trk = std::abs(FoldTenths(static_cast<int64_t>(course) - x.fix.track));
      // Aligned means that both the bearing to the fix and the track lie within 45 degrees of the
      // final course. Closer than 0.35 NM only the track counts, because the bearing swings
      // quickly near the fix.
      if (!(dtk < 451 && trk < 451) && (x.guidance.f32(GuidanceData::kWptDist) >= 0.35f || trk > 450))
        x.seqMode = SEQ_NOT_ALIGNED;
    }
  }
  const int length = std::min<int>(x.plan.length(), fp::kNavLegs);
  const int a = x.plan.activeLeg();
  if (length > 0 && a >= 0 && a < length) {
    const NavLeg& L = x.plan.leg[a];
    if (x.seqMode == SEQ_AUTO) {
      switch (EndPath(L).transType()) {
        case TT_PNAV:
        case TT_MAN:
          x.seqMode = SEQ_NO_END;
          break;
        case TT_HOLD:
          // A requested exit keeps the mode at SEQ_AUTO, so the hold is left at its fix instead of
          // being flown round again.
          if (!x.holdExitRequested) x.seqMode = SEQ_HOLD;
          break;
        case TT_DISCO:
          x.seqMode = SEQ_DISCO;
          break;
        case TT_ALT:
          // A leg that ends at an altitude can sequence by itself only while an altitude source
          // exists.
          if (x.altitude.u8(rt::AltitudeData::kSource) == kNoAltitudeSource) x.seqMode = SEQ_NO_END;
          break;
        default:
          break;
      }
    }
    // Tested last and in every mode, so an OBS leg overrides whatever was chosen above, a
    // suspension included.
    if (BeginPath(L).transType() == TT_OBS) x.seqMode = SEQ_OBS;
  }
  // The mode is sent only for the process's own record; with any other record the function just
  // computes.
  if (x.seqMode != before && &x == &d) sendSeqMode();
}

void UpdateHoldState(NavexeData& x) {
  const int length = std::min<int>(x.plan.length(), fp::kNavLegs);
  const int a = x.plan.activeLeg();
  if (length == 0 || a < 0 || a >= length || !isHoldLeg(x.plan.leg[a].type())) {
    // On any leg that is no hold all four flags fall together, so a pending exit cannot carry over
    // into a later hold.
    x.inHold = x.holdExitPending = x.seqPending = x.holdExitRequested = 0;
    return;
  }
  const NavLeg& L = x.plan.leg[a];
  // In an HF hold a parallel or teardrop entry requests the exit in advance, so UpdateSeqMode does
  // not change to SEQ_HOLD for it.
  if (L.type() == fp::NL_HF && x.seqMsg.entryInProgress &&
      (x.seqMsg.holdEntry == fp::HE_PARALLEL || x.seqMsg.holdEntry == fp::HE_TEARDROP))
    x.holdExitRequested = 1;
  // Samples are cleared on entering the hold only, as this function also runs again while the hold
  // is being flown.
  if (!x.inHold) WindSamplesClear(SharedWindSamples());
  x.inHold = 1;
}

bool HoldExitTowardsFaf(const NavexeData& x) {
  const int length = std::min<int>(x.plan.length(), fp::kNavLegs);
  const int a = x.plan.activeLeg();
  // Two more legs must follow the hold, because the fix flag may be on the second one.
  if (a < 0 || a >= length - 2) return false;
  const NavLeg &L = x.plan.leg[a], &N = x.plan.leg[a + 1], &NN = x.plan.leg[a + 2];
  const bool toFaf = (N.type() == fp::NL_CF && (N.legFlags() & fp::NLF_FAF)) ||
                     ((N.type() == fp::NL_CF || N.type() == fp::NL_IF) && (NN.legFlags() & fp::NLF_FAF));
  if (!toFaf) return false;
  float dist = 0;
  uint16_t brg = 0;
  BearingTenths(toLat(L), toLon(L), static_cast<int32_t>(db::getU32(N.b + NavLeg::kFromFix + 13)),
                static_cast<int32_t>(db::getU32(N.b + NavLeg::kFromFix + 17)), &dist, &brg);
  // The next leg starts behind the fix when the bearing to it is opposite to the hold course
  // within 4.9 degrees. With a course of 900 and a bearing of 2700 the difference is 1800, inside
  // the window from 1751 to 1849.
  const int32_t diff = NormTenths(static_cast<int64_t>(brg) - legCourse(L));
  return diff >= 1751 && diff <= 1849;
}

bool RebuildHoldExitLeg(NavexeData& x) {
  const int length = std::min<int>(x.plan.length(), fp::kNavLegs);
  const int a = x.plan.activeLeg();
  // Only a next leg whose value is exactly 1 is rebuilt; with any other the caller sequences it as
  // it is.
  if (a < 0 || a + 1 >= length || x.plan.leg[a + 1].legValue() != 1) return false;
  NavLeg &L = x.plan.leg[a], &N = x.plan.leg[a + 1];
  N.setLegValue(x.holdLegDist);
  // The stored value is in hundredths, so 400 becomes a leg distance of 4.0.
  N.setLegDst(static_cast<float>(x.holdLegDist / 100.0));
  N.setPathStale(1);
  N.setStamp(N.stamp() + 1);
  // The next leg is built from a point of the racetrack, as if the hold ended there. The build
  // also works on the hold and the leg before it from that point: both are kept as they were.
  const auto held = std::make_unique<NavLeg[]>(2);
  if (a > 0) held[0] = x.plan.leg[a - 1];
  held[1] = L;
  std::memcpy(L.b + NavLeg::kToFix, EndPath(L).element(2).b + PathElement::kFromFix, 21);
  BuildRoutePath(&x.plan, x.fix);
  if (a > 0) x.plan.leg[a - 1] = held[0];
  L = held[1];
  return true;
}

bool MissedApproachResumes(const NavexeData& x) {
  const int length = std::min<int>(x.plan.length(), fp::kNavLegs);
  const int a = x.plan.activeLeg();
  if (a < 0 || a >= length || !x.fix.valid) return false;
  const uint32_t type = x.plan.apprType();
  if (!(x.plan.leg[a].legFlags() & fp::NLF_MAP) || x.guidance.u32(GuidanceData::kLateralValid) != 0 ||
      x.seqMode == SEQ_AUTO || type == 0 || type == 2)
    return false;
  const fp::ApprBlock appr = x.plan.appr();
  if (appr.level == 0 || appr.vertValid == 0 || x.apprUnavailable != 0) return false;
  // The height above the threshold's level plane, against 305 m above the crossing height.
  db::EcefVec p;
  db::LatLonToEcef(x.fix.lat, x.fix.lon, x.fix.height, &p);
  const double height = db::DistToPlane(p, appr.levelPlane);
  // With a crossing height of 15 m the result is true below 320 m above the threshold plane. A
  // height that is not finite gives false, so sequencing stays stopped.
  return std::isfinite(height) && height - appr.tch - 305.0 < 0.0;
}

bool ApproachReenableDue(const NavexeData& x) {
  return x.seqMode == SEQ_AUTO && x.guidance.u32(GuidanceData::kTimeToGo) < 61 && x.apprUnavailableSeen == 0;
}

void RederiveObsLeg(NavexeData& x) {
  const int length = std::min<int>(x.plan.length(), fp::kNavLegs);
  const int a = x.plan.activeLeg();
  if (length == 0 || a < 0 || a >= length) return;
  NavLeg& L = x.plan.leg[a];
  const uint16_t course = legCourse(L);
  double dist = L.legValue() / 100.0;
  const float gd = x.guidance.f32(GuidanceData::kWptDist);
  // The leg is made at least as long as the aircraft's distance from the fix, so its start does
  // not end up ahead of an aircraft flying towards the fix.
  if (x.guidance.u32(GuidanceData::kWptDistValid) != 0 && std::isfinite(gd) && gd > dist) dist = gd;
  int32_t lat = 0, lon = 0;
  // The start lies on the reciprocal of the course as seen from the fix: for a course of 900 it is
  // placed in direction 2700.
  PointAtTenths(toLat(L), toLon(L), dist, NormTenths(course + 1800), &lat, &lon);
  SetLegFromPos(L, lat, lon);
  L.setStamp(L.stamp() + 1);
  BeginPath(L).element(0).setCourse(course);
  if (a + 1 >= length) return;
  NavLeg& N = x.plan.leg[a + 1];
  int32_t folded = 0;
  const uint32_t dir = TurnDirection(static_cast<int32_t>(legCourse(N)) - course, &folded);
  PathElement& e = EndPath(L).element(0);
  e.setTrackChange(static_cast<int16_t>(std::abs(folded)));
  e.setTurnDir(dir);
  const uint32_t t = EndPath(L).transType();
  if (t == TT_FLYBY || t == TT_STEEP) {
    // Up to 120 degrees the turn into the next leg is a fly-by with one element on each side.
    // Beyond that both sides are emptied and marked steep, and the two legs are changed together
    // so that they agree on the turn.
    const bool fly = std::abs(folded) <= 1200;
    EndPath(L).setCount(fly ? 1 : 0);
    BeginPath(N).setCount(fly ? 1 : 0);
    EndPath(L).setTransType(fly ? TT_FLYBY : TT_STEEP);
    BeginPath(N).setTransType(fly ? TT_FLYBY : TT_STEEP);
  }
}

// ---------------------------------------------------------------- process
void NavexeProcCreate() {
  GpsInit();
  proc.name = "navexe";
  proc.type = kNavexeProcType;
  proc.transition = transition;
  proc.clearData = clearData;
  // No timer list is given: the process runs on the signals it receives.
  rt::sdlProcessCreate(proc, nullptr);
}

void NavexeProcMain() { rt::sdlProcessMain(proc); }

void NavexeReset() {
  proc = rt::SdlProcess{};
  d = NavexeData{};
  WindSamplesClear(SharedWindSamples());
}

const NavexeData& NavexeState() { return d; }
// Changes made through this reference send nothing by themselves; the guidance learns of them only
// with the next pair or mode that is sent.
NavexeData& NavexeMutable() { return d; }

}  // namespace nav
