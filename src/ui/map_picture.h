// The map routines with which the pages draw their small map pictures (the Direct-To page's
// course and hold insets, the procedure previews, the information page's map): projection set-up,
// the database layers and the route, lines between positions, waypoint symbols, the holding
// pattern and the plan preview. They belong to the map library, which sits beside the pages; the
// composition root hands them over at start-up. Until it does, each routine is a stand-in that
// draws nothing, so a page draws its picture's texts and frames around an empty map.
//
// A page brackets each picture with begin() and end(): the map library holds its one map lock
// between them, since several pages and the map page share the projection state.
#pragma once

#include <cstdint>

#include "database/records.h"
#include "flightplan/fp.h"
#include "graphics/context.h"

namespace ui {

struct MapPictureHooks {
  bool (*begin)() = nullptr;  // true when the picture may be drawn
  void (*end)() = nullptr;
  void (*setViewport)(uint32_t centreX, uint32_t centreY, uint8_t clipRadius, uint16_t width,
                      uint16_t height) = nullptr;
  void (*setScale)(db::Semicircles refLat, double rangeNm, float rotation) = nullptr;
  void (*setCenter)(db::Semicircles lat, db::Semicircles lon) = nullptr;
  // The database layers and the active route for a window (29 for the page insets) at a range.
  void (*drawNearby)(gfx::DrawContext* ctx, int window, double rangeNm) = nullptr;
  void (*drawRoute)(gfx::DrawContext* ctx, int window, double rangeNm, const db::WptRec* marked) = nullptr;
  void (*drawLatLonLine)(gfx::DrawContext* ctx, db::Semicircles lat1, db::Semicircles lon1, db::Semicircles lat2,
                         db::Semicircles lon2, gfx::DrawStyle style) = nullptr;
  void (*drawWaypoint)(gfx::DrawContext* ctx, int window, double rangeNm, const db::WptRec& wpt, int32_t x, int32_t y,
                       uint8_t colour) = nullptr;
  // A racetrack at (x, y): inbound course (true, degrees), straight leg in pixels, mirrored for
  // left turns.
  void (*drawHoldPattern)(gfx::DrawContext* ctx, int32_t x, int32_t y, float course, float pixels, uint32_t leftTurn,
                          gfx::DrawStyle style) = nullptr;
  // The small map of a plan's legs in the viewport set; rangeText (42 bytes) receives the range
  // it chose, empty when it drew nothing.
  void (*drawPlanPreview)(gfx::DrawContext* ctx, const fp::NavPlan* plan, char* rangeText) = nullptr;
};

// Hands the map routines over; a member left null keeps its stand-in.
void MapPictureSetHooks(const MapPictureHooks& hooks);
// The routines in use (never null).
const MapPictureHooks& MapPicture();
// Back to the stand-ins.
void MapPictureReset();
// How many of the routines are still stand-ins (0 once the map library has handed all over).
int MapPictureStandinCount();

}  // namespace ui
