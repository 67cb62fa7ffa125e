// The system pages (UI mode 6, "SYS"): the unit's status (TEMP, GPS, VERS) and the configuration
// list (CNFG) through which the user changes the system-mode record. The process owns that record:
// it loads it at start, shares it as common data item 12 and publishes it after every change, and
// keeps its altimeter setting in step with the altitude data.
#pragma once

#include <cstdint>

#include "graphics/context.h"
#include "pages/sys_config.h"
#include "runtime/altitude_data.h"
#include "runtime/gps_data.h"
#include "runtime/port/db_map.h"
#include "runtime/sdl.h"
#include "runtime/signal_ids.h"
#include "runtime/sysmode.h"

namespace pages {

constexpr uint32_t kSysType = 21;
constexpr uint32_t kSysReader = 17;

enum SysState : uint32_t { SYS_HIDDEN = 1, SYS_SHOWN = 2, SYS_WAIT_DB = 3, SYS_WAIT_MSG = 4, SYS_START = 5 };
enum SysPage : uint32_t { SP_TEMP = 0, SP_GPS = 1, SP_VERS = 2, SP_CNFG = 3 };

enum SysSignal : uint32_t {
  SYS_SIG_START = 1,
  SYS_SIG_KEY = 47,
  SYS_SIG_T_POLL = 209,      // every 1000 ms
  SYS_SIG_T_REDRAW = 210,
};
// Taken from runtime/signal_ids.h.
using rt::SYS_SIG_BARO_ALT;
using rt::SYS_SIG_BARO_MSG;
using rt::SYS_SIG_DB_MSG_FLAG;
using rt::SYS_SIG_DB_VALID;

// Soft-key values of the four pages.
enum : uint8_t { SYS_KEY_TEMP = 241, SYS_KEY_GPS = 209, SYS_KEY_VERS = 210, SYS_KEY_CNFG = 211 };

struct SysPageState {
  uint32_t state = SYS_START;
  uint32_t page = SP_GPS;
  rt::ProcessId self = 0;
  rt::SysModeType sysMode{};  // the record shared as item 12
  SysConfig config{};
  // The hand-entered variation as the pilot set it: stored even while the row is held at 0
  // without a valid database, so that it is there again with one.
  uint16_t storedMagvar = 0;
  uint32_t msgFlag = 0;
  uint32_t serviceMode = 0;   // first word of item 17
  uint8_t shipIcon = 0xFF;    // the icon loaded
  // Slot 27 as last posted: 0 clear, 1 set with `magvarText`.
  uint32_t magvarPosted = 0;
  char magvarText[kSysTextMax + 24] = {};
  rt::GpsData gps{};
  rt::AltitudeData altitude{};
  uint8_t database[rt::kDbInfoBytes] = {};
  uint32_t uiMode[1] = {};
  gfx::DrawContext* ctx = nullptr;
};

void SysProcCreate();
void SysProcMain();
void SysPageReset();
// The unit is switched off: the owner's name being typed on the configuration list is stored as
// far as it is typed, as leaving the list stores it. (Every other row of the list is stored with
// each step of the knob.)
void SysPagePowerDown();

SysPageState& SysPage();

// The database date text of the VERS page from item 7 ("%s %d/%02d/%02d-%d/%02d/%02d", the cycle
// empty when 0), "Missing or Corrupt" when neither database is present; `valid` tells the colour.
void SysDatabaseText(const uint8_t info[rt::kDbInfoBytes], char* out, int size, bool* valid);

}  // namespace pages
