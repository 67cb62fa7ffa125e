// The system pages' process: start-up and the database messages, the data poll that keeps the
// altimeter setting in step with the altitude data, the four pages with their soft keys, the
// configuration list's keys and the publishing of the system-mode record.
#include "pages/p_sys.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "flightplan/fp_ops.h"
#include "graphics/images.h"
#include "graphics/system_pages.h"
#include "graphics/text.h"
#include "runtime/cdts.h"
#include "runtime/e2prom.h"
#include "runtime/msg_slots.h"
#include "runtime/port/hw.h"
#include "runtime/process_ids.h"
#include "runtime/util.h"
#include "ui/keyboard.h"
#include "ui/menu.h"
#include "ui/p_key.h"
#include "ui/p_msg.h"
#include "ui/p_ui_mai.h"
#include "ui/soft_key_request.h"

namespace pages {

namespace {

constexpr const char* kSource = "p_sys";
constexpr uint8_t kModeDirect = 12, kModeInfo = 14, kModeMap = 15;
constexpr uint32_t kAltSourcePilot = 4;
constexpr uint8_t kPageColour = 3, kTextColour = 7, kCursorColour = 11, kGreyColour = 47, kWarnColour = 31;
constexpr const char* kIconNames[4] = {"SING", "TWIN", "JET", "HELI"};

// The list ends with 0, which marks where the timer signals stop, so a new timer has to go before
// it.
const uint32_t kTimerSignals[] = {SYS_SIG_T_POLL, SYS_SIG_T_REDRAW, 0};

rt::SdlProcess proc;
SysPageState* page = nullptr;

// The state is allocated on first use, so code that runs before the process starts, or after
// SysPageReset, gets a fresh default page. Code that must not create one tests the page pointer
// directly, as SysPagePowerDown does.
SysPageState& P() {
  if (!page) page = new SysPageState{};
  return *page;
}

gfx::TextStyle style(uint8_t colour, uint32_t flags = 0) {
  gfx::TextStyle s;
  s.font = 2;
  s.colour = colour;
  s.flags = flags;
  return s;
}

void text(int x, int y, const char* t, uint8_t colour, uint32_t flags = 0) {
  gfx::TextStyle s = style(colour, flags);
  gfx::DrawString(P().ctx, x, y, t, &s);
}

// ---------------------------------------------------------------- the record

void loadShipIcon(uint8_t icon) {
  // An index past the four names is ignored and p.shipIcon keeps its old value, so publish() will
  // try again on its next run instead of taking the icon as loaded.
  SysPageState& p = P();
  if (icon >= 4) return;
  gfx::LoadOwnshipIcon(kIconNames[icon]);
  p.shipIcon = icon;
}

void brightnessCommand(const rt::SysModeType& m, bool toAuto) {
  // The minimum brightness is a fraction sent as a whole percentage, with 0.5 added for rounding:
  // 0.256 gives 26.1 and is sent as 26. A negative result is replaced by 0 first, because
  // converting a negative float to an unsigned type is undefined.
  const float v = m.min_bright * 100.0f + 0.5f;
  ui::kbdCommand(137, static_cast<uint16_t>(v > 0 ? v : 0), 0);
  if (toAuto) ui::kbdCommand(138, 13000, 0);
}

// Slot 27, "Using Manual" / "Mag Var: %s", follows the variation selector; posted only when what
// it says changes, so that a republished record does not raise the message again.
void magvarMessage() {
  SysPageState& p = P();
  const SysRow& var = p.config.rows[SR_MAGVAR];
  if (p.config.rows[SR_MAGVAR_MODE].optionIndex == 0) {
    char line[kSysTextMax + 24];
    std::snprintf(line, sizeof line, "%ld %s", std::labs(std::lround(var.value)), var.unit);
    // The comparison is on the rounded text, not the value, so a change from 12.1 to 12.3 stays
    // quiet while 12.4 to 12.6 posts again. The sign is dropped by labs, which leaves the unit
    // text to tell the two sides apart.
    if (p.magvarPosted && std::strcmp(line, p.magvarText) == 0) return;
    ui::MsgPostSend(rt::SLOT_MANUAL_MAGVAR, static_cast<int>(p.msgFlag), ui::MSG_SET, line, "", "", p.self);
    std::snprintf(p.magvarText, sizeof p.magvarText, "%s", line);
    p.magvarPosted = 1;
  } else if (p.magvarPosted) {
    ui::MsgPostSend(rt::SLOT_MANUAL_MAGVAR, 0, ui::MSG_CLEAR, "", "", "", p.self);
    // Clearing the flag but not the text is enough: the flag is tested first, so returning to
    // manual with the same value posts the message again.
    p.magvarPosted = 0;
  }
}

// After each edit, at the end of editing, on leaving the list and on a new altimeter setting.
void publish() {
  // Copies the edited rows into the live record, stores it and tells its readers. Both steps at
  // the end work on the result of SysConfigApply, so they have to stay after it.
  SysPageState& p = P();
  SysConfig& c = p.config;
  rt::OwnerTextWrite(c.owner);
  if (c.rows[SR_SHIP_ICON].optionIndex != p.shipIcon) loadShipIcon(static_cast<uint8_t>(c.rows[SR_SHIP_ICON].optionIndex));
  // This copy is taken before SysConfigApply changes the record. Without it the brightness tests
  // below could not see what the edit changed.
  const rt::SysModeType before = p.sysMode;
  if (SysConfigApply(&c, &p.sysMode)) fp::FpBaroAck();
  // While the variation is held, storedMagvar keeps its earlier value. The live record may then
  // carry a different variation from the one that goes to storage.
  if (!SysConfigMagVarHeld(c)) p.storedMagvar = p.sysMode.magvar;
  SysConfigDerive(&c, p.sysMode);
  magvarMessage();
  // Brightness 0 means automatic. Going from 3 to 0 sends both keyboard commands; staying at 0
  // while the minimum moves from 0.10 to 0.15 sends just the minimum; a manual brightness sends
  // neither.
  const bool toAuto = p.sysMode.brightness == 0 && before.brightness != 0;
  if (toAuto || (p.sysMode.brightness == 0 && p.sysMode.min_bright != before.min_bright))
    brightnessCommand(p.sysMode, toAuto);
  rt::SysModeType stored = p.sysMode;
  // The substitution is made in a copy, so p.sysMode and its readers keep the variation in use
  // while the stored record gets the remembered one.
  stored.magvar = p.storedMagvar;
  rt::SysModeWrite(&stored);
  rt::UpdateCommonData(rt::CD_SYSMODE);
}

// A new altimeter setting in inches from the altitude process or the message page.
void baroSetting(float inches) {
  SysPageState& p = P();
  SysRow& baro = p.config.rows[SR_BARO];
  // The row holds its value in the unit it displays, so with the second pressure option 29.92
  // inches is put in as about 1013 millibars. publish() then takes it through the same path as a
  // setting dialled by hand.
  baro.value = p.config.rows[SR_PRESSURE].optionIndex == 1 ? inches * kMbPerInch : inches;
  publish();
}

// ---------------------------------------------------------------- drawing

// The receiver's temperature is not in the GPS data and the hardware status has no publisher in
// this unit: the rows show zeros.
void drawTemp() {
  const char* labels[] = {"GPS Engine:",   "Nav Temp:",    "Display Temp:", "Unit Temp:",  "Heater PWM:",
                          "Display PWM:",  "Ambient:",     "High Gain:",    "Low Gain:",   "Display Fl:",
                          "Desired Fl:",   "Backlight Pwr:", "Keypad PWM:",  "Input Voltage:"};
  char v[32];
  int y = 5;
  for (int i = 0; i < 14; ++i, y += 15) {
    text(2, y, labels[i], kTextColour);
    switch (i) {
      case 0: case 2: case 3: std::snprintf(v, sizeof v, "%0.1f@ C", 0.0); break;
      case 1: v[0] = 0; break;
      case 11: case 13: std::snprintf(v, sizeof v, "%0.2f", 0.0); break;
      default: std::snprintf(v, sizeof v, "%d", 0); break;
    }
    text(160, y, v, kTextColour);
  }
}

void drawVers() {
  SysPageState& p = P();
  char serial[11] = {};
  rt::E2PromRead(serial, rt::SERIAL_NUMBER);
  // The buffer is one byte longer than the ten characters used, and the last byte is forced to
  // zero so that drawing stops there whatever the memory held.
  serial[10] = 0;
  text(2, 5, "Serial Number:", kTextColour);
  text(218, 5, serial, kTextColour, gfx::TS_RIGHT_X);
  text(2, 20, "DB", kTextColour);
  char db[64];
  bool valid = false;
  // Refreshes p.database, the buffer registered in start(), so it has to come before the text is
  // built from it.
  rt::GetCommonData(rt::CD_DATABASE, kSysReader);
  SysDatabaseText(p.database, db, sizeof db, &valid);
  text(218, 20, db, valid ? kCursorColour : kWarnColour, gfx::TS_RIGHT_X);
  // The version table has no publisher in this unit: its eleven rows stay empty.
}

void drawConfig() {
  SysPageState& p = P();
  SysConfig& c = p.config;
  SysConfigDerive(&c, p.sysMode);
  int y = 5;
  // Lines go from y 5 to 185 in steps of 15, which gives at most 13. A row that is not shown is
  // skipped before y advances, so it leaves no gap.
  for (int i = c.firstShown; i < kSysRows && y <= 196; ++i) {
    const SysRow& r = c.rows[i];
    if (!r.shown) continue;
    bool cursorHere = c.cursor == i;
    // A row can have parts that are edited separately but drawn on its line. The label lights up
    // when the cursor is on the row or on one of its parts.
    for (int j = 0; j < kSysRows; ++j)
      if (c.rows[j].partOf == i && c.cursor == j) cursorHere = true;
    text(2, y, r.label, cursorHere ? kCursorColour : r.selectable ? kTextColour : kGreyColour);
    char v[kSysTextMax + 8];
    SysRowValueText(r, v, sizeof v);
    text(110, y, v, kTextColour, c.editing && c.cursor == i ? gfx::TS_BOX : 0);
    int x = 110 + 10;
    // Parts are placed from x 120 onwards, 10 apart, in table order. The search starts after the
    // main row, so a part must come later in the table than the row it belongs to.
    for (int j = i + 1; j < kSysRows; ++j) {
      if (c.rows[j].partOf != i) continue;
      SysRowValueText(c.rows[j], v, sizeof v);
      text(x, y, v, kTextColour, c.editing && c.cursor == j ? gfx::TS_BOX : 0);
      x += 10;
    }
    y += 15;
  }
  gfx::TextStyle arrows = style(kTextColour);
  arrows.font = 6;
  if (c.firstShown > 0) gfx::DrawChar(p.ctx, 205, 3, 0x84, &arrows);
  if (c.firstShown + 15 < kSysRows - 1) gfx::DrawChar(p.ctx, 205, 172, 0x85, &arrows);
  if (c.ownerEditing) {
    // The second rectangle is one pixel smaller on each side, which leaves the first one visible
    // as a border. Drawing this last puts the editor over the list.
    gfx::LcdFillRect(p.ctx, 8, 60, 204, 70, kTextColour);
    gfx::LcdFillRect(p.ctx, 9, 61, 202, 68, kPageColour);
    text(110, 64, "Edit Owner", kCursorColour, gfx::TS_CENTRE_X);
    // The zeroed extra byte keeps the text terminated even when all the owner characters are in
    // use.
    char edit[kOwnerChars + 1] = {};
    std::memcpy(edit, c.owner, kOwnerChars);
    gfx::DrawEditRows(p.ctx, 20, 84, edit, c.ownerCursor);
  }
}

void draw() {
  SysPageState& p = P();
  // The context is held just while the page is shown; hide() sets it to null, so a draw after that
  // does nothing and does not start the timer again.
  if (!p.ctx) return;
  gfx::CtxClear(p.ctx, kPageColour);
  switch (p.page) {
    case SP_TEMP: drawTemp(); break;
    case SP_GPS:
      rt::GetCommonData(rt::CD_GPS, kSysReader);
      gfx::DrawGpsStatusPage(p.ctx, &p.gps);
      break;
    case SP_VERS: drawVers(); break;
    default: drawConfig(); break;
  }
  gfx::CtxSwap(p.ctx);
  // Each draw rearms the redraw timer, and its signal causes the next draw, so this call keeps the
  // display running. The temperature page uses the shorter period of 400.
  gfx::CtxShow(p.ctx);
  // The status pages follow their data; the version page does not change.
  if (p.page == SP_TEMP) rt::sdlTimerStart(proc, SYS_SIG_T_REDRAW, 400);
  else if (p.page == SP_VERS) rt::sdlTimerCancel(proc, SYS_SIG_T_REDRAW);
  else rt::sdlTimerStart(proc, SYS_SIG_T_REDRAW, 1000);
}

// ---------------------------------------------------------------- keys

void refreshServiceMode() {
  SysPageState& p = P();
  rt::GetCommonData(rt::CD_UI_MODE, kSysReader);
  p.serviceMode = p.uiMode[0];
}

void softKeys() {
  SysPageState& p = P();
  // Position 1 offers TEMP in service mode only. The other branch sends a request for the same
  // position, so a TEMP label from an earlier call does not stay there. Call this after p.page
  // changes, since the highlights are taken from it.
  if (p.serviceMode == 1)
    ui::SendSoftKeyRequest(p.self, 1, SYS_KEY_TEMP, p.page == SP_TEMP ? 1 : 0, "TEMP");
  else
    ui::SendSoftKeyRequest(p.self, 1, 153, 3, "");
  ui::SendSoftKeyRequest(p.self, 2, SYS_KEY_GPS, p.page == SP_GPS ? 1 : 0, "GPS");
  ui::SendSoftKeyRequest(p.self, 3, SYS_KEY_VERS, p.page == SP_VERS ? 1 : 0, "VERS");
  ui::SendSoftKeyRequest(p.self, 4, SYS_KEY_CNFG, p.page == SP_CNFG ? 1 : 0, "CNFG");
}

// Editing ends (and the record is published) when the list is left.
void stopEditing() {
  // Call this before p.page is changed. It looks at the current page to decide whether to publish,
  // so after a switch away from the list the edits would not be published here.
  SysPageState& p = P();
  const bool onList = p.page == SP_CNFG;
  p.config.editing = p.config.ownerEditing = 0;
  p.config.ownerCursor = 0;
  if (onList) publish();
}

void hide() {
  // The timer is stopped and the shared context given back before the state changes. p.page is
  // kept, so the next show() opens the same page.
  SysPageState& p = P();
  rt::sdlTimerCancel(proc, SYS_SIG_T_REDRAW);
  ui::MenuHide();
  if (p.ctx) gfx::CtxSharedUnlock(p.ctx);
  p.ctx = nullptr;
  p.state = SYS_HIDDEN;
}

void show() {
  SysPageState& p = P();
  refreshServiceMode();
  // The last page may have been TEMP when service mode was on. It is replaced before softKeys() so
  // that the highlighted key and the drawn page agree.
  if (p.page == SP_TEMP && p.serviceMode != 1) p.page = SP_GPS;
  softKeys();
  stopEditing();
  p.ctx = gfx::CtxSharedLock(100, 0, 220, 217);
  ui::MenuHide();
  p.state = SYS_SHOWN;
  draw();
}

// Handles a key on the configuration list. Cases that change something break out to the draw() at
// the end, while keys that have no effect return and leave the display as it is.
void configKey(uint8_t key) {
  SysPageState& p = P();
  SysConfig& c = p.config;
  switch (key) {
    case ui::KEY_LARGE_CCW: case ui::KEY_LARGE_CCW5: case ui::KEY_LARGE_CW: case ui::KEY_LARGE_CW5: {
      const bool down = key == ui::KEY_LARGE_CW || key == ui::KEY_LARGE_CW5;
      if (c.ownerEditing)
        c.ownerCursor = down ? (c.ownerCursor + 1) % kOwnerChars : (c.ownerCursor + kOwnerChars - 1) % kOwnerChars;
      else
        SysConfigMoveCursor(&c, down);
      break;
    }
    case ui::KEY_SMALL_CCW: case ui::KEY_SMALL_CCW5: case ui::KEY_SMALL_CW: case ui::KEY_SMALL_CW5:
      if (c.ownerEditing) {
        // A zero before the edited character would end the text early and hide it. With "AB"
        // stored and the cursor at index 4, indexes 2, 3 and 4 become spaces before the character
        // is changed. Nothing is written to storage until a later publish.
        if (c.owner[c.ownerCursor] == 0)
          for (int i = 0; i <= c.ownerCursor; ++i)
            if (c.owner[i] == 0) c.owner[i] = ' ';
        rt::CycleEditChar(c.owner, key == ui::KEY_SMALL_CCW || key == ui::KEY_SMALL_CCW5 ? 1 : 0, c.ownerCursor);
        break;
      }
      if (!c.editing || !SysConfigStep(&c, key)) return;
      // A new option first brings the rows that follow it into its units (from the stored
      // values); a new number goes straight to the record.
      if (c.rows[c.cursor].kind == SK_LIST) SysConfigDerive(&c, p.sysMode);
      publish();
      break;
    case ui::KEY_CRSR:
      // The owner text has its own editor, opened and closed with ENTER, so the cursor key leaves
      // it alone.
      if (c.cursor == SR_OWNER) return;
      c.editing = !c.editing;
      if (!c.editing) publish();
      break;
    case ui::KEY_ENTER:
      if (c.cursor == SR_OWNER) {
        // ENTER both opens and closes the owner editor, and publish() runs each time. Closing is
        // what stores the new text.
        c.ownerEditing = !c.ownerEditing;
        c.ownerCursor = 0;
        publish();
      } else if (c.editing) {
        c.editing = 0;
        c.ownerCursor = 0;
        publish();
      } else {
        return;
      }
      break;
    case ui::KEY_CLR:
      if (!c.ownerEditing) return;
      std::memset(c.owner, 0, sizeof c.owner);
      // One space is left in place of the old text, so the cursor stands on a real character. The
      // cleared text stays in memory until the record is published.
      c.owner[0] = ' ';
      c.ownerCursor = 0;
      break;
    default:
      return;
  }
  draw();
}

// Page keys are tried first, then keys that leave for another mode. What remains reaches the
// configuration list if that page is showing.
void keyShown(uint8_t key) {
  SysPageState& p = P();
  switch (key) {
    case ui::KEY_SYS:
      refreshServiceMode();
      softKeys();
      p.config.editing = 0;
      draw();
      return;
    case SYS_KEY_GPS: case SYS_KEY_VERS:
      if (p.page == SP_CNFG) stopEditing();
      p.page = key == SYS_KEY_GPS ? SP_GPS : SP_VERS;
      softKeys();
      draw();
      return;
    case SYS_KEY_TEMP: case SYS_KEY_CNFG:
      if (key == SYS_KEY_TEMP && p.serviceMode != 1) return;
      p.page = key == SYS_KEY_TEMP ? SP_TEMP : SP_CNFG;
      softKeys();
      draw();
      return;
    case ui::KEY_INFO: case ui::KEY_DTO:
      stopEditing();
      // The shared context is released before the request is sent, so the next page can lock it
      // when it opens.
      hide();
      rt::g2s_send_u8(ui::UIM_PAGE_REQUEST, p.self, rt::kUiMainProcess, key == ui::KEY_INFO ? kModeInfo : kModeDirect);
      return;
    default:
      break;
  }
  uint32_t modeKey = 0;
  // For a mode key the page just ends its editing and steps aside; unlike INFO and direct-to, no
  // page request is sent from here.
  rt::KeyClassTest(0, 0, key, &modeKey);
  if (modeKey) {
    stopEditing();
    hide();
    return;
  }
  if (p.page == SP_CNFG) configKey(key);
}

// ---------------------------------------------------------------- start and data poll

void start() {
  // The buffers are registered first because later GetCommonData calls fill them. The record must
  // be initialised before the rows are loaded from it, and the rows loaded before they are applied
  // back. Nothing is written to storage here.
  SysPageState& p = P();
  rt::AccessCommonData(rt::CD_GPS, kSysReader, p.gps.b);
  rt::AccessCommonData(rt::CD_UI_MODE, kSysReader, p.uiMode);
  rt::AccessCommonData(rt::CD_ALTITUDE, kSysReader, p.altitude.b);
  rt::AccessCommonData(rt::CD_DATABASE, kSysReader, p.database);
  p.page = SP_GPS;
  SysConfigInit(&p.config);
  p.config.dbKnown = p.config.dbValid = 0;
  uint8_t cdiSelect = 0;
  rt::E2PromRead(&cdiSelect, rt::CDI_SELECT_USE);
  p.config.ilsCdiAllowed = cdiSelect != 0;
  rt::SysModeInit(&p.sysMode);
  p.storedMagvar = p.sysMode.magvar;
  rt::OwnerTextRead(p.config.owner);
  p.config.owner[kOwnerChars] = 0;
  SysConfigLoad(&p.config, p.sysMode);
  loadShipIcon(p.sysMode.ship_icon);
  if (p.sysMode.brightness == 0) brightnessCommand(p.sysMode, true);
  SysConfigApply(&p.config, &p.sysMode);
  rt::UpdateCommonData(rt::CD_SYSMODE);
  rt::sdlTimerStart(proc, SYS_SIG_T_POLL, 1000);
  p.state = SYS_WAIT_DB;
}

void poll() {
  SysPageState& p = P();
  // The timer is restarted before anything else because the function can return early when there
  // is no altitude data, and polling has to go on.
  rt::sdlTimerStart(proc, SYS_SIG_T_POLL, 1000);
  SysConfig& c = p.config;
  if (rt::GetCommonData(rt::CD_GPS, kSysReader) == 1 && p.gps.u32(rt::GpsData::kTrackValid)) {
    // The variation arrives in tenths with a separate side letter, and east is counted as
    // negative: 123 with 'E' becomes -12.3, and with another letter 12.3.
    const float var = rt::rdU16(p.gps.b, rt::GpsData::kMagVar) / 10.0f;
    c.gpsVarValid = 1;
    c.gpsVar = p.gps.b[rt::GpsData::kMagVarSide] == 'E' ? -var : var;
  } else {
    c.gpsVarValid = 0;
  }
  if (rt::GetCommonData(rt::CD_ALTITUDE, kSysReader) != 1) return;
  c.altSource = p.altitude.u32(rt::AltitudeData::kBaroSource);
  // A setting made by the pilot is left alone. From another source the altitude process leads, and
  // its value is copied into the live record and announced without a write to storage, which would
  // otherwise happen every poll.
  if (c.altSource != kAltSourcePilot) {
    p.sysMode.baro = p.altitude.f32(rt::AltitudeData::kBaro);
    SysConfigDerive(&c, p.sysMode);
    rt::UpdateCommonData(rt::CD_SYSMODE);
  }
}

// The states run from start through waiting for the database result and then for the message flag,
// to hidden, after which the page alternates between hidden and shown. A signal that a state has
// no use for is still consumed.
rt::Outcome sysTransition(rt::SdlProcess& sp, uint8_t* sig) {
  SysPageState& p = P();
  p.self = sp.self;
  const uint32_t n = rt::sigNumber(sig);
  const uint32_t size = rt::g2s_size(sig);
  const bool isKey = n == SYS_SIG_KEY && size >= rt::kSignalHeader + 1;
  // The payload starts at byte 10 of the signal. These size checks must pass before it is read, so
  // a short signal is ignored instead of being read past its end.
  const bool hasWord = size >= rt::kSignalHeader + 4;
  // Polling is handled ahead of the states so that it also runs while waiting or hidden. Before
  // start() the buffers are not registered, so poll() is not called then.
  if (n == SYS_SIG_T_POLL) {
    if (p.state != SYS_START) poll();
    return rt::Outcome::Consumed;
  }
  switch (p.state) {
    case SYS_START:
      if (n != SYS_SIG_START) return rt::Outcome::Discarded;
      start();
      return rt::Outcome::Consumed;
    case SYS_WAIT_DB:
    case SYS_WAIT_MSG:
      // Saved signals stay queued and are delivered again after a state change, so an altimeter
      // setting that arrives during start-up is applied once the page reaches the hidden state.
      if (n == SYS_SIG_BARO_ALT || n == SYS_SIG_BARO_MSG) return rt::Outcome::Saved;
      if (p.state == SYS_WAIT_DB && n == SYS_SIG_DB_VALID && hasWord) {
        p.config.dbValid = rt::rdU32(sig, 10) != 0;
        p.config.dbKnown = 1;
        // The rows are loaded a second time because start() loaded them before it was known
        // whether the database was valid.
        SysConfigLoad(&p.config, p.sysMode);
        publish();
        p.state = SYS_WAIT_MSG;
      } else if (p.state == SYS_WAIT_MSG && n == SYS_SIG_DB_MSG_FLAG && hasWord) {
        p.msgFlag = rt::rdU32(sig, 10);
        p.state = SYS_HIDDEN;
      } else if (isKey && sig[10] == ui::KEY_SYS) {
        // Not ready yet: back to the map.
        rt::g2s_send_u8(ui::UIM_PAGE_REQUEST, p.self, rt::kUiMainProcess, kModeMap);
      }
      return rt::Outcome::Consumed;
    case SYS_HIDDEN:
      if ((n == SYS_SIG_BARO_ALT || n == SYS_SIG_BARO_MSG) && hasWord) baroSetting(rt::rdF32(sig, 10));
      else if (isKey && sig[10] == ui::KEY_SYS) show();
      return rt::Outcome::Consumed;
    case SYS_SHOWN:
      if (n == SYS_SIG_BARO_ALT && hasWord) {
        baroSetting(rt::rdF32(sig, 10));
        // Of the four pages just the configuration list shows the setting, so the others need no
        // redraw.
        if (p.page == SP_CNFG) draw();
      } else if (n == SYS_SIG_T_REDRAW) {
        draw();
      } else if (isKey) {
        keyShown(sig[10]);
      }
      return rt::Outcome::Consumed;
    default:
      rt::dbgTrace(2, "F000", kSource, __LINE__, "Unexpected ANSWER.");
      return rt::Outcome::Discarded;
  }
}

void clearData() {
  delete page;
  page = new SysPageState{};
}

}  // namespace

void SysDatabaseText(const uint8_t info[rt::kDbInfoBytes], char* out, int size, bool* valid) {
  if (!out || size <= 0) return;
  struct Db {
    uint32_t present, valid;
    uint8_t cycle;
    const uint8_t* start;
    const uint8_t* end;
  };
  // The primary database: cycle at 0, present 17, valid 21, dates 29 and 33; the secondary:
  // present 37, valid 41, dates 45 and 49 (no cycle of its own).
  const Db primary{rt::rdU32(info, 17), rt::rdU32(info, 21), info[2], info + 29, info + 33};
  const Db secondary{rt::rdU32(info, 37), rt::rdU32(info, 41), 0, info + 45, info + 49};
  const Db* shown = &primary;
  // The secondary database is shown when it is present and either valid or the only one there. If
  // both are valid the secondary wins; if both are present but the secondary is not valid, the
  // primary is shown.
  if ((!primary.present && secondary.present) || (secondary.present && secondary.valid)) shown = &secondary;
  if (!primary.present && !secondary.present) {
    std::snprintf(out, size, "Missing or Corrupt");
    if (valid) *valid = false;
    return;
  }
  char cycle[8] = "";
  // Cycle 0 means there is none to print, so the text then begins with the separating space. With
  // cycle 4 the result looks like "4 3/21/2002-4/18/2002".
  if (shown->cycle) std::snprintf(cycle, sizeof cycle, "%d", shown->cycle);
  std::snprintf(out, size, "%s %d/%02d/%02d-%d/%02d/%02d", cycle, shown->start[2], shown->start[3],
                rt::rdU16(shown->start, 0), shown->end[2], shown->end[3], rt::rdU16(shown->end, 0));
  if (valid) *valid = shown->valid != 0;
}

void SysProcCreate() {
  proc.name = "sys";
  proc.type = kSysType;
  proc.transition = sysTransition;
  proc.clearData = clearData;
  rt::sdlProcessCreate(proc, kTimerSignals);
}

void SysProcMain() { rt::sdlProcessMain(proc); }

void SysPagePowerDown() {
  // Owner edits live in memory until ENTER, so an open editor is saved here. Testing the pointer
  // avoids creating a page at power-down.
  if (!page || page->state != SYS_SHOWN || page->page != SP_CNFG || !page->config.ownerEditing) return;
  rt::OwnerTextWrite(page->config.owner);
}

void SysPageReset() {
  // The saved signals must be freed before proc is overwritten, since the assignment drops the
  // list that leads to them.
  rt::g2_save_free(&proc.saveList);
  proc = rt::SdlProcess{};
  delete page;
  page = nullptr;
}

SysPageState& SysPage() { return P(); }

}  // namespace pages
