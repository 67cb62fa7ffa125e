/*
 * Supplies a minimal process for any process type: it waits for its start signal, then logs each
 * signal it receives and sends nothing back. standinCreateRoutine() and standinMainRoutine() hand
 * out the routines for a type, and the log and the last transponder call can be read while the
 * unit runs. standinsReset() must come first, because it allocates the published items that the
 * transponder's start and AudioInit() use.
 */
#include "app/standins.h"

#include <array>
#include <cstring>
#include <deque>
#include <utility>

#include "app/process_table.h"
#include "app/standins_internal.h"
#include "runtime/cdts.h"
#include "runtime/os.h"
#include "runtime/port/hw.h"
#include "runtime/port/scheduler.h"
#include "runtime/sdl.h"

namespace app {

namespace {

// Each stand-in keeps the last kLogDepth signals of every sender process type, so that a process
// that sends every cycle does not push another's signals out of the log.
constexpr std::size_t kLogDepth = 256;
constexpr std::size_t kLogPayload = 32;

struct Standin {
  rt::SdlProcess process;
  std::deque<ReceivedSignal> log;
};

std::array<Standin, kProcesses + 1> standins;  // by type; [0] unused

XpdrSetModeCall xpdrCall;

enum { kStart = 1, kRunning = 2 };

// Published items of the stand-in services and processes (publisher buffer and store copy each).
struct Published {
  uint8_t xpdr[2][91];
  uint8_t audioIo[1];
  uint8_t audioSysMode[36];
};
Published* published = nullptr;

constexpr int kXpdrType = 11;

// What a process does when it starts that the rest of the firmware can see: the transponder
// creates its serial receive task (named as the process itself) and registers its common data
// item.
void onStart(int type) {
  if (type == kXpdrType) {
    rt::osTaskCreate("xpdr", nullptr, 107, 20);
    rt::ShareCommonData(rt::CD_XPDR, published->xpdr[0], published->xpdr[1], 91, 10000);
  }
}

rt::Outcome standinTransition(rt::SdlProcess& p, uint8_t* signal) {
  if (p.state == kStart) {
    // Signal 1 starts the process and is not logged. Anything that arrives earlier is saved, which
    // in SDL keeps it queued until the state changes, so it is logged after the start.
    if (rt::sigNumber(signal) != 1) return rt::Outcome::Saved;
    p.state = kRunning;
    onStart(static_cast<int>(p.type));
    return rt::Outcome::Consumed;
  }
  Standin& s = standins[p.type];
  ReceivedSignal r;
  r.signal = rt::sigNumber(signal);
  r.sender = rt::sigSender(signal);
  r.timeMs = rt::sched() ? rt::sched()->nowMs() : 0;
  const uint32_t size = rt::g2s_size(signal);
  if (size > rt::kSignalHeader) {
    // The size test above keeps this unsigned subtraction from wrapping. A signal with 50 bytes
    // after the header is logged with its first 32.
    const uint32_t n = std::min<uint32_t>(size - rt::kSignalHeader, kLogPayload);
    r.payload.assign(signal + rt::kSignalHeader, signal + rt::kSignalHeader + n);
  }
  const uint32_t senderType = rt::processType(r.sender);
  s.log.push_back(std::move(r));
  std::size_t fromSender = 0;
  for (const ReceivedSignal& e : s.log) fromSender += rt::processType(e.sender) == senderType;
  // The new entry is already counted, so a sender's 257th signal drops that sender's oldest one,
  // found first because the log runs from old to new. One signal adds one entry, so one erase is
  // enough, and the loop must end there since erasing invalidates its iterator.
  if (fromSender > kLogDepth)
    for (auto it = s.log.begin(); it != s.log.end(); ++it)
      if (rt::processType(it->sender) == senderType) {
        s.log.erase(it);
        break;
      }
  return rt::Outcome::Consumed;
}

// The routine pointers take no arguments, so the type is a template parameter and each type gets a
// function of its own.
template <int Type>
void createRoutine() {
  Standin& s = standins[Type];
  s.process.name = ProcessTable()[Type - 1].name;
  s.process.type = Type;
  s.process.transition = standinTransition;
  rt::sdlProcessCreate(s.process);
}

template <int Type>
void mainRoutine() {
  rt::sdlProcessMain(standins[Type].process);
}

template <std::size_t... I>
constexpr auto makeCreates(std::index_sequence<I...>) {
  return std::array<void (*)(), sizeof...(I)>{&createRoutine<static_cast<int>(I) + 1>...};
}
template <std::size_t... I>
constexpr auto makeMains(std::index_sequence<I...>) {
  return std::array<void (*)(), sizeof...(I)>{&mainRoutine<static_cast<int>(I) + 1>...};
}
constexpr auto kCreates = makeCreates(std::make_index_sequence<kProcesses>{});
constexpr auto kMains = makeMains(std::make_index_sequence<kProcesses>{});

}  // namespace

// Null for a type outside 1 to kProcesses, so check the result before calling it.
void (*standinCreateRoutine(int type))() { return type >= 1 && type <= kProcesses ? kCreates[type - 1] : nullptr; }
void (*standinMainRoutine(int type))() { return type >= 1 && type <= kProcesses ? kMains[type - 1] : nullptr; }

void standinsReset() {
  for (auto& s : standins) {
    s.process = rt::SdlProcess{};
    s.log.clear();
  }
  xpdrCall = XpdrSetModeCall{};
  delete published;
  published = new Published{};
}

std::vector<ReceivedSignal> standinLog(int processType) {
  if (processType < 1 || processType > kProcesses) return {};
  std::vector<ReceivedSignal> out;
  if (rt::Scheduler* s = rt::sched()) {
    // Copied while no task runs, so the log cannot change halfway; the caller then owns its copy.
    s->runExclusive([&] { out.assign(standins[processType].log.begin(), standins[processType].log.end()); });
  } else {
    out.assign(standins[processType].log.begin(), standins[processType].log.end());
  }
  return out;
}

XpdrSetModeCall lastXpdrSetMode() {
  XpdrSetModeCall out;
  if (rt::Scheduler* s = rt::sched()) {
    s->runExclusive([&] { out = xpdrCall; });
  } else {
    out = xpdrCall;
  }
  return out;
}

namespace standin {

void AudioInit() {
  rt::AccessCommonData(rt::CD_IO, 37, published->audioIo);
  rt::AccessCommonData(rt::CD_SYSMODE, 37, published->audioSysMode);
  rt::ioWriteByte(914, 255);
}

void XpdrSetMode(char mode, char ident, const char squawk[4], int* status) {
  xpdrCall.mode = mode;
  xpdrCall.ident = ident;
  // Takes exactly four characters and needs no terminator from the caller; the zero is added
  // below.
  std::memcpy(xpdrCall.squawk, squawk, 4);
  xpdrCall.squawk[4] = 0;
  ++xpdrCall.calls;
  if (status) *status = 0;
}

void TrafficInit() {}

}  // namespace standin

}  // namespace app
