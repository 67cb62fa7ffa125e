// The identifier entry field shared by every page that asks the pilot for a waypoint (Direct-To,
// flight plan, nearest, map pan, waypoint information).
//
// The pilot dials an identifier, a facility name or a city name character by character with the
// small knob; each character is completed at once against the database and the user waypoints,
// so only characters that lead to an existing entry can be chosen and the field always shows a
// real waypoint. The large knob moves the cursor across the characters, the fields and the row
// (category) selector; the knob push switches between character entry and scrolling through the
// whole sorted list of the field. Equal identifiers are told apart by position: the one nearest
// to the aircraft is taken and "dup" shows that there are others. The result is a WptRec.
//
// The field draws into a context that the calling page owns (the page presents it). Its state is
// the one entry state of database/ident_search.h; only one page uses the field at a time.
#pragma once

#include <cstdint>

#include "database/ident_search.h"
#include "database/records.h"
#include "graphics/context.h"

namespace ui {

// Common data reader number of the field (item 0, the GPS data).
constexpr uint32_t kEnterWptReader = 12;

// The dial alphabet, in dial order; dialling wraps over all of it.
extern const char kEnterWptAlphabet[];
constexpr int kEnterWptAlphabetSize = 47;

// The default user waypoint, made when there is nothing else to show.
extern const char kEnterWptDefaultIdent[];  // "#ZUL"

// Text lines of the field: seven of 16 characters.
constexpr int kEnterWptLines = 7;
constexpr int kEnterWptColumns = 16;

// Registers the field as reader 12 of common data item 0 (once at start).
void EnterWptInit();
// Takes the page's context, waits (10 ticks at a time) until the database is ready, reads the
// GPS data, then shows the seed (useSeed non-zero) or the current row's selected record, and
// draws.
void EnterWptStart(gfx::DrawContext* ctx, const db::WptRec* seed, int useSeed);
// Shows a waypoint given by value (identifier, type, position).
void EnterWptByValue(db::WptRec seed);
// Selects the record of that identifier and type at (or within 0.0823 nm of) the position in
// every field of its row; when nothing at all can be shown, makes the default user waypoint.
void EnterWptLookup(const char* ident, uint16_t type, db::Semicircles lat, db::Semicircles lon);
// A knob key (ui::KeyValue): 1, the field then shows the entry's result; any other key
// is traced and ignored (0).
int EnterWptKey(uint32_t key);
// The waypoint shown.
void EnterWptResult(db::WptRec* out);
// Among the run of slots from `slot` on with the text of `slot` in the current field, selects the
// one nearest to the aircraft; "dup" when the run holds more than one.
void EnterWptNearest(db::DbKey slot);
// Fills the seven lines and draws them, the symbol and the cursor into the context.
void EnterWptDraw();

// Line r (0..6) as last filled, 16 characters; nullptr outside.
const char* EnterWptLine(int r);
// The aircraft position the field measures from (the GPS data copy).
void EnterWptPosition(db::Semicircles* lat, db::Semicircles* lon);

// Back to power-on state (the entry state too).
void EnterWptReset();

}  // namespace ui
