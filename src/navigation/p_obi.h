// The OBI process: every 100 ms it writes the omni-bearing indicator's word to I/O port 0x39C: a
// bearing in tenths of a degree as four BCD digits (bits 12-13, 8-11, 4-7, 0-3) with bit 14
// "source valid" and bit 15 "bearing valid". The bearing is the nav radio's when input word A
// selects the radio, else the reciprocal of guidance's magnetic bearing to the active waypoint
// (the radial from it). Input word B bit 4 switches the output off.
//
// Process type 35, ProcessId 0x230000, queue 45, task "obi"; timer 290. The unit gives the task
// no thread of its own, so in the running unit the process is created and never runs.
#pragma once

#include <cstdint>
#include <optional>

#include "navigation/cdi_output.h"
#include "navigation/guidance_data.h"
#include "runtime/sdl.h"

namespace nav {

constexpr uint32_t kObiProcType = 35;
constexpr uint32_t kObiReader = 43;
constexpr uint16_t kObiPort = 0x39C;
constexpr uint32_t kObiTimer = 290;
constexpr uint32_t kObiPeriodMs = 100;
// I/O data (item 4): input word A (bit 3 selects the nav radio) and B (bit 4 disables the output).
constexpr uint32_t kIoInputA = 24, kIoInputB = 28, kIoDataBytes = 256;

struct ObiInputs {
  uint32_t inputA = 0, inputB = 0;
  bool radioRead = false;  // item 2 could be read
  NavRadioRecord radio{};
  bool guidanceRead = false;  // item 5 could be read
  GuidanceData guidance{};
};

// The word of one cycle; nothing when the output is switched off (input word B bit 4).
std::optional<uint16_t> ObiBuildWord(const ObiInputs& in);

// A bearing in tenths of a degree (0..3599) as the OBI's four BCD digits.
uint16_t ObiBcd(uint32_t tenths);

struct ObiData {
  // {state, word}: state 1 the word holds data, 2 it does not.
  uint32_t outState = 2;
  uint16_t outWord = 0;
  uint8_t io[kIoDataBytes] = {};
  NavRadioRecord radio{};
  GuidanceData guidance{};
};

void ObiProcCreate();
void ObiProcMain();
void ObiReset();

}  // namespace nav
