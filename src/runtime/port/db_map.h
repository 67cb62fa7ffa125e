// The aviation database file, read into the program's own memory at start-up. The database
// module addresses the image by byte offset (a DbKey); these routines find the file, read it, check
// that its header and directory lie inside it, and copy the few directory values that start-up
// reports before the database module runs. A file that cannot be read, or whose header or
// directory points outside it, counts as no database (with a message), never as a crash later.
// The image is what the header, the directory, the sections it names and its CRC cover, from the
// file's first byte; bytes after that (a padded tail, however long) are not read, and one line
// says that the file holds more.
//
// The image is a copy: what happens to the file afterwards (cut short, copied over, replaced,
// removed) changes nothing for the running unit. dbCheckFile notices such a change and says once
// that the unit goes on with the database it loaded and takes the new one at its next start.
//
// Which file: the one given with dbSetFile (the program's --database option); when none is given
// the first "*.bi*" file, by name, in DRIVE/Database, else in ASSETS/Database.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace rt {

// The database file to read (empty: search the Database folders). Kept by dbMapReset.
void dbSetFile(const std::filesystem::path& file);

// What identifies a file's contents on disk without reading them: the file (device and inode),
// its size and its modification time. `present` is false when the file could not be looked at.
struct DbFileStamp {
  bool present = false;
  uint64_t device = 0, inode = 0;
  int64_t size = 0;
  int64_t modifiedNs = 0;
  bool operator==(const DbFileStamp&) const = default;
};
DbFileStamp dbStampOf(const std::filesystem::path& file);

// The largest database image: its offsets (DbKey) are 32 bits and the keys from 0xF0000000 on
// address the user waypoint block, so no byte past this is reachable. A database whose directory
// or sections reach further is refused before any memory is taken for it.
constexpr uint64_t kDbMaxFileBytes = 0xF0000000u;

// Reads a database file's image into a block of its own: from its first byte to the end of what
// its header, directory, the sections the directory names and its CRC row cover (the whole file
// when its header is no database header). The block's address (its size, and the file's stamp as
// it was read, whose size is the whole file's, through the out parameters), or nullptr with one
// of the messages "Problem with CreateFile" (cannot open), "Problem with CreateFileMapping"
// (empty, not a regular file (a FIFO nobody writes is refused at once), an image larger than
// kDbMaxFileBytes, or cannot be sized) or "Problem with MapViewOfFile" (no memory for it, a read
// that fails, or a file that changed while it was read). The block is given back with unmapFile.
const uint8_t* mapFileReadOnly(const char* fileName, std::size_t* size, DbFileStamp* stamp = nullptr);
// Frees a block mapFileReadOnly made (nullptr: nothing). Returns 1.
int unmapFile(const void* view, std::size_t size);

// Finds, reads and checks the database, copies its directory values, and allocates the user
// waypoint block (in every case). Called once by start-up.
void findDatabase();

// Looks whether the loaded database's file changed on disk since it was read: at most once every
// kDbFileCheckMs of the clock given (milliseconds, modulo 2^32; the first call looks at once).
// The first change seen gives one line (fsMessage); later ones say nothing until the next
// findDatabase. True on the call that gave the line. Nothing is looked at with no database.
// dbRange calls it on every kDbReadsPerLook-th read with the unit's clock (osTicks), so the unit
// notices a change the next time it uses its database a little, a few seconds at most after the
// last look, and a unit that reads nothing looks at nothing.
constexpr uint32_t kDbFileCheckMs = 5000;
constexpr uint32_t kDbReadsPerLook = 1024;
bool dbCheckFile(uint32_t nowMs);

// base + offset. With no database loaded the base is a zero-filled placeholder block of
// kDbPlaceholderBytes (which covers the header reads).
const uint8_t* dbOffsetToPtr(uint32_t offset);
// base + offset as it is: nullptr while no database is loaded.
const uint8_t* dbPtr(uint32_t offset);
// The n bytes at offset when they lie inside the image (the placeholder with no database), else
// nullptr: the bounded way for readers to follow an offset.
const uint8_t* dbRange(uint64_t offset, uint64_t n);
constexpr std::size_t kDbPlaceholderBytes = 4096;

// State after findDatabase.
bool dbPresent();            // a database is loaded
uint32_t dbNoDatabaseFlag();  // the inverse of dbPresent once the search ran
bool dbSearchDone();
std::size_t dbImageSize();  // 0 with no database
const std::filesystem::path& dbMappedFile();

// Directory values copied by findDatabase (all zero with no database).
struct DbDiscovery {
  uint8_t identification[3] = {};  // section 10
  uint32_t filePresent = 0;        // 1 with a database
  uint32_t crcRow = 0;             // 1: the directory has a CRC row (type 2)
  uint32_t reserved = 0;           // 0
  uint8_t firstDay[4] = {};        // section 12: u16 year, u8 month, u8 day
  uint8_t lastDay[4] = {};         // section 13
  uint16_t year = 0;               // 1960 with a database
};
const DbDiscovery& dbDiscovery();
// Writes those values at their places in the 53-byte database information item (offsets 0, 17,
// 21, 29, 33, 37 and 45); the other bytes are left alone.
constexpr std::size_t kDbInfoBytes = 53;
void dbDiscoveryToInfo(uint8_t* info);

// The user waypoint block (allocated, zero-filled, by findDatabase; nullptr before).
constexpr std::size_t kUserWaypointBlockBytes = 7751000;
uint8_t* dbUserWaypointBlock();

// Frees the database image and the user waypoint block (when the program stops).
void dbUnmap();
// Back to power-on state: dbUnmap and clear the search results (the chosen file stays).
void dbMapReset();

}  // namespace rt
