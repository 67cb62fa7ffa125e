// dbbuild: writes the unit's aviation database file from open-data text sources.
//
//   dbbuild [--data DIR] [--from DIR] [--geoid FILE] [--region S W N E] -o FILE [--verbose]
//   dbbuild --extract --from DIR --region S W N E -o DIR
//
// --data DIR    the region folder (data/navdb): apt.dat, nav.dat, fix.dat, awy.dat (plain or .gz)
//               and the own text files (database.txt, texts.txt, char_pairs.txt, airspace.txt,
//               procedures.txt, comm.txt, wmm2025.txt). Default: the project's data/navdb, so
//               that a build from --from alone still gets the geomagnetic model, the
//               special-character table and the effective dates
// --from DIR    a folder with the full open-data files in the layout Airports/apt.dat.gz,
//               Navaids/nav.dat.gz, Navaids/fix.dat.gz, Navaids/awy.dat.gz (for example
//               /usr/share/games/flightgear): they replace the four open-data files of --data
// --geoid FILE  the geoid height table (data/geoid/egm96_1deg.txt): airports then carry their
//               geoid height (flag word W3). Default: the project's table when it exists
// --region      keep only what lies between the latitudes S..N and longitudes W..E (degrees)
// --extract     write the part of the --from files inside the region into the folder -o
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "loader.h"
#include "model.h"
#include "writer.h"

namespace {

void printUsage(std::FILE* out) {
  std::fputs(
      "usage: dbbuild [--data DIR] [--from DIR] [--geoid FILE] [--region S W N E] -o FILE [--verbose]\n"
      "       dbbuild --extract --from DIR --region S W N E -o DIR\n"
      "Writes the unit's aviation database file from open-data text sources.\n"
      "  --data DIR     the region folder: apt.dat, nav.dat, fix.dat, awy.dat (plain or .gz) and the\n"
      "                 project's own tables (default: the project's data/navdb)\n"
      "  --from DIR     full open-data files in the layout Airports/apt.dat.gz, Navaids/nav.dat.gz,\n"
      "                 Navaids/fix.dat.gz, Navaids/awy.dat.gz (e.g. /usr/share/games/flightgear)\n"
      "  --geoid FILE   the geoid height table (default: the project's data/geoid/egm96_1deg.txt)\n"
      "  --region S W N E  keep only what lies between latitudes S..N, longitudes W..E (degrees)\n"
      "  -o FILE        the database file to write\n"
      "  --verbose      list the items left out\n"
      "  --extract      write the part of the --from files inside the region into the folder -o\n",
      out);
}

int usage() {
  printUsage(stderr);
  return 2;
}

bool toDeg(const char* s, double& v) {
  char* end = nullptr;
  v = std::strtod(s, &end);
  return end && *end == '\0' && end != s;
}

}  // namespace

int main(int argc, char** argv) {
  dbb::LoadOptions opt;
  std::string out;
  bool extract = false, verbose = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      printUsage(stdout);
      return 0;
    }
  }
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--data" && i + 1 < argc) opt.dataDir = argv[++i];
    else if (a == "--from" && i + 1 < argc) opt.fromDir = argv[++i];
    else if (a == "--geoid" && i + 1 < argc) opt.geoidFile = argv[++i];
    else if (a == "-o" && i + 1 < argc) out = argv[++i];
    else if (a == "--extract") extract = true;
    else if (a == "--verbose") verbose = true;
    else if (a == "--region" && i + 4 < argc) {
      opt.useBox = true;
      if (!toDeg(argv[i + 1], opt.box.south) || !toDeg(argv[i + 2], opt.box.west) || !toDeg(argv[i + 3], opt.box.north) ||
          !toDeg(argv[i + 4], opt.box.east) || opt.box.south > opt.box.north || opt.box.west > opt.box.east) {
        std::fprintf(stderr, "dbbuild: --region S W N E: four numbers, S <= N and W <= E\n");
        return 2;
      }
      i += 4;
    } else {
      std::fprintf(stderr, "dbbuild: unknown option or missing value: %s\n", a.c_str());
      return usage();
    }
  }
  if (out.empty()) return usage();
  // The project's own tables serve when none are named: without them a world build from --from
  // would lack the geomagnetic model (no magnetic variation anywhere) and the start-up texts.
  std::error_code ec;
#ifdef DBBUILD_DEFAULT_DATA
  if (!extract && opt.dataDir.empty() && std::filesystem::is_directory(DBBUILD_DEFAULT_DATA, ec)) {
    opt.dataDir = DBBUILD_DEFAULT_DATA;
    std::printf("dbbuild: tables from %s\n", opt.dataDir.c_str());
  }
#endif
#ifdef DBBUILD_DEFAULT_GEOID
  if (!extract && opt.geoidFile.empty() && std::filesystem::is_regular_file(DBBUILD_DEFAULT_GEOID, ec))
    opt.geoidFile = DBBUILD_DEFAULT_GEOID;
#endif
  try {
    auto t0 = std::chrono::steady_clock::now();
    if (extract) {
      if (opt.fromDir.empty() || !opt.useBox) return usage();
      std::string s = dbb::extractRegion(opt.fromDir, opt.box, out);
      std::printf("dbbuild: extracted %s into %s\n", s.c_str(), out.c_str());
      return 0;
    }
    dbb::Sources src = dbb::loadSources(opt);
    dbb::BuildResult r = dbb::buildDatabase(src);
    std::string tmp = out + ".tmp";
    {
      std::ofstream f(tmp, std::ios::binary);
      if (!f) throw std::runtime_error(out + ": cannot write");
      f.write(reinterpret_cast<const char*>(r.image.data()), static_cast<std::streamsize>(r.image.size()));
      if (!f) throw std::runtime_error(out + ": write failed");
    }
    if (std::rename(tmp.c_str(), out.c_str()) != 0) throw std::runtime_error(out + ": cannot rename " + tmp);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const dbb::BuildStats& s = r.stats;
    std::printf(
        "dbbuild: %s: %zu bytes in %.2f s: %zu airports (%zu runways, %zu frequencies), %zu VORs, %zu NDBs, "
        "%zu fixes, %zu tunable navaids, %zu airways (%zu points), %zu airspaces, %zu facilities, %zu departures, "
        "%zu arrivals, %zu approaches (%zu legs, %zu data blocks), %zu cells\n",
        out.c_str(), s.bytes, secs, s.airports, s.runways, s.freqs, s.vors, s.ndbs, s.fixes, s.tunables, s.airways,
        s.airwayPoints, s.airspaces, s.comms, s.departures, s.arrivals, s.approaches, s.legs, s.apprBlocks, s.cells);
    if (!r.warnings.empty()) {
      std::printf("dbbuild: %zu items left out%s\n", r.warnings.size(), verbose ? ":" : " (--verbose lists them)");
      if (verbose)
        for (const auto& w : r.warnings) std::printf("  %s\n", w.c_str());
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dbbuild: %s\n", e.what());
    return 1;
  }
}
