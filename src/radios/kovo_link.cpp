/*
 * Collects V sentences byte by byte from a serial device, keeps the frequency codes they report,
 * and answers station identifiers with a distance, speed and time sentence. The receive callback
 * only queues bytes; the task takes them off the queue and runs collecting, checking and acting
 * one after the other. Both the sentence buffer and the last codes live in the one `kovo` object.
 * An answer uses the active code stored by the latest V28, so a V25 is answered for whatever
 * frequency was reported before it.
 */
#include "radios/kovo_link.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "database/nearest.h"
#include "radios/radio_sentences.h"
#include "runtime/cdts.h"
#include "runtime/cio.h"
#include "runtime/gps_data.h"
#include "runtime/os.h"
#include "runtime/port/hw.h"
#include "runtime/process_ids.h"

namespace radio {

namespace {

struct Kovo {
  rt::CioHandle device = rt::kCioNoHandle;
  uint8_t buffer[kKovoBufferBytes] = {};
  size_t count = 0;
  char active[2] = {};
  char standby[2] = {};
  rt::GpsData gps{};
};

Kovo kovo;

// Zeroing the bytes matters as well as the count: the prefix check reads six positions whatever
// the count, so a short line must not show remains of the one before.
void clear() {
  std::memset(kovo.buffer, 0, sizeof kovo.buffer);
  kovo.count = 0;
}

// The text goes out through "%s", so a percent sign received from the radio is not taken as a
// format. Anything past 119 characters is cut.
void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void trace(const char* format, ...) {
  char text[120];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  rt::dbgTrace(1, "kovo", "kovo", 0, "%s", text);
}

// The two id digits after the prefix, or -1.
int sentenceId() {
  const uint8_t* p = kovo.buffer + 6;
  if (p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9') return -1;
  return (p[0] - '0') * 10 + (p[1] - '0');
}

// True when the sentence holds at least `fields` field characters after its id, so that no field
// is read from bytes it does not have.
bool hasFields(size_t fields) { return kovo.count >= kRadioFrameBytes + fields; }

// Runs on a sentence that KOVOCollect has accepted and that is still in the buffer. The fields
// start at 8, after the six prefix characters and two id digits; an unknown id or -1 does nothing.
void act() {
  const char* f = reinterpret_cast<const char*>(kovo.buffer + 8);
  switch (sentenceId()) {
    case 25: {
      if (!hasFields(6)) return;
      if (f[0] == 'V') {
        // Five characters are copied into six zeroed ones, which leaves the terminator.
        char ident[6] = {};
        std::memcpy(ident, f + 1, 5);
        trace("V25 Message Received: Identifier %s", ident);
        KOVOSendAnswer(ident, 1);
      } else {
        trace("V25 Message Received: Invalid Identifier");
        KOVOSendAnswer("", 0);
      }
      break;
    }
    case 28: {
      if (!hasFields(4)) return;
      std::memcpy(kovo.active, f, 2);
      std::memcpy(kovo.standby, f + 2, 2);
      const uint32_t a = RadioFreqCodeHz(kovo.active[0], kovo.active[1]) / 1000u;
      const uint32_t s = RadioFreqCodeHz(kovo.standby[0], kovo.standby[1]) / 1000u;
      trace("V28 Message Received Act:%u.%03u Sby:%u.%03u", a / 1000u, a % 1000u, s / 1000u, s % 1000u);
      break;
    }
    default:
      break;
  }
}

// The callback must not wait, so a byte that finds the queue full is reported and dropped while
// the rest are still queued.
int receive(const uint8_t* bytes, int count, int) {
  for (int i = 0; i < count; ++i) {
    const rt::QWord word = bytes[i];
    if (rt::osQueueSend(kKovoQueue, &word, 1, rt::OS_NO_SUSPEND) != rt::OS_SUCCESS)
      rt::errReport(1, 0, "F000", "kovo", __LINE__, "Cannot post to KOVO Receive Queue");
  }
  return 0;
}

}  // namespace

void KOVOReset() { kovo = Kovo{}; }

void KovoLastCodes(char active[2], char standby[2]) {
  std::memcpy(active, kovo.active, 2);
  std::memcpy(standby, kovo.standby, 2);
}

void KOVOInit() {
  rt::CioStatus status = rt::CIO_OK;
  kovo.device = rt::cioOpen("KOVO", KOVORxCallback, &status);
  if (kovo.device == rt::kCioNoHandle || status != rt::CIO_OK) {
    trace("KOVO: open error %d handle:%08X", static_cast<int>(status), kovo.device);
    return;
  }
  // The queue has to exist before the task, which waits on it at once.
  if (rt::osQueueCreate("KOVO", kKovoQueue, 1024, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY) != rt::OS_SUCCESS)
    rt::errReport(1, 0, "F000", "kovo", __LINE__, "Cannot create KOVO Queue");
  clear();
  rt::AccessCommonData(rt::CD_GPS, kKovoGpsReader, kovo.gps.b);
  if (rt::osTaskCreate("KOVO", KOVORxTask, kKovoTaskId, kKovoTaskPriority) != rt::OS_SUCCESS)
    rt::errReport(1, 0, "F000", "kovo", __LINE__, "Cannot create KOVO Task");
}

int KOVORxCallback(const uint8_t* bytes, int count, int unused) { return receive(bytes, count, unused); }

void KOVORxTask() {
  for (;;) {
    rt::QWord word = 0;
    if (rt::osQueueReceive(kKovoQueue, 1, &word, rt::OS_SUSPEND) != rt::OS_SUCCESS) {
      rt::errReport(1, 0, "F000", "kovo", __LINE__, "KOVO queue receive error");
      continue;
    }
    KOVORxByte(static_cast<uint8_t>(word));
  }
}

// The buffer is cleared only after act(), which reads its fields straight from it.
void KOVORxByte(uint8_t byte) {
  if (!KOVOCollect(byte)) return;
  act();
  clear();
}

// A sentence ends at the line feed or when 25 bytes are held. There is no search for '$': if
// reception starts in mid-sentence, the remainder up to the line feed fails the prefix check and
// the next sentence starts clean.
int KOVOCollect(uint8_t byte) {
  if (kovo.count >= kKovoBufferBytes) clear();  // a sentence handed over and not yet cleared
  kovo.buffer[kovo.count++] = byte;
  if (kovo.count < kKovoBufferBytes && byte != '\n') return 0;
  if (std::memcmp(kovo.buffer, "$PQTWV", 6) != 0) {
    trace("Invalid message prefix: %c%c%c%c%c%c", kovo.buffer[0], kovo.buffer[1], kovo.buffer[2], kovo.buffer[3],
          kovo.buffer[4], kovo.buffer[5]);
    clear();
    return 0;
  }
  if (!RadioSentenceChecked(kovo.buffer, kovo.count)) {
    const size_t n = kovo.count;
    // The sum covers the id and fields: n less six prefix characters, two checksum characters and
    // CR LF. An 18-byte V25 sums 8 bytes from offset 6 and has its checksum at 14 and 15. Shorter
    // frames show zeros, as these offsets would run below the start.
    const unsigned calc = n >= kRadioFrameBytes ? RadioChecksum(kovo.buffer + 6, n - 10) : 0u;
    const unsigned rcvd = n >= kRadioFrameBytes
                              ? NibblePairValue(static_cast<char>(kovo.buffer[n - 4]), static_cast<char>(kovo.buffer[n - 3]))
                              : 0u;
    trace("Checksum CALC:%02X != RCVD:%02X", calc, rcvd);
    clear();
    return 0;
  }
  return 1;
}

// The fields always come to 12 characters: "41", four of distance, three of speed, three of time,
// with dashes for an unknown value so that positions stay fixed. 125 tenths at 150 kt gives
// "410125150005".
size_t KovoAnswerSentence(int32_t distanceTenths, float speedKt, bool speedValid, char* out) {
  char fields[16];
  int n = 0;
  if (distanceTenths >= 0 && distanceTenths <= 9999) n = std::snprintf(fields, sizeof fields, "41%04d", distanceTenths);
  else n = std::snprintf(fields, sizeof fields, "41----");
  // Rounds to the nearest knot; 998 is the highest shown, since 998.5 already gives dashes.
  const int speed = speedValid && speedKt >= 0.0f && speedKt + 0.5f < 999.0f ? static_cast<int>(speedKt + 0.5f) : -1;
  if (speed >= 0) n += std::snprintf(fields + n, sizeof fields - n, "%03d", speed);
  else n += std::snprintf(fields + n, sizeof fields - n, "---");
  // Minutes to the station, rounded before they are split into hours and minutes, so that 59.6
  // minutes read "100" and not "000".
  bool timeKnown = speedValid && speedKt > 0.0f && distanceTenths >= 1;
  long minutes = 0;
  if (timeKnown) {
    const double t = distanceTenths / 10.0 / speedKt * 60.0;
    // The time has a single hour digit, so 9 hours 59 minutes is the limit and 600 rounded minutes
    // or more become dashes.
    timeKnown = t + 0.5 < 600.0;
    if (timeKnown) minutes = static_cast<long>(t + 0.5);
  }
  if (timeKnown) n += std::snprintf(fields + n, sizeof fields - n, "%01ld%02ld", minutes / 60, minutes % 60);
  else n += std::snprintf(fields + n, sizeof fields - n, "---");
  return RadioSentenceBuild('V', fields, static_cast<size_t>(n), out);
}

void KOVOSendAnswer(const char* identifier, uint32_t valid) {
  const bool fresh = rt::GetCommonData(rt::CD_GPS, kKovoGpsReader) != 0;
  if (!fresh || !kovo.gps.valid()) return;
  // Turns the two code characters into hundredths of a MHz: '<' (60) gives 108 and '2' gives 2 *
  // 25 / 10 = 5, together 10805 for 108.05. The division drops the half of odd steps.
  const uint32_t freq = static_cast<uint32_t>((static_cast<uint8_t>(kovo.active[0]) + 48) * 100 +
                                              (static_cast<uint8_t>(kovo.active[1]) - '0') * 25 / 10);
  const int32_t distance = db::NrstTunedStation(freq, identifier, valid ? 1 : 0, 1);
  char text[kKovoAnswerLength + 1];
  const size_t length = KovoAnswerSentence(distance, kovo.gps.groundSpeedKt(),
                                           kovo.gps.u32(rt::GpsData::kVelocityValid) != 0, text);
  uint8_t* signal = rt::g2s_alloc(kKovoAnswerBytes);
  if (!signal) {
    rt::errReport(1, 0, "F000", "kovo", __LINE__, "MEMORY ALLOC ERROR");
    return;
  }
  // Only the text itself is written to the field, so the length stored behind it tells the
  // receiver where the text ends.
  std::memcpy(signal + rt::kSignalHeader, text, length);
  rt::wrU32(signal, kKovoAnswerLengthAt, static_cast<uint32_t>(length));
  rt::g2s_output(rt::MAPCOM_SIG_ANSWER, 0, rt::kMapcomProcess, signal);
}

}  // namespace radio
