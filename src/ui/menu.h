// Services the page processes share: the on-screen menu beside the five right-hand keys
// (drawing context 30, one owner at a time), the confirmation box (context 33) and the routines
// of editable text fields.
#pragma once

#include <cstdint>

#include "graphics/context.h"
#include "graphics/text.h"

namespace ui {

// ---------------------------------------------------------------- menu
constexpr int kMenuItems = 5;
constexpr int kMenuLabelBytes = 15;  // at most 14 characters and a NUL
constexpr int kMenuRecordSize = 86;

// The menu as MenuGet and MenuPut exchange it: 86 bytes, no padding.
struct MenuRecord {
  char items[kMenuItems][kMenuLabelBytes];
  uint8_t flags[kMenuItems];  // 0 normal, 1 highlighted, 2 end-capped
  uint8_t colour;
  uint8_t widest[4];  // u32, little-endian: pixel width of the widest label in font 2
  uint8_t shown;
};
static_assert(sizeof(MenuRecord) == kMenuRecordSize, "the menu record is 86 bytes");

// The owner becomes the task whose task id is processType + 10. A new owner hides the menu; the
// present owner again changes nothing.
void MenuSetOwner(uint32_t processType);
// Owner only: colour and five labels (cut to 14 characters), widest width, flags cleared,
// redrawn; the menu is not shown.
void MenuSet(uint8_t colour, const char* item1, const char* item2, const char* item3, const char* item4,
             const char* item5);
void MenuShow();  // owner only
void MenuHide();  // owner, and the UI main process ("ui_mai") whoever owns the menu
void MenuSetItem(int index, const char* text);   // owner only, index 0..4
void MenuSetItemFlag(int index, uint8_t flag);   // owner only, index 0..4
// Copies without the lock and without an owner check (for the UI main process).
void MenuGet(MenuRecord* record);
void MenuPut(const MenuRecord* record);
// The calling task's name (up to 8 characters; empty for a thread that is no firmware task).
void MenuCallerName(char* out /* at least 9 bytes */);
// The present owner's task name (empty when none).
const char* MenuOwner();
// Back to power-on: no owner, empty labels, the "MENU" semaphore forgotten.
void MenuReset();

// ---------------------------------------------------------------- confirmation box
// Draws `count` (1..7) centred lines in a framed box in context 33 and shows it. All seven line
// pointers must be given (lines past the count point to empty texts); at the first missing one
// nothing is drawn. A count above 7 draws 7 lines. Lines may hold ";" colour escapes.
void DrawConfirmBox(int unused, int signal, const char* line1, const char* line2, const char* line3,
                    const char* line4, const char* line5, const char* line6, const char* line7, int count);

// ---------------------------------------------------------------- text entry
// Steps the character at `position` through blank, 0-9, A-Z (a-z when lower case is allowed),
// blank; a shorter text is first padded with blanks to position + 1 characters (the buffer must
// hold them). A character outside the cycle becomes "A".
void EditCycleChar(int position, int down, int lowerCaseAllowed, char* text);
// Puts a blank at `position` when it lies inside the text.
void EditBlankChar(int position, char* text);
// 20 cells in font 5, colour 7; while editing the cursor cell is inverted.
void DrawEditField(gfx::DrawContext* ctx, int x, int y, const char* text, int editing, int cursor);
// Entry number index / 2 + 1: editing "%d." and 19 cells, else "%d.%s", at x 2.
void DrawNumberedEntry(gfx::DrawContext* ctx, int y, int index, const char* text, int editing, int cursor,
                       const gfx::TextStyle* style);
// Editing: 19 cells from x 10; else "|%s" at x 218 in the given style.
void DrawBarEntry(gfx::DrawContext* ctx, int y, const char* text, int editing, int cursor,
                  const gfx::TextStyle* style);
// The first text (cut to 41 characters) and as much of the second as keeps 41 characters, into
// `out` (at least 42 bytes), which is returned.
char* JoinText(const char* first, const char* second, char* out);

}  // namespace ui
