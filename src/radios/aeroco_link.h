// The carbon-monoxide detector link: the detector on "COG" sends "$PCOG" sentences of three types
// (O: fault, alarm and CO level; P: a flag and a number; T: two numbers). They are kept in item 24;
// a change of the alarm bit raises or clears "WARNING" / "CO Level Alarm" (slot 58).
//
// In the unit the task "AEROCO" has no row in the task table and gets no thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/queue_ids.h"

namespace radio {

using rt::kAeroCoQueue;
constexpr uint32_t kAeroCoTaskId = 116;
constexpr uint32_t kAeroCoTaskPriority = 20;
constexpr uint32_t kAeroCoTimeoutMs = 3000;
constexpr int32_t kAeroCoRxWaitMs = 2000;
constexpr size_t kAeroCoBufferBytes = 21;

// Item 24 (6 bytes).
struct AeroCoData {
  static constexpr uint32_t kStatus = 0;  // u32, bits below
  static constexpr uint32_t kTemp1 = 4;   // i8
  static constexpr uint32_t kTemp2 = 5;   // i8
  static constexpr uint32_t kBytes = 6;
  static constexpr uint32_t kFault = 1u << 0;
  static constexpr uint32_t kTempValid = 1u << 1;
  static constexpr uint32_t kAlarm = 1u << 2;
  static constexpr uint32_t kPFlag = 1u << 3;
  static constexpr uint32_t kLevelShift = 4;   // 10 bits
  static constexpr uint32_t kPNumberShift = 14;  // 17 bits
  uint8_t b[kBytes] = {};
};

// Start-up: queue, device "COG" (nothing further when it does not open), port speed, item 24, task.
void AeroCoInit();
// The device's receive callback: queues each byte.
int AeroCoRxCallback(const uint8_t* bytes, int count, int unused);
// The task's body: a byte at a time, waiting at most 2 s for each.
void AeroCoRxTask();
// One received byte, as the task handles it.
void AeroCoRxByte(uint8_t byte);
// No byte within the wait, or a receive error: the fault bit is set and the item published.
void AeroCoRxFailed(int32_t status);
const AeroCoData& AeroCoPublished();

// Power-on state.
void AeroCoReset();

}  // namespace radio
