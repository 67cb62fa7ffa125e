#include "map/map_draw_standin.h"

#include <cmath>
#include <cstdio>

#include "map/data_fields.h"
#include "map/p_navmap.h"
#include "map/route_leg_standin.h"
#include "map/sim_ctl.h"

namespace map {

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

void MapDrawRoute(gfx::DrawContext* ctx, int, double rangeNm, float rotation, int, const db::WptRec*) {
  const fp::NavPlan& plan = NavmapPlan();
  const int len = std::min<int>(plan.length(), fp::kNavLegs);
  const gfx::DrawStyle halo{0, 4, 3, 0}, line{0, 2, 255, 0};
  for (const gfx::DrawStyle& style : {halo, line})
    for (int i = 0; i < len; ++i) RouteDrawLeg(ctx, plan.leg[i], style, rangeNm, 0, rotation);
}

}  // namespace map
