/*
 * Turns received ARINC 429 words into published air data and a course for the radio. The start
 * signal shares and publishes a record with no valid fields; a second later the three inputs are
 * subscribed and the two devices opened, and decoding begins only when all three inputs have
 * answered. Each signal enters through transition, which tries the timers first and then acts by
 * state. The handlers share d, whose air record is changed first and then announced by publish.
 */
#include "avionics/p_adc.h"

#include <cstring>

#include "avionics/a429_words.h"
#include "avionics/p_arinc.h"
#include "radios/radio_sentences.h"
#include "runtime/cdts.h"
#include "runtime/port/hw.h"
#include "runtime/process_ids.h"
#include "runtime/signal_ids.h"

namespace avionics {

namespace {

using A = AirDataRecord;

enum : int { kWaitStart = 1, kSubscribing = 2, kRunning = 3 };
constexpr uint32_t kFirstLabelTimeout = 253, kLastLabelTimeout = 260;
constexpr uint32_t kTimerSignals[] = {249, 250, 251, 252, 253, 254, 255, 256, 257, 258, 259, 260, 261, 0};
constexpr uint32_t kCourseMs = 200, kCourseTimeoutMs = 666, kLabelTimeoutMs = 2000, kSecondMs = 1000;
constexpr uint32_t kSsmNormalBits = 3;
constexpr const char* kInputs[3] = {"ADC", "AHRS", "EFIS"};
enum { kAdcInput = 0, kAhrsInput = 1, kEfisInput = 2 };

rt::SdlProcess proc;
AdcData d;

// Bits lo..28 as two's complement (sign in bit 28).
int32_t signedField(uint32_t w, int lo) { return static_cast<int32_t>(w << 3) >> (3 + lo); }
// The field must be narrower than 32 bits for the shift to be defined; bits 13 to 27 give the
// 15-bit mask 0x7FFF.
uint32_t unsignedField(uint32_t w, int lo, int hi) { return (w >> lo) & ((1u << (hi - lo + 1)) - 1u); }
// Maps the signed half circle onto 0 to 360: -90 becomes 270.
double angle(double deg) { return deg < 0 ? deg + 360.0 : deg; }

int labelIndex(uint32_t label) {
  for (std::size_t i = 0; i < kAdcLabels.size(); ++i)
    if (kAdcLabels[i] == label) return static_cast<int>(i);
  return -1;
}

void publish() {
  rt::UpdateCommonData(rt::CD_AIR_DATA);
  ++d.published;
}

void writeTaws(uint32_t word) {
  if (!d.tawsOpen) return;
  uint8_t bytes[4];
  rt::wrU32(bytes, 0, word);
  rt::cioWrite(d.taws, bytes, sizeof bytes);
}

// The field of a label, from the value of a valid word.
void store(uint32_t label, double v) {
  A& a = d.air;
  // Metres are derived from the float just stored, so the two fields agree. The same factor serves
  // the altitude rate, since both of its units are per minute.
  auto feet = [&](uint32_t ft, uint32_t m) {
    a.setF32(ft, static_cast<float>(v));
    a.setF32(m, static_cast<float>(a.f32(ft) * 0.3048));
  };
  // Relies on the record placing km/h and mph directly behind knots, at +4 and +8. 100 kt gives
  // 185.2 km/h and about 115.08 mph.
  auto knots = [&](uint32_t kt) {
    a.setF32(kt, static_cast<float>(v));
    a.setF32(kt + 4, static_cast<float>(a.f32(kt) * 1.852));
    a.setF32(kt + 8, static_cast<float>(a.f32(kt) * 1.150779356061));
  };
  switch (label) {
    case 0203: feet(A::kPresAltFt, A::kPresAltM); break;
    case 0204: feet(A::kBaroAltFt, A::kBaroAltM); break;
    case 0210: knots(A::kTasKt); break;
    case 0212: feet(A::kAltRateFpm, A::kAltRateMpm); break;
    case 0314: a.setF32(A::kTrueHeading, static_cast<float>(v)); break;
    case 0315: knots(A::kWindKt); break;
    case 0316: a.setF32(A::kWindDir, static_cast<float>(v)); break;
    case 0320: a.setF32(A::kMagHeading, static_cast<float>(v)); break;
    default: break;
  }
}

uint32_t validFlagOf(uint32_t label) {
  switch (label) {
    case 0203: return A::kPresAltValid;
    case 0204: return A::kBaroAltValid;
    case 0210: return A::kTasValid;
    case 0212: return A::kAltRateValid;
    case 0314: return A::kTrueHeadingValid;
    case 0315: return A::kWindValid;
    case 0316: return A::kWindDirValid;
    case 0320: return A::kMagHeadingValid;
    // Not the offset of a field. Callers pass only decoded labels other than 0100, so they never
    // write here.
    default: return A::kBytes;
  }
}

// A word of a decoded label: a normal SSM makes its value valid; the third consecutive word of
// another SSM makes it invalid. True when the word was valid.
bool take(int index, uint32_t word) {
  AdcLabelRecord& r = d.labels[static_cast<std::size_t>(index)];
  r.kind = 2;
  r.lastWord = word;
  if (((word >> 29) & 3u) == kSsmNormalBits) {
    r.badCount = 0;
    return true;
  }
  // Stops at 3, so a long run of bad words cannot wrap the byte back under the limit. Two bad
  // words leave the field as it was, the third lets the caller invalidate it, and one normal word
  // starts the count again.
  if (r.badCount < 3) ++r.badCount;
  return false;
}

void course(uint32_t word) {
  // Its time-out runs from every course word, whatever its SSM.
  rt::sdlTimerStart(proc, kAdcCourseTimeout, kCourseTimeoutMs);
  // Started by the first course word only; after that the timer renews itself. Starting it on each
  // word could keep pushing the 200 ms back.
  if (!d.courseTimerStarted) {
    d.courseTimerStarted = 1;
    rt::sdlTimerStart(proc, kAdcCourseTimer, kCourseMs);
  }
  if (take(0, word)) {
    const double v = *AdcWordValue(word);
    d.course = static_cast<float>(v);
    // Rounds to the nearest degree, and the modulo turns a rounded 360 into 0: 359.6 becomes 0.
    d.courseDeg = static_cast<uint32_t>(v + 0.5) % 360;
    d.courseValid = 1;
  } else if (d.labels[0].badCount >= 3) {
    d.courseValid = 0;
  }
}

void decode(const uint8_t* s) {
  const uint32_t word = rt::sigPayloadU32(s, 10);
  const uint8_t channel = rt::sigPayloadU8(s, 14);
  d.lastWord = word;
  d.lastChannel = channel;
  const uint32_t label = A429LabelOf(word);
  const uint32_t sdi = (word >> 8) & 3u;
  const bool efis = channel == d.channel[kEfisInput];
  // With filter 1, an EFIS word with SDI 2 is dropped while SDI 0 and 1 pass. This comes before
  // the relay, so a dropped word does not reach the TAWS device either.
  if (efis && d.sdiFilter != 0 && sdi != 0 && sdi != d.sdiFilter) return;
  writeTaws(word);
  // Looked up after the relay, so words whose labels are not decoded here are still passed on.
  const int index = labelIndex(label);
  if (index < 0) return;
  // The course is taken from the EFIS channel alone. It is not part of the air record, so nothing
  // is published for it.
  if (label == 0100) {
    if (efis) course(word);
    return;
  }
  const uint32_t validAt = validFlagOf(label);
  if (take(index, word)) {
    // Dereferencing is sound because each label in kAdcLabels has a case in AdcWordValue.
    store(label, *AdcWordValue(word));
    d.air.setU32(validAt, 1);
    rt::sdlTimerStart(proc, static_cast<uint32_t>(kAdcCourseTimeout + index), kLabelTimeoutMs);
  } else if (d.labels[static_cast<std::size_t>(index)].badCount >= 3) {
    // Only the flag is cleared; the last value stays in the record, so readers must test the flag.
    d.air.setU32(validAt, 0);
  }
  publish();
  if (label == 0203 && d.tawsOpen) {
    writeTaws(word);
    writeTaws(AdcBaroAltWord(word, d.altimeter, d.altimeterKnown));
  }
}

void readAltimeter() {
  uint16_t setting = 0;
  uint32_t count = 0;
  const rt::CioStatus st = rt::cioIoctl(d.baro, kAdcBaroRead, reinterpret_cast<uintptr_t>(&setting), &count);
  // A failed read keeps the last setting.
  if (st != rt::CIO_OK || count == 0) return;
  d.altimeter = setting;
  // A setting of 0 counts as unknown, which makes the corrected altitude word go out as no
  // computed data.
  d.altimeterKnown = setting != 0;
  rt::dbgTrace(3, "F000", "p_adc", __LINE__, "Altimeter:  %0.2f", d.altimeter / 100.0);
}

void subscribeAndOpen() {
  rt::sdlTimerStart(proc, kAdcBaroTimer, kSecondMs);
  for (const char* name : kInputs) {
    uint8_t* s = rt::g2s_alloc(kArincSubscribeBytes);
    if (!s) continue;
    std::strncpy(reinterpret_cast<char*>(s + 10), name, kArincNameBytes - 1);
    rt::g2s_output(rt::ARINC_SIG_SUBSCRIBE, proc.self, rt::kArincProcess, s);
  }
  rt::CioStatus st = rt::CIO_OK;
  d.taws = rt::cioOpen("TAWS_TX", nullptr, &st);
  // Saved before the next open reuses st.
  d.tawsOpen = st == rt::CIO_OK;
  d.baro = rt::cioOpen("BAROALT", nullptr, &st);
  readAltimeter();
}

void answer(const uint8_t* s) {
  char name[kArincNameBytes] = {};
  const uint32_t size = rt::g2s_size(s);
  if (size > 10) std::memcpy(name, s + 10, std::min<uint32_t>(kArincNameBytes, size - 10));
  name[kArincNameBytes - 1] = 0;
  // A refused input answers -1, which narrows to 255, the value AdcData uses for no channel.
  const uint8_t channel = static_cast<uint8_t>(rt::sigPayloadU32(s, 52));
  for (int i = 0; i < 3; ++i) {
    if (std::strcmp(name, kInputs[i]) != 0) continue;
    d.channel[static_cast<std::size_t>(i)] = channel;
    // Set for a refusal as well, so a missing input does not keep the process from running.
    d.answered[static_cast<std::size_t>(i)] = 1;
    if (i == kEfisInput) {
      int32_t filter = 0;
      if (rt::cfgGetValue("EFIS", "SDI", &filter) != 0) d.sdiFilter = static_cast<uint32_t>(filter);
    }
  }
  if (d.answered[0] && d.answered[1] && d.answered[2]) proc.state = kRunning;
}

// Timers served in every state after the start.
bool timer(uint32_t n) {
  if (n == kAdcCourseTimer) {
    // The periodic timers are renewed here on each expiry. When the course is invalid this one
    // keeps running and merely sends nothing.
    rt::sdlTimerStart(proc, kAdcCourseTimer, kCourseMs);
    if (d.courseValid) radio::SendRadioV34(static_cast<int32_t>(d.courseDeg));
  } else if (n == kAdcBaroTimer) {
    rt::sdlTimerStart(proc, kAdcBaroTimer, kSecondMs);
    readAltimeter();
  } else if (n == kAdcCourseTimeout) {
    d.courseValid = 0;
  } else if (n >= kFirstLabelTimeout && n <= kLastLabelTimeout) {
    // Undoes the numbering used in decode, 252 plus the table index: label 0210 has index 3, so
    // timer 255 leads back to it.
    d.air.setU32(validFlagOf(kAdcLabels[n - kAdcCourseTimeout]), 0);
    publish();
  } else if (n == kAdcTraceTimer) {
    rt::sdlTimerStart(proc, kAdcTraceTimer, kSecondMs);
    rt::dbgTrace(3, "F000", "p_adc", __LINE__, "TAS:  %f", static_cast<double>(d.air.f32(A::kTasKt)));
    rt::dbgTrace(3, "F000", "p_adc", __LINE__, "PresAltRate:  %f", static_cast<double>(d.air.f32(A::kAltRateFpm)));
  } else {
    // Lets transition go on to its state handling; the subscribe timer takes that way.
    return false;
  }
  return true;
}

rt::Outcome transition(rt::SdlProcess& p, uint8_t* s) {
  const uint32_t n = rt::sigNumber(s);
  if (p.state == kWaitStart) {
    if (n != rt::kStartSignal) return rt::Outcome::Discarded;
    // The record must be shared before the first publish below.
    rt::ShareCommonData(rt::CD_AIR_DATA, d.air.b, d.airStore, A::kBytes, kAirDataTimeoutMs);
    for (uint32_t label : kAdcLabels)
      if (label != 0100) d.air.setU32(validFlagOf(label), 0);
    publish();
    rt::sdlTimerStart(proc, kAdcSubscribeTimer, kSecondMs);
    rt::sdlTimerStart(proc, kAdcTraceTimer, kSecondMs);
    p.state = kSubscribing;
    return rt::Outcome::Consumed;
  }
  if (timer(n)) return rt::Outcome::Consumed;
  if (p.state == kSubscribing) {
    switch (n) {
      case kAdcSubscribeTimer: subscribeAndOpen(); return rt::Outcome::Consumed;
      case kArincSubscribeReply: answer(s); return rt::Outcome::Consumed;
      case kArincWordSignal:
        // Words that arrive before all inputs have answered are noted but not decoded.
        d.lastWord = rt::sigPayloadU32(s, 10);
        d.lastChannel = rt::sigPayloadU8(s, 14);
        return rt::Outcome::Consumed;
      default: return rt::Outcome::Discarded;
    }
  }
  if (n == kArincWordSignal) {
    decode(s);
    return rt::Outcome::Consumed;
  }
  return rt::Outcome::Discarded;
}

void clearData() { d = AdcData{}; }

}  // namespace

std::optional<double> AdcWordValue(uint32_t word) {
  switch (A429LabelOf(word)) {
    case 0100: {
      // Bits 16 to 28 hold a signed count of 180/4096 degree: 2048 gives 90, and -2048 gives -90,
      // returned as 270.
      const double v = angle(signedField(word, 16) * 180.0 / 4096.0);
      return v;
    }
    case 0203:
    case 0204: return signedField(word, 11);
    // Steps of 1/16 knot: a raw 1600 is 100 kt.
    case 0210: return unsignedField(word, 13, 27) * 0.0625;
    // Steps of 16 feet per minute: a raw -50 is -800.
    case 0212: return signedField(word, 17) * 16.0;
    case 0314:
    case 0316:
    // The signed 16-bit field spans a full circle, so 16384 is 90 degrees.
    case 0320: return angle(signedField(word, 13) * 360.0 / 65536.0);
    case 0315: return unsignedField(word, 20, 27);
    default: return std::nullopt;
  }
}

uint32_t AdcBaroAltWord(uint32_t word203, uint16_t settingHundredths, bool settingKnown) {
  // One hundredth of an inch is worth 10 ft: 5000 ft with a setting of 3012 gives 5000 + 20 x 10 =
  // 5200 ft.
  const int32_t ft = signedField(word203, 11) + (static_cast<int32_t>(settingHundredths) - 2992) * 10;
  // The 18-bit mask keeps the sign bits of a negative altitude out of the status bits: -100 ft
  // becomes 0x3FF9C before the shift.
  uint32_t w = A429LabelBits(204) | (word203 & 0x700u) | (word203 & 0xE0000000u) |
               (static_cast<uint32_t>(ft) & 0x3FFFFu) << 11;
  if (!settingKnown) w = (w & ~kSsmMask) | kSsmNcd;
  return w;
}

void AdcProcCreate() {
  proc.name = "adc";
  proc.type = kAdcProcType;
  proc.transition = transition;
  proc.clearData = clearData;
  rt::sdlProcessCreate(proc, kTimerSignals);
}

void AdcProcMain() { rt::sdlProcessMain(proc); }

void AdcReset() {
  proc = rt::SdlProcess{};
  d = AdcData{};
}

const AdcData& AdcState() { return d; }

}  // namespace avionics
