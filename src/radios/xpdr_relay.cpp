#include "radios/xpdr_relay.h"

namespace radio {

int SerialNumCompare(const uint8_t* a, const uint8_t* b) {
  for (size_t i = 0; i < kSerialNumberBytes; ++i) {
    if (a[i] < b[i]) return 0;
    if (a[i] > b[i]) return 2;
  }
  return 1;
}

// Until the transponder driver takes relayed frames, they are dropped.
void XpdrHrzComCmd(const uint8_t*, size_t) {}
void XpdrHrzComReply(const uint8_t*, size_t) {}

}  // namespace radio
