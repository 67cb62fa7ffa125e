// A drive serves one unit at a time. A running unit holds an exclusive lock on a file in its
// drive folder from power-on to close-down; a second unit, in this process or another, is refused
// before it reads or writes anything on the drive. The lock is on the folder itself, and on the
// lock file in it where that can be made (a read-only drive has none); it goes with the open
// files: a unit whose process is killed holds nothing, and the file it leaves behind does not
// count as a lock.
#pragma once

#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>

namespace rt {

// The name of the lock file in the drive folder (no unit path reaches it).
inline constexpr const char* kDriveLockFile = ".navsim-drive.lock";

// Why a unit cannot have its drive: another running unit holds it.
class DriveInUse : public std::runtime_error {
 public:
  explicit DriveInUse(const std::filesystem::path& drive);
  const std::filesystem::path& drive() const { return drive_; }

 private:
  std::filesystem::path drive_;
};

class DriveLock {
 public:
  // Takes the drive folder (made when missing). Throws DriveInUse while another unit holds it, and
  // std::system_error when the folder cannot be made or opened, or cannot be locked in any way.
  explicit DriveLock(const std::filesystem::path& drive);
  // Lets the drive go: the lock file is removed while the lock is still held.
  ~DriveLock();

  // Keeps the lock on the folder the drive's path names now, for a write on the drive: when the
  // folder held was moved away or removed while the unit ran, the one the path names now (never
  // made here: ENOENT while there is none) is taken in its place and the old one let go. 0 when the unit holds it; EBUSY
  // while another running unit holds it (told once until the unit has it again), else the error
  // that kept it from being made or locked. Thread-safe.
  int follow();
  DriveLock(const DriveLock&) = delete;
  DriveLock& operator=(const DriveLock&) = delete;

  const std::filesystem::path& drive() const { return drive_; }

 private:
  std::filesystem::path path_;   // the folder as given, for the system
  std::filesystem::path drive_;  // as shown
  std::mutex m_;
  int folderFd_ = -1;  // the drive folder, locked
  int fd_ = -1;        // the lock file in it, locked; -1 when the drive has none
  bool refusedTold_ = false;
};

}  // namespace rt
