// The pop-up the end of start-up raises on a unit whose calendar lies past the sample database's
// dates: "Database not Current", read with CLR like any pop-up.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "app/firmware.h"
#include "runtime/msg_slots.h"
#include "ui/p_key.h"
#include "ui/p_msg.h"

namespace testsupport {

// Whether the message process shows a pop-up (over whatever page is up).
inline bool PopUpShown(app::Firmware& fw) {
  bool up = false;
  fw.scheduler().runExclusive([&] { up = ui::MsgProcState().state == ui::MSG_ST_POPUP; });
  return up;
}

// True when the out-of-date database pop-up was up; it is then read with CLR and the unit runs on
// for settleMs. Either way no pop-up may be up afterwards: a test that went on under one would
// have its keys swallowed, so that fails it here.
inline bool AcknowledgeNotCurrent(app::Firmware& fw, uint64_t settleMs = 1000) {
  bool up = false;
  fw.scheduler().runExclusive([&] {
    const ui::MsgProcData& m = ui::MsgProcState();
    up = m.state == ui::MSG_ST_POPUP && m.popupSlot == rt::SLOT_DB_NOT_CURRENT;
  });
  if (up) {
    fw.postKeyByte(ui::KEY_CLR);
    fw.scheduler().advance(settleMs);
  }
  EXPECT_FALSE(PopUpShown(fw)) << "a pop-up is still up after start-up";
  return up;
}

}  // namespace testsupport
