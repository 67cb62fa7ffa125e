/*
 * Debounces the switches by counting consecutive polls that read each one closed; an open reading
 * starts its count over.
 */
#include "radios/remote_switches.h"

#include "runtime/port/hw.h"
#include "runtime/process_ids.h"

namespace radio {

namespace {

struct Switch {
  uint8_t bit;
  uint32_t signal;
  rt::ProcessId to;
  uint8_t value;
};
// In the order they are polled.
constexpr Switch kSwitches[] = {
    {0, kComRemoteSignal, rt::kComProcess, 0},
    {3, kNavRemoteSignal, rt::kVorProcess, 1},
    {1, kComRemoteSignal, rt::kComProcess, 3},
    {2, kComRemoteSignal, rt::kComProcess, 2},
};

uint8_t presses[4] = {};

}  // namespace

void RemoteSwitchesReset() {
  for (uint8_t& p : presses) p = 0;
}

void ParallelPollSwitches() {
  for (const Switch& s : kSwitches) {
    const bool closed = (rt::ioReadByte(kRemoteSwitchPort) >> s.bit) & 1u;
    uint8_t& count = presses[s.bit];
    if (!closed) {
      count = 0;
    } else if (count < kRemoteSwitchPolls) {
      // The count stops at the limit, so a held switch sends once: closed on polls 1 to 5, it
      // sends at poll 3 only.
      if (++count == kRemoteSwitchPolls) rt::g2s_send_u8(s.signal, 0, s.to, s.value);
    }
  }
}

}  // namespace radio
