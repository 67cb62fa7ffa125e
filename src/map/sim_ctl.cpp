/*
 * Lets the user set the simulated track, speed, altitude and position, through two dialogs or by
 * direct calls. SimDataInit comes first, as it fetches the dialog context, shares the record and
 * loads the defaults. Opening a dialog seeds the entry fields from the GPS data, the edit keys
 * change only those fields, and accept converts them into the record s.pub, which publish
 * announces. ChangeSimPOS and SimCtlSet write the record without a dialog. The open flags in s
 * decide which dialog gets the edit keys, what is drawn and which soft keys are highlighted.
 */
#include "map/sim_ctl.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "map/p_navmap.h"
#include "runtime/cdts.h"
#include "runtime/msg_slots.h"
#include "runtime/port/hw.h"
#include "runtime/process_ids.h"
#include "ui/p_key.h"
#include "ui/p_msg.h"

namespace map {

namespace {

constexpr const char* kSource = "navmap";
constexpr uint32_t kSimDataTimeout = 0;  // never stale
constexpr uint32_t kRestartPlansMs = 500;

// Message slots of the track mode.

// Unit conversions.
constexpr double kMphPerKnot = 1.150779356061;
constexpr double kKmhPerKnot = 1.852;
constexpr double kMetresPerFoot = 0.3048;
constexpr double kDegreesPerSemicircle = 8.381903171539307e-8;  // 180 / 2^31

// Dialog layout.
constexpr int kDialogWidth = 178, kDialogHeight = 173;
constexpr uint8_t kDialogBackground = 3;
constexpr uint8_t kAutoColour = 11;
constexpr int kTitleX = 90, kTitleY = 4;
constexpr int kLabelX = 8;
constexpr int kValueRight = 160;
constexpr int kTrackRight = 150;
constexpr int kUnitGlyphOffset = 13;
constexpr int kFooterAcceptY = 132, kFooterCancelY = 152;
constexpr int kLatLonRight = 125, kHemisphereX = 140;

// Altitude limits of the entry, feet and metres.
constexpr float kFeetMin = -1000.0f, kFeetMax = 100000.0f, kMetresMin = -300.0f, kMetresMax = 30000.0f;
constexpr float kSpeedMax = 999.0f;

// Two layers share this state: the entry fields hold dialog values in the units on display, while
// pub holds the published values in knots, feet and degrees. Closing a dialog without accepting
// leaves pub as it was.
SimCtlState s;

// Only logs and returns, so each caller decides what stays in force; in the edit functions the
// field keeps its value.
void unexpected(int line) {
  rt::dbgTrace(0, "F01E", kSource, line, "[0x%lx] ERROR 0x%lx : %s", static_cast<long>(NavmapProc().self), 30L,
               "Unexpected ANSWER.");
}

const uint8_t* sysMode() { return Navmap().sysMode; }
uint8_t speedUnit() { return sysMode()[8]; }     // 0 knots, 1 mph, 2 km/h (the distance unit)
uint8_t altitudeUnit() { return sysMode()[9]; }  // 0 feet, 1 metres
bool showTrue() { return sysMode()[5] == 0 && rt::rdU16(sysMode(), 6) == 0; }

// A value read from another record: non-finite values count as 0 before anything is cut.
float finite(float v) { return std::isfinite(v) ? v : 0.0f; }

// Limits are in the unit on display, so -1500 becomes -1000 in feet but -300 in metres. A NaN
// would pass both comparisons unchanged, which is why callers run values through finite() first.
float clampAltitude(float v) {
  if (altitudeUnit() == 1) return v < kMetresMin ? kMetresMin : v > kMetresMax ? kMetresMax : v;
  return v < kFeetMin ? kFeetMin : v > kFeetMax ? kFeetMax : v;
}

// The division drops the last digit and the remainder keeps the result in 0 to 359: a raw 2876
// gives 287, and 3600 gives 360 and so 0.
uint16_t gpsTrack(uint32_t offset) { return static_cast<uint16_t>((Navmap().gps.u16(offset) / 10) % 360); }

void publish() {
  // Any nonzero mode is stored as 1 before the update is announced, so readers see just 0 or 1.
  s.pub.setTrackMode(s.pub.trackMode() != 0 ? 1 : 0);
  rt::UpdateCommonData(rt::CD_SIM);
}

// The clear follows the set at once, so the message marks the moment of the change and is not left
// standing.
void postTrackMode(int slot) {
  ui::MsgPostSend(slot, 0, ui::MSG_SET, "", "", "", NavmapProc().self);
  ui::MsgPostSend(slot, 0, ui::MSG_CLEAR, "", "", "", NavmapProc().self);
}

void sendSoftKey(uint8_t slot, uint8_t code, uint8_t highlighted, const char* label) {
  uint8_t* sig = rt::g2s_alloc(55);
  // Without memory the request is dropped after the report; the next call of SimSoftKeys sends all
  // three keys again.
  if (!sig) {
    rt::errReport(1, 0, "F000", kSource, __LINE__, "MEMORY ALLOC ERROR");
    return;
  }
  sig[10] = slot;
  sig[11] = code;
  sig[12] = highlighted;
  // The label takes bytes 13 to 53 behind the three key bytes. strncpy fills what a short label
  // leaves with zeros, so no old bytes go out with the signal.
  std::strncpy(reinterpret_cast<char*>(sig + 13), label, 41);
  rt::g2s_output(ui::SIG_SOFT_KEY_REQUEST, NavmapProc().self, rt::kKeyProcess, sig);
}

// ------------------------------------------------------------------ opening the dialogs

void openTrkSpdAlt() {
  using G = rt::GpsData;
  const G& gps = Navmap().gps;
  switch (speedUnit()) {
    case 0: s.entrySpeed = finite(gps.f32(G::kGroundSpeedKt)); break;
    case 1: s.entrySpeed = finite(gps.f32(G::kGroundSpeedMph)); break;
    case 2: s.entrySpeed = finite(gps.f32(G::kGroundSpeedKmh)); break;
    default: unexpected(__LINE__); break;
  }
  // Rounds to a whole number, 119.6 to 120, before the limits. The result stays in 0 to 999 and
  // fits the three digits of the field.
  s.entrySpeed = std::trunc(s.entrySpeed + 0.5f);
  if (s.entrySpeed > kSpeedMax) s.entrySpeed = kSpeedMax;
  if (s.entrySpeed < 0.0f) s.entrySpeed = 0.0f;
  s.entryTrueTrack = gpsTrack(G::kTrueTrack);
  s.entryMagTrack = gpsTrack(G::kMagTrack);
  // In automatic mode the altitude is shown as AUTO, and the entry keeps its earlier value instead
  // of being seeded.
  if (s.autoTrack == 0)
    s.entryAltitude = clampAltitude(finite(gps.f32(altitudeUnit() == 1 ? G::kAltitudeM : G::kAltitudeFt)));
  // The cursor starts on the speed in automatic mode, the one field that can be edited then, and
  // otherwise on the track.
  s.trkField = s.autoTrack == 1 ? 1 : 0;
  s.trkSpdAltOpen = 1;
  Navmap().MapActive = 1;
}

void openLatLon() {
  using G = rt::GpsData;
  const G& gps = Navmap().gps;
  // Turns seconds into hundredths of a minute, because the dialog edits decimal minutes: 30 gives
  // 50 and 59 gives 98. The limit of 59 keeps the result within two digits.
  auto hundredths = [](int8_t seconds) {
    const int sec = seconds < 0 ? 0 : seconds > 59 ? 59 : seconds;
    return static_cast<uint8_t>(sec / 60.0 * 100.0);
  };
  // The raw byte is read as signed, so 200 is negative and becomes 0, while 75 wraps to 15.
  auto minutes = [](uint8_t raw) {
    const int m = static_cast<int8_t>(raw);
    return static_cast<uint8_t>(m < 0 ? 0 : m % 60);
  };
  const int latDeg = static_cast<int8_t>(gps.u8(G::kLatDeg));
  const int lonDeg = static_cast<int16_t>(gps.u16(G::kLonDeg));
  s.latDeg = static_cast<uint8_t>(latDeg < 0 ? 0 : latDeg > 90 ? 90 : latDeg);
  s.latMin = minutes(gps.u8(G::kLatMin));
  s.latHund = hundredths(static_cast<int8_t>(gps.u8(G::kLatSec)));
  // Any byte other than 'S' counts as north, and below any other than 'W' as east, so the entry is
  // valid even without a hemisphere in the GPS data.
  s.latHemi = gps.u8(G::kLatHemisphere) == 'S' ? 'S' : 'N';
  s.lonDeg = static_cast<uint8_t>(lonDeg < 0 ? 0 : lonDeg > 180 ? 180 : lonDeg);
  s.lonMin = minutes(gps.u8(G::kLonMin));
  s.lonHund = hundredths(static_cast<int8_t>(gps.u8(G::kLonSec)));
  s.lonHemi = gps.u8(G::kLonHemisphere) == 'W' ? 'W' : 'E';
  s.latLonField = 0;
  s.latLonOpen = 1;
  Navmap().MapActive = 1;
}

// Closing has to come before the soft keys, which take their highlights from the open flags.
void closeWithSoftKeys() {
  SimCtlClose();
  SimSoftKeys();
  Navmap().MapActive = 2;
}

// ------------------------------------------------------------------ keys

void keySpd() {
  if (s.trkSpdAltOpen) {
    closeWithSoftKeys();
    return;
  }
  if (s.latLonOpen) {
    SimCtlClose();
    SimSoftKeys();
  }
  openTrkSpdAlt();
}

void keyPpos() {
  if (s.latLonOpen) {
    closeWithSoftKeys();
    return;
  }
  // No soft keys are sent here, since SimCtlKey sends them after the new dialog has set its flag.
  if (s.trkSpdAltOpen) SimCtlClose();
  openLatLon();
}

// Changes the record without announcing it; keyAtk and SimCtlSet call publish afterwards.
void setTrackMode(uint32_t mode) {
  s.autoTrack = mode;
  s.pub.setTrackMode(mode);
  if (mode == 0) {
    // Manual mode starts from the track being flown, so the switch itself does not turn the
    // aircraft to an old entry. The magnetic value is taken along for the display.
    s.entryTrueTrack = gpsTrack(rt::GpsData::kTrueTrack);
    s.entryMagTrack = gpsTrack(rt::GpsData::kMagTrack);
    s.pub.setTrack(s.entryTrueTrack);
    s.pub.bumpTrackCount();
    postTrackMode(rt::SLOT_MANUAL_TRACK);
  } else {
    // Moves the cursor off the track and altitude, which show AUTO and have no box in this mode.
    s.trkField = 1;
    postTrackMode(rt::SLOT_AUTO_TRACK);
  }
}

void keyAtk() {
  setTrackMode(s.pub.trackMode() != 0 ? 0 : 1);
  publish();
}

void setPosition(double lat, double lon) {
  s.pub.setLatitude(static_cast<float>(lat));
  s.pub.setLongitude(static_cast<float>(lon));
  // The count goes up even when the coordinates are the same, unlike the track count in setTrack.
  s.pub.bumpPositionCount();
}

void setTrack(float track) {
  // The comparison must come before the new track is stored, or no change would ever be counted.
  if (track != s.pub.track()) s.pub.bumpTrackCount();
  s.pub.setTrack(track);
}

// With no dialog open neither branch runs, and ENTER just announces the record as it stands.
void accept() {
  if (s.latLonOpen) {
    // Hundredths are added to the minutes and the sum becomes a fraction of a degree: 47 degrees
    // 36.50 minutes gives 36.5 / 60 + 47 = 47.6083. South and west then turn negative.
    double lat = (s.latHund / 100.0 + s.latMin) / 60.0 + s.latDeg;
    double lon = (s.lonHund / 100.0 + s.lonMin) / 60.0 + s.lonDeg;
    if (s.latHemi != 'N') lat = -lat;
    if (s.lonHemi != 'E') lon = -lon;
    setPosition(lat, lon);
  } else if (s.trkSpdAltOpen) {
    // The record is in knots whatever the display unit: an entry of 185 km/h is stored as about
    // 99.9. Altitude likewise goes from metres to feet, 300 m being about 984.
    float speed = s.entrySpeed;
    switch (speedUnit()) {
      case 0: break;
      case 1: speed = static_cast<float>(speed / kMphPerKnot); break;
      case 2: speed = static_cast<float>(speed / kKmhPerKnot); break;
      default: unexpected(__LINE__); break;
    }
    const float altitude =
        altitudeUnit() == 1 ? static_cast<float>(s.entryAltitude / kMetresPerFoot) : s.entryAltitude;
    // The true track is published even when the dialog shows the magnetic one; editTrkSpdAlt turns
    // both together, so they stay in step.
    setTrack(s.entryTrueTrack);
    s.pub.setSpeed(speed);
    s.pub.setAltitude(altitude);
  }
  gfx::CtxHide(s.ctx);
  rt::dbgTrace(2, "SIM", kSource, __LINE__, "Accept: %.3f %.3fkts %.3fft", static_cast<double>(s.pub.track()),
               static_cast<double>(s.pub.speed()), static_cast<double>(s.pub.altitude()));
  rt::dbgTrace(2, "SIM", kSource, __LINE__, "Accept: Lat:%.3f Lon:%.3f", static_cast<double>(s.pub.latitude()),
               static_cast<double>(s.pub.longitude()));
  publish();
  s.trkSpdAltOpen = 0;
  s.latLonOpen = 0;
  Navmap().MapActive = 2;
}

// A value key on a number field: small steps 1, large steps 5, wrapping in 0 .. range - 1.
uint8_t stepWrapped(uint8_t value, uint8_t key, int range) {
  // A step back is added as range minus the step, so the sum cannot go negative: minute 3 with
  // five back gives (3 + 55) % 60 = 58.
  int step = 0;
  switch (key) {
    case ui::KEY_SMALL_CCW: step = range - 1; break;
    case ui::KEY_SMALL_CW: step = 1; break;
    case ui::KEY_SMALL_CCW5: step = range - 5; break;
    case ui::KEY_SMALL_CW5: step = 5; break;
    default: unexpected(__LINE__); return value;
  }
  return static_cast<uint8_t>((value % range + step) % range);
}

void editLatLon(uint8_t key) {
  if (key == ui::KEY_LARGE_CCW || key == ui::KEY_LARGE_CCW5) {
    // Adding 7 modulo 8 goes one field back, so the cursor wraps from the latitude degrees (0) to
    // the longitude hemisphere (7).
    s.latLonField = static_cast<uint8_t>((s.latLonField + 7) % 8);
    return;
  }
  if (key == ui::KEY_LARGE_CW || key == ui::KEY_LARGE_CW5) {
    s.latLonField = static_cast<uint8_t>((s.latLonField + 1) % 8);
    return;
  }
  switch (s.latLonField) {
    case 0: s.latDeg = stepWrapped(s.latDeg, key, 90); break;
    case 1: s.latMin = stepWrapped(s.latMin, key, 60); break;
    case 2: s.latHund = stepWrapped(s.latHund, key, 100); break;
    // The hemisphere has two values, so either direction and any step size flips it.
    case 3: s.latHemi = s.latHemi == 'N' ? 'S' : 'N'; break;
    case 4: s.lonDeg = stepWrapped(s.lonDeg, key, 180); break;
    case 5: s.lonMin = stepWrapped(s.lonMin, key, 60); break;
    case 6: s.lonHund = stepWrapped(s.lonHund, key, 100); break;
    case 7: s.lonHemi = s.lonHemi == 'E' ? 'W' : 'E'; break;
    default: unexpected(__LINE__); break;
  }
}

void editTrkSpdAlt(uint8_t key) {
  // The range test relies on the codes of the large-knob keys lying together, from KEY_LARGE_CCW
  // to KEY_LARGE_CW5.
  if (key >= ui::KEY_LARGE_CCW && key <= ui::KEY_LARGE_CW5) {
    if (s.autoTrack == 1) {
      s.trkField = 1;
    } else {
      const bool back = key == ui::KEY_LARGE_CCW || key == ui::KEY_LARGE_CCW5;
      s.trkField = static_cast<uint8_t>((s.trkField + (back ? 2 : 1)) % 3);
    }
    return;
  }
  switch (s.trkField) {
    case 0: {
      int step = 0;
      switch (key) {
        case ui::KEY_SMALL_CCW: step = 359; break;
        case ui::KEY_SMALL_CW: step = 1; break;
        case ui::KEY_SMALL_CCW5: step = 350; break;
        case ui::KEY_SMALL_CW5: step = 10; break;
        default: unexpected(__LINE__); return;
      }
      // Both tracks turn by the same step, which preserves the difference between true and
      // magnetic: 355 and 340 with ten more become 5 and 350.
      s.entryTrueTrack = static_cast<uint16_t>((s.entryTrueTrack % 360 + step) % 360);
      s.entryMagTrack = static_cast<uint16_t>((s.entryMagTrack % 360 + step) % 360);
      break;
    }
    case 1: {
      const float fives = finite(s.entrySpeed) / 5.0f;
      // Works in units of five from 0 to 199, so the first step also snaps to a multiple of five:
      // 122 becomes 24, and one up gives 125. Steps back are added modulo 200, so four back is
      // +196 and 24 goes to 20, a speed of 100.
      int v = fives <= 0.0f ? 0 : fives >= 199.0f ? 199 : static_cast<int>(fives);
      switch (key) {
        case ui::KEY_SMALL_CCW: v += 199; break;
        case ui::KEY_SMALL_CW: v += 1; break;
        case ui::KEY_SMALL_CCW5: v += 196; break;
        case ui::KEY_SMALL_CW5: v += 4; break;
        default: unexpected(__LINE__); return;
      }
      s.entrySpeed = static_cast<float>(v % 200) * 5.0f;
      break;
    }
    case 2: {
      float step = 0.0f;
      switch (key) {
        case ui::KEY_SMALL_CCW: step = -100.0f; break;
        case ui::KEY_SMALL_CW: step = 100.0f; break;
        case ui::KEY_SMALL_CCW5: step = -1000.0f; break;
        case ui::KEY_SMALL_CW5: step = 1000.0f; break;
        default: unexpected(__LINE__); return;
      }
      // Altitude stops at its limits instead of wrapping: 99500 ft plus 1000 gives 100000. The
      // steps are the same numbers in feet and metres.
      s.entryAltitude = clampAltitude(finite(s.entryAltitude) + step);
      break;
    }
    default:
      unexpected(__LINE__);
      break;
  }
}

// ------------------------------------------------------------------ drawing

void text(int x, int y, const char* str, uint32_t flags, uint8_t colour = 0) {
  // Works on a copy, so flags and colour hold for this one string; colour 0 keeps the colour of
  // the shared style.
  gfx::TextStyle st = s.textStyle;
  st.flags = flags;
  if (colour) st.colour = colour;
  gfx::DrawString(s.ctx, x, y, str, &st);
}

void unitGlyph(int x, int y, char glyph) {
  gfx::TextStyle st = s.textStyle;
  st.font = 6;
  st.flags = 0;
  const char g[2] = {glyph, '\0'};
  gfx::DrawString(s.ctx, x, y, g, &st);
}

constexpr uint32_t kRight = gfx::TS_RIGHT_X;
constexpr uint32_t kCentre = gfx::TS_CENTRE_X;
uint32_t boxedIf(bool on) { return kRight | (on ? gfx::TS_BOX : 0u); }

void drawTrkSpdAlt() {
  char buf[32];
  text(kTitleX, kTitleY, "Set Trk/Spd/Alt", kCentre);
  text(kLabelX, 40, "Track", 0);
  if (s.autoTrack == 0) {
    text(kValueRight, 40, "@", kRight);
    std::snprintf(buf, sizeof buf, "%3d", showTrue() ? s.entryTrueTrack : s.entryMagTrack);
    text(kTrackRight, 40, buf, boxedIf(s.trkField == 0));
  } else {
    text(kValueRight, 40, "AUTO", kRight, kAutoColour);
  }

  text(kLabelX, 70, "Speed", 0);
  float speed = finite(s.entrySpeed);
  if (speed > kSpeedMax) speed = kSpeedMax;
  std::snprintf(buf, sizeof buf, "%3.0f", static_cast<double>(speed));
  text(kValueRight - kUnitGlyphOffset - 1, 70, buf, boxedIf(s.trkField == 1));
  const char speedGlyph = speedUnit() == 1 ? 49 : speedUnit() == 2 ? 48 : 47;
  unitGlyph(kValueRight - kUnitGlyphOffset - (speedUnit() == 1 ? 2 : 0), speedUnit() == 2 ? 65 : 66, speedGlyph);

  text(kLabelX, 100, "Altitude", 0);
  if (s.autoTrack == 0) {
    const float altitude = finite(s.entryAltitude);
    // Cuts to whole hundreds and prints the zeros as text: 5280 shows as 5200, and 50 as 000. Only
    // the display is cut; the entry keeps its full value until accepted.
    std::snprintf(buf, sizeof buf, "%d00", static_cast<int>(altitude / 100.0f));
    if (altitudeUnit() == 1) {
      text(kValueRight, 100, "m", kRight);
      text(kValueRight - 10, 100, buf, boxedIf(s.trkField == 2));
    } else {
      text(kValueRight - kUnitGlyphOffset - 1, 100, buf, boxedIf(s.trkField == 2));
      unitGlyph(kValueRight - kUnitGlyphOffset, 96, 50);
    }
  } else {
    text(kValueRight, 100, "AUTO", kRight, kAutoColour);
  }
}

void drawLatLon() {
  char buf[32], tail[32];
  text(kTitleX, kTitleY, "Set Lat/Lon", kCentre);
  // firstField is the cursor number of the row's degrees. Subtracting it gives 0 to 3 inside the
  // row: field 5 is 1, the minutes, in the longitude row and matches nothing in the latitude row.
  struct Row {
    const char* label;
    int labelY, valueY;
    uint8_t deg, min, hund;
    char hemi;
    int firstField;
  } rows[2] = {{"Lat", 30, 50, s.latDeg, s.latMin, s.latHund, s.latHemi, 0},
               {"Lon", 70, 90, s.lonDeg, s.lonMin, s.lonHund, s.lonHemi, 4}};
  gfx::TextStyle st = s.textStyle;
  st.flags = 0;
  auto width = [&](const char* t) { return gfx::StringWidth(t, &st); };
  for (const Row& r : rows) {
    text(kLabelX, r.labelY, r.label, 0);
    std::snprintf(buf, sizeof buf, "%d@ %02d.%02d'", r.deg, r.min, r.hund);
    text(kLatLonRight, r.valueY, buf, kRight);
    const char hemi[2] = {r.hemi, '\0'};
    text(kHemisphereX, r.valueY, hemi, 0);
    // The field under the cursor again, boxed, right over its place in the line.
    switch (s.latLonField - r.firstField) {
      case 0:
        // The tail is the text to the right of the field. Ending the boxed copy that many pixels
        // before the right edge puts it exactly over the same digits, whatever their widths.
        std::snprintf(tail, sizeof tail, "@ %02d.%02d'", r.min, r.hund);
        std::snprintf(buf, sizeof buf, "%d", r.deg);
        text(kLatLonRight - width(tail), r.valueY, buf, kRight | gfx::TS_BOX);
        break;
      case 1:
        std::snprintf(tail, sizeof tail, ".%02d'", r.hund);
        std::snprintf(buf, sizeof buf, "%02d", r.min);
        text(kLatLonRight - width(tail), r.valueY, buf, kRight | gfx::TS_BOX);
        break;
      case 2:
        std::snprintf(buf, sizeof buf, "%02d", r.hund);
        text(kLatLonRight - width("'"), r.valueY, buf, kRight | gfx::TS_BOX);
        break;
      case 3:
        text(kHemisphereX, r.valueY, hemi, gfx::TS_BOX);
        break;
      default:
        break;
    }
  }
}

}  // namespace

SimCtlState& SimCtl() { return s; }

void SimCtlReset() { s = SimCtlState{}; }

bool SimCtlDialogOpen() { return s.trkSpdAltOpen || s.latLonOpen; }

void SimDataInit() {
  s.ctx = gfx::CtxGet(gfx::CTX_SIMSETTINGS);
  if (!rt::ShareCommonData(rt::CD_SIM, &s.pub, &s.store, nav::SimData::kBytes, kSimDataTimeout))
    rt::errReport(1, 0, "F000", kSource, __LINE__, "Unable to share Sim data");
  s.labelStyle = gfx::TextStyle{};
  s.labelStyle.font = 2;
  s.labelStyle.colour = 31;
  s.labelStyle.flags = gfx::TS_SHADE_BOX;
  s.textStyle = gfx::TextStyle{};
  s.textStyle.font = 8;
  s.textStyle.colour = 7;
  s.textStyle.flags = gfx::TS_CENTRE_X;
  s.frameStyle = gfx::DrawStyle{};
  s.frameStyle.colour = 7;
  s.trkSpdAltOpen = s.latLonOpen = 0;
  s.autoTrack = 1;
  s.entrySpeed = 120.0f;
  s.entryAltitude = 5000.0f;
  // Marks that no position has been set through ChangeSimPOS yet; SimLabel tests for this pair.
  s.lastSimLat = s.lastSimLon = -1;
  s.pub = nav::SimData::Defaults();
  publish();
}

void SimCtlKey(uint8_t key) {
  switch (key) {
    case ui::KEY_SPD: keySpd(); break;
    case ui::KEY_PPOS: keyPpos(); break;
    case ui::KEY_ATK: keyAtk(); break;
    case ui::KEY_ENTER: accept(); break;
    default: unexpected(__LINE__); break;
  }
  // Sent after the handler, so the highlights show the new state.
  SimSoftKeys();
  SimCtlDraw();
}

void SimCtlEditKey(uint8_t key) {
  if (s.latLonOpen)
    editLatLon(key);
  else if (s.trkSpdAltOpen)
    editTrkSpdAlt(key);
  else
    unexpected(__LINE__);
  SimCtlDraw();
}

void SimCtlClose() {
  gfx::CtxHide(s.ctx);
  s.trkSpdAltOpen = 0;
  s.latLonOpen = 0;
}

void SimSoftKeys() {
  sendSoftKey(1, ui::KEY_ATK, s.autoTrack == 1 ? 1 : 0, "ATK");
  sendSoftKey(2, ui::KEY_PPOS, s.latLonOpen ? 1 : 0, "PPOS");
  sendSoftKey(3, ui::KEY_SPD, s.trkSpdAltOpen ? 1 : 0, "SPD");
}

void SimCtlDraw() {
  // Lets callers draw after any key, even one that has just closed the dialog.
  if (!SimCtlDialogOpen() || !s.ctx) return;
  gfx::CtxShow(s.ctx);
  gfx::CtxClear(s.ctx, kDialogBackground);
  gfx::CtxFillRect(s.ctx, 0, 0, kDialogWidth, kDialogHeight, s.frameStyle);
  if (s.trkSpdAltOpen)
    drawTrkSpdAlt();
  else
    drawLatLon();
  text(kTitleX, kFooterAcceptY, "ENTER To Accept", kCentre);
  text(kTitleX, kFooterCancelY, "CLR To Cancel", kCentre);
  gfx::CtxSwap(s.ctx);
}

void ChangeSimPOS(int32_t lat, int32_t lon, int force) {
  // The remembered pair comes from this function alone, not from the dialog or SimCtlSet. After
  // one of those has moved the aircraft, force is needed to return to the same coordinates.
  if (lat == s.lastSimLat && lon == s.lastSimLon && force == 0) return;
  setPosition(lat * kDegreesPerSemicircle, lon * kDegreesPerSemicircle);
  publish();
  s.lastSimLat = lat;
  s.lastSimLon = lon;
  rt::dbgTrace(2, "SIM", kSource, __LINE__, "ChangeSimPOS to %f, %f\r\n", static_cast<double>(s.pub.latitude()),
               static_cast<double>(s.pub.longitude()));
  rt::sdlTimerStart(NavmapProc(), NM_T_RESTART_PLANS, kRestartPlansMs);
}

void SimLabel(gfx::DrawContext* ctx, uint32_t positionMode) {
  // The first picture moves the aircraft to the start of the route, when there is one.
  if (s.lastSimLat == -1 && s.lastSimLon == -1) NavmapMoveToRouteStart(1);
  // The move to the route start above does not depend on a context, and it is asked for on each
  // call until the remembered position changes.
  if (!ctx) return;
  gfx::TextStyle st = s.labelStyle;
  const int height = gfx::FontHeight(&st);
  // Subtracting the font height puts the bottom of the label at 150 in the navigation view and at
  // 162 in the others.
  const int y = (Navmap().mapView == kNavView ? 150 : 162) - height;
  gfx::DrawString(ctx, 0, y, positionMode == rt::GPS_MODE_DEMONSTRATION ? "DEMO" : "SIM", &st);
  if (Navmap().MapActive == 2) SimCtlDraw();
}

bool SimCtlSet(const SimSettings& set) {
  if (rt::CommonDataSizeOf(rt::CD_SIM) == 0) return false;
  // All values are checked before the first is stored, so a refused call changes nothing.
  for (const std::optional<double>* v : {&set.lat, &set.lon, &set.track, &set.speed, &set.altitude})
    if (*v && !std::isfinite(**v)) return false;
  // The mode goes first because switching to manual loads the GPS track, which a track given in
  // the same call must then replace.
  if (set.autoTrack && static_cast<uint32_t>(*set.autoTrack != 0) != s.pub.trackMode())
    setTrackMode(*set.autoTrack != 0 ? 1 : 0);
  if (set.lat || set.lon)
    setPosition(set.lat.value_or(s.pub.latitude()), set.lon.value_or(s.pub.longitude()));
  if (set.track) {
    // fmod keeps the sign of its input, so a negative result gets a full turn added: -90 gives
    // 270, and 725 gives 5.
    double t = std::fmod(*set.track, 360.0);
    if (t < 0) t += 360.0;
    setTrack(static_cast<float>(t));
  }
  // Taken directly as knots and feet, without the dialog's limits or unit conversion.
  if (set.speed) s.pub.setSpeed(static_cast<float>(*set.speed));
  if (set.altitude) s.pub.setAltitude(static_cast<float>(*set.altitude));
  publish();
  return true;
}

}  // namespace map
