// The NAV page process ("vor"): the VOR window in the left column with the active and standby NAV
// frequencies and the identifier or radial of the tuned station, tuning by the knobs and by other
// pages, flip-flop, the ident/voice audio filter, the back course and navigation source, the NAV
// audio level, the recent list, the user NAV list and the VOR test log. It keeps the state it
// wants the radio to have, brings the radio to it with the V sentences and adopts the radio's own
// changes once they have stayed for 2 s. Without a radio (the unit's usual case) it runs in local
// operation on its own data.
#pragma once

#include <cstdint>

#include "radios/nav_lists.h"
#include "radios/radio_link.h"
#include "runtime/gps_data.h"
#include "runtime/sdl.h"
#include "runtime/signal_ids.h"

namespace gfx {
struct DrawContext;
}

namespace radio {

constexpr uint32_t kNavPageType = 10;
constexpr uint32_t kNavPageReader = 3;

enum NavPageSignal : uint32_t {
  NVS_STARTUP_DONE = 41,
  NVS_KEY = 47,
  NVS_LEVEL = 83,
  NVS_REMOTE = 150,
  NVS_T_WATCHDOG = 151,
  NVS_T_STARTUP = 152,
  NVS_T_SYSMODE = 153,
  NVS_HIDE_POPUP = 154,
  NVS_T_SYNC = 155,
  NVS_T_MONITOR = 156,
  NVS_T_ADOPT = 157,
  NVS_T_VERSION = 158,
};
// Taken from runtime/signal_ids.h.
using rt::NVS_FREQ_FROM_NAV;
using rt::NVS_SOURCE;
using rt::NVS_TUNE;
using rt::NVS_V42_REQUEST;
using rt::NVS_FLIP_FLOP;
using rt::NVS_G21;

enum NavPageStateNo : int { NV_ST_BEHIND = 1, NV_ST_FRONT = 2, NV_ST_MENU = 3, NV_ST_CREATED = 4 };

// What the page shows beside the window while in front (context 35): nothing but the window, the
// recent list ("RCL"), the user NAV list, its channel editor ("Save Channel") and delete question,
// or the VOR test log.
enum NavView : int { NVV_WINDOW, NVV_RECENT, NVV_USER, NVV_EDIT, NVV_DELETE, NVV_TESTLOG };

struct NavPageData {
  rt::ProcessId self = 0;
  gfx::DrawContext* ctx = nullptr;
  // Wanted state.
  uint32_t active = 0, standby = 0;
  uint8_t monitor = 0;
  uint8_t audioMode = 0;    // 0 none, 1 ident, 2 voice
  uint8_t displayMode = 0;  // 0 identifier, 1 radial to, 2 radial from
  uint8_t backCourse = 0;
  uint8_t source = 0;
  int16_t pendingSource = -1;  // from signal 39, until the radio reports it
  uint16_t level = 0;
  uint8_t started = 0, radioPresent = 0, localOperation = 0, startupDone = 0;
  // Last seen, for change detection.
  uint32_t radioActive = 0, radioStandby = 0, pageActive = 0, pageStandby = 0;
  uint8_t radioMonitor = 0, radioMode = 0, pageMonitor = 0, pageMode = 0;
  uint16_t recent[kNavRecentCount]{};
  NavUserList user;
  NavTestLog testLog;
  // Page views.
  int view = NVV_WINDOW;
  int row = 0;          // selected row of a list
  NavUserRow edit{};    // the channel being saved
  int editPos = 0;      // 0..5 name characters, 6..9 frequency groups
  char message[16]{};   // "Invalid Freq" under the editor
  NavTestLog logEdit;   // the test log being edited
  int logPos = 0;       // NavTestLogPosition
  uint8_t audioOpen = 0;   // the COM page's audio page is open over this page
  uint8_t popupShown = 0;  // "User List" / "Full"
  uint32_t watchdog = 0;
  // Reader buffers.
  NavRadioData radio;
  rt::GpsData gps;
  uint8_t sysMode[36]{};
};

void VorProcCreate();
void VorProcMain();
// Power-on state of the page, for a new start of the unit.
void NavPageReset();
rt::SdlProcess& NavPageProc();
const NavPageData& NavPageState();

// The VOR window's texts as drawn: active, standby ("108.00"), and the identifier or radial field.
void NavWindowTexts(const NavPageData& d, bool fresh, char active[8], char standby[8], char field[8]);
// Draws the VOR window (nav_views.cpp).
void NavDrawWindow(const NavPageData& d, bool front, bool fresh);
// Draws and shows the present view in context 35; the window view hides it, but while the menu
// is open it shows an empty page beneath the menu. The context lies above the line-key menu:
// while the menu is open the page leaves the menu's pixels empty, so the menu shows on the page.
void NavDrawPage(const NavPageData& d, bool menuOpen = false);
void NavHidePage();
// The pop-up ("User List" / "Full") in context 36, shown while d.popupShown, else hidden.
void NavDrawPopup(const NavPageData& d);

}  // namespace radio
