// The flight plan page (UI mode 2, title "FPL"): the SDL process "plan" that shows the catalogue
// of flight plans (Active, Modified, Remote and the library plans), opens a plan for viewing or
// editing, and hands waypoints to the Direct-To and information pages. All plan data belong to the
// flight-plan manager; the page keeps only row lists built for drawing and the state of its
// dialogs. It also starts the manager (the library files at its own start, FpInit when the
// database start-up reports), writes the Active plan to its file a set time after each change
// the manager reports (signal 190), and keeps the cross-link process told of every plan it
// changes (signals 12 to 16 and 34).
//
// Process type 15, ProcessId 0x0F0000 + instance, queue 25, task "plan". States: 5 created,
// 4 waiting for the database, 1 not shown, 2 shown, 3 covered by the information page.
// Views inside state 2: 0 the catalogue (plan_catalogue.h), 1 the read-only view of the Active or
// Remote plan, 2 the editor of the Modified or a library plan (plan_editor.h).
#pragma once

#include <cstdint>

#include "database/procs.h"
#include "database/records.h"
#include "flightplan/fp.h"
#include "flightplan/fp_rows.h"
#include "graphics/context.h"
#include "graphics/text.h"
#include "planning/plan_view.h"
#include "runtime/sdl.h"
#include "runtime/signal_ids.h"
#include "ui/menu.h"
#include "ui/p_key.h"

namespace planning {

constexpr uint32_t kPlanType = 15;

// States.
enum PlanState : int {
  PS_HIDDEN = 1,   // page not shown
  PS_SHOWN = 2,
  PS_COVERED = 3,  // covered by the information page
  PS_WAIT_DB = 4,  // waiting for the database
  PS_CREATED = 5,
};

// Views of state 2.
enum PlanView : uint8_t { PV_CATALOGUE = 0, PV_VIEW = 1, PV_EDITOR = 2 };

// Signals the page takes.
enum PlanSignal : uint32_t {
  PLS_START = 1,
  PLS_NAV_CHANGED = 21,      // the navigation executive: the Active plan changed
  PLS_KEY = 47,              // KeyMessage: [10] u8 key value
  PLS_PROC_RETURN = 96,      // a procedure was loaded into the Modified plan; [10] u8
  PLS_PROC_EDIT_END = 97,
  PLS_PROC_KEY_DONE = 102,
  PLS_T_WATCHDOG = 191,      // 1000 ms, re-armed
  PLS_T_REFRESH = 192,       // 1000 ms while shown
  PLS_T_AIRWAY = 193,        // 500 ms after an airway choice
  PLS_T_SAVE = 194,          // the delayed save of the Active plan
};
// Taken from runtime/signal_ids.h.
using rt::PLS_FRM_TO_NXT;
using rt::PLS_XLINK_AVAILABLE;
using rt::PLS_XLINK_ON;
using rt::PLS_DB_READY;
using rt::PLS_RELIST;
using rt::PLS_REMOTE_EDIT;
using rt::PLS_PLAN_CHANGED;

// UiModes the page asks the UI main process for (with the plan view's Direct-To and information).
enum : uint8_t { MODE_PROC = 1, MODE_PLAN = 2, MODE_NEAREST = 13 };

constexpr bool IsLargeKnobLeft(uint8_t k) { return k == ui::KEY_LARGE_CCW || k == ui::KEY_LARGE_CCW5; }
constexpr bool IsLargeKnobRight(uint8_t k) { return k == ui::KEY_LARGE_CW || k == ui::KEY_LARGE_CW5; }
constexpr bool IsSmallKnobLeft(uint8_t k) { return k == ui::KEY_SMALL_CCW || k == ui::KEY_SMALL_CCW5; }
constexpr bool IsSmallKnobRight(uint8_t k) { return k == ui::KEY_SMALL_CW || k == ui::KEY_SMALL_CW5; }

// Prompt ids (the confirm boxes of the catalogue; 7 is the comment editor).
enum PlanPrompt : uint8_t {
  PP_NONE = 0,
  PP_DUPLICATE = 1,     // "Duplicate FPL name," after a store or copy
  PP_DELETE_LIB = 2,
  PP_REPLACE_MOD = 4,   // "Replace Modified" "with Active?"
  PP_CLEAR_ACT = 5,
  PP_CLEAR_MOD = 6,
  PP_COMMENT = 7,
  PP_EXEC_MOD = 8,      // "Replace Active" "with Modified?"
  PP_EXEC_LIB = 9,      // "Replace Active with" the library plan
  PP_REVERSE = 11,      // "Replace Modified" "with Reversed" "Active?"
  PP_FULL = 12,         // "Storage Full,"
  PP_REMOTE_EDIT = 13,  // "Remote FP Edit" "in progress."
  PP_EXEC_REM = 14,     // "Replace Active" "with Remote?"
};

constexpr int kCommentChars = 16;  // the comment editor's field

// The page record (one instance; cleared by the start routine).
struct PlanPageState {
  uint32_t state;
  rt::ProcessId self;
  uint8_t view;  // PlanView
  // Catalogue.
  fp::FlightListRow rows[fp::kFlightListRows];
  uint8_t rowCount;
  uint8_t cursor;
  uint8_t rememberedId;  // the cursor row's FlightId when the page was left
  // The plan view: its source (Active or Remote), the Active rows (or the Remote plan's), the
  // compact flag of both views, the From/To/Next texts of signal 22.
  PlanViewState planView;
  // The editor's rows.
  PlanRows editorRows;
  uint8_t editorRevision;
  uint8_t planUnderWork;  // the library plan just stored or copied
  // Editor.
  uint8_t subMode;
  uint8_t entryTarget;
  uint32_t entryStep;
  db::WptRec enteredOrigin;
  uint8_t lineActions[5];  // the action of each line-key item, top first (plan_editor.h)
  uint8_t deleteSpan;      // of the selected row: 0 not deletable, 255 one leg, else legs with it
  // Airway selection: the airway and exit fix chosen, the airways through the fix and the exits
  // of the airway, the field under the cursor (0 airway, 1 exit fix) and its cursor (1, 2).
  uint8_t airwayIndex, exitIndex, airwayCount, fixCount;
  uint32_t airwayField;
  uint8_t airwayCursor;
  // Procedure selection: the records of the departure, arrival and approach (indexed by their
  // kind), the selection read back, whether each view starts on the plan's own procedure, and
  // whether the origin has departures.
  db::ProcData procRecord[3];
  db::ProcData procChosen;
  uint32_t procStartOnIt[3];
  uint32_t departureAvailable;
  // A key forwarded to the procedures page (101) awaits its answer (102); the editor's keys that
  // arrive meanwhile are held and taken in order once it comes.
  uint32_t keyAwaited;
  uint8_t heldKeys[16];
  uint8_t heldCount;
  // Prompts.
  uint8_t prompt;         // PlanPrompt
  uint32_t confirmShown;  // the confirm box (context 33) is on screen
  // Cross-link.
  uint32_t xlinkAvailable;
  uint8_t xlinkOn;
  uint8_t remoteEditing;
  uint8_t localEditing;  // between a 16 with 1 and the next 16 with 0
  // Start-up and the procedures page.
  uint32_t dbValid;
  uint32_t showRequested;
  uint32_t returnedFromProc;
  uint8_t procByte;
  int16_t saveDelay;  // seconds
  // Comment editor and duplicate numbering.
  char commentText[42];
  uint8_t commentCursor;
  uint8_t dupCounter;
  char dupText[12];
  ui::MenuRecord savedMenu;  // held while the page is covered
  db::WptRec handoffWpt;
  db::DbKey handoffKey;
  uint8_t lastKey;
  // Drawing.
  gfx::DrawContext* ctx;         // "fp" (context 20)
  gfx::DrawContext* confirmCtx;  // "confirm" (context 33) while a box is shown
  gfx::TextStyle text;           // font 8, colour 11
  gfx::DrawStyle rule;           // mode 0, width 2, colour 39
  gfx::DrawStyle fill;           // mode 2, width 1, colour 3
  uint32_t watchdog;
};

// ---------------------------------------------------------------- the process
// Create routine: the semaphore "plan" and instance 0. Main routine of the task.
void PlanProcCreate();
[[noreturn]] void PlanProcMain();
// Power-on state of the process and its record.
void PlanPageReset();
// The unit is switched off: the plans the page holds unwritten are written, a library plan open in
// the editor as leaving the page writes it, and the Active plan whose delayed save is pending.
// The Modified plan is not written (it has no file: it waits for Exec); nor are a comment or an
// identifier being typed, which leaving the page drops too.
void PlanPagePowerDown();
rt::SdlProcess& PlanProc();
// The page record (read it from a task or under the scheduler's exclusive run).
PlanPageState& PlanPage();
// The scratch plan the editor loads airway segments into for its preview map.
fp::NavPlan& PlanPreviewPlan();

// ---------------------------------------------------------------- helpers of the views
// Signals. A signal that cannot be allocated is reported ("MEMORY ALLOC ERROR", "F000") and not
// sent; the page goes on.
uint8_t* PlanNewSignal(uint32_t size);  // nullptr (reported) when there is no memory
void PlanSendByte(uint32_t signal, rt::ProcessId to, uint8_t value);
void PlanSendPlain(uint32_t signal, rt::ProcessId to);
// Signal 16 to the cross-link process, keeping the local-editing flag in step.
void PlanSendEditing(uint8_t editing);
// Signal 13: a library plan's comment.
void PlanSendComment(fp::FlightId id, const char* comment);
// SoftKeyRequest: slot 1..4, the key value it delivers, flag (0 normal, 1 highlighted, 3 blank).
void PlanSoftKey(uint8_t slot, uint8_t key, uint8_t flag, const char* label);
void PlanSoftKeyBlank(uint8_t slot);
// Signal 66 with a waypoint to the Direct-To or information page.
void PlanSendWaypoint(uint32_t signal, rt::ProcessId to, const db::WptRec& wpt);

// Lists the plans into the catalogue rows selecting `id` (255: none); the cursor goes to the
// row of that plan (row 0 when it is not listed).
void PlanListFlights(fp::FlightId id);
// The FlightId of the cursor row (the Active plan when the list is empty).
fp::FlightId PlanCursorId();
// The kind of the cursor row (0 Active, 1 Modified, 2 Remote, 3 library).
uint32_t PlanCursorKind();

// Closes the confirm box (context 33 hidden, the confirm flag and the pending prompt cleared).
void PlanCloseConfirm();
// Shows a confirm box of `count` lines (unused lines may be null) and makes `prompt` pending.
void PlanShowConfirm(uint8_t prompt, const char* const* lines, int count);

// Shows the catalogue afresh: view 0, drawn and presented; 16 with 0 when local editing was
// claimed or `release` asks for it.
void PlanShowCatalogue();
// Shows the view of a plan (1: Active or Remote) afresh, built (following the active leg) and
// presented.
void PlanShowView(fp::FlightId source);
// The Active rows brought up to date, the selected row kept.
void PlanRebuildActiveRows();

}  // namespace planning
