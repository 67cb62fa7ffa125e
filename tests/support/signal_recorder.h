// Records the signals sent between processes of the running unit (through the runtime's signal
// tap): number, sender, destination, time and the first payload bytes. One recorder at a time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

#include "runtime/port/scheduler.h"
#include "runtime/sdl.h"

namespace testsupport {

struct SentSignal {
  uint32_t signal;
  rt::ProcessId from, to;
  uint64_t timeMs;
  std::vector<uint8_t> payload;  // from offset 10, at most kKeep bytes
  std::vector<uint8_t> tail;     // the signal's last bytes (at most 4), e.g. 216's active leg
};

class SignalRecorder {
 public:
  static constexpr uint32_t kKeep = 64;
  SignalRecorder() {
    instance() = this;
    rt::g2s_set_tap(&SignalRecorder::tap);
  }
  ~SignalRecorder() {
    rt::g2s_set_tap(nullptr);
    instance() = nullptr;
  }
  SignalRecorder(const SignalRecorder&) = delete;
  SignalRecorder& operator=(const SignalRecorder&) = delete;

  // The signals of that number sent to processes of that type (0: any), oldest first.
  std::vector<SentSignal> sent(uint32_t signal, uint32_t toType = 0) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<SentSignal> out;
    for (const SentSignal& s : log_)
      if (s.signal == signal && (toType == 0 || rt::processType(s.to) == toType)) out.push_back(s);
    return out;
  }
  // Every signal sent to processes of that type, oldest first.
  std::vector<SentSignal> sentTo(uint32_t toType) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<SentSignal> out;
    for (const SentSignal& s : log_)
      if (rt::processType(s.to) == toType) out.push_back(s);
    return out;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.clear();
  }

 private:
  static SignalRecorder*& instance() {
    static SignalRecorder* r = nullptr;
    return r;
  }
  static void tap(const uint8_t* s, uint32_t size, rt::ProcessId to) {
    SignalRecorder* r = instance();
    if (!r) return;
    SentSignal e{rt::sigNumber(s), rt::sigSender(s), to, rt::sched() ? rt::sched()->nowMs() : 0, {}, {}};
    if (size > rt::kSignalHeader) {
      e.payload.assign(s + rt::kSignalHeader, s + rt::kSignalHeader + std::min(size - rt::kSignalHeader, kKeep));
      e.tail.assign(s + size - std::min(size - rt::kSignalHeader, 4u), s + size);
    }
    std::lock_guard<std::mutex> lock(r->mutex_);
    r->log_.push_back(std::move(e));
  }
  mutable std::mutex mutex_;
  std::vector<SentSignal> log_;
};

}  // namespace testsupport
