// A world-size database for the benchmarks, made when a benchmark starts with the database builder
// beside the benchmark program (<bin>/dbbuild): from the full open data in
// /usr/share/games/flightgear when that folder holds it, else from generated open-data files of
// the same size (27000 airports, 12000 navaids, 120000 fixes, clustered where real traffic is; no
// airspace and no airways). NAVSIM_WORLD_DB=FILE names an existing database instead.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace benchworld {

namespace fs = std::filesystem;

inline fs::path binDir() {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  self[n] = 0;
  return fs::path(self).parent_path();
}

struct Rng {
  uint64_t s = 0x9E3779B97F4A7C15ull;
  double uniform() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return static_cast<double>(s >> 11) / 9007199254740992.0;
  }
  double gauss() {
    const double u = std::max(uniform(), 1e-12), v = uniform();
    return std::sqrt(-2 * std::log(u)) * std::cos(6.283185307179586 * v);
  }
};

// A position drawn from where the world's airports and navaids cluster.
inline void drawPosition(Rng& r, double* lat, double* lon) {
  struct Region {
    double lat, lon, sigma, weight;
  };
  static const Region regions[] = {
      {38, -95, 9, 0.34}, {49, 10, 6, 0.22},  {-15, -50, 8, 0.08}, {32, 112, 8, 0.07}, {-28, 140, 8, 0.05},
      {60, -120, 8, 0.05}, {60, 40, 10, 0.04}, {5, 20, 14, 0.05},  {22, 78, 7, 0.04},
  };
  double pick = r.uniform();
  for (const Region& g : regions) {
    if (pick < g.weight) {
      *lat = std::clamp(g.lat + g.sigma * r.gauss(), -85.0, 85.0);
      *lon = g.lon + g.sigma * 1.5 * r.gauss();
      *lon = std::fmod(*lon + 540.0, 360.0) - 180.0;
      return;
    }
    pick -= g.weight;
  }
  *lat = -60 + 135 * r.uniform();
  *lon = -180 + 359.99 * r.uniform();
}

inline std::string identOf(uint32_t n, int length, bool leadingLetter) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string s(static_cast<size_t>(length), 'A');
  for (int i = length - 1; i >= 0; --i) {
    const uint32_t base = (i == 0 && leadingLetter) ? 26 : 36;
    s[static_cast<size_t>(i)] = digits[n % base];
    n /= base;
  }
  return s;
}

// Writes Airports/apt.dat, Navaids/nav.dat and Navaids/fix.dat in the open-data layout.
inline bool generateOpenData(const fs::path& dir) {
  fs::create_directories(dir / "Airports");
  fs::create_directories(dir / "Navaids");
  Rng r;
  char line[256];
  {
    std::ofstream apt(dir / "Airports" / "apt.dat");
    apt << "I\n1000 Version - generated for the benchmarks\n\n";
    for (uint32_t i = 0; i < 27000; ++i) {
      double lat = 0, lon = 0;
      drawPosition(r, &lat, &lon);
      apt << "1 " << static_cast<int>(r.uniform() * 3000) << " 0 0 " << identOf(i, 4, true) << " GENERATED FIELD " << i << "\n";
      const double len = 0.004 + 0.02 * r.uniform();
      const int surface = r.uniform() < 0.7 ? 1 : 3;
      std::snprintf(line, sizeof line,
                    "100 30.00 %d 0 0.25 0 %d 0 09 %.8f %.8f 0.00 0.00 1 0 0 0 27 %.8f %.8f 0.00 0.00 1 0 0 0\n", surface,
                    r.uniform() < 0.5 ? 2 : 0, lat, lon - len, lat, lon + len);
      apt << line;
    }
    apt << "99\n";
  }
  {
    std::ofstream nav(dir / "Navaids" / "nav.dat");
    nav << "I\n810 Version - generated for the benchmarks\n";
    for (uint32_t i = 0; i < 12000; ++i) {
      double lat = 0, lon = 0;
      drawPosition(r, &lat, &lon);
      if (i < 4000) {
        std::snprintf(line, sizeof line, "3 %.8f %.8f 500 %d 130 0.0 %s GENERATED VOR-DME\n", lat, lon,
                      10800 + 5 * static_cast<int>(r.uniform() * 200), identOf(i, 3, true).c_str());
      } else {
        std::snprintf(line, sizeof line, "2 %.8f %.8f 500 %d 25 0.0 %s GENERATED NDB\n", lat, lon,
                      200 + static_cast<int>(r.uniform() * 1500), identOf(i, 3, true).c_str());
      }
      nav << line;
    }
    nav << "99\n";
  }
  {
    std::ofstream fix(dir / "Navaids" / "fix.dat");
    fix << "I\n600 Version - generated for the benchmarks\n";
    for (uint32_t i = 0; i < 120000; ++i) {
      double lat = 0, lon = 0;
      drawPosition(r, &lat, &lon);
      std::snprintf(line, sizeof line, "%.6f %.6f %s\n", lat, lon, identOf(i, 5, true).c_str());
      fix << line;
    }
    fix << "99\n";
  }
  return true;
}

// Where the database comes from, and the file: NAVSIM_WORLD_DB, or built into tmp (kept by the
// caller, which removes it). generated: take the generated data even when the open data is
// installed. False with the error when the builder fails.
struct WorldSource {
  fs::path file;
  std::string source;
  std::string error;
};
inline bool BuildWorldDatabase(const fs::path& tmp, bool generated, WorldSource* out) {
  if (const char* env = std::getenv("NAVSIM_WORLD_DB")) {
    out->file = env;
    out->source = std::string("NAVSIM_WORLD_DB ") + env;
    return true;
  }
  fs::create_directories(tmp);
  out->file = tmp / "world.bin";
  const fs::path dbbuild = binDir() / "dbbuild";
  if (!fs::exists(dbbuild)) {
    out->error = "no database builder at " + dbbuild.string();
    return false;
  }
  const fs::path openData = "/usr/share/games/flightgear";
  fs::path from = openData;
  if (!generated && fs::exists(openData / "Airports" / "apt.dat.gz") &&
      fs::exists(openData / "Navaids" / "nav.dat.gz") && fs::exists(openData / "Navaids" / "fix.dat.gz")) {
    out->source = "open data " + openData.string();
  } else {
    out->source = "generated open data";
    from = tmp / "gen";
    generateOpenData(from);
  }
  const std::string cmd = "'" + dbbuild.string() + "' --from '" + from.string() + "' -o '" + out->file.string() +
                          "' > '" + (tmp / "dbbuild.log").string() + "' 2>&1";
  if (std::system(cmd.c_str()) != 0 || !fs::exists(out->file)) {
    out->error = "the database builder failed: " + cmd;
    return false;
  }
  return true;
}

}  // namespace benchworld
