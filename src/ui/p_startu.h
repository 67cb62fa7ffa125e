// The start-up process: owns the screen from power-on until the unit is ready. It shows the
// owner page, the position page with the Master GPS Reset entry, the fuel-on-board page, the
// indicator self test and the database validity pages (context 37, 220 x 219 at 100, 0); it sets
// the GPS receiver's position and time when the pilot asks for it, hands the fuel on board to the
// fuel process, posts the database alerts to the message process and, with signal 41, tells the
// other processes that start-up is over and which key ended it. Afterwards it only shows the
// power-down countdown and service notices.
//
// Process type 1, ProcessId 0x10000 + instance, queue 11, task and lock "startu".
#pragma once

#include <cstdint>

#include "graphics/context.h"
#include "graphics/text.h"
#include "runtime/altitude_data.h"
#include "runtime/gps_data.h"
#include "runtime/sdl.h"
#include "runtime/signal_ids.h"

namespace ui {

constexpr uint32_t kStartuProcType = 1;
// Common data reader number of the process (items 0, 7, 12, 14, 17 and 20).
constexpr uint32_t kStartuReader = 25;

// ------------------------------------------------------------------ signals
enum StartuSignal : uint32_t {
  STARTU_SIG_START = 1,
  STARTU_SIG_CDI_TEST = 7,         // to cdi and gamaef: i32 CDI, u32 nav flag, u8 to/from (19 bytes)
  STARTU_SIG_VDI_TEST = 8,         // to cdi and gamaef: i32 VDI, u32 VDI flag (18 bytes)
  STARTU_SIG_DONE = 41,            // start-up over: u8 key (11 bytes)
  STARTU_SIG_KEY = 47,             // KeyMessage: u8 key
  STARTU_SIG_POWER_DOWN = 74,      // u8 seconds left
  STARTU_SIG_POWER_DOWN_END = 75,  // countdown and notice gone
  STARTU_SIG_NOTICE = 82,          // three char[42] lines at 10, 52, 94
  STARTU_SIG_NEXT_PAGE = 104,      // to itself
  STARTU_SIG_OVERLAY_ON = 105,     // to itself: draw the overlay
  STARTU_SIG_OVERLAY_OFF = 106,    // to itself: remove the overlay
  STARTU_SIG_DB_NOT_CURRENT = 107, // two char[42] dates at 10 and 52
  STARTU_SIG_DB_INTEGRITY = 108,
  STARTU_SIG_T_STEP = 109,         // page and self-test step timer
  STARTU_SIG_T_POSITION = 110,     // position page time-out
  STARTU_SIG_T_OUTPUT = 111,       // indicator outputs every 200 ms
  STARTU_SIG_T_GPS_INIT = 112,     // GPS initialisation after a Master GPS Reset
};
// Taken from runtime/signal_ids.h.
using rt::STARTU_SIG_DB_READY;

// Process states.
enum StartuState : int {
  STARTU_ST_TEST = 1,      // owner page, self test, database pages
  STARTU_ST_POSITION = 2,  // position page and Master GPS Reset entry
  STARTU_ST_FUEL = 3,      // fuel-on-board page
  STARTU_ST_DONE = 4,      // start-up over: power-down overlay only
  STARTU_ST_CREATED = 5,
};

// What the context shows (for redraws).
enum StartuPage : int {
  STARTU_PAGE_NONE = 0,
  STARTU_PAGE_OWNER,
  STARTU_PAGE_TEST,
  STARTU_PAGE_DATES,
  STARTU_PAGE_REGIONS,
  STARTU_PAGE_POSITION,
  STARTU_PAGE_FUEL,
};

// Fields of the Master GPS Reset entry.
enum StartuField : int {
  FLD_LAT_DEG = 0, FLD_LAT_MIN, FLD_LAT_NS, FLD_LON_DEG, FLD_LON_MIN, FLD_LON_EW,
  FLD_DAY, FLD_MONTH, FLD_YEAR, FLD_HOURS, FLD_MINUTES, FLD_RESET, FLD_COUNT
};

constexpr int kStartuText = 42;  // 41 characters and a NUL
constexpr int kStartuRows = 9;   // self-test rows 0..6, "DB:" 7, 8 blank
constexpr int kStartuDbRow = 7;
constexpr int kStartuLastTestStep = 34;
constexpr int kStartuDbStep = 35;

// The record of the process (one instance).
struct StartuData {
  int state;
  StartuPage page;
  uint8_t key;
  gfx::TextStyle style;
  int lineHeight;
  // Self test.
  uint8_t step;  // 0 before the first, 1..34 test steps, 35 database, 36 done
  uint8_t row;   // current row 0..7
  char label[kStartuRows][kStartuText];
  char value[kStartuRows][kStartuText];
  int32_t cdiDeflection;
  uint32_t navFlag;
  uint8_t toFrom;  // 0 TO, 1 FROM, 2 OFF
  int32_t vdiDeflection;
  uint32_t vdiFlag;
  uint32_t skip;
  uint32_t outputsRunning;  // timer 111 runs
  uint8_t cdiSelectUse;
  uint32_t firstPage;
  uint32_t lampRow;
  // Position page and Master GPS Reset entry.
  int32_t entry[FLD_COUNT];
  uint32_t entryFilled;  // the fields hold a position, date and time
  int cursor;
  uint32_t editing, confirm, resetRequested, accepted, positionSent;
  uint8_t softKey1;  // key of soft key 1 on the position page (0 none)
  // Fuel page.
  float fuel, full, density, unitFactor;
  char fuelUnit[8];
  uint32_t fuelOnFull;  // cursor on "FULL" (1) or on the amount (0)
  int32_t fuelAmount;
  // Database.
  uint32_t dbReceived, dbValid, datesShown, regionsShown, invalidShown, clrAck, notCurrent;
  uint32_t datesJudged;  // the loaded database's dates were held against the clock
  // Power-down countdown and notice.
  uint8_t seconds;
  uint32_t countdown;
  char notice[3][kStartuText];
  uint32_t noticeUp;
  // Database alerts.
  char alertText[2][kStartuText];
  uint32_t notCurrentPending, integrityPending;
  uint32_t starting;  // 1 until start-up ends
  // Copies of common data.
  rt::GpsData gps;
  uint8_t database[53];
  rt::AltitudeData altitude;
  uint8_t sysMode[36];
  uint8_t fuelAir[128];
  uint8_t operatingMode[4];
  gfx::DrawContext* ctx;
};

// ------------------------------------------------------------------ the process
void StartuProcCreate();
[[noreturn]] void StartuProcMain();
// Power-on state of the process record (the hooks below keep their values).
void StartuProcReset();
const StartuData& StartuProcState();

// ------------------------------------------------------------------ hooks
// Commands to the GPS receiver, filled in by the navigation subsystem; null until it exists (the
// commands are then not sent).
extern void (*GpsSetMode)(uint8_t mode);
extern void (*GpsSetInitLat)(int32_t milliarcseconds);
extern void (*GpsSetInitLon)(int32_t milliarcseconds);
extern void (*GpsSetDate)(uint16_t year, uint8_t month, uint8_t day);
extern void (*GpsSetTime)(uint8_t hours, uint8_t minutes, uint8_t seconds);
extern void (*GpsSetInitHeight)(int32_t centimetres);

// One database slot as the effective-dates page lists it.
struct StartuDbDates {
  enum Status : uint8_t { MISSING = 0, NOT_AVAILABLE = 1, PRESENT = 2 };
  uint8_t status = NOT_AVAILABLE;
  uint8_t revision = 0;  // 0: not known
  uint16_t startYear = 0;
  uint8_t startMonth = 0, startDay = 0;
  uint16_t endYear = 0;
  uint8_t endMonth = 0, endDay = 0;
  uint8_t loaded = 0;   // the database in use
  uint8_t current = 0;  // today lies within its dates
};
// Fills the slot `database` (0 A, 1 B); null until the database subsystem exists, when slot A is
// taken from the database information item (revision, dates; current by the clock's date) and
// slot B is "Not Available".
extern void (*StartuDbDatesHook)(int database, StartuDbDates* out);
// The name of region 0..15 (at most size - 1 characters) and whether it is to be listed (its bit
// is set in both the region's mask and the database's); null lists no region.
extern int (*StartuDbRegionHook)(int region, char* name, int size);

}  // namespace ui
