/*
 * Hands frames between threads as whole copies under one mutex.
 */
#include "runtime/port/screen.h"

#include <cstring>

namespace rt {

void Screen::publish(const uint8_t* pixels) {
  std::function<void()> handler;
  {
    std::lock_guard lk(lock_);
    // Counts unchanged frames too; the first after a reset skips the comparison, so even an
    // all-zero one reaches the handler.
    ++frames_;
    // An unchanged frame needs no repaint of the window.
    if (frames_ > 1 && std::memcmp(pixels_.data(), pixels, pixels_.size()) == 0) return;
    std::memcpy(pixels_.data(), pixels, pixels_.size());
    // Copied to run after the lock is released, so the handler can call snapshot() without
    // deadlock.
    handler = onInvalidate_;
  }
  if (handler) handler();
}

void Screen::snapshot(uint8_t* out) const {
  std::lock_guard lk(lock_);
  std::memcpy(out, pixels_.data(), pixels_.size());
}

Frame Screen::snapshot() const {
  std::lock_guard lk(lock_);
  return pixels_;
}

uint64_t Screen::frames() const {
  std::lock_guard lk(lock_);
  return frames_;
}

void Screen::setInvalidateHandler(std::function<void()> handler) {
  std::lock_guard lk(lock_);
  onInvalidate_ = std::move(handler);
}

// A publish() already past its locked block may still call the old handler afterwards.
void Screen::reset() {
  std::lock_guard lk(lock_);
  pixels_.fill(0);
  frames_ = 0;
  onInvalidate_ = nullptr;
}

Screen& screen() {
  static Screen s;
  return s;
}

}  // namespace rt
