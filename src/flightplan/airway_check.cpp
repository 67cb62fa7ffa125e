// Airways: reading an airway's run of slots, the one-way check of a stretch, the search of an
// airway through two fixes, and loading a stretch into the scratch plan.
#include "flightplan/airway_check.h"

#include <cstring>

#include "database/db.h"
#include "database/records.h"
#include "flightplan/fp.h"
#include "runtime/port/hw.h"

namespace fp {

namespace {

// The slot (of the entry fix's list) of an airway through both fixes, of that name when name is
// not empty; its whole chain into c. 0 when none.
db::DbKey findChain(const char* name, db::DbKey entryFix, db::DbKey exitFix, AirwayChain* c) {
  // Equal fixes are refused here because a stretch needs two different points.
  if (!entryFix || !exitFix || entryFix == exitFix) return 0;
  char want[6] = {};
  if (name) FpCopyTrimmed(want, name, 5);
  // Searching the entry fix's list is enough: an airway through both fixes is listed at either
  // one.
  const db::DbKeyList list = AirwayKeyList(entryFix);
  for (uint32_t i = 0; i < list.count && i < db::kKeyListMax; ++i) {
    AirwaySegment seg;
    if (!AirwaySegmentAt(list.keys[i], &seg)) continue;
    char have[6];
    FpCopyTrimmed(have, seg.name, 5);
    // An empty want lets an airway of any name through, so the first one in list order that holds
    // both fixes wins.
    if (want[0] && std::strcmp(want, have) != 0) continue;
    // c is overwritten on each try, so after a return of 0 it may still hold an airway that did
    // not match.
    if (AirwayRead(list.keys[i], c) && c->find(entryFix) >= 0 && c->find(exitFix) >= 0) return list.keys[i];
  }
  return 0;
}

}  // namespace

// Two reads: the slot gives the key of the segment record, and that key gives the record. The
// fields of out are filled before the layout and position are checked, so they count only when the
// result is true.
bool AirwaySegmentAt(db::DbKey slot, AirwaySegment* out) {
  uint8_t k[kAwySlotBytes];
  if (!db::dbReadAt(k, slot, sizeof k)) return false;
  uint8_t s[kAwySegBytes];
  if (!db::dbReadAt(s, db::getU32(k), sizeof s)) return false;
  // For example 0x00A1 is layout 1, position 2 (inner) and one-way 1 (forward only).
  const uint16_t w0 = db::getU16(s);
  out->position = (w0 >> 4) & 0x3;
  out->oneWay = (w0 >> 7) & 0x3;
  out->fix = db::getU32(s + kAwySegFixAt);
  std::memcpy(out->name, s + kAwySegNameAt, 5);
  out->name[5] = 0;
  return (w0 & 0x0F) == 1 && out->position >= kAwyPosFirst && out->position <= kAwyPosLast;
}

// The -1 that find gives for a fix not on the airway is refused here, so callers pass its result
// on unchecked.
int AirwayChainAllows(const AirwayChain& c, int a, int b) {
  const int n = static_cast<int>(c.points.size());
  if (a < 0 || b < 0 || a >= n || b >= n || a == b) return 0;
  if (a < b) {
    for (int i = a; i < b; ++i)
      if (c.points[static_cast<std::size_t>(i)].oneWay == kAwyOneWayBackward) return 0;
  } else {
    // Flown backwards, the stretch still takes its flags from the lower-numbered points: from 3 to
    // 1 the flags of points 1 and 2 are tested, and the one of point 3, which governs the stretch
    // beyond, is not.
    for (int i = b; i < a; ++i)
      if (c.points[static_cast<std::size_t>(i)].oneWay == kAwyOneWayForward) return 0;
  }
  return 1;
}

db::DbKeyList AirwayKeyList(db::DbKey fix) {
  db::DbKeyList list;
  switch (db::GetWptType(&fix)) {
    case db::WPT_INTERSECTION:
    case db::WPT_INTERSECTION_B: {
      db::IntersInfo i;
      db::IntersUnpk(&fix, &i, 1);
      list = i.list;
      break;
    }
    case db::WPT_VOR: {
      db::VorInfo v;
      db::VorUnpk(&fix, &v, 1);
      list = v.list;
      break;
    }
    case db::WPT_NDB: {
      db::NdbInfo n;
      db::NdbUnpk(&fix, &n, 1);
      list = n.list;
      break;
    }
    default:
      break;
  }
  return list;
}

int AirwayChain::find(db::DbKey fix) const {
  for (std::size_t i = 0; i < points.size(); ++i)
    if (points[i].fix == fix) return static_cast<int>(i);
  return -1;
}

// Walks back from any slot of the airway to its first point, then forward to the last. On false,
// out may hold part of the airway.
bool AirwayRead(db::DbKey slot, AirwayChain* out) {
  out->points.clear();
  out->name[0] = 0;
  AirwaySegment seg;
  if (!AirwaySegmentAt(slot, &seg)) return false;
  // Back to the first point.
  db::DbKey s = slot;
  for (uint32_t steps = 0; seg.position != kAwyPosFirst; ++steps) {
    // The test on s keeps the unsigned subtraction below from wrapping; the step limit ends a run
    // that has no first point.
    if (steps >= kAwyMaxPoints || s < kAwySlotBytes) return false;
    s -= kAwySlotBytes;
    if (!AirwaySegmentAt(s, &seg)) return false;
  }
  std::memcpy(out->name, seg.name, sizeof out->name);
  for (;;) {
    out->points.push_back({s, seg.fix, seg.oneWay});
    if (seg.position == kAwyPosLast) break;
    if (out->points.size() >= kAwyMaxPoints) return false;
    s += kAwySlotBytes;
    // Meeting a first point before a last one means the run has gone on into another airway.
    if (!AirwaySegmentAt(s, &seg) || seg.position == kAwyPosFirst) return false;
  }
  return out->points.size() >= 2;
}

int AirwayCheckSegment(db::DbKey airway, db::DbKey entryFix, db::DbKey exitFix) {
  AirwayChain c;
  if (!entryFix || !exitFix || !AirwayRead(airway, &c)) return 0;
  return AirwayChainAllows(c, c.find(entryFix), c.find(exitFix));
}

int AirwayCheckSegment(db::DbKey entryFix, db::DbKey exitFix, const char* name, db::DbKey* entrySlot,
                       db::DbKey* exitSlot) {
  AirwayChain c;
  // An empty name is refused because findChain would take it as matching any airway.
  if (!name || !name[0] || !findChain(name, entryFix, exitFix, &c)) return 0;
  const int a = c.find(entryFix), b = c.find(exitFix);
  if (!AirwayChainAllows(c, a, b)) return 0;
  if (entrySlot) *entrySlot = c.points[static_cast<std::size_t>(a)].slot;
  if (exitSlot) *exitSlot = c.points[static_cast<std::size_t>(b)].slot;
  return 1;
}

db::DbKey AirwayFind(const char* name, db::DbKey entryFix, db::DbKey exitFix) {
  AirwayChain c;
  return findChain(name, entryFix, exitFix, &c);
}

int AirwayLoadScratch(db::DbKey airway, db::DbKey entryFix, db::DbKey exitFix) {
  AirwayChain c;
  if (!AirwayRead(airway, &c)) return 0;
  const int a = c.find(entryFix), b = c.find(exitFix);
  if (!AirwayChainAllows(c, a, b)) return 0;
  // Both ends count: from index 5 to 2 gives 4 points.
  const int count = (a < b ? b - a : a - b) + 1;
  if (count > kFreeLegs) {
    rt::dbgTrace(2, "F000", "fp", __LINE__, "Airway failed to load due to length, %d\r\n", count);
    return 0;
  }
  // The slot is taken only after the checks above, so a refused airway leaves the scratch plan as
  // it was.
  FlightSlot* s = GetFlight(FP_SCR);
  if (!s || !s->rec) {
    if (s) ReleaseFlight(s);
    return 0;
  }
  PlanRecord* r = s->rec;
  FpRecordInitNew(r);
  r->next[UI_ORIGIN] = kNoLeg;  // the scratch plan holds the header alone, no destination
  r->prev[UI_DEST] = kNoLeg;
  NavPlanBuf& cur = s->buf[s->cur];
  // Gives each UI leg a nav leg of its own before any is built.
  for (int i = 0; i < kUiLegs; ++i) cur.map[i] = static_cast<uint8_t>(i);
  cur.plan.setLength(0);

  UiLeg& h = r->leg[UI_ORIGIN];
  h.setKind(UL_AIRWY);
  h.setIdent(c.name);
  // From index 5 to 2 the step is -1, and points 5, 4, 3, 2 become UI legs 7, 8, 9, 10.
  const int step = a < b ? 1 : -1;
  for (int k = 0; k < count; ++k) {
    const uint8_t n = static_cast<uint8_t>(kFirstFreeLeg + k);
    const db::DbKey key = c.points[static_cast<std::size_t>(a + step * k)].fix;
    WptRec w;
    db::GetWaypoint(&w, key);
    r->leg[n].setKind(UL_WPT);
    r->leg[n].setWpt(w);
    r->owner[n] = UI_ORIGIN;
    r->prev[n] = k ? static_cast<uint8_t>(n - 1) : kNoLeg;
    // The last owned leg ends the sub-chain; a walk goes on from there through its owner.
    r->next[n] = k + 1 < count ? static_cast<uint8_t>(n + 1) : kNoLeg;
    FpBuildNavLeg(s, n, key);
    if (k == 0) std::memcpy(h.b + kHdrRunway, w.ident, 5);
    if (k + 1 == count) std::memcpy(h.b + kHdrTrans, w.ident, 5);
  }
  h.setFirst(kFirstFreeLeg);
  h.setLast(static_cast<uint8_t>(kFirstFreeLeg + count - 1));
  FpBuildNavLeg(s, UI_ORIGIN, 0);
  // The legs were filled by number, not popped from the free list, so the list is rebuilt once
  // they are all in use.
  FpRebuildFreeList(s);
  BuildNavFp(s);
  ReleaseFlight(s);
  return 1;
}

}  // namespace fp
