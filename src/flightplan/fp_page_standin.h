// What the flight plan page process does for the flight-plan manager, for the page's stand-in
// while the page itself is not built: at its start it reads the library files; when the database
// message arrives it starts the manager (FpInit, plan files on when the database is valid); and
// it writes the Active plan to its file a given number of seconds after the manager reports a
// change (signal 190, restarted by every new 190; timer signal 194).
#pragma once

#include <cstdint>

#include "runtime/sdl.h"

namespace fp {

constexpr uint32_t kPageSigStart = 1;
constexpr uint32_t kPageSigDbReady = 187;      // DbReadyMsg: u32 database valid at [10]
constexpr uint32_t kPageSigPlanChanged = 190;  // FpPlanChangedSignal: i16 seconds at [10]
constexpr uint32_t kPageTimerSave = 194;       // the delayed save of the Active plan

// The steps one by one (the caller runs the timer).
void FpPageStart();                          // signal 1: FpLibReadFiles
void FpPageDbReady(uint32_t databaseValid);  // signal 187: FpInit(databaseValid)
uint32_t FpPageSaveDelayMs(const uint8_t* signal190);  // signal 190: the delay for timer 194
void FpPageSaveTimer();                      // timer 194 expired: FpSaveAct

// The same for a process frame whose timer signals include 194 (sdlProcessCreate): handles
// signals 1, 187, 190 and an expiry of 194 (the frame passes on only the pending expiry). True
// when the signal was one of these.
bool FpPageStandinHandle(rt::SdlProcess& p, const uint8_t* signal);

}  // namespace fp
