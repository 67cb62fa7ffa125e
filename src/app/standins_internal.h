// Stand-ins for what start-up calls of subsystems that are not built yet. Each keeps the place
// and the side effects that the rest of the firmware relies on (tables, queues, tasks, common
// data registrations) and nothing more.
#pragma once

#include <cstdint>

namespace app {

// Process stand-ins, by process type 1..40.
void (*standinCreateRoutine(int type))();
void (*standinMainRoutine(int type))();
void standinsReset();

}  // namespace app
