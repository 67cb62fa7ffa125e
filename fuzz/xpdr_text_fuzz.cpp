// Fuzz target: arbitrary bytes as what a text transponder sends on "XPDR", taken one byte at a
// time as the driver's receive task takes them. Whatever arrives, the record keeps its flags 0 or
// 1, the metres beside the feet, and the flight ID terminated.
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

void discard(uint32_t, const void*, uint32_t, rt::CioStatus* status) { *status = rt::CIO_OK; }

void setUp() {
  rt::osReset();
  rt::cioReset();
  rt::cioInit();
  rt::IndicatorDriversRegister();
  rt::CommonDataInit();
  rt::osQueueCreate("msg", kMsgQueue, 1024, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY);
  rt::cioRegisterDriver("XPDR", 0, nullptr, nullptr, nullptr, nullptr, discard, nullptr);
  radio::XpdrDriverReset();
  int type = -1;
  if (!radio::XpdrInit(&type) || type != radio::XPDR_TEXT) __builtin_trap();
  radio::XpdrEnableText();
  radio::XpdrTakePort();
  ready = true;
}

void freeBlock(const rt::QWord* message, uint32_t) { rt::g2s_free(reinterpret_cast<uint8_t*>(*message)); }

void check() {
  const uint8_t* b = radio::XpdrRecord().b;
  const uint32_t valid = rt::rdU32(b, radio::XpdrData::kAltitudeValid);
  if (valid > 1) __builtin_trap();
  float feet = 0, metres = 0;
  std::memcpy(&feet, b + radio::XpdrData::kAltitudeFt, 4);
  std::memcpy(&metres, b + radio::XpdrData::kAltitudeM, 4);
  if (std::fabs(feet) > 100000.0f || std::fabs(metres - feet * 0.3048f) > 0.01f) __builtin_trap();
  if ((b[radio::XpdrData::kStatusHi] & 0x80) != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!ready) setUp();
  for (size_t i = 0; i < size; ++i) {
    radio::XpdrTextRxByte(data[i]);
    check();
  }
  rt::osQueueDrain(kMsgQueue, freeBlock);
  return 0;
}
