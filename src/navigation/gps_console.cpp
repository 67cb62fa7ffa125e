// The GPS receiver link's debug console "gps" ("GPS Task").
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "navigation/gps_link.h"
#include "navigation/gps_link_state.h"
#include "runtime/console.h"
#include "runtime/os.h"

namespace nav {

namespace {

// The hyphen and the full stop separate too, so "sol-off" works like "SOL OFF" and a minus sign
// before a number is lost.
constexpr const char* kSeparators = " -.\t\r\n";

// A missing token matches no word, so callers need no null check.
bool is(const char* token, const char* word) { return token && strcasecmp(token, word) == 0; }

}  // namespace

void GpsConsoleCommand(int device, const char* line) {
  gpslink::Link& k = gpslink::link();
  // strtok_r writes into its input, hence the copy; a null line counts as empty.
  std::string copy = line ? line : "";
  char* save = nullptr;
  const char* command = strtok_r(copy.data(), kSeparators, &save);
  const char* argument = command ? strtok_r(nullptr, kSeparators, &save) : nullptr;
  if (!command) {
    rt::ConsoleWrite(device, "No Command.\r\n");
  } else if (is(command, "HELP")) {
    rt::ConsoleWrite(device,
                     "Command      Parameters    Description\r\n"
                     "HELP                       This Screen\r\n"
                     "STATUS       ON/OFF        Turns Satellite Display On or Off\r\n"
                     "SOL          ON/OFF        Turns Safety of Life On or Off\r\n"
                     "MODE         <option>      Issues command to GPS Engine\r\n");
  } else if (is(command, "STATUS")) {
    if (is(argument, "ON")) {
      k.statusDisplay = true;
      // All three requests are raised together and the first display is due 1000 ticks later. Any
      // argument other than ON or OFF changes nothing.
      k.dateRequest = k.channelRequest = k.hplRequest = true;
      k.nextDisplay = rt::osTicks() + 1000;
    } else if (is(argument, "OFF")) {
      k.statusDisplay = false;
    }
  } else if (is(command, "SOL")) {
    if (is(argument, "ON") || is(argument, "OFF")) {
      k.safetyOfLife = is(argument, "ON");
      rt::ConsoleWrite(device, k.safetyOfLife ? "Safety of Life Enabled\r\n" : "Safety of Life Disabled\r\n");
      // Sent at once, while the stored flag serves the next GpsSendConfiguration.
      GpsSetSafetyOfLife(0, k.safetyOfLife ? 7 : 0);
    }
  } else if (is(command, "MODE")) {
    const int mode = argument ? std::atoi(argument) : 0;
    rt::ConsolePrintf(device, "Issuing Mode Command %d to GPS Engine.\r\n", mode);
    // A missing or non-numeric option is sent as 0. Only the low byte goes out: 257 is sent as 1.
    GpsSetMode(static_cast<uint8_t>(mode));
  } else {
    rt::ConsolePrintf(device, "\n\rCommand '%s' is not recognized - enter 'HELP' for help\n\r", command);
  }
}

}  // namespace nav
