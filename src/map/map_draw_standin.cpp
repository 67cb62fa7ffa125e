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

namespace {

void drawRight(gfx::DrawContext* ctx, int x, int y, const char* text, gfx::TextStyle* style) {
  gfx::TextStyle st = *style;
  st.flags |= gfx::TS_RIGHT_X;
  gfx::DrawString(ctx, x, y, text, &st);
}

}  // namespace

void DrawDistanceValue(gfx::DrawContext* ctx, float nm, int x, int y, gfx::TextStyle* style, int valid, int) {
  char text[16] = "--.-";
  if (valid) std::snprintf(text, sizeof text, nm > 99.9f ? "%.0f" : nm > 9.99f ? "%2.1f" : "%1.2f", nm);
  drawRight(ctx, x, y, text, style);
}

void DrawBearingValue(gfx::DrawContext* ctx, uint16_t, uint16_t magTenths, int x, int y, gfx::TextStyle* style,
                      int valid) {
  char text[16] = "---@";
  if (valid) std::snprintf(text, sizeof text, "%3d@", magTenths / 10 % 360);
  drawRight(ctx, x, y, text, style);
}

void DrawSpeedValue(gfx::DrawContext* ctx, float kt, float, float, int x, int y, gfx::TextStyle* style, int valid) {
  char text[16] = "---";
  if (valid) std::snprintf(text, sizeof text, "%3.0f", std::fmin(kt, 999.0f));
  drawRight(ctx, x, y, text, style);
}

void DrawDurationValue(gfx::DrawContext* ctx, uint32_t seconds, int x, int y, gfx::TextStyle* style, int valid) {
  char text[16] = "--:--";
  if (valid) std::snprintf(text, sizeof text, "%02u:%02u", seconds / 3600 % 100, seconds / 60 % 60);
  drawRight(ctx, x, y, text, style);
}

void DrawTrackValue(gfx::DrawContext* ctx, float, float magDeg, int x, int y, gfx::TextStyle* style, int valid) {
  char text[16] = "---@";
  if (valid) std::snprintf(text, sizeof text, "%3d@", static_cast<int>(magDeg) % 360);
  drawRight(ctx, x, y, text, style);
}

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
