#include "runtime/e2prom.h"
#include "runtime/e2prom_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "runtime/os.h"
#include "runtime/port/fs_port.h"
#include "runtime/port/hw.h"
#include "runtime/port/profile.h"
#include "runtime/radio_freq.h"
#include "runtime/sdl.h"
#include "runtime/signal_ids.h"

namespace rt {

namespace {

// ------------------------------------------------------------------------------ element table

// How an element reaches the profile.
enum class Store {
  None,         // not stored: fixed start value at every start
  Int,          // one integer under the enumeration name
  IntLoadOnly,  // as Int, but never saved
  Text,         // one text under the enumeration name
  MapBlocks,    // map display blocks, one key per field ("MAP0".."MAP3" or "NAV" + field)
  Words,        // u32 words, "RND_r_c" or "RND_SUP_c"
  Bytes,        // one byte per key, the name followed by the byte's index
  SysConfig,    // system configuration, "SysModeType" + field
};

struct ElementDef {
  const char* name;
  uint16_t size;
  uint8_t userSetup;
  Store store;
};

constexpr ElementDef kDefs[kE2Elements] = {
    {"BOOT_MODE", 1, 0, Store::Int},
    {"NON_AIRBORNE_BOOT_MODE", 1, 0, Store::Int},
    {"MODEL_ID", 2, 0, Store::Int},
    {"SERIAL_NUMBER", 10, 0, Store::Text},
    {"POWERUP_COUNT", 4, 0, Store::Int},
    {"POWERUP_TIME", 4, 0, Store::Int},
    {"INDICATOR_TYPE", 1, 0, Store::Int},
    {"RESOLVER_CAL_UNUSED", 1, 0, Store::Int},
    {"SQUELCH_LVL_UNUSED", 1, 0, Store::Int},
    {"MIC_GAIN_UNUSED", 1, 0, Store::Int},
    {"CDI_CAL", 1, 0, Store::Int},
    {"VDI_CAL", 1, 0, Store::Int},
    {"BARO_CORR", 4, 0, Store::Int},
    {"BARO_LOW_CAL", 2, 0, Store::Int},
    {"BARO_MID_CAL", 2, 0, Store::Int},
    {"BARO_HIGH_CAL", 2, 0, Store::Int},
    {"ARINC_PORTS", 20, 0, Store::None},
    {"SERIAL_PORTS", 32, 0, Store::None},
    {"GPS_OFFSET", 1, 0, Store::None},
    {"FADC_BARO", 1, 0, Store::None},
    {"CDI_SELECT_USE", 1, 0, Store::None},
    {"ARINC_INPUT_SDI", 4, 0, Store::None},
    {"GND_MAINT_PAD", 9, 0, Store::None},
    {"POWERUP_HISTORY", 40, 0, Store::None},
    {"ERROR_HISTORY_HEADER", 7, 0, Store::None},
    {"ERROR_HISTORY_RECORD0", 257, 0, Store::None},
    {"ERROR_HISTORY_RECORD1", 257, 0, Store::None},
    {"ERROR_HISTORY_RECORD2", 257, 0, Store::None},
    {"ERROR_HISTORY_RECORD3", 257, 0, Store::None},
    {"ERROR_HISTORY_RECORD4", 257, 0, Store::None},
    {"ERROR_HISTORY_RECORD5", 257, 0, Store::None},
    {"ERROR_HISTORY_RECORD6", 257, 0, Store::None},
    {"ERROR_HISTORY_RECORD7", 257, 0, Store::None},
    {"ERROR_HISTORY_RECORD8", 257, 0, Store::None},
    {"ERROR_HISTORY_RECORD9", 257, 0, Store::None},
    {"OWNERS_NAME_UNUSED", 36, 0, Store::None},
    {"NRST_LMTS_UNUSED", 3, 0, Store::None},
    {"VOLUMES", 4, 1, Store::None},
    {"COM_RECENT_LIST", 16, 1, Store::None},
    {"NAV_RECENT_LIST", 16, 1, Store::None},
    {"MAP_PAGE_SETTINGS", 48, 1, Store::MapBlocks},
    {"RADIO_NAV_DATA_SETTINGS", 96, 1, Store::Words},
    {"XPDR_SQUAWK", 2, 1, Store::Int},
    {"XPDR_AUTO", 1, 1, Store::Int},
    {"AMA_VOLUME", 2, 0, Store::IntLoadOnly},
    {"WX_AVAILABLE", 4, 0, Store::Int},
    {"RECORD_GAIN", 2, 0, Store::Int},
    {"SINGLE_ENGINE", 4, 1, Store::Int},
    {"GS_THRESHOLD", 2, 0, Store::Int},
    {"TRIP_DATA", 8, 1, Store::Bytes},
    {"BACKLIGHT_FL", 20, 1, Store::None},
    {"FUEL_REMAIN", 4, 1, Store::Int},
    {"SYSTEM_CONFIG", 45, 1, Store::SysConfig},
    {"RWY_LIMITS", 12, 0, Store::Bytes},
    {"OWNERS_NAME", 40, 0, Store::Text},
    {"USER_WPT_TIMESTAMP", 4, 0, Store::Int},
    {"USER_WPT_TRANSFER", 1, 0, Store::Int},
    {"FLIGHT_PLAN_TIMESTAMP", 4, 0, Store::Int},
    {"FLIGHT_PLAN_TRANSFER", 1, 0, Store::Int},
    {"XLINK_STATUS", 1, 0, Store::Int},
    {"FUEL_USED", 8, 1, Store::None},
    {"NAV_PAGE_SETTINGS", 12, 1, Store::MapBlocks},
    {"RADIO_NAV_DATA_SUPPLEMENT", 24, 1, Store::Words},
    {"NAV_SETTINGS", 2, 1, Store::Bytes},
    {"MAX_CDI_FSD", 1, 0, Store::Int},
    {"AUTOSWITCH_CDI", 1, 0, Store::Int},
    {"ENABLE_WAAS", 1, 0, Store::Int},
};

constexpr int kImageBytes = [] {
  int total = 0;
  for (const auto& s : kDefs) total += s.size + 1;
  return total;
}();
static_assert(kImageBytes <= kE2DeviceSize, "the elements must fit the device");
constexpr int kMaxElementSize = 257;

// The values a setting names something by (a unit, a layer state, a list entry): the whole numbers
// lo..hi, or the few listed. The users of these settings (the setup pages, the map, the radios)
// take nothing else.
struct Choices {
  long long lo, hi;
  int count = 0;  // of `only`; none: every number from lo to hi
  long long only[3] = {};
  bool has(long long v) const {
    if (count == 0) return v >= lo && v <= hi;
    return std::find(only, only + count, v) != only + count;
  }
  std::string text() const {
    if (count == 0) return std::to_string(lo) + " to " + std::to_string(hi);
    std::string t;
    for (int i = 0; i < count; ++i) t += (i ? ", " : "") + std::to_string(only[i]);
    return t;
  }
};
constexpr Choices kOffOn{0, 1};

// Map display block fields: bits of the display-state word.
// The values of a layer (off, with labels, symbols only), of the data boxes and their selection
// (off, on), and the entries of the map's range tables.
constexpr Choices kLayerStates{0, 2};
constexpr Choices kRangeIndexes{0, 20};
struct MapField {
  const char* name;
  uint8_t shift;
  uint8_t width;
  uint8_t start;
  Choices values;
};
constexpr MapField kMapFields[] = {
    {"AirportsDisplayState", 0, 2, 1, kLayerStates},    {"VORsDisplayState", 2, 2, 1, kLayerStates},
    {"NDBsDisplayState", 4, 2, 1, kLayerStates},        {"IntersectsDisplayState", 6, 2, 1, kLayerStates},
    {"UserWptsDisplayState", 8, 2, 1, kLayerStates},    {"AirspaceDisplayState", 10, 2, 1, kLayerStates},
    {"LoAirwayDisplayState", 12, 2, 0, kLayerStates},   {"HiAirwayDisplayState", 14, 2, 0, kLayerStates},
    {"FlightPlanDisplayState", 16, 1, 1, kOffOn},       {"TrafficDisplayState", 17, 1, 0, kOffOn},
    {"AutoDeclutterDisplayState", 18, 1, 1, kOffOn},    {"TrackHistoryDisplayState", 19, 1, 0, kOffOn},
    {"NavDataDisplayState", 20, 2, 0, kOffOn},          {"SelDataDisplayState", 22, 2, 0, kOffOn},
    {"RangeIndex", 24, 5, 14, kRangeIndexes},
};
constexpr const char* kTrackLengthField = "TrackHistoryLength";
constexpr uint32_t kTrackLengthStart = 600000;
const char* const kMapPrefixes[kMapBlocks] = {"MAP0", "MAP1", "MAP2", "MAP3"};
constexpr const char* kNavMapPrefix = "NAV";

// Radio navigation data: rows of six words.
constexpr int kRndColumns = 6;
constexpr uint32_t kRndStart[4][kRndColumns] = {
    {24, 24, 24, 24, 24, 24}, {0, 9, 19, 8, 26, 24}, {0, 16, 17, 22, 21, 24}, {2, 11, 5, 3, 25, 24}};
constexpr uint32_t kRndSupplementStart[kRndColumns] = {0, 9, 19, 8, 26, 24};
// The entries of the data-field catalogue.
constexpr Choices kDataFieldCodes{0, 31};

// System configuration fields (the first 33 bytes of the system-mode record).
// F32: the float as the shortest decimal text that reads back as the same float (older files
// hold whole numbers, which read as they are).
enum class SysKind { U8, U16, Baro, F32 };
struct SysField {
  const char* name;
  uint8_t offset;
  SysKind kind;
  int32_t start;  // in the stored form (the baro in hundredths)
  const Choices* values = nullptr;  // a field that names one of a few things
};
// Inches / millibars; auto / manual; nm, statute miles, km; feet / metres; avgas, jet A, JP4;
// gallons, imperial gallons, litres, pounds, kilograms; auto / manual; off, high, medium, low;
// single, twin, jet, helicopter; off / on.
constexpr Choices kUnits2{0, 1}, kUnits3{0, 2}, kFuelUnits{0, 4}, kFourChoices{0, 3};
constexpr SysField kSysFields[] = {
    {"baro", 0, SysKind::Baro, 2992},
    {"pressure_units", 4, SysKind::U8, 0, &kUnits2},
    {"manual_magvar", 5, SysKind::U8, 1, &kOffOn},
    {"magvar", 6, SysKind::U16, 0},
    {"distance_units", 8, SysKind::U8, 0, &kUnits3},
    {"altitude_units", 9, SysKind::U8, 0, &kUnits2},
    {"fuel_type", 10, SysKind::U8, 0, &kUnits3},
    {"fuel_units", 11, SysKind::U8, 0, &kFuelUnits},
    {"fuel_full", 12, SysKind::F32, 0},
    {"fuel_reserve", 16, SysKind::F32, 0},
    {"fuel_low", 20, SysKind::U16, 0},
    {"brightness", 22, SysKind::U8, 0, &kOffOn},
    {"msg_tone", 23, SysKind::U8, 0, &kFourChoices},
    {"ship_icon", 24, SysKind::U8, 0, &kFourChoices},
    {"vfr_squawk", 25, SysKind::U16, 640},
    {"min_bright", 27, SysKind::F32, 0},
    {"fd_enable_airspacealerts", 31, SysKind::U16, 0, &kOffOn},
};
constexpr const char* kSysPrefix = "SysModeType";

// Elements the restore step does not write back (their flag is raised all the same), and the
// flag each element raises.
bool restoreSkips(int n) { return n == 3 || (n >= 6 && n <= 11) || n == 22 || n == 35 || n == 36; }
uint32_t restoreFlag(int n) {
  if (n == 3 || n == 10 || n == 11) return E2_CONFIG_FAILURE;
  if ((n >= 12 && n <= 17) || n == 20 || n == 21) return E2_CONFIG_CORRUPT;
  if ((n >= 37 && n <= 43) || n == 45 || n == 48 || n == 52 || n == 54 || n == 61 || n == 62 || n >= 64)
    return E2_CONFIG_ERROR;
  return 0;
}

// ------------------------------------------------------------------------------ module data

struct Row {
  uint16_t size = 0xFFFF;
  uint16_t address = 0;
  const char* name = nullptr;
  uint32_t dirty = 0;
  uint8_t* data = nullptr;
  uint32_t status = 0;
  uint8_t check = 0;
  uint32_t userSetup = 0;
};

struct State {
  Row rows[kE2Elements];
  uint8_t image[kImageBytes] = {};
  bool defined = false;
  Profile* profile = nullptr;
  uint32_t semaphore = 0;
  uint32_t flags = 0;
  std::set<std::string> reported;
};
State st;

void defaultWarning(const char* text) { fsMessage("%s", text); }
E2PromWarningHook warningHook = defaultWarning;
E2PromLoadFaultHook loadFaultHook = nullptr;

bool validNumber(int n) { return n >= 0 && n < kE2Elements; }
bool usable(int n) { return validNumber(n) && st.defined && st.rows[n].size == kDefs[n].size; }

// ------------------------------------------------------------------------------ little-endian

uint32_t getLe(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}
void putLe(uint8_t* p, int bytes, uint32_t v) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// ------------------------------------------------------------------------------ start values

void mapBlockStart(uint8_t* block) {
  uint32_t state = 0;
  for (const auto& f : kMapFields) state |= uint32_t(f.start) << f.shift;
  putLe(block, 4, kTrackLengthStart);
  putLe(block + 4, 4, state);
  putLe(block + 8, 4, 0);
}

void recentListStart(uint8_t* out, int mhz, int khz, int stepKHz) {
  for (int i = 0; i < 8; ++i) {
    const int k = khz + i * stepKHz;
    RadioFreqCode::fromMHz(mhz + k / 1000, k % 1000)->toBytes(out + 2 * i);
  }
}

void startValue(int n, uint8_t* out) {
  const int size = kDefs[n].size;
  std::memset(out, 0, static_cast<std::size_t>(size));
  switch (n) {
    case MODEL_ID: putLe(out, 2, 128); break;
    case SERIAL_NUMBER: case OWNERS_NAME: std::memset(out, ' ', static_cast<std::size_t>(size)); break;
    case BARO_LOW_CAL: putLe(out, 2, 485); break;
    case BARO_MID_CAL: putLe(out, 2, 2915); break;
    case BARO_HIGH_CAL: putLe(out, 2, 4315); break;
    case FADC_BARO: case CDI_SELECT_USE: case AUTOSWITCH_CDI: case ENABLE_WAAS: out[0] = 1; break;
    case COM_RECENT_LIST: recentListStart(out, 118, 0, 100); break;
    case NAV_RECENT_LIST: recentListStart(out, 108, 0, 50); break;
    case MAP_PAGE_SETTINGS:
      for (int b = 0; b < kMapBlocks; ++b) mapBlockStart(out + b * kMapBlockSize);
      break;
    case NAV_PAGE_SETTINGS: mapBlockStart(out); break;
    case RADIO_NAV_DATA_SETTINGS:
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < kRndColumns; ++c) putLe(out + 4 * (r * kRndColumns + c), 4, kRndStart[r][c]);
      break;
    case RADIO_NAV_DATA_SUPPLEMENT:
      for (int c = 0; c < kRndColumns; ++c) putLe(out + 4 * c, 4, kRndSupplementStart[c]);
      break;
    case XPDR_SQUAWK: putLe(out, 2, 1200); break;
    case GS_THRESHOLD: putLe(out, 2, 60); break;
    case SYSTEM_CONFIG:
      for (const auto& f : kSysFields) {
        uint8_t* p = out + f.offset;
        switch (f.kind) {
          case SysKind::U8: p[0] = static_cast<uint8_t>(f.start); break;
          case SysKind::U16: putLe(p, 2, static_cast<uint32_t>(f.start)); break;
          case SysKind::Baro: wrF32(p, 0, static_cast<float>(f.start) / 100.0f); break;
          case SysKind::F32: wrF32(p, 0, static_cast<float>(f.start)); break;
        }
      }
      break;
    case RWY_LIMITS: putLe(out + 4, 4, 1); break;
    case MAX_CDI_FSD: out[0] = 20; break;
    default: break;
  }
}

void factoryValue(int n, uint8_t* out) {
  startValue(n, out);
  switch (n) {
    case SERIAL_PORTS: {
      static constexpr uint8_t kPorts[32] = {3, 7, 2, 7, 2, 4, 2, 4, 1, 4, 1, 4, 0, 0, 0, 0,
                                             3, 4, 1, 4, 1, 4, 1, 4, 0, 0, 0, 0, 1, 1, 0, 0};
      std::memcpy(out, kPorts, sizeof kPorts);
      break;
    }
    case GPS_OFFSET: out[0] = 10; break;
    case XLINK_STATUS: out[0] = 1; break;
    case SYSTEM_CONFIG:
      out[23] = 1;             // msg_tone
      wrF32(out + 27, 0, 1.0f);  // min_bright
      break;
    default: break;
  }
}

// ------------------------------------------------------------------------------ profile values

void warnOnce(const std::string& key, const char* format, ...) __attribute__((format(printf, 2, 3)));
void warnOnce(const std::string& key, const char* format, ...) {
  if (!st.reported.insert(key).second) return;
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  dbgTrace(1, "E2P", "e2prom", __LINE__, "%s", text);
  if (warningHook) warningHook(text);
}

// Shortens a stored text for a message.
std::string shown(const std::string& text) {
  std::string s;
  for (char c : text.substr(0, 40)) s += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
  if (text.size() > 40) s += "...";
  return s;
}

constexpr long long kLowest = std::numeric_limits<int32_t>::min();
// The baro in hundredths of inHg: as far as a float holds every whole number, so that a baro
// loaded and stored again is the same float.
constexpr long long kBaroLimit = 1LL << 24;

// The values a field of `bits` bits takes: unsigned, or also its signed form.
struct Range {
  long long lo, hi;
};
Range bitsRange(int bits, bool signedToo) {
  return {signedToo ? -(1LL << (bits - 1)) : 0, (1LL << bits) - 1};
}

void warnNoMeaning(const std::string& key, long long v, const Choices& choices, long long start) {
  warnOnce(key, "settings value %s=%lld is none of its values (%s); using its start value %lld", key.c_str(), v,
           choices.text().c_str(), start);
}

// The text between blanks; empty when there is none.
std::string_view trimmed(const std::string& text) {
  const std::size_t b = text.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return std::string_view(text).substr(b, text.find_last_not_of(" \t\r\n") + 1 - b);
}

void warnOutOfRange(const std::string& key, const std::string& text, Range range, const std::string& start) {
  warnOnce(key, "settings value %s=%s is out of range (%lld to %lld); using its start value %s", key.c_str(),
           shown(std::string(trimmed(text))).c_str(), range.lo, range.hi, start.c_str());
}

// Reads one whole number within `range` (and, when given, one of `choices`): the stored value, or
// `start` when there is none, when it is not a whole number, when it lies outside the range or
// when it is none of the choices (each told once).
long long readValue(const std::string& key, long long start, Range range, const Choices* choices = nullptr) {
  if (!st.profile) return start;
  auto text = st.profile->readString(kE2ProfileSection, key);
  if (!text) return start;
  const std::string_view t = trimmed(*text);
  long long v = 0;
  auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (!t.empty() && ptr == t.data() + t.size()) {
    if (ec == std::errc() && v >= range.lo && v <= range.hi) {
      if (!choices || choices->has(v)) return v;
      warnNoMeaning(key, v, *choices, start);
      return start;
    }
    if (ec == std::errc() || ec == std::errc::result_out_of_range) {
      warnOutOfRange(key, *text, range, std::to_string(start));
      return start;
    }
  }
  warnOnce(key, "settings value %s=\"%s\" is not a whole number; using its start value %lld", key.c_str(),
           shown(*text).c_str(), start);
  return start;
}

// A map display field keeps its width's low bits of a stored whole number, as the unit always
// loaded them (a range index of 40 loads as 8); a value wider than its field is told once. Low
// bits that name none of the field's values give its start value, told once.
uint32_t mapField(const std::string& key, const MapField& f) {
  const long long v = readValue(key, f.start, bitsRange(32, true));
  const uint32_t mask = (1u << f.width) - 1u;
  const uint32_t taken = static_cast<uint32_t>(v) & mask;
  if (!f.values.has(taken)) {
    warnNoMeaning(key, v, f.values, f.start);
    return f.start;
  }
  if (v < 0 || v > static_cast<long long>(mask))
    warnOnce(key, "settings value %s=%lld does not fit in %d bits; loaded as %u", key.c_str(), v, f.width, taken);
  return taken;
}

// The elements of one value that name one of a few things: the CDI full scale (tenths of a
// nautical mile), the CDI auto-switch, SBAS and the transponder's automatic mode (off / on), and
// the NAV page's audio and display modes (three each).
const Choices* elementChoices(int n) {
  static constexpr Choices kCdiScales{0, 0, 3, {3, 10, 20}};
  static constexpr Choices kNavModes{0, 2};
  switch (n) {
    case MAX_CDI_FSD: return &kCdiScales;
    case AUTOSWITCH_CDI: case ENABLE_WAAS: case XPDR_AUTO: return &kOffOn;
    case NAV_SETTINGS: return &kNavModes;
    case RADIO_NAV_DATA_SETTINGS: case RADIO_NAV_DATA_SUPPLEMENT: return &kDataFieldCodes;
    default: return nullptr;
  }
}

void writeValue(const std::string& key, long long v) {
  if (st.profile) st.profile->writeString(kE2ProfileSection, key, std::to_string(v));
}

// The baro as stored: hundredths, rounded, within the loadable range (not a number: 0).
long long storedBaro(float baro) {
  const double v = std::round(static_cast<double>(baro) * 100.0);
  if (std::isnan(v)) return 0;
  return static_cast<long long>(std::clamp(v, static_cast<double>(-kBaroLimit), static_cast<double>(kBaroLimit)));
}

// Text elements: control characters cannot be stored in the profile's line format, so they are
// kept as blanks both ways.
bool blankControls(std::string& text) {
  bool changed = false;
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      c = ' ';
      changed = true;
    }
  }
  return changed;
}

std::string mapKey(const char* prefix, const char* field) { return std::string(prefix) + field; }
std::string rndKey(int n, int r, int c) {
  return n == RADIO_NAV_DATA_SETTINGS ? "RND_" + std::to_string(r) + "_" + std::to_string(c)
                                      : "RND_SUP_" + std::to_string(c);
}

void loadMapBlock(uint8_t* block, const char* prefix) {
  uint32_t state = 0;
  for (const auto& f : kMapFields) {
    const std::string key = mapKey(prefix, f.name);
    state |= mapField(key, f) << f.shift;
  }
  const std::string key = mapKey(prefix, kTrackLengthField);
  putLe(block, 4, static_cast<uint32_t>(readValue(key, kTrackLengthStart, bitsRange(32, true))));
  putLe(block + 4, 4, state);
  putLe(block + 8, 4, 0);
}

void saveMapBlock(const uint8_t* block, const char* prefix) {
  const uint32_t state = getLe(block + 4, 4);
  for (const auto& f : kMapFields) writeValue(mapKey(prefix, f.name), (state >> f.shift) & ((1u << f.width) - 1u));
  writeValue(mapKey(prefix, kTrackLengthField), getLe(block, 4));
}

// The values of the system configuration's floats: about those of a 32-bit signed whole number,
// the form older files hold (2^31 itself included: the float nearest to 2^31 - 1).
constexpr Range kFloatRange{kLowest, -kLowest};

// A stored float: a whole number (as older files hold) or a decimal number within kFloatRange;
// anything else gives `start`, told once. Minus zero reads as zero, as it is stored.
float readFloat(const std::string& key, float start) {
  if (!st.profile) return start;
  auto text = st.profile->readString(kE2ProfileSection, key);
  if (!text) return start;
  const std::string_view t = trimmed(*text);
  double v = 0;
  auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (!t.empty() && ptr == t.data() + t.size() && (ec == std::errc() || ec == std::errc::result_out_of_range)) {
    if (ec == std::errc() && v >= static_cast<double>(kFloatRange.lo) && v <= static_cast<double>(kFloatRange.hi))
      return v == 0 ? 0.0f : static_cast<float>(v);
    if (ec == std::errc::result_out_of_range || !std::isnan(v)) {
      char shownStart[32];
      std::snprintf(shownStart, sizeof shownStart, "%g", static_cast<double>(start));
      warnOutOfRange(key, *text, kFloatRange, shownStart);
      return start;
    }
  }
  warnOnce(key, "settings value %s=\"%s\" is not a number; using its start value %g", key.c_str(), shown(*text).c_str(),
           static_cast<double>(start));
  return start;
}

// A float as the shortest text that reads back as the same float, within what a load takes
// (not a number: 0; beyond the range: its end).
std::string floatText(float v) {
  if (!std::isfinite(v)) return "0";
  v = std::clamp(v, static_cast<float>(kFloatRange.lo), static_cast<float>(kFloatRange.hi));
  char text[32];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, v);
  return ec == std::errc() ? std::string(text, end) : std::string("0");
}

void loadSysConfig(uint8_t* out) {
  std::memset(out, 0, kDefs[SYSTEM_CONFIG].size);
  for (const auto& f : kSysFields) {
    const std::string key = mapKey(kSysPrefix, f.name);
    uint8_t* p = out + f.offset;
    switch (f.kind) {
      case SysKind::U8: p[0] = static_cast<uint8_t>(readValue(key, f.start, bitsRange(8, false), f.values)); break;
      case SysKind::U16:
        putLe(p, 2, static_cast<uint32_t>(readValue(key, f.start, bitsRange(16, false), f.values)));
        break;
      case SysKind::Baro:
        wrF32(p, 0, static_cast<float>(readValue(key, f.start, {-kBaroLimit, kBaroLimit})) / 100.0f);
        break;
      case SysKind::F32: wrF32(p, 0, readFloat(key, static_cast<float>(f.start))); break;
    }
  }
}

void saveSysConfig(const uint8_t* data) {
  for (const auto& f : kSysFields) {
    const uint8_t* p = data + f.offset;
    long long v = 0;
    switch (f.kind) {
      case SysKind::U8: v = p[0]; break;
      case SysKind::U16: v = getLe(p, 2); break;
      case SysKind::Baro: v = storedBaro(rdF32(p, 0)); break;
      case SysKind::F32:
        if (st.profile) st.profile->writeString(kE2ProfileSection, mapKey(kSysPrefix, f.name), floatText(rdF32(p, 0)));
        continue;
    }
    writeValue(mapKey(kSysPrefix, f.name), v);
  }
}

void loadText(int n, uint8_t* out) {
  const int size = kDefs[n].size;
  std::memset(out, ' ', static_cast<std::size_t>(size));
  if (!st.profile) return;
  auto text = st.profile->readString(kE2ProfileSection, kDefs[n].name);
  if (!text) return;
  std::string t = *text;
  if (blankControls(t)) {
    warnOnce(kDefs[n].name, "settings value %s=\"%s\" holds control characters; they are read as blanks",
             kDefs[n].name, shown(*text).c_str());
  }
  if (t.size() > static_cast<std::size_t>(size)) {
    warnOnce(kDefs[n].name, "settings value %s=\"%s\" is longer than %d characters; the rest is dropped",
             kDefs[n].name, shown(*text).c_str(), size);
    t.resize(static_cast<std::size_t>(size));
  }
  std::memcpy(out, t.data(), t.size());
}

void saveText(int n, const uint8_t* data) {
  const auto size = static_cast<std::size_t>(kDefs[n].size);
  const auto* end = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  std::string t(reinterpret_cast<const char*>(data), end ? static_cast<std::size_t>(end - data) : size);
  blankControls(t);
  if (st.profile) st.profile->writeString(kE2ProfileSection, kDefs[n].name, t);
}

// ------------------------------------------------------------------------------ console

class Printer {
 public:
  Printer(char* out, std::size_t size) : out_(out), size_(size) {
    if (size_) out_[0] = 0;
  }
  void operator()(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    if (!size_ || used_ + 1 >= size_) return;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(out_ + used_, size_ - used_, format, args);
    va_end(args);
    if (n > 0) used_ = std::min(size_ - 1, used_ + static_cast<std::size_t>(n));
  }

 private:
  char* out_;
  std::size_t size_;
  std::size_t used_ = 0;
};

constexpr const char* kDelimiters = " -.\t\r\n";

// The next parameter of the command line (empty at the end).
std::string nextToken(const char* line, std::size_t* at) {
  const std::size_t len = std::strlen(line);
  while (*at < len && std::strchr(kDelimiters, line[*at])) ++*at;
  const std::size_t begin = *at;
  while (*at < len && !std::strchr(kDelimiters, line[*at])) ++*at;
  return std::string(line + begin, *at - begin);
}

bool sameWord(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return true;
}

std::optional<int> decimal(const std::string& token) {
  if (token.empty() || token.size() > 9) return std::nullopt;
  int v = 0;
  auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), v);
  if (ec != std::errc() || ptr != token.data() + token.size()) return std::nullopt;
  return v;
}

void help(Printer& print) {
  static const char* const kLines[] = {
      "Command   Parameters    Description",
      "-------   ----------    -----------",
      "HELP                    This screen",
      "INFO                    Dump Enum #, address, size and description.",
      "CLEAR     Enum #        Reset specific EEPROM entry",
      "VIEW      Enum #        Display specific EEPROM value",
      "SET       Enum # Value  Set specific EEPROM value",
      "                        Value = a hex number",
      "STORE                   Force write to EEPROM",
      "RESET                   Clear Entire EEPROM",
      "CORRUPT   [ALL]         Corrupt user setups or ALL contents",
  };
  for (const char* l : kLines) print("%s\r\n", l);
}

void info(Printer& print) {
  print("\r\nEnum Addr Size Enumeration Name\r\n");
  print("---- ---- ---- ------------------------\r\n");
  for (int n = 0; n < kE2Elements; ++n) {
    if (!usable(n)) continue;
    const Row& r = st.rows[n];
    print("%3d) %4d %4d %s\r\n", n, r.address, r.size, r.name);
  }
}

void clearElement(int n) {
  static const uint8_t kZeros[kMaxElementSize] = {};
  E2PromWrite(kZeros, n);
}

void view(Printer& print, const std::string& number) {
  auto n = decimal(number);
  if (!n) {
    print("Bad parameter in command VIEW\n\rUsage: view <item num>\r\n");
    return;
  }
  if (!usable(*n)) {
    print("Undefined Element\r\n");
    return;
  }
  uint8_t data[kMaxElementSize];
  E2PromRead(data, *n);
  const Row& r = st.rows[*n];
  std::string line = "EEPROM: ";
  uint8_t check = 0x55;
  for (int i = 0; i < r.size; ++i) check ^= data[i];
  char hex[8];
  for (int i = 0; i < r.size && line.size() < 200; ++i) {
    std::snprintf(hex, sizeof hex, "%02X ", data[i]);
    line += hex;
  }
  if (line.size() < 190) {
    std::snprintf(hex, sizeof hex, "- %02X %02X", check, r.check);
    line += hex;
  }
  print("%s\r\n", line.c_str());
}

void set(Printer& print, const std::string& number, const std::string& value) {
  auto n = decimal(number);
  if (!n || value.empty()) {
    print("Bad parameter in command SET\n\rUsage: set <item num> <value>\r\n");
    return;
  }
  for (char c : value) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) {
      print("Bad parameter in command SET\n\rUsage: set <item num> <hex value>\r\n");
      return;
    }
  }
  if (!usable(*n)) {
    print("Undefined Element\r\n");
    return;
  }
  uint8_t data[kMaxElementSize] = {};
  int at = st.rows[*n].size - 1;
  for (std::size_t end = value.size(); end > 0 && at >= 0; end = end >= 2 ? end - 2 : 0) {
    const std::size_t begin = end >= 2 ? end - 2 : 0;
    data[at--] = static_cast<uint8_t>(std::stoul(value.substr(begin, end - begin), nullptr, 16));
  }
  E2PromWrite(data, *n);
}

// CORRUPT overwrites the raw device from element 35's address (ALL: from address 2). The
// elements live in the settings profile here and no raw device exists, so the seek to the first
// address fails and nothing is overwritten; the dirty marks are cleared all the same.
void corrupt(Printer& print) {
  const int status = -1;
  errReport(1, 0, "E2P", "e2prom", __LINE__, "E2Prom seek error - %d", status);
  print("E2Prom seek error - %d\r\n", status);
  for (auto& r : st.rows) r.dirty = 0;
}

void consoleHandler(int port, const char* line) {
  static char out[16384];
  E2PromConsole(line, out, sizeof out);
  cliPutString(port, out);
}

}  // namespace

// ------------------------------------------------------------------------------ interface

void E2PromDefine(int number, const char* name, uint16_t size, uint8_t* data, uint32_t userSetup) {
  if (!validNumber(number)) return;
  Row& r = st.rows[number];
  r.name = name;
  r.size = size;
  r.data = data;
  r.userSetup = userSetup;
}

int E2PromInit(Profile* profile) {
  st.profile = profile;
  st.flags = 0;
  st.reported.clear();
  Status semStatus = OS_SUCCESS;
  st.semaphore = osSemCreate("E2DATA", 0, OS_FIFO, &semStatus);
  if (semStatus != OS_SUCCESS)
    errReport(1, 0, "E2P", "e2prom", __LINE__, "Unable to create EEPROMDataSemaphore %X", static_cast<unsigned>(semStatus));
  for (auto& r : st.rows) {
    r.size = 0xFFFF;
    r.dirty = 0;
  }
  // The RAM images follow one another as the elements do in the device, one spare byte apart.
  int address = 0;
  for (int n = 0; n < kE2Elements; ++n) {
    E2PromDefine(n, kDefs[n].name, kDefs[n].size, st.image + address, kDefs[n].userSetup);
    st.rows[n].address = static_cast<uint16_t>(address);
    address += kDefs[n].size + 1;
  }
  if (address > kE2DeviceSize) errReport(1, 0, "E2P", "e2prom", __LINE__, "E2Prom structure size too large");
  st.defined = true;
  for (int n = 0; n < kE2Elements; ++n) {
    Row& r = st.rows[n];
    r.status = static_cast<uint32_t>(e2ElementLoad(n, r.data));
    if (r.status != 0) std::memset(r.data, 0, r.size);
  }
  if (osSemRelease(st.semaphore) != OS_SUCCESS)
    errReport(1, 0, "E2P", "e2prom", __LINE__, "Unable to release EEPROMDataSemaphore %X", st.semaphore);
  cliRegisterCommand(consoleHandler, "eeprom", "EEPROM");
  // Restore step: an element that failed to load gets its factory value (unless it is one that
  // is never written back) and raises its flag.
  uint8_t value[kMaxElementSize];
  for (int n = 0; n < kE2Elements; ++n) {
    if (st.rows[n].status == 0) continue;
    if (!restoreSkips(n)) {
      factoryValue(n, value);
      E2PromWrite(value, n);
    }
    st.flags |= restoreFlag(n);
  }
  if (st.rows[CDI_SELECT_USE].data[0] == 0) {
    const uint8_t off = 0;
    E2PromWrite(&off, AUTOSWITCH_CDI);
  }
  E2PromFlush();
  return 0;
}

int E2PromRead(void* buffer, int element) {
  if (!buffer || !usable(element)) return E2_BAD_ELEMENT;
  Row& r = st.rows[element];
  osSemObtain(st.semaphore, OS_SUSPEND);
  if (r.address + r.size >= kE2DeviceSize) errReport(1, 0, "E2P", "e2prom", __LINE__, "E2Prom size or location error");
  std::memcpy(buffer, r.data, r.size);
  if (r.status != 0)
    errReport(1, 0, "E2P", "e2prom", __LINE__, "E2Prom read error %d, Location %d", static_cast<int>(r.status), r.address);
  osSemRelease(st.semaphore);
  return static_cast<int>(r.status);
}

int E2PromWrite(const void* buffer, int element) {
  if (!buffer || !usable(element)) return E2_BAD_ELEMENT;
  Row& r = st.rows[element];
  osSemObtain(st.semaphore, OS_SUSPEND);
  if (r.address + r.size >= kE2DeviceSize) errReport(1, 0, "E2P", "e2prom", __LINE__, "E2Prom size or location error");
  std::memmove(r.data, buffer, r.size);
  r.status = static_cast<uint32_t>(e2ElementSave(element, r.data));
  osSemRelease(st.semaphore);
  if (st.profile && kDefs[element].store != Store::None && kDefs[element].store != Store::IntLoadOnly)
    st.profile->flush();
  return static_cast<int>(r.status);
}

void E2PromFlush() {
  osSemObtain(st.semaphore, OS_NO_SUSPEND);
  if (st.defined) {
    for (int n = 0; n < kE2Elements; ++n) {
      Row& r = st.rows[n];
      if (r.dirty != 1) continue;
      r.status = static_cast<uint32_t>(e2ElementSave(n, r.data));
      r.dirty = 0;
    }
  }
  osSemRelease(st.semaphore);
  if (st.profile) st.profile->flush();
}

std::string E2PromReadText(const char* key) {
  if (!st.profile || !key) return {};
  return st.profile->readString(kE2ProfileSection, key).value_or(std::string{});
}

void E2PromWriteText(const char* key, const std::string& value) {
  if (!st.profile || !key) return;
  st.profile->writeString(kE2ProfileSection, key, value);
  st.profile->flush();
}

int e2ElementLoad(int element, void* data) {
  if (!validNumber(element) || !data) return E2_BAD_ELEMENT;
  if (loadFaultHook) {
    if (const int status = loadFaultHook(element); status != 0) return status;
  }
  auto* out = static_cast<uint8_t*>(data);
  const ElementDef& s = kDefs[element];
  startValue(element, out);
  switch (s.store) {
    case Store::None: break;
    case Store::Int:
    case Store::IntLoadOnly:
      putLe(out, s.size,
            static_cast<uint32_t>(readValue(s.name, getLe(out, s.size), bitsRange(8 * s.size, true), elementChoices(element))));
      break;
    case Store::Text: loadText(element, out); break;
    case Store::MapBlocks:
      if (element == MAP_PAGE_SETTINGS) {
        for (int b = 0; b < kMapBlocks; ++b) loadMapBlock(out + b * kMapBlockSize, kMapPrefixes[b]);
      } else {
        loadMapBlock(out, kNavMapPrefix);
      }
      break;
    case Store::Words:
      for (int w = 0; w < s.size / 4; ++w) {
        const std::string key = rndKey(element, w / kRndColumns, w % kRndColumns);
        putLe(out + 4 * w, 4,
              static_cast<uint32_t>(readValue(key, getLe(out + 4 * w, 4), bitsRange(32, true), elementChoices(element))));
      }
      break;
    case Store::Bytes:
      for (int i = 0; i < s.size; ++i) {
        const std::string key = s.name + std::to_string(i);
        out[i] = static_cast<uint8_t>(readValue(key, out[i], bitsRange(8, true), elementChoices(element)));
      }
      break;
    case Store::SysConfig: loadSysConfig(out); break;
  }
  return 0;
}

int e2ElementSave(int element, const void* data) {
  if (!validNumber(element) || !data) return E2_BAD_ELEMENT;
  const auto* in = static_cast<const uint8_t*>(data);
  const ElementDef& s = kDefs[element];
  switch (s.store) {
    case Store::None:
    case Store::IntLoadOnly: break;
    case Store::Int: writeValue(s.name, getLe(in, s.size)); break;
    case Store::Text: saveText(element, in); break;
    case Store::MapBlocks:
      if (element == MAP_PAGE_SETTINGS) {
        for (int b = 0; b < kMapBlocks; ++b) saveMapBlock(in + b * kMapBlockSize, kMapPrefixes[b]);
      } else {
        saveMapBlock(in, kNavMapPrefix);
      }
      break;
    case Store::Words:
      for (int w = 0; w < s.size / 4; ++w) writeValue(rndKey(element, w / kRndColumns, w % kRndColumns), getLe(in + 4 * w, 4));
      break;
    case Store::Bytes:
      for (int i = 0; i < s.size; ++i) writeValue(s.name + std::to_string(i), in[i]);
      break;
    case Store::SysConfig: saveSysConfig(in); break;
  }
  return 0;
}

void E2PromStartupComplete() {
  if (!st.flags) return;
  while (osQueueInfo(nullptr, processQueue(rt::kMsgProcess), nullptr) != OS_SUCCESS) osSleep(10);
  osSleep(500);
  const struct {
    uint32_t flag;
    uint8_t slot;
    uint8_t action;
  } posts[] = {{E2_CONFIG_FAILURE, 45, 1}, {E2_CONFIG_CORRUPT, 46, 1}, {E2_CONFIG_ERROR, 47, 2}};
  for (const auto& p : posts) {
    if (!(st.flags & p.flag)) continue;
    uint8_t* s = g2s_alloc(rt::kMsgPostSize);
    s[kSignalHeader] = p.slot;
    s[kSignalHeader + 1] = 0;
    s[kSignalHeader + 2] = p.action;
    g2s_output(rt::MSG_SIG_POST, 0, rt::kMsgProcess, s);
  }
}

int E2PromSize(int element) { return usable(element) ? st.rows[element].size : 0; }
int E2PromAddress(int element) { return usable(element) ? st.rows[element].address : 0; }
const char* E2PromName(int element) { return usable(element) ? st.rows[element].name : nullptr; }
int E2PromUserSetup(int element) { return usable(element) ? static_cast<int>(st.rows[element].userSetup) : 0; }

bool E2PromStartValue(int element, uint8_t* out) {
  if (!validNumber(element) || !out) return false;
  startValue(element, out);
  return true;
}

uint32_t E2PromConfigFlags() { return st.flags; }

void E2PromConsole(const char* line, char* out, std::size_t outSize) {
  Printer print(out, outSize);
  if (!line) line = "";
  std::size_t at = 0;
  const std::string word = nextToken(line, &at);
  if (word.empty()) {
    print("No Command.");
  } else if (sameWord(word, "HELP")) {
    help(print);
  } else if (sameWord(word, "INFO")) {
    info(print);
  } else if (sameWord(word, "CLEAR")) {
    auto n = decimal(nextToken(line, &at));
    if (!n) {
      print("Bad parameter in command CLEAR\n\rUsage: clear <item num>\r\n");
    } else {
      clearElement(*n);
    }
  } else if (sameWord(word, "VIEW")) {
    view(print, nextToken(line, &at));
  } else if (sameWord(word, "SET")) {
    const std::string number = nextToken(line, &at);
    set(print, number, nextToken(line, &at));
  } else if (sameWord(word, "STORE")) {
    E2PromFlush();
    print("EEPROM Stored\r\n");
  } else if (sameWord(word, "RESET")) {
    for (int n = 0; n < kE2Elements; ++n)
      if (n != SERIAL_NUMBER && n != POWERUP_COUNT && n != POWERUP_TIME) clearElement(n);
  } else if (sameWord(word, "CORRUPT")) {
    corrupt(print);
  } else {
    print("\n\rCommand '%s' is not recognized - enter 'HELP' for help\n\r", word.c_str());
  }
}

void E2PromSetWarningHook(E2PromWarningHook hook) { warningHook = hook ? hook : defaultWarning; }
void E2PromSetLoadFaultHook(E2PromLoadFaultHook hook) { loadFaultHook = hook; }

void E2PromReset() {
  for (auto& r : st.rows) r = Row{};
  std::memset(st.image, 0, sizeof st.image);
  st.defined = false;
  st.profile = nullptr;
  st.semaphore = 0;
  st.flags = 0;
  st.reported.clear();
}

}  // namespace rt
