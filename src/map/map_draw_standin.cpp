#include "map/map_draw_standin.h"

#include "database/magvar.h"
#include "map/data_fields.h"
#include "map/p_navmap.h"
#include "map/sim_ctl.h"
#include "runtime/port/hw.h"
#include "runtime/sdl.h"

namespace map {

namespace {
constexpr uint16_t kMovingSpeedCms = 155;
}  // namespace

void MapRedraw() {
  NavmapData& d = Navmap();
  if (d.mapView == kNavView || d.MapAssist) return;
  gfx::DrawContext* ctx = d.ctx[0];
  if (!ctx) return;
  gfx::MapBgRestore(ctx);
  if (d.mapTimerShown == 0) MapTimerBoxDraw();
  MapDrawStatusLabels(ctx);
  gfx::CtxSwap(ctx);
  ++d.redrawCount;
}

void MapBlank() {
  NavmapData& d = Navmap();
  if (!d.ctx[0]) return;
  gfx::MapBgRestore(d.ctx[0]);
  gfx::CtxSwap(d.ctx[0]);
}

void MapSwitchPage(int oldView, int newView) {
  Navmap().mapView = static_cast<int8_t>(newView);
  DataFieldsViewChange(oldView, newView);
  MapRedraw();
}

void MapDrawCorners() {}
void NavPageDrawFields() {}
void MapMenuKey(uint8_t) {}

void MapMenuClose() {
  NavmapData& d = Navmap();
  if (d.menuPage == 0) return;
  d.menuLastPage = static_cast<uint8_t>(d.menuPage);
  d.menuPage = 0;
  NavmapSaveSettings();
}

void MapRangeKey(uint8_t key) {
  NavmapData& d = Navmap();
  if (MapFieldGet(NavmapViewSettings().display, kSelDataDisplay) == 1 && d.dataFieldCursor != 0)
    DataFieldKnob(key);
  else if (SimCtlDialogOpen())
    SimCtlEditKey(key);
}

void MapDrawStatistics() {}

void MapUpdateTrack() {
  NavmapData& d = Navmap();
  const int32_t lat = d.gps.lat(), lon = d.gps.lon();
  const bool headingSource = d.nav.u32(rt::NavData::kTrueHeadingValid) != 0;
  const bool moving = d.gps.u32(rt::GpsData::kVelocityValid) != 0 &&
                      d.gps.u16(rt::GpsData::kGroundSpeedCms) >= kMovingSpeedCms;
  if (!headingSource && !moving) {
    d.trueTrack = d.ownshipMoving ? d.trueTrackShown : 0.0f;
    int32_t magnetic = 0;
    db::TrueToMagnetic(lat, lon, nullptr, static_cast<int32_t>(d.trueTrack), &magnetic);
    d.magTrack = static_cast<float>(magnetic);
    return;
  }
  d.trueTrack = d.trueTrackShown = static_cast<float>(d.gps.trueTrack()) / 10.0f;
  d.magTrack = d.magTrackShown = static_cast<float>(d.gps.u16(rt::GpsData::kMagTrack)) / 10.0f;
}

}  // namespace map
