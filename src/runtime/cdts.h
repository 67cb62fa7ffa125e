// The common data store: 26 numbered items through which modules share their latest state.
// Each item has one publisher, which registers its buffer and store copy once and publishes with
// UpdateCommonData, and up to 57 readers, each with a fixed reader number and a buffer of its own;
// GetCommonData copies an item into a reader's buffer once per update. An item whose publisher
// stops updating goes stale after its time-out (counted down by 100 every 10 s).
#pragma once

#include <cstdint>

namespace rt {

constexpr uint32_t kCommonDataItems = 26;
constexpr uint32_t kCommonDataReaders = 57;

// Item numbers.
enum CommonDataItemId : uint32_t {
  CD_GPS = 0, CD_XPDR = 1, CD_NAV_RADIO = 2, CD_CDI = 3, CD_IO = 4, CD_GUIDANCE = 5,
  CD_NAVCOM = 6, CD_DATABASE = 7, CD_DATABASE2 = 8, CD_AIRWAY_LIST = 11, CD_SYSMODE = 12,
  CD_NAV = 13, CD_ALTITUDE = 14, CD_AIR_DATA = 15, CD_TIMERS = 16, CD_UI_MODE = 17,
  CD_XLINK = 18, CD_SIM = 19, CD_SERIAL_AIR_DATA = 20, CD_ALTENC = 21, CD_FUEL = 22,
  CD_AIRSPACE = 23, CD_CO = 24, CD_CDI2 = 25,
};

void CommonDataInit();
// Registers the publisher of an item once: 1 on success; 0 when the item already has one or the
// item number is out of range.
int ShareCommonData(uint32_t item, const void* publisherBuffer, void* storeCopy, uint32_t size, uint32_t timeout);
// Registers a reader of an item once: 1 on success; 0 when that reader is already registered for
// the item or a number is out of range.
int AccessCommonData(uint32_t item, uint32_t reader, void* readerBuffer);
// Publishes the publisher buffer: 1 on success, 0 when the item is out of range or unpublished.
int UpdateCommonData(uint32_t item);
// 1 when the item is available and fresh for this reader; the reader's buffer is refreshed once
// per update. 0 otherwise (also for numbers out of range).
int GetCommonData(uint32_t item, uint32_t reader);
// Every 10 s: counts each item's age down by up to 100.
void CommonDataAge();

// For tests and the debug console.
uint32_t CommonDataAgeOf(uint32_t item);
uint32_t CommonDataSizeOf(uint32_t item);

}  // namespace rt
