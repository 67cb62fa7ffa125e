// A small drawing context of a test's own, cleared to 0, whose pixels are read back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "graphics/context.h"

namespace testsupport {

struct Canvas {
  Canvas(int w, int h) { EXPECT_EQ(gfx::CtxAlloc(w, h, &ctx), 1); }
  ~Canvas() { gfx::CtxFree(&ctx); }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  uint8_t at(int x, int y) const { return ctx.draw[y * ctx.width + x]; }
  std::vector<uint8_t> pixels() const { return std::vector<uint8_t>(ctx.draw, ctx.draw + ctx.width * ctx.height); }
  // How many pixels are not 0.
  int drawn() const {
    return static_cast<int>(std::count_if(ctx.draw, ctx.draw + ctx.width * ctx.height, [](uint8_t p) { return p; }));
  }
  gfx::DrawContext ctx{};
};

}  // namespace testsupport
