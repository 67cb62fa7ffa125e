// The clock service: the date and time of day, from GPS time when the receiver has it and
// otherwise from the unit's battery-backed real-time clock, which is set from GPS time whenever
// it can be. Its task "CTIME" keeps the power-up statistics (count of starts, seconds of
// operation, the last ten start times) in their settings elements.
//
// The clock chip keeps its time in packed BCD registers (seconds at 0, minutes at 2, hours at 4,
// day of month at 7, month at 8, two-digit year at 9) and says in bit 7 of its status register 13
// that the time is valid; bytes 14 and up are battery-backed memory, where bytes 64-67 hold the
// seconds of operation not yet added to the stored total. A register image that does not hold a
// whole valid BCD date and time counts as an invalid clock.
#pragma once

#include <cstdint>
#include <string>

namespace rt {

enum : uint8_t { kTimeSourceNone = 0, kTimeSourceGps = 1, kTimeSourceRtc = 2 };

struct RtcDateTime {
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
  uint8_t day = 0;     // 1..31
  uint8_t month = 0;   // 1..12
  uint16_t year = 0;   // full year: as GPS gives it, or 2000 + the clock's two digits
  uint8_t source = kTimeSourceNone;
};

constexpr int kRtcImageSize = 128;
constexpr int kRtcStatusRegister = 13;
constexpr uint8_t kRtcTimeValid = 0x80;
constexpr int kRtcPendingSeconds = 64;  // u32 in the clock's memory
constexpr uint32_t kCtimeTaskId = 112;
constexpr uint32_t kCtimeReader = 23;   // reader number of the GPS data item

// Creates the semaphore "CTIME", reads the GPS data item as reader 23 and creates the task
// "CTIME". Needs the common data store.
void CtimeInit();
// Power-on state: no semaphore, no reader buffer, the clock chip as the board gives it.
void CtimeReset();

// The date and time: from GPS time (source 1, and the clock is set from it), else from a valid
// clock (source 2), else source 0 with the other fields left as they were.
void RtcReadDateTime(RtcDateTime* out);
// Sets the clock (year modulo 100) and marks it valid.
void RtcWriteDateTime(const RtcDateTime& time);
// 1 after the clock has been set or when its status says valid, as of the last read.
uint32_t RtcClockValid();

// The clock chip's register file (kRtcImageSize bytes) as the firmware sees it, and its
// battery-backed memory (addresses 14..127; bytes outside are neither read nor written).
void RtcReadRegisterFile(uint8_t* image);
void RtcMemoryRead(int address, void* buffer, int length);
void RtcMemoryWrite(int address, const void* buffer, int length);
// What reads the chip's registers: the board's rtcReadRegisters unless a test puts in its own
// (nullptr puts the board's back). The board's chip cannot be set, so once a time is written the
// clock runs on from it with the system tick, valid, whatever the chip's own registers say.
using RtcRegisterReader = void (*)(uint8_t* image);
void setRtcRegisterReader(RtcRegisterReader reader);

// A start time as the power-up history codes it:
// ((year % 100 * 12 + month) * 31 + day) * 86400 + hour * 3600 + minute * 60 + second - 5.
uint32_t PowerupHistoryCode(const RtcDateTime& time);
// The statistics report for the console; with clear not 0 the statistics are reset instead.
// Prints the text and returns it.
std::string PowerupStats(int clear);

// The task "CTIME": waits 5 s, counts the start (CtimeTaskStart), then once a second
// CtimeTaskSecond, for ever.
void CtimeTask();
// The start: POWERUP_COUNT + 1; the seconds of operation from POWERUP_TIME, the clock's pending
// seconds and the 5 s waited; this start time put first in POWERUP_HISTORY when the time is known.
void CtimeTaskStart();
// One second: the seconds of operation + 1; every 600 s they are stored in POWERUP_TIME (and the
// clock is read again, which sets it from GPS), every 15 s the seconds not yet stored are written
// to the clock's memory.
void CtimeTaskSecond();
uint32_t CtimeOperatingSeconds();

}  // namespace rt
