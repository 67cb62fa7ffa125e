// The plan library and the plan files: storing, copying and listing library plans, the files
// "C:\FP\FP0" .. "C:\FP\FP49" and "C:\FP\ACTIVE" of the user-file store (each the 5600-byte plan
// record followed by the store's CRC), and the record get/put of the cross-link.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "database/geodesy.h"
#include "flightplan/fp.h"
#include "runtime/file_store.h"
#include "runtime/port/hw.h"

namespace fp {

namespace {

uint8_t gReadResult[kLibPlans];
bool gFilesRead = false;
uint32_t gActStamp = 0;
// A time set since the Active plan's file was last written (it goes with the plan's next save).
bool gActStampUnsaved = false;
PlanRecord gActFile;

// A slot of its own in which a received record is checked before it replaces a plan.
FlightSlot gCheckSlot;
PlanRecord gCheckRec;

bool recordIsSound(const uint8_t* record) {
  std::memcpy(&gCheckRec, record, sizeof gCheckRec);
  gCheckSlot.rec = &gCheckRec;
  gCheckSlot.tail = nullptr;
  gCheckSlot.cur = 0;
  gCheckSlot.index = FP_SCR;
  return FpExpandFlight(&gCheckSlot, 1, 0) != FP_EXPAND_CORRUPT;
}

// A fixed identifier without trailing blanks and NULs (at most 6 characters).
void identText(const uint8_t* field, char out[7]) {
  std::memcpy(out, field, 6);
  out[6] = 0;
  for (int i = 5; i >= 0 && (out[i] == ' ' || out[i] == 0); --i) out[i] = 0;
}

FlightId storeFrom(FlightId source) {
  FlightSlot* s = GetFlight(source);
  if (!s) return FP_NONE;
  if (!s->rec) {  // before FpInit
    ReleaseFlight(s);
    return FP_NONE;
  }
  FpLibLock();
  const FlightId id = FpLibNewPlan();
  if (id != FP_NONE) std::memcpy(&FpLibrary().plan[id - FP_LIB_FIRST], s->rec, kPlanCopyBytes);
  FpLibUnlock();
  ReleaseFlight(s);
  return id;
}

}  // namespace

// ---------------------------------------------------------------- files
void FpLibReadFiles() {
  FpLibLock();
  FlightSlot& lib = FpSlot(kLibSlot);
  PlanLibrary& L = FpLibrary();
  for (int n = 0; n < kLibPlans; ++n) {
    lib.rec = &L.plan[n];
    lib.tail = nullptr;
    lib.cur = 0;
    gReadResult[n] = static_cast<uint8_t>(rt::FileRead(rt::FILE_FP, n, &L.plan[n]) == 0 ? 0 : 1);
  }
  L.expanded = kNoLeg;
  gFilesRead = true;
  FpLibUnlock();
}

bool FpLibFilesRead() { return gFilesRead; }

uint8_t FpLibReadResult(int index) { return index >= 0 && index < kLibPlans ? gReadResult[index] : 1; }

void FpLibResetReadResults() {
  std::memset(gReadResult, 1, sizeof gReadResult);
  gFilesRead = false;
}

// The Active plan's file holds the time of the plan's change in its record's second word and a
// check of it in the first: a file whose first word is not the check (one written before the time
// was kept, whose two words are 0 or whatever the plan held) tells no time. With no time known
// both words are 0, as in a new plan.
constexpr uint32_t kActStampCheck = 0x5A3C96E1;

void FpSaveAct() {
  if (!FpPlanFiles) return;
  FlightSlot* s = GetFlight(FP_ACT);
  std::memcpy(&gActFile, &FpActRecord(), sizeof gActFile);
  db::putU32(gActFile.word0, gActStamp == 0 ? 0 : gActStamp ^ kActStampCheck);
  db::putU32(gActFile.word4, gActStamp);
  gActStampUnsaved = false;
  // A save that fails keeps the plan as it is; the store tells the pilot and writes it again.
  if (rt::FileWrite(rt::FILE_ACTIVE, 0, &gActFile) != 0)
    rt::dbgTrace(1, "F000", "fp", __LINE__, "Active flight plan not stored");
  ReleaseFlight(s);
}

uint32_t FpActStamp() { return gActStamp; }

void FpSetActStamp(uint32_t stamp, bool saveNow) {
  if (stamp == gActStamp) return;
  gActStamp = stamp;
  gActStampUnsaved = true;
  if (saveNow) FpSaveAct();
}

bool FpActStampUnsaved() { return gActStampUnsaved; }

void FpTakeActStamp(PlanRecord* read) {
  gActStamp = 0;
  gActStampUnsaved = false;
  if (!read) return;
  const uint32_t stamp = db::getU32(read->word4);
  if (stamp == 0 || db::getU32(read->word0) != (stamp ^ kActStampCheck)) return;
  gActStamp = stamp;
  std::memset(read->word0, 0, sizeof read->word0);
  std::memset(read->word4, 0, sizeof read->word4);
}

void FpSaveLib(FlightId id) {
  if (!FpPlanFiles || !FpIsLibId(id)) return;
  FpLibLock();
  if (rt::FileWrite(rt::FILE_FP, id - FP_LIB_FIRST, &FpLibrary().plan[id - FP_LIB_FIRST]) != 0)
    rt::dbgTrace(1, "F000", "fp", __LINE__, "Flight plan %d not stored", id - FP_LIB_FIRST);
  FpLibUnlock();
}

// ---------------------------------------------------------------- storing and copying
FlightId FpStoreAct() { return storeFrom(FP_ACT); }
FlightId FpStoreMod() { return storeFrom(FP_MOD); }
FlightId FpStoreRem() { return storeFrom(FP_REM); }
FlightId FpLibCopy(FlightId id) { return FpIsLibId(id) ? storeFrom(id) : FP_NONE; }

uint32_t FpLibIsDuplicate(FlightId id) {
  if (!FpIsLibId(id)) return 0;
  FpLibLock();
  PlanLibrary& L = FpLibrary();
  const int me = id - FP_LIB_FIRST;
  const PlanRecord& a = L.plan[me];
  uint32_t dup = 0;
  for (int j = 0; j < kLibPlans && !dup; ++j) {
    const PlanRecord& b = L.plan[j];
    if (j == me || b.originKind() == UL_EMPTY) continue;
    if (std::memcmp(a.leg[UI_ORIGIN].b + 1, b.leg[UI_ORIGIN].b + 1, 6) != 0) continue;
    if (std::memcmp(a.leg[UI_DEST].b + 1, b.leg[UI_DEST].b + 1, 6) != 0) continue;
    if (a.comment()[0] == 0 || std::memcmp(a.comment(), b.comment(), kCommentBytes) == 0) dup = 1;
  }
  FpLibUnlock();
  return dup;
}

// ---------------------------------------------------------------- the flight list
uint8_t FpListFlights(FlightListRow* rows, uint8_t* count, FlightId selected) {
  int n = 0;
  auto row = [&](FlightId id, uint32_t kind, const char* name) -> FlightListRow& {
    FlightListRow& r = rows[n++];
    std::memset(&r, 0, sizeof r);
    r.id = id;
    r.kind = kind;
    std::snprintf(r.name, sizeof r.name, "%s", name);
    return r;
  };
  FlightSlot* s = GetFlight(FP_ACT);
  row(FP_ACT, 0, "Active").activeEmpty = FpActRecord().originKind() == UL_EMPTY ? 1 : 0;
  if (FpModRecord().originKind() != UL_EMPTY) row(FP_MOD, 1, "Modified");
  if (FpRemRecord().originKind() != UL_EMPTY) row(FP_REM, 2, "Remote");

  FpLibLock();
  PlanLibrary& L = FpLibrary();
  uint8_t order[kLibPlans];
  int used = 0;
  for (int i = 0; i < kLibPlans; ++i)
    if (L.plan[i].originKind() != UL_EMPTY) order[used++] = static_cast<uint8_t>(i);
  auto key = [&](uint8_t i, int part, char out[18]) {
    const PlanRecord& p = L.plan[i];
    out[0] = 0;
    if (part == 0) identText(p.leg[UI_ORIGIN].b + 1, out);
    if (part == 1) identText(p.leg[UI_DEST].b + 1, out);
    if (part == 2 && p.altKind() != UL_EMPTY) identText(p.alternate + 1, out);
    if (part == 3) {
      std::memcpy(out, p.comment(), kCommentBytes);
      out[kCommentBytes] = 0;
    }
  };
  std::stable_sort(order, order + used, [&](uint8_t a, uint8_t b) {
    for (int part = 0; part < 4; ++part) {
      char ka[18], kb[18];
      key(a, part, ka);
      key(b, part, kb);
      // An absent alternate and an empty comment come first.
      const int c = std::strcmp(ka, kb);
      if (c != 0) return c < 0;
    }
    return false;
  });
  for (int k = 0; k < used; ++k) {
    const PlanRecord& p = L.plan[order[k]];
    char o[7], d[7], a[7], name[42];
    identText(p.leg[UI_ORIGIN].b + 1, o);
    identText(p.leg[UI_DEST].b + 1, d);
    if (p.altKind() != UL_EMPTY) {
      identText(p.alternate + 1, a);
      std::snprintf(name, sizeof name, "%s|%s (%s)", o, d, a);
    } else {
      std::snprintf(name, sizeof name, "%s|%s", o, d);
    }
    FlightListRow& r = row(static_cast<FlightId>(FP_LIB_FIRST + order[k]), 3, name);
    std::memcpy(r.comment, p.comment(), kCommentBytes);
    r.comment[kCommentBytes] = 0;
  }
  FpLibUnlock();
  ReleaseFlight(s);

  uint8_t result = 0;
  for (int i = 0; i < n; ++i)
    if (rows[i].id == selected) result = static_cast<uint8_t>(i);
  if (count) *count = static_cast<uint8_t>(n);
  return result;
}

// ---------------------------------------------------------------- cross-link records
bool FpGetRecord(FlightId id, uint8_t* buffer) {
  if (!buffer || !FpIsValidId(id)) return false;
  // Before FpInit the slots have no records and the library is not checked yet: an empty plan.
  if (!FpInitialised) {
    PlanRecord empty;
    std::memset(&empty, 0, sizeof empty);
    FpRecordInitNew(&empty);
    std::memcpy(buffer, &empty, kPlanRecordBytes);
    return false;
  }
  FlightSlot* s = GetFlight(id);
  if (!s) return false;
  std::memcpy(buffer, s->rec, kPlanRecordBytes);
  ReleaseFlight(s);
  return true;
}

bool FpPutRecord(FlightId id, const uint8_t* record) {
  // Before FpInit nothing is stored: the plans read from the drive are not in place yet.
  if (!record || !FpIsValidId(id) || !FpInitialised) return false;
  if (id < FP_LIB_FIRST) {
    FlightSlot* s = GetFlight(id);
    // A corrupt record replaces nothing: the plan in the slot stays as it was.
    if (!recordIsSound(record)) {
      ReleaseFlight(s);
      return false;
    }
    const int8_t offset = id == FP_ACT ? FpPtkOffset : 0;
    if (offset) {
      FpUsePlainList(s);
      FpPtkOffset = 0;
    }
    std::memcpy(s->rec, record, kPlanRecordBytes);
    if (id == FP_MOD) FpOfferedSetAside();  // a recovered plan there is offered at the next start
    FpExpandFlight(s, 0, 0);
    if (id == FP_ACT) FpSaveAct();
    if (offset) FpPtkSet(s, offset);
    ReleaseFlight(s);
    return true;
  }
  const uint8_t index = static_cast<uint8_t>(id - FP_LIB_FIRST);
  FpLibLock();
  PlanRecord incoming;
  std::memcpy(&incoming, record, sizeof incoming);
  // An empty plan (origin kind 0) deletes; its other bytes are not walked, and when they could
  // not be it is stored as a new empty plan. A plan in use must be consistent.
  const bool empty = incoming.originKind() == UL_EMPTY;
  if (!empty && !recordIsSound(record)) {
    FpLibUnlock();
    return false;
  }
  if (empty && !FpRecordLinksValid(&incoming)) {
    FpRecordInitNew(&incoming);
    incoming.leg[UI_DEST].setKind(UL_EMPTY);
  }
  PlanLibrary& L = FpLibrary();
  FpLibTakeFree(index);
  std::memcpy(&L.plan[index], &incoming, sizeof incoming);
  if (empty) FpLibPushFree(index);
  FpSaveLib(id);
  L.expanded = kNoLeg;
  FpLibUnlock();
  return true;
}

// ---------------------------------------------------------------- waypoint tests
bool FpLibNearOrigin(FlightId id) {
  FlightSlot* s = GetFlight(id);
  if (!s) return false;
  if (!s->rec) {  // before FpInit
    ReleaseFlight(s);
    return false;
  }
  const UiLeg& o = s->rec->leg[UI_ORIGIN];
  bool near = false;
  Semicircles lat = 0, lon = 0;
  if (o.kind() != UL_EMPTY && FpReadGps(&lat, &lon)) {
    float dist = 0, course = 0;
    db::DistBrg(lat, lon, o.lat(), o.lon(), &dist, &course);
    near = dist < 5.0f;
  }
  ReleaseFlight(s);
  return near;
}

uint32_t FpPlanHasWpt(const PlanRecord* rec, const WptRec& wpt) {
  if (!rec || (rec->originKind() == UL_EMPTY && rec->leg[UI_DEST].kind() == UL_EMPTY)) return 0;
  auto same = [&](const uint8_t* leg) {
    const UiLeg& u = *reinterpret_cast<const UiLeg*>(leg);
    return FpIsWptKind(u.kind()) && u.wptType() == static_cast<uint8_t>(wpt.type) && u.lat() == wpt.lat &&
           u.lon() == wpt.lon;
  };
  for (const UiLeg& u : rec->leg)
    if (same(u.b)) return 1;
  uint8_t alt[32] = {};
  std::memcpy(alt, rec->alternate, sizeof rec->alternate);
  return same(alt) ? 1 : 0;
}

bool FpWptInUse(const WptRec& wpt) {
  FlightSlot* s = GetFlight(FP_ACT);
  bool used = FpPlanHasWpt(&FpActRecord(), wpt) || FpPlanHasWpt(&FpModRecord(), wpt);
  FpLibLock();
  const PlanLibrary& L = FpLibrary();
  for (int i = 0; i < kLibPlans && !used; ++i)
    if (L.plan[i].originKind() != UL_EMPTY) used = FpPlanHasWpt(&L.plan[i], wpt);
  FpLibUnlock();
  ReleaseFlight(s);
  return used;
}

}  // namespace fp
