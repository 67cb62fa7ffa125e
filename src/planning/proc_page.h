// The procedures page (UI mode 1, title "PROC"): the SDL process "proc" that shows a summary of
// the terminal procedures of the flight plan (an approach back at the origin, the departure, the
// arrival and the approach at the destination, and the alternate), opens a selection view for
// each kind (proc_views.h), loads the chosen procedure into the Modified plan and hands it to the
// flight plan page for review, executes the Modified plan, and activates vectors to final.
//
// Process type 14, ProcessId 0x0E0000 + instance, queue 24, task "proc". States: 5 created,
// 4 waiting for the database, 1 not shown, 2 shown, 3 away at the information page.
#pragma once

#include <cstdint>

#include "database/procs.h"
#include "database/records.h"
#include "flightplan/fp.h"
#include "flightplan/fp_page.h"
#include "graphics/context.h"
#include "graphics/text.h"
#include "runtime/sdl.h"
#include "runtime/signal_ids.h"
#include "runtime/sysmode.h"
#include "ui/p_key.h"

namespace planning {
namespace procpage {

constexpr uint32_t kType = 14;

// Common data reader number of the page's copy of the system mode (item 12).
constexpr uint32_t kSysModeReader = 56;

enum State : int {
  ST_HIDDEN = 1,
  ST_SHOWN = 2,
  ST_AT_INFO = 3,  // the information page shows a waypoint on the page's behalf
  ST_WAIT_DB = 4,
  ST_CREATED = 5,
};

// Signals the page takes.
enum Signal : uint32_t {
  SIG_START = 1,
  SIG_KEY = 47,          // KeyMessage: [10] u8 key value
  SIG_EDIT_KEY = 101,    // the flight plan page's embedded editing key
  SIG_T_PREVIEW = 185,   // the preview load, 1000 ms after a selection settles
  SIG_T_WATCHDOG = 186,  // 2000 ms, re-armed
};
// Taken from runtime/signal_ids.h.
using rt::PROC_SIG_DB_READY;
using rt::PROC_SIG_TERMINAL;
using rt::PROC_SIG_XLINK_REDRAW;
using rt::PROC_SIG_REMOTE_EDIT;

enum Mode : uint8_t { MODE_DIRECT = 12, MODE_INFO = 14, MODE_MAP = 15 };

constexpr bool IsLargeKnob(uint8_t k) { return k >= ui::KEY_LARGE_CCW && k <= ui::KEY_LARGE_CW5; }
constexpr bool IsLargeCw(uint8_t k) { return k == ui::KEY_LARGE_CW || k == ui::KEY_LARGE_CW5; }
constexpr bool IsSmallKnob(uint8_t k) { return k >= ui::KEY_SMALL_CCW && k <= ui::KEY_SMALL_CW5; }
constexpr bool IsSmallCw(uint8_t k) { return k == ui::KEY_SMALL_CW || k == ui::KEY_SMALL_CW5; }
// Line 1 (top) to 5 (bottom) of a line key, 0 for any other key.
constexpr int LineOf(uint8_t k) { return k >= ui::KEY_LINE5 && k <= ui::KEY_LINE1 ? ui::KEY_LINE1 - k + 1 : 0; }

// Views of the shown page.
enum View : uint8_t {
  V_SUMMARY = 0,
  V_DEPARTURE = 1,
  V_ARRIVAL = 2,
  V_APPROACH = 3,         // at the destination or, from view 5, at the origin
  V_ALTERNATE_ENTRY = 4,  // the identifier entry of the alternate
  V_ORIGIN_APPROACH = 5,
  V_ALTERNATE = 6,
  V_CONFIRM = 7,
  V_REMOTE_EDIT = 8,      // the "Remote FP Edit" notice
};

enum Confirm : uint8_t { CONFIRM_EXEC = 1, CONFIRM_VTF = 4 };

enum Exit : uint8_t { EXIT_NONE = 0, EXIT_TO_PLAN = 1, EXIT_TO_MAP = 2 };

// Availability bits of the plan's airports.
enum Avail : uint32_t {
  AV_ORIGIN_APPROACHES = 1,
  AV_DEPARTURES = 2,
  AV_ARRIVALS = 4,
  AV_APPROACHES = 8,
};

// Approach types of the approach view (the database's navaid filters): 0 "GPS" to 4 "NDB".
constexpr int kApproachTypes = 5;

// Preview states.
enum Preview : uint8_t { PREVIEW_NONE = 0, PREVIEW_PENDING = 1, PREVIEW_LOADED = 2 };

// What the selection views keep (one set for the three kinds; each view uses its own part).
struct Selection {
  // Departure: runway, departure of the runway, en-route transition.
  int8_t depRwy = 0, depProc = 0, depTrans = 0;
  uint8_t depRwyCount = 0, depProcCount = 0, depTransCount = 0;
  // Arrival: arrival, its runway, its en-route transition.
  int8_t arrProc = 0, arrRwy = 0, arrTrans = 0;
  uint8_t arrProcCount = 0, arrRwyCount = 0, arrTransCount = 0;
  // Approach: type (the navaid filter), approach, transition (0 "Vectors").
  uint8_t apprType = 0;
  int8_t apprProc = 0, apprTrans = 0;
  uint8_t apprCount = 0, apprTransCount = 0;
  // Field under the cursor: departure 0 runway, 1 departure, 2 transition; arrival 0 arrival,
  // 1 runway, 2 transition; approach 0 approach, 1 transition.
  uint8_t cursor = 0;
  // The line-key list (departure runways, arrivals): first entry shown, four rows, scroll flag
  // (1 more entries below, 2 past the first page).
  int8_t listPage = 0;
  char rows[4][7] = {};
  uint32_t scroll = 0;
  uint8_t preview = PREVIEW_NONE;
  db::DbKey airport = 0;  // the airport of the view's lists
};

struct PageState {
  uint8_t view = V_SUMMARY;
  uint8_t confirm = 0;
  uint8_t editingMod = 0;  // the page works on the Modified plan
  uint8_t rowCount = 0;    // rows of the plan shown; 0 an empty plan
  uint8_t destination = 0; // the approach view works on the destination (else the origin)
  uint8_t exitRequest = EXIT_NONE;
  uint8_t embedded = 0;
  uint8_t remoteEdit = 0;
  uint32_t terminalDestination = 0;
  uint32_t showRequested = 0;
  uint32_t available = 0;  // Avail bits
  fp::FlightSummary summary{};
  Selection sel{};
  db::WptRec entered{};    // the alternate last entered
  // Drawing.
  gfx::DrawContext* ctx = nullptr;  // "proc" (context 18)
  gfx::TextStyle text{};            // font 8 colour 11
  gfx::TextStyle small{};           // font 1 colour 47
  gfx::TextStyle entry{};           // font 5 colour 7
  gfx::DrawStyle rule{};            // mode 0, width 2, colour 39
  gfx::DrawStyle fill{};            // solid, colour 3
  int textHeight = 0, smallHeight = 0;
  rt::SysModeType sysMode{};
  uint32_t watchdog = 0;
};

// ---------------------------------------------------------------- the process
void ProcProcCreate();
[[noreturn]] void ProcProcMain();
// Power-on state of the process and its record.
void ProcPageReset();
rt::SdlProcess& ProcProc();
// The page record (read it from a task or under the scheduler's exclusive run).
PageState& ProcPage();
// The preview plan of the selection views.
fp::NavPlan& ProcPreviewPlan();

// ---------------------------------------------------------------- helpers of the views
// A signal that cannot be allocated is reported ("MEMORY ALLOC ERROR", "F000") and not sent.
void SendByte(uint32_t signal, rt::ProcessId to, uint8_t value);
void SendPlain(uint32_t signal, rt::ProcessId to);
// SoftKeyRequest: slot 1..4, the key value, flag 0 shown or 3 blank (label empty).
void SoftKey(uint8_t slot, uint8_t key, uint8_t flag, const char* label);
void SubTitle(const char* text);

// Reads the summary of the plan shown (Modified while editing it, else Active) and the
// availability of procedures at its airports.
void ReadSummary();
// Draws the summary and sets its line-key labels.
void DrawSummary();

}  // namespace procpage
}  // namespace planning
