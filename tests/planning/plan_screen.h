// A flight plan page's drawing context for the tests: 220 x 217 pixels with a shown and a draw
// buffer, read back with the screen text finder (context coordinates) and written out as a PNG
// file to look at.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "driver/png_writer.h"
#include "driver/text_finder.h"
#include "graphics/context.h"
#include "graphics/palette.h"
#include "graphics/text.h"

namespace plantest {

constexpr int kCtxW = 220, kCtxH = 217;

struct PlanScreen {
  std::vector<uint8_t> a = std::vector<uint8_t>(kCtxW * kCtxH, 0);
  std::vector<uint8_t> b = std::vector<uint8_t>(kCtxW * kCtxH, 0);
  gfx::DrawContext ctx{};

  PlanScreen() {
    ctx.shown = a.data();
    ctx.draw = b.data();
    ctx.width = kCtxW;
    ctx.height = kCtxH;
    ctx.flags = gfx::kCtxClip;
  }
  void clear() {
    std::fill(a.begin(), a.end(), 0);
    std::fill(b.begin(), b.end(), 0);
  }
  // The picture presented last (shown) or being drawn.
  const uint8_t* pixels(bool shown) const { return shown ? ctx.shown : ctx.draw; }
  uint8_t at(int x, int y, bool shown = false) const { return pixels(shown)[y * kCtxW + x]; }

  rt::Frame frame(bool shown) const {
    rt::Frame f{};
    for (int y = 0; y < kCtxH; ++y) std::memcpy(f.data() + y * rt::kScreenWidth, pixels(shown) + y * kCtxW, kCtxW);
    return f;
  }
  std::optional<sim::TextHit> find(const std::string& text, bool shown = false) const {
    return sim::findText(frame(shown), text);
  }
  std::string texts(bool shown = false) const { return sim::describeScreenTexts(frame(shown)); }

  // Whether glyph c of font `font` is drawn in colour `colour` with its cell's top-left at (x, y).
  bool glyphAt(int x, int y, char c, int font, uint8_t colour, bool shown = false) const {
    gfx::TextStyle s;
    s.font = static_cast<uint8_t>(font);
    s.colour = colour;
    const int h = gfx::FontHeight(&s);
    gfx::DrawContext ref{};
    if (!gfx::CtxAlloc(32, h, &ref)) return false;
    gfx::DrawGlyph(&ref, 0, 0, static_cast<unsigned char>(c), &s, 0);
    bool ok = true, inked = false;
    for (int j = 0; j < h && ok; ++j)
      for (int i = 0; i < 32; ++i) {
        const uint8_t want = ref.draw[j * 32 + i];
        if (!want) continue;
        inked = true;
        if (x + i >= kCtxW || y + j >= kCtxH || at(x + i, y + j, shown) != want) ok = false;
      }
    gfx::CtxFree(&ref);
    return ok && inked;
  }

  // Writes the picture into the test output folder (for a person to look at).
  void writePng(const std::string& name, bool shown = false) const {
    const auto file = std::filesystem::path(testing::TempDir()) / name;
    EXPECT_EQ(sim::writeIndexedPng(file, pixels(shown), kCtxW, kCtxH, gfx::Palette()), "");
  }
};

}  // namespace plantest
