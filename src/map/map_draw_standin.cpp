#include "map/map_draw_standin.h"

#include <cmath>
#include <cstdio>

#include "map/p_navmap.h"
#include "map/route_leg_standin.h"
#include "map/sim_ctl.h"

namespace map {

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

void MapStatusLabel(gfx::DrawContext* ctx, int kind) {
  const NavmapData& d = Navmap();
  gfx::TextStyle st{2, 31, 0, 0, 0};
  const int bottom = d.mapView == kNavView ? 150 : 162;
  const char* text = kind == kStatusLoi ? "LOI" : kind == kStatusAlt ? "ALT" : kind == kStatusDr ? "DR" : nullptr;
  if (kind == kStatusNavText) {
    if (d.navexeText[0] == '\0') return;
    gfx::TextStyle nav{8, 11, gfx::TS_CENTRE_X | gfx::TS_SHADE_BOX, 0, 0};
    gfx::DrawStringPlain(ctx, 110, 196 - gfx::FontHeight(&nav), d.navexeText, &nav);
    return;
  }
  if (text) gfx::DrawString(ctx, 0, bottom - gfx::FontHeight(&st), text, &st);
}

void MapAssistTitle(gfx::DrawContext* ctx, const char* text) {
  if (!text || !text[0]) return;
  gfx::TextStyle st{1, 255, gfx::TS_RIGHT_X | gfx::TS_BOX, 0, 0};
  gfx::DrawStringPlain(ctx, 159, 0, text, &st);
}

void MapDrawNearby(gfx::DrawContext*, int, double, double, db::Semicircles, db::Semicircles, int, int, int) {}

void MapDrawRoute(gfx::DrawContext* ctx, int, double rangeNm, float rotation, int, const db::WptRec*) {
  const fp::NavPlan& plan = NavmapPlan();
  const int len = std::min<int>(plan.length(), fp::kNavLegs);
  const gfx::DrawStyle halo{0, 4, 3, 0}, line{0, 2, 255, 0};
  for (const gfx::DrawStyle& style : {halo, line})
    for (int i = 0; i < len; ++i) RouteDrawLeg(ctx, plan.leg[i], style, rangeNm, 0, rotation);
}

}  // namespace map
