// The COM page process ("com", type 12, ProcessId 0x0C0000, queue 22): owns the COM radio
// control. It keeps the state it wants the radio to have (active and standby frequencies, monitor,
// squelch, audio levels), brings the radio to it with the COM sentences and adopts the radio's own
// state when that changes and then stays for about 2 s. It shows the COM window in the left column
// (context 9) and, while in front, its page (context 40, beneath the line-key menu): the main
// view, the user channel list, the recent list, the weather channels, the audio levels, the
// signal levels and the channel editor.
// It also hosts the panel lighting control.
//
// With no radio answering (the unit's case) the page enters its local operation once the position
// comes from the simulator, and tunes, flips, monitors and squelches on its own data.
#pragma once

#include <cstdint>

#include "radios/com_lists.h"
#include "radios/radio_link.h"
#include "runtime/gps_data.h"
#include "runtime/sdl.h"
#include "runtime/signal_ids.h"
#include "runtime/sysmode.h"

namespace radio {

constexpr uint32_t kComType = 12;
constexpr uint32_t kComReader = 8;

enum ComState : int { CS_HIDDEN = 1, CS_SHOWN = 2, CS_CREATED = 3 };

enum ComSignal : uint32_t {
  COMS_START = 1,
  COMS_STARTUP_DONE = 41,
  COMS_KEY = 47,
  COMS_AUDIO = 84,
  COMS_FLIP = 170,
  COMS_REMOTE = 171,
  COMS_T_ADOPT = 172,
  COMS_T_WATCHDOG = 173,
  COMS_T_LIGHT_OUT = 174,
  COMS_T_STARTUP = 175,
  COMS_T_LIGHT = 176,
  COMS_T_SYNC = 177,
  COMS_T_178 = 178,
  COMS_T_WEATHER = 179,
  COMS_T_POPUP = 180,
};

using rt::COMS_TUNE;

enum ComView : int { CV_MAIN, CV_USER, CV_RECENT, CV_WEATHER, CV_AUDIO, CV_SIGNAL, CV_EDIT, CV_DELETE, CV_FULL };

// Audio levels, in the order VOLUMES keeps them.
enum ComLevel : int { CL_AMA = 0, CL_COM = 1, CL_SIDETONE = 2, CL_NAV = 3 };

// Rounds of 250 ms without fresh radio data after which a bound radio counts as not answering.
constexpr uint32_t kComQuietRounds = 8;

struct ComPageState {
  // Wanted state.
  uint32_t active = 0, standby = 0;
  uint32_t mon = 0, sq = 0;
  int16_t level[4] = {};
  uint32_t radioPresent = 0, local = 0;
  // Synchronisation rounds since the radio's data was last fresh (counted up to kComQuietRounds,
  // where it starts: no radio has answered yet). A bound radio this quiet does not answer, and
  // the main view says so.
  uint32_t quietRounds = 8;
  // Change detection.
  uint32_t seenRadioActive = 0, seenRadioStandby = 0, seenRadioMon = 0;
  uint32_t seenActive = 0, seenStandby = 0, seenMon = 0, seenSq = 0;
  int16_t sentLevel[4] = {-1, -1, -1, -1};
  uint32_t navOwnsV44 = 0;
  uint32_t overNav = 0;  // the audio view is shown over the NAV page (which keeps the menu and keys)
  ComRadioData radio{};
  uint32_t recent[kComRecentCount] = {};
  ComUserList user{};
  uint32_t wxAvailable = 0;
  // Page.
  int view = CV_MAIN;
  int row = 0;  // selected row of the list, the audio page or the editor position
  ComUserRow edit{};
  int editPos = 0;  // 0..5 name characters, 6..9 frequency groups; -1 direct entry of the standby
  uint32_t startupDone = 0;
  uint32_t remoteOpenUser = 0;
  // Lighting.
  uint16_t light[kComLightLevels] = {};
  int lightIndex = 0, lightSent = -1;
  uint32_t lightAuto = 0;
  uint32_t popupShown = 0;
  uint32_t watchdog = 0;
  rt::GpsData gps{};
  rt::SysModeType sysMode{};
  uint8_t lightSensed[4] = {};
};

void ComProcCreate();
[[noreturn]] void ComProcMain();
void ComPageReset();
rt::SdlProcess& ComProc();
ComPageState& ComPage();

}  // namespace radio
