// Record texts for the pages.
#include "database/texts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "database/db.h"
#include "runtime/util.h"

namespace db {

namespace {

constexpr char kDegree = 0x40;  // the degree glyph of the unit's font

// Passing the text as an argument keeps any percent sign in it literal. snprintf cuts a long text
// to size - 1 characters and still terminates it.
void set(char* dst, std::size_t size, const char* text) { std::snprintf(dst, size, "%s", text); }

// Seen from the other end of the runway, left and right swap, while C and T stay the same. Codes 0
// and 5 to 7 give a blank, so the designator keeps its width.
char suffixOf(uint32_t code, bool reciprocal) {
  switch (code) {
    case 1: return reciprocal ? 'R' : 'L';
    case 2: return reciprocal ? 'L' : 'R';
    case 3: return 'C';
    case 4: return 'T';
    default: return ' ';
  }
}

// The low two bits of the word at byte 4 pick the kind, and its top byte counts 0.05 MHz steps
// above 108.00: 30 gives 10950 / 100, so "109.50". The largest byte, 255, gives "120.75", which
// makes 11 characters and a NUL, exactly the 12 bytes out must hold.
void instrumentLine(const uint8_t record[kRunwayEndBytes], char* out) {
  static const char* const kKinds[4] = {"LOC ", "CAT1", "CAT2", "CAT3"};
  const uint32_t v = getU32(record + 4);
  std::snprintf(out, 12, "%s %5.2f", kKinds[v & 3], ((v >> 24) * 5 + 10800) / 100.0);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// ================================================================ airport information

void LfacInfoPlaceholders(LfacInfo* out) {
  if (!out) return;
  *out = LfacInfo{};
  set(out->elev, sizeof out->elev, "elev ____ft");
  set(out->use, sizeof out->use, "___");
  set(out->fuel, sizeof out->fuel, "___fuel__");
  set(out->beacon, sizeof out->beacon, "__beacon__");
}

void LfacInfoText(LfacInfo* out, const uint16_t flagWords[4]) {
  if (!out || !flagWords) return;
  const uint16_t w0 = flagWords[0], w2 = flagWords[2];
  // The cast keeps elevations below sea level negative: 0xFFF6 prints as "elev  -10ft".
  const auto elevation = static_cast<int16_t>(flagWords[1]);
  out->flag = w2 & 1;
  std::snprintf(out->elev, sizeof out->elev, "elev%5dft", static_cast<int>(elevation));
  set(out->use, sizeof out->use, (w0 & 0x0200) ? "Public" : (w0 & 0x0400) ? "Military" : "Private");
  static const char* const kFuel[4] = {"No Fuel", "Avgas", "Jet", "Avgas/Jet"};
  set(out->fuel, sizeof out->fuel, kFuel[(w0 >> 12) & 3]);
  set(out->beacon, sizeof out->beacon, (w0 & 0x0800) ? "Beacon" : "No Beacon");
  // Bits 4-5 choose the form and the upper ten bits hold tenths of a degree, shown rounded to
  // whole degrees: 134 with kind 1 prints 13, the degree glyph and " W". Kind 0 writes nothing, so
  // decl keeps what it held before the call.
  const uint32_t kind = (w2 >> 4) & 3;
  if (kind == 1 || kind == 2)
    std::snprintf(out->decl, sizeof out->decl, "%2.0f%c%s", (w2 >> 6) / 10.0, kDegree, kind == 1 ? " W" : " E");
  else if (kind == 3)
    set(out->decl, sizeof out->decl, "TRUE");
}

// ================================================================ runways

void LfacRwyText(const LfacDetails* details, uint32_t j, LfacRwy* out) {
  if (!out) return;
  *out = LfacRwy{};
  set(out->end1, sizeof out->end1, "__rwy__");
  set(out->end2, sizeof out->end2, "rwy");
  set(out->lighted, sizeof out->lighted, "___");
  set(out->length, sizeof out->length, "_____ft");
  set(out->surface, sizeof out->surface, "____");
  for (uint32_t i = 0; i < kMaxRunwayEnds; ++i) {
    set(out->instrA[i], sizeof out->instrA[i], "__________");
    set(out->instrB[i], sizeof out->instrB[i], "__________");
  }
  // The count is a four-bit field that can say up to 15, so j is also held to the array size.
  // Leaving here keeps the placeholders set above.
  if (!details || j >= details->runwayCount() || j >= kMaxRunways) return;
  const uint8_t* rw = details->runways[j];
  const uint16_t d = getU16(rw + 1);
  const uint32_t number = (d >> 7) & 0x3F;
  const uint32_t suffix = d >> 13;
  // Numbers from 37 up leave the placeholders standing. The other end lies 18 away, added or
  // subtracted to stay within 36: with d = 9344, number 9 and suffix 1 give "09L" and "27R".
  if (number < 37) {
    const uint32_t recip = number < 19 ? number + 18 : number - 18;
    std::snprintf(out->end1, sizeof out->end1, "%02u%c", number, suffixOf(suffix, false));
    std::snprintf(out->end2, sizeof out->end2, "%02u%c", recip, suffixOf(suffix, true));
  }
  // Byte 0 counts hundreds of feet, so 75 prints " 7500ft" and the largest value, 25500, still
  // fits five digits.
  std::snprintf(out->length, sizeof out->length, "%5dft", rw[0] * 100);
  static const char* const kSurface[8] = {"Hard", "Grvl", "Dirt", "Watr", "Wood", "Soft", "Turf", "Unkn"};
  set(out->surface, sizeof out->surface, kSurface[rw[3] & 7]);
  set(out->lighted, sizeof out->lighted, (rw[4] & 0x0A) ? "Lighted" : "   ");
  // Each end has a two-bit count. The end-A keys start at byte 25, after 13 fixed and 12 optional
  // bytes, and the end-B keys follow three keys later at 37. A zero key keeps that row's
  // underscores.
  const uint32_t nA = (rw[3] >> 3) & 3, nB = (rw[3] >> 5) & 3;
  for (uint32_t i = 0; i < nA; ++i)
    if (getU32(rw + 25 + 4 * i)) instrumentLine(details->endsA[j][i], out->instrA[i]);
  for (uint32_t i = 0; i < nB; ++i)
    if (getU32(rw + 37 + 4 * i)) instrumentLine(details->endsB[j][i], out->instrB[i]);
}

// ================================================================ airport frequencies

void WrapQualifier(const char* text, char lines[5][16]) {
  // Every row starts as 15 blanks with its NUL in place. The copies below add no terminator, so
  // short rows stay padded to full width.
  for (int l = 0; l < 5; ++l) {
    std::memset(lines[l], ' ', 15);
    lines[l][15] = 0;
  }
  if (!text) return;
  std::size_t pos = 0;
  for (int l = 0; l < 5; ++l) {
    while (text[pos] == ' ') ++pos;
    const std::size_t rest = std::strlen(text + pos);
    if (rest == 0) return;
    const char* p = text + pos;
    if (rest < 16) {
      std::memcpy(lines[l], p, rest);
      return;
    }
    // take is the number of characters copied and skip the number consumed; skip stays 0 until a
    // break point is found.
    std::size_t take = 0, skip = 0;
    // Looks one character past the row, so a blank right after 15 characters still counts as a
    // break. "NORTH OF RUNWAY 27" breaks at index 15, giving "NORTH OF RUNWAY" and then "27". The
    // blank itself is dropped.
    for (std::size_t c = 0; c < 16; ++c)
      if (p[c] == ' ') take = c, skip = c + 1;
    // Without a blank, the row breaks after its last comma or hyphen, which stays on the row. One
    // between two digits is passed over, so "118-120" is not split there.
    if (skip == 0) {
      for (std::size_t c = 0; c < 15; ++c) {
        if (p[c] != ',' && p[c] != '-') continue;
        const bool between = c > 0 && isDigit(p[c - 1]) && isDigit(p[c + 1]);
        if (!between) take = skip = c + 1;
      }
    }
    // An unbroken word is cut at 15 characters, which also guarantees that pos advances. Text left
    // after the fifth row is dropped.
    if (skip == 0) take = skip = 15;
    std::memcpy(lines[l], p, take);
    pos += skip;
  }
}

void LfacFreqText(const LfacDetails* details, uint32_t i, LfacFreq* out) {
  if (!out) return;
  *out = LfacFreq{};
  char noText[1] = {0};
  WrapQualifier(noText, out->lines);
  if (!details || i >= details->freqCount || i >= kMaxLfacFreqs) {
    set(out->use, sizeof out->use, "ERR");
    set(out->freq, sizeof out->freq, "ERROR");
    return;
  }
  const uint8_t* e = details->freqs[i];
  // This word packs the frequency code in bits 2-13 and two nine-bit values in bits 14-22 and
  // 23-31.
  const uint32_t v = getU32(e + 3);
  FreqCodeText((v >> 2) & 0xFFF, out->freq);
  const char* row = dbFreqUseRow(e[0] & 0x1F);
  // Exactly four characters are taken from the table row, so the terminator is added by hand.
  std::memcpy(out->use, row, 4);
  out->use[4] = 0;
  out->values[0] = static_cast<uint16_t>((v >> 14) & 0x1FF);
  out->values[1] = static_cast<uint16_t>(v >> 23);
  out->values[2] = static_cast<uint16_t>(getU16(e + 1) & 0x3FFF);
  // The text number counts from 1; 0 or a number beyond the table leaves the rows blank.
  const uint32_t q = out->values[2];
  if (q >= 1 && q <= dbTableCount(SEC_FREQ_TEXTS)) {
    char raw[128] = {};
    const DbKey key = dbTableKey(SEC_FREQ_TEXTS, q);
    std::size_t n = 0;
    // Reading one byte at a time lets the text end at its NUL, at the end of the image or after
    // 127 characters, whichever comes first. The zeroed buffer supplies the terminator.
    for (const uint8_t* p; n < sizeof raw - 1 && (p = dbBytes(key + static_cast<DbKey>(n), 1)) && *p; ++n)
      raw[n] = static_cast<char>(*p);
    char expanded[2 * sizeof raw + 1];
    rt::ExpandSpecialChars(raw, expanded);
    WrapQualifier(expanded, out->lines);
  }
}

// ================================================================ airspaces

void AirspaceInfoText(uint32_t n, AirspaceText* out) {
  if (!out) return;
  *out = AirspaceText{};
  set(out->type, sizeof out->type, "________");
  set(out->upper, sizeof out->upper, "________");
  set(out->lower, sizeof out->lower, "________");
  set(out->name, sizeof out->name, "_____________");
  if (!DatabaseValid() || AirspaceRecAddr(n) == 0) return;
  uint8_t rec[kAirspaceRecBytes];
  AirspaceGetRec(n, rec);
  const uint32_t h0 = getU32(rec), h1 = getU32(rec + 4);
  static const char* const kTypes[16] = {"Alert",   "Caution", "Danger",  "MOA",     "Prohibit", "Restrict",
                                         "Training", "Warning", "Unknown", "Class B", "Class C",  "Class D",
                                         "B Outer", "C Outer", "CTR Zone", "D Outer"};
  const uint32_t type = (h0 >> 12) & 0x0F;
  set(out->type, sizeof out->type, kTypes[type]);
  // Type 8 is refined by the section-43 byte: the low four bits pick the letter and bit 7 the
  // outer form, so 0x02 gives "Class E" and 0x82 "E Outer". Other letter codes keep "Unknown".
  if (type == 8) {
    const uint8_t extra = rec[kAirspaceExtraAt];
    static const char kLetters[5] = {0, 'A', 'E', 'F', 'G'};
    const uint32_t cls = extra & 0x0F;
    if (cls >= 1 && cls <= 4) {
      if (extra & 0x80)
        std::snprintf(out->type, sizeof out->type, "%c Outer", kLetters[cls]);
      else
        std::snprintf(out->type, sizeof out->type, "Class %c", kLetters[cls]);
    }
  }
  // Upper limit.
  const uint32_t upper = h0 >> 22;
  // True exactly when the ten-bit limit is 0, which "%3u" would print as "  0".
  if (h0 < 0x400000)
    set(out->upper, sizeof out->upper, "000");
  else
    std::snprintf(out->upper, sizeof out->upper, "%3u", upper);
  // The kind in bits 10-12 replaces the plain number written above; kinds 0, 1 and 7 keep it. A
  // limit of 180 with kind 4 becomes "FL180".
  switch ((h1 >> 10) & 7) {
    case 2: set(out->upper, sizeof out->upper, "UNL"); break;
    case 3: set(out->upper, sizeof out->upper, "SFC"); break;
    case 4: std::snprintf(out->upper, sizeof out->upper, "FL%03u", upper); break;
    case 5: set(out->upper, sizeof out->upper, "UNK"); break;
    case 6: set(out->upper, sizeof out->upper, "NTM"); break;
    default: break;
  }
  // Lower limit.
  const uint32_t lower = h1 & 0x3FF;
  // Unlike the upper limit, kinds 0 and 1 name their reference here: h1 = 0x2019 is kind 1 with 25
  // and prints " 25'msl". Only kind 7 reaches the default.
  switch ((h1 >> 13) & 7) {
    case 0: std::snprintf(out->lower, sizeof out->lower, "%3u'agl", lower); break;
    case 1: std::snprintf(out->lower, sizeof out->lower, "%3u'msl", lower); break;
    case 2: set(out->lower, sizeof out->lower, "UNL"); break;
    case 3: set(out->lower, sizeof out->lower, "SFC"); break;
    case 4: std::snprintf(out->lower, sizeof out->lower, "FL%03u", lower); break;
    case 5: set(out->lower, sizeof out->lower, "UNK"); break;
    case 6: set(out->lower, sizeof out->lower, "NTM"); break;
    default: std::snprintf(out->lower, sizeof out->lower, "%3u", lower); break;
  }
  std::memcpy(out->name, rec + kAirspaceNameAt, 16);
  // A 16-character name fills the copied bytes without a NUL, and BlankPad needs a terminated
  // text.
  out->name[16] = 0;
  BlankPad(out->name, 16);
}

// ================================================================ airways

void AirwayAltText(char* out, const uint16_t* pWord) {
  // out must hold 8 bytes. A null pWord is read as the word 0 and prints "00000".
  if (!out) return;
  const uint16_t w = pWord ? *pWord : 0;
  switch (w & 7) {
    // The upper ten bits count hundreds, and bit 3 takes one off: 180 with the bit set prints
    // "17999".
    case 0: std::snprintf(out, 8, "%05d", (w >> 6) * 100 - ((w & 8) ? 1 : 0)); break;
    case 1: set(out, 8, "NESTB"); break;
    case 2: std::snprintf(out, 8, "FL%03d", w >> 6); break;
    case 3: set(out, 8, "UNLTD"); break;
    default: set(out, 8, "UNKNN"); break;
  }
}

// ================================================================ coded texts

int DbCodeText(uint32_t code, void* dst, std::size_t size) {
  const DbCodeTable& t = dbCodeTable();
  // A code must be below the entry count and also appear in the table, where it is searched for,
  // not used as an index. On a 0 return dst is left untouched.
  if (!dst || code >= t.count) return 0;
  for (uint32_t i = 0; i < t.count; ++i) {
    if (t.entries[i][0] != code) continue;
    // The offset and size come from the file: only the bytes inside the text area are copied.
    const std::size_t offset = t.entries[i][1];
    auto* out = static_cast<uint8_t*>(dst);
    std::size_t n = 0;
    if (offset < kCodeTextArea) n = std::min(size, kCodeTextArea - offset);
    if (n) std::memcpy(out, t.text + offset, n);
    // Whatever the text area could not supply is zeroed, so dst is filled to size. With 10 bytes
    // left in the area and a size of 40, 10 are copied and 30 cleared. No terminator is added when
    // all size bytes were copied.
    if (size > n) std::memset(out + n, 0, size - n);
    return 1;
  }
  return 0;
}

}  // namespace db
