// The ARINC 743 output: the GPS solution as a block of 25 words to the device "ARINC743", once a
// second on the whole UTC second. The position process's update signal drives it; each update
// refreshes the GPS data copy, rounds its time to the nearest 0.2 s and decides whether this is
// the update that sends the block.
//
// Fields of the GPS data record read by the status and integrity words:
//   sensor mode (word 273 bits 23-27)      the receiver's solution byte C (offset 411)
//   fix mode (word 273, 21 when >= 8)      the integrity phase (offset 410)
//   fix status (word 273)                  the solution bits (offset 413)
//   status byte (word 355 bits 24, 26)     the SBAS mode byte (offset 412)
//   horizontal / vertical dilution        solution words A and B (offsets 360, 362)
//   horizontal / vertical integrity        the protection levels (half-metres) with their flags
//   horizontal / vertical figure of merit  the estimated position uncertainty (metres)
#pragma once

#include <array>
#include <cstdint>

#include "runtime/cio.h"
#include "runtime/gps_data.h"
#include "runtime/process_ids.h"

namespace avionics {

constexpr uint32_t kA743ProcType = 37;
constexpr uint32_t kA743Reader = 50;
constexpr uint32_t kA743Words = 25;

// The labels of the block, in the order they are sent (octal digits as decimal numbers).
extern const std::array<uint32_t, kA743Words> kA743Labels;

// Rounds the record's time to the nearest 0.2 s, carrying into the date (months of the record's
// year by the leap-year rule). The record is left alone when its time is not valid.
void A743RoundTime(rt::GpsData& gps);

// The 25 words of the block from the (rounded) record; `usable` is fresh, valid and not a fix
// that must not be output.
std::array<uint32_t, kA743Words> A743BuildBlock(const rt::GpsData& gps, bool usable);

// One instance's context.
struct A743Context {
  uint32_t state = 2;  // 2 starting, 1 running
  rt::ProcessId pid = 0;
  uint32_t word = 0;
  rt::CioHandle device = rt::kCioNoHandle;
  rt::CioStatus openStatus = rt::CIO_BAD_DEVICE_NAME;
  rt::CioStatus writeStatus = rt::CIO_OK;
  rt::GpsData gps{};
  bool fresh = false;
  uint32_t lastFraction = 0;
  uint8_t counter = 0;
  uint8_t daysInMonth = 0;
  uint32_t blocksSent = 0;
};

// Signal 1 in the starting state: open the device and run.
void A743Start(A743Context& c);
// Signal 32 in the running state with the GPS data as read and whether it was fresh: rounds the
// time and sends the block when this update is the whole second. True when the block went out.
bool A743OnGpsUpdated(A743Context& c, const rt::GpsData& gps, bool fresh);

}  // namespace avionics
