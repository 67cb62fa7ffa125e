// The aviation database: the file's image in memory, its sections and their validity.
//
// The image is one read-only block (read by runtime/port/db_map); every record, index and table
// in it is addressed by a DbKey, its byte offset. Every read here is bounded by the image: a read
// that would leave it yields zeros, so a damaged or foreign file is reported as invalid and never
// read past its end. Keys from kUserKeyBase on address the user waypoint block.
//
// dbInit prepares the database state once at start-up (the section setup, the identifier index,
// the geomagnetic model, the DbReadyMsg signals) and DbCrcStep re-checks the image's CRC in the
// background for the database CRC process.
#pragma once

#include <cstddef>
#include <cstdint>

#include "database/db_format.h"

namespace db {

// ---------------------------------------------------------------- reading the image
// Copies n bytes at the key in *pKey (the key is not advanced) / at key. False, with dst zeroed,
// when the bytes do not all lie in the image (or in the user waypoint block).
bool dbRead(void* dst, const DbKey* pKey, uint32_t n);
bool dbReadAt(void* dst, DbKey key, uint32_t n);
// The n bytes at key when they lie in the image or the user waypoint block, else nullptr.
const uint8_t* dbBytes(DbKey key, uint32_t n);
// The key of a byte of the user waypoint block.
constexpr DbKey dbUserKey(uint32_t offset) { return kUserKeyBase + offset; }

// Reads the image from a memory block instead of the loaded file (tests and the fuzz target);
// nullptr goes back to the loaded file. The block must outlive its use.
void dbUseMemoryImage(const uint8_t* data, std::size_t size);

// ---------------------------------------------------------------- database state
struct DbSectionEntry {
  uint8_t type = 0;
  DbKey key = 0;
  uint32_t length = 0;
};

// 1 when the database is valid: a file is loaded, its directory fits it and holds a CRC row, and
// the CRC matched.
uint32_t DatabaseValid();
// 1 when no file was found or the database is not valid.
uint32_t dbNoDatabase();
// 1 once the section setup has run.
uint32_t dbInitialised();
// 1 while the database may not be read (its image is being replaced), else 0. The loaded
// database is never replaced while the unit runs, so only dbSetBusy raises it.
uint32_t DbBusy();
void dbSetBusy(uint32_t busy);

// The row kept for a section type (a zero row when the directory has none, or the row pointed
// outside the image).
const DbSectionEntry& dbSection(uint8_t type);
// Section 3: the record-class mask.
uint16_t dbRecordClassMask();
// Section 10 (3 bytes), 12 and 13 (4 bytes each) as read.
const uint8_t* dbIdentBytes();
const uint8_t* dbFirstDay();
const uint8_t* dbLastDay();
// Section 4: the 27-byte region row 0..15 (nullptr beyond).
const uint8_t* dbRegionRow(int region);
// Sections 22, 23, 24: entry count, and the key stored at 1-based index (0 when index is 0 or
// beyond the table).
uint32_t dbTableCount(uint8_t type);
DbKey dbTableKey(uint8_t type, uint32_t index);
// Section 21: the 6-character text i (6 blanks beyond the table); out holds 7 bytes.
void dbText6(uint32_t index, char* out);
// Section 26: the row count as stored, and the 6-byte row n (row 0 for n beyond the rows).
uint32_t dbFreqUseCount();
const char* dbFreqUseRow(uint32_t n);
// Section 25: the code table.
struct DbCodeTable {
  uint8_t count = 0;
  uint8_t entries[kCodeMaxEntries][kCodeEntryBytes] = {};
  uint32_t textBytes = 0;  // bytes of the text area loaded (at most kCodeTextArea)
  uint8_t text[kCodeTextArea] = {};
};
const DbCodeTable& dbCodeTable();
// The CRC row: whether there is one, its position P (the row's type byte) and the stored CRC.
bool dbHasCrcRow();
uint32_t dbCrcPosition();
uint32_t dbStoredCrc();

// ---------------------------------------------------------------- identifier index
struct DbIdentRange {
  DbKey list = 0;       // sorted u32 DbKey list
  uint32_t length = 0;  // bytes (4 per record); 0 when the list does not lie in the image
  uint8_t width = 0;    // compare and display length of the field
};
struct DbIdentCategory {
  char name[kCategoryNameBytes + 1] = {};  // as stored, NUL-terminated
  char label[kCategoryNameBytes + 1] = {};  // its leading letters
  uint8_t type = 0;                         // WptType (the last of the stored ones)
  uint8_t rangeCount = 0;
  DbIdentRange ranges[kCategoryMaxRanges];
};
// The categories read from section 40 (at most 9) followed by the user category.
uint32_t dbIdentCategoryCount();
const DbIdentCategory* dbIdentCategory(uint32_t i);
// Field width of range `range` of a category of type `type`: 16 for ranges 1 and 2 (names),
// else 4 for types 2 to 4, 6 for types 16 and 30, 5 for the others.
uint8_t DbIdentWidth(uint8_t type, uint32_t range);
// The user category's list (the user waypoint key index) and its length (4 x the number of user
// waypoints); kept current by the user waypoint store.
void dbSetUserCategory(DbKey list, uint32_t bytes);

// ---------------------------------------------------------------- start-up
// Registers common data items 8 and 7, reads the header and directory, keeps the sections, checks
// the CRC, publishes items 7 and 8 when valid, builds the identifier index and loads the user
// waypoints. Sets the database-initialised flag.
void dbSectionSetup();
// The whole start-up: dbSectionSetup, the geomagnetic model for the database's effective date,
// the wait for the start-up process's queue, the DbReadyMsg set and, for an invalid database,
// the manual-variation message.
void dbInit();
// The year (decimal) the geomagnetic model is loaded for: the first day of validity (section 12),
// or 2000.0 when the database has none.
double dbModelYear();

// Hooks filled by the composition root (null: the step is skipped).
// Loads the geomagnetic model for a decimal year; returns the model-ready flag.
extern int (*MagModelLoadHook)(double year);
// Loads (reinit 0) or initialises the user waypoint database.
extern void (*UserDbLoadHook)(int reinit);

// ---------------------------------------------------------------- background check
// One step: 0 while running and at a successful end of a pass; kDbCrcFailure at a failed end.
constexpr uint32_t kDbCrcFailure = 1;
uint32_t DbCrcStep();
// The last finished pass failed.
bool dbCrcFailed();
// The database is valid, loaded and has a CRC row (the CRC process may work).
bool dbCrcReady();

// Entry `entry` of the special-character table (section 20): 1 and the two bytes, or 0 when
// there is no table or the entry lies beyond it.
int dbSpecialChar(int entry, uint8_t pair[2]);

// Registers DbCrcStep with the watchdog's CRC process and dbSpecialChar with the text expansion.
void dbRegisterRuntimeHooks();

// ---------------------------------------------------------------- start-up pages
struct DbStartuDates {
  uint8_t present = 0;   // 1: a valid database is loaded
  uint8_t revision = 0;  // cycle number (section 10 byte 2)
  uint16_t startYear = 0;
  uint8_t startMonth = 0, startDay = 0;
  uint16_t endYear = 0;
  uint8_t endMonth = 0, endDay = 0;
  uint8_t current = 0;   // today (by the unit's clock) lies within the dates; 1 with no clock date
};
// Database slot 0 is the loaded database; any other slot is not present.
void dbStartuDates(int database, DbStartuDates* out);
// The name of region 0..15 into name (at most size - 1 characters): 1 when the region is to be
// listed (its mask shares a bit with the database's record-class mask), else 0.
int dbStartuRegion(int region, char* name, int size);

// ---------------------------------------------------------------- lifetime
// Power-on state: no sections, flags clear, the memory image dropped (hooks stay).
void dbReset();

}  // namespace db
