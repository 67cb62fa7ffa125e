/*
 * Composes whole map pictures: each is cleared, drawn and swapped to the display under the map
 * lock. MapRedraw chooses between the assist picture and the own page. In both, MapSelectRange
 * fills the range in the shared state s, the projection is set from it, and then the layers and
 * texts go on; the own page needs a valid fix for its layers. MapUpdateTrack has to run first,
 * since the own page takes its rotation from the tracks stored there. Range, ownship position and
 * traffic setting go to other processes as signals.
 */
#include "map/map_draw.h"

#include <cstring>

#include "database/magvar.h"
#include "graphics/images.h"
#include "graphics/text.h"
#include "map/map_arcs.h"
#include "map/data_fields.h"
#include "map/layer_cache.h"
#include "map/map_corners.h"
#include "map/p_traf.h"
#include "map/route_draw.h"
#include "map/map_nearby.h"
#include "map/map_lock.h"
#include "map/map_projection.h"
#include "map/map_symbols.h"
#include "map/p_navmap.h"
#include "map/p_pan.h"
#include "map/sim_ctl.h"
#include "runtime/port/hw.h"
#include "runtime/sdl.h"
#include "runtime/util.h"

namespace map {

namespace {

constexpr const char* kSource = "navmap";
constexpr uint8_t kSysModeDistUnits = 8;  // byte of the SysModeType copy
constexpr uint8_t kAssistLabelColour = 247;
constexpr int kNorthGlyph = 132;

// Shared by both kinds of picture: MapSelectRange overwrites the range fields for either one,
// while the origin and ownship position are set by ownPage alone.
MapDrawState s;

// The payload starts at byte 10, so one index makes 11 bytes. If no buffer can be had, the signal
// is dropped and drawing goes on.
void sendIndex(uint32_t signal, rt::ProcessId to, uint8_t index) {
  if (uint8_t* sig = rt::g2s_alloc(11)) {
    sig[10] = index;
    rt::g2s_output(signal, NavmapProc().self, to, sig);
  }
}

void sendRange(double rangeNm) {
  if (uint8_t* sig = rt::g2s_alloc(18)) {
    // The double travels as two 32-bit words, low half at byte 10 and high half at byte 14; the
    // receiver has to join them in that order.
    uint64_t bits;
    std::memcpy(&bits, &rangeNm, sizeof bits);
    rt::wrU32(sig, 10, static_cast<uint32_t>(bits));
    rt::wrU32(sig, 14, static_cast<uint32_t>(bits >> 32));
    rt::g2s_output(map::TR_RANGE, NavmapProc().self, rt::kTrafProcess, sig);
  }
}

void sendOwnship() {
  if (uint8_t* sig = rt::g2s_alloc(18)) {
    rt::wrU32(sig, 10, static_cast<uint32_t>(s.ownshipX));
    rt::wrU32(sig, 14, static_cast<uint32_t>(s.ownshipY));
    rt::g2s_output(map::TR_OWNSHIP, NavmapProc().self, rt::kTrafProcess, sig);
  }
}

// The tenths of a degree of a track in degrees, cut toward zero.
int32_t tenths(float degrees) { return static_cast<int32_t>(degrees * 10.0f); }

}  // namespace

namespace {

// The frame every map page carries: the track box, the title, the timer box and the aircraft.
void pageFrame(gfx::DrawContext* ctx) {
  const NavmapData& d = Navmap();
  MapDrawTrackBox(ctx, s.originX + 110, s.originY + 13, d.trueTrack, d.magTrack, d.gps.u32(rt::GpsData::kValid),
                  d.nav.u32(rt::NavData::kTrueHeadingValid));
  MapDrawTitle(ctx);
  if (d.mapTimerShown == 0) MapTimerBoxDraw();
  gfx::DrawOwnshipIcon(ctx, s.ownshipX, s.ownshipY);
}

void ownPage() {
  NavmapData& d = Navmap();
  gfx::DrawContext* ctx = d.ctx[0];
  if (!ctx) return;
  MapLockGuard lock;
  gfx::CtxClear(ctx, kMapClearColour);
  s.originX = kMapOriginX;
  s.originY = kMapOriginY;
  s.ownshipX = s.originX + kOwnshipDx;
  s.ownshipY = s.originY + kOwnshipDy;
  sendOwnship();
  // Sets s.rangeNm, which the signal to the traffic process and the scale below both read.
  MapSelectRange(0);
  sendRange(s.rangeNm);
  MapSetViewport(static_cast<uint32_t>(s.ownshipX), static_cast<uint32_t>(s.ownshipY), kMapClipRadius, kMapWidth,
                 kMapHeight);
  // Without a valid fix there is no centre to project round, so only the arc band goes under the
  // frame.
  if (!NavmapGpsValid()) {
    MapDrawCompassArc(ctx, s.originY, 0, 0);
  } else {
    const int32_t latMs = d.gps.i32(rt::GpsData::kLatMas), lonMs = d.gps.i32(rt::GpsData::kLonMas);
    MapSetScaleMs(latMs, s.rangeNm, d.trueTrack);
    MapSetCenterMs(latMs, lonMs);
    // Nothing was drawn since the clear: the kept layers know the buffer by its name.
    if (gfx::DrawCaches()) MapDrawContent() = MapClearedContent(kMapClearColour, ctx->width, ctx->height);
    MapDrawNearby(ctx, gfx::CTX_MAP, s.rangeNm, s.rangeNm, d.gps.lat(), d.gps.lon(), 0, 1, 1);
    MapDrawRoute(ctx, gfx::CTX_MAP, s.rangeNm, d.trueTrack, 0, nullptr);
    // From here on the buffer no longer counts as just cleared, since the arc, frame and labels
    // are drawn over the layers.
    MapDrawContent() = 0;
    MapDrawBearingArc(ctx);
  }
  pageFrame(ctx);
  MapDrawStatusLabels(ctx);
  gfx::CtxSwap(ctx);
  ++d.redrawCount;
  if (d.drawCount == 0) {
    // 2^31 semicircles make 180 degrees, so a latitude of 2^29 is traced as 45.0.
    const double scale = 180.0 / 2147483648.0;
    rt::dbgTrace(3, "MAPDRAW", kSource, __LINE__, "Redraw Lat:%f Lon:%f", d.gps.lat() * scale, d.gps.lon() * scale);
  }
}

void assistPicture() {
  NavmapData& d = Navmap();
  gfx::DrawContext* ctx = gfx::CtxGet(static_cast<int>(d.assistContext));
  if (!ctx) return;
  MapLockGuard lock;
  gfx::CtxClear(ctx, kMapClearColour);
  MapSelectRange(1);
  sendRange(s.rangeNm);
  const db::WptRec& w = d.assistWpt;
  MapSetViewport(kAssistCentreX, kAssistCentreY, kAssistClipRadius, kAssistWidth, kAssistHeight);
  // The rotation of 0 keeps north up. A chosen range of 10 nm is projected as 12.4 nm, while the
  // title and the traffic signal keep the 10.
  MapSetScale(w.lat, s.rangeNm * kAssistRangeFactor, 0.0f);
  MapSetCenter(w.lat, w.lon);
  MapDrawNearby(ctx, static_cast<int>(d.assistContext), s.rangeNm, s.rangeNm * kAssistRangeFactor, w.lat, w.lon, 3,
                1, 0);
  MapDrawWaypoint(ctx, static_cast<int>(d.assistContext), s.rangeNm, w, kAssistCentreX, kAssistCentreY,
                  kAssistLabelColour);
  MapAssistTitle(ctx, s.rangeText);
  // The north arrow is a glyph of the symbol font, which the text routine finds by its code.
  gfx::TextStyle north{8, 11, gfx::TS_RIGHT_X | gfx::TS_SHADE_BOX, 0, 0};
  const char arrow[2] = {static_cast<char>(kNorthGlyph), '\0'};
  gfx::DrawString(ctx, 158, 15, arrow, &north);
  gfx::DrawString(ctx, 158, 35, "N", &north);
  gfx::CtxSwap(ctx);
  ++d.redrawCount;
}

}  // namespace

const MapDrawState& MapDrawStateGet() { return s; }
void MapDrawReset() { s = MapDrawState{}; }

uint8_t MapAutoRangeIndex(const float* table, double distance) {
  // With a next lower range of 20 the limit is 15: a distance of 14 steps down, 15 stays. The walk
  // ends at the first step that fails, so the table has to rise with the index.
  int i = kMapRangeTopStep;
  // Index 1 is the smallest range: a negative distance never reaches the automatic entry 0.
  while (i > 1 && distance < kAutoRangeShare * table[i - 1]) --i;
  return static_cast<uint8_t>(i);
}

void MapSelectRange(int assist) {
  const NavmapData& d = Navmap();
  uint32_t index = assist ? d.OtherMapRangeIndex : MapFieldGet(NavmapViewSettings().display, kRangeIndex);
  // An index past the table falls back to the default before it serves as a subscript.
  if (index >= kMapRangeTableSize) index = kMapRangeIndexDefault;
  const uint8_t units = d.sysMode[kSysModeDistUnits];
  s.unitTable = units == 2 ? 1 : 0;
  const float* table = MapRangeTable(units);
  double distance = d.guidance.f32(nav::GuidanceData::kWptDist);
  distance = MapRangeFromNm(distance, units);
  // A table entry of 0 stands for the automatic range. Without a valid fix the last automatic
  // index is kept (14 after a reset), so the scale does not jump when the fix is lost.
  if (table[index] == 0.0f) {
    if (NavmapGpsValid()) s.autoRangeIndex = MapAutoRangeIndex(table, distance);
    s.automatic = 1;
    s.indexUsed = s.autoRangeIndex;
  } else {
    s.automatic = 0;
    s.indexUsed = static_cast<uint8_t>(index);
  }
  s.range = table[s.indexUsed];
  FormatMapRangeText(s.rangeText, s.range, s.automatic, units);
  s.rangeNm = MapRangeToNm(s.range, units);
  // The assist map's range stays out of these signals. The receivers get the index resolved above,
  // not the stored setting.
  if (!assist) {
    sendIndex(PAN_RANGE, rt::kPanProcess, s.indexUsed);
    sendIndex(rt::kNavzrRangeSignal, rt::kNavzrProcess, s.indexUsed);
  }
}

void MapRedraw() {
  const NavmapData& d = Navmap();
  // The assist map goes before whatever view is set, the NAV page included.
  if (d.MapAssist == 1) {
    assistPicture();
    return;
  }
  if (d.mapView == kNavView) return;
  if (d.mapView < 1 || d.mapView > kNavView) {
    rt::dbgTrace(2, "F000", kSource, __LINE__, "Unexpected ANSWER.");
    return;
  }
  ownPage();
}

void MapBlank() {
  NavmapData& d = Navmap();
  if (gfx::DrawContext* ctx = d.ctx[0]) {
    MapLockGuard lock;
    gfx::CtxClear(ctx, kMapClearColour);
    MapDrawCompassArc(ctx, s.originY, 0, 0);
    gfx::CtxSwap(ctx);
  }
  MapCornersShow();
}

void MapSwitchPage(int oldView, int newView) {
  NavmapData& d = Navmap();
  // Stored before anything else because MapRedraw, at the end, decides by mapView what to draw.
  d.mapView = static_cast<int8_t>(newView);
  if (gfx::DrawContext* ctx = d.ctx[0]; ctx && newView != kNavView) {
    // The guard ends with this block, so the lock is released before MapRedraw takes it for the
    // full picture.
    MapLockGuard lock;
    gfx::CtxClear(ctx, kMapClearColour);
    const bool valid = NavmapGpsValid();
    const float track = MapTrueReference() ? d.trueTrack : d.magTrack;
    MapDrawCompassArc(ctx, s.originY, valid ? tenths(track) : 0, valid ? 1 : 0);
    pageFrame(ctx);
    gfx::CtxSwap(ctx);
  }
  if (uint8_t* sig = rt::g2s_alloc(14)) {
    rt::wrU32(sig, 10, MapFieldGet(NavmapViewSettings(newView).display, kTrafficDisplay));
    rt::g2s_output(map::TR_MAP_TRAFFIC, NavmapProc().self, rt::kTrafProcess, sig);
  }
  DataFieldsViewChange(oldView, newView);
  MapRedraw();
}

void MapUpdateTrack() {
  NavmapData& d = Navmap();
  const bool headingSource = d.nav.u32(rt::NavData::kTrueHeadingValid) != 0;
  // 155 cm/s is 1.55 m/s, about 3 knots. A slower fix gives no track of its own unless a heading
  // source is present.
  const bool moving = d.gps.u32(rt::GpsData::kVelocityValid) != 0 &&
                      d.gps.u16(rt::GpsData::kGroundSpeedCms) >= kMovingSpeedCms;
  if (!headingSource && !moving) {
    // trueTrackShown is written only on the path below, so here it still holds the last track
    // taken from the fix. With ownshipMoving clear the track becomes 0 and the map turns north up.
    d.trueTrack = d.ownshipMoving ? d.trueTrackShown : 0.0f;
    int32_t magnetic = 0;
    // The magnetic track is derived from the held true track in whole degrees: 123.4 goes in as
    // 123.
    db::TrueToMagnetic(d.gps.lat(), d.gps.lon(), nullptr, static_cast<int32_t>(d.trueTrack), &magnetic);
    d.magTrack = static_cast<float>(magnetic);
    return;
  }
  // The fix counts in tenths of a degree: 1234 becomes 123.4.
  d.trueTrack = d.trueTrackShown = static_cast<float>(d.gps.trueTrack()) / 10.0f;
  d.magTrack = d.magTrackShown = static_cast<float>(d.gps.u16(rt::GpsData::kMagTrack)) / 10.0f;
}

}  // namespace map
