// The procedures page's summary blocks.
#include "database/proc_draw.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "database/db.h"
#include "database/gridalt.h"
#include "database/ident_search.h"
#include "database/proc_names.h"
#include "database/procs.h"
#include "database/texts.h"
#include "graphics/lines.h"
#include "graphics/symbols.h"
#include "graphics/text.h"
#include "runtime/port/hw.h"

namespace db {

namespace {

// Draws each block row by row through field() and returns the y reached, so the caller can carry
// on underneath. The departure, arrival and approach blocks read the current procedure lists,
// which must be filled before the call; an index that valid() refuses falls back to entry 0.
// ProcDrawAlternate works from the waypoint record it is given and the database instead. A null
// context draws nothing and returns 0.
constexpr const char* kSource = "ui\\proc";
constexpr uint8_t kTextColour = 7, kLevelColour = 11, kCorruptColour = 31, kSymbolColour = 39;
constexpr int kFirstRow = 5;

gfx::TextStyle blockStyle() {
  gfx::TextStyle s;
  s.font = 8;
  s.colour = kTextColour;
  return s;
}

// Draws text at x, inverted when field is the cursor's.
void field(gfx::DrawContext* ctx, int x, int y, const char* text, int which, int cursor, uint32_t extra = 0) {
  gfx::TextStyle s = blockStyle();
  // Callers pass -2 as which for the "." separators: it matches neither kNoCursor (-1) nor a field
  // number, so a separator stays plain wherever the cursor is.
  s.flags = extra | (which == cursor ? gfx::TS_BOX : 0);
  gfx::DrawString(ctx, x, y, text, &s);
}

// Takes the height from the same style that field() draws with, so the two must change together or
// rows overlap.
int rowStep() {
  const gfx::TextStyle s = blockStyle();
  return gfx::FontHeight(&s) + 1;
}

// Returns 2 pixels below the rule. With a row step of 10, two rows start at 5 and 15, the rule
// lies at 25 and the caller gets 27.
int separator(gfx::DrawContext* ctx, int y) {
  gfx::DrawStyle pen;
  pen.colour = kTextColour;
  gfx::DrawLine(ctx, 2, y, 160, y, pen);
  return y + 2;
}

// count is the fixed limit of the list, not the number of entries now in it; -1, as a "nothing
// selected" index, fails the first test.
bool valid(int8_t i, uint32_t count) { return i >= 0 && static_cast<uint32_t>(i) < count; }

}  // namespace

int ProcDrawDeparture(gfx::DrawContext* ctx, int8_t rwyIdx, int8_t depIdx, int8_t transIdx, int cursor) {
  if (!ctx) return 0;
  const int step = rowStep();
  int y = kFirstRow;
  field(ctx, 85, y, ProcEntry(PL_SID_RWY, valid(rwyIdx, kProcRwyMax) ? rwyIdx : 0).runwayName, 0, cursor);
  y += step;
  const char* dep = ProcEntry(PL_SID, valid(depIdx, kProcListMax) ? depIdx : 0).procName;
  char text[16];
  // Limits the drawn name to 15 characters; ProcSetLastDrawn below still gets the uncut one.
  std::snprintf(text, sizeof text, "%s", dep);
  field(ctx, 10, y, text, 1, cursor);
  const uint8_t t = valid(transIdx, kProcTransMax) ? static_cast<uint8_t>(transIdx) : 0;
  if (ProcTransCount() != 0) {
    field(ctx, 85, y, ".", -2, cursor);
    field(ctx, 95, y, ProcEntry(PL_SID_TRANS, t).transName, 2, cursor);
  }
  // Runs even when no transition was drawn; t is then still the checked index, 0 for an invalid
  // transIdx.
  ProcSetLastDrawn(dep, t);
  y += step;
  return separator(ctx, y);
}

int ProcDrawArrival(gfx::DrawContext* ctx, int8_t rwyIdx, int8_t arrIdx, int8_t transIdx, int cursor) {
  if (!ctx) return 0;
  const int step = rowStep();
  int y = kFirstRow;
  const char* rwy = ProcEntry(PL_STAR_RWY, valid(rwyIdx, kProcRwyMax) ? rwyIdx : 0).runwayName;
  if (ProcRunwayCount() != 0 && rwy[0]) {
    // Names of up to 3 characters start at x 85; longer ones are anchored at x 135 with
    // TS_RIGHT_X, so they grow to the left.
    if (std::strlen(rwy) < 4) field(ctx, 85, y, rwy, 1, cursor);
    else field(ctx, 135, y, rwy, 1, cursor, gfx::TS_RIGHT_X);
  } else {
    field(ctx, 85, y, "ALL", 1, cursor);
  }
  y += step;
  const char* arr = ProcEntry(PL_STAR, valid(arrIdx, kProcListMax) ? arrIdx : 0).procName;
  if (ProcTransCount() == 0) {
    field(ctx, 70, y, arr, 0, cursor);
  } else {
    const char* trans = ProcEntry(PL_STAR_TRANS, valid(transIdx, kProcTransMax) ? transIdx : 0).transName;
    const gfx::TextStyle s = blockStyle();
    // The measured width places what follows: a transition 40 pixels wide, drawn from x 10, ends
    // at 50, which puts the "." at 54 and the arrival at 62. The style must be the one field()
    // uses.
    const int w = gfx::StringWidth(trans, &s);
    field(ctx, 10, y, trans, 2, cursor);
    field(ctx, w + 14, y, ".", -2, cursor);
    field(ctx, w + 22, y, arr, 0, cursor);
  }
  y += step;
  return separator(ctx, y);
}

int ProcDrawApproach(gfx::DrawContext* ctx, int8_t apprIdx, int8_t transIdx, uint8_t nameOnly, int cursor,
                     uint8_t /*unused*/, const rt::SysModeType* modes) {
  if (!ctx) return 0;
  const int step = rowStep();
  int y = kFirstRow;
  if (ProcTransCount() != 0)
    field(ctx, 85, y, ProcEntry(PL_APPR_TRANS, valid(transIdx, kProcTransMax) ? transIdx : 0).transName, 1, cursor);
  y += step;
  const uint8_t idx = valid(apprIdx, kProcListMax) ? static_cast<uint8_t>(apprIdx) : 0;
  const ProcListEntry& e = ProcEntry(PL_APPR, idx);
  const ApprRecCopy* rec = ProcApprRec(idx);
  const bool hasBlock = rec && rec->hasDataBlock();
  uint8_t block[kApprBlockBytes] = {};
  // Only a return of 1 counts as a good block; the provider test and the identifier below depend
  // on this flag.
  const bool blockValid = hasBlock && GetApprDataBlock(rec->dataBlock, block) == 1;
  char name[32];
  // The channel number is the 32-bit value at block byte 40, reduced to its last five digits and
  // padded with zeros: 42 gives "Ch 00042". Without a data block the entry keeps its bare name.
  if (!nameOnly && hasBlock && std::strcmp(e.apprName, "Ch") == 0)
    std::snprintf(name, sizeof name, "Ch %05u", getU32(block + 40) % 100000u);
  else
    std::snprintf(name, sizeof name, "%s", e.apprName);
  field(ctx, 10, y, name, 0, cursor);
  y += step;
  if (nameOnly) return separator(ctx, y);

  uint8_t level = ApprServiceLevel(idx);
  const bool sbasOff = modes && modes->enable_waas == 0;
  uint8_t shown = level;
  // Level 3 also needs an accepted provider, whose code is the high four bits of block byte 0. A
  // block that failed to read skips this test, so its level text stays and "CORRUPT" appears
  // beside it.
  if (sbasOff || (level == 3 && blockValid && !ApprProviderOk(block[0] >> 4))) shown = 0;
  char levelText[16] = {};
  // A level without a text still fills the row; the size passed above leaves room for the
  // terminator set below.
  if (!DbCodeText(shown, levelText, sizeof levelText - 1)) std::snprintf(levelText, sizeof levelText, "Unknown");
  levelText[sizeof levelText - 1] = 0;
  gfx::TextStyle s = blockStyle();
  s.colour = kLevelColour;
  gfx::DrawString(ctx, 10, y, levelText, &s);
  if (hasBlock) {
    s.flags = gfx::TS_RIGHT_X;
    if (!blockValid) {
      s.colour = kCorruptColour;
      gfx::DrawString(ctx, 152, y, "CORRUPT", &s);
    } else {
      char letters[5];
      IdentFromLetterCodes(block + 8, letters, 4);
      char id[12];
      // Four decoded characters are split after the first: "W28A" is drawn as "W-28A".
      std::snprintf(id, sizeof id, "%c-%.3s", letters[0], letters + 1);
      // The top five bits of byte 6 hold an optional further letter code, and 0 means none. At its
      // longest the text is 7 characters, such as "W-28A-B", which fits id.
      if (block[6] >> 3) {
        const uint8_t code = block[6] >> 3;
        char extra[2];
        IdentFromLetterCodes(&code, extra, 1);
        const std::size_t n = std::strlen(id);
        std::snprintf(id + n, sizeof id - n, "-%c", extra[0]);
      }
      gfx::DrawString(ctx, 152, y, id, &s);
    }
  }
  y += step;
  return separator(ctx, y);
}

int ProcDrawAlternate(gfx::DrawContext* ctx, WptRec rec) {
  if (!ctx) return 0;
  gfx::TextStyle s;
  s.font = 2;
  s.colour = kTextColour;
  const int step = gfx::FontHeight(&s) + 3;
  int y = 45;
  // rec is a copy, so neither this terminator nor the key found below reaches the caller. The
  // terminator must be in place before the identifier is searched for or drawn.
  rec.ident[sizeof rec.ident - 1] = 0;
  if (rec.key == 0) {
    rt::dbgTrace(1, "F000", kSource, __LINE__, "ProcDrawAlternate key is zero.");
    DbKey key = 0;
    // A lookup that succeeds but yields key 0 counts as a miss too; nothing is drawn and y is
    // still the first row.
    if (!FindWptNear(rec.ident, rec.type, rec.lat, rec.lon, &key) || key == 0) {
      rt::dbgTrace(1, "F000", kSource, __LINE__, "ProcDrawAlternate No key found.");
      return y;
    }
    rec.key = key;
  }
  // First text with the symbol `gap` pixels after it, then the further texts.
  auto draw = [&](const char* first, int symbol, int gap, const char* const* more, int count) {
    // y is captured by reference, so each call moves the value the function returns: with two
    // further texts it advances three steps.
    gfx::DrawString(ctx, 10, y, first, &s);
    gfx::SymbolBox box;
    gfx::DrawNavSymbol(ctx, 10 + gfx::StringWidth(first, &s) + gap, y - 4, kSymbolColour, symbol, 0, 1, &box);
    for (int i = 0; i < count; ++i) {
      y += step;
      gfx::DrawString(ctx, 10, y, more[i], &s);
    }
    y += step;
  };
  DbKey key = rec.key;
  switch (rec.type) {
    case WPT_INTERSECTION: {
      IntersInfo x;
      IntersUnpk(&key, &x, 0);
      const char* more[1] = {x.text};
      draw(x.ident, 10, 20, more, 1);
      break;
    }
    case WPT_VOR: {
      VorInfo v;
      VorUnpk(&key, &v, 0);
      const char* more[2] = {v.name, v.freq};
      draw(v.ident, 0, 20, more, 2);
      break;
    }
    case WPT_NDB: {
      NdbInfo n;
      NdbUnpk(&key, &n, 0);
      const char* more[2] = {n.name, n.freq};
      draw(n.ident, 5, 20, more, 2);
      break;
    }
    case WPT_USER: {
      // A user waypoint is drawn from the record's own identifier, with no unpacking.
      draw(rec.ident, 8, 20, nullptr, 0);
      break;
    }
    case WPT_AIRPORT: {
      // The text pointers in more point into this record, so it has to live until draw returns; it
      // is freed at the end of the case.
      auto a = std::make_unique<LfacRec>();
      LfacUnpk(&key, a.get());
      const char* more[3] = {a->name1, a->name2, a->text};
      draw(a->ident, 6, 30, more, 3);
      break;
    }
    default:
      break;
  }
  return y;
}

}  // namespace db
