// A serial character device of the unit bound to a pseudo-terminal, for tests that put a peer (a
// radio, a receiver) on the other end. The unit's side is the pty's slave, raw, 8 bits: the
// driver's write entry writes there, and a reader thread hands every byte that arrives to the
// receive callback given at open, under the processor (as an interrupt of the scheduler). The test
// holds the master: send() writes bytes as the peer and waits until the reader has handed them
// on (they reach the firmware at its next switch point, i.e. with the next advance of the virtual
// clock); receive() reads what the unit wrote, with a time-out. What the unit writes while nobody
// reads is kept up to the pty's buffer and dropped past it, as on a serial line.
//
// Register with registerDriver() from FirmwareOptions::registerDevices (after the unit's own
// drivers) or after cioInit in a module test. At most kMaxDevices devices exist at a time.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runtime/cio.h"
#include "runtime/port/scheduler.h"
#include "support/pty.h"

namespace testsupport {

// Reads from `fd` until `count` bytes are there or no byte comes for `timeoutMs`.
inline std::string ReadFor(int fd, size_t count, int timeoutMs) {
  std::string out;
  while (out.size() < count) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) break;
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, count - out.size()));
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

class PtyDevice {
 public:
  static constexpr int kMaxDevices = 8;

  explicit PtyDevice(std::string name) : name_(std::move(name)) {
    std::string slavePath;
    master_ = OpenPtyMaster(O_CLOEXEC, &slavePath);
    // The unit's side never blocks: a write that finds the line full (a peer that stopped
    // reading) fails as CIO_WRITE_ERROR instead of stopping the unit's scheduler.
    slave_ = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (slave_ < 0) throw std::runtime_error("cannot open the pty's slave");
    MakeRaw(slave_);
    claimSlot();
  }
  // The unit's side is `fd`, an open serial line or pty end that the device takes over (raw,
  // 8 bits); there is no peer side here: the peer is whatever holds the line's other end, e.g. a
  // second unit in another process. send(), receive() and drain() are not for such a device.
  PtyDevice(std::string name, int fd) : name_(std::move(name)), slave_(fd) {
    termios t{};
    if (::tcgetattr(slave_, &t) == 0) {
      ::cfmakeraw(&t);
      ::tcsetattr(slave_, TCSANOW, &t);
    }
    claimSlot();
  }
  ~PtyDevice() {
    stopReader();
    slots()[slot_] = nullptr;
    ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }
  PtyDevice(const PtyDevice&) = delete;
  PtyDevice& operator=(const PtyDevice&) = delete;

  rt::CioStatus registerDriver() {
    return rt::cioRegisterDriver(name_.c_str(), static_cast<uint32_t>(slot_), &PtyDevice::open, nullptr, nullptr,
                                 nullptr, &PtyDevice::write, &PtyDevice::close);
  }

  // The peer writes; returns once the reader has handed every byte to the unit (false when it did
  // not within the time-out, e.g. because the device was never opened).
  bool send(const std::string& bytes, int timeoutMs = 5000) {
    uint64_t target;
    {
      std::lock_guard<std::mutex> lk(m_);
      target = handed_ + bytes.size();
    }
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    std::unique_lock<std::mutex> lk(m_);
    return cv_.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return handed_ >= target; });
  }

  // What the unit wrote: reads until `count` bytes are there or no byte comes for `timeoutMs`.
  std::string receive(size_t count, int timeoutMs = 2000) { return ReadFor(master_, count, timeoutMs); }
  // Everything the unit has written so far (waits `quietMs` for the line to go quiet).
  std::string drain(int quietMs = 50) { return receive(static_cast<size_t>(-1) / 2, quietMs); }

  bool opened() const { return receiveCallback_ != nullptr; }
  // Stops handing bytes to the unit; call before the unit's scheduler goes away.
  void stop() { stopReader(); }
  const std::string& name() const { return name_; }
  // The peer's end of the pseudo-terminal (for handing it to a peer in another process).
  int masterFd() const { return master_; }

 private:
  void claimSlot() {
    for (int i = 0; i < kMaxDevices; ++i) {
      if (!slots()[i]) {
        slots()[i] = this;
        slot_ = i;
        break;
      }
    }
    if (slot_ < 0) throw std::runtime_error("too many pty devices");
  }
  static std::array<PtyDevice*, kMaxDevices>& slots() {
    static std::array<PtyDevice*, kMaxDevices> s{};
    return s;
  }
  static PtyDevice* at(uint32_t slot) { return slot < kMaxDevices ? slots()[slot] : nullptr; }

  static uint32_t open(uint32_t slot, rt::CioReceiveCallback receive, rt::CioStatus* status) {
    PtyDevice* d = at(slot);
    if (!d) {
      *status = rt::CIO_OPEN_ERROR;
      return 0;
    }
    d->receiveCallback_ = receive;
    if (receive && !d->reader_.joinable()) d->startReader();
    *status = rt::CIO_OK;
    return slot;
  }
  static void write(uint32_t slot, const void* buffer, uint32_t length, rt::CioStatus* status) {
    PtyDevice* d = at(slot);
    const ssize_t n = d ? ::write(d->slave_, buffer, length) : -1;
    *status = n == static_cast<ssize_t>(length) ? rt::CIO_OK : rt::CIO_WRITE_ERROR;
  }
  static void close(uint32_t slot, rt::CioStatus* status) {
    if (PtyDevice* d = at(slot)) d->receiveCallback_ = nullptr;
    *status = rt::CIO_OK;
  }

  void startReader() {
    stop_ = false;
    reader_ = std::thread([this] {
      while (!stop_) {
        pollfd p{slave_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        uint8_t buffer[256];
        const ssize_t n = ::read(slave_, buffer, sizeof buffer);
        if (n <= 0) continue;
        std::vector<uint8_t> bytes(buffer, buffer + n);
        rt::CioReceiveCallback cb = receiveCallback_;
        rt::Scheduler* s = rt::sched();
        if (cb && s) s->interrupt([cb, bytes] { cb(bytes.data(), static_cast<int>(bytes.size()), 0); });
        {
          std::lock_guard<std::mutex> lk(m_);
          handed_ += bytes.size();
        }
        cv_.notify_all();
      }
    });
  }
  void stopReader() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
  }

  std::string name_;
  int master_ = -1, slave_ = -1, slot_ = -1;
  std::atomic<rt::CioReceiveCallback> receiveCallback_{nullptr};
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::mutex m_;
  std::condition_variable cv_;
  uint64_t handed_ = 0;
};

}  // namespace testsupport
