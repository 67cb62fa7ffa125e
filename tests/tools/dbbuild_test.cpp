// The database builder: its text parsers, and the file it writes read back with a small checker
// of the unit's layouts (header, directory, CRC row, cells, records, indexes, tables).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "database/db_format.h"
#include "layout.h"
#include "loader.h"
#include "parsers.h"
#include "runtime/crc32.h"
#include "support/temp_dir.h"
#include "writer.h"

namespace {

using namespace dbb;
namespace fs = std::filesystem;

// ---------------------------------------------------------------- inline sources
const char* kApt =
    "I\n1000 Version - test\n\n"
    "1 1416 1 0 LSZH Zurich Kloten International Airport\n"
    "100 60.05 2 0 0.00 1 2 1 16 47.47558100 008.53594700 0.00 60.05 3 4 1 2 34 47.44543600 008.55673300 470.00 0.00 3 4 1 2\n"
    "100 60.05 2 0 0.00 1 2 1 10 47.45894200 008.53747500 0.00 60.05 2 7 0 2 28 47.45660000 008.57044700 0.00 60.05 3 4 0 2\n"
    "18 47.46131002 008.54887810 1 BCN\n"
    "54 11810 ZURICH TOWER\n"
    "50 12852 ATIS\n"
    "1 1700 0 0 LSZB Bern\n"
    "100 30.00 3 0 0.00 0 0 0 14 46.9200 7.4900 0 0 0 0 0 0 32 46.9080 7.5100 0 0 0 0 0 0\n"
    "17 100 0 0 LSXH Heliport\n"
    "102 H1 47.1 8.1 0 10 10 1 0 0 0 0\n"
    "99\n";
const char* kNav =
    "I\n810 Version - test\n\n"
    "3  47.59216700  008.81766700   1730 11005 130    2.0 ZUE  ZURICH EAST VOR-DME\n"
    "12  47.59216700  008.81766700   1730 11005 130    0.0 ZUE  ZURICH EAST VOR-DME\n"
    "3  47.45713900  008.54558300   1410 11485  40    0.0 KLO  KLOTEN VOR-DME\n"
    "2  47.50000000  008.60000000    0   395  25    0.0 ZH   ZURICH NDB\n"
    "4  47.45905600  008.56750000   1460 10830  18     137.331 IKL  LSZH 14  ILS-cat-III\n"
    "6  47.48052800  008.54038900   1376 10830  10  300137.311 IKL  LSZH 14  GS\n"
    "13  47.20000000  008.00000000   1201 10910  25    0.0 ZND  TEST DME\n"
    "99\n";
const char* kFix =
    "I\n600 Version - test\n\n"
    " 47.573686  009.037552 AMIKI\n"
    " 47.505278  008.040833 GIPOL\n"
    " 47.400000  008.500000 AB9\n"
    " 47.410000  008.510000 ABC\n"
    " 47.420000  008.520000 AB1\n"
    "99\n";
const char* kAwy =
    "I\n640 Version - test\n\n"
    "AMIKI 47.573686 009.037552 ZUE 47.592167 008.817667 1 050 245 UN850-A1\n"
    "ZUE 47.592167 008.817667 GIPOL 47.505278 008.040833 1 050 245 UN850\n"
    "99\n";
const char* kDatabase =
    "ident NS\ncycle 7\neffective 2025-01-23 2025-02-19\ninfo 1 2 3 4 5 6 7\nclass-mask 0x0001\n"
    "region 0x0001 \"Switzerland\"\nregion 0x0001 \"SAMPLE\"\ngrid-margin 2000\n";
const char* kTexts =
    "code 0 \"LNAV\"\ncode 1 \"LNAV+V\"\ncode 2 \"LP\"\ncode 3 \"LPV\"\nfreq-use 0 \"Unkn\"\nfreq-use 1 \"ATIS\" 50\nfreq-use 2 \"TWR\" 54\ncountry LS \"SWITZ\"\n";
const char* kAirspace =
    "airspace \"ZURICH CTR\"\ntype CTR\nlower SFC\nupper 4500 MSL\n"
    "point 47.58 8.44\npoint 47.56 8.64\npoint 47.39 8.61\n"
    "airspace \"SAMPLE E\"\ntype OTHER\nclass E OUTER\nlower 2500 MSL\nupper FL100\ncircle 47.0 8.0 12.5\n";
const char* kProcs =
    "airport LSZH\n"
    "  departure VEBI3K\n    runway RW28\n      leg CA course 268 alt 2000\n      leg DF fix GIPOL alt-fl 80\n"
    "  approach RNAV 16 gps rnav channel 44516 W16A\n"
    "    transition AMIKI\n      leg IF fix AMIKI iaf alt-fl 90\n"
    "    final\n      leg IF fix AMIKI alt 6000\n      leg TF rwy 16 map alt 1460 vpa 300\n"
    "      leg HM fix ZUE course 274 time 1.0 turn R\n";

// The same places in the newer versions of the open-data files: apt.dat 1100 and 1200 (with
// metadata, pavement, start-up and routing rows, frequencies in kHz, a 1200 asphalt shade),
// nav.dat 1100 and 1150 (terminal area and region columns, a GBAS row, the 1150 localizer
// bearing), fix.dat 1101 and 1200, awy.dat 1100 (ends by ident, region and type).
std::string aptNewer(const char* version) {
  return std::string("I\n") + version + " Version - data cycle 2401\n\n"
         "1 1416 1 0 LSZH Zurich\n"
         "1302 city Zurich\n1302 icao_code LSZH\n1302 datum_lat 47.458056\n"
         "100 60.05 " + (std::string(version) == "1200" ? "21" : "2") + " 0 0.00 1 2 1 "
         "16 47.47558100 008.53594700 0.00 60.05 3 4 1 2 34 47.44543600 008.55673300 470.00 0.00 3 4 1 2\n"
         "110 2 0.25 0.00 Apron\n111 47.46 8.55\n113 47.461 8.551\n"
         "1300 47.45 8.56 90.0 gate jets Gate A1\n1301 E airline SWR\n1201 47.4 8.5 both 0\n"
         "1050 128525 ATIS\n1054 118100 ZURICH TOWER\n"
         "99\n";
}
std::string navNewer(const char* version) {
  const bool v1150 = std::string(version) == "1150";
  return std::string("I\n") + version + " Version - data cycle 2401\n\n"
         "3  47.59216700  008.81766700   1730 11005 130    2.0 ZUE  ENRT LS ZURICH EAST VOR-DME\n"
         "12  47.59216700  008.81766700   1730 11005 130    0.0 ZUE  ENRT LS ZURICH EAST VOR-DME\n"
         "2  47.50000000  008.60000000    0   395  25    0.0 ZH   ENRT LS ZURICH NDB\n"
         "4  47.45905600  008.56750000   1460 10830  18 " + (v1150 ? "135137.331" : "137.331") +
         " IKL LSZH LS 14 ILS-cat-III\n"
         "6  47.48052800  008.54038900   1376 10830  10  300137.311 IKL LSZH LS 14 GS\n"
         "14  47.48 8.54 1400 44516 0 137.331 R14 LSZH LS W14A LP\n"
         "99\n";
}
std::string fixNewer(const char* version) {
  const char* more = std::string(version) == "1200" ? " 4530263 AMIKI" : " 4530263";
  return std::string("I\n") + version + " Version - data cycle 2401\n\n"
         " 47.573686  009.037552 AMIKI ENRT LS" + more + "\n"
         " 47.505278  008.040833 GIPOL ENRT LS" + more + "\n"
         " 47.505278  008.040833 GIPOL ENRT ED" + more + "\n"  // the same ident in another region
         "99\n";
}
const char* kAwy1100 =
    "I\n1100 Version - data cycle 2401\n\n"
    "AMIKI LS 11 ZUE LS 3 N 1 050 245 UN850-A1\n"
    "ZUE LS 3 GIPOL LS 11 F 1 050 245 UN850\n"
    "99\n";

std::string specials() {
  // 195 distinct pairs: the first few common ones, then filler pairs of digits and letters.
  std::string out = "\"AN\" \"ER\" \"IN\" \"ON\" \"OR\" \"ZU\" \"RI\" \"CH\" \" A\"\n";
  int n = 9;
  for (char a = 'A'; a <= 'Z' && n < 195; ++a)
    for (char b = '0'; b <= '9' && n < 195; ++b, ++n) out += std::string("\"") + a + b + "\" ";
  return out;
}

Sources sampleSources() {
  Sources s;
  parseAptDat(kApt, "apt.dat", s.airports);
  parseNavDat(kNav, "nav.dat", s.navaids);
  parseFixDat(kFix, "fix.dat", s.fixes);
  parseAwyDat(kAwy, "awy.dat", s.airways);
  parseDatabaseTxt(kDatabase, "database.txt", s.meta);
  parseTextsTxt(kTexts, "texts.txt", s.meta);
  parseSpecialChars(specials(), "char_pairs.txt", s.meta);
  parseAirspaceTxt(kAirspace, "airspace.txt", s.airspaces);
  parseProceduresTxt(kProcs, "procedures.txt", s.procs);
  parseCommTxt("facility 10 47.45 8.55 \"ZURICH\" \"RADAR\" 127.750 132.050\n", "comm.txt", s.comms);
  std::string mag = "epoch 2025.0\ndegree 2\n1 0 -29351.8 0 12 0\n1 1 -1410.8 4545.4 9.7 -21.5\n"
                    "2 0 -2556.6 0 -11.6 0\n2 1 2951.1 -3133.6 -5.2 -27.7\n2 2 1649.3 -815.1 -8 -12.1\n";
  parseMagModel(mag, "wmm.txt", s.mag);
  return s;
}

// ---------------------------------------------------------------- a small checker of the image
struct Image {
  std::vector<uint8_t> b;
  const uint8_t* at(uint64_t k, uint64_t n) const {
    if (k + n > b.size()) throw std::out_of_range("read past the image at " + std::to_string(k));
    return b.data() + k;
  }
  uint32_t u8(uint64_t k) const { return *at(k, 1); }
  uint32_t u16(uint64_t k) const { return db::getU16(at(k, 2)); }
  uint32_t u32(uint64_t k) const { return db::getU32(at(k, 4)); }
  int32_t s24(uint64_t k) const {
    uint32_t v = db::getU24(at(k, 3));
    return static_cast<int32_t>(v << 8) >> 8;
  }
  std::string str(uint64_t k, size_t n) const { return std::string(reinterpret_cast<const char*>(at(k, n)), n); }
  std::string cstr(uint64_t k) const {
    std::string s;
    while (u8(k)) s.push_back(static_cast<char>(u8(k++)));
    return s;
  }
};

struct Row {
  uint32_t key = 0, length = 0;
};

// The directory as start-up reads it (a later row of a type wins), with the CRC row's position.
std::map<int, Row> directory(const Image& im, uint32_t* crcRowAt = nullptr) {
  std::map<int, Row> rows;
  EXPECT_EQ(im.u8(0), 0u);
  uint32_t dir = im.u32(1), len = im.u32(5);
  EXPECT_NE(dir, 0u);
  EXPECT_EQ(len % db::kRowBytes, 0u);
  EXPECT_LE(dir + len, im.b.size());
  for (uint32_t off = 0; off + db::kRowBytes <= len; off += db::kRowBytes) {
    int t = static_cast<int>(im.u8(dir + off));
    rows[t] = {im.u32(dir + off + 1), im.u32(dir + off + 5)};
    if (t == db::SEC_CRC && crcRowAt) *crcRowAt = dir + off;
  }
  return rows;
}

bool crcValid(const Image& im) {
  uint32_t p = 0;
  auto rows = directory(im, &p);
  if (!rows.count(db::SEC_CRC)) return false;
  return rt::crc32(0, im.b.data(), p + 1) == rows[db::SEC_CRC].key;
}

std::string expand(const Image& im, const std::map<int, Row>& dir, const std::string& s) {
  std::string out;
  uint32_t table = dir.at(db::SEC_SPECIAL_CHARS).key;
  for (unsigned char c : s) {
    int e = c >= 1 && c < 32 ? c - 1 : (c >= 91 && c <= 254 ? c - 60 : -1);
    if (e >= 0) out += im.str(table + 2u * static_cast<unsigned>(e), 2);
    else out.push_back(static_cast<char>(c));
  }
  return out;
}

struct Decoded {
  uint32_t key;
  int type;
  int32_t lat, lon;  // Semicircles
  std::string ident, name;
  uint32_t length;
};

// Unpacks the identifier, position and name of a record by the layouts of the unit.
Decoded decode(const Image& im, const std::map<int, Row>& dir, uint32_t key) {
  Decoded d{};
  d.key = key;
  uint32_t tl = im.u16(key + 2);
  d.type = static_cast<int>(tl >> 11);
  d.length = tl & 0x7FF;
  d.lat = im.s24(key + 4) * 256;
  d.lon = im.s24(key + 7) * 256;
  switch (d.type) {
    case 1: case 15: d.ident = im.str(key + 10, 5); break;
    case 2: {
      d.ident = im.str(key + 10, 4);
      uint32_t lens = im.u8(key + 18);
      std::string first = im.str(key + 19, lens & 15), second = im.str(key + 19 + (lens & 15), lens >> 4);
      std::string shown;
      for (char c : first) shown += static_cast<uint8_t>(c) == 0xFF ? second : std::string(1, c);
      d.name = expand(im, dir, shown);
      break;
    }
    case 3: d.ident = im.str(key + 10, 4); d.name = expand(im, dir, im.str(key + 20, im.u16(key + 18) >> 12)); break;
    case 4: d.ident = im.str(key + 10, 4); d.name = expand(im, dir, im.str(key + 18, im.u16(key + 16) >> 12)); break;
    case 5: d.ident = im.str(key + 10, 4); break;
    default: break;
  }
  while (!d.ident.empty() && d.ident.back() == ' ') d.ident.pop_back();
  return d;
}

// Every record of every cell, walked as the nearest search walks them.
std::vector<Decoded> walkCells(const Image& im, const std::map<int, Row>& dir) {
  std::vector<Decoded> out;
  Row idx = dir.at(db::SEC_CELL_INDEX);
  EXPECT_EQ(idx.length % db::kCellRowBytes, 0u);
  int prev = -100000;
  for (uint32_t i = 0; i < idx.length; i += db::kCellRowBytes) {
    int la = static_cast<int8_t>(im.u8(idx.key + i)), lo = static_cast<int8_t>(im.u8(idx.key + i + 1));
    EXPECT_LT(prev, la * 256 + lo) << "cell index not sorted";
    prev = la * 256 + lo;
    uint32_t k = im.u32(idx.key + i + 2);
    for (int guard = 0; guard < 100000; ++guard) {
      uint32_t tl = im.u16(k + 2);
      if ((tl >> 11) == 0) break;
      Decoded d = decode(im, dir, k);
      EXPECT_EQ(d.lat >> 24, la) << d.ident;
      EXPECT_EQ(d.lon >> 24, lo) << d.ident;
      EXPECT_GE(d.length, 10u);
      EXPECT_TRUE(im.u16(k) & im.u16(dir.at(db::SEC_CLASS_MASK).key)) << d.ident;
      out.push_back(d);
      k += d.length;
    }
  }
  return out;
}

// The identifier index: per category, per range, the sorted key lists.
struct Category {
  std::string name;
  int type;
  std::vector<std::vector<uint32_t>> lists;
};
std::vector<Category> categories(const Image& im, const std::map<int, Row>& dir) {
  std::vector<Category> out;
  Row s = dir.at(db::SEC_IDENT_INDEX);
  uint32_t k = s.key, end = s.key + s.length;
  while (k < end) {
    Category c;
    c.name = im.cstr(k + 1);
    uint32_t n = im.u8(k + 15);
    c.type = static_cast<int>(im.u8(k + 16 + n - 1));
    k += 16 + n;
    uint32_t m = im.u8(k++);
    for (uint32_t r = 0; r < m; ++r, k += 8) {
      uint32_t bytes = im.u32(k), list = im.u32(k + 4);
      std::vector<uint32_t> keys;
      for (uint32_t i = 0; i < bytes; i += 4) keys.push_back(im.u32(list + i));
      c.lists.push_back(keys);
    }
    out.push_back(c);
  }
  EXPECT_EQ(k, end);
  return out;
}

// Checks that every range list is sorted with the unit's comparison on the texts GenUnpk shows.
void expectListsSorted(const Image& im, const std::map<int, Row>& dir) {
  for (const Category& c : categories(im, dir)) {
    for (size_t r = 0; r < c.lists.size(); ++r) {
      size_t n = r == 0 ? 6 : 16;
      std::string prev;
      for (uint32_t key : c.lists[r]) {
        Decoded d = decode(im, dir, key);
        if (c.type != db::WPT_ALL) {
          EXPECT_EQ(d.type, c.type);
        }
        std::string text = r == 0 ? padTo(d.ident, 6) : r == 1 ? padTo(d.name, 16) : "";
        if (r == 2) {
          uint32_t lens = im.u8(key + 18);
          text = padTo(expand(im, dir, im.str(key + 19 + (lens & 15), lens >> 4)), 16);
        }
        if (!prev.empty()) {
          EXPECT_LE(identCompare(prev, text, n), 0) << c.name << " range " << r << ": " << prev << " > " << text;
        }
        prev = text;
      }
    }
  }
}

Image buildSample() {
  BuildResult r = buildDatabase(sampleSources());
  return Image{r.image};
}

// ---------------------------------------------------------------- parsers
TEST(DbBuildParsers, OpenDataFormatsRead) {
  Sources s = sampleSources();
  ASSERT_EQ(s.airports.size(), 2u);  // the heliport is not kept
  const Airport& z = s.airports[0];
  EXPECT_EQ(z.ident, "LSZH");
  EXPECT_EQ(z.name, "Zurich Kloten International Airport");
  EXPECT_EQ(z.elevationFt, 1416);
  EXPECT_TRUE(z.beacon);
  ASSERT_EQ(z.runways.size(), 2u);
  EXPECT_EQ(z.runways[0].ends[1].name, "34");
  EXPECT_DOUBLE_EQ(z.runways[0].ends[1].threshold.lat, 47.445436);
  ASSERT_EQ(z.freqs.size(), 2u);
  EXPECT_EQ(z.freqs[0].kHz, 118100);
  EXPECT_EQ(z.freqs[1].kHz, 128525);  // 12852: the 5 kHz that 10 kHz units lose
  EXPECT_EQ(z.freqs[0].name, "ZURICH TOWER");

  ASSERT_EQ(s.navaids.size(), 7u);
  EXPECT_EQ(s.navaids[0].kind, NavKind::VOR);
  EXPECT_EQ(s.navaids[0].name, "ZURICH EAST VOR-DME");
  EXPECT_DOUBLE_EQ(s.navaids[0].variation, 2.0);
  EXPECT_EQ(s.navaids[4].kind, NavKind::ILS);
  EXPECT_EQ(s.navaids[4].airport, "LSZH");
  EXPECT_EQ(s.navaids[4].runway, "14");
  EXPECT_EQ(s.navaids[1].airport, "");  // a VOR's DME has no airport columns

  ASSERT_EQ(s.fixes.size(), 5u);
  EXPECT_EQ(s.fixes[0].ident, "AMIKI");
  ASSERT_EQ(s.airways.size(), 2u);
  EXPECT_EQ(s.airways[0].names, "UN850-A1");
  EXPECT_EQ(s.airways[0].baseFl, 50);
}

// The newer versions read into what the 2013 ones give; rows the unit has no use for are passed
// over.
TEST(DbBuildParsers, NewerOpenDataVersionsRead) {
  for (const char* version : {"1100", "1200"}) {
    SCOPED_TRACE(std::string("apt.dat ") + version);
    std::vector<Airport> apts;
    parseAptDat(aptNewer(version), "apt.dat", apts);
    ASSERT_EQ(apts.size(), 1u);
    const Airport& z = apts[0];
    EXPECT_EQ(z.ident, "LSZH");
    EXPECT_EQ(z.elevationFt, 1416);
    ASSERT_EQ(z.runways.size(), 1u);
    EXPECT_EQ(z.runways[0].ends[1].name, "34");
    EXPECT_DOUBLE_EQ(z.runways[0].ends[1].threshold.lat, 47.445436);
    ASSERT_EQ(z.freqs.size(), 2u);
    EXPECT_EQ(z.freqs[0].rowCode, 50);
    EXPECT_EQ(z.freqs[0].kHz, 128525);
    EXPECT_EQ(z.freqs[1].rowCode, 54);
    EXPECT_EQ(z.freqs[1].kHz, 118100);
    EXPECT_EQ(z.freqs[1].name, "ZURICH TOWER");
  }
  for (const char* version : {"1100", "1150"}) {
    SCOPED_TRACE(std::string("nav.dat ") + version);
    std::vector<Navaid> navs;
    parseNavDat(navNewer(version), "nav.dat", navs);
    ASSERT_EQ(navs.size(), 5u);  // the GBAS row is passed over
    EXPECT_EQ(navs[0].ident, "ZUE");
    EXPECT_EQ(navs[0].region, "LS");
    EXPECT_EQ(navs[0].airport, "");  // en route
    EXPECT_EQ(navs[0].name, "ZURICH EAST VOR-DME");
    EXPECT_EQ(navs[0].freq, 11005);
    EXPECT_DOUBLE_EQ(navs[0].variation, 2.0);
    EXPECT_EQ(navs[2].kind, NavKind::NDB);
    EXPECT_EQ(navs[2].freq, 395);
    EXPECT_EQ(navs[3].kind, NavKind::ILS);
    EXPECT_EQ(navs[3].airport, "LSZH");
    EXPECT_EQ(navs[3].runway, "14");
    EXPECT_EQ(navs[3].name, "ILS-cat-III");
    EXPECT_NEAR(navs[3].variation, 137.331, 1e-9);  // 1150: the true bearing after the magnetic one
    EXPECT_EQ(navs[4].kind, NavKind::GS);
    EXPECT_DOUBLE_EQ(navs[4].variation, 300137.311);
  }
  std::vector<Fix> fixes;
  for (const char* version : {"1101", "1200"}) {
    SCOPED_TRACE(std::string("fix.dat ") + version);
    fixes.clear();
    parseFixDat(fixNewer(version), "fix.dat", fixes);
    ASSERT_EQ(fixes.size(), 3u);
    EXPECT_EQ(fixes[0].ident, "AMIKI");
    EXPECT_EQ(fixes[0].region, "LS");
    EXPECT_DOUBLE_EQ(fixes[0].pos.lon, 9.037552);
  }
  // awy.dat 1100: the ends are found by ident, region and type.
  std::vector<Navaid> navs;
  parseNavDat(navNewer("1100"), "nav.dat", navs);
  std::vector<AirwaySegment> awys;
  parseAwyDat(kAwy1100, "awy.dat", awys);
  ASSERT_EQ(awys.size(), 2u);
  EXPECT_FALSE(awys[0].located);
  EXPECT_EQ(awys[0].names, "UN850-A1");
  EXPECT_EQ(awys[1].toType, 11);
  EXPECT_EQ(awys[1].baseFl, 50);
  parseAwyDat("I\n1100 V\nAMIKI LS 11 ZUE ED 3 N 1 050 245 A2\nAMIKI LS 3 ZUE LS 3 N 1 050 245 A3\n99\n", "awy.dat", awys);
  EXPECT_EQ(locateAirwayEnds(awys, fixes, navs), 2u);  // no ZUE in ED, no VOR AMIKI
  EXPECT_TRUE(awys[0].located && awys[1].located);
  EXPECT_DOUBLE_EQ(awys[0].to.lat, 47.592167);
  EXPECT_DOUBLE_EQ(awys[1].to.lon, 8.040833);
  EXPECT_FALSE(awys[2].located || awys[3].located);
}

// A file of a version the builder does not read is refused with its version and those read.
TEST(DbBuildParsers, OtherVersionsRefusedNamingTheVersionsRead) {
  std::vector<Airport> a;
  std::vector<Navaid> n;
  std::vector<Fix> f;
  std::vector<AirwaySegment> w;
  const std::pair<std::function<void()>, std::string> cases[] = {
      {[&] { parseAptDat("I\n850 Version\n99\n", "apt.dat", a); },
       "apt.dat:2: version 850 is not read: versions 1000, 1100 and 1200 are"},
      {[&] { parseNavDat("1200 Version\n99\n", "nav.dat", n); },
       "nav.dat:1: version 1200 is not read: versions 810, 1100 and 1150 are"},
      {[&] { parseFixDat("I\n1100 Version\n99\n", "fix.dat", f); },
       "fix.dat:2: version 1100 is not read: versions 600, 1101 and 1200 are"},
      {[&] { parseAwyDat("I\nVersion 640\n99\n", "awy.dat", w); }, "awy.dat:2: no version line: versions 640 and 1100 are read"},
  };
  for (const auto& [parse, message] : cases) {
    try {
      parse();
      ADD_FAILURE() << message << ": no error";
    } catch (const ParseError& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
}

TEST(DbBuildParsers, OwnFormatsRead) {
  Sources s = sampleSources();
  EXPECT_EQ(s.meta.cycle, 7);
  EXPECT_EQ(s.meta.firstM, 1);
  EXPECT_EQ(s.meta.lastD, 19);
  ASSERT_EQ(s.meta.regions.size(), 2u);
  EXPECT_EQ(s.meta.freqRowOfCode.at(54), 2);
  EXPECT_EQ(s.meta.specialChars.size(), 195u);
  ASSERT_EQ(s.airspaces.size(), 2u);
  EXPECT_EQ(s.airspaces[0].type, 14);
  EXPECT_EQ(s.airspaces[0].upper.kind, LimitKind::MSL);
  EXPECT_EQ(s.airspaces[0].upper.hundredsFt, 45);
  EXPECT_TRUE(s.airspaces[1].circle);
  EXPECT_EQ(s.airspaces[1].classCode, 2);
  EXPECT_TRUE(s.airspaces[1].outer);
  ASSERT_EQ(s.procs.size(), 1u);
  const Approach& a = s.procs[0].approaches[0];
  EXPECT_EQ(a.typeCode, 0);
  EXPECT_EQ(*a.channel, 44516);
  ASSERT_EQ(a.final.legs.size(), 3u);
  EXPECT_EQ(a.final.legs[1].runwayEnd, "16");
  EXPECT_EQ(*a.final.legs[1].vpaHundredths, 300);
  EXPECT_EQ(a.final.legs[2].turn, 2);
  EXPECT_EQ(s.mag.coefs.size(), 5u);
}

// Malformed input is reported with the file and line, never read as data.
TEST(DbBuildParsers, MalformedLinesNameTheLine) {
  struct Case {
    std::function<void(const std::string&)> parse;
    std::string text;
    int line;
  };
  std::vector<Airport> a;
  std::vector<Navaid> n;
  std::vector<Fix> f;
  std::vector<AirwaySegment> w;
  std::vector<Airspace> as;
  std::vector<AirportProcs> p;
  std::vector<CommFacility> c;
  DbMeta meta;
  MagModel mag;
  const Case cases[] = {
      {[&](const std::string& t) { parseAptDat(t, "f", a); }, "I\n1000 V\n1 x 0 0 LSZH Z\n", 3},
      {[&](const std::string& t) { parseAptDat(t, "f", a); }, "I\n1000 V\n1 400 0 0 LSZH Z\n100 60 2\n", 4},
      {[&](const std::string& t) { parseAptDat(t, "f", a); }, "I\n900 Version\n", 2},
      {[&](const std::string& t) { parseAptDat(t, "f", a); }, "I\n1100 V\n1 400 0 0 LSZH Z\n1302 datum_lat 95.0\n", 4},
      {[&](const std::string& t) { parseAptDat(t, "f", a); }, "I\n1100 V\n1 400 0 0 LSZH Z\n1302 datum_lon 8,5\n", 4},
      {[&](const std::string& t) { parseAptDat(t, "f", a); }, "", 1},
      {[&](const std::string& t) { parseNavDat(t, "f", n); }, "I\n810 V\n3 47.0 8.0 100 11005 130 0.0\n", 3},
      {[&](const std::string& t) { parseNavDat(t, "f", n); }, "I\n810 V\n\n42 47.0 8.0 100 11005 130 0.0 X Y\n", 4},
      {[&](const std::string& t) { parseNavDat(t, "f", n); }, "I\n810 V\n3 97.0 8.0 100 11005 130 0.0 ZUE Z\n", 3},
      // 4294978096 would wrap to 10800 (108.00 MHz) in an int
      {[&](const std::string& t) { parseNavDat(t, "f", n); }, "I\n810 V\n3 47.0 8.0 100 4294978096 130 0.0 ZUE Z\n", 3},
      {[&](const std::string& t) { parseAwyDat(t, "f", w); }, "I\n640 V\nA 1 2 B 3 4 4294967297 0 100 V1\n", 3},
      {[&](const std::string& t) { parseFixDat(t, "f", f); }, "I\n600 V\n47.0 8.0\n", 3},
      {[&](const std::string& t) { parseFixDat(t, "f", f); }, "I\n600 V\n47.0 8.0e AB\n", 3},
      {[&](const std::string& t) { parseAwyDat(t, "f", w); }, "I\n640 V\nA 1 2 B 3 4 3 0 100 V1\n", 3},
      {[&](const std::string& t) { parseDatabaseTxt(t, "f", meta); }, "cycle 7\neffective 2025-13-01 2025-02-01\n", 2},
      {[&](const std::string& t) { parseDatabaseTxt(t, "f", meta); }, "colour blue\n", 1},
      {[&](const std::string& t) { parseTextsTxt(t, "f", meta); }, "freq-use 0 \"A\"\nfreq-use 5 \"B\"\n", 2},
      {[&](const std::string& t) { parseSpecialChars(t, "f", meta); }, "\"AB\" \"abc\"\n", 1},
      {[&](const std::string& t) { parseAirspaceTxt(t, "f", as); }, "airspace \"A\"\ntype CTR\nupper 4550 MSL\n", 3},
      {[&](const std::string& t) { parseAirspaceTxt(t, "f", as); }, "type CTR\n", 1},
      {[&](const std::string& t) { parseAirspaceTxt(t, "f", as); }, "airspace \"A\"\ncircle 47 8 5\nairspace \"B\"\npoint 1 2\n", 3},
      {[&](const std::string& t) { parseAirspaceTxt(t, "f", as); }, "airspace \"unterminated\n", 1},
      {[&](const std::string& t) { parseProceduresTxt(t, "f", p); }, "airport LSZH\napproach ILS 14\nfinal\nleg ZZ fix A\n", 4},
      {[&](const std::string& t) { parseProceduresTxt(t, "f", p); }, "airport LSZH\nleg TF fix A\n", 2},
      {[&](const std::string& t) { parseProceduresTxt(t, "f", p); }, "airport LSZH\ndeparture D\nrunway RW28\nleg CA course 400\n", 4},
      {[&](const std::string& t) { parseCommTxt(t, "f", c); }, "facility 9 47 8 \"A\" \"B\" 140.0\n", 1},
      {[&](const std::string& t) { parseMagModel(t, "f", mag); }, "epoch 2025\ndegree 1\n1 1 1 2 3 4\n", 3},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    try {
      cases[i].parse(cases[i].text);
      ADD_FAILURE() << "case " << i << ": no error";
    } catch (const ParseError& e) {
      EXPECT_EQ(e.line(), cases[i].line) << "case " << i << ": " << e.what();
      EXPECT_EQ(e.file(), "f");
    }
  }
}

TEST(DbBuildText, CompressionAndIdentifierOrder) {
  Sources s = sampleSources();
  const auto& t = s.meta.specialChars;
  std::string c = compressText("ZURICH KLOTEN", t);
  EXPECT_LT(c.size(), std::string("ZURICH KLOTEN").size());
  EXPECT_EQ(expandText(c, t), "ZURICH KLOTEN");
  // Accented letters become the nearest plain letters, in UTF-8 or Latin-1 text; other
  // characters outside the unit's set become blanks.
  const std::pair<const char*, const char*> names[] = {
      {"  Zurich  [x] Kloten ", "ZURICH X KLOTEN"},
      {"Zweibr\xc3\xbc" "cken", "ZWEIBRUCKEN"},          // UTF-8
      {"Zweibr\xfc" "cken", "ZWEIBRUCKEN"},               // Latin-1
      {"\xc5\x81\xc3\xb3" "d\xc5\xba", "LODZ"},           // Lodz: L stroke, o acute, z acute
      {"Stra\xc3\x9f" "e \xc3\x86r\xc3\xb8", "STRASSE AERO"},
      {"Bra\xc8\x99ov", "BRASOV"},                      // s comma below
      {"Caf\xc3\xa9 \xe2\x82\xac 5", "CAFE 5"},           // the euro sign has no letter
  };
  for (const auto& [in, out] : names) EXPECT_EQ(cleanText(in), out) << in;
  EXPECT_LT(identCompare("ABC", "AB1", 3), 0);  // digits after letters
  EXPECT_LT(identCompare("KAB1", "KAB9", 4), 0);
  EXPECT_EQ(identCompare("AB1", "AB1   ", 3), 0);
  EXPECT_EQ(lon24(180.0), lon24(-180.0));
  EXPECT_EQ(lat24(90.0), 4194304);
}

// ---------------------------------------------------------------- the written file
TEST(DbBuildImage, HeaderDirectoryAndCrcRow) {
  Image im = buildSample();
  uint32_t p = 0;
  auto dir = directory(im, &p);
  ASSERT_TRUE(crcValid(im));
  // The CRC row is the last row; its type byte is covered, its stored value is not.
  EXPECT_EQ(p + db::kRowBytes, im.b.size());
  for (int t : {3, 4, 10, 11, 12, 13, 20, 21, 22, 23, 24, 25, 26, 30, 31, 32, 40, 41, 42, 43})
    EXPECT_TRUE(dir.count(t)) << "section " << t;
  for (auto& [t, r] : dir) {
    if (t == db::SEC_CRC) continue;
    uint64_t len = r.length;
    if (t == db::SEC_APPR_BLOCKS) len = uint64_t(r.length >> 16) * (r.length & 0xFF);
    if (t == db::SEC_AIRSPACE_EXTRA) len = uint64_t(r.length >> 16) * (r.length & 0xFF);
    EXPECT_LE(r.key + len, p) << "section " << t << " outside the covered span";
    EXPECT_GE(r.key, db::kHeaderBytes);
  }
  Image bad = im;
  bad.b[100] ^= 1;
  EXPECT_FALSE(crcValid(bad));
  bad = im;
  bad.b[p + 8] ^= 0xFF;  // the unused length field after the stored value
  EXPECT_TRUE(crcValid(bad));
}

TEST(DbBuildImage, SmallSectionsHoldTheTables) {
  Image im = buildSample();
  auto dir = directory(im);
  EXPECT_EQ(im.u16(dir[3].key), 1u);
  EXPECT_EQ(dir[4].length, db::kRegionsBytes);
  EXPECT_EQ(im.cstr(dir[4].key + 2), "Switzerland");
  EXPECT_EQ(im.cstr(dir[4].key + 27 + 2), "SAMPLE");
  EXPECT_EQ(im.u8(dir[4].key + 26), 0u);
  EXPECT_EQ(im.str(dir[10].key, 2), "NS");
  EXPECT_EQ(im.u8(dir[10].key + 2), 7u);
  EXPECT_EQ(im.u8(dir[11].key + 6), 7u);
  EXPECT_EQ(im.u16(dir[12].key), 2025u);
  EXPECT_EQ(im.u8(dir[12].key + 3), 23u);
  EXPECT_EQ(im.u8(dir[13].key + 2), 2u);
  EXPECT_EQ(dir[20].length, 390u);
  // Code table: count, {code, offset}, text area.
  uint32_t k = dir[25].key;
  ASSERT_EQ(im.u8(k), 4u);
  EXPECT_EQ(im.u8(k + 7), 3u);
  EXPECT_EQ(im.cstr(k + 9 + im.u8(k + 8)), "LPV");
  EXPECT_EQ(im.cstr(dir[26].key + 12), "TWR");
  // Section 30: degree, epoch, records in n, m order.
  k = dir[30].key;
  EXPECT_EQ(im.u8(k), 2u);
  double epoch;
  std::memcpy(&epoch, im.at(k + 2, 8), 8);
  EXPECT_EQ(epoch, 2025.0);
  ASSERT_EQ(im.u8(k + 26), 5u);
  EXPECT_EQ(im.u8(k + 27 + 34 * 2), 0u);  // the third record: m 0, n 2
  EXPECT_EQ(im.u8(k + 27 + 34 * 2 + 1), 2u);
  double h11;
  std::memcpy(&h11, im.at(k + 27 + 34 + 10, 8), 8);
  EXPECT_EQ(h11, 4545.4);
}

// A few records, read back through the record layouts.
TEST(DbBuildImage, RecordsRoundTrip) {
  Image im = buildSample();
  auto dir = directory(im);
  auto recs = walkCells(im, dir);
  auto find = [&](int type, const std::string& id) -> const Decoded* {
    for (const Decoded& d : recs)
      if (d.type == type && d.ident == id) return &d;
    return nullptr;
  };
  const Decoded* zue = find(3, "ZUE");
  ASSERT_TRUE(zue);
  EXPECT_EQ(zue->name, "ZURICH EAST");
  EXPECT_NEAR(zue->lat / 2147483648.0 * 180, 47.592167, 1e-4);
  EXPECT_EQ(im.u16(zue->key + db::kVorCAt) & 0xFF, (11005u - 10800) / 5);
  uint32_t A = im.u16(zue->key + db::kVorAAt), B = im.u16(zue->key + db::kVorBAt);
  EXPECT_TRUE(A & 1u << 13);           // DME
  EXPECT_EQ(A >> 10 & 3, 2u);          // high
  EXPECT_EQ(B >> 4 & 3, 2u);           // east
  EXPECT_EQ(B >> 6, 20u);              // 2.0 degrees
  EXPECT_EQ(im.str(dir[21].key + 6 * (A & 0x1FF), 6), "SWITZ ");
  // The VOR lies on an airway: its key list is valid and leads to airway fix entries.
  uint32_t fixed = 20 + (im.u16(zue->key + db::kVorCAt) >> 12);
  uint32_t left = zue->length - fixed;
  ASSERT_GT(left, 0u);
  uint32_t count = im.u8(zue->key + fixed);
  EXPECT_EQ(count * 4 + 1, left);
  std::set<std::string> names;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t slot = im.u32(zue->key + fixed + 1 + 4 * i);
    uint32_t seg = im.u32(slot);
    EXPECT_EQ(im.u32(seg + kSegmentFixAt), zue->key);
    names.insert(im.str(seg + kSegmentNameAt, 5));
  }
  EXPECT_EQ(names, (std::set<std::string>{"UN850", "A1   "}));

  const Decoded* ndb = find(4, "ZH");
  ASSERT_TRUE(ndb);
  uint32_t nA = im.u16(ndb->key + db::kNdbAAt), nB = im.u16(ndb->key + db::kNdbBAt);
  EXPECT_EQ((nA >> 14 | (nB & 0xFFF) << 2) + db::kNdbFreqBase, 3950u);

  const Decoded* apt = find(2, "LSZH");
  ASSERT_TRUE(apt);
  EXPECT_EQ(padTo(apt->name, 16), "ZURICH KLOTEN IN");  // split into two names, shown joined
  const Decoded* fix = find(1, "AMIKI");
  ASSERT_TRUE(fix);
  EXPECT_EQ(fix->length, 17u + 1 + 8);  // on two airways (UN850 and A1)
  EXPECT_TRUE(im.u16(fix->key + db::kInterFlagsAt) & 1u << 9);

  // Tunable navaids: the VOR, the localizer and the lone DME (never the only candidate).
  const Decoded* dme = find(5, "ZND");
  ASSERT_TRUE(dme);
  EXPECT_EQ(im.u32(dme->key + db::kNavaidTAt) & 1u, 1u);
  const Decoded* loc = find(5, "IKL");
  ASSERT_TRUE(loc);
  EXPECT_EQ(im.u32(loc->key + db::kNavaidTAt) >> 20 & 0xFF, 6u);
  EXPECT_EQ(im.u32(loc->key + db::kNavaidTAt) >> 4 & 3, 3u);
}

TEST(DbBuildImage, AirportSubRecords) {
  Image im = buildSample();
  auto dir = directory(im);
  auto recs = walkCells(im, dir);
  auto it = std::find_if(recs.begin(), recs.end(), [](const Decoded& d) { return d.type == 2 && d.ident == "LSZH"; });
  ASSERT_NE(it, recs.end());
  uint32_t list = im.u32(it->key + db::kLfacSubListAt);
  std::map<int, uint32_t> sub;
  for (uint32_t i = 0, n = im.u8(list); i < n; ++i) sub[static_cast<int>(im.u8(list + 1 + 5 * i))] = im.u32(list + 2 + 5 * i);
  ASSERT_TRUE(sub.count(1) && sub.count(2) && sub.count(3) && sub.count(4) && sub.count(6));
  // Flag words: public, beacon, elevation, declination east.
  EXPECT_TRUE(im.u16(sub[1]) & 1u << 9);
  EXPECT_TRUE(im.u16(sub[1]) & 1u << 11);
  EXPECT_EQ(static_cast<int16_t>(im.u16(sub[1] + 2)), 1416);
  EXPECT_EQ(im.u16(sub[1] + 4) >> 4 & 3, 2u);
  // Frequencies: the tower with its use row and qualifier text.
  EXPECT_EQ(im.u8(sub[2]), 2u);
  EXPECT_EQ(im.u8(sub[2] + 1), db::kFreqEntryBytes);
  uint32_t e = sub[2] + 2;
  EXPECT_EQ(im.u8(e) & 0x1F, 2u);
  EXPECT_EQ(im.u32(e + 3) >> 2 & 0xFFF, (118100u - 118000) / 5 + 200);
  EXPECT_EQ(im.u32(e + 7 + 3) >> 2 & 0xFFF, (128525u - 118000) / 5 + 200);  // 12852: 128.525 MHz
  uint32_t q = im.u16(e + 1) & 0x3FFF;
  ASSERT_GE(q, 1u);
  EXPECT_EQ(expand(im, dir, im.cstr(im.u32(dir[22].key + 4 * (q - 1)))), "ZURICH TOWER");
  // Runways: longest first (16/34), with thresholds.
  uint32_t r = sub[3];
  EXPECT_EQ(im.u8(r) & 15, 2u);
  EXPECT_EQ(im.u8(r) >> 4, kRunwayFixedBytes);
  uint32_t rw = r + 1;
  EXPECT_EQ(im.u16(rw + 1) >> 7 & 63, 16u);
  EXPECT_EQ(im.u8(rw + 3) & 7, 0u);  // hard
  EXPECT_TRUE(im.u8(rw + 3) & 0x80);
  EXPECT_NEAR(im.s24(rw + 13) * 256 / 2147483648.0 * 180, 47.475581, 1e-4);
  // Approach block: one approach with a data block whose CRC holds.
  uint32_t ab = sub[6];
  ASSERT_EQ(im.u8(ab) & 0x7F, 1u);
  uint32_t rec = im.u32(ab + 2);
  EXPECT_EQ(im.u8(rec) & 15, 0u);       // RNAV
  EXPECT_EQ(im.u8(rec + 1) & 63, 16u);  // runway 16
  EXPECT_TRUE(im.u8(rec + 8) & 4);
  uint32_t refs = im.u8(rec + 8) >> 3;
  uint32_t block = im.u16(rec + 9 + 5 * refs);
  Row s42 = dir[42];
  ASSERT_EQ(block, 1u);
  ASSERT_EQ(s42.length >> 16, 1u);
  uint32_t bk = s42.key + (block - 1) * (s42.length & 0xFF);
  EXPECT_EQ(rt::crc32q(0, im.at(bk, 36), 36), im.u32(bk + 36));
  EXPECT_EQ(im.u32(bk + kApprBlockChannelAt), 44516u);
  EXPECT_EQ(im.u8(bk + 8), 1u);          // 'A', the last character first
  EXPECT_EQ(im.u8(bk + 11), 'W' - 0x40u);
  // The final part: IF AMIKI, the runway leg (code of runway 16's end), the hold at ZUE, last.
  uint32_t leg = im.u32(rec + 3);
  uint32_t W = im.u16(leg);
  EXPECT_EQ(W & 31, 15u);  // IF
  EXPECT_TRUE(W & 1u << 8);
}

// The open data may list a runway from its higher end (34/16, 32/14): the database stores it from
// its lower end, and with it that end's threshold, localizer records, the bearing from it and the
// runway codes of procedure legs.
TEST(DbBuildImage, RunwaysStoredFromTheirLowerEnd) {
  Sources s = sampleSources();
  s.airports.clear();
  parseAptDat("I\n1000 Version\n"
              "1 1416 1 0 LSZH Zurich\n"
              "100 60 2 0 0 1 2 1 34 47.44543600 008.55673300 0 0 3 4 1 2 16 47.47558100 008.53594700 0 0 3 4 1 2\n"
              "100 60 2 0 0 1 2 1 32 47.46129000 008.56446000 0 0 3 4 1 2 14 47.48308000 008.53473000 0 0 3 4 1 2\n"
              "99\n",
              "apt.dat", s.airports);
  Image im{buildDatabase(s).image};
  auto dir = directory(im);
  auto recs = walkCells(im, dir);
  auto apt = std::find_if(recs.begin(), recs.end(), [](const Decoded& d) { return d.type == 2 && d.ident == "LSZH"; });
  ASSERT_NE(apt, recs.end());
  uint32_t list = im.u32(apt->key + db::kLfacSubListAt);
  std::map<int, uint32_t> sub;
  for (uint32_t i = 0, n = im.u8(list); i < n; ++i) sub[static_cast<int>(im.u8(list + 1 + 5 * i))] = im.u32(list + 2 + 5 * i);
  ASSERT_TRUE(sub.count(db::SUB_RUNWAYS) && sub.count(db::SUB_PROC_C));

  struct Expect {
    double latA, lonA, latB, lonB;
    double bearing;  // from end A, degrees
    uint32_t keysA, keysB;
  };
  const std::map<uint32_t, Expect> expect = {
      {16, {47.475581, 8.535947, 47.445436, 8.556733, 154.6, 0, 0}},
      {14, {47.48308, 8.53473, 47.46129, 8.56446, 137.3, 1, 0}},  // the localizer IKL serves 14
  };
  const uint32_t head = sub[db::SUB_RUNWAYS];
  ASSERT_EQ(im.u8(head) & 15, 2u);
  const uint32_t stride = kRunwayFixedBytes + 12;
  std::map<uint32_t, uint32_t> indexOf;
  uint32_t rw = head + 1;
  for (uint32_t j = 0; j < 2; ++j) {
    const uint32_t number = im.u16(rw + 1) >> 7 & 63;
    SCOPED_TRACE(number);
    ASSERT_TRUE(expect.count(number));
    indexOf[number] = j;
    const Expect& e = expect.at(number);
    auto deg = [&](uint32_t k) { return im.s24(k) * 256 / 2147483648.0 * 180; };
    EXPECT_NEAR(deg(rw + kRunwayThresholdsAt), e.latA, 1e-4);
    EXPECT_NEAR(deg(rw + kRunwayThresholdsAt + 3), e.lonA, 1e-4);
    EXPECT_NEAR(deg(rw + kRunwayThresholdsAt + 6), e.latB, 1e-4);
    EXPECT_NEAR(deg(rw + kRunwayThresholdsAt + 9), e.lonB, 1e-4);
    EXPECT_NEAR(im.u16(rw + kRunwayBearingAt) / 10.0, e.bearing, 1.0);
    const uint32_t keysA = im.u8(rw + 3) >> 3 & 3, keysB = im.u8(rw + 3) >> 5 & 3;
    EXPECT_EQ(keysA, e.keysA);
    EXPECT_EQ(keysB, e.keysB);
    if (keysA) {
      EXPECT_EQ(im.str(im.u32(rw + stride) + kEndIdentAt, 4), "IKL ");
    }
    rw += stride + 4 * (keysA + keysB);
  }
  // The approach's runway leg ("TF rwy 16", after the 8-byte IF leg) codes runway 16 as the
  // first end of its runway: bit 4 clear. Its code byte follows W, B2, B3, the altitude and value 14.
  uint32_t rec = im.u32(sub[db::SUB_PROC_C] + 2);
  uint32_t leg = im.u32(rec + 3) + 8;
  ASSERT_EQ(im.u16(leg) & 31, 18u);  // TF
  EXPECT_EQ(im.u8(leg + 8), indexOf.at(16));
}

// An airport stands at the source's reference point where it gives one (apt.dat 1302 datum_lat
// and datum_lon, both), else at the geodesic middle of its runway ends: the plain mean of their
// latitudes and longitudes would put a runway across the 180th meridian half a world away and one
// near a pole about half a mile off its middle. The expected places were worked out apart from
// the builder, on the WGS-84 ellipsoid (the point half-way along the geodesic between the ends;
// for two runways the mean of the ends' unit vectors).
TEST(DbBuildImage, AirportsStandAtTheirRunwaysMiddleOrTheirReferencePoint) {
  struct Case {
    const char* name;
    std::string apt;
    double lat, lon;
  } cases[] = {
      {"across the 180th meridian",
       "I\n1000 V\n1 10 0 0 NFTD Dateline\n"
       "100 45 1 0 0 0 0 0 09 -16.50000000 179.99500000 0 0 1 0 0 0 27 -16.52000000 -179.99000000 0 0 1 0 0 0\n99\n",
       -16.51000014, -179.99750039},
      {"near the South Pole",
       "I\n1000 V\n1 9300 0 0 NZSP South Pole\n"
       "100 45 1 0 0 0 0 0 02 -89.98930000 -072.30000000 0 0 1 0 0 0 20 -89.99000000 074.30000000 0 0 1 0 0 0\n99\n",
       -89.99700698, -5.43100843},
      {"near the North Pole",
       "I\n1000 V\n1 10 0 0 NPOL North Pole\n"
       "100 45 1 0 0 0 0 0 03 89.99000000 030.00000000 0 0 1 0 0 0 21 89.98500000 -120.00000000 0 0 1 0 0 0\n99\n",
       89.99596291, -81.73803337},
      {"an ordinary runway",
       "I\n1000 V\n1 1416 0 0 LSZH Zurich\n"
       "100 60 2 0 0 0 0 0 16 47.47558100 008.53594700 0 0 3 0 0 0 34 47.44543600 008.55673300 0 0 3 0 0 0\n99\n",
       47.46050899, 8.54634297},
      {"two runways",
       "I\n1000 V\n1 1416 0 0 LSZH Zurich\n"
       "100 60 2 0 0 0 0 0 16 47.47558100 008.53594700 0 0 3 0 0 0 34 47.44543600 008.55673300 0 0 3 0 0 0\n"
       "100 60 2 0 0 0 0 0 14 47.48308000 008.53473000 0 0 3 0 0 0 32 47.46129000 008.56446000 0 0 3 0 0 0\n99\n",
       47.46634748, 8.54797035},
      {"the source's reference point",
       "I\n1100 V\n1 1416 0 0 LSZH Zurich\n1302 datum_lat 47.458056\n1302 datum_lon 8.548056\n"
       "100 60 2 0 0 0 0 0 16 47.47558100 008.53594700 0 0 3 0 0 0 34 47.44543600 008.55673300 0 0 3 0 0 0\n99\n",
       47.458056, 8.548056},
      {"a reference point without its longitude",
       "I\n1100 V\n1 1416 0 0 LSZH Zurich\n1302 datum_lat 47.458056\n1302 datum_lon\n"
       "100 60 2 0 0 0 0 0 16 47.47558100 008.53594700 0 0 3 0 0 0 34 47.44543600 008.55673300 0 0 3 0 0 0\n99\n",
       47.46050899, 8.54634297},
  };
  // Nautical miles between two places (degrees), on a sphere of one minute of arc per mile.
  auto nmApart = [](double lat1, double lon1, double lat2, double lon2) {
    const double r = M_PI / 180, a = std::sin((lat2 - lat1) * r / 2), b = std::sin((lon2 - lon1) * r / 2);
    return 2 * std::asin(std::sqrt(a * a + std::cos(lat1 * r) * std::cos(lat2 * r) * b * b)) * 10800 / M_PI;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sources s = sampleSources();
    s.airports.clear();
    parseAptDat(c.apt, "apt.dat", s.airports);
    ASSERT_EQ(s.airports.size(), 1u);
    const std::string ident = s.airports[0].ident;
    // The region cut and the extraction judge the airport by the same place.
    const Box box{c.lat - 0.001, c.lon - 0.01, c.lat + 0.001, c.lon + 0.01};
    Sources cut = s;
    cutToBox(cut, box);
    EXPECT_EQ(cut.airports.size(), 1u);
    const fs::path from = fs::path(::testing::TempDir()) / "dbbuild_airport_place";
    fs::remove_all(from);
    fs::create_directories(from / "Airports");
    fs::create_directories(from / "Navaids");
    std::ofstream(from / "Airports/apt.dat") << c.apt;
    std::ofstream(from / "Navaids/nav.dat") << "I\n810 V\n99\n";
    std::ofstream(from / "Navaids/fix.dat") << "I\n600 V\n99\n";
    extractRegion(from.string(), box, (from / "out").string());
    std::vector<Airport> extracted;
    parseAptDat(readText((from / "out/apt.dat").string()), "apt.dat", extracted);
    fs::remove_all(from);
    ASSERT_EQ(extracted.size(), 1u);
    EXPECT_EQ(extracted[0].reference.has_value(), s.airports[0].reference.has_value());
    Image im{buildDatabase(s).image};
    auto dir = directory(im);
    const auto recs = walkCells(im, dir);
    auto apt = std::find_if(recs.begin(), recs.end(),
                            [&](const Decoded& d) { return d.type == db::WPT_AIRPORT && d.ident == ident; });
    ASSERT_NE(apt, recs.end());
    const double lat = apt->lat / 2147483648.0 * 180, lon = apt->lon / 2147483648.0 * 180;
    // Within the records' resolution (24-bit coordinates, about 2.4 m).
    EXPECT_LT(nmApart(lat, lon, c.lat, c.lon), 0.003) << lat << " " << lon;
  }
}

// A navaid whose frequency its records cannot hold is left out (or gets no tunable record), with
// a warning that says what is wrong; the largest frequency a row can give is no exception.
TEST(DbBuildImage, NavaidFrequenciesTheRecordsCannotHold) {
  const std::pair<const char*, const char*> cases[] = {
      {"2 47.5 8.6 0 2147483647 25 0.0 ZZ HUGE NDB", "NDB ZZ (nav.dat:3): frequency 2147483647 kHz outside 150-1788 kHz, left out"},
      {"2 47.5 8.6 0 149 25 0.0 ZZ LOW NDB", "NDB ZZ (nav.dat:3): frequency 149 kHz outside 150-1788 kHz, left out"},
      {"3 47.5 8.6 0 11800 130 0.0 ZZV HIGH VOR", "VOR ZZV (nav.dat:3): frequency 118.00 outside 108.00-117.95 MHz, left out"},
      {"3 47.5 8.6 0 10812 130 0.0 ZZV ODD VOR", "navaid ZZV (nav.dat:3): frequency 108.12 off the 50 kHz channels, no tunable record"},
      {"4 47.5 8.6 0 10795 18 137.0 IZZ LSZH 14 ILS-cat-I", "navaid IZZ (nav.dat:3): frequency 107.95 outside 108.00-117.95 MHz, no tunable record"},
  };
  for (const auto& [row, warning] : cases) {
    SCOPED_TRACE(row);
    Sources s = sampleSources();
    parseNavDat(std::string("I\n810 Version\n") + row + "\n99\n", "nav.dat", s.navaids);  // one more navaid
    const BuildResult r = buildDatabase(s);
    EXPECT_NE(std::find(r.warnings.begin(), r.warnings.end(), warning), r.warnings.end());
  }
}

TEST(DbBuildImage, IndexesSortedAndGridAltitude) {
  Image im = buildSample();
  auto dir = directory(im);
  auto cats = categories(im, dir);
  ASSERT_EQ(cats.size(), 5u);
  EXPECT_EQ(cats[0].name, "Airport");
  EXPECT_EQ(cats[0].lists.size(), 3u);
  EXPECT_EQ(cats[4].type, db::WPT_ALL);
  expectListsSorted(im, dir);
  // Intersections: ABC before AB1 before AB9 (digits after letters).
  std::vector<std::string> ids;
  for (uint32_t k : cats[3].lists[0]) ids.push_back(decode(im, dir, k).ident);
  EXPECT_EQ(ids, (std::vector<std::string>{"ABC", "AB1", "AB9", "AMIKI", "GIPOL"}));
  // Grid altitude at Zurich (cell 47 N 8 E): the highest elevation there (ZUE 1730 ft) + 2000.
  Row g = dir[31];
  bool found = false;
  for (uint32_t i = 0; i < g.length; i += 4) {
    uint32_t b = im.u32(g.key + i);
    if (static_cast<int8_t>(im.u8(b)) == 47 && (im.u8(b + 1) & 15) == 0) {
      EXPECT_TRUE(im.u8(b + 1) & 0x10);
      EXPECT_EQ(im.u8(b + 3 + 8), 38u);  // (1730 + 2000) / 100 rounded up
      EXPECT_EQ(im.u8(b + 3 + 9), 0u);
      found = true;
    }
  }
  EXPECT_TRUE(found);
}

TEST(DbBuildImage, AirspaceRecordsAndBoundaryRecords) {
  Image im = buildSample();
  auto dir = directory(im);
  Row idx = dir[41];
  ASSERT_EQ(idx.length, 8u);
  uint32_t a1 = im.u32(idx.key + 4);
  uint32_t H0 = im.u32(a1);
  EXPECT_EQ(H0 & 0xFFF, 0u);              // circle
  EXPECT_EQ(H0 >> 12 & 15, 8u);           // other: refined by the class byte
  EXPECT_EQ(H0 >> 22, 100u);              // upper FL100
  EXPECT_EQ(im.u16(a1 + 4) >> 10 & 7, 4u);  // FL
  EXPECT_EQ(im.u16(a1 + 4) & 0x3FF, 25u);   // lower 2500
  uint32_t nameLen = (H0 >> 16 & 15) + 1;
  EXPECT_EQ(im.str(a1 + 18, nameLen), "SAMPLE E");
  uint32_t w1 = im.u32(a1 + 18 + nameLen), w2 = im.u32(a1 + 22 + nameLen);
  EXPECT_EQ((w1 & 0xFF) + (w2 >> 24 & 15) * 256, 125u);
  EXPECT_EQ(im.u8(dir[43].key + 1 * (dir[43].length & 0xFF)), 0x82u);
  // The polygon airspace has 3 vertices; boundary records in the cells list both airspaces.
  EXPECT_EQ(im.u32(im.u32(idx.key)) & 0xFFF, 3u);
  std::set<uint32_t> listed;
  for (const Decoded& d : walkCells(im, dir))
    if (d.type == db::WPT_AIRSPACE_BOUNDARY)
      for (uint32_t k = d.key + 10; k < d.key + d.length; k += 2) listed.insert(im.u16(k));
  EXPECT_EQ(listed, (std::set<uint32_t>{0, 1}));
}

TEST(DbBuildImage, ProcedureNamingAnUnknownFixIsAnError) {
  Sources s = sampleSources();
  parseProceduresTxt("airport LSZH\n  approach VOR 28\n    final\n      leg IF fix NOWHR\n", "procs.txt", s.procs);
  try {
    buildDatabase(s);
    FAIL() << "no error";
  } catch (const ParseError& e) {
    EXPECT_EQ(e.file(), "procs.txt");
    EXPECT_EQ(e.line(), 4);
  }
}

// Airports carry the geoid height (feet) in flag word W3 when the builder has the geoid table.
TEST(DbBuildImage, GeoidHeightOfAirports) {
  auto w3 = [](const Sources& s) {
    Image im{buildDatabase(s).image};
    auto dir = directory(im);
    for (const Decoded& d : walkCells(im, dir))
      if (d.type == db::WPT_AIRPORT && d.ident == "LSZH") {
        uint32_t list = im.u32(d.key + db::kLfacSubListAt);
        EXPECT_EQ(im.u8(list + 1), db::SUB_FLAGS);
        return static_cast<int16_t>(im.u16(im.u32(list + 2) + 6));
      }
    return int16_t{0};
  };
  Sources s = sampleSources();
  EXPECT_EQ(w3(s), kGeoidNone);
  std::string table = "# heights\n";
  for (int r = 0; r < 181; ++r) {
    for (int c = 0; c < 360; ++c) table += c == 8 || c == 9 ? "4572 " : "0 ";  // 150 ft at 8 and 9 E
    table += "\n";
  }
  parseGeoidTable(table, "geoid.txt", s.geoidCm);
  EXPECT_EQ(w3(s), 150);
  std::vector<int> g;
  EXPECT_THROW(parseGeoidTable("1 2 3\n", "geoid.txt", g), ParseError);
  // A code text the unit could never find (codes are looked up below their count) is refused.
  s.meta.codes = {{0, "LNAV"}, {3, "LPV"}};
  EXPECT_THROW(buildDatabase(s), std::runtime_error);
}

// The extraction keeps what lies in the region, line for line, and the builder reads it back
// and builds it: from the 2013 versions and from the newer ones (whose airways name their ends
// by ident and region, and whose airports give frequencies in kHz).
TEST(DbBuildExtract, RegionCutReadsBack) {
  struct Case {
    std::string apt, nav, fix, awy;
    size_t runways, fixes;
  };
  const Case cases[] = {
      {kApt, kNav, kFix, kAwy, 2, 4},                                              // GIPOL and Bern lie outside
      {aptNewer("1200"), navNewer("1150"), fixNewer("1200"), kAwy1100, 1, 1},  // both GIPOLs lie outside
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.apt.substr(2, 4));
    const fs::path dir = testsupport::FreshTempDir("dbbuild_test");
    fs::create_directories(dir / "Airports");
    fs::create_directories(dir / "Navaids");
    auto write = [&](const fs::path& p, const std::string& t) { std::ofstream(p) << t; };
    write(dir / "Airports/apt.dat", c.apt);
    write(dir / "Navaids/nav.dat", c.nav);
    write(dir / "Navaids/fix.dat", c.fix);
    write(dir / "Navaids/awy.dat", c.awy);
    Box box{47.3, 8.3, 47.7, 9.1};
    extractRegion(dir.string(), box, (dir / "out").string());
    LoadOptions opt;
    opt.dataDir = (dir / "out").string();
    Sources s = loadSources(opt);
    fs::remove_all(dir);
    ASSERT_EQ(s.airports.size(), 1u);
    EXPECT_EQ(s.airports[0].ident, "LSZH");
    EXPECT_EQ(s.airports[0].runways.size(), c.runways);
    EXPECT_EQ(s.airports[0].freqs.size(), 2u);
    EXPECT_EQ(s.fixes.size(), c.fixes);
    ASSERT_EQ(s.airways.size(), 1u);  // only AMIKI - ZUE has both ends inside
    EXPECT_TRUE(s.airways[0].located);

    // Built: the VOR lies on both airways of the segment; the longest runway is hard.
    Image im{buildDatabase(s).image};
    auto d = directory(im);
    std::set<std::string> names;
    for (const Decoded& r : walkCells(im, d)) {
      if (r.type == 3 && r.ident == "ZUE") {
        const uint32_t fixed = 20 + (im.u16(r.key + db::kVorCAt) >> 12);
        ASSERT_GT(r.length, fixed);
        for (uint32_t i = 0, n = im.u8(r.key + fixed); i < n; ++i)
          names.insert(im.str(im.u32(im.u32(r.key + fixed + 1 + 4 * i)) + kSegmentNameAt, 5));
      }
      if (r.type == 2) {
        const uint32_t list = im.u32(r.key + db::kLfacSubListAt);
        for (uint32_t i = 0, n = im.u8(list); i < n; ++i) {
          if (im.u8(list + 1 + 5 * i) == db::SUB_RUNWAYS) {
            EXPECT_EQ(im.u8(im.u32(list + 2 + 5 * i) + 1 + 3) & 7, 0u);  // surface code 0: hard
          }
        }
      }
    }
    EXPECT_EQ(names, (std::set<std::string>{"UN850", "A1   "}));
  }
}

// The sample database that the build makes for the data folder.
TEST(DbBuildSample, SampleDatabaseIsValid) {
  std::ifstream in(SAMPLE_DB, std::ios::binary);
  ASSERT_TRUE(in) << SAMPLE_DB;
  Image im{std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {})};
  ASSERT_TRUE(crcValid(im));
  auto dir = directory(im);
  auto recs = walkCells(im, dir);
  EXPECT_GT(recs.size(), 4000u);
  expectListsSorted(im, dir);
  size_t airports = 0;
  for (const Decoded& d : recs) {
    airports += d.type == 2;
    if (d.type == 2 && d.ident == "EDRZ") {
      EXPECT_EQ(d.name, "ZWEIBRUCKEN");  // "Zweibrücken" in the open data
    }
  }
  EXPECT_GT(airports, 300u);
  EXPECT_LT(im.b.size(), 8u << 20);
}

}  // namespace
