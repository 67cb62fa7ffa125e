// The texts of the system messages: one fixed template of five lines per message slot. A poster
// sends a slot number and up to three short texts; the template gives the wording and the layout,
// and a mask per line says which posted texts fill its "%s" fields. Here also: filling one line,
// drawing a whole message into a drawing context, and the one-line notice for the key process.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/context.h"
#include "graphics/text.h"
#include "runtime/sdl.h"

namespace ui {

constexpr int kMsgSlotCount = 67;     // slots 0..66
constexpr int kMsgTemplateLines = 5;
constexpr int kMsgTemplateText = 25;  // NUL-padded format text of a template line
constexpr int kMsgTextSize = 42;      // a posted text: at most 41 characters and the NUL
// A formatted line holds at most 27 characters and the NUL, whatever the template and the posted
// texts: a longer result is cut there (never in the middle of a ";" colour escape).
constexpr int kMsgLineSize = 28;

// One template line: format text (may hold "%s" fields and ";" + digit colour escapes) and the
// mask of the posted texts that fill its fields, in order: 1 text 1, 2 text 2, 4 text 3.
struct MsgTemplateLine {
  char text[kMsgTemplateText];
  uint8_t mask;
};
struct SystemMessageRecord {
  MsgTemplateLine line[kMsgTemplateLines];
};
static_assert(sizeof(SystemMessageRecord) == 130, "a message record is 130 bytes");

extern const SystemMessageRecord SystemMessageTable[kMsgSlotCount];

// Fills `format` into `out` with the texts the mask selects, in order. A mask of 0 or above 7
// selects none; a "%s" field without a text stays empty. Null texts count as empty.
void MsgFormatLine(uint32_t mask, char (&out)[kMsgLineSize], const char* format, const char* text1,
                   const char* text2, const char* text3);

// Draws the five lines of the slot's template at x 90 and y 15, 35, 55, 75, 95 in `style` (each
// line starts in the style's colour; a colour escape holds to the end of its line). A slot
// outside 0..66 draws "Invalid Msg: %02X" with the slot number at 90, 15 instead.
void MsgDrawTemplate(gfx::DrawContext* ctx, const gfx::TextStyle& style, int slot, const char* text1,
                     const char* text2, const char* text3);

// The first line of the slot's template, filled (or "Invalid Msg: %02X" for a slot outside
// 0..66).
void MsgNoticeLine(int slot, const char* text1, const char* text2, const char* text3,
                   char (&out)[kMsgLineSize]);

// MsgNoticeText (the key process's SIG_MSG_NOTICE_TEXT, 56 bytes): [10] char[42] the notice line
// (at most 27 characters, the rest NUL), [52] u32 slot.
constexpr uint32_t kMsgNoticeTextBytes = 56;
// Sends the slot's notice line to the key process as MsgNoticeText. Returns the send status.
rt::Status MsgSendNotice(int slot, const char* text1, const char* text2, const char* text3,
                         rt::ProcessId sender = rt::kMsgProcess);

}  // namespace ui
