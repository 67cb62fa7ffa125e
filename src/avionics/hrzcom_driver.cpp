#include "avionics/hrzcom_driver.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "avionics/p_hrzcom.h"
#include "database/db.h"
#include "flightplan/fp.h"
#include "flightplan/fp_ops.h"
#include "flightplan/hrzcom_hold.h"
#include "navigation/p_navexe.h"
#include "radios/xpdr_relay.h"
#include "runtime/cdts.h"
#include "runtime/cio.h"
#include "runtime/crc32.h"
#include "runtime/e2prom.h"
#include "runtime/os.h"
#include "runtime/port/bound_devices.h"
#include "runtime/port/hw.h"
#include "runtime/port/link_trace.h"
#include "runtime/process_ids.h"
#include "runtime/signal_ids.h"

namespace avionics {

namespace {

constexpr uint8_t kStar = '*', kHash = '#', kCr = 13;
constexpr uint32_t kSerialElement = 3;
constexpr uint32_t kHbLength = 21, kAlLength = 18, kBcLength = 10, kAkLength = 2, kWpLength = 34,
                   kFpLength = 413;
// Heartbeats of the other unit's without the status the pilot set here, after which its own
// status counts again (it has not taken the change, though told again at each of them).
constexpr uint8_t kStatusUnechoedMax = 5;
constexpr uint16_t code(char a, char b) { return static_cast<uint16_t>(static_cast<uint8_t>(a) << 8 | static_cast<uint8_t>(b)); }

struct Driver {
  rt::CioHandle device = rt::kCioNoHandle;
  uint8_t rx[kHrzComRxBytes] = {};
  size_t count = 0;
  // Bytes of a broken frame after its start byte, to be collected again.
  uint8_t replay[kHrzComRxBytes] = {};
  size_t replayCount = 0;
  uint8_t lastFlight = 255;
  uint8_t record[kHrzComPlanBytes] = {};
  uint32_t recordCrc = 0;
  int16_t wptIndex = 0;
  uint8_t own14 = 0, own18 = 0, own20 = 0;
  // The pilot switched the cross-link status here (own20) and no heartbeat of the other unit's has
  // carried it yet; the other unit's heartbeats heard meanwhile without it.
  bool statusPending = false;
  uint8_t statusUnechoed = 0;
  uint8_t collect[kHrzComPlanBytes] = {};
  // Library places the pilot changed here while the other unit's plans came in (bit = flight).
  uint64_t localChanges = 0;
  uint8_t moved[kHrzComPlanBytes] = {};
  // A library plan the pilot changed here on its way to the other unit (255: none), whether its
  // last chunk is on the line, and whether the other unit's answer to that chunk has been read
  // (the other unit had the whole plan before anything it sends after the answer).
  uint8_t livePlan = 255;
  bool liveLastSent = false;
  bool liveAnswered = false;
  // The other unit's Active plan, kept while the user waypoints it names are still to come from
  // the other unit (the own ones about to be replaced): expanded once they are all here.
  bool kept = false;
  uint8_t keptRecord[kHrzComPlanBytes] = {};
  uint32_t keptStamp = 0, keptCrc = 0;
  HRZComData data{}, store{};
  uint32_t frames = 0;
  // Bytes the receive queue had no room for, in the order they came (a ring from spillHead): the
  // receive task takes them once the queue is empty, and bytes that come meanwhile join them. A
  // unit held a while (stopped, or starved of the processor) so takes all the line held for it.
  uint8_t spill[kHrzComSpillBytes] = {};
  size_t spillHead = 0, spillCount = 0;
  bool spillOverrun = false;  // bytes dropped since the spill was last empty (said once)
};

Driver* drv = new Driver{};

void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void trace(const char* format, ...) {
  char text[160];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  rt::dbgTrace(1, "hrzcom", "hrzcom", 0, "%s", text);
  // Beside the cross-link process's states in the developer's trace.
  rt::LinkTraceLine("driver: %s", text);
}

void clearRx() {
  std::memset(drv->rx, 0, sizeof drv->rx);
  drv->count = 0;
}

// The fixed bytes at the head of a frame, checked as they arrive: a start byte in noise or in the
// middle of another frame that happens to be followed by a known id is seen at once for what it
// is, instead of holding back the frames behind it for the whole length of that id.
bool headerPlausible(size_t count) {
  const uint8_t* m = drv->rx;
  const uint16_t id = code(static_cast<char>(m[1]), static_cast<char>(m[2]));
  if (count == 4 && (id == code('H', 'B') || id == code('A', 'L') || id == code('B', 'C'))) return m[3] == ' ';
  if (count == 4 && id == code('F', 'P')) return m[3] <= FP_KIND_REQUEST;
  if (count == 8 && id == code('W', 'P')) return m[7] <= WP_SYNC;
  return true;
}

// A broken frame: its start byte goes, the bytes after it are looked at again (ahead of any
// still waiting), so that the frame that follows a cut-short one is found at its own start byte.
void resync() {
  const size_t keep = drv->count > 1 ? drv->count - 1 : 0;
  if (keep + drv->replayCount <= sizeof drv->replay) {
    std::memmove(drv->replay + keep, drv->replay, drv->replayCount);
    std::memcpy(drv->replay, drv->rx + 1, keep);
    drv->replayCount += keep;
  }
  clearRx();
}

int hexDigit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// ---------------------------------------------------------------- posting
uint8_t* alloc(uint32_t size) { return rt::g2s_alloc(size); }

void post(uint32_t signal, rt::ProcessId to) { rt::g2s_create_output(signal, 0, to); }

void postU8(uint32_t signal, rt::ProcessId to, uint8_t v) { rt::g2s_send_u8(signal, 0, to, v); }

void postU32(uint32_t signal, rt::ProcessId to, uint32_t v) { rt::g2s_send_u32(signal, 0, to, v); }

void postBytes(uint32_t signal, rt::ProcessId to, const uint8_t* bytes, uint32_t n) {
  uint8_t* s = alloc(rt::kSignalHeader + n);
  if (!s) return;
  std::memcpy(s + rt::kSignalHeader, bytes, n);
  rt::g2s_output(signal, 0, to, s);
}

// ---------------------------------------------------------------- dispatch
void onHeartbeat() {
  const uint8_t* m = drv->rx;
  std::memcpy(drv->data.b + HRZComData::kOtherSerial, m + 4, radio::kSerialNumberBytes);
  trace("HB Message Received: %c%c%c%c%c%c%c%c%c%c", m[4], m[5], m[6], m[7], m[8], m[9], m[10], m[11], m[12], m[13]);
  drv->data.setU32(HRZComData::kSerialOrder,
                   static_cast<uint32_t>(radio::SerialNumCompare(drv->data.b + HRZComData::kOwnSerial,
                                                                 drv->data.b + HRZComData::kOtherSerial)));
  const uint8_t counter = m[14];
  const bool newer = counter > drv->own14 || (drv->own14 >= 247 && counter < 10);
  // A status the pilot set here stands against the other unit's heartbeats sent before it saw the
  // change; one whose counter is not older than the own is answered with the change again, under a
  // counter the other unit takes as newer.
  uint8_t status = m[20];
  bool tellAgain = false;
  if (drv->statusPending) {
    if (status == drv->own20 || ++drv->statusUnechoed > kStatusUnechoedMax) {
      drv->statusPending = false;
    } else {
      status = drv->own20;
      tellAgain = newer || counter == drv->own14;
    }
  }
  if (newer) {
    uint8_t* s = alloc(19);
    if (s) {
      s[10] = m[14];
      s[11] = m[15];
      s[12] = m[16];
      s[13] = m[17];
      s[14] = status;
      rt::wrU32(s, 15, static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(m[18]))));
      rt::g2s_output(HRZ_SIG_HEARTBEAT, 0, rt::kHrzcomProcess, s);
    }
    if (status != drv->own20) {
      drv->own20 = status;
      postU8(rt::PLS_XLINK_ON, rt::kPlanProcess, status);
    }
    if (drv->own20 != 0 && fp::HrzComHold == 0) {
      if (m[15] != 0) {
        const uint8_t b[2] = {m[16], m[17]};
        postBytes(rt::PT_REMOTE_ON, rt::kPartrkProcess, b, 2);
      } else {
        post(rt::PT_REMOTE_OFF, rt::kPartrkProcess);
      }
      if (m[18] != drv->own18) {
        drv->own18 = m[18];
        const uint8_t b[4] = {m[18], 0, 0, 0};
        postBytes(nav::NAVEXE_SIG_SEQ_MODE, rt::kNavexeProcess, b, 4);
      }
      if (m[19] != 0) fp::FpVectorsToFinal();
    }
  }
  postU8(rt::PLS_REMOTE_EDIT, rt::kPlanProcess, m[21]);
  postU8(rt::PROC_SIG_REMOTE_EDIT, rt::kProcProcess, m[21]);
  postU8(rt::DTS_REMOTE_EDIT, rt::kDirectProcess, m[21]);
  if (drv->own20 == 0 && status == 1) {
    postU8(rt::PLS_XLINK_ON, rt::kPlanProcess, 1);
    postU8(HRZ_IN_STATUS, rt::kHrzcomProcess, 1);
  }
  // No sender: the process tells this from the pilot's change.
  if (tellAgain) postU8(HRZ_IN_STATUS, rt::kHrzcomProcess, drv->own20);
}

// Five digits after a sign character; false when any is not a digit.
bool readSigned(const uint8_t* p, float* out) {
  int v = 0;
  for (int i = 1; i <= 5; ++i) {
    if (p[i] < '0' || p[i] > '9') return false;
    v = v * 10 + (p[i] - '0');
  }
  if (p[0] != '+' && p[0] != '-' && p[0] != ' ') return false;
  *out = static_cast<float>(p[0] == '-' ? -v : v);
  return true;
}

void onAltitudes() {
  const uint8_t* m = drv->rx;
  float pres = 0, baro = 0;
  if (!readSigned(m + 4, &pres) || !readSigned(m + 11, &baro)) {
    trace("AL Message refused");
    return;
  }
  drv->data.setF32(HRZComData::kOtherPresAltFt, pres);
  drv->data.setF32(HRZComData::kOtherPresAltM, pres * 0.3048f);
  drv->data.setF32(HRZComData::kOtherBaroAltFt, baro);
  drv->data.setF32(HRZComData::kOtherBaroAltM, baro * 0.3048f);
  const uint8_t letter = m[18];
  drv->data.setU8(HRZComData::kOtherAltSource, letter == 'A' ? 1 : letter == 'E' ? 2 : letter == 'X' ? 3 : 4);
  trace("AL Message Received: %f,%f,%c", static_cast<double>(pres), static_cast<double>(baro), letter);
}

void onBaro() {
  const uint8_t* m = drv->rx;
  char text[7] = {};
  std::memcpy(text, m + 4, 6);
  char* end = nullptr;
  const float value = std::strtof(text, &end);
  if (end == text || !std::isfinite(value)) {
    trace("BC Message refused");
    return;
  }
  drv->data.setF32(HRZComData::kOtherBaro, value);
  const uint8_t letter = m[10];
  drv->data.setU32(HRZComData::kOtherBaroSource,
                   letter == 'P' ? 0u : letter == 'S' ? 1u : letter == 'C' ? 2u : letter == 'X' ? 3u : 4u);
  trace("BC Message Received: %02.2f,%c", static_cast<double>(value), letter);
}

bool isLibFlight(uint8_t flight) { return flight >= fp::FP_LIB_FIRST && flight <= fp::FP_LIB_LAST; }
// The flights another unit may send or change: the Active plan (0) and the library.
bool isSharedFlight(uint8_t flight) { return flight == fp::FP_ACT || isLibFlight(flight); }

uint64_t bit(uint8_t flight) { return uint64_t{1} << flight; }

bool holdsPlan(uint8_t flight, uint8_t* buffer) {
  return fp::FpGetRecord(flight, buffer) && !HrzComPlanEmpty(buffer);
}

// The other unit's plan comes for a place the pilot changed here during the transfer. A plan
// stored here moves to a free place (the highest: the one the other unit's library reaches last)
// and goes out from there once the transfer is done; a deletion here is over, the other unit's
// plan takes the place. False when the plan stored here has no place to go (it stays, marked).
bool yieldLocalPlace(uint8_t flight) {
  if (!holdsPlan(flight, drv->moved)) {
    drv->localChanges &= ~bit(flight);
    return true;
  }
  for (uint8_t to = fp::FP_LIB_LAST; to >= fp::FP_LIB_FIRST; --to) {
    if (!fp::FpLibIsFree(static_cast<uint8_t>(to - fp::FP_LIB_FIRST))) continue;
    if (!fp::FpPutRecord(to, drv->moved)) break;
    drv->localChanges = (drv->localChanges & ~bit(flight)) | bit(to);
    trace("Own flight plan %d moved to %d\r\n", flight, to);
    return true;
  }
  trace("No free place for own flight plan %d\r\n", flight);
  return false;
}

// The idents of a plan record's origin and destination ("-" for one not set), "ORIG>DEST".
std::string planName(const uint8_t* record) {
  fp::PlanRecord rec;
  std::memcpy(&rec, record, sizeof rec);
  std::string name;
  for (uint8_t leg : {fp::UI_ORIGIN, fp::UI_DEST}) {
    std::string id = "-";
    if (rec.leg[leg].kind() != fp::UL_EMPTY) {
      char text[7] = {};
      rec.leg[leg].ident(text);
      id = text;
      while (!id.empty() && id.back() == ' ') id.pop_back();
    }
    name += (name.empty() ? "" : ">") + id;
  }
  return name;
}

// With X-Link on, whether the other unit's Active plan (or its clear) from the change stamped
// `stamp` takes the place of this unit's: the later change wins. A unit that tells no time (0),
// an own plan of no known time or an empty one take it; at equal stamps the same plan is taken
// and of two different ones that of the unit with the higher serial number stands.
bool takesOthersActive(uint32_t stamp, uint32_t crc) {
  if (stamp == 0 || fp::FpActStamp() == 0 || !holdsPlan(fp::FP_ACT, drv->moved)) return true;
  if (stamp != fp::FpActStamp()) return stamp > fp::FpActStamp();
  if (rt::crc32(0, drv->moved, kHrzComPlanBytes) == crc) return true;
  return drv->data.u32(HRZComData::kSerialOrder) != 2;
}

// This unit's Active plan is the later: it goes to the other unit again (the other's, sent as
// this one's crossed it on the line, may have kept this one's out).
void keepOwnActive(uint32_t stamp) {
  trace("Older Active plan (%u, own %u) not applied\r\n", stamp, fp::FpActStamp());
  postU8(HRZ_SELF_SEND_FLIGHT, rt::kHrzcomProcess, fp::FP_ACT);
}

// The highest free library place, 0 when none.
uint8_t freePlace() {
  for (uint8_t to = fp::FP_LIB_LAST; to >= fp::FP_LIB_FIRST; --to)
    if (fp::FpLibIsFree(static_cast<uint8_t>(to - fp::FP_LIB_FIRST))) return to;
  return 0;
}

// The other unit's plan for the place whose change made here is still on its way (the pilots of
// both changed it at once, neither unit having the other's): both plans are kept, one at the
// place, the other at the highest free place. The other unit takes this unit's plan at the place
// unless it is in the same case, which it is when this unit's last chunk went out before the
// other's plan was here: then the plan of the unit with the higher serial number keeps the place
// on both, and each unit stores the other plan at the free place itself. Otherwise this unit's
// plan keeps it, and the other's goes back to the other unit from the free place. True when
// handled (false: no free place, the plan taken as any other).
bool crossedPlan(uint8_t flight, uint32_t stamp) {
  const uint8_t to = freePlace();
  if (to == 0 || !fp::FpGetRecord(flight, drv->moved)) return false;
  const bool both = drv->liveLastSent;
  const bool ownKeeps = !both || drv->data.u32(HRZComData::kSerialOrder) == 2;
  trace("Flight plan %d changed on both units: %s plan moves to %d\r\n", flight, ownKeeps ? "the other's" : "own", to);
  if (ownKeeps) {
    if (!fp::FpPutRecord(to, drv->collect)) return false;
  } else {
    if (!fp::FpPutRecord(to, drv->moved)) return false;
    fp::FpPutRecord(flight, drv->collect);
  }
  postU32(HRZ_SIG_FP_STORED, rt::kHrzcomProcess, stamp);
  if (!both) postU8(HRZ_SELF_SEND_FLIGHT, rt::kHrzcomProcess, to);
  post(rt::PLS_RELIST, rt::kPlanProcess);
  post(rt::PROC_SIG_XLINK_REDRAW, rt::kProcProcess);
  return true;
}

// A plan record with a leg at a user waypoint.
bool namesUserWaypoint(const uint8_t* record) {
  fp::PlanRecord rec;
  std::memcpy(&rec, record, sizeof rec);
  for (uint8_t n = 0; n < fp::kUiLegs; ++n) {
    const uint8_t kind = rec.leg[n].kind();
    const bool fix = fp::FpIsWptKind(kind) || kind == fp::UL_DIRCT || kind == fp::UL_CRSTO || kind == fp::UL_CRSFR ||
                     kind == fp::UL_OBS;
    if (fix && rec.leg[n].wptType() == db::WPT_USER) return true;
  }
  return false;
}

enum class Applied { Done, Held };

// The other unit's Active plan (flight 0), whole: with X-Link on it becomes this unit's when it is
// the later, else it is kept as the Remote plan. Held: a page is changing the Active plan.
Applied applyActive(const uint8_t* record, uint32_t stamp, uint32_t crc) {
  const uint8_t target = drv->own20 == 0 ? fp::FP_REM : fp::FP_ACT;
  // The other unit's empty Active plan says only that it has none: it never takes the place of
  // this unit's (a cleared plan comes as a delete).
  if (target == fp::FP_ACT && HrzComPlanEmpty(record)) {
    trace("Empty Active plan not applied\r\n");
    return Applied::Done;
  }
  if (target == fp::FP_ACT && !takesOthersActive(stamp, crc)) {
    keepOwnActive(stamp);
    return Applied::Done;
  }
  // A later Active plan than this unit's is not lost to the hold. The hold keeps the Active plan
  // for a page that changes it; the Remote plan (X-Link off) is no page's change and is stored
  // anyway, else the other unit's plan would be missing here until it changes it again.
  if (fp::HrzComHold != 0 && target == fp::FP_ACT) return Applied::Held;
  trace("Adding flight plan %d\r\n", fp::FP_ACT);
  if (drv->own20 == 1) fp::FpClearRem();
  if (fp::FpPutRecord(target, record)) {
    if (target == fp::FP_ACT) fp::FpSetActStamp(stamp);
    post(rt::PLS_RELIST, rt::kPlanProcess);
    post(rt::PROC_SIG_XLINK_REDRAW, rt::kProcProcess);
    postU32(rt::NAVEXE_SIG_FP_CHANGED, rt::kNavexeProcess, 0);
  }
  return Applied::Done;
}

void onPlanData() {
  const uint8_t* m = drv->rx;
  const uint8_t flight = m[8], chunk = m[9];
  const uint32_t stamp = rt::rdU32(m, 4), crc = rt::rdU32(m, 10);
  // Every plan chunk is acknowledged, applied or not, so that the sender's transfer completes.
  if (chunk >= kHrzComChunks) {
    trace("Chunk %d out of range", chunk);
    HrzComSendAK();
    return;
  }
  std::memcpy(drv->collect + chunk * kHrzComChunkBytes, m + 14, kHrzComChunkBytes);
  // The hold keeps the Active plan for a page that changes it; library plans are stored anyway.
  if (chunk + 1 == kHrzComChunks && isSharedFlight(flight) && rt::crc32(0, drv->collect, kHrzComPlanBytes) == crc &&
      db::DatabaseValid()) {
    if (flight == fp::FP_ACT) {
      // Its user waypoints are not all here yet (the other unit's set comes, or may come, once the
      // negotiation ends): expanded now it would lose the legs at them. It waits for them, and a
      // later plan or clear of the other unit's takes its place.
      if (HrzComWptsDue() && namesUserWaypoint(drv->collect)) {
        trace("Active plan kept until the user waypoints are here\r\n");
        std::memcpy(drv->keptRecord, drv->collect, kHrzComPlanBytes);
        drv->keptStamp = stamp;
        drv->keptCrc = crc;
        drv->kept = true;
        HrzComSendAK();
        return;
      }
      drv->kept = false;
      // A held plan's last chunk is left unanswered: the other unit sends it again once the hold
      // is over.
      if (applyActive(drv->collect, stamp, crc) == Applied::Held) {
        trace("Active plan held: asked again\r\n");
        return;
      }
      HrzComSendAK();
      return;
    }
    trace("Adding flight plan %d\r\n", flight);
    // A plan the other unit sent after its answer to this unit's last chunk was sent with this
    // unit's plan there (it keeps its own at the place and sends this one back from a free place):
    // it takes the place here as any other.
    if (isLibFlight(flight) && flight == drv->livePlan && !drv->liveAnswered &&
        rt::crc32(0, drv->record, kHrzComPlanBytes) != crc && crossedPlan(flight, stamp)) {
      HrzComSendAK();
      return;
    }
    if (isLibFlight(flight) && (drv->localChanges & bit(flight)) != 0 && !yieldLocalPlace(flight)) {
      // The library is full: nothing more is stored, and the pilot's plan stays. The other unit's
      // plan for the place is not stored; it is said, and the pilot's goes to the other unit once
      // the transfer is done.
      const std::string line = "cross-link: library full, the other unit's flight plan " + planName(drv->collect) +
                               " was not stored; the plan stored here stays";
      trace("%s", line.c_str());
      rt::reportDeviceLine(line);
      postU32(HRZ_SIG_FP_STORED, rt::kHrzcomProcess, stamp);
      HrzComSendAK();
      return;
    }
    if (fp::FpPutRecord(flight, drv->collect)) {
      postU32(HRZ_SIG_FP_STORED, rt::kHrzcomProcess, stamp);
      post(rt::PLS_RELIST, rt::kPlanProcess);
      post(rt::PROC_SIG_XLINK_REDRAW, rt::kProcProcess);
      postU32(rt::NAVEXE_SIG_FP_CHANGED, rt::kNavexeProcess, 0);
    }
  }
  HrzComSendAK();
}

void onPlanDelete() {
  const uint8_t* m = drv->rx;
  const uint8_t flight = m[8];
  if (!db::DatabaseValid()) return;
  if (flight == fp::FP_ACT) {
    // A page is changing the Active plan: the other unit's clear does not wipe it.
    if (fp::HrzComHold != 0) {
      trace("Delete of flight 0 held");
      return;
    }
    // The other unit's later change: a plan of its kept for its user waypoints is over.
    drv->kept = false;
    if (drv->own20 == 0) {
      fp::FpClearRem();
    } else if (!takesOthersActive(rt::rdU32(m, 4), 0)) {
      keepOwnActive(rt::rdU32(m, 4));
      return;
    } else {
      fp::FpClearAct();
      fp::FpSetActStamp(rt::rdU32(m, 4));
    }
  } else if (isLibFlight(flight)) {
    // A plan the pilot stored here during the transfer stays: it goes out once the transfer is done.
    // So does one the pilot changed here that is still going out: the other unit deleted it without
    // having it, and takes it as it comes.
    if (flight == drv->livePlan && !drv->liveAnswered) trace("Delete of flight %d crossed by its change here", flight);
    else if ((drv->localChanges & bit(flight)) == 0 || !holdsPlan(flight, drv->moved)) fp::FpLibDelete(flight);
  } else {
    trace("Delete of flight %d refused", flight);
    return;
  }
  // [14] tells a deletion from a stored plan: the cross-link process answers the deletions of a
  // library sync.
  uint8_t done[5] = {};
  rt::wrU32(done, 0, rt::rdU32(m, 4));
  done[4] = FP_KIND_DELETE;
  postBytes(HRZ_SIG_FP_STORED, rt::kHrzcomProcess, done, sizeof done);
  post(rt::PLS_RELIST, rt::kPlanProcess);
  post(rt::PROC_SIG_XLINK_REDRAW, rt::kProcProcess);
}

void onPlan() {
  const uint8_t* m = drv->rx;
  switch (m[3]) {
    case FP_KIND_DATA:
      onPlanData();
      break;
    case FP_KIND_DELETE:
      onPlanDelete();
      break;
    case FP_KIND_COMMENT:
      if (db::DatabaseValid() && isLibFlight(m[8])) {
        char text[kHrzComCommentBytes + 1] = {};
        std::memcpy(text, m + 14, kHrzComCommentBytes);
        fp::FpLibSetComment(m[8], text);
        postU32(HRZ_SIG_FP_STORED, rt::kHrzcomProcess, rt::rdU32(m, 4));
      }
      HrzComSendAK();
      break;
    case FP_KIND_STAMP: {
      // The stamp, then what the other unit's library is (the flight field) and whether the stamps
      // answer this unit's (the chunk field, kHrzStampsAnswer): see p_hrzcom.
      const uint8_t v[6] = {m[4], m[5], m[6], m[7], m[8], m[9]};
      postBytes(HRZ_SIG_FP_STAMP, rt::kHrzcomProcess, v, sizeof v);
      break;
    }
    case FP_KIND_TABLE:
      postBytes(HRZ_SIG_PLAN_TABLE, rt::kHrzcomProcess, m + 14, kHrzComPlanTableBytes);
      break;
    case FP_KIND_REQUEST:
      if (isSharedFlight(m[8])) postU8(HRZ_SELF_SEND_FLIGHT, rt::kHrzcomProcess, m[8]);
      break;
    default:
      break;
  }
}

void onWaypoint() {
  const uint8_t* m = drv->rx;
  const uint32_t stamp = rt::rdU32(m, 3);
  switch (m[7]) {
    case WP_STAMP:
      trace("Received TimeStamp:  %u\r\n", stamp);
      postU32(HRZ_SIG_WP_STAMP, rt::kHrzcomProcess, stamp);
      break;
    case WP_SYNC:
      trace("Received Synchronize Message.\r\n");
      post(HRZ_SIG_WP_SYNC, rt::kHrzcomProcess);
      break;
    case WP_ADD:
    case WP_DELETE: {
      trace(m[7] == WP_ADD ? "Adding New Waypoint.\r\n" : "Deleting Waypoint.\r\n");
      uint8_t* s = alloc(kHrzWpSignalBytes);
      if (!s) return;
      rt::wrU32(s, 10, stamp);
      std::memcpy(s + 14, m + 8, db::kUserWptRecBytes);
      rt::g2s_output(m[7] == WP_ADD ? HRZ_SIG_WP_ADD : HRZ_SIG_WP_DELETE, 0, rt::kHrzcomProcess, s);
      break;
    }
    default:
      break;
  }
}

void send(const uint8_t* bytes, size_t n) {
  if (drv->device == rt::kCioNoHandle) return;
  const rt::CioStatus status = rt::cioWrite(drv->device, bytes, static_cast<uint32_t>(n));
  if (status != rt::CIO_OK) trace("Unable to write to HRZ:%d\r\n", static_cast<int>(status));
}

}  // namespace

// ================================================================ messages

uint32_t HrzComMsgLength(uint8_t first, uint8_t second, uint8_t lengthByte) {
  switch (code(static_cast<char>(first), static_cast<char>(second))) {
    case code('A', 'K'): return kAkLength;
    case code('A', 'L'): return kAlLength;
    case code('B', 'C'): return kBcLength;
    case code('F', 'P'): return kFpLength;
    case code('H', 'B'): return kHbLength;
    case code('W', 'P'): return kWpLength;
    case code('G', 'T'):
    case code('G', 'R'):
      // The id, the length byte and at least one byte of the relayed frame.
      return lengthByte >= 4 ? lengthByte : 0;
    default: return 0;
  }
}

uint8_t HrzComSum(const uint8_t* bytes, size_t count) {
  unsigned sum = 0;
  for (size_t i = 0; i < count; ++i) sum += bytes[i];
  return static_cast<uint8_t>(sum);
}

bool HrzComPlanEmpty(const uint8_t* record) {
  const auto kind = [&](uint8_t leg) { return record[fp::kRecLegsAt + leg * sizeof(fp::UiLeg)]; };
  return kind(fp::UI_ORIGIN) == fp::UL_EMPTY && kind(fp::UI_DEST) == fp::UL_EMPTY;
}

// ================================================================ sends

int HrzComSendMsg(uint8_t* buffer, uint32_t n) {
  uint8_t out[kHrzComRxBytes + 8];
  if (n + 4 > sizeof out) return rt::CIO_WRITE_ERROR;
  out[0] = kStar;
  std::memcpy(out + 1, buffer + 1, n);
  const uint8_t sum = HrzComSum(out, n + 1);
  static const char kHex[] = "0123456789ABCDEF";
  out[n + 1] = static_cast<uint8_t>(kHex[sum >> 4]);
  out[n + 2] = static_cast<uint8_t>(kHex[sum & 15]);
  out[n + 3] = kCr;
  if (drv->device == rt::kCioNoHandle) return rt::CIO_BAD_HANDLE;
  const rt::CioStatus status = rt::cioWrite(drv->device, out, n + 4);
  if (status != rt::CIO_OK) trace("Unable to write to HRZ:%d\r\n", static_cast<int>(status));
  return status;
}

void HrzComSendHB(uint8_t b14, uint8_t b15, uint8_t b16, uint8_t b17, uint8_t b18, uint8_t b19, uint8_t b20,
                  uint8_t b21) {
  uint8_t m[32] = {};
  const uint8_t* s = drv->data.b + HRZComData::kOwnSerial;
  std::snprintf(reinterpret_cast<char*>(m), sizeof m, "*HB %c%c%c%c%c%c%c%c%c%c00    ", s[0], s[1], s[2], s[3], s[4],
                s[5], s[6], s[7], s[8], s[9]);
  const uint8_t status[8] = {b14, b15, b16, b17, b18, b19, b20, b21};
  std::memcpy(m + 14, status, sizeof status);
  drv->own14 = b14;
  drv->own18 = b18;
  drv->own20 = b20;
  HrzComSendMsg(m, kHbLength);
}

void HrzComSendAL(float pressureAltFt, float baroAltFt, uint8_t source) {
  // Whole feet, halves away from zero, held to the five digits of the field.
  auto feet = [](float v) {
    if (!std::isfinite(v)) return 0L;
    const long f = std::lround(v);
    return f > 99999 ? 99999L : f < -99999 ? -99999L : f;
  };
  const char letter = source == 1 ? 'A' : source == 2 ? 'E' : source == 3 ? 'X' : 'I';
  uint8_t m[32] = {};
  std::snprintf(reinterpret_cast<char*>(m), sizeof m, "*AL %+06ld,%+06ld,%c", feet(pressureAltFt), feet(baroAltFt),
                letter);
  HrzComSendMsg(m, kAlLength);
}

void HrzComSendBC(float baro, uint32_t source) {
  const char letter = source == 0 ? 'P' : source == 1 ? 'S' : source == 2 ? 'C' : source == 3 ? 'X' : 'M';
  uint8_t m[48] = {};
  std::snprintf(reinterpret_cast<char*>(m), sizeof m, "*BC %02.2f,%c", std::isfinite(baro) ? static_cast<double>(baro) : 0.0,
                letter);
  HrzComSendMsg(m, kBcLength);
}

int HrzComSendWP(uint32_t stamp, uint32_t code, const db::UserWptRec* entry) {
  uint8_t m[kWpLength + 1] = {'*', 'W', 'P'};
  rt::wrU32(m, 3, stamp);
  if (code == WP_BULK_START || code == WP_BULK_NEXT || code == WP_BULK_AGAIN) {
    if (code == WP_BULK_START) drv->wptIndex = 0;
    else if (code == WP_BULK_NEXT && drv->wptIndex < static_cast<int16_t>(db::kUserSlots)) ++drv->wptIndex;
    db::UserWptRec rec;
    while (drv->wptIndex < static_cast<int16_t>(db::kUserSlots)) {
      if (db::UserWptGetRec(db::UserSlotKey(static_cast<uint32_t>(drv->wptIndex)), &rec) && db::UserWptRecUsed(&rec)) break;
      ++drv->wptIndex;
    }
    if (drv->wptIndex >= static_cast<int16_t>(db::kUserSlots)) return 1;
    m[7] = WP_ADD;
    std::memcpy(m + 8, rec.bytes, db::kUserWptRecBytes);
  } else {
    m[7] = static_cast<uint8_t>(code);
    if (entry) std::memcpy(m + 8, entry->bytes, db::kUserWptRecBytes);
  }
  HrzComSendMsg(m, kWpLength);
  return 0;
}

void HrzComSendAK() {
  uint8_t m[3] = {'*', 'A', 'K'};
  HrzComSendMsg(m, kAkLength);
}

int HrzComSendFP(uint32_t stamp, uint32_t kind, uint8_t flight, uint8_t chunk) {
  static uint8_t m[kFpLength + 1];
  std::memset(m, 0, sizeof m);
  m[0] = '*';
  m[1] = 'F';
  m[2] = 'P';
  m[3] = static_cast<uint8_t>(kind);
  rt::wrU32(m, 4, stamp);
  m[8] = flight;
  m[9] = chunk;
  if (kind == FP_KIND_DATA) {
    if (flight > fp::FP_LIB_LAST) return 1;
    // A transfer starts at chunk 0 from the plan as it is then: the copy of a transfer that was
    // cut short (the link lost) is not sent again as if it were the plan.
    if (flight != drv->lastFlight || chunk == 0) {
      fp::FpGetRecord(flight, drv->record);
      drv->recordCrc = rt::crc32(0, drv->record, kHrzComPlanBytes);
      drv->lastFlight = flight;
    }
    if (static_cast<size_t>(chunk) * kHrzComChunkBytes >= kHrzComPlanBytes) {
      drv->lastFlight = 255;
      return 1;
    }
    std::memcpy(m + 14, drv->record + chunk * kHrzComChunkBytes, kHrzComChunkBytes);
    if (flight == drv->livePlan && chunk + 1 == kHrzComChunks) drv->liveLastSent = true;
  }
  rt::wrU32(m, 10, drv->recordCrc);
  HrzComSendMsg(m, kFpLength);
  return 0;
}

void HrzComSendPlanComment(uint8_t flight, const char* text) {
  static uint8_t m[kFpLength + 1];
  std::memset(m, 0, sizeof m);
  m[0] = '*';
  m[1] = 'F';
  m[2] = 'P';
  m[3] = FP_KIND_COMMENT;
  m[8] = flight;
  if (text) std::memcpy(m + 14, text, strnlen(text, kHrzComCommentBytes));
  HrzComSendMsg(m, kFpLength);
}

void HrzComSendPlanTable(const uint8_t* table) {
  static uint8_t m[kFpLength + 1];
  std::memset(m, 0, sizeof m);
  m[0] = '*';
  m[1] = 'F';
  m[2] = 'P';
  m[3] = FP_KIND_TABLE;
  if (table) std::memcpy(m + 14, table, kHrzComPlanTableBytes);
  HrzComSendMsg(m, kFpLength);
}

void HrzComWrite(const uint8_t* buffer, size_t length) {
  if (buffer && length) send(buffer, length);
}

// ================================================================ start and receive

int HrzComInit() {
  uint8_t serial[radio::kSerialNumberBytes];
  const int err = rt::E2PromRead(serial, kSerialElement);
  if (err != 0) {
    trace("Unable to read serial number, using default 0, err:%d.\r\n", err);
    std::memset(serial, '0', sizeof serial);
  }
  std::memcpy(drv->data.b + HRZComData::kOwnSerial, serial, sizeof serial);
  // The status this unit's first heartbeat will carry: a plan that comes before that heartbeat
  // went out is placed by it, as every later one (with 0 the Active plan would land as Remote).
  uint8_t xlinkStatus = 0;
  if (rt::E2PromRead(&xlinkStatus, rt::XLINK_STATUS) == 0) drv->own20 = xlinkStatus;
  if (rt::osQueueCreate("HRZCOM", kHrzComQueue, 1024, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY) != rt::OS_SUCCESS)
    rt::errReport(1, 0, "F000", "hrzcom", __LINE__, "Cannot create HRZCOM Queue");
  rt::ShareCommonData(rt::CD_XLINK, drv->data.b, drv->store.b, HRZComData::kBytes, kHrzComItemTimeoutMs);
  clearRx();
  drv->replayCount = 0;
  rt::CioStatus status = rt::CIO_OK;
  drv->device = rt::cioOpen("HRZCOM", HrzComRxCallback, &status);
  if (drv->device == rt::kCioNoHandle || status != rt::CIO_OK) {
    trace("HRZCOM: open error %d handle:%08X", static_cast<int>(status), drv->device);
    drv->device = rt::kCioNoHandle;
    return 0;
  }
  if (rt::osTaskCreate("hrzcom", HrzComRxTask, kHrzComTaskId, kHrzComTaskPriority) != rt::OS_SUCCESS)
    rt::errReport(1, 0, "F000", "hrzcom", __LINE__, "Cannot create hrzcom Task");
  drv->data.setF32(HRZComData::kOtherBaro, 29.92f);
  drv->data.setU32(HRZComData::kOtherBaroSource, 4);
  drv->data.setU8(HRZComData::kOtherAltSource, 4);
  rt::UpdateCommonData(rt::CD_XLINK);
  fp::HrzComReleaseRx();
  return 1;
}

int HrzComRxCallback(const uint8_t* bytes, int count, int) {
  for (int i = 0; i < count; ++i) {
    // Once bytes wait in the spill, the later ones go behind them.
    if (drv->spillCount == 0) {
      const rt::QWord word = bytes[i];
      if (rt::osQueueSend(kHrzComQueue, &word, 1, rt::OS_NO_SUSPEND) == rt::OS_SUCCESS) continue;
    }
    if (drv->spillCount == kHrzComSpillBytes) {
      if (!drv->spillOverrun)
        rt::errReport(1, 0, "F000", "hrzcom", __LINE__, "Cannot post to HRZCOM Receive Queue");
      drv->spillOverrun = true;
      continue;
    }
    drv->spill[(drv->spillHead + drv->spillCount++) % kHrzComSpillBytes] = bytes[i];
  }
  return 0;
}

bool HrzComRxNext(uint8_t* byte) {
  rt::QWord word = 0;
  if (rt::osQueueReceive(kHrzComQueue, 1, &word, rt::OS_NO_SUSPEND) == rt::OS_SUCCESS) {
    *byte = static_cast<uint8_t>(word);
    return true;
  }
  if (drv->spillCount == 0) return false;
  *byte = drv->spill[drv->spillHead];
  drv->spillHead = (drv->spillHead + 1) % kHrzComSpillBytes;
  if (--drv->spillCount == 0) drv->spillOverrun = false;
  return true;
}

void HrzComRxTask() {
  for (;;) {
    uint8_t byte = 0;
    // Nothing waits anywhere: the next byte comes through the queue.
    if (!HrzComRxNext(&byte)) {
      rt::QWord word = 0;
      if (rt::osQueueReceive(kHrzComQueue, 1, &word, rt::OS_SUSPEND) != rt::OS_SUCCESS) {
        trace("HRZCOM queue receive error");
        continue;
      }
      byte = static_cast<uint8_t>(word);
    }
    HrzComRxDispatchByte(byte);
  }
}

void HrzComRxDispatchByte(uint8_t byte) {
  if (HrzComRxByte(byte)) HrzComDispatch();
  while (HrzComRxPending())
    if (HrzComRxReplay()) HrzComDispatch();
}

int HrzComRxByte(uint8_t byte) {
  if (drv->count == 0 && byte != kStar && byte != kHash) return 0;
  if (drv->count >= kHrzComRxBytes) clearRx();  // a frame handed over and not dispatched
  drv->rx[drv->count++] = byte;
  const size_t count = drv->count;
  bool complete = false;
  if (drv->rx[0] == kHash) {
    complete = byte == kCr;
    if (!complete && count >= kHrzComRxBytes) {
      trace("Frame without end dropped");
      resync();
      return 0;
    }
  } else if (count >= 4) {
    // The length is known from the id (and, for relayed frames, the byte after it): a frame whose
    // CR is not where its length puts it was cut short or garbled.
    const uint32_t n = HrzComMsgLength(drv->rx[1], drv->rx[2], drv->rx[3]);
    if (n == 0 || (count == n + 4 && byte != kCr) || !headerPlausible(count)) {
      trace("Frame %c%c%c broken", drv->rx[0], drv->rx[1], drv->rx[2]);
      resync();
      return 0;
    }
    complete = count == n + 4;
  }
  if (!complete) return 0;
  // '#', at least an id, the two sum digits and CR.
  if (drv->rx[0] == kHash && count < 6) {
    resync();
    return 0;
  }
  const int hi = hexDigit(drv->rx[count - 3]), lo = hexDigit(drv->rx[count - 2]);
  const uint8_t calc = HrzComSum(drv->rx, count - 3);
  if (hi < 0 || lo < 0 || calc != static_cast<uint8_t>(hi << 4 | lo)) {
    trace("Checksum CALC:%02X != RCVD:%c%c for %c%c%c", calc, drv->rx[count - 3], drv->rx[count - 2], drv->rx[0],
          drv->rx[1], drv->rx[2]);
    resync();
    return 0;
  }
  ++drv->frames;
  return 1;
}

int HrzComRxReplay() {
  while (drv->replayCount > 0) {
    const uint8_t byte = drv->replay[0];
    --drv->replayCount;
    std::memmove(drv->replay, drv->replay + 1, drv->replayCount);
    if (HrzComRxByte(byte)) return 1;
  }
  return 0;
}

bool HrzComRxPending() { return drv->replayCount > 0; }

void HrzComDispatch() {
  const uint8_t* m = drv->rx;
  const bool star = m[0] == kStar;
  bool publish = true;
  const uint16_t id = code(static_cast<char>(m[1]), static_cast<char>(m[2]));
  char idText[3] = {static_cast<char>(m[1]), static_cast<char>(m[2]), 0};
  if (star) {
    switch (id) {
      case code('H', 'B'): onHeartbeat(); break;
      case code('A', 'L'): onAltitudes(); break;
      case code('B', 'C'): onBaro(); break;
      case code('A', 'K'):
        // Read here, in the order of the frames: the process takes the answer later, maybe after
        // frames that came behind it.
        if (drv->liveLastSent) drv->liveAnswered = true;
        post(HRZ_SIG_ACK, rt::kHrzcomProcess);
        trace("Received ACK.\r\n");
        break;
      case code('F', 'P'): onPlan(); break;
      case code('W', 'P'): onWaypoint(); break;
      case code('G', 'T'):
        trace("Forwarding TKR XPDR [%d] message", m[5]);
        radio::XpdrHrzComCmd(m + 4, static_cast<size_t>(m[3] - 3));
        break;
      case code('G', 'R'):
        trace("Forwarding RX TKR XPDR [%d] message", m[5]);
        radio::XpdrHrzComReply(m + 4, static_cast<size_t>(m[3] - 3));
        break;
      default:
        trace("Unknown Message ID %s", idText);
        publish = false;
        break;
    }
  } else {
    switch (id) {
      case code('M', 'D'):
      case code('S', 'W'):
        trace("Forwarding XPDR %s message", idText);
        radio::XpdrHrzComCmd(m, drv->count);
        break;
      case code('R', 'S'):
      case code('A', 'L'):
        trace("Ignoring XPDR %s message", idText);
        break;
      default:
        trace("Unknown Message ID %s", idText);
        publish = false;
        break;
    }
  }
  if (publish) rt::UpdateCommonData(rt::CD_XLINK);
  clearRx();
}

void HrzComOwnStatus(uint8_t status) {
  drv->own20 = status;
  drv->statusPending = true;
  drv->statusUnechoed = 0;
}

bool HrzComStatusPending() { return drv->statusPending; }

void HrzComLocalChange(uint8_t flight) {
  if (isLibFlight(flight)) drv->localChanges |= bit(flight);
}

uint64_t HrzComTakeLocalChanges() {
  const uint64_t changes = drv->localChanges;
  drv->localChanges = 0;
  return changes;
}

uint64_t HrzComLocalChanges() { return drv->localChanges; }

bool HrzComHasKeptActive() { return drv->kept; }

void HrzComDropKeptActive() {
  if (drv->kept) trace("Kept Active plan dropped with the link\r\n");
  drv->kept = false;
}

void HrzComApplyKeptActive() {
  if (!drv->kept || applyActive(drv->keptRecord, drv->keptStamp, drv->keptCrc) == Applied::Held) return;
  drv->kept = false;
}

// The stamp of the Active plan held: the time of the change that made it, here or on the other
// unit (0: none known, any plan of the other unit's takes its place). It is kept with the plan
// in its file, so that a unit switched off and on tells the time of its plan's change still.
void HrzComSetActiveStamp(uint32_t stamp, bool saveNow) {
  // With X-Link on, a change of the Active plan here while the other unit's is kept for its user
  // waypoints comes after that plan: it replaces it, and counts as the later also when this unit's
  // clock is behind.
  if (stamp != 0 && drv->kept && drv->own20 != 0) {
    trace("Kept Active plan replaced by this unit's change\r\n");
    drv->kept = false;
    if (stamp <= drv->keptStamp) stamp = drv->keptStamp == UINT32_MAX ? UINT32_MAX : drv->keptStamp + 1;
  }
  fp::FpSetActStamp(stamp, saveNow);
}
uint32_t HrzComActiveStamp() { return fp::FpActStamp(); }
void HrzComLivePlan(uint8_t flight) {
  drv->livePlan = isLibFlight(flight) ? flight : 255;
  drv->liveLastSent = false;
  drv->liveAnswered = false;
}

const HRZComData& HrzComData() { return drv->data; }
uint32_t HrzComFramesReceived() { return drv->frames; }

void HrzComReset() {
  delete drv;
  drv = new Driver{};
}

}  // namespace avionics
