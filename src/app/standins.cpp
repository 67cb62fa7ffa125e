#include "app/standins.h"

#include <array>
#include <cstring>
#include <deque>
#include <utility>

#include "app/process_table.h"
#include "app/standins_internal.h"
#include "database/userwpt_ops.h"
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

enum { kStart = 1, kRunning = 2 };

// Published items of the stand-in services and processes (publisher buffer and store copy each).
struct Published {
  uint8_t xlink[2][49];
};
Published* published = nullptr;

constexpr int kXlinkType = 33;

// What a process does when it starts that the rest of the firmware can see: the cross-link
// creates its serial receive task (named as the process itself) and registers its common data
// item.
void onStart(int type) {
  if (type == kXlinkType) {
    rt::osTaskCreate("hrzcom", nullptr, 110, 20);
    rt::ShareCommonData(rt::CD_XLINK, published->xlink[0], published->xlink[1], 49, 5000);
  }
}

rt::Outcome standinTransition(rt::SdlProcess& p, uint8_t* signal) {
  if (p.state == kStart) {
    if (rt::sigNumber(signal) != 1) return rt::Outcome::Saved;
    p.state = kRunning;
    onStart(static_cast<int>(p.type));
    return rt::Outcome::Consumed;
  }
  // User waypoints received from the second unit are stored as the cross-link process would.
  if (p.type == kXlinkType && (rt::sigNumber(signal) == 232 || rt::sigNumber(signal) == 233))
    db::UwptRemoteMessage(rt::sigNumber(signal), signal, rt::g2s_size(signal));
  Standin& s = standins[p.type];
  ReceivedSignal r;
  r.signal = rt::sigNumber(signal);
  r.sender = rt::sigSender(signal);
  r.timeMs = rt::sched() ? rt::sched()->nowMs() : 0;
  const uint32_t size = rt::g2s_size(signal);
  if (size > rt::kSignalHeader) {
    const uint32_t n = std::min<uint32_t>(size - rt::kSignalHeader, kLogPayload);
    r.payload.assign(signal + rt::kSignalHeader, signal + rt::kSignalHeader + n);
  }
  const uint32_t senderType = rt::processType(r.sender);
  s.log.push_back(std::move(r));
  std::size_t fromSender = 0;
  for (const ReceivedSignal& e : s.log) fromSender += rt::processType(e.sender) == senderType;
  if (fromSender > kLogDepth)
    for (auto it = s.log.begin(); it != s.log.end(); ++it)
      if (rt::processType(it->sender) == senderType) {
        s.log.erase(it);
        break;
      }
  return rt::Outcome::Consumed;
}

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

void (*standinCreateRoutine(int type))() { return type >= 1 && type <= kProcesses ? kCreates[type - 1] : nullptr; }
void (*standinMainRoutine(int type))() { return type >= 1 && type <= kProcesses ? kMains[type - 1] : nullptr; }

void standinsReset() {
  for (auto& s : standins) {
    s.process = rt::SdlProcess{};
    s.log.clear();
  }
  delete published;
  published = new Published{};
}

std::vector<ReceivedSignal> standinLog(int processType) {
  if (processType < 1 || processType > kProcesses) return {};
  std::vector<ReceivedSignal> out;
  if (rt::Scheduler* s = rt::sched()) {
    s->runExclusive([&] { out.assign(standins[processType].log.begin(), standins[processType].log.end()); });
  } else {
    out.assign(standins[processType].log.begin(), standins[processType].log.end());
  }
  return out;
}

}  // namespace app
