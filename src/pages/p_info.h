// The waypoint information page (UI mode 14, the INFO key): one waypoint with its data, bearing and
// distance from the present position, and a small map; an airport also with its position and sun
// times, its frequency list and its runways. Other pages hand the page a waypoint (signal 66,
// with 67 its estimated arrival and 68 the airport of an approach) and then ask for mode 14;
// without one the page chooses the plan's airport whose terminal area the aircraft is in, or the
// waypoint flown to. From the page a frequency goes to the COM or NAV page (signal 72), the
// waypoint to the Direct-To page, and the RAIM prediction view (raim_page.h) opens.
//
// Process type 17, ProcessId 0x110000, queue 27, task "info". States: 3 starting, 1 hidden, 2
// shown. The page draws into context 22 (a window at (100, 0), 220 x 217); the map page draws the
// small map into context 23 for it.
#pragma once

#include <cstdint>

#include "database/records.h"
#include "graphics/context.h"
#include "runtime/ctime.h"
#include "runtime/sdl.h"
#include "runtime/signal_ids.h"

namespace pages {

constexpr uint32_t kInfoType = 17;

enum InfoPageStateNo : uint32_t { IS_HIDDEN = 1, IS_SHOWN = 2, IS_STARTING = 3 };

enum InfoView : uint8_t {
  IV_MAIN = 1,
  IV_SECOND = 2,   // an airport's position page; the small map of the other classes
  IV_FREQS = 3,    // airport frequencies
  IV_MAP = 4,      // an airport's small map
  IV_RUNWAYS = 5,  // airport runways
  IV_RAIM = 7,
};

enum InfoSignal : uint32_t {
  IFS_START = 1,
  IFS_KEY = 47,          // [10] u8 key value
  IFS_T_REFRESH = 196,   // every second
};
// Taken from runtime/signal_ids.h.
using rt::IFS_RAIM_RESULT;
using rt::IFS_WAYPOINT;
using rt::IFS_ETA;
using rt::IFS_APPR_AIRPORT;
using rt::IFS_INSET_RANGE;

// Rows of the lists: frequencies (cursor rows 0..7) and runways (two runways of two ends).
constexpr uint8_t kFreqRows = 8;
constexpr uint8_t kRwyRowsShown = 2;

// The RAIM prediction's fields (raim_page.h).
struct RaimFields {
  rt::RtcDateTime when{};  // the arrival date and time asked about
  uint16_t baseYear = 0;
  uint8_t cursor = 6;      // 0 day, 1 month, 2 year, 3 hour, 4 minute, 5 status; 6 none
  uint8_t status = 0;      // 0 not computed, 1 computing, 2 available, 3 not available
  uint8_t approach = 0;
  uint8_t result[29] = {};
};

struct InfoPageState {
  uint32_t state = IS_STARTING;
  rt::ProcessId self = rt::kInfoProcess;
  db::WptRec wpt{};           // shown
  db::WptRec lastReceived{};  // the last signal 66, shown or not
  uint32_t given = 0;         // a signal 66 came since the page was last left
  uint32_t valid = 0;         // the shown waypoint has information
  uint8_t cls = 3;            // InfoClass of the shown waypoint
  uint8_t view = IV_MAIN;
  uint8_t savedView = IV_MAIN;  // the view the RAIM view returns to
  uint8_t freqDetail = 0;
  // Frequency (view 3) and runway (view 5) lists.
  uint8_t top = 0, row = 0, visible = 0, count = 0;
  uint32_t insetShown = 0;
  uint8_t rangeIndex = 8;
  char handoff[42] = {};  // the frequency the tune keys hand over
  uint32_t havePpos = 0;
  rt::RtcDateTime eta{};
  uint32_t etaGiven = 0;
  db::DbKey apprAirport = 0;
  uint32_t apprGiven = 0;
  RaimFields raim{};
  gfx::DrawContext* ctx = nullptr;     // 22
  gfx::DrawContext* mapCtx = nullptr;  // 23
};

// ---------------------------------------------------------------- the process
void InfoProcCreate();
[[noreturn]] void InfoProcMain();
void InfoPageReset();
// The page record (read it from the page's task or under the scheduler's exclusive run).
InfoPageState& InfoPage();

// ---------------------------------------------------------------- list cursors
// The cursor keys of the frequency list: up (145, 147) or down (146, 148) within count rows.
void InfoFreqCursor(bool down, uint8_t count, uint8_t* top, uint8_t* row);
// The runway list: top indexes runways, the row the runway ends shown (two per runway). The row
// stays below twice the runways shown from top, so that it always names an end that exists.
void InfoRwyCursor(bool down, uint8_t count, uint8_t* top, uint8_t* row);

// ---------------------------------------------------------------- views (info_views.cpp)
// Draws the current view into context 22 with its soft keys and presents it.
void InfoRedraw();
// Signal 98 to the map page: its data-field windows of a group (3 all) hidden (1) or shown (0).
void InfoSendDataBox(uint32_t hide, uint32_t group);
// A soft key of the page.
void InfoSendSoftKey(uint8_t slot, uint8_t key, uint8_t flag, const char* label);
// The ILS frequency ("%5.2f" MHz) of an end (0 the first, 1 the second) of a runway of the
// unpacked airport into text; false, with text empty, when that end has no ILS.
bool InfoRwyEndIls(uint8_t runway, uint8_t end, char text[8]);
// The header of every view: identifier, symbol, names and the separator; returns the y below it.
int InfoDrawHeader();
// The datum mark at the top right.
void InfoDrawDatum();

}  // namespace pages
