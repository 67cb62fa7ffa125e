// The geoid height table of the navigation geometry: 181 rows (latitude 90 down to -90) by 360
// columns (longitude 0 to 359 east) of heights in centimetres.
//
//   geoid_gen sample GRID.gtx TABLE.txt   samples a geoid grid in the GTX format (a 40-byte
//                                         big-endian header: south-west latitude and longitude,
//                                         latitude and longitude steps in degrees, row and
//                                         column counts; then big-endian float32 heights in
//                                         metres, rows from the south) at the whole-degree nodes
//                                         and writes the committed text table. Run once by hand.
//   geoid_gen source TABLE.txt OUT.cpp    turns the text table into the C++ source compiled into
//                                         the database library (run by the build).
//
// The text table: lines starting with '#' are comments; then 181 lines of 360 integers.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kRows = 181;
constexpr int kCols = 360;

uint64_t be64(const unsigned char* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}
uint32_t be32(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
double beDouble(const unsigned char* p) {
  const uint64_t v = be64(p);
  double d;
  static_assert(sizeof d == sizeof v);
  std::memcpy(&d, &v, sizeof d);
  return d;
}
float beFloat(const unsigned char* p) {
  const uint32_t v = be32(p);
  float f;
  std::memcpy(&f, &v, sizeof f);
  return f;
}

int sample(const char* gridPath, const char* tablePath) {
  std::ifstream in(gridPath, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 40) {
    std::cerr << "geoid_gen: cannot read " << gridPath << "\n";
    return 1;
  }
  const double south = beDouble(&bytes[0]);
  const double west = beDouble(&bytes[8]);
  const double dLat = beDouble(&bytes[16]);
  const double dLon = beDouble(&bytes[24]);
  const int rows = static_cast<int>(be32(&bytes[32]));
  const int cols = static_cast<int>(be32(&bytes[36]));
  if (rows <= 0 || cols <= 0 || bytes.size() < 40 + 4ull * rows * cols || dLat <= 0 || dLon <= 0) {
    std::cerr << "geoid_gen: " << gridPath << " is not a usable GTX grid\n";
    return 1;
  }
  auto node = [&](double lat, double lon, int* out) {
    const double r = (lat - south) / dLat;
    double lonRel = std::fmod(lon - west, 360.0);
    if (lonRel < 0) lonRel += 360.0;
    const double c = lonRel / dLon;
    const long ri = std::lround(r), ci = std::lround(c);
    if (std::fabs(r - ri) > 1e-9 || std::fabs(c - ci) > 1e-9 || ri < 0 || ri >= rows || ci < 0 || ci >= cols) return false;
    const float metres = beFloat(&bytes[40 + 4 * (static_cast<size_t>(ri) * cols + ci)]);
    *out = static_cast<int>(std::lround(metres * 100.0));
    return true;
  };
  std::ofstream out(tablePath);
  out << "# Geoid heights of EGM96 (NGA/NASA Earth Gravitational Model 1996) in centimetres at whole-degree\n"
         "# nodes: 181 rows from latitude 90 (first) to -90 (last), 360 columns from longitude 0 to 359 east.\n"
         "# Sampled (the nodes themselves, no interpolation) by tools/geoid/geoid_gen from egm96_15.gtx, the\n"
         "# 15-minute EGM96 grid shipped by the Debian package proj-data 9.1.1 (/usr/share/proj/egm96_15.gtx;\n"
         "# package licence Expat). EGM96 is a work of the US government (NGA and NASA), public domain.\n";
  for (int k = 0; k < kRows; ++k) {
    for (int j = 0; j < kCols; ++j) {
      int cm = 0;
      if (!node(90.0 - k, j, &cm)) {
        std::cerr << "geoid_gen: no grid node at " << 90 - k << " " << j << "\n";
        return 1;
      }
      out << (j ? " " : "") << cm;
    }
    out << "\n";
  }
  return out ? 0 : 1;
}

int source(const char* tablePath, const char* outPath) {
  std::ifstream in(tablePath);
  if (!in) {
    std::cerr << "geoid_gen: cannot read " << tablePath << "\n";
    return 1;
  }
  std::vector<long> values;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    long v;
    while (fields >> v) {
      if (v < INT16_MIN || v > INT16_MAX) {
        std::cerr << "geoid_gen: value " << v << " does not fit 16 bits\n";
        return 1;
      }
      values.push_back(v);
    }
    if (!fields.eof()) {
      std::cerr << "geoid_gen: bad line in " << tablePath << ": " << line << "\n";
      return 1;
    }
  }
  if (values.size() != static_cast<size_t>(kRows) * kCols) {
    std::cerr << "geoid_gen: " << tablePath << " holds " << values.size() << " values, not " << kRows * kCols << "\n";
    return 1;
  }
  std::ofstream out(outPath);
  out << "// Generated by tools/geoid/geoid_gen from data/geoid/egm96_1deg.txt (EGM96). Do not edit.\n"
         "#include \"database/geometry.h\"\n\nnamespace db {\n\nconst int16_t GeoidGrid[181][360] = {\n";
  for (int k = 0; k < kRows; ++k) {
    out << "{";
    for (int j = 0; j < kCols; ++j) out << values[static_cast<size_t>(k) * kCols + j] << (j + 1 < kCols ? "," : "");
    out << "},\n";
  }
  out << "};\n\n}  // namespace db\n";
  return out ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "sample") return sample(argv[2], argv[3]);
  if (argc == 4 && std::string(argv[1]) == "source") return source(argv[2], argv[3]);
  std::cerr << "usage: geoid_gen sample GRID.gtx TABLE.txt | geoid_gen source TABLE.txt OUT.cpp\n";
  return 2;
}
