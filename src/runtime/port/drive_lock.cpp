#include "runtime/port/drive_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace rt {

namespace {

// The folder as the person running the program can find it.
std::filesystem::path shownPath(const std::filesystem::path& drive) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(drive, ec);
  if (ec) p = drive;
  p = p.lexically_normal();
  if (p.has_parent_path() && !p.has_filename()) p = p.parent_path();
  return p;
}

}  // namespace

DriveInUse::DriveInUse(const std::filesystem::path& drive)
    : std::runtime_error("the drive " + drive.string() +
                         " is in use by another unit that is running; give each unit its own --drive"),
      drive_(drive) {}

DriveLock::DriveLock(const std::filesystem::path& drive) : drive_(shownPath(drive)), file_(drive_ / kDriveLockFile) {
  std::error_code ec;
  std::filesystem::create_directories(drive_, ec);
  if (ec) throw std::system_error(ec, "cannot make the drive " + drive_.string());
  // The lock holds once the locked file is still the one under the name: a unit letting the drive
  // go removes the file, and a unit that opened it just before then locked a file nobody finds.
  for (;;) {
    const int fd = ::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot open " + file_.string());
    int r;
    do r = ::flock(fd, LOCK_EX | LOCK_NB);
    while (r != 0 && errno == EINTR);
    if (r != 0) {
      const int error = errno;
      ::close(fd);
      if (error == EWOULDBLOCK) throw DriveInUse(drive_);
      throw std::system_error(error, std::generic_category(), "cannot lock " + file_.string());
    }
    struct stat held {}, named {};
    if (::fstat(fd, &held) == 0 && ::stat(file_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      fd_ = fd;
      return;
    }
    ::close(fd);
  }
}

DriveLock::~DriveLock() {
  if (fd_ < 0) return;
  ::unlink(file_.c_str());
  ::close(fd_);
}

}  // namespace rt
