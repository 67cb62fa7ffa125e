// The second unit of the two-unit tests: xlink-unit (xlink_unit_main.cpp) in a process of its own,
// driven by command lines over a pipe.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "runtime/e2prom.h"
#include "runtime/port/profile.h"

extern char** environ;

namespace testsupport {

// The settings of a unit on the cross-link: its serial number, the stamps of its user waypoints and
// plans, and the link switched on.
inline void WriteLinkProfile(const std::filesystem::path& file, const char* serial, uint32_t wptStamp,
                             uint32_t planStamp) {
  rt::FileProfile p(file);
  p.writeString(rt::kE2ProfileSection, "SERIAL_NUMBER", serial);
  p.writeString(rt::kE2ProfileSection, "USER_WPT_TIMESTAMP", std::to_string(wptStamp));
  p.writeString(rt::kE2ProfileSection, "FLIGHT_PLAN_TIMESTAMP", std::to_string(planStamp));
  p.writeString(rt::kE2ProfileSection, "XLINK_STATUS", "1");
  p.flush();
}

// The second unit's process, driven by command lines (see xlink_unit_main.cpp).
class UnitProcess {
 public:
  UnitProcess(const std::filesystem::path& drive, const std::filesystem::path& profile, int lineFd, int xpdrFd = -1) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    const std::string fd = std::to_string(lineFd), d = drive.string(), p = profile.string();
    const std::string xfd = std::to_string(xpdrFd);
    const char* argv[] = {XLINK_UNIT, "--drive", d.c_str(), "--profile", p.c_str(), "--fd", fd.c_str(),
                          xpdrFd >= 0 ? "--xpdr-fd" : nullptr, xfd.c_str(), nullptr};
    if (posix_spawn(&pid_, XLINK_UNIT, &fa, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  ~UnitProcess() { quit(); }
  bool running() const { return pid_ > 0; }
  void send(const std::string& line) {
    const std::string l = line + "\n";
    // A unit that is gone answers nothing: answer() then comes back empty.
    if (::write(in_, l.data(), l.size()) != static_cast<ssize_t>(l.size())) return;
  }
  // One answer line; empty after 120 s without one.
  std::string answer() {
    std::string line;
    for (;;) {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 120000) <= 0) return line;
      char c;
      if (::read(out_, &c, 1) != 1 || c == '\n') return line;
      line += c;
    }
  }
  std::string ask(const std::string& line) {
    send(line);
    return answer();
  }
  void quit() {
    if (pid_ <= 0) return;
    send("quit");
    ::close(in_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ::close(out_);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
};

}  // namespace testsupport
