// A program of another local user listening on a Unix-domain socket: a child process that takes
// that user's identity before it listens, takes every connection, sends its answer to each every
// 20 ms and counts what it reads. Only root can be another user: available() says whether the
// test runs as root.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace testsupport {

class OtherUserListener {
 public:
  struct Result {
    long connections = -1;  // -1: the child did not report
    long bytes = -1;        // read from all connections
  };

  static bool available() { return ::geteuid() == 0; }

  // Listens at `path` as the user and group `uid`. The folder must let that user make the socket.
  OtherUserListener(const std::string& path, uid_t uid, std::string answer) : answer_(std::move(answer)) {
    int ready[2], stop[2], result[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    if (::pipe2(stop, O_CLOEXEC) != 0 || ::pipe2(result, O_CLOEXEC) != 0) return;
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(stop[1]);
      ::close(result[0]);
      child(a, uid, ready[1], stop[0], result[1]);
    }
    ::close(ready[1]);
    ::close(stop[0]);
    ::close(result[1]);
    stop_ = stop[1];
    result_ = result[0];
    char ok = 0;
    ok_ = pid_ > 0 && ::read(ready[0], &ok, 1) == 1 && ok == 1;
    ::close(ready[0]);
  }
  ~OtherUserListener() {
    if (pid_ > 0 && !finished_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (stop_ >= 0) ::close(stop_);
    if (result_ >= 0) ::close(result_);
  }
  OtherUserListener(const OtherUserListener&) = delete;
  OtherUserListener& operator=(const OtherUserListener&) = delete;

  bool ok() const { return ok_; }

  // Stops the child: what it took in all.
  Result finish() {
    Result r;
    if (pid_ <= 0 || finished_) return r;
    ::close(stop_);
    stop_ = -1;
    long got[2];
    if (::read(result_, got, sizeof got) == static_cast<ssize_t>(sizeof got)) {
      r.connections = got[0];
      r.bytes = got[1];
    }
    ::waitpid(pid_, nullptr, 0);
    finished_ = true;
    return r;
  }

 private:
  // System calls only: the parent has threads.
  [[noreturn]] void child(const sockaddr_un& a, uid_t uid, int ready, int stop, int result) {
    char ok = 0;
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (::setgroups(0, nullptr) == 0 && ::setresgid(uid, uid, uid) == 0 && ::setresuid(uid, uid, uid) == 0 &&
        listener >= 0 && ::bind(listener, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 &&
        ::listen(listener, 8) == 0)
      ok = 1;
    (void)!::write(ready, &ok, 1);
    if (!ok) ::_exit(1);
    constexpr int kMax = 64;
    pollfd fds[kMax + 2];
    int peers[kMax];
    int n = 0;
    long connections = 0, bytes = 0;
    char buffer[4096];
    for (;;) {
      fds[0] = {stop, POLLIN, 0};
      fds[1] = {listener, POLLIN, 0};
      for (int i = 0; i < n; ++i) fds[2 + i] = {peers[i], POLLIN, 0};
      ::poll(fds, static_cast<nfds_t>(2 + n), 20);
      if (fds[0].revents) break;
      for (int i = 0; i < n; ++i) {
        if (!(fds[2 + i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t got = ::read(peers[i], buffer, sizeof buffer);
        if (got > 0) {
          bytes += got;
        } else if (got == 0 || (got < 0 && errno != EAGAIN)) {
          ::close(peers[i]);  // gone: poll skips it from now on
          peers[i] = -1;
        }
      }
      if (fds[1].revents & POLLIN) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0 && n < kMax) {
          peers[n++] = fd;
          ++connections;
        } else if (fd >= 0) {
          ::close(fd);
        }
      }
      for (int i = 0; i < n; ++i)
        if (peers[i] >= 0) (void)!::send(peers[i], answer_.data(), answer_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    const long out[2] = {connections, bytes};
    (void)!::write(result, out, sizeof out);
    ::_exit(0);
  }

  std::string answer_;
  pid_t pid_ = -1;
  int stop_ = -1;
  int result_ = -1;
  bool ok_ = false;
  bool finished_ = false;
};

}  // namespace testsupport
