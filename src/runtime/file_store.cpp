#include "runtime/file_store.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "runtime/crc32.h"
#include "runtime/os.h"
#include "runtime/port/fs_port.h"
#include "runtime/port/hw.h"
#include "runtime/pwrf.h"
#include "runtime/sdl.h"

namespace rt {

namespace {

struct FileTypeRow {
  bool defined = false;
  uint16_t fileCount = 0;  // 0: a single file
  std::string basePath;
  std::string extension;
  uint16_t recordSize = 0;
  uint32_t twoCopies = 0;
  uint8_t current = 0;  // the copy holding the last good record
};
std::array<FileTypeRow, kFileTypes> FileTypeTable;
// The reasons (error numbers) of failed writes told to the user since power-on.
std::vector<int> reportedWriteErrors;

constexpr int kReadFlags = FS_O_RDONLY;
constexpr int kReadMode = 128;
constexpr std::size_t kCrcBytes = 4;

// Every file operation runs inside this bracket of the port layer.
struct FsBracket {
  FsBracket() {
    while (!fsAcquire(0)) osSleep(1);
    fsBecomeUser();
    fsOpenDisk(2);
  }
  ~FsBracket() {
    fsCloseDisk();
    fsReleaseUser();
    fsRelease();
  }
  FsBracket(const FsBracket&) = delete;
  FsBracket& operator=(const FsBracket&) = delete;
};

struct WriteLock {
  WriteLock() { writeLockObtain(); }
  ~WriteLock() { writeLockRelease(); }
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;
};

const FileTypeRow* row(int type) {
  if (type < 0 || type >= kFileTypes || !FileTypeTable[type].defined) return nullptr;
  return &FileTypeTable[type];
}

std::string singleName(const FileTypeRow& r) { return r.basePath + "." + r.extension; }
std::string numberedName(const FileTypeRow& r, int n) { return r.basePath + std::to_string(n) + "." + r.extension; }

// The record file of a type: for two copies the given copy, for a numbered type file `number`
// (empty when out of range), else the single file.
std::string recordName(const FileTypeRow& r, int number, int copy) {
  if (r.twoCopies) return numberedName(r, copy);
  if (r.fileCount == 0) return singleName(r);
  if (number < 0 || number >= r.fileCount) return {};
  return numberedName(r, number);
}

constexpr const char* kDefaultsUsed = "defaults used";
constexpr const char* kOlderCopyUsed = "older copy used";

// A damaged file: traced, told to the user, and moved aside so that it is not overwritten.
// `instead` says what takes its place.
void damaged(const std::string& name, const char* what, const char* instead = kDefaultsUsed) {
  const std::filesystem::path kept = fsSetAside(name.c_str());
  if (kept.empty()) {
    dbgTrace(1, "F000", "file", __LINE__, "User file %s: %s", name.c_str(), what);
    fsMessage("User file %s: %s; %s (the file could not be moved aside)", name.c_str(), what, instead);
  } else {
    dbgTrace(1, "F000", "file", __LINE__, "User file %s: %s; kept as %s", name.c_str(), what, kept.c_str());
    fsMessage("User file %s: %s; kept as %s, %s", name.c_str(), what, kept.c_str(), instead);
  }
}

// A file that could not be made or written, with the system's reason. Each reason is told once
// since power-on: a read-only or full drive fails every file the same way. "Kept" is said only
// when the previous record is still there to be read.
void writeFailed(const std::string& name, const char* action, bool kept) {
  const int error = fsWriteError();
  if (std::find(reportedWriteErrors.begin(), reportedWriteErrors.end(), error) != reportedWriteErrors.end()) return;
  reportedWriteErrors.push_back(error);
  fsMessage("User file %s could not be %s: %s%s; other files failing for this reason are not listed", name.c_str(),
            action, std::strerror(error), kept ? "; the last good record is kept" : "");
}

enum class RecordState { Missing, Unreadable, Blank, WrongLength, BadCrc, Good };

// Reads a record file into `buffer` (record-size bytes) and tells what it holds; no messages.
// `length` is the file's length.
RecordState readRecord(const std::string& name, uint16_t recordSize, void* buffer, long* length) {
  *length = -1;
  const int h = fsOpen(name.c_str(), kReadFlags, kReadMode);
  if (h < 0) return RecordState::Missing;
  const long size = recordSize;
  *length = fsSeek(h, 0, 2);
  const bool positioned = *length >= 0 && fsSeek(h, 0, 0) == 0;
  const long wanted = positioned ? std::min(*length, size) : 0;
  const int got = positioned ? fsRead(h, buffer, static_cast<int>(wanted)) : 0;
  uint8_t stored[kCrcBytes] = {};
  const int gotCrc = got == size ? fsRead(h, stored, kCrcBytes) : 0;
  fsClose(h);

  if (!positioned || got != wanted) return RecordState::Unreadable;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  // A file as defined at start-up and never written since: no record yet.
  if (*length == size && std::all_of(bytes, bytes + size, [](uint8_t b) { return b == 0; })) return RecordState::Blank;
  if (*length != size + static_cast<long>(kCrcBytes) || gotCrc != static_cast<int>(kCrcBytes))
    return RecordState::WrongLength;
  if (crc32(0, buffer, static_cast<std::size_t>(size)) != rdU32(stored, 0)) return RecordState::BadCrc;
  return RecordState::Good;
}

// Whether a record file holds a good record.
bool holdsRecord(const std::string& name, uint16_t recordSize) {
  std::vector<uint8_t> buffer(recordSize);
  long length;
  return readRecord(name, recordSize, buffer.data(), &length) == RecordState::Good;
}

// Reads the copy selector of a two-copy type; a missing or damaged one is made anew holding 0.
void loadSelector(FileTypeRow& r) {
  const std::string name = singleName(r);
  r.current = 0;
  uint8_t value = 0xFF;
  long length = -1;
  int got = 0;
  const int h = fsOpen(name.c_str(), kReadFlags, kReadMode);
  if (h >= 0) {
    length = fsSeek(h, 0, 2);
    if (length >= 0 && fsSeek(h, 0, 0) == 0) got = fsRead(h, &value, 1);
    fsClose(h);
    if (length == 1 && got == 1 && value <= 1) {
      r.current = value;
      return;
    }
    char what[96];
    if (length != 1 || got != 1) {
      std::snprintf(what, sizeof what, "copy selector of %ld bytes instead of 1", length);
    } else {
      std::snprintf(what, sizeof what, "copy selector holds %u instead of 0 or 1", static_cast<unsigned>(value));
    }
    damaged(name, what);
  }
  const uint8_t zero = 0;
  if (!fsWriteFileAtomic(name.c_str(), &zero, 1)) writeFailed(name, "written", false);
}

// Creates a missing file holding record-size zero bytes (no CRC). False when it cannot.
bool createIfMissing(const std::string& name, uint16_t recordSize) {
  const int h = fsOpen(name.c_str(), kReadFlags, kReadMode);
  if (h >= 0) {
    fsClose(h);
    return true;
  }
  const std::vector<uint8_t> zeros(recordSize, 0);
  if (fsWriteFileAtomic(name.c_str(), zeros.data(), zeros.size())) return true;
  writeFailed(name, "created", false);
  return false;
}

}  // namespace

void FileInit() {
  FsBracket bracket;
  fsMakeDir("C:\\USER");
  fsMakeDir("C:\\FP");
  // What a save cut short left behind; the files it was replacing are whole.
  fsRemoveUnfinishedWrites("C:\\USER");
  fsRemoveUnfinishedWrites("C:\\FP");
  FileDefine(FILE_WAYPNT, 0, FILE_TWO_COPIES, "C:\\USER\\WAYPNT", "DAT", 13500);
  FileDefine(FILE_COM, 0, FILE_TWO_COPIES, "C:\\USER\\COM", "DAT", 377);
  FileDefine(FILE_NAV, 0, FILE_TWO_COPIES, "C:\\USER\\NAV", "DAT", 377);
  FileDefine(FILE_TESTLOG, 0, FILE_ONE_COPY, "C:\\USER\\TESTLOG", "DAT", 91);
  FileDefine(FILE_CHKLST, 0, FILE_TWO_COPIES, "C:\\USER\\CHKLST", "DAT", 47676);
  FileDefine(FILE_FP, 50, FILE_ONE_COPY, "C:\\FP\\FP", "DAT", 5600);
  FileDefine(FILE_ACTIVE, 0, FILE_TWO_COPIES, "C:\\FP\\ACTIVE", "DAT", 5600);
}

int FileDefine(int type, uint16_t fileCount, int mode, const char* basePath, const char* extension,
               uint16_t recordSize) {
  if (type < 0 || type >= kFileTypes || !basePath || !extension || recordSize == 0 ||
      (mode != FILE_ONE_COPY && mode != FILE_TWO_COPIES))
    return 1;
  FsBracket bracket;
  FileTypeRow& r = FileTypeTable[type];
  r = FileTypeRow{};
  r.fileCount = mode == FILE_TWO_COPIES ? 0 : fileCount;
  r.basePath = basePath;
  r.extension = extension;
  r.recordSize = recordSize;
  r.twoCopies = mode == FILE_TWO_COPIES ? 1 : 0;
  r.defined = true;
  if (r.twoCopies) {
    loadSelector(r);
    return 0;
  }
  bool ok = true;
  if (r.fileCount == 0) {
    ok = createIfMissing(singleName(r), recordSize);
  } else {
    for (int n = 0; n < r.fileCount; ++n) ok = createIfMissing(numberedName(r, n), recordSize) && ok;
  }
  return ok ? 0 : 1;
}

namespace {

// Reads the record file `name` of a type: 0 good, 1 failed.
int readRecord(const FileTypeRow* r, const std::string& name, void* buffer) {
  if (name.empty()) return 1;
  FsBracket bracket;
  long length;
  switch (readRecord(name, r->recordSize, buffer, &length)) {
    case RecordState::Good:
      return 0;
    case RecordState::Missing:
    case RecordState::Blank:
      return 1;
    case RecordState::Unreadable:
      dbgTrace(1, "F000", "file", __LINE__, "User file %s cannot be read", name.c_str());
      fsMessage("User file %s cannot be read; defaults used", name.c_str());
      return 1;
    case RecordState::WrongLength: {
      char what[96];
      std::snprintf(what, sizeof what, "%ld bytes where a record and its CRC take %ld", length,
                    static_cast<long>(r->recordSize + kCrcBytes));
      damaged(name, what);
      return 1;
    }
    case RecordState::BadCrc:
      damaged(name, "CRC error");
      // The trace the unit has always given for a bad record (the last one made).
      dbgTrace(1, "F000", "file", __LINE__, "CRC error in %s", name.c_str());
      return 1;
  }
  return 1;
}

}  // namespace

int FileRead(int type, int number, void* buffer) {
  const FileTypeRow* r = row(type);
  if (!r || !buffer) return 1;
  return readRecord(r, recordName(*r, number, r->current), buffer);
}

namespace {

// One copy of a two-copy type as read by FileReadNewest: its name, what it holds and, when it
// cannot be used, why (empty for a copy that is simply not there yet).
struct CopyRead {
  std::string name;
  RecordState state = RecordState::Missing;
  bool good = false;
  char why[128] = "";
};

CopyRead readCopy(const FileTypeRow& r, int copy, void* buffer, const FileRecordCheck& usable) {
  CopyRead c;
  c.name = recordName(r, 0, copy);
  long length = -1;
  c.state = readRecord(c.name, r.recordSize, buffer, &length);
  switch (c.state) {
    case RecordState::Good:
      c.good = !usable || usable(buffer, c.why, sizeof c.why);
      if (!c.good && !c.why[0]) std::snprintf(c.why, sizeof c.why, "unusable record");
      break;
    case RecordState::Missing:
    case RecordState::Blank:
      break;
    case RecordState::Unreadable:
      std::snprintf(c.why, sizeof c.why, "cannot be read");
      break;
    case RecordState::WrongLength:
      std::snprintf(c.why, sizeof c.why, "%ld bytes where a record and its CRC take %ld", length,
                    static_cast<long>(r.recordSize + kCrcBytes));
      break;
    case RecordState::BadCrc:
      std::snprintf(c.why, sizeof c.why, "CRC error");
      break;
  }
  return c;
}

// Tells about a copy that could not be used and, unless the system cannot read it at all, moves
// it aside.
void reportCopy(const CopyRead& c, const char* instead) {
  if (c.good || !c.why[0]) return;
  if (c.state == RecordState::Unreadable) {
    dbgTrace(1, "F000", "file", __LINE__, "User file %s cannot be read", c.name.c_str());
    fsMessage("User file %s cannot be read; %s", c.name.c_str(), instead);
    return;
  }
  damaged(c.name, c.why, instead);
  if (c.state == RecordState::BadCrc) dbgTrace(1, "F000", "file", __LINE__, "CRC error in %s", c.name.c_str());
}

}  // namespace

int FileReadNewest(int type, void* buffer, const FileRecordCheck& usable) {
  const FileTypeRow* found = row(type);
  if (!found || !buffer) return 1;
  if (!found->twoCopies) {
    if (FileRead(type, 0, buffer) != 0) return 1;
    char why[128] = "";
    if (!usable || usable(buffer, why, sizeof why)) return 0;
    FileSetAside(type, 0, why[0] ? why : "unusable record");
    return 1;
  }
  FileTypeRow& r = FileTypeTable[type];
  FsBracket bracket;
  const CopyRead current = readCopy(r, r.current, buffer, usable);
  if (current.good) return 0;
  std::vector<uint8_t> older(r.recordSize);
  const int olderCopy = r.current ^ 1;
  const CopyRead previous = readCopy(r, olderCopy, older.data(), usable);
  if (!previous.good) {
    reportCopy(current, kDefaultsUsed);
    reportCopy(previous, kDefaultsUsed);
    return 1;
  }
  std::memcpy(buffer, older.data(), r.recordSize);
  if (current.why[0]) {
    reportCopy(current, kOlderCopyUsed);
  } else {
    dbgTrace(1, "F000", "file", __LINE__, "User file %s is missing; older copy used", current.name.c_str());
    fsMessage("User file %s is missing; %s", current.name.c_str(), kOlderCopyUsed);
  }
  // The older copy becomes current: the next write goes to the other place, never over it.
  r.current = static_cast<uint8_t>(olderCopy);
  const std::string selector = singleName(r);
  if (!fsWriteFileAtomic(selector.c_str(), &r.current, 1)) writeFailed(selector, "written", true);
  return 0;
}

int FileReadOlder(int type, void* buffer) {
  const FileTypeRow* r = row(type);
  if (!r || !buffer || !r->twoCopies) return 1;
  return readRecord(r, recordName(*r, 0, r->current ^ 1), buffer);
}

void FileSetAside(int type, int number, const char* what) {
  const FileTypeRow* r = row(type);
  if (!r) return;
  const std::string name = recordName(*r, number, r->current);
  if (name.empty()) return;
  FsBracket bracket;
  damaged(name, what ? what : "unusable record");
}

int FileWrite(uint32_t typeArgument, int number, const void* buffer) {
  const int type = static_cast<int>(typeArgument & ~FILE_WRONG_CRC);
  const bool wrongCrc = (typeArgument & FILE_WRONG_CRC) != 0;
  if (!row(type) || !buffer) return 1;
  FileTypeRow& r = FileTypeTable[type];
  if (!writeAllowed()) return 0;
  WriteLock lock;
  const uint8_t next = static_cast<uint8_t>(r.current ^ 1);
  const std::string name = recordName(r, number, next);
  if (name.empty()) return 1;
  FsBracket bracket;

  std::vector<uint8_t> file(r.recordSize + kCrcBytes);
  std::memcpy(file.data(), buffer, r.recordSize);
  wrU32(file.data(), r.recordSize, crc32(0, buffer, r.recordSize) + (wrongCrc ? 1 : 0));
  if (!fsWriteFileAtomic(name.c_str(), file.data(), file.size())) {
    dbgTrace(1, "F000", "file", __LINE__, "User file %s could not be written", name.c_str());
    // A one-copy file is replaced whole or not at all; a two-copy type still reads its current copy.
    writeFailed(name, "written", holdsRecord(recordName(r, number, r.current), r.recordSize));
    return 1;
  }
  if (!r.twoCopies) return 0;
  // The new copy becomes current only now that it is whole.
  const std::string selector = singleName(r);
  if (!fsWriteFileAtomic(selector.c_str(), &next, 1)) {
    dbgTrace(1, "F000", "file", __LINE__, "User file %s could not be written", selector.c_str());
    writeFailed(selector, "written", holdsRecord(recordName(r, number, r.current), r.recordSize));
    return 1;
  }
  r.current = next;
  return 0;
}

uint16_t FileRecordSize(int type) {
  const FileTypeRow* r = row(type);
  return r ? r->recordSize : 0;
}

int FileCurrentCopy(int type) {
  const FileTypeRow* r = row(type);
  return r && r->twoCopies ? r->current : -1;
}

std::string FileUnitName(int type, int number) {
  const FileTypeRow* r = row(type);
  return r ? recordName(*r, number, r->current) : std::string();
}

void FileStoreReset() {
  FileTypeTable = {};
  reportedWriteErrors.clear();
}

}  // namespace rt
