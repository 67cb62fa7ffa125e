// The navigation leg list: one nav leg per UI leg, the flat list built from a plan into the
// slot's spare buffer and then made current, and the copies to and from the navigation
// executive.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "database/geodesy.h"
#include "database/geometry.h"
#include "database/ident_search.h"
#include "database/magvar.h"
#include "database/proc_legs.h"
#include "database/procs.h"
#include "database/records.h"
#include "flightplan/fp.h"
#include "flightplan/fp_proc_legs.h"
#include "runtime/port/hw.h"

namespace fp {

const char* const kNavLegTypeNames[kNavLegTypes] = {
    "AF", "CA", "CF", "DF", "FM", "HA", "HF", "HM", "IF", "PI", "RF", "TF", "VA",
    "VM", "dsc", "CD", "CI", "CR", "FA", "FC", "FD", "VD", "VI", "VR", "bk", "Ob"};
const char* const kNavPhaseNames[kNavPhases] = {"NpD", "DP", "Enr", "Arv", "ImA",
                                                "InA", "MsA", "Apr", "VTF", "Fnl"};

void (*FpPathBuildHook)(NavPlan* plan, bool gpsValid, Semicircles lat, Semicircles lon) = nullptr;
bool FpPathRejoinUnflyable = false;

namespace {

constexpr uint32_t bit(uint32_t t) { return 1u << t; }
bool inSet(uint32_t type, uint32_t set) { return type < kNavLegTypes && (set & bit(type)); }

constexpr uint32_t kHasToFix = bit(NL_AF) | bit(NL_CF) | bit(NL_DF) | bit(NL_HA) | bit(NL_HF) | bit(NL_HM) |
                               bit(NL_IF) | bit(NL_RF) | bit(NL_TF) | bit(NL_BK) | bit(NL_OB);
constexpr uint32_t kNoDirect = bit(NL_HA) | bit(NL_HF) | bit(NL_HM) | bit(NL_DSC) | bit(NL_BK) | bit(NL_OB);
constexpr uint32_t kFixMerge = bit(NL_AF) | bit(NL_DF) | bit(NL_IF) | bit(NL_RF) | bit(NL_TF);
constexpr uint32_t kContinuation = bit(NL_CA) | bit(NL_HA) | bit(NL_HF) | bit(NL_HM) | bit(NL_PI) | bit(NL_VA) |
                                   bit(NL_VM) | bit(NL_CD) | bit(NL_CI) | bit(NL_CR) | bit(NL_VD) | bit(NL_VI) |
                                   bit(NL_VR);
constexpr uint32_t kNeedsNext = bit(NL_PI) | bit(NL_RF) | bit(NL_CI) | bit(NL_VI);
constexpr uint32_t kManualEnd = bit(NL_FM) | bit(NL_VM);
constexpr uint32_t kBaro = bit(NL_CA) | bit(NL_HA) | bit(NL_VA);
constexpr uint32_t kActivate = bit(NL_AF) | bit(NL_CF) | bit(NL_FM) | bit(NL_PI) | bit(NL_TF) | bit(NL_FA) |
                               bit(NL_FC) | bit(NL_FD);
constexpr uint32_t kFixFromTo = bit(NL_AF) | bit(NL_DF) | bit(NL_HA) | bit(NL_HF) | bit(NL_HM) | bit(NL_IF) |
                                bit(NL_RF) | bit(NL_TF);
constexpr uint32_t kFixFromFrom = bit(NL_FM) | bit(NL_PI) | bit(NL_FA) | bit(NL_FC) | bit(NL_FD);

void trace(const char* text) { rt::dbgTrace(2, "F000", "fp", 0, "%s", text); }

}  // namespace

bool NlHasToFix(uint32_t t) { return inSet(t, kHasToFix); }
bool NlCanFlyDirect(uint32_t t) { return t < kNavLegTypes && !(kNoDirect & bit(t)); }
bool NlFixMerge(uint32_t t) { return inSet(t, kFixMerge); }
bool NlContinuation(uint32_t t) { return inSet(t, kContinuation); }
bool NlNeedsNext(uint32_t t) { return inSet(t, kNeedsNext); }
bool NlManualEnd(uint32_t t) { return inSet(t, kManualEnd); }
bool NlBaroPrompt(uint32_t t) { return inSet(t, kBaro); }
bool NlActivate(uint32_t t) { return inSet(t, kActivate); }
uint8_t NlFixSource(uint32_t t) { return inSet(t, kFixFromTo) ? 1 : inSet(t, kFixFromFrom) ? 2 : 0; }
bool PhaseDeletable(uint32_t p) {
  return p == PH_NPD || p == PH_DP || p == PH_ENR || p == PH_ARV || p == PH_MSA || p == PH_APR;
}

uint32_t FpApprTypeFromIdent(const uint8_t ident[4]) {
  if (ident[3] & 0xA0) return 1;
  switch (ident[0] & 0x0F) {
    case 1: return 1;
    case 4: return 5;
    case 7: return 3;
    case 8: return 4;
    case 9: return 2;
    default: return 6;
  }
}

// ---------------------------------------------------------------- one leg
void FpMagVar(Semicircles lat, Semicircles lon, DbKey key, int tenths, i16* out, uint32_t* error) {
  int16_t var = 0;
  const uint32_t code = db::MagVarAtPosition(lat, lon, &key, 1, &var);
  if (out) *out = static_cast<i16>(tenths ? var * 10 : var);
  if (error) *error = (code == db::kMagVarNone || (code & db::kMagVarNoData)) ? 1 : 0;
}

DbKey FpUiLegKey(FlightSlot* slot, uint8_t n) {
  if (!slot || !slot->rec || n >= kUiLegs) return 0;
  const UiLeg& u = slot->rec->leg[n];
  switch (u.kind()) {
    case UL_ORGIN: case UL_DEST: case UL_WPT: case UL_DIRCT: case UL_CRSTO: case UL_CRSFR: break;
    default: return 0;
  }
  char ident[7];
  u.ident(ident);
  DbKey key = 0;
  if (!db::FindWptNear(ident, u.wptType(), u.lat(), u.lon(), &key)) return 0;
  return key;
}

namespace {

// The fix of a UI leg as a WptRec: identifier, type, key; the position from the database record
// when there is a key, else from the leg.
WptRec uiFix(const UiLeg& u, DbKey key) {
  WptRec w;
  w.type = u.wptType();
  u.ident(w.ident);
  w.key = key;
  w.lat = u.lat();
  w.lon = u.lon();
  if (key) {
    Semicircles la = 0, lo = 0;
    db::GetWptPos(&key, &la, &lo);
    w.lat = la;
    w.lon = lo;
  }
  return w;
}

void setMagVarAt(NavLeg& l, const WptRec& w) {
  i16 mv = 0;
  uint32_t err = 0;
  FpMagVar(w.lat, w.lon, w.key, 1, &mv, &err);
  l.setMagVar(mv);
  if (err) l.setSrcFlags(l.srcFlags() | NLF_MAGVAR_FAIL);
}

}  // namespace

uint32_t FpBuildNavLeg(FlightSlot* slot, uint8_t n, DbKey key) {
  if (!slot || !slot->rec || n >= kUiLegs) return 0;
  PlanRecord* r = slot->rec;
  const UiLeg& u = r->leg[n];
  const uint8_t kind = u.kind();
  if (kind > kUiLegKindMax) {
    // Never flown: the leg is refused and the record that holds it is corrupt.
    rt::dbgTrace(2, "F000", "fp", __LINE__, "Attempt to build unknown leg type %d\r\n", kind);
    return 0;
  }
  // Procedure legs are written by the procedure leg reader; an alternate is never flown.
  if (kind == UL_PRLEG || kind == UL_ALT) return 1;

  NavLeg& l = slot->navLeg(n);
  std::memset(l.b, 0, sizeof l.b);
  l.setBasePhase(PH_ENR);
  switch (kind) {
    case UL_ORGIN:
    case UL_DEST:
    case UL_WPT:
      l.setTo(uiFix(u, key));
      if (!key) {
        l.setType(NL_DSC);
        l.setPathStale(1);
        l.setStamp(0);
        return 0;
      }
      l.setType(NL_TF);
      break;
    case UL_DPART:
    case UL_ARIVL:
    case UL_APRCH:
    case UL_AIRWY: {
      const uint8_t f = u.first();
      if (f < kUiLegs) {
        const NavLeg& first = slot->navLeg(f);
        const uint8_t src = NlFixSource(first.type());
        if (src) {
          WptRec w = src == 1 ? first.to() : first.from();
          if (w.key) {
            WptRec fresh;
            db::GetWaypoint(&fresh, w.key);
            if (fresh.key) w = fresh;
          }
          l.setTo(w);
        }
        l.setSrcFlags(l.srcFlags() | (first.srcFlags() & NLF_HEADER_MASK));
      }
      l.setType(NL_TF);
      break;
    }
    case UL_DIRCT:
      l.setTo(uiFix(u, key));
      l.setType(NL_DF);
      break;
    case UL_CRSTO:
    case UL_CRSFR: {
      const WptRec w = uiFix(u, key);
      if (kind == UL_CRSTO) l.setTo(w); else l.setFrom(w);
      setMagVarAt(l, w);
      l.setCourse(static_cast<uint16_t>(((u.course() * 10) & 0x7FFF) | 0x8000));
      l.setLegValue(u.distance());
      l.setType(kind == UL_CRSTO ? NL_CF : NL_FM);
      break;
    }
    case UL_OBS: {
      const WptRec w = uiFix(u, key);
      l.setTo(w);
      setMagVarAt(l, w);
      l.setLegValue(0);
      l.setType(NL_OB);
      break;
    }
    case UL_HOLD: {
      l.setCourse(static_cast<uint16_t>(((u.holdCourse() * 10) & 0x7FFF) | 0x8000));
      const bool time = u.holdTimeWord() & 1;
      l.setHoldLength(static_cast<uint16_t>(time ? (0x8000 | u.holdLength()) : u.holdLength() * 10));
      l.setSrcFlags((l.srcFlags() & ~NLF_HOLD_TURN) | (u.holdTurn() ? 1u : 2u));
      l.setType(NL_HM);
      break;
    }
    case UL_DISCO:
      l.setType(NL_DSC);
      break;
    case UL_VTF: {
      const uint8_t t = r->next[n];
      if (t < kUiLegs && (slot->navLeg(t).legFlags() & NLF_FAF)) {
        const NavLeg& faf = slot->navLeg(t);
        l.setTo(faf.to());
        l.setCourse(faf.course());
        l.setMagVar(faf.magVar());
        // The final approach course: the great circle from the fix on to the next fix of the
        // final (the fix's own leg may have no leg before it to give it a course, after vectors).
        const uint8_t after = r->next[t];
        if (after < kUiLegs) {
          const WptRec a = faf.to(), b = slot->navLeg(after).to();
          float dist = 0, course = 0;
          if (b.lat != 0 || b.lon != 0) db::DistBrg(a.lat, a.lon, b.lat, b.lon, &dist, &course);
          if (dist > 0.01f && std::isfinite(course)) {
            const long tenths = std::lround(course * 1800.0 / 3.14159265358979323846);
            l.setCourse(static_cast<uint16_t>(kCourseTrue | (((tenths % 3600) + 3600) % 3600)));
          }
        }
        l.setLegValue(3000);
        l.setSrcFlags(l.srcFlags() | NLF_FAF);
        l.setType(NL_CF);
      } else {
        r->leg[n].setKind(UL_EMPTY);
        r->next[n] = r->prev[n] = r->owner[n] = kNoLeg;
        if (n >= kFirstFreeLeg && slot->freeCount < kUiLegs) slot->freeList[slot->freeCount++] = n;
        if (slot->tail) slot->tail->setActiveLeg(kNoLeg);
        return 0;
      }
      break;
    }
    default:  // empty
      return 1;
  }
  l.setPathStale(1);
  l.setStamp(0);
  return 1;
}

// ---------------------------------------------------------------- the list
NavPlanBuf& FpPlainBuf(FlightSlot* slot) {
  if (slot->index == FP_ACT && FpPtkOffset != 0) return slot->buf[slot->cur ^ 1];
  return slot->buf[slot->cur];
}

void FpUsePlainList(FlightSlot* slot) {
  NavPlan& offset = slot->buf[slot->cur].plan;
  NavPlan& plain = slot->buf[slot->cur ^ 1].plan;
  // The offset list has one leg more than the plain one, its rejoin leg (at the parallel end
  // index), which goes back to the fix of the plain leg before it: from there on the plain
  // list's legs are one index lower.
  const int active = offset.activeLeg(), end = offset.parallelEnd();
  plain.setActiveLeg(static_cast<i16>(end != 0 && active >= end ? active - 1 : active));
  plain.setRevision(FpNavRevision);
  slot->cur ^= 1;
}

void FpSetActiveNavLeg(FlightSlot* slot) {
  NavPlanBuf& b = slot->buf[slot->cur];
  PlanRecord* t = slot->tail;
  const uint8_t a = t ? t->activeLeg() : kNoLeg;
  const bool changedInMod = slot->index == FP_MOD && a < kUiLegs && FpModChanged[a];
  if (t && a < kUiLegs && !changedInMod && b.map[a] < b.plan.length()) {
    b.plan.setActiveLeg(b.map[a]);
    return;
  }
  if (t) t->setActiveLeg(kNoLeg);
  b.plan.setActiveLeg(-1);
}

namespace {

bool sameFix(const WptRec& a, const WptRec& b) {
  return a.lat == b.lat && a.lon == b.lon && a.type == b.type && std::memcmp(a.ident, b.ident, 6) == 0;
}

bool isProcHeader(uint8_t kind) { return kind == UL_DPART || kind == UL_ARIVL || kind == UL_APRCH; }

struct Builder {
  FlightSlot* slot;
  PlanRecord* r;
  NavPlanBuf& cur;
  NavPlanBuf& sp;
  int len = 0;
  uint32_t phase = PH_ENR;

  NavLeg& src(uint8_t n) {
    const uint8_t m = cur.map[n];
    return cur.plan.leg[m < kNavLegs ? m : 0];
  }
  NavLeg* lastLeg() { return len ? &sp.plan.leg[len - 1] : nullptr; }
  bool lastHasFix() {
    NavLeg* p = lastLeg();
    return p && NlHasToFix(p->type()) && p->type() != NL_DSC;
  }
  // Appends a copy of a leg; with n < 157 the UI leg is mapped to it. False when full.
  NavLeg* append(const NavLeg& l, uint8_t n) {
    if (len >= kNavLegs) return nullptr;
    NavLeg& d = sp.plan.leg[len];
    if (&d != &l) std::memcpy(d.b, l.b, sizeof d.b);
    d.setLegFlags(d.srcFlags());
    if (n < kUiLegs) sp.map[n] = static_cast<uint8_t>(len);
    ++len;
    return &d;
  }
};

}  // namespace

bool FpOriginWithinReach(const NavPlanBuf& list, bool gpsValid, Semicircles lat, Semicircles lon) {
  const uint8_t origin = list.map[UI_ORIGIN];
  if (!gpsValid || list.plan.length() <= 1 || origin >= list.plan.length()) return false;
  const WptRec o = list.plan.leg[origin].to();
  float dist = 0, course = 0;
  db::DistBrg(lat, lon, o.lat, o.lon, &dist, &course);
  return dist < 5.0f;
}

bool FpStartNearOrigin(FlightSlot* slot) {
  if (!slot || !slot->tail || slot->tail->activeLeg() != kNoLeg) return false;
  if (slot->index == FP_ACT && FpPtkOffset != 0) return false;  // an offset list flies an active leg
  Semicircles lat = 0, lon = 0;
  const bool gpsValid = FpReadGps(&lat, &lon);
  if (!FpOriginWithinReach(slot->buf[slot->cur], gpsValid, lat, lon)) return false;
  BuildNavFp(slot);
  return slot->nav().activeLeg() >= 0;
}

void BuildNavFp(FlightSlot* slot) {
  if (!slot || !slot->rec) return;
  PlanRecord* r = slot->rec;
  NavPlanBuf& cur = slot->buf[slot->cur];
  NavPlanBuf& sp = slot->buf[slot->cur ^ 1];
  if (slot->index == FP_ACT && FpPtkOffset != 0) trace("BuildNavFp called for active fp while PTK active");

  PlanRecord* tail = slot->tail;
  uint8_t activeUi = tail ? tail->activeLeg() : kNoLeg;
  std::memset(sp.map, kNoLeg, sizeof sp.map);
  std::memcpy(sp.plan.head, cur.plan.head, sizeof sp.plan.head);
  sp.plan.setApprType(0);
  sp.plan.setFawpLeg(-1);
  sp.plan.setMawpLeg(-1);
  Builder b{slot, r, cur, sp};

  const bool empty = r->originKind() == UL_EMPTY && (!tail || activeUi == kNoLeg);
  const bool holdSet = r->leg[UI_HOLD].kind() == UL_HOLD && r->prev[UI_HOLD] < kUiLegs;
  const uint8_t holdOn = holdSet ? r->prev[UI_HOLD] : kNoLeg;
  const bool directActive = tail && r->leg[UI_DIRECT].kind() != UL_EMPTY &&
                            (activeUi == UI_DIRECT || (activeUi == UI_HOLD && holdOn == UI_DIRECT));
  const uint8_t target = directActive ? r->next[UI_DIRECT] : kNoLeg;
  const bool inPlan = directActive && r->directInPlan() != 0;
  const bool apprLoaded = r->leg[UI_APPROACH].kind() == UL_APRCH && r->next[UI_APPROACH] != kNoLeg;

  auto appendHold = [&](uint8_t on) {
    NavLeg* at = b.lastLeg();
    if (!at) return;
    NavLeg hold;
    std::memcpy(hold.b, b.src(UI_HOLD).b, sizeof hold.b);
    const NavLeg& base = sp.plan.leg[sp.map[on] < kNavLegs ? sp.map[on] : b.len - 1];
    hold.setTo(base.type() == NL_FM ? base.from() : base.to());
    std::memcpy(hold.b + NavLeg::kProcData, base.b + NavLeg::kProcData, NavLeg::kProcDataBytes);
    hold.setBasePhase(base.basePhase());
    // The hold's courses are entered and shown magnetic at its own fix: a leg to a waypoint
    // carries no variation of its own to lend it.
    setMagVarAt(hold, hold.to());
    if (at->type() == NL_BK) --b.len;  // the hold takes the bk leg's place
    b.append(hold, UI_HOLD);
  };

  auto appendDirect = [&]() {
    NavLeg& d = b.src(UI_DIRECT);
    const bool targetListed = inPlan && target < kUiLegs && sp.map[target] < kNavLegs;
    if (targetListed) {
      b.append(sp.plan.leg[sp.map[target]], kNoLeg);
    } else {
      NavLeg pre;
      std::memset(pre.b, 0, sizeof pre.b);
      pre.b[NavLeg::kToFix + 2] = 0xFF;  // identifier byte 255
      pre.setType(NL_IF);
      pre.setBasePhase(b.phase);
      b.append(pre, kNoLeg);
    }
    NavLeg* dl = b.append(d, UI_DIRECT);
    if (!dl) return;
    uint32_t flags = dl->srcFlags() | NLF_FROM_PREV;
    if (target < kUiLegs && sp.map[target] < kNavLegs) {
      const NavLeg& t = sp.plan.leg[sp.map[target]];
      std::memcpy(dl->b + NavLeg::kProcData, t.b + NavLeg::kProcData, NavLeg::kProcDataBytes);
      dl->setBasePhase(t.basePhase());
      if (inPlan) flags |= t.srcFlags() & NLF_HEADER_MASK;
    } else {
      dl->setBasePhase(b.phase);
    }
    if (r->leg[UI_DIRECT].kind() == UL_VTF) dl->setBasePhase(PH_VTF);
    dl->setLegFlags(flags);
    // Back to where the plan was left: a copy of the leg before the direct leg's start.
    if ((!inPlan || r->leg[UI_DIRECT].kind() == UL_CRSFR) && b.len >= 3) {
      NavLeg* bk = b.append(sp.plan.leg[b.len - 3], kNoLeg);
      if (bk) bk->setType(NL_BK);
    }
    // A hold at the direct leg's fix follows it and takes the bk leg's place.
    if (holdOn == UI_DIRECT) appendHold(UI_DIRECT);
  };

  if (!empty) {
    uint8_t n = UI_ORIGIN;
    if (directActive && target == kNoLeg) {
      appendDirect();
      n = kNoLeg;
    }
    for (int steps = 0; n < kUiLegs && steps < kUiLegs + 3; ++steps) {
      const uint8_t kind = r->leg[n].kind();
      const uint8_t owner = r->owner[n];
      const uint8_t ownerKind = owner < kUiLegs ? r->leg[owner].kind() : uint8_t{UL_EMPTY};
      if (FpHeaderClass(kind)) {
        if (kind == UL_APRCH) {
          sp.plan.setApprType(FpApprTypeFromIdent(r->leg[n].b + kHdrName));
          std::memcpy(sp.plan.apprBlock(), cur.plan.apprBlock(), kApprBlockBytes);
        }
        n = FpWalkNext(r, n);
        continue;
      }
      const bool skip = kind == UL_EMPTY || (n == UI_DEST && apprLoaded);
      if (!skip) {
        const NavLeg& l = b.src(n);
        const bool procLeg = owner < kUiLegs && isProcHeader(ownerKind);
        // A fix leg outside a header, or the first leg of a header other than the departure,
        // repeating the fix just appended, merges into it.
        const bool mergeCandidate =
            owner == kNoLeg || (ownerKind != UL_DPART && r->leg[owner].first() == n && NlFixSource(l.type()));
        NavLeg* prev = b.lastLeg();
        if (mergeCandidate && NlFixMerge(l.type()) && b.lastHasFix() && sameFix(prev->to(), l.to())) {
          prev->setLegFlags(prev->legFlags() | (l.srcFlags() & NLF_HEADER_MASK));
        } else {
          const bool hadFix = b.lastHasFix();
          NavLeg* d = b.append(l, n);
          if (!d) break;
          if (!procLeg && (d->type() == NL_TF || d->type() == NL_IF)) d->setType(hadFix ? NL_TF : NL_IF);
          if (procLeg) {
            const uint32_t p = d->basePhase();
            if (p == PH_DP) {
              for (int i = b.len - 2; i >= 0 && sp.plan.leg[i].basePhase() == PH_ENR; --i)
                sp.plan.leg[i].setBasePhase(PH_DP);
            } else if (p != PH_NPD) {
              b.phase = p;
            }
          } else {
            d->setBasePhase(b.phase);
          }
        }
      }
      // A direct-to the fix a hold hangs on goes to the fix, and the hold is flown from there:
      // the direct leg comes before the hold (a course from the fix leaves it: the hold stays
      // behind it). An off-plan direct-to sits after the leg it goes back to, which is not its
      // fix: a hold there stays behind it too, and the route ends at the direct-to's fix.
      const bool directHere = directActive && n == target;
      const bool holdAfterDirect = directHere && inPlan && r->leg[UI_DIRECT].kind() != UL_CRSFR;
      if (holdOn == n && !holdAfterDirect) appendHold(n);
      if (directHere) appendDirect();
      if (holdOn == n && holdAfterDirect) appendHold(n);
      n = FpWalkNext(r, n);
    }
  }

  // Shown phases.
  NavPlan& P = sp.plan;
  for (int i = 0; i < b.len; ++i) {
    NavLeg& l = P.leg[i];
    l.setPhase((l.legFlags() & NLF_IAF) ? PH_INA : l.basePhase());
    if (i > 0 && l.basePhase() == PH_APR) {
      NavLeg& p = P.leg[i - 1];
      if (p.phase() == PH_ENR || p.phase() == PH_ARV) p.setPhase(PH_APR);
    }
  }
  // Private slots for the UI legs not flown.
  int priv = kNavLegs - 1;
  for (int n = 0; n < kUiLegs; ++n) {
    if (sp.map[n] != kNoLeg) continue;
    if (priv < b.len) priv = b.len;  // cannot happen: 157 UI legs and at most 3 extra legs
    std::memcpy(P.leg[priv].b, b.src(static_cast<uint8_t>(n)).b, kNavLegBytes);
    sp.map[n] = static_cast<uint8_t>(priv--);
  }
  P.setRevision(FpNavRevision);
  P.setLength(static_cast<uint8_t>(b.len));
  P.setParallelEnd(0);
  P.setOrigin(P.leg[sp.map[UI_ORIGIN]].to());
  P.setDestination(P.leg[sp.map[UI_DEST]].to());
  if (empty) {
    P.setOrigin(WptRec{});
    P.setDestination(WptRec{});
  }

  // A direct-to into the final approach, or a hold inside the approach, flies in its phase.
  if (tail && directActive && sp.map[UI_DIRECT] < b.len && target < kUiLegs && sp.map[target] < b.len) {
    NavLeg& d = P.leg[sp.map[UI_DIRECT]];
    const uint32_t tp = P.leg[sp.map[target]].phase();
    if (tp == PH_VTF) d.setPhase(PH_APR);
    if (tp == PH_FNL) d.setPhase(PH_MSA);
  }
  if (tail && holdSet && sp.map[UI_HOLD] < b.len && holdOn < kUiLegs && r->owner[holdOn] < kUiLegs &&
      r->leg[r->owner[holdOn]].kind() == UL_APRCH)
    P.leg[sp.map[UI_HOLD]].setPhase(PH_APR);
  Semicircles lat = 0, lon = 0;
  const bool gpsValid = FpReadGps(&lat, &lon);

  // Without an approach the list carries no approach parameters.
  if (P.apprType() == 0) P.setAppr(ApprBlock{});
  // The final approach and missed approach fixes of a loaded approach.
  if (P.apprType() != 0) {
    for (int i = 0; i < b.len; ++i) {
      if (P.leg[i].legFlags() & NLF_FAF) P.setFawpLeg(static_cast<i16>(i));
      if (P.leg[i].legFlags() & NLF_MAP) P.setMawpLeg(static_cast<i16>(i));
    }
    rt::dbgTrace(3, "F000", "fp", __LINE__, "FAWPLeg = %d\r\n", P.fawpLeg());
  }

  // The new list becomes current, with its active leg.
  slot->cur ^= 1;
  FpSetActiveNavLeg(slot);
  if (empty && tail) tail->setActiveLeg(kNoLeg);

  // Without an active leg, a plan begun within 5 nm of its origin is flown from the origin.
  if (tail && tail->activeLeg() == kNoLeg && FpOriginWithinReach(sp, gpsValid, lat, lon)) {
    tail->setActiveLeg(UI_ORIGIN);
    P.setActiveLeg(sp.map[UI_ORIGIN]);
    rt::dbgTrace(3, "F000", "fp", __LINE__, "Within 5nm of origin, fp_act = %d, nav_act = %d\r\n", 0,
                 P.activeLeg());
  }

  // The paths of the new list.
  if (FpPathBuildHook) FpPathBuildHook(&P, gpsValid, lat, lon);
}

// ---------------------------------------------------------------- approach parameters
namespace {

constexpr double kFeetToMetres = 0.3048;
constexpr double kTenthDegToRad = db::kPi / 1800.0;
// A vertical path from the database's path angle: the limits of a barometric-style vertical
// approach (0.3 nm lateral, 50 m vertical), the standard 50 ft threshold crossing height, and the
// narrowest lateral full scale of the angular scaling (350 ft).
constexpr uint16_t kDbPathHal = 556, kDbPathVal = 50;
constexpr double kDbPathTch = 50.0 * kFeetToMetres;
constexpr double kDbPathMinWidth = 350.0 * kFeetToMetres;
// Units of a final approach segment data block.
constexpr double kSegSemicirclesPerUnit = 1.657008987654321;  // 0.0005 arc-seconds
constexpr uint32_t kSegLtpLatAt = 12, kSegLtpLonAt = 16, kSegLtpHeightAt = 20, kSegFpapLatAt = 22,
                   kSegFpapLonAt = 25, kSegTchAt = 28, kSegPathAngleAt = 30, kSegWidthAt = 32, kSegHalAt = 34,
                   kSegValAt = 35;

// A course in radians as tenths of a degree, 0 .. 3599.
uint16_t courseTenths(double course) {
  long t = std::lround(course / kTenthDegToRad) % 3600;
  if (t < 0) t += 3600;
  return static_cast<uint16_t>(t);
}

Semicircles toSemicircles(double v) {
  return static_cast<Semicircles>(std::clamp(std::round(v), -2147483648.0, 2147483647.0));
}

int32_t signed24(const uint8_t* p) { return static_cast<int32_t>(db::getU24(p) << 8) >> 8; }

// A path angle (rad) that a glide path can descend along.
bool usableAngle(double a) { return a > 0.0 && a < db::kPi / 2.0; }

// The approach geometry at a threshold with the final course (rad) into the block.
struct ApprGeometry {
  db::EcefVec pointA, pointB;
  db::GeoPlane course, level, planeA, planeB;
};
void storeGeometry(ApprBlock& a, const ApprGeometry& g, Semicircles thrLat, Semicircles thrLon, double course,
                   double tch, double angle) {
  a.glideAngle = a.pathAngle = angle;
  a.finalCourse = courseTenths(course);
  a.refPoint = g.pointA;
  a.refPlane = g.planeA;
  int32_t lat = 0, lon = 0;
  float height = 0;
  db::EcefToLatLon(g.pointA, &lat, &lon, &height);
  a.refLat = lat;
  a.refLon = lon;
  a.coursePlane = g.course;
  a.tch = tch;
  a.gpip = g.pointB;
  a.levelPlane = g.level;
  a.gpipPlane = g.planeB;
  a.thrLat = thrLat;
  a.thrLon = thrLon;
  a.vertValid = 1;
}

// The fix of a leg that a procedure names it by.
WptRec legFix(const NavLeg& l) { return NlFixSource(l.type()) == 2 ? l.from() : l.to(); }

// What the database says of the loaded approach: its service level (0, 1 or 3), whether its
// satellite-augmented guidance is not to be used, and its data block number.
bool findApproach(DbKey airport, const UiLeg& header, db::ProcData* out) {
  if (!airport || !db::IsWptAirport(airport)) return false;
  db::ProcRef ref;
  ref.kind = db::PROC_APPROACH;
  ref.airportKey = airport;
  std::memcpy(ref.procName, header.b + kHdrName, 4);
  // The identifier is unique at the airport; the list that shows it depends on the navaid
  // filter, so each is tried in turn. The transition does not matter here.
  for (uint8_t filter = db::APPR_ALL; filter <= db::APPR_NDB; ++filter) {
    ref.navaidFilter = filter;
    if (db::FindSelectProc(ref, out)) return true;
  }
  return false;
}

}  // namespace

bool FpApprPathFromDatabase(NavPlan* plan, DbKey airport, ApprBlock* a) {
  if (!plan || !a) return false;
  const int faf = plan->fawpLeg(), map = plan->mawpLeg();
  if (faf < 0 || map < 0 || faf >= plan->length() || map >= plan->length()) return false;
  const NavLeg& m = plan->leg[map];
  // The database codes a descending path angle as negative; its size is the angle either way.
  const int16_t coded = (m.srcFlags() & PLF_VALUE14)
                            ? static_cast<int16_t>(db::getU16(m.b + NavLeg::kProcData + kPdValue14))
                            : int16_t{0};
  const double angle = std::abs(coded) * 0.01 * db::kDegToRad;
  if (!usableAngle(angle)) return false;

  // The final course at the threshold: back from the missed approach point to the final
  // approach fix, turned round.
  const WptRec fafFix = legFix(plan->leg[faf]), mapFix = legFix(m);
  float dist = 0, back = 0;
  db::DistBrg(mapFix.lat, mapFix.lon, fafFix.lat, fafFix.lon, &dist, &back);
  if (!(dist > 0.0f)) return false;
  const double course = std::fmod(back + 3.0 * db::kPi, db::kTwoPi);

  int32_t thrLat = 0, thrLon = 0;
  uint16_t geoidCoded = 0;
  bool found = false;
  const int32_t elevation = db::GetRunwayThreshold(airport, a->ident, &thrLat, &thrLon, &geoidCoded, &found);
  if (!found) {
    // A glide path anchored anywhere but at the runway's threshold would mislead.
    trace("No runway threshold for the approach\r\n");
    return false;
  }
  // Heights above the ellipsoid: the airport's geoid difference (feet), else the geoid table's.
  const double table = db::GetGeoidHeight(thrLat, thrLon);
  const int16_t geoidFeet = static_cast<int16_t>(geoidCoded);
  const double geoid = geoidFeet == db::kGeoidNone ? table : geoidFeet * kFeetToMetres;
  rt::dbgTrace(3, "F000", "fp", __LINE__, "geoidDiff : %5.2f, 1 deg: %5.2f  Diff:% 5.2f\r\n", geoid, table,
               geoid - table);
  const double height = elevation * kFeetToMetres + geoid;

  ApprGeometry g;
  db::CalcApprPlanesCrs(thrLat, thrLon, height, course, kDbPathTch, angle, &g.pointA, &g.course, &g.pointB,
                        &g.level, &g.planeA, &g.planeB);
  a->hal = kDbPathHal;
  a->val = kDbPathVal;
  a->minLateralWidth = kDbPathMinWidth;
  storeGeometry(*a, g, thrLat, thrLon, course, kDbPathTch, angle);
  return true;
}

bool FpApprPathFromBlock(const uint8_t block[db::kApprBlockBytes], ApprBlock* a) {
  if (!block || !a) return false;
  const double ltpLat = static_cast<int32_t>(db::getU32(block + kSegLtpLatAt)) * kSegSemicirclesPerUnit;
  const double ltpLon = static_cast<int32_t>(db::getU32(block + kSegLtpLonAt)) * kSegSemicirclesPerUnit;
  const double height = db::getU16(block + kSegLtpHeightAt) / 10.0 - 512.0;
  const Semicircles fpapLat = toSemicircles(ltpLat + signed24(block + kSegFpapLatAt) * kSegSemicirclesPerUnit);
  const Semicircles fpapLon = toSemicircles(ltpLon + signed24(block + kSegFpapLonAt) * kSegSemicirclesPerUnit);
  const uint16_t tchCoded = db::getU16(block + kSegTchAt);
  const double tch = (tchCoded & 0x8000) ? (tchCoded & 0x7FFF) * 0.05 : (tchCoded & 0x7FFF) * 0.1 * kFeetToMetres;
  const double angle = db::getU16(block + kSegPathAngleAt) * 0.01 * db::kDegToRad;
  a->hal = static_cast<uint16_t>(std::lround(0.4 * block[kSegHalAt]));
  a->val = static_cast<uint16_t>(std::lround(0.4 * block[kSegValAt]));
  a->minLateralWidth = 80.0 + 0.25 * block[kSegWidthAt];
  const Semicircles thrLat = toSemicircles(ltpLat), thrLon = toSemicircles(ltpLon);
  // Without a path angle or a course (the alignment point on the threshold) there is no path.
  if (!usableAngle(angle) || (fpapLat == thrLat && fpapLon == thrLon)) return false;
  ApprGeometry g;
  float course = 0;
  db::CalcApprPlanesPts(thrLat, thrLon, height, fpapLat, fpapLon, tch, angle, &course, &g.pointA, &g.course,
                        &g.pointB, &g.level, &g.planeA, &g.planeB);
  storeGeometry(*a, g, thrLat, thrLon, course, tch, angle);
  return true;
}

void CalcApprParams(FlightSlot* slot) {
  if (!slot || !slot->rec) return;
  const UiLeg& h = slot->rec->leg[UI_APPROACH];
  if (h.kind() != UL_APRCH) {
    trace("No approach loaded\r\n");
    return;
  }
  NavPlan& P = slot->nav();
  // Everything is worked out afresh: nothing of an approach loaded before stays.
  ApprBlock a;
  a.procByte = h.b[kHdrName + 3];
  std::memcpy(a.ident, h.b + kHdrName, 4);

  const DbKey airport = P.destination().key;
  db::ProcData pd;
  const bool known = findApproach(airport, h, &pd);
  if (known) a.disableWaas = pd.waasOff ? 1 : 0;
  // The level an approach flown on GPS offers: a valid data block (3), a vertical path angle at
  // the missed approach point (2), else lateral guidance only (1).
  if (P.apprType() == 1) a.level = !known ? 1 : pd.serviceLevel == 3 ? 3 : pd.serviceLevel == 1 ? 2 : 1;

  if (P.fawpLeg() >= 0 && P.fawpLeg() < P.length()) {
    const NavLeg& faf = P.leg[P.fawpLeg()];
    const uint32_t alt = faf.u32(NavLeg::kAltitude);
    const uint32_t feet = (alt & db::kAltFlightLevel) ? (alt & db::kAltValueMask) * 100u : alt & db::kAltValueMask;
    if (faf.srcFlags() & PLF_ALTITUDE) a.fafAltitude = static_cast<int16_t>(std::min<uint32_t>(feet, 32767u));
  }

  if (a.level == 2) {
    FpApprPathFromDatabase(&P, airport, &a);
  } else if (a.level == 3) {
    uint8_t block[db::kApprBlockBytes] = {};
    if (db::GetApprDataBlock(pd.channel, block)) {
      std::memcpy(a.dataBlock, block, sizeof block);
      a.dataBlockPresent = 1;
      FpApprPathFromBlock(block, &a);
    }
  }
  P.setAppr(a);
  rt::dbgTrace(3, "F000", "fp", __LINE__, "CalcApprParams(): ApprLevel = %d, VertValid = %d, DisableWAAS = %d\r\n",
               static_cast<int>(a.level), static_cast<int>(a.vertValid), static_cast<int>(a.disableWaas));
}

// ---------------------------------------------------------------- copies for navigation
void FpGetActNav(NavPlan* buffer) {
  if (!buffer) return;
  FlightSlot* s = GetFlight(FP_ACT);
  const NavPlan& P = s->nav();
  std::memcpy(buffer->head, P.head, kNavHeadBytes);
  const int n = P.length() <= kNavLegs ? P.length() : kNavLegs;
  std::memcpy(buffer->leg, P.leg, kNavLegBytes * static_cast<std::size_t>(n));
  ++FpNavRevision;
  ReleaseFlight(s);
}

uint32_t FpPutNavLegs(const NavPlan* copy) {
  if (!copy) return 0;
  FlightSlot* s = GetFlight(FP_ACT);
  NavPlan& P = s->nav();
  uint32_t result = 0;
  if (copy->revision() == P.revision()) {
    const int n = copy->length() <= kNavLegs ? copy->length() : kNavLegs;
    for (int i = 0; i < n; ++i)
      if (copy->leg[i].stamp() != P.leg[i].stamp()) std::memcpy(P.leg[i].b, copy->leg[i].b, kNavLegBytes);
    result = 1;
  }
  ReleaseFlight(s);
  return result;
}

uint32_t FpSyncActNav(NavPlan* copy) {
  if (!copy) return 0;
  FlightSlot* s = GetFlight(FP_ACT);
  const NavPlan& P = s->nav();
  const int n = P.length() <= kNavLegs ? P.length() : kNavLegs;
  uint32_t result;
  if (copy->revision() == P.revision()) {
    for (int i = 0; i < n; ++i)
      if (copy->leg[i].stamp() != P.leg[i].stamp()) std::memcpy(copy->leg[i].b, P.leg[i].b, kNavLegBytes);
    if (copy->activeLeg() == P.activeLeg() && copy->seqWord() == P.seqWord()) {
      result = 0;
    } else {
      copy->setActiveLeg(P.activeLeg());
      copy->setSeqWord(P.seqWord());
      result = 1;
    }
  } else {
    std::memcpy(copy->head, P.head, kNavHeadBytes);
    std::memcpy(copy->leg, P.leg, kNavLegBytes * static_cast<std::size_t>(n));
    result = 2;
  }
  ReleaseFlight(s);
  return result;
}

}  // namespace fp
