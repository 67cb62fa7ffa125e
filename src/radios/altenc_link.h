// The altitude encoder link: a serial encoder on "ALTENC" reports pressure altitude as short
// text messages ("#AL +01500T+00D0\r", or the same with 'R' and "MS"). Each checked message is
// published as AltEncData (item 21) for the altitude process; an altitude out of range raises
// message slot 19 until a good one arrives.
//
// In the unit the receive task has no row in the task table and gets no thread, so the item
// stays as published at start-up.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/queue_ids.h"

namespace radio {

using rt::kAltEncQueue;
constexpr uint32_t kAltEncTaskId = 113;
constexpr uint32_t kAltEncTaskPriority = 20;
constexpr uint32_t kAltEncTimeoutMs = 3000;
constexpr size_t kAltEncMessageBytes = 15;  // from the id to the checksum

// AltEncData (item 21, 12 bytes).
struct AltEncData {
  static constexpr uint32_t kFeet = 0;    // f32
  static constexpr uint32_t kMetres = 4;  // f32
  static constexpr uint32_t kValid = 8;   // u32 1 valid, 0 not
  static constexpr uint32_t kBytes = 12;
  uint8_t b[kBytes] = {};
};

// Start-up: queue, device (and its port speed when it sits on port 9 or 10), task, item 21.
void AltEncInit();
// The device's receive callback: queues each byte.
int AltEncRxCallback(const uint8_t* bytes, int count, int unused);
// The task's body: waits for the message process's queue, then one byte at a time for ever.
void AltEncRxTask();
// One received byte, as the task handles it.
void AltEncRxByte(uint8_t byte);
// What the link last published.
const AltEncData& AltEncPublished();
// True while slot 19 ("Altitude Out of Range") is raised.
bool AltEncOutOfRange();

// Power-on state.
void AltEncReset();

// A serial device configured on the board's extra ports 9 or 10: writes 0, then the speed
// divisor 38400 / Baud + 127, to its IOAddr. Nothing for other ports or a missing or zero speed.
void SerialPortSpeed(const char* device);

}  // namespace radio
