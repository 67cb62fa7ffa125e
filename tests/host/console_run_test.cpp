// navsim --console as a user runs it: the program is started with pipes on its standard input,
// output and error, lines are typed at it, and what it prints is read as it comes.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/file_io.h"
#include "support/temp_dir.h"
#include "support/time_spent.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The program with its three standard streams on pipes.
class Navsim {
 public:
  // With console false the window opens instead.
  explicit Navsim(const std::vector<std::string>& args, bool console = true) {
    int in[2], out[2], err[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
      std::vector<char*> argv{const_cast<char*>(NAVSIM_BINARY)};
      if (console) argv.push_back(const_cast<char*>("--console"));
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(NAVSIM_BINARY, argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
  }
  ~Navsim() {
    closeInput();
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
  }

  bool started() const { return pid_ > 0; }

  void type(const std::string& text) {
    ASSERT_EQ(::write(in_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // The end of the input: the program closes the unit down and ends.
  void closeInput() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
  }

  // Reads until standard output holds `text` after what was already taken (true), or until the
  // output ends or the program hangs (false). What comes before it is taken with it. However
  // slowly a loaded machine lets the program run, that is no hang: see pump().
  bool readUntil(const std::string& text) {
    testsupport::ProgramProgress progress(pid_);
    for (;;) {
      const std::size_t at = out.find(text, taken_);
      if (at != std::string::npos) {
        taken_ = at + text.size();
        return true;
      }
      if (!pump(progress)) return false;
    }
  }
  // As readUntil, on standard error: true once it holds `text`.
  bool readErrorUntil(const std::string& text) {
    testsupport::ProgramProgress progress(pid_);
    while (err.find(text) == std::string::npos)
      if (!pump(progress)) return false;
    return true;
  }
  bool running() {
    if (exited_) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
    exited_ = true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return false;
  }
  void terminate() {
    if (!exited_) ::kill(pid_, SIGTERM);
  }
  pid_t pid() const { return pid_; }
  // Reads both streams to their end and waits for the program: its exit status, or -1 (also
  // when it hangs before its streams end).
  int finish() {
    testsupport::ProgramProgress progress(pid_);
    while (pump(progress)) {
    }
    if (out_ >= 0 || err_ >= 0) return -1;
    if (exited_) return status_;
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_) return -1;
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string out;
  std::string err;

 private:
  // One read from whichever stream has something; false when both have ended, or when the
  // program hangs (`progress` says how, as a failure of the test): the program is judged by the
  // processor time it spends, not by the seconds that pass.
  bool pump(testsupport::ProgramProgress& progress) {
    if (out_ < 0 && err_ < 0) return false;
    if (const std::string hang = progress.hang(); !hang.empty()) {
      ADD_FAILURE() << "navsim hangs: " << hang;
      return false;
    }
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    const int ready = ::poll(fds, 2, 200);
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) return true;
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
  std::size_t taken_ = 0;
  bool exited_ = false;
  int status_ = -1;
};

using testsupport::ReadFile;

int u16(const Bytes& b, std::size_t at) { return b[at] | b[at + 1] << 8; }

// What is wrong with a screen shot file, or "" when it is a whole 320 x 240 PCX image: an 8-bit
// run-length header, 240 rows of 320 pixels whose runs stay within their row, then exactly the
// 768-byte palette.
std::string screenShotProblem(const fs::path& file) {
  if (!fs::is_regular_file(file)) return "no file";
  const Bytes b = ReadFile(file);
  if (b.size() < 128 + 768) return "too short: " + std::to_string(b.size()) + " bytes";
  if (b[0] != 10 || b[1] != 5 || b[2] != 1 || b[3] != 8 || b[65] != 1) return "not an 8-bit run-length PCX header";
  if (u16(b, 4) != 0 || u16(b, 6) != 0 || u16(b, 8) != 319 || u16(b, 10) != 239 || u16(b, 66) != 320)
    return "not 320 x 240";
  std::size_t at = 128;
  for (int row = 0; row < 240; ++row) {
    int x = 0;
    while (x < 320) {
      if (at >= b.size()) return "pixels cut short in row " + std::to_string(row);
      const uint8_t c = b[at++];
      const int count = c >= 0xC0 ? c & 0x3F : 1;
      if (c >= 0xC0) ++at;
      if (count == 0 || x + count > 320) return "a run leaves row " + std::to_string(row);
      x += count;
    }
  }
  if (b.size() - at != 768) return std::to_string(b.size() - at) + " bytes after the pixels, not the palette";
  return "";
}

class ConsoleRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = testsupport::FreshTempDir("navsim-console-" +
                                    std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
  }
  void TearDown() override { fs::remove_all(dir); }
  std::vector<std::string> options() const {
    return {"--drive", (dir / "drive").string(), "--profile", (dir / "navsim.ini").string()};
  }
  fs::path dir;
};

// A screen shot typed at once, while the unit starts, and one typed just before the input ends:
// "Save Complete" is printed only once the file is there, whole, and the run ends cleanly.
TEST_F(ConsoleRun, AScreenShotIsWrittenBeforeItIsReported) {
  Navsim navsim(options());
  ASSERT_TRUE(navsim.started());
  navsim.type("graphics screenshot\n");
  ASSERT_TRUE(navsim.readUntil("NONAME0.PCX")) << navsim.out << navsim.err;
  EXPECT_EQ(screenShotProblem(dir / "drive" / "NONAME0.PCX"), "") << "when the answer came";
  EXPECT_NE(navsim.out.find("Save Complete, filename: C:\\NONAME0.PCX\n"), std::string::npos) << navsim.out;

  navsim.type("FP NAV ACT\ngraphics screenshot\n");
  navsim.closeInput();
  ASSERT_TRUE(navsim.readUntil("NONAME1.PCX")) << navsim.out << navsim.err;
  EXPECT_EQ(screenShotProblem(dir / "drive" / "NONAME1.PCX"), "") << "when the answer came";
  EXPECT_NE(navsim.out.find("Save Complete, filename: C:\\NONAME1.PCX\n"), std::string::npos) << navsim.out;
  EXPECT_EQ(navsim.finish(), 0) << navsim.err;
  EXPECT_NE(navsim.out.find("Flight 0 navigation:"), std::string::npos) << "the line between was answered";
  EXPECT_EQ(navsim.err.find("CRC check"), std::string::npos) << navsim.err;
}

uint32_t u32(const Bytes& b, std::size_t at) {
  return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) | static_cast<uint32_t>(b[at + 3]) << 24;
}

// A database whose check fails is told on standard error, not only on the unit's screen.
TEST_F(ConsoleRun, ADatabaseThatFailsItsCheckIsToldOnStandardError) {
  Bytes image = ReadFile(NAVSIM_SAMPLE_DATABASE);
  ASSERT_GT(image.size(), 9u);
  // One character of a region name (section 4): the directory stays sound, the CRC does not.
  const uint32_t directory = u32(image, 1), length = u32(image, 5);
  std::size_t regionName = 0;
  for (uint32_t at = 0; at + 9 <= length; at += 9)
    if (image[directory + at] == 4) regionName = u32(image, directory + at + 1) + 2;
  ASSERT_NE(regionName, 0u) << "the sample database has region names";
  image[regionName] ^= 0x20;
  const fs::path bad = dir / "damaged.bin";
  testsupport::WriteFile(bad, image);

  std::vector<std::string> args = options();
  args.insert(args.end(), {"--database", bad.string()});
  Navsim navsim(args);
  ASSERT_TRUE(navsim.started());
  navsim.type("FP NAV ACT\n");
  navsim.closeInput();
  EXPECT_EQ(navsim.finish(), 0) << navsim.err;
  const std::string line = "The database file " + bad.string() + " is not usable: it fails its CRC check";
  EXPECT_NE(navsim.err.find(line), std::string::npos) << navsim.err;
  EXPECT_EQ(navsim.err.find(line), navsim.err.rfind(line)) << "told once";
}

// SIGTERM, SIGINT or SIGHUP while the unit runs closes it down as the end of the input does (at the
// console) or as closing the window does, and the program ends with status 0, having said
// nothing of it. The close-down ran to its end: the running unit's lock file on the drive is
// removed then (a process ended by the signal leaves it behind). The window's row waits for
// the unit to hold its drive, as the window prints nothing.
TEST_F(ConsoleRun, ASignalClosesTheUnitDownAsTheEndOfItsWorkDoes) {
  const fs::path lock = dir / "drive" / ".navsim-drive.lock";
  struct Row {
    const char* name;
    bool console;
    int signal;
  };
  for (const Row& row : {Row{"console, SIGTERM", true, SIGTERM}, Row{"console, SIGINT", true, SIGINT},
                         Row{"console, SIGHUP", true, SIGHUP}, Row{"window, SIGTERM", false, SIGTERM},
                         Row{"window, SIGHUP", false, SIGHUP}}) {
    SCOPED_TRACE(row.name);
    fs::remove_all(dir / "drive");
    Navsim navsim(options(), row.console);
    ASSERT_TRUE(navsim.started());
    if (row.console) {
      navsim.type("FP NAV ACT\n");
      ASSERT_TRUE(navsim.readUntil("Flight 0 navigation:")) << navsim.out << navsim.err;
    } else {
      // However slowly a loaded machine lets the window start: given up only on a program that
      // hangs (spends no processor time for a minute, or spins).
      testsupport::ProgramProgress progress(navsim.pid());
      std::string hang;
      while (!fs::exists(lock) && navsim.running() && (hang = progress.hang()).empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ASSERT_TRUE(fs::exists(lock)) << "the unit holds its drive: " << hang << "\n" << navsim.err;
    }
    ASSERT_TRUE(fs::exists(lock)) << "the unit runs";
    ::kill(navsim.pid(), row.signal);
    EXPECT_EQ(navsim.finish(), 0) << navsim.err;
    EXPECT_FALSE(fs::exists(lock)) << "the unit was closed down and let its drive go";
    EXPECT_TRUE(fs::exists(dir / "navsim.ini")) << "the settings were saved";
    EXPECT_EQ(navsim.err.find("navsim:"), std::string::npos) << navsim.err;
  }
}

// A second unit on the drive of a running one, at the console and in the window, is refused with
// one line on standard error and a non-zero status; the window shows the same in a box until it is
// closed. The running unit goes on, and once it has stopped the drive serves the next one.
TEST_F(ConsoleRun, ASecondUnitOnADriveInUseIsRefused) {
  Navsim first(options());
  ASSERT_TRUE(first.started());
  first.type("FP NAV ACT\n");
  ASSERT_TRUE(first.readUntil("Flight 0 navigation:")) << first.out << first.err;
  const std::string said = "navsim: the drive " + (dir / "drive").string() +
                           " is in use by another unit that is running; give each unit its own --drive\n";
  const std::vector<std::string> second = {"--drive", (dir / "drive").string(), "--profile", (dir / "b.ini").string()};
  {
    Navsim console(second);
    ASSERT_TRUE(console.started());
    console.closeInput();
    EXPECT_EQ(console.finish(), 1);
    EXPECT_EQ(console.err, said);
    EXPECT_EQ(console.out, "");
  }
  {
    // The window (Qt's offscreen platform): the line, then the box, which the program waits on
    // until it is closed; SIGTERM closes it as closing the window would.
    Navsim window(second, false);
    ASSERT_TRUE(window.started());
    ASSERT_TRUE(window.readErrorUntil(said)) << window.err;
    EXPECT_TRUE(window.running()) << "the box is up";
    window.terminate();
    EXPECT_EQ(window.finish(), 1);
    EXPECT_EQ(window.err.find(said), window.err.rfind(said)) << "said once: " << window.err;
  }

  first.type("FP NAV ACT\n");
  first.closeInput();
  EXPECT_EQ(first.finish(), 0) << first.err;
  EXPECT_NE(first.out.find("Flight 0 navigation:"), first.out.rfind("Flight 0 navigation:"))
      << "the first unit answered after the refusals too: " << first.out;

  Navsim next(second);
  ASSERT_TRUE(next.started());
  next.type("FP NAV ACT\n");
  next.closeInput();
  EXPECT_EQ(next.finish(), 0) << next.err;
  EXPECT_NE(next.out.find("Flight 0 navigation:"), std::string::npos) << next.out << next.err;
}

}  // namespace
