// The unit's settings store: 67 numbered elements (settings, calibrations, counters, histories),
// each with a fixed size and a RAM image, copied in and out whole by number.
//
// Backing store: the host's settings profile, section "Settings". The elements that persist are
// one value per field: a plain element is one integer (or text) under its enumeration name, a
// grouped element one key per field ("MAP2RangeIndex", "RND_1_3", "SysModeTypebaro" ...). A
// missing value gives the element's start value. The other elements start from fixed values at
// every start. A write is stored at once.
//
// The system configuration's floats (fuel amounts, minimum brightness) are stored as the
// shortest decimal text that reads back as the same float; a whole number, as older files hold,
// reads as it is. Each stored field takes the values of its stored form: a field of 1, 2 or 4
// bytes its unsigned or signed values, a map display field its bits unsigned, the system
// configuration's bytes and words unsigned, its floats -2^31 to 2^31, its baro (hundredths of
// inHg) -2^24 to 2^24, so that a value loaded, stored and loaded again is the same. A stored
// value that is not a number of its kind or lies outside that range gives the field's start
// value, and is reported once, with its key and value, through the warning hook (stderr by
// default).
#pragma once

#include <cstddef>
#include <cstdint>

namespace rt {

class Profile;

constexpr int kE2Elements = 67;
// Size of the device image that every element (each followed by one spare byte) must fit in.
constexpr int kE2DeviceSize = 8176;
// Status of an operation on an element number outside 0..66.
constexpr int E2_BAD_ELEMENT = 5;
// Profile section of the stored elements.
inline constexpr const char* kE2ProfileSection = "Settings";

enum E2Element : int {
  BOOT_MODE = 0,
  NON_AIRBORNE_BOOT_MODE = 1,
  MODEL_ID = 2,
  SERIAL_NUMBER = 3,
  POWERUP_COUNT = 4,
  POWERUP_TIME = 5,
  INDICATOR_TYPE = 6,
  RESOLVER_CAL_UNUSED = 7,
  SQUELCH_LVL_UNUSED = 8,
  MIC_GAIN_UNUSED = 9,
  CDI_CAL = 10,
  VDI_CAL = 11,
  BARO_CORR = 12,
  BARO_LOW_CAL = 13,
  BARO_MID_CAL = 14,
  BARO_HIGH_CAL = 15,
  ARINC_PORTS = 16,
  SERIAL_PORTS = 17,
  GPS_OFFSET = 18,
  FADC_BARO = 19,
  CDI_SELECT_USE = 20,
  ARINC_INPUT_SDI = 21,
  GND_MAINT_PAD = 22,
  POWERUP_HISTORY = 23,
  ERROR_HISTORY_HEADER = 24,
  ERROR_HISTORY_RECORD0 = 25,
  ERROR_HISTORY_RECORD1 = 26,
  ERROR_HISTORY_RECORD2 = 27,
  ERROR_HISTORY_RECORD3 = 28,
  ERROR_HISTORY_RECORD4 = 29,
  ERROR_HISTORY_RECORD5 = 30,
  ERROR_HISTORY_RECORD6 = 31,
  ERROR_HISTORY_RECORD7 = 32,
  ERROR_HISTORY_RECORD8 = 33,
  ERROR_HISTORY_RECORD9 = 34,
  OWNERS_NAME_UNUSED = 35,
  NRST_LMTS_UNUSED = 36,
  VOLUMES = 37,
  COM_RECENT_LIST = 38,
  NAV_RECENT_LIST = 39,
  MAP_PAGE_SETTINGS = 40,
  RADIO_NAV_DATA_SETTINGS = 41,
  XPDR_SQUAWK = 42,
  XPDR_AUTO = 43,
  AMA_VOLUME = 44,
  WX_AVAILABLE = 45,
  RECORD_GAIN = 46,
  SINGLE_ENGINE = 47,
  GS_THRESHOLD = 48,
  TRIP_DATA = 49,
  BACKLIGHT_FL = 50,
  FUEL_REMAIN = 51,
  SYSTEM_CONFIG = 52,
  RWY_LIMITS = 53,
  OWNERS_NAME = 54,
  USER_WPT_TIMESTAMP = 55,
  USER_WPT_TRANSFER = 56,
  FLIGHT_PLAN_TIMESTAMP = 57,
  FLIGHT_PLAN_TRANSFER = 58,
  XLINK_STATUS = 59,
  FUEL_USED = 60,
  NAV_PAGE_SETTINGS = 61,
  RADIO_NAV_DATA_SUPPLEMENT = 62,
  NAV_SETTINGS = 63,
  MAX_CDI_FSD = 64,
  AUTOSWITCH_CDI = 65,
  ENABLE_WAAS = 66,
};

// Layout of a map display block (four in MAP_PAGE_SETTINGS, one in NAV_PAGE_SETTINGS): u32
// track-history length, u32 display-state word, u32 not stored (zero after load).
constexpr int kMapBlockSize = 12;
constexpr int kMapBlocks = 4;

// Loads every element from `profile` (not owned; null: nothing persists, every element starts
// from its start value) and registers the "eeprom" console command. Returns 0.
int E2PromInit(Profile* profile);
// Fills one row of the table; numbers outside 0..66 are ignored.
void E2PromDefine(int number, const char* name, uint16_t size, uint8_t* data, uint32_t userSetup);
// Copies element `element` into `buffer`, which must hold E2PromSize(element) bytes. Returns the
// element's status (0 good); E2_BAD_ELEMENT (nothing copied) for a number outside 0..66, a null
// buffer or before E2PromInit.
int E2PromRead(void* buffer, int element);
// Copies `buffer` into the element and stores it at once (e2ElementSave, then the profile is made
// durable). Returns the store's status, or E2_BAD_ELEMENT as for E2PromRead.
int E2PromWrite(const void* buffer, int element);
// Stores every element marked changed and makes the profile durable.
void E2PromFlush();
// The profile transfer of one element into / out of `data` (E2PromSize(element) bytes): 0, or
// E2_BAD_ELEMENT for a number outside 0..66 or a null `data`. A missing value loads its start
// value; an element that does not persist loads its start value and saves nothing.
int e2ElementLoad(int element, void* data);
int e2ElementSave(int element, const void* data);
// The end of start-up: posts the configuration messages for elements whose load failed.
void E2PromStartupComplete();

// Row information: 0 / nullptr for a number outside 0..66 or before E2PromInit.
int E2PromSize(int element);
int E2PromAddress(int element);
const char* E2PromName(int element);
int E2PromUserSetup(int element);
// The start value of an element (what a load without a stored value gives). `out` holds
// E2PromSize(element) bytes. False for a number outside 0..66.
bool E2PromStartValue(int element, uint8_t* out);

// Configuration flags raised by the restore step of E2PromInit.
enum E2ConfigFlag : uint32_t { E2_CONFIG_FAILURE = 1, E2_CONFIG_CORRUPT = 2, E2_CONFIG_ERROR = 4 };
uint32_t E2PromConfigFlags();

// The "eeprom" console command: runs the parameters in `line` (e.g. "VIEW 42") and writes the
// answer into `out` (always terminated when outSize > 0).
void E2PromConsole(const char* line, char* out, std::size_t outSize);

// Where messages about bad stored values go (each text once per power-on; a line without a
// newline). Null restores the default, which prints to stderr.
using E2PromWarningHook = void (*)(const char* text);
void E2PromSetWarningHook(E2PromWarningHook hook);

// For tests: consulted by e2ElementLoad with the element's number before anything is read; a
// status other than 0 makes the load fail with it, as a failing device would (null: loads work).
using E2PromLoadFaultHook = int (*)(int element);
void E2PromSetLoadFaultHook(E2PromLoadFaultHook hook);

// Back to the state at power-on: no table, no profile, images zero, no flags.
void E2PromReset();

}  // namespace rt
