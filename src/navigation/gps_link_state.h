// The GPS receiver link's own state, shared by its receive side, its commands and time-out task,
// and its console (gps_link.cpp, gps_commands.cpp, gps_console.cpp). Nothing else includes it.
#pragma once

#include <cstdint>

#include "navigation/gps_link.h"
#include "runtime/cio.h"
#include "runtime/gps_data.h"
#include "runtime/sysmode.h"

namespace nav::gpslink {

constexpr const char* kSource = "gps";
constexpr uint32_t kRxBufferBytes = 300;

struct Link {
  // Frame building.
  uint32_t shift = 0;      // the last four bytes received
  uint16_t expected = 0;   // L of the open message, 0 while hunting
  uint16_t count = 0;      // bytes since the identifier
  uint16_t id = 0;
  uint16_t length = 0;     // L of the last message begun (kept past its completion)
  bool complete = false;   // set by the byte that completes a message
  uint8_t buffer[kRxBufferBytes] = {};  // L bytes from the end toward the start, letters at L + 1, L
  uint8_t wire[kRxBufferBytes] = {};    // the same bytes in wire order

  // Link and lock.
  int linkState = 2;
  int lock = 0;
  uint32_t queueWait = 2000, highWait = 2000, longWait = 6000, lowWait = 1000;
  uint32_t lastChange = 0;
  uint8_t wtCount = 0;
  bool checksumError = false, cjReceived = false;
  uint32_t configDeadline = 0;
  int faultCount = 0;
  uint32_t lastReportedStatus = 0;
  bool faultShown = false, healthPosted = false;
  uint16_t timeoutCounter = 0;
  bool rehunt = false;

  // Port and commands.
  rt::CioHandle port = rt::kCioNoHandle;
  int32_t highRate = kGpsDefaultHighBaud, lowRate = kGpsDefaultLowBaud;
  uint8_t baudCode = 14;
  bool shutDown = false;  // also silences write errors
  uint8_t sbasInhibit = 0;
  int sbasCountdown = 0;
  rt::SysModeType sysMode{};
  bool sysModeRead = false;

  // Console.
  int consoleDevice = 0;
  bool statusDisplay = false, dateRequest = false, channelRequest = false, hplRequest = false;
  uint32_t nextDisplay = 0;
  bool safetyOfLife = true;

  rt::GpsData record{};
};

Link& link();

// Writes a framed command on the port (reports a failed write unless the link is shut down).
// True when the frame was written to the port (never after the shutdown).
bool writeCommand(uint16_t id, const uint8_t* payload, size_t payloadBytes);
// Clears the frame state so that the next "@@" starts a message.
void restartFraming();
// Closes the port and opens `device` with the receive callback; traces the switch.
void reopenPort(const char* device, int32_t rate);
// The record zero-filled as at link start or after silence.
void clearRecord();
// Sends a copy of the record to the position process.
void postRecord();
// A message to the message process (sender 0).
void postMessage(uint8_t slot, uint8_t kind, uint8_t action, const char* l1, const char* l2, const char* l3);

}  // namespace nav::gpslink
