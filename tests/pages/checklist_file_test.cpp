// The checklist file and the list and row operations: the record's byte layout worked out by
// hand, the counts and check positions of a file whose CRC is good refused when out of range
// (the file kept aside, an empty store written in its place), and the rows moved, emptied and
// counted as the page's edits need.
#include "pages/checklist_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "../support/temp_dir.h"
#include "runtime/crc32.h"
#include "runtime/file_store.h"
#include "runtime/port/fs_port.h"
#include "runtime/pwrf.h"

namespace {

namespace fs = std::filesystem;
using namespace pages;
using Bytes = std::vector<uint8_t>;

// Hand-worked offsets: the count, then 4334-byte lists; in a list the name (42), the item count
// at 42, 51 item texts from 46, 51 action texts from 46 + 51 * 42 = 2188, the position at
// 2188 + 2142 = 4330.
std::size_t listAt(int l) { return 2 + 4334u * static_cast<unsigned>(l); }
// Adding 42 per row steps over one text field with its terminator: itemAt(0, 2) is 2 + 46 + 84 =
// 132. Neither helper checks the list or row index.
std::size_t itemAt(int l, int r) { return listAt(l) + 46 + 42u * static_cast<unsigned>(r); }
std::size_t actionAt(int l, int r) { return listAt(l) + 2188 + 42u * static_cast<unsigned>(r); }
// Writes the low byte first. The value goes through uint32_t so that a negative one shifts as
// plain bits: -3 is stored as FD FF FF FF.
void put32(Bytes& b, std::size_t at, int32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}
// The terminator is not copied, so a text ends only where the buffer already holds a zero. It must
// go into a zeroed field and stay within 41 characters, or it runs into the next field.
void putText(Bytes& b, std::size_t at, const char* t) { std::memcpy(&b[at], t, std::strlen(t)); }

// A record of two lists: "PREFLIGHT" (3 items, 1 checked) and "LANDING" (1 item, complete).
Bytes twoLists() {
  // 2 + 11 * 4334 = 47676: the record has room for eleven lists, although a count above eight is
  // refused. The zero fill also provides the text terminators and the high byte of the list count.
  Bytes b(47676, 0);
  b[0] = 2;
  putText(b, listAt(0), "PREFLIGHT");
  put32(b, listAt(0) + 42, 3);
  putText(b, itemAt(0, 0), "Papers");
  putText(b, actionAt(0, 0), "ON BOARD");
  putText(b, itemAt(0, 1), "Fuel");
  putText(b, actionAt(0, 1), "CHECKED");
  putText(b, itemAt(0, 2), "Flaps");
  putText(b, actionAt(0, 2), "UP");
  put32(b, listAt(0) + 4330, 1);
  putText(b, listAt(1), "LANDING");
  put32(b, listAt(1) + 42, 1);
  putText(b, itemAt(1, 0), "Landing Gear");
  putText(b, actionAt(1, 0), "DOWN, 3 GREEN");
  // A position equal to the item count means that the list is complete.
  put32(b, listAt(1) + 4330, 1);
  return b;
}

TEST(ChecklistRecord, ReadsAndWritesTheFileLayout) {
  const Bytes b = twoLists();
  auto s = std::make_unique<ChkStore>();
  char why[96] = "";
  ASSERT_TRUE(ChkStoreUnpack(b.data(), s.get(), why)) << why;
  EXPECT_EQ(s->count, 2);
  EXPECT_STREQ(s->list[0].name, "PREFLIGHT");
  EXPECT_EQ(s->list[0].count, 3);
  EXPECT_STREQ(s->list[0].item[1], "Fuel");
  EXPECT_STREQ(s->list[0].action[2], "UP");
  EXPECT_EQ(s->list[0].position, 1);
  EXPECT_STREQ(s->list[1].action[0], "DOWN, 3 GREEN");
  EXPECT_EQ(s->list[1].position, 1) << "a complete list";
  // The buffer starts as 0xAA rather than zero, so a byte that packing leaves unwritten, even in
  // an unused list, shows up in the comparison of the whole record.
  Bytes out(47676, 0xAA);
  ChkStorePack(*s, out.data());
  EXPECT_EQ(out, b);
}

TEST(ChecklistRecord, TextsAreCutTo41CharactersAndRowsPastTheCountEmptied) {
  Bytes b = twoLists();
  // Fills bytes 2 to 43 of the record. The next byte is the low byte of the item count, so a
  // reader that looked for a terminator without a bound would run on into it.
  std::memset(&b[listAt(0)], 'N', 42);           // a name without its terminator
  std::memset(&b[itemAt(0, 2)], 'I', 42);        // so is a used item
  putText(b, itemAt(0, 3), "left over");         // a row past the count
  putText(b, itemAt(5, 0), "room not in use");   // a list past the list count: kept
  put32(b, listAt(5) + 42, 9999);                // its count is not looked at
  auto s = std::make_unique<ChkStore>();
  // The buffer for the reason is optional: a null pointer is passed here and in the row fixture.
  ASSERT_TRUE(ChkStoreUnpack(b.data(), s.get(), nullptr));
  EXPECT_EQ(std::string(s->list[0].name), std::string(41, 'N'));
  EXPECT_EQ(std::string(s->list[0].item[2]), std::string(41, 'I'));
  EXPECT_STREQ(s->list[0].item[3], "");
  EXPECT_STREQ(s->list[5].item[0], "room not in use");
}

TEST(ChecklistRecord, CountsAndPositionsOutOfRangeMakeTheRecordUnusable) {
  // The limits are tried in pairs, the last value accepted and the first refused: 8 and 9 lists,
  // 50 and 51 items, position 3 and 4 in a list of three.
  const struct {
    const char* what;
    std::size_t at;
    int32_t value;
    // The list count has only two bytes. Writing it with put32 would also overwrite bytes 2 and 3,
    // the start of the first list's name.
    bool sixteenBits;
    bool good;
  } cases[] = {
      {"no list", 0, 0, true, true},
      {"eight lists", 0, 8, true, true},
      {"nine lists", 0, 9, true, false},
      {"a negative list count", 0, -1, true, false},
      {"fifty items", listAt(1) + 42, 50, false, true},
      {"51 items", listAt(1) + 42, 51, false, false},
      {"a negative item count", listAt(1) + 42, -3, false, false},
      {"a huge item count", listAt(0) + 42, 0x7FFFFFFF, false, false},
      {"position at the count", listAt(0) + 4330, 3, false, true},
      {"position past the count", listAt(0) + 4330, 4, false, false},
      {"a negative position", listAt(1) + 4330, -1, false, false},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case, so that a single field differs from a record known to be
    // accepted.
    Bytes b = twoLists();
    if (c.sixteenBits) {
      // For these cases the two bytes are written at 0 and 1 directly and the offset in the table
      // is not used; -1 becomes FF FF.
      b[0] = static_cast<uint8_t>(c.value);
      b[1] = static_cast<uint8_t>(static_cast<uint32_t>(c.value) >> 8);
    } else {
      put32(b, c.at, c.value);
    }
    auto s = std::make_unique<ChkStore>();
    char why[96] = "";
    EXPECT_EQ(ChkStoreUnpack(b.data(), s.get(), why), c.good) << c.what;
    if (!c.good) {
      EXPECT_EQ(s->count, 0) << c.what << ": left empty";
      EXPECT_NE(why[0], '\0') << c.what;
    }
  }
}

TEST(ChecklistPhrases, TablesInTheirOrder) {
  EXPECT_STREQ(kChkItemPhrase[0], "Air Cond, Press");
  EXPECT_STREQ(kChkItemPhrase[kChkItemPhrases - 1], "Windshield Heat");
  EXPECT_STREQ(kChkItemPhrase[14], "Cabin");
  EXPECT_STREQ(kChkActionPhrase[0], "ARMED");
  EXPECT_STREQ(kChkActionPhrase[24], "IN ") << "with its trailing blank";
  EXPECT_STREQ(kChkActionPhrase[kChkActionPhrases - 1], "UP");
  for (const char* p : kChkItemPhrase) EXPECT_LE(std::strlen(p), 19u) << p << " fits the entry field";
  for (const char* p : kChkActionPhrase) EXPECT_LE(std::strlen(p), 19u) << p;
}

// ---------------------------------------------------------------- lists and rows
class ChecklistRows : public ::testing::Test {
 protected:
  void SetUp() override {
    // The record is a temporary that is gone once this statement ends, so the store has to hold
    // its own copies of the texts.
    ASSERT_TRUE(ChkStoreUnpack(twoLists().data(), s.get(), nullptr));
  }
  // Joins the rows below the count as "item=action;", so one comparison covers both their contents
  // and their order. A row at or past the count does not appear and has to be checked on its own.
  std::string rows(int l) const {
    std::string out;
    const ChkList& list = s->list[l];
    for (int r = 0; r < list.count; ++r) out += std::string(list.item[r]) + "=" + list.action[r] + ";";
    return out;
  }
  std::unique_ptr<ChkStore> s = std::make_unique<ChkStore>();
};

TEST_F(ChecklistRows, DeletingMovesLaterRowsUpAndKeepsThePositionWithinTheCount) {
  ChkList& l = s->list[0];
  // Three of three items. After one deletion the count is 2, and a position left at 3 would make
  // the record unusable when it is next loaded.
  l.position = 3;  // complete
  EXPECT_TRUE(ChkDeleteRow(&l, 0));
  EXPECT_EQ(rows(0), "Fuel=CHECKED;Flaps=UP;");
  EXPECT_STREQ(l.item[2], "") << "the row given up is emptied";
  EXPECT_EQ(l.position, 2) << "still complete, and a position the file check accepts";
  EXPECT_FALSE(ChkDeleteRow(&l, 2)) << "no such row";
  EXPECT_TRUE(ChkDeleteRow(&l, 1));
  EXPECT_EQ(rows(0), "Fuel=CHECKED;");
  // The only row is emptied, not taken away.
  EXPECT_TRUE(ChkDeleteRow(&l, 0));
  EXPECT_EQ(l.count, 1);
  EXPECT_STREQ(l.item[0], "");
  EXPECT_STREQ(l.action[0], "");
}

TEST_F(ChecklistRows, InsertingMovesRowsDownUntilTheListIsFull) {
  ChkList& l = s->list[0];
  // The new row takes index 1, and Fuel and Flaps move to 2 and 3. Its item and action are a
  // single blank each, not empty strings.
  EXPECT_TRUE(ChkInsertRow(&l, 1));
  EXPECT_EQ(rows(0), "Papers=ON BOARD; = ;Fuel=CHECKED;Flaps=UP;");
  EXPECT_TRUE(ChkInsertRow(&l, 99)) << "past the end: appended";
  EXPECT_EQ(l.count, 5);
  while (l.count < 50) ASSERT_TRUE(ChkInsertRow(&l, 0));
  EXPECT_FALSE(ChkInsertRow(&l, 0));
  EXPECT_EQ(l.count, 50);
  // After the first two insertions the rows are Papers, blank, Fuel, Flaps, blank. The 45
  // insertions at the top then move each down by 45: Fuel from 2 to 47 and the appended blank from
  // 4 to 49.
  EXPECT_STREQ(l.item[49], " ");
  EXPECT_STREQ(l.item[47], "Fuel");
}

TEST_F(ChecklistRows, NewListsDeletingAndSwapping) {
  // The return value is the index of the new list, which is the count before the call.
  EXPECT_EQ(ChkNewList(s.get()), 2);
  EXPECT_STREQ(s->list[2].name, "NEW LIST");
  EXPECT_EQ(s->list[2].count, 0);
  EXPECT_EQ(s->list[2].position, 0);
  while (s->count < 8) ASSERT_GE(ChkNewList(s.get()), 0);
  EXPECT_EQ(ChkNewList(s.get()), -1) << "eight lists at most";
  EXPECT_TRUE(ChkSwapLists(s.get(), 0, 1));
  EXPECT_STREQ(s->list[0].name, "LANDING");
  // With eight lists the last index is 7, so 8 names no list and the swap is refused.
  EXPECT_FALSE(ChkSwapLists(s.get(), 7, 8));
  // The swap left PREFLIGHT at index 1; deleting LANDING in front of it brings it back to 0 with
  // its rows intact.
  EXPECT_TRUE(ChkDeleteList(s.get(), 0));
  EXPECT_EQ(s->count, 7);
  EXPECT_STREQ(s->list[0].name, "PREFLIGHT");
  EXPECT_EQ(rows(0), "Papers=ON BOARD;Fuel=CHECKED;Flaps=UP;");
  EXPECT_FALSE(ChkDeleteList(s.get(), 7));
}

// ---------------------------------------------------------------- the file
class ChecklistFile : public ::testing::Test {
 protected:
  void SetUp() override {
    root = testsupport::FreshTempDir("navsim-chklst");
    rt::fsReset();
    rt::fsSetDirectories(root / "drive", {});
    ASSERT_EQ(rt::fileSystemStart(), 0);
    rt::FileStoreReset();
    rt::pwrfReset();
    // The message list is static and outlives the fixture object, so lines from an earlier test or
    // case have to be dropped here.
    messages().clear();
    // The hook is set before FileInit, so a message raised while the store starts is recorded too.
    // The lambda captures nothing, which is why the messages are reached through a static
    // function.
    rt::fsSetMessageHook([](const char* line) { messages().emplace_back(line); });
    rt::fsSetSyncWrites(false);
    rt::FileInit();
  }
  void TearDown() override {
    rt::fsSetSyncWrites(true);
    rt::fsSetMessageHook(nullptr);
    rt::FileStoreReset();
    rt::pwrfReset();
    rt::fsReset();
    rt::fsSetDirectories({}, {});
    // The directory is removed only after the store is reset and the drive paths are cleared.
    fs::remove_all(root);
  }
  static std::vector<std::string>& messages() {
    static std::vector<std::string> m;
    return m;
  }
  // The current copy on the drive, as written by an earlier run: the record and its CRC.
  void storeOnDrive(const Bytes& record) {
    // The file is the 47676-byte record followed by its CRC, low byte first: 47680 bytes in total.
    // The CRC covers the record alone.
    Bytes file(record);
    const uint32_t crc = rt::crc32(0, record.data(), record.size());
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    // The stream is a temporary, so the file is closed and complete when the statement ends. A
    // stream creates no directories: USER must already exist, so call this after SetUp.
    std::ofstream(root / "drive" / "USER" / "CHKLST0.DAT", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }
  Bytes currentRecord() {
    Bytes r(47676);
    // EXPECT and not ASSERT, because an ASSERT can't be used in a function that returns a value.
    EXPECT_EQ(rt::FileRead(rt::FILE_CHKLST, 0, r.data()), 0);
    return r;
  }
  fs::path root;
};

TEST_F(ChecklistFile, AGoodFileIsLoaded) {
  storeOnDrive(twoLists());
  auto s = std::make_unique<ChkStore>();
  ChkStoreLoad(s.get());
  EXPECT_EQ(s->count, 2);
  EXPECT_STREQ(s->list[1].item[0], "Landing Gear");
  EXPECT_TRUE(messages().empty());
}

TEST_F(ChecklistFile, AFileWithAGoodCrcButImpossibleCountsIsKeptAsideAndAnEmptyStoreWritten) {
  const struct {
    const char* what;
    // Each case alters the record before storeOnDrive works out the CRC, so the CRC matches the
    // altered bytes and only the range checks can refuse the file. The count 0x10000 has two zero
    // low bytes: a reader of 16 bits would take it for an empty list.
    void (*spoil)(Bytes&);
  } cases[] = {
      {"nine lists", [](Bytes& b) { b[0] = 9; }},
      {"a list of 65536 items", [](Bytes& b) { put32(b, listAt(1) + 42, 0x10000); }},
      {"a position past the items", [](Bytes& b) { put32(b, listAt(0) + 4330, 4); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a new drive and an empty message list. Otherwise the .bad file of the case
    // before could satisfy the check for the kept file, and the messages would add up.
    TearDown();
    SetUp();
    Bytes bad = twoLists();
    c.spoil(bad);
    storeOnDrive(bad);
    auto s = std::make_unique<ChkStore>();
    ChkStoreLoad(s.get());
    EXPECT_EQ(s->count, 0) << "defaults";
    const fs::path kept = root / "drive" / "USER" / "CHKLST0.DAT.bad";
    ASSERT_TRUE(fs::exists(kept));
    std::ifstream in(kept, std::ios::binary);
    const Bytes keptBytes{std::istreambuf_iterator<char>(in), {}};
    // The 4 is the CRC. This must stop the test on a mismatch, because std::equal below reads
    // bad.size() bytes from keptBytes without checking its length.
    ASSERT_EQ(keptBytes.size(), bad.size() + 4);
    EXPECT_TRUE(std::equal(bad.begin(), bad.end(), keptBytes.begin())) << "the pilot's file is kept whole";
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_NE(messages()[0].find("kept as"), std::string::npos) << messages()[0];
    EXPECT_EQ(currentRecord(), Bytes(47676, 0)) << "an empty store in its place";
  }
}

TEST_F(ChecklistFile, AMissingOrDamagedFileGivesAnEmptyStoreWrittenBack) {
  auto s = std::make_unique<ChkStore>();
  ChkStoreLoad(s.get());
  EXPECT_EQ(s->count, 0);
  EXPECT_EQ(currentRecord(), Bytes(47676, 0));
  // A wrong CRC: the store's own check; the file is kept aside there.
  rt::FileWrite(rt::FILE_CHKLST | rt::FILE_WRONG_CRC, 0, twoLists().data());
  ChkStoreLoad(s.get());
  EXPECT_EQ(s->count, 0);
  EXPECT_EQ(currentRecord(), Bytes(47676, 0));
}

TEST_F(ChecklistFile, SavedListsReadBackAfterARestart) {
  auto s = std::make_unique<ChkStore>();
  ChkStoreLoad(s.get());
  ChkNewList(s.get());
  ChkInsertRow(&s->list[0], 0);
  ChkSetText(s->list[0].item[0], "Mags");
  // Equal to the count of one row, the highest position that loading accepts.
  s->list[0].position = 1;
  ASSERT_EQ(ChkStoreSave(*s), 0);
  // Resetting and starting the file store again stands in for the restart; the drive directory is
  // left as it is.
  rt::FileStoreReset();
  rt::FileInit();
  // A second, new store, so the values checked below can only have come from the saved file.
  auto again = std::make_unique<ChkStore>();
  ChkStoreLoad(again.get());
  EXPECT_EQ(again->count, 1);
  EXPECT_STREQ(again->list[0].name, "NEW LIST");
  EXPECT_STREQ(again->list[0].item[0], "Mags");
  EXPECT_EQ(again->list[0].position, 1);
}

}  // namespace
