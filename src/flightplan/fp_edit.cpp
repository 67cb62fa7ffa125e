// Plan editing: the chain primitives (free, unlink, discontinuity, duplicate removal), origin,
// destination, divert, alternate, waypoints, procedures and airways from the scratch plan,
// deletion, the rebuild of a plan, and the reversal of the Modified plan.
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "flightplan/airway_check.h"
#include "flightplan/fp.h"
#include "flightplan/fp_ops.h"
#include "runtime/port/hw.h"

namespace fp {

namespace {

void trace(const char* text) { rt::dbgTrace(2, "F000", "fp", 0, "%s", text); }

bool isProcHeader(uint8_t kind) { return kind == UL_DPART || kind == UL_ARIVL || kind == UL_APRCH; }
bool isHeader(const PlanRecord* r, uint8_t n) { return n < kUiLegs && FpHeaderClass(r->leg[n].kind()) != 0; }

// An edit of one plan: the slot is held for the whole operation; on the Active plan a running
// parallel track is taken down first (with the plan's trace line) and laid out again on the
// rebuilt plan at the end, so the spare buffer never holds a stale list.
class Edit {
 public:
  Edit(FlightId id, const char* ptkText) : s_(GetFlight(id)) {
    if (s_ && s_->index == FP_ACT && FpPtkOffset != 0) {
      trace(ptkText);
      off_ = FpPtkSuspend(s_);
    }
  }
  ~Edit() {
    if (!s_) return;
    FpPtkResume(s_, off_);
    ReleaseFlight(s_);
  }
  Edit(const Edit&) = delete;
  Edit& operator=(const Edit&) = delete;
  FlightSlot* slot() const { return s_; }

 private:
  FlightSlot* s_;
  int8_t off_ = 0;
};

// The fix a leg ends at, from its nav leg in the current buffer (false without one).
bool fixOf(FlightSlot* s, uint8_t n, WptRec* out) {
  if (n >= kUiLegs) return false;
  const uint8_t k = s->rec->leg[n].kind();
  if (k == UL_EMPTY || k == UL_DISCO) return false;
  const NavLeg& l = s->navLeg(n);
  const uint32_t t = l.type();
  if (t == NL_DSC || !(NlHasToFix(t) || NlFixSource(t) == 1)) return false;
  *out = l.to();
  return true;
}

// The owned legs of a header in order (bounded).
std::vector<uint8_t> ownedLegs(const PlanRecord* r, uint8_t h) {
  std::vector<uint8_t> legs;
  if (!isHeader(r, h)) return legs;
  for (uint8_t m = r->leg[h].first(); m < kUiLegs && legs.size() < kUiLegs; m = r->next[m]) legs.push_back(m);
  return legs;
}

// Frees the hold when it hangs on n; a hold being flown hands the active leg to `follow`.
void freeHoldOn(FlightSlot* s, uint8_t n, uint8_t follow) {
  PlanRecord* r = s->rec;
  if (r->leg[UI_HOLD].kind() != UL_HOLD || r->prev[UI_HOLD] != n) return;
  if (s->tail && r->activeLeg() == UI_HOLD) r->setActiveLeg(follow);
  FpFreeUiLeg(s, UI_HOLD);
}

// A direct-to whose plan target n disappears keeps flying its own fix, off the plan, and returns
// to `follow` afterwards.
void detachDirect(FlightSlot* s, uint8_t n, uint8_t follow) {
  PlanRecord* r = s->rec;
  if (r->next[UI_DIRECT] != n) return;
  r->next[UI_DIRECT] = follow;
  if (s->tail) r->setDirectInPlan(0);
}

// The leg n is leaving the plan: what refers to it lets go.
void letGo(FlightSlot* s, uint8_t n, uint8_t follow) {
  freeHoldOn(s, n, follow);
  detachDirect(s, n, follow);
  if (s->tail && s->rec->activeLeg() == n) s->rec->setActiveLeg(follow);
}

// UI leg `to` (its contents already in place) takes the chain place of `from`, which is freed;
// `to` is built with the key and marked changed.
void takePlace(FlightSlot* s, uint8_t from, uint8_t to, DbKey key) {
  PlanRecord* r = s->rec;
  const uint8_t p = r->prev[from], nx = r->next[from];
  r->owner[to] = kNoLeg;
  r->prev[to] = p;
  r->next[to] = nx;
  if (p < kUiLegs) r->next[p] = to;
  if (nx < kUiLegs) r->prev[nx] = to;
  r->next[from] = r->prev[from] = kNoLeg;
  FpFreeUiLeg(s, from);
  FpBuildNavLeg(s, to, key);
  FpMarkModLeg(s, to, 1);
}

// A header left with a single owned fix leg gives way to that leg as a plain waypoint.
bool dissolve(FlightSlot* s, uint8_t h) {
  PlanRecord* r = s->rec;
  if (!isHeader(r, h)) return false;
  const uint8_t f = r->leg[h].first();
  if (f >= kUiLegs || f != r->leg[h].last()) return false;
  const NavLeg& l = s->navLeg(f);
  if (!NlFixMerge(l.type())) return false;
  const WptRec to = l.to();
  UiLeg& u = r->leg[f];
  std::memset(u.b, 0, sizeof u.b);
  u.setKind(UL_WPT);
  u.setWpt(to);
  takePlace(s, h, f, to.key);
  return true;
}

bool isFixedHeader(uint8_t n) { return n == UI_DEPART || n == UI_ARRIVE || n == UI_APPROACH; }

// A departure, arrival or approach lives in its fixed UI leg. When that leg has just been freed
// and the header split off from it follows in the chain at `from`, the split-off part moves into
// the fixed leg: its contents, its place in the chain and its owned legs. Returns the fixed leg
// when it moved, else `from`.
uint8_t promoteSplitHeader(FlightSlot* s, uint8_t fixed, uint8_t kind, uint8_t from) {
  PlanRecord* r = s->rec;
  if (!isFixedHeader(fixed) || r->leg[fixed].kind() != UL_EMPTY || from >= kUiLegs || from < kFirstFreeLeg ||
      r->leg[from].kind() != kind || r->owner[from] != kNoLeg)
    return from;
  std::memcpy(r->leg[fixed].b, r->leg[from].b, sizeof r->leg[fixed].b);
  for (uint8_t m : ownedLegs(r, fixed)) r->owner[m] = fixed;
  takePlace(s, from, fixed, 0);
  return fixed;
}

uint8_t unlinkHeader(FlightSlot* s, uint8_t h) {
  PlanRecord* r = s->rec;
  const uint8_t kind = r->leg[h].kind();
  const uint8_t p = r->prev[h], f = r->next[h];
  for (uint8_t m : ownedLegs(r, h)) {
    letGo(s, m, f);
    FpFreeUiLeg(s, m);
  }
  if (p < kUiLegs) r->next[p] = f;
  if (f < kUiLegs) r->prev[f] = p;
  r->next[h] = r->prev[h] = kNoLeg;
  FpFreeUiLeg(s, h);
  // A fixed header whose split-off copy follows hands its place to that copy.
  if (isFixedHeader(h) && promoteSplitHeader(s, h, kind, f) == h) {
    // What was handed to the moved header follows it into the fixed leg.
    if (s->tail && r->activeLeg() == f) r->setActiveLeg(h);
    if (r->next[UI_DIRECT] == f) r->next[UI_DIRECT] = h;
    return h;
  }
  if (f < kUiLegs) FpMarkModLeg(s, f, 1);
  return f;
}

uint8_t unlinkOwned(FlightSlot* s, uint8_t n, uint8_t h) {
  PlanRecord* r = s->rec;
  const uint8_t p = r->prev[n], f = r->next[n];
  if (p == kNoLeg && f == kNoLeg) {  // the only leg: the header goes too
    letGo(s, n, r->next[h]);
    FpFreeUiLeg(s, n);
    r->leg[h].setFirst(kNoLeg);
    r->leg[h].setLast(kNoLeg);
    return unlinkHeader(s, h);
  }
  if (p == kNoLeg) {  // the first leg
    letGo(s, n, f);
    r->leg[h].setFirst(f);
    r->prev[f] = kNoLeg;
    FpFreeUiLeg(s, n);
    FpBuildNavLeg(s, h, 0);
    FpMarkModLeg(s, f, 1);
    return f;
  }
  if (f == kNoLeg) {  // the last leg
    const uint8_t after = r->next[h];
    letGo(s, n, after);
    r->leg[h].setLast(p);
    r->next[p] = kNoLeg;
    FpFreeUiLeg(s, n);
    FpBuildNavLeg(s, h, 0);
    if (after < kUiLegs) FpMarkModLeg(s, after, 1);
    return after;
  }
  // Inside: the procedure or airway splits; a copy of the header owns the legs after n.
  letGo(s, n, f);
  const uint8_t oldLast = r->leg[h].last();
  r->next[p] = kNoLeg;
  r->prev[f] = kNoLeg;
  r->leg[h].setLast(p);
  FpFreeUiLeg(s, n);
  const uint8_t h2 = FpPopFreeLeg(s);  // n itself at least is free now
  std::memcpy(r->leg[h2].b, r->leg[h].b, sizeof r->leg[h2].b);
  r->leg[h2].setFirst(f);
  r->leg[h2].setLast(oldLast);
  for (uint8_t m = f; m < kUiLegs; m = r->next[m]) r->owner[m] = h2;
  FpLinkAfter(s, h, h2);
  r->owner[h2] = kNoLeg;
  FpBuildNavLeg(s, h, 0);
  FpBuildNavLeg(s, h2, 0);
  FpMarkModLeg(s, h2, 0);
  FpMarkModLeg(s, f, 1);
  // A part left with a single fix leg becomes a plain waypoint. When that empties a fixed
  // header, the part split off from it takes the fixed leg.
  const uint8_t kind = r->leg[h].kind();
  uint8_t second = h2;
  if (dissolve(s, h) && isFixedHeader(h)) second = promoteSplitHeader(s, h, kind, h2);
  dissolve(s, second);
  return f;
}

// A refused insertion leaves the plan exactly as it was. FpBackup keeps the record's first 5551
// bytes, the free list and its count; the unlinks before the refusal may also have moved the
// active leg and the direct-to flag (in the tail), marked legs of the Modified plan changed and
// built nav legs, so these are kept alongside and put back with it.
class Snapshot {
 public:
  explicit Snapshot(FlightSlot* s) : s_(s), cur_(s->cur), nav_(new NavPlanBuf(s->buf[s->cur])) {
    FpBackup(s);
    std::memcpy(tail_, s->rec->tail, sizeof tail_);
    std::memcpy(changed_, FpModChanged, sizeof changed_);
    holdChanged_ = FpModHoldChanged;
  }
  void restore() {
    FpRestore(s_);
    std::memcpy(s_->rec->tail, tail_, sizeof tail_);
    if (s_->index == FP_MOD) {
      std::memcpy(FpModChanged, changed_, sizeof changed_);
      FpModHoldChanged = holdChanged_;
    }
    s_->cur = cur_;
    s_->buf[cur_] = *nav_;
  }

 private:
  FlightSlot* s_;
  uint8_t cur_;
  std::unique_ptr<NavPlanBuf> nav_;
  uint8_t tail_[sizeof PlanRecord::tail];
  uint32_t changed_[kUiLegs];
  uint32_t holdChanged_;
};

// The legs of the scratch plan's header (UI leg 0) in order.
std::vector<uint8_t> scratchLegs(const PlanRecord* q) { return ownedLegs(q, UI_ORIGIN); }

// Unlinks the chain from UI leg m on up to (not including) `stop`.
void unlinkUntil(FlightSlot* s, uint8_t m, uint8_t stop) {
  for (int steps = 0; m != stop && m < kUiLegs && steps < kUiLegs; ++steps) m = FpUnlinkUiLeg(s, m);
}

// Removes the departure with every leg before it back to the origin.
void dropDeparture(FlightSlot* s) {
  PlanRecord* r = s->rec;
  for (int guard = 0; r->leg[UI_DEPART].kind() == UL_DPART && guard < kUiLegs; ++guard)
    for (uint8_t m = UI_DEPART, steps = 0; m != UI_ORIGIN && m < kUiLegs && steps < kUiLegs; ++steps) {
      const uint8_t p = r->prev[m];
      FpUnlinkUiLeg(s, m);
      m = p;
    }
}

// Fills fixed UI leg n (origin or destination) anew with the waypoint and builds it.
void setEndLeg(FlightSlot* s, uint8_t n, uint8_t kind, const WptRec& wpt) {
  UiLeg& u = s->rec->leg[n];
  std::memset(u.b, 0, sizeof u.b);
  u.setKind(kind);
  u.setWpt(wpt);
  FpBuildNavLeg(s, n, wpt.key);
}

// The scratch plan's header goes into UI leg h of the plan, linked after `after`, with copies of
// its legs; all of it is marked changed.
void placeScratchHeader(FlightSlot* s, FlightSlot* sc, uint8_t after, uint8_t h, const std::vector<uint8_t>& legs) {
  PlanRecord* r = s->rec;
  std::memcpy(r->leg[h].b, sc->rec->leg[UI_ORIGIN].b, sizeof r->leg[h].b);
  FpLinkAfter(s, after, h);
  r->owner[h] = kNoLeg;
  FpCopyScratchLegs(s, sc, h, legs, true);
  FpBuildNavLeg(s, h, 0);
  FpMarkModLeg(s, h, 1);
}

// Cuts the scratch procedure after leg k (the rest freed).
void cutScratchAfter(FlightSlot* sc, uint8_t k) {
  PlanRecord* q = sc->rec;
  uint8_t m = q->next[k];
  q->next[k] = kNoLeg;
  q->leg[UI_ORIGIN].setLast(k);
  while (m < kUiLegs) {
    const uint8_t nx = q->next[m];
    FpFreeUiLeg(sc, m);
    m = nx;
  }
}

// Cuts the scratch procedure before leg k (the legs before it freed).
void cutScratchBefore(FlightSlot* sc, uint8_t k) {
  PlanRecord* q = sc->rec;
  uint8_t m = q->leg[UI_ORIGIN].first();
  while (m < kUiLegs && m != k) {
    const uint8_t nx = q->next[m];
    FpFreeUiLeg(sc, m);
    m = nx;
  }
  q->prev[k] = kNoLeg;
  q->leg[UI_ORIGIN].setFirst(k);
}

bool scratchFix(FlightSlot* sc, uint8_t j, WptRec* out) {
  const NavLeg& l = sc->navLeg(j);
  const uint32_t t = l.type();
  if (t == NL_DSC || !(NlHasToFix(t) || NlFixSource(t) == 1)) return false;
  *out = l.to();
  return true;
}

uint8_t insertProcedure(FlightId id, uint8_t kind, const char* ptkText) {
  Edit e(id, ptkText);
  FlightSlot* s = e.slot();
  if (!s || !s->rec) return kNoLeg;
  HeldFlight scr(FP_SCR);
  FlightSlot* sc = scr.slot();
  if (!sc || !sc->rec || sc == s) return kNoLeg;
  PlanRecord* r = s->rec;
  PlanRecord* q = sc->rec;
  if (q->leg[UI_ORIGIN].kind() != kind || q->leg[UI_ORIGIN].first() >= kUiLegs) return kNoLeg;
  const uint8_t h = kind == UL_DPART ? UI_DEPART : kind == UL_ARIVL ? UI_ARRIVE : UI_APPROACH;

  // A departure that passes the plan's next waypoint ends there.
  if (kind == UL_DPART) {
    uint8_t x = r->next[r->leg[UI_DEPART].kind() == UL_DPART ? UI_DEPART : UI_ORIGIN];
    if (x < kUiLegs && r->leg[x].kind() == UL_DISCO) x = r->next[x];
    const NavPlanBuf& pb = FpPlainBuf(s);
    WptRec w;
    if (x < kUiLegs && pb.map[x] < pb.plan.length() && fixOf(s, x, &w)) {
      const std::vector<uint8_t> legs = scratchLegs(q);
      for (auto it = legs.rbegin(); it != legs.rend(); ++it) {
        WptRec f;
        if (scratchFix(sc, *it, &f) && FpWptEqual(f, w)) {
          cutScratchAfter(sc, *it);
          break;
        }
      }
    }
  }
  // An arrival whose first fixes are already in the plan starts at the last of them.
  if (kind == UL_ARIVL) {
    std::vector<WptRec> planFixes;
    for (uint8_t m = r->next[UI_ORIGIN], steps = 0; m < kUiLegs && m != UI_DEST && steps < kUiLegs;
         m = FpWalkNext(r, m), ++steps) {
      if (m == UI_ARRIVE || m == UI_APPROACH) break;
      WptRec w;
      if (!isHeader(r, m) && fixOf(s, m, &w)) planFixes.push_back(w);
    }
    const std::vector<uint8_t> legs = scratchLegs(q);
    int last = -1;
    for (std::size_t i = 0; i < legs.size(); ++i) {
      WptRec f;
      bool inPlan = false;
      if (scratchFix(sc, legs[i], &f))
        for (const WptRec& w : planFixes) inPlan = inPlan || FpWptEqual(f, w);
      if (!inPlan) break;
      last = static_cast<int>(i);
    }
    if (last > 0 && static_cast<std::size_t>(last) + 1 < legs.size()) cutScratchBefore(sc, legs[static_cast<std::size_t>(last)]);
  }

  const std::vector<uint8_t> legs = scratchLegs(q);
  Snapshot backup(s);

  // The procedure of the same kind already loaded goes.
  uint8_t after = kNoLeg;
  if (kind == UL_DPART) {
    dropDeparture(s);
    after = UI_ORIGIN;
  } else if (kind == UL_ARIVL) {
    if (r->leg[UI_ARRIVE].kind() == UL_ARIVL) {
      for (int guard = 0; r->leg[UI_ARRIVE].kind() == UL_ARIVL && guard < kUiLegs; ++guard) {
        after = r->prev[UI_ARRIVE];
        FpUnlinkUiLeg(s, UI_ARRIVE);
      }
    } else if (r->leg[UI_APPROACH].kind() == UL_APRCH) {
      after = r->prev[UI_APPROACH];
    } else {
      after = r->prev[UI_DEST];
    }
    if (after < kUiLegs && r->leg[after].kind() == UL_DISCO) after = r->prev[after];
  } else {
    if (r->leg[UI_APPROACH].kind() == UL_APRCH) {
      after = r->prev[UI_APPROACH];
      unlinkUntil(s, UI_APPROACH, UI_DEST);
    } else {
      after = r->prev[UI_DEST];
    }
  }

  const std::size_t need = legs.size() + (kind == UL_ARIVL ? 2 : 1);
  if (after >= kUiLegs || r->leg[h].kind() != UL_EMPTY || s->freeCount < need) {
    backup.restore();
    return kNoLeg;
  }
  placeScratchHeader(s, sc, after, h, legs);
  // The gaps around the procedure; the rebuild drops those that close.
  if (kind == UL_DPART) {
    FpInsertDisco(s, h);
  } else {
    FpInsertDisco(s, after);
    if (kind == UL_ARIVL) FpInsertDisco(s, h);
  }
  FpRebuild(s);
  if (kind == UL_APRCH) CalcApprParams(s);
  if (kind == UL_DPART) return r->leg[UI_DEPART].last();
  if (kind == UL_ARIVL) return r->next[UI_ARRIVE];
  return UI_APPROACH;
}

// The number of UI legs 7 .. 156 that unlinking main-chain leg m frees.
std::size_t legsFreedBy(const PlanRecord* r, uint8_t m) {
  std::size_t n = m >= kFirstFreeLeg ? 1 : 0;
  if (isHeader(r, m)) n += ownedLegs(r, m).size();
  return n;
}

uint8_t insertAirwayAt(FlightSlot* s, uint8_t n) {
  PlanRecord* r = s->rec;
  HeldFlight scr(FP_SCR);
  FlightSlot* sc = scr.slot();
  if (!sc || !sc->rec || sc == s) return kNoLeg;
  PlanRecord* q = sc->rec;
  if (q->leg[UI_ORIGIN].kind() != UL_AIRWY) return kNoLeg;
  const std::vector<uint8_t> legs = scratchLegs(q);
  if (legs.empty() || n >= kUiLegs) return kNoLeg;

  uint8_t after = n;
  if (after == UI_HOLD) after = r->prev[UI_HOLD];
  if (after < kUiLegs && r->owner[after] < kUiLegs) after = r->owner[after];
  if (after == UI_DEST) after = r->prev[UI_DEST];
  if (after >= kUiLegs || after == UI_DIRECT || after == UI_HOLD) return kNoLeg;
  if (after != UI_ORIGIN && r->prev[after] == kNoLeg) return kNoLeg;  // not in the plan

  // The airway replaces the plan legs up to its exit fix when the plan goes there.
  const WptRec exitFix = sc->navLeg(legs.back()).to();
  uint8_t x = kNoLeg;
  std::size_t removed = 0;
  for (uint8_t m = r->next[after], steps = 0; m < kUiLegs && steps < kUiLegs; m = r->next[m], ++steps) {
    if (r->leg[m].kind() == UL_APRCH) break;
    if (!isHeader(r, m) && FpSameFix(s, m, exitFix, 0)) {
      x = m;
      break;
    }
    if (m == UI_DEST) break;
    removed += legsFreedBy(r, m);
  }
  if (x == kNoLeg) removed = 0;
  if (s->freeCount + removed < legs.size() + 2) return kNoLeg;
  if (x != kNoLeg) unlinkUntil(s, r->next[after], x);

  const uint8_t h = FpPopFreeLeg(s);
  placeScratchHeader(s, sc, after, h, legs);
  if (x == kNoLeg) FpInsertDisco(s, h);
  else FpMarkModLeg(s, x, 1);
  FpRebuild(s);
  return h;
}

// The fix keys at both ends of an airway header's legs (0 when a leg has none).
DbKey legKey(FlightSlot* s, uint8_t m) {
  const DbKey k = s->navLeg(m).to().key;
  return k ? k : FpUiLegKey(s, m);
}

}  // namespace

// ================================================================ primitives
bool FpWptEqual(const WptRec& a, const WptRec& b) {
  if (a.lat != b.lat || a.lon != b.lon || a.type != b.type) return false;
  auto len = [](const char* t) {
    int n = 0;
    while (n < 6 && t[n]) ++n;
    while (n > 0 && t[n - 1] == ' ') --n;
    return n;
  };
  const int la = len(a.ident), lb = len(b.ident);
  return la == lb && std::memcmp(a.ident, b.ident, static_cast<std::size_t>(la)) == 0;
}

void FpCopyScratchLegs(FlightSlot* slot, FlightSlot* scratch, uint8_t h, const std::vector<uint8_t>& legs,
                       bool markMod) {
  PlanRecord* r = slot->rec;
  uint8_t prevM = kNoLeg;
  for (uint8_t j : legs) {
    const uint8_t m = FpPopFreeLeg(slot);
    if (m == kNoLeg) break;
    std::memcpy(r->leg[m].b, scratch->rec->leg[j].b, sizeof r->leg[m].b);
    r->owner[m] = h;
    r->prev[m] = prevM;
    r->next[m] = kNoLeg;
    if (prevM < kUiLegs) r->next[prevM] = m;
    else r->leg[h].setFirst(m);
    prevM = m;
    if (FpIsWptKind(r->leg[m].kind())) FpBuildNavLeg(slot, m, scratch->navLeg(j).to().key);
    else std::memcpy(slot->navLeg(m).b, scratch->navLeg(j).b, kNavLegBytes);
    if (markMod) FpMarkModLeg(slot, m, 0);
  }
  r->leg[h].setLast(prevM);
}

void FpMarkModLeg(FlightSlot* slot, uint8_t n, int holdCheck) {
  if (!slot || slot->index != FP_MOD || n >= kUiLegs) return;
  FpModChanged[n] = 1;
  const PlanRecord* r = slot->rec;
  if (holdCheck && r && r->leg[UI_HOLD].kind() == UL_HOLD && r->prev[UI_HOLD] == n) FpModHoldChanged = 1;
}

void FpFreeUiLeg(FlightSlot* slot, uint8_t n) {
  if (!slot || !slot->rec || n >= kUiLegs) return;
  PlanRecord* r = slot->rec;
  std::memset(r->leg[n].b, 0, sizeof r->leg[n].b);
  r->next[n] = r->prev[n] = r->owner[n] = kNoLeg;
  if (n >= kFirstFreeLeg) {
    bool listed = false;
    for (int i = 0; i < slot->freeCount && !listed; ++i) listed = slot->freeList[i] == n;
    if (!listed && slot->freeCount < kUiLegs) slot->freeList[slot->freeCount++] = n;
  }
  FpMarkModLeg(slot, n, 0);
}

uint8_t FpUnlinkUiLeg(FlightSlot* slot, uint8_t n) {
  if (!slot || !slot->rec || n >= kUiLegs) return kNoLeg;
  PlanRecord* r = slot->rec;
  if (n == UI_ORIGIN || n == UI_DEST) return kNoLeg;  // the plan's ends stay
  if (n == UI_DIRECT || n == UI_HOLD) {  // not in the chain
    if (n == UI_DIRECT) freeHoldOn(slot, UI_DIRECT, r->next[UI_DIRECT]);
    FpFreeUiLeg(slot, n);
    return kNoLeg;
  }
  if (isHeader(r, n)) return unlinkHeader(slot, n);
  const uint8_t o = r->owner[n];
  if (o < kUiLegs) return unlinkOwned(slot, n, o);
  const uint8_t p = r->prev[n], f = r->next[n];
  letGo(slot, n, f);
  if (p < kUiLegs) r->next[p] = f;
  if (f < kUiLegs) r->prev[f] = p;
  FpFreeUiLeg(slot, n);
  // The leg after now starts elsewhere but still ends at its fix: a hold there stays with it. When
  // it is the leg flown (the removed leg was its start, or was itself flown and handed over to
  // it), the Modified plan keeps flying it rather than losing its active leg.
  const bool flown = slot->tail && f < kUiLegs && f == r->activeLeg() && r->leg[f].kind() != UL_DISCO;
  if (f < kUiLegs && !flown) FpMarkModLeg(slot, f, 0);
  return f;
}

uint8_t FpInsertDisco(FlightSlot* slot, uint8_t after) {
  if (!slot || !slot->rec || after >= kUiLegs) return kNoLeg;
  PlanRecord* r = slot->rec;
  if (r->owner[after] < kUiLegs) after = r->owner[after];
  if (after == UI_DEST) after = r->prev[UI_DEST];
  if (after >= kUiLegs) return kNoLeg;
  const uint8_t d = FpPopFreeLeg(slot);
  if (d == kNoLeg) return kNoLeg;
  std::memset(r->leg[d].b, 0, sizeof r->leg[d].b);
  r->leg[d].setKind(UL_DISCO);
  FpLinkAfter(slot, after, d);
  r->owner[d] = kNoLeg;
  FpBuildNavLeg(slot, d, 0);
  FpMarkModLeg(slot, d, 0);
  if (r->next[d] < kUiLegs) FpMarkModLeg(slot, r->next[d], 1);
  return d;
}

uint32_t FpSameFix(FlightSlot* slot, uint8_t n, const WptRec& wpt, int strict) {
  if (!slot || n >= kUiLegs) return 0;
  const NavPlanBuf& b = FpPlainBuf(slot);
  const uint8_t m = b.map[n];
  if (m >= b.plan.length()) return 0;
  const NavLeg& l = b.plan.leg[m];
  const uint32_t t = l.type();
  if (t == NL_DSC) return 0;
  WptRec fix;
  if (NlHasToFix(t) || NlFixSource(t) == 1) fix = l.to();
  else if (NlFixSource(t) == 2 && !strict) fix = l.from();
  else return 0;
  return FpWptEqual(fix, wpt) ? 1 : 0;
}

void FpRemoveDuplicates(FlightSlot* slot) {
  if (!slot || !slot->rec) return;
  PlanRecord* r = slot->rec;
  for (int pass = 0; pass < 2 * kUiLegs; ++pass) {
    bool changed = false;
    uint8_t prevLeg = kNoLeg;
    uint8_t n = UI_ORIGIN;
    for (int steps = 0; n < kUiLegs && steps < 2 * kUiLegs && !changed; ++steps) {
      const uint8_t k = r->leg[n].kind();
      if (isHeader(r, n)) {
        n = FpWalkNext(r, n);
        continue;
      }
      if (n != UI_ORIGIN && r->owner[n] == kNoLeg && prevLeg != kNoLeg) {
        WptRec a, b;
        if (k == UL_DISCO) {
          const uint8_t nx = r->next[n];
          if (nx < kUiLegs && r->leg[nx].kind() == UL_DISCO) {
            FpUnlinkUiLeg(slot, nx);  // two in a row become one
            changed = true;
          } else if (fixOf(slot, prevLeg, &a) && fixOf(slot, nx, &b) && FpWptEqual(a, b)) {
            FpUnlinkUiLeg(slot, n);
            changed = true;
          } else if (isHeader(r, nx) && r->leg[nx].first() < kUiLegs &&
                     slot->navLeg(r->leg[nx].first()).type() == NL_CF &&
                     !NlManualEnd(slot->navLeg(prevLeg).type())) {
            FpUnlinkUiLeg(slot, n);
            changed = true;
          }
        } else if (fixOf(slot, prevLeg, &a) && fixOf(slot, n, &b) && FpWptEqual(a, b)) {
          if (n != UI_DEST) {
            FpUnlinkUiLeg(slot, n);
            changed = true;
          } else if (prevLeg != UI_ORIGIN && r->owner[prevLeg] == kNoLeg) {
            FpUnlinkUiLeg(slot, prevLeg);
            changed = true;
          }
        }
      }
      prevLeg = n;
      n = FpWalkNext(r, n);
    }
    if (!changed) break;
  }
}

void FpRebuild(FlightSlot* slot) {
  if (!slot || !slot->rec) return;
  const int8_t off = FpPtkSuspend(slot);
  FpRemoveDuplicates(slot);
  PlanRecord* r = slot->rec;
  if (slot->index == FP_MOD && slot->tail) {
    if (FpModHoldChanged) {
      FpModHoldChanged = 0;
      if (r->leg[UI_HOLD].kind() == UL_HOLD) {
        const uint8_t on = r->prev[UI_HOLD];
        if (r->activeLeg() == UI_HOLD) r->setActiveLeg(on);
        FpFreeUiLeg(slot, UI_HOLD);
      }
    }
    const uint8_t a = r->activeLeg();
    const bool holdOnDirect = r->leg[UI_HOLD].kind() == UL_HOLD && r->prev[UI_HOLD] == UI_DIRECT;
    if (r->leg[UI_DIRECT].kind() != UL_EMPTY && (a == UI_DIRECT || (a == UI_HOLD && holdOnDirect))) {
      const uint8_t t = r->next[UI_DIRECT];
      if (t < kUiLegs && FpModChanged[t]) {
        if (r->leg[UI_DIRECT].kind() == UL_VTF) {
          freeHoldOn(slot, UI_DIRECT, kNoLeg);
          FpFreeUiLeg(slot, UI_DIRECT);
          r->setActiveLeg(kNoLeg);
          BuildNavFp(slot);
          FpPtkResume(slot, off);
          return;
        }
        r->next[UI_DIRECT] = UI_ORIGIN;
      }
      r->setDirectInPlan(0);
      BuildNavFp(slot);
      const NavLeg& d = slot->navLeg(UI_DIRECT);
      const WptRec fix = r->leg[UI_DIRECT].kind() == UL_CRSFR ? d.from() : d.to();
      const uint8_t f = FpFindWptInSlot(slot, fix, UI_ORIGIN);
      if (f != kNoLeg) {
        r->next[UI_DIRECT] = f;
        r->setDirectInPlan(1);
        if (holdOnDirect && a != UI_HOLD) r->prev[UI_HOLD] = f;
        BuildNavFp(slot);
      }
      FpPtkResume(slot, off);
      return;
    }
  }
  BuildNavFp(slot);
  FpPtkResume(slot, off);
}

// ================================================================ origin, destination, alternate
uint8_t SetOrigin(FlightId id, const WptRec& wpt) {
  Edit e(id, "SetOrigin() called for active in PTK mode.");
  FlightSlot* s = e.slot();
  if (!s || !s->rec) return kNoLeg;
  PlanRecord* r = s->rec;
  if (r->leg[UI_ORIGIN].kind() == UL_ORGIN && FpSameFix(s, UI_ORIGIN, wpt, 1)) return 0;
  // A departure belongs to the old origin: it goes with every leg before it.
  dropDeparture(s);
  if (s->freeCount == 0) return kNoLeg;
  setEndLeg(s, UI_ORIGIN, UL_ORGIN, wpt);
  if (s->tail) std::memset(r->procNote(), 0, 32);
  FpMarkModLeg(s, UI_ORIGIN, 1);
  if (r->next[UI_ORIGIN] != UI_DEST) FpInsertDisco(s, UI_ORIGIN);
  FpRebuild(s);
  return 0;
}

uint8_t SetDestination(FlightId id, const WptRec& wpt) {
  Edit e(id, "SetDestination() called for active in PTK mode.");
  FlightSlot* s = e.slot();
  if (!s || !s->rec) return kNoLeg;
  PlanRecord* r = s->rec;
  if (r->leg[UI_DEST].kind() == UL_DEST && FpSameFix(s, UI_DEST, wpt, 1)) return 1;
  // An arrival or approach belongs to the old destination.
  const uint8_t from = r->leg[UI_ARRIVE].kind() == UL_ARIVL ? UI_ARRIVE
                       : r->leg[UI_APPROACH].kind() == UL_APRCH ? UI_APPROACH
                                                                 : kNoLeg;
  if (from != kNoLeg) unlinkUntil(s, from, UI_DEST);
  if (s->freeCount == 0) return kNoLeg;
  setEndLeg(s, UI_DEST, UL_DEST, wpt);
  FpMarkModLeg(s, UI_DEST, 1);
  if (r->prev[UI_DEST] != UI_ORIGIN && r->prev[UI_DEST] < kUiLegs) FpInsertDisco(s, r->prev[UI_DEST]);
  FpRebuild(s);
  return 1;
}

uint8_t LoadAlternate(FlightId id, const WptRec& wpt) {
  {
    Edit e(id, "LoadAlternate() called for active in PTK mode.");
    FlightSlot* s = e.slot();
    if (!s || !s->rec || !s->tail) return kNoLeg;
    PlanRecord* r = s->rec;
    uint8_t first;
    const uint8_t a = r->activeLeg();
    if (a < kUiLegs) {
      uint8_t at = a;
      if (a == UI_HOLD) at = r->prev[UI_HOLD];
      if (at == UI_DIRECT) at = r->next[UI_DIRECT];
      if (at >= kUiLegs) at = UI_ORIGIN;
      const uint8_t o = r->owner[at];
      if (o < kUiLegs && r->leg[o].kind() == UL_AIRWY) {
        // The rest of the airway goes, from its end back.
        std::vector<uint8_t> rest;
        for (uint8_t m = r->next[at]; m < kUiLegs && rest.size() < kUiLegs; m = r->next[m]) rest.push_back(m);
        for (auto it = rest.rbegin(); it != rest.rend(); ++it) FpUnlinkUiLeg(s, *it);
        first = r->next[r->owner[at] < kUiLegs ? r->owner[at] : at];
      } else if (o < kUiLegs) {
        first = r->next[o];
      } else {
        first = r->next[at];
      }
    } else {
      first = r->next[r->leg[UI_DEPART].kind() == UL_DPART ? UI_DEPART : UI_ORIGIN];
    }
    unlinkUntil(s, first, UI_DEST);
    // SetDestination leaves a plan alone whose destination already is the new one: the legs
    // dropped here must leave the leg list all the same.
    FpRebuild(s);
  }
  return SetDestination(id, wpt);
}

void FpSetAlternate(FlightId id, const WptRec* wpt) {
  HeldFlight h(id);
  FlightSlot* s = h.slot();
  if (!s || !s->rec) return;
  uint8_t* a = s->rec->alternate;
  std::memset(a, 0, sizeof s->rec->alternate);
  if (!wpt) return;
  UiLeg u{};
  u.setKind(UL_ALT);
  u.setWpt(*wpt);
  std::memcpy(a, u.b, sizeof s->rec->alternate);
}

// ================================================================ waypoints
uint8_t InsertWaypoint(FlightId id, uint8_t n, const WptRec& wpt) {
  Edit e(id, "InsertWaypoint called for active in PTK mode.");
  FlightSlot* s = e.slot();
  if (!s || !s->rec || n >= kUiLegs) return kNoLeg;
  PlanRecord* r = s->rec;
  uint8_t p = n;
  if (p == UI_HOLD) p = r->prev[UI_HOLD];
  if (isHeader(r, p) && r->leg[p].last() < kUiLegs) p = r->leg[p].last();
  if (p == UI_DEST) p = r->prev[UI_DEST];  // nothing follows the destination
  if (p >= kUiLegs || p == UI_DIRECT || p == UI_HOLD) return kNoLeg;
  if (p != UI_ORIGIN && r->prev[p] == kNoLeg && r->owner[p] == kNoLeg) return kNoLeg;  // not in the plan
  if (FpSameFix(s, p, wpt, 1)) return p;
  if (s->freeCount < 2) return kNoLeg;
  const uint8_t m = FpPopFreeLeg(s);
  std::memset(r->leg[m].b, 0, sizeof r->leg[m].b);
  r->leg[m].setKind(UL_WPT);
  r->leg[m].setWpt(wpt);
  const uint8_t o = r->owner[p];
  if (o < kUiLegs && r->next[p] == kNoLeg) {
    FpLinkAfter(s, o, m);
    r->owner[m] = kNoLeg;
  } else {
    FpLinkAfter(s, p, m);
  }
  FpBuildNavLeg(s, m, wpt.key);
  // A waypoint put into the leg being flown (in the Modified plan, whose execution tells the
  // navigation) is the fix flown to next: the new leg becomes the active one (the leg after it,
  // from the new fix, is no longer the one the aircraft is on). A procedure's or an airway's leg
  // is no different: the new leg is one of its legs, flown before the leg it was put into.
  const uint8_t after = r->next[m];
  const bool intoActive = s->index == FP_MOD && s->tail && after < kUiLegs && after == r->activeLeg() &&
                          after != UI_DIRECT && after != UI_HOLD;
  if (intoActive) r->setActiveLeg(m);
  else FpMarkModLeg(s, m, 0);
  // The leg after the new one now starts elsewhere, but it still ends at its fix: a hold there
  // stays with it.
  if (after < kUiLegs) FpMarkModLeg(s, after, 0);
  FpRebuild(s);
  return m;
}

uint8_t ModifyWaypoint(FlightId id, uint8_t n, const WptRec& wpt) {
  Edit e(id, "ModifyWaypoint() called for active in PTK mode.");
  FlightSlot* s = e.slot();
  if (!s || !s->rec || n >= kUiLegs) return kNoLeg;
  PlanRecord* r = s->rec;
  if (!FpIsWptKind(r->leg[n].kind())) return kNoLeg;
  if (FpSameFix(s, n, wpt, 1)) return n;
  r->leg[n].setWpt(wpt);
  FpBuildNavLeg(s, n, wpt.key);
  if (n == UI_DIRECT && s->tail && r->directInPlan()) {
    const uint8_t t = r->next[UI_DIRECT];
    if (t < kUiLegs && FpIsWptKind(r->leg[t].kind())) {
      r->leg[t].setWpt(wpt);
      FpBuildNavLeg(s, t, wpt.key);
      FpMarkModLeg(s, t, 1);
    }
  }
  FpMarkModLeg(s, n, 1);
  if (r->next[n] < kUiLegs) FpMarkModLeg(s, r->next[n], 1);
  FpRebuild(s);
  return n;
}

// ================================================================ procedures and airways
uint8_t InsertDeparture(FlightId id) {
  return insertProcedure(id, UL_DPART, "InsertDeparture() called for active in PTK mode");
}
uint8_t InsertArrival(FlightId id) {
  return insertProcedure(id, UL_ARIVL, "InsertArrival() called for active in PTK mode.");
}
uint8_t InsertApproach(FlightId id) {
  return insertProcedure(id, UL_APRCH, "InsertApproach() called for active in PTK mode.");
}

uint8_t InsertAirway(FlightId id, uint8_t n) {
  Edit e(id, "InsertAirway() called for active in PTK mode.");
  FlightSlot* s = e.slot();
  if (!s || !s->rec) return kNoLeg;
  return insertAirwayAt(s, n);
}

uint8_t ModifyAirway(FlightId id, uint8_t n) {
  Edit e(id, "ModifyAirway() called for active in PTK mode.");
  FlightSlot* s = e.slot();
  if (!s || !s->rec || n >= kUiLegs || s->rec->leg[n].kind() != UL_AIRWY) return kNoLeg;
  Snapshot backup(s);
  const uint8_t p = s->rec->prev[n];
  FpUnlinkUiLeg(s, n);
  const uint8_t result = insertAirwayAt(s, p);
  if (result == kNoLeg) backup.restore();
  return result;
}

// ================================================================ deletion
uint8_t FpDeleteSpan(FlightId id, uint8_t n) {
  if (n == kNoLeg) return 1;
  HeldFlight h(id);
  FlightSlot* s = h.slot();
  if (!s || !s->rec || n >= kUiLegs) return kNoLeg;
  if (n == UI_ORIGIN || n == UI_DEST) return 0;
  const PlanRecord* r = s->rec;
  const bool holdOn = r->leg[UI_HOLD].kind() == UL_HOLD && r->prev[UI_HOLD] == n;
  const uint8_t o = r->owner[n];
  // Procedure legs only (DeleteFromFp removes a waypoint put inside a procedure by itself).
  if (!(r->leg[n].kind() == UL_PRLEG && o < kUiLegs && isProcHeader(r->leg[o].kind())))
    return holdOn ? 2 : kNoLeg;
  const NavPlanBuf& b = FpPlainBuf(s);
  auto nav = [&](uint8_t u) -> const NavLeg& { return b.plan.leg[b.map[u] < kNavLegs ? b.map[u] : 0]; };
  // The in-plan direct-to target of the Active plan is judged by the direct leg flown to it (its
  // phase, and no leg before it).
  const bool directTarget = s->index == FP_ACT && r->activeLeg() == UI_DIRECT && r->directInPlan() &&
                            r->next[UI_DIRECT] == n;
  const uint8_t c = directTarget ? UI_DIRECT : n;
  if (!PhaseDeletable(nav(c).basePhase())) return 0;
  uint8_t pl = r->prev[c];
  if (pl < kUiLegs && nav(pl).type() == NL_IF) pl = r->prev[pl];
  if (pl < kUiLegs && NlNeedsNext(nav(pl).type())) return 0;
  int count = 0;
  if (!s->tail) {
    for (uint8_t m = n; m < kUiLegs && count < kUiLegs; m = r->next[m], ++count)
      if (!PhaseDeletable(nav(m).basePhase())) return 0;
  } else {
    count = 1;
    for (uint8_t m = r->next[n]; m < kUiLegs && NlContinuation(nav(m).type()) && count < kUiLegs; m = r->next[m]) {
      if (!PhaseDeletable(nav(m).basePhase())) return 0;
      ++count;
    }
  }
  return count == 1 ? kNoLeg : static_cast<uint8_t>(count);
}

uint8_t DeleteFromFp(FlightId id, uint8_t n) {
  Edit e(id, "DeleteFromFp() called for active in PTK mode.");
  FlightSlot* s = e.slot();
  if (!s || !s->rec || n >= kUiLegs) return kNoLeg;
  PlanRecord* r = s->rec;
  const uint8_t k = r->leg[n].kind();
  if (k == UL_EMPTY || n == UI_ORIGIN || n == UI_DEST) return n;
  uint8_t follow = kNoLeg;
  if (k == UL_DISCO) {
    follow = FpUnlinkUiLeg(s, n);
  } else if (s->tail && r->activeLeg() == UI_DIRECT && r->directInPlan() && r->next[UI_DIRECT] == n) {
    // Deleting the direct-to's target ends the direct-to: the leg itself becomes active.
    freeHoldOn(s, UI_DIRECT, n);
    FpFreeUiLeg(s, UI_DIRECT);
    r->setDirectInPlan(0);
    r->setActiveLeg(n);
    FpRebuild(s);
    if (s->index == FP_ACT) FpSendNavChanged(0);
    return n;
  } else if (n == UI_HOLD) {
    const uint8_t on = r->prev[UI_HOLD];
    if (r->activeLeg() == UI_HOLD && s->tail) r->setActiveLeg(on);
    FpFreeUiLeg(s, UI_HOLD);
    follow = on < kUiLegs ? FpWalkNext(r, on) : kNoLeg;
  } else if (n == UI_DIRECT) {
    const uint8_t back = r->next[UI_DIRECT];
    freeHoldOn(s, UI_DIRECT, back);
    if (s->tail && r->activeLeg() == UI_DIRECT) r->setActiveLeg(back);
    FpFreeUiLeg(s, UI_DIRECT);
    if (s->tail) r->setDirectInPlan(0);
    follow = back;
  } else if (isHeader(r, n)) {
    const uint8_t p = r->prev[n];
    FpUnlinkUiLeg(s, n);
    const uint8_t d = FpInsertDisco(s, p);
    follow = d != kNoLeg ? d : (p < kUiLegs ? r->next[p] : kNoLeg);
  } else if (k == UL_PRLEG) {
    const uint8_t span = FpDeleteSpan(id, n);
    if (span == 0) return n;
    std::vector<uint8_t> legs{n};
    for (uint8_t m = r->next[n]; span != kNoLeg && legs.size() < span && m < kUiLegs; m = r->next[m]) legs.push_back(m);
    for (auto it = legs.rbegin(); it != legs.rend(); ++it) follow = FpUnlinkUiLeg(s, *it);
  } else {
    follow = FpUnlinkUiLeg(s, n);
  }
  // The cursor: the leg that now follows, or the next one that is not empty, as the chain stands
  // before the rebuild (which may drop the follower as a duplicate and free its links).
  uint8_t cand[3] = {follow, kNoLeg, kNoLeg};
  cand[1] = FpWalkNext(r, cand[0]);
  cand[2] = FpWalkNext(r, cand[1]);
  FpRebuild(s);
  for (int i = 0; i < 2 && follow < kUiLegs && r->leg[follow].kind() == UL_EMPTY; ++i) follow = cand[i + 1];
  return follow;
}

void FpSetApprNote(FlightId id, const uint8_t* procData) {
  HeldFlight h(id);
  FlightSlot* s = h.slot();
  if (!s || !s->rec || !s->tail) return;
  uint8_t* note = s->rec->procNote();
  std::memset(note, 0, 32);
  if (!procData) return;
  note[0] = UL_APRCH;
  std::memcpy(note + 1, procData + kProcDataNameAt, 6);
  std::memcpy(note + 7, procData + kProcDataTransAt, 5);
  note[12] = procData[kProcDataNameAt];
}

void FpProcDataBytes(const db::ProcData& proc, uint8_t out[kProcDataBytes]) {
  std::memset(out, 0, kProcDataBytes);
  out[0] = proc.kind;
  db::putU32(out + 1, proc.airportKey);
  std::memcpy(out + kProcDataNameAt, proc.procName, 6);
  std::memcpy(out + kProcDataTransAt, proc.transName, 5);
}

// ================================================================ reversal
void FpReverseMod() {
  HeldFlight h(FP_MOD);
  FlightSlot* s = h.slot();
  if (!s || !s->rec) return;
  PlanRecord* r = s->rec;
  r->setActiveLeg(kNoLeg);
  r->setDirectInPlan(0);
  FpFreeUiLeg(s, UI_HOLD);
  FpFreeUiLeg(s, UI_DIRECT);

  // Procedures belong to the old ends: each becomes a discontinuity.
  for (int guard = 0; guard < kUiLegs; ++guard) {
    uint8_t m = r->next[UI_ORIGIN];
    for (int steps = 0; m < kUiLegs && m != UI_DEST && !isProcHeader(r->leg[m].kind()) && steps < kUiLegs; ++steps)
      m = r->next[m];
    if (m >= kUiLegs || m == UI_DEST) break;
    const uint8_t p = r->prev[m];
    FpUnlinkUiLeg(s, m);
    FpInsertDisco(s, p);
  }

  // The chain between the ends, backwards.
  std::vector<uint8_t> mids;
  uint8_t m = r->next[UI_ORIGIN];
  for (int steps = 0; m < kUiLegs && m != UI_DEST && steps < kUiLegs; ++steps, m = r->next[m]) mids.push_back(m);
  if (m == UI_DEST) {
    std::vector<uint8_t> seq{UI_ORIGIN};
    seq.insert(seq.end(), mids.rbegin(), mids.rend());
    seq.push_back(UI_DEST);
    for (std::size_t i = 0; i + 1 < seq.size(); ++i) {
      r->next[seq[i]] = seq[i + 1];
      r->prev[seq[i + 1]] = seq[i];
    }
    r->prev[UI_ORIGIN] = kNoLeg;
    r->next[UI_DEST] = kNoLeg;
  }

  // Origin and destination change places.
  UiLeg o = r->leg[UI_ORIGIN], d = r->leg[UI_DEST];
  const bool hadOrigin = o.kind() != UL_EMPTY, hadDest = d.kind() != UL_EMPTY;
  r->leg[UI_ORIGIN] = d;
  r->leg[UI_DEST] = o;
  r->leg[UI_ORIGIN].setKind(hadDest ? UL_ORGIN : UL_EMPTY);
  r->leg[UI_DEST].setKind(hadOrigin ? UL_DEST : UL_EMPTY);
  FpBuildNavLeg(s, UI_ORIGIN, FpUiLegKey(s, UI_ORIGIN));
  FpBuildNavLeg(s, UI_DEST, FpUiLegKey(s, UI_DEST));

  // Each airway is looked up again in the other direction.
  std::vector<uint8_t> airways;
  for (uint8_t a = r->next[UI_ORIGIN], steps = 0; a < kUiLegs && steps < kUiLegs; a = r->next[a], ++steps)
    if (r->leg[a].kind() == UL_AIRWY) airways.push_back(a);
  for (uint8_t a : airways) {
    const std::vector<uint8_t> legs = ownedLegs(r, a);
    bool ok = legs.size() >= 2;
    if (ok) {
      char name[7];
      r->leg[a].ident(name);
      const DbKey entry = legKey(s, legs.back()), exit = legKey(s, legs.front());
      const DbKey slotKey = AirwayFind(name, entry, exit);
      ok = slotKey && AirwayLoadScratch(slotKey, entry, exit);
      if (ok) {
        HeldFlight scr(FP_SCR);
        FlightSlot* sc = scr.slot();
        for (uint8_t x : legs) FpFreeUiLeg(s, x);
        const std::vector<uint8_t> fresh = scratchLegs(sc->rec);
        const uint8_t p = r->prev[a], nx = r->next[a];
        std::memcpy(r->leg[a].b, sc->rec->leg[UI_ORIGIN].b, sizeof r->leg[a].b);
        r->prev[a] = p;
        r->next[a] = nx;
        FpCopyScratchLegs(s, sc, a, fresh, true);
        FpBuildNavLeg(s, a, 0);
      }
    }
    if (!ok) {
      const uint8_t p = r->prev[a];
      FpUnlinkUiLeg(s, a);
      FpInsertDisco(s, p);
    }
  }

  std::memset(r->procNote(), 0, 32);
  for (auto& c : FpModChanged) c = 1;
  FpModNewRoute = 1;
  FpRebuild(s);
}

}  // namespace fp
