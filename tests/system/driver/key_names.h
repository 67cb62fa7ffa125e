// The unit keys by the names that scenarios and system tests use, with the bytes the keyboard
// controller sends for each (the key values of ui/p_key.h). Knob keys are sent as the prefix byte
// ui::KEY_PREFIX followed by their knob code. The knobs are named as the key table and the bezel
// name them: the small knob is the inner one
// (Left and Right arrows: SMALL_CCW sends 80, SMALL_CW 72, keys 149 and 150 after the key
// process), the large knob the outer ring (Up and Down arrows: LARGE_CCW sends 75, LARGE_CW 77,
// keys 145 and 146); PUSH pushes the knob (53, key 144).
// The four remote switches are keys too: each closes its switch (bit 0-3 of the parallel-port
// input) as the PC key of the window does; the unit counts it within 4 to 6 s, and a press made
// while the switch is still closed for the one before 8 to 10 s after that one was counted.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "ui/p_key.h"

namespace sim {

struct UnitKey {
  std::string_view name;
  uint8_t code;
  bool knob;  // sent after the prefix byte 0xE0
  int remoteSwitch = -1;  // 0-3: the remote switch of that bit (code and knob unused)
};

inline constexpr std::array<UnitKey, 31> kUnitKeys = {{
    {"COM", ui::KEY_COM, false}, {"VOR", ui::KEY_VOR, false}, {"XPDR", ui::KEY_XPDR, false},
    {"CDI", ui::KEY_CDI, false}, {"SUSP", ui::KEY_SUSP, false}, {"FN", ui::KEY_FN, false},
    {"SOFT1", ui::KEY_SOFT1, false}, {"SOFT2", ui::KEY_SOFT2, false}, {"SOFT3", ui::KEY_SOFT3, false},
    {"SOFT4", ui::KEY_SOFT4, false}, {"LINE1", ui::KEY_LINE1, false}, {"LINE2", ui::KEY_LINE2, false},
    {"LINE3", ui::KEY_LINE3, false}, {"LINE4", ui::KEY_LINE4, false}, {"LINE5", ui::KEY_LINE5, false},
    {"ENT", ui::KEY_ENTER, false}, {"MAP", ui::KEY_MAP, false}, {"DTO", ui::KEY_DTO, false},
    {"NRST", ui::KEY_NRST, false}, {"INFO", ui::KEY_INFO, false}, {"CLR", ui::KEY_CLR, false},
    {"CRSR", ui::KEY_CRSR, false}, {"LARGE_CCW", ui::KNOB_LARGE_CCW, true}, {"LARGE_CW", ui::KNOB_LARGE_CW, true},
    {"SMALL_CCW", ui::KNOB_SMALL_CCW, true}, {"SMALL_CW", ui::KNOB_SMALL_CW, true}, {"PUSH", ui::KNOB_PUSH, true},
    {"COM_FLIPFLOP", 0, false, 0}, {"COM_NEXT", 0, false, 1}, {"COM_PREV", 0, false, 2},
    {"NAV_FLIPFLOP", 0, false, 3},
}};

// The key with exactly this name (upper case), or nullopt.
std::optional<UnitKey> unitKeyByName(std::string_view name);

// "COM, VOR, ..." for error messages.
std::string_view unitKeyNameList();

}  // namespace sim
