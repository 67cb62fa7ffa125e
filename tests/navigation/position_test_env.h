// A bench for the navigation processes on the virtual clock: the common data store, the timer
// service, the settings and a "DISCRETE" device that records what it is told; the processes the
// position and altitude processes talk to are sinks that count what they receive. The test
// publishes the items the processes read (operating mode, simulator controls, guidance, nav data)
// and reads what they publish as reader 56.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <vector>

#include "database/geometry.h"
#include "database/magvar.h"
#include "navigation/guidance_data.h"
#include "navigation/sim_data.h"
#include "runtime/altitude_data.h"
#include "runtime/cdts.h"
#include "runtime/cio.h"
#include "runtime/e2prom.h"
#include "runtime/g2_timer.h"
#include "runtime/gps_data.h"
#include "runtime/os.h"
#include "runtime/port/hw.h"
#include "runtime/port/scheduler.h"
#include "runtime/sdl.h"
#include "runtime/sysmode.h"
#include "runtime/task_table.h"
#include "runtime/watchdog.h"
#include "support/geodesic_reference.h"

namespace navtest {

using testsupport::NmApart;
using testsupport::VincentyDirect;

constexpr uint32_t kReader = 56;

// What a sink process received.
struct Received {
  uint32_t signal;
  uint64_t timeMs;
  std::vector<uint8_t> payload;
};

inline std::vector<std::pair<uint16_t, uint8_t>>& discreteLog() {
  static std::vector<std::pair<uint16_t, uint8_t>> log;
  return log;
}

class ProcessBench : public ::testing::Test {
 protected:
  // The processes that receive from the one under test: queue number by ProcessId.
  explicit ProcessBench(std::vector<rt::ProcessId> sinks) : sinks_(std::move(sinks)) {}

  // Sets up the services; `create` makes the process (in a runExclusive), `main` is its task body.
  void startProcess(uint32_t ownQueue, const std::function<void()>& create, const std::function<void()>& main) {
    rt::osReset();
    rt::taskTableReset();
    rt::diagnosticsReset();
    rt::cioReset();
    rt::TaskWdReset();
    rt::SysModeReset();
    db::VertSpeedFilterReset();
    discreteLog().clear();
    rt::setSched(&sched);
    sched.runExclusive([&] {
      rt::cioInit();
      rt::cioRegisterDriver(
          "DISCRETE", 0, nullptr, nullptr, nullptr, nullptr,
          [](uint32_t, const void* buffer, uint32_t length, rt::CioStatus* st) {
            const auto* b = static_cast<const uint8_t*>(buffer);
            if (length == 4) discreteLog().emplace_back(static_cast<uint16_t>(b[0] | b[1] << 8), b[2]);
            *st = rt::CIO_OK;
          },
          nullptr);
      rt::CommonDataInit();
      rt::E2PromInit(nullptr);
      rt::TaskWdInit();
      rt::osQueueCreate("proc", ownQueue, 200, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY);
      for (rt::ProcessId pid : sinks_)
        rt::osQueueCreate("sink", rt::processQueue(pid), 200, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY);
      rt::g2t_service_start();
      create();
    });
    ownQueue_ = ownQueue;
    gpsRegistered_ = false;
    for (rt::ProcessId pid : sinks_) {
      const uint32_t q = rt::processQueue(pid);
      sched.resume(sched.createTask("sink", 5, [this, pid, q] {
        for (;;) {
          rt::QWord w = 0;
          if (rt::osQueueReceive(q, 1, &w, rt::OS_SUSPEND) != rt::OS_SUCCESS) continue;
          auto* s = reinterpret_cast<uint8_t*>(w);
          const uint32_t size = rt::g2s_size(s);
          received[pid].push_back({rt::sigNumber(s), sched.nowMs(), std::vector<uint8_t>(s + rt::kSignalHeader, s + size)});
          rt::g2s_free(s);
        }
      }));
    }
    sched.resume(sched.createTask("proc", 150, main));
    sched.runUntilIdle();
  }

  void TearDown() override {
    sched.shutdown();
    auto drop = [](const rt::QWord* m, uint32_t) { rt::g2s_free(reinterpret_cast<uint8_t*>(*m)); };
    rt::osQueueDrain(ownQueue_, drop);
    for (rt::ProcessId pid : sinks_) rt::osQueueDrain(rt::processQueue(pid), drop);
    rt::osQueueDrain(rt::kTimerQueueId, drop);
    rt::sdlReset();
    rt::g2t_service_reset();
    rt::cioReset();
    rt::TaskWdReset();
    rt::SysModeReset();
    rt::setSched(nullptr);
    rt::osReset();
    rt::taskTableReset();
    EXPECT_EQ(rt::g2s_live(), 0);
  }

  void run(uint64_t ms) { sched.advance(ms); }
  template <class F>
  void exclusive(F f) {
    sched.runExclusive(f);
  }

  // Publishes a record the test owns (registered once as its publisher).
  template <class Record>
  void publish(uint32_t item, Record& record, Record& store) {
    exclusive([&] {
      if (rt::CommonDataSizeOf(item) == 0) rt::ShareCommonData(item, &record, &store, sizeof record, 0);
      rt::UpdateCommonData(item);
    });
  }
  void operatingMode(uint32_t mode) { opMode_[0] = mode, publish(rt::CD_UI_MODE, opMode_[0], opMode_[1]); }
  void simData(const nav::SimData& s) { sim_[0] = s, publish(rt::CD_SIM, sim_[0], sim_[1]); }
  void guidance(const nav::GuidanceData& g) { guid_[0] = g, publish(rt::CD_GUIDANCE, guid_[0], guid_[1]); }
  void navData(const rt::NavData& n) { nav_[0] = n, publish(rt::CD_NAV, nav_[0], nav_[1]); }

  // The published GPS data record.
  rt::GpsData gps() {
    rt::GpsData out{};
    exclusive([&] {
      if (!gpsRegistered_) gpsRegistered_ = rt::AccessCommonData(rt::CD_GPS, kReader, reader_.b) == 1;
      rt::GetCommonData(rt::CD_GPS, kReader);
      out = reader_;
    });
    return out;
  }

  std::vector<Received> from(rt::ProcessId pid, uint32_t signal) const {
    std::vector<Received> out;
    auto it = received.find(pid);
    if (it == received.end()) return out;
    for (const Received& r : it->second)
      if (r.signal == signal) out.push_back(r);
    return out;
  }

  rt::Scheduler sched{rt::ClockMode::Virtual};
  std::map<rt::ProcessId, std::vector<Received>> received;

 private:
  std::vector<rt::ProcessId> sinks_;
  uint32_t ownQueue_ = 0;
  uint32_t opMode_[2] = {};
  nav::SimData sim_[2] = {};
  nav::GuidanceData guid_[2] = {};
  rt::NavData nav_[2] = {};
  rt::GpsData reader_{};
  bool gpsRegistered_ = false;
};

}  // namespace navtest
