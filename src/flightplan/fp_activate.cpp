// Activation, modification and execution: emptying plans, copying the Active plan to the
// Modified one and executing it back, activating the Remote or a library plan, restarting,
// activating a leg, sequencing by the navigation executive, parallel track, and the
// baro-correction prompt.
#include <cmath>
#include <cstring>

#include "database/db_format.h"
#include "database/geodesy.h"
#include "flightplan/fp.h"
#include "flightplan/fp_ops.h"
#include "runtime/msg_slots.h"
#include "runtime/os.h"
#include "runtime/port/hw.h"
#include "runtime/sdl.h"

namespace fp {

namespace {

void sendU32(uint32_t signal, rt::ProcessId to, uint32_t value) { rt::g2s_send_u32(signal, 0, to, value); }

void sendPtkState(uint32_t on) {
  sendU32(rt::PT_STATE, rt::kPartrkProcess, on);
  sendU32(rt::CDI_SIG_PTK, rt::kCdiProcess, on);
}

// The guidance's words the manager reads from its copy (GuidanceData): the lateral guidance and
// the roll steering valid, the active leg the list's last, and the revision of the list it flies.
constexpr uint32_t kGuidLateralValidAt = 132, kGuidRollValidAt = 136, kGuidLastLegAt = 140, kGuidRevisionAt = 156;

// The Active slot shows the offset list (built by FpPtkApply, which marks its rejoin point).
bool offsetListCurrent(FlightSlot* s) {
  return s->index == FP_ACT && FpPtkOffset != 0 && s->nav().parallelEnd() != 0;
}

bool flyingDirect(const PlanRecord* r) {
  const uint8_t a = r->activeLeg();
  return r->leg[UI_DIRECT].kind() != UL_EMPTY &&
         (a == UI_DIRECT || (a == UI_HOLD && r->leg[UI_HOLD].kind() == UL_HOLD && r->prev[UI_HOLD] == UI_DIRECT));
}

bool modInUse(const FlightSlot* m) { return m && m->rec && m->rec->originKind() != UL_EMPTY; }

// Copies a whole plan (record, current list, free list) into the Active slot, the list stamped
// with the present revision so that no copy the navigation executive holds matches it.
void copyIntoActive(FlightSlot* a, FlightSlot* from) {
  std::memcpy(a->rec, from->rec, kPlanRecordBytes);
  std::memcpy(&a->buf[a->cur], &from->buf[from->cur], sizeof(NavPlanBuf));
  std::memcpy(a->freeList, from->freeList, kUiLegs);
  a->freeCount = from->freeCount;
  a->nav().setRevision(FpNavRevision);
}

// Ends a direct-to on a plan: the hold on it goes and the plan returns to the leg it left.
void leaveDirect(FlightSlot* s) {
  PlanRecord* r = s->rec;
  if (!flyingDirect(r)) return;
  if (r->leg[UI_HOLD].kind() == UL_HOLD && r->prev[UI_HOLD] == UI_DIRECT) FpFreeUiLeg(s, UI_HOLD);
  r->setActiveLeg(r->next[UI_DIRECT]);
  FpRebuild(s);
}

// ---------------------------------------------------------------- offset geometry
double toDeg(Semicircles v) { return static_cast<double>(v) * db::kDegPerSemicircle; }
Semicircles toSemi(double deg) {
  double v = std::round(deg * db::kSemicirclesPerDeg);
  if (v > 2147483647.0) v = 2147483647.0;
  if (v < -2147483648.0) v = -2147483648.0;
  return static_cast<Semicircles>(v);
}

// Initial true course (radians) from a to b.
double courseFrom(const WptRec& a, const WptRec& b) {
  float dist = 0, course = 0;
  db::DistBrg(a.lat, a.lon, b.lat, b.lon, &dist, &course);
  return course;
}

double wrapPi(double x) {
  while (x > db::kPi) x -= db::kTwoPi;
  while (x < -db::kPi) x += db::kTwoPi;
  return x;
}

// The fix moved `nm` along true course `course` (radians); identifier "p" and five characters
// of the fix's (one later for a user waypoint), its key kept.
WptRec offsetFix(const WptRec& fix, double course, double nm) {
  double endCourse = 0, lat = 0, lon = 0;
  course = std::fmod(course + 2 * db::kTwoPi, db::kTwoPi);
  db::GeoDirect(toDeg(fix.lat), toDeg(fix.lon), nm * kPtkArcPerNm, course, &endCourse, &lat, &lon);
  WptRec w = fix;
  w.lat = toSemi(lat);
  w.lon = toSemi(lon);
  std::memset(w.ident, 0, sizeof w.ident);
  w.ident[0] = 'p';
  const char* src = fix.ident + (fix.type == db::WPT_USER ? 1 : 0);
  for (int i = 0; i < 5 && src[i]; ++i) w.ident[1 + i] = src[i];
  return w;
}

bool ptkPhase(uint32_t p) { return p == PH_DP || p == PH_ENR || p == PH_ARV || p == PH_APR; }

}  // namespace

// ================================================================ emptying and copying
void FpClearAct() {
  HeldFlight ha(FP_ACT);
  FlightSlot* s = ha.slot();
  if (!s || !s->rec) return;
  PlanRecord* r = s->rec;
  // An off-plan direct-to (and a hold at it) outlives the plan.
  const bool hold5 = r->leg[UI_HOLD].kind() == UL_HOLD && r->prev[UI_HOLD] == UI_DIRECT;
  const uint8_t a = r->activeLeg();
  const bool keep5 = !r->directInPlan() && r->leg[UI_DIRECT].kind() != UL_EMPTY &&
                     (a == UI_DIRECT || (a == UI_HOLD && hold5));
  const bool keep6 = keep5 && hold5;
  if (FpPtkOffset != 0) {
    if (offsetListCurrent(s)) FpUsePlainList(s);
    FpPtkOffset = 0;
    sendU32(rt::CDI_SIG_PTK, rt::kCdiProcess, 0);
    sendU32(rt::PT_STATE, rt::kPartrkProcess, 0);
  }
  NavLeg keptDirect, keptHold;
  std::memcpy(keptDirect.b, s->navLeg(UI_DIRECT).b, kNavLegBytes);
  std::memcpy(keptHold.b, s->navLeg(UI_HOLD).b, kNavLegBytes);

  std::memset(r->word0, 0, sizeof r->word0);
  std::memset(r->word4, 0, sizeof r->word4);
  NavPlanBuf& cur = s->buf[s->cur];
  for (int i = 0; i < kUiLegs; ++i) {
    const bool kept = (i == UI_DIRECT && keep5) || (i == UI_HOLD && keep6);
    if (!kept) std::memset(r->leg[i].b, 0, sizeof r->leg[i].b);
    r->next[i] = kNoLeg;
    if (!(i == UI_HOLD && keep6)) r->prev[i] = kNoLeg;
    r->owner[i] = kNoLeg;
    cur.map[i] = static_cast<uint8_t>(i);
  }
  if (keep5) std::memcpy(cur.plan.leg[UI_DIRECT].b, keptDirect.b, kNavLegBytes);
  if (keep6) std::memcpy(cur.plan.leg[UI_HOLD].b, keptHold.b, kNavLegBytes);
  FpRebuildFreeList(s);
  r->next[UI_ORIGIN] = UI_DEST;
  r->prev[UI_DEST] = UI_ORIGIN;
  r->alternate[0] = UL_EMPTY;
  if (!keep5) {
    r->setActiveLeg(kNoLeg);
    r->setDirectInPlan(0);
  }
  *r->tailByte5556() = 0;
  std::memset(r->tailWord5557(), 0, 4);
  r->procNote()[0] = 0;
  FpRebuild(s);
  FpSendNavChanged(0);
  FpSendPlanChanged(1);
}

namespace {
void clearPlan(FlightId id) {
  HeldFlight h(id);
  FlightSlot* s = h.slot();
  if (!s || !s->rec) return;
  PlanRecord* r = s->rec;
  FpRecordInitNew(r);
  std::memset(r->unused, 0, sizeof r->unused);
  std::memset(r->tail, 0, sizeof r->tail);
  r->setActiveLeg(kNoLeg);
  FpRebuildFreeList(s);
  NavPlanBuf& cur = s->buf[s->cur];
  for (int i = 0; i < kUiLegs; ++i) cur.map[i] = static_cast<uint8_t>(i);
  if (id == FP_MOD) {
    std::memset(FpModChanged, 0, sizeof FpModChanged);
    FpModHoldChanged = 0;
    FpModNewRoute = 1;  // what is built in it from nothing is a new route
  }
  BuildNavFp(s);
}
}  // namespace

// A recovered plan offered as the Modified plan is deleted with it.
void FpClearMod() {
  clearPlan(FP_MOD);
  FpOfferedEnd(false);
}
void FpClearRem() { clearPlan(FP_REM); }

bool FpActToMod() {
  HeldFlight ha(FP_ACT), hm(FP_MOD);
  FlightSlot* a = ha.slot();
  FlightSlot* m = hm.slot();
  if (!a || !m || !a->rec || !m->rec) return false;
  std::memcpy(m->rec, a->rec, kPlanRecordBytes);
  std::memcpy(&m->buf[m->cur], &FpPlainBuf(a), sizeof(NavPlanBuf));
  std::memcpy(m->freeList, a->freeList, kUiLegs);
  m->freeCount = a->freeCount;
  std::memset(FpModChanged, 0, sizeof FpModChanged);
  FpModHoldChanged = 0;
  FpModNewRoute = 0;
  FpOfferedSetAside();  // a recovered plan offered there is offered again at the next start
  return true;
}

void FpExecMod() {
  // An edit of the Active plan keeps what has been flown of it; a plan made anew or reversed is a
  // new route.
  const uint32_t change = FpModNewRoute ? NAV_NEW_ROUTE : NAV_CHANGED;
  FpModNewRoute = 0;
  {
    HeldFlight ha(FP_ACT), hm(FP_MOD);
    FlightSlot* a = ha.slot();
    FlightSlot* m = hm.slot();
    if (!a || !m || !a->rec || !m->rec) return;
    const int8_t off = FpPtkSuspend(a);
    copyIntoActive(a, m);
    m->rec->leg[UI_ORIGIN].setKind(UL_EMPTY);
    m->rec->leg[UI_DEST].setKind(UL_EMPTY);
    // The Modified list was built at its last edit: whether the plan is flown from its origin is
    // decided by where the aircraft is now.
    FpStartNearOrigin(a);
    FpPtkResume(a, off);
    FpBaroCheckLegs();
    FpBaroCheckAppr();
  }
  FpOfferedEnd(true);
  FpSendNavChanged(change);
  FpSendPlanChanged(1);
}

void FpActivateRem() {
  {
    HeldFlight ha(FP_ACT);
    FlightSlot* a = ha.slot();
    if (!a || !a->rec) return;
    FpPtkEnd(a);
    HeldFlight hr(FP_REM), hm(FP_MOD);
    FlightSlot* rem = hr.slot();
    FlightSlot* m = hm.slot();
    if (!rem || !m || !rem->rec || !m->rec) return;
    copyIntoActive(a, rem);
    // A Modified plan made from the old Active plan goes; a recovered plan stays offered.
    if (!FpOfferedPending()) {
      m->rec->leg[UI_ORIGIN].setKind(UL_EMPTY);
      m->rec->leg[UI_DEST].setKind(UL_EMPTY);
    }
    FpStartNearOrigin(a);
    FpBaroCheckLegs();
    FpBaroCheckAppr();
  }
  FpSendNavChanged(NAV_NEW_ROUTE);
  FpSendPlanChanged(1);
}

void FpActivateLib(FlightId id) {
  if (!FpIsLibId(id)) return;
  {
    HeldFlight ha(FP_ACT), hm(FP_MOD), hl(id);
    FlightSlot* a = ha.slot();
    FlightSlot* m = hm.slot();
    FlightSlot* lib = hl.slot();
    if (!a || !m || !lib || !a->rec || !m->rec || !lib->rec) return;
    FpPtkEnd(a);
    PlanRecord* r = a->rec;
    std::memcpy(r, lib->rec, kPlanCopyBytes);
    r->setDirectInPlan(0);
    *r->tailByte5556() = 0;
    std::memset(r->tailWord5557(), 0, 4);
    r->procNote()[0] = 0;
    // A Modified plan made from the old Active plan goes; a recovered plan stays offered.
    if (!FpOfferedPending()) {
      m->rec->leg[UI_ORIGIN].setKind(UL_EMPTY);
      m->rec->leg[UI_DEST].setKind(UL_EMPTY);
    }
    r->setActiveLeg(kNoLeg);
    FpExpandFlight(a, 0, 1);
    FpBaroCheckLegs();
    FpBaroCheckAppr();
  }
  FpSendNavChanged(NAV_NEW_ROUTE);
  FpSendPlanChanged(1);
}

void FpRestartPlans() {
  for (FlightId id : {FP_ACT, FP_MOD}) {
    HeldFlight h(id);
    FlightSlot* s = h.slot();
    if (!s || !s->rec) continue;
    if (s->rec->originKind() != UL_EMPTY && FpPlainBuf(s).plan.length() > 1) {
      s->rec->setActiveLeg(UI_ORIGIN);
      FpRebuild(s);  // with parallel track on, the offset list follows (or ends)
    }
  }
  FpSendNavChanged(0);
  FpSendPlanChanged(60);
}

bool FpActStartNearOrigin() {
  bool started = false;
  {
    HeldFlight ha(FP_ACT);
    FlightSlot* a = ha.slot();
    if (!a || !a->rec) return false;
    started = FpStartNearOrigin(a);
  }
  if (!started) return false;
  FpSendNavChanged(0);
  FpSendPlanChanged(60);
  FpBaroCheckLegs();
  return true;
}

int FpActivateLeg(uint8_t n, int byOwner, uint8_t revision) {
  uint8_t target = kNoLeg;
  {
    HeldFlight ha(FP_ACT);
    FlightSlot* a = ha.slot();
    if (!a || !a->rec || n >= kUiLegs) return -1;
    PlanRecord* r = a->rec;
    if (FpHeaderClass(r->leg[n].kind())) return -1;
    const NavPlanBuf& pb = FpPlainBuf(a);
    if (pb.plan.revision() != revision) return -1;
    // The leg made active must be one the list flies. A hold is flown from its fix: its row
    // activates the leg to that fix, after which the hold comes (as a Direct-To to it does).
    const uint8_t owned = n == UI_HOLD ? n : FpOwnerTarget(a, n, byOwner);
    target = owned != kNoLeg ? FpThroughHold(a, owned) : kNoLeg;
    if (target == kNoLeg || pb.map[target] >= pb.plan.length()) return -1;
    const uint8_t judged = target != owned ? target : n;  // a hold by the leg to its fix
    const bool built = pb.map[judged] < kNavLegs;
    const bool firstOfDeparture = r->leg[UI_DEPART].kind() == UL_DPART && r->leg[UI_DEPART].first() == judged;
    if (!((built && NlActivate(pb.plan.leg[pb.map[judged]].type())) || firstOfDeparture)) return -1;
    FpPtkEnd(a);
    HeldFlight hm(FP_MOD);
    FlightSlot* m = hm.slot();
    const bool mod = modInUse(m);
    if (flyingDirect(r)) {
      leaveDirect(a);
      if (mod) leaveDirect(m);
    }
    r->setActiveLeg(target);
    if (mod) {
      m->rec->setActiveLeg(FpModChanged[n] || FpModChanged[target] ? kNoLeg : target);
      FpRebuild(m);
    }
    FpRebuild(a);
  }
  FpSendNavChanged(NAV_LEG_ACTIVATED);
  FpSendPlanChanged(60);
  FpBaroCheckLegs();
  return target;
}

// ================================================================ sequencing
namespace {

// The held Active slot when the caller's copy of its list is the current one (else null).
FlightSlot* currentActive(const HeldFlight& held, const NavPlan& copy) {
  FlightSlot* a = held.slot();
  if (!a || !a->rec || copy.revision() != a->nav().revision()) return nullptr;
  return a;
}

}  // namespace

uint32_t FpSeqNext(NavPlan* copy) {
  if (!copy) return 0;
  HeldFlight ha(FP_ACT);
  FlightSlot* a = currentActive(ha, *copy);
  if (!a) return 0;
  PlanRecord* r = a->rec;
  // The copy names legs of the list it was taken from: an active leg before its start is refused,
  // and its end is never taken past the Active list's own.
  if (copy->activeLeg() < -1) return 0;
  const int end = copy->length() < a->nav().length() ? copy->length() : a->nav().length();

  int al = copy->activeLeg() + 1;
  copy->setActiveLeg(static_cast<i16>(al));
  if (al >= end) {
    FpPtkEnd(a);
    copy->setActiveLeg(-1);
    a->nav().setActiveLeg(-1);
    r->setActiveLeg(kNoLeg);
    HeldFlight hm(FP_MOD);
    if (modInUse(hm.slot())) {
      hm.slot()->rec->setActiveLeg(kNoLeg);
      FpSetActiveNavLeg(hm.slot());
    }
    FpSendPlanChanged(1);
    return 1;
  }

  // Passing the rejoin point of the offset path: back to the plain list, on its next leg. When
  // the offset runs to the end of the plan there is no next leg: the rejoin leg, the way back to
  // the plan's last fix, is flown, and the offset ends with the plan. When the next leg is a hold
  // at that fix, the rejoin leg is flown to the fix too (the hold entered from it, as the aircraft
  // comes in), and passing the fix ends the offset with the plain list's hold.
  const int rejoin = FpPtkOffset != 0 ? copy->parallelEnd() : 0;
  const auto holdAfter = [&](int i) {
    if (i >= end) return false;
    const uint32_t t = copy->leg[i].type();
    return t == NL_HA || t == NL_HF || t == NL_HM;
  };
  const bool flyRejoin = rejoin != 0 && al == rejoin && (al == end - 1 || holdAfter(al + 1));
  if (rejoin != 0 && al >= rejoin && !flyRejoin) {
    const int plainActive = FpPlainBuf(a).plan.activeLeg();
    FpPtkEnd(a);
    NavPlan& P = a->nav();
    al = plainActive + 1;
    if (al >= P.length()) al = P.length() - 1;
    if (al < 0) {  // nothing left to fly on the plain list
      P.setActiveLeg(-1);
      copy->setActiveLeg(-1);
      r->setActiveLeg(kNoLeg);
      FpSendPlanChanged(1);
      return 1;
    }
    P.setActiveLeg(static_cast<i16>(al));
    copy->setActiveLeg(static_cast<i16>(al));
    if (P.leg[al].type() == NL_BK) {
      copy->setActiveLeg(static_cast<i16>(al - 1));
      P.setActiveLeg(static_cast<i16>(al - 1));
      return 1;
    }
  }

  NavPlan& L = a->nav();
  L.setActiveLeg(static_cast<i16>(al));
  // The plain list's leg at the same place: the same index below the rejoin leg, which goes to the
  // fix of the plain leg before it.
  const int plainAl = flyRejoin ? al - 1 : al;
  if (offsetListCurrent(a)) FpPlainBuf(a).plan.setActiveLeg(static_cast<i16>(plainAl));
  const uint8_t* map = a->map();
  const bool holdSet = r->leg[UI_HOLD].kind() == UL_HOLD;
  const int holdIdx = holdSet && map[UI_HOLD] < L.length() ? map[UI_HOLD] : -1;
  HeldFlight hm(FP_MOD);
  FlightSlot* m = hm.slot();
  const bool mod = modInUse(m);

  if (al != holdIdx) {
    const uint8_t was = r->activeLeg();
    uint8_t n = kNoLeg;
    bool changed = false;
    if (was < kUiLegs && map[was] == plainAl) {
      n = was;  // already there (a step back)
    } else {
      uint8_t start = was;
      if (was == UI_HOLD) {
        // Leaving the hold: back on the hold's leg, the hold gone.
        start = r->prev[UI_HOLD];
        FpFreeUiLeg(a, UI_HOLD);
        if (mod && m->rec->leg[UI_HOLD].kind() == UL_HOLD) FpFreeUiLeg(m, UI_HOLD);
        changed = true;
      }
      if (start == UI_DIRECT) {
        changed = true;
        start = r->next[UI_DIRECT];
        if (start >= kUiLegs) start = UI_ORIGIN;
      }
      if (start >= kUiLegs) start = UI_ORIGIN;
      if (L.leg[al].type() == NL_BK) {
        n = start;  // the way back to the leg a direct-to left
      } else {
        n = start;
        for (int steps = 0; n < kUiLegs && map[n] != plainAl && steps < 2 * kUiLegs; ++steps) n = FpWalkNext(r, n);
        if (n < kUiLegs && map[n] != plainAl) n = kNoLeg;
      }
    }
    r->setActiveLeg(n);
    if (changed) {
      FpRebuild(a);  // the offset list, when flown, is laid out again on the new list
      if (mod) {
        // The Modified plan leaves the direct-to too before it is laid out again, or its list
        // would keep the direct legs behind its new active leg.
        if (n < kUiLegs && !FpModChanged[n]) m->rec->setActiveLeg(n);
        FpRebuild(m);
      }
      FpSendNavChanged(0);
    }
  } else {
    r->setActiveLeg(UI_HOLD);
  }

  const uint8_t now = r->activeLeg();
  if (now == kNoLeg) {
    a->nav().setActiveLeg(-1);
    copy->setActiveLeg(-1);
  } else if (mod && !FpModChanged[now]) {
    m->rec->setActiveLeg(now);
    FpSetActiveNavLeg(m);
  }
  FpBaroCheckLegs();
  FpSendPlanChanged(1);
  return 1;
}

uint32_t FpSeqPrev(NavPlan* copy) {
  if (!copy) return 0;
  HeldFlight ha(FP_ACT);
  FlightSlot* a = currentActive(ha, *copy);
  if (!a) return 0;
  PlanRecord* r = a->rec;
  // Without an active leg (or on the first one, or on a direct-to) there is nothing to go back to.
  const uint8_t was = r->activeLeg();
  if (was >= kUiLegs || was == UI_DIRECT || copy->activeLeg() < 1) return 0;
  uint8_t p = was == UI_HOLD ? r->prev[UI_HOLD] : r->prev[was];
  if (was != UI_HOLD && p == kNoLeg && r->owner[was] < kUiLegs) p = r->prev[r->owner[was]];
  if (p >= kUiLegs) return 0;
  copy->setActiveLeg(static_cast<i16>(copy->activeLeg() - 2));
  r->setActiveLeg(p);
  return FpSeqNext(copy);
}

// ================================================================ parallel track
int8_t FpPtkSuspend(FlightSlot* slot) {
  if (!slot || slot->index != FP_ACT || FpPtkOffset == 0) return 0;
  const int8_t off = FpPtkOffset;
  if (offsetListCurrent(slot)) FpUsePlainList(slot);
  FpPtkOffset = 0;
  return off;
}

void FpPtkResume(FlightSlot* slot, int8_t offset) {
  if (!slot || offset == 0 || slot->index != FP_ACT) return;
  FpPtkOffset = offset;
  FpPtkApply(slot);
}

uint32_t FpPtkApply(FlightSlot* s) {
  if (!s || !s->rec || s->index != FP_ACT) return 0;
  const int8_t off = FpPtkOffset;
  NavPlanBuf& P = s->buf[s->cur];
  NavPlanBuf& O = s->buf[s->cur ^ 1];
  const int len = P.plan.length();
  const int a = P.plan.activeLeg();
  bool ok = off != 0 && a >= 0 && a < len && len < kNavLegs;
  uint32_t at = 0;
  if (ok) {
    at = P.plan.leg[a].type();
    ok = ptkPhase(P.plan.leg[a].basePhase()) && (at == NL_TF || at == NL_DF) && (at == NL_DF || a > 0);
  }
  if (!ok) {
    FpPtkOffset = 0;
    sendPtkState(0);
    return 0;
  }
  // The offset run: the active leg and the track-to-fix legs after it.
  int e = a + 1;
  while (e < len && P.plan.leg[e].type() == NL_TF && ptkPhase(P.plan.leg[e].basePhase())) ++e;

  Semicircles plat = 0, plon = 0;
  const bool gpsValid = FpReadGps(&plat, &plon);
  const double d = std::fabs(static_cast<double>(off));
  const double side = off > 0 ? db::kPi / 2 : -db::kPi / 2;
  // The start of the active leg's straight: a track-to-fix leg's from-fix; a direct-to's course
  // line starts where its turn onto the course ends (its from-fix), so it is shifted the same way.
  WptRec start = at == NL_DF ? P.plan.leg[a].from() : P.plan.leg[a - 1].to();
  if (at == NL_DF && start.lat == 0 && start.lon == 0) {
    if (gpsValid) {
      start.lat = plat;
      start.lon = plon;
    } else if (a > 0) {
      start = P.plan.leg[a - 1].to();
    }
  }
  const auto legStart = [&](int i) { return i == a ? start : P.plan.leg[i - 1].to(); };

  // Each offset leg runs beside its route leg, from the corner with the leg before it to the
  // corner with the leg after it (the first starts abeam its start, the last ends abeam its
  // fix). A corner is where the two offset lines cross: d x tan(turn / 2) before the fix on the
  // inside of the turn, as far past it on the outside. A corner that does not lie within both
  // legs, leaving each a straight of at least kPtkMinLegNm, would have an offset leg flown
  // against its route leg (or far past the turn): such an offset is refused.
  double shortened = 0;  // of the leg being looked at, by the corner at its start
  for (int i = a; i < e && ok; ++i) {
    const WptRec s0 = legStart(i), t = P.plan.leg[i].to();
    float lenNm = 0, course = 0;
    db::DistBrg(s0.lat, s0.lon, t.lat, t.lon, &lenNm, &course);
    double cut = 0;
    if (i + 1 < e) {
      const double cin = wrapPi(courseFrom(t, s0) + db::kPi);
      const double turn = wrapPi(courseFrom(t, P.plan.leg[i + 1].to()) - cin);
      cut = d * std::tan(std::fabs(turn) / 2);
      float nextNm = 0, nextCourse = 0;
      const WptRec n = P.plan.leg[i + 1].to();
      db::DistBrg(t.lat, t.lon, n.lat, n.lon, &nextNm, &nextCourse);
      if (!std::isfinite(cut) || cut + kPtkMinLegNm > nextNm) ok = false;
    }
    if (shortened + cut + kPtkMinLegNm > lenNm) ok = false;
    shortened = cut;
  }
  if (!ok) {
    FpPtkOffset = 0;
    sendPtkState(0);
    return 0;
  }

  std::memcpy(O.plan.head, P.plan.head, kNavHeadBytes);
  for (int i = 0; i < a; ++i) std::memcpy(O.plan.leg[i].b, P.plan.leg[i].b, kNavLegBytes);
  WptRec from = offsetFix(start, courseFrom(start, P.plan.leg[a].to()) + side, d);
  for (int i = a; i < e; ++i) {
    const WptRec s0 = legStart(i);
    const WptRec t = P.plan.leg[i].to();
    const double cin = wrapPi(courseFrom(t, s0) + db::kPi);  // along the leg at its end fix
    WptRec corner;
    if (i + 1 < e) {
      const double turn = wrapPi(courseFrom(t, P.plan.leg[i + 1].to()) - cin);
      corner = offsetFix(t, cin + turn / 2 + side, d / std::cos(turn / 2));
    } else {
      corner = offsetFix(t, cin + side, d);
    }
    NavLeg& l = O.plan.leg[i];
    std::memcpy(l.b, P.plan.leg[i].b, kNavLegBytes);
    // The active direct-to is flown as a track between its two offset fixes, beside the course
    // the direct-to set up, not as a new direct-to from the aircraft.
    if (i == a && at == NL_DF) l.setType(NL_TF);
    l.setFrom(from);
    l.setTo(corner);
    l.setPathStale(1);
    from = corner;
  }
  // The rejoin leg: from the last offset fix back to the plan at that leg's own fix.
  NavLeg& j = O.plan.leg[e];
  std::memcpy(j.b, P.plan.leg[e - 1].b, kNavLegBytes);
  j.setType(NL_TF);
  j.setFrom(from);
  j.setPathStale(1);
  for (int i = e; i < len; ++i) std::memcpy(O.plan.leg[i + 1].b, P.plan.leg[i].b, kNavLegBytes);
  // UI legs not flown keep their private legs.
  for (int i = len + 1; i < kNavLegs; ++i) std::memcpy(O.plan.leg[i].b, P.plan.leg[i].b, kNavLegBytes);
  for (int u = 0; u < kUiLegs; ++u) {
    const uint8_t m = P.map[u];
    O.map[u] = m < e ? m : (m < len ? static_cast<uint8_t>(m + 1) : m);
  }
  O.plan.setLength(static_cast<uint8_t>(len + 1));
  O.plan.setParallelEnd(static_cast<uint8_t>(e));
  O.plan.setActiveLeg(static_cast<i16>(a));
  O.plan.setRevision(FpNavRevision);
  FpPathRejoinUnflyable = false;
  if (FpPathBuildHook) FpPathBuildHook(&O.plan, gpsValid, plat, plon);
  // Too late on the last leg for the offset and the turn back to the plan's last fix: refused
  // ("Cannot Activate"), the plain list stays.
  if (FpPathRejoinUnflyable) {
    FpPathRejoinUnflyable = false;
    FpPtkOffset = 0;
    sendPtkState(0);
    return 0;
  }
  s->cur ^= 1;
  return 1;
}

uint32_t FpPtkSet(FlightSlot* slot, int8_t offset) {
  if (!slot || slot->index != FP_ACT) return 0;
  if (offset == FpPtkOffset) return 1;
  if (offset == 0) {
    FpPtkEnd(slot);
    return 1;
  }
  if (offsetListCurrent(slot)) FpUsePlainList(slot);
  FpPtkOffset = offset;
  if (!FpPtkApply(slot)) return 0;
  FpSendNavChanged(0);
  sendPtkState(1);
  return 1;
}

void FpPtkEnd(FlightSlot* slot) {
  if (!slot || slot->index != FP_ACT || FpPtkOffset == 0) return;
  if (offsetListCurrent(slot)) FpUsePlainList(slot);
  else slot->nav().setRevision(FpNavRevision);
  FpPtkOffset = 0;
  FpSendNavChanged(0);
  sendPtkState(0);
}

uint32_t FpPtkOn(int8_t offsetNm) {
  if (offsetNm == 0) {
    FpPtkOff();
    return 1;
  }
  HeldFlight ha(FP_ACT);
  return ha.slot() ? FpPtkSet(ha.slot(), offsetNm) : 0;
}

void FpPtkOff() {
  // Cancelled on the rejoin leg at the end of the plan, the aircraft is abeam the last fix, at the
  // end of the plain list's last leg: it goes on direct to that fix, as the rejoin leg did.
  // (A direct-to being flown is flown again from here.)
  uint8_t last = kNoLeg, revision = 0;
  WptRec fix;
  {
    HeldFlight ha(FP_ACT);
    FlightSlot* s = ha.slot();
    if (!s || !s->rec) return;
    const NavPlan& L = s->nav();
    const int al = L.activeLeg();
    // Once the guidance has arrived at that fix (its lateral guidance ended on the list's last
    // leg), the route is over: the plain list's last leg is taken back as arrived at, and no leg
    // is made to fly back.
    const uint8_t* g = FpGuidanceData();
    const bool arrived = g[kGuidRevisionAt] == L.revision() && db::getU32(g + kGuidLastLegAt) != 0 &&
                         db::getU32(g + kGuidLateralValidAt) == 0 && db::getU32(g + kGuidRollValidAt) == 0;
    if (offsetListCurrent(s) && al == L.parallelEnd() && al == L.length() - 1 && !arrived) {
      last = s->rec->activeLeg();
      fix = L.leg[al].to();
    }
    FpPtkEnd(s);
    revision = s->nav().revision();
  }
  if (last == UI_DIRECT) FpDirectToWpt(fix);
  else if (last < kUiLegs && last != UI_HOLD) FpDirectToLeg(last, 0, revision);
}

uint8_t FpPtkIsOn() { return static_cast<uint8_t>(FpPtkOffset); }

// ================================================================ baro-correction prompt
namespace {
// The altitude source asks for the baro setting, and the pilot has not just acknowledged it.
bool baroDue() {
  if (FpAltitudeData().u32(rt::AltitudeData::kBaroSource) != rt::BARO_SRC_PILOT) return false;
  return FpBaroAckTime == 0 || rt::osTicks() - FpBaroAckTime >= kBaroQuietMs;
}
}  // namespace

void FpBaroCheckLegs() {
  if (!baroDue()) return;
  HeldFlight ha(FP_ACT);
  FlightSlot* a = ha.slot();
  if (!a || !a->rec) return;
  const NavPlan& P = FpPlainBuf(a).plan;
  const int from = P.activeLeg() + 1;
  for (int i = from < 0 ? 0 : from; i < from + 4 && i < P.length(); ++i) {
    if (NlBaroPrompt(P.leg[i].type())) {
      FpSendMsgPost(rt::SLOT_BARO_CORRECTION, 1, 1);
      return;
    }
  }
}

void FpBaroCheckAppr() {
  if (!baroDue()) return;
  HeldFlight ha(FP_ACT);
  FlightSlot* a = ha.slot();
  if (!a || !a->rec) return;
  const PlanRecord* r = a->rec;
  if (r->leg[UI_APPROACH].kind() != UL_APRCH) return;
  const NavPlanBuf& b = FpPlainBuf(a);
  for (uint8_t n = r->leg[UI_APPROACH].first(), steps = 0; n < kUiLegs && steps < kUiLegs; n = r->next[n], ++steps) {
    const uint8_t m = b.map[n];
    if (m < kNavLegs && NlBaroPrompt(b.plan.leg[m].type())) {
      FpSendMsgPost(rt::SLOT_BARO_CORRECTION, 1, 1);
      return;
    }
  }
}

void FpBaroAck() {
  const uint32_t now = rt::osTicks();
  FpBaroAckTime = now ? now : 1;  // 0 means never
}

}  // namespace fp
