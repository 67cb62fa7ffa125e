/*
 * Runs the editor view of the flight plan page: keys become changes of the plan under the
 * catalogue cursor, and the result is drawn. PlanEditorKey hands a key to the handler of the
 * current sub mode, which is kept with the rest of the editor's state in the PlanPage() record. A
 * handler changes the plan through the fp calls, builds the rows again with rebuild() and then
 * calls PlanShowEditor, which draws the rows as they stand and renews the line-key menu; notices
 * go up after that. Procedure selections run in another process, so further keys are held until
 * PlanEditorKeyDone.
 */
#include "planning/plan_editor.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "flightplan/fp_ops.h"
#include "flightplan/fp_page.h"
#include "flightplan/hrzcom_hold.h"
#include "graphics/text.h"
#include "planning/airway_lookup.h"
#include "planning/plan_catalogue.h"
#include "planning/plan_list_draw.h"
#include "planning/plan_page.h"
#include "planning/plan_view.h"
#include "planning/proc_edit.h"
#include "planning/proc_page.h"
#include "runtime/port/hw.h"
#include "runtime/sdl.h"
#include "runtime/util.h"
#include "ui/ident_entry.h"
#include "ui/map_picture.h"
#include "ui/menu.h"
#include "ui/p_key.h"
#include "ui/p_ui_mai.h"

namespace planning {

namespace {

constexpr uint8_t kMenuMessage = 47;
constexpr uint32_t kAirwayPreviewMs = 500;

PlanPageState& P() { return PlanPage(); }

gfx::TextStyle style(uint8_t font, uint8_t colour, uint32_t flags = 0) {
  gfx::TextStyle s;
  s.font = font;
  s.colour = colour;
  s.flags = flags;
  return s;
}

// Null when there are no rows or the selection lies past the last one. The pointer leads into
// editorRows, so after rebuild() it shows whatever row now stands at that index; callers take what
// they need from it first.
const fp::FpRow* selectedRow() {
  const PlanRows& r = P().editorRows;
  return r.selected < r.count ? &r.rows[r.selected] : nullptr;
}

// The leg is the row's UI leg, the numbering that the insert, modify and delete calls of the
// manager are given here. Without a selected row it is kNoLeg.
uint8_t selectedLeg() {
  const fp::FpRow* row = selectedRow();
  return row ? row->uiLeg : fp::kNoLeg;
}

// Relies on the order of the enumerators: whatever lies from PSM_DEPARTURE to PSM_APPROACH counts
// as a procedure selection. A sub mode added between them would make PlanEditorProcEnd skip its
// redraw and PlanEditorLeave send a BACK to the procedures process.
bool inSelection(uint8_t subMode) { return subMode >= PSM_DEPARTURE && subMode <= PSM_APPROACH; }

void softKeys() {
  PlanPageState& d = P();
  // The label alone differs: both send KEY_BACK, and back() stores the plan when it is a library
  // plan.
  PlanSoftKey(1, ui::KEY_BACK, 0, PlanEditorOnLibrary() ? "SAVE" : "BACK");
  PlanSoftKey(2, ui::KEY_EXEC, 0, "EXEC");
  PlanSoftKey(3, ui::KEY_XPND, d.planView.compact ? 1 : 0, "XPND");
  PlanSoftKeyBlank(4);
}

// BACK alone: the soft keys of the entry and the selections.
void backOnlySoftKeys() {
  PlanSoftKey(1, ui::KEY_BACK, 0, "BACK");
  for (uint8_t slot = 2; slot <= 4; ++slot) PlanSoftKeyBlank(slot);
}

// The rows built again: `select` the UI leg to select (kNoLeg: keep the selected row's).
void rebuild(uint8_t select) {
  PlanPageState& d = P();
  // Just the exact value kNoLeg means "keep the selection". A result that may lie above it has to
  // be folded to kNoLeg by the caller, as entryKey does after ModifyWaypoint.
  if (select == fp::kNoLeg) d.editorRevision = PlanRebuildKeeping(PlanCursorId(), &d.editorRows, d.planView.compact);
  else d.editorRevision = PlanBuildRows(PlanCursorId(), &d.editorRows, d.planView.compact, select);
}

// ---------------------------------------------------------------- the line-key menu

enum RowKind { RK_HEAD, RK_ORIGIN, RK_LEG, RK_DPRT, RK_ARWY, RK_ARVL, RK_APPR, RK_DEST, RK_OTHER };

// Sorts the row formats into the few kinds that the menu and the delete questions tell apart. An
// origin or destination counts as such in both of its formats, and FR_INV is handled as an
// ordinary leg.
RowKind kindOf(const fp::FpRow& row) {
  switch (static_cast<uint32_t>(row.frmt)) {
    case fp::FR_HEAD: return RK_HEAD;
    case fp::FR_ORGN:
    case fp::FR_IORG: return RK_ORIGIN;
    case fp::FR_DEST:
    case fp::FR_IDST: return RK_DEST;
    case fp::FR_DPRT: return RK_DPRT;
    case fp::FR_ARWY: return RK_ARWY;
    case fp::FR_ARVL: return RK_ARVL;
    case fp::FR_APPR: return RK_APPR;
    case fp::FR_WPT:
    case fp::FR_INV: return RK_LEG;
    case fp::FR_DISC:
    case fp::FR_HA:
    case fp::FR_HF:
    case fp::FR_HM:
    case fp::FR_OBS:
    case fp::FR_VTF: return RK_OTHER;
    // Formats below FR_HEAD without a case of their own are legs; the rest get RK_OTHER and so an
    // empty line-key menu. A new format's place relative to FR_HEAD therefore decides how it
    // behaves here.
    default: return row.frmt < fp::FR_HEAD ? RK_LEG : RK_OTHER;
  }
}

// The fix of a row for the airway look-ups: an airway heading's is its entry, the fix of the row
// before it (folded or not, the airway leaves from there).
db::DbKey airwayFixOf(uint8_t rowIndex) {
  const PlanRows& r = P().editorRows;
  // A key of 0 means "no fix" to the callers, so an index past the rows needs no separate check
  // there.
  if (rowIndex >= r.count) return 0;
  const fp::FpRow& row = r.rows[rowIndex];
  if (row.frmt == fp::FR_ARWY && row.wptKey == 0 && rowIndex > 0) return r.rows[rowIndex - 1].wptKey;
  return row.wptKey;
}

// An airway can follow the row: something may be inserted after it and an airway through its fix
// can be flown from it.
bool airwayFollows(const fp::FpRow& row, db::DbKey fix) {
  // The key is tested before the look-up, so a row without a fix offers no airway whatever its
  // insert flag says.
  if (!row.insrt || !fix) return false;
  return WptHasAirways(&fix) == 1;
}

// The procedure record of a kind at an airport, starting on the plan's own procedure when the
// summary holds one.
void prepareRecord(uint8_t kind, db::DbKey airport, const db::ProcRef& loaded) {
  PlanPageState& d = P();
  db::ProcData& rec = d.procRecord[kind];
  // The record is cleared first, so nothing of a procedure prepared for an earlier row stays in
  // it. The assignment through the ProcRef base then copies the plan's own choice and leaves the
  // other fields cleared.
  rec = db::ProcData{};
  if (loaded.airportKey) {
    static_cast<db::ProcRef&>(rec) = loaded;
    d.procStartOnIt[kind] = 1;
  } else {
    d.procStartOnIt[kind] = 0;
  }
  // Set after the copy on purpose: the kind and the airport passed in win over those of the loaded
  // procedure, and both are filled in when the summary held none.
  rec.kind = kind;
  rec.airportKey = airport;
}

}  // namespace

// Builds the five labels and their actions side by side from the kind of the selected row. It does
// more than draw: for rows that offer a procedure it also prepares the procedure records, which
// openProcSelect later uses as they are. PlanShowEditor calls it on each redraw, so menu and
// records follow the selection.
void PlanEditorMenu() {
  PlanPageState& d = P();
  const char* label[5] = {"", "", "", "", ""};
  uint8_t action[5] = {};
  // Label and action share an index, so a line key finds its action at the place of its text.
  // Items not set keep an empty label and action 0.
  auto item = [&](int i, const char* text, uint8_t a) {
    label[i] = text;
    action[i] = a;
  };
  const fp::FpRow* row = selectedRow();
  if (row) {
    const db::DbKey fix = airwayFixOf(d.editorRows.selected);
    switch (kindOf(*row)) {
      case RK_HEAD:
        item(0, "Origin", PLA_ORIGIN);
        item(1, "Dest", PLA_DESTINATION);
        item(2, "Altrnt", PLA_ALTERNATE);
        break;
      case RK_ORIGIN: {
        fp::FlightSummary sum;
        fp::FpGetSummary(PlanCursorId(), &sum);
        prepareRecord(db::PROC_DEPARTURE, row->wptKey, sum.departure);
        // Asked after prepareRecord, because the answer depends on the airport just put into the
        // record.
        d.departureAvailable = ProcIsAvailable(d.procRecord[db::PROC_DEPARTURE]);
        item(0, "Modify", PLA_ORIGIN);
        if (d.departureAvailable) item(1, "|Dprt", PLA_DEPARTURE);
        if (row->insrt) item(2, "|Wpt", PLA_INSERT);
        if (airwayFollows(*row, fix)) item(3, "|Arwy", PLA_AIRWAY);
        break;
      }
      case RK_LEG:
        // A leg belonging to a procedure offers no Modify of its own; the item is left empty and
        // the others keep their places.
        if (!row->prcdr) item(0, "Modify", PLA_MODIFY);
        if (row->insrt) item(2, "|Wpt", PLA_INSERT);
        if (airwayFollows(*row, fix)) item(3, "|Arwy", PLA_AIRWAY);
        break;
      case RK_DPRT: {
        fp::FlightSummary sum;
        fp::FpGetSummary(PlanCursorId(), &sum);
        prepareRecord(db::PROC_DEPARTURE, sum.origin.key, sum.departure);
        item(0, "Modify", PLA_DEPARTURE);
        if (row->insrt) item(2, "|Wpt", PLA_INSERT);
        item(3, "|Arwy", PLA_AIRWAY);
        break;
      }
      case RK_ARWY:
        item(0, "Modify", PLA_AIRWAY_CHANGE);
        if (row->insrt) item(2, "|Wpt", PLA_INSERT);
        // Uses the heading's own key and not `fix`, which may be the fix of the row before, where
        // this airway begins. A heading without a key of its own thus offers no further airway.
        if (airwayFollows(*row, row->wptKey)) item(3, "|Arwy", PLA_AIRWAY);
        break;
      case RK_ARVL: {
        fp::FlightSummary sum;
        fp::FpGetSummary(PlanCursorId(), &sum);
        prepareRecord(db::PROC_ARRIVAL, fp::FpDestKey(PlanCursorId()), sum.arrival);
        item(0, "Modify", PLA_ARRIVAL);
        if (row->insrt) item(2, "|Wpt", PLA_INSERT);
        break;
      }
      case RK_APPR: {
        fp::FlightSummary sum;
        fp::FpGetSummary(PlanCursorId(), &sum);
        const db::DbKey dest = fp::FpDestKey(PlanCursorId());
        prepareRecord(db::PROC_ARRIVAL, dest, sum.arrival);
        prepareRecord(db::PROC_APPROACH, dest, sum.approach);
        // Overrides what prepareRecord found: on an approach heading the selection starts on the
        // loaded approach in any case.
        d.procStartOnIt[db::PROC_APPROACH] = 1;
        item(0, "Modify", PLA_APPROACH);
        // An arrival can be reached from the approach heading too, so its record is prepared above
        // together with the approach's.
        if (ProcIsAvailable(d.procRecord[db::PROC_ARRIVAL])) item(2, "Arrvl|", PLA_ARRIVAL);
        break;
      }
      case RK_DEST: {
        // The destination: another destination, and the arrival and approach of a plan that has
        // none yet (with one, its heading row offers them).
        fp::FlightSummary sum;
        fp::FpGetSummary(PlanCursorId(), &sum);
        prepareRecord(db::PROC_ARRIVAL, row->wptKey, sum.arrival);
        prepareRecord(db::PROC_APPROACH, row->wptKey, sum.approach);
        item(0, "Modify", PLA_DESTINATION);
        if (!sum.arrival.airportKey && ProcIsAvailable(d.procRecord[db::PROC_ARRIVAL])) item(2, "Arrvl|", PLA_ARRIVAL);
        if (!sum.approach.airportKey && ProcIsAvailable(d.procRecord[db::PROC_APPROACH]))
          item(3, "Appr|", PLA_APPROACH);
        break;
      }
      default:
        break;
    }
  }
  // The actions go into the page record because the key arrives later, in plainKey, when these
  // local arrays are gone.
  std::memcpy(d.lineActions, action, sizeof d.lineActions);
  ui::MenuSet(kMenuMessage, label[0], label[1], label[2], label[3], label[4]);
  ui::MenuShow();
}

namespace {

// ---------------------------------------------------------------- notices

void showFullNotice() {
  // The sub mode makes PlanEditorKey accept nothing but CLR until the notice is closed. Callers
  // draw the editor first, since PlanShowEditor would otherwise draw over the box.
  P().subMode = PSM_FULL;
  const char* lines[] = {"Flight Plan Full", "Cannot Perform", "Desired Operation", "CLR to Exit"};
  PlanShowConfirm(PP_NONE, lines, 4);
}

// Shows the comment number kept in dupText, so PlanNumberDuplicate has to run before it. The
// caller sets the sub mode, which decides what ENTER does afterwards.
void duplicateNotice(bool newPlan) {
  char number[48];
  std::snprintf(number, sizeof number, "Comment(;4%s;0)?", P().dupText);
  const char* lines[] = {"Duplicate FPL name,", newPlan ? "Saved with" : "New", number, "", "ENTER to Continue"};
  PlanShowConfirm(PP_NONE, lines, 5);
}

// ---------------------------------------------------------------- identifier entry

void entryTitle() {
  PlanPageState& d = P();
  const char* title = "";
  switch (d.entryTarget) {
    case PET_ORIGIN: title = "MODIFY ORIGIN"; break;
    case PET_DESTINATION: title = "MODIFY DESTINATION"; break;
    case PET_ALTERNATE: title = "ALTERNATE"; break;
    case PET_INSERT: title = "WAYPOINT"; break;
    case PET_MODIFY: title = "MODIFY WAYPOINT"; break;
    // The two targets that start a new plan share this case: step 0 asks for the origin, step 1
    // for the destination.
    default: title = d.entryStep ? "DESTINATION" : "ORIGIN"; break;
  }
  gfx::TextStyle s = style(8, 39);
  gfx::CtxFillRect(d.ctx, 0, 0, d.ctx->width, 24, d.fill);
  gfx::DrawString(d.ctx, 4, 2, title, &s);
}

// Opens the identifier field, filled with `seed` or empty when it is null. The title is drawn
// after the field is started and before the swap, so both appear together.
void startEntryField(const db::WptRec* seed) {
  PlanPageState& d = P();
  ui::EnterWptStart(d.ctx, seed, seed ? 1 : 0);
  entryTitle();
  gfx::CtxSwap(d.ctx);
}

void startEntry(uint8_t target) {
  PlanPageState& d = P();
  d.subMode = PSM_ENTRY;
  d.entryTarget = target;
  d.entryStep = 0;
  gfx::CtxClear(d.ctx, 3);
  backOnlySoftKeys();
  ui::MenuHide();
  db::WptRec seed;
  const fp::FpRow* row = selectedRow();
  // An inserted waypoint and an alternate are new idents and start empty. The other targets
  // replace something, so the selected row's fix is offered as the start, provided the row has
  // one.
  const bool seeded = target != PET_INSERT && target != PET_ALTERNATE && row && row->wptKey != 0;
  if (seeded) db::GetWaypoint(&seed, row->wptKey);
  startEntryField(seeded ? &seed : nullptr);
}

// Origin and destination entered: the plan they start.
void entryDone(const db::WptRec& destination) {
  PlanPageState& d = P();
  if (d.entryTarget == PET_ACTIVE_ORIGIN) {
    ui::MenuHide();
    // The Modified plan is emptied before the two ends are set, so no leg of an earlier one stays.
    // The list is made again before the editor opens, because the editor takes its plan from the
    // catalogue cursor.
    fp::FpClearMod();
    fp::SetOrigin(fp::FP_MOD, d.enteredOrigin);
    fp::SetDestination(fp::FP_MOD, destination);
    PlanListFlights(fp::FP_MOD);
    PlanOpenEditor(false);
    return;
  }
  // The library slot is taken only now, with both ends known. Leaving the entry with BACK
  // therefore leaves no half-made plan behind.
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
  // Remembered for ENTER on the duplicate notice, which lists the plans again with this one
  // selected before the editor opens.
  d.planUnderWork = id;
  PlanListFlights(id);
  if (fp::FpLibIsDuplicate(id)) {
    PlanNumberDuplicate(id, true);
    // The rows are built after the numbering and the editor is shown behind the notice.
    // PlanOpenEditor is not used here because it would set the sub mode to plain.
    d.editorRevision = PlanBuildRows(id, &d.editorRows, d.planView.compact);
    PlanShowEditor();
    d.subMode = PSM_DUP_NEW;
    duplicateNotice(true);
    return;
  }
  PlanOpenEditor(false);
}

// The origin or destination of an open plan changed: the "Flight Plan Full" notice, the
// duplicate-name notice of a library plan that now equals another, or the editor.
void endpointChanged(uint8_t result) {
  PlanPageState& d = P();
  const fp::FlightId id = PlanCursorId();
  // Built again whether or not the change succeeded; the selection stays where it was. The notice
  // follows PlanShowEditor so that it lies on top.
  rebuild(fp::kNoLeg);
  d.subMode = PSM_PLAIN;
  PlanShowEditor();
  // A result of kNoLeg or above means the manager could not make the change. The duplicate check
  // is skipped then, and it is not made for the Modified plan either, which has no library name to
  // clash.
  if (result >= fp::kNoLeg) {
    showFullNotice();
  } else if (fp::FpIsLibId(id) && fp::FpLibIsDuplicate(id)) {
    PlanNumberDuplicate(id, true);
    d.subMode = PSM_DUP_CHANGED;
    duplicateNotice(false);
  }
}

// Draws the rows as they are. After a change of the plan, rebuild() has to come first or the old
// legs are shown.
void backToEditor() {
  PlanPageState& d = P();
  d.subMode = PSM_PLAIN;
  PlanShowEditor();
}

void entryKey(uint8_t key) {
  PlanPageState& d = P();
  // The cursor key and the knobs belong to the entry field. The title is drawn again after the
  // field has handled the key, then both are swapped in at once.
  if (key == ui::KEY_CRSR || (key >= ui::KEY_LARGE_CCW && key <= ui::KEY_SMALL_CW5)) {
    ui::EnterWptKey(key);
    entryTitle();
    gfx::CtxSwap(d.ctx);
    return;
  }
  if (key == ui::KEY_BACK) {
    // A plan being started has no editor to go back to, so BACK leads to the catalogue. At the
    // destination step it does the same and the origin entered is dropped.
    if (d.entryTarget == PET_ACTIVE_ORIGIN || d.entryTarget == PET_LIBRARY_ORIGIN) {
      d.subMode = PSM_PLAIN;
      PlanListFlights(fp::FP_NONE);
      PlanShowCatalogue();
    } else {
      backToEditor();
    }
    return;
  }
  if (key != ui::KEY_ENTER) {
    char code[8];
    std::snprintf(code, sizeof code, "F0%02X", key);
    rt::dbgTrace(2, code, "plan", __LINE__, "Unexpected ANSWER.");
    return;
  }
  db::WptRec w;
  ui::EnterWptResult(&w);
  const fp::FlightId id = PlanCursorId();
  switch (d.entryTarget) {
    case PET_ORIGIN:
      endpointChanged(fp::SetOrigin(id, w));
      return;
    case PET_DESTINATION:
      endpointChanged(fp::SetDestination(id, w));
      return;
    case PET_ALTERNATE:
      fp::FpSetAlternate(id, &w);
      rebuild(fp::kNoLeg);
      backToEditor();
      return;
    case PET_INSERT: {
      const uint8_t leg = fp::InsertWaypoint(id, selectedLeg(), w);
      d.subMode = PSM_PLAIN;
      // On failure the rows are not built again, since nothing was inserted; the unchanged editor
      // is drawn and the notice put over it.
      if (leg >= fp::kNoLeg) {
        PlanShowEditor();
        showFullNotice();
        return;
      }
      rebuild(leg);
      PlanShowEditor();
      return;
    }
    case PET_MODIFY: {
      const uint8_t leg = fp::ModifyWaypoint(id, selectedLeg(), w);
      // A leg below kNoLeg becomes the selected row; any other result is folded to kNoLeg, which
      // makes rebuild() keep the present selection.
      rebuild(leg < fp::kNoLeg ? leg : fp::kNoLeg);
      backToEditor();
      return;
    }
    default:
      break;
  }
  // Reached for a new plan alone, as the other targets have returned. The first ENTER stores the
  // origin and opens an empty field for the destination, the second one has both and goes on to
  // entryDone.
  if (d.entryStep == 0) {
    d.enteredOrigin = w;
    d.entryStep = 1;
    startEntryField(nullptr);
    return;
  }
  entryDone(w);
}

// ---------------------------------------------------------------- execute, back

// EXEC confirmed: the plan in the editor becomes the Active plan.
void execute() {
  PlanPageState& d = P();
  // Taken before the list is made again and the cursor moved, after which PlanCursorId() would no
  // longer name the plan being activated.
  const fp::FlightId id = PlanCursorId();
  PlanCloseConfirm();
  d.subMode = PSM_PLAIN;
  // The hold is set before the Active plan is replaced, and the cross-link process is told
  // afterwards that the Active plan changed.
  fp::HrzComHoldRx();
  if (fp::FpIsLibId(id)) fp::FpActivateLib(id);
  else fp::FpExecMod();
  PlanSendByte(rt::HRZ_IN_FLIGHT, rt::kHrzcomProcess, fp::FP_ACT);
  d.cursor = 0;  // the catalogue's cursor on the Active plan, which the plan view shows
  PlanListFlights(fp::FP_NONE);
  PlanShowView(fp::FP_ACT);
  if (d.returnedFromProc) {
    // When the procedures page opened this plan, control goes back to the page named by procByte:
    // 1 for the nearest page, else the procedures page. Local editing is released here for the
    // nearest page but stays claimed for the procedures page.
    PlanSendByte(ui::UIM_PAGE_REQUEST, rt::kUiMainProcess, d.procByte == 1 ? MODE_NEAREST : MODE_PROC);
    if (d.procByte == 1) PlanSendEditing(0);
  } else {
    PlanSendEditing(0);
  }
}

// Puts up the question that execute() answers. A plan without an active leg can still be
// activated; the pilot is just told so in the box.
void askExecute() {
  PlanPageState& d = P();
  const fp::FlightId id = PlanCursorId();
  if (fp::FpIsLibId(id)) {
    // Stored before the question is asked, so edits to a library plan are kept even when the
    // answer is CLR.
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
  // Read before the plans are listed again, so the save and the signal below work on the plan that
  // was being edited.
  const fp::FlightId id = PlanCursorId();
  PlanListFlights(id);
  if (fp::FpIsLibId(id)) {
    fp::FpSaveLib(id);
    PlanSendByte(rt::HRZ_IN_FLIGHT, rt::kHrzcomProcess, id);
  }
  // Set on both ways out, so a late call such as PlanEditorProcEnd or PlanAirwayPreview finds the
  // editor closed and does nothing.
  d.view = PV_CATALOGUE;
  if (!d.returnedFromProc) {
    PlanShowCatalogue();
    return;
  }
  PlanSendByte(ui::UIM_PAGE_REQUEST, rt::kUiMainProcess, d.procByte == 1 ? MODE_NEAREST : MODE_PROC);
  if (d.procByte == 1) PlanSendEditing(0);
}

// ---------------------------------------------------------------- deleting

// A text without its leading and trailing blanks.
std::string trimmedText(const char* t) {
  // Just blanks are cut, not tabs. For "  ABC " the first other character is at 2 and the last at
  // 4, so 3 characters from 2 are kept. A text of blanks alone has no such place and gives an
  // empty string, which confirmDelete uses to leave out a second name.
  std::string s(t);
  const std::size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Chooses the question by what would be deleted. It relies on deleteKey having checked that a row
// is selected and having filled deleteSpan.
void confirmDelete() {
  PlanPageState& d = P();
  const fp::FpRow& row = *selectedRow();
  char text[96];
  d.subMode = PSM_DELETE;
  // Tested before the kind of row, because a Direct-To row has a format like other rows but
  // deleting it restores the original leg.
  if (row.direct) {
    const char* lines[] = {"Delete Direct,", "restore original", "leg?", "", "ENTER for Yes,", "CLR for No"};
    PlanShowConfirm(PP_NONE, lines, 6);
    return;
  }
  // The names of what goes are set apart in the box's highlight (";4"), the question mark after
  // them back in its own colour.
  std::string name;
  switch (kindOf(row)) {
    case RK_HEAD: {
      const fp::FlightListRow& plan = d.rows[d.cursor];
      name = trimmedText(plan.name);
      if (plan.comment[0]) {
        name += ' ';
        name += trimmedText(plan.comment);
      }
      std::snprintf(text, sizeof text, ";4%s;0?", name.c_str());
      const char* lines[] = {"Delete all legs of", "Flightplan", text};
      PlanShowConfirm(PP_NONE, lines, 3);
      return;
    }
    case RK_ARWY:
    case RK_DPRT:
    case RK_ARVL:
    case RK_APPR:
      name = trimmedText(row.fix1);
      if (const std::string fix2 = trimmedText(row.fix2); !fix2.empty()) {
        name += ' ';
        name += fix2;
      }
      break;
    default: {
      if (d.deleteSpan != 255 && d.deleteSpan > 1) {
        // The span counts the selected leg as well, so a span of 3 reads "leg and 2 succeeding
        // Legs?".
        std::snprintf(text, sizeof text, "leg and %d", d.deleteSpan - 1);
        const char* lines[] = {"Delete selected", text, "succeeding Legs?", "ENTER for Yes,", "CLR for No"};
        PlanShowConfirm(PP_NONE, lines, 5);
      } else {
        const char* lines[] = {"Delete", "selected leg?", "", "ENTER for Yes,", "CLR for No"};
        PlanShowConfirm(PP_NONE, lines, 5);
      }
      return;
    }
  }
  std::snprintf(text, sizeof text, ";4%s;0?", name.c_str());
  const char* lines[] = {"Delete all legs of", text};
  PlanShowConfirm(PP_NONE, lines, 2);
}

// The fix a Direct-To of the plan flies to (its leg is also the Direct-To row's leg): deleting
// it would only end the Direct-To, which is asked on the Direct-To's own row. An off-plan
// Direct-To's row carries the leg it returns to, which is deleted as any other.
bool targetOfDirect(const fp::FpRow& row) {
  const PlanRows& r = P().editorRows;
  if (row.direct) return false;
  bool inPlan = false;
  {
    // The flight is held just for this block: the flag is copied out and the hold ends before the
    // rows are searched.
    fp::HeldFlight h(PlanCursorId());
    const fp::FlightSlot* s = h.slot();
    inPlan = s && s->rec && s->tail && s->rec->directInPlan();
  }
  if (!inPlan) return false;
  for (int i = 0; i < r.count; ++i)
    if (r.rows[i].direct && r.rows[i].uiLeg == row.uiLeg) return true;
  return false;
}

// Decides between refusing, deleting at once and asking. The span of 0 stands for "not allowed",
// 255 for a leg that goes without a question, and other values are the number of legs that would
// go.
void deleteKey() {
  PlanPageState& d = P();
  const fp::FpRow* row = selectedRow();
  if (!row) return;
  const fp::FlightId id = PlanCursorId();
  d.deleteSpan = targetOfDirect(*row) ? 0 : fp::FpDeleteSpan(id, row->uiLeg);
  if (d.deleteSpan == 0) {
    d.subMode = PSM_NO_DELETE;
    const char* lines[] = {"Deletion of", "selected leg", "not allowed", "", "CLR to exit"};
    PlanShowConfirm(PP_NONE, lines, 5);
    return;
  }
  const RowKind k = kindOf(*row);
  const bool heading = k == RK_HEAD || k == RK_DPRT || k == RK_ARWY || k == RK_ARVL || k == RK_APPR;
  // Direct-To rows and headings are asked about even with a span of 255, since more than the one
  // visible row is affected. A plain leg is deleted here and its result selects the next row.
  if (d.deleteSpan == 255 && !row->direct && !heading) {
    rebuild(fp::DeleteFromFp(id, row->uiLeg));
    PlanShowEditor();
    return;
  }
  confirmDelete();
}

// ENTER on the delete confirmation.
void deleteConfirmed() {
  PlanPageState& d = P();
  const fp::FpRow* row = selectedRow();
  const fp::FlightId id = PlanCursorId();
  PlanCloseConfirm();
  d.subMode = PSM_PLAIN;
  if (!row) return;
  // A head row stands for the whole plan. With it gone there is nothing left to edit, so the entry
  // of a new origin follows: for a library plan after its slot was freed and the cross-link
  // process told, for the Modified plan after it was cleared.
  if (kindOf(*row) == RK_HEAD) {
    if (fp::FpIsLibId(id)) {
      fp::FpLibDelete(id);
      PlanSendByte(rt::HRZ_IN_DELETED, rt::kHrzcomProcess, id);
      PlanListFlights(fp::FP_NONE);
      PlanStartOriginEntry(PET_LIBRARY_ORIGIN);
    } else {
      fp::FpClearMod();
      PlanStartOriginEntry(PET_ACTIVE_ORIGIN);
    }
    return;
  }
  // The leg is read from the row before rebuild() overwrites the rows, since arguments are
  // evaluated first.
  rebuild(fp::DeleteFromFp(id, row->uiLeg));
  PlanShowEditor();
}

// ---------------------------------------------------------------- airway selection

// The fix text of the selected row shown over the airway fields.
const char* airwayHeaderText() {
  PlanPageState& d = P();
  const fp::FpRow* row = selectedRow();
  if (!row) return "";
  if (row->frmt == fp::FR_DPRT) return row->fix2;
  // An airway heading carries several fix texts. Adding an airway behind it shows fix3, changing
  // the airway itself shows fix2, so the sub mode has to be set before the header is drawn.
  if (row->frmt == fp::FR_ARWY) return d.subMode == PSM_AIRWAY ? row->fix3 : row->fix2;
  return row->fix1;
}

void drawAirwayFields() {
  PlanPageState& d = P();
  gfx::TextStyle head = style(8, 15, gfx::TS_CENTRE_X);
  gfx::DrawString(d.ctx, 80, 5, airwayHeaderText(), &head);
  const AirwayLists& l = AirwayListsNow();
  // An index outside its list, as with no airway or no exit found, shows dashes instead of reading
  // past the entries.
  const char* airway = d.airwayIndex < l.airwayCount ? l.airways[d.airwayIndex].name : "----";
  const char* exit = d.exitIndex < l.exitCount ? l.exits[d.exitIndex].ident : "----";
  DrawAirwayTitle(airway, exit, d.airwayCursor, d.ctx);
}

// The airway fields drawn; `whole` clears the whole context first (the selection opened, or the
// airway or exit fix changed), else only the header strip. The preview follows 500 ms after.
void drawAirwaySelect(bool whole) {
  PlanPageState& d = P();
  rt::sdlTimerStart(PlanProc(), PLS_T_AIRWAY, kAirwayPreviewMs);
  // Moving between the two fields changes just the top 48 lines, so the area below them is not
  // cleared then.
  if (whole) gfx::CtxClear(d.ctx, 3);
  else gfx::CtxFillRect(d.ctx, 0, 0, 220, 48, d.fill);
  drawAirwayFields();
  gfx::CtxSwap(d.ctx);
}

void readExits() {
  PlanPageState& d = P();
  // The exits belong to one airway, so an index from the airway chosen before would point at
  // another fix. Called after airwayIndex has changed.
  d.exitIndex = 0;
  d.fixCount = static_cast<uint8_t>(d.airwayCount ? AirwayExitList(d.airwayIndex) : 0);
}

void openAirwaySelect(uint8_t subMode) {
  PlanPageState& d = P();
  d.subMode = subMode;
  d.airwayIndex = 0;
  d.exitIndex = 0;
  d.airwayField = 0;
  d.airwayCursor = 1;
  // The order matters: the airway count is read first, readExits() uses it, and the drawing uses
  // both lists.
  d.airwayCount = static_cast<uint8_t>(AirwayListAtWpt(airwayFixOf(d.editorRows.selected)));
  readExits();
  drawAirwaySelect(true);
  ui::MenuHide();
  // The general menu is hidden before the airway menu is put up, and with no airway at the fix it
  // stays hidden.
  if (d.airwayCount) AirwayMenu(1);
  backOnlySoftKeys();
}

// The airway stretch chosen, into the preview plan (and the manager's scratch plan).
bool loadAirway() {
  PlanPageState& d = P();
  const AirwayLists& l = AirwayListsNow();
  db::DbKey entrySlot = 0, exitSlot = 0;
  // Without a valid pair of airway and exit nothing is touched, neither the request nor the
  // preview plan.
  if (!AirwaySelection(d.airwayIndex, d.exitIndex, &entrySlot, &exitSlot)) return false;
  fp::FpAirwayRequest req;
  req.airway = entrySlot;
  req.entry = airwayFixOf(d.editorRows.selected);
  req.exit = l.exits[d.exitIndex].fix;
  std::strncpy(req.name, l.airways[d.airwayIndex].name, sizeof req.name - 1);
  // The preview plan is shared with the procedure selections, so what an earlier one left there is
  // cleared before loading.
  std::memset(static_cast<void*>(&PlanPreviewPlan()), 0, sizeof(fp::NavPlan));
  return fp::FpLoadAirwayLegs(&PlanPreviewPlan(), req) == 1;
}

void airwayEnter() {
  PlanPageState& d = P();
  // Kept before the sub mode is reset, because it tells whether the airway is inserted after the
  // selected leg or replaces the present one.
  const uint8_t mode = d.subMode;
  // The pending preview is stopped first, so it is not drawn over the editor shown below.
  rt::sdlTimerCancel(PlanProc(), PLS_T_AIRWAY);
  d.subMode = PSM_PLAIN;
  uint8_t leg = fp::kNoLeg;
  if (loadAirway()) {
    leg = mode == PSM_AIRWAY ? fp::InsertAirway(PlanCursorId(), selectedLeg())
                             : fp::ModifyAirway(PlanCursorId(), selectedLeg());
  }
  if (leg >= fp::kNoLeg) {
    PlanShowEditor();
    showFullNotice();
    return;
  }
  rebuild(leg);
  PlanShowEditor();
}

void airwayKey(uint8_t key) {
  PlanPageState& d = P();
  if (key == ui::KEY_BACK) {
    rt::sdlTimerCancel(PlanProc(), PLS_T_AIRWAY);
    backToEditor();
  } else if (key == ui::KEY_ENTER) {
    airwayEnter();
  } else if (IsLargeKnobLeft(key) || IsLargeKnobRight(key)) {
    d.airwayField = d.airwayField ? 0 : 1;
    d.airwayCursor = d.airwayField ? 2 : 1;
    drawAirwaySelect(false);
  } else if (IsSmallKnobLeft(key) || IsSmallKnobRight(key)) {
    // The count is added before the remainder because a negative value would stay negative in C++.
    // With 5 airways, index 0 and a step of -1 give (0 - 1 + 5) % 5 = 4, and index 4 with +1 gives
    // 10 % 5 = 0. An empty list returns before the division.
    const int step = IsSmallKnobRight(key) ? 1 : -1;
    if (d.airwayField == 0) {
      if (!d.airwayCount) return;
      d.airwayIndex = static_cast<uint8_t>((d.airwayIndex + step + d.airwayCount) % d.airwayCount);
      readExits();
    } else {
      if (!d.fixCount) return;
      d.exitIndex = static_cast<uint8_t>((d.exitIndex + step + d.fixCount) % d.fixCount);
    }
    drawAirwaySelect(true);
  } else if (key >= ui::KEY_LINE5 && key <= ui::KEY_LINE1) {
    // The line keys run downwards in value, so LINE1 gives index 0. A pick of 255 means that the
    // line has no airway.
    const int pick = AirwayMenuPick(ui::KEY_LINE1 - key);
    if (pick == 255) return;
    d.airwayIndex = static_cast<uint8_t>(pick);
    readExits();
    // With the airway picked, the cursor moves on to the exit field, the next thing to choose.
    d.airwayField = 1;
    d.airwayCursor = 2;
    drawAirwaySelect(true);
  }
}

// ---------------------------------------------------------------- procedure selection

void forwardKey(uint8_t key) {
  PlanPageState& d = P();
  // From here until PlanEditorKeyDone, PlanEditorKey holds further keys instead of handling them,
  // so keys reach the selection in the order pressed.
  PlanSendByte(procpage::SIG_EDIT_KEY, rt::kProcProcess, key);
  d.keyAwaited = 1;
}

void openProcSelect(uint8_t subMode, uint8_t kind) {
  PlanPageState& d = P();
  d.subMode = subMode;
  backOnlySoftKeys();
  d.procRecord[kind].kind = kind;
  // Begins on the record that PlanEditorMenu prepared for the selected row, so the menu has to
  // have been built for that row beforehand.
  ProcEditBegin(d.ctx, d.procRecord[kind], d.procStartOnIt[kind]);
}

// ENTER in a procedure selection: the procedure chosen goes into the plan. The editor is drawn
// when the procedures page has ended its edit (97), so that nothing it still draws into the
// page's context comes after.
void procEnter() {
  PlanPageState& d = P();
  const uint8_t mode = d.subMode;
  // ENTER has no effect when there are no approaches: the selection stays open and the key is not
  // forwarded.
  if (mode == PSM_APPROACH && !ProcHasApproaches()) return;
  // The choice is copied before ENTER is forwarded, because that key ends the edit on the other
  // side.
  ProcEditSelection(&d.procChosen);
  forwardKey(ui::KEY_ENTER);
  // Left now and not when the edit ends: PlanEditorProcEnd ignores an end that arrives while a
  // selection sub mode is still set. Without a chosen procedure the plan stays as it was and that
  // call just redraws the editor.
  d.subMode = PSM_PLAIN;
  if (!d.procChosen.airportKey) return;
  fp::NavPlan& preview = PlanPreviewPlan();
  std::memset(static_cast<void*>(&preview), 0, sizeof preview);
  // The leg stays kNoLeg unless the legs were loaded and the insertion gave a result, so both ways
  // of failing meet in the one check below.
  uint8_t loaded = 0, leg = fp::kNoLeg;
  const fp::FlightId id = PlanCursorId();
  switch (mode) {
    case PSM_DEPARTURE:
      loaded = fp::FpLoadDepLegs(&preview, d.procChosen);
      if (loaded) leg = fp::InsertDeparture(id);
      break;
    case PSM_ARRIVAL:
      loaded = fp::FpLoadArrLegs(&preview, d.procChosen);
      if (loaded) leg = fp::InsertArrival(id);
      break;
    default:
      loaded = fp::FpLoadApprLegs(&preview, d.procChosen);
      if (loaded) leg = fp::InsertApproach(id);
      break;
  }
  if (leg >= fp::kNoLeg) {
    d.subMode = PSM_FULL;  // the notice comes with the editor
    return;
  }
  // Only the rows are renewed here; PlanEditorProcEnd draws them.
  rebuild(leg);
}

void procKey(uint8_t key) {
  PlanPageState& d = P();
  if (key == ui::KEY_ENTER) {
    procEnter();
    return;
  }
  forwardKey(key);
  // As after ENTER, the editor is drawn by PlanEditorProcEnd once the edit has ended.
  if (key == ui::KEY_BACK) d.subMode = PSM_PLAIN;
}

void plainKey(uint8_t key) {
  PlanPageState& d = P();
  if (IsLargeKnobLeft(key) || IsLargeKnobRight(key)) {
    PlanRowCursor(&d.editorRows, key);
    PlanShowEditor();
  } else if (key == ui::KEY_BACK) {
    back();
  } else if (key == ui::KEY_EXEC) {
    askExecute();
  } else if (key == ui::KEY_XPND) {
    // Folding changes the number of rows, so they are built again with the selection kept, not
    // merely redrawn.
    d.planView.compact = d.planView.compact ? 0 : 1;
    rebuild(fp::kNoLeg);
    PlanShowEditor();
  } else if (key >= ui::KEY_LINE5 && key <= ui::KEY_LINE1) {
    // LINE1 has the highest key value and gives action 0 of the list, matching the order in which
    // PlanEditorMenu stored them.
    PlanEditorAction(d.lineActions[ui::KEY_LINE1 - key]);
  } else if (key == ui::KEY_CLR) {
    deleteKey();
  }
}

// CLR on a notice or confirmation: closed, the editor shown, local editing released.
void closeNotice() {
  // The box is closed and the sub mode reset before drawing, so that the editor is ready for plain
  // keys again.
  PlanPageState& d = P();
  PlanCloseConfirm();
  d.subMode = PSM_PLAIN;
  PlanShowEditor();
  PlanSendEditing(0);
}

}  // namespace

void PlanEditorAction(uint8_t action) {
  switch (action) {
    case PLA_ORIGIN: startEntry(PET_ORIGIN); break;
    case PLA_DESTINATION: startEntry(PET_DESTINATION); break;
    case PLA_ALTERNATE: startEntry(PET_ALTERNATE); break;
    case PLA_INSERT: startEntry(PET_INSERT); break;
    case PLA_MODIFY: startEntry(PET_MODIFY); break;
    case PLA_AIRWAY: openAirwaySelect(PSM_AIRWAY); break;
    case PLA_AIRWAY_CHANGE: openAirwaySelect(PSM_AIRWAY_CHANGE); break;
    case PLA_DEPARTURE: openProcSelect(PSM_DEPARTURE, db::PROC_DEPARTURE); break;
    case PLA_ARRIVAL: openProcSelect(PSM_ARRIVAL, db::PROC_ARRIVAL); break;
    case PLA_APPROACH: openProcSelect(PSM_APPROACH, db::PROC_APPROACH); break;
    default: break;
  }
}

void PlanOpenEditor(bool keepSelection) {
  PlanPageState& d = P();
  d.view = PV_EDITOR;
  d.subMode = PSM_PLAIN;
  // Keeping suits a plan whose rows are already in editorRows; for a newly started plan the rows
  // are built afresh, without looking at the old selection.
  if (keepSelection) d.editorRevision = PlanRebuildKeeping(PlanCursorId(), &d.editorRows, d.planView.compact);
  else d.editorRevision = PlanBuildRows(PlanCursorId(), &d.editorRows, d.planView.compact);
  PlanShowEditor();
}

// Draws title, rows and the from-to-next fields, then swaps. It does not read the plan's legs
// again, so callers renew editorRows first, and it leaves the sub mode alone, which lets a notice
// keep its own.
void PlanShowEditor() {
  PlanPageState& d = P();
  const fp::FlightId id = PlanCursorId();
  const uint32_t showTime = PlanCursorKind() == 0 ? 1 : 0;
  gfx::CtxClear(d.ctx, 3);
  PlanDrawTitle(d.ctx, PV_EDITOR, id, d.xlinkOn, showTime);
  PlanEditorMenu();
  const PlanRows& r = d.editorRows;
  DrawFlightPlan(PlanProc().current, static_cast<int>(d.state), r.rows, r.count, r.selected,
                 static_cast<uint8_t>(d.planView.compact), d.ctx, showTime);
  // A library plan is not being flown, so the from-to-next fields are left out for it.
  if (id == fp::FP_ACT || id == fp::FP_MOD) PlanDrawFromToNext(d.ctx, d.planView.fromToNext);
  // Without a free signal the title message is skipped and the drawing goes on.
  if (uint8_t* s = PlanNewSignal(52)) rt::g2s_output(ui::UIM_TITLE, d.self, rt::kUiMainProcess, s);
  gfx::CtxSwap(d.ctx);
  softKeys();
}

// Starts the two-step entry of a new plan without a seed. It sets the view itself, since the
// catalogue may be showing when it is called.
void PlanStartOriginEntry(uint8_t target) {
  PlanPageState& d = P();
  d.view = PV_EDITOR;
  d.subMode = PSM_ENTRY;
  d.entryTarget = target;
  d.entryStep = 0;
  backOnlySoftKeys();
  ui::MenuHide();
  gfx::CtxClear(d.ctx, 3);
  startEntryField(nullptr);
}

void PlanEditorKey(uint8_t key) {
  PlanPageState& d = P();
  if (d.keyAwaited) {  // the procedures page is still at the last key: this one waits its turn
    // Once the store is full, further keys are dropped.
    if (d.heldCount < sizeof d.heldKeys) d.heldKeys[d.heldCount++] = key;
    return;
  }
  switch (d.subMode) {
    case PSM_PLAIN:
      plainKey(key);
      break;
    case PSM_ENTRY:
      entryKey(key);
      break;
    case PSM_AIRWAY:
    case PSM_AIRWAY_CHANGE:
      airwayKey(key);
      break;
    case PSM_DEPARTURE:
    case PSM_ARRIVAL:
    case PSM_APPROACH:
      procKey(key);
      break;
    case PSM_DELETE:
      if (key == ui::KEY_ENTER) deleteConfirmed();
      else if (key == ui::KEY_CLR) closeNotice();
      break;
    case PSM_EXEC:
      if (key == ui::KEY_ENTER) {
        execute();
      } else if (key == ui::KEY_CLR) {
        // The box is closed and the claim released; the sub mode goes back to plain so the next
        // key edits again.
        PlanCloseConfirm();
        d.subMode = PSM_PLAIN;
        PlanSendEditing(0);
      }
      break;
    case PSM_NO_DELETE:
    case PSM_FULL:
      if (key == ui::KEY_CLR) closeNotice();
      break;
    case PSM_DUP_NEW:
    case PSM_DUP_CHANGED: {
      if (key != ui::KEY_ENTER) break;
      const uint8_t notice = d.subMode;
      PlanCloseConfirm();
      // For a new plan the list is made again with that plan selected, because PlanOpenEditor
      // works on the plan under the cursor. A changed plan is already there, and its selected row
      // is kept.
      if (notice == PSM_DUP_NEW) PlanListFlights(d.planUnderWork);
      PlanOpenEditor(notice == PSM_DUP_CHANGED);
      break;
    }
    default:
      break;
  }
}

void PlanEditorKeyDone() {
  PlanPageState& d = P();
  if (!d.keyAwaited) return;
  d.keyAwaited = 0;
  // The menu is shown just while the selection is still open; after ENTER or BACK the editor's own
  // menu follows.
  if (d.view == PV_EDITOR && inSelection(d.subMode)) ProcEditShowMenu();
  // The held keys in order, until one of them is forwarded again.
  uint8_t held[sizeof d.heldKeys];
  const uint8_t count = d.heldCount;
  // Copied out and the store emptied first, because handling a key can hold others again. With A,
  // B and C held and A forwarded, B and C go back into the store in that order and wait for the
  // next call.
  std::memcpy(held, d.heldKeys, count);
  d.heldCount = 0;
  for (uint8_t i = 0; i < count; ++i) {
    if (d.keyAwaited) {
      d.heldKeys[d.heldCount++] = held[i];
      continue;
    }
    // A held key may itself close the editor; the ones after it are then dropped rather than sent
    // to another view.
    if (d.view == PV_EDITOR) PlanEditorKey(held[i]);
  }
}

void PlanEditorProcEnd() {
  PlanPageState& d = P();
  // An end that comes while a selection is open, or after the editor was left, must not draw over
  // what is shown.
  if (d.view != PV_EDITOR || inSelection(d.subMode)) return;
  // procEnter left this sub mode when the procedure did not fit. The editor is drawn now and the
  // notice put over it.
  if (d.subMode == PSM_FULL) {
    PlanShowEditor();
    showFullNotice();
    return;
  }
  d.subMode = PSM_PLAIN;
  PlanShowEditor();
}

void PlanEditorLeave() {
  PlanPageState& d = P();
  // Ends the edit still running in the procedures process. The answer is not waited for, so the
  // held keys and the awaited mark are cleared below and a later opening starts without them.
  if (d.view == PV_EDITOR && inSelection(d.subMode)) PlanSendByte(procpage::SIG_EDIT_KEY, rt::kProcProcess, ui::KEY_BACK);
  rt::sdlTimerCancel(PlanProc(), PLS_T_AIRWAY);
  d.keyAwaited = 0;
  d.heldCount = 0;
}

void PlanEditorRefresh() {
  PlanPageState& d = P();
  // Just the Modified plan in plain editing is refreshed. During an entry, a selection or a notice
  // the redraw would wipe what is on the screen, and an awaited key means the procedures process
  // may still be drawing.
  if (d.subMode != PSM_PLAIN || d.keyAwaited || PlanCursorKind() != 1) return;
  d.editorRevision = PlanRebuildKeeping(fp::FP_MOD, &d.editorRows, d.planView.compact);
  PlanShowEditor();
}

void PlanAirwayPreview() {
  PlanPageState& d = P();
  // The timer may still fire after the selection was closed, so the view and sub mode are checked
  // again.
  if (d.view != PV_EDITOR || (d.subMode != PSM_AIRWAY && d.subMode != PSM_AIRWAY_CHANGE)) return;
  gfx::CtxClear(d.ctx, 3);
  char range[42] = {};
  if (loadAirway()) {
    const ui::MapPictureHooks& map = ui::MapPicture();
    // If the picture cannot begin, or no stretch could be loaded, the header fields and legend are
    // still drawn.
    if (map.begin()) {
      map.setViewport(80, 132, 84, 220, 217);
      map.drawPlanPreview(d.ctx, &PlanPreviewPlan(), range);
      map.end();
    }
  }
  // Keeps the text ended whatever the drawing wrote into it.
  range[sizeof range - 1] = 0;
  gfx::CtxFillRect(d.ctx, 0, 0, 210, 48, d.fill);
  // The strip for the legend is cleared after the map, over its right edge: 160 + 60 = 220 and 48
  // + 169 = 217, the last two values of the viewport. Done before the map, the picture would cover
  // it.
  gfx::CtxFillRect(d.ctx, 160, 48, 60, 169, d.fill);
  drawAirwayFields();
  gfx::TextStyle legend = style(1, 11, gfx::TS_CENTRE_X);
  gfx::DrawString(d.ctx, 158, 50, range, &legend);
  legend = style(8, 11, gfx::TS_CENTRE_X);
  const char north[2] = {static_cast<char>(0x84), 0};
  gfx::DrawString(d.ctx, 158, 65, north, &legend);
  gfx::DrawString(d.ctx, 158, 85, "N", &legend);
  gfx::CtxSwap(d.ctx);
}

// Gives the waypoint that the view is about at the moment: the ident being entered, the fix of a
// selection, or else the fix of the selected row. A false result means there is none, and `out` is
// then not to be used.
bool PlanEditorWaypoint(db::WptRec* out, bool* approachLeg) {
  PlanPageState& d = P();
  *approachLeg = false;
  switch (d.subMode) {
    case PSM_ENTRY:
      ui::EnterWptResult(out);
      return true;
    case PSM_DEPARTURE:
    case PSM_ARRIVAL:
    case PSM_APPROACH: {
      // The fix under the selection view's cursor (the transition's first fix, else the airport);
      // an approach's fix goes with its destination airport.
      const db::DbKey key = ProcSelectedFixKey();
      // With no fix under the selection's cursor the selected row of the plan is used instead.
      if (key == 0) break;
      db::GetWaypoint(out, key);
      *approachLeg = d.subMode == PSM_APPROACH;
      return out->key != 0;
    }
    case PSM_AIRWAY:
    case PSM_AIRWAY_CHANGE:
      // The exit fix highlighted while its field has the cursor.
      if (d.airwayField == 1 && AirwayExitWpt(out, d.exitIndex)->key != 0) return true;
      break;
    default:
      break;
  }
  const PlanRows& l = d.editorRows;
  // Also the way out for the sub modes above that found nothing; rows without a fix, such as some
  // headings, give no waypoint.
  if (l.selected >= l.count || l.rows[l.selected].wptKey == 0) return false;
  db::GetWaypoint(out, l.rows[l.selected].wptKey);
  *approachLeg = fp::FpRowIsApprLeg(PlanCursorId(), l.rows[l.selected]);
  return true;
}

bool PlanEditorOnLibrary() { return PlanCursorKind() == 3; }

}  // namespace planning
