// The map outputs' serial link: a pty pair stands for the serial device, a listening Unix socket
// for the pipe. Real serial ports are never touched: the port list is always given.
#include "runtime/port/serial_link.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/port/map_outputs.h"
#include "runtime/port/profile.h"
#include "runtime/port/serial_ports.h"

namespace rt {
namespace {

namespace fs = std::filesystem;

fs::path makeTempDir() {
  std::string t = (fs::temp_directory_path() / "navsim-serial-XXXXXX").string();
  const char* made = ::mkdtemp(t.data());
  return made ? fs::path(made) : fs::path();
}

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

// A pty pair: the slave's path is the "serial device", the test holds the master.
struct Pty {
  Pty() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0) path = ::ptsname(master);
  }
  ~Pty() {
    if (master >= 0) ::close(master);
  }
  int master = -1;
  std::string path;
};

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
    dir = makeTempDir();
    ASSERT_FALSE(dir.empty());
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

TEST_F(SerialLinkTest, PipeTakesPrecedenceAndItsAnswerIsRead) {
  PipeServer server(dir);
  ASSERT_TRUE(server.ok);
  MemoryProfile profile = profileWith(1, 0);
  MapOutputs outputs(profile, {pty.path}, server.path);
  outputs.setTimeouts(5000, 500);  // the peer below answers at once; the wait ends with its byte

  std::vector<uint8_t> received;
  std::thread peer([&] {
    const int fd = server.accept();
    if (fd < 0) return;
    received = readBytes(fd, payload.size());
    const uint8_t ack = 'K';
    (void)!::write(fd, &ack, 1);
  });
  const int result = outputs.mapOutputWrite(payload.data(), static_cast<uint32_t>(payload.size()));
  peer.join();

  EXPECT_EQ(result, 1);
  EXPECT_EQ(received, payload);
  ASSERT_NE(outputs.mapLink(), nullptr);
  EXPECT_TRUE(outputs.mapLink()->isPipe());
  EXPECT_TRUE(outputs.mapLink()->readyToWrite());  // set again by the answer
  EXPECT_EQ(outputs.mapLink()->bytesWaiting(), 0u);  // the answer was taken
  EXPECT_FALSE(readable(pty.master));                // the device got nothing
}

TEST_F(SerialLinkTest, SilentPeerCostsOnlyTheTimeOutAndBothOutputsUseThePipe) {
  PipeServer server(dir);
  ASSERT_TRUE(server.ok);
  MemoryProfile profile = profileWith(1, 2);
  MapOutputs outputs(profile, {pty.path}, server.path);
  outputs.setTimeouts(30, 500);

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(outputs.mapOutputWrite("MAP", 3), 1);
  EXPECT_EQ(outputs.zrOutputWrite("ZR", 2), 1);  // port 2 is not in the list: the pipe still is
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_LT(elapsed, std::chrono::seconds(3));
  ASSERT_NE(outputs.zrLink(), nullptr);
  EXPECT_TRUE(outputs.mapLink()->isPipe());
  EXPECT_TRUE(outputs.zrLink()->isPipe());
  EXPECT_FALSE(outputs.mapLink()->readyToWrite());  // no answer came

  const int first = server.accept();
  const int second = server.accept();
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  const auto a = readBytes(first, 3), b = readBytes(second, 2);
  EXPECT_EQ(std::string(a.begin(), a.end()), "MAP");
  EXPECT_EQ(std::string(b.begin(), b.end()), "ZR");
  EXPECT_FALSE(readable(pty.master));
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
  EXPECT_EQ(outputs.mapLink(), nullptr);
  EXPECT_EQ(outputs.zrLink(), nullptr);
  EXPECT_FALSE(server.pendingConnection());
  EXPECT_FALSE(readable(pty.master));
}

TEST_F(SerialLinkTest, PortNumbersPickFromTheListAndDeadPortsDropWrites) {
  MemoryProfile profile = profileWith(2, 1);
  MapOutputs outputs(profile, {(dir / "ttyS0").string(), pty.path}, noPipe);
  EXPECT_EQ(outputs.mapOutputWrite(payload.data(), static_cast<uint32_t>(payload.size())), 1);
  EXPECT_EQ(readBytes(pty.master, payload.size()), payload);
  EXPECT_EQ(outputs.mapLink()->port(), pty.path);
  // Port 1 does not exist: the link stays closed, every write is dropped.
  EXPECT_EQ(outputs.zrOutputWrite("A", 1), 0);
  ASSERT_NE(outputs.zrLink(), nullptr);
  EXPECT_FALSE(outputs.zrLink()->isOpen());
  EXPECT_EQ(outputs.zrOutputWrite("A", 1), 0);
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

TEST(SerialPortList, ListsSerialDevicesInNaturalOrder) {
  const fs::path root = makeTempDir();
  ASSERT_FALSE(root.empty());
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
