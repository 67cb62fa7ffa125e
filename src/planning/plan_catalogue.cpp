/*
 * Lists the stored flight plans, draws them with their line-key labels and carries out the
 * operations on the plan under the cursor. PlanCatalogueKey sends a key to the knob, line-key or
 * clear handler; an operation that changes a plan first calls PlanClaim, then acts at once or
 * raises a prompt. While a prompt is up, PlanPromptKey takes the answer and does the work, so
 * cursor and prompt in the shared page record must still describe the plan that was asked about.
 * Library changes are saved and reported to the cross-link process, and the list is then built
 * again.
 */
#include "planning/plan_catalogue.h"

#include <cstdio>
#include <cstring>

#include "flightplan/fp_ops.h"
#include "flightplan/fp_page.h"
#include "flightplan/hrzcom_hold.h"
#include "graphics/lines.h"
#include "graphics/text.h"
#include "planning/plan_editor.h"
#include "planning/plan_page.h"
#include "runtime/process_ids.h"
#include "runtime/util.h"
#include "ui/menu.h"
#include "ui/p_key.h"

namespace planning {

namespace {

// Row kinds of the flight list.
enum : uint32_t { KIND_ACTIVE = 0, KIND_MODIFIED = 1, KIND_REMOTE = 2, KIND_LIBRARY = 3 };

constexpr uint8_t kMenuColour = 47;
constexpr int kRowX = 5, kCommentX = 15, kTop = 5, kBottom = 217;
constexpr int kMarkX = 160, kMoreBelowY = 197;
constexpr int kRuleSpace = 5;
constexpr int kRowsBeforeCursor = 3;  // the cursor row is the fourth row on screen
constexpr uint8_t kGlyphMoreAbove = 0x84, kGlyphMoreBelow = 0x85;

PlanPageState& P() { return PlanPage(); }

// The result is null for an empty list or a cursor past its end, and callers must test for that.
// It points into the page's own rows, so take what you need from it before the list is built
// again.
const fp::FlightListRow* cursorRow() {
  PlanPageState& d = P();
  return d.rowCount && d.cursor < d.rowCount ? &d.rows[d.cursor] : nullptr;
}

gfx::TextStyle style(uint8_t font, uint8_t colour, uint32_t flags = 0) {
  gfx::TextStyle s;
  s.font = font;
  s.colour = colour;
  s.flags = flags;
  return s;
}

// ---------------------------------------------------------------- prompts

void close() {
  // This is the counterpart of PlanClaim: the prompt goes away and the edit announced there is
  // reported as ended.
  PlanCloseConfirm();
  PlanSendEditing(0);
}

void show(uint8_t prompt, std::initializer_list<const char*> lines) {
  // The array behind the list lives only until the end of the caller's statement, as do text
  // buffers local to the caller.
  PlanShowConfirm(prompt, lines.begin(), static_cast<int>(lines.size()));
}

void promptFull() {
  show(PP_FULL, {"Flight Plan", "Storage Full,", "Delete Flight Plan", "to free up space", "", "CLR to Exit"});
}

void promptDuplicate() {
  char number[48];
  // The number shown is the comment that PlanNumberDuplicate has just given the plan, so that
  // function must run first.
  std::snprintf(number, sizeof number, "Comment(;4%s;0)?", P().dupText);
  show(PP_DUPLICATE, {"Duplicate FPL name,", "Save with", number, "", "ENTER for Yes", "CLR for No"});
}

// "Replace Active" / "with Modified?" (or "with Remote?"), plain or in its no-active-leg form.
void promptReplaceActive(uint8_t prompt, const char* with, bool activeLeg) {
  // Without an active leg the prompt gets two more lines that say so. The question and the keys
  // stay the same.
  if (activeLeg)
    show(prompt, {"Replace Active", with, "", "ENTER for Yes,", "CLR for No"});
  else
    show(prompt, {"Replace Active", with, ";6No Active Leg", "Defined", ";2ENTER for Yes,", "CLR for No"});
}

// The cursor plan's name and comment lines of prompts 2 and 9.
void nameLines(char name[48], char comment[48]) {
  // The sizes are written out because an array parameter is a pointer, and sizeof would give the
  // pointer's size. Without a cursor row the texts stay empty apart from their style codes.
  const fp::FlightListRow* r = cursorRow();
  std::snprintf(name, 48, ";4%s", r ? r->name : "");
  std::snprintf(comment, 48, ";4%s;2?", r ? r->comment : "");
}

void promptActivateLibrary(bool nearOrigin) {
  char name[48], comment[48];
  nameLines(name, comment);
  if (nearOrigin)
    show(PP_EXEC_LIB, {"Replace Active with", name, comment, "", "ENTER for Yes,", "CLR for No"});
  else
    show(PP_EXEC_LIB,
         {"Replace Active with", name, comment, ";6No Active Leg", "Defined", ";2ENTER for Yes,", "CLR for No"});
}

// ---------------------------------------------------------------- operations

// A new library plan (the result of a store or a copy): kept and told at once, or numbered
// and asked about when its name duplicates another plan's.
void storeNewPlan(fp::FlightId id) {
  PlanPageState& d = P();
  // The callers check for free space first, but the store itself can still return no plan.
  if (id == fp::FP_NONE) {  // the library filled up in the meantime
    promptFull();
    return;
  }
  // The id is kept for the answer to the duplicate prompt: ENTER saves this plan, while CLR or a
  // dropped prompt deletes it.
  d.planUnderWork = id;
  if (!fp::FpLibIsDuplicate(id)) {
    // The plan is saved before the cross-link process is told of it, then listed with the cursor
    // on the new row.
    fp::FpSaveLib(id);
    PlanSendByte(rt::HRZ_IN_FLIGHT, rt::kHrzcomProcess, id);
    PlanListFlights(id);
    PlanShowCatalogue();
    return;
  }
  // The cross-link process is not told of the trial numbers. It first hears of the plan and its
  // final comment when ENTER accepts them.
  PlanNumberDuplicate(id, false);
  promptDuplicate();
}

void save(fp::FlightId (*store)()) {
  // The store function runs only after the claim and the space check have passed, so a refusal
  // leaves no half-made plan. The Active, Modified and Remote plans share these checks by passing
  // their own function.
  if (!PlanClaim()) return;
  if (fp::FpLibFreeCount() == 0) {
    promptFull();
    return;
  }
  storeNewPlan(store());
}

void newPlan() {
  if (!PlanClaim()) return;
  if (fp::FpLibFreeCount() == 0) {
    promptFull();
    return;
  }
  PlanStartOriginEntry(PET_LIBRARY_ORIGIN);
}

void reverse() {
  const fp::FlightListRow* r = cursorRow();
  if (!r || r->activeEmpty) return;
  if (!PlanClaim()) return;
  // The reversal is made in the Modified plan, so one that is already pending would be lost. The
  // same two steps then wait for ENTER on PP_REVERSE.
  if (fp::FpModPending()) {
    show(PP_REVERSE, {"Replace Modified", "with Reversed", "Active?", "", "ENTER for Yes,", "CLR for No"});
    return;
  }
  // The copy must come first, since the reversal works on the Modified plan. The Active plan keeps
  // its order until the result is executed.
  fp::FpActToMod();
  fp::FpReverseMod();
  PlanListFlights(fp::FP_MOD);
  PlanOpenEditor(false);
}

void editActive() {
  PlanPageState& d = P();
  if (!PlanClaim()) return;
  // As in reverse(), a pending Modified plan is not overwritten without asking.
  if (fp::FpModPending()) {
    PlanAskReplaceModified();
    return;
  }
  PlanViewState& v = d.planView;
  v.source = fp::FP_ACT;
  // The rows are built here to find out whether the Active plan has any. An empty plan has nothing
  // to copy, so the user is asked for an origin instead.
  v.revision = PlanBuildRows(fp::FP_ACT, &v.rows, v.compact);
  if (v.rows.count == 0) {
    d.cursor = 1;
    PlanStartOriginEntry(PET_ACTIVE_ORIGIN);
    return;
  }
  fp::FpActToMod();
  PlanListFlights(fp::FP_MOD);
  PlanOpenEditor(false);
}

void toggleXLink() {
  PlanPageState& d = P();
  if (!d.xlinkAvailable) return;
  d.xlinkOn = d.xlinkOn ? 0 : 1;
  PlanSendByte(rt::HRZ_IN_STATUS, rt::kHrzcomProcess, d.xlinkOn);
  // The menu is set again so that the flag on the X-Link label follows the new state.
  PlanCatalogueMenu();
  if (d.xlinkOn) {
    // Switching on sends our Active plan and drops the Remote plan held so far. The new list is
    // requested by a signal to the page itself, so it is built when that signal is handled and not
    // inside this call.
    PlanSendByte(rt::HRZ_IN_FLIGHT, rt::kHrzcomProcess, fp::FP_ACT);
    fp::FpClearRem();
    PlanSendPlain(PLS_RELIST, d.self);
  }
}

void lineKey(uint8_t key) {
  PlanPageState& d = P();
  const fp::FlightListRow* r = cursorRow();
  if (!r) return;
  // The same key means different things by row kind, and the labels for each kind are set in
  // PlanCatalogueMenu. Change the two together. Viewing makes no claim because it changes no plan.
  switch (r->kind) {
    case KIND_ACTIVE:
      if (key == ui::KEY_LINE1) {
        PlanShowView(fp::FP_ACT);
      } else if (key == ui::KEY_LINE2) {
        toggleXLink();
      } else if (key == ui::KEY_LINE3) {
        reverse();
      } else if (key == ui::KEY_LINE4) {
        // Saving works only with a valid database, and the menu leaves the label blank without
        // one.
        if (d.dbValid) save(fp::FpStoreAct);
      } else {
        editActive();
      }
      break;
    case KIND_MODIFIED:
      if (key == ui::KEY_LINE2) {
        // The rebuild runs only after the claim, and its result chooses the form of the prompt.
        if (PlanClaim()) promptReplaceActive(PP_EXEC_MOD, "with Modified?", fp::FpModRebuild());
      } else if (key == ui::KEY_LINE4) {
        if (d.dbValid) save(fp::FpStoreMod);
      } else if (key == ui::KEY_LINE5) {
        if (PlanClaim()) PlanOpenEditor(false);
      }
      break;
    case KIND_REMOTE:
      if (key == ui::KEY_LINE1) {
        PlanShowView(fp::FP_REM);
      } else if (key == ui::KEY_LINE2) {
        if (PlanClaim()) PlanAskActivateRemote();
      } else if (key == ui::KEY_LINE4) {
        if (d.dbValid) save(fp::FpStoreRem);
      }
      break;
    default:
      if (key == ui::KEY_LINE2) {
        if (PlanClaim()) promptActivateLibrary(fp::FpLibNearOrigin(r->id));
      } else if (key == ui::KEY_LINE3) {
        if (!PlanClaim()) break;
        std::snprintf(d.commentText, sizeof d.commentText, "%.*s", kCommentChars + 1, r->comment);
        d.commentCursor = 0;
        // This value makes PlanPromptKey pass the keys that follow to commentKey. The editor works
        // on a copy, so the plan keeps its comment until ENTER.
        d.prompt = PP_COMMENT;
        PlanDrawCommentEditor();
      } else if (key == ui::KEY_LINE4) {
        if (!PlanClaim()) break;
        if (fp::FpLibFreeCount() == 0) promptFull();
        else storeNewPlan(fp::FpLibCopy(r->id));
      } else if (key == ui::KEY_LINE5) {
        if (PlanClaim()) PlanOpenEditor(false);
      }
      break;
  }
}

void clearKey() {
  const fp::FlightListRow* r = cursorRow();
  // A Remote plan cannot be cleared here, so the key does nothing on its row and makes no claim.
  if (!r || r->kind == KIND_REMOTE) return;
  if (!PlanClaim()) return;
  if (r->kind == KIND_ACTIVE) {
    show(PP_CLEAR_ACT, {"Clear", "Active Plan?", "", "ENTER for Yes,", "CLR for No"});
  } else if (r->kind == KIND_MODIFIED) {
    show(PP_CLEAR_MOD, {"Clear", "Modified Plan?", "", "ENTER for Yes,", "CLR for No"});
  } else {
    char name[48], comment[48];
    nameLines(name, comment);
    show(PP_DELETE_LIB, {"Delete", name, comment, "ENTER for Yes,", "CLR for No"});
  }
}

// The catalogue listed again (the cursor row kept where it still is) and drawn afresh.
void relistAndShow(fp::FlightId select = fp::FP_NONE) {
  PlanListFlights(select);
  PlanShowCatalogue();
}

// ---------------------------------------------------------------- comment editor

void commentKey(uint8_t key) {
  PlanPageState& d = P();
  char* t = d.commentText;
  uint8_t& c = d.commentCursor;
  if (IsSmallKnobLeft(key) || IsSmallKnobRight(key)) {
    // The field holds the characters the knob steps through; the end of the text is a blank.
    if (t[c] < ' ' || t[c] > 'Z') {
      // At the end of the text the terminator is moved one place on before the blank overwrites
      // it. The cursor can reach kCommentChars - 1, so the buffer needs at least kCommentChars + 1
      // bytes.
      if (t[c] == 0) t[c + 1] = 0;
      t[c] = ' ';
    }
    rt::CycleEditChar(t, IsSmallKnobLeft(key) ? 1 : 0, c);
  } else if (IsLargeKnobRight(key)) {
    // The cursor stops at the last character place. Stepping past the text adds a blank there, so
    // moving right lengthens the comment by one character at a time.
    if (c < kCommentChars - 1) ++c;
    if (t[c] < ' ' || t[c] > 'Z') {
      if (t[c] == 0) t[c + 1] = 0;
      t[c] = ' ';
    }
  } else if (IsLargeKnobLeft(key)) {
    if (c > 0) --c;
  } else if (key == ui::KEY_ENTER) {
    const fp::FlightId id = PlanCursorId();
    bool blank = true;
    // A comment of blanks only is stored as empty, because drawRow gives a second line to each
    // comment that has a first character.
    for (const char* p = t; *p; ++p) blank = blank && *p == ' ';
    if (blank) t[0] = 0;
    // The comment is set in the plan before the plan is saved and sent, so that both carry the new
    // text.
    fp::FpLibSetComment(id, t);
    PlanSendComment(id, t);
    fp::FpSaveLib(id);
    PlanSendByte(rt::HRZ_IN_FLIGHT, rt::kHrzcomProcess, id);
    d.prompt = PP_NONE;
    relistAndShow(id);
    return;
  } else if (key == ui::KEY_CLR) {
    // CLR empties the field to a single blank and stays in the editor; it does not cancel the
    // edit.
    t[0] = ' ';
    t[1] = 0;
    c = 0;
  } else {
    return;
  }
  PlanDrawCommentEditor();
}

// ---------------------------------------------------------------- drawing

// A row's name and comment lines: false when they would end below the context.
bool drawRow(gfx::DrawContext* ctx, const fp::FlightListRow& r, bool selected, int* y) {
  gfx::TextStyle s = selected ? style(8, 11) : style(2, 7);
  const int h = gfx::FontHeight(&s);
  const int lines = r.comment[0] ? 2 : 1;
  // The height of the whole row is tested before anything is drawn, so a name is not left without
  // its comment at the bottom edge.
  if (*y + lines * h > kBottom) return false;
  gfx::DrawString(ctx, kRowX, *y, r.name, &s);
  *y += h;
  if (lines == 2) {
    s = selected ? style(8, 11) : style(2, 7);
    gfx::DrawString(ctx, kCommentX, *y, r.comment, &s);
    *y += h;
  }
  return true;
}

void drawMark(gfx::DrawContext* ctx, int y, uint8_t glyph) {
  gfx::TextStyle s = P().text;
  gfx::DrawChar(ctx, kMarkX, y, glyph, &s);
}

}  // namespace

// ---------------------------------------------------------------- interfaces

void PlanDrawCatalogue(const fp::FlightListRow* rows, uint8_t count, gfx::DrawContext* ctx, uint8_t cursor) {
  PlanPageState& d = P();
  gfx::CtxClear(ctx, 3);
  for (uint8_t slot = 1; slot <= 3; ++slot) PlanSoftKeyBlank(slot);
  if (d.dbValid) PlanSoftKey(4, ui::KEY_NEW, 0, "NEW");
  else PlanSoftKeyBlank(4);

  int y = kTop;
  int first = 0;  // the first library row
  // This relies on the order of the list: the Active, Modified and Remote rows stand before the
  // library rows. They are drawn on every pass and do not scroll.
  while (first < count && rows[first].kind != KIND_LIBRARY) {
    drawRow(ctx, rows[first], first == cursor, &y);
    ++first;
  }
  // Without a database the message takes the place of the library part. The menu must still be set
  // before leaving, since the rows above remain usable.
  if (!d.dbValid) {
    gfx::TextStyle s = style(2, 31, gfx::TS_CENTRE_X);
    const char* lines[] = {"Library Flight", "Plans unavailable", "due to", "Missing or Invalid", "Database"};
    for (int i = 0; i < 5; ++i) {
      gfx::TextStyle line = s;
      gfx::DrawString(ctx, 88, 50 + 20 * i, lines[i], &line);
    }
    PlanCatalogueMenu();
    return;
  }
  const int ruleY = y + 1;
  gfx::DrawLine(ctx, kRowX, ruleY, ctx->width - 1, ruleY, d.rule);
  y += kRuleSpace;
  int start = first;
  // The fixed rows count towards the four. With 2 of them and the cursor on row 5, the library
  // starts at 5 - 3 + 2 = 4, so the screen shows rows 0, 1, 4 and 5 and the cursor stands fourth.
  // Up to cursor row 2 the library starts at its first row.
  if (cursor > kRowsBeforeCursor - 1) start = cursor - kRowsBeforeCursor + first;
  if (start < first) start = first;
  if (start > first) drawMark(ctx, ruleY, kGlyphMoreAbove);
  for (int i = start; i < count; ++i) {
    // The first row that does not fit ends the drawing, and the lower mark shows that more follow.
    if (!drawRow(ctx, rows[i], i == cursor, &y)) {
      drawMark(ctx, kMoreBelowY, kGlyphMoreBelow);
      break;
    }
  }
  PlanCatalogueMenu();
}

void PlanCatalogueMenu() {
  PlanPageState& d = P();
  const fp::FlightListRow* r = cursorRow();
  const uint32_t kind = r ? r->kind : KIND_ACTIVE;
  const char* save = d.dbValid ? "Save" : "";
  switch (kind) {
    case KIND_ACTIVE:
      // Blank labels match keys that do nothing: X-Link while it is not available, and the
      // reversal of an empty plan. With no row under the cursor the Active plan's labels are
      // shown.
      ui::MenuSet(kMenuColour, "View", d.xlinkAvailable ? "X-Link" : "", r && r->activeEmpty ? "" : "Rvrse", save,
                  "Edit");
      // Labels count from 0, so item 1 is X-Link.
      if (d.xlinkAvailable && d.xlinkOn) ui::MenuSetItemFlag(1, 1);
      break;
    case KIND_MODIFIED:
      ui::MenuSet(kMenuColour, "", "Exec", "", save, "Edit");
      break;
    case KIND_REMOTE:
      ui::MenuSet(kMenuColour, "View", "Exec", "", save, "");
      break;
    default:
      ui::MenuSet(kMenuColour, "", "Exec", "Cmnt", "Copy", "Edit");
      break;
  }
  ui::MenuShow();
}

void PlanCatalogueKnob(uint8_t key) {
  PlanPageState& d = P();
  if (IsLargeKnobRight(key)) {
    // The sum is compared as an int, so neither a count of 0 nor a cursor of 255 can wrap. The
    // cursor stops at both ends of the list.
    if (d.cursor + 1 < d.rowCount) ++d.cursor;
  } else if (IsLargeKnobLeft(key)) {
    if (d.cursor > 0) --d.cursor;
  } else {
    return;
  }
  PlanRedrawCatalogue();
}

void PlanClampCatalogueCursor() {
  PlanPageState& d = P();
  // The empty list needs its own case: rowCount - 1 would be -1, and the cast to uint8_t would
  // turn it into 255.
  if (d.rowCount == 0) d.cursor = 0;
  else if (d.cursor > d.rowCount - 1) d.cursor = static_cast<uint8_t>(d.rowCount - 1);
}

void PlanRedrawCatalogue() {
  PlanPageState& d = P();
  PlanDrawCatalogue(d.rows, d.rowCount, d.ctx, d.cursor);
  // PlanDrawCatalogue only draws, so a caller has to swap the context to make the picture visible.
  gfx::CtxSwap(d.ctx);
}

void PlanDrawCommentEditor() {
  PlanPageState& d = P();
  gfx::DrawContext* ctx = d.ctx;
  gfx::CtxRestore(ctx);
  gfx::CtxFillRect(ctx, 3, 58, 165, 106, gfx::DrawStyle{gfx::kModeSolid, 1, 3, 0});
  gfx::CtxFillRect(ctx, 3, 58, 165, 86, gfx::DrawStyle{0, 2, 7, 0});
  gfx::TextStyle s = style(5, 39, gfx::TS_CENTRE_X);
  gfx::DrawString(ctx, 88, 63, "Comment For:", &s);
  const fp::FlightListRow* r = cursorRow();
  s = style(5, 11, gfx::TS_CENTRE_X);
  gfx::DrawString(ctx, 88, 83, r ? r->name : "", &s);
  // One character to each 10-pixel cell, so that the cursor's box lies on its character.
  const int len = static_cast<int>(std::strlen(d.commentText));
  for (int i = 0; i < len; ++i) {
    gfx::TextStyle cell = style(5, 7, i == d.commentCursor ? gfx::TS_BOX : 0);
    gfx::DrawChar(ctx, 6 + 10 * i, 101, static_cast<unsigned char>(d.commentText[i]), &cell);
  }
  // A cursor at or past the end has no character to frame, so a boxed blank is drawn in its cell.
  // With the text AB and the cursor at 2, it stands at x = 26.
  if (d.commentCursor >= len) {
    gfx::TextStyle cell = style(5, 7, gfx::TS_BOX);
    gfx::DrawChar(ctx, 6 + 10 * d.commentCursor, 101, ' ', &cell);
  }
  s = style(5, 39, gfx::TS_CENTRE_X);
  gfx::DrawString(ctx, 84, 121, "ENTER to Accept", &s);
  gfx::CtxSwap(ctx);
}

void PlanCatalogueKey(uint8_t key) {
  switch (key) {
    case ui::KEY_LARGE_CCW: case ui::KEY_LARGE_CW: case ui::KEY_LARGE_CCW5: case ui::KEY_LARGE_CW5:
      PlanCatalogueKnob(key);
      break;
    case ui::KEY_LINE1: case ui::KEY_LINE2: case ui::KEY_LINE3: case ui::KEY_LINE4: case ui::KEY_LINE5:
      lineKey(key);
      break;
    case ui::KEY_CLR:
      clearKey();
      break;
    case ui::KEY_NEW:
      if (P().dbValid) newPlan();
      break;
    default:
      break;
  }
}

void PlanPromptKey(uint8_t key) {
  PlanPageState& d = P();
  // The comment editor comes first because it gives ENTER and CLR meanings of its own.
  if (d.prompt == PP_COMMENT) {
    commentKey(key);
    return;
  }
  if (key == ui::KEY_CLR) {
    // The plan in question is already in the library when the duplicate prompt appears. Answering
    // No must therefore delete it, while for the other prompts closing is enough.
    if (d.prompt == PP_DUPLICATE) {
      const fp::FlightId id = d.planUnderWork;
      PlanCloseConfirm();
      fp::FpLibDelete(id);
      PlanSendByte(rt::HRZ_IN_DELETED, rt::kHrzcomProcess, id);
      relistAndShow();
    } else {
      close();
    }
    return;
  }
  if (key != ui::KEY_ENTER) return;
  const uint8_t prompt = d.prompt;
  switch (prompt) {
    case PP_DUPLICATE: {
      // The id is copied out before the prompt is closed and the list is built again.
      const fp::FlightId id = d.planUnderWork;
      PlanCloseConfirm();
      fp::FpSaveLib(id);
      PlanSendByte(rt::HRZ_IN_FLIGHT, rt::kHrzcomProcess, id);
      // The number PlanNumberDuplicate chose is sent now, as it was not reported while the numbers
      // were being tried.
      PlanSendComment(id, d.dupText);
      relistAndShow(id);
      break;
    }
    case PP_DELETE_LIB: {
      // The plan to delete is the one under the cursor, so its id is read before the list is
      // rebuilt and the cursor's row can change.
      const fp::FlightId id = PlanCursorId();
      PlanCloseConfirm();
      fp::FpLibDelete(id);
      PlanSendByte(rt::HRZ_IN_DELETED, rt::kHrzcomProcess, id);
      relistAndShow();
      break;
    }
    case PP_REPLACE_MOD:
      PlanCloseConfirm();
      // The pending Modified plan is replaced only here, after ENTER. From this point the steps
      // are those of editActive().
      fp::FpActToMod();
      PlanListFlights(fp::FP_MOD);
      PlanOpenEditor(false);
      break;
    case PP_CLEAR_ACT:
      PlanCloseConfirm();
      fp::FpClearAct();
      // A Modified plan made from the Active plan goes with it; a recovered plan stays offered.
      if (!fp::FpOfferedPending()) fp::FpClearMod();
      PlanSendByte(rt::HRZ_IN_DELETED, rt::kHrzcomProcess, fp::FP_ACT);
      relistAndShow();
      break;
    case PP_CLEAR_MOD:
      PlanCloseConfirm();
      fp::FpClearMod();
      relistAndShow();
      break;
    case PP_EXEC_MOD:
      PlanCloseConfirm();
      // Each of the three executions calls HrzComHoldRx before it changes the Active plan. Keep
      // that order when adding another.
      fp::HrzComHoldRx();
      fp::FpExecMod();
      PlanShowActivated();
      break;
    case PP_EXEC_LIB: {
      const fp::FlightId id = PlanCursorId();
      // As with deletion, the id comes from the cursor row and is read first, because
      // PlanShowActivated later moves the cursor to row 0.
      PlanCloseConfirm();
      fp::HrzComHoldRx();
      fp::FpActivateLib(id);
      PlanSendByte(rt::HRZ_IN_FLIGHT, rt::kHrzcomProcess, fp::FP_ACT);
      PlanShowActivated();
      break;
    }
    case PP_REVERSE:
      PlanCloseConfirm();
      fp::FpActToMod();
      fp::FpReverseMod();
      PlanListFlights(fp::FP_MOD);
      PlanOpenEditor(false);
      break;
    case PP_EXEC_REM:
      PlanCloseConfirm();
      fp::HrzComHoldRx();
      fp::FpActivateRem();
      PlanShowActivated();
      break;
    default:  // 12 and 13 take CLR only
      break;
  }
}

bool PlanClaim() {
  // On false the refusal is already on screen, and the caller must stop without touching a plan.
  // On true the cross-link process has been told that an edit is under way, and close() or
  // PlanShowActivated reports its end.
  if (P().remoteEditing) {
    show(PP_REMOTE_EDIT, {"Remote FP Edit", "in progress.", "", "CLR to continue"});
    return false;
  }
  PlanSendEditing(1);
  return true;
}

void PlanAskReplaceModified() {
  show(PP_REPLACE_MOD, {"Replace Modified", "with Active?", "", "ENTER for Yes,", "CLR for No"});
}

// The rebuild of the Remote plan runs before the prompt is shown, and its result decides whether
// the lines about the missing active leg appear.
void PlanAskActivateRemote() { promptReplaceActive(PP_EXEC_REM, "with Remote?", fp::FpRemRebuild()); }

// After every execution: the catalogue's cursor on the Active plan, which the plan view shows.
void PlanShowActivated() {
  // The cursor is set before the list is built without a selection, so it stays on row 0.
  P().cursor = 0;
  PlanListFlights(fp::FP_NONE);
  PlanShowView(fp::FP_ACT);
  // The new Active plan is sent first and the end of the edit reported after it.
  PlanSendByte(rt::HRZ_IN_FLIGHT, rt::kHrzcomProcess, fp::FP_ACT);
  PlanSendEditing(0);
}

void PlanDropPrompt() {
  PlanPageState& d = P();
  // Dropping the duplicate prompt counts as No: the plan already stored is deleted and the
  // deletion reported, as for CLR. Nothing is drawn here, and other prompts are just forgotten.
  if (d.prompt == PP_DUPLICATE) {
    fp::FpLibDelete(d.planUnderWork);
    PlanSendByte(rt::HRZ_IN_DELETED, rt::kHrzcomProcess, d.planUnderWork);
    PlanListFlights(fp::FP_NONE);
  }
  d.prompt = PP_NONE;
}

void PlanNumberDuplicate(fp::FlightId id, bool tellCrossLink) {
  PlanPageState& d = P();
  // Numbering starts at 2. If plans of this name already carry the comments 2 and 3, the loop
  // tries both and stops at 4.
  d.dupCounter = 2;
  for (;;) {
    std::snprintf(d.dupText, sizeof d.dupText, "%d", d.dupCounter);
    fp::FpLibSetComment(id, d.dupText);
    if (tellCrossLink) PlanSendComment(id, d.dupText);
    // The limit of 255 ends the loop even if the plan is still a duplicate, and the last number
    // then stays as its comment.
    if (!fp::FpLibIsDuplicate(id) || d.dupCounter == 255) break;
    ++d.dupCounter;
  }
}

}  // namespace planning
