// The unit's file system (drive C:) on the host: unit paths map onto files below the drive
// directory; read-only assets that the drive does not hold (the images and the sounds, nothing
// else: never a user file or a flight plan) are found in the program's data directory. The
// boot-mode marker files are answered from a fixed list: the unit always boots in simulator mode.
// One file is open at a time; its handle is 1.
//
// Unit paths: "C:\USER\WAYPNT0.DAT" is DRIVE/USER/WAYPNT0.DAT. The first "COM" of a path loses
// its "C" (C:\USER\COM0.DAT is DRIVE/USER/OM0.DAT), so that no device-like name reaches the host.
//
// Whole-file writes (fsWriteFileAtomic) go to a temporary file that is renamed into place: a crash,
// a kill or a power cut at any moment leaves the old or the new contents. With the flushes on
// (fsSyncWrites) the rename waits for the flush (see "The flushes' cadence"), and the unit reads
// the waiting contents meanwhile.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace rt {

// Open flags.
constexpr int FS_O_RDONLY = 0;
constexpr int FS_O_WRONLY = 1;
constexpr int FS_O_RDWR = 2;
constexpr int FS_O_CREAT = 0x100;
constexpr int FS_O_TRUNC = 0x200;  // an existing file is emptied

// Where the drive and the read-only assets are (set before the unit starts; kept by fsReset).
void fsSetDirectories(const std::filesystem::path& drive, const std::filesystem::path& assets);
const std::filesystem::path& fsDriveDirectory();
const std::filesystem::path& fsAssetsDirectory();
// The host path of a unit path on the drive (empty when the path is not a valid unit path).
std::filesystem::path fsHostPath(const char* unitPath);

// Brings the drive up: creates the drive directory when it is missing. 0 on success, else a
// non-zero error number (no drive directory set, or it cannot be made).
int fileSystemStart();
// Whether the drive folder fileSystemStart brought up is no longer at its path (moved away or
// removed, or another folder put there): the unit's saves are not where the path leads.
bool fsDriveMoved();

int fsOpenDisk(int drive = 2);
int fsSetCurrentDir(const char* unitPath);
// A cleared 389-byte information block about the drive (never null).
const void* fsDriveInfo(int drive);
constexpr std::size_t kFsDriveInfoBytes = 389;
// 1 (the handle) or -1 when the file does not open. A file opened without FS_O_CREAT must exist.
// A FIFO or a device under a file's name is refused at once, never waited on for a writer nor
// read for ever.
int fsOpen(const char* path, int flags, int mode);
// Whether what is under a unit path on the drive is neither a file nor a folder (a FIFO, a device
// or a socket, or a link to one), which fsOpen refuses.
bool fsNotAFile(const char* unitPath);
// Whether what is under a unit path on the drive is a folder (or a link to one).
bool fsIsFolder(const char* unitPath);
int fsClose(int handle);
// Bytes read; 0 when no file is open.
int fsRead(int handle, void* buffer, int count);
// count, or 0 when no file is open or the write fails.
int fsWrite(int handle, const void* buffer, int count);
// origin 0 from the start, 1 from the current position, 2 from the end (other origins count as
// 0); the new position, or -1.
long fsSeek(int handle, long offset, int origin);

// Asked before anything on the drive is written, made, moved or removed: 0 to go on, else the
// system error the change fails with (the running unit's hold on its drive, DriveLock::follow).
// Empty: none.
using FsDriveCheck = std::function<int()>;
void fsSetDriveCheck(FsDriveCheck check);

// Creates a unit directory (and its parents below the drive): 1 when it exists afterwards, else 0.
// The drive folder itself is made by fileSystemStart only: while the unit runs, a drive folder
// that is gone (removed, or a file in its place) is not made again by this call, fsOpen or
// fsWriteFileAtomic; their writes fail (fsWriteError: ENOENT, ENOTDIR) until it is back.
int fsMakeDir(const char* unitPath);
// Replaces the whole file with `size` bytes (folders below the drive are created): written to
// NAME.tmp and renamed over NAME, at once with the flushes off, else by the next flush, after
// NAME.tmp is flushed; until then fsOpen (to read), fsFileTime and fsSetAside see the new contents
// as NAME's. 1 on success; 0 on failure, the old file (and a save of it that waits) untouched, and
// fsWriteError() tells why. A modification time (fsFileTime) earlier than `notBefore` is raised to
// it before the rename, so that a file can be made to read as written after another one whatever
// the clock did meanwhile (0: the time the system gives).
int fsWriteFileAtomic(const char* unitPath, const void* data, std::size_t size, int64_t notBefore = 0);
// The modification time of a file or folder on the drive, in nanoseconds since 1970; -1 when it is
// not there.
int64_t fsFileTime(const char* unitPath);
// Removes the NAME.tmp files that whole-file writes cut short (the program killed or the power
// lost before the rename) left in a unit directory, after this process's waiting saves are put in
// place. Returns how many were removed.
int fsRemoveUnfinishedWrites(const char* unitDir);

// Makes the folders a host file goes into, for a file the program keeps beside the unit's own (the
// settings file): every missing one, except that the drive folder is not made again while the unit
// runs, also when the file lies in it (see fsMakeDir). 0, or the system's error number.
int fsMakeFoldersFor(const std::filesystem::path& file);

// The system's error number of the last failed fsWriteFileAtomic (EINVAL for a path that is not
// on the drive).
int fsWriteError();
// Moves a damaged file out of the way, to NAME.bad (NAME.bad1 ... when that exists), so that it
// is kept rather than overwritten. The new host path, or empty when the file could not be moved.
// The file must not be the port's open file.
std::filesystem::path fsSetAside(const char* unitPath);

// A line for the person running the program about their files (a save that failed and why, a
// damaged user or settings file, a database that cannot be used). The hook receives the formatted
// line; the default writes it to stderr as "PROGRAM: LINE", PROGRAM the name the program was
// started by (navsim, headless-sim, ...).
using FsMessageHook = void (*)(const char* line);
void fsSetMessageHook(FsMessageHook hook);  // nullptr restores the default
void fsMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Where the lines go besides the hook or standard error: the window shows them with the device
// lines. Process-wide; called on the thread that says the line, never at the same time twice;
// setting it waits for a call in progress. With `earlier` the lines said while no listener was set
// (at most kFsEarlierLines, the last ones; the settings file is read before the window exists) go
// to it first. Empty: none.
using FsMessageListener = std::function<void(const std::string& line)>;
void fsSetMessageListener(FsMessageListener listener, bool earlier = false);
inline constexpr std::size_t kFsEarlierLines = 32;

// Whether the saves of the unit's files (fsWriteFileAtomic, and the settings files of
// runtime/port/profile.h) flush the file and its folder to the disk (at the cadence below). On in every mode of the
// programs (window, console, headless-sim, xlink-unit): a power cut leaves the old file or the new
// one, never an empty one. For tests only, as they cut no power (a killed process leaves the
// host's cache intact) and a flush costs 2 to 13 ms here while a whole-unit test makes hundreds of
// saves (the plan files of a fresh drive, a user file's each): a module test
// turns it off with fsSetSyncWrites(false) and on again when it ends, and the environment variable
// NAVSIM_TEST_NO_SYNC=1, which the test presets set for every test ctest runs (programs they start
// included), turns it off for the whole process (any other value leaves it on).
void fsSetSyncWrites(bool sync);
bool fsSyncWrites();
// Writes all `n` bytes to `fd` (again after an interrupted write); false with errno set when it
// cannot.
bool fsWriteAll(int fd, const void* data, std::size_t n);

// The flushes' cadence. What a power cut can take is measured in wall time, so the flushes are
// bounded by it, not by the unit's (virtual) clock. A save's flushes are made at once when the
// last flushes were made one wall second ago or more (a steady clock); otherwise they wait, and
// are made at the latest one wall second after the last ones, by a thread of the port's own, by
// the next save that is due, or by fsSyncPending (the orderly power-down) or the program's normal
// end. A run faster than real time thus flushes about once a wall second, however many saves it
// makes; every save is on the disk within a wall second. With the flushes off (fsSyncWrites)
// nothing waits.
//   A whole-file save (fsWriteFileAtomic) waits in NAME.tmp; its flush flushes the contents of
// every waiting file (the last save of each), then renames them into place in the order of
// their saves, then flushes their folders. A power cut before a file's rename reaches the disk
// leaves its last flushed contents, after it the new ones, whole either way; a kill loses the
// saves of the last wall second at most, each file then holding its last flushed contents (what
// a later start finds in NAME.tmp is removed). A waiting save is put in place in the folder it
// was written in, also when the drive folder was moved meanwhile. A save whose flush or rename
// fails (a drive turned read-only) stays waiting: the unit goes on reading it, the line is said
// once per file, and the next flush that works puts it in place. Before a fork every waiting save
// is put in place, so that parent and child read the same files. The settings files
// (runtime/port/profile.h) are replaced at once and keep a flushed copy.
//
// Whether a save made now flushes now (the flushes are on and the last ones are a wall second old
// or more). True makes this moment the last flushes' time and has every waiting flush made now too.
bool fsSyncDue();
// A flush that waits, under a key (a later one under the same key takes its place): `flush` runs
// on the port's thread, or on the thread that calls fsSyncPending, never twice at once.
void fsSyncLater(const std::string& key, std::function<void()> flush);
// Drops the flush waiting under `key` and waits for it while it runs (its owner goes away).
void fsSyncForget(const std::string& key);
// Makes every waiting flush now. Called with none of the locks a waiting flush takes.
void fsSyncPending();
// How many flushes wait.
std::size_t fsSyncWaiting();
// Flushes an open file to the disk, counted (see fsSyncCount); false with errno set when it fails.
bool fsSyncFile(int fd);
// How many flushes (of files and of folders) the process made: for tests.
uint64_t fsSyncCount();
// For tests: the clock the cadence reads (nullptr: the steady clock). While it is set the port's
// thread makes the waiting flushes only when a due save (or fsSyncPending) asks for them.
using FsSyncClock = std::chrono::steady_clock::time_point (*)();
void fsSetSyncClock(FsSyncClock clock);
// Flushes a folder to the disk, so that a rename in it is durable ("" is the current folder).
void fsSyncDirectory(const std::filesystem::path& dir);

// For tests: consulted before each fsWriteFileAtomic with the target's host path; when it
// returns an error number (not 0) the write fails half way with that error (the temporary file is
// removed, the target untouched).
using FsWriteFaultHook = int (*)(const std::filesystem::path& hostPath);
void fsSetWriteFaultHook(FsWriteFaultHook hook);

// Back to power-on state (closes an open file; the directories and hooks stay).
void fsReset();

}  // namespace rt
