/*
 * Runs the CDI process as a three-state machine whose data all sits in one CdiData block. The
 * start signal opens the devices and registers the common data, then the process stays in the test
 * state until the test end signal moves it to the normal one. There a drive signal runs one full
 * cycle: it fills the item 3 record, writes the discretes and the indicator word, publishes,
 * blends into the work record, builds item 25 and redraws. The source field steers the blend, item
 * 25 and the choice of page; requests, keys and the end of a blend change it between or within
 * cycles.
 */
#include "runtime/msg_slots.h"
#include "ui/p_cdi.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "graphics/context.h"
#include "graphics/lines.h"
#include "graphics/shapes.h"
#include "graphics/text.h"
#include "navigation/p_navexe.h"
#include "navigation/p_positi.h"
#include "runtime/cdts.h"
#include "runtime/e2prom.h"
#include "runtime/port/hw.h"
#include "runtime/process_ids.h"
#include "runtime/signal_ids.h"
#include "runtime/sysmode.h"
#include "ui/cdi_draw.h"
#include "ui/p_key.h"
#include "ui/p_msg.h"

namespace ui {

namespace {

using nav::CdiRecord;

constexpr const char* kSource = "p_cdi";
// The frame starts a process in state 1 (waiting for its start signal).
enum : int { kWaitStart = 1, kNormal = 2, kTest = 3 };

constexpr uint8_t kBlack = 3, kWhite = 7, kYellow = 31;
// At or below this distance the GPS page shows the runway block instead of the deviation scale.
// The default distance of 1000 keeps the block off until a drive brings a nearer one.
constexpr float kRunwayShownNm = 30.0f;
constexpr float kLocalizerNm = 31.0f;
// Counted in drives, because blend() runs once per drive. The counter runs from the total down
// through 0, so a total of 100 gives 101 blend passes.
constexpr uint32_t kBlendToNavCycles = 100, kBlendToGpsCycles = 25;

rt::SdlProcess proc;
// The common data layer fills buffers inside this object after start() has registered them, so it
// has to stay at one address and be reset in place.
CdiData d;

// ---------------------------------------------------------------- helpers
uint32_t radioFlags() { return d.navRadio.u32(NavRadioRecord::kFlags); }
bool radioDeviationValid() { return (radioFlags() & kRadioDevValid) != 0; }

// With a last pointer, a write is made only when the state changes; with nullptr the record goes
// out on each call. Number 10 with state 1 is sent as the bytes 10, 0, 1, 0.
void setDiscrete(uint16_t number, int state, int* last) {
  if (last && *last == state) return;
  if (last) *last = state;
  const uint8_t record[4] = {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8),
                             static_cast<uint8_t>(state), 0};
  // A device that could not be opened keeps its last status; the write is simply not made.
  if (d.discrete != rt::kCioNoHandle) rt::cioWrite(d.discrete, record, sizeof record);
}

void writeWord() {
  if (d.cdivdi == rt::kCioNoHandle) return;
  // Low byte first, spelled out so that the order does not depend on the processor: 0x11223344
  // leaves as 44, 33, 22, 11.
  const uint8_t bytes[4] = {static_cast<uint8_t>(d.word), static_cast<uint8_t>(d.word >> 8),
                            static_cast<uint8_t>(d.word >> 16), static_cast<uint8_t>(d.word >> 24)};
  rt::cioWrite(d.cdivdi, bytes, sizeof bytes);
}

int trim(rt::E2Element element) {
  uint8_t stored = 0;
  // A failed read gives a trim of 0 directly, without going through CdiTrim.
  if (rt::E2PromRead(&stored, element) != 0) return 0;
  return nav::CdiTrim(stored);
}

void deflectionOutput(CdiRecord& r, bool flagsFirst) {
  // The previous word is an input as well as the target, so d.word must be kept from one call to
  // the next. Both trims are read again on each call, so a changed setting takes effect with the
  // next output.
  d.word = nav::CdiDeflectionOutput(r, d.word, trim(rt::CDI_CAL), trim(rt::VDI_CAL), flagsFirst);
}

void sendSource(uint32_t signal, rt::ProcessId to, uint8_t source) { rt::g2s_send_u8(signal, proc.self, to, source); }
// For a settled source, where the three receivers get the same value. sourceRequest() and
// testEnd() send differing values and so address the receivers one by one.
void sendSourceToAll(uint8_t source) {
  sendSource(rt::NVS_SOURCE, rt::kVorProcess, source);
  sendSource(rt::NM_CDI_SOURCE, rt::kNavmapProcess, source);
  sendSource(nav::NAVEXE_SIG_CDI_SOURCE, rt::kNavexeProcess, source);
}

// The record shown, to the VOR page (it passes the percent bytes and flags to the NAV radio).
void sendShown(const CdiRecord& r) {
  // When no signal buffer is to be had, this record is skipped; the next drive sends a new one.
  if (uint8_t* out = rt::g2s_alloc(rt::kSignalHeader + sizeof(CdiRecord))) {
    std::memcpy(out + rt::kSignalHeader, r.b, sizeof(CdiRecord));
    rt::g2s_output(rt::NVS_G21, proc.self, rt::kVorProcess, out);
  }
}

// Null takes the notice down again; endBlend() and toggleSource() use it that way once the source
// has settled.
void postSwitch(const char* text) {
  if (text) MsgPostSend(rt::SLOT_CDI_SWITCH, MSG_KIND_NOTICE, MSG_SET, text, "", "", proc.self);
  else MsgPostSend(rt::SLOT_CDI_SWITCH, MSG_KIND_NOTICE, MSG_CLEAR, "", "", "", proc.self);
}

gfx::TextStyle style(uint8_t font, uint8_t colour, uint32_t flags = 0) {
  gfx::TextStyle s;
  s.font = font;
  s.colour = colour;
  s.flags = flags;
  return s;
}
void text(gfx::DrawContext* ctx, int x, int y, const char* str, gfx::TextStyle s) { gfx::DrawString(ctx, x, y, str, &s); }

void present() {
  gfx::CtxSwap(d.window);
}

// ---------------------------------------------------------------- annunciators
void drawAnnunciator(gfx::DrawContext* ctx, const char* label) {
  if (!ctx) return;
  gfx::CtxClear(ctx, 0);
  text(ctx, 3, 1, label, style(8, kWhite, gfx::TS_BOX));
  gfx::CtxSwap(ctx);
}

// Context 32 shows VTF or PTK, whichever is on (the one just switched on first).
void showVtfPtk(const char* first, uint32_t firstOn, const char* other, uint32_t otherOn) {
  // The label just switched on wins. With PTK showing, VTF on replaces it, and VTF off brings PTK
  // back because d.ptk is still set.
  if (firstOn) {
    drawAnnunciator(d.vtfAnnunc, first);
    gfx::CtxShow(d.vtfAnnunc);
  } else if (otherOn) {
    drawAnnunciator(d.vtfAnnunc, other);
    gfx::CtxShow(d.vtfAnnunc);
  } else {
    gfx::CtxHide(d.vtfAnnunc);
  }
}

// The label itself was drawn in start(), so here the context is only shown or hidden. The discrete
// is written on each signal, even when the state is the same as before.
void suspendSignal(uint32_t on) {
  d.suspend = on;
  if (on) gfx::CtxShow(d.suspendAnnunc);
  else gfx::CtxHide(d.suspendAnnunc);
  rt::g2s_send_u32(nav::POSITI_SIG_SUSPEND, proc.self, rt::kPositiProcess, on);
  rt::g2s_send_u32(rt::HRZ_IN_CDI, proc.self, rt::kHrzcomProcess, on);
  setDiscrete(CDI_DISC_SUSPEND, on ? 1 : 0, nullptr);
}

void vtfSignal(uint32_t on) {
  // Stored because ptkSignal() reads it to decide whether the VTF label comes back when PTK goes
  // off.
  d.vtf = on;
  if (on && d.window) gfx::CtxClear(d.window, kWhite);
  showVtfPtk("VTF", on, "PTK", d.ptk);
}

void ptkSignal(uint32_t on) {
  d.ptk = on;
  showVtfPtk("PTK", on, "VTF", d.vtf);
  setDiscrete(CDI_DISC_PTK, on ? 1 : 0, nullptr);
}

// ---------------------------------------------------------------- the window
uint8_t distanceUnit() { return d.sysMode[offsetof(rt::SysModeType, distance_units)]; }

void drawRunway(gfx::DrawContext* ctx) {
  const uint8_t unit = distanceUnit();
  // The distance arrives in nautical miles. For 10 NM the factors give 11.5 in statute miles and
  // 18.5 in kilometres.
  const double factor = unit == UNIT_SM ? 1.150779356061 : unit == UNIT_KM ? 1.852 : 1.0;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%2.1f", static_cast<double>(d.rwyDist) * factor);
  const gfx::TextStyle digits = style(5, kWhite, gfx::TS_NARROW);
  text(ctx, 4, 4, buf, digits);
  const char unitGlyph[2] = {static_cast<char>(unit == UNIT_SM ? 45 : unit == UNIT_KM ? 46 : 44), '\0'};
  // The width is measured with the same style the digits were drawn in, so the unit sign stays
  // next to them whether there are three characters or four.
  text(ctx, 5 + gfx::StringWidth(buf, &digits), 2, unitGlyph, style(6, kWhite));
  // A negative bearing means there is none: the distance is still shown, without the arrow.
  if (d.rwyBearing >= 0) {
    // An arrowhead about (84, 12), its tip towards the bearing (clockwise from straight up).
    const double a = d.rwyBearing / 10.0 * 3.14159265358979323846 / 180.0;
    // The bearing is in tenths of a degree. For 900 the angle is 90 degrees, sine 1 and cosine 0,
    // so the tip (0, -9) lands at (93, 12), to the right of the centre.
    const double s = std::sin(a), c = std::cos(a);
    auto at = [&](double x, double y) {
      return gfx::PointI{static_cast<int>(std::lround(84.0 + x * c - y * s)),
                         static_cast<int>(std::lround(12.0 + x * s + y * c))};
    };
    const gfx::PointI head[3] = {at(0, -9), at(6, 7), at(-6, 7)};
    gfx::FillPolygon(ctx, 3, head, gfx::DrawStyle{gfx::kModeSolid, 1, kWhite, 0});
  }
  text(ctx, 4, 24, "Rwy Dist/Brg", style(1, kWhite));
}

void drawGps(gfx::DrawContext* ctx, const CdiRecord& r) {
  // The source label is centred in the cell left of the frame line.
  if (d.deadReckoning == 1) text(ctx, 21, 39, "DR", style(8, kYellow, gfx::TS_CENTRE_X));
  else text(ctx, 21, 39, "GPS", style(8, kWhite, gfx::TS_CENTRE_X));
  // The order of these branches is the priority: a near runway hides the scale even while the
  // lateral deviation is valid, and the heading or PILOT NAV text is reached only without a valid
  // deviation.
  if (d.rwyDist <= kRunwayShownNm) {
    drawRunway(ctx);
  } else if (r.flags() & nav::kCdiFlagLatValid) {
    CdiDrawDistance(ctx, r.i32(CdiRecord::kLatDev), distanceUnit());
    const int kind = (r.flags() & nav::kCdiFlagTo) ? CDI_TO : (r.flags() & nav::kCdiFlagFrom) ? CDI_FROM : CDI_NO_FLAG;
    // Percent divided by 20 puts full deflection at 5 units: 100 gives 5.0 and -50 gives -2.5. TO
    // wins should both direction flags be set.
    CdiDrawScale(ctx, static_cast<float>(r.i8(CdiRecord::kLatPercent)) / 20.0f, kind);
  } else if (d.noFixedEnd) {
    if (d.headingSelector == 2) {
      char buf[16];
      if (d.navData.u32(rt::NavData::kMagHeadingValid)) {
        const float h = d.navData.f32(rt::NavData::kMagHeading);
        // Rounding can reach 360 and a heading can be negative, so the result is folded into 0 to
        // 359: 359.6 becomes 0 and -10 becomes 350. A value that is not finite shows as 0.
        const long deg = std::isfinite(h) ? ((std::lround(h) % 360) + 360) % 360 : 0;
        std::snprintf(buf, sizeof buf, "HDG %3ld@", deg);
      } else {
        std::snprintf(buf, sizeof buf, "HDG ---@");
      }
      gfx::TextStyle s = style(8, kWhite, gfx::TS_CENTRE_X);
      gfx::DrawString(ctx, ctx->width / 2, 6, buf, &s);
    } else {
      text(ctx, 6, 6, "PILOT NAV", style(8, kWhite));
    }
  } else {
    text(ctx, 10, 6, "FLAGGED", style(8, kYellow));
  }
  // Modes 7 and 8 share one label; a mode outside 5 to 8 leaves the place empty.
  switch (d.mode) {
    case 5: text(ctx, 55, 39, "ENR", style(8, kWhite)); break;
    case 6: text(ctx, 48, 39, "TERM", style(8, kWhite)); break;
    case 7:
    case 8: text(ctx, 48, 39, "APPR", style(8, kWhite)); break;
    default: break;
  }
}

void drawNav(gfx::DrawContext* ctx) {
  gfx::CtxFillRect(ctx, 1, 38, 43, 18, gfx::DrawStyle{0, 1, kWhite, 0});
  const uint32_t freq = d.navRadio.u32(NavRadioRecord::kActiveFreq);
  const uint32_t flags = radioFlags();
  bool localizer = false;
  if (FreqIsVor(freq)) {
    text(ctx, 6, 39, "VOR", style(8, kWhite));
    char ident[8] = "---";
    // The dashes stay unless the record is valid and the station id has a first character.
    if (d.navRadio.u32(NavRadioRecord::kValid) && d.navRadio.b[NavRadioRecord::kStationId]) {
      std::memcpy(ident, d.navRadio.b + NavRadioRecord::kStationId, 5);
      // Five bytes are copied as they are, so the terminator is set here and not expected from the
      // radio record.
      ident[5] = 0;
    }
    text(ctx, 55, 39, ident, style(8, kWhite));
  } else {
    localizer = true;
    if (flags & kRadioGlideSlope) {
      // Remembers the frequency on which a glide slope was seen. If the glide slope flag later
      // drops on that same frequency the label stays ILS; on another frequency without the flag it
      // becomes LOC.
      d.rememberedFreq = freq;
      text(ctx, 8, 39, "ILS", style(8, kWhite));
    } else if (freq != d.rememberedFreq) {
      text(ctx, 6, 39, "LOC", style(8, kWhite));
    } else {
      text(ctx, 8, 39, "ILS", style(8, kWhite));
    }
  }
  if (flags & kRadioBackCourse) text(ctx, 62, 39, "BC", style(8, kWhite));
  // The fresh mark is set only in drive(), so before the first drive this page shows FLAGGED
  // whatever the radio flags hold.
  if ((flags & kRadioDevValid) && d.navRadioFresh) {
    // A localizer has no TO or FROM sense, so the sense flags are looked at only for a VOR
    // frequency.
    const int kind = localizer                   ? CDI_OPEN_TO
                     : (flags & kRadioSenseA) ? CDI_TO
                     : (flags & kRadioSenseB) ? CDI_FROM
                                              : CDI_NO_FLAG;
    CdiDrawScale(ctx, static_cast<float>(static_cast<int8_t>(d.navRadio.b[NavRadioRecord::kLatDev])) / 20.0f, kind);
  } else {
    text(ctx, 10, 6, "FLAGGED", style(8, kYellow));
  }
}

// ---------------------------------------------------------------- blend and item 25
void endBlend() {
  // Turns a source in transition into its settled one, after which blend() passes the record
  // through unchanged.
  if (d.source == CDI_SRC_TO_GPS) d.source = CDI_SRC_GPS;
  else if (d.source == CDI_SRC_TO_NAV) d.source = CDI_SRC_NAV;
  else {
    rt::dbgTrace(2, "F001", kSource, __LINE__, "Unexpected ANSWER.");
    return;
  }
  sendSourceToAll(d.source);
  postSwitch(nullptr);
}

void blend() {
  // The work record starts as the GPS record on each pass. Without a transition it stays that way,
  // which is what the GPS page draws.
  d.work = d.item3;
  if (d.source != CDI_SRC_TO_GPS && d.source != CDI_SRC_TO_NAV) return;
  // Both deviations are needed to blend. If either is lost the transition ends at once, not at the
  // end of its count.
  if (!(radioDeviationValid() && (d.item3.flags() & nav::kCdiFlagLatValid))) {
    endBlend();
    return;
  }
  const int a = d.item3.i8(CdiRecord::kLatPercent);
  const int b = static_cast<int8_t>(d.navRadio.b[NavRadioRecord::kLatDev]);
  int shown = a;
  if (d.source == CDI_SRC_TO_NAV) {
    // Keeps the division below from ever having a zero divisor.
    const int total = d.blendTotal > 0 ? d.blendTotal : 1;
    // Moves from the GPS value a to the radio value b as the counter falls. With a 40, b -20,
    // counter 50 and total 100 the result is -20 + 60 * 50 / 100 = 10; at 100 it is 40 and at 0 it
    // is -20.
    shown = b + (a - b) * d.blendCounter / total;
    // The vertical deviation is not blended: the radio's value is taken from the first pass on,
    // with its two flags.
    const int8_t v = static_cast<int8_t>(d.navRadio.b[NavRadioRecord::kVertDev]);
    d.work.setI8(CdiRecord::kVertPercent, v);
    d.work.setI32(CdiRecord::kVertDev, v);
    d.work.setI32(CdiRecord::kVertFullScale, 100);
    const uint8_t copy = static_cast<uint8_t>(radioFlags() & (nav::kCdiFlagVertValid | nav::kCdiFlagVertCopy));
    d.work.b[CdiRecord::kFlags] =
        static_cast<uint8_t>((d.work.b[CdiRecord::kFlags] & ~(nav::kCdiFlagVertValid | nav::kCdiFlagVertCopy)) | copy);
  }
  // Towards GPS this is the GPS value itself, so there the counter only times the change of
  // source.
  d.work.setI8(CdiRecord::kLatPercent, static_cast<int8_t>(shown));
  --d.blendCounter;
  ++d.blendTraces;
  rt::dbgTrace(3, "blend", kSource, __LINE__, "Mode %d, cnt %d, a %d, b %d, blnd %d", d.source, d.blendCounter, a, b,
               shown);
  if (d.blendCounter < 0) endBlend();
}

void buildItem25() {
  // Only a settled NAV source with source selection in use shows the radio directly. In the other
  // cases, transitions included, item 25 is the work record.
  if (d.source == CDI_SRC_NAV && d.cdiSelectUse) {
    CdiRecord r{};
    const int8_t lat = static_cast<int8_t>(d.navRadio.b[NavRadioRecord::kLatDev]);
    const int8_t vert = static_cast<int8_t>(d.navRadio.b[NavRadioRecord::kVertDev]);
    r.setI32(CdiRecord::kLatDev, lat * 10);
    r.setI32(CdiRecord::kLatFullScale, 100);
    r.setI32(CdiRecord::kVertDev, vert);
    r.setI32(CdiRecord::kVertFullScale, 100);
    r.setI8(CdiRecord::kLatPercent, lat);
    r.setI8(CdiRecord::kVertPercent, vert);
    // The four flag bytes are copied unchanged, so the radio record's flag bits have to keep the
    // same meaning as those of CdiRecord.
    std::memcpy(r.b + CdiRecord::kFlags, d.navRadio.b + NavRadioRecord::kFlags, 4);
    d.item25 = r;
  } else {
    d.item25 = d.work;
  }
  rt::UpdateCommonData(rt::CD_CDI2);
}

void redraw() {
  CdiDrawWindow();
  present();
}

// ---------------------------------------------------------------- the normal cycle
void localizerDiscrete() {
  // With a radio source, a frequency that is not a VOR one counts as a localizer. With GPS it
  // takes a localizer approach and less than 31 NM to the runway, so at 30.5 NM the discrete is on
  // while the runway block is not yet shown.
  int on = 0;
  if (d.source == CDI_SRC_NAV || d.source == CDI_SRC_TO_NAV)
    on = FreqIsVor(d.navRadio.u32(NavRadioRecord::kActiveFreq)) ? 0 : 1;
  else if (d.source == CDI_SRC_GPS || d.source == CDI_SRC_TO_GPS)
    on = d.locApproach != 0 && d.rwyDist < kLocalizerNm ? 1 : 0;
  setDiscrete(CDI_DISC_LOCALIZER, on, &d.localizerDiscrete);
}

void drive(const uint8_t* s) {
  // 1. The drive into the item 3 record and the state.
  CdiRecord& r = d.item3;
  // Cleared first, because the percent bytes are not in the signal and must not carry over from
  // the last cycle.
  r = CdiRecord{};
  r.setU32(CdiRecord::kLatDev, rt::sigPayloadU32(s, 10));
  r.setU32(CdiRecord::kLatFullScale, rt::sigPayloadU32(s, 14));
  r.setU32(CdiRecord::kVertDev, rt::sigPayloadU32(s, 18));
  r.setU32(CdiRecord::kVertFullScale, rt::sigPayloadU32(s, 22));
  r.setU32(CdiRecord::kFlags, rt::sigPayloadU32(s, 26));
  r.setU32(CdiRecord::kAngular, rt::sigPayloadU32(s, 41));
  r.setU32(CdiRecord::kRamping, rt::sigPayloadU32(s, 45));
  d.mode = rt::sigPayloadU8(s, 30);
  // Two bytes, low one first, read as signed, so 0xFFFF becomes -1 and hides the runway arrow.
  d.rwyBearing = static_cast<int16_t>(rt::sigPayloadU8(s, 31) | rt::sigPayloadU8(s, 32) << 8);
  const uint32_t distBits = rt::sigPayloadU32(s, 33);
  float dist = 1000.0f;
  std::memcpy(&dist, &distBits, sizeof dist);
  // An unusable distance is replaced by 1000, which lies beyond both the runway block and the
  // localizer limit.
  d.rwyDist = std::isfinite(dist) ? dist : 1000.0f;
  d.locApproach = rt::sigPayloadU32(s, 37);
  d.headingSelector = rt::sigPayloadU32(s, 49);
  d.noFixedEnd = rt::sigPayloadU32(s, 53);
  // 2. The CDI scale setting limits the full scale. A setting of 0 (none read yet) sets no limit.
  rt::GetCommonData(rt::CD_SYSMODE, kCdiReader);
  const int32_t limit = d.sysMode[33] * 10;
  // The setting can only narrow the scale: a setting of 3 gives a limit of 30, which replaces a
  // larger full scale and leaves a smaller one alone.
  if (limit > 0 && limit < r.i32(CdiRecord::kLatFullScale)) {
    r.setI32(CdiRecord::kLatFullScale, limit);
    r.setU32(CdiRecord::kRamping, 0);
  }
  // 3. Annunciators of the flight mode.
  switch (d.mode) {
    case 5:
      setDiscrete(CDI_DISC_TERMINAL, 0, &d.terminalDiscrete);
      setDiscrete(CDI_DISC_APPROACH, 0, &d.approachDiscrete);
      break;
    case 7:
    case 8:
      // The new discrete goes on before the old one goes off, so a change from terminal to
      // approach has no moment with both off. Mode 6 keeps the same order the other way round.
      setDiscrete(CDI_DISC_APPROACH, 1, &d.approachDiscrete);
      setDiscrete(CDI_DISC_TERMINAL, 0, &d.terminalDiscrete);
      break;
    case 6:
      setDiscrete(CDI_DISC_TERMINAL, 1, &d.terminalDiscrete);
      setDiscrete(CDI_DISC_APPROACH, 0, &d.approachDiscrete);
      break;
    default:
      // With an unknown mode both discretes keep their last state.
      rt::dbgTrace(2, "F002", kSource, __LINE__, "Unexpected ANSWER.");
      break;
  }
  // 4. The indicator word; in dead reckoning the record's lateral is not valid.
  deflectionOutput(r, false);
  // Done after the word is built, so the loss of validity reaches item 3, the blend and the window
  // but not this word.
  if (d.deadReckoning == 1) r.b[CdiRecord::kFlags] &= static_cast<uint8_t>(~nav::kCdiFlagLatValid);
  writeWord();
  // 5.
  d.navRadioFresh = static_cast<uint32_t>(rt::GetCommonData(rt::CD_NAV_RADIO, kCdiReader));
  rt::UpdateCommonData(rt::CD_CDI);
  // 6.
  localizerDiscrete();
  // 7.
  blend();
  // Follows blend(), which may just have settled the source and so decides which record is taken
  // here.
  buildItem25();
  sendShown(d.work);
  // Read just before drawing because the GPS page may show the magnetic heading from it.
  rt::GetCommonData(rt::CD_NAV, kCdiReader);
  redraw();
}

void sourceRequest(const uint8_t* s) {
  const uint8_t requested = rt::sigPayloadU8(s, 10);
  const uint32_t reason = rt::sigPayloadU32(s, 11);
  const uint8_t now = d.source;
  if (!(now == CDI_SRC_GPS || now == CDI_SRC_NAV || now == CDI_SRC_TO_GPS || now == CDI_SRC_TO_NAV)) return;
  // A repeated request is ignored; otherwise it would start a running blend again from its full
  // count.
  if (requested == now) return;
  d.source = requested;
  // During the transition the VOR and map processes are told 0, while the navigation executive
  // gets the requested value. endBlend() then sends the settled source to the three of them.
  sendSource(rt::NVS_SOURCE, rt::kVorProcess, 0);
  sendSource(rt::NM_CDI_SOURCE, rt::kNavmapProcess, 0);
  sendSource(nav::NAVEXE_SIG_CDI_SOURCE, rt::kNavexeProcess, requested);
  if (requested != CDI_SRC_TO_NAV) {
    d.blendCounter = d.blendTotal = static_cast<int32_t>(kBlendToGpsCycles);
    postSwitch("GPS");
  } else {
    d.blendCounter = d.blendTotal = static_cast<int32_t>(kBlendToNavCycles);
    if (reason == 2) postSwitch("ILS");
    else if (reason == 3) postSwitch("LOC");
  }
}

void toggleSource() {
  if (!d.cdiSelectUse) return;
  // A toggle does not blend. Either transition goes straight to NAV, and a counter left over does
  // no harm because blend() looks at the source first.
  d.source = d.source == CDI_SRC_GPS || d.source == CDI_SRC_TO_GPS || d.source == CDI_SRC_TO_NAV ? CDI_SRC_NAV
                                                                                                  : CDI_SRC_GPS;
  sendSourceToAll(d.source);
  postSwitch(nullptr);
}

// ---------------------------------------------------------------- the start-up test
void testOutput() {
  // The test signals each change one axis of the item 3 record, which is kept between them, so the
  // word shows both axes as last set.
  deflectionOutput(d.item3, true);
  writeWord();
  sendShown(d.item3);  // the radio's indicator shows the test deflections too
  // The GPS page draws from the work record, so the test values have to be copied there before the
  // redraw.
  d.work = d.item3;
  redraw();
}

void testLateral(const uint8_t* s) {
  CdiRecord& r = d.item3;
  r.setU32(CdiRecord::kLatDev, rt::sigPayloadU32(s, 10));
  r.setI32(CdiRecord::kLatFullScale, 10000);
  // Clears just the lateral bits, so a vertical deflection set by an earlier test signal stays up.
  uint8_t f = r.flags() & static_cast<uint8_t>(~(nav::kCdiFlagLatValid | nav::kCdiFlagLatCopy | nav::kCdiFlagTo |
                                                  nav::kCdiFlagFrom));
  if (!(rt::sigPayloadU32(s, 14) & 1)) f |= nav::kCdiFlagLatValid | nav::kCdiFlagLatCopy;
  const uint8_t toFrom = rt::sigPayloadU8(s, 18);
  // 0 sets TO, 1 sets FROM, and another value leaves both off.
  if (toFrom == 0) f |= nav::kCdiFlagTo;
  else if (toFrom == 1) f |= nav::kCdiFlagFrom;
  r.b[CdiRecord::kFlags] = f;
  testOutput();
}

void testVertical(const uint8_t* s) {
  CdiRecord& r = d.item3;
  r.setU32(CdiRecord::kVertDev, rt::sigPayloadU32(s, 10));
  r.setI32(CdiRecord::kVertFullScale, 100);
  uint8_t f = r.flags() & static_cast<uint8_t>(~(nav::kCdiFlagVertValid | nav::kCdiFlagVertCopy));
  if (!(rt::sigPayloadU32(s, 14) & 1)) f |= nav::kCdiFlagVertValid | nav::kCdiFlagVertCopy;
  r.b[CdiRecord::kFlags] = f;
  testOutput();
}

void testEnd() {
  // The test may have left another source selected, so normal running begins from GPS.
  d.source = CDI_SRC_GPS;
  sendSource(nav::NAVEXE_SIG_CDI_SOURCE, rt::kNavexeProcess, 0);
  if (d.cdiSelectUse) {
    sendSource(rt::NVS_SOURCE, rt::kVorProcess, 0);
    sendSource(rt::NM_CDI_SOURCE, rt::kNavmapProcess, 0);
  } else {
    // With source selection not in use the VOR process is told 1, while the map still gets 0.
    sendSource(rt::NVS_SOURCE, rt::kVorProcess, 1);
    sendSource(rt::NM_CDI_SOURCE, rt::kNavmapProcess, 0);
  }
}

// ---------------------------------------------------------------- start
void start() {
  d.window = gfx::CtxGet(gfx::CTX_CDI);
  d.suspendAnnunc = gfx::CtxGet(gfx::CTX_SUSPANNUNC);
  d.vtfAnnunc = gfx::CtxGet(gfx::CTX_VTFANNUNC);
  rt::CioStatus status = rt::CIO_OK;
  d.discrete = rt::cioOpen("DISCRETE", nullptr, &status);
  // A failed open is only traced. The process runs on, and setDiscrete() leaves out the writes.
  if (d.discrete == rt::kCioNoHandle)
    rt::dbgTrace(2, "F003", kSource, __LINE__, "Discrete Open Fail: %d", static_cast<int>(status));
  // The buffers must be registered before the first GetCommonData or UpdateCommonData, which name
  // only the item.
  rt::AccessCommonData(rt::CD_NAV_RADIO, kCdiReader, d.navRadio.b);
  rt::AccessCommonData(rt::CD_SYSMODE, kCdiReader, d.sysMode);
  rt::AccessCommonData(rt::CD_NAV, kCdiReader, d.navData.b);
  rt::ShareCommonData(rt::CD_CDI, d.item3.b, d.item3Store.b, sizeof(CdiRecord), 0);
  rt::ShareCommonData(rt::CD_CDI2, d.item25.b, d.item25Store.b, sizeof(CdiRecord), 0);
  uint8_t use = 1;
  // A failed read keeps the default of 1, source selection in use.
  if (rt::E2PromRead(&use, rt::CDI_SELECT_USE) == 0) d.cdiSelectUse = use;
  setDiscrete(CDI_DISC_SUSPEND, 0, nullptr);
  // The remembered states start at -1, so these first writes go out even though the state is 0.
  setDiscrete(CDI_DISC_APPROACH, 0, &d.approachDiscrete);
  setDiscrete(CDI_DISC_TERMINAL, 0, &d.terminalDiscrete);
  setDiscrete(CDI_DISC_LOCALIZER, 0, &d.localizerDiscrete);
  drawAnnunciator(d.suspendAnnunc, "SUSP");
  d.cdivdi = rt::cioOpen("CDIVDI", nullptr, &status);
  // Centres the indicator now, so it does not wait for the first drive or test signal.
  d.word = nav::kCdiWordCentred;
  writeWord();
  redraw();
  gfx::CtxShow(d.window);
}

rt::Outcome transition(rt::SdlProcess& p, uint8_t* s) {
  const uint32_t n = rt::sigNumber(s);
  if (p.state == kWaitStart) {
    if (n != CDI_SIG_START) return rt::Outcome::Discarded;
    start();
    p.state = kTest;
    return rt::Outcome::Consumed;
  }
  // These four signals are taken in the test state as well as in the normal one; a drive during
  // the test is discarded.
  switch (n) {
    case CDI_SIG_VTF:
      vtfSignal(rt::sigPayloadU32(s, 10));
      return rt::Outcome::Consumed;
    case CDI_SIG_SUSPEND:
      suspendSignal(rt::sigPayloadU32(s, 10));
      return rt::Outcome::Consumed;
    case CDI_SIG_DEAD_RECKONING:
      d.deadReckoning = rt::sigPayloadU32(s, 10);
      return rt::Outcome::Consumed;
    case CDI_SIG_PTK:
      ptkSignal(rt::sigPayloadU32(s, 10));
      return rt::Outcome::Consumed;
    default:
      break;
  }
  if (p.state == kTest) {
    switch (n) {
      case CDI_SIG_TEST_LATERAL: testLateral(s); return rt::Outcome::Consumed;
      case CDI_SIG_TEST_VERTICAL: testVertical(s); return rt::Outcome::Consumed;
      case CDI_SIG_TEST_SOURCE:
        d.source = rt::sigPayloadU8(s, 10);
        sendSource(rt::NVS_SOURCE, rt::kVorProcess, d.source);
        redraw();
        return rt::Outcome::Consumed;
      case CDI_SIG_TEST_END:
        testEnd();
        p.state = kNormal;
        return rt::Outcome::Consumed;
      default:
        return rt::Outcome::Discarded;
    }
  }
  switch (n) {
    case CDI_SIG_DRIVE: drive(s); return rt::Outcome::Consumed;
    case CDI_SIG_SOURCE_REQUEST: sourceRequest(s); return rt::Outcome::Consumed;
    case CDI_SIG_KEY:
      // Another key is consumed without effect.
      if (rt::sigPayloadU8(s, 10) == KEY_CDI) toggleSource();
      return rt::Outcome::Consumed;
    case CDI_SIG_RADIO_TOGGLE: toggleSource(); return rt::Outcome::Consumed;
    default: return rt::Outcome::Discarded;
  }
}

void clearData() { d = CdiData{}; }

}  // namespace

void CdiDrawWindow() {
  gfx::DrawContext* ctx = d.window;
  // Lets the function be called before start() has fetched the context.
  if (!ctx || !ctx->draw) return;
  gfx::CtxClear(ctx, kBlack);
  const gfx::DrawStyle frame{0, 1, kWhite, 0};
  gfx::DrawLine(ctx, 43, 39, 43, 57, frame);
  gfx::DrawLine(ctx, 0, 57, 100, 57, frame);
  // Both transitions draw the GPS page, where the work record makes the blended deflection
  // visible.
  if (d.source == CDI_SRC_NAV) drawNav(ctx);
  else drawGps(ctx, d.work);
}

void CdiProcCreate() {
  proc.name = "cdi";
  proc.type = kCdiProcType;
  proc.transition = transition;
  proc.clearData = clearData;
  rt::sdlProcessCreate(proc, nullptr);
}

void CdiProcMain() { rt::sdlProcessMain(proc); }

// Clears the process block too, name and handlers included, so CdiProcCreate() has to run again
// before the process can be used.
void CdiReset() {
  proc = rt::SdlProcess{};
  d = CdiData{};
}

// Gives a reference to the live data, which changes as signals are handled.
const CdiData& CdiState() { return d; }

}  // namespace ui
