// The firmware's end of the unit's keyboard controller.
#pragma once

#include <cstdint>

namespace ui {

constexpr uint32_t kKeyMessage = 47;
constexpr uint32_t kKeyProcess = 0x30000;

// Receive routine of the keyboard: sends the first byte of `data` to the key process as a
// KeyMessage (signal 47, the byte at payload offset 10). Returns the send status.
int postKey(const uint8_t* data, int length, int unused);

}  // namespace ui
