/*
 * Receives altitude encoder messages, checks them and publishes the altitude in feet and metres
 * with a valid flag. Bytes pass from the device callback through a queue to the task, where
 * AltEncRxByte runs a three-state machine: find a start character, match the two-letter
 * identifier, collect up to the carriage return. A message of the right length is then evaluated,
 * which also raises or clears the out-of-range message. SerialPortSpeed stands apart from this
 * path and serves the carbon-monoxide link as well.
 */
#include "radios/altenc_link.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "runtime/cdts.h"
#include "runtime/cio.h"
#include "runtime/device_config.h"
#include "runtime/msg_slots.h"
#include "runtime/os.h"
#include "runtime/port/hw.h"
#include "runtime/sdl.h"
#include "ui/p_msg.h"

namespace radio {

namespace {

constexpr uint32_t kMsgWaitMs = 250;
// These three codes arrive in the altitude field in place of an altitude. All lie below kLowest,
// so the first two must be tested before the range check or they would raise the range message.
constexpr int32_t kHeaterNotReady = -9980;
constexpr int32_t kHardwareProblem = -9981;
constexpr int32_t kOutOfRangeReport = -9982;
constexpr int32_t kLowest = -1499;
constexpr int32_t kHighest = 50000;

struct Link {
  int variant = 0;  // 0 '#' "AL", 1 'R' "MS"
  int state = 0;
  uint8_t buffer[kAltEncMessageBytes] = {};
  size_t count = 0;
  // True while the range message stands; only an altitude within limits resets it, not a bad
  // checksum or a heater report.
  bool outOfRange = false;
  AltEncData data{};
  AltEncData store{};
};

Link link;

void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void trace(const char* format, ...) {
  char text[120];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  // The finished text is passed through "%s" so that a percent sign in it is not taken as a
  // format.
  rt::dbgTrace(1, "altenc", "altenc", 0, "%s", text);
}

void clear() {
  std::memset(link.buffer, 0, sizeof link.buffer);
  link.count = 0;
}

int hexDigit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The six characters of the altitude: a sign or digit, then digits. False when they are not a
// number, so that no altitude is made up from a garbled field.
bool altitudeOf(const uint8_t* p, int32_t* out) {
  // "-00250" gives -250 and "001500" gives 1500. Six digits reach at most 999999, so v cannot
  // overflow.
  int32_t sign = 1;
  size_t i = 0;
  if (p[0] == '+' || p[0] == '-') {
    sign = p[0] == '-' ? -1 : 1;
    i = 1;
  }
  int32_t v = 0;
  for (; i < 6; ++i) {
    if (p[i] < '0' || p[i] > '9') return false;
    v = v * 10 + (p[i] - '0');
  }
  *out = sign * v;
  return true;
}

// Clears only the flag; the feet and metres keep the last good altitude, so readers must check the
// flag first.
void invalid() { rt::wrU32(link.data.b, AltEncData::kValid, 0); }

void evaluate() {
  unsigned sum = '#';
  for (size_t i = 0; i < 13; ++i) sum += link.buffer[i];
  sum &= 0xFFu;
  const int hi = hexDigit(link.buffer[13]);
  const int lo = hexDigit(link.buffer[14]);
  // 0x100 cannot equal an 8-bit sum, so a character that is not an upper-case hex digit fails the
  // comparison below.
  const unsigned received = hi >= 0 && lo >= 0 ? static_cast<unsigned>(hi * 16 + lo) : 0x100u;
  int32_t altitude = 0;
  if (received != sum) {
    trace("Checksum Failure (%02X) (%02X)", sum, received & 0xFFu);
    invalid();
  } else if (!altitudeOf(link.buffer + 3, &altitude)) {
    trace("Altitude not readable");
    invalid();
  } else if (altitude == kHeaterNotReady) {
    invalid();
    trace("Heater not ready");
  } else if (altitude == kHardwareProblem) {
    invalid();
    trace("Possible Hardware Problem");
  } else if (altitude == kOutOfRangeReport || altitude < kLowest || altitude > kHighest) {
    invalid();
    if (!link.outOfRange) {
      ui::MsgPostSend(rt::SLOT_ALTITUDE_RANGE, ui::MSG_KIND_POPUP, ui::MSG_SET, "", "", "");
      link.outOfRange = true;
      trace("Altitude Out of Range");
    }
  } else {
    trace("Altitude: %d Ft", altitude);
    rt::wrU32(link.data.b, AltEncData::kValid, 1);
    rt::wrF32(link.data.b, AltEncData::kFeet, static_cast<float>(altitude));
    rt::wrF32(link.data.b, AltEncData::kMetres, static_cast<float>(altitude * 0.3048));
    if (link.outOfRange) {
      ui::MsgPostSend(rt::SLOT_ALTITUDE_RANGE, ui::MSG_KIND_POPUP, ui::MSG_CLEAR, "", "", "");
      link.outOfRange = false;
    }
  }
  // Published after failures too, so that readers see the cleared flag.
  rt::UpdateCommonData(rt::CD_ALTENC);
}

int receive(const uint8_t* bytes, int count, int) {
  for (int i = 0; i < count; ++i) {
    const rt::QWord word = bytes[i];
    if (rt::osQueueSend(kAltEncQueue, &word, 1, rt::OS_NO_SUSPEND) != rt::OS_SUCCESS)
      rt::errReport(1, 0, "F000", "altenc", __LINE__, "Cannot post to Altitude Encoder Receive Queue");
  }
  return 0;
}

}  // namespace

void SerialPortSpeed(const char* device) {
  const auto port = rt::DeviceConfigFieldNumber(device, "Port");
  // Only ports 9 and 10 have their speed set here; other devices are left as they are.
  if (!port || (*port != 9 && *port != 10)) return;
  const auto baud = rt::DeviceConfigFieldNumber(device, "Baud");
  const auto address = rt::DeviceConfigFieldNumber(device, "IOAddr");
  if (!baud || *baud <= 0 || !address) return;  // no speed to divide by: leave the port alone
  rt::ioWriteByte(static_cast<uint16_t>(*address), 0);
  // 9600 baud gives 4 + 127 = 131 and 38400 gives 128. At 300 baud the result is 255, the largest
  // that fits the byte.
  rt::ioWriteByte(static_cast<uint16_t>(*address), static_cast<uint8_t>(38400 / *baud + 127));
}

void AltEncReset() { link = Link{}; }

const AltEncData& AltEncPublished() { return link.data; }
bool AltEncOutOfRange() { return link.outOfRange; }

void AltEncInit() {
  if (rt::osQueueCreate("ALTENC", kAltEncQueue, 1024, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY) != rt::OS_SUCCESS)
    rt::errReport(1, 0, "F000", "altenc", __LINE__, "Cannot create Altitude Encoder Receive Queue");
  rt::CioStatus status = rt::CIO_OK;
  const rt::CioHandle device = rt::cioOpen("ALTENC", AltEncRxCallback, &status);
  const bool open = device != rt::kCioNoHandle && status == rt::CIO_OK;
  if (!open) rt::errReport(1, 0, "F000", "altenc", __LINE__, "Cannot open ALTENC COM port");
  SerialPortSpeed("ALTENC");
  if (rt::osTaskCreate("ALTENC_RX_TASK", AltEncRxTask, kAltEncTaskId, kAltEncTaskPriority) != rt::OS_SUCCESS)
    rt::errReport(1, 0, "F000", "altenc", __LINE__, "Cannot create Altitude Encoder Receive Task");
  // A port that did not open is still shared, with a timeout of 0, and the item starts out
  // published as not valid.
  rt::ShareCommonData(rt::CD_ALTENC, link.data.b, link.store.b, AltEncData::kBytes, open ? kAltEncTimeoutMs : 0);
  invalid();
  rt::UpdateCommonData(rt::CD_ALTENC);
}

int AltEncRxCallback(const uint8_t* bytes, int count, int unused) { return receive(bytes, count, unused); }

void AltEncRxTask() {
  // No byte is handled until the process queue can be queried; those received meanwhile wait in
  // this link's own queue.
  while (rt::osQueueInfo(nullptr, rt::processQueue(rt::kMsgProcess), nullptr) != rt::OS_SUCCESS)
    rt::osSleep(kMsgWaitMs);
  for (;;) {
    rt::QWord word = 0;
    if (rt::osQueueReceive(kAltEncQueue, 1, &word, rt::OS_SUSPEND) != rt::OS_SUCCESS) {
      rt::errReport(1, 0, "F000", "altenc", __LINE__, "Altitude Encoder queue receive error");
      continue;
    }
    AltEncRxByte(static_cast<uint8_t>(word));
  }
}

void AltEncRxByte(uint8_t byte) {
  byte &= 0x7Fu;
  switch (link.state) {
    case 0:
      if (byte == '#' || byte == 'R') {
        link.variant = byte == '#' ? 0 : 1;
        clear();
        link.state = 1;
      }
      break;
    case 1:
      link.buffer[link.count++] = byte;
      if (link.count == 2) {
        const char* id = link.variant == 0 ? "AL" : "MS";
        // The identifier stays in the buffer, so collection goes on at index 2 and the checksum
        // covers it. On a mismatch both bytes are dropped without being looked at as a new start.
        link.state = std::memcmp(link.buffer, id, 2) == 0 ? 2 : 0;
      }
      break;
    default:
      if (byte == '\r') {
        // A message cut short is dropped here without touching the published altitude; one that
        // runs too long is dropped below at the first byte that no longer fits.
        if (link.count == kAltEncMessageBytes) evaluate();
        clear();
        link.state = 0;
      } else if (link.count < kAltEncMessageBytes) {
        link.buffer[link.count++] = byte;
      } else {
        clear();
        link.state = 0;
      }
      break;
  }
}

}  // namespace radio
