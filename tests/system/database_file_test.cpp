// Damaged copies of the sample database through the whole unit: one flipped bit of the header's
// directory length or of the CRC row's type byte leaves the directory without its CRC row, and the
// unit refuses the file as it refuses a failed check. The sample is built with its directory last
// and the CRC row last in it (9-byte rows).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "../support/temp_dir.h"
#include "driver/sim_driver.h"
#include "driver/text_finder.h"

namespace sim {
namespace {

TEST(DamagedDatabase, AFlippedBitThatDropsTheCrcRowIsRefusedOnTheStartUpPage) {
  const std::filesystem::path sample(NAVSIM_SAMPLE_DATABASE);
  if (!std::filesystem::exists(sample)) GTEST_SKIP() << "the sample database has not been built";
  std::ifstream in(sample, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 18u);
  const std::size_t crcRow = bytes.size() - 9;
  ASSERT_EQ(bytes[crcRow], 2) << "the CRC row ends the file";
  ASSERT_EQ(bytes[5] & 1, 1) << "an odd directory length (21 rows): bit 0 shortens it by one byte";

  struct Case {
    const char* what;
    std::size_t at;
    uint8_t flip;
  };
  const Case cases[] = {
      {"the header's directory length, bit 0 (the CRC row is cut off)", 5, 0x01},
      {"the CRC row's type byte 2 -> 0", crcRow, 0x02},
      {"the CRC row's type byte 2 -> 0x82", crcRow, 0x80},
  };
  const std::filesystem::path dir = testsupport::FreshTempDir("navsim-damaged-db");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> b = bytes;
    b[c.at] ^= c.flip;
    const std::filesystem::path file = dir / "damaged.bin";
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(b.data()),
                                                                  static_cast<std::streamsize>(b.size()));
    SimOptions o;
    o.database = file;
    o.drive = dir / "drive";
    SimDriver d(o);
    ASSERT_TRUE(waitForText(d, "DB Invalid - Press CLR", 120'000)) << describeScreenTexts(d.frame());
    EXPECT_TRUE(textOnScreen(d.frame(), "Missing or Corrupt"));
    EXPECT_FALSE(textOnScreen(d.frame(), "DB Effective Dates"));
    d.key("CLR");
    // Start-up ends; the manual magnetic variation is posted in place of the database's.
    EXPECT_TRUE(waitForText(d, "Using Manual", 5'000)) << describeScreenTexts(d.frame());
    EXPECT_FALSE(textOnScreen(d.frame(), "Database not Current"));
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace sim
