// A drive serves one unit at a time. A running unit holds an exclusive lock on a file in its
// drive folder from power-on to close-down; a second unit, in this process or another, is refused
// before it reads or writes anything on the drive. The lock is on the folder itself, and on the
// lock file in it where that can be made (a read-only drive has none); it goes with the open
// files: a unit whose process is killed holds nothing, and the file it leaves behind does not
// count as a lock.
#pragma once

#include <filesystem>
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
  DriveLock(const DriveLock&) = delete;
  DriveLock& operator=(const DriveLock&) = delete;

  const std::filesystem::path& drive() const { return drive_; }

 private:
  void release();

  std::filesystem::path drive_;
  std::filesystem::path file_;
  int folderFd_ = -1;  // the drive folder, locked
  int fd_ = -1;        // the lock file, locked; -1 when the drive has none
};

}  // namespace rt
