// Flight plan lists as the pages draw them: the rows the flight-plan manager lays a plan out in
// (fp::FpRow) drawn one under the other with their courses, leg and cumulative distances and
// times, the active-leg mark and the more-above / more-below marks; and the text formats of
// those columns. The flight plan page, the Direct-To page and the nearest pages draw their plan
// lists with DrawFlightPlan in their own drawing context.
#pragma once

#include <cstdint>

#include "flightplan/fp_rows.h"
#include "graphics/context.h"

namespace planning {

// Screen layout of a list (context coordinates).
constexpr int kListTop = 24;       // the first row's top
constexpr int kListBottom = 198;   // no row reaches below this
constexpr int kColumnRight = 150;  // distances end here (the unit mark starts here)
constexpr int kTimeRight = 210;    // times end here
constexpr int kTextX = 5, kProcTextX = 12, kLegTextX = 20, kNoteX = 130;

// Row colours.
constexpr uint8_t kRowColour = 7, kHeaderColour = 47, kSelectedColour = 11, kWarnColour = 31, kMarkColour = 15,
                  kMarkStubColour = 13;

// A course in tenths of a degree: "%03d" of the whole degrees (rounded), the degree sign, then
// "T" for a true course or a blank; "---" for 0xFFFF and any value above 3600.
void FormatCourse(uint16_t tenths, uint32_t isTrue, char out[8]);

// A distance in hundredths of a nautical mile in the distance unit of the system settings (nm,
// statute miles, km): below 100 "%3.1f", else whole units; the unit ("nm", "sm", "km") follows
// when withUnit is set. out holds 16 bytes.
void FormatDistance(uint32_t hundredths, int withUnit, char* out);

// A leg time: "--:--" for 0, else hours and minutes of seconds + 30 as "%02d:%02d", "99:59" from
// 100 hours on. The procedure headings' form does not add the 30 seconds.
void FormatLegTime(uint32_t seconds, char out[8]);
void FormatHeaderTime(uint32_t seconds, char out[8]);

// The unit mark of the distance unit (a character of font 6): ',' nm, '-' statute miles, '.' km.
char DistanceUnitMark();

// Draws rows[0 .. count-1] into ctx from y kListTop down, the selected row highlighted (255 or
// any row past the end: none). compact 1 draws the procedure and airway headings as one-line
// titles of their legs, 0 as two-line rows with their legs' totals; showTime 1 adds the time
// column. signal and state are the calling process's (for its traces). A row of unknown format
// is left out with the trace "Unexpected ANSWER.".
void DrawFlightPlan(const uint8_t* signal, int state, const fp::FpRow* rows, uint8_t count, uint8_t selected,
                    uint8_t compact, gfx::DrawContext* ctx, uint32_t showTime);

// The airway-editing title line: first text (ending left of the arrow), the arrow glyph at x 80
// and the second text at x 100, y 25, font 8 colour 39; the field being edited inverted (1 the
// first text, 2 the second, 3 the middle one of the second text's three blank-separated parts);
// then a rule one font height and 3 pixels below.
void DrawAirwayTitle(const char* first, const char* second, int field, gfx::DrawContext* ctx);

}  // namespace planning
