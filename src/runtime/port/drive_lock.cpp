#include "runtime/port/drive_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "runtime/port/fs_port.h"

namespace rt {

namespace {

// The folder as the system finds it: "." and ".." are left to the system, since a ".." after a
// symbolic link climbs from where the link leads.
std::filesystem::path systemPath(const std::filesystem::path& drive) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(drive, ec);
  return ec ? drive : p;
}

// The folder as the person running the program can find it: without "." and "..", where that
// names the same folder.
std::filesystem::path shownPath(const std::filesystem::path& path) {
  std::filesystem::path p = path.lexically_normal();
  std::error_code ec;
  if (!std::filesystem::equivalent(p, path, ec) || ec) p = path;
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

// A drive folder taken, or why not: EWOULDBLOCK while another unit holds it, else the system's
// error and what could not be done.
struct Taken {
  int folderFd = -1;
  int fd = -1;
  int error = 0;
  std::string failed;
};

// Lets a taken folder go: its lock file is removed (in that folder, wherever it is now) while the
// lock is still held.
void letGo(int& folderFd, int& fd) {
  if (fd >= 0) {
    ::unlinkat(folderFd, kDriveLockFile, 0);
    ::close(fd);
    fd = -1;
  }
  if (folderFd >= 0) {
    ::close(folderFd);
    folderFd = -1;
  }
}

// `make`: the folder is made when missing (at start-up; a running unit never makes its drive
// folder again, so that its saves fail and say so while the folder is gone).
Taken take(const std::filesystem::path& drive, bool make) {
  Taken t;
  const auto fail = [&t](int error, std::string failed) {
    letGo(t.folderFd, t.fd);
    t.error = error;
    t.failed = std::move(failed);
    return t;
  };
  if (make) {
    std::error_code ec;
    std::filesystem::create_directories(drive, ec);
    if (ec) return fail(ec.value(), "cannot make the drive " + drive.string());
  }
  // The folder itself is locked first: that holds on a read-only drive and whatever another
  // program has put under the lock file's name.
  t.folderFd = ::open(drive.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (t.folderFd < 0) return fail(errno, "cannot open " + drive.string());
  const int folderError = lockNow(t.folderFd);
  if (folderError == EWOULDBLOCK) return fail(EWOULDBLOCK, {});
  // Then the lock file, for drives whose folders cannot be locked (a network drive); it is not
  // needed where the folder is held. It is made in the folder just opened, and a link under its
  // name is not followed.
  // The file lock holds once the locked file is still the one under the name: a unit letting the
  // drive go removes the file, and a unit that opened it just before then locked a file nobody finds.
  const std::string file = (drive / kDriveLockFile).string();
  for (;;) {
    const int fd = ::openat(t.folderFd, kDriveLockFile, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (folderError == 0) return t;
      return fail(errno, "cannot open " + file);
    }
    const int error = lockNow(fd);
    if (error != 0) {
      ::close(fd);
      if (error == EWOULDBLOCK) return fail(EWOULDBLOCK, {});
      if (folderError == 0) return t;
      return fail(error, "cannot lock " + file);
    }
    struct stat held {}, named {};
    if (::fstat(fd, &held) == 0 && ::fstatat(t.folderFd, kDriveLockFile, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      t.fd = fd;
      return t;
    }
    ::close(fd);
  }
}

}  // namespace

DriveInUse::DriveInUse(const std::filesystem::path& drive)
    : std::runtime_error("the drive " + drive.string() +
                         " is in use by another unit that is running; give each unit its own --drive"),
      drive_(drive) {}

DriveLock::DriveLock(const std::filesystem::path& drive) : path_(systemPath(drive)) {
  Taken t = take(path_, true);
  drive_ = shownPath(path_);
  if (t.error == EWOULDBLOCK) throw DriveInUse(drive_);
  if (t.error != 0) throw std::system_error(t.error, std::generic_category(), t.failed);
  folderFd_ = t.folderFd;
  fd_ = t.fd;
}

int DriveLock::follow() {
  std::lock_guard<std::mutex> lk(m_);
  struct stat held {}, named {};
  if (::fstat(folderFd_, &held) == 0 && ::stat(path_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
      held.st_ino == named.st_ino) {
    refusedTold_ = false;
    return 0;
  }
  Taken t = take(path_, false);
  if (t.error == 0) {
    letGo(folderFd_, fd_);
    folderFd_ = t.folderFd;
    fd_ = t.fd;
    refusedTold_ = false;
    // What the unit saved before is not in it (an emptied mount point, a folder made anew).
    fsMessage("the drive %s is another folder now than the one this unit had; this unit's saves go into it from now on",
              drive_.c_str());
    return 0;
  }
  if (t.error != EWOULDBLOCK) return t.error;
  if (!refusedTold_)
    fsMessage("the drive %s is no longer the folder this unit started on, and another unit that is running holds "
              "the folder there now; this unit writes nothing on it until that unit has stopped",
              drive_.c_str());
  refusedTold_ = true;
  return EBUSY;
}

DriveLock::~DriveLock() { letGo(folderFd_, fd_); }

}  // namespace rt
