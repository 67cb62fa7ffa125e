// Text drawing at screen size: 12 lines of 40 characters in font 1 into a 320 x 240 context,
// plain and inverse in boxes (a page of lists redrawn whole).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_cli.h"
#include "graphics/context.h"
#include "graphics/text.h"

// What --help says this program measures and reads from the environment.
const char bench::kAbout[] =
    "Text drawing at screen size: 12 lines of 40 characters into a 320 x 240 context, plain and\n"
    "inverse in boxes.\n"
    "Environment: none read.\n";

namespace {

std::vector<std::string> Lines() {
  const std::string words = "KSEA 118.000 Nearest Apt 12.5nm 270@ BRG DIST ETE 00:12 ";
  std::vector<std::string> lines;
  for (int i = 0; i < 12; ++i) {
    std::string line;
    for (int k = 0; line.size() < 40; ++k) line += words[(i * 7 + k) % words.size()];
    lines.push_back(line);
  }
  return lines;
}

void FullScreen(benchmark::State& state, uint32_t flags) {
  gfx::DrawContext ctx;
  if (!gfx::CtxAlloc(320, 240, &ctx)) {
    state.SkipWithError("no context memory");
    return;
  }
  ctx.flags = gfx::kCtxClip | gfx::kCtxRowFill;
  const std::vector<std::string> lines = Lines();
  gfx::TextStyle style;
  style.font = 1;
  style.colour = 7;
  style.flags = flags;
  for (auto _ : state) {
    for (size_t i = 0; i < lines.size(); ++i)
      gfx::DrawString(&ctx, 2, 2 + static_cast<int>(i) * 19, lines[i].c_str(), &style);
    benchmark::DoNotOptimize(ctx.draw);
  }
  state.SetItemsProcessed(state.iterations() * 12 * 40);  // characters
  gfx::CtxFree(&ctx);
}

void BM_FullScreenTextFont1(benchmark::State& state) { FullScreen(state, 0); }
BENCHMARK(BM_FullScreenTextFont1);

void BM_FullScreenBoxedTextFont1(benchmark::State& state) { FullScreen(state, gfx::TS_BOX); }
BENCHMARK(BM_FullScreenBoxedTextFont1);

}  // namespace
