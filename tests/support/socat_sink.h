// A peer in a process of its own: `socat -u ADDRESS create:FILE` writes down all it reads, and the
// test can stop it (SIGSTOP) and continue it (SIGCONT) as a user would.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace testsupport {

class SocatSink {
 public:
  SocatSink(const std::string& address, const std::string& file) {
    const std::string b = "create:" + file;
    const char* args[] = {"socat", "-u", address.c_str(), b.c_str(), nullptr};
    if (posix_spawnp(&pid_, "socat", nullptr, nullptr, const_cast<char* const*>(args), environ) != 0) pid_ = -1;
  }
  ~SocatSink() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGCONT);
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  SocatSink(const SocatSink&) = delete;
  SocatSink& operator=(const SocatSink&) = delete;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

}  // namespace testsupport
