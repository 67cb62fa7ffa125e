/*
 * Runs the NAV page as a signal-driven process: transition() takes one signal at a time and passes
 * it to the handlers, which change the single NavPageData and redraw from it. Tuning only changes
 * the wanted state. The 250 ms sync() compares that state with the radio's data and sends the
 * differences, while adopt() later copies the radio's state back. Keys reach frontKey() only in
 * the front and menu states, and go from there to the menu, the audio page or the present view.
 * start() must run first, since it registers the reader buffers that sync() and startupCheck()
 * read through.
 */
#include "radios/p_nav.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "graphics/context.h"
#include "navigation/cdi_output.h"
#include "radios/com_lists.h"
#include "radios/p_com.h"
#include "radios/radio_sentences.h"
#include "runtime/cdts.h"
#include "runtime/e2prom.h"
#include "runtime/file_store.h"
#include "runtime/msg_slots.h"
#include "runtime/port/hw.h"
#include "runtime/process_ids.h"
#include "runtime/util.h"
#include "runtime/watchdog.h"
#include "ui/menu.h"
#include "ui/p_key.h"
#include "ui/p_msg.h"
#include "ui/p_ui_mai.h"

namespace radio {

namespace {

constexpr uint8_t kModeBack = 19, kModeDirect = 12;
// Holds each signal this code passes to sdlTimerStart; a new timer signal belongs here too,
// because sdlProcessCreate receives this table.
constexpr uint32_t kTimerSignals[] = {NVS_T_WATCHDOG, NVS_T_STARTUP, NVS_T_SYSMODE, NVS_T_SYNC,
                                      NVS_T_MONITOR,  NVS_T_ADOPT,   NVS_T_VERSION, 0};
constexpr uint8_t kMenuColour = 47;  // the line-key labels (0 would draw nothing)
// First payload byte of COMS_AUDIO. The second byte is the present level for open and close, and
// the key code for a forwarded key.
constexpr uint8_t kAudioOpen = 1, kAudioClose = 2, kAudioKey = 3;

rt::SdlProcess proc;
NavPageData* data = nullptr;
// Allocates the page data on first use. Later resets assign into the same object, so references
// taken from D() stay valid across them.
NavPageData& D() {
  if (!data) data = new NavPageData{};
  return *data;
}

// Guards user tuning: with neither a radio nor local operation the frequencies are not yet the
// page's to change, and tuning requests are dropped.
bool canTune() { return D().radioPresent || D().localOperation; }
bool fresh() { return D().radioPresent != 0; }

// The window counts as in front while the menu is open too, since the menu is a sub-state of the
// front page.
void redraw() { NavDrawWindow(D(), proc.state == NV_ST_FRONT || proc.state == NV_ST_MENU, fresh()); }

// Builds a 55-byte signal: slot, key and flag at 10 to 12, the label at 13 to 53. snprintf cuts a
// longer label to 40 characters and its terminator. When no signal can be allocated the request is
// dropped.
void sendSoftKey(uint8_t slot, uint8_t key, uint8_t flag, const char* label) {
  uint8_t* s = rt::g2s_alloc(55);
  if (!s) return;
  s[10] = slot;
  s[11] = key;
  s[12] = flag;
  std::snprintf(reinterpret_cast<char*>(s + 13), 41, "%s", label);
  s[54] = 0;
  rt::g2s_output(ui::SIG_SOFT_KEY_REQUEST, D().self, rt::kKeyProcess, s);
}

// Sends the whole set again rather than one key, so it must be called whenever audioMode changes
// in front; the flag of the ID key follows ident mode (1).
void softKeys() {
  sendSoftKey(1, ui::KEY_ID, D().audioMode == 1 ? 1 : 0, "ID");
  sendSoftKey(2, ui::KEY_NONE, 3, "");
  sendSoftKey(3, ui::KEY_RCL, 0, "RCL");
  sendSoftKey(4, ui::KEY_FLIP, 0, "");
}

void writeSettings() {
  const uint8_t s[2] = {D().audioMode, D().displayMode};
  rt::E2PromWrite(s, rt::NAV_SETTINGS);
}

void writeRecent() {
  uint8_t raw[kNavRecentBytes];
  NavRecentStore(D().recent, raw);
  rt::E2PromWrite(raw, rt::NAV_RECENT_LIST);
}

// A frequency that becomes active enters the recent list.
void enterRecent(uint32_t hz) {
  // Frequencies outside the NAV band, and those with no stored form, leave the list untouched. The
  // list is written to E2PROM at once because startupCheck() and start() take the active and
  // standby frequencies from its first two entries. The timer gives the radio 2 s to follow the
  // new frequency before adopt() takes over whatever the radio reports.
  if (hz < kNavLowHz || hz > kNavHighHz) return;
  const uint16_t stored = StoredFreqFromHz(hz);
  if (!stored) return;
  NavRecentPromote(D().recent, stored);
  writeRecent();
  rt::sdlTimerStart(proc, NVS_T_ADOPT, 2000);
}

// An internal value the page has no case for.
void unexpected(uint32_t value) {
  // Only the low byte goes into the code: a value of 42 gives "F02A", and 298 gives the same.
  char code[8];
  std::snprintf(code, sizeof code, "F0%02X", value & 0xFFu);
  rt::dbgTrace(2, code, "vor", __LINE__, "Unexpected ANSWER.");
}

void sendTitle(const char* text) {
  if (uint8_t* s = rt::g2s_alloc(52)) {
    std::memset(s + 10, 0, 42);
    std::snprintf(reinterpret_cast<char*>(s + 10), 42, "%s", text);
    rt::g2s_output(ui::UIM_TITLE, D().self, rt::kUiMainProcess, s);
  }
}

// The line-key menu: "User" becomes "Save Chnl" while the user list is shown; "ID/To/Fr" becomes
// "Back CRS" on a localizer.
void menu() {
  const bool vor = nav::FreqIsVor(D().active);
  ui::MenuSet(kMenuColour, D().view == NVV_USER ? "Save Chnl" : "User", "Recent", vor ? "ID/To/Fr" : "Back CRS",
              "Audio", "Test Log");
  ui::MenuShow();
  NavDrawPage(D(), true);
}

// Changes the view, and resets the row to 0 unless the caller gives one. The "RCL" title belongs
// to the recent list alone, so the previous view is noted before it is overwritten and the title
// is cleared only when leaving that list.
void setView(int view, int row = 0) {
  NavPageData& d = D();
  const bool wasRecent = d.view == NVV_RECENT;
  d.view = view;
  d.row = row;
  if (view == NVV_RECENT) sendTitle("RCL");
  else if (wasRecent) sendTitle("");
  NavDrawPage(d);
}

void hidePopup() {
  if (!D().popupShown) return;
  // The flag has to be cleared before drawing, because NavDrawPopup decides from it whether to
  // show or hide.
  D().popupShown = 0;
  NavDrawPopup(D());
}

// Exchanges the two frequencies locally; sync() sends the result to the radio. A back course
// (source 2) does not outlive the change of frequency: source goes to 1 and backCourse to 0.
// Callers check canTune() first.
void flipFlop() {
  NavPageData& d = D();
  if (d.source == 2) {
    d.source = 1;
    d.backCourse = 0;
    SendNavSource(1);
  }
  std::swap(d.active, d.standby);
  d.monitor = 0;
  enterRecent(d.active);
  redraw();
}

void setStandby(uint32_t hz) {
  D().standby = hz;
  rt::sdlTimerStart(proc, NVS_T_ADOPT, 2000);
  redraw();
}

// Handles a frequency sent by another page: text at 10 to 51, and a flag at 52 that selects active
// or standby. Signals shorter than 56 bytes are ignored, as the flag would lie beyond their end.
// With the flag set, active 110.50 and standby 113.00 tuned to 115.30 become 115.30 and 110.50,
// and 113.00 is dropped.
void tune(const uint8_t* s) {
  if (rt::g2s_size(s) < 56) return;
  char text[43] = {};
  // Copies 42 bytes into 43 zeroed ones, so the text is terminated even if the sender filled the
  // field.
  std::memcpy(text, s + 10, 42);
  const uint32_t hz = NavFreqFromText(text);
  if (!NavFreqValid(hz) || !canTune()) return;
  NavPageData& d = D();
  if (rt::sigPayloadU32(s, 52)) {
    d.standby = d.active;
    d.active = hz;
    d.monitor = 0;
    enterRecent(hz);
    // Soft keys are sent only while this page is in front or in its menu; behind, they would
    // replace those of another page.
    if (proc.state != NV_ST_BEHIND) softKeys();
    redraw();
  } else {
    setStandby(hz);
  }
}

void stepStandby(uint8_t key) {
  NavPageData& d = D();
  const ui::KnobTurn turn = ui::KnobTurnOf(key);
  // The large knob takes precedence; a small turn is scaled by 50, so one step asks for 50 kHz.
  // Keys that turn neither knob leave the standby and the timer alone.
  if (turn.large != 0) d.standby = NavStepMhz(d.standby, turn.large);
  else if (turn.small != 0) d.standby = NavStepKhz(d.standby, turn.small * 50);
  else return;
  rt::sdlTimerStart(proc, NVS_T_MONITOR, 2000);
  redraw();
}

void stepLevel(uint8_t key) {
  int v = D().level;
  // The sum is made in a signed int and clamped to 0..255 before narrowing: 250 plus 12 gives 255,
  // and 5 minus 8 gives 0 instead of wrapping round. The clamp also lets the level fit the single
  // byte sent to the COM page.
  v += key == ui::KEY_LIGHT_UP5 ? 12 : key == ui::KEY_LIGHT_UP ? 8 : key == ui::KEY_PUSH ? -12 : -8;
  D().level = static_cast<uint16_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// ---------------------------------------------------------------- the COM page's audio page
void sendAudio(uint8_t kind, uint8_t value) {
  if (uint8_t* s = rt::g2s_alloc(12)) {
    s[10] = kind;
    s[11] = value;
    rt::g2s_output(radio::COMS_AUDIO, D().self, rt::kComProcess, s);
  }
}

// Also serves as an update: frontKey() calls it again with the page already open so that the COM
// page receives the new level.
void openAudio() {
  D().audioOpen = 1;
  sendAudio(kAudioOpen, static_cast<uint8_t>(D().level));
}

void closeAudio() {
  // Makes repeated calls harmless, so toBack() and menuChoice() can call this without knowing
  // whether the audio page is open.
  if (!D().audioOpen) return;
  D().audioOpen = 0;
  sendAudio(kAudioClose, static_cast<uint8_t>(D().level));
}

// ---------------------------------------------------------------- user list and editor
void writeUserList() {
  uint8_t record[kNavUserRecordBytes];
  NavUserListEncode(D().user, record);
  // A save that fails keeps the list as entered; the store tells the pilot and writes it again.
  if (rt::FileWrite(rt::FILE_NAV, 0, record) != 0) rt::dbgTrace(1, "F000", "vor", __LINE__, "NAV user list not stored");
}

void showFull() {
  D().popupShown = 1;
  NavDrawPopup(D());
}

void startEdit() {
  NavPageData& d = D();
  // A full list is refused before the editor opens, so the pilot does not enter a channel that
  // cannot be kept.
  if (d.user.count >= kNavUserRows) {
    showFull();
    return;
  }
  d.edit = NavUserRow{};
  // The name is filled to all six characters with spaces, as the editor steps each position
  // separately.
  std::memcpy(d.edit.name, "NEW   ", 6);
  char mhz[5], khz[3];
  // The editor starts from the standby frequency, or from the bottom of the band when the standby
  // is not a valid NAV frequency.
  NavFreqParts(NavFreqValid(d.standby) ? d.standby : kNavLowHz, mhz, khz);
  std::snprintf(d.edit.freq, sizeof d.edit.freq, "%s%s", mhz, khz);
  d.editPos = 0;
  d.message[0] = 0;
  setView(NVV_EDIT);
}

// One position runs over both fields: 0 to 5 are name characters, 6 to 9 the frequency groups, so
// position 7 steps group 1. The large knob moves and stops at both ends; the small knob changes
// the value and clears any error message.
void editKey(uint8_t key) {
  NavPageData& d = D();
  switch (key) {
    case ui::KEY_LARGE_CW: case ui::KEY_LARGE_CW5:
      if (d.editPos < 9) ++d.editPos;
      break;
    case ui::KEY_LARGE_CCW: case ui::KEY_LARGE_CCW5:
      if (d.editPos > 0) --d.editPos;
      break;
    case ui::KEY_SMALL_CW: case ui::KEY_SMALL_CW5: case ui::KEY_SMALL_CCW: case ui::KEY_SMALL_CCW5: {
      const bool up = key == ui::KEY_SMALL_CW || key == ui::KEY_SMALL_CW5;
      if (d.editPos < 6) d.edit.name[d.editPos] = ComNameCharStep(d.edit.name[d.editPos], up);
      else NavFreqDigitStep(d.edit.freq, d.editPos - 6, up);
      d.message[0] = 0;
      break;
    }
    case ui::KEY_ENTER: {
      // An invalid frequency keeps the editor open with its entries, and the break leads to the
      // redraw that shows the message.
      if (!NavFreqValid(NavFreqFromText(d.edit.freq))) {
        std::snprintf(d.message, sizeof d.message, "Invalid Freq");
        break;
      }
      // A negative result means the list took no entry. Otherwise it is the row of the new
      // channel, which is then shown selected.
      const int at = NavUserListInsert(&d.user, d.edit.name, d.edit.freq);
      if (at < 0) {
        setView(NVV_USER);
        showFull();
        return;
      }
      writeUserList();
      setView(NVV_USER, at);
      return;
    }
    case ui::KEY_CLR: setView(NVV_USER); return;
    default: return;
  }
  NavDrawPage(d);
}

// ---------------------------------------------------------------- test log
void writeTestLog() {
  uint8_t record[kNavTestLogBytes];
  NavTestLogEncode(D().testLog, record);
  if (rt::FileWrite(rt::FILE_TESTLOG, 0, record) != 0)
    rt::dbgTrace(1, "F000", "vor", __LINE__, "VOR test log not stored");
}

// Edits work on logEdit, a copy made when the log is opened. ENTER trims it, makes it the log and
// stores it; CLR leaves testLog as it was. The item and character are worked out before the key
// acts, so a small-knob step applies to the position shown.
void logKey(uint8_t key) {
  NavPageData& d = D();
  int item = 0, ch = 0;
  NavTestLogPosition(d.logPos, &item, &ch);
  switch (key) {
    case ui::KEY_LARGE_CW: case ui::KEY_LARGE_CW5:
      if (d.logPos < kNavTestLogPositions - 1) ++d.logPos;
      break;
    case ui::KEY_LARGE_CCW: case ui::KEY_LARGE_CCW5:
      if (d.logPos > 0) --d.logPos;
      break;
    case ui::KEY_SMALL_CW: case ui::KEY_SMALL_CW5: NavTestLogStep(&d.logEdit, item, ch, true); break;
    case ui::KEY_SMALL_CCW: case ui::KEY_SMALL_CCW5: NavTestLogStep(&d.logEdit, item, ch, false); break;
    case ui::KEY_ENTER:
      NavTestLogTrim(&d.logEdit);
      d.testLog = d.logEdit;
      writeTestLog();
      setView(NVV_WINDOW);
      return;
    case ui::KEY_CLR: setView(NVV_WINDOW); return;
    default: return;
  }
  NavDrawPage(d);
}

// ---------------------------------------------------------------- lists
int listCount() {
  switch (D().view) {
    case NVV_RECENT: return kNavRecentCount;
    case NVV_USER: return D().user.count;
    default: return 0;
  }
}

void rowStep(int delta) {
  NavPageData& d = D();
  const int n = listCount();
  if (n == 0) return;
  // Adding n before the remainder keeps it from going negative, so the selection wraps: in a list
  // of 5, one step back from row 0 gives (0 - 1 + 5) % 5 = 4.
  d.row = (d.row + delta + n) % n;
  NavDrawPage(d);
}

// Puts the chosen frequency in standby and returns to the plain window; the active frequency
// stays. The row check matters for an empty user list, where row is 0 but no channel exists. An
// entry without a valid frequency leaves the list open.
void selectRow() {
  NavPageData& d = D();
  uint32_t hz = 0;
  if (d.view == NVV_RECENT) hz = StoredFreqHz(d.recent[d.row]);
  else if (d.view == NVV_USER && d.row < d.user.count) hz = NavFreqFromText(d.user.rows[d.row].freq);
  if (!NavFreqValid(hz) || !canTune()) return;
  setView(NVV_WINDOW);
  setStandby(hz);
}

// Keys of the recent list, the user list and its delete question.
void listKey(uint8_t key) {
  NavPageData& d = D();
  // The question accepts only ENTER and CLR; other keys are swallowed so the row to delete cannot
  // move meanwhile.
  if (d.view == NVV_DELETE) {
    if (key == ui::KEY_ENTER) {
      NavUserListDelete(&d.user, d.row);
      writeUserList();
      // Keeps the selection within the shortened list: deleting row 2 of 3 selects row 1, and
      // deleting the sole channel gives row 0.
      setView(NVV_USER, d.row < d.user.count ? d.row : (d.user.count > 0 ? d.user.count - 1 : 0));
    } else if (key == ui::KEY_CLR) {
      setView(NVV_USER, d.row);
    }
    return;
  }
  switch (key) {
    case ui::KEY_LARGE_CW: case ui::KEY_LARGE_CW5: rowStep(1); return;
    case ui::KEY_LARGE_CCW: case ui::KEY_LARGE_CCW5: rowStep(-1); return;
    case ui::KEY_ENTER: selectRow(); return;
    case ui::KEY_CLR:
      // On a filled user list CLR asks about deletion instead of closing; on an empty one, or the
      // recent list, it closes the view.
      if (d.view == NVV_USER && d.user.count > 0) setView(NVV_DELETE, d.row);
      else setView(NVV_WINDOW);
      return;
    default: return;
  }
}

// ---------------------------------------------------------------- menu and keys
void menuChoice(uint8_t key) {
  NavPageData& d = D();
  ui::MenuHide();
  // The state must leave the menu before the views are drawn, since redraw() and later keys go by
  // it.
  proc.state = NV_ST_FRONT;
  // Another view of this page takes the place of the audio page (and the knobs go to it).
  if (key != ui::KEY_LINE4) closeAudio();
  switch (key) {
    case ui::KEY_LINE1:
      if (d.view == NVV_USER) startEdit();
      else setView(NVV_USER);
      break;
    case ui::KEY_LINE2: setView(NVV_RECENT); break;
    case ui::KEY_LINE3:
      if (nav::FreqIsVor(d.active)) {
        // Cycles identifier, radial to and radial from: mode 2 gives (2 + 1) % 3 = 0. The choice
        // is stored, unlike the back course in the other branch, which toggles between source 2
        // (on) and 3 (off).
        d.displayMode = static_cast<uint8_t>((d.displayMode + 1) % 3);
        writeSettings();
      } else {
        d.backCourse = !d.backCourse;
        d.source = d.backCourse ? 2 : 3;
        SendNavSource(d.source);
      }
      break;
    case ui::KEY_LINE4:
      // The audio page lies beneath this page's views.
      setView(NVV_WINDOW);
      openAudio();
      break;
    case ui::KEY_LINE5:
      d.logEdit = d.testLog;
      d.logPos = 0;
      setView(NVV_TESTLOG);
      break;
    default: unexpected(key); break;
  }
  NavDrawPage(d);
  redraw();
}

// Back behind another page: the views and the pop-up go, the audio page closes.
void toBack() {
  NavPageData& d = D();
  ui::MenuHide();
  closeAudio();
  hidePopup();
  if (d.view == NVV_RECENT) sendTitle("");
  d.view = NVV_WINDOW;
  NavHidePage();
  proc.state = NV_ST_BEHIND;
  redraw();
}

// Goes behind before asking the main UI process for another page, so this page's overlays are
// already gone when the request is handled.
void leave(uint8_t mode) {
  toBack();
  rt::g2s_send_u8(ui::UIM_PAGE_REQUEST, D().self, rt::kUiMainProcess, mode);
}

bool isKnob(uint8_t key) { return key >= ui::KEY_LARGE_CCW && key <= ui::KEY_SMALL_CW5; }

void frontKey(uint8_t key) {
  NavPageData& d = D();
  // Any key removes the pop-up first and is then still carried out.
  hidePopup();
  if (proc.state == NV_ST_MENU) {
    // The range test relies on the line keys having consecutive codes that fall from LINE1 to
    // LINE5.
    if (key >= ui::KEY_LINE5 && key <= ui::KEY_LINE1) {
      menuChoice(key);
      return;
    }
    ui::MenuHide();
    proc.state = NV_ST_FRONT;
    NavDrawPage(d);
    // INFO and CLR do no more than close the menu; any other key that is not a line key closes it
    // and then acts as in the front state.
    if (key == ui::KEY_INFO || key == ui::KEY_CLR) return;
  }
  // While the audio page is open the knobs belong to it, so they are forwarded before the view
  // below could use them. Keys other than the knobs, ENTER and CLR continue to the normal
  // handling.
  if (d.audioOpen) {
    if (isKnob(key)) {
      sendAudio(kAudioKey, key);
      return;
    }
    if (key == ui::KEY_ENTER || key == ui::KEY_CLR) {
      closeAudio();
      return;
    }
  }
  switch (key) {
    case ui::KEY_ID:
      if (!canTune()) return;
      d.audioMode = d.audioMode == 1 ? 2 : 1;
      SendNavMode(d.audioMode);
      writeSettings();
      softKeys();
      return;
    case ui::KEY_RCL:
      if (canTune()) setView(NVV_RECENT);
      return;
    case ui::KEY_MON: return;
    case ui::KEY_FLIP:
      if (canTune()) flipFlop();
      return;
    case ui::KEY_LIGHT_DOWN: case ui::KEY_PUSH: case ui::KEY_LIGHT_UP: case ui::KEY_LIGHT_UP5:
      stepLevel(key);
      // The open audio page shows the level on its VOR row.
      if (d.audioOpen) openAudio();
      return;
    case ui::KEY_VOR: leave(kModeBack); return;
    case ui::KEY_DTO: leave(kModeDirect); return;
    case ui::KEY_INFO:
      menu();
      proc.state = NV_ST_MENU;
      return;
    default: break;
  }
  uint32_t pageKey = 0;
  // Keys not handled above are tested for the page-key class; one of that class sends this page
  // behind, and the rest go to the present view.
  rt::KeyClassTest(0, 0, key, &pageKey);
  if (pageKey) {
    toBack();
    return;
  }
  switch (d.view) {
    case NVV_WINDOW:
      if (isKnob(key)) stepStandby(key);
      return;
    case NVV_RECENT: case NVV_USER: case NVV_DELETE: listKey(key); return;
    case NVV_EDIT: editKey(key); return;
    case NVV_TESTLOG: logKey(key); return;
    default: unexpected(static_cast<uint32_t>(d.view)); return;
  }
}

// Waits for GPS mode 2 or 3 and then starts local operation with the two newest recent
// frequencies. In other modes it looks again after 200 ms. Once localOperation is set, callers no
// longer run it.
void startupCheck() {
  NavPageData& d = D();
  rt::GetCommonData(rt::CD_GPS, kNavPageReader);
  const uint32_t mode = rt::rdU32(d.gps.b, rt::GpsData::kMode);
  if (mode == 2 || mode == 3) {
    d.localOperation = 1;
    d.active = StoredFreqHz(d.recent[0]);
    d.standby = StoredFreqHz(d.recent[1]);
    rt::sdlTimerCancel(proc, NVS_T_STARTUP);
    redraw();
    return;
  }
  rt::sdlTimerStart(proc, NVS_T_STARTUP, 200);
}

// Makes the radio's state the wanted one. The last-seen frequencies and monitor flags of both
// sides are set to the same values, so the next sync() finds nothing to send or time for them.
// Local operation returns early, as the radio buffer would overwrite the page's own frequencies.
void adopt() {
  NavPageData& d = D();
  if (d.localOperation) return;
  d.monitor = d.radio.b[NavRadioData::kMonitor] ? 1 : 0;
  d.standby = d.radio.u32(NavRadioData::kStandby);
  d.active = d.radio.u32(NavRadioData::kActive);
  d.radioActive = d.pageActive = d.active;
  d.radioStandby = d.pageStandby = d.standby;
  d.radioMonitor = d.pageMonitor = d.monitor;
  // A mode above 2 is not one the page knows, so the present one is kept; while monitoring, the
  // mode is not taken over at all.
  if (!d.monitor) d.audioMode = d.radio.b[NavRadioData::kMode] <= 2 ? d.radio.b[NavRadioData::kMode] : d.audioMode;
  redraw();
  if (proc.state != NV_ST_BEHIND) softKeys();
}

void sync() {
  NavPageData& d = D();
  // The timer is restarted first, so the rounds continue whether or not the radio answers.
  rt::sdlTimerStart(proc, NVS_T_SYNC, 250);
  const bool isFresh = rt::GetCommonData(rt::CD_NAV_RADIO, kNavPageReader) == 1;
  if (isFresh) {
    SendNavVolume(d.level);
    const uint32_t rActive = d.radio.u32(NavRadioData::kActive), rStandby = d.radio.u32(NavRadioData::kStandby);
    const uint8_t rMonitor = d.radio.b[NavRadioData::kMonitor] ? 1 : 0, rMode = d.radio.b[NavRadioData::kMode];
    // The first fresh data clears the lost-radio message and seeds the last-seen values, so what
    // the radio already had is not mistaken for a change on its side.
    if (!d.radioPresent) {
      ui::MsgPostSend(rt::SLOT_NAV_LOST, ui::MSG_KIND_QUIET, ui::MSG_CLEAR, "", "", "", d.self);
      RequestNavMode();
      d.radioPresent = 1;
      d.radioActive = rActive;
      d.radioStandby = rStandby;
      d.radioMonitor = rMonitor;
      d.radioMode = rMode;
    }
    // Differences are sent again each round until the radio agrees, so a lost sentence is repeated
    // 250 ms later.
    if (rStandby != d.standby || rMonitor != d.monitor) SendNavStandby(d.standby, d.monitor);
    if (rActive != d.active) SendNavActive(d.active);
    if (!d.monitor && !rMonitor && rMode != d.audioMode) SendNavMode(d.audioMode);
    // A change on either side starts the wait before adopt(). If the pilot turns the standby and
    // the radio never follows, the page sends its value for about 2 s and then falls back to the
    // radio's.
    if (rActive != d.radioActive || rStandby != d.radioStandby || rMonitor != d.radioMonitor || rMode != d.radioMode) {
      d.radioActive = rActive;
      d.radioStandby = rStandby;
      d.radioMonitor = rMonitor;
      d.radioMode = rMode;
      rt::sdlTimerStart(proc, NVS_T_ADOPT, 1998);
    } else if (d.active != d.pageActive || d.standby != d.pageStandby || d.monitor != d.pageMonitor ||
               d.audioMode != d.pageMode) {
      d.pageActive = d.active;
      d.pageStandby = d.standby;
      d.pageMonitor = d.monitor;
      d.pageMode = d.audioMode;
      rt::sdlTimerStart(proc, NVS_T_ADOPT, 1998);
    }
    // A requested source is repeated until the radio reports it; -1 then marks that nothing is
    // pending.
    if (d.pendingSource >= 0) {
      if (d.pendingSource != d.radio.b[NavRadioData::kSource]) SendNavSource(static_cast<uint8_t>(d.pendingSource));
      else d.pendingSource = -1;
    }
  } else if (d.radioPresent) {
    ui::MsgPostSend(rt::SLOT_NAV_LOST, ui::MSG_KIND_QUIET, ui::MSG_SET, "", "", "", d.self);
    d.radioPresent = 0;
  }
  redraw();
}

// Sets up the page from stored data. The buffers are registered before any timer can lead to a
// read, and the recent list supplies the first frequencies.
void start() {
  NavPageData& d = D();
  d = NavPageData{};
  d.self = proc.self;
  d.ctx = gfx::CtxGet(11);
  rt::AccessCommonData(rt::CD_NAV_RADIO, kNavPageReader, d.radio.b);
  rt::AccessCommonData(rt::CD_SYSMODE, kNavPageReader, d.sysMode);
  rt::AccessCommonData(rt::CD_GPS, kNavPageReader, d.gps.b);
  uint8_t raw[kNavRecentBytes] = {};
  rt::E2PromRead(raw, rt::NAV_RECENT_LIST);
  NavRecentLoad(raw, d.recent);
  d.active = StoredFreqHz(d.recent[0]);
  d.standby = StoredFreqHz(d.recent[1]);
  SendNavSource(0);
  rt::sdlTimerStart(proc, NVS_T_SYNC, 250);
  // One buffer serves both files in turn, so it has the size of the larger record; the user list
  // is decoded before the test log overwrites it.
  static uint8_t record[kNavUserRecordBytes > kNavTestLogBytes ? kNavUserRecordBytes : kNavTestLogBytes];
  // The newest saved list; one whose count cannot be is kept aside like a damaged file, and the
  // older copy takes the place of either.
  const auto usable = [](const void* bytes, char* why, std::size_t whySize) {
    NavUserList list;
    if (NavUserListDecode(static_cast<const uint8_t*>(bytes), &list)) return true;
    std::snprintf(why, whySize, "more than %d user channels", kNavUserRows);
    return false;
  };
  if (rt::FileReadNewest(rt::FILE_NAV, record, usable) != rt::FILE_READ_NONE) NavUserListDecode(record, &d.user);
  if (rt::FileRead(rt::FILE_TESTLOG, 0, record) == 0 && !NavTestLogDecode(record, &d.testLog)) {
    // A month or check type the log cannot name: the file is damaged; it is kept aside and the
    // log starts empty.
    rt::FileSetAside(rt::FILE_TESTLOG, 0, "VOR test log");
    d.testLog = NavTestLog{};
  }
  rt::sdlTimerStart(proc, NVS_T_VERSION, 1000);
  rt::sdlTimerStart(proc, NVS_T_SYSMODE, 500);
  // A delay of 0 brings the first startupCheck() without waiting for the startup-done signal.
  rt::sdlTimerStart(proc, NVS_T_STARTUP, 0);
  rt::sdlTimerStart(proc, NVS_T_WATCHDOG, 1000);
  d.watchdog = rt::TaskWdCreate("Vor", 4000, 5000);
  uint8_t settings[2] = {};
  rt::E2PromRead(settings, rt::NAV_SETTINGS);
  // Stored settings outside 0..2 fall back to 0, which keeps displayMode within its three-way
  // cycle.
  d.audioMode = settings[0] <= 2 ? settings[0] : 0;
  d.displayMode = settings[1] <= 2 ? settings[1] : 0;
  SendNavMode(d.audioMode);
  if (d.ctx && d.ctx->draw) gfx::CtxShow(d.ctx);
  redraw();
}

// Before the start signal everything else is discarded. After it, the first switch serves signals
// that must work in any state, such as tuning and timers; what remains depends on whether the page
// is behind or in front.
rt::Outcome transition(rt::SdlProcess& p, uint8_t* s) {
  NavPageData& d = D();
  const uint32_t n = rt::sigNumber(s);
  if (!d.started) {
    if (n != rt::kStartSignal) return rt::Outcome::Discarded;
    start();
    D().started = 1;
    p.state = NV_ST_BEHIND;
    return rt::Outcome::Consumed;
  }
  switch (n) {
    case NVS_TUNE: tune(s); return rt::Outcome::Consumed;
    case NVS_FREQ_FROM_NAV: {
      char text[43] = {};
      // Copies no more than the signal holds and at most 42 bytes; a signal without payload gives
      // an empty text.
      std::memcpy(text, s + 10, std::min<uint32_t>(42, rt::g2s_size(s) > 10 ? rt::g2s_size(s) - 10 : 0));
      const uint32_t hz = NavFreqFromText(text);
      if (canTune() && NavFreqValid(hz)) setStandby(hz);
      return rt::Outcome::Consumed;
    }
    // The mask keeps the value in 0..3, so a request can never look like the -1 that means none.
    case NVS_SOURCE: d.pendingSource = rt::sigPayloadU8(s, 10) & 3; return rt::Outcome::Consumed;
    case NVS_LEVEL: d.level = static_cast<uint16_t>(rt::g2s_size(s) >= 12 ? rt::rdU16(s, 10) : 0); return rt::Outcome::Consumed;
    case NVS_V42_REQUEST: RequestNavV42(); return rt::Outcome::Consumed;
    case NVS_G21:
      // The CDI's 30-byte record: the percent bytes at 16 and 17, the flag word at 18.
      if (rt::g2s_size(s) >= rt::kSignalHeader + 19) SendRadioG21(s[rt::kSignalHeader + 16], s[rt::kSignalHeader + 17], s[rt::kSignalHeader + 18]);
      return rt::Outcome::Consumed;
    case NVS_FLIP_FLOP:
      if (canTune()) flipFlop();
      return rt::Outcome::Consumed;
    case NVS_REMOTE:
      // Remote flip-flop needs the startup to be done, a payload of 1 and permission to tune.
      if (d.startupDone && rt::sigPayloadU8(s, 10) == 1 && canTune()) flipFlop();
      return rt::Outcome::Consumed;
    case NVS_STARTUP_DONE:
      d.startupDone = 1;
      if (!d.localOperation) startupCheck();
      return rt::Outcome::Consumed;
    case NVS_T_WATCHDOG:
      rt::sdlTimerStart(proc, NVS_T_WATCHDOG, 1000);
      d.watchdog = rt::TaskWdKick(d.watchdog);
      return rt::Outcome::Consumed;
    case NVS_T_STARTUP: if (!d.localOperation) startupCheck(); return rt::Outcome::Consumed;
    case NVS_T_SYSMODE:
      rt::sdlTimerStart(proc, NVS_T_SYSMODE, 500);
      rt::GetCommonData(rt::CD_SYSMODE, kNavPageReader);
      return rt::Outcome::Consumed;
    case NVS_HIDE_POPUP: hidePopup(); return rt::Outcome::Consumed;
    case NVS_T_SYNC: sync(); return rt::Outcome::Consumed;
    case NVS_T_ADOPT: adopt(); return rt::Outcome::Consumed;
    default: break;
  }
  if (p.state == NV_ST_BEHIND) {
    // Behind, the VOR key is the only key that acts, and it brings the page to the front.
    if (n == NVS_KEY && rt::sigPayloadU8(s, 10) == ui::KEY_VOR) {
      p.state = NV_ST_FRONT;
      softKeys();
      redraw();
    } else if (n == NVS_T_VERSION) {
      rt::sdlTimerStart(proc, NVS_T_VERSION, 1000);
      // Each version is asked for every second until the radio has answered it.
      if (!rt::rdU32(d.radio.b, NavRadioData::kVersion1Seen)) RequestNavVersion();
      if (!rt::rdU32(d.radio.b, NavRadioData::kVersion2Seen)) RequestNavVersion2();
    }
    return rt::Outcome::Consumed;
  }
  if (p.state != NV_ST_FRONT && p.state != NV_ST_MENU) {
    unexpected(static_cast<uint32_t>(p.state));
    return rt::Outcome::Consumed;
  }
  if (n == NVS_KEY) {
    frontKey(rt::sigPayloadU8(s, 10));
  } else if (n == NVS_T_MONITOR) {
    d.monitor = 0;
    softKeys();
  } else if (n == NVS_T_VERSION) {
    // In front the version timer is only kept running; the requests resume once the page is behind
    // again.
    rt::sdlTimerStart(proc, NVS_T_VERSION, 1000);
  }
  return rt::Outcome::Consumed;
}

// Keeps the process id, which later signals need as sender, and clears started with the rest, so
// the page waits for a new start signal.
void clearData() {
  const rt::ProcessId self = D().self;
  D() = NavPageData{};
  D().self = self;
}

}  // namespace

void VorProcCreate() {
  proc.name = "vor";
  proc.type = kNavPageType;
  proc.transition = transition;
  proc.clearData = clearData;
  rt::sdlProcessCreate(proc, kTimerSignals);
}

void VorProcMain() { rt::sdlProcessMain(proc); }

void NavPageReset() {
  proc = rt::SdlProcess{};
  D() = NavPageData{};
}

rt::SdlProcess& NavPageProc() { return proc; }
const NavPageData& NavPageState() { return D(); }

}  // namespace radio
