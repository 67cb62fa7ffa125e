#include "runtime/port/bound_devices.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "runtime/device_config.h"
#include "runtime/port/profile.h"
#include "runtime/port/scheduler.h"
#include "runtime/port/serial_link.h"

namespace rt {

namespace {

constexpr char kSettingsSection[] = "Settings";
constexpr int kDefaultBaud = 9600;
// How often the reader looks whether it is to stop.
constexpr int kReaderPollMs = 20;
// How long a write may wait for room in the line before it counts as failed.
constexpr int kWriteRoomMs = 200;

}  // namespace

// One bound channel: its open path, the reader thread and the receive callback of the link
// that opened it. The driver's entry points find it by its number in `slots`.
struct BoundDevices::Channel {
  static constexpr int kMaxSlots = 8;
  static inline std::array<std::atomic<Channel*>, kMaxSlots> slots{};

  DeviceBinding binding;
  int fd = -1;
  int slot = -1;
  std::atomic<CioReceiveCallback> receive{nullptr};
  std::atomic<bool> stopping{false};
  std::thread reader;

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
    if (reader.joinable()) reader.join();
    if (slot >= 0) slots[slot] = nullptr;
    slot = -1;
    if (fd >= 0) ::close(fd);
    fd = -1;
    receive = nullptr;
  }

  static Channel* at(uint32_t s) { return s < kMaxSlots ? slots[s].load() : nullptr; }

  static uint32_t open(uint32_t s, CioReceiveCallback cb, CioStatus* status) {
    Channel* c = at(s);
    if (!c || c->fd < 0) {
      *status = CIO_OPEN_ERROR;
      return 0;
    }
    c->receive = cb;
    if (cb && !c->reader.joinable()) c->startReader();
    *status = CIO_OK;
    return s;
  }
  static void write(uint32_t s, const void* buffer, uint32_t length, CioStatus* status) {
    Channel* c = at(s);
    *status = c && c->writeAll(static_cast<const uint8_t*>(buffer), length) ? CIO_OK : CIO_WRITE_ERROR;
  }
  static void closeEntry(uint32_t s, CioStatus* status) {
    if (Channel* c = at(s)) c->receive = nullptr;
    *status = CIO_OK;
  }

  // The whole buffer, waiting a short time for room when the line is full (a peer that does not
  // read must not stop the unit).
  bool writeAll(const uint8_t* p, uint32_t length) {
    if (fd < 0) return false;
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
        if (::poll(&w, 1, kWriteRoomMs) > 0) continue;
      }
      return false;
    }
    return true;
  }

  void startReader() {
    stopping = false;
    reader = std::thread([this] {
      while (!stopping) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kReaderPollMs) <= 0) continue;
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
          // A pseudo-terminal whose other side is not open (yet) reports a hang-up: look again
          // a little later rather than spin.
          if (!(p.revents & POLLIN)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kReaderPollMs));
            continue;
          }
        }
        uint8_t buffer[256];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) {
          std::this_thread::sleep_for(std::chrono::milliseconds(kReaderPollMs));
          continue;
        }
        std::vector<uint8_t> bytes(buffer, buffer + n);
        CioReceiveCallback cb = receive;
        Scheduler* s = sched();
        if (cb && s) s->interrupt([cb, bytes] { cb(bytes.data(), static_cast<int>(bytes.size()), 0); });
      }
    });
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
    for (const DeviceBinding& b : given)
      if (b.name == name) path = b.path;  // the last one given counts
    if (!path && profile) path = profile->readString(kSettingsSection, deviceSettingKey(name));
    if (path && !path->empty()) out.push_back(DeviceBinding{std::string(name), *path});
  }
  return out;
}

BoundDevices::BoundDevices(std::vector<DeviceBinding> bindings, Report report)
    : report_(std::move(report)), bindings_(std::move(bindings)) {
  if (!report_) report_ = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
}

BoundDevices::~BoundDevices() { stop(); }

void BoundDevices::registerDrivers() {
  stop();
  for (const DeviceBinding& b : bindings_) {
    auto c = std::make_unique<Channel>();
    c->binding = b;
    c->fd = ::open(b.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (c->fd < 0) {
      report_("navsim: device " + b.name + ": cannot open " + b.path + ": " + std::strerror(errno));
      continue;
    }
    termios t{};
    if (::tcgetattr(c->fd, &t) == 0) {
      ::cfmakeraw(&t);
      t.c_cflag |= CLOCAL | CREAD;
      t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS);
      const int64_t baud = DeviceConfigFieldNumber(b.name, "Baud").value_or(kDefaultBaud);
      speed_t speed = baud > 0 && baud <= UINT32_MAX ? SerialSpeed(static_cast<uint32_t>(baud)) : 0;
      if (speed == 0) speed = B9600;
      ::cfsetispeed(&t, speed);
      ::cfsetospeed(&t, speed);
      ::tcsetattr(c->fd, TCSANOW, &t);
    }
    if (!c->claimSlot()) {
      report_("navsim: device " + b.name + ": too many bound devices");
      continue;
    }
    cioRegisterDriver(b.name.c_str(), static_cast<uint32_t>(c->slot), &Channel::open, nullptr, nullptr, nullptr,
                      &Channel::write, &Channel::closeEntry);
    channels_.push_back(std::move(c));
  }
}

void BoundDevices::stop() { channels_.clear(); }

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
