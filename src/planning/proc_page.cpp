/*
 * Runs the page as a signal-driven process: transition() takes one signal at a time and acts on it
 * by process state, and while the page is shown its keys go to shownKey(). The handlers share the
 * record d, whose view field selects both the screen drawn and the meaning of a key. A handler
 * that changes the plan first makes sure a modified plan exists; those that put legs into it set
 * d.exitRequest, which shownKey() carries out after the handler returns. Procedure look-ups
 * replace lists kept by the database module, so a selection view's indices hold only for the lists
 * built last.
 */
#include "planning/proc_page.h"

#include <cstdio>
#include <cstring>

#include "database/proc_names.h"
#include "flightplan/fp_ops.h"
#include "flightplan/fp_rows.h"
#include "flightplan/hrzcom_hold.h"
#include "graphics/lines.h"
#include "graphics/system_pages.h"
#include "planning/plan_page.h"
#include "planning/proc_edit.h"
#include "planning/proc_views.h"
#include "runtime/cdts.h"
#include "runtime/port/hw.h"
#include "runtime/process_ids.h"
#include "runtime/util.h"
#include "runtime/watchdog.h"
#include "ui/ident_entry.h"
#include "ui/menu.h"
#include "ui/p_key.h"
#include "ui/p_ui_mai.h"

namespace planning {
namespace procpage {

namespace {

constexpr uint8_t kMenuMessage = 47;
constexpr uint8_t kBackground = 3, kLabelColour = 39, kIdentColour = 15, kPlainColour = 7;
constexpr uint16_t kWdPeriod = 4000, kWdTimeout = 5000;
// The timer is restarted by kickWatchdog() on each expiry, and its value stays well below the 4000
// and 5000 registered with rt::TaskWdCreate.
constexpr uint32_t kWatchdogKickMs = 2000;

rt::SdlProcess proc;
PageState d;
// Scratch plan for one procedure. The timed preview and the final load on ENTER both use it, and
// LoadLegs() zeroes it before each use.
fp::NavPlan preview;
// Overwritten by each planRows() call; the page uses just the count that comes with it.
fp::FpRow rowBuffer[fp::kFpMaxRows];

// The signal size includes the header, so a one-byte payload at s[10] needs a header plus one
// byte. Handlers check this before reading, because a shorter signal ends before that byte.
bool hasPayload(const uint8_t* s, uint32_t bytes) { return rt::g2s_size(s) >= rt::kSignalHeader + bytes; }

// The flag starts at 0, so a test that leaves it alone counts as "not a page key". Keys of this
// class take the page off the screen.
bool isPageKey(uint8_t key) {
  uint32_t flag = 0;
  rt::KeyClassTest(0, 0, key, &flag);
  return flag == 1;
}

void setState(int state) { proc.state = state; }

// Installed as the process's clearData hook. Ending in ST_CREATED means that transition() accepts
// nothing but SIG_START afterwards.
void clearRecord() {
  d = PageState{};
  std::memset(static_cast<void*>(&preview), 0, sizeof preview);
  setState(ST_CREATED);
}

// These three views share the list building, the cursor and the preview. V_ORIGIN_APPROACH is left
// out because it has its own line keys and no lists.
bool isSelectionView(uint8_t v) { return v == V_DEPARTURE || v == V_ARRIVAL || v == V_APPROACH; }

// ---------------------------------------------------------------- plan questions

uint8_t planRows(fp::FlightId id) {
  // A result of 0 is how the page recognises an empty plan: showPage() then falls back from the
  // modified to the active plan, and the summary drops its line-key labels.
  uint8_t count = 0;
  fp::FpBuildRows(id, rowBuffer, &count, nullptr, fp::kNoLeg, 1, 1, 1, 1);
  return count;
}

// Any approach of the five types at the airport.
bool hasApproaches(db::DbKey airport) {
  // Stops at the first type that has an entry: an airport with approaches of type 3 alone costs
  // four look-ups, one with none costs five.
  for (uint8_t type = 0; type < kApproachTypes; ++type)
    if (db::ProcGetApprs(airport, type, 0, nullptr, nullptr) > 0) return true;
  return false;
}

// Reads the active plan afresh instead of using d.summary, which may describe the modified plan.
// The soft key label and the key itself both ask here, so they agree when the summary is drawn.
bool vtfOffered() {
  if (!d.terminalDestination) return false;
  fp::FlightSummary active;
  fp::FpGetSummary(fp::FP_ACT, &active);
  return active.approach.airportKey != 0;
}

// The view's lists built again for the same choice (the summary's look-ups build the module's
// lists for the plan's airports); a list that no longer holds an index starts on its first entry.
void rebuildSelectionLists() {
  Selection& s = d.sel;
  // An empty list also yields index 0, so an index may be used only once its count is known to be
  // above zero. With a count of 3, index 5 and index -1 both become 0, while 2 stays.
  auto clamp = [](int8_t& index, uint8_t count) {
    if (index < 0 || index >= count) index = 0;
  };
  switch (d.view) {
    case V_DEPARTURE:
      // Each level is looked up with the index of the level above, so the runway has to be clamped
      // before its departures are read, and the departure before its transitions. An empty level
      // makes the levels below it empty without a look-up.
      s.depRwyCount = db::ProcGetSIDRwy(s.airport, 0, nullptr, nullptr);
      clamp(s.depRwy, s.depRwyCount);
      s.depProcCount = s.depRwyCount ? db::ProcGetSIDs(s.depRwy, nullptr, nullptr, nullptr, 0) : 0;
      clamp(s.depProc, s.depProcCount);
      s.depTransCount = s.depProcCount ? db::ProcGetSIDTrans(s.depRwy, s.depProc, 0, nullptr, nullptr) : 0;
      clamp(s.depTrans, s.depTransCount);
      break;
    case V_ARRIVAL:
      // Transitions and runways both hang on the arrival and not on each other, so one clamped
      // arrival index serves both look-ups.
      s.arrProcCount = db::ProcGetSTARs(s.airport, 0, nullptr, nullptr);
      clamp(s.arrProc, s.arrProcCount);
      s.arrTransCount = s.arrProcCount ? db::ProcGetSTARtrans(s.arrProc, 0, nullptr, nullptr) : 0;
      s.arrRwyCount = s.arrProcCount ? db::ProcGetSTARRwy(s.arrProc, 0, nullptr, nullptr) : 0;
      clamp(s.arrTrans, s.arrTransCount);
      clamp(s.arrRwy, s.arrRwyCount);
      break;
    case V_APPROACH:
      // The chosen type stays as it is; only the approach and transition indices can fall back to
      // the first entry.
      s.apprCount = db::ProcGetApprs(s.airport, s.apprType, 0, nullptr, nullptr);
      clamp(s.apprProc, s.apprCount);
      s.apprTransCount = s.apprCount ? db::ProcGetApprTrans(s.apprProc, 0, nullptr, nullptr) : 0;
      clamp(s.apprTrans, s.apprTransCount);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------- drawing

void summarySoftKeys() {
  SoftKey(1, ui::KEY_BACK, 3, "");
  // The same two conditions guard KEY_EXEC in shownKey(), so the label appears when the key has
  // something to execute. A modified plan without rows does not count.
  if (d.rowCount && d.editingMod) SoftKey(2, ui::KEY_EXEC, 0, "EXEC");
  else SoftKey(2, ui::KEY_EXEC, 3, "");
  SoftKey(3, ui::KEY_EDIT, 3, "");
  if (vtfOffered()) SoftKey(4, ui::KEY_VTF, 0, "VTF");
  else SoftKey(4, ui::KEY_VTF, 3, "");
}

void summaryMenu() {
  // The five labels follow the line numbers in summaryLineKey(): origin approach, departure,
  // arrival, destination approach, alternate. Changing the order here means changing that switch
  // too.
  if (d.rowCount) ui::MenuSet(kMenuMessage, "Appch", "Depart", "Arrival", "Appch", "Select");
  else ui::MenuSet(kMenuMessage, "", "", "", "", "");
  ui::MenuShow();
}

void sideMenu() {
  ui::MenuSet(kMenuMessage, "Modify", "Load", "", "", "");
  ui::MenuShow();
}

void blankMenu() {
  ui::MenuSet(kMenuMessage, "", "", "", "", "");
  ui::MenuShow();
}

// A line of the summary: a label at x 5 and an identifier at x 90 ("____" when missing).
void labelLine(int y, const char* label, const db::WptRec* w) {
  // A copy of the shared style, so the colour changes below do not reach later drawing.
  gfx::TextStyle t = d.text;
  t.colour = kLabelColour;
  gfx::DrawString(d.ctx, 5, y, label, &t);
  char ident[8] = {};
  // A key or an identifier is enough to count as present, so a point without a database key still
  // shows its name. A blank identifier trims to nothing and is drawn as underscores.
  if (w && (w->key || w->ident[0])) fp::FpCopyTrimmed(ident, w->ident, sizeof w->ident - 1);
  if (ident[0]) {
    t.colour = kIdentColour;
    gfx::DrawString(d.ctx, 90, y, ident, &t);
  } else {
    t.colour = kPlainColour;
    gfx::DrawString(d.ctx, 90, y, "____", &t);
  }
}

void plainLine(int y, const char* text) {
  gfx::TextStyle t = d.text;
  t.colour = kPlainColour;
  gfx::DrawString(d.ctx, 5, y, text, &t);
}

// A procedure line: "none available" without procedures of its kind, else the stored
// procedure's name, else `none`.
void procLine(int y, uint32_t availBit, const db::ProcRef& ref, const char* none) {
  char name[48];
  // Availability is tested before the stored reference: a procedure kept in the plan is not named
  // when its airport has none of that kind.
  if (!(d.available & availBit)) std::snprintf(name, sizeof name, "none available");
  else if (!ref.airportKey || !db::GetProcName(ref, name)) std::snprintf(name, sizeof name, "%s", none);
  plainLine(y, name);
}

void ruleAt(int y) { gfx::DrawLine(d.ctx, 5, y, 218, y, d.rule); }

// Clears d.confirm but leaves d.view to the caller. Whoever needs to know which question was
// answered must read d.confirm first, as enterKey() does.
void closeBox() {
  gfx::ClearCtxUpdate33(0, 0);
  d.confirm = 0;
}

void showBox(const char* const* lines, int count) {
  const char* l[7];
  // The box call takes seven strings, so unused or null ones become empty text. With five lines,
  // entries 5 and 6 are blank and the count passed on is still 5.
  for (int i = 0; i < 7; ++i) l[i] = i < count && lines[i] ? lines[i] : "";
  ui::DrawConfirmBox(0, SIG_KEY, l[0], l[1], l[2], l[3], l[4], l[5], l[6], count);
}

// Back to the summary, read and drawn afresh.
void toSummary() {
  // The timer is cancelled before the view changes, so a preview armed by a selection view does
  // not carry over to the summary. The summary has to be read before it is drawn, since drawing
  // uses d.summary and d.available.
  PreviewCancel();
  d.view = V_SUMMARY;
  ReadSummary();
  DrawSummary();
}

void toOriginApproach() {
  PreviewCancel();
  d.view = V_ORIGIN_APPROACH;
  // A cleared flag makes a following approach view work on the origin: ENTER then stores a note
  // instead of loading legs, and Back returns here.
  d.destination = 0;
  DrawOriginApproach();
  sideMenu();
}

// Needs no PreviewCancel(), because it is reached from the summary and from the alternate's entry,
// neither of which arms a preview.
void toAlternate() {
  d.view = V_ALTERNATE;
  DrawAlternate();
  sideMenu();
}

// The current view drawn again as it stands (the page comes back or is shown again).
void redrawView() {
  switch (d.view) {
    case V_DEPARTURE:
    case V_ARRIVAL:
    case V_APPROACH:
    {
      rebuildSelectionLists();
      // A preview that was still to be loaded is armed again; a loaded one is drawn.
      const bool pending = d.sel.preview == PREVIEW_PENDING;
      d.sel.preview = PREVIEW_NONE;
      // True arms the preview timer again, which is needed because SIG_T_PREVIEW is discarded in
      // ST_AT_INFO. False draws the map at once from the legs the preview plan still holds.
      DrawSelection(pending);
      SelectionMenu();
    }
      break;
    case V_ALTERNATE_ENTRY:
      DrawAlternateEntry();
      blankMenu();
      break;
    case V_ORIGIN_APPROACH:
      DrawOriginApproach();
      sideMenu();
      break;
    case V_ALTERNATE:
      DrawAlternate();
      sideMenu();
      break;
    default:
      DrawSummary();
      // DrawSummary() sets a menu just for V_SUMMARY. With a box on top, the line keys have to be
      // blanked separately.
      if (d.view == V_CONFIRM || d.view == V_REMOTE_EDIT) blankMenu();
      break;
  }
}

// ---------------------------------------------------------------- showing and hiding

void showPage() {
  gfx::CtxShow(d.ctx);
  d.exitRequest = EXIT_NONE;
  ProcEditEndSilently();
  // Tested while d.view still names the box; after the view is set to the summary there would be
  // nothing to tell that a box is open.
  if (d.view == V_CONFIRM || d.view == V_REMOTE_EDIT) closeBox();
  PreviewCancel();
  d.view = V_SUMMARY;
  d.editingMod = 0;
  // A modified plan with rows takes precedence over the active one. ReadSummary() chooses its plan
  // by editingMod, so the flag has to be settled before that call.
  d.rowCount = planRows(fp::FP_MOD);
  if (d.rowCount) d.editingMod = 1;
  else d.rowCount = planRows(fp::FP_ACT);
  ReadSummary();
  DrawSummary();
  setState(ST_SHOWN);
}

// Leaves the process state to the caller, which picks ST_HIDDEN or ST_AT_INFO. A box is closed and
// falls back to the summary, while other views stay in d.view so that redrawView() can restore
// them.
void hidePage() {
  if (d.view == V_CONFIRM || d.view == V_REMOTE_EDIT) {
    closeBox();
    d.view = V_SUMMARY;
  }
  d.exitRequest = EXIT_NONE;
  ui::MenuHide();
  gfx::CtxHide(d.ctx);
}

void sendWaypoint(const db::WptRec& w) {
  // The packed record starts at offset 10 and has 21 bytes before the zeroed word at 31 to 34.
  // When no signal can be allocated, nothing is sent.
  uint8_t* s = rt::g2s_alloc(35);
  if (!s) return;
  db::WptRecPack(w, s + 10);
  rt::wrU32(s, 31, 0);
  rt::g2s_output(rt::IFS_WAYPOINT, proc.self, rt::kInfoProcess, s);
}

void sendU32(uint32_t signal, rt::ProcessId to, uint32_t value) { rt::g2s_send_u32(signal, proc.self, to, value); }

// The waypoint under the cursor to the information page (nothing from the summary and the boxes).
void infoHandoff() {
  db::WptRec w;
  bool approachFix = false;
  db::DbKey airport = 0;
  switch (d.view) {
    case V_DEPARTURE:
    case V_ARRIVAL: {
      // A fix of 0 means the cursor is not on a transition; the airport of the view is then sent
      // instead.
      const db::DbKey fix = SelectedTransitionFix();
      if (fix) db::GetWaypoint(&w, fix);
      else w = d.view == V_DEPARTURE ? d.summary.origin : d.summary.destination;
      break;
    }
    case V_APPROACH:
    case V_ORIGIN_APPROACH: {
      const db::WptRec& a = d.destination ? d.summary.destination : d.summary.origin;
      airport = a.key;
      const db::DbKey fix = SelectedTransitionFix();
      if (fix) {
        db::GetWaypoint(&w, fix);
        approachFix = true;
      } else {
        w = a;
      }
      break;
    }
    case V_ALTERNATE:
      w = d.summary.alternate;
      break;
    case V_ALTERNATE_ENTRY:
      ui::EnterWptResult(&w);
      break;
    default:
      return;
  }
  // A record with neither key nor identifier, such as an empty alternate, sends nothing, though
  // the caller still switches to the information page.
  if (!w.key && !w.ident[0]) return;
  sendWaypoint(w);
  if (approachFix) sendU32(rt::IFS_APPR_AIRPORT, rt::kInfoProcess, airport);
}

// ---------------------------------------------------------------- keys of the shown page

void copyActiveUnlessEditing() {
  // Copying again while a modified plan is in work would overwrite the changes already made to it.
  // Setting the flag also turns later ReadSummary() calls to the modified plan.
  if (d.editingMod) return;
  fp::FpActToMod();
  d.editingMod = 1;
}

// The insert calls get the plan but not the procedure, so LoadLegs() must have succeeded for the
// same procedure just before.
uint8_t insertLoaded(uint8_t kind) {
  switch (kind) {
    case db::PROC_DEPARTURE: return fp::InsertDeparture(fp::FP_MOD);
    case db::PROC_ARRIVAL: return fp::InsertArrival(fp::FP_MOD);
    default: return fp::InsertApproach(fp::FP_MOD);
  }
}

void enterKey() {
  switch (d.view) {
    case V_DEPARTURE:
    case V_ARRIVAL:
    case V_APPROACH: {
      if (SelectionEmpty()) return;
      // Taken from the database module's current lists, so it has to come before ReadSummary(),
      // whose look-ups replace them.
      const db::ProcData pd = SelectionData();
      if (d.view == V_APPROACH && !d.destination) {
        copyActiveUnlessEditing();
        uint8_t note[fp::kProcDataBytes];
        fp::FpProcDataBytes(pd, note);
        fp::FpSetApprNote(fp::FP_MOD, note);
        ReadSummary();
        toOriginApproach();
        return;
      }
      // A procedure whose legs cannot be loaded is not put into the plan.
      if (!LoadLegs(&preview, pd)) return;
      // The modified plan is touched only after the legs have loaded, so a failed load leaves the
      // plan and editingMod as they were.
      copyActiveUnlessEditing();
      insertLoaded(pd.kind);
      d.exitRequest = EXIT_TO_PLAN;
      return;
    }
    case V_ALTERNATE_ENTRY: {
      db::WptRec w;
      ui::EnterWptResult(&w);
      // Kept so that the next visit to the entry view starts from this identifier.
      d.entered = w;
      copyActiveUnlessEditing();
      fp::FpSetAlternate(fp::FP_MOD, &w);
      ReadSummary();
      toAlternate();
      return;
    }
    case V_CONFIRM: {
      // Saved first because closeBox() sets d.confirm to 0.
      const uint8_t kind = d.confirm;
      closeBox();
      d.view = V_SUMMARY;
      if (kind == CONFIRM_EXEC) {
        fp::HrzComHoldRx();
        fp::FpExecMod();
        // After execution the page works on the active plan, so the flag and the row count change
        // before ReadSummary() picks its plan.
        d.editingMod = 0;
        d.rowCount = planRows(fp::FP_ACT);
        ReadSummary();
        SendByte(rt::HRZ_IN_FLIGHT, rt::kHrzcomProcess, 0);
        SendByte(rt::HRZ_IN_PAGE_FLAG, rt::kHrzcomProcess, 0);
      } else if (kind == CONFIRM_VTF) {
        fp::HrzComHoldRx();
        // On -1 no exit is requested and the redrawn summary stays up; otherwise shownKey() goes
        // on to the map.
        if (fp::FpVectorsToFinal() != -1) {
          SendPlain(rt::HRZ_IN_VTF, rt::kHrzcomProcess);
          SoftKey(2, ui::KEY_EXEC, 3, "");
          SoftKey(4, ui::KEY_VTF, 3, "");
          d.exitRequest = EXIT_TO_MAP;
        }
      }
      DrawSummary();
      return;
    }
    default:
      return;
  }
}

void summaryLineKey(int line) {
  if (!d.rowCount) return;
  // While a remote edit is in progress no line opens a view. The notice is a view of its own,
  // which CLR closes and ENTER ignores.
  if (d.remoteEdit) {
    d.view = V_REMOTE_EDIT;
    const char* lines[] = {"Remote FP Edit", "in progress.", "", "CLR to continue"};
    showBox(lines, 4);
    blankMenu();
    return;
  }
  // Raises a flag that backKey() withdraws when no modified plan is in work, and that executing
  // the plan withdraws as well.
  SendByte(rt::HRZ_IN_PAGE_FLAG, rt::kHrzcomProcess, 1);
  const fp::FlightSummary& s = d.summary;
  switch (line) {
    case 1:
      toOriginApproach();
      break;
    case 2:
      // The airport must be set before entering, because the Enter functions build their lists for
      // it. A null reference starts the view on the first entries.
      d.sel.airport = s.origin.key;
      EnterDeparture(s.departure.airportKey ? &s.departure : nullptr);
      break;
    case 3:
      d.sel.airport = s.destination.key;
      EnterArrival(s.arrival.airportKey ? &s.arrival : nullptr);
      break;
    case 4:
      d.destination = 1;
      d.sel.airport = s.destination.key;
      EnterApproach(s.approach.airportKey ? &s.approach : nullptr);
      break;
    default:
      toAlternate();
      break;
  }
}

void originApproachLineKey(int line) {
  const fp::FlightSummary& s = d.summary;
  if (line == 1) {
    if (!(d.available & AV_ORIGIN_APPROACHES)) return;
    d.destination = 0;
    d.sel.airport = s.origin.key;
    EnterApproach(s.originApproach.airportKey ? &s.originApproach : nullptr);
  } else if (line == 2) {
    if (!s.originApproach.airportKey) return;
    db::ProcData pd;
    // Both steps that can fail come before the first change to the plan, so a procedure that is
    // not found or does not load changes nothing.
    if (!db::FindSelectProc(s.originApproach, &pd)) return;
    if (!LoadLegs(&preview, pd)) return;
    const db::WptRec origin = s.origin;
    copyActiveUnlessEditing();
    // Turns the note into a loaded approach: the note is cleared, the origin is added with the
    // call that loads an alternate, and the approach legs go in last, behind their airport.
    fp::FpSetApprNote(fp::FP_MOD, nullptr);
    fp::LoadAlternate(fp::FP_MOD, origin);
    fp::InsertApproach(fp::FP_MOD);
    d.exitRequest = EXIT_TO_PLAN;
  }
}

void alternateLineKey(int line) {
  if (line == 1) {
    d.view = V_ALTERNATE_ENTRY;
    const bool seed = d.entered.key || d.entered.ident[0];
    // Must precede DrawAlternateEntry(), which draws the entry started here. The third argument is
    // 1 when there is an earlier identifier to begin with.
    ui::EnterWptStart(d.ctx, &d.entered, seed ? 1 : 0);
    DrawAlternateEntry();
    blankMenu();
  } else if (line == 2) {
    if (!d.summary.alternate.key) return;
    const db::WptRec alternate = d.summary.alternate;
    copyActiveUnlessEditing();
    // The alternate leaves its own slot and then becomes part of the plan, using the record copied
    // above.
    fp::FpSetAlternate(fp::FP_MOD, nullptr);
    fp::LoadAlternate(fp::FP_MOD, alternate);
    d.exitRequest = EXIT_TO_PLAN;
  }
}

void backKey() {
  switch (d.view) {
    case V_DEPARTURE:
    case V_ARRIVAL:
    case V_ORIGIN_APPROACH:
    case V_ALTERNATE:
      toSummary();
      break;
    case V_APPROACH:
      // The approach view has two ways in, and the flag tells which one to go back to.
      if (d.destination) toSummary();
      else toOriginApproach();
      break;
    case V_ALTERNATE_ENTRY:
      toAlternate();
      break;
    default:
      return;
  }
  if (!(d.rowCount && d.editingMod)) SendByte(rt::HRZ_IN_PAGE_FLAG, rt::kHrzcomProcess, 0);
}

// ReadSummary() replaces the database module's lists, so it has to run before redrawView(), which
// builds them again for the open view.
void pageKeyAgain() {
  gfx::CtxShow(d.ctx);
  ReadSummary();
  redrawView();
}

void shownKey(uint8_t key) {
  if (d.embedded) return;
  if (key == ui::KEY_PROC) {
    pageKeyAgain();
    return;
  }
  // This key and KEY_INFO are tested ahead of isPageKey(), since leaving through them also needs a
  // page request sent to the main UI process.
  if (key == ui::KEY_DTO) {
    hidePage();
    SendByte(ui::UIM_PAGE_REQUEST, rt::kUiMainProcess, MODE_DIRECT);
    setState(ST_HIDDEN);
    return;
  }
  if (key == ui::KEY_INFO) {
    infoHandoff();
    hidePage();
    SendByte(ui::UIM_PAGE_REQUEST, rt::kUiMainProcess, MODE_INFO);
    // Unlike ST_HIDDEN, this state lets KEY_PROC return to the view that was open; from ST_HIDDEN
    // the page starts over on the summary.
    setState(ST_AT_INFO);
    return;
  }
  if (isPageKey(key)) {
    hidePage();
    setState(ST_HIDDEN);
    return;
  }
  const int line = LineOf(key);
  const uint8_t view = d.view;
  if (key == ui::KEY_ENTER) {
    enterKey();
  } else if (key == ui::KEY_CLR) {
    if (view == V_CONFIRM || view == V_REMOTE_EDIT) {
      closeBox();
      d.view = V_SUMMARY;
      DrawSummary();
    }
  } else if (key == ui::KEY_BACK) {
    backKey();
  } else if (key == ui::KEY_EXEC) {
    if (view == V_SUMMARY && d.rowCount && d.editingMod) {
      d.view = V_CONFIRM;
      d.confirm = CONFIRM_EXEC;
      const char* lines[] = {"Replace Active", "with Modified?", "", "ENTER for Yes,", "CLR for No"};
      showBox(lines, 5);
      blankMenu();
    }
  } else if (key == ui::KEY_VTF) {
    if (view == V_SUMMARY && vtfOffered()) {
      d.view = V_CONFIRM;
      d.confirm = CONFIRM_VTF;
      const char* lines[] = {"Activate VTF", "for Approach?", "", "", "ENTER for Yes,", "CLR for No"};
      showBox(lines, 6);
      blankMenu();
    }
  } else if (line) {
    if (view == V_SUMMARY) summaryLineKey(line);
    else if (isSelectionView(view)) SelectionLineKey(line);
    else if (view == V_ORIGIN_APPROACH) originApproachLineKey(line);
    else if (view == V_ALTERNATE) alternateLineKey(line);
  } else if (IsLargeKnob(key) || IsSmallKnob(key) || key == ui::KEY_CRSR) {
    if (view == V_ALTERNATE_ENTRY) {
      ui::EnterWptKey(key);
      DrawAlternateEntry();
    } else if (isSelectionView(view) && key != ui::KEY_CRSR) {
      if (IsLargeKnob(key)) SelectionCursorKey(key);
      else SelectionValueKey(key);
    }
  }
  // What the key asked for once it has been handled.
  if (d.exitRequest == EXIT_TO_PLAN) {
    // hidePage() also resets d.exitRequest, so a request is carried out once.
    hidePage();
    SendByte(PLS_PROC_RETURN, rt::kPlanProcess, 0);
    setState(ST_HIDDEN);
  } else if (d.exitRequest == EXIT_TO_MAP) {
    hidePage();
    SendByte(ui::UIM_PAGE_REQUEST, rt::kUiMainProcess, MODE_MAP);
    setState(ST_HIDDEN);
  }
}

// ---------------------------------------------------------------- signals

void start() {
  db::ProcInitLocks();
  d.ctx = gfx::CtxGet(gfx::CTX_PROC);
  d.text = gfx::TextStyle{};
  d.text.font = 8;
  d.text.colour = 11;
  d.small = gfx::TextStyle{};
  d.small.font = 1;
  d.small.colour = 47;
  d.entry = gfx::TextStyle{};
  d.entry.font = 5;
  d.entry.colour = 7;
  d.rule = gfx::DrawStyle{0, 2, kLabelColour, 0};
  d.fill = gfx::DrawStyle{gfx::kModeSolid, 1, kBackground, 0};
  // The heights depend on the fonts chosen above, and DrawSummary() spaces its lines by them.
  d.textHeight = gfx::FontHeight(&d.text);
  d.smallHeight = gfx::FontHeight(&d.small);
  // Later GetCommonData() calls use the same reader number. The address stays good because d is
  // static and is reset in place.
  rt::AccessCommonData(rt::CD_SYSMODE, kSysModeReader, &d.sysMode);
  setState(ST_WAIT_DB);
}

void databaseReady() {
  d.watchdog = rt::TaskWdCreate("Proc", kWdPeriod, kWdTimeout);
  rt::sdlTimerStart(proc, SIG_T_WATCHDOG, kWatchdogKickMs);
  // A KEY_PROC pressed while the database was loading was remembered and is honoured now.
  if (d.showRequested) showPage();
  else setState(ST_HIDDEN);
}

void kickWatchdog() {
  d.watchdog = rt::TaskWdKick(d.watchdog);
  rt::sdlTimerStart(proc, SIG_T_WATCHDOG, kWatchdogKickMs);
}

// Signals common to several states are dealt with first and the per-state switch comes after them,
// so a new common signal has to be placed ahead of that switch.
rt::Outcome transition(rt::SdlProcess& p, uint8_t* s) {
  const uint32_t n = rt::sigNumber(s);
  if (p.state == ST_CREATED) {
    if (n != SIG_START) return rt::Outcome::Discarded;
    start();
    return rt::Outcome::Consumed;
  }
  // With short key signals gone, the states below can rely on the key value.
  if (n == SIG_KEY && !hasPayload(s, 1)) return rt::Outcome::Discarded;
  const uint8_t key = n == SIG_KEY ? s[10] : 0;
  // ST_WAIT_DB is left out: the watchdog and its timer do not exist until databaseReady() has run.
  const bool running = p.state == ST_HIDDEN || p.state == ST_SHOWN || p.state == ST_AT_INFO;
  if (n == PROC_SIG_TERMINAL && running) {
    // A signal that is too short is still consumed, but the earlier value stays.
    if (hasPayload(s, 4)) d.terminalDestination = rt::rdU32(s, 10);
    return rt::Outcome::Consumed;
  }
  if (n == SIG_T_WATCHDOG && running) {
    kickWatchdog();
    return rt::Outcome::Consumed;
  }
  if (n == PROC_SIG_REMOTE_EDIT && (p.state == ST_HIDDEN || p.state == ST_SHOWN)) {
    if (hasPayload(s, 1)) d.remoteEdit = s[10];
    return rt::Outcome::Consumed;
  }
  switch (p.state) {
    case ST_WAIT_DB:
      if (n == SIG_KEY) {
        // The last page key wins: KEY_PROC followed by another page key leaves the page hidden
        // once the database is ready.
        if (key == ui::KEY_PROC) d.showRequested = 1;
        else if (isPageKey(key)) d.showRequested = 0;
        return rt::Outcome::Consumed;
      }
      if (n == PROC_SIG_DB_READY) {
        databaseReady();
        return rt::Outcome::Consumed;
      }
      return rt::Outcome::Discarded;
    case ST_HIDDEN:
      if (n == SIG_KEY) {
        if (key == ui::KEY_PROC) showPage();
        return rt::Outcome::Consumed;
      }
      if (n == SIG_EDIT_KEY) {  // the flight plan editor's embedded edit
        ProcEditKey(hasPayload(s, 1) ? s[10] : 0);
        return rt::Outcome::Consumed;
      }
      // While hidden, the preview timer belongs to the embedded edit; without one, a leftover
      // expiry is discarded.
      if (n == SIG_T_PREVIEW && ProcEditEmbedded()) {
        ProcEditPreviewTimer();
        return rt::Outcome::Consumed;
      }
      return rt::Outcome::Discarded;
    case ST_SHOWN:
      switch (n) {
        case SIG_KEY:
          shownKey(key);
          return rt::Outcome::Consumed;
        case PROC_SIG_XLINK_REDRAW:
          showPage();
          return rt::Outcome::Consumed;
        case SIG_T_PREVIEW:
          PreviewTimer();
          return rt::Outcome::Consumed;
        default:
          return rt::Outcome::Discarded;
      }
    case ST_AT_INFO:
      if (n != SIG_KEY) return rt::Outcome::Discarded;
      // KEY_PROC resumes the open view and KEY_INFO changes nothing. Another page key gives up the
      // return, so the next KEY_PROC starts on the summary.
      if (key == ui::KEY_PROC) {
        gfx::CtxShow(d.ctx);
        setState(ST_SHOWN);
        redrawView();
      } else if (key != ui::KEY_INFO && isPageKey(key)) {
        setState(ST_HIDDEN);
      }
      return rt::Outcome::Consumed;
    default:
      return rt::Outcome::Discarded;
  }
}

// Called on creation and again after a reset, which replaces proc by a fresh object without these
// hooks.
void initProcess() {
  proc.name = "proc";
  proc.type = kType;
  proc.transition = transition;
  proc.clearData = clearRecord;
}

}  // namespace

// ---------------------------------------------------------------- the process

void ProcProcCreate() {
  initProcess();
  // Zero-terminated list of the two timer signals this process starts.
  static const uint32_t timers[] = {SIG_T_PREVIEW, SIG_T_WATCHDOG, 0};
  rt::sdlProcessCreate(proc, timers);
}

void ProcProcMain() { rt::sdlProcessMain(proc); }

void ProcPageReset() {
  proc = rt::SdlProcess{};
  initProcess();
  d = PageState{};
  std::memset(static_cast<void*>(&preview), 0, sizeof preview);
  ProcEditReset();
}

rt::SdlProcess& ProcProc() { return proc; }
PageState& ProcPage() { return d; }
fp::NavPlan& ProcPreviewPlan() { return preview; }

// ---------------------------------------------------------------- helpers

void SendByte(uint32_t signal, rt::ProcessId to, uint8_t value) {
  uint8_t* s = rt::g2s_alloc(11);
  if (!s) return;
  s[10] = value;
  rt::g2s_output(signal, proc.self, to, s);
}

void SendPlain(uint32_t signal, rt::ProcessId to) {
  uint8_t* s = rt::g2s_alloc(rt::kSignalHeader);
  if (!s) return;
  rt::g2s_output(signal, proc.self, to, s);
}

void SoftKey(uint8_t slot, uint8_t key, uint8_t flag, const char* label) {
  uint8_t* s = rt::g2s_alloc(55);
  if (!s) return;
  s[10] = slot;
  s[11] = key;
  s[12] = flag;
  // The text takes offsets 13 to 53 of the 55 bytes, so a label is cut after 40 characters and
  // stays terminated.
  std::snprintf(reinterpret_cast<char*>(s + 13), 41, "%s", label ? label : "");
  rt::g2s_output(ui::SIG_SOFT_KEY_REQUEST, proc.self, rt::kKeyProcess, s);
}

void SubTitle(const char* text) {
  uint8_t* s = rt::g2s_alloc(52);
  if (!s) return;
  std::snprintf(reinterpret_cast<char*>(s + 10), 41, "%s", text ? text : "");
  rt::g2s_output(ui::UIM_TITLE, proc.self, rt::kUiMainProcess, s);
}

void ReadSummary() {
  fp::FlightSummary& s = d.summary;
  fp::FpGetSummary(d.editingMod ? fp::FP_MOD : fp::FP_ACT, &s);
  // The kinds are filled in before FindApproachType() passes the approach references to the
  // database search.
  if (s.departure.airportKey) s.departure.kind = db::PROC_DEPARTURE;
  if (s.arrival.airportKey) s.arrival.kind = db::PROC_ARRIVAL;
  if (s.approach.airportKey) s.approach.kind = db::PROC_APPROACH;
  if (s.originApproach.airportKey) s.originApproach.kind = db::PROC_APPROACH;
  // A stored approach keeps its identifier, not the type it was chosen under.
  FindApproachType(&s.approach);
  FindApproachType(&s.originApproach);
  // Built from zero on each read, and an airport key of 0 adds no bits. An origin with departures
  // but no approaches and a destination with both its kinds give 2 + 4 + 8 = 14.
  d.available = 0;
  const db::DbKey origin = s.origin.key, destination = s.destination.key;
  if (origin && hasApproaches(origin)) d.available |= AV_ORIGIN_APPROACHES;
  if (origin && db::ProcGetSIDRwy(origin, 0, nullptr, nullptr) > 0) d.available |= AV_DEPARTURES;
  if (destination && db::ProcGetSTARs(destination, 0, nullptr, nullptr) > 0) d.available |= AV_ARRIVALS;
  if (destination && hasApproaches(destination)) d.available |= AV_APPROACHES;
  rt::GetCommonData(rt::CD_SYSMODE, kSysModeReader);
}

void DrawSummary() {
  gfx::CtxClear(d.ctx, kBackground);
  summarySoftKeys();
  SubTitle("");
  // With a text height of 12 a filled plan puts the origin at 5, its procedures at 23 and 35, a
  // rule at 53 and the destination at 59. An empty plan has one line per airport, so its rule is
  // at 35 and the destination at 41.
  const int h = d.textHeight;
  const fp::FlightSummary& s = d.summary;
  int y = 5;
  if (d.rowCount) {
    labelLine(y, "Origin", &s.origin);
    y += h + 6;
    procLine(y, AV_ORIGIN_APPROACHES, s.originApproach, "none specified");
    y += h;
    procLine(y, AV_DEPARTURES, s.departure, "none loaded");
    y += h + 6;
    ruleAt(y);
    y += 6;
    labelLine(y, "Dest", &s.destination);
    y += h + 6;
    procLine(y, AV_ARRIVALS, s.arrival, "none loaded");
    y += h;
    procLine(y, AV_APPROACHES, s.approach, "none loaded");
    y += h + 6;
    ruleAt(y);
    y += 6;
  } else {
    labelLine(y, "Origin", nullptr);
    plainLine(y + h + 6, "no origin");
    y += 2 * h + 6;
    ruleAt(y);
    y += 6;
    labelLine(y, "Dest", nullptr);
    plainLine(y + h + 6, "no destination");
    y += 2 * h + 6;
    ruleAt(y);
    y += 6;
  }
  labelLine(y, "Alternate", &s.alternate);
  y += h + 11;
  ruleAt(y);
  gfx::TextStyle t = d.text;
  t.colour = kPlainColour;
  if (d.editingMod) gfx::DrawString(d.ctx, 5, 198, "Modified", &t);
  else if (d.rowCount) gfx::DrawString(d.ctx, 5, 198, "Active", &t);
  gfx::CtxSwap(d.ctx);
  // Skipped when a box is open over the summary, so that the line keys stay blank there.
  if (d.view == V_SUMMARY) summaryMenu();
}

}  // namespace procpage
}  // namespace planning
