// The radio link's devices for module tests: drivers for "NavComm" and "SERIALDME" that keep what
// the unit writes and hand the link's receive callback to the test, on a fresh kernel, character
// device layer and common data store.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "radios/radio_link.h"
#include "runtime/cdts.h"
#include "runtime/cio.h"
#include "runtime/os.h"
#include "runtime/port/hw.h"
#include "runtime/port/scheduler.h"
#include "runtime/sdl.h"

namespace radiotest {

struct DeviceLog {
  std::vector<std::string> navComm;  // each write, whole
  std::vector<std::string> dme;
  rt::CioReceiveCallback receive = nullptr;
  bool navCommOpens = true;
};
inline DeviceLog& devices() {
  static DeviceLog log;
  return log;
}

inline uint32_t navCommOpen(uint32_t, rt::CioReceiveCallback receive, rt::CioStatus* status) {
  devices().receive = receive;
  *status = devices().navCommOpens ? rt::CIO_OK : rt::CIO_OPEN_ERROR;
  return 1;
}
inline void navCommWrite(uint32_t, const void* buffer, uint32_t length, rt::CioStatus* status) {
  devices().navComm.emplace_back(static_cast<const char*>(buffer), length);
  *status = rt::CIO_OK;
}
inline void dmeWrite(uint32_t, const void* buffer, uint32_t length, rt::CioStatus* status) {
  devices().dme.emplace_back(static_cast<const char*>(buffer), length);
  *status = rt::CIO_OK;
}

inline void freeBlock(const rt::QWord* message, uint32_t) { rt::g2s_free(reinterpret_cast<uint8_t*>(*message)); }

// A fresh link started on recording devices, on a virtual clock with no task: the receive task
// gets no thread, and the tests hand bytes to NavCommRxByte themselves. The message process's
// queue exists (so that V43 posts its messages); what reaches it is freed at the end.
class RadioLinkTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kMsgQueue = rt::processQueue(rt::kMsgProcess);
  void SetUp() override {
    rt::osReset();
    rt::cioReset();
    rt::diagnosticsReset();
    rt::setSched(&sched);
    devices() = DeviceLog{};
    devices().navCommOpens = navCommOpens();
    sched.runExclusive([] {
      rt::cioInit();
      rt::CommonDataInit();
      rt::osQueueCreate("msg", kMsgQueue, 200, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY);
      rt::cioRegisterDriver("NavComm", 0, navCommOpen, nullptr, nullptr, nullptr, navCommWrite, nullptr);
      rt::cioRegisterDriver("SERIALDME", 0, nullptr, nullptr, nullptr, nullptr, dmeWrite, nullptr);
      radio::NavCommReset();
      radio::NavCommInit();
    });
  }
  void TearDown() override {
    sched.shutdown();
    rt::osQueueDrain(kMsgQueue, freeBlock);
    radio::NavCommReset();
    rt::cioReset();
    rt::osReset();
    rt::setSched(nullptr);
  }
  virtual bool navCommOpens() const { return true; }

  // Bytes as the receive task takes them from its queue.
  void feed(const std::string& bytes) {
    sched.runExclusive([&] {
      for (char c : bytes) radio::NavCommRxByte(static_cast<uint8_t>(c));
    });
  }
  // Under the processor, as the firmware's own code runs.
  void run(const std::function<void()>& fn) { sched.runExclusive(fn); }
  static std::vector<std::string>& written() { return devices().navComm; }

  rt::Scheduler sched{rt::ClockMode::Virtual};
};

}  // namespace radiotest
