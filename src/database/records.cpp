// Database records and their unpacking.
#include "database/records.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "database/db.h"
#include "graphics/symbols.h"
#include "runtime/crc32.h"
#include "runtime/port/hw.h"
#include "runtime/util.h"

namespace db {

// Read by EcomUnpk and LfacUnpkDetails: while it is 0 they drop COM codes that are not a multiple
// of 5. A code step is 5 kHz, so the codes that stay lie on the 25 kHz grid: 205 (118.025) is
// listed, 203 (118.015) needs this set.
uint32_t Com833Enabled = 0;

namespace {

constexpr const char* kSource = "db\\db_unpk";

// A record's bytes (at most the 11-bit length), zero beyond what lies in the image.
struct Record {
  DbKey key = 0;
  DbRecHeader header;
  uint32_t length = 0;  // bytes of the record (header included) that lie in the image
  // The 8 bytes past the longest possible length are zeroed by readRecord like the rest of the
  // tail.
  uint8_t bytes[kRecLengthMask + 1 + 8];  // set by readRecord

  // The field accessors test against length and not the buffer, so a field cut by the end of the
  // record reads as 0 rather than as half a value.
  uint16_t u16(uint32_t at) const { return at + 2 <= length ? getU16(bytes + at) : 0; }
  uint32_t u32(uint32_t at) const { return at + 4 <= length ? getU32(bytes + at) : 0; }
  const char* chars(uint32_t at) const { return reinterpret_cast<const char*>(bytes + at); }
};

// The bytes of the image (or user block) available from key on, at most `want`.
uint32_t available(DbKey key, uint32_t want) {
  // The usual case is that everything asked for is there; the search below runs only for a range
  // that is cut off.
  if (dbBytes(key, want)) return want;
  // Bisects on the byte count. With want 100 and 37 bytes left, the tries 50, 25, 37, 43, 40 and
  // 38 close in on lo = 37. A want of 1 that fails skips the loop and gives 0.
  uint32_t lo = 0, hi = want;  // dbBytes(key, lo) holds, dbBytes(key, hi) does not
  while (hi - lo > 1) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (dbBytes(key, mid))
      lo = mid;
    else
      hi = mid;
  }
  return lo;
}

void readRecord(DbKey key, Record* r) {
  r->key = key;
  r->header = ReadRecHeader(key);
  const uint32_t stated = r->header.length();
  // At least the header is fetched even when the stated length is smaller, while length below
  // still keeps the stated value, so the length tests of the callers reject the fields of such a
  // record.
  const uint32_t got = available(key, std::max<uint32_t>(stated, kRecHeaderBytes));
  dbReadAt(r->bytes, key, got);
  // The buffer starts out uninitialised. Callers such as LfacUnpk take bytes directly without a
  // length test and rely on finding zeros past the end.
  std::memset(r->bytes + got, 0, sizeof r->bytes - got);
  // A record cut by the end of the image is read as far as it goes.
  r->length = std::min(stated, got);
}

void copyPlaceholder(char* dst, const char* text) { std::strcpy(dst, text); }

// Gives exactly six characters and a terminator: NUL bytes and positions from n on become blanks,
// so "KJFK" with n = 4 gives "KJFK" and two blanks.
void identFrom(const char* src, std::size_t n, char ident[7]) {
  std::memset(ident, ' ', 6);
  for (std::size_t i = 0; i < n && i < 6; ++i) ident[i] = src[i] ? src[i] : ' ';
  ident[6] = 0;
}

// Reads the waypoint record at *pKey into r and sets out's position and identifier (its first
// identChars bytes); false, leaving out as it is, while no valid database is loaded.
template <class Info>
bool readWaypointRecord(const DbKey* pKey, Record* r, Info* out, std::size_t identChars) {
  if (!DatabaseValid() || !pKey) return false;
  readRecord(*pKey, r);
  RecHeaderLatLon(r->header, &out->lat, &out->lon);
  identFrom(r->chars(kRecIdentAt), identChars, out->ident);
  return true;
}

// The optional key list after the fixed part of a record.
uint32_t readKeyList(const Record& r, uint32_t fixed, DbKeyList* list) {
  *list = DbKeyList{};
  if (r.length <= fixed) return 0;
  const uint32_t left = r.length - fixed;
  if (left < 1 || left > kKeyListMaxBytes) return 0;
  const uint32_t count = r.bytes[fixed];
  // The count byte and its 4-byte keys must fill the rest of the record exactly: 3 keys need 13
  // bytes. Any other size means the tail is no key list. A lone count byte of 0 passes and returns
  // 1 with an empty list.
  if (count * 4 + 1 != left) return 0;
  // The cap comes after the size test, so a consistent list that is too long for the array still
  // counts as present and gives its first kKeyListMax keys.
  list->count = static_cast<uint8_t>(std::min(count, kKeyListMax));
  for (uint32_t i = 0; i < list->count; ++i) list->keys[i] = getU32(r.bytes + fixed + 1 + 4 * i);
  return 1;
}

// The name lengths of VOR and NDB records (bits 12-15 of their C and B words, at most 15 and what
// the record holds); 0 when the record is too short for a name. The key list follows the name.
uint32_t vorNameLength(const Record& r) {
  if (r.length < kVorCAt + 2 || r.length < 21) return 0;
  return std::min<uint32_t>({uint32_t(r.u16(kVorCAt) >> 12), 15u, r.length - kVorNameAt});
}
uint32_t ndbNameLength(const Record& r) {
  // A record that ends at or before the name has to leave here, because the unsigned subtraction
  // below would otherwise wrap to a huge length.
  if (r.length < kNdbBAt + 2 || r.length <= kNdbNameAt) return 0;
  return std::min<uint32_t>({uint32_t(r.u16(kNdbBAt) >> 12), 15u, r.length - kNdbNameAt});
}

// A NUL-terminated text of the image at key, at most maxLength bytes.
std::size_t readText(DbKey key, char* out, std::size_t maxLength) {
  // out must hold maxLength + 1 bytes. Text with no NUL before the limit or the end of the image
  // is cut there and terminated, and a key without bytes gives an empty string.
  std::size_t n = 0;
  const uint32_t avail = available(key, static_cast<uint32_t>(maxLength));
  const uint8_t* p = dbBytes(key, avail);
  while (p && n < avail && p[n]) {
    out[n] = static_cast<char>(p[n]);
    ++n;
  }
  out[n] = 0;
  return n;
}

uint16_t recType(const DbRecHeader& h) { return h.type(); }

}  // namespace

// ================================================================ shared text helpers

void BlankPad(char* text, std::size_t width) {
  // text must be terminated on entry and have room for width + 1 bytes; longer text is cut to
  // width.
  std::size_t n = std::strlen(text);
  if (n > width) n = width;
  for (std::size_t i = n; i < width; ++i) text[i] = ' ';
  text[width] = 0;
}

// raw need not be terminated: copying stops at rawLength, at a NUL or at 255 characters. out needs
// width + 1 bytes.
void ExpandedField(const char* raw, std::size_t rawLength, char* out, std::size_t width) {
  char source[256];
  std::size_t n = 0;
  while (n < rawLength && n < sizeof source - 1 && raw[n]) {
    source[n] = raw[n];
    ++n;
  }
  source[n] = 0;
  char expanded[2 * sizeof source + 1];
  rt::ExpandSpecialChars(source, expanded);
  std::size_t m = std::strlen(expanded);
  // The cut is made after the expansion, which can lengthen the text, so width counts the
  // characters finally stored.
  if (m > width) m = width;
  std::memcpy(out, expanded, m);
  out[m] = 0;
  BlankPad(out, width);
}

// Steps of 0.05 MHz from 108.00: code 0 gives "108.00", code 199 gives "117.95". out must hold 8
// bytes.
void NavFreqText(uint32_t code, char* out) { std::snprintf(out, 8, "%5.2f", (code * 5 + 10800) / 100.0); }

void ComFreqText(uint32_t code, char* out) {
  // Steps of 0.005 MHz from 118.000 at code 200, so 201 gives "118.005". The cast to double comes
  // before the subtraction, so a code below 200 goes negative instead of wrapping as unsigned.
  std::snprintf(out, 8, "%6.3f", ((static_cast<double>(code) - 200) * 5 + 118000) / 1000.0);
}

void FreqCodeText(uint32_t code, char* out) {
  // One code range serves both bands: 0 to 199 are NAV frequencies, 200 and up are COM
  // frequencies.
  if (code < 200)
    NavFreqText(code, out);
  else
    ComFreqText(code, out);
}

// ================================================================ header and waypoints

DbRecHeader ReadRecHeader(DbKey key) {
  uint8_t b[kRecHeaderBytes];
  dbReadAt(b, key, kRecHeaderBytes);
  DbRecHeader h;
  h.classBits = getU16(b + kRecClassAt);
  h.typeLength = getU16(b + kRecTypeLenAt);
  std::memcpy(h.lat, b + kRecLatAt, 3);
  std::memcpy(h.lon, b + kRecLonAt, 3);
  return h;
}

void RecHeaderLatLon(const DbRecHeader& h, Semicircles* lat, Semicircles* lon) {
  // The file stores the upper 24 bits of a 32-bit position. The shift puts bit 23, the sign, into
  // the top bit and leaves the low 8 bits zero: 0x400000 becomes 0x40000000. Either output may be
  // null.
  if (lat) *lat = static_cast<Semicircles>(getU24(h.lat) << 8);
  if (lon) *lon = static_cast<Semicircles>(getU24(h.lon) << 8);
}

// Packs field by field at fixed offsets (type 0, identifier 2, key 9, latitude 13, longitude 17),
// so the stored form does not depend on struct padding. WptRecUnpack must use the same offsets.
void WptRecPack(const WptRec& rec, uint8_t out[kWptRecBytes]) {
  putU16(out, rec.type);
  std::memcpy(out + 2, rec.ident, 7);
  putU32(out + 9, rec.key);
  putU32(out + 13, static_cast<uint32_t>(rec.lat));
  putU32(out + 17, static_cast<uint32_t>(rec.lon));
}

WptRec WptRecUnpack(const uint8_t in[kWptRecBytes]) {
  WptRec rec;
  rec.type = getU16(in);
  std::memcpy(rec.ident, in + 2, 7);
  // The packed bytes may come without a terminator, so one is forced here.
  rec.ident[6] = 0;
  rec.key = getU32(in + 9);
  rec.lat = static_cast<Semicircles>(getU32(in + 13));
  rec.lon = static_cast<Semicircles>(getU32(in + 17));
  return rec;
}

uint16_t GetWptIdentPos(const DbKey* pKey, char ident[7], Semicircles* lat, Semicircles* lon) {
  // A null pointer is handled as key 0. ident, lat and lon may each be null, which is how
  // GetWptIdent and GetWptPos share this function.
  const DbKey key = pKey ? *pKey : 0;
  uint8_t b[kRecHeaderBytes + 5];
  dbReadAt(b, key, kRecHeaderBytes);
  // Reads just the five identifier bytes after the header, the longest identifier used below,
  // instead of unpacking the whole record.
  dbReadAt(b + kRecHeaderBytes, key + kRecHeaderBytes, 5);
  DbRecHeader h;
  h.typeLength = getU16(b + kRecTypeLenAt);
  std::memcpy(h.lat, b + kRecLatAt, 3);
  std::memcpy(h.lon, b + kRecLonAt, 3);
  RecHeaderLatLon(h, lat, lon);
  const uint16_t type = recType(h);
  if (ident) {
    const char* id = reinterpret_cast<const char*>(b + kRecIdentAt);
    switch (type) {
      case WPT_INTERSECTION:
      case WPT_INTERSECTION_B: identFrom(id, 5, ident); break;
      case WPT_AIRPORT:
      case WPT_VOR:
      case WPT_NDB:
      case WPT_NAVAID: identFrom(id, 4, ident); break;
      case WPT_USER: {
        // A user waypoint shows '#' before its five stored characters, which fills the
        // six-character field: "HOME1" becomes "#HOME1".
        char withHash[6] = {'#'};
        std::memcpy(withHash + 1, id, 5);
        identFrom(withHash, 6, ident);
        break;
      }
      default: identFrom("", 0, ident); break;
    }
  }
  return type;
}

uint16_t GetWptIdent(const DbKey* pKey, char ident[7]) { return GetWptIdentPos(pKey, ident, nullptr, nullptr); }
void GetWptPos(const DbKey* pKey, Semicircles* lat, Semicircles* lon) { GetWptIdentPos(pKey, nullptr, lat, lon); }
uint16_t GetWptType(const DbKey* pKey) { return recType(ReadRecHeader(pKey ? *pKey : 0)); }

WptRec* GetWaypoint(WptRec* out, DbKey key) {
  if (!out) return out;
  *out = WptRec{};
  // Key 0 gives an otherwise empty record with a blank identifier and a trace. The return value is
  // the caller's own out in every case.
  if (key == 0) {
    rt::dbgTrace(1, "F000", kSource, __LINE__, "GetWaypoint key is zero.");
    identFrom("", 0, out->ident);
    return out;
  }
  out->type = GetWptIdentPos(&key, out->ident, &out->lat, &out->lon);
  out->key = key;
  return out;
}

int WptSymbolIndex(int kind, DbKey key, int32_t* result) {
  uint8_t body[8];
  dbReadAt(body, key + kRecHeaderBytes, sizeof body);
  return gfx::WptSymbolIndex(kind, body, result);
}

// ================================================================ per-type unpacking

void IntersUnpk(const DbKey* pKey, IntersInfo* out, int wantList) {
  if (!out) return;
  *out = IntersInfo{};
  // The placeholders go in before the record is read, so they are what remains when no database is
  // valid or the record is too short for a field. The VOR and NDB unpackers work the same way.
  copyPlaceholder(out->text, "______");
  identFrom("", 0, out->ident);
  Record r;
  if (!readWaypointRecord(pKey, &r, out, 5)) return;
  if (r.length >= kInterFixed) {
    const uint16_t f = r.u16(kInterFlagsAt);
    out->flag10 = (f >> 10) & 1;
    out->flag9 = (f >> 9) & 1;
    dbText6(f & 0x1FF, out->text);
  }
  if (wantList) out->listPresent = readKeyList(r, kInterFixed, &out->list);
}

void VorUnpk(const DbKey* pKey, VorInfo* out, int wantList) {
  if (!out) return;
  *out = VorInfo{};
  copyPlaceholder(out->name, "______name______");
  copyPlaceholder(out->freq, "___.__");
  copyPlaceholder(out->text, "______");
  copyPlaceholder(out->cls, "____");
  copyPlaceholder(out->dme, "___");
  copyPlaceholder(out->voice, "_____");
  copyPlaceholder(out->tweb, "____");
  copyPlaceholder(out->coloc, "___________");
  copyPlaceholder(out->decl, "___");
  copyPlaceholder(out->declKind, "_");
  identFrom("", 0, out->ident);
  Record r;
  if (!readWaypointRecord(pKey, &r, out, 4)) return;
  // Each word of the record is unpacked only if the record reaches it, so a short record keeps the
  // placeholders of its later fields.
  if (r.length >= 15) {
    // A 15-byte record holds only A's low byte.
    const uint16_t a = static_cast<uint16_t>(r.bytes[kVorAAt] | (r.length >= 16 ? r.bytes[kVorAAt + 1] << 8 : 0));
    out->a = a;
    dbText6(a & 0x1FF, out->text);
    std::strcpy(out->voice, (a & 0x0200) ? "Voice" : "     ");
    static const char* const kClass[4] = {"    ", "Low", "High", "Term"};
    // Bits 10 and 11 pick the class: a word of 0x0800 gives index 2, "High".
    std::strcpy(out->cls, kClass[(a >> 10) & 3]);
    std::strcpy(out->tweb, (a & 0x1000) ? "TWEB" : "    ");
    std::strcpy(out->dme, (a & 0x2000) ? "DME" : "   ");
    std::strcpy(out->coloc, (a & 0x8000) ? "  " : "Not Colocate");
  }
  if (r.length >= kVorBAt + 2) {
    const uint16_t b = r.u16(kVorBAt);
    out->b = b;
    out->flagB0 = b & 1;
    // Bits 6 to 15 hold tenths and bits 4 and 5 the letter: 0x21E0 gives 135, shown as "13.5",
    // with index 2, 'E'.
    std::snprintf(out->decl, sizeof out->decl, "%4.1f", (b >> 6) / 10.0);
    static const char kKind[4] = {'N', 'W', 'E', 'T'};
    out->declKind[0] = kKind[(b >> 4) & 3];
    out->declKind[1] = 0;
  }
  if (r.length >= kVorCAt + 2) {
    const uint16_t c = r.u16(kVorCAt);
    out->c = c;
    NavFreqText(c & 0xFF, out->freq);
    if (r.length >= 21) ExpandedField(r.chars(kVorNameAt), vorNameLength(r), out->name, 16);
  }
  // The key list has no fixed place: it starts right after the name, so its offset must use the
  // same length that the name was read with.
  if (wantList) out->listPresent = readKeyList(r, kVorNameAt + vorNameLength(r), &out->list);
}

void NdbUnpk(const DbKey* pKey, NdbInfo* out, int wantList) {
  if (!out) return;
  *out = NdbInfo{};
  copyPlaceholder(out->name, "______name______");
  copyPlaceholder(out->freq, "_____");
  copyPlaceholder(out->text, "______");
  copyPlaceholder(out->voice, "_____");
  copyPlaceholder(out->tweb, "____");
  identFrom("", 0, out->ident);
  Record r;
  if (!readWaypointRecord(pKey, &r, out, 4)) return;
  // Read outside the length test because the frequency below also needs its top two bits; u16
  // gives 0 if the record is too short.
  const uint16_t a = r.u16(kNdbAAt);
  if (r.length >= kNdbAAt + 2) {
    out->flagA10 = (a >> 10) & 1;
    dbText6(a & 0x1FF, out->text);
    std::strcpy(out->voice, (a & 0x0200) ? "Voice" : "     ");
    std::strcpy(out->tweb, (a & 0x1000) ? "TWEB" : "    ");
  }
  if (r.length >= kNdbBAt + 2) {
    const uint16_t b = r.u16(kNdbBAt);
    // The frequency is split over two words: bits 14 and 15 of the first are its low two bits, the
    // low 12 bits of the second the rest. With 1 and 50 that is 1 + 200 = 201, before the base is
    // added.
    const uint32_t v = ((a >> 14) | (uint32_t(b & 0xFFF) << 2)) + kNdbFreqBase;
    out->freqTenths = v;
    // The value is in tenths, and the decimal is shown only when it is not zero: 3505 gives
    // "350.5", 3500 gives "350".
    if (v % 10 != 0)
      std::snprintf(out->freq, sizeof out->freq, "%4.1f", v / 10.0);
    else
      std::snprintf(out->freq, sizeof out->freq, "%d", static_cast<int>(v / 10));
    if (r.length > kNdbNameAt) ExpandedField(r.chars(kNdbNameAt), ndbNameLength(r), out->name, 16);
  }
  if (wantList) out->listPresent = readKeyList(r, kNdbNameAt + ndbNameLength(r), &out->list);
}

// Gets the key list without unpacking the rest of the record. The offsets must match those in
// IntersUnpk, VorUnpk and NdbUnpk. Other record types return 0 with the list emptied.
uint32_t WptAirwayKeyList(DbKey key, DbKeyList* list) {
  if (!list) return 0;
  *list = DbKeyList{};
  if (!DatabaseValid()) return 0;
  Record r;
  readRecord(key, &r);
  switch (r.header.type()) {
    case WPT_INTERSECTION:
    case WPT_INTERSECTION_B: return readKeyList(r, kInterFixed, list);
    case WPT_VOR: return readKeyList(r, kVorNameAt + vorNameLength(r), list);
    case WPT_NDB: return readKeyList(r, kNdbNameAt + ndbNameLength(r), list);
    default: return 0;
  }
}

void EcomUnpk(const DbKey* pKey, EcomInfo* out) {
  if (!out) return;
  *out = EcomInfo{};
  std::memset(out->name1, ' ', 30);
  std::memset(out->name2, ' ', 30);
  if (!DatabaseValid() || !pKey) return;
  Record r;
  readRecord(*pKey, &r);
  RecHeaderLatLon(r.header, &out->lat, &out->lon);
  const uint32_t body = std::min<uint32_t>(r.length > kRecHeaderBytes ? r.length - kRecHeaderBytes : 0, kEcomMaxBody);
  if (body < 4) return;
  // One 32-bit word packs three values: bits 0 to 13 index the first name table, bits 14 to 26 the
  // second, and bits 27 to 31 count the frequency words. A name whose table key is 0 stays blank.
  const uint32_t d = r.u32(kEcomDAt);
  char text[128];
  if (const DbKey k = dbTableKey(SEC_NAMES14, d & 0x3FFF)) {
    const std::size_t n = readText(k, text, sizeof text - 1);
    ExpandedField(text, n, out->name1, 30);
  }
  if (const DbKey k = dbTableKey(SEC_NAMES13, (d >> 14) & 0x1FFF)) {
    const std::size_t n = readText(k, text, sizeof text - 1);
    ExpandedField(text, n, out->name2, 30);
  }
  // The stated count is limited to the whole words that the body really holds: a body of 11 bytes
  // leaves 7 after the packed word, so at most 3.
  const uint32_t words = std::min<uint32_t>(d >> 27, (body - 4) / 2);
  for (uint32_t i = 0; i < words && out->freqCount < kEcomMaxFreqs; ++i) {
    const uint32_t code = r.u16(kEcomWordsAt + 2 * i) >> 4;
    // 200 is itself a multiple of 5, so the remainder test measures steps from 118.000. A skipped
    // code takes no slot in freqs.
    if (code >= 200 && code % 5 != 0 && !Com833Enabled) continue;
    FreqCodeText(code, out->freqs[out->freqCount++]);
  }
}

void LfacUnpk(const DbKey* pKey, LfacRec* out) {
  if (!out) return;
  *out = LfacRec{};
  identFrom("", 0, out->ident);
  BlankPad(out->name1, 16);
  BlankPad(out->name2, 16);
  copyPlaceholder(out->text, "______");
  Record r;
  if (!readWaypointRecord(pKey, &r, out, 4)) return;
  out->key = *pKey;
  std::memcpy(out->header, r.bytes, kRecHeaderBytes);
  std::memcpy(out->fixed, r.bytes + kRecIdentAt, sizeof out->fixed);
  // Names, kept inside the record.
  const uint8_t lengths = r.bytes[kLfacNameLengthsAt];
  // Raised to at least the start of the names, so that the unsigned subtractions below give 0 and
  // do not wrap for a record that ends earlier.
  const uint32_t end = std::max<uint32_t>(r.length, kLfacNamesAt);
  const uint32_t len1 = std::min<uint32_t>(lengths & 0x0F, end - kLfacNamesAt);
  // The second name gets what the first leaves over. With lengths 0x53 and 6 bytes present, the
  // first takes 3 and the second is cut from 5 to 3.
  const uint32_t len2 = std::min<uint32_t>(lengths >> 4, end - kLfacNamesAt - len1);
  const char* first = r.chars(kLfacNamesAt);
  const char* second = r.chars(kLfacNamesAt + len1);
  // The first name with every 0xFF byte replaced by the second name, cut to what the field holds.
  char composite[64];
  std::size_t n = 0;
  for (uint32_t i = 0; i < len1 && n < sizeof composite - 1; ++i) {
    // The first name can embed the second: 'A', 0xFF, 'B' with second name "XY" gives "AXYB". Two
    // 15-byte names could grow to 225 characters, so both loops check the room left.
    if (static_cast<uint8_t>(first[i]) == kLfacNameSecond) {
      for (uint32_t j = 0; j < len2 && n < sizeof composite - 1; ++j) composite[n++] = second[j];
    } else {
      composite[n++] = first[i];
    }
  }
  ExpandedField(composite, n, out->name1, 16);
  ExpandedField(second, len2, out->name2, 16);
  // The sub-record list.
  const DbKey list = getU32(r.bytes + kLfacSubListAt);
  uint8_t count = 0;
  if (list && dbReadAt(&count, list, 1)) {
    out->subCount = static_cast<uint8_t>(std::min<uint32_t>(count, kSubMaxEntries));
    for (uint32_t i = 0; i < out->subCount; ++i) {
      if (!dbReadAt(out->subs[i], list + 1 + i * kSubEntryBytes, kSubEntryBytes)) {
        // When an entry cannot be read, the list ends before it, so the entries counted were all
        // read in full.
        out->subCount = static_cast<uint8_t>(i);
        break;
      }
    }
  }
  // LfacSubRecKey refuses a record without this mark, so it must be set before the lookup below
  // and after the list has been filled.
  out->mark = kLfacMark;
  if (const DbKey flags = LfacSubRecKey(out, SUB_FLAGS)) {
    uint8_t w0[2];
    dbReadAt(w0, flags, 2);
    dbText6(getU16(w0) & 0x1FF, out->text);
  }
}

// Each entry is a kind byte followed by the key of the sub-record. Returns the key of the first
// match, or 0 if there is none or the record was not unpacked.
DbKey LfacSubRecKey(const LfacRec* lfac, uint8_t kind) {
  if (!lfac || lfac->mark != kLfacMark) return 0;
  for (uint32_t i = 0; i < lfac->subCount && i < kSubMaxEntries; ++i) {
    uint8_t k = lfac->subs[i][0];
    // Stored kinds 7 to 9 answer for 4 to 6, so an entry of kind 8 is found by asking for 5.
    // Asking for 7, 8 or 9 itself finds nothing.
    if (k >= 7 && k <= 9) k = static_cast<uint8_t>(k - 3);
    if (k == kind) return getU32(lfac->subs[i] + 1);
  }
  return 0;
}

// Fills the parts selected by the bits of parts and leaves the others as they were, so one
// LfacDetails can be completed over several calls.
void LfacUnpkDetails(const LfacRec* lfac, LfacDetails* details, uint32_t parts) {
  if (!lfac || !details || lfac->mark != kLfacMark) return;
  if (parts & LFAC_FLAGS) {
    uint8_t w[kFlagWordsBytes] = {};
    if (const DbKey flags = LfacSubRecKey(lfac, SUB_FLAGS)) dbReadAt(w, flags, kFlagWordsBytes);
    for (int i = 0; i < 4; ++i) details->flags[i] = getU16(w + 2 * i);
  }
  // Either bit rereads the runways and clears both end tables, so a call with LFAC_RUNWAYS alone
  // discards runway ends loaded earlier.
  if (parts & (LFAC_RUNWAYS | LFAC_RUNWAY_ENDS)) {
    std::memset(details->runways, 0, sizeof details->runways);
    std::memset(details->endsA, 0, sizeof details->endsA);
    std::memset(details->endsB, 0, sizeof details->endsB);
    details->runwayByte = 0;
    const DbKey key = LfacSubRecKey(lfac, SUB_RUNWAYS);
    uint8_t head = 0;
    if (key && dbReadAt(&head, key, 1)) {
      details->runwayByte = head;
      // The head byte holds the runway count in its low four bits and the stored size of the fixed
      // part in its high four.
      const uint32_t count = std::min<uint32_t>(head & 0x0F, kMaxRunways);
      const uint32_t size = head >> 4;
      // Kept in 64 bits so that adding sizes cannot wrap round to a low key; the loop stops once
      // it reaches kUserKeyBase.
      uint64_t at = uint64_t(key) + 1;
      for (uint32_t rw = 0; rw < count && at < kUserKeyBase; ++rw) {
        uint8_t* out = details->runways[rw];
        dbReadAt(out, static_cast<DbKey>(at), kRunwayFixedRead);
        const uint8_t b3 = out[3];
        // The position moves by the stored size, not by the number of bytes read above, because
        // the next part starts where the file says the fixed part ends.
        at += size;
        if (b3 & 0x80) {
          dbReadAt(out + kRunwayFixedRead, static_cast<DbKey>(at), kRunwayOptional);
          at += kRunwayOptional;
        }
        // Byte 3 tells what follows: 0xC8 means an optional part, one A key and two B keys. In the
        // file these are packed together, but in out the A keys start at 25 and the B keys at 37,
        // which leaves room for three each.
        const uint32_t nA = (b3 >> 3) & 3, nB = (b3 >> 5) & 3;
        for (uint32_t i = 0; i < nA; ++i, at += 4) dbReadAt(out + 25 + 4 * i, static_cast<DbKey>(at), 4);
        for (uint32_t i = 0; i < nB; ++i, at += 4) dbReadAt(out + 37 + 4 * i, static_cast<DbKey>(at), 4);
        if (parts & LFAC_RUNWAY_ENDS) {
          for (uint32_t i = 0; i < nA; ++i) dbReadAt(details->endsA[rw][i], getU32(out + 25 + 4 * i), kRunwayEndBytes);
          for (uint32_t i = 0; i < nB; ++i) dbReadAt(details->endsB[rw][i], getU32(out + 37 + 4 * i), kRunwayEndBytes);
        }
      }
    }
  }
  if (parts & LFAC_FREQS) {
    details->freqCount = 0;
    details->freqSize = 0;
    const DbKey key = LfacSubRecKey(lfac, SUB_FREQS);
    uint8_t head[2] = {};
    if (key && dbReadAt(head, key, 2)) {
      details->freqSize = head[1];
      for (uint32_t i = 0; i < head[0] && details->freqCount < kMaxLfacFreqs; ++i) {
        uint8_t entry[kFreqEntryBytes];
        // Entries are stepped by the size stored in the head, while kFreqEntryBytes are kept of
        // each. The first unreadable entry ends the list.
        if (!dbReadAt(entry, key + 2 + i * head[1], kFreqEntryBytes)) break;
        const uint32_t code = (getU32(entry + 3) >> 2) & 0xFFF;
        // Same selection as in EcomUnpk: the limit is 201 here and 200 there, but 200 is a
        // multiple of 5 and passes both.
        if (code < 201 || Com833Enabled || code % 5 == 0)
          std::memcpy(details->freqs[details->freqCount++], entry, kFreqEntryBytes);
      }
    }
  }
}

// ================================================================ approach blocks, procedure legs

int GetApprDataBlock(uint32_t n, uint8_t out[kApprBlockBytes]) {
  if (!out) return 0;
  std::memset(out, 0, kApprBlockBytes);
  const DbSectionEntry& row = dbSection(SEC_APPR_BLOCKS);
  if (!DatabaseValid() || row.type != SEC_APPR_BLOCKS) return 0;
  // The section row packs its length field: block count in the upper 16 bits, block size in the
  // low byte.
  const uint32_t count = row.length >> 16;
  const uint32_t size = row.length & 0xFF;
  // Blocks are numbered from 1, and 0 is taken as 1. With size 40, block 3 starts 80 bytes after
  // the section key.
  if (n == 0) n = 1;
  if (n > count) return 0;
  const uint64_t at = uint64_t(row.key) + uint64_t(n - 1) * size;
  if (at >= kUserKeyBase || !dbReadAt(out, static_cast<DbKey>(at), kApprBlockBytes)) return 0;
  // On a checksum mismatch the result is 0 but out still holds the bytes read, so callers must go
  // by the return value and not by the contents.
  return rt::crc32q(0, out, kApprBlockData) == getU32(out + kApprBlockCrcAt) ? 1 : 0;
}

uint32_t ProcLegRead(DbKey key, ProcLeg* leg) {
  *leg = ProcLeg{};
  leg->key = key;
  uint64_t at = key;
  bool ok = true;
  // Reads the next 1, 2 or 4 bytes and moves on. The first failure makes every later call return 0
  // without reading, so the fields below need no checks of their own.
  auto take = [&](uint32_t n) -> uint32_t {
    uint8_t b[4] = {};
    if (!ok || at + n > kUserKeyBase || !dbReadAt(b, static_cast<DbKey>(at), n)) {
      ok = false;
      return 0;
    }
    at += n;
    return n == 1 ? b[0] : n == 2 ? getU16(b) : getU32(b);
  };
  leg->w = static_cast<uint16_t>(take(2));
  // The flag bytes come before the data fields because their bits decide which fields are stored.
  // The order of the reads is the order in the file and must not change. A word of 0x0120 with
  // flag byte 0x08 takes 2 + 1 + 4 + 4 = 11 bytes.
  if (leg->w & 0x20) leg->b2 = static_cast<uint8_t>(take(1));
  if (leg->w & 0x40) leg->b3 = static_cast<uint8_t>(take(1));
  if (leg->w & 0x80) leg->b4 = static_cast<uint8_t>(take(1));
  const uint16_t w = leg->w;
  if (w & 0x0100) leg->fix = take(4);
  if (w & 0x0200) leg->altitude = static_cast<uint16_t>(take(2));
  if (w & 0x0400) leg->unused7 = static_cast<uint16_t>(take(2));
  if (w & 0x0800) leg->hold = static_cast<uint16_t>(take(2));
  if (w & 0x1000) leg->course = static_cast<uint16_t>(take(2));
  if (w & 0x2000) leg->rho = static_cast<uint16_t>(take(2));
  if (w & 0x4000) leg->theta = static_cast<uint16_t>(take(2));
  if (leg->b2 & 0x08) leg->navaid = take(4);
  if (leg->b3 & 0x01) leg->fix2 = take(4);
  if (leg->b3 & 0x02) leg->value14 = static_cast<uint16_t>(take(2));
  if (leg->b3 & 0x10) leg->value15 = static_cast<uint16_t>(take(2));
  if (leg->b3 & 0x20) leg->value16 = static_cast<uint8_t>(take(1));
  if (leg->b3 & 0x40) leg->runway = static_cast<uint8_t>(take(1));
  if (leg->b3 & 0x80) leg->varNavaid = take(4);
  if (leg->b4 & 0x01) leg->unused19 = static_cast<uint8_t>(take(1));
  if (leg->b4 & 0x02) leg->value20 = static_cast<uint8_t>(take(1));
  if (leg->b4 & 0x04) leg->altitude2 = static_cast<uint16_t>(take(2));
  // Returns the size of the leg, by which ProcLegUnpk finds the next one. On 0 the leg may be
  // partly filled and must not be used.
  return ok ? static_cast<uint32_t>(at - key) : 0;
}

// Appends one list of legs per call. Start with reset set; further calls add lists until
// kProcLists are taken, after which the result is 0.
int ProcLegUnpk(DbKey key, ProcLegList* list, int reset) {
  if (!list) return 0;
  if (reset) {
    list->lists = 0;
    for (auto& c : list->counts) c = 0;
  } else if (list->lists >= kProcLists) {
    return 0;
  }
  const uint32_t index = list->lists;
  // Key 0 stands for an absent part. It still uses up a list with no legs, so later parts keep
  // their place in counts.
  if (key != 0 && DatabaseValid()) {
    bool ended = false;
    // All lists share the one legs array, so the limit applies to their total and a long first
    // list leaves less room for the next.
    while (list->total() < kProcLegMax) {
      ProcLeg leg;
      const uint32_t n = ProcLegRead(key, &leg);
      if (n == 0) break;  // the chain runs out of the image
      list->legs[list->total()] = leg;
      // Counted after the leg is stored: total() gives the slot to write, so raising the count
      // first would leave a gap.
      ++list->counts[index];
      key += n;
      if (leg.b3 & kLegEndBit) {
        ended = true;
        break;
      }
    }
    // A chain without an end bit keeps the legs read so far. It is traced, and the call still
    // returns 1.
    if (!ended) rt::dbgTrace(1, "F000", kSource, __LINE__, "ProcLegUnpk list %u cut at %u legs", index, list->total());
  }
  ++list->lists;
  return 1;
}

// ================================================================ airspaces

DbKey AirspaceRecAddr(uint32_t n) {
  const DbSectionEntry& row = dbSection(SEC_AIRSPACE_INDEX);
  // The product is formed in 64 bits so that a huge n cannot wrap and pass the test. A section of
  // 40 bytes holds ten keys, so n may be at most 9.
  if (!DatabaseValid() || row.type != SEC_AIRSPACE_INDEX || (uint64_t(n) + 1) * 4 > row.length) return 0;
  uint8_t b[4];
  if (!dbReadAt(b, row.key + n * 4, 4)) return 0;
  return getU32(b);
}

void AirspaceGetRec(uint32_t n, uint8_t out[kAirspaceRecBytes]) {
  if (!out) return;
  std::memset(out, 0, kAirspaceRecBytes);
  if (!DatabaseValid()) return;
  const DbKey key = AirspaceRecAddr(n);
  if (key == 0 || !dbReadAt(out, key, kAirspaceHead)) {
    std::memset(out, 0, kAirspaceRecBytes);
    return;
  }
  // Stored as the length less one: a field value of 4 means 5 characters, and the range is 1 to
  // 16.
  const uint32_t nameLength = ((getU32(out) >> 16) & 0x0F) + 1;
  char raw[16 + 1] = {};
  dbReadAt(raw, key + kAirspaceHead, nameLength);
  // The expanded name may be twice as long as the stored one: the field holds 16 characters.
  char name[17];
  ExpandedField(raw, nameLength, name, 16);
  // ExpandedField pads with blanks to 16, and these are taken off again so that the stored name
  // ends at its last visible character.
  std::size_t len = std::strlen(name);
  while (len > 0 && name[len - 1] == ' ') --len;
  std::memcpy(out + kAirspaceNameAt, name, len);
  out[kAirspaceNameAt + len] = 0;
  const DbSectionEntry& extra = dbSection(SEC_AIRSPACE_EXTRA);
  if (extra.type == SEC_AIRSPACE_EXTRA) {
    // The low byte of the section's length is the size of an entry; the first byte of entry n is
    // kept.
    const uint64_t at = uint64_t(extra.key) + uint64_t(n) * (extra.length & 0xFF);
    if (at < kUserKeyBase) dbReadAt(out + kAirspaceExtraAt, static_cast<DbKey>(at), 1);
  }
}

// ================================================================ generic unpacking

void GenUnpk(const DbKey* pKey, WptInfo* info) {
  if (!info) return;
  *info = WptInfo{};
  info->flag = 1;
  if (dbInitialised() && pKey) {
    info->type = GetWptIdentPos(pKey, info->ident, &info->lat, &info->lon);
    switch (info->type) {
      case WPT_INTERSECTION:
      case WPT_INTERSECTION_B: {
        IntersInfo x;
        IntersUnpk(pKey, &x, 0);
        info->flag = x.flag10;
        info->value = x.flag9;
        std::memcpy(info->table, x.text, 7);
        break;
      }
      case WPT_AIRPORT: {
        LfacRec a;
        LfacUnpk(pKey, &a);
        uint8_t w[kFlagWordsBytes] = {};
        if (const DbKey flags = LfacSubRecKey(&a, SUB_FLAGS)) dbReadAt(w, flags, kFlagWordsBytes);
        // The flag is bit 0 of the third flag word; without a flags sub-record the zeroed buffer
        // gives 0.
        info->flag = getU16(w + 4) & 1;
        std::memcpy(info->table, a.text, 7);
        std::memcpy(info->text1, a.name1, 17);
        std::memcpy(info->text2, a.name2, 17);
        break;
      }
      case WPT_VOR: {
        VorInfo v;
        VorUnpk(pKey, &v, 0);
        info->flag = v.flagB0;
        std::memcpy(info->table, v.text, 7);
        std::memcpy(info->text1, v.name, 17);
        break;
      }
      case WPT_NDB: {
        NdbInfo x;
        NdbUnpk(pKey, &x, 0);
        info->flag = x.flagA10;
        std::memcpy(info->table, x.text, 7);
        std::memcpy(info->text1, x.name, 17);
        break;
      }
      case WPT_NAVAID: break;
      case WPT_USER: info->flag = 0; break;
      default:
        rt::dbgTrace(1, "F000", kSource, __LINE__, "GenUnpk unknown type %d\n\r", static_cast<int>(info->type));
        break;
    }
  }
  // The terminators must be in place before the padding, because BlankPad measures the text with
  // strlen.
  info->ident[6] = 0;
  info->text1[16] = 0;
  info->text2[16] = 0;
  info->table[7] = 0;
  BlankPad(info->ident, 6);
  BlankPad(info->text1, 16);
  BlankPad(info->text2, 16);
}

// Copies the whole field with its terminator, so dst must be as large as the field chosen. Any
// other which leaves dst unchanged.
void WptInfoPickText(int which, char* dst, const WptInfo* info) {
  if (!dst || !info) return;
  switch (which) {
    case 0: std::memcpy(dst, info->ident, sizeof info->ident); break;
    case 1: std::memcpy(dst, info->text1, sizeof info->text1); break;
    case 2: std::memcpy(dst, info->text2, sizeof info->text2); break;
    default: break;
  }
}

}  // namespace db
