/*
 * Keeps the shared on-screen menu and draws the confirmation box and editable text fields. The
 * menu lives in one state record: MenuSetOwner names the task that may change it, MenuSet fills
 * and draws it, and only MenuShow makes it visible, so an owner calls them in that order. These
 * calls run under one semaphore and drop requests from other tasks, while MenuGet and MenuPut copy
 * the state without either check. The box and the text field routines use none of this state and
 * work on their arguments alone.
 */
#include "ui/menu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "runtime/os.h"
#include "runtime/port/hw.h"
#include "runtime/task_table.h"

namespace ui {

namespace {

// Copying at most this many characters into a zeroed label leaves its last byte as the NUL.
constexpr int kMaxLabel = kMenuLabelBytes - 1;
constexpr int kLineChars = 41;
constexpr int kConfirmLines = 7;

struct MenuState {
  char owner[16] = {};
  char items[kMenuItems][kMenuLabelBytes] = {};
  uint8_t flags[kMenuItems] = {};
  uint8_t colour = 0;
  // Pixel width of the widest label. It serves as the field width of every label and sets the
  // column's left edge.
  uint32_t widest = 0;
};

MenuState menu;
uint32_t menuSem = 0;
bool menuSemMade = false;

// Holds the "MENU" semaphore for the duration of one menu call; the first call creates it.
class MenuLock {
 public:
  MenuLock() {
    if (!menuSemMade) {
      // The count of 1 lets one menu call in at a time.
      menuSem = rt::osSemCreate("MENU", 1, rt::OS_PRIORITY);
      menuSemMade = true;
    }
    // Waits until the semaphore is free. Code that holds a MenuLock must not call another menu
    // function that takes one, or it would wait for itself; the helpers above and below therefore
    // leave locking to their callers.
    rt::osSemObtain(menuSem, rt::OS_SUSPEND);
  }
  ~MenuLock() { rt::osSemRelease(menuSem); }
  MenuLock(const MenuLock&) = delete;
  MenuLock& operator=(const MenuLock&) = delete;
};

gfx::DrawContext* menuContext() { return gfx::CtxGet(gfx::CTX_RMENU); }

bool callerIsOwner() {
  char name[9];
  // The name is fetched afresh on each test. An empty one is refused before the comparison,
  // because the owner is also empty after a reset and a thread without a task name would otherwise
  // match it.
  MenuCallerName(name);
  return name[0] != '\0' && std::strcmp(name, menu.owner) == 0;
}

void copyLabel(char* dst, const char* src) {
  // Clearing all 15 bytes first ends a label cut at 14 characters and leaves nothing of a longer
  // earlier label behind. A null source gives an empty label.
  std::memset(dst, 0, kMenuLabelBytes);
  if (src) std::strncpy(dst, src, kMaxLabel);
}

gfx::TextStyle labelStyle(uint32_t flags) {
  gfx::TextStyle s;
  s.font = 2;
  s.colour = menu.colour;
  s.flags = flags;
  s.fieldWidth = static_cast<int32_t>(menu.widest);
  s.fieldHeight = 24;
  return s;
}

void drawMenu() {
  gfx::DrawContext* ctx = menuContext();
  if (!ctx || !ctx->draw) return;
  gfx::CtxClear(ctx, 0);
  for (int i = 0; i < kMenuItems; ++i) {
    // An empty label leaves a gap and the others do not move up, so item 2 stays at y = 10 + 40 *
    // 2 = 90.
    if (menu.items[i][0] == '\0') continue;
    // Any flag other than 1 or 2 draws as a normal item.
    const uint32_t flags = menu.flags[i] == 1 ? 0xC5u : menu.flags[i] == 2 ? 0x8C9u : 0xC9u;
    gfx::TextStyle style = labelStyle(flags);
    // With a widest label of 60 pixels, x is 110 - 60 - 4 = 46, so a wider label moves the whole
    // column to the left.
    gfx::DrawString(ctx, 110 - static_cast<int>(menu.widest) - 4, 10 + 40 * i, menu.items[i], &style);
  }
  gfx::CtxSwap(ctx);
}

// Keeps the font of the given style but drops its flags, since each cell is drawn as a separate
// character and drawCells adds the cursor box itself.
gfx::TextStyle cellStyle(const gfx::TextStyle* base) {
  gfx::TextStyle s = base ? *base : gfx::TextStyle{};
  if (!base) s.font = 5;
  s.colour = 7;
  s.flags = 0;
  return s;
}

// `cells` characters of the text (blanks past its end), one per cell, the cursor cell boxed.
void drawCells(gfx::DrawContext* ctx, int x, int y, const char* text, int cells, int cursor, gfx::TextStyle style) {
  const std::size_t len = text ? std::strlen(text) : 0;
  for (int i = 0; i < cells; ++i) {
    // The cast to unsigned char keeps codes above 127 from turning negative where char is signed.
    const int c = static_cast<std::size_t>(i) < len ? static_cast<unsigned char>(text[i]) : ' ';
    // A fresh copy for each cell keeps the cursor's box flag from spreading to the cells after it.
    gfx::TextStyle cell = style;
    if (i == cursor) cell.flags |= gfx::TS_BOX;
    x += gfx::DrawChar(ctx, x, y, c, &cell);
  }
}

}  // namespace

// ---------------------------------------------------------------- menu

void MenuCallerName(char* out) {
  out[0] = '\0';
  char name[9] = {};
  if (rt::taskName(rt::currentTaskId(), name)) {
    std::memcpy(out, name, 8);
    out[8] = '\0';
  }
}

// Points into the live state, so the text changes when the owner does.
const char* MenuOwner() { return menu.owner; }

void MenuSetOwner(uint32_t processType) {
  MenuLock lock;
  char name[9] = {};
  rt::taskName(rt::osTaskControlBlock(processType + 10), name);
  // Returning here leaves a menu on show untouched when its owner is set again.
  if (std::strcmp(name, menu.owner) == 0) return;
  // The old labels stay in the state, but the menu is hidden until the new owner calls MenuShow.
  gfx::CtxHide(menuContext());
  std::memset(menu.owner, 0, sizeof menu.owner);
  std::memcpy(menu.owner, name, 8);
}

void MenuSet(uint8_t colour, const char* item1, const char* item2, const char* item3, const char* item4,
             const char* item5) {
  MenuLock lock;
  // The test comes after the lock is taken, so the owner cannot change between the test and the
  // drawing.
  if (!callerIsOwner()) return;
  menu.colour = colour;
  const char* items[kMenuItems] = {item1, item2, item3, item4, item5};
  gfx::TextStyle measure = labelStyle(0);
  menu.widest = 0;
  for (int i = 0; i < kMenuItems; ++i) {
    copyLabel(menu.items[i], items[i]);
    // Measures the stored label, so characters cut off do not count towards the width.
    menu.widest = std::max(menu.widest, static_cast<uint32_t>(gfx::StringWidth(menu.items[i], &measure)));
    menu.flags[i] = 0;
  }
  drawMenu();
}

void MenuShow() {
  MenuLock lock;
  if (callerIsOwner()) gfx::CtxShow(menuContext());
}

void MenuHide() {
  MenuLock lock;
  char name[9];
  MenuCallerName(name);
  if (callerIsOwner() || std::strcmp(name, "ui_mai") == 0) gfx::CtxHide(menuContext());
}

void MenuSetItem(int index, const char* text) {
  MenuLock lock;
  if (index < 0 || index >= kMenuItems || !callerIsOwner()) return;
  // The width from the last MenuSet or MenuPut is kept, so changing one label does not shift the
  // column.
  copyLabel(menu.items[index], text);
  drawMenu();
}

void MenuSetItemFlag(int index, uint8_t flag) {
  MenuLock lock;
  if (index < 0 || index >= kMenuItems || !callerIsOwner()) return;
  menu.flags[index] = flag;
  drawMenu();
}

void MenuGet(MenuRecord* record) {
  if (!record) return;
  std::memcpy(record->items, menu.items, sizeof record->items);
  std::memcpy(record->flags, menu.flags, sizeof record->flags);
  record->colour = menu.colour;
  // Splits the width low byte first: 300 is 0x12C and becomes 0x2C, 0x01, 0, 0. MenuPut joins the
  // bytes the same way.
  for (int i = 0; i < 4; ++i) record->widest[i] = static_cast<uint8_t>(menu.widest >> (8 * i));
  const gfx::DrawContext* ctx = menuContext();
  record->shown = ctx && ctx->visible ? 1 : 0;
}

// The record carries no owner, so the present one stays in charge of the restored menu.
void MenuPut(const MenuRecord* record) {
  if (!record) return;
  // Goes through copyLabel so that each label ends in a NUL even if the record's does not.
  for (int i = 0; i < kMenuItems; ++i) copyLabel(menu.items[i], record->items[i]);
  std::memcpy(menu.flags, record->flags, sizeof menu.flags);
  menu.colour = record->colour;
  menu.widest = 0;
  for (int i = 0; i < 4; ++i) menu.widest |= static_cast<uint32_t>(record->widest[i]) << (8 * i);
  if (record->shown) drawMenu();
  gfx::DrawContext* ctx = menuContext();
  if (ctx) ctx->visible = record->shown;
}

// Call this only while no other menu call is running, since a live MenuLock would release a handle
// already set to 0. The next lock creates a new semaphore.
void MenuReset() {
  menu = MenuState{};
  menuSem = 0;
  menuSemMade = false;
}

// ---------------------------------------------------------------- confirmation box

void DrawConfirmBox(int, int signal, const char* line1, const char* line2, const char* line3, const char* line4,
                    const char* line5, const char* line6, const char* line7, int count) {
  const char* given[kConfirmLines] = {line1, line2, line3, line4, line5, line6, line7};
  // All seven pointers are tested whatever the count, so unused lines need an empty text and not a
  // null.
  for (const char* p : given)
    if (!p) return;
  char lines[kConfirmLines][kLineChars + 1] = {};
  const int shown = std::clamp(count, 0, kConfirmLines);
  for (int i = 0; i < shown; ++i) std::strncpy(lines[i], given[i], kLineChars);
  // Lines past the seventh are not copied, and not drawn either.
  if (count > kConfirmLines)
    rt::dbgTrace(2, "F01E", "q_drawco", __LINE__, "Unexpected ANSWER. signal %d line %d", signal, kConfirmLines + 1);

  gfx::DrawContext* ctx = gfx::CtxGet(gfx::CTX_CONFIRM);
  if (!ctx || !ctx->draw) return;
  gfx::CtxShow(ctx);
  gfx::CtxClear(ctx, 0);
  gfx::TextStyle style;
  style.font = 5;
  style.colour = 7;
  style.flags = gfx::TS_CENTRE_X;
  const int h = gfx::FontHeight(&style);
  // Lines are separated and bordered by gaps of 3 pixels. Three lines of height 16 give 3 * 16 + 4
  // * 3 = 60, a box of 62 and a top at (175 - 62) / 2 = 56; the first line is then drawn at 3 + 57
  // = 60.
  const int textHeight = shown * h + (shown + 1) * 3;
  const int boxHeight = textHeight + 2;
  const int top = (175 - boxHeight) / 2;
  gfx::LcdFillRect(ctx, 0, top, 198, boxHeight, 3);
  gfx::CtxFillRect(ctx, 0, top, 198, boxHeight, gfx::DrawStyle{0, 2, 11, 0});
  for (int i = 1; i <= shown; ++i) {
    gfx::TextStyle lineStyle = style;
    gfx::DrawString(ctx, 100, 3 * i + (i - 1) * h + (175 - textHeight) / 2, lines[i - 1], &lineStyle);
  }
  gfx::CtxSwap(ctx);
}

// ---------------------------------------------------------------- text entry

void EditCycleChar(int position, int down, int lowerCaseAllowed, char* text) {
  if (!text || position < 0) return;
  // Pads up to and including the position: "K" with position 2 becomes "K" and two blanks.
  std::size_t len = std::strlen(text);
  while (len < static_cast<std::size_t>(position) + 1) text[len++] = ' ';
  text[len] = '\0';
  char& c = text[position];
  const bool lower = lowerCaseAllowed != 0;
  // For characters inside the cycle, down exactly undoes up: 9 goes up to A, and A goes down to 9.
  // When lower case is not allowed, a lower case letter counts as outside the cycle and becomes A
  // whichever letter it was.
  if (!down) {
    if (c == ' ') c = '0';
    else if (c >= '0' && c < '9') ++c;
    else if (c == '9') c = 'A';
    else if (c >= 'A' && c < 'Z') ++c;
    else if (c == 'Z') c = lower ? 'a' : ' ';
    else if (lower && c >= 'a' && c < 'z') ++c;
    else if (lower && c == 'z') c = ' ';
    else c = 'A';
  } else {
    if (c == ' ') c = lower ? 'z' : 'Z';
    else if (c == '0') c = ' ';
    else if (c > '0' && c <= '9') --c;
    else if (c == 'A') c = '9';
    else if (c > 'A' && c <= 'Z') --c;
    else if (lower && c == 'a') c = 'Z';
    else if (lower && c > 'a' && c <= 'z') --c;
    else c = 'A';
  }
}

void EditBlankChar(int position, char* text) {
  if (!text || position < 0) return;
  // The text keeps its length; blanking the last character leaves a trailing blank.
  if (static_cast<std::size_t>(position) < std::strlen(text)) text[position] = ' ';
}

void DrawEditField(gfx::DrawContext* ctx, int x, int y, const char* text, int editing, int cursor) {
  gfx::TextStyle style;
  style.font = 5;
  style.colour = 7;
  // A cursor of -1 matches no cell, so no box is drawn when not editing.
  drawCells(ctx, x, y, text, 20, editing ? cursor : -1, style);
}

void DrawNumberedEntry(gfx::DrawContext* ctx, int y, int index, const char* text, int editing, int cursor,
                       const gfx::TextStyle* style) {
  gfx::TextStyle own = style ? *style : gfx::TextStyle{};
  char line[64];
  // Two successive indexes share a number: 0 and 1 give 1, 4 and 5 give 3.
  const int number = index / 2 + 1;
  if (editing) {
    std::snprintf(line, sizeof line, "%d.", number);
    gfx::TextStyle numberStyle = own;
    gfx::DrawString(ctx, 2, y, line, &numberStyle);
    // The cells start where the number ends, so they move right when it gains a digit.
    const int x = 2 + gfx::StringWidth(line, &own);
    drawCells(ctx, x, y, text, 19, cursor, cellStyle(&own));
  } else {
    std::snprintf(line, sizeof line, "%d.%.41s", number, text ? text : "");
    gfx::DrawString(ctx, 2, y, line, &own);
  }
}

void DrawBarEntry(gfx::DrawContext* ctx, int y, const char* text, int editing, int cursor,
                  const gfx::TextStyle* style) {
  gfx::TextStyle own = style ? *style : gfx::TextStyle{};
  if (editing) {
    drawCells(ctx, 10, y, text, 19, cursor, cellStyle(&own));
  } else {
    char line[64];
    std::snprintf(line, sizeof line, "|%.41s", text ? text : "");
    gfx::DrawString(ctx, 218, y, line, &own);
  }
}

char* JoinText(const char* first, const char* second, char* out) {
  if (!out) return out;
  std::size_t n = 0;
  // Both loops share n, so a first text of 30 characters leaves room for 11 of the second. Null
  // texts count as empty. The second text must not lie in the output buffer, which the first loop
  // may already have overwritten.
  for (const char* p = first; p && *p && n < kLineChars; ++p) out[n++] = *p;
  for (const char* p = second; p && *p && n < kLineChars; ++p) out[n++] = *p;
  out[n] = '\0';
  return out;
}

}  // namespace ui
