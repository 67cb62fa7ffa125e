// The program itself in a process of its own, for the end-to-end tests of bound devices:
// headless-sim run on a scenario file with options, and a peer on a pseudo-terminal that the
// program opens by its path.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/pty.h"

extern char** environ;

namespace testsupport {

// headless-sim with the given arguments; standard output and error go to a file.
class HeadlessProcess {
 public:
  HeadlessProcess(const std::vector<std::string>& args, const std::filesystem::path& log) : log_(log) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(HEADLESS_SIM));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int error = posix_spawn(&pid_, HEADLESS_SIM, &fa, nullptr, argv.data(), environ);
    if (error != 0) {
      pid_ = -1;
      givenUp_ = std::string("(the program could not be started: ") + std::strerror(error) + ")\n";
    }
    posix_spawn_file_actions_destroy(&fa);
  }
  ~HeadlessProcess() { kill(); }
  HeadlessProcess(const HeadlessProcess&) = delete;
  HeadlessProcess& operator=(const HeadlessProcess&) = delete;

  // A wait on the program gives up only on a program that hangs: one that has spent no
  // processor time for kStillMs of the host's time (a hang that waits), or more than kSpinCpuMs
  // of processor time in all (a hang that spins). How long the unit takes is bounded by its own
  // clock (each `wait` and `wait-text` of its scenario, a clock that with a device bound never
  // runs ahead of the wall's), however slowly a loaded machine lets it run.
  static constexpr long kStillMs = 60'000;
  static constexpr long kSpinCpuMs = 120'000;

  // True once `done` holds; false when the program ended without it, or hangs (then output()
  // says so at its end). The program is left running.
  template <typename Done>
  bool waitFor(Done done) {
    long cpu = cpuMs();
    auto moved = std::chrono::steady_clock::now();
    for (;;) {
      if (done()) return true;
      if (pid_ <= 0 && status_ < 0) return false;  // never started
      if (ended() >= 0) return done();
      const long now = cpuMs();
      if (now != cpu) {
        cpu = now;
        moved = std::chrono::steady_clock::now();
      }
      if (now > kSpinCpuMs) {
        givenUp_ = "(the test gave up: the program spent " + std::to_string(now / 1000) + " s of processor time)\n";
        return false;
      }
      if (std::chrono::steady_clock::now() - moved > std::chrono::milliseconds(kStillMs)) {
        givenUp_ = "(the test gave up: the program spent no processor time for " + std::to_string(kStillMs / 1000) +
                   " s)\n";
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  // The exit status once the program has ended; -1 when it hangs (it is then killed).
  int waitToEnd() {
    if (waitFor([&] { return ended() >= 0; })) return status_;
    kill();
    return -1;
  }
  // The exit status once the process has ended, -1 while it runs. Does not wait.
  int ended() {
    if (pid_ <= 0) return status_;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return -1;
    pid_ = -1;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
  }
  // Asks the program to close the unit down in order (SIGTERM), as its user would.
  void askToStop() {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
  }
  // Ends the process at once, as a crash or a power cut would.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // What the program wrote, and why a wait gave up on it, if one did.
  std::string output() const {
    std::ifstream in(log_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str() + givenUp_;
  }

 private:
  // The processor time the running program has spent (user and system, all its threads), in
  // milliseconds; the last one read once it has ended.
  long cpuMs() {
    if (pid_ <= 0) return lastCpuMs_;
    std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return lastCpuMs_;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    long ticks = 0;
    // After the command's name: the state is field 3, utime field 14, stime field 15.
    for (int i = 3; i <= 15 && fields >> field; ++i)
      if (i >= 14) ticks += std::atol(field.c_str());
    lastCpuMs_ = ticks * 1000 / ::sysconf(_SC_CLK_TCK);
    return lastCpuMs_;
  }

  std::filesystem::path log_;
  pid_t pid_ = -1;
  int status_ = -1;
  long lastCpuMs_ = 0;
  std::string givenUp_;
};

// A pseudo-terminal whose slave the program opens by its path; this side plays the device. What
// the program writes is collected; `talk` lines are written every `periodMs` until stopped.
class PtyPeer {
 public:
  PtyPeer() {
    master_ = testsupport::OpenPtyMaster(O_CLOEXEC, &path_);
    // Held open and raw from the start: no echo of what the peer sends before the program opens
    // its side, and no hang-up between the program's runs.
    slave_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    testsupport::MakeRaw(slave_);
  }
  ~PtyPeer() {
    stop();
    ::close(slave_);
    ::close(master_);
  }
  const std::string& path() const { return path_; }

  // Starts reading, and writing each of `talk` every periodMs (a device that reports its state).
  void start(std::vector<std::string> talk, int periodMs) {
    talk_ = std::move(talk);
    thread_ = std::thread([this, periodMs] {
      auto next = std::chrono::steady_clock::now();
      while (!stop_) {
        if (std::chrono::steady_clock::now() >= next) {
          std::lock_guard<std::mutex> lk(m_);
          for (const std::string& t : talk_) [[maybe_unused]] ssize_t n = ::write(master_, t.data(), t.size());
          next += std::chrono::milliseconds(periodMs);
        }
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN)) continue;
        char buffer[512];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n > 0) {
          std::lock_guard<std::mutex> lk(m_);
          heard_.append(buffer, static_cast<size_t>(n));
        }
      }
    });
  }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // Everything the program wrote so far.
  std::string heard() {
    std::lock_guard<std::mutex> lk(m_);
    return heard_;
  }

 private:
  int master_ = -1, slave_ = -1;
  std::string path_;
  std::vector<std::string> talk_;
  std::string heard_;
  std::mutex m_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

// Two pseudo-terminals joined as a serial cable would join two ports: what one side's program
// writes, the other side's reads (as `socat pty pty` makes them). Each end stays open here, so a
// program may go away and come back on its end.
class LinkedPtys {
 public:
  LinkedPtys() {
    for (End& e : ends_) {
      // Never blocking: bytes for an end whose program is gone are dropped once its line is full.
      e.master = testsupport::OpenPtyMaster(O_CLOEXEC | O_NONBLOCK, &e.path);
      e.slave = ::open(e.path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
      testsupport::MakeRaw(e.slave);
    }
    relay_ = std::thread([this] {
      while (!stop_) {
        pollfd p[2] = {{ends_[0].master, POLLIN, 0}, {ends_[1].master, POLLIN, 0}};
        if (::poll(p, 2, 20) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
          if (!(p[i].revents & POLLIN)) continue;
          char buffer[512];
          const ssize_t n = ::read(ends_[i].master, buffer, sizeof buffer);
          if (n > 0) [[maybe_unused]] ssize_t w = ::write(ends_[1 - i].master, buffer, static_cast<size_t>(n));
        }
      }
    });
  }
  ~LinkedPtys() {
    stop_ = true;
    if (relay_.joinable()) relay_.join();
    for (End& e : ends_) {
      ::close(e.slave);
      ::close(e.master);
    }
  }
  const std::string& path(int end) const { return ends_[end].path; }
  // Drops what waits on an end for a program that is gone (before another one starts there).
  void flush(int end) { ::tcflush(ends_[end].slave, TCIFLUSH); }

 private:
  struct End {
    int master = -1, slave = -1;
    std::string path;
  };
  End ends_[2];
  std::thread relay_;
  std::atomic<bool> stop_{false};
};

}  // namespace testsupport
