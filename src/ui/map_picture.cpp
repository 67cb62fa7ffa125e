/*
 * Keeps the one table of function pointers through which pages draw their small maps. It starts
 * out filled with functions that draw nothing, so a page can call through it without testing for
 * null. MapPictureSetHooks lays real routines over it, MapPictureReset restores the empty set, and
 * MapPictureStandinCount compares the table with a fresh empty set.
 */
#include "ui/map_picture.h"

namespace ui {

namespace {

bool beginStandin() { return true; }
void endStandin() {}
void setViewportStandin(uint32_t, uint32_t, uint8_t, uint16_t, uint16_t) {}
void setScaleStandin(db::Semicircles, double, float) {}
void setCenterStandin(db::Semicircles, db::Semicircles) {}
void drawNearbyStandin(gfx::DrawContext*, int, double) {}
void drawRouteStandin(gfx::DrawContext*, int, double, const db::WptRec*) {}
void drawLatLonLineStandin(gfx::DrawContext*, db::Semicircles, db::Semicircles, db::Semicircles, db::Semicircles,
                           gfx::DrawStyle) {}
void drawWaypointStandin(gfx::DrawContext*, int, double, const db::WptRec&, int32_t, int32_t, uint8_t) {}
void drawHoldPatternStandin(gfx::DrawContext*, int32_t, int32_t, float, float, uint32_t, gfx::DrawStyle) {}
void drawPlanPreviewStandin(gfx::DrawContext*, const fp::NavPlan*, char* rangeText) {
  if (rangeText) rangeText[0] = 0;
}

MapPictureHooks standins() {
  MapPictureHooks h;
  h.begin = beginStandin;
  h.end = endStandin;
  h.setViewport = setViewportStandin;
  h.setScale = setScaleStandin;
  h.setCenter = setCenterStandin;
  h.drawNearby = drawNearbyStandin;
  h.drawRoute = drawRouteStandin;
  h.drawLatLonLine = drawLatLonLineStandin;
  h.drawWaypoint = drawWaypointStandin;
  h.drawHoldPattern = drawHoldPatternStandin;
  h.drawPlanPreview = drawPlanPreviewStandin;
  return h;
}

MapPictureHooks hooks = standins();

// A null leaves the present entry, which may be a routine from an earlier call, so the routines
// can be handed over in several parts.
template <class F>
void take(F& to, F from) {
  if (from) to = from;
}

}  // namespace

void MapPictureSetHooks(const MapPictureHooks& h) {
  take(hooks.begin, h.begin);
  take(hooks.end, h.end);
  take(hooks.setViewport, h.setViewport);
  take(hooks.setScale, h.setScale);
  take(hooks.setCenter, h.setCenter);
  take(hooks.drawNearby, h.drawNearby);
  take(hooks.drawRoute, h.drawRoute);
  take(hooks.drawLatLonLine, h.drawLatLonLine);
  take(hooks.drawWaypoint, h.drawWaypoint);
  take(hooks.drawHoldPattern, h.drawHoldPattern);
  take(hooks.drawPlanPreview, h.drawPlanPreview);
}

const MapPictureHooks& MapPicture() { return hooks; }

void MapPictureReset() { hooks = standins(); }

// Gives 11 when nothing has been handed over. A new member must be added here, in standins() and
// in MapPictureSetHooks.
int MapPictureStandinCount() {
  const MapPictureHooks s = standins();
  const auto same = [](auto a, auto b) { return a == b ? 1 : 0; };
  return same(hooks.begin, s.begin) + same(hooks.end, s.end) + same(hooks.setViewport, s.setViewport) +
         same(hooks.setScale, s.setScale) + same(hooks.setCenter, s.setCenter) + same(hooks.drawNearby, s.drawNearby) +
         same(hooks.drawRoute, s.drawRoute) + same(hooks.drawLatLonLine, s.drawLatLonLine) +
         same(hooks.drawWaypoint, s.drawWaypoint) + same(hooks.drawHoldPattern, s.drawHoldPattern) +
         same(hooks.drawPlanPreview, s.drawPlanPreview);
}

}  // namespace ui
