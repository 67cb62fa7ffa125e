// The pop-up the end of start-up raises on a unit whose calendar lies past the sample database's
// dates: "Database not Current", read with CLR like any pop-up.
#pragma once

#include <cstdint>

#include "app/firmware.h"
#include "ui/p_msg.h"

namespace testsupport {

// True when the out-of-date database pop-up was up; it is then read with CLR and the unit runs on
// for settleMs.
inline bool AcknowledgeNotCurrent(app::Firmware& fw, uint64_t settleMs = 1000) {
  constexpr uint8_t kNotCurrentSlot = 52;
  constexpr uint8_t kClr = 75;
  bool up = false;
  fw.scheduler().runExclusive([&] {
    const ui::MsgProcData& m = ui::MsgProcState();
    up = m.state == ui::MSG_ST_POPUP && m.popupSlot == kNotCurrentSlot;
  });
  if (!up) return false;
  fw.postKeyByte(kClr);
  fw.scheduler().advance(settleMs);
  return true;
}

}  // namespace testsupport
