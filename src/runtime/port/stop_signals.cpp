/*
 * Notes the first stop signal in an atomic and wakes a blocked reader through a pipe.
 * StopLineReader polls its input together with that pipe, and checks the noted signal before it
 * hands out each line. The wake byte is never read back, so once a signal has come, later polls
 * return at once too.
 */
#include "runtime/port/stop_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace rt {

namespace {

std::atomic<int> caught{0};
// The signal handler uses this atomic; one built on a lock could deadlock there.
static_assert(std::atomic<int>::is_always_lock_free);
// Written once a signal came, so that a wait in poll() ends: the self-pipe.
int wakePipe[2] = {-1, -1};

// The write may change errno under the code that was interrupted, hence the save and restore.
void onStopSignal(int signal) {
  const int saved = errno;
  int none = 0;
  // Succeeds only while the value is 0, so a SIGTERM after a SIGINT leaves SIGINT noted.
  caught.compare_exchange_strong(none, signal);
  const char byte = 1;
  if (wakePipe[1] >= 0) [[maybe_unused]] ssize_t n = ::write(wakePipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

void catchStopSignals() {
  // Made before the handlers are installed, so that the first signal finds it. Non-blocking,
  // because a full pipe must not hold up the handler.
  if (wakePipe[0] < 0 && ::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe[0] = wakePipe[1] = -1;
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGHUP);
  pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
}

int stopSignal() { return caught.load(); }

const char* stopSignalName(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
  }
}

bool StopLineReader::next(std::string& line) {
  for (;;) {
    if (stopSignal() != 0) return false;
    if (const auto end = buffer_.find('\n'); end != std::string::npos) {
      line.assign(buffer_, 0, end);
      buffer_.erase(0, end + 1);
      return true;
    }
    // Reached only when no newline is left in the buffer, so what remains is the unterminated last
    // line.
    if (ended_) {
      if (buffer_.empty()) return false;
      line = std::move(buffer_);
      buffer_.clear();
      return true;
    }
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
    if (::poll(fds, wakePipe[0] >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      ended_ = true;
      continue;
    }
    if (fds[0].revents == 0) continue;  // the wake pipe: the loop's top sees the signal
    char chunk[4096];
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // End of input and a read error both end the reading, but the buffered text is still handed
    // over first.
    if (n <= 0) ended_ = true;
    else buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

}  // namespace rt
