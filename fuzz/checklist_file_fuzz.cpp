// Fuzz target: the checklist file "C:\USER\CHKLST" as start-up reads it.
//
// Input: the record (cut or repeated to its 47,676 bytes). It is stored with a good CRC, so that
// the record itself is what start-up reads and checks; then the lists it gave are edited the way
// the checklists page edits them, steered by the record's first bytes. Whatever the bytes,
// nothing may read or write outside the store, the store must hold only counts and check
// positions within their ranges and terminated texts, and what the page would write back must
// read back the same at the next start.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "pages/checklist_file.h"
#include "runtime/file_store.h"
#include "runtime/os.h"
#include "runtime/port/fs_port.h"
#include "runtime/pwrf.h"
#include "scratch_dir.h"
#include "repeat_fill.h"

namespace {

namespace fs = std::filesystem;
using pages::ChkList;
using pages::ChkStore;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

fs::path& userDir() {
  static fs::path dir;
  return dir;
}

// Once: the drive, and the user-file store started on it (every type defined, as at start-up).
void setUp() {
  static const bool done = [] {
    const fs::path t = FuzzScratchDir("navsim-chklst-fuzz");
    rt::osReset();
    rt::fsSetDirectories(t / "drive", {});
    rt::fsSetMessageHook([](const char*) {});
    rt::fsSetSyncWrites(false);
    if (rt::fileSystemStart() != 0) __builtin_trap();
    rt::pwrfReset();
    rt::FileStoreReset();
    rt::FileInit();
    userDir() = rt::fsHostPath("C:\\USER");
    return true;
  }();
  (void)done;
}

// Start-up of the checklist file alone: its files as the last input left them are removed (so
// that no input sees another's copies, selector or files kept aside), then the type is defined
// again as FileInit defines it, which makes a fresh copy selector. The other types' files stay
// as start-up made them; this input never writes them.
void startChecklistFile() {
  std::error_code ec;
  std::vector<fs::path> gone;
  for (fs::directory_iterator it(userDir(), ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().rfind("CHKLST", 0) == 0) gone.push_back(it->path());
  for (const fs::path& p : gone) fs::remove(p, ec);
  if (rt::FileDefine(rt::FILE_CHKLST, 0, rt::FILE_TWO_COPIES, "C:\\USER\\CHKLST", "DAT",
                     static_cast<uint16_t>(pages::kChkRecordBytes)) != 0)
    __builtin_trap();
}

bool terminated(const char* text) { return std::memchr(text, 0, pages::kChkTextBytes) != nullptr; }

void checkStore(const ChkStore& s) {
  check(s.count >= 0 && s.count <= pages::kChkMaxLists);
  for (int l = 0; l < s.count; ++l) {
    const ChkList& list = s.list[l];
    check(list.count >= 0 && list.count <= pages::kChkMaxItems);
    check(list.position >= 0 && list.position <= list.count);
    check(terminated(list.name));
    for (int r = 0; r < pages::kChkItemRoom; ++r) check(terminated(list.item[r]) && terminated(list.action[r]));
  }
}

// The page's edits: each step byte picks an operation and its list or row.
void edit(ChkStore* s, const uint8_t* steps, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const uint8_t b = steps[i];
    const int l = s->count > 0 ? (b >> 3) % s->count : 0;
    ChkList& list = s->list[l];
    const int row = (b >> 3) % (pages::kChkItemRoom + 1);
    switch (b & 7) {
      case 0: pages::ChkNewList(s); break;
      case 1: pages::ChkDeleteList(s, l); break;
      case 2: pages::ChkSwapLists(s, l, l + 1); break;
      case 3: pages::ChkInsertRow(&list, row); break;
      case 4: pages::ChkDeleteRow(&list, row); break;
      case 5: pages::ChkDropLastRow(&list, (b & 8) != 0); break;
      case 6: list.position = list.count > 0 ? row % (list.count + 1) : 0; break;
      default: pages::ChkSetText(list.item[row % pages::kChkItemRoom], "Fuel"); break;
    }
    checkStore(*s);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  setUp();
  // Kept from input to input (all their bytes are written before use): large blocks made afresh
  // for each input cost the sanitizer's allocator more than the rest of the input.
  static std::vector<uint8_t> record(pages::kChkRecordBytes);
  static auto* store = new ChkStore();
  static auto* again = new ChkStore();
  FuzzFillRepeated(record.data(), record.size(), data, size);

  // Start-up on the stored record.
  startChecklistFile();
  rt::FileWrite(rt::FILE_CHKLST, 0, record.data());
  std::memset(store, 0, sizeof *store);
  pages::ChkStoreLoad(store);
  checkStore(*store);

  // Edited and written back, it reads back the same at the next start.
  edit(store, data, size < 64 ? size : 64);
  check(pages::ChkStoreSave(*store) == 0);
  rt::FileStoreReset();
  if (rt::FileDefine(rt::FILE_CHKLST, 0, rt::FILE_TWO_COPIES, "C:\\USER\\CHKLST", "DAT",
                     static_cast<uint16_t>(pages::kChkRecordBytes)) != 0)
    __builtin_trap();
  std::memset(again, 0, sizeof *again);
  pages::ChkStoreLoad(again);
  checkStore(*again);
  check(again->count == store->count);
  for (int l = 0; l < store->count; ++l) {
    const ChkList& x = store->list[l];
    const ChkList& y = again->list[l];
    check(std::strcmp(x.name, y.name) == 0 && x.count == y.count && x.position == y.position);
    for (int r = 0; r < x.count; ++r)
      check(std::strcmp(x.item[r], y.item[r]) == 0 && std::strcmp(x.action[r], y.action[r]) == 0);
  }
  return 0;
}
