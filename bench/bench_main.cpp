// The main of the benchmark programs that need nothing after their runs: exit status 1 when a
// case failed.
#include <benchmark/benchmark.h>

#include "bench_cli.h"

int main(int argc, char** argv) {
  if (const int status = bench::ParseCommandLine(&argc, argv); status >= 0) return status;
  return bench::RunBenchmarks();
}
