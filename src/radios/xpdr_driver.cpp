/*
 * Drives a transponder over one of two protocols, text messages or DLE-framed binary ones, and
 * keeps its last known state in a shared record. Received bytes go from XpdrRxCallback through a
 * queue to XpdrRxTask, which assembles and checks frames and updates the record. Outgoing frames
 * go to the port while this unit owns it, otherwise to the cross-link hook. All of this works on
 * drv, and XpdrInit must run first because the device that opens decides the protocol. Text writes
 * through writeText also need XpdrEnableText.
 */
#include "radios/xpdr_driver.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "radios/xpdr_relay.h"
#include "runtime/cdts.h"
#include "runtime/cio.h"
#include "runtime/crc32.h"
#include "runtime/e2prom.h"
#include "runtime/msg_slots.h"
#include "runtime/os.h"
#include "runtime/port/hw.h"
#include "runtime/sdl.h"
#include "runtime/signal_ids.h"
#include "ui/p_msg.h"

namespace radio {

// Receives the frames a unit without the port cannot write itself, and the answers that relay
// passes on. While it is null those frames are dropped.
void (*XpdrCrossLinkWriteHook)(const uint8_t*, size_t) = nullptr;
void (*XpdrMasterCheckHook)() = nullptr;

namespace {

constexpr uint8_t DLE = 0x10, ETX = 0x03;
constexpr uint64_t kAltitudeTimeoutMs = 2000;
// Holds the longest frame: each data byte may be doubled, and start, id, length, a doubled
// checksum and the two end bytes add 7 more.
constexpr size_t kFrameCapacity = 2 * kTkrMaxData + 16;

// XpdrDriverReset replaces this as a whole, so a new field needs a default that suits a fresh
// start.
struct Driver {
  int type = XPDR_TEXT;
  // owner is true from XpdrTakePort to XpdrReleasePort. unable is set by the first bad status and
  // cleared by a good one. textEnabled gates writeText.
  bool owner = false, unable = false, textEnabled = false;
  rt::CioHandle text = rt::kCioNoHandle, tkr = rt::kCioNoHandle;
  // Text receiver.
  uint8_t rx[kXpdrRxBufferBytes] = {};
  size_t rxCount = 0;
  // Frame receiver.
  int state = 0;
  uint8_t id = 0, length = 0, checksum = 0;
  uint8_t data[kTkrMaxData] = {};
  size_t count = 0;
  int escaped = 0;  // what a DLE in state 4 stands for: 0 data, 1 checksum
  // Bit 0 means a state message (50) was taken in, bit 1 that install data (58) came with an
  // acceptable address. TkrHandleMessage publishes only with both set.
  uint8_t completion = 0;
  // Lets the port owner adopt the next message 50; without it the owner answers that message with
  // its own state.
  bool awaitingState = false;
  // Messages 53 still to pass before kReply may be cleared; message 75 sets it to 10.
  int replyCountdown = 0;
  uint64_t lastAltitudeMs = 0;
  char serial[kSerialNumberBytes] = {};
  uint32_t random = 0;
  XpdrData data1{};
  XpdrData store{};
};

Driver drv;

void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void trace(const char* format, ...) {
  char text[160];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  // The finished text goes through "%s", so a percent sign in it is not formatted a second time.
  rt::dbgTrace(1, "xpdr", "xpdr", 0, "%s", text);
}

uint64_t nowMs() { return rt::osTicks(); }

int hexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Two hex characters; -1 when either is none.
int hexByte(const uint8_t* p) {
  const int hi = hexValue(p[0]), lo = hexValue(p[1]);
  return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

// A decimal field of `width` characters as "%Nd" reads it (leading blanks, a sign, digits); 0
// when it holds no number.
int decimalField(const uint8_t* p, size_t width) {
  char text[8] = {};
  // At most 7 characters are copied into the zeroed buffer, so atoi finds a terminator.
  std::memcpy(text, p, width < sizeof text ? width : sizeof text - 1);
  return std::atoi(text);
}

void putHex(uint8_t value, uint8_t* out) {
  static const char kHex[] = "0123456789ABCDEF";
  out[0] = static_cast<uint8_t>(kHex[value >> 4]);
  out[1] = static_cast<uint8_t>(kHex[value & 15]);
}

void publish() { rt::UpdateCommonData(rt::CD_XPDR); }

uint8_t* rec() { return drv.data1.b; }

// Stores the altitude in both units with its flag; 1000 ft gives 304.8 m. Publishing is left to
// the caller.
void setAltitude(int32_t feet, bool valid) {
  rt::wrF32(rec(), XpdrData::kAltitudeFt, static_cast<float>(feet));
  rt::wrF32(rec(), XpdrData::kAltitudeM, static_cast<float>(feet * 0.3048));
  rt::wrU32(rec(), XpdrData::kAltitudeValid, valid ? 1 : 0);
}

// Packs the digits as a decimal number, not an octal one: '1','2','0','0' becomes 1200. Nothing is
// checked, so the caller must pass digit characters.
uint16_t squawkOf(const char digits[4]) {
  return static_cast<uint16_t>((digits[0] - '0') * 1000 + (digits[1] - '0') * 100 + (digits[2] - '0') * 10 +
                               (digits[3] - '0'));
}

// ---------------------------------------------------------------- writing
void writeText(const char* text) {
  // Text is dropped silently until a text port is open and textEnabled is set.
  if (drv.text == rt::kCioNoHandle || !drv.textEnabled) return;
  uint8_t frame[64];
  const size_t n = XpdrTextFrame(text, frame, sizeof frame);
  if (!n) return;
  if (drv.owner) {
    const rt::CioStatus st = rt::cioWrite(drv.text, frame, static_cast<uint32_t>(n));
    if (st != rt::CIO_OK) trace("Unable to write to xpdr:%u\r\n", st);
  } else if (XpdrCrossLinkWriteHook) {
    XpdrCrossLinkWriteHook(frame, n);
  }
}

void writeTkr(uint8_t id, const uint8_t* data, size_t length) {
  if (drv.tkr == rt::kCioNoHandle) return;
  uint8_t frame[kFrameCapacity];
  const size_t n = TkrFrameBuild(id, data, length, frame, sizeof frame);
  if (!n) return;
  if (drv.owner) {
    const rt::CioStatus st = rt::cioWrite(drv.tkr, frame, static_cast<uint32_t>(n));
    if (st != rt::CIO_OK) trace("Unable to write to TKR xpdr:%u\r\n", st);
  } else {
    // XpdrGtFrame adds 7 bytes around the frame, which the extra 8 cover.
    uint8_t gt[kFrameCapacity + 8];
    const size_t m = XpdrGtFrame(frame, n, gt, sizeof gt);
    if (m && XpdrCrossLinkWriteHook) XpdrCrossLinkWriteHook(gt, m);
  }
}

void request(uint8_t what) { writeTkr(9, &what, 1); }

// Message 32 (ident) and message 50 (state) from the stored values.
void sendState() {
  // The values come from the record, so a caller must store new ones there first, as XpdrSetMode
  // does.
  const uint8_t ident = rec()[XpdrData::kIdent] == 'I' ? 1 : 0;
  writeTkr(32, &ident, 1);
  const uint16_t squawk = rt::rdU16(rec(), XpdrData::kSquawk);
  const uint8_t mode = TkrModeCode(static_cast<char>(rec()[XpdrData::kMode]));
  uint8_t m[15] = {};
  // This type gets a 7-byte state without a flight ID. The others get 15 bytes, with the flight ID
  // from 2, the mode at 11 and the VFR code from 13.
  if (drv.type == XPDR_TKR32) {
    rt::wrU16(m, 0, squawk);
    m[2] = mode;
    m[3] = 8;
    writeTkr(50, m, 7);
    return;
  }
  rt::wrU16(m, 0, squawk);
  std::memcpy(m + 2, rec() + XpdrData::kFlightId, 8);
  m[10] = 0;
  m[11] = mode;
  m[12] = 0;
  rt::wrU16(m, 13, rt::rdU16(rec(), XpdrData::kVfrCode));
  writeTkr(50, m, 15);
}

// An answer of the transponder that the port owner hands to the other unit.
void relay(uint8_t id, const uint8_t* data, size_t length) {
  // Only the owner passes answers on. TkrHandleMessage also skips this for messages that were
  // themselves relayed, so they do not travel back.
  if (!drv.owner || !XpdrCrossLinkWriteHook) return;
  uint8_t gr[kTkrMaxData + 8];
  const size_t n = XpdrGrFrame(id, data, length, gr, sizeof gr);
  if (n) XpdrCrossLinkWriteHook(gr, n);
}

// ---------------------------------------------------------------- text messages
void statusBits(const uint8_t* p) {
  int d[4];
  for (int i = 0; i < 4; ++i) d[i] = hexValue(p[i]);
  // One bad hex digit drops the whole status, leaving the stored bytes and the unable flag as they
  // were.
  if (d[0] < 0 || d[1] < 0 || d[2] < 0 || d[3] < 0) return;
  // The top bit of the first digit is discarded: "F800" and "7800" both give 0x78 here.
  const uint8_t hi = static_cast<uint8_t>((d[0] & 7) << 4 | d[1]);
  const uint8_t lo = static_cast<uint8_t>(d[2] << 4 | d[3]);
  rec()[XpdrData::kStatusHi] = hi;
  rec()[XpdrData::kStatusLo] = lo;
  // Bits 3 to 6 must all be set for a good status. The first bad one sends "RS", and further bad
  // ones raise the popup until a good status clears the flag.
  if ((hi & 0x78) == 0x78) {
    drv.unable = false;
  } else if (!drv.unable) {
    writeText("RS");
    drv.unable = true;
  } else {
    ui::MsgPostSend(rt::SLOT_XPDR_UNABLE, ui::MSG_KIND_POPUP, ui::MSG_SET, "", "", "", rt::kXpdrProcess);
  }
}

// The shortest message of each id that its fields fit in (start character to CR).
size_t minimumLength(const uint8_t* m) {
  if (m[1] == 'A' && m[2] == 'L') return 17;
  if (m[1] == 'M' && m[2] == 'D') return 15;
  if (m[1] == 'C' && m[2] == '1') return 14;
  if ((m[1] == 'S' && m[2] == 'S') || (m[1] == 'R' && m[2] == 'C')) return 11;
  return 6;
}

// ---------------------------------------------------------------- TKR messages
void stateMessage(const uint8_t* d, size_t length) {
  uint16_t squawk = 0, vfr = 0;
  uint8_t mode = 0, vfrFlag = 0;
  if (drv.type == XPDR_TKR32) {
    if (length < 7) return;
    squawk = rt::rdU16(d, 0);
    mode = d[2];
    vfrFlag = d[4];
    vfr = rt::rdU16(d, 5);
  } else {
    if (length < 15) return;
    std::memcpy(rec() + XpdrData::kFlightId, d + 2, 9);
    rec()[XpdrData::kFlightId + 8] = 0;
    squawk = rt::rdU16(d, 0);
    mode = d[11];
    vfrFlag = d[12];
    vfr = rt::rdU16(d, 13);
  }
  // The received state is adopted when it was asked for, when this unit does not own the port, or
  // for TKR32. Otherwise the owner's values stand and are sent back.
  if (drv.type == XPDR_TKR32 || drv.awaitingState || !drv.owner) {
    rec()[XpdrData::kMode] = static_cast<uint8_t>(TkrModeChar(mode));
    rt::wrU16(rec(), XpdrData::kVfrCode, vfr);
    // A nonzero flag puts the VFR code in the squawk field, so readers of the record find the code
    // in use there.
    rt::wrU16(rec(), XpdrData::kSquawk, vfrFlag ? vfr : squawk);
  } else {
    sendState();  // the owner did not ask: the transponder is told the unit's state
  }
  drv.completion |= 1;
  drv.awaitingState = false;
  char flight[9] = {};
  std::memcpy(flight, rec() + XpdrData::kFlightId, 8);
  trace("[50] State Rcvd: Mode:%c, Squawk:%04d VFR:%d FlightID:%s", rec()[XpdrData::kMode],
        rt::rdU16(rec(), XpdrData::kSquawk), vfrFlag, flight);
}

}  // namespace

// ---------------------------------------------------------------- wire formats
size_t XpdrTextFrame(const char* text, uint8_t* out, size_t capacity) {
  // Builds '#', the text, two hex digits and CR, and returns 0 if that does not fit. The checksum
  // is the low byte of the sum from '#' to the end of the text: "SW" adds up to 0xCD and gives
  // "#SWCD" plus CR.
  const size_t n = std::strlen(text);
  if (capacity < n + 4) return 0;
  out[0] = '#';
  std::memcpy(out + 1, text, n);
  unsigned sum = 0;
  for (size_t i = 0; i <= n; ++i) sum += out[i];
  putHex(static_cast<uint8_t>(sum), out + n + 1);
  out[n + 3] = '\r';
  return n + 4;
}

// Builds DLE, id, length, data, checksum, DLE, ETX and returns the size, or 0 if the data is too
// long or the frame does not fit. Id 9 with the single byte 0x32 gives 10 09 01 32 C4 10 03.
size_t TkrFrameBuild(uint8_t id, const uint8_t* data, size_t length, uint8_t* out, size_t capacity) {
  if (length > kTkrMaxData) return 0;
  size_t n = 0;
  // Counts on past the capacity without writing, so one test at the end detects an overflow.
  auto put = [&](uint8_t b) {
    if (n < capacity) out[n] = b;
    ++n;
  };
  put(DLE);
  put(id);
  put(static_cast<uint8_t>(length));
  unsigned sum = id + static_cast<unsigned>(length);
  for (size_t i = 0; i < length; ++i) {
    put(data[i]);
    // A data byte equal to DLE is doubled so that the receiver does not take it for the end of the
    // frame. The sum and the length count it once.
    if (data[i] == DLE) put(DLE);
    sum += data[i];
  }
  // The two's complement makes id, length, data and checksum add up to 0 modulo 256: 9 + 1 + 0x32
  // is 0x3C, so the checksum is 0xC4.
  const uint8_t checksum = static_cast<uint8_t>(-sum);
  put(checksum);
  if (checksum == DLE) put(DLE);
  put(DLE);
  put(ETX);
  return n <= capacity ? n : 0;
}

// Wraps a complete TKR frame for the cross-link. The length byte counts what follows it, the
// frame, two hex digits and CR: a 7-byte frame gives 10 there and 14 bytes in all. A count above
// 255 returns 0.
size_t XpdrGtFrame(const uint8_t* frame, size_t length, uint8_t* out, size_t capacity) {
  if (length + 7 > capacity || length + 3 > 0xFF) return 0;
  out[0] = '*';
  out[1] = 'G';
  out[2] = 'T';
  out[3] = static_cast<uint8_t>(length + 3);
  std::memcpy(out + 4, frame, length);
  unsigned sum = 0;
  for (size_t i = 0; i < length + 4; ++i) sum += out[i];
  putHex(static_cast<uint8_t>(sum), out + length + 4);
  out[length + 6] = '\r';
  return length + 7;
}

// Works like XpdrGtFrame but carries a bare message instead of a DLE frame. The length byte is one
// higher because it also counts the id.
size_t XpdrGrFrame(uint8_t id, const uint8_t* data, size_t length, uint8_t* out, size_t capacity) {
  if (length + 8 > capacity || length + 4 > 0xFF) return 0;
  out[0] = '*';
  out[1] = 'G';
  out[2] = 'R';
  out[3] = static_cast<uint8_t>(length + 4);
  out[4] = id;
  if (length) std::memcpy(out + 5, data, length);
  unsigned sum = 0;
  for (size_t i = 0; i < length + 5; ++i) sum += out[i];
  putHex(static_cast<uint8_t>(sum), out + length + 5);
  out[length + 7] = '\r';
  return length + 8;
}

// Decodes the 500 ft step from bits 4 to 11 and the 100 ft part from bits 0 to 2. An impossible
// pattern returns -10000, which the caller must treat as invalid.
int32_t gillhamToFeet(uint16_t v) {
  static const int kT[16] = {-1, -1, 8, 7, 0, 5, 9, 6, 2, 3, -1, -1, 1, 4, -1, -1};
  const unsigned g = (v >> 4) & 0xFFu;
  const unsigned c = v & 7u;
  // The parity of the Gray code picks one of two table entries for each 100 ft code, since the 100
  // ft sequence runs the other way in every second 500 ft step.
  const unsigned p = static_cast<unsigned>(__builtin_popcount(g)) & 1u;
  unsigned f = 0;
  for (unsigned x = g; x; x >>= 1) f ^= x;  // Gray code to binary
  // With g = 1 and c = 1, f is 1 and the parity 1, so entry 3 gives 7 and the result is 700 + 500
  // - 1500 = -300 ft.
  const int h = kT[c * 2 + p];
  const int32_t F = static_cast<int32_t>(f);
  if (h == -1) return -10000;
  if (h <= 2) return h * 100 + F * 500 - 1000;
  // These two values need a lower offset: g = 3 and c = 1 give f = 2 and h = 8, so 800 + 1000 -
  // 2000 = -200 ft. Below step 2 they are refused.
  if (h == 8 || h == 9) return F >= 2 ? h * 100 + F * 500 - 2000 : -10000;
  return h * 100 + F * 500 - 1500;
}

// Any character other than A, C or O is sent as 3, and TkrModeChar reads any code above 2 as 'G'.
uint8_t TkrModeCode(char mode) { return mode == 'A' ? 0 : mode == 'C' ? 1 : mode == 'O' ? 2 : 3; }
char TkrModeChar(uint8_t code) { return code == 0 ? 'A' : code == 1 ? 'C' : code == 2 ? 'O' : 'G'; }

// ---------------------------------------------------------------- operations
int XpdrInit(int* type) {
  // Returns 1 once a device has opened and 0 if none does; type may be null. The altitude counts
  // as invalid until a message brings one.
  drv.unable = drv.owner = drv.textEnabled = false;
  rt::wrU32(rec(), XpdrData::kAltitudeValid, 0);
  uint8_t serial[kSerialNumberBytes];
  const int err = rt::E2PromRead(serial, rt::SERIAL_NUMBER);
  if (err != 0) {
    trace("Unable to read serial number, using default 0, err:%d.\r\n", err);
    std::memset(drv.serial, '0', sizeof drv.serial);
  } else {
    std::memcpy(drv.serial, serial, sizeof drv.serial);
  }
  // Seeds the generator from characters 5 to 9 of the serial number, stopping at the first that is
  // no digit.
  drv.random = 0;
  for (int i = 5; i < 10 && drv.serial[i] >= '0' && drv.serial[i] <= '9'; ++i)
    drv.random = drv.random * 10 + static_cast<uint32_t>(drv.serial[i] - '0');
  // The queue has to exist before cioOpen hands out XpdrRxCallback, which posts each received byte
  // to it.
  if (rt::osQueueCreate("XPDR", kXpdrQueue, 1024, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY) != rt::OS_SUCCESS)
    trace("Cannot create XPDR Queue");
  rt::ShareCommonData(rt::CD_XPDR, drv.data1.b, drv.store.b, XpdrData::kBytes, kXpdrTimeoutMs);
  drv.rxCount = 0;
  std::memset(drv.rx, 0, sizeof drv.rx);
  // The index of the first device that opens becomes the type, so this order must match the XPDR_
  // type values.
  static const char* const kDevices[] = {"XPDR", "TKR33", "TKR33_TIS", "TKR32"};
  int found = -1;
  rt::CioStatus status = rt::CIO_OK;
  for (int t = 0; t < 4 && found < 0; ++t) {
    status = rt::CIO_OK;
    const rt::CioHandle h = rt::cioOpen(kDevices[t], XpdrRxCallback, &status);
    if (h != rt::kCioNoHandle && status == rt::CIO_OK) {
      found = t;
      (t == 0 ? drv.text : drv.tkr) = h;
    }
  }
  if (found < 0) {
    trace("XPDR: open error %u handle:%08X", status, rt::kCioNoHandle);
    return 0;
  }
  drv.type = found;
  // TKR32 starts with the install bit set, so its state message alone is enough for publishing to
  // begin.
  drv.completion = found == XPDR_TKR32 ? 2 : 0;
  if (type) *type = found;
  if (rt::osTaskCreate("xpdr", XpdrRxTask, kXpdrTaskId, kXpdrTaskPriority) != rt::OS_SUCCESS)
    trace("Cannot create xpdr Task");
  if (found == XPDR_TEXT) {
    // writeText needs this flag and the port for the one start-up message. Both are given up again
    // afterwards, so later text waits for XpdrEnableText.
    drv.textEnabled = true;
    char digits[4];
    XpdrLoadSquawk(digits);
    // The wait is 0 to 999 and comes from the serial number, so units with different serial
    // numbers usually take the port at different moments.
    rt::osSleep(XpdrNextRandom() % 1000);
    XpdrTakePort();
    XpdrSetMode('O', '-', digits);
    drv.textEnabled = false;
    XpdrReleasePort();
    trace("Sent TIRA Squawk: %d\r\n", squawkOf(digits));
  }
  return 1;
}

// The record is written first because sendState reads its values from there. Returns the squawk as
// a decimal number.
uint16_t XpdrSetMode(char mode, char ident, const char digits[4]) {
  const uint16_t squawk = squawkOf(digits);
  rec()[XpdrData::kMode] = static_cast<uint8_t>(mode);
  rec()[XpdrData::kIdent] = static_cast<uint8_t>(ident);
  rt::wrU16(rec(), XpdrData::kSquawk, squawk);
  if (drv.type == XPDR_TEXT) {
    char text[16];
    std::snprintf(text, sizeof text, "MD %c,%c,%04u", mode, ident, squawk);
    writeText(text);
  } else {
    sendState();
  }
  return squawk;
}

// Sends the altitude cut to whole feet. On the binary protocol it also makes two requests and
// checks the age of the received altitude, so it must be called regularly for the timeout to work.
void XpdrSendAltitude(float feet) {
  const int32_t ft = static_cast<int32_t>(feet);
  if (drv.type == XPDR_TEXT) {
    char text[20];
    // The width of 6 includes the sign, so 1500 becomes "AL +01500T+00", the layout XpdrHandleText
    // reads.
    std::snprintf(text, sizeof text, "AL %+06dT+00", static_cast<int>(ft));
    writeText(text);
    return;
  }
  uint8_t m[5];
  // The invalid marker goes out as 0.0 with flag 0, so the marker itself is not sent as a height.
  const bool invalid = ft == kXpdrInvalidAltitude;
  rt::wrF32(m, 0, invalid ? 0.0f : static_cast<float>(ft * 0.3048));
  m[4] = invalid ? 0 : 1;
  writeTkr(73, m, 5);
  request(0x51);
  request(0x25);
  // Message 34 refreshes lastAltitudeMs. After 2000 ms without one the stored altitude loses its
  // valid flag, and this is published once because the flag is then already clear.
  if (rt::rdU32(rec(), XpdrData::kAltitudeValid) && nowMs() - drv.lastAltitudeMs >= kAltitudeTimeoutMs) {
    rt::wrU32(rec(), XpdrData::kAltitudeValid, 0);
    publish();
    trace("Alt timeout");
  }
}

void TkrSendSpeed(float metresPerSecond, uint8_t valid) {
  if (drv.type == XPDR_TEXT) return;
  uint8_t m[5];
  rt::wrF32(m, 0, metresPerSecond);
  m[4] = valid;
  writeTkr(74, m, 5);
}

// Reads exactly 8 characters, so a shorter ID must be padded by the caller. The two TKR33 types
// are told through a full state message; the others only get the record changed.
void XpdrSendFlightId(const char id[8]) {
  std::memcpy(rec() + XpdrData::kFlightId, id, 8);
  rec()[XpdrData::kFlightId + 8] = 0;
  if (drv.type == XPDR_TKR33 || drv.type == XPDR_TKR33_TIS) {
    uint8_t m[15] = {};
    rt::wrU16(m, 0, rt::rdU16(rec(), XpdrData::kSquawk));
    std::memcpy(m + 2, id, 8);
    m[11] = TkrModeCode(static_cast<char>(rec()[XpdrData::kMode]));
    rt::wrU16(m, 13, rt::rdU16(rec(), XpdrData::kVfrCode));
    writeTkr(50, m, 15);
  }
  // With the state bit cleared, the next handled message requests the state again, and publishing
  // from TkrHandleMessage pauses until the answer arrives.
  drv.completion &= static_cast<uint8_t>(~1u);
}

void XpdrRequestState() {
  if (drv.type != XPDR_TEXT) request(0x32);
}

void XpdrRequestVersion() {
  if (drv.type == XPDR_TEXT) writeText("SW");
  else writeTkr(254, nullptr, 0);
}

void XpdrTrafficReq5F() {
  if (drv.type == XPDR_TKR33_TIS) request(0x5F);
}

void XpdrTrafficReq60() {
  if (drv.type != XPDR_TEXT) request(0x60);
}

// Writes to the port directly instead of through writeText, so it works while textEnabled is still
// off. The wait before taking the port is a multiple of 15, at most 14985.
void XpdrSendInvalidAltitude() {
  if (drv.text == rt::kCioNoHandle) return;
  rt::osSleep((XpdrNextRandom() % 1000) * 15);
  XpdrTakePort();
  uint8_t frame[32];
  const size_t n = XpdrTextFrame("AL -09981T+00", frame, sizeof frame);
  const rt::CioStatus st = rt::cioWrite(drv.text, frame, static_cast<uint32_t>(n));
  if (st != rt::CIO_OK) trace("Unable to write to xpdr:%u\r\n", st);
  XpdrReleasePort();
}

void XpdrClearReplyCount() {
  rt::wrU16(rec(), XpdrData::kReplyCount, 0);
  publish();
}

// A stored squawk is a decimal number whose digits must each be 0 to 7. 45 gives "0045" and true;
// 1280 has an 8, so it gives "1200" and false.
bool XpdrFormatSquawk(uint16_t stored, char out[5]) {
  bool valid = stored <= 7777;
  for (uint16_t v = stored; valid && v; v /= 10)
    if (v % 10 > 7) valid = false;
  const unsigned code = valid ? stored : 1200u;
  out[0] = static_cast<char>('0' + code / 1000);
  out[1] = static_cast<char>('0' + code / 100 % 10);
  out[2] = static_cast<char>('0' + code / 10 % 10);
  out[3] = static_cast<char>('0' + code % 10);
  out[4] = 0;
  return valid;
}

void XpdrLoadSquawk(char digits[4]) {
  uint8_t raw[2] = {0xB0, 0x04};  // 1200 when the element cannot be read
  rt::E2PromRead(raw, rt::XPDR_SQUAWK);
  char text[5];
  XpdrFormatSquawk(rt::rdU16(raw, 0), text);
  // The caller gets four characters without a terminator.
  std::memcpy(digits, text, 4);
}

void XpdrSaveSquawk(const char digits[4]) {
  uint8_t raw[2];
  rt::wrU16(raw, 0, squawkOf(digits));
  const int st = rt::E2PromWrite(raw, rt::XPDR_SQUAWK);
  if (st != 0) trace("Unable to save xpdr squawk:%d\r\n", st);
}

uint8_t XpdrLoadAuto() {
  uint8_t v = 0;
  rt::E2PromRead(&v, rt::XPDR_AUTO);
  // Only a stored 1 means on; any other value reads as off.
  return v == 1 ? 1 : 0;
}

void XpdrSaveAuto(uint8_t on) {
  const uint8_t v = on ? 1 : 0;
  const int st = rt::E2PromWrite(&v, rt::XPDR_AUTO);
  if (st != 0) trace("Unable to save xpdr auto setting:%d\r\n", st);
}

// Edits the caller's digits without sending or saving them. Position 1 is the leftmost digit;
// position 0 or op 10 reloads all four from the record. Ops 0 to 7 set the digit, 11 and 12 step
// it.
void XpdrEditSquawkDigit(char digits[4], int position, int op) {
  if (position == 0 || op == 10) {
    char text[5];
    XpdrFormatSquawk(rt::rdU16(rec(), XpdrData::kSquawk), text);
    std::memcpy(digits, text, 4);
    return;
  }
  if (position < 1 || position > 4) return;
  char& d = digits[position - 1];
  if (op >= 0 && op <= 7) d = static_cast<char>('0' + op);
  else if (op == 11) d = d >= '7' ? '0' : static_cast<char>(d + 1);
  else if (op == 12) d = d <= '0' ? '7' : static_cast<char>(d - 1);
}

void XpdrEnableText() { drv.textEnabled = true; }

// Does nothing when the unit already owns the port. Otherwise it switches the discrete and sleeps,
// so the caller's first write comes after the pause.
void XpdrTakePort() {
  if (drv.owner) return;
  const rt::CioStatus st = rt::DiscreteWrite(kXpdrDiscrete, 1);
  if (st != rt::CIO_OK) trace("Discrete: open error %u handle:%08X", st, rt::kCioNoHandle);
  drv.owner = true;
  trace("Got OptoIso");
  rt::osSleep(100);
}

void XpdrReleasePort() {
  if (!drv.owner) return;
  // The pause comes before the discrete drops, giving bytes already written time to leave.
  rt::osSleep(50);
  rt::DiscreteWrite(kXpdrDiscrete, 0);
  drv.owner = false;
  trace("Released OptoIso");
}

// Chains the CRC of the serial number onto the previous value, so the same serial number and seed
// give the same sequence.
uint32_t XpdrNextRandom() {
  drv.random = rt::crc32(drv.random, drv.serial, sizeof drv.serial);
  return drv.random;
}

// ---------------------------------------------------------------- receiving
int XpdrRxCallback(const uint8_t* bytes, int count, int) {
  for (int i = 0; i < count; ++i) {
    // Each byte takes one queue element. The send does not wait, so a full queue loses the byte
    // and leaves a trace.
    const rt::QWord word = bytes[i];
    if (rt::osQueueSend(kXpdrQueue, &word, 1, rt::OS_NO_SUSPEND) != rt::OS_SUCCESS)
      trace("Cannot post to XPDR Receive Queue");
  }
  return 0;
}

void XpdrRxTask() {
  for (;;) {
    rt::QWord word = 0;
    if (rt::osQueueReceive(kXpdrQueue, 1, &word, rt::OS_SUSPEND) != rt::OS_SUCCESS) {
      trace(drv.type == XPDR_TEXT ? "XPDR queue receive error" : "Tkr XPDR queue receive error");
      continue;
    }
    XpdrRxByte(static_cast<uint8_t>(word));
  }
}

void XpdrRxByte(uint8_t byte) {
  if (drv.type == XPDR_TEXT) XpdrTextRxByte(byte);
  else TkrRxByte(byte);
}

// Collects from '#' or '^' to CR and skips anything between messages. A start character inside a
// message does not restart it.
void XpdrTextRxByte(uint8_t byte) {
  if (drv.rxCount == 0 && byte != '#' && byte != '^') return;
  drv.rx[drv.rxCount++] = byte;
  // A full buffer also ends the message, which keeps rxCount within rx; the checks below then
  // decide whether it is usable.
  if (byte != '\r' && drv.rxCount < kXpdrRxBufferBytes) return;
  const size_t n = drv.rxCount;
  drv.rxCount = 0;
  // The two characters before the last byte are the checksum of everything before them: a
  // message shorter than its id's fields is dropped before anything is read.
  if (n < 6 || n < minimumLength(drv.rx)) {
    trace("Short message: %u bytes", static_cast<unsigned>(n));
    return;
  }
  unsigned sum = 0;
  // Stops before the last three bytes, the two hex digits and the CR.
  for (size_t i = 0; i + 3 < n; ++i) sum += drv.rx[i];
  const int received = hexByte(drv.rx + n - 3);
  // Characters that are not hex give -1, which cannot equal a sum of 0 to 255, so they fail here
  // too.
  if (received != static_cast<int>(sum & 0xFF)) {
    trace("Checksum CALC:%02X != RCVD:%02X", sum & 0xFF, received < 0 ? 0 : received);
    return;
  }
  XpdrHandleText(drv.rx, n);
}

// The lengths are tested again because this can be called without XpdrTextRxByte. Messages that
// change the record, and AH, end in publish; setup, test and unknown ones return before it.
void XpdrHandleText(const uint8_t* m, size_t n) {
  if (n < 6 || n < minimumLength(m)) return;
  const char a = static_cast<char>(m[1]), b = static_cast<char>(m[2]);
  auto is = [&](const char* id) { return a == id[0] && b == id[1]; };
  if (is("AL")) {
    int32_t feet = decimalField(m + 5, 5);
    // The sign is a separate character before the five digits: "-09981" is read as 9981 and
    // becomes -9981, which marks a hardware problem and not a height.
    if (m[4] == '-') feet = -feet;
    if (feet == -9981) {
      trace("Possible Hardware Problem");
      setAltitude(feet, false);
    } else if (feet == -9982) {
      trace("Altitude Out of Range");
      setAltitude(feet, false);
    } else {
      setAltitude(feet, true);
    }
  } else if (is("MD")) {
    rec()[XpdrData::kMode] = m[4];
    rec()[XpdrData::kIdent] = m[6];
    rt::wrU16(rec(), XpdrData::kSquawk, static_cast<uint16_t>(decimalField(m + 8, 4)));
    const int reply = n >= 16 ? hexByte(m + 12) : 0;
    rec()[XpdrData::kReply] = static_cast<uint8_t>(reply < 0 ? 0 : reply);
  } else if (is("C1")) {
    rec()[XpdrData::kVersion] = static_cast<uint8_t>(decimalField(m + 4, 2));
    rec()[XpdrData::kVersion + 1] = static_cast<uint8_t>(decimalField(m + 6, 1));
    rec()[XpdrData::kVersion + 2] = static_cast<uint8_t>(decimalField(m + 8, 1));
    rec()[XpdrData::kVersion + 3] = static_cast<uint8_t>(decimalField(m + 9, 1));
    rec()[XpdrData::kVersionLetter] = m[10];
    char version[16];
    std::snprintf(version, sizeof version, "%d.%d", rec()[XpdrData::kVersion], rec()[XpdrData::kVersion + 1]);
    rt::setComponentVersion(8, version);
  } else if (is("SS")) {
    statusBits(m + 4);
  } else if (is("RC")) {
    rt::wrU16(rec(), XpdrData::kReplyCount, static_cast<uint16_t>(decimalField(m + 4, 4)));
  } else if (is("AH")) {
    trace("AH message");
  } else if (is("AD") || is("IP") || is("P1") || is("XS")) {
    trace("Setup/Test Mode Message %02X Unexpected.  XPDR Fail, Improper Configuration.", m[1]);
    ui::MsgPostSend(rt::SLOT_XPDR_UNABLE, ui::MSG_KIND_POPUP, ui::MSG_SET, "", "", "", rt::kXpdrProcess);
    return;
  } else {
    trace("Unknown Message ID %02X", m[1]);
    return;
  }
  publish();
}

// Takes a frame apart one byte at a time: 0 waits for DLE, 1 takes the id, 2 the length, 3 the
// data and checksum, 4 the byte after a DLE, 5 and 6 the closing DLE and ETX. Only a complete
// frame with a matching checksum reaches TkrHandleMessage.
void TkrRxByte(uint8_t c) {
  switch (drv.state) {
    case 0:
      if (c == DLE) drv.state = 1;
      return;
    case 1:
      drv.id = c;
      drv.state = 2;
      return;
    case 2:
      // The length byte is never doubled (only data bytes and the checksum are): a length of 16
      // is one 0x10.
      drv.count = 0;
      // Refusing a long length here keeps the data bytes within drv.data.
      if (c > kTkrMaxData) {
        drv.state = 0;
      } else {
        drv.length = c;
        drv.state = 3;
      }
      return;
    case 3:
      if (drv.count < drv.length) {
        if (c == DLE) {
          drv.escaped = 0;
          drv.state = 4;
        } else {
          drv.data[drv.count++] = c;
        }
      } else if (c == DLE) {
        drv.escaped = 1;
        drv.state = 4;
      } else {
        drv.checksum = c;
        drv.state = 5;
      }
      return;
    case 4:
      // A doubled DLE stands for one byte, so 10 10 stores a single 0x10, or makes 0x10 the
      // checksum once all data is in.
      if (c == DLE) {
        if (drv.escaped) {
          drv.checksum = DLE;
          drv.state = 5;
        } else {
          drv.data[drv.count++] = DLE;
          drv.state = 3;
        }
      } else if (c == ETX) {
        trace("ETX:Out of synch");
        drv.state = 0;
      } else {
        trace("TYPE?:Out of synch");
        // A lone DLE inside a frame is taken as the start of a new one, so this byte is already
        // its id and the length comes next.
        drv.id = c;
        drv.state = 2;
      }
      return;
    case 5:
      drv.state = c == DLE ? 6 : 0;
      return;
    default: {
      drv.state = 0;
      if (c != ETX) return;
      unsigned sum = drv.id + drv.length;
      for (size_t i = 0; i < drv.length; ++i) sum += drv.data[i];
      // Computed as in TkrFrameBuild, over the data after doubled bytes were reduced to one.
      const uint8_t calc = static_cast<uint8_t>(-sum);
      if (calc != drv.checksum) {
        trace("Checksum TKR CALC:%02X != RCVD:%02X", calc, drv.checksum);
        return;
      }
      TkrHandleMessage(drv.id, drv.data, drv.length, false);
      return;
    }
  }
}

// Copies 80 bytes behind the first 10 of a new signal and hands it to the traffic process. The
// caller must supply all 80; if no signal can be allocated the data is dropped.
void XpdrSendTraffic(const uint8_t* data80) {
  uint8_t* s = rt::g2s_alloc(10 + 80);
  if (!s) return;
  std::memcpy(s + 10, data80, 80);
  rt::g2s_output(rt::TR_XPDR, rt::kXpdrProcess, rt::kTrafProcess, s);
}

// Stores one checked message, then either publishes or asks for what is still missing. Short and
// unknown messages return early and do neither. relayed marks messages that must not go over the
// cross-link again.
void TkrHandleMessage(uint8_t id, const uint8_t* d, size_t length, bool relayed) {
  // The fields each message is read by; a shorter message is dropped.
  auto needs = [&](size_t bytes) {
    if (length >= bytes) return true;
    trace("Short TKR Message ID [%02d], size:%u", id, static_cast<unsigned>(length));
    return false;
  };
  switch (id) {
    case 34: {
      if (!needs(2)) return;
      const uint16_t w = rt::rdU16(d, 0);
      // Moves bits 3 to 9 up by one, because gillhamToFeet expects its step code from bit 4; the
      // low three bits stay.
      const int32_t feet = gillhamToFeet(static_cast<uint16_t>(((w & 0x3F8u) << 1) | (w & 7u)));
      setAltitude(feet, feet != -10000);
      drv.lastAltitudeMs = nowMs();
      break;
    }
    case 50:
      if (!needs(drv.type == XPDR_TKR32 ? 7 : 15)) return;
      stateMessage(d, length);
      if (!relayed) relay(id, d, length);
      break;
    case 53: {
      if (!needs(1)) return;
      // The byte is signed and counts in steps of 20: 0xFF subtracts 20, and a total below 0 is
      // held at 0.
      const int count = static_cast<int8_t>(d[0]);
      const int total = rt::rdU16(rec(), XpdrData::kReplyCount) + count * 20;
      rt::wrU16(rec(), XpdrData::kReplyCount, static_cast<uint16_t>(total < 0 ? 0 : total));
      // After a message 75, ten of these count down from 10 to 0 and the eleventh clears kReply.
      if (drv.replyCountdown == 0) rec()[XpdrData::kReply] = 0;
      else --drv.replyCountdown;
      break;
    }
    case 54: {
      if (!needs(10)) return;
      rec()[XpdrData::kIdent] = d[0] ? 'I' : '-';
      rec()[XpdrData::kMode] = static_cast<uint8_t>(TkrModeChar(d[3]));
      const uint16_t vfr = rt::rdU16(d, 7);
      rt::wrU16(rec(), XpdrData::kVfrCode, vfr);
      rt::wrU16(rec(), XpdrData::kSquawk, d[4] ? vfr : rt::rdU16(d, 5));
      std::memcpy(rec() + XpdrData::kModeStatus, d, 10);
      break;
    }
    case 58: {
      if (!needs(9)) return;
      std::memcpy(rec() + XpdrData::kInstall, d, 9);
      // The address is the low 24 bits. The three values refused here clear the install bit, so
      // the data is requested again.
      const uint32_t icao = rt::rdU32(d, 0) & 0xFFFFFFu;
      if (icao == 0 || icao == 0xFFFFFF || icao == 0xA00000) {
        trace("ICAO address error: %06x", icao);
        drv.completion &= static_cast<uint8_t>(~2u);
      } else {
        drv.completion |= 2;
      }
      if (!relayed) relay(id, d, length);
      break;
    }
    case 75:
      if (!needs(2)) return;
      rt::wrU16(rec(), XpdrData::kCrcData, rt::rdU16(d, 0));
      drv.replyCountdown = 10;
      rec()[XpdrData::kReply] = 1;
      trace("[75] CRC data received");
      if (!relayed) relay(id, d, length);
      break;
    case 140:
      if (!needs(80)) return;
      XpdrSendTraffic(d);
      break;
    case 255: {
      if (!needs(2)) return;
      const uint16_t v = rt::rdU16(d, 0);
      // The number holds both version parts: 305 is stored as 3 and 5.
      rec()[XpdrData::kVersion] = static_cast<uint8_t>(v / 100);
      rec()[XpdrData::kVersion + 1] = static_cast<uint8_t>(v % 100);
      char text[kTkrMaxData + 1] = {};
      // needs(2) keeps length - 2 from wrapping, and the zeroed extra byte ends the text.
      std::memcpy(text, d + 2, length - 2);
      rt::setComponentVersion(8, text);
      if (!relayed) relay(id, d, length);
      break;
    }
    default:
      trace("Unknown TKR Message ID [%02d], size:%u %u", id, static_cast<unsigned>(length), drv.state);
      return;
  }
  // Until both bits are set nothing is published from here, and each handled message repeats the
  // requests for the missing parts.
  if ((drv.completion & 3) == 3) {
    publish();
    return;
  }
  if (!(drv.completion & 1)) {
    request(0x32);
    drv.awaitingState = true;
    trace("Request Transp State:%d", drv.owner);
  }
  if (!(drv.completion & 2)) {
    request(0x40);
    trace("Request Install, Master:%d", drv.owner);
  }
}

// ---------------------------------------------------------------- state
const XpdrData& XpdrRecord() { return drv.data1; }
int XpdrTypeOf() { return drv.type; }
bool XpdrPortOwner() { return drv.owner; }
bool XpdrUnableToCommand() { return drv.unable; }
bool XpdrReplyCountdownRunning() { return drv.replyCountdown > 0; }

// For a caller that requests the state itself, so that the owner adopts the answer.
void XpdrAwaitState() { drv.awaitingState = true; }

// The cross-link's write is wired by the application once and kept across a new start.
void XpdrDriverReset() {
  // The defaults hold no device handle, so writes are dropped until XpdrInit opens one.
  drv = Driver{};
  XpdrMasterCheckHook = nullptr;
}

// Sends finished bytes as they are, without framing them or checking the owner. The result tells
// whether a device is open; a failed write is only traced.
bool XpdrPortWrite(const uint8_t* bytes, size_t length) {
  const bool text = drv.type == XPDR_TEXT;
  const rt::CioHandle h = text ? drv.text : drv.tkr;
  if (h == rt::kCioNoHandle) return false;
  const rt::CioStatus st = rt::cioWrite(h, bytes, static_cast<uint32_t>(length));
  if (st != rt::CIO_OK) trace(text ? "Unable to write to xpdr:%u\r\n" : "Unable to write to TKR xpdr:%u\r\n", st);
  return true;
}

bool XpdrPortOpen() { return (drv.type == XPDR_TEXT ? drv.text : drv.tkr) != rt::kCioNoHandle; }

}  // namespace radio
