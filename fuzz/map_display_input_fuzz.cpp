// Fuzz target: arbitrary bytes as what the map display sends back on "MAPZRT1", taken one byte
// at a time as the display process's poll takes them. A setting is only ever accepted inside
// 27.00 to 32.99 inHg, and only at the byte that ends a message.
#include <cstddef>
#include <cstdint>

#include "avionics/mapout_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  avionics::ZrBaroReader reader;
  for (size_t i = 0; i < size; ++i) {
    float inHg = -1;
    if (reader.feed(data[i], &inHg)) {
      if (data[i] != avionics::kEtx) __builtin_trap();
      if (!(inHg >= 26.999f && inHg <= 32.991f)) __builtin_trap();
    }
  }
  return 0;
}
