// The traffic test console ("traffic") and its test task "TRAFFIC", which feeds the traffic input
// process with sensor words every 500 ms: two generated targets circling the own aircraft (the
// first twice as fast as the second), or the recorded demonstration sequence.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace map {

constexpr uint32_t kTrafficTestTaskId = 117;
constexpr uint32_t kTrafficTestPeriodMs = 500;

struct TrafficTestState {
  int threat = 0;        // threat type of the generated targets (0..3)
  uint32_t demo = 0;     // play the recorded sequence
  uint32_t cycle = 0;    // generated blocks sent
  uint32_t frame = 0;    // next frame of the recorded sequence
  uint32_t taskCreated = 0;
};

// Registers "traffic" in the console table.
void TrafficConsoleRegister();
// The command handler: HELP, SEND, TA, RA, PROX, OTHER, DEMO.
void TrafficConsole(int port, const char* line);
// One cycle of the test task: the words it sends (zero words of the recorded sequence skipped),
// and the state moved on.
std::vector<uint32_t> TrafficTestWords(TrafficTestState& s);
// The body of the task "TRAFFIC": a cycle every 500 ms, for ever.
[[noreturn]] void TrafficTestTask();
// The recorded sequence: 357 frames of 17 words.
constexpr int kDemoFrames = 357, kDemoWords = 17;
const uint32_t* TrafficDemoFrame(uint32_t frame);

TrafficTestState& TrafficTest();
void TrafficConsoleReset();

}  // namespace map
