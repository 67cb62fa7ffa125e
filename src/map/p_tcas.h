// The traffic input process ("tcas"): asks the ARINC 429 receive process for the traffic
// sensor's channel, decodes the sensor's words (traffic_decoder.h) and, at the end of each good
// block, sends the target table to the traffic page (signal 9) and the traffic system status to
// the traffic page (50) and the map page (49). The sensor's magnetic heading goes to the traffic
// page as a true heading (51). Without a status word (label 270) for 2000 ms the data counts as
// lost: status 0 and the "Traffic Source Data Failure" message until the next status word.
//
// Process type 38, ProcessId 0x260000, queue 48; timers 295 (sensor choice, 1000 ms after start)
// and 296 (status word time-out). The unit gives the task no thread of its own, so in the running
// unit the process is created and never runs unless a thread is given to it.
#pragma once

#include <cstdint>

#include "map/traffic_decoder.h"
#include "runtime/gps_data.h"
#include "runtime/sdl.h"
#include "runtime/signal_ids.h"

namespace map {

constexpr uint32_t kTcasType = 38;
constexpr uint32_t kTcasGpsReader = 53;

enum TcasSignal : uint32_t {
  TC_START = 1,
  TC_WORD = 230,           // from the ARINC 429 receive process: [10] u32 word
  TC_T_SENSOR = 295,
  TC_T_STATUS = 296,
};
constexpr uint32_t kTrafficListBytes = 1133;
constexpr uint32_t kTcasSensorMs = 1000, kTcasStatusMs = 2000;

enum TcasState : int { TC_ST_START = 1, TC_ST_RUNNING = 2 };

struct TcasData {
  TrafficDecoder decoder;
  uint32_t tis = 0;       // a traffic information service receiver is configured
  uint32_t receiver = 0;  // a traffic advisory receiver is configured
  rt::GpsData gps{};
  uint32_t listsSent = 0;
};

void TcasProcCreate();
[[noreturn]] void TcasProcMain();
void TcasReset();

}  // namespace map
