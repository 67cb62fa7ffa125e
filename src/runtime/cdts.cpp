/*
 * Hands the latest state of one module to many readers through a table of items, with a store copy
 * between the two sides. An update copies the publisher's buffer into the store, clears the read
 * flags and restarts the age; a get copies the store into the reader's buffer unless its flag
 * shows that it has that update already. Both copies run under the item's semaphore, so they
 * cannot overlap. CommonDataInit has to run first, since it creates the semaphores and wipes
 * registrations; publishers and readers may then register in either order.
 */
#include "runtime/cdts.h"

#include <algorithm>
#include <cstring>

#include "runtime/os.h"
#include "runtime/port/hw.h"

namespace rt {

namespace {

struct Item {
  uint32_t semaphore = 0;
  uint32_t timeout = 0;
  uint32_t age = 0;
  uint32_t size = 0;
  uint8_t readFlag[kCommonDataReaders] = {};
  const void* publisher = nullptr;
  void* reader[kCommonDataReaders] = {};
  void* store = nullptr;
};

struct Consumer {
  uint16_t count = 0;
  uint32_t items[kCommonDataItems];
};

Item items[kCommonDataItems];
Consumer consumers[kCommonDataReaders];

}  // namespace

void CommonDataInit() {
  for (auto& it : items) {
    it = Item{};
    Status st = OS_SUCCESS;
    it.semaphore = osSemCreate("CDTSem", 1, OS_PRIORITY, &st);
    if (st != OS_SUCCESS) errReport(1, 0, "F007", "cdts", __LINE__, "Semaphore Create Failure %d", st);
  }
  for (auto& c : consumers) {
    c.count = 0;
    for (auto& slot : c.items) slot = kCommonDataItems;
  }
}

// Only the pointers are kept, so both buffers must stay in place while the item is used. The age
// is 0 until the first update, so a non-zero timeout keeps readers out until then. Without a
// storeCopy updates still succeed, but GetCommonData answers 0.
int ShareCommonData(uint32_t item, const void* publisherBuffer, void* storeCopy, uint32_t size, uint32_t timeout) {
  if (item >= kCommonDataItems || !publisherBuffer) {
    dbgTrace(1, "F008", "cdts", __LINE__, "ShareCommonData type=%u", item);
    return 0;
  }
  Item& it = items[item];
  if (it.publisher) {
    dbgTrace(1, "F008", "cdts", __LINE__, "Source attempt to Re-initialized. type = %d", static_cast<int>(item));
    return 0;
  }
  it.publisher = publisherBuffer;
  it.store = storeCopy;
  it.size = size;
  it.timeout = timeout;
  return 1;
}

// The reader's buffer must hold the size the publisher registers, because GetCommonData copies
// that many bytes.
int AccessCommonData(uint32_t item, uint32_t reader, void* readerBuffer) {
  if (item >= kCommonDataItems || reader >= kCommonDataReaders || !readerBuffer) {
    dbgTrace(1, "F009", "cdts", __LINE__, "AccessCommonData type=%u reader=%u", item, reader);
    return 0;
  }
  Item& it = items[item];
  if (it.reader[reader]) {
    dbgTrace(1, "F009", "cdts", __LINE__, "Destination attempt to Re-initialized.");
    return 0;
  }
  it.reader[reader] = readerBuffer;
  Consumer& c = consumers[reader];
  if (c.count < kCommonDataItems) c.items[c.count++] = item;
  return 1;
}

int UpdateCommonData(uint32_t item) {
  if (item >= kCommonDataItems) {
    dbgTrace(1, "F00B", "cdts", __LINE__, "UpdateCommonData type=%d, Size=%d ", static_cast<int>(item), 0);
    return 0;
  }
  Item& it = items[item];
  if (!it.publisher) {
    dbgTrace(1, "F00B", "cdts", __LINE__, "UpdateCommonData Source is not initialized ");
    return 0;
  }
  osSemObtain(it.semaphore, OS_SUSPEND);
  std::memset(it.readFlag, 0, sizeof it.readFlag);
  it.age = it.timeout;
  if (it.store && it.size) std::memcpy(it.store, it.publisher, it.size);
  osSemRelease(it.semaphore);
  return 1;
}

int GetCommonData(uint32_t item, uint32_t reader) {
  if (item >= kCommonDataItems || reader >= kCommonDataReaders) {
    dbgTrace(1, "F00C", "cdts", __LINE__, "GetCommonData type=%d, Size=%d ", static_cast<int>(item), 0);
    return 0;
  }
  Item& it = items[item];
  if (!it.reader[reader] || !it.store) return 0;
  // An item with a timeout of 0 does not go stale.
  if (it.age == 0 && it.timeout != 0) return 0;
  if (!it.readFlag[reader]) {
    // Set before the copy: an update that gets in ahead of the semaphore clears the flag again,
    // and the next call copies once more. Setting it after the copy could undo that clearing and
    // lose an update.
    it.readFlag[reader] = 1;
    osSemObtain(it.semaphore, OS_SUSPEND);
    if (it.size) std::memcpy(it.reader[reader], it.store, it.size);
    osSemRelease(it.semaphore);
  }
  return 1;
}

// The min stops the unsigned age at 0: 250 goes to 150, 50 and then 0, where GetCommonData begins
// to refuse the item.
void CommonDataAge() {
  for (auto& it : items)
    if (it.age > 0) it.age -= std::min<uint32_t>(it.age, 100);
}

uint32_t CommonDataAgeOf(uint32_t item) { return item < kCommonDataItems ? items[item].age : 0; }
uint32_t CommonDataSizeOf(uint32_t item) { return item < kCommonDataItems ? items[item].size : 0; }

}  // namespace rt
