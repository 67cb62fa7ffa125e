// The nearest lists: building, distances and bearings, row drawing and the runway limits.
#include "pages/nearest_lists.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "database/db.h"
#include "database/geodesy.h"
#include "database/magvar.h"
#include "database/texts.h"
#include "database/userdb.h"
#include "graphics/symbols.h"
#include "graphics/text.h"
#include "pages/waypoint_info.h"
#include "runtime/altitude_data.h"
#include "runtime/cdts.h"
#include "runtime/e2prom.h"
#include "runtime/gps_data.h"
#include "runtime/port/hw.h"
#include "runtime/sysmode.h"

namespace pages {

// Optional: while it is null, NrstSaveRwyLimits skips the call.
void (*NrstInvalidateScansHook)() = nullptr;

namespace {

constexpr const char* kSource = "vodra\\ui\\nrst";

// Frequency uses shown for an airport, in order of preference.
constexpr uint8_t kAirportFreqUses[] = {6, 9, 8};

// Colours and layout of the rows.
constexpr uint8_t kRowColour = 7, kCursorColour = 11;
constexpr int kDistanceRight = 142, kBearingRight = 152, kTrueBearingRight = 144, kRuleRight = 155;
// Labels in font 1 drop this far below the line so that they stand on its foot; a text keeps this
// gap to the next field.
constexpr int kLabelDrop = 5, kFieldGap = 4;

// The module's whole state. `gps` and `alt` are the buffers handed to the common data store, `ref`
// is the point the searches start from, and the first `count` entries are the current list. The
// order of use is NrstPosValid, NrstSetReference, NrstUpdateList, NrstComputeDistBrg, then
// NrstDrawList.
struct State {
  gfx::DrawContext* ctx = nullptr;
  rt::GpsData gps{};
  rt::AltitudeData alt{};
  uint32_t registered = 0;
  db::WptRec ref{};
  uint32_t refIsPpos = 1;
  NrstListEntry entries[kNrstListMax + 1]{};
  uint32_t count = 0;
  RwyLimits limits{};
};
State* st = nullptr;

// Creates the state on first use, so every function may be called before NrstListInit; the context
// is then still null.
State& S() {
  if (!st) st = new State{};
  return *st;
}

// A null source gives an empty text, and a longer one is cut to size - 1 characters. `size` must
// be at least 1, or the subtraction wraps round.
void copyText(char* dst, std::size_t size, const char* src) {
  const std::size_t n = src ? strnlen(src, size - 1) : 0;
  if (n) std::memmove(dst, src, n);
  dst[n] = 0;
}

void trimRight(char* text) {
  for (std::size_t n = std::strlen(text); n > 0 && text[n - 1] == ' '; --n) text[n - 1] = 0;
}

// The airport's frequency of the first use found, as text and label.
void airportFrequency(db::DbKey key, NrstListEntry* e) {
  auto lfac = std::make_unique<db::LfacRec>();
  auto details = std::make_unique<db::LfacDetails>();
  db::LfacUnpk(&key, lfac.get());
  copyText(e->ident, sizeof e->ident, lfac->ident);
  // Unpacks just the parts asked for by the flags; the loop below needs the frequencies.
  db::LfacUnpkDetails(lfac.get(), details.get(), db::LFAC_FLAGS | db::LFAC_RUNWAYS | db::LFAC_FREQS);
  // The outer loop runs over the uses, so preference beats position: a use 6 at the end of the
  // airport's list is taken before a use 9 at its start.
  for (uint8_t use : kAirportFreqUses) {
    for (uint32_t i = 0; i < details->freqCount && i < db::kMaxLfacFreqs; ++i) {
      const uint8_t* f = details->freqs[i];
      // The use is in the low five bits of the first byte; the frequency code is the 12 bits from
      // bit 2 of the word at byte 3.
      if ((f[0] & 0x1F) != use) continue;
      db::ComFreqText((db::getU32(f + 3) >> 2) & 0xFFF, e->freq);
      std::memcpy(e->label, db::dbFreqUseRow(use), 6);
      e->label[6] = 0;
      trimRight(e->label);
      // A use without a text still needs a label, because an empty one means "no frequency" to
      // NrstDrawList.
      if (!e->label[0]) copyText(e->label, sizeof e->label, "FREQ");
      return;
    }
  }
  // The empty label is what marks an airport without a frequency: NrstDrawList then shows dashes
  // and hands no frequency on for tuning.
  e->label[0] = 0;
  copyText(e->freq, sizeof e->freq, "------");
}

void unpackEntry(uint32_t type, NrstListEntry* e) {
  const db::DbKey key = e->found.key;
  switch (type) {
    case NRST_INT: {
      db::IntersInfo info;
      db::IntersUnpk(&key, &info, 0);
      copyText(e->ident, sizeof e->ident, info.ident);
      break;
    }
    case NRST_VOR: {
      db::VorInfo info;
      db::VorUnpk(&key, &info, 0);
      copyText(e->ident, sizeof e->ident, info.ident);
      copyText(e->freq, sizeof e->freq, info.freq);
      break;
    }
    case NRST_NDB: {
      db::NdbInfo info;
      db::NdbUnpk(&key, &info, 0);
      copyText(e->ident, sizeof e->ident, info.ident);
      copyText(e->freq, sizeof e->freq, info.freq);
      break;
    }
    case NRST_APT:
      airportFrequency(key, e);
      break;
    case NRST_USER: {
      db::UserWptText text;
      db::UserWptToText(&key, &text, 0);
      UserWptTextBlanks(&text);
      copyText(e->ident, sizeof e->ident, text.ident);
      trimRight(e->ident);
      copyText(e->freq, sizeof e->freq, text.freq);
      trimRight(e->freq);
      // A text that begins with a blank counts as no frequency, even if characters follow.
      if (e->freq[0] == ' ' || std::strspn(e->freq, " ") == std::strlen(e->freq)) e->freq[0] = 0;
      // The first three characters of the comment serve as the label in front of the frequency.
      std::snprintf(e->label, sizeof e->label, "%.3s", text.comment);
      break;
    }
    default:
      break;
  }
  trimRight(e->ident);
  // A placeholder frequency (underscores) is none.
  if (std::strchr(e->freq, '_')) e->freq[0] = 0;
}

void buildEcom(uint32_t type) {
  State& s = S();
  db::NrstEntry found[kNrstListMax];
  uint32_t n = 0;
  db::NrstFind(type, s.ref.lat, s.ref.lon, kNrstRangeNm, kNrstListMax, found, &n);
  for (uint32_t i = 0; i < n; ++i) {
    db::EcomInfo info;
    db::EcomUnpk(&found[i].key, &info);
    // A centre without frequencies is skipped. As s.count advances separately from i, the entries
    // stay without gaps.
    if (info.freqCount == 0) continue;
    NrstListEntry& e = s.entries[s.count++];
    e.found = found[i];
    copyText(e.name, sizeof e.name, info.name1);
    copyText(e.second, sizeof e.second, info.name2);
    trimRight(e.name);
    trimRight(e.second);
    // Limits the count to the rows the entry has room for; NrstStepEcomFreq later moves within
    // this count.
    e.freqCount = static_cast<uint8_t>(info.freqCount > db::kEcomMaxFreqs ? db::kEcomMaxFreqs : info.freqCount);
    for (uint32_t f = 0; f < e.freqCount; ++f) std::memcpy(e.freqs[f], info.freqs[f], 8);
    // Counted from 1, so the frequency shown is freqs[freqIndex - 1].
    e.freqIndex = 1;
    copyText(e.freq, sizeof e.freq, e.freqs[0]);
  }
}

void buildAirspaces() {
  State& s = S();
  db::NrstAirspaceState search;
  db::AirspaceAlert rows[kNrstListMax];
  uint32_t n = 0;
  // The search works in portions: it is called again with the same `search` object, which carries
  // its progress, as long as its state is 1. The rows are read after the last call.
  db::NrstAirspaceList(s.ref.lat, s.ref.lon, &search, rows, kNrstListMax, &n);
  while (search.state == 1) db::NrstAirspaceList(s.ref.lat, s.ref.lon, &search, rows, kNrstListMax, &n);
  for (uint32_t i = 0; i < n && i < kNrstListMax; ++i) {
    const uint32_t number = rows[i].number();
    NrstListEntry& e = s.entries[s.count++];
    e.found.key = rows[i].record();
    // Kept beside the record key because NrstComputeDistBrg asks for the distance by this number.
    // A value of 0 there means there is no airspace to ask about.
    e.airspace = number;
    const int32_t d = rows[i].distance();
    // A negative distance is listed as 0; the field is unsigned and would otherwise turn it into a
    // huge number.
    e.distanceNmTenths = d < 0 ? 0u : static_cast<uint32_t>(d);
    db::AirspaceText text;
    db::AirspaceInfoText(number, &text);
    copyText(e.name, sizeof e.name, text.name);
    trimRight(e.name);
    char lower[10], upper[10];
    copyText(lower, sizeof lower, text.lower);
    copyText(upper, sizeof upper, text.upper);
    trimRight(lower);
    trimRight(upper);
    // Both limits are trimmed first so that no blanks stand before the dash: "2500" and "4500"
    // give "2500-4500".
    std::snprintf(e.second, sizeof e.second, "%s-%s", lower, upper);
  }
}

void textStyle(gfx::TextStyle* t, uint8_t font, uint8_t colour, uint32_t flags = 0) {
  *t = gfx::TextStyle{};
  t->font = font;
  t->colour = colour;
  t->flags = flags;
}

// A text drawn whole from x in a field that ends at `right`: in the row font when it fits, else
// in the smaller label font standing on the line's foot, narrowed by a pixel a character when
// even that is too wide. Only a text too wide for all three is cut at the field's end.
void drawWhole(gfx::DrawContext* ctx, int x, int y, int right, const char* text, uint8_t colour) {
  gfx::TextStyle t;
  textStyle(&t, 2, colour);
  if (x + gfx::StringWidth(text, &t) <= right) {
    gfx::DrawString(ctx, x, y, text, &t);
    return;
  }
  textStyle(&t, 1, colour);
  // The narrowed text is not measured again; the clipped drawing below cuts whatever still runs
  // over. Its width counts the last pixel: x 6 and right 155 allow 150 pixels.
  if (x + gfx::StringWidth(text, &t) > right) t.flags |= gfx::TS_NARROW;
  gfx::DrawStringClipped(ctx, x, y + kLabelDrop, right - x + 1, text, &t);
}

// Three 32-bit words: surface, lighting, length. NrstLoadRwyLimits reads the same layout, so the
// two must change together.
void writeLimits(const RwyLimits& l) {
  uint8_t buffer[12] = {};
  rt::wrU32(buffer, 0, l.surface);
  rt::wrU32(buffer, 4, l.lighting);
  rt::wrU32(buffer, 8, l.length);
  rt::E2PromWrite(buffer, rt::RWY_LIMITS);
}

void applyLimits(const RwyLimits& l) {
  db::NrstSetAirportCriteria({l.surface, l.lighting, l.length});
}

}  // namespace

void NrstListInit(gfx::DrawContext* ctx) {
  State& s = S();
  s.ctx = ctx;
  // The buffers are registered once per state; later calls just replace the context.
  if (!s.registered) {
    rt::AccessCommonData(rt::CD_GPS, kNrstReader, s.gps.b);
    rt::AccessCommonData(rt::CD_ALTITUDE, kNrstReader, s.alt.b);
    s.registered = 1;
  }
}

// Refreshes the GPS and altitude buffers as well as testing them. Nothing else here does so, so
// the position taken by NrstSetReference and the speed and track used by NrstDrawList are as old
// as the last call.
bool NrstPosValid() {
  State& s = S();
  rt::GetCommonData(rt::CD_GPS, kNrstReader);
  rt::GetCommonData(rt::CD_ALTITUDE, kNrstReader);
  return s.gps.valid();
}

bool NrstDbValid() { return db::DatabaseValid() != 0; }

// With flag 1 the list is built round `wpt`; any other flag ignores it and takes the GPS position.
// The position's validity is not tested here, so call NrstPosValid first.
void NrstSetReference(db::WptRec wpt, int flag) {
  State& s = S();
  if (flag == 1) {
    s.ref = wpt;
    s.refIsPpos = 0;
  } else {
    s.ref = db::WptRec{};
    s.ref.lat = s.gps.lat();
    s.ref.lon = s.gps.lon();
    s.refIsPpos = 1;
  }
}

// Builds the list round the current reference and returns its length. For waypoints and centres,
// distances and bearings stay at their defaults until NrstComputeDistBrg runs. An unknown type
// gives an empty list.
uint32_t NrstUpdateList(uint32_t type) {
  State& s = S();
  // Every entry is reset, not just those in use, so that no label, frequency or bearing of the
  // previous list shows through.
  for (NrstListEntry& e : s.entries) e = NrstListEntry{};
  s.count = 0;
  switch (type) {
    case NRST_INT:
    case NRST_APT:
    case NRST_VOR:
    case NRST_NDB:
    case NRST_USER: {
      db::NrstEntry found[kNrstListMax];
      uint32_t n = 0;
      // The distances found are in thousandths of a nautical mile, hence the factor 1000 in the
      // test below. The break there relies on the results coming nearest first.
      db::NrstFind(type, s.ref.lat, s.ref.lon, kNrstRangeNm, kNrstListMax, found, &n);
      for (uint32_t i = 0; i < n && i < kNrstListMax; ++i) {
        // The grid search walks square rings: what lies beyond the range is not listed.
        if (found[i].distance > kNrstRangeNm * 1000) break;
        NrstListEntry& e = s.entries[s.count++];
        e.found = found[i];
        unpackEntry(type, &e);
      }
      break;
    }
    case NRST_ARTCC:
    case NRST_FSS:
      buildEcom(type);
      break;
    case NRST_AIRSPACE:
      buildAirspaces();
      break;
    default:
      break;
  }
  return s.count;
}

// Works on the list NrstUpdateList left and can be repeated without building it again. Call it
// again after a change of distance unit too, since `distance` is stored converted.
int NrstComputeDistBrg(uint32_t type) {
  State& s = S();
  const uint8_t units = rt::SysModeDistUnits();
  for (uint32_t i = 0; i < s.count; ++i) {
    NrstListEntry& e = s.entries[i];
    if (type == NRST_AIRSPACE) {
      // With a chosen waypoint as reference, the distance found while building the list stays.
      if (s.refIsPpos && e.airspace) {
        db::AirspaceAlert row;
        db::AirspaceProximity(e.airspace, s.ref.lat, s.ref.lon, &row);
        const int32_t d = row.distance();
        e.distanceNmTenths = d < 0 ? 0u : static_cast<uint32_t>(d);
      }
      e.trueBearing = 0;
    } else {
      uint32_t tenths = 0;
      uint16_t degrees = 0;
      if (type == NRST_VOR) {
        // The bearing to a VOR is the radial from it turned round.
        db::DistBrgRounded(e.found.lat, e.found.lon, s.ref.lat, s.ref.lon, &tenths, &degrees);
        // A radial of 200 becomes 380, reduced to 20. On a great circle this can differ slightly
        // from the bearing computed from the reference's side.
        degrees = static_cast<uint16_t>((degrees + 180) % 360);
      } else {
        db::DistBrgRounded(s.ref.lat, s.ref.lon, e.found.lat, e.found.lon, &tenths, &degrees);
      }
      e.distanceNmTenths = tenths;
      e.trueBearing = static_cast<int16_t>(degrees % 360);
    }
    int16_t var = 0;
    const uint32_t code = db::MagVarAtPosition(s.ref.lat, s.ref.lon, &e.found.key, 1, &var);
    e.variation = var;
    // The code is tested as a signed number, so 0 and values with the top bit set both mean no
    // variation, and the row shows its true bearing.
    e.variationValid = static_cast<int32_t>(code) > 0 ? 1u : 0u;
    // West variation is positive and added; 360 keeps the sum from going negative: 10 with -15
    // gives 355.
    if (e.variationValid) e.magBearing = static_cast<uint32_t>((e.trueBearing + var + 360) % 360);
    // Still in tenths after the conversion, and cut, not rounded: 100 tenths of a nautical mile
    // are 185.2 tenths of a kilometre, stored as 185 and shown as 18.5.
    double d = e.distanceNmTenths;
    if (units == 1)
      d *= 1.150779356061;
    else if (units == 2)
      d *= 1.852;
    e.distance = static_cast<int32_t>(d);
  }
  return 1;
}

// Airspaces and centres take three text lines a row, the others two, so fewer of them fit.
uint32_t NrstRowsPerScreen(uint32_t type) {
  return type == NRST_AIRSPACE || type == NRST_ARTCC || type == NRST_FSS ? 3u : 4u;
}

// `first` is the list index of the top row and `row` the cursor's place on the screen; their sum
// is returned even when there is no context to draw in. `freqOut` may be null, otherwise it needs
// 42 bytes and is emptied first.
uint32_t NrstDrawList(uint32_t type, uint32_t first, uint32_t row, char* freqOut) {
  State& s = S();
  if (freqOut) freqOut[0] = 0;
  gfx::DrawContext* ctx = s.ctx;
  const uint32_t perScreen = NrstRowsPerScreen(type);
  const uint32_t cursor = first + row;
  if (!ctx) return cursor;
  gfx::TextStyle plain, ident, right, glyph, label;
  const uint8_t units = rt::SysModeDistUnits();
  const char unitGlyph = units == 1 ? 45 : units == 2 ? 46 : 44;
  textStyle(&plain, 2, kRowColour);
  int y = gfx::FontHeight(&plain) + 5;
  for (uint32_t r = 0; r < perScreen && first + r < s.count; ++r) {
    const uint32_t index = first + r;
    const NrstListEntry& e = s.entries[index];
    const bool atCursor = index == cursor;
    const uint8_t colour = atCursor ? kCursorColour : kRowColour;
    textStyle(&plain, 2, colour);
    textStyle(&ident, atCursor ? 8 : 2, colour);
    textStyle(&right, 2, colour, gfx::TS_RIGHT_X);
    textStyle(&glyph, 6, colour);
    textStyle(&label, 1, colour, gfx::TS_RIGHT_X);
    // Taken from the identifier's font, which differs on the cursor row, so the rows below may
    // shift as the cursor moves.
    const int lineHeight = gfx::FontHeight(&ident);
    char text[64];
    // First line: number and identifier or name.
    if (type == NRST_APT || type == NRST_VOR || type == NRST_NDB) {
      std::snprintf(text, sizeof text, "%2u. %5s", index + 1, e.ident);
      gfx::DrawString(ctx, 1, y, text, &ident);
    } else if (type == NRST_ARTCC || type == NRST_FSS) {
      std::snprintf(text, sizeof text, "%2u.%s", index + 1, e.name);
      gfx::DrawStringClipped(ctx, 1, y, 152, text, &ident);
    } else {
      std::snprintf(text, sizeof text, "%2u.%5s", index + 1, type == NRST_AIRSPACE ? "" : e.ident);
      gfx::DrawString(ctx, 1, y, text, &ident);
    }
    // The distance text of the row (drawn below, right-aligned at kDistanceRight).
    const int32_t dist = e.distance;
    // The value is in tenths: 456 gives " 45.6", 1234 gives "123" and 10005 gives "1000".
    char distText[16];
    if (dist < 1000)
      std::snprintf(distText, sizeof distText, "%3d.%1d", dist / 10, dist % 10);
    else if (dist / 10 <= 999)
      std::snprintf(distText, sizeof distText, "%3d", dist / 10);
    else
      std::snprintf(distText, sizeof distText, "%d", dist / 10);
    if (type == NRST_AIRSPACE || type == NRST_ARTCC || type == NRST_FSS) {
      // These types put their name or frequency on a line of its own, and the distance follows it
      // down, as it is drawn at the current y.
      y += lineHeight;
      if (type == NRST_AIRSPACE) {
        // The name whole, left of the distance.
        drawWhole(ctx, 6, y, kDistanceRight - gfx::StringWidth(distText, &right) - kFieldGap, e.name, colour);
      } else {
        gfx::TextStyle f = plain;
        // The box shows that NrstStepEcomFreq has other frequencies to offer.
        if (atCursor && e.freqCount > 1) f.flags |= gfx::TS_BOX;
        gfx::DrawString(ctx, 6, y, e.freq, &f);
      }
    }
    // Distance, unit and the direction arrow on the last line drawn.
    gfx::DrawString(ctx, kDistanceRight, y, distText, &right);
    gfx::DrawChar(ctx, kDistanceRight + 1, y, static_cast<uint8_t>(unitGlyph), &glyph);
    const float speed = s.gps.groundSpeedKt();
    // The arrow is relative to the aircraft's own track, so it makes sense only when the list is
    // built round the present position and the aircraft moves. Airspaces have no bearing to show.
    if (dist / 10 <= 999 && s.refIsPpos && speed >= 3.0f && type != NRST_AIRSPACE) {
      // Adding 720 keeps the sum positive: bearing 10 with track 350 gives 380, so the arrow
      // points 20 degrees to the right.
      const int rel = (e.trueBearing - s.gps.trueTrack() / 10 + 720) % 360;
      gfx::DrawDirArrow(ctx, 97, y + 8, static_cast<float>(rel), gfx::DrawStyle{0, 1, colour, 0});
    }
    // Second line.
    y += lineHeight;
    const int lowY = y;
    switch (type) {
      // A label ends at its x, in the label font on the line's foot; its value follows it.
      case NRST_APT:
        if (e.label[0]) {
          gfx::DrawString(ctx, 43, lowY + kLabelDrop, e.label, &label);
          gfx::DrawString(ctx, 44, lowY, e.freq, &plain);
        } else {
          gfx::DrawString(ctx, 47, lowY, "-----", &plain);
        }
        break;
      case NRST_VOR:
      case NRST_NDB:
        gfx::DrawString(ctx, 45, lowY + kLabelDrop, type == NRST_VOR ? "VOR " : "NDB ", &label);
        gfx::DrawString(ctx, 47, lowY, e.freq[0] ? e.freq : "-----", &plain);
        break;
      case NRST_USER:
        gfx::DrawString(ctx, 40, lowY + kLabelDrop, e.label, &label);
        gfx::DrawString(ctx, 42, lowY, e.freq[0] ? e.freq : "-----", &plain);
        break;
      case NRST_AIRSPACE:
        // The limits whole, within the rule.
        drawWhole(ctx, 6, lowY, kRuleRight, e.second, colour);
        break;
      case NRST_ARTCC:
      case NRST_FSS:
        gfx::DrawStringClipped(ctx, 6, lowY, 147, e.second, &plain);
        break;
      default:
        break;
    }
    // Bearing, magnetic with the degree glyph or true with "T".
    if (type != NRST_ARTCC && type != NRST_FSS && type != NRST_AIRSPACE) {
      if (e.variationValid) {
        // Character 64 is '@', which the text fonts draw as the degree sign.
        std::snprintf(text, sizeof text, "%3u%c", e.magBearing, 64);
        gfx::DrawString(ctx, kBearingRight, lowY, text, &right);
      } else {
        std::snprintf(text, sizeof text, "%3d", e.trueBearing);
        gfx::DrawString(ctx, kTrueBearingRight - 8, lowY, text, &right);
        gfx::DrawChar(ctx, kTrueBearingRight - 7, lowY, 'T', &plain);
      }
    }
    y += lineHeight;
    gfx::CtxHLine(ctx, 2, y + 2, kRuleRight, kRowColour);
    y += 6;
    // The cursor row's frequency for tuning.
    if (atCursor && freqOut) {
      // For the other types, NDBs among them, and for an airport without a frequency, freqOut
      // stays empty.
      if ((type == NRST_APT && e.label[0]) || type == NRST_VOR || type == NRST_USER || type == NRST_ARTCC ||
          type == NRST_FSS)
        std::snprintf(freqOut, 42, "%s", e.freq);
    }
  }
  if (first + perScreen < s.count) {
    textStyle(&plain, 2, kRowColour);
    gfx::DrawString(ctx, 160, 198, "~", &plain);
  }
  return cursor;
}

// Stops at the first and last frequency without wrapping. Entries of other types have a freqCount
// of 0 and are left alone.
void NrstStepEcomFreq(uint32_t index, int up) {
  State& s = S();
  if (index >= s.count || s.count > kNrstListMax) return;
  NrstListEntry& e = s.entries[index];
  if (e.freqCount == 0) return;
  if (up && e.freqIndex < e.freqCount) ++e.freqIndex;
  if (!up && e.freqIndex > 1) --e.freqIndex;
  copyText(e.freq, sizeof e.freq, e.freqs[e.freqIndex - 1]);
}

// `out` is emptied first and stays so for an index past the list, and for airspaces and centres,
// which are not waypoints.
void NrstEntryWptRec(db::WptRec* out, uint32_t type, uint32_t index) {
  State& s = S();
  *out = db::WptRec{};
  if (index >= s.count) return;
  if (type != NRST_INT && type != NRST_APT && type != NRST_VOR && type != NRST_NDB && type != NRST_USER) return;
  const NrstListEntry& e = s.entries[index];
  db::GetWaypoint(out, e.found.key);
}

// At most 7 characters are written, so `out` needs 8 bytes.
void NrstRefIdentText(db::WptRec wpt, char* out) {
  char ident[8];
  copyText(ident, sizeof ident, wpt.ident);
  trimRight(ident);
  std::sprintf(out, "%s", ident);
}

// `out` needs 11 bytes, for "All length" as for the longest 32-bit number.
void NrstLengthText(uint32_t length, char* out) {
  if (length == 0)
    std::strcpy(out, "All length");
  else
    std::sprintf(out, "%u", length);
}

void NrstLoadRwyLimits() {
  State& s = S();
  uint8_t buffer[12] = {};
  if (rt::E2PromRead(buffer, rt::RWY_LIMITS) != 0) {
    rt::dbgTrace(1, "F000", kSource, __LINE__, "NrstLoadRwyLimits EEPPROMRead runway limits fails.");
    // When the read fails, the defaults are also written back, so the next start finds a readable
    // record.
    s.limits = RwyLimits{0, 1, 0};
    writeLimits(s.limits);
  } else {
    const uint32_t surface = rt::rdU32(buffer, 0), lighting = rt::rdU32(buffer, 4), length = rt::rdU32(buffer, 8);
    // Each value is checked on its own, so one bad word does not cost the others: a lighting of 7
    // becomes 1 while a good surface stays. A length must be a multiple of the step within the
    // maximum. The corrected values are used but not written back.
    s.limits.surface = static_cast<uint8_t>(surface <= 2 ? surface : 0);
    s.limits.lighting = static_cast<uint8_t>(lighting <= 1 ? lighting : 1);
    s.limits.length = length <= kRwyLengthMax && length % kRwyLengthStep == 0 ? length : 0;
  }
  applyLimits(s.limits);
}

RwyLimits NrstGetRwyLimits() { return S().limits; }

// Takes the values as given; the ranges are checked on loading. The hook comes last so that
// whatever it triggers already meets the new criteria.
void NrstSaveRwyLimits(uint8_t surface, uint8_t lighting, uint32_t length) {
  State& s = S();
  s.limits = RwyLimits{surface, lighting, length};
  writeLimits(s.limits);
  applyLimits(s.limits);
  if (NrstInvalidateScansHook) NrstInvalidateScansHook();
}

uint32_t NrstListCount() { return S().count; }
// The pointer leads into the module's state: NrstUpdateList overwrites what it points at and
// NrstListReset frees it, so do not keep it across either.
const NrstListEntry* NrstListAt(uint32_t index) { return index < S().count ? &S().entries[index] : nullptr; }
bool NrstReferenceIsPpos() { return S().refIsPpos != 0; }

// The next call starts from a fresh state with an empty list and no context, so NrstListInit has
// to run again before anything is drawn.
void NrstListReset() {
  delete st;
  st = nullptr;
}

}  // namespace pages
