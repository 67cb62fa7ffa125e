/*
 * Once started, a periodic timer drives a cycle that reads two input words, picks the nav radio or
 * guidance as bearing source and writes one 16-bit word to an output port. The word carries two
 * validity bits above a BCD bearing in tenths of a degree. ObiBuildWord decides it from its inputs
 * alone; cycle() gathers those inputs and does the port write.
 */
#include "navigation/p_obi.h"

#include "runtime/cdts.h"
#include "runtime/port/hw.h"
#include "runtime/signal_ids.h"

namespace nav {

namespace {

enum : int { kWaitStart = 1, kRunning = 2 };
constexpr uint16_t kSourceValid = 0x4000, kBearingValid = 0x8000;
constexpr uint32_t kTimerSignals[] = {kObiTimer, 0};

rt::SdlProcess proc;
ObiData d;

// 3600 is rejected, not wrapped to 0.
bool bearingInRange(uint32_t tenths) { return tenths < 3600; }

void cycle() {
  // Rearmed first, so the early return below cannot stop the cycle.
  rt::sdlTimerStart(proc, kObiTimer, kObiPeriodMs);
  ObiInputs in;
  rt::GetCommonData(rt::CD_IO, kObiReader);
  in.inputA = rt::rdU32(d.io, kIoInputA);
  in.inputB = rt::rdU32(d.io, kIoInputB);
  if (in.inputA & 0x08) {
    in.radioRead = rt::GetCommonData(rt::CD_NAV_RADIO, kObiReader) != 0;
    in.radio = d.radio;
  } else {
    in.guidanceRead = rt::GetCommonData(rt::CD_GUIDANCE, kObiReader) != 0;
    in.guidance = d.guidance;
  }
  const std::optional<uint16_t> word = ObiBuildWord(in);
  // No word leaves the port, outWord and outState untouched; a zero word is still written, with
  // outState 2.
  if (!word) return;
  d.outWord = *word;
  d.outState = *word ? 1 : 2;
  rt::ioWriteWord(kObiPort, d.outWord);
}

rt::Outcome transition(rt::SdlProcess& p, uint8_t* s) {
  const uint32_t n = rt::sigNumber(s);
  if (p.state == kWaitStart) {
    if (n != rt::kStartSignal) return rt::Outcome::Discarded;
    // cycle() takes its inputs from these buffers after each GetCommonData.
    rt::AccessCommonData(rt::CD_IO, kObiReader, d.io);
    rt::AccessCommonData(rt::CD_NAV_RADIO, kObiReader, d.radio.b);
    rt::AccessCommonData(rt::CD_GUIDANCE, kObiReader, d.guidance.b);
    rt::sdlTimerStart(proc, kObiTimer, kObiPeriodMs);
    p.state = kRunning;
    return rt::Outcome::Consumed;
  }
  if (n == kObiTimer) {
    cycle();
    return rt::Outcome::Consumed;
  }
  return rt::Outcome::Discarded;
}

void clearData() { d = ObiData{}; }

}  // namespace

// The thousands digit is kept to two bits, leaving bits 14 and 15 for the validity flags: 3599
// gives 0x3599.
uint16_t ObiBcd(uint32_t tenths) {
  return static_cast<uint16_t>((tenths / 1000 % 4) << 12 | (tenths / 100 % 10) << 8 | (tenths / 10 % 10) << 4 |
                               tenths % 10);
}

std::optional<uint16_t> ObiBuildWord(const ObiInputs& in) {
  if (in.inputB & 0x10) return std::nullopt;
  uint16_t word = 0;
  if (in.inputA & 0x08) {
    // The nav radio. Without its data there is no frequency to judge: the word stays 0, as for
    // a localizer.
    if (!in.radioRead || !FreqIsVor(in.radio.u32(NavRadioRecord::kActiveFreq))) return word;
    word |= kSourceValid;
    const uint32_t bearing = rt::rdU16(in.radio.b, NavRadioRecord::kBearing);
    if (in.radio.u32(NavRadioRecord::kBearingValid) && bearingInRange(bearing))
      word |= static_cast<uint16_t>(kBearingValid | ObiBcd(bearing));
    return word;
  }
  // Set even when guidance could not be read; only the bearing bit is then withheld.
  word |= kSourceValid;
  const uint32_t magnetic = rt::rdU16(in.guidance.b, GuidanceData::kWptBearingMag);
  // Sends the reciprocal: 900 becomes 2700, so the word is 0xE700.
  if (in.guidanceRead && in.guidance.u32(GuidanceData::kWptBearingValid) && bearingInRange(magnetic))
    word |= static_cast<uint16_t>(kBearingValid | ObiBcd((magnetic + 1800) % 3600));
  return word;
}

void ObiProcCreate() {
  proc.name = "obi";
  proc.type = kObiProcType;
  proc.transition = transition;
  proc.clearData = clearData;
  rt::sdlProcessCreate(proc, kTimerSignals);
}

void ObiProcMain() { rt::sdlProcessMain(proc); }

// Also clears the name and transition, so ObiProcCreate must run again afterwards.
void ObiReset() {
  proc = rt::SdlProcess{};
  d = ObiData{};
}

}  // namespace nav
