#include "runtime/port/bound_devices.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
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

#include "runtime/device_config.h"
#include "runtime/port/hw.h"
#include "runtime/port/profile.h"
#include "runtime/port/scheduler.h"
#include "runtime/port/serial_link.h"

namespace rt {

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kSettingsSection[] = "Settings";
constexpr int kDefaultBaud = 9600;
// How often the reader looks whether it is to stop, to hand bytes on or to reopen.
constexpr int kReaderPollMs = 20;
// How long a write may wait for room in the line before it counts as failed.
constexpr int kWriteRoomMs = 200;
// What the reader takes from the host's driver in a window of 100 ms, dropped bytes included:
// a peer that floods is slowed to this by the driver, a source without end is read no faster.
constexpr uint32_t kReadPerWindow = 16 * 1024;
constexpr auto kReadWindow = std::chrono::milliseconds(100);

std::mutex listenerMutex;
DeviceReportListener listener;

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

}  // namespace

void setDeviceReportListener(DeviceReportListener l) {
  std::lock_guard<std::mutex> lock(listenerMutex);
  listener = std::move(l);
}

void reportDeviceLine(const std::string& line) { sayEverywhere(line, {}); }

// One bound channel: its path, the thread that reads, paces and reopens it, and the receive
// callback of the link that opened it. The driver's entry points find it by its number in `slots`.
struct BoundDevices::Channel {
  static constexpr int kMaxSlots = 8;
  static inline std::array<std::atomic<Channel*>, kMaxSlots> slots{};

  const BoundDevices* owner = nullptr;
  DeviceBinding binding;
  uint32_t bytesPerSecond = kDefaultBaud / 10;
  bool terminal = true;  // a tty: a read of 0 is a hang-up; elsewhere it is the end of the input
  int slot = -1;

  // The open path: changed only by the thread, under fdMutex; the writer reads it under fdMutex.
  std::mutex fdMutex;
  int fd = -1;

  std::shared_ptr<Inbox> inbox = std::make_shared<Inbox>();
  std::atomic<bool> stopping{false};
  std::atomic<bool> writeLost{false};
  std::string writeError;  // under fdMutex
  std::thread thread;

  mutable std::mutex statsMutex;
  Stats stats;
  bool down = false;     // the thread's: lost and reported, or not there yet
  bool opened = false;   // the thread's: the path has opened once since power-on
  bool refused = false;  // the thread's: the path turned out to be another channel's device

  // The device behind the path, once it has opened (under identityMutex): a character device is
  // its number, whichever node names it; anything else its inode.
  struct Identity {
    dev_t dev;
    ino_t ino;
  };
  static inline std::mutex identityMutex;
  std::optional<Identity> identity;

  ~Channel() { close(); }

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
    if (thread.joinable()) thread.join();
    if (slot >= 0) slots[slot] = nullptr;
    slot = -1;
    inbox->receive = nullptr;
    std::lock_guard<std::mutex> lock(fdMutex);
    if (fd >= 0) ::close(fd);
    fd = -1;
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
    *status = c && c->writeAll(static_cast<const uint8_t*>(buffer), length) ? CIO_OK : CIO_WRITE_ERROR;
  }
  static void closeEntry(uint32_t s, CioStatus* status) {
    if (Channel* c = at(s)) c->inbox->receive = nullptr;
    *status = CIO_OK;
  }

  // The whole buffer, waiting a short time for room when the line is full (a peer that does not
  // read must not stop the unit; its bytes are dropped). Any other failure is a loss, which the
  // thread takes up.
  bool writeAll(const uint8_t* p, uint32_t length) {
    std::lock_guard<std::mutex> lock(fdMutex);
    if (fd < 0 || writeLost) return false;
    uint32_t done = 0;
    while (done < length) {
      const ssize_t n = ::write(fd, p + done, length - done);
      if (n > 0) {
        done += static_cast<uint32_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        pollfd w{fd, POLLOUT, 0};
        const int r = ::poll(&w, 1, kWriteRoomMs);
        if (r > 0 && !(w.revents & (POLLHUP | POLLERR | POLLNVAL))) continue;
        if (r == 0) return false;  // full: the bytes are dropped, the line stays
        writeError = "hung up";
      } else {
        writeError = n < 0 ? std::strerror(errno) : "nothing written";
      }
      writeLost = true;
      return false;
    }
    return true;
  }

  // Opens the path and sets the line; -1 and `error` when it does not open.
  int openPath(std::string& error) {
    const int f = ::open(binding.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (f < 0) {
      error = std::strerror(errno);
      return -1;
    }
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
    return f;
  }

  void setFd(int f) {
    std::lock_guard<std::mutex> lock(fdMutex);
    fd = f;
    writeLost = false;
    writeError.clear();
  }

  void lose(const std::string& reason, std::string& backlog) {
    {
      std::lock_guard<std::mutex> lock(fdMutex);
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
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
  }

  // The channel that holds the device behind `f` already, or nullptr (then it is this one's).
  const Channel* claimDevice(int f) {
    struct stat st {};
    if (::fstat(f, &st) != 0) return nullptr;
    const bool chr = S_ISCHR(st.st_mode);
    const Identity mine{chr ? st.st_rdev : st.st_dev, chr ? 0 : st.st_ino};
    std::lock_guard<std::mutex> lock(identityMutex);
    for (const auto& other : owner->channels_)
      if (other.get() != this && other->identity && other->identity->dev == mine.dev &&
          other->identity->ino == mine.ino)
        return other.get();
    identity = mine;
    return nullptr;
  }

  // A path that opened: refused when another channel has its device, else the channel's line.
  bool attach(int f) {
    if (const Channel* first = claimDevice(f)) {
      owner->say("device " + binding.name + ": " + binding.path + " is already bound to " + first->binding.name +
                 "; " + binding.name + " stays unbound");
      ::close(f);
      return false;
    }
    if (!terminal)
      owner->say("device " + binding.name + ": " + binding.path +
                 " is not a terminal; bound as it is, without line settings");
    setFd(f);
    std::lock_guard<std::mutex> lock(statsMutex);
    stats.open = true;
    ++stats.opens;
    return true;
  }

  void tryReopen() {
    std::string error;
    const int f = openPath(error);
    if (f < 0) return;
    const bool first = !opened;
    if (first) {
      // Not there at power-on, there now.
      if (!attach(f)) {
        refused = true;
        return;
      }
      opened = true;
      owner->say("device " + binding.name + ": " + binding.path + " is there now");
    } else {
      setFd(f);
      std::lock_guard<std::mutex> lock(statsMutex);
      stats.open = true;
      ++stats.opens;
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
    bool atEnd = false;        // a regular file read to its end
    auto lostAt = last;
    uint8_t buffer[1024];
    while (!stopping) {
      const auto now = Clock::now();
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
        } else {
          std::this_thread::sleep_for(std::chrono::milliseconds(kReaderPollMs));
          continue;
        }
      }
      if (writeLost) {
        std::string reason;
        {
          std::lock_guard<std::mutex> lock(fdMutex);
          reason = "write failed: " + writeError;
        }
        lose(reason, backlog);
        lostAt = Clock::now();
        continue;
      }
      // The line's pace: the tokens grow at the line rate up to one backlog.
      tokens = std::min<double>(kBacklog, tokens + std::chrono::duration<double>(now - last).count() * bytesPerSecond);
      last = now;
      handOn(backlog, tokens);
      if (now - windowStart >= kReadWindow) {
        windowStart = now;
        windowRead = 0;
      }
      const bool mayRead = windowRead < kReadPerWindow && !atEnd;
      int f;
      {
        std::lock_guard<std::mutex> lock(fdMutex);
        f = fd;
      }
      pollfd p{f, static_cast<short>(mayRead ? POLLIN : 0), 0};
      const int r = ::poll(&p, 1, kReaderPollMs);
      if (r <= 0) continue;
      if ((p.revents & POLLIN) && mayRead) {
        const ssize_t n = ::read(f, buffer, std::min<size_t>(sizeof buffer, kReadPerWindow - windowRead));
        if (n > 0) {
          windowRead += static_cast<uint32_t>(n);
          const size_t room = kBacklog - std::min<size_t>(backlog.size(), kBacklog);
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
          // A file or a device that is no terminal, read to its end, gives nothing more; opening
          // it again would only give the same. Its writes still go.
          atEnd = true;
          owner->say("device " + binding.name + ": end of input from " + binding.path + "; nothing more is read");
          continue;
        }
        lose(n == 0 ? std::string("end of input") : std::string(std::strerror(errno)), backlog);
        lostAt = Clock::now();
        continue;
      }
      if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
        lose("hung up", backlog);
        lostAt = Clock::now();
      }
    }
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
    : report_(std::move(report)), bindings_(std::move(bindings)) {}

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
    std::string error;
    const int f = c->openPath(error);
    if (f >= 0 && !c->attach(f)) continue;  // one device serves one channel
    if (f < 0) {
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
