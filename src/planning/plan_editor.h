// The flight plan page's editor (its view 2) on the Modified plan or a library plan: the plan's
// rows with the row cursor and a line-key menu of the operations the selected row allows, BACK
// (SAVE on a library plan), EXEC with its confirmation, XPND, CLR to delete, and the sub-modes
// that each operation opens: the identifier entry (origin, destination, alternate, a waypoint to
// insert or put in place of the selected one, and the origin and destination that start a
// plan), the airway selection with its exit fix and preview map, the departure, arrival and
// approach selection borrowed from the procedures page (proc_edit.h), and the notices.
//
// Every change goes through the flight-plan manager's editing operations; the editor keeps only
// rows built for drawing.
#pragma once

#include <cstdint>

#include "flightplan/fp.h"

namespace planning {

// Sub-modes of the editor.
enum PlanSubMode : uint8_t {
  PSM_PLAIN = 0,
  PSM_AIRWAY = 1,          // airway insertion
  PSM_ENTRY = 2,           // identifier entry
  PSM_DELETE = 3,          // delete confirmation
  PSM_EXEC = 4,            // execute confirmation
  PSM_DEPARTURE = 5,       // departure selection
  PSM_ARRIVAL = 6,         // arrival selection
  PSM_APPROACH = 7,        // approach selection
  PSM_DUP_NEW = 8,         // duplicate-name notice of a new library plan
  PSM_DUP_CHANGED = 9,     // duplicate-name notice of a changed library plan
  PSM_NO_DELETE = 10,      // deletion-not-allowed notice
  PSM_AIRWAY_CHANGE = 11,  // airway change
  PSM_FULL = 12,           // "Flight Plan Full" notice
};

// Targets of the identifier entry.
enum PlanEntryTarget : uint8_t {
  PET_ACTIVE_ORIGIN = 0,  // origin of an empty Active plan (then its destination): a Modified plan
  PET_INSERT = 1,         // a waypoint inserted after the selected row
  PET_ORIGIN = 2,
  PET_DESTINATION = 3,
  PET_ALTERNATE = 4,
  PET_MODIFY = 5,         // the selected waypoint replaced
  PET_LIBRARY_ORIGIN = 6, // origin of a new library plan (then its destination)
};

// Actions of the line-key items.
enum PlanLineAction : uint8_t {
  PLA_NONE = 0,
  PLA_ORIGIN = 1,
  PLA_DESTINATION = 2,
  PLA_ALTERNATE = 3,
  PLA_INSERT = 4,
  PLA_AIRWAY = 6,
  PLA_ARRIVAL = 7,
  PLA_DEPARTURE = 8,
  PLA_APPROACH = 9,
  PLA_MODIFY = 10,
  PLA_AIRWAY_CHANGE = 11,
};

// Opens the editor on the cursor row's plan: view 2, sub-mode 0, rows built (the selected row's
// UI leg kept when `keepSelection`), drawn and presented.
void PlanOpenEditor(bool keepSelection);
// Draws the editor from the page record: title, line-key menu, rows, From/To/Next line,
// sub-title, soft keys.
void PlanShowEditor();
// The line-key items and their actions for the selected row, shown.
void PlanEditorMenu();
// Starts the identifier entry for a plan's origin (view 2, sub-mode 2, step 0).
void PlanStartOriginEntry(uint8_t target);
// A key of the editor (view 2).
void PlanEditorKey(uint8_t key);
// Runs the line-key action of that code.
void PlanEditorAction(uint8_t action);
// Timer 192 in the editor: the Modified plan's rows rebuilt and redrawn (sub-mode 0 only).
void PlanEditorRefresh();
// Timer 193: the airway stretch chosen drawn as a small map under the airway fields.
void PlanAirwayPreview();
// Signal 102: the procedures page handled the forwarded key; held keys are taken.
void PlanEditorKeyDone();
// Signal 97: the embedded procedure selection ended; the editor is drawn.
void PlanEditorProcEnd();
// The page is left: a procedure selection is ended, the airway preview stopped, held keys dropped.
void PlanEditorLeave();
// The waypoint the editor hands to another page: the entry result in the identifier entry, the
// selected procedure fix in a procedure selection (approachLeg set in the approach selection),
// the highlighted exit fix while the airway selection's exit fix field has the cursor, else the
// selected row's. False when there is none.
bool PlanEditorWaypoint(db::WptRec* out, bool* approachLeg);
// True when the editor is open on a library plan.
bool PlanEditorOnLibrary();

}  // namespace planning
