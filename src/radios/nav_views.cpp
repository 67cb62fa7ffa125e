// The VOR window: the active frequency large at the top, the standby below it, and the station's
// identifier or radial with the distance to it. The page's views beside it (context 35): the
// recent list, the user NAV list with its channel editor and delete question, the VOR test log;
// and its pop-up (context 36).
#include <cstdio>
#include <cstring>

#include "database/nearest.h"
#include "graphics/context.h"
#include "graphics/lines.h"
#include "graphics/text.h"
#include "radios/com_views.h"
#include "radios/p_nav.h"
#include "radios/radio_sentences.h"
#include "runtime/port/hw.h"
#include "runtime/sysmode.h"
#include "ui/menu.h"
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

constexpr uint8_t kBackground = 3, kLabel = 47, kSelected = 11;
constexpr int kPageWidth = 220;
constexpr int kMenuLeft = 108;  // views that keep the line-key menu beside them stay left of it
constexpr int kRowHeight = 18, kRowsShown = 10;

gfx::DrawContext* pageCtx() { return gfx::CtxGet(gfx::CTX_COMMISC); }
gfx::DrawContext* popupCtx() { return gfx::CtxGet(gfx::CTX_36); }

void text(gfx::DrawContext* ctx, int x, int y, const char* t, gfx::TextStyle s) { gfx::DrawString(ctx, x, y, t, &s); }
gfx::TextStyle marked(uint8_t font, bool at, uint32_t flags = 0) {
  return style(font, at ? kSelected : kWhite, flags | (at ? gfx::TS_BOX : 0));
}
void title(gfx::DrawContext* ctx, const char* t, int width) { text(ctx, width / 2, 2, t, style(1, kLabel, gfx::TS_CENTRE_X)); }
int firstRow(int selected) { return selected < kRowsShown ? 0 : selected - kRowsShown + 1; }

// Left of the menu's column, so that the menu opened over the list leaves every row whole.
void drawRecent(gfx::DrawContext* ctx, const NavPageData& d) {
  title(ctx, "RECENT CHANNELS", kMenuLeft);
  for (int i = 0; i < kNavRecentCount; ++i) {
    char f[8];
    NavStoredText(d.recent[i], f);
    text(ctx, kMenuLeft / 2, 20 + i * kRowHeight, f, marked(2, i == d.row, gfx::TS_CENTRE_X));
  }
}

void drawUser(gfx::DrawContext* ctx, const NavPageData& d) {
  title(ctx, "USER LIST", kMenuLeft);
  if (d.user.count == 0) {
    text(ctx, kMenuLeft / 2, 90, "User List Empty", style(1, kWhite, gfx::TS_CENTRE_X));
    return;
  }
  // The rows reach under the menu's column up to its labels, as the menu has them over the list.
  const int right = ComMenuLabelsLeft({"Save Chnl", "Recent", "ID/To/Fr", "Back CRS", "Audio", "Test Log"}) - 4;
  const int top = firstRow(d.row);
  for (int i = top; i < d.user.count && i < top + kRowsShown; ++i)
    ComDrawChannelRow(ctx, 2, right, 23 + (i - top) * kRowHeight, d.user.rows[i].name, d.user.rows[i].freq,
                      i == d.row);
}

void drawEdit(gfx::DrawContext* ctx, const NavPageData& d) {
  title(ctx, "Save Channel", kPageWidth);
  text(ctx, 10, 40, "Name", style(1, kLabel));
  for (int i = 0; i < 6; ++i) {
    const char c[2] = {d.edit.name[i] == ' ' || !d.edit.name[i] ? '_' : d.edit.name[i], 0};
    text(ctx, 70 + i * 12, 36, c, marked(2, i == d.editPos));
  }
  // The frequency's groups: the first two digits, the MHz units, the 100 kHz and the last digit.
  static const int kGroupOf[6] = {0, 0, 1, -1, 2, 3};
  text(ctx, 10, 74, "Freq", style(1, kLabel));
  for (int i = 0; i < 6; ++i) {
    const char c[2] = {d.edit.freq[i], 0};
    text(ctx, 70 + i * 12, 70, c, marked(2, kGroupOf[i] >= 0 && d.editPos == 6 + kGroupOf[i]));
  }
  if (d.message[0]) text(ctx, kPageWidth / 2, 120, d.message, style(2, kSelected, gfx::TS_CENTRE_X));
}

void drawDelete(gfx::DrawContext* ctx) {
  text(ctx, kPageWidth / 2, 60, "Del Selection ?", style(2, kWhite, gfx::TS_CENTRE_X));
  text(ctx, kPageWidth / 2, 90, "ENTER to delete", style(2, kWhite, gfx::TS_CENTRE_X));
  text(ctx, kPageWidth / 2, 110, "CLR to cancel", style(2, kWhite, gfx::TS_CENTRE_X));
}

// A text of the log in the editor's cells, or as it is kept.
void logText(gfx::DrawContext* ctx, int y, const char* t, bool editing, int cursor) {
  if (editing) {
    ui::DrawEditField(ctx, 8, y, t, 1, cursor);
  } else {
    char shown[kNavTestLogEditChars + 1];
    const size_t n = strnlen(t, kNavTestLogEditChars);  // kept texts are cut to the editor's width
    std::memcpy(shown, t, n);
    shown[n] = 0;
    text(ctx, 8, y, shown, style(2, kWhite));
  }
}

void drawTestLog(gfx::DrawContext* ctx, const NavPageData& d) {
  const NavTestLog& log = d.logEdit;
  int item = 0, ch = 0;
  NavTestLogPosition(d.logPos, &item, &ch);
  const gfx::TextStyle heading = style(1, kLabel);
  char v[48];
  text(ctx, 8, 4, "DATE", heading);
  MonthName(0, 0, log.month, v);
  text(ctx, 8, 16, v, marked(2, item == NTL_MONTH));
  std::snprintf(v, sizeof v, "%d,", log.day);
  text(ctx, 52, 16, v, marked(2, item == NTL_DAY));
  std::snprintf(v, sizeof v, "%d", log.year);
  text(ctx, 88, 16, v, marked(2, item == NTL_YEAR));
  text(ctx, 8, 42, "TYPE", heading);
  text(ctx, 8, 54, NavTestTypeText(log.type), marked(2, item == NTL_TYPE));
  text(ctx, 8, 80, "LOCATION", heading);
  logText(ctx, 92, log.location, item == NTL_LOCATION, ch);
  text(ctx, 8, 118, "BRG ERROR", heading);
  std::snprintf(v, sizeof v, "%+d", log.bearingError);
  text(ctx, 8, 130, v, marked(2, item == NTL_BEARING));
  text(ctx, 8, 156, "NAME", heading);
  logText(ctx, 168, log.name, item == NTL_NAME, ch);
}
// The page's context lies above the line-key menu's: where the shown menu has a pixel, the page
// leaves its own pixel empty (colour 0), so the menu stands on the page as it stands on the
// pages beneath it.
void letMenuThrough(gfx::DrawContext* ctx) {
  const gfx::DrawContext* menu = gfx::CtxGet(gfx::CTX_RMENU);
  if (!menu || !menu->visible || !menu->shown) return;
  for (int r = 0; r < menu->height; ++r) {
    const int y = menu->y + r - ctx->y;
    if (y < 0 || y >= ctx->height) continue;
    const uint8_t* from = menu->shown + static_cast<size_t>(r) * static_cast<size_t>(menu->width);
    uint8_t* to = ctx->draw + static_cast<size_t>(y) * static_cast<size_t>(ctx->width);
    for (int c = 0; c < menu->width; ++c) {
      const int x = menu->x + c - ctx->x;
      if (from[c] && x >= 0 && x < ctx->width) to[x] = 0;
    }
  }
}
}  // namespace

void NavDrawPage(const NavPageData& d, bool menuOpen) {
  gfx::DrawContext* ctx = pageCtx();
  if (!ctx || !ctx->draw) return;
  // The window alone shows no view: with the menu open the page is an empty one beneath it (the
  // COM page's audio page is that page while it is open), else the map is left in view.
  if (d.view == NVV_WINDOW && (!menuOpen || d.audioOpen)) {
    gfx::CtxHide(ctx);
    return;
  }
  gfx::CtxClear(ctx, kBackground);
  gfx::CtxFrame(ctx, 0, kBackground);
  switch (d.view) {
    case NVV_WINDOW: break;
    case NVV_RECENT: drawRecent(ctx, d); break;
    case NVV_USER: drawUser(ctx, d); break;
    case NVV_EDIT: drawEdit(ctx, d); break;
    case NVV_DELETE: drawDelete(ctx); break;
    case NVV_TESTLOG: drawTestLog(ctx, d); break;
    default: rt::dbgTrace(2, "F000", "vor", __LINE__, "Unexpected ANSWER."); break;
  }
  if (menuOpen) letMenuThrough(ctx);
  gfx::CtxSwap(ctx);
  gfx::CtxShow(ctx);
}

void NavHidePage() {
  if (gfx::DrawContext* ctx = pageCtx()) gfx::CtxHide(ctx);
}

void NavDrawPopup(const NavPageData& d) {
  gfx::DrawContext* ctx = popupCtx();
  if (!ctx || !ctx->draw) return;
  if (!d.popupShown) {
    gfx::CtxHide(ctx);
    return;
  }
  gfx::CtxClear(ctx, kBackground);
  gfx::CtxFrame(ctx, 0, kWhite);
  text(ctx, ctx->width / 2, 3, "User List", style(2, kWhite, gfx::TS_CENTRE_X));
  text(ctx, ctx->width / 2, 20, "Full", style(2, kWhite, gfx::TS_CENTRE_X));
  gfx::CtxSwap(ctx);
  gfx::CtxShow(ctx);
}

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
