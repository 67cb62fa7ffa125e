// The database file: header, directory, sections, validity, the background CRC check, the
// identifier index and the start-up signals.
#include "database/db.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../support/sample_db.h"
#include "database/test_image.h"
#include "runtime/cdts.h"
#include "runtime/os.h"
#include "runtime/port/fs_port.h"
#include "runtime/sdl.h"
#include "runtime/util.h"

namespace {

using dbtest::add16;
using dbtest::add32;
using dbtest::addText;
using dbtest::Bytes;
using dbtest::TestImage;

// Builds the region section as 16 rows, each a 16-bit mask followed by the name. The memset stops
// one byte short of the row, so its last byte keeps the 'x' that a load has to clear. Rows 3 to 15
// have mask 0 and so belong to no class mask.
Bytes regionRows() {
  Bytes b(db::kRegionsBytes, 'x');  // every byte 26 must read back as 0
  const char* names[3] = {"Alpha Region", "Beta Region", "Gamma Region"};
  const uint16_t masks[3] = {0x0001, 0x0002, 0x0004};
  for (int r = 0; r < 16; ++r) {
    uint8_t* row = b.data() + r * db::kRegionRowBytes;
    std::memset(row, 0, db::kRegionRowBytes - 1);
    if (r < 3) {
      db::putU16(row, masks[r]);
      std::memcpy(row + 2, names[r], std::strlen(names[r]));
    }
  }
  return b;
}

// A small database with most start-up sections.
TestImage sampleImage() {
  // The caller has to call finish() itself, which leaves it free to add sections or rows first or
  // to leave out the CRC row. Changes to img.bytes come after finish(), so that the stored CRC no
  // longer fits them.
  TestImage img;
  Bytes mask;
  // 0x0005 shares a bit with the masks of regions 0 (0x0001) and 2 (0x0004) but not with region 1
  // (0x0002), so the start-up test can tell selected from unselected regions.
  add16(mask, 0x0005);
  img.section(db::SEC_CLASS_MASK, mask);
  img.section(db::SEC_REGIONS, regionRows());
  img.section(db::SEC_IDENT, {1, 2, 17});
  img.section(db::SEC_INFO, {10, 11, 12, 13, 14, 15, 16});
  Bytes first, last;
  // A day is stored as a 16-bit year, a month byte and a day byte: 21 March 2024 here, and 18
  // April 2024 for the last day.
  add16(first, 2024);
  first.push_back(3);
  first.push_back(21);
  add16(last, 2024);
  last.push_back(4);
  last.push_back(18);
  img.section(db::SEC_FIRST_DAY, first);
  img.section(db::SEC_LAST_DAY, last);
  img.section(db::SEC_SPECIAL_CHARS, {'A', 'E', 'O', 'E'});
  img.section(db::SEC_GRID_ALT, Bytes(8, 0));
  return img;
}

// The loaded database, the special-character reader and the runtime's queues and items are global,
// so each test has to leave them empty for the next. The message hook is not among them: a test
// that sets it clears it itself.
class Db : public ::testing::Test {
 protected:
  void TearDown() override {
    db::dbReset();
    rt::setSpecialCharReader(nullptr);
    rt::osReset();
  }
};

// ---------------------------------------------------------------- header and validity

TEST_F(Db, AHeaderThatIsNotADatabaseIsInvalidWithoutReadingAnySection) {
  for (int variant = 0; variant < 2; ++variant) {
    TestImage img = sampleImage();
    img.finish();
    if (variant == 0)
      img.bytes[0] = 1;  // not a database header
    else
      db::putU32(img.bytes.data() + db::kHeaderDirKeyAt, 0);  // no directory
    dbtest::load(img.bytes);
    SCOPED_TRACE(variant);
    EXPECT_EQ(db::DatabaseValid(), 0u);
    EXPECT_EQ(db::dbNoDatabase(), 1u);
    EXPECT_EQ(db::dbInitialised(), 1u);
    // The sample holds 5, 17 and 'A' at the three places read here, so a zero shows that its
    // section was not taken over.
    EXPECT_EQ(db::dbRecordClassMask(), 0u) << "section 3 was read";
    EXPECT_EQ(db::dbIdentBytes()[2], 0u) << "section 10 was read";
    EXPECT_EQ(db::dbRegionRow(0)[2], 0u) << "section 4 was read";
    EXPECT_FALSE(db::dbHasCrcRow());
  }
}

TEST_F(Db, AGoodImageIsValidAndItsSectionsAreKept) {
  TestImage img = sampleImage();
  img.finish();
  dbtest::load(img.bytes);
  EXPECT_EQ(db::DatabaseValid(), 1u);
  EXPECT_EQ(db::dbNoDatabase(), 0u);
  EXPECT_EQ(db::dbRecordClassMask(), 0x0005);
  EXPECT_EQ(db::dbIdentBytes()[2], 17);
  EXPECT_EQ(db::dbFirstDay()[2], 3);
  EXPECT_EQ(db::dbLastDay()[3], 18);
  for (int r = 0; r < 16; ++r) EXPECT_EQ(db::dbRegionRow(r)[26], 0) << r;
  // The name starts behind the two mask bytes, and the zero fill of the row ends it.
  EXPECT_STREQ(reinterpret_cast<const char*>(db::dbRegionRow(1) + 2), "Beta Region");
  EXPECT_EQ(db::dbRegionRow(16), nullptr);
  EXPECT_EQ(db::dbSection(db::SEC_GRID_ALT).type, db::SEC_GRID_ALT);
  EXPECT_EQ(db::dbSection(db::SEC_GRID_ALT).length, 8u);
  EXPECT_EQ(db::dbSection(db::SEC_CELL_INDEX).type, 0) << "no such row";
  EXPECT_TRUE(db::dbHasCrcRow());
  // The CRC row is the last row of the directory and the directory ends the file, so it starts one
  // row length before the end.
  EXPECT_EQ(db::dbCrcPosition(), img.bytes.size() - db::kRowBytes);
}

TEST_F(Db, TheCrcCoversEverythingUpToTheCrcRowsTypeByte) {
  TestImage img = sampleImage();
  img.finish();
  // Appended after finish(), so this byte lies outside the span the stored CRC was computed over.
  // The CRC row then starts one byte plus one row before the end of the bytes.
  img.bytes.push_back(0x55);  // a byte after the CRC row
  const std::size_t crcRow = img.bytes.size() - 1 - db::kRowBytes;
  struct Case {
    const char* what;
    std::size_t at;
    uint8_t flip;
    uint32_t valid;
  };
  const Case cases[] = {
      {"a byte of a section", 40, 0x01, 0},
      {"the stored value", crcRow + 2, 0x01, 0},
      {"a byte after the CRC row", img.bytes.size() - 1, 0xFF, 1},
  };
  // Static, because the hook is a plain function pointer: a lambda converts to one only if it
  // captures nothing, and a static can be used without a capture. It outlives the case, so it is
  // emptied before each load.
  static std::vector<std::string> messages;
  rt::fsSetMessageHook([](const char* line) { messages.emplace_back(line); });
  for (const Case& c : cases) {
    Bytes b = img.bytes;
    b[c.at] ^= c.flip;
    messages.clear();
    dbtest::load(b);
    EXPECT_EQ(db::DatabaseValid(), c.valid) << c.what;
    // A failed check is told on standard error as well as on the unit's screen.
    if (c.valid) {
      EXPECT_TRUE(messages.empty()) << c.what;
    } else {
      ASSERT_EQ(messages.size(), 1u) << c.what;
      EXPECT_NE(messages[0].find("fails its CRC check"), std::string::npos) << messages[0];
    }
  }
  rt::fsSetMessageHook(nullptr);
}

// Every database the builder writes ends its directory with a CRC row; without one, the header
// or the row was damaged.
TEST_F(Db, ADirectoryWithoutACrcRowIsInvalid) {
  TestImage img = sampleImage();
  img.finish(false);
  static std::vector<std::string> messages;
  messages.clear();
  rt::fsSetMessageHook([](const char* line) { messages.emplace_back(line); });
  dbtest::load(img.bytes);
  rt::fsSetMessageHook(nullptr);
  EXPECT_EQ(db::DatabaseValid(), 0u);
  EXPECT_EQ(db::dbNoDatabase(), 1u);
  EXPECT_FALSE(db::dbHasCrcRow());
  // Without a CRC row there is no covered span, so the background check must not start on this
  // image.
  EXPECT_FALSE(db::dbCrcReady()) << "nothing for the CRC process to check";
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("holds no CRC row"), std::string::npos) << messages[0];
}

// One flipped bit anywhere in the header, the directory or the CRC row's type byte and stored value
// of the sample database makes it invalid; the CRC row's length field lies after the covered span
// and is not used, so a flip there changes nothing. The builder writes the directory last, the CRC
// row last in it, and the directory ends the file.
TEST_F(Db, EverySingleBitFlipOfTheSampleHeaderAndDirectoryIsRefused) {
  const std::filesystem::path file = testsupport::sampleDatabase();
  if (file.empty()) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
  std::ifstream in(file, std::ios::binary);
  const Bytes sample((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reads a little-endian word from the sample by hand, so that the layout is checked
  // independently of the database code's own accessors.
  auto le32 = [&](std::size_t at) {
    return uint32_t(sample[at]) | uint32_t(sample[at + 1]) << 8 | uint32_t(sample[at + 2]) << 16 |
           uint32_t(sample[at + 3]) << 24;
  };
  ASSERT_GE(sample.size(), 9u + 2 * 9u);
  // The header has one leading byte, then the directory's position at byte 1 and its length in
  // bytes at byte 5. Rows are 9 bytes: a type, a 4-byte key and a 4-byte length. In the CRC row
  // the key field holds the stored CRC.
  const std::size_t dir = le32(1), length = le32(5);
  ASSERT_EQ(dir + length, sample.size()) << "the directory ends the file";
  ASSERT_EQ(length % 9, 0u);
  const std::size_t crcRow = sample.size() - 9;
  ASSERT_EQ(sample[crcRow], 2) << "the CRC row is the directory's last";
  dbtest::load(sample);
  ASSERT_EQ(db::DatabaseValid(), 1u) << "the unchanged copy";

  struct Span {
    const char* what;
    std::size_t from, to;  // bytes [from, to)
    uint32_t valid;
  };
  const Span spans[] = {
      {"header", 0, 9, 0},
      {"directory row", dir, crcRow, 0},
      {"CRC row type or stored value", crcRow, crcRow + 5, 0},
      {"CRC row length field", crcRow + 5, crcRow + 9, 1},
  };
  // Nearly every load below is refused and would print a message, so an empty hook swallows them.
  rt::fsSetMessageHook([](const char*) {});
  for (const Span& sp : spans) {
    int wrong = 0;
    for (std::size_t at = sp.from; at < sp.to; ++at)
      for (int bit = 0; bit < 8; ++bit) {
        // Each flip starts from a fresh copy, so exactly one bit differs from the good sample.
        Bytes b = sample;
        b[at] ^= static_cast<uint8_t>(1 << bit);
        dbtest::load(b);
        db::DbStartuDates dates;
        db::dbStartuDates(0, &dates);
        // Three answers have to agree: the validity flag, its inverse in dbNoDatabase and the date
        // page's present flag. A mismatch in one of them counts as wrong.
        const bool ok = db::DatabaseValid() == sp.valid && db::dbNoDatabase() == 1 - sp.valid &&
                        dates.present == sp.valid;
        // Only the first five failures of a span are printed, while the count goes on for the
        // total reported after the loop.
        if (!ok && ++wrong <= 5) ADD_FAILURE() << sp.what << ": byte " << at << " bit " << bit;
      }
    EXPECT_EQ(wrong, 0) << sp.what;
  }
  // The CRC row's type byte changed to other values.
  for (uint8_t type : {0x00, 0x06, 0x82, 0x63}) {
    Bytes b = sample;
    b[crcRow] = type;
    dbtest::load(b);
    EXPECT_EQ(db::DatabaseValid(), 0u) << int(type);
  }
  rt::fsSetMessageHook(nullptr);
}

TEST_F(Db, ARowPointingPastTheEndMakesTheFileInvalid) {
  for (uint8_t type : {db::SEC_REGIONS, db::SEC_IDENT_INDEX, db::SEC_CODES, db::SEC_MAG_MODEL}) {
    TestImage img = sampleImage();
    // 0xFFFFFF00 + 16 does not wrap in 32 bits, so the row is plainly outside the image.
    // SEC_REGIONS also has a good section in the sample, and its type must read back as 0 all the
    // same.
    img.row(type, 0xFFFFFF00u, 16);
    img.finish();
    dbtest::load(img.bytes);
    EXPECT_EQ(db::DatabaseValid(), 0u) << int(type);
    EXPECT_EQ(db::dbSection(type).type, 0) << "row kept: " << int(type);
  }
  // A directory that runs past the end of the file.
  TestImage img = sampleImage();
  img.finish();
  // 50 rows of 9 bytes is still a whole number of rows, so it is the extent that is wrong here and
  // not the length's divisibility. The sample really has 9 rows: eight sections and the CRC row.
  db::putU32(img.bytes.data() + db::kHeaderDirLengthAt, 9 * 50);
  dbtest::load(img.bytes);
  EXPECT_EQ(db::DatabaseValid(), 0u);
}

TEST_F(Db, TruncatedAndFlippedImagesAreNeverReadPastTheirEnd) {
  TestImage img = sampleImage();
  Bytes cat;
  // One index category by hand: a zero byte, a name of exactly 14 characters, one type byte (2)
  // and one range of 8 bytes at key 20. Together with the code table it gives the loader nested
  // counts and keys that a flip can spoil.
  cat.push_back(0);
  addText(cat, "AIRPORTS      ");
  cat.push_back(1);
  cat.push_back(2);
  cat.push_back(1);
  add32(cat, 8);
  add32(cat, 20);
  img.section(db::SEC_IDENT_INDEX, cat);
  img.section(db::SEC_CODES, {2, 7, 0, 9, 3, 'A', 'B', 'C', 0});
  img.finish();
  // Every truncation cuts the directory (it is last): none is valid.
  for (std::size_t n = 0; n < img.bytes.size(); ++n) {
    dbtest::load(Bytes(img.bytes.begin(), img.bytes.begin() + static_cast<long>(n)));
    ASSERT_EQ(db::DatabaseValid(), 0u) << n;
  }
  // Single bit flips anywhere: whatever the verdict, the reads stay inside the image.
  for (std::size_t at = 0; at < img.bytes.size(); ++at) {
    Bytes b = img.bytes;
    b[at] ^= 0x40;
    dbtest::load(b);
    (void)db::DbCrcStep();
  }
}

// ---------------------------------------------------------------- published items

TEST_F(Db, AValidLoadPublishesTheDatabaseItems) {
  TestImage img = sampleImage();
  img.finish();
  rt::osReset();
  // The items have to be set up before the load, because the load is what publishes into them. The
  // reader registers afterwards and still gets the data.
  rt::CommonDataInit();
  uint8_t info[53] = {}, grid[9] = {};
  dbtest::load(img.bytes);
  ASSERT_EQ(rt::AccessCommonData(rt::CD_DATABASE, 5, info), 1);
  ASSERT_EQ(rt::AccessCommonData(rt::CD_DATABASE2, 5, grid), 1);
  ASSERT_EQ(rt::GetCommonData(rt::CD_DATABASE, 5), 1);
  ASSERT_EQ(rt::GetCommonData(rt::CD_DATABASE2, 5), 1);
  EXPECT_EQ(info[2], 17);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(info[10 + i], 10 + i) << i;
  EXPECT_EQ(db::getU32(info + 17), 1u);
  EXPECT_EQ(db::getU32(info + 21), 1u);
  // The first day starts at byte 29 and takes 4 bytes, the last day follows at 33, so its month is
  // at 33 + 2 = 35.
  EXPECT_EQ(db::getU16(info + 29), 2024);
  EXPECT_EQ(info[35], 4);
  EXPECT_EQ(db::getU16(info + 45), 1960);
  // The second item is a directory row in the file's own layout: type at 0, key at 1, length at 5.
  EXPECT_EQ(grid[0], db::SEC_GRID_ALT);
  EXPECT_EQ(db::getU32(grid + 1), db::dbSection(db::SEC_GRID_ALT).key);
  EXPECT_EQ(db::getU32(grid + 5), 8u);
}

TEST_F(Db, AnInvalidLoadPublishesNothing) {
  TestImage img = sampleImage();
  img.finish();
  img.bytes[20] ^= 1;
  dbtest::load(img.bytes);
  uint8_t info[53] = {};
  ASSERT_EQ(rt::AccessCommonData(rt::CD_DATABASE, 5, info), 1);
  rt::GetCommonData(rt::CD_DATABASE, 5);  // (an item without time-out reads its empty store)
  // These are two of the fields that a valid load fills, with 1 and 1960, so zeros show that
  // nothing was published.
  EXPECT_EQ(db::getU32(info + 17), 0u);
  EXPECT_EQ(db::getU16(info + 45), 0u);
}

// ---------------------------------------------------------------- tables

TEST_F(Db, TheCodeTableTakesACountAbove20AsEmpty) {
  struct Case {
    uint8_t count;
    uint8_t expected;
  };
  // 20 is the largest count accepted. For 21 the section really holds 21 entries of two bytes and
  // the text, 1 + 42 + 4 bytes, so the count alone makes the table empty and not a section that is
  // too short.
  for (Case c : {Case{20, 20}, Case{21, 0}}) {
    TestImage img;
    Bytes codes{c.count};
    for (int i = 0; i < c.count; ++i) {
      codes.push_back(static_cast<uint8_t>(i));
      codes.push_back(0);
    }
    addText(codes, "TEXT");
    img.section(db::SEC_CODES, codes);
    img.finish();
    dbtest::load(img.bytes);
    EXPECT_EQ(db::dbCodeTable().count, c.expected) << int(c.count);
  }
}

TEST_F(Db, TheCodeTableKeepsAt231BytesOfText) {
  TestImage img;
  // One count byte and one two-byte entry leave 300 bytes of text, more than the area holds, so
  // the rest must be cut off.
  Bytes codes(303, 'T');
  codes[0] = 1;
  codes[1] = 5;
  codes[2] = 0;
  img.section(db::SEC_CODES, codes);
  img.finish();
  dbtest::load(img.bytes);
  EXPECT_EQ(db::dbCodeTable().textBytes, db::kCodeTextArea);
}

TEST_F(Db, TheFrequencyUseTableStartsWithUnknown) {
  TestImage img;
  img.finish();
  dbtest::load(img.bytes);
  // The default row is readable but not counted. Once the file supplies rows, its first one
  // replaces the default, which is why a number beyond the table gives "UNIC" further down.
  EXPECT_EQ(db::dbFreqUseCount(), 0u);
  EXPECT_STREQ(db::dbFreqUseRow(0), "Unkn");
  EXPECT_STREQ(db::dbFreqUseRow(9), "Unkn") << "a row number beyond the table reads row 0";

  TestImage with;
  Bytes rows;
  for (const char* t : {"UNIC", "TWR", "GND"}) {
    Bytes r(6, 0);
    std::memcpy(r.data(), t, std::strlen(t));
    rows.insert(rows.end(), r.begin(), r.end());
  }
  with.section(db::SEC_FREQ_USE, rows);
  with.finish();
  dbtest::load(with.bytes);
  EXPECT_EQ(db::dbFreqUseCount(), 3u);
  EXPECT_STREQ(db::dbFreqUseRow(2), "GND");
  EXPECT_STREQ(db::dbFreqUseRow(3), "UNIC");
}

TEST_F(Db, TheSpecialCharacterTableFeedsTheTextExpansion) {
  TestImage img = sampleImage();
  img.finish();
  dbtest::load(img.bytes);
  // The text expansion reaches the table through the reader registered here, and TearDown removes
  // it again. The table's four bytes make two pairs, so index 1 is 'O', 'E' and index 2 is the
  // first one outside.
  db::dbRegisterRuntimeHooks();
  uint8_t pair[2];
  EXPECT_EQ(db::dbSpecialChar(1, pair), 1);
  EXPECT_EQ(pair[0], 'O');
  EXPECT_EQ(db::dbSpecialChar(2, pair), 0) << "beyond the table";
  EXPECT_EQ(db::dbSpecialChar(-1, pair), 0);
  char out[16];
  const char in[] = {'M', 1, 'N', 2, 0};  // bytes 1 and 2 are entries 0 and 1
  rt::ExpandSpecialChars(in, out);
  EXPECT_STREQ(out, "MAENOE");
}

// ---------------------------------------------------------------- identifier index

Bytes category(const char* name, std::initializer_list<uint8_t> types,
               std::initializer_list<std::pair<uint32_t, uint32_t>> ranges) {
  // Builds one index entry: the name field, a count and the type bytes, a count and the ranges,
  // each as length first and key second. A name over 14 characters is cut so that it cannot run
  // into the type count. The entries have no length field, so a reader finds the next one only by
  // following the counts.
  Bytes b(15, 0);  // a zero byte, then the name in 14 bytes
  std::memcpy(b.data() + 1, name, strnlen(name, 14));
  b.push_back(static_cast<uint8_t>(types.size()));
  b.insert(b.end(), types.begin(), types.end());
  b.push_back(static_cast<uint8_t>(ranges.size()));
  for (auto [length, key] : ranges) {
    add32(b, length);
    add32(b, key);
  }
  return b;
}

TEST_F(Db, TheIdentifierIndexReadsCategoriesAndAppendsTheUserOne) {
  TestImage img;
  const uint32_t list = img.add(Bytes(12, 0));  // three keys
  // The three ranges share one list but differ in length (12, 8 and 4 bytes, so 3, 2 and 1 keys),
  // which makes a swapped range visible.
  Bytes sec = category("AIRPORT", {2}, {{12, list}, {8, list}, {4, list}});
  Bytes vor = category("VOR 1", {7, 3}, {{12, list}, {4, 0xFFFFFF00u}});  // the second list is outside
  sec.insert(sec.end(), vor.begin(), vor.end());
  Bytes inter = category("INT", {1}, {{12, list}});
  sec.insert(sec.end(), inter.begin(), inter.end());
  img.section(db::SEC_IDENT_INDEX, sec);
  img.finish();
  dbtest::load(img.bytes);
  // Three categories from the file and the user one. An index list outside the image only empties
  // its own range; a directory row outside it would make the file invalid and leave just the user
  // category.
  ASSERT_EQ(db::dbIdentCategoryCount(), 4u);
  const db::DbIdentCategory* a = db::dbIdentCategory(0);
  EXPECT_STREQ(a->name, "AIRPORT");
  EXPECT_EQ(a->type, 2);
  ASSERT_EQ(a->rangeCount, 3);
  EXPECT_EQ(a->ranges[0].width, 4);
  EXPECT_EQ(a->ranges[1].width, 16);
  EXPECT_EQ(a->ranges[2].width, 16);
  EXPECT_EQ(a->ranges[1].length, 8u);
  const db::DbIdentCategory* v = db::dbIdentCategory(1);
  EXPECT_STREQ(v->label, "VOR") << "leading letters";
  EXPECT_EQ(v->type, 3) << "the last type byte counts";
  EXPECT_EQ(v->ranges[1].length, 0u) << "a list outside the image reads as empty";
  EXPECT_EQ(db::dbIdentCategory(2)->ranges[0].width, 5);
  const db::DbIdentCategory* u = db::dbIdentCategory(3);
  EXPECT_STREQ(u->name, "userUSER");
  EXPECT_EQ(u->type, 30);
  EXPECT_EQ(u->rangeCount, 1);
  EXPECT_EQ(u->ranges[0].width, 6);
  EXPECT_EQ(u->ranges[0].length, 0u) << "no user waypoints";
  // The entry is fetched again after the update; only its new length is checked, not the list
  // contents.
  db::dbSetUserCategory(u->ranges[0].list, 12);
  EXPECT_EQ(db::dbIdentCategory(3)->ranges[0].length, 12u);
}

TEST_F(Db, TheIdentifierIndexKeepsNineFileCategories) {
  TestImage img;
  Bytes sec;
  for (int i = 0; i < 12; ++i) {
    Bytes c = category(("CAT" + std::to_string(i)).c_str(), {1}, {});
    sec.insert(sec.end(), c.begin(), c.end());
  }
  img.section(db::SEC_IDENT_INDEX, sec);
  img.finish();
  dbtest::load(img.bytes);
  // Twelve are offered and CAT0 to CAT8 are kept; the user category always takes the place behind
  // the last one kept, here index 9.
  ASSERT_EQ(db::dbIdentCategoryCount(), 10u);
  EXPECT_STREQ(db::dbIdentCategory(8)->name, "CAT8");
  EXPECT_STREQ(db::dbIdentCategory(9)->name, "userUSER");
}

TEST_F(Db, AnInvalidDatabaseOffersOnlyTheUserCategory) {
  TestImage img;
  img.section(db::SEC_IDENT_INDEX, category("AIRPORT", {2}, {}));
  img.finish();
  // Byte 3 is the third byte of the directory position, so the flip moves the directory by 65536
  // bytes, far outside this small image.
  img.bytes[3] ^= 1;
  dbtest::load(img.bytes);
  ASSERT_EQ(db::dbIdentCategoryCount(), 1u);
  EXPECT_EQ(db::dbIdentCategory(0)->type, 30);
}

// ---------------------------------------------------------------- background CRC check

// An image whose CRC row's type byte lies at position span - 1.
Bytes imageWithCoveredSpan(std::size_t span) {
  TestImage img;
  img.add(Bytes(span - db::kHeaderBytes - 1, 0x11));
  const uint32_t dir = img.finish();
  EXPECT_EQ(dir + 1, span);
  return img.bytes;
}

TEST_F(Db, ACrcPassTakesOneCallPer1024Bytes) {
  struct Case {
    std::size_t span;
    int calls;
  };
  // A started block costs a whole call: 1025 bytes take 1024 + 1, and 3000 take 1024 + 1024 + 952.
  for (Case c : {Case{1024, 1}, Case{1025, 2}, Case{3000, 3}}) {
    dbtest::load(imageWithCoveredSpan(c.span));
    ASSERT_EQ(db::DatabaseValid(), 1u);
    ASSERT_TRUE(db::dbCrcReady());
    // A good image: every call answers 0, pass after pass.
    for (int i = 0; i < 3 * c.calls; ++i) EXPECT_EQ(db::DbCrcStep(), 0u);
    EXPECT_FALSE(db::dbCrcFailed());
    // A byte of the image changes: the pass fails on its last call, and only then.
    dbtest::imageInUse()[db::kHeaderBytes] ^= 1;
    for (int i = 1; i < c.calls; ++i) EXPECT_EQ(db::DbCrcStep(), 0u) << c.span << " call " << i;
    EXPECT_EQ(db::DbCrcStep(), db::kDbCrcFailure) << c.span;
    EXPECT_TRUE(db::dbCrcFailed());
  }
}

TEST_F(Db, AFailedPassIsReportedEvenWhenTheStoredCrcIsZero) {
  TestImage img = sampleImage();
  img.finish();
  // The stored value follows the type byte of the 9-byte CRC row, so it starts 8 bytes before the
  // end.
  db::putU32(img.bytes.data() + img.bytes.size() - 8, 0);  // stored CRC 0, not the image's
  dbtest::load(img.bytes);
  EXPECT_EQ(db::DatabaseValid(), 0u);
  EXPECT_EQ(db::dbStoredCrc(), 0u);
  // The sample's covered span is shorter than 1024 bytes, so the first call already finishes the
  // pass.
  EXPECT_EQ(db::DbCrcStep(), db::kDbCrcFailure);
  EXPECT_TRUE(db::dbCrcFailed());
}

// ---------------------------------------------------------------- start-up

TEST_F(Db, TheStartupPagesGetTheDatesAndTheRegionsOfTheMask) {
  TestImage img = sampleImage();
  img.finish();
  dbtest::load(img.bytes);
  db::DbStartuDates d;
  db::dbStartuDates(0, &d);
  EXPECT_EQ(d.present, 1);
  EXPECT_EQ(d.revision, 17);
  EXPECT_EQ(d.startYear, 2024);
  EXPECT_EQ(d.startMonth, 3);
  EXPECT_EQ(d.startDay, 21);
  EXPECT_EQ(d.endMonth, 4);
  EXPECT_EQ(d.endDay, 18);
  // Only page 0 has a database; any dates left in d from the call before must not count as
  // present.
  db::dbStartuDates(1, &d);
  EXPECT_EQ(d.present, 0);
  char name[42];
  EXPECT_EQ(db::dbStartuRegion(0, name, sizeof name), 1);  // mask 1 & 5
  EXPECT_STREQ(name, "Alpha Region");
  EXPECT_EQ(db::dbStartuRegion(1, name, sizeof name), 0);  // mask 2
  // A buffer of 6 takes five letters and the terminator, so the name is cut instead of overrunning
  // it.
  EXPECT_EQ(db::dbStartuRegion(2, name, 6), 1);            // mask 4
  EXPECT_STREQ(name, "Gamma");
  EXPECT_EQ(db::dbStartuRegion(3, name, sizeof name), 0);
  EXPECT_EQ(db::dbStartuRegion(16, name, sizeof name), 0);
  // 21 March is day 81 of the 366 in 2024, about 0.22 of the year. The last day, 18 April, would
  // give about 0.30, so this also shows that the first day is used.
  EXPECT_NEAR(db::dbModelYear(), 2024.22, 0.01);
}

// One signal taken from a queue. The field valid is the 32-bit word at byte 10, or 0xFFFFFFFF if
// the signal is too short to have one, so that a missing word cannot pass for 0 or 1.
struct Received {
  uint32_t signal;
  uint32_t size;
  uint32_t valid;
};

// Empties a queue without waiting. A queue word is the address of a signal that the receiver now
// owns, so its fields are copied out before it is freed.
std::vector<Received> drain(uint32_t queue) {
  std::vector<Received> out;
  rt::QWord word = 0;
  while (rt::osQueueReceive(queue, 1, &word, rt::OS_NO_SUSPEND) == rt::OS_SUCCESS) {
    auto* s = reinterpret_cast<uint8_t*>(word);
    const uint32_t size = rt::g2s_size(s);
    out.push_back({rt::sigNumber(s), size, size >= 14 ? rt::rdU32(s, 10) : 0xFFFFFFFFu});
    rt::g2s_free(s);
  }
  return out;
}

// Globals, because the load hooks are plain function pointers and cannot carry a context.
int loadsSeen = 0;
double yearSeen = 0;
int modelLoad(double year) {
  yearSeen = year;
  return 1;
}
// A call with reinit set adds 100, so a total of 1 means exactly one call, and that one with
// reinit 0.
void userLoad(int reinit) { loadsSeen += reinit == 0 ? 1 : 100; }

TEST_F(Db, InitSendsTheReadySetAndForAnInvalidDatabaseTheManualVariationMessage) {
  for (int valid = 0; valid < 2; ++valid) {
    TestImage img = sampleImage();
    img.finish();
    if (!valid) img.bytes[25] ^= 1;
    // The queues have to be created after osReset and before dbInit, which sends to them while it
    // runs. The helper load() is not used here because the hooks must be in place before
    // initialisation.
    rt::osReset();
    rt::CommonDataInit();
    db::dbReset();
    for (uint32_t pid : {0x10000u, 0xF0000u, 0x40000u, 0x150000u, 0x50000u, 0x120000u, 0x100000u, 0xE0000u,
                         0x210000u, 0x170000u, 0x130000u})
      rt::osQueueCreate("q", rt::processQueue(pid), 20, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY);
    // heldImage() owns the bytes and the database is given only a pointer, so the buffer has to
    // stay alive for as long as the image is in use.
    dbtest::heldImage().reset(new uint8_t[img.bytes.size()]);
    std::memcpy(dbtest::imageInUse(), img.bytes.data(), img.bytes.size());
    db::dbUseMemoryImage(dbtest::imageInUse(), img.bytes.size());
    db::MagModelLoadHook = modelLoad;
    db::UserDbLoadHook = userLoad;
    loadsSeen = 0;
    yearSeen = 0;
    db::dbInit();
    db::MagModelLoadHook = nullptr;
    db::UserDbLoadHook = nullptr;
    SCOPED_TRACE(valid);
    EXPECT_EQ(loadsSeen, 1);
    // Without a valid database there is no first day, and the magnetic model is loaded for 2000.0
    // instead.
    EXPECT_NEAR(yearSeen, valid ? 2024.22 : 2000.0, 0.01);
    // Expects exactly one signal in a process's queue. With a payload it is 14 bytes, the validity
    // word at 10 being the last four; the signals without one are sent for both kinds of database.
    auto one = [&](uint32_t pid, uint32_t signal, bool payload) {
      const auto got = drain(rt::processQueue(pid));
      ASSERT_EQ(got.size(), 1u) << std::hex << pid;
      EXPECT_EQ(got[0].signal, signal);
      if (payload) {
        EXPECT_EQ(got[0].size, 14u);
        EXPECT_EQ(got[0].valid, uint32_t(valid));
      }
    };
    one(0x10000, 103, true);
    one(0xF0000, 187, true);
    one(0x40000, 128, true);
    one(0x50000, 138, true);
    one(0x120000, 197, true);
    one(0x100000, 195, false);
    one(0xE0000, 182, false);
    one(0x210000, 264, false);
    one(0x170000, 222, false);
    const auto sys = drain(rt::processQueue(rt::kSysProcess));
    ASSERT_EQ(sys.size(), 2u);
    // The order counts here: 208 has to be sent before 207.
    EXPECT_EQ(sys[0].signal, 208u);
    EXPECT_EQ(sys[1].signal, 207u);
    // The message process: slot 27 only for an invalid database.
    rt::QWord word = 0;
    const bool posted = rt::osQueueReceive(rt::processQueue(rt::kMsgProcess), 1, &word, rt::OS_NO_SUSPEND) == rt::OS_SUCCESS;
    EXPECT_EQ(posted, !valid);
    if (posted) {
      auto* s = reinterpret_cast<uint8_t*>(word);
      EXPECT_EQ(rt::sigNumber(s), 42u);
      // Three text fields of 42 bytes follow the 13 leading bytes: 13, 55 and 97, ending at 139.
      // Only the first holds text, so the other two must start with a terminator.
      EXPECT_EQ(rt::g2s_size(s), 139u);
      EXPECT_EQ(s[10], 27);
      EXPECT_EQ(s[11], 0);
      EXPECT_EQ(s[12], 1);
      EXPECT_STREQ(reinterpret_cast<char*>(s + 13), "0 & W");
      EXPECT_EQ(s[55], 0);
      EXPECT_EQ(s[97], 0);
      rt::g2s_free(s);
    }
  }
}

// ---------------------------------------------------------------- reads

TEST_F(Db, ReadsOutsideTheImageGiveZeros) {
  TestImage img = sampleImage();
  img.finish();
  dbtest::load(img.bytes);
  const auto size = static_cast<db::DbKey>(img.bytes.size());
  uint8_t b[8];
  std::memset(b, 0xAA, sizeof b);
  // The last 8 bytes are still inside. Starting 4 bytes later, half of the read would fit, but the
  // whole buffer is zeroed and no partial data is left in it.
  EXPECT_TRUE(db::dbReadAt(b, size - 8, 8));
  EXPECT_FALSE(db::dbReadAt(b, size - 4, 8));
  for (uint8_t x : b) EXPECT_EQ(x, 0);
  EXPECT_FALSE(db::dbReadAt(b, 0xFFFFFFF0u, 8));
  EXPECT_EQ(db::dbBytes(size, 1), nullptr);
  // dbRead takes the key by address, unlike dbReadAt. Key 1 is the directory position in the
  // header.
  const db::DbKey k = 1;
  EXPECT_TRUE(db::dbRead(b, &k, 4));
  EXPECT_EQ(db::getU32(b), db::getU32(img.bytes.data() + 1));
}

}  // namespace
