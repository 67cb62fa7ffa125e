// The unit's UI modes and the keys that select them; shared by the key process and the UI main
// process.
#pragma once

#include <cstdint>

namespace ui {

// Key value to UiMode: 160 0, 161 1, 163 2, 164 3, 165 4, 166 5, 167 6, 168 7, 169 8, 76 9,
// 77 10, 71 11, 79 12, 80 13, 81 14, 170 17, 171 18; every other key 15.
constexpr int KeyToUiMode(int key) {
  switch (key) {
    case 160: return 0;
    case 161: return 1;
    case 163: return 2;
    case 164: return 3;
    case 165: return 4;
    case 166: return 5;
    case 167: return 6;
    case 168: return 7;
    case 169: return 8;
    case 76: return 9;
    case 77: return 10;
    case 71: return 11;
    case 79: return 12;
    case 80: return 13;
    case 81: return 14;
    case 170: return 17;
    case 171: return 18;
    default: return 15;
  }
}

// The highest UiMode number (modes are 0..kUiModeMax).
constexpr int kUiModeMax = 18;

}  // namespace ui
