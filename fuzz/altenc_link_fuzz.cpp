// Fuzz target: arbitrary bytes as what the altitude encoder sends on "ALTENC", taken one byte at a
// time as the link's task takes them. Whatever arrives, a valid altitude lies in -1499..50000 ft
// with its metres beside it, and the range message is raised only while the altitude is invalid.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "radios/altenc_link.h"
#include "runtime/cdts.h"
#include "runtime/cio.h"
#include "runtime/os.h"
#include "runtime/sdl.h"

namespace {

constexpr uint32_t kMsgQueue = rt::processQueue(rt::kMsgProcess);
bool ready = false;

void setUp() {
  rt::osReset();
  rt::cioReset();
  rt::cioInit();
  rt::CommonDataInit();
  rt::osQueueCreate("msg", kMsgQueue, 1024, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY);
  rt::cioRegisterDriver("ALTENC", 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  radio::AltEncReset();
  radio::AltEncInit();
  ready = true;
}

void freeBlock(const rt::QWord* message, uint32_t) { rt::g2s_free(reinterpret_cast<uint8_t*>(*message)); }

void check() {
  const auto& d = radio::AltEncPublished();
  const uint32_t valid = rt::rdU32(d.b, radio::AltEncData::kValid);
  if (valid > 1) __builtin_trap();
  if (!valid) return;
  if (radio::AltEncOutOfRange()) __builtin_trap();
  float feet = 0, metres = 0;
  std::memcpy(&feet, d.b + radio::AltEncData::kFeet, 4);
  std::memcpy(&metres, d.b + radio::AltEncData::kMetres, 4);
  if (!(feet >= -1499.0f && feet <= 50000.0f) || feet != std::floor(feet)) __builtin_trap();
  if (std::fabs(metres - feet * 0.3048f) > 0.01f) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!ready) setUp();
  for (size_t i = 0; i < size; ++i) {
    radio::AltEncRxByte(data[i]);
    check();
  }
  rt::osQueueDrain(kMsgQueue, freeBlock);
  return 0;
}
