/*
 * Passes signals between processes and runs each process as a state machine. A sender allocates a
 * block, the output functions fill in its header and queue it by the destination's process type,
 * and sdlProcessServeOne receives it and dispatches it to the transition function. The outcome
 * decides whether the block is freed or kept on the save list, whose entries are offered again
 * before the queue is read. Ownership travels with the block: once it is passed to an output
 * function, the sender must not touch it.
 */
#include "runtime/sdl.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "runtime/g2_timer.h"
#include "runtime/port/hw.h"
#include "runtime/port/scheduler.h"
#include "runtime/signal_ids.h"
#include "runtime/task_table.h"

namespace rt {

namespace {
// Each block carries its size in a header in front of what the firmware sees.
constexpr std::size_t kBlockPrefix = 16;
// Atomic because blocks are allocated in one task and freed in another.
std::atomic<long> liveBlocks{0};
// Indexed by process type. The objects belong to their creators; sdlReset only forgets the
// pointers.
SdlProcess* processes[64] = {};
}  // namespace

uint8_t* g2s_alloc(uint32_t size) {
  // A smaller request is raised to the header size, so the header writes always fit, and g2s_size
  // reports the raised size.
  if (size < kSignalHeader) size = kSignalHeader;
  auto* raw = static_cast<uint8_t*>(std::calloc(1, kBlockPrefix + size));
  if (!raw) {
    errReport(1, 0, "F000", "g2_sig", __LINE__, "MEMORY ALLOC ERROR");
    return nullptr;
  }
  std::memcpy(raw, &size, sizeof size);
  ++liveBlocks;
  // Callers see only the part after the prefix. Such a pointer must go back through g2s_free,
  // never straight to std::free.
  return raw + kBlockPrefix;
}

void g2s_send_u32(uint32_t signalNumber, ProcessId sender, ProcessId destination, uint32_t value) {
  if (uint8_t* s = g2s_alloc(kSignalHeader + 4)) {
    wrU32(s, kSignalHeader, value);
    g2s_output(signalNumber, sender, destination, s);
  }
}

void g2s_send_u8(uint32_t signalNumber, ProcessId sender, ProcessId destination, uint8_t value) {
  if (uint8_t* s = g2s_alloc(kSignalHeader + 1)) {
    s[kSignalHeader] = value;
    g2s_output(signalNumber, sender, destination, s);
  }
}

void g2s_free(uint8_t* signal) {
  if (!signal) return;
  --liveBlocks;
  std::free(signal - kBlockPrefix);
}

uint32_t g2s_size(const uint8_t* signal) {
  uint32_t size;
  // Reads in front of the pointer, so it must be a non-null block from g2s_alloc.
  std::memcpy(&size, signal - kBlockPrefix, sizeof size);
  return size;
}

long g2s_live() { return liveBlocks.load(); }

Status g2s_queue(uint32_t queue, uint8_t* block, const char* failText) {
  QWord word = reinterpret_cast<QWord>(block);
  // Does not wait for room: a send that fails returns its status at once.
  Status st = osQueueSend(queue, &word, 1, OS_NO_SUSPEND);
  if (st != OS_SUCCESS) {
    // The block is consumed on failure as well, so callers must not free or reuse it whatever the
    // status.
    g2s_free(block);
    dbgTrace(2, "F001", "g2_sig", __LINE__, "%s%d", failText, st);
  }
  return st;
}

namespace {
std::atomic<SignalTap> signalTap{nullptr};
// Runs before the block is queued, because afterwards the receiver may already have freed it.
void tap(const uint8_t* signal, ProcessId destination) {
  if (SignalTap t = signalTap.load()) t(signal, g2s_size(signal), destination);
}
}  // namespace

void g2s_set_tap(SignalTap t) { signalTap.store(t); }

Status g2s_create_output(uint32_t signalNumber, ProcessId sender, ProcessId destination) {
  uint8_t* s = g2s_alloc(kSignalHeader);
  if (!s) return OS_INVALID_POINTER;
  wrU32(s, 0, sender);
  wrU32(s, 4, signalNumber);
  // The upper half of the destination picks the queue and the lower half travels in the signal:
  // 0x040002 goes to queue 14 for instance 2.
  wrU16(s, 8, static_cast<uint16_t>(destination & 0xFFFF));
  tap(s, destination);
  return g2s_queue(processQueue(destination), s, "(osQueueSend in g2s_create_output) status = ");
}

Status g2s_output(uint32_t signalNumber, ProcessId sender, ProcessId destination, uint8_t* signal) {
  if (!signal) return OS_INVALID_POINTER;
  wrU32(signal, 0, sender);
  wrU32(signal, 4, signalNumber);
  wrU16(signal, 8, static_cast<uint16_t>(destination & 0xFFFF));
  tap(signal, destination);
  const uint32_t queue = processQueue(destination);
  Status st = g2s_queue(queue, signal, "(osQueueSend in g2s_output) status = ");
  char qname[9] = {};
  uint32_t waiting = 0;
  // Only traces a queue that is filling up; the returned status remains that of the send.
  if (osQueueInfo(qname, queue, &waiting) == OS_SUCCESS && waiting > 180) {
    char tname[9] = "";
    taskName(currentTaskId(), tname);
    dbgTrace(2, "F002", "g2_sig", __LINE__, "QFull: RxQue: %-8s TxTask: %-8s Count %4d Status = %d",
             qname, tname, static_cast<int>(waiting), st);
  }
  return st;
}

// ---------------------------------------------------------------- save list

void g2_save_append(uint8_t* signal, SaveNode** cursor, SaveNode** list) {
  // A set cursor means that the signal came from this list, while one fresh from the queue finds
  // it null.
  if (*cursor) {
    // Offered again and saved again: it keeps its place; offer the next one.
    *cursor = (*cursor)->next;
    return;
  }
  auto* node = new (std::nothrow) SaveNode{nullptr, signal};
  if (!node) {
    errReport(1, 0, "F000", "g2_save", __LINE__, "MEMORY ALLOC ERROR");
    // The list was to own the signal, so it is freed here rather than leaked.
    g2s_free(signal);
    return;
  }
  // Appending at the tail keeps saved signals in order of arrival.
  SaveNode** tail = list;
  while (*tail) tail = &(*tail)->next;
  *tail = node;
}

void g2_save_remove(SaveNode** cursor, SaveNode** list) {
  SaveNode* node = *cursor;
  // A signal straight from the queue has no node, so there is nothing to unlink.
  if (!node) return;
  if (*list == node) {
    *list = node->next;
    *cursor = *list;
    // Only the node goes; the signal itself is freed by the caller.
    delete node;
    return;
  }
  for (SaveNode* p = *list; p; p = p->next) {
    // The list is singly linked, so the predecessor has to be searched for. The cursor moves on to
    // the following node.
    if (p->next == node) {
      p->next = node->next;
      *cursor = node->next;
      delete node;
      return;
    }
  }
  dbgTrace(0, "F00A", "g2_save", __LINE__, "ERROR 0x%lx", 10L);
}

void g2_save_free(SaveNode** list) {
  SaveNode* n = *list;
  while (n) {
    SaveNode* next = n->next;
    // Nodes still on the list own their signals, so both are freed.
    g2s_free(n->signal);
    delete n;
    n = next;
  }
  *list = nullptr;
}

// ---------------------------------------------------------------- process frame

SdlProcess* sdlProcessOfType(uint32_t type) { return type < 64 ? processes[type] : nullptr; }

void sdlReset() {
  for (auto& p : processes) {
    if (!p) continue;
    g2_save_free(&p->saveList);
    p->cursor = nullptr;
    if (p->current) {
      g2s_free(p->current);
      p->current = nullptr;
    }
    p->timers.clear();
    p->inUse = 0;
    p->state = 0;
    // The slot is emptied, so the process has to be created again before sdlProcessOfType finds
    // it.
    p = nullptr;
  }
}

void sdlProcessCreate(SdlProcess& p, const uint32_t* timerSignals) {
  p.inUse = 0;
  p.instanceCounter = 0;
  p.state = 0;
  p.current = nullptr;
  p.saveList = nullptr;
  p.cursor = nullptr;
  // The same number that processQueue gives for types from 1 up, which is where senders put the
  // signals.
  p.queueId = p.type + 10;
  p.timers.clear();
  // The list ends at a 0. Only the timers named in it can be started later.
  for (const uint32_t* t = timerSignals; t && *t; ++t) p.timers[*t] = TimerHandle{};
  if (p.type < 64) processes[p.type] = &p;
  p.semaphore = osSemCreate(p.name, 1, OS_PRIORITY);
  sdlProcessStart(p);
}

ProcessId sdlProcessStart(SdlProcess& p) {
  osSemObtain(p.semaphore, OS_SUSPEND);
  // Tested and set under the semaphore, so two simultaneous starts cannot both succeed; the loser
  // gets 0.
  if (p.inUse) {
    osSemRelease(p.semaphore);
    return 0;
  }
  p.inUse = 1;
  // Wraps from 0xFFFF to 1 and skips 0, because instance 0 in a signal matches whichever instance
  // is running.
  p.instanceCounter = p.instanceCounter == 0xFFFF ? 1 : static_cast<uint16_t>(p.instanceCounter + 1);
  osSemRelease(p.semaphore);
  p.self = (p.type << 16) | p.instanceCounter;
  p.state = 1;
  for (auto& [signal, handle] : p.timers) handle.active = 0;
  if (p.clearData) p.clearData();
  // Sent last, once the state, timers and data are ready for the first transition.
  g2s_create_output(kStartSignal, 0, p.self);
  return p.self;
}

void sdlProcessDispatch(SdlProcess& p, uint8_t* sig) {
  p.current = sig;
  const uint32_t number = sigNumber(sig);
  const uint16_t instance = sigInstance(sig);
  // Null for an ordinary signal, which then skips the active and sequence checks. An expiry
  // carrying sequence 5 is dropped when the handle holds 6.
  TimerHandle* timer = sdlTimerHandle(p, number);
  Outcome out;
  // Drops signals addressed to an earlier instance of the process.
  if (instance != 0 && instance != (p.self & 0xFFFF)) {
    if (!timer) dbgTrace(2, "F003", "g2_sig", __LINE__, "(G2I_SWITCH_CTX) lins = %u", instance);
    out = Outcome::Discarded;
  } else if (timer && (!timer->active || timer->sequence != rdU32(sig, 10))) {
    out = Outcome::Discarded;  // an expiry of a timer restarted or cancelled since
  } else {
    // Cleared before the transition runs, so that a restart of the same timer inside it is not
    // undone.
    if (timer) timer->active = 0;
    out = (p.state == 0 || !p.transition) ? Outcome::Discarded : p.transition(p, sig);
  }
  switch (out) {
    case Outcome::Saved:
      // A saved timer expiry is still the pending one when it is offered again.
      if (timer && p.state != 0) timer->active = 1;
      g2_save_append(sig, &p.cursor, &p.saveList);
      break;
    case Outcome::Discarded:
      // Unlinked before the signal is freed, so no node is left pointing at released memory. The
      // cursor is now at the next saved signal.
      g2_save_remove(&p.cursor, &p.saveList);
      g2s_free(sig);
      break;
    case Outcome::Consumed:
      g2_save_remove(&p.cursor, &p.saveList);
      g2s_free(sig);
      // The transition may have changed the state, so saved signals are offered again from the
      // start: with A and B saved, consuming B brings A back.
      p.cursor = p.saveList;
      break;
    case Outcome::Stopped:
      // sdlProcessStop has already freed the signal and emptied the list, so neither may be
      // touched here.
      break;
  }
  p.current = nullptr;
}

void sdlProcessServeOne(SdlProcess& p) {
  uint8_t* sig;
  if (p.inUse && p.cursor) {
    sig = p.cursor->signal;
  } else {
    QWord word = 0;
    // Blocks until a signal arrives. After a failed receive nothing is dispatched, and
    // sdlProcessMain simply tries again.
    if (osQueueReceive(p.queueId, 1, &word, OS_SUSPEND) != OS_SUCCESS) return;
    sig = reinterpret_cast<uint8_t*>(word);
  }
  sdlProcessDispatch(p, sig);
}

void sdlProcessMain(SdlProcess& p) {
  p.queueId = p.type + 10;
  for (;;) sdlProcessServeOne(p);
}

Outcome sdlProcessStop(SdlProcess& p) {
  if (p.current) {
    // The current signal's node must leave the list first, or g2_save_free would free the same
    // signal again.
    g2_save_remove(&p.cursor, &p.saveList);
    g2s_free(p.current);
    p.current = nullptr;
  }
  g2_save_free(&p.saveList);
  p.cursor = nullptr;
  g2t_reset(0, p.self);
  // inUse changes under the same semaphore that sdlProcessStart tests it under.
  osSemObtain(p.semaphore, OS_SUSPEND);
  p.inUse = 0;
  osSemRelease(p.semaphore);
  p.state = 0;
  // A transition that stops its process must return this value, so that dispatch leaves the freed
  // signal alone.
  return Outcome::Stopped;
}

TimerHandle* sdlTimerHandle(SdlProcess& p, uint32_t timerSignal) {
  auto it = p.timers.find(timerSignal);
  return it == p.timers.end() ? nullptr : &it->second;
}

Status sdlTimerStart(SdlProcess& p, uint32_t timerSignal, uint32_t ms) {
  TimerHandle* h = sdlTimerHandle(p, timerSignal);
  if (!h) return OS_INVALID_ARGUMENT;
  // The expiry is an absolute tick: 250 ms requested at tick 1000 gives 1250. The handle passed
  // here is the one that dispatch checks on expiry.
  return g2t_create_setdate(timerSignal, osTicks() + ms, p.self, h);
}

Status sdlTimerCancel(SdlProcess& p, uint32_t timerSignal) { return g2t_reset(timerSignal, p.self); }

}  // namespace rt
