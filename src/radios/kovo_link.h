// The distance-and-speed radio link: a second NAV/COM radio on the serial channel "KOVO" reports,
// with V sentences, the NAV frequencies it has tuned (V28) and the identifier of the station it
// receives (V25). The unit answers every identifier report with a V41 sentence that carries the
// distance to that station, the ground speed and the time to the station; the answer goes to the
// map-communication process (signal 244), which writes it on the map channels.
//
// In the unit no driver stands behind "KOVO" and its task has no row in the task table, so no
// answer is ever produced there.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/queue_ids.h"
#include "runtime/sdl.h"
#include "runtime/signal_ids.h"

namespace radio {

using rt::kKovoQueue;
constexpr uint32_t kKovoTaskId = 115;
constexpr uint32_t kKovoTaskPriority = 20;
constexpr uint32_t kKovoGpsReader = 45;
constexpr size_t kKovoBufferBytes = 25;
// Signal 244 to the map-communication process: [10..560] the sentence text at the start of a
// 551-byte field, [561] u32 its length.
constexpr uint32_t kKovoAnswerBytes = 565;
constexpr uint32_t kKovoAnswerLengthAt = 561;
constexpr size_t kKovoAnswerLength = 22;

// Start-up: opens "KOVO" (only a trace when it fails, and the link stays idle), creates the queue,
// subscribes to GpsData and creates the task.
void KOVOInit();
// The device's receive callback: queues each byte.
int KOVORxCallback(const uint8_t* bytes, int count, int unused);
// The task's body: one byte at a time from the queue, for ever.
void KOVORxTask();
// One received byte, as the task handles it: collects it and acts on a complete checked sentence.
void KOVORxByte(uint8_t byte);
// Adds a byte to the sentence being collected: 1 when it completes a sentence whose prefix and
// checksum hold, else 0 (a bad sentence is dropped and collecting starts again).
int KOVOCollect(uint8_t byte);
// Builds the V41 answer for the station `identifier` (5 characters; `valid` 0 when the radio
// marked it invalid) on the last active frequency and hands it to the map-communication process;
// nothing without a valid GPS fix.
void KOVOSendAnswer(const char* identifier, uint32_t valid);

// The V41 sentence (22 bytes with CR LF, `out` room for 23) for a distance in tenths of a
// nautical mile (-1 none) and a ground speed in knots (speedValid 0: not known).
size_t KovoAnswerSentence(int32_t distanceTenths, float speedKt, bool speedValid, char* out);

// The last active and standby codes from V28 (zero bytes before the first).
void KovoLastCodes(char active[2], char standby[2]);

// Power-on state.
void KOVOReset();

}  // namespace radio
