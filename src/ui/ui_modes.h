// The unit's UI modes and the keys that select them; shared by the key process and the UI main
// process.
#pragma once

#include <cstdint>

#include "runtime/key_values.h"

namespace ui {

// Key value to UiMode; every other key gives mode 15.
constexpr int KeyToUiMode(int key) {
  switch (key) {
    case rt::KEY_MSG: return 0;
    case rt::KEY_PROC: return 1;
    case rt::KEY_FPL: return 2;
    case rt::KEY_PAN: return 3;
    case rt::KEY_TMR: return 4;
    case rt::KEY_USER: return 5;
    case rt::KEY_SYS: return 6;
    case rt::KEY_PTK: return 7;
    case rt::KEY_CHK: return 8;
    case rt::KEY_COM: return 9;
    case rt::KEY_VOR: return 10;
    case rt::KEY_XPDR: return 11;
    case rt::KEY_DTO: return 12;
    case rt::KEY_NRST: return 13;
    case rt::KEY_INFO: return 14;
    case rt::KEY_NAV: return 17;
    case rt::KEY_TFC: return 18;
    default: return 15;
  }
}

// The highest UiMode number (modes are 0..kUiModeMax).
constexpr int kUiModeMax = 18;

}  // namespace ui
