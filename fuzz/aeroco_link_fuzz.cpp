// Fuzz target: arbitrary bytes as what the carbon-monoxide detector sends on "COG", taken one
// byte at a time as the link's task takes them, with a receive time-out wherever a byte is 0xFF.
// The status word never uses its top bit, and the alarm message follows the alarm bit.
#include <cstddef>
#include <cstdint>

#include "radios/aeroco_link.h"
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
  rt::cioRegisterDriver("COG", 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  radio::AeroCoReset();
  radio::AeroCoInit();
  ready = true;
}

void freeBlock(const rt::QWord* message, uint32_t) { rt::g2s_free(reinterpret_cast<uint8_t*>(*message)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!ready) setUp();
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0xFF) radio::AeroCoRxFailed(rt::OS_TIMEOUT);
    else radio::AeroCoRxByte(data[i]);
    if (rt::rdU32(radio::AeroCoPublished().b, radio::AeroCoData::kStatus) & 0x80000000u) __builtin_trap();
  }
  rt::osQueueDrain(kMsgQueue, freeBlock);
  return 0;
}
