#include "runtime/port/db_map.h"

#include <fcntl.h>
#include <pthread.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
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

// A small database image as the builder lays it out: header, section data at 16.., the directory
// last, ending the image (at 64 when the rows fill the rest).
Bytes image(const std::vector<Row>& rows, std::size_t size = 256) {
  Bytes b(size, 0);
  const uint32_t dir = static_cast<uint32_t>(std::max<std::size_t>(64, size - rows.size() * 9));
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
  truncated.resize(truncated.size() - 9 * 2);  // the directory runs past the end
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

// Waits until `done` holds for the search on `thread`; "" then, or what it does instead: it spent
// more than 10 s of processor time (it spins), or none for 10 s (it waits for ever).
std::string searchIsStuck(std::thread& thread, const std::atomic<bool>& done) {
  clockid_t clock;
  if (::pthread_getcpuclockid(thread.native_handle(), &clock) != 0) return "";
  const auto cpu = [&] {
    timespec t{};
    ::clock_gettime(clock, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
  };
  auto spent = cpu();
  auto moved = std::chrono::steady_clock::now();
  while (!done) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (done) break;
    const auto now = cpu();
    if (now > std::chrono::seconds(10)) return "more than 10 s of processor time";
    if (now != spent) {
      spent = now;
      moved = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - moved > std::chrono::seconds(10)) {
      return "no processor time for 10 s";
    }
  }
  return "";
}

// What a --database option may name besides a database file: a FIFO nobody writes, a device that
// never ends, a folder, a socket, a path that cannot be opened, a file whose directory reaches past
// the largest database (sparse: it takes no room on the disk, but read it would take all memory).
// Each is refused at once with one line, and the unit runs without a database.
TEST_F(DbMapTest, WhatIsNoDatabaseFileIsRefusedAtOnceWithOneLine) {
  const fs::path sockets = testsupport::SocketTempDir("navsim-dbmap");
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = (sockets / "db.bin").string();
  ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);

  ASSERT_EQ(::mkfifo((root / "fifo.bin").c_str(), 0600), 0);
  fs::create_directories(root / "folder.bin");
  fs::create_symlink(root / "loop-b.bin", root / "loop-a.bin");
  fs::create_symlink(root / "loop-a.bin", root / "loop-b.bin");
  WriteFile(root / "plain", image(kGoodRows));
  // A sparse file whose header puts a directory of one row so that it ends at `dirEnd`.
  auto sparse = [&](const char* name, uint64_t size, uint64_t dirEnd) {
    const fs::path file = root / name;
    Bytes header(9, 0);
    put32(header, 1, static_cast<uint32_t>(dirEnd - 9));
    put32(header, 5, 9);
    WriteFile(file, header);
    EXPECT_EQ(::truncate(file.c_str(), static_cast<off_t>(size)), 0) << file;
    return file;
  };
  constexpr uint64_t kPast = rt::kDbMaxFileBytes + 1;
  struct Case {
    const char* what;
    fs::path file;
    const char* told;  // the beginning of the line
    const char* why;   // in the line
  };
  const std::vector<Case> cases = {
      {"a FIFO nobody writes", root / "fifo.bin", "Problem with CreateFileMapping:", "not a regular file"},
      {"a device that never ends", "/dev/zero", "Problem with CreateFileMapping:", "not a regular file"},
      {"a device of random bytes", "/dev/urandom", "Problem with CreateFileMapping:", "not a regular file"},
      {"a folder", root / "folder.bin", "Problem with CreateFileMapping:", "not a regular file"},
      {"a socket", socketPath, "Problem with CreateFile:", ""},
      {"a symbolic link loop", root / "loop-a.bin", "Problem with CreateFile:", ""},
      {"a path through a file", root / "plain" / "nav.bin", "Problem with CreateFile:", ""},
      {"a directory ending one byte past the largest database", sparse("over.bin", kPast, kPast),
       "Problem with CreateFileMapping:", "larger than a database can be"},
      {"8 GiB, the directory at its end", sparse("8g.bin", uint64_t{8} << 30, 0xFFFFFFFFu),
       "Problem with CreateFileMapping:", "larger than a database can be"},
      {"1 TiB, the directory past the largest database", sparse("1t.bin", uint64_t{1} << 40, kPast),
       "Problem with CreateFileMapping:", "larger than a database can be"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!fs::exists(fs::symlink_status(c.file)) && std::string(c.told) != "Problem with CreateFile:") continue;
    messages.clear();
    rt::dbSetFile(c.file);
    // The search on a thread of its own, judged by what it does, not by how long a loaded
    // machine lets it take: a reader that spins on an endless device spends processor time, one
    // stuck on the FIFO spends none.
    std::atomic<bool> found{false};
    std::thread search([&] {
      rt::findDatabase();
      found = true;
    });
    const std::string stuck = searchIsStuck(search, found);
    if (!stuck.empty()) {
      ADD_FAILURE() << "still reading: " << stuck;
      // Let a reader stuck on the FIFO go: a writer comes and goes.
      const int fd = ::open((root / "fifo.bin").c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
    search.join();
    expectNoDatabase();
    ASSERT_EQ(messages.size(), 1u) << testing::PrintToString(messages);
    EXPECT_EQ(messages[0].rfind(c.told, 0), 0u) << messages[0];
    EXPECT_NE(messages[0].find(c.why), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find(c.file.string()), std::string::npos) << messages[0];
  }
  ::close(listener);
  fs::remove_all(sockets);
}

// Bytes this process has read from files so far (read and pread alike).
uint64_t bytesReadSoFar() {
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

// A large sparse file whose header is no database header is refused by its header alone: one line,
// no database, and the rest of the file is never read. Every damage the header can carry: a first
// byte other than 0 (each bit set, and all), no directory, a directory that ends past the file (by one byte and by far,
// from every kind of start). A sound header is read whole, which shows the measure works.
TEST_F(DbMapTest, ABadHeaderIsRefusedBeforeTheFileIsRead) {
  const fs::path file = root / "sparse.bin";
  constexpr uint32_t kSize = 32u << 20;
  struct Header {
    std::string what;
    uint8_t first;
    uint32_t dirKey, dirLength;
    const char* why;
  };
  std::vector<Header> headers;
  for (const unsigned b : {0x01u, 0x02u, 0x04u, 0x08u, 0x10u, 0x20u, 0x40u, 0x80u, 0xFFu})
    headers.push_back({"first byte " + std::to_string(b), static_cast<uint8_t>(b), 64, 9, "not a database header"});
  for (const uint32_t length : {0u, 1u, 9u, kSize, 0xFFFFFFFFu})
    headers.push_back({"no directory, length " + std::to_string(length), 0, 0, length, "names no directory"});
  for (const uint32_t key : {1u, 9u, kSize / 2, kSize - 1, kSize, kSize + 1, 0xFFFFFFFFu}) {
    const uint32_t justPast = key <= kSize ? kSize - key + 1 : 0;
    for (const uint32_t length : {justPast, justPast + 8, 0xFFFFFFFFu})
      headers.push_back({"directory at " + std::to_string(key) + " of " + std::to_string(length) + " bytes", 0, key,
                         length, "beyond the end of the file"});
  }
  auto writeHeader = [&](uint8_t first, uint32_t dirKey, uint32_t dirLength) {
    Bytes h(9, 0);
    h[0] = first;
    put32(h, 1, dirKey);
    put32(h, 5, dirLength);
    WriteFile(file, h);
    ASSERT_EQ(::truncate(file.c_str(), kSize), 0);
  };
  rt::dbSetFile(file);
  for (const Header& h : headers) {
    SCOPED_TRACE(h.what);
    ASSERT_NO_FATAL_FAILURE(writeHeader(h.first, h.dirKey, h.dirLength));
    messages.clear();
    const uint64_t before = bytesReadSoFar();
    rt::findDatabase();
    const uint64_t read = bytesReadSoFar() - before;
    expectNoDatabase();
    ASSERT_EQ(messages.size(), 1u) << testing::PrintToString(messages);
    EXPECT_EQ(messages[0].rfind("The database file " + file.string() + " is not usable: ", 0), 0u) << messages[0];
    EXPECT_NE(messages[0].find(h.why), std::string::npos) << messages[0];
    ASSERT_LT(read, 64u << 10) << "the file was read before its header was refused";
  }
  // A sound header (its directory, of zero rows, ends the file): the file is read whole and used.
  ASSERT_NO_FATAL_FAILURE(writeHeader(0, kSize - 9, 9));
  messages.clear();
  const uint64_t before = bytesReadSoFar();
  rt::findDatabase();
  EXPECT_GE(bytesReadSoFar() - before, kSize);
  EXPECT_TRUE(rt::dbPresent());
  EXPECT_TRUE(messages.empty()) << testing::PrintToString(messages);
}

// A database followed by bytes that no part of it covers (a padded tail, a file cut longer): only
// the database is read, up to the end of its directory or of a section placed after it, whatever
// the tail's length, and one line says the file holds more. A tail of a few GiB (sparse) costs no
// more reading than one of a byte.
TEST_F(DbMapTest, OnlyWhatTheDatabaseCoversIsReadOfALongerFile) {
  const Bytes db = image(kGoodRows);  // its directory ends it at byte 256
  // A section read after the directory: the image reaches its end.
  Bytes sectionAfter = image({{10, 300, 3}, {12, 20, 4}, {13, 24, 4}, {2, 0x12345678, 0}});
  sectionAfter.resize(303, 0);
  std::memcpy(&sectionAfter[300], "XY\7", 3);
  struct Case {
    const char* what;
    const Bytes* contents;
    uint64_t fileSize;
    std::size_t image;  // the bytes of the database
  };
  const Case cases[] = {
      {"no tail", &db, db.size(), db.size()},
      {"a tail of one byte", &db, db.size() + 1, db.size()},
      {"a tail of a page", &db, db.size() + 4096, db.size()},
      {"a tail up to 3.7 GiB", &db, uint64_t{3700} << 20, db.size()},
      {"a tail beyond the largest database", &db, rt::kDbMaxFileBytes + 4096, db.size()},
      {"a section after the directory, then a tail", &sectionAfter, uint64_t{1} << 31, 303},
  };
  const fs::path file = root / "padded.bin";
  rt::dbSetFile(file);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(file, *c.contents);
    ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(c.fileSize)), 0);
    messages.clear();
    const uint64_t before = bytesReadSoFar();
    rt::findDatabase();
    const uint64_t read = bytesReadSoFar() - before;
    ASSERT_TRUE(rt::dbPresent()) << testing::PrintToString(messages);
    ASSERT_EQ(rt::dbImageSize(), c.image);
    EXPECT_EQ(std::memcmp(rt::dbPtr(0), c.contents->data(), c.image), 0);
    EXPECT_EQ(rt::dbRange(c.image, 1), nullptr) << "the tail is not part of the image";
    EXPECT_EQ(Bytes(rt::dbDiscovery().identification, rt::dbDiscovery().identification + 3), (Bytes{'X', 'Y', 7}));
    EXPECT_LT(read, 64u << 10) << "only the database is read";
    if (c.fileSize == c.image) {
      EXPECT_TRUE(messages.empty()) << testing::PrintToString(messages);
      continue;
    }
    ASSERT_EQ(messages.size(), 1u) << testing::PrintToString(messages);
    const bool one = c.fileSize - c.image == 1;
    EXPECT_EQ(messages[0], "The database file " + file.string() + " holds " + std::to_string(c.fileSize - c.image) +
                               (one ? " byte" : " bytes") + " after the database's end (at byte " +
                               std::to_string(c.image) + (one ? "); it is not read" : "); they are not read"));
    // Told once: the unit's later looks at the unchanged file say nothing more.
    EXPECT_FALSE(rt::dbCheckFile(0));
    EXPECT_FALSE(rt::dbCheckFile(rt::kDbFileCheckMs));
    EXPECT_EQ(messages.size(), 1u);
  }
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

TEST_F(DbMapTest, ReadAndFreeAFileDirectly) {
  WriteFile(root / "f.bin", {1, 2, 3, 4, 5});
  std::size_t size = 0;
  rt::DbFileStamp stamp;
  const uint8_t* view = rt::mapFileReadOnly((root / "f.bin").c_str(), &size, &stamp);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(Bytes(view, view + 5), (Bytes{1, 2, 3, 4, 5}));
  EXPECT_TRUE(stamp.present);
  EXPECT_EQ(stamp.size, 5);
  EXPECT_EQ(stamp, rt::dbStampOf(root / "f.bin"));
  EXPECT_EQ(rt::unmapFile(view, size), 1);
  EXPECT_EQ(rt::unmapFile(nullptr, 0), 1);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(rt::mapFileReadOnly(nullptr, &size, &stamp), nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_FALSE(stamp.present);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("Problem with CreateFile:", 0), 0u) << messages[0];
  EXPECT_FALSE(rt::dbStampOf(root / "missing.bin").present);
}

// A database image of a few pages whose bytes past the directory differ from place to place.
Bytes pagesImage() {
  Bytes db = image(kGoodRows, 3 * 4096 + 123);
  for (std::size_t i = 128; i < db.size() - kGoodRows.size() * 9; ++i) db[i] = static_cast<uint8_t>(i * 7 + 1);
  return db;
}

// Gives a file a modification time long past, as a database put in place before the unit starts
// has: a change made while the unit runs then always shows in the file's time.
void agePast(const fs::path& file) {
  const struct timespec times[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
}

void cutTo(const fs::path& file, std::size_t length) {
  ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(length)), 0) << file;
}

// The image is the program's own copy: a file cut to any length, written over in place (as cp
// does: cut to nothing, then written), replaced or removed leaves every byte of it as loaded.
TEST_F(DbMapTest, TheImageStaysAsLoadedWhateverHappensToItsFile) {
  const Bytes db = pagesImage();
  const fs::path file = root / "nav.bin";
  WriteFile(file, db);
  rt::dbSetFile(file);
  rt::findDatabase();
  ASSERT_TRUE(rt::dbPresent());
  ASSERT_EQ(rt::dbImageSize(), db.size());
  auto expectAsLoaded = [&](const std::string& what) {
    const uint8_t* all = rt::dbRange(0, db.size());
    ASSERT_NE(all, nullptr) << what;
    ASSERT_EQ(std::memcmp(all, db.data(), db.size()), 0) << what;
    ASSERT_EQ(rt::dbImageSize(), db.size()) << what;
    ASSERT_TRUE(rt::dbPresent()) << what;
  };
  // Cut shorter and shorter, one byte at a time, down to nothing.
  for (std::size_t length = db.size(); length-- > 0;) {
    cutTo(file, length);
    expectAsLoaded("cut to " + std::to_string(length) + " bytes");
  }
  Bytes other = db;
  for (std::size_t i = 128; i < other.size(); ++i) other[i] ^= 0x5A;
  const struct {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"written again with the same bytes", [&] { WriteFile(file, db); }},
      {"written over with other bytes of the same size", [&] { WriteFile(file, other); }},
      {"written over with its first half", [&] { WriteFile(file, Bytes(db.begin(), db.begin() + db.size() / 2)); }},
      {"written over with a longer file", [&] {
         Bytes longer = other;
         longer.resize(db.size() + 5000, 0xEE);
         WriteFile(file, longer);
       }},
      {"replaced by another file", [&] {
         WriteFile(root / "new.bin", other);
         fs::rename(root / "new.bin", file);
       }},
      {"removed", [&] { fs::remove(file); }},
  };
  for (const auto& c : cases) {
    c.change();
    expectAsLoaded(c.what);
  }
  // The reads looked at the file and said once that it changed.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("changed on disk"), std::string::npos) << messages[0];
}

// The unit notices that its database file changed on disk and says so once: it goes on with the
// database it loaded. It looks at most once every five seconds of the clock it is given (which
// may wrap).
TEST_F(DbMapTest, AChangedFileIsToldOnceAtTheNextLook) {
  const Bytes db = pagesImage();
  Bytes other = db;
  other[200] ^= 1;
  const fs::path file = root / "nav.bin";
  struct Case {
    const char* what;
    std::function<void()> change;
    const char* told;
  };
  const Case cases[] = {
      {"written again with the same bytes", [&] { WriteFile(file, db); }, "changed on disk"},
      {"cut to nothing", [&] { cutTo(file, 0); }, "changed on disk"},
      {"cut to half its length", [&] { cutTo(file, db.size() / 2); }, "changed on disk"},
      {"one byte changed in place", [&] { WriteFile(file, other); }, "changed on disk"},
      {"one byte longer", [&] {
         std::ofstream(file, std::ios::binary | std::ios::app).put('x');
       }, "changed on disk"},
      {"replaced by another file", [&] {
         WriteFile(root / "new.bin", db);
         agePast(root / "new.bin");
         fs::rename(root / "new.bin", file);
       }, "changed on disk"},
      {"removed", [&] { fs::remove(file); }, "was removed"},
  };
  for (const uint32_t start : {0u, 0xFFFFFFFFu - 2000u}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(start));
      WriteFile(file, db);
      agePast(file);
      rt::dbSetFile(file);
      rt::findDatabase();
      ASSERT_TRUE(rt::dbPresent());
      messages.clear();
      EXPECT_FALSE(rt::dbCheckFile(start)) << "the file as loaded";
      c.change();
      EXPECT_FALSE(rt::dbCheckFile(start + rt::kDbFileCheckMs - 1)) << "looked again too soon";
      EXPECT_TRUE(messages.empty());
      EXPECT_TRUE(rt::dbCheckFile(start + rt::kDbFileCheckMs));
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_NE(messages[0].find(file.string()), std::string::npos) << messages[0];
      EXPECT_NE(messages[0].find(c.told), std::string::npos) << messages[0];
      EXPECT_NE(messages[0].find("the unit goes on with the database it loaded"), std::string::npos) << messages[0];
      // Said once, whatever happens to the file later.
      WriteFile(file, other);
      for (uint32_t t = 2; t < 6; ++t) EXPECT_FALSE(rt::dbCheckFile(start + t * rt::kDbFileCheckMs));
      EXPECT_EQ(messages.size(), 1u);
      EXPECT_EQ(std::memcmp(rt::dbRange(0, db.size()), db.data(), db.size()), 0);
    }
  }

  // A file that stays as it was is never reported; one changed before the first look is reported
  // at that look; a file loaded again is watched afresh.
  WriteFile(file, db);
  agePast(file);
  rt::findDatabase();
  messages.clear();
  for (uint32_t t = 0; t < 20; ++t) EXPECT_FALSE(rt::dbCheckFile(t * rt::kDbFileCheckMs));
  WriteFile(file, other);
  rt::findDatabase();
  ASSERT_TRUE(rt::dbPresent());
  EXPECT_EQ(rt::dbPtr(200)[0], other[200]) << "the next load takes the file as it then is";
  agePast(file);
  EXPECT_TRUE(rt::dbCheckFile(7));
  EXPECT_EQ(messages.size(), 1u);
  // Reading the database looks at the file: on every kDbReadsPerLook-th read (here, without the
  // unit's clock, the first look).
  WriteFile(file, db);
  agePast(file);
  rt::findDatabase();
  messages.clear();
  WriteFile(file, other);
  for (uint32_t i = 1; i < rt::kDbReadsPerLook; ++i) ASSERT_NE(rt::dbRange(i % 100, 9), nullptr);
  EXPECT_TRUE(messages.empty());
  ASSERT_NE(rt::dbRange(0, 9), nullptr);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("changed on disk"), std::string::npos) << messages[0];
  // Nothing is looked at without a database.
  rt::dbUnmap();
  fs::remove(file);
  EXPECT_FALSE(rt::dbCheckFile(100'000));
  EXPECT_EQ(messages.size(), 1u);
}

}  // namespace
