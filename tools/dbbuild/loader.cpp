/*
 * Fills a Sources from a region folder, a full open-data folder or both, and can also copy a
 * region's rows out of the full files as text. loadSources finds the files, hands their text to
 * the parsers, locates airway ends and, last, cuts the result to the box. extractRegion works on
 * raw lines without the parsers, but places airports with the same airportPosition, so both paths
 * judge an airport by the same rule. In both, navaids and fixes have to be handled before airways,
 * whose ends may be given by name alone.
 */
#include "loader.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "parsers.h"

#ifdef DBBUILD_HAVE_ZLIB
#include <zlib.h>
#endif

namespace dbb {

namespace fs = std::filesystem;

std::string readText(const std::string& path) {
  // The size test comes first so that compare's start position cannot wrap below zero on a short
  // name; a path of just ".gz" counts as plain text.
  bool gz = path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0;
  if (gz) {
#ifdef DBBUILD_HAVE_ZLIB
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) throw std::runtime_error(path + ": cannot open");
    std::string out;
    std::vector<char> buf(1 << 20);
    for (;;) {
      // gzread gives the number of bytes unpacked, 0 at the end and a negative value on an error.
      // What was collected before an error is dropped, so a caller gets the whole text or an
      // exception.
      int n = gzread(f, buf.data(), static_cast<unsigned>(buf.size()));
      if (n < 0) {
        gzclose(f);
        throw std::runtime_error(path + ": damaged compressed file");
      }
      if (n == 0) break;
      out.append(buf.data(), static_cast<size_t>(n));
    }
    gzclose(f);
    return out;
#else
    throw std::runtime_error(path + ": this builder was made without zlib; decompress the file first");
#endif
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot open");
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string findSource(const std::string& path) {
  if (fs::exists(path)) return path;
  if (fs::exists(path + ".gz")) return path + ".gz";
  return {};
}

namespace {

template <typename F>
void readIf(const std::string& path, F&& parse) {
  std::string p = findSource(path);
  if (p.empty()) return;
  // parse gets the path really read, perhaps with ".gz" added, so that its error messages name the
  // right file.
  parse(readText(p), p);
}

std::string required(const std::string& path) {
  std::string p = findSource(path);
  if (p.empty()) throw std::runtime_error(path + ": not found (nor " + path + ".gz)");
  return p;
}

}  // namespace

Sources loadSources(const LoadOptions& opt) {
  Sources s;
  std::string base = opt.dataDir.empty() ? std::string() : opt.dataDir + "/";
  std::string apt, nav, fix, awy;
  // With both folders given, the four open-data files come from fromDir and dataDir still supplies
  // the text files further down. awy.dat may be missing; the other three may not.
  if (!opt.fromDir.empty()) {
    apt = required(opt.fromDir + "/Airports/apt.dat");
    nav = required(opt.fromDir + "/Navaids/nav.dat");
    fix = required(opt.fromDir + "/Navaids/fix.dat");
    awy = findSource(opt.fromDir + "/Navaids/awy.dat");
  } else {
    if (opt.dataDir.empty()) throw std::runtime_error("no source folder: give --data DIR or --from DIR");
    apt = required(base + "apt.dat");
    nav = required(base + "nav.dat");
    fix = required(base + "fix.dat");
    awy = findSource(base + "awy.dat");
  }
  // The full world files have a few damaged rows: those are left out and listed. The region's
  // committed files must be clean.
  std::vector<std::string>* skip = opt.fromDir.empty() ? nullptr : &s.skippedRows;
  parseAptDat(readText(apt), apt, s.airports, skip);
  parseNavDat(readText(nav), nav, s.navaids, skip);
  parseFixDat(readText(fix), fix, s.fixes, skip);
  if (!awy.empty()) {
    parseAwyDat(readText(awy), awy, s.airways, skip);
    // Has to come after both point files are parsed and before cutToBox, which drops segments that
    // are not located.
    locateAirwayEnds(s.airways, s.fixes, s.navaids);  // those left without are reported by the build
  }
  if (!opt.dataDir.empty()) {
    readIf(base + "database.txt", [&](const std::string& t, const std::string& f) { parseDatabaseTxt(t, f, s.meta); });
    readIf(base + "texts.txt", [&](const std::string& t, const std::string& f) { parseTextsTxt(t, f, s.meta); });
    readIf(base + "char_pairs.txt", [&](const std::string& t, const std::string& f) { parseSpecialChars(t, f, s.meta); });
    readIf(base + "airspace.txt", [&](const std::string& t, const std::string& f) { parseAirspaceTxt(t, f, s.airspaces); });
    readIf(base + "procedures.txt", [&](const std::string& t, const std::string& f) { parseProceduresTxt(t, f, s.procs); });
    readIf(base + "comm.txt", [&](const std::string& t, const std::string& f) { parseCommTxt(t, f, s.comms); });
    readIf(base + "wmm2025.txt", [&](const std::string& t, const std::string& f) { parseMagModel(t, f, s.mag); });
  }
  if (!opt.geoidFile.empty()) parseGeoidTable(readText(opt.geoidFile), opt.geoidFile, s.geoidCm);
  if (opt.useBox) cutToBox(s, opt.box);
  return s;
}

void cutToBox(Sources& s, const Box& box) {
  // Airspaces and procedures are left whole here; the flag records that points they name may be
  // gone.
  s.regionCut = true;
  // An airport with neither a runway nor a reference point is dropped before airportPosition is
  // asked, since that would answer 0/0, which a box around that point would accept.
  std::vector<Airport> apts;
  for (Airport& a : s.airports)
    if ((!a.runways.empty() || a.reference) && box.contains(airportPosition(a))) apts.push_back(std::move(a));
  s.airports = std::move(apts);
  std::vector<Navaid> navs;
  for (Navaid& n : s.navaids)
    if (box.contains(n.pos)) navs.push_back(std::move(n));
  s.navaids = std::move(navs);
  std::vector<Fix> fixes;
  for (Fix& f : s.fixes)
    if (box.contains(f.pos)) fixes.push_back(std::move(f));
  s.fixes = std::move(fixes);
  std::vector<AirwaySegment> awys;
  for (AirwaySegment& a : s.airways)
    if (a.located && box.contains(a.from) && box.contains(a.to)) awys.push_back(std::move(a));
  s.airways = std::move(awys);
  std::vector<CommFacility> comms;
  for (CommFacility& c : s.comms)
    if (box.contains(c.pos)) comms.push_back(std::move(c));
  s.comms = std::move(comms);
}

// ---------------------------------------------------------------- extraction
namespace {

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  // A last line without a line feed is still returned, and a final line feed adds no empty line:
  // "a\r\nb\n" gives "a" and "b".
  size_t pos = 0;
  while (pos < text.size()) {
    size_t e = text.find('\n', pos);
    if (e == std::string::npos) e = text.size();
    std::string l = text.substr(pos, e - pos);
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(std::move(l));
    pos = e + 1;
  }
  return lines;
}

std::vector<std::string> words(const std::string& l) {
  std::vector<std::string> w;
  std::istringstream in(l);
  std::string x;
  while (in >> x) w.push_back(x);
  return w;
}

// Text that is no number gives 1e9, which lies outside any box of real coordinates, so a damaged
// navaid, fix or airway row fails the box test instead of stopping the extraction. std::stod
// ignores what follows the number: "47.5x" gives 47.5.
double num(const std::string& s) {
  try {
    return std::stod(s);
  } catch (...) {
    return 1e9;
  }
}

void writeFile(const std::string& path, const std::vector<std::string>& lines) {
  std::ofstream out(path, std::ios::binary);
  if (!out) throw std::runtime_error(path + ": cannot write");
  for (const auto& l : lines) out << l << '\n';
}

// The header: "I", the version line with the licence, then a blank line. Gives the index of the
// first line after the version line, and the version.
size_t header(const std::vector<std::string>& in, std::vector<std::string>& out, int* version = nullptr) {
  // Skips blank and origin lines up to the version line: for "A", "1100 Version", data, out gets
  // "I", the version line and "", and the result is 2. Without a version line the index is
  // in.size() and version keeps the caller's value.
  size_t i = 0;
  out.push_back("I");
  for (; i < in.size(); ++i) {
    auto w = words(in[i]);
    if (w.empty() || w[0] == "I" || w[0] == "A") continue;
    out.push_back(in[i]);  // the version line with the licence
    if (version) *version = static_cast<int>(num(w[0]));
    ++i;
    break;
  }
  out.push_back("");
  return i;
}

}  // namespace

std::string extractRegion(const std::string& fromDir, const Box& box, const std::string& outDir) {
  fs::create_directories(outDir);
  std::ostringstream summary;
  // apt.dat: airport blocks whose place (as the builder places them: the reference point, or the
  // middle of the runway ends) lies in the box.
  {
    auto in = splitLines(readText(required(fromDir + "/Airports/apt.dat")));
    std::vector<std::string> out;
    size_t i = header(in, out);
    std::vector<std::string> block;
    Airport place;
    std::optional<double> datumLat, datumLon;
    int count = 0;
    bool heli = false;
    // Ends the current airport: its rows go to out if it passes, and the state is cleared for the
    // next. It runs on each airport row and once after the loop, because the last airport has no
    // following row to end it.
    auto flush = [&] {
      if (datumLat && datumLon) place.reference = LatLon{*datumLat, *datumLon};
      if (!block.empty() && !heli && (!place.runways.empty() || place.reference) && box.contains(airportPosition(place))) {
        out.insert(out.end(), block.begin(), block.end());
        out.push_back("");
        ++count;
      }
      block.clear();
      place = Airport{};
      datumLat.reset();
      datumLon.reset();
    };
    auto runway = [&](double la1, double lo1, double la2, double lo2) {
      Runway r;
      r.ends[0].threshold = {la1, lo1};
      r.ends[1].threshold = {la2, lo2};
      place.runways.push_back(r);
    };
    for (; i < in.size(); ++i) {
      auto w = words(in[i]);
      if (w.empty()) continue;
      const std::string& c = w[0];
      if (c == "1" || c == "16" || c == "17") {
        // flush has to run before heli is changed, as it judges the block just ended. A heliport's
        // rows are still gathered, then dropped at the next flush.
        flush();
        heli = c == "17";
        block.push_back(in[i]);
      } else if (c == "100" && w.size() >= 26) {
        block.push_back(in[i]);
        runway(num(w[9]), num(w[10]), num(w[18]), num(w[19]));
      } else if (c == "101" && w.size() >= 9) {
        block.push_back(in[i]);
        runway(num(w[4]), num(w[5]), num(w[7]), num(w[8]));
      } else if (c == "1302" && w.size() >= 3 && (w[1] == "datum_lat" || w[1] == "datum_lon")) {
        block.push_back(in[i]);
        (w[1] == "datum_lat" ? datumLat : datumLon) = num(w[2]);
      } else if (c == "18" || (c.size() == 2 && c[0] == '5' && c[1] >= '0' && c[1] <= '6') ||
                 (c.size() == 4 && c.compare(0, 3, "105") == 0 && c[3] >= '0' && c[3] <= '6')) {
        // Beacon rows and the frequency codes 50-56 and 1050-1056. A row that matches none of
        // these branches is left out of the extract.
        block.push_back(in[i]);
      } else if (c == "99") {
        break;
      }
    }
    flush();
    out.push_back("99");
    writeFile(outDir + "/apt.dat", out);
    summary << count << " airports, ";
  }
  // nav.dat and fix.dat by position. The newer versions name every point's ICAO region: the
  // points kept are noted by ident and region for the airways that name their ends so.
  std::set<std::pair<std::string, std::string>> kept;
  auto byPos = [&](const std::string& src, const std::string& dst, int latField, int regionsFrom, size_t identAt,
                   size_t regionAt, const char* what) {
    auto in = splitLines(readText(required(src)));
    std::vector<std::string> out;
    int version = 0, count = 0;
    size_t i = header(in, out, &version);
    for (; i < in.size(); ++i) {
      auto w = words(in[i]);
      if (w.empty()) continue;
      if (w[0] == "99") break;
      // The longitude follows the latitude, so nav.dat rows need at least 3 fields and fix.dat
      // rows at least 2.
      if (static_cast<int>(w.size()) <= latField + 1) continue;
      if (box.contains({num(w[static_cast<size_t>(latField)]), num(w[static_cast<size_t>(latField) + 1])})) {
        out.push_back(in[i]);
        // Older versions have no region column. identAt lies before regionAt, so one size test
        // covers both.
        if (version >= regionsFrom && w.size() > regionAt) kept.insert({w[identAt], w[regionAt]});
        ++count;
      }
    }
    out.push_back("99");
    writeFile(dst, out);
    summary << count << " " << what;
  };
  byPos(fromDir + "/Navaids/nav.dat", outDir + "/nav.dat", 1, 1100, 7, 9, "navaids, ");
  byPos(fromDir + "/Navaids/fix.dat", outDir + "/fix.dat", 0, 1101, 2, 4, "fixes, ");
  {
    std::string src = findSource(fromDir + "/Navaids/awy.dat");
    int count = 0;
    // Without an awy.dat no output file is written, and the summary says 0 airway segments.
    if (!src.empty()) {
      auto in = splitLines(readText(src));
      std::vector<std::string> out;
      int version = 0;
      size_t i = header(in, out, &version);
      for (; i < in.size(); ++i) {
        auto w = words(in[i]);
        if (w.empty()) continue;
        if (w[0] == "99") break;
        // 640: both ends' positions in the box; 1100: both ends among the points kept.
        const bool inside = version >= 1100
                                ? w.size() >= 11 && kept.count({w[0], w[1]}) && kept.count({w[3], w[4]})
                                : w.size() >= 10 && box.contains({num(w[1]), num(w[2])}) && box.contains({num(w[4]), num(w[5])});
        // For version 1100 the match rests on ident and region; the end's type column is not
        // compared.
        if (inside) {
          out.push_back(in[i]);
          ++count;
        }
      }
      out.push_back("99");
      writeFile(outDir + "/awy.dat", out);
    }
    summary << count << " airway segments";
  }
  return summary.str();
}

}  // namespace dbb
