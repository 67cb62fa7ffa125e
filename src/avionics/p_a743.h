// The ARINC 743 output process: on each GPS update of the position process (signal 32) it reads
// the GPS data and sends the block of 25 words to "ARINC743" once a second, on the whole second
// (a743.h). Process type 37, ProcessId 0x250000 plus the instance, queue 47, reader 50 of the GPS
// data. The unit gives the task no thread, so in the running unit the process is created and never
// runs; the position process's updates then wait in its queue.
//
// Unlike the other bus processes it keeps its data per instance: an 11-slot table of {context,
// instance number}, slot i holding instance i, for instances 1 to 10. A signal finds its context by
// its destination instance modulo 11; a signal for instance 0 (the process as a whole, as the
// position process addresses it) goes to the lowest running instance. The GPS data is read into
// one buffer of the process, from which each instance takes its own copy.
#pragma once

#include <cstdint>

#include "avionics/a743.h"
#include "runtime/sdl.h"
#include "runtime/signal_ids.h"

namespace avionics {

using rt::A743_SIG_GPS_UPDATED;  // taken from runtime/signal_ids.h
constexpr uint16_t kA743Slots = 11;
constexpr uint16_t kA743MaxInstances = 10;

struct A743Slot {
  A743Context* context = nullptr;
  uint16_t instance = 0;
};

// Create routine: clears the instance table, creates the semaphore "a743" and starts one instance.
void A743ProcCreate();
// Start routine: claims the next free instance number after the last one claimed (1 to 10, at most
// 10 tries, 10 followed by 1), allocates its context (state 2, word and GPS copy cleared) and sends
// signal 1 to it. Returns its ProcessId, or 0 when all ten are in use or the context cannot be
// allocated ("MEMORY ALLOC ERROR").
rt::ProcessId A743ProcStart();
// Main routine: waits on queue 47 and dispatches, for ever.
[[noreturn]] void A743ProcMain();
// One signal as the main routine handles it; the signal is freed here.
void A743Dispatch(uint8_t* signal);
// Back to power-on: every context freed, the table empty.
void A743Reset();

// The table, for tests and traces.
const A743Slot& A743SlotAt(uint16_t slot);
// The context of a running or starting instance (nullptr when the instance has none).
const A743Context* A743Instance(uint16_t instance);

}  // namespace avionics
