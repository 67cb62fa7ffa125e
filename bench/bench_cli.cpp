/*
 * Wraps the benchmark library's start, run and shutdown for the programs' mains. ParseCommandLine
 * has to come before RunBenchmarks, because the reporter built there depends on the flags already
 * parsed.
 */
#include "bench_cli.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace bench {
namespace {

// At file scope because the library's help callback takes no arguments.
const char* g_program = "bench";

void printHelp() {
  // "build/bench/flight_bench" is shown as "flight_bench"; a name without a slash stays whole.
  const char* name = std::strrchr(g_program, '/');
  name = name ? name + 1 : g_program;
  std::printf("usage: %s [--benchmark_filter=REGEX] [FLAG...]\n\n", name);
  std::fputs(kAbout, stdout);
  std::fputs("\nFlags of the benchmark library:\n", stdout);
  std::fflush(stdout);
  benchmark::PrintDefaultHelp();
}

// The reporter the flags choose, and whether any case it was given failed.
class FailureCountingReporter : public benchmark::BenchmarkReporter {
 public:
  FailureCountingReporter() : shown_(benchmark::CreateDefaultDisplayReporter()) {}
  bool ReportContext(const Context& context) override { return shown_->ReportContext(context); }
  void ReportRuns(const std::vector<Run>& runs) override {
    // Once true it stays true, so later successful runs cannot hide an earlier error.
    for (const Run& r : runs) failed_ = failed_ || r.error_occurred;
    shown_->ReportRuns(runs);
  }
  void Finalize() override { shown_->Finalize(); }
  bool failed() const { return failed_; }

 private:
  std::unique_ptr<benchmark::BenchmarkReporter> shown_;
  bool failed_ = false;
};

}  // namespace

int RunBenchmarks() {
  FailureCountingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return reporter.failed() ? 1 : 0;
}

int ParseCommandLine(int* argc, char** argv) {
  // Set before Initialize, which may call printHelp and exit.
  if (*argc > 0) g_program = argv[0];
  benchmark::Initialize(argc, argv, printHelp);
  // Initialize has removed the flags it knows, so anything left after argv[0] is refused.
  if (benchmark::ReportUnrecognizedArguments(*argc, argv)) return 2;
  return -1;
}

}  // namespace bench
