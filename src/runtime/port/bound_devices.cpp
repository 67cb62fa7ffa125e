#include "runtime/port/bound_devices.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/device_config.h"
#include "runtime/port/hw.h"
#include "runtime/port/profile.h"
#include "runtime/port/scheduler.h"
#include "runtime/port/serial_link.h"
#include "runtime/port/write_queue.h"

namespace rt {

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kSettingsSection[] = "Settings";
constexpr int kDefaultBaud = 9600;
// How often the reader looks whether it is to stop, to hand bytes on or to reopen.
constexpr int kReaderPollMs = 20;
// What the reader takes from the host's driver in a window of 100 ms, dropped bytes included:
// a peer that floods is slowed to this by the driver, a source without end is read no faster.
constexpr uint32_t kReadPerWindow = 16 * 1024;
constexpr auto kReadWindow = std::chrono::milliseconds(100);
// The unit counts as held (its processor busy elsewhere) once the bytes handed to it have waited
// this long, and the reader as held (its program stopped) once a turn of it took this long.
constexpr auto kUnitHeld = std::chrono::milliseconds(250);
constexpr auto kReaderHeld = std::chrono::milliseconds(1000);
// How long a peer that did not read must take every write before it counts as reading again.

std::mutex listenerMutex;
DeviceReportListener listener;

// A device node that only the system makes (a character or block device other than a
// pseudo-terminal's, which any user gets for the asking; 3 is the old kind's number, 136-143 the
// current kind's), given to the user through a group of theirs: a serial adapter an administrator
// gave to another account and shared with a group, the system's devices inside a container. Its
// owner can hand it only to a group they are in themselves, so one made open to anyone is not
// taken so.
bool givenThroughGroup(const struct stat& st) {
  if (!S_ISCHR(st.st_mode) && !S_ISBLK(st.st_mode)) return false;
  const unsigned kind = ::major(st.st_rdev);
  if (S_ISCHR(st.st_mode) && (kind == 3 || (kind >= 136 && kind <= 143))) return false;
  if ((st.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP)) return false;
  if (st.st_gid == ::getegid()) return true;
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
  groups.resize(static_cast<std::size_t>(std::max(::getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
  return std::find(groups.begin(), groups.end(), st.st_gid) != groups.end();
}

std::string programName() {
  const char* name = program_invocation_short_name;
  return name && *name ? name : "navsim";
}

// Standard error, the listener and the unit's trace (under the processor, when there is one).
void sayEverywhere(const std::string& line, const BoundDevices::Report& report) {
  if (report) report(line);
  else std::fprintf(stderr, "%s: %s\n", programName().c_str(), line.c_str());
  {
    std::lock_guard<std::mutex> lock(listenerMutex);
    if (listener) listener(line);
  }
  if (Scheduler* s = sched())
    s->interrupt([line] { dbgTrace(1, "device", "bound_devices", __LINE__, "%s", line.c_str()); });
}

std::string retryText(int ms) {
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// The bytes waiting for the processor, shared with the interrupt that hands them on, which may run
// after the channel is gone.
struct Inbox {
  std::mutex m;
  std::string bytes;
  bool posted = false;
  std::chrono::steady_clock::time_point postedAt;
  std::atomic<CioReceiveCallback> receive{nullptr};
};

void deliver(const std::shared_ptr<Inbox>& inbox) {
  std::string bytes;
  {
    std::lock_guard<std::mutex> lock(inbox->m);
    bytes.swap(inbox->bytes);
    inbox->posted = false;
  }
  const CioReceiveCallback receive = inbox->receive.load();
  if (receive && !bytes.empty())
    receive(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()), 0);
}

// The devices the unit has open, whoever holds them: a character device is its number, whichever
// node names it; anything else its inode.
struct HeldDevice {
  const void* key;
  dev_t dev;
  ino_t ino;
  std::string holder;
};
std::mutex heldMutex;
std::vector<HeldDevice> held;

}  // namespace

std::string claimHostDevice(int fd, const void* key, const std::string& holder) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {};
  const bool chr = S_ISCHR(st.st_mode);
  const dev_t dev = chr ? st.st_rdev : st.st_dev;
  const ino_t ino = chr ? 0 : st.st_ino;
  std::lock_guard<std::mutex> lock(heldMutex);
  for (const HeldDevice& h : held)
    if (h.key != key && h.dev == dev && h.ino == ino) return h.holder;
  std::erase_if(held, [&](const HeldDevice& h) { return h.key == key; });
  held.push_back({key, dev, ino, holder});
  return {};
}

void releaseHostDevice(const void* key) {
  std::lock_guard<std::mutex> lock(heldMutex);
  std::erase_if(held, [&](const HeldDevice& h) { return h.key == key; });
}

void setDeviceReportListener(DeviceReportListener l) {
  std::lock_guard<std::mutex> lock(listenerMutex);
  listener = std::move(l);
}

void reportDeviceLine(const std::string& line) { sayEverywhere(line, {}); }

// One bound channel: its path, the thread that reads, writes, paces and reopens it, and the
// receive callback of the link that opened it. The driver's entry points find it by its number in
// `slots`.
struct BoundDevices::Channel {
  static constexpr int kMaxSlots = 8;
  static inline std::array<std::atomic<Channel*>, kMaxSlots> slots{};

  const BoundDevices* owner = nullptr;
  DeviceBinding binding;
  uint32_t bytesPerSecond = kDefaultBaud / 10;
  bool terminal = true;  // a tty: a read of 0 is a hang-up; elsewhere it is the end of the input
  int slot = -1;

  // The open path: the thread's alone (closed by close() once the thread has ended).
  int fd = -1;
  // Wakes the thread when the unit has written.
  int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);

  std::shared_ptr<Inbox> inbox = std::make_shared<Inbox>();
  std::atomic<bool> stopping{false};
  std::thread thread;

  // The unit's writes waiting for the line, whole writes in order, the first perhaps partly sent
  // already; taken while the line is open (under outMutex).
  std::mutex outMutex;
  WriteQueue outbox;
  bool outOpen = false;
  // A FIFO: the channel reads it too, so whatever the unit wrote into it would come back to the
  // unit as the peer's. Its writes are taken and go nowhere.
  bool outFifo = false;

  mutable std::mutex statsMutex;
  Stats stats;
  bool down = false;     // the thread's: lost and reported, or not there yet
  bool opened = false;   // the thread's: the path has opened once since power-on
  bool refused = false;  // the thread's: the path turned out to be no device for this channel
  std::string refusal;   // the thread's: the last refusal said while lost (said once each)


  ~Channel() {
    close();
    if (wake >= 0) ::close(wake);
  }

  bool claimSlot() {
    for (int i = 0; i < kMaxSlots; ++i) {
      Channel* none = nullptr;
      if (slots[i].compare_exchange_strong(none, this)) {
        slot = i;
        return true;
      }
    }
    return false;
  }
  void close() {
    stopping = true;
    poke();
    if (thread.joinable()) thread.join();
    if (slot >= 0) slots[slot] = nullptr;
    slot = -1;
    inbox->receive = nullptr;
    setOutOpen(false);
    closeFd();
    releaseHostDevice(this);
  }
  // What the line still holds for a peer that does not read is thrown away, so that the close
  // does not wait for it.
  void closeFd() {
    if (fd < 0) return;
    if (terminal) ::tcflush(fd, TCOFLUSH);
    ::close(fd);
    fd = -1;
  }

  void poke() {
    if (wake < 0) return;
    const uint64_t one = 1;
    (void)!::write(wake, &one, sizeof one);
  }

  static Channel* at(uint32_t s) { return s < kMaxSlots ? slots[s].load() : nullptr; }

  static uint32_t open(uint32_t s, CioReceiveCallback cb, CioStatus* status) {
    Channel* c = at(s);
    if (!c) {
      *status = CIO_OPEN_ERROR;
      return 0;
    }
    c->inbox->receive = cb;
    *status = CIO_OK;
    return s;
  }
  static void write(uint32_t s, const void* buffer, uint32_t length, CioStatus* status) {
    Channel* c = at(s);
    *status = c && c->queue(static_cast<const uint8_t*>(buffer), length) ? CIO_OK : CIO_WRITE_ERROR;
  }
  static void closeEntry(uint32_t s, CioStatus* status) {
    if (Channel* c = at(s)) c->inbox->receive = nullptr;
    *status = CIO_OK;
  }

  // A write of the unit's, on the processor: never waits. The bytes join the outbox, which the
  // thread sends as the line takes them; when the outbox would hold more than kOutbox, the oldest
  // whole writes not yet begun are dropped. False while the line is not open.
  bool queue(const uint8_t* p, uint32_t length) {
    {
      std::lock_guard<std::mutex> lock(outMutex);
      if (!outOpen) return false;
      if (length == 0 || outFifo) return true;
      const uint64_t dropped = outbox.push(reinterpret_cast<const char*>(p), length, kOutbox);
      std::lock_guard<std::mutex> statsLock(statsMutex);
      stats.writesDropped += dropped;
      stats.maxOutbox = std::max(stats.maxOutbox, static_cast<uint32_t>(outbox.bytes()));
    }
    poke();
    return true;
  }

  void setOutOpen(bool open) {
    std::lock_guard<std::mutex> lock(outMutex);
    outOpen = open;
    outbox.clear();
  }

  // The thread: sends what the line takes now. False when the write failed (a loss; `error` why).
  bool send(std::string& error) {
    std::lock_guard<std::mutex> lock(outMutex);
    const auto take = [&](const char* p, std::size_t length) -> long {
      for (;;) {
        const ssize_t n = ::write(fd, p, length);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
        if (n <= 0) {
          error = n < 0 ? std::strerror(errno) : "nothing written";
          return -1;
        }
        return static_cast<long>(n);
      }
    };
    return outbox.send(take, [this](uint64_t n) {
      std::lock_guard<std::mutex> statsLock(statsMutex);
      stats.written += n;
    });
  }

  // The thread: a peer said not to read reads again once the line has taken every write and
  // has not been full for a second (a line that only makes room in its own buffers now and
  // then fills again before that).
  void sayRecovery() {
    {
      std::lock_guard<std::mutex> lock(outMutex);
      if (!outbox.takeRecovery()) return;
    }
    {
      std::lock_guard<std::mutex> statsLock(statsMutex);
      ++stats.readingReports;
    }
    owner->say("device " + binding.name + " (" + binding.path + ") is reading again");
  }

  // The thread: says once that writes are dropped for a peer that does not read.
  void sayStall() {
    {
      std::lock_guard<std::mutex> lock(outMutex);
      if (!outbox.takeStall()) return;
    }
    {
      std::lock_guard<std::mutex> statsLock(statsMutex);
      ++stats.stallReports;
    }
    owner->say("device " + binding.name + " (" + binding.path +
               ") is not reading; the unit's oldest writes to it are dropped");
  }

  bool hasOutput() {
    std::lock_guard<std::mutex> lock(outMutex);
    return !outbox.empty();
  }

  // Opens the path; -1 and `error` when it does not open. A regular file is not
  // opened at all (`isFile`): no byte of the unit's may go into it. Nor is a device of another
  // user's (`theirs` says whose): a pseudo-terminal or a FIFO that someone else made in a shared
  // folder would get the unit's bytes and give it theirs. The user's own, root's and a device node
  // of the system's given to the user through a group of theirs are taken.
  int openPath(std::string& error, bool& isFile, std::string& theirs) {
    isFile = false;
    theirs.clear();
    const uid_t user = owner->deviceUser_.load();
    const auto refused = [&](const struct stat& st) {
      if (S_ISREG(st.st_mode)) {
        isFile = true;
        return true;
      }
      if (st.st_uid != user && st.st_uid != 0 && !givenThroughGroup(st)) {
        theirs = "device " + binding.name + ": " + binding.path + " belongs to user " + std::to_string(st.st_uid) +
                 ", not to this user or the system";
        return true;
      }
      return false;
    };
    struct stat st {};
    if (::stat(binding.path.c_str(), &st) == 0 && refused(st)) return -1;
    const int f = ::open(binding.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (f < 0) {
      error = std::strerror(errno);
      return -1;
    }
    // The path may have changed between the look and the open.
    if (::fstat(f, &st) == 0 && refused(st)) {
      ::close(f);
      return -1;
    }
    return f;
  }

  // The line of a path that is this channel's: raw, 8N1, at the channel's rate.
  void setLine(int f) {
    termios t{};
    terminal = ::tcgetattr(f, &t) == 0;
    if (terminal) {
      ::cfmakeraw(&t);
      t.c_cflag |= CLOCAL | CREAD;
      t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS);
      const int64_t baud = DeviceConfigFieldNumber(binding.name, "Baud").value_or(kDefaultBaud);
      speed_t speed = baud > 0 && baud <= UINT32_MAX ? SerialSpeed(static_cast<uint32_t>(baud)) : 0;
      if (speed == 0) speed = B9600;
      ::cfsetispeed(&t, speed);
      ::cfsetospeed(&t, speed);
      ::tcsetattr(f, TCSANOW, &t);
    }
  }

  std::string fileRefusal() const {
    return "device " + binding.name + ": " + binding.path + " is a regular file, not a device";
  }

  void lose(const std::string& reason, std::string& backlog) {
    setOutOpen(false);
    closeFd();
    releaseHostDevice(this);  // the device may serve another channel now
    backlog.clear();
    {
      std::lock_guard<std::mutex> lock(statsMutex);
      stats.open = false;
      if (!down) ++stats.lossReports;
    }
    if (!down)
      owner->say("device " + binding.name + " lost (" + binding.path + ": " + reason + "); trying again every " +
                 retryText(owner->retryMs_));
    down = true;
    refusal.clear();
  }

  std::string sharedRefusal(const std::string& holder) const {
    return "device " + binding.name + ": " + binding.path + " is already bound to " + holder;
  }

  // A path that opened: refused when another channel has its device (`refusal` then says so),
  // else the channel's line.
  bool attach(int f, std::string& why) {
    const std::string holder = claimHostDevice(f, this, binding.name);
    if (!holder.empty()) {
      why = sharedRefusal(holder);
      ::close(f);  // its line stays as its holder set it
      return false;
    }
    setLine(f);
    struct stat st {};
    const bool fifo = ::fstat(f, &st) == 0 && S_ISFIFO(st.st_mode);
    if (!terminal) {
      owner->say("device " + binding.name + ": " + binding.path +
                 " is not a terminal; bound as it is, without line settings" +
                 (fifo ? "; a FIFO: what is written into it is read, the unit's writes to it go nowhere" : ""));
    }
    fd = f;
    {
      std::lock_guard<std::mutex> lock(outMutex);
      outFifo = fifo;
    }
    setOutOpen(true);
    std::lock_guard<std::mutex> lock(statsMutex);
    stats.open = true;
    ++stats.opens;
    return true;
  }

  // Opened again after a loss, or for the first time after power-on, with the checks of power-on:
  // no regular file, no device of another channel's. A channel that never had its path stays
  // unbound on a refusal; one that had it keeps trying, the refusal said once until it changes.
  void tryReopen() {
    {
      std::lock_guard<std::mutex> lock(statsMutex);
      ++stats.tries;
    }
    std::string error, theirs;
    bool isFile = false;
    const int f = openPath(error, isFile, theirs);
    std::string why;
    if (isFile) why = fileRefusal();
    else if (!theirs.empty()) why = theirs;
    else if (f < 0) return;
    else if (!attach(f, why)) {
    } else why.clear();
    const bool first = !opened;
    if (!why.empty()) {
      // Another user's device may give way to the user's own: it is tried again.
      if (first && theirs.empty()) {
        refused = true;
        owner->say(why + "; " + binding.name + " stays unbound");
      } else if (why != refusal) {
        refusal = why;
        owner->say(why + "; " + binding.name + " is not opened on it; trying again every " +
                   retryText(owner->retryMs_));
      }
      return;
    }
    refusal.clear();
    if (first) {
      opened = true;
      owner->say("device " + binding.name + ": " + binding.path + " is there now");
    } else {
      std::lock_guard<std::mutex> lock(statsMutex);
      ++stats.recoveryReports;
    }
    down = false;
    if (!first) owner->say("device " + binding.name + " back (" + binding.path + ")");
  }

  void run() {
    std::string backlog;
    auto last = Clock::now();
    double tokens = kBacklog;  // bytes the line may hand on now
    auto windowStart = last;
    uint32_t windowRead = 0;
    bool flooding = false;     // dropping since the last report
    bool atEnd = false;        // a source that is no terminal read to its end
    auto lostAt = last;
    uint8_t buffer[1024];
    // Bytes the line held while the unit or this thread was held, still to read: taken whole, only
    // as the backlog has room for them (the rest stays in the line), never dropped as a flood's;
    // and what the line gave meanwhile at no more than its rate, read after them, the same.
    size_t owed = 0;
    auto owedAt = last;
    bool catchingUp = false;
    auto lastTurn = last;
    while (!stopping) {
      const auto now = Clock::now();
      const bool readerHeld = now - lastTurn >= kReaderHeld;
      lastTurn = now;
      if (refused) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kReaderPollMs));
        continue;
      }
      if (down) {
        if (now - lostAt >= std::chrono::milliseconds(owner->retryMs_)) {
          lostAt = now;
          tryReopen();
          last = now;
          if (down) continue;
          atEnd = false;
        } else {
          std::this_thread::sleep_for(std::chrono::milliseconds(kReaderPollMs));
          continue;
        }
      }
      // The line's pace: the tokens grow at the line rate up to one backlog.
      tokens = std::min<double>(kBacklog, tokens + std::chrono::duration<double>(now - last).count() * bytesPerSecond);
      last = now;
      handOn(backlog, tokens);
      if (!down && (readerHeld || unitHeld(now))) {
        owed = std::max(owed, lineHolds());
        owedAt = now;
        catchingUp = true;
      } else if (catchingUp && owed == 0) {
        // What was owed is read; while the backlog is still full of it, what came meanwhile is
        // owed as well when it came at no more than half the line's rate (a peer that floods
        // keeps the line full: it is dropped from now on, as any flood).
        const size_t waiting = backlog.size() > kBacklog / 2 ? lineHolds() : 0;
        const double half = std::chrono::duration<double>(now - owedAt).count() * bytesPerSecond / 2 + kChunk;
        if (waiting > 0 && static_cast<double>(waiting) <= half) {
          owed = waiting;
          owedAt = now;
        } else {
          catchingUp = false;
        }
      }
      sayRecovery();
      if (now - windowStart >= kReadWindow) {
        windowStart = now;
        windowRead = 0;
      }
      const size_t room = kBacklog - std::min<size_t>(backlog.size(), kBacklog);
      const bool careful = owed > 0 || unitHeld(now);
      const bool mayRead = windowRead < kReadPerWindow && !atEnd && !(careful && room == 0);
      const bool mayWrite = hasOutput();
      pollfd p[2] = {{fd, static_cast<short>((mayRead ? POLLIN : 0) | (mayWrite ? POLLOUT : 0)), 0},
                     {wake, POLLIN, 0}};
      const int r = ::poll(p, 2, kReaderPollMs);
      if (r <= 0) continue;
      if (p[1].revents & POLLIN) {
        uint64_t count;
        (void)!::read(wake, &count, sizeof count);
      }
      sayStall();
      if (p[0].revents & POLLOUT) {
        std::string error;
        if (!send(error)) {
          lose("write failed: " + error, backlog);
          lostAt = Clock::now();
          continue;
        }
      }
      if ((p[0].revents & POLLIN) && mayRead) {
        const ssize_t n = ::read(fd, buffer, std::min<size_t>({sizeof buffer, kReadPerWindow - windowRead,
                                                                careful ? room : sizeof buffer}));
        if (n > 0) {
          windowRead += static_cast<uint32_t>(n);
          owed -= std::min(owed, static_cast<size_t>(n));
          const size_t kept = std::min(room, static_cast<size_t>(n));
          backlog.append(reinterpret_cast<const char*>(buffer), kept);
          bool report = false;
          {
            std::lock_guard<std::mutex> lock(statsMutex);
            stats.received += static_cast<uint64_t>(n);
            stats.dropped += static_cast<uint64_t>(n) - kept;
            stats.maxBacklog = std::max(stats.maxBacklog, static_cast<uint32_t>(backlog.size()));
            if (kept < static_cast<size_t>(n) && !flooding) {
              flooding = report = true;
              ++stats.dropReports;
            }
          }
          if (report)
            owner->say("device " + binding.name + " (" + binding.path + ") sends more than its line takes (" +
                       std::to_string(bytesPerSecond) + " bytes/s); the excess is dropped");
          // A flood is over once the backlog has room for a second of the line again.
          if (flooding && backlog.size() + bytesPerSecond < kBacklog && kept == static_cast<size_t>(n))
            flooding = false;
          continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
        if (n == 0 && !terminal) {
          // A device that is no terminal (a FIFO), read to its end, gives nothing more; opening
          // it again would only give the same. Its writes still go.
          atEnd = true;
          owner->say("device " + binding.name + ": end of input from " + binding.path + "; nothing more is read");
          continue;
        }
        lose(n == 0 ? std::string("end of input") : std::string(std::strerror(errno)), backlog);
        lostAt = Clock::now();
        continue;
      }
      if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
        lose("hung up", backlog);
        lostAt = Clock::now();
      }
    }
  }

  // The bytes handed to the unit have waited long: its processor does not take them.
  bool unitHeld(Clock::time_point now) {
    std::lock_guard<std::mutex> lock(inbox->m);
    return inbox->posted && now - inbox->postedAt >= kUnitHeld;
  }
  // The bytes waiting in the line (0 when the device does not say).
  size_t lineHolds() const {
    int waiting = 0;
    return fd >= 0 && ::ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0 ? static_cast<size_t>(waiting) : 0;
  }

  // Hands the processor what the line has brought so far: at most one interrupt waiting at a time.
  void handOn(std::string& backlog, double& tokens) {
    if (backlog.empty() || tokens < 1) return;
    const size_t n = std::min({backlog.size(), static_cast<size_t>(kChunk), static_cast<size_t>(tokens)});
    Scheduler* s = sched();
    bool post = false;
    {
      std::lock_guard<std::mutex> lock(inbox->m);
      if (inbox->posted) return;
      if (!inbox->receive.load() || !s) {
        // Nobody takes them: the bytes are gone, as on a line nobody reads.
        backlog.erase(0, n);
      } else {
        inbox->bytes.assign(backlog, 0, n);
        backlog.erase(0, n);
        post = inbox->posted = true;
        inbox->postedAt = Clock::now();
      }
    }
    tokens -= static_cast<double>(n);
    if (post) {
      s->interrupt([box = inbox] { deliver(box); });
      std::lock_guard<std::mutex> lock(statsMutex);
      stats.handed += n;
    }
  }
};

const char* boundDeviceTask(std::string_view name) {
  if (name == "NavComm") return "NAVCOMM_RX_TASK";
  if (name == "SERIALDME") return "";
  if (name == "XPDR" || name == "TKR33") return "xpdr";
  if (name == "HRZCOM") return "hrzcom";
  return nullptr;
}

std::optional<DeviceBinding> parseDeviceBinding(std::string_view text, std::string& error) {
  const auto eq = text.find('=');
  if (eq == std::string_view::npos || eq == 0 || eq + 1 == text.size()) {
    error = "a device is given as NAME=PATH, not '" + std::string(text) + "'";
    return std::nullopt;
  }
  const std::string_view name = text.substr(0, eq);
  if (!boundDeviceTask(name)) {
    error = "unknown device '" + std::string(name) + "' (one of";
    for (std::string_view n : kBindableDevices) {
      error += ' ';
      error += n;
    }
    error += ")";
    return std::nullopt;
  }
  return DeviceBinding{std::string(name), std::string(text.substr(eq + 1))};
}

std::string deviceSettingKey(std::string_view name) { return "Device" + std::string(name); }

std::vector<DeviceBinding> deviceBindings(Profile* profile, const std::vector<DeviceBinding>& given) {
  std::vector<DeviceBinding> out;
  for (std::string_view name : kBindableDevices) {
    std::optional<std::string> path;
    int times = 0;
    for (const DeviceBinding& b : given) {
      if (b.name != name) continue;
      path = b.path;  // the last one given counts
      ++times;
    }
    if (times > 1)
      sayEverywhere("device " + std::string(name) + " given " + std::to_string(times) + " times; " + *path +
                        " (the last) is used",
                    {});
    if (!path && profile) path = profile->readString(kSettingsSection, deviceSettingKey(name));
    if (path && !path->empty()) out.push_back(DeviceBinding{std::string(name), *path});
  }
  return out;
}

BoundDevices::BoundDevices(std::vector<DeviceBinding> bindings, Report report)
    : report_(std::move(report)), deviceUser_(::geteuid()), bindings_(std::move(bindings)) {}

BoundDevices::~BoundDevices() { stop(); }

void BoundDevices::say(const std::string& line) const { sayEverywhere(line, report_); }

void BoundDevices::registerDrivers() {
  stop();
  for (const DeviceBinding& b : bindings_) {
    auto c = std::make_unique<Channel>();
    c->owner = this;
    c->binding = b;
    const int64_t baud = DeviceConfigFieldNumber(b.name, "Baud").value_or(kDefaultBaud);
    c->bytesPerSecond = static_cast<uint32_t>(std::clamp<int64_t>(baud, 300, 115200) / 10);
    std::string error, theirs;
    bool isFile = false;
    const int f = c->openPath(error, isFile, theirs);
    if (isFile) {
      // No byte of the unit's goes into a file given by mistake.
      say(c->fileRefusal() + "; " + b.name + " stays unbound");
      continue;
    }
    std::string why;
    if (f >= 0 && !c->attach(f, why)) {  // one device serves one channel
      say(why + "; " + b.name + " stays unbound");
      continue;
    }
    if (!theirs.empty()) {
      // Bound as a lost one, so that the user's own device is taken once it is there.
      say(theirs + "; " + b.name + " is not opened on it; trying again every " + retryText(retryMs_));
      c->refusal = theirs;
      c->down = true;
    } else if (f < 0) {
      // Not there (yet): the user may start the peer or plug the adapter in after the unit. The
      // channel is bound all the same and its path tried every few seconds, as a lost one.
      say("device " + b.name + ": cannot open " + b.path + ": " + error + "; trying again every " +
          retryText(retryMs_));
      c->down = true;
    } else {
      c->opened = true;
    }
    if (!c->claimSlot()) {
      say("device " + b.name + ": too many bound devices");
      continue;
    }
    cioRegisterDriver(b.name.c_str(), static_cast<uint32_t>(c->slot), &Channel::open, nullptr, nullptr, nullptr,
                      &Channel::write, &Channel::closeEntry);
    channels_.push_back(std::move(c));
  }
  // The threads look at one another's devices: they start once every channel is in place.
  for (const auto& c : channels_) {
    Channel* raw = c.get();
    c->thread = std::thread([raw] { raw->run(); });
  }
}

void BoundDevices::stop() {
  for (const auto& c : channels_) c->stopping = true;
  for (const auto& c : channels_)
    if (c->thread.joinable()) c->thread.join();
  channels_.clear();
}

void BoundDevices::setRetryInterval(int ms) { retryMs_ = ms; }

BoundDevices::Stats BoundDevices::stats(std::string_view name) const {
  for (const auto& c : channels_) {
    if (c->binding.name != name) continue;
    std::lock_guard<std::mutex> lock(c->statsMutex);
    return c->stats;
  }
  return {};
}

std::vector<std::string> BoundDevices::deviceTasks() const {
  std::vector<std::string> tasks;
  for (const DeviceBinding& b : bindings_) {
    const char* task = boundDeviceTask(b.name);
    if (!task || !*task) continue;
    bool known = false;
    for (const std::string& t : tasks) known |= t == task;
    if (!known) tasks.emplace_back(task);
  }
  return tasks;
}

}  // namespace rt
