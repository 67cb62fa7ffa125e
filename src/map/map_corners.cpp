/*
 * Draws the navigation readouts of the map and nav pages: distance, bearing, ground speed and time
 * to go, either in four corner windows or together on the main window round a compass rose, and
 * also the map's title, track box and heading pointer. Both sets of readouts start from
 * fieldInputs, which gathers the values from the Navmap() data and settles which are valid, and
 * then pass through the same value drawing functions. The text styles are one shared object filled
 * by MapFieldStylesInit, which has to run before any drawing. NavPageDrawFields changes two fonts
 * in it for its own run, so the drawing here must not overlap between threads.
 */
#include "map/map_corners.h"

#include <cstdio>

#include "graphics/images.h"
#include "map/data_fields.h"
#include "graphics/symbols.h"
#include "map/map_arcs.h"
#include "map/map_draw.h"
#include "map/field_values.h"
#include "map/p_navmap.h"
#include "runtime/sdl.h"

namespace map {

namespace {

// gfx::DrawString takes a pointer to a style it may change, so the functions below hand it local
// copies and keep these as the masters.
MapFieldStyles styles;

// Bytes of the copies the fields read.
constexpr uint32_t kSysModeDistUnits = 8;
// Byte offsets. 2 and 6 are not multiples of four, so the 32-bit words there are read through
// rt::rdU32 and not through a cast pointer.
constexpr uint32_t kNavRadioStatus = 2, kNavRadioFlags = 6, kNavRadioCourse = 52;

// One set serves all four fields of a picture, so they agree with each other even if the data
// moves on between pictures.
struct FieldInputs {
  bool distValid, brgValid, speedValid, eteValid;
  float distance;
  double brgTrue, brgMag;
  uint32_t brgFlags;
  uint8_t units;
  float kt, mph, kmh;
  uint32_t seconds;
};

FieldInputs fieldInputs() {
  const NavmapData& d = Navmap();
  using G = nav::GuidanceData;
  FieldInputs in{};
  const bool fresh = d.guidanceFresh != 0;
  const bool distWord = d.guidance.u32(G::kWptDistValid) != 0;
  in.kt = d.gps.f32(rt::GpsData::kGroundSpeedKt);
  in.kmh = d.gps.f32(rt::GpsData::kGroundSpeedKmh);
  in.mph = d.gps.f32(rt::GpsData::kGroundSpeedMph);
  // The knots value decides whichever unit is shown. The test is strict: at exactly
  // kFieldMinSpeedKt both the speed and the time count as invalid.
  const bool moving = NavmapGpsValid() && in.kt > kFieldMinSpeedKt;
  in.distValid = distWord && fresh;
  in.brgValid = fresh && d.guidance.u32(G::kWptBearingValid) != 0;
  in.speedValid = moving;
  in.eteValid = moving && distWord;
  in.distance = d.guidance.f32(G::kWptDist);
  // Bearings are stored in tenths of a degree: 2705 becomes 270.5.
  in.brgTrue = d.guidance.u16(G::kWptBearing) / 10.0;
  in.brgMag = d.guidance.u16(G::kWptBearingMag) / 10.0;
  in.brgFlags = d.guidance.u32(G::kMagVarKind);
  in.units = d.sysMode[kSysModeDistUnits];
  in.seconds = d.guidance.u32(G::kTimeToGo);
  return in;
}

void label(gfx::DrawContext* ctx, int x, int y, const char* text) {
  gfx::TextStyle st = styles.label;
  gfx::DrawString(ctx, x, y, text, &st);
}

// The value style carries TS_RIGHT_X, so right is the edge the text ends at. The font is the one
// in the shared style at the moment of the call.
ValuePlace place(gfx::DrawContext* ctx, int right, int y) {
  ValuePlace at;
  at.ctx = ctx;
  at.right = right;
  at.y = y;
  at.style = styles.value;
  return at;
}

// The index picks both the context and the field shown in it. The background goes first because
// the text lies over it, and the swap comes last, once the picture is complete.
void corner(int index, void (*background)(gfx::DrawContext*), const FieldInputs& in) {
  gfx::DrawContext* ctx = Navmap().ctx[index];
  if (!ctx) return;
  background(ctx);
  switch (index) {
    case gfx::CTX_NWCORNER:
      DrawDistanceValue(place(ctx, 54, 2), in.distance, in.units, in.distValid);
      label(ctx, 4, 20, "DIST");
      break;
    case gfx::CTX_NECORNER:
      DrawBearingValue(place(ctx, 50, 2), in.brgTrue, in.brgMag, in.brgFlags, in.brgValid);
      label(ctx, 24, 20, "BRG");
      break;
    case gfx::CTX_SWCORNER:
      DrawSpeedValue(place(ctx, 54, 13), in.kt, in.mph, in.kmh, in.units, in.speedValid);
      label(ctx, 4, 2, "GS");
      break;
    // MapDrawCorners passes just the four corner indexes, so this is the south-east one.
    default:
      DrawDurationValue(place(ctx, 52, 14), in.seconds, in.eteValid);
      label(ctx, 29, 2, "ETE");
      break;
  }
  gfx::CtxSwap(ctx);
}

}  // namespace

void MapFieldStylesInit() {
  styles.label = gfx::TextStyle{kFieldLabelFont, kFieldLabelColour, 0, 0, 0};
  styles.value = gfx::TextStyle{kFieldValueFont, kFieldValueColour, gfx::TS_RIGHT_X, 0, 0};
  styles.title = gfx::TextStyle{1, kTitleColour, 0, 0, 0};
  styles.range = gfx::TextStyle{1, kTitleColour, gfx::TS_RIGHT_X, 0, 0};
  styles.trackBox = gfx::TextStyle{kTrackBoxFont, kTrackBoxColour, gfx::TS_CENTRE_X, 0, 0};
}

bool MapTrueReference() { return TrueReference(Navmap().sysMode); }

void MapDrawCorners() {
  const FieldInputs in = fieldInputs();
  corner(gfx::CTX_NWCORNER, gfx::CornerNwBackground, in);
  corner(gfx::CTX_NECORNER, gfx::CornerNeBackground, in);
  corner(gfx::CTX_SWCORNER, gfx::CornerSwBackground, in);
  corner(gfx::CTX_SECORNER, gfx::CornerSeBackground, in);
}

void MapCornersShow() {
  NavmapData& d = Navmap();
  // Entry i is drawn on ctx[i + 1], so the order here must stay that of the corner contexts. Slot
  // 0 is the main window.
  void (*backgrounds[4])(gfx::DrawContext*) = {gfx::CornerNwBackground, gfx::CornerNeBackground,
                                               gfx::CornerSwBackground, gfx::CornerSeBackground};
  for (int i = 0; i < 4; ++i) {
    gfx::DrawContext* ctx = d.ctx[i + 1];
    if (!ctx) continue;
    backgrounds[i](ctx);
    gfx::CtxSwap(ctx);
    gfx::CtxShow(ctx);
  }
}

void MapCornersHide() {
  NavmapData& d = Navmap();
  for (int i = 1; i <= 4; ++i)
    if (d.ctx[i]) gfx::CtxHide(d.ctx[i]);
}

void NavPageDrawFields() {
  NavmapData& d = Navmap();
  gfx::DrawContext* ctx = d.ctx[0];
  // Tested before the fonts are changed, so this return leaves the shared styles as they were.
  if (!ctx) return;
  // Every path from here must reach the end of the function, where the corner fonts are put back;
  // an early return would leave the corners in this page's fonts.
  styles.label.font = kNavLabelFont;
  styles.value.font = kNavValueFont;
  // The corner windows are blanked because this page draws the same four fields on the main
  // context.
  for (int i = 1; i <= 4; ++i) {
    if (!d.ctx[i]) continue;
    gfx::CtxClear(d.ctx[i], 0);
    gfx::CtxSwap(d.ctx[i]);
  }
  if (d.mapTimerShown == 0) MapTimerBoxDraw();
  gfx::MapBgRestore(ctx);

  const FieldInputs in = fieldInputs();
  DrawDistanceValue(place(ctx, 62, 3), in.distance, in.units, in.distValid);
  label(ctx, 5, 26, "DIST");
  DrawBearingValue(place(ctx, 214, 3), in.brgTrue, in.brgMag, in.brgFlags, in.brgValid);
  label(ctx, 182, 26, "BRG");
  DrawSpeedValue(place(ctx, 62, 172), in.kt, in.mph, in.kmh, in.units, in.speedValid);
  label(ctx, 5, 153, "GS");
  DrawDurationValue(place(ctx, 215, 172), in.seconds, in.eteValid);
  label(ctx, 184, 153, "ETE");

  // The status labels as on the map pages (their bottom at row 150 on this page).
  MapDrawStatusLabels(ctx);

  using G = nav::GuidanceData;
  const bool trueRef = MapTrueReference();
  const float track = trueRef ? d.trueTrack : d.magTrack;
  const bool fresh = d.guidanceFresh != 0;
  // The course: the radio's while the CDI shows the radio (and the radio is not flagged off),
  // else the desired track.
  const bool radioFresh = d.navRadioFresh != 0;
  const uint32_t radioFlags = rt::rdU32(d.navRadio, kNavRadioFlags);
  const uint32_t radioStatus = rt::rdU32(d.navRadio, kNavRadioStatus);
  // With fresh data, flags 0 and status 6, 6 & 2 is not 0 and the desired track takes over. With
  // status 4 the radio stays chosen, but its course is invalid and shows as dashes.
  const bool useRadio = d.cdiSource == 1 && !(radioFresh && radioFlags == 0 && (radioStatus & 2u) != 0);
  int32_t course = 0;
  bool courseValid = false;
  if (useRadio) {
    // The radio gives whole degrees and the rose takes tenths, as the desired track is stored: 90
    // becomes 900, and the text below divides by 10 again.
    course = rt::rdU16(d.navRadio, kNavRadioCourse) * 10;
    courseValid = radioFresh && radioFlags != 0;
  } else {
    course = d.guidance.u16(trueRef ? G::kDtk : G::kDtkMag);
    courseValid = fresh && d.guidance.u32(G::kDtkValid) != 0;
  }
  const uint8_t roseColour = d.cdiSource == 1 ? kRoseRadioColour : kRoseGpsColour;
  if (NavmapGpsValid())
    gfx::DrawCompassRose(ctx, 47, 28, roseColour, static_cast<int32_t>(track * 10.0f), course, courseValid ? 1 : 0,
                         d.cdi2, 1);
  else
    gfx::DrawCompassRose(ctx, 47, 28, roseColour, 0, 0, 0, d.cdi2, 0);

  MapDrawTrackBox(ctx, 127, 0, d.trueTrack, d.magTrack, d.gps.u32(rt::GpsData::kValid),
                  d.nav.u32(rt::NavData::kTrueHeadingValid));
  label(ctx, 69, 0, "TRK");
  if (useRadio) {
    gfx::TextStyle value = styles.value;
    char text[16] = "---@";
    if (courseValid) std::snprintf(text, sizeof text, "%3d@", static_cast<int>(course / 10));
    gfx::DrawString(ctx, 219, 71, text, &value);
    label(ctx, 185, 52, "CRS");
  } else {
    DrawTrackValue(place(ctx, 219, 71), d.guidance.u16(G::kDtk) / 10.0, d.guidance.u16(G::kDtkMag) / 10.0, trueRef,
                   courseValid);
    label(ctx, 185, 52, "DTK");
  }
  gfx::CtxSwap(ctx);
  // Back to the corner fonts that MapFieldStylesInit set.
  styles.label.font = kFieldLabelFont;
  styles.value.font = kFieldValueFont;
}

void MapDrawTitle(gfx::DrawContext* ctx) {
  const NavmapData& d = Navmap();
  const MapDrawState& m = MapDrawStateGet();
  const uint32_t box = d.MapActive == 2 ? gfx::TS_BOX : 0;
  gfx::TextStyle title = styles.title;
  title.flags = box;
  char text[16];
  std::snprintf(text, sizeof text, "Map %d", d.mapView);
  gfx::DrawString(ctx, 57, 0, text, &title);
  gfx::TextStyle range = styles.range;
  range.colour = m.automatic ? kAutoRangeColour : kTitleColour;
  // The assignment replaces the flags, so right alignment has to be given again along with the
  // box.
  range.flags = gfx::TS_RIGHT_X | box;
  gfx::DrawString(ctx, 163, 0, m.rangeText, &range);
}

void MapDrawTrackBox(gfx::DrawContext* ctx, int x, int y, float trueTrack, float magTrack, uint32_t fixValid,
                     uint32_t) {
  gfx::TextStyle st = styles.trackBox;
  char text[16];
  int degreeBox = 12;
  if (!fixValid) {
    st.font = kTrackBoxInvalidFont;
    std::snprintf(text, sizeof text, "---@");
  } else if (MapTrueReference()) {
    // The track is cut to whole degrees, not rounded: 359.9 shows 359, and 360.0 wraps to 0.
    std::snprintf(text, sizeof text, "%3dT", static_cast<int>(trueTrack) % 360);
    degreeBox = gfx::FontHeight(&st) - 4;
  } else {
    std::snprintf(text, sizeof text, "%3d@", static_cast<int>(magTrack) % 360);
  }
  // Measured after the font is settled, since the dashes use another one and the boxes must fit
  // the text.
  const int w = gfx::StringWidth(text, &st);
  const int d = gfx::StringWidth("@", &st);
  const int h = gfx::FontHeight(&st);
  const gfx::DrawStyle fill{gfx::kModeSolid, 2, kTrackBoxFill, 0};
  // Two boxes back the text: a full-height one for the digits and a lower one for the last
  // character. With w 40 and d 8 the first starts at x - 20 and is 32 wide, and the second starts
  // where it ends, at x + 12.
  gfx::CtxFillRect(ctx, x - w / 2, y, w - d, h, fill);
  gfx::CtxFillRect(ctx, x + w / 2 - d, y, d + 1, degreeBox, fill);
  gfx::DrawString(ctx, x, y, text, &st);
}

void MapDrawBearingArc(gfx::DrawContext* ctx) {
  const NavmapData& d = Navmap();
  const bool trueRef = MapTrueReference();
  const float track = trueRef ? d.trueTrack : d.magTrack;
  MapDrawCompassArc(ctx, MapDrawStateGet().originY, static_cast<int32_t>(track * 10.0f), 1);
  // The pointer needs both headings valid, though it uses just the one matching the reference; the
  // arc is already drawn by then.
  if (d.nav.u32(rt::NavData::kMagHeadingValid) == 0 || d.nav.u32(rt::NavData::kTrueHeadingValid) == 0) return;
  const float heading = d.nav.f32(trueRef ? rt::NavData::kTrueHeading : rt::NavData::kMagHeading);
  float angle = heading - track;
  // Heading 10 on track 350 gives -340, which becomes 20: the pointer stands 20 degrees clockwise
  // of the track.
  if (angle < 0.0f) angle += 360.0f;
  gfx::MapArcPointer(ctx, angle);
}

}  // namespace map
