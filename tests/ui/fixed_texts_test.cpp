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
// The map's data-field labels stand at x 2 of a 98-pixel box: a tall field's label has its line
// to itself, any other shares it with a value of up to 56 pixels right-aligned at the box's edge.
constexpr int kDataLabelTall = 98 - 2 - 1;
constexpr int kDataLabel = 98 - 2 - 56;
// The map-timer box writes "TMR" at x 11 of its 42-pixel box, inside the frame.
constexpr int kTimerLabel = 42 - 11 - 2;
// A status label of the map stands at x 0, left of the track box's column (x 110 - 30).
constexpr int kStatusLabel = 80;
// A menu label (font 2) ends 4 pixels short of the right edge of the 110-pixel menu beside the
// right-hand keys.
constexpr int kMenuLabel = 110 - 4;

struct FixedText {
  const char* text;
  int field;
  uint8_t font = 8;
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
    // The map's data-field labels (font 1), one line each.
    {"DIST TO Dest", kDataLabelTall, 1}, {"Dest FUEL", kDataLabelTall, 1}, {"FUEL FLOW L", kDataLabelTall, 1},
    {"FUEL FLOW R", kDataLabelTall, 1}, {"FUEL REM", kDataLabelTall, 1}, {"FUEL TO Dest", kDataLabelTall, 1},
    {"FUEL TO WPT", kDataLabelTall, 1}, {"REM", kDataLabelTall, 1}, {"ALT", kDataLabel, 1},
    {"BRG", kDataLabel, 1}, {"CAB", kDataLabel, 1}, {"PRS", kDataLabel, 1}, {"TMP", kDataLabel, 1},
    {"CO", kDataLabel, 1}, {"LVL", kDataLabel, 1}, {"Dest", kDataLabel, 1}, {"ETA", kDataLabel, 1},
    {"ETE", kDataLabel, 1}, {"DIST", kDataLabel, 1}, {"DTK", kDataLabel, 1}, {"FUEL", kDataLabel, 1},
    {"ENDUR", kDataLabel, 1}, {"GPS", kDataLabel, 1}, {"VS", kDataLabel, 1}, {"GS", kDataLabel, 1},
    {"HDG", kDataLabel, 1}, {"MSA", kDataLabel, 1}, {"OAT", kDataLabel, 1}, {"TAS", kDataLabel, 1},
    {"TKE", kDataLabel, 1}, {"TRK", kDataLabel, 1}, {"UTC", kDataLabel, 1}, {"VFOM", kDataLabel, 1},
    {"WND", kDataLabel, 1}, {"XTE", kDataLabel, 1},
    // The map-timer box and the map's status labels (font 2).
    {"TMR", kTimerLabel, 1}, {"LOI", kStatusLabel, 2}, {"ALT", kStatusLabel, 2}, {"DR", kStatusLabel, 2},
    // The map page's menu.
    {"Airports", kMenuLabel, 2}, {"VORs", kMenuLabel, 2}, {"NDBs", kMenuLabel, 2}, {"Intersects", kMenuLabel, 2},
    {"More", kMenuLabel, 2}, {"User Wpts", kMenuLabel, 2}, {"Airspace", kMenuLabel, 2},
    {"Lo Airway", kMenuLabel, 2}, {"Hi Airway", kMenuLabel, 2}, {"Flight Plan", kMenuLabel, 2},
    {"Declutter", kMenuLabel, 2}, {"Traffic", kMenuLabel, 2}, {"Nav Data", kMenuLabel, 2},
    {"Sel Data", kMenuLabel, 2}, {"Main", kMenuLabel, 2},
};

TEST(FixedTexts, FitTheFieldsTheyAreDrawnIn) {
  gfx::TextStyle font8;
  font8.font = 8;
  for (const FixedText& t : kFixedTexts) {
    gfx::TextStyle style;
    style.font = t.font;
    EXPECT_LE(gfx::StringWidth(t.text, &style), t.field) << '"' << t.text << '"';
  }
  // Every line of every message template, its fields empty.
  for (int slot = 0; slot < ui::kMsgSlotCount; ++slot)
    for (const ui::MsgTemplateLine& l : ui::SystemMessageTable[slot].line) {
      char line[ui::kMsgLineSize];
      ui::MsgFormatLine(l.mask, line, l.text, "", "", "");
      EXPECT_LE(gfx::StringWidth(line, &font8), kMessageLine) << "slot " << slot << ": \"" << line << '"';
    }
}

}  // namespace
