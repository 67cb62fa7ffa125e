#include "runtime/port/db_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/port/fs_port.h"
#include "support/file_io.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

using testsupport::WriteFile;

void put32(Bytes& b, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

struct Row {
  uint8_t type;
  uint32_t offset;
  uint32_t length;
};

// A small database image: header, section data at 16.., directory at 64.
Bytes image(const std::vector<Row>& rows, std::size_t size = 256) {
  Bytes b(size, 0);
  const uint32_t dir = 64;
  put32(b, 1, dir);
  put32(b, 5, static_cast<uint32_t>(rows.size() * 9));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::size_t at = dir + i * 9;
    b[at] = rows[i].type;
    put32(b, at + 1, rows[i].offset);
    put32(b, at + 5, rows[i].length);
  }
  // Section 10 (identification) at 16, sections 12 and 13 (dates) at 20 and 24.
  const uint8_t ident[3] = {'X', 'Y', 7};
  std::memcpy(&b[16], ident, 3);
  const uint8_t first[4] = {0xD8, 0x07, 3, 14}, last[4] = {0xD8, 0x07, 4, 11};
  std::memcpy(&b[20], first, 4);
  std::memcpy(&b[24], last, 4);
  return b;
}

const std::vector<Row> kGoodRows = {{10, 16, 3}, {12, 20, 4}, {13, 24, 4}, {2, 0x12345678, 0}, {3, 28, 2}};

std::vector<std::string> messages;
void captureMessage(const char* line) { messages.emplace_back(line); }

class DbMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = testsupport::FreshTempDir("navsim-dbmap");
    drive = root / "drive";
    assets = root / "assets";
    rt::fsSetDirectories(drive, assets);
    rt::dbSetFile({});
    rt::dbMapReset();
    messages.clear();
    rt::fsSetMessageHook(captureMessage);
  }
  void TearDown() override {
    rt::dbSetFile({});
    rt::dbMapReset();
    rt::fsSetMessageHook(nullptr);
    rt::fsSetDirectories({}, {});
    fs::remove_all(root);
  }
  void expectNoDatabase() {
    EXPECT_FALSE(rt::dbPresent());
    EXPECT_EQ(rt::dbNoDatabaseFlag(), 1u);
    EXPECT_TRUE(rt::dbSearchDone());
    EXPECT_EQ(rt::dbImageSize(), 0u);
    EXPECT_EQ(rt::dbPtr(0), nullptr);
    // Offsets resolve into the zero-filled placeholder, which covers the header.
    const uint8_t* header = rt::dbOffsetToPtr(0);
    ASSERT_NE(header, nullptr);
    EXPECT_TRUE(std::all_of(header, header + 9, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(rt::dbRange(0, 9), header);
    EXPECT_EQ(rt::dbRange(0, rt::kDbPlaceholderBytes + 1), nullptr);
    EXPECT_EQ(rt::dbDiscovery().year, 0);
    ASSERT_NE(rt::dbUserWaypointBlock(), nullptr) << "the user waypoint block is made in every case";
  }
  fs::path root, drive, assets;
};

TEST_F(DbMapTest, AGivenFileIsMappedAndItsDirectoryValuesCopied) {
  const Bytes db = image(kGoodRows);
  WriteFile(root / "nav.bin", db);
  rt::dbSetFile(root / "nav.bin");
  rt::findDatabase();
  ASSERT_TRUE(rt::dbPresent());
  EXPECT_EQ(rt::dbNoDatabaseFlag(), 0u);
  EXPECT_TRUE(rt::dbSearchDone());
  EXPECT_EQ(rt::dbMappedFile(), root / "nav.bin");
  ASSERT_EQ(rt::dbImageSize(), db.size());
  EXPECT_EQ(std::memcmp(rt::dbPtr(0), db.data(), db.size()), 0);
  EXPECT_EQ(rt::dbOffsetToPtr(64), rt::dbPtr(64));
  EXPECT_EQ(rt::dbRange(250, 6), rt::dbPtr(250));
  EXPECT_EQ(rt::dbRange(250, 7), nullptr);
  EXPECT_EQ(rt::dbRange(UINT64_MAX, 2), nullptr);

  const rt::DbDiscovery& d = rt::dbDiscovery();
  EXPECT_EQ(d.year, 1960);
  EXPECT_EQ(d.filePresent, 1u);
  EXPECT_EQ(d.crcRow, 1u);
  EXPECT_EQ(d.reserved, 0u);
  EXPECT_EQ(Bytes(d.identification, d.identification + 3), (Bytes{'X', 'Y', 7}));
  EXPECT_EQ(Bytes(d.firstDay, d.firstDay + 4), (Bytes{0xD8, 0x07, 3, 14}));
  EXPECT_EQ(Bytes(d.lastDay, d.lastDay + 4), (Bytes{0xD8, 0x07, 4, 11}));

  Bytes info(rt::kDbInfoBytes, 0xAA);
  rt::dbDiscoveryToInfo(info.data());
  EXPECT_EQ(Bytes(info.begin(), info.begin() + 3), (Bytes{'X', 'Y', 7}));
  EXPECT_EQ(info[3], 0xAA) << "bytes the discovery does not fill are left alone";
  EXPECT_EQ(Bytes(info.begin() + 17, info.begin() + 25), (Bytes{1, 0, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(Bytes(info.begin() + 29, info.begin() + 37), (Bytes{0xD8, 0x07, 3, 14, 0xD8, 0x07, 4, 11}));
  EXPECT_EQ(Bytes(info.begin() + 37, info.begin() + 41), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(Bytes(info.begin() + 45, info.begin() + 47), (Bytes{0xA8, 0x07}));

  const uint8_t* block = rt::dbUserWaypointBlock();
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block[0], 0);
  EXPECT_EQ(block[rt::kUserWaypointBlockBytes - 1], 0);
  EXPECT_TRUE(messages.empty());

  rt::dbUnmap();
  EXPECT_FALSE(rt::dbPresent());
  EXPECT_EQ(rt::dbPtr(0), nullptr);
  EXPECT_EQ(rt::dbUserWaypointBlock(), nullptr);
}

TEST_F(DbMapTest, WithoutAFileTheSearchLooksInTheDatabaseFolders) {
  rt::findDatabase();
  expectNoDatabase();
  EXPECT_TRUE(messages.empty()) << "no database is no error";

  // The assets' folder is used when the drive has none; the first name in order wins.
  WriteFile(assets / "Database" / "sample.bin", image(kGoodRows));
  WriteFile(drive / "Database" / "readme.txt", {1, 2, 3});
  rt::findDatabase();
  ASSERT_TRUE(rt::dbPresent());
  EXPECT_EQ(rt::dbMappedFile(), assets / "Database" / "sample.bin");

  WriteFile(drive / "Database" / "b.BIN", image(kGoodRows));
  WriteFile(drive / "Database" / "a.bix", image(kGoodRows, 300));
  rt::findDatabase();
  ASSERT_TRUE(rt::dbPresent());
  EXPECT_EQ(rt::dbMappedFile(), drive / "Database" / "a.bix");
  EXPECT_EQ(rt::dbImageSize(), 300u);
}

TEST_F(DbMapTest, DamagedTruncatedOrForeignFilesAreNoDatabase) {
  struct Case {
    const char* what;
    Bytes contents;
    const char* message;  // the beginning of the line told to the user
  };
  Bytes foreign(200, 'x');
  Bytes noDirectory = image(kGoodRows);
  put32(noDirectory, 1, 0);
  Bytes truncated = image(kGoodRows);
  truncated.resize(64 + 9 * 3);  // the directory runs past the end
  Bytes farSection = image({{10, 16, 3}, {12, 5000, 4}});
  Bytes shortSection = image({{10, 254, 3}});  // the 3 bytes read run past the end
  Bytes hugeDirectory = image(kGoodRows);
  put32(hugeDirectory, 5, 0xFFFFFFF0u);
  const Case cases[] = {
      {"empty", {}, "Problem with CreateFileMapping"},
      {"shorter than a header", {0, 64, 0}, "The database file"},
      {"foreign", foreign, "The database file"},
      {"no directory", noDirectory, "The database file"},
      {"truncated directory", truncated, "The database file"},
      {"section beyond the end", farSection, "The database file"},
      {"section read beyond the end", shortSection, "The database file"},
      {"directory length overflows", hugeDirectory, "The database file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    messages.clear();
    WriteFile(root / "bad.bin", c.contents);
    rt::dbSetFile(root / "bad.bin");
    rt::findDatabase();
    expectNoDatabase();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind(c.message, 0), 0u) << messages[0];
  }
  messages.clear();
  rt::dbSetFile(root / "missing.bin");
  rt::findDatabase();
  expectNoDatabase();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("Problem with CreateFile:", 0), 0u) << messages[0];
  fs::create_directories(root / "dir.bin");
  rt::dbSetFile(root / "dir.bin");
  rt::findDatabase();
  expectNoDatabase();
}

TEST_F(DbMapTest, RowsBeyondTheDirectoryReachAreNotFollowed) {
  // 7282 rows: the last starts at byte 65529 and does not fit the 16-bit walk, so its offset
  // (outside the file) is never looked at.
  std::vector<Row> rows(7281, Row{1, 0, 0});
  rows.push_back(Row{12, 0xFFFFFF00u, 4});
  Bytes db = image(rows, 64 + rows.size() * 9);
  WriteFile(root / "big.bin", db);
  rt::dbSetFile(root / "big.bin");
  rt::findDatabase();
  EXPECT_TRUE(rt::dbPresent());
  EXPECT_TRUE(messages.empty());
  rows[7280] = Row{12, 0xFFFFFF00u, 4};  // the last row within reach is followed
  WriteFile(root / "big.bin", image(rows, 64 + rows.size() * 9));
  rt::findDatabase();
  EXPECT_FALSE(rt::dbPresent());
}

TEST_F(DbMapTest, MapAndUnmapAFileDirectly) {
  WriteFile(root / "f.bin", {1, 2, 3, 4, 5});
  int fd = -1;
  std::size_t size = 0;
  const uint8_t* view = rt::mapFileReadOnly((root / "f.bin").c_str(), &fd, &size);
  ASSERT_NE(view, nullptr);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(Bytes(view, view + 5), (Bytes{1, 2, 3, 4, 5}));
  EXPECT_EQ(rt::unmapFile(view, fd, size), 1);
  EXPECT_EQ(rt::unmapFile(nullptr, 12345, 0), 0) << "a descriptor that is not open";
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_EQ(rt::mapFileReadOnly(nullptr, &fd, &size), nullptr);
  EXPECT_EQ(fd, -1);
}

}  // namespace
