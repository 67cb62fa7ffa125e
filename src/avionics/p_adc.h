// The air data process: ARINC 429 words of the air data computer ("ADC"), the attitude and heading
// reference ("AHRS") and the flight instruments ("EFIS"), received through the ARINC 429 receive
// process, decoded into common data item 15 (AirData); every accepted word relayed to the terrain
// awareness transmitter "TAWS_TX" together with a baro-corrected altitude word built from each
// pressure altitude word and the altimeter setting of "BAROALT"; and the selected course of the
// flight instruments passed on to the NAV radio (sentence V34).
//
// Process type 31, ProcessId 0x1F0000, queue 41. The unit gives the task no thread, so in the
// running unit the process is created and never runs.
//
// A label's field is valid from its first word with SSM 3 until the label's time-out (2000 ms
// after its last such word, 666 ms for the course) or the third consecutive word with another SSM.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "runtime/altitude_data.h"
#include "runtime/cio.h"
#include "runtime/sdl.h"

namespace avionics {

constexpr uint32_t kAdcProcType = 31;
// Timers: 249 course to the radio (200 ms), 250 altimeter setting (1000 ms), 251 subscribe and
// open the devices (1000 ms after start), 252 course time-out, 253..260 the labels' time-outs,
// 261 diagnostics (1000 ms).
constexpr uint32_t kAdcCourseTimer = 249, kAdcBaroTimer = 250, kAdcSubscribeTimer = 251, kAdcCourseTimeout = 252,
                   kAdcTraceTimer = 261;
constexpr uint32_t kAdcBaroRead = 2;  // "BAROALT" control code: read the setting (u16, hundredths of inHg)

// AirData, common data item 15: eight quantities, each followed by its u32 valid flag.
struct AirDataRecord : rt::ByteRecord<92> {
  enum : uint32_t {
    kBaroAltFt = 0, kBaroAltM = 4, kBaroAltValid = 8, kPresAltFt = 12, kPresAltM = 16, kPresAltValid = 20,
    kAltRateFpm = 24, kAltRateMpm = 28, kAltRateValid = 32, kTasKt = 36, kTasKmh = 40, kTasMph = 44,
    kTasValid = 48, kTrueHeading = 52, kTrueHeadingValid = 56, kMagHeading = 60, kMagHeadingValid = 64,
    kWindKt = 68, kWindKmh = 72, kWindMph = 76, kWindValid = 80, kWindDir = 84, kWindDirValid = 88,
  };
};
constexpr uint32_t kAirDataTimeoutMs = 3000;

// The labels decoded (octal), in the order of their time-out timers 253..260 after the course.
constexpr std::array<uint32_t, 9> kAdcLabels = {0100, 0203, 0204, 0210, 0212, 0314, 0315, 0316, 0320};

// The value a word of a decoded label carries in its label's unit (course and headings in degrees
// 0..360, altitudes in feet, altitude rate in feet per minute, speeds in knots), whatever its SSM;
// nothing for a label that is not decoded.
std::optional<double> AdcWordValue(uint32_t word);
// The baro-corrected altitude word (label 204) built from a pressure altitude word (label 203):
// the altitude plus (setting - 29.92 inHg) x 1000 ft, with the 203 word's SDI, bit 10 and status
// bits. Without an altimeter setting the word says so: no computed data (SSM 1).
uint32_t AdcBaroAltWord(uint32_t word203, uint16_t settingHundredths, bool settingKnown);

struct AdcLabelRecord {
  uint32_t kind = 0;  // 2 once a word was taken
  uint32_t lastWord = 0;
  uint8_t badCount = 0;  // consecutive words whose SSM was not normal, 0..3
};

struct AdcData {
  AirDataRecord air{};
  uint8_t airStore[AirDataRecord::kBytes] = {};
  std::array<AdcLabelRecord, kAdcLabels.size()> labels{};
  // The course of the flight instruments.
  uint32_t courseTimerStarted = 0, courseValid = 0, courseDeg = 0;
  float course = 0;
  // The inputs' channels ("ADC", "AHRS", "EFIS") as the receive process answered, 255 for none.
  std::array<uint8_t, 3> channel{255, 255, 255};
  std::array<uint8_t, 3> answered{};
  uint32_t sdiFilter = 0;  // EFIS words of another SDI are dropped (0: no filter)
  uint16_t altimeter = 0;  // hundredths of inHg
  bool altimeterKnown = false;  // a setting was read from "BAROALT"
  rt::CioHandle taws = rt::kCioNoHandle, baro = rt::kCioNoHandle;
  bool tawsOpen = false;
  uint32_t lastWord = 0;
  uint8_t lastChannel = 0;
  uint32_t published = 0;  // updates of item 15
};

void AdcProcCreate();
void AdcProcMain();
void AdcReset();
const AdcData& AdcState();

}  // namespace avionics
