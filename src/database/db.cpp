// The aviation database: the image, its sections and their validity.
#include "database/db.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "runtime/cdts.h"
#include "runtime/crc32.h"
#include "runtime/ctime.h"
#include "runtime/msg_slots.h"
#include "runtime/os.h"
#include "runtime/port/db_map.h"
#include "runtime/port/fs_port.h"
#include "runtime/port/hw.h"
#include "runtime/sdl.h"
#include "runtime/signal_ids.h"
#include "runtime/util.h"
#include "runtime/watchdog.h"

namespace db {

// Both hooks may stay null. The user hook runs at the end of dbSectionSetup, when the ident index
// already stands; the model hook runs in dbInit after that.
int (*MagModelLoadHook)(double year) = nullptr;
void (*UserDbLoadHook)(int reinit) = nullptr;

namespace {

constexpr const char* kSource = "vodra\\db\\db";

// Sections whose rows are kept.
constexpr uint8_t kKeptTypes[] = {SEC_CLASS_MASK,  SEC_SPECIAL_CHARS, SEC_TEXT6,        SEC_FREQ_TEXTS,
                                  SEC_NAMES14,     SEC_NAMES13,       SEC_CODES,        SEC_FREQ_USE,
                                  SEC_MAG_MODEL,   SEC_GRID_ALT,      SEC_CELL_INDEX,   SEC_IDENT_INDEX,
                                  SEC_AIRSPACE_INDEX, SEC_APPR_BLOCKS, SEC_AIRSPACE_EXTRA};

// An image in memory takes the place of the loaded file while data is not null. The bytes are not
// copied, so their owner must keep them alive until another image is set or dbReset is called.
struct MemoryImage {
  const uint8_t* data = nullptr;
  std::size_t size = 0;
};
MemoryImage memImage;

struct DbState {
  uint32_t valid = 0;
  uint32_t noDatabase = 1;
  uint32_t initialised = 0;
  uint32_t busy = 0;
  DbSectionEntry rows[64];  // by section type (types 0..63)
  uint16_t classMask = 0;
  uint8_t regions[kRegionsBytes] = {};
  uint8_t ident[kIdentBytes] = {};
  uint8_t info[kInfoBytes] = {};
  uint8_t firstDay[kDayBytes] = {};
  uint8_t lastDay[kDayBytes] = {};
  uint32_t freqUseCount = 0;
  char freqUse[kFreqUseRowsKept][kFreqUseRowBytes] = {};
  DbCodeTable codes;
  bool hasCrcRow = false;
  uint32_t crcPosition = 0;
  uint32_t storedCrc = 0;
  uint32_t categoryCount = 0;
  DbIdentCategory categories[kMaxCategories];
  uint32_t userCategory = 0;  // index of the user category
  // Common data items 7 and 8: publisher buffers and store copies.
  uint8_t info7[rt::kDbInfoBytes] = {};
  uint8_t info7Store[rt::kDbInfoBytes] = {};
  uint8_t item8[kRowBytes] = {};
  uint8_t item8Store[kRowBytes] = {};
};
DbState st;

// State of the background check between calls of DbCrcStep: the sum so far, the bytes covered, and
// the verdict of the last finished pass, which stands while the next pass runs.
struct CrcRun {
  uint32_t crc = 0;
  uint32_t done = 0;
  bool failed = false;
};
CrcRun crcRun;

const DbSectionEntry kNoRow{};

// The bytes of the image at [offset, offset + n).
const uint8_t* imageRange(uint64_t offset, uint64_t n) {
  if (memImage.data) {
    // Testing offset first and then n against the rest avoids a sum that could wrap. With 100
    // bytes, offset 90 and n 20 fail since 20 > 10, while offset 100 with n 0 passes.
    if (offset > memImage.size || n > memImage.size - offset) return nullptr;
    return memImage.data + offset;
  }
  return rt::dbRange(offset, n);
}

bool imagePresent() { return memImage.data != nullptr || rt::dbPresent(); }

// Bytes a section's row makes start-up read at its key, whatever its length field says.
uint64_t setupExtent(uint8_t type, uint32_t length) {
  switch (type) {
    case SEC_CLASS_MASK: return 2;
    case SEC_REGIONS: return kRegionsBytes;
    case SEC_IDENT: return kIdentBytes;
    case SEC_INFO: return kInfoBytes;
    case SEC_FIRST_DAY:
    case SEC_LAST_DAY: return kDayBytes;
    // This length field packs two numbers, the upper 16 bits times the low byte: 0x0003000A gives
    // 3 * 10 = 30 bytes.
    case SEC_APPR_BLOCKS: return static_cast<uint64_t>(length >> 16) * (length & 0xFF);
    case SEC_AIRSPACE_EXTRA: return 0;
    default: return length;
  }
}

bool followedType(uint8_t type) {
  return type == SEC_CLASS_MASK || type == SEC_REGIONS || (type >= SEC_IDENT && type <= SEC_LAST_DAY) ||
         (type >= SEC_SPECIAL_CHARS && type <= SEC_FREQ_USE) || (type >= SEC_MAG_MODEL && type <= SEC_CELL_INDEX) ||
         (type >= SEC_IDENT_INDEX && type <= SEC_AIRSPACE_EXTRA);
}

// Bytes that cannot be read come out as zeros, so the destination never keeps its former content.
void copyFrom(void* dst, uint64_t key, uint32_t n) {
  if (const uint8_t* p = imageRange(key, n))
    std::memcpy(dst, p, n);
  else
    std::memset(dst, 0, n);
}

void keepTable(DbSectionEntry& row, const DbSectionEntry& from) { row = from; }

// The section is a count byte, the entries, then text. The table is emptied first, so each early
// return leaves it empty. A count above kCodeMaxEntries is read as 0, and the text is cut to the
// smaller of what the section has left and kCodeTextArea.
void readCodeTable(const DbSectionEntry& row) {
  DbCodeTable& t = st.codes;
  t = DbCodeTable{};
  if (row.length < 1) return;
  uint8_t count = 0;
  copyFrom(&count, row.key, 1);
  if (count > kCodeMaxEntries) count = 0;
  const uint64_t head = 1 + static_cast<uint64_t>(kCodeEntryBytes) * count;
  if (head > row.length) return;  // the entries do not fit in the section: no table
  t.count = count;
  copyFrom(t.entries, row.key + 1, kCodeEntryBytes * count);
  t.textBytes = static_cast<uint32_t>(std::min<uint64_t>(row.length - head, kCodeTextArea));
  copyFrom(t.text, row.key + head, t.textBytes);
}

void readFreqUse(const DbSectionEntry& row) {
  st.freqUseCount = row.length / kFreqUseRowBytes;
  const uint32_t kept = std::min<uint32_t>(st.freqUseCount, kFreqUseRowsKept);
  for (uint32_t i = 0; i < kept; ++i) copyFrom(st.freqUse[i], uint64_t(row.key) + i * kFreqUseRowBytes, kFreqUseRowBytes);
}

void readRegions(DbKey key) {
  copyFrom(st.regions, key, kRegionsBytes);
  // A zero in the last byte of each row ends the name, so dbStartuRegion can copy it as a string.
  for (uint32_t r = 0; r < kRegionRows; ++r) st.regions[r * kRegionRowBytes + kRegionRowBytes - 1] = 0;
}

// Leading letters of a category name.
void categoryLabel(const char* name, char* label) {
  // The cast matters because isalpha is undefined for negative char values. A name made only of
  // letters fills kCategoryNameBytes, so label needs one byte more for the zero.
  std::size_t n = 0;
  while (n < kCategoryNameBytes && std::isalpha(static_cast<unsigned char>(name[n]))) {
    label[n] = name[n];
    ++n;
  }
  label[n] = 0;
}

void buildIdentIndex() {
  // Walks packed records of varying length: a 16-byte head, the type bytes, a range count, the
  // ranges. Each size is held against the section end before it is read, and a record that does
  // not fit stops the walk; the categories before it stay.
  st.categoryCount = 0;
  for (auto& c : st.categories) c = DbIdentCategory{};
  const DbSectionEntry& row = st.rows[SEC_IDENT_INDEX];
  if (st.valid && row.type == SEC_IDENT_INDEX) {
    const uint64_t end = uint64_t(row.key) + row.length;
    uint64_t at = row.key;
    while (at < end && st.categoryCount < kMaxFileCategories) {
      // u8, char[14], u8 n
      if (at + 16 > end) break;
      const uint8_t* head = imageRange(at, 16);
      if (!head) break;
      DbIdentCategory c;
      std::memcpy(c.name, head + kCategoryNameAt, kCategoryNameBytes);
      c.name[kCategoryNameBytes] = 0;
      const uint32_t types = head[15];
      at += 16;
      if (at + types + 1 > end) break;
      const uint8_t* typeBytes = imageRange(at, types + 1);
      if (!typeBytes) break;
      // The last type byte gives the type, and the range count comes right after it: with two
      // types, byte 1 is the type and byte 2 the count.
      if (types) c.type = typeBytes[types - 1];
      const uint32_t ranges = typeBytes[types];
      at += types + 1;
      if (at + uint64_t(ranges) * kCategoryRangeBytes > end) break;
      // At most kCategoryMaxRanges are kept, but at still advances by the full count below, or the
      // next category would be read from the wrong place.
      c.rangeCount = static_cast<uint8_t>(std::min(ranges, kCategoryMaxRanges));
      for (uint32_t r = 0; r < c.rangeCount; ++r) {
        const uint8_t* p = imageRange(at + uint64_t(r) * kCategoryRangeBytes, kCategoryRangeBytes);
        if (!p) break;
        DbIdentRange& range = c.ranges[r];
        range.length = getU32(p);
        range.list = getU32(p + 4);
        // A list that does not lie in the image is read as empty.
        if (range.length % 4 != 0 || !imageRange(range.list, range.length)) range.length = 0;
        range.width = DbIdentWidth(c.type, r);
      }
      at += uint64_t(ranges) * kCategoryRangeBytes;
      categoryLabel(c.name, c.label);
      st.categories[st.categoryCount++] = c;
    }
  }
  // The user category, always last.
  DbIdentCategory& u = st.categories[st.categoryCount];
  u = DbIdentCategory{};
  std::memcpy(u.name, "userUSER", 8);
  std::memcpy(u.label, "userUSER", 8);
  u.type = WPT_USER;
  u.rangeCount = 1;
  u.ranges[0].list = dbUserKey(0);
  u.ranges[0].length = 0;
  u.ranges[0].width = DbIdentWidth(WPT_USER, 0);
  st.userCategory = st.categoryCount++;
}

// With payload the signal is 14 bytes, the 10-byte header and the validity word; without it the
// receiver gets the bare signal.
void sendReady(uint32_t signal, rt::ProcessId to, bool payload) {
  if (!payload) {
    rt::g2s_create_output(signal, 0, to);
    return;
  }
  uint8_t* s = rt::g2s_alloc(14);
  if (!s) {
    rt::errReport(1, 0, "F000", kSource, __LINE__, "MEMORY ALLOC ERROR");
    return;
  }
  rt::wrU32(s, 10, st.valid);
  rt::g2s_output(signal, 0, to, s);
}

// MsgPost to the message process: slot, kind, action and three 42-byte texts.
void postMessage(uint8_t slot, uint8_t kind, uint8_t action, const char* text1) {
  uint8_t* s = rt::g2s_alloc(rt::kMsgPostSize);
  if (!s) {
    rt::errReport(1, 0, "F000", kSource, __LINE__, "MEMORY ALLOC ERROR");
    return;
  }
  s[10] = slot;
  s[11] = kind;
  s[12] = action;
  std::strncpy(reinterpret_cast<char*>(s + 13), text1, 41);
  rt::g2s_output(rt::MSG_SIG_POST, 0, rt::kMsgProcess, s);
}

// 7 March 2024 becomes 20240307. Such numbers order dates rightly, but their differences are not
// days.
uint32_t dayNumber(uint16_t year, uint8_t month, uint8_t day) { return uint32_t(year) * 10000 + month * 100u + day; }

}  // namespace

// ================================================================ reading

void dbUseMemoryImage(const uint8_t* data, std::size_t size) {
  memImage.data = data;
  memImage.size = data ? size : 0;
}

// Every byte of a database file the unit loads lies below the user keys.
static_assert(rt::kDbMaxFileBytes == kUserKeyBase);

// Keys from kUserKeyBase up address the user waypoint block, lower ones the image: kUserKeyBase +
// 40 is byte 40 of the block. Null means the range does not fit, or there is no block or image.
const uint8_t* dbBytes(DbKey key, uint32_t n) {
  if (key >= kUserKeyBase) {
    uint8_t* block = rt::dbUserWaypointBlock();
    const uint64_t off = key - kUserKeyBase;
    if (!block || off > rt::kUserWaypointBlockBytes || n > rt::kUserWaypointBlockBytes - off) return nullptr;
    return block + off;
  }
  return imageRange(key, n);
}

// Zero bytes count as read even without a destination. On failure dst is zeroed, so a caller that
// ignores the result sees zeros, not old data.
bool dbReadAt(void* dst, DbKey key, uint32_t n) {
  if (!dst || n == 0) return n == 0;
  if (const uint8_t* p = dbBytes(key, n)) {
    std::memcpy(dst, p, n);
    return true;
  }
  std::memset(dst, 0, n);
  return false;
}

bool dbRead(void* dst, const DbKey* pKey, uint32_t n) {
  if (!pKey) {
    if (dst) std::memset(dst, 0, n);
    return false;
  }
  return dbReadAt(dst, *pKey, n);
}

// ================================================================ state

uint32_t DatabaseValid() { return st.valid; }
uint32_t dbNoDatabase() { return st.noDatabase; }
uint32_t dbInitialised() { return st.initialised; }
uint32_t DbBusy() { return st.busy; }
void dbSetBusy(uint32_t busy) { st.busy = busy ? 1 : 0; }

const DbSectionEntry& dbSection(uint8_t type) { return type < 64 ? st.rows[type] : kNoRow; }
uint16_t dbRecordClassMask() { return st.classMask; }
const uint8_t* dbIdentBytes() { return st.ident; }
const uint8_t* dbFirstDay() { return st.firstDay; }
const uint8_t* dbLastDay() { return st.lastDay; }

const uint8_t* dbRegionRow(int region) {
  if (region < 0 || region >= static_cast<int>(kRegionRows)) return nullptr;
  return st.regions + region * kRegionRowBytes;
}

uint32_t dbTableCount(uint8_t type) {
  if (type != SEC_FREQ_TEXTS && type != SEC_NAMES14 && type != SEC_NAMES13) return 0;
  return st.rows[type].length / 4;
}

// The index counts from 1 and 0 stands for no entry: index 3 reads at offset 8. The result 0
// covers a bad index and a failed read alike.
DbKey dbTableKey(uint8_t type, uint32_t index) {
  const uint32_t count = dbTableCount(type);
  if (index == 0 || index > count) return 0;
  uint8_t b[4];
  if (!dbReadAt(b, st.rows[type].key + (index - 1) * 4, 4)) return 0;
  return getU32(b);
}

// The index counts from 0 here, and out needs kText6Bytes + 1 bytes. It is filled with spaces
// first, so every failing path still returns full-width text, and zero bytes in the file become
// spaces.
void dbText6(uint32_t index, char* out) {
  std::memset(out, ' ', kText6Bytes);
  out[kText6Bytes] = 0;
  const DbSectionEntry& row = st.rows[SEC_TEXT6];
  if (row.type != SEC_TEXT6 || uint64_t(index) * kText6Bytes + kText6Bytes > row.length) return;
  char raw[kText6Bytes];
  if (!dbReadAt(raw, row.key + index * kText6Bytes, kText6Bytes)) return;
  for (uint32_t i = 0; i < kText6Bytes; ++i) out[i] = raw[i] ? raw[i] : ' ';
}

uint32_t dbFreqUseCount() { return st.freqUseCount; }
const char* dbFreqUseRow(uint32_t n) {
  // A row out of range falls back to row 0, for which dbSectionSetup puts in a default text, so
  // the pointer is never null.
  if (n >= st.freqUseCount || n >= kFreqUseRowsKept) n = 0;
  return st.freqUse[n];
}

const DbCodeTable& dbCodeTable() { return st.codes; }
bool dbHasCrcRow() { return st.hasCrcRow; }
uint32_t dbCrcPosition() { return st.crcPosition; }
uint32_t dbStoredCrc() { return st.storedCrc; }

uint32_t dbIdentCategoryCount() { return st.categoryCount; }
const DbIdentCategory* dbIdentCategory(uint32_t i) { return i < st.categoryCount ? &st.categories[i] : nullptr; }

// Ranges 1 and 2 are 16 wide whatever the type; the type counts only for the others, such as range
// 0 of type 30 with 6 or of type 1 with 5.
uint8_t DbIdentWidth(uint8_t type, uint32_t range) {
  if (range == 1 || range == 2) return 16;
  if (type >= 2 && type <= 4) return 4;
  if (type == 16 || type == 30) return 6;
  return 5;
}

void dbSetUserCategory(DbKey list, uint32_t bytes) {
  // No categories means that buildIdentIndex has not run and there is no user entry to change.
  // Each dbSectionSetup empties the list, so it has to be set again afterwards.
  if (st.categoryCount == 0) return;
  DbIdentRange& r = st.categories[st.userCategory].ranges[0];
  r.list = list;
  r.length = bytes;
}

// ================================================================ start-up

void dbSectionSetup() {
  // 1.
  st.noDatabase = 1;
  st.initialised = 0;
  for (auto& r : st.rows) r = DbSectionEntry{};
  st.classMask = 0;
  std::memset(st.regions, 0, sizeof st.regions);
  std::memset(st.ident, 0, sizeof st.ident);
  std::memset(st.info, 0, sizeof st.info);
  std::memset(st.firstDay, 0, sizeof st.firstDay);
  std::memset(st.lastDay, 0, sizeof st.lastDay);
  std::memset(st.freqUse, 0, sizeof st.freqUse);
  st.freqUseCount = 0;
  std::memcpy(st.freqUse[0], "Unkn\0?", kFreqUseRowBytes);
  st.codes = DbCodeTable{};
  st.hasCrcRow = false;
  st.crcPosition = 0;
  st.storedCrc = 0;
  crcRun = CrcRun{};
  // 2.
  rt::ShareCommonData(rt::CD_DATABASE2, st.item8, st.item8Store, kRowBytes, 0);
  rt::ShareCommonData(rt::CD_DATABASE, st.info7, st.info7Store, rt::kDbInfoBytes, 0);
  // The file discovery's verdict: 1 when an image is loaded.
  st.valid = imagePresent() ? 1 : 0;
  // 3.
  uint8_t header[kHeaderBytes];
  // Without an image the header reads as zeros, so dirKey is 0 and the database becomes invalid
  // here.
  copyFrom(header, 0, kHeaderBytes);
  const DbKey dirKey = getU32(header + kHeaderDirKeyAt);
  if (header[kHeaderTypeAt] != 0 || dirKey == 0) {
    st.valid = 0;
  } else {
    // 4. The directory, walked with a 16-bit offset; a damaged file is invalid, and so is one
    // whose directory, at the length its header gives, runs past the end of the file.
    const uint32_t dirLength = std::min(getU32(header + kHeaderDirLengthAt), kDirectoryReach);
    bool damaged = imageRange(dirKey, getU32(header + kHeaderDirLengthAt)) == nullptr;
    bool crcChecked = false;
    bool crcOk = false;
    for (uint32_t at = 0; !damaged && at + kRowBytes <= dirLength; at += kRowBytes) {
      const uint8_t* p = imageRange(uint64_t(dirKey) + at, kRowBytes);
      if (!p) {
        damaged = true;
        break;
      }
      DbSectionEntry row{p[kRowTypeAt], getU32(p + kRowKeyAt), getU32(p + kRowLengthAt)};
      if (row.type == SEC_CRC) {
        st.hasCrcRow = true;
        st.crcPosition = dirKey + at;
        // In this row the key field holds the checksum itself. The sum runs from byte 0 through
        // the first byte of the row: a row at 1000 means 1001 bytes.
        st.storedCrc = row.key;
        const uint8_t* covered = imageRange(0, uint64_t(st.crcPosition) + 1);
        crcOk = covered && rt::crc32(0, covered, uint64_t(st.crcPosition) + 1) == row.key;
        crcChecked = true;
        rt::dbgTrace(1, "DB", kSource, __LINE__, "DatabaseValid:%d\r\n", crcOk ? 1 : 0);
        continue;
      }
      if (!followedType(row.type)) continue;
      // Tested before the readers run, so that one section outside the file condemns the whole
      // file rather than being read as zeros.
      if (!imageRange(row.key, setupExtent(row.type, row.length))) {
        rt::dbgTrace(1, "F000", kSource, __LINE__, "Section %d lies beyond the end of the database",
                     static_cast<int>(row.type));
        damaged = true;
        break;
      }
      switch (row.type) {
        case SEC_CLASS_MASK: {
          uint8_t b[2];
          copyFrom(b, row.key, 2);
          st.classMask = getU16(b);
          break;
        }
        case SEC_REGIONS: readRegions(row.key); break;
        case SEC_IDENT: copyFrom(st.ident, row.key, kIdentBytes); break;
        case SEC_INFO:
          copyFrom(st.info, row.key, 4);
          copyFrom(st.info + 4, uint64_t(row.key) + 4, 3);
          break;
        case SEC_FIRST_DAY: copyFrom(st.firstDay, row.key, kDayBytes); break;
        case SEC_LAST_DAY: copyFrom(st.lastDay, row.key, kDayBytes); break;
        case SEC_CODES: readCodeTable(row); break;
        case SEC_FREQ_USE: readFreqUse(row); break;
        default: break;
      }
      for (uint8_t t : kKeptTypes)
        if (t == row.type) keepTable(st.rows[t], row);
    }
    // Every database this program builds ends its directory with a CRC row: a directory without
    // one is a damaged header or CRC row, and the file is invalid as for a failed check.
    if (damaged) {
      st.valid = 0;
    } else {
      st.valid = crcChecked && crcOk ? 1 : 0;
      // The unit shows it on its start-up page; the person running the program hears of it too.
      if (!crcChecked)
        rt::fsMessage("The database file %s is not usable: its directory holds no CRC row; running without a database",
                      rt::dbMappedFile().c_str());
      else if (!crcOk)
        rt::fsMessage("The database file %s is not usable: it fails its CRC check; running without a database",
                      rt::dbMappedFile().c_str());
    }
  }
  st.noDatabase = st.valid ? 0 : 1;
  // 5.
  if (st.valid) {
    // The fields below are written after the discovery's data, so the file's own values win where
    // both fill a byte.
    rt::dbDiscoveryToInfo(st.info7);
    std::memcpy(st.info7 + 0, st.ident, kIdentBytes);
    putU32(st.info7 + 17, 1);
    putU32(st.info7 + 21, st.hasCrcRow ? 1 : 0);
    std::memcpy(st.info7 + 29, st.firstDay, kDayBytes);
    std::memcpy(st.info7 + 33, st.lastDay, kDayBytes);
    putU32(st.info7 + 37, 0);
    putU16(st.info7 + 45, 1960);
    std::memcpy(st.info7 + 10, st.info, kInfoBytes);
    const DbSectionEntry& grid = st.rows[SEC_GRID_ALT];
    st.item8[0] = grid.type;
    putU32(st.item8 + 1, grid.key);
    putU32(st.item8 + 5, grid.length);
    // Published only now that both buffers are complete; an invalid database publishes neither.
    rt::UpdateCommonData(rt::CD_DATABASE);
    rt::UpdateCommonData(rt::CD_DATABASE2);
  }
  // 6.
  buildIdentIndex();
  if (UserDbLoadHook) UserDbLoadHook(0);
  st.initialised = 1;
}

double dbModelYear() {
  const uint16_t year = getU16(st.firstDay);
  const uint8_t month = st.firstDay[2];
  const uint8_t day = st.firstDay[3];
  // An invalid database or an implausible date falls back to 2000.0. Otherwise 16 July 2024 gives
  // 2024 + (6 * 30.4375 + 15) / 365.25, about 2024.54; day 0 counts like day 1.
  if (!st.valid || year < 1900 || month < 1 || month > 12) return 2000.0;
  return year + ((month - 1) * 30.4375 + (day ? day - 1 : 0)) / 365.25;
}

void dbInit() {
  dbSectionSetup();
  // 7. The model is brought to the database's own effective date.
  if (MagModelLoadHook) MagModelLoadHook(dbModelYear());
  // 8. Wait until the start-up process has taken its queue's signals (bounded: a start-up
  // process that never runs must not hold the database back for ever).
  const uint32_t startuQueue = rt::processQueue(rt::kStartupProcess);
  constexpr int kMaxPolls = 100;  // about a second
  uint32_t waiting = 0;
  int polls = 0;
  while (rt::osQueueInfo(nullptr, startuQueue, &waiting) == rt::OS_SUCCESS && waiting > 0 &&
         polls < kMaxPolls) {
    rt::osSleep(10);
    ++polls;
  }
  if (polls == kMaxPolls) rt::dbgTrace(1, "F000", kSource, __LINE__, "startu queue still holds %d signals", int(waiting));
  rt::osSleep(10);
  // 9. DbReadyMsg.
  sendReady(rt::STARTU_SIG_DB_READY, rt::kStartupProcess, true);
  sendReady(rt::PLS_DB_READY, rt::kPlanProcess, true);
  sendReady(rt::NM_DB_READY, rt::kNavmapProcess, true);
  sendReady(rt::SYS_SIG_DB_VALID, rt::kSysProcess, true);
  sendReady(rt::SYS_SIG_DB_MSG_FLAG, rt::kSysProcess, true);
  sendReady(rt::PAN_DB_READY, rt::kPanProcess, true);
  sendReady(rt::DTS_DB_READY, rt::kDirectProcess, true);
  // This signal and the three after it carry no validity word, so their receivers do not learn
  // from them whether the database is valid.
  sendReady(rt::UWS_DB_READY, rt::kUserwpProcess, false);
  sendReady(rt::PROC_SIG_DB_READY, rt::kProcProcess, false);
  sendReady(rt::HRZ_IN_DB_READY, rt::kHrzcomProcess, false);
  sendReady(rt::NAVEXE_SIG_DB_READY, rt::kNavexeProcess, false);
  // 10.
  if (!st.valid) postMessage(rt::SLOT_MANUAL_MAGVAR, 0, 1, "0 & W");
}

// ================================================================ background check

uint32_t DbCrcStep() {
  // Each call covers at most 1024 bytes. With a CRC row at 2999 the span is 3000: two calls take
  // 1024 each, the third takes the last 952 and compares. The 64-bit sum avoids a wrap. Failure is
  // returned only by the call that ends a failed pass; after either verdict a new pass starts at
  // byte 0.
  if (!st.hasCrcRow) return 0;
  const uint64_t span = uint64_t(st.crcPosition) + 1;
  if (crcRun.done + 1024ull < span) {
    const uint8_t* p = imageRange(crcRun.done, 1024);
    if (p) {
      crcRun.crc = rt::crc32(crcRun.crc, p, 1024);
      crcRun.done += 1024;
      return 0;
    }
    // The image went away under the check: the pass fails.
  } else {
    const uint8_t* p = imageRange(crcRun.done, span - crcRun.done);
    if (p) {
      crcRun.crc = rt::crc32(crcRun.crc, p, span - crcRun.done);
      const bool ok = crcRun.crc == st.storedCrc;
      crcRun = CrcRun{0, 0, !ok};
      return ok ? 0 : kDbCrcFailure;
    }
  }
  crcRun = CrcRun{0, 0, true};
  return kDbCrcFailure;
}

// Stays true until a later pass succeeds or the database is set up again or reset.
bool dbCrcFailed() { return crcRun.failed; }
bool dbCrcReady() { return st.valid && st.hasCrcRow && imagePresent(); }

int dbSpecialChar(int entry, uint8_t pair[2]) {
  const DbSectionEntry& row = st.rows[SEC_SPECIAL_CHARS];
  if (entry < 0 || !pair || row.type != SEC_SPECIAL_CHARS) return 0;
  const uint64_t at = uint64_t(entry) * kSpecialCharBytes;
  if (at + kSpecialCharBytes > row.length) return 0;
  const uint8_t* p = imageRange(uint64_t(row.key) + at, kSpecialCharBytes);
  if (!p) return 0;
  pair[0] = p[0];
  pair[1] = p[1];
  return 1;
}

void dbRegisterRuntimeHooks() {
  rt::DbCrcHooks hooks;
  hooks.ready = dbCrcReady;
  hooks.step = DbCrcStep;
  hooks.failed = dbCrcFailed;
  rt::setDbCrcHooks(hooks);
  rt::setSpecialCharReader(dbSpecialChar);
}

// ================================================================ start-up pages

void dbStartuDates(int database, DbStartuDates* out) {
  if (!out) return;
  *out = DbStartuDates{};
  if (database != 0 || !st.valid) return;
  out->present = 1;
  out->revision = st.ident[kIdentCycleAt];
  out->startYear = getU16(st.firstDay);
  out->startMonth = st.firstDay[2];
  out->startDay = st.firstDay[3];
  out->endYear = getU16(st.lastDay);
  out->endMonth = st.lastDay[2];
  out->endDay = st.lastDay[3];
  rt::RtcDateTime now;
  rt::RtcReadDateTime(&now);
  // Without a usable clock no comparison is possible, and the database is taken as current.
  if (now.source == rt::kTimeSourceNone || now.month < 1 || now.month > 12) {
    out->current = 1;
    return;
  }
  const uint32_t today = dayNumber(now.year, now.month, now.day);
  out->current = today >= dayNumber(out->startYear, out->startMonth, out->startDay) &&
                 today <= dayNumber(out->endYear, out->endMonth, out->endDay);
}

int dbStartuRegion(int region, char* name, int size) {
  const uint8_t* row = dbRegionRow(region);
  if (!row || !name || size <= 0) return 0;
  // Emptied before the checks, so a refused region leaves an empty name; only the argument test
  // above leaves it untouched.
  name[0] = 0;
  // A region is listed only if its mask shares a bit with the class mask: 6 and 2 match, 4 and 2
  // do not.
  if (!st.valid || (getU16(row + kRegionMaskAt) & st.classMask) == 0) return 0;
  const int n = std::min<int>(size - 1, kRegionRowBytes - kRegionNameAt - 1);
  std::strncpy(name, reinterpret_cast<const char*>(row + kRegionNameAt), n);
  name[n] = 0;
  return 1;
}

// ================================================================ lifetime

void dbReset() {
  // The hooks stay set, but a memory image is forgotten, so it must be given again before the next
  // dbSectionSetup.
  st = DbState{};
  crcRun = CrcRun{};
  memImage = MemoryImage{};
}

}  // namespace db
