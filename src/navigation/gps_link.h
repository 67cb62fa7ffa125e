// The GPS receiver link: the unit's receiver on its internal serial port ("InternalGPS_Hi" at the
// high baud rate, "InternalGPS_Lo" at the low one).
//
// Messages both ways are framed as "@@", two identifier letters, the payload (multi-byte fields
// most significant byte first), a checksum (exclusive-or of the identifier letters and the
// payload) and CR LF. Each identifier has a fixed payload length per direction.
//
// - The receive task "GPS_RX" (task 101, queue 151) reassembles messages byte by byte, checks
//   them, hunts for and keeps the port's baud rate, decodes each message into the link's GPS data
//   record and posts the record to the position process (signal 46) after each integrity message.
// - The time-out task "GPS_TO" (task 102) ticks every 200 ms: while no solution arrives it posts
//   an empty record marked "communication lost", orders a new baud search every 6 s, and keeps the
//   receiver's SBAS mode as the user set it.
// - Commands to the receiver (initial position, date and time, integrity phase, alert limits,
//   SBAS, mode, RAIM prediction, baud rate, status and identification requests).
// - GpsShutdown stops the link for good when the unit becomes a simulator.
// - The debug console "gps" ("GPS Task").
//
// In the unit the two tasks have no thread (the position comes from the simulator); the start-up
// still opens the port and creates the queue and the tasks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/gps_data.h"
#include "runtime/os.h"
#include "runtime/queue_ids.h"
#include "runtime/signal_ids.h"

namespace nav {

using rt::kGpsRxQueue;
constexpr uint32_t kGpsRxTaskId = 101, kGpsToTaskId = 102, kGpsTaskPriority = 20;
constexpr uint32_t kGpsTickMs = 200;
constexpr uint32_t kGpsSysModeReader = 54;
constexpr uint16_t kGpsShutdownDiscrete = 19;
constexpr uint32_t kGpsFixSignalBytes = 430;
constexpr uint32_t kGpsRaimAnswerBytes = 39;
// Message slots the link posts.
// Rates used when the device configuration gives none.
constexpr int32_t kGpsDefaultHighBaud = 38400, kGpsDefaultLowBaud = 9600;

// An identifier as a 16-bit word: first letter in the high byte ("Wt" is 0x5774).
constexpr uint16_t GpsId(char first, char second) {
  return static_cast<uint16_t>(static_cast<uint8_t>(first) << 8 | static_cast<uint8_t>(second));
}
// Payload plus checksum of a received / sent identifier; 0 for one that is not received / sent.
uint16_t GpsReceiveLength(uint16_t id);
uint16_t GpsSendLength(uint16_t id);
// Frames a command: "@@", the identifier, `payload` (already in wire order), the checksum, CR LF.
// `payloadBytes` must be the identifier's send length - 1. Returns the frame's length (payload + 7),
// or 0 when the identifier is not sent or the length does not match. `out` holds 300 bytes.
constexpr size_t kGpsFrameMax = 300;
size_t GpsFrame(uint16_t id, const uint8_t* payload, size_t payloadBytes, uint8_t* out);

// The baud code for a high rate (the receiver's own code table); a rate of 0 or less counts as
// the default high rate.
uint8_t GpsBaudCode(int32_t highRate);

// ---------------------------------------------------------------- start, tasks, shutdown
// Start-up of the link (called once by the navigation executive's creation).
void GpsInit();
// The port's receive callback: queues every byte for the receive task.
int GpsRxCallback(const uint8_t* bytes, int count, int unused);
// Task bodies.
void GpsRxTask();
void GpsTimeoutTask();
// One round of the receive task with the queue's answer (OS_SUCCESS with a byte, OS_TIMEOUT, or
// another error); the task runs this after each wait.
void GpsRxStep(rt::Status status, uint8_t byte);
// What the receive task does once when it starts: the first "WY" at the high rate.
void GpsRxStart();
// One 200 ms round of the time-out task (without the sleep).
void GpsTimeoutTick();
// Stops the link for good (the unit becomes a simulator): tasks stopped, port closed, discrete 19
// on; no command is written afterwards.
void GpsShutdown();

// ---------------------------------------------------------------- commands
void GpsSetInitLat(int32_t milliarcseconds);
void GpsSetInitLon(int32_t milliarcseconds);
void GpsSetInitHeight(int32_t centimetres);
void GpsSetDate(uint16_t year, uint8_t month, uint8_t day);
void GpsSetTime(uint8_t hours, uint8_t minutes, uint8_t seconds);
void GpsSetIntegrityPhase(uint8_t phase);
void GpsSetHal(uint16_t metres);
void GpsSetVal(uint16_t metres);
void GpsSetSafetyOfLife(uint8_t flag, uint16_t value);
void GpsSetSbas(uint8_t flag, uint16_t mode);
void GpsSetMode(uint8_t mode);
struct GpsRaimRequest {
  uint8_t month = 0, day = 0;
  uint16_t year = 0;
  uint8_t hours = 0, minutes = 0;
  int32_t latMas = 0, lonMas = 0;
  uint16_t hal = 0;
  uint16_t altitudeM = 0;
};
// True when the request went out on the port; false once the link is shut down (no answer can
// come then) or when the port refused it.
bool GpsRaimPredict(const GpsRaimRequest& request);
void GpsSetBaud(uint8_t first, uint8_t code);
void GpsRequestStatus();
void GpsRequestIdent();
void GpsSetAF(uint16_t value);
void GpsSetWt(uint16_t value);
void GpsSetWx(uint16_t value);
void GpsSetWm(uint16_t value);
void GpsSetYl(uint16_t value);
void GpsSetWh(uint8_t value);
void GpsSetBd(uint8_t value);
// The configuration sequence sent when the link is established.
void GpsSendConfiguration();
// The navigation executive's SBAS inhibit (1 while the active leg is of the kinds it names).
void GpsSetSbasInhibit(uint8_t flag);
// SBAS enabled as the receiver confirmed it (bit 0 of offset 412).
bool GpsSbasEnabled(const rt::GpsData& record);

// ---------------------------------------------------------------- console
// The "gps" console command ("GPS Task"): HELP, STATUS ON/OFF, SOL ON/OFF, MODE n.
void GpsConsoleCommand(int device, const char* line);

// ---------------------------------------------------------------- state, for tests
struct GpsLinkView {
  int linkState = 0;  // 1 low rate waiting, 2 high rate waiting, 3 established
  int lock = 0;       // 0 searching, 1 re-hunt ordered, 2 locked
  uint32_t queueWait = 0, highWait = 0, longWait = 0, lowWait = 0;
  uint16_t timeoutCounter = 0;
  bool rehunt = false, cjReceived = false, shutDown = false, portOpen = false;
  int32_t highRate = 0, lowRate = 0;
  uint8_t baudCode = 0;
  int faultCount = 0;
  bool statusDisplay = false, safetyOfLife = false;
  uint8_t sbasInhibit = 0;
};
GpsLinkView GpsLinkState();
const rt::GpsData& GpsLinkRecord();
// Back to power-on (no port, no tasks).
void GpsReset();

}  // namespace nav
