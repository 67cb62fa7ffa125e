#include "graphics/display.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "graphics/images.h"
#include "graphics/lines.h"
#include "graphics/palette.h"
#include "runtime/os.h"
#include "runtime/port/hw.h"
#include "runtime/port/screen.h"
#include "runtime/util.h"

namespace gfx {

const int LayerOrder[kLayerCount] = {0,  1,  2,  3,  4,  5,  6,  38, 7,  9,  10, 11, 12, 13,
                                     14, 8,  17, 18, 19, 20, 21, 24, 22, 23, 25, 40, 26, 28,
                                     30, 31, 32, 34, 35, 16, 36, 33, 27, 41, 39, 15, 37, CTX_DEBUG};

namespace {

uint8_t frame[kFbPixels];
uint32_t renderingSem = 0;
uint32_t bitBltSem = 0;
uint32_t pageFlag = 0;
uint32_t bankFlag = 1;
bool started = false;
const uint8_t* startedVideo = nullptr;
// Where the display interrupt sits (found by the probe).
bool irqOnSecondController = false;
// Control blocks of the two RTOS timers of the blitter.
struct TimerBlock {
  uint8_t space[64];
};
TimerBlock bitBltTimer{};
TimerBlock blankingTimer{};

constexpr uint32_t kRefreshTaskId = 108;
constexpr uint32_t kRefreshPriority = 75;

// I/O ports of the display controller.
constexpr uint16_t kSequencerIndex = 964, kGraphicsIndex = 974, kCrtIndex = 980, kExtIndex = 982;
constexpr uint16_t kAttributePort = 960, kDacWriteIndex = 968, kDacData = 969;
constexpr uint16_t kPciAddress = 3320, kPciData = 3324;
constexpr uint32_t kDisplayDeviceWord = 0x71108086;

struct RegWrite {
  uint8_t index, value;
};
// Register set of the 320 x 240, 8-bit mode.
constexpr RegWrite kSequencerRegs[] = {{0, 0x03}, {1, 0x01}, {2, 0x0F}, {3, 0x00}, {4, 0x0E}};
constexpr RegWrite kGraphicsRegs[] = {{0, 0x00}, {1, 0x00}, {2, 0x00}, {3, 0x00}, {4, 0x00},
                                      {5, 0x40}, {6, 0x05}, {7, 0x0F}, {8, 0xFF}};
constexpr RegWrite kCrtRegs[] = {{0x11, 0x0E}, {0x00, 0x5F}, {0x01, 0x4F}, {0x02, 0x50}, {0x03, 0x82},
                                 {0x04, 0x54}, {0x05, 0x80}, {0x06, 0x0D}, {0x07, 0x3E}, {0x09, 0x41},
                                 {0x10, 0xEA}, {0x12, 0xDF}, {0x13, 0x28}, {0x15, 0xE7}, {0x16, 0x06},
                                 {0x17, 0xE3}, {0x11, 0xAC}};
constexpr RegWrite kExtensionRegs[] = {{0x06, 0x01}, {0x40, 0x80}, {0x41, 0x00}, {0x42, 0x00}};

// Palette banks for entries 234..255: A is cyan, green and magenta on black (white at 255),
// B the same hues on white (black at 255).
constexpr int kBankFirst = 234;
constexpr int kBankEntries = 22;
constexpr Rgb kBankA[kBankEntries] = {
    {18, 72, 72},   {27, 109, 109}, {36, 145, 145}, {45, 182, 182}, {54, 218, 218}, {64, 255, 255},
    {0, 0, 0},      {0, 0, 0},      {0, 194, 194},  {0, 255, 255},  {0, 0, 0},      {0, 0, 0},
    {0, 194, 0},    {0, 255, 0},    {0, 0, 0},      {0, 0, 0},      {194, 0, 194},  {255, 0, 255},
    {0, 0, 0},      {0, 0, 0},      {194, 194, 194}, {255, 255, 255}};
constexpr Rgb kBankB[kBankEntries] = {
    {237, 255, 255}, {219, 250, 250}, {201, 245, 245}, {183, 240, 240}, {165, 235, 235}, {147, 230, 230},
    {255, 255, 255}, {255, 255, 255}, {128, 224, 224}, {0, 160, 160},   {255, 255, 255}, {255, 255, 255},
    {128, 224, 128}, {0, 160, 0},     {255, 255, 255}, {255, 255, 255}, {224, 128, 224}, {160, 0, 160},
    {255, 255, 255}, {255, 255, 255}, {128, 128, 128}, {0, 0, 0}};

uint8_t* regs() {
  uint8_t* vm = rt::videoMem();
  return vm ? vm + kVideoRegsOffset : nullptr;
}
void regWrite32(uint32_t offset, uint32_t value) {
  if (uint8_t* r = regs()) std::memcpy(r + offset, &value, sizeof value);
}
uint32_t regRead32(uint32_t offset) {
  uint32_t value = 0;
  if (const uint8_t* r = regs()) std::memcpy(&value, r + offset, sizeof value);
  return value;
}
void regWrite8(uint32_t offset, uint8_t value) {
  if (uint8_t* r = regs()) r[offset] = value;
}
// The low 21 bits of a video-memory address, as the blitter takes them.
uint32_t blitAddress(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)) & 0x1FFFFF; }

void writeRegs(uint16_t indexPort, const RegWrite* table, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    rt::ioWriteByte(indexPort, table[i].index);
    rt::ioWriteByte(static_cast<uint16_t>(indexPort + 1), table[i].value);
  }
}

void crtWrite(uint8_t index, uint8_t value) {
  rt::ioWriteByte(kCrtIndex, index);
  rt::ioWriteByte(kCrtIndex + 1, value);
  regWrite8(kRegDisplayStart + (index & 0x7F), value);
}

void bitBltExpiry(uint32_t) { rt::osSemRelease(bitBltSem); }
void blankingExpiry(uint32_t) { PageFlip(); }

// The blitter's registers as a copy of the context sets them.
void blitRegisters(const DrawContext* ctx) {
  uint8_t* vm = rt::videoMem();
  if (!vm) return;
  uint8_t* backPage = vm + (pageFlag ? 0 : kVideoPageBytes);
  regWrite32(kRegBlitDstPitch, kFbWidth);
  regWrite32(kRegBlitWidth, static_cast<uint32_t>(ctx->width));
  regWrite32(kRegBlitHeight, static_cast<uint32_t>(ctx->height));
  regWrite32(kRegBlitSrcAddress, blitAddress(ctx->shown));
  const uint32_t at = static_cast<uint32_t>(ctx->x) + uint32_t{kFbWidth} * static_cast<uint32_t>(ctx->y);
  regWrite32(kRegBlitDstAddress, blitAddress(backPage) + at);
}

// ------------------------------------------------------------------ composition

// A rectangle of the screen: columns left .. right - 1, rows top .. bottom - 1.
struct Area {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool empty() const { return left >= right || top >= bottom; }
};

Area intersect(const Area& a, const Area& b) {
  return Area{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
}

// Where a context lies on the screen (cut to it).
Area placeOf(int32_t x, int32_t y, int32_t width, int32_t height) {
  const int64_t left = std::max<int64_t>(0, x), right = std::min<int64_t>(kFbWidth, int64_t{x} + width);
  const int64_t top = std::max<int64_t>(0, y), bottom = std::min<int64_t>(kFbHeight, int64_t{y} + height);
  if (left >= right || top >= bottom) return Area{};
  return Area{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right), static_cast<int>(bottom)};
}

// Copies the part of the context's shown buffer inside `area` to the frame, skipping pixels of
// 0; a context at (0, 0) of 320 x 240 is copied zeros included.
void blitArea(const DrawContext* ctx, const Area& area) {
  if (!ctx || !ctx->shown || ctx->width <= 0 || ctx->height <= 0) return;
  const bool whole = ctx->x == 0 && ctx->y == 0 && ctx->width == kFbWidth && ctx->height == kFbHeight;
  const Area a = intersect(placeOf(ctx->x, ctx->y, ctx->width, ctx->height), area);
  if (a.empty()) return;
  const int n = a.right - a.left;
  for (int row = a.top; row < a.bottom; ++row) {
    const uint8_t* src = ctx->shown + (int64_t{row} - ctx->y) * ctx->width + (int64_t{a.left} - ctx->x);
    uint8_t* dst = frame + row * kFbWidth + a.left;
    if (whole) {
      std::memcpy(dst, src, static_cast<size_t>(n));
      continue;
    }
    int i = 0;
#if defined(__SANITIZE_ADDRESS__)
    // Under AddressSanitizer every byte read is checked and the loop below is not vectorised:
    // eight pixels at a time here. The top bit of each byte of `nonzero` is set where the
    // source's pixel is not zero (no carry crosses a byte), and those bytes replace the frame's.
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full, kHigh = 0x8080808080808080ull;
    for (; i + 8 <= n; i += 8) {
      uint64_t s;
      std::memcpy(&s, src + i, sizeof s);
      if (s == 0) continue;
      const uint64_t nonzero = (((s & kLow7) + kLow7) | s) & kHigh;
      if (nonzero != kHigh) {
        const uint64_t keep = (nonzero >> 7) * 0xFF;
        uint64_t d;
        std::memcpy(&d, dst + i, sizeof d);
        s = (s & keep) | (d & ~keep);
      }
      std::memcpy(dst + i, &s, sizeof s);
    }
#endif
    // A select rather than a branch: the compiler turns this loop into vector blends.
    for (; i < n; ++i) {
      const uint8_t s = src[i];
      dst[i] = s ? s : dst[i];
    }
  }
}

// What the last refresh composed of each context: its place, whether it was shown, and a copy of
// the pixels it showed, so that a context drawn again is composed again only where its pixels
// differ from those.
struct Composed {
  bool visible = false;
  int32_t x = 0, y = 0, width = 0, height = 0;
  const uint8_t* shown = nullptr;
  uint32_t version = 0;
  std::vector<uint8_t> pixels;
};

struct Composer {
  Composed layer[kContexts];
  uint32_t layoutVersion = 0;
  // The frame holds something else than the composition of the contexts.
  bool whole = true;
  // The areas of the screen to compose again.
  std::vector<Area> dirty;
  int composedPixels = 0;
};
Composer composer;

constexpr size_t kMaxDirtyAreas = 16;

void addDirty(Area a) {
  a = intersect(a, Area{0, 0, kFbWidth, kFbHeight});
  if (a.empty()) return;
  std::vector<Area>& d = composer.dirty;
  // An area overlapping or touching one already listed joins it (and the union may join more).
  for (bool merged = true; merged;) {
    merged = false;
    for (size_t i = 0; i < d.size(); ++i) {
      const Area& b = d[i];
      if (a.left > b.right || b.left > a.right || a.top > b.bottom || b.top > a.bottom) continue;
      a = Area{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
               std::max(a.bottom, b.bottom)};
      d.erase(d.begin() + static_cast<std::ptrdiff_t>(i));
      merged = true;
      break;
    }
  }
  if (d.size() == kMaxDirtyAreas) {
    for (const Area& b : d)
      a = Area{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
               std::max(a.bottom, b.bottom)};
    d.clear();
  }
  d.push_back(a);
}

// The contexts whose shown buffer another context draws into (41 shares the pair of 40), and the
// debug context whose one buffer is drawn and shown at once: their pixels may change without a
// swap, so they are compared at every refresh.
bool changesWithoutSwap(int index) { return index == CTX_40 || index == CTX_41 || index == CTX_DEBUG; }

// Notes the rows where the context's shown pixels differ from those last composed, and keeps the
// new ones.
void compareShown(Composed& c, const DrawContext* ctx) {
  const size_t w = static_cast<size_t>(ctx->width), h = static_cast<size_t>(ctx->height);
  // A context drawn again the same, as a kept map picture mostly is: one comparison of the whole.
  if (c.pixels.size() == w * h && std::memcmp(ctx->shown, c.pixels.data(), w * h) == 0) return;
  int top = -1, bottom = -1;
  for (size_t row = 0; row < h; ++row) {
    const uint8_t* now = ctx->shown + row * w;
    uint8_t* was = c.pixels.data() + row * w;
    if (std::memcmp(now, was, w) == 0) continue;
    if (top < 0) top = static_cast<int>(row);
    bottom = static_cast<int>(row) + 1;
    std::memcpy(was, now, w);
  }
  if (top >= 0) addDirty(placeOf(ctx->x, ctx->y + top, ctx->width, bottom - top));
}

void keepShown(Composed& c, const DrawContext* ctx, bool visible) {
  c.visible = visible;
  c.x = ctx->x;
  c.y = ctx->y;
  c.width = ctx->width;
  c.height = ctx->height;
  c.shown = ctx->shown;
  c.version = CtxShownVersion(static_cast<int>(ctx - CtxGet(0)));
  if (visible && ctx->shown) {
    c.pixels.assign(ctx->shown, ctx->shown + static_cast<size_t>(ctx->width) * static_cast<size_t>(ctx->height));
  } else {
    c.pixels.clear();
  }
}

// Finds what changed on the screen since the last refresh: the areas of contexts shown, hidden,
// moved or resized, and of the pixels of contexts drawn again.
void noteChanges(int index, const DrawContext* ctx) {
  Composed& c = composer.layer[index];
  const bool visible = ctx->visible && ctx->shown && ctx->width > 0 && ctx->height > 0;
  const bool placed = c.x == ctx->x && c.y == ctx->y && c.width == ctx->width && c.height == ctx->height;
  if (!visible && !c.visible) return;
  if (visible != c.visible || !placed || c.shown == nullptr) {
    if (c.visible) addDirty(placeOf(c.x, c.y, c.width, c.height));
    if (visible) addDirty(placeOf(ctx->x, ctx->y, ctx->width, ctx->height));
    keepShown(c, ctx, visible);
    return;
  }
  if (c.shown == ctx->shown && c.version == CtxShownVersion(index) && !changesWithoutSwap(index)) return;
  compareShown(c, ctx);
  c.shown = ctx->shown;
  c.version = CtxShownVersion(index);
}

void refreshEntry() { refreshDisplay(); }

}  // namespace

uint8_t* FrameBuffer() {
  // Whoever takes the frame may write it: the next refresh composes the whole screen.
  composer.whole = true;
  return frame;
}

void FbClear(uint8_t colour) {
  composer.whole = true;
  std::memset(frame, colour, sizeof frame);
}

void FbBlitContext(const DrawContext* ctx) {
  composer.whole = true;
  blitArea(ctx, Area{0, 0, kFbWidth, kFbHeight});
}

void CtxBlit(const DrawContext* ctx) {
  composer.whole = true;
  rt::osSemObtain(bitBltSem, rt::OS_SUSPEND);
  blitRegisters(ctx);
  blitArea(ctx, Area{0, 0, kFbWidth, kFbHeight});
  // The copy is done by the time it returns; on the unit the blitter's interrupt releases it.
  rt::osSemRelease(bitBltSem);
}

void ViewInvalidate() { rt::screen().publish(frame); }

namespace {

// The blitter's copy of one context, cut to the areas to compose again.
void blitAreas(const DrawContext* ctx) {
  rt::osSemObtain(bitBltSem, rt::OS_SUSPEND);
  blitRegisters(ctx);
  for (const Area& a : composer.dirty) blitArea(ctx, a);
  rt::osSemRelease(bitBltSem);
}

// The first context of the layer order covers the whole screen, shown, copied zeros included:
// whatever the frame held beneath it is written over.
bool bottomCoversScreen() {
  const DrawContext* ctx = CtxGet(LayerOrder[0]);
  return ctx && ctx->visible && ctx->shown && ctx->x == 0 && ctx->y == 0 && ctx->width == kFbWidth &&
         ctx->height == kFbHeight;
}

// The whole screen composed from every visible context.
void composeWhole() {
  composer.composedPixels = kFbPixels;
  if (!DrawCaches() || !bottomCoversScreen()) std::memset(frame, 0, sizeof frame);
  for (int i = 0; i < kLayerCount - 1; ++i) {
    DrawContext* ctx = CtxGet(LayerOrder[i]);
    if (!ctx || !ctx->visible) continue;
    rt::osSemObtain(ctx->lock, rt::OS_SUSPEND);
    CtxBlit(ctx);
    rt::osSemRelease(ctx->lock);
  }
  // The debug context comes last and is not locked.
  if (DrawContext* debug = CtxDebug(); debug && debug->visible) CtxBlit(debug);
}

// Only the areas where a context changed: cleared, then every visible context that covers them
// copied again in the layer order.
void composeChanged() {
  composer.dirty.clear();
  for (int i = 0; i < kContexts; ++i) {
    const DrawContext* ctx = CtxGet(i);
    const bool locked = i != CTX_DEBUG && ctx->lock;
    if (locked) rt::osSemObtain(ctx->lock, rt::OS_SUSPEND);
    noteChanges(i, ctx);
    if (locked) rt::osSemRelease(ctx->lock);
  }
  composer.composedPixels = 0;
  for (const Area& a : composer.dirty) composer.composedPixels += (a.right - a.left) * (a.bottom - a.top);
  if (!DrawCaches() || !bottomCoversScreen())
    for (const Area& a : composer.dirty)
      for (int row = a.top; row < a.bottom; ++row)
        std::memset(frame + row * kFbWidth + a.left, 0, static_cast<size_t>(a.right - a.left));
  for (int i = 0; i < kLayerCount - 1; ++i) {
    DrawContext* ctx = CtxGet(LayerOrder[i]);
    if (!ctx || !ctx->visible) continue;
    rt::osSemObtain(ctx->lock, rt::OS_SUSPEND);
    blitAreas(ctx);
    rt::osSemRelease(ctx->lock);
  }
  if (DrawContext* debug = CtxDebug(); debug && debug->visible) blitAreas(debug);
}

// After a whole composition: what every context showed, for the next refresh to compare with.
void keepAllShown() {
  for (int i = 0; i < kContexts; ++i) {
    const DrawContext* ctx = CtxGet(i);
    keepShown(composer.layer[i], ctx, ctx->visible && ctx->shown && ctx->width > 0 && ctx->height > 0);
  }
  composer.layoutVersion = CtxLayoutVersion();
  composer.whole = false;
}

}  // namespace

int refreshDisplay() {
  rt::osSemObtain(renderingSem, rt::OS_SUSPEND);
  if (!DrawCaches() || composer.whole || composer.layoutVersion != CtxLayoutVersion()) {
    composeWhole();
    if (DrawCaches()) {
      keepAllShown();
    } else {
      composer.whole = true;
    }
  } else {
    composeChanged();
  }
  // A requested screen shot is written from the frame just composed, so it shows what the
  // screen shows now (the display pages of video memory are not written on this host).
  ScreenshotServe(frame, kFbWidth, kFbHeight);
  ViewInvalidate();
  return rt::osSemRelease(renderingSem);
}

int RefreshComposedPixels() { return composer.composedPixels; }

void RefreshSemCreate() {
  bitBltSem = rt::osSemCreate("BitBLT", 1, rt::OS_FIFO);
  renderingSem = rt::osSemCreate("Rendering", 1, rt::OS_FIFO);
}

void DisplayRegsInit() {
  writeRegs(kSequencerIndex, kSequencerRegs, std::size(kSequencerRegs));
  writeRegs(kGraphicsIndex, kGraphicsRegs, std::size(kGraphicsRegs));
  writeRegs(kCrtIndex, kCrtRegs, std::size(kCrtRegs));
  writeRegs(kExtIndex, kExtensionRegs, std::size(kExtensionRegs));
  // Attribute controller: the 16 palette registers map straight, then the mode control.
  for (uint8_t i = 0; i < 16; ++i) {
    rt::ioWriteByte(kAttributePort, i);
    rt::ioWriteByte(kAttributePort, i);
  }
  rt::ioWriteByte(kAttributePort, 0x30);
  rt::ioWriteByte(kAttributePort, 0x41);
  rt::ioWriteByte(kAttributePort, 0x20);  // video on
  // The colour table of the controller's DAC (6 bits per component).
  const PaletteTable& p = Palette();
  rt::ioWriteByte(kDacWriteIndex, 0);
  for (const Rgb& c : p) {
    rt::ioWriteByte(kDacData, c.r >> 2);
    rt::ioWriteByte(kDacData, c.g >> 2);
    rt::ioWriteByte(kDacData, c.b >> 2);
  }
}

void LcdInit() {
  DisplayRegsInit();
  rt::ioWriteByte(kExtIndex, 6);
  rt::videoMemAlloc(kVideoMemorySize);
  regWrite32(kRegBlitControl, 0x80004000u);
  regWrite32(kRegBlitStatus, 0);
  pageFlag = 0;
}

void BlitTimersCreate() {
  const int level = rt::intLevelSet(1);
  rt::timerCreate(&bitBltTimer, "BitBLT", bitBltExpiry, 0, 1, 0, 0);
  rt::timerCreate(&blankingTimer, "Blanking", blankingExpiry, 0, 1, 0, 0);
  rt::intLevelSet(level);
  const int vector = DisplayIrqProbe();
  if (vector >= 0) rt::intRegisterHandler(vector, DisplayIrqHandler);
}

void GfxInit() {
  rt::osSemObtain(bitBltSem, rt::OS_NO_SUSPEND);
  uint8_t* vm = rt::videoMem();
  if (!vm) vm = rt::videoMemAlloc(kVideoMemorySize);
  // The memory is cleared; the register window keeps the set-up written here.
  std::memset(vm, 0, kVideoRegsOffset);
  regWrite32(kRegBlitDstPitch, 1024);
  regWrite32(kRegBlitCommand, 0);
  regWrite32(kRegBlitDstAddress, blitAddress(vm));
  regWrite32(kRegBlitWidth, 1024);
  regWrite32(kRegBlitHeight, 2048);
  GfxContextsCreate();
}

void RefreshTaskCreate() { rt::osTaskCreate("refresh", refreshEntry, kRefreshTaskId, kRefreshPriority); }

void DisplayStartup() {
  // Once per power-on: a second call (a test mode announced before the normal start) changes
  // nothing while the video memory it made is still there.
  if (started && startedVideo && rt::videoMem() == startedVideo) return;
  started = true;
  RefreshSemCreate();
  LcdInit();
  startedVideo = rt::videoMem();
  BlitTimersCreate();
  GfxInit();
  rt::SinCosTableInit();
  RefreshTaskCreate();
}

void PaletteSetEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  regWrite8(kRegPaletteIndex, index);
  regWrite8(kRegPaletteData, red);
  regWrite8(kRegPaletteData, green);
  regWrite8(kRegPaletteData, blue);
}

void PaletteBankSwitch() {
  const Rgb* bank = bankFlag == 1 ? kBankA : kBankB;
  for (int i = 0; i < kBankEntries; ++i)
    PaletteSetEntry(static_cast<uint8_t>(kBankFirst + i), bank[i].r, bank[i].g, bank[i].b);
  bankFlag = 1 - bankFlag;
}

uint32_t PaletteBankFlag() { return bankFlag; }

void PageFlip() {
  if (rt::osSemObtain(renderingSem, rt::OS_NO_SUSPEND) != rt::OS_SUCCESS) return;
  pageFlag ^= 1;
  crtWrite(13, 0);
  crtWrite(12, pageFlag ? 75 : 0);
  crtWrite(64, 128);
  rt::osSemRelease(renderingSem);
}

uint32_t DisplayPageFlag() { return pageFlag; }

int DisplayIrqProbe() {
  for (uint32_t address = 0x80000000u; address < 0x80010000u; address += 2048) {
    rt::ioWriteDword(kPciAddress, address);
    if (rt::ioReadDword(kPciData) != kDisplayDeviceWord) continue;
    rt::ioWriteDword(kPciAddress, address + 0x60);
    const int routing = static_cast<int>(rt::ioReadDword(kPciData) & 0xFF);
    irqOnSecondController = routing >= 8;
    return routing >= 8 ? routing + 112 : routing + 72;
  }
  return -1;
}

void DisplayIrqHandler() {
  const uint32_t status = regRead32(kRegBlitStatus);
  uint32_t handled = 0;
  if (status & 0x80000000u) {
    rt::timerControl(&bitBltTimer);
    handled |= 0x80000000u;
  }
  if (status & 0x4000u) {
    rt::timerControl(&blankingTimer);
    handled |= 0x4000u;
  }
  regWrite32(kRegBlitStatus, handled);
  if (irqOnSecondController) rt::ioWriteByte(160, 0x20);
  rt::ioWriteByte(32, 0x20);
}

void DisplayReset() {
  ContextsReset();
  composer = Composer{};
  LinesReset();
  FbClear(0);
  renderingSem = 0;
  bitBltSem = 0;
  pageFlag = 0;
  bankFlag = 1;
  irqOnSecondController = false;
  bitBltTimer = TimerBlock{};
  blankingTimer = TimerBlock{};
  started = false;
  startedVideo = nullptr;
}

}  // namespace gfx
