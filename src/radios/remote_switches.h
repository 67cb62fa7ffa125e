// The four remote switches (for example on the yoke), wired to bits 0-3 of the parallel-port input
// at I/O port 888. Polled every 2000 ms from the system timer task; a switch held through three
// polls sends one signal to the COM or NAV page: bit 0, 1 and 2 signal 171 to the COM page with
// 0, 3 and 2; bit 3 signal 150 to the NAV page with 1.
#pragma once

#include <cstdint>

#include "runtime/sdl.h"

namespace radio {

constexpr uint16_t kRemoteSwitchPort = 888;
constexpr uint32_t kComRemoteSignal = 171;
constexpr uint32_t kNavRemoteSignal = 150;
// Polls a switch must be seen closed before it counts as pressed.
constexpr uint8_t kRemoteSwitchPolls = 3;

// One poll of the four switches.
void ParallelPollSwitches();
// Power-on state (no switch counted).
void RemoteSwitchesReset();

}  // namespace radio
