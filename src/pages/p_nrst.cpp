// The nearest pages process: showing and hiding, the list and its refresh, the line-key menu of
// the list types, the knobs, the "Search Near" chooser and identifier entry, the runway limits
// editor, tuning and the Direct-To and information hand-offs.
#include "pages/p_nrst.h"

#include <cstdio>
#include <cstring>

#include "flightplan/fp.h"
#include "graphics/text.h"
#include "pages/nearest_lists.h"
#include "runtime/port/hw.h"
#include "runtime/process_ids.h"
#include "runtime/signal_ids.h"
#include "runtime/util.h"
#include "ui/ident_entry.h"
#include "ui/menu.h"
#include "ui/p_key.h"
#include "ui/p_ui_mai.h"

namespace pages {

// While this is null the chooser draws its title without the plan rows, so drawChooser tests it
// before each call.
NrstDrawPlanFn NrstDrawPlanHook = nullptr;

namespace {

constexpr const char* kSource = "vodra\\pr\\p_nrst";
constexpr uint8_t kModeDirect = 12, kModeInfo = 14;
constexpr uint8_t kMenuMessage = 39;
constexpr uint32_t kRefreshMs = 1000;

// The menu's list types by page and line (0: no type on that line).
constexpr uint32_t kMenuTypes[2][4] = {{NRST_APT, NRST_VOR, NRST_NDB, NRST_INT},
                                       {NRST_USER, NRST_AIRSPACE, NRST_FSS, NRST_ARTCC}};

// Colours of the page.
constexpr uint8_t kPageColour = 3, kHeaderColour = 47, kEmptyColour = 31, kFrameColour = 11, kValueColour = 7;

rt::SdlProcess proc;
NrstPageState* page = nullptr;

// Creates the record on demand, so NrstPage works before the process has started. References do
// not survive clearData or NrstPageReset, which delete it.
NrstPageState& P() {
  if (!page) page = new NrstPageState{};
  return *page;
}

gfx::TextStyle style(uint8_t font, uint8_t colour, uint32_t flags = 0) {
  gfx::TextStyle s;
  s.font = font;
  s.colour = colour;
  s.flags = flags;
  return s;
}

// ---------------------------------------------------------------- signals out
void sendSoftKey(uint8_t slot, uint8_t key, uint8_t flag, const char* label) {
  uint8_t* s = rt::g2s_alloc(55);
  if (!s) return;
  s[10] = slot;
  s[11] = key;
  s[12] = flag;
  // The label is cut to 40 characters and a terminator; the separate write to offset 54 closes the
  // last byte of the signal. A null label is sent as empty.
  std::snprintf(reinterpret_cast<char*>(s + 13), 41, "%s", label ? label : "");
  s[54] = 0;
  rt::g2s_output(ui::SIG_SOFT_KEY_REQUEST, P().self, rt::kKeyProcess, s);
}

void sendMapWindows(uint32_t hide, uint32_t window) {
  if (uint8_t* s = rt::g2s_alloc(18)) {
    rt::wrU32(s, 10, hide);
    rt::wrU32(s, 14, window);
    rt::g2s_output(rt::NM_DATA_BOX, P().self, rt::kNavmapProcess, s);
  }
}

void requestPage(uint8_t mode) { rt::g2s_send_u8(ui::UIM_PAGE_REQUEST, P().self, rt::kUiMainProcess, mode); }

// The packed record starts at offset 10 and a zero word fills offsets 31 to 34. An empty record is
// sent like any other, so callers decide whether that is wanted.
void sendWaypoint(uint32_t signal, rt::ProcessId to, const db::WptRec& w) {
  if (uint8_t* s = rt::g2s_alloc(35)) {
    db::WptRecPack(w, s + 10);
    rt::wrU32(s, 31, 0);
    rt::g2s_output(signal, P().self, to, s);
  }
}

void sendTune(uint32_t signal, rt::ProcessId to, const char* freq, uint32_t active) {
  if (uint8_t* s = rt::g2s_alloc(56)) {
    // The text field is 42 bytes at offsets 10 to 51, and the flag that makes the frequency active
    // follows at 52.
    std::snprintf(reinterpret_cast<char*>(s + 10), 42, "%s", freq);
    s[51] = 0;
    rt::wrU32(s, 52, active);
    rt::g2s_output(signal, P().self, to, s);
  }
}

// ---------------------------------------------------------------- helpers
bool threeRowType(uint32_t t) { return t == NRST_AIRSPACE || t == NRST_FSS || t == NRST_ARTCC; }

void refreshValidity() {
  NrstPageState& p = P();
  p.posValid = NrstPosValid() ? 1 : 0;
  p.dbValid = NrstDbValid() ? 1 : 0;
}

void setSoftKeys() {
  NrstPageState& p = P();
  // The search key is marked while a reference other than the present position is in use or one is
  // being chosen.
  sendSoftKey(1, ui::KEY_SRCH, p.chosenRef || p.subMode == NSM_CHOOSER || p.subMode == NSM_ENTRY ? 1 : 0, "SRCH");
  sendSoftKey(2, 153, 3, "");
  // The two tuning keys appear only when freqAvailable is set, so callers must settle that flag
  // before calling this.
  if (p.subMode == NSM_LIST && p.freqAvailable) {
    sendSoftKey(3, ui::KEY_STBY, 0, "\x89");
    sendSoftKey(4, ui::KEY_FLIP, 0, "\x88");
  } else {
    sendSoftKey(3, 153, 3, "");
    sendSoftKey(4, 153, 3, "");
  }
}

void setMenu() {
  NrstPageState& p = P();
  if (p.subMode == NSM_CHOOSER || p.subMode == NSM_ENTRY) {
    ui::MenuSet(kMenuMessage, "FP", "DB", "", "", "");
    ui::MenuSetItemFlag(p.subMode == NSM_CHOOSER ? 0 : 1, 1);
  } else if (p.menuPage == 1) {
    ui::MenuSet(kMenuMessage, "Airport", "VOR", "NDB", "INT", "More");
  } else if (p.menuPage == 2) {
    ui::MenuSet(kMenuMessage, "User", "Airspc", "FSS", "ARTCC", "More");
  } else {
    ui::MenuSet(kMenuMessage, "Limits", "", "", "", "Main");
  }
  if (p.subMode != NSM_CHOOSER && p.subMode != NSM_ENTRY) {
    const uint32_t c = p.category;
    // The category counts through both type pages, four to a page, and its remainder is the line.
    // Category 6 marks item 2 (FSS) on page 2 and nothing on page 1, so paging through the menu
    // does not mark a wrong type.
    if ((p.menuPage == 1 && c <= 3) || (p.menuPage == 2 && c >= 4 && c <= 7)) ui::MenuSetItemFlag(static_cast<int>(c % 4), 1);
    if (p.menuPage == 3 && c == 8) ui::MenuSetItemFlag(0, 1);
  }
  ui::MenuShow();
  p.menuShown = 1;
}

// Draws the list from what has already been computed, and at the same time works out the frequency
// that tune may send. The map windows and the soft keys follow from that frequency.
void drawList() {
  NrstPageState& p = P();
  gfx::DrawContext* ctx = p.ctx;
  if (!ctx) return;
  gfx::CtxClear(ctx, kPageColour);
  // Cleared before drawing, so an empty list or an entry without a frequency cannot leave the
  // previous one ready for tuning.
  p.freq[0] = 0;
  p.freqAvailable = 0;
  if (p.count == 0) {
    sendMapWindows(0, 3);
    gfx::TextStyle empty = style(8, kEmptyColour, gfx::TS_CENTRE_X);
    // The 600 NM message is for a search that could be made but found nothing; without a reference
    // or a valid database only the general text appears.
    if ((p.posValid || p.chosenRef) && p.dbValid) {
      gfx::DrawString(ctx, 80, 80, "No data available", &empty);
      gfx::DrawString(ctx, 80, 80 + gfx::FontHeight(&empty) + 2, "within 600 NM", &empty);
    } else {
      empty.flags = 0;
      gfx::DrawString(ctx, 10, 97, "No data available", &empty);
    }
  } else {
    gfx::TextStyle header = style(8, kHeaderColour, gfx::TS_CENTRE_X);
    char title[32];
    if (p.chosenRef)
      std::snprintf(title, sizeof title, "Near to %s", p.refText);
    else
      std::snprintf(title, sizeof title, "Near to PPos");
    gfx::DrawString(ctx, 85, 2, title, &header);
    // Drawing the list also fills in the frequency text that the tests below depend on.
    p.cursorIndex = NrstDrawList(p.listType, p.first, p.row, p.freq);
    const uint32_t t = p.listType;
    if ((t == NRST_APT || t == NRST_VOR || t == NRST_USER || t == NRST_FSS || t == NRST_ARTCC) && p.freq[0]) {
      p.freqAvailable = 1;
      // The length tells the kinds apart: "121.500" has 7 characters and hides map window 0 while
      // showing 1, and "110.30" has 6 and does the reverse. Without a frequency, all the windows
      // are shown.
      if (std::strlen(p.freq) >= 7) {
        sendMapWindows(1, 0);
        sendMapWindows(0, 1);
      } else {
        sendMapWindows(1, 1);
        sendMapWindows(0, 0);
      }
    } else {
      sendMapWindows(0, 3);
    }
  }
  // This has to follow the list drawing, which decides whether the tuning keys are offered.
  setSoftKeys();
  gfx::CtxSwap(ctx);
}

// Used where distances and bearings may have changed. Knob movements call drawList directly and
// keep the values already computed.
void computeAndDraw() {
  NrstComputeDistBrg(P().listType);
  drawList();
}

void buildList(uint32_t type) {
  NrstPageState& p = P();
  // Only the count changes here; callers put first and row back to 0, as an old cursor could lie
  // beyond a shorter list.
  p.count = NrstUpdateList(type);
}

// Opens the airport list around the reference.
void openList() {
  NrstPageState& p = P();
  if (p.ctx) gfx::CtxClear(p.ctx, kPageColour);
  p.subMode = NSM_LIST;
  p.listType = NRST_APT;
  p.menuPage = 1;
  p.category = 0;
  p.first = p.row = 0;
  // A list needs the database and some reference. Failing that the count is 0 and drawList shows
  // its message. Without a chosen waypoint, an empty record with flag 0 makes the present position
  // the reference.
  if (p.dbValid && (p.chosenRef || p.posValid)) {
    if (!p.chosenRef) NrstSetReference(db::WptRec{}, 0);
    buildList(NRST_APT);
  } else {
    p.count = 0;
  }
  computeAndDraw();
  setMenu();
  rt::sdlTimerStart(proc, NRS_T_REFRESH, kRefreshMs);
}

// Switches the list to another type from the menu. The category must match the type, since setMenu
// uses it to mark the item.
void chooseType(uint32_t type, uint32_t category) {
  NrstPageState& p = P();
  p.listType = type;
  p.category = category;
  if (p.subMode == NSM_LIMITS) {
    if (p.limitsCtx) gfx::CtxHide(p.limitsCtx);
    p.subMode = NSM_LIST;
    // The refresh timer is not renewed while the limits editor is open, so it has to be started
    // again when the editor is left this way.
    rt::sdlTimerStart(proc, NRS_T_REFRESH, kRefreshMs);
  }
  // User waypoints need just a position and not a valid database, unlike the other types when no
  // reference has been chosen.
  if (p.chosenRef || (p.posValid && p.dbValid) || (type == NRST_USER && p.posValid)) {
    if (!p.chosenRef) NrstSetReference(db::WptRec{}, 0);
    buildList(type);
  } else {
    p.count = 0;
  }
  p.first = p.row = 0;
  computeAndDraw();
  setMenu();
}

// ---------------------------------------------------------------- runway limits editor
void drawLimits() {
  NrstPageState& p = P();
  gfx::DrawContext* ctx = p.limitsCtx;
  if (!ctx) return;
  gfx::CtxClear(ctx, 0);
  gfx::LcdFillRect(ctx, 5, 60, 148, 105, kFrameColour);
  gfx::LcdFillRect(ctx, 6, 61, 146, 103, kPageColour);
  gfx::TextStyle label = style(1, kHeaderColour), value = style(8, kValueColour);
  gfx::TextStyle inverted = value;
  inverted.flags |= gfx::TS_BOX;
  static const char* const kSurfaces[] = {"Hard", "Hard/Soft", "Hard/Soft/Water"};
  char length[16];
  NrstLengthText(p.length, length);
  // A surface value above 2 is shown as the first text, which keeps the index inside the table.
  const char* values[3] = {kSurfaces[p.surface <= 2 ? p.surface : 0], length,
                           p.lighting ? "Required" : "Not required"};
  const char* labels[3] = {"RUNWAY TYPE", "RUNWAY LENGTH", "NIGHT LIGHTING"};
  int y = 65;
  for (int i = 0; i < 3; ++i) {
    gfx::DrawString(ctx, 10, y, labels[i], &label);
    y += gfx::FontHeight(&label);
    // Fields are numbered from 1, so field 2 draws the runway length in a box.
    gfx::DrawString(ctx, 10, y, values[i], p.field == static_cast<uint32_t>(i + 1) ? &inverted : &value);
    y += gfx::FontHeight(&value) + 3;
  }
  gfx::CtxSwap(ctx);
}

// Loads the stored limits into working copies that the knobs change. They are stored only by the
// enter key, so leaving the editor in another way drops the changes.
void openLimits() {
  NrstPageState& p = P();
  p.subMode = NSM_LIMITS;
  p.category = 8;
  if (p.limitsCtx) gfx::CtxShow(p.limitsCtx);
  const RwyLimits l = NrstGetRwyLimits();
  p.surface = l.surface;
  p.length = l.length;
  p.lighting = l.lighting;
  p.field = 1;
  sendMapWindows(0, 3);
  // Cleared before the soft keys are sent, so the tuning keys disappear while the editor covers
  // the list.
  p.freqAvailable = 0;
  setSoftKeys();
  drawLimits();
  setMenu();
}

void limitsSmallKnob(bool cw) {
  NrstPageState& p = P();
  switch (p.field) {
    case 1:
      if (cw && p.surface < 2) ++p.surface;
      if (!cw && p.surface > 0) --p.surface;
      break;
    case 2:
      if (cw)
        p.length = p.length < kRwyLengthMax - kRwyLengthStep ? p.length + kRwyLengthStep : kRwyLengthMax;
      else
        p.length = p.length <= kRwyLengthStep ? 0 : p.length - kRwyLengthStep;
      break;
    default:
      // The direction sets the value outright: clockwise requires lighting and the other way does
      // not, however often it is turned.
      p.lighting = cw ? 1 : 0;
      break;
  }
  drawLimits();
}

// ---------------------------------------------------------------- "Search Near"
void drawChooser() {
  NrstPageState& p = P();
  if (!p.ctx) return;
  gfx::CtxClear(p.ctx, kPageColour);
  gfx::TextStyle title = style(8, kHeaderColour, gfx::TS_CENTRE_X);
  gfx::DrawString(p.ctx, 85, 4, "Search Near", &title);
  if (NrstDrawPlanHook && p.rowCount > 0)
    NrstDrawPlanHook(proc.current, static_cast<int>(p.state), p.rows, p.rowCount, p.chooserRow, 1, p.ctx, 0);
  gfx::CtxSwap(p.ctx);
}

void buildPlanRows(bool placeCursor) {
  NrstPageState& p = P();
  const uint8_t row = fp::FpBuildRows(fp::FP_ACT, p.rows, &p.rowCount, nullptr, fp::kNoLeg, 1, 0, 0, 0);
  // The row suggested by the plan builder is taken only when it lies between 1 and the last row;
  // otherwise the cursor starts at 1. A refresh passes false and keeps the pilot's place.
  if (placeCursor) p.chooserRow = row >= 1 && row < p.rowCount ? row : 1;
  // The plan may have become shorter since the last build: with 5 rows left, a cursor at 7 moves
  // to 4. With fewer than two rows it rests at 1, which chooserWaypoint guards against reading.
  if (p.chooserRow >= p.rowCount) p.chooserRow = p.rowCount > 1 ? static_cast<uint8_t>(p.rowCount - 1) : 1;
}

void openChooser() {
  NrstPageState& p = P();
  p.subMode = NSM_CHOOSER;
  // The list is no longer on view, so its frequency must not be offered; setSoftKeys below reads
  // this flag.
  p.freqAvailable = 0;
  sendMapWindows(0, 3);
  buildPlanRows(true);
  drawChooser();
  setSoftKeys();
  setMenu();
  // The timer also runs in the chooser, where refresh rebuilds the plan rows so that a changed
  // plan shows up.
  rt::sdlTimerStart(proc, NRS_T_REFRESH, kRefreshMs);
}

// The identifier entry fills the top of the context; the title goes below it, after each
// drawing of the entry.
void entryPresent() {
  NrstPageState& p = P();
  if (!p.ctx) return;
  gfx::TextStyle title = style(8, kHeaderColour, gfx::TS_CENTRE_X);
  gfx::DrawString(p.ctx, 85, 196, "Search Near", &title);
  gfx::CtxSwap(p.ctx);
}

void entryStart() {
  NrstPageState& p = P();
  if (!p.ctx) return;
  gfx::CtxClear(p.ctx, kPageColour);
  // The last argument tells the entry whether current holds a waypoint, which a key of 0 denies.
  ui::EnterWptStart(p.ctx, &p.current, p.current.key != 0 ? 1 : 0);
  entryPresent();
}

void openEntry() {
  NrstPageState& p = P();
  p.subMode = NSM_ENTRY;
  // The identifier entry is redrawn by its keys alone, so the periodic refresh is stopped while it
  // is open.
  rt::sdlTimerCancel(proc, NRS_T_REFRESH);
  entryStart();
  setSoftKeys();
  setMenu();
}

// Makes a waypoint the centre of the search and opens the airport list around it. chosenRef has to
// be set before openList, which would otherwise put the present position back as the reference.
void takeReference(const db::WptRec& w) {
  NrstPageState& p = P();
  p.current = w;
  NrstSetReference(w, 1);
  NrstRefIdentText(w, p.refText);
  p.chosenRef = 1;
  p.listType = NRST_APT;
  p.first = p.row = p.count = 0;
  openList();
}

// The chosen plan row's waypoint (a discontinuity moves the cursor first).
db::WptRec chooserWaypoint() {
  NrstPageState& p = P();
  db::WptRec w{};
  // Row 0 is not selectable, so fewer than two rows means that there is nothing to choose and the
  // record returned is empty.
  if (p.rowCount < 2) return w;
  if (static_cast<uint32_t>(p.rows[p.chooserRow].frmt) == fp::FR_DISC) {
    // The cursor goes to the next row, or back one when the discontinuity is last. With 5 rows,
    // row 2 becomes 3 and row 4 becomes 3. The move is kept in chooserRow.
    if (p.chooserRow + 1 < p.rowCount)
      ++p.chooserRow;
    else if (p.chooserRow > 1)
      --p.chooserRow;
  }
  const db::DbKey key = static_cast<uint32_t>(p.rows[p.chooserRow].wptKey);
  if (key != 0) db::GetWaypoint(&w, key);
  return w;
}

// ---------------------------------------------------------------- showing and hiding
void showPage() {
  NrstPageState& p = P();
  // Validity is read first because openList uses it to decide whether a list can be built at all.
  refreshValidity();
  p.subMode = NSM_LIST;
  p.listType = NRST_APT;
  p.menuPage = 1;
  p.category = 0;
  p.first = p.row = p.count = 0;
  if (p.ctx) gfx::CtxShow(p.ctx);
  // Each opening from hidden starts around the present position, whatever reference was used
  // before.
  p.chosenRef = 0;
  openList();
  p.state = NS_SHOWN;
}

// Removes the page from the screen but leaves state alone; the caller sets hidden or away.
void hidePage() {
  NrstPageState& p = P();
  // The entry under the list cursor becomes the current waypoint, which a later identifier entry
  // starts with. In entry mode this is skipped, so that what is being typed is not replaced.
  if (p.subMode != NSM_ENTRY) {
    db::WptRec w{};
    NrstEntryWptRec(&w, p.listType, p.first + p.row);
    p.current = w;
    if (w.key != 0) ui::EnterWptByValue(w);
  }
  ui::MenuHide();
  if (p.ctx) gfx::CtxHide(p.ctx);
  if (p.limitsCtx) gfx::CtxHide(p.limitsCtx);
  p.menuShown = 0;
  rt::sdlTimerCancel(proc, NRS_T_REFRESH);
}

// The waypoint a hand-off takes (key 0 when none).
db::WptRec selection() {
  NrstPageState& p = P();
  db::WptRec w{};
  switch (p.subMode) {
    case NSM_LIST:
      // Without a reference the list has no usable entries, so the record stays empty.
      if (p.chosenRef || p.posValid) NrstEntryWptRec(&w, p.listType, p.first + p.row);
      break;
    case NSM_ENTRY:
      ui::EnterWptResult(&w);
      break;
    case NSM_CHOOSER:
      w = chooserWaypoint();
      break;
    default:
      break;
  }
  return w;
}

void directTo() {
  NrstPageState& p = P();
  if (p.subMode == NSM_LIMITS) return;
  // An airspace, FSS or ARTCC entry sends no waypoint and the Direct-To page just opens. With the
  // chooser or the entry open, the list type behind it does not matter and its waypoint is sent.
  if (!threeRowType(p.listType) || p.subMode != NSM_LIST) sendWaypoint(rt::DTS_WAYPOINT, rt::kDirectProcess, selection());
  hidePage();
  requestPage(kModeDirect);
  p.state = NS_HIDDEN;
}

void information() {
  NrstPageState& p = P();
  if (p.subMode == NSM_LIMITS) return;
  db::WptRec w{};
  if (!threeRowType(p.listType) || p.subMode != NSM_LIST) w = selection();
  // Unlike directTo, this sends a record in every case; for the three-row lists it is an empty
  // one.
  sendWaypoint(rt::IFS_WAYPOINT, rt::kInfoProcess, w);
  hidePage();
  requestPage(kModeInfo);
  // Away, unlike hidden, keeps the list, cursor and sub-mode for the NRST key to bring back.
  p.state = NS_AWAY;
}

void tune(uint8_t key) {
  NrstPageState& p = P();
  // Tuning works from the list alone, with a frequency found by the last drawing.
  if (p.subMode != NSM_LIST || !p.freqAvailable || !p.freq[0]) return;
  const uint32_t active = key == ui::KEY_FLIP ? 1 : 0;
  switch (p.listType) {
    case NRST_APT:
    case NRST_USER:
    case NRST_ARTCC:
      sendTune(rt::COMS_TUNE, rt::kComProcess, p.freq, active);
      break;
    case NRST_VOR:
      sendTune(rt::NVS_TUNE, rt::kVorProcess, p.freq, active);
      break;
    case NRST_FSS:
      // An FSS entry can carry either kind of frequency, so the text length picks the receiver:
      // under 7 characters goes to NAV, otherwise to COM.
      if (std::strlen(p.freq) < 7)
        sendTune(rt::NVS_TUNE, rt::kVorProcess, p.freq, active);
      else
        sendTune(rt::COMS_TUNE, rt::kComProcess, p.freq, active);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------- keys
void largeKnob(bool cw) {
  NrstPageState& p = P();
  switch (p.subMode) {
    case NSM_LIST: {
      const uint32_t lastRow = threeRowType(p.listType) ? 2 : 3;
      if (!cw) {
        if (p.row > 0)
          --p.row;
        else if (p.first > 0)
          --p.first;
      } else if (p.first + p.row + 1 < p.count) {
        if (p.row >= lastRow)
          ++p.first;
        else
          ++p.row;
      }
      drawList();
      break;
    }
    case NSM_LIMITS:
      if (cw && p.field < 3) ++p.field;
      if (!cw && p.field > 1) --p.field;
      drawLimits();
      break;
    case NSM_CHOOSER:
      // The cursor stays between row 1 and the last row and does not wrap round.
      if (cw && p.chooserRow + 1 < p.rowCount) ++p.chooserRow;
      if (!cw && p.chooserRow > 1) --p.chooserRow;
      drawChooser();
      break;
    default:
      break;
  }
}

void smallKnob(bool cw) {
  NrstPageState& p = P();
  if (p.subMode == NSM_LIST && (p.listType == NRST_FSS || p.listType == NRST_ARTCC)) {
    // Steps the frequency of the entry under the cursor; the redraw then picks up the new text for
    // tuning and the map windows.
    NrstStepEcomFreq(p.first + p.row, cw ? 1 : 0);
    drawList();
  } else if (p.subMode == NSM_LIMITS) {
    limitsSmallKnob(cw);
  }
}

void enterKey() {
  NrstPageState& p = P();
  switch (p.subMode) {
    case NSM_LIMITS:
      // The limits are stored before openList rebuilds the airport list, so the new list is built
      // with them in place.
      NrstSaveRwyLimits(static_cast<uint8_t>(p.surface), p.lighting ? 1 : 0, p.length);
      if (p.limitsCtx) gfx::CtxHide(p.limitsCtx);
      openList();
      break;
    case NSM_CHOOSER: {
      const db::WptRec w = chooserWaypoint();
      // A plan row without a waypoint key leaves the chooser open and the reference unchanged.
      if (w.key != 0) takeReference(w);
      break;
    }
    case NSM_ENTRY: {
      db::WptRec w{};
      ui::EnterWptResult(&w);
      takeReference(w);
      break;
    }
    default:
      break;
  }
}

void lineKey(uint8_t key) {
  NrstPageState& p = P();
  const int line = ui::KEY_LINE1 - key;  // 0 top .. 4 bottom
  if (p.subMode == NSM_CHOOSER || p.subMode == NSM_ENTRY) {
    // Here the top two lines switch between plan and database; the line of the one already open
    // does nothing.
    if (line == 0 && p.subMode == NSM_ENTRY) openChooser();
    if (line == 1 && p.subMode == NSM_CHOOSER) openEntry();
    return;
  }
  if (line == 4) {
    // The pages go round 1, 2, 3, 1. Only the menu changes, and the list stays as it is until a
    // type is chosen.
    p.menuPage = p.menuPage == 3 ? 1 : p.menuPage + 1;
    setMenu();
    return;
  }
  if (p.menuPage == 3) {
    if (line == 0) openLimits();
    return;
  }
  chooseType(kMenuTypes[p.menuPage - 1][line], (p.menuPage - 1) * 4 + static_cast<uint32_t>(line));
}

void keyShown(uint8_t key) {
  NrstPageState& p = P();
  p.lastKey = key;
  uint32_t pageKey = 0;
  rt::KeyClassTest(0, 0, key, &pageKey);
  // The Direct-To, INFO and NRST keys are handled before the general page-key test, so their own
  // handling applies even if that test reports them too.
  if (key == ui::KEY_DTO) {
    directTo();
    return;
  }
  if (key == ui::KEY_INFO) {
    information();
    return;
  }
  // Pressed while the page is up, this key drops a chosen reference and goes back to the airports
  // around the present position.
  if (key == ui::KEY_NRST) {
    if (p.limitsCtx) gfx::CtxHide(p.limitsCtx);
    p.chosenRef = 0;
    refreshValidity();
    openList();
    return;
  }
  if (pageKey) {
    hidePage();
    p.state = NS_HIDDEN;
    return;
  }
  switch (key) {
    case ui::KEY_LARGE_CCW:
    case ui::KEY_LARGE_CCW5:
    case ui::KEY_LARGE_CW:
    case ui::KEY_LARGE_CW5:
      if (p.subMode == NSM_ENTRY) {
        // The entry handles the key first, and entryPresent then adds the title and swaps the
        // context.
        ui::EnterWptKey(key);
        entryPresent();
      } else {
        largeKnob(key == ui::KEY_LARGE_CW || key == ui::KEY_LARGE_CW5);
      }
      return;
    case ui::KEY_SMALL_CCW:
    case ui::KEY_SMALL_CCW5:
    case ui::KEY_SMALL_CW:
    case ui::KEY_SMALL_CW5:
    case ui::KEY_CRSR:
      if (p.subMode == NSM_ENTRY) {
        ui::EnterWptKey(key);
        entryPresent();
      } else if (key != ui::KEY_CRSR) {
        smallKnob(key == ui::KEY_SMALL_CW || key == ui::KEY_SMALL_CW5);
      }
      return;
    case ui::KEY_ENTER:
      enterKey();
      return;
    case ui::KEY_LINE1:
    case ui::KEY_LINE2:
    case ui::KEY_LINE3:
    case ui::KEY_LINE4:
    case ui::KEY_LINE5:
      lineKey(key);
      return;
    case ui::KEY_SRCH:
      // The search can be started from the limits editor, whose window would otherwise stay on top
      // of the chooser.
      if (p.limitsCtx) gfx::CtxHide(p.limitsCtx);
      openChooser();
      return;
    case ui::KEY_FLIP:
    case ui::KEY_STBY:
      tune(key);
      return;
    default:
      return;
  }
}

// Resumes what was open before the information page took over. hidePage cancelled the timer, so
// list and chooser start it again, while the identifier entry runs without one.
void returnFromInfo() {
  NrstPageState& p = P();
  if (p.ctx) gfx::CtxShow(p.ctx);
  switch (p.subMode) {
    case NSM_LIST:
      refreshValidity();
      // The list is not rebuilt, so the cursor stays on the same entry; only distances and
      // bearings are computed anew.
      computeAndDraw();
      rt::sdlTimerStart(proc, NRS_T_REFRESH, kRefreshMs);
      break;
    case NSM_CHOOSER:
      drawChooser();
      rt::sdlTimerStart(proc, NRS_T_REFRESH, kRefreshMs);
      break;
    case NSM_ENTRY:
      entryStart();
      break;
    default:
      p.subMode = NSM_LIST;
      computeAndDraw();
      rt::sdlTimerStart(proc, NRS_T_REFRESH, kRefreshMs);
      break;
  }
  setSoftKeys();
  setMenu();
  p.state = NS_SHOWN;
}

// Restarts its timer in the list and the chooser only, so the cycle ends by itself in the other
// sub-modes until one of them is reopened.
void refresh() {
  NrstPageState& p = P();
  refreshValidity();
  if (p.subMode == NSM_LIST) {
    // With no chosen waypoint the reference follows the aircraft, so it is set again before the
    // distances are computed. The set of entries stays as built.
    if (!p.chosenRef && p.posValid) NrstSetReference(db::WptRec{}, 0);
    computeAndDraw();
    rt::sdlTimerStart(proc, NRS_T_REFRESH, kRefreshMs);
  } else if (p.subMode == NSM_CHOOSER) {
    buildPlanRows(false);
    drawChooser();
    rt::sdlTimerStart(proc, NRS_T_REFRESH, kRefreshMs);
  }
}

void startUp() {
  NrstPageState& p = P();
  p.ctx = gfx::CtxGet(gfx::CTX_NRST);
  p.limitsCtx = gfx::CtxGet(gfx::CTX_EDIT);
  NrstListInit(p.ctx);
  p.subMode = NSM_LIST;
  p.chosenRef = 0;
  p.posValid = 0;
  p.dbValid = 0;
  NrstLoadRwyLimits();
  p.state = NS_HIDDEN;
}

rt::Outcome nrstTransition(rt::SdlProcess& sp, uint8_t* sig) {
  NrstPageState& p = P();
  p.self = sp.self;
  const uint32_t n = rt::sigNumber(sig);
  // The size is checked together with the signal number, so sig[10] is read only when the signal
  // has a payload byte.
  const bool isKey = n == NRS_KEY && rt::g2s_size(sig) >= rt::kSignalHeader + 1;
  switch (p.state) {
    case NS_CREATED:
      if (n != NRS_START) return rt::Outcome::Discarded;
      startUp();
      return rt::Outcome::Consumed;
    case NS_HIDDEN:
      // Everything else is consumed without effect while hidden.
      if (isKey && sig[10] == ui::KEY_NRST) showPage();
      return rt::Outcome::Consumed;
    case NS_SHOWN:
      if (isKey) keyShown(sig[10]);
      if (n == NRS_T_REFRESH) refresh();
      return rt::Outcome::Consumed;
    case NS_AWAY:
      if (isKey) {
        if (sig[10] == ui::KEY_NRST) {
          // NRST brings the kept page back, INFO leaves the state as it is, and any other key
          // gives up the return, so that the next NRST opens a new airport list.
          returnFromInfo();
        } else if (sig[10] != ui::KEY_INFO) {
          hidePage();
          p.state = NS_HIDDEN;
        }
      }
      return rt::Outcome::Consumed;
    default:
      rt::dbgTrace(2, "F000", kSource, __LINE__, "Unexpected ANSWER.");
      return rt::Outcome::Discarded;
  }
}

void clearData() {
  delete page;
  page = new NrstPageState{};
}

}  // namespace

void NrstProcCreate() {
  proc.name = "nrst";
  proc.type = kNrstType;
  proc.transition = nrstTransition;
  proc.clearData = clearData;
  // The timer list ends with 0.
  static const uint32_t timers[] = {NRS_T_REFRESH, 0};
  rt::sdlProcessCreate(proc, timers);
}

void NrstProcMain() { rt::sdlProcessMain(proc); }

void NrstPageReset() {
  // The saved signals must be freed while proc still holds their list; the assignment below clears
  // it.
  rt::g2_save_free(&proc.saveList);
  proc = rt::SdlProcess{};
  delete page;
  page = nullptr;
  NrstListReset();
}

NrstPageState& NrstPage() { return P(); }

}  // namespace pages
