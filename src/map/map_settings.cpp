/*
 * Moves the map's choices between the caller's memory and the settings elements, holding no copy
 * of its own. Loading works on zeroed buffers, except for the fuel-flow value, and replaces
 * out-of-range indexes and codes before the caller sees them. Saving writes values as given, stops
 * at the first element that fails and reports the failure only by a trace.
 */
#include "map/map_settings.h"

#include <cstring>

#include "runtime/e2prom.h"
#include "runtime/port/hw.h"
#include "runtime/sdl.h"

namespace map {

namespace {

constexpr const char* kSource = "navmap";
constexpr int kMapPageBytes = 4 * static_cast<int>(sizeof(MapSettingsRecord));
// 4 rows of 6 codes of 4 bytes make 96 bytes; the supplement's 24 follow at offset 96 of the
// caller's block.
constexpr int kRadioNavMainBytes = 4 * kRadioNavColumns * 4;  // rows 0..3
constexpr int kRadioNavSupplementBytes = kRadioNavColumns * 4;

MapSettingsRecord readRecord(const uint8_t* p) {
  MapSettingsRecord r;
  r.trackHistoryLength = rt::rdU32(p, 0);
  r.display = rt::rdU32(p, 4);
  r.reserved = rt::rdU32(p, 8);
  // The 5-bit field can hold 0 to 31 but the range tables end at 20. A stored 31 becomes 14, and
  // the other bits of the display word stay as they were.
  if (!MapRangeIndexValid(MapFieldGet(r.display, kRangeIndex)))
    r.display = MapFieldSet(r.display, kRangeIndex, kMapRangeIndexDefault);
  return r;
}

void writeRecord(uint8_t* p, const MapSettingsRecord& r) {
  rt::wrU32(p, 0, r.trackHistoryLength);
  rt::wrU32(p, 4, r.display);
  rt::wrU32(p, 8, r.reserved);
}

// Codes beyond the catalogue take the start value of their cell.
void checkCodes(uint8_t* codes, int bytes, int element) {
  // Sized for the larger of the two elements, so it also holds the supplement's start values.
  uint8_t start[kRadioNavMainBytes] = {};
  const bool haveStart = rt::E2PromStartValue(element, start);
  for (int at = 0; at < bytes; at += 4) {
    if (rt::rdU32(codes, static_cast<uint32_t>(at)) < kDataFieldCodes) continue;
    // Without a start value the cell becomes 0, which is still a code inside the catalogue.
    rt::wrU32(codes, static_cast<uint32_t>(at), haveStart ? rt::rdU32(start, static_cast<uint32_t>(at)) : 0);
  }
}

}  // namespace

void MapSettingsLoad(MapSettingsRecord* map0, MapSettingsRecord* map1, MapSettingsRecord* map2,
                     MapSettingsRecord* map3, MapSettingsRecord* nav) {
  // The read results are ignored, so the zeroes stand for whatever a failed read leaves untouched:
  // layers off and range index 0, the automatic range.
  uint8_t page[kMapPageBytes] = {};
  uint8_t navPage[sizeof(MapSettingsRecord)] = {};
  (void)rt::E2PromRead(page, rt::MAP_PAGE_SETTINGS);
  (void)rt::E2PromRead(navPage, rt::NAV_PAGE_SETTINGS);
  MapSettingsRecord* out[4] = {map0, map1, map2, map3};
  for (int i = 0; i < 4; ++i) {
    MapSettingsRecord r = readRecord(page + i * sizeof(MapSettingsRecord));
    // Applied on every load, so a MAP0 record saved with this layer off still comes back with it
    // on.
    if (i == 0) r.display = MapFieldSet(r.display, kFlightPlanDisplay, 1);
    // A null output pointer skips that record, so a caller can ask for some of the pages only.
    if (out[i]) *out[i] = r;
  }
  if (nav) *nav = readRecord(navPage);
}

void MapSettingsSave(MapSettingsRecord map0, MapSettingsRecord map1, MapSettingsRecord map2, MapSettingsRecord map3,
                     MapSettingsRecord nav) {
  uint8_t page[kMapPageBytes];
  const MapSettingsRecord* in[4] = {&map0, &map1, &map2, &map3};
  for (int i = 0; i < 4; ++i) writeRecord(page + i * sizeof(MapSettingsRecord), *in[i]);
  int status = rt::E2PromWrite(page, rt::MAP_PAGE_SETTINGS);
  if (status == 0) {
    uint8_t navPage[sizeof(MapSettingsRecord)];
    writeRecord(navPage, nav);
    status = rt::E2PromWrite(navPage, rt::NAV_PAGE_SETTINGS);
  }
  if (status != 0) rt::dbgTrace(1, "F000", kSource, __LINE__, "Unable to save map page settings:%d\r\n", status);
}

void RadioNavDataSettingsLoad(uint8_t* block) {
  if (!block) return;
  // Cleared before both reads for the same reason as the page buffers: cells that a failed read
  // does not fill hold code 0.
  std::memset(block, 0, kRadioNavDataBytes);
  (void)rt::E2PromRead(block, rt::RADIO_NAV_DATA_SETTINGS);
  (void)rt::E2PromRead(block + kRadioNavMainBytes, rt::RADIO_NAV_DATA_SUPPLEMENT);
  // Each part is checked against its own element, because the start values are looked up by offset
  // within that element.
  checkCodes(block, kRadioNavMainBytes, rt::RADIO_NAV_DATA_SETTINGS);
  checkCodes(block + kRadioNavMainBytes, kRadioNavSupplementBytes, rt::RADIO_NAV_DATA_SUPPLEMENT);
}

void RadioNavDataSettingsSave(const uint8_t* block) {
  if (!block) return;
  int status = rt::E2PromWrite(block, rt::RADIO_NAV_DATA_SETTINGS);
  if (status == 0) status = rt::E2PromWrite(block + kRadioNavMainBytes, rt::RADIO_NAV_DATA_SUPPLEMENT);
  if (status != 0)
    rt::dbgTrace(1, "F000", kSource, __LINE__, "Unable to save radio nav data settings:%d\r\n", status);
}

void FuelFlowEngineLoad(uint8_t* buffer) {
  // The buffer is not cleared here, so the caller should set its own default before the call.
  if (buffer) (void)rt::E2PromRead(buffer, rt::SINGLE_ENGINE);
}

void FuelFlowEngineSave(uint32_t setting) {
  uint8_t b[4];
  // Packed with wrU32 like the records, so the stored byte order does not depend on how the caller
  // holds the number.
  rt::wrU32(b, 0, setting);
  const int status = rt::E2PromWrite(b, rt::SINGLE_ENGINE);
  if (status != 0)
    rt::dbgTrace(1, "F000", kSource, __LINE__, "Unable to save fuel flow engine setting:%d\r\n", status);
}

}  // namespace map
