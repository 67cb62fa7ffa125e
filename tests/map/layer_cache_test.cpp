#include "map/layer_cache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A kept layer is restored only onto what it was drawn on: the same pixels, or, where the caller
// names what the context holds, the same name. A layer "drawn" here writes its key's byte over
// the first row and leaves the rest as it was.
TEST(LayerCache, ALayerIsRestoredOnlyOntoTheContentItWasDrawnOn) {
  constexpr int kW = 8, kH = 4;
  std::vector<uint8_t> buffer(kW * kH);
  gfx::DrawContext ctx;
  ctx.draw = buffer.data();
  ctx.width = kW;
  ctx.height = kH;
  map::LayerCache cache;
  // Fills the buffer with `under`, then draws or restores the layer of `key` onto it; true when
  // the layer was restored. Either way the buffer must end as drawing would leave it.
  auto picture = [&](uint8_t under, uint8_t key, uint64_t content) {
    std::memset(buffer.data(), under, buffer.size());
    cache.newKey().push_back(key);
    const bool restored = cache.restore(&ctx, content);
    if (!restored) {
      std::memset(buffer.data(), key, kW);
      cache.keep(&ctx);
    }
    std::vector<uint8_t> drawn(kW * kH, under);
    std::memset(drawn.data(), key, kW);
    EXPECT_EQ(buffer, drawn) << "under " << int{under} << ", key " << int{key} << ", content " << content;
    return restored;
  };
  const uint64_t grey = map::MapClearedContent(5, kW, kH), black = map::MapClearedContent(0, kW, kH);
  ASSERT_NE(grey, black);
  ASSERT_NE(grey, map::MapClearedContent(5, kW, kH + 1));

  EXPECT_FALSE(picture(5, 1, grey));
  const uint64_t first = cache.afterContent();
  EXPECT_NE(first, 0u);
  EXPECT_TRUE(picture(5, 1, grey)) << "the same key onto the same named content";
  EXPECT_EQ(cache.afterContent(), first) << "a restored layer leaves the content it kept";
  // Another name: the pixels beneath were not kept, so the layer is drawn anew (here onto other
  // pixels, which a restore would have overwritten).
  EXPECT_FALSE(picture(0, 1, black));
  EXPECT_NE(cache.afterContent(), first) << "a layer drawn anew names what it left anew";
  EXPECT_FALSE(picture(0, 2, black)) << "another key";
  // Unnamed content is compared by its pixels: a layer kept from named content has none to
  // compare, and is drawn anew; then kept by its pixels, it is restored onto the same ones only.
  EXPECT_FALSE(picture(0, 2, 0));
  EXPECT_TRUE(picture(0, 2, 0));
  EXPECT_FALSE(picture(7, 2, 0));
  EXPECT_FALSE(picture(7, 2, grey)) << "kept from pixels, the layer knows no name";
}

}  // namespace
