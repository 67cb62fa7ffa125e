// fork() for a test whose child goes on in the forked copy (no exec): made once this process has
// no thread but the caller. A copy of a process with other threads may find a lock one of them
// held (the sanitizers' allocator has no fork handler) and hang at its next allocation. Threads
// that are ending (the settings' flusher lives a second or so after the last save) are waited for,
// at most `waitMs`; a thread that stays does not stop the fork.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <thread>

namespace testsupport {

inline size_t ThreadsHere() {
  std::error_code ec;
  size_t n = 0;
  for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) ++n;
  return n;
}

inline pid_t ForkAlone(int waitMs = 5000) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  while (ThreadsHere() > 1 && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return ::fork();
}

}  // namespace testsupport
