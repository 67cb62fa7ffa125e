// Reading the screen of a headless run: a text is on the screen when its glyphs, drawn with one
// of the unit's own fonts in one colour, are found in the composed frame.
//
// The text is drawn with the unit's text routine (glyph intensities 1..3) and looked for at every
// place of the frame: each glyph pixel of intensity p must hold colour - 3 + p for one colour
// (plain text) or colour + 1 - p (inverse text in a box of that colour), for a text colour 4k + 3.
// The empty pixels among the glyphs must not hold the full text colour, and the columns just
// left and right of the text's cell must not carry on its strokes (so "ACT" is not found in a
// word that goes on), unless that column is the side of a frame round the text (a menu label as
// wide as its field), and then the text must be all the frame holds. Other drawing in other colours round the text does not matter; a text
// that something has partly drawn over is not found. A cursor that draws some of a text's glyphs
// inverse (in a box of the text's colour) does not split the text: "LSZB" is found while the B is
// under the cursor. Where a font draws two characters alike ('I' and 'l' in some fonts), the
// glyph is either of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/port/screen.h"

namespace sim {

struct TextHit {
  int x = 0, y = 0;     // top-left corner of the text's cell on the screen
  int width = 0;        // width of the cell (the text's advance)
  int font = 0;         // font id 0..9
  uint8_t colour = 0;   // the text colour (4k + 3)
  bool boxed = false;   // drawn inverse in a box of its colour
  bool narrow = false;  // drawn with the narrow style (one pixel less per character)
  bool cursor = false;  // some of its glyphs, not all, drawn inverse (a cursor on them)
};

// The first place (from the top, then from the left) where TEXT is drawn in one of the fonts.
// Blanks in TEXT stand for the blanks of the unit's styles (4 pixels, the width of '0', or none).
std::optional<TextHit> findText(const rt::Frame& frame, std::string_view text);

inline bool textOnScreen(const rt::Frame& frame, std::string_view text) {
  return findText(frame, text).has_value();
}

// Best effort, for failure messages: the texts that can be read on the screen, top to bottom,
// left to right, joined as findText reads them (across a cursor), so that each is found by it. A
// glyph that could be 'I' or 'l' reads as its word suggests ("Hold", "ILS").
std::vector<std::string> textsOnScreen(const rt::Frame& frame);

// "\"A\", \"B C\"" for the texts on the screen, or "(no text found)".
std::string describeScreenTexts(const rt::Frame& frame);

}  // namespace sim
