// The direct-to family of the Active plan: direct-to, course to and from a fix, OBS, hold and
// vectors to final, each to a leg of the plan or to any waypoint, mirrored into the Modified plan.
#include <cmath>
#include <cstring>
#include <memory>

#include "database/magvar.h"
#include "flightplan/fp.h"
#include "flightplan/fp_ops.h"

namespace fp {

namespace {

bool holdOnDirect(const PlanRecord* r) {
  return r->leg[UI_HOLD].kind() == UL_HOLD && r->prev[UI_HOLD] == UI_DIRECT;
}

// The nav leg of UI leg n in the plain list, when n is flown (else null).
const NavLeg* planLeg(FlightSlot* s, uint8_t n) {
  const NavPlanBuf& b = FpPlainBuf(s);
  if (n >= kUiLegs || b.map[n] >= b.plan.length()) return nullptr;
  return &b.plan.leg[b.map[n]];
}

// The fix a direct-to or hold to plan leg t goes to.
WptRec targetFix(FlightSlot* s, uint8_t t) {
  const NavLeg* l = planLeg(s, t);
  return l ? l->to() : s->navLeg(t).to();
}

// UI leg 5's fix as a waypoint.
WptRec directFix(const PlanRecord* r) {
  const UiLeg& u = r->leg[UI_DIRECT];
  WptRec w;
  w.type = u.wptType();
  u.ident(w.ident);
  w.lat = u.lat();
  w.lon = u.lon();
  return w;
}

// A magnetic course (degrees) as a true course at a fix: with the variation the fix's nav leg
// carries (a VOR's own declination), so that the course reads back as it was given.
uint16_t trueCourseAt(const WptRec& at, int32_t course) {
  int32_t out = course;
  db::MagneticToTrue(at.lat, at.lon, &at.key, course, &out);
  return static_cast<uint16_t>(((out % 360) + 360) % 360);
}

// A distance in hundredths of a nautical mile; negative or not-a-number distances give 0 and
// distances past the u32 field its largest value.
uint32_t hundredths(float nm) {
  const double v = static_cast<double>(nm) * 100.0;
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(std::llround(v));
}

// A hold's leg length x 10 in its byte (0 .. 255).
uint8_t holdLengthByte(float length) {
  const double v = static_cast<double>(length) * 10.0;
  if (!(v > 0)) return 0;
  if (v >= 255.0) return 255;
  return static_cast<uint8_t>(std::lround(v));
}

// UI leg 5 takes a new kind for a flight to plan leg t (kNoLeg: off-plan). Its old contents go,
// except when it already flies in-plan to t: then its fix fields stay.
void prepareDirectLeg(PlanRecord* r, uint8_t kind, uint8_t t) {
  UiLeg& u = r->leg[UI_DIRECT];
  const bool sameTarget =
      t != kNoLeg && r->activeLeg() == UI_DIRECT && r->directInPlan() && r->next[UI_DIRECT] == t;
  if (!sameTarget) std::memset(u.b, 0, sizeof u.b);
  u.setKind(kind);
}

bool holdType(uint32_t type) { return type == NL_HA || type == NL_HF || type == NL_HM; }

}  // namespace

uint8_t FpThroughHold(FlightSlot* s, uint8_t t) {
  if (!s || !s->rec || t >= kUiLegs) return kNoLeg;
  const PlanRecord* r = s->rec;
  if (t == UI_HOLD) {
    const uint8_t on = r->prev[UI_HOLD];
    return r->leg[UI_HOLD].kind() == UL_HOLD && on < kUiLegs && on != UI_DIRECT ? on : kNoLeg;
  }
  const NavLeg* hold = planLeg(s, t);
  if (!hold || !holdType(hold->type())) return t;
  const NavPlanBuf& b = FpPlainBuf(s);
  uint8_t before = kNoLeg;
  uint8_t u = UI_ORIGIN;
  for (int steps = 0; u < kUiLegs && u != t && steps < 2 * kUiLegs; ++steps, u = FpWalkNext(r, u))
    if (!FpHeaderClass(r->leg[u].kind()) && b.map[u] < b.plan.length()) before = u;
  if (u != t || before == kNoLeg) return kNoLeg;
  const NavLeg& p = b.plan.leg[b.map[before]];
  return NlHasToFix(p.type()) && FpWptEqual(p.to(), hold->to()) ? before : kNoLeg;
}

namespace {

// The by-leg checks: not a header, the caller's revision current; the target UI leg out. With
// viaHold a hold's leg names the leg to its fix (the pilot's hold too); else holds are refused.
bool legRequest(FlightSlot* s, uint8_t n, int byOwner, uint8_t revision, uint8_t* t, bool viaHold = false) {
  const PlanRecord* r = s->rec;
  if (!r || n >= kUiLegs || (n == UI_HOLD && !viaHold) || FpHeaderClass(r->leg[n].kind())) return false;
  if (FpPlainBuf(s).plan.revision() != revision) return false;
  *t = n == UI_HOLD ? n : FpOwnerTarget(s, n, byOwner);
  if (viaHold && *t != kNoLeg) *t = FpThroughHold(s, *t);
  return *t != kNoLeg;
}

// The leg may be flown to directly (with a database key when asked).
bool directable(FlightSlot* s, uint8_t t, bool needKey) {
  const NavLeg* l = planLeg(s, t);
  if (!l) return false;
  const uint32_t type = l->type();
  if (!NlHasToFix(type) || !NlCanFlyDirect(type)) return false;
  return !needKey || l->to().key != 0;
}

// Mirrors the Active plan's direct-to leg into the Modified plan.
// A recovered plan offered there is no copy of the Active plan: nothing is mirrored into it.
void mirrorDirect(FlightSlot* a) {
  if (FpOfferedPending()) return;
  HeldFlight hm(FP_MOD);
  FlightSlot* m = hm.slot();
  if (!m || !m->rec || m->rec->originKind() == UL_EMPTY) return;
  PlanRecord* ar = a->rec;
  PlanRecord* mr = m->rec;
  mr->leg[UI_DIRECT] = ar->leg[UI_DIRECT];
  std::memcpy(m->navLeg(UI_DIRECT).b, a->navLeg(UI_DIRECT).b, kNavLegBytes);
  const uint8_t t = ar->next[UI_DIRECT];
  if (ar->directInPlan() && t < kUiLegs && !FpModChanged[t]) {
    mr->next[UI_DIRECT] = t;
    mr->setDirectInPlan(1);
  } else {
    // The Modified plan resumes where it was: its active leg (the hold's leg while holding; the
    // leg it already resumes at while on a direct-to), the origin when it had none.
    uint8_t ma = mr->activeLeg();
    if (ma == UI_HOLD) ma = mr->prev[UI_HOLD];
    if (ma != UI_DIRECT) mr->next[UI_DIRECT] = ma < kUiLegs && ma != UI_HOLD ? ma : UI_ORIGIN;
    mr->setDirectInPlan(0);
  }
  mr->setActiveLeg(UI_DIRECT);
  FpRebuild(m);
}

// Flies the Active slot's direct-to leg (kind and fix already set) and goes on to UI leg `next`
// after it: linked, built with the fix's key, made the active leg, the plan rebuilt and mirrored
// into the Modified plan. inPlan: `next` is the plan leg the direct-to goes to.
void flyDirect(FlightSlot* s, uint8_t next, DbKey key, uint32_t inPlan) {
  PlanRecord* r = s->rec;
  r->next[UI_DIRECT] = next;
  r->prev[UI_DIRECT] = r->owner[UI_DIRECT] = kNoLeg;
  FpBuildNavLeg(s, UI_DIRECT, key);
  r->setActiveLeg(UI_DIRECT);
  r->setDirectInPlan(inPlan);
  FpRebuild(s);
  mirrorDirect(s);
}

// Mirrors the Active slot's hold at plan leg t into the Modified plan, when t there still ends at
// the hold's fix (an edit before it, which marks it changed, leaves the fix where it is).
void mirrorHold(FlightSlot* a, uint8_t t) {
  if (FpOfferedPending()) return;
  HeldFlight hm(FP_MOD);
  FlightSlot* m = hm.slot();
  if (!m || !m->rec || m->rec->originKind() == UL_EMPTY) return;
  if (FpModChanged[t] && !FpSameFix(m, t, targetFix(a, t), 1)) return;
  PlanRecord* mr = m->rec;
  mr->leg[UI_HOLD] = a->rec->leg[UI_HOLD];
  std::memcpy(m->navLeg(UI_HOLD).b, a->navLeg(UI_HOLD).b, kNavLegBytes);
  mr->prev[UI_HOLD] = t;
  mr->next[UI_HOLD] = mr->owner[UI_HOLD] = kNoLeg;
  FpRebuild(m);
}

// A direct-to, course or OBS leg to plan leg n (req: the waypoint of a by-waypoint request).
int legDirect(uint8_t kind, uint8_t n, int byOwner, uint8_t revision, int16_t course, float distance,
              const WptRec* req) {
  HeldFlight ha(FP_ACT);
  FlightSlot* s = ha.slot();
  uint8_t t = kNoLeg;
  if (!s || !legRequest(s, n, byOwner, revision, &t, true) || t == UI_DIRECT || !directable(s, t, true)) return -1;
  PlanRecord* r = s->rec;
  FpPtkEnd(s);
  if (holdOnDirect(r) && !(req && FpWptEqual(directFix(r), *req))) {
    if (r->activeLeg() == UI_HOLD) r->setActiveLeg(UI_DIRECT);
    FpFreeUiLeg(s, UI_HOLD);
  }
  prepareDirectLeg(r, kind, t);
  if (kind == UL_CRSTO || kind == UL_CRSFR) {
    UiLeg& u = r->leg[UI_DIRECT];
    u.setCourse(trueCourseAt(targetFix(s, t), course));
    u.setDistance(hundredths(distance));
  }
  FpSetDirectLeg(s, t);
  return UI_DIRECT;
}

// A direct-to, course or OBS leg to a waypoint that is not in the plan.
int offPlan(FlightSlot* s, uint8_t kind, const WptRec& wpt, int16_t course, float distance) {
  PlanRecord* r = s->rec;
  FpPtkEnd(s);
  const uint8_t a = r->activeLeg();
  uint8_t resume;
  if (a == UI_HOLD) resume = r->prev[UI_HOLD] == UI_DIRECT ? r->next[UI_DIRECT] : r->prev[UI_HOLD];
  else if (a == UI_DIRECT) resume = r->next[UI_DIRECT];
  else if (a < kUiLegs) resume = a;
  else resume = r->originKind() != UL_EMPTY ? UI_ORIGIN : kNoLeg;
  if (holdOnDirect(r) && !FpWptEqual(directFix(r), wpt)) FpFreeUiLeg(s, UI_HOLD);
  prepareDirectLeg(r, kind, kNoLeg);
  UiLeg& u = r->leg[UI_DIRECT];
  u.setWpt(wpt);
  if (kind == UL_CRSTO || kind == UL_CRSFR) {
    u.setCourse(trueCourseAt(wpt, course));
    u.setDistance(hundredths(distance));
  }
  flyDirect(s, resume, wpt.key, 0);
  FpSendNavChanged(NAV_NEW_LEG);
  FpSendPlanChanged(60);
  return UI_DIRECT;
}

int wptDirect(uint8_t kind, const WptRec& wpt, int16_t course, float distance) {
  HeldFlight ha(FP_ACT);
  FlightSlot* s = ha.slot();
  if (!s || !s->rec) return -1;
  int byOwner = 0;
  const uint8_t t = FpFindWpt(wpt, &byOwner);
  if (t != kNoLeg) return legDirect(kind, t, byOwner, FpPlainBuf(s).plan.revision(), course, distance, &wpt);
  return offPlan(s, kind, wpt, course, distance);
}

// The hold at plan leg t (5: at the direct-to's fix).
int holdAt(FlightSlot* s, uint8_t t, uint16_t course, float legLength, uint32_t timeFlag, uint32_t turnFlag) {
  PlanRecord* r = s->rec;
  FpPtkEnd(s);
  UiLeg& h = r->leg[UI_HOLD];
  std::memset(h.b, 0, sizeof h.b);
  h.setKind(UL_HOLD);
  db::putU32(h.b + 1, turnFlag);
  db::putU16(h.b + 5, timeFlag ? 1 : 0);
  db::putU16(h.b + 9, trueCourseAt(targetFix(s, t), course));
  h.b[11] = holdLengthByte(legLength);
  r->prev[UI_HOLD] = t;
  r->next[UI_HOLD] = r->owner[UI_HOLD] = kNoLeg;
  FpBuildNavLeg(s, UI_HOLD, 0);
  FpRebuild(s);
  mirrorHold(s, t);
  FpSendNavChanged(NAV_NEW_LEG);
  FpSendPlanChanged(60);
  return UI_DIRECT;
}

}  // namespace

// ================================================================ the direct leg
uint32_t FpSetDirectLeg(FlightSlot* s, uint8_t t) {
  if (!s || !s->rec || s->index != FP_ACT || t >= kUiLegs || t == UI_DIRECT || t == UI_HOLD) return 0;
  PlanRecord* r = s->rec;
  const WptRec to = targetFix(s, t);
  if (!(r->activeLeg() == UI_DIRECT && r->directInPlan() && r->next[UI_DIRECT] == t)) r->leg[UI_DIRECT].setWpt(to);
  flyDirect(s, t, to.key, 1);
  FpBaroCheckLegs();
  FpSendNavChanged(NAV_NEW_LEG);
  FpSendPlanChanged(60);
  return 1;
}

// ================================================================ by plan leg
uint8_t FpOwnerTarget(FlightSlot* s, uint8_t n, int byOwner) {
  if (!s || !s->rec || n >= kUiLegs) return kNoLeg;
  const PlanRecord* r = s->rec;
  const uint8_t h = r->owner[n];
  if (!byOwner || h >= kUiLegs) return n;
  const uint8_t first = r->leg[h].first();
  if (first >= kUiLegs || r->owner[first] != h) return kNoLeg;
  const NavPlanBuf& b = FpPlainBuf(s);
  if (b.map[first] < b.plan.length()) return first;
  // Not flown itself: the plan leg before it in the walk that is flown, at the same fix.
  uint8_t before = kNoLeg;
  uint8_t u = UI_ORIGIN;
  for (int steps = 0; u < kUiLegs && u != first && steps < 2 * kUiLegs; ++steps, u = FpWalkNext(r, u))
    if (!FpHeaderClass(r->leg[u].kind()) && b.map[u] < b.plan.length()) before = u;
  if (u != first || before == kNoLeg || b.map[first] >= kNavLegs) return kNoLeg;
  const WptRec a = b.plan.leg[b.map[before]].to(), f = b.plan.leg[b.map[first]].to();
  return FpWptEqual(a, f) ? before : kNoLeg;
}

uint32_t FpCanDirectLeg(uint8_t n, int byOwner, uint8_t revision) {
  HeldFlight ha(FP_ACT);
  FlightSlot* s = ha.slot();
  uint8_t t = kNoLeg;
  return s && legRequest(s, n, byOwner, revision, &t, true) && t != UI_DIRECT && directable(s, t, true) ? 1 : 0;
}

int FpDirectToLeg(uint8_t n, int byOwner, uint8_t revision) {
  return legDirect(UL_DIRCT, n, byOwner, revision, 0, 0, nullptr);
}
int FpCourseToLeg(uint8_t n, int byOwner, int16_t course, float distanceNm, uint8_t revision) {
  return legDirect(UL_CRSTO, n, byOwner, revision, course, distanceNm, nullptr);
}
int FpCourseFromLeg(uint8_t n, int byOwner, int16_t course, float distanceNm, uint8_t revision) {
  return legDirect(UL_CRSFR, n, byOwner, revision, course, distanceNm, nullptr);
}
int FpObsLeg(uint8_t n, int byOwner, uint8_t revision) {
  return legDirect(UL_OBS, n, byOwner, revision, 0, 0, nullptr);
}

int FpHoldAtLeg(uint8_t n, int byOwner, uint16_t course, float legLength, uint32_t timeFlag, uint32_t turnFlag,
                uint8_t revision) {
  HeldFlight ha(FP_ACT);
  FlightSlot* s = ha.slot();
  uint8_t t = kNoLeg;
  if (!s || !legRequest(s, n, byOwner, revision, &t) || !directable(s, t, false)) return -1;
  // A fix the route has already passed (its leg before the one the route goes on from: the active
  // leg, or the leg an off-plan direct-to goes back to) is never come back to: a hold hung there
  // would never be flown. The aircraft goes direct to the fix and holds there.
  const NavPlanBuf& b = FpPlainBuf(s);
  const PlanRecord* r = s->rec;
  int from = b.plan.activeLeg();
  if (r->activeLeg() == UI_HOLD) {
    from = -1;
  } else if (r->activeLeg() == UI_DIRECT && !r->directInPlan()) {
    const uint8_t back = r->next[UI_DIRECT];
    from = back < kUiLegs && b.map[back] < b.plan.length() ? b.map[back] : -1;
  }
  if (t != UI_DIRECT && b.map[t] < b.plan.length() && from >= 0 && b.map[t] < from && directable(s, t, true) &&
      legDirect(UL_DIRCT, n, byOwner, revision, 0, 0, nullptr) == UI_DIRECT)
    return holdAt(s, UI_DIRECT, course, legLength, timeFlag, turnFlag);
  return holdAt(s, t, course, legLength, timeFlag, turnFlag);
}

// ================================================================ by waypoint
int FpDirectToWpt(const WptRec& wpt) { return wptDirect(UL_DIRCT, wpt, 0, 0); }
int FpCourseToWpt(const WptRec& wpt, int16_t course, float distanceNm) {
  return wptDirect(UL_CRSTO, wpt, course, distanceNm);
}
int FpCourseFromWpt(const WptRec& wpt, int16_t course, float distanceNm) {
  return wptDirect(UL_CRSFR, wpt, course, distanceNm);
}
int FpObsWpt(const WptRec& wpt) { return wptDirect(UL_OBS, wpt, 0, 0); }

int FpHoldAtWpt(const WptRec& wpt, uint16_t course, float legLength, uint32_t timeFlag, uint32_t turnFlag) {
  HeldFlight ha(FP_ACT);
  FlightSlot* s = ha.slot();
  if (!s || !s->rec) return -1;
  int byOwner = 0;
  const uint8_t t = FpFindWpt(wpt, &byOwner);
  if (t != kNoLeg)
    return FpHoldAtLeg(t, byOwner, course, legLength, timeFlag, turnFlag, FpPlainBuf(s).plan.revision());
  offPlan(s, UL_DIRCT, wpt, 0, 0);
  return holdAt(s, UI_DIRECT, course, legLength, timeFlag, turnFlag);
}

// ================================================================ others
void FpSetCourseTo(uint16_t courseTenths, float distanceNm) {
  HeldFlight ha(FP_ACT);
  FlightSlot* s = ha.slot();
  if (!s || !s->rec || s->rec->leg[UI_DIRECT].kind() == UL_EMPTY) return;
  PlanRecord* r = s->rec;
  // The offset list is taken down while the leg is rebuilt and laid out again on the new list.
  const int8_t off = FpPtkSuspend(s);
  const NavLeg& old = s->navLeg(UI_DIRECT);
  DbKey key = old.to().key ? old.to().key : old.from().key;
  if (!key) key = FpUiLegKey(s, UI_DIRECT);
  WptRec fix = directFix(r);
  fix.key = key;
  UiLeg& u = r->leg[UI_DIRECT];
  u.setCourse(trueCourseAt(fix, courseTenths / 10));
  u.setDistance(hundredths(distanceNm));
  u.setKind(UL_CRSTO);
  FpBuildNavLeg(s, UI_DIRECT, key);
  FpRebuild(s);
  mirrorDirect(s);
  FpPtkResume(s, off);
  FpSendNavChanged(0);
  FpSendPlanChanged(60);
}

int FpVectorsToFinal() {
  HeldFlight ha(FP_ACT);
  FlightSlot* s = ha.slot();
  if (!s || !s->rec) return -1;
  PlanRecord* r = s->rec;
  const uint8_t before = r->prev[UI_DEST];
  if (before >= kUiLegs || r->leg[before].kind() != UL_APRCH || r->leg[UI_APPROACH].kind() != UL_APRCH) return -1;
  // The final approach fix: the first approach leg with its flag, through split approach parts.
  uint8_t faf = kNoLeg;
  uint8_t h = UI_APPROACH;
  uint8_t m = r->leg[h].first();
  for (int steps = 0; steps < 2 * kUiLegs && faf == kNoLeg; ++steps) {
    if (m >= kUiLegs) {
      const uint8_t nh = r->next[h];
      if (nh >= kUiLegs || r->leg[nh].kind() != UL_APRCH) break;
      h = nh;
      m = r->leg[h].first();
      continue;
    }
    if (s->navLeg(m).srcFlags() & NLF_FAF) faf = m;
    m = r->next[m];
  }
  if (faf == kNoLeg) return -1;
  if (r->leg[UI_HOLD].kind() == UL_HOLD && r->prev[UI_HOLD] == faf) FpFreeUiLeg(s, UI_HOLD);
  FpPtkEnd(s);
  if (holdOnDirect(r)) FpFreeUiLeg(s, UI_HOLD);
  prepareDirectLeg(r, UL_VTF, faf);
  FpSetDirectLeg(s, faf);
  return UI_DIRECT;
}

void FpDirectNewPlan(const WptRec& wpt) {
  WptRec origin = wpt;
  {
    HeldFlight ha(FP_ACT);
    FlightSlot* s = ha.slot();
    if (s && s->rec && s->rec->originKind() == UL_ORGIN) origin = FpPlainBuf(s).plan.leg[FpPlainBuf(s).map[UI_ORIGIN]].to();
  }
  // The new plan is made in the Modified slot; a recovered plan offered there is put back after.
  std::unique_ptr<PlanRecord> recovered = std::make_unique<PlanRecord>();
  const bool offered = FpOfferedTakeOut(recovered.get());
  FpClearMod();
  SetOrigin(FP_MOD, origin);
  SetDestination(FP_MOD, wpt);
  FpExecMod();
  if (offered) FpOfferedPutBack(*recovered);
  uint8_t revision = 0;
  {
    HeldFlight ha(FP_ACT);
    if (ha.slot()) revision = FpPlainBuf(ha.slot()).plan.revision();
  }
  FpDirectToLeg(UI_DEST, 0, revision);
}

uint32_t FpGetDirectTarget(WptRec* out, uint8_t* leg) {
  HeldFlight ha(FP_ACT);
  FlightSlot* s = ha.slot();
  if (!s || !s->rec) return 1;
  const PlanRecord* r = s->rec;
  if (r->activeLeg() == UI_DIRECT && !r->directInPlan()) {
    if (out) *out = s->navLeg(UI_DIRECT).to();
    if (leg) *leg = kNoLeg;
    return 0;
  }
  if (leg) *leg = r->activeLeg();
  return 1;
}

uint8_t FpFindWptInSlot(FlightSlot* s, const WptRec& wpt, uint8_t start) {
  if (!s || !s->rec) return kNoLeg;
  const PlanRecord* r = s->rec;
  if (start >= kUiLegs || start == UI_DIRECT || start == UI_HOLD) start = UI_ORIGIN;
  auto search = [&](uint8_t from, uint8_t stop) {
    uint8_t n = from;
    for (int steps = 0; n < kUiLegs && n != stop && steps < 2 * kUiLegs; ++steps, n = FpWalkNext(r, n))
      if (!FpHeaderClass(r->leg[n].kind()) && FpSameFix(s, n, wpt, 0)) return n;
    return kNoLeg;
  };
  const uint8_t n = search(start, kNoLeg);
  if (n != kNoLeg || start == UI_ORIGIN) return n;
  return search(UI_ORIGIN, start);
}

uint8_t FpFindWpt(const WptRec& wpt, int* byOwner) {
  HeldFlight ha(FP_ACT);
  FlightSlot* s = ha.slot();
  if (byOwner) *byOwner = 0;
  if (!s || !s->rec) return kNoLeg;
  const PlanRecord* r = s->rec;
  // The first occurrence from the leg being flown on, else the first in the plan.
  uint8_t start = r->activeLeg();
  if (start == UI_HOLD) start = r->prev[UI_HOLD];
  if (start == UI_DIRECT) start = r->next[UI_DIRECT];
  return FpFindWptInSlot(s, wpt, start);
}

DbKey FpActiveToKey() {
  HeldFlight ha(FP_ACT);
  FlightSlot* s = ha.slot();
  if (!s || !s->rec) return 0;
  const NavPlan& P = FpPlainBuf(s).plan;
  const int a = P.activeLeg();
  if (a < 0 || a >= P.length()) return 0;
  const NavLeg& l = P.leg[a];
  return NlHasToFix(l.type()) ? l.to().key : 0;
}

}  // namespace fp
