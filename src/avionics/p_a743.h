// The ARINC 743 output process: on each GPS update of the position process (signal 32) it reads
// the GPS data and sends the block of 25 words to "ARINC743" once a second, on the whole second
// (a743.h). Process type 37, ProcessId 0x250000 plus the instance, queue 47, reader 50 of the GPS
// data. The unit gives the task no thread, so in the running unit the process is created and never
// runs; the position process's updates then wait in its queue.
#pragma once

#include "avionics/a743.h"
#include "runtime/sdl.h"

namespace avionics {

constexpr uint32_t kGpsUpdatedSignal = 32;

void A743ProcCreate();
void A743ProcMain();
void A743Reset();
rt::SdlProcess& A743Proc();
const A743Context& A743State();

}  // namespace avionics
