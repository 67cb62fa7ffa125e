// Bringing the firmware up: the first call of StartFirmware runs the initialisation of every
// service in its fixed order, creates the main task "OGmain", which creates the processes and
// resumes their tasks, and puts the unit in simulator mode. The second call closes it down.
#pragma once

#include <cstdint>

namespace app {

void StartFirmware();

// Boot flags found by the boot-mode selection.
struct BootFlags {
  int markers[7];  // ENVTEST, BENCH, DATALOAD, TAWS, CCLI, SIM, DEMO: handle or -1
  uint32_t simulator;
  uint32_t demonstration;
  char consolePort;
};

// Parts of start-up, exposed for tests.
void initTask();
void selectBootMode();
void serialConfigure();
void createProcesses();
void OGmainThread();
void timerTask();
void timerTaskCreate();
// The key-recording receive callback of the test modes, and the last key it recorded.
int testModeKeyCallback(const uint8_t* data, int length, int unused);
uint8_t testModeLastKey();
// Copies the ARINC 429 receiver's configuration entry (40 characters) out.
void GetA429Rx0Config(char* out);

// Connects the database to the processes above it (magnetic model, start-up pages).
void installDatabaseHooks();

// Back to power-on state (before a start).
void startupReset();

}  // namespace app
