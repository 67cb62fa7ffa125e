// The database file through the whole unit. Damaged copies of the sample: one flipped bit of the
// header's directory length or of the CRC row's type byte leaves the directory without its CRC
// row, and the unit refuses the file as it refuses a failed check. The sample is built with its
// directory last and the CRC row last in it (9-byte rows). And the file changed under a running
// unit, as copying a new database over it does; and the artwork the unit reads beside it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../support/temp_dir.h"
#include "driver/sim_driver.h"
#include "driver/text_finder.h"
#include "pages/nearest_lists.h"
#include "pages/p_nrst.h"
#include "runtime/port/fs_port.h"
#include "support/needs.h"

namespace sim {
namespace {

TEST(DamagedDatabase, AFlippedBitThatDropsTheCrcRowIsRefusedOnTheStartUpPage) {
  const std::filesystem::path sample(NAVSIM_SAMPLE_DATABASE);
  if (!std::filesystem::exists(sample)) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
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

std::vector<std::string> fileLines;
void keepFileLine(const char* line) { fileLines.emplace_back(line); }

// A --database that names no database file: a FIFO nobody writes, a device that never ends, a
// sparse file larger than any database. The unit starts at once without a database, says why in
// one line and shows it on its start-up page; it neither waits for a writer nor takes the file's
// size in memory.
TEST(DatabaseNotAFile, TheUnitStartsWithoutADatabaseAndOneLine) {
  const std::filesystem::path dir = testsupport::FreshTempDir("navsim-db-not-a-file");
  const std::filesystem::path fifo = dir / "fifo.bin";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::filesystem::path sparse = dir / "huge.bin";
  std::ofstream(sparse, std::ios::binary).put(0);
  ASSERT_EQ(::truncate(sparse.c_str(), off_t{8} << 30), 0);
  struct Case {
    const char* what;
    std::filesystem::path file;
    const char* starts;
    const char* why;
  };
  // The sparse file is read only as far as its header: all zeros, it names no directory.
  const Case cases[] = {
      {"a FIFO nobody writes", fifo, "Problem with CreateFileMapping:", "not a regular file"},
      {"a device that never ends", "/dev/zero", "Problem with CreateFileMapping:", "not a regular file"},
      {"a sparse file of 8 GiB", sparse, "The database file ", "its header names no directory"},
  };
  fileLines.clear();
  rt::fsSetMessageHook(keepFileLine);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!std::filesystem::exists(c.file)) continue;
    fileLines.clear();
    // Should the unit wait on the FIFO, a writer comes and goes after 30 s so that the test ends.
    std::mutex m;
    std::condition_variable cv;
    bool started = false;
    std::atomic<bool> unblocked{false};
    std::thread guard([&] {
      std::unique_lock<std::mutex> lock(m);
      if (cv.wait_for(lock, std::chrono::seconds(30), [&] { return started; })) return;
      unblocked = true;
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    });
    {
      SimOptions o;
      o.database = c.file;
      o.drive = dir / "drive";
      SimDriver d(o);
      d.wait(1'000);
      {
        std::lock_guard<std::mutex> lock(m);
        started = true;
      }
      cv.notify_one();
      guard.join();
      EXPECT_FALSE(unblocked) << "start-up took more than 30 s: it waited for a writer or read the whole file";
      ASSERT_TRUE(waitForText(d, "DB Invalid - Press CLR", 120'000)) << describeScreenTexts(d.frame());
      EXPECT_TRUE(textOnScreen(d.frame(), "Missing or Corrupt"));
    }
    std::vector<std::string> told;
    for (const std::string& l : fileLines)
      if (l.find(c.file.string()) != std::string::npos) told.push_back(l);
    ASSERT_EQ(told.size(), 1u) << testing::PrintToString(fileLines);
    EXPECT_EQ(told[0].rfind(c.starts, 0), 0u) << told[0];
    EXPECT_NE(told[0].find(c.why), std::string::npos) << told[0];
  }
  rt::fsSetMessageHook(nullptr);
  std::filesystem::remove_all(dir);
}

// The artwork the unit reads from its drive before its data folder (the map's symbols, the icons,
// the own-ship images), each put on the drive as a FIFO nobody writes: the unit neither waits for
// a writer at start-up nor when it draws; it starts, draws its map and answers on.
TEST(ArtworkNotAFile, TheUnitStartsAndDrawsItsMapWithoutWaiting) {
  const std::filesystem::path data = std::filesystem::path(NAVSIM_SAMPLE_DATABASE).parent_path().parent_path();
  if (!std::filesystem::is_directory(data / "IMAGES")) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "no artwork has been built";
  const std::filesystem::path dir = testsupport::FreshTempDir("navsim-artwork-fifo");
  std::filesystem::create_directories(dir / "drive" / "IMAGES");
  std::vector<std::filesystem::path> fifos;
  for (const auto& e : std::filesystem::directory_iterator(data / "IMAGES")) {
    fifos.push_back(dir / "drive" / "IMAGES" / e.path().filename());
    ASSERT_EQ(::mkfifo(fifos.back().c_str(), 0600), 0) << fifos.back();
  }
  ASSERT_GE(fifos.size(), 6u);
  // Should the unit wait on a FIFO, after 30 s a writer comes and goes on each, once a second,
  // so that the test ends.
  std::atomic<bool> done{false}, unblocked{false};
  std::thread guard([&] {
    for (int tenths = 0; !done; ++tenths) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (tenths < 300 || tenths % 10) continue;
      for (const auto& f : fifos) {
        const int fd = ::open(f.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
          unblocked = true;
          ::close(fd);
        }
      }
    }
  });
  {
    SimOptions o;
    o.drive = dir / "drive";
    SimDriver d(o);
    const bool started = passStartUp(d);
    d.key("MAP");
    d.wait(5'000);
    done = true;
    guard.join();
    EXPECT_FALSE(unblocked) << "the unit waited for a writer on its artwork";
    ASSERT_TRUE(started) << describeScreenTexts(d.frame());
    EXPECT_TRUE(textOnScreen(d.frame(), "Map")) << describeScreenTexts(d.frame());
  }
  for (const auto& f : fifos) EXPECT_EQ(std::filesystem::symlink_status(f).type(), std::filesystem::file_type::fifo);
  std::filesystem::remove_all(dir);
}

// Airports of the sample and their reference points (published coordinates, degrees).
struct Airport {
  const char* ident;
  double lat, lon;
};
constexpr Airport kZurich{"LSZH", 47.4647, 8.5492};
constexpr Airport kGeneva{"LSGG", 46.2381, 6.1092};

// How the file is changed: cut to nothing, or copied over (cut to nothing, then written while the
// unit runs on) with all of its bytes or with half of them.
struct FileChange {
  const char* name;
  bool copies;
  std::size_t writtenDivisor;  // a copy writes size / this many bytes
  const char* atNextStart;     // the line at the next start, or nullptr for a usable database
};
void PrintTo(const FileChange& c, std::ostream* os) { *os << c.name; }

class DatabaseFileChanged : public ::testing::TestWithParam<FileChange> {
 protected:
  void SetUp() override {
    const std::filesystem::path sample(NAVSIM_SAMPLE_DATABASE);
    if (!std::filesystem::exists(sample)) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
    std::ifstream in(sample, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 100'000u);
    fileLines.clear();
    rt::fsSetMessageHook(keepFileLine);
  }
  void TearDown() override {
    rt::fsSetMessageHook(nullptr);
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }

  // The lines about the database file given since the last clear.
  std::vector<std::string> databaseLines() const {
    std::vector<std::string> out;
    for (const std::string& l : fileLines)
      if (l.find(file.string()) != std::string::npos) out.push_back(l);
    return out;
  }

  // The aircraft standing at the airport, and the nearest airports looked up there: the airport
  // heads the list, on the page and on the screen.
  void nearestAt(SimDriver& d, const Airport& a) {
    map::SimSettings s;
    s.lat = a.lat;
    s.lon = a.lon;
    s.speed = 0.0;
    s.altitude = 3000.0;
    ASSERT_TRUE(d.setSim(s));
    d.wait(3'000);
    d.key("NRST");
    d.wait(2'000);
    uint32_t listType = 0, count = 0;
    std::string first;
    d.firmware().scheduler().runExclusive([&] {
      listType = pages::NrstPage().listType;
      count = pages::NrstPage().count;
      if (const pages::NrstListEntry* e = pages::NrstListAt(0)) first = e->ident;
    });
    ASSERT_EQ(listType, static_cast<uint32_t>(pages::NRST_APT)) << describeScreenTexts(d.frame());
    ASSERT_GT(count, 3u);
    EXPECT_EQ(first, a.ident);
    EXPECT_TRUE(textOnScreen(d.frame(), a.ident)) << describeScreenTexts(d.frame());
  }

  std::vector<uint8_t> bytes;
  std::filesystem::path dir = testsupport::FreshTempDir("navsim-db-changed");
  std::filesystem::path file = dir / "nav.bin";
};

// The file cut to nothing, copied over with the same bytes and copied over with half of them while
// the unit flies, as `cp` does (the file cut to nothing first, its bytes written while the unit
// runs on). After each step the unit looks up the nearest airports somewhere else and draws its
// map, which reads the database all over. The unit flies on with the database it loaded, says
// once that the file changed, and at its next start takes the file as it then is.
TEST_P(DatabaseFileChanged, TheUnitFliesOnWithTheDatabaseItLoaded) {
  const FileChange& c = GetParam();
  const std::size_t written = c.copies ? bytes.size() / c.writtenDivisor : 0;
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Put in place long before the unit starts.
  const struct timespec past[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), past, 0), 0);
  SimOptions o;
  o.database = file;
  o.drive = dir / "drive";
  SimDriver d(o);
  ASSERT_TRUE(passStartUp(d)) << describeScreenTexts(d.frame());
  ASSERT_NO_FATAL_FAILURE(nearestAt(d, kZurich));
  fileLines.clear();

  const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  ASSERT_NO_FATAL_FAILURE(nearestAt(d, kGeneva));
  d.key("MAP");
  d.wait(3'000);
  if (c.copies) {
    ASSERT_EQ(::write(fd, bytes.data(), written), static_cast<ssize_t>(written));
    ASSERT_NO_FATAL_FAILURE(nearestAt(d, kZurich));
    d.key("MAP");
    d.wait(3'000);
  }
  ::close(fd);
  ASSERT_EQ(std::filesystem::file_size(file), written);

  // The database's background check looks at the file within some seconds; the unit answers on.
  d.wait(20'000);
  ASSERT_NO_FATAL_FAILURE(nearestAt(d, kGeneva));
  const std::vector<std::string> told = databaseLines();
  ASSERT_EQ(told.size(), 1u) << testing::PrintToString(told);
  EXPECT_NE(told[0].find("changed on disk: the unit goes on with the database it loaded and uses the new one at "
                         "its next start"),
            std::string::npos)
      << told[0];
  d.wait(30'000);
  EXPECT_EQ(databaseLines().size(), 1u) << "told once";

  // The next start takes the file as it then is.
  fileLines.clear();
  d.restart();
  if (c.atNextStart) {
    ASSERT_TRUE(waitForText(d, "DB Invalid - Press CLR", 120'000)) << describeScreenTexts(d.frame());
    const std::vector<std::string> atStart = databaseLines();
    ASSERT_EQ(atStart.size(), 1u) << testing::PrintToString(atStart);
    EXPECT_NE(atStart[0].find(c.atNextStart), std::string::npos) << atStart[0];
  } else {
    ASSERT_TRUE(passStartUp(d)) << describeScreenTexts(d.frame());
    EXPECT_TRUE(databaseLines().empty()) << testing::PrintToString(databaseLines());
    ASSERT_NO_FATAL_FAILURE(nearestAt(d, kZurich));
  }
}

INSTANTIATE_TEST_SUITE_P(Changes, DatabaseFileChanged,
                         ::testing::Values(FileChange{"CutToNothing", false, 1, "Problem with CreateFileMapping"},
                                           FileChange{"CopiedOverWithTheSameBytes", true, 1, nullptr},
                                           FileChange{"CopiedOverWithHalfOfThem", true, 2, "is not usable"}),
                         [](const ::testing::TestParamInfo<FileChange>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace sim
