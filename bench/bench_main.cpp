// The main of the benchmark programs that need nothing after their runs.
#include <benchmark/benchmark.h>

#include "bench_cli.h"

int main(int argc, char** argv) {
  if (const int status = bench::ParseCommandLine(&argc, argv); status >= 0) return status;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
