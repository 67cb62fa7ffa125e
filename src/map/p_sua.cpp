/*
 * Keeps a distance-sorted list of the airspaces around the aircraft and turns changes in their
 * alert state into system messages. After the start signal, each kSuaTimer signal runs check(),
 * which reads the shared data and calls AirspaceAlertCheck to re-evaluate or rebuild the list.
 * AirspaceAlertUpdate then matches the slots to the head of the list and posts what changed. The
 * list has to be sorted before the slots are updated, because a slot holds an index into it and
 * only the first kSuaSlots entries count. List and slots share one file-level object, reached
 * without a lock.
 */
#include "map/p_sua.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "database/db.h"
#include "database/records.h"
#include "database/texts.h"
#include "map/airspace_proximity.h"
#include "map/airspace_types.h"
#include "runtime/cdts.h"
#include "runtime/msg_slots.h"
#include "runtime/signal_ids.h"
#include "ui/p_msg.h"

namespace map {

namespace {

enum : int { kWaitStart = 1, kRunning = 2 };
constexpr uint32_t kTimerSignals[] = {kSuaTimer, 0};
constexpr uint8_t kIntegrityPhaseFirst = 7, kIntegrityPhaseLast = 10;
constexpr int32_t kSearchRadiusNm = 600;

rt::SdlProcess proc;
SuaData d;

bool alerting(uint32_t state) { return state == ASA_ENTERING || state == ASA_NEAR || state == ASA_INSIDE; }

int16_t roundedWhole(float v) {
  const double r = std::floor(static_cast<double>(v) + 0.5);
  return static_cast<int16_t>(std::clamp(r, -32768.0, 32767.0));
}

// |a - b| of two positions in Semicircles is within the near move (a difference of half a turn
// counts as too far).
bool nearMove(int32_t a, int32_t b) {
  // The unsigned subtraction wraps, so positions on either side of the half-turn line compare as
  // close: 0x7FFFFFFF against INT32_MIN gives -1, which is near. A signed subtraction would
  // overflow there.
  const auto diff = static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
  // INT32_MIN has no positive counterpart, so it must be caught before the negation below.
  if (diff == INT32_MIN) return false;
  return (diff < 0 ? -diff : diff) <= kSuaNearMove;
}

void sortByDistance() {
  // Stable, so airspaces at equal distance keep their order and a tie at the end of the first ten
  // does not move slots by itself.
  std::stable_sort(d.list, d.list + d.count, [](const db::AirspaceAlert& a, const db::AirspaceAlert& b) {
    return AlertDistance(a) < AlertDistance(b);
  });
}

void trimRight(char* s) {
  for (size_t n = std::strlen(s); n > 0 && s[n - 1] == ' '; --n) s[n - 1] = '\0';
}

void postClear(uint32_t s) {
  ui::MsgPostSend(rt::SLOT_AIRSPACE_FIRST + static_cast<int>(s), ui::MSG_KIND_QUIET, ui::MSG_CLEAR, "", "", "", 0);
  d.slots[s].posted = 0;
}

// Frees slot s; a message it has up is cleared.
void freeSlot(uint32_t s) {
  // Has to come before the slot is overwritten, since the posted flag is lost with it.
  if (d.slots[s].posted) postClear(s);
  d.slots[s] = SuaSlot{};
}

// Composes the messages of slot s from its state and list entry.
void AirspaceAlertPost(uint32_t s) {
  SuaSlot& slot = d.slots[s];
  const uint32_t state = slot.lastState;
  // Covers an airspace that has left the alert states as well as an index beyond the list; both
  // end with the message cleared.
  if (!alerting(state) || slot.index >= d.count) {
    slot.pending = 0;
    postClear(s);
    return;
  }
  SuaSettings cfg;
  GetSuaSettings(&cfg);
  const db::AirspaceAlert& e = d.list[slot.index];
  db::AirspaceText t;
  db::AirspaceInfoText(slot.number, &t);
  trimRight(t.name);
  trimRight(t.type);
  char line1[ui::kMsgTextSize] = {};
  // The wording gives the limit from the settings, not the measured distance. A near airspace with
  // a vertical distance is described by the vertical buffer, otherwise by the horizontal one,
  // which is kept in tenths: 50 prints as 5 nm and 25 as 2.
  if (state == ASA_ENTERING)
    std::snprintf(line1, sizeof line1, "Within %d min of", cfg.lookAheadMinutes);
  else if (state == ASA_NEAR && AlertVerticalDistance(e) != 0)
    std::snprintf(line1, sizeof line1, "Within %d' of", cfg.verticalBuffer);
  else if (state == ASA_NEAR)
    std::snprintf(line1, sizeof line1, "Within %d nm of", cfg.horizontalBuffer / 10);
  else
    std::snprintf(line1, sizeof line1, "Inside of");
  postClear(s);
  ui::MsgPostSend(rt::SLOT_AIRSPACE_FIRST + static_cast<int>(s), ui::MSG_KIND_QUIET, ui::MSG_SET, line1, t.name,
                  t.type, 0);
  slot.posted = 1;
}

bool typeAlerts(uint16_t number) {
  uint8_t rec[db::kAirspaceRecBytes];
  db::AirspaceGetRec(number, rec);
  return AirspaceTypeAlerts(rec) != 0;
}

void fullSearch(int32_t lat, int32_t lon, int32_t altitude, uint32_t altitudeValid, int16_t speed, uint16_t track) {
  // Each call below carries on from d.search, so it is reset first and the loop runs until its
  // state reads 2.
  d.search = db::NrstAirspaceState{};
  uint32_t n = 0;
  do {
    db::NrstAirspaceList(lat, lon, &d.search, d.list, kSuaListMax, &n);
  } while (d.search.state != 2);
  // Each airspace found is a new entry, evaluated from the aircraft's whole state.
  int16_t kept = 0;
  for (uint32_t i = 0; i < n && i < kSuaListMax; ++i) {
    db::AirspaceAlert e = AlertNewEntry(d.list[i].record(), d.list[i].number());
    AirspaceProximity(&e, lat, lon, altitude, altitudeValid, speed, track);
    // Distances are in tenths, so 5999 is kept and 6000 is dropped.
    if (AlertDistance(e) / 10 >= kSearchRadiusNm) continue;
    // Compacts in place: kept never passes i, so no entry is overwritten before it has been read.
    d.list[kept++] = e;
  }
  d.count = kept;
  sortByDistance();
  d.checks = 0;
  d.search.state = 0;
  ++d.fullSearches;
}

}  // namespace

void AirspaceAlertReset() {
  for (uint32_t s = 0; s < kSuaSlots; ++s) freeSlot(s);
  d.lastLat = 0;
  d.lastLon = 0;
  // Setting the counter to its limit sends the next check to fullSearch whatever the position; the
  // zeroed position alone would not do so near 0, 0.
  d.checks = kSuaChecksPerSearch;
  d.count = 0;
}

void AirspaceAlertCheck(uint32_t suppressNew, float altitude, uint32_t altitudeValid, int32_t lat, int32_t lon,
                        float groundSpeed, uint16_t track, uint32_t gpsValid) {
  if (!db::DatabaseValid() || !gpsValid) return;
  ++d.checksDone;
  const int16_t speed = roundedWhole(groundSpeed);
  const auto alt = static_cast<int32_t>(std::floor(static_cast<double>(altitude) + 0.5));
  // Up to five re-evaluations follow a full search and the sixth check searches again, as does a
  // jump in latitude or longitude.
  if (d.checks < kSuaChecksPerSearch && nearMove(lat, d.lastLat) && nearMove(lon, d.lastLon)) {
    ++d.checks;
    for (int16_t i = 0; i < d.count; ++i) AirspaceProximity(&d.list[i], lat, lon, alt, altitudeValid, speed, track);
    sortByDistance();
  } else {
    fullSearch(lat, lon, alt, altitudeValid, speed, track);
  }
  // Moves with each check that gets this far, so nearMove measures the step since the previous
  // check, not since the last full search.
  d.lastLat = lat;
  d.lastLon = lon;
  SuaSettings cfg;
  GetSuaSettings(&cfg);
  // The list is kept up to date even with the setting off; the slots and messages are then left as
  // they are.
  if (cfg.enabled == 1) AirspaceAlertUpdate(suppressNew);
}

// Works in three passes: refresh or free the held slots, give free slots to new entries, then
// post. After the first pass each held number is among the first k entries, and k is at most
// kSuaSlots, so a new entry finds a free slot.
void AirspaceAlertUpdate(uint32_t suppressNew) {
  const uint32_t k = std::min<uint32_t>(static_cast<uint32_t>(std::max<int16_t>(d.count, 0)), kSuaSlots);
  for (uint32_t s = 0; s < kSuaSlots; ++s) {
    SuaSlot& slot = d.slots[s];
    if (slot.number == kSuaFree) continue;
    slot.pending = 0;
    uint32_t j = 0;
    while (j < k && AlertNumber(d.list[j]) != slot.number) ++j;
    if (j == k) {
      // Out of the nearest ten: its message, if up, goes with it.
      freeSlot(s);
      continue;
    }
    slot.index = static_cast<uint16_t>(j);
    const uint32_t now = AlertState(d.list[j]);
    if ((suppressNew == 0 || !alerting(now)) && typeAlerts(slot.number)) {
      // Entering and near count as one level, inside as another. Near to entering changes nothing,
      // near to inside posts again, inside to near keeps the message, and inside to no alert marks
      // the slot so that AirspaceAlertPost clears it.
      if (slot.lastState == ASA_ENTERING || slot.lastState == ASA_NEAR)
        slot.pending = !(now == ASA_ENTERING || now == ASA_NEAR);
      else if (slot.lastState == ASA_INSIDE)
        slot.pending = !alerting(now);
      else
        slot.pending = alerting(now);
    }
    slot.lastState = static_cast<uint16_t>(now);
  }
  for (uint32_t j = 0; j < k; ++j) {
    const uint16_t number = AlertNumber(d.list[j]);
    bool held = false;
    for (const SuaSlot& slot : d.slots) held = held || slot.number == number;
    // Also skips a second list entry with the same number, so an airspace does not take two slots.
    if (held) continue;
    for (SuaSlot& slot : d.slots) {
      if (slot.number != kSuaFree) continue;
      slot.number = number;
      slot.index = static_cast<uint16_t>(j);
      slot.lastState = static_cast<uint16_t>(AlertState(d.list[j]));
      slot.pending = typeAlerts(number) && alerting(slot.lastState);
      slot.posted = 0;
      break;
    }
  }
  for (uint32_t s = 0; s < kSuaSlots; ++s) {
    if (!d.slots[s].pending) continue;
    AirspaceAlertPost(s);
    d.slots[s].pending = 0;
  }
}

namespace {

void check() {
  // Re-armed before anything else, so the early return with alerts off still leaves the next check
  // scheduled.
  rt::sdlTimerStart(proc, kSuaTimer, kSuaPeriodMs);
  rt::GetCommonData(rt::CD_GPS, kSuaReader);
  rt::GetCommonData(rt::CD_ALTITUDE, kSuaReader);
  rt::GetCommonData(rt::CD_SYSMODE, kSuaReader);
  const uint32_t enable = d.sysMode.fd_enable_airspacealerts == 1 ? 1 : 0;
  // Acts on the change only: switching off frees the slots once, and as that reset also forces a
  // full search, switching back on starts from a new list.
  if (d.alertsOn != enable) {
    d.alertsOn = enable;
    if (!enable) AirspaceAlertReset();
  }
  const uint8_t phase = d.gps.b[rt::GpsData::kIntegrityPhase];
  d.suppressNew = phase >= kIntegrityPhaseFirst && phase <= kIntegrityPhaseLast ? 1 : 0;
  if (!d.alertsOn) return;
  AirspaceAlertCheck(d.suppressNew, d.altitude.f32(rt::AltitudeData::kBaroAltFt),
                     d.altitude.u8(rt::AltitudeData::kSource) != rt::ALT_SRC_NONE ? 1 : 0,
                     static_cast<int32_t>(d.gps.u32(rt::GpsData::kLat)),
                     static_cast<int32_t>(d.gps.u32(rt::GpsData::kLon)), d.gps.f32(rt::GpsData::kGroundSpeedKt),
                     rt::rdU16(d.gps.b, rt::GpsData::kTrueTrack), d.gps.u32(rt::GpsData::kValid));
}

rt::Outcome transition(rt::SdlProcess& p, uint8_t* s) {
  const uint32_t n = rt::sigNumber(s);
  if (p.state == kWaitStart) {
    if (n != rt::kStartSignal) return rt::Outcome::Discarded;
    AirspaceAlertReset();
    d.alertsOn = 1;
    // Names the buffers that the GetCommonData calls in check() rely on, so this has to happen
    // before the first timer signal.
    rt::AccessCommonData(rt::CD_GPS, kSuaReader, d.gps.b);
    rt::AccessCommonData(rt::CD_ALTITUDE, kSuaReader, d.altitude.b);
    rt::AccessCommonData(rt::CD_SYSMODE, kSuaReader, &d.sysMode);
    rt::sdlTimerStart(proc, kSuaTimer, kSuaPeriodMs);
    p.state = kRunning;
    return rt::Outcome::Consumed;
  }
  if (n == kSuaTimer) {
    check();
    return rt::Outcome::Consumed;
  }
  return rt::Outcome::Discarded;
}

// Empties the input buffers but leaves the list and slots alone; AirspaceAlertReset handles those
// at the start signal.
void clearData() {
  std::memset(d.gps.b, 0, sizeof d.gps.b);
  std::memset(d.altitude.b, 0, sizeof d.altitude.b);
  d.sysMode = rt::SysModeType{};
}

}  // namespace

void SuaProcCreate() {
  proc.name = "sua";
  proc.type = kSuaProcType;
  proc.transition = transition;
  proc.clearData = clearData;
  rt::sdlProcessCreate(proc, kTimerSignals);
}

void SuaProcMain() { rt::sdlProcessMain(proc); }

void SuaReset() {
  proc = rt::SdlProcess{};
  d = SuaData{};
}

rt::SdlProcess& SuaProc() { return proc; }
SuaData& Sua() { return d; }

}  // namespace map
