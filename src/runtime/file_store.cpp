#include "runtime/file_store.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>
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
// What each type holds, as the pilot knows it: the failed saves are told in these words.
constexpr std::array<const char*, kFileTypes> kKindNames = {
    "user waypoints", "COM channels",          "NAV channels",          "the VOR test log",
    "checklists",     "flight plans",          "the Active flight plan", "the recovered flight plan"};
// Per type, the error number of the save that failed and was told since power-on (0: saving
// works). Told once; the next save of the type that works says so and clears it.
std::array<int, kFileTypes> failedSave{};
// The failures of FileInit, told together when it ends: a drive that cannot be written fails
// every type the same way at start-up.
struct InitFailure {
  int type;
  std::string name;
  const char* action;
  int error;
};
bool gatheringInitFailures = false;
std::vector<InitFailure> initFailures;
// The records whose save failed, by type and number, as the caller handed them: written again
// before the next save and at power-down, so that the pilot's last entries reach the drive once
// it can take them. A later save of the same record takes its place. They are written in the
// order their saves were made (`order`), before any save made after them, so that a kill at any
// moment leaves the saves on the drive in the order the unit made them (the recovered flight
// plan kept before the empty Active plan goes over the copy that held it).
struct PendingWrite {
  uint32_t typeArgument = 0;
  std::vector<uint8_t> record;
  uint64_t order = 0;
  int error = 0;  // why its last write failed
  bool kept = false;  // the drive still holds the record's last save that worked
};
std::map<std::pair<int, int>, PendingWrite> pendingWrites;
uint64_t lastPendingOrder = 0;
bool writingPending = false;
// Whether this start found a drive the unit had used before: one on which a start made every file
// (the first one it makes, the waypoints' copy selector, and the last, the recovered plan's, are
// there). A one-copy file missing
// from it was lost; on a drive whose first start was cut short (killed, or the drive full) the
// files it did not make never existed.
bool driveUsedBefore = false;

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

int typeOf(const FileTypeRow& r) { return static_cast<int>(&r - FileTypeTable.data()); }

// "user waypoints", "user waypoints and COM channels", "A, B and C".
std::string kindList(const std::vector<int>& types) {
  std::string out;
  for (std::size_t i = 0; i < types.size(); ++i) {
    if (i > 0) out += i + 1 == types.size() ? " and " : ", ";
    out += kKindNames[static_cast<std::size_t>(types[i])];
  }
  return out;
}

void tellFailedSave(const std::vector<int>& types, const std::string& name, const char* action, int error,
                    bool kept) {
  fsMessage("Saving failed for %s: %s could not be %s on the drive %s: %s;%s the unit keeps what was entered and "
            "tries again at each save",
            kindList(types).c_str(), name.c_str(), action, fsDriveDirectory().c_str(), std::strerror(error),
            kept ? " the drive keeps the last save;" : "");
}

// A file of `type` that could not be made or written, with the system's reason: told once for
// the type until one of its saves works again. "Kept" is said only when the previous record is
// still there to be read.
void writeFailed(int type, const std::string& name, const char* action, bool kept) {
  const int error = fsWriteError();
  dbgTrace(1, "F000", "file", __LINE__, "User file %s could not be %s: %s", name.c_str(), action,
           std::strerror(error));
  if (failedSave[static_cast<std::size_t>(type)] != 0) return;
  // At start-up the recovered plan's selector is made before any plan was recovered: its failure
  // is no failed save of a recovered plan (its first save says so, should that fail too).
  if (gatheringInitFailures && type == FILE_OFFERED) return;
  failedSave[static_cast<std::size_t>(type)] = error != 0 ? error : -1;
  if (gatheringInitFailures) {
    initFailures.push_back({type, name, action, error});
    return;
  }
  tellFailedSave({type}, name, action, error, kept);
}

// FileInit's failures, one line for each reason, naming every type it stopped.
void tellInitFailures() {
  std::vector<bool> told(initFailures.size(), false);
  for (std::size_t i = 0; i < initFailures.size(); ++i) {
    if (told[i]) continue;
    std::vector<int> types;
    for (std::size_t j = i; j < initFailures.size(); ++j) {
      if (told[j] || initFailures[j].error != initFailures[i].error) continue;
      told[j] = true;
      types.push_back(initFailures[j].type);
    }
    tellFailedSave(types, initFailures[i].name, initFailures[i].action, initFailures[i].error, false);
  }
  initFailures.clear();
}

// A save of `type` that worked: after a failure told, said once, when no record of the type is
// left to write again.
void saveWorked(int type, const std::string& name) {
  if (failedSave[static_cast<std::size_t>(type)] == 0) return;
  const auto next = pendingWrites.lower_bound({type, 0});
  if (next != pendingWrites.end() && next->first.first == type) return;
  failedSave[static_cast<std::size_t>(type)] = 0;
  fsMessage("Saving works again for %s: %s written", kKindNames[static_cast<std::size_t>(type)], name.c_str());
}

// A damaged file: traced, told to the user, and moved aside so that it is not overwritten.
// `instead` says what takes its place. A file of a one-copy type (`blankSize` its record size) is
// made anew in its place as start-up makes a missing one, empty, so that the next start finds the
// file the unit uses and says nothing more about the fault already told.
void damaged(int type, const std::string& name, const char* what, const char* instead = kDefaultsUsed,
             uint16_t blankSize = 0) {
  const std::filesystem::path kept = fsSetAside(name.c_str());
  if (kept.empty()) {
    dbgTrace(1, "F000", "file", __LINE__, "User file %s: %s", name.c_str(), what);
    fsMessage("User file %s: %s; %s (the file could not be moved aside)", name.c_str(), what, instead);
    return;
  }
  dbgTrace(1, "F000", "file", __LINE__, "User file %s: %s; kept as %s", name.c_str(), what, kept.c_str());
  fsMessage("User file %s: %s; kept as %s, %s", name.c_str(), what, kept.c_str(), instead);
  if (blankSize == 0) return;
  const std::vector<uint8_t> zeros(blankSize, 0);
  if (!fsWriteFileAtomic(name.c_str(), zeros.data(), zeros.size())) writeFailed(type, name, "made anew", false);
}

// The record size of a one-copy type (its damaged files are made anew, empty), else 0.
uint16_t blankSizeOf(const FileTypeRow& r) { return r.twoCopies ? 0 : r.recordSize; }

enum class RecordState { Missing, NotAFile, Unreadable, Blank, WrongLength, BadCrc, Good };

// What is said of a FIFO, a device or a socket under a user file's name (moved aside like a damaged
// file, so that nothing the unit writes replaces it unsaid).
constexpr const char* kNotAFile = "not a file (a FIFO, a device or a socket)";

// Reads a record file into `buffer` (record-size bytes) and tells what it holds; no messages.
// `length` is the file's length.
RecordState readRecord(const std::string& name, uint16_t recordSize, void* buffer, long* length) {
  *length = -1;
  const int h = fsOpen(name.c_str(), kReadFlags, kReadMode);
  if (h < 0) return fsNotAFile(name.c_str()) ? RecordState::NotAFile : RecordState::Missing;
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

// Reads the copy selector of a two-copy type. A damaged one is kept aside, and a missing one
// with a copy on the drive is noticed: the copies then decide which is current (see the header),
// and the selector is made anew naming it.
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
  }

  // What each copy holds and when it was written.
  bool present[2] = {}, good[2] = {};
  int64_t written[2] = {-1, -1};
  std::vector<uint8_t> buffer(r.recordSize);
  for (int copy = 0; copy < 2; ++copy) {
    const std::string file = recordName(r, 0, copy);
    long fileLength;
    const RecordState state = readRecord(file, r.recordSize, buffer.data(), &fileLength);
    present[copy] = state != RecordState::Missing;
    good[copy] = state == RecordState::Good;
    written[copy] = fsFileTime(file.c_str());
  }
  char instead[160];
  if (good[0] || good[1]) {
    const int copy = good[0] && good[1] ? (written[1] > written[0] ? 1 : 0) : (good[1] ? 1 : 0);
    r.current = static_cast<uint8_t>(copy);
    std::snprintf(instead, sizeof instead, "the %s copy %s used", good[0] && good[1] ? "newer" : "only good",
                  recordName(r, 0, copy).c_str());
  } else {
    std::snprintf(instead, sizeof instead, "%s",
                  present[0] || present[1] ? "no copy holds a good record" : kDefaultsUsed);
  }

  if (h >= 0 || fsNotAFile(name.c_str())) {
    char what[96];
    if (h < 0) {
      std::snprintf(what, sizeof what, "copy selector %s", kNotAFile);
    } else if (fsIsFolder(name.c_str())) {
      std::snprintf(what, sizeof what, "copy selector is a folder");
    } else if (length != 1 || got != 1) {
      std::snprintf(what, sizeof what, "copy selector of %ld bytes instead of 1", length);
    } else {
      std::snprintf(what, sizeof what, "copy selector holds %u instead of 0 or 1", static_cast<unsigned>(value));
    }
    damaged(typeOf(r), name, what, instead);
  } else if (good[0] || good[1]) {
    dbgTrace(1, "F000", "file", __LINE__, "User file %s (copy selector) is missing", name.c_str());
    fsMessage("User file %s (copy selector) is missing; %s", name.c_str(), instead);
  }
  if (!fsWriteFileAtomic(name.c_str(), &r.current, 1)) writeFailed(typeOf(r), name, "written", false);
}

enum class Made { Present, Made, Failed };

// Creates a missing file of `type` holding record-size zero bytes (no CRC).
Made createIfMissing(int type, const std::string& name, uint16_t recordSize) {
  const int h = fsOpen(name.c_str(), kReadFlags, kReadMode);
  if (h >= 0) {
    fsClose(h);
    return Made::Present;
  }
  if (fsNotAFile(name.c_str())) {
    damaged(type, name, kNotAFile, "an empty one made", recordSize);
    return Made::Present;
  }
  const std::vector<uint8_t> zeros(recordSize, 0);
  if (fsWriteFileAtomic(name.c_str(), zeros.data(), zeros.size())) return Made::Made;
  writeFailed(type, name, "created", false);
  return Made::Failed;
}

}  // namespace

void FileInit() {
  FsBracket bracket;
  gatheringInitFailures = true;
  driveUsedBefore = fsFileTime("C:\\USER\\WAYPNT.DAT") >= 0 && fsFileTime("C:\\FP\\OFFERED.DAT") >= 0;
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
  FileDefine(FILE_OFFERED, 0, FILE_TWO_COPIES, "C:\\FP\\OFFERED", "DAT", 5600);
  gatheringInitFailures = false;
  tellInitFailures();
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
  // Each file of the type (once for a single file); a file missing from a drive used before was
  // lost, and is said once for the type.
  bool ok = true;
  int made = 0;
  std::string firstMade;
  for (int n = 0; n < std::max<int>(r.fileCount, 1); ++n) {
    const std::string name = r.fileCount == 0 ? singleName(r) : numberedName(r, n);
    const Made m = createIfMissing(type, name, recordSize);
    ok = ok && m != Made::Failed;
    if (m == Made::Made && made++ == 0) firstMade = name;
  }
  if (made > 0 && driveUsedBefore) {
    dbgTrace(1, "F000", "file", __LINE__, "User file %s is missing", firstMade.c_str());
    if (made == 1) {
      fsMessage("User file %s is missing; an empty one made", firstMade.c_str());
    } else {
      fsMessage("User file %s is missing, and %d more of %s to %s; empty ones made", firstMade.c_str(), made - 1,
                numberedName(r, 0).c_str(), numberedName(r, r.fileCount - 1).c_str());
    }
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
    case RecordState::NotAFile:
      damaged(typeOf(*r), name, kNotAFile, kDefaultsUsed, blankSizeOf(*r));
      return 1;
    case RecordState::WrongLength: {
      char what[96];
      std::snprintf(what, sizeof what, "%ld bytes where a record and its CRC take %ld", length,
                    static_cast<long>(r->recordSize + kCrcBytes));
      damaged(typeOf(*r), name, what, kDefaultsUsed, blankSizeOf(*r));
      return 1;
    }
    case RecordState::BadCrc:
      damaged(typeOf(*r), name, "CRC error", kDefaultsUsed, blankSizeOf(*r));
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
  bool good = false;   // a record its user can take
  bool empty = false;  // of those, one that holds nothing
  char why[128] = "";
};

CopyRead readCopy(const FileTypeRow& r, int copy, void* buffer, const FileRecordCheck& usable) {
  CopyRead c;
  c.name = recordName(r, 0, copy);
  long length = -1;
  c.state = readRecord(c.name, r.recordSize, buffer, &length);
  switch (c.state) {
    case RecordState::Good: {
      const int found = usable ? usable(buffer, c.why, sizeof c.why) : FILE_RECORD_USABLE;
      c.good = found != FILE_RECORD_UNUSABLE;
      c.empty = found == FILE_RECORD_EMPTY;
      if (!c.good && !c.why[0]) std::snprintf(c.why, sizeof c.why, "unusable record");
      break;
    }
    case RecordState::Missing:
    case RecordState::Blank:
      break;
    case RecordState::Unreadable:
      std::snprintf(c.why, sizeof c.why, "cannot be read");
      break;
    case RecordState::NotAFile:
      std::snprintf(c.why, sizeof c.why, "%s", kNotAFile);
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

// A copy that could not be used, moved aside unless the system cannot read it at all: the part
// of the message that tells it ("NAME: why; kept as HOST.bad"). `kept`: whether it was moved.
std::string setAside(const CopyRead& c, bool* kept) {
  *kept = false;
  if (c.state == RecordState::Unreadable) {
    dbgTrace(1, "F000", "file", __LINE__, "User file %s cannot be read", c.name.c_str());
    return c.name + " cannot be read";
  }
  const std::filesystem::path aside = fsSetAside(c.name.c_str());
  if (c.state == RecordState::BadCrc) dbgTrace(1, "F000", "file", __LINE__, "CRC error in %s", c.name.c_str());
  if (aside.empty()) return c.name + ": " + c.why + " (the file could not be moved aside)";
  *kept = true;
  return c.name + ": " + c.why + "; kept as " + aside.string();
}

}  // namespace

int FileReadNewest(int type, void* buffer, const FileRecordCheck& usable, const char* olderUse,
                   bool olderBecomesCurrent) {
  const FileTypeRow* found = row(type);
  if (!found || !buffer) return FILE_READ_NONE;
  if (!found->twoCopies) {
    if (FileRead(type, 0, buffer) != 0) return FILE_READ_NONE;
    char why[128] = "";
    if (!usable || usable(buffer, why, sizeof why) != FILE_RECORD_UNUSABLE) return FILE_READ_NEWEST;
    FileSetAside(type, 0, why[0] ? why : "unusable record");
    return FILE_READ_NONE;
  }
  FileTypeRow& r = FileTypeTable[type];
  FsBracket bracket;
  const CopyRead current = readCopy(r, r.current, buffer, usable);
  if (current.good) return FILE_READ_NEWEST;
  std::vector<uint8_t> older(r.recordSize);
  const int olderCopy = r.current ^ 1;
  const CopyRead previous = readCopy(r, olderCopy, older.data(), usable);
  const bool olderTaken = previous.good && !previous.empty;

  // One message for what could not be used and what takes its place.
  std::string told;
  bool kept = false;  // the last file told was moved aside
  // A current copy that is missing while the other was written after the selector never held a
  // record: the type's first save was cut short before its selector named the copy it wrote, which
  // is then the newest save, taken without a word.
  const int64_t selectorTime = fsFileTime(singleName(r).c_str());
  const bool neverWritten = current.state == RecordState::Missing && olderTaken && selectorTime >= 0 &&
                            fsFileTime(previous.name.c_str()) > selectorTime;
  if (neverWritten) {
    std::memcpy(buffer, older.data(), r.recordSize);
    r.current = static_cast<uint8_t>(olderCopy);
    const std::string selector = singleName(r);
    if (!fsWriteFileAtomic(selector.c_str(), &r.current, 1)) writeFailed(type, selector, "written", true);
    return FILE_READ_NEWEST;
  }
  if (current.why[0]) {
    told = setAside(current, &kept);
  } else if (olderTaken && !neverWritten) {
    told = current.name + " is missing";
  }
  if (!previous.good && previous.why[0]) told += (told.empty() ? "" : "; older copy ") + setAside(previous, &kept);
  if (!told.empty()) {
    const char* instead = olderTaken ? (olderUse ? olderUse : kOlderCopyUsed) : kDefaultsUsed;
    dbgTrace(1, "F000", "file", __LINE__, "User file %s", told.c_str());
    fsMessage("User file %s%s %s", told.c_str(), kept ? "," : ";", instead);
  }
  if (!olderTaken) return FILE_READ_NONE;
  std::memcpy(buffer, older.data(), r.recordSize);
  if (!olderBecomesCurrent) return FILE_READ_OLDER;
  // The older copy becomes current: the next write goes to the other place, never over it.
  r.current = static_cast<uint8_t>(olderCopy);
  const std::string selector = singleName(r);
  if (!fsWriteFileAtomic(selector.c_str(), &r.current, 1)) writeFailed(type, selector, "written", true);
  return FILE_READ_OLDER;
}

void FileSetAside(int type, int number, const char* what) {
  const FileTypeRow* r = row(type);
  if (!r) return;
  const std::string name = recordName(*r, number, r->current);
  if (name.empty()) return;
  FsBracket bracket;
  damaged(type, name, what ? what : "unusable record", kDefaultsUsed, blankSizeOf(*r));
}

namespace {

// The key of a record among the records that wait.
std::pair<int, int> pendingKey(const FileTypeRow& r, int number) { return {typeOf(r), r.fileCount == 0 ? 0 : number}; }

// One save of a record (FileWrite without what comes before it): 0 written, 1 failed (told and
// kept for writing again, in its place in the order of saves: `order`, or after every other).
int writeRecord(FileTypeRow& r, uint32_t typeArgument, int number, const void* buffer, uint64_t order = 0) {
  const int type = typeOf(r);
  const bool wrongCrc = (typeArgument & FILE_WRONG_CRC) != 0;
  WriteLock lock;
  if (recordName(r, number, r.current).empty()) return 1;
  const int key = r.fileCount == 0 ? 0 : number;  // the record's number among the type's
  FsBracket bracket;

  std::vector<uint8_t> file(r.recordSize + kCrcBytes);
  std::memcpy(file.data(), buffer, r.recordSize);
  wrU32(file.data(), r.recordSize, crc32(0, buffer, r.recordSize) + (wrongCrc ? 1 : 0));
  // A record that failed is kept, as handed over, to be written again (into both copies when it
  // was asked so, whichever of its writes failed).
  const auto failed = [&](const std::string& which) {
    // A one-copy file is replaced whole or not at all; a two-copy type still reads its current copy.
    const bool kept = holdsRecord(recordName(r, number, r.current), r.recordSize);
    writeFailed(type, which, "written", kept);
    PendingWrite& pending = pendingWrites[{type, key}];
    pending.typeArgument = typeArgument;
    pending.record.assign(file.begin(), file.begin() + r.recordSize);
    pending.order = order != 0 ? order : ++lastPendingOrder;
    pending.error = fsWriteError();
    pending.kept = kept;
    return 1;
  };
  const int copies = r.twoCopies && (typeArgument & FILE_BOTH_COPIES) != 0 ? 2 : 1;
  std::string written;
  for (int copy = 0; copy < copies; ++copy) {
    const uint8_t other = static_cast<uint8_t>(r.current ^ 1);
    written = recordName(r, number, other);
    // A new copy is stamped later than the current one, so that the copies' times tell which was
    // written last even when the clock was set back between the two.
    int64_t notBefore = 0;
    if (r.twoCopies) {
      const int64_t currentTime = fsFileTime(recordName(r, number, r.current).c_str());
      if (currentTime >= 0) notBefore = currentTime + 1;
    }
    if (!fsWriteFileAtomic(written.c_str(), file.data(), file.size(), notBefore)) return failed(written);
    if (r.twoCopies) {
      // The new copy becomes current only now that it is whole.
      const std::string selector = singleName(r);
      if (!fsWriteFileAtomic(selector.c_str(), &other, 1)) return failed(selector);
      r.current = other;
    }
  }
  pendingWrites.erase({type, key});
  saveWorked(type, written);
  return 0;
}

}  // namespace

int FileWrite(uint32_t typeArgument, int number, const void* buffer) {
  const int type = static_cast<int>(typeArgument & ~(FILE_WRONG_CRC | FILE_BOTH_COPIES));
  if (!row(type) || !buffer) return 1;
  if (!writeAllowed()) return 0;
  FileTypeRow& r = FileTypeTable[type];
  // The saves that failed before this one go first; this one takes the place of its record's.
  if (!pendingWrites.empty()) {
    pendingWrites.erase(pendingKey(r, number));
    FileWritePending();
  }
  return writeRecord(r, typeArgument, number, buffer);
}

int FileWritePending() {
  if (writingPending || !writeAllowed()) return static_cast<int>(pendingWrites.size());
  writingPending = true;
  std::vector<std::pair<uint64_t, std::pair<int, int>>> keys;  // in the order of the saves
  for (const auto& [key, pending] : pendingWrites) keys.emplace_back(pending.order, key);
  std::sort(keys.begin(), keys.end());
  for (const auto& [order, key] : keys) {
    const auto it = pendingWrites.find(key);
    if (it == pendingWrites.end() || !row(key.first)) continue;
    // The record is moved out first: a failure puts it back in its place.
    PendingWrite pending = std::move(it->second);
    pendingWrites.erase(it);
    writeRecord(FileTypeTable[static_cast<std::size_t>(key.first)], pending.typeArgument, key.second,
                pending.record.data(), pending.order);
  }
  writingPending = false;
  return static_cast<int>(pendingWrites.size());
}

namespace {

// The copy of the Active plan that holds `record` (a recovered plan is the older Active copy it was
// recovered from, until the empty Active plan goes over it), or "".
std::string activeCopyHolding(const std::vector<uint8_t>& record) {
  const FileTypeRow* active = row(FILE_ACTIVE);
  if (!active || record.size() != active->recordSize) return {};
  FsBracket bracket;
  std::vector<uint8_t> buffer(active->recordSize);
  for (int copy = 0; copy < 2; ++copy) {
    const std::string name = recordName(*active, 0, copy);
    long length;
    if (readRecord(name, active->recordSize, buffer.data(), &length) == RecordState::Good && buffer == record)
      return name;
  }
  return {};
}

}  // namespace

int FileTellUnsaved() {
  // The kinds still waiting, in the order of their saves, by the reason their last write failed
  // and what the drive still holds of them: their last save that worked, the record elsewhere (a
  // recovered plan in the Active plan's older copy), or nothing (records never saved).
  struct Waiting {
    uint64_t order;
    int error;
    std::string held;
    int type;
  };
  std::vector<Waiting> waiting;
  // A drive folder moved away (or another one put in its place) took the saves that worked with it.
  const bool moved = fsDriveMoved();
  for (const auto& [key, pending] : pendingWrites) {
    std::string held = !pending.kept ? ""
                       : moved       ? "the drive folder is no longer there, and the last save that worked went with it"
                                     : "the drive keeps the last save that worked";
    if (held.empty() && key.first == FILE_OFFERED) {
      const std::string copy = activeCopyHolding(pending.record);
      if (!copy.empty()) held = "the drive keeps it in " + copy;
    }
    if (held.empty()) held = "the drive holds no earlier save of them";
    waiting.push_back({pending.order, pending.error, held, key.first});
  }
  std::sort(waiting.begin(), waiting.end(), [](const Waiting& a, const Waiting& b) { return a.order < b.order; });
  std::vector<std::pair<int, std::string>> reasons;
  for (const Waiting& w : waiting)
    if (std::find(reasons.begin(), reasons.end(), std::pair{w.error, w.held}) == reasons.end())
      reasons.push_back({w.error, w.held});
  for (const auto& [error, held] : reasons) {
    std::vector<int> types;
    for (const Waiting& w : waiting)
      if (w.error == error && w.held == held && std::find(types.begin(), types.end(), w.type) == types.end())
        types.push_back(w.type);
    fsMessage("Not saved as the unit was switched off: %s could not be written on the drive %s: %s; %s",
              kindList(types).c_str(), fsDriveDirectory().c_str(), error > 0 ? std::strerror(error) : "unknown error",
              held.c_str());
  }
  return static_cast<int>(pendingWrites.size());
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
  failedSave = {};
  gatheringInitFailures = false;
  initFailures.clear();
  pendingWrites.clear();
  lastPendingOrder = 0;
  writingPending = false;
  driveUsedBefore = false;
}

}  // namespace rt
