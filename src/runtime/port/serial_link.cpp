#include "runtime/port/serial_link.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace rt {

speed_t SerialSpeed(uint32_t baud) {
  switch (baud) {
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return 0;
  }
}

namespace {

tcflag_t dataBitsFlag(uint8_t bits) {
  switch (bits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    case 8: return CS8;
    default: return static_cast<tcflag_t>(-1);
  }
}

// Waits until fd is ready for `events` or the time-out passes; true when ready.
bool waitFor(int fd, short events, int timeoutMs) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int r = ::poll(&p, 1, timeoutMs < 0 ? 0 : timeoutMs);
    if (r > 0) return true;
    if (r == 0 || errno != EINTR) return false;
  }
}

// The folder part of a path ("." when it has none).
std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

constexpr char kMissing[] = "does not exist";

}  // namespace

std::string SocketFolderProblem(const std::string& given, uid_t uid, bool create) {
  // A trailing "/" or "/." would make lstat follow a symbolic link: the folder is judged by its
  // own name.
  std::string dir = given;
  for (;;) {
    if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    else if (dir.size() > 2 && dir.compare(dir.size() - 2, 2, "/.") == 0) dir.resize(dir.size() - 2);
    else break;
  }
  struct stat st{};
  if (::lstat(dir.c_str(), &st) != 0) {
    if (errno != ENOENT) return std::string("cannot be examined (") + std::strerror(errno) + ")";
    if (!create) return kMissing;
    // Made for this user alone; one that someone else made meanwhile is examined as any other.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
      return std::string("cannot be made (") + std::strerror(errno) + ")";
    if (::lstat(dir.c_str(), &st) != 0) return std::string("cannot be examined (") + std::strerror(errno) + ")";
  }
  if (S_ISLNK(st.st_mode)) return "is a symbolic link";
  if (!S_ISDIR(st.st_mode)) return "is not a folder";
  if (st.st_uid != uid) return "belongs to user " + std::to_string(st.st_uid);
  if (st.st_mode & 077) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return std::string("is open to other users (mode ") + mode + ")";
  }
  return {};
}

bool SocketPeerUser(int fd, uid_t* uid) {
  ucred cred{};
  socklen_t length = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred) return false;
  *uid = cred.uid;
  return true;
}

HostSerialLink::HostSerialLink()
    : HostSerialLink(9600, kDefaultPort, 8, kParityNone, kStopOne, kAccessRead) {}

HostSerialLink::HostSerialLink(uint32_t baud, std::string port, uint8_t dataBits, uint8_t parity,
                               uint8_t stopBits, uint32_t access)
    : port_(std::move(port)),
      baud_(baud),
      dataBits_(dataBits),
      parity_(parity),
      stopBits_(stopBits),
      access_(access),
      pipePath_(defaultPipePath()),
      pipeUser_(::geteuid()) {}

HostSerialLink::~HostSerialLink() { close(); }

namespace {

std::mutex fallbackBaseMutex;
std::string fallbackBase;  // empty: /tmp

}  // namespace

void HostSerialLink::setFallbackPipeBase(std::string base) {
  std::lock_guard<std::mutex> lock(fallbackBaseMutex);
  fallbackBase = std::move(base);
}

std::string HostSerialLink::fallbackPipeFolder() {
  std::lock_guard<std::mutex> lock(fallbackBaseMutex);
  return (fallbackBase.empty() ? std::string("/tmp") : fallbackBase) + "/navsim-" + std::to_string(::getuid());
}

std::string HostSerialLink::defaultPipePath() {
  // Only an absolute path names the runtime folder; a relative one is taken as none.
  const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
  std::string dir = (runtimeDir && runtimeDir[0] == '/') ? runtimeDir : fallbackPipeFolder();
  return dir + "/zrhrz";
}

void HostSerialLink::setTimeouts(int readTimeoutMs, int writeTimeoutMs) {
  readTimeoutMs_ = readTimeoutMs;
  writeTimeoutMs_ = writeTimeoutMs;
}

bool HostSerialLink::open(uint32_t) {
  if (open_) return true;
  if (openPipe()) {
    pipe_ = 1;
    open_ = 1;
    return true;
  }
  pipe_ = 0;
  if (!openPort()) return false;
  open_ = 1;
  return true;
}

bool HostSerialLink::openPipe() {
  pipeRefusal_.clear();
  if (pipePath_.empty()) return false;
  // Another user who could put a socket in the folder, or replace ours, would get the output
  // and answer for the display. The fallback folder is made here when it is missing, so that it
  // is this user's from the start.
  const std::string folder = folderOf(pipePath_);
  const bool fallback = folder == fallbackPipeFolder();
  const std::string problem = SocketFolderProblem(folder, pipeUser_, fallback);
  if (problem == kMissing) return false;  // nobody can listen there
  if (!problem.empty()) {
    pipeRefusal_ = folder + " " + problem;
    return false;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (pipePath_.size() >= sizeof address.sun_path) return false;  // too long for a socket address
  std::memcpy(address.sun_path, pipePath_.c_str(), pipePath_.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Only a program that listens now counts: no file, nobody listening or a full backlog all
  // fail at once, and the port is used instead.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return false;
  }
  // Only this user's program: root's as well would let any service of the system's stand in for
  // the display, and a display program has no need to run as anyone but the pilot.
  uid_t peer = 0;
  const bool known = peerUser_(fd, &peer);
  if (!known || peer != pipeUser_) {
    ::close(fd);  // nothing was sent or read
    pipeRefusal_ = "the program on " + pipePath_ +
                   (known ? " runs as user " + std::to_string(peer) : std::string(" cannot be identified"));
    return false;
  }
  handle_ = fd;
  return true;
}

bool HostSerialLink::openPort() {
  if (port_.empty()) return false;
  const int mode = (access_ & 2u) ? O_RDWR : O_RDONLY;
  // Non-blocking: neither the open (no carrier) nor a write into a full driver buffer waits.
  const int fd = ::open(port_.c_str(), mode | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  if (portCheck_ && !portCheck_(fd)) {
    ::close(fd);
    return false;
  }
  termios tio{};
  const speed_t speed = SerialSpeed(baud_);
  const tcflag_t bits = dataBitsFlag(dataBits_);
  bool ok = ::isatty(fd) && ::tcgetattr(fd, &tio) == 0 && speed != 0 &&
            bits != static_cast<tcflag_t>(-1) && parity_ <= kParityEven && stopBits_ <= kStopTwo;
  if (ok) {
    ::ioctl(fd, TIOCEXCL);  // exclusive, as the unit's port is
    ::cfmakeraw(&tio);
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK | IGNPAR);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    tio.c_cflag |= bits | CLOCAL | CREAD;
    if (parity_ != kParityNone) {
      tio.c_cflag |= PARENB;
      if (parity_ == kParityOdd) tio.c_cflag |= PARODD;
      tio.c_iflag |= INPCK;
    }
    if (stopBits_ != kStopOne) tio.c_cflag |= CSTOPB;  // one and a half is sent as two
    // Reads return at once with what is there.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ok = ::cfsetispeed(&tio, speed) == 0 && ::cfsetospeed(&tio, speed) == 0 &&
         ::tcsetattr(fd, TCSANOW, &tio) == 0;
  }
  if (!ok) {
    ::close(fd);
    return false;
  }
  ::tcflush(fd, TCIOFLUSH);
  handle_ = fd;
  return true;
}

bool HostSerialLink::switchToPipe() {
  if (!open_ || pipe_) return false;
  const int port = handle_;
  if (!openPipe()) return false;  // handle_ is the port's still
  ::close(port);
  pipe_ = 1;
  readyToWrite_ = 1;
  return true;
}

void HostSerialLink::close() {
  if (open_) {
    ::close(handle_);
    handle_ = -1;
    open_ = 0;
  }
}

int HostSerialLink::readBytes(void* buffer, uint32_t count) {
  if (!open_) return -1;
  if (count == 0) return 0;
  // The pipe's peer answers after it has taken the data: wait a little for it, never long.
  if (pipe_ && !waitFor(handle_, POLLIN, readTimeoutMs_)) {
    count_ = 0;
    return 0;
  }
  ssize_t n;
  do {
    n = ::read(handle_, buffer, count);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    count_ = 0;
    return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -errno;
  }
  count_ = static_cast<uint32_t>(n);
  return static_cast<int>(n);
}

int HostSerialLink::read(void* buffer, uint32_t count) { return readBytes(buffer, count); }

int HostSerialLink::readAndMark(void* buffer, uint32_t count) {
  const int n = readBytes(buffer, count);
  if (n > 0 && pipe_) readyToWrite_ = 1;
  return n;
}

int HostSerialLink::write(const void* buffer, uint32_t count) {
  if (!open_) return 0;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(writeTimeoutMs_);
  uint32_t done = 0;
  while (done < count) {
    const ssize_t n = pipe_ ? ::send(handle_, bytes + done, count - done, MSG_NOSIGNAL)
                            : ::write(handle_, bytes + done, count - done);
    if (n > 0) {
      done += static_cast<uint32_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() > 0 && waitFor(handle_, POLLOUT, static_cast<int>(left.count()))) continue;
    }
    // A peer that hung up will not come back: the link is closed and later writes return 0.
    if (n < 0 && pipe_ && (errno == EPIPE || errno == ECONNRESET)) close();
    count_ = done;
    return 0;
  }
  count_ = done;
  if (pipe_) readyToWrite_ = 0;
  // The bytes are with the driver now, which sends them on at the port's rate; waiting here for
  // the last one to leave would hold the processor for the whole transfer.
  return 1;
}

int HostSerialLink::sendNow(const void* buffer, uint32_t count) {
  if (!open_) return -1;
  if (count == 0) return 0;
  ssize_t n;
  do {
    n = pipe_ ? ::send(handle_, buffer, count, MSG_NOSIGNAL | MSG_DONTWAIT) : ::write(handle_, buffer, count);
  } while (n < 0 && errno == EINTR);
  if (n >= 0) {
    count_ = static_cast<uint32_t>(n);
    return static_cast<int>(n);
  }
  count_ = 0;
  if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
  close();
  return -1;
}

int HostSerialLink::receiveNow(void* buffer, uint32_t count) {
  if (!open_) return -1;
  if (count == 0) return 0;
  ssize_t n;
  do {
    n = ::read(handle_, buffer, count);
  } while (n < 0 && errno == EINTR);
  if (n > 0) {
    count_ = static_cast<uint32_t>(n);
    if (pipe_) readyToWrite_ = 1;
    return static_cast<int>(n);
  }
  count_ = 0;
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
  // End of stream on the pipe, or a device that hung up (a pseudo-terminal whose other side
  // closed) or went away: neither gives anything any more.
  if (n == 0 && !pipe_) {
    pollfd p{handle_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0 || !(p.revents & (POLLHUP | POLLERR | POLLNVAL))) return 0;
  }
  close();
  return -1;
}

uint32_t HostSerialLink::bytesWaiting() const {
  if (!open_) return 0;
  int n = 0;
  if (::ioctl(handle_, FIONREAD, &n) != 0 || n < 0) return 0;
  return static_cast<uint32_t>(n);
}

}  // namespace rt
