/*
 * Moves the system settings between a caller-owned record and the settings elements, and keeps
 * that record's address for the unit, variation and full-scale getters. SysModeInit comes first:
 * it fills the record, checks its altimeter setting, then shares and publishes it; until then the
 * getters answer 0. The getters read the live record, so an owner's edit shows at once, before any
 * SysModeWrite. The speed and altimeter conversions use no shared state.
 */
#include "runtime/sysmode.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "runtime/cdts.h"
#include "runtime/e2prom.h"
#include "runtime/port/hw.h"

namespace rt {

namespace {

// Paired by index with kAltTable: hundredths of inHg against feet. Both must stay ascending,
// because the searches stop at the first entry not below the input.
constexpr int kBaroTable[8] = {2810, 2850, 2900, 2950, 2992, 3050, 3090, 3099};
constexpr int kAltTable[8] = {-1727, -1340, -863, -392, 0, 531, 893, 974};
constexpr float kStandardBaro = 29.92f;

struct State {
  // Borrowed, not owned: the record must outlive its use here, up to SysModeReset.
  SysModeType* record = nullptr;
  uint8_t storeCopy[sizeof(SysModeType)] = {};
};
State st;

}  // namespace

void SysModeRead(SysModeType* record) {
  if (!record) return;
  uint8_t config[64] = {};
  E2PromRead(config, SYSTEM_CONFIG);
  // Only the first 33 bytes come from this element; the last three fields are read from their own
  // elements below.
  std::memcpy(record, config, kSysModeStored);
  E2PromRead(&record->max_cdi_fsd, MAX_CDI_FSD);
  E2PromRead(&record->autoswitch_cdi, AUTOSWITCH_CDI);
  E2PromRead(&record->enable_waas, ENABLE_WAAS);
}

int SysModeWrite(const SysModeType* record) {
  if (!record) return E2_BAD_ELEMENT;
  uint8_t config[64] = {};
  std::memcpy(config, record, kSysModeStored);
  E2PromWrite(config, SYSTEM_CONFIG);
  E2PromWrite(&record->max_cdi_fsd, MAX_CDI_FSD);
  E2PromWrite(&record->autoswitch_cdi, AUTOSWITCH_CDI);
  return E2PromWrite(&record->enable_waas, ENABLE_WAAS);
}

void SysModeInit(SysModeType* record) {
  if (!record) return;
  st.record = record;
  SysModeRead(record);
  const float baro = record->baro;
  // The negated test also catches NaN, which fails both comparisons. The replacement is made in
  // the record only, not in the stored settings.
  if (!(baro >= 27.0f && baro <= 32.99f)) record->baro = kStandardBaro;
  if (ShareCommonData(CD_SYSMODE, record, st.storeCopy, sizeof(SysModeType), 0) != 1) {
    errReport(1, 0, "F01D", "sysmode", __LINE__, "Unable to share System Mode configuration data");
    return;
  }
  UpdateCommonData(CD_SYSMODE);
}

uint8_t SysModeDistUnits() { return st.record ? st.record->distance_units : 0; }
uint8_t SysModeAltUnits() { return st.record ? st.record->altitude_units : 0; }

// 100 knots in each unit, fraction dropped: 115.08 gives 115 and 185.2 gives 185.
int TriggerSpeedLimit(int unit) { return unit == 1 ? 115 : unit == 2 ? 185 : 100; }

// Adding 0.5 before the cut rounds non-negative speeds: 1000 (100 knots) in unit 1 is 115.08, so
// 115. Converting 115 back gives 999, which still displays as 115.
int TriggerSpeedToUnit(int stored, int unit) {
  switch (unit) {
    case 1: return static_cast<int>(stored * 1.150779356061 / 10.0 + 0.5);
    case 2: return static_cast<int>(stored * 1.852 / 10.0 + 0.5);
    default: return (stored + 5) / 10;
  }
}

int TriggerSpeedFromUnit(int display, int unit) {
  switch (unit) {
    case 1: return static_cast<int>(display / 1.150779356061 * 10.0 + 0.5);
    case 2: return static_cast<int>(display / 1.852 * 10.0 + 0.5);
    default: return display * 10;
  }
}

void SysModeMagVar(uint8_t* manual, uint16_t* variation) {
  if (manual) *manual = st.record ? st.record->manual_magvar : 0;
  if (variation) *variation = st.record ? st.record->magvar : 0;
}

uint32_t SysModeField33() { return st.record ? st.record->max_cdi_fsd * 10u : 0; }

namespace {
int clampToInt(long long v) {
  return static_cast<int>(std::clamp<long long>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}
}  // namespace

int BaroToAltCorr(int baroHundredths) {
  const long long p = baroHundredths;  // wide enough for any setting, however absurd
  if (p < kBaroTable[0]) return clampToInt(((p - kBaroTable[0]) * 97 - 17270) / 10);
  // Continues from the last table entry at 9 feet per hundredth: 3100 gives 983.
  if (p >= 3100) return clampToInt((9740 + (p - kBaroTable[7]) * 90) / 10);
  int i = 1;
  while (i < 7 && p > kBaroTable[i]) ++i;
  if (p == kBaroTable[i]) return kAltTable[i];
  // Slope in tenths of a foot per hundredth, cut to an integer. For 3000, between 2992 and 3050,
  // it is 5310 / 58 = 91, and 91 * 8 / 10 gives 72 feet.
  const int d = (kAltTable[i] - kAltTable[i - 1]) * 10 / (kBaroTable[i] - kBaroTable[i - 1]);
  return static_cast<int>((d * (p - kBaroTable[i - 1]) + kAltTable[i - 1] * 10) / 10);
}

float AltCorrToBaro(float a, float b) {
  // The difference in whole feet, truncated; kept within what an int holds (NaN counts as 0).
  const float diff = a - b;
  // Limited before the cast, since converting an out-of-range float or NaN to int is undefined.
  const int d = diff != diff ? 0 : diff >= 2e9f ? 2000000000 : diff <= -2e9f ? -2000000000 : static_cast<int>(diff);
  if (d < kAltTable[0]) {
    const float s = static_cast<float>(kAltTable[1] - kAltTable[0]) / static_cast<float>(kBaroTable[1] - kBaroTable[0]);
    return (static_cast<float>(kBaroTable[0]) + static_cast<float>(d - kAltTable[0]) / s) / 100.0f;
  }
  if (d >= 975) {
    const float s = static_cast<float>(kAltTable[7] - kAltTable[6]) / static_cast<float>(kBaroTable[7] - kBaroTable[6]);
    return (static_cast<float>(kBaroTable[7]) + static_cast<float>(d - kAltTable[7]) / s) / 100.0f;
  }
  int i = 1;
  while (i < 7 && d > kAltTable[i]) ++i;
  if (d == kAltTable[i]) return static_cast<float>(kBaroTable[i]) / 100.0f;
  // Feet per hundredth, unrounded here, so the result can differ slightly from BaroToAltCorr's
  // inverse. A difference of 100 gives 2992 + 100 / 9.155, about 30.03 inHg.
  const float s = static_cast<float>(kAltTable[i] - kAltTable[i - 1]) / static_cast<float>(kBaroTable[i] - kBaroTable[i - 1]);
  return (static_cast<float>(kBaroTable[i - 1]) + static_cast<float>(d - kAltTable[i - 1]) / s) / 100.0f;
}

void OwnerTextWrite(const char* text) {
  char name[40] = {};
  // A 40-character name fills the array and leaves no terminating zero; null text stores 40 zeros.
  if (text) std::memcpy(name, text, strnlen(text, sizeof name));
  E2PromWrite(name, OWNERS_NAME);
}

void OwnerTextRead(char* buffer) {
  if (buffer) E2PromRead(buffer, OWNERS_NAME);
}

void SysModeReset() { st = State{}; }

}  // namespace rt
