/*
 * Writes a text block for a moving map once a second. The timer signal runs cycle, which refreshes
 * the common-data buffers in d, packs them with their freshness flags into a MapInputs and calls
 * MapcomBuildCycle; that builds the records part by part and hands each part to an emit function,
 * here the writer. The plan copy in d is refilled by the route signal, or once by takeStartPlan.
 * The rotation counters in MapcomState carry over between cycles and decide which nearest and
 * radio records come next. The start signal has to come first, because start subscribes the
 * buffers and arms the first timer.
 */
#include "avionics/p_mapcom.h"

#include <cstring>
#include <memory>

#include "database/records.h"
#include "database/texts.h"
#include "flightplan/fp.h"
#include "runtime/cdts.h"
#include "runtime/cio.h"
#include "runtime/port/hw.h"
#include "runtime/port/map_outputs.h"
#include "radios/radio_sentences.h"

namespace avionics {

namespace {

enum : int { kCreated = 1, kRunning = 2 };
constexpr uint32_t kTimerSignals[] = {kMapcomTimer, 0};

// The nearest rotation: types and their record letters.
struct NearestKind {
  uint32_t type;
  char letter;
};
// The array order is the sending order: 2, 3, 4, 1, 30, then 2 again. The first entry agrees with
// the defaults of MapcomState.
constexpr NearestKind kNearestKinds[5] = {{2, 'a'}, {3, 'v'}, {4, 'n'}, {1, 'i'}, {30, 'u'}};

struct Data {
  rt::GpsData gps{};
  rt::AltitudeData alt{};
  nav::GuidanceData guidance{};
  nav::CdiRecord cdi{};
  uint8_t io[kIoBytes] = {};
  std::unique_ptr<fp::NavPlan> plan = std::make_unique<fp::NavPlan>();
  MapcomState state{};
  bool planTaken = false;  // the plan copy was taken from the ready plan manager
  rt::CioHandle channels[3] = {rt::kCioNoHandle, rt::kCioNoHandle, rt::kCioNoHandle};
};

rt::SdlProcess proc;
Data d;
// May be null; emitToWriter and answer then drop their bytes.
MapWriteFn writer = rt::mapComWrite;

// A type missing from the table leaves k at 5, and (5 + 1) % 5 = 1 goes on with type 3, so no bad
// index arises. Setting nearestIndex to 0 is what makes the next nearestRecord search again.
void nextNearestKind(MapcomState& s) {
  uint32_t k = 0;
  while (k < 5 && kNearestKinds[k].type != s.nearestType) ++k;
  k = (k + 1) % 5;
  s.nearestType = kNearestKinds[k].type;
  s.nearestLetter = kNearestKinds[k].letter;
  s.nearestIndex = 0;
}

// Sends one entry per call. The search runs only at index 0 and its list stays in s, so seven
// stations take seven cycles and keep the order and count of the first, even as the position
// changes.
void nearestRecord(const MapInputs& in, MapcomState& s, std::string& out) {
  if (s.nearestIndex == 0) {
    s.nearestCount = 0;
    if (MapGpsValid(in))
      db::NrstFind(s.nearestType, in.gps->lat(), in.gps->lon(), kMapcomNearestNm, kMapcomNearestMax, s.nearest,
                   &s.nearestCount);
    if (s.nearestCount > kMapcomNearestMax) s.nearestCount = kMapcomNearestMax;
  }
  // An empty list, also the result of an invalid GPS position, still sends one record with count 0
  // and uses one cycle before the next type.
  if (s.nearestCount == 0) {
    MapNearestRecord(s.nearestLetter, 0, 0, nullptr, 0, 0, out);
    nextNearestKind(s);
    return;
  }
  const db::NrstEntry& e = s.nearest[s.nearestIndex];
  char ident[7] = {};
  db::GetWptIdent(&e.key, ident);
  char id5[5];
  MapIdent5(ident, s.nearestType == 30, id5);
  MapNearestRecord(s.nearestLetter, s.nearestIndex, s.nearestCount, id5, e.lat, e.lon, out);
  if (++s.nearestIndex >= kMapcomNearestMax || s.nearestIndex >= s.nearestCount) nextNearestKind(s);
}

// The frequency records of one airport.
void airportRecords(const db::WptRec& apt, int subSlot, std::string& out) {
  if (apt.type != 2 || apt.key == 0) return;
  static db::LfacRec lfac;
  static db::LfacDetails details;
  db::LfacUnpk(&apt.key, &lfac);
  details = db::LfacDetails{};
  db::LfacUnpkDetails(&lfac, &details, db::LFAC_FREQS);
  MapAirportIdentSentence(subSlot, lfac.ident[0] ? lfac.ident : apt.ident, out);
  for (uint32_t i = 0; i < details.freqCount && i < db::kMaxLfacFreqs; ++i) {
    db::LfacFreq f;
    db::LfacFreqText(&details, i, &f);
    MapAirportFreqSentence(subSlot, f.use[0], f.freq, out);
  }
}

void airportSlot(const MapInputs& in, MapcomState& s, std::string& out) {
  if (!in.plan) return;
  const fp::NavPlan& p = *in.plan;
  const int a = MapActiveLeg(in.plan);
  const db::WptRec origin = p.origin(), dest = p.destination();
  const db::DbKey activeKey = a >= 0 ? p.leg[a].to().key : 0;
  // Sub-slot 0 is the origin, 1 the end of the active leg, 2 the destination, and repeated
  // airports are passed over. The two tests run in this order so that a skip from 1 to 2 can go on
  // to 0 at once. When the active leg ends at the destination, 1 sends it and the next call turns
  // 2 into 0, sending the origin again.
  if (s.radioSubSlot == 1 && origin.key == activeKey) s.radioSubSlot = 2;
  if (s.radioSubSlot == 2 && (dest.key == activeKey || dest.key == origin.key)) s.radioSubSlot = 0;
  const int sub = static_cast<int>(s.radioSubSlot);
  if (sub == 0) airportRecords(origin, sub, out);
  else if (sub == 1 && a >= 0) airportRecords(p.leg[a].to(), sub, out);
  else if (sub == 2) airportRecords(dest, sub, out);
  s.radioSubSlot = (s.radioSubSlot + 1) % 3;
}

void vorSlot(const MapInputs& in, std::string& out) {
  if (!MapGpsValid(in)) return;
  db::NrstEntry list[kMapcomNearestMax];
  uint32_t n = 0;
  db::NrstFind(3, in.gps->lat(), in.gps->lon(), kMapcomNearestNm, kMapcomNearestMax, list, &n);
  if (n == 0) return;
  if (n > kMapcomNearestMax) n = kMapcomNearestMax;
  for (uint32_t i = 0; i < n; ++i) {
    db::VorInfo v;
    db::VorUnpk(&list[i].key, &v, 0);
    const uint32_t hz = radio::NavFreqFromText(v.freq);
    // A station whose frequency text gives 0 is left out; the end sentence still follows whenever
    // the search found a station.
    if (hz == 0) continue;
    char ident[7] = {};
    db::GetWptIdent(&list[i].key, ident);
    MapVorSentence(ident, hz, out);
  }
  MapVorEndSentence(out);
}

void emitToWriter(void*, const std::string& bytes) {
  if (writer) writer(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

void appendTo(void* context, const std::string& bytes) { static_cast<std::string*>(context)->append(bytes); }

// The plan the unit starts with goes out as soon as the plan manager has it, not only after the
// first change of the plan: taken at start, or at the first cycle after the manager is ready.
void takeStartPlan() {
  // planTaken is also set by the route signal, so the copy is not fetched again each second.
  if (d.planTaken || fp::FpInitialised == 0) return;
  fp::FpSyncActNav(d.plan.get());
  d.planTaken = true;
}

void cycle() {
  // The timer is armed before the work so that building the block does not lengthen the period.
  rt::sdlTimerStart(proc, kMapcomTimer, kMapcomPeriodMs);
  takeStartPlan();
  MapInputs in;
  in.gps = &d.gps;
  in.gpsFresh = rt::GetCommonData(rt::CD_GPS, kMapcomReader) != 0;
  in.alt = &d.alt;
  in.altFresh = rt::GetCommonData(rt::CD_ALTITUDE, kMapcomReader) != 0;
  in.guidance = &d.guidance;
  in.guidanceFresh = rt::GetCommonData(rt::CD_GUIDANCE, kMapcomReader) != 0;
  in.cdi = &d.cdi;
  in.cdiFresh = rt::GetCommonData(rt::CD_CDI, kMapcomReader) != 0;
  in.io = d.io;
  in.ioFresh = rt::GetCommonData(rt::CD_IO, kMapcomReader) != 0;
  in.plan = d.plan.get();
  MapcomBuildCycle(in, d.state, emitToWriter, nullptr);
}

// The text length lies right behind the 551-byte field, so a signal too short to hold it counts as
// length 0 and writes nothing. A length of 600 is cut to 551.
void answer(const uint8_t* s) {
  const uint32_t size = rt::g2s_size(s);
  if (size < rt::kSignalHeader + 4) return;
  uint32_t length = size >= kMapcomAnswerLengthAt + 4 ? rt::rdU32(s, kMapcomAnswerLengthAt) : 0;
  // Never more than the field holds, nor than the signal carries.
  if (length > kMapcomAnswerField) length = kMapcomAnswerField;
  if (rt::kSignalHeader + length > size) length = size - rt::kSignalHeader;
  if (length && writer) writer(s + rt::kSignalHeader, length);
}

void start() {
  struct Item {
    uint32_t id;
    void* buffer;
    const char* failure;
  };
  const Item items[] = {{rt::CD_GPS, d.gps.b, "Unable to access shared GPS data"},
                        {rt::CD_ALTITUDE, d.alt.b, "Unable to access shared Altitude data"},
                        {rt::CD_GUIDANCE, d.guidance.b, "Unable to access shared NavInfo data"},
                        {rt::CD_CDI, d.cdi.b, "Unable to access shared CDI data"},
                        {rt::CD_IO, d.io, "Unable to access shared IO data"}};
  for (const Item& it : items)
    if (!rt::AccessCommonData(it.id, kMapcomReader, it.buffer)) rt::dbgTrace(1, "mapcom", "mapcom", __LINE__, "%s", it.failure);
  static const char* const kNames[3] = {"MAPCOM1", "MAPCOM2", "MAPCOM3"};
  for (int i = 0; i < 3; ++i) {
    rt::CioStatus status = rt::CIO_OK;
    d.channels[i] = rt::cioOpen(kNames[i], nullptr, &status);
    if (d.channels[i] == rt::kCioNoHandle || status != rt::CIO_OK)
      rt::dbgTrace(1, "mapcom", "mapcom", __LINE__, "Unable to open MapCom%d - %d", i + 1, static_cast<int>(status));
  }
  takeStartPlan();
  rt::sdlTimerStart(proc, kMapcomTimer, kMapcomPeriodMs);
}

rt::Outcome transition(rt::SdlProcess& p, uint8_t* s) {
  const uint32_t n = rt::sigNumber(s);
  if (p.state == kCreated) {
    if (n != rt::kStartSignal) return rt::Outcome::Discarded;
    start();
    p.state = kRunning;
    return rt::Outcome::Consumed;
  }
  switch (n) {
    case kMapcomTimer:
      cycle();
      return rt::Outcome::Consumed;
    case kMapcomRouteChanged:
      fp::FpSyncActNav(d.plan.get());
      d.planTaken = true;
      return rt::Outcome::Consumed;
    case rt::MAPCOM_SIG_ANSWER:
      answer(s);
      return rt::Outcome::Consumed;
    default:
      return rt::Outcome::Discarded;
  }
}

void clearData() {
  // The plan's allocation is kept across the reset and emptied in place. Active leg -1 means no
  // leg, and the cleared planTaken lets takeStartPlan fetch the plan again.
  std::unique_ptr<fp::NavPlan> plan = std::move(d.plan);
  d = Data{};
  *plan = fp::NavPlan{};
  plan->setActiveLeg(-1);
  d.plan = std::move(plan);
}

}  // namespace

void MapcomSetWriter(MapWriteFn write) { writer = write; }

void MapcomBuildCycle(const MapInputs& in, MapcomState& s, MapEmitFn emit, void* context) {
  std::string part;
  part.reserve(512);
  auto flush = [&] {
    emit(context, part);
    part.clear();
  };
  part += static_cast<char>(kStx);
  flush();
  MapNavRecords(in, part);
  flush();
  nearestRecord(in, s, part);
  flush();
  MapIndicationRecords(in, part);
  flush();
  std::string type;
  MapRouteRecords(in.plan, MapMagVarAtFix, part, type);
  if (!part.empty()) flush();
  part = type;
  flush();
  part += static_cast<char>(kEtx);
  flush();
  // radioSubSlot moves only in slots 0 to 2 and only with a plan, so the airport rotation holds
  // its place through the VOR and idle cycles.
  if (s.radioSlot <= 2) airportSlot(in, s, part);
  else if (s.radioSlot == 3) vorSlot(in, part);
  if (!part.empty()) flush();
  s.radioSlot = (s.radioSlot + 1) % 5;
}

std::string MapcomCycleBytes(const MapInputs& in, MapcomState& state) {
  std::string out;
  MapcomBuildCycle(in, state, appendTo, &out);
  return out;
}

void MapcomProcCreate() {
  proc.name = "mapcom";
  proc.type = kMapcomProcType;
  proc.transition = transition;
  proc.clearData = clearData;
  rt::sdlProcessCreate(proc, kTimerSignals);
}

void MapcomProcMain() { rt::sdlProcessMain(proc); }

void MapcomReset() {
  proc = rt::SdlProcess{};
  clearData();
  writer = rt::mapComWrite;
}

rt::SdlProcess& MapcomProc() { return proc; }
const MapcomState& MapcomStateNow() { return d.state; }

}  // namespace avionics
