/*
 * Keeps a table of heap-allocated contexts and routes each received signal to one of them.
 * A743ProcStart claims a slot under the semaphore and then sends the start signal; when that
 * signal is dispatched, the shared GPS buffer is registered and the instance starts, and later
 * updates refresh the buffer and hand it on. A743ProcCreate has to come first, because it creates
 * the semaphore that A743ProcStart obtains.
 */
#include "avionics/p_a743.h"

#include <new>

#include "runtime/cdts.h"
#include "runtime/os.h"
#include "runtime/port/hw.h"
#include "runtime/signal_ids.h"

namespace avionics {

namespace {

constexpr uint32_t kStateStarting = 2, kStateRunning = 1;

A743Slot slots[kA743Slots];
uint32_t semaphore = 0;
uint16_t lastInstance = 0;  // the last number claimed; the next claim tries the one after it
rt::GpsData reader{};       // the process's reader buffer of the GPS data
bool readerRegistered = false;

// The slot of a signal's destination. Instance 0 addresses the process: the lowest running
// instance takes it.
A743Slot* slotFor(uint16_t instance) {
  if (instance == 0) {
    for (uint16_t i = 1; i <= kA743MaxInstances; ++i)
      if (slots[i].context) return &slots[i];
    return nullptr;
  }
  // The modulo only keeps the index in range, so the stored number is compared too: instance 12
  // lands on slot 1, which holds 1, and is refused.
  A743Slot& s = slots[instance % kA743Slots];
  return s.context && s.instance == instance ? &s : nullptr;
}

void startInstance(A743Context& c) {
  // One buffer serves all instances, so it is registered once. After a failure the flag stays
  // false and the next instance to start tries again.
  if (!readerRegistered) {
    if (rt::AccessCommonData(rt::CD_GPS, kA743Reader, reader.b) == 1)
      readerRegistered = true;
    else
      rt::errReport(1, 0, "F000", "a743", __LINE__, "Unable to access GPS data");
  }
  A743Start(c);
}

}  // namespace

void A743ProcCreate() {
  for (A743Slot& s : slots) s = A743Slot{};
  semaphore = rt::osSemCreate("a743", 1, rt::OS_PRIORITY);
  A743ProcStart();
}

rt::ProcessId A743ProcStart() {
  // Held from the search until the slot is filled, so two starters cannot claim the same number.
  // Each return path releases it.
  rt::osSemObtain(semaphore, rt::OS_SUSPEND);
  uint16_t claimed = 0;
  for (uint16_t tries = 0; tries < kA743MaxInstances && claimed == 0; ++tries) {
    // Gives 4 after 3 and 1 after 10. Slot 0 is never claimed, which leaves instance 0 free to
    // mean the process.
    const uint16_t n = static_cast<uint16_t>(lastInstance % kA743MaxInstances + 1);
    lastInstance = n;
    if (!slots[n].context) claimed = n;
  }
  if (claimed == 0) {
    rt::osSemRelease(semaphore);
    rt::dbgTrace(2, "F004", "a743", __LINE__, "(G2I_STRT_INST) no free instance");
    return 0;
  }
  auto* c = new (std::nothrow) A743Context{};
  if (!c) {
    rt::osSemRelease(semaphore);
    rt::errReport(1, 0, "F000", "a743", __LINE__, "MEMORY ALLOC ERROR");
    return 0;
  }
  c->state = kStateStarting;
  c->word = 0;
  c->gps = rt::GpsData{};
  c->pid = (kA743ProcType << 16) | claimed;
  slots[claimed] = A743Slot{c, claimed};
  rt::osSemRelease(semaphore);
  // Sent only once the slot is filled, because dispatch finds the context through it.
  rt::g2s_create_output(rt::kStartSignal, 0, c->pid);
  return c->pid;
}

void A743Dispatch(uint8_t* sig) {
  const uint16_t instance = rt::sigInstance(sig);
  A743Slot* slot = slotFor(instance);
  if (!slot) {
    rt::dbgTrace(2, "F003", "a743", __LINE__, "(G2I_SWITCH_CTX) lins = %u", instance);
    rt::g2s_free(sig);
    return;
  }
  A743Context& c = *slot->context;
  const uint32_t n = rt::sigNumber(sig);
  // A signal that does not fit the state has no effect and is just freed.
  if (c.state == kStateStarting && n == rt::kStartSignal) {
    startInstance(c);
  } else if (c.state == kStateRunning && n == rt::A743_SIG_GPS_UPDATED) {
    const bool fresh = rt::GetCommonData(rt::CD_GPS, kA743Reader) != 0;
    A743OnGpsUpdated(c, reader, fresh);
  }
  rt::g2s_free(sig);
}

void A743ProcMain() {
  for (;;) {
    rt::QWord word = 0;
    if (rt::osQueueReceive(rt::processQueue(rt::kA743Process), 1, &word, rt::OS_SUSPEND) != rt::OS_SUCCESS)
      continue;
    A743Dispatch(reinterpret_cast<uint8_t*>(word));
  }
}

void A743Reset() {
  for (A743Slot& s : slots) {
    delete s.context;
    s = A743Slot{};
  }
  semaphore = 0;
  lastInstance = 0;
  reader = rt::GpsData{};
  readerRegistered = false;
}

const A743Slot& A743SlotAt(uint16_t slot) { return slots[slot % kA743Slots]; }

const A743Context* A743Instance(uint16_t instance) {
  // Instance 11 maps to slot 0, whose number is 0, so it yields nullptr.
  const A743Slot& s = slots[instance % kA743Slots];
  return instance != 0 && s.instance == instance ? s.context : nullptr;
}

}  // namespace avionics
