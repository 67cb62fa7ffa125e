// Fuzz target: arbitrary bytes as what the GPS receiver sends on its port, taken one byte at a time
// as the receive task takes them (a 0xFF byte followed by 0xFE stands for a queue time-out, so
// that silences fall anywhere in the stream). Whatever arrives, the record's flags stay 0 or 1, its
// magnetic track stays within a turn, its channel counts within the 15 channels, and every frame
// the link writes back is well formed.
#include <cstddef>
#include <cstdint>

#include "navigation/gps_link.h"
#include "runtime/cdts.h"
#include "runtime/cio.h"
#include "runtime/os.h"
#include "runtime/sdl.h"

namespace {

using G = rt::GpsData;
constexpr rt::ProcessId kTargets[] = {rt::kPositiProcess, rt::kMsgProcess, rt::kInfoProcess};
bool ready = false;

// Every command the link writes is "@@", two letters, its payload, the checksum, CR LF.
void portWrite(uint32_t, const void* buffer, uint32_t length, rt::CioStatus* status) {
  const auto* f = static_cast<const uint8_t*>(buffer);
  if (length < 7 || f[0] != '@' || f[1] != '@' || f[length - 2] != '\r' || f[length - 1] != '\n') __builtin_trap();
  uint8_t sum = 0;
  for (uint32_t i = 2; i < length - 3; ++i) sum ^= f[i];
  if (sum != f[length - 3]) __builtin_trap();
  *status = rt::CIO_OK;
}

void setUp() {
  rt::osReset();
  rt::cioReset();
  rt::cioInit();
  rt::IndicatorDriversRegister();
  rt::CommonDataInit();
  for (rt::ProcessId p : kTargets) rt::osQueueCreate("q", rt::processQueue(p), 1000, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY);
  rt::cioRegisterDriver("InternalGPS_Hi", 0, nullptr, nullptr, nullptr, nullptr, portWrite, nullptr);
  rt::cioRegisterDriver("InternalGPS_Lo", 1, nullptr, nullptr, nullptr, nullptr, portWrite, nullptr);
  nav::GpsReset();
  nav::GpsInit();
  ready = true;
}

void freeBlock(const rt::QWord* message, uint32_t) { rt::g2s_free(reinterpret_cast<uint8_t*>(*message)); }

void check() {
  const G& g = nav::GpsLinkRecord();
  for (uint32_t flag : {G::kValid, G::kPositionValid, G::kVelocityValid, G::kTrackValid, G::kTimeValid, G::kIntegrityOk,
                        G::kIntegrityAlert, G::kHplValid, G::kVplValid, G::kEpuValid, G::kSelfTestGood, G::kCommLost})
    if (g.u32(flag) > 1) __builtin_trap();
  if (g.u16(G::kMagTrack) >= 3600) __builtin_trap();
  if (g.u8(G::kChannelsSearching) + g.u8(G::kChannelsTracking) > 15) __builtin_trap();
  if (g.valid() && g.u32(G::kPositionValid) == 0 && (g.u8(G::kSolutionBits) & 0x80)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!ready) setUp();
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0xFF && i + 1 < size && data[i + 1] == 0xFE) {
      nav::GpsRxStep(rt::OS_TIMEOUT, 0);
      ++i;
    } else {
      nav::GpsRxStep(rt::OS_SUCCESS, data[i]);
    }
    check();
    if (i % 64 == 0) nav::GpsTimeoutTick();
  }
  for (rt::ProcessId p : kTargets) rt::osQueueDrain(rt::processQueue(p), freeBlock);
  return 0;
}
