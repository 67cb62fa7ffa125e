// Signals between the firmware's processes, and the common frame of every process.
//
// A process is a task with one queue and a state machine: it takes one signal at a time and runs
// the transition for (state, signal). A signal is a heap block: u32 sender ProcessId at byte 0,
// u32 signal number at 4, u16 destination instance at 8, payload from byte 10 (little-endian).
// The sender allocates it and queues its address; the receiver frees it after the transition.
// A signal that the present state does not take yet can be saved; after every transition all
// saved signals are offered again, oldest first, before the queue is read again.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>

#include "runtime/os.h"
#include "runtime/process_ids.h"
#include "runtime/queue_ids.h"

namespace rt {

constexpr uint32_t kSignalHeader = 10;

// ---------------------------------------------------------------- signal blocks
// A zeroed block of `size` bytes (at least the header). The block remembers its size.
uint8_t* g2s_alloc(uint32_t size);
void g2s_free(uint8_t* signal);
uint32_t g2s_size(const uint8_t* signal);
// Number of signal blocks alive (allocated and not freed).
long g2s_live();

inline uint32_t rdU32(const uint8_t* p, uint32_t off) {
  return uint32_t(p[off]) | uint32_t(p[off + 1]) << 8 | uint32_t(p[off + 2]) << 16 | uint32_t(p[off + 3]) << 24;
}
inline uint16_t rdU16(const uint8_t* p, uint32_t off) { return uint16_t(p[off] | p[off + 1] << 8); }
inline void wrU32(uint8_t* p, uint32_t off, uint32_t v) {
  p[off] = uint8_t(v);
  p[off + 1] = uint8_t(v >> 8);
  p[off + 2] = uint8_t(v >> 16);
  p[off + 3] = uint8_t(v >> 24);
}
inline void wrU16(uint8_t* p, uint32_t off, uint16_t v) {
  p[off] = uint8_t(v);
  p[off + 1] = uint8_t(v >> 8);
}
inline float rdF32(const uint8_t* p, uint32_t off) {
  uint32_t bits = rdU32(p, off);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}
inline void wrF32(uint8_t* p, uint32_t off, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  wrU32(p, off, bits);
}

inline ProcessId sigSender(const uint8_t* s) { return rdU32(s, 0); }
// Payload readers that never read past the end of a short signal (missing bytes read as 0).
inline uint32_t sigPayloadU32(const uint8_t* sig, uint32_t off) {
  return g2s_size(sig) >= off + 4 ? rdU32(sig, off) : 0;
}
inline uint8_t sigPayloadU8(const uint8_t* sig, uint32_t off) { return g2s_size(sig) >= off + 1 ? sig[off] : 0; }
inline uint32_t sigNumber(const uint8_t* s) { return rdU32(s, 4); }
inline uint16_t sigInstance(const uint8_t* s) { return rdU16(s, 8); }

constexpr uint32_t processType(ProcessId pid) { return pid >> 16; }

// Sends a signal without payload. Returns the send status (the block is freed on failure).
Status g2s_create_output(uint32_t signalNumber, ProcessId sender, ProcessId destination);
// Sends a block the caller allocated and filled (header written here). The block belongs to the
// receiver on success and is freed on failure.
Status g2s_output(uint32_t signalNumber, ProcessId sender, ProcessId destination, uint8_t* signal);
// A signal whose payload is one u32 (14 bytes) or one u8 (11 bytes) at byte 10, allocated and sent;
// a failed allocation is reported by g2s_alloc and nothing is sent.
void g2s_send_u32(uint32_t signalNumber, ProcessId sender, ProcessId destination, uint32_t value);
void g2s_send_u8(uint32_t signalNumber, ProcessId sender, ProcessId destination, uint8_t value);

// An observer of every signal sent (header written, before it is queued), for tests and traces
// that follow the flow of signals between processes; nullptr (the default) for none. It runs in
// the sending task and must not send.
using SignalTap = void (*)(const uint8_t* signal, uint32_t size, ProcessId destination);
void g2s_set_tap(SignalTap tap);

// Queues a block's address (one word, no waiting) to a queue; on failure frees the block and
// traces `failText` with the status.
Status g2s_queue(uint32_t queue, uint8_t* block, const char* failText);

// ---------------------------------------------------------------- save list
struct SaveNode {
  SaveNode* next;
  uint8_t* signal;
};
void g2_save_append(uint8_t* signal, SaveNode** cursor, SaveNode** list);
void g2_save_remove(SaveNode** cursor, SaveNode** list);
void g2_save_free(SaveNode** list);

// ---------------------------------------------------------------- timers as the owner sees them
struct TimerHandle {
  uint32_t active = 0;
  uint32_t sequence = 0;
};

// ---------------------------------------------------------------- the process frame
enum class Outcome {
  Consumed,   // a transition ran
  Saved,      // the state keeps the signal for later
  Discarded,  // the state has no transition for it
  Stopped,    // the transition stopped the process (the signal is already freed)
};

struct SdlProcess {
  // Fixed description.
  const char* name = "";
  uint32_t type = 0;  // 1..40
  Outcome (*transition)(SdlProcess& p, uint8_t* signal) = nullptr;
  void (*clearData)() = nullptr;  // clears the process's own data at each start
  // Run-time data.
  uint32_t queueId = 0;
  uint32_t semaphore = 0;
  uint16_t inUse = 0;
  uint16_t instanceCounter = 0;
  ProcessId self = 0;
  int state = 0;  // 0 idle (before start / after stop), 1 start state, then the process's own
  uint8_t* current = nullptr;
  SaveNode* saveList = nullptr;
  SaveNode* cursor = nullptr;
  std::map<uint32_t, TimerHandle> timers;  // one handle per timer signal
};

// Create routine: clears the instance data, creates the semaphore named after the process and
// starts instance 0. `timerSignals` lists the process's timer signal numbers (0-terminated).
void sdlProcessCreate(SdlProcess& p, const uint32_t* timerSignals = nullptr);
// Start routine: claims the single instance (0 when it is in use) and queues signal 1 to it.
ProcessId sdlProcessStart(SdlProcess& p);
// Main routine: waits on the queue and dispatches, for ever.
[[noreturn]] void sdlProcessMain(SdlProcess& p);
// One turn of the main loop: the next saved signal, else one from the queue (waiting for it;
// p.queueId must be set), dispatched. A failed queue read dispatches nothing.
void sdlProcessServeOne(SdlProcess& p);
// Handles one signal as the main loop does (the signal becomes the process's current signal).
void sdlProcessDispatch(SdlProcess& p, uint8_t* signal);
// Stops the instance: frees the current signal and the save list, cancels every timer.
// Returns Outcome::Stopped for the transition to return.
Outcome sdlProcessStop(SdlProcess& p);
// The handle of a timer signal of the process (nullptr when it is none of its timer signals).
TimerHandle* sdlTimerHandle(SdlProcess& p, uint32_t timerSignal);
// Starts (or restarts) a timer signal of the process `ms` milliseconds from now.
Status sdlTimerStart(SdlProcess& p, uint32_t timerSignal, uint32_t ms);
// Cancels a timer signal of the process (0: all of them); an expiry already queued is dropped.
Status sdlTimerCancel(SdlProcess& p, uint32_t timerSignal);

// Every created process, by type (nullptr when none).
SdlProcess* sdlProcessOfType(uint32_t type);
// Frees what every process still holds (save lists, current signal) and forgets them.
void sdlReset();

}  // namespace rt
