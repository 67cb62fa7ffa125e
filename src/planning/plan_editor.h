// The flight plan page's editor (its view 2) on the Modified plan or a library plan, as far as the
// catalogue needs it: the plan's rows with the row cursor, BACK (SAVE on a library plan), EXEC
// with its confirmation, XPND, and the identifier entry that starts a plan from its origin and
// destination (the Active plan's origin when it is empty, or a new library plan).
//
// The editing operations themselves (origin, destination, alternate, waypoints, airways,
// procedures, deletion, the line-key menu of the rows) are not in this editor yet: its line keys
// and CLR do nothing.
#pragma once

#include <cstdint>

#include "flightplan/fp.h"

namespace planning {

// Sub-modes of the editor.
enum PlanSubMode : uint8_t {
  PSM_PLAIN = 0,
  PSM_ENTRY = 2,        // identifier entry
  PSM_EXEC = 4,         // execute confirmation
  PSM_DUP_NEW = 8,      // duplicate-name notice of a new library plan
  PSM_DUP_CHANGED = 9,  // duplicate-name notice of a changed library plan
};

// Targets of the identifier entry.
enum PlanEntryTarget : uint8_t {
  PET_ACTIVE_ORIGIN = 0,  // origin of an empty Active plan (then its destination): a Modified plan
  PET_LIBRARY_ORIGIN = 6, // origin of a new library plan (then its destination)
};

// Opens the editor on the cursor row's plan: view 2, sub-mode 0, rows built (the selected row's
// UI leg kept when `keepSelection`), drawn and presented.
void PlanOpenEditor(bool keepSelection);
// Draws the editor from the page record: title, rows, From/To/Next line, sub-title, soft keys.
void PlanShowEditor();
// Starts the identifier entry for a plan's origin (view 2, sub-mode 2, step 0).
void PlanStartOriginEntry(uint8_t target);
// A key of the editor (view 2).
void PlanEditorKey(uint8_t key);
// Timer 192 in the editor: the Modified plan's rows rebuilt and redrawn (sub-mode 0 only).
void PlanEditorRefresh();
// The waypoint the editor hands to another page: the entry result in the identifier entry, else
// the selected row's. False when there is none.
bool PlanEditorWaypoint(db::WptRec* out, bool* approachLeg);
// True when the editor is open on a library plan.
bool PlanEditorOnLibrary();

}  // namespace planning
