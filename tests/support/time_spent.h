// What a thread or a program did with the host's time, as the kernel counts it, so that a test
// judges what the code did and not how busy the machine was. A thread's wall time splits into
// time on a processor, time waiting for one (runnable, the machine busy with other work: nothing
// the code did) and the rest, blocked: waiting for a lock, a peer, a timer. A write that "never
// waits" spends no time blocked, however long a loaded machine keeps it from a processor.
#pragma once

#include <fcntl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

inline pid_t ThisThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// Nanoseconds thread `tid` of this process has waited for a processor while runnable (from
// /proc/self/task/TID/schedstat), -1 where the kernel keeps no such count. A wait that is still
// going on is counted once the thread runs.
inline int64_t QueuedNs(pid_t tid) {
  // Read with plain calls: a test reads it around every one of thousands of writes.
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/schedstat", static_cast<int>(tid));
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[128];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return -1;
  text[n] = '\0';
  unsigned long long onCpu = 0, queued = 0;
  if (std::sscanf(text, "%llu %llu", &onCpu, &queued) != 2) return -1;
  return static_cast<int64_t>(queued);
}

// The calling thread's processor time (exact, also for the slice it is running now).
inline std::chrono::nanoseconds ThreadCpu() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// The first thread of this process named `name` (as pthread_setname_np names it), 0 if none.
inline pid_t ThreadNamed(const std::string& name) {
  DIR* dir = ::opendir("/proc/self/task");
  if (!dir) return 0;
  pid_t found = 0;
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string n;
    std::getline(comm, n);
    if (n == name) {
      found = static_cast<pid_t>(std::atol(e->d_name));
      break;
    }
  }
  ::closedir(dir);
  return found;
}

// The threads of this process now.
inline std::vector<pid_t> ThreadIds() {
  std::vector<pid_t> ids;
  if (DIR* dir = ::opendir("/proc/self/task")) {
    while (const dirent* e = ::readdir(dir))
      if (e->d_name[0] != '.') ids.push_back(static_cast<pid_t>(std::atol(e->d_name)));
    ::closedir(dir);
  }
  return ids;
}

// The threads of this process now that are not among `before`: those made since.
inline std::vector<pid_t> ThreadsMadeSince(const std::vector<pid_t>& before) {
  std::vector<pid_t> made;
  for (const pid_t id : ThreadIds())
    if (std::find(before.begin(), before.end(), id) == before.end()) made.push_back(id);
  return made;
}

// The calling thread's times from its construction on, in seconds: `blocked()`, what it spent
// neither on a processor nor waiting for one, and `own()`, its wall time less its waits for a
// processor (and those of `others`, threads it waits for, such as the unit's processor when the
// caller hands it work and waits for the answer, or the thread that holds what the caller needs
// for a moment). Where the kernel keeps no count of the waits for a processor, they count as the
// code's own (the verdict is then as strict as wall time).
class TimeSpent {
 public:
  explicit TimeSpent(pid_t other = 0) : TimeSpent(other > 0 ? std::vector<pid_t>{other} : std::vector<pid_t>{}) {}
  explicit TimeSpent(std::vector<pid_t> others)
      : self_(ThisThreadId()), others_(std::move(others)), wall_(std::chrono::steady_clock::now()),
        cpu_(ThreadCpu()), selfQueued_(QueuedNs(self_)) {
    for (const pid_t o : others_) othersQueued_.push_back(QueuedNs(o));
  }
  // Each reads the waits for a processor first and the wall clock last (the construction the other
  // way round): a wait between the two readings counts as the code's own, never the other way.
  double blocked() const {
    const int64_t waits = queued(false);
    const auto cpu = ThreadCpu() - cpu_;
    const auto wall = std::chrono::steady_clock::now() - wall_;
    return std::chrono::duration<double>(wall - cpu).count() - waits * 1e-9;
  }
  double own() const {
    const int64_t waits = queued(true);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_).count() - waits * 1e-9;
  }

 private:
  // Nanoseconds waited for a processor since the start: by this thread, and with `others` by the
  // other threads too while they live (the waits of one that has ended count as the code's own).
  int64_t queued(bool others) const {
    int64_t ns = 0;
    const int64_t mine = QueuedNs(self_);
    if (mine >= 0 && selfQueued_ >= 0) ns += mine - selfQueued_;
    for (size_t i = 0; others && i < others_.size(); ++i) {
      if (othersQueued_[i] < 0) continue;
      const int64_t theirs = QueuedNs(others_[i]);
      if (theirs >= othersQueued_[i]) ns += theirs - othersQueued_[i];
    }
    return ns;
  }
  pid_t self_;
  std::vector<pid_t> others_;
  std::chrono::steady_clock::time_point wall_;
  std::chrono::nanoseconds cpu_;
  int64_t selfQueued_;
  std::vector<int64_t> othersQueued_;
};

// The waits for a processor of this process's threads from the construction on, as sampled by
// each call of sample() (from the thread that waits for them): a thread made since counts from its
// start; one that ended counts up to its last sample (its later waits count as the code's own).
class ThreadsQueued {
 public:
  ThreadsQueued() { sample(true); }
  // Samples now; the nanoseconds waited in all since the construction.
  int64_t sample() { return sample(false); }

 private:
  int64_t sample(bool first) {
    if (DIR* dir = ::opendir("/proc/self/task")) {
      while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const pid_t tid = static_cast<pid_t>(std::atol(e->d_name));
        const int64_t ns = QueuedNs(tid);
        if (ns < 0) continue;
        auto [at, made] = seen_.try_emplace(tid, Seen{first ? ns : 0, ns});
        if (!made && ns >= at->second.last) at->second.last = ns;
      }
      ::closedir(dir);
    }
    int64_t all = 0;
    for (const auto& [tid, s] : seen_) all += s.last - s.from;
    return all;
  }
  struct Seen {
    int64_t from, last;
  };
  std::map<pid_t, Seen> seen_;
};

// The processor time program `pid` has spent (user and system, all its threads), in
// milliseconds; -1 once it is gone.
inline long ProcessCpuMs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  long ticks = 0;
  // After the command's name: the state is field 3, utime field 14, stime field 15.
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i >= 14) ticks += std::atol(field.c_str());
  return ticks * 1000 / ::sysconf(_SC_CLK_TCK);
}

// Judges a running program by what it does: it hangs once it has spent no processor time for
// kStillMs of the host's time (a hang that waits) or more than kSpinCpuMs in all (one that spins).
// How slowly a loaded machine lets it run is no hang.
class ProgramProgress {
 public:
  static constexpr long kStillMs = 60'000;
  static constexpr long kSpinCpuMs = 120'000;
  explicit ProgramProgress(pid_t pid) : pid_(pid), cpu_(ProcessCpuMs(pid)), moved_(std::chrono::steady_clock::now()) {}
  // "" while it makes progress, else how it hangs.
  std::string hang() {
    const long now = ProcessCpuMs(pid_);
    if (now != cpu_) {
      cpu_ = now;
      moved_ = std::chrono::steady_clock::now();
    }
    if (now > kSpinCpuMs) return "the program spent " + std::to_string(now / 1000) + " s of processor time";
    if (std::chrono::steady_clock::now() - moved_ > std::chrono::milliseconds(kStillMs))
      return "the program spent no processor time for " + std::to_string(kStillMs / 1000) + " s";
    return "";
  }

 private:
  pid_t pid_;
  long cpu_;
  std::chrono::steady_clock::time_point moved_;
};

}  // namespace testsupport
