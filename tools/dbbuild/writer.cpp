/*
 * Turns the parsed sources into the finished database image, a byte vector whose objects refer to
 * each other by their offset in it. Builder collects waypoint records in memory, writes them by
 * grid cell, and then adds procedures, airport details, airways, airspace and tables behind them.
 * A reference is written as zeros with a label and filled in at the end, so an object may point to
 * one written later. Each section adds a row to a directory, which closes the image together with
 * a checksum. The steps of run() depend on their order, since later ones use record indexes,
 * labels and text numbers of earlier ones.
 */
#include "writer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <unordered_map>

#include "database/db_format.h"
#include "layout.h"
#include "parsers.h"
#include "runtime/crc32.h"
#include "wmm.h"

namespace dbb {

using namespace db;

// ================================================================ small helpers
int32_t lat24(double deg) {
  // A half circle is 2^23 units, so 45 degrees gives 2097152 and a pole 4194304. A latitude beyond
  // a pole is held at the pole.
  double v = std::round(deg * 8388608.0 / 180.0);
  v = std::clamp(v, -4194304.0, 4194304.0);
  return static_cast<int32_t>(v);
}

int32_t lon24(double deg) {
  // 180 degrees gives 8388608, one more than 24 signed bits hold, and becomes -8388608, the same
  // meridian. The remainder of a negative number is negative in C++, hence the second addition
  // before the last remainder.
  long long v = std::llround(deg * 8388608.0 / 180.0);
  v = ((v + 8388608) % 16777216 + 16777216) % 16777216 - 8388608;  // wrap into -2^23 .. 2^23 - 1
  return static_cast<int32_t>(v);
}

// Keeps the top 8 of the 24 bits, so a grid cell is 65536 units or 1.40625 degrees wide. The shift
// rounds down, not toward zero: position -1 lies in cell -1, and 47 degrees north lies in cell 33.
static int cellOf24(int32_t v24) { return v24 >> 16; }

namespace {

// The letters of the unit's character set nearest to an accented Latin letter (U+00C0 to U+017F,
// and the comma-below S and T of U+0218 to U+021B); "" for a character that has none.
const char* plainLetters(uint32_t cp) {
  // Indexed by cp - 0xC0. The two empty entries are the multiplication and division signs, which
  // lie among the letters in Latin-1.
  static const char* const latin1[64] = {
      "A", "A", "A", "A", "A", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I", "I",   // U+00C0
      "D", "N", "O", "O", "O", "O", "O",  "",  "O", "U", "U", "U", "U", "Y", "TH", "SS",  // U+00D0
      "A", "A", "A", "A", "A", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I", "I",   // U+00E0
      "D", "N", "O", "O", "O", "O", "O",  "",  "O", "U", "U", "U", "U", "Y", "TH", "Y"};  // U+00F0
  // A run needs no start because the table is searched upward and the first run whose last is not
  // below the code point wins: 0x141 passes 0x138 and stops at 0x142, "L". The runs must therefore
  // stay in ascending order.
  struct Span {
    uint32_t last;
    const char* text;
  };
  // Latin Extended-A in runs of one base letter, each up to its last code point.
  static const Span extA[] = {{0x105, "A"}, {0x10D, "C"}, {0x111, "D"}, {0x11B, "E"}, {0x123, "G"}, {0x127, "H"},
                              {0x131, "I"}, {0x133, "IJ"}, {0x135, "J"}, {0x138, "K"}, {0x142, "L"}, {0x14B, "N"},
                              {0x151, "O"}, {0x153, "OE"}, {0x159, "R"}, {0x161, "S"}, {0x167, "T"}, {0x173, "U"},
                              {0x175, "W"}, {0x178, "Y"}, {0x17E, "Z"}, {0x17F, "S"}};
  if (cp >= 0xC0 && cp <= 0xFF) return latin1[cp - 0xC0];
  if (cp >= 0x100 && cp <= 0x17F)
    for (const Span& sp : extA)
      if (cp <= sp.last) return sp.text;
  if (cp == 0x218 || cp == 0x219) return "S";
  if (cp == 0x21A || cp == 0x21B) return "T";
  return "";
}

// The code point of the UTF-8 sequence at s[i] and its length; a byte that starts no valid
// sequence stands for itself (Latin-1 text).
uint32_t codePointAt(const std::string& s, size_t i, size_t& len) {
  // char may be signed, so bytes above 0x7F are read as unsigned before any comparison.
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned c = b(i);
  len = 1;
  // The sequence length follows from the lead byte. Continuation bytes and the values 0xC0, 0xC1
  // and 0xF5 up cannot start a sequence and give 1, as plain ASCII does.
  size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 1;
  if (n == 1 || i + n > s.size()) return c;
  // The shifted mask strips the length bits of the lead byte. For 0xC3 0xA9, n is 2, the mask 0x1F
  // leaves 3, and 3 << 6 | 0x29 gives 0xE9, which plainLetters turns into "E".
  uint32_t cp = c & (0x7Fu >> n);
  for (size_t k = 1; k < n; ++k) {
    // len is still 1 here, so the caller steps over the lead byte alone and reads the following
    // byte afresh.
    if ((b(i + k) & 0xC0) != 0x80) return c;
    cp = cp << 6 | (b(i + k) & 0x3Fu);
  }
  len = n;
  return cp;
}

}  // namespace

// Reduces text to upper case and the codes 32 to 90, with single blanks between words and none at
// the ends, so "Zürich  (new) " becomes "ZURICH (NEW)". The result may be empty, which callers
// that need a name must handle. The codes left unused are what compressText takes for letter
// pairs, so text has to pass here before it is compressed.
std::string cleanText(const std::string& s) {
  std::string out;
  auto put = [&](char c) {
    // Drops a blank at the start or after another blank. A blank at the end can still get in and
    // is removed after the loop.
    if (c == ' ' && (out.empty() || out.back() == ' ')) return;
    out.push_back(c);
  };
  for (size_t i = 0; i < s.size();) {
    size_t len = 1;
    const uint32_t cp = codePointAt(s, i, len);
    i += len;
    if (cp >= 0x80) {
      const char* plain = plainLetters(cp);
      // A character without a plain form becomes a blank, so that the words on its two sides do
      // not run together.
      if (!*plain) put(' ');
      for (; *plain; ++plain) put(*plain);
      continue;
    }
    char c = static_cast<char>(cp);
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c < 32 || c > 90) c = ' ';
    put(c);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Entries 0 to 30 become codes 1 to 31 and entries 31 to 194 become 91 to 254. That steps around
// 32 to 90, the characters of cleaned text, and leaves out 0, which ends strings in the text
// tables, and 255, which marks the second name inside an airport name.
static uint8_t specialCode(size_t entry) {
  return static_cast<uint8_t>(entry < 31 ? entry + 1 : entry + 60);
}

// Replaces letter pairs by one-byte codes, from left to right and without looking ahead: with "AB"
// and "BC" in the table, "ABC" becomes the code of "AB" and a plain C. An empty table leaves the
// text as it is. The last character has no partner and is copied.
std::string compressText(const std::string& s, const std::vector<std::string>& table) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (i + 1 < s.size()) {
      auto it = std::find(table.begin(), table.end(), s.substr(i, 2));
      if (it != table.end()) {
        out.push_back(static_cast<char>(specialCode(static_cast<size_t>(it - table.begin()))));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
    ++i;
  }
  return out;
}

// Undoes compressText with the same table. A code beyond the end of the table gives two blanks, so
// the text keeps the width it would have with a full table.
std::string expandText(const std::string& s, const std::vector<std::string>& table) {
  std::string out;
  for (unsigned char c : s) {
    size_t e = SIZE_MAX;
    if (c >= 1 && c < 32) e = c - 1u;
    else if (c >= 91 && c <= 254) e = c - 60u;
    if (e != SIZE_MAX && e < table.size()) out += table[e];
    else if (e != SIZE_MAX) out += "  ";
    else out.push_back(static_cast<char>(c));
  }
  return out;
}

// Compares the first n characters with digits after letters: adding 0x31 moves '0' from 0x30 to
// 0x61, above 'Z' at 0x5A, so "AZ" comes before "A1". A string that ends early counts as zero
// bytes there, which sort before everything else. The name lists of emitIndex are sorted by this
// order, not by that of std::string.
int identCompare(const std::string& a, const std::string& b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    unsigned ca = i < a.size() ? static_cast<unsigned char>(a[i]) : 0u;
    unsigned cb = i < b.size() ? static_cast<unsigned char>(b[i]) : 0u;
    if (ca < 128 && ca >= '0' && ca <= '9') ca += 0x31;
    if (cb < 128 && cb >= '0' && cb <= '9') cb += 0x31;
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return 0;
}

// Gives exactly n characters: a longer text is cut and a shorter one filled with blanks.
std::string padTo(const std::string& s, size_t n) {
  std::string r = s.substr(0, std::min(n, s.size()));
  r.resize(n, ' ');
  return r;
}

namespace {

constexpr double kPi = 3.14159265358979323846;

// Great-circle distance on a sphere of 60 nm to the degree. For equal or nearly equal points
// rounding can lift the cosine just above 1, where acos gives NaN, so it is clamped first.
double distNm(LatLon a, LatLon b) {
  double la1 = a.lat * kPi / 180, la2 = b.lat * kPi / 180, dl = (b.lon - a.lon) * kPi / 180;
  double c = std::sin(la1) * std::sin(la2) + std::cos(la1) * std::cos(la2) * std::cos(dl);
  return std::acos(std::clamp(c, -1.0, 1.0)) * 180 / kPi * 60;
}

// The initial bearing of the great circle from a to b, clockwise from true north, from 0 up to
// 360. It changes along the way, so the bearing back from b is in general not exactly 180 degrees
// off.
double bearingDeg(LatLon a, LatLon b) {
  double la1 = a.lat * kPi / 180, la2 = b.lat * kPi / 180, dl = (b.lon - a.lon) * kPi / 180;
  double y = std::sin(dl) * std::cos(la2);
  double x = std::cos(la1) * std::sin(la2) - std::sin(la1) * std::cos(la2) * std::cos(dl);
  double d = std::atan2(y, x) * 180 / kPi;
  return d < 0 ? d + 360 : d;
}

// Lower-case letters, blanks and an empty identifier are refused here, not converted. Callers
// leave such an object out.
bool validIdent(const std::string& s, size_t max) {
  if (s.empty() || s.size() > max) return false;
  for (char c : s)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

// Asphalt or concrete: apt.dat surface codes 1 and 2, and the shades of them that version 1200
// adds (20-38 asphalt, 50-57 concrete).
bool hardSurface(int code) { return code == 1 || code == 2 || (code >= 20 && code <= 38) || (code >= 50 && code <= 57); }

// The number of a runway end by its name ("09L" 9, suffix 1 for L, 2 R, 3 C, 4 T), or by the
// bearing of the runway from it when the name has no digits.
int runwayNumberOf(const std::string& name, double bearing, int& suffix) {
  suffix = 0;
  // At most two leading digits are read, so "9L" gives 9 with suffix 1 and "27" gives 27 with
  // suffix 0.
  size_t i = 0;
  int num = 0;
  while (i < name.size() && i < 2 && name[i] >= '0' && name[i] <= '9') num = num * 10 + (name[i++] - '0');
  if (i == 0) {
    // A bearing of 274 gives runway 27. One of 3 rounds to 0 and becomes 36, since there is no
    // runway 0.
    num = static_cast<int>(std::lround(bearing / 10.0));
    if (num <= 0) num += 36;
    if (num > 36) num -= 36;
    return num;
  }
  if (i < name.size()) {
    char c = name[i];
    suffix = c == 'L' ? 1 : c == 'R' ? 2 : c == 'C' ? 3 : c == 'T' ? 4 : 0;
  }
  return num;
}

// The runways of an airport as the database lists them: longest first, at most 15, each from its
// lower-numbered end (02L before 20R), which the unit takes as a runway's first end and names it
// by; the open data lists either end first.
std::vector<Runway> storedRunways(const Airport& a) {
  std::vector<Runway> rw;
  // Works on copies, because the ends may be swapped and the source airport must stay as it was
  // read. emitAirportDetails writes this list and emitPart stores indexes into it, so both have to
  // get it from here.
  for (Runway r : a.runways) {
    int suffix = 0;
    const int first = runwayNumberOf(r.ends[0].name, bearingDeg(r.ends[0].threshold, r.ends[1].threshold), suffix);
    const int second = runwayNumberOf(r.ends[1].name, bearingDeg(r.ends[1].threshold, r.ends[0].threshold), suffix);
    // The suffix plays no part, and ends with equal numbers stay in the order of the source.
    if (first > second) std::swap(r.ends[0], r.ends[1]);
    rw.push_back(std::move(r));
  }
  // A stable sort keeps runways of equal length in source order, so every call for an airport
  // gives the same list and the same indexes. The length does not depend on which end comes first.
  std::stable_sort(rw.begin(), rw.end(), [](const Runway& x, const Runway& y) {
    return distNm(x.ends[0].threshold, x.ends[1].threshold) > distNm(y.ends[0].threshold, y.ends[1].threshold);
  });
  if (rw.size() > kMaxRunways) rw.resize(kMaxRunways);
  return rw;
}

// ---------------------------------------------------------------- image with labels
// A label is a place in the image whose key is known once the object is emitted; references to
// it are patched at the end.
struct Blob {
  std::vector<uint8_t> b;
  std::vector<std::pair<uint32_t, int>> refs;  // (offset in blob, label)
  void u8(uint32_t v) { b.push_back(static_cast<uint8_t>(v)); }
  // Low byte first. The wider numbers are built on this, so the image is little-endian whatever
  // machine the builder runs on.
  void u16(uint32_t v) { u8(v), u8(v >> 8); }
  void u24(uint32_t v) { u8(v), u8(v >> 8), u8(v >> 16); }
  void u32(uint32_t v) { u16(v), u16(v >> 16); }
  void f64(double d) {
    // Copies the bit pattern of the double into an integer, whose bytes are then written by
    // shifting and so do not depend on the byte order of the host.
    uint64_t v;
    std::memcpy(&v, &d, 8);
    for (int i = 0; i < 8; ++i) u8(static_cast<uint32_t>(v >> (8 * i)));
  }
  // Writes four zero bytes and remembers where they are, counted from the start of the blob.
  // Image::emit turns that into a place in the image, and Image::resolve puts the key there.
  void ref(int label) {
    refs.emplace_back(static_cast<uint32_t>(b.size()), label);
    u32(0);
  }
  // Fills a field of exactly n bytes: longer text is cut, and shorter text is followed by the pad
  // character.
  void text(const std::string& s, size_t n, char pad) {
    for (size_t i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(i < s.size() ? s[i] : pad));
  }
  void raw(const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }
  uint32_t size() const { return static_cast<uint32_t>(b.size()); }
};

// The growing database image. An offset in it is the key of the object that starts there, so bytes
// may be appended or overwritten in place, but nothing may be inserted or removed in front of an
// object that has been placed.
class Image {
 public:
  std::vector<uint8_t> b;
  // The key of each label, or -1 until it is placed. 64 bits keep -1 apart from all 32-bit
  // offsets.
  std::vector<int64_t> labelKey;
  std::vector<std::pair<uint32_t, int>> fixups;

  int newLabel() {
    labelKey.push_back(-1);
    return static_cast<int>(labelKey.size() - 1);
  }
  uint32_t here() const { return static_cast<uint32_t>(b.size()); }
  // Takes the current end of the image as the key, so it has to run directly before the object is
  // emitted. Anything emitted in between would be what the label points to.
  void place(int label) { labelKey[static_cast<size_t>(label)] = here(); }
  // Appends the blob and moves its reference offsets by the place where it starts: a reference at
  // 4 in a blob that lands at 1000 is patched at 1004.
  uint32_t emit(const Blob& x) {
    uint32_t at = here();
    b.insert(b.end(), x.b.begin(), x.b.end());
    for (auto& r : x.refs) fixups.emplace_back(at + r.first, r.second);
    return at;
  }
  // Emits x under a new label placed at its start.
  int emitLabelled(const Blob& x) {
    const int label = newLabel();
    place(label);
    emit(x);
    return label;
  }
  // Runs once all objects stand. A label without a place means that a builder step was left out or
  // ran at the wrong time, so it stops the build instead of leaving a zero key in the image.
  void resolve() {
    for (auto& [at, label] : fixups) {
      int64_t k = labelKey[static_cast<size_t>(label)];
      if (k < 0) throw std::logic_error("database builder: a reference was never placed");
      putU32(&b[at], static_cast<uint32_t>(k));
    }
  }
};

// The index of name (padded to width) in a procedure block's name list, appended when new.
uint32_t nameSlot(std::vector<std::string>& names, const std::string& name, size_t width) {
  // Names are compared after padding and cutting, so two names that differ only beyond width share
  // one slot.
  const std::string p = padTo(name, width);
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == p) return static_cast<uint32_t>(i);
  names.push_back(p);
  return static_cast<uint32_t>(names.size() - 1);
}

// A procedure block: the counts of records and names, the record references, the names.
Blob procBlock(const std::vector<int>& recLabels, const std::vector<std::string>& names, size_t width) {
  // References come before names, so the names start at 2 + 4 * records, and with a fixed width
  // each name is found from its slot number alone.
  Blob blk;
  blk.u8(static_cast<uint32_t>(recLabels.size()));
  blk.u8(static_cast<uint32_t>(names.size()));
  for (int l : recLabels) blk.ref(l);
  for (auto& n : names) blk.text(n, width, ' ');
  return blk;
}

// ---------------------------------------------------------------- records of the grid
struct Rec {
  int type = 0;
  int32_t la = 0, lo = 0;  // 24-bit position
  // -1 until a label is given, either where the record is made or at the end of makeWaypoints.
  // emitCells places it, so a record must have one by then.
  int label = -1;
  Blob body;               // after the header, before the key list
  std::vector<int> keyList;  // slot labels of the airways through the point
  std::string ident;       // identifier as GenUnpk shows it (unpadded)
  std::string text1, text2;  // first and second texts (16 characters, as shown)
  LatLon pos;
  // Airports are 0, fixes 1, VORs 2, NDBs 3, tunable records 4, airspace boundaries 5, map-scan
  // references 6 and communication facilities 7.
  int sort = 0;            // order inside a cell
  bool onAirway = false;
};

// lat and lon are cell numbers from cellOf24, not degrees. The type has no equality test, so the
// code takes two cells as equal when neither is less than the other.
struct Cell {
  int lat, lon;
  bool operator<(const Cell& o) const { return lat != o.lat ? lat < o.lat : lon < o.lon; }
};

// One directory row. The length field holds bytes for most sections, but for the airspace extras
// and the approach blocks it packs the number of entries above 16 bits and the entry size below
// them.
struct DirRow {
  uint8_t type;
  uint32_t key, length;
};

// Holds the state of one build and is used once: run() moves the image and the result out of it.
// Records in recs_ are referred to by index from several maps and lists, so the vector is only
// appended to and is not sorted or thinned out.
class Builder {
 public:
  explicit Builder(const Sources& s) : src_(s), meta_(s.meta) {}
  BuildResult run();

 private:
  // A reference, not a copy: the sources must outlive the builder.
  const Sources& src_;
  const DbMeta& meta_;
  BuildResult res_;
  Image img_;
  std::vector<DirRow> dir_;
  std::vector<Rec> recs_;
  double year_ = 2025;
  // The class mask of the database. run() sets it, and emitCells writes it into the header of each
  // record.
  uint16_t cls_ = 1;

  // 6-character table
  std::vector<std::string> text6_{"      "};
  // Finds a text by its unpadded form. The first entry of text6_, six blanks, is not in here and
  // stands for no text.
  std::map<std::string, int> text6Index_;
  // Airports with their country text, by whole-degree cell (rounded down). makeWaypoints fills it
  // before anything asks regionTextAt for the nearest one.
  std::map<std::pair<int, int>, std::vector<std::pair<LatLon, std::string>>> prefixGrid_;

  // name tables
  std::vector<std::string> qualTexts_;
  // The numbers start at 1, because 0 in a frequency entry means that it has no text.
  std::map<std::string, int> qualIndex_;
  // One entry in each list for every communication facility, without looking for repeats. A
  // facility record refers to them by number from 1.
  std::vector<std::string> names23_, names24_;

  // lookups
  std::unordered_multimap<std::string, size_t> wptByIdent_;  // types 1, 3, 4
  std::map<std::string, size_t> airportRec_;                 // airport ident -> rec index
  std::map<std::string, size_t> airportSrc_;                 // airport ident -> source index
  std::vector<std::vector<std::pair<int, int>>> runwayEndRecs_;  // per airport: (runway, end) of ILS records
  std::map<int, int> gridAlt_;                                // 1-degree cell -> feet

  void warn(const std::string& w) { res_.warnings.push_back(w); }
  void section(uint8_t type, uint32_t key, uint32_t length) { dir_.push_back({type, key, length}); }
  // Emits the blob and enters it in the directory. UINT32_MAX stands for the usual case, where the
  // length field is the size in bytes; the other sections pass their own packed value.
  uint32_t emitSection(uint8_t type, const Blob& b, uint32_t lengthField = UINT32_MAX) {
    uint32_t k = img_.emit(b);
    section(type, k, lengthField == UINT32_MAX ? b.size() : lengthField);
    return k;
  }

  int text6Of(const std::string& t);
  int regionTextAt(LatLon p);
  // Expands the stored bytes again instead of using the source name, so the identifier index is
  // sorted by what the compressed, possibly shortened, name will show.
  std::string displayName(const std::string& compressed) const {
    return padTo(expandText(compressed, meta_.specialChars), 16);
  }
  // The limit counts compressed bytes, so 15 bytes can hold up to 30 characters. Cutting cannot
  // split a letter pair, because a pair is a single byte here. The result may be empty.
  std::string packName(const std::string& raw, size_t maxBytes) const {
    std::string c = compressText(cleanText(raw), meta_.specialChars);
    return c.substr(0, std::min(maxBytes, c.size()));
  }
  int declTenths(LatLon p, int& kind);
  void noteElevation(LatLon p, int ft);
  int16_t geoidFeet(LatLon p) const;

  void smallSections();
  void makeWaypoints();
  void makeAirways();
  void makeAirspace();
  void makeComms();
  void emitCells();
  void emitAirportDetails();
  void emitProcedures();
  void emitIndex();
  void emitGridAltitude();
  void emitMagModel();
  void emitTables();
  void finish();

  // -1 marks an airport that was left out; emitAirportDetails passes over it.
  std::vector<int> subListLabel_;        // per source airport
  std::vector<int> tunableLabelOfNav_;   // per source navaid: label of its type-5 record (or -1)
  std::vector<int> recOfNav_;            // per source navaid: rec index of its VOR/NDB record
  std::vector<int> fixRec_;              // per source fix: rec index
  // One unbroken run of an airway. recs and slotLabels have an entry for each point, level and
  // base one for each segment, so these two are one shorter: entry i belongs to the segment from
  // point i to point i + 1.
  struct AirwayChain {
    std::string name;
    std::vector<size_t> recs;
    std::vector<int> level, base;
    std::vector<int> slotLabels;
  };
  std::vector<AirwayChain> chains_;
  std::vector<int> airspaceLabels_;
  std::map<Cell, std::vector<int>> airspaceCells_;
  std::vector<std::vector<std::pair<int, int>>> procLabels_;  // per airport source: (kind, label)
  std::vector<std::array<uint8_t, 44>> apprBlocks_;
  // A runway-transition key inside a blob that is not emitted yet, so offset counts from the start
  // of the blob.
  struct PendingShift {
    int offset, label, bit;
  };
  std::vector<PendingShift> rwyTransFixups_;
  // The same key once its blob stands in the image. It is stored shifted left by one with a flag
  // in bit 0, which Image::resolve cannot write, so finish() fills these in on its own.
  struct ShiftedRef {
    uint32_t at;
    int label, bit;
  };
  std::vector<ShiftedRef> shiftedRefs_;

  int procFix(const std::string& ident, LatLon near, const std::string& file, int line);
  std::map<size_t, int> endRecLabels_;  // localizer navaid -> its runway-end record
  // The label of a localizer's runway-end record, made on first request. Procedure legs ask for it
  // before emitAirportDetails writes the record, and both must get the same label.
  int endRecLabel(size_t navIndex) {
    auto it = endRecLabels_.find(navIndex);
    if (it != endRecLabels_.end()) return it->second;
    return endRecLabels_[navIndex] = img_.newLabel();
  }
  int emitPart(const ProcPart& part, const Airport& apt, LatLon at, const std::string& file);
  void emitAirwaySlots();
  void emitAirspaceRecords();
  void emitAirportProcs(const AirportProcs& ap, size_t airportIndex);
};

// Returns the number of a six-character text and adds it when it is new. The number goes into
// nine-bit fields with flags directly above, so there are at most 512 texts. Once the table is
// full, new texts get 0, which shows as no text.
int Builder::text6Of(const std::string& t) {
  auto it = text6Index_.find(t);
  if (it != text6Index_.end()) return it->second;
  if (text6_.size() >= 512) return 0;
  int i = static_cast<int>(text6_.size());
  text6_.push_back(padTo(t, 6));
  text6Index_[t] = i;
  return i;
}

// The country text of the nearest airport with a four-letter ICAO code (within about 2 degrees).
int Builder::regionTextAt(LatLon p) {
  int cy = static_cast<int>(std::floor(p.lat)), cx = static_cast<int>(std::floor(p.lon));
  double best = 1e9;
  const std::string* bestText = nullptr;
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) {
      auto it = prefixGrid_.find({cy + dy, cx + dx});
      if (it == prefixGrid_.end()) continue;
      for (auto& [q, t] : it->second) {
        // Squared degrees serve only to rank the candidates. A degree of longitude is shorter than
        // one of latitude, which the factor 0.5 allows for roughly: it is the exact value at 45
        // degrees.
        double d = (q.lat - p.lat) * (q.lat - p.lat) + (q.lon - p.lon) * (q.lon - p.lon) * 0.5;
        if (d < best) best = d, bestText = &t;
      }
    }
  // Without an airport near enough the result is 0, the blank text. Otherwise the text enters the
  // table here, on its first use.
  return bestText ? text6Of(*bestText) : 0;
}

// Magnitude in tenths of a degree, with the sign moved into kind: -3.27 gives 33 and kind 1.
// Exactly zero, which is also what a missing model gives, counts as east.
int Builder::declTenths(LatLon p, int& kind) {
  double d = declinationDeg(src_.mag, year_, p.lat, p.lon);
  int t = static_cast<int>(std::lround(std::fabs(d) * 10));
  // The callers pack the value into ten bits, so it must not exceed 1023.
  if (t > 1023) t = 1023;
  kind = d < 0 ? 1 : 2;  // 1 west, 2 east
  return t;
}

// Geoid height in feet at a position (bilinear between the table's whole-degree nodes), or
// kGeoidNone without a table.
int16_t Builder::geoidFeet(LatLon p) const {
  const auto& g = src_.geoidCm;
  if (g.size() != 181u * 360u) return kGeoidNone;
  // Row 0 of the table is latitude 90 and the rows run south; the columns run east from 0.
  // Latitude 47.25 gives row 42.75, that is a quarter of row 42 (48 degrees) and three quarters of
  // row 43 (47 degrees).
  double row = 90.0 - p.lat, col = p.lon < 0 ? p.lon + 360.0 : p.lon;
  // r0 stops at 179 so that row r0 + 1 exists. At the south pole fr is then 1 and the last row
  // alone counts. The column after 359 is column 0 again.
  int r0 = std::clamp(static_cast<int>(std::floor(row)), 0, 179), c0 = static_cast<int>(std::floor(col)) % 360;
  double fr = std::clamp(row - r0, 0.0, 1.0), fc = col - std::floor(col);
  auto at = [&](int r, int c) { return static_cast<double>(g[static_cast<size_t>(r) * 360 + static_cast<size_t>((c + 360) % 360)]); };
  double cm = at(r0, c0) * (1 - fr) * (1 - fc) + at(r0, c0 + 1) * (1 - fr) * fc + at(r0 + 1, c0) * fr * (1 - fc) +
              at(r0 + 1, c0 + 1) * fr * fc;
  // The table is in centimetres and a foot is 30.48 of them, so 4800 cm gives 157 feet.
  return static_cast<int16_t>(std::lround(cm / 30.48));
}

void Builder::noteElevation(LatLon p, int ft) {
  // Packs the whole-degree cell into one number that emitGridAltitude takes apart again: latitude
  // 47.4 and longitude 8.5 give 137 * 400 + 188 = 54988. A longitude adds at most 360, so 400 to a
  // row keeps the rows apart.
  int key = static_cast<int>(std::floor(p.lat) + 90) * 400 + static_cast<int>(std::floor(p.lon) + 180);
  auto it = gridAlt_.find(key);
  // The highest elevation noted in a cell stays.
  if (it == gridAlt_.end() || ft > it->second) gridAlt_[key] = ft;
}

// ---------------------------------------------------------------- small sections
void Builder::smallSections() {
  Blob b;
  b.u16(meta_.classMask);
  emitSection(SEC_CLASS_MASK, b);

  b = Blob{};
  // The number of rows is fixed. Rows without a region are written as zeros, so the section has
  // the same size however many regions are given.
  for (size_t i = 0; i < kRegionRows; ++i) {
    if (i < meta_.regions.size()) {
      b.u16(meta_.regions[i].mask);
      b.text(meta_.regions[i].name, 25, '\0');
    } else {
      b.u16(0);
      b.text("", 25, '\0');
    }
  }
  emitSection(SEC_REGIONS, b);

  b = Blob{};
  b.u8(meta_.idBytes[0]), b.u8(meta_.idBytes[1]), b.u8(static_cast<uint32_t>(meta_.cycle));
  emitSection(SEC_IDENT, b);

  b = Blob{};
  for (uint8_t v : meta_.info) b.u8(v);
  emitSection(SEC_INFO, b);

  b = Blob{};
  b.u16(static_cast<uint32_t>(meta_.firstY)), b.u8(static_cast<uint32_t>(meta_.firstM)), b.u8(static_cast<uint32_t>(meta_.firstD));
  emitSection(SEC_FIRST_DAY, b);
  b = Blob{};
  b.u16(static_cast<uint32_t>(meta_.lastY)), b.u8(static_cast<uint32_t>(meta_.lastM)), b.u8(static_cast<uint32_t>(meta_.lastD));
  emitSection(SEC_LAST_DAY, b);

  b = Blob{};
  // run() accepts 195 pairs or none. With none, the section still gets its full size, filled with
  // blank pairs.
  for (size_t i = 0; i < 195; ++i) {
    std::string e = i < meta_.specialChars.size() ? meta_.specialChars[i] : "  ";
    b.text(e, 2, ' ');
  }
  emitSection(SEC_SPECIAL_CHARS, b);

  // Section 25: code table.
  b = Blob{};
  std::vector<std::pair<int, std::string>> codes(meta_.codes.begin(), meta_.codes.end());
  if (codes.size() > kCodeMaxEntries) throw std::runtime_error("more than 20 code texts");
  for (auto& [code, t] : codes)  // the unit looks a code up only below the number of entries
    if (static_cast<size_t>(code) >= codes.size())
      throw std::runtime_error("code text " + std::to_string(code) + " unreachable: number the codes 0, 1, 2 ...");
  b.u8(static_cast<uint32_t>(codes.size()));
  std::string area;
  for (auto& [code, t] : codes) {
    // Each text is found by the offset of its start, which has one byte. The test comes before the
    // text is added, since the start is what has to fit.
    if (area.size() > 255) throw std::runtime_error("code texts too long for 8-bit offsets");
    b.u8(static_cast<uint32_t>(code));
    b.u8(static_cast<uint32_t>(area.size()));
    area += t;
    area.push_back('\0');
  }
  if (area.size() > kCodeTextArea) throw std::runtime_error("code texts longer than 231 bytes");
  b.raw(area);
  emitSection(SEC_CODES, b);

  // Section 26: frequency use rows.
  b = Blob{};
  std::vector<std::string> rows = meta_.freqUse;
  // Row 0 must exist, because emitAirportDetails uses it for a frequency whose code has no row of
  // its own.
  if (rows.empty()) rows.push_back("Unkn");
  for (auto& r : rows) b.text(r, kFreqUseRowBytes, '\0');
  emitSection(SEC_FREQ_USE, b);
}

void Builder::emitMagModel() {
  const MagModel& m = src_.mag;
  if (m.coefs.empty()) {
    warn("no geomagnetic model: section 30 left out");
    return;
  }
  Blob b;
  b.u8(static_cast<uint32_t>(m.degree));
  b.u8(static_cast<uint32_t>(m.degree));
  b.f64(m.epoch);
  for (int i = 0; i < 16; ++i) b.u8(0);
  b.u8(static_cast<uint32_t>(m.coefs.size()));
  for (const MagCoef& c : m.coefs) {
    b.u8(static_cast<uint32_t>(c.m));
    b.u8(static_cast<uint32_t>(c.n));
    b.f64(c.g), b.f64(c.h), b.f64(c.gd), b.f64(c.hd);
  }
  // 27 bytes come before the coefficients and each takes 34, so a full model of degree 12 with 90
  // coefficients comes to 3087 bytes.
  if (b.size() >= kMagModelMaxBytes) throw std::runtime_error("geomagnetic model too large for section 30");
  emitSection(SEC_MAG_MODEL, b);
}

// ---------------------------------------------------------------- waypoints
// A VHF frequency of the open data (10 kHz units) as MHz: 10812 -> "108.12".
std::string mhzText(int freq10kHz) {
  // The sign is written apart from the number, because the whole part of a small negative value is
  // 0 and would lose it: -50 gives "-0.50".
  char b[24];
  std::snprintf(b, sizeof b, "%s%d.%02d", freq10kHz < 0 ? "-" : "", std::abs(freq10kHz / 100), std::abs(freq10kHz % 100));
  return b;
}

// Takes the station type off the end of a name, again and again until none is left: "ZURICH VOR
// DME" loses " DME" and then " VOR". A name that consists of nothing but such an ending is kept,
// since the rest must not be empty.
std::string navName(const std::string& name) {
  // "ZURICH EAST VOR-DME" -> "ZURICH EAST"
  static const char* const suffixes[] = {" VOR-DME", " VORTAC", " VOR/DME", " VOR", " NDB-DME", " NDB", " DME", " TACAN", " LOM", " NDB/DME"};
  std::string s = cleanText(name);
  bool again = true;
  while (again) {
    again = false;
    for (const char* suf : suffixes) {
      size_t n = std::strlen(suf);
      if (s.size() > n && s.compare(s.size() - n, n, suf) == 0) {
        s.erase(s.size() - n);
        again = true;
      }
    }
  }
  return s;
}


// Makes the records of airports, navaids and fixes, in that order. The country texts are collected
// first, because navaids and fixes take theirs from the nearest airport. At the end records
// without a label get one, and the fixes, VORs and NDBs are listed by identifier for makeAirways
// and procFix. The records are written later, by emitCells.
void Builder::makeWaypoints() {
  // Country texts by ICAO prefix.
  for (const Airport& a : src_.airports) {
    // ICAO location indicators only: four letters (local codes such as TS35 carry no country).
    if (a.ident.size() != 4 || !std::all_of(a.ident.begin(), a.ident.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
      continue;
    // A two-letter prefix wins over a one-letter one. Without either, the first two letters of the
    // identifier serve as the text.
    std::string text;
    auto two = meta_.prefixTexts.find(a.ident.substr(0, 2));
    auto one = meta_.prefixTexts.find(a.ident.substr(0, 1));
    if (two != meta_.prefixTexts.end()) text = two->second;
    else if (one != meta_.prefixTexts.end()) text = one->second;
    else text = a.ident.substr(0, 2);
    if (a.runways.empty() && !a.reference) continue;
    // One threshold is close enough here, where the position only serves to find the nearest
    // airport.
    LatLon p = a.reference ? *a.reference : a.runways[0].ends[0].threshold;
    prefixGrid_[{static_cast<int>(std::floor(p.lat)), static_cast<int>(std::floor(p.lon))}].push_back({p, text});
  }

  // Airports.
  subListLabel_.assign(src_.airports.size(), -1);
  std::set<std::string> seen;
  for (size_t ai = 0; ai < src_.airports.size(); ++ai) {
    const Airport& a = src_.airports[ai];
    if (!validIdent(a.ident, 4)) {
      warn("airport '" + a.ident + "' (" + a.sourceFile + ":" + std::to_string(a.sourceLine) + "): identifier not 1-4 of A-Z 0-9, left out");
      continue;
    }
    if (a.runways.empty() && !a.reference) continue;
    // The identifier is claimed only after the test for a position, so an airport that cannot be
    // placed does not keep out a later one of the same name.
    if (!seen.insert(a.ident).second) {
      warn("airport " + a.ident + " (" + a.sourceFile + ":" + std::to_string(a.sourceLine) + "): duplicate, left out");
      continue;
    }
    const LatLon p = airportPosition(a);
    Rec r;
    r.type = WPT_AIRPORT;
    r.pos = p;
    r.la = lat24(p.lat), r.lo = lon24(p.lon);
    r.ident = a.ident;
    r.sort = 0;
    // The airport record refers to its detail list by this label. emitAirportDetails writes the
    // list and places the label much later.
    subListLabel_[ai] = img_.newLabel();
    // Names: a name that does not fit 15 bytes is split: its leading words become the second name
    // and the first name is 0xFF followed by the rest.
    std::string full = cleanText(a.name);
    if (full.empty()) full = a.ident;  // an airport always has a name
    std::string c = compressText(full, meta_.specialChars);
    std::string first, second;
    if (c.size() <= 15) {
      first = c;
    } else {
      size_t cut = std::string::npos;
      // Looks from the end for the last blank with at most 15 compressed bytes before it. With no
      // pair table, "SAINT GALLEN ALTENRHEIN" (23 characters) is cut at 12: the second name is
      // "SAINT GALLEN" and the first is the marker followed by " ALTENRHEIN".
      for (size_t i = full.size(); i-- > 0;)
        if (full[i] == ' ' && compressText(full.substr(0, i), meta_.specialChars).size() <= 15) {
          cut = i;
          break;
        }
      // No blank gives a short enough beginning, so the name is cut at 15 bytes and has no second
      // part.
      if (cut == std::string::npos) {
        first = c.substr(0, 15);
      } else {
        second = compressText(full.substr(0, cut), meta_.specialChars);
        first = std::string(1, static_cast<char>(kLfacNameSecond)) + compressText(full.substr(cut), meta_.specialChars);
        first = first.substr(0, 15);
      }
    }
    std::string shown;
    // Puts the name together as it will be shown, with the second name in place of the marker.
    // This full form is what the identifier index sorts by.
    for (char ch : first) {
      if (static_cast<uint8_t>(ch) == kLfacNameSecond) shown += expandText(second, meta_.specialChars);
      else shown += expandText(std::string(1, ch), meta_.specialChars);
    }
    r.text1 = padTo(shown, 16);
    r.text2 = displayName(second);
    r.body.text(a.ident, 4, ' ');
    r.body.ref(subListLabel_[ai]);
    // Both lengths share one byte, the first name in the low four bits, which is why neither may
    // exceed 15. For 12 and 12 it is 0xCC.
    r.body.u8(static_cast<uint32_t>(first.size() | second.size() << 4));
    r.body.raw(first);
    r.body.raw(second);
    airportRec_[a.ident] = recs_.size();
    airportSrc_[a.ident] = ai;
    recs_.push_back(std::move(r));
    noteElevation(p, a.elevationFt);
    ++res_.stats.airports;
  }

  // Navaids: DMEs that stand with a VOR or a localizer mark them; the rest are tunable records.
  const auto& navs = src_.navaids;
  tunableLabelOfNav_.assign(navs.size(), -1);
  recOfNav_.assign(navs.size(), -1);
  std::vector<bool> dmeUsed(navs.size(), false);
  std::unordered_multimap<std::string, size_t> dmeByIdent;
  for (size_t i = 0; i < navs.size(); ++i)
    if (navs[i].kind == NavKind::DME) dmeByIdent.emplace(navs[i].ident, i);
  // Finds an unclaimed DME with the same identifier within 3 nm, or gives -1. Callers mark it in
  // dmeUsed, so one DME is paired once. VORs are handled before localizers and so have first
  // choice.
  auto findDme = [&](const Navaid& n) -> int {
    auto range = dmeByIdent.equal_range(n.ident);
    for (auto it = range.first; it != range.second; ++it)
      if (!dmeUsed[it->second] && distNm(navs[it->second].pos, n.pos) < 3.0) return static_cast<int>(it->second);
    return -1;
  };
  // Adds a record that a receiver frequency can be looked up by. Where the frequency or the
  // identifier does not fit, none is made and the label stays -1, which keeps a localizer out of
  // the runway lists in emitAirportDetails. Bit 0 is set for a DME that stands with neither a VOR
  // nor a localizer.
  auto tunable = [&](size_t i, uint32_t cls, bool notOnly) {
    const Navaid& n = navs[i];
    if (n.freq < 10800 || n.freq > 11795 || n.freq % 5 != 0) {
      const std::string what = n.freq < 10800 || n.freq > 11795 ? " outside 108.00-117.95 MHz" : " off the 50 kHz channels";
      warn("navaid " + n.ident + " (" + n.sourceFile + ":" + std::to_string(n.sourceLine) + "): frequency " +
           mhzText(n.freq) + what + ", no tunable record");
      return;
    }
    if (!validIdent(n.ident, 4)) return;
    Rec r;
    r.type = WPT_NAVAID;
    r.pos = n.pos;
    r.la = lat24(n.pos.lat), r.lo = lon24(n.pos.lon);
    r.ident = n.ident;
    r.sort = 4;
    r.label = img_.newLabel();
    tunableLabelOfNav_[i] = r.label;
    // Channels of 50 kHz from 108.00 MHz: 110.30 MHz is 11030 and gives 46. The highest, 117.95
    // MHz, gives 199.
    uint32_t code = static_cast<uint32_t>((n.freq - 10800) / 5);
    r.body.text(n.ident, 4, ' ');
    r.body.u32((notOnly ? 1u : 0u) | cls << 4 | code << 20);
    recs_.push_back(std::move(r));
    ++res_.stats.tunables;
  };
  // Range in nautical miles to class: up to 40 is 3, up to 80 is 1, and anything beyond is 2.
  auto vorClass = [](int range) -> uint32_t { return range <= 40 ? 3 : range <= 80 ? 1 : 2; };
  std::set<std::pair<std::string, std::pair<int, int>>> navSeen;
  for (size_t i = 0; i < navs.size(); ++i) {
    const Navaid& n = navs[i];
    if (n.kind != NavKind::VOR && n.kind != NavKind::NDB) continue;
    if (!validIdent(n.ident, 4)) {
      warn("navaid '" + n.ident + "' (" + n.sourceFile + ":" + std::to_string(n.sourceLine) + "): identifier not 1-4 of A-Z 0-9, left out");
      continue;
    }
    Rec r;
    r.pos = n.pos;
    r.la = lat24(n.pos.lat), r.lo = lon24(n.pos.lon);
    // The same station given twice is kept once, without a warning. The added letter lets a VOR
    // and an NDB of one name stand at the same position.
    if (!navSeen.insert({n.ident + (n.kind == NavKind::VOR ? "V" : "N"), {r.la, r.lo}}).second) continue;
    r.ident = n.ident;
    std::string clean = navName(n.name);
    std::string name = packName(clean.empty() ? n.ident : clean, 15);  // a navaid always has a name
    r.text1 = displayName(name);
    uint32_t text = static_cast<uint32_t>(regionTextAt(n.pos));
    if (n.kind == NavKind::VOR) {
      if (n.freq < 10800 || n.freq > 11795) {
        warn("VOR " + n.ident + " (" + n.sourceFile + ":" + std::to_string(n.sourceLine) + "): frequency " + mhzText(n.freq) +
             " outside 108.00-117.95 MHz, left out");
        continue;
      }
      r.type = WPT_VOR;
      r.sort = 2;
      int dme = findDme(n);
      if (dme >= 0) dmeUsed[static_cast<size_t>(dme)] = true;
      bool hasDme = dme >= 0 || n.name.find("DME") != std::string::npos || n.name.find("VORTAC") != std::string::npos;
      uint32_t A = text | vorClass(n.rangeNm) << 10 | (hasDme ? 1u << 13 : 0u) | (hasDme ? 1u << 15 : 0u);
      int kind = 0, tenths = 0;
      // A variation of exactly 0 counts as not given, and the model's value is used. The source's
      // own value keeps its tenths; the model's is rounded to whole degrees, so 37 tenths become
      // 40 and 33 become 30.
      if (n.variation != 0) {
        tenths = std::min(1023, static_cast<int>(std::lround(std::fabs(n.variation) * 10)));
        kind = n.variation < 0 ? 1 : 2;
      } else {
        tenths = declTenths(n.pos, kind);
        tenths = std::min(1023, (tenths + 5) / 10 * 10);  // the model's value, whole degrees
      }
      uint32_t B = static_cast<uint32_t>(kind) << 4 | static_cast<uint32_t>(tenths) << 6;
      // The name length sits in the top four bits, which hold the 15 that packName allows.
      uint32_t C = static_cast<uint32_t>((n.freq - 10800) / 5) | static_cast<uint32_t>(name.size()) << 12;
      r.body.text(n.ident, 4, ' ');
      r.body.u16(A), r.body.u16(B), r.body.u16(C);
      r.body.raw(name);
      recOfNav_[i] = static_cast<int>(recs_.size());
      recs_.push_back(std::move(r));
      // A VOR gives two records: the one above, found by name or place, and the tunable one. A VOR
      // off the 50 kHz channels gets the first alone.
      tunable(i, vorClass(n.rangeNm), false);
      ++res_.stats.vors;
    } else {
      // nav.dat gives kHz, the record tenths of a kHz above 150.0 kHz in 14 bits: the range is
      // checked on the kHz, which any int holds.
      if (n.freq < static_cast<int>(kNdbFreqBase / 10) || n.freq > static_cast<int>((kNdbFreqBase + 0x3FFF) / 10)) {
        warn("NDB " + n.ident + " (" + n.sourceFile + ":" + std::to_string(n.sourceLine) + "): frequency " +
             std::to_string(n.freq) + " kHz outside 150-1788 kHz, left out");
        continue;
      }
      const int tenthsKHz = n.freq * 10;
      r.type = WPT_NDB;
      r.sort = 3;
      // The 14 bits are split over two words. 375 kHz is 3750 tenths, 2250 above the base: its low
      // two bits, 2, go to the top of the first word, and the rest, 562, to the low 12 bits of the
      // second.
      uint32_t v = static_cast<uint32_t>(tenthsKHz - static_cast<int>(kNdbFreqBase));
      uint32_t A = text | (v & 3) << 14;
      uint32_t B = (v >> 2 & 0xFFF) | static_cast<uint32_t>(name.size()) << 12;
      r.body.text(n.ident, 4, ' ');
      r.body.u16(A), r.body.u16(B);
      r.body.raw(name);
      recOfNav_[i] = static_cast<int>(recs_.size());
      recs_.push_back(std::move(r));
      ++res_.stats.ndbs;
    }
    noteElevation(n.pos, n.elevationFt);
  }
  // Localizers (with their DME) and the remaining DMEs.
  for (size_t i = 0; i < navs.size(); ++i) {
    const Navaid& n = navs[i];
    if (n.kind == NavKind::ILS || n.kind == NavKind::LOC) {
      int dme = findDme(n);
      if (dme >= 0) dmeUsed[static_cast<size_t>(dme)] = true;
      tunable(i, 3, false);
    }
  }
  for (size_t i = 0; i < navs.size(); ++i)
    if (navs[i].kind == NavKind::DME && !dmeUsed[i]) {
      // These run after all VORs and localizers have had their choice, so a DME left over here
      // belongs to none of them.
      tunable(i, vorClass(navs[i].rangeNm), true);
      noteElevation(navs[i].pos, navs[i].elevationFt);
    }

  // Fixes.
  fixRec_.assign(src_.fixes.size(), -1);
  std::set<std::pair<std::string, std::pair<int, int>>> fixSeen;
  for (size_t i = 0; i < src_.fixes.size(); ++i) {
    const Fix& f = src_.fixes[i];
    // Fixes with an unusable identifier are passed over without a warning, unlike airports and
    // navaids.
    if (!validIdent(f.ident, 5)) continue;
    Rec r;
    r.type = WPT_INTERSECTION;
    r.pos = f.pos;
    r.la = lat24(f.pos.lat), r.lo = lon24(f.pos.lon);
    // A fix is the same one when identifier and 24-bit position agree. A repeat keeps -1 in
    // fixRec_.
    if (!fixSeen.insert({f.ident, {r.la, r.lo}}).second) continue;
    r.ident = f.ident;
    r.sort = 1;
    r.body.text(f.ident, 5, ' ');
    r.body.u16(static_cast<uint32_t>(regionTextAt(f.pos)));  // bit 9 (on an airway) is set later
    fixRec_[i] = static_cast<int>(recs_.size());
    recs_.push_back(std::move(r));
    ++res_.stats.fixes;
  }

  for (size_t i = 0; i < recs_.size(); ++i) {
    if (recs_[i].label < 0) recs_[i].label = img_.newLabel();
    // Several records may share an identifier, so this map holds them all and users choose by
    // distance. Airports are not in it; procFix looks them up in airportRec_.
    if (recs_[i].type == WPT_INTERSECTION || recs_[i].type == WPT_VOR || recs_[i].type == WPT_NDB)
      wptByIdent_.emplace(recs_[i].ident, i);
  }
}

// ---------------------------------------------------------------- airways
void Builder::makeAirways() {
  // Resolve the segment ends to waypoint records by identifier and position.
  auto resolve = [&](const std::string& ident, LatLon p) -> long {
    // The nearest fix, VOR or NDB of that identifier, if one is closer than 5 nm, else -1.
    // Identifiers recur around the world, so a name without a near position is no match.
    auto range = wptByIdent_.equal_range(ident);
    long best = -1;
    double bestD = 5.0;  // nm
    for (auto it = range.first; it != range.second; ++it) {
      double d = distNm(recs_[it->second].pos, p);
      if (d < bestD) bestD = d, best = static_cast<long>(it->second);
    }
    return best;
  };
  struct Edge {
    size_t a, b;
    int level, base;
  };
  std::map<std::string, std::vector<Edge>> byName;
  size_t unresolved = 0;
  for (const AirwaySegment& s : src_.airways) {
    if (!s.located) {
      ++unresolved;
      continue;
    }
    long a = resolve(s.fromIdent, s.from), b = resolve(s.toIdent, s.to);
    if (a < 0 || b < 0 || a == b) {
      ++unresolved;
      continue;
    }
    size_t start = 0;
    // One source segment may serve several airways: "UL607-UN850" adds the same edge under both
    // names. The bound includes the size itself, so the last name is handled and start then passes
    // the end.
    while (start <= s.names.size()) {
      size_t end = s.names.find('-', start);
      if (end == std::string::npos) end = s.names.size();
      std::string name = s.names.substr(start, end - start);
      // The name field of an airway point has five characters, so longer names are cut here, and
      // those that agree in the first five form one airway.
      if (!name.empty()) byName[name.substr(0, 5)].push_back({static_cast<size_t>(a), static_cast<size_t>(b), s.level, s.baseFl});
      start = end + 1;
    }
  }
  if (unresolved) warn(std::to_string(unresolved) + " airway segments with an end that is not a fix or navaid of the data, left out");

  for (auto& [name, edges] : byName) {
    // Undirected graph without repeated edges; walked into chains.
    std::map<size_t, std::vector<size_t>> adj;  // node -> edge indexes
    std::set<std::pair<size_t, size_t>> seen;
    std::vector<Edge> es;
    for (const Edge& e : edges) {
      // The ends are put in order, so a segment listed in both directions counts once. The first
      // listing decides its level and base.
      auto k = std::minmax(e.a, e.b);
      if (!seen.insert(k).second) continue;
      adj[e.a].push_back(es.size());
      adj[e.b].push_back(es.size());
      es.push_back(e);
    }
    std::vector<bool> used(es.size(), false);
    // Counts the segments at a node that no chain has taken yet.
    auto freeDegree = [&](size_t n) {
      size_t d = 0;
      for (size_t e : adj[n]) d += !used[e];
      return d;
    };
    for (;;) {
      // Start at an end of a path when there is one, else anywhere.
      long start = -1;
      // Starting where one free segment remains keeps a simple route whole: A-B-C walked from B
      // would fall into two chains. A ring has no such node, so the first node with a free segment
      // serves.
      for (auto& [n, list] : adj) {
        size_t d = freeDegree(n);
        if (d == 1) { start = static_cast<long>(n); break; }
        if (d > 0 && start < 0) start = static_cast<long>(n);
      }
      if (start < 0) break;
      AirwayChain c;
      c.name = name;
      size_t cur = static_cast<size_t>(start);
      c.recs.push_back(cur);
      for (;;) {
        // Follows the first free segment until the node has none. At a junction the other segments
        // stay free, and a later round makes chains of them.
        long next = -1;
        for (size_t e : adj[cur])
          if (!used[e]) {
            used[e] = true;
            next = static_cast<long>(es[e].a == cur ? es[e].b : es[e].a);
            c.level.push_back(es[e].level);
            c.base.push_back(es[e].base);
            break;
          }
        if (next < 0) break;
        cur = static_cast<size_t>(next);
        c.recs.push_back(cur);
        // Stops very long or tangled routes at 2001 points. Segments not yet used are taken up by
        // the next round.
        if (c.recs.size() > 2000) break;
      }
      if (c.recs.size() >= 2) chains_.push_back(std::move(c));
    }
  }
  // Slots: one per chain point; every point's record lists its slots (at most 50).
  size_t dropped = 0;
  for (AirwayChain& c : chains_) {
    for (size_t i = 0; i < c.recs.size(); ++i) {
      c.slotLabels.push_back(img_.newLabel());
      Rec& r = recs_[c.recs[i]];
      // When the list of a point is full, the slot is missing from that list alone. The chain
      // itself keeps the point.
      if (r.keyList.size() < kKeyListMax) r.keyList.push_back(c.slotLabels.back());
      else ++dropped;
      r.onAirway = true;
    }
    ++res_.stats.airways;
    res_.stats.airwayPoints += c.recs.size();
  }
  if (dropped) warn(std::to_string(dropped) + " airway slots beyond 50 at one waypoint left out of its list");
  // Intersections on an airway get flag bit 9.
  for (Rec& r : recs_)
    if (r.type == WPT_INTERSECTION && r.onAirway) {
      // The flag word of a fix follows its five identifier characters in the body, hence offset 5.
      // A change to the body layout in makeWaypoints has to be matched here.
      uint16_t f = getU16(&r.body.b[5]);
      putU16(&r.body.b[5], static_cast<uint16_t>(f | 1u << 9));
    }
  // Map-scan references: a cell that an airway segment crosses without holding either end gets
  // a type-8 record that refers to the segment's first end.
  std::set<std::pair<Cell, size_t>> refSeen;
  for (const AirwayChain& c : chains_) {
    for (size_t i = 0; i + 1 < c.recs.size(); ++i) {
      const Rec& a = recs_[c.recs[i]];
      const Rec& b = recs_[c.recs[i + 1]];
      Cell ca{cellOf24(a.la), cellOf24(a.lo)}, cb{cellOf24(b.la), cellOf24(b.lo)};
      if (!(ca < cb) && !(cb < ca)) continue;
      double dlon = b.pos.lon - a.pos.lon;
      if (dlon > 180) dlon -= 360;
      if (dlon < -180) dlon += 360;
      // The segment is sampled less than a quarter degree apart, well below the cell width of 1.4
      // degrees. With 1 degree of latitude and 3 of longitude there are 13 steps and so 12 points
      // between the ends.
      int steps = static_cast<int>(std::max(std::fabs(b.pos.lat - a.pos.lat), std::fabs(dlon)) / 0.25) + 1;
      for (int k = 1; k < steps; ++k) {
        double t = static_cast<double>(k) / steps;
        LatLon p{a.pos.lat + (b.pos.lat - a.pos.lat) * t, a.pos.lon + dlon * t};
        if (p.lon > 180) p.lon -= 360;
        if (p.lon < -180) p.lon += 360;
        Rec r;
        r.type = WPT_MAP_SCAN;
        r.pos = p;
        r.la = lat24(p.lat), r.lo = lon24(p.lon);
        Cell cc{cellOf24(r.la), cellOf24(r.lo)};
        if ((!(cc < ca) && !(ca < cc)) || (!(cc < cb) && !(cb < cc))) continue;
        if (!refSeen.insert({cc, c.recs[i]}).second) continue;
        r.sort = 6;
        r.label = img_.newLabel();
        r.body.ref(a.label);
        recs_.push_back(std::move(r));
      }
    }
  }
}

// ---------------------------------------------------------------- airspace
void Builder::makeAirspace() {
  const auto& as = src_.airspaces;
  for (size_t n = 0; n < as.size(); ++n) {
    const Airspace& a = as[n];
    airspaceLabels_.push_back(img_.newLabel());
    double minLat = 90, maxLat = -90, minLon = 180, maxLon = -180;
    if (a.circle) {
      double dLat = a.radiusNm / 60.0;
      // A degree of longitude shrinks with the cosine of the latitude: 10 nm at 60 degrees is 0.17
      // degrees of latitude and 0.33 of longitude. The floor of 0.05 keeps the width finite near
      // the poles.
      double dLon = dLat / std::max(0.05, std::cos(a.centre.lat * kPi / 180));
      minLat = a.centre.lat - dLat, maxLat = a.centre.lat + dLat;
      minLon = a.centre.lon - dLon, maxLon = a.centre.lon + dLon;
    } else {
      for (const LatLon& p : a.points) {
        minLat = std::min(minLat, p.lat), maxLat = std::max(maxLat, p.lat);
        minLon = std::min(minLon, p.lon), maxLon = std::max(maxLon, p.lon);
      }
    }
    minLat = std::max(minLat, -90.0), maxLat = std::min(maxLat, 90.0);
    int c0 = cellOf24(lat24(minLat)), c1 = cellOf24(lat24(maxLat));
    // The east edge stays below 180, because lon24 turns 180 into the westernmost position and the
    // loop over the cells would then not run.
    int l0 = cellOf24(lon24(std::max(minLon, -180.0))), l1 = cellOf24(lon24(std::min(maxLon, 179.9999)));
    // All cells of the bounding box get the airspace, including corners that its outline does not
    // reach. The number n is its position in the source list, which is also its row in the
    // airspace index.
    for (int cy = c0; cy <= c1; ++cy)
      for (int cx = l0; cx <= l1; ++cx) airspaceCells_[Cell{cy, cx}].push_back(static_cast<int>(n));
    ++res_.stats.airspaces;
  }
  // One boundary record per cell (more when a cell lists more than 1000 airspaces), at the cell's
  // centre.
  for (auto& [cell, nums] : airspaceCells_) {
    // A thousand numbers take 2000 bytes, which together with the header of 10 stays within the
    // 2047 that a record length can state.
    for (size_t k = 0; k < nums.size(); k += 1000) {
      Rec r;
      r.type = WPT_AIRSPACE_BOUNDARY;
      // The top row of cells starts at the north pole itself, so its centre would lie beyond it.
      // The pole still belongs to that cell.
      r.la = std::min(cell.lat * 65536 + 32768, 4194304);
      r.lo = cell.lon * 65536 + 32768;
      r.pos = {r.la * 180.0 / 8388608.0, r.lo * 180.0 / 8388608.0};
      r.sort = 5;
      r.label = img_.newLabel();
      for (size_t j = k; j < nums.size() && j < k + 1000; ++j) r.body.u16(static_cast<uint32_t>(nums[j]));
      recs_.push_back(std::move(r));
    }
  }
}

// ---------------------------------------------------------------- communication facilities
void Builder::makeComms() {
  for (const CommFacility& c : src_.comms) {
    Rec r;
    r.type = c.type;
    r.pos = c.pos;
    r.la = lat24(c.pos.lat), r.lo = lon24(c.pos.lon);
    r.sort = 7;
    r.label = img_.newLabel();
    // The names are added before the word D is made, so the list sizes are the numbers of these
    // names, counted from 1.
    names23_.push_back(cleanText(c.name1));
    names24_.push_back(cleanText(c.name2));
    if (names23_.size() > 0x3FFF || names24_.size() > 0x1FFF) throw std::runtime_error("too many communication facility names");
    std::vector<uint32_t> words;
    for (int khz : c.freqKHz) {
      if ((khz - 118000) % 5 != 0) continue;
      // Steps of 5 kHz from 118 MHz, with 200 added because the codes 0 to 199 belong to the
      // channels below 118 MHz. 121500 kHz gives 900, stored from bit 4 on.
      words.push_back(static_cast<uint32_t>((khz - 118000) / 5 + 200) << 4);
    }
    if (words.size() > 26) words.resize(26);  // 66 bytes: the D word and 31 words at most
    // The frequency count takes the top five bits, the second name's number the 13 below and the
    // first name's number the low 14. The limits 0x1FFF and 0x3FFF above come from these widths.
    uint32_t D = static_cast<uint32_t>(words.size()) << 27 | static_cast<uint32_t>(names24_.size()) << 14 |
                 static_cast<uint32_t>(names23_.size());
    r.body.u32(D);
    for (uint32_t w : words) r.body.u16(w);
    recs_.push_back(std::move(r));
    ++res_.stats.comms;
  }
}

// ---------------------------------------------------------------- the grid cells
void Builder::emitCells() {
  // Sorts indexes and leaves recs_ as it is, because airway chains, the identifier maps and the
  // navaid tables refer to records by their place in it.
  std::vector<size_t> order(recs_.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Records of a cell must lie side by side, as the index gives only where each cell starts.
  // Inside a cell the kind decides and then the identifier.
  std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
    const Rec& a = recs_[x];
    const Rec& b = recs_[y];
    Cell ca{cellOf24(a.la), cellOf24(a.lo)}, cb{cellOf24(b.la), cellOf24(b.lo)};
    if (ca < cb) return true;
    if (cb < ca) return false;
    if (a.sort != b.sort) return a.sort < b.sort;
    return a.ident < b.ident;
  });
  Blob index;
  size_t i = 0;
  while (i < order.size()) {
    const Rec& first = recs_[order[i]];
    Cell c{cellOf24(first.la), cellOf24(first.lo)};
    index.u8(static_cast<uint32_t>(static_cast<int8_t>(c.lat)));
    index.u8(static_cast<uint32_t>(static_cast<int8_t>(c.lon)));
    // Taken before the cell's first record is emitted, so this is that record's key. An index row
    // has six bytes: the two cell numbers and this key.
    index.u32(img_.here());
    for (; i < order.size(); ++i) {
      Rec& r = recs_[order[i]];
      Cell rc{cellOf24(r.la), cellOf24(r.lo)};
      if (rc < c || c < rc) break;
      Blob rec;
      // The length covers header, body and key list. A fix on two airways has 10 + 7 + 1 + 2 * 4 =
      // 26 bytes. The list is left out entirely when a point has no airway.
      uint32_t len = kRecHeaderBytes + r.body.size() + (r.keyList.empty() ? 0 : 1 + 4 * static_cast<uint32_t>(r.keyList.size()));
      if (len > kRecLengthMask) throw std::runtime_error("record longer than 2047 bytes: " + r.ident);
      rec.u16(cls_);
      rec.u16(recTypeLen(static_cast<uint32_t>(r.type), len));
      rec.u24(static_cast<uint32_t>(r.la) & 0xFFFFFF);
      rec.u24(static_cast<uint32_t>(r.lo) & 0xFFFFFF);
      // All references to a waypoint lead here, to its header. A record added to recs_ after this
      // loop would not be written, and its label would stop the build in resolve().
      img_.place(r.label);
      img_.emit(rec);
      img_.emit(r.body);
      if (!r.keyList.empty()) {
        Blob kl;
        kl.u8(static_cast<uint32_t>(r.keyList.size()));
        for (int l : r.keyList) kl.ref(l);
        img_.emit(kl);
      }
    }
    Blob end;
    for (uint32_t k = 0; k < kRecHeaderBytes; ++k) end.u8(0);  // a record of type 0 ends the cell
    img_.emit(end);
    ++res_.stats.cells;
  }
  emitSection(SEC_CELL_INDEX, index);
}

// ---------------------------------------------------------------- airport details
void Builder::emitAirportDetails() {
  // Runway-end records of the localizers: (airport ident, runway end name) -> navaid indexes.
  std::map<std::pair<std::string, std::string>, std::vector<size_t>> ils;
  for (size_t i = 0; i < src_.navaids.size(); ++i) {
    const Navaid& n = src_.navaids[i];
    if ((n.kind == NavKind::ILS || n.kind == NavKind::LOC) && tunableLabelOfNav_[i] >= 0) ils[{n.airport, n.runway}].push_back(i);
  }
  std::map<std::pair<std::string, std::string>, size_t> glide;
  for (size_t i = 0; i < src_.navaids.size(); ++i)
    if (src_.navaids[i].kind == NavKind::GS) glide[{src_.navaids[i].airport, src_.navaids[i].runway}] = i;

  for (size_t ai = 0; ai < src_.airports.size(); ++ai) {
    if (subListLabel_[ai] < 0) continue;
    const Airport& a = src_.airports[ai];
    const Rec& rec = recs_[airportRec_[a.ident]];
    std::vector<std::pair<uint32_t, int>> subs;  // kind, label

    // Kind 1: flag words.
    bool military = false, priv = false;
    // The blanks at both ends let a whole word match at the start or end of the name too: " AB "
    // is found in "ZARAGOZA AB" but not in "ABERDEEN".
    std::string nm = " " + cleanText(a.name) + " ";
    for (const char* m : {" AB ", " AIR BASE ", " AFB ", " MIL ", "(MIL)", " NAS ", " HEER", " MILITARY "})
      if (nm.find(m) != std::string::npos) military = true;
    if (nm.find("PRIVATE") != std::string::npos || nm.find("[P]") != std::string::npos) priv = true;
    int bestHard = 0;
    for (const Runway& r : a.runways)
      if (hardSurface(r.surface)) bestHard = std::max(bestHard, static_cast<int>(distNm(r.ends[0].threshold, r.ends[1].threshold) * 6076.12));
    // Derived from the longest hard runway: 5000 feet or more gives 3, a shorter one 1, none 0.
    uint32_t fuel = bestHard >= 5000 ? 3 : bestHard > 0 ? 1 : 0;
    uint32_t text = static_cast<uint32_t>(regionTextAt(rec.pos));
    // The country text has the low nine bits. A military field sets bit 10 and one that is neither
    // military nor private sets bit 9, so a purely private one has both clear.
    uint32_t W0 = text | (!military && !priv ? 1u << 9 : 0u) | (military ? 1u << 10 : 0u) | (a.beacon ? 1u << 11 : 0u) | fuel << 12;
    int kind = 0;
    int tenths = declTenths(rec.pos, kind);
    uint32_t W2 = (a.hasTower ? 1u : 0u) | static_cast<uint32_t>(kind) << 4 | static_cast<uint32_t>(tenths) << 6;
    Blob flags;
    flags.u16(W0);
    // The elevation is held within 16 signed bits before it is narrowed, and goes out in two's
    // complement: -12 feet is 0xFFF4.
    flags.u16(static_cast<uint32_t>(static_cast<uint16_t>(static_cast<int16_t>(std::clamp(a.elevationFt, -32768, 32767)))));
    flags.u16(W2);
    flags.u16(static_cast<uint32_t>(static_cast<uint16_t>(geoidFeet(rec.pos))));
    subs.push_back({SUB_FLAGS, img_.emitLabelled(flags)});

    // Kind 2: frequencies.
    if (!a.freqs.empty()) {
      Blob fq;
      std::vector<const Frequency*> kept;
      for (const Frequency& f : a.freqs) {
        // Kept are 118.000 to 136.975 MHz and 108.000 to 117.950 MHz. Others, such as military
        // UHF, have no code in this format and are passed over.
        const int khz = f.kHz;
        if (khz >= 118000 && khz <= 136975) kept.push_back(&f);
        else if (khz >= 108000 && khz <= 117950) kept.push_back(&f);
      }
      if (kept.size() > 255) kept.resize(255);
      fq.u8(static_cast<uint32_t>(kept.size()));
      fq.u8(kFreqEntryBytes);
      for (const Frequency* f : kept) {
        const int khz = f->kHz;
        // Two scales share one range of codes: below 118 MHz steps of 50 kHz from 0, above it
        // steps of 5 kHz from 200. 110300 kHz gives 46 and 121500 kHz gives 900.
        uint32_t code = khz >= 118000 ? static_cast<uint32_t>((khz - 118000) / 5 + 200) : static_cast<uint32_t>((khz - 108000) / 50);
        uint32_t row = 0;
        auto it = meta_.freqRowOfCode.find(f->rowCode);
        if (it != meta_.freqRowOfCode.end()) row = static_cast<uint32_t>(it->second);
        // Equal texts are stored once for all airports. When the 14-bit numbers are used up,
        // further new texts get 0, no text, without a warning.
        uint32_t q = 0;
        std::string qt = cleanText(f->name);
        if (!qt.empty()) {
          auto qi = qualIndex_.find(qt);
          if (qi != qualIndex_.end()) q = static_cast<uint32_t>(qi->second);
          else if (qualTexts_.size() < 0x3FFF) {
            qualTexts_.push_back(qt);
            q = static_cast<uint32_t>(qualTexts_.size());
            qualIndex_[qt] = static_cast<int>(q);
          }
        }
        fq.u8(row);
        fq.u16(q);
        fq.u32(code << 2);
        ++res_.stats.freqs;
      }
      subs.push_back({SUB_FREQS, img_.emitLabelled(fq)});
    }

    // Kind 3: runways, longest first, with their localizer records.
    if (!a.runways.empty()) {
      const std::vector<Runway> rw = storedRunways(a);
      Blob rb;
      // The count has four bits, which is why storedRunways stops at 15.
      rb.u8(static_cast<uint32_t>(rw.size()) | kRunwayFixedBytes << 4);
      std::vector<std::pair<int, Blob>> endBlobs;  // the runway-end records follow the runway list
      for (const Runway& r : rw) {
        double lenFt = distNm(r.ends[0].threshold, r.ends[1].threshold) * 6076.12;
        double brg = bearingDeg(r.ends[0].threshold, r.ends[1].threshold);
        int suffix = 0;
        int num = runwayNumberOf(r.ends[0].name, brg, suffix);
        std::vector<size_t> endIls[2];
        for (int e = 0; e < 2; ++e) {
          auto it = ils.find({a.ident, r.ends[e].name});
          // More than one localizer may serve a runway end. The number kept is limited because its
          // field below has two bits.
          if (it != ils.end()) endIls[e] = it->second;
          if (endIls[e].size() > kMaxRunwayEnds) endIls[e].resize(kMaxRunwayEnds);
        }
        uint32_t surf;
        // Asphalt and concrete in all their shades are folded into code 1 first. Surfaces without
        // a case of their own become 7.
        switch (hardSurface(r.surface) ? 1 : r.surface) {
          case 1: surf = 0; break;           // asphalt, concrete
          case 5: surf = 1; break;           // gravel
          case 4: surf = 2; break;           // dirt
          case 13: surf = 3; break;          // water
          case 3: surf = 6; break;           // grass
          case 12: surf = 5; break;          // dry lakebed
          default: surf = 7; break;
        }
        uint32_t lights = (r.edgeLights > 0 ? 2u : 0u) | (r.ends[0].approachLights > 0 || r.ends[1].approachLights > 0 ? 8u : 0u);
        // Length in hundreds of feet in one byte: 9800 feet gives 98, and anything from 25500 up
        // gives 255.
        rb.u8(static_cast<uint32_t>(std::min(255.0, std::round(lenFt / 100))));
        // For runway 16L this is 16 << 7 | 1 << 13 = 10240.
        rb.u16(static_cast<uint32_t>(num) << 7 | static_cast<uint32_t>(suffix) << 13);
        rb.u8(surf | static_cast<uint32_t>(endIls[0].size()) << 3 | static_cast<uint32_t>(endIls[1].size()) << 5 | 0x80);
        rb.u8(lights);
        rb.u16(static_cast<uint32_t>(std::lround(r.widthM / 0.3048)));
        rb.u16(0);  // end A: elevation offset (signed 10 bits, feet)
        rb.u16(0);  // end B
        // A bearing of 359.97 rounds to 3600 tenths, and the remainder makes that 0.
        rb.u16(static_cast<uint32_t>(std::lround(brg * 10)) % 3600);
        rb.u24(static_cast<uint32_t>(lat24(r.ends[0].threshold.lat)) & 0xFFFFFF);
        rb.u24(static_cast<uint32_t>(lon24(r.ends[0].threshold.lon)) & 0xFFFFFF);
        rb.u24(static_cast<uint32_t>(lat24(r.ends[1].threshold.lat)) & 0xFFFFFF);
        rb.u24(static_cast<uint32_t>(lon24(r.ends[1].threshold.lon)) & 0xFFFFFF);
        for (int e = 0; e < 2; ++e)
          for (size_t ni : endIls[e]) {
            const Navaid& n = src_.navaids[ni];
            int l = endRecLabel(ni);
            rb.ref(l);
            Blob x;
            x.ref(tunableLabelOfNav_[ni]);
            uint32_t k = 0;
            if (n.kind == NavKind::ILS) {
              // "III" is tested first, because it contains "II" as well. An ILS whose name has
              // neither is category 1, and a plain localizer stays 0.
              k = n.name.find("III") != std::string::npos ? 3 : n.name.find("II") != std::string::npos ? 2 : 1;
            }
            // For a localizer the variation field is read as its course, of which the part below
            // 360 counts. Rounding can give 360, which becomes 0.
            uint32_t course = static_cast<uint32_t>(std::lround(std::fmod(n.variation, 360.0))) % 360;
            int vk = 0;
            uint32_t vt = static_cast<uint32_t>(declTenths(n.pos, vk));  // the station's own variation
            x.u32(k | static_cast<uint32_t>(vk) << 2 | vt << 4 | course << 14 | static_cast<uint32_t>((n.freq - 10800) / 5) << 24);
            x.text(n.ident, 4, ' ');
            x.u24(static_cast<uint32_t>(lat24(n.pos.lat)) & 0xFFFFFF);
            x.u24(static_cast<uint32_t>(lon24(n.pos.lon)) & 0xFFFFFF);
            auto gs = glide.find({n.airport, n.runway});
            if (gs != glide.end()) {
              const Navaid& g = src_.navaids[gs->second];
              x.u24(static_cast<uint32_t>(lat24(g.pos.lat)) & 0xFFFFFF);
              x.u24(static_cast<uint32_t>(lon24(g.pos.lon)) & 0xFFFFFF);
              // A glide path of 3.00 degrees on course 274.5 is 300274.5. Divided by 1000 and
              // rounded down it is 300, hundredths of a degree, and the course drops out.
              x.u16(static_cast<uint32_t>(std::floor(g.variation / 1000.0)));  // nav.dat: angle x 100000 + course
            } else {
              // Stands for the two positions and the angle, 3 + 3 + 2 bytes, so the fields behind
              // them keep their place.
              for (int z = 0; z < 8; ++z) x.u8(0);
            }
            x.u16(static_cast<uint32_t>(static_cast<uint16_t>(static_cast<int16_t>(n.elevationFt))));
            x.u16(0);
            endBlobs.emplace_back(l, std::move(x));
          }
        ++res_.stats.runways;
      }
      const int l = img_.emitLabelled(rb);
      // The end records may only be emitted once the runway list is complete in the image, since
      // the list must be contiguous. Their labels may already be in use by procedure legs.
      for (auto& [el, x] : endBlobs) {
        img_.place(el);
        img_.emit(x);
      }
      endBlobs.clear();
      subs.push_back({SUB_RUNWAYS, l});
    }
    // Filled by emitProcedures, which therefore has to run before this method.
    for (auto& [k, l] : procLabels_[ai]) subs.push_back({static_cast<uint32_t>(k), l});

    Blob list;
    list.u8(static_cast<uint32_t>(subs.size()));
    for (auto& [k, l] : subs) {
      list.u8(k);
      list.ref(l);
    }
    // Placed after all the parts are out, so the list itself is not interrupted. The airport
    // record, written with its cell long before, points here.
    img_.place(subListLabel_[ai]);
    img_.emit(list);
  }
}


// ---------------------------------------------------------------- procedures
namespace {

// "RW16" / "RW28L" / "ALL" -> runway number and designator code (0 none, 1 L, 2 R, 3 C, 4 T, 5 B;
// 7 for ALL).
bool runwayCode(const std::string& s, int& num, int& code) {
  if (s == "ALL" || s.empty()) {
    num = 0, code = 7;
    return true;
  }
  // The prefix is optional, but two digits are not: "RW09L" and "09L" are read, "9L" is refused.
  // On failure num and code may be partly set and mean nothing.
  std::string t = s.compare(0, 2, "RW") == 0 ? s.substr(2) : s;
  if (t.size() < 2 || !isdigit(static_cast<unsigned char>(t[0])) || !isdigit(static_cast<unsigned char>(t[1]))) return false;
  num = (t[0] - '0') * 10 + (t[1] - '0');
  if (num < 1 || num > 36) return false;
  code = 0;
  if (t.size() == 3) {
    static const std::string letters = "LRCTB";
    size_t p = letters.find(t[2]);
    if (p == std::string::npos) return false;
    code = static_cast<int>(p) + 1;
  } else if (t.size() > 3) {
    return false;
  }
  return true;
}

// A is 1 and Z is 26, the low bits of the letter codes. Digits and blanks keep their character
// code.
uint8_t letterCode(char c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c - 0x40) : static_cast<uint8_t>(c); }

}  // namespace

// The label of the nearest record with this identifier within 250 nm of the airport. Fixes, VORs
// and NDBs come first, and an airport is taken only when none of them is in reach. If nothing is
// found, the procedure cannot be written and a ParseError says where it stands.
int Builder::procFix(const std::string& ident, LatLon near, const std::string& file, int line) {
  long best = -1;
  double bestD = 250;
  auto range = wptByIdent_.equal_range(ident);
  for (auto it = range.first; it != range.second; ++it) {
    double d = distNm(recs_[it->second].pos, near);
    if (d < bestD) bestD = d, best = static_cast<long>(it->second);
  }
  if (best < 0) {
    auto a = airportRec_.find(ident);
    if (a != airportRec_.end() && distNm(recs_[a->second].pos, near) < 250) best = static_cast<long>(a->second);
  }
  if (best < 0) throw ParseError(file, line, "no fix, VOR, NDB or airport '" + ident + "' within 250 nm of the airport");
  return recs_[static_cast<size_t>(best)].label;
}

// Writes the legs of one part back to back and returns the label of the first. There is no count:
// the last leg carries an end flag, so an empty part could not be ended and is an error. Nothing
// else may be emitted between two legs.
int Builder::emitPart(const ProcPart& part, const Airport& apt, LatLon at, const std::string& file) {
  if (part.legs.empty()) throw ParseError(file, part.line, "procedure part without legs");
  int first = img_.newLabel();
  img_.place(first);
  for (size_t i = 0; i < part.legs.size(); ++i) {
    const ProcLeg& l = part.legs[i];
    bool last = i + 1 == part.legs.size();
    uint32_t B2 = (l.turn == 1 ? 1u : 0u) | (l.turn == 2 ? 2u : 0u) | (l.flyover ? 4u : 0u) | (!l.recNavaid.empty() ? 8u : 0u) |
                  (l.holdFix ? 16u : 0u) | (l.map ? 32u : 0u) | (l.iaf ? 64u : 0u) | (l.faf ? 128u : 0u);
    uint32_t B3 = (!l.centreFix.empty() ? 1u : 0u) | (l.vpaHundredths ? 2u : 0u) | (last ? 4u : 0u) | (!l.runwayEnd.empty() ? 64u : 0u) |
                  (!l.locEnd.empty() ? 128u : 0u);
    uint32_t B4 = l.alt2Ft ? 4u : 0u;
    // The leg code has the low five bits, and the other bits say which flag bytes and fields
    // follow. A field that is absent takes no room, so the writes below must keep the order and
    // the conditions that these bits promise.
    uint32_t W = static_cast<uint32_t>(l.code) | (B2 ? 1u << 5 : 0u) | (B3 ? 1u << 6 : 0u) | (B4 ? 1u << 7 : 0u) |
                 (!l.fix.empty() ? 1u << 8 : 0u) | (l.altFt ? 1u << 9 : 0u) | (l.distNm || l.holdMin ? 1u << 11 : 0u) |
                 (l.courseDeg ? 1u << 12 : 0u) | (l.rhoNm ? 1u << 13 : 0u) | (l.thetaDeg ? 1u << 14 : 0u);
    Blob b;
    b.u16(W);
    if (B2) b.u8(B2);
    if (B3) b.u8(B3);
    if (B4) b.u8(B4);
    if (!l.fix.empty()) b.ref(procFix(l.fix, at, file, l.line));
    // Bit 0 tells a flight level from feet. Flight level 100 becomes 201. Feet are raised by 1000
    // so that fields below sea level stay positive: 3000 feet become 8000.
    auto alt = [](int v, bool fl) { return fl ? static_cast<uint32_t>(v) << 1 | 1u : static_cast<uint32_t>(v + 1000) << 1; };
    if (l.altFt) b.u16(alt(*l.altFt, l.altFl));
    // Time and distance share one field, and bit 0 marks time. One minute gives 21 and 5.2 nm
    // gives 104. With both given, the time is written.
    if (l.holdMin) b.u16(static_cast<uint32_t>(std::lround(*l.holdMin * 10)) << 1 | 1u);
    else if (l.distNm) b.u16(static_cast<uint32_t>(std::lround(*l.distNm * 10)) << 1);
    if (l.courseDeg) {
      // A true course is stored in whole degrees with bit 0 set, a magnetic one in tenths with it
      // clear: 274.5 magnetic gives 5490.
      if (l.courseTrue) b.u16(static_cast<uint32_t>(std::lround(*l.courseDeg)) % 360 << 1 | 1u);
      else b.u16(static_cast<uint32_t>(std::lround(*l.courseDeg * 10)) % 3600 << 1);
    }
    if (l.rhoNm) b.u16(static_cast<uint32_t>(std::lround(*l.rhoNm * 10)));
    if (l.thetaDeg) b.u16(static_cast<uint32_t>(std::lround(*l.thetaDeg * 10)) % 3600);
    if (!l.recNavaid.empty()) b.ref(procFix(l.recNavaid, at, file, l.line));
    if (!l.centreFix.empty()) b.ref(procFix(l.centreFix, at, file, l.line));
    if (l.vpaHundredths) b.u16(static_cast<uint32_t>(*l.vpaHundredths));
    if (!l.runwayEnd.empty()) {
      // Runway code: index in the airport's runway list, bit 4 for the second end.
      const std::vector<Runway> rw = storedRunways(apt);
      long code = -1;
      for (size_t k = 0; k < rw.size() && code < 0; ++k)
        for (int e = 0; e < 2; ++e)
          if (rw[k].ends[e].name == l.runwayEnd) code = static_cast<long>(k) | (e ? 16 : 0);
      if (code < 0) throw ParseError(file, l.line, "airport has no runway end " + l.runwayEnd);
      b.u8(static_cast<uint32_t>(code));
    }
    if (!l.locEnd.empty()) {
      int label = -1;
      for (size_t ni = 0; ni < src_.navaids.size() && label < 0; ++ni) {
        const Navaid& n = src_.navaids[ni];
        if ((n.kind == NavKind::ILS || n.kind == NavKind::LOC) && n.airport == apt.ident && n.runway == l.locEnd &&
            tunableLabelOfNav_[ni] >= 0)
          label = endRecLabel(ni);
      }
      if (label < 0) throw ParseError(file, l.line, "no localizer for runway end " + l.locEnd);
      // The runway-end record does not exist yet at this point; the label is placed when the
      // airport's details are written.
      b.ref(label);
    }
    if (l.alt2Ft) b.u16(alt(*l.alt2Ft, l.alt2Fl));
    img_.emit(b);
    ++res_.stats.legs;
  }
  return first;
}

void Builder::emitProcedures() {
  procLabels_.assign(src_.airports.size(), {});
  for (const AirportProcs& ap : src_.procs) {
    auto ai = airportSrc_.find(ap.airport);
    if (ai == airportSrc_.end()) {
      warn("procedures of " + ap.airport + " (" + ap.sourceFile + ":" + std::to_string(ap.line) + "): airport not in the data, left out");
      continue;
    }
    // Taken so that the counts of an airport that fails halfway can be undone.
    const BuildStats before = res_.stats;
    try {
      emitAirportProcs(ap, ai->second);
    } catch (const ParseError& e) {
      // When the data was cut to a region, a procedure may well name a fix outside it, and the
      // airport then goes without procedures. In a full build the same error stops everything.
      if (!src_.regionCut) throw;
      res_.stats = before;
      procLabels_[ai->second].clear();  // what was written stays unreferenced
      warn("procedures of " + ap.airport + " left out (outside the region): " + e.what());
    }
  }
}

// Writes up to three blocks, one for each kind of procedure that the airport has, and notes their
// kinds and labels in procLabels_. Legs go out first, then the records that refer to them, then
// the block over the records. A record is collected in a blob meanwhile, so the legs do not land
// inside it.
void Builder::emitAirportProcs(const AirportProcs& ap, size_t airportIndex) {
  {
    const Airport& apt = src_.airports[airportIndex];
    LatLon at = recs_[airportRec_[ap.airport]].pos;
    const std::string& file = ap.sourceFile;
    auto& labels = procLabels_[airportIndex];

    // ---- departures (kind 4)
    if (!ap.departures.empty()) {
      std::vector<std::string> names;
      auto nameIndex = [&](const std::string& n) { return nameSlot(names, n, 6); };
      std::map<std::string, std::vector<std::pair<int, int>>> byRunway;  // runway -> (rwy transition, record)
      // Keeps the runways in the order in which they first appear; the map alone would sort them
      // by name.
      std::vector<std::string> runwayOrder;
      for (const Departure& d : ap.departures) {
        Blob rec;
        rec.u8(nameIndex(d.name));
        std::vector<std::pair<uint32_t, int>> refs;
        if (d.common) refs.push_back({nameIndex(d.name), emitPart(*d.common, apt, at, file)});
        for (const ProcPart& t : d.transitions) refs.push_back({nameIndex(t.name), emitPart(t, apt, at, file)});
        if (refs.size() > 31) throw ParseError(file, d.line, "more than 31 references");
        // The count has the upper five bits, hence the limit of 31. Bit 0 says that the first
        // reference is the common part, which goes under the departure's own name.
        rec.u8((d.common ? 1u : 0u) | static_cast<uint32_t>(refs.size()) << 3);
        for (auto& [n, l] : refs) rec.u8(n), rec.ref(l);
        const int recLabel = img_.emitLabelled(rec);
        if (d.runwayParts.empty()) throw ParseError(file, d.line, "departure without a runway part");
        for (const ProcPart& rp : d.runwayParts) {
          int num, code;
          if (!runwayCode(rp.name, num, code)) throw ParseError(file, rp.line, "runway RWnn[L|R|C] or ALL expected");
          if (!byRunway.count(rp.name)) runwayOrder.push_back(rp.name);
          // Departures are listed by runway: each entry pairs the legs from that runway with the
          // departure record, so one record may be reached from several runways.
          byRunway[rp.name].push_back({emitPart(rp, apt, at, file), recLabel});
        }
        ++res_.stats.departures;
      }
      if (runwayOrder.size() > 31) throw ParseError(file, ap.line, "more than 31 departure runways");
      std::vector<int> entryLabels;
      for (const std::string& rw : runwayOrder) {
        int num, code;
        // The result needs no test, as each name passed the same call before it came into
        // runwayOrder.
        runwayCode(rw, num, code);
        auto& v = byRunway[rw];
        if (v.size() > 127) throw ParseError(file, ap.line, "more than 127 departures from one runway");
        Blob e;
        // Number in bits 0 to 5, designator in 6 to 8, count in the top seven, hence at most 127.
        // Two departures from runway 16L give 16 + 64 + 1024 = 1104.
        e.u16(static_cast<uint32_t>(num) | static_cast<uint32_t>(code) << 6 | static_cast<uint32_t>(v.size()) << 9);
        for (auto& [t, r] : v) e.ref(t), e.ref(r);
        entryLabels.push_back(img_.emitLabelled(e));
      }
      if (names.size() > 255) throw ParseError(file, ap.line, "more than 255 departure names");
      labels.push_back({SUB_PROC_A, img_.emitLabelled(procBlock(entryLabels, names, 6))});
    }

    // ---- arrivals (kind 5)
    if (!ap.arrivals.empty()) {
      std::vector<std::string> names;
      auto nameIndex = [&](const std::string& n) { return nameSlot(names, n, 5); };
      std::vector<int> recLabels;
      for (const Arrival& a : ap.arrivals) {
        int common = a.common ? emitPart(*a.common, apt, at, file) : -1;
        std::vector<std::pair<uint32_t, int>> refs;
        // Number 0 with code 7 means all runways. It also stands when the arrival has runway
        // parts, since the runways are then in the block below.
        int num = 0, code = 7;
        if (!a.runwayParts.empty()) {
          // The runway-transition block comes first.
          std::vector<std::tuple<int, int, int>> entries;
          for (const ProcPart& rp : a.runwayParts) {
            int n, c;
            // ALL gives code 7 and is refused, because a runway transition has to name its runway.
            if (!runwayCode(rp.name, n, c) || c > 5) throw ParseError(file, rp.line, "runway RWnn[L|R|C] expected");
            entries.emplace_back(n, c, emitPart(rp, apt, at, file));
          }
          if (entries.size() > 31) throw ParseError(file, a.line, "more than 31 arrival runways");
          Blob blk;
          blk.u8(static_cast<uint32_t>(entries.size()) << 2);
          for (auto& [n, c, l] : entries) {
            // The designator does not fit beside the number: its low two bits go here and the
            // third into the word that follows. For 16T, code 4, this byte is 16 and the flag in
            // the word is 1.
            blk.u8(static_cast<uint32_t>(n) | (static_cast<uint32_t>(c) & 3u) << 6);
            // u32: bit 0 = designator bit 2, bits 1-31 = key: written as key << 1 after resolving.
            rwyTransFixups_.push_back({static_cast<int>(blk.size()), l, (c >> 2) & 1});
            blk.u32(0);
          }
          int bl = img_.newLabel();
          img_.place(bl);
          uint32_t at0 = img_.emit(blk);
          // The block now has its place, so the offsets inside it become offsets in the image. The
          // pending list is emptied for the next arrival.
          for (auto& f : rwyTransFixups_) shiftedRefs_.push_back({at0 + static_cast<uint32_t>(f.offset), f.label, f.bit});
          rwyTransFixups_.clear();
          refs.push_back({0, bl});
        } else if (!runwayCode(a.runway, num, code)) {
          throw ParseError(file, a.line, "arrival runway RWnn[L|R|C] or ALL expected");
        }
        for (const ProcPart& t : a.transitions) refs.push_back({nameIndex(t.name), emitPart(t, apt, at, file)});
        if (refs.size() > 31) throw ParseError(file, a.line, "more than 31 references");
        Blob rec;
        rec.text(a.name, 6, ' ');
        // Key 0 says that there is no common part. No object has that key, because the image
        // starts with the header.
        if (common >= 0) rec.ref(common);
        else rec.u32(0);
        // The count has the top five bits, and bit 10 says that the first reference is the
        // runway-transition block and not a transition.
        rec.u16(static_cast<uint32_t>(num) | static_cast<uint32_t>(code) << 6 | (!a.runwayParts.empty() ? 1u << 10 : 0u) |
                static_cast<uint32_t>(refs.size()) << 11);
        for (auto& [n, l] : refs) rec.u8(n), rec.ref(l);
        recLabels.push_back(img_.emitLabelled(rec));
        ++res_.stats.arrivals;
      }
      labels.push_back({SUB_PROC_B, img_.emitLabelled(procBlock(recLabels, names, 5))});
    }

    // ---- approaches (kind 6)
    if (!ap.approaches.empty()) {
      std::vector<std::string> names;
      auto nameIndex = [&](const std::string& n) { return nameSlot(names, n, 6); };
      std::vector<int> recLabels;
      for (const Approach& a : ap.approaches) {
        int num = 0, code = 0;
        // The designator has two bits in an approach record, so only L, R and C can be stored. An
        // approach without a runway keeps 0 and 0.
        if (!a.runway.empty() && (!runwayCode(a.runway, num, code) || code > 3))
          throw ParseError(file, a.line, "approach runway nn[L|R|C] expected");
        int final = emitPart(a.final, apt, at, file);
        std::vector<std::pair<uint32_t, int>> refs;
        for (const ProcPart& t : a.transitions) refs.push_back({nameIndex(t.name), emitPart(t, apt, at, file)});
        if (refs.size() > 31) throw ParseError(file, a.line, "more than 31 transitions");
        Blob rec;
        rec.u8(static_cast<uint32_t>(a.typeCode) | (a.dme ? 16u : 0u) | (a.tSuffix ? 32u : 0u) | static_cast<uint32_t>(code) << 6);
        rec.u8(static_cast<uint32_t>(num));
        rec.u8(static_cast<uint32_t>(static_cast<unsigned char>(a.suffix)));
        rec.ref(final);
        rec.u8((a.gpsOverlay ? 32u : 0u) | (a.fms ? 64u : 0u) | (a.rnav ? 128u : 0u));
        rec.u8((a.noSbas ? 1u : 0u) | (a.channel ? 4u : 0u) | static_cast<uint32_t>(refs.size()) << 3);
        for (auto& [n, l] : refs) rec.u8(n), rec.ref(l);
        if (a.channel) {
          std::array<uint8_t, 44> blk{};
          blk[0] = 15 << 4;
          for (int i = 0; i < 4; ++i) blk[1 + i] = letterCode(i < static_cast<int>(ap.airport.size()) ? ap.airport[static_cast<size_t>(i)] : ' ');
          blk[5] = static_cast<uint8_t>(num | (code & 3) << 6);
          blk[6] = 0;  // performance designator 0, no route indicator
          blk[7] = static_cast<uint8_t>(apprBlocks_.size());
          // The four characters go in backwards: "W16A" is stored as A, 6, 1, W, with the letters
          // as 1 to 26. The identifier must have four characters.
          for (int i = 0; i < 4; ++i) blk[8 + i] = letterCode(a.blockIdent[3 - static_cast<size_t>(i)]);
          // Landing threshold point: the runway end of the approach when the runway list has it;
          // flight path alignment point: the runway's other end (none without the runway).
          LatLon thr = at, fpap = at;
          for (const Runway& r : apt.runways)
            for (int k = 0; k < 2; ++k)
              if (r.ends[k].name == a.runway) thr = r.ends[k].threshold, fpap = r.ends[1 - k].threshold;
          // Positions in 0.0005 arc-seconds; the alignment point as a signed 24-bit offset.
          auto arcUnits = [](double deg) { return static_cast<int32_t>(std::lround(deg * 3600.0 / 0.0005)); };
          // One degree is 7200000 units, so 47 degrees gives 338400000, and even 180 degrees fits
          // in 32 signed bits.
          const int32_t la = arcUnits(thr.lat), lo = arcUnits(thr.lon);
          putU32(&blk[12], static_cast<uint32_t>(la));
          putU32(&blk[16], static_cast<uint32_t>(lo));
          // Height above the ellipsoid, 0.1 m above -512 m: the airport's elevation and geoid height.
          const int16_t geoidFt = geoidFeet(thr);
          const double heightM = (apt.elevationFt + (geoidFt == kGeoidNone ? 0 : geoidFt)) * 0.3048;
          // With an elevation of 1400 feet and a geoid height of 157 the sum is 474.6 m; 512 more
          // and ten units to the metre give 9866. An unknown geoid height counts as 0.
          putU16(&blk[20], static_cast<uint16_t>(std::lround((heightM + 512) * 10)));
          // The difference may be negative and is kept as 24-bit two's complement. Without a
          // matching runway both points are the airport's position and the offset is 0.
          const uint32_t dLat = static_cast<uint32_t>(arcUnits(fpap.lat) - la) & 0xFFFFFF;
          const uint32_t dLon = static_cast<uint32_t>(arcUnits(fpap.lon) - lo) & 0xFFFFFF;
          for (int i = 0; i < 3; ++i) blk[22 + i] = static_cast<uint8_t>(dLat >> (8 * i));
          for (int i = 0; i < 3; ++i) blk[25 + i] = static_cast<uint8_t>(dLon >> (8 * i));
          putU16(&blk[28], 500);  // 50 ft crossing height
          uint16_t gpa = 300;  // glide path angle: the missed approach point's, else 3.00 degrees
          // With several such legs the last one decides.
          for (const ProcLeg& leg : a.final.legs)
            if (leg.map && leg.vpaHundredths) gpa = static_cast<uint16_t>(*leg.vpaHundredths);
          putU16(&blk[30], gpa);
          // Course width 100 m (80 m and 0.25 m a unit); alarm limits 40 and 50 m (0.4 m a unit).
          blk[32] = 80, blk[34] = 100, blk[35] = 125;
          // The checksum covers the first 36 bytes, so all of them must be set before it. The
          // channel number lies behind it and is not covered.
          putU32(&blk[36], rt::crc32q(0, blk.data(), 36));
          putU32(&blk[40], static_cast<uint32_t>(*a.channel));
          apprBlocks_.push_back(blk);
          rec.u16(static_cast<uint32_t>(apprBlocks_.size()));  // block numbers start at 1
          ++res_.stats.apprBlocks;
        }
        recLabels.push_back(img_.emitLabelled(rec));
        ++res_.stats.approaches;
      }
      labels.push_back({SUB_PROC_C, img_.emitLabelled(procBlock(recLabels, names, 6))});
    }
  }
}

// ---------------------------------------------------------------- identifier index (section 40)
void Builder::emitIndex() {
  struct Cat {
    const char* name;
    int type;
    int fields;
  };
  const Cat cats[] = {{"Airport", WPT_AIRPORT, 3}, {"VOR", WPT_VOR, 2}, {"NDB", WPT_NDB, 2}, {"Intersection", WPT_INTERSECTION, 1}, {"All", WPT_ALL, 1}};
  Blob sec;
  for (const Cat& c : cats) {
    std::vector<size_t> members;
    for (size_t i = 0; i < recs_.size(); ++i) {
      int t = recs_[i].type;
      // "All" means the four kinds that have a name to search by. Tunable, boundary, map-scan and
      // communication records are left out.
      bool in = c.type == WPT_ALL ? (t == WPT_AIRPORT || t == WPT_VOR || t == WPT_NDB || t == WPT_INTERSECTION) : t == c.type;
      if (in) members.push_back(i);
    }
    sec.u8(0);
    sec.text(c.name, kCategoryNameBytes, '\0');
    sec.u8(1);
    sec.u8(static_cast<uint32_t>(c.type));
    sec.u8(static_cast<uint32_t>(c.fields));
    // A category gets one list for each text it can be searched by: the identifier, then the first
    // and the second name. Every list holds all members, sorted by that text.
    for (int f = 0; f < c.fields; ++f) {
      size_t n = f == 0 ? 6 : 16;
      auto textOf = [&](size_t i) -> std::string {
        const Rec& r = recs_[i];
        return f == 0 ? padTo(r.ident, 6) : f == 1 ? padTo(r.text1, 16) : padTo(r.text2, 16);
      };
      std::vector<std::pair<std::string, size_t>> keyed;
      keyed.reserve(members.size());
      for (size_t i : members) keyed.push_back({textOf(i), i});
      std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& x, const auto& y) { return identCompare(x.first, y.first, n) < 0; });
      Blob list;
      for (auto& [t, i] : keyed) list.ref(recs_[i].label);
      const int l = img_.emitLabelled(list);
      // The length in bytes, four for each member. The list holds references alone; the text of an
      // entry is found in the record it points to.
      sec.u32(list.size());
      sec.ref(l);
    }
  }
  emitSection(SEC_IDENT_INDEX, sec);
}

// ---------------------------------------------------------------- grid altitude (section 31)
// Per whole-degree cell: the highest airport or navaid elevation in the cell plus the margin,
// rounded up to hundreds of feet; cells without data hold 0 (none). Blocks of 30 degrees of
// longitude, always full.
void Builder::emitGridAltitude() {
  std::map<std::pair<int, int>, std::array<uint8_t, 30>> blocks;  // (latD, block) -> cells
  for (auto& [key, ft] : gridAlt_) {
    int latD = key / 400 - 90, lonD = key % 400 - 180;
    // Rounds down for western longitudes too: -7 is in block -1 at place 23, since -7 + 30 = 23.
    int block = static_cast<int>(std::floor(lonD / 30.0));
    // Adding 99 before the division rounds up. With 1421 feet and a margin of 1000 the value is
    // 2520 / 100 = 25. Fields below sea level count as 0.
    int v = (std::max(ft, 0) + meta_.gridMarginFt + 99) / 100;
    // A cell with data must not become 0, which means no data.
    v = std::clamp(v, 1, 254);
    auto& b = blocks[{latD, block}];
    b[static_cast<size_t>(lonD - 30 * block)] = static_cast<uint8_t>(v);
  }
  Blob index;
  for (auto& [k, cells] : blocks) {
    Blob b;
    b.u8(static_cast<uint32_t>(static_cast<int8_t>(k.first)));
    // The block number has four bits in two's complement, so block -1 gives 0x1F with the upper
    // bit added.
    b.u8((static_cast<uint32_t>(k.second) & 0xF) | 0x10);
    b.u8(0);
    for (uint8_t c : cells) b.u8(c);
    index.u32(img_.emit(b));
  }
  emitSection(SEC_GRID_ALT, index);
}

// ---------------------------------------------------------------- name and text tables
void Builder::emitTables() {
  Blob t6;
  // Rows of six bytes, so a text is found from its number alone. regionTextAt adds texts as late
  // as emitAirportDetails, and this must run after that.
  for (auto& t : text6_) t6.text(t, 6, ' ');
  emitSection(SEC_TEXT6, t6);

  // Writes the texts first and then the section, a list of their keys. Text number 1 is the first
  // key. A zero byte can end a text because compression codes start at 1.
  auto table = [&](uint8_t type, const std::vector<std::string>& texts, bool compress) {
    std::vector<uint32_t> keys;
    for (const std::string& t : texts) {
      Blob b;
      b.raw(compress ? compressText(t, meta_.specialChars) : t);
      b.u8(0);
      keys.push_back(img_.emit(b));
    }
    Blob idx;
    for (uint32_t k : keys) idx.u32(k);
    emitSection(type, idx);
  };
  table(SEC_FREQ_TEXTS, qualTexts_, true);
  table(SEC_NAMES14, names23_, true);
  table(SEC_NAMES13, names24_, true);
}

// ---------------------------------------------------------------- airspace records
void Builder::emitAirspaceRecords() {
  if (src_.airspaces.empty()) return;
  Blob index, extra;
  for (size_t n = 0; n < src_.airspaces.size(); ++n) {
    const Airspace& a = src_.airspaces[n];
    std::string name = cleanText(a.name).substr(0, 16);
    if (name.empty()) name = "?";
    // A count of 0 tells a circle from an outline; its centre and radius then stand where the
    // points would be.
    uint32_t verts = a.circle ? 0 : static_cast<uint32_t>(a.points.size());
    uint32_t H0 = verts | static_cast<uint32_t>(a.type) << 12 | static_cast<uint32_t>(name.size() - 1) << 16 |
                  static_cast<uint32_t>(a.upper.hundredsFt) << 22;
    uint32_t H1 = static_cast<uint32_t>(a.lower.hundredsFt) | static_cast<uint32_t>(a.upper.kind) << 10 |
                  static_cast<uint32_t>(a.lower.kind) << 13;
    double minLat = 90, maxLat = -90, minLon = 180, maxLon = -180;
    if (a.circle) {
      double d = a.radiusNm / 60.0, dl = d / std::max(0.05, std::cos(a.centre.lat * kPi / 180));
      minLat = a.centre.lat - d, maxLat = a.centre.lat + d, minLon = a.centre.lon - dl, maxLon = a.centre.lon + dl;
    } else {
      for (const LatLon& p : a.points)
        minLat = std::min(minLat, p.lat), maxLat = std::max(maxLat, p.lat), minLon = std::min(minLon, p.lon), maxLon = std::max(maxLon, p.lon);
    }
    Blob r;
    r.u32(H0);
    r.u16(H1);
    r.u24(static_cast<uint32_t>(lat24(minLat)) & 0xFFFFFF);
    r.u24(static_cast<uint32_t>(lon24(std::max(minLon, -180.0))) & 0xFFFFFF);
    r.u24(static_cast<uint32_t>(lat24(maxLat)) & 0xFFFFFF);
    r.u24(static_cast<uint32_t>(lon24(std::min(maxLon, 179.99999))) & 0xFFFFFF);
    r.raw(name);
    if (a.circle) {
      // The radius in tenths of a mile has 12 bits, split over the spare bytes beside the two
      // coordinates. 30 nm is 300 or 0x12C: 0x2C goes below the latitude and 1 above the
      // longitude.
      uint32_t rad = static_cast<uint32_t>(std::lround(a.radiusNm * 10));
      uint32_t la = static_cast<uint32_t>(lat24(a.centre.lat)) << 8;
      r.u32((la & ~0xFFu) | (rad & 0xFF));
      r.u32((static_cast<uint32_t>(lon24(a.centre.lon)) & 0xFFFFFF) | (rad >> 8 & 0xF) << 24);
    } else {
      for (const LatLon& p : a.points) {
        r.u24(static_cast<uint32_t>(lat24(p.lat)) & 0xFFFFFF);
        r.u24(static_cast<uint32_t>(lon24(p.lon)) & 0xFFFFFF);
      }
    }
    img_.place(airspaceLabels_[n]);
    index.u32(img_.emit(r));
    extra.u8(static_cast<uint32_t>(a.classCode) | (a.outer ? 0x80u : 0u));
  }
  emitSection(SEC_AIRSPACE_INDEX, index);
  // The length field is not the size here: it holds the number of entries above and the entry
  // size, one byte, below.
  emitSection(SEC_AIRSPACE_EXTRA, extra, static_cast<uint32_t>(src_.airspaces.size()) << 16 | 1u);
}

void Builder::emitAirwaySlots() {
  for (AirwayChain& c : chains_) {
    std::vector<uint32_t> segKeys;
    for (size_t i = 0; i < c.recs.size(); ++i) {
      // The first point of a chain is 1, the last 3, those between 2.
      uint32_t pos = i == 0 ? 1 : i + 1 == c.recs.size() ? 3 : 2;
      // A point takes the data of the segment that follows it. The last has none and takes the
      // level of the one before; its altitude word is written as 0. Chains have at least two
      // points, so i - 1 is valid.
      size_t e = i + 1 < c.recs.size() ? i : i - 1;
      Blob s;
      s.u16(1u | pos << 4);
      s.u16(static_cast<uint32_t>(c.level[e]));
      s.ref(recs_[c.recs[i]].label);
      s.text(c.name, 5, ' ');
      // The base sits above bit 6 in ten bits, hence the limit of 1023. Base 245 on level 2 gives
      // 15680 + 2.
      uint32_t alt = static_cast<uint32_t>(std::clamp(c.base[e], 0, 1023)) << 6 | (c.level[e] == 2 ? 2u : 0u);
      s.u16(i + 1 == c.recs.size() ? 0u : alt);
      segKeys.push_back(img_.emit(s));
    }
    // The slots of a chain are written together after its points, in order, so the neighbours of a
    // slot belong to the neighbouring points. Waypoint records refer to these slots.
    for (size_t i = 0; i < c.recs.size(); ++i) {
      img_.place(c.slotLabels[i]);
      Blob slot;
      slot.u32(segKeys[i]);
      img_.emit(slot);
    }
  }
}

void Builder::finish() {
  // Objects must all be in the image by now. What follows writes the shifted keys, the directory
  // and the checksum, in this order, as the checksum covers the other two.
  img_.resolve();
  for (const ShiftedRef& s : shiftedRefs_) {
    int64_t k = img_.labelKey[static_cast<size_t>(s.label)];
    // The key loses its top bit in the shift and so must stay below 2^31. Key 0x1234 with the flag
    // set becomes 0x2469.
    if (k < 0 || k >= 0x80000000LL) throw std::logic_error("database builder: runway transition key out of range");
    putU32(&img_.b[s.at], static_cast<uint32_t>(k) << 1 | static_cast<uint32_t>(s.bit));
  }
  // Directory last: every section row, then the CRC row over everything up to its type byte.
  uint32_t dirKey = img_.here();
  Blob dir;
  for (const DirRow& r : dir_) {
    dir.u8(r.type);
    dir.u32(r.key);
    dir.u32(r.length);
  }
  img_.emit(dir);
  uint32_t crcRowAt = img_.here();
  img_.b.push_back(SEC_CRC);
  uint32_t crc = 0;
  Blob tail;
  tail.u32(crc);
  tail.u32(0);
  img_.emit(tail);
  // Counts the checksum row as well. Each row has nine bytes: type, key and length.
  uint32_t dirLen = img_.here() - dirKey;
  if (dirLen > kDirectoryReach) throw std::runtime_error("directory longer than 65535 bytes");
  // The header lies inside the CRC's span: it is written first, then the CRC.
  img_.b[kHeaderTypeAt] = 0;
  putU32(&img_.b[kHeaderDirKeyAt], dirKey);
  putU32(&img_.b[kHeaderDirLengthAt], dirLen);
  // The span ends with the type byte of the checksum row, hence the + 1, and leaves out the
  // checksum itself. No byte in it may change afterwards.
  crc = rt::crc32(0, img_.b.data(), crcRowAt + 1);
  putU32(&img_.b[crcRowAt + 1], crc);
}

BuildResult Builder::run() {
  // The decimal year of the first day of validity, for the declinations. Month 7, day 2 adds 0.5
  // and 0.0027; that months differ in length does not matter at this precision.
  year_ = meta_.firstY + (meta_.firstM - 1) / 12.0 + (meta_.firstD - 1) / 365.0;
  cls_ = meta_.classMask;
  // No table at all is accepted too; names are then stored without compression.
  if (meta_.specialChars.size() != 195 && !meta_.specialChars.empty())
    throw std::runtime_error("the special-character table needs 195 entries, it has " + std::to_string(meta_.specialChars.size()));
  for (const std::string& w : src_.skippedRows) warn("malformed row left out: " + w);
  // Reserves the header, which finish() fills in. It also keeps key 0 free, so that 0 can mean no
  // reference.
  img_.b.assign(kHeaderBytes, 0);
  smallSections();
  emitMagModel();
  makeWaypoints();
  makeAirways();
  makeAirspace();
  makeComms();
  // Runs after all four make steps, because it writes what they collected, and before the emit
  // steps below only for the order of the image: labels let these refer either way.
  emitCells();
  emitProcedures();
  emitAirportDetails();
  emitAirwaySlots();
  emitAirspaceRecords();
  emitIndex();
  emitGridAltitude();
  // Collected while the approaches were written. The section is left out when no approach has a
  // channel.
  if (!apprBlocks_.empty()) {
    Blob b;
    for (auto& blk : apprBlocks_) b.b.insert(b.b.end(), blk.begin(), blk.end());
    emitSection(SEC_APPR_BLOCKS, b, static_cast<uint32_t>(apprBlocks_.size()) << 16 | kApprBlockSize);
  }
  // The text tables come last of the sections, since the steps above still add country and
  // frequency texts.
  emitTables();
  finish();
  // Keys from kUserKeyBase up are not available to the database, so the image has to end below it.
  if (img_.b.size() >= kUserKeyBase) throw std::runtime_error("database image too large");
  res_.image = std::move(img_.b);
  res_.stats.bytes = res_.image.size();
  return std::move(res_);
}

}  // namespace

BuildResult buildDatabase(const Sources& src) { return Builder(src).run(); }

}  // namespace dbb
