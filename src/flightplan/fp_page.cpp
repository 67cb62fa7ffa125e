// The flight-plan manager's services to the pages: plan summaries, small questions about plans,
// the scratch-plan loaders of procedures and airways, and the reload of a plan's procedures and
// airways from the database when the plan is expanded.
#include "flightplan/fp_page.h"

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "database/ident_search.h"
#include "database/proc_legs.h"
#include "database/records.h"
#include "flightplan/airway_check.h"
#include "flightplan/fp_ops.h"
#include "flightplan/fp_proc_legs.h"
#include "runtime/port/hw.h"

namespace fp {

namespace {

void trace(int line, const char* format, int value) { rt::dbgTrace(2, "F000", "fp", line, format, value); }

// A text into a blank-free, NUL-padded header field of n bytes.
void putField(UiLeg& h, uint32_t at, const char* text, std::size_t n) {
  std::memset(h.b + at, 0, n);
  for (std::size_t i = 0; i < n && text[i]; ++i) h.b[at + i] = static_cast<uint8_t>(text[i]);
}

bool isVectors(const char* trans) { return std::strncmp(trans, "Vect", 4) == 0; }

// The key of a plan leg's fix as flown (its nav leg's to fix), else found from the UI leg.
DbKey fixKey(FlightSlot* s, uint8_t n) {
  if (!s || !s->rec || !FpIsWptKind(s->rec->leg[n].kind())) return 0;
  const DbKey k = s->navLeg(n).to().key;
  return k ? k : FpUiLegKey(s, n);
}

// Empties the scratch plan: a new plan with no destination in the chain, its list empty.
void clearScratch(FlightSlot* s) {
  PlanRecord* r = s->rec;
  FpRecordInitNew(r);
  r->next[UI_ORIGIN] = kNoLeg;
  r->prev[UI_DEST] = kNoLeg;
  NavPlanBuf& cur = s->buf[s->cur];
  for (int i = 0; i < kUiLegs; ++i) cur.map[i] = static_cast<uint8_t>(i);
  std::memset(cur.plan.leg, 0, sizeof(NavLeg) * kFirstFreeLeg);
  cur.plan.setLength(0);
  FpRebuildFreeList(s);
  BuildNavFp(s);
}

bool sameFix(const WptRec& a, const WptRec& b) {
  return a.lat == b.lat && a.lon == b.lon && a.type == b.type && std::memcmp(a.ident, b.ident, 6) == 0;
}

struct Part {
  DbKey key;
  uint8_t number;
};

}  // namespace

uint32_t ProcLegPhase(uint8_t kind, uint8_t part, const NavLeg* legs, int k) {
  if (kind == UL_DPART) return PH_DP;
  if (kind == UL_ARIVL) return PH_ARV;
  if (kind != UL_APRCH) return PH_NPD;
  // An approach transition is its initial segment; the final part is the intermediate segment up
  // to the final approach fix, the final segment up to the missed approach point, and the missed
  // approach after it.
  if (part == kPartApprTrans) return PH_INA;
  uint32_t phase = PH_IMA;
  for (int i = 0; i < k; ++i) {
    const uint32_t f = legs[i].srcFlags();
    if (f & NLF_MAP) phase = PH_MSA;
    else if ((f & NLF_FAF) && phase == PH_IMA) phase = PH_FNL;
  }
  return phase;
}

namespace {

// Reads the parts into the scratch plan as the owned legs of header kind `kind`. With vectors,
// only the legs from the final approach fix on are kept.
uint8_t loadProcedure(NavPlan* buffer, const db::ProcData& pd, uint8_t kind, const std::vector<Part>& parts,
                      bool vectors) {
  FlightSlot* s = GetFlight(FP_SCR);
  if (!s || !s->rec) {
    if (s) ReleaseFlight(s);
    return 0;
  }
  clearScratch(s);
  NavPlanBuf& cur = s->buf[s->cur];
  NavPlan& L = cur.plan;
  for (int i = 0; i < kUiLegs; ++i) cur.map[i] = static_cast<uint8_t>(i);
  std::memset(L.leg, 0, sizeof(NavLeg) * kFirstFreeLeg);
  L.setLength(kFirstFreeLeg);
  PlanRecord* r = s->rec;
  struct Num {
    uint8_t part;
    uint16_t leg;
  };
  std::vector<Num> nums;  // by nav leg from index 7
  bool ok = true;
  for (const Part& p : parts) {
    if (!p.key) continue;
    const uint8_t start = L.length();
    const ProcLegsResult res = GetProcLegs(pd.airportKey, p.key, 1, &L);
    if (res != PLR_OK) {
      if (res == PLR_FULL) trace(__LINE__, "Procedure failed to load due to length, %d\r\n", L.length() - kFirstFreeLeg);
      ok = false;
      break;
    }
    uint16_t legNo = 0;
    for (uint8_t i = start; i < L.length(); ++i) nums.push_back({p.number, legNo++});
    // Parts are joined at the fix they share: a part that begins where the one before ended
    // starts with that leg's successor.
    if (start > kFirstFreeLeg && L.length() > start && L.leg[start].type() == NL_IF &&
        NlHasToFix(L.leg[start - 1].type()) && sameFix(L.leg[start - 1].to(), L.leg[start].to())) {
      NavLeg& prev = L.leg[start - 1];
      prev.setSrcFlags(prev.srcFlags() | (L.leg[start].srcFlags() & NLF_HEADER_MASK));
      std::memmove(&L.leg[start], &L.leg[start + 1], sizeof(NavLeg) * (L.length() - start - 1u));
      nums.erase(nums.begin() + (start - kFirstFreeLeg));
      L.setLength(static_cast<uint8_t>(L.length() - 1));
    }
  }
  if (ok && vectors) {
    int faf = -1;
    for (int i = kFirstFreeLeg; i < L.length() && faf < 0; ++i)
      if (L.leg[i].srcFlags() & NLF_FAF) faf = i;
    if (faf < 0) {
      rt::dbgTrace(2, "F000", "fp", __LINE__, "Error loading vector transition, no FAF found\r\n");
      ok = false;
    } else if (faf > kFirstFreeLeg) {
      const int drop = faf - kFirstFreeLeg;
      std::memmove(&L.leg[kFirstFreeLeg], &L.leg[faf], sizeof(NavLeg) * static_cast<std::size_t>(L.length() - faf));
      nums.erase(nums.begin(), nums.begin() + drop);
      L.setLength(static_cast<uint8_t>(L.length() - drop));
    }
  }
  const int count = L.length() - kFirstFreeLeg;
  if (ok && count > kFreeLegs) {
    trace(__LINE__, "Procedure failed to load due to length, %d\r\n", count);
    ok = false;
  }
  if (!ok || count <= 0) {
    clearScratch(s);
    ReleaseFlight(s);
    return 0;
  }
  for (int k = 0; k < count; ++k)
    L.leg[kFirstFreeLeg + k].setBasePhase(
        ProcLegPhase(kind, nums[static_cast<std::size_t>(k)].part, &L.leg[kFirstFreeLeg], k));

  for (int k = 0; k < count; ++k) {
    const uint8_t n = static_cast<uint8_t>(kFirstFreeLeg + k);
    UiLeg& u = r->leg[n];
    std::memset(u.b, 0, sizeof u.b);
    u.setKind(UL_PRLEG);
    u.b[1] = nums[static_cast<std::size_t>(k)].part;
    db::putU16(u.b + 2, nums[static_cast<std::size_t>(k)].leg);
    r->owner[n] = UI_ORIGIN;
    r->prev[n] = k ? static_cast<uint8_t>(n - 1) : kNoLeg;
    r->next[n] = k + 1 < count ? static_cast<uint8_t>(n + 1) : kNoLeg;
  }
  UiLeg& h = r->leg[UI_ORIGIN];
  std::memset(h.b, 0, sizeof h.b);
  h.setKind(kind);
  if (kind == UL_APRCH) {
    std::memcpy(h.b + kHdrName, pd.procName, 6);
  } else {
    putField(h, kHdrName, pd.procName, 6);
    putField(h, kHdrRunway, pd.runway, 5);
  }
  putField(h, kHdrTrans, pd.transName, 5);
  h.setFirst(kFirstFreeLeg);
  h.setLast(static_cast<uint8_t>(kFirstFreeLeg + count - 1));
  FpBuildNavLeg(s, UI_ORIGIN, 0);
  FpRebuildFreeList(s);
  BuildNavFp(s);
  if (buffer) std::memcpy(buffer, &s->nav(), sizeof(NavPlan));
  ReleaseFlight(s);
  return 1;
}

// The legs of header h's sub-chain, in order.
std::vector<uint8_t> ownedLegs(const PlanRecord* r, uint8_t h) {
  std::vector<uint8_t> legs;
  uint8_t n = r->leg[h].first();
  for (int steps = 0; n < kUiLegs && steps < kUiLegs && r->owner[n] == h; ++steps, n = r->next[n]) legs.push_back(n);
  return legs;
}

}  // namespace

// ================================================================ summary
void FpGetSummary(FlightId id, FlightSummary* out) {
  if (!out) return;
  *out = FlightSummary{};
  FlightSlot* s = GetFlight(id);
  if (!s) return;
  PlanRecord* r = s->rec;
  if (!r) {
    ReleaseFlight(s);
    return;
  }
  NavPlanBuf& pb = FpPlainBuf(s);
  auto fixOf = [&](uint8_t n) {
    const uint8_t m = pb.map[n];
    return m < kNavLegs ? pb.plan.leg[m].to() : WptRec{};
  };
  if (r->originKind() != UL_EMPTY) out->origin = fixOf(UI_ORIGIN);
  if (r->leg[UI_DEST].kind() != UL_EMPTY) out->destination = fixOf(UI_DEST);
  if (r->altKind() == UL_ALT) {
    UiLeg a{};
    std::memcpy(a.b, r->alternate, sizeof r->alternate);
    WptRec w;
    w.type = a.wptType();
    a.ident(w.ident);
    w.lat = a.lat();
    w.lon = a.lon();
    DbKey key = 0;
    if (db::FindWptNear(w.ident, w.type, w.lat, w.lon, &key) && key) {
      w.key = key;
      out->alternate = w;
    }
  }
  // A procedure reference is present when its airport is known.
  auto procRef = [](const UiLeg& header, DbKey airport) {
    return airport ? FpHeaderProcRef(header, airport) : db::ProcRef{};
  };
  if (s->tail && r->procNote()[0] == UL_APRCH) {
    const uint8_t* note = r->procNote();
    UiLeg h{};
    h.setKind(UL_APRCH);
    std::memcpy(h.b + kHdrName, note + 1, 6);
    std::memcpy(h.b + kHdrTrans, note + 7, 5);
    out->originApproach = procRef(h, out->origin.key);
  }
  if (r->leg[UI_DEPART].kind() == UL_DPART) out->departure = procRef(r->leg[UI_DEPART], out->origin.key);
  if (r->leg[UI_ARRIVE].kind() == UL_ARIVL) out->arrival = procRef(r->leg[UI_ARRIVE], out->destination.key);
  if (r->leg[UI_APPROACH].kind() == UL_APRCH) out->approach = procRef(r->leg[UI_APPROACH], out->destination.key);
  ReleaseFlight(s);
}

// ================================================================ small questions
DbKey FpDestKey(FlightId id) {
  FlightSlot* s = GetFlight(id);
  if (!s) return 0;
  DbKey key = 0;
  if (s->rec && s->rec->leg[UI_DEST].kind() != UL_EMPTY) {
    const NavPlanBuf& pb = FpPlainBuf(s);
    const uint8_t m = pb.map[UI_DEST];
    if (m < kNavLegs) key = pb.plan.leg[m].to().key;
  }
  ReleaseFlight(s);
  return key;
}

bool FpRowIsApprLeg(FlightId id, const FpRow& row) {
  if (!row.prcdr || row.uiLeg >= kUiLegs) return false;
  FlightSlot* s = GetFlight(id);
  if (!s) return false;
  const bool yes = s->rec && s->rec->owner[row.uiLeg] == UI_APPROACH;
  ReleaseFlight(s);
  return yes;
}

namespace {
bool rebuildHasActive(FlightId id) {
  FlightSlot* s = GetFlight(id);
  if (!s) return false;
  bool active = false;
  if (s->rec) {
    FpRebuild(s);
    active = s->nav().activeLeg() >= 0;
  }
  ReleaseFlight(s);
  return active;
}
}  // namespace

bool FpModRebuild() { return rebuildHasActive(FP_MOD); }
bool FpRemRebuild() { return rebuildHasActive(FP_REM); }

bool FpApprIsType23() {
  FlightSlot* s = GetFlight(FP_ACT);
  if (!s) return false;
  const uint32_t t = FpPlainBuf(s).plan.apprType();
  ReleaseFlight(s);
  return t == 2 || t == 3;
}

uint32_t FpDestThreshold(Semicircles* lat, Semicircles* lon, int32_t* value) {
  FlightSlot* s = GetFlight(FP_ACT);
  if (!s) return 0;
  uint32_t ok = 0;
  PlanRecord* r = s->rec;
  if (r && r->leg[UI_DEST].kind() != UL_EMPTY && r->leg[UI_APPROACH].kind() == UL_APRCH) {
    const NavPlanBuf& pb = FpPlainBuf(s);
    const uint8_t m = pb.map[UI_DEST];
    const WptRec d = m < kNavLegs ? pb.plan.leg[m].to() : WptRec{};
    if ((d.type == db::WPT_AIRPORT || d.type == db::WPT_USER) && d.key && db::IsWptAirport(d.key)) {
      int32_t la = 0, lo = 0;
      uint16_t geoid = 0;
      bool found = false;
      const int32_t elev = db::GetRunwayThreshold(d.key, r->leg[UI_APPROACH].b + kHdrName, &la, &lo, &geoid, &found);
      if (found) {
        if (lat) *lat = la;
        if (lon) *lon = lo;
        if (value) *value = elev;
        ok = 1;
      }
    }
  }
  ReleaseFlight(s);
  return ok;
}

// ================================================================ loaders
uint8_t FpLoadDepLegs(NavPlan* buffer, const db::ProcData& pd) {
  return loadProcedure(buffer, pd, UL_DPART,
                       {{pd.key1, kPartRunway}, {pd.key2, kPartCommon}, {pd.key3, kPartEnroute}}, false);
}

uint8_t FpLoadArrLegs(NavPlan* buffer, const db::ProcData& pd) {
  return loadProcedure(buffer, pd, UL_ARIVL,
                       {{pd.key3, kPartEnroute}, {pd.key2, kPartCommon}, {pd.key1, kPartRunway}}, false);
}

uint8_t FpLoadApprLegs(NavPlan* buffer, const db::ProcData& pd) {
  const bool vectors = isVectors(pd.transName);
  // A vectors transition flies no transition legs.
  std::vector<Part> parts;
  if (!vectors) parts.push_back({pd.key3, kPartApprTrans});
  parts.push_back({pd.key1, kPartCommon});
  return loadProcedure(buffer, pd, UL_APRCH, parts, vectors);
}

uint8_t FpLoadAirwayLegs(NavPlan* buffer, const FpAirwayRequest& q) {
  const DbKey airway = q.airway ? q.airway : AirwayFind(q.name, q.entry, q.exit);
  if (!airway || !AirwayLoadScratch(airway, q.entry, q.exit)) {
    FlightSlot* s = GetFlight(FP_SCR);
    if (s && s->rec) clearScratch(s);
    if (s) ReleaseFlight(s);
    return 0;
  }
  if (buffer) {
    FlightSlot* s = GetFlight(FP_SCR);
    if (s) {
      std::memcpy(buffer, &s->nav(), sizeof(NavPlan));
      ReleaseFlight(s);
    }
  }
  return 1;
}

db::ProcRef FpHeaderProcRef(const UiLeg& h, DbKey airport) {
  db::ProcRef ref;
  ref.kind = h.kind() == UL_DPART ? db::PROC_DEPARTURE : h.kind() == UL_ARIVL ? db::PROC_ARRIVAL : db::PROC_APPROACH;
  ref.airportKey = airport;
  if (ref.kind == db::PROC_APPROACH) {
    std::memcpy(ref.procName, h.b + kHdrName, 4);
  } else {
    FpCopyTrimmed(ref.procName, h.b + kHdrName, 6);
    FpCopyTrimmed(ref.runway, h.b + kHdrRunway, 5);
  }
  if (isVectors(reinterpret_cast<const char*>(h.b + kHdrTrans))) std::strcpy(ref.transName, "Vectors");
  else FpCopyTrimmed(ref.transName, h.b + kHdrTrans, 5);
  return ref;
}

// ================================================================ reload during expansion
namespace {

// Whether an owned leg of the plan and a freshly loaded one are the same leg of the database:
// procedure legs by their part and leg number, airway legs by their fix's identifier and type
// (a fix the database has moved a little is still the same point of the airway).
bool sameDbLeg(const UiLeg& a, const UiLeg& b) {
  if (a.kind() != b.kind()) return false;
  if (a.kind() == UL_PRLEG) return a.partNumber() == b.partNumber() && a.legNumber() == b.legNumber();
  return FpIsWptKind(a.kind()) && std::memcmp(a.b + 1, b.b + 1, 7) == 0;
}

// The owned legs of a header laid over the same procedure or airway freshly loaded: which fresh
// legs the header keeps, and where the legs the pilot added stay among them.
struct Match {
  bool ok = false;
  std::vector<uint8_t> fresh;  // scratch legs to copy, in order
  // Legs of the plan kept (a waypoint or discontinuity inserted inside the procedure or airway),
  // each with the number of fresh legs that go before it.
  std::vector<std::pair<std::size_t, uint8_t>> kept;
  // The legs differ from the stored ones: the database has legs between them that the plan did
  // not have, or the whole procedure stands in for legs that could not be matched.
  bool changed = false;
};

// The header keeps the stretch of the fresh legs from the one matching its first owned leg to
// the one matching its last: a departure cut at the plan's next fix, an arrival that starts at
// a fix of the plan, the end legs a pilot deleted and the two parts of a procedure split by a
// deletion stay as they were. Every stored procedure leg must be found again, in order; any
// other owned leg is the pilot's and is kept where it stood. An airway's stretch is loaded
// between its first and last fixes already; a stored fix not found on it is the pilot's.
Match matchOwned(const PlanRecord* r, const std::vector<uint8_t>& old, const PlanRecord* q,
                 const std::vector<uint8_t>& fresh, bool procedure) {
  Match m;
  std::size_t from = 0, to = fresh.size();  // the stretch [from, to) of the fresh legs
  if (procedure) {
    auto find = [&](uint8_t n) {
      for (std::size_t j = 0; j < fresh.size(); ++j)
        if (sameDbLeg(r->leg[n], q->leg[fresh[j]])) return j;
      return fresh.size();
    };
    uint8_t first = kNoLeg, last = kNoLeg;
    for (uint8_t n : old)
      if (r->leg[n].kind() == UL_PRLEG) {
        if (first == kNoLeg) first = n;
        last = n;
      }
    if (first == kNoLeg) return m;
    from = find(first);
    to = find(last) + 1;
    if (from >= fresh.size() || to > fresh.size() || from >= to) return m;
  }
  std::size_t pos = from;
  for (uint8_t n : old) {
    std::size_t j = pos;
    const bool dbLeg = !procedure || r->leg[n].kind() == UL_PRLEG;
    while (dbLeg && j < to && !sameDbLeg(r->leg[n], q->leg[fresh[j]])) ++j;
    if (!dbLeg || j == to) {
      if (procedure && dbLeg) return m;  // a procedure leg the database no longer has here
      m.kept.push_back({m.fresh.size(), n});
      continue;
    }
    if (j > pos) m.changed = true;
    for (; pos <= j; ++pos) m.fresh.push_back(fresh[pos]);
  }
  if (pos < to) m.changed = true;
  for (; pos < to; ++pos) m.fresh.push_back(fresh[pos]);
  m.ok = !m.fresh.empty();
  return m;
}

// Links UI leg n into header h's sub-chain after `after` (first when `after` is 255).
void linkOwned(PlanRecord* r, uint8_t h, uint8_t after, uint8_t n) {
  const uint8_t follow = after < kUiLegs ? r->next[after] : r->leg[h].first();
  r->owner[n] = h;
  r->prev[n] = after;
  r->next[n] = follow;
  if (after < kUiLegs) r->next[after] = n;
  else r->leg[h].setFirst(n);
  if (follow < kUiLegs) r->prev[follow] = n;
  else r->leg[h].setLast(n);
}

}  // namespace

int FpReloadHeader(FlightSlot* slot, uint8_t h, int match) {
  if (!slot || !slot->rec || h >= kUiLegs) return 0;
  PlanRecord* r = slot->rec;
  FlightSlot* sc = &FpSlot(FP_SCR);
  if (slot == sc) return 1;  // the scratch plan holds what was just loaded
  const uint8_t kind = r->leg[h].kind();
  const std::vector<uint8_t> old = ownedLegs(r, h);
  uint8_t loaded = 0;
  if (kind == UL_AIRWY) {
    if (old.empty()) return 0;
    FpAirwayRequest q;
    FpCopyTrimmed(q.name, r->leg[h].b + kHdrName, 5);
    q.entry = fixKey(slot, old.front());
    q.exit = fixKey(slot, old.back());
    loaded = q.entry && q.exit ? FpLoadAirwayLegs(nullptr, q) : 0;
  } else if (kind == UL_DPART || kind == UL_ARIVL || kind == UL_APRCH) {
    const DbKey airport = fixKey(slot, kind == UL_DPART ? UI_ORIGIN : UI_DEST);
    db::ProcData pd;
    db::ProcRef ref = FpHeaderProcRef(r->leg[h], airport);
    bool found = false;
    if (airport) {
      // The header keeps an approach's identifier, not the list it was picked from: the
      // identifier is unique at the airport, so each navaid list is searched in turn.
      const uint8_t last = kind == UL_APRCH ? db::APPR_NDB : db::APPR_ALL;
      for (uint8_t filter = db::APPR_ALL; filter <= last && !found; ++filter) {
        ref.navaidFilter = filter;
        found = db::FindSelectProc(ref, &pd);
      }
    }
    if (found) {
      loaded = kind == UL_DPART ? FpLoadDepLegs(nullptr, pd)
               : kind == UL_ARIVL ? FpLoadArrLegs(nullptr, pd)
                                  : FpLoadApprLegs(nullptr, pd);
    }
  }
  if (!loaded) return 0;

  FlightSlot* s = GetFlight(FP_SCR);
  PlanRecord* q = s->rec;
  const std::vector<uint8_t> fresh = ownedLegs(q, UI_ORIGIN);
  // A plan received from another unit (match 0) may have been made with another database: when
  // its legs cannot be matched, the whole procedure or airway stretch replaces them.
  Match m = matchOwned(r, old, q, fresh, kind != UL_AIRWY);
  if (!m.ok && !match) {
    m = Match{};
    m.ok = !fresh.empty();
    m.fresh = fresh;
    m.changed = true;
  }
  if (!m.ok) {
    ReleaseFlight(s);
    return 0;
  }
  if (slot->freeCount + old.size() - m.kept.size() < m.fresh.size()) {
    trace(__LINE__, "Procedure failed to load due to length, %d\r\n", static_cast<int>(m.fresh.size()));
    ReleaseFlight(s);
    return 0;
  }
  // The stored legs are given back last first, so that an unchanged procedure takes the same UI
  // legs again; the kept ones are only taken out of the sub-chain.
  for (auto it = old.rbegin(); it != old.rend(); ++it) {
    const uint8_t n = *it;
    r->next[n] = r->prev[n] = r->owner[n] = kNoLeg;
    bool keep = false;
    for (const auto& k : m.kept) keep = keep || k.second == n;
    if (keep) continue;
    std::memset(r->leg[n].b, 0, sizeof r->leg[n].b);
    if (n >= kFirstFreeLeg && slot->freeCount < kUiLegs) slot->freeList[slot->freeCount++] = n;
  }
  FpCopyScratchLegs(slot, s, h, m.fresh, false);
  ReleaseFlight(s);

  // The pilot's legs go back between the fresh ones where they stood.
  std::vector<uint8_t> placed;
  for (uint8_t n = r->leg[h].first(); n < kUiLegs && placed.size() < kUiLegs; n = r->next[n]) placed.push_back(n);
  bool changed = m.changed;
  uint8_t after = kNoLeg;
  std::size_t at = SIZE_MAX;  // the place of the last kept leg, counted in fresh legs before it
  for (const auto& [before, n] : m.kept) {
    if (before != at) {
      at = before;
      after = before && before <= placed.size() ? placed[before - 1] : kNoLeg;
    }
    linkOwned(r, h, after, n);
    after = n;
    const uint8_t k = r->leg[n].kind();
    if (!FpBuildNavLeg(slot, n, FpIsWptKind(k) ? FpUiLegKey(slot, n) : 0) && k != UL_DISCO) changed = true;
  }
  FpBuildNavLeg(slot, h, 0);
  return changed ? 2 : 1;
}

}  // namespace fp
