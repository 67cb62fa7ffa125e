// A layer of the own map kept between pictures: what it was drawn from (a key of bytes), the
// context's pixels before it was drawn (or the name of what the context held) and after. Drawn
// again from the same key onto the same pixels it would leave the same pixels, so they are copied
// instead.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/context.h"

namespace map {

// Appends the bytes of a value to a key.
inline void AppendKeyBytes(std::vector<uint8_t>& key, const void* p, std::size_t n) {
  if (n == 0) return;
  const std::size_t at = key.size();
  key.resize(at + n);
  std::memcpy(key.data() + at, p, n);
}
template <typename T>
void AppendKey(std::vector<uint8_t>& key, const T& v) {
  AppendKeyBytes(key, &v, sizeof v);
}

// What the own map context's drawing buffer holds while its picture is drawn, named by a number
// (0: not known): the picture sets it when it clears the buffer (MapClearedContent), each kept
// layer passes on what it left, and the picture sets it back to 0 when done. A layer drawn onto
// content of a known name needs no copy of the pixels beneath it to know them again. Each unit in
// a process draws on its own thread, so each thread has its own.
inline uint64_t& MapDrawContent() {
  thread_local uint64_t content = 0;
  return content;
}
// The name of a buffer of width x height filled with one colour: unlike any a layer gives.
inline uint64_t MapClearedContent(uint8_t colour, int width, int height) {
  return (uint64_t{1} << 63) | (uint64_t{colour} << 48) | (static_cast<uint64_t>(width & 0xFFFFFF) << 24) |
         static_cast<uint64_t>(height & 0xFFFFFF);
}

class LayerCache {
 public:
  // The key of the picture being drawn, emptied; kept between pictures, it stops growing.
  std::vector<uint8_t>& newKey() {
    scratch_.clear();
    return scratch_;
  }
  // True when the layer of newKey()'s bytes was drawn onto these very pixels: ctx then holds what
  // drawing it would leave. Otherwise the pixels are noted, to be drawn on and kept. `content`
  // names what ctx holds (0: not known, the pixels are compared).
  bool restore(gfx::DrawContext* ctx, uint64_t content = 0) {
    const std::size_t pixels = size(ctx);
    const bool same = valid_ && ctx_ == ctx && after_.size() == pixels && key_ == scratch_;
    if (content != 0) {
      if (same && beforeContent_ == content) {
        std::memcpy(ctx->draw, after_.data(), pixels);
        return true;
      }
      valid_ = false;
      beforeContent_ = content;
      before_.clear();
      return false;
    }
    if (same && beforeContent_ == 0 && before_.size() == pixels &&
        std::memcmp(before_.data(), ctx->draw, pixels) == 0) {
      std::memcpy(ctx->draw, after_.data(), pixels);
      return true;
    }
    valid_ = false;
    beforeContent_ = 0;
    before_.assign(ctx->draw, ctx->draw + pixels);
    return false;
  }
  // After a restore() that said false and the layer drawn: keeps what it drew.
  void keep(gfx::DrawContext* ctx) {
    after_.assign(ctx->draw, ctx->draw + size(ctx));
    key_.swap(scratch_);
    ctx_ = ctx;
    valid_ = true;
    afterContent_ = nextContent();
  }
  // The name of what the layer left in the context (after a restore() or keep()).
  uint64_t afterContent() const { return valid_ ? afterContent_ : 0; }

 private:
  static std::size_t size(const gfx::DrawContext* ctx) {
    return static_cast<std::size_t>(ctx->width) * static_cast<std::size_t>(ctx->height);
  }
  // Never the same twice in the process, whichever thread draws and however often a unit is
  // switched on again, so a name kept from an earlier drawing can never match a new one.
  static uint64_t nextContent() {
    static std::atomic<uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  bool valid_ = false;
  const gfx::DrawContext* ctx_ = nullptr;
  uint64_t beforeContent_ = 0, afterContent_ = 0;
  std::vector<uint8_t> key_, scratch_, before_, after_;
};

}  // namespace map
