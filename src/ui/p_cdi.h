// The CDI/VDI output process: takes the navigation executive's CDI drive (signal 40) once per
// navigation cycle, limits it to the CDI scale setting, publishes it as common data item 3,
// writes the indicator word to the "CDIVDI" device and the annunciator discretes to "DISCRETE",
// chooses the CDI source (GPS or the NAV radio) and blends the deflection when the source changes,
// publishes what the indicator shows as item 25 and draws the CDI window (context 8) with the
// "SUSP" (31) and "VTF"/"PTK" (32) annunciators.
//
// Process type 9, ProcessId 0x090000, queue 19, task "cdi". No timers. It lives with the user
// interface because it draws with the CDI drawing routines.
#pragma once

#include <cstdint>

#include "navigation/cdi_output.h"
#include "runtime/altitude_data.h"
#include "runtime/cio.h"
#include "runtime/sdl.h"
#include "runtime/signal_ids.h"

namespace gfx {
struct DrawContext;
}

namespace ui {

constexpr uint32_t kCdiProcType = 9;
constexpr uint32_t kCdiReader = 7;  // common data reader number (items 2, 12, 13)

enum CdiSignal : uint32_t {
  CDI_SIG_START = 1,
  CDI_SIG_TEST_LATERAL = 7,   // start-up test: i32 deviation, u32 bit 0 flagged, u8 TO/FROM selector
  CDI_SIG_TEST_VERTICAL = 8,  // start-up test: i32 deviation, u32 bit 0 flagged
  CDI_SIG_TEST_END = 41,      // start-up over
  CDI_SIG_KEY = 47,           // u8 key code: 72 toggles the source
  CDI_SIG_RADIO_TOGGLE = 70,  // from the nav radio link: toggles the source
  CDI_SIG_TEST_SOURCE = 94,   // start-up test: u8 source
};
// Taken from runtime/signal_ids.h.
using rt::CDI_SIG_DRIVE;
using rt::CDI_SIG_VTF;
using rt::CDI_SIG_SOURCE_REQUEST;
using rt::CDI_SIG_SUSPEND;
using rt::CDI_SIG_DEAD_RECKONING;
using rt::CDI_SIG_PTK;

// CDI sources.
enum CdiSource : uint8_t { CDI_SRC_GPS = 0, CDI_SRC_NAV = 1, CDI_SRC_TO_GPS = 4, CDI_SRC_TO_NAV = 5 };

// Discretes driven here.
enum CdiDiscrete : uint16_t {
  CDI_DISC_APPROACH = 3, CDI_DISC_PTK = 4, CDI_DISC_SUSPEND = 5, CDI_DISC_TERMINAL = 9, CDI_DISC_LOCALIZER = 10,
};

using nav::FreqIsVor;
using nav::NavRadioRecord;
using nav::kRadioBackCourse, nav::kRadioSenseA, nav::kRadioSenseB, nav::kRadioGlideSlope, nav::kRadioDevValid;

struct CdiData {
  nav::CdiRecord item3{}, item3Store{}, item25{}, item25Store{}, work{};
  uint32_t word = nav::kCdiWordCentred;
  uint8_t source = CDI_SRC_GPS;
  int32_t blendCounter = 0, blendTotal = 0;
  uint32_t deadReckoning = 0, suspend = 0, vtf = 0, ptk = 0;
  int localizerDiscrete = -1;  // last state written to discrete 10 (-1: none yet)
  int approachDiscrete = -1, terminalDiscrete = -1;
  uint8_t cdiSelectUse = 1;
  uint8_t mode = 0;
  int16_t rwyBearing = -1;
  float rwyDist = 1000.0f;
  uint32_t locApproach = 0, headingSelector = 0, noFixedEnd = 0;
  NavRadioRecord navRadio{};
  uint32_t navRadioFresh = 0;
  uint32_t rememberedFreq = 0;
  uint8_t sysMode[36] = {};
  rt::NavData navData{};
  rt::CioHandle discrete = rt::kCioNoHandle, cdivdi = rt::kCioNoHandle;
  gfx::DrawContext* window = nullptr;
  gfx::DrawContext* suspendAnnunc = nullptr;
  gfx::DrawContext* vtfAnnunc = nullptr;
  uint32_t blendTraces = 0;
};

void CdiProcCreate();
void CdiProcMain();
// Back to power-on.
void CdiReset();
const CdiData& CdiState();

// Draws the CDI window of the present state into its context (without presenting it).
void CdiDrawWindow();

}  // namespace ui
