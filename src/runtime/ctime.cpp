/*
 * Keeps the unit's date and time and its power-up statistics. Reading the time prefers valid GPS
 * data and writes it to the modelled clock chip, so that later reads without GPS continue from it;
 * a written time advances with the OS tick. The task counts this power-up once, then adds up
 * operating seconds, saving them to E2PROM at long intervals and the unsaved part to the chip's
 * memory at short ones. All state lives in `ct`; CtimeInit must run first, as it makes the
 * semaphore that the counting and the clearing of the statistics take.
 */
#include "runtime/ctime.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "runtime/cdts.h"
#include "runtime/e2prom.h"
#include "runtime/gps_data.h"
#include "runtime/os.h"
#include "runtime/port/hw.h"
#include "runtime/sdl.h"
#include "runtime/util.h"

namespace rt {

namespace {

constexpr int kHistoryEntries = 10;

// This must stay a multiple of kPendingEverySeconds, so that the second that saves the total also
// rewrites the pending part as 0.
constexpr int kSaveEverySeconds = 600;
constexpr int kPendingEverySeconds = 15;

// The clock chip as the firmware sees it.
struct Chip {
  RtcRegisterReader reader = rtcReadRegisters;
  bool set = false;          // a time has been written
  int64_t setSeconds = 0;    // the time written, in seconds
  // osTicks() at the write; the current time is setSeconds plus the whole seconds passed since
  // this tick.
  uint32_t setAtTick = 0;    // when
  uint8_t memory[kRtcImageSize] = {};
};

struct Ctime {
  Chip chip;
  uint32_t semaphore = 0;
  uint32_t clockValid = 0;
  GpsData gps = {};
  uint32_t operating = 0;   // seconds of operation
  // The difference `operating - stored` is what goes into the chip's memory as pending seconds.
  uint32_t stored = 0;      // the part of them that POWERUP_TIME holds
  uint32_t secondsRun = 0;  // seconds the loop has run
};
Ctime ct;

// ---------------------------------------------------------------- calendar arithmetic
int64_t daysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int64_t* y, int* m, int* d) {
  z += 719468;
  // Subtracting 146096 first makes the division round down for negative values, so `doe` stays
  // within 0 to 146096.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = yoe + era * 400 + (*m <= 2);
}

// ---------------------------------------------------------------- BCD registers
struct ChipTime {
  int year2 = 0;  // 0..99
  int month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// The values the chip's time registers can hold.
bool inRange(const ChipTime& t) {
  return t.year2 >= 0 && t.year2 <= 99 && t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 &&
         t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 && t.second <= 59;
}

// Stores the converted value even when a digit is above 9, as in 0x5A, so the output counts only
// when true is returned.
bool fromBcd(uint8_t b, int* out) {
  *out = BcdToBin(b);
  return (b >> 4) <= 9 && (b & 0x0F) <= 9;
}

// Stops at the first register that is not BCD and leaves the later fields unset; use `t` only
// after true.
bool decode(const uint8_t* image, ChipTime* t) {
  return fromBcd(image[0], &t->second) && fromBcd(image[2], &t->minute) && fromBcd(image[4], &t->hour) &&
         fromBcd(image[7], &t->day) && fromBcd(image[8], &t->month) && fromBcd(image[9], &t->year2) && inRange(*t);
}

// `t` must be in range.
void encode(const ChipTime& t, uint8_t* image) {
  image[0] = BinToBcd(static_cast<uint8_t>(t.second));
  image[2] = BinToBcd(static_cast<uint8_t>(t.minute));
  image[4] = BinToBcd(static_cast<uint8_t>(t.hour));
  image[7] = BinToBcd(static_cast<uint8_t>(t.day));
  image[8] = BinToBcd(static_cast<uint8_t>(t.month));
  image[9] = BinToBcd(static_cast<uint8_t>(t.year2));
}

int64_t secondsOf(const ChipTime& t) {
  return daysFromCivil(2000 + t.year2, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

ChipTime chipTimeOf(int64_t seconds) {
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  // Division truncates toward zero, so a negative time needs the day moved back: -1 second becomes
  // day -1 with 86399 seconds.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  int64_t y;
  ChipTime t{};
  civilFromDays(days, &y, &t.month, &t.day);
  t.year2 = static_cast<int>(((y - 2000) % 100 + 100) % 100);
  t.hour = static_cast<int>(rest / 3600);
  t.minute = static_cast<int>(rest / 60 % 60);
  t.second = static_cast<int>(rest % 60);
  return t;
}

// The chip's own registers, before any written time is applied.
void readChipOwn(uint8_t* image) {
  std::memset(image, 0, kRtcImageSize);
  (ct.chip.reader ? ct.chip.reader : rtcReadRegisters)(image);
}

// Only the bytes after the status register count as memory, so RtcMemoryWrite cannot disturb the
// time or the status flag.
bool inMemory(int address, int length) {
  return address >= kRtcStatusRegister + 1 && length >= 0 && address + length <= kRtcImageSize;
}

// A failed read gives 0 with `ok` false, so callers can go on with the number and check `ok` only
// where the difference matters.
uint32_t readU32Element(int element, bool* ok) {
  uint8_t b[4] = {};
  *ok = E2PromRead(b, element) == 0;
  return *ok ? rdU32(b, 0) : 0;
}
void writeU32Element(int element, uint32_t v) {
  uint8_t b[4];
  wrU32(b, 0, v);
  E2PromWrite(b, element);
}

}  // namespace

// ================================================================ the clock chip

void setRtcRegisterReader(RtcRegisterReader reader) { ct.chip.reader = reader ? reader : rtcReadRegisters; }

void RtcReadRegisterFile(uint8_t* image) {
  readChipOwn(image);
  // The bytes after the status register come from the kept memory whether or not a time has been
  // written; the time registers stay the chip's own until one has.
  std::memcpy(image + kRtcStatusRegister + 1, ct.chip.memory + kRtcStatusRegister + 1,
              kRtcImageSize - kRtcStatusRegister - 1);
  if (!ct.chip.set) return;
  // Ticks are milliseconds. The unsigned subtraction still gives the right difference when the
  // tick counter wraps once between the write and this read.
  encode(chipTimeOf(ct.chip.setSeconds + (osTicks() - ct.chip.setAtTick) / 1000), image);
  image[kRtcStatusRegister] |= kRtcTimeValid;
}

void RtcMemoryRead(int address, void* buffer, int length) {
  if (!buffer || !inMemory(address, length)) return;
  std::memcpy(buffer, ct.chip.memory + address, static_cast<std::size_t>(length));
}

void RtcMemoryWrite(int address, const void* buffer, int length) {
  if (!buffer || !inMemory(address, length)) return;
  std::memcpy(ct.chip.memory + address, buffer, static_cast<std::size_t>(length));
}

// ================================================================ date and time

void RtcWriteDateTime(const RtcDateTime& time) {
  // Only the last two digits of the year are kept, 2024 as 24, and reading adds 2000 again. An
  // out-of-range field leaves the running time and its validity unchanged.
  const ChipTime t{time.year % 100, time.month, time.day, time.hour, time.minute, time.second};
  // The chip takes only a whole valid date and time.
  if (!inRange(t)) return;
  ct.chip.set = true;
  ct.chip.setSeconds = secondsOf(t);
  ct.chip.setAtTick = osTicks();
  ct.clockValid = 1;
}

void RtcReadDateTime(RtcDateTime* out) {
  if (!out) return;
  uint8_t image[kRtcImageSize];
  RtcReadRegisterFile(image);
  ChipTime t;
  const bool chipTime = decode(image, &t);
  // Needs both the chip's valid flag and registers that decode. This is set before GPS is
  // consulted; a GPS time accepted below sets it to 1 again through RtcWriteDateTime.
  ct.clockValid = (image[kRtcStatusRegister] & kRtcTimeValid) && chipTime ? 1 : 0;
  if (GetCommonData(CD_GPS, kCtimeReader) && ct.gps.timeValid()) {
    out->second = ct.gps.u8(GpsData::kSecond);
    out->minute = ct.gps.u8(GpsData::kMinute);
    out->hour = ct.gps.u8(GpsData::kHour);
    out->year = ct.gps.u16(GpsData::kYear);
    out->day = ct.gps.u8(GpsData::kDay);
    out->month = ct.gps.u8(GpsData::kMonth);
    out->source = kTimeSourceGps;
    RtcWriteDateTime(*out);
  } else if (ct.clockValid) {
    out->second = static_cast<uint8_t>(t.second);
    out->minute = static_cast<uint8_t>(t.minute);
    out->hour = static_cast<uint8_t>(t.hour);
    out->day = static_cast<uint8_t>(t.day);
    out->month = static_cast<uint8_t>(t.month);
    out->year = static_cast<uint16_t>(2000 + t.year2);
    out->source = kTimeSourceRtc;
  } else {
    // The date and time fields are left untouched here, so callers must check `source` before they
    // use them.
    out->source = kTimeSourceNone;
  }
}

uint32_t RtcClockValid() { return ct.clockValid; }

// ================================================================ start-up

void CtimeReset() { ct = Ctime{}; }

// The semaphore and the GPS access are set up before the task that uses them is created. A failure
// is reported at each step.
void CtimeInit() {
  Status st = OS_SUCCESS;
  ct.semaphore = osSemCreate("CTIME", 1, OS_FIFO, &st);
  if (st != OS_SUCCESS) errReport(1, 0, "F000", "ctime", __LINE__, "Unable to create ctime semaphore.");
  if (!AccessCommonData(CD_GPS, kCtimeReader, ct.gps.b))
    errReport(1, 0, "F000", "ctime", __LINE__, "Unable to access shared GPS data");
  if (osTaskCreate("CTIME", CtimeTask, kCtimeTaskId, 200) != OS_SUCCESS)
    errReport(1, 0, "F000", "ctime", __LINE__, "Cannot create GPS Receive Task");
}

// ================================================================ power-up statistics

uint32_t PowerupHistoryCode(const RtcDateTime& t) {
  const uint32_t days = (static_cast<uint32_t>(t.year % 100) * 12 + t.month) * 31 + t.day;
  return days * 86400u + t.hour * 3600u + t.minute * 60u + t.second - 5u;
}

namespace {

// Waits until the semaphore is free. After a failure the callers still do their work but skip
// release(), since they do not hold it.
bool obtain() {
  if (osSemObtain(ct.semaphore, OS_SUSPEND) == OS_SUCCESS) return true;
  errReport(1, 0, "F000", "ctime", __LINE__, "Unable to obtain ctime semaphore.");
  return false;
}
void release() {
  if (osSemRelease(ct.semaphore) != OS_SUCCESS)
    errReport(1, 0, "F000", "ctime", __LINE__, "Unable to release ctime semaphore.");
}

void appendf(std::string& s, const char* format, ...) __attribute__((format(printf, 2, 3)));
// One call adds at most 127 characters; longer text is cut.
void appendf(std::string& s, const char* format, ...) {
  char line[128];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  s += line;
}

// A history entry back into its fields (an empty entry gives zeros).
struct Decoded {
  int yy, month, day, hour, minute, second;
};
// Undoes PowerupHistoryCode. Day 31 and month 12 leave a remainder of 0 and carry one into the
// next unit, which has to be taken back. For 2024-12-31 the day number is 9331: remainder 0 gives
// day 31 and 301 - 1 = 300, then remainder 0 gives month 12 and 25 - 1 = 24.
Decoded decodeHistory(uint32_t code) {
  if (code == 0) return {};
  const uint32_t v = code + 5;
  const uint32_t inDay = v % 86400;
  uint32_t x = v / 86400;  // (yy * 12 + month) * 31 + day
  Decoded d{};
  d.day = static_cast<int>(x % 31);
  x /= 31;
  if (d.day == 0 && x > 0) {  // day 31
    d.day = 31;
    --x;
  }
  d.month = static_cast<int>(x % 12);
  x /= 12;
  if (d.month == 0 && x > 0) {  // December
    d.month = 12;
    --x;
  }
  d.yy = static_cast<int>(x % 100);
  d.hour = static_cast<int>(inDay / 3600);
  d.minute = static_cast<int>(inDay / 60 % 60);
  d.second = static_cast<int>(inDay % 60);
  return d;
}

}  // namespace

std::string PowerupStats(int clear) {
  std::string out;
  if (clear) {
    const bool held = obtain();
    const uint8_t zeros[4 * kHistoryEntries] = {};
    E2PromWrite(zeros, POWERUP_COUNT);
    E2PromWrite(zeros, POWERUP_TIME);
    E2PromWrite(zeros, POWERUP_HISTORY);
    // The running counters and the pending seconds are cleared along with E2PROM; otherwise the
    // next save would bring the old total back.
    ct.operating = 0;
    ct.stored = 0;
    RtcMemoryWrite(kRtcPendingSeconds, zeros, 4);
    if (held) release();
    out = "Powerup history cleared.\r\n";
  } else {
    bool ok;
    const uint32_t count = readU32Element(POWERUP_COUNT, &ok);
    // This is the saved total, without the seconds counted since the last save. A value of 90061
    // prints as 1 Days, 1:01:01.
    const uint32_t time = readU32Element(POWERUP_TIME, &ok);
    uint8_t history[4 * kHistoryEntries] = {};
    if (E2PromRead(history, POWERUP_HISTORY) != 0) std::memset(history, 0, sizeof history);
    out = "Power-up Statistics:\r\n";
    appendf(out, "   Count:  %d\r\n", static_cast<int>(count));
    appendf(out, "   Time:  %d Days, %d:%02d:%02d (H:MM:SS)\r\n", static_cast<int>(time / 86400),
            static_cast<int>(time / 3600 % 24), static_cast<int>(time / 60 % 60), static_cast<int>(time % 60));
    out += "   History (YY/MM/DD HH:MM:SS):  \r\n";
    for (int i = 0; i < kHistoryEntries; ++i) {
      const Decoded d = decodeHistory(rdU32(history, static_cast<uint32_t>(4 * i)));
      appendf(out, "            %02d/%02d/%02d %02d:%02d:%02d\r\n", d.yy, d.month, d.day, d.hour, d.minute,
              d.second);
    }
  }
  cliPuts(out.c_str());
  return out;
}

// ================================================================ the task

void CtimeTaskStart() {
  RtcDateTime now;
  RtcReadDateTime(&now);
  bool ok;
  const uint32_t count = readU32Element(POWERUP_COUNT, &ok) + 1;
  writeU32Element(POWERUP_COUNT, count);
  uint32_t stored = readU32Element(POWERUP_TIME, &ok);
  if (!ok) writeU32Element(POWERUP_TIME, 0);
  uint8_t pending[4] = {};
  RtcMemoryRead(kRtcPendingSeconds, pending, 4);
  ct.stored = stored;
  // Adds the seconds that had not reached E2PROM before power was lost, and the 5 that the task
  // slept. With 600 stored and 45 pending, counting resumes at 650. `stored` stays at 600, so the
  // next pending value still includes the old 45.
  ct.operating = stored + rdU32(pending, 0) + 5;
  ct.secondsRun = 0;
  uint8_t history[4 * kHistoryEntries] = {};
  if (E2PromRead(history, POWERUP_HISTORY) != 0) std::memset(history, 0, sizeof history);
  // Without a known time no history entry is made, though the power-up has been counted.
  if (now.source != kTimeSourceNone) {
    // The newest entry comes first; the shift drops the oldest. The two ranges overlap, hence
    // memmove.
    std::memmove(history + 4, history, 4 * (kHistoryEntries - 1));
    wrU32(history, 0, PowerupHistoryCode(now));
    E2PromWrite(history, POWERUP_HISTORY);
  }
}

void CtimeTaskSecond() {
  const bool held = obtain();
  ++ct.operating;
  ++ct.secondsRun;
  // The total is saved before the pending part is written. In the reverse order second 600 would
  // leave the pending seconds beside a total that already holds them, and the next start would add
  // them twice.
  if (ct.secondsRun % kSaveEverySeconds == 0) {
    writeU32Element(POWERUP_TIME, ct.operating);
    ct.stored = ct.operating;
    RtcDateTime now;
    // Called for its effect, not its result: it sets the chip from GPS when GPS time is valid and
    // refreshes the clock's validity.
    RtcReadDateTime(&now);
  }
  if (ct.secondsRun % kPendingEverySeconds == 0) {
    uint8_t pending[4];
    wrU32(pending, 0, ct.operating - ct.stored);
    RtcMemoryWrite(kRtcPendingSeconds, pending, 4);
  }
  if (held) release();
}

uint32_t CtimeOperatingSeconds() { return ct.operating; }

void CtimeTask() {
  // These 5 seconds are the ones PowerupHistoryCode subtracts and CtimeTaskStart adds; change all
  // three together.
  osSleep(5000);
  CtimeTaskStart();
  for (;;) {
    osSleep(1000);
    CtimeTaskSecond();
  }
}

}  // namespace rt
