/*
 * Checks the stored and edited forms of the NAV data with values worked out by hand: the
 * recent-frequency list, the knob steps, the user list, the test log and the channel editor.
 * Frequencies come in three forms that must not be mixed: a 16-bit code in the recent list, hertz
 * in the knob and validity functions, and six-character text in the user list and the digit
 * editor. Records go through encode, a look at single bytes, and decode, so a moved field fails
 * here before old stored data is misread. The tests share no state and run in any order.
 */
#include "radios/nav_lists.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace radio {
namespace {

// 108.00 MHz + k x 50 kHz in the stored form: low byte '0' + kHz / 25, high byte MHz - 48.
uint16_t stored(int mhz, int khz) { return static_cast<uint16_t>((mhz - 48) << 8 | ('0' + khz / 25)); }

TEST(NavRecentList, TheElementStartValuesReadAs10800To10835AndABadEntryGivesTheDefaults) {
  // The settings store's start value of the element: eight channels 50 kHz apart from 108.00.
  uint8_t raw[kNavRecentBytes];
  // Stored low byte first, so entry i sits at bytes 2i and 2i + 1. The low byte counts 25 kHz
  // steps, hence i * 2 for 50 kHz: entry 3 is '0' + 6, which is 108.150.
  for (int i = 0; i < 8; ++i) {
    raw[2 * i] = static_cast<uint8_t>('0' + i * 2);
    raw[2 * i + 1] = 108 - 48;
  }
  uint16_t list[kNavRecentCount];
  ASSERT_TRUE(NavRecentLoad(raw, list));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(list[i], stored(108, 50 * i)) << i;

  struct Case {
    const char* what;
    int entry;
    uint8_t low, high;
  } cases[] = {
      {"below '0'", 3, '0' - 1, 108 - 48},
      {"past the 40 channels", 3, '0' + 40, 108 - 48},
      {"107.975", 0, '0' + 39, 107 - 48},
      {"118.000", 7, '0', 118 - 48},
      {"all zero", 5, 0, 0},
  };
  // Each round spoils one entry in a fresh copy of the good bytes, so that entry alone decides the
  // result.
  for (const Case& c : cases) {
    uint8_t bad[kNavRecentBytes];
    std::memcpy(bad, raw, sizeof bad);
    bad[2 * c.entry] = c.low;
    bad[2 * c.entry + 1] = c.high;
    EXPECT_FALSE(NavRecentLoad(bad, list)) << c.what;
    // One bad entry costs the whole list: the other seven are not kept, and the caller gets 108.00
    // to 115.00 in 1 MHz steps despite the false result.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(list[i], stored(108 + i, 0)) << c.what << " " << i;
  }
  // 117.975 is still a channel of the band's last MHz.
  raw[2] = '0' + 39;
  raw[3] = 117 - 48;
  // 39 x 25 = 975 kHz is the highest low byte accepted. The load therefore takes 25 kHz codes that
  // NavFreqValid, which wants 50 kHz channels, refuses.
  EXPECT_TRUE(NavRecentLoad(raw, list));
}

// The shift stops at the old place of a frequency already listed, so it never appears twice; only
// a new one moves all the rows. The argument is the stored code, not hertz.
TEST(NavRecentList, APromotedFrequencyGoesToTheTop) {
  uint16_t list[8];
  for (int i = 0; i < 8; ++i) list[i] = stored(108 + i, 0);
  NavRecentPromote(list, stored(111, 0));  // already fourth: the three above move down
  const uint16_t after1[8] = {stored(111, 0), stored(108, 0), stored(109, 0), stored(110, 0),
                              stored(112, 0), stored(113, 0), stored(114, 0), stored(115, 0)};
  EXPECT_EQ(0, std::memcmp(list, after1, sizeof list));
  NavRecentPromote(list, stored(117, 950));  // new: the last one drops out
  const uint16_t after2[8] = {stored(117, 950), stored(111, 0), stored(108, 0), stored(109, 0),
                              stored(110, 0),   stored(112, 0), stored(113, 0), stored(114, 0)};
  EXPECT_EQ(0, std::memcmp(list, after2, sizeof list));
  NavRecentPromote(list, stored(117, 950));  // already on top: unchanged
  EXPECT_EQ(0, std::memcmp(list, after2, sizeof list));
}

// MHz steps wrap by 10 MHz and leave the kHz alone; kHz steps wrap within 1000 kHz and never
// carry. So 109.800 + 250 kHz would be 110.050 and becomes 109.050.
TEST(NavKnobs, StepsWrapInsideTheBandAndTheMegahertz) {
  struct Case {
    uint32_t from;
    int mhz, khz;
    uint32_t to;
  } cases[] = {
      {117'450'000, 1, 0, 108'450'000},   // above 117.95 loses 10 MHz
      {113'950'000, 5, 0, 108'950'000},
      {108'000'000, -1, 0, 117'000'000},  // below 108.00 gains 10 MHz
      {110'500'000, -5, 0, 115'500'000},
      {117'950'000, 0, 50, 117'000'000},  // the MHz part stays
      {108'000'000, 0, -50, 108'950'000},
      {109'800'000, 0, 250, 109'050'000},
      {109'100'000, 0, -250, 109'850'000},
      {112'300'000, 0, 50, 112'350'000},
  };
  for (const Case& c : cases) {
    // A row with a non-zero mhz tests the MHz knob and its khz is not looked at.
    const uint32_t got = c.mhz ? NavStepMhz(c.from, c.mhz) : NavStepKhz(c.from, c.khz);
    EXPECT_EQ(got, c.to) << c.from << " " << c.mhz << " MHz " << c.khz << " kHz";
  }
}

// Radials are in tenths of a degree, 0 to 3599: 1801 + 1800 = 3601 wraps to 1.
TEST(NavKnobs, RadialToTheStationIsTheOppositeOfTheRadialFromIt) {
  const uint16_t cases[][2] = {{0, 1800}, {1800, 0}, {1801, 1}, {900, 2700}, {3599, 1799}, {1799, 3599}};
  for (const auto& c : cases) EXPECT_EQ(NavRadialTo(c[0]), c[1]) << c[0];
}

// All rows get the same frequency, so only the names can decide the order. Insert results are
// dropped here, so keep to at most 25 names.
NavUserList listOf(std::initializer_list<const char*> names) {
  NavUserList l;
  for (const char* n : names) NavUserListInsert(&l, n, "110.50");
  return l;
}

TEST(NavUserList, RowsStaySortedByNameAndTheListHoldsTwentyFive) {
  NavUserList l = listOf({"ZUR", "BERN", "ALPHA", "BERN2"});
  ASSERT_EQ(l.count, 4);
  EXPECT_STREQ(l.rows[0].name, "ALPHA");
  EXPECT_STREQ(l.rows[1].name, "BERN");
  EXPECT_STREQ(l.rows[2].name, "BERN2");
  EXPECT_STREQ(l.rows[3].name, "ZUR");
  // The rows are now ALPHA, BERN, BERN, BERN2, ZUR; the return value is the index of the new row.
  EXPECT_EQ(NavUserListInsert(&l, "BERN", "114.20"), 2) << "after the rows of the same name";
  EXPECT_TRUE(NavUserListDelete(&l, 0));
  EXPECT_STREQ(l.rows[0].name, "BERN");
  // Four rows are left, so index 4 is the first one past the end.
  EXPECT_FALSE(NavUserListDelete(&l, 4));
  EXPECT_EQ(l.count, 4);

  NavUserList full;
  for (int i = 0; i < 25; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "N%d", i);
    ASSERT_GE(NavUserListInsert(&full, name, "108.00"), 0);
  }
  // A full list refuses the row with -1 and drops nothing, unlike the recent list, which pushes
  // out its last entry.
  EXPECT_EQ(NavUserListInsert(&full, "LAST", "108.00"), -1);
  EXPECT_EQ(full.count, 25);
}

TEST(NavUserList, TheRecordLayoutAndACountAboveTwentyFive) {
  NavUserList l = listOf({"KLO"});
  std::snprintf(l.rows[0].freq, sizeof l.rows[0].freq, "114.85");
  uint8_t rec[kNavUserRecordBytes];
  NavUserListEncode(l, rec);
  // u16 count, then the name at row offset 0 and the frequency at 7, ends of text at 6 and 13.
  EXPECT_EQ(rec[0], 1);
  EXPECT_EQ(rec[1], 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec + 2)), "KLO");
  EXPECT_EQ(rec[2 + 6], 0);
  // Row 0 starts after the two count bytes, so its frequency is at 2 + 7 = 9.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec + 9)), "114.85");
  EXPECT_EQ(rec[2 + 13], 0);
  NavUserList back;
  ASSERT_TRUE(NavUserListDecode(rec, &back));
  EXPECT_EQ(back.count, 1);
  EXPECT_STREQ(back.rows[0].freq, "114.85");

  rec[0] = 26;
  EXPECT_FALSE(NavUserListDecode(rec, &back));
  // A refused record empties the target, so the row decoded before does not survive.
  EXPECT_EQ(back.count, 0);
  // Names of six characters fill the row up to its end of text.
  std::memset(rec, 0, sizeof rec);
  rec[0] = 1;
  // Eight characters run over the name's end-of-text byte into the frequency field; the decoder
  // must cut at six rather than look for a zero.
  std::memcpy(rec + 2, "ABCDEFGH", 8);
  ASSERT_TRUE(NavUserListDecode(rec, &back));
  EXPECT_STREQ(back.rows[0].name, "ABCDEF");
}

TEST(NavTestLog, AMonthOrTypeOutsideItsRangeMarksTheRecordDamaged) {
  NavTestLog log;
  log.month = 12;
  log.day = 31;
  log.year = 2026;
  log.type = 2;
  log.bearingError = -3;
  std::snprintf(log.name, sizeof log.name, "J. PILOT");
  std::snprintf(log.location, sizeof log.location, "LSZH VOT");
  uint8_t rec[kNavTestLogBytes];
  NavTestLogEncode(log, rec);
  EXPECT_EQ(rec[0], 12);
  EXPECT_EQ(rec[2] | rec[3] << 8, 2026);
  // The bearing error is a signed 16-bit value, low byte first: 65536 - 3 = 0xFFFD. It starts at
  // the odd offset 5.
  EXPECT_EQ(rec[5] | rec[6] << 8, 0xFFFD);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec + 7)), "J. PILOT");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec + 49)), "LSZH VOT");
  NavTestLog back;
  ASSERT_TRUE(NavTestLogDecode(rec, &back));
  EXPECT_EQ(back.bearingError, -3);
  EXPECT_EQ(back.day, 31);
  EXPECT_STREQ(back.location, "LSZH VOT");

  for (uint8_t month : {0, 13, 255}) {
    rec[0] = month;
    // A new log each round still has its default month 1, which shows that a refused record writes
    // nothing, whereas NavUserListDecode clears its target.
    NavTestLog kept;
    EXPECT_FALSE(NavTestLogDecode(rec, &kept)) << int(month);
    EXPECT_EQ(kept.month, 1) << "untouched";
  }
  // The month is made valid again so that type 3, just above the highest type 2, is the only
  // reason to refuse.
  rec[0] = 1;
  rec[4] = 3;
  EXPECT_FALSE(NavTestLogDecode(rec, &back));
}

TEST(NavTestLog, MonthNames) {
  char buf[42];
  MonthName(0, 0, 1, buf);
  EXPECT_STREQ(buf, "JAN");
  MonthName(0, 0, 12, buf);
  EXPECT_STREQ(buf, "DEC");
  // Numbers outside the tables give empty text, not an error.
  MonthName(0, 0, 13, buf);
  EXPECT_STREQ(buf, "");
  EXPECT_STREQ(NavTestTypeText(1), "Air");
  EXPECT_STREQ(NavTestTypeText(7), "");
}

TEST(NavChannels, OnlyFiftyKilohertzChannelsOfTheBandAreValid) {
  struct Case {
    uint32_t hz;
    bool valid;
  } const cases[] = {
      {108'000'000, true},  {117'950'000, true},  {108'050'000, true},  {113'450'000, true},
      {107'950'000, false}, {118'000'000, false}, {108'030'000, false}, {108'025'000, false},
      {117'990'000, false}, {0, false},
  };
  // Being inside the band is not enough: 108.025 and 117.990 are refused because they are no
  // multiple of 50 kHz.
  for (const Case& c : cases) EXPECT_EQ(NavFreqValid(c.hz), c.valid) << c.hz;
}

// No group carries into its neighbour, and the result may leave the band: 109.50 with the units
// stepped up reads 100.50. A finished text still needs a check such as NavFreqValid.
TEST(NavChannelEditor, EachFrequencyGroupWrapsOnItsOwn) {
  struct Case {
    const char* from;
    int group;
    bool up;
    const char* to;
  } const cases[] = {
      {"108.00", 0, true, "118.00"},  {"117.95", 0, false, "107.95"}, {"109.50", 1, true, "100.50"},
      {"110.50", 1, false, "119.50"}, {"108.90", 2, true, "108.00"},  {"108.00", 2, false, "108.90"},
      {"108.00", 3, true, "108.05"},  {"108.05", 3, false, "108.00"}, {"108.05", 3, true, "108.00"},
  };
  for (const Case& c : cases) {
    char text[7];
    // Seven bytes take the end of text along; the step then edits the copy in place.
    std::memcpy(text, c.from, 7);
    NavFreqDigitStep(text, c.group, c.up);
    EXPECT_STREQ(text, c.to) << c.from << " group " << c.group << (c.up ? " up" : " down");
  }
}

TEST(NavTestLogEditor, TheDayKeepsToTheMonthAndTheOtherItemsWrap) {
  NavTestLog log;
  log.month = 3;
  log.day = 31;
  log.year = 2024;
  // Changing the month or year cuts the day to the new month's length, here 31 to 29, so the log
  // never holds an impossible date.
  NavTestLogStep(&log, NTL_MONTH, 0, false);  // 31 March -> February of a leap year
  EXPECT_EQ(log.month, 2);
  EXPECT_EQ(log.day, 29);
  NavTestLogStep(&log, NTL_YEAR, 0, true);  // 2025 is no leap year
  EXPECT_EQ(log.day, 28);
  NavTestLogStep(&log, NTL_DAY, 0, true);  // past the month's end: back to the 1st
  EXPECT_EQ(log.day, 1);
  NavTestLogStep(&log, NTL_DAY, 0, false);
  EXPECT_EQ(log.day, 28);
  log.month = 1;
  NavTestLogStep(&log, NTL_MONTH, 0, false);
  EXPECT_EQ(log.month, 12);
  log.year = 2099;
  NavTestLogStep(&log, NTL_YEAR, 0, true);
  EXPECT_EQ(log.year, 2000);
  log.type = 2;
  NavTestLogStep(&log, NTL_TYPE, 0, true);
  EXPECT_EQ(log.type, 0);
  log.bearingError = -180;
  NavTestLogStep(&log, NTL_BEARING, 0, false);
  EXPECT_EQ(log.bearingError, 180);

  // Text characters: blank steps up to 0, down to Z; a short text is padded up to the character.
  NavTestLogStep(&log, NTL_NAME, 2, true);
  EXPECT_STREQ(log.name, "  0");
  NavTestLogStep(&log, NTL_LOCATION, 0, false);
  EXPECT_STREQ(log.location, "Z");
  NavTestLogStep(&log, NTL_NAME, kNavTestLogEditChars, true);  // past the editor's cells: nothing
  EXPECT_STREQ(log.name, "  0");
  NavTestLogTrim(&log);
  EXPECT_STREQ(log.name, "  0") << "only blanks at the end go";
  std::snprintf(log.location, sizeof log.location, "ZURICH   ");
  NavTestLogTrim(&log);
  EXPECT_STREQ(log.location, "ZURICH");
}

TEST(NavTestLogEditor, TheCursorRunsThroughTheItemsAndEveryCharacterOfTheTexts) {
  struct Case {
    int pos, item, ch;
  } const cases[] = {
      {0, NTL_MONTH, 0},        {3, NTL_TYPE, 0},          {4, NTL_LOCATION, 0}, {23, NTL_LOCATION, 19},
      {24, NTL_BEARING, 0},     {25, NTL_NAME, 0},         {44, NTL_NAME, 19},
  };
  // Four single items, 20 location characters, the bearing and 20 name characters: 4 + 20 + 1 + 20
  // = 45. The name thus starts at 25 and ends at 44.
  EXPECT_EQ(kNavTestLogPositions, 45);
  for (const Case& c : cases) {
    // Starting at -1 shows that both outputs are written, with character 0 for items that have no
    // text.
    int item = -1, ch = -1;
    NavTestLogPosition(c.pos, &item, &ch);
    EXPECT_EQ(item, c.item) << c.pos;
    EXPECT_EQ(ch, c.ch) << c.pos;
  }
}

}  // namespace
}  // namespace radio
