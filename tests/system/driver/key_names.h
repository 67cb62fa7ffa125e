// The unit keys by the names that scenarios and system tests use, with the bytes the keyboard
// controller sends for each. Knob keys are sent as the prefix byte 0xE0 followed by their code.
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
};

constexpr uint8_t kKnobPrefixByte = 0xE0;

inline constexpr std::array<UnitKey, 27> kUnitKeys = {{
    {"COM", 76, false},        {"VOR", 77, false},        {"XPDR", 71, false},
    {"CDI", 72, false},        {"SUSP", 73, false},       {"FN", 1, false},
    {"SOFT1", 59, false},      {"SOFT2", 60, false},      {"SOFT3", 61, false},
    {"SOFT4", 62, false},      {"LINE1", 67, false},      {"LINE2", 66, false},
    {"LINE3", 65, false},      {"LINE4", 64, false},      {"LINE5", 63, false},
    {"ENT", 28, false},        {"MAP", 82, false},        {"DTO", 79, false},
    {"NRST", 80, false},       {"INFO", 81, false},       {"CLR", 75, false},
    {"CRSR", 14, false},       {"SMALL_DOWN", 75, true},  {"SMALL_UP", 77, true},
    {"LARGE_DOWN", 80, true},  {"LARGE_UP", 72, true},    {"PUSH", 53, true},
}};

// The key with exactly this name (upper case), or nullopt.
std::optional<UnitKey> unitKeyByName(std::string_view name);

// "COM, VOR, ..." for error messages.
std::string_view unitKeyNameList();

}  // namespace sim
