#include "graphics/ink_words.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// A small image's lit pixels written as words give, at every base and in both directions, what
// writing each lit pixel alone gives (base + value or base - value, modulo 256), and leave every
// other pixel as it was: images of the fonts' and symbols' levels (1 to 3) and of high ones,
// whose sums pass 255 or whose differences fall below 0 for some bases.
TEST(InkWords, WordsWriteWhatEachLitPixelAloneWould) {
  constexpr int kW = 13, kRows = 3, kPitch = 32;
  const std::vector<std::vector<uint8_t>> images = {
      {1, 2, 3, 0, 1, 0, 0, 3, 3, 2, 0, 1, 2,  //
       0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3,  //
       2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2},
      {200, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255,  //
       0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,      //
       7, 0, 0, 0, 0, 0, 0, 0, 128, 0, 0, 0, 0}};
  for (const std::vector<uint8_t>& image : images) {
    gfx::InkWords ink;
    gfx::MakeInkWords(image.data(), kW, kRows, kW, &ink);
    ASSERT_FALSE(ink.words.empty());
    for (int base = 0; base < 256; ++base)
      for (const bool subtract : {false, true}) {
        std::vector<uint8_t> buffer(kPitch * (kRows + 1)), expected;
        for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<uint8_t>(i * 37 + 11);
        expected = buffer;
        for (int r = 0; r < kRows; ++r)
          for (int c = 0; c < kW; ++c)
            if (const uint8_t v = image[static_cast<size_t>(r * kW + c)])
              expected[static_cast<size_t>(r * kPitch + c)] = static_cast<uint8_t>(subtract ? base - v : base + v);
        gfx::WriteInkWords(buffer.data(), kPitch, ink, static_cast<uint8_t>(base), subtract);
        ASSERT_EQ(buffer, expected) << "base " << base << (subtract ? " subtracted" : " added") << ", highest level "
                                    << int{ink.maxLevel};
      }
  }
}

}  // namespace
