// The way home of the whole-unit random use: from whatever page is up back to the map, with the
// keys a pilot tries in turn, and a name for the page when it cannot be left.
#pragma once

#include <string>

#include "driver/sim_driver.h"
#include "runtime/port/screen.h"

namespace sim {

// The map page shows: its title names its view, 1 to 4 (the fifth view, the NAV page, has none).
bool MapShown(const rt::Frame& f);

// Home: the map page, and no message pop-up over it (it would take the keys).
bool AtHome(SimDriver& d);

// The page on the screen, named for a failure line: the start-up's pages, the Master GPS Reset
// confirm, the yes/no boxes and notices by name; any other page by the first texts read on it.
std::string NamePage(const rt::Frame& f);

// The keys of the way home, in the order they are tried, for failure lines.
const char* WayHomeKeys();

// Rounds of the moves of WayHomeKeys(), the map looked for after each move, for about two
// minutes of unit time (a start-up still running is covered): CLR closes what is open (a menu, a
// message pop-up, a yes/no box answered No, a notice, the database pages) and MAP goes to the map;
// SKIP (the fourth soft key) ends the self test; ENT accepts the start-up's position and fuel
// pages and the notices that ENTER continues; ENT twice answers where the first ENTER only asks
// (the Master GPS Reset confirm, where CLR goes back to the entry) and the fuel page's FULL. After
// the start-up's ground maintenance sequence, which has the unit power itself down (its notice
// then stays whatever key comes), the unit is switched off and on (SimDriver::restart).
// True when it is home (AtHome).
bool WayHome(SimDriver& d);

}  // namespace sim
