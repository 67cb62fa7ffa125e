#include "runtime/port/db_map.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "runtime/os.h"
#include "runtime/port/fs_port.h"
#include "runtime/port/hw.h"
#include "runtime/sdl.h"

namespace rt {

namespace {

struct DbMap {
  std::filesystem::path configured;  // dbSetFile
  std::filesystem::path mappedFile;
  const uint8_t* base = nullptr;  // made by mapFileReadOnly
  std::size_t size = 0;
  DbFileStamp stamp;               // the file as it was read
  bool checked = false;            // dbCheckFile looked at least once
  uint32_t lastCheck = 0;          // when it looked last
  bool changeTold = false;         // the change has been said
  uint32_t reads = 0;              // dbRange calls, for the look at the file every kDbReadsPerLook
  uint32_t present = 0;
  uint32_t noDatabase = 0;
  uint32_t searchDone = 0;
  DbDiscovery discovery;
  std::unique_ptr<uint8_t[]> userWaypoints;
};
DbMap db;

const uint8_t placeholder[kDbPlaceholderBytes] = {};

constexpr std::size_t kHeaderBytes = 9;
constexpr std::size_t kRowBytes = 9;
constexpr uint64_t kDirectoryReach = 65535;  // the directory is walked with a 16-bit offset

void problem(const char* text, const std::filesystem::path& file, const char* why) {
  dbgTrace(1, "F000", "dbmap", __LINE__, "%s", text);
  fsMessage("%s: %s: %s", text, file.c_str(), why);
}

// Bytes the database module reads at a section's offset whatever its length field says.
uint64_t minimumRead(uint8_t type) {
  switch (type) {
    case 3: return 2;
    case 4: return 432;
    case 10: return 3;
    case 11: return 7;
    case 12:
    case 13: return 4;
    case 25: return 1;
    default: return 0;
  }
}

bool followedType(uint8_t type) {
  return type == 3 || type == 4 || (type >= 10 && type <= 13) || (type >= 20 && type <= 26) ||
         (type >= 30 && type <= 32) || (type >= 40 && type <= 43);
}

// What is wrong with the header of a file of `size` bytes that begins with `header` (all of the
// file's first kHeaderBytes when it has as many), or an empty text.
std::string headerProblem(const uint8_t* header, uint64_t size) {
  if (size < kHeaderBytes) return "it is too short for a database header";
  if (header[0] != 0) return "its header is not a database header";
  const uint64_t dirKey = rdU32(header, 1);
  const uint64_t dirLength = rdU32(header, 5);
  if (dirKey == 0) return "its header names no directory";
  if (dirKey + dirLength > size) return "its directory lies beyond the end of the file";
  return {};
}

// Checks the header, the directory and the sections it points to against the image size and
// copies the discovery values. An empty text when the image is usable, else what is wrong.
std::string walkDirectory(const uint8_t* image, std::size_t size, DbDiscovery& out) {
  out = DbDiscovery{};
  out.year = 1960;
  out.filePresent = 1;
  if (std::string wrong = headerProblem(image, size); !wrong.empty()) return wrong;
  const uint64_t dirKey = rdU32(image, 1);
  const uint64_t dirLength = rdU32(image, 5);
  const uint64_t reach = std::min(dirLength, kDirectoryReach);
  for (uint64_t at = 0; at + kRowBytes <= reach; at += kRowBytes) {
    const uint8_t* row = image + dirKey + at;
    const uint8_t type = row[0];
    const uint64_t offset = rdU32(row, 1);
    const uint64_t length = rdU32(row, 5);
    if (followedType(type)) {
      uint64_t extent = std::max(length, minimumRead(type));
      if (type == 42) extent = (length >> 16) * (length & 0xFF);
      if (type == 43) extent = 0;
      if (offset + extent > size) return "section " + std::to_string(type) + " lies beyond the end of the file";
    }
    switch (type) {
      case 2: out.crcRow = 1; break;
      case 10: std::memcpy(out.identification, image + offset, 3); break;
      case 12: std::memcpy(out.firstDay, image + offset, 4); break;
      case 13: std::memcpy(out.lastDay, image + offset, 4); break;
      default: break;
    }
  }
  return {};
}

// Reads n bytes at `at`; fewer only at the file's end or on an error (its number in *error, else
// 0 there). The bytes read.
uint64_t readAt(int fd, uint8_t* into, uint64_t n, uint64_t at, int* error = nullptr) {
  uint64_t done = 0;
  if (error) *error = 0;
  while (done < n) {
    const ssize_t r = ::pread(fd, into + done, static_cast<std::size_t>(std::min<uint64_t>(n - done, 1u << 30)),
                              static_cast<off_t>(at + done));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && error) *error = errno;
    if (r <= 0) break;
    done += static_cast<uint64_t>(r);
  }
  return done;
}

// Where the database ends in a file of `fileSize` bytes whose first bytes are `header`: the end of
// the farthest of what the header, the directory, the sections the directory points to and the
// span of its CRC row cover (the builder writes the directory last, so it ends the image). The
// bytes after it belong to no part of the database and are not read. The file's size when its
// header is no database header or its directory cannot be read (the walk then says what is
// wrong), and never more than the file's size (a section past the file's end is the walk's to
// refuse).
uint64_t databaseExtent(int fd, const uint8_t* header, uint64_t fileSize) {
  if (!headerProblem(header, fileSize).empty()) return fileSize;
  const uint64_t dirKey = rdU32(header, 1);
  const uint64_t dirLength = rdU32(header, 5);
  const uint64_t reach = std::min(dirLength, kDirectoryReach);
  std::vector<uint8_t> directory(static_cast<std::size_t>(reach));
  if (readAt(fd, directory.data(), reach, dirKey) != reach) return fileSize;
  uint64_t end = std::max<uint64_t>(kHeaderBytes, dirKey + dirLength);
  for (uint64_t at = 0; at + kRowBytes <= reach; at += kRowBytes) {
    const uint8_t* row = directory.data() + at;
    const uint8_t type = row[0];
    const uint64_t offset = rdU32(row, 1);
    const uint64_t length = rdU32(row, 5);
    if (type == 2) end = std::max(end, dirKey + at + 1);  // the CRC's span ends at the row's type byte
    if (!followedType(type)) continue;
    uint64_t extent = std::max(length, minimumRead(type));
    if (type == 42) extent = (length >> 16) * (length & 0xFF);
    if (type == 43) extent = 0;
    end = std::max(end, offset + extent);
  }
  return std::min(end, fileSize);
}

bool matchesPattern(const std::string& name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower.find(".bi") != std::string::npos;
}

// The first "*.bi*" file by name in `dir`, or empty.
std::filesystem::path searchFolder(const std::filesystem::path& dir) {
  std::error_code ec;
  if (dir.empty() || !std::filesystem::is_directory(dir, ec)) return {};
  std::vector<std::filesystem::path> found;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (matchesPattern(it->path().filename().string()) && it->is_regular_file(ec)) found.push_back(it->path());
  }
  if (found.empty()) return {};
  return *std::min_element(found.begin(), found.end());
}

// The header alone, looked at before the image is read: a file that is no database (a large
// sparse one, say) is refused without reading it or taking its size in memory. Empty when the
// header is sound, or when the file cannot be looked at so (mapFileReadOnly then says why); the
// image's walk checks the header again, as it was read.
std::string headerProblemOf(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return {};
  struct stat st {};
  uint8_t header[kHeaderBytes];
  std::string wrong;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= static_cast<off_t>(kHeaderBytes) &&
      ::pread(fd, header, kHeaderBytes, 0) == static_cast<ssize_t>(kHeaderBytes))
    wrong = headerProblem(header, static_cast<uint64_t>(st.st_size));
  ::close(fd);
  return wrong;
}

void notUsable(const std::filesystem::path& file, const std::string& wrong) {
  dbgTrace(1, "F000", "dbmap", __LINE__, "Database file not usable: %s", wrong.c_str());
  fsMessage("The database file %s is not usable: %s; running without a database", file.c_str(), wrong.c_str());
}

void noDatabase() {
  db.base = nullptr;
  db.size = 0;
  db.stamp = DbFileStamp{};
  db.checked = false;
  db.lastCheck = 0;
  db.changeTold = false;
  db.reads = 0;
  db.mappedFile.clear();
  db.present = 0;
  db.noDatabase = 1;
  db.discovery = DbDiscovery{};
}

}  // namespace

void dbSetFile(const std::filesystem::path& file) { db.configured = file; }

namespace {

DbFileStamp stampOf(const struct stat& st) {
  DbFileStamp s;
  s.present = true;
  s.device = static_cast<uint64_t>(st.st_dev);
  s.inode = static_cast<uint64_t>(st.st_ino);
  s.size = static_cast<int64_t>(st.st_size);
  s.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  return s;
}

}  // namespace

DbFileStamp dbStampOf(const std::filesystem::path& file) {
  struct stat st {};
  if (file.empty() || ::stat(file.c_str(), &st) != 0) return {};
  return stampOf(st);
}

const uint8_t* mapFileReadOnly(const char* fileName, std::size_t* size, DbFileStamp* stamp) {
  if (size) *size = 0;
  if (stamp) *stamp = DbFileStamp{};
  const std::filesystem::path file = fileName ? fileName : "";
  // Not blocking: a FIFO nobody writes (or a device) is opened at once, and then refused as not a
  // regular file, where a blocking open would wait for a writer for ever.
  const int fd = fileName ? ::open(fileName, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY) : -1;
  if (fd < 0) {
    problem("Problem with CreateFile", file, std::strerror(fileName ? errno : ENOENT));
    return nullptr;
  }
  struct stat st {};
  const char* why = nullptr;
  if (::fstat(fd, &st) != 0) {
    why = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    why = "not a regular file";
  } else if (st.st_size <= 0) {
    why = "the file is empty";
  }
  uint64_t extent = 0;
  if (!why) {
    // A regular file: its reads wait as reads of a file do.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    uint8_t header[kHeaderBytes] = {};
    const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
    const uint64_t headerBytes = std::min<uint64_t>(kHeaderBytes, fileSize);
    extent = readAt(fd, header, headerBytes, 0) == headerBytes ? databaseExtent(fd, header, fileSize) : fileSize;
    if (extent > kDbMaxFileBytes || extent > SIZE_MAX) why = "the file is larger than a database can be";
  }
  if (why) {
    problem("Problem with CreateFileMapping", file, why);
    ::close(fd);
    return nullptr;
  }
  const std::size_t length = static_cast<std::size_t>(extent);
  uint8_t* block = new (std::nothrow) uint8_t[length];
  std::string failed;
  int error = 0;
  if (!block) failed = "no memory for " + std::to_string(length) + " bytes";
  else if (readAt(fd, block, length, 0, &error) != length)
    failed = error != 0 ? std::strerror(error) : "the file became shorter while it was read";
  // A file written to meanwhile (a copy over it still running) may have given a mix of old and
  // new bytes: it is not taken.
  struct stat after {};
  if (failed.empty() && (::fstat(fd, &after) != 0 || !(stampOf(after) == stampOf(st))))
    failed = "the file changed while it was read";
  ::close(fd);
  if (!failed.empty()) {
    problem("Problem with MapViewOfFile", file, failed.c_str());
    delete[] block;
    return nullptr;
  }
  if (size) *size = length;
  if (stamp) *stamp = stampOf(st);
  return block;
}

int unmapFile(const void* view, std::size_t) {
  delete[] static_cast<const uint8_t*>(view);
  return 1;
}

void findDatabase() {
  dbUnmap();
  noDatabase();
  std::filesystem::path file = db.configured;
  if (file.empty()) {
    file = searchFolder(fsDriveDirectory().empty() ? std::filesystem::path() : fsDriveDirectory() / "Database");
    if (file.empty() && !fsAssetsDirectory().empty()) file = searchFolder(fsAssetsDirectory() / "Database");
  }
  if (!file.empty()) {
    std::size_t size = 0;
    DbFileStamp stamp;
    if (const std::string wrong = headerProblemOf(file); !wrong.empty()) {
      notUsable(file, wrong);
    } else if (const uint8_t* view = mapFileReadOnly(file.c_str(), &size, &stamp)) {
      DbDiscovery found;
      const std::string wrong = walkDirectory(view, size, found);
      if (wrong.empty()) {
        db.base = view;
        db.size = size;
        db.stamp = stamp;
        db.mappedFile = file;
        db.present = 1;
        db.noDatabase = 0;
        db.discovery = found;
        if (static_cast<uint64_t>(stamp.size) > size) {
          const auto tail = static_cast<unsigned long long>(static_cast<uint64_t>(stamp.size) - size);
          fsMessage("The database file %s holds %llu %s after the database's end (at byte %zu); %s not read",
                    file.c_str(), tail, tail == 1 ? "byte" : "bytes", size, tail == 1 ? "it is" : "they are");
        }
      } else {
        notUsable(file, wrong);
        unmapFile(view, size);
      }
    }
  }
  db.searchDone = 1;
  db.userWaypoints.reset(new uint8_t[kUserWaypointBlockBytes]());
}

bool dbCheckFile(uint32_t nowMs) {
  if (!db.base || db.changeTold) return false;
  if (db.checked && static_cast<int32_t>(nowMs - db.lastCheck) < static_cast<int32_t>(kDbFileCheckMs)) return false;
  db.checked = true;
  db.lastCheck = nowMs;
  const DbFileStamp now = dbStampOf(db.mappedFile);
  if (now == db.stamp) return false;
  db.changeTold = true;
  dbgTrace(1, "F000", "dbmap", __LINE__, "%s", "Database file changed on disk");
  if (now.present)
    fsMessage("The database file %s changed on disk: the unit goes on with the database it loaded and uses the new "
              "one at its next start",
              db.mappedFile.c_str());
  else
    fsMessage("The database file %s was removed: the unit goes on with the database it loaded until its next start",
              db.mappedFile.c_str());
  return true;
}

const uint8_t* dbOffsetToPtr(uint32_t offset) {
  return (db.base ? db.base : placeholder) + offset;
}

const uint8_t* dbPtr(uint32_t offset) { return db.base ? db.base + offset : nullptr; }

const uint8_t* dbRange(uint64_t offset, uint64_t n) {
  if ((++db.reads % kDbReadsPerLook) == 0) dbCheckFile(osTicks());
  const uint8_t* image = db.base ? db.base : placeholder;
  const uint64_t size = db.base ? db.size : kDbPlaceholderBytes;
  if (offset > size || n > size - offset) return nullptr;
  return image + offset;
}

bool dbPresent() { return db.present != 0; }
uint32_t dbNoDatabaseFlag() { return db.noDatabase; }
bool dbSearchDone() { return db.searchDone != 0; }
std::size_t dbImageSize() { return db.base ? db.size : 0; }
const std::filesystem::path& dbMappedFile() { return db.mappedFile; }
const DbDiscovery& dbDiscovery() { return db.discovery; }

void dbDiscoveryToInfo(uint8_t* info) {
  if (!info) return;
  const DbDiscovery& d = db.discovery;
  std::memcpy(info + 0, d.identification, 3);
  wrU32(info, 17, d.filePresent);
  wrU32(info, 21, d.crcRow);
  std::memcpy(info + 29, d.firstDay, 4);
  std::memcpy(info + 33, d.lastDay, 4);
  wrU32(info, 37, d.reserved);
  info[45] = static_cast<uint8_t>(d.year);
  info[46] = static_cast<uint8_t>(d.year >> 8);
}

uint8_t* dbUserWaypointBlock() { return db.userWaypoints.get(); }

void dbUnmap() {
  unmapFile(db.base, db.size);
  db.base = nullptr;
  db.size = 0;
  db.stamp = DbFileStamp{};
  db.present = 0;
  db.userWaypoints.reset();
}

void dbMapReset() {
  dbUnmap();
  std::filesystem::path configured = std::move(db.configured);
  db = DbMap{};
  db.configured = std::move(configured);
}

}  // namespace rt
