#include "runtime/file_store.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runtime/cdts.h"
#include "runtime/crc32.h"
#include "runtime/port/fs_port.h"
#include "runtime/port/hw.h"
#include "runtime/pwrf.h"
#include "support/file_io.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

using testsupport::ReadFile;
using testsupport::WriteFile;

Bytes record(std::size_t size, uint32_t seed) {
  Bytes r(size);
  for (std::size_t i = 0; i < size; ++i) r[i] = static_cast<uint8_t>(seed * 131 + i * 7 + (i >> 8));
  return r;
}

// The file as the store must write it: the record, then its CRC little-endian.
Bytes withCrc(const Bytes& r, uint32_t adjust = 0) {
  Bytes out(r);
  const uint32_t crc = rt::crc32(0, r.data(), r.size()) + adjust;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(crc >> (8 * i)));
  return out;
}

std::vector<std::string> messages;
void captureMessage(const char* line) { messages.emplace_back(line); }

struct TypeLayout {
  int type;
  const char* folder;
  const char* hostBase;  // the host name of the base path
  std::size_t size;
};
// The two-copy types: NAME.DAT selector, NAME0.DAT / NAME1.DAT copies.
const TypeLayout kTwoCopyTypes[] = {
    {rt::FILE_WAYPNT, "USER", "WAYPNT", 13500}, {rt::FILE_COM, "USER", "OM", 377},
    {rt::FILE_NAV, "USER", "NAV", 377},         {rt::FILE_CHKLST, "USER", "CHKLST", 47676},
    {rt::FILE_ACTIVE, "FP", "ACTIVE", 5600},    {rt::FILE_OFFERED, "FP", "OFFERED", 5600},
};

class FileStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = testsupport::FreshTempDir("navsim-files");
    drive = root / "drive";
    rt::fsReset();
    rt::fsSetDirectories(drive, {});
    ASSERT_EQ(rt::fileSystemStart(), 0);
    rt::FileStoreReset();
    rt::pwrfReset();
    rt::diagnosticsReset();
    messages.clear();
    rt::fsSetMessageHook(captureMessage);
    rt::fsSetSyncWrites(false);  // these tests cut no power
  }
  void TearDown() override {
    rt::fsSetSyncWrites(true);
    rt::fsSetWriteFaultHook(nullptr);
    rt::fsSetMessageHook(nullptr);
    rt::FileStoreReset();
    rt::pwrfReset();
    rt::fsReset();
    rt::fsSetDirectories({}, {});
    fs::remove_all(root);
  }
  // Start-up again on the same drive, as after a restart of the program.
  void restart() {
    rt::FileStoreReset();
    rt::FileInit();
  }
  fs::path host(const TypeLayout& t, const std::string& suffix) const {
    return drive / t.folder / (std::string(t.hostBase) + suffix + ".DAT");
  }
  fs::path root, drive;
};

TEST(Crc32, CheckValuesAndTables) {
  EXPECT_EQ(rt::crc32(0, "123456789", 9), 0x2DFD2D88u);
  EXPECT_EQ(rt::crc32q(0, "123456789", 9), 0x17015491u);
  EXPECT_EQ(rt::crc32Table()[1], 0x77073096u);
  EXPECT_EQ(rt::crc32Table()[128], 0xEDB88320u);
  EXPECT_EQ(rt::crc32qTable()[1], 0x999A0002u);
  EXPECT_EQ(rt::crc32(rt::crc32(0, "1234", 4), "56789", 5), 0x2DFD2D88u) << "the value carries over";
  EXPECT_EQ(rt::crc32(0, "", 0), 0u);
}

// Against the polynomial division bit by bit, for every length around the eight-byte steps, every
// start within a word and a starting value that is not 0.
TEST(Crc32, EqualsTheBitwiseDivisionAtEveryLengthAndAlignment) {
  auto bitwise = [](uint32_t poly, uint32_t crc, const uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      crc ^= p[i];
      for (int b = 0; b < 8; ++b) crc = (crc & 1) ? (crc >> 1) ^ poly : crc >> 1;
    }
    return crc;
  };
  uint8_t bytes[80];
  for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<uint8_t>(i * 151 + 7);
  for (std::size_t start = 0; start < 8; ++start)
    for (std::size_t n = 0; start + n <= sizeof bytes; ++n) {
      ASSERT_EQ(rt::crc32(0x12345678u, bytes + start, n), bitwise(0xEDB88320u, 0x12345678u, bytes + start, n))
          << "start " << start << ", " << n << " bytes";
      ASSERT_EQ(rt::crc32q(0xCAFEF00Du, bytes + start, n), bitwise(0xD5828281u, 0xCAFEF00Du, bytes + start, n))
          << "start " << start << ", " << n << " bytes";
    }
}

TEST_F(FileStoreTest, FileInitOnAnEmptyDriveMakesTheDefinedFiles) {
  fs::remove_all(drive);
  ASSERT_EQ(rt::fileSystemStart(), 0);  // start-up makes the drive folder before the user files
  rt::FileInit();
  for (const TypeLayout& t : kTwoCopyTypes) {
    EXPECT_EQ(ReadFile(host(t, "")), Bytes{0}) << t.hostBase << ": selector holding copy 0";
    EXPECT_FALSE(fs::exists(host(t, "0"))) << "copies are made by the first write";
    EXPECT_FALSE(fs::exists(host(t, "1")));
    EXPECT_EQ(rt::FileRecordSize(t.type), t.size);
    EXPECT_EQ(rt::FileCurrentCopy(t.type), 0);
  }
  EXPECT_FALSE(fs::exists(drive / "USER" / "COM.DAT"));
  EXPECT_EQ(ReadFile(drive / "USER" / "TESTLOG.DAT"), Bytes(91, 0));
  for (int n = 0; n < 50; ++n)
    ASSERT_EQ(ReadFile(drive / "FP" / ("FP" + std::to_string(n) + ".DAT")), Bytes(5600, 0)) << n;
  EXPECT_FALSE(fs::exists(drive / "FP" / "FP50.DAT"));
  EXPECT_EQ(rt::FileRecordSize(rt::FILE_TESTLOG), 91);
  EXPECT_EQ(rt::FileRecordSize(rt::FILE_FP), 5600);
  EXPECT_EQ(rt::FileCurrentCopy(rt::FILE_FP), -1);

  // A file as made at start-up holds no record yet; that is no damage.
  Bytes buffer(5600, 0xEE);
  EXPECT_EQ(rt::FileRead(rt::FILE_FP, 7, buffer.data()), 1);
  EXPECT_EQ(rt::FileRead(rt::FILE_COM, 0, buffer.data()), 1);
  EXPECT_TRUE(messages.empty());
  EXPECT_FALSE(fs::exists(drive / "FP" / "FP7.DAT.bad"));
  EXPECT_EQ(rt::FileUnitName(rt::FILE_FP, 7), "C:\\FP\\FP7.DAT");
  EXPECT_EQ(rt::FileUnitName(rt::FILE_WAYPNT, 0), "C:\\USER\\WAYPNT0.DAT");
  EXPECT_EQ(rt::FileUnitName(rt::FILE_TESTLOG, 3), "C:\\USER\\TESTLOG.DAT");
}

// A first start cut short (killed, or on a drive that was full) leaves some of the files it makes
// unmade: the next start makes them without a word, as they never existed; and a two-copy type
// whose first save was cut short before its selector named the copy it wrote takes that copy, the
// newest save, without calling the copy never written missing. On a drive a start completed, a
// one-copy file gone is still told.
TEST_F(FileStoreTest, FilesAFirstStartCutShortNeverMadeAreNotToldMissing) {
  rt::FileInit();
  ASSERT_TRUE(messages.empty());
  // What a first start killed after C:\FP\FP21.DAT leaves.
  for (int n = 22; n < 50; ++n) fs::remove(drive / "FP" / ("FP" + std::to_string(n) + ".DAT"));
  for (const char* name : {"ACTIVE.DAT", "OFFERED.DAT"}) fs::remove(drive / "FP" / name);
  restart();
  EXPECT_TRUE(messages.empty()) << messages.front();
  ASSERT_TRUE(fs::exists(drive / "FP" / "FP49.DAT"));

  // The recovered plan's first save cut short between its copy and its selector.
  const Bytes plan = record(5600, 9);
  ASSERT_EQ(rt::FileWrite(rt::FILE_OFFERED, 0, plan.data()), 0);
  const fs::path selector = drive / "FP" / "OFFERED.DAT";
  ASSERT_EQ(ReadFile(selector), Bytes{1});
  ASSERT_FALSE(fs::exists(drive / "FP" / "OFFERED0.DAT"));
  WriteFile(selector, Bytes{0});
  fs::last_write_time(selector, fs::last_write_time(drive / "FP" / "OFFERED1.DAT") - std::chrono::seconds(5));
  restart();
  Bytes read(5600);
  EXPECT_EQ(rt::FileReadNewest(rt::FILE_OFFERED, read.data()), rt::FILE_READ_NEWEST);
  EXPECT_EQ(read, plan);
  EXPECT_EQ(rt::FileCurrentCopy(rt::FILE_OFFERED), 1);
  EXPECT_TRUE(messages.empty()) << messages.front();

  // A start completed on this drive: a numbered file gone is told.
  fs::remove(drive / "FP" / "FP22.DAT");
  restart();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("FP22.DAT is missing; an empty one made"), std::string::npos) << messages[0];
}

TEST_F(FileStoreTest, TwoCopyTypesAlternateCopiesAndFlipTheSelector) {
  rt::FileInit();
  for (const TypeLayout& t : kTwoCopyTypes) {
    SCOPED_TRACE(t.hostBase);
    const Bytes a = record(t.size, 1), b = record(t.size, 2);
    Bytes buffer(t.size);
    ASSERT_EQ(rt::FileWrite(t.type, 0, a.data()), 0);
    EXPECT_EQ(ReadFile(host(t, "1")), withCrc(a));
    EXPECT_EQ(ReadFile(host(t, "")), Bytes{1});
    EXPECT_FALSE(fs::exists(host(t, "0")));
    ASSERT_EQ(rt::FileRead(t.type, 0, buffer.data()), 0);
    EXPECT_EQ(buffer, a);

    ASSERT_EQ(rt::FileWrite(t.type, 0, b.data()), 0);
    EXPECT_EQ(ReadFile(host(t, "0")), withCrc(b));
    EXPECT_EQ(ReadFile(host(t, "1")), withCrc(a)) << "the previous record stays in the other copy";
    EXPECT_EQ(ReadFile(host(t, "")), Bytes{0});
    ASSERT_EQ(rt::FileRead(t.type, 0, buffer.data()), 0);
    EXPECT_EQ(buffer, b);
  }
  // After a restart the selector decides which copy is read.
  const Bytes c = record(377, 3);
  ASSERT_EQ(rt::FileWrite(rt::FILE_COM, 0, c.data()), 0);
  restart();
  EXPECT_EQ(rt::FileCurrentCopy(rt::FILE_COM), 1);
  Bytes buffer(377);
  ASSERT_EQ(rt::FileRead(rt::FILE_COM, 0, buffer.data()), 0);
  EXPECT_EQ(buffer, c);
  EXPECT_TRUE(messages.empty());
}

TEST_F(FileStoreTest, OneCopyAndNumberedFiles) {
  rt::FileInit();
  const Bytes plan = record(5600, 9), log = record(91, 4);
  ASSERT_EQ(rt::FileWrite(rt::FILE_FP, 7, plan.data()), 0);
  ASSERT_EQ(rt::FileWrite(rt::FILE_TESTLOG, 0, log.data()), 0);
  EXPECT_EQ(ReadFile(drive / "FP" / "FP7.DAT"), withCrc(plan));
  EXPECT_EQ(ReadFile(drive / "FP" / "FP8.DAT"), Bytes(5600, 0));
  EXPECT_EQ(ReadFile(drive / "USER" / "TESTLOG.DAT"), withCrc(log));
  restart();  // defining again leaves written files alone
  Bytes buffer(5600);
  ASSERT_EQ(rt::FileRead(rt::FILE_FP, 7, buffer.data()), 0);
  EXPECT_EQ(buffer, plan);
  buffer.resize(91);
  ASSERT_EQ(rt::FileRead(rt::FILE_TESTLOG, 5, buffer.data()), 0) << "the number of a single file is ignored";
  EXPECT_EQ(buffer, log);

  buffer.resize(5600);
  for (int bad : {-1, 50})
    EXPECT_EQ(rt::FileWrite(rt::FILE_FP, bad, plan.data()), 1) << bad;
  EXPECT_EQ(rt::FileRead(rt::FILE_FP, 50, buffer.data()), 1);
  EXPECT_EQ(rt::FileRead(rt::kFileTypes, 0, buffer.data()), 1) << "no such type";
  EXPECT_EQ(rt::FileWrite(rt::kFileTypes, 0, plan.data()), 1);
  EXPECT_EQ(rt::FileRead(rt::FILE_FP, 0, nullptr), 1);
  EXPECT_EQ(rt::FileWrite(rt::FILE_FP, 0, nullptr), 1);
  EXPECT_EQ(rt::FileDefine(rt::kFileTypes, 0, 1, "C:\\X", "DAT", 10), 1);
  EXPECT_EQ(rt::FileDefine(3, 0, 3, "C:\\X", "DAT", 10), 1) << "no such mode";
  EXPECT_FALSE(fs::exists(drive / "FP" / "FP50.DAT"));
}

TEST_F(FileStoreTest, WrongCrcBitStoresTheCrcPlusOneAndReadsAsFailed) {
  rt::FileInit();
  const Bytes a = record(377, 5);
  ASSERT_EQ(rt::FileWrite(rt::FILE_COM | rt::FILE_WRONG_CRC, 0, a.data()), 0);
  const fs::path copy = drive / "USER" / "OM1.DAT";
  EXPECT_EQ(ReadFile(copy), withCrc(a, 1));
  Bytes buffer(377);
  EXPECT_EQ(rt::FileRead(rt::FILE_COM, 0, buffer.data()), 1);
  EXPECT_STREQ(rt::lastTraceText(), "CRC error in C:\\USER\\COM1.DAT");
  EXPECT_EQ(buffer, a) << "the buffer keeps what was read";
  // The bad copy is kept aside, not overwritten by what comes next.
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_EQ(ReadFile(drive / "USER" / "OM1.DAT.bad"), withCrc(a, 1));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("C:\\USER\\COM1.DAT"), std::string::npos) << messages[0];
  EXPECT_NE(messages[0].find("OM1.DAT.bad"), std::string::npos) << messages[0];
}

TEST_F(FileStoreTest, DamagedSelectorsAreKeptAsideAndRewrittenAsZero) {
  struct Case {
    const char* what;
    Bytes selector;
  } cases[] = {{"holds 7", {7}}, {"empty", {}}, {"two bytes", {1, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(drive / "USER");
    messages.clear();
    WriteFile(drive / "USER" / "NAV.DAT", c.selector);
    rt::FileStoreReset();
    rt::FileInit();
    EXPECT_EQ(ReadFile(drive / "USER" / "NAV.DAT"), Bytes{0});
    EXPECT_EQ(ReadFile(drive / "USER" / "NAV.DAT.bad"), c.selector);
    EXPECT_EQ(rt::FileCurrentCopy(rt::FILE_NAV), 0);
    EXPECT_EQ(messages.size(), 1u);
  }
  // A good selector names the copy that is read.
  const Bytes a = record(377, 8);
  WriteFile(drive / "USER" / "NAV.DAT", {1});
  WriteFile(drive / "USER" / "NAV1.DAT", withCrc(a));
  restart();
  Bytes buffer(377);
  ASSERT_EQ(rt::FileRead(rt::FILE_NAV, 0, buffer.data()), 0);
  EXPECT_EQ(buffer, a);
}

TEST_F(FileStoreTest, DamagedRecordFilesReadAsFailedAndAreKept) {
  rt::FileInit();
  const Bytes good = withCrc(record(91, 6));
  struct Case {
    const char* what;
    Bytes contents;
  } cases[] = {
      {"CRC cut short", Bytes(good.begin(), good.end() - 2)},
      {"record without CRC", Bytes(good.begin(), good.begin() + 91)},
      {"longer than a record", [&] { Bytes b = good; b.push_back(0); return b; }()},
      {"empty", {}},
      {"one flipped bit", [&] { Bytes b = good; b[40] ^= 0x10; return b; }()},
      {"foreign text", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}},
  };
  const fs::path file = drive / "USER" / "TESTLOG.DAT";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(drive / "USER" / "TESTLOG.DAT.bad");
    messages.clear();
    WriteFile(file, c.contents);
    Bytes buffer(91);
    EXPECT_EQ(rt::FileRead(rt::FILE_TESTLOG, 0, buffer.data()), 1);
    EXPECT_EQ(ReadFile(drive / "USER" / "TESTLOG.DAT.bad"), c.contents);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("defaults used"), std::string::npos) << messages[0];
    // The next power-on before any save: nothing more is said, the log reads as empty.
    messages.clear();
    restart();
    EXPECT_EQ(rt::FileRead(rt::FILE_TESTLOG, 0, buffer.data()), 1);
    EXPECT_TRUE(messages.empty()) << messages.front();
    EXPECT_EQ(ReadFile(drive / "USER" / "TESTLOG.DAT.bad"), c.contents);
    EXPECT_FALSE(fs::exists(drive / "USER" / "TESTLOG.DAT.bad1"));
    // The caller's defaults are written next; the damaged file stays as it was.
    const Bytes defaults(91, 0x20);
    ASSERT_EQ(rt::FileWrite(rt::FILE_TESTLOG, 0, defaults.data()), 0);
    ASSERT_EQ(rt::FileRead(rt::FILE_TESTLOG, 0, buffer.data()), 0);
    EXPECT_EQ(buffer, defaults);
    EXPECT_EQ(ReadFile(drive / "USER" / "TESTLOG.DAT.bad"), c.contents);
  }
}

// Something that is no file under a user file's name (a FIFO, a socket, a link to a device), found
// at start-up or when the record is read: told once, by its name, moved aside as NAME.bad as it is
// (nothing the unit writes replaces it unsaid), and a file takes its place; the next start says
// nothing more.
TEST_F(FileStoreTest, WhatIsNoFileUnderAUserFilesNameIsToldAndMovedAside) {
  const auto fifo = [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0) << p; };
  const auto socket = [](const fs::path& p) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    ASSERT_LT(p.string().size(), sizeof a.sun_path) << p;
    std::strcpy(a.sun_path, p.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << p;
    ::close(fd);
  };
  const auto device = [](const fs::path& p) { fs::create_symlink("/dev/null", p); };
  const struct {
    const char* what;
    std::function<void(const fs::path&)> make;
    bool (*is)(fs::file_status);
  } objects[] = {
      {"a FIFO", fifo, [](fs::file_status st) { return fs::is_fifo(st); }},
      {"a socket", socket, [](fs::file_status st) { return fs::is_socket(st); }},
      {"a link to a device", device, [](fs::file_status st) { return fs::is_symlink(st); }},
  };
  struct Name {
    std::string host;  // below the drive
    int type;
    std::size_t size;  // the type's record
    bool copy;         // a copy of a two-copy type, found when it is read
  };
  std::vector<Name> names;
  for (const TypeLayout& t : kTwoCopyTypes) {
    names.push_back({std::string(t.folder) + "/" + t.hostBase + ".DAT", t.type, t.size, false});
    names.push_back({std::string(t.folder) + "/" + t.hostBase + "0.DAT", t.type, t.size, true});
  }
  names.push_back({"USER/TESTLOG.DAT", rt::FILE_TESTLOG, 91, false});
  names.push_back({"FP/FP0.DAT", rt::FILE_FP, 5600, false});
  names.push_back({"FP/FP49.DAT", rt::FILE_FP, 5600, false});
  for (const auto& object : objects) {
    for (const Name& name : names) {
      SCOPED_TRACE(std::string(object.what) + " as " + name.host);
      fs::remove_all(drive);
      ASSERT_EQ(rt::fileSystemStart(), 0);
      restart();
      const fs::path file = drive / name.host;
      fs::remove(file);
      object.make(file);
      ASSERT_FALSE(::testing::Test::HasFatalFailure());
      messages.clear();
      restart();
      if (name.copy) {
        Bytes buffer(name.size);
        EXPECT_EQ(rt::FileReadNewest(name.type, buffer.data()), rt::FILE_READ_NONE);
      } else if (name.type == rt::FILE_TESTLOG) {
        Bytes buffer(91);
        EXPECT_EQ(rt::FileRead(name.type, 0, buffer.data()), 1);
      }
      std::string said;
      for (const std::string& m : messages) said += m + "\n";
      ASSERT_EQ(messages.size(), 1u) << said;
      EXPECT_NE(messages[0].find("not a file (a FIFO, a device or a socket); kept as " + file.string() + ".bad"),
                std::string::npos)
          << messages[0];
      EXPECT_TRUE(object.is(fs::symlink_status(file.string() + ".bad"))) << "moved aside as it is";
      // A file takes its place: at once, or with the first save.
      if (name.copy) {
        const Bytes r = record(name.size, 3);
        ASSERT_EQ(rt::FileWrite(name.type, 0, r.data()), 0);
        ASSERT_EQ(rt::FileWrite(name.type, 0, r.data()), 0);
      }
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
      messages.clear();
      restart();
      EXPECT_TRUE(messages.empty()) << messages.front();
    }
  }
}

// A folder under a two-copy type's selector name is said to be one, not given a length, and moved
// aside with what it holds; the selector is made anew in its place and the next start says nothing.
TEST_F(FileStoreTest, AFolderUnderACopySelectorsNameIsToldAsOne) {
  for (const TypeLayout& t : kTwoCopyTypes) {
    for (const bool holdsAFile : {false, true}) {
      SCOPED_TRACE(std::string(t.hostBase) + (holdsAFile ? ", a folder holding a file" : ", an empty folder"));
      fs::remove_all(drive);
      ASSERT_EQ(rt::fileSystemStart(), 0);
      restart();
      const fs::path selector = drive / t.folder / (std::string(t.hostBase) + ".DAT");
      ASSERT_TRUE(fs::is_regular_file(selector));
      fs::remove(selector);
      fs::create_directory(selector);
      if (holdsAFile) WriteFile(selector / "KEEP.TXT", Bytes{1, 2, 3});
      messages.clear();
      restart();
      std::string said;
      for (const std::string& m : messages) said += m + "\n";
      ASSERT_EQ(messages.size(), 1u) << said;
      EXPECT_NE(messages[0].find("copy selector is a folder; kept as " + selector.string() + ".bad"),
                std::string::npos)
          << messages[0];
      EXPECT_EQ(messages[0].find("bytes"), std::string::npos) << messages[0];
      EXPECT_TRUE(fs::is_directory(selector.string() + ".bad")) << "moved aside as it is";
      if (holdsAFile) {
        EXPECT_EQ(ReadFile(fs::path(selector.string() + ".bad") / "KEEP.TXT"), (Bytes{1, 2, 3}));
      }
      EXPECT_EQ(ReadFile(selector), Bytes{0}) << "made anew";
      messages.clear();
      restart();
      EXPECT_TRUE(messages.empty()) << messages.front();
    }
  }
}

// The newest copy of a two-copy type that cannot be used gives way to the older one, which
// becomes current: the next write goes where the damaged copy was, never over the good one.
TEST_F(FileStoreTest, ADamagedNewestCopyGivesWayToTheOlderOne) {
  const TypeLayout t = kTwoCopyTypes[1];  // COM: 377 bytes
  const Bytes older = record(t.size, 1), newer = record(t.size, 2), next = record(t.size, 3);
  const auto flipped = [&] {
    Bytes b = withCrc(newer);
    b[10] ^= 0x01;
    b[200] ^= 0x40;
    b[376] ^= 0x08;
    return b;
  }();
  // A check that refuses records whose first byte is the newer record's.
  const rt::FileRecordCheck refuseNewer = [&](const void* r, char* why, std::size_t size) {
    if (static_cast<const uint8_t*>(r)[0] != newer[0]) return true;
    std::snprintf(why, size, "count out of range");
    return false;
  };
  struct Case {
    const char* what;
    std::optional<Bytes> current, previous;  // copy 1 (current after the two writes), copy 0
    bool refuse;
    int result;
    const char* message;  // the one message, "" for none
  } cases[] = {
      {"current good", withCrc(newer), withCrc(older), false, rt::FILE_READ_NEWEST, ""},
      {"three flipped bits", flipped, withCrc(older), false, rt::FILE_READ_OLDER, "COM1.DAT: CRC error; kept as"},
      {"cut short", Bytes(flipped.begin(), flipped.begin() + 100), withCrc(older), false, rt::FILE_READ_OLDER,
       "COM1.DAT: 100 bytes"},
      {"current missing", std::nullopt, withCrc(older), false, rt::FILE_READ_OLDER,
       "COM1.DAT is missing; older copy used"},
      {"refused by its user", withCrc(newer), withCrc(older), true, rt::FILE_READ_OLDER,
       "COM1.DAT: count out of range; kept as"},
      {"both damaged", flipped, Bytes{1, 2, 3}, false, rt::FILE_READ_NONE, ""},
      {"no older copy", flipped, std::nullopt, false, rt::FILE_READ_NONE, "COM1.DAT: CRC error; kept as"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(drive);
    ASSERT_EQ(rt::fileSystemStart(), 0);
    rt::FileStoreReset();
    rt::FileInit();
    ASSERT_EQ(rt::FileWrite(t.type, 0, older.data()), 0);
    ASSERT_EQ(rt::FileWrite(t.type, 0, newer.data()), 0);  // copy 0 older, copy 1 newer
    ASSERT_EQ(rt::FileCurrentCopy(t.type), 0);
    // Copies as the case has them, the selector naming copy 1.
    fs::remove(host(t, "0"));
    fs::remove(host(t, "1"));
    if (c.current) WriteFile(host(t, "1"), *c.current);
    if (c.previous) WriteFile(host(t, "0"), *c.previous);
    WriteFile(host(t, ""), Bytes{1});
    restart();
    messages.clear();
    Bytes buffer(t.size);
    ASSERT_EQ(rt::FileReadNewest(t.type, buffer.data(), c.refuse ? refuseNewer : rt::FileRecordCheck{}), c.result);
    if (c.result == rt::FILE_READ_NONE) {
      EXPECT_TRUE(fs::exists(host(t, "1").string() + ".bad"));
      if (c.previous) {
        EXPECT_EQ(ReadFile(host(t, "0").string() + ".bad"), *c.previous);
      }
      ASSERT_FALSE(messages.empty());
      for (const auto& m : messages) EXPECT_NE(m.find("defaults used"), std::string::npos) << m;
      continue;
    }
    const bool olderUsed = std::strlen(c.message) > 0;
    EXPECT_EQ(buffer, olderUsed ? older : newer);
    if (!olderUsed) {
      EXPECT_TRUE(messages.empty());
      continue;
    }
    ASSERT_EQ(messages.size(), 1u) << "told once";
    EXPECT_NE(messages[0].find(c.message), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("older copy used"), std::string::npos) << messages[0];
    if (c.current) {
      EXPECT_EQ(ReadFile(host(t, "1").string() + ".bad"), *c.current);
    }
    EXPECT_EQ(ReadFile(host(t, "")), Bytes{0}) << "the older copy is current";
    // The next record goes to the damaged copy's place; the older one stays.
    ASSERT_EQ(rt::FileWrite(t.type, 0, next.data()), 0);
    EXPECT_EQ(ReadFile(host(t, "1")), withCrc(next));
    EXPECT_EQ(ReadFile(host(t, "0")), withCrc(older));
    // And a start after that reads it without a word.
    restart();
    messages.clear();
    ASSERT_EQ(rt::FileReadNewest(t.type, buffer.data()), rt::FILE_READ_NEWEST);
    EXPECT_EQ(buffer, next);
    EXPECT_TRUE(messages.empty());
  }
}

// Every kind of file the unit writes, after two completed saves, then one fault on the drive and
// a start: what is read is the last save that survived, the fault is told in one message naming
// what is used instead, and the next save goes over nothing that is still good.
TEST_F(FileStoreTest, EveryFileKindKeepsItsLastGoodSaveThroughOneFault) {
  struct Kind {
    int type;
    int number;
    const char* unitBase;  // for two copies: NAME.DAT is the selector, NAME0 / NAME1 the copies
    const char* folder;
    const char* hostBase;
    std::size_t size;
    bool twoCopies;
  };
  const Kind kinds[] = {
      {rt::FILE_WAYPNT, 0, "C:\\USER\\WAYPNT", "USER", "WAYPNT", 13500, true},
      {rt::FILE_COM, 0, "C:\\USER\\COM", "USER", "OM", 377, true},
      {rt::FILE_NAV, 0, "C:\\USER\\NAV", "USER", "NAV", 377, true},
      {rt::FILE_TESTLOG, 0, "C:\\USER\\TESTLOG", "USER", "TESTLOG", 91, false},
      {rt::FILE_CHKLST, 0, "C:\\USER\\CHKLST", "USER", "CHKLST", 47676, true},
      {rt::FILE_FP, 7, "C:\\FP\\FP7", "FP", "FP7", 5600, false},
      {rt::FILE_ACTIVE, 0, "C:\\FP\\ACTIVE", "FP", "ACTIVE", 5600, true},
  };
  enum Fault { NewestDamaged, NewestMissing, SelectorDamaged, SelectorMissing, BothDamaged, FileDamaged, FileMissing };
  enum Read { First, Second, Nothing };
  // In the message: {U} the unit base, {H} the host base, as the kind names them.
  struct Case {
    const char* what;
    Fault fault;
    bool twoCopies;  // the kinds the case applies to
    int result;
    Read read;
    const char* message;
  } cases[] = {
      // Two copies: the first save is in copy 1, the second (current) in copy 0.
      {"newest copy damaged", NewestDamaged, true, rt::FILE_READ_OLDER, First,
       "User file {U}0.DAT: CRC error; kept as {H}0.DAT.bad, older copy used"},
      {"newest copy missing", NewestMissing, true, rt::FILE_READ_OLDER, First,
       "User file {U}0.DAT is missing; older copy used"},
      {"selector holds 7", SelectorDamaged, true, rt::FILE_READ_NEWEST, Second,
       "User file {U}.DAT: copy selector holds 7 instead of 0 or 1; kept as {H}.DAT.bad, the newer copy {U}0.DAT used"},
      {"selector missing", SelectorMissing, true, rt::FILE_READ_NEWEST, Second,
       "User file {U}.DAT (copy selector) is missing; the newer copy {U}0.DAT used"},
      {"both copies damaged", BothDamaged, true, rt::FILE_READ_NONE, Nothing,
       "User file {U}0.DAT: CRC error; kept as {H}0.DAT.bad; older copy {U}1.DAT: CRC error; kept as {H}1.DAT.bad, "
       "defaults used"},
      // One copy: nothing older to fall back on.
      {"file damaged", FileDamaged, false, rt::FILE_READ_NONE, Nothing,
       "User file {U}.DAT: CRC error; kept as {H}.DAT.bad, defaults used"},
      {"file missing", FileMissing, false, rt::FILE_READ_NONE, Nothing,
       "User file {U}.DAT is missing; an empty one made"},
  };
  const auto flip = [](const fs::path& p) {
    Bytes b = ReadFile(p);
    ASSERT_GT(b.size(), 90u);
    b[3] ^= 0x01;
    b[b.size() / 2] ^= 0x20;
    b[b.size() - 5] ^= 0x80;
    WriteFile(p, b);
  };
  for (const Kind& k : kinds) {
    for (const Case& c : cases) {
      if (c.twoCopies != k.twoCopies) continue;
      SCOPED_TRACE(std::string(k.unitBase) + ", " + c.what);
      fs::remove_all(drive);
      ASSERT_EQ(rt::fileSystemStart(), 0);
      restart();
      const Bytes first = record(k.size, 1), second = record(k.size, 2), third = record(k.size, 3);
      ASSERT_EQ(rt::FileWrite(k.type, k.number, first.data()), 0);
      ASSERT_EQ(rt::FileWrite(k.type, k.number, second.data()), 0);
      const fs::path dir = drive / k.folder;
      const fs::path newest = dir / (std::string(k.hostBase) + (k.twoCopies ? "0.DAT" : ".DAT"));
      const fs::path older = dir / (std::string(k.hostBase) + "1.DAT");
      const fs::path selector = dir / (std::string(k.hostBase) + ".DAT");
      ASSERT_EQ(ReadFile(newest), withCrc(second)) << "the second save is where the case expects it";
      if (k.twoCopies) {
        ASSERT_EQ(ReadFile(older), withCrc(first));
      }
      switch (c.fault) {
        case NewestDamaged: case FileDamaged: flip(newest); break;
        case NewestMissing: case FileMissing: fs::remove(newest); break;
        case SelectorDamaged: WriteFile(selector, {7}); break;
        case SelectorMissing: fs::remove(selector); break;
        case BothDamaged: flip(newest); flip(older); break;
      }
      const Bytes damagedNewest = ReadFile(newest), damagedOlder = ReadFile(older);
      messages.clear();
      restart();
      Bytes buffer(k.size);
      // The reader each kind's user has: the one reader of two copies; a plan file by its number.
      const auto read = [&] {
        if (k.twoCopies) return rt::FileReadNewest(k.type, buffer.data());
        return rt::FileRead(k.type, k.number, buffer.data()) == 0 ? rt::FILE_READ_NEWEST : rt::FILE_READ_NONE;
      };
      ASSERT_EQ(read(), c.result);
      if (c.read != Nothing) {
        EXPECT_EQ(buffer, c.read == First ? first : second);
      }
      std::string expected = c.message;
      for (std::size_t at; (at = expected.find("{U}")) != std::string::npos;) expected.replace(at, 3, k.unitBase);
      for (std::size_t at; (at = expected.find("{H}")) != std::string::npos;)
        expected.replace(at, 3, (dir / k.hostBase).string());
      EXPECT_EQ(messages, std::vector<std::string>{expected});
      // What was damaged is kept as it was found.
      if (c.fault == NewestDamaged || c.fault == FileDamaged || c.fault == BothDamaged) {
        EXPECT_EQ(ReadFile(newest.string() + ".bad"), damagedNewest);
      }
      if (c.fault == BothDamaged) {
        EXPECT_EQ(ReadFile(older.string() + ".bad"), damagedOlder);
      }
      if (c.fault == SelectorDamaged) {
        EXPECT_EQ(ReadFile(selector.string() + ".bad"), Bytes{7});
      }

      // One message for one fault: the next power-on, before anything was saved, reads the same
      // and says nothing (a damaged one-copy file is not found missing then).
      messages.clear();
      restart();
      buffer.assign(k.size, 0xEE);
      ASSERT_EQ(read(), c.read == Nothing ? rt::FILE_READ_NONE : rt::FILE_READ_NEWEST);
      if (c.read != Nothing) {
        EXPECT_EQ(buffer, c.read == First ? first : second);
      }
      EXPECT_TRUE(messages.empty()) << messages.front();
      if (c.fault == FileDamaged) {
        EXPECT_EQ(ReadFile(newest), Bytes(k.size, 0)) << "made anew, empty, as start-up makes a missing one";
        EXPECT_EQ(ReadFile(newest.string() + ".bad"), damagedNewest);
      }

      // The next save leaves the record that was read in place, and a start after it reads that
      // save without a word.
      ASSERT_EQ(rt::FileWrite(k.type, k.number, third.data()), 0);
      if (c.read == First) {
        EXPECT_EQ(ReadFile(older), withCrc(first));
      }
      if (c.read == Second) {
        EXPECT_EQ(ReadFile(newest), withCrc(second));
      }
      messages.clear();
      restart();
      ASSERT_EQ(read(), rt::FILE_READ_NEWEST);
      EXPECT_EQ(buffer, third);
      EXPECT_TRUE(messages.empty()) << messages.front();
    }
  }
}

// Without a good selector the copies' file times choose. The unit's own saves are ordered by them
// even when the clock was set back between two saves; a single good copy is taken whatever its
// time; equal times (copies made by hand with their times) give copy 0.
TEST_F(FileStoreTest, WithoutASelectorTheNewerGoodCopyIsTaken) {
  const TypeLayout t = kTwoCopyTypes[2];  // NAV
  const Bytes a = record(t.size, 1), b = record(t.size, 2), c = record(t.size, 3);
  struct Case {
    const char* what;
    void (*arrange)(const fs::path& copy0, const fs::path& copy1);
    bool thirdSave;  // C saved after the arrangement
    int copy;        // the copy taken
    const char* said;
  } cases[] = {
      // Saves A (copy 1), B (copy 0) with the clock an hour ahead, then C (copy 1) after the
      // clock was put right: C is still the newer.
      {"clock set back", [](const fs::path& copy0, const fs::path&) {
         fs::last_write_time(copy0, fs::last_write_time(copy0) + std::chrono::hours(1));
       }, true, 1, "the newer copy C:\\USER\\NAV1.DAT used"},
      {"the newer copy damaged", [](const fs::path&, const fs::path& copy1) {
         Bytes bytes = ReadFile(copy1);
         bytes[100] ^= 0x04;
         WriteFile(copy1, bytes);
       }, false, 0, "the only good copy C:\\USER\\NAV0.DAT used"},
      {"equal times", [](const fs::path& copy0, const fs::path& copy1) {
         fs::last_write_time(copy1, fs::last_write_time(copy0));
       }, false, 0, "the newer copy C:\\USER\\NAV0.DAT used"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    fs::remove_all(drive);
    ASSERT_EQ(rt::fileSystemStart(), 0);
    restart();
    ASSERT_EQ(rt::FileWrite(t.type, 0, a.data()), 0);
    ASSERT_EQ(rt::FileWrite(t.type, 0, b.data()), 0);
    k.arrange(host(t, "0"), host(t, "1"));
    if (k.thirdSave) {
      ASSERT_EQ(rt::FileWrite(t.type, 0, c.data()), 0);
    }
    const Bytes inCopy[2] = {ReadFile(host(t, "0")), ReadFile(host(t, "1"))};
    WriteFile(host(t, ""), {2});
    messages.clear();
    restart();
    EXPECT_EQ(rt::FileCurrentCopy(t.type), k.copy);
    EXPECT_EQ(ReadFile(host(t, "")), Bytes{static_cast<uint8_t>(k.copy)}) << "the selector made anew";
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(k.said), std::string::npos) << messages[0];
    Bytes buffer(t.size);
    ASSERT_EQ(rt::FileReadNewest(t.type, buffer.data()), rt::FILE_READ_NEWEST);
    EXPECT_EQ(withCrc(buffer), inCopy[k.copy]);
  }
}

// The lines the store gives for saves, written out here as the person running the unit reads them.
std::string failedLine(const std::string& kinds, const std::string& file, const fs::path& drive,
                       const std::string& reason, bool kept) {
  return "Saving failed for " + kinds + ": " + file + " could not be written on the drive " + drive.string() + ": " +
         reason + ";" + (kept ? " the drive keeps the last save;" : "") +
         " the unit keeps what was entered and tries again at each save";
}
std::string worksLine(const std::string& kind, const std::string& file) {
  return "Saving works again for " + kind + ": " + file + " written";
}

fs::path failingPath;  // empty: no write fails
int failingError = 0;
bool failEverything = false;
int failChosen(const fs::path& p) { return failEverything || p == failingPath ? failingError : 0; }

TEST_F(FileStoreTest, FailedWritesKeepTheLastGoodRecord) {
  rt::FileInit();
  rt::fsSetWriteFaultHook(failChosen);
  failEverything = false;
  const Bytes a = record(13500, 1), b = record(13500, 2), c = record(13500, 3);
  Bytes buffer(13500);
  // Before any record was written nothing is kept, and the line does not say so.
  failingPath = drive / "USER" / "WAYPNT1.DAT";
  failingError = EROFS;
  EXPECT_EQ(rt::FileWrite(rt::FILE_WAYPNT, 0, a.data()), 1);
  EXPECT_EQ(rt::FileRead(rt::FILE_WAYPNT, 0, buffer.data()), 1);
  EXPECT_EQ(messages, std::vector<std::string>{failedLine("user waypoints", "C:\\USER\\WAYPNT1.DAT", drive,
                                                          "Read-only file system", false)});
  failingPath.clear();
  messages.clear();
  ASSERT_EQ(rt::FileWrite(rt::FILE_WAYPNT, 0, a.data()), 0);
  EXPECT_EQ(messages, std::vector<std::string>{worksLine("user waypoints", "C:\\USER\\WAYPNT1.DAT")});

  // The new copy fails, or the selector after it: either way the current copy still reads, the
  // selector still names it, and the record is written once the drive takes it.
  Bytes last = a;
  const Bytes* next = &b;
  for (const bool selector : {false, true}) {
    SCOPED_TRACE(selector ? "the selector fails" : "the new copy fails");
    const int current = rt::FileCurrentCopy(rt::FILE_WAYPNT);
    const std::string name = selector ? "WAYPNT.DAT" : "WAYPNT" + std::to_string(current ^ 1) + ".DAT";
    failingPath = drive / "USER" / name;
    failingError = selector ? ENOSPC : EIO;
    messages.clear();
    EXPECT_EQ(rt::FileWrite(rt::FILE_WAYPNT, 0, next->data()), 1);
    EXPECT_EQ(rt::FileCurrentCopy(rt::FILE_WAYPNT), current);
    EXPECT_EQ(ReadFile(drive / "USER" / "WAYPNT.DAT"), Bytes{static_cast<uint8_t>(current)});
    ASSERT_EQ(rt::FileRead(rt::FILE_WAYPNT, 0, buffer.data()), 0);
    EXPECT_EQ(buffer, last);
    EXPECT_EQ(messages, std::vector<std::string>{failedLine("user waypoints", "C:\\USER\\" + name, drive,
                                                            selector ? "No space left on device" : "Input/output error",
                                                            true)});
    failingPath.clear();
    EXPECT_EQ(rt::FileWritePending(), 0);
    ASSERT_EQ(rt::FileRead(rt::FILE_WAYPNT, 0, buffer.data()), 0);
    EXPECT_EQ(buffer, *next);
    last = *next;
    next = &c;
  }
  restart();
  ASSERT_EQ(rt::FileRead(rt::FILE_WAYPNT, 0, buffer.data()), 0);
  EXPECT_EQ(buffer, c);
}

// Every kind of file x a full and a read-only drive: a save that fails is told in one line that
// names the kind, the file and the reason, once for the kind (another kind failing is told on its
// own); the record stays in the unit and reaches the drive, with one line that saving works again,
// at the kind's next save, another kind's save or the power-down's, the saves that failed in the
// order they were made and before the save that finds the drive working; a start while the drive
// still fails has the last record saved, whole.
TEST_F(FileStoreTest, AFailedSaveIsToldOncePerKindAndWrittenOnceTheDriveTakesIt) {
  struct Kind {
    int type;
    int number;
    const char* name;  // as the lines say it
    const char* unitBase;
    std::size_t size;
    bool twoCopies;
  };
  const Kind kinds[] = {
      {rt::FILE_WAYPNT, 0, "user waypoints", "C:\\USER\\WAYPNT", 13500, true},
      {rt::FILE_COM, 0, "COM channels", "C:\\USER\\COM", 377, true},
      {rt::FILE_NAV, 0, "NAV channels", "C:\\USER\\NAV", 377, true},
      {rt::FILE_TESTLOG, 0, "the VOR test log", "C:\\USER\\TESTLOG", 91, false},
      {rt::FILE_CHKLST, 0, "checklists", "C:\\USER\\CHKLST", 47676, true},
      {rt::FILE_FP, 7, "flight plans", "C:\\FP\\FP7", 5600, false},
      {rt::FILE_ACTIVE, 0, "the Active flight plan", "C:\\FP\\ACTIVE", 5600, true},
      {rt::FILE_OFFERED, 0, "the recovered flight plan", "C:\\FP\\OFFERED", 5600, true},
  };
  const struct {
    int error;
    const char* reason;
  } drives[] = {{ENOSPC, "No space left on device"}, {EROFS, "Read-only file system"}};
  enum Recovery { RestartWhileFailing, KindsNextSave, OtherKindsSave, PowerDown };
  const char* const recoveryNames[] = {"a start while the drive fails", "the kind's next save", "another kind's save",
                                       "the power-down"};
  rt::fsSetWriteFaultHook(failChosen);
  failingPath.clear();
  for (const Kind& k : kinds) {
    // The other kind, a small one of two copies that is not this one.
    const Kind& other = k.type == rt::FILE_COM ? kinds[2] : kinds[1];
    for (const auto& drv : drives) {
      for (const Recovery recovery : {RestartWhileFailing, KindsNextSave, OtherKindsSave, PowerDown}) {
        SCOPED_TRACE(std::string(k.name) + ", " + drv.reason + ", " + recoveryNames[recovery]);
        fs::remove_all(drive);
        ASSERT_EQ(rt::fileSystemStart(), 0);
        failEverything = false;
        restart();
        const Bytes a = record(k.size, 1), b = record(k.size, 2), c = record(k.size, 3), d = record(k.size, 4);
        ASSERT_EQ(rt::FileWrite(k.type, k.number, a.data()), 0);
        // The file a save goes to now: the copy that is not current, or the one file.
        const auto nextFile = [&] {
          return k.twoCopies ? k.unitBase + std::to_string(rt::FileCurrentCopy(k.type) ^ 1) + ".DAT"
                             : std::string(k.unitBase) + ".DAT";
        };
        const std::string failing = nextFile();
        const std::string firstFile = k.twoCopies ? std::string(k.unitBase) + "1.DAT" : failing;
        const fs::path before = rt::fsHostPath(firstFile.c_str());
        const Bytes onDrive = ReadFile(before);
        ASSERT_EQ(onDrive, withCrc(a));

        failEverything = true;
        failingError = drv.error;
        messages.clear();
        EXPECT_EQ(rt::FileWrite(k.type, k.number, b.data()), 1);
        EXPECT_EQ(rt::FileWrite(k.type, k.number, c.data()), 1);
        ASSERT_EQ(messages, std::vector<std::string>{failedLine(k.name, failing, drive, drv.reason, true)})
            << "told once for the kind";
        const Bytes o = record(377, 9);
        EXPECT_EQ(rt::FileWrite(other.type, 0, o.data()), 1);
        ASSERT_EQ(messages.size(), 2u) << "another kind is told on its own";
        EXPECT_EQ(messages[1], failedLine(other.name, std::string(other.unitBase) + "1.DAT", drive, drv.reason, false));
        EXPECT_EQ(ReadFile(before), onDrive) << "the last save stays whole";
        Bytes buffer(k.size);
        ASSERT_EQ(rt::FileRead(k.type, k.number, buffer.data()), 0);
        EXPECT_EQ(buffer, a);

        messages.clear();
        const std::string otherWorks = worksLine(other.name, std::string(other.unitBase) + "1.DAT");
        const Bytes* held = &c;
        switch (recovery) {
          case RestartWhileFailing:
            restart();
            EXPECT_TRUE(messages.empty()) << messages.front();
            held = &a;
            break;
          case KindsNextSave:
            failEverything = false;
            EXPECT_EQ(rt::FileWrite(k.type, k.number, d.data()), 0);
            // The other kind's save, made before this one, reaches the drive first.
            EXPECT_EQ(messages, (std::vector<std::string>{otherWorks, worksLine(k.name, failing)}));
            held = &d;
            break;
          case OtherKindsSave:
            failEverything = false;
            EXPECT_EQ(rt::FileWrite(other.type, 0, o.data()), 0);
            EXPECT_EQ(messages, (std::vector<std::string>{worksLine(k.name, failing), otherWorks}));
            break;
          case PowerDown:
            failEverything = false;
            EXPECT_EQ(rt::FileWritePending(), 0);
            EXPECT_EQ(messages, (std::vector<std::string>{worksLine(k.name, failing), otherWorks}));
            break;
        }
        EXPECT_FALSE(fs::exists(rt::fsHostPath(failing.c_str()).string() + ".tmp"));
        failEverything = false;
        restart();
        buffer.assign(k.size, 0);
        ASSERT_EQ(rt::FileRead(k.type, k.number, buffer.data()), 0);
        EXPECT_EQ(buffer, *held);
        if (recovery != RestartWhileFailing) {
          Bytes back(377);
          ASSERT_EQ(rt::FileRead(other.type, 0, back.data()), 0);
          EXPECT_EQ(back, o);
        }
      }
    }
  }
}

// A drive where nothing can be written (here its folder USER is a plain file, which stops root as
// well): start-up tells in one line every kind that fails for one reason; their saves then say
// nothing more. One plan file that fails on its own (a folder in its place) is told for the flight
// plans; the other plans save, and saving works again for the flight plans only once that plan is
// written too.
// A plan folder that cannot be made at the first start: the line names the plans and the Active
// plan, not a recovered plan, as none was recovered.
TEST_F(FileStoreTest, AFirstStartWithoutAPlanFolderNamesNoRecoveredPlan) {
  WriteFile(drive / "FP", {'x'});
  rt::FileInit();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("Saving failed for flight plans and the Active flight plan: C:\\FP\\FP0.DAT could not "
                              "be created on the drive " + drive.string() + ": Not a directory;", 0),
            0u)
      << messages[0];
}

TEST_F(FileStoreTest, AnUnwritableDriveIsToldOnceAtStartUp) {
  WriteFile(drive / "USER", {'x'});
  fs::create_directories(drive / "FP" / "FP3.DAT");
  rt::FileInit();
  EXPECT_EQ(messages, std::vector<std::string>{failedLine(
                          "user waypoints, COM channels, NAV channels, the VOR test log and checklists",
                          "C:\\USER\\WAYPNT.DAT", drive, "Not a directory", false)});
  const Bytes com = record(377, 1), plan = record(5600, 2);
  EXPECT_EQ(rt::FileWrite(rt::FILE_COM, 0, com.data()), 1);
  EXPECT_EQ(rt::FileWrite(rt::FILE_CHKLST, 0, record(47676, 3).data()), 1);
  EXPECT_EQ(messages.size(), 1u);
  messages.clear();
  EXPECT_EQ(rt::FileWrite(rt::FILE_FP, 3, plan.data()), 1);
  EXPECT_EQ(rt::FileWrite(rt::FILE_FP, 3, plan.data()), 1);
  EXPECT_EQ(messages,
            std::vector<std::string>{failedLine("flight plans", "C:\\FP\\FP3.DAT", drive, "Is a directory", false)});
  messages.clear();
  EXPECT_EQ(rt::FileWrite(rt::FILE_FP, 4, plan.data()), 0) << "the other plan files are fine";
  EXPECT_TRUE(messages.empty()) << "plan 3 is still not saved: " << messages.front();
  fs::remove(drive / "FP" / "FP3.DAT");
  EXPECT_EQ(rt::FileWrite(rt::FILE_FP, 5, plan.data()), 0);
  EXPECT_EQ(messages, std::vector<std::string>{worksLine("flight plans", "C:\\FP\\FP3.DAT")});
  EXPECT_EQ(ReadFile(drive / "FP" / "FP3.DAT"), withCrc(plan));
  EXPECT_EQ(rt::FileWritePending(), 2) << "the COM channels and the checklists still wait";

  // Switched off now: what still waits is told, one line for each reason, in the order of the
  // saves, saying whether the drive keeps an earlier save (none for what was never written: the
  // COM channels, the checklists, plan 6; plan 4's save is there); once everything is written,
  // nothing is.
  fs::remove(drive / "FP" / "FP6.DAT");
  fs::create_directories(drive / "FP" / "FP6.DAT");
  EXPECT_EQ(rt::FileWrite(rt::FILE_FP, 6, plan.data()), 1);
  fs::create_directories(drive / "FP" / "FP4.DAT.tmp");  // the next save of plan 4 cannot be made
  EXPECT_EQ(rt::FileWrite(rt::FILE_FP, 4, record(5600, 4).data()), 1);
  messages.clear();
  EXPECT_EQ(rt::FileWritePending(), 4);
  EXPECT_EQ(rt::FileTellUnsaved(), 4);
  const auto unsaved = [&](const std::string& kinds, const std::string& reason, bool kept) {
    return "Not saved as the unit was switched off: " + kinds + " could not be written on the drive " +
           drive.string() + ": " + reason + "; " +
           (kept ? "the drive keeps the last save that worked" : "the drive holds no earlier save of them");
  };
  EXPECT_EQ(messages, (std::vector<std::string>{unsaved("COM channels and checklists", "Not a directory", false),
                                                unsaved("flight plans", "Is a directory", false),
                                                unsaved("flight plans", "Is a directory", true)}));
  EXPECT_EQ(ReadFile(drive / "FP" / "FP4.DAT"), withCrc(plan)) << "the last save that worked";
  fs::remove(drive / "USER");
  fs::remove(drive / "FP" / "FP6.DAT");
  fs::remove(drive / "FP" / "FP4.DAT.tmp");
  EXPECT_EQ(rt::FileWritePending(), 0);
  messages.clear();
  EXPECT_EQ(rt::FileTellUnsaved(), 0);
  EXPECT_TRUE(messages.empty()) << messages.front();
  EXPECT_EQ(ReadFile(drive / "FP" / "FP6.DAT"), withCrc(plan));
}

// A recovered plan that cannot be kept (its folder full) at the power-down: the drive still holds
// it in the Active plan's older copy it was recovered from, and the line says so, not that there
// is no earlier save.
TEST_F(FileStoreTest, ARecoveredPlanNotKeptIsToldAsHeldInTheActivePlansOlderCopy) {
  rt::FileInit();
  const Bytes flown = record(5600, 1), newer = record(5600, 2);
  ASSERT_EQ(rt::FileWrite(rt::FILE_ACTIVE, 0, flown.data()), 0);
  ASSERT_EQ(rt::FileWrite(rt::FILE_ACTIVE, 0, newer.data()), 0);
  const int older = rt::FileCurrentCopy(rt::FILE_ACTIVE) ^ 1;
  const std::string olderName = "C:\\FP\\ACTIVE" + std::to_string(older) + ".DAT";
  ASSERT_EQ(ReadFile(drive / "FP" / ("ACTIVE" + std::to_string(older) + ".DAT")), withCrc(flown));
  for (const char* tmp : {"OFFERED0.DAT.tmp", "OFFERED1.DAT.tmp"}) fs::create_directories(drive / "FP" / tmp);
  ASSERT_EQ(rt::FileWrite(rt::FILE_OFFERED | rt::FILE_BOTH_COPIES, 0, flown.data()), 1);
  messages.clear();
  EXPECT_EQ(rt::FileTellUnsaved(), 1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Not saved as the unit was switched off: the recovered flight plan could not be written on "
                         "the drive " + drive.string() + ": Is a directory; the drive keeps it in " + olderName);
}

// A save that failed while the drive kept the last one that worked, then the drive folder moved
// away (or another folder put at its path): the power-down line does not say that the folder at
// the path keeps that save.
TEST_F(FileStoreTest, AfterTheDriveFolderMovedThePowerDownLineSaysTheLastSaveWentWithIt) {
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "another folder put at its path" : "moved away");
    fs::remove_all(drive);
    fs::remove_all(root / "moved");
    ASSERT_EQ(rt::fileSystemStart(), 0);
    restart();
    const Bytes a = record(5600, 1), b = record(5600, 2);
    ASSERT_EQ(rt::FileWrite(rt::FILE_FP, 4, a.data()), 0);
    fs::create_directories(drive / "FP" / "FP4.DAT.tmp");  // the next save cannot be made
    ASSERT_EQ(rt::FileWrite(rt::FILE_FP, 4, b.data()), 1);
    fs::rename(drive, root / "moved");
    if (replaced) fs::create_directories(drive);
    messages.clear();
    EXPECT_EQ(rt::FileTellUnsaved(), 1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Not saved as the unit was switched off: flight plans could not be written on the drive " +
                               drive.string() +
                               ": Is a directory; the drive folder is no longer there, and the last save that "
                               "worked went with it");
    EXPECT_EQ(ReadFile(root / "moved" / "FP" / "FP4.DAT"), withCrc(a));
  }
}

// A save cut short leaves NAME.tmp beside the file it was replacing; start-up removes those and
// nothing else, and the records read as last written.
TEST_F(FileStoreTest, StartUpRemovesWhatUnfinishedSavesLeft) {
  rt::FileInit();
  const Bytes active = record(5600, 9);
  ASSERT_EQ(rt::FileWrite(rt::FILE_ACTIVE, 0, active.data()), 0);
  const fs::path leftovers[] = {drive / "FP" / "ACTIVE.DAT.tmp", drive / "FP" / "ACTIVE0.DAT.tmp",
                                drive / "FP" / "FP7.DAT.tmp", drive / "USER" / "OM1.DAT.tmp"};
  for (const fs::path& p : leftovers) WriteFile(p, Bytes(3, 0xAB));
  const fs::path others[] = {drive / "USER" / "NOTES.TXT", drive / "USER" / "tmp", drive / "FP" / "PLAN.tmp.txt"};
  for (const fs::path& p : others) WriteFile(p, Bytes(2, 1));

  restart();
  for (const fs::path& p : leftovers) EXPECT_FALSE(fs::exists(p)) << p;
  for (const fs::path& p : others) EXPECT_TRUE(fs::exists(p)) << p;
  Bytes back(5600);
  EXPECT_EQ(rt::FileRead(rt::FILE_ACTIVE, 0, back.data()), 0);
  EXPECT_EQ(back, active);
  EXPECT_TRUE(messages.empty());
}

TEST_F(FileStoreTest, WritesWaitForASupplyThatAllowsThem) {
  rt::FileInit();
  const Bytes a = record(377, 1);
  // Without the power-fail monitor every write proceeds.
  EXPECT_EQ(rt::writeAllowed(), 1);
  // With it, and no supply reading published, a write is skipped and reports 0.
  rt::CommonDataInit();
  rt::pwrfInit();
  ASSERT_EQ(rt::writeAllowed(), 0);
  EXPECT_EQ(rt::FileWrite(rt::FILE_COM, 0, a.data()), 0);
  EXPECT_FALSE(fs::exists(drive / "USER" / "OM1.DAT"));
  EXPECT_EQ(rt::FileCurrentCopy(rt::FILE_COM), 0);
  rt::CommonDataInit();
}

}  // namespace
