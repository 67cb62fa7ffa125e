/*
 * Checks the drawing contexts: the fixed table of screen areas with their buffers in video memory,
 * and the routines that draw, clip, copy and swap. Tests of the table run in a fixture that sets
 * up the video memory before the contexts and drops the contexts before the memory. Tests of
 * single routines draw into a small context of their own instead, laid over a byte vector, then
 * read back its pixels and the guard bytes around them. That context uses one buffer as both the
 * drawn and the shown one, so results can be read without a swap.
 */
#include "graphics/context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/artwork.h"
#include "graphics/display.h"
#include "runtime/port/hw.h"

namespace {

using namespace gfx;

class Context : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::videoMemAlloc(kVideoMemorySize);
    GfxContextsCreate();
  }
  void TearDown() override {
    ContextsReset();
    rt::videoMemFree();
  }
};

// A context whose buffer sits between guard bytes, to see any write outside it.
class Guarded {
 public:
  // The whole block is filled with the mark, then the middle is set to 0, so a count of any other
  // colour starts from nothing. The context points into this object's own bytes; a copy would
  // still point into the original's.
  Guarded(int w, int h, uint32_t flags) : mem_(kGuard + size_t(w) * h + kGuard, kMark) {
    ctx.width = w;
    ctx.height = h;
    ctx.flags = flags;
    ctx.draw = ctx.shown = mem_.data() + kGuard;
    std::fill(ctx.draw, ctx.draw + size_t(w) * h, 0);
  }
  bool guardsIntact() const {
    // Works out the end of the buffer from the context's present size, so a test must leave width
    // and height as they were made.
    const size_t n = size_t(ctx.width) * ctx.height;
    return std::all_of(mem_.begin(), mem_.begin() + kGuard, [](uint8_t b) { return b == kMark; }) &&
           std::all_of(mem_.begin() + kGuard + n, mem_.end(), [](uint8_t b) { return b == kMark; });
  }
  uint8_t at(int x, int y) const { return ctx.draw[y * ctx.width + x]; }
  int count(uint8_t colour) const {
    return int(std::count(ctx.draw, ctx.draw + size_t(ctx.width) * ctx.height, colour));
  }
  DrawContext ctx;

 private:
  // Writes further than this from the buffer go unseen; for a context 20 wide it covers more than
  // 200 rows on either side.
  static constexpr size_t kGuard = 4096;
  // A stray write of this same value would not be noticed, so the tests draw in other colours.
  static constexpr uint8_t kMark = 0xA5;
  std::vector<uint8_t> mem_;
};

// The third value is the colour, here 7. With mode 0 in the first place, as in the outline test,
// just the border is drawn.
constexpr DrawStyle kSolid7{kModeSolid, 1, 7, 0};

TEST_F(Context, TableHasTheFixedPlacesAndHiddenContexts) {
  struct Row {
    int index;
    const char* name;
    int x, y, w, h;
    uint32_t flags;
  };
  const Row rows[] = {
      {0, "map", 100, 0, 220, 196, 3},   {1, "nwcorner", 100, 0, 56, 34, 2}, {4, "secorner", 264, 162, 56, 34, 2},
      {8, "cdi", 0, 161, 100, 58, 2},    {10, "???", 1, 1, 98, 55, 2},       {15, "xpdr2", 298, 39, 22, 180, 2},
      {23, "infomap", 100, 0, 160, 217, 3}, {28, "func", 100, 219, 220, 21, 2}, {30, "rmenu", 209, 0, 110, 200, 2},
      {34, "msgannunc", 84, 220, 16, 19, 3}, {37, "startup", 100, 0, 220, 219, 2}, {39, "???", 260, 197, 60, 19, 2},
      {42, "debug", 0, 0, 320, 240, 2},
  };
  for (const Row& r : rows) {
    const DrawContext* c = CtxGet(r.index);
    EXPECT_STREQ(CtxName(r.index), r.name);
    EXPECT_EQ(c->x, r.x) << r.index;
    EXPECT_EQ(c->y, r.y) << r.index;
    EXPECT_EQ(c->width, r.w) << r.index;
    EXPECT_EQ(c->height, r.h) << r.index;
    EXPECT_EQ(c->flags, r.flags) << r.index;
  }
  // The radio windows' inner areas lie one pixel inside them.
  for (int outer : {CTX_COM, CTX_VOR, CTX_XPDR}) {
    const DrawContext* o = CtxGet(outer);
    const DrawContext* i = CtxGet(outer + 1);
    EXPECT_EQ(i->x, o->x + 1);
    EXPECT_EQ(i->y, o->y + 1);
    EXPECT_EQ(i->width, o->width - 2);
    EXPECT_EQ(i->height, o->height - 2);
  }
  for (int i = 0; i < kContexts; ++i) EXPECT_EQ(CtxGet(i)->visible, 0u) << i;
  // The indexes right outside the table on either side give null, not a neighbouring entry.
  EXPECT_EQ(CtxGet(-1), nullptr);
  EXPECT_EQ(CtxGet(kContexts), nullptr);
  EXPECT_EQ(CtxDebug(), CtxGet(CTX_DEBUG));
}

TEST_F(Context, BuffersLieApartInVideoMemoryExceptTheSharedOnes) {
  struct Range {
    const uint8_t* begin;
    const uint8_t* end;
    int index;
  };
  std::vector<Range> ranges;
  const uint8_t* vm = rt::videoMem();
  for (int i = 0; i < kContexts; ++i) {
    // Context 29 has no draw buffer, and 41 uses the buffers of 40, so it would count as an
    // overlap.
    if (i == CTX_29 || i == CTX_41) continue;
    const DrawContext* c = CtxGet(i);
    // The shared context changes its size with each lock, so its buffers are measured as the full
    // screen it can grow to.
    const size_t bytes = i == CTX_SHARED ? size_t(kFbPixels) : size_t(c->width) * c->height;
    ranges.push_back({c->shown, c->shown + bytes, i});
    // A context with one buffer for both roles is entered once; entered twice, it would overlap
    // itself.
    if (c->draw != c->shown) ranges.push_back({c->draw, c->draw + bytes, i});
  }
  for (const Range& r : ranges) {
    EXPECT_GE(r.begin, vm + kVideoContextsOffset) << r.index;
    EXPECT_LE(r.end, vm + kVideoImagesOffset) << r.index;
  }
  // Each pair is compared once. Two ranges are apart when one ends where the other begins or
  // before, so buffers may touch.
  for (size_t a = 0; a < ranges.size(); ++a)
    for (size_t b = a + 1; b < ranges.size(); ++b)
      EXPECT_TRUE(ranges[a].end <= ranges[b].begin || ranges[b].end <= ranges[a].begin)
          << ranges[a].index << " and " << ranges[b].index;
  EXPECT_EQ(CtxDebug()->shown, CtxDebug()->draw);
  EXPECT_EQ(CtxGet(CTX_29)->draw, nullptr);
}

TEST_F(Context, DrawingIntoContext40ChangesContext41) {
  DrawContext* c40 = CtxGet(CTX_40);
  DrawContext* c41 = CtxGet(CTX_41);
  // The pixel at column 12 of row 34 is then read through the other context, at 34 times its width
  // plus 12.
  CtxPutPixel(c40, 12, 34, 27);
  EXPECT_EQ(c41->draw[34 * c41->width + 12], 27);
  EXPECT_EQ(c41->shown, c40->shown);
}

TEST_F(Context, SwapTwiceRestoresRolesAndRestoreCopiesTheShownFrame) {
  DrawContext* c = CtxGet(CTX_NRST);
  uint8_t* shown = c->shown;
  uint8_t* draw = c->draw;
  CtxSwap(c);
  EXPECT_EQ(c->shown, draw);
  EXPECT_EQ(c->draw, shown);
  CtxSwap(c);
  EXPECT_EQ(c->shown, shown);
  EXPECT_EQ(c->draw, draw);

  // Puts 19 on show, then blackens the buffer that is now drawn into. The 19 found there
  // afterwards, in the first and the last pixel, can only have come from the shown frame.
  CtxClear(c, 19);
  CtxSwap(c);
  CtxClear(c, 0);
  CtxRestore(c);
  EXPECT_EQ(c->draw[0], 19);
  EXPECT_EQ(c->draw[c->width * c->height - 1], 19);
  CtxRestore(CtxDebug());  // one buffer for both: nothing to copy
}

TEST_F(Context, SharedContextTakesItsPlaceWithinAFullScreen) {
  DrawContext* s = CtxSharedLock(10, 20, 30, 40);
  EXPECT_EQ(s, CtxGet(CTX_SHARED));
  EXPECT_EQ(s->x, 10);
  EXPECT_EQ(s->y, 20);
  EXPECT_EQ(s->width, 30);
  EXPECT_EQ(s->height, 40);
  // Shown first, so that the check after the unlock proves that unlocking hides it.
  CtxShow(s);
  CtxSharedUnlock(s);
  EXPECT_EQ(s->visible, 0u);
  // Larger than the screen on both sides, so the size is cut to 320 by 240.
  s = CtxSharedLock(0, 0, 400, 300);
  EXPECT_EQ(s->width, 320);
  EXPECT_EQ(s->height, 240);
  CtxClear(s, 7);  // fills both full-screen buffers' worth without running over
  CtxSharedUnlock(s);
}

TEST_F(Context, MapTimerMovesUpWhenRaised) {
  MapTimerPlace(1);
  EXPECT_EQ(CtxGet(CTX_MAPTIMER)->y, 126);
  MapTimerPlace(0);
  EXPECT_EQ(CtxGet(CTX_MAPTIMER)->y, 138);
  EXPECT_EQ(CtxGet(CTX_MAPTIMER)->x, 278);
}

TEST(ContextPixels, PutPixelIsBoundedWhateverTheFlags) {
  Guarded g(10, 8, 0);
  // The first pair is spelled out because the type of the list is deduced from it. (10, 0) and (0,
  // 8) are the first places beyond the right and bottom edges, while (9, 7) below is the last
  // pixel and must be set.
  for (auto [x, y] : {std::pair{-1, 0}, {10, 0}, {0, -1}, {0, 8}, {-5, 20}}) CtxPutPixel(&g.ctx, x, y, 7);
  EXPECT_EQ(g.count(7), 0);
  CtxPutPixel(&g.ctx, 9, 7, 7);
  EXPECT_EQ(g.at(9, 7), 7);
  EXPECT_TRUE(g.guardsIntact());
}

// Rectangles in a clipping context (flags 1 pixel by pixel, 3 with row fills).
TEST(ContextFill, ClippingContextFillsToTheEdgeAndNothingOutside) {
  struct Case {
    // The second rectangle shows the rule: 6 wide from -3 covers columns -3 to 2, so columns 0 to
    // 2 remain. Starting at 0 with the full width would be wrong.
    int x, y, w, h;
    int x0, y0, x1, y1;  // expected filled area, end exclusive; x0 == x1 for none
  } cases[] = {
      {5, 4, 100, 100, 5, 4, 20, 10},  // past right and bottom: to the edge
      {-3, -2, 6, 5, 0, 0, 3, 3},      // partly left and above: moved to 0, shortened
      {-30, 2, 10, 3, 0, 0, 0, 0},     // wholly left
      {2, -20, 3, 10, 0, 0, 0, 0},     // wholly above
      {21, 0, 5, 5, 0, 0, 0, 0},       // wholly right
      {2, 3, 4, 2, 2, 3, 6, 5},        // inside
  };
  for (uint32_t flags : {1u, 3u}) {
    for (const Case& k : cases) {
      Guarded g(20, 10, flags);
      CtxFillRect(&g.ctx, k.x, k.y, k.w, k.h, kSolid7);
      for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
          const bool in = x >= k.x0 && x < k.x1 && y >= k.y0 && y < k.y1;
          // Looks at each pixel of the buffer, so both a missing and an extra one are found; the
          // ASSERT stops at the first wrong one.
          ASSERT_EQ(g.at(x, y), in ? 7 : 0) << "flags " << flags << " rect " << k.x << "," << k.y << " at " << x << "," << y;
        }
      EXPECT_TRUE(g.guardsIntact());
    }
  }
}

TEST(ContextFill, NonClippingContextsNeverWriteOutsideTheirBuffer) {
  for (uint32_t flags : {0u, 2u}) {
    Guarded g(20, 10, flags);
    // Covers the whole buffer and more, so exactly its 20 x 10 pixels take the colour. Each later
    // step uses a colour of its own and is counted at once, before the next can draw over it.
    CtxFillRect(&g.ctx, -5, -5, 100, 100, kSolid7);
    EXPECT_EQ(g.count(7), 200);
    // From (15, 8) only 5 columns and 2 rows are left before the edges.
    LcdFillRect(&g.ctx, 15, 8, 50, 50, 9);
    EXPECT_EQ(g.count(9), 5 * 2);
    CtxHLine(&g.ctx, -10, 3, 400, 11);
    EXPECT_EQ(g.count(11), 20);
    // Rows 10 and -1 are the first ones outside, so nothing is drawn there.
    CtxHLine(&g.ctx, 0, 10, 5, 12);
    CtxHLine(&g.ctx, 0, -1, 5, 12);
    EXPECT_EQ(g.count(12), 0);
    EXPECT_TRUE(g.guardsIntact());
  }
}

TEST(ContextFill, OutlineCoversWPlusOneByHPlusOne) {
  Guarded g(20, 12, 2);
  CtxFillRect(&g.ctx, 2, 3, 5, 4, DrawStyle{0, 1, 7, 0});
  int set = 0;
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 20; ++x) {
      // The corners are counted with the two upright sides; the level sides take just the columns
      // between them.
      const bool edge = (x == 2 || x == 7) ? (y >= 3 && y <= 7) : (x > 2 && x < 7 && (y == 3 || y == 7));
      EXPECT_EQ(g.at(x, y), edge ? 7 : 0) << x << "," << y;
      set += g.at(x, y) == 7;
    }
  // The outline is 6 wide and 5 high: 22 pixels for the four sides, less the 4 corners counted
  // twice, makes 18.
  EXPECT_EQ(set, 2 * (6 + 5) - 4);
}

TEST(ContextFill, HLineStopsBeforeItsEndColumn) {
  Guarded g(20, 4, 1);
  // The third number is an end column and not a length: 3 to 8 sets columns 3 to 7, five pixels.
  CtxHLine(&g.ctx, 3, 1, 8, 7);
  EXPECT_EQ(g.at(2, 1), 0);
  EXPECT_EQ(g.at(3, 1), 7);
  EXPECT_EQ(g.at(7, 1), 7);
  EXPECT_EQ(g.at(8, 1), 0);
  CtxHLine(&g.ctx, 8, 2, 8, 7);  // empty
  EXPECT_EQ(g.count(7), 5);
}

TEST_F(Context, FrameOfARadioWindowLeavesItsBottomRow) {
  DrawContext* com = CtxGet(CTX_COM);  // 100 x 57
  // A colour that the frame does not use, so an untouched pixel can be told from a drawn one.
  std::memset(com->draw, 50, size_t(com->width) * com->height);
  CtxFrame(com, 0, 3);
  auto at = [&](int x, int y) { return com->draw[y * com->width + x]; };
  for (int y = 0; y <= 55; ++y) {
    // The border is 68 plus the second argument of the frame call, as the 69 further down shows;
    // the last argument is the colour inside. Row 56, the lowest, keeps its 50.
    ASSERT_EQ(at(99, y), 68) << y;
    ASSERT_EQ(at(0, y), 68) << y;
  }
  for (int x = 0; x <= 98; ++x) ASSERT_EQ(at(x, 0), 68) << x;
  for (int x = 0; x < 100; ++x) ASSERT_EQ(at(x, 56), 50) << x;
  EXPECT_EQ(at(50, 30), 3);
  CtxFrame(com, 1, 3);
  EXPECT_EQ(at(99, 10), 69);
}

TEST(ContextCopy, BlitImageSkipsZerosAndStaysInside) {
  Guarded g(6, 4, 0);
  CtxFillRect(&g.ctx, 0, 0, 6, 4, DrawStyle{kModeSolid, 1, 9, 0});
  const uint8_t image[3 * 8] = {1, 0, 2, 0, 3, 0, 4, 5,  //
                                6, 6, 6, 6, 6, 6, 6, 6,  //
                                7, 7, 7, 7, 7, 7, 7, 7};
  CtxBlitImage(&g.ctx, image, 2, 3, 8);  // rows 2, 3 (the last row falls off), 6 columns
  EXPECT_EQ(g.at(0, 2), 1);
  EXPECT_EQ(g.at(1, 2), 9) << "image zero keeps what was there";
  EXPECT_EQ(g.at(4, 2), 3);
  EXPECT_EQ(g.at(5, 3), 6);
  EXPECT_EQ(g.at(0, 1), 9);
  // From row -2 the first two image rows fall above the buffer, and the third, made of sevens,
  // lands on row 0.
  CtxBlitImage(&g.ctx, image, -2, 3, 8);  // only the last image row lands, on row 0
  EXPECT_EQ(g.at(3, 0), 7);
  EXPECT_TRUE(g.guardsIntact());
}

// Rows wider than eight pixels go eight at a time: every byte value keeps or replaces its pixel
// on its own, also the values with the top bit set or clear and the tail after the last eight.
TEST(ContextCopy, BlitImageWideRowsSkipOnlyZeroBytes) {
  // Nineteen columns make two groups of eight and a tail of three.
  constexpr int kW = 19, kH = 3;
  Guarded g(kW, kH, 0);
  CtxFillRect(&g.ctx, 0, 0, kW, kH, DrawStyle{kModeSolid, 1, 9, 0});
  const uint8_t values[] = {0, 1, 0x7F, 0x80, 0xFF, 0, 0, 0x81, 0xFE, 0x40, 0};
  uint8_t image[kW * kH];
  // Steps of 7 through 11 values reach each of them before any repeats, so within a row the zeros
  // fall at changing places in the groups of eight.
  for (int i = 0; i < kW * kH; ++i) image[i] = values[(i * 7) % sizeof values];
  // The second row's first eight bytes: all zero but one.
  for (int i = kW; i < kW + 8; ++i) image[i] = i == kW + 5 ? 0x80 : 0;
  CtxBlitImage(&g.ctx, image, 0, kH, kW);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const uint8_t v = image[y * kW + x];
      // The background 9 is not among the values, so a kept pixel cannot be mistaken for a copied
      // one.
      ASSERT_EQ(g.at(x, y), v ? v : 9) << x << "," << y;
    }
  EXPECT_TRUE(g.guardsIntact());
}

TEST(ContextCopy, CopyRectMovesRowsOrSkipsZerosWithinBothBuffers) {
  Guarded src(8, 6, 0), dst(8, 6, 0);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) CtxPutPixel(&src.ctx, x, y, uint8_t((x + y) % 3 == 0 ? 0 : 10 * y + x));
  CtxFillRect(&dst.ctx, 0, 0, 8, 6, DrawStyle{kModeSolid, 1, 99, 0});

  // The numbers are the target corner (1, 2), then the end of the source area (5, 4), then its
  // start (2, 1). Source column 5 would land on target column 4, which must stay 99.
  CtxCopyRect(&dst.ctx, &src.ctx, 1, 2, 5, 4, 2, 1, 0);  // source columns 2..4, rows 1..3
  EXPECT_EQ(dst.at(1, 2), src.at(2, 1));
  EXPECT_EQ(dst.at(3, 4), src.at(4, 3));
  EXPECT_EQ(dst.at(4, 2), 99) << "column x1 is not copied";
  EXPECT_EQ(dst.at(1, 5), 99) << "row y1 is not copied";
  EXPECT_EQ(dst.at(1, 2), 0) << "opaque copy moves zeros too";

  CtxFillRect(&dst.ctx, 0, 0, 8, 6, DrawStyle{kModeSolid, 1, 99, 0});
  // With a last argument of 1, zeros are skipped: source (0, 0) is zero and leaves the 99, while
  // (1, 0) holds 1 and is copied.
  CtxCopyRect(&dst.ctx, &src.ctx, 0, 0, 8, 6, 0, 0, 1);
  EXPECT_EQ(dst.at(0, 0), 99);
  EXPECT_EQ(dst.at(1, 0), 1);

  CtxFillRect(&dst.ctx, 0, 0, 8, 6, DrawStyle{kModeSolid, 1, 99, 0});
  // Source (-1, -1) would land on (5, 4), so source (0, 0) lands on (6, 5) and (1, 0) on (7, 5).
  // The rest falls outside one buffer or the other, so just two pixels change.
  CtxCopyRect(&dst.ctx, &src.ctx, 5, 4, 100, 100, -1, -1, 0);  // hangs off both buffers
  EXPECT_EQ(dst.at(5, 4), 99) << "source (-1, -1) does not exist";
  EXPECT_EQ(dst.at(6, 5), src.at(0, 0));
  EXPECT_EQ(dst.at(7, 5), src.at(1, 0));
  EXPECT_EQ(dst.count(99), 8 * 6 - 2);
  EXPECT_TRUE(dst.guardsIntact());
  EXPECT_TRUE(src.guardsIntact());
}

TEST(ContextAlloc, TemporaryContextIsZeroedOrReportsFailure) {
  DrawContext c;
  // Set beforehand to see that allocating clears the flags.
  c.flags = 3;
  ASSERT_EQ(CtxAlloc(30, 20, &c), 1);
  EXPECT_EQ(c.flags, 0u);
  EXPECT_EQ(c.shown, c.draw);
  EXPECT_EQ(std::count(c.draw, c.draw + 600, 0), 600);
  CtxClear(&c, 5);
  EXPECT_EQ(c.draw[599], 5);
  EXPECT_EQ(CtxFree(&c), 1);
  EXPECT_EQ(c.draw, nullptr);

  DrawContext big;
  // The product is 10,000,000,000, more than 32 bits hold, so a size worked out in 32 bits would
  // wrap to a smaller one. The call must report 0 and leave no buffer.
  EXPECT_EQ(CtxAlloc(100000, 100000, &big), 0);
  EXPECT_EQ(big.draw, nullptr);
  EXPECT_EQ(CtxAlloc(-4, 10, &big), 0);
  CtxClear(&big, 5);  // a failed context draws nothing
}

TEST_F(Context, StoredBackgroundsAreCopiedIntoTheDrawBuffer) {
  DrawContext* map = CtxGet(CTX_MAP);
  std::memset(map->draw, 9, size_t(map->width) * map->height);
  MapBgRestore(map);
  // Compared byte for byte, so zeros in the backdrop must have replaced the 9 as well.
  EXPECT_EQ(std::memcmp(map->draw, kMapBackground, sizeof kMapBackground), 0);

  std::memset(map->draw, 9, size_t(map->width) * map->height);
  DrawArcImage(map, 10);
  for (int y = 0; y < map->height; ++y)
    for (int x = 0; x < map->width; ++x) {
      // The band is 68 rows of 220 pixels, placed here on rows 10 to 77. Its zeros keep the 9
      // below them, unlike those of the backdrop.
      const uint8_t a = y >= 10 && y < 78 ? kArcImage[(y - 10) * 220 + x] : 0;
      ASSERT_EQ(map->draw[y * map->width + x], a ? a : 9) << x << "," << y;
    }

  struct Corner {
    void (*restore)(DrawContext*);
    const uint8_t* image;
    int index;
  } corners[] = {{CornerNwBackground, kCornerNw, CTX_NWCORNER},
                 {CornerNeBackground, kCornerNe, CTX_NECORNER},
                 {CornerSwBackground, kCornerSw, CTX_SWCORNER},
                 {CornerSeBackground, kCornerSe, CTX_SECORNER}};
  for (const Corner& k : corners) {
    DrawContext* c = CtxGet(k.index);
    k.restore(c);
    EXPECT_EQ(std::memcmp(c->draw, k.image, 56 * 34), 0) << k.index;
  }
  // Into a smaller temporary context only what fits is copied.
  Guarded small(20, 10, 0);
  // Both images are larger than this 20 x 10 context, so copying them at full size would run into
  // the guard bytes.
  MapBgRestore(&small.ctx);
  CornerNwBackground(&small.ctx);
  EXPECT_TRUE(small.guardsIntact());
}

// The stored art: the map draws on black, the arc band leaves the map visible below the arc.
TEST(ContextArtwork, BackgroundsSuitTheMap) {
  const int mapOpaque = int(std::count_if(std::begin(kMapBackground), std::end(kMapBackground), [](uint8_t p) { return p; }));
  // The limit is one pixel in fifty: 862 of the 43120.
  EXPECT_LT(mapOpaque, 220 * 196 / 50) << "the map backdrop is mostly transparent";
  EXPECT_EQ(kArcImage[60 * 220 + 110], 0) << "inside the arc the map shows";
  EXPECT_NE(kArcImage[0], 0) << "outside the arc the band is opaque";
  int arcLine = 0;
  // Adds at most one per column, whether the line colour 66 is found in row 1, in row 2 or in
  // both, so the sum counts columns.
  for (int x = 0; x < 220; ++x) arcLine += kArcImage[1 * 220 + x] == 66 || kArcImage[2 * 220 + x] == 66;
  EXPECT_GT(arcLine, 10) << "the arc line runs over the top of the band";
  EXPECT_NE(kCornerNw[17 * 56 + 28], 0);
  EXPECT_NE(kCornerSe[0 * 56 + 28], kCornerSe[17 * 56 + 28]) << "a border around the field";
}

}  // namespace
