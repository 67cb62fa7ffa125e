// The guidance's diagnostic console command "NAV" (Nav Guidance & Path Def): the route as the
// guidance holds it (legs, path segments and elements, the sequencing lines of the active leg,
// the sequencing state and the approach's vertical data), and a position converted to earth-
// centred coordinates. The console keeps pointers to the guidance's plan copy and state records
// and reads through them when a command arrives; a command only reads, and every listing is
// bounded by the plan's leg table and the five elements of a segment, so no command can hold the
// unit up.
//
//   NAV ACT [start [count]]    path info of the legs (from the active leg)
//   NAV DATA [start [count]]   route data of the legs
//   NAV SEQ                    sequencing lines of the active leg
//   NAV STATE                  the guidance's sequencing state
//   NAV TRANS [leg [count]]    the begin and end transitions of a leg (default the active leg)
//   NAV VNAV                   the approach's vertical data
//   NAV XYZ lat lon height     degrees and metres, to earth-centred X, Y, Z and back
//   NAV HELP
#pragma once

#include <string>

#include "flightplan/fp.h"
#include "flightplan/sequence_state.h"
#include "navigation/guidance_segments.h"

namespace nav {

// Keeps the pointers and registers "NAV" with the console.
void NavConsoleInit(const fp::NavPlan* plan, const fp::SequenceState* seq, const GuidanceLeg* leg);
// Runs one NAV command line (the text after "NAV") and returns what it printed.
std::string NavConsoleRun(const char* line);
// The console handler: NavConsoleRun's text written to the console device.
void NavConsoleCommand(int device, const char* line);

}  // namespace nav
