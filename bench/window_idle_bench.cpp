// Processor time of the idle window program, as a share of one core (goal: under 1 %). The
// program runs on Qt's offscreen platform with a fresh drive and profile.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "bench_cli.h"

// What --help says this program measures and reads from the environment.
const char bench::kAbout[] =
    "The processor time of the idle window program (the build's navsim, on Qt's offscreen\n"
    "platform with a fresh drive and profile) as a share of one core (goal: under 1 %). Fails,\n"
    "exit status 1, when the program cannot start or ends early.\n"
    "Environment:\n"
    "  NAVSIM_TEST_NO_SYNC=1  the unit's saves skip their flushes to the disk, as in the tests;\n"
    "                         leave it unset to measure the unit as it runs\n";

namespace {

// User plus system time of the whole process, in seconds, from its /proc stat line, which counts
// in clock ticks: at 100 ticks a second, 150 + 50 ticks give 2.0. Gives 0 when the line cannot be
// read.
double processCpuSeconds(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(f)), {});
  // The program name stands in parentheses and may itself hold spaces or a ')', so fields are
  // counted from the last one; close + 2 then lands on field 3.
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

// Set when the program could not be measured: the benchmark then fails the run (exit status 1).
bool g_failed = false;

// SkipWithError alone would leave the exit status at 0; main turns g_failed into 1.
void Fail(benchmark::State& state, const std::string& why) {
  std::fprintf(stderr, "window_idle_bench: %s\n", why.c_str());
  state.SkipWithError(why.c_str());
  g_failed = true;
}

void WindowIdleCpu(benchmark::State& state) {
  const std::string exe = std::string(NAVSIM_BIN_DIR) + "/navsim";
  auto dir = std::filesystem::temp_directory_path() / ("navsim-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir / "drive");
  // The child tells through this pipe why its exec failed; a successful exec closes it unread.
  int execPipe[2];
  if (pipe2(execPipe, O_CLOEXEC) != 0) {
    Fail(state, std::string("pipe: ") + std::strerror(errno));
    return;
  }
  pid_t pid = fork();
  if (pid == 0) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string drive = (dir / "drive").string(), profile = (dir / "profile.ini").string();
    execl(exe.c_str(), exe.c_str(), "--drive", drive.c_str(), "--profile", profile.c_str(), nullptr);
    // Saved first, since write may change errno.
    const int err = errno;
    ssize_t written = write(execPipe[1], &err, sizeof err);
    (void)written;
    // _exit leaves out the exit handlers and stdio buffers the child copied from the parent at
    // fork.
    _exit(127);
  }
  // The parent's own write end must be closed before the read, which would otherwise never see end
  // of file. The read then waits for the exec: 0 bytes mean it succeeded, an int's worth is its
  // errno.
  close(execPipe[1]);
  int execErrno = 0;
  const ssize_t got = pid > 0 ? read(execPipe[0], &execErrno, sizeof execErrno) : 0;
  close(execPipe[0]);
  if (pid < 0 || got > 0) {
    if (pid > 0) waitpid(pid, nullptr, 0);
    std::filesystem::remove_all(dir);
    Fail(state, exe + " could not be started: " + std::strerror(pid < 0 ? errno : execErrno) +
                    " (build it first: cmake --build --preset release --target navsim)");
    return;
  }
  std::this_thread::sleep_for(std::chrono::seconds(5));  // start-up
  int status = 0;
  // With WNOHANG, waitpid gives 0 while the child runs; its pid means it has ended and is reaped
  // here, so this path sends no signal.
  if (waitpid(pid, &status, WNOHANG) == pid) {
    std::filesystem::remove_all(dir);
    Fail(state, exe + " ended during start-up (" +
                    (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                       : "signal " + std::to_string(WTERMSIG(status))) +
                    ")");
    return;
  }
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    const double c0 = processCpuSeconds(pid);
    const auto w0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    cpu += processCpuSeconds(pid) - c0;
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
  }
  // Asked before the SIGTERM, so that an end caused by the signal is not taken for an early one.
  const bool ranThrough = waitpid(pid, &status, WNOHANG) == 0;
  kill(pid, SIGTERM);
  waitpid(pid, &status, 0);
  std::filesystem::remove_all(dir);
  if (!ranThrough) {
    Fail(state, exe + " ended while it was measured");
    return;
  }
  // For example, 0.02 s of processor time over 5 s gives 0.4.
  state.counters["cpu_percent_of_core"] = 100.0 * cpu / wall;
}
// One iteration, so the library does not repeat the 5 s sleep to reach its minimum time.
BENCHMARK(WindowIdleCpu)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  // A negative status means go on; zero or more ends the program with it.
  if (const int status = bench::ParseCommandLine(&argc, argv); status >= 0) return status;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return g_failed ? 1 : 0;
}
