// The information page process: start-up, the waypoint it shows (handed over or chosen), the
// keys of the shown page, the line-key menu, the list cursors, the frequency hand-off and the
// small map's requests to the map page.
#include "pages/p_info.h"

#include <algorithm>
#include <cstring>

#include "flightplan/fp_ops.h"
#include "flightplan/fp_page.h"
#include "graphics/context.h"
#include "pages/raim_page.h"
#include "pages/waypoint_info.h"
#include "runtime/port/hw.h"
#include "runtime/process_ids.h"
#include "runtime/signal_ids.h"
#include "runtime/util.h"
#include "ui/menu.h"
#include "ui/p_key.h"
#include "ui/p_ui_mai.h"

namespace pages {

namespace {

constexpr const char* kSource = "ui\\p_info";
constexpr uint8_t kModeDirect = 12, kModePrevious = 20;
constexpr uint8_t kMenuColour = 47;
constexpr uint32_t kRefreshMs = 1000;
constexpr uint8_t kRangeIndexFirst = 8;
constexpr int kInsetContext = gfx::CTX_INFOMAP;

rt::SdlProcess proc;
InfoPageState* page = nullptr;

// The record is made on first use, so any caller gets one in its starting state even before the
// process has run. clearData and InfoPageReset delete it, so a reference taken earlier must not be
// used after either of them.
InfoPageState& P() {
  if (!page) page = new InfoPageState{};
  return *page;
}

// ---------------------------------------------------------------- signals out
void sendWaypointToDirect() {
  // The 35 bytes are the 10-byte header, the packed waypoint from offset 10 and a 32-bit word at
  // 31 to 34, here zero.
  if (uint8_t* s = rt::g2s_alloc(35)) {
    db::WptRecPack(P().wpt, s + 10);
    rt::wrU32(s, 31, 0);
    rt::g2s_output(rt::DTS_WAYPOINT, P().self, rt::kDirectProcess, s);
  }
}

// The frequency hand-off: a 7-character text is a COM frequency, 6 characters a NAV frequency.
void tune(uint32_t makeActive) {
  InfoPageState& p = P();
  // The bounded length keeps the scan inside the buffer even when the text has no terminator.
  // "121.500" has 7 characters and goes to COM, "110.30" has 6 and goes to NAV; an empty text or
  // another length sends nothing.
  const std::size_t len = strnlen(p.handoff, sizeof p.handoff);
  rt::ProcessId to = 0;
  uint32_t signal = 0;
  if (len == 7) {
    to = rt::kComProcess;
    signal = rt::COMS_TUNE;
  } else if (len == 6) {
    to = rt::kVorProcess;
    signal = rt::NVS_TUNE;
  } else {
    return;
  }
  if (uint8_t* s = rt::g2s_alloc(56)) {
    // The text field is 42 bytes (offsets 10 to 51) and the flag follows at 52. Clearing the field
    // first supplies the terminator, since only the characters themselves are copied.
    std::memset(s + 10, 0, 42);
    std::memcpy(s + 10, p.handoff, len);
    rt::wrU32(s, 52, makeActive);
    rt::g2s_output(signal, p.self, to, s);
  }
}

// ---------------------------------------------------------------- menu
void setMenu() {
  const InfoPageState& p = P();
  // The RAIM view and a waypoint without information get five empty items, which matches keyShown
  // ignoring the line keys in those two cases.
  if (!p.valid || p.view == IV_RAIM) {
    ui::MenuSet(kMenuColour, "", "", "", "", "");
  } else {
    switch (p.cls) {
      case INFO_AIRPORT:
        // While the frequency list is open without detail the label reads "Freq*", because
        // pressing the same key again then switches the detail on instead of opening the list.
        ui::MenuSet(kMenuColour, "Airprt", "Pos", p.view == IV_FREQS && p.freqDetail == 0 ? "Freq*" : "Freqs", "MAP",
                    "Rwys");
        break;
      case INFO_VOR: ui::MenuSet(kMenuColour, "VOR", "MAP", "", "", ""); break;
      case INFO_NDB: ui::MenuSet(kMenuColour, "NDB", "MAP", "", "", ""); break;
      case INFO_INTERSECTION: ui::MenuSet(kMenuColour, "INT", "MAP", "", "", ""); break;
      case INFO_USER: ui::MenuSet(kMenuColour, "USER", "MAP", "", "", ""); break;
      default: ui::MenuSet(kMenuColour, "", "", "", "", ""); break;
    }
    // Views 1 to 5 correspond to menu items 0 to 4. The open view's item gets flag 1, or 2 with
    // the frequency detail on: view 3 with freqDetail 1 sets item 2 to flag 2. The RAIM view is 7
    // and has no item.
    if (p.view >= IV_MAIN && p.view <= IV_RUNWAYS) ui::MenuSetItemFlag(p.view - 1, static_cast<uint8_t>(p.freqDetail + 1));
  }
  ui::MenuShow();
}

// The small map shows in view 4 of an airport and view 2 of the other classes.
void placeInset() {
  InfoPageState& p = P();
  const bool shown = p.cls == INFO_AIRPORT ? p.view == IV_MAP : p.view == IV_SECOND;
  if (shown) {
    gfx::CtxShow(p.mapCtx);
  } else {
    gfx::CtxHide(p.mapCtx);
  }
  // Other code relies on this flag: the small knob is forwarded to the map page only while it is
  // set, and the periodic refresh leaves a view with the map alone.
  p.insetShown = shown ? 1 : 0;
}

// ---------------------------------------------------------------- the waypoint shown
void classify(const db::WptRec& w) {
  InfoPageState& p = P();
  p.wpt = w;
  p.cls = InfoWptClass(w.type);
  // The class test comes first, so data is unpacked only for a type the page knows. The page
  // counts as valid only when both steps succeed.
  p.valid = p.cls != INFO_NONE && InfoGetWptInfo(w) ? 1 : 0;
}

// A direct-to target takes precedence over the active leg; a return of 0 means that there is one.
// With neither, the record is emptied so that no earlier waypoint remains behind an invalid page.
void activeLegWaypoint() {
  InfoPageState& p = P();
  db::WptRec flown{};
  uint8_t leg = 0;
  if (fp::FpGetDirectTarget(&flown, &leg) == 0) {
    classify(flown);
    return;
  }
  const db::DbKey key = fp::FpActiveToKey();
  if (key == 0) {
    p.valid = 0;
    p.cls = INFO_NONE;
    p.wpt = db::WptRec{};
    return;
  }
  classify(GetWaypointByKey(key));
}

// Without a handed-over waypoint: the plan's airport whose terminal area the aircraft is in,
// otherwise the waypoint flown to.
void defaultWaypoint() {
  InfoPageState& p = P();
  fp::FlightSummary summary{};
  fp::FpGetSummary(fp::FP_ACT, &summary);
  // The terminal area test needs an origin in the active plan and a present position. Result 1
  // selects the origin and 2 the destination; any other result falls through to the waypoint flown
  // to.
  if (summary.origin.key != 0 && p.havePpos) {
    switch (InfoIsInTerminal(summary.origin.key, summary.destination.key)) {
      case 1: classify(summary.origin); return;
      case 2: classify(summary.destination); return;
      default: break;
    }
  }
  activeLegWaypoint();
}

// Opens the page in its main view. The waypoint has to be settled before setMenu, which picks its
// labels from the class and the valid flag, and before the redraw.
void show() {
  InfoPageState& p = P();
  p.freqDetail = 0;
  gfx::CtxShow(p.ctx);
  p.rangeIndex = kRangeIndexFirst;
  p.view = IV_MAIN;
  p.havePpos = InfoHavePpos() ? 1 : 0;
  if (!p.given) {
    defaultWaypoint();
  } else {
    // A waypoint received while the page was hidden was only stored and provisionally marked
    // valid, so its data is unpacked here and the flag gets its real value.
    p.cls = InfoWptClass(p.wpt.type);
    p.valid = p.cls != INFO_NONE && InfoGetWptInfo(p.wpt) ? 1 : 0;
  }
  RaimPrepare();
  setMenu();
  InfoRedraw();
  p.state = IS_SHOWN;
}

// Closes the page and forgets what belonged to this showing. Clearing given lets the next
// handed-over waypoint be accepted, and makes a plain INFO key fall back to the default choice.
// Only askBack requests the previous page; otherwise the caller or the pressed key decides what
// comes next.
void leave(bool askBack) {
  InfoPageState& p = P();
  ui::MenuHide();
  p.given = p.valid = p.etaGiven = p.apprGiven = 0;
  p.freqDetail = 0;
  p.raim.status = 0;
  p.raim.cursor = 6;
  gfx::CtxHide(p.ctx);
  gfx::CtxHide(p.mapCtx);
  p.insetShown = 0;
  InfoSendDataBox(0, 3);
  p.state = IS_HIDDEN;
  if (askBack) rt::g2s_send_u8(ui::UIM_PAGE_REQUEST, p.self, rt::kUiMainProcess, kModePrevious);
}

// ---------------------------------------------------------------- keys
void menuItem(int item) {
  InfoPageState& p = P();
  // The detail flag survives only for item 3, whose second press toggles it; choosing another item
  // drops it.
  if (item != 3) p.freqDetail = 0;
  const bool airport = p.cls == INFO_AIRPORT;
  switch (item) {
    case 1:
      p.view = IV_MAIN;
      break;
    case 2:
      p.view = IV_SECOND;
      break;
    case 3:
      if (!airport) return;
      if (p.view == IV_FREQS) {
        p.freqDetail = p.freqDetail ? 0 : 1;
      } else {
        p.view = IV_FREQS;
        // Opening the list puts the cursor on the first row and takes a fresh count, which
        // listCursor later uses as its limit.
        p.top = p.row = 0;
        p.visible = 7;
        p.count = InfoFreqCount();
      }
      break;
    case 4:
      if (!airport) return;
      p.view = IV_MAP;
      break;
    case 5:
      if (!airport) return;
      p.view = IV_RUNWAYS;
      p.top = p.row = 0;
      p.visible = 3;
      p.count = InfoRwyCount();
      break;
    default:
      rt::dbgTrace(2, "F0%02X", kSource, __LINE__, "Unexpected ANSWER.");
      return;
  }
  // The map window and the menu flag both follow from the view, so these steps run after it has
  // changed. Items 3 to 5 of a waypoint that is not an airport have returned before this point.
  placeInset();
  InfoRedraw();
  setMenu();
}

// Returns to the view saved for the RAIM view and shows the map window again where that view has
// one. A saved value outside views 2 to 5 becomes the main view.
void backFromRaim() {
  InfoPageState& p = P();
  p.view = p.savedView;
  const bool airport = p.cls == INFO_AIRPORT;
  if (p.view == IV_SECOND && !airport) {
    gfx::CtxShow(p.mapCtx);
    p.insetShown = 1;
  } else if (p.view == IV_MAP && airport) {
    gfx::CtxShow(p.mapCtx);
    p.insetShown = 1;
  } else if (p.view != IV_SECOND && p.view != IV_FREQS && p.view != IV_MAP && p.view != IV_RUNWAYS) {
    p.view = IV_MAIN;
  }
  InfoRedraw();
  setMenu();
}

void listCursor(uint8_t key) {
  InfoPageState& p = P();
  // The fast variants of the knob keys move the cursor by one row, just as the slow ones do.
  const bool down = key == ui::KEY_LARGE_CW || key == ui::KEY_LARGE_CW5;
  if (p.view == IV_FREQS)
    InfoFreqCursor(down, p.count, &p.top, &p.row);
  else if (p.view == IV_RUNWAYS)
    InfoRwyCursor(down, p.count, &p.top, &p.row);
  else
    return;
  InfoRedraw();
}

void keyShown(uint8_t key) {
  InfoPageState& p = P();
  switch (key) {
    case ui::KEY_LINE1: case ui::KEY_LINE1 - 1: case ui::KEY_LINE1 - 2: case ui::KEY_LINE1 - 3: case ui::KEY_LINE5:
      // Line key values fall from top to bottom, so KEY_LINE1 gives item 1 and KEY_LINE1 - 2 gives
      // item 3.
      if (p.valid && p.view != IV_RAIM) menuItem(ui::KEY_LINE1 - key + 1);
      return;
    case ui::KEY_DTO:
      // The waypoint must go out before leave, which clears the valid flag tested here.
      if (p.valid) sendWaypointToDirect();
      leave(false);
      rt::g2s_send_u8(ui::UIM_PAGE_REQUEST, p.self, rt::kUiMainProcess, kModeDirect);
      return;
    case ui::KEY_INFO:
      leave(true);
      return;
    case ui::KEY_SMALL_CCW: case ui::KEY_SMALL_CW: case ui::KEY_SMALL_CCW5: case ui::KEY_SMALL_CW5:
      if (!p.valid) return;
      // The RAIM view takes the knob for itself; otherwise it goes to the map page, and only while
      // the small map is visible.
      if (p.view == IV_RAIM)
        RaimKey(key);
      else if (p.insetShown)
        rt::g2s_send_u32(rt::NM_ASSIST_KEY, p.self, rt::kNavmapProcess, key);
      return;
    case ui::KEY_LARGE_CCW: case ui::KEY_LARGE_CW: case ui::KEY_LARGE_CCW5: case ui::KEY_LARGE_CW5:
      if (!p.valid) return;
      if (p.view == IV_RAIM)
        RaimKey(key);
      else
        listCursor(key);
      return;
    case ui::KEY_CRSR:
    case ui::KEY_ENTER:
      if (p.view == IV_RAIM) RaimKey(key);
      return;
    case ui::KEY_FLIP:
    case ui::KEY_STBY:
      if (p.valid && (p.view == IV_MAIN || p.view == IV_FREQS || p.view == IV_RUNWAYS))
        tune(key == ui::KEY_FLIP ? 1 : 0);
      return;
    case ui::KEY_BACK:
      if (p.view == IV_RAIM) backFromRaim();
      return;
    case ui::KEY_RAIM:
      if (p.valid && p.view != IV_RAIM) RaimEnter();
      return;
    default: {
      uint32_t modeKey = 0;
      rt::KeyClassTest(0, 0, key, &modeKey);
      // A key that the class test reports as a page key closes this page without requesting
      // another one.
      if (modeKey) leave(false);
      return;
    }
  }
}

// ---------------------------------------------------------------- signals
void waypointGiven(const uint8_t* sig) {
  InfoPageState& p = P();
  const db::WptRec w = db::WptRecUnpack(sig + 10);
  // The latest signal is recorded in any case, but only the first one after the page was left
  // becomes the shown waypoint. Later ones are not taken over until leave clears given.
  p.lastReceived = w;
  if (!p.given) {
    p.wpt = w;
    p.given = 1;
    // Arrival time and approach airport belong to one waypoint, so values from an earlier one are
    // dropped. Their signals have to follow the waypoint signal, because they are ignored while
    // given is 0.
    p.etaGiven = p.apprGiven = 0;
    p.cls = InfoWptClass(w.type);
    p.valid = 1;
    if (p.state == IS_SHOWN) {
      // The page is up: the new waypoint's data is unpacked now, so that the next drawing does
      // not show it with the data of the one before; a view of an airport's lists goes back to
      // the main view for another class.
      p.valid = p.cls != INFO_NONE && InfoGetWptInfo(w) ? 1 : 0;
      if (p.view != IV_RAIM && p.view != IV_MAIN && p.view != IV_SECOND && p.cls != INFO_AIRPORT) p.view = IV_MAIN;
      if (p.view != IV_RAIM) {
        placeInset();
        setMenu();
        InfoRedraw();
      }
    }
  }
  if (p.state == IS_SHOWN) rt::cliPuts("INFO MODE READY, RECEIVED WAYPOINT INFO\r\n");
}

void refresh() {
  InfoPageState& p = P();
  // The timer is restarted ahead of the early returns, so the one-second cycle goes on while the
  // page is hidden or has nothing valid to show.
  rt::sdlTimerStart(proc, IFS_T_REFRESH, kRefreshMs);
  if (p.state != IS_SHOWN) return;
  p.havePpos = InfoHavePpos() ? 1 : 0;
  if (!p.valid) return;
  // A view with the small map is not redrawn periodically. An airport's position page is also view
  // 2 but has no map, so it is refreshed.
  if ((p.view == IV_SECOND || p.view == IV_MAP) && p.insetShown) return;
  InfoRedraw();
}

void startUp() {
  InfoPageState& p = P();
  p.ctx = gfx::CtxGet(gfx::CTX_INFO);
  p.mapCtx = gfx::CtxGet(kInsetContext);
  InfoInit(p.ctx);
  p.valid = p.given = p.insetShown = 0;
  p.rangeIndex = kRangeIndexFirst;
  p.raim.cursor = 6;
  rt::sdlTimerStart(proc, IFS_T_REFRESH, kRefreshMs);
  p.state = IS_HIDDEN;
}

// The signal size includes the header. Handlers test this before reading payload bytes, so a
// signal that is too short changes nothing.
bool payloadHas(const uint8_t* s, uint32_t bytes) { return rt::g2s_size(s) >= rt::kSignalHeader + bytes; }

rt::Outcome infoTransition(rt::SdlProcess& sp, uint8_t* sig) {
  InfoPageState& p = P();
  p.self = sp.self;
  const uint32_t n = rt::sigNumber(sig);
  // Until the start signal arrives the contexts are not fetched, so everything else is discarded
  // in this state.
  if (p.state == IS_STARTING) {
    if (n != IFS_START) return rt::Outcome::Discarded;
    startUp();
    return rt::Outcome::Consumed;
  }
  switch (n) {
    case IFS_ETA:
      if (payloadHas(sig, 8) && p.given) {
        // hour, minute, second, day, month, u16 year, one byte more.
        p.eta.hour = sig[10];
        p.eta.minute = sig[11];
        p.eta.second = sig[12];
        p.eta.day = sig[13];
        p.eta.month = sig[14];
        p.eta.year = rt::rdU16(sig, 15);
        p.etaGiven = 1;
      }
      return rt::Outcome::Consumed;
    case IFS_APPR_AIRPORT:
      if (payloadHas(sig, 4) && p.given) {
        p.apprAirport = rt::rdU32(sig, 10);
        p.apprGiven = 1;
      }
      return rt::Outcome::Consumed;
    case IFS_WAYPOINT:
      if (payloadHas(sig, db::kWptRecBytes)) waypointGiven(sig);
      return rt::Outcome::Consumed;
    case IFS_INSET_RANGE:
      if (payloadHas(sig, 1)) p.rangeIndex = sig[10];
      return rt::Outcome::Consumed;
    case IFS_T_REFRESH:
      refresh();
      return rt::Outcome::Consumed;
    case IFS_KEY:
      if (!payloadHas(sig, 1)) return rt::Outcome::Consumed;
      // While hidden the page reacts to the INFO key alone; once shown, each key goes to keyShown.
      if (p.state == IS_HIDDEN) {
        if (sig[10] == ui::KEY_INFO) show();
      } else {
        keyShown(sig[10]);
      }
      return rt::Outcome::Consumed;
    case IFS_RAIM_RESULT:
      if (p.state == IS_SHOWN) RaimResult(sig);
      return rt::Outcome::Consumed;
    default:
      return rt::Outcome::Discarded;
  }
}

void clearData() {
  delete page;
  // The fresh record is in the starting state, so the process needs its start signal again.
  page = new InfoPageState{};
}

}  // namespace

// Moves the cursor within the window first and scrolls only at its edge. With 10 frequencies,
// going down takes row to 7 and then top to 2, where 2 + 7 + 1 reaches the count and stops. A
// count of 0 never moves down.
void InfoFreqCursor(bool down, uint8_t count, uint8_t* top, uint8_t* row) {
  if (!down) {
    if (*row > 0)
      --*row;
    else if (*top > 0)
      --*top;
    return;
  }
  if (*top + *row + 1 >= count) return;
  if (*row < kFreqRows - 1)
    ++*row;
  else
    ++*top;
}

// Two consecutive rows are the two ends of one runway, so scrolling by one runway shifts the rows
// by two. With 3 runways, top 0 and row 3 is the second end of runway 1; one step down gives top 1
// and row 2, the first end of runway 2. Going up from top 1, row 0 gives top 0, row 1.
void InfoRwyCursor(bool down, uint8_t count, uint8_t* top, uint8_t* row) {
  if (!down) {
    if (*row > 0) {
      --*row;
    } else if (*top > 0) {
      --*top;
      *row = 1;
    }
    return;
  }
  const int shown = count > *top ? std::min<int>(kRwyRowsShown, count - *top) : 0;
  // With no runways this is -1 and with a single one it is 1, so the cursor cannot step onto an
  // end that does not exist.
  const int lastRow = 2 * shown - 1;
  if (*row < lastRow) {
    ++*row;
  } else if (*row == 2 * kRwyRowsShown - 1 && *top + 1 < count - 1) {
    ++*top;
    *row = 2;
  }
}

void InfoSendDataBox(uint32_t hide, uint32_t group) {
  if (uint8_t* s = rt::g2s_alloc(18)) {
    rt::wrU32(s, 10, hide);
    rt::wrU32(s, 14, group);
    rt::g2s_output(rt::NM_DATA_BOX, P().self, rt::kNavmapProcess, s);
  }
}

void InfoSendSoftKey(uint8_t slot, uint8_t key, uint8_t flag, const char* label) {
  uint8_t* s = rt::g2s_alloc(55);
  if (!s) return;
  s[10] = slot;
  s[11] = key;
  s[12] = flag;
  std::memset(s + 13, 0, 42);
  // At most 41 characters go into the cleared 42-byte field, so the last byte stays zero. Flag 3
  // sends an empty label whatever was passed, and a null label is sent as empty.
  std::strncpy(reinterpret_cast<char*>(s + 13), flag == 3 ? "" : (label ? label : ""), 41);
  rt::g2s_output(ui::SIG_SOFT_KEY_REQUEST, P().self, rt::kKeyProcess, s);
}

void InfoProcCreate() {
  proc.name = "info";
  proc.type = kInfoType;
  proc.transition = infoTransition;
  proc.clearData = clearData;
  static const uint32_t timers[] = {IFS_T_REFRESH, 0};
  rt::sdlProcessCreate(proc, timers);
}

void InfoProcMain() { rt::sdlProcessMain(proc); }

void InfoPageReset() {
  // The saved signals are freed before the process object is overwritten, as the head of their
  // list would be lost with it.
  rt::g2_save_free(&proc.saveList);
  proc = rt::SdlProcess{};
  delete page;
  page = nullptr;
  InfoReset();
  RaimSetPredictHook(nullptr);
}

InfoPageState& InfoPage() { return P(); }

}  // namespace pages
