// The checklists page process: list selection (mode 0), editing the current list (mode 1) and
// running it (mode 2), the knob rules of each, and the page's drawing.
#include "pages/p_chklst.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "graphics/lines.h"
#include "graphics/text.h"
#include "runtime/port/hw.h"
#include "runtime/process_ids.h"
#include "runtime/util.h"
#include "ui/menu.h"
#include "ui/p_key.h"
#include "ui/p_ui_mai.h"
#include "ui/soft_key_request.h"

namespace pages {

namespace {

constexpr const char* kSource = "p_chklst";
// Mode numbers that leavePage sends to the main UI process when the DTO or INFO key closes the
// page.
constexpr uint8_t kModeDirect = 12, kModeInfo = 14;
constexpr uint8_t kPageColour = 3, kTitleColour = 47, kTextColour = 7, kCurrentColour = 11;
constexpr uint8_t kTitleFont = 5, kTextFont = 5;
constexpr int kFirstRowY = 25, kNameStep = 20, kItemStep = 19, kActionStep = 25;
// kEditRows counts single entries, an item and its action being two, so eight entries are four
// checklist rows. kRunRows counts whole rows.
constexpr int kEditRows = 8, kRunRows = 4, kMaxEntry = 100;

rt::SdlProcess proc;
ChklstPageState* page = nullptr;

// Creates the state on first use, so callers never see null. clearData and ChklstPageReset delete
// the object, so a reference taken from here must not be kept across either of them.
ChklstPageState& P() {
  if (!page) page = new ChklstPageState{};
  return *page;
}

bool hasList(const ChklstPageState& p) { return p.store.count > 0; }
// The clamp keeps the index inside the array even when there are no lists. The result may then be
// an unused slot, which is why callers that need a real list test hasList first.
ChkList& currentList(ChklstPageState& p) { return p.store.list[std::clamp(p.current, 0, kChkListRoom - 1)]; }

gfx::TextStyle style(uint8_t font, uint8_t colour, uint32_t flags = 0) {
  gfx::TextStyle s;
  s.font = font;
  s.colour = colour;
  s.flags = flags;
  return s;
}

// The row the cursor appended past the end of the list being edited, while nothing fills it.
bool emptyPendingRow(ChklstPageState& p) {
  // The text test is needed besides the flag: on a list with count 0 the knob writes a phrase into
  // row 0 first and appends the row afterwards, so a pending row can already hold text.
  if (p.mode != CM_EDIT || !p.pendingRow) return false;
  const ChkList& list = currentList(p);
  const int last = list.count - 1;
  return last >= 0 && list.item[last][0] == '\0' && list.action[last][0] == '\0';
}

// The lists are written without an empty row the cursor appended: it is no row of the pilot's.
void save() {
  ChklstPageState& p = P();
  if (!emptyPendingRow(p)) {
    ChkStoreSave(p.store);
    return;
  }
  // The row is dropped from a heap copy only. The live store keeps it, so the cursor can stay on
  // the row and the pilot can still fill it after a save.
  auto written = std::make_unique<ChkStore>(p.store);
  ChkDropLastRow(&written->list[std::clamp(p.current, 0, kChkListRoom - 1)], false);
  ChkStoreSave(*written);
}

// ---------------------------------------------------------------- soft keys
void softKey(uint8_t slot, uint8_t key, uint8_t state, const char* label) {
  ui::SendSoftKeyRequest(P().self, slot, key, state, label);
}
void blankSoftKey(uint8_t slot) { softKey(slot, ui::KEY_NONE, 3, ""); }

// The labels depend on the mode and on the moving flag, so code that changes either calls this
// again; otherwise the keys would still show the previous mode's functions.
void softKeys() {
  const ChklstPageState& p = P();
  switch (p.mode) {
    case CM_SELECT:
      softKey(1, ui::KEY_EDIT, 0, "EDIT");
      softKey(2, ui::KEY_NEW, 0, "NEW");
      softKey(3, ui::KEY_MOV, p.moving ? 1 : 0, "MOV");
      blankSoftKey(4);
      break;
    case CM_EDIT:
      softKey(1, ui::KEY_LIST, 0, "LIST");
      softKey(2, ui::KEY_INS, 0, "INS");
      blankSoftKey(3);
      blankSoftKey(4);
      break;
    default:
      softKey(1, ui::KEY_LIST, 0, "LIST");
      softKey(2, ui::KEY_RST, 0, "RST");
      blankSoftKey(3);
      softKey(4, ui::KEY_CHCK, 0, "CHCK");
      break;
  }
}

// ---------------------------------------------------------------- drawing
void drawTitle(gfx::DrawContext* ctx, int x, const char* text) {
  gfx::TextStyle s = style(kTitleFont, kTitleColour, gfx::TS_CENTRE_X);
  gfx::DrawString(ctx, x, 2, text, &s);
  gfx::DrawLine(ctx, 5, 20, 215, 20, gfx::DrawStyle{0, 1, kTextColour, 0});
}

void drawSelection(ChklstPageState& p, gfx::DrawContext* ctx) {
  drawTitle(ctx, 110, "CHECKLISTS");
  int y = kFirstRowY;
  // The list under the cursor is drawn as an edit field while its name is edited, and gets a
  // leading bar while it is being moved.
  for (int l = 0; l < p.store.count; ++l, y += kNameStep) {
    const bool current = l == p.current;
    if (current && p.editing) {
      ui::DrawEditField(ctx, 2, y, p.store.list[l].name, 1, p.cursor);
      continue;
    }
    gfx::TextStyle s = style(kTextFont, current ? kCurrentColour : kTextColour);
    char line[kChkTextBytes + 2];
    std::snprintf(line, sizeof line, "%s%s", current && p.moving ? "|" : "", p.store.list[l].name);
    gfx::DrawString(ctx, 2, y, line, &s);
  }
}

void drawEditing(ChklstPageState& p, gfx::DrawContext* ctx) {
  ChkList& list = currentList(p);
  drawTitle(ctx, 108, list.name);
  gfx::TextStyle label = style(kTextFont, kTextColour);
  gfx::DrawString(ctx, 10, 198, "EDITING", &label);
  const int c = p.entry;
  int y = kFirstRowY;
  // Entries number items and actions alternately: row r has its item at 2r and its action at 2r +
  // 1. Three rows end at entry 5; an empty list gives -1 and the loop draws nothing.
  const int last = 2 * list.count - 1;
  // Starts on the item of the row before the cursor's, so a row is never split at the top. Cursor
  // 4 and cursor 5 both start at entry 2; cursor 1 gives -2, which becomes 0.
  for (int e = std::max(0, c - 2 - (c & 1)), shown = 0; shown < kEditRows && e <= last; ++e, ++shown) {
    const bool here = e == c;
    const int editing = here && p.editing ? 1 : 0;
    if ((e & 1) == 0) {
      gfx::TextStyle s = style(kTextFont, here ? kCurrentColour : kTextColour);
      ui::DrawNumberedEntry(ctx, y, e, list.item[e / 2], editing, p.cursor, &s);
      y += kItemStep;
    } else {
      gfx::TextStyle s = style(kTextFont, here ? kCurrentColour : kTextColour, gfx::TS_RIGHT_X);
      ui::DrawBarEntry(ctx, y, list.action[e / 2], editing, p.cursor, &s);
      y += kActionStep;
    }
  }
}

void drawRunning(ChklstPageState& p, gfx::DrawContext* ctx) {
  ChkList& list = currentList(p);
  drawTitle(ctx, 110, list.name);
  // Keeps the row just completed visible above the current one. At position 0 there is none, so
  // drawing starts at row 0.
  const int first = std::max(0, list.position - 1);
  int y = kFirstRowY;
  for (int r = first; r < first + kRunRows && r < list.count; ++r) {
    const uint8_t colour = r == list.position ? kCurrentColour : kTextColour;
    gfx::TextStyle s = style(kTextFont, colour);
    char line[64];
    std::snprintf(line, sizeof line, "%d. %s", r + 1, list.item[r]);
    gfx::DrawString(ctx, 2, y, line, &s);
    y += kItemStep;
    gfx::TextStyle a = style(kTextFont, colour, gfx::TS_RIGHT_X);
    std::snprintf(line, sizeof line, "|%s", list.action[r]);
    gfx::DrawString(ctx, 218, y, line, &a);
    y += kActionStep;
  }
  // The closing line needs a free row slot on the screen. With 5 rows, position 2 shows rows 1 to
  // 4 and no closing line; position 3 shows rows 2 to 4 and the line under them. It is highlighted
  // once position equals count.
  if (list.count < first + kRunRows) {
    gfx::TextStyle s =
        style(kTextFont, list.position == list.count ? kCurrentColour : kTextColour, gfx::TS_CENTRE_X);
    gfx::DrawString(ctx, 110, y + 5, ">CHECKLIST COMPLETE<", &s);
  }
}

// ---------------------------------------------------------------- mode 1 helpers
bool onItem(const ChklstPageState& p) { return (p.entry & 1) == 0; }
// Returns a pointer into the store itself, so the knob, the phrase browser and CLR change the list
// directly, without a copy back. An even entry selects the item, an odd one the action.
char* entryText(ChklstPageState& p) {
  ChkList& list = currentList(p);
  const int row = std::clamp(p.entry / 2, 0, kChkItemRoom - 1);
  return onItem(p) ? list.item[row] : list.action[row];
}

// Deletes the row under the entry cursor (CLR on an empty item).
void deleteRow(ChklstPageState& p) {
  ChkList& list = currentList(p);
  // The row must be taken before the entry cursor is moved below.
  const int row = p.entry / 2;
  if (list.count >= 2 && row == list.count - 1) {
    // The last row vanishes under the cursor, so the cursor goes to the item of the row above:
    // from entry 8 or 9 (row 4) to entry 6 (row 3). A sole row skips this branch, as there is no
    // row above it.
    p.entry -= onItem(p) ? 2 : 3;
    if (p.pendingRow) {
      p.pendingRow = 0;
      ChkDropLastRow(&list, true);
    } else {
      ChkDropLastRow(&list, false);
    }
    return;
  }
  ChkDeleteRow(&list, row);
}

// The pending row is taken away again (count - 1).
void dropPendingRow(ChklstPageState& p) {
  if (!p.pendingRow) return;
  p.pendingRow = 0;
  ChkDropLastRow(&currentList(p), true);
}

// Puts the next or previous standard phrase into the entry, replacing its text. Items and actions
// have separate phrase tables and remember separate indices.
void browse(ChklstPageState& p, bool forward) {
  const bool item = onItem(p);
  int& index = item ? p.itemPhrase : p.actionPhrase;
  const int n = item ? kChkItemPhrases : kChkActionPhrases;
  // The first step after the cursor has moved starts at the first phrase going forward or at the
  // last going back; later steps continue from there.
  if (!p.browsing) {
    index = forward ? 0 : n - 1;
    p.browsing = 1;
  } else {
    // Adding n - 1 modulo n steps back without going negative: with n = 10, index 0 becomes 9.
    index = (index + (forward ? 1 : n - 1)) % n;
  }
  ChkSetText(entryText(p), item ? kChkItemPhrase[index] : kChkActionPhrase[index]);
}

// ---------------------------------------------------------------- knob
void knob(ChklstPageState& p, uint8_t key) {
  // Relies on the small-knob key codes being contiguous, from KEY_SMALL_CCW to KEY_SMALL_CW5.
  const bool turn = key >= ui::KEY_SMALL_CCW && key <= ui::KEY_SMALL_CW5;
  // The CW5 codes count as one step forward, the same as the plain ones.
  const bool forward = key == ui::KEY_LARGE_CW || key == ui::KEY_LARGE_CW5 || key == ui::KEY_SMALL_CW || key == ui::KEY_SMALL_CW5;
  if (p.mode == CM_RUN) return;
  if (p.mode == CM_SELECT) {
    if (p.editing) {
      if (turn)
        ui::EditCycleChar(p.cursor, forward ? 0 : 1, 1, currentList(p).name);
      else
        p.cursor = std::clamp(p.cursor + (forward ? 1 : -1), 0, kChkNameCells - 1);
    } else if (p.moving) {
      // This may be -1 or the list count, as no range check is made here. The highlight follows
      // the list only when ChkSwapLists reports success.
      const int other = p.current + (forward ? 1 : -1);
      if (ChkSwapLists(&p.store, p.current, other)) p.current = other;
    } else if (hasList(p)) {
      // std::clamp needs its upper bound not below its lower one, hence the hasList test: with no
      // lists the upper bound would be -1.
      p.current = std::clamp(p.current + (forward ? 1 : -1), 0, p.store.count - 1);
    }
    return;
  }
  // Mode 1.
  ChkList& list = currentList(p);
  if (p.editing) {
    if (turn)
      ui::EditCycleChar(p.cursor, forward ? 0 : 1, onItem(p) ? 1 : 0, entryText(p));
    else
      p.cursor = std::clamp(p.cursor + (forward ? 1 : -1), 0, kChkEntryCells - 1);
    // Knob input while editing turns an appended row into an ordinary one, so moving the cursor
    // back no longer removes it.
    p.pendingRow = 0;
    return;
  }
  if (turn) {
    if (p.entry >= 0 && p.entry / 2 < kChkItemRoom) browse(p, forward);
    p.pendingRow = 0;
  } else if (forward) {
    p.browsing = 0;
    p.entry = std::min(p.entry + 1, kMaxEntry);
  } else {
    p.browsing = 0;
    --p.entry;
    // Stepping back off the appended row removes it. With 4 rows its entries are 6 and 7, so
    // reaching entry 5 drops it.
    if (p.pendingRow && p.entry < 2 * (list.count - 1)) dropPendingRow(p);
  }
  // Must come before the end test: a step back from entry 0 gives -1, which would pass as inside
  // an empty list.
  p.entry = std::max(p.entry, 0);
  // Moving past the last action appends a row. With 3 rows, a step from 5 to 6 raises the count to
  // 4 and lands on the new item. Going on to 8 while that row is still pending is undone to 7, so
  // only one pending row exists at a time. On an empty list entry 0 is already past the end, so
  // the first knob step adds row 0.
  if (p.entry > 2 * list.count - 1) {
    if (list.count < kChkMaxItems && !p.pendingRow) {
      ++list.count;
      p.pendingRow = 1;
      p.itemPhrase = p.actionPhrase = 0;
    } else if (p.pendingRow) {
      --p.entry;
    } else {
      // A full list: the cursor stays on its last entry (a row past the fiftieth is no row).
      p.entry = 2 * list.count - 1;
    }
  }
}

// ---------------------------------------------------------------- keys
void enterSelection(ChklstPageState& p) {
  p.mode = CM_SELECT;
  p.editing = 0;
}

void check(ChklstPageState& p) {
  ChkList& list = currentList(p);
  // Position counts completed rows. A list of 3 goes 1, 2, 3, where 3 highlights the closing line;
  // the next press makes 4, which resets the position and returns to the selection.
  if (++list.position > list.count) {
    list.position = 0;
    enterSelection(p);
    softKeys();
  }
}

void clearKey(ChklstPageState& p) {
  if (p.mode == CM_SELECT) {
    if (!p.editing) {
      if (hasList(p)) {
        p.moving = 0;
        // Outside name editing, CLR deletes the whole highlighted list. The highlight returns to
        // the first list, so the index cannot point past the shortened store.
        ChkDeleteList(&p.store, p.current);
        p.current = 0;
        softKeys();
      }
    } else {
      ui::EditBlankChar(p.cursor, currentList(p).name);
    }
    // Blanking and then stepping left makes CLR work as a backspace.
    p.cursor = std::max(p.cursor - 1, 0);
    ChklstDraw();
    save();
    return;
  }
  if (p.mode == CM_EDIT) {
    if (!p.editing) {
      char* text = entryText(p);
      // Deleting a row takes two presses: the first empties the item, the second finds it empty
      // and removes the row. On an action, CLR only empties the text.
      if (onItem(p) && text[0] == '\0')
        deleteRow(p);
      else
        text[0] = '\0';
      // The text is gone, so the next small-knob turn starts the phrase table afresh.
      p.browsing = 0;
    } else {
      ui::EditBlankChar(p.cursor, entryText(p));
    }
    p.cursor = std::max(p.cursor - 1, 0);
    ChklstDraw();
  }
}

// Saves, releases the shared drawing context and hides the page; requestMode 0 sends no page
// request. Mode, cursor and current list are kept, so the next showPage resumes where the pilot
// left off.
void leavePage(uint8_t requestMode) {
  ChklstPageState& p = P();
  save();
  if (p.ctx) gfx::CtxSharedUnlock(p.ctx);
  // A null context turns ChklstDraw into a no-op while the page is hidden.
  p.ctx = nullptr;
  if (requestMode) rt::g2s_send_u8(ui::UIM_PAGE_REQUEST, p.self, rt::kUiMainProcess, requestMode);
  p.state = CS_HIDDEN;
}

void showPage() {
  ChklstPageState& p = P();
  // The context must be locked before ChklstDraw is called, or nothing would be drawn.
  softKeys();
  p.ctx = gfx::CtxSharedLock(100, 0, 220, 217);
  ui::MenuHide();
  p.state = CS_SHOWN;
  ChklstDraw();
}

rt::Outcome chklstTransition(rt::SdlProcess& sp, uint8_t* sig) {
  ChklstPageState& p = P();
  // Refreshed on each signal, because soft-key and page requests are sent with this process as
  // their sender.
  p.self = sp.self;
  const uint32_t n = rt::sigNumber(sig);
  // The size test makes sure a byte follows the signal header before the key is read from sig[10].
  const bool isKey = n == CKS_KEY && rt::g2s_size(sig) >= rt::kSignalHeader + 1;
  switch (p.state) {
    case CS_CREATED:
      if (n != CKS_START) return rt::Outcome::Discarded;
      ChkStoreLoad(&p.store);
      p.current = 0;
      p.mode = CM_SELECT;
      p.moving = p.editing = 0;
      p.state = CS_HIDDEN;
      return rt::Outcome::Consumed;
    case CS_HIDDEN:
      // While hidden, key signals are consumed but only KEY_CHK has an effect.
      if (isKey && sig[10] == ui::KEY_CHK) showPage();
      return isKey ? rt::Outcome::Consumed : rt::Outcome::Discarded;
    case CS_SHOWN:
      if (!isKey) return rt::Outcome::Discarded;
      ChklstOnKey(sig[10]);
      return rt::Outcome::Consumed;
    default:
      rt::dbgTrace(2, "F000", kSource, __LINE__, "Unexpected ANSWER.");
      return rt::Outcome::Discarded;
  }
}

void clearData() {
  delete page;
  page = new ChklstPageState{};
}

}  // namespace

void ChklstDraw() {
  ChklstPageState& p = P();
  gfx::DrawContext* ctx = p.ctx;
  if (!ctx) return;
  gfx::CtxClear(ctx, kPageColour);
  if (p.mode == CM_SELECT)
    drawSelection(p, ctx);
  else if (p.mode == CM_EDIT)
    drawEditing(p, ctx);
  else
    drawRunning(p, ctx);
  gfx::CtxSwap(ctx);
  gfx::CtxShow(ctx);
}

void ChklstOnKey(uint8_t key) {
  ChklstPageState& p = P();
  switch (key) {
    case ui::KEY_CHK:
      softKeys();
      ChklstDraw();
      return;
    case ui::KEY_INFO:
      leavePage(kModeInfo);
      return;
    case ui::KEY_DTO:
      leavePage(kModeDirect);
      return;
    case ui::KEY_EDIT:
      if (!hasList(p)) return;
      p.moving = 0;
      p.mode = CM_EDIT;
      p.entry = 0;
      p.editing = 0;
      softKeys();
      ChklstDraw();
      return;
    case ui::KEY_NEW: {
      const int index = ChkNewList(&p.store);
      // A negative index means no list was created; the key is then ignored.
      if (index < 0) return;
      p.moving = 0;
      p.current = index;
      softKeys();
      ChklstDraw();
      save();
      return;
    }
    case ui::KEY_MOV:
      if (p.editing) return;
      p.moving = p.moving ? 0 : 1;
      // Swaps made while moving stay in memory until the move ends, by a second MOV or by ENTER,
      // and are then written once.
      if (!p.moving) save();
      softKeys();
      ChklstDraw();
      return;
    case ui::KEY_LIST:
      // A row the cursor appended goes if it is still empty; one with a phrase chosen in it (the
      // first row of a new list) stays.
      if (emptyPendingRow(p)) dropPendingRow(p);
      // Runs after the empty row is dropped and before the mode changes, because emptyPendingRow
      // only recognises a row in edit mode.
      if (p.mode == CM_EDIT) {
        p.pendingRow = 0;
        save();
      }
      p.browsing = 0;
      enterSelection(p);
      softKeys();
      ChklstDraw();
      return;
    case ui::KEY_INS:
      // Either half of a row selects it: entries 6 and 7 both insert at row 3.
      if (!hasList(p) || !ChkInsertRow(&currentList(p), p.entry / 2)) return;
      ChklstDraw();
      return;
    case ui::KEY_RST:
      currentList(p).position = 0;
      ChklstDraw();
      return;
    case ui::KEY_CHCK:
      if (!hasList(p)) return;
      check(p);
      ChklstDraw();
      return;
    case ui::KEY_CRSR:
      if (p.mode == CM_SELECT) {
        // Name editing and moving exclude each other: CRSR is ignored during a move, and MOV
        // during editing.
        if (p.moving || !hasList(p)) return;
        p.editing = p.editing ? 0 : 1;
        if (!p.editing) save();
      } else if (p.mode == CM_EDIT) {
        p.editing = p.editing ? 0 : 1;
      } else {
        return;
      }
      p.cursor = 0;
      ChklstDraw();
      return;
    case ui::KEY_ENTER:
      if (p.mode == CM_SELECT) {
        if (!p.editing && !p.moving) {
          // The position is not reset here, so a list left part-way resumes at the same row.
          if (hasList(p)) p.mode = CM_RUN;
        } else {
          p.editing = p.moving = 0;
          save();
        }
        softKeys();
        ChklstDraw();
      } else if (p.mode == CM_RUN) {
        check(p);
        ChklstDraw();
      } else if (p.editing) {
        save();
        p.editing = 0;
        ChklstDraw();
      }
      return;
    case ui::KEY_CLR:
      clearKey(p);
      return;
    default:
      break;
  }
  if (key >= ui::KEY_LARGE_CCW && key <= ui::KEY_SMALL_CW5) {
    knob(p, key);
    ChklstDraw();
    return;
  }
  // Of the remaining keys, only those that KeyClassTest marks as mode keys close the page; the
  // others are ignored.
  uint32_t modeKey = 0;
  rt::KeyClassTest(0, 0, key, &modeKey);
  if (modeKey) leavePage(0);
}

void ChklstProcCreate() {
  proc.name = "chklst";
  proc.type = kChklstType;
  proc.transition = chklstTransition;
  proc.clearData = clearData;
  rt::sdlProcessCreate(proc);
}

void ChklstProcMain() { rt::sdlProcessMain(proc); }

void ChklstPowerDown() {
  // Testing the pointer directly avoids creating a state through P() just to find nothing to save.
  if (!page || page->state != CS_SHOWN) return;
  // (save() leaves out an empty row the cursor appended; a pending row with a phrase in it, the
  // first phrase chosen on a new list's first row, stays.)
  save();
}

void ChklstPageReset() {
  // The save list must be freed before proc is overwritten, since the assignment loses the pointer
  // to it.
  rt::g2_save_free(&proc.saveList);
  proc = rt::SdlProcess{};
  delete page;
  page = nullptr;
}

ChklstPageState& ChklstPage() { return P(); }

}  // namespace pages
