// The VOR window: the active frequency large at the top, the standby below it, and the station's
// identifier or radial with the distance to it.
#include <cstdio>
#include <cstring>

#include "database/nearest.h"
#include "graphics/context.h"
#include "graphics/lines.h"
#include "graphics/text.h"
#include "radios/p_nav.h"
#include "radios/radio_sentences.h"
#include "runtime/sysmode.h"
#include "ui/cdi_draw.h"

namespace radio {

namespace {
constexpr uint8_t kBlack = 3, kWhite = 7, kCyan = 11, kGreen = 39;

gfx::TextStyle style(uint8_t font, uint8_t colour, uint32_t flags = 0) {
  gfx::TextStyle s;
  s.font = font;
  s.colour = colour;
  s.flags = flags;
  return s;
}

void freqText(uint32_t hz, char out[8]) {
  char mhz[5], khz[3];
  NavFreqParts(hz, mhz, khz);
  std::snprintf(out, 8, "%s%s", mhz, khz);
}
}  // namespace

void NavWindowTexts(const NavPageData& d, bool fresh, char active[8], char standby[8], char field[8]) {
  freqText(d.active, active);
  freqText(d.standby, standby);
  const bool radialValid = fresh && rt::rdU32(d.radio.b, NavRadioData::kRadialValid) != 0;
  const uint16_t radial = d.radio.u16(NavRadioData::kRadial);
  char r[4];
  switch (d.displayMode) {
    case 1:
      if (!radialValid) break;
      RadialText(NavRadialTo(radial), r);
      std::snprintf(field, 8, "%s TO", r);
      return;
    case 2:
      if (!radialValid) break;
      RadialText(radial, r);
      std::snprintf(field, 8, "%s FR", r);
      return;
    default:
      if (fresh && rt::rdU32(d.radio.b, NavRadioData::kIdentValid)) {
        std::snprintf(field, 8, "%.5s", reinterpret_cast<const char*>(d.radio.b + NavRadioData::kIdent));
        return;
      }
      break;
  }
  std::snprintf(field, 8, "%s", d.displayMode == 0 ? "-----" : "--- ");
}

void NavDrawWindow(const NavPageData& d, bool front, bool fresh) {
  gfx::DrawContext* ctx = d.ctx;
  if (!ctx || !ctx->draw) return;
  char active[8], standby[8], field[8];
  NavWindowTexts(d, fresh, active, standby, field);
  gfx::CtxClear(ctx, kBlack);
  const gfx::DrawStyle frame{0, 1, kWhite, 0};
  gfx::DrawLine(ctx, 0, ctx->height - 1, ctx->width, ctx->height - 1, frame);
  gfx::TextStyle big = style(8, kGreen, gfx::TS_RIGHT_X);
  gfx::TextStyle small = style(8, front ? kCyan : kWhite, gfx::TS_RIGHT_X | (front ? gfx::TS_BOX : 0));
  gfx::TextStyle label = style(2, kWhite);
  gfx::DrawString(ctx, 3, 2, "VOR", &label);
  gfx::DrawString(ctx, ctx->width - 4, 2, active, &big);
  gfx::DrawString(ctx, ctx->width - 4, 22, standby, &small);
  gfx::TextStyle value = style(8, kWhite);
  gfx::DrawString(ctx, 3, 44, field, &value);
  // The distance to the tuned station, when the database knows it.
  const char* ident = reinterpret_cast<const char*>(d.radio.b + NavRadioData::kIdent);
  const int identKnown = fresh && rt::rdU32(d.radio.b, NavRadioData::kIdentValid) ? 1 : 0;
  const int32_t tenths = db::NrstTunedStation(d.active / 10000u, ident, identKnown, 0);
  char dist[16];
  if (tenths < 0) std::snprintf(dist, sizeof dist, "--.-");
  else ui::CdiDistanceText(tenths * 100, rt::SysModeDistUnits(), dist);
  gfx::DrawString(ctx, 55, 44, dist, &value);
  gfx::CtxSwap(ctx);
}

}  // namespace radio
