#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace gfx {

// The lit pixels of a small image (a glyph, a symbol) as words of eight pixels along its rows:
// where a pixel is lit, the mask's byte is 0xFF and the level's byte is the image's value. A
// word is written as one read and one write of eight pixels, the pixels not lit written back as
// they were, so the result is the same as writing the lit pixels one by one.
struct InkWord {
  uint16_t row = 0;     // within the image
  uint16_t column = 0;  // within the image, a multiple of eight
  uint64_t mask = 0;
  uint64_t level = 0;
};

struct InkWords {
  std::vector<InkWord> words;
  int span = 0;  // the columns a write reaches from the image's left edge (whole words)
  uint8_t maxLevel = 0;  // the highest value of a lit pixel
};

// The words of the image of `width` x `rows` pixels at `image`, rows `pitch` apart; words
// without a lit pixel are left out.
inline void MakeInkWords(const uint8_t* image, std::size_t pitch, int rows, int width, InkWords* out) {
  out->words.clear();
  out->span = (width + 7) / 8 * 8;
  out->maxLevel = 0;
  for (int r = 0; r < rows; ++r) {
    const uint8_t* src = image + static_cast<std::size_t>(r) * pitch;
    for (int c = 0; c < width; c += 8) {
      InkWord w;
      w.row = static_cast<uint16_t>(r);
      w.column = static_cast<uint16_t>(c);
      for (int k = 0; k < 8 && c + k < width; ++k) {
        const uint8_t v = src[c + k];
        if (!v) continue;
        w.mask |= uint64_t{0xFF} << (8 * k);
        w.level |= uint64_t{v} << (8 * k);
        if (v > out->maxLevel) out->maxLevel = v;
      }
      if (w.mask) out->words.push_back(w);
    }
  }
}

// Byte by byte, without carries between the bytes: a + b and a - b, each modulo 256.
constexpr uint64_t kInkLow7 = 0x7F7F7F7F7F7F7F7Full, kInkHigh = 0x8080808080808080ull;
inline uint64_t BytewiseAdd(uint64_t a, uint64_t b) { return ((a & kInkLow7) + (b & kInkLow7)) ^ ((a ^ b) & kInkHigh); }
inline uint64_t BytewiseSub(uint64_t a, uint64_t b) { return ((a | kInkHigh) - (b & kInkLow7)) ^ ((a ^ ~b) & kInkHigh); }

// Writes base + level (or base - level) at each lit pixel of the image whose top-left pixel is
// `at`, in a buffer of rows `pitch` apart. The caller makes sure that `span` columns from `at`
// lie inside the buffer on every row of the image.
inline void WriteInkWords(uint8_t* at, std::size_t pitch, const InkWords& ink, uint8_t base, bool subtract) {
  const uint64_t bases = uint64_t{base} * 0x0101010101010101ull;
  auto write = [&](auto value) {
    for (const InkWord& w : ink.words) {
      uint8_t* p = at + w.row * pitch + w.column;
      uint64_t d;
      std::memcpy(&d, p, sizeof d);
      d = (d & ~w.mask) | (value(w.level) & w.mask);
      std::memcpy(p, &d, sizeof d);
    }
  };
  // Where no byte's sum passes 255 (no difference falls below 0), no carry (borrow) crosses into
  // the next byte: the word's own sum is the bytewise one.
  if (subtract) {
    if (base >= ink.maxLevel)
      write([bases](uint64_t level) { return bases - level; });
    else
      write([bases](uint64_t level) { return BytewiseSub(bases, level); });
  } else {
    if (base <= 255 - ink.maxLevel)
      write([bases](uint64_t level) { return bases + level; });
    else
      write([bases](uint64_t level) { return BytewiseAdd(bases, level); });
  }
}

}  // namespace gfx
