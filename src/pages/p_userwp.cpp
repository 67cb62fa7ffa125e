// The user waypoint page process: the list, new and edit modes, the reference waypoint entry,
// the field editing with the knobs and the confirmation and message boxes.
#include "pages/p_userwp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "database/userdb.h"
#include "flightplan/fp.h"
#include "graphics/system_pages.h"
#include "graphics/text.h"
#include "runtime/cdts.h"
#include "runtime/port/hw.h"
#include "runtime/process_ids.h"
#include "runtime/signal_ids.h"
#include "runtime/sysmode.h"
#include "runtime/util.h"
#include "ui/ident_entry.h"
#include "ui/menu.h"
#include "ui/p_key.h"
#include "ui/p_ui_mai.h"

namespace pages {

// Edits stored user waypoints through text fields: keys change the characters in `fields`, and
// store turns them into a database record. userwpTransition waits for the start signal and the
// database, then passes keys to keyShown and pageKey, which choose the handler from the open box
// and the mode. Leaving a field runs leaveField, which tidies and limits the text and keeps
// position and reference in step, so a field must be left that way before it is stored. After a
// store or a deletion this hook is called if set, and the list is entered afresh.
void (*UserwpInvalidateScansHook)() = nullptr;

namespace {

constexpr const char* kSource = "p_userwp";
constexpr uint8_t kModeDirect = 12, kModeInfo = 14, kModeBack = 20;
constexpr uint8_t kMenuMessage = 47;
constexpr uint8_t kPageColour = 3, kLabelColour = 39, kValueColour = 7, kCursorColour = 11;

// Number of cursor positions of each field, indexed by the UF_ value, so the order must follow
// that numbering as the tables in UserwpMoveCursor do. The frequency has 6 although its text has 7
// characters, because its last two digits are stepped together.
constexpr int kWidths[kUserwpFields] = {6, 10, 10, 1, 6, 3, 6, 6, 5, 6};

rt::SdlProcess proc;
UserwpPageState* page = nullptr;

UserwpPageState& P() {
  if (!page) page = new UserwpPageState{};
  return *page;
}

bool metric() { return rt::SysModeAltUnits() == 1; }
// A key of 0 stands for no waypoint throughout the page: no reference here, no selection in the
// list, nothing found in a search.
bool hasReference(const UserwpPageState& p) { return p.reference.key != 0; }

gfx::TextStyle style(uint8_t font, uint8_t colour, uint32_t flags = 0) {
  gfx::TextStyle s;
  s.font = font;
  s.colour = colour;
  s.flags = flags;
  return s;
}

void requestPage(uint8_t mode) { rt::g2s_send_u8(ui::UIM_PAGE_REQUEST, P().self, rt::kUiMainProcess, mode); }

// The 55 bytes are the header, slot, key and flag at 10 to 12, and the label from 13 on. snprintf
// cuts the label at 40 characters, which leaves the last byte for the closing zero.
void sendSoftKey(uint8_t slot, uint8_t key, uint8_t flag, const char* label) {
  uint8_t* s = rt::g2s_alloc(55);
  if (!s) return;
  s[10] = slot;
  s[11] = key;
  s[12] = flag;
  std::snprintf(reinterpret_cast<char*>(s + 13), 41, "%s", label);
  s[54] = 0;
  rt::g2s_output(ui::SIG_SOFT_KEY_REQUEST, P().self, rt::kKeyProcess, s);
}

void sendWaypoint(const db::WptRec& w) {
  if (uint8_t* s = rt::g2s_alloc(35)) {
    db::WptRecPack(w, s + 10);
    rt::wrU32(s, 31, 0);
    rt::g2s_output(rt::IFS_WAYPOINT, P().self, rt::kInfoProcess, s);
  }
}

// Positions count from 1. In a latitude or longitude, 4 is the degree mark and 7 the point. In
// metres the elevation has four digits, so its second place is passed over like a separator.
bool isSeparator(int f, int pos) {
  switch (f) {
    case UF_LAT:
    case UF_LON: return pos == 4 || pos == 7;
    case UF_DIST: return pos == 5;
    case UF_FREQ: return pos == 4;
    case UF_ELEV: return pos == 2 && metric();
    default: return false;
  }
}

int lastPosition(int f) { return f == UF_FREQ ? 6 : kWidths[f]; }

// Reads count characters from the 1-based position and takes anything but a digit as 0, so "_4993"
// gives 4993 and an empty field gives 0. It does not look for the end of the text, so the caller
// has to know that the text is long enough.
int intOf(const char* text, int from, int count) {
  int v = 0;
  for (int i = 0; i < count; ++i) {
    const char c = text[from - 1 + i];
    v = v * 10 + (c >= '0' && c <= '9' ? c - '0' : 0);
  }
  return v;
}

// Leading zeros (after an optional sign) become '_'.
void blankLeadingZeros(char* text, int width, bool sign) {
  int i = sign ? 1 : 0;
  // The last place is never blanked by this loop, so a zero value stays visible: "00000" becomes
  // "____0", and the signed "+00120" becomes "+__120".
  for (; i < width - 1 && (text[i] == '0' || text[i] == '_'); ++i) text[i] = '_';
}

// No reference waypoint: its identifier, distance and radial empty.
void clearReference(UserwpPageState& p) {
  p.reference = db::WptRec{};
  p.refAgreed = db::UwptFields{};
  std::snprintf(p.fields.ref, sizeof p.fields.ref, "%s", "");
  std::snprintf(p.fields.dist, sizeof p.fields.dist, "____._");
  std::snprintf(p.fields.radial, sizeof p.fields.radial, "___");
}

void leaveField(UserwpPageState& p, int f) {
  char* t = UserwpFieldText(&p.fields, f);
  if (f == UF_DIST) {
    // Only the four places before the point are blanked. The last whole digit and the tenth are
    // then filled, so a distance left empty reads "___0.0".
    blankLeadingZeros(t, 4, false);
    if (t[3] == '_') t[3] = '0';
    if (t[5] == '_') t[5] = '0';
  } else if (f == UF_RADIAL || f == UF_RUNWAY) {
    blankLeadingZeros(t, kWidths[f], false);
  } else if (f == UF_ELEV) {
    blankLeadingZeros(t, kWidths[f], true);
  }
  UserwpCheckField(&p.fields, f);
  if (!hasReference(p)) return;
  // refAgreed holds the texts as they were when position and reference last matched. Comparing
  // with it tells which side the user changed, and passing through a field without a change
  // recalculates nothing, so rounding does not creep into the position.
  const db::UwptFields& a = p.refAgreed;
  const bool positionChanged = std::strcmp(p.fields.lat, a.lat) != 0 || std::strcmp(p.fields.lon, a.lon) != 0;
  const bool refChanged = std::strcmp(p.fields.dist, a.dist) != 0 || std::strcmp(p.fields.radial, a.radial) != 0;
  if ((f == UF_LAT || f == UF_LON) && positionChanged) {
    db::UwptCalcRefFields(&p.reference, &p.fields, 0);
    p.refAgreed = p.fields;
  } else if ((f == UF_DIST || f == UF_RADIAL) && refChanged) {
    // With the last argument 1 the position follows from the distance and radial; with 0, as
    // above, distance and radial follow from the position. The snapshot is taken after the
    // calculation so that the new texts count as agreed.
    db::UwptCalcRefFields(&p.reference, &p.fields, 1);
    p.refAgreed = p.fields;
  }
}

// A reference taken from the identifier entry: distance and radial worked out from the position
// (an entry that found no waypoint leaves none).
void takeReference(UserwpPageState& p, const db::WptRec& ref) {
  if (ref.key == 0) {
    clearReference(p);
    return;
  }
  p.reference = ref;
  db::UwptCalcRefFields(&p.reference, &p.fields, 0);
  p.refAgreed = p.fields;
}

// ---------------------------------------------------------------- drawing
void drawPage() {
  UserwpPageState& p = P();
  gfx::DrawContext* ctx = p.ctx;
  if (!ctx) return;
  gfx::CtxClear(ctx, kPageColour);
  gfx::TextStyle label = style(2, kLabelColour), value = style(8, kValueColour), cursor = value;
  cursor.colour = kCursorColour;
  cursor.flags |= gfx::TS_BOX;
  // In this mode the entry field owns the upper part of the drawing, so the page is not cleared
  // over it afterwards and none of the ordinary fields are drawn.
  if (p.mode == UM_REFERENCE) {
    // The entry field fills the top of the page; the title goes below it.
    ui::EnterWptDraw();
    gfx::TextStyle title = style(8, kLabelColour, gfx::TS_CENTRE_X);
    gfx::DrawString(ctx, 110, 196, "Reference Wpt", &title);
    gfx::CtxSwap(ctx);
    return;
  }
  if (p.mode == UM_LIST && p.dbEmpty) {
    gfx::DrawString(ctx, 10, 97, "No User Waypoint", &value);
    gfx::CtxSwap(ctx);
    return;
  }
  const int lh = gfx::FontHeight(&value), ll = gfx::FontHeight(&label);
  const bool editing = p.cursorOn && (p.mode == UM_NEW || p.mode == UM_EDIT || p.mode == UM_LIST);
  // A field drawn character by character with the one under the cursor highlighted.
  auto field = [&](int f, int x, int y) {
    const char* t = UserwpFieldText(&p.fields, f);
    // With the cursor on the reference field no character can be dialled, so a prompt replaces the
    // identifier; ENTER there opens the reference entry.
    if (f == UF_REF && editing && p.field == UF_REF && p.mode != UM_LIST) {
      gfx::DrawString(ctx, x, y, "CHG?", &cursor);
      return;
    }
    // In the list the cursor belongs to the identifier alone, since the other fields just show the
    // selected waypoint.
    bool here = editing && p.field == f && (p.mode != UM_LIST || f == UF_IDENT);
    const int len = static_cast<int>(std::strlen(t));
    if (!here || p.pos < 1 || p.pos > len) {
      gfx::DrawString(ctx, x, y, t, &value);
      return;
    }
    // The text before the cursor, the character under it (the frequency's last two together)
    // highlighted, and the rest.
    char before[48], at[4], after[48];
    db::SplitAtCursor(t, p.pos - 1, before, at, after);
    // Moves the seventh character into the highlighted part: for "118.025" at position 6 the split
    // gives "118.0", "2" and "5", and the box then holds "25". The memmove length takes the
    // closing zero along.
    if (f == UF_FREQ && p.pos == 6 && after[0]) {
      at[1] = after[0];
      at[2] = 0;
      std::memmove(after, after + 1, std::strlen(after));
    }
    gfx::DrawString(ctx, x, y, before, &value);
    const int atX = x + gfx::StringWidth(before, &value);
    gfx::DrawString(ctx, atX, y, at, &cursor);
    gfx::DrawString(ctx, atX + gfx::StringWidth(at, &value), y, after, &value);
  };
  gfx::TextStyle unit = style(2, kValueColour);
  // Where a field's text ends (for the unit after it).
  auto endOf = [&](int f, int x) { return x + gfx::StringWidth(UserwpFieldText(&p.fields, f), &value) + 2; };
  // One unit serves both the runway length and the elevation, because the altitude unit setting
  // decides both.
  const char* altUnit = metric() ? "m" : "ft";
  int y = 2;
  field(UF_IDENT, 10, y);
  field(UF_COMMENT, 120, y);
  y += lh + 2;
  gfx::DrawString(ctx, 10, y, "POSITION", &label);
  y += ll;
  field(UF_LAT, 10, y);
  y += lh;
  field(UF_LON, 10, y);
  y += lh + 2;
  gfx::DrawString(ctx, 10, y, "REFERENCE WPT", &label);
  y += ll;
  field(UF_REF, 10, y);
  field(UF_DIST, 80, y);
  const uint8_t units = rt::SysModeDistUnits();
  gfx::DrawString(ctx, endOf(UF_DIST, 80), y, units == 1 ? "sm" : units == 2 ? "km" : "nm", &unit);
  field(UF_RADIAL, 168, y);
  gfx::DrawString(ctx, endOf(UF_RADIAL, 168) - 2, y, "@", &value);
  y += lh + 2;
  gfx::DrawString(ctx, 10, y, "FREQUENCY", &label);
  y += ll;
  field(UF_FREQ, 10, y);
  y += lh + 2;
  gfx::DrawString(ctx, 10, y, "RUNWAY  ELEVATION", &label);
  y += ll;
  field(UF_RUNWAY, 10, y);
  gfx::DrawString(ctx, endOf(UF_RUNWAY, 10), y, altUnit, &unit);
  field(UF_ELEV, 100, y);
  gfx::DrawString(ctx, endOf(UF_ELEV, 100), y, altUnit, &unit);
  gfx::CtxSwap(ctx);
}

void setMenu() {
  // The flag marks the item of the current mode. "Edit" is left out of the list menu when nothing
  // is stored, which matches lineKey ignoring that key then.
  UserwpPageState& p = P();
  if (p.mode == UM_NEW) {
    ui::MenuSet(kMenuMessage, "New", "Search", "", "", "");
    ui::MenuSetItemFlag(0, 1);
  } else if (p.mode == UM_EDIT) {
    ui::MenuSet(kMenuMessage, "New", "Search", "Edit", "", "");
    ui::MenuSetItemFlag(2, 1);
  } else {
    ui::MenuSet(kMenuMessage, "New", "Search", p.dbEmpty ? "" : "Edit", "", "");
    ui::MenuSetItemFlag(1, 1);
  }
  ui::MenuShow();
}

void messageBox(const char* l1, const char* l2, const char* l3, const char* l4, int count, uint32_t dialog) {
  ui::DrawConfirmBox(0, UWS_KEY, l1, l2, l3, l4, "", "", "", count);
  // From here on pageKey sends each key to dialogKey until closeDialog resets the value, so a box
  // must be opened through this function to be answerable.
  P().dialog = dialog;
}

void closeDialog() {
  gfx::ClearCtxUpdate33(0, 0);
  P().dialog = UD_NONE;
}

// ---------------------------------------------------------------- modes
void cursorToStart() {
  UserwpPageState& p = P();
  p.field = UF_IDENT;
  // The first character of an identifier cannot be dialled, so the cursor begins on the second.
  // Emptying the click trail keeps an earlier turn of the knob from being taken back at the new
  // place.
  p.pos = 2;
  p.clicks.count = 0;
}

// The selected waypoint's fields. A stored waypoint keeps no reference: the page shows none for
// it, so that no earlier reference works on its position.
void loadSelected(UserwpPageState& p) {
  db::UwptLoadFields(p.selected.key, &p.fields);
  clearReference(p);
}

void enterList() {
  UserwpPageState& p = P();
  p.mode = UM_LIST;
  // Asked again on each entry, because storing and deleting both come back through here and can
  // change whether anything is stored.
  p.dbEmpty = db::UserDbIsEmpty() ? 1 : 0;
  if (!p.dbEmpty) {
    db::UwptRefreshSelection();
    ui::EnterWptResult(&p.selected);
    if (p.selected.type != db::WPT_USER) {
      // The entry field shows another category: the first stored waypoint is selected.
      db::GetWaypoint(&p.selected, db::UserDbIndexKey(0));
    }
    loadSelected(p);
  } else {
    // An empty record has key 0, which makes CLR do nothing in the list and lets inPlan answer
    // false.
    p.selected = db::WptRec{};
    clearReference(p);
  }
  if (p.cursorOn) cursorToStart();
}

void enterNew() {
  UserwpPageState& p = P();
  p.mode = UM_NEW;
  db::UserWptText t;
  db::UserWptDefault(&t);
  p.fields = db::UwptFields{};
  std::snprintf(p.fields.ident, sizeof p.fields.ident, "%.6s", t.ident);
  // This must follow the reset of the fields, because it writes the blank distance and radial
  // patterns that the digit stepping expects.
  clearReference(p);
  std::snprintf(p.fields.comment, sizeof p.fields.comment, "______");
  std::snprintf(p.fields.freq, sizeof p.fields.freq, "118.000");
  std::snprintf(p.fields.runway, sizeof p.fields.runway, "_____");
  std::snprintf(p.fields.elev, sizeof p.fields.elev, "______");
  rt::GetCommonData(rt::CD_GPS, kUserwpReader);
  // A position handed over by the pan page takes precedence over the GPS position and is used
  // once: the flag is cleared below, so the next new waypoint starts from the GPS again.
  const int32_t lat = p.panPending ? p.panLat : p.gps.lat();
  const int32_t lon = p.panPending ? p.panLon : p.gps.lon();
  db::UwptFormatLatLon(lat, lon, p.fields.lat, p.fields.lon);
  p.panPending = 0;
  p.cursorOn = 1;
  cursorToStart();
}

void enterEdit() {
  UserwpPageState& p = P();
  p.mode = UM_EDIT;
  p.cursorOn = 1;
  cursorToStart();
}

// Back in the list on the waypoint just stored (the list would otherwise open on its first one).
void afterStore(const db::UserWptText& stored) {
  UserwpPageState& p = P();
  // Called before the list is read again, so that whatever the hook's owner keeps is dropped
  // before the changed database is used.
  if (UserwpInvalidateScansHook) UserwpInvalidateScansHook();
  enterList();
  db::DbKey key = 0;
  db::UserWptFind(&stored, &key);
  // The waypoint is searched for by its stored texts. If the list did not open on it, the entry
  // field is moved there by a lookup, and if that still lands elsewhere the record read from the
  // database is used directly.
  if (key != 0 && key != p.selected.key) {
    db::WptRec w;
    db::GetWaypoint(&w, key);
    ui::EnterWptLookup(w.ident, w.type, w.lat, w.lon);
    ui::EnterWptResult(&p.selected);
    if (p.selected.type != db::WPT_USER || p.selected.key != key) p.selected = w;
    loadSelected(p);
  }
  drawPage();
  setMenu();
}

// True when the fields' identifier names a stored user waypoint, other than the one being
// edited, that the Active, Modified or a library plan uses: replacing it would move a fix under
// those plans, so it is refused as editing it is.
bool identTakenByPlan(const UserwpPageState& p) {
  db::UserWptText t;
  db::UwptFieldsToText(&p.fields, &t);
  db::DbKey key = 0;
  db::UserWptFind(&t, &key);
  // With key 0 the name is not in use. In edit mode a match with the waypoint being edited is no
  // conflict, since keeping its own name replaces no other waypoint.
  if (key == 0 || (p.mode == UM_EDIT && key == p.selected.key)) return false;
  db::WptRec w;
  db::GetWaypoint(&w, key);
  return fp::FpWptInUse(w);
}

void refuseInPlan() { messageBox("User Waypoint", "In Flight Plan", "Cannot Modify", "CLR to Exit", 4, UD_MESSAGE); }

// First called with replace 0. If the name exists, either the plan refusal or the overwrite
// question appears, and ENTER on that question calls this again with replace 1.
void store(int replace) {
  UserwpPageState& p = P();
  // All fields are limited once more here, since a field the cursor never visited has not gone
  // through leaveField.
  for (int f = 0; f < kUserwpFields; ++f) UserwpCheckField(&p.fields, f);
  // The plan test is repeated before an overwrite is carried out, because it is the last point at
  // which the existing waypoint can still be kept.
  if (replace && identTakenByPlan(p)) {
    refuseInPlan();
    return;
  }
  int status;
  if (p.mode == UM_NEW) {
    status = db::UwptCreate(p.fields, replace, 0);
  } else {
    db::DbKey key = p.selected.key;
    status = db::UwptModify(&key, p.fields, replace);
  }
  if (status == db::USERDB_STORED) {
    db::UserWptText stored;
    db::UwptFieldsToText(&p.fields, &stored);
    afterStore(stored);
  } else if (status == db::USERDB_FULL) {
    // The page keeps its mode and fields behind this box, so after CLR the typed texts are still
    // there.
    messageBox("User Waypoint", "Storage Full", "CLR to Exit", "", 3, UD_MESSAGE);
  } else if (identTakenByPlan(p)) {
    refuseInPlan();
  } else {
    messageBox("Waypoint Exists", "Overwrite?", "ENTER for Yes,", "CLR for No", 4, UD_OVERWRITE);
  }
}

bool inPlan(const UserwpPageState& p) { return p.selected.key != 0 && fp::FpWptInUse(p.selected); }

// ---------------------------------------------------------------- keys
void lineKey(uint8_t key) {
  UserwpPageState& p = P();
  // The key of the mode already active is ignored, so pressing "New" again does not wipe a
  // half-typed waypoint. From the edit mode it abandons the changes, which live in the field texts
  // alone until they are stored.
  if (key == ui::KEY_LINE1 && p.mode != UM_NEW) {
    if (db::UserDbFreeCount() > 0) {
      enterNew();
      drawPage();
      setMenu();
    } else {
      p.panPending = 0;  // a handed-over position has nowhere to go
      messageBox("User Waypoint", "Storage Full", "CLR to Exit", "", 3, UD_MESSAGE);
    }
  } else if (key == ui::KEY_LINE2 && p.mode != UM_LIST) {
    enterList();
    drawPage();
    setMenu();
  } else if (key == ui::KEY_LINE3 && p.mode == UM_LIST && !p.dbEmpty) {
    // A waypoint in use by a flight plan may not be changed, as the plan's fix would move with it.
    // The check is made before editing begins, so nobody types changes that would be refused.
    if (inPlan(p)) {
      refuseInPlan();
    } else {
      enterEdit();
      drawPage();
      setMenu();
    }
  }
}

void dialogKey(uint8_t key) {
  UserwpPageState& p = P();
  if (key == ui::KEY_CLR) {
    closeDialog();
    drawPage();
    return;
  }
  // Any box closes with CLR, but ENTER acts only on the two questions. A plain message therefore
  // stays until CLR is pressed.
  if (key != ui::KEY_ENTER) return;
  if (p.dialog == UD_DELETE) {
    closeDialog();
    db::UwptDelete(p.selected.key, 0);
    if (UserwpInvalidateScansHook) UserwpInvalidateScansHook();
    enterList();
    drawPage();
    setMenu();
  } else if (p.dialog == UD_OVERWRITE) {
    // The box is closed before storing because store may open another one. Closed afterwards, the
    // new message would vanish at once and its dialog value with it.
    closeDialog();
    store(1);
  }
}

void listKey(uint8_t key) {
  UserwpPageState& p = P();
  switch (key) {
    case ui::KEY_SMALL_CCW:
    case ui::KEY_SMALL_CW:
    case ui::KEY_SMALL_CCW5:
    case ui::KEY_SMALL_CW5:
    case ui::KEY_CRSR:
      // With nothing stored there is nothing to dial or scroll, so the entry field is not given
      // the key at all.
      if (p.dbEmpty) return;
      // The entry field dials at the page's cursor (or scrolls while it is off).
      if (key != ui::KEY_CRSR) db::UwptSetEntryCursor(p.pos, p.cursorOn ? 1 : 0);
      ui::EnterWptKey(key);
      ui::EnterWptResult(&p.selected);
      if (p.selected.type == db::WPT_USER) loadSelected(p);
      if (key == ui::KEY_CRSR) {
        // The entry field has received the same key above, so its cursor and the page's change
        // together.
        p.cursorOn = p.cursorOn ? 0 : 1;
        if (p.cursorOn) cursorToStart();
      }
      drawPage();
      return;
    case ui::KEY_LARGE_CCW:
    case ui::KEY_LARGE_CW:
    case ui::KEY_LARGE_CCW5:
    case ui::KEY_LARGE_CW5:
      if (!p.cursorOn) return;
      p.pos += key == ui::KEY_LARGE_CW || key == ui::KEY_LARGE_CW5 ? 1 : -1;
      // The cursor runs in a ring over positions 2 to 6, skipping the fixed first character: one
      // step right from 6 gives 2, one step left from 2 gives 6.
      if (p.pos > 6) p.pos = 2;
      if (p.pos < 2) p.pos = 6;
      drawPage();
      return;
    case ui::KEY_CLR:
      if (p.dbEmpty || p.selected.key == 0) return;
      // Deletion is refused while a plan uses the waypoint. Otherwise nothing is removed yet; the
      // question is shown and dialogKey deletes on ENTER.
      if (inPlan(p))
        messageBox("User Waypoint", "In Flight Plan", "Cannot Delete", "CLR to Exit", 4, UD_MESSAGE);
      else
        messageBox("Delete", "Waypoint?", "ENTER for Yes,", "CLR for No", 4, UD_DELETE);
      return;
    default:
      return;
  }
}

// The reference entry: ENTER takes the waypoint shown; BACK and CLR leave it with the waypoint
// as it was.
void referenceKey(uint8_t key) {
  UserwpPageState& p = P();
  if (key == ui::KEY_ENTER || key == ui::KEY_BACK || key == ui::KEY_CLR) {
    // The mode is restored before drawing, since drawPage and setMenu choose by it. The soft key
    // in slot 1, set to BACK on entry, is replaced on each way out.
    p.mode = p.savedMode;
    sendSoftKey(1, 153, 3, "");
    if (key == ui::KEY_ENTER) {
      db::WptRec ref;
      ui::EnterWptResult(&ref);
      takeReference(p, ref);
      // With a reference found, the cursor goes straight to the distance, the next thing to enter.
      // Without one it stays on the reference field, as distance and radial then have no meaning.
      if (hasReference(p)) {
        p.field = UF_DIST;
        p.pos = 1;
        p.clicks.count = 0;
      }
    }
    drawPage();
    setMenu();
    return;
  }
  ui::EnterWptKey(key);
  drawPage();
}

void editKey(uint8_t key) {
  UserwpPageState& p = P();
  switch (key) {
    case ui::KEY_LARGE_CCW:
    case ui::KEY_LARGE_CW:
    case ui::KEY_LARGE_CCW5:
    case ui::KEY_LARGE_CW5:
      UserwpMoveCursor(&p, key == ui::KEY_LARGE_CW || key == ui::KEY_LARGE_CW5);
      drawPage();
      return;
    case ui::KEY_SMALL_CCW:
    case ui::KEY_SMALL_CW:
    case ui::KEY_SMALL_CCW5:
    case ui::KEY_SMALL_CW5:
      UserwpStepChar(&p, key == ui::KEY_SMALL_CW || key == ui::KEY_SMALL_CW5);
      drawPage();
      return;
    case ui::KEY_CLR:
      // CLR empties just the identifier, keeping its fixed "#" and placing the cursor after it. In
      // the other fields it has no effect.
      if (p.field == UF_IDENT) {
        std::snprintf(p.fields.ident, sizeof p.fields.ident, "#_____");
        p.pos = 2;
        drawPage();
      }
      return;
    case ui::KEY_ENTER:
      if (p.field == UF_REF) {
        // Remembered so that the entry returns to new or edit mode, whichever opened it; the typed
        // fields are untouched meanwhile.
        p.savedMode = p.mode;
        p.mode = UM_REFERENCE;
        sendSoftKey(1, ui::KEY_BACK, 0, "BACK");
        ui::MenuHide();
        gfx::CtxClear(p.ctx, kPageColour);
        ui::EnterWptStart(p.ctx, &p.reference, p.reference.key != 0 ? 1 : 0);
        drawPage();
        return;
      }
      // The field under the cursor has not been left yet. Without this step a distance or radial
      // just dialled would be stored without having moved the position.
      leaveField(p, p.field);
      store(0);
      return;
    default:
      return;
  }
}

// The order of the tests matters: an open box takes all keys first, then the reference entry, and
// only then can a line key change the mode. Otherwise a mode could change beneath a question that
// refers to the old one.
void pageKey(uint8_t key) {
  UserwpPageState& p = P();
  if (p.dialog != UD_NONE) {
    dialogKey(key);
    return;
  }
  if (p.mode == UM_REFERENCE) {
    referenceKey(key);
    return;
  }
  if (key == ui::KEY_LINE1 || key == ui::KEY_LINE2 || key == ui::KEY_LINE3) {
    lineKey(key);
    return;
  }
  if (p.mode == UM_LIST)
    listKey(key);
  else
    editKey(key);
}

void leavePage() {
  UserwpPageState& p = P();
  if (p.dialog != UD_NONE) closeDialog();
  // The reference entry is undone here as referenceKey does it, so that its BACK key does not
  // remain on the next page.
  if (p.mode == UM_REFERENCE) {
    p.mode = p.savedMode;
    sendSoftKey(1, 153, 3, "");
  }
  ui::MenuHide();
  if (p.ctx) gfx::CtxHide(p.ctx);
  p.state = US_HIDDEN;
}

void enterPage() {
  UserwpPageState& p = P();
  p.dbEmpty = db::UserDbIsEmpty() ? 1 : 0;
  // Set before enterList, which places the cursor at its start position only when the cursor is
  // on.
  p.cursorOn = 1;
  p.dialog = UD_NONE;
  db::UwptClearPageFlags();
  enterList();
  if (p.ctx) gfx::CtxShow(p.ctx);
  p.state = US_SHOWN;
  drawPage();
  setMenu();
  // A position from the map pan page: as if "New" was pressed (storage full says so).
  if (p.panPending) lineKey(ui::KEY_LINE1);
}

void keyShown(uint8_t key) {
  UserwpPageState& p = P();
  if (key == ui::KEY_USER) return;
  if (key == ui::KEY_DTO) {
    leavePage();
    requestPage(kModeDirect);
    return;
  }
  if (key == ui::KEY_INFO) {
    sendWaypoint(p.selected);
    leavePage();
    requestPage(kModeInfo);
    return;
  }
  uint32_t modeKey = 0;
  rt::KeyClassTest(0, 0, key, &modeKey);
  if (modeKey) {
    // listKey switched the entry field's cursor off together with the page's. Switching it on
    // again matches enterPage, which always begins with the cursor on.
    if (!p.cursorOn) ui::EnterWptKey(ui::KEY_CRSR);
    leavePage();
    return;
  }
  pageKey(key);
}

rt::Outcome userwpTransition(rt::SdlProcess& sp, uint8_t* sig) {
  UserwpPageState& p = P();
  p.self = sp.self;
  const uint32_t n = rt::sigNumber(sig);
  const bool isKey = n == UWS_KEY && rt::g2s_size(sig) >= rt::kSignalHeader + 1;
  // Accepted in every state after the start, so a position sent before the page opens waits in
  // panPending until enterPage picks it up. The size test covers the two 32-bit words at 10 and
  // 14.
  if (n == UWS_PAN_POSITION && p.state != US_CREATED && rt::g2s_size(sig) >= rt::kSignalHeader + 8) {
    p.panLat = static_cast<int32_t>(rt::rdU32(sig, 10));
    p.panLon = static_cast<int32_t>(rt::rdU32(sig, 14));
    p.panPending = 1;
    // With a box open or the reference entry active the position is just kept, so it does not
    // disturb an unfinished answer. In new mode the form is begun again at the new position; in
    // the other modes this acts as the "New" key.
    if (p.state == US_SHOWN && p.dialog == UD_NONE && p.mode != UM_REFERENCE) {
      if (p.mode == UM_NEW) {
        enterNew();
        drawPage();
      } else {
        lineKey(ui::KEY_LINE1);
      }
    }
    return rt::Outcome::Consumed;
  }
  switch (p.state) {
    case US_CREATED:
      if (n != UWS_START) return rt::Outcome::Discarded;
      rt::AccessCommonData(rt::CD_GPS, kUserwpReader, p.gps.b);
      p.ctx = gfx::CtxGet(gfx::CTX_USERWPT);
      p.state = US_WAIT_DB;
      return rt::Outcome::Consumed;
    case US_WAIT_DB:
      if (n == UWS_DB_READY) p.state = US_HIDDEN;
      // Before the database is ready the page cannot be opened, so the key is answered with a page
      // request instead of being left unanswered.
      if (isKey && sig[10] == ui::KEY_USER) requestPage(kModeBack);
      return rt::Outcome::Consumed;
    case US_HIDDEN:
      if (isKey && sig[10] == ui::KEY_USER) enterPage();
      return rt::Outcome::Consumed;
    case US_SHOWN:
      if (isKey) keyShown(sig[10]);
      return rt::Outcome::Consumed;
    default:
      rt::dbgTrace(2, "F000", kSource, __LINE__, "Unexpected ANSWER.");
      return rt::Outcome::Discarded;
  }
}

void clearData() {
  delete page;
  page = new UserwpPageState{};
}

// The characters a position steps through, in order (empty: not editable).
const char* charCycle(int f, int pos) {
  static const char kAlnum[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ";
  switch (f) {
    case UF_IDENT: return pos >= 2 ? kAlnum : "";
    case UF_COMMENT: return kAlnum;
    case UF_LAT: return pos == 10 ? "NS" : pos == 5 ? "012345" : pos == 1 ? "" : "0123456789";
    case UF_LON: return pos == 10 ? "EW" : pos == 1 ? "01" : pos == 5 ? "012345" : "0123456789";
    case UF_DIST: return "0123456789";
    case UF_RADIAL: return pos == 1 ? "0123" : "0123456789";
    case UF_FREQ: return pos == 2 ? "123" : "0123456789";
    case UF_RUNWAY:
      if (pos == 1 && !metric()) return "01";
      if (pos == 2 && metric()) return "01234";
      return "0123456789";
    case UF_ELEV:
      if (pos == 1) return "+-";
      if (pos == 2 && !metric()) return "0123";
      return "0123456789";
    default: return "";
  }
}

// The bound is strict because the copies in UserwpStepChar take the closing zero along with the
// text.
static_assert(sizeof UserwpPageState::ClickTrail::after > db::kUwptLatLen, "a trail's text holds the widest field");

bool isNumberField(int f) { return f == UF_DIST || f == UF_RADIAL || f == UF_RUNWAY || f == UF_ELEV; }

// Whether every place of the number before index idx is blank (the elevation's sign and the
// distance's point are no places): such a place may be blank too, and a blank there is no digit.
bool leadingPlace(const char* t, int f, int idx) {
  for (int i = f == UF_ELEV ? 1 : 0; i < idx; ++i)
    if (t[i] != '_' && !(f == UF_DIST && i == 4)) return false;
  return true;
}

// One step of the character at position pos (1-based) of field f's text t (width characters).
void stepPlace(int f, int pos, char* t, int width, bool up) {
  const int idx = pos - 1;
  // The last two digits move through 25 kHz steps as a pair without carrying: up from "75" gives
  // "00" and leaves the tenths alone. An ending not in the table counts as "00". Adding 3 modulo 4
  // is one step down.
  if (f == UF_FREQ && pos == 6) {
    static const char* const kEnds[] = {"00", "25", "50", "75"};
    int k = 0;
    for (int i = 0; i < 4; ++i)
      if (t[5] == kEnds[i][0] && t[6] == kEnds[i][1]) k = i;
    k = (k + (up ? 1 : 3)) % 4;
    t[5] = kEnds[k][0];
    t[6] = kEnds[k][1];
    return;
  }
  if (f == UF_ELEV && pos == 1) {
    t[0] = t[0] == '-' ? '+' : '-';  // a blank sign reads as '+'
    return;
  }
  char cycle[40];
  // A place with only blanks before it gets the blank as an extra step, so up from 9 leads to "_"
  // and then 0. After a real digit the blank is left out, which keeps gaps out of numbers.
  const bool blankPlace = isNumberField(f) && leadingPlace(t, f, idx);
  std::snprintf(cycle, sizeof cycle, "%s%s", blankPlace ? "_" : "", charCycle(f, pos));
  const int n = static_cast<int>(std::strlen(cycle));
  if (n == 0) return;
  // The end of the text is tested first because strchr would find the closing zero of the cycle
  // and return a position past its last character.
  const char* at = t[idx] ? std::strchr(cycle, t[idx]) : nullptr;
  // A blank elsewhere in a number reads as 0; in a text a character not in the cycle steps to its
  // first character, or back to the blank.
  if (!at && isNumberField(f)) at = std::strchr(cycle, '0');
  int k = at ? static_cast<int>(at - cycle) + (up ? 1 : -1) : (up ? 0 : n - 1);
  // Adding n before the second remainder brings -1 round to n - 1, so stepping down from the first
  // character reaches the last.
  k = (k % n + n) % n;
  t[idx] = cycle[k];
  // A digit entered fills the empty places after it with zeros.
  if (t[idx] >= '0' && t[idx] <= '9')
    for (int i = idx + 1; i < width; ++i)
      if (t[i] == '_') t[i] = '0';
}

}  // namespace

// Returns a pointer into the fields themselves, so writing through it changes the page's text. Any
// value not listed yields the elevation, so callers must pass a valid field number.
char* UserwpFieldText(db::UwptFields* f, int field) {
  switch (field) {
    case UF_IDENT: return f->ident;
    case UF_LAT: return f->lat;
    case UF_LON: return f->lon;
    case UF_REF: return f->ref;
    case UF_DIST: return f->dist;
    case UF_RADIAL: return f->radial;
    case UF_COMMENT: return f->comment;
    case UF_FREQ: return f->freq;
    case UF_RUNWAY: return f->runway;
    default: return f->elev;
  }
}

// Steps the character under the cursor and records the text before each click. This makes a turn
// back an exact undo: "____._" at position 1 steps up to "0000.0", and one click down restores
// "____._" where plain stepping would leave "_000.0".
void UserwpStepChar(UserwpPageState* p, bool up) {
  char* t = UserwpFieldText(&p->fields, p->field);
  // The frequency's text is one longer than its cursor width: position 6 stands for two digits.
  const int width = p->field == UF_FREQ ? db::kUwptFreqLen : kWidths[p->field];
  const int idx = p->pos - 1;
  if (p->field == UF_REF || idx < 0 || idx >= width) return;
  // A short text is padded to the field's width first.
  for (int i = static_cast<int>(std::strlen(t)); i < width; ++i) t[i] = p->field == UF_COMMENT ? ' ' : '_';
  t[width] = 0;
  UserwpPageState::ClickTrail& trail = p->clicks;
  // The trail applies only while field, position and text are what the last click left. A text
  // changed in any other way starts a new trail, so an undo cannot bring back outdated characters.
  const bool samePlace = trail.count > 0 && trail.field == p->field && trail.pos == p->pos &&
                         std::strcmp(trail.after, t) == 0;
  if (samePlace && trail.up[trail.count - 1] != up) {
    // Turned back: the click before is taken back whole (the zeros it filled in too).
    --trail.count;
    std::memcpy(t, trail.before[trail.count], static_cast<std::size_t>(width) + 1);
    std::memcpy(trail.after, t, static_cast<std::size_t>(width) + 1);
    return;
  }
  if (!samePlace) {
    trail.count = 0;
    trail.field = p->field;
    trail.pos = p->pos;
  }
  // When the trail is full the oldest click is dropped by shifting the rest down, so turning back
  // undoes the latest kDepth clicks and steps normally beyond them.
  if (trail.count == UserwpPageState::ClickTrail::kDepth) {
    std::memmove(trail.before[0], trail.before[1], sizeof trail.before - sizeof trail.before[0]);
    std::memmove(trail.up, trail.up + 1, sizeof trail.up - sizeof trail.up[0]);
    --trail.count;
  }
  std::memcpy(trail.before[trail.count], t, static_cast<std::size_t>(width) + 1);
  trail.up[trail.count++] = up;
  stepPlace(p->field, p->pos, t, width, up);
  std::memcpy(trail.after, t, static_cast<std::size_t>(width) + 1);
}

// Moves one place and, past either end, into the neighbouring field, running leaveField on the old
// one first. Separators are skipped: in the frequency, right from 3 goes to 5. Past the last field
// it continues at the identifier, and before the identifier at the elevation.
void UserwpMoveCursor(UserwpPageState* p, bool cw) {
  const bool refSet = p->reference.key != 0;
  const bool m = metric();
  int f = p->field, pos = p->pos;
  if (cw) {
    ++pos;
    while (pos <= lastPosition(f) && isSeparator(f, pos)) ++pos;
    if (pos > lastPosition(f)) {
      leaveField(*p, f);
      static const int kNext[kUserwpFields] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0};
      int next = kNext[f];
      // Without a reference, distance and radial are passed over in both directions, since they
      // would have nothing to refer to.
      if (f == UF_REF && !refSet) next = UF_COMMENT;
      f = next;
      // Starts on the second place where the first is not dialled: the identifier's fixed
      // character, the latitude's unused place, the leading digit of the frequency and, in metres,
      // the first of the runway's five places.
      pos = (f == UF_IDENT || f == UF_LAT || f == UF_FREQ || (f == UF_RUNWAY && m)) ? 2 : 1;
      if (f == UF_ELEV && m && pos == 2) pos = 3;
    }
  } else {
    --pos;
    while (pos > 0 && isSeparator(f, pos)) --pos;
    // Mirrors the start positions used going right, so the cursor cannot enter those same first
    // places from the other side either.
    const bool atStart = pos <= 0 || (pos == 1 && (f == UF_IDENT || f == UF_LAT || f == UF_FREQ)) ||
                         (pos == 1 && f == UF_RUNWAY && m);
    if (atStart) {
      leaveField(*p, f);
      static const int kPrev[kUserwpFields] = {9, 0, 1, 2, 3, 4, 5, 6, 7, 8};
      int prev = kPrev[f];
      if (f == UF_COMMENT && !refSet) prev = UF_REF;
      f = prev;
      pos = lastPosition(f);
    }
  }
  p->field = f;
  p->pos = pos;
  p->clicks.count = 0;
}

void UserwpCheckField(db::UwptFields* fields, int f) {
  char* t = UserwpFieldText(fields, f);
  const bool m = metric();
  switch (f) {
    case UF_LAT:
      // Anything from 90 degrees up becomes exactly 90 with zero minutes. The copy covers the
      // eight characters from degrees to hundredths and leaves the hemisphere letter: "N" or "S"
      // stays as dialled.
      if (std::strlen(t) >= 10 && intOf(t, 2, 2) > 89) std::memcpy(t + 1, "90@00.00", 8);
      break;
    case UF_LON:
      if (std::strlen(t) >= 10 && intOf(t, 1, 3) > 179) std::memcpy(t, "180@00.00", 9);
      break;
    case UF_RADIAL:
      if (intOf(t, 1, 3) > 359) std::snprintf(t, 4, "359");
      break;
    case UF_FREQ: {
      if (std::strlen(t) < 7) break;
      // Both parts are joined as kilohertz so the limits can be compared as whole numbers:
      // "117.950" gives 117950 and is raised to "118.000".
      const int khz = intOf(t, 1, 3) * 1000 + intOf(t, 5, 3);
      if (khz < 118000) std::snprintf(t, 8, "118.000");
      if (khz > 136975) std::snprintf(t, 8, "136.975");
      break;
    }
    case UF_RUNWAY: {
      const int v = intOf(t, 1, 5);
      // The replacement texts keep the field's full width with blanks in front, as the cursor
      // positions and the drawing rely on a fixed length.
      if (!m && v > 16384) std::snprintf(t, 6, "16384");
      if (m && v > 4993) std::snprintf(t, 6, "_4993");
      break;
    }
    case UF_ELEV: {
      if (std::strlen(t) < 6) break;
      const bool negative = t[0] == '-';
      // The sign is read separately and a blank one counts as plus. In feet "-_1200" gives -1200,
      // which is below the limit and becomes "-_1000".
      const int v = intOf(t, 2, 5) * (negative ? -1 : 1);
      if (!m) {
        if (v < -1000) std::snprintf(t, 7, "-_1000");
        if (v > 31767) std::snprintf(t, 7, "_31767");
      } else {
        if (v < -305) std::snprintf(t, 7, "-__305");
        if (v > 9683) std::snprintf(t, 7, "__9683");
      }
      break;
    }
    default:
      break;
  }
}

void UserwpProcCreate() {
  proc.name = "userwp";
  proc.type = kUserwpType;
  proc.transition = userwpTransition;
  proc.clearData = clearData;
  rt::sdlProcessCreate(proc);
}

void UserwpProcMain() { rt::sdlProcessMain(proc); }

// The saved signals are freed before the process record is overwritten, since the list head lives
// in that record. The page state is built afresh by P() on its next use.
void UserwpPageReset() {
  rt::g2_save_free(&proc.saveList);
  proc = rt::SdlProcess{};
  delete page;
  page = nullptr;
}

UserwpPageState& UserwpPage() { return P(); }

}  // namespace pages
