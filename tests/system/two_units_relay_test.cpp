// Two whole units linked through a relay that breaks frames on the way: unit A runs here, unit B in
// a process of its own (xlink-unit), each on its own pseudo-terminal whose other end the relay
// holds. Both clocks are virtual and move in step, 100 ms at a time, never ahead of the wall clock
// (B reads its line in wall time); after each step the relay passes what each unit wrote to the
// other, and once per case it breaks what B sends to A: a frame cut short, a garbled one, one sent
// twice, a burst of noise, or a pause longer than the link's time-out (one way, and both ways while
// A's Active plan changes). After each, both units are linked again within a few negotiation
// periods and hold the same Active plan.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "avionics/p_hrzcom.h"
#include "driver/sim_driver.h"
#include "flightplan/fp.h"
#include "plan_drive.h"
#include "runtime/e2prom.h"
#include "runtime/port/profile.h"
#include "runtime/sdl.h"
#include "support/cross_link_frames.h"
#include "support/needs.h"
#include "support/pty.h"
#include "support/pty_device.h"
#include "support/temp_dir.h"
#include "unit_process.h"

namespace {

using namespace testsupport;

// Everything the descriptor holds now, without waiting.
std::string readAvailable(int fd) {
  std::string out;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return out;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return out;
    out.append(buffer, static_cast<size_t>(n));
  }
}

enum class Fault { Cut, Garble, Double, Noise, PauseToA, PauseBoth };

struct Case {
  const char* what;
  Fault fault;
};

class TwoUnitsRelay : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto dir = FreshTempDir("navsim-two-units-relay");
    // Unit B holds the flight scenarios' Active plan and the catalogue's library plans with the
    // newer stamps: A takes them when the link first comes up.
    bDrive = dir / "b-drive";
    bProfile = dir / "b.ini";
    WriteLinkProfile(bProfile, "2222222222", 500, 600);
    {
      sim::SimOptions o;
      o.drive = bDrive;
      o.profile = bProfile;
      sim::SimDriver b(o);
      if (!sim::WaitForPlans(b)) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
      ASSERT_TRUE(sim::PrepareFlightPlan(b));
      ASSERT_TRUE(sim::PreparePlans(b, sim::PlanSpec{}, sim::CatalogueLibraryPlans()));
    }
    WriteLinkProfile(dir / "a.ini", "1111111111", 0, 0);
    sim::SimOptions o;
    o.drive = dir / "a-drive";
    o.profile = dir / "a.ini";
    o.registerDevices = [this] { aLine.registerDriver(); };
    o.deviceTasks = {"hrzcom"};
    o.wallTimePeer = true;  // B, in its own process
    a = std::make_unique<sim::SimDriver>(o);

    // B's line: a pseudo-terminal whose master the relay holds.
    std::string slavePath;
    bMaster = OpenPtyMaster(O_CLOEXEC, &slavePath);
    const int slave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY);  // inherited by B
    ASSERT_GE(slave, 0);
    MakeRaw(slave);
    b = std::make_unique<UnitProcess>(bDrive, bProfile, slave);
    ::close(slave);
    ASSERT_TRUE(b->running());
  }
  void TearDown() override {
    b.reset();
    if (bMaster >= 0) ::close(bMaster);
    aLine.stop();
    a.reset();
  }

  // Both clocks on by 100 ms, then the relay passes on what each unit wrote.
  void step() {
    b->send("wait 100");
    a->wait(100);
    ASSERT_EQ(b->answer(), "ok");
    now += 100;
    std::string toB = readAvailable(aLine.masterFd()), toA = readAvailable(bMaster);
    breakOnTheWay(&toA, &toB);
    for (size_t done = 0; done < toB.size();) {
      const ssize_t n = ::write(bMaster, toB.data() + done, toB.size() - done);
      ASSERT_GT(n, 0);
      done += static_cast<size_t>(n);
    }
    // Until A's channel is open its bytes wait, as they would on the line.
    pendingToA += toA;
    if (!pendingToA.empty() && aLine.opened()) {
      ASSERT_TRUE(aLine.send(pendingToA));
      pendingToA.clear();
    }
  }
  void steps(uint64_t ms) {
    for (uint64_t t = 0; t < ms; t += 100) step();
  }

  // The armed fault, on B's bytes to A (and A's to B for the pause both ways).
  void breakOnTheWay(std::string* toA, std::string* toB) {
    if (!armed) return;
    if (fault == Fault::PauseToA || fault == Fault::PauseBoth) {
      toA->clear();
      if (fault == Fault::PauseBoth) toB->clear();
      if (now >= pauseUntil) {
        armed = false;
        faultEnd = now;
      }
      return;
    }
    const size_t hb = toA->find("*HB "), al = toA->find("*AL ");
    if (hb == std::string::npos || al == std::string::npos) return;
    switch (fault) {
      case Fault::Cut:
        toA->erase(al + 18, 4);  // 22 bytes cut to 18
        break;
      case Fault::Garble:
        (*toA)[hb + 5] = 'Z';
        (*toA)[hb + 9] ^= 0x40;
        (*toA)[al + 20] = '*';  // in place of a sum digit
        break;
      case Fault::Double:
        toA->insert(hb, toA->substr(hb, 26));
        break;
      case Fault::Noise: {
        std::string noise = "*HB *FP#\r**";
        uint32_t x = 2024;
        for (int i = 0; i < 250; ++i) {
          x = x * 1103515245u + 12345u;
          noise += static_cast<char>(x >> 16);
        }
        toA->insert(hb, noise);
        break;
      }
      default:
        break;
    }
    armed = false;
    faultEnd = now;
  }

  template <class F>
  void onA(F fn) {
    a->firmware().scheduler().runExclusive(fn);
  }
  // Linked: idle, or sending or taking data over the link (not negotiating, not lost).
  static bool linked(int state) { return state >= avionics::HRZ_ST_LINKED && state <= avionics::HRZ_ST_RECV_PLANS; }
  int aState() {
    int s = 0;
    onA([&] { s = avionics::HrzComProcState(); });
    return s;
  }
  int bState() { return std::atoi(b->ask("state").c_str()); }
  bool bothLinked() { return linked(aState()) && linked(bState()); }
  bool bothIdle() { return aState() == avionics::HRZ_ST_LINKED && bState() == avionics::HRZ_ST_LINKED; }
  std::string aActive() {
    std::string crc;
    onA([&] { crc = activeCrc(); });
    return crc;
  }
  // Steps for `ms`, looking every 500 ms, and on (up to `untilMs` in all) until both units sit
  // idle with the same Active plan; the last time either unit was not linked (0: never).
  uint64_t watch(uint64_t ms, uint64_t untilMs = 0) {
    uint64_t last = 0;
    for (uint64_t t = 0; t < ms || (t < untilMs && !(bothIdle() && aActive() == b->ask("active"))); t += 500) {
      steps(500);
      if (!bothLinked()) last = now;
    }
    return last;
  }

  PtyDevice aLine{"HRZCOM"};
  int bMaster = -1;
  std::filesystem::path bDrive, bProfile;
  std::unique_ptr<sim::SimDriver> a;
  std::unique_ptr<UnitProcess> b;
  std::string pendingToA;
  uint64_t now = 0, pauseUntil = 0, faultEnd = 0;
  bool armed = false;
  Fault fault = Fault::Cut;
};

TEST_F(TwoUnitsRelay, BrokenFramesAndPausesCostTheLinkAtMostUntilTheNextNegotiation) {
  // First link-up: A takes B's data; then both sit linked and idle.
  bool up = false;
  for (uint64_t t = 0; t < 120000 && !up; t += 1000) {
    steps(1000);
    up = bothIdle() && aActive() == b->ask("active");
  }
  ASSERT_TRUE(up) << "the units never linked";
  ASSERT_EQ(watch(5000), 0u) << "the link does not hold";

  const Case cases[] = {
      {"an altitude frame cut from 22 to 18 bytes", Fault::Cut},
      {"a heartbeat and an altitude frame garbled", Fault::Garble},
      {"a heartbeat sent twice", Fault::Double},
      {"a burst of noise with start bytes in it", Fault::Noise},
      {"B to A silent for longer than the time-out", Fault::PauseToA},
      {"both ways silent while A's Active plan changes", Fault::PauseBoth},
  };
  // Link loss is seen 5 s after the last frame; after that the negotiation sends its stamps once a
  // second: linked again within four of its periods.
  constexpr uint64_t kBackWithinMs = 4000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fault = c.fault;
    armed = true;
    pauseUntil = now + 6500;
    if (c.fault == Fault::PauseBoth) {
      steps(3000);
      // A's Active plan becomes a library plan, as a page changes it, while nothing passes.
      onA([] {
        std::vector<uint8_t> record(fp::kPlanRecordBytes);
        fp::FlightListRow rows[fp::kFlightListRows];
        uint8_t count = 0;
        fp::FpListFlights(rows, &count, fp::FP_NONE);
        for (uint8_t i = 0; i < count; ++i) {
          if (rows[i].id < fp::FP_LIB_FIRST) continue;
          fp::FpGetRecord(rows[i].id, record.data());
          fp::FpPutRecord(fp::FP_ACT, record.data());
          break;
        }
        rt::g2s_send_u8(avionics::HRZ_IN_FLIGHT, 0, rt::kHrzcomProcess, fp::FP_ACT);
      });
    }
    while (armed) step();
    // Past the time-out after the fault, and until the two sit idle again.
    const uint64_t lastDown = watch(8000, 20000);
    EXPECT_TRUE(bothIdle()) << "A: state " << aState() << ", B: state " << bState();
    EXPECT_LE(lastDown, faultEnd + kBackWithinMs) << "fault ended at " << faultEnd << " ms, linked again at "
                                                   << lastDown << " ms";
    if (c.fault != Fault::PauseToA && c.fault != Fault::PauseBoth) {
      EXPECT_EQ(lastDown, 0u) << "a broken frame alone does not cost the link";
    }
    EXPECT_EQ(aActive(), b->ask("active")) << "the Active plans differ";
  }
}

}  // namespace
