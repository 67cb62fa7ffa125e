#include "avionics/p_hrzcom.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "database/userdb.h"
#include "database/userwpt_ops.h"
#include "flightplan/fp.h"
#include "flightplan/hrzcom_hold.h"
#include "radios/p_xpdr.h"
#include "radios/xpdr_relay.h"
#include "runtime/altitude_data.h"
#include "runtime/cdts.h"
#include "runtime/crc32.h"
#include "runtime/e2prom.h"
#include "runtime/e2prom_text.h"
#include "runtime/gps_data.h"
#include "runtime/msg_slots.h"
#include "runtime/os.h"
#include "runtime/port/bound_devices.h"
#include "runtime/port/hw.h"
#include "runtime/port/link_trace.h"
#include "runtime/process_ids.h"
#include "ui/p_msg.h"

namespace avionics {

namespace {

constexpr uint32_t kTimers[] = {HRZ_T_HEARTBEAT,   HRZ_T_ALTITUDE,     HRZ_T_LINK_WATCH,   HRZ_T_WPT_RESEND,
                                HRZ_T_CHUNK_RESEND, HRZ_T_NEGOTIATE,   HRZ_T_PAGE_FLAG,    HRZ_T_SYNC_RESEND,
                                HRZ_T_TABLE_RESEND, HRZ_T_RELEASE_HOLD, 0};
constexpr uint32_t kWatchPeriodMs = 200;
constexpr uint32_t kQuietTicks = kHrzLinkQuietMs / kWatchPeriodMs;
constexpr int kWptStampElement = rt::USER_WPT_TIMESTAMP, kWptTransferElement = 56, kPlanStampElement = 57,
              kPlanTransferElement = 58, kStatusElement = rt::XLINK_STATUS;
constexpr uint8_t kTableEntryBytes = 5;
// A transfer that has not moved on for this long while the link stayed up ends, and the units
// negotiate again.
constexpr uint32_t kTransferStallMs = 20000;
// The other unit's stamps this long after this unit's link-up belong to a link-up of its own.
constexpr uint32_t kOthersLinkUpMs = 4000;
// The other unit negotiates no more (linked, its stamps answered) once none has come for this long.
constexpr uint32_t kOthersStampsDoneMs = 1500;

struct Data {
  int state = HRZ_ST_CREATED;
  uint32_t linked = 0;
  uint32_t wptStamp = 0, planStamp = 0;
  uint8_t wptTransfer = 0, planTransfer = 0, status = 0;
  uint32_t otherWptStamp = 0, otherPlanStamp = 0;
  // The other unit's plan stamp as it was sent (0 for a part of a library): the stamp taken with
  // its whole library, and the one that chooses the Active plan at link-up. otherPlanStamp is the
  // order of its library (linkPlanStamp).
  uint32_t otherPlanSent = 0;
  bool gotWptStamp = false, gotPlanStamp = false, gotAck = false;
  db::UserWptRec entry{};
  uint32_t entryOp = 0;
  uint8_t counter = 0, ptkOn = 0, ptk1 = 0, ptk2 = 0;
  uint32_t cdi = 0;
  uint8_t vtf = 0, flagSent = 0, flagReported = 0;
  uint8_t statusReported = 255;
  bool statusChanged = false;
  uint8_t flight = 0, chunk = 0;
  // The stamp of the Active plan going out, taken with its first chunk.
  uint32_t activeSent = 0;
  uint8_t commentFlight = 0;
  char comment[kHrzComCommentBytes] = {};
  bool commentPending = false;
  bool syncing = false;
  uint8_t syncIndex = 0;
  // Sending a flight's deletion of the library sync (state 5): it waits for its answer as a chunk
  // does, so that a sync of many deletions never puts more on the line than the peer takes.
  bool deleting = false;
  // Receiving library plans: the serial number of the unit the part held here came from (kept in
  // the settings with the transfer flag), and whether a plan has come in the current transfer.
  uint8_t planSource[radio::kSerialNumberBytes] = {};
  bool plansCame = false;
  // The two marks as last written to the settings.
  std::string sourceKept, changesKept;
  // Receiving user waypoints: the first of the other unit's has come (the own ones are gone).
  bool wptsReceived = false;
  // The pilot's user waypoint changes held while the other unit's waypoints came in: the other's
  // set may have replaced them here (the own set cleared, a waypoint of the same name come after),
  // so each is made here again when it goes out.
  uint32_t wptChangesHeld = 0;
  // Receiving: the other unit's stamps came (its answer to stamps this unit offered while
  // negotiating, late); the "AK" that goes with them is no "done".
  bool stampsAnswered = false;
  // Resends in a row in the current transfer with nothing answered.
  uint32_t resends = 0;
  bool linkLost = false, baroEnable = false, skip = false;
  // Negotiating again while the link stayed up here (the other unit had lost it and its stamps
  // were newer): the end of it is no new link, the Active plan is not sent over again.
  bool stillLinked = false;
  // The link came up and the Active plan has not been offered yet (at the next heartbeat); whose
  // plans were the newer at that negotiation: 1 this unit's, -1 the other's, 0 equal stamps.
  bool linkUpOffer = false;
  int planLead = 0;
  // The Active plan was marked as given way at this link-up (a change here after it stands), or
  // while negotiating, once the other unit's newer plan stamp came.
  bool gaveWay = false;
  bool gaveWayNegotiating = false;
  // The time (ms) of this unit's link-up, or of the other unit's it last answered: the other
  // unit's stamps that come well after it are the other's own link-up, the link lost there only.
  uint32_t offeredAt = 0;
  // The other unit links up again while this one stayed linked, and this unit's Active plan goes
  // to it once its stamps stop (the last came at othersStampsAt): sent while the other still
  // negotiates, the plan would hold back this unit's answers to its stamps.
  bool othersLinkUp = false;
  uint32_t othersStampsAt = 0;
  rt::AltitudeData alt{};
  HRZComData xlink{};
  rt::GpsData gps{};
  uint32_t lastFrames = 0, quietTicks = 0;
  uint8_t ownTable[kHrzComPlanTableBytes] = {};
  uint8_t otherTable[kHrzComPlanTableBytes] = {};
  fp::FlightListRow rows[fp::kFlightListRows] = {};
  uint8_t record[kHrzComPlanBytes] = {};
};

rt::SdlProcess proc;
Data* d = new Data{};

void trace(const char* text) { rt::dbgTrace(1, "hrzcom", "p_hrzcom", 0, "%s", text); }

void start(uint32_t timer, uint32_t ms) { rt::sdlTimerStart(proc, timer, ms); }
void cancel(uint32_t timer) { rt::sdlTimerCancel(proc, timer); }
void toSelf(uint32_t signal) { rt::g2s_create_output(signal, proc.self, proc.self); }
void toSelfU8(uint32_t signal, uint8_t v) { rt::g2s_send_u8(signal, proc.self, proc.self, v); }

bool sharedFlight(uint8_t f) { return f == fp::FP_ACT || (f >= fp::FP_LIB_FIRST && f <= fp::FP_LIB_LAST); }

// ---------------------------------------------------------------- time stamps
// A new stamp from the GPS time; false (the stored stamp kept) while the time is not valid, so
// that a unit without a fix never takes its data for older than it is.
bool newStamp(uint32_t* out) {
  if (!rt::GetCommonData(rt::CD_GPS, kHrzComReader)) return false;
  const rt::GpsData& g = d->gps;
  if (g.u32(rt::GpsData::kTimeValid) == 0) return false;
  const uint16_t year = rt::rdU16(g.b, rt::GpsData::kYear);
  const uint8_t month = g.u8(rt::GpsData::kMonth), day = g.u8(rt::GpsData::kDay);
  if (month < 1 || month > 12 || day < 1 || day > 31) return false;
  *out = HrzComStampOf(year, month, day, g.u8(rt::GpsData::kHour), g.u8(rt::GpsData::kMinute),
                       g.u8(rt::GpsData::kSecond));
  return true;
}

// The transfer flags (user waypoints, library plans) are kept with the stamps in the settings:
// 0 no transfer unfinished, kPartial, kPartialSaid once the pilot has been told (so that a unit
// switched off in the middle of a transfer says so at one power-on, not at every one).
constexpr uint8_t kPartial = 1, kPartialSaid = 2;

// The user-waypoint transfer flag is set while this unit holds part of the other unit's waypoints
// only: a transfer into it began (its own were cleared with the first that came) and has not ended
// with the other unit's "done". Its stamp is then still the one it had before, and the flag makes
// it take the other unit's waypoints again at the next negotiation.
void writeWptStamp() {
  rt::E2PromWrite(&d->wptStamp, kWptStampElement);
  rt::E2PromWrite(&d->wptTransfer, kWptTransferElement);
}
// The plan transfer flag is set while this unit holds part of the other unit's library only: a
// transfer into it began and has not ended with the other unit's "done". Its stamp is then still
// the one it had before, and the flag makes it take the other unit's plans up again at the next
// negotiation even when the stamps are equal.
void writePlanStamp() {
  rt::E2PromWrite(&d->planStamp, kPlanStampElement);
  rt::E2PromWrite(&d->planTransfer, kPlanTransferElement);
}
// With a part of the other unit's library the settings keep, beside the flag, the serial number
// of the unit it came from (in hex; only that unit's "done" ends the part), and the library places
// the pilot changed while the other unit's plans came in (their numbers), which go out once the
// rest has come: both are read back at power-on.
constexpr const char* kPlanSourceKey = "FLIGHT_PLAN_SOURCE";
constexpr const char* kPlanChangesKey = "FLIGHT_PLAN_CHANGES";

void keepText(const char* key, const std::string& value, std::string* kept) {
  if (value == *kept) return;
  rt::E2PromWriteText(key, value);
  *kept = value;
}

void writePlanMarks() {
  std::string source;
  if (d->planTransfer != 0) {
    static const char kHex[] = "0123456789ABCDEF";
    for (uint8_t b : d->planSource) {
      source += kHex[b >> 4];
      source += kHex[b & 15];
    }
  }
  keepText(kPlanSourceKey, source, &d->sourceKept);
  std::string changes;
  const uint64_t marks = HrzComLocalChanges();
  for (uint8_t f = fp::FP_LIB_FIRST; f <= fp::FP_LIB_LAST; ++f)
    if ((marks >> f & 1) != 0) {
      if (!changes.empty()) changes += ' ';
      changes += std::to_string(f);
    }
  keepText(kPlanChangesKey, changes, &d->changesKept);
}

// The marks belong to the transfer flag: without it (its transfer done, or the flag gone with a
// reset of the settings) they are cleared, not read.
void readPlanMarks() {
  d->sourceKept = rt::E2PromReadText(kPlanSourceKey);
  d->changesKept = rt::E2PromReadText(kPlanChangesKey);
  if (d->planTransfer == 0) {
    keepText(kPlanSourceKey, "", &d->sourceKept);
    keepText(kPlanChangesKey, "", &d->changesKept);
    return;
  }
  const std::string& source = d->sourceKept;
  if (source.size() == 2 * sizeof d->planSource &&
      source.find_first_not_of("0123456789ABCDEF") == std::string::npos) {
    for (size_t i = 0; i < sizeof d->planSource; ++i)
      d->planSource[i] = static_cast<uint8_t>(std::strtoul(source.substr(2 * i, 2).c_str(), nullptr, 16));
  }
  const char* p = d->changesKept.c_str();
  while (*p) {
    char* end = nullptr;
    const unsigned long f = std::strtoul(p, &end, 10);
    if (end == p) break;
    if (f <= fp::FP_LIB_LAST) HrzComLocalChange(static_cast<uint8_t>(f));
    p = end;
  }
}

// A change never makes its set older than it was: with the clock behind the stamp (a stamp taken
// from a unit whose clock is ahead) the change takes the second after the old one.
void renewStamp(uint32_t* stamp) {
  uint32_t s = 0;
  if (!newStamp(&s)) return;
  *stamp = s >= *stamp || *stamp == UINT32_MAX ? s : *stamp + 1;
}
void newWptStamp() {
  renewStamp(&d->wptStamp);
  writeWptStamp();
}
void newPlanStamp() {
  renewStamp(&d->planStamp);
  writePlanStamp();
}
// The Active plan's stamp (kept by the driver, which compares it with the other unit's) at a change
// of it here: the time of the change, and always later than the plan it replaces, so that a change
// made after the other unit's plan came counts as the later one even when this unit's clock is behind.
// `planChanged`: the plan itself changed here, and its own save carries the time with it.
void newActiveStamp(bool planChanged) {
  const uint32_t old = HrzComActiveStamp();
  uint32_t s = 0;
  HrzComSetActiveStamp(newStamp(&s) && s > old ? s : old == UINT32_MAX ? old : old + 1, !planChanged);
}

// A set's stamp as the other unit is told it, from the oldest up: 0 no set at all (an empty set
// never takes the place of the other unit's, whatever its stamp); 1 a part of the other unit's set
// (the transfer flag; a change made on it meanwhile included), which takes the other's whole set
// again; a whole set without stamp (e.g. a drive whose settings hold none) at least 2, so that a
// part is completed from it; else its stamp.
uint32_t linkStamp(bool empty, uint8_t transfer, uint32_t stamp) {
  if (empty) return 0;
  if (transfer != 0) return 1;
  return std::max<uint32_t>(stamp, 2);
}

// The library holds no plan; false while the plans are not read yet.
bool ownLibraryEmpty() {
  if (!fp::FpInitialised) return false;
  uint8_t count = 0;
  fp::FpListFlights(d->rows, &count, fp::FP_NONE);
  for (uint8_t i = 0; i < count && i < fp::kFlightListRows; ++i)
    if (fp::FpIsLibId(d->rows[i].id)) return false;
  return true;
}

uint32_t linkPlanStamp() { return linkStamp(ownLibraryEmpty(), d->planTransfer, d->planStamp); }

// The plan stamp as sent: that of the unit's plans (Active and library), 0 while a transfer into
// it is unfinished; the library's kind goes with it, from which the other unit orders the two.
uint32_t sentPlanStamp() { return d->planTransfer != 0 ? 0 : d->planStamp; }
uint8_t libraryKind() {
  if (ownLibraryEmpty()) return HRZ_LIB_EMPTY;
  return d->planTransfer != 0 ? HRZ_LIB_PART : HRZ_LIB_WHOLE;
}

void otherPlanStampCame(const uint8_t* sig) {
  const uint32_t stamp = rt::sigPayloadU32(sig, 10);
  const uint8_t kind = rt::g2s_size(sig) >= 15 ? sig[14] : uint8_t{HRZ_LIB_AS_STAMP};
  d->otherPlanSent = stamp;
  switch (kind) {
    case HRZ_LIB_EMPTY: d->otherPlanStamp = linkStamp(true, 0, stamp); break;
    case HRZ_LIB_PART: d->otherPlanStamp = linkStamp(false, 1, stamp); break;
    case HRZ_LIB_WHOLE: d->otherPlanStamp = linkStamp(false, 0, stamp); break;
    default: d->otherPlanStamp = stamp; break;
  }
  d->gotPlanStamp = true;
}

// This unit takes the other unit's library plans.
bool plansOlder() { return linkPlanStamp() < d->otherPlanStamp; }

// A transfer of library plans or user waypoints into this unit ended before the other unit's
// "done" (the link lost, the transfer left unanswered, the unit switched off): each said once;
// the rest comes at the next negotiation.
void sayUnfinished() {
  if (d->planTransfer == kPartial) {
    d->planTransfer = kPartialSaid;
    writePlanStamp();
    trace("Library transfer unfinished");
    rt::reportDeviceLine("cross-link: the other unit's library plans came in part only; the rest comes at the next "
                         "link-up");
  }
  if (d->wptTransfer == kPartial) {
    d->wptTransfer = kPartialSaid;
    writeWptStamp();
    trace("User waypoint transfer unfinished");
    rt::reportDeviceLine("cross-link: the other unit's user waypoints came in part only; all of them come again at "
                         "the next link-up");
  }
}

bool receiving() { return d->state == HRZ_ST_RECV_WPTS || d->state == HRZ_ST_RECV_PLANS; }

uint32_t linkWptStamp() {
  if (!db::UserDbLoaded()) return d->wptStamp;
  return linkStamp(db::UserDbCount() == 0, d->wptTransfer, d->wptStamp);
}

// The stamps offered (negotiating, or linked until the other unit acknowledges them), or sent as
// the answer to the other unit's offer, which says so: an answer is never answered.
void sendStamps(bool answer = false) {
  HrzComSendWP(linkWptStamp(), WP_STAMP, &d->entry);
  HrzComSendFP(sentPlanStamp(), FP_KIND_STAMP, libraryKind(), answer ? kHrzStampsAnswer : 0);
}

// The other unit's stamps answer an offer of this unit's.
bool stampsAnswer(const uint8_t* sig) { return rt::g2s_size(sig) >= 16 && sig[15] == kHrzStampsAnswer; }

// ---------------------------------------------------------------- link
bool linkFresh() { return rt::GetCommonData(rt::CD_XLINK, kHrzComReader) != 0 && d->quietTicks < kQuietTicks; }

void tellPlanLinked(uint32_t linked, uint8_t status) {
  rt::g2s_send_u32(rt::PLS_XLINK_AVAILABLE, proc.self, rt::kPlanProcess, linked);
  rt::g2s_send_u8(rt::PLS_XLINK_ON, proc.self, rt::kPlanProcess, status);
}

std::optional<int> linkUpLead();

// Whose plans are the newer by the stamps as sent: 1 this unit's, -1 the other's, 0 equal.
int stampLead() { return sentPlanStamp() > d->otherPlanSent ? 1 : sentPlanStamp() < d->otherPlanSent ? -1 : 0; }

// The Active plan's stamp of a unit that gives way to the other's newer plans at a link-up: older
// than any change (a time of one, unlike 0, which any plan takes the place of), so the other's
// plan comes in whatever its time; and kept with the plan, so that should the other's not come
// (the link cut, a unit stopped or switched off) this plan does not pass for a later change at the
// next link-up, when the stamps of the plans may be equal.
constexpr uint32_t kActiveGivenWay = 1;

// Not a change of the plan here: the other unit's plan kept for its user waypoints stays kept.
// Once a link-up: a plan the pilot made since is the later change, also when offered again.
void giveWayToNewerPlans() {
  if (d->status == 0 || d->planLead >= 0 || d->gaveWay) return;
  fp::FpSetActStamp(kActiveGivenWay);
  d->gaveWay = true;
}

// Whose Active plan both units take at a link-up, from the stamps of their plans: true when this
// unit is to offer its own (the leader, or each unit with the status off).
bool planLeadAtLinkUp() {
  d->offeredAt = rt::osTicks();
  d->planLead = stampLead();
  // A unit that gave way while it negotiated keeps the mark: a change made since stands.
  d->gaveWay = d->gaveWayNegotiating;
  d->gaveWayNegotiating = false;
  if (d->status == 0) return true;
  // With X-Link on both take the other unit's Active plan when its plans are the newer, whatever
  // the time of this one's: known now, that holds also for a plan of its that comes before the
  // next heartbeat.
  giveWayToNewerPlans();
  const std::optional<int> lead = linkUpLead();
  return !lead || *lead >= 0;
}

// With X-Link on and the other unit's plans the newer, its Active plan is the one both take at
// this link-up: known from its stamps, this unit's own gives way from then on, before this unit
// links up. The other unit, which may link up first, sends its plan at once, and it must not be
// refused here for this unit's own later change (which would then go back to it).
void yieldActiveToLeader() {
  if (d->status == 0 || d->gaveWayNegotiating || stampLead() >= 0) return;
  fp::FpSetActStamp(kActiveGivenWay);
  d->gaveWayNegotiating = true;
}

void linkUp() {
  if (d->stillLinked) {
    d->stillLinked = false;
    d->gaveWayNegotiating = false;
    // The other unit's plans are the newer: with X-Link on its Active plan is the one both take,
    // also over a change of this unit's made while it negotiated (its plans stay the older). The
    // other unit sent its plan when it linked up, perhaps before that change here: it is asked
    // for it again.
    if (d->status != 0 && stampLead() < 0) {
      fp::FpSetActStamp(kActiveGivenWay);
      HrzComSendFP(d->planStamp, FP_KIND_REQUEST, fp::FP_ACT, 0);
    }
    return;
  }
  tellPlanLinked(d->linked, d->status);
  d->statusReported = 255;
  d->statusChanged = true;
  d->othersLinkUp = false;
  planLeadAtLinkUp();
  d->linkUpOffer = true;
}

bool negotiateRunning() {
  const rt::TimerHandle* t = rt::sdlTimerHandle(proc, HRZ_T_NEGOTIATE);
  return t && t->active != 0;
}

// The other unit's stamps as they came last are newer than this unit's: it has data to take.
bool othersNewer() { return d->otherWptStamp > linkWptStamp() || plansOlder(); }

// This unit linked up on stamps of the other unit's that were not its last: the offers it made
// while this unit was stopped waited on the line, and the first of them, from before a change the
// other unit made since, ended this unit's negotiation as the newer. The other unit's next stamps,
// an offer or an answer to this unit's, show its change: this unit negotiates again, as a link-up
// of its own, so that it takes the other's data and, with X-Link on, its Active plan.
void negotiateAfresh() {
  trace("The other unit's stamps are newer than at the link-up: negotiating again");
  d->gotAck = false;
  d->stillLinked = false;
  d->linkUpOffer = false;
  d->othersLinkUp = false;
  yieldActiveToLeader();
  start(HRZ_T_NEGOTIATE, 0);
  d->state = HRZ_ST_NEGOTIATING;
}

// Linked here, the other unit's time stamps came in (the plan stamp is the second of the pair).
// They answer this unit's own while its 284 runs. Otherwise the other unit is negotiating: it
// lost the link while this unit did not. With stamps no newer than the own, this unit answers
// as at the end of a negotiation (its stamps, then the acknowledgement) and stays linked; with a
// newer one it negotiates too, so that it takes the other's newer data.
void stampsWhileLinked() {
  if (negotiateRunning()) {
    cancel(HRZ_T_NEGOTIATE);
    if (othersNewer()) negotiateAfresh();
    return;
  }
  // Stamps some seconds after this unit's link-up are no late answer of that negotiation (the other
  // unit sends its stamps each second until it has the answer): the other unit lost the link while
  // this one did not, and links up again. The Active plans go as at a link-up of both: this unit
  // takes the leader's whatever its time, or gives its own once the other has linked up.
  if (!d->othersLinkUp && !d->linkUpOffer && rt::osTicks() - d->offeredAt >= kOthersLinkUpMs)
    d->othersLinkUp = planLeadAtLinkUp();
  d->othersStampsAt = rt::osTicks();
  sendStamps(true);
  if (d->otherWptStamp > linkWptStamp() || plansOlder()) {
    // The other unit's data are the newer: this unit takes them, and with them (X-Link on) the
    // other's Active plan; an offer of its own Active plan chosen on earlier stamps is over.
    d->othersLinkUp = false;
    yieldActiveToLeader();
    d->gotAck = false;
    d->stillLinked = true;
    start(HRZ_T_NEGOTIATE, 1000);
    d->state = HRZ_ST_NEGOTIATING;
    return;
  }
  HrzComSendAK();
}

void endNegotiation() {
  HrzComSendAK();
  linkUp();
  d->state = HRZ_ST_LINKED;
}

// With the other unit's stamps here: this unit takes nothing first, so it ends its negotiation and
// answers. Either the other unit takes this unit's newer user waypoints first (its plans, if newer,
// are taken here after that: it negotiates again once it has the waypoints), or the waypoints are
// equal and this unit's plans are not the older. Waiting in a transfer of its own instead, while
// the other waits in its transfer, would leave both waiting for each other.
bool answersFirst() {
  return d->otherWptStamp < linkWptStamp() || (d->otherWptStamp == linkWptStamp() && !plansOlder());
}

// With the link gone the other unit's edit is over for every page that refuses edits for it.
void endRemoteEdit() {
  rt::g2s_send_u8(rt::PLS_REMOTE_EDIT, proc.self, rt::kPlanProcess, 0);
  rt::g2s_send_u8(rt::PROC_SIG_REMOTE_EDIT, proc.self, rt::kProcProcess, 0);
  rt::g2s_send_u8(rt::DTS_REMOTE_EDIT, proc.self, rt::kDirectProcess, 0);
}

void linkLost() {
  ui::MsgPostSend(rt::SLOT_XLINK_LOST, ui::MSG_KIND_POPUP, ui::MSG_SET, "", "", "", proc.self);
  tellPlanLinked(0, 0);
  endRemoteEdit();
  if (receiving()) sayUnfinished();
  d->linkLost = true;
  d->stillLinked = false;
  d->stampsAnswered = false;
  d->gaveWayNegotiating = false;
  d->linkUpOffer = false;
  d->othersLinkUp = false;
  d->wptChangesHeld = 0;
  d->gotWptStamp = d->gotPlanStamp = d->gotAck = false;
  // The status goes again with the next link-up, which offers the Active plan by the stamps: a
  // change of it not told yet must not send the plan before that, whatever the stamps say.
  d->statusReported = 255;
  d->statusChanged = false;
  d->syncIndex = 0;
  d->syncing = false;
  d->deleting = false;
  d->commentPending = false;
  for (uint32_t t : {HRZ_T_WPT_RESEND, HRZ_T_CHUNK_RESEND, HRZ_T_SYNC_RESEND, HRZ_T_TABLE_RESEND}) cancel(t);
  // A flight kept to go out after a transfer (asked for by the other unit, or sent back) goes
  // nowhere now: the next link-up sends what the stamps choose. Kept, it goes as no flight.
  for (rt::SaveNode* n = proc.saveList; n; n = n->next)
    if (rt::sigNumber(n->signal) == HRZ_SELF_SEND_FLIGHT && rt::g2s_size(n->signal) > 10) n->signal[10] = fp::FP_NONE;
  HrzComLivePlan(fp::FP_NONE);
  // The other unit's Active plan kept for its user waypoints: the next link-up chooses the Active
  // plan both take, by the stamps then.
  HrzComDropKeptActive();
  // No transfer will release the hold now: a page's change is not held against a link that is gone.
  fp::HrzComReleaseRx();
  start(HRZ_T_NEGOTIATE, 0);
  d->state = HRZ_ST_NEGOTIATING;
}

// A transfer (states 4 to 7) that has not moved on for kTransferStallMs while the link stayed up:
// the other unit answers nothing of it, being itself still negotiating or waiting in a transfer
// of its own. It ends here, and the two negotiate again from their stamps (still linked: no new
// link-up). False while the transfer may go on; `periodMs` is the period of the resend.
bool transferStalled(uint32_t periodMs) {
  if (++d->resends * periodMs < kTransferStallMs) return false;
  trace("Transfer not answered: negotiating again");
  if (receiving()) sayUnfinished();
  d->stampsAnswered = false;
  for (uint32_t t : {HRZ_T_WPT_RESEND, HRZ_T_CHUNK_RESEND, HRZ_T_SYNC_RESEND, HRZ_T_TABLE_RESEND}) cancel(t);
  HrzComLivePlan(fp::FP_NONE);
  d->syncing = false;
  d->deleting = false;
  d->commentPending = false;
  d->wptChangesHeld = 0;
  d->gotWptStamp = d->gotPlanStamp = d->gotAck = false;
  d->stillLinked = true;
  fp::HrzComReleaseRx();
  start(HRZ_T_NEGOTIATE, 0);
  d->state = HRZ_ST_NEGOTIATING;
  return true;
}

void watchLink() {
  start(HRZ_T_LINK_WATCH, kWatchPeriodMs);
  const uint32_t frames = HrzComFramesReceived();
  if (frames != d->lastFrames) {
    d->lastFrames = frames;
    d->quietTicks = 0;
  } else if (d->quietTicks < kQuietTicks) {
    ++d->quietTicks;
  }
  if (linkFresh()) {
    if (d->linkLost) ui::MsgPostSend(rt::SLOT_XLINK_LOST, ui::MSG_KIND_POPUP, ui::MSG_CLEAR, "", "", "", proc.self);
    d->linkLost = false;
  } else if (!d->linkLost) {
    linkLost();
  }
}

// ---------------------------------------------------------------- Active plan at link-up
bool ownActiveEmpty() {
  fp::FpGetRecord(fp::FP_ACT, d->record);
  return HrzComPlanEmpty(d->record);
}

// Whose Active plan both units take when the link comes up with the status on: that of the unit
// whose plans were the newer at the negotiation; with equal stamps that of the unit with the
// higher serial number. 1 this unit, -1 the other, 0 neither (equal serial numbers too); nothing
// while no heartbeat has told the other's serial number.
std::optional<int> linkUpLead() {
  if (d->planLead != 0) return d->planLead;
  if (d->xlink.b[HRZComData::kOtherSerial] == 0) return std::nullopt;
  switch (d->xlink.u32(HRZComData::kSerialOrder)) {
    case 2: return 1;
    case 0: return -1;
    default: return 0;
  }
}

// The link came up. Status off: each unit sends its Active plan, which the other keeps as its
// Remote plan. Status on: only the chosen unit sends its Active plan, so that the two do not swap
// plans; when it has none it asks the other unit for its own instead (a request for flight 0,
// which the other answers as a local change of it). With neither chosen, a unit without an Active
// plan asks. False while the chosen unit is not known yet.
bool offerActive() {
  if (d->status == 0) {
    toSelfU8(HRZ_SELF_SEND_FLIGHT, fp::FP_ACT);
    return true;
  }
  const std::optional<int> lead = linkUpLead();
  if (!lead) return false;
  // The other unit's plans are the newer: its Active plan is the one both take, whatever the time
  // of this one's. With equal stamps of the plans (the other's library taken whole at a link-up
  // whose Active plan then did not come: the link cut, a unit stopped or switched off) the unit of
  // the higher serial number sends its plan, and the later change of the two stands: this unit's,
  // when it is the later, goes back to the other.
  giveWayToNewerPlans();
  if (ownActiveEmpty()) {
    if (*lead >= 0) HrzComSendFP(d->planStamp, FP_KIND_REQUEST, fp::FP_ACT, 0);
  } else if (*lead > 0) {
    // A mark of an earlier link-up's giving way is over: this plan leads, later than the other's mark.
    if (HrzComActiveStamp() == kActiveGivenWay) fp::FpSetActStamp(kActiveGivenWay + 1);
    toSelfU8(HRZ_SELF_SEND_FLIGHT, fp::FP_ACT);
  }
  return true;
}

// ---------------------------------------------------------------- heartbeat
void bump() {
  start(HRZ_T_HEARTBEAT, 0);
  ++d->counter;
}

void heartbeat() {
  start(HRZ_T_HEARTBEAT, 1000);
  HrzComSendHB(d->counter, d->ptkOn, d->ptk1, d->ptk2, static_cast<uint8_t>(d->cdi), d->vtf, d->status, d->flagSent);
  d->vtf = 0;
  HrzComSendAL(d->alt.f32(rt::AltitudeData::kOwnPresAltFt), d->alt.f32(rt::AltitudeData::kOwnBaroAltFt),
               d->alt.u8(rt::AltitudeData::kOwnSource));
  if (d->skip) {
    if (d->baroEnable) d->skip = false;
  } else {
    HrzComSendBC(d->alt.f32(rt::AltitudeData::kOwnBaro), d->alt.u32(rt::AltitudeData::kOwnBaroSource));
  }
  if (d->othersLinkUp && d->state == HRZ_ST_LINKED && rt::osTicks() - d->othersStampsAt >= kOthersStampsDoneMs) {
    d->othersLinkUp = false;
    d->offeredAt = rt::osTicks();
    d->linkUpOffer = true;
  }
  // While the link is down a change of the status sends nothing: the next link-up offers the
  // Active plan by the stamps.
  if (d->linkUpOffer) {
    if (offerActive()) d->linkUpOffer = false;
  } else if (d->status != d->statusReported && d->statusChanged && d->state != HRZ_ST_NEGOTIATING) {
    toSelfU8(HRZ_SELF_SEND_FLIGHT, fp::FP_ACT);
  }
  if (d->status != d->statusReported && d->statusChanged) {
    d->statusReported = d->status;
    rt::E2PromWrite(&d->status, kStatusElement);
  }
  // A change to the status already told (the other unit's heartbeat brought it first, or the
  // pilot switched back before it went out) leaves nothing to tell.
  d->statusChanged = false;
}

// ---------------------------------------------------------------- flights
void buildOwnTable() {
  std::memset(d->ownTable, 0, sizeof d->ownTable);
  uint8_t count = 0;
  fp::FpListFlights(d->rows, &count, fp::FP_NONE);
  for (uint8_t i = 0; i < count && i < fp::kFlightListRows; ++i) {
    const uint8_t id = d->rows[i].id;
    if (id >= fp::kFlightListRows) continue;
    fp::FpGetRecord(id, d->record);
    d->ownTable[id * kTableEntryBytes] = 1;
    rt::wrU32(d->ownTable, id * kTableEntryBytes + 1u, rt::crc32(0, d->record, kHrzComPlanBytes));
  }
}

void releaseLater() { start(HRZ_T_RELEASE_HOLD, 500); }

void syncStep();

void flightSent() {
  if (d->syncing) {
    ++d->syncIndex;
    syncStep();
    return;
  }
  HrzComLivePlan(fp::FP_NONE);
  if (d->flagSent != d->flagReported) {
    ++d->counter;
    d->vtf = 0;
    d->flagSent = d->flagReported;
    cancel(HRZ_T_PAGE_FLAG);
  }
  releaseLater();
  d->state = HRZ_ST_LINKED;
}

void sendChunk() {
  // The Active plan goes with the time of the change that made it, by which the other unit tells
  // the later of two: the plan is read at chunk 0, and so is its stamp (a plan of the other unit's
  // taken meanwhile does not lend its stamp to the rest of this one).
  if (d->chunk == 0) d->activeSent = HrzComActiveStamp();
  const uint32_t stamp = d->flight == fp::FP_ACT ? d->activeSent : d->planStamp;
  if (HrzComSendFP(stamp, FP_KIND_DATA, d->flight, d->chunk) == 0) {
    start(HRZ_T_CHUNK_RESEND, 2000);
    return;
  }
  cancel(HRZ_T_CHUNK_RESEND);
  flightSent();
}

void sendFlight(uint8_t flight) {
  d->flight = flight;
  d->chunk = 0;
  d->deleting = false;
  d->state = HRZ_ST_SEND_FLIGHT;
  sendChunk();
}

void sendDeletion() {
  HrzComSendFP(d->planStamp, FP_KIND_DELETE, d->flight, 0);
  start(HRZ_T_CHUNK_RESEND, 2000);
}

void syncStep() {
  for (; d->syncIndex <= fp::FP_LIB_LAST; ++d->syncIndex) {
    const uint32_t at = d->syncIndex * kTableEntryBytes;
    const bool own = d->ownTable[at] != 0, other = d->otherTable[at] != 0;
    if (!own && !other) continue;
    if (own && other && rt::rdU32(d->ownTable, at + 1) == rt::rdU32(d->otherTable, at + 1)) continue;
    if (!own) {
      // One deletion at a time, the next once the other unit has answered it.
      d->flight = d->syncIndex;
      d->deleting = true;
      d->state = HRZ_ST_SEND_FLIGHT;
      sendDeletion();
      return;
    }
    sendFlight(d->syncIndex);
    return;
  }
  d->syncing = false;
  d->deleting = false;
  HrzComSendAK();
  releaseLater();
  d->state = HRZ_ST_LINKED;
}

bool libraryEmpty(const uint8_t* table) {
  for (uint32_t f = fp::FP_LIB_FIRST; f <= fp::FP_LIB_LAST; ++f)
    if (table[f * kTableEntryBytes] != 0) return false;
  return true;
}

// The other unit, whose plans are older, asks for this unit's library and has plans where this
// unit has none: an empty library never takes the place of plans. Its transfer ends here at once
// ("AK": it takes this unit's stamp and keeps its library), and this unit asks for its plans as
// the older unit does, keeping its own stamp, which both then hold.
void takeOthersLibrary() {
  d->syncing = false;
  HrzComSendAK();
  d->otherPlanStamp = d->otherPlanSent = d->planStamp;
  toSelf(HRZ_SELF_RECV_PLANS);
  d->state = HRZ_ST_RECV_PLANS;
}

// ---------------------------------------------------------------- signals of states 2 to 7
// True when handled.
bool common(uint32_t n, const uint8_t* sig) {
  switch (n) {
    case HRZ_IN_PTK:
      d->ptkOn = rt::sigPayloadU8(sig, 10);
      d->ptk1 = rt::sigPayloadU8(sig, 11);
      d->ptk2 = rt::sigPayloadU8(sig, 12);
      bump();
      return true;
    case HRZ_IN_VTF:
      bump();
      d->vtf = 1;
      return true;
    case HRZ_IN_CDI: {
      const uint32_t v = rt::sigPayloadU32(sig, 10);
      if (v != d->cdi) {
        d->cdi = v;
        bump();
      }
      return true;
    }
    case HRZ_IN_PAGE_FLAG:
      d->flagReported = rt::sigPayloadU8(sig, 10);
      if (d->flagReported == 1 && d->flagSent != 1) {
        bump();
        d->flagSent = 1;
      } else {
        start(HRZ_T_PAGE_FLAG, 3000);
      }
      // The change ended: unless a flight goes out now, nothing else releases the hold.
      if (d->flagReported == 0) {
        if (d->state == HRZ_ST_NEGOTIATING) fp::HrzComReleaseRx();
        else releaseLater();
      }
      return true;
    case HRZ_T_PAGE_FLAG:
      ++d->counter;
      d->flagSent = d->flagReported;
      return true;
    case HRZ_IN_STATUS:
      d->status = rt::sigPayloadU8(sig, 10);
      bump();
      // The pilot's change: its Active plan goes to the other unit at the next heartbeat; switched
      // on, it becomes both units' as the latest change of it.
      if (rt::sigSender(sig) != 0) {
        HrzComOwnStatus(d->status);
        if (d->status != 0) newActiveStamp(false);
        d->statusChanged = true;
        return true;
      }
      // The receive side's (no sender): the other unit's switch taken from a heartbeat that was no
      // newer than this unit's own, or the pilot's change told again. It is kept as one taken from
      // the other unit's heartbeat is: switched on there, the other unit's Active plan is the one
      // both take, and this unit's own does not go to cross it.
      if (d->status != d->statusReported) {
        d->statusReported = d->status;
        rt::E2PromWrite(&d->status, kStatusElement);
        if (d->status == 0) toSelfU8(HRZ_SELF_SEND_FLIGHT, fp::FP_ACT);
      }
      return true;
    case HRZ_IN_BARO_SEND:
      d->baroEnable = rt::sigPayloadU32(sig, 10) != 0;
      if (!d->baroEnable) d->skip = true;
      return true;
    case HRZ_SIG_HEARTBEAT:
      d->counter = rt::sigPayloadU8(sig, 10);
      d->ptkOn = rt::sigPayloadU8(sig, 11);
      d->ptk1 = rt::sigPayloadU8(sig, 12);
      d->ptk2 = rt::sigPayloadU8(sig, 13);
      d->cdi = rt::sigPayloadU32(sig, 15);
      // A heartbeat taken before the pilot's change here was told does not undo it.
      if (HrzComStatusPending()) return true;
      d->status = rt::sigPayloadU8(sig, 14);
      if (d->status != d->statusReported) {
        d->statusReported = d->status;
        // The status both units share is this unit's own too: switched off and on, it comes
        // back with it, not with the one it had before the other unit's pilot changed it.
        rt::E2PromWrite(&d->status, kStatusElement);
        if (d->status == 0) toSelfU8(HRZ_SELF_SEND_FLIGHT, fp::FP_ACT);
      }
      return true;
    case HRZ_T_HEARTBEAT:
      heartbeat();
      return true;
    case HRZ_T_ALTITUDE:
      start(HRZ_T_ALTITUDE, 200);
      rt::GetCommonData(rt::CD_ALTITUDE, kHrzComReader);
      return true;
    case HRZ_T_LINK_WATCH:
      watchLink();
      return true;
    case HRZ_T_RELEASE_HOLD:
      // A flight going out releases the hold when it has been sent; during a transfer the release
      // waits for its end (a send of user waypoints ends with no release of its own).
      if (d->state == HRZ_ST_NEGOTIATING || d->state == HRZ_ST_LINKED) fp::HrzComReleaseRx();
      else releaseLater();
      return true;
    default:
      return false;
  }
}

bool savedInTransfer(uint32_t n) {
  switch (n) {
    case HRZ_IN_UWPT:
    case HRZ_IN_FLIGHT:
    case HRZ_IN_COMMENT:
    case HRZ_IN_DELETED:
    case HRZ_SELF_SEND_FLIGHT:
    case HRZ_SELF_SEND_DELETE:
      return true;
    default:
      return false;
  }
}

// A local change (a plan stored, commented or deleted; a user waypoint) takes a new stamp: true
// when `n` is one.
bool stampChange(uint32_t n) {
  switch (n) {
    case HRZ_IN_FLIGHT:
    case HRZ_IN_COMMENT:
    case HRZ_IN_DELETED:
      newPlanStamp();
      return true;
    case HRZ_IN_UWPT:
      newWptStamp();
      return true;
    default:
      return false;
  }
}

// The link not started: a local change only takes a new stamp.
rt::Outcome stampOnly(uint32_t n, const uint8_t* sig) {
  switch (n) {
    case HRZ_IN_FLIGHT:
      // No link: the change goes nowhere, so nothing holds received plans back for it.
      fp::HrzComReleaseRx();
      break;
    case HRZ_IN_PAGE_FLAG:
      if (rt::sigPayloadU8(sig, 10) == 0) fp::HrzComReleaseRx();
      return rt::Outcome::Consumed;
    default:
      break;
  }
  return stampChange(n) ? rt::Outcome::Consumed : rt::Outcome::Discarded;
}

rt::Outcome stateIdle(uint32_t n, const uint8_t* sig) {
  if (n != HRZ_IN_LINK) return stampOnly(n, sig);
  fp::HrzComReleaseRx();
  start(HRZ_T_ALTITUDE, 0);
  start(HRZ_T_LINK_WATCH, 1000);
  start(HRZ_T_NEGOTIATE, 0);
  start(HRZ_T_HEARTBEAT, 1000);
  d->state = HRZ_ST_NEGOTIATING;
  return rt::Outcome::Consumed;
}

rt::Outcome stateLinked(uint32_t n, const uint8_t* sig);

rt::Outcome stateNegotiating(uint32_t n, const uint8_t* sig) {
  switch (n) {
    case HRZ_T_NEGOTIATE:
      if (linkFresh() && d->gotAck && d->gotWptStamp && d->gotPlanStamp) {
        linkUp();
        if (linkWptStamp() < d->otherWptStamp) {
          toSelf(HRZ_SELF_RECV_WPTS);
          d->state = HRZ_ST_RECV_WPTS;
        } else if (!answersFirst()) {
          toSelf(HRZ_SELF_RECV_PLANS);
          d->state = HRZ_ST_RECV_PLANS;
        } else {
          HrzComSendAK();
          d->state = HRZ_ST_LINKED;
        }
      } else {
        start(HRZ_T_NEGOTIATE, 1000);
        sendStamps();
      }
      return rt::Outcome::Consumed;
    case HRZ_SIG_ACK:
      d->gotAck = true;
      return rt::Outcome::Consumed;
    case HRZ_SIG_WP_SYNC:
      // The other unit is linked and asks for this unit's user waypoints: it has had this unit's
      // stamps and acknowledgement, and this unit negotiates again meanwhile (a late copy of the
      // other's stamps, the link lost while the other was stopped). The other waits in its
      // transfer and answers no stamps: the negotiation ends here and the waypoints go.
      if (!linkFresh()) return rt::Outcome::Discarded;
      linkUp();
      d->state = HRZ_ST_LINKED;
      return stateLinked(n, sig);
    case HRZ_SIG_WP_STAMP:
      d->otherWptStamp = rt::sigPayloadU32(sig, 10);
      d->gotWptStamp = true;
      if (linkFresh() && d->gotPlanStamp && answersFirst()) endNegotiation();
      return rt::Outcome::Consumed;
    case HRZ_SIG_FP_STAMP:
      otherPlanStampCame(sig);
      yieldActiveToLeader();
      if (linkFresh() && d->gotWptStamp && answersFirst()) endNegotiation();
      return rt::Outcome::Consumed;
    case HRZ_SIG_WP_ADD:
    case HRZ_SIG_WP_DELETE:
      d->otherWptStamp = rt::sigPayloadU32(sig, 10);
      if (rt::g2s_size(sig) >= kHrzWpSignalBytes) std::memcpy(d->entry.bytes, sig + 14, db::kUserWptRecBytes);
      return rt::Outcome::Consumed;
    case HRZ_SELF_SEND_FLIGHT:
      // The other unit, linked already, asks for a flight (its Active plan at link-up): it goes
      // once this unit is linked too.
      return rt::Outcome::Saved;
    case HRZ_IN_UWPT:
      newWptStamp();
      start(HRZ_T_NEGOTIATE, 1000);
      sendStamps();
      return rt::Outcome::Consumed;
    case HRZ_IN_FLIGHT:
      // Not linked yet: the change goes out with the plans at the end of the negotiation, if at all.
      fp::HrzComReleaseRx();
      [[fallthrough]];
    case HRZ_IN_COMMENT:
    case HRZ_IN_DELETED:
      newPlanStamp();
      start(HRZ_T_NEGOTIATE, 1000);
      sendStamps();
      return rt::Outcome::Consumed;
    default:
      return rt::Outcome::Discarded;
  }
}

rt::Outcome stateLinked(uint32_t n, const uint8_t* sig) {
  switch (n) {
    case HRZ_IN_FLIGHT:
    case HRZ_SELF_SEND_FLIGHT: {
      const uint8_t f = rt::sigPayloadU8(sig, 10);
      if (!sharedFlight(f)) return rt::Outcome::Discarded;
      if (n == HRZ_IN_FLIGHT) {
        newPlanStamp();
        rt::g2s_send_u32(HRZ_SIG_FP_STORED, proc.self, proc.self, d->planStamp);
      }
      // With the status on the other unit would take it as its Active plan: an empty one is not
      // sent (a cleared plan goes as a delete), as if it had been.
      if (f == fp::FP_ACT && d->status != 0 && ownActiveEmpty()) {
        flightSent();
        return rt::Outcome::Consumed;
      }
      HrzComLivePlan(n == HRZ_IN_FLIGHT ? f : fp::FP_NONE);
      sendFlight(f);
      return rt::Outcome::Consumed;
    }
    case HRZ_IN_DELETED:
    case HRZ_SELF_SEND_DELETE: {
      const uint8_t f = rt::sigPayloadU8(sig, 10);
      if (!sharedFlight(f)) return rt::Outcome::Discarded;
      if (n == HRZ_IN_DELETED) {
        newPlanStamp();
        rt::g2s_send_u32(HRZ_SIG_FP_STORED, proc.self, proc.self, d->planStamp);
      }
      HrzComSendFP(f == fp::FP_ACT ? HrzComActiveStamp() : d->planStamp, FP_KIND_DELETE, f, 0);
      return rt::Outcome::Consumed;
    }
    case HRZ_IN_COMMENT:
      d->commentFlight = rt::sigPayloadU8(sig, 10);
      std::memset(d->comment, 0, sizeof d->comment);
      if (rt::g2s_size(sig) >= 11 + kHrzComCommentBytes) std::memcpy(d->comment, sig + 11, kHrzComCommentBytes);
      d->comment[kHrzComCommentBytes - 1] = 0;
      d->commentPending = true;
      HrzComSendPlanComment(d->commentFlight, d->comment);
      start(HRZ_T_CHUNK_RESEND, 2000);
      return rt::Outcome::Consumed;
    case HRZ_T_CHUNK_RESEND:
      if (d->commentPending) {
        HrzComSendPlanComment(d->commentFlight, d->comment);
        start(HRZ_T_CHUNK_RESEND, 2000);
      }
      return rt::Outcome::Consumed;
    case HRZ_SIG_ACK:
      if (d->commentPending) {
        d->commentPending = false;
        cancel(HRZ_T_CHUNK_RESEND);
      } else {
        cancel(HRZ_T_NEGOTIATE);
      }
      return rt::Outcome::Consumed;
    case HRZ_SIG_FP_STORED:
      // One plan of the other unit's (or of this unit's own, stamped), whole.
      d->planStamp = rt::sigPayloadU32(sig, 10);
      writePlanStamp();
      return rt::Outcome::Consumed;
    case HRZ_SIG_WP_ADD:
    case HRZ_SIG_WP_DELETE: {
      if (rt::g2s_size(sig) < kHrzWpSignalBytes) return rt::Outcome::Discarded;
      d->wptStamp = rt::rdU32(sig, 10);
      std::memcpy(d->entry.bytes, sig + 14, db::kUserWptRecBytes);
      if (n == HRZ_SIG_WP_ADD) db::UwptCreateRemote(&d->entry);
      else db::UwptDeleteRemote(&d->entry);
      writeWptStamp();
      return rt::Outcome::Consumed;
    }
    case HRZ_IN_UWPT: {
      uint32_t op = 0;
      if (!db::UwptSyncRead(sig, rt::g2s_size(sig), &op, &d->entry)) return rt::Outcome::Discarded;
      d->entryOp = op;
      if (d->wptChangesHeld > 0) {
        --d->wptChangesHeld;
        if (op == db::UWPT_SYNC_DELETE) db::UwptDeleteRemote(&d->entry);
        else db::UwptCreateRemote(&d->entry);
      }
      newWptStamp();
      HrzComSendWP(d->wptStamp, op == db::UWPT_SYNC_DELETE ? WP_DELETE : WP_ADD, &d->entry);
      return rt::Outcome::Consumed;
    }
    case HRZ_SIG_WP_SYNC:
      cancel(HRZ_T_NEGOTIATE);
      if (HrzComSendWP(d->wptStamp, WP_BULK_START, nullptr) != 0) {
        HrzComSendAK();
      } else {
        start(HRZ_T_WPT_RESEND, 2000);
        d->state = HRZ_ST_SEND_WPTS;
      }
      return rt::Outcome::Consumed;
    case HRZ_SIG_PLAN_TABLE:
      if (rt::g2s_size(sig) < 10 + kHrzComPlanTableBytes) return rt::Outcome::Discarded;
      std::memcpy(d->otherTable, sig + 10, kHrzComPlanTableBytes);
      cancel(HRZ_T_NEGOTIATE);
      buildOwnTable();
      if (libraryEmpty(d->ownTable) && !libraryEmpty(d->otherTable)) {
        takeOthersLibrary();
        return rt::Outcome::Consumed;
      }
      d->syncing = true;
      d->syncIndex = fp::FP_LIB_FIRST;
      syncStep();
      return rt::Outcome::Consumed;
    case HRZ_T_NEGOTIATE:
      start(HRZ_T_NEGOTIATE, 1000);
      sendStamps();
      return rt::Outcome::Consumed;
    case HRZ_SIG_WP_STAMP:
      d->otherWptStamp = rt::sigPayloadU32(sig, 10);
      d->gotWptStamp = true;
      return rt::Outcome::Consumed;
    case HRZ_SIG_FP_STAMP:
      otherPlanStampCame(sig);
      // An answer ends this unit's offer, if it still makes one. One that comes after (an answer
      // to an earlier offer, which crossed the answer that linked this unit) is not answered: the
      // other unit, linked, would answer that again, and so on for ever.
      if (!stampsAnswer(sig)) {
        stampsWhileLinked();
      } else {
        cancel(HRZ_T_NEGOTIATE);
        if (othersNewer()) negotiateAfresh();
      }
      return rt::Outcome::Consumed;
    default:
      return rt::Outcome::Discarded;
  }
}

rt::Outcome stateSendWpts(uint32_t n) {
  switch (n) {
    case HRZ_SIG_ACK:
      d->resends = 0;
      if (HrzComSendWP(d->wptStamp, WP_BULK_NEXT, nullptr) != 0) {
        cancel(HRZ_T_WPT_RESEND);
        HrzComSendAK();
        d->state = HRZ_ST_LINKED;
      } else {
        start(HRZ_T_WPT_RESEND, 2000);
      }
      return rt::Outcome::Consumed;
    case HRZ_T_WPT_RESEND:
      if (transferStalled(2000)) return rt::Outcome::Consumed;
      HrzComSendWP(d->wptStamp, WP_BULK_AGAIN, nullptr);
      start(HRZ_T_WPT_RESEND, 2000);
      return rt::Outcome::Consumed;
    case HRZ_T_NEGOTIATE:
    case HRZ_SIG_WP_STAMP:
    case HRZ_SIG_FP_STAMP:
      // The other unit's stamps (it negotiates, perhaps with data newer than this unit's) are
      // taken once the transfer is over.
      return rt::Outcome::Saved;
    default:
      return savedInTransfer(n) ? rt::Outcome::Saved : rt::Outcome::Discarded;
  }
}

rt::Outcome stateSendFlight(uint32_t n, const uint8_t* sig) {
  switch (n) {
    case HRZ_SIG_ACK:
      d->resends = 0;
      cancel(HRZ_T_CHUNK_RESEND);
      if (d->deleting) {
        d->deleting = false;
        ++d->syncIndex;
        syncStep();
        return rt::Outcome::Consumed;
      }
      ++d->chunk;
      sendChunk();
      return rt::Outcome::Consumed;
    case HRZ_T_CHUNK_RESEND:
      if (transferStalled(2000)) return rt::Outcome::Consumed;
      if (d->deleting) sendDeletion();
      else sendChunk();
      return rt::Outcome::Consumed;
    case HRZ_SIG_FP_STORED:
      d->planStamp = rt::sigPayloadU32(sig, 10);
      writePlanStamp();
      return rt::Outcome::Consumed;
    case HRZ_T_NEGOTIATE:
    case HRZ_SIG_WP_STAMP:
    case HRZ_SIG_FP_STAMP:
      // As while sending user waypoints: the other unit's stamps wait for the end of the flight.
      return rt::Outcome::Saved;
    default:
      return savedInTransfer(n) ? rt::Outcome::Saved : rt::Outcome::Discarded;
  }
}

// While receiving, the other unit's stamps and the "AK" after them answer stamps this unit offered
// before the transfer began (the other unit linked already): true when `n` is one of them, which
// ends nothing.
bool lateStampsAnswer(uint32_t n) {
  if (n == HRZ_SIG_FP_STAMP) {
    d->stampsAnswered = true;
    return true;
  }
  if (n == HRZ_SIG_ACK && d->stampsAnswered) {
    d->stampsAnswered = false;
    trace("Acknowledgement of the stamps: no done");
    return true;
  }
  // The "AK" comes right after its stamps: anything of the transfer between them ends the wait.
  if (n == HRZ_SIG_FP_STORED || n == HRZ_SIG_WP_ADD) d->stampsAnswered = false;
  return false;
}

void receivingDone() {
  // A page's change held during the transfer goes out now (a saved 12), or is released.
  if (fp::HrzComHold != 0) releaseLater();
  d->state = HRZ_ST_LINKED;
}

rt::Outcome stateRecvWpts(uint32_t n, const uint8_t* sig) {
  if (lateStampsAnswer(n)) return rt::Outcome::Consumed;
  switch (n) {
    case HRZ_SELF_RECV_WPTS:
      // The own waypoints are cleared when the first of the other unit's arrives: should none
      // come, this unit keeps its own.
      d->wptsReceived = false;
      HrzComSendWP(d->wptStamp, WP_SYNC, &d->entry);
      start(HRZ_T_SYNC_RESEND, 2000);
      return rt::Outcome::Consumed;
    case HRZ_T_SYNC_RESEND:
      if (transferStalled(2000)) return rt::Outcome::Consumed;
      HrzComSendWP(d->wptStamp, WP_SYNC, &d->entry);
      start(HRZ_T_SYNC_RESEND, 2000);
      return rt::Outcome::Consumed;
    case HRZ_SIG_WP_ADD:
      if (rt::g2s_size(sig) < kHrzWpSignalBytes) return rt::Outcome::Discarded;
      d->otherWptStamp = rt::rdU32(sig, 10);
      std::memcpy(d->entry.bytes, sig + 14, db::kUserWptRecBytes);
      d->resends = 0;
      start(HRZ_T_SYNC_RESEND, 2000);
      if (!d->wptsReceived) db::UserDbLoad(1);
      d->wptsReceived = true;
      db::UwptCreateRemote(&d->entry);
      // The own waypoints are gone and part of the other's here: kept so across a switch-off; a
      // transfer that ends unfinished again is said again.
      if (d->wptTransfer != kPartial) {
        d->wptTransfer = kPartial;
        writeWptStamp();
      }
      HrzComSendAK();
      return rt::Outcome::Consumed;
    case HRZ_IN_UWPT:
      ++d->wptChangesHeld;
      return rt::Outcome::Saved;
    case HRZ_SIG_ACK:
      cancel(HRZ_T_SYNC_RESEND);
      // When the other unit had none to give, this unit keeps its own waypoints and their stamp.
      // Either way the transfer is whole: what the unit holds is its set.
      if (d->wptsReceived || db::UserDbCount() == 0) d->wptStamp = d->otherWptStamp;
      d->wptTransfer = 0;
      writeWptStamp();
      if (plansOlder()) {
        toSelf(HRZ_SELF_RECV_PLANS);
        d->state = HRZ_ST_RECV_PLANS;
        return rt::Outcome::Consumed;
      }
      receivingDone();
      // This unit's plans are the newer: the other unit, linked since it has sent the waypoints,
      // is offered the stamps again (until it answers), and negotiates to take them.
      if (linkPlanStamp() > d->otherPlanStamp) start(HRZ_T_NEGOTIATE, 0);
      return rt::Outcome::Consumed;
    default:
      return savedInTransfer(n) ? rt::Outcome::Saved : rt::Outcome::Discarded;
  }
}

// The other unit's "done" ends a partial library only when it comes from the unit the part came
// from (or a plan came in this transfer): a third unit's, whose transfer brought nothing, leaves
// the library partial and older until the rest has come.
bool doneCompletes() {
  if (d->planTransfer == 0 || d->plansCame) return true;
  static const uint8_t kNone[radio::kSerialNumberBytes] = {};
  if (std::memcmp(d->planSource, kNone, sizeof kNone) == 0) return true;
  return std::memcmp(d->planSource, HrzComData().b + HRZComData::kOtherSerial, sizeof d->planSource) == 0;
}

// The pilot's library changes made during the transfer go out now, each as the library is now.
void sendLocalChanges() {
  const uint64_t changes = HrzComTakeLocalChanges();
  for (uint8_t f = fp::FP_LIB_FIRST; f <= fp::FP_LIB_LAST; ++f) {
    if ((changes >> f & 1) == 0) continue;
    fp::FpGetRecord(f, d->record);
    toSelfU8(HrzComPlanEmpty(d->record) ? HRZ_IN_DELETED : HRZ_IN_FLIGHT, f);
  }
}

rt::Outcome stateRecvPlans(uint32_t n, const uint8_t* sig) {
  if (lateStampsAnswer(n)) return rt::Outcome::Consumed;
  switch (n) {
    case HRZ_IN_FLIGHT:
    case HRZ_IN_DELETED:
    case HRZ_IN_COMMENT:
      // A library change here is marked: the plans still to come do not cost it, and it goes out
      // (a comment with its plan, wherever that has moved meanwhile) once they are all here.
      if (!fp::FpIsLibId(rt::sigPayloadU8(sig, 10))) return rt::Outcome::Saved;
      HrzComLocalChange(rt::sigPayloadU8(sig, 10));
      writePlanMarks();
      return rt::Outcome::Consumed;
    case HRZ_SELF_RECV_PLANS:
      d->plansCame = false;
      buildOwnTable();
      start(HRZ_T_TABLE_RESEND, 3000);
      HrzComSendPlanTable(d->ownTable);
      return rt::Outcome::Consumed;
    case HRZ_T_TABLE_RESEND:
      if (transferStalled(3000)) return rt::Outcome::Consumed;
      start(HRZ_T_TABLE_RESEND, 3000);
      // Once a plan or a deletion has come the other unit has the table: the timer only watches
      // for a transfer left unanswered, the table (417 bytes) is not put on the line again.
      if (!d->plansCame) HrzComSendPlanTable(d->ownTable);
      return rt::Outcome::Consumed;
    case HRZ_SIG_FP_STORED:
      // The other unit's stamp is kept aside until the whole set is here (its "done"): the
      // library holds part of it only, and the flag says so, also across a switch-off.
      if (d->planTransfer != kPartial) {
        d->planTransfer = kPartial;
        writePlanStamp();
      }
      d->plansCame = true;
      std::memcpy(d->planSource, HrzComData().b + HRZComData::kOtherSerial, sizeof d->planSource);
      writePlanMarks();
      d->resends = 0;
      start(HRZ_T_TABLE_RESEND, 3000);
      // A deletion of the library sync is answered: the other unit sends the next one then.
      if (rt::g2s_size(sig) > 14 && sig[14] == FP_KIND_DELETE) HrzComSendAK();
      return rt::Outcome::Consumed;
    case HRZ_SIG_ACK:
      cancel(HRZ_T_TABLE_RESEND);
      if (doneCompletes()) {
        d->planStamp = d->otherPlanSent;
        d->planTransfer = 0;
        writePlanStamp();
        sendLocalChanges();
      } else {
        // The pilot's changes stay marked against the rest, and go out once it has come.
        trace("Done from another unit: the library stays partial");
      }
      writePlanMarks();
      receivingDone();
      return rt::Outcome::Consumed;
    default:
      return savedInTransfer(n) ? rt::Outcome::Saved : rt::Outcome::Discarded;
  }
}

void startProcess() {
  d->linked = static_cast<uint32_t>(HrzComInit());
  rt::g2s_send_u32(radio::XPS_XLINK, proc.self, rt::kXpdrProcess, d->linked);
  rt::g2s_send_u32(rt::PLS_XLINK_AVAILABLE, proc.self, rt::kPlanProcess, 0);
  // The stamps are kept with or without a channel: a change made while the unit has no link
  // carries its time, so that at the next link-up it counts as the newer data it is.
  rt::AccessCommonData(rt::CD_GPS, kHrzComReader, d->gps.b);
  rt::E2PromRead(&d->wptStamp, kWptStampElement);
  rt::E2PromRead(&d->wptTransfer, kWptTransferElement);
  rt::E2PromRead(&d->planStamp, kPlanStampElement);
  rt::E2PromRead(&d->planTransfer, kPlanTransferElement);
  readPlanMarks();
  // Switched off in the middle of taking the other unit's plans or waypoints.
  sayUnfinished();
  if (!d->linked) {
    trace("Cross-link not available");
    rt::g2_save_free(&proc.saveList);
    proc.cursor = nullptr;
    rt::sdlTimerCancel(proc, 0);
    d->state = HRZ_ST_STOPPED;
    return;
  }
  rt::AccessCommonData(rt::CD_ALTITUDE, kHrzComReader, d->alt.b);
  rt::AccessCommonData(rt::CD_XLINK, kHrzComReader, d->xlink.b);
  d->baroEnable = true;
  rt::E2PromRead(&d->status, kStatusElement);
  d->state = HRZ_ST_IDLE;
}

rt::Outcome transitionIn(uint32_t n, uint8_t* sig);

// With NAVSIM_HRZCOM_TRACE set (non-empty) every change of state, every time stamp, acknowledgement
// or plan table that comes from the other unit, and every flight to go out or change of the status
// is written to stderr: the process id (which unit), the time, the signal (with the stamp it
// carries, or the flight), the state before and after, the own and the other unit's stamps, which
// way the library goes ("takes" while this unit receives the other's plans, "sends" while it sends
// its own), whose plans lead, the Active plan's stamp and the marks of a pending Active plan offer.
void traceStep(uint32_t n, const uint8_t* sig, int before) {
  const bool stamps = n == HRZ_SIG_WP_STAMP || n == HRZ_SIG_FP_STAMP || n == HRZ_SIG_ACK || n == HRZ_SIG_PLAN_TABLE ||
                      n == HRZ_IN_FLIGHT || n == HRZ_SELF_SEND_FLIGHT || n == HRZ_IN_STATUS;
  if (d->state == before && !stamps) return;
  const char* library = d->state == HRZ_ST_RECV_PLANS ? "takes" : d->syncing ? "sends" : "-";
  const bool valued = (n == HRZ_SIG_WP_STAMP || n == HRZ_SIG_FP_STAMP) && rt::g2s_size(sig) >= 14;
  const bool flight = (n == HRZ_IN_FLIGHT || n == HRZ_SELF_SEND_FLIGHT || n == HRZ_IN_STATUS) && rt::g2s_size(sig) >= 11;
  rt::LinkTraceLine(
               "t=%u sig=%u (%u%s) state %d->%d own wpt %u plan %u (transfer %u, link %u) other wpt %u plan %u "
               "(sent %u) library %s lead %d active %u linkUpOffer %d othersLinkUp %d",
               static_cast<unsigned>(rt::osTicks()), static_cast<unsigned>(n),
               valued ? static_cast<unsigned>(rt::sigPayloadU32(sig, 10)) : flight ? unsigned{sig[10]} : 0u,
               n == HRZ_SIG_FP_STAMP && stampsAnswer(sig) ? " answer" : "", before,
               d->state, static_cast<unsigned>(d->wptStamp), static_cast<unsigned>(d->planStamp),
               static_cast<unsigned>(d->planTransfer), static_cast<unsigned>(linkPlanStamp()),
               static_cast<unsigned>(d->otherWptStamp), static_cast<unsigned>(d->otherPlanStamp),
               static_cast<unsigned>(d->otherPlanSent), library, d->planLead,
               static_cast<unsigned>(HrzComActiveStamp()), d->linkUpOffer ? 1 : 0, d->othersLinkUp ? 1 : 0);
}

// Every transfer starts with no resend counted.
rt::Outcome transition(rt::SdlProcess& p, uint8_t* sig) {
  const int before = d->state;
  const uint32_t n = rt::sigNumber(sig);
  // The pilot's change of the Active plan takes its time as it comes, also when it waits for the
  // end of a transfer (offered again from the saved signals, it is not a new change).
  const bool offeredAgain = p.cursor != nullptr && p.cursor->signal == sig;
  if ((n == HRZ_IN_FLIGHT || n == HRZ_IN_DELETED) && !offeredAgain && d->state != HRZ_ST_CREATED &&
      rt::sigPayloadU8(sig, 10) == fp::FP_ACT)
    newActiveStamp(true);
  const rt::Outcome o = transitionIn(n, sig);
  if (rt::LinkTraceOn() && before != HRZ_ST_CREATED) traceStep(n, sig, before);
  if (d->state != before) d->resends = 0;
  // The other unit's Active plan kept for its user waypoints: they are all here now, or none come.
  if (HrzComHasKeptActive() && !HrzComWptsDue()) HrzComApplyKeptActive();
  return o;
}

rt::Outcome transitionIn(uint32_t n, uint8_t* sig) {
  switch (d->state) {
    case HRZ_ST_CREATED:
      if (n != HRZ_IN_START) return rt::Outcome::Discarded;
      startProcess();
      return rt::Outcome::Consumed;
    case HRZ_ST_STOPPED:
      // Without a channel nothing is received and nothing sent; local changes are still stamped.
      return stampChange(n) ? rt::Outcome::Consumed : rt::Outcome::Discarded;
    case HRZ_ST_IDLE:
      return stateIdle(n, sig);
    default:
      break;
  }
  if (common(n, sig)) return rt::Outcome::Consumed;
  switch (d->state) {
    case HRZ_ST_NEGOTIATING: return stateNegotiating(n, sig);
    case HRZ_ST_LINKED: return stateLinked(n, sig);
    case HRZ_ST_SEND_WPTS: return stateSendWpts(n);
    case HRZ_ST_SEND_FLIGHT: return stateSendFlight(n, sig);
    case HRZ_ST_RECV_WPTS: return stateRecvWpts(n, sig);
    case HRZ_ST_RECV_PLANS: return stateRecvPlans(n, sig);
    default: return rt::Outcome::Discarded;
  }
}

void clearData() {
  delete d;
  d = new Data{};
}

}  // namespace

uint32_t HrzComStampOf(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute, uint8_t second) {
  return 2678400u * ((year % 100u) * 12u + month) + 86400u * day + 3600u * hour + 60u * minute + second;
}

void HrzComProcCreate() {
  proc.name = "hrzcom";
  proc.type = kHrzComType;
  proc.transition = transition;
  proc.clearData = clearData;
  rt::sdlProcessCreate(proc, kTimers);
}

void HrzComProcMain() { rt::sdlProcessMain(proc); }

void HrzComProcReset() {
  proc = rt::SdlProcess{};
  clearData();
  HrzComReset();
}

int HrzComProcState() { return d->state; }
uint32_t HrzComOwnWptStamp() { return d->wptStamp; }
uint32_t HrzComOwnPlanStamp() { return d->planStamp; }

bool HrzComWptsDue() {
  switch (d->state) {
    case HRZ_ST_RECV_WPTS:
      return true;
    case HRZ_ST_NEGOTIATING:
      return !d->gotWptStamp || linkWptStamp() < d->otherWptStamp;
    default:
      return false;
  }
}

}  // namespace avionics
