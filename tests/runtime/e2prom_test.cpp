/*
 * Drives the rt::E2Prom functions from outside and checks the element bytes they return, the text
 * they leave under the "Settings" section of a profile, the warnings they emit, the configuration
 * flags and the console answers. Tests go through a fixture that resets the unit around each test;
 * restart() stands for a new program start, and read() or E2PromRead then shows what was loaded.
 * The warnings list and the set of failing elements are globals, because the hooks handed to the
 * unit are plain functions. A fault hook and profile texts must be in place before restart(),
 * since loading happens there.
 */
#include "runtime/e2prom.h"

#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <set>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/port/profile.h"
#include "runtime/radio_freq.h"
#include "support/temp_dir.h"

namespace {

// Outlives the single test, so SetUp clears it, and tests that start the unit several times clear
// it again before counting. The text is copied into a std::string, so the pointer need not stay
// valid after the hook returns.
std::vector<std::string> warnings;
void captureWarning(const char* text) { warnings.emplace_back(text); }

// Elements whose load fails with status 1, as on a failing device.
std::set<int> failingLoads;
// An empty set lets all loads pass, so a test can leave the hook installed and change only the set
// between restarts.
int failLoad(int element) { return failingLoads.count(element) ? 1 : 0; }

// Assembles a little-endian number by starting at the last byte: {0x34, 0x02} gives 0x02 first,
// then 0x0234 = 564. At most 4 bytes fit the result; more would shift the high ones out.
uint32_t le(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}
// Goes through le() and memcpy, because floats sit at unaligned offsets such as 27 and a pointer
// cast would break the alignment and aliasing rules.
float f32(const uint8_t* p) {
  uint32_t bits = le(p, 4);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}
// Copies the float in the host's byte order, so it is the inverse of f32() on a little-endian
// host.
void putF32(uint8_t* p, float f) {
  std::memcpy(p, &f, 4);
}

// The directory is created once, on the first call, and shared by later calls. Removing the file
// itself makes a test start from a profile with no stored keys even if the name is used again.
std::filesystem::path tempFile(const char* name) {
  static const std::filesystem::path dir = testsupport::FreshTempDir("navsim-e2prom");
  auto f = dir / name;
  std::filesystem::remove(f);
  return f;
}

// GoogleTest builds a new fixture object for each test, so `profile` starts empty every time.
// TearDown runs before the object is destroyed and resets the unit while the profile it was given
// still exists.
class E2Prom : public ::testing::Test {
 protected:
  // The unit keeps its state outside the fixture, so it is reset here too and does not depend on
  // an earlier test having ended well.
  void SetUp() override {
    rt::E2PromReset();
    warnings.clear();
    rt::E2PromSetWarningHook(captureWarning);
  }
  // Both hooks are taken out again, so that a later test which sets no fault hook sees loads
  // succeed. The failing set is global and has to be emptied by hand.
  void TearDown() override {
    rt::E2PromReset();
    rt::E2PromSetWarningHook(nullptr);
    rt::E2PromSetLoadFaultHook(nullptr);
    failingLoads.clear();
  }
  // Starts the unit again on `p`, as after a restart of the program.
  void restart(rt::Profile* p) {
    // Hooks are expected to survive this reset: tests install failLoad once and then restart
    // several times. A failing ASSERT_EQ leaves just this helper, and the calling test goes on.
    rt::E2PromReset();
    ASSERT_EQ(rt::E2PromInit(p), 0);
  }
  // The buffer is filled with 0xEE first, so bytes that a read leaves unwritten show up as a
  // mismatch instead of passing for zeros. Status 0 is expected here; an element that should keep
  // a failed status has to be read with E2PromRead directly.
  std::vector<uint8_t> read(int element) {
    std::vector<uint8_t> b(static_cast<size_t>(rt::E2PromSize(element)), 0xEE);
    EXPECT_EQ(rt::E2PromRead(b.data(), element), 0) << element;
    return b;
  }
  // Reads the profile behind the unit's back. The marker text separates a key that was never
  // written from one stored as empty text.
  std::string stored(const char* key) { return profile.readString("Settings", key).value_or("<missing>"); }
  rt::MemoryProfile profile;
};

TEST_F(E2Prom, AFreshProfileGivesTheStartValues) {
  restart(&profile);
  // One number inside an element: `bytes` bytes from `offset`, compared in little-endian order.
  struct Case {
    int element, offset, bytes;
    uint32_t value;
  };
  // The radio navigation words form rows of six 4-byte words, so the offset is 4 * (row * 6 +
  // column): offset 32 is row 1, column 2, offset 56 is row 2, column 2, and offset 92 is row 3,
  // column 5.
  const Case cases[] = {
      {rt::MODEL_ID, 0, 2, 128},     {rt::XPDR_SQUAWK, 0, 2, 1200},  {rt::GS_THRESHOLD, 0, 2, 60},
      {rt::MAX_CDI_FSD, 0, 1, 20},   {rt::AUTOSWITCH_CDI, 0, 1, 1},  {rt::ENABLE_WAAS, 0, 1, 1},
      {rt::BARO_LOW_CAL, 0, 2, 485}, {rt::BARO_MID_CAL, 0, 2, 2915}, {rt::BARO_HIGH_CAL, 0, 2, 4315},
      {rt::FADC_BARO, 0, 1, 1},      {rt::CDI_SELECT_USE, 0, 1, 1},  {rt::BOOT_MODE, 0, 1, 0},
      {rt::RWY_LIMITS, 0, 4, 0},     {rt::RWY_LIMITS, 4, 4, 1},      {rt::RWY_LIMITS, 8, 4, 0},
      {rt::SERIAL_PORTS, 0, 4, 0},   {rt::GPS_OFFSET, 0, 1, 0},      {rt::XLINK_STATUS, 0, 1, 0},
      // Radio navigation data: first and last word of each row, and the supplement.
      {rt::RADIO_NAV_DATA_SETTINGS, 0, 4, 24},  {rt::RADIO_NAV_DATA_SETTINGS, 20, 4, 24},
      {rt::RADIO_NAV_DATA_SETTINGS, 24, 4, 0},  {rt::RADIO_NAV_DATA_SETTINGS, 32, 4, 19},
      {rt::RADIO_NAV_DATA_SETTINGS, 56, 4, 17}, {rt::RADIO_NAV_DATA_SETTINGS, 92, 4, 24},
      {rt::RADIO_NAV_DATA_SETTINGS, 88, 4, 25}, {rt::RADIO_NAV_DATA_SUPPLEMENT, 16, 4, 26},
      // System configuration: manual_magvar, vfr_squawk, min_bright, the unstored tail.
      {rt::SYSTEM_CONFIG, 5, 1, 1}, {rt::SYSTEM_CONFIG, 25, 2, 640}, {rt::SYSTEM_CONFIG, 27, 4, 0},
      {rt::SYSTEM_CONFIG, 33, 4, 0}, {rt::SYSTEM_CONFIG, 41, 4, 0},
  };
  for (const auto& c : cases) {
    auto b = read(c.element);
    EXPECT_EQ(le(b.data() + c.offset, c.bytes), c.value) << rt::E2PromName(c.element) << " at " << c.offset;
  }
  EXPECT_FLOAT_EQ(f32(read(rt::SYSTEM_CONFIG).data()), 29.92f);
  // Text elements start as blanks and not as zero bytes, over their full length.
  EXPECT_EQ(read(rt::SERIAL_NUMBER), std::vector<uint8_t>(10, ' '));
  EXPECT_EQ(read(rt::OWNERS_NAME), std::vector<uint8_t>(40, ' '));

  // Five map display blocks: four map pages and the navigation page.
  std::vector<const uint8_t*> blocks;
  auto maps = read(rt::MAP_PAGE_SETTINGS);
  auto nav = read(rt::NAV_PAGE_SETTINGS);
  // The list holds pointers into `maps` and `nav`, so both vectors must stay alive and unchanged
  // while the blocks are checked.
  for (int b = 0; b < rt::kMapBlocks; ++b) blocks.push_back(maps.data() + b * rt::kMapBlockSize);
  blocks.push_back(nav.data());
  for (const uint8_t* block : blocks) {
    EXPECT_EQ(le(block, 4), 600000u);
    // Bytes 4 to 7 of a block are one packed state word. In 0x0E050555 the low 0x555 is six 2-bit
    // layer fields holding 1, the next two fields are 0, 0x05 sets bit 16 (flight plan) and bit 18
    // (auto declutter), and 0x0E is range index 14 in bits 24 to 28.
    const uint32_t state = le(block + 4, 4);
    EXPECT_EQ(state >> 24 & 31, 14u) << "range index";
    EXPECT_EQ(state, 0x0E050555u) << "airports..airspace 1, flight plan 1, auto declutter 1";
    EXPECT_EQ(le(block + 8, 4), 0u);
  }

  // The recent-frequency lists: 118.000 .. 118.700 and 108.00 .. 108.35.
  auto com = read(rt::COM_RECENT_LIST);
  auto navList = read(rt::NAV_RECENT_LIST);
  // A list entry is two bytes, hence the index 2 * i. For i = 7 the expected values are 118000000
  // + 700000 and 108000000 + 350000 Hz.
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(rt::RadioFreqCode::fromBytes(&com[2 * i]).hz(), 118000000u + 100000u * i);
    EXPECT_EQ(rt::RadioFreqCode::fromBytes(&navList[2 * i]).hz(), 108000000u + 50000u * i);
  }
  // The first entry is also compared as raw bytes, so the order of the pair does not rest on
  // fromBytes alone.
  EXPECT_EQ(com[0], 0x30);
  EXPECT_EQ(com[1], 0x46);
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(rt::E2PromConfigFlags(), 0u) << "no load fails on the profile";
}

TEST_F(E2Prom, TheTableHasItsSizesAddressesAndUserSetupFlags) {
  restart(&profile);
  // The anchors at both ends and in the middle pin absolute addresses; the loop below pins the
  // spacing. An element takes one byte more than its size: element 35 lies at 2758 with size 36,
  // so element 36 begins at 2795.
  EXPECT_EQ(rt::E2PromAddress(0), 0);
  EXPECT_EQ(rt::E2PromAddress(35), 2758);
  EXPECT_EQ(rt::E2PromAddress(66), 3213);
  // The last element has size 1, so the table ends at 3213 + 1 + 1 = 3215. Inserting or resizing
  // an element moves all addresses after it.
  EXPECT_EQ(rt::E2PromAddress(66) + rt::E2PromSize(66) + 1, 3215);
  for (int n = 1; n < rt::kE2Elements; ++n)
    EXPECT_EQ(rt::E2PromAddress(n), rt::E2PromAddress(n - 1) + rt::E2PromSize(n - 1) + 1) << n;
  EXPECT_EQ(rt::E2PromSize(rt::ERROR_HISTORY_RECORD9), 257);
  EXPECT_EQ(rt::E2PromSize(rt::SYSTEM_CONFIG), 45);
  EXPECT_STREQ(rt::E2PromName(rt::ERROR_HISTORY_RECORD4), "ERROR_HISTORY_RECORD4");
  // Element numbers are written out instead of names, so a reordered table fails here. The flag is
  // compared with exactly 1 or 0 and not merely as true or false.
  const std::vector<int> user = {37, 38, 39, 40, 41, 42, 43, 47, 49, 50, 51, 52, 60, 61, 62, 63};
  for (int n = 0; n < rt::kE2Elements; ++n) {
    const bool expected = std::find(user.begin(), user.end(), n) != user.end();
    EXPECT_EQ(rt::E2PromUserSetup(n), expected ? 1 : 0) << n;
  }
}

TEST_F(E2Prom, WritesAreStoredUnderTheirKeysAndSurviveARestart) {
  // The first FileProfile lives in an inner block and is gone before the second one opens the same
  // file, so what the second half sees must have come from the file.
  const auto file = tempFile("settings.ini");
  uint8_t config[45] = {};
  {
    rt::FileProfile p(file);
    restart(&p);
    const uint16_t squawk = 4721;
    ASSERT_EQ(rt::E2PromWrite(&squawk, rt::XPDR_SQUAWK), 0);
    // The array's remaining 32 bytes are zeros. The test expects the stored text to end at the
    // name, and the load to fill the 40 bytes up with blanks.
    const char owner[40] = "JOHN DOE";
    ASSERT_EQ(rt::E2PromWrite(owner, rt::OWNERS_NAME), 0);
    auto maps = read(rt::MAP_PAGE_SETTINGS);
    uint8_t* map2 = maps.data() + 2 * rt::kMapBlockSize;
    // Byte 7 is the top byte of the little-endian state word, so its low five bits are word bits
    // 24 to 28. The mask keeps the upper three bits: 0x0E becomes 0x09.
    map2[7] = static_cast<uint8_t>((map2[7] & ~0x1F) | 9);  // range index 9
    // 600000 is 0x927C0, so replacing the low byte 0xC0 by 0x40 gives 0x92740 = 599872, a length
    // that differs from the start value.
    map2[0] = 0x40;                                         // track length: low byte 0x40
    ASSERT_EQ(rt::E2PromWrite(maps.data(), rt::MAP_PAGE_SETTINGS), 0);
    auto navPage = read(rt::NAV_PAGE_SETTINGS);
    // Byte 6 holds word bits 16 to 23, so 0x02 in it is bit 17. The OR leaves the flight plan and
    // declutter bits of the same byte alone.
    navPage[6] = static_cast<uint8_t>(navPage[6] | 0x02);  // state bit 17: traffic
    ASSERT_EQ(rt::E2PromWrite(navPage.data(), rt::NAV_PAGE_SETTINGS), 0);
    auto rnd = read(rt::RADIO_NAV_DATA_SETTINGS);
    // Row 1, column 3 is word 9, at byte 36. Setting the low byte is enough, because the start
    // value in that word has its upper bytes at zero.
    rnd[4 * (1 * 6 + 3)] = 27;
    ASSERT_EQ(rt::E2PromWrite(rnd.data(), rt::RADIO_NAV_DATA_SETTINGS), 0);
    const uint8_t navSettings[2] = {2, 1};
    ASSERT_EQ(rt::E2PromWrite(navSettings, rt::NAV_SETTINGS), 0);
    auto cfg = read(rt::SYSTEM_CONFIG);
    // The edited copy is kept outside the block, so that fields left untouched can be compared
    // after the restart.
    std::memcpy(config, cfg.data(), sizeof config);
    putF32(config + 0, 30.05f);   // baro
    putF32(config + 12, 12.7f);   // fuel_full, with its fraction
    config[25] = 0x34;            // vfr_squawk
    config[26] = 0x02;
    config[40] = 0x99;            // beyond the stored 33 bytes: not kept
    ASSERT_EQ(rt::E2PromWrite(config, rt::SYSTEM_CONFIG), 0);
  }
  rt::FileProfile p(file);
  // Looks up the text in the file directly, without the unit, so the form of the stored values is
  // checked apart from how they load.
  auto key = [&](const char* k) { return p.readString("Settings", k).value_or("<missing>"); };
  EXPECT_EQ(key("XPDR_SQUAWK"), "4721");
  EXPECT_EQ(key("OWNERS_NAME"), "JOHN DOE");
  EXPECT_EQ(key("MAP2RangeIndex"), "9");
  // The neighbouring block must keep its 14, which shows that the write of block 2 did not reach
  // block 1's keys.
  EXPECT_EQ(key("MAP1RangeIndex"), "14");
  EXPECT_EQ(key("MAP2AirportsDisplayState"), "1");
  EXPECT_EQ(key("NAVTrafficDisplayState"), "1");
  EXPECT_EQ(key("RND_1_3"), "27");
  EXPECT_EQ(key("RND_3_5"), "24");
  EXPECT_EQ(key("NAV_SETTINGS0"), "2");
  EXPECT_EQ(key("NAV_SETTINGS1"), "1");
  // The baro is stored as a whole number of hundredths, 30.05 becoming 3005, while the fuel fields
  // are stored as decimal text.
  EXPECT_EQ(key("SysModeTypebaro"), "3005");
  EXPECT_EQ(key("SysModeTypefuel_full"), "12.7");
  EXPECT_EQ(key("SysModeTypevfr_squawk"), "564");
  EXPECT_EQ(key("SysModeTypemanual_magvar"), "1");

  restart(&p);
  EXPECT_EQ(le(read(rt::XPDR_SQUAWK).data(), 2), 4721u);
  auto owner = read(rt::OWNERS_NAME);
  EXPECT_EQ(std::string(owner.begin(), owner.end()), "JOHN DOE" + std::string(32, ' '));
  auto maps = read(rt::MAP_PAGE_SETTINGS);
  // There is no mask after the shift, so the three bits above the range index must come back as
  // zero as well.
  EXPECT_EQ(le(maps.data() + 2 * rt::kMapBlockSize + 4, 4) >> 24, 9u);
  EXPECT_EQ(le(maps.data() + 2 * rt::kMapBlockSize, 4), (600000u & ~0xFFu) | 0x40u);
  EXPECT_EQ(le(maps.data() + 1 * rt::kMapBlockSize + 4, 4) >> 24, 14u);
  EXPECT_EQ(le(read(rt::NAV_PAGE_SETTINGS).data() + 4, 4) >> 17 & 1, 1u);
  EXPECT_EQ(le(read(rt::RADIO_NAV_DATA_SETTINGS).data() + 4 * 9, 4), 27u);
  EXPECT_EQ(read(rt::NAV_SETTINGS), (std::vector<uint8_t>{2, 1}));
  auto cfg = read(rt::SYSTEM_CONFIG);
  // EXPECT_EQ is meant here in place of EXPECT_FLOAT_EQ: a restart must not move the value by even
  // one unit in the last place.
  EXPECT_EQ(f32(cfg.data()), 30.05f) << "the baro comes back exactly";
  EXPECT_EQ(f32(cfg.data() + 12), 12.7f) << "the full fuel comes back exactly";
  EXPECT_EQ(le(cfg.data() + 25, 2), 0x234u);
  // Covers bytes 4 to 11, the fields between the baro and the full fuel, which were written back
  // as they had been read.
  EXPECT_EQ(std::memcmp(cfg.data() + 4, config + 4, 8), 0);
  EXPECT_EQ(cfg[40], 0) << "bytes 33-44 are zero after load";
  EXPECT_TRUE(warnings.empty());
}

TEST_F(E2Prom, ElementsThatDoNotPersistKeepWritesInMemoryOnly) {
  // The text is put in before the start, because this element is loaded from the profile even
  // though writes to it are not saved.
  profile.writeString("Settings", "AMA_VOLUME", "7");
  restart(&profile);
  EXPECT_EQ(le(read(rt::AMA_VOLUME).data(), 2), 7u) << "loaded from the profile";
  const uint16_t volume = 300;
  EXPECT_EQ(rt::E2PromWrite(&volume, rt::AMA_VOLUME), 0);
  EXPECT_EQ(le(read(rt::AMA_VOLUME).data(), 2), 300u);
  EXPECT_EQ(stored("AMA_VOLUME"), "7") << "never saved";
  uint8_t ports[32];
  std::memset(ports, 3, sizeof ports);
  EXPECT_EQ(rt::E2PromWrite(ports, rt::SERIAL_PORTS), 0);
  EXPECT_EQ(read(rt::SERIAL_PORTS), std::vector<uint8_t>(32, 3));
  EXPECT_EQ(stored("SERIAL_PORTS"), "<missing>");
  // The flush gives the unit a chance to store anything still pending. After the restart the
  // volume is back at the profile's 7 and the ports are back at zeros, so the 300 and the threes
  // were held in memory alone.
  rt::E2PromFlush();
  restart(&profile);
  EXPECT_EQ(le(read(rt::AMA_VOLUME).data(), 2), 7u);
  EXPECT_EQ(read(rt::SERIAL_PORTS), std::vector<uint8_t>(32, 0));
}

TEST_F(E2Prom, BadStoredValuesLoadAsDefinedAndAreReportedOnce) {
  struct Case {
    const char* key;
    const char* text;
    int element, offset, bytes;
    uint32_t loaded;
    bool reported;
  };
  // The keys are all different, so one profile can hold the whole table and one start loads it.
  // For a masked map value the expected byte follows from the start word: flight plan 2 & 1 = 0
  // turns byte 6 from 0x05 into 0x04, and airports 4 & 3 = 0 turns byte 4 from 0x55 into 0x54.
  // Blanks around a number are accepted, a plus sign or a 0x prefix is not.
  const Case cases[] = {
      {"MAP2RangeIndex", "40", rt::MAP_PAGE_SETTINGS, 2 * 12 + 7, 1, 8, true},  // masked to 5 bits
      {"MAP0AirportsDisplayState", "-1", rt::MAP_PAGE_SETTINGS, 4, 1, 0x55, true},  // 3: no layer state
      {"MAP1RangeIndex", "32", rt::MAP_PAGE_SETTINGS, 1 * 12 + 7, 1, 0, true},  // masked: 32 & 31
      {"NAVAirportsDisplayState", "4", rt::NAV_PAGE_SETTINGS, 4, 1, 0x54, true},  // 4 & 3
      {"MAP3FlightPlanDisplayState", "2", rt::MAP_PAGE_SETTINGS, 3 * 12 + 6, 1, 0x04, true},  // 2 & 1
      {"XPDR_SQUAWK", "abc", rt::XPDR_SQUAWK, 0, 2, 1200, true},
      {"GS_THRESHOLD", "99999999999", rt::GS_THRESHOLD, 0, 2, 60, true},  // beyond 32 bits
      {"MODEL_ID", "70000", rt::MODEL_ID, 0, 2, 128, true},              // beyond 16 bits
      {"BOOT_MODE", "-1", rt::BOOT_MODE, 0, 1, 0xFF, false},             // a signed byte fits
      {"MAX_CDI_FSD", " 10 ", rt::MAX_CDI_FSD, 0, 1, 10, false},
      {"USER_WPT_TIMESTAMP", "4294967295", rt::USER_WPT_TIMESTAMP, 0, 4, 0xFFFFFFFF, false},
      {"RND_SUP_2", "", rt::RADIO_NAV_DATA_SUPPLEMENT, 8, 4, 19, true},
      {"NAV_SETTINGS1", "0x10", rt::NAV_SETTINGS, 1, 1, 0, true},
      {"SysModeTypemsg_tone", "300", rt::SYSTEM_CONFIG, 23, 1, 0, true},
      {"SysModeTypevfr_squawk", "1.5", rt::SYSTEM_CONFIG, 25, 2, 640, true},
      {"NAVTrackHistoryLength", "+5", rt::NAV_PAGE_SETTINGS, 0, 4, 600000, true},
  };
  for (const auto& c : cases) profile.writeString("Settings", c.key, c.text);
  profile.writeString("Settings", "SysModeTypebaro", "garbage");
  // Fourteen characters for a 10-byte element: the load keeps the first ten. The tab in the next
  // text is expected to load as a blank.
  profile.writeString("Settings", "SERIAL_NUMBER", "ABCDEFGHIJKLMN");
  profile.writeString("Settings", "OWNERS_NAME", "A\tB");
  restart(&profile);
  for (const auto& c : cases) {
    auto b = read(c.element);
    EXPECT_EQ(le(b.data() + c.offset, c.bytes), c.loaded) << c.key << "=" << c.text;
    int mentions = 0;
    // The "=" is part of the search text, so a key that is merely the beginning of a longer one is
    // not counted. A match adds 1, and two reports for one key would make the count 2 and fail.
    for (const auto& w : warnings) mentions += w.find(std::string(c.key) + "=") != std::string::npos;
    EXPECT_EQ(mentions, c.reported ? 1 : 0) << c.key << "=" << c.text;
  }
  EXPECT_FLOAT_EQ(f32(read(rt::SYSTEM_CONFIG).data()), 29.92f);
  auto serial = read(rt::SERIAL_NUMBER);
  EXPECT_EQ(std::string(serial.begin(), serial.end()), "ABCDEFGHIJ");
  auto owner = read(rt::OWNERS_NAME);
  EXPECT_EQ(std::string(owner.begin(), owner.begin() + 4), "A B ");
  const size_t count = warnings.size();
  uint8_t squawk[2];
  // Loads the element a second time from the same bad text, into a buffer of the test's own. The
  // start value must come out again, but without another warning.
  EXPECT_EQ(rt::e2ElementLoad(rt::XPDR_SQUAWK, squawk), 0);
  EXPECT_EQ(le(squawk, 2), 1200u);
  EXPECT_EQ(warnings.size(), count) << "each bad value is reported once";
}

// The system configuration's floats (full and reserve fuel in gallons, the minimum brightness):
// whole numbers as older files hold them, decimal numbers as they are written now, and text that
// is no number (reported once) giving the start value.
TEST_F(E2Prom, ConfigurationFloatsReadWholeAndDecimalNumbers) {
  struct Case {
    const char* key;
    const char* text;
    int offset;
    float loaded;
    bool reported;
  };
  const Case cases[] = {
      {"SysModeTypefuel_full", "18", 12, 18.0f, false},
      {"SysModeTypefuel_reserve", "26.417205", 16, 26.417205f, false},
      {"SysModeTypemin_bright", "0.3", 27, 0.3f, false},
  };
  // Uses the same three keys as the table above, so the second pass overwrites the good texts. The
  // expected zeros show that a refused text gives the start value and not the number loaded in the
  // first pass.
  const Case bad[] = {
      {"SysModeTypefuel_full", "nan", 12, 0.0f, true},
      {"SysModeTypefuel_reserve", "1e300", 16, 0.0f, true},
      {"SysModeTypemin_bright", "0,3", 27, 0.0f, true},
  };
  // Both arrays decay to pointers in this list and lose their length, so the loops below count to
  // 3 by hand. Adding a row means changing both tables and both loop bounds.
  for (const auto* table : {cases, bad}) {
    warnings.clear();
    for (int i = 0; i < 3; ++i) profile.writeString("Settings", table[i].key, table[i].text);
    restart(&profile);
    const auto cfg = read(rt::SYSTEM_CONFIG);
    for (int i = 0; i < 3; ++i) {
      const Case& c = table[i];
      EXPECT_EQ(f32(cfg.data() + c.offset), c.loaded) << c.key << "=" << c.text;
      int mentions = 0;
      for (const auto& w : warnings) mentions += w.find(std::string(c.key) + "=") != std::string::npos;
      EXPECT_EQ(mentions, c.reported ? 1 : 0) << c.key << "=" << c.text;
    }
  }
  // A value that is not a number is stored as 0.
  auto cfg = read(rt::SYSTEM_CONFIG);
  // A NaN written as text would be refused by the next load, as the "nan" row above shows, so it
  // has to be replaced when it is stored.
  putF32(cfg.data() + 12, std::numeric_limits<float>::quiet_NaN());
  ASSERT_EQ(rt::E2PromWrite(cfg.data(), rt::SYSTEM_CONFIG), 0);
  EXPECT_EQ(stored("SysModeTypefuel_full"), "0");
  // A value beyond what a load takes is stored as the end of that range, so that it loads.
  putF32(cfg.data() + 12, 1e10f);
  // 1e6 is 100000000 hundredths, which is cut to 16777216 and loads as 167772.16. The full fuel of
  // 1e10 is cut to 2147483648, which is 2 to the power 31.
  putF32(cfg.data() + 0, 1e6f);
  ASSERT_EQ(rt::E2PromWrite(cfg.data(), rt::SYSTEM_CONFIG), 0);
  EXPECT_EQ(stored("SysModeTypefuel_full"), "2147483648");
  EXPECT_EQ(stored("SysModeTypebaro"), "16777216");
  // Earlier warnings are dropped so that the final check speaks for this load alone: text the unit
  // wrote itself must load without complaint.
  warnings.clear();
  restart(&profile);
  EXPECT_EQ(f32(read(rt::SYSTEM_CONFIG).data() + 12), 2147483648.0f);
  EXPECT_EQ(f32(read(rt::SYSTEM_CONFIG).data()), 167772.16f);
  EXPECT_TRUE(warnings.empty());
}

// Gives a float's raw bit pattern, so that float fields can share the integer column of the table
// below. Comparing bits also tells -0.0 from 0.0, which == would not.
uint32_t bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// Every kind of stored field takes the whole range of its stored form and nothing beyond it: a
// value past either end is told once, naming the key and the value, and the field keeps its
// start value. What is loaded, stored and loaded again is the same.
TEST_F(E2Prom, OutOfRangeValuesKeepTheStartValueOfEveryKindOfField) {
  struct Case {
    const char* key;
    const char* text;
    int element, offset, bytes;
    uint32_t loaded;
    bool refused;
  };
  constexpr int kSys = rt::SYSTEM_CONFIG;
  // The rows come in pairs around a limit. An element of one byte takes -128 to 255 and refuses
  // -129 and 256; two bytes refuse -32769 and 65536. The byte and word fields of the system
  // configuration are unsigned, so -1 is refused there. 2147483647 loads as 2147483648.0f by
  // rounding, but 2147483649, which rounds to the same float, is refused, so the limit must be
  // tested before the number is narrowed to float.
  const Case cases[] = {
      // Plain elements of 1, 2 and 4 bytes: unsigned, or their signed form.
      {"CDI_CAL", "255", rt::CDI_CAL, 0, 1, 255, false},
      {"CDI_CAL", "-128", rt::CDI_CAL, 0, 1, 0x80, false},
      {"CDI_CAL", "256", rt::CDI_CAL, 0, 1, 0, true},
      {"MAX_CDI_FSD", "-129", rt::MAX_CDI_FSD, 0, 1, 20, true},
      {"MODEL_ID", "65535", rt::MODEL_ID, 0, 2, 65535, false},
      {"MODEL_ID", "65536", rt::MODEL_ID, 0, 2, 128, true},
      {"GS_THRESHOLD", "-32769", rt::GS_THRESHOLD, 0, 2, 60, true},
      {"POWERUP_COUNT", "4294967295", rt::POWERUP_COUNT, 0, 4, 0xFFFFFFFF, false},
      {"BARO_CORR", "-2147483648", rt::BARO_CORR, 0, 4, 0x80000000, false},
      {"USER_WPT_TIMESTAMP", "4294967296", rt::USER_WPT_TIMESTAMP, 0, 4, 0, true},
      {"WX_AVAILABLE", "-2147483649", rt::WX_AVAILABLE, 0, 4, 0, true},
      {"XPDR_SQUAWK", "99999999999999999999", rt::XPDR_SQUAWK, 0, 2, 1200, true},  // beyond 64 bits too
      // One byte per key; 32-bit words.
      {"TRIP_DATA3", "255", rt::TRIP_DATA, 3, 1, 255, false},
      {"NAV_SETTINGS0", "-129", rt::NAV_SETTINGS, 0, 1, 0, true},
      {"RND_SUP_0", "31", rt::RADIO_NAV_DATA_SUPPLEMENT, 0, 4, 31, false},
      {"RND_2_1", "4294967296", rt::RADIO_NAV_DATA_SETTINGS, 4 * (2 * 6 + 1), 4, 16, true},
      // Map display fields within their 5 bits (a wider value is masked, as the bad values above
      // show), and the track-history length.
      {"MAP2RangeIndex", "20", rt::MAP_PAGE_SETTINGS, 2 * 12 + 7, 1, 20, false},
      {"MAP0TrackHistoryLength", "4294967295", rt::MAP_PAGE_SETTINGS, 0, 4, 0xFFFFFFFF, false},
      {"NAVTrackHistoryLength", "4294967296", rt::NAV_PAGE_SETTINGS, 0, 4, 600000, true},
      // The system configuration: unsigned bytes and words, the baro in hundredths, the floats.
      {"SysModeTypebrightness", "1", kSys, 22, 1, 1, false},
      {"SysModeTypemsg_tone", "256", kSys, 23, 1, 0, true},
      {"SysModeTypeship_icon", "-1", kSys, 24, 1, 0, true},
      {"SysModeTypefuel_low", "65535", kSys, 20, 2, 65535, false},
      {"SysModeTypevfr_squawk", "65536", kSys, 25, 2, 640, true},
      {"SysModeTypemagvar", "-1", kSys, 6, 2, 0, true},
      {"SysModeTypebaro", "16777216", kSys, 0, 4, bits(167772.16f), false},
      {"SysModeTypebaro", "-16777217", kSys, 0, 4, bits(29.92f), true},
      {"SysModeTypebaro", "3000000000", kSys, 0, 4, bits(29.92f), true},
      {"SysModeTypefuel_full", "2147483647", kSys, 12, 4, bits(2147483648.0f), false},
      {"SysModeTypefuel_full", "-2147483648", kSys, 12, 4, bits(-2147483648.0f), false},
      {"SysModeTypefuel_full", "2147483648", kSys, 12, 4, bits(2147483648.0f), false},
      {"SysModeTypefuel_full", "2147483649", kSys, 12, 4, bits(0.0f), true},
      {"SysModeTypefuel_reserve", "3000000000", kSys, 16, 4, bits(0.0f), true},
      {"SysModeTypefuel_reserve", "3e9", kSys, 16, 4, bits(0.0f), true},
      {"SysModeTypemin_bright", "-2147483649", kSys, 27, 4, bits(0.0f), true},
      {"SysModeTypemin_bright", "-0.0", kSys, 27, 4, bits(0.0f), false},  // minus zero is stored as 0
  };
  // Keys repeat in this table, so each case gets its own profile; in a shared one, a value from an
  // earlier row could hide a result.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.text);
    rt::MemoryProfile fresh;
    fresh.writeString("Settings", c.key, c.text);
    warnings.clear();
    restart(&fresh);
    const auto loaded = read(c.element);
    EXPECT_EQ(le(loaded.data() + c.offset, c.bytes), c.loaded);
    // This has to be an ASSERT, since warnings[0] is read just below and would be out of bounds in
    // an empty list.
    ASSERT_EQ(warnings.size(), c.refused ? 1u : 0u);
    if (c.refused) {
      EXPECT_NE(warnings[0].find(std::string(c.key) + "=" + c.text + " is out of range"), std::string::npos)
          << warnings[0];
    }
    // Stored and loaded again: the same bytes, nothing told.
    ASSERT_EQ(rt::E2PromWrite(loaded.data(), c.element), 0);
    // The write has replaced a refused text by the start value, so the second load is expected to
    // be silent even for the refused rows. The warning of the first load must be cleared before
    // that.
    warnings.clear();
    restart(&fresh);
    EXPECT_EQ(read(c.element), loaded);
    // The message after << is evaluated only when the check fails, and then there is a first
    // warning to print.
    EXPECT_TRUE(warnings.empty()) << warnings[0];
  }
}

// A stored value that its field holds but that names nothing (a distance unit 200, a pressure
// unit 9, a layer state 3, a CDI scale 30) gives the field's start value, told once with its key;
// every value that names something loads as it is, without a word. Every setting of a few values
// is swept over the whole range its field holds.
TEST_F(E2Prom, ValuesThatNameNothingGiveTheStartValueToldOnce) {
  // Describes one setting: where it sits in its element, the value it starts with, and the span of
  // numbers to try. The numbers are long long so that negative texts and the full unsigned 32-bit
  // range fit one type.
  struct Field {
    const char* key;
    int element, offset, bytes;
    int shift, width;  // a map display field: its bits of the state word (width 0: whole bytes)
    long long start;
    std::set<long long> named;  // the values that name something
    long long lo, hi;           // the values the field holds
  };
  constexpr int kSys = rt::SYSTEM_CONFIG;
  const std::set<long long> offOn{0, 1}, three{0, 1, 2}, four{0, 1, 2, 3};
  std::set<long long> codes, ranges;
  for (int v = 0; v < 32; ++v) codes.insert(v);
  // Range indexes stop at 20 although five bits hold up to 31, so 21 to 31 fit the field but name
  // nothing and must give 14.
  for (int v = 0; v <= 20; ++v) ranges.insert(v);
  // For a map display field the offset is that of the block's state word, 12 * block + 4, and
  // `shift` picks the bits inside it. Fields with width 0 are compared as whole bytes.
  const Field fields[] = {
      {"SysModeTypepressure_units", kSys, 4, 1, 0, 0, 0, offOn, 0, 255},
      {"SysModeTypemanual_magvar", kSys, 5, 1, 0, 0, 1, offOn, 0, 255},
      {"SysModeTypedistance_units", kSys, 8, 1, 0, 0, 0, three, 0, 255},
      {"SysModeTypealtitude_units", kSys, 9, 1, 0, 0, 0, offOn, 0, 255},
      {"SysModeTypefuel_type", kSys, 10, 1, 0, 0, 0, three, 0, 255},
      {"SysModeTypefuel_units", kSys, 11, 1, 0, 0, 0, {0, 1, 2, 3, 4}, 0, 255},
      {"SysModeTypebrightness", kSys, 22, 1, 0, 0, 0, offOn, 0, 255},
      {"SysModeTypemsg_tone", kSys, 23, 1, 0, 0, 0, four, 0, 255},
      {"SysModeTypeship_icon", kSys, 24, 1, 0, 0, 0, four, 0, 255},
      {"SysModeTypefd_enable_airspacealerts", kSys, 31, 2, 0, 0, 0, offOn, 0, 65535},
      {"MAX_CDI_FSD", rt::MAX_CDI_FSD, 0, 1, 0, 0, 20, {3, 10, 20}, -128, 255},
      {"AUTOSWITCH_CDI", rt::AUTOSWITCH_CDI, 0, 1, 0, 0, 1, offOn, -128, 255},
      {"ENABLE_WAAS", rt::ENABLE_WAAS, 0, 1, 0, 0, 1, offOn, -128, 255},
      {"XPDR_AUTO", rt::XPDR_AUTO, 0, 1, 0, 0, 0, offOn, -128, 255},
      {"NAV_SETTINGS0", rt::NAV_SETTINGS, 0, 1, 0, 0, 0, three, -128, 255},
      {"NAV_SETTINGS1", rt::NAV_SETTINGS, 1, 1, 0, 0, 0, three, -128, 255},
      {"RND_0_0", rt::RADIO_NAV_DATA_SETTINGS, 0, 4, 0, 0, 24, codes, -300, 300},
      {"RND_3_4", rt::RADIO_NAV_DATA_SETTINGS, 4 * 22, 4, 0, 0, 25, codes, -300, 300},
      {"RND_SUP_5", rt::RADIO_NAV_DATA_SUPPLEMENT, 4 * 5, 4, 0, 0, 24, codes, -300, 300},
      {"MAP0AirportsDisplayState", rt::MAP_PAGE_SETTINGS, 4, 4, 0, 2, 1, three, -8, 8},
      {"MAP1VORsDisplayState", rt::MAP_PAGE_SETTINGS, 12 + 4, 4, 2, 2, 1, three, -8, 8},
      {"MAP2NDBsDisplayState", rt::MAP_PAGE_SETTINGS, 24 + 4, 4, 4, 2, 1, three, -8, 8},
      {"MAP3IntersectsDisplayState", rt::MAP_PAGE_SETTINGS, 36 + 4, 4, 6, 2, 1, three, -8, 8},
      {"NAVUserWptsDisplayState", rt::NAV_PAGE_SETTINGS, 4, 4, 8, 2, 1, three, -8, 8},
      {"MAP0AirspaceDisplayState", rt::MAP_PAGE_SETTINGS, 4, 4, 10, 2, 1, three, -8, 8},
      {"MAP1LoAirwayDisplayState", rt::MAP_PAGE_SETTINGS, 12 + 4, 4, 12, 2, 0, three, -8, 8},
      {"NAVHiAirwayDisplayState", rt::NAV_PAGE_SETTINGS, 4, 4, 14, 2, 0, three, -8, 8},
      {"MAP2NavDataDisplayState", rt::MAP_PAGE_SETTINGS, 24 + 4, 4, 20, 2, 0, offOn, -8, 8},
      {"NAVSelDataDisplayState", rt::NAV_PAGE_SETTINGS, 4, 4, 22, 2, 0, offOn, -8, 8},
      {"MAP3RangeIndex", rt::MAP_PAGE_SETTINGS, 36 + 4, 4, 24, 5, 14, ranges, -40, 80},
      {"NAVRangeIndex", rt::NAV_PAGE_SETTINGS, 4, 4, 24, 5, 14, ranges, -40, 80},
  };
  for (const Field& f : fields) {
    // Every value of the narrow fields; of a 16-bit one its first 300 values, then every 61st, and
    // its last.
    std::vector<long long> values;
    // For a span of 0 to 65535 this gives 0 to 300 in steps of one, then 361, 422 and so on up to
    // 65509. The next line adds 65535, which the step of 61 passes over.
    for (long long v = f.lo; v <= f.hi; v += v - f.lo < 300 ? 1 : 61) values.push_back(v);
    if (values.back() != f.hi) values.push_back(f.hi);
    for (const long long v : values) {
      SCOPED_TRACE(std::string(f.key) + "=" + std::to_string(v));
      // This local profile hides the fixture's stored() helper inside the loop. It is new for each
      // value, so nothing carries over from the value before.
      rt::MemoryProfile stored;
      stored.writeString("Settings", f.key, std::to_string(v));
      warnings.clear();
      restart(&stored);
      const auto b = read(f.element);
      uint32_t loaded = le(b.data() + f.offset, f.bytes);
      // A map display field keeps its width's low bits (told when the value is wider).
      long long taken = v;
      bool wider = false;
      if (f.width) {
        // Index 40 masks to 8, which names a range, so 8 is loaded and the excess bits are
        // reported. Index -40 is 0xFFFFFFD8 as an unsigned word and masks to 24, which names
        // nothing, so the field falls back to 14.
        const uint32_t mask = (1u << f.width) - 1u;
        loaded = loaded >> f.shift & mask;
        taken = static_cast<long long>(static_cast<uint32_t>(v) & mask);
        wider = v < 0 || v > static_cast<long long>(mask);
      } else if (v < 0) {
        // For one byte -1 becomes -1 + 256 = 255, and for four bytes -300 becomes 4294966996. This
        // matches what le() yields for the same bytes, and none of these twins is in a `named`
        // set.
        taken = v + (1LL << (8 * f.bytes));  // a signed byte is its unsigned twin
      }
      const bool named = f.named.count(taken) != 0;
      ASSERT_EQ(static_cast<long long>(loaded), named ? taken : f.start);
      // A value that is both too wide and without a name must still give one warning, not two. In
      // that case the check below wants the "none of its values" wording, with the number as it
      // was written in the profile and not the masked one.
      ASSERT_EQ(warnings.size(), named && !wider ? 0u : 1u);
      if (!named) {
        ASSERT_NE(warnings[0].find(std::string(f.key) + "=" + std::to_string(v) + " is none of its values"),
                  std::string::npos)
            << warnings[0];
      }
    }
  }
}

TEST_F(E2Prom, ElementNumbersOutsideTheTableGiveAStatusAndTouchNothing) {
  uint8_t buffer[8];
  // The pattern serves as a tripwire: after all the calls below the eight bytes must still be
  // 0xA5.
  std::memset(buffer, 0xA5, sizeof buffer);
  EXPECT_EQ(rt::E2PromRead(buffer, rt::MODEL_ID), rt::E2_BAD_ELEMENT) << "before E2PromInit";
  restart(&profile);
  // 67 is the first number past the table. The extreme integers would expose a range check that
  // does arithmetic on the number before comparing it.
  for (int n : {67, 255, 1000, -1, INT_MIN, INT_MAX}) {
    EXPECT_EQ(rt::E2PromRead(buffer, n), rt::E2_BAD_ELEMENT) << n;
    EXPECT_EQ(rt::E2PromWrite(buffer, n), rt::E2_BAD_ELEMENT) << n;
    EXPECT_EQ(rt::e2ElementLoad(n, buffer), rt::E2_BAD_ELEMENT) << n;
    EXPECT_EQ(rt::e2ElementSave(n, buffer), rt::E2_BAD_ELEMENT) << n;
    EXPECT_EQ(rt::E2PromSize(n), 0) << n;
    EXPECT_EQ(rt::E2PromName(n), nullptr) << n;
    // No status is looked at here; the unchanged buffer checked after the loop is the evidence.
    rt::E2PromDefine(n, "X", 4, buffer, 0);
  }
  for (uint8_t b : buffer) EXPECT_EQ(b, 0xA5);
  // The element number is valid this time, and the missing destination alone leads to the same
  // status.
  EXPECT_EQ(rt::E2PromRead(nullptr, rt::MODEL_ID), rt::E2_BAD_ELEMENT);
}

TEST_F(E2Prom, WithoutAProfileEveryElementStartsFromItsStartValue) {
  // A null profile is a valid argument: the start succeeds, and reads and writes work in memory.
  // With nowhere to store, the 7000 is gone after the second start.
  restart(nullptr);
  const uint16_t squawk = 7000;
  EXPECT_EQ(rt::E2PromWrite(&squawk, rt::XPDR_SQUAWK), 0);
  EXPECT_EQ(le(read(rt::XPDR_SQUAWK).data(), 2), 7000u);
  restart(nullptr);
  EXPECT_EQ(le(read(rt::XPDR_SQUAWK).data(), 2), 1200u);
}

// After a failed load the restore step raises the element's configuration flag, also for the
// elements it does not write back (the serial number and the CDI and VDI calibrations among them).
TEST_F(E2Prom, AFailedLoadRaisesTheElementsConfigurationFlag) {
  constexpr uint32_t kFailure = rt::E2_CONFIG_FAILURE, kCorrupt = rt::E2_CONFIG_CORRUPT, kError = rt::E2_CONFIG_ERROR;
  struct Case {
    std::set<int> failing;
    uint32_t flags;
  };
  // Flags of several failing elements are combined with OR, as the last row shows. The row with
  // five elements and flags 0 covers those whose failure raises no flag at all.
  const Case cases[] = {
      {{}, 0},
      {{rt::SERIAL_NUMBER}, kFailure},
      {{rt::CDI_CAL}, kFailure},
      {{rt::VDI_CAL}, kFailure},
      {{rt::BARO_CORR}, kCorrupt},
      {{rt::SERIAL_PORTS}, kCorrupt},
      {{rt::ARINC_INPUT_SDI}, kCorrupt},
      {{rt::VOLUMES}, kError},
      {{rt::SYSTEM_CONFIG}, kError},
      {{rt::ENABLE_WAAS}, kError},
      {{rt::INDICATOR_TYPE, rt::RESOLVER_CAL_UNUSED, rt::GND_MAINT_PAD, rt::OWNERS_NAME_UNUSED, rt::AMA_VOLUME}, 0},
      {{rt::SERIAL_NUMBER, rt::BARO_HIGH_CAL, rt::XPDR_AUTO}, kFailure | kCorrupt | kError},
  };
  rt::E2PromSetLoadFaultHook(failLoad);
  for (const Case& c : cases) {
    failingLoads = c.failing;
    // The flags have to start from zero at each restart; bits left over from the previous row
    // would break the next comparison.
    restart(&profile);
    EXPECT_EQ(rt::E2PromConfigFlags(), c.flags) << "first failing element " << (c.failing.empty() ? -1 : *c.failing.begin());
  }
}

// The restore step writes the factory value of a failed element back to the store, except for
// the elements that are never written back: those keep what the store holds and read with the
// failed status.
TEST_F(E2Prom, TheRestoreStepWritesFactoryValuesBackExceptForTheElementsItSkips) {
  // A first start with working loads puts known values into the profile. The fault hook is
  // installed after that, so the second start fails on elements that do have stored text.
  restart(&profile);
  const char serial[10] = {'S', 'N', '1', '2', '3', '4', '5', '6', '7', '8'};
  const uint16_t squawk = 7000;
  ASSERT_EQ(rt::E2PromWrite(serial, rt::SERIAL_NUMBER), 0);
  ASSERT_EQ(rt::E2PromWrite(&squawk, rt::XPDR_SQUAWK), 0);
  const std::string storedSerial = stored("SERIAL_NUMBER");

  rt::E2PromSetLoadFaultHook(failLoad);
  // Three outcomes are compared: the serial number is skipped, the serial ports are restored in
  // memory, and the squawk is restored and also written back over its stored "7000".
  failingLoads = {rt::SERIAL_NUMBER, rt::SERIAL_PORTS, rt::XPDR_SQUAWK};
  restart(&profile);
  uint8_t serialNow[10];
  std::memset(serialNow, 0xEE, sizeof serialNow);
  // Even with status 1 the read fills the buffer: the 0xEE bytes must have turned into zeros, not
  // into the stored serial number. The read() helper would fail here, as it expects status 0.
  EXPECT_EQ(rt::E2PromRead(serialNow, rt::SERIAL_NUMBER), 1) << "not restored: the failed status stays";
  EXPECT_EQ(std::vector<uint8_t>(serialNow, serialNow + 10), std::vector<uint8_t>(10, 0));
  EXPECT_EQ(stored("SERIAL_NUMBER"), storedSerial) << "the stored serial number is not overwritten";
  // A failed load gives this factory table, whereas a start with no stored key gives 32 zeros. The
  // two kinds of default are separate.
  EXPECT_EQ(read(rt::SERIAL_PORTS), (std::vector<uint8_t>{3, 7, 2, 7, 2, 4, 2, 4, 1, 4, 1, 4, 0, 0, 0, 0,
                                                            3, 4, 1, 4, 1, 4, 1, 4, 0, 0, 0, 0, 1, 1, 0, 0}));
  EXPECT_EQ(le(read(rt::XPDR_SQUAWK).data(), 2), 1200u);
  EXPECT_EQ(stored("XPDR_SQUAWK"), "1200");
}

TEST_F(E2Prom, ConsoleCommands) {
  restart(&profile);
  char out[16384];
  // Returns the answer as a copy, so a result stays valid when the next command overwrites `out`.
  auto run = [&](const char* line) {
    rt::E2PromConsole(line, out, sizeof out);
    return std::string(out);
  };
  // A line of the listing holds the element number, its address, its size and its name. The second
  // query is in lower case to show that command words ignore case.
  EXPECT_NE(run("INFO").find(" 35) 2758   36 OWNERS_NAME_UNUSED\r\n"), std::string::npos);
  EXPECT_NE(run("info").find(" 66) 3213    1 ENABLE_WAAS\r\n"), std::string::npos);
  EXPECT_NE(run("HELP").find("CORRUPT   [ALL]         Corrupt user setups or ALL contents\r\n"), std::string::npos);

  // SET: hexadecimal pairs from the right, stored from the last byte backwards.
  EXPECT_EQ(run("SET 42 1A2B"), "");
  EXPECT_EQ(read(rt::XPDR_SQUAWK), (std::vector<uint8_t>{0x1A, 0x2B}));
  EXPECT_EQ(stored("XPDR_SQUAWK"), std::to_string(0x2B1A)) << "stored at once";
  // An odd digit count leaves a single digit for the leftmost pair: BC, then 0A. Bytes that get no
  // digits become zero.
  EXPECT_EQ(run("set 12 ABC"), "");
  EXPECT_EQ(read(rt::BARO_CORR), (std::vector<uint8_t>{0, 0, 0x0A, 0xBC}));
  // Filling from the right keeps 56 for the single byte and drops 1234 without an error.
  EXPECT_EQ(run("SET 43 123456"), "") << "more digits than the element holds";
  EXPECT_EQ(read(rt::XPDR_AUTO), std::vector<uint8_t>{0x56});
  // The value after the dash starts from 0x55: 0x55 ^ 0x1A = 0x4F, and 0x4F ^ 0x2B = 0x64.
  EXPECT_EQ(run("VIEW 42"), "EEPROM: 1A 2B - 64 00\r\n");  // 0x55 ^ 0x1A ^ 0x2B

  const std::string longView = run("VIEW 25");
  // "EEPROM: " is 8 characters and a byte takes 3, so 64 bytes make 8 + 192 = 200. The other two
  // characters are the line end.
  EXPECT_EQ(longView.size(), 200u + 2) << "stops once the line reaches 200 characters, no check";
  EXPECT_EQ(longView.find(" - "), std::string::npos);

  // Clearing writes zeros and not the start value 1200, and the zero reaches the profile too.
  EXPECT_EQ(run("CLEAR 42"), "");
  EXPECT_EQ(read(rt::XPDR_SQUAWK), (std::vector<uint8_t>{0, 0}));
  EXPECT_EQ(stored("XPDR_SQUAWK"), "0");

  struct Case {
    const char* line;
    const char* answer;
  };
  // A missing argument, a malformed one and an element number outside the table have separate
  // answers. SET has two usage texts, depending on whether the value is absent or is not
  // hexadecimal.
  const Case cases[] = {
      {"", "No Command."},
      {"FOO", "\n\rCommand 'FOO' is not recognized - enter 'HELP' for help\n\r"},
      {"VIEW", "Bad parameter in command VIEW\n\rUsage: view <item num>\r\n"},
      {"VIEW 67", "Undefined Element\r\n"},
      {"CLEAR", "Bad parameter in command CLEAR\n\rUsage: clear <item num>\r\n"},
      {"SET 42", "Bad parameter in command SET\n\rUsage: set <item num> <value>\r\n"},
      {"SET 42 XZ", "Bad parameter in command SET\n\rUsage: set <item num> <hex value>\r\n"},
      {"SET 99 12", "Undefined Element\r\n"},
      {"STORE", "EEPROM Stored\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.line), c.answer) << c.line;

  // RESET clears everything but the serial number and the power-up count and time.
  const uint32_t count = 1234;
  // A recognisable count is written first, because an untouched zero could not show whether RESET
  // had spared it.
  rt::E2PromWrite(&count, rt::POWERUP_COUNT);
  run("RESET");
  EXPECT_EQ(le(read(rt::POWERUP_COUNT).data(), 4), 1234u);
  EXPECT_EQ(read(rt::SERIAL_NUMBER), std::vector<uint8_t>(10, ' '));
  // Zero and not the start value 128: RESET clears the element instead of restoring its default,
  // and the stored map keys follow.
  EXPECT_EQ(le(read(rt::MODEL_ID).data(), 2), 0u);
  EXPECT_EQ(stored("MAP3RangeIndex"), "0");

  // A small answer buffer is cut, and terminated.
  char tiny[8];
  // Seven characters and the terminating zero fill the eight bytes. strlen would read past the
  // array if the terminator were left out.
  rt::E2PromConsole("HELP", tiny, sizeof tiny);
  EXPECT_EQ(std::strlen(tiny), 7u);
}

}  // namespace
