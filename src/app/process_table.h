// The firmware's 40 processes: type 1..40, queue and task id = type + 10, in creation order.
#pragma once

#include <array>
#include <cstdint>

namespace app {

struct ProcessTableRow {
  uint32_t id;        // task and queue id (type + 10)
  const char* name;   // task and queue name
  uint32_t priority;  // task priority
  void (*create)();   // create routine: sets the process up and queues its start signal
  void (*main)();     // main routine: the task's entry
};

constexpr int kProcesses = 40;
const std::array<ProcessTableRow, kProcesses>& ProcessTable();

}  // namespace app
