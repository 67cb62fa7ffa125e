// The map outputs' serial link: a pty pair stands for the serial device, a listening Unix socket
// for the pipe. Real serial ports are never touched: the port list is always given.
#include "runtime/port/serial_link.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/port/bound_devices.h"
#include "runtime/port/map_outputs.h"
#include "runtime/port/profile.h"
#include "runtime/port/serial_ports.h"
#include "support/needs.h"
#include "support/other_user_listener.h"
#include "support/pty.h"
#include "support/temp_dir.h"

namespace rt {
namespace {

namespace fs = std::filesystem;

// Up to n bytes from fd, waiting at most `ms` for each piece.
std::vector<uint8_t> readBytes(int fd, size_t n, int ms = 2000) {
  std::vector<uint8_t> out;
  while (out.size() < n) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) break;
    uint8_t buffer[256];
    const ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, n - out.size()));
    if (got <= 0) break;
    out.insert(out.end(), buffer, buffer + got);
  }
  return out;
}

bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

using testsupport::Pty;

// A Unix-domain socket listening at dir/zrhrz: the program on the other end of the pipe.
struct PipeServer {
  explicit PipeServer(const fs::path& dir) : path((dir / "zrhrz").string()) {
    listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    ok = listener >= 0 && ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
         ::listen(listener, 4) == 0;
  }
  ~PipeServer() {
    for (int fd : accepted) ::close(fd);
    if (listener >= 0) ::close(listener);
    ::unlink(path.c_str());
  }
  // The next connection (waits at most 2 s); -1 when none.
  int accept() {
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, 2000) <= 0) return -1;
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd >= 0) accepted.push_back(fd);
    return fd;
  }
  bool pendingConnection() const { return readable(listener); }

  std::string path;
  int listener = -1;
  bool ok = false;
  std::vector<int> accepted;
};

class SerialLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = testsupport::SocketTempDir("navsim-serial");
    ASSERT_GE(pty.master, 0);
    ASSERT_FALSE(pty.path.empty());
    noPipe = (dir / "nobody-listens").string();
  }
  void TearDown() override {
    setMapOutputs(nullptr);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  MemoryProfile profileWith(int mapCom, int mapZr) {
    MemoryProfile p;
    p.writeInt("Settings", "MapCom", mapCom);
    p.writeInt("Settings", "MapZr", mapZr);
    return p;
  }

  fs::path dir;
  Pty pty;
  std::string noPipe;
  // Bytes that a text mode would change or a flow control would swallow.
  const std::vector<uint8_t> payload{'$', 'G', 0x0A, 0x0D, 0x11, 0x13, 0x00, 0x7F, 0xFF, 0x03, 0x04};
};

TEST_F(SerialLinkTest, DeviceIsOpenedRawAt9600EightNoneOne) {
  HostSerialLink link(9600, pty.path, 8, HostSerialLink::kParityNone, HostSerialLink::kStopOne,
                      HostSerialLink::kAccessReadWrite);
  link.setPipePath(noPipe);
  ASSERT_TRUE(link.open(4096));
  EXPECT_FALSE(link.isPipe());

  termios tio{};
  ASSERT_EQ(::tcgetattr(link.handle(), &tio), 0);
  EXPECT_EQ(::cfgetospeed(&tio), B9600);
  EXPECT_EQ(::cfgetispeed(&tio), B9600);
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), 0u);
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);
  EXPECT_EQ(tio.c_oflag & OPOST, 0u);

  // Both ways, byte for byte; a read with nothing there returns at once.
  EXPECT_EQ(link.write(payload.data(), static_cast<uint32_t>(payload.size())), 1);
  EXPECT_EQ(link.lastCount(), payload.size());
  EXPECT_EQ(readBytes(pty.master, payload.size()), payload);
  uint8_t in[32];
  EXPECT_EQ(link.read(in, sizeof in), 0);
  ASSERT_EQ(::write(pty.master, payload.data(), payload.size()), static_cast<ssize_t>(payload.size()));
  pollfd p{link.handle(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 2000), 1);
  EXPECT_EQ(link.bytesWaiting(), payload.size());
  ASSERT_EQ(link.read(in, sizeof in), static_cast<int>(payload.size()));
  EXPECT_EQ(std::vector<uint8_t>(in, in + payload.size()), payload);
  EXPECT_TRUE(link.readyToWrite());  // a port never clears it

  link.close();
  EXPECT_FALSE(link.isOpen());
  EXPECT_EQ(link.write(payload.data(), 1), 0);
  EXPECT_EQ(link.read(in, 1), -1);
  EXPECT_EQ(link.bytesWaiting(), 0u);
}

TEST_F(SerialLinkTest, OtherSettingsAreApplied) {
  // (A pty always keeps 8 data bits and no parity, so only speed and stop bits can be seen.)
  HostSerialLink link(19200, pty.path, 8, HostSerialLink::kParityNone, HostSerialLink::kStopTwo,
                      HostSerialLink::kAccessReadWrite);
  link.setPipePath(noPipe);
  ASSERT_TRUE(link.open(0));
  termios tio{};
  ASSERT_EQ(::tcgetattr(link.handle(), &tio), 0);
  EXPECT_EQ(::cfgetospeed(&tio), B19200);
  EXPECT_EQ(tio.c_cflag & CSTOPB, static_cast<tcflag_t>(CSTOPB));
}

TEST_F(SerialLinkTest, LinksThatCannotOpenStayClosed) {
  const fs::path plainFile = dir / "not-a-tty";
  std::ofstream(plainFile) << "x";
  struct Case {
    const char* what;
    std::string port;
    uint32_t baud;
    uint8_t dataBits, parity;
  } cases[] = {
      {"missing device", (dir / "ttyS9").string(), 9600, 8, 0},
      {"not a terminal", plainFile.string(), 9600, 8, 0},
      {"no port", "", 9600, 8, 0},
      {"unknown baud rate", pty.path, 12345, 8, 0},
      {"nine data bits", pty.path, 9600, 9, 0},
      {"mark parity", pty.path, 9600, 8, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostSerialLink link(c.baud, c.port, c.dataBits, c.parity, 0, HostSerialLink::kAccessReadWrite);
    link.setPipePath(noPipe);
    EXPECT_FALSE(link.open(4096));
    EXPECT_FALSE(link.isOpen());
    EXPECT_EQ(link.write("A", 1), 0);
    char b;
    EXPECT_EQ(link.read(&b, 1), -1);
  }
}

// Waits until `done` holds, a state the outputs' threads make. How soon a loaded machine lets
// them run is no verdict: the wait gives up (after `seconds` of host time) only on a hang.
template <typename F>
bool eventually(F done, int seconds = 120) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

TEST_F(SerialLinkTest, PipeTakesPrecedenceAndItsAnswerIsRead) {
  PipeServer server(dir);
  ASSERT_TRUE(server.ok);
  MemoryProfile profile = profileWith(1, 0);
  MapOutputs outputs(profile, {pty.path}, server.path);

  const int result = outputs.mapOutputWrite(payload.data(), static_cast<uint32_t>(payload.size()));
  EXPECT_EQ(result, 1);
  const int fd = server.accept();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(readBytes(fd, payload.size()), payload);
  const uint8_t ack = 'K';
  ASSERT_EQ(::write(fd, &ack, 1), 1);
  EXPECT_TRUE(eventually([&] { return outputs.mapStats().received == 1; })) << "the answer is taken";
  const MapOutputs::Stats st = outputs.mapStats();
  EXPECT_TRUE(st.open);
  EXPECT_TRUE(st.pipe);
  EXPECT_EQ(st.sent, payload.size());
  EXPECT_EQ(st.handed, 0u) << "the moving-map peer's answers go nowhere";
  EXPECT_FALSE(readable(pty.master));  // the device got nothing
}

// A peer that connects and never reads: every write returns, while the peer has read nothing;
// once the socket and the output are full, whole writes are dropped, and what the peer finally
// reads is whole writes in order. Both outputs use the pipe.
TEST_F(SerialLinkTest, APeerThatNeverReadsNeverHoldsTheWriter) {
  PipeServer server(dir);
  ASSERT_TRUE(server.ok);
  MemoryProfile profile = profileWith(1, 2);
  MapOutputs outputs(profile, {pty.path}, server.path);
  EXPECT_EQ(outputs.zrOutputWrite("ZR", 2), 1);  // port 2 is not in the list: the pipe still is
  const int zrPeer = server.accept();
  ASSERT_GE(zrPeer, 0);

  // The writes on a thread of their own, counted as they return. The peer has not even been
  // taken on, and reads nothing until every write has returned: a write that waited for it would
  // never return. So the writes returned are the verdict, however slowly a loaded machine lets
  // them run; the test gives up on the writer only once no write has returned for a minute.
  constexpr int kWrites = 400;
  constexpr uint32_t kSize = 4000;
  std::atomic<int> returned{0}, taken{0};
  std::thread writer([&] {
    for (int i = 0; i < kWrites; ++i) {
      std::string chunk(kSize, static_cast<char>('a' + i % 26));
      std::snprintf(chunk.data(), 8, "%07d", i);
      taken += outputs.mapOutputWrite(chunk.data(), kSize) == 1;
      ++returned;
    }
  });
  int seen = 0;
  auto moved = std::chrono::steady_clock::now();
  while (returned < kWrites && std::chrono::steady_clock::now() - moved < std::chrono::minutes(1)) {
    if (returned != seen) {
      seen = returned;
      moved = std::chrono::steady_clock::now();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const int returnedUnread = returned;
  const uint64_t sentUnread = outputs.mapStats().sent;
  if (returnedUnread < kWrites) {
    // The writer is held by the peer: the peer reads, so that the writer ends.
    const int fd = server.accept();
    while (returned < kWrites && fd >= 0 && !readBytes(fd, 1 << 20, 1000).empty()) {
    }
  }
  writer.join();
  ASSERT_EQ(returnedUnread, kWrites) << "writes that returned while the peer read nothing";
  EXPECT_EQ(taken, kWrites) << "an open output takes every write";
  EXPECT_LT(sentUnread, static_cast<uint64_t>(kWrites) * kSize) << "the socket held everything: no test";
  // The peer has not even been taken on: the oldest writes are dropped, said once.
  ASSERT_TRUE(eventually([&] { return outputs.mapStats().stallReports > 0; })) << "the drop said";
  MapOutputs::Stats st = outputs.mapStats();
  EXPECT_EQ(st.taken, static_cast<uint64_t>(kWrites) * kSize);
  EXPECT_GT(st.dropped, 0u) << "1.6 MB cannot all wait for a peer that never reads";
  EXPECT_EQ(st.dropped % kSize, 0u) << "whole writes only";
  EXPECT_LE(st.maxPending, MapOutputs::kPendingLimit + kSize);
  EXPECT_EQ(st.stallReports, 1u);
  EXPECT_EQ(st.readingReports, 0u);
  EXPECT_TRUE(st.pipe);
  EXPECT_TRUE(outputs.zrStats().pipe);

  // Now the peer reads everything: whole writes in order, the newest among them, and once all is
  // taken that is said once.
  const int mapPeer = server.accept();
  ASSERT_GE(mapPeer, 0);
  const size_t kept = static_cast<size_t>(kWrites) * kSize - st.dropped;
  const auto got = readBytes(mapPeer, kept, 60'000);
  ASSERT_EQ(got.size(), kept);
  int previous = -1;
  for (size_t k = 0; k < got.size() / kSize; ++k) {
    const std::string head(got.begin() + k * kSize, got.begin() + k * kSize + 7);
    const int index = std::atoi(head.c_str());
    ASSERT_GT(index, previous) << "write " << k;
    ASSERT_EQ(got[k * kSize + kSize - 1], static_cast<uint8_t>('a' + index % 26));
    previous = index;
  }
  EXPECT_EQ(previous, kWrites - 1) << "the newest write is kept";
  ASSERT_TRUE(outputs.flush(60'000));
  ASSERT_TRUE(eventually([&] { return outputs.mapStats().readingReports > 0; })) << "the recovery said";
  st = outputs.mapStats();
  EXPECT_EQ(st.readingReports, 1u);
  EXPECT_EQ(st.stallReports, 1u);
  const auto zr = readBytes(zrPeer, 2);
  EXPECT_EQ(std::string(zr.begin(), zr.end()), "ZR");
  EXPECT_FALSE(readable(pty.master));
}

// The pipe's peer goes away and listens again later: the output is opened again, the loss and the
// recovery are reported once each.
TEST_F(SerialLinkTest, ALostPipeIsOpenedAgainAndReportedOnce) {
  MemoryProfile profile = profileWith(1, 0);
  const std::string path = (dir / "zrhrz").string();
  auto server = std::make_unique<PipeServer>(dir);
  ASSERT_TRUE(server->ok);
  MapOutputs outputs(profile, {}, path);
  outputs.setRetryInterval(20);
  testing::internal::CaptureStderr();
  EXPECT_EQ(outputs.mapOutputWrite("one", 3), 1);
  int fd = server->accept();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(readBytes(fd, 3).size(), 3u);

  server.reset();  // the peer closes and stops listening
  EXPECT_TRUE(eventually([&] { return !outputs.mapStats().open; }));
  EXPECT_EQ(outputs.mapOutputWrite("lost", 4), 0);
  const uint32_t tried = outputs.mapStats().tries;
  EXPECT_TRUE(eventually([&] { return outputs.mapStats().tries >= tried + 3; })) << "several tries meanwhile";
  EXPECT_EQ(outputs.mapStats().lossReports, 1u);
  EXPECT_EQ(outputs.mapStats().opens, 1u);

  server = std::make_unique<PipeServer>(dir);
  ASSERT_TRUE(server->ok);
  EXPECT_TRUE(eventually([&] { return outputs.mapStats().open; }));
  EXPECT_EQ(outputs.mapOutputWrite("two", 3), 1);
  fd = server->accept();
  ASSERT_GE(fd, 0);
  const auto got = readBytes(fd, 3);
  EXPECT_EQ(std::string(got.begin(), got.end()), "two");
  const MapOutputs::Stats st = outputs.mapStats();
  EXPECT_EQ(st.lossReports, 1u);
  EXPECT_EQ(st.recoveryReports, 1u);
  EXPECT_EQ(st.opens, 2u);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("MapCom output lost (pipe " + path + ")"), std::string::npos) << err;
  EXPECT_NE(err.find("MapCom output back (pipe " + path + ")"), std::string::npos) << err;
  EXPECT_EQ(err.find("output lost"), err.rfind("output lost")) << err;
  EXPECT_EQ(err.find("output back"), err.rfind("output back")) << err;
}

// A serial device behind a path: the device hangs up, the path goes away, another device comes
// up behind it. The output follows; reported once each way.
TEST_F(SerialLinkTest, ADeviceThatGoesAwayAndComesBackIsOpenedAgain) {
  const fs::path link = dir / "ttyMAP";
  fs::create_symlink(pty.path, link);
  MemoryProfile profile = profileWith(0, 1);
  MapOutputs outputs(profile, {link.string()}, noPipe);
  outputs.setRetryInterval(20);
  testing::internal::CaptureStderr();
  EXPECT_EQ(outputs.zrOutputWrite("one", 3), 1);
  auto got = readBytes(pty.master, 3);
  EXPECT_EQ(std::string(got.begin(), got.end()), "one");

  ::close(pty.master);  // the device hangs up ...
  pty.master = -1;
  fs::remove(link);     // ... and its path goes away
  EXPECT_TRUE(eventually([&] { return !outputs.zrStats().open; }));
  const uint32_t tried = outputs.zrStats().tries;
  EXPECT_TRUE(eventually([&] { return outputs.zrStats().tries >= tried + 3; })) << "several tries";
  EXPECT_EQ(outputs.zrOutputWrite("lost", 4), 0);
  EXPECT_EQ(outputs.zrStats().lossReports, 1u);

  Pty second;
  ASSERT_GE(second.master, 0);
  fs::create_symlink(second.path, link);
  EXPECT_TRUE(eventually([&] { return outputs.zrStats().open; }));
  EXPECT_EQ(outputs.zrOutputWrite("two", 3), 1);
  got = readBytes(second.master, 3);
  EXPECT_EQ(std::string(got.begin(), got.end()), "two");
  EXPECT_EQ(outputs.zrStats().lossReports, 1u);
  EXPECT_EQ(outputs.zrStats().recoveryReports, 1u);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("MapZr output lost (" + link.string() + ")"), std::string::npos) << err;
  EXPECT_NE(err.find("MapZr output back (" + link.string() + ")"), std::string::npos) << err;
}

// An output that found nobody on the pipe and went to the serial port says so, and keeps trying
// the pipe: a display program started after the unit gets the output from then on.
TEST_F(SerialLinkTest, AnOutputOnThePortMovesToThePipeWhenAProgramListens) {
  MemoryProfile profile = profileWith(1, 0);
  const std::string path = (dir / "zrhrz").string();
  MapOutputs outputs(profile, {pty.path}, path);
  outputs.setRetryInterval(20);
  testing::internal::CaptureStderr();
  EXPECT_EQ(outputs.mapOutputWrite("one", 3), 1);
  auto got = readBytes(pty.master, 3);
  ASSERT_EQ(std::string(got.begin(), got.end()), "one");
  ASSERT_FALSE(outputs.mapStats().pipe);

  PipeServer server(dir);
  ASSERT_TRUE(server.ok);
  EXPECT_TRUE(eventually([&] { return outputs.mapStats().pipe; }));
  EXPECT_EQ(outputs.mapOutputWrite("two", 3), 1);
  const int fd = server.accept();
  ASSERT_GE(fd, 0);
  got = readBytes(fd, 3);
  EXPECT_EQ(std::string(got.begin(), got.end()), "two");
  EXPECT_TRUE(readBytes(pty.master, 1, 50).empty()) << "nothing more on the port";
  const MapOutputs::Stats st = outputs.mapStats();
  EXPECT_TRUE(st.open);
  EXPECT_EQ(st.lossReports, 0u);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("MapCom output goes to " + pty.path + " (nothing listens on " + path + "; tried again every 20 ms)"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("MapCom output goes to pipe " + path + " now (was " + pty.path + ")"), std::string::npos) << err;
}

TEST_F(SerialLinkTest, PeerThatHangsUpClosesTheLink) {
  PipeServer server(dir);
  ASSERT_TRUE(server.ok);
  HostSerialLink link(9600, pty.path, 8, 0, 0, HostSerialLink::kAccessReadWrite);
  link.setPipePath(server.path);
  link.setTimeouts(10, 100);
  ASSERT_TRUE(link.open(4096));
  ASSERT_TRUE(link.isPipe());
  const int fd = server.accept();
  ASSERT_GE(fd, 0);
  ::shutdown(fd, SHUT_RDWR);
  char b;
  EXPECT_EQ(link.read(&b, 1), 0);  // end of stream: nothing read
  EXPECT_EQ(link.write("A", 1), 0);  // no SIGPIPE either
  EXPECT_FALSE(link.isOpen());
  EXPECT_EQ(link.write("A", 1), 0);
}

TEST_F(SerialLinkTest, PortZeroCreatesNoLink) {
  PipeServer server(dir);
  ASSERT_TRUE(server.ok);
  MemoryProfile profile = profileWith(0, -4);
  MapOutputs outputs(profile, {pty.path}, server.path);
  EXPECT_EQ(outputs.mapComPort(), 0);
  EXPECT_EQ(outputs.mapZrPort(), 0);
  EXPECT_EQ(outputs.mapOutputWrite("A", 1), 0);
  EXPECT_EQ(outputs.zrOutputWrite("A", 1), 0);
  EXPECT_EQ(outputs.mapStats().opens, 0u);
  EXPECT_EQ(outputs.zrStats().opens, 0u);
  EXPECT_FALSE(server.pendingConnection());
  EXPECT_FALSE(readable(pty.master));
}

TEST_F(SerialLinkTest, PortNumbersPickFromTheListAndDeadPortsDropWrites) {
  MemoryProfile profile = profileWith(2, 1);
  MapOutputs outputs(profile, {(dir / "ttyS0").string(), pty.path}, noPipe);
  EXPECT_EQ(outputs.mapOutputWrite(payload.data(), static_cast<uint32_t>(payload.size())), 1);
  EXPECT_EQ(readBytes(pty.master, payload.size()), payload);
  EXPECT_FALSE(outputs.mapStats().pipe);
  // Port 1 does not exist: the link stays closed, every write is dropped.
  EXPECT_EQ(outputs.zrOutputWrite("A", 1), 0);
  EXPECT_FALSE(outputs.zrStats().open);
  EXPECT_EQ(outputs.zrOutputWrite("A", 1), 0);
  EXPECT_EQ(outputs.zrStats().dropped, 2u);
  EXPECT_EQ(outputs.zrStats().lossReports, 1u);
}

TEST_F(SerialLinkTest, HooksReachTheCurrentOutputs) {
  EXPECT_EQ(mapComWrite("A", 1), 0);
  EXPECT_EQ(mapZrWrite("A", 1), 0);
  MemoryProfile profile = profileWith(1, 0);
  {
    MapOutputs outputs(profile, {pty.path}, noPipe);
    setMapOutputs(&outputs);
    EXPECT_EQ(currentMapOutputs(), &outputs);
    EXPECT_EQ(mapComWrite("HI", 2), 1);
    EXPECT_EQ(mapZrWrite("HI", 2), 0);  // off
    const auto got = readBytes(pty.master, 2);
    EXPECT_EQ(std::string(got.begin(), got.end()), "HI");
  }
  // Destroying the outputs takes them out of the hooks.
  EXPECT_EQ(currentMapOutputs(), nullptr);
  EXPECT_EQ(mapComWrite("A", 1), 0);
}

// ---------------------------------------------------------------- the pipe is this user's alone

// The mode, owner and kind of the path, not following a symbolic link.
struct stat lstatOf(const fs::path& p) {
  struct stat st{};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st;
}

// Every shape a folder can have, judged for the user the test runs as: only a real folder of
// that user's that gives nobody else any access may hold the socket. A missing folder is made
// (mode 0700) only when asked to.
TEST(SocketFolder, EveryShapeOfFolderIsJudged) {
  const fs::path base = testsupport::SocketTempDir("navsim-folder");
  const uid_t me = ::geteuid();
  struct Case {
    const char* what;
    std::function<fs::path(const fs::path&)> make;  // makes the shape below a fresh folder
    uid_t uid;
    bool create;
    std::string problem;  // "" when the folder may be used
  };
  auto folder = [](mode_t mode) {
    return [mode](const fs::path& at) {
      fs::create_directory(at / "d");
      ::chmod((at / "d").c_str(), mode);
      return at / "d";
    };
  };
  const std::vector<Case> cases = {
      {"this user's, 0700", folder(0700), me, false, ""},
      {"this user's, 0700, to be made", folder(0700), me, true, ""},
      {"another user's", folder(0700), me + 1, true, "belongs to user " + std::to_string(me)},
      {"group may write", folder(0770), me, false, "is open to other users (mode 0770)"},
      {"others may write", folder(0702), me, false, "is open to other users (mode 0702)"},
      {"anyone may write, sticky", folder(01777), me, true, "is open to other users (mode 1777)"},
      {"group may enter", folder(0710), me, false, "is open to other users (mode 0710)"},
      {"others may read", folder(0704), me, false, "is open to other users (mode 0704)"},
      {"a symbolic link to a good folder",
       [&](const fs::path& at) {
         folder(0700)(at);
         fs::create_directory_symlink(at / "d", at / "l");
         return at / "l";
       },
       me, true, "is a symbolic link"},
      // Named with a trailing "/" or "/.", the path is followed through the link; the link is
      // judged all the same.
      {"a symbolic link to a good folder, named with a trailing slash",
       [&](const fs::path& at) {
         folder(0700)(at);
         fs::create_directory_symlink(at / "d", at / "l");
         return fs::path((at / "l").string() + "/");
       },
       me, false, "is a symbolic link"},
      {"a symbolic link to a good folder, named with trailing slashes and dots",
       [&](const fs::path& at) {
         folder(0700)(at);
         fs::create_directory_symlink(at / "d", at / "l");
         return fs::path((at / "l").string() + "/.//./");
       },
       me, false, "is a symbolic link"},
      {"this user's, 0700, named with a trailing slash",
       [&](const fs::path& at) { return fs::path(folder(0700)(at).string() + "/"); }, me, false, ""},
      {"this user's, 0700, named with a trailing dot",
       [&](const fs::path& at) { return fs::path(folder(0700)(at).string() + "/."); }, me, false, ""},
      {"a symbolic link to nothing, to be made",
       [](const fs::path& at) {
         fs::create_directory_symlink(at / "nowhere", at / "l");
         return at / "l";
       },
       me, true, "is a symbolic link"},
      {"a regular file",
       [](const fs::path& at) {
         std::ofstream(at / "f") << "x";
         ::chmod((at / "f").c_str(), 0700);
         return at / "f";
       },
       me, true, "is not a folder"},
      {"a named pipe",
       [](const fs::path& at) {
         ::mkfifo((at / "p").c_str(), 0600);
         return at / "p";
       },
       me, true, "is not a folder"},
      {"missing", [](const fs::path& at) { return at / "m"; }, me, false, "does not exist"},
      {"missing, its parent too", [](const fs::path& at) { return at / "m" / "m"; }, me, true,
       "cannot be made (No such file or directory)"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path at = base / std::to_string(n++);
    fs::create_directory(at);
    const fs::path dir = c.make(at);
    EXPECT_EQ(SocketFolderProblem(dir.string(), c.uid, c.create), c.problem);
  }
  // Made when missing: a folder of this user's that nobody else may use, judged good from then on.
  const fs::path made = base / "made";
  EXPECT_EQ(SocketFolderProblem(made.string(), me, true), "");
  const struct stat st = lstatOf(made);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, me);
  EXPECT_EQ(st.st_mode & 077, 0u);
  EXPECT_EQ(SocketFolderProblem(made.string(), me, false), "");
  // Only root can give a folder to another user; the user the check expects stands in otherwise.
  if (::geteuid() == 0) {
    const fs::path theirs = base / "theirs";
    fs::create_directory(theirs);
    ::chmod(theirs.c_str(), 0700);
    ASSERT_EQ(::chown(theirs.c_str(), 4242, 4242), 0);
    EXPECT_EQ(SocketFolderProblem(theirs.string(), me, true), "belongs to user 4242");
  }
  fs::remove_all(base);
}

// Every mode a folder of this user's can have: good exactly when the group and the others get no
// access at all (the owner's bits, set-group-id and sticky do not matter).
TEST(SocketFolder, AnyAccessForOthersIsRefusedInEveryMode) {
  const fs::path base = testsupport::SocketTempDir("navsim-folder-modes");
  const fs::path dir = base / "d";
  fs::create_directory(dir);
  for (mode_t mode = 0; mode <= 07777; ++mode) {
    ASSERT_EQ(::chmod(dir.c_str(), mode), 0);
    const std::string problem = SocketFolderProblem(dir.string(), ::geteuid(), false);
    char octal[8];
    std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode));
    const std::string expected = (mode & 077) == 0 ? "" : std::string("is open to other users (mode ") + octal + ")";
    EXPECT_EQ(problem, expected) << octal;
  }
  ::chmod(dir.c_str(), 0700);
  fs::remove_all(base);
}

// The user of the program that listens: this one's for a listener of the test's own; another
// user's, when the test can be root, for a child that became that user before it listened.
TEST(SocketPeer, TheListenersUserIsFound) {
  const fs::path base = testsupport::SocketTempDir("navsim-peer");
  PipeServer own(base);
  ASSERT_TRUE(own.ok);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", own.path.c_str());
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  uid_t uid = 12345;
  ASSERT_TRUE(SocketPeerUser(fd, &uid));
  EXPECT_EQ(uid, ::geteuid());
  ::close(fd);
  uid = 12345;
  const int notSocket = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  EXPECT_FALSE(SocketPeerUser(notSocket, &uid));
  ::close(notSocket);

  if (testsupport::OtherUserListener::available()) {
    ::chmod(base.c_str(), 0777);  // so that the other user can make its socket there
    const std::string path = (base / "theirs").string();
    testsupport::OtherUserListener theirs(path, 4242, "");
    ASSERT_TRUE(theirs.ok());
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    const int c = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_TRUE(SocketPeerUser(c, &uid));
    EXPECT_EQ(uid, 4242u);
    ::close(c);
    theirs.finish();
  }
  fs::remove_all(base);
}

// A peer said to be another user's, for a test that cannot be root.
bool anotherUser(int, uid_t* uid) {
  *uid = ::geteuid() + 1;
  return true;
}
bool unknownUser(int, uid_t*) { return false; }

// A pipe that is there but not this user's alone is not used: the link takes its port, nothing is
// written to the pipe and nothing read from it, and pipeRefusal says why; the same link takes the
// pipe once it is this user's alone.
TEST_F(SerialLinkTest, APipeThatIsNotThisUsersAloneIsNotUsed) {
  const uid_t me = ::geteuid();
  struct Case {
    const char* what;
    mode_t folderMode;
    uid_t user;
    HostSerialLink::PeerUserFunction peer;
    bool connects;        // the refusal comes after the connection
    std::string refusal;  // after the path
  };
  const std::string server = (dir / "zrhrz").string();
  const std::vector<Case> cases = {
      {"folder open to the group", 0750, me, SocketPeerUser, false, dir.string() + " is open to other users (mode 0750)"},
      {"folder writable by anyone", 0777, me, SocketPeerUser, false, dir.string() + " is open to other users (mode 0777)"},
      {"folder of another user", 0700, me + 1, SocketPeerUser, false, dir.string() + " belongs to user " + std::to_string(me)},
      {"listener of another user", 0700, me, anotherUser, true,
       "the program on " + server + " runs as user " + std::to_string(me + 1)},
      {"listener of no known user", 0700, me, unknownUser, true, "the program on " + server + " cannot be identified"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PipeServer pipe(dir);
    ASSERT_TRUE(pipe.ok);
    ASSERT_EQ(::chmod(dir.c_str(), c.folderMode), 0);
    HostSerialLink link(9600, pty.path, 8, 0, 0, HostSerialLink::kAccessReadWrite);
    link.setPipePath(pipe.path);
    link.setPipeUser(c.user);
    link.setPeerUserFunction(c.peer);
    ASSERT_TRUE(link.open(4096));
    EXPECT_FALSE(link.isPipe());
    EXPECT_EQ(link.port(), pty.path);
    EXPECT_EQ(link.pipeRefusal(), c.refusal);
    EXPECT_FALSE(link.switchToPipe());
    EXPECT_EQ(link.pipeRefusal(), c.refusal);
    // One connection for each of the two tries when the refusal comes after it, none before.
    std::vector<int> peers;
    while (pipe.pendingConnection()) peers.push_back(pipe.accept());
    EXPECT_EQ(peers.size(), c.connects ? 2u : 0u);
    const char baro[] = "\x02r2992\x03";
    for (int peer : peers) (void)!::send(peer, baro, sizeof baro - 1, MSG_NOSIGNAL);
    // What the unit writes goes to the port; what the pipe's program sends is not read.
    ASSERT_EQ(link.write(payload.data(), static_cast<uint32_t>(payload.size())), 1);
    EXPECT_EQ(readBytes(pty.master, payload.size()), payload);
    char in[16];
    EXPECT_EQ(link.read(in, sizeof in), 0);
    for (int peer : peers) EXPECT_TRUE(readBytes(peer, 1, 50).empty()) << "the pipe's program got nothing";
    // The pipe turns out to be this user's alone: the link takes it.
    ASSERT_EQ(::chmod(dir.c_str(), 0700), 0);
    link.setPipeUser(me);
    link.setPeerUserFunction(SocketPeerUser);
    ASSERT_TRUE(link.switchToPipe());
    EXPECT_EQ(link.pipeRefusal(), "");
    ASSERT_EQ(link.write("OK", 2), 1);
    const int taken = pipe.accept();
    ASSERT_GE(taken, 0);
    const auto got = readBytes(taken, 2);
    EXPECT_EQ(std::string(got.begin(), got.end()), "OK");
  }
}

// Missing, the fallback folder is made for this user alone and then used; a missing folder of
// another name (the user's runtime folder) is not made, and says nothing: nobody can listen there.
TEST_F(SerialLinkTest, OnlyTheFallbackFolderIsMadeWhenMissing) {
  HostSerialLink link(9600, pty.path, 8, 0, 0, HostSerialLink::kAccessReadWrite);
  link.setPipePath((dir / "missing" / "zrhrz").string());
  ASSERT_TRUE(link.open(4096));
  EXPECT_FALSE(link.isPipe());
  EXPECT_EQ(link.pipeRefusal(), "");
  EXPECT_FALSE(fs::exists(dir / "missing"));
  link.close();

  // The fallback folder below a folder of the build tree in place of /tmp.
  const fs::path base = testsupport::FreshTempDir("fallback");
  HostSerialLink::setFallbackPipeBase(base.string());
  const fs::path fallback = HostSerialLink::fallbackPipeFolder();
  HostSerialLink::setFallbackPipeBase("");
  ASSERT_EQ(fallback, base / ("navsim-" + std::to_string(::getuid())));
  ASSERT_FALSE(fs::exists(fallback));
  HostSerialLink::setFallbackPipeBase(base.string());
  link.setPipePath((fallback / "zrhrz").string());
  const bool opened = link.open(4096);
  HostSerialLink::setFallbackPipeBase("");
  ASSERT_TRUE(opened);
  EXPECT_FALSE(link.isPipe());
  EXPECT_EQ(link.pipeRefusal(), "");
  const struct stat st = lstatOf(fallback);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_EQ(st.st_mode & 077, 0u);
  fs::remove_all(base);
}

// The pipe's default place: the user's runtime folder when it is named by an absolute path, else
// the fallback folder (a relative one would depend on the folder the unit was started in, where
// a display program would not look).
TEST(SerialLinkPipePath, TheRuntimeFolderWhenAbsoluteElseTheFallbackFolder) {
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved = old ? old : "";
  const std::string fallback = HostSerialLink::fallbackPipeFolder() + "/zrhrz";
  struct Case {
    const char* value;  // nullptr: unset
    std::string path;
  } cases[] = {
      {nullptr, fallback},
      {"", fallback},
      {"run/user/1000", fallback},
      {"./run", fallback},
      {"~/run", fallback},
      {"/run/user/1000", "/run/user/1000/zrhrz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value) ::setenv("XDG_RUNTIME_DIR", c.value, 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(HostSerialLink::defaultPipePath(), c.path);
  }
  if (old) ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  else ::unsetenv("XDG_RUNTIME_DIR");
}

// Both outputs find a pipe that is not this user's alone: one line says so, where the devices'
// lines go, however often the pipe is tried again; the outputs stay on their ports; the pipe's
// program is never reached. Once the folder is set right the outputs move to the pipe, and a line
// says so in the same place; refused again later, that is said again.
TEST_F(SerialLinkTest, ARefusedPipeIsSaidOnceAndTheOutputsStayOnTheirPorts) {
  Pty zrPort;
  auto listening = std::make_unique<PipeServer>(dir);
  PipeServer& server = *listening;
  ASSERT_TRUE(server.ok);
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  std::mutex m;
  std::vector<std::string> lines;
  setDeviceReportListener([&](const std::string& line) {
    std::lock_guard<std::mutex> lock(m);
    lines.push_back(line);
  });
  testing::internal::CaptureStderr();
  MemoryProfile profile = profileWith(1, 2);
  {
    MapOutputs outputs(profile, {pty.path, zrPort.path}, server.path);
    outputs.setRetryInterval(20);
    EXPECT_EQ(outputs.mapOutputWrite("one", 3), 1);
    EXPECT_EQ(outputs.zrOutputWrite("two", 3), 1);
    auto got = readBytes(pty.master, 3);
    EXPECT_EQ(std::string(got.begin(), got.end()), "one");
    got = readBytes(zrPort.master, 3);
    EXPECT_EQ(std::string(got.begin(), got.end()), "two");
    const uint32_t mapTried = outputs.mapStats().tries, zrTried = outputs.zrStats().tries;
    EXPECT_TRUE(eventually([&] { return outputs.mapStats().tries >= mapTried + 5 && outputs.zrStats().tries >= zrTried + 5; }))
        << "many tries of the pipe";
    EXPECT_FALSE(outputs.mapStats().pipe);
    EXPECT_FALSE(outputs.zrStats().pipe);
    EXPECT_FALSE(server.pendingConnection());
    std::string refusal;
    {
      std::lock_guard<std::mutex> lock(m);
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0], "map outputs: " + server.path + " is not used: " + dir.string() +
                              " is open to other users (mode 0755); the socket's folder and the program on it must "
                              "be this user's alone; the outputs stay on their serial ports");
      refusal = lines[0];
    }

    ASSERT_EQ(::chmod(dir.c_str(), 0700), 0);
    EXPECT_TRUE(eventually([&] { return outputs.mapStats().pipe && outputs.zrStats().pipe; }));
    EXPECT_GE(server.accept(), 0);
    EXPECT_GE(server.accept(), 0);
    // Each output is on the pipe once it has said so.
    {
      std::lock_guard<std::mutex> lock(m);
      ASSERT_EQ(lines.size(), 2u);
      EXPECT_EQ(lines[1], "map outputs: " + server.path + " is used now");
    }

    // The folder is opened to others again and the program goes away: the outputs go back to
    // their ports, and the refusal is said again, once.
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    const std::string path = server.path;
    listening.reset();
    EXPECT_TRUE(eventually([&] { return outputs.mapStats().open && !outputs.mapStats().pipe; }));
    EXPECT_TRUE(eventually([&] { return outputs.zrStats().open && !outputs.zrStats().pipe; }));
    const uint32_t mapBack = outputs.mapStats().tries, zrBack = outputs.zrStats().tries;
    EXPECT_TRUE(eventually([&] { return outputs.mapStats().tries >= mapBack + 5 && outputs.zrStats().tries >= zrBack + 5; }))
        << "many tries of the pipe from the ports";
    EXPECT_EQ(outputs.mapOutputWrite("three", 5), 1);
    got = readBytes(pty.master, 5);
    EXPECT_EQ(std::string(got.begin(), got.end()), "three");
    // Said again at a try of the pipe from the port.
    EXPECT_TRUE(eventually([&] {
      std::lock_guard<std::mutex> lock(m);
      return lines.size() >= 3;
    }));
    std::lock_guard<std::mutex> lock(m);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], refusal);
  }
  setDeviceReportListener({});
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(": map outputs: " + (dir / "zrhrz").string() + " is not used: "), std::string::npos) << err;
  // Where each output goes says the pipe was not used, not that nothing listens there.
  EXPECT_NE(err.find("MapCom output goes to " + pty.path + " (" + (dir / "zrhrz").string() +
                     " is not used; tried again every 20 ms)"),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find("nothing listens"), std::string::npos) << err;
  std::lock_guard<std::mutex> lock(m);
  EXPECT_EQ(lines.size(), 3u);
}

// A listener of another user, for real (the test must be root to be another user): the outputs
// connect, find its user, and neither send nor take anything.
TEST_F(SerialLinkTest, AListenerOfAnotherUserGetsNothingAndGivesNothing) {
  if (!testsupport::OtherUserListener::available()) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "only root can be another user";
  Pty zrPort;
  ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);  // so that the other user can make its socket there
  const std::string path = (dir / "zrhrz").string();
  testsupport::OtherUserListener theirs(path, 4242, "\x02r2992\x03");
  ASSERT_TRUE(theirs.ok());
  ASSERT_EQ(::chmod(dir.c_str(), 0700), 0);  // the folder is this user's alone again
  std::vector<std::string> lines;
  std::mutex m;
  setDeviceReportListener([&](const std::string& line) {
    std::lock_guard<std::mutex> lock(m);
    lines.push_back(line);
  });
  testing::internal::CaptureStderr();
  MemoryProfile profile = profileWith(1, 2);
  {
    MapOutputs outputs(profile, {pty.path, zrPort.path}, path);
    outputs.setRetryInterval(20);
    for (int i = 0; i < 20; ++i) {  // a try of the pipe between two writes
      outputs.mapOutputWrite("map", 3);
      outputs.zrOutputWrite("zr", 2);
      const uint32_t tried = outputs.mapStats().tries;
      EXPECT_TRUE(eventually([&] { return outputs.mapStats().tries > tried; })) << i;
    }
    EXPECT_TRUE(outputs.flush());
    EXPECT_EQ(readBytes(pty.master, 60).size(), 60u);
    EXPECT_EQ(readBytes(zrPort.master, 40).size(), 40u);
    const MapOutputs::Stats zr = outputs.zrStats();
    EXPECT_FALSE(zr.pipe);
    EXPECT_FALSE(outputs.mapStats().pipe);
    EXPECT_EQ(zr.received, 0u);
    EXPECT_EQ(zr.handed, 0u);
  }
  setDeviceReportListener({});
  (void)testing::internal::GetCapturedStderr();
  const testsupport::OtherUserListener::Result r = theirs.finish();
  EXPECT_GT(r.connections, 0) << "the outputs did look";
  EXPECT_EQ(r.bytes, 0) << "the other user got nothing";
  std::lock_guard<std::mutex> lock(m);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("the program on " + path + " runs as user 4242"), std::string::npos) << lines[0];
}

TEST(SerialPortList, ListsSerialDevicesInNaturalOrder) {
  const fs::path root = testsupport::FreshTempDir("navsim-serial");
  const fs::path dev = root / "dev", sys = root / "sys";
  fs::create_directories(dev);
  for (const char* name : {"ttyS10", "ttyS2", "ttyUSB0", "ttyACM1", "ttyS0", "ttyS1", "tty5", "ttyS", "ttySX",
                           "console", "ttyUSB10", "ttyUSB9"})
    std::ofstream(dev / name) << "";
  // No chip behind ttyS0; ttyS2 has one; the others are not described.
  fs::create_directories(sys / "ttyS0");
  fs::create_directories(sys / "ttyS2");
  std::ofstream(sys / "ttyS0" / "type") << "0\n";
  std::ofstream(sys / "ttyS2" / "type") << "4\n";

  std::vector<std::string> expected;
  for (const char* name : {"ttyACM1", "ttyS1", "ttyS2", "ttyS10", "ttyUSB0", "ttyUSB9", "ttyUSB10"})
    expected.push_back((dev / name).string());
  EXPECT_EQ(serialPortList(dev, sys), expected);
  EXPECT_TRUE(serialPortList(root / "missing", sys).empty());
  fs::remove_all(root);
}

TEST(SerialPortList, NaturalOrder) {
  EXPECT_TRUE(naturalLess("ttyS2", "ttyS10"));
  EXPECT_FALSE(naturalLess("ttyS10", "ttyS2"));
  EXPECT_TRUE(naturalLess("ttyS9", "ttyUSB0"));
  EXPECT_TRUE(naturalLess("ttyS", "ttyS0"));
  EXPECT_FALSE(naturalLess("ttyS3", "ttyS3"));
  EXPECT_TRUE(naturalLess("a1", "a01"));  // equal values: fewer leading zeros first
  EXPECT_TRUE(naturalLess("x99999999999999999999", "x100000000000000000000"));
}

}  // namespace
}  // namespace rt
