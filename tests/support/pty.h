// Pseudo-terminals for tests that play a peer on a serial line: the master end a test holds, and
// the raw mode both ends need so that every byte passes as it is.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace testsupport {

// A new pseudo-terminal's master, opened with O_RDWR | O_NOCTTY | `flags`, granted and unlocked;
// `slavePath` gets the path of its slave end. Throws when there is none.
inline int OpenPtyMaster(int flags, std::string* slavePath) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | flags);
  if (master < 0) throw std::runtime_error("no pty");
  if (::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    ::close(master);
    throw std::runtime_error("no pty");
  }
  if (slavePath) *slavePath = ::ptsname(master);
  return master;
}

// The line at fd passes every byte as it is: no echo, no line editing, no translation.
inline void MakeRaw(int fd) {
  termios t{};
  ::tcgetattr(fd, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(fd, TCSANOW, &t);
}

// A pseudo-terminal whose slave path stands for a serial device; the test holds the master.
struct Pty {
  Pty() { master = OpenPtyMaster(O_CLOEXEC, &path); }
  ~Pty() { ::close(master); }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  int master = -1;
  std::string path;
};

}  // namespace testsupport
