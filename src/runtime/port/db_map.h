// The aviation database file, mapped read-only into memory. The database module addresses the
// image by byte offset (a DbKey); these routines find the file, map it, check that its header and
// directory lie inside it, and copy the few directory values that start-up reports before the
// database module runs. A file that cannot be mapped, or whose header or directory points outside
// it, counts as no database (with a message), never as a crash later.
//
// Which file: the one given with dbSetFile (the program's --database option); when none is given
// the first "*.bi*" file, by name, in DRIVE/Database, else in ASSETS/Database.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace rt {

// The database file to map (empty: search the Database folders). Kept by dbMapReset.
void dbSetFile(const std::filesystem::path& file);

// Maps a whole file read-only. The image's address (its size and descriptor through the out
// parameters), or nullptr with one of the messages "Problem with CreateFile" (cannot open),
// "Problem with CreateFileMapping" (empty, not a regular file, or cannot be sized) or
// "Problem with MapViewOfFile" (the mapping fails).
const uint8_t* mapFileReadOnly(const char* fileName, int* fileHandle, std::size_t* size);
// Unmaps the image and closes its descriptor: 1, or 0 after "Problem with UnmapViewOfFile" /
// "Problem with CloseHandle for fileH".
int unmapFile(const void* view, int fileHandle, std::size_t size);

// Finds, maps and checks the database, copies its directory values, and allocates the user
// waypoint block (in every case). Called once by start-up.
void findDatabase();

// base + offset. With no database mapped the base is a zero-filled placeholder block of
// kDbPlaceholderBytes (which covers the header reads).
const uint8_t* dbOffsetToPtr(uint32_t offset);
// base + offset as it is: nullptr while no database is mapped.
const uint8_t* dbPtr(uint32_t offset);
// The n bytes at offset when they lie inside the image (the placeholder with no database), else
// nullptr: the bounded way for readers to follow an offset.
const uint8_t* dbRange(uint64_t offset, uint64_t n);
constexpr std::size_t kDbPlaceholderBytes = 4096;

// State after findDatabase.
bool dbPresent();            // a database is mapped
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

// Unmaps the database and frees the user waypoint block (when the program stops).
void dbUnmap();
// Back to power-on state: dbUnmap and clear the search results (the chosen file stays).
void dbMapReset();

}  // namespace rt
