/*
 * Runs the COM radio page as a signal-driven process: created, then hidden or shown, with one
 * ComPageState shared by the key handling, the radio exchange and the lighting. Keys and remote
 * switches change the page's own frequencies, monitor and squelch flags first. A 250 ms round in
 * sync() compares these with what the radio reports and sends commands for the differences. About
 * two seconds after the last change adopt() takes over the radio's report, so a refused command
 * does not stand for long. The start signal must come first, since it loads the stored lists and
 * registers the buffers the other handlers read.
 */
#include "radios/p_com.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "radios/com_views.h"
#include "radios/p_nav.h"
#include "radios/radio_sentences.h"
#include "runtime/cdts.h"
#include "runtime/e2prom.h"
#include "runtime/file_store.h"
#include "runtime/msg_slots.h"
#include "runtime/port/hw.h"
#include "runtime/process_ids.h"
#include "runtime/util.h"
#include "runtime/watchdog.h"
#include "ui/keyboard.h"
#include "ui/menu.h"
#include "ui/p_key.h"
#include "ui/p_msg.h"
#include "ui/p_ui_mai.h"

namespace radio {

namespace {

constexpr uint8_t kModeCom = 9, kModeReturn = 19, kModeDirect = 12;
constexpr uint32_t kLightItem = 9;
constexpr uint8_t kKbdLightA = 0x89, kKbdLightB = 0x8A;
// The time a value entered here stands against the radio's report before adopt() replaces it. Key
// and tuning paths use the first value, sync() the second.
constexpr uint32_t kAdoptMs = 2000, kAdoptSyncMs = 1998;
constexpr uint8_t kMenuColour = 47;

rt::SdlProcess proc;
// Exists from clearData() until ComPageReset(); P() dereferences it unchecked, so nothing here,
// ComPage() included, may be used outside that span.
ComPageState* page = nullptr;

ComPageState& P() { return *page; }

// Handlers call this before they read past the header, so a signal that is too short is dropped
// instead of being read beyond its end.
bool payloadHas(const uint8_t* s, uint32_t bytes) { return rt::g2s_size(s) >= rt::kSignalHeader + bytes; }

// Tuning, flip-flop and the switch keys work only with a radio that answers or in local operation.
bool operating() { return P().radioPresent || P().local; }

// The radio window is drawn in either state, the page only while it is shown. Code that opens the
// page must therefore set CS_SHOWN before it draws.
void redraw() {
  ComWindowDraw(P());
  if (proc.state == CS_SHOWN) ComPageDraw(P());
}

// The text starts at byte 10 and has 42 bytes. They are zeroed and at most 41 are copied, so a
// longer title is cut and still ends in a zero. Without a signal buffer the title stays as it is.
void sendTitle(const char* text) {
  if (uint8_t* s = rt::g2s_alloc(52)) {
    std::memset(s + 10, 0, 42);
    std::strncpy(reinterpret_cast<char*>(s + 10), text, 41);
    rt::g2s_output(ui::UIM_TITLE, proc.self, rt::kUiMainProcess, s);
  }
}

void softKeys() { ComSoftKeys(proc.self, P()); }

void menu() {
  ComPageState& p = P();
  // Over the NAV page the menu is the NAV page's: the audio view offers no "Signal" there.
  if (p.overNav) return;
  // The five labels stand for line keys 1 to 5, and viewKey() acts on the same positions. A label
  // moved here needs its key moved there. An empty label marks a key without a function in that
  // view.
  switch (p.view) {
    case CV_MAIN:
      ui::MenuSet(kMenuColour, "Audio", p.wxAvailable ? "Weather" : "", "Recent", "User", "Emrgncy");
      break;
    case CV_USER: ui::MenuSet(kMenuColour, "Save Chnl", "", "Recent", "", "Emrgncy"); break;
    case CV_AUDIO: ui::MenuSet(kMenuColour, "Signal", "", "", "", ""); break;
    default: ui::MenuSet(kMenuColour, "", "", "", "", ""); break;
  }
  ui::MenuShow();
}

// The one way to change views while the page is shown. The row falls back to 0 unless the caller
// passes one, so callers that want to keep a selection must hand it over. The view is stored
// before menu() and redraw() because both choose by it.
void setView(int view, int row = 0) {
  ComPageState& p = P();
  // Read before the view is overwritten: the "RCL" title has to be taken down when the recent list
  // is left, and other changes must not touch the title.
  const bool wasRecent = p.view == CV_RECENT;
  p.view = view;
  p.row = row;
  if (view == CV_RECENT) sendTitle("RCL");
  else if (wasRecent) sendTitle("");
  if (view == CV_SIGNAL) RequestComSignal();
  menu();
  redraw();
}

// A frequency becomes active: it enters the recent list, which is written back.
void recentEnter(uint32_t hz) {
  ComPageState& p = P();
  // When the push returns false, neither the stored list nor the timer is touched. With a radio
  // answering, sync() still sees the new active frequency through seenActive and starts the
  // adoption itself.
  if (!ComRecentPush(p.recent, hz)) return;
  uint8_t element[kComRecentBytes];
  ComRecentStore(p.recent, element);
  rt::E2PromWrite(element, rt::COM_RECENT_LIST);
  rt::sdlTimerStart(proc, COMS_T_ADOPT, kAdoptMs);
}

// Unlike flip(), the old standby is lost here: with A active and B standby, tuning C gives C
// active and A standby. Monitoring ends with the change of channel.
void makeActive(uint32_t hz) {
  ComPageState& p = P();
  p.mon = 0;
  p.standby = p.active;
  p.active = hz;
  recentEnter(hz);
}

void setStandby(uint32_t hz) {
  P().standby = hz;
  rt::sdlTimerStart(proc, COMS_T_ADOPT, kAdoptMs);
}

// Flip-flop; refused while the standby is a weather channel that may not be used here.
void flip() {
  ComPageState& p = P();
  if (ComWeatherFreq(p.standby) && !p.wxAvailable) return;
  p.mon = 0;
  const uint32_t old = p.active;
  p.active = p.standby;
  p.standby = old;
  recentEnter(p.active);
}

void writeUserList() {
  uint8_t record[kComUserRecordBytes];
  ComUserListPack(P().user, record);
  // A save that fails keeps the list as entered; the store tells the pilot and writes it again.
  if (rt::FileWrite(rt::FILE_COM, 0, record) != 0) rt::dbgTrace(1, "F000", "com", __LINE__, "COM user list not stored");
}

// The newest saved list; one whose count cannot be is kept aside like a damaged file, and the
// older copy takes the place of either.
void readUserList() {
  // The check runs on a copy for the candidates the store offers. The record it settles on is
  // parsed once more into the page's list, and if nothing could be read or parsed the list starts
  // empty.
  uint8_t record[kComUserRecordBytes] = {};
  const auto usable = [](const void* bytes, char* why, std::size_t whySize) {
    ComUserList list;
    if (ComUserListParse(static_cast<const uint8_t*>(bytes), &list)) return true;
    std::snprintf(why, whySize, "more than %d user channels", kComUserRows);
    return false;
  };
  if (rt::FileReadNewest(rt::FILE_COM, record, usable) == rt::FILE_READ_NONE || !ComUserListParse(record, &P().user))
    P().user = ComUserList{};
}

// All four levels are written together, one byte each, in the order start() reads them back.
void writeLevels() {
  uint8_t bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(P().level[i]);
  rt::E2PromWrite(bytes, rt::VOLUMES);
}

// Once the NAV page keeps the NAV level (it opened the audio page), a level stepped here is its.
void sendNavLevel() {
  if (uint8_t* s = rt::g2s_alloc(12)) {
    rt::wrU16(s, 10, static_cast<uint16_t>(P().level[CL_NAV]));
    rt::g2s_output(radio::NVS_LEVEL, proc.self, rt::kVorProcess, s);
  }
}

void stepLevel(int which, int delta) { P().level[which] = static_cast<int16_t>(ComLevelStep(P().level[which], delta)); }

// The radio volume keys: 55 and 78 raise, 144 and 74 lower the COM level by 12 and 8.
bool levelKey(uint8_t key) {
  switch (key) {
    case ui::KEY_LIGHT_UP5: stepLevel(CL_COM, 12); return true;
    case ui::KEY_LIGHT_UP: stepLevel(CL_COM, 8); return true;
    case ui::KEY_PUSH: stepLevel(CL_COM, -12); return true;
    case ui::KEY_LIGHT_DOWN: stepLevel(CL_COM, -8); return true;
    default: return false;
  }
}

// ---------------------------------------------------------------- showing and leaving
void show() {
  ComPageState& p = P();
  // Set first, because setView() draws the page only in this state.
  proc.state = CS_SHOWN;
  p.view = CV_MAIN;
  p.row = 0;
  p.overNav = 0;
  softKeys();
  // Left by remote() when a switch asked for the user list while the page was hidden. It is
  // cleared here so that the next opening by key starts in the main view.
  if (p.remoteOpenUser) {
    p.remoteOpenUser = 0;
    setView(CV_USER);
  } else {
    setView(CV_MAIN);
  }
}

// Only puts the page away; leave() also asks the main UI process for another page. Going back to
// CV_MAIN matters beyond drawing, as syncLevels() takes CV_AUDIO in the shown state to mean that
// the audio view is open.
void hide() {
  if (P().view == CV_RECENT) sendTitle("");
  P().view = CV_MAIN;
  P().overNav = 0;
  ComPageHide();
  proc.state = CS_HIDDEN;
}

void leave(uint8_t mode) {
  hide();
  rt::g2s_send_u8(ui::UIM_PAGE_REQUEST, proc.self, rt::kUiMainProcess, mode);
}

// ---------------------------------------------------------------- views' keys
int listCount(int view) {
  switch (view) {
    case CV_USER: return P().user.count;
    case CV_RECENT: return kComRecentCount;
    case CV_WEATHER: return kComWeatherCount;
    case CV_AUDIO: return 4;
    default: return 0;
  }
}

void rowStep(int delta) {
  ComPageState& p = P();
  const int n = listCount(p.view);
  if (n == 0) return;
  // Wraps at both ends. Adding n keeps the sum from going negative: in the audio view with 4 rows,
  // row 0 and a step of -1 give (0 - 1 + 4) % 4 = 3. The early return keeps an empty list from
  // dividing by zero.
  p.row = (p.row + delta % n + n) % n;
  redraw();
}

void selectRow() {
  ComPageState& p = P();
  // Stays 0 when the user list is empty or weather channels are off, so the selection depends on
  // ComFreqValid() refusing 0. The view then stays open with nothing tuned.
  uint32_t hz = 0;
  if (p.view == CV_USER && p.row < p.user.count) hz = ComFreqFromText(p.user.rows[p.row].freq);
  else if (p.view == CV_RECENT) hz = p.recent[p.row];
  else if (p.view == CV_WEATHER && p.wxAvailable) hz = ComFreqFromText(kComWeatherChannels[p.row]);
  if (!ComFreqValid(hz)) return;
  setStandby(hz);
  setView(CV_MAIN);
}

// One editor serves two purposes. Direct entry marks itself with editPos -1, starts at the
// frequency and ends in the standby; otherwise a named user channel is made. Both begin with the
// current standby frequency.
void startEdit(bool direct) {
  ComPageState& p = P();
  p.edit = ComUserRow{};
  std::memcpy(p.edit.name, "NEW   ", 6);
  ComFreqText(p.standby, p.edit.freq);
  p.editPos = direct ? -1 : 0;
  p.row = direct ? 6 : 0;
  // The row must be passed on, since setView() would otherwise put the cursor of a direct entry
  // back on the name.
  setView(CV_EDIT, p.row);
}

void editKey(uint8_t key) {
  ComPageState& p = P();
  const bool direct = p.editPos < 0;
  // Rows 0 to 5 are the characters of the name, rows 6 to 9 the four frequency positions, so row 7
  // steps position 1. A direct entry cannot move left of row 6, and the cursor stops at both ends
  // instead of wrapping.
  const int first = direct ? 6 : 0;
  switch (key) {
    case ui::KEY_LARGE_CW: case ui::KEY_LARGE_CW5:
      if (p.row < 9) ++p.row;
      break;
    case ui::KEY_LARGE_CCW: case ui::KEY_LARGE_CCW5:
      if (p.row > first) --p.row;
      break;
    case ui::KEY_SMALL_CW: case ui::KEY_SMALL_CCW: case ui::KEY_SMALL_CW5: case ui::KEY_SMALL_CCW5: {
      const bool up = key == ui::KEY_SMALL_CW || key == ui::KEY_SMALL_CW5;
      if (p.row < 6) p.edit.name[p.row] = ComNameCharStep(p.edit.name[p.row], up);
      else ComFreqDigitStep(p.edit.freq, p.row - 6, up);
      ComPageSetMessage(nullptr);
      break;
    }
    case ui::KEY_ENTER:
      // An invalid frequency keeps the editor open: the break leads to the redraw below, which
      // brings up the message. The accepted paths return instead, as setView() has already drawn.
      if (!ComFreqTextValid(p.edit.freq)) {
        ComPageSetMessage("Invalid Freq");
        break;
      }
      ComPageSetMessage(nullptr);
      if (direct) {
        setStandby(ComFreqFromText(p.edit.freq));
        setView(CV_MAIN);
      } else {
        const int at = ComUserListInsert(&p.user, p.edit.name, p.edit.freq);
        // A negative result means the channel was not taken, so nothing is written and the full
        // notice appears. Otherwise it is the new row, which becomes the selected one.
        if (at < 0) {
          setView(CV_FULL);
        } else {
          writeUserList();
          setView(CV_USER, at);
        }
      }
      return;
    case ui::KEY_CLR:
      ComPageSetMessage(nullptr);
      setView(direct ? CV_MAIN : CV_USER);
      return;
    default:
      return;
  }
  redraw();
}

// The large knob steps the MHz and the small one 25 kHz a click, so a small turn of 1 is 25000 Hz.
// No timer is started here: the next sync() finds the standby different from seenStandby and does
// it.
void tuneKey(uint8_t key) {
  ComPageState& p = P();
  const ui::KnobTurn turn = ui::KnobTurnOf(key);
  if (turn.large != 0) p.standby = ComMhzStep(p.standby, turn.large);
  else if (turn.small != 0) p.standby = ComKhzStep(p.standby, turn.small * 25000);
  else return;
  redraw();
}

void viewKey(uint8_t key) {
  ComPageState& p = P();
  // Tested before the view is looked at, so the volume keys work in any view, even in the editor.
  if (levelKey(key)) {
    redraw();
    return;
  }
  switch (p.view) {
    case CV_MAIN:
      switch (key) {
        case ui::KEY_LINE5: setStandby(kComEmergencyHz); redraw(); return;
        case ui::KEY_LINE4: setView(CV_USER); return;
        case ui::KEY_LINE3: setView(CV_RECENT); return;
        case ui::KEY_LINE2: if (p.wxAvailable) setView(CV_WEATHER); return;
        case ui::KEY_LINE1: setView(CV_AUDIO); return;
        case ui::KEY_CRSR: startEdit(true); return;
        default: tuneKey(key); return;
      }
    case CV_USER:
      switch (key) {
        case ui::KEY_LARGE_CW: case ui::KEY_LARGE_CW5: rowStep(1); return;
        case ui::KEY_LARGE_CCW: case ui::KEY_LARGE_CCW5: rowStep(-1); return;
        case ui::KEY_ENTER: case ui::KEY_OLD_SELECT: selectRow(); return;
        case ui::KEY_CLR:
          if (p.user.count > 0) setView(CV_DELETE, p.row);
          else setView(CV_MAIN);
          return;
        case ui::KEY_LINE1:
          if (p.user.count >= kComUserRows) setView(CV_FULL);
          else startEdit(false);
          return;
        case ui::KEY_LINE3: setView(CV_RECENT); return;
        case ui::KEY_LINE5: setStandby(kComEmergencyHz); setView(CV_MAIN); return;
        default: return;
      }
    case CV_DELETE:
      if (key == ui::KEY_ENTER) {
        ComUserListDelete(&p.user, p.row);
        writeUserList();
        // Keeps the selection inside the shortened list. Deleting row 4 of 5 leaves 4 rows, so row
        // 3 is selected; deleting row 1 of 5 keeps row 1, now the channel that followed; deleting
        // the last remaining one gives row 0.
        setView(CV_USER, p.row < p.user.count ? p.row : (p.user.count > 0 ? p.user.count - 1 : 0));
      } else if (key == ui::KEY_CLR) {
        setView(CV_USER, p.row);
      }
      return;
    case CV_FULL:
      if (key == ui::KEY_ENTER || key == ui::KEY_CLR) setView(CV_USER);
      return;
    case CV_RECENT: case CV_WEATHER:
      switch (key) {
        case ui::KEY_LARGE_CW: case ui::KEY_LARGE_CW5: rowStep(1); return;
        case ui::KEY_LARGE_CCW: case ui::KEY_LARGE_CCW5: rowStep(-1); return;
        case ui::KEY_ENTER: case ui::KEY_OLD_SELECT: selectRow(); return;
        case ui::KEY_CLR: setView(CV_MAIN); return;
        default: return;
      }
    case CV_AUDIO:
      switch (key) {
        case ui::KEY_LARGE_CW: case ui::KEY_LARGE_CW5: rowStep(1); return;
        case ui::KEY_LARGE_CCW: case ui::KEY_LARGE_CCW5: rowStep(-1); return;
        // The row is used directly as the index into level[], so the order of rows in the audio
        // view has to stay that of the CL_ values.
        case ui::KEY_SMALL_CW: stepLevel(p.row, 8); break;
        case ui::KEY_SMALL_CCW: stepLevel(p.row, -8); break;
        case ui::KEY_SMALL_CW5: stepLevel(p.row, 12); break;
        case ui::KEY_SMALL_CCW5: stepLevel(p.row, -12); break;
        case ui::KEY_LINE1: setView(CV_SIGNAL); return;
        case ui::KEY_CLR: case ui::KEY_ENTER: setView(CV_MAIN); return;
        default: return;
      }
      // With the NAV process in charge of this level, syncLevels() leaves the NAV volume alone, so
      // the step has to be handed over here.
      if (p.row == CL_NAV && p.navOwnsV44) sendNavLevel();
      redraw();
      return;
    case CV_SIGNAL:
      if (key == ui::KEY_CLR || key == ui::KEY_ENTER) setView(CV_AUDIO);
      return;
    case CV_EDIT:
      editKey(key);
      return;
    default:
      return;
  }
}

// Keys that close the page come first and work without a radio; the rest need operating(). What is
// not a radio key goes on to the current view.
void keyShown(uint8_t key) {
  ComPageState& p = P();
  if (key == ui::KEY_COM) {
    leave(kModeReturn);
    return;
  }
  if (key == ui::KEY_DTO) {
    leave(kModeDirect);
    return;
  }
  uint32_t other = 0;
  // A key flagged here hides the page without a page request, unlike the COM and direct-to keys
  // above.
  rt::KeyClassTest(0, key, key, &other);
  if (other) {
    hide();
    return;
  }
  if (!operating()) return;
  switch (key) {
    case ui::KEY_SQ: p.sq = !p.sq; softKeys(); redraw(); return;
    case ui::KEY_MON:
      p.mon = !p.mon;
      rt::sdlTimerStart(proc, COMS_T_ADOPT, kAdoptMs);
      softKeys();
      redraw();
      return;
    case ui::KEY_RCL: setView(CV_RECENT); return;
    case ui::KEY_FLIP: flip(); softKeys(); redraw(); return;
    default: viewKey(key); return;
  }
}

// Keys while another page is in front: the COM key brings the page forward; the radio keys step
// the lighting while it is automatic, else the COM level.
void keyHidden(uint8_t key) {
  ComPageState& p = P();
  if (key == ui::KEY_COM) {
    show();
    return;
  }
  static constexpr struct { uint8_t key; int light; } kSteps[] = {
      {ui::KEY_LIGHT_DOWN, -1}, {ui::KEY_PUSH, -5}, {ui::KEY_LIGHT_UP, 1}, {ui::KEY_LIGHT_UP5, 5}};
  for (const auto& s : kSteps) {
    if (key != s.key) continue;
    if (p.lightAuto) {
      p.lightIndex = ComLevelStep(p.lightIndex, s.light);
      // lightOut() uses the index to address p.light, so it must not pass the last entry. The new
      // step reaches the keyboard with the next 100 ms round of lightOut().
      if (p.lightIndex > kComLightLevels - 1) p.lightIndex = kComLightLevels - 1;
      p.popupShown = 1;
      ComPopupDraw(p);
      rt::sdlTimerStart(proc, COMS_T_POPUP, 1500);
    } else if (operating()) {
      levelKey(key);
    }
    return;
  }
}

// ---------------------------------------------------------------- remote switches
void remote(uint8_t value) {
  ComPageState& p = P();
  // 4 matches none of the branches below, so switches have no effect until COMS_STARTUP_DONE has
  // come.
  if (!p.startupDone) value = 4;
  if (proc.state == CS_HIDDEN) {
    if (value == 0) {
      // Sent to this process itself, so the flip-flop takes the same path through anyState() as
      // one asked for from outside, with its operating() check.
      rt::g2s_create_output(COMS_FLIP, proc.self, proc.self);
    } else if (value == 2 || value == 3) {
      rt::g2s_send_u8(ui::UIM_PAGE_REQUEST, proc.self, rt::kUiMainProcess, kModeCom);
      p.remoteOpenUser = 1;
    }
    return;
  }
  if (proc.state != CS_SHOWN) return;
  const bool userList = p.view == CV_USER;
  if (value == 0) {
    // With the user list open the switches work the list: 0 tunes the selected row, 2 and 3 move
    // up and down. In other views 0 is the flip-flop and 2 or 3 open the list.
    keyShown(userList ? ui::KEY_OLD_SELECT : ui::KEY_FLIP);
  } else if (value == 2 || value == 3) {
    if (userList) keyShown(value == 2 ? ui::KEY_LARGE_CCW : ui::KEY_LARGE_CW);
    else if (operating()) setView(CV_USER, 0);
  }
}

// ---------------------------------------------------------------- periodic work
void adopt() {
  ComPageState& p = P();
  if (p.local) return;
  const ComRadioData& r = p.radio;
  const uint32_t radioMon = r.u32(ComRadioData::kStatus) == 2 ? 1u : 0u;
  const uint32_t radioSq = r.u32(ComRadioData::kSquelch) == 1 ? 1u : 0u;
  // The radio can clear the page's squelch flag but not set it. If the radio reports 1 while the
  // page has 0, sync() goes on sending the page's 0.
  if (p.sq) p.sq = radioSq;
  p.mon = radioMon;
  p.standby = r.u32(ComRadioData::kStandby);
  p.active = r.u32(ComRadioData::kActive);
  // The seen values follow at once; otherwise the next sync() would take the adoption for a new
  // change and start the timer again.
  p.seenRadioActive = p.active;
  p.seenRadioStandby = p.standby;
  p.seenRadioMon = p.mon;
  p.seenActive = p.active;
  p.seenStandby = p.standby;
  p.seenMon = p.mon;
  p.seenSq = p.sq;
  if (proc.state == CS_SHOWN) softKeys();
  redraw();
}

// Sends levels that differ from those last sent and stores the set when something changed. COM is
// compared at any time, sidetone and NAV only with the audio view open. The AMA level has no
// command here and is just stored.
void syncLevels() {
  ComPageState& p = P();
  bool changed = false;
  if (p.level[CL_COM] != p.sentLevel[CL_COM]) {
    SendComSetting(0, static_cast<uint8_t>(p.level[CL_COM]));
    changed = true;
  }
  const bool audioOpen = proc.state == CS_SHOWN && p.view == CV_AUDIO;
  if (audioOpen) {
    if (p.level[CL_SIDETONE] != p.sentLevel[CL_SIDETONE]) {
      // A sidetone level of 0 goes out as 1, while the page and the stored levels keep the 0.
      SendComSetting(4, static_cast<uint8_t>(p.level[CL_SIDETONE] ? p.level[CL_SIDETONE] : 1));
      changed = true;
    }
    if (!p.navOwnsV44 && p.level[CL_NAV] != p.sentLevel[CL_NAV]) {
      SendNavVolume(static_cast<uint16_t>(p.level[CL_NAV]));
      changed = true;
    }
  }
  if (p.level[CL_AMA] != p.sentLevel[CL_AMA]) changed = true;
  if (!changed) return;
  p.sentLevel[CL_AMA] = p.level[CL_AMA];
  p.sentLevel[CL_COM] = p.level[CL_COM];
  // Marks sidetone and NAV as sent only under the conditions in which they were compared. Marked
  // at other times, a change still to be sent would be lost.
  if (audioOpen) {
    p.sentLevel[CL_SIDETONE] = p.level[CL_SIDETONE];
    if (!p.navOwnsV44) p.sentLevel[CL_NAV] = p.level[CL_NAV];
  }
  writeLevels();
}

void sync() {
  ComPageState& p = P();
  const bool wasPresent = p.radioPresent || p.local;
  const bool fresh = rt::GetCommonData(kComRadioItem, kComReader) != 0;
  // Cleared on each round and set again only by fresh data, so a single round without data already
  // counts as the radio being lost.
  p.radioPresent = 0;
  // No active frequency yet: the radio's pair is taken as it stands and no command is sent. The
  // radio counts as present from the next round with fresh data.
  if (fresh && p.active == 0) {
    p.active = p.radio.u32(ComRadioData::kActive);
    p.standby = p.radio.u32(ComRadioData::kStandby);
  } else if (fresh) {
    p.radioPresent = 1;
    const ComRadioData& r = p.radio;
    const uint32_t radioMon = r.u32(ComRadioData::kStatus) == 2 ? 1u : 0u;
    // One command carries both the standby and the monitor flag, so a difference in either sends
    // both. It is repeated each round until the radio agrees or adopt() gives in.
    if (r.u32(ComRadioData::kStandby) != p.standby || radioMon != p.mon) SendComStandby(p.standby, p.mon);
    if (r.u32(ComRadioData::kActive) != p.active) SendComActive(p.active);
    if ((r.u32(ComRadioData::kSquelch) == 1 ? 1u : 0u) != p.sq) SendComSquelch(p.sq);
    // A change on the radio's side is looked at first, then one on the page's side. Either starts
    // the adoption period, which therefore runs from the last change noticed. With neither, a
    // running timer is left alone.
    if (r.u32(ComRadioData::kActive) != p.seenRadioActive || r.u32(ComRadioData::kStandby) != p.seenRadioStandby ||
        radioMon != p.seenRadioMon) {
      p.seenRadioActive = r.u32(ComRadioData::kActive);
      p.seenRadioStandby = r.u32(ComRadioData::kStandby);
      p.seenRadioMon = radioMon;
      rt::sdlTimerStart(proc, COMS_T_ADOPT, kAdoptSyncMs);
    } else if (p.active != p.seenActive || p.standby != p.seenStandby || p.mon != p.seenMon || p.sq != p.seenSq) {
      p.seenActive = p.active;
      p.seenStandby = p.standby;
      p.seenMon = p.mon;
      p.seenSq = p.sq;
      rt::sdlTimerStart(proc, COMS_T_ADOPT, kAdoptSyncMs);
    }
  }
  // The main view says when a bound radio has been quiet for 2 s, and when it answers again.
  const bool wasQuiet = p.quietRounds >= kComQuietRounds;
  // Capped at the threshold, so a radio that stays away cannot make the count run on. The page is
  // redrawn just when the threshold is reached or left.
  p.quietRounds = fresh ? 0 : std::min(p.quietRounds + 1, kComQuietRounds);
  if ((p.quietRounds >= kComQuietRounds) != wasQuiet && proc.state == CS_SHOWN && p.view == CV_MAIN) ComPageDraw(p);
  const bool present = p.radioPresent || p.local;
  // Posted on a change only, since this runs four times a second. Local operation counts as
  // present, so a silent radio raises no message there.
  if (present != wasPresent)
    ui::MsgPostSend(rt::SLOT_COM_LOST, ui::MSG_KIND_POPUP, present ? ui::MSG_CLEAR : ui::MSG_SET, "", "", "",
                    proc.self);
  syncLevels();
  if (proc.state == CS_SHOWN && p.view == CV_SIGNAL) ComPageDraw(p);
}

// Local operation starts once the position comes from the simulator.
bool startupCheck() {
  ComPageState& p = P();
  rt::GetCommonData(rt::CD_GPS, kComReader);
  const uint32_t mode = p.gps.u32(rt::GpsData::kMode);
  // In any other mode false is returned, and the startup timer tries again 200 ms later until
  // COMS_STARTUP_DONE cancels it.
  if (mode != 2 && mode != 3) return false;
  p.local = 1;
  p.active = p.recent[0];
  p.standby = p.recent[1];
  redraw();
  return true;
}

void weather() {
  ComPageState& p = P();
  if (!rt::GetCommonData(rt::CD_GPS, kComReader) || p.gps.u32(rt::GpsData::kValid) != 1) return;
  // Weather channels are broadcast in North America: the longitude decides.
  const double lon = p.gps.i32(rt::GpsData::kLonMas) / 3.6e6;
  const bool outside = lon < -30.0 || lon > 30.0;
  const uint32_t was = p.wxAvailable;
  if (outside && !p.wxAvailable) p.wxAvailable = 1;
  else if (!outside && p.wxAvailable) p.wxAvailable = 0;
  // The stored flag is written only when it has changed, not on each 30 s round.
  if (was == p.wxAvailable) return;
  rt::E2PromWrite(&p.wxAvailable, rt::WX_AVAILABLE);
  if (proc.state == CS_SHOWN && p.view == CV_MAIN) menu();
}

void lightOut() {
  ComPageState& p = P();
  if (p.lightIndex == p.lightSent) return;
  p.lightSent = p.lightIndex;
  ui::kbdCommand(kKbdLightA, p.light[p.lightIndex], 0);
  ui::kbdCommand(kKbdLightB, p.light[p.lightIndex], 0);
}

// The automatic lighting follows the sensed level of item 9; while nothing publishes a level the
// index stays where it is.
void lightControl() {
  ComPageState& p = P();
  rt::GetCommonData(rt::CD_SYSMODE, kComReader);
  // 0 and 1 switch the automatic lighting off and on; any other value leaves it as it was.
  if (p.sysMode.brightness == 0) {
    p.lightAuto = 0;
  } else if (p.sysMode.brightness == 1) {
    p.lightAuto = 1;
    // Read only a level that fits the page's buffer: nothing publishes it in this unit.
    const uint32_t size = rt::CommonDataSizeOf(kLightItem);
    if (size > 0 && size <= sizeof p.lightSensed && rt::GetCommonData(kLightItem, kComReader)) {
      const uint32_t level = rt::rdU32(p.lightSensed, 0);
      p.lightIndex = ComLightIndex(p.light, level);
      // Marked as sent because the commands follow right here; lightOut() would otherwise repeat
      // them.
      p.lightSent = p.lightIndex;
      ui::kbdCommand(kKbdLightA, p.light[p.lightIndex], 0);
      ui::kbdCommand(kKbdLightB, p.light[p.lightIndex], 0);
    }
  }
  if (proc.state == CS_HIDDEN && !P().radio.u32(ComRadioData::kVersionSeen)) RequestComVersion();
}

void tune(const uint8_t* s) {
  // The 46 bytes cover the text from byte 10 and the flag at bytes 52 to 55, which chooses between
  // the active frequency and the standby.
  if (!payloadHas(s, 46) || !operating()) return;
  char text[42];
  std::memcpy(text, s + 10, 41);
  text[41] = 0;
  const uint32_t hz = ComFreqFromText(text);
  if (!ComFreqValid(hz)) return;
  if (rt::rdU32(s, 52)) makeActive(hz);
  else setStandby(hz);
  if (proc.state == CS_SHOWN) softKeys();
  redraw();
}

void audio(const uint8_t* s) {
  ComPageState& p = P();
  if (!payloadHas(s, 2)) return;
  const uint8_t kind = s[10], value = s[11];
  if (kind == 1) {
    p.level[CL_NAV] = value;
    p.navOwnsV44 = 1;
    if (p.overNav && proc.state == CS_SHOWN && p.view == CV_AUDIO) {
      // Already open: the NAV page stepped its level; the selected row stays.
      redraw();
      return;
    }
    // Over the NAV page, which keeps its soft keys and menu and hands the knobs on (kind 3).
    proc.state = CS_SHOWN;
    p.overNav = 1;
    setView(CV_AUDIO, CL_NAV);
  } else if (kind == 2) {
    p.level[CL_NAV] = value;
    // Must come before hide(): the sidetone is sent and stored only while the audio view counts as
    // open, and hide() ends that.
    syncLevels();
    if (proc.state == CS_SHOWN) hide();
  } else if (kind == 3 && proc.state == CS_SHOWN) {
    // Goes straight to viewKey(), so the page keys in keyShown(), such as COM and flip-flop, are
    // not acted on here. CLR or ENTER in the audio view leads to the main view, which over the NAV
    // page means closing.
    viewKey(value);
    if (P().view != CV_AUDIO && P().view != CV_SIGNAL) hide();
  }
}

void start() {
  ComPageState& p = P();
  uint8_t element[kComRecentBytes] = {};
  rt::E2PromRead(element, rt::COM_RECENT_LIST);
  ComRecentLoad(element, p.recent);
  p.active = p.recent[0];
  p.standby = p.recent[1];
  // Registers where each item is to be put; GetCommonData() later names only the item and the
  // reader. The buffers lie inside the page object, so they are valid for as long as that object
  // lives.
  rt::AccessCommonData(kComRadioItem, kComReader, p.radio.b);
  rt::AccessCommonData(rt::CD_GPS, kComReader, p.gps.b);
  rt::AccessCommonData(rt::CD_SYSMODE, kComReader, &p.sysMode);
  rt::AccessCommonData(kLightItem, kComReader, p.lightSensed);
  p.mon = p.sq = 0;
  uint8_t levels[4] = {};
  rt::E2PromRead(levels, rt::VOLUMES);
  for (int i = 0; i < 4; ++i) p.level[i] = levels[i];
  readUserList();
  SendComSetting(1, 0);
  SendComSetting(0, static_cast<uint8_t>(p.level[CL_COM]));
  // Only COM, just sent, and AMA are marked. Sidetone and NAV are left to be compared when the
  // audio view opens.
  p.sentLevel[CL_COM] = p.level[CL_COM];
  p.sentLevel[CL_AMA] = p.level[CL_AMA];
  uint32_t wx = 0;
  rt::E2PromRead(&wx, rt::WX_AVAILABLE);
  p.wxAvailable = wx ? 1 : 0;
  ComLightTable(p.light);
  p.watchdog = rt::TaskWdCreate("Com", 4000, 5000);
  // Started with 0 so that the first round comes without delay; after that the handlers set their
  // own periods.
  for (uint32_t t : {COMS_T_LIGHT, COMS_T_SYNC, COMS_T_WEATHER, COMS_T_STARTUP, COMS_T_LIGHT_OUT})
    rt::sdlTimerStart(proc, t, 0);
  rt::sdlTimerStart(proc, COMS_T_WATCHDOG, 1000);
  ComViewsInit();
  ComWindowDraw(p);
}

// Signals every state but the created one takes.
bool anyState(uint32_t n, uint8_t* s) {
  ComPageState& p = P();
  switch (n) {
    case COMS_TUNE: tune(s); return true;
    case COMS_AUDIO: audio(s); return true;
    case COMS_FLIP:
      if (operating()) {
        flip();
        if (proc.state == CS_SHOWN) softKeys();
        redraw();
      }
      return true;
    case COMS_STARTUP_DONE:
      p.startupDone = 1;
      rt::sdlTimerCancel(proc, COMS_T_STARTUP);
      if (!p.local) startupCheck();
      return true;
    case COMS_T_ADOPT: adopt(); return true;
    case COMS_T_WATCHDOG:
      rt::sdlTimerStart(proc, COMS_T_WATCHDOG, 1000);
      rt::TaskWdKick(p.watchdog);
      return true;
    case COMS_T_LIGHT_OUT:
      rt::sdlTimerStart(proc, COMS_T_LIGHT_OUT, 100);
      lightOut();
      return true;
    case COMS_T_STARTUP:
      // Restarts itself only while the check fails, so the polling ends once local operation has
      // begun.
      if (!p.local && !startupCheck()) rt::sdlTimerStart(proc, COMS_T_STARTUP, 200);
      return true;
    case COMS_T_SYNC:
      rt::sdlTimerStart(proc, COMS_T_SYNC, 250);
      sync();
      return true;
    case COMS_T_WEATHER:
      rt::sdlTimerStart(proc, COMS_T_WEATHER, 30000);
      weather();
      return true;
    case COMS_T_POPUP:
      p.popupShown = 0;
      if (proc.state == CS_SHOWN) ComPageDraw(p);
      else ComPopupDraw(p);
      return true;
    default: return false;
  }
}

rt::Outcome comTransition(rt::SdlProcess&, uint8_t* s) {
  const uint32_t n = rt::sigNumber(s);
  // Until the start signal has been handled, everything else is discarded, as the lists and
  // registered buffers do not exist yet.
  if (proc.state == CS_CREATED) {
    if (n != COMS_START) return rt::Outcome::Discarded;
    start();
    proc.state = CS_HIDDEN;
    return rt::Outcome::Consumed;
  }
  if (anyState(n, s)) return rt::Outcome::Consumed;
  switch (n) {
    case COMS_KEY:
      if (!payloadHas(s, 1)) return rt::Outcome::Consumed;
      if (proc.state == CS_SHOWN) keyShown(s[10]);
      else keyHidden(s[10]);
      return rt::Outcome::Consumed;
    case COMS_REMOTE:
      if (payloadHas(s, 1)) remote(s[10]);
      return rt::Outcome::Consumed;
    case COMS_T_LIGHT:
      rt::sdlTimerStart(proc, COMS_T_LIGHT, 1000);
      lightControl();
      return rt::Outcome::Consumed;
    case COMS_T_178: return rt::Outcome::Consumed;
    default: return rt::Outcome::Discarded;
  }
}

void clearData() {
  delete page;
  page = new ComPageState{};
  // The new page object has new buffers, so the process must pass through start() again to
  // register them.
  proc.state = CS_CREATED;
}

}  // namespace

void ComProcCreate() {
  proc.name = "com";
  proc.type = kComType;
  proc.transition = comTransition;
  proc.clearData = clearData;
  static const uint32_t timers[] = {COMS_T_ADOPT, COMS_T_WATCHDOG, COMS_T_LIGHT_OUT, COMS_T_STARTUP, COMS_T_LIGHT,
                                    COMS_T_SYNC,  COMS_T_178,      COMS_T_WEATHER,   COMS_T_POPUP,  0};
  rt::sdlProcessCreate(proc, timers);
}

void ComProcMain() { rt::sdlProcessMain(proc); }

void ComPageReset() {
  // Has to come before proc is overwritten, which would lose the head of the list.
  rt::g2_save_free(&proc.saveList);
  proc = rt::SdlProcess{};
  delete page;
  page = nullptr;
  ComViewsReset();
}

rt::SdlProcess& ComProc() { return proc; }
ComPageState& ComPage() { return P(); }

}  // namespace radio
