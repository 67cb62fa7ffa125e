#include "bench_cli.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

namespace bench {
namespace {

const char* g_program = "bench";

void printHelp() {
  const char* name = std::strrchr(g_program, '/');
  name = name ? name + 1 : g_program;
  std::printf("usage: %s [--benchmark_filter=REGEX] [FLAG...]\n\n", name);
  std::fputs(kAbout, stdout);
  std::fputs("\nFlags of the benchmark library:\n", stdout);
  std::fflush(stdout);
  benchmark::PrintDefaultHelp();
}

}  // namespace

int ParseCommandLine(int* argc, char** argv) {
  if (*argc > 0) g_program = argv[0];
  benchmark::Initialize(argc, argv, printHelp);
  if (benchmark::ReportUnrecognizedArguments(*argc, argv)) return 2;
  return -1;
}

}  // namespace bench
