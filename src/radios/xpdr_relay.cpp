#include "radios/xpdr_relay.h"

#include "radios/xpdr_driver.h"
#include "runtime/port/hw.h"

namespace radio {

int SerialNumCompare(const uint8_t* a, const uint8_t* b) {
  for (size_t i = 0; i < kSerialNumberBytes; ++i) {
    if (a[i] < b[i]) return 0;
    if (a[i] > b[i]) return 2;
  }
  return 1;
}

// The port owner writes what the other unit sends its transponder: the text transponder takes
// every message; a TKR transponder only ident (32), state (50) and requests (9) other than the
// altitude follow-up 0x51, which the other unit's own altitude stream does not need twice.
void XpdrHrzComCmd(const uint8_t* bytes, size_t length) {
  if (!bytes || length == 0 || !XpdrPortOpen()) return;
  if (XpdrTypeOf() != XPDR_TEXT) {
    if (length < 4) return;
    const uint8_t id = bytes[1];
    if (!(id == 32 || id == 50 || (id == 9 && bytes[3] != 0x51))) return;
  }
  if (!XpdrPortOwner() && !XpdrReplyCountdownRunning()) {
    rt::dbgTrace(1, "xpdr", "xpdr", 0, "Both Slave?");
    XpdrTakePort();
  }
  XpdrPortWrite(bytes, length);
  // The transponder reports the other unit's new state: it is the pair's state now, to be taken
  // and relayed back, not overwritten with this unit's older one.
  if (XpdrTypeOf() != XPDR_TEXT && bytes[1] == 50) XpdrAwaitState();
}

// An answer of the transponder that the owner relayed: taken as if received here. An owner that
// gets one is not the only owner: the transponder process settles who drives it.
void XpdrHrzComReply(const uint8_t* bytes, size_t length) {
  if (!bytes || length == 0) return;
  if (XpdrPortOwner()) {
    rt::dbgTrace(1, "xpdr", "xpdr", 0, "Both Master?");
    if (XpdrMasterCheckHook) XpdrMasterCheckHook();
    return;
  }
  const uint8_t id = bytes[0];
  if (id == 50 || id == 58 || id == 75 || id == 255) TkrHandleMessage(id, bytes + 1, length - 1, true);
}

}  // namespace radio
