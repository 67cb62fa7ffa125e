// The unit's visible screen as the host sees it: the last composed 320 x 240 frame (one palette
// index per pixel, row 0 at the top). The firmware's display refresh publishes each frame here;
// the window and the test driver take copies under the frame lock, so neither ever reads a frame
// that is half written.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>

namespace rt {

constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 240;
constexpr int kScreenPixels = kScreenWidth * kScreenHeight;

using Frame = std::array<uint8_t, kScreenPixels>;

class Screen {
 public:
  // Copies a composed frame in and, when it differs from the last one, tells the host
  // (invalidate handler) to repaint.
  void publish(const uint8_t* pixels);
  // Copies the last published frame out.
  void snapshot(uint8_t* out) const;
  Frame snapshot() const;
  // Number of frames published so far.
  uint64_t frames() const;
  // Called after every publish that changed the frame, on the publishing (firmware) thread; it
  // must not block for long.
  void setInvalidateHandler(std::function<void()> handler);
  // Back to a black screen with no handler.
  void reset();

 private:
  mutable std::mutex lock_;
  Frame pixels_{};
  uint64_t frames_ = 0;
  std::function<void()> onInvalidate_;
};

// The one screen of the unit.
Screen& screen();

}  // namespace rt
