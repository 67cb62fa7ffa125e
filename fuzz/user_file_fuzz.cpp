// Feeds arbitrary contents for the user files and their copy selectors to start-up (FileInit)
// and FileRead, and checks every answer against what the files hold: a whole record with its
// CRC reads as good; anything else reads as failed, and a damaged file is moved aside with a
// message rather than left to be overwritten.
//
// Input: chunks of [file u8][mode u8][length u16 little-endian][length bytes]; the file byte picks
// one of the files below (modulo their number). For a record file the mode may turn the bytes
// into a record: bit 0 repeats them to the record size and appends the CRC, then bit 1 drops the
// last byte, bit 2 appends a byte, bit 3 adds 1 to the CRC.
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/crc32.h"
#include "runtime/file_store.h"
#include "runtime/port/fs_port.h"
#include "scratch_dir.h"
#include "repeat_fill.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

struct UserFile {
  const char* host;  // below the drive
  int type;
  int role;  // -1 the copy selector, 0 / 1 a copy, 2 a single or numbered file
  int number;
};
const UserFile kFiles[] = {
    {"USER/WAYPNT.DAT", 0, -1, 0}, {"USER/WAYPNT0.DAT", 0, 0, 0}, {"USER/WAYPNT1.DAT", 0, 1, 0},
    {"USER/OM.DAT", 1, -1, 0},     {"USER/OM0.DAT", 1, 0, 0},     {"USER/OM1.DAT", 1, 1, 0},
    {"USER/NAV.DAT", 2, -1, 0},    {"USER/NAV0.DAT", 2, 0, 0},    {"USER/NAV1.DAT", 2, 1, 0},
    {"USER/TESTLOG.DAT", 3, 2, 0}, {"USER/CHKLST.DAT", 4, -1, 0}, {"USER/CHKLST0.DAT", 4, 0, 0},
    {"USER/CHKLST1.DAT", 4, 1, 0}, {"FP/FP0.DAT", 5, 2, 0},       {"FP/FP49.DAT", 5, 2, 49},
    {"FP/ACTIVE.DAT", 6, -1, 0},   {"FP/ACTIVE0.DAT", 6, 0, 0},   {"FP/ACTIVE1.DAT", 6, 1, 0},
    {"FP/OFFERED.DAT", 7, -1, 0},  {"FP/OFFERED0.DAT", 7, 0, 0},  {"FP/OFFERED1.DAT", 7, 1, 0},
};
constexpr std::size_t kFileCount = sizeof kFiles / sizeof kFiles[0];
constexpr std::size_t kRecordSizes[rt::kFileTypes] = {13500, 377, 377, 91, 47676, 5600, 5600, 5600};

int messages = 0;

// The temporary drive, made on first use and removed when the program ends.
fs::path drive() {
  static const fs::path root = [] {
    const fs::path t = FuzzScratchDir("navsim-userfile-fuzz");
    rt::fsSetDirectories(t / "drive", {});
    rt::fsSetMessageHook([](const char*) { ++messages; });
    rt::fsSetSyncWrites(false);
    return t;
  }();
  return root / "drive";
}

// Written as a new file (its folder changes, as with the store's own writes).
void writeFile(const fs::path& p, const Bytes& b) {
  fs::create_directories(p.parent_path());
  std::error_code ec;
  fs::remove(p, ec);
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

bool readFile(const fs::path& p, Bytes& out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

Bytes makeContents(const UserFile& f, uint8_t mode, const uint8_t* data, std::size_t n) {
  Bytes b(data, data + n);
  if (f.role == -1 || !(mode & 1)) return b;
  const std::size_t size = kRecordSizes[f.type];
  Bytes r(size, 0);
  FuzzFillRepeated(r.data(), size, data, n);
  uint32_t crc = rt::crc32(0, r.data(), size) + ((mode & 8) ? 1 : 0);
  for (int i = 0; i < 4; ++i) r.push_back(static_cast<uint8_t>(crc >> (8 * i)));
  if (mode & 2) r.pop_back();
  if (mode & 4) r.push_back(0x5A);
  return r;
}

// The drive as start-up makes it on an empty drive, once; each input starts from it again (what
// the last input wrote, and what start-up then moved aside, is removed first).
const FuzzDriveSnapshot& started() {
  static const FuzzDriveSnapshot* snapshot = [] {
    const fs::path root = drive();
    std::error_code ec;
    fs::remove_all(root, ec);
    fs::create_directories(root);
    rt::FileStoreReset();
    rt::FileInit();
    auto* s = new FuzzDriveSnapshot();
    s->take(root);
    return s;
  }();
  return *snapshot;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path root = drive();
  started().restore();

  std::size_t at = 0;
  while (at + 4 <= size) {
    const UserFile& f = kFiles[data[at] % kFileCount];
    const uint8_t mode = data[at + 1];
    const std::size_t length = std::min<std::size_t>(data[at + 2] | data[at + 3] << 8, size - at - 4);
    writeFile(root / f.host, makeContents(f, mode, data + at + 4, length));
    at += 4 + length;
  }

  // What each type's current record file should read as, from the files as written.
  rt::FileStoreReset();
  rt::FileInit();
  for (int type = 0; type < rt::kFileTypes; ++type) {
    const std::size_t recordSize = kRecordSizes[type];
    if (rt::FileRecordSize(type) != recordSize) __builtin_trap();
    for (const UserFile& f : kFiles) {
      if (f.type != type || f.role == -1) continue;
      if (f.role <= 1 && f.role != rt::FileCurrentCopy(type)) continue;
      Bytes before;
      const bool present = readFile(root / f.host, before);
      bool good = false, fresh = !present;
      if (present && before.size() == recordSize + 4) {
        uint32_t stored = 0;
        for (int i = 0; i < 4; ++i) stored |= static_cast<uint32_t>(before[recordSize + i]) << (8 * i);
        good = rt::crc32(0, before.data(), recordSize) == stored;
      }
      if (present && before.size() == recordSize) {
        fresh = true;
        for (uint8_t b : before) fresh = fresh && b == 0;
      }
      const int messagesBefore = messages;
      Bytes buffer(recordSize, 0xCC);
      const int result = rt::FileRead(type, f.number, buffer.data());
      if (good) {
        if (result != 0 || !std::equal(buffer.begin(), buffer.end(), before.begin())) __builtin_trap();
      } else if (result != 1) {
        __builtin_trap();
      }
      // Damaged files are reported and kept aside, never left in place: a copy is moved aside, a
      // single or numbered file is replaced by an empty record at once.
      const bool damaged = !good && !fresh;
      fs::path kept = root / f.host;
      kept += ".bad";
      if (damaged && (messages == messagesBefore || !fs::exists(kept))) __builtin_trap();
      if (damaged && f.role <= 1 && fs::exists(root / f.host)) __builtin_trap();
      if (damaged && f.role == 2) {
        Bytes after;
        if (!readFile(root / f.host, after) || after != Bytes(recordSize, 0)) __builtin_trap();
      }
      if (!damaged && messages != messagesBefore) __builtin_trap();
    }
    // A selector is always whole after start-up.
    for (const UserFile& f : kFiles) {
      if (f.type != type || f.role != -1) continue;
      Bytes selector;
      if (!readFile(root / f.host, selector) || selector.size() != 1 || selector[0] > 1 ||
          selector[0] != rt::FileCurrentCopy(type))
        __builtin_trap();
    }
  }
  return 0;
}
