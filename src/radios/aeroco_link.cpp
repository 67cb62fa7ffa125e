/*
 * Collects carbon-monoxide detector sentences byte by byte, decodes them into a status word and
 * two signed numbers, and publishes these as common data. The receive callback only queues bytes;
 * the task takes them off and AeroCoRxByte gathers them until a sentence can be evaluated. A
 * failed or timed-out wait sets the fault bit instead. Everything works on one static record, and
 * the queue must exist before the device is opened, since the callback posts to it.
 */
#include "radios/aeroco_link.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "radios/altenc_link.h"
#include "runtime/cdts.h"
#include "runtime/cio.h"
#include "runtime/msg_slots.h"
#include "runtime/os.h"
#include "runtime/port/hw.h"
#include "runtime/sdl.h"
#include "ui/p_msg.h"

namespace radio {

namespace {

constexpr size_t kFieldsAt = 11;

struct Link {
  uint8_t buffer[kAeroCoBufferBytes] = {};
  size_t count = 0;
  // Alarm state last reported, 0 or 1, so that a message goes out on a change and not with each
  // 'O' sentence.
  uint32_t lastAlarm = 0;
  AeroCoData data{};
  AeroCoData store{};
};

Link link;

void clear() {
  std::memset(link.buffer, 0, sizeof link.buffer);
  link.count = 0;
}

uint32_t status() { return rt::rdU32(link.data.b, AeroCoData::kStatus); }
// Replaces only the bits under mask, because the 'O', 'P' and 'T' sentences share this word and
// must leave each other's bits alone.
void setBits(uint32_t mask, uint32_t value) {
  rt::wrU32(link.data.b, AeroCoData::kStatus, (status() & ~mask) | (value & mask));
}

// One character of a field, as it stands.
bool readChar(const char*& p, char* out) {
  if (!*p) return false;
  *out = *p++;
  return true;
}
// A decimal number after optional blanks, with its sign; false when there is none.
bool readNumber(const char*& p, long* out) {
  // p moves only on success. strtol stops at a sign, so "+21+19" reads as 21 and then 19 without a
  // separator.
  char* end = nullptr;
  const long v = std::strtol(p, &end, 10);
  if (end == p) return false;
  *out = v;
  p = end;
  return true;
}

// The sentence's fields, from byte 11 up to the CR, read by its type. A sentence whose fields do
// not all read is dropped: nothing is set from values that were not received. True when the item
// changed.
bool evaluate() {
  char fields[kAeroCoBufferBytes] = {};
  // At most 21 - 2 - 11 = 8 characters go into the zeroed array, so the text stays terminated. The
  // caller ensures count is at least 13; below that the length would wrap.
  std::memcpy(fields, link.buffer + kFieldsAt, link.count - 2 - kFieldsAt);
  const char* p = fields;
  char c1 = 0, c2 = 0;
  long n1 = 0, n2 = 0;
  switch (link.buffer[9]) {
    case 'O': {
      // All fields are read before the first bit is set, so a sentence that breaks off leaves the
      // item untouched. Fields "0135" give fault 0, alarm 1 and level 35, stored as 35 << 4 = 560.
      if (!readChar(p, &c1) || !readChar(p, &c2) || !readNumber(p, &n1)) return false;
      setBits(AeroCoData::kFault, static_cast<uint32_t>(c1 - '0') & 1u);
      setBits(AeroCoData::kAlarm, (static_cast<uint32_t>(c2 - '0') & 1u) << 2);
      setBits(0x3FFu << AeroCoData::kLevelShift, (static_cast<uint32_t>(n1) & 0x3FFu) << AeroCoData::kLevelShift);
      const uint32_t alarm = (status() & AeroCoData::kAlarm) ? 1u : 0u;
      if (alarm != link.lastAlarm) {
        ui::MsgPostSend(rt::SLOT_CO_ALARM, ui::MSG_KIND_QUIET, alarm ? ui::MSG_SET : ui::MSG_CLEAR, "", "", "");
        link.lastAlarm = alarm;
      }
      return true;
    }
    case 'P':
      if (!readChar(p, &c1) || !readNumber(p, &n1)) return false;
      setBits(AeroCoData::kPFlag, (static_cast<uint32_t>(c1 - '0') & 1u) << 3);
      setBits(0x1FFFFu << AeroCoData::kPNumberShift,
              (static_cast<uint32_t>(n1) & 0x1FFFFu) << AeroCoData::kPNumberShift);
      return true;
    case 'T':
      if (!readNumber(p, &n1) || !readNumber(p, &n2)) return false;
      link.data.b[AeroCoData::kTemp1] = static_cast<uint8_t>(static_cast<int8_t>(n1));
      link.data.b[AeroCoData::kTemp2] = static_cast<uint8_t>(static_cast<int8_t>(n2));
      // The second number alone decides validity: 999 or -999 clears the bit.
      setBits(AeroCoData::kTempValid, n2 == 999 || n2 == -999 ? 0u : AeroCoData::kTempValid);
      return true;
    default:
      return false;
  }
}

int receive(const uint8_t* bytes, int count, int) {
  for (int i = 0; i < count; ++i) {
    const rt::QWord word = bytes[i];
    if (rt::osQueueSend(kAeroCoQueue, &word, 1, rt::OS_NO_SUSPEND) != rt::OS_SUCCESS)
      rt::errReport(1, 0, "F000", "aeroco", __LINE__, "Unable to post to Aero-CO Queue");
  }
  return 0;
}

}  // namespace

void AeroCoReset() { link = Link{}; }

const AeroCoData& AeroCoPublished() { return link.data; }

void AeroCoInit() {
  if (rt::osQueueCreate("AEROCO", kAeroCoQueue, 128, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY) != rt::OS_SUCCESS)
    rt::errReport(1, 0, "F000", "aeroco", __LINE__, "Unable to create Aero-CO Queue");
  rt::CioStatus status = rt::CIO_OK;
  const rt::CioHandle device = rt::cioOpen("COG", AeroCoRxCallback, &status);
  if (device == rt::kCioNoHandle || status != rt::CIO_OK) {
    rt::dbgTrace(1, "aeroco", "aeroco", __LINE__, "Unable to open Aero-CO port");
    return;
  }
  SerialPortSpeed("COG");
  rt::ShareCommonData(rt::CD_CO, link.data.b, link.store.b, AeroCoData::kBytes, kAeroCoTimeoutMs);
  if (rt::osTaskCreate("AEROCO", AeroCoRxTask, kAeroCoTaskId, kAeroCoTaskPriority) != rt::OS_SUCCESS)
    rt::errReport(1, 0, "F000", "aeroco", __LINE__, "Unable to create Aero-CO Task");
}

int AeroCoRxCallback(const uint8_t* bytes, int count, int unused) { return receive(bytes, count, unused); }

void AeroCoRxTask() {
  for (;;) {
    rt::QWord word = 0;
    const rt::Status s = rt::osQueueReceive(kAeroCoQueue, 1, &word, kAeroCoRxWaitMs);
    if (s != rt::OS_SUCCESS) {
      AeroCoRxFailed(s);
      continue;
    }
    AeroCoRxByte(static_cast<uint8_t>(word));
  }
}

void AeroCoRxFailed(int32_t s) {
  rt::dbgTrace(1, "aeroco", "aeroco", __LINE__, "Aero-CO receive error:  %X", static_cast<unsigned>(s));
  // The fault stays set until an 'O' sentence reports it clear; the alarm, level and numbers keep
  // their last values.
  setBits(AeroCoData::kFault, AeroCoData::kFault);
  rt::UpdateCommonData(rt::CD_CO);
}

void AeroCoRxByte(uint8_t byte) {
  // count is below the buffer size here, because a call that fills the buffer ends in clear().
  link.buffer[link.count++] = byte;
  // A sentence holds at least its CR LF after the fields' start; a shorter one is never read.
  if (link.count >= kFieldsAt + 2 && std::memcmp(link.buffer, "$PCOG", 5) == 0 && link.buffer[8] == 'C' &&
      link.buffer[link.count - 2] == '\r' && link.buffer[link.count - 1] == '\n') {
    if (evaluate()) rt::UpdateCommonData(rt::CD_CO);
    clear();
    return;
  }
  // A line feed that completes no sentence discards what was collected, so after noise the next
  // line starts again at byte 0.
  if (byte == '\n' || link.count >= kAeroCoBufferBytes) clear();
}

}  // namespace radio
