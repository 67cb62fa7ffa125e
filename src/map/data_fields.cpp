/*
 * Draws the data fields of the three data boxes, and also the map's status labels, timer box and
 * assist map title. DataFieldsInit has to run first: it builds the field catalogue, fetches the
 * drawing contexts and marks the boxes as not shown. The layout, one field id per view and slot,
 * lives in the shared radioNav data; the knob changes it, and each drawing reads it again. Control
 * runs from drawBoxes through drawBox and DataFieldDraw to drawValue, which picks the value and
 * its validity test from the NavmapData items. drawBox passes over a box that DataBoxesShow has
 * not marked as shown.
 */
#include "map/data_fields.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "graphics/symbols.h"
#include "graphics/text.h"
#include "map/airspace_task.h"
#include "map/field_values.h"
#include "map/p_navmap.h"
#include "map/sim_ctl.h"
#include "runtime/port/hw.h"
#include "ui/p_key.h"

namespace map {

namespace {

constexpr const char* kSource = "datafld";

// One catalogue line. An empty label2 gives a one-line label centred on the slot; a non-zero tall
// makes the field use the slot below as well, label above and value beneath.
struct Entry {
  const char* label1;
  const char* label2;
  uint32_t tall;
  uint32_t fieldId;
};

// Alphabetical order of the labels (letter case aside); the knobs step through it.
constexpr Entry kCatalogue[kDataFieldKinds] = {
    {"ALT", "", 0, FLD_ALT},
    {"BRG", "", 0, FLD_BRG},
    {"CAB", "PRS", 0, FLD_CAB_PRS},
    {"CAB", "TMP", 0, FLD_CAB_TMP},
    {"CO", "LVL", 0, FLD_CO_LVL},
    {"Dest", "ETA", 0, FLD_DEST_ETA},
    {"Dest", "ETE", 0, FLD_DEST_ETE},
    {"Dest FUEL", "REM", 1, FLD_DEST_FUEL_REM},
    {"DIST", "", 0, FLD_DIST},
    {"DIST TO Dest", "", 1, FLD_DIST_TO_DEST},
    {"DTK", "", 0, FLD_DTK},
    {"ETA", "", 0, FLD_ETA},
    {"ETE", "", 0, FLD_ETE},
    {"FUEL", "ENDUR", 0, FLD_FUEL_ENDUR},
    {"FUEL FLOW", "", 1, FLD_FUEL_FLOW},
    {"FUEL FLOW R", "", 1, FLD_FUEL_FLOW_R},
    {"FUEL REM", "", 1, FLD_FUEL_REM},
    {"FUEL TO Dest", "", 1, FLD_FUEL_TO_DEST},
    {"FUEL TO WPT", "", 1, FLD_FUEL_TO_WPT},
    {"GPS", "ALT", 0, FLD_GPS_ALT},
    {"GPS", "VS", 0, FLD_GPS_VS},
    {"GS", "", 0, FLD_GS},
    {"HDG", "", 0, FLD_HDG},
    {"MSA", "", 0, FLD_MSA},
    {"OAT", "", 0, FLD_OAT},
    {"TAS", "", 0, FLD_TAS},
    {"TKE", "", 0, FLD_TKE},
    {"TRK", "", 0, FLD_TRK},
    {"UTC", "", 0, FLD_UTC},
    {"VFOM", "", 0, FLD_VFOM},
    {"WND", "", 0, FLD_WND},
    {"XTE", "", 0, FLD_XTE},
};

// Slots: box and vertical centre in the box.
constexpr int kSlotBox[kDataSlots + 1] = {0, 0, 0, 1, 1, 1, 2};
// Indexed by slot number, which starts at 1, so element 0 is only a filler. The centres count from
// the top of the slot's own box, which is why slot 3 starts again at 12.
constexpr int kSlotCentre[kDataSlots + 1] = {0, 13, 41, 12, 37, 62, 14};
constexpr int kBoxContext[kDataBoxes] = {gfx::CTX_COM_INNER, gfx::CTX_VOR_INNER, gfx::CTX_XPDR_INNER};
constexpr int kLabelX = 2, kValueRight = 98;
constexpr uint8_t kBoxColour = 77;
constexpr uint8_t kLabelFont = 1, kLabelColour = 47, kValueFont = 2, kValueColour = 7;

// Status labels and the executive's text.
constexpr int kStatusBottom = 162, kNavStatusBottom = 150;
constexpr int kNavTextX = 110, kNavTextBottom = 196;

// Speed at or below which times and ground speed are blank, knots.
constexpr float kMovingKnots = 5.4f;

// The map-timer box frame.
constexpr uint8_t kTimerFrameColour = 11;

// Offsets in the items the fields read.
// Item 22 as the fuel process writes it (104 bytes): blocks of five f32 quantities, each followed by
// its valid word, and the endurance as u16 hours and u8 minutes with its valid word. Each field
// has only its own valid word; the item itself never goes stale.
struct Fuel {
  // A block is five f32 values (20 bytes) and its valid word at +20, so blocks repeat every 24
  // bytes: 0, 24, 48. The endurance fills 72 to 79, and the last block starts at 80 with its valid
  // word at 100, which ends the item at 104.
  static constexpr uint32_t kRemaining = 0, kDestRemaining = 24, kToDest = 48, kEnduranceHours = 72,
                            kEnduranceMinutes = 74, kEnduranceValid = 76, kToWpt = 80, kBlockValid = 20;
};
struct AirData {  // item 20
  // The flow blocks have the same shape as the fuel blocks: the left one at 152 has its valid word
  // at 172, the right one at 200 has it at 220.
  static constexpr uint32_t kStatus = 4, kFlowLeft = 152, kFlowRight = 200, kBlockValid = 20;
};
struct CoData {  // item 24
  static constexpr uint32_t kStatus = 0, kCabinTemp = 4, kOat = 5;
};

// Built by DataFieldsInit. entries is in catalogue order, while indexOf goes from a field id to
// its place in entries, -1 for an id without an entry. box may hold null, so it is tested before
// drawing.
struct State {
  DataFieldDef entries[kDataFieldKinds];
  int indexOf[kDataFieldKinds];
  gfx::DrawContext* box[kDataBoxes];
  bool shown[kDataBoxes];
};
State s;

// Only traces the place and returns; the caller carries on or leaves by itself.
void unexpected(int line) { rt::dbgTrace(2, "F000", kSource, line, "Unexpected ANSWER."); }

// The value 1 means that the view shows its full set of boxes; with any other value only box 2 can
// be drawn.
uint32_t navDataState(int view) { return MapFieldGet(NavmapViewSettings(view).display, kNavDataDisplay); }
bool singleEngine() { return rt::rdU32(Navmap().singleEngine, 0) != 0; }
// An id that is not in the catalogue counts as not tall, so it never hides the slot below it.
bool tallAt(int view, int slot) {
  const int i = DataFieldIndex(DataFieldAt(view, slot));
  return i >= 0 && s.entries[i].tall != 0;
}
// A slot whose place a tall field above it takes.
bool covered(int view, int slot) {
  // Slot 5 depends on two slots above it. If slot 3 is tall, slot 4 is itself covered and its
  // stored field no longer matters, so slot 5 is free even when slot 4 holds a tall field.
  switch (slot) {
    case 2: return tallAt(view, 1);
    case 4: return tallAt(view, 3);
    case 5: return !tallAt(view, 3) && tallAt(view, 4);
    default: return false;
  }
}
// A tall field needs a further slot below it in the same box; slots 2, 5 and 6 are the last of
// their boxes.
bool tallAllowed(int slot) { return slot != 2 && slot != 5 && slot != 6; }

// Copies the five values of a block into the caller's array and returns that array, so that the
// call can stand directly as a draw argument. The valid word behind them is not looked at here.
const float* block(const uint8_t* item, uint32_t at, float* out) {
  for (int i = 0; i < kFuelUnits; ++i) out[i] = rt::rdF32(item, at + 4 * static_cast<uint32_t>(i));
  return out;
}

// ---------------------------------------------------------------- values

void drawValue(const ValuePlace& at, uint32_t id) {
  // Each case pairs a value with its own validity test, and an invalid value is still passed on
  // with the flag false. Times to go and fuel at or to a point also need moving, since they mean
  // nothing at a standstill; distances, bearings and fuel remaining do not.
  NavmapData& d = Navmap();
  const rt::GpsData& g = d.gps;
  const nav::GuidanceData& gd = d.guidance;
  const rt::NavData& n = d.nav;
  const uint8_t distUnit = d.sysMode[8], altUnit = d.sysMode[9], fuelUnit = d.sysMode[11];
  const bool trueRef = TrueReference(d.sysMode);
  const bool fix = g.valid();
  const bool moving = fix && g.groundSpeedKt() > kMovingKnots;
  const bool guidance = d.guidanceFresh != 0;
  const bool fuelOk = d.fuelFresh != 0;
  const uint32_t co = rt::rdU32(d.co, CoData::kStatus);
  const bool coOk = d.coFresh != 0 && (co & 1u) == 0;
  float five[kFuelUnits];
  auto fuelValid = [&](uint32_t blockAt) { return fuelOk && rt::rdU32(d.fuel, blockAt + Fuel::kBlockValid) != 0; };
  // Here the status word of the whole item must be 0 as well as the block's own valid word being
  // set; there is no freshness flag in this test.
  auto flowValid = [&](uint32_t blockAt) {
    return rt::rdU32(d.sfadc, AirData::kStatus) == 0 && rt::rdU32(d.sfadc, blockAt + AirData::kBlockValid) != 0;
  };
  // Guidance angles are u16 tenths of a degree: 2735 gives 273.5.
  auto tenths = [&](uint32_t off) { return gd.u16(off) / 10.0; };
  switch (id) {
    case FLD_ALT:
      DrawAltitudeValue(at, d.altitude.f32(rt::AltitudeData::kBaroAltFt), d.altitude.f32(rt::AltitudeData::kBaroAltM),
                        altUnit, d.altitude.u8(rt::AltitudeData::kSource) != rt::ALT_SRC_NONE);
      break;
    case FLD_BRG:
      DrawBearingValue(at, tenths(nav::GuidanceData::kWptBearing), tenths(nav::GuidanceData::kWptBearingMag),
                       gd.u32(nav::GuidanceData::kMagVarKind),
                       guidance && gd.u32(nav::GuidanceData::kWptBearingValid) != 0);
      break;
    case FLD_DEST_ETA:
      DrawTimeValue(at, gd.u8(nav::GuidanceData::kRouteEtaHour), gd.u8(nav::GuidanceData::kRouteEtaMinute),
                    moving && guidance && gd.u32(nav::GuidanceData::kRouteDistValid) != 0);
      break;
    case FLD_DEST_ETE:
      DrawDurationValue(at, gd.u32(nav::GuidanceData::kRouteTime),
                        moving && guidance && gd.u32(nav::GuidanceData::kRouteDistValid) != 0);
      break;
    case FLD_DEST_FUEL_REM:
      DrawFuelQuantityValue(at, block(d.fuel, Fuel::kDestRemaining, five), fuelUnit,
                            moving && fuelValid(Fuel::kDestRemaining));
      break;
    case FLD_FUEL_TO_DEST:
      DrawFuelQuantityValue(at, block(d.fuel, Fuel::kToDest, five), fuelUnit, moving && fuelValid(Fuel::kToDest));
      break;
    case FLD_DIST:
      DrawDistanceValue(at, gd.f32(nav::GuidanceData::kWptDist), distUnit,
                        guidance && gd.u32(nav::GuidanceData::kWptDistValid) != 0);
      break;
    case FLD_DIST_TO_DEST:
      DrawDistanceValue(at, gd.f32(nav::GuidanceData::kRouteDist), distUnit,
                        guidance && gd.u32(nav::GuidanceData::kRouteDistValid) != 0);
      break;
    case FLD_DTK:
      DrawTrackValue(at, tenths(nav::GuidanceData::kDtk), tenths(nav::GuidanceData::kDtkMag), trueRef,
                     guidance && gd.u32(nav::GuidanceData::kDtkValid) != 0);
      break;
    case FLD_ETA:
      DrawTimeValue(at, gd.u8(nav::GuidanceData::kEtaHour), gd.u8(nav::GuidanceData::kEtaMinute),
                    moving && guidance && gd.u32(nav::GuidanceData::kWptDistValid) != 0);
      break;
    case FLD_ETE:
      DrawDurationValue(at, gd.u32(nav::GuidanceData::kTimeToGo),
                        moving && guidance && gd.u32(nav::GuidanceData::kWptDistValid) != 0);
      break;
    case FLD_FUEL_ENDUR: {
      int h = 0, m = 0;
      EnduranceParts(rt::rdU16(d.fuel, Fuel::kEnduranceHours), d.fuel[Fuel::kEnduranceMinutes], 0, &h, &m);
      DrawTimeValue(at, h, m, fuelOk && rt::rdU32(d.fuel, Fuel::kEnduranceValid) != 0);
      break;
    }
    case FLD_FUEL_FLOW:
      DrawFuelFlowValue(at, block(d.sfadc, AirData::kFlowLeft, five), fuelUnit, flowValid(AirData::kFlowLeft));
      break;
    case FLD_FUEL_FLOW_R:
      DrawFuelFlowValue(at, block(d.sfadc, AirData::kFlowRight, five), fuelUnit, flowValid(AirData::kFlowRight));
      break;
    case FLD_FUEL_REM:
      DrawFuelQuantityValue(at, block(d.fuel, Fuel::kRemaining, five), fuelUnit, fuelValid(Fuel::kRemaining));
      break;
    case FLD_FUEL_TO_WPT:
      DrawFuelQuantityValue(at, block(d.fuel, Fuel::kToWpt, five), fuelUnit, moving && fuelValid(Fuel::kToWpt));
      break;
    case FLD_GPS_ALT:
      DrawAltitudeValue(at, g.f32(rt::GpsData::kAltitudeFt), g.f32(rt::GpsData::kAltitudeM), altUnit, fix);
      break;
    case FLD_GPS_VS:
      DrawVerticalSpeedValue(at, g.f32(rt::GpsData::kVertSpeedFpm), g.f32(rt::GpsData::kVertSpeedMpm), altUnit, fix);
      break;
    case FLD_GS:
      DrawSpeedValue(at, g.groundSpeedKt(), g.f32(rt::GpsData::kGroundSpeedMph), g.f32(rt::GpsData::kGroundSpeedKmh),
                     distUnit, moving);
      break;
    case FLD_HDG:
      // The value and its valid word are switched together, so a valid magnetic heading never
      // vouches for a true one.
      if (trueRef)
        DrawHeadingValue(at, n.f32(rt::NavData::kTrueHeading), n.u32(rt::NavData::kTrueHeadingValid) != 0);
      else
        DrawHeadingValue(at, n.f32(rt::NavData::kMagHeading), n.u32(rt::NavData::kMagHeadingValid) != 0);
      break;
    case FLD_MSA:
      // The altitudes of item 23 keep their last values when the position or the grid is lost, so
      // only the valid word and the freshness flag tell an old altitude from a current one.
      DrawAltitudeValue(at, rt::rdF32(d.airspace, GridAltitudeData::kFeet),
                        rt::rdF32(d.airspace, GridAltitudeData::kMetres), altUnit,
                        d.airspaceFresh != 0 && rt::rdU32(d.airspace, GridAltitudeData::kValid) != 0);
      break;
    case FLD_TAS:
      DrawSpeedValue(at, n.f32(rt::NavData::kTasKt), n.f32(rt::NavData::kTasMph), n.f32(rt::NavData::kTasKmh), distUnit,
                     n.u32(rt::NavData::kTasValid) != 0);
      break;
    case FLD_TKE:
      // Both angles are true, whatever reference the pilot has selected, so the difference needs
      // no magnetic variation.
      DrawRelativeAngleValue(at, FoldAngle(d.trueTrack - tenths(nav::GuidanceData::kDtk)),
                             fix && guidance && gd.u32(nav::GuidanceData::kDtkValid) != 0);
      break;
    case FLD_TRK:
      DrawTrackValue(at, d.trueTrack, d.magTrack, trueRef, fix);
      break;
    case FLD_UTC:
      // Depends on the time being valid, not on a position fix, so the clock can show before there
      // is a fix.
      DrawClockValue(at, g.u8(rt::GpsData::kHour), g.u8(rt::GpsData::kMinute), g.u8(rt::GpsData::kSecond),
                     g.timeValid());
      break;
    case FLD_WND: {
      const bool valid = n.u32(rt::NavData::kWindSpeedValid) != 0;
      DrawSpeedValue(at, n.f32(rt::NavData::kWindKt), n.f32(rt::NavData::kWindMph), n.f32(rt::NavData::kWindKmh),
                     distUnit, valid);
      if (valid && n.u32(rt::NavData::kWindDirValid) != 0) {
        // The wind direction relative to the track, turned by 180 degrees so that the arrow points
        // where the wind blows to. The other 360 keeps the sum from going negative, because fmod
        // keeps the sign. Track 90 and wind 270 give 540 - 90 + 270 = 720, which becomes 0: a
        // tailwind.
        const float angle = 540.0f - d.trueTrack + n.f32(rt::NavData::kWindDir);
        gfx::DrawDirArrow(at.ctx, 38, at.y + gfx::FontHeight(&at.style) / 2, std::fmod(angle, 360.0f),
                          gfx::DrawStyle{gfx::kModeSolid, 1, kValueColour, 0});
      }
      break;
    }
    case FLD_XTE:
      DrawCrossTrackValue(at, gd.f32(nav::GuidanceData::kXtk), distUnit,
                          guidance && gd.u32(nav::GuidanceData::kXtkValid) != 0);
      break;
    case FLD_VFOM: {
      // The raw number counts half metres: 20 gives 10 m, about 32.8 ft. The value shows only with
      // the top solution bit set and when the number is not the marker for no level.
      const uint32_t vpl = g.u32(rt::GpsData::kVpl);
      const double metres = vpl / 2.0;
      DrawAltitudeValue(at, metres / 0.3048, metres, altUnit,
                        (g.u8(rt::GpsData::kSolutionBits) & 0x80u) != 0 && vpl != rt::GpsData::kProtectionLevelNone);
      break;
    }
    case FLD_CAB_PRS: {
      // The status word is packed: bit 0 set makes all its fields invalid, bit 1 set makes the
      // outside temperature valid, bits 4 to 13 hold the CO level and bits 14 to 30 the cabin
      // altitude in feet.
      const double feet = static_cast<double>((co >> 14) & 0x1FFFFu);
      DrawAltitudeValue(at, feet, feet * 0.3048, altUnit, coOk);
      break;
    }
    // The temperatures are signed bytes, so 0xF6 is -10; without the cast it would read as 246.
    case FLD_CAB_TMP: DrawTemperatureValue(at, static_cast<int8_t>(d.co[CoData::kCabinTemp]), coOk); break;
    case FLD_CO_LVL: DrawConcentrationValue(at, static_cast<int>((co >> 4) & 0x3FFu), coOk); break;
    case FLD_OAT: DrawTemperatureValue(at, static_cast<int8_t>(d.co[CoData::kOat]), coOk && (co & 2u) != 0); break;
    default: unexpected(__LINE__); break;
  }
}

// ---------------------------------------------------------------- boxes

bool boxAllowed(int box) { return box == 2 || Navmap().mapView != 1; }

// Clears and redraws the whole box, then swaps it in. Slots covered by a tall field are left out,
// as its value is drawn in their place.
void drawBox(int box) {
  if (box < 0 || box >= kDataBoxes || !s.shown[box] || !s.box[box]) return;
  const int view = Navmap().mapView;
  gfx::DrawContext* ctx = s.box[box];
  gfx::CtxClear(ctx, kBoxColour);
  auto field = [&](int slot) {
    // A cursor of 0 matches no slot, so nothing is highlighted outside a selection.
    DataFieldDraw(box, DataFieldAt(view, slot), slot, Navmap().dataFieldCursor == slot);
  };
  switch (box) {
    case 0:
      field(1);
      if (!tallAt(view, 1)) field(2);
      break;
    case 1:
      field(3);
      if (tallAt(view, 3)) {
        field(5);
      } else {
        field(4);
        if (!tallAt(view, 4)) field(5);
      }
      break;
    default: field(6); break;
  }
  gfx::CtxSwap(ctx);
}

// The boxes the present view draws.
void drawBoxes() {
  const NavmapData& d = Navmap();
  if (navDataState(d.mapView) == 1) {
    for (int b = 0; b < kDataBoxes; ++b)
      if (boxAllowed(b)) drawBox(b);
  } else if (d.xpdrWindowShown == 0) {
    drawBox(2);
  }
}

// Selector 3 means all the boxes in turn, 0 to 2 a single one; anything else is traced and
// ignored.
void forBoxes(int selector, void (*f)(int)) {
  if (selector == 3) {
    for (int b = 0; b < kDataBoxes; ++b) f(b);
  } else if (selector >= 0 && selector < kDataBoxes) {
    f(selector);
  } else {
    unexpected(__LINE__);
  }
}

void saveLayout() { RadioNavDataSettingsSave(Navmap().radioNav); }

// Moves the cursor to the next slot that is not covered, round the ends. The loop must end, since
// slots 1, 3 and 6 are never covered.
void stepSlot(bool forward) {
  NavmapData& d = Navmap();
  int c = d.dataFieldCursor;
  do {
    // Keeps the result within 1 to 6: forward from 6 gives 6 % 6 + 1 = 1, backward from 1 gives 5
    // % 6 + 1 = 6, and backward from 3 gives 7 % 6 + 1 = 2.
    c = forward ? c % kDataSlots + 1 : (c + 4) % kDataSlots + 1;
  } while (covered(d.mapView, c));
  d.dataFieldCursor = static_cast<uint8_t>(c);
}

void stepKind(bool forward) {
  NavmapData& d = Navmap();
  const int slot = d.dataFieldCursor;
  int i = DataFieldIndex(DataFieldAt(d.mapView, slot));
  // A stored id without a catalogue entry steps as if it were the first entry.
  if (i < 0) i = 0;
  for (int tries = 0; tries < kDataFieldKinds; ++tries) {
    // Adding kDataFieldKinds - 1 is a step back by one without ever going below zero, so the
    // remainder stays a valid index.
    i = (i + (forward ? 1 : kDataFieldKinds - 1)) % kDataFieldKinds;
    const DataFieldDef& e = s.entries[i];
    if (e.tall && !tallAllowed(slot)) continue;
    // Needed only going forward. DataFieldsUpdate turns FUEL FLOW R back into FUEL FLOW while the
    // right flow is invalid, so without the skip a forward turn would fall back to the same entry
    // each time and never get past it. A backward turn that is put back this way has still moved
    // on by one.
    if (forward && tallAllowed(slot) && singleEngine() && e.fieldId == FLD_FUEL_FLOW_R) continue;
    break;
  }
  DataFieldPut(d.mapView, slot, s.entries[i].fieldId);
  saveLayout();
}

}  // namespace

// ---------------------------------------------------------------- catalogue and layout

void DataFieldsInit() {
  // Forgets which boxes were shown, so they have to be shown again after a repeated call.
  s = State{};
  for (int i = 0; i < kDataFieldKinds; ++i) s.indexOf[i] = -1;
  for (int i = 0; i < kDataFieldKinds; ++i) {
    const Entry& e = kCatalogue[i];
    DataFieldDef& f = s.entries[i];
    std::snprintf(f.label1, sizeof f.label1, "%s", e.label1);
    // With more than one engine the left flow is told from the right by its label. The engine
    // setting is read only here, so a later change of it reaches the label at the next
    // initialisation.
    if (e.fieldId == FLD_FUEL_FLOW && !singleEngine()) std::snprintf(f.label1, sizeof f.label1, "%s L", e.label1);
    std::snprintf(f.label2, sizeof f.label2, "%s", e.label2);
    f.twoLineLabel = e.label2[0] != 0 ? 1 : 0;
    f.tall = e.tall;
    f.fieldId = e.fieldId;
    s.indexOf[e.fieldId] = i;
  }
  for (int b = 0; b < kDataBoxes; ++b) s.box[b] = gfx::CtxGet(kBoxContext[b]);
}

// An index out of range gives the first entry, so the reference is always to a real element.
const DataFieldDef& DataFieldEntry(int index) {
  return s.entries[index >= 0 && index < kDataFieldKinds ? index : 0];
}

int DataFieldIndex(uint32_t fieldId) { return fieldId < kDataFieldKinds ? s.indexOf[fieldId] : -1; }

// The layout is a table of u32 ids, one row per view and one column per slot, both counted from 1:
// view 1, slot 6 is at byte 20. A view or slot out of range reads as FLD_ALT, but a stored id is
// returned unchecked.
uint32_t DataFieldAt(int view, int slot) {
  if (view < 1 || view > kRadioNavRows || slot < 1 || slot > kDataSlots) return FLD_ALT;
  return rt::rdU32(Navmap().radioNav, static_cast<uint32_t>(((view - 1) * kRadioNavColumns + slot - 1) * 4));
}

// Changes the layout in memory only; a caller that wants to keep it must call saveLayout too. Bad
// arguments are dropped without a trace.
void DataFieldPut(int view, int slot, uint32_t fieldId) {
  if (view < 1 || view > kRadioNavRows || slot < 1 || slot > kDataSlots || fieldId >= kDataFieldKinds) return;
  rt::wrU32(Navmap().radioNav, static_cast<uint32_t>(((view - 1) * kRadioNavColumns + slot - 1) * 4), fieldId);
}

// ---------------------------------------------------------------- fields

void DataFieldDraw(int box, uint32_t fieldId, int slot, bool highlighted) {
  const int index = DataFieldIndex(fieldId);
  if (box < 0 || box >= kDataBoxes || !s.box[box] || index < 0 || slot < 1 || slot > kDataSlots) {
    unexpected(__LINE__);
    return;
  }
  gfx::DrawContext* ctx = s.box[box];
  const DataFieldDef& e = s.entries[index];
  gfx::TextStyle label;
  label.font = kLabelFont;
  label.colour = kLabelColour;
  label.flags = highlighted ? gfx::TS_BOX : 0;
  const int h = gfx::FontHeight(&label);
  const int centre = kSlotCentre[slot];
  // The two lines meet at the slot's centre: the first ends there and the second begins there.
  if (e.twoLineLabel) {
    gfx::DrawString(ctx, kLabelX, centre - h, e.label1, &label);
    gfx::DrawString(ctx, kLabelX, centre, e.label2, &label);
  } else {
    gfx::DrawString(ctx, kLabelX, centre - h / 2, e.label1, &label);
  }
  // The value of a tall field moves to the next slot's centre: in slot 1 the label stands at 13
  // and the value at 41. The box test keeps the value of a tall field stored in slot 5 in place,
  // because slot 6 belongs to another box and its centre would be meaningless here.
  const int valueSlot = e.tall && slot < kDataSlots && kSlotBox[slot + 1] == box ? slot + 1 : slot;
  ValuePlace at;
  at.ctx = ctx;
  at.right = kValueRight;
  at.style.font = kValueFont;
  at.style.colour = kValueColour;
  at.y = kSlotCentre[valueSlot] - gfx::FontHeight(&at.style) / 2;
  drawValue(at, fieldId);
}

void DataFieldsUpdate() {
  NavmapData& d = Navmap();
  // Slots 1, 3 and 4 are enough, as the knob puts tall fields nowhere else. Only the current view
  // is changed, and the change is not saved here, though a later saveLayout takes it along.
  if (rt::rdU32(d.sfadc, AirData::kFlowRight + AirData::kBlockValid) == 0)
    for (int slot : {1, 3, 4})
      if (DataFieldAt(d.mapView, slot) == FLD_FUEL_FLOW_R) DataFieldPut(d.mapView, slot, FLD_FUEL_FLOW);
  drawBoxes();
}

// Passes over boxes 0 and 1 in view 1, and boxes without a context.
void DataBoxesShow(int selector) {
  forBoxes(selector, [](int b) {
    if (!boxAllowed(b) || !s.box[b]) return;
    // Must be set before drawBox, which returns at once for a box not marked as shown.
    s.shown[b] = true;
    gfx::CtxShow(s.box[b]);
    drawBox(b);
  });
}

// The mark is cleared even without a context, so later redraws leave the box alone.
void DataBoxesHide(int selector) {
  forBoxes(selector, [](int b) {
    s.shown[b] = false;
    if (s.box[b]) gfx::CtxHide(s.box[b]);
  });
}

bool DataBoxShown(int box) { return box >= 0 && box < kDataBoxes && s.shown[box]; }

// Drawing and showing go by mapView, not by newView, so mapView must already hold the new view for
// the right layout to appear.
void DataFieldsViewChange(int oldView, int newView) {
  NavmapData& d = Navmap();
  const uint32_t before = navDataState(oldView), after = navDataState(newView);
  if (before == after) {
    if (newView == 1) DataBoxesHide(0), DataBoxesHide(1);
    if (after == 1 || d.xpdrWindowShown == 0) drawBoxes();
  } else if (after == 1) {
    // View 1 has room for box 2 only.
    DataBoxesShow(newView == 1 ? 2 : 3);
  } else {
    // Leaving the full set ends a selection, as the cursor could stand on a slot that is about to
    // disappear. Box 2 is left as it is unless the transponder window is open.
    d.dataFieldCursor = 0;
    if (d.xpdrWindowShown == 0) {
      DataBoxesHide(0);
      DataBoxesHide(1);
    } else {
      DataBoxesHide(3);
    }
  }
}

void DataFieldKnob(uint8_t key) {
  NavmapData& d = Navmap();
  if (d.dataFieldCursor == 0) return;
  switch (key) {
    case ui::KEY_LARGE_CCW: case ui::KEY_LARGE_CCW5: case ui::KEY_LARGE_CW: case ui::KEY_LARGE_CW5:
      // With only box 2 drawn there is no other slot to move to, so the large knob does nothing.
      // The small knob still changes the field under the cursor.
      if (d.mapView == 1 || !(navDataState(d.mapView) == 1 || d.xpdrWindowShown != 0)) return;
      // The keys ending in 5 move by a single step, like the plain ones.
      stepSlot(key == ui::KEY_LARGE_CW || key == ui::KEY_LARGE_CW5);
      break;
    case ui::KEY_SMALL_CCW: case ui::KEY_SMALL_CCW5: stepKind(false); break;
    case ui::KEY_SMALL_CW: case ui::KEY_SMALL_CW5: stepKind(true); break;
    default: unexpected(__LINE__); return;
  }
  drawBoxes();
}

// Nothing is drawn here, so the highlight stays on the screen until the box is next drawn.
void DataFieldsEndSelection() {
  NavmapData& d = Navmap();
  d.dataFieldCursor = 0;
  MapSettingsRecord& r = NavmapViewSettings();
  r.display = MapFieldSet(r.display, kSelDataDisplay, 0);
  saveLayout();
}

// ---------------------------------------------------------------- status labels

void MapStatusLabel(gfx::DrawContext* ctx, int kind, int raise) {
  static const char* const kTexts[] = {"LOI", "ALT", "DR"};
  // The kind is used directly as an index into kTexts, so the order of the texts must follow the
  // STATUS_ values.
  if (!ctx || kind < STATUS_LOI || kind > STATUS_DR) return;
  gfx::TextStyle st;
  st.font = 2;
  st.colour = 31;
  st.flags = gfx::TS_SHADE_BOX;
  const int h = gfx::FontHeight(&st);
  // raise counts text lines upwards from the bottom edge: with a font 12 high and the edge at 162,
  // raise 0 starts at 150 and raise 1 at 138.
  const int bottom = Navmap().mapView == kNavView ? kNavStatusBottom : kStatusBottom;
  gfx::DrawString(ctx, 0, bottom - h * (1 + raise), kTexts[kind], &st);
}

void MapDrawStatusLabels(gfx::DrawContext* ctx) {
  if (!ctx) return;
  const NavmapData& d = Navmap();
  if (d.navexeText[0] != 0) {
    gfx::TextStyle st;
    st.font = 8;
    st.colour = 11;
    st.flags = gfx::TS_CENTRE_X | gfx::TS_SHADE_BOX;
    gfx::DrawString(ctx, kNavTextX, kNavTextBottom - gfx::FontHeight(&st), d.navexeText, &st);
  }
  const uint32_t mode = d.gps.mode();
  // An invalid fix is tested before the mode, so without one neither DR nor the simulator label
  // appears, whatever mode is reported.
  if (!d.gps.valid() || mode == rt::GPS_MODE_RECEIVER) {
    // Both at once stand one above the other.
    if (d.navexeValue24 != 0) MapStatusLabel(ctx, STATUS_LOI);
    if (d.navexeValue25 != 0) MapStatusLabel(ctx, STATUS_ALT, d.navexeValue24 != 0 ? 1 : 0);
  } else if (mode == rt::GPS_MODE_DEAD_RECKONING) {
    MapStatusLabel(ctx, STATUS_DR);
  } else if (mode == rt::GPS_MODE_SIMULATOR || mode == rt::GPS_MODE_DEMONSTRATION) {
    SimLabel(ctx, mode);
  } else {
    unexpected(__LINE__);
  }
}

// ---------------------------------------------------------------- map-timer box

void MapTimerBoxDraw() {
  NavmapData& d = Navmap();
  gfx::DrawContext* ctx = d.timerCtx ? d.timerCtx : gfx::CtxGet(gfx::CTX_MAPTIMER);
  if (!ctx) return;
  bool draw = rt::rdU32(d.timers, 6) != 0;
  if (!draw && d.mapTimerShown != 0) {
    // The old phase decides this call and is then flipped, so the box appears on every other call;
    // the blink rate follows from how often this is called.
    draw = d.mapTimerBlinkOn != 0;
    d.mapTimerBlinkOn = d.mapTimerBlinkOn ? 0 : 1;
  }
  if (!draw) {
    gfx::CtxHide(ctx);
    return;
  }
  gfx::CtxShow(ctx);
  gfx::CtxClear(ctx, 3);
  gfx::CtxFillRect(ctx, 0, 0, 41, 23, gfx::DrawStyle{0, 1, kTimerFrameColour, 0});
  gfx::TextStyle st;
  st.font = 1;
  st.colour = 7;
  gfx::DrawString(ctx, 11, 1, "TMR", &st);
  const int hours = static_cast<int16_t>(rt::rdU16(d.timers, 0));
  const int minutes = static_cast<int16_t>(rt::rdU16(d.timers, 2));
  const int seconds = static_cast<int16_t>(rt::rdU16(d.timers, 4));
  char text[kValueTextBytes];
  // There is room for two numbers only: 0 h 12 min 30 s shows 12 and 30, while 1 h 12 min 30 s
  // shows 1 and 12 and drops the seconds.
  if (hours == 0)
    PairText(minutes, seconds, text);
  else
    PairText(hours, minutes, text);
  gfx::DrawString(ctx, 1, 11, text, &st);
  gfx::CtxSwap(ctx);
}

// ---------------------------------------------------------------- assist map title

void MapAssistTitle(gfx::DrawContext* ctx, const char* rangeText) {
  // An empty text returns early, so that no empty box or frame is drawn.
  if (!ctx || !rangeText || rangeText[0] == 0) return;
  gfx::TextStyle st;
  st.font = 1;
  st.colour = 255;
  st.flags = gfx::TS_RIGHT_X | (Navmap().InfoInRadioStack == 0 ? gfx::TS_BOX : gfx::TS_FRAME);
  gfx::DrawString(ctx, 159, 0, rangeText, &st);
}

}  // namespace map
