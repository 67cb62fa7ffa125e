/*
 * Divides video memory into pixel buffers for a fixed table of screen areas and fills, blits and
 * copies into them at one byte per pixel. GfxContextsCreate has to run first: until then the fixed
 * contexts have no buffers to draw into. Drawing goes to a context's draw buffer, and CtxSwap
 * exchanges that buffer with the shown one. CtxRestore brings the shown picture back into the draw
 * buffer and releases the context's lock, which is not obtained here. The shared context has a
 * semaphore of its own, held from CtxSharedLock to CtxSharedUnlock. Swap and layout counters tell
 * callers when pixels or buffers have changed.
 */
#include "graphics/context.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "graphics/artwork.h"
#include "graphics/display.h"
#include "graphics/lines.h"
#include "runtime/os.h"
#include "runtime/port/hw.h"

namespace gfx {

namespace {

// Rows are found by position: the row number is the context index, so the order has to match the
// CTX_ constants.
struct ContextSpec {
  const char* name;
  int32_t x, y, width, height;
  uint32_t flags;
};

// The fixed table: name for the graphics console, screen position, size, flags. Context 24's
// place comes from CtxSharedLock; context 29 is never used.
constexpr ContextSpec kSpecs[kContexts] = {
    {"map", 100, 0, 220, 196, 3},        {"nwcorner", 100, 0, 56, 34, 2},
    {"necorner", 264, 0, 56, 34, 2},     {"swcorner", 100, 162, 56, 34, 2},
    {"secorner", 264, 162, 56, 34, 2},   {"maptimer", 278, 138, 42, 24, 2},
    {"simsettings", 120, 20, 180, 175, 2}, {"pan", 100, 0, 220, 217, 3},
    {"cdi", 0, 161, 100, 58, 2},         {"com", 0, 0, 100, 57, 2},
    {"???", 1, 1, 98, 55, 2},            {"vor", 0, 56, 100, 77, 2},
    {"???", 1, 57, 98, 75, 2},           {"xpdr", 0, 132, 100, 30, 2},
    {"???", 1, 133, 98, 28, 2},          {"xpdr2", 298, 39, 22, 180, 2},
    {"xpdrtspd", 145, 85, 130, 70, 2},   {"nrst", 100, 0, 220, 217, 2},
    {"proc", 100, 0, 220, 217, 3},       {"edit", 100, 0, 220, 217, 2},
    {"fp", 100, 0, 220, 217, 3},         {"userwpt", 100, 0, 220, 217, 2},
    {"info", 100, 0, 220, 217, 2},       {"infomap", 100, 0, 160, 217, 3},
    {"shared", 0, 0, 0, 0, 3},           {"ptk", 110, 20, 137, 175, 2},
    {"msg", 120, 20, 180, 175, 2},       {"???", 120, 20, 180, 175, 2},
    {"func", 100, 219, 220, 21, 2},      {"???", 0, 0, 0, 0, 0},
    {"rmenu", 209, 0, 110, 200, 2},      {"suspannunc", 0, 220, 44, 19, 3},
    {"vtfannunc", 44, 220, 40, 19, 3},   {"confirm", 110, 20, 200, 175, 2},
    {"msgannunc", 84, 220, 16, 19, 3},   {"commisc", 100, 0, 220, 217, 2},
    {"???", 142, 52, 132, 38, 2},        {"startup", 100, 0, 220, 219, 2},
    {"???", 100, 196, 220, 20, 3},       {"???", 260, 197, 60, 19, 2},
    {"???", 100, 0, 220, 217, 3},        {"???", 100, 0, 220, 217, 3},
    {"debug", 0, 0, 320, 240, 2},
};

// These sizes have to agree with the arrays in artwork.h, because the copies take their byte
// counts from here.
constexpr int kMapBgWidth = 220, kMapBgHeight = 196;
constexpr int kArcWidth = 220, kArcHeight = 68;
constexpr int kCornerBytes = 56 * 34;
constexpr uint32_t kMapBgBytes = kMapBgWidth * kMapBgHeight;
constexpr uint32_t kArcBytes = kArcWidth * kArcHeight;

// Rounds up to a multiple of 16: 5700 bytes (100 x 57) take 5712, while 1904 (56 x 34) stay as
// they are.
constexpr uint32_t align16(uint32_t n) { return (n + 15u) & ~15u; }

// Bytes of video memory for one buffer of the context, and how many it has of its own.
constexpr uint32_t bufferBytes(int i) {
  // The shared context has size 0 in the table, so its buffers are given a full screen, the
  // largest size CtxSharedLock can set.
  return i == CTX_SHARED ? kFbPixels : static_cast<uint32_t>(kSpecs[i].width * kSpecs[i].height);
}
// Has to match the branches in GfxContextsCreate. If that loop used more buffers than are counted
// here, the last ones would run into the stored images behind them.
constexpr int ownBuffers(int i) {
  if (i == CTX_29 || i == CTX_41) return 0;  // 41 uses the pair of 40
  return i == CTX_DEBUG ? 1 : 2;
}
// Adds up at compile time the steps that GfxContextsCreate takes at run time, so that the
// static_assert below can check the layout.
constexpr uint32_t contextAreaEnd() {
  uint32_t at = kVideoContextsOffset;
  for (int i = 0; i < kContexts; ++i) at += ownBuffers(i) * align16(bufferBytes(i));
  return at;
}
// The images follow the last context buffer. The map background's 43120 bytes are already a
// multiple of 16, so the arc starts right behind it.
constexpr uint32_t kMapBgOffset = contextAreaEnd();
constexpr uint32_t kArcOffset = kMapBgOffset + align16(kMapBgBytes);
static_assert(kArcOffset + kArcBytes <= kVideoImagesOffset, "context buffers overrun their area");

DrawContext contexts[kContexts];
// Swaps counted per fixed context; temporary contexts from CtxAlloc have no counter.
uint32_t shownVersion[kContexts] = {};
// Counts up on creation and on reset and is not set back, so a value remembered before a reset
// does not match afterwards.
uint32_t layoutVersion = 0;
// A test setting of the host, not a state of the unit: power-on leaves it as it is.
bool drawCaches = true;
uint32_t sharedSem = 0;
// The stored images have been copied into video memory.
bool storedInVideo = false;

// Falls back to the program's own array until GfxContextsCreate has filled the copy in video
// memory.
const uint8_t* storedMapBackground() {
  const uint8_t* vm = rt::videoMem();
  return storedInVideo && vm ? vm + kMapBgOffset : kMapBackground;
}
const uint8_t* storedArc() {
  const uint8_t* vm = rt::videoMem();
  return storedInVideo && vm ? vm + kArcOffset : kArcImage;
}

// Copies the bytes of `src` that are not 0 (colour 0 is transparent) over `dst`, eight at a time.
void copyOpaque(uint8_t* dst, const uint8_t* src, size_t n) {
  // Adding 0x7F to the low seven bits sets the top bit unless they are 0: 0x05 gives 0x84, 0x00
  // gives 0x7F. OR with s catches 0x80, whose low bits are 0. The largest sum is 0xFE, so nothing
  // carries into the next byte.
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full, kHigh = 0x8080808080808080ull;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t s, d;
    std::memcpy(&s, src + i, 8);
    if (s == 0) continue;
    std::memcpy(&d, dst + i, 8);
    // The top bit of each byte that is not 0, spread over the byte.
    const uint64_t top = (((s & kLow7) + kLow7) | s) & kHigh;
    // Each marked byte becomes 1 and then 0xFF, so keep covers exactly the opaque bytes.
    const uint64_t keep = (top >> 7) * 0xFF;
    d = (d & ~keep) | s;
    std::memcpy(dst + i, &d, 8);
  }
  for (; i < n; ++i)
    if (src[i]) dst[i] = src[i];
}

// Looks at buffer and size only: a hidden context can be drawn into before it is shown.
bool drawable(const DrawContext* ctx) { return ctx && ctx->draw && ctx->width > 0 && ctx->height > 0; }

// Copies up to `bytes` bytes of a stored image into the draw buffer, never past its end.
void copyStored(DrawContext* ctx, const uint8_t* image, uint32_t bytes) {
  if (!drawable(ctx)) return;
  // The image is copied as one run without a row pitch, so its rows line up only in a context as
  // wide as the image. A 220 x 217 context gets rows 0 to 195 of the map background and keeps the
  // rest.
  const uint64_t room = uint64_t(ctx->width) * uint64_t(ctx->height);
  std::memcpy(ctx->draw, image, static_cast<size_t>(std::min<uint64_t>(bytes, room)));
}

// Largest temporary context: the size of the unit's whole video memory.
constexpr uint64_t kMaxAllocBytes = kVideoMemorySize;

}  // namespace

void GfxContextsCreate() {
  uint8_t* vm = rt::videoMem();
  // Video memory that is already there is used again, so a repeated call lays the buffers out in
  // the same place.
  if (!vm) vm = rt::videoMemAlloc(kVideoMemorySize);
  for (DrawContext& c : contexts) c.visible = 0;
  sharedSem = rt::osSemCreate("SHAREDCTX", 1, rt::OS_FIFO);
  uint32_t at = kVideoContextsOffset;
  for (int i = 0; i < kContexts; ++i) {
    const ContextSpec& s = kSpecs[i];
    DrawContext& c = contexts[i];
    c = DrawContext{};
    c.x = s.x;
    c.y = s.y;
    c.width = s.width;
    c.height = s.height;
    c.flags = s.flags;
    // Context 29 gets neither lock nor buffers, and takes no video memory.
    if (i == CTX_29) continue;
    c.lock = rt::osSemCreate(s.name, 1, rt::OS_FIFO);
    // Context 41 has its own lock but borrows the buffers of 40, which has to be laid out earlier
    // in this loop. The pointers are copied, so a later CtxSwap of one context does not change the
    // other's.
    if (i == CTX_41) {
      c.shown = contexts[CTX_40].shown;
      c.draw = contexts[CTX_40].draw;
      continue;
    }
    const uint32_t step = align16(bufferBytes(i));
    c.shown = vm + at;
    at += step;
    if (ownBuffers(i) == 2) {
      c.draw = vm + at;
      at += step;
    } else {
      // With a single buffer, drawing goes straight into the shown picture, and swapping changes
      // no pixels.
      c.draw = c.shown;
    }
  }
  std::memcpy(vm + kArcOffset, kArcImage, kArcBytes);
  std::memcpy(vm + kMapBgOffset, kMapBackground, kMapBgBytes);
  // Set only after both copies, because from here on the stored images are read from video memory.
  storedInVideo = true;
  ++layoutVersion;
}

// An index out of range gives null, which the drawing functions here accept and ignore.
DrawContext* CtxGet(int index) { return index >= 0 && index < kContexts ? &contexts[index] : nullptr; }

DrawContext* CtxDebug() { return &contexts[CTX_DEBUG]; }

const char* CtxName(int index) { return index >= 0 && index < kContexts ? kSpecs[index].name : "???"; }

DrawContext* CtxShow(DrawContext* ctx) {
  if (ctx) ctx->visible = 1;
  return ctx;
}

void CtxHide(DrawContext* ctx) {
  if (ctx) ctx->visible = 0;
}

// Afterwards the draw buffer holds the older picture, so a partial update needs CtxRestore first,
// or a full redraw.
void CtxSwap(DrawContext* ctx) {
  if (!ctx) return;
  std::swap(ctx->shown, ctx->draw);
  // The address test tells table entries from temporary contexts; the pointer difference is the
  // context's index.
  if (ctx >= contexts && ctx < contexts + kContexts) ++shownVersion[ctx - contexts];
}

uint32_t CtxShownVersion(int index) { return index >= 0 && index < kContexts ? shownVersion[index] : 0; }
uint32_t CtxLayoutVersion() { return layoutVersion; }
void SetDrawCaches(bool on) { drawCaches = on; }
bool DrawCaches() { return drawCaches; }

void CtxRestore(DrawContext* ctx) {
  if (!ctx) return;
  // Equal pointers mean a single buffer, which needs no copy and must not be given to memcpy as
  // both source and target.
  if (ctx->shown && ctx->draw && ctx->shown != ctx->draw && ctx->width > 0 && ctx->height > 0)
    std::memcpy(ctx->draw, ctx->shown, static_cast<size_t>(ctx->width) * static_cast<size_t>(ctx->height));
  // Released even when nothing was copied, so the caller has to hold the lock on every call with a
  // context.
  rt::osSemRelease(ctx->lock);
}

void CtxClear(DrawContext* ctx, uint8_t colour) {
  if (!ctx) return;
  // A rectangle of the context's full size reaches the single memset in LcdFillRect.
  CtxFillRect(ctx, 0, 0, ctx->width, ctx->height, DrawStyle{kModeSolid, 0, colour, 0});
}

void CtxFrame(DrawContext* ctx, int selected, uint8_t colour) {
  if (!ctx) return;
  const int w = ctx->width, h = ctx->height;
  // The fill covers columns 0 to w - 2 and rows 0 to h - 2. The top, right and left edges are
  // drawn after it so that they stay on top.
  CtxFillRect(ctx, 0, 0, w - 1, h - 1, DrawStyle{kModeSolid, 0, colour, 0});
  const DrawStyle edge{0, 1, static_cast<uint8_t>(selected ? 69 : 68), 0};
  DrawLine(ctx, 0, 0, w - 1, 0, edge);
  DrawLine(ctx, w - 1, 0, w - 1, h - 1, edge);
  DrawLine(ctx, 0, 0, 0, h - 1, edge);
}

void MapTimerPlace(int raised) {
  DrawContext& c = contexts[CTX_MAPTIMER];
  c.x = 278;
  // At 138 the 24 rows end at 161, just above the lower right corner context at 162; raised, they
  // end at 149.
  c.y = raised ? 126 : 138;
}

DrawContext* CtxSharedLock(int x, int y, int width, int height) {
  // Waits without limit for the previous user, so a task that locks twice without unlocking blocks
  // itself. Place and size are changed only once the semaphore is held. Width is also the row
  // pitch, so pixels left from another width do not line up.
  rt::osSemObtain(sharedSem, rt::OS_SUSPEND);
  DrawContext& c = contexts[CTX_SHARED];
  c.x = x;
  c.y = y;
  // The buffers hold a full screen: a larger request is cut to it.
  c.width = std::clamp(width, 0, kFbWidth);
  c.height = std::clamp(height, 0, kFbHeight);
  return &c;
}

void CtxSharedUnlock(DrawContext* ctx) {
  // Hidden before the release; the other way round, this call could hide the context after the
  // next user has shown it.
  CtxHide(ctx);
  rt::osSemRelease(sharedSem);
}

void CtxPutPixel(DrawContext* ctx, int x, int y, uint8_t colour) {
  // Also covers empty contexts: with a width of 0 or less, no x passes.
  if (!ctx || !ctx->draw || x < 0 || y < 0 || x >= ctx->width || y >= ctx->height) return;
  ctx->draw[static_cast<size_t>(y) * static_cast<size_t>(ctx->width) + static_cast<size_t>(x)] = colour;
}

void CtxFillRect(DrawContext* ctx, int x, int y, int w, int h, DrawStyle style) {
  if (!ctx) return;
  // 64-bit values keep x + w and y + h from overflowing.
  int64_t rx = x, ry = y, rw = w, rh = h;
  if (ctx->flags & kCtxClip) {
    if (rx + rw < 0 || ry + rh < 0 || rx > ctx->width || ry > ctx->height) return;
    if (rx < 0) {
      // Cutting the left side shortens the width by the same amount: x -5 with w 20 becomes x 0
      // with w 15.
      rw += rx;
      rx = 0;
    }
    if (ry < 0) {
      rh += ry;
      ry = 0;
    }
    if (ry + rh > ctx->height - 1) rh = ctx->height - ry;
    // In a context 100 wide, x 90 with w 20 is cut to w 10.
    if (rx + rw > ctx->width - 1) rw = ctx->width - rx;
  }
  if (style.mode & kModeSolid) {
    // Whole-row moves (kCtxRowFill) and pixel-by-pixel filling change the same pixels: the part
    // of the rectangle inside the buffer, which LcdFillRect fills row by row.
    LcdFillRect(ctx, static_cast<int>(rx), static_cast<int>(ry), static_cast<int>(std::min<int64_t>(rw, INT32_MAX)),
                static_cast<int>(std::min<int64_t>(rh, INT32_MAX)), style.colour);
    return;
  }
  const int ix = static_cast<int>(rx), iy = static_cast<int>(ry);
  // The outline's far corner is x + w, not x + w - 1: with x 10 and w 5 the lines go to column 15,
  // while a solid fill ends at 14.
  const int ix1 = static_cast<int>(std::clamp<int64_t>(rx + rw, INT32_MIN, INT32_MAX));
  const int iy1 = static_cast<int>(std::clamp<int64_t>(ry + rh, INT32_MIN, INT32_MAX));
  DrawLine(ctx, ix, iy, ix1, iy, style);
  DrawLine(ctx, ix1, iy, ix1, iy1, style);
  DrawLine(ctx, ix1, iy1, ix, iy1, style);
  DrawLine(ctx, ix, iy1, ix, iy, style);
}

void LcdFillRect(DrawContext* ctx, int x, int y, int w, int h, uint8_t colour) {
  if (!drawable(ctx)) return;
  const size_t pitch = static_cast<size_t>(ctx->width);
  if (x == 0 && y == 0 && w == ctx->width && h == ctx->height) {
    std::memset(ctx->draw, colour, pitch * static_cast<size_t>(ctx->height));
    return;
  }
  // Never past the buffer, whatever the context's flags.
  const int64_t x0 = std::max<int64_t>(x, 0), x1 = std::min<int64_t>(int64_t{x} + w, ctx->width);
  const int64_t y0 = std::max<int64_t>(y, 0), y1 = std::min<int64_t>(int64_t{y} + h, ctx->height);
  // Only columns need this test, which also catches negative widths; an empty row range simply
  // skips the loop.
  if (x0 >= x1) return;
  for (int64_t row = y0; row < y1; ++row)
    std::memset(ctx->draw + static_cast<size_t>(row) * pitch + static_cast<size_t>(x0), colour,
                static_cast<size_t>(x1 - x0));
}

void CtxHLine(DrawContext* ctx, int x0, int y, int x1, uint8_t colour) {
  if (!drawable(ctx)) return;
  // A clipping context cuts the row to the context; any other is held to its buffer.
  if (y < 0 || y >= ctx->height) return;
  if (x1 > ctx->width) x1 = ctx->width;
  if (x0 < 0) x0 = 0;
  // x1 is exclusive: 2 to 5 fills columns 2, 3 and 4. A reversed range draws nothing.
  if (x1 <= x0) return;
  std::memset(ctx->draw + static_cast<size_t>(y) * static_cast<size_t>(ctx->width) + static_cast<size_t>(x0), colour,
              static_cast<size_t>(x1 - x0));
}

void CtxBlitImage(DrawContext* ctx, const uint8_t* image, int row, int height, int width) {
  if (!drawable(ctx) || !image || width <= 0 || height <= 0) return;
  // Columns beyond the context are dropped, but source rows still advance by the full image width.
  const int columns = std::min(width, ctx->width);
  for (int r = 0; r < height; ++r) {
    const int64_t target = int64_t{row} + r;
    // Rows above the context are skipped while r counts on: with row -10, image row 10 lands on
    // context row 0.
    if (target < 0) continue;
    if (target >= ctx->height) break;
    const uint8_t* src = image + static_cast<size_t>(r) * static_cast<size_t>(width);
    uint8_t* dst = ctx->draw + static_cast<size_t>(target) * static_cast<size_t>(ctx->width);
    copyOpaque(dst, src, static_cast<size_t>(columns));
  }
}

void CtxCopyRect(DrawContext* dst, const DrawContext* src, int dx, int dy, int x1, int y1, int sx, int sy,
                 int transparent) {
  if (!drawable(dst) || !src || !src->draw || src->width <= 0 || src->height <= 0) return;
  // Columns sx .. x1 - 1 and rows sy .. y1 - 1 of the source, cut to both buffers.
  const int64_t c0 = std::max<int64_t>({0, -int64_t{sx}, -int64_t{dx}});
  // c0 and c1 count from sx and dx together. With sx 10, x1 30, dx -5 and both buffers 100 wide,
  // they are 5 and 20: source columns 15 to 29 go to target columns 0 to 14.
  const int64_t c1 = std::min<int64_t>({int64_t{x1} - sx, int64_t{src->width} - sx, int64_t{dst->width} - dx});
  const int64_t r0 = std::max<int64_t>({0, -int64_t{sy}, -int64_t{dy}});
  const int64_t r1 = std::min<int64_t>({int64_t{y1} - sy, int64_t{src->height} - sy, int64_t{dst->height} - dy});
  if (c0 >= c1 || r0 >= r1) return;
  const size_t n = static_cast<size_t>(c1 - c0);
  for (int64_t r = r0; r < r1; ++r) {
    const uint8_t* s = src->draw + static_cast<size_t>(sy + r) * static_cast<size_t>(src->width) + static_cast<size_t>(sx + c0);
    uint8_t* d = dst->draw + static_cast<size_t>(dy + r) * static_cast<size_t>(dst->width) + static_cast<size_t>(dx + c0);
    if (transparent) {
      for (size_t i = 0; i < n; ++i)
        if (s[i]) d[i] = s[i];
    } else {
      // memmove, because both contexts may share a buffer and the two pieces of a row may then
      // overlap.
      std::memmove(d, s, n);
    }
  }
}

int CtxAlloc(int width, int height, DrawContext* ctx) {
  if (!ctx) return 0;
  ctx->width = width;
  ctx->height = height;
  ctx->flags = 0;
  // Cleared before the size checks, so after a failure the context has no buffer and drawing into
  // it does nothing.
  ctx->shown = ctx->draw = nullptr;
  // The signs are tested before widening, since a negative size would turn into a huge unsigned
  // one.
  const uint64_t bytes = width > 0 && height > 0 ? uint64_t(width) * uint64_t(height) : 0;
  if (bytes == 0 || bytes > kMaxAllocBytes) return 0;
  // The buffer starts zeroed, which is the transparent colour for blits and transparent copies.
  uint8_t* buffer = new (std::nothrow) uint8_t[bytes]();
  if (!buffer) return 0;
  ctx->shown = ctx->draw = buffer;
  return 1;
}

int CtxFree(DrawContext* ctx) {
  if (!ctx) return 1;
  // Only for contexts from CtxAlloc: the fixed ones point into video memory, which did not come
  // from new[]. Shown and draw are one buffer there, so one delete is enough, and a second call
  // deletes null.
  delete[] ctx->draw;
  ctx->shown = ctx->draw = nullptr;
  return 1;
}

// Copies colour 0 as well, unlike DrawArcImage, which leaves the pixels under it.
void MapBgRestore(DrawContext* ctx) { copyStored(ctx, storedMapBackground(), kMapBgBytes); }

void DrawArcImage(DrawContext* ctx, int row) { CtxBlitImage(ctx, storedArc(), row, kArcHeight, kArcWidth); }

void CornerNwBackground(DrawContext* ctx) { copyStored(ctx, kCornerNw, kCornerBytes); }
void CornerNeBackground(DrawContext* ctx) { copyStored(ctx, kCornerNe, kCornerBytes); }
void CornerSwBackground(DrawContext* ctx) { copyStored(ctx, kCornerSw, kCornerBytes); }
void CornerSeBackground(DrawContext* ctx) { copyStored(ctx, kCornerSe, kCornerBytes); }

// Forgets buffers and semaphores without freeing or deleting them; GfxContextsCreate has to run
// again before the fixed contexts can be drawn.
void ContextsReset() {
  for (DrawContext& c : contexts) c = DrawContext{};
  for (uint32_t& v : shownVersion) v = 0;
  ++layoutVersion;
  sharedSem = 0;
  storedInVideo = false;
}

}  // namespace gfx
