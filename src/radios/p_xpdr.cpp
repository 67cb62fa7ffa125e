/*
 * Runs the transponder as a signal-driven state machine. XPS_START fills the shared state and
 * leads to the waiting state, where cross-link news is collected until the start check moves on to
 * the running state. From then on key signals change the wanted mode, ident and squawk, command()
 * passes them to the driver, and the 500 ms check compares them with what the transponder reports.
 * A separate supervision timer moves this unit between master and slave when a second unit is
 * cross-linked. State, flags and reader buffers sit in one XpdrProcData reached through D(), while
 * proc.state decides which handler sees a signal.
 */
#include "radios/p_xpdr.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "graphics/context.h"
#include "graphics/system_pages.h"
#include "radios/xpdr_relay.h"
#include "runtime/cdts.h"
#include "runtime/msg_slots.h"
#include "runtime/port/hw.h"
#include "runtime/process_ids.h"
#include "runtime/signal_ids.h"
#include "runtime/sysmode.h"
#include "runtime/util.h"
#include "runtime/watchdog.h"
#include "ui/menu.h"
#include "ui/p_key.h"
#include "ui/p_msg.h"
#include "ui/p_ui_mai.h"

namespace radio {

namespace {

constexpr uint8_t kModeInfo = 14, kModeDirect = 12, kModeBack = 19, kModeDialog = 11, kModeXpdr = 11;
constexpr uint8_t kMenuColour = 47;
constexpr uint32_t kTimerSignals[] = {XPS_T_CHECK, XPS_T_TRIGGER, XPS_T_REPLY, XPS_T_IDENT, XPS_T_SUPERVISE, XPS_T_WATCHDOG,
                                      XPS_T_START, XPS_T_ATTEMPT, XPS_T_S2M,  XPS_T_M2S,      XPS_T_INVALID_ALT, 0};
// HRZComData (item 18): the two serial numbers at its start.
constexpr uint32_t kOwnSerial = 0, kOtherSerial = 10;

rt::SdlProcess proc;
XpdrProcData* data = nullptr;
// The state is created on first use and later reset by assignment, never by a new allocation, so
// its address stays the same. That matters because start() hands out pointers to the buffers
// inside it.
XpdrProcData& D() {
  if (!data) data = new XpdrProcData{};
  return *data;
}

void trace(const char* format, int a, int b = 0, int c = 0) { rt::dbgTrace(1, "xpdr", "xpdr", 0, format, a, b, c); }

// gpsMode() reads the copy in D().gps, so it is only as recent as the last GetCommonData for
// CD_GPS. With mode 0 or 1 the process commands the transponder and checks its reports; in other
// modes setMode() only keeps the values and periodic() counts the data as valid without a report.
uint32_t gpsMode() { return rt::rdU32(D().gps.b, rt::GpsData::kMode); }
bool receiverMode() { return gpsMode() <= 1; }
// The copy is limited to the smaller of the two sizes, so neither the buffer nor the struct is
// overrun. A unit above 2 falls back to 0, which keeps the value in range for the trigger speed
// conversions.
uint8_t distUnits() {
  rt::SysModeType s;
  std::memcpy(&s, D().sysMode, sizeof s < sizeof D().sysMode ? sizeof s : sizeof D().sysMode);
  return s.distance_units <= 2 ? s.distance_units : 0;
}
uint16_t vfrSquawk() {
  rt::SysModeType s;
  std::memcpy(&s, D().sysMode, sizeof s < sizeof D().sysMode ? sizeof s : sizeof D().sysMode);
  return s.vfr_squawk;
}

void redraw() {
  XpdrDrawWindow(D());
  XpdrDrawLabels(D());
}

// ---------------------------------------------------------------- soft keys
void softKey(uint8_t slot, uint8_t key, uint8_t flag, const char* label) {
  uint8_t* s = rt::g2s_alloc(55);
  if (!s) return;
  s[10] = slot;
  s[11] = key;
  s[12] = flag;
  std::snprintf(reinterpret_cast<char*>(s + 13), 41, "%s", label);
  s[54] = 0;
  rt::g2s_output(ui::SIG_SOFT_KEY_REQUEST, D().self, rt::kKeyProcess, s);
}

// Remembers the mode and ident it was drawn for, and periodic() calls it again when either
// differs. A change that comes from the transponder's own report therefore reaches the keys within
// one check.
void softKeys() {
  XpdrProcData& d = D();
  d.shownMode = d.mode;
  d.shownIdent = d.ident;
  if (d.entry) {
    // During a squawk entry the four soft keys give the digits 0 to 3.
    static const char* const kDigits[] = {"0", "1", "2", "3"};
    for (uint8_t i = 0; i < 4; ++i) softKey(static_cast<uint8_t>(i + 1), static_cast<uint8_t>(ui::KEY_ANSWER1 + i), 0, kDigits[i]);
    return;
  }
  // The flag marks the active key. In ground mode ('G') none of the three mode keys is marked,
  // since that mode is set from the menu.
  softKey(1, ui::KEY_IDNT, d.ident == 'I' ? 1 : 0, "IDNT");
  softKey(2, ui::KEY_STBY, d.mode == 'O' ? 1 : 0, "STBY");
  softKey(3, ui::KEY_ON, d.mode == 'A' ? 1 : 0, "ON");
  softKey(4, ui::KEY_ALT, d.mode == 'C' ? 1 : 0, "ALT");
}

// ---------------------------------------------------------------- commanding
void command() {
  XpdrProcData& d = D();
  d.squawk = XpdrSetMode(d.mode, d.ident, d.digits);
  d.cmd.pending = 1;
  d.cmd.mode = d.mode;
  d.cmd.ident = d.ident;
  d.cmd.checkIdent = 1;
  d.cmd.squawk = d.squawk;
  d.cmd.mismatches = 0;
}

// A new mode or ident: commanded at once on a receiver fix, else only kept.
void setMode(char mode, char ident) {
  XpdrProcData& d = D();
  d.mode = mode;
  d.ident = ident;
  if (receiverMode()) {
    command();
  } else {
    // d.squawk holds the four digits read as a decimal number, so '7','7','0','0' becomes 7700. It
    // is worked out here because command(), which otherwise sets it, is not called.
    d.squawk = static_cast<uint16_t>((d.digits[0] - '0') * 1000 + (d.digits[1] - '0') * 100 +
                                     (d.digits[2] - '0') * 10 + (d.digits[3] - '0'));
  }
  if (proc.state == XP_ST_SELECTED) softKeys();
  redraw();
}

// The squawk digits as the unit commands them ('-': no ident with a new code).
void commandCode() {
  XpdrProcData& d = D();
  d.ident = '-';
  command();
  // Must follow command(), which switches the ident comparison on. With it off, the command counts
  // as followed whatever ident the transponder reports.
  d.cmd.checkIdent = 0;
}

// Takes the transponder's report as the new wanted state, either because no command is open or
// because one was given up. A squawk above 7777 is ignored, and while a squawk entry is open the
// digits stay untouched so that the report does not overwrite what is being typed; mode and ident
// are taken in both cases.
void adoptReported() {
  XpdrProcData& d = D();
  const uint8_t* x = d.xpdr.b;
  d.mode = static_cast<char>(x[XpdrData::kMode]);
  d.ident = static_cast<char>(x[XpdrData::kIdent]);
  const uint16_t sq = rt::rdU16(x, XpdrData::kSquawk);
  if (sq <= 7777 && !d.entry) {
    char text[5];
    if (XpdrFormatSquawk(sq, text)) std::memcpy(d.digits, text, 4);
    d.squawk = sq;
  }
}

// Runs on each check with a fresh report. With no command open the report is adopted; otherwise
// each expected field must match before the command is closed.
void checkCommand() {
  XpdrProcData& d = D();
  const uint8_t* x = d.xpdr.b;
  if (!d.cmd.pending) {
    adoptReported();
    return;
  }
  bool same = x[XpdrData::kMode] == static_cast<uint8_t>(d.cmd.mode) && rt::rdU16(x, XpdrData::kSquawk) == d.cmd.squawk;
  if (d.cmd.checkIdent) same = same && x[XpdrData::kIdent] == static_cast<uint8_t>(d.cmd.ident);
  if (d.cmd.flightId) same = same && std::memcmp(x + XpdrData::kFlightId, d.flightId, 8) == 0;
  if (same) {
    // A confirmed command also withdraws the message left by an earlier one that was given up.
    if (d.unablePosted) {
      ui::MsgPostSend(rt::SLOT_XPDR_UNABLE, ui::MSG_KIND_POPUP, ui::MSG_CLEAR, "", "", "", d.self);
      d.unablePosted = 0;
    }
    d.cmd = XpdrCommand{};
    return;
  }
  // The first three mismatches are tolerated to give the transponder time to follow. The fourth,
  // about 2 s after the command at one check per 500 ms, gives up: the reported values replace the
  // wanted ones and the message is set.
  if (++d.cmd.mismatches < 4) return;
  adoptReported();
  // adoptReported() does not cover the flight ID, so it is taken back separately, and only when it
  // was part of the failed command.
  if (d.cmd.flightId) std::memcpy(d.flightId, x + XpdrData::kFlightId, 8);
  ui::MsgPostSend(rt::SLOT_XPDR_UNABLE, ui::MSG_KIND_POPUP, ui::MSG_SET, "", "", "", d.self);
  d.unablePosted = 1;
  d.cmd = XpdrCommand{};
}

// ---------------------------------------------------------------- master and slave
void becomeSlave() {
  XpdrProcData& d = D();
  if (!d.xlinkPresent || d.s2mDelay) return;
  trace("Becoming Slave", 0);
  XpdrReleasePort();
  d.master = 0;
  d.m2sDelay = 1;
  rt::sdlTimerStart(proc, XPS_T_M2S, d.preferred ? 1000 : 3000);
}

// True only with a fresh report whose reply bit is clear. A stale report says nothing about who
// drives, so it gives false.
bool nobodyDrives() { return D().xpdrFresh && !(D().xpdr.b[XpdrData::kReply] & 1); }

// Takes the port if a fresh report shows that nobody drives, if it is known that no cross-link
// exists, or if the type is XPDR_TEXT, but in no case while m2sDelay runs. The s2mDelay then
// shields the new master from becomeSlave() for 2 s or 4 s, so it has time to get replies. The
// attempt ends here whether it succeeded or not.
void tryMaster() {
  XpdrProcData& d = D();
  if ((nobodyDrives() || (d.got33 && !d.xlinkPresent) || d.type == XPDR_TEXT) && !d.m2sDelay) {
    trace("Becoming Master", 0);
    d.master = 1;
    XpdrTakePort();
    d.s2mDelay = 1;
    rt::sdlTimerStart(proc, XPS_T_S2M, d.preferred ? 2000 : 4000);
  }
  d.attempt = 0;
}

// Settles the roles by comparing the two serial numbers in the cross-link data. Result 2 makes
// this unit the preferred one, which tries to become master; with another result it becomes slave.
void decide() {
  XpdrProcData& d = D();
  const int order = SerialNumCompare(d.xlink + kOwnSerial, d.xlink + kOtherSerial);
  if (order != 2) {
    d.preferred = 0;
    becomeSlave();
  } else {
    const bool before = d.decided;
    d.preferred = 1;
    // On a repeated decision the preferred unit need not wait out an earlier change to slave,
    // because tryMaster() refuses while this delay is set.
    if (before) d.m2sDelay = 0;
    d.attempt = 1;
    tryMaster();
    if (!d.master && nobodyDrives()) tryMaster();
  }
  trace("OriginalMaster:%d MasterSlaveDetermined:%d", d.preferred, d.decided);
  std::memcpy(d.otherSerial, d.xlink + kOtherSerial, sizeof d.otherSerial);
  d.decided = 1;
}

// supervise() asks for the dialog every 200 ms while the link is stale and no role is decided, so
// the open flag keeps it from being requested and drawn again. The answer is handled in
// dialogKey().
void showDialog() {
  XpdrProcData& d = D();
  if (d.dialogOpen) return;
  d.dialogOpen = 1;
  rt::g2s_send_u8(ui::UIM_PAGE_REQUEST, d.self, rt::kUiMainProcess, kModeDialog);
  rt::g2s_send_u32(ui::UIM_SWITCHING, d.self, rt::kUiMainProcess, 0);
  ui::DrawConfirmBox(0, XPS_KEY, "No communication", "with cross-linked", "unit.", "User MUST configure",
                     "each unit manually.", "ENTER for Master", "CLR for Slave", 7);
}

void closeDialog() {
  XpdrProcData& d = D();
  if (!d.dialogOpen) return;
  d.dialogOpen = 0;
  gfx::ClearCtxUpdate33(0, 0);
  rt::g2s_send_u32(ui::UIM_SWITCHING, d.self, rt::kUiMainProcess, 1);
}

// Watches the current role. A master steps down on a posted failure, when the driver cannot
// command, or when the reply bit is clear. A slave that sees a fresh report without the reply bit
// schedules an attempt to take over.
void supervisionChecks() {
  XpdrProcData& d = D();
  const bool replyBit = d.xpdr.b[XpdrData::kReply] & 1;
  if (d.master) {
    if (d.failPosted || XpdrUnableToCommand() || !replyBit) {
      trace("XPDRFail:%d UnableCommand:%d HB:%d", d.failPosted, XpdrUnableToCommand(), replyBit);
      becomeSlave();
    }
  } else if (d.xpdrFresh && !replyBit) {
    trace("C Delay:%d O:%d", d.m2sDelay, d.attempt);
    if (!d.m2sDelay && !d.attempt) {
      d.attempt = 1;
      // The preferred unit waits 1 s and the other 3 s, so the two do not reach for the port at
      // the same moment. When the timer ends, tryMaster() tests the conditions again, since the
      // other unit may have taken over by then.
      rt::sdlTimerStart(proc, XPS_T_ATTEMPT, d.preferred ? 1000 : 3000);
    }
  } else {
    // Reached by a slave when the reply bit is set or the report is stale. Nothing has to be taken
    // over, so the delays are dropped and a later loss of the driver starts from a clean state.
    d.m2sDelay = d.s2mDelay = d.attempt = 0;
  }
}

// Restarts its own timer first, so supervision goes on whichever way the pass ends. While the link
// is stale it either asks the user or, once roles are decided, keeps checking them; when the link
// comes back the roles are decided anew, because the other unit may have changed its role
// meanwhile.
void supervise() {
  XpdrProcData& d = D();
  rt::sdlTimerStart(proc, XPS_T_SUPERVISE, 200);
  d.xlinkFresh = rt::GetCommonData(rt::CD_XLINK, kXpdrReader) == 1;
  d.xpdrFresh = rt::GetCommonData(rt::CD_XPDR, kXpdrReader) == 1;
  // XPS_T_ATTEMPT puts itself off until this is set, so no takeover is tried before the freshness
  // flags have been read once here.
  d.supervised = 1;
  if (!d.xlinkFresh) {
    d.xlinkWasStale = 1;
    if (!d.decided) showDialog();
    else supervisionChecks();
    return;
  }
  if (d.xlinkWasStale) {
    d.xlinkWasStale = 0;
    decide();
  } else {
    supervisionChecks();
  }
  closeDialog();
}

// ---------------------------------------------------------------- periodic check
void autoStep() {
  XpdrProcData& d = D();
  if (!rt::GpsPositionValid(d.gps.b)) return;
  // The ground speed and the trigger both in knots, whatever unit the pages show.
  const float knots = d.gps.groundSpeedKt();
  // The trigger is in tenths of a knot: 350 means 35.0 kt, and a speed of exactly 35.0 already
  // counts as the airborne side.
  const int side = knots >= static_cast<float>(d.triggerTenths) / 10.0f ? 1 : 0;
  if (side != d.autoSide) {
    d.autoSide = side;
    d.autoCount = 1;
    return;
  }
  // A new side has to hold before it is believed. The check that sees the change sets the count to
  // 1, the next nine raise it to 10, and the one after that goes on, 5 s after the change at 500
  // ms a check. One reading on the other side starts it over.
  if (d.autoCount < 10) {
    ++d.autoCount;
    return;
  }
  if (d.airborne == side) return;
  d.airborne = side;
  // The state is tracked even with the automatic mode off, so switching it on commands nothing
  // until the side next changes. An ident still running survives only the change to altitude mode.
  if (d.autoOn) setMode(side ? 'C' : 'O', d.ident == 'I' && side ? 'I' : '-');
}

// Sets or clears the failure message from the freshness of the report; failPosted makes sure that
// each is sent once per change. Clearing must use the same slot as setting, which holds because
// d.type is set once in start().
void failure(bool stale) {
  XpdrProcData& d = D();
  if (stale) {
    d.valid = 0;
    if (!d.failPosted) {
      ui::MsgPostSend(d.type == XPDR_TKR33_TIS ? rt::SLOT_XPDR_TRAFFIC_FAIL : rt::SLOT_XPDR_FAILURE,
                      ui::MSG_KIND_POPUP, ui::MSG_SET, "", "", "",
                      d.self);
      d.failPosted = 1;
    }
    // Stands outside the failPosted test so that it is tried on each stale check: becomeSlave()
    // refuses while s2mDelay runs, and a later call then succeeds.
    if (d.master) becomeSlave();
    return;
  }
  d.valid = d.everValid = 1;
  if (d.failPosted) {
    ui::MsgPostSend(d.type == XPDR_TKR33_TIS ? rt::SLOT_XPDR_TRAFFIC_FAIL : rt::SLOT_XPDR_FAILURE, ui::MSG_KIND_POPUP,
                    ui::MSG_CLEAR, "", "",
                    "", d.self);
    d.failPosted = 0;
  }
}

// The main cycle outside the waiting state. GPS data is read first because both autoStep() and
// receiverMode() work on that copy, and autoStep() comes before the report is compared so that a
// mode it sets is already the one being checked.
void periodic() {
  XpdrProcData& d = D();
  rt::sdlTimerStart(proc, XPS_T_CHECK, 500);
  rt::GetCommonData(rt::CD_GPS, kXpdrReader);
  autoStep();
  if (receiverMode()) {
    d.xpdrFresh = rt::GetCommonData(rt::CD_XPDR, kXpdrReader) == 1;
    failure(!d.xpdrFresh);
    if (d.xpdrFresh) checkCommand();
  } else {
    d.valid = d.everValid = 1;
  }
  if (proc.state == XP_ST_SELECTED && (d.shownMode != d.mode || d.shownIdent != d.ident)) softKeys();
  // The replies are counted in the driver's record, not in the reader copy, and cleared after use
  // so that each check sees new ones only. More replies keep the mark longer: 25 of them give 500
  // ms, 40 or more give 750 ms.
  const uint16_t replies = rt::rdU16(XpdrRecord().b, XpdrData::kReplyCount);
  if (replies) {
    d.replyShown = 1;
    rt::sdlTimerStart(proc, XPS_T_REPLY, replies < 20 ? 250 : replies < 40 ? 500 : 750);
    XpdrClearReplyCount();
  }
  redraw();
  // A code being typed is not the unit's code yet: it is stored once it is taken.
  if (!d.entry && std::memcmp(d.savedDigits, d.digits, 4) != 0) {
    XpdrSaveSquawk(d.digits);
    std::memcpy(d.savedDigits, d.digits, 4);
  }
  if (receiverMode()) {
    const uint8_t source = d.alt.b[rt::AltitudeData::kSource];
    // With altitude source 3 or 4 the invalid-altitude value is sent in place of the pressure
    // altitude.
    XpdrSendAltitude(source == 3 || source == 4 ? static_cast<float>(kXpdrInvalidAltitude)
                                                : d.alt.f32(rt::AltitudeData::kPresAltFt));
  }
  // The ground speed goes out divided by 100, so 5144 is sent as 51.44, with a flag that is 1 when
  // the GPS valid field is not zero.
  TkrSendSpeed(static_cast<float>(d.gps.u16(rt::GpsData::kGroundSpeedCms)) / 100.0f,
               static_cast<uint8_t>(d.gps.u32(rt::GpsData::kValid) != 0));
}

// In the waiting state the timer only follows the transponder.
void waitingCheck() {
  XpdrProcData& d = D();
  rt::sdlTimerStart(proc, XPS_T_CHECK, 500);
  d.xpdrFresh = rt::GetCommonData(rt::CD_XPDR, kXpdrReader) == 1;
  if (!d.xpdrFresh) return;
  failure(false);
  adoptReported();
  redraw();
}

// ---------------------------------------------------------------- start
void startCheck() {
  XpdrProcData& d = D();
  if (!d.got33) {
    rt::sdlTimerStart(proc, XPS_T_START, 1000);
    return;
  }
  if (!d.xlinkPresent) {
    d.preferred = 1;
    d.master = 1;
    d.decided = 1;
    XpdrTakePort();
  } else {
    rt::sdlTimerStart(proc, XPS_T_SUPERVISE, 15000);
    // The sleeps block the process for up to 3 s, during which no signal is handled, the watchdog
    // timer's included. Keep that in mind before making them longer.
    rt::osSleep(1000);
    d.xlinkFresh = rt::GetCommonData(rt::CD_XLINK, kXpdrReader) == 1;
    if (d.xlinkFresh) {
      rt::osSleep(2000);
      d.xpdrFresh = rt::GetCommonData(rt::CD_XPDR, kXpdrReader) == 1;
      decide();
      rt::sdlTimerStart(proc, XPS_T_SUPERVISE, 1000);
    } else {
      // The 15 s supervision timer set above keeps running, so the link has that long to appear
      // before the user is asked. Marking it stale makes the first fresh read call decide().
      d.xlinkWasStale = 1;
    }
  }
  if (d.master) command();
  rt::sdlTimerStart(proc, XPS_T_TRIGGER, 200);
  // Only now do signals go to running(), so the periodic work and the XPDR key start here.
  proc.state = XP_ST_RUNNING;
}

// Announces whether the transponder page is available. Without an initialised driver the window is
// hidden and transition() then stops the process; otherwise the watchdog and the start check
// begin. The state remains waiting until startCheck() ends it.
void startupDone() {
  XpdrProcData& d = D();
  XpdrEnableText();
  rt::GetCommonData(rt::CD_GPS, kXpdrReader);
  const uint32_t present = d.initOk || !receiverMode() ? 1 : 0;
  rt::g2s_send_u32(ui::UIM_XPDR_KEY, d.self, rt::kUiMainProcess, present);
  if (!d.initOk) {
    rt::g2s_send_u32(rt::NM_XPDR_WINDOW, d.self, rt::kNavmapProcess, 0);
    rt::g2s_send_u8(ui::UIM_MODE_GONE, d.self, rt::kUiMainProcess, kModeXpdr);
    if (d.ctx) gfx::CtxHide(d.ctx);
    if (d.labels) gfx::CtxHide(d.labels);
    return;
  }
  rt::g2s_send_u32(rt::NM_XPDR_WINDOW, d.self, rt::kNavmapProcess, present);
  rt::sdlTimerStart(proc, XPS_T_WATCHDOG, 1000);
  d.watchdog = rt::TaskWdCreate("Transponder", 4000, 5000);
  XpdrRequestVersion();
  // This timer repeated the invalid altitude to the transponder while start-up was going on; its
  // next signal is no longer needed.
  rt::sdlTimerCancel(proc, XPS_T_INVALID_ALT);
  rt::sdlTimerStart(proc, XPS_T_START, 1000);
}

void start() {
  XpdrProcData& d = D();
  // The process ID has to be saved across the reset, as the signals sent later carry it as their
  // sender.
  const rt::ProcessId self = d.self;
  d = XpdrProcData{};
  d.self = self;
  d.initOk = XpdrInit(&d.type);
  d.ctx = gfx::CtxGet(13);
  d.labels = gfx::CtxGet(15);
  d.trigger = gfx::CtxGet(16);
  // The reader buffers are registered after the reset above, and each GetCommonData with the same
  // reader later works on them.
  rt::AccessCommonData(rt::CD_SYSMODE, kXpdrReader, d.sysMode);
  rt::AccessCommonData(rt::CD_GPS, kXpdrReader, d.gps.b);
  rt::AccessCommonData(rt::CD_XLINK, kXpdrReader, d.xlink);
  rt::AccessCommonData(rt::CD_ALTITUDE, kXpdrReader, d.alt.b);
  rt::AccessCommonData(rt::CD_XPDR, kXpdrReader, d.xpdr.b);
  d.mode = 'O';
  d.ident = '-';
  XpdrLoadSquawk(d.digits);
  std::memcpy(d.savedDigits, d.digits, 4);
  d.squawk = static_cast<uint16_t>((d.digits[0] - '0') * 1000 + (d.digits[1] - '0') * 100 + (d.digits[2] - '0') * 10 +
                                   (d.digits[3] - '0'));
  d.autoOn = XpdrLoadAuto();
  if (d.ctx && d.ctx->draw) gfx::CtxShow(d.ctx);
  redraw();
  rt::sdlTimerStart(proc, XPS_T_CHECK, 1000);
  if (d.initOk) rt::sdlTimerStart(proc, XPS_T_INVALID_ALT, 1000);
  XpdrRequestState();
}

// ---------------------------------------------------------------- entries
void answerMode(uint32_t on) { rt::g2s_send_u32(ui::SIG_ANSWER_MODE, D().self, rt::kKeyProcess, on); }

// Opens the squawk entry at digit position 1 to 4. It is refused while the transponder data is not
// valid, and d.entry must be set before softKeys(), which shows the digit keys only when it is not
// zero.
void openEntry(int position) {
  XpdrProcData& d = D();
  if (!d.valid) return;
  d.entry = position;
  answerMode(1);
  softKeys();
  redraw();
}

// Ends an entry, commanding the digits if accepted. d.entry is cleared first so that softKeys()
// brings back the mode keys instead of the digits. Calling it with no entry open does nothing, so
// closeAll() can use it freely.
void closeEntry(bool accept) {
  XpdrProcData& d = D();
  if (!d.entry) return;
  d.entry = 0;
  answerMode(0);
  if (accept) commandCode();
  else XpdrEditSquawkDigit(d.digits, 0, 10);
  if (proc.state == XP_ST_SELECTED) softKeys();
  redraw();
}

// Puts a digit at the current position and moves on; the fourth digit accepts the code without
// ENTER. Typing 1, 2, 0, 0 from position 1 therefore commands 1200 on the last key.
void enterDigit(int digit) {
  XpdrProcData& d = D();
  XpdrEditSquawkDigit(d.digits, d.entry, digit);
  if (d.entry >= 4) {
    closeEntry(true);
    return;
  }
  ++d.entry;
  redraw();
}

// Without an entry the large knob opens one, at the first digit when turned clockwise and at the
// last when turned the other way. Within an entry the small knob edits the digit and the large
// knob moves the position; moving past either end accepts the code.
void squawkKnob(uint8_t key) {
  XpdrProcData& d = D();
  if (!d.entry) {
    if (!d.valid) return;
    if (key == ui::KEY_LARGE_CW || key == ui::KEY_LARGE_CW5) openEntry(1);
    else if (key == ui::KEY_LARGE_CCW || key == ui::KEY_LARGE_CCW5) openEntry(4);
    return;
  }
  switch (key) {
    case ui::KEY_SMALL_CW: case ui::KEY_SMALL_CW5: XpdrEditSquawkDigit(d.digits, d.entry, 11); break;
    case ui::KEY_SMALL_CCW: case ui::KEY_SMALL_CCW5: XpdrEditSquawkDigit(d.digits, d.entry, 12); break;
    case ui::KEY_LARGE_CW: case ui::KEY_LARGE_CW5:
      if (d.entry >= 4) return closeEntry(true);
      ++d.entry;
      break;
    // The caller passes knob keys only, so what remains here is the large knob turned
    // counter-clockwise.
    default:
      if (d.entry <= 1) return closeEntry(true);
      --d.entry;
      break;
  }
  redraw();
}

void closeTrigger() {
  XpdrProcData& d = D();
  if (!d.triggerOpen) return;
  d.triggerOpen = 0;
  if (d.trigger) gfx::CtxHide(d.trigger);
}

// Edits the trigger speed in the display unit, by 10 or by 1. ENTER sends the value to the timers
// process, and d.triggerTenths changes only when XPS_TRIGGER brings a value back.
void triggerKey(uint8_t key) {
  XpdrProcData& d = D();
  int v = d.triggerShown;
  switch (key) {
    case ui::KEY_LARGE_CW: case ui::KEY_LARGE_CW5: case ui::KEY_SMALL_CW5: v += 10; break;
    case ui::KEY_LARGE_CCW: case ui::KEY_LARGE_CCW5: case ui::KEY_SMALL_CCW5: v -= 10; break;
    case ui::KEY_SMALL_CW: v += 1; break;
    case ui::KEY_SMALL_CCW: v -= 1; break;
    case ui::KEY_ENTER: {
      uint8_t* s = rt::g2s_alloc(18);
      if (s) {
        rt::wrU32(s, 10, static_cast<uint32_t>(d.triggerShown));
        // The word at byte 14 is 0 when a value is sent and 1 in the request that XPS_T_TRIGGER
        // sends.
        rt::wrU32(s, 14, 0);
        rt::g2s_output(rt::TMS_TRIGGER, d.self, rt::kTimersProcess, s);
      }
      closeTrigger();
      return;
    }
    case ui::KEY_CLR: closeTrigger(); return;
    default: return;
  }
  // Keeps the value within 0 and the limit for the unit: 5 turned down by 10 gives 0, not -5.
  d.triggerShown = std::clamp(v, 0, rt::TriggerSpeedLimit(distUnits()));
  XpdrDrawTrigger(d);
}

void closeFlightId() {
  XpdrProcData& d = D();
  if (!d.flightIdOpen) return;
  d.flightIdOpen = 0;
  d.flightEditing = 0;
  gfx::ClearCtxUpdate33(0, 0);
}

void flightIdKey(uint8_t key) {
  XpdrProcData& d = D();
  switch (key) {
    case ui::KEY_CRSR:
      // The edit starts from the flight ID in the driver's record, with zero bytes turned into
      // spaces so that all eight places can be edited. Pressing the key again reloads it as well,
      // which discards the changes.
      std::memcpy(d.flightEdit, XpdrRecord().b + XpdrData::kFlightId, 8);
      for (int i = 0; i < 8; ++i)
        if (!d.flightEdit[i]) d.flightEdit[i] = ' ';
      d.flightEditing = !d.flightEditing;
      d.flightCursor = 1;
      break;
    case ui::KEY_SMALL_CW: case ui::KEY_SMALL_CW5: case ui::KEY_SMALL_CCW: case ui::KEY_SMALL_CCW5:
      if (!d.flightEditing) return;
      // The cursor counts from 1 to 8 while the buffer index starts at 0.
      ui::EditCycleChar(d.flightCursor - 1, key == ui::KEY_SMALL_CCW || key == ui::KEY_SMALL_CCW5, 0, d.flightEdit);
      d.flightEdit[8] = 0;
      break;
    case ui::KEY_LARGE_CW: case ui::KEY_LARGE_CW5:
      if (d.flightEditing && d.flightCursor < 8) ++d.flightCursor;
      break;
    case ui::KEY_LARGE_CCW: case ui::KEY_LARGE_CCW5:
      if (d.flightEditing && d.flightCursor > 1) --d.flightCursor;
      break;
    case ui::KEY_ENTER:
      XpdrSendFlightId(d.flightEdit);
      std::memcpy(d.flightId, d.flightEdit, 8);
      // The flight ID is sent on its own, yet the check also compares mode and squawk, so their
      // current values are filled in; left at zero they would not match the report. Ident is not
      // compared.
      d.cmd.pending = 1;
      d.cmd.flightId = 1;
      d.cmd.mode = d.mode;
      d.cmd.squawk = d.squawk;
      d.cmd.checkIdent = 0;
      d.cmd.mismatches = 0;
      closeFlightId();
      return;
    case ui::KEY_CLR: closeFlightId(); return;
    default: return;
  }
  XpdrDrawFlightId(d);
}

// ---------------------------------------------------------------- menu
void drawEmergency() {
  ui::DrawConfirmBox(0, XPS_KEY, "Squawk emergency", "code 7700", "ENTER To Accept ", "CLR To Cancel", "", "", "", 4);
}

// The last two labels depend on the transponder type, and menuKey() has to make the same
// distinctions. Item 4 is the fifth label, counted from 0, and its flag shows the automatic mode
// or ground mode.
void menu() {
  XpdrProcData& d = D();
  if (d.type == XPDR_TEXT) ui::MenuSet(kMenuColour, "Emrgncy", "", "VFR", "TrgrSpd", "Auto");
  else if (d.type == XPDR_TKR32) ui::MenuSet(kMenuColour, "Emrgncy", "", "VFR", "", "");
  else ui::MenuSet(kMenuColour, "Emrgncy", "", "VFR", "Flight ID", "GND");
  if (d.type == XPDR_TEXT) ui::MenuSetItemFlag(4, d.autoOn);
  else if (d.type != XPDR_TKR32) ui::MenuSetItemFlag(4, d.mode == 'G');
  ui::MenuShow();
  d.menuOpen = 1;
}

void closeMenu() {
  XpdrProcData& d = D();
  if (!d.menuOpen) return;
  ui::MenuHide();
  d.menuOpen = 0;
}

void menuKey(uint8_t key) {
  XpdrProcData& d = D();
  switch (key) {
    case ui::KEY_LINE1:
      closeMenu();
      d.emergencyOpen = 1;
      drawEmergency();
      return;
    case ui::KEY_LINE3: {
      const uint16_t v = vfrSquawk();
      // The stored VFR code is a plain number whose octal digits are the squawk. 640 gives 640/512
      // = 1, 640/64 % 8 = 2, then 0 and 0, so 1200. d.squawk differs: there the same code is the
      // decimal number 1200.
      d.digits[0] = static_cast<char>('0' + v / 512 % 8);
      d.digits[1] = static_cast<char>('0' + v / 64 % 8);
      d.digits[2] = static_cast<char>('0' + v / 8 % 8);
      d.digits[3] = static_cast<char>('0' + v % 8);
      commandCode();
      closeMenu();
      redraw();
      return;
    }
    case ui::KEY_LINE4:
      if (d.type == XPDR_TKR32) return;
      closeMenu();
      if (d.type == XPDR_TEXT) {
        d.triggerOpen = 1;
        // The trigger is kept in tenths of a knot but edited in the display unit, so it is
        // converted when the box opens.
        d.triggerShown = rt::TriggerSpeedToUnit(static_cast<int>(d.triggerTenths), distUnits());
        XpdrDrawTrigger(d);
      } else {
        d.flightIdOpen = 1;
        d.flightEditing = 0;
        d.flightCursor = 1;
        std::memcpy(d.flightEdit, d.flightId, 8);
        XpdrDrawFlightId(d);
      }
      return;
    case ui::KEY_LINE5:
      if (d.type == XPDR_TEXT) {
        d.autoOn = !d.autoOn;
        XpdrSaveAuto(d.autoOn);
      } else if (d.type != XPDR_TKR32 && d.mode != 'G') {
        setMode('G', '-');
      }
      // Setting up the menu again refreshes the flag of the item just changed.
      menu();
      return;
    default: return;
  }
}

// ---------------------------------------------------------------- window keys
void closeAll() {
  XpdrProcData& d = D();
  closeEntry(false);
  closeMenu();
  closeTrigger();
  closeFlightId();
  if (d.emergencyOpen) {
    d.emergencyOpen = 0;
    gfx::ClearCtxUpdate33(0, 0);
  }
}

// Goes back to the running state; a negative request means that no page is asked for.
void leave(int request) {
  XpdrProcData& d = D();
  closeAll();
  d.windowActive = 0;
  if (request >= 0) rt::g2s_send_u8(ui::UIM_PAGE_REQUEST, d.self, rt::kUiMainProcess, static_cast<uint8_t>(request));
  proc.state = XP_ST_RUNNING;
  redraw();
}

// Keys are offered in a fixed order: page keys, then the emergency box, flight ID, trigger box and
// menu, and last the window itself. An open box thus takes its keys before they can act as mode or
// digit keys.
void selectedKey(uint8_t key) {
  XpdrProcData& d = D();
  uint32_t pageKey = 0;
  rt::KeyClassTest(0, 0, key, &pageKey);
  if (pageKey) {
    if (key == ui::KEY_INFO) {
      rt::g2s_create_output(ui::SIG_SOFT_KEY_SAVE, d.self, rt::kKeyProcess);
      // A squawk entry does not survive the change to the other page, unlike the menu and the
      // boxes, whose flags stay set for the return.
      closeEntry(false);
      // Menu and boxes are kept for the return but not drawn over the other page.
      if (d.menuOpen) ui::MenuHide();
      if (d.emergencyOpen || d.flightIdOpen) gfx::ClearCtxUpdate33(0, 0);
      if (d.triggerOpen && d.trigger) gfx::CtxHide(d.trigger);
      rt::g2s_send_u8(ui::UIM_PAGE_REQUEST, d.self, rt::kUiMainProcess, kModeInfo);
      proc.state = XP_ST_SUSPENDED;
      return;
    }
    leave(key == ui::KEY_DTO ? kModeDirect : key == ui::KEY_XPDR ? kModeBack : -1);
    return;
  }
  if (d.emergencyOpen) {
    if (key == ui::KEY_ENTER) {
      std::memcpy(d.digits, "7700", 4);
      commandCode();
    }
    if (key == ui::KEY_ENTER || key == ui::KEY_CLR) {
      d.emergencyOpen = 0;
      gfx::ClearCtxUpdate33(0, 0);
      redraw();
    }
    return;
  }
  if (d.flightIdOpen) return flightIdKey(key);
  if (d.triggerOpen) return triggerKey(key);
  if (d.menuOpen && key >= ui::KEY_LINE5 && key <= ui::KEY_LINE1) return menuKey(key);
  switch (key) {
    case ui::KEY_FN: closeEntry(false); return;
    case ui::KEY_IDNT:
      // Ident is refused in standby and in ground mode.
      if (d.mode == 'O' || d.mode == 'G') return;
      // When the 20 s end, the ident is cleared here without a new command to the transponder.
      rt::sdlTimerStart(proc, XPS_T_IDENT, 20000);
      setMode(d.mode, 'I');
      return;
    case ui::KEY_STBY: setMode('O', '-'); return;
    case ui::KEY_ON: setMode('A', d.ident); return;
    case ui::KEY_ALT: setMode('C', d.ident); return;
    case ui::KEY_CRSR:
      if (d.entry) closeEntry(false);
      else openEntry(1);
      return;
    case ui::KEY_CLR:
      if (d.entry) {
        d.entry = 1;
        XpdrEditSquawkDigit(d.digits, 0, 10);
        redraw();
      }
      return;
    case ui::KEY_ENTER:
      if (d.entry) closeEntry(true);
      else if (d.menuOpen) closeMenu();
      else menu();
      return;
    default: break;
  }
  // During an entry the answer keys give 0 to 3 and the line keys 4 to 7, which together are the
  // octal digits of a squawk. Line key codes rise from LINE5 up to LINE1, hence the order of the
  // range tests.
  if (key >= ui::KEY_ANSWER1 && key <= ui::KEY_ANSWER4) {
    if (d.entry) enterDigit(key - ui::KEY_ANSWER1);
    return;
  }
  if (key >= ui::KEY_LINE5 && key <= ui::KEY_LINE2) {
    if (d.entry) enterDigit(4 + (key - ui::KEY_LINE5));  // 63 gives 4 ... 66 gives 7
    return;
  }
  if (key >= ui::KEY_LARGE_CCW && key <= ui::KEY_SMALL_CW5) return squawkKnob(key);
  trace("Unexpected XPDR keypress:%d", key);
}

// A menu left over is closed first, so the window opens plain. The state must be set before
// softKeys() is called, as other code sends soft keys in this state only.
void select() {
  XpdrProcData& d = D();
  closeMenu();
  d.windowActive = 1;
  proc.state = XP_ST_SELECTED;
  redraw();
  softKeys();
}

// ---------------------------------------------------------------- signals
rt::Outcome running(rt::SdlProcess& p, uint8_t* s, uint32_t n) {
  XpdrProcData& d = D();
  switch (n) {
    case XPS_KEY: {
      const uint8_t key = rt::sigPayloadU8(s, 10);
      if (p.state == XP_ST_RUNNING) {
        if (key == ui::KEY_XPDR) select();
      } else if (p.state == XP_ST_SELECTED) {
        selectedKey(key);
      } else {
        uint32_t pageKey = 0;
        rt::KeyClassTest(0, 0, key, &pageKey);
        if (key == ui::KEY_XPDR) {
          p.state = XP_ST_SELECTED;
          d.windowActive = 1;
          rt::g2s_create_output(ui::SIG_SOFT_KEY_RESTORE, d.self, rt::kKeyProcess);
          // The window comes back as it was left: its menu, box or entry.
          if (d.menuOpen) ui::MenuShow();
          if (d.emergencyOpen) drawEmergency();
          if (d.flightIdOpen) XpdrDrawFlightId(d);
          if (d.triggerOpen) XpdrDrawTrigger(d);
          redraw();
          softKeys();
        } else if (pageKey) {
          leave(-1);
        }
      }
      return rt::Outcome::Consumed;
    }
    case XPS_TRIGGER:
      // A signal too short to hold the value is ignored, and the old trigger stays.
      if (rt::g2s_size(s) >= 18) d.triggerTenths = rt::sigPayloadU32(s, 10);
      return rt::Outcome::Consumed;
    case XPS_T_CHECK: periodic(); return rt::Outcome::Consumed;
    case XPS_T_TRIGGER:
      rt::sdlTimerStart(proc, XPS_T_TRIGGER, 200);
      // While the window is active, which includes the suspended state, the trigger speed is not
      // requested; the system mode and altitude are still read.
      if (!d.windowActive) {
        uint8_t* t = rt::g2s_alloc(18);
        if (t) {
          rt::wrU32(t, 10, 0);
          rt::wrU32(t, 14, 1);
          rt::g2s_output(rt::TMS_TRIGGER, d.self, rt::kTimersProcess, t);
        }
      }
      rt::GetCommonData(rt::CD_SYSMODE, kXpdrReader);
      rt::GetCommonData(rt::CD_ALTITUDE, kXpdrReader);
      return rt::Outcome::Consumed;
    case XPS_T_IDENT:
      d.ident = '-';
      if (p.state == XP_ST_SELECTED) softKeys();
      redraw();
      return rt::Outcome::Consumed;
    case XPS_T_SUPERVISE: supervise(); return rt::Outcome::Consumed;
    case XPS_T_ATTEMPT:
      if (!d.supervised) {
        rt::sdlTimerStart(proc, XPS_T_ATTEMPT, 1000);
      } else {
        trace("AttemptSlaveToMasterTimer", 0);
        tryMaster();
      }
      return rt::Outcome::Consumed;
    case XPS_T_S2M: d.s2mDelay = 0; return rt::Outcome::Consumed;
    case XPS_T_M2S: d.m2sDelay = 0; return rt::Outcome::Consumed;
    default: return rt::Outcome::Discarded;
  }
}

// The "No communication" dialog answers: ENTER makes this unit the master, CLR the slave.
bool dialogKey(uint8_t* s) {
  XpdrProcData& d = D();
  if (!d.dialogOpen || rt::sigNumber(s) != XPS_KEY) return false;
  const uint8_t key = rt::sigPayloadU8(s, 10);
  if (key != ui::KEY_ENTER && key != ui::KEY_CLR) return true;
  d.dialogOpen = 0;
  gfx::ClearCtxUpdate33(0, 0);
  // The answer sets more than the present role: d.preferred also decides how long the later
  // takeover delays are.
  d.preferred = key == ui::KEY_ENTER;
  d.decided = 1;
  if (d.preferred) {
    d.attempt = 1;
    tryMaster();
  } else {
    becomeSlave();
  }
  rt::g2s_send_u32(ui::UIM_SWITCHING, d.self, rt::kUiMainProcess, 1);
  return true;
}

// Entry point for each signal. The reply mark and the watchdog come first because they have to
// work in each state; before XPS_START nothing else is accepted. The waiting state has its own set
// of signals, and after it the dialog sees keys before running().
rt::Outcome transition(rt::SdlProcess& p, uint8_t* s) {
  XpdrProcData& d = D();
  const uint32_t n = rt::sigNumber(s);
  if (n == XPS_T_REPLY) {
    d.replyShown = 0;
    redraw();
    return rt::Outcome::Consumed;
  }
  if (n == XPS_T_WATCHDOG) {
    rt::sdlTimerStart(proc, XPS_T_WATCHDOG, 1000);
    d.watchdog = rt::TaskWdKick(d.watchdog);
    return rt::Outcome::Consumed;
  }
  if (!d.started) {
    if (n != XPS_START) return rt::Outcome::Discarded;
    d.self = p.self;
    start();
    d.started = 1;
    p.state = XP_ST_WAITING;
    return rt::Outcome::Consumed;
  }
  if (p.state == XP_ST_WAITING) {
    switch (n) {
      case XPS_XLINK:
        d.got33 = 1;
        // A signal too short for the flag counts as no cross-link, which makes this unit master at
        // the start check.
        d.xlinkPresent = rt::g2s_size(s) >= 14 && rt::sigPayloadU32(s, 10) != 0;
        return rt::Outcome::Consumed;
      case XPS_STARTUP_DONE:
        startupDone();
        if (!d.initOk) return rt::sdlProcessStop(p);
        return rt::Outcome::Consumed;
      case XPS_T_CHECK: waitingCheck(); return rt::Outcome::Consumed;
      case XPS_T_START: startCheck(); return rt::Outcome::Consumed;
      case XPS_T_INVALID_ALT:
        XpdrSendInvalidAltitude();
        rt::sdlTimerStart(proc, XPS_T_INVALID_ALT, 15000);
        return rt::Outcome::Consumed;
      default: return rt::Outcome::Discarded;
    }
  }
  if (dialogKey(s)) return rt::Outcome::Consumed;
  return running(p, s, n);
}

void clearData() {
  const rt::ProcessId self = D().self;
  D() = XpdrProcData{};
  D().self = self;
}

}  // namespace

// Registers the process and a hook through which the master question can be decided again. The
// hook does nothing before the start check has finished, when no role has been settled yet.
void XpdrProcCreate() {
  proc.name = "xpdr";
  proc.type = kXpdrProcessType;
  proc.transition = transition;
  proc.clearData = clearData;
  rt::sdlProcessCreate(proc, kTimerSignals);
  XpdrMasterCheckHook = [] {
    if (proc.state >= XP_ST_RUNNING && proc.state <= XP_ST_SUSPENDED) decide();
  };
}

void XpdrProcMain() { rt::sdlProcessMain(proc); }

// Stores the code if it differs from the one last saved. The test admits states 1 to 4, so nothing
// is written before the process has loaded its digits in start().
void XpdrPowerDown() {
  if (proc.state < XP_ST_RUNNING || proc.state > XP_ST_WAITING) return;
  XpdrProcData& d = D();
  // The code taken last (while an entry is open, the one the transponder was told before it).
  char code[5];
  // During an entry d.digits is only partly typed, so the code is rebuilt from d.squawk, which an
  // entry does not change until it is accepted.
  if (d.entry) XpdrFormatSquawk(d.squawk, code);
  else std::memcpy(code, d.digits, 4);
  if (std::memcmp(d.savedDigits, code, 4) == 0) return;
  XpdrSaveSquawk(code);
  std::memcpy(d.savedDigits, code, 4);
}

// Clears the process record too, with its name and handlers, so XpdrProcCreate() has to run again
// before the process is started.
void XpdrPageReset() {
  proc = rt::SdlProcess{};
  D() = XpdrProcData{};
  XpdrDriverReset();
}

rt::SdlProcess& XpdrPageProc() { return proc; }
const XpdrProcData& XpdrPageState() { return D(); }

}  // namespace radio
