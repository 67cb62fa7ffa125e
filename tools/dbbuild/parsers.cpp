/*
 * Turns the text of each source format into the model's structs, refusing what is malformed or out
 * of range with a ParseError that names file and line. The open-data files share one path:
 * checkHeader finds the version, forEachDataRow walks the rows and, given a skipped list, notes
 * bad rows and goes on. The keyword formats are split by tokenize and go through forEachStatement,
 * where the first error ends the parse. Both rest on forEachLine and the checked number
 * conversions. Version 1100 airways arrive without positions, so locateAirwayEnds has to be called
 * once fixes and navaids are read.
 */
#include "parsers.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <initializer_list>
#include <unordered_map>

namespace dbb {

namespace {

// Calls f(line, lineNumber) for every line of text (CR LF or LF endings).
template <typename F>
void forEachLine(std::string_view text, F&& f) {
  // Lines count from 1, blank ones included, so the numbers match an editor's. The last line
  // counts even without a line feed.
  int lineNo = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++lineNo;
    // The result of f is ignored, and short of an exception the walk cannot be ended from inside;
    // callbacks that are done return at once for the remaining lines.
    f(line, lineNo);
    pos = end + 1;
  }
}

// Blank-separated fields of a line (no quoting: the open-data formats have none).
std::vector<std::string_view> fields(std::string_view line) {
  // The fields are views into line's own text and stay valid while that text lives. Runs of blanks
  // and tabs count as one separator, so no field is empty.
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// The text from field k to the end of the line (names with blanks).
std::string restFrom(std::string_view line, const std::vector<std::string_view>& f, size_t k) {
  if (k >= f.size()) return {};
  // The start is found by pointer distance, so f must come from fields(line) on this same line.
  // For "1 1416 1 0 LSZH Zurich Airport" and k = 5 the result is "Zurich Airport", with the blanks
  // between words kept as they are.
  size_t start = static_cast<size_t>(f[k].data() - line.data());
  std::string_view rest = line.substr(start);
  while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
  return std::string(rest);
}

double toDouble(std::string_view s, const std::string& file, int line, const char* what) {
  double v = 0;
  const char* b = s.data();
  const char* e = s.data() + s.size();
  // from_chars takes no leading plus sign, so one is stepped over.
  if (b != e && *b == '+') ++b;
  auto r = std::from_chars(b, e, v);
  // Text left after the number is refused, so "12.5x" fails instead of reading as 12.5. from_chars
  // also accepts "inf" and "nan", which the last test keeps out: a NaN would slip through range
  // checks written as v < lo || v > hi.
  if (r.ec != std::errc() || r.ptr != e || !std::isfinite(v))
    throw ParseError(file, line, std::string("bad ") + what + " '" + std::string(s) + "'");
  return v;
}

// A whole number that fits an int: a larger one is refused here, before any caller narrows it
// (4294978096 would otherwise read as 10800).
int toInt(std::string_view s, const std::string& file, int line, const char* what) {
  long long v = 0;
  const char* b = s.data();
  const char* e = s.data() + s.size();
  if (b != e && *b == '+') ++b;
  int base = 10;
  // "0x1F" reads as 31. A minus sign before 0x is refused: the base stays 10 and the scan stops at
  // the x.
  if (e - b > 2 && b[0] == '0' && (b[1] == 'x' || b[1] == 'X')) {
    b += 2;
    base = 16;
  }
  auto r = std::from_chars(b, e, v, base);
  // A number too large even for long long ends here too, since from_chars reports it as an error.
  if (r.ec != std::errc() || r.ptr != e) throw ParseError(file, line, std::string("bad ") + what + " '" + std::string(s) + "'");
  if (v < INT_MIN || v > INT_MAX) throw ParseError(file, line, std::string(what) + " '" + std::string(s) + "' out of range");
  return static_cast<int>(v);
}

LatLon toLatLon(std::string_view la, std::string_view lo, const std::string& file, int line) {
  LatLon p{toDouble(la, file, line, "latitude"), toDouble(lo, file, line, "longitude")};
  if (p.lat < -90 || p.lat > 90) throw ParseError(file, line, "latitude out of range");
  if (p.lon < -180 || p.lon > 180) throw ParseError(file, line, "longitude out of range");
  return p;
}

void need(const std::vector<std::string_view>& f, size_t n, const std::string& file, int line, const char* row) {
  if (f.size() < n)
    throw ParseError(file, line, std::string(row) + ": " + std::to_string(n) + " fields expected, " +
                                     std::to_string(f.size()) + " found");
}

// A whole number in lo..hi.
int toIntIn(std::string_view s, int lo, int hi, const std::string& file, int line, const char* what) {
  const int v = toInt(s, file, line, what);
  if (v < lo || v > hi)
    throw ParseError(file, line, std::string(what) + " " + std::to_string(v) + " outside " + std::to_string(lo) + ".." +
                                     std::to_string(hi));
  return v;
}

// "1000, 1100 and 1200"
std::string versionList(std::initializer_list<int> versions) {
  std::string out;
  size_t i = 0;
  for (int v : versions) {
    if (i) out += i + 1 == versions.size() ? " and " : ", ";
    out += std::to_string(v);
    ++i;
  }
  return out;
}

// Header of the open-data files: "I" or "A" (some copies leave it out), then "<version> Version
// ...". Gives the version, which must be one of those read, and the line number of the first data
// line.
struct Header {
  int version = 0;
  int firstLine = 0;
};
// Looks for the first non-blank line after the optional origin line and demands that it begin with
// a supported version number. These errors are thrown even when the caller collects skipped rows,
// since the columns cannot be told apart without the version.
Header checkHeader(std::string_view text, const std::string& file, std::initializer_list<int> versions) {
  Header h;
  bool okOrigin = false;
  forEachLine(text, [&](std::string_view line, int no) {
    if (h.firstLine) return;
    auto f = fields(line);
    if (f.empty()) return;
    // Just the first non-blank line may be the origin line; a second "I" is taken as the version
    // line and refused.
    if (!okOrigin) {
      okOrigin = true;
      if (f[0] == "I" || f[0] == "A") return;  // the origin line may be missing
    }
    int v = 0;
    const auto r = std::from_chars(f[0].data(), f[0].data() + f[0].size(), v);
    if (r.ec != std::errc() || r.ptr != f[0].data() + f[0].size())
      throw ParseError(file, no, "no version line: versions " + versionList(versions) + " are read");
    if (std::find(versions.begin(), versions.end(), v) == versions.end())
      throw ParseError(file, no, "version " + std::string(f[0]) + " is not read: versions " + versionList(versions) + " are");
    h.version = v;
    h.firstLine = no + 1;
  });
  if (!h.firstLine) throw ParseError(file, 1, "no version line: versions " + versionList(versions) + " are read");
  return h;
}

using Fields = std::vector<std::string_view>;

// A lone 99 is the end row; a row that merely begins with 99 is still data.
bool isEnd(const Fields& f) { return f.size() == 1 && f[0] == "99"; }

// Calls f(line, fields, lineNumber) for the data rows after the header up to the "99" end row,
// blank rows left out; a malformed row throws, or with skipped is recorded there and left out.
// Returns the file's version, one of versions.
template <typename F>
int forEachDataRow(std::string_view text, const std::string& file, std::initializer_list<int> versions,
                   std::vector<std::string>* skipped, F&& f) {
  const Header h = checkHeader(text, file, versions);
  bool ended = false;
  forEachLine(text, [&](std::string_view line, int no) {
    // Rows after the end row are ignored, and a file without one is read to its last line.
    if (ended || no < h.firstLine) return;
    const auto row = fields(line);
    if (row.empty()) return;
    if (isEnd(row)) {
      ended = true;
      return;
    }
    if (!skipped) return f(line, row, no, h.version);
    try {
      f(line, row, no, h.version);
    } catch (const ParseError& e) {
      // what() already begins with file and line. The row parsers add to their output as the last
      // step, so a refused row leaves no half-filled entry behind.
      skipped->push_back(e.what());
    }
  });
  return h.version;
}

}  // namespace

// ---------------------------------------------------------------- apt.dat
// Versions 1000, 1100 and 1200 share the rows read here; 1100 adds frequencies in kHz (rows
// 1050-1056 beside 50-56 in 10 kHz), and every version has rows the unit has no use for (taxiways,
// signs, start-up locations, traffic flow, metadata), which are passed over.
void parseAptDat(std::string_view text, const std::string& file, std::vector<Airport>& out,
                 std::vector<std::string>* skipped) {
  // The airport that the following rows belong to, or null. It points into out, which grows only
  // on airport rows; there it is set anew after the push_back that may have moved the elements.
  Airport* cur = nullptr;
  std::optional<double> datumLat, datumLon;  // the current airport's reference point, as read so far
  forEachDataRow(text, file, {1000, 1100, 1200}, skipped, [&](std::string_view line, const Fields& f, int no, int) {
    const int code = toInt(f[0], file, no, "row code");
    switch (code) {
      case 1:
      case 16:
      case 17: {
        cur = nullptr;  // rows after a refused airport row belong to no airport
        datumLat.reset();
        datumLon.reset();
        need(f, 5, file, no, "airport");
        // For a heliport cur stays null, so its runway and frequency rows find no airport and are
        // dropped.
        if (code == 17) return;  // heliports are not kept
        Airport a;
        a.kind = code;
        a.elevationFt = toIntIn(f[1], -2000, 30000, file, no, "elevation");
        a.hasTower = toInt(f[2], file, no, "tower flag") != 0;
        a.ident = std::string(f[4]);
        a.name = restFrom(line, f, 5);
        a.sourceFile = file;
        a.sourceLine = no;
        out.push_back(std::move(a));
        cur = &out.back();
        return;
      }
      case 100: {
        // The length is checked before cur, so a short row is reported even when it belongs to no
        // airport; the values are not looked at in that case.
        need(f, 26, file, no, "land runway");
        if (!cur) return;
        Runway r;
        r.widthM = toDouble(f[1], file, no, "runway width");
        r.surface = toInt(f[2], file, no, "surface");
        r.edgeLights = toInt(f[6], file, no, "edge lighting");
        for (int e = 0; e < 2; ++e) {
          // The two end blocks start at fields 8 and 17. From there come the name, latitude,
          // longitude and displacement, and at offset 6 the lighting code: fields 14 and 23.
          size_t b = 8 + 9 * static_cast<size_t>(e);
          r.ends[e].name = std::string(f[b]);
          r.ends[e].threshold = toLatLon(f[b + 1], f[b + 2], file, no);
          r.ends[e].displacedM = toDouble(f[b + 3], file, no, "displaced threshold");
          r.ends[e].approachLights = toInt(f[b + 6], file, no, "approach lighting");
        }
        cur->runways.push_back(r);
        return;
      }
      case 101: {
        need(f, 9, file, no, "water runway");
        if (!cur) return;
        Runway r;
        r.widthM = toDouble(f[1], file, no, "runway width");
        // No surface is read from a water runway's row; 13 is the model's code for water.
        r.surface = 13;
        r.water = true;
        for (int e = 0; e < 2; ++e) {
          size_t b = 3 + 3 * static_cast<size_t>(e);
          r.ends[e].name = std::string(f[b]);
          r.ends[e].threshold = toLatLon(f[b + 1], f[b + 2], file, no);
        }
        cur->runways.push_back(r);
        return;
      }
      case 18: {
        need(f, 4, file, no, "beacon");
        if (!cur) return;
        // Called for its range check; the position itself is not kept.
        toLatLon(f[1], f[2], file, no);
        // A type of 0 leaves beacon alone, so one non-zero row among several is enough.
        if (toInt(f[3], file, no, "beacon type") != 0) cur->beacon = true;
        return;
      }
      case 50: case 51: case 52: case 53: case 54: case 55: case 56:
      case 1050: case 1051: case 1052: case 1053: case 1054: case 1055: case 1056: {
        need(f, 2, file, no, "frequency");
        if (!cur) return;
        Frequency q;
        // Both families end up as 50-56: 1054 and 54 both give 54, the form in which freqRowOfCode
        // is keyed.
        q.rowCode = code % 1000;
        if (code >= 1000) {
          q.kHz = toIntIn(f[1], 0, 999999, file, no, "frequency");
        } else {
          // 10 kHz: 128.525 MHz is written 12852, so a COM value that is no 25 kHz channel gets
          // its lost 5 kHz back.
          q.kHz = toIntIn(f[1], 0, 99999, file, no, "frequency") * 10;
          // 12852 becomes 128520, which leaves 20 when divided by 25, and so 128525; 12190 becomes
          // 121900, leaves 0 and stays. Values below 118000 kHz are not adjusted.
          if (q.kHz >= 118000 && q.kHz % 25 != 0) q.kHz += 5;
        }
        q.name = restFrom(line, f, 2);
        cur->freqs.push_back(std::move(q));
        return;
      }
      case 1302: {
        // Metadata (1100 and later): the airport's reference point is kept when the source gives
        // both its latitude and its longitude; a key without a value says nothing, and the other
        // keys are not used.
        if (!cur || f.size() < 3) return;
        if (f[1] == "datum_lat") {
          const double v = toDouble(f[2], file, no, "datum latitude");
          if (v < -90 || v > 90) throw ParseError(file, no, "datum latitude out of range");
          datumLat = v;
        } else if (f[1] == "datum_lon") {
          const double v = toDouble(f[2], file, no, "datum longitude");
          if (v < -180 || v > 180) throw ParseError(file, no, "datum longitude out of range");
          datumLon = v;
        }
        // The two keys may come in either order; the point is set when the second arrives. If a
        // key appears again, the later value replaces the earlier.
        if (datumLat && datumLon) cur->reference = LatLon{*datumLat, *datumLon};
        return;
      }
      default:
        return;  // taxiways, signs, pavement, start-up locations, other metadata...: not used
    }
  });
}

// The reference point wins over the runways. Callers that might hold an airport with neither have
// to test for that first, because the answer is then 0/0, which looks like a real place.
LatLon airportPosition(const Airport& a) {
  if (a.reference) return *a.reference;
  // The mean of the runway ends as unit vectors from the earth's centre, brought back to the
  // surface: for one runway the midpoint of the great circle between its ends. A plain mean of
  // latitudes and longitudes would put a runway across the 180th meridian half a world away and
  // one near a pole far off its middle.
  double x = 0, y = 0, z = 0;
  const double rad = std::acos(-1.0) / 180.0;
  // Each end counts once, whatever the runway's length. The sum is not divided by the count, as
  // atan2 needs just the direction.
  for (const Runway& r : a.runways)
    for (const RunwayEnd& e : r.ends) {
      const double la = e.threshold.lat * rad, lo = e.threshold.lon * rad;
      x += std::cos(la) * std::cos(lo);
      y += std::cos(la) * std::sin(lo);
      z += std::sin(la);
    }
  const double h = std::hypot(x, y);
  // Zero length means no runways, or ends that cancel out exactly; the middle is then undefined
  // and the first threshold, if there is one, stands in.
  if (h == 0 && z == 0) return a.runways.empty() ? LatLon{} : a.runways[0].ends[0].threshold;
  // For ends at 0/179 and 0/-179 y cancels and x is near -2, so the longitude is 180, where a
  // plain mean would give 0. At a pole, with h = 0, the longitude is set to 0.
  return {std::atan2(z, h) / rad, h == 0 ? 0.0 : std::atan2(y, x) / rad};
}

// ---------------------------------------------------------------- nav.dat
// Version 810: code lat lon elevation frequency range variation/bearing ident, then for
// localizers, glide slopes, markers and ILS DMEs the airport and the runway, then the name.
// Versions 1100 and 1150 put the terminal area (an airport, or ENRT) and the ICAO region after
// the ident of every row, then the runway where it has one, then the name; 1150 gives a
// localizer's bearing as the magnetic bearing x 1000 plus the true one. Their GBAS and
// approach-path rows (14-16) are passed over.
void parseNavDat(std::string_view text, const std::string& file, std::vector<Navaid>& out,
                 std::vector<std::string>* skipped) {
  forEachDataRow(text, file, {810, 1100, 1150}, skipped, [&](std::string_view line, const Fields& f, int no, int version) {
    const int code = toInt(f[0], file, no, "row code");
    Navaid n;
    n.rowCode = code;
    switch (code) {
      case 2: n.kind = NavKind::NDB; break;
      case 3: n.kind = NavKind::VOR; break;
      case 4: n.kind = NavKind::ILS; break;
      case 5: n.kind = NavKind::LOC; break;
      case 6: n.kind = NavKind::GS; break;
      case 7: case 8: case 9: n.kind = NavKind::MARKER; break;
      case 12: case 13: n.kind = NavKind::DME; break;
      case 14: case 15: case 16:
        if (version >= 1100) return;
        [[fallthrough]];
      default: throw ParseError(file, no, "unknown navaid row code " + std::string(f[0]));
    }
    const bool regions = version >= 1100;
    // Newer rows carry two more columns, terminal area and region, hence 11 instead of 9.
    need(f, regions ? 11 : 9, file, no, "navaid");
    n.pos = toLatLon(f[1], f[2], file, no);
    n.elevationFt = toIntIn(f[3], -2000, 30000, file, no, "elevation");
    n.freq = toInt(f[4], file, no, "frequency");
    n.rangeNm = toInt(f[5], file, no, "range");
    n.variation = toDouble(f[6], file, no, "variation/bearing");
    n.ident = std::string(f[7]);
    // Rows 4 to 9 name a runway. In version 810 a row 12 does so too when its last word is
    // "DME-ILS"; other DMEs go straight on to the name.
    const bool runwayColumn = (code >= 4 && code <= 9) || (code == 12 && !regions && f.back() == "DME-ILS");
    // Index of the next unread field. It moves on as optional columns are taken, and the name
    // starts where it ends up.
    size_t k = 8;
    if (regions) {
      // ENRT stands for a point that belongs to no airport, so airport stays empty.
      if (f[8] != "ENRT") n.airport = std::string(f[8]);
      n.region = std::string(f[9]);
      k = 10;
    }
    if (runwayColumn) {
      if (!regions) n.airport = std::string(f[k++]);
      // One field more than the runway is required, so a name is present. Version 810 has airport
      // 8, runway 9 and name 10, thus 11 fields; newer ones have runway 10 and name 11, thus 12.
      need(f, k + 2, file, no, "navaid");
      n.runway = std::string(f[k++]);
    }
    if (version >= 1150 && (n.kind == NavKind::ILS || n.kind == NavKind::LOC)) n.variation = std::fmod(n.variation, 1000.0);
    n.name = restFrom(line, f, k);
    n.sourceFile = file;
    n.sourceLine = no;
    out.push_back(std::move(n));
  });
}

// ---------------------------------------------------------------- fix.dat
// Version 600: latitude longitude identifier. Versions 1101 and 1200 add the terminal area and
// the ICAO region, then columns the unit has no use for (the waypoint type, a spoken name).
void parseFixDat(std::string_view text, const std::string& file, std::vector<Fix>& out,
                 std::vector<std::string>* skipped) {
  forEachDataRow(text, file, {600, 1101, 1200}, skipped, [&](std::string_view, const Fields& f, int no, int version) {
    Fix x;
    // Version 600 rows must match exactly, so a blank inside an identifier is caught here rather
    // than read as a shifted row. Newer rows may run on with unused columns.
    if (version == 600) {
      if (f.size() != 3) throw ParseError(file, no, "fix: 3 fields expected");
    } else {
      need(f, 5, file, no, "fix");
      x.region = std::string(f[4]);
    }
    x.ident = std::string(f[2]);
    x.pos = toLatLon(f[0], f[1], file, no);
    out.push_back(std::move(x));
  });
}

// ---------------------------------------------------------------- awy.dat
// Version 640: from-ident lat lon to-ident lat lon level base top names. Version 1100 names each
// end by ident, ICAO region and type (11 fix, 2 NDB, 3 VOR) instead of its position, and gives
// the direction (N both, F forward, B backward) before the level; locateAirwayEnds finds the
// positions.
void parseAwyDat(std::string_view text, const std::string& file, std::vector<AirwaySegment>& out,
                 std::vector<std::string>* skipped) {
  forEachDataRow(text, file, {640, 1100}, skipped, [&](std::string_view, const Fields& f, int no, int version) {
    AirwaySegment s;
    size_t k = 0;  // the level's column
    if (version == 640) {
      if (f.size() != 10) throw ParseError(file, no, "airway segment: 10 fields expected");
      s.fromIdent = std::string(f[0]);
      s.from = toLatLon(f[1], f[2], file, no);
      s.toIdent = std::string(f[3]);
      s.to = toLatLon(f[4], f[5], file, no);
      // The last four columns, level to names, are alike in both versions, so k lets the code
      // after the branch serve both: names are field 9 here and field 10 in version 1100.
      k = 6;
    } else {
      if (f.size() != 11) throw ParseError(file, no, "airway segment: 11 fields expected");
      auto endType = [&](std::string_view t) {
        const int v = toInt(t, file, no, "airway end type");
        if (v != 2 && v != 3 && v != 11) throw ParseError(file, no, "airway end type must be 2, 3 or 11");
        return v;
      };
      s.fromIdent = std::string(f[0]);
      s.fromRegion = std::string(f[1]);
      s.fromType = endType(f[2]);
      s.toIdent = std::string(f[3]);
      s.toRegion = std::string(f[4]);
      s.toType = endType(f[5]);
      // Checked but not stored: AirwaySegment has no direction.
      if (f[6] != "N" && f[6] != "F" && f[6] != "B") throw ParseError(file, no, "airway direction must be N, F or B");
      // Until locateAirwayEnds succeeds, from and to hold no usable position.
      s.located = false;
      k = 7;
    }
    s.level = toInt(f[k], file, no, "airway level");
    if (s.level != 1 && s.level != 2) throw ParseError(file, no, "airway level must be 1 or 2");
    s.baseFl = toIntIn(f[k + 1], 0, 999, file, no, "base");
    s.topFl = toIntIn(f[k + 2], 0, 999, file, no, "top");
    s.names = std::string(f[k + 3]);
    out.push_back(std::move(s));
  });
}

namespace {

// The type of an airway end (11 fix, 2 NDB, 3 VOR) that a navaid can be, 0 for none.
int airwayTypeOf(const Navaid& n) { return n.kind == NavKind::NDB ? 2 : n.kind == NavKind::VOR ? 3 : 0; }

}  // namespace

// Indexes fixes and navaids by ident, then fills in the missing ends. Segments that already have
// positions are passed over, so a further call with more points retries just those still open.
// Returns how many remain without.
size_t locateAirwayEnds(std::vector<AirwaySegment>& airways, const std::vector<Fix>& fixes,
                        const std::vector<Navaid>& navaids) {
  struct Point {
    int type;
    // Points into the fixes and navaids passed in, as the map's keys do; both lists must stay
    // unchanged while the map is in use.
    const std::string* region;
    LatLon pos;
  };
  std::unordered_multimap<std::string_view, Point> byIdent;
  for (const Fix& x : fixes) byIdent.emplace(x.ident, Point{11, &x.region, x.pos});
  // Kinds such as localizers, markers and DMEs get type 0 and stay out of the map.
  for (const Navaid& n : navaids)
    if (const int t = airwayTypeOf(n)) byIdent.emplace(n.ident, Point{t, &n.region, n.pos});
  // The point of that ident and type, in that region when both name one; the first such.
  auto find = [&](const std::string& ident, const std::string& region, int type, LatLon& pos) {
    auto range = byIdent.equal_range(ident);
    for (auto it = range.first; it != range.second; ++it) {
      const Point& p = it->second;
      // A region missing on either side matches any: fixes from a version 600 file have none, and
      // are then found by ident and type alone.
      if (p.type != type || (!region.empty() && !p.region->empty() && region != *p.region)) continue;
      pos = p.pos;
      return true;
    }
    return false;
  };
  size_t left = 0;
  for (AirwaySegment& s : airways) {
    if (s.located) continue;
    // The second search runs only if the first succeeds. When the second fails, from is filled but
    // located stays false, so the positions count only together with located.
    s.located = find(s.fromIdent, s.fromRegion, s.fromType, s.from) && find(s.toIdent, s.toRegion, s.toType, s.to);
    left += !s.located;
  }
  return left;
}

// ---------------------------------------------------------------- own formats
std::vector<std::string> tokenize(std::string_view line, const std::string& file, int lineNo) {
  // Words are split at blanks and tabs. A quoted token may hold blanks, '#' or nothing at all;
  // there are no escapes, so it cannot hold a quote.
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t') {
      ++i;
      continue;
    }
    // Starts a comment to the end of the line, even directly after a word: abc#x gives "abc".
    if (c == '#') break;
    if (c == '"') {
      // A quote is special at the start of a token; inside a bare word it is an ordinary
      // character. The next token may follow the closing quote without a blank.
      size_t end = line.find('"', i + 1);
      if (end == std::string_view::npos) throw ParseError(file, lineNo, "unterminated quote");
      out.emplace_back(line.substr(i + 1, end - i - 1));
      i = end + 1;
      continue;
    }
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '#') ++i;
    out.emplace_back(line.substr(start, i - start));
  }
  return out;
}

namespace {

// Runs f(tokens, lineNumber) on every non-empty line of one of the own formats.
template <typename F>
void forEachStatement(std::string_view text, const std::string& file, F&& f) {
  forEachLine(text, [&](std::string_view line, int no) {
    auto t = tokenize(line, file, no);
    // Blank and comment lines yield no tokens and stop here, so f may read t[0] untested.
    if (!t.empty()) f(t, no);
  });
}

void args(const std::vector<std::string>& t, size_t n, const std::string& file, int no) {
  // n counts the keyword too, while the message counts the arguments: n = 3 asks for 2. Unlike
  // need, this refuses extra words.
  if (t.size() != n)
    throw ParseError(file, no, "'" + t[0] + "' takes " + std::to_string(n - 1) + " argument(s), " +
                                   std::to_string(t.size() - 1) + " given");
}

void parseDate(const std::string& s, int& y, int& m, int& d, const std::string& file, int no) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') throw ParseError(file, no, "date YYYY-MM-DD expected: '" + s + "'");
  y = toInt(s.substr(0, 4), file, no, "year");
  m = toInt(s.substr(5, 2), file, no, "month");
  d = toInt(s.substr(8, 2), file, no, "day");
  if (m < 1 || m > 12 || d < 1 || d > 31) throw ParseError(file, no, "bad date '" + s + "'");
}

}  // namespace

void parseDatabaseTxt(std::string_view text, const std::string& file, DbMeta& meta) {
  // Keywords may come in any order, and those left out keep DbMeta's defaults. A repeated one
  // replaces the earlier value, except region, which adds an entry.
  forEachStatement(text, file, [&](const std::vector<std::string>& t, int no) {
    const std::string& k = t[0];
    if (k == "ident") {
      args(t, 2, file, no);
      if (t[1].size() != 2) throw ParseError(file, no, "ident: two characters expected");
      meta.idBytes = {static_cast<uint8_t>(t[1][0]), static_cast<uint8_t>(t[1][1])};
    } else if (k == "cycle") {
      args(t, 2, file, no);
      meta.cycle = toInt(t[1], file, no, "cycle");
      if (meta.cycle < 0 || meta.cycle > 255) throw ParseError(file, no, "cycle must be 0..255");
    } else if (k == "effective") {
      args(t, 3, file, no);
      parseDate(t[1], meta.firstY, meta.firstM, meta.firstD, file, no);
      parseDate(t[2], meta.lastY, meta.lastM, meta.lastD, file, no);
    } else if (k == "info") {
      args(t, 8, file, no);
      for (int i = 0; i < 7; ++i) {
        int v = toInt(t[1 + i], file, no, "info byte");
        if (v < 0 || v > 255) throw ParseError(file, no, "info bytes are 0..255");
        meta.info[i] = static_cast<uint8_t>(v);
      }
    } else if (k == "class-mask") {
      args(t, 2, file, no);
      int v = toInt(t[1], file, no, "class mask");
      // Zero is refused here but allowed for a region mask below. Masks may be written in
      // hexadecimal, as toInt reads "0xFFFF".
      if (v <= 0 || v > 0xFFFF) throw ParseError(file, no, "class mask must be 1..0xFFFF");
      meta.classMask = static_cast<uint16_t>(v);
    } else if (k == "region") {
      args(t, 3, file, no);
      int v = toInt(t[1], file, no, "region mask");
      if (v < 0 || v > 0xFFFF) throw ParseError(file, no, "region mask must be 0..0xFFFF");
      if (t[2].size() > 24) throw ParseError(file, no, "region name longer than 24 characters");
      if (meta.regions.size() == 16) throw ParseError(file, no, "more than 16 regions");
      meta.regions.push_back(Region{static_cast<uint16_t>(v), t[2]});
    } else if (k == "grid-margin") {
      args(t, 2, file, no);
      meta.gridMarginFt = toInt(t[1], file, no, "margin");
      if (meta.gridMarginFt < 0 || meta.gridMarginFt > 10000) throw ParseError(file, no, "margin must be 0..10000");
    } else {
      throw ParseError(file, no, "unknown keyword '" + k + "'");
    }
  });
}

void parseTextsTxt(std::string_view text, const std::string& file, DbMeta& meta) {
  forEachStatement(text, file, [&](const std::vector<std::string>& t, int no) {
    const std::string& k = t[0];
    if (k == "code") {
      args(t, 3, file, no);
      int c = toInt(t[1], file, no, "code");
      if (c < 0 || c > 255) throw ParseError(file, no, "code must be 0..255");
      meta.codes[static_cast<int>(c)] = t[2];
    } else if (k == "freq-use") {
      // freq-use ROW "TEXT" [APT.DAT-ROW-CODE...]
      if (t.size() < 3) throw ParseError(file, no, "freq-use ROW TEXT [CODE...]");
      int r = toInt(t[1], file, no, "row");
      // Words after the text are the apt.dat row codes that map to this row. Codes 1050-1056 need
      // no entries of their own, as parseAptDat stores them as 50-56.
      for (size_t i = 3; i < t.size(); ++i) {
        int code = toInt(t[i], file, no, "apt.dat row code");
        if (code < 50 || code > 56) throw ParseError(file, no, "apt.dat frequency row codes are 50..56");
        meta.freqRowOfCode[static_cast<int>(code)] = static_cast<int>(r);
      }
      // A row's number has to equal its place in freqUse, because freqRowOfCode refers to rows by
      // it: after rows 0 and 1 the next must say 2. A repeated or left-out number is thus refused.
      if (r != static_cast<long>(meta.freqUse.size())) throw ParseError(file, no, "freq-use rows must be numbered 0, 1, 2 ...");
      if (r >= 32) throw ParseError(file, no, "at most 32 freq-use rows (5-bit row number)");
      if (t[2].size() > 5) throw ParseError(file, no, "freq-use text longer than 5 characters");
      meta.freqUse.push_back(t[2]);
    } else if (k == "country") {
      args(t, 3, file, no);
      if (t[2].size() > 6) throw ParseError(file, no, "country text longer than 6 characters");
      meta.prefixTexts[t[1]] = t[2];
    } else {
      throw ParseError(file, no, "unknown keyword '" + k + "'");
    }
  });
}

void parseSpecialChars(std::string_view text, const std::string& file, DbMeta& meta) {
  forEachStatement(text, file, [&](const std::vector<std::string>& t, int no) {
    // One line may hold several entries. An entry with a blank or a '#' has to be quoted, or
    // tokenize would split or cut it.
    for (const auto& s : t) {
      if (s.size() != 2) throw ParseError(file, no, "two characters expected: '" + s + "'");
      // Bytes above 127 fail too: as a signed char they are negative, as an unsigned one above 90.
      for (char c : s)
        if (c < 32 || c > 90) throw ParseError(file, no, "characters must be ' ' .. 'Z': '" + s + "'");
      if (meta.specialChars.size() == 195) throw ParseError(file, no, "more than 195 entries");
      meta.specialChars.push_back(s);
    }
  });
}

namespace {

// Reads one limit starting at token i, which takes one word (SFC, FL95) or two (4500 MSL). Kinds
// without a height leave hundredsFt at 0.
Limit parseLimit(const std::vector<std::string>& t, size_t i, const std::string& file, int no) {
  // SFC | UNL | UNK | NTM | FLnnn | <feet> AGL | <feet> MSL
  if (i >= t.size()) throw ParseError(file, no, "limit expected");
  const std::string& s = t[i];
  Limit l;
  if (s == "SFC") l.kind = LimitKind::SFC;
  else if (s == "UNL") l.kind = LimitKind::UNL;
  else if (s == "UNK") l.kind = LimitKind::UNK;
  else if (s == "NTM") l.kind = LimitKind::NTM;
  else if (s.size() > 2 && s.compare(0, 2, "FL") == 0) {
    l.kind = LimitKind::FL;
    l.hundredsFt = toInt(s.substr(2), file, no, "flight level");
  } else {
    if (i + 1 >= t.size()) throw ParseError(file, no, "limit: AGL or MSL expected after the height");
    int ft = toInt(s, file, no, "height");
    if (t[i + 1] == "AGL") l.kind = LimitKind::AGL;
    else if (t[i + 1] == "MSL") l.kind = LimitKind::MSL;
    else throw ParseError(file, no, "limit: AGL or MSL expected, not '" + t[i + 1] + "'");
    // Heights are stored in hundreds, so 4500 becomes 45, and 4550 is refused rather than rounded.
    if (ft % 100 != 0) throw ParseError(file, no, "heights are whole hundreds of feet");
    l.hundredsFt = ft / 100;
  }
  // Applies to flight levels too, which share the field.
  if (l.hundredsFt < 0 || l.hundredsFt > 1023) throw ParseError(file, no, "limit out of range (0..102300 ft)");
  return l;
}

int airspaceTypeOf(const std::string& s) {
  // The position in the list is the type number: "DANGER" is 2, and "OTHER" is 8, the model's
  // default. Reordering the names would change the numbers stored.
  static const char* const names[16] = {"ALERT",    "CAUTION", "DANGER", "MOA",    "PROHIBITED", "RESTRICTED",
                                        "TRAINING", "WARNING", "OTHER",  "B",      "C",          "D",
                                        "B-OUTER",  "C-OUTER", "CTR",    "D-OUTER"};
  for (int i = 0; i < 16; ++i)
    if (s == names[i]) return i;
  return -1;
}

}  // namespace

void parseAirspaceTxt(std::string_view text, const std::string& file, std::vector<Airspace>& out) {
  Airspace* cur = nullptr;
  // out may already hold airspaces from an earlier call; the final check covers those added here.
  const size_t first = out.size();
  forEachStatement(text, file, [&](const std::vector<std::string>& t, int no) {
    const std::string& k = t[0];
    if (k == "airspace") {
      args(t, 2, file, no);
      if (t[1].empty() || t[1].size() > 16) throw ParseError(file, no, "airspace name must have 1..16 characters");
      out.push_back(Airspace{});
      cur = &out.back();
      cur->name = t[1];
      cur->sourceFile = file;
      cur->sourceLine = no;
      return;
    }
    if (!cur) throw ParseError(file, no, "'" + k + "' outside an airspace");
    if (k == "type") {
      args(t, 2, file, no);
      int ty = airspaceTypeOf(t[1]);
      if (ty < 0) throw ParseError(file, no, "unknown airspace type '" + t[1] + "'");
      cur->type = ty;
    } else if (k == "class") {
      if (t.size() < 2 || t.size() > 3) throw ParseError(file, no, "class A|E|F|G [OUTER]");
      static const std::string letters = "AEFG";
      // Longer words are turned away before the search. The index plus 1 is the class code: F is
      // at 2 in "AEFG" and gets 3.
      size_t p = t[1].size() == 1 ? letters.find(t[1][0]) : std::string::npos;
      if (p == std::string::npos) throw ParseError(file, no, "class must be A, E, F or G");
      cur->classCode = static_cast<int>(p) + 1;
      if (t.size() == 3) {
        if (t[2] != "OUTER") throw ParseError(file, no, "class A|E|F|G [OUTER]");
        cur->outer = true;
      }
    } else if (k == "upper") {
      cur->upper = parseLimit(t, 1, file, no);
    } else if (k == "lower") {
      cur->lower = parseLimit(t, 1, file, no);
    } else if (k == "circle") {
      args(t, 4, file, no);
      cur->circle = true;
      cur->centre = toLatLon(t[1], t[2], file, no);
      cur->radiusNm = toDouble(t[3], file, no, "radius");
      if (cur->radiusNm <= 0 || cur->radiusNm > 409.5) throw ParseError(file, no, "radius must be 0.1 .. 409.5 nm");
    } else if (k == "point") {
      args(t, 3, file, no);
      cur->points.push_back(toLatLon(t[1], t[2], file, no));
      if (cur->points.size() > 4095) throw ParseError(file, no, "more than 4095 points");
    } else {
      throw ParseError(file, no, "unknown keyword '" + k + "'");
    }
  });
  // Completeness can be judged only after the last line, since the statements of an airspace come
  // in any order. The error points to the line that opened the airspace, for which sourceLine was
  // kept. A circle needs no points.
  for (size_t i = first; i < out.size(); ++i)
    if (const Airspace& a = out[i]; !a.circle && a.points.size() < 3) throw ParseError(a.sourceFile, a.sourceLine, "airspace needs a circle or at least 3 points");
}

int legCodeOf(const std::string& name) {
  // Codes count from 1, which leaves 0 free for "unknown": "AF" is 1, "TF" 18 and "VR" 23. The
  // list must keep this order, as the position makes the code.
  static const char* const codes[] = {"AF", "CA", "CD", "CF", "CI", "CR", "DF", "FA", "FC", "FD", "FM", "HF",
                                      "HA", "HM", "IF", "PI", "RF", "TF", "VA", "VD", "VI", "VM", "VR"};
  for (int i = 0; i < 23; ++i)
    if (name == codes[i]) return i + 1;
  return 0;
}

namespace {

ProcLeg parseLeg(const std::vector<std::string>& t, const std::string& file, int no) {
  if (t.size() < 2) throw ParseError(file, no, "leg: leg code expected");
  ProcLeg l;
  l.line = no;
  l.code = legCodeOf(t[1]);
  if (!l.code) throw ParseError(file, no, "unknown leg code '" + t[1] + "'");
  // Gives the word after field i and moves i onto it, so that the loop's ++i goes on behind the
  // value. The reference leads into t and is good as long as t is.
  auto value = [&](size_t& i) -> const std::string& {
    if (i + 1 >= t.size()) throw ParseError(file, no, "'" + t[i] + "' needs a value");
    return t[++i];
  };
  // Tokens 0 and 1 are the keyword and the leg code. Fields may come in any order, and a field
  // given twice keeps the later value.
  for (size_t i = 2; i < t.size(); ++i) {
    const std::string& k = t[i];
    if (k == "fix") l.fix = value(i);
    else if (k == "navaid") l.recNavaid = value(i);
    else if (k == "centre") l.centreFix = value(i);
    else if (k == "turn") {
      const std::string& v = value(i);
      if (v == "L") l.turn = 1;
      else if (v == "R") l.turn = 2;
      else throw ParseError(file, no, "turn L or R");
    } else if (k == "iaf") l.iaf = true;
    else if (k == "faf") l.faf = true;
    else if (k == "map") l.map = true;
    else if (k == "hold-fix") l.holdFix = true;
    else if (k == "flyover") l.flyover = true;
    else if (k == "alt") l.altFt = toInt(value(i), file, no, "altitude");
    else if (k == "alt-fl") { l.altFt = toInt(value(i), file, no, "flight level"); l.altFl = true; }
    else if (k == "alt2") l.alt2Ft = toInt(value(i), file, no, "altitude");
    else if (k == "alt2-fl") { l.alt2Ft = toInt(value(i), file, no, "flight level"); l.alt2Fl = true; }
    else if (k == "course") l.courseDeg = toDouble(value(i), file, no, "course");
    else if (k == "course-true") { l.courseDeg = toDouble(value(i), file, no, "course"); l.courseTrue = true; }
    else if (k == "dist") l.distNm = toDouble(value(i), file, no, "distance");
    else if (k == "time") l.holdMin = toDouble(value(i), file, no, "time");
    else if (k == "rho") l.rhoNm = toDouble(value(i), file, no, "rho");
    else if (k == "theta") l.thetaDeg = toDouble(value(i), file, no, "theta");
    else if (k == "vpa") l.vpaHundredths = toInt(value(i), file, no, "vertical path angle");
    else if (k == "loc") {
      l.locEnd = value(i);
      // The size test asks for the leading zero: 09 passes, 9 does not.
      if (l.locEnd.size() < 2 || l.locEnd.size() > 3) throw ParseError(file, no, "loc: runway end such as 14 or 28L");
    } else if (k == "rwy") {
      l.runwayEnd = value(i);
      if (l.runwayEnd.size() < 2 || l.runwayEnd.size() > 3) throw ParseError(file, no, "rwy: runway end such as 14 or 28L");
    } else
      throw ParseError(file, no, "unknown leg field '" + k + "'");
  }
  // The altitude limits depend on whether the number is feet or a flight level, so they are tested
  // after the loop. Optional fields that were not given are passed over.
  if (l.altFt && !l.altFl && (*l.altFt < -1000 || *l.altFt > 31767)) throw ParseError(file, no, "altitude out of range");
  if (l.alt2Ft && !l.alt2Fl && (*l.alt2Ft < -1000 || *l.alt2Ft > 31767)) throw ParseError(file, no, "altitude out of range");
  if (l.altFt && l.altFl && (*l.altFt < 0 || *l.altFt > 999)) throw ParseError(file, no, "flight level out of range");
  if (l.alt2Ft && l.alt2Fl && (*l.alt2Ft < 0 || *l.alt2Ft > 999)) throw ParseError(file, no, "flight level out of range");
  // 360 is refused: north is written as 0.
  if (l.courseDeg && (*l.courseDeg < 0 || *l.courseDeg >= 360)) throw ParseError(file, no, "course must be 0 .. 359.9");
  if (l.distNm && (*l.distNm < 0 || *l.distNm > 1600)) throw ParseError(file, no, "distance out of range");
  if (l.holdMin && (*l.holdMin < 0 || *l.holdMin > 60)) throw ParseError(file, no, "time out of range");
  if (l.rhoNm && (*l.rhoNm < 0 || *l.rhoNm > 6553)) throw ParseError(file, no, "rho out of range");
  if (l.thetaDeg && (*l.thetaDeg < 0 || *l.thetaDeg >= 360)) throw ParseError(file, no, "theta out of range");
  if (l.vpaHundredths && (*l.vpaHundredths < 0 || *l.vpaHundredths > 65535)) throw ParseError(file, no, "vpa out of range");
  return l;
}

int approachTypeOf(const std::string& s) {
  // The position in the list is the typeCode: RNAV is 0, LOC 7 and ILS 9, so the order must stay.
  static const char* const names[10] = {"RNAV", "GPS", "FMS", "NDB", "VOR", "SDF", "LDA", "LOC", "LOCBC", "ILS"};
  for (int i = 0; i < 10; ++i)
    if (s == names[i]) return i;
  return -1;
}

void checkName(const std::string& s, size_t max, const std::string& file, int no, const char* what) {
  if (s.empty() || s.size() > max)
    throw ParseError(file, no, std::string(what) + " must have 1.." + std::to_string(max) + " characters");
  // The casts are needed because isupper and isdigit have undefined behaviour for negative char
  // values, which bytes above 127 can be.
  for (char c : s)
    if (!(std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c))))
      throw ParseError(file, no, std::string(what) + " '" + s + "': only A-Z and 0-9");
}

}  // namespace

void parseProceduresTxt(std::string_view text, const std::string& file, std::vector<AirportProcs>& out) {
  // The parser's place in the file: the open airport, at most one open procedure among dep, arr
  // and app, and the part that legs go to. Opening a procedure clears the others and part, so a
  // leg cannot fall into the procedure before it.
  AirportProcs* ap = nullptr;
  Departure* dep = nullptr;
  Arrival* arr = nullptr;
  Approach* app = nullptr;
  ProcPart* part = nullptr;
  forEachStatement(text, file, [&](const std::vector<std::string>& t, int no) {
    const std::string& k = t[0];
    if (k == "airport") {
      args(t, 2, file, no);
      checkName(t[1], 4, file, no, "airport");
      out.push_back(AirportProcs{});
      // The pointers lead into vectors whose push_back may move their elements, so each is taken
      // from back() right after the element is added. A new airport clears the procedure pointers,
      // which would otherwise lead into the one before.
      ap = &out.back();
      ap->airport = t[1];
      ap->sourceFile = file;
      ap->line = no;
      dep = nullptr, arr = nullptr, app = nullptr, part = nullptr;
      return;
    }
    if (!ap) throw ParseError(file, no, "'" + k + "' outside an airport");
    if (k == "departure" || k == "arrival") {
      if (t.size() < 2) throw ParseError(file, no, k + ": name expected");
      checkName(t[1], 6, file, no, "procedure name");
      dep = nullptr, arr = nullptr, app = nullptr, part = nullptr;
      if (k == "departure") {
        args(t, 2, file, no);
        ap->departures.push_back(Departure{});
        dep = &ap->departures.back();
        dep->name = t[1];
        dep->line = no;
        if (ap->departures.size() > 127) throw ParseError(file, no, "more than 127 departures");
      } else {
        if (t.size() != 2 && t.size() != 4) throw ParseError(file, no, "arrival NAME [runway RWY]");
        ap->arrivals.push_back(Arrival{});
        arr = &ap->arrivals.back();
        arr->name = t[1];
        arr->line = no;
        // Four words mean that the arrival names its own runway, for use without runway parts.
        if (t.size() == 4) {
          if (t[2] != "runway") throw ParseError(file, no, "arrival NAME [runway RWY]");
          arr->runway = t[3];
        }
        if (ap->arrivals.size() > 127) throw ParseError(file, no, "more than 127 arrivals");
      }
      return;
    }
    if (k == "approach") {
      // approach TYPE RUNWAY|- [suffix X] [dme] [t] [gps] [fms] [rnav] [no-sbas] [channel N IDENT]
      if (t.size() < 3) throw ParseError(file, no, "approach TYPE RUNWAY ...");
      dep = nullptr, arr = nullptr, part = nullptr;
      ap->approaches.push_back(Approach{});
      app = &ap->approaches.back();
      app->line = no;
      app->typeCode = approachTypeOf(t[1]);
      if (app->typeCode < 0) throw ParseError(file, no, "unknown approach type '" + t[1] + "'");
      // "-" leaves runway empty, which stands for circling in the model.
      if (t[2] != "-") app->runway = t[2];
      // Options may come in any order; suffix takes one further word and channel two, and both
      // step i past them.
      for (size_t i = 3; i < t.size(); ++i) {
        const std::string& o = t[i];
        if (o == "suffix") {
          if (i + 1 >= t.size() || t[i + 1].size() != 1 || !std::isupper(static_cast<unsigned char>(t[i + 1][0])))
            throw ParseError(file, no, "suffix: one letter expected");
          app->suffix = t[++i][0];
        } else if (o == "dme") app->dme = true;
        else if (o == "t") app->tSuffix = true;
        else if (o == "gps") app->gpsOverlay = true;
        else if (o == "fms") app->fms = true;
        else if (o == "rnav") app->rnav = true;
        else if (o == "no-sbas") app->noSbas = true;
        else if (o == "channel") {
          if (i + 2 >= t.size()) throw ParseError(file, no, "channel NUMBER IDENT");
          int ch = toInt(t[i + 1], file, no, "channel");
          if (ch < 40000 || ch > 99999) throw ParseError(file, no, "channel must be 40000..99999");
          app->channel = static_cast<int>(ch);
          app->blockIdent = t[i + 2];
          if (app->blockIdent.size() != 4) throw ParseError(file, no, "approach block identifier: 4 characters");
          i += 2;
        } else
          throw ParseError(file, no, "unknown approach option '" + o + "'");
      }
      if (ap->approaches.size() > 127) throw ParseError(file, no, "more than 127 approaches");
      return;
    }
    if (k == "runway" || k == "common" || k == "transition" || k == "final") {
      std::string name;
      if (k == "runway" || k == "transition") {
        args(t, 2, file, no);
        name = t[1];
        checkName(name, k == "runway" ? 5 : 5, file, no, k == "runway" ? "runway" : "transition name");
      } else {
        args(t, 1, file, no);
      }
      ProcPart p;
      p.name = name;
      p.line = no;
      // The open procedure decides which part keywords are allowed: departures and arrivals take
      // runway, common and transition, approaches take final and transition. A second common or
      // final replaces the first, legs included.
      if (dep) {
        if (k == "runway") { dep->runwayParts.push_back(p); part = &dep->runwayParts.back(); }
        else if (k == "common") { dep->common = p; part = &*dep->common; }
        else if (k == "transition") { dep->transitions.push_back(p); part = &dep->transitions.back(); }
        else throw ParseError(file, no, "'final' belongs to an approach");
      } else if (arr) {
        if (k == "runway") { arr->runwayParts.push_back(p); part = &arr->runwayParts.back(); }
        else if (k == "common") { arr->common = p; part = &*arr->common; }
        else if (k == "transition") { arr->transitions.push_back(p); part = &arr->transitions.back(); }
        else throw ParseError(file, no, "'final' belongs to an approach");
      } else if (app) {
        if (k == "final") { app->final = p; part = &app->final; }
        else if (k == "transition") { app->transitions.push_back(p); part = &app->transitions.back(); }
        else throw ParseError(file, no, "an approach has a final part and transitions");
      } else {
        throw ParseError(file, no, "'" + k + "' outside a procedure");
      }
      return;
    }
    if (k == "leg") {
      // A procedure line clears part, so a leg directly after it is refused until a part is
      // opened.
      if (!part) throw ParseError(file, no, "leg outside a procedure part");
      part->legs.push_back(parseLeg(t, file, no));
      return;
    }
    throw ParseError(file, no, "unknown keyword '" + k + "'");
  });
}

void parseCommTxt(std::string_view text, const std::string& file, std::vector<CommFacility>& out) {
  // facility 9|10 LAT LON "NAME 1" "NAME 2" FREQ_MHZ...
  forEachStatement(text, file, [&](const std::vector<std::string>& t, int no) {
    if (t[0] != "facility") throw ParseError(file, no, "unknown keyword '" + t[0] + "'");
    // Keyword, type, two coordinates, two names and at least one frequency make 7.
    if (t.size() < 7) throw ParseError(file, no, "facility TYPE LAT LON NAME1 NAME2 FREQ...");
    CommFacility c;
    c.type = toInt(t[1], file, no, "type");
    if (c.type != 9 && c.type != 10) throw ParseError(file, no, "facility type must be 9 or 10");
    c.pos = toLatLon(t[2], t[3], file, no);
    c.name1 = t[4];
    c.name2 = t[5];
    if (c.name1.size() > 30 || c.name2.size() > 30) throw ParseError(file, no, "names have at most 30 characters");
    for (size_t i = 6; i < t.size(); ++i) {
      double mhz = toDouble(t[i], file, no, "frequency");
      // Rounded because a decimal such as 124.7 has no exact binary form: truncation could land 1
      // kHz too low.
      int khz = static_cast<int>(std::lround(mhz * 1000));
      if (khz < 118000 || khz > 136975) throw ParseError(file, no, "frequency must be 118.000 .. 136.975");
      c.freqKHz.push_back(khz);
    }
    if (c.freqKHz.size() > 31) throw ParseError(file, no, "at most 31 frequencies");
    out.push_back(std::move(c));
  });
}

void parseMagModel(std::string_view text, const std::string& file, MagModel& out) {
  // epoch YEAR, degree N, then "n m g h dg dh" lines for n = 1..N, m = 0..n in order.
  out = MagModel{};
  // Needed as a separate mark, since 0 is accepted as an epoch. degree needs none, as a degree
  // line of 0 is refused.
  bool haveEpoch = false;
  forEachStatement(text, file, [&](const std::vector<std::string>& t, int no) {
    if (t[0] == "epoch") {
      args(t, 2, file, no);
      out.epoch = toDouble(t[1], file, no, "epoch");
      haveEpoch = true;
      return;
    }
    if (t[0] == "degree") {
      args(t, 2, file, no);
      out.degree = toInt(t[1], file, no, "degree");
      if (out.degree < 1 || out.degree > 12) throw ParseError(file, no, "degree must be 1..12");
      return;
    }
    if (t.size() != 6) throw ParseError(file, no, "coefficient line: n m g h dg dh");
    MagCoef c;
    c.n = toInt(t[0], file, no, "n");
    c.m = toInt(t[1], file, no, "m");
    c.g = toDouble(t[2], file, no, "g");
    c.h = toDouble(t[3], file, no, "h");
    c.gd = toDouble(t[4], file, no, "dg");
    c.hd = toDouble(t[5], file, no, "dh");
    // Expected order: n = 1.., m = 0..n.
    int en = 1, em = 0;
    // The next index pair follows from the last one stored: after n=1 m=0 comes m=1; then em would
    // be 2, above en, so n=2 m=0 is expected. The first line has to be n=1 m=0.
    if (!out.coefs.empty()) {
      en = out.coefs.back().n;
      em = out.coefs.back().m + 1;
      if (em > en) {
        ++en;
        em = 0;
      }
    }
    if (c.n != en || c.m != em)
      throw ParseError(file, no, "coefficient n=" + std::to_string(en) + " m=" + std::to_string(em) + " expected");
    // Takes effect once degree is known; if the degree line comes later, the count at the end
    // catches a mismatch.
    if (out.degree && c.n > out.degree) throw ParseError(file, no, "coefficient beyond the degree");
    out.coefs.push_back(c);
  });
  if (!haveEpoch) throw ParseError(file, 1, "no epoch");
  if (!out.degree) throw ParseError(file, 1, "no degree");
  // Each n has n + 1 coefficients, so degree N makes N(N+3)/2 of them: 90 for N = 12. As the order
  // was enforced line by line, the right count proves the table complete.
  if (static_cast<int>(out.coefs.size()) != out.degree * (out.degree + 3) / 2)
    throw ParseError(file, 1, "incomplete coefficient table");
}

void parseGeoidTable(std::string_view text, const std::string& file, std::vector<int>& out) {
  // Collected apart and moved to out at the end, so a refused table leaves out unchanged.
  std::vector<int> v;
  int rows = 0;
  forEachLine(text, [&](std::string_view line, int no) {
    auto f = fields(line);
    // fields gives no empty views, so f[0][0] exists. Comment lines do not count as rows.
    if (f.empty() || f[0][0] == '#') return;
    if (f.size() != 360) throw ParseError(file, no, "360 heights expected");
    if (++rows > 181) throw ParseError(file, no, "more than 181 rows");
    for (auto x : f) v.push_back(toInt(x, file, no, "height"));
  });
  // 181 rows of 360 give 65160 heights, row after row. With latitude 90 and longitude 0 first, 47
  // N 8 E is at (90 - 47) * 360 + 8 = 15488.
  if (rows != 181) throw ParseError(file, 1, "181 rows of heights expected");
  out = std::move(v);
}

}  // namespace dbb
