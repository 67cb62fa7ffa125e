// Fuzz target: arbitrary bytes as the other unit sends them on the cross-link channel, taken one
// byte at a time as the receive task takes them: frame collection, sum check and dispatch of
// every message id, with the sends they answer with. The hold is set, so no shared state is
// applied to a flight-plan manager that is not running; without a database no plan is stored.
#include <cstddef>
#include <cstdint>

#include "avionics/hrzcom_driver.h"
#include "flightplan/hrzcom_hold.h"
#include "runtime/cdts.h"
#include "runtime/cio.h"
#include "runtime/os.h"

namespace {

bool ready = false;

void sink(uint32_t, const void*, uint32_t length, rt::CioStatus* status) {
  if (length > avionics::kHrzComRxBytes + 8) __builtin_trap();
  *status = rt::CIO_OK;
}
uint32_t openLine(uint32_t, rt::CioReceiveCallback, rt::CioStatus* status) {
  *status = rt::CIO_OK;
  return 1;
}

void setUp() {
  rt::osReset();
  rt::cioReset();
  rt::cioInit();
  rt::CommonDataInit();
  rt::cioRegisterDriver("HRZCOM", 0, openLine, nullptr, nullptr, nullptr, sink, nullptr);
  avionics::HrzComReset();
  if (avionics::HrzComInit() != 1) __builtin_trap();
  ready = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!ready) setUp();
  fp::HrzComHoldRx();
  for (size_t i = 0; i < size; ++i) avionics::HrzComRxDispatchByte(data[i]);
  return 0;
}
