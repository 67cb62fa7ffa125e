/*
 * Turns the latest navigation, guidance, radio and GPS data into timed ARINC 429 output on up to
 * two transmitters, under one signal-driven state machine. The start signal registers the input
 * buffers and delays the opening of the ports; once a port is open, a self-restarting tick
 * refreshes the inputs, takes one snapshot of them and sends what the schedule has due. Ordinary
 * labels are encoded from that snapshot into remembered slots, while the waypoint blocks and their
 * two companion words are prepared ahead, at start and on plan changes, and are only copied out by
 * the tick. All of this shares one static data object and one heap-held plan, so there is a single
 * instance.
 */
#include "avionics/p_gamaef.h"

#include <cstring>
#include <initializer_list>
#include <vector>

#include "avionics/p_arinc.h"
#include "database/magvar.h"
#include "runtime/cdts.h"
#include "runtime/port/hw.h"

namespace avionics {

namespace {

using G = rt::GpsData;
using GD = nav::GuidanceData;
using N = rt::NavData;
using R = radio::NavRadioData;
using Cdi = nav::CdiRecord;

enum : int { kWaitStart = 1, kRunning = 2 };
constexpr uint32_t kTimerSignals[] = {kGamaefConfigTimer, kGamaefTickTimer, kGamaefWindowTimer, 0};
constexpr uint32_t kConfigDelayMs = 500, kWindowMs = 5000;
// Both values lie in bits 29 and 30, counting from 0: the first sets both bits, the second only
// bit 29. The 21 data bits 8-28 stay free for field().
constexpr uint32_t kSsm3 = 0x60000000u, kSsm1 = 0x20000000u;

// Every label that has a word slot.
constexpr uint32_t kLabels[] = {1,   2,   12,  34,  35,  100, 114, 115, 116, 117, 121, 125, 147, 173, 174, 204,
                                222, 251, 252, 260, 261, 275, 310, 311, 312, 313, 314, 315, 316, 320, 321, 326,
                                327, 351, 352, 371, 377};

// Schedules: the words of every tick, then those of phase2, phase4, phase8 and phase20.
struct Schedule {
  std::vector<uint32_t> every;
  // The index into each of these arrays is the phase at which the words go out, so p4[3] is sent
  // on the last tick of every four.
  std::array<std::vector<uint32_t>, 2> p2;
  std::array<std::vector<uint32_t>, 4> p4;
  std::array<std::vector<uint32_t>, 8> p8;
  std::array<std::vector<uint32_t>, 20> p20;
};

// Each table is built on the first call for its kind and then kept, so the returned reference
// stays good. An unknown kind gets an empty schedule and sends nothing.
const Schedule& scheduleOf(uint16_t kind) {
  static const Schedule arinc429 = [] {
    Schedule s;
    s.every = {114, 115, 116, 204, 312, 313, 314, 320, 321, 117};
    s.p2 = {{{121}, {315, 316}}};
    // Spreading the labels over the phases evens out the load: at 50 ms a tick each of these goes
    // out every 200 ms, but no more than three of them share a tick.
    s.p4 = {{{2, 125}, {1, 251}, {310, 311, 327}, {100, 326}}};
    s.p8[0] = {12};
    s.p20[2] = {147};
    s.p20[4] = {377};
    return s;
  }();
  static const Schedule gamanofp = [] {
    Schedule s;
    s.every = {114, 115, 116, 312, 313, 314, 320, 321, 117};
    s.p2[0] = {121, 315, 316};
    s.p4[0] = {1, 2, 125, 252, 327};
    s.p4[2] = {310, 311, 275, 251};
    s.p4[3] = {100, 326};
    s.p8[0] = {12};
    s.p20[1] = {kGamaefWord074, kGamaefWord075, kGamaefBlockA};
    s.p20[2] = {147};
    s.p20[3] = {kGamaefBlockB};
    s.p20[5] = {260};
    s.p20[6] = {261};
    s.p20[9] = {351};
    s.p20[10] = {352};
    s.p20[14] = {371};
    s.p20[18] = {377};
    return s;
  }();
  static const Schedule vorils = [] {
    Schedule s;
    s.every = {173, 174};
    s.p2[0] = {222};
    s.p4[1] = {34, 35};
    s.p4[3] = {100};
    s.p20[3] = {371};
    s.p20[7] = {377};
    return s;
  }();
  static const Schedule none;
  switch (kind) {
    case GAMA_ARINC429: return arinc429;
    case GAMA_GAMANOFP: return gamanofp;
    case GAMA_VORILS: return vorils;
    default: return none;
  }
}

rt::SdlProcess proc;
GamaefData d;
fp::NavPlan* plan = nullptr;  // the navigation plan copy (large: kept off the process data)

// Positions count from bit 0. Excess high bits are cut off rather than spilling into the
// neighbouring field, so field(18, 20, 4) places 2, not 18. The width must stay below 32 for the
// shift to be defined.
uint32_t field(uint32_t value, int lo, int bits) { return (value & ((1u << bits) - 1u)) << lo; }

// A zero byte becomes a blank, so an identifier shorter than its field is padded instead of
// carrying NULs.
uint32_t sevenBit(char c) { return static_cast<uint32_t>(c == 0 ? ' ' : c) & 0x7Fu; }

uint32_t identWord(uint32_t label, const char* three) {
  return A429LabelBits(label) | field(sevenBit(three[0]), 8, 7) | field(sevenBit(three[1]), 15, 7) |
         field(sevenBit(three[2]), 22, 7) | kSsm3;
}

// As an example, 45 degrees is 2^29 semicircles, and divided by 2048 gives 262144, which is 2^18.
uint32_t positionWord(uint32_t label, int32_t semicircles) {
  // Semicircles (2^31 = 180 degrees) to degrees x 2^20 / 180: divided by 2^11.
  return A429LabelBits(label) | A429Bnr(A429RoundAway(semicircles / 2048.0), 8) | kSsm3;
}

// The plan is consulted only after a refresh has replaced the initial result of 255. The range
// check matters because the active index is used directly on the leg array, here and again in
// buildBlocks().
bool obsLeg() {
  if (!plan || d.planResult == 255) return false;
  const int16_t active = plan->activeLeg();
  return active >= 0 && active < fp::kNavLegs && plan->leg[active].type() == fp::NL_OB;
}

void lookUpVariation() {
  db::DbKey ref = 0;
  int16_t var = 0;
  const uint32_t r = db::MagVarAtPosition(d.gps.lat(), d.gps.lon(), &ref, 1, &var);
  d.magVar = var;
  d.varResult = r;
}

// Reads the plan, planResult and varResult, so these must be up to date before the call. Without
// an OBS leg, block B falls back to the fixed block, so there is always a complete block to send.
void buildBlocks() {
  const bool obs = obsLeg();
  d.word075 = A429LabelBits(75) | kSsm3 | (1u << 10) | field(2, 20, 4);
  if (d.varResult & db::kMagVarNoData) d.word075 |= 1u << 9;
  d.blockA = GamaefFixedBlock(true);
  if (obs) {
    d.word075 |= (1u << 8) | field(2, 24, 4);
    // Indexing by the active leg needs no further check here, since obsLeg() has just verified the
    // plan and the range.
    const db::WptRec w = plan->leg[plan->activeLeg()].to();
    const uint16_t type = db::GetWptType(&w.key);
    int16_t flags = 0;
    uint16_t decl = 0;
    // Only a type 3 waypoint is unpacked as a VOR; for the others the flags and declination stay
    // zero, and GamaefWaypointBlock() does not use them.
    if (type == 3) {
      db::VorInfo info;
      db::VorUnpk(&w.key, &info, 0);
      flags = static_cast<int16_t>(info.a);
      decl = info.b;
    }
    d.blockB = GamaefWaypointBlock(w, 2, type, flags, decl);
  } else {
    d.word075 |= field(1, 24, 4);
    d.blockB = GamaefFixedBlock(false);
  }
  d.word074 = A429LabelBits(74) | (1u << 9) | kSsm3;
  // Bit 20 marks a change into or out of an OBS leg since the last build, so the comparison must
  // come before obsLegBefore is overwritten.
  if (obs != d.obsLegBefore) d.word074 |= 1u << 20;
  d.obsLegBefore = obs;
}

void write(const GamaefChannel& ch, uint32_t word) {
  uint8_t bytes[4];
  rt::wrU32(bytes, 0, word);
  d.writeStatus = rt::cioWrite(ch.handle, bytes, sizeof bytes);
}

// Labels 100, 116 and 251 have a second slot for the other two kinds, so two transmitters of
// different kinds do not overwrite each other's word. Labels beyond the array share slot 0, which
// keeps the access in bounds.
uint32_t& slotOf(uint32_t label, uint16_t kind) {
  if (kind != GAMA_ARINC429) {
    if (label == 100) return d.slot100b;
    if (label == 116) return d.slot116b;
    if (label == 251) return d.slot251b;
  }
  return d.slots[label < d.slots.size() ? label : 0];
}

// The caller must skip channels of kind GAMA_NONE, because the mapping below turns everything that
// is not one of the first two kinds into Vorils.
void sendWords(const GamaefChannel& ch, const A429Inputs& in) {
  A429Channel c;
  c.kind = ch.kind == GAMA_ARINC429 ? A429PortKind::Arinc429
           : ch.kind == GAMA_GAMANOFP ? A429PortKind::Gamanofp
                                      : A429PortKind::Vorils;
  c.sdi = static_cast<uint8_t>(ch.sdi & 3u);
  c.handle = ch.handle;
  for (uint32_t label : GamaefSchedule(ch.kind, d.phase2, d.phase4, d.phase8, d.phase20)) {
    switch (label) {
      case kGamaefWord074:
        write(ch, d.word074);
        // The change mark is dropped once written, so later repeats of the word go out without it
        // until buildBlocks() finds another change.
        d.word074 &= ~(1u << 20);
        break;
      case kGamaefWord075: write(ch, d.word075); break;
      case kGamaefBlockA:
      case kGamaefBlockB:
        for (uint32_t w : label == kGamaefBlockA ? d.blockA : d.blockB) write(ch, w);
        break;
      default: d.writeStatus = A429SendWord(label, slotOf(label, ch.kind), c, in); break;
    }
  }
}

// No buffer is passed here: the destinations are the copies in d that start() handed over with the
// same reader number. Each flag is rewritten every tick and tells only about that tick's read.
void readInputs() {
  auto get = [](uint32_t item) { return rt::GetCommonData(item, kGamaefReader) != 0; };
  d.gpsFresh = get(rt::CD_GPS);
  d.navFresh = get(rt::CD_NAV);
  d.guidanceFresh = get(rt::CD_GUIDANCE);
  d.airFresh = get(rt::CD_AIR_DATA);
  d.radioFresh = get(rt::CD_NAV_RADIO);
  d.cdiFresh = get(rt::CD_CDI);
  d.altitudeFresh = get(rt::CD_ALTITUDE);
}

void tick() {
  // Restarting the timer before the work keeps the time spent on reading and writing from being
  // added to the tick period.
  rt::sdlTimerStart(proc, kGamaefTickTimer, kGamaefTickMs);
  readInputs();
  // Runs once in 20 ticks, that is once a second, and ahead of GamaefInputs() so the snapshot
  // already holds the new variation.
  if (d.phase20 == 0) lookUpVariation();
  // One snapshot serves both transmitters, so the words they send in a tick come from the same
  // inputs.
  const A429Inputs in = GamaefInputs();
  for (const GamaefChannel& ch : d.tx)
    if (ch.kind != GAMA_NONE) sendWords(ch, in);
  // The counters move on after sending, so the first tick uses phase 0 throughout. The combined
  // pattern repeats after 40 ticks, or 2 s, the least common multiple of the four periods.
  d.phase2 = (d.phase2 + 1) % 2;
  d.phase4 = (d.phase4 + 1) % 4;
  d.phase8 = (d.phase8 + 1) % 8;
  d.phase20 = (d.phase20 + 1) % 20;
  const bool gpsValid = d.gpsFresh && d.gps.valid();
  // Only the step from invalid to valid opens the window; GPS that stays valid does not extend it.
  // The snapshot for this tick is already taken, so the encoders see the change from the next
  // tick.
  if (gpsValid && !d.gpsValidLastTick) {
    d.windowOpen = 1;
    rt::sdlTimerStart(proc, kGamaefWindowTimer, kWindowMs);
  } else if (!gpsValid) {
    d.windowOpen = 0;
  }
  d.gpsValidLastTick = gpsValid ? 1 : 0;
  ++d.ticks;
}

// For each transmitter the names are tried in order and the first that opens wins, so at most one
// port is held per transmitter. The kind is the name's index plus 1, matching GamaefPortKind: if
// the second name opens, k is 1 and the kind is 2.
rt::Outcome configure() {
  static const char* const kNames[2][3] = {{"ARINC429_TX1", "GAMANOFP_TX1", "VORILS_TX1"},
                                           {"ARINC429_TX2", "GAMANOFP_TX2", "VORILS_TX2"}};
  for (int t = 0; t < 2; ++t) {
    GamaefChannel& ch = d.tx[static_cast<std::size_t>(t)];
    ch = GamaefChannel{};
    for (uint16_t k = 0; k < 3; ++k) {
      rt::CioStatus st = rt::CIO_OK;
      const rt::CioHandle h = rt::cioOpen(kNames[t][k], nullptr, &st);
      if (st != rt::CIO_OK) continue;
      ch.kind = static_cast<uint16_t>(k + 1);
      ch.handle = h;
      int32_t sdi = 0;
      // With no SDI setting the channel keeps 0. Only the two low bits are kept, so a setting of 5
      // becomes 1.
      if (rt::cfgGetValue(kNames[t][k], "SDI", &sdi) != 0) ch.sdi = static_cast<uint16_t>(sdi & 3);
      break;
    }
  }
  rt::dbgTrace(3, "F000", "p_gamaef", __LINE__, "429TX1: dev %d sdi %d, 429TX2: dev %d sdi %d\r\n", d.tx[0].kind,
               d.tx[0].sdi, d.tx[1].kind, d.tx[1].sdi);
  if (d.tx[0].kind == GAMA_NONE && d.tx[1].kind == GAMA_NONE) return rt::sdlProcessStop(proc);
  // A delay of zero starts the chain of ticks; from then on tick() restarts the timer itself.
  rt::sdlTimerStart(proc, kGamaefTickTimer, 0);
  return rt::Outcome::Consumed;
}

void start() {
  // Each slot begins as a word with nothing but its label, so it can be identified before the
  // first encoding.
  for (uint32_t label : kLabels) {
    d.slots[label] = A429LabelBits(label);
    // Asking slotOf() for the GAMANOFP kind reaches the second slot of the three labels that have
    // one.
    if (label == 100 || label == 116 || label == 251) slotOf(label, GAMA_GAMANOFP) = A429LabelBits(label);
  }
  // The addresses handed over lie inside the static d. Clearing assigns to d in place, so they do
  // not move.
  rt::AccessCommonData(rt::CD_GPS, kGamaefReader, d.gps.b);
  rt::AccessCommonData(rt::CD_GUIDANCE, kGamaefReader, d.guidance.b);
  rt::AccessCommonData(rt::CD_ALTITUDE, kGamaefReader, d.altitude.b);
  rt::AccessCommonData(rt::CD_NAV, kGamaefReader, d.nav.b);
  rt::AccessCommonData(rt::CD_CDI, kGamaefReader, d.cdi.b);
  rt::AccessCommonData(rt::CD_AIR_DATA, kGamaefReader, d.air.b);
  rt::AccessCommonData(rt::CD_NAV_RADIO, kGamaefReader, d.radio.b);
  buildBlocks();
  d.varResult = 0;
  rt::sdlTimerStart(proc, kGamaefConfigTimer, kConfigDelayMs);
}

// Until the start signal arrives everything else is discarded. Afterwards, signals without a case
// are discarded too, and a case either returns its own outcome or falls out of the switch as
// consumed.
rt::Outcome transition(rt::SdlProcess& p, uint8_t* s) {
  const uint32_t n = rt::sigNumber(s);
  if (p.state == kWaitStart) {
    if (n != rt::kStartSignal) return rt::Outcome::Discarded;
    start();
    p.state = kRunning;
    return rt::Outcome::Consumed;
  }
  switch (n) {
    case kGamaefConfigTimer: return configure();
    case kGamaefTickTimer: tick(); break;
    case kGamaefWindowTimer: d.windowOpen = 0; break;
    case kGamaefGuidanceDiscrete: d.guidanceDiscrete = rt::sigPayloadU8(s, 10); break;
    case kGamaefXtkTest:
      d.testXtk = static_cast<int32_t>(rt::sigPayloadU32(s, 10));
      d.xtkTestFlag = rt::sigPayloadU32(s, 14);
      d.testVertMode = rt::sigPayloadU8(s, 18);
      break;
    case kGamaefVertTest:
      d.testVert = rt::sigPayloadU32(s, 10);
      d.vertTestFlag = rt::sigPayloadU32(s, 14);
      break;
    case kGamaefMessage: d.messageByte = rt::sigPayloadU8(s, 10); break;
    case kGamaefPlanChanged:
      // The order matters: the refreshed plan and its result come first, then the variation,
      // because buildBlocks() draws on both.
      d.planResult = static_cast<uint8_t>(fp::FpSyncActNav(plan));
      lookUpVariation();
      buildBlocks();
      break;
    case kGamaefStartupDone:
      d.startupByte = rt::sigPayloadU8(s, 10);
      // Nothing in the running process sets this again; only clearData() restores the initial 1.
      d.selfTest = 0;
      break;
    default: return rt::Outcome::Discarded;
  }
  return rt::Outcome::Consumed;
}

// The plan is allocated once and reused by later clears. Zeroing it does not mark it as absent:
// that is done by planResult, which returns to 255 with the fresh GamaefData.
void clearData() {
  d = GamaefData{};
  if (!plan) plan = new fp::NavPlan;
  std::memset(static_cast<void*>(plan), 0, sizeof *plan);
}

}  // namespace

uint32_t GamaefChecksum(const GamaefBlock& b) {
  uint32_t sum = 0;
  // Six 21-bit values cannot overflow 32 bits. If they add up to 0x200005, the check value is
  // 0x1FFFFB, and the two together give 0x400000, whose low 21 bits are zero.
  for (int i = 0; i < 6; ++i) sum += (b[static_cast<std::size_t>(i)] >> 8) & 0x1FFFFFu;
  const uint32_t check = (0u - sum) & 0x1FFFFFu;
  return A429LabelBits(113) | check << 8 | kSsm3;
}

GamaefBlock GamaefWaypointBlock(const db::WptRec& w, uint32_t seq, uint16_t wptType, int16_t vorFlags,
                                uint16_t vorDecl) {
  uint32_t cls = 0;
  // Types outside 1 to 4 get class 0 rather than being refused, so a block is always produced.
  switch (wptType) {
    case 1: cls = 7; break;
    case 2: cls = 2; break;
    case 3: cls = 6; break;
    case 4: cls = 3; break;
    default: cls = 0; break;
  }
  GamaefBlock b{};
  b[0] = A429LabelBits(303) | field(7, 8, 4) | field(cls, 12, 3) | field(seq, 16, 7) | kSsm3;
  b[1] = identWord(304, w.ident);
  b[2] = identWord(305, w.ident + 3);
  b[3] = positionWord(306, w.lat);
  b[4] = positionWord(307, w.lon);
  if (wptType == 3) {
    const uint16_t flags = static_cast<uint16_t>(vorFlags);
    // The value sits above the low six bits and is rounded from tenths to whole units; bits 4 and
    // 5 choose the sign. For 7888 the value is 123, rounded to 12, and the kind is 1, so the byte
    // sent is 244, which is -12 in two's complement. The largest value, 1023, gives 102 and still
    // fits a signed byte.
    uint32_t decl = (static_cast<uint32_t>(vorDecl) / 64u + 5u) / 10u;
    const uint32_t kind = (vorDecl >> 4) & 3u;
    if (kind == 1) decl = (0u - decl) & 0xFFu;
    else if (kind == 0 || kind == 3) decl = 0;
    static const uint32_t kClassBits[4] = {3, 0, 1, 2};  // bits 10-11 of F: 1 -> 00, 2 -> 01, 3 -> 10, 0 -> 11
    // Bit 14 is set when the top bit of the flags is clear, which the signed comparison tests.
    // Flag bits 13 and 14 move to 25 and 26, and bits 10 and 11 go through the table above.
    b[5] = A429LabelBits(300) | (vorFlags >= 0 ? 1u << 14 : 0u) | field(decl, 16, 8) | (1u << 24) |
           field((flags >> 13) & 1u, 25, 1) | field((flags >> 14) & 1u, 26, 1) |
           field(kClassBits[(flags >> 10) & 3u], 27, 2) | kSsm3;
  } else {
    b[5] = A429LabelBits(300) | kSsm1;
  }
  // Must come last, since it covers the six words before it; changing one afterwards would make
  // the block's checksum wrong.
  b[6] = GamaefChecksum(b);
  return b;
}

GamaefBlock GamaefFixedBlock(bool blockA) {
  // Two positions a little apart: 46.0 N 7.0 E and 46.0 N 7.1 E.
  constexpr double kSemicirclesPerDegree = 2147483648.0 / 180.0;
  const int32_t lat = static_cast<int32_t>(46.0 * kSemicirclesPerDegree);
  const int32_t lon = static_cast<int32_t>((blockA ? 7.0 : 7.1) * kSemicirclesPerDegree);
  GamaefBlock b{};
  // The two blocks differ in sequence number, in longitude and in bit 25, which only A sets; that
  // bit lies clear of the sequence field in bits 16-22.
  b[0] = A429LabelBits(303) | field(7, 8, 4) | field(5, 12, 3) | field(blockA ? 1 : 2, 16, 7) |
         (blockA ? 1u << 25 : 0u) | kSsm3;
  b[1] = identWord(304, "   ");
  b[2] = identWord(305, "   ");
  b[3] = positionWord(306, lat);
  b[4] = positionWord(307, lon);
  b[5] = A429LabelBits(300) | kSsm1;
  b[6] = GamaefChecksum(b);
  return b;
}

std::vector<uint32_t> GamaefSchedule(uint16_t kind, uint32_t phase2, uint32_t phase4, uint32_t phase8,
                                     uint32_t phase20) {
  const Schedule& s = scheduleOf(kind);
  // Works on a copy, so appending does not alter the shared table. The every-tick labels lead,
  // followed by the slower groups from fastest to slowest. For GAMANOFP with all phases 0 that is
  // 9 + 3 + 5 + 1 = 18 labels, the 20-tick group being empty at that phase.
  std::vector<uint32_t> out = s.every;
  for (const std::vector<uint32_t>* part :
       {&s.p2[phase2 % 2], &s.p4[phase4 % 4], &s.p8[phase8 % 8], &s.p20[phase20 % 20]})
    out.insert(out.end(), part->begin(), part->end());
  return out;
}

// Only copies and converts what d already holds, with no reads of its own, so readInputs() must
// have run first. Stale data is still passed on, with its fresh flag cleared for the encoders to
// judge.
A429Inputs GamaefInputs() {
  A429Inputs in;
  const rt::GpsData& g = d.gps;
  in.gpsFresh = d.gpsFresh;
  in.gpsValid = g.valid();
  in.gpsNoOutputFix = g.mode() == rt::GPS_MODE_DEAD_RECKONING;
  in.groundSpeedKt = g.groundSpeedKt();
  in.groundSpeedCms = g.u16(G::kGroundSpeedCms);
  in.trackTenths = g.u16(G::kTrueTrack);
  in.lat = g.lat();
  in.lon = g.lon();
  in.year = g.u16(G::kYear);
  in.month = g.u8(G::kMonth);
  in.day = g.u8(G::kDay);
  in.hour = g.u8(G::kHour);
  in.minute = g.u8(G::kMinute);
  in.second = g.u8(G::kSecond);
  in.raimAvailable = g.u32(G::kHplValid) != 0;
  in.raimAlarm = g.u32(G::kIntegrityAlert) != 0;
  in.raimError = g.u32(G::kHpl);
  // Widening before doubling avoids a wrap in 16 bits: 40000 becomes 80000.
  in.raimLimit = static_cast<uint32_t>(g.u16(G::kHal)) * 2u;  // half-metres, as the protection level
  in.fixMode = g.u8(G::kIntegrityPhase);

  const GD& gd = d.guidance;
  in.guidFresh = d.guidanceFresh;
  in.guidValid = gd.u32(GD::kWptDistValid) != 0;
  in.toWptValid = gd.u32(GD::kWptDistValid) != 0;
  in.trackValid = gd.u32(GD::kDtkValid) != 0;
  in.xtkValid = gd.u32(GD::kXtkValid) != 0;
  in.vertValid = gd.u32(GD::kVertDevValid) != 0;
  in.destValid = gd.u32(GD::kRouteDistValid) != 0;
  in.obsMode = gd.u32(GD::kObsLeg) != 0;
  in.distToGoNm = gd.f32(GD::kWptDist);
  in.timeToGoS = gd.u32(GD::kTimeToGo);
  in.distDestNm = gd.f32(GD::kRouteDist);
  in.timeDestS = gd.u32(GD::kRouteTime);
  in.desiredTrackTenths = gd.u16(GD::kDtk);
  in.magDesiredTrackTenths = gd.u16(GD::kDtkMag);
  in.bearingTenths = gd.u16(GD::kWptBearing);
  in.xtkNm = gd.f32(GD::kXtk);
  in.vertDevM = gd.f32(GD::kVertDev);
  in.rollDeg = gd.f32(GD::kRollCommand);
  in.vertFsdM = gd.f32(GD::kVertFullScale);

  const N& n = d.nav;
  in.navFresh = d.navFresh;
  in.trueHdgValid = n.u32(N::kTrueHeadingValid) != 0;
  in.magHdgValid = n.u32(N::kMagHeadingValid) != 0;
  // Speed and direction have separate flags, and the wind counts as valid only with both.
  in.windValid = n.u32(N::kWindSpeedValid) != 0 && n.u32(N::kWindDirValid) != 0;
  in.trueHdgDeg = n.f32(N::kTrueHeading);
  in.magHdgDeg = n.f32(N::kMagHeading);
  in.windKt = n.f32(N::kWindKt);
  in.windDirDeg = n.f32(N::kWindDir);

  in.altFresh = d.altitudeFresh;
  in.altSource = d.altitude.u8(rt::AltitudeData::kSource);
  in.altFt = d.altitude.f32(rt::AltitudeData::kBaroAltFt);

  const R& r = d.radio;
  in.radioFresh = d.radioFresh;
  in.courseValid = r.u32(R::kV22Valid) != 0;
  in.bearingValid = r.u32(R::kRadialValid) != 0;
  in.freqHz = r.u32(R::kActive);
  // Classifies the frequency just stored, so it has to follow that assignment.
  in.freqIsVor = nav::FreqIsVor(in.freqHz);
  in.courseDeg = rt::rdU16(r.b, R::kV22Value);
  in.radioStatus = rt::rdU32(r.b, 2);
  // The raw byte is taken as signed, so 0xF6 arrives as -10.
  in.locDevPct = static_cast<int8_t>(r.u8(R::kStatus1));
  in.gsDevPct = static_cast<int8_t>(r.u8(R::kStatus2));
  in.radialTenths = rt::rdU16(r.b, R::kRadial);

  const Cdi& c = d.cdi;
  in.cdiFresh = d.cdiFresh;
  // The two approach words the executive carries in the item: angular scaling, and the ramp of the
  // full scale towards the approach's (cleared when the pilot's CDI scale limits it).
  in.approach1 = c.u32(Cdi::kAngular) != 0;
  in.approach2 = c.u32(Cdi::kRamping) != 0;
  in.cdiMode = c.flags();
  in.lateralFsdHundredths = c.i32(Cdi::kLatFullScale);

  in.magVarWestDeg = d.magVar;
  // The encoders count 2 as the model and 1 as the pilot's value.
  const uint32_t source = d.varResult & ~db::kMagVarNoData;
  in.varLookup = source == db::kMagVarModel ? 2u : source == db::kMagVarManual ? 1u : source;
  in.varLookupFailed = (d.varResult & db::kMagVarNoData) != 0;

  in.selfTest = d.selfTest != 0;
  in.gpsValidWindowOpen = d.windowOpen != 0;
  in.xtkTestFlag = d.xtkTestFlag;
  in.vertTestFlag = d.vertTestFlag;
  in.testVertMode = d.testVertMode;
  in.testXtk = d.testXtk;
  in.testVert = d.testVert;
  in.guidanceDiscrete = d.guidanceDiscrete;
  in.messageByte = d.messageByte;
  // Before the first plan refresh both plan-derived fields keep their defaults.
  if (plan && d.planResult != 255) {
    const int16_t active = plan->activeLeg();
    in.directToLeg = active >= 0 && active < fp::kNavLegs && plan->leg[active].type() == fp::NL_DF;
    // The header's one-byte leg index: the destination leg.
    in.planLegIndexNonZero = plan->head[fp::NavPlan::kParallelEnd] != 0;
  }
  in.planRefreshed = d.planResult != 255;
  return in;
}

// The transition and clearData hooks are filled in before the process is created, so it is
// registered complete.
void GamaefProcCreate() {
  proc.name = "gamaef";
  proc.type = kGamaefProcType;
  proc.transition = transition;
  proc.clearData = clearData;
  rt::sdlProcessCreate(proc, kTimerSignals);
}

void GamaefProcMain() { rt::sdlProcessMain(proc); }

// Also empties the process descriptor, so GamaefProcCreate() has to run again before the process
// can be used. The plan's memory is kept.
void GamaefReset() {
  proc = rt::SdlProcess{};
  clearData();
}

rt::SdlProcess& GamaefProc() { return proc; }
const GamaefData& GamaefState() { return d; }

}  // namespace avionics
