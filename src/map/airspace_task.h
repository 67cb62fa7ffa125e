// The airspace module: it stands between the map pictures and the navigation database.
//
// - Map-scan lists: GetMapScanList runs the nearby scan of the database around a position for one
//   of four kinds of map and keeps the last result of each kind, so that a map that has moved only
//   a little reuses it. Kind 0 is the own map page, 1 the Direct-To page's map, 2 has a cache of its
//   own, 3 the pan and assist maps; kinds 1 and 3 share a cache.
// - The task "AIRSPACE" turns the waypoints of the last kind-0 or kind-3 scan into the airway
//   lists (common data item 11, AirwayList) and publishes them for the map page to draw (with the
//   drawing caches owed: built by the reader that draws them, see AirwayListComplete). It wakes
//   every 1000 ms, then waits on its queue for a list request (message 7) from GetMapScanList.
// - Item 23, GridAltitudeData: the grid altitude at the aircraft position, published by
//   PublishGridAltitude, which the map page calls once a second.
//
// The caches, flags and requests are shared between the map pictures' tasks and the airspace task;
// the hand-over is message 7 and the two rebuilt flags. Every routine here runs to its end without
// a blocking point except the scan's nearest-search semaphore and the closing message send, so on
// the one processor the task never sees a cache half written.
#pragma once

#include <cstdint>

#include "database/db_format.h"
#include "database/nearest.h"

#include "runtime/queue_ids.h"

namespace map {

using rt::kAirspaceQueue;
constexpr uint32_t kAirspaceQueueEntries = 10;
constexpr uint32_t kAirspaceTaskId = 109;
constexpr uint32_t kAirspacePriority = 245;
constexpr uint32_t kAirspaceListRequest = 7;  // the one message the task acts on

// The common data reader number of the airspace module (items 0 and 8).
constexpr uint32_t kAirspaceReader = 1;

// Map-scan kinds.
enum MapScanKind : uint32_t {
  kScanMapPage = 0,
  kScanDirectTo = 1,
  kScanOwnCache = 2,
  kScanPan = 3,
};
constexpr uint32_t kMapScanKinds = 4;

// A request is served from its cache while the map has moved less than this (kinds 0, 1 and 3).
constexpr double kMapScanReuseNm = 100.0;

// Item 23, 24 bytes, little-endian.
struct GridAltitudeData {
  static constexpr uint32_t kFeet = 0, kMetres = 4, kValid = 8, kSpare = 12, kCleared = 20, kBytes = 24;
  uint8_t b[kBytes];
};
static_assert(sizeof(GridAltitudeData) == GridAltitudeData::kBytes);
constexpr uint32_t kAirwayListTimeoutMs = 20000;
constexpr uint32_t kGridAltitudeTimeoutMs = 30000;

// Called once by the firmware's initialisation: registers the publisher of item 11, creates the
// queue "AIRSPACE" (177, 10 one-word entries) and the task "AIRSPACE". A refused registration or
// queue is reported ("Unable to share AirwayList", "Unable to create airspace queue %X") and the
// start goes on.
void AirspaceInit();

// One cycle of the task (its thread runs it every 1000 ms): registers its common data (reader of
// items 0 and 8, publisher of item 23; repeats are refused and change nothing), marks every cached
// scan as due for a fresh scan on its next request, waits for one message, and on message 7 builds
// the airway lists of a new kind-0 or kind-3 scan and publishes item 11 from the list of the kind
// last requested.
void airspaceTask();

// The map-scan lists of kind 0..3 around (lat, lon), scanned within radiusNm (whole nautical
// miles) or served from the kind's cache. *listUpdated gets 1 after a fresh scan and when the
// kind is the one last asked of the own map and pan (kinds 0 and 3), else 0; *airwayChanged gets
// 1 when item 11 is to be published again (a new kind-0 or kind-3 scan, or a switch between kinds
// 0 and 3), else 0. A kind above 3 gets nothing (both outputs 0, the lists untouched).
// The lists of types 1 to 5 and 7 come in the order the scan walked its cells (list 0 nearest
// first), kept or fresh. With keep, the own map keeps its scan across the task's cycles while a
// fresh scan would list the same records (a kept scan is served in the order it was walked).
void GetMapScanList(db::Semicircles lat, db::Semicircles lon, uint32_t kind, db::NrstMapLists* lists,
                    uint32_t counts[8], float radiusNm, uint32_t* listUpdated, uint32_t* airwayChanged,
                    bool keep = false);

// The generation of the lists GetMapScanList last answered kind with: the same number, the same
// lists (a scan served again from its cache); a fresh scan gets a new number even where it found
// the same. 0 before the first answer.
uint64_t MapScanGeneration(uint32_t kind);

// Every kind scans afresh on its next request (a user waypoint, the database validity or a
// nearest setting changed).
void InvalidateAirspaceLists();
// A number that changes whenever the lists are invalidated or the module is reset: records read
// from the database before a change are read again after it.
uint32_t AirspaceListInvalidations();
// A reader cleared its copy of item 11: the next request publishes the list again, even one that
// was published already.
void AirspaceListReaderCleared();

// Computes and publishes item 23 from the position (item 0) and the grid-altitude section (item
// 8): feet = grid value x 100, metres = feet x 0.3048, valid when the grid has a value there (not
// 255). Without a fresh valid position or section only the valid word (0) and the word at 20 are
// written: the altitudes keep their last values.
void PublishGridAltitude();

// The airway lists of a scan into `list`: the airway key lists of its intersections, VORs and
// NDBs (lists 1, 3, 4), then those of the airway waypoints its type-8 records refer to (each
// waypoint once, and only when the scan has not listed it already), finished for drawing. A key
// list that does not match its count byte, or holds more than 50 keys, adds nothing.
void BuildAirwayLists(const db::NrstMapLists* scan, const uint32_t counts[8], db::AirwayList* list);

// With the drawing caches the task publishes a new list owed, not built: it carries what it is to
// be built from, and a reader builds it in its copy of item 11 when it draws it.
// True when the list is owed; AirwayListComplete builds an owed list in place (any other is left
// as it is), as the task would have built it from the scan it carries.
bool AirwayListOwed(const db::AirwayList& list);
void AirwayListComplete(db::AirwayList* list);

// Back to the power-on state (no caches, no requests, last kind none).
void AirspaceReset();

}  // namespace map
