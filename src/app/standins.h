// Processes and services whose subsystem is not built yet are registered with stand-ins: each
// stand-in process runs the common process frame, owns its place in the tables, takes its start
// signal and drops every other signal. What a stand-in received is kept in a short log so that
// the flow of signals can be observed.
#pragma once

#include <cstdint>
#include <vector>

namespace app {

struct ReceivedSignal {
  uint32_t signal;
  uint32_t sender;
  uint64_t timeMs;                // scheduler time at reception
  std::vector<uint8_t> payload;   // bytes from offset 10 (at most 32 kept)
};

// Signals received by the stand-in of process type 1..40 since start-up, oldest first (at most
// the last 256). Empty for a type without a stand-in.
std::vector<ReceivedSignal> standinLog(int processType);

}  // namespace app
