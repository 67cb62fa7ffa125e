// Record texts for the pages.
#include "database/texts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "database/db.h"
#include "database/test_image.h"
#include "runtime/util.h"

namespace {

using dbtest::RecordImage;

// Checks the texts that the database code writes for airports, runways, frequencies, airspaces,
// airway altitudes and coded entries. One record image is built for the whole suite and loaded
// again before each test, and the special character reader and the database state are reset
// afterwards. Airport tests unpack that image's airport and pass the details to the text
// functions. The airspace limit and code tests build a small image of their own and load it over
// the shared one, which the next set-up brings back.
class Text : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { image = new RecordImage; }
  static void TearDownTestSuite() {
    delete image;
    image = nullptr;
  }
  void SetUp() override {
    dbtest::load(image->img.bytes);
    ASSERT_EQ(db::DatabaseValid(), 1u);
    rt::setSpecialCharReader(db::dbSpecialChar);
  }
  void TearDown() override {
    rt::setSpecialCharReader(nullptr);
    // A global setting: putting it back to 0 keeps a value set in one test from reaching the next.
    db::Com833Enabled = 0;
    db::dbReset();
  }
  // Unpacks the shared airport in two steps: the key gives the airport record, and that record
  // gives the details. Flags, runway ends and frequencies are the parts asked for, so a test that
  // needs another part must add its bit here. The caller owns the result.
  std::unique_ptr<db::LfacDetails> airportDetails() {
    db::LfacRec a;
    const db::DbKey key = image->airport;
    db::LfacUnpk(&key, &a);
    auto d = std::make_unique<db::LfacDetails>();
    db::LfacUnpkDetails(&a, d.get(), db::LFAC_FLAGS | db::LFAC_RUNWAY_ENDS | db::LFAC_FREQS);
    return d;
  }
  static RecordImage* image;
};
RecordImage* Text::image = nullptr;

// ---------------------------------------------------------------- airport information

TEST_F(Text, AirportInformationFromTheFlagWords) {
  db::LfacInfo info;
  // The placeholder texts are written first; the call with the flag words below must then replace
  // them.
  db::LfacInfoPlaceholders(&info);
  EXPECT_STREQ(info.elev, "elev ____ft");
  EXPECT_STREQ(info.fuel, "___fuel__");
  EXPECT_STREQ(info.beacon, "__beacon__");
  EXPECT_STREQ(info.use, "___");
  const auto d = airportDetails();
  db::LfacInfoText(&info, d->flags);
  EXPECT_EQ(info.flag, 1u);
  EXPECT_STREQ(info.elev, "elev 1234ft");
  EXPECT_STREQ(info.use, "Public");
  EXPECT_STREQ(info.fuel, "Avgas/Jet");
  EXPECT_STREQ(info.beacon, "Beacon");
  EXPECT_STREQ(info.decl, "13@ E");
}

TEST_F(Text, AirportUseFuelAndDeclinationKinds) {
  struct Case {
    uint16_t w0, w1, w2;
    const char *use, *fuel, *beacon, *elev, *decl;
  };
  // The first word holds the use from bit 9 (2 military, 3 public, 0 private) and the fuel from
  // bit 12 (0 none, 1 Avgas, 2 Jet). The second is the signed elevation, printed five wide, so
  // 32767 leaves no blank. In the third, bits 4 and 5 are the kind of declination and the value
  // starts at bit 6: 35 with kind 1 reads 4@ W, as 3.5 rounded up would.
  const Case cases[] = {
      {0x0400, static_cast<uint16_t>(-12), (35 << 6) | (1 << 4), "Military", "No Fuel", "No Beacon", "elev  -12ft",
       " 4@ W"},
      {0x0600 | (1 << 12), 0, 3 << 4, "Public", "Avgas", "No Beacon", "elev    0ft", "TRUE"},
      {2 << 12, 32767, 0, "Private", "Jet", "No Beacon", "elev32767ft", "keep"},
  };
  for (const Case& c : cases) {
    db::LfacInfo info;
    // Kind 0 writes no declination, so the field needs a known text beforehand to show that it was
    // left alone.
    std::strcpy(info.decl, "keep");
    const uint16_t w[4] = {c.w0, c.w1, c.w2, 0};
    db::LfacInfoText(&info, w);
    EXPECT_STREQ(info.use, c.use);
    EXPECT_STREQ(info.fuel, c.fuel);
    EXPECT_STREQ(info.beacon, c.beacon);
    EXPECT_STREQ(info.elev, c.elev);
    EXPECT_STREQ(info.decl, c.decl) << "kind 0 leaves the declination alone";
  }
}

// ---------------------------------------------------------------- runways

TEST_F(Text, RunwayTextsOfAnAirport) {
  const auto d = airportDetails();
  db::LfacRwy rw;
  db::LfacRwyText(d.get(), 0, &rw);
  EXPECT_STREQ(rw.end1, "36L");
  EXPECT_STREQ(rw.end2, "18R");
  EXPECT_STREQ(rw.length, " 5000ft");
  EXPECT_STREQ(rw.surface, "Hard");
  EXPECT_STREQ(rw.lighted, "Lighted");
  EXPECT_STREQ(rw.instrA[0], "CAT1 109.50");
  EXPECT_STREQ(rw.instrA[1], "__________");
  EXPECT_STREQ(rw.instrB[0], "__________");
  db::LfacRwyText(d.get(), 1, &rw);
  EXPECT_STREQ(rw.end1, "18 ");
  EXPECT_STREQ(rw.end2, "36 ");
  EXPECT_STREQ(rw.surface, "Watr");
  EXPECT_STREQ(rw.lighted, "   ");
  // The same struct is used again, so the placeholders must overwrite the texts of runway 1.
  db::LfacRwyText(d.get(), 2, &rw);
  EXPECT_STREQ(rw.end1, "__rwy__") << "no third runway";
  EXPECT_STREQ(rw.length, "_____ft");
}

TEST_F(Text, RunwayDesignators) {
  struct Case {
    uint32_t number, suffix;
    const char *end1, *end2;
  };
  // The far end is the number plus 18, or minus 18 when it is above 18: 9 gives 27 and 36 gives
  // 18. Suffixes 1 and 2 swap L and R at the far end, while C, T and the blank stay. 37 is out of
  // range and gives placeholders, which differ between the two ends.
  const Case cases[] = {
      {36, 1, "36L", "18R"}, {9, 2, "09R", "27L"}, {27, 3, "27C", "09C"},
      {4, 4, "04T", "22T"},  {18, 0, "18 ", "36 "}, {37, 1, "__rwy__", "rwy"},
  };
  for (const Case& c : cases) {
    auto d = std::make_unique<db::LfacDetails>();
    d->runwayByte = 1;
    // The designator word starts at byte 1 of the runway entry, with the number from bit 7 and the
    // suffix from bit 13.
    db::putU16(d->runways[0] + 1, static_cast<uint16_t>(c.number << 7 | c.suffix << 13));
    db::LfacRwy rw;
    db::LfacRwyText(d.get(), 0, &rw);
    EXPECT_STREQ(rw.end1, c.end1) << c.number;
    EXPECT_STREQ(rw.end2, c.end2) << c.number;
  }
}

// ---------------------------------------------------------------- airport frequencies

TEST_F(Text, AirportFrequencyEntries) {
  const auto d = airportDetails();
  db::LfacFreq f;
  db::LfacFreqText(d.get(), 0, &f);
  EXPECT_STREQ(f.use, "TWR");
  EXPECT_STREQ(f.freq, "118.250");
  EXPECT_EQ(f.values[0], 5);
  EXPECT_EQ(f.values[1], 7);
  EXPECT_EQ(f.values[2], 1);
  // Lines are blank-padded to 15 characters, so an unused line is 15 blanks and not an empty
  // string.
  EXPECT_STREQ(f.lines[0], "MON-FRI        ");
  EXPECT_STREQ(f.lines[1], "0700-2200, SAT ");
  EXPECT_STREQ(f.lines[2], "SUN 0800-1800  ");
  EXPECT_STREQ(f.lines[3], "ON REQUEST     ");
  EXPECT_STREQ(f.lines[4], "               ");
  db::LfacFreqText(d.get(), 1, &f);
  EXPECT_STREQ(f.use, "UNIC") << "row number 31 is beyond the table: row 0";
  EXPECT_STREQ(f.freq, "113.00");
  EXPECT_STREQ(f.lines[0], "               ");
  db::LfacFreqText(d.get(), 2, &f);
  EXPECT_STREQ(f.use, "ERR");
  EXPECT_STREQ(f.freq, "ERROR");
}

TEST_F(Text, QualifierTextsWrapAtBlanksCommasAndDashes) {
  struct Case {
    const char* text;
    const char* lines[5];
  };
  // The comma stays on the line it ends, while the blank at a break is dropped. A dash between two
  // digits is no break, so ABCDEFGHIJ1-2KL is cut at 15 characters. In the last case eight letters
  // and seven blanks fill a line; five lines take 40 of the 42 characters, and E and F are lost.
  const Case cases[] = {
      {"EXACTLY 15 CHAR", {"EXACTLY 15 CHAR"}},
      {"   LEADING BLANKS", {"LEADING BLANKS"}},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", {"ABCDEFGHIJKLMNO", "PQRSTUVWXYZ"}},
      {"ABCDEFGHIJ,KLMNOPQRST", {"ABCDEFGHIJ,", "KLMNOPQRST"}},
      {"ABCDEFGHIJ1-2KLMNOPQRST", {"ABCDEFGHIJ1-2KL", "MNOPQRST"}},
      {"A B C D E F G H I J K L M N O P Q R S T U V W X Y Z 1 2 3 4 5 6 7 8 9 0 A B C D E F",
       {"A B C D E F G H", "I J K L M N O P", "Q R S T U V W X", "Y Z 1 2 3 4 5 6", "7 8 9 0 A B C D"}},
  };
  for (const Case& c : cases) {
    char lines[5][16];
    db::WrapQualifier(c.text, lines);
    for (int l = 0; l < 5; ++l) {
      // Lines not given in a case are null pointers and stand for blank lines.
      std::string want = c.lines[l] ? c.lines[l] : "";
      want.resize(15, ' ');
      EXPECT_EQ(lines[l], want) << c.text << " line " << l;
    }
  }
}

// ---------------------------------------------------------------- airspaces

TEST_F(Text, AirspaceTexts) {
  db::AirspaceText t;
  db::AirspaceInfoText(0, &t);
  EXPECT_STREQ(t.type, "E Outer");
  EXPECT_STREQ(t.upper, "FL180");
  EXPECT_STREQ(t.lower, "  0'agl");
  EXPECT_STREQ(t.name, "DENVR           ");
  db::AirspaceInfoText(1, &t);
  EXPECT_STREQ(t.type, "MOA");
  EXPECT_STREQ(t.upper, "UNL");
  EXPECT_STREQ(t.lower, " 45'msl");
  EXPECT_STREQ(t.name, "AEAEAEAEAEAEAEAE");
  db::AirspaceInfoText(7, &t);
  EXPECT_STREQ(t.type, "________") << "no such airspace";
  EXPECT_STREQ(t.name, "_____________");
}

TEST_F(Text, AirspaceTypesAndLimits) {
  struct Case {
    uint32_t type;
    uint8_t extra;
    uint32_t upperValue, upperKind, lowerValue, lowerKind;
    const char *typeText, *upper, *lower;
  };
  // Kind 0 differs by side: the lower limit adds 'agl, the upper prints the bare number. Plain
  // upper values are zero-filled to three digits (000), plain lower ones blank-filled (  5). Kinds
  // 3, 5 and 6 give the same words on either side. For type 8 the extra byte chooses the text:
  // 0x01 gives Class A, 0x84 gives G Outer and 0x07 is unknown.
  const Case cases[] = {
      {0, 0, 0, 0, 5, 7, "Alert", "000", "  5"},
      {5, 0, 125, 1, 0, 3, "Restrict", "125", "SFC"},
      {8, 0x01, 1, 5, 1, 4, "Class A", "UNK", "FL001"},
      {8, 0x84, 1, 6, 0, 5, "G Outer", "NTM", "UNK"},
      {8, 0x07, 1, 3, 0, 6, "Unknown", "SFC", "NTM"},
      {14, 0, 1000, 0, 1023, 2, "CTR Zone", "1000", "UNL"},
      {15, 0, 0, 4, 0, 0, "D Outer", "FL000", "  0'agl"},
  };
  for (const Case& c : cases) {
    dbtest::TestImage img;
    dbtest::Bytes rec;
    // The upper value sits in the top ten bits of the first word; the lower value takes the low
    // ten bits of the second, with both kinds above it.
    dbtest::add32(rec, c.type << 12 | c.upperValue << 22);
    dbtest::add32(rec, c.lowerValue | c.upperKind << 10 | c.lowerKind << 13);
    // The two words fill 8 bytes; zeros carry the record up to byte 18, where the name begins.
    rec.resize(18, 0);
    rec.push_back('X');
    const uint32_t key = img.add(rec);
    dbtest::Bytes index;
    dbtest::add32(index, key);
    img.section(db::SEC_AIRSPACE_INDEX, index);
    img.section(db::SEC_AIRSPACE_EXTRA, {c.extra}, 1);
    img.finish();
    dbtest::load(img.bytes);
    db::AirspaceText t;
    db::AirspaceInfoText(0, &t);
    EXPECT_STREQ(t.type, c.typeText);
    EXPECT_STREQ(t.upper, c.upper) << c.typeText;
    EXPECT_STREQ(t.lower, c.lower) << c.typeText;
    EXPECT_STREQ(t.name, "X               ");
  }
}

// ---------------------------------------------------------------- airways, codes

TEST_F(Text, AirwayMinimumAltitudes) {
  struct Case {
    uint16_t word;
    const char* text;
  };
  // The altitude starts at bit 6 in hundreds of feet, so 45 gives 04500, and bit 3 takes one foot
  // off: 04499. The low three bits choose the form: 0 feet, 2 flight level, and 1, 3 and 7 fixed
  // words without a number.
  const Case cases[] = {
      {static_cast<uint16_t>(45 << 6), "04500"}, {static_cast<uint16_t>(45 << 6 | 8), "04499"},
      {1, "NESTB"},  {static_cast<uint16_t>(180 << 6 | 2), "FL180"}, {3, "UNLTD"}, {7, "UNKNN"},
  };
  for (const Case& c : cases) {
    char out[8];
    db::AirwayAltText(out, &c.word);
    EXPECT_STREQ(out, c.text);
  }
}

TEST_F(Text, CodedTextsStayInsideTheTextArea) {
  auto load = [](std::initializer_list<uint8_t> entries) {
    dbtest::TestImage img;
    // The section starts with the number of entries, then a pair for each: code and offset into
    // the text area.
    dbtest::Bytes codes{static_cast<uint8_t>(entries.size() / 2)};
    codes.insert(codes.end(), entries);
    dbtest::addText(codes, "FIRSTSECOND");
    codes.resize(1 + entries.size() + 231 + 20, 'Z');  // more than the area holds
    img.section(db::SEC_CODES, codes);
    img.finish();
    dbtest::load(img.bytes);
  };
  // Code 0 starts at offset 0, code 1 at 5 and code 2 at 228, three bytes before the end of the
  // 231-byte area.
  load({0, 0, 1, 5, 2, 228});
  char out[12];
  EXPECT_EQ(db::DbCodeText(0, out, 5), 1);
  EXPECT_EQ(std::string(out, 5), "FIRST");
  EXPECT_EQ(db::DbCodeText(1, out, 6), 1);
  EXPECT_EQ(std::string(out, 6), "SECOND");
  EXPECT_EQ(db::DbCodeText(3, out, 6), 0) << "not below the count";
  // The fill value tells bytes set to zero from bytes never written, and shows at index 10 that
  // nothing is written past the requested length.
  std::memset(out, 0x5A, sizeof out);
  EXPECT_EQ(db::DbCodeText(2, out, 10), 1) << "offset 228: 3 bytes of the area, the rest zero";
  EXPECT_EQ(std::string(out, 3), "ZZZ");
  for (int i = 3; i < 10; ++i) EXPECT_EQ(out[i], 0) << i;
  EXPECT_EQ(out[10], 0x5A);
  load({0, 0, 0, 5, 2, 228});
  EXPECT_EQ(db::DbCodeText(1, out, 6), 0) << "below the count but not in the table";
}

}  // namespace
