// Flight-plan page rows: the 26 row builders by leg type and the layout of a whole plan.
#include "flightplan/fp_rows.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "database/magvar.h"
#include "database/proc_names.h"
#include "database/records.h"
#include "flightplan/fp_ops.h"
#include "flightplan/fp_proc_legs.h"
#include "runtime/port/hw.h"

namespace fp {

const char* const kFpRowFormatNames[kFpRowFormats] = {
    "AF", "CA", "CF", "DF", "FM", "HA", "HF", "HM", "IF", "PI", "RF", "TF", "VA",
    "VM", "disc", "CD", "CI", "CR", "FA", "FC", "FD", "VD", "VI", "VR", "head", "dprt",
    "arwy", "arvl", "appr", "orgn", "wpt", "dest", "obs", "vtf", "inv", "iorg", "idst"};

void FpRowClear(FpRow* row) {
  std::memset(row, 0, sizeof *row);
  row->ang1 = 0xFFFF;
}

namespace {

// ---------------------------------------------------------------- common steps
// At most 6 characters of an identifier, trailing blanks dropped.
void putIdent(char* field, const char* ident) { FpCopyTrimmed(field, ident, 6); }

// Nautical miles in hundredths, rounded; 0 for none.
uint32_t hundredths(float nm) { return nm > 0 ? static_cast<uint32_t>(nm * 100.0f + 0.5f) : 0; }

void leng(FpRow* row, const NavLeg* l) { row->leng = hundredths(l->legDst()); }

void altitude(FpRow* row, const NavLeg* l) {
  const uint32_t a = l->u32(NavLeg::kAltitude);
  row->altdFL = (a >> 29) & 1;
  row->altd = (a & 0x1FFFFFFF) * (row->altdFL ? 100u : 1u);
}

bool legTrue(const NavLeg* l) { return (l->legFlags() & NLF_MAGVAR_FAIL) != 0; }

// Course A: the course word as stored.
void courseA(FpRow* row, const NavLeg* l) {
  row->ang1 = l->course() & 0x7FFF;
  row->trueCrs = legTrue(l) ? 1 : 0;
}

// Course B: a true course shown magnetic by the leg's own variation.
void courseB(FpRow* row, const NavLeg* l) {
  courseA(row, l);
  if (!row->trueCrs && (l->course() & kCourseTrue))
    row->ang1 = static_cast<uint16_t>((row->ang1 + l->magVar() + 3600 * 2) % 3600);
}

// Course C: a true course shown magnetic by the variation at the leg's start, with the to fix's
// key (a VOR's own declination); shown true when no variation is known there.
void courseC(FpRow* row, const NavLeg* l, uint16_t word) {
  const uint16_t value = word & 0x7FFF;
  row->trueCrs = legTrue(l) ? 1 : 0;
  if (row->trueCrs || !(word & kCourseTrue)) {
    row->ang1 = value;
    return;
  }
  const WptRec from = l->from(), to = l->to();
  const DbKey key = to.key;
  int32_t deg = 0;
  const uint32_t code = db::TrueToMagnetic(from.lat, from.lon, &key, (value + 5) / 10, &deg);
  if (code == db::kMagVarNone || (code & db::kMagVarNoData)) {
    // No variation known here: the course is shown as the true course it is.
    row->ang1 = value;
    row->trueCrs = 1;
    return;
  }
  row->ang1 = static_cast<uint16_t>(((deg % 360 + 360) % 360) * 10);
  row->trueCrs = 0;
}

// DF and TF: the course word, the leg's course to its fix. A VOR to fix lends its own declination
// (courseC). The leg's theta is not used here: it is a bearing from the procedure's recommended
// navaid, 0 on every leg entered by the pilot, and never the course flown to the fix.
void courseToFix(FpRow* row, const NavLeg* l) { courseC(row, l, l->course()); }

uint32_t turnOf(const NavLeg* l) { return l->legFlags() & NLF_HOLD_TURN; }
void fix1To(FpRow* row, const NavLeg* l) { putIdent(row->fix1, l->to().ident); }
void fix1From(FpRow* row, const NavLeg* l) { putIdent(row->fix1, l->from().ident); }
void fix1Navaid(FpRow* row, const NavLeg* l) { putIdent(row->fix1, ProcLegNavaid(*l).ident); }
void keyTo(FpRow* row, const NavLeg* l) { row->wptKey = l->to().key; }
void keyFrom(FpRow* row, const NavLeg* l) { row->wptKey = l->from().key; }

// The nav leg before l in the slot's list (the fix a hold is flown at), nullptr for the first.
const NavLeg* legBefore(FlightSlot* slot, const NavLeg* l) {
  if (!slot) return nullptr;
  for (NavPlanBuf& b : slot->buf) {
    const NavLeg* first = &b.plan.leg[0];
    if (l > first && l < first + kNavLegs) return l - 1;
  }
  return nullptr;
}
void fix1Hold(FpRow* row, FlightSlot* slot, const NavLeg* l) {
  const NavLeg* p = legBefore(slot, l);
  putIdent(row->fix1, (p ? p : l)->to().ident);
}

// ---------------------------------------------------------------- the builders
void bAF(FpRow* r, FlightSlot*, const NavLeg* l, uint8_t) {
  r->frmt = FR_AF;
  fix1To(r, l);
  putIdent(r->fix2, ProcLegNavaid(*l).ident);
  r->turn = turnOf(l);
  courseC(r, l, l->course());
  r->ang1 = static_cast<uint16_t>((r->ang1 + (r->turn == 1 ? 2700 : 900)) % 3600);
  r->dist = ProcLegRho(*l) * 10u;
  leng(r, l);
  keyTo(r, l);
}
void bCA(FpRow* r, FlightSlot*, const NavLeg* l, uint8_t) {
  r->frmt = FR_CA;
  courseB(r, l);
  altitude(r, l);
  leng(r, l);
  keyTo(r, l);
}
void bCF(FpRow* r, FlightSlot*, const NavLeg* l, uint8_t) {
  r->frmt = l->basePhase() == PH_VTF ? FR_VTF : FR_CF;
  fix1To(r, l);
  courseB(r, l);
  leng(r, l);
  keyTo(r, l);
}
// The legs flown to their fix on the course to it: direct to fix and track to fix.
void toFix(FpRow* r, const NavLeg* l, uint32_t frmt) {
  r->frmt = frmt;
  fix1To(r, l);
  courseToFix(r, l);
  leng(r, l);
  keyTo(r, l);
}
void bDF(FpRow* r, FlightSlot*, const NavLeg* l, uint8_t) { toFix(r, l, FR_DF); }
void bFM(FpRow* r, FlightSlot*, const NavLeg* l, uint8_t) {
  r->frmt = FR_FM;
  fix1From(r, l);
  courseB(r, l);
  leng(r, l);
  keyFrom(r, l);
}
void hold(FpRow* r, FlightSlot* s, const NavLeg* l, uint32_t frmt) {
  r->frmt = frmt;
  fix1Hold(r, s, l);
  courseB(r, l);
  r->turn = turnOf(l);
  leng(r, l);
  keyTo(r, l);
}
void bHA(FpRow* r, FlightSlot* s, const NavLeg* l, uint8_t) {
  hold(r, s, l, FR_HA);
  altitude(r, l);
}
void bHF(FpRow* r, FlightSlot* s, const NavLeg* l, uint8_t) { hold(r, s, l, FR_HF); }
void bHM(FpRow* r, FlightSlot* s, const NavLeg* l, uint8_t) { hold(r, s, l, FR_HM); }
void bIF(FpRow* r, FlightSlot*, const NavLeg* l, uint8_t) {
  r->frmt = FR_IF;
  fix1To(r, l);
  keyTo(r, l);
}
void bPI(FpRow* r, FlightSlot*, const NavLeg* l, uint8_t) {
  r->frmt = FR_PI;
  courseB(r, l);
  r->turn = turnOf(l);
  leng(r, l);
  keyFrom(r, l);
}
void bRF(FpRow* r, FlightSlot*, const NavLeg* l, uint8_t) {
  r->frmt = FR_RF;
  fix1To(r, l);
  r->turn = turnOf(l);
  leng(r, l);
  keyTo(r, l);
}
void bTF(FpRow* r, FlightSlot*, const NavLeg* l, uint8_t) { toFix(r, l, FR_TF); }
void bVA(FpRow* r, FlightSlot*, const NavLeg* l, uint8_t) {
  r->frmt = FR_VA;
  courseA(r, l);
  altitude(r, l);
  leng(r, l);
}
void bVM(FpRow* r, FlightSlot*, const NavLeg* l, uint8_t) {
  r->frmt = FR_VM;
  courseA(r, l);
  leng(r, l);
}
void bDSC(FpRow* r, FlightSlot* s, const NavLeg*, uint8_t n) {
  const UiLeg* u = s && s->rec && n < kUiLegs ? &s->rec->leg[n] : nullptr;
  r->pilot = 0;
  if (!u || u->kind() == UL_DISCO) {
    r->frmt = FR_DISC;
    return;
  }
  r->frmt = FR_INV;
  char ident[7];
  u->ident(ident);
  putIdent(r->fix1, ident);
}
// The pilot-flown legs: by heading or course to a distance, intercept or radial.
void pilotLeg(FpRow* r, const NavLeg* l, uint32_t frmt) {
  r->frmt = frmt;
  courseA(r, l);
  r->pilot = 1;
  leng(r, l);
}
// By course or heading to a distance from a navaid (CD, VD) or to one of its radials (CR, VR).
void navaidDistance(FpRow* r, const NavLeg* l, uint32_t frmt) {
  pilotLeg(r, l, frmt);
  fix1Navaid(r, l);
  r->dist = l->holdLength() & 0x7FFF;
}
void navaidRadial(FpRow* r, const NavLeg* l, uint32_t frmt) {
  pilotLeg(r, l, frmt);
  fix1Navaid(r, l);
  r->ang2 = ProcLegTheta(*l);
}
void bCD(FpRow* r, FlightSlot*, const NavLeg* l, uint8_t) { navaidDistance(r, l, FR_CD); }
void bCI(FpRow* r, FlightSlot*, const NavLeg* l, uint8_t) { pilotLeg(r, l, FR_CI); }
void bCR(FpRow* r, FlightSlot*, const NavLeg* l, uint8_t) { navaidRadial(r, l, FR_CR); }
void bFA(FpRow* r, FlightSlot*, const NavLeg* l, uint8_t) {
  pilotLeg(r, l, FR_FA);
  fix1From(r, l);
  altitude(r, l);
  keyFrom(r, l);
}
void bFC(FpRow* r, FlightSlot*, const NavLeg* l, uint8_t) {
  pilotLeg(r, l, FR_FC);
  fix1From(r, l);
  r->dist = l->holdLength() & 0x7FFF;
  keyFrom(r, l);
}
void bFD(FpRow* r, FlightSlot*, const NavLeg* l, uint8_t) {
  pilotLeg(r, l, FR_FD);
  fix1From(r, l);
  putIdent(r->fix2, ProcLegNavaid(*l).ident);
  r->dist = l->holdLength() & 0x7FFF;
  keyFrom(r, l);
}
void bVD(FpRow* r, FlightSlot*, const NavLeg* l, uint8_t) { navaidDistance(r, l, FR_VD); }
void bVI(FpRow* r, FlightSlot*, const NavLeg* l, uint8_t) { pilotLeg(r, l, FR_VI); }
void bVR(FpRow* r, FlightSlot*, const NavLeg* l, uint8_t) { navaidRadial(r, l, FR_VR); }
void bBK(FpRow*, FlightSlot*, const NavLeg*, uint8_t) {}
void bOB(FpRow* r, FlightSlot*, const NavLeg* l, uint8_t) {
  r->frmt = FR_OBS;
  fix1To(r, l);
  r->pilot = 0;
  keyTo(r, l);
}

constexpr FpRowBuilder kBuilders[kNavLegTypes] = {
    bAF, bCA, bCF, bDF, bFM, bHA, bHF, bHM, bIF, bPI, bRF, bTF, bVA,
    bVM, bDSC, bCD, bCI, bCR, bFA, bFC, bFD, bVD, bVI, bVR, bBK, bOB};

}  // namespace

FpRowBuilder FpRowBuilderOf(uint32_t t) { return t < kNavLegTypes ? kBuilders[t] : nullptr; }

// ---------------------------------------------------------------- the plan's rows
namespace {

constexpr uint32_t kGuidDistAt = 12, kGuidDistValidAt = 16, kGuidTimeAt = 20, kGuidRevisionAt = 156;

// Two names joined by "." (either may be empty).
void putJoined(char* field, const uint8_t* a, std::size_t na, const uint8_t* b, std::size_t nb) {
  char x[16], y[16];
  FpCopyTrimmed(x, a, na);
  FpCopyTrimmed(y, b, nb);
  std::snprintf(field, 42, "%s%s%s", x, (x[0] && y[0]) ? "." : "", y);
}

bool isVectors(const UiLeg& h) { return std::memcmp(h.b + kHdrTrans, "Vect", 4) == 0; }

// The heading row of a procedure or airway.
void headerRow(FpRow* row, const UiLeg& h) {
  const uint8_t* name = h.b + kHdrName;
  const uint8_t* rwy = h.b + kHdrRunway;
  const uint8_t* trans = h.b + kHdrTrans;
  switch (h.kind()) {
    case UL_DPART:
      row->frmt = FR_DPRT;
      FpCopyTrimmed(row->fix1, rwy, 5);
      putJoined(row->fix2, name, 6, trans, 5);
      break;
    case UL_ARIVL:
      row->frmt = FR_ARVL;
      putJoined(row->fix1, trans, 5, name, 6);
      FpCopyTrimmed(row->fix2, rwy, 5);
      break;
    case UL_APRCH: {
      row->frmt = FR_APPR;
      // The name under the first navaid list that has the approach.
      char text[64] = {};
      for (uint8_t filter = db::APPR_ALL; filter <= db::APPR_NDB; ++filter) {
        if (!db::GetApprName(filter, name, text)) continue;
        std::memcpy(row->fix1, text, 41);
        row->fix1[41] = 0;
        break;
      }
      if (isVectors(h)) std::strcpy(row->fix2, "vectors");
      else FpCopyTrimmed(row->fix2, trans, 5);
      break;
    }
    case UL_AIRWY:
      // The airway's name and its exit fix; the exit also in Fix3, where the airway's rows show it.
      row->frmt = FR_ARWY;
      FpCopyTrimmed(row->fix1, name, 6);
      FpCopyTrimmed(row->fix2, trans, 5);
      FpCopyTrimmed(row->fix3, trans, 5);
      break;
    default:
      rt::dbgTrace(2, "F000", "fp", __LINE__, "Unknown procedure type %d found\r\n", h.kind());
      break;
  }
}

uint32_t fixMark(uint32_t flags) {
  if (flags & NLF_MAP) return kRowFixMap;
  if (flags & NLF_FAF) return kRowFixFaf;
  if (flags & NLF_IAF) return kRowFixIaf;
  if (flags & NLF_HOLD_FIX) return kRowFixHold;
  return 0;
}

}  // namespace

namespace {

// A row with what the walk knows of it: the heading that owns its leg (255: none).
struct WalkRow {
  FpRow row;
  uint8_t owner;
};

// The row index of UI leg `select` (see FpBuildRows).
uint8_t selectRow(const std::vector<WalkRow>& rs, const PlanRecord* r, uint8_t select, uint32_t link) {
  auto find = [&](auto pred) -> uint8_t {
    for (std::size_t i = 0; i < rs.size(); ++i)
      if (pred(rs[i].row)) return static_cast<uint8_t>(i);
    return kNoLeg;
  };
  if (select == kNoLeg) return find([](const FpRow& x) { return x.activ != 0; });
  if (select == UI_DIRECT) return find([](const FpRow& x) { return x.direct != 0; });
  if (select == UI_HOLD) return find([](const FpRow& x) { return x.uiLeg == UI_HOLD; });
  if (select >= kUiLegs) return kNoLeg;
  const uint32_t want = link ? 1 : 0;
  uint8_t i = find([&](const FpRow& x) { return x.uiLeg == select && !x.direct && x.link == want; });
  if (i == kNoLeg) i = find([&](const FpRow& x) { return x.uiLeg == select && !x.direct; });
  const uint8_t owner = r->owner[select];
  if (i == kNoLeg && owner < kUiLegs) i = find([&](const FpRow& x) { return x.uiLeg == owner; });
  if (i == kNoLeg) i = find([&](const FpRow& x) { return x.uiLeg == select; });
  return i;
}

}  // namespace

uint8_t FpBuildRows(FlightId id, FpRow* rows, uint8_t* count, uint8_t* revision, uint8_t select, uint32_t compact,
                    uint32_t /*flag2*/, uint32_t link, uint32_t /*flag4*/) {
  if (count) *count = 0;
  if (!rows || !FpIsValidId(id)) return kNoLeg;
  FlightSlot* s = GetFlight(id);
  if (!s) return kNoLeg;
  PlanRecord* r = s->rec;
  if (!r) {
    ReleaseFlight(s);
    return kNoLeg;
  }
  NavPlanBuf& pb = FpPlainBuf(s);
  NavPlan& P = pb.plan;
  if (revision) *revision = P.revision();
  if (r->originKind() == UL_EMPTY) {
    ReleaseFlight(s);
    return kNoLeg;
  }
  const uint8_t len = P.length() <= kNavLegs ? P.length() : kNavLegs;
  const i16 activeNav = P.activeLeg();

  float gs = FpGpsData().groundSpeedKt();
  if (!(gs > 0.5f && gs < 10000.0f)) gs = 0;  // too slow for times, or not a number
  const uint8_t* g = FpGuidanceData();
  const bool guidance = g[kGuidRevisionAt] == P.revision() && db::getU32(g + kGuidDistValidAt) != 0;
  float guidDist = 0;
  std::memcpy(&guidDist, g + kGuidDistAt, 4);
  const uint32_t guidTime = db::getU32(g + kGuidTimeAt);

  std::vector<WalkRow> all;
  all.reserve(kFpMaxRows);
  auto newRow = [&](uint8_t owner) -> FpRow* {
    if (all.size() >= static_cast<std::size_t>(kFpMaxRows)) return nullptr;
    all.push_back(WalkRow{{}, owner});
    FpRowClear(&all.back().row);
    return &all.back().row;
  };
  bool pastActive = activeNav < 0;  // without an active leg, distances run from the origin
  uint32_t cum = 0, total = 0;
  const NavLeg* lastFlown = nullptr;  // the nav leg of the last row of a flown leg

  // Heading row.
  if (FpRow* h = newRow(kNoLeg)) {
    h->uiLeg = kRowHeadLeg;
    h->frmt = FR_HEAD;
    char ident[7];
    r->leg[UI_ORIGIN].ident(ident);
    putIdent(h->fix1, ident);
    if (r->leg[UI_DEST].kind() != UL_EMPTY) {
      r->leg[UI_DEST].ident(ident);
      putIdent(h->fix2, ident);
    }
    if (r->altKind() != UL_EMPTY) FpCopyTrimmed(h->fix3, r->alternate + 1, 6);
  }

  // Whether the editor may insert a waypoint after UI leg ui (a plan leg, not a heading): not
  // after the destination, nor inside the approach, nor between the origin and its departure;
  // inside a departure, arrival or airway only after its last leg.
  auto insertAfter = [&](uint8_t ui) -> uint32_t {
    const uint8_t kind = r->leg[ui].kind();
    const uint8_t owner = r->owner[ui];
    if (ui == UI_DEST || kind == UL_DISCO) return 0;
    if (ui == UI_ORIGIN) return r->next[UI_ORIGIN] == UI_DEPART ? 0 : 1;
    if (owner >= kUiLegs) return 1;
    return r->leg[owner].kind() != UL_APRCH && r->leg[owner].last() == ui ? 1 : 0;
  };

  auto legRow = [&](uint8_t ui, uint8_t shownUi, bool isDirect) {
    const uint8_t m = pb.map[ui];
    const uint8_t kind = r->leg[ui].kind();
    const uint8_t owner = isDirect ? kNoLeg : r->owner[ui];
    const uint8_t ownerKind = owner < kUiLegs ? r->leg[owner].kind() : uint8_t{UL_EMPTY};
    bool flown = m < len;
    if (!flown) {
      // The first leg of a procedure or airway that the list flies as the leg before it.
      const bool entry = owner < kUiLegs && ownerKind != UL_DPART && r->leg[owner].first() == ui && m < kNavLegs &&
                         lastFlown && NlHasToFix(P.leg[m].type()) && FpWptEqual(lastFlown->to(), P.leg[m].to());
      if (!entry) return;
    }
    const NavLeg& l = P.leg[m];
    FpRow* row = newRow(owner);
    if (!row) return;
    if (FpRowBuilder b = FpRowBuilderOf(l.type())) b(row, s, &l, ui);
    row->uiLeg = shownUi;
    if (!isDirect && (kind == UL_ORGIN || kind == UL_DEST || (kind == UL_WPT && ownerKind != UL_AIRWY))) {
      const bool found = row->frmt != FR_INV && row->frmt != FR_DISC;
      if (kind == UL_ORGIN) row->frmt = found ? FR_ORGN : FR_IORG;
      else if (kind == UL_DEST) row->frmt = found ? FR_DEST : FR_IDST;
      else if (found) row->frmt = FR_WPT;
    } else if (kind == UL_WPT && ownerKind == UL_AIRWY && row->frmt != FR_INV) {
      row->frmt = FR_WPT;
    }
    row->prcdr = (ownerKind == UL_DPART || ownerKind == UL_ARIVL || ownerKind == UL_APRCH) ? 1 : 0;
    row->airwy = ownerKind == UL_AIRWY ? 1 : 0;
    row->direct = isDirect ? 1 : 0;
    if (!flown) {
      // Flown as the row before: no course, length or time of its own (its leg is not laid out,
      // and the course it keeps is none the aircraft flies).
      row->link = 1;
      row->aprch = fixMark(l.srcFlags());
      row->ang1 = 0xFFFF;
      row->trueCrs = 0;
      row->leng = 0;
      if (pastActive) {
        row->cumltv = cum;
        row->total = gs > 0 ? total : 0;
      }
      return;
    }
    lastFlown = &l;
    row->aprch = fixMark(l.legFlags());
    row->insrt = isDirect || ui == UI_HOLD ? 0 : insertAfter(ui);
    // Distances and times from the present position along the plan.
    if (m == activeNav) {
      pastActive = true;
      row->activ = 1;
      const uint32_t togo = guidance ? hundredths(guidDist) : row->leng;
      cum = togo;
      row->ete = guidance ? guidTime : (gs > 0 ? static_cast<uint32_t>(togo * 36.0f / gs + 0.5f) : 0);
      total = row->ete;
      row->cumltv = cum;
      row->total = total;
    } else if (pastActive) {
      cum += row->leng;
      row->ete = gs > 0 ? static_cast<uint32_t>(row->leng * 36.0f / gs + 0.5f) : 0;
      total += row->ete;
      row->cumltv = cum;
      row->total = gs > 0 ? total : 0;
    }
  };

  // The direct-to leg's row stands where the walk reaches the leg it returns to (first, when it
  // returns to none), followed by a hold at its fix.
  const bool directShown = s->tail && r->leg[UI_DIRECT].kind() != UL_EMPTY && pb.map[UI_DIRECT] < len;
  const uint8_t target = directShown ? r->next[UI_DIRECT] : kNoLeg;
  const uint8_t holdOn = r->leg[UI_HOLD].kind() == UL_HOLD ? r->prev[UI_HOLD] : kNoLeg;
  auto directRow = [&]() {
    legRow(UI_DIRECT, target, true);
    if (holdOn == UI_DIRECT) legRow(UI_HOLD, UI_HOLD, false);
  };
  if (directShown && target >= kUiLegs) directRow();
  uint8_t u = UI_ORIGIN;
  for (int steps = 0; u < kUiLegs && steps < kUiLegs + 1 && all.size() < static_cast<std::size_t>(kFpMaxRows);
       ++steps) {
    if (FpHeaderClass(r->leg[u].kind())) {
      if (FpRow* row = newRow(kNoLeg)) {
        row->uiLeg = u;
        headerRow(row, r->leg[u]);
        row->insrt = r->leg[u].kind() == UL_APRCH ? 0 : 1;
      }
    } else {
      legRow(u, u, false);
    }
    if (holdOn == u) legRow(UI_HOLD, UI_HOLD, false);
    if (directShown && target == u) directRow();
    u = FpWalkNext(r, u);
  }

  // A heading row carries its legs' length and time, and the distance and time to go at its last.
  for (WalkRow& h : all) {
    if (h.row.uiLeg >= kUiLegs || !FpHeaderClass(r->leg[h.row.uiLeg].kind())) continue;
    for (const WalkRow& w : all) {
      if (w.owner != h.row.uiLeg) continue;
      h.row.leng += w.row.leng;
      h.row.ete += w.row.ete;
      h.row.cumltv = w.row.cumltv;
      h.row.total = w.row.total;
      if (!compact && w.row.activ) h.row.activ = 1;
    }
  }
  // Folded: the legs of procedures and airways go.
  if (!compact) {
    std::vector<WalkRow> kept;
    for (const WalkRow& w : all)
      if (w.owner == kNoLeg) kept.push_back(w);
    all.swap(kept);
  }

  const uint8_t result = selectRow(all, r, select, link);
  for (std::size_t i = 0; i < all.size(); ++i) rows[i] = all[i].row;
  if (count) *count = static_cast<uint8_t>(all.size());
  ReleaseFlight(s);
  return result;
}

}  // namespace fp
