#include "graphics/display.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "graphics/context.h"
#include "graphics/images.h"
#include "runtime/os.h"
#include "runtime/port/fs_port.h"
#include "runtime/port/hw.h"
#include "runtime/port/scheduler.h"
#include "runtime/port/screen.h"
#include "runtime/util.h"
#include "support/file_io.h"
#include "support/temp_dir.h"

namespace {

using namespace gfx;

class Display : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::videoMemAlloc(kVideoMemorySize);
    GfxContextsCreate();
  }
  void TearDown() override {
    DisplayReset();
    rt::videoMemFree();
  }
  // Fills the shown buffer of a context with one colour and shows it.
  static DrawContext* showFilled(int index, uint8_t colour) {
    DrawContext* c = CtxGet(index);
    CtxClear(c, colour);
    CtxSwap(c);
    CtxShow(c);
    return c;
  }
  static uint8_t fb(int x, int y) { return FrameBuffer()[y * kFbWidth + x]; }
};

TEST_F(Display, WithNoVisibleContextTheScreenIsBlack) {
  CtxClear(CtxGet(CTX_MAP), 11);
  CtxSwap(CtxGet(CTX_MAP));  // drawn but hidden
  FbClear(9);
  refreshDisplay();
  for (int i = 0; i < kFbPixels; ++i) ASSERT_EQ(FrameBuffer()[i], 0) << i;
  rt::Frame shown = rt::screen().snapshot();
  for (uint8_t p : shown) ASSERT_EQ(p, 0);
}

TEST_F(Display, RefreshShowsTheShownBufferAtTheContextsPlaceAndPublishesIt) {
  DrawContext* map = showFilled(CTX_MAP, 11);
  CtxClear(map, 15);  // the draw buffer is not what the refresh copies
  refreshDisplay();
  EXPECT_EQ(fb(100, 0), 11);
  EXPECT_EQ(fb(319, 195), 11);
  EXPECT_EQ(fb(99, 0), 0);
  EXPECT_EQ(fb(100, 196), 0);
  rt::Frame shown = rt::screen().snapshot();
  EXPECT_EQ(std::memcmp(shown.data(), FrameBuffer(), kFbPixels), 0);
}

TEST_F(Display, LaterLayerCoversEarlierExceptWhereItsPixelsAreZero) {
  // 38 lies below 7 in the layer order although its index is higher.
  showFilled(38, 11);  // (100, 196) 220 x 20
  DrawContext* pan = CtxGet(CTX_PAN);  // (100, 0) 220 x 217
  CtxClear(pan, 15);
  CtxHLine(pan, 0, 200, 220, 0);  // a transparent row over 38
  CtxSwap(pan);
  CtxShow(pan);
  refreshDisplay();
  EXPECT_EQ(fb(150, 199), 15);
  EXPECT_EQ(fb(150, 200), 11) << "zero pixels let the lower layer show";
  EXPECT_EQ(fb(150, 215), 15);
  EXPECT_EQ(fb(150, 216), 15);
  EXPECT_EQ(fb(150, 10), 15);
}

// Zero pixels scattered through every run of eight, at odd columns and widths, with colours of
// the top bit set too, and a context cut at the screen's left and bottom edges: every pixel of
// the frame is the context's where it is not zero and the frame's before elsewhere.
TEST_F(Display, EveryZeroPixelOfAContextLetsTheFrameShowThrough) {
  struct Place {
    int x, y, width, height;
  };
  for (const Place& p : {Place{3, 5, 37, 4}, Place{-5, 230, 29, 13}, Place{0, 0, 8, 1}, Place{313, 7, 7, 2}}) {
    std::vector<uint8_t> pixels(static_cast<size_t>(p.width * p.height));
    auto value = [&](int cx, int cy) -> uint8_t {
      const int v = (cx * 37 + cy * 11 + 5) % 256;
      return (cx + 2 * cy) % 3 == 0 ? 0 : static_cast<uint8_t>(v == 0 ? 128 : v);
    };
    for (int cy = 0; cy < p.height; ++cy)
      for (int cx = 0; cx < p.width; ++cx) pixels[static_cast<size_t>(cy * p.width + cx)] = value(cx, cy);
    DrawContext ctx;
    ctx.shown = pixels.data();
    ctx.x = p.x;
    ctx.y = p.y;
    ctx.width = p.width;
    ctx.height = p.height;
    FbClear(9);
    FbBlitContext(&ctx);
    for (int y = 0; y < kFbHeight; ++y)
      for (int x = 0; x < kFbWidth; ++x) {
        const int cx = x - p.x, cy = y - p.y;
        const bool inside = cx >= 0 && cx < p.width && cy >= 0 && cy < p.height;
        const uint8_t want = inside && value(cx, cy) ? value(cx, cy) : 9;
        ASSERT_EQ(fb(x, y), want) << "at " << x << "," << y << " of the context at " << p.x << "," << p.y;
      }
  }
}

TEST_F(Display, DebugContextReplacesTheWholeScreenZerosIncluded) {
  showFilled(CTX_MAP, 11);
  showFilled(CTX_STARTUP, 7);
  DrawContext* debug = CtxDebug();
  EXPECT_EQ(debug->shown, debug->draw);
  CtxPutPixel(debug, 5, 6, 31);
  CtxShow(debug);
  refreshDisplay();
  for (int y = 0; y < kFbHeight; ++y)
    for (int x = 0; x < kFbWidth; ++x) ASSERT_EQ(fb(x, y), x == 5 && y == 6 ? 31 : 0) << x << "," << y;
}

TEST_F(Display, FullScreenSharedContextIsCopiedWholeAndOthersAreCutAtTheScreenEdge) {
  showFilled(CTX_MAP, 11);
  DrawContext* shared = CtxSharedLock(0, 0, 320, 240);
  CtxClear(shared, 0);
  CtxPutPixel(shared, 319, 239, 7);
  CtxSwap(shared);
  CtxShow(shared);
  refreshDisplay();
  EXPECT_EQ(fb(150, 50), 0) << "the map is covered by the zeros of the full-screen context";
  EXPECT_EQ(fb(319, 239), 7);
  CtxSharedUnlock(shared);
  EXPECT_EQ(shared->visible, 0u);

  for (auto [x, y] : {std::pair{300, 230}, std::pair{-30, -15}}) {
    DrawContext* s = CtxSharedLock(x, y, 40, 20);
    CtxClear(s, 7);
    CtxSwap(s);
    CtxShow(s);
    refreshDisplay();
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + 40, kFbWidth), y1 = std::min(y + 20, kFbHeight);
    int set = 0;
    for (int i = 0; i < kFbPixels; ++i) set += FrameBuffer()[i] == 7;
    EXPECT_EQ(set, (x1 - x0) * (y1 - y0)) << x << "," << y;
    EXPECT_EQ(fb(x0, y0), 7);
    EXPECT_EQ(fb(x1 - 1, y1 - 1), 7);
    CtxSharedUnlock(s);
  }
}

// The frame as the contexts make it, worked out here pixel by pixel: black, then every visible
// context in the layer order, its zero pixels transparent (but for a full-screen one), the debug
// context last.
rt::Frame expectedFrame() {
  rt::Frame f{};
  for (int i = 0; i < kLayerCount; ++i) {
    const DrawContext* c = CtxGet(LayerOrder[i]);
    if (!c->visible || !c->shown) continue;
    const bool whole = c->x == 0 && c->y == 0 && c->width == kFbWidth && c->height == kFbHeight;
    for (int y = 0; y < c->height; ++y)
      for (int x = 0; x < c->width; ++x) {
        const int sx = c->x + x, sy = c->y + y;
        const uint8_t p = c->shown[y * c->width + x];
        if (sx >= 0 && sy >= 0 && sx < kFbWidth && sy < kFbHeight && (p || whole)) f[sy * kFbWidth + sx] = p;
      }
  }
  return f;
}

// Draws a box of a colour into a context's picture as the pages do: the shown picture copied to
// the draw buffer, the box drawn, the buffers swapped.
void drawBox(DrawContext* c, int x, int y, int w, int h, uint8_t colour) {
  CtxRestore(c);
  CtxFillRect(c, x, y, w, h, DrawStyle{kModeSolid, 0, colour, 0});
  CtxSwap(c);
}

TEST_F(Display, ARefreshComposesOnlyWhatChangedAndNothingWhenNothingDid) {
  showFilled(CTX_MAP, 11);
  showFilled(CTX_CDI, 12);
  refreshDisplay();
  EXPECT_EQ(RefreshComposedPixels(), kFbPixels) << "the first refresh composes the whole screen";
  refreshDisplay();
  EXPECT_EQ(RefreshComposedPixels(), 0);
  // Drawn again with the same pixels: swapped, but nothing to compose.
  drawBox(CtxGet(CTX_MAP), 0, 0, 220, 196, 11);
  refreshDisplay();
  EXPECT_EQ(RefreshComposedPixels(), 0);
  // A box: the rows it changed, across the context.
  drawBox(CtxGet(CTX_CDI), 10, 20, 6, 5, 40);
  refreshDisplay();
  EXPECT_EQ(RefreshComposedPixels(), 5 * 100);
  EXPECT_EQ(rt::screen().snapshot(), expectedFrame());
  // Hidden: its place is composed again, and shows the black beneath.
  CtxHide(CtxGet(CTX_CDI));
  refreshDisplay();
  EXPECT_EQ(RefreshComposedPixels(), 100 * 58);
  EXPECT_EQ(rt::screen().snapshot(), expectedFrame());
  // Switched off, every refresh composes the whole screen.
  SetDrawCaches(false);
  refreshDisplay();
  EXPECT_EQ(RefreshComposedPixels(), kFbPixels);
  SetDrawCaches(true);
}

// A long run of random changes of every kind the pages make, each followed by a refresh: the
// published frame is always the whole composition. The kinds: a box drawn into a context's
// picture, a swap alone (the older picture back), a context shown or hidden, the map timer's box
// raised or lowered, the shared context placed anywhere (also off the screen) and released, the
// debug context drawn into (its one buffer is shown at once), context 40 drawn and swapped while
// 41, which shares its buffers, is shown, and the frame written from outside the refresh.
TEST_F(Display, ComposingOnlyTheChangesAlwaysGivesTheWholeComposition) {
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  const int candidates[] = {CTX_MAP, CTX_NWCORNER, CTX_SECORNER, CTX_MAPTIMER, CTX_CDI, CTX_COM, CTX_COM_INNER,
                            CTX_FUNC, CTX_RMENU, CTX_MSGANNUNC, CTX_40, CTX_41, CTX_XPDR2};
  for (int c : candidates) showFilled(c, static_cast<uint8_t>(20 + c));
  DrawContext* shared = nullptr;
  for (int step = 0; step < 600; ++step) {
    const uint32_t kind = next(9);
    DrawContext* c = CtxGet(candidates[next(std::size(candidates))]);
    const auto colour = static_cast<uint8_t>(next(4) == 0 ? 0 : 1 + next(255));
    switch (kind) {
      case 0:
      case 1:
        drawBox(c, static_cast<int>(next(c->width + 20)) - 10, static_cast<int>(next(c->height + 20)) - 10,
                static_cast<int>(next(60)), static_cast<int>(next(60)), colour);
        break;
      case 2: CtxSwap(c); break;
      case 3: c->visible = 1 - c->visible; break;
      case 4: MapTimerPlace(static_cast<int>(next(2))); break;
      case 5:
        if (shared) {
          CtxSharedUnlock(shared);
          shared = nullptr;
        } else {
          shared = CtxSharedLock(static_cast<int>(next(400)) - 40, static_cast<int>(next(300)) - 30,
                                 static_cast<int>(next(330)), static_cast<int>(next(250)));
          drawBox(shared, 0, 0, shared->width, shared->height, colour);
          CtxShow(shared);
        }
        break;
      case 6:
        CtxPutPixel(CtxDebug(), static_cast<int>(next(kFbWidth)), static_cast<int>(next(kFbHeight)), colour);
        if (next(8) == 0) CtxDebug()->visible = 1 - CtxDebug()->visible;
        break;
      case 7:
        CtxFillRect(CtxGet(CTX_40), static_cast<int>(next(220)), static_cast<int>(next(217)), 8, 8,
                    DrawStyle{kModeSolid, 0, colour, 0});
        if (next(3) == 0) CtxSwap(CtxGet(CTX_40));
        break;
      default:
        if (next(20) == 0) FbClear(colour);
        break;
    }
    refreshDisplay();
    ASSERT_EQ(rt::screen().snapshot(), expectedFrame()) << "after step " << step << " of kind " << kind;
  }
}

TEST_F(Display, PaletteBanksAlternateStartingWithBankA) {
  ASSERT_EQ(PaletteBankFlag(), 1u);
  const uint8_t* regs = rt::videoMem() + kVideoRegsOffset;
  PaletteBankSwitch();
  // The last entry written is 255: white in bank A, black in bank B.
  EXPECT_EQ(regs[kRegPaletteIndex], 255);
  EXPECT_EQ(regs[kRegPaletteData], 255);
  EXPECT_EQ(PaletteBankFlag(), 0u);
  PaletteBankSwitch();
  EXPECT_EQ(regs[kRegPaletteData], 0);
  EXPECT_EQ(PaletteBankFlag(), 1u);
}

TEST_F(Display, PageFlipTogglesThePageAndTheDisplayStart) {
  const uint8_t* regs = rt::videoMem() + kVideoRegsOffset;
  ASSERT_EQ(DisplayPageFlag(), 0u);
  PageFlip();
  EXPECT_EQ(DisplayPageFlag(), 1u);
  EXPECT_EQ(regs[kRegDisplayStart + 12], 75);
  EXPECT_EQ(regs[kRegDisplayStart + 64], 128);
  PageFlip();
  EXPECT_EQ(DisplayPageFlag(), 0u);
  EXPECT_EQ(regs[kRegDisplayStart + 12], 0);
}

TEST(DisplayStartup, MakesSemaphoresMemoryContextsAndTablesOnceUntilReset) {
  rt::osReset();
  DisplayReset();
  rt::videoMemFree();
  DisplayStartup();
  EXPECT_STREQ(rt::osSemName(0), "BitBLT");
  EXPECT_STREQ(rt::osSemName(1), "Rendering");
  EXPECT_STREQ(rt::osSemName(2), "SHAREDCTX");
  const uint8_t* vm = rt::videoMem();
  ASSERT_NE(vm, nullptr);
  DrawContext* map = CtxGet(CTX_MAP);
  EXPECT_GE(map->draw, vm + kVideoContextsOffset);
  EXPECT_LT(map->draw, vm + kVideoImagesOffset);
  EXPECT_NEAR(rt::SinCosTable[900].sin, 1.0f, 1e-6f);
  EXPECT_EQ(DisplayIrqProbe(), -1) << "no display device on this host";

  CtxShow(map);
  DisplayStartup();  // a second call changes nothing
  EXPECT_EQ(rt::videoMem(), vm);
  EXPECT_EQ(map->visible, 1u);

  rt::videoMemFree();  // stopped without a reset: the next start-up makes everything again
  DisplayStartup();
  ASSERT_NE(rt::videoMem(), nullptr);
  EXPECT_GE(map->draw, rt::videoMem() + kVideoContextsOffset);
  EXPECT_LT(map->draw, rt::videoMem() + kVideoImagesOffset);

  DisplayReset();
  for (int i = 0; i < kContexts; ++i) EXPECT_EQ(CtxGet(i)->visible, 0u) << i;
  EXPECT_EQ(map->draw, nullptr);
  rt::videoMemFree();
  rt::osReset();
}

// Screen shots go to the drive directory as "C:\NONAME<n>.PCX".
class DisplayScreenshot : public Display {
 protected:
  void SetUp() override {
    Display::SetUp();
    ImagesReset();
    dir = testsupport::FreshTempDir("navsim-display");
    rt::fsSetDirectories(dir, dir);
  }
  void TearDown() override {
    rt::fsReset();
    std::filesystem::remove_all(dir);
    ImagesReset();
    Display::TearDown();
  }
  // Decodes the run-length pixels of a 320 x 240 PCX file.
  static std::vector<uint8_t> pcxPixels(const std::filesystem::path& file) {
    const std::vector<uint8_t> bytes = testsupport::ReadFile(file);
    std::vector<uint8_t> out;
    for (size_t i = 128; i < bytes.size() && out.size() < size_t(kFbPixels);) {
      uint8_t b = bytes[i++];
      int count = 1;
      if ((b & 0xC0) == 0xC0 && i < bytes.size()) {
        count = b & 0x3F;
        b = bytes[i++];
      }
      out.insert(out.end(), count, b);
    }
    return out;
  }
  std::filesystem::path dir;
};

TEST_F(DisplayScreenshot, TwoRequestsWriteNumberedShotsOfTheComposedFrame) {
  showFilled(CTX_MAP, 11);
  ScreenshotRequest = 1;
  refreshDisplay();
  EXPECT_EQ(ScreenshotRequest, 0u);
  ASSERT_TRUE(std::filesystem::exists(dir / "NONAME0.PCX"));
  std::vector<uint8_t> shot = pcxPixels(dir / "NONAME0.PCX");
  ASSERT_EQ(shot.size(), size_t(kFbPixels));
  EXPECT_EQ(std::memcmp(shot.data(), FrameBuffer(), kFbPixels), 0) << "the shot is the frame just composed";
  EXPECT_EQ(shot[100], 11);

  refreshDisplay();  // no request, no file
  EXPECT_FALSE(std::filesystem::exists(dir / "NONAME1.PCX"));
  ScreenshotRequest = 1;
  refreshDisplay();
  EXPECT_TRUE(std::filesystem::exists(dir / "NONAME1.PCX"));
}

// The console's SCREENSHOT, typed in a task, sleeps until the refresh task has served it and
// answers by what happened: the file is there when "Save Complete" is given.
struct ShotCase {
  const char* name;
  bool refreshRuns;
  bool driveWritable;
  const char* answer;
  uint64_t earliestAnswerMs;
};

class DisplayScreenshotConsole : public DisplayScreenshot, public ::testing::WithParamInterface<ShotCase> {};

TEST_P(DisplayScreenshotConsole, AnswersOnceTheRefreshHasServedTheRequest) {
  const ShotCase& c = GetParam();
  // A directory in the file's place: the file cannot be created.
  if (!c.driveWritable) std::filesystem::create_directories(dir / "NONAME0.PCX");
  rt::Scheduler s(rt::ClockMode::Virtual);
  rt::setSched(&s);
  std::string answer;
  uint64_t answeredAt = 0;
  bool fileThere = false;
  s.resume(s.createTask("console", 250, [&] {
    char out[256];
    GraphicsConsole("screenshot", out, sizeof out);
    answer = out;
    answeredAt = s.nowMs();
    fileThere = std::filesystem::is_regular_file(dir / "NONAME0.PCX");
  }));
  if (c.refreshRuns) {
    s.resume(s.createTask("refresh", 75, [&] {
      for (;;) {
        s.sleepFor(200);
        refreshDisplay();
      }
    }));
  }
  s.advance(10'000);
  s.shutdown();
  rt::setSched(nullptr);
  EXPECT_EQ(answer, c.answer);
  EXPECT_GE(answeredAt, c.earliestAnswerMs);
  EXPECT_EQ(fileThere, c.refreshRuns && c.driveWritable);
  EXPECT_EQ(ScreenshotRequest, 0u) << "no request is left for a later refresh";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayScreenshotConsole,
    ::testing::Values(ShotCase{"Written", true, true, "Save Complete, filename: C:\\NONAME0.PCX\r\n", 200},
                      ShotCase{"NotWritten", true, false, "Could not write C:\\NONAME0.PCX\r\n", 200},
                      ShotCase{"NoRefresh", false, true, "Screen shot not taken: the display did not refresh\r\n",
                               kScreenshotWaitMs}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DisplayScreenshot, AShotThatCannotBeWrittenIsDroppedAndTheRequestCleared) {
  std::filesystem::remove_all(dir);  // no drive directory
  ScreenshotRequest = 1;
  refreshDisplay();
  EXPECT_EQ(ScreenshotRequest, 0u);
}

}  // namespace
