/*
 * Polls the receiver and forwards each word to the process registered for its channel. The start
 * signal marks the table empty and starts a timer; when that expires the device is opened and
 * polling begins, and from then on each poll schedules the next. subscribe fills the table that
 * poll consults through ArincRouteWord, and both are driven by transition and share d.
 */
#include "avionics/p_arinc.h"

#include <cstring>

#include "runtime/port/hw.h"
#include "runtime/util.h"

namespace avionics {

void (*A429RxConfigHook)(char* out) = nullptr;

namespace {

enum : int { kWaitStart = 1, kRunning = 2 };
constexpr uint32_t kTimerSignals[] = {kArincPollTimer, kArincOpenTimer, 0};
constexpr uint32_t kOpenDelayMs = 1000, kIdlePollMs = 10;
constexpr uint32_t kParityBit = 0x80000000u;

rt::SdlProcess proc;
ArincData d;

void poll() {
  // Cleared first, so a count left by the previous poll cannot pass for a new word.
  d.count = 0;
  d.status = rt::cioIoctl(d.device, kA429RxTakeWord, reinterpret_cast<uintptr_t>(d.record), &d.count);
  if (d.status != rt::CIO_OK || d.count == 0) {
    rt::sdlTimerStart(proc, kArincPollTimer, kIdlePollMs);
    return;
  }
  // A word came: the next may be waiting too, so look again at once.
  rt::sdlTimerStart(proc, kArincPollTimer, 0);
  const uint32_t word = rt::rdU32(d.record, 2);
  d.lastKind = 2;
  d.lastWord = word;
  // The next poll is already scheduled, so the early returns below do not stop the polling.
  const rt::ProcessId to = ArincRouteWord(d.record, d.table);
  if (to == 0) {
    ++d.dropped;
    return;
  }
  uint8_t* s = rt::g2s_alloc(kArincWordBytes);
  if (!s) return;
  rt::wrU32(s, 10, word);
  s[14] = d.record[0];
  if (rt::g2s_output(kArincWordSignal, proc.self, to, s) == rt::OS_SUCCESS) ++d.forwarded;
}

void subscribe(const uint8_t* request) {
  std::memset(d.name, 0, sizeof d.name);
  const uint32_t size = rt::g2s_size(request);
  if (size > 10) std::memcpy(d.name, request + 10, std::min<uint32_t>(kArincNameBytes, size - 10));
  d.name[kArincNameBytes - 1] = 0;
  int32_t channel = -1;
  int32_t port = 0;
  // A channel the table does not have is refused like a section without a port.
  if (rt::cfgGetValue(d.name, "Port", &port) != 0 && port >= 0 &&
      port < static_cast<int32_t>(kArincChannels)) {
    channel = port;
    // The tests above keep the index within 0 to 3. A later subscriber to the same channel
    // replaces the earlier one.
    d.table[static_cast<uint32_t>(port)] = {rt::sigSender(request), 1};
  }
  uint8_t* s = rt::g2s_alloc(kArincReplyBytes);
  if (!s) return;
  std::memcpy(s + 10, d.name, kArincNameBytes);
  // A refusal is answered too, as -1, so the sender is not left waiting.
  rt::wrU32(s, 52, static_cast<uint32_t>(channel));
  rt::g2s_output(kArincSubscribeReply, proc.self, rt::sigSender(request), s);
}

rt::Outcome transition(rt::SdlProcess& p, uint8_t* s) {
  const uint32_t n = rt::sigNumber(s);
  if (p.state == kWaitStart) {
    if (n != rt::kStartSignal) return rt::Outcome::Discarded;
    // Clearing inUse is enough, because routing tests it before it uses pid.
    for (ArincSubscriber& e : d.table) e.inUse = 0;
    rt::sdlTimerStart(proc, kArincOpenTimer, kOpenDelayMs);
    p.state = kRunning;
    return rt::Outcome::Consumed;
  }
  switch (n) {
    case kArincOpenTimer: {
      rt::sdlTimerStart(proc, kArincPollTimer, kIdlePollMs);
      char config[41] = {};
      if (A429RxConfigHook) A429RxConfigHook(config);
      // Forces an end after 40 characters; the 41 bytes then fit the 42-byte name.
      config[40] = 0;
      std::memset(d.name, 0, sizeof d.name);
      std::memcpy(d.name, config, sizeof config);
      d.device = rt::cioOpen(d.name, nullptr, &d.status);
      return rt::Outcome::Consumed;
    }
    case kArincPollTimer: poll(); return rt::Outcome::Consumed;
    case rt::ARINC_SIG_SUBSCRIBE: subscribe(s); return rt::Outcome::Consumed;
    default: return rt::Outcome::Discarded;
  }
}

void clearData() { d = ArincData{}; }

}  // namespace

rt::ProcessId ArincRouteWord(const uint8_t record[kA429RxRecordBytes],
                             const std::array<ArincSubscriber, kArincChannels>& table) {
  // A raw byte from 0 to 255, so its range has to be tested before it indexes the table.
  const uint8_t channel = record[0];
  const uint32_t word = rt::rdU32(record, 2);
  // Channels beyond the table have no subscriber; a word with bit 31 set is not a word to pass on.
  if ((word & kParityBit) != 0 || channel >= kArincChannels || table[channel].inUse == 0) return 0;
  return table[channel].pid;
}

// A low byte of 0x11 reverses to 0x88, which is 0210, so results compare directly with octal
// constants.
uint32_t A429LabelOf(uint32_t word) { return rt::ReverseBits(word & 0xFFu, 8); }

void ArincProcCreate() {
  proc.name = "arinc";
  proc.type = kArincProcType;
  proc.transition = transition;
  proc.clearData = clearData;
  rt::sdlProcessCreate(proc, kTimerSignals);
}

void ArincProcMain() { rt::sdlProcessMain(proc); }

// Also clears the process fields that ArincProcCreate sets, so create has to run again before the
// process is used.
void ArincReset() {
  proc = rt::SdlProcess{};
  d = ArincData{};
}

const ArincData& ArincState() { return d; }

}  // namespace avionics
