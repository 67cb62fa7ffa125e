// Flight slots, plan records, the leg chain, the library free list, the check and re-expansion
// of a plan, and the manager's start-up.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "flightplan/fp.h"
#include "flightplan/fp_console.h"
#include "flightplan/hrzcom_hold.h"
#include "runtime/cdts.h"
#include "runtime/file_store.h"
#include "runtime/msg_slots.h"
#include "runtime/os.h"
#include "runtime/port/fs_port.h"
#include "runtime/port/hw.h"
#include "runtime/port/scheduler.h"
#include "runtime/sdl.h"

namespace fp {

const char* const kUiLegKindNames[kUiLegKindMax + 1] = {
    "empty", "orgin", "dest", "alt",   "wpt",  "prleg", "dpart", "arivl", "aprch",
    "airwy", "dirct", "crsto", "crsfr", "obs", "hold",  "disco", ""};

uint32_t FpHeaderClass(uint8_t kind) {
  switch (kind) {
    case UL_DPART: return 2;
    case UL_ARIVL: return 3;
    case UL_APRCH: return 1;
    case UL_AIRWY: return 4;
    default: return 0;
  }
}

uint32_t FpIsWptKind(uint8_t kind) {
  switch (kind) {
    case UL_ORGIN: case UL_DEST: case UL_ALT: case UL_WPT:
    case UL_DIRCT: case UL_CRSTO: case UL_CRSFR: case UL_OBS:
      return 1;
    default:
      return 0;
  }
}

// ---------------------------------------------------------------- shared state
uint32_t FpPlanFiles = 0;
uint32_t FpInitialised = 0;
uint8_t FpNavRevision = 0;
int8_t FpPtkOffset = 0;
uint32_t FpBaroAckTime = 0;
uint32_t FpModChanged[kUiLegs] = {};
uint32_t FpModHoldChanged = 0;
uint32_t FpModNewRoute = 0;
uint32_t FpGpsSem = 0, FpNavSem = 0;
int (*FpReloadHeaderHook)(FlightSlot* slot, uint8_t header, int match) = nullptr;

namespace {

FlightSlot gSlots[kFpSlots];
PlanRecord gAct, gMod, gRem, gScr;
PlanLibrary gLib;

// Common data copies (subscriber 40).
rt::AltitudeData gAltitude;
rt::GpsData gGps;
uint8_t gGuidance[157];

// The manager's lock.
constexpr int kNobody = -2;
constexpr int kOutside = -1;
struct Lock {
  int owner = kNobody;
  int depth = 0;
  rt::WaitList waiters;
};
Lock gLock;

int callerId() {
  rt::Scheduler* s = rt::sched();
  const int t = s ? s->currentTask() : -1;
  return t >= 0 ? t : kOutside;
}

bool lockTake() {
  const int me = callerId();
  if (gLock.depth == 0 || gLock.owner == me) {
    gLock.owner = me;
    ++gLock.depth;
    return true;
  }
  rt::Scheduler* s = rt::sched();
  if (me == kOutside || !s) return false;  // cannot block: not a task
  while (gLock.depth != 0) s->wait(gLock.waiters);
  gLock.owner = me;
  gLock.depth = 1;
  return true;
}

bool lockGive() {
  if (gLock.depth == 0 || gLock.owner != callerId()) return false;
  if (--gLock.depth == 0) {
    gLock.owner = kNobody;
    rt::Scheduler* s = rt::sched();
    if (s && !gLock.waiters.empty()) s->wakeOne(gLock.waiters);
  }
  return true;
}

void trace(const char* text) { rt::dbgTrace(2, "F000", "fp", 0, "%s", text); }

// Why a plan file that read well is set aside.
constexpr const char* kNotAPlan = "not a consistent flight plan";

}  // namespace

FlightSlot& FpSlot(int index) { return gSlots[index >= 0 && index < kFpSlots ? index : 0]; }
PlanRecord& FpActRecord() { return gAct; }
PlanRecord& FpModRecord() { return gMod; }
PlanRecord& FpRemRecord() { return gRem; }
PlanLibrary& FpLibrary() { return gLib; }

// ---------------------------------------------------------------- lock
void FpLock() {
  if (!lockTake()) trace("Failed to obtain semaphore for library flights\r\n");
}
void FpUnlock() {
  if (!lockGive()) trace("Failed to release semaphore\r\n");
}
int FpLockDepth() { return gLock.depth; }

void FpLibLock() {
  if (!lockTake()) trace("Failed to obtain semaphore for library flights\r\n");
}
void FpLibUnlock() { FpUnlock(); }

// ---------------------------------------------------------------- common data and signals
bool FpReadGps(Semicircles* lat, Semicircles* lon) {
  rt::GetCommonData(rt::CD_GPS, kFpCommonDataReader);
  if (lat) *lat = gGps.lat();
  if (lon) *lon = gGps.lon();
  return gGps.valid();
}

const rt::AltitudeData& FpAltitudeData() {
  rt::GetCommonData(rt::CD_ALTITUDE, kFpCommonDataReader);
  return gAltitude;
}
const rt::GpsData& FpGpsData() {
  rt::GetCommonData(rt::CD_GPS, kFpCommonDataReader);
  return gGps;
}
const uint8_t* FpGuidanceData() {
  rt::GetCommonData(rt::CD_GUIDANCE, kFpCommonDataReader);
  return gGuidance;
}

namespace {
void sendBlock(uint32_t signal, rt::ProcessId to, uint8_t* block) {
  if (!block) {
    rt::errReport(1, 0, "F000", "fp", __LINE__, "MEMORY ALLOC ERROR");
    return;
  }
  rt::g2s_output(signal, 0, to, block);
}
}  // namespace

void FpSendNavChanged(uint32_t value) {
  uint8_t* s = rt::g2s_alloc(14);
  if (s) rt::wrU32(s, 10, value);
  sendBlock(rt::NAVEXE_SIG_FP_CHANGED, rt::kNavexeProcess, s);
}

void FpSendPlanChanged(uint16_t seconds) {
  uint8_t* s = rt::g2s_alloc(12);
  if (s) rt::wrU16(s, 10, seconds);
  sendBlock(rt::PLS_PLAN_CHANGED, rt::kPlanProcess, s);
}

void FpSendMsgPost(uint8_t slot, uint8_t kind, uint8_t action) {
  uint8_t* s = rt::g2s_alloc(rt::kMsgPostSize);
  if (s) {
    s[10] = slot;
    s[11] = kind;
    s[12] = action;
  }
  sendBlock(rt::MSG_SIG_POST, rt::kMsgProcess, s);
}

// ---------------------------------------------------------------- records and the chain
void FpRecordInitNew(PlanRecord* rec) {
  std::memset(rec->word0, 0, 4);
  std::memset(rec->word4, 0, 4);
  for (auto& l : rec->leg) l.setKind(UL_EMPTY);
  std::memset(rec->next, kNoLeg, kUiLegs);
  std::memset(rec->prev, kNoLeg, kUiLegs);
  std::memset(rec->owner, kNoLeg, kUiLegs);
  rec->next[UI_ORIGIN] = UI_DEST;
  rec->prev[UI_DEST] = UI_ORIGIN;
  rec->alternate[0] = 0;
  rec->tail[0] = 0;
}

bool FpRecordLinksValid(const PlanRecord* rec) {
  auto ok = [](uint8_t n) { return n < kUiLegs || n == kNoLeg; };
  if (rec->alternate[0] != UL_EMPTY && rec->alternate[0] != UL_ALT) return false;
  for (int i = 0; i < kUiLegs; ++i) {
    const uint8_t k = rec->leg[i].kind();
    if (k > kUiLegKindMax) return false;
    if (!ok(rec->next[i]) || !ok(rec->prev[i]) || !ok(rec->owner[i])) return false;
    if (FpHeaderClass(k) && (!ok(rec->leg[i].first()) || !ok(rec->leg[i].last()))) return false;
  }
  return true;
}

uint8_t FpPopFreeLeg(FlightSlot* slot) {
  while (slot->freeCount > 0) {
    const uint8_t n = slot->freeList[--slot->freeCount];
    if (n >= kFirstFreeLeg && n < kUiLegs) return n;
  }
  return kNoLeg;
}

void FpLinkAfter(FlightSlot* slot, uint8_t after, uint8_t n) {
  PlanRecord* r = slot->rec;
  if (after >= kUiLegs || n >= kUiLegs) return;
  const uint8_t follow = r->next[after];
  r->next[n] = follow;
  r->prev[n] = after;
  r->owner[n] = r->owner[after];
  r->next[after] = n;
  if (follow < kUiLegs) {
    r->prev[follow] = n;
  } else if (r->owner[after] < kUiLegs) {
    // n is the new end of a sub-chain.
    UiLeg& h = r->leg[r->owner[after]];
    if (h.last() == after) h.setLast(n);
  }
}

uint8_t FpWalkNext(const PlanRecord* r, uint8_t n) {
  if (n >= kUiLegs) return kNoLeg;
  if (FpHeaderClass(r->leg[n].kind())) {
    const uint8_t f = r->leg[n].first();
    if (f < kUiLegs) return f;
    return r->next[n] < kUiLegs ? r->next[n] : kNoLeg;
  }
  if (r->next[n] < kUiLegs) return r->next[n];
  const uint8_t o = r->owner[n];
  if (o < kUiLegs && r->next[o] < kUiLegs) return r->next[o];
  return kNoLeg;
}

void FpRebuildFreeList(FlightSlot* slot) {
  const PlanRecord* r = slot->rec;
  slot->freeCount = 0;
  for (int i = kFirstFreeLeg; i < kUiLegs; ++i)
    if (r->prev[i] == kNoLeg && r->next[i] == kNoLeg && r->leg[i].kind() == UL_EMPTY)
      slot->freeList[slot->freeCount++] = static_cast<uint8_t>(i);
}

void FpBackup(FlightSlot* slot) {
  std::memcpy(slot->backup.rec, slot->rec, kPlanCopyBytes);
  std::memcpy(slot->backup.freeList, slot->freeList, kUiLegs);
  slot->backup.freeCount = slot->freeCount;
}

void FpRestore(FlightSlot* slot) {
  std::memcpy(slot->rec, slot->backup.rec, kPlanCopyBytes);
  std::memcpy(slot->freeList, slot->backup.freeList, kUiLegs);
  slot->freeCount = slot->backup.freeCount;
}

// ---------------------------------------------------------------- slots
FlightId FpSlotFlightId(const FlightSlot* slot) {
  if (!slot) return FP_NONE;
  if (slot->index < kLibSlot) return slot->index;
  return gLib.expanded < kLibPlans ? static_cast<FlightId>(FP_LIB_FIRST + gLib.expanded) : FP_NONE;
}

FlightSlot* GetFlight(FlightId id) {
  if (!FpIsValidId(id)) {
    rt::dbgTrace(2, "F000", "fp", __LINE__, "Failed to obtain semaphore for flight %d\r\n", id);
    return nullptr;
  }
  if (id < FP_LIB_FIRST) {
    if (!lockTake()) rt::dbgTrace(2, "F000", "fp", __LINE__, "Failed to obtain semaphore for flight %d\r\n", id);
    return &gSlots[id];
  }
  if (!lockTake()) trace("Failed to obtain semaphore for library flight\r\n");
  FlightSlot* s = &gSlots[kLibSlot];
  const uint8_t index = static_cast<uint8_t>(id - FP_LIB_FIRST);
  if (gLib.expanded != index) {
    s->rec = &gLib.plan[index];
    s->tail = nullptr;
    s->cur = 0;
    if (FpExpandFlight(s, 0, 1) == FP_EXPAND_CORRUPT) {
      // The plan is emptied in place; whether it counts as free does not change (a plan in use
      // stays allocated, a free one stays on the free list exactly once).
      FpRecordInitNew(s->rec);
      FpExpandFlight(s, 0, 1);
    }
    BuildNavFp(s);
    gLib.expanded = index;
  }
  return s;
}

void ReleaseFlight(FlightSlot*) {
  if (!lockGive()) trace("Failed to release semaphore\r\n");
}

// ---------------------------------------------------------------- library free list
uint8_t FpLibFreeCount() { return gLib.freeCount; }

bool FpLibIsFree(uint8_t index) {
  for (int i = 0; i < gLib.freeCount; ++i)
    if (gLib.freeList[i] == index) return true;
  return false;
}

bool FpLibTakeFree(uint8_t index) {
  for (int i = 0; i < gLib.freeCount; ++i) {
    if (gLib.freeList[i] == index) {
      gLib.freeList[i] = gLib.freeList[--gLib.freeCount];
      return true;
    }
  }
  return false;
}

bool FpLibPushFree(uint8_t index) {
  if (index >= kLibPlans || FpLibIsFree(index) || gLib.freeCount >= kLibPlans) return false;
  gLib.freeList[gLib.freeCount++] = index;
  return true;
}

FlightId FpLibNewPlan() {
  while (gLib.freeCount > 0) {
    const uint8_t index = gLib.freeList[--gLib.freeCount];
    if (index >= kLibPlans) continue;
    PlanRecord* r = &gLib.plan[index];
    FpRecordInitNew(r);
    std::memset(r->tail, 0, sizeof r->tail);
    if (gLib.expanded == index) gLib.expanded = kNoLeg;
    return static_cast<FlightId>(FP_LIB_FIRST + index);
  }
  return FP_NONE;
}

FlightId FpLibAlloc() {
  FpLibLock();
  const FlightId id = gLib.freeCount ? FpLibNewPlan() : FP_NONE;
  FpLibUnlock();
  return id;
}

void FpLibDelete(FlightId id) {
  if (!FpIsLibId(id)) return;
  const uint8_t index = static_cast<uint8_t>(id - FP_LIB_FIRST);
  FpLibLock();
  if (gLib.expanded == index) gLib.expanded = kNoLeg;
  PlanRecord* r = &gLib.plan[index];
  r->leg[UI_ORIGIN].setKind(UL_EMPTY);
  r->leg[UI_DEST].setKind(UL_EMPTY);
  FpLibPushFree(index);  // a plan already free is not pushed twice
  FpSaveLib(id);
  FpLibUnlock();
}

void FpLibSetComment(FlightId id, const char* text) {
  if (!FpIsLibId(id) || !text) return;
  FpLibLock();
  char* c = gLib.plan[id - FP_LIB_FIRST].comment();
  // All 17 characters are the comment's (readers take it as a fixed field, not a C string);
  // trailing blanks become NULs.
  std::memset(c, 0, kCommentBytes);
  for (std::size_t i = 0; i < kCommentBytes && text[i]; ++i) c[i] = text[i];
  for (int i = static_cast<int>(kCommentBytes) - 1; i >= 0 && (c[i] == ' ' || c[i] == 0); --i) c[i] = 0;
  FpLibUnlock();
}

// ---------------------------------------------------------------- expansion
namespace {

// Frees a UI leg (kind 0, links 255); a free leg goes back on the free list.
void freeLeg(FlightSlot* s, uint8_t n) {
  PlanRecord* r = s->rec;
  r->leg[n].setKind(UL_EMPTY);
  r->next[n] = r->prev[n] = r->owner[n] = kNoLeg;
  if (n >= kFirstFreeLeg && s->freeCount < kUiLegs) s->freeList[s->freeCount++] = n;
}

// Removes header h with its owned legs and puts a discontinuity in its place.
void replaceHeaderByDisco(FlightSlot* s, uint8_t h) {
  PlanRecord* r = s->rec;
  const uint8_t before = r->prev[h], after = r->next[h];
  uint8_t n = r->leg[h].first();
  for (int steps = 0; n < kUiLegs && steps < kUiLegs; ++steps) {
    const uint8_t nx = r->next[n];
    freeLeg(s, n);
    n = nx;
  }
  freeLeg(s, h);
  const uint8_t d = FpPopFreeLeg(s);
  if (d == kNoLeg) {  // cannot happen: the header's own legs were freed, or h itself
    if (before < kUiLegs) r->next[before] = after;
    if (after < kUiLegs) r->prev[after] = before;
    return;
  }
  r->leg[d].setKind(UL_DISCO);
  r->next[d] = after;
  r->prev[d] = before;
  r->owner[d] = kNoLeg;
  if (before < kUiLegs) r->next[before] = d;
  if (after < kUiLegs) r->prev[after] = d;
  FpBuildNavLeg(s, d, 0);
}

// Reload of an airway while no loader is installed: its legs are fixes and are found again in
// the database one by one. Procedure legs cannot be rebuilt without the procedure loader.
int defaultReload(FlightSlot* s, uint8_t h) {
  PlanRecord* r = s->rec;
  if (r->leg[h].kind() != UL_AIRWY) return 0;
  uint8_t n = r->leg[h].first();
  for (int steps = 0; n < kUiLegs && steps < kUiLegs; ++steps, n = r->next[n]) {
    if (!FpIsWptKind(r->leg[n].kind())) return 0;
    if (!FpBuildNavLeg(s, n, FpUiLegKey(s, n))) return 0;
    if (s->navLeg(n).type() == NL_DSC) return 0;
  }
  return FpBuildNavLeg(s, h, 0);
}

// A leg in a header's sub-chain whose 32 bytes equal `contents` (255 none).
uint8_t findOwned(const PlanRecord* r, uint8_t h, const UiLeg& contents) {
  if (h >= kUiLegs || !FpHeaderClass(r->leg[h].kind())) return kNoLeg;
  uint8_t n = r->leg[h].first();
  for (int steps = 0; n < kUiLegs && steps < kUiLegs; ++steps, n = r->next[n])
    if (r->owner[n] == h && std::memcmp(r->leg[n].b, contents.b, sizeof contents.b) == 0) return n;
  return kNoLeg;
}

// Whether a leg of that kind may stand at that place of the chain: only these are ever flown,
// so a record holding another kind there (from a file or the cross-link) is corrupt rather than
// a leg navigation would fly from a zeroed nav leg.
bool kindFits(uint8_t n, uint8_t kind, bool owned) {
  if (owned) return kind == UL_PRLEG || kind == UL_WPT || kind == UL_DISCO;
  switch (n) {
    case UI_ORIGIN: return kind == UL_ORGIN || kind == UL_EMPTY;
    case UI_DEST: return kind == UL_DEST || kind == UL_EMPTY;
    default: return kind == UL_WPT || kind == UL_DISCO;  // headers are checked apart
  }
}

// The two legs outside the chain: UI leg 5 holds the direct-to, course, OBS or vectors-to-final
// leg and UI leg 6 the hold, each flown when active. Any other kind there would be flown from a
// nav leg its builder never writes.
bool specialLegsFit(const PlanRecord* r) {
  switch (r->leg[UI_DIRECT].kind()) {
    case UL_EMPTY: case UL_DIRCT: case UL_CRSTO: case UL_CRSFR: case UL_OBS: case UL_VTF: break;
    default: return false;
  }
  const uint8_t hold = r->leg[UI_HOLD].kind();
  return hold == UL_EMPTY || hold == UL_HOLD;
}

}  // namespace

uint8_t FpExpandFlight(FlightSlot* slot, int checkOnly, int match) {
  PlanRecord* r = slot->rec;
  if (!r) return FP_EXPAND_CORRUPT;
  // Kinds and links out of range: nothing below may follow them.
  if (!FpRecordLinksValid(r) || !specialLegsFit(r)) return FP_EXPAND_CORRUPT;

  // 1, 2: free list; identity map, empty list.
  FpRebuildFreeList(slot);
  NavPlanBuf& b = slot->buf[slot->cur];
  for (int i = 0; i < kUiLegs; ++i) b.map[i] = static_cast<uint8_t>(i);
  b.plan.setLength(0);

  // 3, 4: walk the chain, checking every link on the way.
  bool changed = false;
  int balance = slot->freeCount;
  uint8_t n = UI_ORIGIN, prevMain = kNoLeg, prevSub = kNoLeg, header = kNoLeg, last = kNoLeg;
  bool ended = false;
  for (int steps = 0; steps < kUiLegs + 1 && !ended; ++steps) {
    if (n >= kUiLegs || n == UI_DIRECT || n == UI_HOLD) return FP_EXPAND_CORRUPT;
    const uint8_t k = r->leg[n].kind();
    if (n >= kFirstFreeLeg) ++balance;
    const bool inSub = header != kNoLeg;
    if (FpHeaderClass(k)) {
      if (inSub || r->owner[n] != kNoLeg || r->prev[n] != prevMain) return FP_EXPAND_CORRUPT;
      // The fixed header legs hold their own kind. A free leg heads an airway, or the part of a
      // departure, arrival or approach that a deletion inside it split off.
      if ((n == UI_DEPART && k != UL_DPART) || (n == UI_ARRIVE && k != UL_ARIVL) ||
          (n == UI_APPROACH && k != UL_APRCH) || n < UI_DEPART)
        return FP_EXPAND_CORRUPT;
      header = n;
      prevSub = kNoLeg;
      n = r->leg[n].first();
      continue;
    }
    if (!kindFits(n, k, inSub)) return FP_EXPAND_CORRUPT;
    if (inSub) {
      if (r->owner[n] != header || r->prev[n] != prevSub) return FP_EXPAND_CORRUPT;
    } else {
      if (r->owner[n] != kNoLeg || r->prev[n] != prevMain) return FP_EXPAND_CORRUPT;
      if (!checkOnly && !FpBuildNavLeg(slot, n, FpUiLegKey(slot, n))) changed = true;
    }
    if (r->next[n] != kNoLeg) {
      (inSub ? prevSub : prevMain) = n;
      n = r->next[n];
    } else if (inSub) {
      if (r->leg[header].last() != n) return FP_EXPAND_CORRUPT;
      if (!checkOnly) FpBuildNavLeg(slot, header, 0);
      prevMain = header;
      n = r->next[header];
      header = kNoLeg;
      if (n == kNoLeg) {
        last = prevMain;
        ended = true;
      }
    } else {
      last = n;
      ended = true;
    }
  }
  if (!ended || last != UI_DEST || balance != kFreeLegs) return FP_EXPAND_CORRUPT;
  if (checkOnly) return FP_EXPAND_OK;

  // 5: re-expand. A direct-to target or hold leg inside a procedure or airway is remembered by
  // its header and contents.
  const uint8_t dirTarget = r->next[UI_DIRECT];
  const uint8_t holdLeg = r->prev[UI_HOLD];
  const uint8_t dirOwner = dirTarget < kUiLegs ? r->owner[dirTarget] : kNoLeg;
  const uint8_t holdOwner = holdLeg < kUiLegs ? r->owner[holdLeg] : kNoLeg;
  UiLeg dirContents{}, holdContents{};
  if (dirOwner != kNoLeg) dirContents = r->leg[dirTarget];
  if (holdOwner != kNoLeg) holdContents = r->leg[holdLeg];

  for (int steps = 0, h = r->next[UI_ORIGIN]; h < kUiLegs && steps < kUiLegs; ++steps) {
    const uint8_t nx = r->next[h];
    if (FpHeaderClass(r->leg[h].kind())) {
      const int ok = FpReloadHeaderHook ? FpReloadHeaderHook(slot, static_cast<uint8_t>(h), match)
                                        : defaultReload(slot, static_cast<uint8_t>(h));
      if (!ok) replaceHeaderByDisco(slot, static_cast<uint8_t>(h));
      if (ok != 1) changed = true;
    }
    h = nx;
  }

  const bool hasTail = slot->tail != nullptr;
  const uint8_t active = hasTail ? r->activeLeg() : kNoLeg;
  if (dirOwner != kNoLeg) {
    const uint8_t t = findOwned(r, dirOwner, dirContents);
    if (t != kNoLeg) {
      r->next[UI_DIRECT] = t;
    } else {
      r->leg[UI_DIRECT].setKind(UL_EMPTY);
      r->next[UI_DIRECT] = r->prev[UI_DIRECT] = r->owner[UI_DIRECT] = kNoLeg;
      if (hasTail) r->setActiveLeg(kNoLeg);
    }
  }
  if (holdOwner != kNoLeg) {
    const uint8_t t = findOwned(r, holdOwner, holdContents);
    if (t != kNoLeg) {
      r->prev[UI_HOLD] = t;
    } else {
      r->leg[UI_HOLD].setKind(UL_EMPTY);
      r->next[UI_HOLD] = r->prev[UI_HOLD] = r->owner[UI_HOLD] = kNoLeg;
      if (hasTail && r->activeLeg() == UI_HOLD) r->setActiveLeg(kNoLeg);
    }
  }
  const bool holdOnDirect = r->leg[UI_HOLD].kind() == UL_HOLD && r->prev[UI_HOLD] == UI_DIRECT;
  if (r->leg[UI_DIRECT].kind() != UL_EMPTY && (active == UI_DIRECT || holdOnDirect))
    FpBuildNavLeg(slot, UI_DIRECT, FpUiLegKey(slot, UI_DIRECT));
  if (r->leg[UI_HOLD].kind() == UL_HOLD) FpBuildNavLeg(slot, UI_HOLD, 0);
  FpRebuild(slot);
  CalcApprParams(slot);

  // A plan the expansion changed is announced.
  if (changed) {
    FpSendMsgPost(rt::SLOT_PLAN_DB_MISMATCH, 0, 2);
    return FP_EXPAND_CHANGED;
  }
  return FP_EXPAND_OK;
}

// ---------------------------------------------------------------- start-up
namespace {

// What a stored Active plan record is worth: a plan, an empty plan, or not a plan at all. Checked
// in the Active slot itself, which start-up expands or clears afterwards in any case.
int activeRecordCheck(const void* bytes, char* why, std::size_t whySize) {
  if (bytes != &gAct) std::memcpy(&gAct, bytes, sizeof gAct);
  if (FpExpandFlight(&gSlots[FP_ACT], 1, 1) == FP_EXPAND_CORRUPT) {
    std::snprintf(why, whySize, "%s", kNotAPlan);
    return rt::FILE_RECORD_UNUSABLE;
  }
  return gAct.originKind() == UL_EMPTY ? rt::FILE_RECORD_EMPTY : rt::FILE_RECORD_USABLE;
}

// The Active plan saved before a damaged one, offered as the Modified plan; nothing of it is flown
// until the pilot executes it. True when it is offered.
bool offerOlderActive(const PlanRecord& older) {
  std::memcpy(&gMod, &older, sizeof gMod);
  gMod.setActiveLeg(kNoLeg);
  gMod.setDirectInPlan(0);
  if (FpExpandFlight(&gSlots[FP_MOD], 0, 1) == FP_EXPAND_CORRUPT) FpClearMod();
  return gMod.originKind() != UL_EMPTY;
}

// What a record of C:\FP\OFFERED is worth (see activeRecordCheck), checked in the Modified slot,
// which start-up fills or clears afterwards in any case.
int offeredRecordCheck(const void* bytes, char* why, std::size_t whySize) {
  if (bytes != &gMod) std::memcpy(&gMod, bytes, sizeof gMod);
  const uint8_t result = FpExpandFlight(&gSlots[FP_MOD], 1, 1);
  const bool empty = gMod.originKind() == UL_EMPTY;
  FpRecordInitNew(&gMod);
  FpRebuildFreeList(&gSlots[FP_MOD]);
  if (result == FP_EXPAND_CORRUPT) {
    std::snprintf(why, whySize, "%s", kNotAPlan);
    return rt::FILE_RECORD_UNUSABLE;
  }
  return empty ? rt::FILE_RECORD_EMPTY : rt::FILE_RECORD_USABLE;
}

// The Modified plan is an Active plan recovered from the older copy, kept in C:\FP\OFFERED.
bool gOffered = false;

// Writes the record kept in C:\FP\OFFERED into both its copies: the older copy is what a damaged
// newest one gives way to, so it holds the same answer (the plan still offered, or none once the
// pilot ended it), never the one before; a save that fails goes into both once the drive takes it.
void writeOffered(const PlanRecord* record) { rt::FileWrite(rt::FILE_OFFERED | rt::FILE_BOTH_COPIES, 0, record); }

// The origin and destination identifiers of a plan ("LSZH to LSGG").
std::string planName(const PlanRecord& r) {
  auto ident = [](const UiLeg& leg) {
    char out[7] = "";
    if (leg.kind() != UL_EMPTY) leg.ident(out);
    for (int c = 5; c >= 0 && (out[c] == ' ' || out[c] == 0); --c) out[c] = 0;
    return std::string(out);
  };
  const std::string origin = ident(r.leg[UI_ORIGIN]), dest = ident(r.leg[UI_DEST]);
  return origin + (dest.empty() ? "" : " to ") + dest;
}

// Whether two records hold the same plan: the same legs, links and owners, the direct-to and hold
// legs (which flying the plan sets) aside.
bool samePlan(const PlanRecord& a, const PlanRecord& b) {
  for (int i = 0; i < kUiLegs; ++i) {
    if (i == UI_DIRECT || i == UI_HOLD) continue;
    if (std::memcmp(&a.leg[i], &b.leg[i], sizeof a.leg[i]) != 0 || a.next[i] != b.next[i] || a.owner[i] != b.owner[i])
      return false;
  }
  return true;
}

// At start-up, the Modified plan free: a plan recovered from the older Active copy now (`fresh`)
// is offered, and kept in C:\FP\OFFERED once the library is in place (FpInit); else one kept
// there at an earlier start is offered again, and said again, as the pilot has neither executed
// nor deleted it yet. A different plan still kept from an earlier start when a fresh one comes is
// returned, for the library: the fresh one takes its place.
std::unique_ptr<PlanRecord> offerRecovered(const PlanRecord* fresh) {
  if (fresh) {
    // The store has said it; the empty Active plan saved next goes over the damaged copy, and
    // the Active plan's older copy is not needed any more once the plan is kept.
    std::unique_ptr<PlanRecord> earlier = std::make_unique<PlanRecord>();
    const int read = rt::FileReadNewest(rt::FILE_OFFERED, earlier.get(), offeredRecordCheck,
                                        "older copy offered as the Modified plan");
    if (read == rt::FILE_READ_NONE || earlier->originKind() == UL_EMPTY || samePlan(*earlier, *fresh))
      earlier.reset();
    gOffered = offerOlderActive(*fresh);
    if (!gOffered) earlier.reset();
    return earlier;
  }
  std::unique_ptr<PlanRecord> kept = std::make_unique<PlanRecord>();
  const int read = rt::FileReadNewest(rt::FILE_OFFERED, kept.get(), offeredRecordCheck,
                                      "older copy offered as the Modified plan");
  // The plan executed, and the power gone before its kept copy was emptied: it is the Active plan.
  if (read != rt::FILE_READ_NONE && kept->originKind() != UL_EMPTY && gAct.originKind() != UL_EMPTY &&
      samePlan(*kept, gAct)) {
    FpClearMod();
    gOffered = true;
    FpOfferedEnd(false);
    return nullptr;
  }
  gOffered = read != rt::FILE_READ_NONE && kept->originKind() != UL_EMPTY && offerOlderActive(*kept);
  if (!gOffered) {
    FpClearMod();  // the check left its own marks in the Modified slot
    return nullptr;
  }
  // A damaged newest copy was said by the store.
  if (read != rt::FILE_READ_NEWEST) return nullptr;
  rt::fsMessage("Flight plan %s, recovered at an earlier start from the older copy of the Active plan, is "
                "still offered as the Modified plan until it is executed or deleted",
                planName(gMod).c_str());
  return nullptr;
}

// A plan recovered at an earlier start that a newly recovered one replaces in C:\FP\OFFERED is
// stored in the library first (the library in place), and said.
void keepEarlierRecovered(const PlanRecord& earlier) {
  FpLibLock();
  const FlightId id = FpLibNewPlan();
  if (id != FP_NONE) std::memcpy(&gLib.plan[id - FP_LIB_FIRST], &earlier, kPlanCopyBytes);
  FpLibUnlock();
  if (id == FP_NONE) {
    rt::fsMessage("Flight plan %s, recovered at an earlier start, is not kept: the library is full and the plan "
                  "recovered now is offered as the Modified plan",
                  planName(earlier).c_str());
    return;
  }
  FpLibSetComment(id, "RECOVERED");
  FpSaveLib(id);
  rt::fsMessage("Flight plan %s, recovered at an earlier start, is stored in the library as RECOVERED: the plan "
                "recovered now is offered as the Modified plan",
                planName(earlier).c_str());
}

}  // namespace

bool FpOfferedPending() { return gOffered; }

void FpOfferedEnd(bool executed) {
  if (!gOffered) return;
  gOffered = false;
  if (!FpPlanFiles) return;
  // An executed plan is on the drive as the Active plan before its kept copy goes.
  if (executed) FpSaveAct();
  std::unique_ptr<PlanRecord> none = std::make_unique<PlanRecord>();
  std::memset(none.get(), 0, sizeof *none);
  FpRecordInitNew(none.get());
  writeOffered(none.get());
}

void FpOfferedSetAside() { gOffered = false; }

bool FpOfferedTakeOut(PlanRecord* out) {
  if (!gOffered || !out) return false;
  std::memcpy(out, &gMod, sizeof gMod);
  gOffered = false;
  return true;
}

void FpOfferedPutBack(const PlanRecord& plan) {
  FpClearMod();
  gOffered = offerOlderActive(plan);
}

void FpCreateSems() {
  char name[9] = "Flight X";
  for (int i = 0; i < kFpSlots; ++i) {
    name[7] = static_cast<char>('1' + i);
    rt::Status st = 0;
    gSlots[i].sem = rt::osSemCreate(name, 1, 0, &st);
    gSlots[i].index = static_cast<uint8_t>(i);
    if (st != rt::OS_SUCCESS)
      rt::dbgTrace(2, "F000", "fp", __LINE__, "Failed to obtain semaphore fot flight %d\r\n", i);
  }
  FpPlanFiles = 0;
}

uint32_t FpInit(uint32_t planFileFlag) {
  FpLock();
  // The plan-file flag, the common data read and the data semaphores.
  FpPlanFiles = planFileFlag;
  rt::AccessCommonData(rt::CD_ALTITUDE, kFpCommonDataReader, gAltitude.b);
  rt::AccessCommonData(rt::CD_GPS, kFpCommonDataReader, gGps.b);
  rt::AccessCommonData(rt::CD_GUIDANCE, kFpCommonDataReader, gGuidance);
  FpBaroAckTime = 0;
  rt::Status st = 0;
  FpGpsSem = rt::osSemCreate("FpGPSLck", 1, 0, &st);
  if (st != rt::OS_SUCCESS) trace("Failed to obtain GPS data semaphore\r\n");
  FpNavSem = rt::osSemCreate("FpNavLck", 1, 0, &st);
  if (st != rt::OS_SUCCESS) trace("Failed to obtain nav data semaphore\r\n");

  // The slots on their records.
  PlanRecord* recs[4] = {&gAct, &gMod, &gRem, &gScr};
  for (int i = 0; i < kFpSlots; ++i) {
    gSlots[i].index = static_cast<uint8_t>(i);
    gSlots[i].cur = 0;
    if (i < 4) {
      gSlots[i].rec = recs[i];
      gSlots[i].tail = i < 3 ? recs[i] : nullptr;
    }
  }
  gRem.leg[UI_ORIGIN].setKind(UL_EMPTY);
  FpNavRevision = 1;
  // Modified, Remote and scratch start as empty plans; FpClearMod / FpClearRem finish them.
  for (PlanRecord* r : {&gMod, &gRem, &gScr}) FpRecordInitNew(r);
  for (int i = 1; i < 4; ++i) {
    FpRebuildFreeList(&gSlots[i]);
    if (gSlots[i].tail) gSlots[i].tail->setActiveLeg(kNoLeg);
    BuildNavFp(&gSlots[i]);
  }

  // The stored Active plan (read whatever the plan-file flag says; only writes are gated). A
  // copy that is damaged or not a plan is kept aside by the store before the empty plan that
  // replaces it can be saved; the copy saved before it, when it is a plan, is not flown but
  // offered as the Modified plan.
  FlightSlot* act = &gSlots[FP_ACT];
  uint8_t result = FP_EXPAND_CORRUPT;
  std::unique_ptr<PlanRecord> older, earlierRecovered;
  // The older copy does not become current: it is kept in C:\FP\OFFERED before the empty Active
  // plan goes over it, and a start cut short before then recovers it again, never flies it.
  switch (rt::FileReadNewest(rt::FILE_ACTIVE, &gAct, activeRecordCheck, "older copy offered as the Modified plan",
                             false)) {
    case rt::FILE_READ_NEWEST:
      FpTakeActStamp(&gAct);
      result = FpExpandFlight(act, 0, 1);
      break;
    case rt::FILE_READ_OLDER:
      FpTakeActStamp(&gAct);
      FpTakeActStamp(nullptr);  // the older copy is not flown: no time of the Active plan's
      older = std::make_unique<PlanRecord>(gAct);
      break;
    default:
      FpTakeActStamp(nullptr);
      break;
  }
  if (result != FP_EXPAND_CORRUPT) {
    FpBaroCheckLegs();
    FpBaroCheckAppr();
    const int level = rt::intLevelSet(7);
    FpSendNavChanged(0);
    rt::intLevelSet(level);
  } else {
    const int level = rt::intLevelSet(7);
    FpRecordInitNew(&gAct);  // whatever was read is not walked again
    FpTakeActStamp(nullptr);
    std::memset(gAct.tail, 0, sizeof gAct.tail);
    gAct.setActiveLeg(kNoLeg);
    FpRebuildFreeList(act);
    FpClearAct();
    rt::intLevelSet(level);
  }

  // An Active plan the expansion changed waits as the Modified plan.
  // A recovered plan kept from an earlier start waits while the Modified plan holds that one.
  if (result == FP_EXPAND_CHANGED) {
    FpActToMod();
    FpClearAct();
  } else {
    FpClearMod();
    earlierRecovered = offerRecovered(older.get());
  }

  // The diagnostic console command "FP".
  FpConsoleRegister();

  // The library.
  if (!FpLibFilesRead()) FpLibReadFiles();
  gLib.freeCount = 0;
  gLib.expanded = kNoLeg;
  FlightSlot* lib = &gSlots[kLibSlot];
  for (uint8_t i = 0; i < kLibPlans; ++i) {
    PlanRecord* r = &gLib.plan[i];
    const bool readOk = FpLibReadResult(i) == 0;
    lib->rec = r;
    lib->tail = nullptr;
    lib->cur = 0;
    const bool valid = readOk && FpExpandFlight(lib, 1, 1) != FP_EXPAND_CORRUPT;
    if (readOk && !valid) rt::FileSetAside(rt::FILE_FP, i, kNotAPlan);
    if (valid && r->originKind() != UL_EMPTY) continue;
    PlanRecord before;
    std::memcpy(&before, r, sizeof before);
    if (valid) {
      r->leg[UI_ORIGIN].setKind(UL_EMPTY);
      r->leg[UI_DEST].setKind(UL_EMPTY);
    } else {
      FpRecordInitNew(r);
      std::memset(r->tail, 0, sizeof r->tail);
      r->leg[UI_DEST].setKind(UL_EMPTY);
    }
    FpLibPushFree(i);
    if (!readOk || std::memcmp(&before, r, sizeof before) != 0) FpSaveLib(static_cast<FlightId>(FP_LIB_FIRST + i));
  }
  lib->rec = nullptr;

  // The plan recovered now is kept on the drive, after an earlier one it replaces there.
  if (earlierRecovered) keepEarlierRecovered(*earlierRecovered);
  // Then the empty Active plan goes over the damaged copy at once: the older copy, current since
  // it was read, is never flown at a start cut short here.
  // It is kept as it was read, not as the database now expands it: a fix the database no longer
  // has is a discontinuity in the Modified plan only, and comes back with the database.
  if (older && gOffered && FpPlanFiles) {
    older->setActiveLeg(kNoLeg);
    older->setDirectInPlan(0);
    writeOffered(older.get());
    FpSaveAct();
  }

  FpInitialised = 1;
  FpUnlock();
  return 1;
}

bool FpModPending() { return FpInitialised && gMod.originKind() != UL_EMPTY; }

// ---------------------------------------------------------------- power-on state
void FpReset() {
  for (int i = 0; i < kFpSlots; ++i) {
    FlightSlot& s = gSlots[i];
    s.rec = nullptr;
    s.tail = nullptr;
    std::memset(s.freeList, 0, sizeof s.freeList);
    s.freeCount = 0;
    std::memset(static_cast<void*>(s.buf), 0, sizeof s.buf);
    s.cur = 0;
    s.sem = 0;
    s.index = static_cast<uint8_t>(i);
    std::memset(&s.backup, 0, sizeof s.backup);
  }
  for (PlanRecord* r : {&gAct, &gMod, &gRem, &gScr}) std::memset(r, 0, sizeof *r);
  std::memset(&gLib, 0, sizeof gLib);
  gLib.expanded = kNoLeg;
  gAltitude = {};
  gGps = {};
  std::memset(gGuidance, 0, sizeof gGuidance);
  gLock.owner = kNobody;
  gLock.depth = 0;
  FpPlanFiles = 0;
  FpInitialised = 0;
  FpNavRevision = 0;
  FpPtkOffset = 0;
  FpBaroAckTime = 0;
  std::memset(FpModChanged, 0, sizeof FpModChanged);
  FpModHoldChanged = 0;
  FpGpsSem = FpNavSem = 0;
  FpLibResetReadResults();
  gOffered = false;
  HrzComHold = 0;
  FpRollParametersReset();
}

}  // namespace fp
