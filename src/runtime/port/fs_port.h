// The unit's file system (drive C:) on the host: unit paths map onto files below the drive
// directory; read-only assets that the drive does not hold (the images) are found in the
// program's data directory. The boot-mode marker files are answered from a fixed list: the unit
// always boots in simulator mode. One file is open at a time; its handle is 1.
#pragma once

#include <cstdint>
#include <filesystem>

namespace rt {

// Open flags.
constexpr int FS_O_RDONLY = 0;
constexpr int FS_O_WRONLY = 1;
constexpr int FS_O_RDWR = 2;
constexpr int FS_O_CREAT = 0x100;
constexpr int FS_O_TRUNC = 0x200;  // an existing file is emptied

// Where the drive and the read-only assets are (set before the unit starts).
void fsSetDirectories(const std::filesystem::path& drive, const std::filesystem::path& assets);
// The host path of a unit path on the drive (empty when the path is not a valid unit path).
std::filesystem::path fsHostPath(const char* unitPath);

int fsOpenDisk(int drive = 2);
int fsSetCurrentDir(const char* unitPath);
// 1 (the handle) or -1 when the file does not open. A file opened without FS_O_CREAT must exist.
int fsOpen(const char* path, int flags, int mode);
int fsClose(int handle);
int fsRead(int handle, void* buffer, int count);
int fsWrite(int handle, const void* buffer, int count);
// origin 0 from the start, 1 from the current position, 2 from the end; the new position, or -1.
long fsSeek(int handle, long offset, int origin);

// Back to power-on state (closes an open file).
void fsReset();

}  // namespace rt
