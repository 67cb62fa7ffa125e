#include "database/magvar.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "database/db.h"
#include "database/geodesy.h"
#include "graphics/context.h"
#include "runtime/cdts.h"
#include "runtime/crc32.h"
#include "runtime/e2prom.h"
#include "runtime/os.h"
#include "runtime/port/hw.h"
#include "runtime/port/profile.h"
#include "runtime/sysmode.h"

namespace {

using namespace db;

int32_t semis(double degrees) { return static_cast<int32_t>(std::llround(degrees * kSemicirclesPerDeg)); }

struct Coefficient {
  int n, m;
  double g, h, dg, dh;
};

void putF64(std::vector<uint8_t>& out, double v) {
  const uint64_t bits = std::bit_cast<uint64_t>(v);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

// A section-30 image: degrees, epoch, 16 unused bytes, count, records {m, n, g, h, dg, dh}.
std::vector<uint8_t> section30(int degreeMain, int degreeRates, double epoch, const std::vector<Coefficient>& records,
                               int count = -1) {
  std::vector<uint8_t> s{static_cast<uint8_t>(degreeMain), static_cast<uint8_t>(degreeRates)};
  putF64(s, epoch);
  s.resize(26, 0);
  s.push_back(static_cast<uint8_t>(count < 0 ? records.size() : static_cast<size_t>(count)));
  for (const Coefficient& c : records) {
    s.push_back(static_cast<uint8_t>(c.m));
    s.push_back(static_cast<uint8_t>(c.n));
    putF64(s, c.g);
    putF64(s, c.h);
    putF64(s, c.dg);
    putF64(s, c.dh);
  }
  return s;
}

// The WMM2025 coefficients of the database builder's sources: '#' comments, "epoch YEAR",
// "degree N", then lines "n m g h dg dh".
std::vector<Coefficient> wmm2025(double* epoch) {
  const auto path = std::filesystem::path(NAVSIM_SOURCE_DATA_DIR) / "navdb/wmm2025.txt";
  std::ifstream in(path);
  std::vector<Coefficient> out;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string first;
    if (!(f >> first) || first[0] == '#' || first == "degree") continue;
    if (first == "epoch") {
      f >> *epoch;
      continue;
    }
    Coefficient c{};
    c.n = std::stoi(first);
    f >> c.m >> c.g >> c.h >> c.dg >> c.dh;
    out.push_back(c);
  }
  return out;
}

// Declinations (degrees, east positive, sea level) from the npm package magvar 2.2.0 (MIT), whose
// WMM2025 coefficients are those above: calculateMagneticField(year, lat, lon, 0).declination, run
// with node; the first is its README's example (2025.0, 0, 120 -> -0.16).
struct Reference {
  double year, lat, lon, declination;
};
constexpr Reference kReferences[] = {
    {2025.0, 0, 120, -0.16},       {2025.0, 51.5, -0.1, 0.92},     {2025.0, 40.7, -74.0, -12.53},
    {2025.0, -33.9, 151.2, 12.80}, {2027.5, 80, 0, 2.59},          {2027.5, -80, 240, 68.49},
    {2027.5, 47.0, 8.0, 3.60},     {2025.0, 64.1, -21.9, -11.54},  {2028.0, 35.0, 139.0, -7.88},
    {2025.0, -54.8, -68.3, 11.79},
};

class MagVar : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::SysModeReset();
    rt::E2PromReset();
    rt::osReset();
    rt::diagnosticsReset();
    rt::E2PromInit(&profile);
    rt::CommonDataInit();
    MagModelReset();
    dbReset();
  }
  void TearDown() override {
    MagModelReset();
    dbUseMemoryImage(nullptr, 0);
    dbReset();
    rt::SysModeReset();
    rt::E2PromReset();
    rt::osReset();
  }
  // The pilot's choice: selector 1 takes the model, 0 the manual value.
  void sysMode(uint8_t selector, int16_t manual) {
    rt::SysModeInit(&record);
    record.manual_magvar = selector;
    record.magvar = static_cast<uint16_t>(manual);
  }
  // A database image: header, the sections given as (type, bytes), then the directory, ended by
  // its CRC row. Returns the keys of the sections.
  std::vector<DbKey> mapImage(const std::vector<std::pair<uint8_t, std::vector<uint8_t>>>& sections) {
    image.assign(kHeaderBytes, 0);
    std::vector<DbKey> keys;
    for (const auto& [type, bytes] : sections) {
      keys.push_back(static_cast<DbKey>(image.size()));
      image.insert(image.end(), bytes.begin(), bytes.end());
    }
    const DbKey dir = static_cast<DbKey>(image.size());
    for (size_t i = 0; i < sections.size(); ++i) {
      uint8_t row[kRowBytes] = {sections[i].first};
      putU32(row + kRowKeyAt, keys[i]);
      putU32(row + kRowLengthAt, static_cast<uint32_t>(sections[i].second.size()));
      image.insert(image.end(), row, row + kRowBytes);
    }
    const size_t crcRow = image.size();
    image.resize(crcRow + kRowBytes, 0);
    image[crcRow] = SEC_CRC;
    putU32(&image[kHeaderDirKeyAt], dir);
    putU32(&image[kHeaderDirLengthAt], static_cast<uint32_t>((sections.size() + 1) * kRowBytes));
    putU32(&image[crcRow + kRowKeyAt], rt::crc32(0, image.data(), crcRow + 1));
    dbUseMemoryImage(image.data(), image.size());
    dbSectionSetup();
    return keys;
  }
  // A one-degree model whose declination at 0/0 is `degrees` east.
  static std::vector<uint8_t> dipoleTurnedBy(double degrees) {
    const double r = degrees * kDegToRad;
    return section30(1, 1, 2025.0, {{1, 0, -1000 * std::cos(r), 0, 0, 0}, {1, 1, 0, -1000 * std::sin(r), 0, 0}});
  }
  // A VOR record with declination word B: header, identifier, A, B, C.
  static std::vector<uint8_t> vor(int kind, int tenths) {
    std::vector<uint8_t> r(20, 0);
    putU16(&r[kRecTypeLenAt], recTypeLen(WPT_VOR, 20));
    std::memcpy(&r[kRecIdentAt], "ABCD", 4);
    putU16(&r[kVorBAt], static_cast<uint16_t>(tenths << 6 | kind << 4));
    return r;
  }
  rt::MemoryProfile profile;
  rt::SysModeType record{};
  std::vector<uint8_t> image;
};

TEST_F(MagVar, TheWorldMagneticModelMatchesItsReferenceValues) {
  double epoch = 0;
  const std::vector<Coefficient> wmm = wmm2025(&epoch);
  ASSERT_EQ(wmm.size(), 90u);
  ASSERT_EQ(epoch, 2025.0);
  const std::vector<uint8_t> s = section30(12, 12, epoch, wmm);
  for (const Reference& r : kReferences) {
    ASSERT_EQ(MagModelLoadSection(s.data(), static_cast<uint32_t>(s.size()), r.year), 1);
    EXPECT_NEAR(MagModelDeclination(r.lat, r.lon), r.declination, 0.02) << r.year << " " << r.lat << " " << r.lon;
  }
  // Within 0.001 degree of a pole the model is read at 89.999: finite.
  EXPECT_TRUE(std::isfinite(MagModelDeclination(90.0, 30.0)));
  EXPECT_TRUE(std::isfinite(MagModelDeclination(-89.9995, -60.0)));
}

TEST_F(MagVar, TheModelIsLoadedForTheDatabasesEffectiveDate) {
  double epoch = 0;
  const std::vector<uint8_t> model = section30(12, 12, 2025.0, wmm2025(&epoch));
  // The database is valid from 2027-07-01: the model is brought to 2027.5.
  mapImage({{SEC_FIRST_DAY, {0xEB, 0x07, 7, 1}}, {SEC_MAG_MODEL, model}});
  ASSERT_EQ(DatabaseValid(), 1u);
  EXPECT_NEAR(dbModelYear(), 2027.5, 1e-9);
  ASSERT_EQ(MagVarLoadModel(dbModelYear()), 1);
  EXPECT_NEAR(MagModelDeclination(47.0, 8.0), 3.60, 0.02);
  EXPECT_NEAR(MagModelDeclination(-80.0, 240.0), 68.49, 0.02);
  // The fixed year 2000 extrapolates the present model a quarter century back: degrees off.
  ASSERT_EQ(MagModelLoad(2000.0), 1);
  EXPECT_GT(std::fabs(MagModelDeclination(-80.0, 240.0) - 68.49), 2.0);
}

TEST_F(MagVar, ABadSectionLeavesTheModelNotReady) {
  double epoch = 0;
  const std::vector<Coefficient> wmm = wmm2025(&epoch);
  std::vector<Coefficient> swapped = wmm;
  std::swap(swapped[3], swapped[4]);
  const std::vector<std::vector<uint8_t>> bad = {
      section30(12, 12, epoch, swapped),                  // a record out of order
      section30(12, 12, epoch, wmm, 89),                  // fewer records than degree 12 needs
      section30(12, 12, epoch, {}),                       // no records
      section30(2, 12, epoch, {wmm.begin(), wmm.begin() + 5}),  // the rates need degree 12
  };
  for (const auto& s : bad) {
    ASSERT_EQ(MagModelLoadSection(s.data(), static_cast<uint32_t>(s.size()), 2025.0), 0);
    EXPECT_EQ(MagModelReady(), 0);
  }
  // A section of 3428 bytes or more is not read.
  std::vector<uint8_t> big = section30(12, 12, epoch, wmm);
  big.resize(3428, 0);
  EXPECT_EQ(MagModelLoadSection(big.data(), 3428, 2025.0), 0);
  EXPECT_EQ(MagModelLoadSection(big.data(), 3427, 2025.0), 1);

  // No database: not ready, and the variation is the manual value or nothing.
  EXPECT_EQ(MagModelLoad(2025.0), 0);
  int16_t var = 99;
  EXPECT_EQ(MagVarAtPosition(0, 0, nullptr, 0, &var), kMagVarNone);
  EXPECT_EQ(var, 0);
}

TEST_F(MagVar, MainFieldOnlyWhenTheRatesStopEarlier) {
  double epoch = 0;
  const std::vector<Coefficient> wmm = wmm2025(&epoch);
  // Degree 12 main field without any rates: the same at every date as the full model at its epoch.
  const std::vector<uint8_t> full = section30(12, 12, epoch, wmm);
  const std::vector<uint8_t> still = section30(12, 0, epoch, wmm);
  ASSERT_EQ(MagModelLoadSection(full.data(), static_cast<uint32_t>(full.size()), 2025.0), 1);
  const double atEpoch = MagModelDeclination(-33.9, 151.2);
  ASSERT_EQ(MagModelLoadSection(still.data(), static_cast<uint32_t>(still.size()), 2029.0), 1);
  EXPECT_DOUBLE_EQ(MagModelDeclination(-33.9, 151.2), atEpoch);
}

TEST_F(MagVar, RoundHalfUp) {
  const double in[] = {10.5, 10.4, 10.49, -10.5, -10.6, 0.0, -0.4};
  const int32_t out[] = {11, 10, 10, -10, -11, 0, 0};
  for (size_t i = 0; i < std::size(in); ++i) EXPECT_EQ(RoundHalfUp(in[i]), out[i]) << in[i];
}

TEST_F(MagVar, ModelManualAndVorSources) {
  sysMode(1, 0);
  const std::vector<uint8_t> east = dipoleTurnedBy(10.6);
  const std::vector<DbKey> keys =
      mapImage({{SEC_MAG_MODEL, east}, {0, vor(2, 105)}, {0, vor(1, 34)}, {0, vor(3, 0)}, {0, vor(0, 50)}});
  ASSERT_EQ(MagModelLoad(2025.0), 1);
  int16_t var = 0;
  // The model: 10.6 east is -11, whole degrees.
  EXPECT_EQ(MagVarAtPosition(0, 0, nullptr, 1, &var), kMagVarModel);
  EXPECT_EQ(var, -11);
  const DbKey none = 0;
  EXPECT_EQ(MagVarAtPosition(0, 0, &none, 1, &var), kMagVarModel);
  // A VOR's own declination: 10.5 E is -11, 3.4 W is 3; true north or none gives 0 for want of data.
  EXPECT_EQ(MagVarAtPosition(0, 0, &keys[1], 1, &var), kMagVarVor);
  EXPECT_EQ(var, -11);
  EXPECT_EQ(MagVarAtPosition(0, 0, &keys[2], 1, &var), kMagVarVor);
  EXPECT_EQ(var, 3);
  EXPECT_EQ(MagVarAtPosition(0, 0, &keys[3], 1, &var), kMagVarVor | kMagVarNoData);
  EXPECT_EQ(var, 0);
  EXPECT_EQ(MagVarAtPosition(0, 0, &keys[4], 1, &var), kMagVarVor | kMagVarNoData);
  // A key that is not a VOR: the model.
  EXPECT_EQ(MagVarAtPosition(0, 0, &keys[0], 1, &var), kMagVarModel);
  EXPECT_EQ(var, -11);

  // The manual value when the pilot chose it and the caller allows it; 0 is "no data".
  record.manual_magvar = 0;
  record.magvar = 7;
  EXPECT_EQ(MagVarAtPosition(0, 0, nullptr, 1, &var), kMagVarManual);
  EXPECT_EQ(var, 7);
  EXPECT_EQ(MagVarAtPosition(0, 0, nullptr, 0, &var), kMagVarModel);  // the caller wants the model
  EXPECT_EQ(var, -11);
  record.magvar = 0;
  EXPECT_EQ(MagVarAtPosition(0, 0, nullptr, 1, &var), kMagVarManual | kMagVarNoData);
  EXPECT_EQ(var, 0);
}

TEST_F(MagVar, ModelValuesAreWholeDegreesWithinLimits) {
  sysMode(1, 0);
  struct Case {
    double declination;
    int16_t variation;
  };
  const Case kCases[] = {{10.4, -10}, {10.6, -11}, {-20.3, 20}, {150.0, -127}, {-170.0, 127}};
  for (const Case& c : kCases) {
    const std::vector<uint8_t> s = dipoleTurnedBy(c.declination);
    ASSERT_EQ(MagModelLoadSection(s.data(), static_cast<uint32_t>(s.size()), 2025.0), 1);
    EXPECT_NEAR(MagModelDeclination(0, 0), c.declination, 1e-9);
    int16_t var = 0;
    EXPECT_EQ(MagVarAtPosition(0, 0, nullptr, 1, &var), kMagVarModel);
    EXPECT_EQ(var, c.variation) << c.declination;
  }
}

// The model's variations are kept between calls (by cell, or by position) while the drawing caches
// are on: along tracks in small steps they are those the model gives with the caches off, where
// the variation steps to the next degree, where it changes fast near the magnetic poles and beyond
// the latitudes the cells serve.
TEST_F(MagVar, KeptVariationsAreThoseOfTheModelAtEveryPoint) {
  sysMode(1, 0);
  double epoch = 0;
  const std::vector<uint8_t> s = section30(12, 12, 2025.0, wmm2025(&epoch));
  ASSERT_EQ(MagModelLoadSection(s.data(), static_cast<uint32_t>(s.size()), 2025.0), 1);
  struct Track {
    double lat, lon, dLat, dLon;
    int steps;
  };
  const Track tracks[] = {{46.0, 2.0, 0.0005, 0.004, 3000},  {50.0, -100.0, 0.01, 0.0, 3000},
                          {-70.0, 120.0, 0.0, 0.02, 3000},   {79.0, -80.0, 0.001, 0.01, 2000},
                          {-20.0, 179.0, 0.0, 0.001, 2000}};
  auto variations = [&](bool caches) {
    const bool was = gfx::DrawCaches();
    gfx::SetDrawCaches(caches);
    std::vector<int16_t> v;
    for (const Track& t : tracks)
      for (int i = 0; i < t.steps; ++i) {
        int16_t var = 0;
        const double lon = std::remainder(t.lon + i * t.dLon, 360.0);
        EXPECT_EQ(MagVarAtPosition(semis(t.lat + i * t.dLat), semis(lon), nullptr, 1, &var), kMagVarModel);
        v.push_back(var);
      }
    gfx::SetDrawCaches(was);
    return v;
  };
  const std::vector<int16_t> kept = variations(true);
  const std::vector<int16_t> computed = variations(false);
  // Every track crosses from one whole degree to another.
  int steps = 0;
  for (size_t i = 1; i < computed.size(); ++i) steps += computed[i] != computed[i - 1];
  ASSERT_GT(steps, 20);
  ASSERT_EQ(kept.size(), computed.size());
  for (size_t i = 0; i < kept.size(); ++i) ASSERT_EQ(kept[i], computed[i]) << "point " << i;
}

TEST_F(MagVar, KeptVariationsGoWithTheModel) {
  sysMode(1, 0);
  int16_t var = 0;
  struct Step {
    double declination;
    int16_t variation;
  };
  // The same places asked again after each load: the new model's values, never the kept ones.
  for (const Step& k : {Step{10.6, -11}, Step{10.4, -10}, Step{-20.3, 20}}) {
    const std::vector<uint8_t> s = dipoleTurnedBy(k.declination);
    ASSERT_EQ(MagModelLoadSection(s.data(), static_cast<uint32_t>(s.size()), 2025.0), 1);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(MagVarAtPosition(semis(0.01 * i), semis(0.02), nullptr, 1, &var), kMagVarModel);
      EXPECT_EQ(var, k.variation) << k.declination;
    }
  }
  // After a power cycle no model answers until one is loaded.
  MagModelReset();
  EXPECT_EQ(MagVarAtPosition(semis(0.01), semis(0.02), nullptr, 1, &var), kMagVarNone);
  const std::vector<uint8_t> s = dipoleTurnedBy(10.6);
  ASSERT_EQ(MagModelLoadSection(s.data(), static_cast<uint32_t>(s.size()), 2025.0), 1);
  EXPECT_EQ(MagVarAtPosition(semis(0.01), semis(0.02), nullptr, 1, &var), kMagVarModel);
  EXPECT_EQ(var, -11);
}

TEST_F(MagVar, HeadingsBetweenTrueAndMagnetic) {
  int32_t out = 0;
  sysMode(0, 10);  // 10 degrees west
  EXPECT_EQ(MagneticToTrue(0, 0, nullptr, 5, &out), kMagVarManual);
  EXPECT_EQ(out, 355);
  EXPECT_EQ(TrueToMagnetic(0, 0, nullptr, 355, &out), kMagVarManual);
  EXPECT_EQ(out, 5);
  record.magvar = static_cast<uint16_t>(-20);  // 20 degrees east
  EXPECT_EQ(TrueToMagnetic(0, 0, nullptr, 355, &out), kMagVarManual);
  EXPECT_EQ(out, 335);
  EXPECT_EQ(MagneticToTrue(semis(45), semis(7), nullptr, 350, &out), kMagVarManual);
  EXPECT_EQ(out, 10);
}

}  // namespace
