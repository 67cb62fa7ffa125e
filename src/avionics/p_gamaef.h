// The ARINC 429/GAMA output process: up to two ARINC 429 transmitters fed with the unit's
// navigation data. Each transmitter opens under one of three names, and the name that opens
// decides what it sends: the full navigation set ("ARINC429_TX1"/"_TX2"), the navigation set with
// the fixed waypoint transfer ("GAMANOFP_TX1"/"_TX2") or the VOR/ILS set ("VORILS_TX1"/"_TX2").
// Every 50 ms it reads its inputs and writes the words due in that tick (a429_words.h encodes
// them); words run every tick, every 2nd, 4th, 8th or 20th tick by the transmitter's schedule.
// Until the start-up is done (signal 41) the self-test values of the start-up's indicator test
// (signals 7 and 8) are sent in place of live data where a label has one.
//
// Process type 30, ProcessId 0x1E0000, queue 40, reader 29 of its inputs. Timers: 246 opens the
// transmitters 500 ms after start (with none the instance ends), 247 the 50 ms tick, 248 closes the
// window of 5 s after the GPS becomes valid during which the selected course is sent as normal.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "avionics/a429_words.h"
#include "avionics/p_adc.h"
#include "database/records.h"
#include "flightplan/fp.h"
#include "navigation/cdi_output.h"
#include "navigation/guidance_data.h"
#include "radios/radio_link.h"
#include "runtime/altitude_data.h"
#include "runtime/gps_data.h"
#include "runtime/sdl.h"
#include "runtime/signal_ids.h"

namespace avionics {

constexpr uint32_t kGamaefProcType = 30;
constexpr uint32_t kGamaefReader = 29;
constexpr uint32_t kGamaefConfigTimer = 246, kGamaefTickTimer = 247, kGamaefWindowTimer = 248;
constexpr uint32_t kGamaefTickMs = 50;
// Signals taken.
using rt::kGamaefGuidanceDiscrete;
constexpr uint32_t kGamaefXtkTest = 7, kGamaefVertTest = 8, kGamaefMessage = 20,
                   kGamaefPlanChanged = 21, kGamaefStartupDone = 41;

// Port kinds: 0 none, 1 ARINC429, 2 GAMANOFP, 3 VORILS.
enum GamaefPortKind : uint16_t { GAMA_NONE = 0, GAMA_ARINC429 = 1, GAMA_GAMANOFP = 2, GAMA_VORILS = 3 };

struct GamaefChannel {
  uint16_t kind = GAMA_NONE;
  uint16_t sdi = 0;
  rt::CioHandle handle = rt::kCioNoHandle;
};

// The waypoint transfer: seven words in the order sent (303, 304, 305, 306, 307, 300, checksum 113).
using GamaefBlock = std::array<uint32_t, 7>;
// The block of a waypoint with sequence number `seq`: its class from the waypoint type (`wptType`
// as the database gives it), identifier, position and, for a VOR (type 3), the station's flags
// word F and declination word D in 300.
GamaefBlock GamaefWaypointBlock(const db::WptRec& w, uint32_t seq, uint16_t wptType, int16_t vorFlags,
                                uint16_t vorDecl);
// The fixed blocks: A (sequence 1) and B (sequence 2).
GamaefBlock GamaefFixedBlock(bool blockA);
// The checksum word of the first six words: their bits 8-28 and it sum to 0 modulo 2^21.
uint32_t GamaefChecksum(const GamaefBlock& b);

// The labels (octal digits as decimal numbers) of one transmitter kind due in a tick with these
// phase counters, in the order sent; 1074 and 1075 stand for the words 074 and 075, 2001 and 2002
// for the waypoint blocks A and B.
constexpr uint32_t kGamaefWord074 = 1074, kGamaefWord075 = 1075, kGamaefBlockA = 2001, kGamaefBlockB = 2002;
std::vector<uint32_t> GamaefSchedule(uint16_t kind, uint32_t phase2, uint32_t phase4, uint32_t phase8,
                                     uint32_t phase20);

struct GamaefData {
  std::array<GamaefChannel, 2> tx{};
  std::array<uint32_t, 400> slots{};  // by label
  uint32_t slot100b = 0, slot116b = 0, slot251b = 0;  // the GAMANOFP/VORILS variants
  // Input copies and their fresh flags.
  rt::GpsData gps{};
  nav::GuidanceData guidance{};
  rt::AltitudeData altitude{};
  rt::NavData nav{};
  nav::CdiRecord cdi{};
  AirDataRecord air{};
  radio::NavRadioData radio{};
  bool gpsFresh = false, guidanceFresh = false, altitudeFresh = false, navFresh = false, cdiFresh = false,
       airFresh = false, radioFresh = false;
  uint8_t planResult = 255;  // of the last plan refresh; 255 before the first
  int16_t magVar = 0;        // whole degrees, west positive
  uint32_t varResult = 0;
  uint32_t phase2 = 0, phase4 = 0, phase8 = 0, phase20 = 0;
  // Self-test.
  uint32_t selfTest = 1;
  uint8_t startupByte = 0;
  int32_t testXtk = 0;
  uint32_t xtkTestFlag = 1;
  uint8_t testVertMode = 0;
  uint32_t testVert = 0, vertTestFlag = 0;
  uint8_t guidanceDiscrete = 0, messageByte = 0;
  uint32_t windowOpen = 0, gpsValidLastTick = 0;
  GamaefBlock blockA{}, blockB{};
  uint32_t word074 = 0, word075 = 0;
  bool obsLegBefore = false;
  rt::CioStatus writeStatus = rt::CIO_OK;
  uint32_t ticks = 0;
};

void GamaefProcCreate();
void GamaefProcMain();
void GamaefReset();
rt::SdlProcess& GamaefProc();
const GamaefData& GamaefState();
// The encoders' view of the process's inputs and state.
A429Inputs GamaefInputs();

}  // namespace avionics
