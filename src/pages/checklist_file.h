// The checklists behind the checklists page: up to eight named lists of up to 50 item/action
// pairs with the position of the item to be checked next, kept in the user file "C:\USER\CHKLST"
// (file type 4 of the user-file store), the two phrase tables the pilot composes items from, and
// the list and row operations of the page.
//
// The file's record (47,676 bytes, little-endian; the store adds its CRC):
//   [0] i16 list count, then room for 11 lists of 4,334 bytes each:
//   [0] name char[42] | [42] i32 item count | [46] 51 item texts char[42] |
//   [2188] 51 action texts char[42] | [4330] i32 check position (0 .. item count).
#pragma once

#include <cstddef>
#include <cstdint>

namespace pages {

constexpr int kChkMaxLists = 8;     // lists the page lets the pilot make
constexpr int kChkListRoom = 11;    // lists the record has room for
constexpr int kChkMaxItems = 50;    // rows of a list
constexpr int kChkItemRoom = 51;    // rows the record has room for
constexpr int kChkTextBytes = 42;   // every text: NUL-terminated, byte 41 always 0
constexpr int kChkNameCells = 20;   // a list name is edited 20 characters wide
constexpr int kChkEntryCells = 19;  // an item or action text 19 characters wide
constexpr std::size_t kChkListBytes = 4334;
constexpr std::size_t kChkRecordBytes = 2 + kChkListRoom * kChkListBytes;  // 47,676

struct ChkList {
  char name[kChkTextBytes];
  int32_t count;  // items, 0 .. 50
  char item[kChkItemRoom][kChkTextBytes];
  char action[kChkItemRoom][kChkTextBytes];
  int32_t position;  // the item to be checked next; count when the list is complete
};

struct ChkStore {
  int16_t count;  // lists, 0 .. 8
  ChkList list[kChkListRoom];
};

// The phrase tables, in the order the knob steps through them.
constexpr int kChkItemPhrases = 64;
constexpr int kChkActionPhrases = 43;
extern const char* const kChkItemPhrase[kChkItemPhrases];
extern const char* const kChkActionPhrase[kChkActionPhrases];

// An empty store: no list, every byte zero.
void ChkStoreClear(ChkStore* store);

// The record image of a store (kChkRecordBytes bytes).
void ChkStorePack(const ChkStore& store, uint8_t* record);

// Reads a record image into `store`. Every text is cut to 41 characters; the rows past a list's
// item count are emptied. A list count outside 0 .. 8, or, in a list in use, an item count
// outside 0 .. 50 or a check position outside 0 .. item count makes the record unusable: false,
// with the reason in `why` (at least 96 bytes; may be null), and `store` is left empty.
bool ChkStoreUnpack(const uint8_t* record, ChkStore* store, char* why);

// Start-up: the store read from the user file. A file that is missing, damaged or unusable gives
// an empty store, which is written back at once (an unusable file is first moved aside).
void ChkStoreLoad(ChkStore* store);
// Writes the store to the user file. 0 written (or writing not allowed now), 1 failed.
int ChkStoreSave(const ChkStore& store);

// ---------------------------------------------------------------- list operations
// A new list "NEW LIST" after the others, empty, its check position 0. Its index, or -1 when
// eight lists exist.
int ChkNewList(ChkStore* store);
// Deletes list `index`; the later lists move up. False when there is no such list.
bool ChkDeleteList(ChkStore* store, int index);
// Swaps lists `a` and `b` (both in use). False when either is not.
bool ChkSwapLists(ChkStore* store, int a, int b);

// ---------------------------------------------------------------- row operations
// Inserts a row holding " " and " " before row `row` (at most the item count); the rows from
// there move down. False when the list is full.
bool ChkInsertRow(ChkList* list, int row);
// Takes away the last row (emptied, unless `keepText`); the check position stays within the
// item count. False when the list has no row.
bool ChkDropLastRow(ChkList* list, bool keepText);
// Deletes row `row`: the rows after it move up and the last row is emptied. A list of fewer
// than two rows keeps its count and has row 0 emptied. False when the row is not in the list.
bool ChkDeleteRow(ChkList* list, int row);

// Copies `text` into a checklist text (cut to 41 characters).
void ChkSetText(char* dst, const char* text);

}  // namespace pages
