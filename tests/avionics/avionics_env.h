// A fresh kernel for one avionics process at a time, on the virtual clock: the process gets the
// thread the unit does not give it, its peers are queues that keep what is sent to them (read
// back through the signal recorder), and its devices are recording drivers: the ARINC 429
// receiver "A429RX" with words waiting per test, the terrain-awareness transmitter "TAWS_TX",
// the altimeter setting "BAROALT" and any number of word transmitters. Configuration values are
// rows of the unit's device configuration text (setConfig), read by the real look-up.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "avionics/p_arinc.h"
#include "runtime/cdts.h"
#include "runtime/cio.h"
#include "runtime/device_config.h"
#include "runtime/e2prom.h"
#include "runtime/g2_timer.h"
#include "runtime/os.h"
#include "runtime/port/hw.h"
#include "runtime/port/scheduler.h"
#include "runtime/sdl.h"
#include "runtime/task_table.h"
#include "support/signal_recorder.h"

namespace avtest {

struct Devices {
  std::deque<std::pair<uint8_t, uint32_t>> rxWaiting;  // {channel, word}
  uint32_t rxPolls = 0;
  std::map<std::string, std::vector<uint32_t>> written;  // words by device name
  std::map<std::string, std::vector<uint64_t>> times;    // when each word was written
  std::map<std::string, std::vector<std::string>> text;  // other writes by device name
  int baroSetting = -1;                                  // -1: the read fails
  std::vector<std::string> present;                      // transmitters that open
  size_t configRows = 0;  // rows written by setConfig
};
inline Devices& dev() {
  static Devices d;
  return d;
}

// Drivers: driverData is the index of the device's name in `names()`.
inline std::vector<std::string>& names() {
  static std::vector<std::string> n;
  return n;
}
inline uint32_t openTx(uint32_t data, rt::CioReceiveCallback, rt::CioStatus* st) {
  *st = rt::CIO_OK;
  return data;
}
inline void writeTx(uint32_t device, const void* buffer, uint32_t length, rt::CioStatus* st) {
  if (length != 4) {  // a text (a radio sentence)
    dev().text[names()[device]].emplace_back(static_cast<const char*>(buffer), length);
    *st = rt::CIO_OK;
    return;
  }
  uint32_t w;
  std::memcpy(&w, buffer, 4);
  dev().written[names()[device]].push_back(w);
  dev().times[names()[device]].push_back(rt::sched() ? rt::sched()->nowMs() : 0);
  *st = rt::CIO_OK;
}
inline void rxControl(uint32_t, uint32_t code, uintptr_t argument, void* result, rt::CioStatus* st) {
  ++dev().rxPolls;
  uint32_t* count = static_cast<uint32_t*>(result);
  *count = 0;
  *st = rt::CIO_OK;
  if (code != avionics::kA429RxTakeWord || dev().rxWaiting.empty()) return;
  uint8_t* rec = reinterpret_cast<uint8_t*>(argument);
  rec[0] = dev().rxWaiting.front().first;
  rt::wrU32(rec, 2, dev().rxWaiting.front().second);
  dev().rxWaiting.pop_front();
  *count = 1;
}
inline void baroControl(uint32_t, uint32_t code, uintptr_t argument, void* result, rt::CioStatus* st) {
  if (code != 2 || dev().baroSetting < 0) {
    *st = rt::CIO_UNSUPPORTED;
    return;
  }
  const uint16_t v = static_cast<uint16_t>(dev().baroSetting);
  std::memcpy(reinterpret_cast<void*>(argument), &v, 2);
  *static_cast<uint32_t*>(result) = 1;
  *st = rt::CIO_OK;
}
// A row "[SECTION]:TEST KEY=value" in the device configuration text, in place of one of the
// rows that no process under test reads (the spare serial channels and the ARINC 708 rows).
inline void setConfig(const std::string& section, const std::string& key, int32_t value) {
  static constexpr size_t kSpareRows[] = {4, 5, 6, 7, 17, 18, 39, 40};
  ASSERT_LT(dev().configRows, std::size(kSpareRows)) << "no spare configuration row left";
  rt::DeviceConfigRow& row = rt::DeviceConfigText().second[kSpareRows[dev().configRows++]];
  const std::string text = "[" + section + "]:TEST " + key + "=" + std::to_string(value);
  row.fill('\0');
  std::memcpy(row.data(), text.data(), std::min(text.size(), row.size() - 1));
}
inline void rxConfigName(char* out) {
  std::memset(out, 0, 40);
  std::strcpy(out, "A429RX");
}

inline void freeBlock(const rt::QWord* m, uint32_t) { rt::g2s_free(reinterpret_cast<uint8_t*>(*m)); }

class ProcessEnv : public ::testing::Test {
 protected:
  // Queues of the process types the process under test sends to (their signals are kept queued
  // and read through the recorder).
  void boot(uint32_t type, void (*create)(), void (*main)(), std::vector<uint32_t> peerTypes) {
    type_ = type;
    peers_ = std::move(peerTypes);
    rt::osReset();
    rt::taskTableReset();
    rt::cioReset();
    names().clear();
    dev() = Devices{};
    dev().present = transmitters;
    dev().baroSetting = baroSetting;
    rt::DeviceConfigReset();
    avionics::A429RxConfigHook = rxConfigName;
    rt::setSched(&sched);
    sched.runExclusive([&] {
      rt::cioInit();
      rt::CommonDataInit();
      registerDevices();
      for (uint32_t t : peers_) rt::osQueueCreate("peer", t + 10, 200, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY);
      rt::osQueueCreate("test", type_ + 10, 200, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY);
      rt::g2t_service_start();
      beforeCreate();
      create();
    });
    const int task = sched.createTask("proc", 150, main);
    sched.resume(task);
    sched.runUntilIdle();
  }
  virtual void registerDevices() {
    auto reg = [](const std::string& name, rt::CioControlEntry control) {
      names().push_back(name);
      rt::cioRegisterDriver(name.c_str(), static_cast<uint32_t>(names().size() - 1), openTx, nullptr, nullptr,
                            control, writeTx, nullptr);
    };
    reg("A429RX", rxControl);
    reg("TAWS_TX", nullptr);
    reg("BAROALT", baroControl);
    reg("NavComm", nullptr);
    for (const std::string& n : dev().present) reg(n, nullptr);
  }
  virtual void beforeCreate() {}
  void TearDown() override {
    sched.shutdown();
    rt::osQueueDrain(type_ + 10, freeBlock);
    for (uint32_t t : peers_) rt::osQueueDrain(t + 10, freeBlock);
    rt::osQueueDrain(rt::kTimerQueueId, freeBlock);
    rt::sdlReset();
    rt::g2t_service_reset();
    rt::setSched(nullptr);
    rt::cioReset();
    rt::osReset();
    rt::taskTableReset();
    rt::DeviceConfigReset();
    rt::E2PromReset();  // a process test may have started the settings store
    avionics::A429RxConfigHook = nullptr;
  }
  // A signal to the process under test from `from`, with payload bytes from offset 10.
  void send(uint32_t number, rt::ProcessId from, const std::vector<uint8_t>& payload = {}, rt::ProcessId to = 0) {
    sched.runExclusive([&] {
      uint8_t* s = rt::g2s_alloc(static_cast<uint32_t>(10 + payload.size()));
      if (!payload.empty()) std::memcpy(s + 10, payload.data(), payload.size());
      rt::g2s_output(number, from, to ? to : type_ << 16, s);
    });
    sched.runUntilIdle();
  }
  static std::vector<uint8_t> u32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
  static std::vector<uint8_t> cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
  void run(uint32_t ms) { sched.advance(ms); }

  rt::Scheduler sched{rt::ClockMode::Virtual};
  testsupport::SignalRecorder rec;
  std::vector<std::string> transmitters;  // word transmitters that open (set before boot)
  int baroSetting = -1;                    // the altimeter setting device's first value
  uint32_t type_ = 0;
  std::vector<uint32_t> peers_;
};

}  // namespace avtest
