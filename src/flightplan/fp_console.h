// The flight-plan manager's diagnostic console command "FP" (Flight Plan Manager): listings of a
// plan's UI legs, page rows and navigation legs, the free legs of the Modified plan, the library
// list, parallel track, copy and execution of the Modified plan, roll-steering parameters, and
// commands that damage the Active plan on purpose so that the next start meets a broken file.
#pragma once

#include <string>

namespace fp {

// Registers "FP" with the console (done by FpInit).
void FpConsoleRegister();
// Runs one FP command line (the text after "FP") and returns what it printed.
std::string FpConsoleRun(const char* line);
// The console handler: FpConsoleRun's text written to the console device.
void FpConsoleHandler(int device, const char* line);

// The guidance's roll-steering parameters, by name (upper case). Until the guidance keeps its
// own table, the console adjusts the values here; nullptr for an unknown name.
double* FpRollParameter(const char* name);
void FpRollParametersReset();

}  // namespace fp
