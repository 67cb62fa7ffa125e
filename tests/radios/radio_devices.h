// The radio link's devices for module tests: drivers for "NavComm" and "SERIALDME" that keep what
// the unit writes and hand the link's receive callback to the test, on a fresh kernel, character
// device layer and common data store.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "radios/radio_link.h"
#include "runtime/cdts.h"
#include "runtime/cio.h"
#include "runtime/os.h"
#include "runtime/port/hw.h"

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

// A fresh link started on recording devices (no scheduler: the receive task gets no thread, and
// the tests hand bytes to NavCommRxByte themselves).
class RadioLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::osReset();
    rt::cioReset();
    rt::cioInit();
    rt::diagnosticsReset();
    rt::CommonDataInit();
    devices() = DeviceLog{};
    devices().navCommOpens = navCommOpens();
    rt::cioRegisterDriver("NavComm", 0, navCommOpen, nullptr, nullptr, nullptr, navCommWrite, nullptr);
    rt::cioRegisterDriver("SERIALDME", 0, nullptr, nullptr, nullptr, nullptr, dmeWrite, nullptr);
    radio::NavCommReset();
    radio::NavCommInit();
  }
  void TearDown() override {
    radio::NavCommReset();
    rt::cioReset();
    rt::osReset();
  }
  virtual bool navCommOpens() const { return true; }

  // Bytes as the receive task takes them from its queue.
  static void feed(const std::string& bytes) {
    for (char c : bytes) radio::NavCommRxByte(static_cast<uint8_t>(c));
  }
  static std::vector<std::string>& written() { return devices().navComm; }
};

}  // namespace radiotest
