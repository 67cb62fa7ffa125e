// Two linked units and one TKR transponder: unit A runs here, unit B in a process of its own
// (xlink-unit), the cross-link between them a pseudo-terminal pair. Each unit has its own
// transponder channel "TKR33" on a pty whose other end the test holds and plays the transponder on.
// Both clocks are virtual and move in step, 100 ms at a time, never ahead of the wall clock (each
// unit reads its lines in wall time); after every step the test answers what the transponder was
// sent. The transponder answers only on the line of the unit that wrote to it, so a unit that does
// not drive it learns its state only through the other unit's relay. Expected frames were worked
// out by hand (the checksum is the two's complement of the byte sum of id, length and data).
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "avionics/p_hrzcom.h"
#include "driver/sim_driver.h"
#include "driver/text_finder.h"
#include "radios/p_xpdr.h"
#include "radios/xpdr_driver.h"
#include "runtime/cio.h"
#include "runtime/e2prom.h"
#include "runtime/msg_slots.h"
#include "runtime/port/profile.h"
#include "runtime/sdl.h"
#include "support/pty.h"
#include "support/pty_device.h"
#include "support/signal_recorder.h"
#include "support/temp_dir.h"
#include "unit_process.h"

namespace {

using namespace testsupport;

// A TKR frame as the transponder sends it: DLE, id, length, data, checksum, DLE, ETX, with every
// DLE in the data or checksum doubled.
std::string tkr(uint8_t id, const std::string& data) {
  uint8_t sum = static_cast<uint8_t>(id + data.size());
  std::string out{'\x10', static_cast<char>(id), static_cast<char>(data.size())};
  for (char c : data) {
    sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
    out += c;
    if (c == '\x10') out += c;
  }
  const char check = static_cast<char>(static_cast<uint8_t>(-sum));
  out += check;
  if (check == '\x10') out += check;
  return out + "\x10\x03";
}

// The transponder on one unit's line: it keeps a squawk, a mode code and a flight ID, takes them
// from each state message (50) it is sent and reports its state (50) when that changed it; it
// answers a state request (9, 0x32) with its state and an installation request (9, 0x40) with its
// installation data.
struct Transponder {
  uint16_t squawk = 2000;  // the four digits read as a decimal number
  uint8_t mode = 2;         // standby
  std::string flight = std::string(8, '\0');
  std::string heard;  // every byte the unit wrote, as it came

  std::string state() const {
    std::string d{static_cast<char>(squawk & 0xFF), static_cast<char>(squawk >> 8)};
    d += flight;
    d += std::string{'\0', static_cast<char>(mode), '\0', '\0', '\0'};
    return tkr(50, d);
  }
  // Takes what the unit wrote; returns the answer.
  std::string hear(const std::string& bytes) {
    heard += bytes;
    std::string answer;
    for (char c : bytes) {
      const uint8_t b = static_cast<uint8_t>(c);
      if (!inFrame) {
        if (b == 0x10) inFrame = true, frame.clear(), dle = false;
        continue;
      }
      if (dle) {
        dle = false;
        if (b == 0x03) {
          inFrame = false;
          answer += take(frame);
          continue;
        }
        frame += c;  // a doubled DLE
        continue;
      }
      if (b == 0x10) {
        dle = true;
        continue;
      }
      frame += c;
    }
    return answer;
  }

 private:
  std::string take(const std::string& f) {
    if (f.size() < 3) return "";
    const uint8_t id = static_cast<uint8_t>(f[0]);
    const std::string d = f.substr(2, f.size() - 3);
    if (id == 50 && d.size() >= 15) {
      const std::string before = state();
      squawk = static_cast<uint16_t>(static_cast<uint8_t>(d[0]) | static_cast<uint8_t>(d[1]) << 8);
      flight = d.substr(2, 8);
      mode = static_cast<uint8_t>(d[11]);
      return state() == before ? "" : state();
    }
    if (id == 9 && d.size() == 1 && d[0] == 0x32) return state();
    if (id == 9 && d.size() == 1 && d[0] == 0x40) return tkr(58, std::string("\x56\x34\x12\x00\x00\x00\x00\x00\x00", 9));
    return "";
  }
  std::string frame;
  bool inFrame = false, dle = false;
};

// A pseudo-terminal pair whose slave end a unit in another process takes over; the test keeps
// the master, non-blocking.
class RawPty {
 public:
  RawPty() {
    std::string slavePath;
    master_ = OpenPtyMaster(O_CLOEXEC, &slavePath);
    slave_ = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);  // inherited by the unit
    if (slave_ < 0) throw std::runtime_error("cannot open the pty's slave");
    MakeRaw(slave_);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  ~RawPty() {
    closeSlave();
    ::close(master_);
  }
  int slaveFd() const { return slave_; }
  void closeSlave() {
    if (slave_ >= 0) ::close(slave_);
    slave_ = -1;
  }
  std::string read() {
    std::string out;
    char b[512];
    ssize_t n;
    while ((n = ::read(master_, b, sizeof b)) > 0) out.append(b, static_cast<size_t>(n));
    return out;
  }
  void write(const std::string& bytes) {
    size_t done = 0;
    for (int tries = 0; done < bytes.size() && tries < 100; ++tries) {
      const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
      if (n > 0) done += static_cast<size_t>(n);
    }
  }

 private:
  int master_ = -1, slave_ = -1;
};

void writeProfile(const std::filesystem::path& file, const char* serial) {
  rt::FileProfile p(file);
  p.writeString(rt::kE2ProfileSection, "SERIAL_NUMBER", serial);
  p.writeString(rt::kE2ProfileSection, "XLINK_STATUS", "1");
  p.flush();
}

class TwoUnitsXpdr : public ::testing::Test {
 protected:
  void start(const char* serialA, const char* serialB) {
    const auto dir = FreshTempDir("navsim-two-units-xpdr");
    writeProfile(dir / "a.ini", serialA);
    writeProfile(dir / "b.ini", serialB);
    sim::SimOptions o;
    o.drive = dir / "a-drive";
    o.profile = dir / "a.ini";
    o.registerDevices = [this] {
      line.registerDriver();
      xpdrA.registerDriver();
    };
    o.deviceTasks = {"hrzcom", "xpdr"};
    o.wallTimePeer = true;  // B, in its own process
    a = std::make_unique<sim::SimDriver>(o);
    const int fd = ::dup(line.masterFd());  // without close-on-exec: B's end of the link
    b = std::make_unique<UnitProcess>(dir / "b-drive", dir / "b.ini", fd, xpdrB.slaveFd());
    ::close(fd);
    xpdrB.closeSlave();
    ASSERT_TRUE(b->running());
  }
  void TearDown() override {
    b.reset();
    line.stop();
    xpdrA.stop();
    a.reset();
  }
  // Both clocks on by ms, 100 ms at a time; the transponder answers on each line after each step.
  void step(uint64_t ms) {
    for (uint64_t t = 0; t < ms; t += 100) {
      if (bRunning) b->send("wait 100");
      a->wait(100);
      if (bRunning) {
        ASSERT_EQ(b->answer(), "ok");
        xpdrB.write(onB.hear(xpdrB.read()));
      }
      const std::string answer = onA.hear(xpdrA.drain(0));
      if (!answer.empty()) xpdrA.send(answer);
    }
  }
  template <class F>
  void onUnitA(F fn) {
    a->firmware().scheduler().runExclusive(fn);
  }
  radio::XpdrProcData pageA() {
    radio::XpdrProcData p;
    onUnitA([&] { p = radio::XpdrPageState(); });
    return p;
  }
  // "master owner switch-closed" of unit A (discrete 18 written 1), as xlink-unit reports B's.
  std::string rolesA() {
    std::string r;
    onUnitA([&] {
      r = std::to_string(radio::XpdrPageState().master) + " " + std::to_string(radio::XpdrPortOwner()) + " " +
          std::to_string(rt::DiscreteState(radio::kXpdrDiscrete) == 1);
    });
    return r;
  }
  std::string rolesB() {
    const std::string x = b->ask("xpdr");
    return x.substr(0, 5);
  }
  // Steps until both transponder processes have decided their roles, at most ms.
  bool settled(uint64_t ms) {
    for (uint64_t t = 0; t < ms; t += 1000) {
      // Start-up ends when the pilot acknowledges its pages.
      if (stateA() != radio::XP_ST_RUNNING) a->key("CLR");
      const std::string x = b->ask("xpdr");
      if (x.empty()) return false;
      if (x.back() - '0' != radio::XP_ST_RUNNING && b->ask("key CLR") != "ok") return false;
      step(1000);
      if (pageA().decided && stateA() == radio::XP_ST_RUNNING && avionics::HRZ_ST_LINKED == hrzA() &&
          rolesB() == expectedB)
        return true;
    }
    return false;
  }
  int stateA() {
    int s = 0;
    onUnitA([&] { s = radio::XpdrPageProc().state; });
    return s;
  }
  int hrzA() {
    int s = 0;
    onUnitA([&] { s = avionics::HrzComProcState(); });
    return s;
  }
  void keys(std::initializer_list<const char*> names) {
    for (const char* k : names) {
      a->key(k);
      step(300);
    }
  }

  PtyDevice line{"HRZCOM"};
  PtyDevice xpdrA{"TKR33"};
  RawPty xpdrB;
  Transponder onA, onB;
  std::unique_ptr<sim::SimDriver> a;
  std::unique_ptr<UnitProcess> b;
  bool bRunning = true;
  std::string expectedB = "1 1 1";
};

// B's serial number is the higher: B drives the transponder, A relays through it.
TEST_F(TwoUnitsXpdr, TheSlavesSquawkGoesThroughTheMasterAndItsAnswerComesBack) {
  start("1111111111", "2222222222");
  ASSERT_TRUE(settled(150000)) << "A " << rolesA() << " state " << stateA() << " link " << hrzA() << ", B "
                              << b->ask("xpdr");
  EXPECT_EQ(rolesA(), "0 0 0") << "the lower serial number: slave, the port switch open";
  EXPECT_EQ(rolesB(), "1 1 1");
  onA.heard.clear();

  // Code 7654 on A's page (the right-column keys give 7, 6, 5, 4 after the cursor).
  onB.heard.clear();
  keys({"XPDR", "CRSR", "LINE2", "LINE3", "LINE4", "LINE5"});
  step(2000);
  // B wrote A's ident (32: no ident) and state (50: 7654 is 0x1DE6, no flight ID, standby 2)
  // unchanged. 32: 20 + 01 + 00 = 0x21, checksum 0xDF. 50: 32 + 0F + E6 + 1D + 02 = 0x146, checksum
  // 0xBA.
  const std::string ident{'\x10', '\x20', '\x01', '\x00', '\xDF', '\x10', '\x03'};
  const std::string state{'\x10', '\x32', '\x0F', '\xE6', '\x1D', '\x00', '\x00', '\x00', '\x00', '\x00', '\x00',
                          '\x00', '\x00', '\x00', '\x02', '\x00', '\x00', '\x00', '\xBA', '\x10', '\x03'};
  EXPECT_NE(onB.heard.find(ident + state), std::string::npos) << onB.heard.size();
  EXPECT_EQ(onA.heard.size(), 0u) << "the slave writes nothing to its own transponder line";
  // The transponder keeps the slave's code, and its answer reached the slave.
  EXPECT_EQ(onB.squawk, 7654);
  EXPECT_EQ(b->ask("xpdr").substr(6, 4), "7654") << "B's record";
  onUnitA([] { EXPECT_EQ(rt::rdU16(radio::XpdrRecord().b, radio::XpdrData::kSquawk), 7654); });
  EXPECT_EQ(pageA().squawk, 7654);
  EXPECT_EQ(pageA().master, 0);
  EXPECT_TRUE(sim::textOnScreen(a->frame(), "7654"));
}

// When B stops, A reports the loss of the link and, with no other unit to relay through, takes the
// transponder. Its roles were decided, so no dialog asks the pilot.
TEST_F(TwoUnitsXpdr, WhenTheMasterStopsTheSlaveTakesTheTransponder) {
  start("1111111111", "2222222222");
  ASSERT_TRUE(settled(150000)) << "A " << rolesA() << ", B " << b->ask("xpdr");
  ASSERT_EQ(rolesA(), "0 0 0");
  SignalRecorder rec;
  b->quit();
  bRunning = false;
  step(6000);
  bool caution = false;
  for (const auto& s : rec.sent(rt::MSG_SIG_POST)) caution |= s.payload[0] == rt::SLOT_XLINK_LOST && s.payload[2] == 1;
  EXPECT_TRUE(caution) << "Communications lost with cross-linked unit";
  for (int i = 0; i < 20 && rolesA() != "1 1 1"; ++i) step(1000);
  EXPECT_EQ(rolesA(), "1 1 1") << "master, port switch closed";
  EXPECT_TRUE(sim::textOnScreen(a->frame(), "Communications lost"));
  // Once the pilot has closed the caution, its next code goes to its own transponder line.
  onA.heard.clear();
  keys({"CLR", "XPDR", "CRSR", "LINE2", "LINE3", "LINE4", "LINE5"});
  step(1000);
  EXPECT_EQ(onA.squawk, 7654);
  EXPECT_EQ(pageA().dialogOpen, 0);
  EXPECT_FALSE(sim::textOnScreen(a->frame(), "No communication"));
}

// Equal serial numbers: neither unit is preferred, both stay slave and leave the port switch open.
TEST_F(TwoUnitsXpdr, EqualSerialNumbersMakeBothSlave) {
  expectedB = "0 0 0";
  start("1111111111", "1111111111");
  ASSERT_TRUE(settled(150000)) << "A " << rolesA() << ", B " << b->ask("xpdr");
  step(5000);
  EXPECT_EQ(rolesA(), "0 0 0");
  EXPECT_EQ(rolesB(), "0 0 0");
}

}  // namespace
