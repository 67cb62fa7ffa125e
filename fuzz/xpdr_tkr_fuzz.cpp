// Fuzz target: arbitrary bytes as what a TKR transponder sends on "TKR33_TIS", taken one byte at
// a time as the driver's frame receiver takes them. Whatever arrives, the record keeps its flags
// 0 or 1, known mode letters, the metres beside the feet and the flight ID terminated; the
// driver's answers are framed within the protocol's limits.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "radios/xpdr_driver.h"
#include "runtime/cdts.h"
#include "runtime/cio.h"
#include "runtime/os.h"
#include "runtime/sdl.h"

namespace {

constexpr uint32_t kMsgQueue = rt::processQueue(rt::kMsgProcess);
bool ready = false;

// What the driver writes: whole frames from DLE to DLE ETX.
void written(uint32_t, const void* buffer, uint32_t length, rt::CioStatus* status) {
  const uint8_t* b = static_cast<const uint8_t*>(buffer);
  if (length < 6 || b[0] != 0x10 || b[length - 2] != 0x10 || b[length - 1] != 0x03) __builtin_trap();
  *status = rt::CIO_OK;
}

void setUp() {
  rt::osReset();
  rt::cioReset();
  rt::cioInit();
  rt::IndicatorDriversRegister();
  rt::CommonDataInit();
  rt::osQueueCreate("msg", kMsgQueue, 1024, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY);
  rt::cioRegisterDriver("TKR33_TIS", 0, nullptr, nullptr, nullptr, nullptr, written, nullptr);
  radio::XpdrDriverReset();
  int type = -1;
  if (!radio::XpdrInit(&type) || type != radio::XPDR_TKR33_TIS) __builtin_trap();
  radio::XpdrTakePort();
  ready = true;
}

void freeBlock(const rt::QWord* message, uint32_t) { rt::g2s_free(reinterpret_cast<uint8_t*>(*message)); }

void check() {
  const uint8_t* b = radio::XpdrRecord().b;
  if (rt::rdU32(b, radio::XpdrData::kAltitudeValid) > 1) __builtin_trap();
  const uint8_t mode = b[radio::XpdrData::kMode];
  if (mode != 0 && mode != 'A' && mode != 'C' && mode != 'O' && mode != 'G') __builtin_trap();
  const uint8_t ident = b[radio::XpdrData::kIdent];
  if (ident != 0 && ident != 'I' && ident != '-') __builtin_trap();
  if (b[radio::XpdrData::kFlightId + 8] != 0) __builtin_trap();
  float feet = 0, metres = 0;
  std::memcpy(&feet, b + radio::XpdrData::kAltitudeFt, 4);
  std::memcpy(&metres, b + radio::XpdrData::kAltitudeM, 4);
  if (std::fabs(metres - feet * 0.3048f) > 0.01f) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!ready) setUp();
  for (size_t i = 0; i < size; ++i) {
    radio::TkrRxByte(data[i]);
    check();
  }
  rt::osQueueDrain(kMsgQueue, freeBlock);
  return 0;
}
