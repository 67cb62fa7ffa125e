// The map page's stored choices: the display records of the four map pages and the NAV page
// (settings elements MAP_PAGE_SETTINGS and NAV_PAGE_SETTINGS), the data-field codes of the map's
// data boxes (RADIO_NAV_DATA_SETTINGS and its supplement) and the fuel-flow engine setting
// (SINGLE_ENGINE). The records are kept by the map page and passed in; loading and saving go
// through the settings elements, which keep every field under its own profile key.
#pragma once

#include <cstdint>

namespace map {

// One display record, 12 bytes: u32 track history length (ms), u32 display word, u32 reserved.
struct MapSettingsRecord {
  uint32_t trackHistoryLength;
  uint32_t display;
  uint32_t reserved;
};
static_assert(sizeof(MapSettingsRecord) == 12);

// Fields of the display word: shift and width.
struct MapField {
  uint8_t shift, width;
};
constexpr MapField kAirportsDisplay{0, 2}, kVorsDisplay{2, 2}, kNdbsDisplay{4, 2}, kIntersectsDisplay{6, 2},
    kUserWptsDisplay{8, 2}, kAirspaceDisplay{10, 2}, kLoAirwayDisplay{12, 2}, kHiAirwayDisplay{14, 2},
    kFlightPlanDisplay{16, 1}, kTrafficDisplay{17, 1}, kAutoDeclutterDisplay{18, 1}, kTrackHistoryDisplay{19, 1},
    kNavDataDisplay{20, 2}, kSelDataDisplay{22, 2}, kRangeIndex{24, 5};

constexpr uint32_t MapFieldGet(uint32_t word, MapField f) { return (word >> f.shift) & ((1u << f.width) - 1u); }
constexpr uint32_t MapFieldSet(uint32_t word, MapField f, uint32_t v) {
  const uint32_t mask = ((1u << f.width) - 1u) << f.shift;
  return (word & ~mask) | ((v << f.shift) & mask);
}

// The map page's range tables have 21 entries (0 and 20 automatic range); a stored index
// beyond them takes the start value.
constexpr uint32_t kMapRangeIndexes = 21;
constexpr uint32_t kMapRangeIndexDefault = 14;
constexpr bool MapRangeIndexValid(uint32_t index) { return index < kMapRangeIndexes; }

// The five records of the map: MAP0..MAP3 and the NAV page.
constexpr int kMapRecords = 5;
constexpr int kNavRecord = 4;

// Reads both elements, turns MAP0's flight-plan layer on and copies the records out (MAP0, MAP1,
// MAP2, MAP3, NAV). A range index beyond the range tables reads as the start value.
void MapSettingsLoad(MapSettingsRecord* map0, MapSettingsRecord* map1, MapSettingsRecord* map2,
                     MapSettingsRecord* map3, MapSettingsRecord* nav);
// Writes the four map records, then (only when that worked) the NAV record; a failure is traced.
void MapSettingsSave(MapSettingsRecord map0, MapSettingsRecord map1, MapSettingsRecord map2, MapSettingsRecord map3,
                     MapSettingsRecord nav);

// Data-field codes: five rows of six u32 codes (rows 0..3 the data boxes, row 4 the supplement).
constexpr int kRadioNavRows = 5, kRadioNavColumns = 6;
constexpr int kRadioNavDataBytes = kRadioNavRows * kRadioNavColumns * 4;
// The data-field catalogue has 32 entries; a stored code beyond it reads as its cell's start value.
constexpr uint32_t kDataFieldCodes = 32;
void RadioNavDataSettingsLoad(uint8_t* block);  // kRadioNavDataBytes bytes
void RadioNavDataSettingsSave(const uint8_t* block);

void FuelFlowEngineLoad(uint8_t* buffer);  // 4 bytes
void FuelFlowEngineSave(uint32_t setting);

}  // namespace map
