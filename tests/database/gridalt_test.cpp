#include "database/gridalt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "database/db.h"
#include "database/geodesy.h"

namespace {

using namespace db;

int32_t semis(double degrees) { return static_cast<int32_t>(std::llround(degrees * kSemicirclesPerDeg)); }

// A database image holding only a grid altitude section: the index at key 16, then the blocks.
class GridAlt : public ::testing::Test {
 protected:
  struct Block {
    int lat, block, start;
    bool full;
    std::vector<uint8_t> cells;
  };
  void build(const std::vector<Block>& blocks) {
    image.assign(16, 0);
    const uint32_t indexKey = 16;
    image.resize(indexKey + 4 * blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i) {
      const Block& b = blocks[i];
      putU32(&image[indexKey + 4 * i], static_cast<uint32_t>(image.size()));
      image.push_back(static_cast<uint8_t>(static_cast<int8_t>(b.lat)));
      image.push_back(static_cast<uint8_t>((b.block & 0x0F) | (b.full ? 0x10 : 0)));
      image.push_back(static_cast<uint8_t>(b.start << 3));
      image.insert(image.end(), b.cells.begin(), b.cells.end());
    }
    section = DbSectionEntry{SEC_GRID_ALT, indexKey, static_cast<uint32_t>(4 * blocks.size())};
    dbUseMemoryImage(image.data(), image.size());
  }
  void SetUp() override {
    std::vector<uint8_t> row30(30, 50), row30b(30, 40);
    row30[20] = 45;                 // longitude -10 in block -1
    row30b[0] = 70;                 // longitude 30
    row30b[1] = 90;                 // longitude 31
    row30b[2] = 0;                  // longitude 32: no value
    row30b[29] = 80;                // longitude 59
    build({{-11, -1, 0, true, row30},
           {10, 1, 0, true, row30b},
           {10, 2, 5, false, {61, 62, 63}},  // longitudes 65 to 67, up to the next block
           {12, 0, 3, false, {21, 22}}});    // the last block ends at the end of the image
  }
  void TearDown() override { dbUseMemoryImage(nullptr, 0); }
  uint16_t at(double lat, double lon) {
    uint16_t alt = 0;
    GridAltAtPos(semis(lat), semis(lon), &alt, section);
    return alt;
  }
  std::vector<uint8_t> image;
  DbSectionEntry section;
};

TEST_F(GridAlt, CellsRowsAndBlocks) {
  // Latitudes -10.0 and -10.5 both look in row -11; -9.5 longitude is cell -10. (-10.0 is
  // -119304647.1 units: the nearest whole unit below it.)
  uint16_t alt = 0;
  GridAltAtPos(-119304648, semis(-9.5), &alt, section);
  EXPECT_EQ(alt, 45);
  EXPECT_EQ(at(-10.5, -9.5), 45);
  EXPECT_EQ(at(-10.5, -8.5), 50);
  // 10.9 is row 10; a full block 1 starting at offset 0 covers 30 to 59.
  EXPECT_EQ(at(10.9, 30.5), 70);
  EXPECT_EQ(at(10.1, 31.2), 90);
  EXPECT_EQ(at(10.5, 59.9), 80);
  // Longitude 60 is in block 2, which starts at 65: found but not covering, 10.
  EXPECT_EQ(at(10.5, 60.0), kGridAltUncovered);
  EXPECT_EQ(at(10.5, 66.2), 62);
  EXPECT_EQ(at(10.5, 68.5), kGridAltUncovered);
  // The last block, not full, ends with the image: 3 and 4 are its cells, 5 is past it.
  EXPECT_EQ(at(12.5, 3.5), 21);
  EXPECT_EQ(at(12.5, 4.5), 22);
  EXPECT_EQ(at(12.5, 5.5), kGridAltUncovered);
  // A cell without a value, a row that is not there, and a position before the first block.
  EXPECT_EQ(at(10.5, 32.5), kGridAltNone);
  EXPECT_EQ(at(20.5, 31.0), kGridAltNone);
  EXPECT_EQ(at(-60.0, 0.0), kGridAltNone);
  EXPECT_EQ(at(80.0, 170.0), kGridAltNone);
}

TEST_F(GridAlt, NoSectionOrABrokenIndexIsNoValue) {
  uint16_t alt = 0;
  // Without section 31 the index is empty: no value (never entry 0 of a missing index).
  GridAltAtPos(semis(10.5), semis(30.5), &alt, DbSectionEntry{});
  EXPECT_EQ(alt, kGridAltNone);
  // An index, or a block, outside the image.
  alt = 0;
  GridAltAtPos(semis(10.5), semis(30.5), &alt, DbSectionEntry{SEC_GRID_ALT, 0xFFFFFF00u, 8});
  EXPECT_EQ(alt, kGridAltNone);
  putU32(&image[16], 0x7FFFFFFF);
  alt = 0;
  GridAltAtPos(semis(-10.5), semis(-9.5), &alt, section);
  EXPECT_EQ(alt, kGridAltNone);
}

TEST_F(GridAlt, HighestAlongAPath) {
  uint16_t max = 0;
  // From cell 30 (70) into cell 31 (90) in row 10; the samples 5 nm to the sides stay in the row.
  GridAltMaxAlongPath(semis(10.4), semis(30.2), semis(10.6), semis(31.8), &max, section);
  EXPECT_EQ(max, 90);
  // The result only raises the value given.
  max = 120;
  GridAltMaxAlongPath(semis(10.4), semis(30.2), semis(10.6), semis(31.8), &max, section);
  EXPECT_EQ(max, 120);
  // A path through the cell without a value: none.
  max = 0;
  GridAltMaxAlongPath(semis(10.5), semis(31.5), semis(10.6), semis(33.5), &max, section);
  EXPECT_EQ(max, kGridAltNone);
  // Start and end on one meridian: only the end's sides and the start are sampled.
  max = 0;
  GridAltMaxAlongPath(semis(10.2), semis(35.5), semis(10.8), semis(35.5), &max, section);
  EXPECT_EQ(max, 40);
}

TEST(GridFields, LatLonTexts) {
  struct Case {
    double lat, lon;
    const char* latText;
    const char* lonText;
  };
  const Case kCases[] = {
      {0, 0, " 00@00.00N", "000@00.00E"},
      {47.5, -122.25, " 47@30.00N", "122@15.00W"},
      {-33.9461, 151.1772, " 33@56.77S", "151@10.63E"},
      {10 + 59.999 / 60, 0.001 / 60, " 11@00.00N", "000@00.00E"},  // 59.999' rounds into the degree
  };
  char lat[kLatLonFieldSize], lon[kLatLonFieldSize];
  for (const Case& c : kCases) {
    LatLonToText(semis(c.lat), semis(c.lon), lat, lon);
    EXPECT_STREQ(lat, c.latText);
    EXPECT_STREQ(lon, c.lonText);
  }
  // The ends of the 32-bit range: -180 degrees and -90 degrees.
  LatLonToText(-(1 << 30), INT32_MIN, lat, lon);
  EXPECT_STREQ(lat, " 90@00.00S");
  EXPECT_STREQ(lon, "180@00.00W");
  LatLonToText(1 << 30, INT32_MAX, lat, lon);
  EXPECT_STREQ(lat, " 90@00.00N");
  EXPECT_STREQ(lon, "180@00.00E");
}

TEST(GridFields, LatLonTextsBackToSemicircles) {
  int32_t lat = 1, lon = 1;
  LatLonTextToSemis(" 47@30.00N", "122@15.00W", &lat, &lon);
  EXPECT_NEAR(lat, semis(47.5), 256);
  EXPECT_NEAR(lon, semis(-122.25), 256);
  EXPECT_EQ(lat & 0xFF, 0);
  EXPECT_EQ(lon & 0xFF, 0);
  char latText[kLatLonFieldSize], lonText[kLatLonFieldSize];
  LatLonToText(lat, lon, latText, lonText);
  EXPECT_STREQ(latText, " 47@30.00N");
  EXPECT_STREQ(lonText, "122@15.00W");

  // Underscores read as 0.
  LatLonTextToSemis(" 4_@3_.5_S", "00_@00.00E", &lat, &lon);
  EXPECT_NEAR(lat, -semis(40 + 30.5 / 60), 256);
  EXPECT_EQ(lon, 0);
  // 180 degrees does not overflow: east and west are the same meridian, -2^31.
  LatLonTextToSemis(" 90@00.00N", "180@00.00E", &lat, &lon);
  EXPECT_EQ(lat, 1 << 30);
  EXPECT_EQ(lon, INT32_MIN);
  LatLonTextToSemis(" 90@00.00S", "180@00.00W", &lat, &lon);
  EXPECT_EQ(lat, -(1 << 30));
  EXPECT_EQ(lon, INT32_MIN);
}

TEST(GridFields, IdentCompareIntToFieldLettersDates) {
  EXPECT_LT(IdentCompare("KAB1", "KAB9", 4), 0);
  EXPECT_LT(IdentCompare("KABC", "KAB1", 4), 0);
  EXPECT_GT(IdentCompare("KAB1", "KABZ", 4), 0);
  EXPECT_EQ(IdentCompare("KABC", "KABC", 4), 0);
  EXPECT_EQ(IdentCompare("KABCX", "KABCY", 4), 0);
  EXPECT_EQ(IdentCompare("AB", "AB", 6), 0);  // stops at the end of both
  EXPECT_LT(IdentCompare("AB", "ABC", 6), 0);

  struct Case {
    int32_t value;
    int width, zeroFill;
    const char* text;
  };
  const Case kCases[] = {
      {-5, 3, 0, " -5"},   {7, 3, 1, "007"},       {0, 3, 0, "  0"},      {0, 3, 1, "000"},
      {-42, 5, 0, "  -42"}, {12345, 3, 0, "12345"}, {1200, 6, 0, "  1200"}, {INT32_MIN, 11, 0, "-2147483648"},
  };
  for (const Case& c : kCases) {
    char text[16];
    std::memset(text, 'x', sizeof text);
    IntToField(text, c.value, c.width, c.zeroFill);
    EXPECT_STREQ(text, c.text) << c.value;
  }

  const uint8_t codes[] = {1, 2, 3, 26, '5'};
  char ident[6];
  IdentFromLetterCodes(codes, ident, 5);
  EXPECT_STREQ(ident, "5ZCBA");

  EXPECT_EQ(DateToDayNumber(2024, 2, 29), 2024u * 372 + 2 * 31 + 29);
  EXPECT_LT(DateToDayNumber(2024, 2, 29), DateToDayNumber(2024, 3, 1));
  EXPECT_LT(DateToDayNumber(2023, 12, 31), DateToDayNumber(2024, 1, 1));
}

TEST(GridFields, PackedPositions) {
  const uint8_t six[6] = {0x00, 0x00, 0x40, 0x00, 0x00, 0x80};
  int32_t lat = 0, lon = 0;
  UnpkLatLon6(six, &lat, &lon);
  EXPECT_EQ(lat, 1 << 30);   // 90 N
  EXPECT_EQ(lon, INT32_MIN);  // 180
  DbRecHeader h;
  const uint8_t l[3] = {0x34, 0x12, 0xFF}, o[3] = {0x01, 0x00, 0x00};
  std::memcpy(h.lat, l, 3);
  std::memcpy(h.lon, o, 3);
  UnpkRecLatLon(h, &lat, &lon);
  EXPECT_EQ(lat, static_cast<int32_t>(0xFF123400u));
  EXPECT_EQ(lon, 0x100);
}

}  // namespace
