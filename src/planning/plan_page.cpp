/*
 * Runs the flight plan page as a state machine. transition takes each signal, offers it to
 * anyState for the work common to all states after the created one, and then to the handler of the
 * current state; keys on the shown page pass through shownKey to the open view or its prompt. The
 * handlers share one record, d, whose view, subMode and cursor decide what a key means and which
 * plan gets saved, so the leaving paths settle these before hidePage remembers the cursor's plan.
 * PLS_START must come first and then PLS_DB_READY, before which a page key is only noted.
 */
#include "planning/plan_page.h"

#include <cstdio>
#include <cstring>

#include "flightplan/fp_page.h"
#include "graphics/system_pages.h"
#include "planning/plan_catalogue.h"
#include "planning/plan_editor.h"
#include "runtime/port/hw.h"
#include "runtime/process_ids.h"
#include "runtime/util.h"
#include "runtime/watchdog.h"
#include "ui/p_key.h"
#include "ui/p_ui_mai.h"

namespace planning {

namespace {

rt::SdlProcess proc;
PlanPageState d;
fp::NavPlan preview;

// The task watchdog: created loose while the manager starts, tightened once the database is in.
constexpr uint16_t kWdStartPeriod = 10000, kWdStartTimeout = 15000;
constexpr uint16_t kWdPeriod = 4000, kWdTimeout = 5000;

// Guards the payload reads: the payload starts at byte 10, so a handler reading a 32-bit value
// there asks for 4 bytes first.
bool hasPayload(const uint8_t* s, uint32_t bytes) { return rt::g2s_size(s) >= rt::kSignalHeader + bytes; }

bool isPageKey(uint8_t key) {
  uint32_t flag = 0;
  rt::KeyClassTest(0, 0, key, &flag);
  return flag == 1;
}

// The state is held twice and must change only together: transition dispatches on proc.state,
// while PlanPagePowerDown looks at d.state.
void setState(int state) {
  proc.state = state;
  d.state = static_cast<uint32_t>(state);
}

// Ends in PS_CREATED, where transition discards everything but PLS_START, so no handler meets the
// pointers in d before start has filled them.
void clearRecord() {
  d = PlanPageState{};
  std::memset(&preview, 0, sizeof preview);
  setState(PS_CREATED);
}

// ---------------------------------------------------------------- showing and leaving

// The page shown in its present view (key 163 in state 1, or the database message after it).
void showPage() {
  rt::sdlTimerStart(proc, PLS_T_REFRESH, 1000);
  gfx::CtxClear(d.ctx, 3);
  PlanListFlights(d.rememberedId);
  d.subMode = PSM_PLAIN;
  // The cursor falls to row 0 when the remembered plan is no longer listed. The editor works on
  // the cursor's plan and is not opened on that row, so the catalogue is shown instead.
  if (d.view == PV_EDITOR && d.cursor == 0) d.view = PV_CATALOGUE;
  switch (d.view) {
    case PV_CATALOGUE:
      PlanShowCatalogue();
      break;
    case PV_VIEW:
      PlanShowView(d.planView.source);
      PlanSendEditing(0);
      break;
    default:
      PlanOpenEditor(true);
      break;
  }
  gfx::CtxShow(d.ctx);
  setState(PS_SHOWN);
}

// What every way of leaving the page does once the view has been settled.
void hidePage() {
  PlanEditorLeave();
  d.subMode = PSM_PLAIN;
  // Taken after the callers have settled the cursor; showPage hands this id back to
  // PlanListFlights, so the cursor finds the same plan even if its row has moved.
  d.rememberedId = PlanCursorId();
  ui::MenuHide();
  PlanDropPrompt();
  PlanCloseConfirm();
  rt::sdlTimerCancel(proc, PLS_T_REFRESH);
  // An operation of the catalogue or the plan view that was left unanswered is over; the
  // editor's run goes on when the page comes back.
  if (d.view != PV_EDITOR && d.localEditing) PlanSendEditing(0);
  gfx::CtxHide(d.ctx);
  setState(PS_HIDDEN);
}

// A library plan open in the editor is written and told to the cross-link process.
void writeEditedLibraryPlan() {
  // Must run while view and cursor still point at the edited plan, since PlanCursorId picks what
  // is saved. Callers therefore reset the cursor afterwards, or set view to the catalogue first
  // when nothing is to be written.
  if (d.view != PV_EDITOR || !PlanEditorOnLibrary()) return;
  const fp::FlightId id = PlanCursorId();
  fp::FpSaveLib(id);
  PlanSendByte(rt::HRZ_IN_FLIGHT, rt::kHrzcomProcess, id);
}

// Another page's key: the pilot went to another page.
void leaveForPage() {
  d.returnedFromProc = 0;
  if (d.view == PV_EDITOR) {
    if (d.subMode == PSM_DUP_NEW || d.subMode == PSM_DUP_CHANGED) {
      // While the duplicate name is being told, the cursor is moved to the plan just stored and
      // the editor rows are rebuilt for it, so that the save below and the remembered id both
      // refer to that plan.
      PlanListFlights(d.planUnderWork);
      d.editorRevision = PlanBuildRows(PlanCursorId(), &d.editorRows, d.planView.compact);
    } else if (d.subMode == PSM_ENTRY &&
               (d.entryTarget == PET_ACTIVE_ORIGIN || d.entryTarget == PET_LIBRARY_ORIGIN)) {
      // An origin entry left unfinished has no plan to come back to. Leaving the editor view here
      // also makes writeEditedLibraryPlan return without saving, and the next showPage opens the
      // catalogue.
      d.view = PV_CATALOGUE;
      d.cursor = 0;
    }
    writeEditedLibraryPlan();
  }
  hidePage();
}

// The page's own key on the shown page: back to the catalogue with the cursor on Active.
void pageKeyAgain() {
  rt::sdlTimerStart(proc, PLS_T_REFRESH, 1000);
  gfx::CtxClear(d.ctx, 3);
  PlanDropPrompt();
  PlanCloseConfirm();
  d.returnedFromProc = 0;
  // Comes before the cursor reset and before PlanShowCatalogue changes the view; after either of
  // them the edited library plan could no longer be identified.
  writeEditedLibraryPlan();
  PlanEditorLeave();
  d.subMode = PSM_PLAIN;
  d.cursor = 0;
  PlanListFlights(fp::FP_NONE);
  d.cursor = 0;
  PlanShowCatalogue();
  gfx::CtxShow(d.ctx);
}

// The Direct-To key: the selected waypoint or leg goes to the Direct-To page.
void leaveForDirectTo() {
  d.returnedFromProc = 0;
  ui::MenuHide();
  PlanDropPrompt();
  PlanCloseConfirm();
  rt::sdlTimerCancel(proc, PLS_T_REFRESH);
  gfx::CtxHide(d.ctx);
  if (d.view == PV_EDITOR) {
    // Within the editor a waypoint is sent from here only during an entry. The hand-over precedes
    // hidePage because PlanEditorLeave and the sub-mode reset there end the entry it is read from.
    if (d.subMode == PSM_ENTRY) {
      db::WptRec w;
      bool approach = false;
      if (PlanEditorWaypoint(&w, &approach)) PlanSendWaypoint(rt::DTS_WAYPOINT, rt::kDirectProcess, w);
      if (d.entryTarget == PET_ACTIVE_ORIGIN || d.entryTarget == PET_LIBRARY_ORIGIN) {
        d.view = PV_CATALOGUE;
        d.cursor = 0;
      }
    }
    writeEditedLibraryPlan();
  } else if (d.view == PV_VIEW) {
    PlanViewToDirect(d.planView);
  }
  hidePage();
  PlanSendByte(ui::UIM_PAGE_REQUEST, rt::kUiMainProcess, kModeDirect);
}

// The INFO key: the selected waypoint goes to the information page, which covers the page.
void coverForInfo() {
  if (d.confirmShown && d.confirmCtx) gfx::CtxHide(d.confirmCtx);
  PlanSendPlain(ui::SIG_SOFT_KEY_SAVE, rt::kKeyProcess);
  ui::MenuGet(&d.savedMenu);
  if (d.view == PV_EDITOR) {
    db::WptRec w;
    bool approach = false;
    if (PlanEditorWaypoint(&w, &approach)) {
      PlanSendWaypoint(rt::IFS_WAYPOINT, rt::kInfoProcess, w);
      if (approach) {
        // 14 bytes are the 10 before the payload plus a 4-byte airport key. For an approach
        // waypoint the plan's destination goes along; if the allocation fails, the waypoint has
        // still been sent.
        uint8_t* s = rt::g2s_alloc(14);
        if (s) {
          rt::wrU32(s, 10, fp::FpDestKey(PlanCursorId()));
          rt::g2s_output(rt::IFS_APPR_AIRPORT, d.self, rt::kInfoProcess, s);
        }
      }
    }
    writeEditedLibraryPlan();
  } else if (d.view == PV_VIEW) {
    PlanViewToInfo(d.planView);
  }
  PlanSendByte(ui::UIM_PAGE_REQUEST, rt::kUiMainProcess, kModeInfo);
  setState(PS_COVERED);
}

// Back from the information page.
void uncover() {
  // The refresh timer is re-armed only by refresh, and a tick that arrives while the page is
  // covered is discarded, so the cycle has to be started again here.
  rt::sdlTimerStart(proc, PLS_T_REFRESH, 0);
  if (d.confirmShown && d.confirmCtx) gfx::CtxShow(d.confirmCtx);
  ui::MenuPut(&d.savedMenu);
  PlanSendPlain(ui::SIG_SOFT_KEY_RESTORE, rt::kKeyProcess);
  setState(PS_SHOWN);
}

// ---------------------------------------------------------------- keys

void shownKey(uint8_t key) {
  d.lastKey = key;
  // These three keys are tested before isPageKey, because a key that also counts as a page key
  // would otherwise simply leave the page.
  if (key == ui::KEY_FPL) {
    pageKeyAgain();
    return;
  }
  if (key == ui::KEY_DTO) {
    leaveForDirectTo();
    return;
  }
  if (key == ui::KEY_INFO) {
    coverForInfo();
    return;
  }
  if (isPageKey(key)) {
    leaveForPage();
    return;
  }
  switch (d.view) {
    case PV_CATALOGUE:
      // A pending prompt takes the keys ahead of the catalogue and the plan view. The editor gets
      // its keys directly, prompt or not.
      if (d.prompt != PP_NONE) PlanPromptKey(key);
      else PlanCatalogueKey(key);
      break;
    case PV_VIEW:
      if (d.prompt != PP_NONE) {
        PlanPromptKey(key);
        break;
      }
      d.planView.xlinkOn = d.xlinkOn;
      switch (PlanViewKey(&d.planView, key)) {
        case PlanViewAction::Back:
          PlanListFlights(fp::FP_NONE);
          PlanShowCatalogue();
          break;
        case PlanViewAction::Edit:
          // When PlanClaim refuses, none of the steps below run. Otherwise an empty plan leads to
          // entering an origin, a free Modified plan is filled from the Active one, and a pending
          // Modified plan is replaced only after the pilot is asked.
          if (!PlanClaim()) break;
          if (d.planView.rows.count == 0) {
            d.cursor = 1;
            PlanStartOriginEntry(PET_ACTIVE_ORIGIN);
          } else if (!fp::FpModPending()) {
            fp::FpActToMod();
            // Puts the cursor on the Modified plan just made before the editor opens, since the
            // editor's plan is the one under the cursor.
            PlanListFlights(fp::FP_MOD);
            PlanOpenEditor(false);
          } else {
            PlanAskReplaceModified();
          }
          break;
        case PlanViewAction::Exec:
          if (PlanClaim()) PlanAskActivateRemote();
          break;
        default:
          break;
      }
      break;
    default:
      PlanEditorKey(key);
      break;
  }
}

// ---------------------------------------------------------------- signals

void start() {
  d.self = proc.self;
  d.ctx = gfx::CtxGet(gfx::CTX_FP);
  d.confirmCtx = gfx::CtxGet(gfx::CTX_CONFIRM);
  d.text = gfx::TextStyle{};
  d.text.font = 8;
  d.text.colour = 11;
  d.rule = gfx::DrawStyle{0, 2, 39, 0};
  d.fill = gfx::DrawStyle{gfx::kModeSolid, 1, 3, 0};
  d.view = PV_CATALOGUE;
  d.cursor = 0;
  d.subMode = PSM_PLAIN;
  d.prompt = PP_NONE;
  d.confirmShown = 0;
  d.watchdog = rt::TaskWdCreate("Flight Plan", kWdStartPeriod, kWdStartTimeout);
  rt::sdlTimerStart(proc, PLS_T_WATCHDOG, 1000);
  fp::FpLibReadFiles();
  setState(PS_WAIT_DB);
}

// A signal with fewer than 4 payload bytes counts as no valid database. The manager is initialised
// and the waiting state left in either case, but an early request to show the page is honoured
// only with a valid database.
void databaseReady(const uint8_t* s) {
  d.dbValid = hasPayload(s, 4) ? rt::rdU32(s, 10) : 0;
  fp::FpInit(d.dbValid);
  PlanSendPlain(rt::HRZ_IN_LINK, rt::kHrzcomProcess);
  rt::TaskWdSet(d.watchdog, kWdPeriod, kWdTimeout);
  if (d.dbValid && d.showRequested) showPage();
  else setState(PS_HIDDEN);
}

// Held back during local editing so that the rows do not change under an operation in progress. An
// update skipped in another view is not lost: showPage, pageKeyAgain and the Back action list the
// plans again.
void relist() {
  if (d.view != PV_CATALOGUE || d.localEditing) return;
  PlanListFlights(fp::FP_NONE);
  PlanClampCatalogueCursor();
  PlanRedrawCatalogue();
}

void xlinkOn(const uint8_t* s) {
  if (!hasPayload(s, 1)) return;
  d.xlinkOn = s[10] ? 1 : 0;
  // Kind 0 is the Active plan, and also the answer for an empty list; with the cursor on another
  // kind of row the flag is stored without touching the menu.
  if (proc.state == PS_SHOWN && d.view == PV_CATALOGUE && PlanCursorKind() == 0)
    PlanCatalogueMenu();
}

// Signal 21 while the page is not shown: the copies the page shows next are brought up to date.
void navChanged() {
  PlanRebuildActiveRows();
  // The editor rows are rebuilt only when the cursor is on the Modified plan (kind 1); a library
  // plan's rows are left alone.
  if (PlanCursorKind() == 1) d.editorRevision = PlanRebuildKeeping(fp::FP_MOD, &d.editorRows, d.planView.compact);
}

// Signal 96: a procedure went into the Modified plan; the page opens it when it is shown next.
void returnFromProcedures(const uint8_t* s) {
  d.procByte = hasPayload(s, 1) ? s[10] : 0;
  PlanListFlights(fp::FP_NONE);
  d.rememberedId = d.rowCount > 1 ? d.rows[1].id : fp::FP_ACT;
  d.view = PV_EDITOR;
  d.subMode = PSM_PLAIN;
  d.cursor = 1;
  d.returnedFromProc = 1;
  PlanSendByte(ui::UIM_PAGE_REQUEST, rt::kUiMainProcess, MODE_PLAN);
}

// A pending prompt suspends the redraw of the plan view, not the timer, which is re-armed in every
// case so that the redraw resumes once the prompt is gone.
void refresh() {
  if (d.view == PV_VIEW && d.prompt == PP_NONE) {
    d.planView.xlinkOn = d.xlinkOn;
    PlanViewRefresh(&d.planView);
  } else if (d.view == PV_EDITOR) {
    PlanEditorRefresh();
  }
  rt::sdlTimerStart(proc, PLS_T_REFRESH, 1000);
}

// Signals every state after the created one takes. True when taken.
bool anyState(uint32_t n, const uint8_t* s) {
  switch (n) {
    case PLS_FRM_TO_NXT: {
      const uint32_t size = rt::g2s_size(s);
      // The comparison keeps the unsigned subtraction from wrapping on a short signal. Texts the
      // signal does not reach stay zero from the memset, and bytes beyond the structure are
      // dropped.
      const uint32_t bytes = size > rt::kSignalHeader ? size - rt::kSignalHeader : 0;
      fp::FrmToNxtText& t = d.planView.fromToNext;
      std::memset(&t, 0, sizeof t);
      std::memcpy(&t, s + rt::kSignalHeader, bytes < sizeof t ? bytes : sizeof t);
      return true;
    }
    case PLS_XLINK_AVAILABLE:
      if (!hasPayload(s, 4)) return true;
      d.xlinkAvailable = rt::rdU32(s, 10);
      // Without the link the flag would keep its last value until another PLS_REMOTE_EDIT came, so
      // a remote edit in progress is taken as over.
      if (!d.xlinkAvailable) d.remoteEditing = 0;
      return true;
    case PLS_RELIST:
      relist();
      return true;
    case PLS_REMOTE_EDIT:
      if (hasPayload(s, 1)) d.remoteEditing = s[10] ? 1 : 0;
      return true;
    case PLS_PLAN_CHANGED: {
      if (!hasPayload(s, 2)) return true;
      // The delay is read as signed seconds: 5 gives 5000 ms, while 0xFFFF becomes -1 and gives 0.
      // The cast before the multiplication keeps the largest delay, 32767 s, within 32 bits.
      d.saveDelay = static_cast<int16_t>(rt::rdU16(s, 10));
      rt::sdlTimerStart(proc, PLS_T_SAVE, d.saveDelay > 0 ? static_cast<uint32_t>(d.saveDelay) * 1000u : 0u);
      return true;
    }
    case PLS_T_WATCHDOG:
      rt::sdlTimerStart(proc, PLS_T_WATCHDOG, 1000);
      d.watchdog = rt::TaskWdKick(d.watchdog);
      return true;
    case PLS_T_SAVE:
      fp::FpSaveAct();
      return true;
    case PLS_PROC_KEY_DONE:  // the procedures page answers a forwarded key
      // Off the shown page only the wait is ended; left set, it would make the editor go on
      // holding keys for an answer that has already come.
      if (proc.state == PS_SHOWN) PlanEditorKeyDone();
      else d.keyAwaited = 0;
      return true;
    default:
      return false;
  }
}

// The order of the tests matters: the created state is settled first, so anyState can rely on
// start having run, and a key signal without its key byte is discarded before a state handler
// could act on key 0.
rt::Outcome transition(rt::SdlProcess& p, uint8_t* s) {
  const uint32_t n = rt::sigNumber(s);
  if (p.state == PS_CREATED) {
    if (n != PLS_START) return rt::Outcome::Discarded;
    start();
    return rt::Outcome::Consumed;
  }
  if (anyState(n, s)) return rt::Outcome::Consumed;
  const uint8_t key = n == PLS_KEY && hasPayload(s, 1) ? s[10] : 0;
  if (n == PLS_KEY && !hasPayload(s, 1)) return rt::Outcome::Discarded;
  if (n == PLS_XLINK_ON && p.state >= PS_HIDDEN && p.state <= PS_WAIT_DB) {
    xlinkOn(s);
    return rt::Outcome::Consumed;
  }
  switch (p.state) {
    case PS_WAIT_DB:
      if (n == PLS_KEY) {
        // The last page key pressed while waiting wins: the FPL key followed by another page's key
        // cancels the request, so the page does not open over the one the pilot chose.
        if (key == ui::KEY_FPL) d.showRequested = 1;
        else if (isPageKey(key)) d.showRequested = 0;
        return rt::Outcome::Consumed;
      }
      if (n == PLS_DB_READY) {
        databaseReady(s);
        return rt::Outcome::Consumed;
      }
      return rt::Outcome::Discarded;
    case PS_HIDDEN:
      switch (n) {
        case PLS_NAV_CHANGED:
          navChanged();
          return rt::Outcome::Consumed;
        case PLS_KEY:
          if (key == ui::KEY_FPL) showPage();
          return rt::Outcome::Consumed;
        case PLS_PROC_RETURN:
          returnFromProcedures(s);
          return rt::Outcome::Consumed;
        default:
          return rt::Outcome::Discarded;
      }
    case PS_SHOWN:
      switch (n) {
        case PLS_KEY:
          shownKey(key);
          return rt::Outcome::Consumed;
        case PLS_PROC_EDIT_END:
          PlanEditorProcEnd();
          return rt::Outcome::Consumed;
        case PLS_T_AIRWAY:
          PlanAirwayPreview();
          return rt::Outcome::Consumed;
        case PLS_T_REFRESH:
          refresh();
          return rt::Outcome::Consumed;
        default:
          return rt::Outcome::Discarded;
      }
    case PS_COVERED:
      if (n != PLS_KEY) return rt::Outcome::Discarded;
      if (key == ui::KEY_FPL) uncover();
      else if (key != ui::KEY_INFO && isPageKey(key)) leaveForPage();
      return rt::Outcome::Consumed;
    default:
      return rt::Outcome::Discarded;
  }
}

void initProcess() {
  proc.name = "plan";
  proc.type = kPlanType;
  proc.transition = transition;
  proc.clearData = clearRecord;
}

}  // namespace

// ---------------------------------------------------------------- the process

void PlanProcCreate() {
  initProcess();
  // The closing 0 ends the list.
  static const uint32_t timers[] = {PLS_T_WATCHDOG, PLS_T_REFRESH, PLS_T_AIRWAY, PLS_T_SAVE, 0};
  rt::sdlProcessCreate(proc, timers);
}

void PlanProcMain() { rt::sdlProcessMain(proc); }

// Calls the manager's save functions directly and sends no signals, so the cross-link process is
// not told of this save, unlike in writeEditedLibraryPlan.
void PlanPagePowerDown() {
  // A library plan open in the editor of the shown page (a new one whose duplicate name is being
  // told included: the cursor is on it); a page that is not shown has written it on leaving.
  if (d.state == PS_SHOWN && d.view == PV_EDITOR && PlanEditorOnLibrary()) fp::FpSaveLib(PlanCursorId());
  // The Active plan whose delayed save has not come yet, or whose change time is not written yet.
  const rt::TimerHandle* save = rt::sdlTimerHandle(proc, PLS_T_SAVE);
  if ((save && save->active) || fp::FpActStampUnsaved()) fp::FpSaveAct();
}

// Replacing proc wipes its name, type and callbacks, so initProcess has to follow. d.state is left
// 0, which is no PlanState, until clearRecord sets PS_CREATED.
void PlanPageReset() {
  proc = rt::SdlProcess{};
  initProcess();
  d = PlanPageState{};
  std::memset(&preview, 0, sizeof preview);
}

uint8_t* PlanNewSignal(uint32_t size) { return rt::g2s_alloc(size); }

rt::SdlProcess& PlanProc() { return proc; }
PlanPageState& PlanPage() { return d; }
fp::NavPlan& PlanPreviewPlan() { return preview; }

// ---------------------------------------------------------------- helpers

void PlanSendByte(uint32_t signal, rt::ProcessId to, uint8_t value) {
  uint8_t* s = rt::g2s_alloc(11);
  if (!s) return;
  s[10] = value;
  rt::g2s_output(signal, d.self, to, s);
}

void PlanSendPlain(uint32_t signal, rt::ProcessId to) {
  uint8_t* s = rt::g2s_alloc(rt::kSignalHeader);
  if (!s) return;
  rt::g2s_output(signal, d.self, to, s);
}

void PlanSendEditing(uint8_t editing) {
  d.localEditing = editing ? 1 : 0;
  PlanSendByte(rt::HRZ_IN_PAGE_FLAG, rt::kHrzcomProcess, d.localEditing);
}

void PlanSendComment(fp::FlightId id, const char* comment) {
  // 53 bytes are the 10 before the payload, the plan id and 42 for the text. The text is cut to 41
  // characters and its terminating zero; a null comment is sent as an empty one.
  uint8_t* s = rt::g2s_alloc(53);
  if (!s) return;
  s[10] = id;
  std::snprintf(reinterpret_cast<char*>(s + 11), 42, "%s", comment ? comment : "");
  rt::g2s_output(rt::HRZ_IN_COMMENT, d.self, rt::kHrzcomProcess, s);
}

void PlanSoftKey(uint8_t slot, uint8_t key, uint8_t flag, const char* label) {
  PlanSendSoftKey(d.self, slot, key, flag, label);
}

void PlanSoftKeyBlank(uint8_t slot) { PlanSoftKey(slot, ui::KEY_NONE, 3, ""); }

void PlanSendWaypoint(uint32_t signal, rt::ProcessId to, const db::WptRec& wpt) {
  // The packed record has bytes 10 to 30, and a zero 32-bit word fills the last four, 31 to 34.
  uint8_t* s = rt::g2s_alloc(35);
  if (!s) return;
  db::WptRecPack(wpt, s + 10);
  rt::wrU32(s, 31, 0);
  rt::g2s_output(signal, d.self, to, s);
}

// With FP_NONE the cursor keeps its row number, not its plan. That row may lie past the end of a
// shorter list, for example row 4 when only 3 rows remain, hence the clamp at the end.
void PlanListFlights(fp::FlightId id) {
  const uint8_t keep = d.cursor;
  const uint8_t row = fp::FpListFlights(d.rows, &d.rowCount, id);
  d.cursor = id == fp::FP_NONE ? keep : row;
  PlanClampCatalogueCursor();
}

// The bounds test also covers the time before the first listing, when rowCount is 0 and the rows
// hold no plan.
fp::FlightId PlanCursorId() { return d.rowCount && d.cursor < d.rowCount ? d.rows[d.cursor].id : fp::FP_ACT; }

uint32_t PlanCursorKind() { return d.rowCount && d.cursor < d.rowCount ? d.rows[d.cursor].kind : 0; }

void PlanRebuildActiveRows() {
  PlanViewState& v = d.planView;
  // Outside the plan view the Active plan is used, because v.source may still name the Remote plan
  // viewed last.
  v.revision = PlanRebuildKeeping(d.view == PV_VIEW ? v.source : fp::FP_ACT, &v.rows, v.compact);
}

void PlanCloseConfirm() {
  gfx::ClearCtxUpdate33(0, 0);
  d.confirmShown = 0;
  // Clearing the prompt is what returns the keys to the catalogue or plan view, since shownKey
  // diverts them for as long as it is set.
  d.prompt = PP_NONE;
}

void PlanShowConfirm(uint8_t prompt, const char* const* lines, int count) {
  const char* l[7];
  // The box takes seven line arguments, so missing and null lines become empty strings: with count
  // 2, l[2] to l[6] are empty. Entries of lines past count are not read.
  for (int i = 0; i < 7; ++i) l[i] = i < count && lines[i] ? lines[i] : "";
  ui::DrawConfirmBox(0, PLS_KEY, l[0], l[1], l[2], l[3], l[4], l[5], l[6], count);
  d.prompt = prompt;
  d.confirmShown = 1;
}

void PlanShowCatalogue() {
  d.view = PV_CATALOGUE;
  // Draws the rows as last listed, so a caller whose plans may have changed runs PlanListFlights
  // first.
  PlanDrawCatalogue(d.rows, d.rowCount, d.ctx, d.cursor);
  gfx::CtxSwap(d.ctx);
  PlanSendEditing(0);
}

void PlanShowView(fp::FlightId source) {
  PlanViewState& v = d.planView;
  v.ctx = d.ctx;
  v.self = d.self;
  v.xlinkOn = d.xlinkOn;
  // The view changes only when PlanViewOpen succeeds; after a failure the keys still go to the
  // view that was open before.
  if (PlanViewOpen(&v, source)) d.view = PV_VIEW;
}

}  // namespace planning
