#include "map/map_draw_standin.h"

#include "database/magvar.h"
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
  const uint32_t mode = NavmapGpsMode();
  if (mode == rt::GPS_MODE_SIMULATOR || mode == rt::GPS_MODE_DEMONSTRATION) SimLabel(ctx, mode);
  gfx::CtxSwap(ctx);
  ++d.redrawCount;
}

void MapBlank() {
  NavmapData& d = Navmap();
  if (!d.ctx[0]) return;
  gfx::MapBgRestore(d.ctx[0]);
  gfx::CtxSwap(d.ctx[0]);
}

void MapSwitchPage(int, int newView) {
  Navmap().mapView = static_cast<int8_t>(newView);
  MapRedraw();
}

void MapDrawCorners() {}
void NavPageDrawFields() {}
void DataFieldsUpdate() {}
void DataFieldsShow(int) {}
void DataFieldsHide(int) {}
void DataFieldsViewChange(int, int) {}

void DataFieldsEndSelection() {
  NavmapData& d = Navmap();
  d.dataFieldCursor = 0;
  MapSettingsRecord& r = NavmapViewSettings();
  r.display = MapFieldSet(r.display, kSelDataDisplay, 0);
}

void MapTimerBoxDraw() {}

void MapMenuKey(uint8_t) {}

void MapMenuClose() {
  NavmapData& d = Navmap();
  if (d.menuPage == 0) return;
  d.menuLastPage = static_cast<uint8_t>(d.menuPage);
  d.menuPage = 0;
  NavmapSaveSettings();
}

void MapRangeKey(uint8_t key) {
  if (SimCtlDialogOpen()) SimCtlEditKey(key);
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
