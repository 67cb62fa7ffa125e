// The manager's part of the flight plan page process (stand-in).
#include "flightplan/fp_page_standin.h"

#include "flightplan/fp.h"

namespace fp {

// Maps page signals to flight-plan manager calls, with the save split in two: a plan change only
// starts the timer, and its expiry does the writing.
void FpPageStart() { FpLibReadFiles(); }

void FpPageDbReady(uint32_t databaseValid) { FpInit(databaseValid); }

uint32_t FpPageSaveDelayMs(const uint8_t* signal190) {
  const int16_t seconds = static_cast<int16_t>(rt::rdU16(signal190, rt::kSignalHeader));
  // The field is signed: 5 gives 5000 ms, while a negative value gives 0 instead of a huge
  // unsigned delay.
  return seconds > 0 ? static_cast<uint32_t>(seconds) * 1000u : 0u;
}

void FpPageSaveTimer() { FpSaveAct(); }

bool FpPageStandinHandle(rt::SdlProcess& p, const uint8_t* signal) {
  const uint32_t number = rt::sigNumber(signal);
  const uint32_t size = rt::g2s_size(signal);
  switch (number) {
    case kPageSigStart:
      FpPageStart();
      return true;
    case kPageSigDbReady:
      // A message too short for the word counts as an invalid database; FpInit still runs.
      FpPageDbReady(size >= rt::kSignalHeader + 4 ? rt::rdU32(signal, rt::kSignalHeader) : 0);
      return true;
    case kPageSigPlanChanged:
      if (size >= rt::kSignalHeader + 2) rt::sdlTimerStart(p, kPageTimerSave, FpPageSaveDelayMs(signal));
      return true;
    case kPageTimerSave:  // the process frame has dropped stale expiries already
      FpPageSaveTimer();
      return true;
    default:
      return false;
  }
}

}  // namespace fp
