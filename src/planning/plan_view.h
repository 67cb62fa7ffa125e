// The flight plan page's plan view: the Active or the Remote plan shown read-only as rows, with
// the title line, the From/To/Next line (Active plan), the soft keys BACK, EDIT (Active) or
// EXEC (Remote) and XPND, the row cursor on the large knob, the periodic refresh, and the
// hand-off of the selected row's waypoint to the Direct-To and information pages. The page
// process keeps a PlanViewState in its record and calls these routines from its own task; what
// the view cannot decide alone (leaving it, editing, executing) it hands back as an action.
#pragma once

#include <cstdint>

#include "flightplan/fp.h"
#include "flightplan/fp_rows.h"
#include "flightplan/frm_to_nxt.h"
#include "graphics/context.h"
#include "runtime/sdl.h"
#include "runtime/signal_ids.h"

namespace planning {

// UI modes asked for with signal 64.
constexpr uint8_t kModeDirect = 12, kModeInfo = 14;

// A plan's rows as the page keeps them: 161 rows, then the selected row and the row count.
struct PlanRows {
  fp::FpRow rows[fp::kFpMaxRows];
  uint8_t selected;
  uint8_t count;
};
static_assert(sizeof(PlanRows) == 33329, "the page's row list is 33,329 bytes");

// Lays plan id out into rows: the row of UI leg `select` (with that link word) becomes the
// selected row; 255 follows the active leg. A selection that is not found selects the heading row.
// Returns the revision byte of the list the rows were built from.
uint8_t PlanBuildRows(fp::FlightId id, PlanRows* rows, uint32_t compact, uint8_t select = fp::kNoLeg,
                      uint32_t link = 0);
// The same, keeping the row that is selected now (its UI leg and link word).
uint8_t PlanRebuildKeeping(fp::FlightId id, PlanRows* rows, uint32_t compact);

// The large knob on a row list: 145 or 147 one row up (not above the first), other codes one row
// down (not below the last).
void PlanRowCursor(PlanRows* rows, uint8_t key);

struct PlanViewState {
  gfx::DrawContext* ctx = nullptr;  // the page's context
  rt::ProcessId self = 0;           // the page process (sender of the view's signals)
  fp::FlightId source = fp::FP_ACT; // the plan shown: Active or Remote
  uint32_t compact = 0;             // 1: every leg listed under one-line headings
  uint32_t xlinkOn = 0;             // the Active plan is cross-linked (title)
  uint8_t revision = 0;             // of the list the rows were built from
  fp::FrmToNxtText fromToNext{};    // the last From/To/Next texts (signal 22)
  PlanRows rows{};
};

// The title line: view 1 "Active" ("Active(linked)" while X-Link is on) or "Remote"; view 2
// "Modified" or "Library"; the column headings "DIST" and, with the time column, "ETE"; a rule
// under them.
void PlanDrawTitle(gfx::DrawContext* ctx, uint8_t view, fp::FlightId id, uint32_t xlinkOn, uint32_t showTime);

// The From/To/Next line of the Active plan at the bottom of the page.
void PlanDrawFromToNext(gfx::DrawContext* ctx, const fp::FrmToNxtText& texts);

// One soft key (slot 1..4) to the key process; flag 0 normal, 1 highlighted, 3 blank.
void PlanSendSoftKey(rt::ProcessId self, uint8_t slot, uint8_t key, uint8_t flag, const char* label);

// Opens the view on the Active (0) or Remote (2) plan: rows built following the active leg, the
// view drawn and presented, its soft keys sent. Any other source traces "Unexpected ANSWER."
// and draws nothing (false).
bool PlanViewOpen(PlanViewState* v, fp::FlightId source);
// Clears the context and draws title, rows and (Active plan) the From/To/Next line; presents.
void PlanRedrawView(PlanViewState* v);
void PlanViewSoftKeys(const PlanViewState& v);

// What a key of the view leaves to the page.
enum class PlanViewAction {
  None,  // handled here, or not a key of the view
  Back,  // BACK: the page shows the catalogue
  Edit,  // EDIT on the Active plan
  Exec,  // EXEC on the Remote plan
};
PlanViewAction PlanViewKey(PlanViewState* v, uint8_t key);

// The page's 1-second refresh of the Active plan's view: rows rebuilt (the selection follows the
// active leg when it was on it), drawn again, soft keys sent. The Remote plan's view stays.
void PlanViewRefresh(PlanViewState* v);

// Hands the selected row to the Direct-To page: on the Active plan its UI leg and link word
// (signal 69); on the Remote plan, whose legs the Direct-To page cannot fly, its waypoint
// (signal 66). The page then asks for the Direct-To page (64 with 12).
void PlanViewToDirect(const PlanViewState& v);
// Hands the selected row's waypoint to the information page (66), its estimated time of arrival
// (67, PlanEtaToInfo) and, for a fix of the approach, the destination airport (68). The page then
// asks for the information page (64 with 14).
void PlanViewToInfo(const PlanViewState& v);
// Signal 67: the real-time clock plus the selected row's time from the present position (at
// most 100 hours).
void PlanEtaToInfo(const PlanViewState& v);

}  // namespace planning
