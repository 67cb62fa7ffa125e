// A layer of the own map kept between pictures: what it was drawn from (a key of bytes) and the
// context's pixels before and after it was drawn. Drawn again from the same key onto the same
// pixels it would leave the same pixels, so they are copied instead.
#pragma once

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

class LayerCache {
 public:
  // The key of the picture being drawn, emptied; kept between pictures, it stops growing.
  std::vector<uint8_t>& newKey() {
    scratch_.clear();
    return scratch_;
  }
  // True when the layer of newKey()'s bytes was drawn onto these very pixels: ctx then holds what
  // drawing it would leave. Otherwise the pixels are noted, to be drawn on and kept.
  bool restore(gfx::DrawContext* ctx) {
    const std::size_t pixels = size(ctx);
    if (valid_ && ctx_ == ctx && key_ == scratch_ && before_.size() == pixels &&
        std::memcmp(before_.data(), ctx->draw, pixels) == 0) {
      std::memcpy(ctx->draw, after_.data(), pixels);
      return true;
    }
    valid_ = false;
    before_.assign(ctx->draw, ctx->draw + pixels);
    return false;
  }
  // After a restore() that said false and the layer drawn: keeps what it drew.
  void keep(gfx::DrawContext* ctx) {
    after_.assign(ctx->draw, ctx->draw + size(ctx));
    key_.swap(scratch_);
    ctx_ = ctx;
    valid_ = true;
  }

 private:
  static std::size_t size(const gfx::DrawContext* ctx) {
    return static_cast<std::size_t>(ctx->width) * static_cast<std::size_t>(ctx->height);
  }
  bool valid_ = false;
  const gfx::DrawContext* ctx_ = nullptr;
  std::vector<uint8_t> key_, scratch_, before_, after_;
};

}  // namespace map
