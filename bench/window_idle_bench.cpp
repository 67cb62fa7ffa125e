// Processor time of the idle window program, as a share of one core (goal: under 1 %). The
// program runs on Qt's offscreen platform with a fresh drive and profile.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

double processCpuSeconds(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(f)), {});
  auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void WindowIdleCpu(benchmark::State& state) {
  const std::string exe = std::string(NAVSIM_BIN_DIR) + "/navsim";
  auto dir = std::filesystem::temp_directory_path() / ("navsim-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir / "drive");
  pid_t pid = fork();
  if (pid == 0) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string drive = (dir / "drive").string(), profile = (dir / "profile.ini").string();
    execl(exe.c_str(), exe.c_str(), "--drive", drive.c_str(), "--profile", profile.c_str(), nullptr);
    _exit(127);
  }
  std::this_thread::sleep_for(std::chrono::seconds(5));  // start-up
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    const double c0 = processCpuSeconds(pid);
    const auto w0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    cpu += processCpuSeconds(pid) - c0;
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
  }
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  std::filesystem::remove_all(dir);
  state.counters["cpu_percent_of_core"] = 100.0 * cpu / wall;
}
BENCHMARK(WindowIdleCpu)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
