// The Direct-To page process: start-up, the database wait, opening and leaving, the keys of each
// state, the line keys and the calls into the flight-plan manager.
#include "planning/direct_page.h"

#include <cstring>

#include "database/magvar.h"
#include "flightplan/fp_ops.h"
#include "flightplan/hrzcom_hold.h"
#include "graphics/system_pages.h"
#include "planning/airway_lookup.h"
#include "runtime/cdts.h"
#include "runtime/port/hw.h"
#include "runtime/process_ids.h"
#include "runtime/util.h"
#include "ui/ident_entry.h"
#include "ui/menu.h"
#include "ui/p_key.h"
#include "ui/p_ui_mai.h"

namespace planning {

namespace {

constexpr const char* kSource = "vodra\\pr\\p_direct";
constexpr uint8_t kModeInfo = 14, kModeMap = 15;
constexpr uint8_t kMenuColour = 47;
constexpr uint32_t kGpsPollMs = 200, kObsMessageMs = 5000;

rt::SdlProcess proc;
// Created on first use by D() and replaced by clearData, so a reference from D() must not be kept
// across either clearData or DirectPageReset.
DirectPageState* page = nullptr;

DirectPageState& D() {
  if (!page) page = new DirectPageState{};
  return *page;
}

// ---------------------------------------------------------------- signals out
void sendByte(uint32_t signal, rt::ProcessId to, uint8_t value) {
  if (uint8_t* s = rt::g2s_alloc(11)) {
    s[10] = value;
    rt::g2s_output(signal, D().self, to, s);
  }
}

void sendPlanChanged() { sendByte(rt::HRZ_IN_FLIGHT, rt::kHrzcomProcess, 0); }
// 1 goes out when a set-up view, a new destination or another plan change is begun from the line
// keys, 0 when the page is left or the attempt is given up.
void sendEditing(uint8_t editing) { sendByte(rt::HRZ_IN_PAGE_FLAG, rt::kHrzcomProcess, editing); }
void requestPage(uint8_t mode) { sendByte(ui::UIM_PAGE_REQUEST, rt::kUiMainProcess, mode); }

// The packed record fills bytes 10 to 30 and a zero word bytes 31 to 34, which makes up the 35
// bytes.
void sendWaypoint(rt::ProcessId to, const db::WptRec& w) {
  if (uint8_t* s = rt::g2s_alloc(35)) {
    db::WptRecPack(w, s + 10);
    rt::wrU32(s, 31, 0);
    rt::g2s_output(rt::IFS_WAYPOINT, D().self, to, s);
  }
}

// ---------------------------------------------------------------- helpers
bool refused(int result) { return result < 0 || result >= 255; }

// While one of these is up, keyShownByKind lets only CLR and the page keys through. The OBS
// message is not among them, since it goes away with the next key or its timer.
bool anyBlockingMessage() {
  const DirectPageState& d = D();
  return d.message[DMSG_NO_POSITION] || d.message[DMSG_NOT_ALLOWED] || d.message[DMSG_NO_NAVIGABLE] ||
         d.message[DMSG_NOT_ACTIVATED] || d.remoteNotice;
}

void clearBlockingMessages() {
  DirectPageState& d = D();
  d.message[DMSG_NO_POSITION] = d.message[DMSG_NOT_ALLOWED] = d.message[DMSG_NO_NAVIGABLE] =
      d.message[DMSG_NOT_ACTIVATED] = 0;
}

// Null when the selection lies outside the rows, which can happen after a rebuild with fewer rows.
// The pointer refers to d.rows, whose contents the next planRefresh or list timer overwrites.
const fp::FpRow* selectedRow() {
  const DirectPageState& d = D();
  return d.selected >= 0 && d.selected < d.rowCount ? &d.rows[d.selected] : nullptr;
}

// The row of a UI leg of the Active plan in the look-up rows (0 becomes 1); the active row when
// the leg has no row.
int16_t rowOfLeg(uint8_t uiLeg) {
  DirectPageState& d = D();
  uint8_t count = 0, revision = 0;
  // Building into lookRows leaves the displayed rows, their count and their revision untouched, so
  // a look-up cannot put the revision out of step with d.rows.
  uint8_t row = fp::FpBuildRows(fp::FP_ACT, d.lookRows, &count, &revision, uiLeg, 1, 0, d.handedLegParam, 0);
  if (row == 0) row = 1;
  return row < count ? row : d.activeRow;
}

// Puts up the labels of the current menu state; callers change d.menu first. An empty label marks
// a key that the menu handlers ignore.
void setMenu() {
  switch (D().menu) {
    case DM_LIST_A:
      ui::MenuSet(kMenuColour, "Direct", "Hold", "Dest", "FlyLeg", "More");
      break;
    case DM_LIST_B:
      ui::MenuSet(kMenuColour, "CrsTo", "CrsFr", "OBS", "", "Main");
      break;
    case DM_WPT_A:
      ui::MenuSet(kMenuColour, "Direct", "Hold", "Dest", "", "More");
      break;
    case DM_WPT_B:
      ui::MenuSet(kMenuColour, "CrsTo", "CrsFr", "OBS", "", "Main");
      break;
    default:
      ui::MenuHide();
      return;
  }
  ui::MenuShow();
}

void showListView() {
  DirectPageState& d = D();
  d.menu = DM_LIST_A;
  d.view = DV_LIST;
}

void showWaypointView() {
  DirectPageState& d = D();
  d.menu = DM_WPT_A;
  d.view = DV_WAYPOINT;
}

// ---------------------------------------------------------------- plan refresh and opening
void planRefresh() {
  DirectPageState& d = D();
  db::WptRec flown{};
  uint8_t leg = fp::kNoLeg;
  d.directTarget = fp::FpGetDirectTarget(&flown, &leg);
  uint8_t row = fp::FpBuildRows(fp::FP_ACT, d.rows, &d.rowCount, &d.revision, leg, 1, 0, d.handedLegParam, 0);
  if (row == 0) row = 1;
  d.activeRow = row;
  // A waypoint handed over by another page takes precedence and is not overwritten here.
  if (d.directTarget == 0 && !d.handedWpt) {
    // Reopened while flying an off-plan direct-to: the page shows that waypoint.
    d.handedWpt = 1;
    d.target = flown;
  }
  d.hasRows = row < 255 ? 1 : 0;
}

// Picks the view in a fixed order: without rows the waypoint view, then a handed leg, then the
// active row if no waypoint was handed over, and last the waypoint itself, shown in the list if
// the plan contains it and in the entry field if not. It relies on hasRows, activeRow and target
// from planRefresh, which must run before it.
void chooseView() {
  DirectPageState& d = D();
  DirectSendSoftKey(1, ui::KEY_DIRECT_BLANK, 3, "");
  if (!d.hasRows) {
    // Without a waypoint to show, the entry field starts blank.
    d.entryBlank = d.handedWpt ? 0 : 1;
    showWaypointView();
  } else if (d.handedLeg) {
    d.selected = rowOfLeg(d.handedUiLeg);
    showListView();
  } else if (!d.handedWpt) {
    d.selected = d.activeRow;
    showListView();
  } else {
    const uint8_t leg = fp::FpFindWpt(d.target);
    if (leg == fp::kNoLeg) {
      d.entryBlank = 0;
      showWaypointView();
    } else {
      d.selected = rowOfLeg(leg);
      showListView();
    }
  }
  // Sent last, because the highlight of both keys depends on the view just chosen.
  DirectSendSoftKey(2, ui::KEY_ACTFP, d.view == DV_LIST ? 1 : 0, "ActFP");
  DirectSendSoftKey(3, ui::KEY_DB, d.view == DV_WAYPOINT ? 1 : 0, "DB");
}

// The refresh must precede the choice of view, and the context is locked before the first drawing.
// The menu comes from the view chosen, so setMenu follows chooseView.
void open() {
  DirectPageState& d = D();
  planRefresh();
  chooseView();
  d.ctx = gfx::CtxSharedLock(100, 0, 220, 217);
  DirectRedraw();
  setMenu();
  d.state = DS_SHOWN;
}

// Can be called without a context; clearing the pointer prevents a second unlock.
void releaseContext() {
  DirectPageState& d = D();
  if (d.ctx) gfx::CtxSharedUnlock(d.ctx);
  d.ctx = nullptr;
}

void clearLeavingFlags() {
  DirectPageState& d = D();
  clearBlockingMessages();
  // A waypoint or leg handed over counts for one opening only; left set, it would decide the view
  // of the next one as well.
  d.handedWpt = d.handedLeg = 0;
}

// After a completed action: the map page, the cross-link told, the page hidden.
void close() {
  DirectPageState& d = D();
  requestPage(kModeMap);
  sendPlanChanged();
  sendEditing(0);
  ui::MenuHide();
  clearLeavingFlags();
  releaseContext();
  d.state = DS_HIDDEN;
}

// The way out for page keys: no page request and no plan-changed signal, since nothing was done to
// the plan.
void leaveWithoutAction() {
  ui::MenuHide();
  clearLeavingFlags();
  releaseContext();
  D().state = DS_HIDDEN;
}

// ---------------------------------------------------------------- the checks of the line keys
bool remoteEditCheck() {
  DirectPageState& d = D();
  if (d.remoteEdit != 1) return true;
  ui::DrawConfirmBox(0, DTS_KEY, "Remote FP Edit", "in progress.", "", "CLR to continue", "", "", "", 4);
  d.remoteNotice = 1;
  return false;
}

bool positionCheck() {
  DirectPageState& d = D();
  if (d.gps.valid()) return true;
  d.message[DMSG_NO_POSITION] = 1;
  return false;
}

// The row's leg and link are checked together with the revision of the build they came from. A
// missing row gives the same message as a leg that cannot be flown to.
bool legCheck() {
  const fp::FpRow* r = selectedRow();
  if (r && fp::FpCanDirectLeg(r->uiLeg, static_cast<int>(static_cast<uint32_t>(r->link)), D().revision)) return true;
  D().message[DMSG_NO_NAVIGABLE] = 1;
  return false;
}

void rowTarget() {
  if (const fp::FpRow* r = selectedRow()) WptRecFromKey(&D().target, r->wptKey);
}

void entryTarget() { ui::EnterWptResult(&D().target); }

void variationAtTarget() {
  DirectPageState& d = D();
  int16_t var = 0;
  d.variationStatus = db::MagVarAtPosition(d.target.lat, d.target.lon, &d.target.key, 1, &var);
  d.variation = var;
}

void confirmNewDestination() {
  DirectPageState& d = D();
  char ident[7] = {};
  db::GetWptIdent(&d.target.key, ident);
  // Strips the padding from the end: "KDEN  " loses positions 5 and 4, and the loop stops at the
  // N. Blanks inside an identifier stay.
  for (int i = 5; i >= 0 && ident[i] == ' '; --i) ident[i] = 0;
  char second[42];
  ui::JoinText(";4PPOS -D> ", ident, second);
  ui::DrawConfirmBox(0, DTS_KEY, "Replace Active with", second, ";2New destination?", "", "ENTER for Yes,",
                     "CLR for No", "", 6);
  // From here on, keyShownByKind reads the next key that is not a page key as the answer, and
  // ENTER uses the d.target set by the caller.
  d.confirmPending = 1;
}

// ---------------------------------------------------------------- the actions
void failedDirect() {
  DirectPageState& d = D();
  fp::HrzComReleaseRx();
  d.message[DMSG_NO_NAVIGABLE] = 1;
  DirectRedraw();
  sendPlanChanged();
  sendEditing(0);
}

// Direct to the waypoint of the entry field. True when the page closed.
bool directToEntered() {
  DirectPageState& d = D();
  if (!d.gps.valid()) {
    d.message[DMSG_NO_POSITION] = 1;
    DirectRedraw();
    return false;
  }
  // Reception is held before the plan is touched. The position check stands ahead of it, so that
  // this early return leaves no hold behind.
  fp::HrzComHoldRx();
  entryTarget();
  if (refused(fp::FpDirectToWpt(d.target))) {
    failedDirect();
    return false;
  }
  close();
  return true;
}

// Direct to the selected leg of the list. True when the page closed.
bool directToSelected() {
  DirectPageState& d = D();
  if (!d.gps.valid()) {
    d.message[DMSG_NO_POSITION] = 1;
    DirectRedraw();
    return false;
  }
  const fp::FpRow* r = selectedRow();
  // Also reached from ENTER, where no row may be selected; it then does nothing and takes no hold.
  if (!d.hasRows || !r) return false;
  fp::HrzComHoldRx();
  if (refused(fp::FpDirectToLeg(r->uiLeg, static_cast<int>(static_cast<uint32_t>(r->link)), d.revision))) {
    failedDirect();
    return false;
  }
  close();
  return true;
}

// ENTER in a set-up view: the leg goes to the manager and the page closes, whatever it answers.
void enterSetup() {
  DirectPageState& d = D();
  fp::HrzComHoldRx();
  const fp::FpRow* r = selectedRow();
  const float distance = static_cast<float>(d.legDistance);
  uint16_t holdCourse = 0;
  float holdLength = 0;
  // The hold is passed on with the values converted here, not with the raw fields of the view.
  DirectHoldValues(d.inboundCourse, d.holdLength, &holdCourse, &holdLength);
  // The source recorded by openSetup decides whether the leg is built on a free waypoint or on a
  // plan row. Within each branch, any view other than the two course views is the hold.
  if (d.courseSource == DCS_TARGET) {
    if (d.view == DV_COURSE_TO)
      fp::FpCourseToWpt(d.target, d.course, distance);
    else if (d.view == DV_COURSE_FROM)
      fp::FpCourseFromWpt(d.target, d.course, distance);
    else
      fp::FpHoldAtWpt(d.target, holdCourse, holdLength, d.lengthIsTime, d.turnLeft);
  } else if (d.courseSource == DCS_ROW && r) {
    const int byOwner = static_cast<int>(static_cast<uint32_t>(r->link));
    if (d.view == DV_COURSE_TO)
      fp::FpCourseToLeg(r->uiLeg, byOwner, d.course, distance, d.revision);
    else if (d.view == DV_COURSE_FROM)
      fp::FpCourseFromLeg(r->uiLeg, byOwner, d.course, distance, d.revision);
    else
      fp::FpHoldAtLeg(r->uiLeg, byOwner, holdCourse, holdLength, d.lengthIsTime, d.turnLeft, d.revision);
  } else {
    rt::dbgTrace(2, "F000", kSource, __LINE__, "Unexpected ANSWER.");
  }
  close();
}

void enterKey() {
  switch (D().view) {
    case DV_WAYPOINT:
      directToEntered();
      break;
    case DV_LIST:
      directToSelected();
      break;
    default:
      enterSetup();
      break;
  }
}

// The OBS input of the NAV radio: valid and fresh.
bool obsInputValid() {
  DirectPageState& d = D();
  // GetCommonData refreshes the copy registered in startUp, so it has to run before the valid word
  // is read from d.navRadio.
  d.navFresh = rt::GetCommonData(rt::CD_NAV_RADIO, kDirectReader) ? 1 : 0;
  return d.navFresh && rt::rdU32(d.navRadio, kNavRadioObsValid) != 0;
}

void raiseObsMessage() {
  D().message[DMSG_NO_OBS] = 1;
  // The message ends after 5000 ms through DTS_T_OBS, or earlier with the next key.
  rt::sdlTimerStart(proc, DTS_T_OBS, kObsMessageMs);
}

// Prepares what the set-up views share and then runs the opener, which comes last so that source,
// target and variation are already in the page state. The source must agree with fromRow, because
// enterSetup later goes by courseSource alone.
void openSetup(void (*opener)(), uint8_t source, bool fromRow) {
  DirectPageState& d = D();
  sendEditing(1);
  d.courseSource = source;
  if (fromRow)
    rowTarget();
  else
    entryTarget();
  variationAtTarget();
  opener();
}

// Line keys of the list menus. True when the page closed.
bool listMenuKey(uint8_t key) {
  DirectPageState& d = D();
  const fp::FpRow* r = selectedRow();
  if (d.menu == DM_LIST_A) {
    switch (key) {
      case ui::KEY_LINE1:  // Direct
        if (!remoteEditCheck()) return false;
        return directToSelected();
      case ui::KEY_LINE2:  // Hold
        // The checks stop at the first failure, so one key press raises at most one message.
        if (!positionCheck() || !remoteEditCheck() || !legCheck()) return false;
        openSetup(DirectHoldSetup, DCS_ROW, true);
        return false;
      case ui::KEY_LINE3:  // Dest
        if (!positionCheck() || !remoteEditCheck() || !legCheck()) return false;
        // Only a row with neither a link nor a procedure can become the new destination; for other
        // rows the "not allowed" message is raised.
        if (r && r->link == 0 && r->prcdr == 0) {
          sendEditing(1);
          rowTarget();
          confirmNewDestination();
        } else {
          d.message[DMSG_NOT_ALLOWED] = 1;
        }
        return false;
      case ui::KEY_LINE4: {  // FlyLeg
        // There is no position check here, unlike for the other keys of this menu: the leg is
        // activated as it stands in the plan.
        if (!remoteEditCheck() || !r) return false;
        sendEditing(1);
        if (!refused(fp::FpActivateLeg(r->uiLeg, static_cast<int>(static_cast<uint32_t>(r->link)), d.revision))) {
          close();
          return true;
        }
        d.message[DMSG_NOT_ACTIVATED] = 1;
        return false;
      }
      case ui::KEY_LINE5:  // More
        d.menu = DM_LIST_B;
        setMenu();
        return false;
      default:
        return false;
    }
  }
  switch (key) {
    case ui::KEY_LINE1:  // CrsTo
    case ui::KEY_LINE2:  // CrsFr
      if (!positionCheck() || !remoteEditCheck() || !legCheck()) return false;
      openSetup(key == ui::KEY_LINE1 ? DirectCourseToSetup : DirectCourseFromSetup, DCS_ROW, true);
      return false;
    case ui::KEY_LINE3:  // OBS
      // OBS does without a valid position, but needs a usable leg and then a fresh, valid NAV
      // radio input.
      if (!remoteEditCheck() || !legCheck()) return false;
      sendEditing(1);
      if (obsInputValid() && r) {
        fp::FpObsLeg(r->uiLeg, static_cast<int>(static_cast<uint32_t>(r->link)), d.revision);
        close();
        return true;
      }
      raiseObsMessage();
      return false;
    case ui::KEY_LINE5:  // Main
      d.menu = DM_LIST_A;
      setMenu();
      return false;
    default:
      return false;
  }
}

// Line keys of the waypoint menus. True when the page closed.
bool waypointMenuKey(uint8_t key) {
  DirectPageState& d = D();
  // Paging and the blank fourth key are dealt with ahead of the checks, so neither can raise a
  // message. The remaining keys, OBS included, need a position and no remote edit.
  if (key == ui::KEY_LINE5) {
    d.menu = d.menu == DM_WPT_A ? DM_WPT_B : DM_WPT_A;
    setMenu();
    return false;
  }
  if (key == ui::KEY_LINE4) return false;
  if (!positionCheck()) return false;
  if (!remoteEditCheck()) return false;
  if (d.menu == DM_WPT_A) {
    switch (key) {
      case ui::KEY_LINE1:  // Direct
        return directToEntered();
      case ui::KEY_LINE2:  // Hold
        openSetup(DirectHoldSetup, DCS_TARGET, false);
        return false;
      case ui::KEY_LINE3:  // Dest
        sendEditing(1);
        entryTarget();
        confirmNewDestination();
        return false;
      default:
        return false;
    }
  }
  switch (key) {
    case ui::KEY_LINE1:  // CrsTo
    case ui::KEY_LINE2:  // CrsFr
      openSetup(key == ui::KEY_LINE1 ? DirectCourseToSetup : DirectCourseFromSetup, DCS_TARGET, false);
      return false;
    case ui::KEY_LINE3:  // OBS
      sendEditing(1);
      if (obsInputValid()) {
        // The entry is read only once the OBS input has proved valid, so a failed attempt leaves
        // d.target as it was.
        entryTarget();
        fp::FpObsWpt(d.target);
        close();
        return true;
      }
      raiseObsMessage();
      return false;
    default:
      return false;
  }
}

void lineKey(uint8_t key) {
  DirectPageState& d = D();
  // Kept from before the key is handled, because the handler may switch d.menu to the other page.
  const uint8_t menu = d.menu;
  if (menu == DM_LIST_A || menu == DM_LIST_B) {
    // With no rows there is no leg to act on, so only the paging key is taken.
    if (!d.hasRows && key != ui::KEY_LINE5) return;
    if (!listMenuKey(key)) DirectRedraw();
  } else if (menu == DM_WPT_A || menu == DM_WPT_B) {
    if (!waypointMenuKey(key)) {
      DirectRedraw();
      if (menu == DM_WPT_A && key != ui::KEY_LINE5 && key != ui::KEY_LINE4) {
        sendPlanChanged();
        sendEditing(0);
      }
    }
  }
}

// ---------------------------------------------------------------- keys by state
void pageKeyShown(uint8_t key) {
  DirectPageState& d = D();
  gfx::ClearCtxUpdate33(0, 0);
  // Whatever page key was pressed, an open box, the editing state and an unanswered question end
  // here, before the key itself is looked at.
  sendEditing(0);
  d.confirmPending = 0;
  if (key == ui::KEY_DTO) {
    clearBlockingMessages();
    d.remoteNotice = 0;
    // From a set-up view the Direct-To key starts the choice of view afresh; in the list and
    // waypoint views it only clears messages and redraws.
    if (d.view >= DV_COURSE_TO) {
      planRefresh();
      chooseView();
      setMenu();
    }
    DirectRedraw();
  } else if (key == ui::KEY_INFO) {
    if (d.view == DV_LIST) {
      if (const fp::FpRow* r = selectedRow()) WptRecFromKey(&d.target, r->wptKey);
    } else if (d.view == DV_WAYPOINT) {
      entryTarget();
    }
    // In a set-up view the target is the one stored by openSetup, so it is sent as it is.
    sendWaypoint(rt::kInfoProcess, d.target);
    requestPage(kModeInfo);
    // The information page takes the screen; the page's context comes back on its return.
    if (d.ctx) gfx::CtxHide(d.ctx);
    // The context is hidden and not unlocked, so keyAway can show the same page again, or release
    // it if another page key follows.
    d.state = DS_AWAY;
  } else {
    leaveWithoutAction();
  }
}

// Keys are tried in order of precedence: page keys, then a blocking message, then the open
// question, then the keys of the view. A page key thus works even while a message or question is
// up.
void keyShownByKind(uint8_t key) {
  DirectPageState& d = D();
  uint32_t pageKey = 0;
  rt::KeyClassTest(0, 0, key, &pageKey);
  if (pageKey) {
    pageKeyShown(key);
    return;
  }
  if (anyBlockingMessage()) {
    if (key == ui::KEY_CLR) {
      if (d.remoteNotice) gfx::ClearCtxUpdate33(0, 0);
      clearBlockingMessages();
      d.remoteNotice = 0;
      DirectRedraw();
    }
    return;
  }
  if (d.confirmPending) {
    if (key == ui::KEY_ENTER) {
      fp::HrzComHoldRx();
      fp::FpDirectNewPlan(d.target);
      close();
    } else if (key != ui::KEY_CLR) {
      rt::dbgTrace(2, "F000", kSource, __LINE__, "Unexpected ANSWER.");
    }
    gfx::ClearCtxUpdate33(0, 0);
    // ENTER, CLR and unexpected keys alike end the question; only ENTER changes the plan.
    d.confirmPending = 0;
    return;
  }
  switch (key) {
    case ui::KEY_ACTFP:
      if (d.view == DV_WAYPOINT && d.hasRows) {
        // Going back to the list selects the leg of the current target if the plan has it,
        // otherwise the active row.
        const uint8_t leg = fp::FpFindWpt(d.target);
        d.selected = leg != fp::kNoLeg ? rowOfLeg(leg) : d.activeRow;
      }
      showListView();
      DirectSendSoftKey(1, ui::KEY_DIRECT_BLANK, 3, "");
      DirectSendSoftKey(2, ui::KEY_ACTFP, 1, "ActFP");
      DirectSendSoftKey(3, ui::KEY_DB, 0, "DB");
      setMenu();
      DirectRedraw();
      return;
    case ui::KEY_DB:
      if (d.view == DV_LIST && d.hasRows) {
        // Carries the selected row's waypoint into the waypoint view, with the entry marked as not
        // blank.
        rowTarget();
        d.entryBlank = 0;
      }
      showWaypointView();
      DirectSendSoftKey(1, ui::KEY_DIRECT_BLANK, 3, "");
      DirectSendSoftKey(2, ui::KEY_ACTFP, 0, "ActFP");
      DirectSendSoftKey(3, ui::KEY_DB, 1, "DB");
      setMenu();
      DirectRedraw();
      return;
    case ui::KEY_BACK:
      if (d.view < DV_COURSE_TO) break;
      gfx::ClearCtxUpdate33(0, 0);
      sendEditing(0);
      d.confirmPending = 0;
      planRefresh();
      // Returns to the menu page from which the view was opened: Hold is on the first page of both
      // menus, the two courses on the second. For example, a course view opened from the list goes
      // back to DM_LIST_B.
      if (d.previousView == DV_LIST)
        d.menu = d.view == DV_HOLD ? DM_LIST_A : DM_LIST_B;
      else
        d.menu = d.view == DV_HOLD ? DM_WPT_A : DM_WPT_B;
      d.view = d.previousView;
      setMenu();
      DirectSoftKeysOfView();
      DirectRedraw();
      return;
    case ui::KEY_CRSR:
    case ui::KEY_LARGE_CCW:
    case ui::KEY_LARGE_CW:
    case ui::KEY_LARGE_CCW5:
    case ui::KEY_LARGE_CW5:
    case ui::KEY_SMALL_CCW:
    case ui::KEY_SMALL_CW:
    case ui::KEY_SMALL_CCW5:
    case ui::KEY_SMALL_CW5:
      DirectKnobKey(key);
      return;
    case ui::KEY_ENTER:
      enterKey();
      return;
    case ui::KEY_LINE1:
    case ui::KEY_LINE2:
    case ui::KEY_LINE3:
    case ui::KEY_LINE4:
    case ui::KEY_LINE5:
      lineKey(key);
      return;
    default:
      break;
  }
}

void keyShown(uint8_t key) {
  DirectPageState& d = D();
  d.lastKey = key;
  const bool obsWasUp = d.message[DMSG_NO_OBS] != 0;
  // Cleared before the key is handled, because that key may be OBS again and raise the message
  // anew. The state test below keeps a page that has just closed from being redrawn.
  d.message[DMSG_NO_OBS] = 0;
  keyShownByKind(key);
  // The next key takes the OBS message away, also when it draws nothing itself.
  if (obsWasUp && d.state == DS_SHOWN && !d.message[DMSG_NO_OBS]) DirectRedraw();
}

void keyAway(uint8_t key) {
  DirectPageState& d = D();
  if (key == ui::KEY_DTO) {
    setMenu();
    // Other processes may have set the menu and soft keys in the meantime, so both are sent again
    // for the view that was left.
    DirectSoftKeysOfView();
    planRefresh();
    d.state = DS_SHOWN;
    DirectRedraw();
    return;
  }
  uint32_t pageKey = 0;
  rt::KeyClassTest(0, 0, key, &pageKey);
  // The info key is ignored while that page is up, as are keys that are not page keys; any other
  // page key gives up the hidden page.
  if (pageKey && key != ui::KEY_INFO) leaveWithoutAction();
}

// ---------------------------------------------------------------- start-up and signals
void startUp() {
  DirectPageState& d = D();
  ui::EnterWptInit();
  // Registers the page's own copies under one reader number. Later GetCommonData calls with that
  // number refresh these buffers, so they must live as long as the page state.
  rt::AccessCommonData(rt::CD_GPS, kDirectReader, d.gps.b);
  rt::AccessCommonData(rt::CD_NAV_RADIO, kDirectReader, d.navRadio);
  rt::AccessCommonData(rt::CD_SYSMODE, kDirectReader, &d.sysMode);
  rt::AccessCommonData(rt::CD_GUIDANCE, kDirectReader, d.guidance.b);
  d.handedWpt = 0;
  d.menu = DM_LIST_A;
  d.view = DV_WAYPOINT;
  for (uint32_t& m : d.message) m = 0;
  d.entryBlank = d.hasRows = d.directTarget = 0;
  d.handedLegParam = d.handedLeg = 0;
  d.confirmPending = 0;
  rt::sdlTimerStart(proc, DTS_T_GPS, kGpsPollMs);
  d.pageStyle.font = 2;
  d.pageStyle.colour = 7;
  d.pageStyle.flags = gfx::TS_CENTRE_X;
  d.titleStyle.font = 2;
  d.titleStyle.colour = 47;
  d.lineStyle = gfx::DrawStyle{0, 2, 39, 0};
  d.state = DS_WAIT_DB;
}

// Guards the payload reads in directTransition: a signal too short for its fields is not read.
bool payloadHas(const uint8_t* s, uint32_t bytes) { return rt::g2s_size(s) >= rt::kSignalHeader + bytes; }

rt::Outcome directTransition(rt::SdlProcess& p, uint8_t* sig) {
  DirectPageState& d = D();
  // Set again for each signal, since clearData replaces the page state and every outgoing signal
  // names this process as its sender.
  d.self = p.self;
  const uint32_t n = rt::sigNumber(sig);
  // Taken in every state.
  switch (n) {
    case DTS_REMOTE_EDIT:
      if (payloadHas(sig, 1)) d.remoteEdit = sig[10];
      return rt::Outcome::Consumed;
    case DTS_T_GPS:
      d.gpsFresh = rt::GetCommonData(rt::CD_GPS, kDirectReader) ? 1 : 0;
      // The timer runs once per start, so it is armed again each time; this keeps the position
      // fresh in hidden and waiting states too.
      rt::sdlTimerStart(proc, DTS_T_GPS, kGpsPollMs);
      return rt::Outcome::Consumed;
    default:
      break;
  }
  switch (d.state) {
    case DS_STARTING:
      if (n != DTS_START) return rt::Outcome::Discarded;
      startUp();
      return rt::Outcome::Consumed;
    case DS_WAIT_DB:
      if (n == DTS_DB_READY && payloadHas(sig, 4)) {
        d.dbValid = rt::rdU32(sig, 10);
        d.state = DS_HIDDEN;
        return rt::Outcome::Consumed;
      }
      // Saved instead of discarded, so the change is still queued when the state moves on.
      if (n == DTS_NAV_CHANGED) return rt::Outcome::Saved;
      if (n == DTS_KEY && payloadHas(sig, 1) && sig[10] == ui::KEY_DTO) {
        // The page cannot open before the database is ready, so the Direct-To key leads to the
        // map.
        requestPage(kModeMap);
        return rt::Outcome::Consumed;
      }
      return rt::Outcome::Discarded;
    case DS_HIDDEN:
      if (n == DTS_KEY && payloadHas(sig, 1)) {
        if (sig[10] == ui::KEY_DTO) open();
        return rt::Outcome::Consumed;
      }
      if (n == DTS_WAYPOINT && payloadHas(sig, 21)) {
        d.target = db::WptRecUnpack(sig + 10);
        // A waypoint and a leg replace each other, so the last one handed over while hidden
        // decides the next opening.
        d.handedWpt = 1;
        d.handedLeg = 0;
        return rt::Outcome::Consumed;
      }
      if (n == DTS_LEG && payloadHas(sig, 5)) {
        d.handedUiLeg = sig[10];
        d.handedLegParam = rt::rdU32(sig, 11);
        d.handedLeg = 1;
        d.handedWpt = 0;
        return rt::Outcome::Consumed;
      }
      // A plan change needs no handling while hidden, because open() rebuilds the rows.
      return rt::Outcome::Discarded;
    case DS_SHOWN:
      switch (n) {
        case DTS_KEY:
          if (payloadHas(sig, 1)) keyShown(sig[10]);
          return rt::Outcome::Consumed;
        case DTS_NAV_CHANGED:
          // The list shows the new rows at its next refresh; the entry field is not disturbed.
          planRefresh();
          return rt::Outcome::Consumed;
        case DTS_T_LIST:
          // Rebuilds the rows alone, without planRefresh, so the target and the handed waypoint
          // stay as they are.
          if (d.view == DV_LIST && d.hasRows) {
            uint8_t row =
                fp::FpBuildRows(fp::FP_ACT, d.rows, &d.rowCount, &d.revision, fp::kNoLeg, 1, 0, d.handedLegParam, 0);
            if (row == 0) row = 1;
            d.activeRow = row;
            DirectRedraw();
          }
          return rt::Outcome::Consumed;
        case DTS_T_OBS:
          d.message[DMSG_NO_OBS] = 0;
          DirectRedraw();
          return rt::Outcome::Consumed;
        default:
          return rt::Outcome::Discarded;
      }
    case DS_AWAY:
      if (n == DTS_KEY && payloadHas(sig, 1)) {
        keyAway(sig[10]);
        return rt::Outcome::Consumed;
      }
      return rt::Outcome::Discarded;
    default:
      return rt::Outcome::Discarded;
  }
}

void clearData() {
  delete page;
  page = new DirectPageState{};
  // The fresh state waits for DTS_START, which runs startUp and registers the new buffers.
  page->state = DS_STARTING;
}

}  // namespace

void DirectSendSoftKey(uint8_t slot, uint8_t key, uint8_t flag, const char* label) {
  uint8_t* s = rt::g2s_alloc(55);
  if (!s) return;
  s[10] = slot;
  s[11] = key;
  s[12] = flag;
  // The label takes bytes 13 to 53, at most 41 characters, and byte 54 is always the terminating
  // zero. A null label is sent as an empty one.
  std::strncpy(reinterpret_cast<char*>(s + 13), label ? label : "", 41);
  s[54] = 0;
  rt::g2s_output(ui::SIG_SOFT_KEY_REQUEST, D().self, rt::kKeyProcess, s);
}

void DirectSoftKeysOfView() {
  const DirectPageState& d = D();
  if (d.view >= DV_COURSE_TO) {
    // Set-up views use the first slot only, for the way back; the two view keys are sent again
    // once BACK has restored the list or waypoint view.
    DirectSendSoftKey(1, ui::KEY_BACK, 0, "BACK");
    return;
  }
  DirectSendSoftKey(1, ui::KEY_DIRECT_BLANK, 3, "");
  DirectSendSoftKey(2, ui::KEY_ACTFP, d.view == DV_LIST ? 1 : 0, "ActFP");
  DirectSendSoftKey(3, ui::KEY_DB, d.view == DV_WAYPOINT ? 1 : 0, "DB");
}

void DirectProcCreate() {
  proc.name = "direct";
  proc.type = kDirectType;
  proc.transition = directTransition;
  proc.clearData = clearData;
  // Static, so the list outlives this call; its last entry is 0.
  static const uint32_t timers[] = {DTS_T_GPS, DTS_T_LIST, DTS_T_OBS, 0};
  rt::sdlProcessCreate(proc, timers);
}

void DirectProcMain() { rt::sdlProcessMain(proc); }

void DirectPageReset() {
  // The saved signals must be freed while proc still holds their list; the assignment below would
  // lose it.
  rt::g2_save_free(&proc.saveList);
  proc = rt::SdlProcess{};
  delete page;
  page = nullptr;
}

rt::SdlProcess& DirectProc() { return proc; }
DirectPageState& DirectPage() { return D(); }

}  // namespace planning
