// The ARINC 429 receive process: it owns the unit's ARINC 429 receiver and hands every received
// word to the one process that subscribed to the word's receive channel. A subscriber names the
// configuration section of its input ("ADC", "AHRS", "EFIS", "TIS" ...); the section's "Port" key
// is the receive channel. Word meanings are the subscribers' business: words go out unchanged.
//
// Process type 32, ProcessId 0x200000, queue 42. Timers: 263 opens the receiver 1000 ms after
// start, 262 polls it (every 10 ms while it is idle, at once again while it delivers words). The
// unit gives the task no thread, so in the running unit the process is created and never runs.
//
// Signals: 231 subscribe (52 bytes, [10] char[42] section name); 232 the answer to the sender
// (56 bytes, [10] char[42] the name as kept, [52] i32 channel or -1); 230 a word to the channel's
// subscriber (15 bytes, [10] u32 word, [14] u8 channel).
#pragma once

#include <array>
#include <cstdint>

#include "runtime/cio.h"
#include "runtime/sdl.h"
#include "runtime/signal_ids.h"

namespace avionics {

constexpr uint32_t kArincProcType = 32;
constexpr uint32_t kArincWordSignal = 230, kArincSubscribeReply = 232;
using rt::ARINC_SIG_SUBSCRIBE;  // taken from runtime/signal_ids.h
constexpr uint32_t kArincPollTimer = 262, kArincOpenTimer = 263;
constexpr uint32_t kArincWordBytes = 15, kArincSubscribeBytes = 52, kArincReplyBytes = 56;
constexpr uint32_t kArincNameBytes = 42;
constexpr uint32_t kArincChannels = 4;
// The receiver's control code that takes one waiting word into the 6-byte exchange record
// {u8 channel, u8 unused, u32 word little-endian}; the result is the count of words taken (u32).
constexpr uint32_t kA429RxTakeWord = 6;
constexpr uint32_t kA429RxRecordBytes = 6;

// The receiver's configuration text (40 characters, its device name), filled in by the start-up.
extern void (*A429RxConfigHook)(char* out);

// The octal label number of a word: bits 0-7 reversed (0x88 for label 210, which is 0210).
uint32_t A429LabelOf(uint32_t word);

struct ArincSubscriber {
  rt::ProcessId pid = 0;
  uint32_t inUse = 0;
};

// The subscriber that a word of the exchange record goes to, or 0 when the word is dropped (bit 31
// set, a channel beyond the table, or no subscriber on its channel).
rt::ProcessId ArincRouteWord(const uint8_t record[kA429RxRecordBytes],
                             const std::array<ArincSubscriber, kArincChannels>& table);

struct ArincData {
  std::array<ArincSubscriber, kArincChannels> table{};
  uint8_t record[kA429RxRecordBytes] = {};
  uint32_t lastKind = 0, lastWord = 0;  // kind 2 once a word was taken
  char name[kArincNameBytes] = {};
  rt::CioHandle device = rt::kCioNoHandle;
  rt::CioStatus status = rt::CIO_NOT_OPEN;
  uint32_t count = 0;
  uint32_t forwarded = 0, dropped = 0;
};

void ArincProcCreate();
void ArincProcMain();
void ArincReset();
const ArincData& ArincState();

}  // namespace avionics
