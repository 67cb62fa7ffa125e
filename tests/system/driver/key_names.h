// The unit keys by the names that scenarios and system tests use, with the bytes the keyboard
// controller sends for each. Knob keys are sent as the prefix byte 0xE0 followed by their code.
// The knobs are named as the key table and the bezel name them: the small knob is the inner one
// (Left and Right arrows: SMALL_CCW sends 80, SMALL_CW 72, keys 149 and 150 after the key
// process), the large knob the outer ring (Up and Down arrows: LARGE_CCW sends 75, LARGE_CW 77,
// keys 145 and 146); PUSH pushes the knob (53, key 144).
// The four remote switches are keys too: each closes its switch (bit 0-3 of the parallel-port
// input) as the PC key of the window does; the unit counts it within 4 to 6 s.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace sim {

struct UnitKey {
  std::string_view name;
  uint8_t code;
  bool knob;  // sent after the prefix byte 0xE0
  int remoteSwitch = -1;  // 0-3: the remote switch of that bit (code and knob unused)
};

constexpr uint8_t kKnobPrefixByte = 0xE0;

inline constexpr std::array<UnitKey, 31> kUnitKeys = {{
    {"COM", 76, false},        {"VOR", 77, false},        {"XPDR", 71, false},
    {"CDI", 72, false},        {"SUSP", 73, false},       {"FN", 1, false},
    {"SOFT1", 59, false},      {"SOFT2", 60, false},      {"SOFT3", 61, false},
    {"SOFT4", 62, false},      {"LINE1", 67, false},      {"LINE2", 66, false},
    {"LINE3", 65, false},      {"LINE4", 64, false},      {"LINE5", 63, false},
    {"ENT", 28, false},        {"MAP", 82, false},        {"DTO", 79, false},
    {"NRST", 80, false},       {"INFO", 81, false},       {"CLR", 75, false},
    {"CRSR", 14, false},       {"LARGE_CCW", 75, true},   {"LARGE_CW", 77, true},
    {"SMALL_CCW", 80, true},   {"SMALL_CW", 72, true},    {"PUSH", 53, true},
    {"COM_FLIPFLOP", 0, false, 0}, {"COM_NEXT", 0, false, 1}, {"COM_PREV", 0, false, 2},
    {"NAV_FLIPFLOP", 0, false, 3},
}};

// The key with exactly this name (upper case), or nullopt.
std::optional<UnitKey> unitKeyByName(std::string_view name);

// "COM, VOR, ..." for error messages.
std::string_view unitKeyNameList();

}  // namespace sim
