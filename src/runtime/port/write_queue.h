// The writes of the unit's that wait for a peer: whole writes in order, the first perhaps begun.
// Beyond its limit the oldest whole writes not yet begun are dropped (one begun goes out whole),
// and a peer that stopped taking them is said once, and said to read again once it has taken
// everything and the line has not been full for a second. Not locked: its holder locks around it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace rt {

class WriteQueue {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kReadingAgain = std::chrono::milliseconds(1000);

  // Adds a write; returns the bytes dropped to keep within `limit`.
  uint64_t push(const char* p, std::size_t length, std::size_t limit) {
    writes_.emplace_back(p, length);
    bytes_ += length;
    uint64_t dropped = 0;
    const std::size_t first = frontSent_ > 0 ? 1 : 0;
    while (bytes_ > limit && writes_.size() > first + 1) {
      dropped += writes_[first].size();
      bytes_ -= writes_[first].size();
      writes_.erase(writes_.begin() + static_cast<std::ptrdiff_t>(first));
    }
    if (dropped > 0) {
      fullAt_ = Clock::now();
      if (!stalled_) stalled_ = sayStalled_ = true;
    }
    return dropped;
  }

  // Hands `take(data, n)` what waits, in order, for as long as it takes bytes. It returns the
  // bytes taken, 0 when the line is full, or less than 0 when the line failed (then false).
  // `taken(n)` hears of each part taken.
  template <typename Take, typename Taken>
  bool send(Take take, Taken taken) {
    while (!writes_.empty()) {
      const std::string& front = writes_.front();
      const long n = take(front.data() + frontSent_, front.size() - frontSent_);
      if (n < 0) return false;
      if (n == 0) {
        fullAt_ = Clock::now();
        break;
      }
      frontSent_ += static_cast<std::size_t>(n);
      bytes_ -= static_cast<std::size_t>(n);
      taken(static_cast<uint64_t>(n));
      if (frontSent_ == front.size()) {
        writes_.pop_front();
        frontSent_ = 0;
      }
    }
    return true;
  }

  // True once after writes were dropped: the stall is to be said.
  bool takeStall() {
    if (!sayStalled_) return false;
    sayStalled_ = false;
    return true;
  }
  // True once when a peer said to stall has taken everything and the line has not been full for
  // kReadingAgain; a stall not said yet needs no recovery either.
  bool takeRecovery() {
    if (!stalled_ || !writes_.empty() || Clock::now() - fullAt_ < kReadingAgain) return false;
    stalled_ = false;
    if (sayStalled_) {
      sayStalled_ = false;
      return false;
    }
    return true;
  }

  // Everything dropped (the line closed), the stall forgotten.
  void clear() {
    writes_.clear();
    bytes_ = 0;
    frontSent_ = 0;
    stalled_ = sayStalled_ = false;
  }
  bool empty() const { return writes_.empty(); }
  std::size_t bytes() const { return bytes_; }

 private:
  std::deque<std::string> writes_;
  std::size_t bytes_ = 0;
  std::size_t frontSent_ = 0;
  bool stalled_ = false;     // writes dropped since the peer last took all
  bool sayStalled_ = false;  // ... not said yet
  Clock::time_point fullAt_; // the last drop, or the last time the line took nothing
};

}  // namespace rt
