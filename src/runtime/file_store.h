// The user-file store: the unit's user data as fixed-size records on drive C:, one record per
// file followed by its CRC-32 (little-endian; crc32 with initial value 0). Some types keep two
// alternating copies, NAME0.DAT and NAME1.DAT, with a one-byte copy selector NAME.DAT naming the
// copy that holds the last good record; a write goes to the other copy and the selector flips
// only once that copy is whole. Every file is written whole through a temporary file, so a kill
// at any moment leaves the old or the new contents.
//
// A record file that is damaged (wrong CRC, wrong length) reads as failed, with a message; it is
// moved aside to NAME.bad so that the caller's defaults, written later, do not destroy it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace rt {

enum FileType : int {
  FILE_WAYPNT = 0,   // "C:\USER\WAYPNT", 13500 bytes, two copies
  FILE_COM = 1,      // "C:\USER\COM", 377, two copies (stored as OM on the host)
  FILE_NAV = 2,      // "C:\USER\NAV", 377, two copies
  FILE_TESTLOG = 3,  // "C:\USER\TESTLOG", 91, one copy
  FILE_CHKLST = 4,   // "C:\USER\CHKLST", 47676, two copies
  FILE_FP = 5,       // "C:\FP\FP" 0..49, 5600 each, one copy
  FILE_ACTIVE = 6,   // "C:\FP\ACTIVE", 5600, two copies
};
constexpr int kFileTypes = 7;

// FileDefine modes.
constexpr int FILE_ONE_COPY = 1;
constexpr int FILE_TWO_COPIES = 2;
// In FileWrite's type argument: store a wrong CRC (the true one plus 1).
constexpr uint32_t FILE_WRONG_CRC = 0x80000000u;

// Creates the folders C:\USER and C:\FP and defines the seven types. Once at start-up.
void FileInit();
// Defines a type; for two copies reads (or makes) the selector, else creates each missing file
// holding record-size zero bytes. 0 good, 1 failed.
int FileDefine(int type, uint16_t fileCount, int mode, const char* basePath, const char* extension,
               uint16_t recordSize);
// Reads the record of a type (`number` selects a numbered file) into `buffer` (record-size
// bytes). 0 good, 1 failed (missing, short, damaged or wrong CRC).
int FileRead(int type, int number, void* buffer);
// For a type with two copies, reads the other copy: the record written before the last one
// (as FileRead, a damaged file is moved aside). 0 good, 1 failed or a type with one copy.
int FileReadOlder(int type, void* buffer);
// Whether a record whose CRC is good can be used; when not, `why` (terminated, `whySize` bytes)
// says why.
using FileRecordCheck = std::function<bool(const void* record, char* why, std::size_t whySize)>;
// For a type with two copies: reads the current copy and, when that is missing, damaged or not
// usable by `usable` (none: any good record), the older copy, which then becomes current so that
// the next write does not replace it. A damaged or unusable copy is reported once and moved
// aside to NAME.bad; the report says whether the older copy or the caller's defaults take its
// place. 0 good (the buffer holds the record used), 1 neither copy usable. A type with one copy
// reads as FileRead.
int FileReadNewest(int type, void* buffer, const FileRecordCheck& usable = {});
// A record that read well but that its user found unusable (`what` says why): reported and
// moved aside to NAME.bad as a damaged file is, so that the defaults written later do not
// destroy it. The file is the one FileRead last read for that type and number.
void FileSetAside(int type, int number, const char* what);
// Writes a record (FILE_WRONG_CRC may be or-ed into the type). 0 written, or skipped because the
// supply does not allow writing; 1 failed (a record written before still reads).
int FileWrite(uint32_t type, int number, const void* buffer);

// For tests and the debug console.
uint16_t FileRecordSize(int type);        // 0 for a type not defined
int FileCurrentCopy(int type);            // 0 or 1; -1 for a type without two copies
std::string FileUnitName(int type, int number);  // the file FileRead would open ("" when invalid)

// Back to power-on state (no type defined).
void FileStoreReset();

}  // namespace rt
