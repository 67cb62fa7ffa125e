// The selection views of the procedures page: the departure, arrival and approach views (an
// airport's procedure lists with a field cursor; the line keys, the two knobs and a list pager
// choose the runway, the procedure and its transition; one second after the choice settles, the
// chosen procedure's legs are loaded into the preview plan and drawn as a small map beside the
// rows), and the simpler views of the origin approach, the alternate and the alternate's
// identifier entry. They work on the page record (proc_page.h) in the page's own task; the lists
// themselves are the procedure module's (database/procs.h).
#pragma once

#include <cstdint>

#include "database/procs.h"
#include "flightplan/fp.h"
#include "planning/proc_page.h"

namespace planning {
namespace procpage {

// Entering the departure (view 1), arrival (2) or approach (3) view for sel.airport, which the
// caller sets: with a reference, the lists start on that procedure (and the approach view on its
// type); without one, on their first entries. The lists are built, the cursor put on the first
// field, the view drawn as a changed selection and its line-key labels set.
void EnterDeparture(const db::ProcRef* start);
void EnterArrival(const db::ProcRef* start);
void EnterApproach(const db::ProcRef* start);

// Draws the current selection view (1, 2 or 3) and presents it; `changed`: the selection changed
// (a preview load is then armed) rather than only the cursor.
void DrawSelection(bool changed);
// The line-key labels of the current selection view.
void SelectionMenu();

// Keys of the selection views.
void SelectionLineKey(int line);       // line 1 (top) to 5
void SelectionCursorKey(uint8_t key);  // the large knob
void SelectionValueKey(uint8_t key);   // the small knob
// Timer 185: loads the pending preview and draws it.
void PreviewTimer();
// Cancels the preview timer and clears the preview state (leaving a view).
void PreviewCancel();

// True when the current selection view's list is empty.
bool SelectionEmpty();
// The ProcData of the current selection of view 1, 2 or 3.
db::ProcData SelectionData();
// Loads a procedure's legs into plan (the scratch plan too): 1 loaded, 0 not.
uint8_t LoadLegs(fp::NavPlan* plan, const db::ProcData& proc);
// The first fix of the selected transition when the cursor is on the transition field (for an
// approach only a transition after "Vectors"); 0 otherwise.
db::DbKey SelectedTransitionFix();

// The other views, drawn and presented with their soft keys.
void DrawOriginApproach();  // view 5
void DrawAlternate();       // view 6
void DrawAlternateEntry();  // view 4 (the identifier entry field drawn by the entry itself)

// The navaid filter under which a stored approach reference is listed (0 "GPS" to 4 "NDB"),
// written into the reference; false when it is listed under none.
bool FindApproachType(db::ProcRef* ref);

}  // namespace procpage
}  // namespace planning
