/*
 * Receives, checks and publishes what the external NAV/COM radio reports, and carries the unit's
 * own sentences out to it. The device callback only queues bytes; the receive task takes them one
 * at a time and collects them in the shared `link` object until a line feed ends a sentence. A
 * sentence with a good checksum and the exact length for its id goes to the COM or the NAV parser,
 * which writes fields at fixed offsets and then usually publishes the whole item. NavCommInit has
 * to run first, since it creates the queue, opens both devices and registers the items. Outgoing
 * sentences take a separate path under a lock, and the serial DME has its own device.
 */
#include "radios/radio_link.h"

#include <cstdio>
#include <cstring>

#include "navigation/cdi_output.h"
#include "radios/radio_sentences.h"
#include "runtime/cdts.h"
#include "runtime/cio.h"
#include "runtime/msg_slots.h"
#include "runtime/port/hw.h"
#include "runtime/process_ids.h"
#include "ui/p_cdi.h"
#include "ui/p_msg.h"

namespace radio {

// The readers of NavRadioData find its fields where the link writes them.
static_assert(uint32_t{NavRadioData::kStatus1} == uint32_t{nav::NavRadioRecord::kLatDev});
// Both sides pass through uint32_t because the enumerators belong to two different enumeration
// types. Moving a field in one record without the other stops the build here.
static_assert(uint32_t{NavRadioData::kStatus2} == uint32_t{nav::NavRadioRecord::kVertDev});
static_assert(uint32_t{NavRadioData::kStatus3} == uint32_t{nav::NavRadioRecord::kFlags});
static_assert(uint32_t{NavRadioData::kV22Valid} == uint32_t{nav::NavRadioRecord::kValid});
static_assert(uint32_t{NavRadioData::kIdent} == uint32_t{nav::NavRadioRecord::kStationId});
static_assert(uint32_t{NavRadioData::kV22Value} == uint32_t{nav::NavRadioRecord::kObs});
static_assert(uint32_t{NavRadioData::kRadialValid} == uint32_t{nav::NavRadioRecord::kBearingValid});
static_assert(uint32_t{NavRadioData::kRadial} == uint32_t{nav::NavRadioRecord::kBearing});
static_assert(uint32_t{NavRadioData::kActive} == uint32_t{nav::NavRadioRecord::kActiveFreq});
static_assert(uint32_t{NavRadioData::kBytes} == uint32_t{nav::NavRadioRecord::kBytes});

namespace {

constexpr int kRxBufferBytes = 50;

struct NavRadioMsg {
  // `shown` mirrors the last post made for the slot, so a message is not posted again while it
  // stands. `lastTick` means something only while `shown` is true.
  bool shown = false;
  uint32_t lastTick = 0;
};

struct Link {
  uint8_t rx[kRxBufferBytes] = {};
  // Number of bytes held in `rx`, which is also the index where the next byte goes.
  int16_t count = 0;
  bool inSentence = false;
  // 'C' or 'V', taken from the sixth byte of the prefix; it picks the parser and the length table.
  char sentenceClass = 0;
  rt::CioHandle navComm = rt::kCioNoHandle;
  bool portOpen = false;
  uint32_t lock = 0;
  rt::CioHandle dme = rt::kCioNoHandle;
  // True until the first V28 sentence has tuned the DME to the radio's active frequency. Later
  // changes made by the unit tune it through SendNavActive.
  bool dmePending = true;
  NavRadioMsg msg[2];  // slots 28 and 29
  ComRadioData com{};
  ComRadioData comStore{};
  NavRadioData nav{};
  NavRadioData navStore{};
};

Link link;

constexpr uint32_t kHzPerMHz = 1000000u;

double mhzOf(uint32_t hz) { return hz / 1.0e6; }

uint32_t freqAt(const char* p) { return RadioFreqCodeHz(p[0], p[1]); }

// A run of characters read as a decimal number, as far as they are digits.
uint16_t decimal(const char* p, int count) {
  // Callers ask for at most four characters, so the result stays at or below 9999 and fits 16
  // bits. "090" gives 90, "12X" gives 12 and blanks give 0.
  unsigned v = 0;
  for (int i = 0; i < count && p[i] >= '0' && p[i] <= '9'; ++i) v = v * 10 + static_cast<unsigned>(p[i] - '0');
  return static_cast<uint16_t>(v);
}

// Gives -1 when either character is no digit. RadioIncomingFieldLength has no entry for -1, so
// such a sentence is refused by bodyFits.
int sentenceId(const char* body) {
  if (body[0] < '0' || body[0] > '9' || body[1] < '0' || body[1] > '9') return -1;
  return (body[0] - '0') * 10 + (body[1] - '0');
}

// True when `length` is exactly what the sentence's id needs.
bool bodyFits(char cls, const char* body, size_t length) {
  // The id takes two bytes, so a shorter body must be refused before sentenceId reads it.
  if (!body || length < 2) return false;
  const int n = RadioIncomingFieldLength(cls, sentenceId(body));
  // A field length of 0 is valid (V40 is an id alone, length 2), which is why the test is n >= 0
  // and not n > 0.
  return n >= 0 && length == static_cast<size_t>(2 + n);
}

uint32_t validFlag(char c) { return c == 'V' ? 1u : 0u; }

// "NAV Radio" message of slot 28 (index 0) or 29 (index 1).
void navRadioMsgPost(int index, bool set) {
  ui::MsgPostSend(index == 0 ? rt::SLOT_NAV_RADIO_MEMORY : rt::SLOT_NAV_RADIO_RESOLVER, ui::MSG_KIND_POPUP,
                  set ? ui::MSG_SET : ui::MSG_CLEAR, "", "", "", 0);
  link.msg[index].shown = set;
}

void navRadioStatus(uint8_t status) {
  const uint32_t now = rt::osTicks();
  // Bit 0 drives slot 28 and bit 1 slot 29. Status 2, for example, raises or renews slot 29 and
  // clears slot 28 if it is shown.
  for (int i = 0; i < 2; ++i) {
    const bool bit = (status >> i) & 1u;
    if (bit) {
      if (!link.msg[i].shown) navRadioMsgPost(i, true);
      link.msg[i].shown = true;
      // Renewed on every report with the bit set, even when nothing is posted, so a lasting
      // condition keeps its message from ageing out.
      link.msg[i].lastTick = now;
    } else if (link.msg[i].shown) {
      navRadioMsgPost(i, false);
    }
  }
}

void navRadioMsgAge() {
  const uint32_t now = rt::osTicks();
  for (int i : {1, 0}) {
    // The unsigned difference stays right when the tick counter wraps. Ticks are compared directly
    // with a millisecond constant, so this relies on a tick of one millisecond.
    if (link.msg[i].shown && now - link.msg[i].lastTick > kNavRadioMsgHoldMs) navRadioMsgPost(i, false);
  }
}

int receive(const uint8_t* bytes, int count, int) {
  for (int i = 0; i < count; ++i) {
    const rt::QWord word = bytes[i];
    // The send does not wait for room, so the device's callback is never held up by a slow receive
    // task. The loop goes on after a failure, and only the byte that failed is lost.
    if (rt::osQueueSend(kNavCommQueue, &word, 1, rt::OS_NO_SUSPEND) != rt::OS_SUCCESS)
      rt::errReport(1, 0, "F000", "navcomm", __LINE__, "Cannot post to NavComm Receive Queue");
  }
  return 0;
}

}  // namespace

// Replaces the state only: it closes no device and deletes no queue, task or lock. It also sets
// dmePending again, so the next V28 sentence tunes the DME.
void NavCommReset() { link = Link{}; }

const ComRadioData& ComRadioPublished() { return link.com; }
const NavRadioData& NavRadioPublished() { return link.nav; }
bool NavCommPortOpen() { return link.portOpen; }

void NavCommInit() {
  // The queue comes before the device is opened, because the callback may post to it as soon as
  // the device delivers bytes.
  if (rt::osQueueCreate("NAVCOMM_RX", kNavCommQueue, 1024, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY) != rt::OS_SUCCESS)
    rt::errReport(1, 0, "F000", "navcomm", __LINE__, "Cannot create NavComm Receive Queue");
  rt::CioStatus status = rt::CIO_OK;
  link.navComm = rt::cioOpen("NavComm", NavCommRxCallback, &status);
  if (link.navComm != rt::kCioNoHandle && status == rt::CIO_OK) {
    if (rt::osTaskCreate("NAVCOMM_RX_TASK", NavCommRxTask, kNavCommRxTaskId, kNavCommRxPriority) != rt::OS_SUCCESS)
      rt::errReport(1, 0, "F000", "navcomm", __LINE__, "Cannot create NavComm Receive Task");
    // Tells only that the device opened. It is set even when creating the task failed, so sending
    // can work without receiving.
    link.portOpen = true;
  } else {
    rt::errReport(1, 0, "F000", "navcomm", __LINE__, "Cannot open NavComm COM port");
    link.portOpen = false;
  }
  link.lock = rt::osSemCreate("NavComm lock", 1, rt::OS_PRIORITY);
  rt::ShareCommonData(kComRadioItem, link.com.b, link.comStore.b, ComRadioData::kBytes, kComRadioTimeoutMs);
  // NavRadioInit.
  rt::ShareCommonData(kNavRadioItem, link.nav.b, link.navStore.b, NavRadioData::kBytes, kNavRadioTimeoutMs);
  // 3 is the value for a mode letter that is not known, so readers do not take the initial zero
  // for mode '0'. No update is requested here; the value goes out with the first publication.
  link.nav.setU8(NavRadioData::kMode, 3);
  SerialDmeOpen();
}

int NavCommRxCallback(const uint8_t* bytes, int count, int unused) { return receive(bytes, count, unused); }

void NavCommRxTask() {
  link.count = 0;
  link.inSentence = false;
  std::memset(link.rx, 0, sizeof link.rx);
  for (;;) {
    rt::QWord word = 0;
    if (rt::osQueueReceive(kNavCommQueue, 1, &word, rt::OS_SUSPEND) != rt::OS_SUCCESS) {
      rt::errReport(1, 0, "F000", "navcomm", __LINE__, "NavComm queue receive error");
      // No byte was received, so the zero in `word` must not reach the collector.
      continue;
    }
    NavCommRxByte(static_cast<uint8_t>(word));
  }
}

void NavCommRxByte(uint8_t byte) {
  // Keeps the write below inside the 50 bytes. When 50 bytes have come without a line feed, the
  // collected text is dropped and the new byte is treated as a possible start.
  if (link.count > kRxBufferBytes - 1 || link.count < 0) {
    link.count = 0;
    link.inSentence = false;
  }
  link.rx[link.count++] = byte;
  if (!link.inSentence) {
    // While no sentence is open, everything up to a '$' is dropped, which brings the collector
    // back in step after noise or a lost byte.
    if (link.rx[0] != '$') {
      link.count = 0;
    } else if (link.count == 6) {
      // The six bytes are compared without an end of text, which `rx` does not hold. On a mismatch
      // all six are dropped, including a '$' that may be among them.
      if (std::memcmp(link.rx, "$PQTWC", 6) == 0 || std::memcmp(link.rx, "$PQTWV", 6) == 0) {
        link.inSentence = true;
        link.sentenceClass = static_cast<char>(link.rx[5]);
      } else {
        link.count = 0;
      }
    }
    return;
  }
  // Only the line feed ends a sentence; the carriage return is stored like other bytes and counted
  // in the length.
  if (byte != '\n') return;
  // A whole sentence: its checksum must hold, and it must be exactly as long as its id needs, so
  // that no field is read from bytes of an earlier sentence.
  const size_t length = static_cast<size_t>(link.count);
  const char* body = reinterpret_cast<const char*>(link.rx + 6);
  // The order matters: the minimum of 12 bytes is tested first, so that length - 10 cannot wrap.
  // The 10 bytes are prefix and class (6), checksum (2) and CR LF (2). A C01 sentence of 18 bytes
  // thus has a body of 8: two id digits and six field characters.
  if (length >= kRadioFrameBytes && RadioSentenceChecked(link.rx, length) &&
      bodyFits(link.sentenceClass, body, length - 10)) {
    if (link.sentenceClass == 'C') ComSentenceParse(body, length - 10);
    else NavSentenceParse(body, length - 10);
  }
  // The collector starts afresh whether the sentence was parsed or refused.
  link.count = 0;
  link.inSentence = false;
}

void ComSentenceParse(const char* body, size_t length) {
  // Checked again because the parser can also be called directly; the fixed offsets below rely on
  // the exact length.
  if (!bodyFits('C', body, length)) return;
  ComRadioData& c = link.com;
  const char* f = body + 2;
  switch (sentenceId(body)) {
    case 1: {
      c.setU32(ComRadioData::kActive, freqAt(f));
      c.setU32(ComRadioData::kStandby, freqAt(f + 2));
      static constexpr char kStatus[] = "IRMTS";
      // The position in the string is the published value: 'M' gives 2. A zero byte is excluded
      // first, since strchr would find the string's own terminator and give 5. An unknown letter
      // leaves the previous status in place.
      if (const char* at = f[4] ? std::strchr(kStatus, f[4]) : nullptr)
        c.setU32(ComRadioData::kStatus, static_cast<uint32_t>(at - kStatus));
      rt::dbgTrace(1, "navcomm", "navcomm", __LINE__, "ACT:%3.3f SBY:%3.3f %c", mhzOf(c.u32(ComRadioData::kActive)),
                   mhzOf(c.u32(ComRadioData::kStandby)), f[4]);
      c.setU32(ComRadioData::kSquelch, static_cast<uint32_t>(f[5] - '0'));
      rt::UpdateCommonData(kComRadioItem);
      break;
    }
    case 3: {
      const char version[6] = {f[0], f[1], '.', f[2], f[3], 0};
      c.setU32(ComRadioData::kVersionSeen, 1);
      rt::setComponentVersion(5, version);
      rt::UpdateCommonData(kComRadioItem);
      break;
    }
    case 5: {
      static const char* const kErrors[] = {"Input Message Checksum error", "Unknown Message",
                                            "Error or mismatch in message data"};
      // The digit is range checked because it indexes the table: '1' to '3' become 0 to 2.
      if (f[0] >= '1' && f[0] <= '3') rt::dbgTrace(1, "navcomm", "navcomm", __LINE__, "%s", kErrors[f[0] - '1']);
      break;
    }
    case 9: {
      const uint8_t level = NibblePairValue(f[1], f[2]);
      // The selector tells which level the nibble pair carries. With another selector the `break`
      // leaves the switch, so nothing is stored or published.
      if (f[0] == '0') c.setU8(ComRadioData::kRfLevel, level);
      else if (f[0] == '1') c.setU8(ComRadioData::kNoiseLevel, level);
      else break;
      rt::UpdateCommonData(kComRadioItem);
      break;
    }
    default: break;
  }
}

void NavSentenceParse(const char* body, size_t length) {
  if (!bodyFits('V', body, length)) return;
  NavRadioData& n = link.nav;
  const char* f = body + 2;
  // Cases that store nothing, or whose value can wait, clear this; the others publish the whole
  // item once after the switch.
  bool publish = true;
  switch (sentenceId(body)) {
    case 21:
      n.setU8(NavRadioData::kStatus1, NibblePairValue(f[0], f[1]));
      n.setU8(NavRadioData::kStatus2, NibblePairValue(f[2], f[3]));
      n.setU8(NavRadioData::kStatus3, NibblePairValue(f[4], f[5]));
      break;
    case 22:
      n.setU32(NavRadioData::kV22Valid, validFlag(f[0]));
      // The same three characters are kept twice, as text for display and as a number, so both
      // must be written together.
      std::memcpy(n.b + NavRadioData::kV22Text, f + 1, 3);
      n.b[NavRadioData::kV22Text + 3] = 0;
      n.setU16(NavRadioData::kV22Value, decimal(f + 1, 3));
      break;
    case 23:
      n.setU32(NavRadioData::kRadialValid, validFlag(f[0]));
      n.setU16(NavRadioData::kRadial, decimal(f + 1, 4));
      break;
    case 24:
      n.setU32(NavRadioData::kV24Valid, validFlag(f[0]));
      n.setU16(NavRadioData::kV24Value, decimal(f + 1, 4));
      break;
    case 25:
      n.setU32(NavRadioData::kIdentValid, validFlag(f[0]));
      // Blanks become zero bytes, so a short identifier such as "ABC" followed by two blanks reads
      // as a three-character string.
      for (int i = 0; i < 5; ++i) n.b[NavRadioData::kIdent + i] = f[1 + i] == ' ' ? 0 : static_cast<uint8_t>(f[1 + i]);
      break;
    case 27:
      rt::dbgTrace(1, "navcomm", "navcomm", __LINE__, "NAV radio error report %c", f[0]);
      publish = false;
      break;
    case 28: {
      const uint32_t active = freqAt(f);
      n.setU32(NavRadioData::kActive, active);
      n.setU32(NavRadioData::kStandby, freqAt(f + 2));
      if (link.dmePending) {
        // 108.05 MHz arrives here as 108050000 Hz and is passed on as 108 and 50.
        SerialDmeTune(static_cast<uint8_t>(active / kHzPerMHz), static_cast<uint16_t>(active % kHzPerMHz / 1000u));
        link.dmePending = false;
      }
      n.setU8(NavRadioData::kMonitor, f[4] == 'M' ? 1 : f[4] == 'N' ? 0 : 2);
      rt::dbgTrace(1, "navcomm", "navcomm", __LINE__, "ACT:%3.2f SBY:%3.2f %c", mhzOf(active),
                   mhzOf(n.u32(NavRadioData::kStandby)), f[4]);
      break;
    }
    case 29:
      n.setU8(NavRadioData::kMode, f[0] == '0' ? 0 : f[0] == 'I' ? 1 : f[0] == 'V' ? 2 : 3);
      break;
    case 30:
    case 31: {
      const char version[7] = {f[0], f[1], '.', f[2], f[3], f[4], 0};
      const bool first = sentenceId(body) == 30;
      n.setU32(first ? NavRadioData::kVersion1Seen : NavRadioData::kVersion2Seen, 1);
      rt::setComponentVersion(first ? 4 : 3, version);
      break;
    }
    case 40:
      // The toggle is sent as a signal to the CDI process and leaves the item unchanged, so there
      // is nothing to publish.
      rt::g2s_create_output(ui::CDI_SIG_RADIO_TOGGLE, 0, rt::kCdiProcess);
      publish = false;
      break;
    case 41: {
      static constexpr char kSources[] = "GNBb";
      if (const char* at = f[0] ? std::strchr(kSources, f[0]) : nullptr)
        n.setU8(NavRadioData::kSource, static_cast<uint8_t>(at - kSources));
      publish = false;  // goes out with the next publication
      break;
    }
    case 42:
      std::memcpy(n.b + NavRadioData::kV42Text, f, 3);
      n.b[NavRadioData::kV42Text + 3] = 0;
      break;
    case 43:
      // The status is used only when the message process's queue exists. Otherwise `shown` would
      // be set for a message that nobody received, and later reports would not post it again.
      if (rt::osQueueInfo(nullptr, rt::processQueue(rt::kMsgProcess), nullptr) == rt::OS_SUCCESS)
        navRadioStatus(NibblePairValue(f[0], f[1]));
      publish = false;
      break;
    default:
      publish = false;
      break;
  }
  if (publish) rt::UpdateCommonData(kNavRadioItem);
  // Ageing has no timer of its own: it runs after each V sentence of valid length, whatever its
  // id.
  navRadioMsgAge();
}

void NavCommWrite(const void* buffer, size_t length) {
  if (!link.portOpen) return;
  // Held for the whole write so that sentences from different tasks cannot mix on the line. A
  // failed write is reported but does not return early, so the lock is released on that path too.
  rt::osSemObtain(link.lock, rt::OS_SUSPEND);
  const rt::CioStatus status = rt::cioWrite(link.navComm, buffer, static_cast<uint32_t>(length));
  if (status != rt::CIO_OK) rt::errReport(1, 0, "F000", "navcomm", __LINE__, "COM_SERL cioWrite Error:  %d", status);
  rt::osSemRelease(link.lock);
}

void SerialDmeOpen() {
  rt::CioStatus status = rt::CIO_OK;
  link.dme = rt::cioOpen("SERIALDME", nullptr, &status);
  if (link.dme == rt::kCioNoHandle || status != rt::CIO_OK)
    rt::errReport(1, 0, "F000", "navcomm", __LINE__, "Error opening Serial DME:  %d", status);
}

void SerialDmeWord(uint8_t mhz, uint16_t khz, uint8_t out[2]) {
  // Reduces the MHz to their last digit: 108 and 109 give 8 and 9, 110 to 117 give 0 to 7.
  const unsigned n = static_cast<unsigned>(mhz < 110 ? mhz - 100 : mhz - 110);
  const unsigned k = khz % 1000u;
  // Bits 5 to 7 hold the low three bits of the MHz digit, bits 1 to 4 the hundreds of kHz and bit
  // 0 the 50 kHz step. 113.35 MHz gives 96 + 6 + 1 = 0x67, with 0 in the second byte.
  out[0] = static_cast<uint8_t>(((n * 32u) & 0xFFu) | ((k / 100u) * 2u) | (k % 100u == 50u ? 1u : 0u));
  // The fourth bit of the MHz digit does not fit in the first byte; it is set only for 108 and
  // 109. 108.05 MHz therefore gives the bytes 1 and 1.
  out[1] = static_cast<uint8_t>((n >> 3) & 1u);
}

void SerialDmeTune(uint8_t mhz, uint16_t khz) {
  uint8_t word[2];
  SerialDmeWord(mhz, khz, word);
  const rt::CioStatus status = rt::cioWrite(link.dme, word, sizeof word);
  if (status != rt::CIO_OK) rt::errReport(1, 0, "F000", "navcomm", __LINE__, "Serial DME write error: %d", status);
}

}  // namespace radio
