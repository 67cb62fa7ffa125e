// The user-file store: the unit's user data as fixed-size records on drive C:, one record per
// file followed by its CRC-32 (little-endian; crc32 with initial value 0). Some types keep two
// alternating copies, NAME0.DAT and NAME1.DAT, with a one-byte copy selector NAME.DAT naming the
// copy that holds the last good record; a write goes to the other copy and the selector flips
// only once that copy is whole. Every file is written whole through a temporary file, so a kill
// at any moment leaves the old or the new contents.
//
// A record file that is damaged (wrong CRC, wrong length) reads as failed, with a message; it is
// moved aside to NAME.bad so that the caller's defaults, written later, do not destroy it. A file
// of a one-copy type is made anew in its place, empty, as start-up makes a missing one: the next
// power-on finds it and says nothing more about the fault already told. Every
// type with two copies is read through FileReadNewest, which takes the older copy when the newest
// cannot be used. Each fault is told in one message that names what is used instead.
//
// A selector that is damaged (not one byte holding 0 or 1) is kept aside; one that is missing
// while a copy is there is the same case. The copies then decide: the one good copy, or of two
// good copies the later by file time. Every write stamps its copy later than the copy it follows,
// even when the clock was set back meanwhile, so the times order the unit's own saves exactly;
// two copies of equal time (copied by hand with their times) give copy 0. The message names the
// copy used. A drive with neither selector nor copies is a fresh one: nothing is said.
//
// A one-copy file that is missing from a drive the unit used before (its first selector,
// C:\USER\WAYPNT.DAT, is there) is made anew, empty, and said once for its type.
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
  // "C:\FP\OFFERED", 5600, two copies: an Active plan recovered from the older copy, offered as
  // the Modified plan at each start until the pilot executes or deletes it (empty: none). Both
  // copies are written with it, so that either one holds the pilot's last answer.
  FILE_OFFERED = 7,
};
constexpr int kFileTypes = 8;

// FileDefine modes.
constexpr int FILE_ONE_COPY = 1;
constexpr int FILE_TWO_COPIES = 2;
// In FileWrite's type argument: store a wrong CRC (the true one plus 1).
constexpr uint32_t FILE_WRONG_CRC = 0x80000000u;
// In FileWrite's type argument, for a type of two copies: the record goes into both copies, one
// after the other, so that the older copy holds it too; a save of it that fails is written again
// into both.
constexpr uint32_t FILE_BOTH_COPIES = 0x40000000u;

// Creates the folders C:\USER and C:\FP and defines the eight types. Once at start-up.
void FileInit();
// Defines a type; for two copies reads (or makes) the selector, else creates each missing file
// holding record-size zero bytes. 0 good, 1 failed.
int FileDefine(int type, uint16_t fileCount, int mode, const char* basePath, const char* extension,
               uint16_t recordSize);
// Reads the record of a type (`number` selects a numbered file) into `buffer` (record-size
// bytes). 0 good, 1 failed (missing, short, damaged or wrong CRC).
int FileRead(int type, int number, void* buffer);

// What a check of a record whose CRC is good finds. A check that answers true or false gives the
// first two.
constexpr int FILE_RECORD_UNUSABLE = 0;  // not a record its user can take: kept aside as damaged
constexpr int FILE_RECORD_USABLE = 1;
// Sound but holding nothing: taken as the newest copy; as the older copy it does not take the
// place of a newest one that cannot be used (the caller's defaults are the same thing).
constexpr int FILE_RECORD_EMPTY = 2;
// `why` (terminated, `whySize` bytes) says why a record is unusable.
using FileRecordCheck = std::function<int(const void* record, char* why, std::size_t whySize)>;

// Results of FileReadNewest.
constexpr int FILE_READ_NEWEST = 0;  // the buffer holds the newest record
constexpr int FILE_READ_NONE = 1;    // neither copy usable: the caller starts from its defaults
constexpr int FILE_READ_OLDER = 2;   // the buffer holds the record written before the newest
// The one reader of a type with two copies. Reads the current copy and, when that is missing,
// damaged or unusable by `usable` (none: any good record), the older copy, which then becomes
// current so that the next write goes where the unusable copy was, never over it. Each unusable
// copy is moved aside to NAME.bad; one message tells it and ends with `olderUse` when the older
// copy takes the place ("older copy used"; a caller that only offers the older record to the
// user says so), else with "defaults used". A type with one copy reads as FileRead (a record
// `usable` refuses is set aside): FILE_READ_NEWEST or FILE_READ_NONE.
// With `olderBecomesCurrent` false the selector stays: a caller that keeps the older record
// elsewhere before its next write lets that write go over it, and a start cut short before then
// finds the same damaged newest copy (or its absence) and the older one again.
int FileReadNewest(int type, void* buffer, const FileRecordCheck& usable = {},
                   const char* olderUse = "older copy used", bool olderBecomesCurrent = true);
// A record that read well but that its user found unusable (`what` says why): reported and
// moved aside to NAME.bad as a damaged file is, so that the defaults written later do not
// destroy it. The file is the one FileRead last read for that type and number.
void FileSetAside(int type, int number, const char* what);
// Writes a record (FILE_WRONG_CRC and FILE_BOTH_COPIES may be or-ed into the type). 0 written, or skipped because the
// supply does not allow writing; 1 failed (a record written before still reads).
//
// A save that fails (a full or read-only drive) is told in one line that names what was not
// saved, the file and the system's reason, once for its type: further failures of the type are
// not told again until one of its saves works, which one line says ("Saving works again for
// ..."). At start-up (FileInit) the types that fail for the same reason share one line. The
// record that failed is kept, as handed over, and written again before the next save (of any
// type) and by FileWritePending, so the pilot's last entries reach the drive once it takes them;
// a later save of the same record takes its place. The records kept are written in the order
// their saves were made, before any later save, so that a kill at any moment leaves on a drive that
// takes them again the saves up to some point in the order the unit made them (a record that still
// fails on its own does not hold up the others). Nothing is kept over a power-on.
int FileWrite(uint32_t type, int number, const void* buffer);
// Writes again the records whose save failed, in the order of their saves (the power-down calls
// it); how many still failed.
int FileWritePending();
// Says, in one line for each reason, which kinds of data still wait to be written (their saves
// failed and failed again) and whether the drive keeps an earlier save of them: called at power-down, after the last FileWritePending, since what
// still waits then is lost. How many records wait; nothing is said when none does.
int FileTellUnsaved();

// For tests and the debug console.
uint16_t FileRecordSize(int type);        // 0 for a type not defined
int FileCurrentCopy(int type);            // 0 or 1; -1 for a type without two copies
std::string FileUnitName(int type, int number);  // the file FileRead would open ("" when invalid)

// Back to power-on state (no type defined).
void FileStoreReset();

}  // namespace rt
