// The GPS receiver link's commands, its start and shutdown, and the time-out task with the SBAS
// upkeep.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "navigation/gps_link.h"
#include "navigation/gps_link_state.h"
#include "navigation/gps_status.h"
#include "navigation/p_navexe.h"
#include "navigation/p_positi.h"
#include "runtime/cdts.h"
#include "runtime/console.h"
#include "runtime/device_config.h"
#include "runtime/port/hw.h"
#include "runtime/sdl.h"

namespace nav {

using G = rt::GpsData;

namespace gpslink {

// The one link state, shared by both tasks, the port callback, the commands and the console.
Link& link() {
  static Link l;
  return l;
}

// Frames a command and writes it to the port. True means the port accepted the frame, not that the
// receiver acted on it; after the shutdown, or when no frame can be built, nothing is written.
bool writeCommand(uint16_t id, const uint8_t* payload, size_t payloadBytes) {
  Link& k = link();
  if (k.shutDown) return false;
  uint8_t frame[kGpsFrameMax];
  const size_t n = GpsFrame(id, payload, payloadBytes, frame);
  if (n == 0) return false;
  const rt::CioStatus status = rt::cioWrite(k.port, frame, static_cast<uint32_t>(n));
  if (status != rt::CIO_OK) rt::errReport(1, 0, "F000", kSource, __LINE__, "GPS cioWrite Error:  %u", status);
  return status == rt::CIO_OK;
}

// Drops a partly received message, so that the next byte is taken as the start of a new search.
void restartFraming() {
  Link& k = link();
  k.shift = 0;
  k.expected = 0;
  k.count = 0;
  k.complete = false;
}

// The device name selects the port's configuration; the rate is only traced. The old handle is
// closed before the new one is opened, and a failed open leaves the link without a port.
void reopenPort(const char* device, int32_t rate) {
  Link& k = link();
  if (k.port != rt::kCioNoHandle) rt::cioClose(k.port);
  rt::CioStatus status = rt::CIO_OK;
  k.port = rt::cioOpen(device, GpsRxCallback, &status);
  if (k.port == rt::kCioNoHandle) rt::errReport(1, 0, "F000", kSource, __LINE__, "Cannot open GPS COM port");
  rt::dbgTrace(1, "GPS", kSource, __LINE__, "BPS rate switch to:  %d", rate);
}

void clearRecord() {
  G& g = link().record;
  std::memset(g.b, 0, sizeof g.b);
}

void postRecord() {
  uint8_t* s = rt::g2s_alloc(kGpsFixSignalBytes);
  if (!s) {
    rt::errReport(1, 0, "F000", kSource, __LINE__, "MEMORY ALLOC ERROR");
    return;
  }
  // The record is copied behind the signal header, so it can be cleared or refilled while the
  // signal is still on its way. If no buffer is available, this fix is dropped.
  std::memcpy(s + rt::kSignalHeader, link().record.b, G::kBytes);
  rt::g2s_output(nav::POSITI_SIG_GPS_FIX, 0, rt::kPositiProcess, s);
}

void postMessage(uint8_t slot, uint8_t kind, uint8_t action, const char* l1, const char* l2, const char* l3) {
  uint8_t* s = rt::g2s_alloc(rt::kMsgPostSize);
  if (!s) {
    rt::errReport(1, 0, "F000", kSource, __LINE__, "MEMORY ALLOC ERROR");
    return;
  }
  BuildMsgPost(s, slot, kind, action, l1, l2, l3);
  rt::g2s_output(rt::MSG_SIG_POST, 0, rt::kMsgProcess, s);
}

}  // namespace gpslink

using gpslink::link;

namespace {

// Numbers go to the receiver with the high byte first: 0x1234 is sent as 12 34.
void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
void put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}
void send16(uint16_t id, uint16_t v) {
  uint8_t p[2];
  put16(p, v);
  gpslink::writeCommand(id, p, 2);
}
void send8(uint16_t id, uint8_t v) { gpslink::writeCommand(id, &v, 1); }
void send32(uint16_t id, uint32_t v) {
  uint8_t p[4];
  put32(p, v);
  gpslink::writeCommand(id, p, 4);
}
// The flag takes byte 0, the value bytes 1 and 2.
void sendFlag16(uint16_t id, uint8_t flag, uint16_t v) {
  uint8_t p[3] = {flag, 0, 0};
  put16(p + 1, v);
  gpslink::writeCommand(id, p, 3);
}

// A configured rate, or the default where the configuration has none (or a meaningless one).
int32_t configuredRate(const char* device, int32_t fallback) {
  const auto baud = rt::DeviceConfigFieldNumber(device, "Baud");
  return baud && *baud > 0 && *baud <= 1000000 ? static_cast<int32_t>(*baud) : fallback;
}

// Brings the receiver's SBAS mode, as last seen in the record, in line with the system mode. It
// runs on each time-out tick and does nothing until the system mode has been read once; after that
// the last copy read serves.
void sbasUpkeep() {
  gpslink::Link& k = link();
  if (rt::GetCommonData(rt::CD_SYSMODE, kGpsSysModeReader)) k.sysModeRead = true;
  if (!k.sysModeRead) return;
  uint8_t wanted = k.sysMode.enable_waas != 0 ? 1 : 0;
  // The inhibit can only switch SBAS off, never on.
  if (wanted == 1 && k.sbasInhibit) wanted = 0;
  --k.sbasCountdown;
  if (k.sbasCountdown < 1) {
    if (wanted != k.record.u8(G::kSbasMode)) {
      GpsSetSbas(0, wanted);
      // Gives the receiver time to report the new mode: the next comparison comes on the fifth
      // tick after this one, and the command is repeated then if the modes still differ. Once they
      // agree they are compared on each tick.
      k.sbasCountdown = 5;
    } else {
      k.sbasCountdown = 0;
    }
  }
}

// A task that has nothing more to do after the shutdown waits for ever.
[[noreturn]] void park() {
  for (;;) rt::osSleep(60000);
}

}  // namespace

// Looks up the receiver's code for a line rate; zero or a negative rate counts as the default. Low
// rates are indexed in steps of 600, higher ones by their divisor of 115200: 57600 has divisor 2
// and index 23. From 83929 up the index is 24.
uint8_t GpsBaudCode(int32_t highRate) {
  static constexpr uint8_t kCodes[25] = {0, 1, 2, 3, 3, 4, 4, 5, 5, 6, 7, 7, 7, 7, 8, 8, 9, 10, 11, 11, 12, 13, 14, 15, 16};
  if (highRate <= 0) highRate = kGpsDefaultHighBaud;
  int32_t index = highRate < 5939 ? highRate / 600 : highRate < 83929 ? 25 - 115200 / highRate : 24;
  // Both formulas already stay within 0 to 24; the clamp guards the table if their limits are
  // changed.
  index = std::clamp(index, 0, 24);
  return kCodes[index];
}

// ---------------------------------------------------------------- commands
void GpsSetInitLat(int32_t mas) { send32(GpsId('A', 'd'), static_cast<uint32_t>(mas)); }
void GpsSetInitLon(int32_t mas) { send32(GpsId('A', 'e'), static_cast<uint32_t>(mas)); }
void GpsSetInitHeight(int32_t centimetres) {
  uint8_t p[5];
  put32(p, static_cast<uint32_t>(centimetres));
  p[4] = 1;
  gpslink::writeCommand(GpsId('A', 'f'), p, 5);
}
void GpsSetDate(uint16_t year, uint8_t month, uint8_t day) {
  uint8_t p[4] = {month, day, 0, 0};
  put16(p + 2, year);
  gpslink::writeCommand(GpsId('A', 'c'), p, 4);
}
void GpsSetTime(uint8_t hours, uint8_t minutes, uint8_t seconds) {
  const uint8_t p[3] = {hours, minutes, seconds};
  gpslink::writeCommand(GpsId('A', 'a'), p, 3);
}
void GpsSetIntegrityPhase(uint8_t phase) { send8(GpsId('A', 'H'), phase); }
void GpsSetHal(uint16_t metres) { send16(GpsId('A', 'I'), metres); }
void GpsSetVal(uint16_t metres) { send16(GpsId('W', 'd'), metres); }
void GpsSetSafetyOfLife(uint8_t flag, uint16_t value) { sendFlag16(GpsId('W', 'b'), flag ? 255 : 0, value); }
// A set flag overrides the mode and sends 255 with 65535; with flag 0 the mode goes out as given.
void GpsSetSbas(uint8_t flag, uint16_t mode) {
  sendFlag16(GpsId('W', 'A'), flag ? 255 : 0, flag ? 65535 : mode);
}
void GpsSetMode(uint8_t mode) { send8(GpsId('W', 'R'), mode); }
// The result tells only whether the request was written; the prediction itself is not returned
// here. Bytes 7 to 9 of the payload stay zero.
bool GpsRaimPredict(const GpsRaimRequest& r) {
  uint8_t p[24] = {};
  p[0] = 1;
  p[1] = r.month;
  p[2] = r.day;
  put16(p + 3, r.year);
  p[5] = r.hours;
  p[6] = r.minutes;
  put32(p + 10, static_cast<uint32_t>(r.latMas));
  put32(p + 14, static_cast<uint32_t>(r.lonMas));
  put16(p + 18, r.hal);
  put16(p + 20, 50);
  put16(p + 22, r.altitudeM);
  return gpslink::writeCommand(GpsId('C', 'l'), p, sizeof p);
}
void GpsSetBaud(uint8_t first, uint8_t code) {
  const uint8_t p[2] = {first, code};
  gpslink::writeCommand(GpsId('W', 'Y'), p, 2);
}
void GpsRequestStatus() { gpslink::writeCommand(GpsId('W', 'c'), nullptr, 0); }
void GpsRequestIdent() { gpslink::writeCommand(GpsId('C', 'j'), nullptr, 0); }
void GpsSetAF(uint16_t v) { send16(GpsId('A', 'F'), v); }
void GpsSetWt(uint16_t v) { send16(GpsId('W', 't'), v); }
void GpsSetWx(uint16_t v) { send16(GpsId('W', 'x'), v); }
void GpsSetWm(uint16_t v) { send16(GpsId('W', 'm'), v); }
void GpsSetYl(uint16_t v) { send16(GpsId('Y', 'l'), v); }
void GpsSetWh(uint8_t v) { send8(GpsId('W', 'h'), v); }
void GpsSetBd(uint8_t v) { send8(GpsId('B', 'd'), v); }

// Sends the whole set-up as separate commands without checking their results. Safety of life
// follows the current console setting, so a later reconfiguration keeps the operator's choice.
void GpsSendConfiguration() {
  GpsRequestIdent();
  GpsSetAF(50);
  GpsSetWt(10);
  GpsSetWx(50);
  GpsSetWm(10);
  GpsSetWh(1);
  GpsSetBd(1);
  GpsSetIntegrityPhase(6);
  GpsSetSafetyOfLife(0, link().safetyOfLife ? 7 : 0);
  // Sent whatever the system mode says; sbasUpkeep corrects it later if the mode in the record is
  // not the wanted one.
  GpsSetSbas(0, 1);
  GpsSetYl(1);
}

void GpsSetSbasInhibit(uint8_t flag) { link().sbasInhibit = flag; }
bool GpsSbasEnabled(const rt::GpsData& record) { return (record.u8(G::kSbasMode) & 1) != 0; }

// ---------------------------------------------------------------- start, tasks, shutdown
void GpsInit() {
  gpslink::Link& k = link();
  gpslink::restartFraming();
  k.statusDisplay = false;
  k.safetyOfLife = true;
  k.timeoutCounter = 0;
  gpslink::clearRecord();
  k.record.setU32(G::kSelfTestGood, 1);
  // Neither 0 nor 1, so while this value stands sbasUpkeep sees a difference and sends the wanted
  // mode.
  k.record.setU8(G::kSbasMode, 7);
  k.consoleDevice = rt::ConsoleRegister(GpsConsoleCommand, "gps", "GPS Task");
  if (k.consoleDevice < 0) k.consoleDevice = rt::kConsoleDevice;
  if (rt::osQueueCreate("GPS_RX", kGpsRxQueue, 1024, rt::OS_FIXED_SIZE, 1, rt::OS_FIFO) != rt::OS_SUCCESS)
    rt::errReport(1, 0, "F000", gpslink::kSource, __LINE__, "Cannot create GPS Receive Queue");
  rt::CioStatus status = rt::CIO_OK;
  k.port = rt::cioOpen("InternalGPS_Hi", GpsRxCallback, &status);
  if (k.port == rt::kCioNoHandle) rt::errReport(1, 0, "F000", gpslink::kSource, __LINE__, "Cannot open GPS COM port");
  k.highRate = configuredRate("InternalGPS_Hi", kGpsDefaultHighBaud);
  k.lowRate = configuredRate("InternalGPS_Lo", kGpsDefaultLowBaud);
  k.baudCode = GpsBaudCode(k.highRate);
  // Registers the link's own copy of the system mode as the reader's buffer, before the time-out
  // task starts using it.
  rt::AccessCommonData(rt::CD_SYSMODE, kGpsSysModeReader, &k.sysMode);
  if (rt::osTaskCreate("GPS_RX", GpsRxTask, kGpsRxTaskId, kGpsTaskPriority) != rt::OS_SUCCESS)
    rt::errReport(1, 0, "F000", gpslink::kSource, __LINE__, "Cannot create GPS Receive Task");
  if (rt::osTaskCreate("GPS_TO", GpsTimeoutTask, kGpsToTaskId, kGpsTaskPriority) != rt::OS_SUCCESS)
    rt::errReport(1, 0, "F000", gpslink::kSource, __LINE__, "Cannot create GPS Timeout Task");
}

// Queues each received byte as one message. It must not wait, so a byte that finds the queue full
// is reported and lost, and the rest are still tried.
int GpsRxCallback(const uint8_t* bytes, int count, int) {
  for (int i = 0; i < count; ++i) {
    const rt::QWord word = bytes[i];
    if (rt::osQueueSend(kGpsRxQueue, &word, 1, rt::OS_NO_SUSPEND) != rt::OS_SUCCESS)
      rt::errReport(1, 0, "F000", gpslink::kSource, __LINE__, "Cannot post to GPS Receive Queue");
  }
  return 0;
}

void GpsRxTask() {
  GpsRxStart();
  for (;;) {
    if (link().shutDown) park();
    rt::QWord word = 0;
    // The wait is read anew for each byte, so a change made by GpsRxStep applies to the next
    // receive. A time-out is passed on as well, with a zero byte, so that the step can act on
    // silence.
    const rt::Status status = rt::osQueueReceive(kGpsRxQueue, 1, &word, static_cast<int32_t>(link().queueWait));
    GpsRxStep(status, static_cast<uint8_t>(word));
  }
}

void GpsTimeoutTask() {
  // Starting at 5 makes the first tick count to 6, so an empty record goes out at once unless the
  // counter has been set back by then.
  link().timeoutCounter = 5;
  for (;;) {
    rt::osSleep(kGpsTickMs - 1);  // the kernel's sleep lasts one tick longer than asked
    if (link().shutDown) park();
    GpsTimeoutTick();
  }
}

// One tick of the silence watch. From a counter of 0, the sixth tick is the first to replace the
// record with an empty one marked as communication lost, and each later tick posts it again.
void GpsTimeoutTick() {
  gpslink::Link& k = link();
  if (k.shutDown) return;
  // The counter stays clear of its wrap, which would pause the empty records for a second.
  k.timeoutCounter = k.timeoutCounter >= 60000 ? 30 : static_cast<uint16_t>(k.timeoutCounter + 1);
  if (k.timeoutCounter > 5) {
    gpslink::clearRecord();
    G& g = k.record;
    g.setU32(G::kCommLost, 1);
    g.setU32(G::kSbasNotInUse, 1);
    gpslink::postRecord();
    // At 30, 60, 90 and so on a new search for the receiver is requested.
    if (k.timeoutCounter % 30 == 0) {
      k.rehunt = true;
      rt::dbgTrace(1, "GPS", gpslink::kSource, __LINE__, "GPS Communications Timeout.");
    }
  }
  // Also runs during silence. The cleared record then shows mode 0, so a wanted mode of 1 is sent
  // again on every fifth tick.
  sbasUpkeep();
}

void GpsShutdown() {
  gpslink::Link& k = link();
  if (k.shutDown) return;
  // Set first: from here writeCommand refuses, and a task that could not be suspended parks itself
  // at its next check. The port is closed only after both suspend calls, and the discrete is set
  // last. A second call does nothing.
  k.shutDown = true;
  if (rt::osTaskSuspend(kGpsRxTaskId) != rt::OS_SUCCESS)
    rt::errReport(1, 0, "F000", gpslink::kSource, __LINE__, "Cannot suspend GPS Receive Task");
  if (rt::osTaskSuspend(kGpsToTaskId) != rt::OS_SUCCESS)
    rt::errReport(1, 0, "F000", gpslink::kSource, __LINE__, "Cannot suspend GPS Timeout Task");
  if (k.port != rt::kCioNoHandle) rt::cioClose(k.port);
  k.port = rt::kCioNoHandle;
  const rt::CioStatus status = rt::DiscreteWrite(kGpsShutdownDiscrete, 1);
  if (status != rt::CIO_OK)
    rt::errReport(1, 0, "F000", gpslink::kSource, __LINE__, "Discrete: open error %u handle:%08X", status, rt::kCioNoHandle);
}

// ---------------------------------------------------------------- state
GpsLinkView GpsLinkState() {
  const gpslink::Link& k = link();
  GpsLinkView v;
  v.linkState = k.linkState;
  v.lock = k.lock;
  v.queueWait = k.queueWait;
  v.highWait = k.highWait;
  v.longWait = k.longWait;
  v.lowWait = k.lowWait;
  v.timeoutCounter = k.timeoutCounter;
  v.rehunt = k.rehunt;
  v.cjReceived = k.cjReceived;
  v.shutDown = k.shutDown;
  v.portOpen = k.port != rt::kCioNoHandle;
  v.highRate = k.highRate;
  v.lowRate = k.lowRate;
  v.baudCode = k.baudCode;
  v.faultCount = k.faultCount;
  v.statusDisplay = k.statusDisplay;
  v.safetyOfLife = k.safetyOfLife;
  v.sbasInhibit = k.sbasInhibit;
  return v;
}

// The live record, not a copy: the time-out tick clears it in place.
const rt::GpsData& GpsLinkRecord() { return link().record; }

// Replaces the state only. It closes no port and stops no task, so a running link has to be shut
// down first.
void GpsReset() { link() = gpslink::Link{}; }

}  // namespace nav
