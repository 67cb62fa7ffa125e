// The transponder process ("xpdr"): the transponder window of the left column (context 13, with
// the line-key digit labels in context 15) and the XPDR key's page. It sets the transponder's
// mode (standby, on, altitude, ground), ident and squawk, offers the VFR code, the emergency code
// 7700, the flight ID and the automatic mode, checks that the transponder follows each command,
// shows failures and, with two cross-linked units, decides which unit drives the transponder.
//
// In the unit no transponder device exists: the process tells the UI main process that the mode
// is not available and stops after start-up.
#pragma once

#include <cstdint>

#include "radios/xpdr_driver.h"
#include "runtime/altitude_data.h"
#include "runtime/gps_data.h"
#include "runtime/sdl.h"
#include "runtime/signal_ids.h"

namespace gfx {
struct DrawContext;
}

namespace radio {

constexpr uint32_t kXpdrProcessType = 11;
constexpr uint32_t kXpdrReader = 2;

enum XpdrSignal : uint32_t {
  XPS_START = 1,
  XPS_XLINK = 33,          // [10] u32 cross-link present
  XPS_STARTUP_DONE = 41,
  XPS_KEY = 47,
  XPS_T_CHECK = 159,       // 500 ms periodic check
  XPS_T_TRIGGER = 160,     // 200 ms trigger-speed request and item refresh
  XPS_T_REPLY = 161,       // end of the reply mark
  XPS_T_IDENT = 162,       // 20 s ident
  XPS_T_SUPERVISE = 163,   // master/slave supervision
  XPS_T_WATCHDOG = 164,
  XPS_T_START = 165,       // start check
  XPS_T_ATTEMPT = 166,     // attempt slave to master
  XPS_T_S2M = 167,         // clears the slave-to-master delay
  XPS_T_M2S = 168,         // clears the master-to-slave delay
  XPS_T_INVALID_ALT = 169, // invalid altitude to a waiting transponder
};
// Taken from runtime/signal_ids.h.
using rt::XPS_TRIGGER;

enum XpdrState : int { XP_ST_RUNNING = 1, XP_ST_SELECTED = 2, XP_ST_SUSPENDED = 3, XP_ST_WAITING = 4, XP_ST_START = 5 };

struct XpdrCommand {
  uint8_t pending = 0, checkIdent = 0, flightId = 0, mismatches = 0;
  char mode = 0, ident = 0;
  uint16_t squawk = 0;
};

struct XpdrProcData {
  rt::ProcessId self = 0;
  uint8_t started = 0;
  int type = 0, initOk = 0;
  gfx::DrawContext *ctx = nullptr, *labels = nullptr, *trigger = nullptr;
  // Reader copies and the freshness of their last reads.
  uint8_t sysMode[36] = {};
  rt::GpsData gps;
  uint8_t xlink[49] = {};
  rt::AltitudeData alt;
  XpdrData xpdr;
  uint8_t xpdrFresh = 0, xlinkFresh = 0;
  // What the unit wants and what is shown.
  char mode = 'O', ident = '-', shownMode = 0, shownIdent = 0;
  char digits[4] = {'1', '2', '0', '0'};
  char savedDigits[4] = {};
  uint16_t squawk = 1200;
  int entry = 0;  // squawk entry position 1-4, 0 none
  XpdrCommand cmd;
  // Flags.
  uint8_t windowActive = 0, menuOpen = 0, emergencyOpen = 0, flightIdOpen = 0, triggerOpen = 0, dialogOpen = 0;
  uint8_t valid = 0, everValid = 0, failPosted = 0, unablePosted = 0, replyShown = 0;
  uint8_t autoOn = 0;
  uint32_t triggerTenths = 0;  // knots x 10, from the timers page
  int triggerShown = 0;        // in the display unit, while the entry is open
  // Automatic mode: the side of the last check (1 at or above, 0 below, -1 none), its count and
  // the settled state (1 airborne, 0 on the ground, -1 not yet known).
  int autoSide = -1, autoCount = 0, airborne = -1;
  // Flight ID entry.
  char flightId[9] = "        ";
  char flightEdit[9] = "        ";
  int flightCursor = 1;
  uint8_t flightEditing = 0;
  // Master/slave.
  uint8_t xlinkPresent = 0, got33 = 0, master = 0, decided = 0, preferred = 0, attempt = 0;
  uint8_t s2mDelay = 0, m2sDelay = 0, xlinkWasStale = 0, supervised = 0, startDecided = 0;
  uint8_t otherSerial[10] = {};
  int startPhase = 0;
  uint32_t watchdog = 0;
};

void XpdrProcCreate();
void XpdrProcMain();
// Power-on state of the process, for a new start of the unit.
void XpdrPageReset();
// The unit is switched off: the code taken last is stored if the twice-a-second store has not
// stored it yet (a code still being typed is not).
void XpdrPowerDown();
rt::SdlProcess& XpdrPageProc();
const XpdrProcData& XpdrPageState();

// Drawing (xpdr_views.cpp): the window, the line-key digit labels, the trigger-speed entry and
// the flight ID entry.
void XpdrDrawWindow(const XpdrProcData& d);
void XpdrDrawLabels(const XpdrProcData& d);
void XpdrDrawTrigger(const XpdrProcData& d);
void XpdrDrawFlightId(const XpdrProcData& d);

}  // namespace radio
