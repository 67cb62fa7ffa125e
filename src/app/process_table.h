// The firmware's 40 processes: type 1..40, queue and task id = type + 10, in creation order.
// Their process ids are the table in runtime/process_ids.h, which every layer can see; this is
// where the processes are put together.
#pragma once

#include <array>
#include <cstdint>

#include "runtime/process_ids.h"

namespace app {

struct ProcessTableRow {
  uint32_t id;        // task and queue id (type + 10)
  const char* name;   // task and queue name
  uint32_t priority;  // task priority
  void (*create)();   // create routine: sets the process up and queues its start signal
  void (*main)();     // main routine: the task's entry
};

constexpr int kProcesses = rt::kProcessTypes;
const std::array<ProcessTableRow, kProcesses>& ProcessTable();

}  // namespace app
