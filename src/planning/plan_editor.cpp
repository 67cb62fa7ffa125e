#include "planning/plan_editor.h"

#include <cstdio>
#include <cstring>

#include "flightplan/fp_ops.h"
#include "flightplan/fp_page.h"
#include "flightplan/hrzcom_hold.h"
#include "graphics/text.h"
#include "planning/plan_catalogue.h"
#include "planning/plan_page.h"
#include "planning/plan_list_draw.h"
#include "planning/plan_view.h"
#include "ui/ident_entry.h"
#include "ui/menu.h"

namespace planning {

namespace {

PlanPageState& P() { return PlanPage(); }

gfx::TextStyle style(uint8_t font, uint8_t colour, uint32_t flags = 0) {
  gfx::TextStyle s;
  s.font = font;
  s.colour = colour;
  s.flags = flags;
  return s;
}

void softKeys() {
  PlanPageState& d = P();
  PlanSoftKey(1, PK_BACK, 0, PlanEditorOnLibrary() ? "SAVE" : "BACK");
  PlanSoftKey(2, PK_EXEC, 0, "EXEC");
  PlanSoftKey(3, PK_XPND, d.planView.compact ? 1 : 0, "XPND");
  PlanSoftKeyBlank(4);
}

// The title of the identifier entry: the origin, then the destination of the plan it starts.
void entryTitle() {
  PlanPageState& d = P();
  gfx::TextStyle s = style(8, 39);
  gfx::CtxFillRect(d.ctx, 0, 0, d.ctx->width, 24, d.fill);
  gfx::DrawString(d.ctx, 4, 2, d.entryStep ? "DESTINATION" : "ORIGIN", &s);
}

void startEntryField() {
  PlanPageState& d = P();
  ui::EnterWptStart(d.ctx, nullptr, 0);
  entryTitle();
  gfx::CtxSwap(d.ctx);
}

// The notice of a new library plan whose name another plan has: numbered and saved with it.
void duplicateNewNotice() {
  char number[48];
  std::snprintf(number, sizeof number, "Comment(;4%s;0)?", P().dupText);
  const char* lines[] = {"Duplicate FPL name,", "Saved with", number, "", "ENTER to Continue"};
  PlanShowConfirm(PP_NONE, lines, 5);
}

// Origin and destination entered: the plan they start.
void entryDone(const db::WptRec& destination) {
  PlanPageState& d = P();
  if (d.entryTarget == PET_ACTIVE_ORIGIN) {
    ui::MenuHide();
    fp::FpClearMod();
    fp::SetOrigin(fp::FP_MOD, d.enteredOrigin);
    fp::SetDestination(fp::FP_MOD, destination);
    PlanListFlights(fp::FP_MOD);
    PlanOpenEditor(false);
    return;
  }
  const fp::FlightId id = fp::FpLibAlloc();
  if (id == fp::FP_NONE) {  // the library filled up since NEW was pressed
    d.subMode = PSM_PLAIN;
    PlanListFlights(fp::FP_NONE);
    PlanShowCatalogue();
    PlanSendEditing(1);
    const char* lines[] = {"Flight Plan", "Storage Full,", "Delete Flight Plan", "to free up space", "", "CLR to Exit"};
    PlanShowConfirm(PP_FULL, lines, 6);
    return;
  }
  fp::SetOrigin(id, d.enteredOrigin);
  fp::SetDestination(id, destination);
  d.planUnderWork = id;
  PlanListFlights(id);
  if (fp::FpLibIsDuplicate(id)) {
    PlanNumberDuplicate(id, false);
    d.editorRevision = PlanBuildRows(id, &d.editorRows, d.planView.compact);
    PlanShowEditor();
    d.subMode = PSM_DUP_NEW;
    duplicateNewNotice();
    return;
  }
  PlanOpenEditor(false);
}

void entryKey(uint8_t key) {
  PlanPageState& d = P();
  if (key == PK_CRSR || (key >= PK_LARGE_LEFT && key <= PK_SMALL_RIGHT2)) {
    ui::EnterWptKey(key);
    entryTitle();
    gfx::CtxSwap(d.ctx);
    return;
  }
  if (key == PK_BACK) {
    d.subMode = PSM_PLAIN;
    PlanListFlights(fp::FP_NONE);
    PlanShowCatalogue();
    return;
  }
  if (key != PK_ENTER) return;
  db::WptRec w;
  ui::EnterWptResult(&w);
  if (d.entryStep == 0) {
    d.enteredOrigin = w;
    d.entryStep = 1;
    startEntryField();
    return;
  }
  entryDone(w);
}

// EXEC confirmed: the plan in the editor becomes the Active plan.
void execute() {
  PlanPageState& d = P();
  const fp::FlightId id = PlanCursorId();
  PlanCloseConfirm();
  d.subMode = PSM_PLAIN;
  fp::HrzComHoldRx();
  if (fp::FpIsLibId(id)) fp::FpActivateLib(id);
  else fp::FpExecMod();
  PlanSendByte(PLO_PLAN_STORED, kCrossLinkProcess, fp::FP_ACT);
  PlanListFlights(fp::FP_NONE);
  PlanShowView(fp::FP_ACT);
  if (d.returnedFromProc) {
    PlanSendByte(kSigShowMode, kUiMainProcessId, d.procByte == 1 ? MODE_NEAREST : MODE_PROC);
    if (d.procByte == 1) PlanSendEditing(0);
  } else {
    PlanSendEditing(0);
  }
}

void askExecute() {
  PlanPageState& d = P();
  const fp::FlightId id = PlanCursorId();
  if (fp::FpIsLibId(id)) {
    fp::FpSaveLib(id);
    const fp::FlightListRow& r = d.rows[d.cursor];
    char name[48], comment[48];
    std::snprintf(name, sizeof name, ";4%s", r.name);
    std::snprintf(comment, sizeof comment, ";4%s;2?", r.comment);
    if (fp::FpLibNearOrigin(id)) {
      const char* lines[] = {"Replace Active with", name, comment, "", "ENTER for Yes,", "CLR for No"};
      PlanShowConfirm(PP_EXEC_LIB, lines, 6);
    } else {
      const char* lines[] = {"Replace Active with", name, comment, ";6No Active Leg", "Defined", ";2ENTER for Yes,",
                             "CLR for No"};
      PlanShowConfirm(PP_EXEC_LIB, lines, 7);
    }
  } else if (fp::FpModRebuild()) {
    const char* lines[] = {"Replace Active", "with Modified?", "", "ENTER for Yes,", "CLR for No"};
    PlanShowConfirm(PP_EXEC_MOD, lines, 5);
  } else {
    const char* lines[] = {"Replace Active", "with Modified?", ";6No Active Leg", "Defined", ";2ENTER for Yes,",
                           "CLR for No"};
    PlanShowConfirm(PP_EXEC_MOD, lines, 6);
  }
  d.subMode = PSM_EXEC;
}

// BACK (SAVE on a library plan): to the catalogue, or back to the procedures page that opened the
// Modified plan.
void back() {
  PlanPageState& d = P();
  const fp::FlightId id = PlanCursorId();
  PlanListFlights(id);
  if (fp::FpIsLibId(id)) {
    fp::FpSaveLib(id);
    PlanSendByte(PLO_PLAN_STORED, kCrossLinkProcess, id);
  }
  d.view = PV_CATALOGUE;
  if (!d.returnedFromProc) {
    PlanShowCatalogue();
    return;
  }
  PlanSendByte(kSigShowMode, kUiMainProcessId, d.procByte == 1 ? MODE_NEAREST : MODE_PROC);
  if (d.procByte == 1) PlanSendEditing(0);
}

void plainKey(uint8_t key) {
  PlanPageState& d = P();
  if (IsLargeKnobLeft(key) || IsLargeKnobRight(key)) {
    PlanRowCursor(&d.editorRows, key);
    PlanShowEditor();
  } else if (key == PK_BACK) {
    back();
  } else if (key == PK_EXEC) {
    askExecute();
  } else if (key == PK_XPND) {
    d.planView.compact = d.planView.compact ? 0 : 1;
    d.editorRevision = PlanRebuildKeeping(PlanCursorId(), &d.editorRows, d.planView.compact);
    PlanShowEditor();
  }
}

}  // namespace

void PlanOpenEditor(bool keepSelection) {
  PlanPageState& d = P();
  d.view = PV_EDITOR;
  d.subMode = PSM_PLAIN;
  if (keepSelection) d.editorRevision = PlanRebuildKeeping(PlanCursorId(), &d.editorRows, d.planView.compact);
  else d.editorRevision = PlanBuildRows(PlanCursorId(), &d.editorRows, d.planView.compact);
  PlanShowEditor();
}

void PlanShowEditor() {
  PlanPageState& d = P();
  const fp::FlightId id = PlanCursorId();
  const uint32_t showTime = PlanCursorKind() == 0 ? 1 : 0;
  gfx::CtxClear(d.ctx, 3);
  PlanDrawTitle(d.ctx, PV_EDITOR, id, d.xlinkOn, showTime);
  // The line-key operations on rows come with the editing operations; until then no menu.
  ui::MenuSet(47, "", "", "", "", "");
  ui::MenuHide();
  const PlanRows& r = d.editorRows;
  DrawFlightPlan(PlanProc().current, static_cast<int>(d.state), r.rows, r.count, r.selected,
                 static_cast<uint8_t>(d.planView.compact), d.ctx, showTime);
  if (id == fp::FP_ACT || id == fp::FP_MOD) PlanDrawFromToNext(d.ctx, d.planView.fromToNext);
  if (uint8_t* s = PlanNewSignal(52)) rt::g2s_output(PLO_SUBTITLE, d.self, kUiMainProcessId, s);
  gfx::CtxSwap(d.ctx);
  softKeys();
}

void PlanStartOriginEntry(uint8_t target) {
  PlanPageState& d = P();
  d.view = PV_EDITOR;
  d.subMode = PSM_ENTRY;
  d.entryTarget = target;
  d.entryStep = 0;
  PlanSoftKey(1, PK_BACK, 0, "BACK");
  for (uint8_t slot = 2; slot <= 4; ++slot) PlanSoftKeyBlank(slot);
  ui::MenuHide();
  startEntryField();
}

void PlanEditorKey(uint8_t key) {
  PlanPageState& d = P();
  switch (d.subMode) {
    case PSM_PLAIN:
      plainKey(key);
      break;
    case PSM_ENTRY:
      entryKey(key);
      break;
    case PSM_EXEC:
      if (key == PK_ENTER) {
        execute();
      } else if (key == PK_CLR) {
        PlanCloseConfirm();
        d.subMode = PSM_PLAIN;
        PlanSendEditing(0);
      }
      break;
    case PSM_DUP_NEW:
    case PSM_DUP_CHANGED: {
      if (key != PK_ENTER) break;
      const uint8_t notice = d.subMode;
      PlanCloseConfirm();
      if (notice == PSM_DUP_NEW) PlanListFlights(d.planUnderWork);
      PlanOpenEditor(notice == PSM_DUP_CHANGED);
      break;
    }
    default:
      break;
  }
}

void PlanEditorRefresh() {
  PlanPageState& d = P();
  if (d.subMode != PSM_PLAIN || PlanCursorKind() != 1) return;
  d.editorRevision = PlanRebuildKeeping(fp::FP_MOD, &d.editorRows, d.planView.compact);
  PlanShowEditor();
}

bool PlanEditorWaypoint(db::WptRec* out, bool* approachLeg) {
  PlanPageState& d = P();
  *approachLeg = false;
  if (d.subMode == PSM_ENTRY) {
    ui::EnterWptResult(out);
    return true;
  }
  const PlanRows& l = d.editorRows;
  if (l.selected >= l.count || l.rows[l.selected].wptKey == 0) return false;
  db::GetWaypoint(out, l.rows[l.selected].wptKey);
  *approachLeg = fp::FpRowIsApprLeg(PlanCursorId(), l.rows[l.selected]);
  return true;
}

bool PlanEditorOnLibrary() { return PlanCursorKind() == 3; }

}  // namespace planning
