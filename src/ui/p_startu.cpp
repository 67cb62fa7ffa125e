/*
 * Runs the start-up sequence as one signal-driven process: owner page, position page, fuel page,
 * self test of the indicators and lamps, then the database pages. Signals enter through
 * transition, which checks their size, lets commonSignal take those handled alike in all states
 * once the process has started, and passes the rest to the handler of the current state. Pages
 * follow one another by the step timer or by a NEXT_PAGE signal the process sends to itself, and
 * progress is kept in the shared record d. Page drawing ends in present, which lays a countdown,
 * notice or reset question on top. The end is endStartup, which tells the other processes and
 * posts the alerts held back until then.
 */
#include "runtime/msg_slots.h"
#include "ui/p_startu.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "database/geometry.h"
#include "graphics/context.h"
#include "graphics/text.h"
#include "runtime/cdts.h"
#include "runtime/ctime.h"
#include "runtime/e2prom.h"
#include "runtime/port/hw.h"
#include "runtime/process_ids.h"
#include "runtime/sysmode.h"
#include "ui/cdi_draw.h"
#include "ui/p_cdi.h"
#include "ui/p_key.h"
#include "ui/p_msg.h"

namespace ui {

// These hooks start as null and are tested before each call, so start-up also runs with none of
// them set; StartuProcReset leaves them as they are.
void (*GpsSetMode)(uint8_t) = nullptr;
// Latitude and longitude go out in thousandths of an arc second, south and west negative;
// gpsInitialise does the conversion.
void (*GpsSetInitLat)(int32_t) = nullptr;
void (*GpsSetInitLon)(int32_t) = nullptr;
void (*GpsSetDate)(uint16_t, uint8_t, uint8_t) = nullptr;
void (*GpsSetTime)(uint8_t, uint8_t, uint8_t) = nullptr;
// Takes centimetres, converted from feet in gpsInitialise.
void (*GpsSetInitHeight)(int32_t) = nullptr;
// When set, it replaces defaultDbDates completely for both databases, 0 and 1.
void (*StartuDbDatesHook)(int, StartuDbDates*) = nullptr;
// Returns nonzero when the region has a name to list; zero makes the regions page pass over it
// without leaving a blank line.
int (*StartuDbRegionHook)(int, char*, int) = nullptr;

namespace {

using rt::rdU16;
using rt::rdU32;
using rt::wrU32;

constexpr const char* kSource = "p_startu";

// Processes told that start-up is over, in this order.
constexpr rt::ProcessId kDoneReceivers[] = {
    rt::kNavmapProcess, rt::kComProcess, rt::kVorProcess,    rt::kXpdrProcess,   rt::kUiMainProcess,
    rt::kKeyProcess,    rt::kCdiProcess, rt::kHrzcomProcess, rt::kGamaefProcess,
};

// Colours.
constexpr uint8_t kBlack = 3, kWhite = 7, kGreen = 11, kBlue = 19, kYellow = 31;

// Timings (ms).
constexpr uint32_t kOwnerPageMs = 10000;
// The position page gives up after this time, while the shorter tick below redraws it and
// refreshes the position in the meantime.
constexpr uint32_t kPositionPageMs = 10000;
constexpr uint32_t kPositionTickMs = 1000;
constexpr uint32_t kTestValueMs = 2000;
constexpr uint32_t kOutputMs = 200;
// The database step is polled at this rate while it waits for the database report or for CLR.
constexpr uint32_t kDbRepeatMs = 250;
constexpr uint32_t kDbPageMs = 10000;
// Runs from the confirmed Master GPS Reset to the sending of the entered position, so it can
// expire on a later page or after start-up.
constexpr uint32_t kGpsInitDelayMs = 5000;

// Bottom prompt line.
constexpr int kPromptX = 2, kPromptY = 200;

// Holds each signal that timerStart is used with; a new timer must be added ahead of the closing
// 0.
constexpr uint32_t kTimerSignals[] = {STARTU_SIG_T_STEP, STARTU_SIG_T_POSITION, STARTU_SIG_T_OUTPUT,
                                      STARTU_SIG_T_GPS_INIT, 0};

// Indexed by the row constants below and by kStartuDbRow, so order here and there must stay the
// same.
const char* const kRowLabels[kStartuRows] = {"CDI:",   "CDI Select:", "To/From Flag:", "Nav Valid:", "VDI:",
                                             "VDI Valid:", "Flash All Lamps:", "DB:", ""};
constexpr int kRowCdi = 0, kRowCdiSelect = 1, kRowToFrom = 2, kRowNavValid = 3, kRowVdi = 4, kRowVdiValid = 5,
              kRowLamps = 6;

const char* const kMonths[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                 "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// One process and one record serve the whole sequence. The buffers in d are handed out by address
// in subscribe, so d must be assigned in place and never moved.
rt::SdlProcess proc;
StartuData d;

// ------------------------------------------------------------------ small helpers

void copyText(char* dst, const char* src) {
  // The target must have room for kStartuText bytes. Longer texts are cut and still terminated,
  // and a null source gives an empty text.
  std::snprintf(dst, kStartuText, "%s", src ? src : "");
}

// Starts from 31 so that a lookup that fills in nothing still yields a usable day limit. Callers
// check the month first or keep it within 1 to 12.
int daysInMonth(int month, int year) {
  uint8_t days = 31;
  db::GetDaysInMonth(0, 0, month, year, &days);
  return days;
}

// Keeps the result in 0 to modulo - 1 for negative values too, where % alone would give a negative
// remainder: wrap(-1, 60) is (-1 + 60) % 60 = 59.
int wrap(int value, int modulo) { return ((value % modulo) + modulo) % modulo; }

// Reads a common data item into the process's copy when the item fits it.
bool readItem(uint32_t item) {
  // Stays 0 for no item that gets past the switch: an item without a case is refused. A new item
  // needs a case here as well as an entry in subscribe.
  uint32_t capacity = 0;
  switch (item) {
    case rt::CD_GPS: capacity = sizeof d.gps; break;
    case rt::CD_DATABASE: capacity = sizeof d.database; break;
    case rt::CD_ALTITUDE: capacity = sizeof d.altitude; break;
    case rt::CD_SYSMODE: capacity = sizeof d.sysMode; break;
    case rt::CD_SERIAL_AIR_DATA: capacity = sizeof d.fuelAir; break;
    case rt::CD_UI_MODE: capacity = sizeof d.operatingMode; break;
    default: return false;
  }
  // The read fills the buffer registered in subscribe, with no size passed along, so an item
  // larger than that buffer has to be turned away before the call.
  if (rt::CommonDataSizeOf(item) > capacity) return false;
  return rt::GetCommonData(item, kStartuReader) != 0;
}

// Registers the copies in d as this reader's buffers; it must run before the first readItem. A
// failed item is reported and the others are still registered, so later code has to cope with
// readItem returning false.
void subscribe() {
  struct Sub {
    uint32_t item;
    void* buffer;
    const char* failure;
  };
  const Sub subs[] = {
      {rt::CD_GPS, d.gps.b, "Unable to access shared GPS data"},
      {rt::CD_DATABASE, d.database, "Unable to access shared database data"},
      {rt::CD_ALTITUDE, d.altitude.b, "Unable to access shared Altitude data"},
      {rt::CD_SYSMODE, d.sysMode, "Unable to access shared SysMode data"},
      {rt::CD_SERIAL_AIR_DATA, d.fuelAir, "Unable to access shared SFADC data"},
      {rt::CD_UI_MODE, d.operatingMode, "Unable access cfg flag"},
  };
  for (const Sub& s : subs)
    if (!rt::AccessCommonData(s.item, kStartuReader, s.buffer))
      rt::errReport(1, 0, "F000", kSource, __LINE__, "%s", s.failure);
}

// The signal is handled in a later transition, by whatever state is set by then. That is why
// callers may change d.state after sending.
void sendToSelf(uint32_t signal) { rt::g2s_create_output(signal, proc.self, proc.self); }

void sendSoftKey(uint8_t slot, uint8_t key, const char* label) {
  // Payload starts at byte 10: slot, key and a zero, then the label from byte 13. 55 - 13 leaves
  // 42 bytes for the text, so kStartuText must not grow beyond that.
  uint8_t* s = rt::g2s_alloc(55);
  if (!s) return;
  s[10] = slot;
  s[11] = key;
  s[12] = 0;
  std::snprintf(reinterpret_cast<char*>(s + 13), kStartuText, "%s", label);
  rt::g2s_output(ui::SIG_SOFT_KEY_REQUEST, proc.self, rt::kKeyProcess, s);
}

void blankSoftKey(uint8_t slot) { sendSoftKey(slot, KEY_NONE, ""); }

// Timers fire once and have to be started again by their handler. A time of 0 is used to have the
// next step run without a pause.
void timerStart(uint32_t signal, uint32_t ms) { rt::sdlTimerStart(proc, signal, ms); }
void timerStop(uint32_t signal) { rt::sdlTimerCancel(proc, signal); }

// ------------------------------------------------------------------ indicator outputs

void sendIndicatorOutputs(bool vdiFirst) {
  for (int pass = 0; pass < 2; ++pass) {
    const bool vdi = (pass == 0) == vdiFirst;
    for (rt::ProcessId to : {rt::kCdiProcess, rt::kGamaefProcess}) {
      if (vdi) {
        uint8_t* s = rt::g2s_alloc(18);
        // Each receiver gets a buffer of its own; when one cannot be had, that single signal is
        // dropped and the loop carries on.
        if (!s) continue;
        wrU32(s, 10, static_cast<uint32_t>(d.vdiDeflection));
        wrU32(s, 14, d.vdiFlag);
        rt::g2s_output(STARTU_SIG_VDI_TEST, proc.self, to, s);
      } else {
        uint8_t* s = rt::g2s_alloc(19);
        if (!s) continue;
        wrU32(s, 10, static_cast<uint32_t>(d.cdiDeflection));
        wrU32(s, 14, d.navFlag);
        s[18] = d.toFrom;
        rt::g2s_output(STARTU_SIG_CDI_TEST, proc.self, to, s);
      }
    }
  }
}

// Only stores the values. They reach the indicators at the next output tick, or through a direct
// call of sendIndicatorOutputs.
void setOutputs(int32_t cdi, uint32_t navFlag, uint8_t toFrom, int32_t vdi, uint32_t vdiFlag) {
  d.cdiDeflection = cdi;
  d.navFlag = navFlag;
  d.toFrom = toFrom;
  d.vdiDeflection = vdi;
  d.vdiFlag = vdiFlag;
}

// Has the stored values repeated every 200 ms. Later test steps only need setOutputs while this is
// running.
void startOutputs() {
  d.outputsRunning = 1;
  timerStart(STARTU_SIG_T_OUTPUT, kOutputMs);
}

void stopOutputs() {
  d.outputsRunning = 0;
  timerStop(STARTU_SIG_T_OUTPUT);
}

void sendCdiSelect(uint8_t nav) {
  // Comes before the allocation, so the output is switched even when the signal to the CDI process
  // cannot be sent.
  StartupOutputB(nav);
  uint8_t* s = rt::g2s_alloc(11);
  if (!s) return;
  s[10] = nav;
  rt::g2s_output(CDI_SIG_TEST_SOURCE, proc.self, rt::kCdiProcess, s);
}

// The indicators back at rest: no deflection, flagged, OFF.
void outputsAtRest() {
  // The periodic sending stops first, and since no tick will carry the new values any more, they
  // are sent once by hand at the end.
  stopOutputs();
  StartupOutputsOff();
  setOutputs(0, 1, 2, 0, 1);
  sendIndicatorOutputs(true);
}

// ------------------------------------------------------------------ drawing

int lineY(int line) { return line * d.lineHeight; }

// Draws a text at (x, y) in the process's font and the colour; returns the x after it.
int text(int x, int y, const char* s, uint8_t colour, bool highlighted = false) {
  // A copy is changed, so that colour and box do not leak into the next text or into the widths
  // measured with d.style.
  gfx::TextStyle st = d.style;
  st.colour = colour;
  st.flags = highlighted ? gfx::TS_BOX : 0;
  gfx::DrawString(d.ctx, x, y, s, &st);
  // The returned x lets callers chain differently styled pieces on one line.
  return x + gfx::StringWidth(s, &st);
}

int textWidth(const char* s) { return gfx::StringWidth(s, &d.style); }

void centred(int y, const char* s, uint8_t font, uint8_t colour) {
  gfx::TextStyle st{};
  st.font = font;
  st.colour = colour;
  st.flags = gfx::TS_CENTRE_X;
  // With the centring flag, x is the middle of the text, not its left edge.
  gfx::DrawString(d.ctx, 110, y, s, &st);
}

// The Master GPS Reset question takes the whole page.
void drawGpsConfirm() {
  gfx::CtxClear(d.ctx, kBlack);
  centred(20, "STOP!", 2, kYellow);
  centred(55, "Master GPS Reset will", 2, kWhite);
  centred(75, "take up to 20 minutes", 2, kWhite);
  centred(95, "to get position fix.", 2, kWhite);
  centred(130, "Continue with Reset?", 2, kWhite);
  centred(165, "Press ENTER for Yes", 2, kGreen);
  centred(185, "CLR for No", 2, kGreen);
}

// The power-down countdown or the service notice over whatever the context shows.
void drawOverlay() {
  // The reset question is drawn first, so a countdown box lies over it and a notice, which clears
  // the page, replaces it. A countdown takes precedence over a notice.
  if (d.confirm) drawGpsConfirm();
  if (d.countdown) {
    gfx::CtxFillRect(d.ctx, 20, 20, 180, 179, gfx::DrawStyle{gfx::kModeSolid, 1, kBlue, 0});
    gfx::CtxFillRect(d.ctx, 20, 20, 180, 179, gfx::DrawStyle{0, 2, kWhite, 0});
    char line[kStartuText];
    centred(60, "Power-Down in", 8, kYellow);
    std::snprintf(line, sizeof line, "%d Second%c", d.seconds, d.seconds == 1 ? ' ' : 's');
    centred(80, line, 8, kYellow);
    centred(120, "Push in Power Switch", 8, kYellow);
    centred(140, "to stop power-down", 8, kYellow);
  } else if (d.noticeUp) {
    gfx::CtxClear(d.ctx, kBlack);
    for (int i = 0; i < 3; ++i) centred(60 + 20 * i, d.notice[i], 8, kYellow);
  }
}

// Pages must be shown through here and not by a bare swap, or a redraw during a countdown would
// wipe the countdown off the screen.
void present() {
  drawOverlay();
  gfx::CtxSwap(d.ctx);
}

void drawOwnerPage() {
  d.page = STARTU_PAGE_OWNER;
  gfx::CtxClear(d.ctx, kBlack);
  text(2, 0, "Property of:", kWhite);
  char owner[41] = {};
  // Prefilled with blanks, so whatever the read does not supply appears as spaces.
  std::memset(owner, ' ', 40);
  rt::OwnerTextRead(owner);
  owner[40] = 0;
  gfx::TextStyle st{};
  st.font = 5;
  st.colour = kWhite;
  for (int line = 0; line < 2; ++line) {
    char half[21] = {};
    // The 40 characters are two lines of 20 without a terminator between them; each half is copied
    // into a zeroed buffer of 21 to get one.
    std::memcpy(half, owner + 20 * line, 20);
    gfx::DrawString(d.ctx, 2, (line + 1) * d.lineHeight + 5, half, &st);
  }
  present();
}

// Decides which rows appear: CDI Select and the lamps depend on their flags, and rows behind the
// database row stay hidden.
bool rowShown(int row) {
  if (row == kRowCdiSelect) return d.cdiSelectUse != 0;
  if (row == kRowLamps) return d.lampRow != 0;
  return row <= kStartuDbRow;
}

void drawTestPage() {
  d.page = STARTU_PAGE_TEST;
  gfx::CtxClear(d.ctx, kBlack);
  // Counted apart from the row number, so that a hidden row leaves no gap on the page.
  int line = 0;
  for (int r = 0; r < kStartuRows; ++r) {
    if (!rowShown(r)) continue;
    char s[2 * kStartuText + 8];
    // The database row keeps its own code even while it is the current row; other rows are marked
    // only while under test.
    const char* escape = r == kStartuDbRow ? ";6" : r == d.row ? ";4" : "";
    std::snprintf(s, sizeof s, "%s  %s%s", d.label[r], escape, d.value[r]);
    text(2, lineY(line), s, kWhite);
    ++line;
  }
  if (d.invalidShown && !d.clrAck) text(kPromptX, kPromptY, "DB Invalid - Press CLR", kGreen);
  present();
}

// Writes month, day, year: 2024, 3, 7 with the head "Starts: " gives "Starts: 3/07/2024".
void formatDate(char* out, size_t n, const char* head, uint16_t year, uint8_t month, uint8_t day) {
  std::snprintf(out, n, "%s%d/%02d/%02d", head, month, day, year);
}

void defaultDbDates(int database, StartuDbDates* out) {
  *out = StartuDbDates{};
  // Only database 0 is described by the common data item; the second one keeps the default record
  // set above.
  if (database != 0) return;
  if (!readItem(rt::CD_DATABASE)) {
    // An item that cannot be read counts as missing only if the database was not reported valid
    // either.
    out->status = d.dbValid ? StartuDbDates::NOT_AVAILABLE : StartuDbDates::MISSING;
    return;
  }
  out->status = StartuDbDates::PRESENT;
  out->loaded = 1;
  out->revision = d.database[2];
  out->startYear = rdU16(d.database, 29);
  out->startMonth = d.database[31];
  out->startDay = d.database[32];
  out->endYear = rdU16(d.database, 33);
  out->endMonth = d.database[35];
  out->endDay = d.database[36];
  rt::RtcDateTime now;
  rt::RtcReadDateTime(&now);
  // Without a usable clock no date can be judged, and counting the database as current avoids an
  // alert with no basis.
  if (now.source == rt::kTimeSourceNone || now.month < 1 || now.month > 12) {
    out->current = 1;  // no date to judge by
    return;
  }
  // Dates become numbers that compare in calendar order, such as 7 March 2024 as 20240307. Both
  // the first and the last day count as current.
  const uint32_t today = uint32_t(now.year) * 10000 + now.month * 100 + now.day;
  const uint32_t from = uint32_t(out->startYear) * 10000 + out->startMonth * 100 + out->startDay;
  const uint32_t to = uint32_t(out->endYear) * 10000 + out->endMonth * 100 + out->endDay;
  out->current = today >= from && today <= to;
}

void dbDates(int database, StartuDbDates* out) {
  if (StartuDbDatesHook)
    StartuDbDatesHook(database, out);
  else
    defaultDbDates(database, out);
}

// Holds a valid database's dates against the clock, once: when no database is current, the
// out-of-date alert waits for the end of start-up with the loaded database's first and last day.
// Whichever page ends start-up, the alert is the one the dates page shows (or would show).
void judgeDatabaseDates() {
  if (d.datesJudged || !d.dbReceived || !d.dbValid) return;
  // Set before the outcome is known, so repeated calls from the dates page, the end of start-up
  // and a late database report judge once.
  d.datesJudged = 1;
  bool anyCurrent = false;
  StartuDbDates shown{};
  for (int db = 0; db < 2; ++db) {
    StartuDbDates info;
    dbDates(db, &info);
    if (info.status != StartuDbDates::PRESENT) continue;
    if (info.current) anyCurrent = true;
    // Takes the first database present, but lets a loaded one replace one that is not: with A
    // present and B present and loaded, B's dates go into the alert.
    if (shown.status != StartuDbDates::PRESENT || (info.loaded && !shown.loaded)) shown = info;
  }
  // An alert already waiting keeps its own texts; they must not be overwritten here.
  if (anyCurrent || shown.status != StartuDbDates::PRESENT || d.notCurrentPending) return;
  formatDate(d.alertText[0], sizeof d.alertText[0], "", shown.startYear, shown.startMonth, shown.startDay);
  formatDate(d.alertText[1], sizeof d.alertText[1], "", shown.endYear, shown.endMonth, shown.endDay);
  d.notCurrentPending = 1;
}

// The effective-dates page; returns 1 when one of the databases is current.
bool drawDatesPage() {
  d.page = STARTU_PAGE_DATES;
  gfx::CtxClear(d.ctx, kBlack);
  text(2, 0, "DB Effective Dates", kGreen);
  bool anyCurrent = false;
  // Each database takes three lines and a gap of 6, whatever its status, so the second block does
  // not jump.
  int y = d.lineHeight + 4;
  for (int db = 0; db < 2; ++db) {
    StartuDbDates info;
    dbDates(db, &info);
    char s[kStartuText * 2];
    std::snprintf(s, sizeof s, "%sDatabase %c:", info.loaded ? "* " : "", 'A' + db);
    int x = text(2, y, s, kWhite);
    if (info.status == StartuDbDates::PRESENT && info.revision) {
      std::snprintf(s, sizeof s, "  Rev %d", info.revision);
      text(x, y, s, kWhite);
    }
    y += d.lineHeight;
    if (info.status == StartuDbDates::PRESENT) {
      formatDate(s, sizeof s, "Starts: ", info.startYear, info.startMonth, info.startDay);
      text(12, y, s, kWhite);
      y += d.lineHeight;
      formatDate(s, sizeof s, "Ends:   ", info.endYear, info.endMonth, info.endDay);
      text(12, y, s, kWhite);
      y += d.lineHeight;
      if (info.current) anyCurrent = true;
    } else {
      text(12, y, info.status == StartuDbDates::MISSING ? "Missing or Corrupt" : "Not Available", kYellow);
      // Two lines are used up for the single text, matching the Starts and Ends lines of a present
      // database.
      y += 2 * d.lineHeight;
    }
    y += 6;
  }
  text(2, y, "* - Database Loaded", kWhite);
  // The prompt goes away once CLR has been accepted; databaseStep waits for the same flag.
  if (!anyCurrent && !d.clrAck) text(kPromptX, kPromptY, "DB Not Current - Press CLR", kGreen);
  present();
  return anyCurrent;
}

void drawRegionsPage() {
  d.page = STARTU_PAGE_REGIONS;
  gfx::CtxClear(d.ctx, kBlack);
  text(2, 0, "DB Regions", kGreen);
  gfx::TextStyle st{};
  st.font = 1;
  st.colour = kWhite;
  const int lh = gfx::FontHeight(&st) + 1;
  int y = d.lineHeight + 2;
  // Without the hook the loop ends at once and the page shows its title alone.
  for (int region = 0; region < 16 && StartuDbRegionHook; ++region) {
    char name[kStartuText] = {};
    if (!StartuDbRegionHook(region, name, sizeof name)) continue;
    // Terminates the name even if the hook filled the whole buffer.
    name[sizeof name - 1] = 0;
    gfx::DrawString(d.ctx, 12, y, name, &st);
    y += lh;
  }
  present();
}

// ------------------------------------------------------------------ position page

// Item 0 can be read and its valid word is set: it gives a position (from the receiver, dead
// reckoning or the simulator alike).
bool gpsReadable() { return readItem(rt::CD_GPS) && d.gps.valid(); }

// Turns an angle, with 2^31 standing for 180 degrees, into whole degrees, minutes and a hemisphere
// flag, 1 for south or west. For 268435456 this is 22.5 degrees, 1350 minutes, thus 22 degrees 30
// minutes.
void semicirclesToField(int32_t sc, int32_t* deg, int32_t* min, int32_t* hemisphere, int maxDeg) {
  const double degrees = double(sc) * 180.0 / 2147483648.0;
  *hemisphere = degrees < 0 ? 1 : 0;
  // Rounding happens on total minutes, so 59.7 minutes carries into the degree instead of showing
  // as 60.
  long total = std::lround(std::fabs(degrees) * 60.0);
  // The degree fields run from 0 to maxDeg - 1, so exactly 90 degrees (5400 minutes) is held at
  // 5399, shown as 89 degrees 59 minutes.
  if (total >= long(maxDeg) * 60) total = long(maxDeg) * 60 - 1;
  *deg = static_cast<int32_t>(total / 60);
  *min = static_cast<int32_t>(total % 60);
}

// Works on the copy in d.gps and is therefore called only after gpsReadable has returned true.
void fillEntryPosition() {
  semicirclesToField(d.gps.lat(), &d.entry[FLD_LAT_DEG], &d.entry[FLD_LAT_MIN],
                     &d.entry[FLD_LAT_NS], 90);
  semicirclesToField(d.gps.lon(), &d.entry[FLD_LON_DEG], &d.entry[FLD_LON_MIN],
                     &d.entry[FLD_LON_EW], 180);
}

void fillEntryDate(int year, int month, int day, int hours, int minutes) {
  d.entry[FLD_YEAR] = year < 2000 ? 2000 : year > 2099 ? 2099 : year;
  d.entry[FLD_MONTH] = month;
  // The day is held within the length of its month, 30 February 2024 becoming 29. The month is not
  // checked here and must already be 1 to 12.
  d.entry[FLD_DAY] = day < 1 ? 1 : day > daysInMonth(month, year) ? daysInMonth(month, year) : day;
  d.entry[FLD_HOURS] = hours % 24;
  d.entry[FLD_MINUTES] = minutes % 60;
}

// The entry's start values: the GPS position, else 0 N 0 E; the clock's date and time (GPS time
// when the receiver has it), else 1 January 2002, 00:00.
void fillEntry() {
  for (int32_t& f : d.entry) f = 0;
  if (gpsReadable()) fillEntryPosition();
  rt::RtcDateTime now;
  rt::RtcReadDateTime(&now);
  if (now.source != rt::kTimeSourceNone && now.month >= 1 && now.month <= 12)
    fillEntryDate(now.year, now.month, now.day, now.hour, now.minute);
  else
    fillEntryDate(2002, 1, 1, 0, 0);
  // Keeps a later NEXT_PAGE from filling the fields again and tells entryDateValid that there is
  // something to check.
  d.entryFilled = 1;
}

void drawPositionPage() {
  d.page = STARTU_PAGE_POSITION;
  gfx::CtxClear(d.ctx, kBlack);
  const bool edit = d.editing != 0;
  // A field is boxed only while editing and under the cursor, so the same drawing code serves the
  // display and the entry.
  auto hl = [&](int field) { return edit && d.cursor == field; };
  char s[kStartuText];
  text(2, lineY(0), gpsReadable() ? "Current Position:" : "Last Position:", kWhite);

  // Latitude, and behind it the longitude.
  int y = lineY(1);
  std::snprintf(s, sizeof s, "%02d", d.entry[FLD_LAT_DEG]);
  int x = text(2, y, s, kWhite, hl(FLD_LAT_DEG));
  x = text(x, y, "@ ", kWhite);
  std::snprintf(s, sizeof s, "%02d", d.entry[FLD_LAT_MIN]);
  x = text(x, y, s, kWhite, hl(FLD_LAT_MIN));
  x = text(x, y, "' ", kWhite);
  text(x, y, d.entry[FLD_LAT_NS] ? "S" : "N", kWhite, hl(FLD_LAT_NS));
  // The longitude starts at a fixed column measured from a sample text, so it does not shift when
  // the latitude's characters differ in width. The year below is placed the same way.
  x = 2 + textWidth("00@ 00' N");
  x = text(x, y, ", ", kWhite);
  std::snprintf(s, sizeof s, "%03d", d.entry[FLD_LON_DEG]);
  x = text(x, y, s, kWhite, hl(FLD_LON_DEG));
  x = text(x, y, "@ ", kWhite);
  std::snprintf(s, sizeof s, "%02d", d.entry[FLD_LON_MIN]);
  x = text(x, y, s, kWhite, hl(FLD_LON_MIN));
  x = text(x, y, "' ", kWhite);
  text(x, y, d.entry[FLD_LON_EW] ? "W" : "E", kWhite, hl(FLD_LON_EW));

  // Day and month, and behind them year and time.
  y = lineY(2);
  std::snprintf(s, sizeof s, "%2d", d.entry[FLD_DAY]);
  x = text(2, y, s, kWhite, hl(FLD_DAY));
  x = text(x, y, " ", kWhite);
  const int month = d.entry[FLD_MONTH];
  text(x, y, month >= 1 && month <= 12 ? kMonths[month - 1] : "---", kWhite, hl(FLD_MONTH));
  x = 2 + textWidth("00 MAY ");
  std::snprintf(s, sizeof s, "%4d", d.entry[FLD_YEAR]);
  x = text(x, y, s, kWhite, hl(FLD_YEAR));
  x = text(x, y, " ", kWhite);
  std::snprintf(s, sizeof s, "%2d", d.entry[FLD_HOURS]);
  x = text(x, y, s, kWhite, hl(FLD_HOURS));
  x = text(x, y, ":", kWhite);
  std::snprintf(s, sizeof s, "%02d", d.entry[FLD_MINUTES]);
  text(x, y, s, kWhite, hl(FLD_MINUTES));

  x = text(2, lineY(5), "Master GPS Reset: ", kWhite);
  text(x, lineY(5), edit && d.entry[FLD_RESET] ? "Yes" : "No", kWhite, hl(FLD_RESET));
  if (edit) text(kPromptX, kPromptY, "Press ENTER to Accept", kGreen);
  present();
}

// Soft key 1 of the position page: "OK" with a GPS fix, else "CHG".
void positionSoftKey() {
  const uint32_t mode = d.gps.mode();
  const bool fix = gpsReadable() && mode != rt::GPS_MODE_SIMULATOR && mode != rt::GPS_MODE_DEMONSTRATION;
  const uint8_t key = fix ? KEY_EXEC : KEY_EDIT;
  // Called every second, so the key is sent only when it changes. Leaving the page or starting to
  // edit sets d.softKey1 to 0, which marks the key as blank.
  if (key != d.softKey1) {
    d.softKey1 = key;
    sendSoftKey(1, key, fix ? "OK" : "CHG");
  }
}

// Overwrites the position fields with the live position. Editing must therefore stop the step
// timer, or entered values would be lost at the next tick.
void positionTick() {
  positionSoftKey();
  if (gpsReadable()) fillEntryPosition();
  drawPositionPage();
}

// ------------------------------------------------------------------ fuel page

void drawFuelPage() {
  d.page = STARTU_PAGE_FUEL;
  gfx::CtxClear(d.ctx, kBlack);
  text(2, 0, "Total Fuel on Board:", kWhite);
  int x = text(2, d.lineHeight, "FULL", kWhite, d.fuelOnFull != 0);
  x = text(x, d.lineHeight, " or ", kWhite);
  char s[kStartuText];
  std::snprintf(s, sizeof s, "%05d", d.fuelAmount);
  x = text(x, d.lineHeight, s, kWhite, d.fuelOnFull == 0);
  std::snprintf(s, sizeof s, " %s", d.fuelUnit);
  text(x, d.lineHeight, s, kWhite);
  text(kPromptX, kPromptY, d.fuelOnFull ? "Press ENTER for FULL" : "Press ENTER to Accept", kGreen);
  present();
}

// The fuel page, or straight on to the self test when there is no fuel computer.
void fuelPageStart() {
  if (!readItem(rt::CD_SERIAL_AIR_DATA) || rdU32(d.fuelAir, 0) == 0 || rdU32(d.fuelAir, 4) != 0) {
    // Hands over to the self test at once; the step timer then arrives in the test state, where
    // stepTimer begins with step 1.
    timerStart(STARTU_SIG_T_STEP, 0);
    d.state = STARTU_ST_TEST;
    return;
  }
  // Fuel remaining is kept in whole US gallons, the fuel used in tenths.
  uint8_t remain[4] = {};
  rt::E2PromRead(remain, rt::FUEL_REMAIN);
  // 50 gallons stored and 123 tenths used give 50 - 12.3 = 37.7 gallons; shown in litres this is
  // 142.7, cut to 142 below.
  d.fuel = float(rdU32(remain, 0)) - float(rdU32(d.fuelAir, 8)) / 10.0f;
  rt::SysModeType sm{};
  // The item is a plain byte copy, hence memcpy. If it cannot be read, sm keeps its initial
  // values.
  if (readItem(rt::CD_SYSMODE)) std::memcpy(&sm, d.sysMode, sizeof sm);
  d.full = sm.fuel_full;
  // Density is in pounds per US gallon, so it serves directly as the factor for LBS and, times
  // 0.45359236, for KG.
  switch (sm.fuel_type) {
    case 0: d.density = 5.8f; break;
    case 1: d.density = 6.71f; break;
    case 2: d.density = 6.5f; break;
    default: rt::dbgTrace(2, "F000", kSource, __LINE__, "Unexpected ANSWER."); break;
  }
  switch (sm.fuel_units) {
    case 1: d.unitFactor = 0.8326738f; copyText(d.fuelUnit, "IMG"); break;
    case 2: d.unitFactor = 3.7854118f; copyText(d.fuelUnit, "L"); break;
    case 3: d.unitFactor = d.density; copyText(d.fuelUnit, "LBS"); break;
    case 4: d.unitFactor = d.density * 0.45359236f; copyText(d.fuelUnit, "KG"); break;
    default: d.unitFactor = 1.0f; copyText(d.fuelUnit, "USG"); break;
  }
  d.fuel *= d.unitFactor;
  d.full *= d.unitFactor;
  // More fuel used than stored would give a negative amount, which is shown as 0.
  d.fuelAmount = static_cast<int32_t>(d.fuel < 0 ? 0 : d.fuel);
  d.fuelOnFull = 0;
  drawFuelPage();
}

void fuelKey(uint8_t key) {
  // The tank capacity in the displayed unit, cut to a whole number; it is the upper limit for the
  // entry.
  const int32_t full = static_cast<int32_t>(d.full);
  switch (key) {
    case KEY_LARGE_CCW: case KEY_LARGE_CW: case KEY_LARGE_CCW5: case KEY_LARGE_CW5:
      // The large knob moves between FULL and the number, whichever way it turns.
      d.fuelOnFull = !d.fuelOnFull;
      break;
    case KEY_SMALL_CCW: case KEY_SMALL_CW: case KEY_SMALL_CCW5: case KEY_SMALL_CW5: {
      // The number cannot be changed while FULL is selected.
      if (d.fuelOnFull) return;
      const int delta = key == KEY_SMALL_CW ? 1 : key == KEY_SMALL_CW5 ? 10 : key == KEY_SMALL_CCW ? -1 : -10;
      d.fuelAmount += delta;
      if (d.fuelAmount < 0) d.fuelAmount = 0;
      if (d.fuelAmount > full) d.fuelAmount = full;
      break;
    }
    case KEY_ENTER:
      // ENTER on FULL only puts the full amount into the number field; a second ENTER is needed to
      // accept it.
      if (d.fuelOnFull) {
        d.fuelAmount = full;
        d.fuelOnFull = 0;
        break;
      }
      if (uint8_t* s = rt::g2s_alloc(14)) {
        // Converted back to US gallons: 142 litres / 3.7854118 is about 37.5. A factor of 0 would
        // divide by zero, so it sends 0.
        rt::wrF32(s, 10, d.unitFactor != 0 ? float(d.fuelAmount) / d.unitFactor : 0.0f);
        rt::g2s_output(rt::FUEL_SIG_INITIAL, proc.self, rt::kFuelProcess, s);
      }
      // Taken even when no signal could be allocated, so a shortage of buffers does not hold up
      // start-up.
      timerStart(STARTU_SIG_T_STEP, 0);
      d.state = STARTU_ST_TEST;
      return;
    default:
      return;
  }
  drawFuelPage();
}

// ------------------------------------------------------------------ the clock

// The entry's date and time when they form a real date and time.
bool entryDateValid() {
  const int month = d.entry[FLD_MONTH], day = d.entry[FLD_DAY], year = d.entry[FLD_YEAR];
  // The month is tested before daysInMonth is called with it; the order of the && terms matters.
  return d.entryFilled && month >= 1 && month <= 12 && year >= 2000 && year <= 2099 && day >= 1 &&
         day <= daysInMonth(month, year) && d.entry[FLD_HOURS] >= 0 && d.entry[FLD_HOURS] < 24 &&
         d.entry[FLD_MINUTES] >= 0 && d.entry[FLD_MINUTES] < 60;
}

// The entry's date and time, to the minute.
rt::RtcDateTime entryDateTime() {
  rt::RtcDateTime t;
  t.year = static_cast<uint16_t>(d.entry[FLD_YEAR]);
  t.month = static_cast<uint8_t>(d.entry[FLD_MONTH]);
  t.day = static_cast<uint8_t>(d.entry[FLD_DAY]);
  t.hour = static_cast<uint8_t>(d.entry[FLD_HOURS]);
  t.minute = static_cast<uint8_t>(d.entry[FLD_MINUTES]);
  return t;
}

void writeClockFromEntry() {
  if (entryDateValid()) rt::RtcWriteDateTime(entryDateTime());
}

// ------------------------------------------------------------------ end of start-up

void postNotCurrent() {
  if (!d.notCurrentPending) return;
  MsgPostSend(rt::SLOT_DB_NOT_CURRENT, MSG_KIND_POPUP, MSG_SET_UNTIL_SEEN, d.alertText[0], d.alertText[1], "",
              proc.self);
  d.notCurrentPending = 0;
}

// Ends start-up from any page. The key goes to all receivers as the reason or the page to open;
// KEY_MAP is passed when the sequence simply runs out.
void endStartup(uint8_t key) {
  blankSoftKey(4);
  if (d.state == STARTU_ST_POSITION && d.softKey1) blankSoftKey(1);
  gfx::CtxHide(d.ctx);
  for (rt::ProcessId to : kDoneReceivers) {
    uint8_t* s = rt::g2s_alloc(11);
    if (!s) continue;
    s[10] = key;
    rt::g2s_output(STARTU_SIG_DONE, proc.self, to, s);
  }
  // The GPS initialisation timer is left running on purpose of the sequence: a confirmed reset
  // still sends its position afterwards, from the entry fields that are kept here.
  timerStop(STARTU_SIG_T_STEP);
  timerStop(STARTU_SIG_T_POSITION);
  // Leaving in the middle of the self test would otherwise leave a test deflection on the
  // indicators.
  if (d.outputsRunning || (d.step >= 1 && d.step <= kStartuLastTestStep)) outputsAtRest();
  // From here on, alerts that arrive are posted directly instead of being held.
  d.starting = 0;
  // Must come before postNotCurrent, since it may be what creates the alert to post.
  judgeDatabaseDates();
  postNotCurrent();
  if (d.integrityPending) {
    MsgPostSend(rt::SLOT_DB_INTEGRITY, MSG_KIND_POPUP, MSG_SET, "", "", "", proc.self);
    d.integrityPending = 0;
  }
  // An accepted entry has already been written to the clock by entryKey and is not written again.
  if (!d.accepted) writeClockFromEntry();
  d.page = STARTU_PAGE_NONE;
  d.editing = 0;
  d.confirm = 0;
  d.state = STARTU_ST_DONE;
}

// ------------------------------------------------------------------ self test and database

void showValue(int row, const char* v) {
  d.row = static_cast<uint8_t>(row);
  copyText(d.value[row], v);
  timerStart(STARTU_SIG_T_STEP, kTestValueMs);
  drawTestPage();
}

// Closes a row and moves the mark to the next one. The timer of 0 lets the next step follow
// without the usual two seconds.
void tested(int row, int next) {
  copyText(d.value[row], "Tested");
  d.row = static_cast<uint8_t>(next);
  timerStart(STARTU_SIG_T_STEP, 0);
  drawTestPage();
}

// Runs once per step timer and picks its stage from the flags in d: waiting for the report,
// invalid, dates, waiting for CLR, regions. Each path starts the timer again, without which the
// sequence would stop here.
void databaseStep() {
  if (!d.dbReceived) {
    d.row = kStartuDbRow;
    copyText(d.value[kStartuDbRow], "Loading...");
    timerStart(STARTU_SIG_T_STEP, kDbRepeatMs);
    drawTestPage();
    return;
  }
  if (!d.dbValid) {
    d.row = kStartuDbRow;
    copyText(d.value[kStartuDbRow], "Missing or Corrupt");
    // Until CLR is pressed the message stays up, redrawn at the polling rate.
    if (d.clrAck) d.step = kStartuDbStep + 1;  // acknowledged: over at the next tick
    else d.invalidShown = 1;
    timerStart(STARTU_SIG_T_STEP, kDbRepeatMs);
    drawTestPage();
    return;
  }
  if (!d.datesShown) {
    d.datesShown = 1;
    judgeDatabaseDates();
    // A current database shows its dates for ten seconds; otherwise the page is polled until CLR.
    d.notCurrent = !drawDatesPage();
    timerStart(STARTU_SIG_T_STEP, d.notCurrent ? kDbRepeatMs : kDbPageMs);
    return;
  }
  if (d.notCurrent && !d.clrAck) {
    drawDatesPage();
    timerStart(STARTU_SIG_T_STEP, kDbRepeatMs);
    return;
  }
  d.regionsShown = 1;
  // Moving past the database step makes stepTimer end start-up once the regions page has had its
  // ten seconds.
  d.step = kStartuDbStep + 1;
  drawRegionsPage();
  timerStart(STARTU_SIG_T_STEP, kDbPageMs);
}

// Arguments of setOutputs are CDI deflection, nav flag, to/from, VDI deflection and VDI flag.
// Positive CDI is right with 100000 as full scale; positive VDI is down with 100 as full scale.
void performStep(int step) {
  switch (step) {
    case 1: setOutputs(100000, 0, 0, 0, 0); startOutputs(); sendSoftKey(4, KEY_BACK, "SKIP");
            showValue(kRowCdi, "Full Right"); break;
    case 2: setOutputs(50000, 0, 0, 0, 0); showValue(kRowCdi, "Half Right"); break;
    case 3: setOutputs(0, 0, 0, 0, 0); showValue(kRowCdi, "Centered"); break;
    case 4: setOutputs(-100000, 0, 0, 0, 0); showValue(kRowCdi, "Full Left"); break;
    case 5: setOutputs(-50000, 0, 0, 0, 0); showValue(kRowCdi, "Half Left"); break;
    case 6: setOutputs(0, 0, 0, 0, 0); showValue(kRowCdi, "Centered"); break;
    case 7:
      stopOutputs();
      // stepTimer adds one before the next step, so setting 10 continues at step 11 and leaves out
      // the CDI Select steps 8 to 10.
      if (!d.cdiSelectUse) d.step = 10;
      tested(kRowCdi, d.cdiSelectUse ? kRowCdiSelect : kRowToFrom);
      break;
    case 8: setOutputs(0, 0, 0, 0, 0); sendCdiSelect(1); showValue(kRowCdiSelect, "NAV"); break;
    case 9: setOutputs(0, 0, 0, 0, 0); sendCdiSelect(0); showValue(kRowCdiSelect, "GPS"); break;
    case 10: tested(kRowCdiSelect, kRowToFrom); break;
    case 11: setOutputs(0, 0, 0, 0, 0); startOutputs(); showValue(kRowToFrom, "TO"); break;
    case 12: setOutputs(0, 0, 1, 0, 0); showValue(kRowToFrom, "FROM"); break;
    case 13: setOutputs(0, 0, 2, 0, 0); showValue(kRowToFrom, "OFF"); break;
    case 14: stopOutputs(); tested(kRowToFrom, kRowNavValid); break;
    // Output sending started here runs on through the nav flag and VDI steps until step 28 stops
    // it.
    case 15: setOutputs(0, 1, 0, 0, 0); startOutputs(); showValue(kRowNavValid, "Flagged"); break;
    case 16: setOutputs(0, 0, 0, 0, 0); showValue(kRowNavValid, "Not Flagged"); break;
    case 17: tested(kRowNavValid, kRowVdi); break;
    case 18: setOutputs(0, 0, 0, -100, 0); showValue(kRowVdi, "Full Up"); break;
    case 19: setOutputs(0, 0, 0, -50, 0); showValue(kRowVdi, "Half Up"); break;
    case 20: setOutputs(0, 0, 0, 0, 0); showValue(kRowVdi, "Level"); break;
    case 21: setOutputs(0, 0, 0, 100, 0); showValue(kRowVdi, "Full Down"); break;
    case 22: setOutputs(0, 0, 0, 50, 0); showValue(kRowVdi, "Half Down"); break;
    case 23: setOutputs(0, 0, 0, 0, 0); showValue(kRowVdi, "Level"); break;
    case 24: tested(kRowVdi, kRowVdiValid); break;
    case 25: setOutputs(0, 0, 0, 0, 1); showValue(kRowVdiValid, "Flagged"); break;
    case 26: setOutputs(0, 0, 0, 0, 0); showValue(kRowVdiValid, "Not Flagged"); break;
    // Leaves the indicators flagged and the to/from display OFF before the lamp test.
    case 27: setOutputs(0, 1, 2, 0, 1); tested(kRowVdiValid, kRowLamps); break;
    // The lamps go on and off three times, two seconds each.
    case 28: case 30: case 32:
      stopOutputs();
      StartupOutputA(1);
      showValue(kRowLamps, "ON");
      break;
    case 29: case 31: case 33:
      StartupOutputA(0);
      showValue(kRowLamps, "OFF");
      break;
    case 34: tested(kRowLamps, kStartuDbRow); break;
    // Reached after the last test step and also directly when the test is skipped, hence the step
    // is set here and not relied upon.
    default:  // the database step
      d.step = kStartuDbStep;
      d.row = kStartuDbRow;
      blankSoftKey(4);
      outputsAtRest();
      databaseStep();
      break;
  }
}

void stepTimer() {
  // The first timeout belongs to the owner page. It leads to the position page, and the test
  // proper begins when this state is entered again after the fuel page.
  if (d.firstPage) {
    d.firstPage = 0;
    sendToSelf(STARTU_SIG_NEXT_PAGE);
    d.state = STARTU_ST_POSITION;
    return;
  }
  if (d.step > kStartuDbStep) {
    endStartup(KEY_MAP);
    return;
  }
  if (d.step == kStartuDbStep) {
    databaseStep();
    return;
  }
  if (d.skip) {
    // Rows before the current one keep their "Tested"; the current one and those up to the lamps
    // are marked as skipped.
    for (int r = d.row; r <= kRowLamps; ++r) copyText(d.value[r], "Skipped");
    d.skip = 0;
    performStep(kStartuDbStep);
    return;
  }
  ++d.step;
  performStep(d.step);
}

// Keys that name a page to open after start-up; endStartup passes them on, while other keys lead
// to the map.
bool opensPage(uint8_t key) {
  return key == KEY_XPDR || key == KEY_COM || key == KEY_VOR || (key >= KEY_DTO && key <= KEY_MAP) ||
         key == KEY_MSG || key == KEY_PROC || (key >= KEY_FPL && key <= KEY_TFC);
}

void testKey(uint8_t key) {
  // COM ends start-up at once, even on the owner page, where other keys are ignored.
  if (key == KEY_COM) {
    endStartup(KEY_COM);
    return;
  }
  if (d.firstPage) return;
  // Skipping applies only between the first test step and the database step. The flag is acted on
  // by stepTimer, which the timer of 0 calls.
  if (key == KEY_BACK && d.step >= 1 && d.step < kStartuDbStep && !d.skip) {
    d.skip = 1;
    blankSoftKey(4);
    stopOutputs();
    timerStart(STARTU_SIG_T_STEP, 0);
    return;
  }
  if (key == KEY_CLR && d.step == kStartuDbStep && d.invalidShown && !d.clrAck) {
    d.clrAck = 1;
    // The user has acknowledged the bad database on this page, so alerts about it are dropped and
    // not repeated at the end.
    d.notCurrentPending = 0;
    d.integrityPending = 0;
    databaseStep();
    return;
  }
  if (!d.datesShown) return;
  if (key == KEY_CLR) {
    d.clrAck = 1;
    if (d.regionsShown) endStartup(KEY_MAP);
    else timerStart(STARTU_SIG_T_STEP, 0);
    return;
  }
  // Before the regions page a key merely brings the next database step forward. If the database is
  // not current, that step still insists on CLR.
  if (d.regionsShown) endStartup(opensPage(key) ? key : uint8_t{KEY_MAP});
  else timerStart(STARTU_SIG_T_STEP, 0);
}

// ------------------------------------------------------------------ position page keys

void leavePositionPage() {
  if (d.softKey1) blankSoftKey(1);
  d.softKey1 = 0;
  // Both timers are stopped so that neither expires on the fuel page, which is driven by keys
  // alone.
  timerStop(STARTU_SIG_T_STEP);
  timerStop(STARTU_SIG_T_POSITION);
  sendToSelf(STARTU_SIG_NEXT_PAGE);
  d.state = STARTU_ST_FUEL;
}

void changeField(uint8_t key) {
  // Direction comes from CW or CCW; the keys ending in 5 take the larger step.
  const int sign = key == KEY_SMALL_CW || key == KEY_SMALL_CW5 ? 1 : -1;
  const bool large = key == KEY_SMALL_CCW5 || key == KEY_SMALL_CW5;
  int32_t& f = d.entry[d.cursor];
  // Values wrap within their own field without carrying: 58 minutes plus 5 gives 3, and the
  // degrees stay as they were.
  auto step = [&](int modulo, int largeStep) { f = wrap(f + sign * (large ? largeStep : 1), modulo); };
  switch (d.cursor) {
    case FLD_LAT_DEG: step(90, 5); break;
    case FLD_LAT_MIN: step(60, 5); break;
    case FLD_LON_DEG: step(180, 5); break;
    case FLD_LON_MIN: step(60, 5); break;
    case FLD_HOURS: step(24, 3); break;
    case FLD_MINUTES: step(60, 5); break;
    case FLD_LAT_NS: case FLD_LON_EW: case FLD_RESET: f = !f; break;
    case FLD_DAY: {
      const int days = daysInMonth(d.entry[FLD_MONTH], d.entry[FLD_YEAR]);
      // Days count from 1, so they are shifted to 0 for the wrap and back: day 1 minus 1 becomes
      // the last day of the month.
      f = wrap(f - 1 + sign * (large ? 3 : 1), days) + 1;
      break;
    }
    case FLD_MONTH: f = wrap(f - 1 + sign * (large ? 3 : 1), 12) + 1; break;
    // The year stops at 2000 and 2099 instead of wrapping, and moves by one for both step sizes.
    case FLD_YEAR: f = f + sign < 2000 ? 2000 : f + sign > 2099 ? 2099 : f + sign; break;
    default: break;
  }
  const int days = daysInMonth(d.entry[FLD_MONTH], d.entry[FLD_YEAR]);
  // A new month or year can be shorter than the day: 31 January moved to February 2023 becomes 28.
  if (d.entry[FLD_DAY] > days) d.entry[FLD_DAY] = days;
}

void entryKey(uint8_t key) {
  // While the reset question is up, only CLR and ENTER count. CLR returns to the entry with its
  // values kept.
  if (d.confirm) {
    if (key == KEY_CLR) {
      d.confirm = 0;
      drawPositionPage();
      return;
    }
    if (key != KEY_ENTER) return;
  }
  switch (key) {
    case KEY_LARGE_CW: case KEY_LARGE_CW5: d.cursor = (d.cursor + 1) % FLD_COUNT; break;
    case KEY_LARGE_CCW: case KEY_LARGE_CCW5: d.cursor = (d.cursor + FLD_COUNT - 1) % FLD_COUNT; break;
    case KEY_SMALL_CCW: case KEY_SMALL_CW: case KEY_SMALL_CCW5: case KEY_SMALL_CW5: changeField(key); break;
    case KEY_ENTER: {
      // The first ENTER with Reset on Yes only raises the question; the redraw below shows it
      // through drawOverlay. The second ENTER finds d.confirm set and goes on to accept.
      if (d.entry[FLD_RESET] && !d.confirm) {
        d.confirm = 1;
        break;
      }
      rt::RtcWriteDateTime(entryDateTime());
      d.accepted = 1;
      // The entered position goes to the receiver only after a confirmed reset; a plain ENTER sets
      // just the clock.
      if (d.confirm) {
        timerStart(STARTU_SIG_T_GPS_INIT, kGpsInitDelayMs);
        if (GpsSetMode) GpsSetMode(3);
        d.resetRequested = 1;
      }
      d.editing = 0;
      d.confirm = 0;
      d.entry[FLD_RESET] = 0;
      leavePositionPage();
      return;
    }
    default: return;
  }
  drawPositionPage();
}

void positionKey(uint8_t key) {
  // Tested ahead of editing, so COM also abandons an entry in progress.
  if (key == KEY_COM) {
    endStartup(KEY_COM);
    return;
  }
  if (d.editing) {
    entryKey(key);
    return;
  }
  if (key == KEY_EXEC || key == KEY_ENTER) {
    leavePositionPage();
  } else if (key == KEY_EDIT) {
    // With both timers off, the page neither times out nor refreshes the fields during the entry.
    timerStop(STARTU_SIG_T_STEP);
    timerStop(STARTU_SIG_T_POSITION);
    if (d.softKey1) blankSoftKey(1);
    d.softKey1 = 0;
    d.editing = 1;
    d.cursor = 0;
    drawPositionPage();
  }
}

// Sends the entered position, date, time and height to the receiver.
void gpsInitialise() {
  // A degree is 3600000 units and a minute 60000: 22 degrees 30 minutes south is 79200000 +
  // 1800000, sent as -81000000. The largest longitude, 179 degrees 59 minutes, still fits 32 bits.
  int32_t lat = d.entry[FLD_LAT_DEG] * 3600000 + d.entry[FLD_LAT_MIN] * 60000;
  int32_t lon = d.entry[FLD_LON_DEG] * 3600000 + d.entry[FLD_LON_MIN] * 60000;
  if (d.entry[FLD_LAT_NS]) lat = -lat;
  if (d.entry[FLD_LON_EW]) lon = -lon;
  // In operating mode 2 nothing is sent to the receiver, yet the flags below are updated as if it
  // had been.
  if (!readItem(rt::CD_UI_MODE) || rdU32(d.operatingMode, 0) != 2) {
    if (GpsSetInitLat) GpsSetInitLat(lat);
    if (GpsSetInitLon) GpsSetInitLon(lon);
    if (GpsSetDate)
      GpsSetDate(static_cast<uint16_t>(d.entry[FLD_YEAR]), static_cast<uint8_t>(d.entry[FLD_MONTH]),
                 static_cast<uint8_t>(d.entry[FLD_DAY]));
    if (GpsSetTime) GpsSetTime(static_cast<uint8_t>(d.entry[FLD_HOURS]), static_cast<uint8_t>(d.entry[FLD_MINUTES]), 0);
    // The own baro-corrected altitude in feet; the receiver takes centimetres.
    float feet = readItem(rt::CD_ALTITUDE) ? d.altitude.f32(rt::AltitudeData::kOwnBaroAltFt) : 0.0f;
    // Rounding a NaN or an infinity to an integer has no defined value, so the height falls back
    // to 0. A height of 1000 feet goes out as 30480.
    if (!std::isfinite(feet)) feet = 0.0f;
    if (GpsSetInitHeight) GpsSetInitHeight(static_cast<int32_t>(std::lround(feet * 30.48)));
  }
  d.positionSent = 1;
  d.resetRequested = 0;
  d.editing = 0;
}

// ------------------------------------------------------------------ redraws

void redrawCurrent() {
  switch (d.page) {
    case STARTU_PAGE_OWNER: drawOwnerPage(); break;
    case STARTU_PAGE_TEST: drawTestPage(); break;
    case STARTU_PAGE_DATES: drawDatesPage(); break;
    case STARTU_PAGE_REGIONS: drawRegionsPage(); break;
    case STARTU_PAGE_POSITION: drawPositionPage(); break;
    case STARTU_PAGE_FUEL: drawFuelPage(); break;
    case STARTU_PAGE_NONE:
      gfx::CtxClear(d.ctx, kBlack);
      present();
      break;
  }
}

void overlaySignal(uint32_t n) {
  switch (d.state) {
    case STARTU_ST_DONE:
      if (n == STARTU_SIG_OVERLAY_ON) {
        // The context is hidden once start-up is over and is brought back only for the time of the
        // overlay.
        gfx::CtxShow(d.ctx);
        gfx::CtxClear(d.ctx, 0);
        present();
      } else {
        gfx::CtxHide(d.ctx);
      }
      break;
    case STARTU_ST_POSITION:
      if (n == STARTU_SIG_OVERLAY_ON) {
        // The page must not time out beneath an overlay. Afterwards both timers begin again with
        // their full times, unless an entry is in progress.
        timerStop(STARTU_SIG_T_STEP);
        timerStop(STARTU_SIG_T_POSITION);
      } else if (!d.editing) {
        timerStart(STARTU_SIG_T_POSITION, kPositionPageMs);
        timerStart(STARTU_SIG_T_STEP, kPositionTickMs);
      }
      drawPositionPage();
      break;
    default:
      redrawCurrent();
      break;
  }
}

// ------------------------------------------------------------------ signals of every state

bool commonSignal(const uint8_t* s) {
  switch (rt::sigNumber(s)) {
    case STARTU_SIG_POWER_DOWN:
      d.seconds = s[10];
      d.countdown = 1;
      sendToSelf(STARTU_SIG_OVERLAY_ON);
      return true;
    case STARTU_SIG_POWER_DOWN_END:
      // One end signal takes down both the countdown and a notice.
      d.countdown = 0;
      d.noticeUp = 0;
      sendToSelf(STARTU_SIG_OVERLAY_OFF);
      return true;
    case STARTU_SIG_NOTICE:
      for (int i = 0; i < 3; ++i) {
        std::memcpy(d.notice[i], s + 10 + 42 * i, kStartuText);
        // Texts lie 42 bytes apart in the signal and need not be terminated, so the last byte is
        // set here.
        d.notice[i][kStartuText - 1] = 0;
      }
      d.noticeUp = 1;
      sendToSelf(STARTU_SIG_OVERLAY_ON);
      return true;
    case STARTU_SIG_DB_READY:
      d.dbValid = rdU32(s, 10) != 0;
      // Does not advance the sequence itself; databaseStep finds the flag at its next poll.
      d.dbReceived = 1;
      readItem(rt::CD_DATABASE);
      // A start-up ended before the database reported (COM key) still hears of its dates.
      if (!d.starting && d.state == STARTU_ST_DONE) {
        judgeDatabaseDates();
        postNotCurrent();
      }
      return true;
    case STARTU_SIG_DB_NOT_CURRENT:
      for (int i = 0; i < 2; ++i) {
        std::memcpy(d.alertText[i], s + 10 + 42 * i, kStartuText);
        d.alertText[i][kStartuText - 1] = 0;
      }
      // During start-up the alert waits for endStartup, since the start-up pages have the screen.
      if (d.starting)
        d.notCurrentPending = 1;
      else
        MsgPostSend(rt::SLOT_DB_NOT_CURRENT, MSG_KIND_POPUP, MSG_SET_UNTIL_SEEN, d.alertText[0], d.alertText[1], "",
                    proc.self);
      return true;
    case STARTU_SIG_DB_INTEGRITY:
      if (d.starting)
        d.integrityPending = 1;
      else
        MsgPostSend(rt::SLOT_DB_INTEGRITY, MSG_KIND_POPUP, MSG_SET, "", "", "", proc.self);
      return true;
    case STARTU_SIG_T_GPS_INIT:
      // Handled for all states because the timer may expire on the fuel page, in the test or after
      // the end.
      gpsInitialise();
      return true;
    default:
      return false;
  }
}

bool payloadHolds(const uint8_t* s, uint32_t bytes) { return rt::g2s_size(s) >= rt::kSignalHeader + bytes; }

// The least payload each signal must carry before its bytes are read. It has to be kept in step
// with what commonSignal and the key handlers read.
uint32_t payloadNeeded(uint32_t n) {
  switch (n) {
    case STARTU_SIG_POWER_DOWN: case STARTU_SIG_KEY: return 1;
    case STARTU_SIG_NOTICE: return 3 * 42;
    case STARTU_SIG_DB_READY: return 4;
    case STARTU_SIG_DB_NOT_CURRENT: return 2 * 42;
    default: return 0;
  }
}

void start() {
  d.ctx = gfx::CtxGet(gfx::CTX_STARTUP);
  gfx::CtxShow(d.ctx);
  gfx::CtxClear(d.ctx, kBlack);
  d.style = gfx::TextStyle{};
  d.style.font = 2;
  d.style.colour = kWhite;
  // Needed by the owner page below, so font and line height are set before anything is drawn.
  d.lineHeight = gfx::FontHeight(&d.style) + 1;
  subscribe();
  for (int r = 0; r < kStartuRows; ++r) copyText(d.label[r], kRowLabels[r]);
  drawOwnerPage();
  uint8_t use = d.cdiSelectUse;
  // Returns 0 on success; otherwise the value from clearData, 1, stays in force and the CDI Select
  // row is tested.
  if (rt::E2PromRead(&use, rt::CDI_SELECT_USE) == 0) d.cdiSelectUse = use;
  timerStart(STARTU_SIG_T_STEP, kOwnerPageMs);
  // The owner page belongs to the test state; d.firstPage tells it apart from the test.
  d.state = STARTU_ST_TEST;
}

rt::Outcome transition(rt::SdlProcess&, uint8_t* s) {
  const uint32_t n = rt::sigNumber(s);
  // Comes before any payload access, so a signal that is too short is discarded instead of being
  // read past its end.
  if (!payloadHolds(s, payloadNeeded(n))) return rt::Outcome::Discarded;
  if (d.state != STARTU_ST_CREATED && commonSignal(s)) return rt::Outcome::Consumed;
  // Keys on the position and fuel pages are swallowed while an overlay covers them.
  const bool overlayUp = d.countdown || d.noticeUp;
  switch (d.state) {
    case STARTU_ST_CREATED:
      if (n != STARTU_SIG_START) return rt::Outcome::Discarded;
      start();
      return rt::Outcome::Consumed;
    case STARTU_ST_TEST:
      switch (n) {
        case STARTU_SIG_KEY: d.key = s[10]; testKey(d.key); return rt::Outcome::Consumed;
        case STARTU_SIG_T_STEP: stepTimer(); return rt::Outcome::Consumed;
        case STARTU_SIG_T_OUTPUT:
          // The timer renews itself, which keeps the outputs going until stopOutputs cancels it.
          timerStart(STARTU_SIG_T_OUTPUT, kOutputMs);
          sendIndicatorOutputs(false);
          return rt::Outcome::Consumed;
        case STARTU_SIG_OVERLAY_ON: case STARTU_SIG_OVERLAY_OFF: overlaySignal(n); return rt::Outcome::Consumed;
        case STARTU_SIG_NEXT_PAGE: return rt::Outcome::Consumed;
        default: return rt::Outcome::Discarded;
      }
    case STARTU_ST_POSITION:
      switch (n) {
        case STARTU_SIG_KEY:
          d.key = s[10];
          if (!overlayUp) positionKey(d.key);
          return rt::Outcome::Consumed;
        case STARTU_SIG_NEXT_PAGE:
          if (!d.entryFilled) fillEntry();
          timerStart(STARTU_SIG_T_POSITION, kPositionPageMs);
          timerStart(STARTU_SIG_T_STEP, kPositionTickMs);
          // Draws at once, so the page does not wait for its first tick.
          positionTick();
          return rt::Outcome::Consumed;
        case STARTU_SIG_T_STEP:
          timerStart(STARTU_SIG_T_STEP, kPositionTickMs);
          positionTick();
          return rt::Outcome::Consumed;
        case STARTU_SIG_T_POSITION: leavePositionPage(); return rt::Outcome::Consumed;
        case STARTU_SIG_OVERLAY_ON: case STARTU_SIG_OVERLAY_OFF: overlaySignal(n); return rt::Outcome::Consumed;
        default: return rt::Outcome::Discarded;
      }
    case STARTU_ST_FUEL:
      switch (n) {
        case STARTU_SIG_KEY:
          d.key = s[10];
          if (overlayUp) return rt::Outcome::Consumed;
          if (d.key == KEY_COM) endStartup(KEY_COM);
          else fuelKey(d.key);
          return rt::Outcome::Consumed;
        case STARTU_SIG_NEXT_PAGE: fuelPageStart(); return rt::Outcome::Consumed;
        case STARTU_SIG_OVERLAY_ON: case STARTU_SIG_OVERLAY_OFF: overlaySignal(n); return rt::Outcome::Consumed;
        default: return rt::Outcome::Discarded;
      }
    case STARTU_ST_DONE:
      if (n == STARTU_SIG_OVERLAY_ON || n == STARTU_SIG_OVERLAY_OFF) {
        overlaySignal(n);
        return rt::Outcome::Consumed;
      }
      return rt::Outcome::Discarded;
    default:
      return rt::Outcome::Discarded;
  }
}

// At each start: state 5, no timers, empty texts and copies, the owner page first.
void clearData() {
  // Assigns in place, so the addresses registered by subscribe stay the same across a restart.
  d = StartuData{};
  d.state = STARTU_ST_CREATED;
  copyText(d.value[kStartuDbRow], " ");
  d.firstPage = 1;
  d.lampRow = 1;
  d.cdiSelectUse = 1;
  // Makes database alerts wait until endStartup clears it.
  d.starting = 1;
}

}  // namespace

// The handlers must be in place before the process is created, since proc is handed over as a
// whole.
void StartuProcCreate() {
  proc.name = "startu";
  proc.type = kStartuProcType;
  proc.transition = transition;
  proc.clearData = clearData;
  rt::sdlProcessCreate(proc, kTimerSignals);
}

void StartuProcMain() { rt::sdlProcessMain(proc); }

// Puts process and data back to their initial values without cancelling timers; the hooks are left
// alone.
void StartuProcReset() {
  proc = rt::SdlProcess{};
  d = StartuData{};
}

const StartuData& StartuProcState() { return d; }

}  // namespace ui
