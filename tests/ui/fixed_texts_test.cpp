// The fixed texts the firmware draws in font 8 fit the fields they are drawn in: the soft-key
// labels their 48-pixel field, the message lines the 180-pixel message window. A page that brings
// fixed labels of its own adds them to the table.
#include <gtest/gtest.h>

#include "graphics/text.h"
#include "ui/msg_texts.h"

namespace {

// A soft-key label is centred in a field of 48 x 20 pixels inside a frame two pixels round it.
constexpr int kSoftKey = 48;
// The message window is 180 pixels wide with its frame on columns 0-1 and 178-179; a line
// centred on x 90 keeps a free column to the frame on both sides up to 174 pixels.
constexpr int kMessageLine = 174;
// The baro page's "Change to:" and "Current:" stand at x 15, left of the value at x 110.
constexpr int kBaroLabel = 110 - 15 - 1;
// The message annunciator "M" is boxed at x 1 of its 16-pixel context.
constexpr int kAnnunciator = 16 - 2;

struct FixedText {
  const char* text;
  int field;
};

const FixedText kFixedTexts[] = {
    // The mode-selection pages of the soft-key bar.
    {"MSG", kSoftKey}, {"PROC", kSoftKey}, {"FPL", kSoftKey}, {"NAV", kSoftKey}, {"PAN", kSoftKey},
    {"CHK", kSoftKey}, {"USER", kSoftKey}, {"SYS", kSoftKey}, {"PTK", kSoftKey}, {"TMR", kSoftKey},
    {"TFC", kSoftKey},
    // The message page's soft keys and the start-up pages'.
    {"NEW", kSoftKey}, {"OLD", kSoftKey}, {"OK", kSoftKey}, {"CHG", kSoftKey}, {"SKIP", kSoftKey},
    // The message page's own lines.
    {"No New Messages", kMessageLine}, {"No Old Messages", kMessageLine}, {"CLR to exit", kMessageLine},
    {"Enter Local Altimeter", kMessageLine}, {"Local Altimeter", kMessageLine},
    {"CRSR to Change", kMessageLine}, {"ENTER to Accept", kMessageLine}, {"Change to:", kBaroLabel},
    {"Current:", kBaroLabel}, {"Invalid Msg: FF", kMessageLine}, {"M", kAnnunciator},
    // Message lines with the texts their posters send: the database's manual variation (slot 27).
    {"Mag Var: 0 & W", kMessageLine},
};

TEST(FixedTexts, FitTheFieldsTheyAreDrawnIn) {
  gfx::TextStyle font8;
  font8.font = 8;
  for (const FixedText& t : kFixedTexts)
    EXPECT_LE(gfx::StringWidth(t.text, &font8), t.field) << '"' << t.text << '"';
  // Every line of every message template, its fields empty.
  for (int slot = 0; slot < ui::kMsgSlotCount; ++slot)
    for (const ui::MsgTemplateLine& l : ui::SystemMessageTable[slot].line) {
      char line[ui::kMsgLineSize];
      ui::MsgFormatLine(l.mask, line, l.text, "", "", "");
      EXPECT_LE(gfx::StringWidth(line, &font8), kMessageLine) << "slot " << slot << ": \"" << line << '"';
    }
}

}  // namespace
