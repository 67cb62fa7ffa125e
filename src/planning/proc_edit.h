// Procedure editing embedded in the flight plan editor: the flight plan page borrows the
// procedures process's departure, arrival and approach selection views to let the pilot choose a
// procedure on its own rows. The page starts an embedded edit with a procedure record, forwards
// its keys to the procedures process as signal 101 (each answered by 102 once handled; ENTER and
// BACK end the edit with 97 before the 102), and reads the final selection back. While the edit
// lasts the views draw into the flight plan page's context, and the procedures page ignores its
// own keys.
//
// The routines below are called in the flight plan page's task; the forwarded keys and the
// views' preview timer (185) are handled in the procedures process's task. Both sides hold the
// one edit lock (ProcEditLock) while they read or change the selection or draw into the page's
// context, so that a task switch at a send inside one of them never lets the other in halfway.
#pragma once

#include <cstdint>

#include "database/procs.h"
#include "graphics/context.h"
#include "runtime/task_lock.h"

namespace planning {

// Signals of the embedded edit.

// Starts an embedded edit drawn into ctx on the record's airport, in the view of its kind
// (departure, arrival or approach; any other kind does nothing). With startOnIt the view starts
// on the record's procedure, else on the first entries.
void ProcEditBegin(gfx::DrawContext* ctx, const db::ProcData& proc, uint32_t startOnIt);
// The procedure of the current selection of the view shown; an empty record (airport key 0)
// when no selection view is shown.
void ProcEditSelection(db::ProcData* out);
// 1 when the approach list of the view has an entry, else 0.
uint32_t ProcHasApproaches();
// With the cursor on the transition field the first fix of the selected transition (for an
// approach only a transition after "Vectors"); otherwise the airport of the edit.
db::DbKey ProcSelectedFixKey();
// 1 when the record's airport key is an airport that has procedures of the record's kind
// (departure runways, arrivals, approaches of any navaid type), else 0.
uint32_t ProcIsAvailable(const db::ProcData& proc);
// Sets the line-key labels of the view shown again (nothing once the edit has ended).
void ProcEditShowMenu();

// ---------------------------------------------------------------- the procedures process's side
// True from ProcEditBegin to the end of the edit.
bool ProcEditEmbedded();
// A forwarded key (signal 101): handled under the lock; ENTER and BACK end the edit and send 97;
// 102 follows every key.
void ProcEditKey(uint8_t key);
// Timer 185 during an embedded edit: the preview loaded and drawn under the lock.
void ProcEditPreviewTimer();
// Ends the edit without a word (the procedures page itself is shown): the page's own context
// is taken back.
void ProcEditEndSilently();
// The edit lock (re-entrant; see above).
rt::TaskLock& ProcEditLock();
// Back to power-on (no edit, lock free).
void ProcEditReset();

}  // namespace planning
