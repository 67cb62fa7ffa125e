// The SoftKeyRequest a page sends to the key process for one slot of the soft-key bar: 55 bytes,
// slot at 10, the key value the slot delivers at 11, its state at 12 (0 normal, 1 highlighted,
// 3 blank), the label (41 characters at most) from 13, a terminating 0 at 54.
#pragma once

#include <cstdint>

#include "runtime/sdl.h"
#include "ui/keyboard.h"  // rt::kKeyProcess, the key process

namespace ui {

// Sends the request from `sender`; a failed allocation is reported by the signal runtime and
// nothing is sent.
void SendSoftKeyRequest(rt::ProcessId sender, uint8_t slot, uint8_t key, uint8_t state, const char* label);

}  // namespace ui
