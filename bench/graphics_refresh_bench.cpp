// One display refresh with a full screen of visible contexts: the map with its four corners and
// timer box, the three radio windows with their inner areas, the CDI, the function bar and the
// annunciators, each holding a mix of drawn and transparent pixels. Goal: at most 100 us for the
// composition. The baseline is one plain copy of a frame (the least any refresh can cost).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench_cli.h"
#include "graphics/context.h"
#include "graphics/display.h"
#include "runtime/port/hw.h"

// What --help says this program measures and reads from the environment.
const char bench::kAbout[] =
    "One display refresh with a full screen of visible drawing contexts (goal: at most\n"
    "100 us for the composition), against one plain copy of a frame.\n"
    "Environment: none read.\n";

namespace {

using namespace gfx;

constexpr int kShown[] = {CTX_MAP, CTX_NWCORNER, CTX_NECORNER, CTX_SWCORNER, CTX_SECORNER, CTX_MAPTIMER,
                          38,      CTX_COM,      CTX_COM_INNER, CTX_VOR,    CTX_VOR_INNER, CTX_XPDR,
                          CTX_XPDR_INNER, CTX_CDI, CTX_FUNC, CTX_SUSPANNUNC, CTX_VTFANNUNC, CTX_MSGANNUNC,
                          39,      CTX_XPDR2};

class VisibleScreen {
 public:
  VisibleScreen() {
    rt::videoMemAlloc(kVideoMemorySize);
    GfxContextsCreate();
    for (int index : kShown) {
      DrawContext* c = CtxGet(index);
      for (int y = 0; y < c->height; ++y)
        for (int x = 0; x < c->width; ++x)
          c->draw[y * c->width + x] = (x * 7 + y * 3 + index) % 5 == 0 ? 0 : static_cast<uint8_t>(7 + index);
      CtxSwap(c);
      CtxShow(c);
    }
  }
  ~VisibleScreen() {
    DisplayReset();
    rt::videoMemFree();
  }
};

// The composition alone: clear, then every visible context in layer order.
void BM_RefreshComposition(benchmark::State& state) {
  VisibleScreen screen;
  for (auto _ : state) {
    FbClear(0);
    for (int index : LayerOrder) {
      const DrawContext* c = CtxGet(index);
      if (c->visible) CtxBlit(c);
    }
    benchmark::DoNotOptimize(FrameBuffer()[kFbPixels / 2]);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RefreshComposition)->Unit(benchmark::kMicrosecond);

// The whole refresh body, with handing the frame to the host screen.
void BM_RefreshDisplay(benchmark::State& state) {
  VisibleScreen screen;
  for (auto _ : state) {
    refreshDisplay();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RefreshDisplay)->Unit(benchmark::kMicrosecond);

void BM_FrameCopyBaseline(benchmark::State& state) {
  std::vector<uint8_t> a(kFbPixels, 7), b(kFbPixels);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), kFbPixels);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FrameCopyBaseline)->Unit(benchmark::kMicrosecond);

}  // namespace
