// SIGINT, SIGTERM and SIGHUP on the tools that run the unit (headless-sim, xlink-unit, plan-drive): each
// closes its unit down in order, as at the end of its work, says in one line that its run was cut
// short, and exits with 128 + the signal's number. Each program runs in a process of its own with
// pipes on its standard streams; the signal goes once the program has said it reached the state
// the row tests. That the unit was closed down in order shows on the drive: the lock file a running
// unit holds is removed at the end of its close-down (a killed process leaves it behind).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "runtime/port/drive_lock.h"
#include "support/file_io.h"
#include "support/pty.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A program with its standard streams on pipes (and the descriptors `keep` as 3, 4, ...).
class Tool {
 public:
  // With `pendingAtStart`, the signal is already pending (blocked) when the program starts: it
  // reaches the program the moment the program begins to catch it, before its unit starts.
  Tool(const char* program, const std::vector<std::string>& args, std::vector<int> keep = {}, int pendingAtStart = 0) {
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int in[2], out[2], err[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      for (std::size_t i = 0; i < keep.size(); ++i) ::dup2(keep[i], 3 + static_cast<int>(i));
      for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
      if (pendingAtStart) {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, pendingAtStart);
        ::sigprocmask(SIG_BLOCK, &set, nullptr);
        ::raise(pendingAtStart);  // pending signals stay pending across exec
      }
      ::execv(program, argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
  }
  ~Tool() {
    if (in_ >= 0) ::close(in_);
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : {out_, err_})
      if (fd >= 0) ::close(fd);
  }
  bool started() const { return pid_ > 0; }
  void type(const std::string& text) { ASSERT_EQ(::write(in_, text.data(), text.size()), static_cast<ssize_t>(text.size())); }
  // Reads until standard output holds `text` (true), or until it ends or a minute passes.
  bool readUntil(const std::string& text) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (out.find(text) == std::string::npos)
      if (!pump(until)) return false;
    return true;
  }
  void signal(int number) { ::kill(pid_, number); }
  // Reads both streams to their end and waits for the program: its exit status, or -1 when it
  // did not exit by itself (a signal ended it), or -2 when it was still running after a minute.
  int finish() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (pump(until)) {
    }
    if (out_ >= 0 || err_ >= 0) return -2;
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_) return -2;
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string out, err;

 private:
  bool pump(std::chrono::steady_clock::time_point until) {
    if (out_ < 0 && err_ < 0) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    if (::poll(fds, 2, static_cast<int>(left.count())) <= 0) return false;
    for (int i = 0; i < 2; ++i) {
      if (!fds[i].revents) continue;
      int& fd = i == 0 ? out_ : err_;
      char buffer[4096];
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) {
        ::close(fd);
        fd = -1;
      } else {
        (i == 0 ? out : err).append(buffer, static_cast<std::size_t>(n));
      }
    }
    return true;
  }

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  bool exited_ = false;
};

TEST(StopSignals, EveryToolClosesItsUnitDownAndSaysItsRunWasCutShort) {
  const fs::path root = testsupport::FreshTempDir("navsim-stop-signals");
  const fs::path drive = root / "drive";
  const fs::path lock = drive / rt::kDriveLockFile;
  testsupport::WriteFile(root / "a.scn", std::string("wait 1s\n"));
  testsupport::WriteFile(root / "long.scn", std::string("wait 600min\n"));
  int ptyPeer = -1;
  std::string ptyPath;

  struct Row {
    const char* name;
    int signal;
    std::function<void(Tool&)> reach;  // brings the program to the state the signal comes in
    std::function<std::unique_ptr<Tool>()> start;
    std::string said;  // the line on standard error
    bool pendingAtStart = false;  // the signal came with the program: none is sent after it starts
  };
  const std::vector<Row> rows = {
      {"headless-sim, in a scenario's long wait, two scenarios after it", SIGTERM,
       [](Tool& t) { ASSERT_TRUE(t.readUntil("passed ")) << t.out << t.err; },
       [&] {
         return std::make_unique<Tool>(HEADLESS_SIM,
                                       std::vector<std::string>{"--drive", drive.string(), "--profile",
                                                                (root / "hs.ini").string(), (root / "a.scn").string(),
                                                                (root / "long.scn").string(), (root / "a.scn").string(),
                                                                (root / "a.scn").string()});
       },
       "headless-sim: stopped by SIGTERM: " + (root / "long.scn").string() +
           " was cut short and its unit closed down; 2 scenarios not run\n"},
      {"xlink-unit, in a wait of ten minutes", SIGINT,
       [](Tool& t) {
         t.type("state\nwait 600000\n");
         ASSERT_TRUE(t.readUntil("\n")) << t.err;
       },
       [&] {
         ptyPeer = testsupport::OpenPtyMaster(O_CLOEXEC, &ptyPath);
         const int slave = ::open(ptyPath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
         auto tool = std::make_unique<Tool>(
             XLINK_UNIT, std::vector<std::string>{"--drive", drive.string(), "--profile", (root / "xl.ini").string(), "--fd", "3"},
             std::vector<int>{slave});
         ::close(slave);
         return tool;
       },
       "xlink-unit: stopped by SIGINT before the end of its input; the unit closed down\n"},
      {"headless-sim, its terminal gone in a scenario's long wait", SIGHUP,
       [](Tool& t) { ASSERT_TRUE(t.readUntil("passed ")) << t.out << t.err; },
       [&] {
         return std::make_unique<Tool>(HEADLESS_SIM,
                                       std::vector<std::string>{"--drive", drive.string(), "--profile",
                                                                (root / "hs.ini").string(), (root / "a.scn").string(),
                                                                (root / "long.scn").string()});
       },
       "headless-sim: stopped by SIGHUP: " + (root / "long.scn").string() +
           " was cut short and its unit closed down\n"},
      {"xlink-unit, its terminal gone in a wait of ten minutes", SIGHUP,
       [](Tool& t) {
         t.type("state\nwait 600000\n");
         ASSERT_TRUE(t.readUntil("\n")) << t.err;
       },
       [&] {
         ptyPeer = testsupport::OpenPtyMaster(O_CLOEXEC, &ptyPath);
         const int slave = ::open(ptyPath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
         auto tool = std::make_unique<Tool>(
             XLINK_UNIT, std::vector<std::string>{"--drive", drive.string(), "--profile", (root / "xl.ini").string(), "--fd", "3"},
             std::vector<int>{slave});
         ::close(slave);
         return tool;
       },
       "xlink-unit: stopped by SIGHUP before the end of its input; the unit closed down\n"},
      {"plan-drive, the signal there as its unit starts", SIGTERM, [](Tool&) {},
       [&] {
         return std::make_unique<Tool>(PLAN_DRIVE, std::vector<std::string>{drive.string()}, std::vector<int>{}, SIGTERM);
       },
       "plan-drive: stopped by SIGTERM before the plans were made; the unit closed down and " + drive.string() +
           " is not ready\n",
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(drive);
    std::unique_ptr<Tool> tool = row.start();
    ASSERT_TRUE(tool->started());
    ASSERT_NO_FATAL_FAILURE(row.reach(*tool));
    // A second signal sent at once could reach the child between fork and its blocking of the
    // signal, and end it before the program ever ran.
    if (!row.pendingAtStart) tool->signal(row.signal);
    EXPECT_EQ(tool->finish(), 128 + row.signal) << "exited by itself after the close-down: " << tool->err;
    EXPECT_NE(tool->err.find(row.said), std::string::npos) << tool->err;
    EXPECT_EQ(tool->err.find("stopped by"), tool->err.rfind("stopped by")) << "said once";
    EXPECT_TRUE(fs::is_directory(drive)) << "the unit ran on the drive";
    EXPECT_FALSE(fs::exists(lock)) << "the unit was closed down and let its drive go";
    EXPECT_EQ(tool->out.find("made"), std::string::npos) << tool->out;
    if (ptyPeer >= 0) ::close(ptyPeer);
    ptyPeer = -1;
  }
  fs::remove_all(root);
}

}  // namespace
