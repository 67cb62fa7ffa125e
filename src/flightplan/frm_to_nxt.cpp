/*
 * Builds and draws a one-line summary of the flight plan around the active leg, and sends its text
 * to another process. FrmToNxtBuild clears gLine, picks a builder by the type of the active leg,
 * and the builder fills five fixed-width fields: where the leg starts, a mark, where it ends, a
 * second mark and what follows. Small text helpers turn leg data into identifiers, courses,
 * altitudes and distances, using the units in gSysMode. The drawing helpers work on gCtx, and
 * publishText copies the text into gText and then into a signal buffer. FrmToNxtInit has to run
 * first, because it hands gSysMode to the common-data reader that Build polls.
 */
#include "flightplan/frm_to_nxt.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "flightplan/fp_proc_legs.h"
#include "graphics/context.h"
#include "runtime/cdts.h"
#include "runtime/port/hw.h"
#include "runtime/sdl.h"
#include "runtime/sysmode.h"

namespace fp {

namespace {

// Null means there is nowhere to draw: draw() then returns at once, while the text is still built
// and sent.
gfx::DrawContext* gCtx = nullptr;
FrmToNxtText gText{};
FrmToNxtLine gLine{};
// altitude() and distance() read the units from here. While it is zeroed they give feet and
// nautical miles.
rt::SysModeType gSysMode{};
bool gSubscribed = false;

// ---------------------------------------------------------------- fields
using Field = char[kFtnField];

// Clearing the whole field first leaves zeros after a short text, which is how text() finds its
// end. A null text gives an empty field, and longer text is cut at the field width.
void setField(Field f, const char* text) {
  std::memset(f, 0, kFtnField);
  // The field holds up to its full width; it is not terminated when the text fills it.
  if (text) std::memcpy(f, text, strnlen(text, kFtnField));
}
void setMark(Field f, char c) {
  std::memset(f, 0, kFtnField);
  f[0] = c;
}
void clearField(Field f) { std::memset(f, 0, kFtnField); }
// Bounded by the field width because a full field has no terminator, so a plain C-string read
// would run into the next field.
std::string text(const Field f) { return std::string(f, strnlen(f, kFtnField)); }

// A mark by turn code: 1 the first symbol, 2 the second, any other code leaves it.
void markByTurn(Field f, uint32_t code, char first, char second) {
  // Leaving the field alone for other codes lets a caller put a default mark there first, such as
  // the arrow, and have it survive when the leg gives no turn.
  if (code == 1) setMark(f, first);
  if (code == 2) setMark(f, second);
}
// The masked value is compared with 1 and 2 without a shift, so the turn code has to sit in the
// lowest bits of the flag word.
uint32_t flagsTurn(const NavLeg& l) { return l.legFlags() & NLF_HOLD_TURN; }
uint32_t pathTurn(const NavLeg& l) { return l.u32(kNlFirstTurnAt) & 3u; }

// ---------------------------------------------------------------- text pieces
std::string ident(const NavLeg& l, bool letter = true) {
  // The trailing blanks go before the role letter is added, so the letter sits directly against
  // the name. The flags are tested in order and at most one letter is added: a fix flagged both
  // NLF_FAF and NLF_MAP gets 'f'.
  const WptRec to = l.to();
  std::string s(to.ident, strnlen(to.ident, sizeof to.ident));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  if (letter) {
    const uint32_t f = l.legFlags();
    if (f & NLF_FAF)
      s += 'f';
    else if (f & NLF_IAF)
      s += 'i';
    else if (f & NLF_MAP)
      s += 'm';
    else if (f & NLF_HOLD_FIX)
      s += 'h';
  }
  return s;
}

// A course word (tenths in bits 0-14, bit 15 true) shown as the leg wants it.
std::string course(uint16_t word, const NavLeg& l, char letter) {
  const bool wordTrue = word & 0x8000;
  const bool wantTrue = l.legFlags() & NLF_MAGVAR_FAIL;
  int tenths = word & 0x7FFF;
  // Variation is applied when the reference of the word differs from the one the leg wants:
  // subtracted from magnetic to true, added from true to magnetic. It is in tenths of a degree,
  // like the course.
  if (!wordTrue && wantTrue) tenths -= l.magVar();
  if (wordTrue && !wantTrue) tenths += l.magVar();
  // Adding 3605 is a full turn, which keeps a small negative value positive, plus 5 tenths for
  // rounding. Course 20 with variation 50 taken to true gives -30, then 3575 / 10 = 357. A value
  // of 3596 gives 7201 / 10 = 720, shown as 000 and not 360.
  int degrees = ((tenths + 3605) / 10) % 360;
  if (degrees < 0) degrees += 360;
  char out[16];
  std::snprintf(out, sizeof out, "%c%03d%c", letter, degrees, wantTrue ? FTN_DEG_TRUE : FTN_DEG_MAG);
  return out;
}
std::string legCourse(const NavLeg& l) { return course(l.course(), l, 'C'); }
std::string legHeading(const NavLeg& l) { return course(l.course(), l, 'H'); }

std::string altitude(const NavLeg& l) {
  const uint32_t word = l.u32(NavLeg::kAltitude);
  // Bit 29 marks a flight level, and the bits below it hold the value: hundreds of feet for a
  // flight level, otherwise feet.
  const bool fl = word & (1u << 29);
  const uint32_t value = word & ((1u << 29) - 1);
  char out[24];
  if (gSysMode.altitude_units == 1) {
    // The factor turns either form into metres, and 0.5 makes the later truncation round to
    // nearest. Flight level 100 gives 3048.5, shown as 3048m.
    const double m = value * (fl ? 30.48 : 0.3048) + 0.5;
    std::snprintf(out, sizeof out, "%lldm", static_cast<long long>(m));
  } else if (fl) {
    std::snprintf(out, sizeof out, "FL%03u", value);
  } else {
    std::snprintf(out, sizeof out, "%u%c", value, FTN_FEET);
  }
  return out;
}

// The first three characters of a navaid's identifier and a distance given in hundredths of a
// nautical mile, in the unit's distance unit.
std::string distance(const char* navaid, uint32_t hundredths) {
  double factor = 1.0;
  if (gSysMode.distance_units == 1) factor = 1.1507794;
  if (gSysMode.distance_units == 2) factor = 1.852;
  // Rounding happens in hundredths of the target unit, and the width of the number then depends on
  // its size. Below 100 units there is one decimal, padded to four characters, so 1234 becomes
  // 12.3. From 100 units up it is a whole number, so 12345 becomes 123.
  const long long v = std::llround(hundredths * factor);
  std::string s(navaid, strnlen(navaid, 3));
  char out[32];
  if (v < 10000)
    std::snprintf(out, sizeof out, "%04.1f", v / 100.0);
  else
    std::snprintf(out, sizeof out, "%03lld", (v + 50) / 100);
  return s + out;
}
std::string navaidDistance(const NavLeg& l) { return distance(ProcLegNavaid(l).ident, l.legValue()); }
std::string fromFixDistance(const NavLeg& l) { return distance(l.from().ident, l.legValue()); }
std::string radial(const NavLeg& l) {
  char out[16];
  // The angle is in tenths of a degree. The modulo comes after rounding, so 3596 becomes 360 and
  // then R-000.
  std::snprintf(out, sizeof out, "R-%03d", ((ProcLegTheta(l) + 5) / 10) % 360);
  return out;
}

constexpr const char* kDisco = ";6DISCO;0";
constexpr const char* kBadLeg = ";6BADLEG;0";

// ---------------------------------------------------------------- the three builder tables
uint32_t typeOf(const NavLeg& l) { return l.type() < kNavLegTypes ? l.type() : NL_BK; }

// Where a leg ends: its fix, altitude, distance, radial or condition (the bad-leg text for the
// legs that end nowhere the line can show).
std::string endText(const NavLeg& l) {
  // Shared by fromText and toText, so a leg reads the same as the end of the active leg and, once
  // passed, as the start of the next. Types outside the known range have already become NL_BK in
  // typeOf and reach the default.
  switch (typeOf(l)) {
    case NL_AF: case NL_CF: case NL_DF: case NL_HA: case NL_HF: case NL_HM: case NL_IF: case NL_RF:
    case NL_TF:
      return ident(l);
    case NL_CA: case NL_VA: case NL_FA: return altitude(l);
    case NL_FM: case NL_VM: return "VECTOR";
    case NL_DSC: return kDisco;
    case NL_CD: case NL_FD: case NL_VD: return navaidDistance(l);
    case NL_FC: return fromFixDistance(l);
    case NL_CI: case NL_VI: return "INTCPT";
    case NL_CR: case NL_VR: return radial(l);
    default: return kBadLeg;  // PI, bk, Ob
  }
}

// The leg before the active one: where the active leg starts.
void fromText(const NavLeg& l, FrmToNxtLine& r) {
  if (typeOf(l) == NL_PI) clearField(r.next);
  else setField(r.from, endText(l).c_str());
}

// The active leg: From (when the leg says where it starts), Mark1 and To (where it ends).
void toText(const NavLeg& l, FrmToNxtLine& r) {
  // Runs after fromText, so a type that sets From here replaces the end of the previous leg with
  // its own course, heading or distance. RF, IF, TF and DSC leave From as it was. Mark1 likewise
  // keeps the caller's arrow unless the type sets another mark.
  switch (typeOf(l)) {
    case NL_AF:
      // The rho value is in tenths and distance() expects hundredths, hence the factor of 10: 125
      // becomes 1250 and shows as 12.5 in nautical miles.
      setField(r.from, distance(ProcLegNavaid(l).ident, ProcLegRho(l) * 10u).c_str());
      markByTurn(r.mark1, flagsTurn(l), FTN_ARC_1, FTN_ARC_2);
      break;
    case NL_CA: case NL_CF: case NL_FM: case NL_CD: case NL_CI: case NL_CR: case NL_FA: case NL_FC:
    case NL_FD:
      setField(r.from, legCourse(l).c_str());
      break;
    case NL_VA: case NL_VM: case NL_VD: case NL_VI: case NL_VR:
      setField(r.from, legHeading(l).c_str());
      break;
    case NL_DF:
      setField(r.from, "PPOS");
      setMark(r.mark1, FTN_DIRECT);
      break;
    case NL_RF: markByTurn(r.mark1, flagsTurn(l), FTN_ARC_1, FTN_ARC_2); break;
    case NL_IF: case NL_TF: case NL_DSC: break;
    default:  // HA HF HM PI Ob have builders of their own; bk
      setField(r.to, kBadLeg);
      return;
  }
  setField(r.to, endText(l).c_str());
}

// The leg after the active one: Mark2 and Next.
void nextText(const NavLeg& l, FrmToNxtLine& r) {
  // Mark2 is taken from the path's first turn for straight legs, and from the leg flags for holds,
  // procedure turns and RF arcs. If the code is neither 1 nor 2, the mark set by the caller stays.
  switch (typeOf(l)) {
    case NL_AF: case NL_TF:
      markByTurn(r.mark2, pathTurn(l), FTN_TURN_1, FTN_TURN_2);
      setField(r.next, ident(l).c_str());
      break;
    case NL_CA: case NL_CF: case NL_FM: case NL_CD: case NL_CI: case NL_CR: case NL_FA: case NL_FC:
    case NL_FD:
      markByTurn(r.mark2, pathTurn(l), FTN_TURN_1, FTN_TURN_2);
      setField(r.next, legCourse(l).c_str());
      break;
    case NL_VA: case NL_VM: case NL_VD: case NL_VI: case NL_VR:
      markByTurn(r.mark2, pathTurn(l), FTN_TURN_1, FTN_TURN_2);
      setField(r.next, legHeading(l).c_str());
      break;
    case NL_DF:
      setMark(r.mark2, FTN_DIRECT);
      setField(r.next, ident(l).c_str());
      break;
    case NL_HA:
      markByTurn(r.mark2, flagsTurn(l), FTN_HOLD_1, FTN_HOLD_2);
      setField(r.next, altitude(l).c_str());
      break;
    case NL_HF:
      markByTurn(r.mark2, flagsTurn(l), FTN_HOLD_1, FTN_HOLD_2);
      setField(r.next, "ONCE");
      break;
    case NL_HM:
      markByTurn(r.mark2, flagsTurn(l), FTN_HOLD_1, FTN_HOLD_2);
      setField(r.next, "MANUAL");
      break;
    case NL_IF: setField(r.next, ident(l).c_str()); break;
    case NL_PI:
      markByTurn(r.mark2, flagsTurn(l), FTN_PT_OUT_1, FTN_PT_OUT_2);
      setField(r.next, ident(l, false).c_str());
      break;
    case NL_RF:
      markByTurn(r.mark2, flagsTurn(l), FTN_ARC_1, FTN_ARC_2);
      setField(r.next, ident(l).c_str());
      break;
    case NL_DSC: setField(r.next, kDisco); break;
    case NL_OB: setField(r.next, kBadLeg); break;
    default:  // bk
      clearField(r.mark2);
      clearField(r.next);
      break;
  }
}

// ---------------------------------------------------------------- drawing and sending
gfx::TextStyle baseStyle() {
  gfx::TextStyle s;
  s.font = 5;
  s.colour = 15;
  s.flags = gfx::TS_NARROW | gfx::TS_CENTRE_X;
  return s;
}

// An empty text draws nothing, so callers can pass unused fields without testing them.
void draw(const std::string& t, int x, uint8_t colour, uint32_t flags) {
  if (!gCtx || t.empty()) return;
  gfx::TextStyle s = baseStyle();
  s.colour = colour;
  s.flags = flags;
  gfx::DrawString(gCtx, x, 3, t.c_str(), &s);
}
constexpr uint32_t kCentred = gfx::TS_NARROW | gfx::TS_CENTRE_X;
constexpr uint32_t kLeft = gfx::TS_NARROW;
constexpr uint32_t kRight = gfx::TS_NARROW | gfx::TS_RIGHT_X;

// Fields of the working line carry at most 11 characters; the fixed text of the line without
// an active leg is longer and keeps all of its characters (16 at most, terminated).
void publishText(const std::string& from, const std::string& middle, const std::string& to) {
  std::memset(&gText, 0, sizeof gText);
  // One byte less than the array is copied. The memset before it has already zeroed that last
  // byte, so each text stays terminated even when cut.
  std::strncpy(gText.from, from.c_str(), sizeof gText.from - 1);
  std::strncpy(gText.middle, middle.c_str(), sizeof gText.middle - 1);
  std::strncpy(gText.to, to.c_str(), sizeof gText.to - 1);
  // gText is filled before the allocation, so FrmToNxtLastText returns the new text even when no
  // buffer is available and nothing is sent.
  uint8_t* s = rt::g2s_alloc(kFtnSignalBytes);
  if (!s) {
    rt::errReport(1, 0, "F000", "frmtonxt", __LINE__, "MEMORY ALLOC ERROR");
    return;
  }
  // The text starts 10 bytes into the signal, so kFtnSignalBytes must cover those 10 bytes plus
  // the whole of gText.
  std::memcpy(s + 10, &gText, sizeof gText);
  rt::g2s_output(rt::PLS_FRM_TO_NXT, rt::kNavexeProcess, rt::kPlanProcess, s);
}
void publish(const Field from, const Field middle, const Field to) {
  publishText(text(from), text(middle), text(to));
}

// The whole working line drawn, then sent.
void drawLineAndPublish(const FrmToNxtLine& r) {
  // The widths are measured with the same font and narrow flag that draw() uses. If the two styles
  // differ, the marks no longer sit midway between the texts.
  const gfx::TextStyle s = baseStyle();
  const std::string from = text(r.from), to = text(r.to), next = text(r.next);
  draw(from, 2, 15, kLeft);
  draw(text(r.mark1), FrmToNxtTextX(from.c_str(), to.c_str(), &s), 15, kCentred);
  draw(to, 110, 15, kCentred);
  draw(text(r.mark2), 220 - FrmToNxtTextX(next.c_str(), to.c_str(), &s), 7, kCentred);
  draw(next, 218, 7, kRight);
  publish(r.from, r.mark1, r.to);
}

// ---------------------------------------------------------------- legs with builders of their own
void holdLine(const NavPlan& plan, int active, int length, const NavexeState& st, FrmToNxtLine& r) {
  const NavLeg& l = plan.leg[active];
  markByTurn(r.mark1, flagsTurn(l), FTN_HOLD_1, FTN_HOLD_2);
  // In phase 0 the line shows how the hold will be entered and at which fix. Entry codes 3 and 4
  // both read Direct, and a code outside 1 to 4 reads No Entry.
  if (st.phase == 0) {
    const char* entry = "No Entry";
    if (st.holdEntry == 1) entry = "Parallel";
    if (st.holdEntry == 2) entry = "Teardrop";
    if (st.holdEntry == 3 || st.holdEntry == 4) entry = "Direct";
    setField(r.to, entry);
    setField(r.next, ident(l).c_str());
    draw(text(r.to), 60, 15, kCentred);
    draw(text(r.mark2), 110, 7, kCentred);
    draw(text(r.next), 160, 7, kCentred);
    return;
  }
  if (l.u32(NavLeg::kPathTypeWord) == kPathTypeRacetrack) {
    uint16_t word;
    // Segments 0 and 1 count as outbound and replace the hold mark set above with the outbound
    // one. Later segments keep that first mark and show the inbound course.
    if (st.segIndex < 2) {
      word = db::getU16(l.b + kNlHoldOutboundCourseAt);
      markByTurn(r.mark1, flagsTurn(l), FTN_HOLD_OUT_1, FTN_HOLD_OUT_2);
    } else {
      word = db::getU16(l.b + kNlHoldInboundCourseAt);
    }
    // Setting bit 15 tells course() that the stored word is true, so it converts to magnetic
    // unless the leg asks for true. A stored 900 with variation 50 gives 950, shown as 095.
    setField(r.from, course(static_cast<uint16_t>(word | 0x8000), l, 'C').c_str());
    setField(r.to, ident(l).c_str());
    if (typeOf(l) == NL_HA) setField(r.next, altitude(l).c_str());
    if (typeOf(l) == NL_HF) setField(r.next, "ONCE");
    if (typeOf(l) == NL_HM) setField(r.next, "MANUAL");
    clearField(r.mark2);
  } else {
    setField(r.from, legCourse(l).c_str());
    setMark(r.mark1, FTN_ARROW);
    setField(r.to, ident(l).c_str());
    setMark(r.mark2, FTN_ARROW);
    // On the last leg nothing follows, so the arrow set just above is removed along with Next
    // instead of pointing at an empty field.
    if (active + 1 < length) {
      nextText(plan.leg[active + 1], r);
    } else {
      clearField(r.mark2);
      clearField(r.next);
    }
  }
  drawLineAndPublish(r);
}

// Procedure turn: outbound from the fix, the turn, and inbound to the fix of the leg after it.
void procTurnLine(const NavPlan& plan, int active, int length, const NavexeState& st, FrmToNxtLine& r) {
  const NavLeg& l = plan.leg[active];
  // A procedure turn that ends the list has no leg after it: no outbound course, no fix.
  const NavLeg* next = active + 1 < length ? &plan.leg[active + 1] : nullptr;
  // Keeps the true/magnetic bit and adds 1800 tenths to the rest. The sum may pass 3600, which
  // course() reduces: 2700 becomes 4500 and shows as 090.
  auto plus180 = [](uint16_t w) { return static_cast<uint16_t>((w & 0x8000) | (((w & 0x7FFF) + 1800) & 0x7FFF)); };
  const uint16_t back = l.course();
  const uint16_t in = plus180(l.course());
  int part = 0;  // 0 outbound, 1 turning, 2 inbound
  // Part stays outbound unless the phase is 2 and the segment is at least 1. Segments 1 and 2 are
  // the turn, and from 3 on it is inbound.
  if (st.phase == 2 && st.segIndex >= 1) part = st.segIndex <= 2 ? 1 : 2;
  if (part == 0) {
    // The outbound course is the reverse of the following leg's course, so that leg also supplies
    // the variation and the true/magnetic choice.
    if (next) setField(r.from, course(plus180(next->course()), *next, 'C').c_str());
    markByTurn(r.mark1, flagsTurn(l), FTN_PT_OUT_1, FTN_PT_OUT_2);
  } else if (part == 1) {
    setField(r.from, course(back, l, 'C').c_str());
    markByTurn(r.mark1, flagsTurn(l), FTN_PT_TURN_1, FTN_PT_TURN_2);
  } else {
    setField(r.from, course(in, l, 'C').c_str());
    markByTurn(r.mark1, flagsTurn(l), FTN_PT_IN_1, FTN_PT_IN_2);
  }
  if (next) setField(r.to, ident(*next).c_str());
  draw(text(r.from), 60, 15, kCentred);
  draw(text(r.mark1), 110, 15, kCentred);
  draw(text(r.to), 160, 7, kCentred);
  publish(r.from, r.mark1, r.to);
}

void obsLine(const NavLeg& l, const uint8_t* guidance, FrmToNxtLine& r) {
  setField(r.from, "OBS");
  setMark(r.mark2, FTN_ARROW);
  // Without guidance data the line is shown as flying to the fix. A zero word at kGuidanceToAt
  // swaps the two texts, so the course comes first and the fix last.
  const bool to = guidance == nullptr || db::getU32(guidance + kGuidanceToAt) != 0;
  if (to) {
    setField(r.to, ident(l).c_str());
    setField(r.next, legCourse(l).c_str());
  } else {
    setField(r.to, legCourse(l).c_str());
    setField(r.next, ident(l).c_str());
  }
  draw("OBS", 2, 7, kLeft);
  draw(text(r.to), 65, 15, kCentred);
  draw(text(r.mark2), 110, 15, kCentred);
  draw(text(r.next), 155, 15, kCentred);
  // The fixed OBS label is drawn but not sent; the signal's three texts are the two sides and the
  // arrow between them.
  publish(r.to, r.mark2, r.next);
}

}  // namespace

// Gives the x midway between the end of the left text, which starts at 2, and the start of the
// centre text, which is centred on 110. Widths 40 and 50 give (42 + 85) / 2 = 63. Null counts as
// empty, and two empty texts give a fixed 70.
int FrmToNxtTextX(const char* left, const char* centre, const gfx::TextStyle* style) {
  left = left ? left : "";
  centre = centre ? centre : "";
  if (!*left && !*centre) return 70;
  return (gfx::StringWidth(left, style) + 2 + (110 - (gfx::StringWidth(centre, style) + 1) / 2)) / 2;
}

void FrmToNxtInit() {
  gCtx = gfx::CtxGet(kFtnContext);
  if (gCtx && gCtx->draw) {
    gfx::CtxShow(gCtx);
    gfx::CtxClear(gCtx, 3);
    gfx::CtxSwap(gCtx);
  }
  std::memset(&gText, 0, sizeof gText);
  // The flag is set when the call returns 1, so a failed subscription is tried again on the next
  // Init and a successful one is not repeated.
  if (!gSubscribed) gSubscribed = rt::AccessCommonData(rt::CD_SYSMODE, kFtnSysModeReader, &gSysMode) == 1;
}

void FrmToNxtBuild(const NavPlan* plan, const NavexeState* state, const uint8_t* guidance) {
  // The context is looked up again whenever it is null, so drawing starts by itself once the
  // context has video memory.
  if (!gCtx) gCtx = gfx::CtxGet(kFtnContext);
  if (gCtx && !gCtx->draw) gCtx = nullptr;  // no video memory: the line is built and sent only
  if (gCtx) gfx::CtxClear(gCtx, 3);
  // Has to come before any text is built, since altitudes and distances are formatted in the
  // current units.
  rt::GetCommonData(rt::CD_SYSMODE, kFtnSysModeReader);
  FrmToNxtLine& r = gLine;
  // Builders set just the fields they need, so text from the previous leg would remain without
  // this.
  std::memset(&r, 0, sizeof r);
  const NavexeState st = state ? *state : NavexeState{};

  // A list longer than its 160 legs, or an active leg outside it, is read as no active leg.
  const int length = plan ? (plan->length() <= kNavLegs ? plan->length() : kNavLegs) : 0;
  // A null plan gives length 0 and active leg -1, which leads to the no-active-leg text below.
  const int active = plan ? plan->activeLeg() : -1;
  if (active < 0 || active >= length) {
    draw("No Active Leg", 110, 31, kCentred);
    publishText("", ";6No Active Leg", "");
    if (gCtx) gfx::CtxSwap(gCtx);
    return;
  }

  const NavLeg& act = plan->leg[active];
  switch (typeOf(act)) {
    case NL_PI: procTurnLine(*plan, active, length, st, r); break;
    case NL_HA: case NL_HF: case NL_HM: holdLine(*plan, active, length, st, r); break;
    case NL_OB: obsLine(act, guidance, r); break;
    default: {
      // Both arrows are defaults that toText and nextText replace when a leg has a mark of its
      // own, so they must be set before those calls.
      setMark(r.mark1, FTN_ARROW);
      setMark(r.mark2, FTN_ARROW);
      if (active > 0) {
        fromText(plan->leg[active - 1], r);
      } else {
        clearField(r.from);
        clearField(r.mark1);
      }
      toText(act, r);
      int next = active + 1;
      // An IF after the active leg is passed over and the leg behind it is shown. With 6 legs and
      // leg 3 active, an IF at 4 makes leg 5 the next one. If the IF is the last leg, or the
      // active leg is a discontinuity, next becomes length and the field stays blank.
      if (next < length && typeOf(plan->leg[next]) == NL_IF) {
        if (typeOf(act) == NL_DSC || next + 1 >= length)
          next = length;
        else
          ++next;
      }
      if (next < length) {
        nextText(plan->leg[next], r);
      } else {
        clearField(r.mark2);
        clearField(r.next);
      }
      if (st.phase == 2) {
        draw(text(r.to), 60, 15, kCentred);
        draw(text(r.mark2), 110, 7, kCentred);
        draw(text(r.next), 160, 7, kCentred);
      } else {
        drawLineAndPublish(r);
      }
    }
  }
  if (gCtx) gfx::CtxSwap(gCtx);
}

// Both accessors return references to the module's own storage, so the contents change with the
// next build; copy them to keep them.
const FrmToNxtLine& FrmToNxtLastLine() { return gLine; }
const FrmToNxtText& FrmToNxtLastText() { return gText; }

// Forgets the context pointer without releasing it, and clears the subscription flag so that the
// next FrmToNxtInit subscribes again.
void FrmToNxtReset() {
  gCtx = nullptr;
  std::memset(&gText, 0, sizeof gText);
  std::memset(&gLine, 0, sizeof gLine);
  std::memset(&gSysMode, 0, sizeof gSysMode);
  gSubscribed = false;
}

}  // namespace fp
