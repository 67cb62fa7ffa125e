/*
 * Lends the procedure selection views to another page by exchanging the drawing context in the
 * shared record that ProcPage returns. ProcEditBegin saves that record's own context, installs the
 * caller's and enters the view for the procedure's kind. Forwarded keys then change the selection,
 * ProcEditSelection copies it out, and endEdit puts the saved context back. The entry points take
 * one lock through Guard, apart from the embedded query, the lock accessor and the reset.
 */
#include "planning/proc_edit.h"

#include "planning/plan_page.h"
#include "planning/proc_page.h"
#include "planning/proc_views.h"
#include "runtime/process_ids.h"
#include "ui/p_key.h"

namespace planning {

using namespace procpage;

namespace {

rt::TaskLock editLock;
bool embedded = false;
gfx::DrawContext* ownCtx = nullptr;  // the procedures page's context, given back at the end
db::DbKey editAirport = 0;

// Holds the edit lock for a scope. A caller that is not a task cannot wait for a task that holds
// it; it then goes on unguarded, as every such caller runs while the tasks are stopped.
class Guard {
 public:
  // Remembers whether the lock was obtained, so that the destructor gives back only what this
  // Guard took.
  Guard() : held_(editLock.take()) {}
  ~Guard() {
    if (held_) editLock.give();
  }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  bool held_;
};

bool selectionView(uint8_t v) { return v == V_DEPARTURE || v == V_ARRIVAL || v == V_APPROACH; }

// The page's context back and the preview stopped.
void endEdit() {
  PageState& p = ProcPage();
  // Makes a second end harmless: without an edit there is no saved context to restore and no
  // preview to cancel.
  if (!embedded) return;
  embedded = false;
  p.embedded = 0;
  PreviewCancel();
  if (ownCtx) p.ctx = ownCtx;
  ownCtx = nullptr;
}

bool anyApproach(db::DbKey airport) {
  // Tries the navaid types in turn and stops at the first that has an approach.
  for (uint8_t type = 0; type < kApproachTypes; ++type)
    if (db::ProcGetApprs(airport, type, 0, nullptr, nullptr) > 0) return true;
  return false;
}

}  // namespace

void ProcEditBegin(gfx::DrawContext* ctx, const db::ProcData& proc, uint32_t startOnIt) {
  Guard g;
  PageState& p = ProcPage();
  // Tested before anything is changed, so an unsupported kind leaves an edit already running as it
  // was.
  if (proc.kind != db::PROC_DEPARTURE && proc.kind != db::PROC_ARRIVAL && proc.kind != db::PROC_APPROACH) return;
  // Saved only when no edit is running. A second begin would otherwise store the borrowed context
  // as the page's own, and the end would restore the wrong one.
  if (!embedded) ownCtx = p.ctx;
  embedded = true;
  p.embedded = 1;
  if (ctx) p.ctx = ctx;
  editAirport = proc.airportKey;
  p.sel.airport = proc.airportKey;
  const db::ProcRef* start = startOnIt ? &proc.ref() : nullptr;
  switch (proc.kind) {
    case db::PROC_DEPARTURE:
      EnterDeparture(start);
      break;
    case db::PROC_ARRIVAL:
      EnterArrival(start);
      break;
    default:
      EnterApproach(start);
      break;
  }
}

void ProcEditSelection(db::ProcData* out) {
  Guard g;
  *out = db::ProcData{};
  // The record was cleared just before, so a view without a selection yields airport key 0.
  if (selectionView(ProcPage().view) && !SelectionEmpty()) *out = SelectionData();
}

uint32_t ProcHasApproaches() {
  Guard g;
  return ProcPage().sel.apprCount > 0 ? 1 : 0;
}

db::DbKey ProcSelectedFixKey() {
  Guard g;
  const db::DbKey fix = SelectedTransitionFix();
  return fix ? fix : editAirport;
}

uint32_t ProcIsAvailable(const db::ProcData& proc) {
  Guard g;
  // A zero key is turned away before the airport lookup is tried.
  if (!proc.airportKey || !db::IsWptAirport(proc.airportKey)) return 0;
  switch (proc.kind) {
    case db::PROC_DEPARTURE:
      return db::ProcGetSIDRwy(proc.airportKey, 0, nullptr, nullptr) > 0 ? 1 : 0;
    case db::PROC_ARRIVAL:
      return db::ProcGetSTARs(proc.airportKey, 0, nullptr, nullptr) > 0 ? 1 : 0;
    case db::PROC_APPROACH:
      return anyApproach(proc.airportKey) ? 1 : 0;
    default:
      return 0;
  }
}

void ProcEditShowMenu() {
  Guard g;
  if (embedded) SelectionMenu();
}

bool ProcEditEmbedded() { return embedded; }

void ProcEditKey(uint8_t key) {
  // Carries the outcome out of the inner scope, whose end releases the lock. Both signals are
  // therefore sent after this function's Guard is gone, with the end of the edit ahead of the
  // key's answer.
  bool ended = false;
  {
    Guard g;
    if (embedded) {
      if (key == ui::KEY_ENTER || key == ui::KEY_BACK) {
        endEdit();
        ended = true;
      } else if (const int line = LineOf(key)) {
        SelectionLineKey(line);
      } else if (IsLargeKnob(key)) {
        SelectionCursorKey(key);
      } else if (IsSmallKnob(key)) {
        SelectionValueKey(key);
      }
    }
  }
  if (ended) SendPlain(PLS_PROC_EDIT_END, rt::kPlanProcess);
  // Sent even when no edit is running or the key had no effect, so the sender is not left waiting
  // for its answer.
  SendPlain(PLS_PROC_KEY_DONE, rt::kPlanProcess);
}

void ProcEditPreviewTimer() {
  Guard g;
  if (embedded) PreviewTimer();
}

void ProcEditEndSilently() {
  Guard g;
  endEdit();
}

rt::TaskLock& ProcEditLock() { return editLock; }

// Takes no Guard, since the lock itself is reset here and a Guard would give it back afterwards.
// The saved context is dropped without being restored to the page.
void ProcEditReset() {
  editLock.reset();
  embedded = false;
  ownCtx = nullptr;
  editAirport = 0;
}

}  // namespace planning
