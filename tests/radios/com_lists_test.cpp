// The COM page's lists and stepping rules, checked against values worked out by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "radios/com_lists.h"

namespace {

using namespace radio;

TEST(ComFreq, KnobStepsWrapInsideTheAirBand) {
  struct Case {
    uint32_t from;
    int mhz;
    uint32_t to;
  } cases[] = {
      {136975000, 1, 118975000},  // above 136.975: less 19 MHz
      {118000000, -1, 136000000},  // below 118.000: plus 19 MHz
      {133000000, 5, 119000000},  {120500000, -5, 134500000}, {125000000, 1, 126000000},
      {162400000, 1, 162400000},  // a weather channel is left alone
  };
  // The 19 MHz shift keeps the kHz part: 120.500 less 5 is 115.500, below the band, so it becomes
  // 134.500.
  for (const Case& c : cases) EXPECT_EQ(ComMhzStep(c.from, c.mhz), c.to) << c.from << " " << c.mhz;

  // A kHz step wraps within its own MHz and never carries: 118.975 plus 25 kHz returns to 118.000,
  // and 118.900 plus 125 kHz gives 118.025.
  EXPECT_EQ(ComKhzStep(118975000, 25000), 118000000u);
  EXPECT_EQ(ComKhzStep(118000000, -25000), 118975000u);
  EXPECT_EQ(ComKhzStep(118900000, 125000), 118025000u);
  EXPECT_EQ(ComKhzStep(121500000, -125000), 121375000u);
}

TEST(ComFreq, TextValidity) {
  const std::pair<const char*, bool> cases[] = {
      {"118.000", true},  {"136.975", true},  {"137.000", false}, {"117.975", false}, {"162.400", true},
      {"162.550", true},  {"162.575", false}, {"162.375", false}, {"118.010", false}, {"118.00", false},
      {"118.0000", false}, {"1180000", false}, {"11a.000", false}, {"", false},
  };
  // A valid text has exactly three digits, a point and three digits, lies on a 25 kHz step, and is
  // within 118.000 to 136.975 or 162.400 to 162.550.
  for (const auto& [text, valid] : cases) EXPECT_EQ(ComFreqTextValid(text), valid) << text;
  EXPECT_FALSE(ComFreqTextValid(nullptr));
}

// Settings element 38 holds each entry as '0' + kHz / 25, then MHz - 48.
TEST(ComRecent, LoadTakesOnlyAirBandChannels) {
  uint8_t element[16];
  for (int i = 0; i < 8; ++i) {
    element[2 * i] = static_cast<uint8_t>('0' + i * 4);  // 118.000, 118.100, ... 118.700
    element[2 * i + 1] = 118 - 48;
  }
  uint32_t list[8];
  ComRecentLoad(element, list);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(list[i], 118000000u + 100000u * i);

  for (uint8_t bad : {uint8_t{137 - 48}, uint8_t{117 - 48}}) {
    uint8_t damaged[16];
    std::memcpy(damaged, element, 16);
    // Byte 7 is the MHz of entry 3, here just above or just below the band. One bad entry discards
    // the whole list, and the defaults 118 to 125 MHz take its place.
    damaged[7] = bad;
    ComRecentLoad(damaged, list);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(list[i], 118000000u + 1000000u * i) << int(bad);
  }
  uint8_t zeros[16] = {};
  ComRecentLoad(zeros, list);
  EXPECT_EQ(list[7], 125000000u);

  uint8_t stored[16];
  const uint32_t back[8] = {136975000, 118000000, 121500000, 118025000, 119000000, 120000000, 122000000, 123000000};
  ComRecentStore(back, stored);
  // For 136.975 the first byte is '0' + 975 / 25, so '0' + 39; for 121.500 further down it is '0'
  // + 20.
  EXPECT_EQ(stored[0], '0' + 39);
  EXPECT_EQ(stored[1], 136 - 48);
  EXPECT_EQ(stored[4], '0' + 20);
  EXPECT_EQ(stored[5], 121 - 48);
}

TEST(ComRecent, ANewActiveFrequencyGoesToTheTop) {
  uint32_t list[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // The list becomes 119 to 126 MHz, so 122 MHz stands at index 3 and the entries below it must
  // keep their places.
  for (uint32_t& v : list) v = 118000000u + v * 1000000u;
  // Already in the list: the entries above it move down.
  ASSERT_TRUE(ComRecentPush(list, 122000000));
  const uint32_t moved[8] = {122000000, 119000000, 120000000, 121000000, 123000000, 124000000, 125000000, 126000000};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(list[i], moved[i]) << i;
  // New: all move down and the last drops out.
  ASSERT_TRUE(ComRecentPush(list, 162550000));
  EXPECT_EQ(list[0], 162550000u);
  EXPECT_EQ(list[1], 122000000u);
  EXPECT_EQ(list[7], 125000000u);
  EXPECT_FALSE(ComRecentPush(list, 117975000));
  EXPECT_FALSE(ComRecentPush(list, 162575000));
  // A refused frequency leaves the top of the list as it was.
  EXPECT_EQ(list[0], 162550000u);
}

TEST(ComUserList, RowsStayInNameOrderAndTheRecordKeepsItsLayout) {
  ComUserList list;
  // The result is the row the entry took, counted from 0. APPR sorts before TOWER and also gets 0,
  // pushing TOWER down.
  EXPECT_EQ(ComUserListInsert(&list, "TOWER ", "118.100"), 0);
  EXPECT_EQ(ComUserListInsert(&list, "APPR  ", "120.225"), 0);
  EXPECT_EQ(ComUserListInsert(&list, "GROUND", "121.900"), 1);
  EXPECT_EQ(ComUserListInsert(&list, "ZZZ   ", "136.975"), 3);
  ASSERT_EQ(list.count, 4);
  EXPECT_STREQ(list.rows[2].name, "TOWER ");

  // 377 bytes are a 2-byte head and 25 rows of 15: a name of 6 characters and its zero, then a
  // frequency of 7 characters and its zero. Row 1 therefore starts at 17, its frequency at 24.
  uint8_t record[377];
  ComUserListPack(list, record);
  EXPECT_EQ(record[0], 4);
  EXPECT_EQ(record[1], 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(record + 2 + 15), 6), "GROUND");
  EXPECT_EQ(record[8 + 15], 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(record + 9 + 15)), "121.900");
  EXPECT_EQ(record[9 + 15 + 7], 0);

  ComUserList back;
  ASSERT_TRUE(ComUserListParse(record, &back));
  ASSERT_EQ(back.count, 4);
  EXPECT_STREQ(back.rows[3].freq, "136.975");

  // Removing GROUND closes the gap, so the rows after it move up by one.
  ComUserListDelete(&back, 1);
  ASSERT_EQ(back.count, 3);
  EXPECT_STREQ(back.rows[1].name, "TOWER ");
  EXPECT_STREQ(back.rows[2].name, "ZZZ   ");
  ComUserListDelete(&back, 3);  // no such row
  EXPECT_EQ(back.count, 3);
}

TEST(ComUserList, TwentyFiveRowsAtMostAndACountOf26LoadsEmpty) {
  ComUserList list;
  for (int i = 0; i < 25; ++i) {
    char name[7];
    // The names arrive in falling order, CH0024 first, so each insertion has to go in at the top;
    // simply appending would fail the checks below.
    std::snprintf(name, sizeof name, "CH%04d", 24 - i);
    ASSERT_GE(ComUserListInsert(&list, name, "118.000"), 0);
  }
  EXPECT_STREQ(list.rows[0].name, "CH0000");
  EXPECT_STREQ(list.rows[24].name, "CH0024");
  // AAAAAA would sort first, so a full list must refuse it before moving any row.
  EXPECT_EQ(ComUserListInsert(&list, "AAAAAA", "118.000"), -1);
  EXPECT_EQ(list.count, 25);
  EXPECT_STREQ(list.rows[0].name, "CH0000");

  uint8_t record[377];
  ComUserListPack(list, record);
  ComUserList back;
  EXPECT_TRUE(ComUserListParse(record, &back));
  EXPECT_EQ(back.count, 25);
  // Only the count changes, and back still holds 25 rows from the good parse, so the failed one
  // has to empty it.
  record[0] = 26;
  EXPECT_FALSE(ComUserListParse(record, &back));
  EXPECT_EQ(back.count, 0);
}

TEST(ComEditor, FrequencyGroupsAndNameCharacters) {
  char f[8] = "136.975";
  // The second argument picks a group: the hundredths and thousandths step together as group 3,
  // the other digits singly. A step may pass through texts that are not valid frequencies, such as
  // 166.975.
  ComFreqDigitStep(f, 0, true);
  EXPECT_STREQ(f, "166.975");  // 3 to 6: the weather band's tens
  ComFreqDigitStep(f, 0, true);
  EXPECT_STREQ(f, "116.975");  // 6 back to 1
  ComFreqDigitStep(f, 0, false);
  EXPECT_STREQ(f, "166.975");
  ComFreqDigitStep(f, 1, true);
  EXPECT_STREQ(f, "167.975");
  std::strcpy(f, "119.975");
  ComFreqDigitStep(f, 1, true);
  EXPECT_STREQ(f, "110.975");
  ComFreqDigitStep(f, 2, true);
  EXPECT_STREQ(f, "110.075");
  ComFreqDigitStep(f, 3, true);
  // The last group runs 00, 25, 50, 75 and wraps without carrying into the tenths.
  EXPECT_STREQ(f, "110.000");
  ComFreqDigitStep(f, 3, false);
  EXPECT_STREQ(f, "110.075");
  ComFreqDigitStep(f, 3, false);
  EXPECT_STREQ(f, "110.050");

  // The characters form a ring of A to Z, 0 to 9 and the space, walked either way.
  EXPECT_EQ(ComNameCharStep('A', true), 'B');
  EXPECT_EQ(ComNameCharStep('Z', true), '0');
  EXPECT_EQ(ComNameCharStep('9', true), ' ');
  EXPECT_EQ(ComNameCharStep(' ', true), 'A');
  EXPECT_EQ(ComNameCharStep('A', false), ' ');
  EXPECT_EQ(ComNameCharStep('0', false), 'Z');
}

TEST(ComLevels, LightingTableAndLevelClamp) {
  uint16_t table[71];
  ComLightTable(table);
  EXPECT_EQ(table[0], 21);
  EXPECT_EQ(table[1], 24);
  EXPECT_EQ(table[70], 14260);
  for (int i = 1; i < 71; ++i) EXPECT_GT(table[i], table[i - 1]) << i;
  EXPECT_EQ(ComLightIndex(table, 0), 0);
  EXPECT_EQ(ComLightIndex(table, 21), 0);
  // The index is that of the first entry not below the value: 22 lies between 21 and 24, so 1. A
  // value above the whole table takes the last index, 70.
  EXPECT_EQ(ComLightIndex(table, 22), 1);
  EXPECT_EQ(ComLightIndex(table, 100000), 70);

  EXPECT_EQ(ComLevelStep(250, 8), 255);
  // 244 + 12 is 256, which would wrap to 0 in 8 bits; 243 + 12 reaches 255 exactly and needs no
  // clamp.
  EXPECT_EQ(ComLevelStep(244, 12), 255);
  EXPECT_EQ(ComLevelStep(243, 12), 255);
  EXPECT_EQ(ComLevelStep(200, 12), 212);
  EXPECT_EQ(ComLevelStep(5, -8), 0);
  EXPECT_EQ(ComLevelStep(8, -8), 0);
}

}  // namespace
