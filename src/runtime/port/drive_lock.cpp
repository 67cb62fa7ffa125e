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

// Takes the exclusive lock without waiting: 0, or the error (EWOULDBLOCK while another holds it).
int lockNow(int fd) {
  int r;
  do r = ::flock(fd, LOCK_EX | LOCK_NB);
  while (r != 0 && errno == EINTR);
  return r == 0 ? 0 : errno;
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
  // The folder itself is locked first: that holds on a read-only drive and whatever another
  // program has put under the lock file's name.
  folderFd_ = ::open(drive_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd_ < 0) throw std::system_error(errno, std::generic_category(), "cannot open " + drive_.string());
  const int folderError = lockNow(folderFd_);
  if (folderError == EWOULDBLOCK) {
    release();
    throw DriveInUse(drive_);
  }
  // Then the lock file, for drives whose folders cannot be locked (a network drive); it is not
  // needed where the folder is held. A link under its name is not followed.
  // The file lock holds once the locked file is still the one under the name: a unit letting the
  // drive go removes the file, and a unit that opened it just before then locked a file nobody finds.
  for (;;) {
    const int fd = ::open(file_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      const int error = errno;
      if (folderError == 0) return;
      release();
      throw std::system_error(error, std::generic_category(), "cannot open " + file_.string());
    }
    const int error = lockNow(fd);
    if (error != 0) {
      ::close(fd);
      if (error == EWOULDBLOCK) {
        release();
        throw DriveInUse(drive_);
      }
      if (folderError == 0) return;
      release();
      throw std::system_error(error, std::generic_category(), "cannot lock " + file_.string());
    }
    struct stat held {}, named {};
    if (::fstat(fd, &held) == 0 && ::lstat(file_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      fd_ = fd;
      return;
    }
    ::close(fd);
  }
}

void DriveLock::release() {
  if (fd_ >= 0) {
    ::unlink(file_.c_str());
    ::close(fd_);
    fd_ = -1;
  }
  if (folderFd_ >= 0) {
    ::close(folderFd_);
    folderFd_ = -1;
  }
}

DriveLock::~DriveLock() { release(); }

}  // namespace rt
