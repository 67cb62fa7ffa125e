/*
 * Turns receiver fixes, or a position it moves itself, into the published GPS record, handling one
 * signal at a time in transition() with all state kept in d. receiverFix() stores each valid fix
 * in lastValid and seeds position, track and clock from it; cycle() carries on from there when
 * fixes fail. A cycle runs speedTrackAltitude(), buildRecord(), lowSpeedHeading(), verticalSpeed()
 * and publish() in that order, since each uses what the earlier ones left in d. start() must come
 * before any of this because it registers the buffers that the read functions fill.
 */
#include "navigation/p_positi.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "database/geodesy.h"
#include "database/geometry.h"
#include "database/magvar.h"
#include "navigation/gps_link.h"
#include "navigation/p_navexe.h"
#include "navigation/p_navgui.h"
#include "runtime/cdts.h"
#include "runtime/ctime.h"
#include "runtime/cio.h"
#include "runtime/e2prom.h"
#include "runtime/port/hw.h"
#include "runtime/process_ids.h"
#include "runtime/signal_ids.h"
#include "runtime/util.h"
#include "runtime/watchdog.h"

namespace nav {

namespace {

using G = rt::GpsData;

constexpr const char* kSource = "p_positi";
// Milliarcseconds in one Semicircle (648000000 / 2^31): the receiver link's factor, so that the
// two position fields of a record always agree.
constexpr double kMasPerSemicircle = 0.30174851417541504;
enum : int { kWaitStart = 1, kRunning = 2 };

rt::SdlProcess proc;
PositiData d;

constexpr uint32_t kTimers[] = {POSITI_SIG_T_CYCLE, POSITI_SIG_T_MODE_POLL, POSITI_SIG_T_WATCHDOG,
                                POSITI_SIG_T_SUSPEND, 0};

bool simulating() { return d.mode == rt::GPS_MODE_SIMULATOR || d.mode == rt::GPS_MODE_DEMONSTRATION; }

// ---------------------------------------------------------------- common data and signals

bool readItem(uint32_t item, uint32_t capacity) {
  // The read fills the buffer that subscribe() registered for the item, so an item larger than
  // that buffer is refused first.
  if (rt::CommonDataSizeOf(item) > capacity) return false;
  return rt::GetCommonData(item, kPositiReader) != 0;
}
// The single = stores the result as well as returning it, so later steps such as
// speedTrackAltitude() can ask whether the last read succeeded.
bool readGuidance() { return d.guidanceFresh = readItem(rt::CD_GUIDANCE, sizeof d.guidance); }
bool readNavData() { return d.navFresh = readItem(rt::CD_NAV, sizeof d.navData); }
bool readSimData() { return d.simFresh = readItem(rt::CD_SIM, sizeof d.sim); }
bool readSysMode() { return d.sysModeFresh = readItem(rt::CD_SYSMODE, sizeof d.sysMode); }
bool readOperatingMode() { return d.operatingModeFresh = readItem(rt::CD_UI_MODE, sizeof d.operatingMode); }

void subscribe() {
  if (!rt::ShareCommonData(rt::CD_GPS, d.published.b, d.store.b, G::kBytes, 1000))
    rt::errReport(1, 0, "F000", kSource, __LINE__, "Unable to share GPS data");
  struct Sub {
    uint32_t item;
    void* buffer;
    const char* failure;
  };
  const Sub subs[] = {
      {rt::CD_GUIDANCE, d.guidance.b, "Unable access Nav data"},
      {rt::CD_UI_MODE, &d.operatingMode, "Unable access cfg flag"},
      {rt::CD_SIM, d.sim.b, "Unable access SimData"},
      {rt::CD_NAV, d.navData.b, "Unable access NavData"},
      {rt::CD_SYSMODE, &d.sysMode, "Unable access SysCfg"},
  };
  for (const Sub& s : subs)
    if (!rt::AccessCommonData(s.item, kPositiReader, s.buffer)) rt::errReport(1, 0, "F000", kSource, __LINE__, "%s", s.failure);
}

void sendU32(uint32_t signal, rt::ProcessId to, uint32_t value) { rt::g2s_send_u32(signal, proc.self, to, value); }

void publish() {
  // The record is updated before the signals go out, so a process that reacts to the signal finds
  // the new data.
  rt::UpdateCommonData(rt::CD_GPS);
  rt::g2s_create_output(GUID_SIG_GPS_UPDATED, proc.self, rt::kNavguiProcess);
  rt::g2s_create_output(rt::A743_SIG_GPS_UPDATED, proc.self, rt::kA743Process);
}

void stopCycle() {
  if (rt::TimerHandle* h = rt::sdlTimerHandle(proc, POSITI_SIG_T_CYCLE)) h->active = 0;
  rt::sdlTimerCancel(proc, POSITI_SIG_T_CYCLE);
}

// ---------------------------------------------------------------- record fields

// Offsets 89 and 91: the variation at the record's position.
void putVariation(rt::GpsData& g) {
  int16_t variation = 0;
  db::MagVarAtPosition(g.lat(), g.lon(), nullptr, 1, &variation);
  // The sign goes into the side letter and the size is stored times ten: -3 becomes 30 with 'E', 3
  // becomes 30 with 'W'.
  g.setU16(G::kMagVar, static_cast<uint16_t>(std::abs(variation * 10)));
  g.setU8(G::kMagVarSide, variation < 0 ? 'E' : 'W');
}

// Magnetic track of a true track in whole degrees, tenths of a degree.
uint16_t magneticTenths(const rt::GpsData& g, int32_t trueDegrees) {
  int32_t magnetic = 0;
  db::TrueToMagnetic(g.lat(), g.lon(), nullptr, trueDegrees, &magnetic);
  // Adding 360 before the remainder makes a small negative result positive: -2 gives 358, stored
  // as 3580. The tenths digit stays 0 because the conversion works in whole degrees.
  return static_cast<uint16_t>((magnetic + 360) % 360 * 10);
}

// A slow aircraft's track says little: with a true heading at hand, the track group shows it.
void lowSpeedHeading() {
  rt::GpsData& g = d.published;
  if (g.u16(G::kGroundSpeedCms) >= kLowSpeedCms || d.navData.u32(rt::NavData::kTrueHeadingValid) == 0) return;
  const float heading = d.navData.f32(rt::NavData::kTrueHeading);
  g.setU32(G::kTrackValid, 1);
  g.setU16(G::kTrueTrack, rt::SaturatingCast<uint16_t>(heading * 10.0f));
  g.setU16(G::kMagTrack, magneticTenths(g, rt::SaturatingCast<int32_t>(heading)));
  putVariation(g);
}

void verticalSpeed() {
  rt::GpsData& g = d.published;
  const float fpm = db::FilterVertSpeed(g.f32(G::kAltitudeFt), 0.2f) * 60.0f;
  g.setF32(G::kVertSpeedFpm, fpm);
  g.setF32(G::kVertSpeedMpm, fpm * 0.3048f);
}

void captureWind() {
  // Speed and direction are taken only as a pair; otherwise the last wind is kept for the
  // dead-reckoning wind triangle.
  if (d.navData.u32(rt::NavData::kWindSpeedValid) == 0 || d.navData.u32(rt::NavData::kWindDirValid) == 0) return;
  d.windSpeed = d.navData.f32(rt::NavData::kWindKt);
  d.windDir = d.navData.f32(rt::NavData::kWindDir);
}

void clockFromRecord(const rt::GpsData& g) {
  d.clock.nanoseconds = g.u32(G::kNanoseconds);
  d.clock.second = g.u8(G::kSecond);
  d.clock.minute = g.u8(G::kMinute);
  d.clock.hour = g.u8(G::kHour);
  d.clock.year = g.u16(G::kYear);
  d.clock.day = g.u8(G::kDay);
  d.clock.month = g.u8(G::kMonth);
}

void clockFromRtc() {
  rt::RtcDateTime t;
  rt::RtcReadDateTime(&t);
  // A day or month out of range makes the clock start at midnight on 1 January 2002. A year below
  // 2000 has 2000 added, so 24 becomes 2024.
  if (t.day >= 1 && t.day <= 31 && t.month >= 1 && t.month <= 12) {
    d.clock = SimClock{0, t.second, t.minute, t.hour, static_cast<uint16_t>(t.year < 2000 ? t.year + 2000 : t.year),
                       t.day, t.month};
  } else {
    d.clock = SimClock{0, 0, 0, 0, 2002, 1, 1};
  }
}

// ---------------------------------------------------------------- dead reckoning

bool deadReckoningMayRun() {
  const GuidanceData& g = d.guidance;
  // readGuidance() stands first because the later tests look at the buffer it refills. This way
  // needs a valid last fix at 154 cm/s or more, and is closed when lateral guidance is invalid on
  // the last leg.
  if (readGuidance() && g.u32(GuidanceData::kNoFixedEnd) == 0 && d.lastValid.valid() &&
      d.lastValid.u16(G::kGroundSpeedCms) >= kLowSpeedCms &&
      !(g.u32(GuidanceData::kLateralValid) == 0 && g.u32(GuidanceData::kLastLeg) != 0) && d.inhibit == 0)
    return true;
  // Valid heading and airspeed open a second way that ignores inhibit. navData is as the last read
  // left it; cycle() refreshes it only after this check.
  if (d.navData.u32(rt::NavData::kTrueHeadingValid) != 0 && d.navData.u32(rt::NavData::kTasValid) != 0) return true;
  // After a refusal the guidance way stays closed until a valid fix clears inhibit, even if
  // guidance recovers in between.
  d.inhibit = 1;
  return false;
}

// ---------------------------------------------------------------- the cycle's speed, track and altitude

double foldDegrees(double degrees);

// A coordinated turn at the guidance roll command, the bank following it at 0.6 degree a cycle.
void rollCommandTrack() {
  float command = d.guidance.f32(GuidanceData::kRollCommand);
  if (!std::isfinite(command)) command = d.bank;
  // Taking the command itself once the gap is below one step keeps the bank from swinging around
  // it. From level, a command of 15 degrees is reached in about 25 cycles, or 5 s.
  if (std::fabs(command - d.bank) >= kRollStepDeg)
    d.bank += command <= d.bank ? -kRollStepDeg : kRollStepDeg;
  else
    d.bank = command;
  // Degrees turned in one cycle: 1765.197 is 180 times 9.80665, 0.514444 turns knots into m/s and
  // 5 is the number of cycles in a second. At 120 kt and 15 degrees of bank this gives about 0.49
  // degree a cycle. The speed divides, so callers check that it is above 0.
  const double turn = std::tan(d.bank * db::kDegToRad) * 1765.197 / (d.speed * db::kPi * 0.514444 * 5.0);
  if (!std::isfinite(turn)) return;
  d.track = static_cast<float>(foldDegrees(d.track + turn));
}

// Climbs at the speed's rate (or follows the glide path) up to the controls' altitude.
void automaticAltitude() {
  const float published = d.published.f32(G::kAltitudeFt);
  // The vertical deviation is in metres, hence the division by 0.3048. Without it the climb is 100
  // ft a minute for every 12 kt: 120 kt gives 3.33 ft a cycle, or 1000 ft a minute.
  float altitude = d.guidance.u32(GuidanceData::kVertDevValid) != 0
                       ? published - d.guidance.f32(GuidanceData::kVertDev) / 0.3048f
                       : published + d.speed * 100.0f / 3600.0f;
  const float ceiling = d.sim.altitude();
  if (!std::isfinite(altitude) || altitude > ceiling) altitude = ceiling;
  d.altitude = altitude;
}

// An angle in degrees brought into [0, 360).
double foldDegrees(double degrees) {
  double r = std::fmod(degrees, 360.0);
  if (r < 0.0) r += 360.0;
  // Adding 360 to a tiny negative remainder can round to exactly 360.0, which must become 0 to
  // stay in range.
  return r >= 360.0 ? 0.0 : r;
}

// Speeds that are not a number, or backwards, fly nowhere.
float usableSpeed(float knots) { return std::isfinite(knots) && knots > 0.0f ? knots : 0.0f; }

bool speedTrackAltitude() {
  if (d.mode == rt::GPS_MODE_DEAD_RECKONING) {
    captureWind();
    const rt::NavData& n = d.navData;
    if (n.u32(rt::NavData::kTrueHeadingValid) != 0 && n.u32(rt::NavData::kTasValid) != 0) {
      float groundDir = 0, airDir = n.f32(rt::NavData::kTrueHeading), windDir = d.windDir;
      int32_t ground = 0, air = rt::SaturatingCast<int32_t>(n.f32(rt::NavData::kTasKt)),
              wind = rt::SaturatingCast<int32_t>(d.windSpeed);
      // Speeds pass through the wind triangle in whole knots, so the resulting ground speed has no
      // fraction.
      db::SolveWindTriangle(&groundDir, &ground, &airDir, &air, &windDir, &wind, 0);
      d.speed = usableSpeed(static_cast<float>(ground));
      if (std::isfinite(groundDir)) d.track = groundDir;
    } else {
      d.speed = usableSpeed(d.lastValid.groundSpeedKt());
      if (d.guidanceFresh && d.guidance.u32(GuidanceData::kSteeringTrackValid) != 0 && d.speed > 0)
        rollCommandTrack();
      else
        d.track = d.lastValid.trueTrack() / 10.0f;
    }
    return true;
  }
  if (simulating()) {
    d.speed = usableSpeed(d.sim.speed());
    if (d.sim.trackMode() != 0 && d.guidance.u32(GuidanceData::kSteeringTrackValid) != 0 && d.speed > 0) {
      rollCommandTrack();
      automaticAltitude();
    } else {
      // In manual track mode moveOwnShip() replaces this with the local course of the great
      // circle, unless the speed is 0. In automatic mode without steering it is the track actually
      // flown.
      if (std::isfinite(d.sim.track())) d.track = d.sim.track();
      if (std::isfinite(d.sim.altitude())) d.altitude = d.sim.altitude();
    }
    return true;
  }
  rt::errReport(1, 0, "F01E", kSource, __LINE__, "Unexpected ANSWER.");
  return false;
}

// New positions and tracks from the simulator controls.
void applySimControls() {
  // The controls are noticed by a changed count, not by a changed value, so setting the same
  // position again still counts. The count is stored before the check, so an unusable position is
  // dropped once and not tried again.
  if (d.sim.positionCount() != d.lastPositionCount) {
    d.lastPositionCount = d.sim.positionCount();
    const double lat = d.sim.latitude(), lon = d.sim.longitude();
    if (std::isfinite(lat) && std::isfinite(lon) && std::fabs(lat) <= 90.0 && std::fabs(lon) <= 180.0) {
      d.lat = d.gcLat = lat;
      d.lon = d.gcLon = lon;
      d.gcDist = 0;
    }
  }
  // Handled after the position, so that a track set together with a new position starts its great
  // circle there.
  if (d.sim.trackCount() != d.lastTrackCount) {
    d.lastTrackCount = d.sim.trackCount();
    d.gcLat = d.lat;
    d.gcLon = d.lon;
    if (std::isfinite(d.sim.track())) d.gcCourse = d.sim.track() * db::kDegToRad;
    d.gcDist = 0;
  }
}

// ---------------------------------------------------------------- building the record

void moveOwnShip() {
  if (d.speed == 0.0f) return;
  // At 120 kt this is 0.00000194 radian, or 0.0067 nautical mile.
  const double arc = d.speed / kKnotsPerArcCycle;
  double endCourse = 0, lat = 0, lon = 0;
  if (simulating() && d.sim.trackMode() == 0) {
    // Along the great circle from where the track was set; the track is its course here.
    d.gcDist += arc;
    db::GeoDirect(d.gcLat, d.gcLon, d.gcDist, d.gcCourse, &endCourse, &lat, &lon);
    if (!std::isfinite(lat) || !std::isfinite(lon) || !std::isfinite(endCourse)) return;
    d.lat = lat;
    d.lon = lon;
    // The end course points back towards the start here, so half a turn is added to get the
    // direction of flight.
    d.track = static_cast<float>(foldDegrees(endCourse * db::kRadToDeg + 180.0));
    return;
  }
  // A step ahead on the present track and back to the cycle's distance: the course that the
  // direct problem gives at its end then points forward along the path.
  const double lead = std::max(0.00003, 2.0 * arc);
  double back = 0, aheadLat = 0, aheadLon = 0;
  db::GeoDirect(d.lat, d.lon, lead, d.track * db::kDegToRad, &back, &aheadLat, &aheadLon);
  db::GeoDirect(aheadLat, aheadLon, lead - arc, back, &endCourse, &lat, &lon);
  if (!std::isfinite(lat) || !std::isfinite(lon) || !std::isfinite(endCourse)) return;
  d.lat = lat;
  d.lon = lon;
  d.track = static_cast<float>(foldDegrees(endCourse * db::kRadToDeg));
  // The start of the great circle follows the ship, so a later change to manual track mode goes on
  // from here and does not jump back to where the track was set.
  d.gcDist = 0;
  d.gcLat = lat;
  d.gcLon = lon;
}

// Whole degrees, minutes and seconds of a position, each stored as its absolute value.
struct Dms {
  int32_t degrees, minutes, seconds;
};
Dms toDms(double degrees) {
  // Truncation goes towards zero, so all three parts share the sign of the input: 8.5492 gives 8,
  // 32 and 57, and -33.5 gives 33, 30 and 0. The hemisphere letter has to come from the position
  // itself.
  const double whole = std::trunc(degrees);
  const double minutes = std::trunc((degrees - whole) * 60.0);
  const double seconds = std::trunc((degrees - whole - minutes / 60.0) * 3600.0);
  return {std::abs(rt::SaturatingCast<int32_t>(whole)), std::abs(rt::SaturatingCast<int32_t>(minutes)),
          std::abs(rt::SaturatingCast<int32_t>(seconds))};
}

void buildRecord() {
  moveOwnShip();
  // The copy of lastValid would bring back the link state from the time of that fix, so the newest
  // value is carried across it.
  const uint32_t commLost = d.published.u32(G::kCommLost);
  d.published = d.lastValid;
  d.published.setU32(G::kCommLost, commLost);
  rt::GpsData& g = d.published;

  g.setU32(G::kValid, 1);
  g.setU32(G::kMode, d.mode);
  g.setU32(G::kPositionValid, 1);
  // Both forms derive from the same truncated milliarcseconds: 90 degrees gives 324000000 and then
  // 2^30 semicircles.
  const int32_t latMas = rt::SaturatingCast<int32_t>(d.lat * 3600000.0);
  const int32_t lonMas = rt::SaturatingCast<int32_t>(d.lon * 3600000.0);
  g.setI32(G::kLatMas, latMas);
  g.setI32(G::kLonMas, lonMas);
  g.setI32(G::kLat, rt::SaturatingCast<int32_t>(latMas / kMasPerSemicircle));
  g.setI32(G::kLon, rt::SaturatingCast<int32_t>(lonMas / kMasPerSemicircle));
  const Dms la = toDms(d.lat), lo = toDms(d.lon);
  g.setU8(G::kLatDeg, static_cast<uint8_t>(la.degrees));
  g.setU8(G::kLatMin, static_cast<uint8_t>(la.minutes));
  g.setU8(G::kLatSec, static_cast<uint8_t>(la.seconds));
  g.setU8(G::kLatHemisphere, latMas >= 0 ? 'N' : 'S');
  g.setU16(G::kLonDeg, static_cast<uint16_t>(lo.degrees));
  g.setU8(G::kLonMin, static_cast<uint8_t>(lo.minutes));
  g.setU8(G::kLonSec, static_cast<uint8_t>(lo.seconds));
  g.setU8(G::kLonHemisphere, lonMas >= 0 ? 'E' : 'W');

  const float speed = d.speed;
  const double trackRad = d.track * db::kDegToRad;
  g.setU32(G::kVelocityValid, 1);
  g.setU16(G::kVertVelRaw, 0);
  g.setF32(G::kGroundSpeedKt, speed);
  // Rounded to the nearest cm/s: 3 kt gives 154, which just passes the kLowSpeedCms test in
  // lowSpeedHeading().
  g.setU16(G::kGroundSpeedCms, rt::SaturatingCast<uint16_t>(speed * 51.444444 + 0.5));
  g.setF32(G::kVelNorth, static_cast<float>(speed * 0.514444 * std::cos(trackRad)));
  g.setF32(G::kVelEast, static_cast<float>(speed * 0.514444 * std::sin(trackRad)));
  g.setF32(G::kGroundSpeedKmh, speed * 1.852f);
  g.setF32(G::kGroundSpeedMph, speed * 1.150779f);
  g.setF32(G::kVertVelMetric, 0.0f);
  g.setF32(G::kVertVelFeet, 0.0f);

  g.setU32(G::kTrackValid, 1);
  // The remainder catches rounding up to a full circle: 359.97 degrees becomes 3600 and then 0.
  // magneticTenths() and putVariation() below use the record's position, so that must already be
  // set.
  const uint16_t tenths = static_cast<uint16_t>(rt::SaturatingCast<int32_t>(foldDegrees(d.track) * 10.0 + 0.5) % 3600);
  g.setU16(G::kTrueTrack, tenths);
  g.setU16(G::kMagTrack, magneticTenths(g, tenths / 10));
  putVariation(g);

  if (simulating()) {
    const float metres = d.altitude * 0.3048f;
    const float ellipsoid = static_cast<float>(metres + db::GetGeoidHeight(g.lat(), g.lon()));
    g.setF32(G::kAltitudeFt, d.altitude);
    g.setF32(G::kAltitudeM, metres);
    g.setF32(G::kHeightM, ellipsoid);
    g.setF32(G::kHeightFt, ellipsoid / 0.3048f);
  }

  // The simulated aircraft carries the simulator clock as its time: the time group is valid even
  // when no receiver ever gave a valid record to copy (else every UTC and ETA field reads dashes).
  SimClockStep(&d.clock);
  if (simulating()) g.setU32(G::kTimeValid, 1);
  g.setU32(G::kNanoseconds, d.clock.nanoseconds);
  g.setU8(G::kSecond, d.clock.second);
  g.setU8(G::kMinute, d.clock.minute);
  g.setU8(G::kHour, d.clock.hour);
  g.setU16(G::kYear, d.clock.year);
  g.setU8(G::kDay, d.clock.day);
  g.setU8(G::kMonth, d.clock.month);

  // The satellite data copied from the last fix does not belong to a computed position, so
  // everything from kSatsTracked to the end of the channel table is zeroed.
  std::memset(g.b + G::kSatsTracked, 0, G::kChannels + G::kChannelCount * G::kChannelSize - G::kSatsTracked);

  g.setU32(G::kIntegrityOk, 1);
  g.setU32(G::kIntegrityAlert, 0);
  g.setU32(G::kHplValid, 1);
  g.setU32(G::kVplValid, 1);
  g.setU32(G::kEpuValid, 1);
  g.setU32(G::kHpl, 50);
  g.setU16(G::kHal, 3703);
  g.setU32(G::kVpl, 70);
  g.setU8(G::kIntegrityPhase, d.integrityPhase);
  g.setU32(G::kSelfTestGood, 1);
  g.setU8(G::kSolutionBits, 0xE0);
  g.setU32(G::kReceiverStatus, 0);
  g.setU32(G::kSbasNotInUse, 1);
  // A system mode that could not be read counts as enabled.
  g.setU8(G::kSbasMode, !d.sysModeFresh || d.sysMode.enable_waas != 0 ? 1 : 0);
  if (simulating()) g.setU32(G::kCommLost, 0);
}

// ---------------------------------------------------------------- transitions

void cycle() {
  // Armed before the returns below, so a cycle that publishes nothing is still followed by
  // another; refused dead reckoning cancels the timer explicitly.
  rt::sdlTimerStart(proc, POSITI_SIG_T_CYCLE, kPositiCycleMs);
  const bool mayRun = deadReckoningMayRun();
  if (d.mode == rt::GPS_MODE_DEAD_RECKONING && !mayRun) {
    stopCycle();
    d.mode = rt::GPS_MODE_RECEIVER;
    rt::DiscreteWrite(kDiscreteDeadReckoning, 0);
    return;
  }
  if (simulating()) {
    readSimData();
    applySimControls();
  } else {
    readNavData();
  }
  readGuidance();
  readSysMode();
  if (!speedTrackAltitude()) return;
  buildRecord();
  lowSpeedHeading();
  verticalSpeed();
  publish();
}

void receiverFix(const uint8_t* record) {
  rt::GpsData& g = d.published;
  std::memcpy(g.b, record, G::kBytes);
  // Corrected before the copy to lastValid, so dead reckoning inherits the corrected heights and
  // needs no offset of its own.
  g.setF32(G::kAltitudeFt, g.f32(G::kAltitudeFt) - d.antennaFt);
  g.setF32(G::kHeightFt, g.f32(G::kHeightFt) - d.antennaFt);
  g.setF32(G::kAltitudeM, g.f32(G::kAltitudeM) - d.antennaM);
  g.setF32(G::kHeightM, g.f32(G::kHeightM) - d.antennaM);
  // While dead reckoning runs, an invalid fix is not published, because cycle() supplies the
  // records; only its link state survives, through buildRecord(). In receiver mode an invalid fix
  // either starts dead reckoning or is published as it is.
  if (!simulating() && !(d.mode == rt::GPS_MODE_DEAD_RECKONING && !g.valid())) {
    readNavData();
    // Comes before the copy to lastValid, so at low speed the stored track and d.track are the
    // heading.
    lowSpeedHeading();
    if (g.valid()) {
      stopCycle();
      d.lastValid = g;
      d.mode = rt::GPS_MODE_RECEIVER;
      d.lat = g.i32(G::kLatMas) / 3600000.0;
      d.lon = g.i32(G::kLonMas) / 3600000.0;
      clockFromRecord(g);
      captureWind();
      verticalSpeed();
      rt::DiscreteWrite(kDiscreteDeadReckoning, 0);
      d.inhibit = 0;
      d.track = g.trueTrack() / 10.0f;
    } else if (deadReckoningMayRun()) {
      d.mode = rt::GPS_MODE_DEAD_RECKONING;
      rt::DiscreteWrite(kDiscreteDeadReckoning, 1);
      cycle();
      return;
    }
    g.setU32(G::kMode, rt::GPS_MODE_RECEIVER);
    publish();
  }
  sendU32(rt::CDI_SIG_DEAD_RECKONING, rt::kCdiProcess, d.mode);
}

void modePoll() {
  readOperatingMode();
  uint32_t mode;
  if (d.operatingModeFresh && d.operatingMode == 2) {
    mode = rt::GPS_MODE_SIMULATOR;
  } else if (d.operatingModeFresh && d.operatingMode == 4) {
    mode = rt::GPS_MODE_DEMONSTRATION;
  } else {
    // Only this branch rearms the poll, so polling ends once a simulator mode has been found.
    rt::sdlTimerStart(proc, POSITI_SIG_T_MODE_POLL, kPositiCycleMs);
    return;
  }
  // The simulator lasts until the unit restarts: the receiver link is stopped for good.
  GpsShutdown();
  d.mode = mode;
  rt::DiscreteWrite(kDiscreteDeadReckoning, 0);
  sendU32(rt::CDI_SIG_DEAD_RECKONING, rt::kCdiProcess, d.mode);
  clockFromRtc();
  cycle();
}

void start() {
  d.mode = rt::GPS_MODE_RECEIVER;
  d.lat = d.gcLat = kDefaultStartLat;
  d.lon = d.gcLon = kDefaultStartLon;
  uint8_t offset = 0;
  // The stored offset is one byte in whole feet: 10 gives 10 ft and 3.048 m.
  rt::E2PromRead(&offset, rt::GPS_OFFSET);
  d.antennaFt = offset;
  d.antennaM = offset * 0.3048f;
  rt::sdlTimerStart(proc, POSITI_SIG_T_MODE_POLL, kPositiCycleMs);
  subscribe();
  rt::DiscreteWrite(kDiscreteDeadReckoning, 0);
  rt::sdlTimerStart(proc, POSITI_SIG_T_WATCHDOG, 1000);
  d.watchdog = rt::TaskWdCreate("Position", 4000, 5000);
}

bool payloadAtLeast(const uint8_t* s, uint32_t bytes) { return rt::g2s_size(s) >= rt::kSignalHeader + bytes; }

rt::Outcome transition(rt::SdlProcess& p, uint8_t* s) {
  const uint32_t n = rt::sigNumber(s);
  if (p.state == kWaitStart) {
    if (n != POSITI_SIG_START) return rt::Outcome::Discarded;
    start();
    p.state = kRunning;
    return rt::Outcome::Consumed;
  }
  switch (n) {
    case POSITI_SIG_GPS_FIX:
      // The length is checked first because receiverFix() copies a whole record from the payload.
      if (!payloadAtLeast(s, G::kBytes)) return rt::Outcome::Discarded;
      receiverFix(s + rt::kSignalHeader);
      return rt::Outcome::Consumed;
    case POSITI_SIG_T_CYCLE:
      cycle();
      return rt::Outcome::Consumed;
    case POSITI_SIG_T_MODE_POLL:
      modePoll();
      return rt::Outcome::Consumed;
    case POSITI_SIG_T_WATCHDOG:
      rt::sdlTimerStart(proc, POSITI_SIG_T_WATCHDOG, 1000);
      // The kick depends on this process handling its own timer signal, so it stops when the queue
      // is no longer served.
      rt::TaskWdKick(d.watchdog);
      return rt::Outcome::Consumed;
    case POSITI_SIG_T_SUSPEND:
      readSimData();
      // Checked when the timer expires, not when it was started, so the key is sent only if the
      // demonstration is still in automatic track mode.
      if (d.mode == rt::GPS_MODE_DEMONSTRATION && d.sim.trackMode() != 0) {
        uint8_t* k = rt::g2s_alloc(rt::kSignalHeader + 1);
        if (!k) {
          rt::errReport(1, 0, "F000", kSource, __LINE__, "MEMORY ALLOC ERROR");
        } else {
          k[rt::kSignalHeader] = kSuspendKey;
          rt::g2s_output(NAVEXE_SIG_KEY, proc.self, rt::kNavexeProcess, k);
        }
      }
      return rt::Outcome::Consumed;
    case POSITI_SIG_FLIGHT_MODE:
      if (!payloadAtLeast(s, 1)) return rt::Outcome::Discarded;
      d.integrityPhase = s[rt::kSignalHeader];
      return rt::Outcome::Consumed;
    case POSITI_SIG_SUSPEND:
      if (!payloadAtLeast(s, 4)) return rt::Outcome::Discarded;
      if (rt::rdU32(s, rt::kSignalHeader) != 0) {
        rt::sdlTimerStart(proc, POSITI_SIG_T_SUSPEND, kSuspendPromptMs);
      } else {
        if (rt::TimerHandle* h = rt::sdlTimerHandle(proc, POSITI_SIG_T_SUSPEND)) h->active = 0;
        rt::sdlTimerCancel(proc, POSITI_SIG_T_SUSPEND);
      }
      return rt::Outcome::Consumed;
    default:
      return rt::Outcome::Discarded;
  }
}

void clearData() { d = PositiData{}; }

}  // namespace

void SimClockStep(SimClock* c) {
  c->nanoseconds += 200000000u;
  if (c->nanoseconds < 1000000000u) return;
  // The remainder is dropped, not carried: a clock seeded at 0.9 s goes to 1.1 s and then to the
  // next full second. From there five steps make one second.
  c->nanoseconds = 0;
  if (++c->second < 60) return;
  c->second = 0;
  if (++c->minute < 60) return;
  c->minute = 0;
  if (++c->hour < 24) return;
  c->hour = 0;
  uint8_t days = 31;
  // The year is passed so that February gets its right length: one step after 23:59:59.8 on 28
  // February 2023 comes 1 March, 00:00:00.
  db::GetDaysInMonth(0, 0, c->month, c->year, &days);
  if (++c->day <= days) return;
  c->day = 1;
  if (++c->month <= 12) return;
  c->month = 1;
  ++c->year;
}

void PositiProcCreate() {
  proc.name = "positi";
  proc.type = kPositiProcType;
  proc.transition = transition;
  proc.clearData = clearData;
  rt::sdlProcessCreate(proc, kTimers);
}

void PositiProcMain() { rt::sdlProcessMain(proc); }

void PositiReset() {
  proc = rt::SdlProcess{};
  d = PositiData{};
}

rt::SdlProcess& PositiProc() { return proc; }
const PositiData& PositiState() { return d; }

}  // namespace nav
