/*
 * Draws the COM radio's small window and its large page from a ComPageState that it only reads.
 * ComViewsInit fetches the two drawing contexts; until then the window, page and popup calls
 * return without drawing. A page draw clears the context, lets the current view's function fill
 * it, then swaps and shows it. The lighting popup uses that same page context, so page and popup
 * replace each other. The one other piece of kept state is the message line, which the edit view
 * shows.
 */
#include "radios/com_views.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "graphics/context.h"
#include "graphics/text.h"
#include "radios/radio_link.h"
#include "radios/radio_sentences.h"
#include "ui/p_key.h"
#include "ui/soft_key_request.h"

namespace radio {

namespace {

constexpr uint8_t kBackground = 3;
constexpr uint8_t kText = 7, kLabel = 47, kSelected = 11;
constexpr int kRowHeight = 18;
constexpr int kRowGap = 4;  // between a list's rows and the menu's labels
constexpr int kRowsShown = 10;
constexpr int kPageWidth = 220;
// Views with line-key labels keep left of the menu.
constexpr int kMenuLeft = 108;

gfx::DrawContext* window = nullptr;
gfx::DrawContext* pageCtx = nullptr;
// Holds up to 23 characters and stays until ComPageSetMessage replaces it or ComViewsReset clears
// it; drawing does not use it up.
char message[24] = {};

gfx::TextStyle style(uint8_t font, uint8_t colour, uint32_t flags = 0) {
  gfx::TextStyle s;
  s.font = font;
  s.colour = colour;
  s.flags = flags;
  return s;
}

void text(gfx::DrawContext* ctx, int x, int y, const char* t, gfx::TextStyle s) { gfx::DrawString(ctx, x, y, t, &s); }

// A row of a list: inverse in a box when selected.
void row(int x, int y, const char* t, bool selected) {
  text(pageCtx, x, y, t, style(2, selected ? kSelected : kText, selected ? gfx::TS_BOX : 0));
}

void title(const char* t, int width = kPageWidth) {
  text(pageCtx, width / 2, 2, t, style(1, kLabel, gfx::TS_CENTRE_X));
}

void clearPage() {
  gfx::CtxClear(pageCtx, kBackground);
  gfx::CtxFrame(pageCtx, 0, kBackground);
}

// Ten rows at a time around the selected one.
int firstRow(int selected) { return selected < kRowsShown ? 0 : selected - kRowsShown + 1; }

void drawMain(const ComPageState& p) {
  title("COM RADIO", kMenuLeft);
  // Room for seven characters such as "118.000" and the terminator; the buffer is reused for the
  // standby frequency once the active one is drawn.
  char f[8];
  text(pageCtx, 8, 22, "ACTIVE", style(1, kLabel));
  ComFreqText(p.active, f);
  text(pageCtx, 8, 34, f, style(2, kText));
  text(pageCtx, 8, 60, "STANDBY", style(1, kLabel));
  ComFreqText(p.standby, f);
  text(pageCtx, 8, 72, f, style(2, kText));
  text(pageCtx, 8, 104, "SQUELCH", style(1, kLabel));
  text(pageCtx, 70, 100, p.sq ? "On" : "Off", style(2, kText));
  text(pageCtx, 8, 126, "MONITOR", style(1, kLabel));
  text(pageCtx, 70, 122, p.mon ? "On" : "Off", style(2, kText));
  // A radio bound to the unit that sends nothing: the frequencies above are only the page's.
  if (NavCommPortOpen() && p.quietRounds >= kComQuietRounds) text(pageCtx, 8, 148, "No radio answers", style(1, kSelected));
}

void drawUser(const ComPageState& p) {
  title("USER LIST", kMenuLeft);
  if (p.user.count == 0) {
    text(pageCtx, kMenuLeft / 2, 90, "User List Empty", style(1, kText, gfx::TS_CENTRE_X));
    return;
  }
  // The rows reach under the menu's column up to its labels ("Save Chnl", "Recent", "Emrgncy").
  const int right = ComMenuLabelsLeft({"Save Chnl", "Recent", "Emrgncy"}) - kRowGap;
  // The list scrolls only as far as needed to keep the selection in view: with row 12 selected,
  // top is 3 and rows 3 to 12 show, the selected one at the bottom.
  const int top = firstRow(p.row);
  for (int i = top; i < p.user.count && i < top + kRowsShown; ++i)
    ComDrawChannelRow(pageCtx, 2, right, 23 + (i - top) * kRowHeight, p.user.rows[i].name, p.user.rows[i].freq,
                      i == p.row);
}

void drawRecent(const ComPageState& p) {
  title("RECENT CHANNELS");
  // All eight entries fit the page, so there is no scrolling as in the user list.
  for (int i = 0; i < kComRecentCount; ++i) {
    char f[8];
    ComFreqText(p.recent[i], f);
    row(70, 20 + i * kRowHeight, f, i == p.row);
  }
}

void drawWeather(const ComPageState& p) {
  title("WEATHER CHANNELS");
  for (int i = 0; i < kComWeatherCount; ++i) {
    // The longest text, "WX7 162.550", is 11 characters and fills the buffer exactly with its
    // terminator; a longer label would be cut.
    char line[12];
    std::snprintf(line, sizeof line, "WX%d %s", i + 1, kComWeatherChannels[i]);
    row(50, 20 + i * kRowHeight, line, i == p.row);
  }
}

void drawAudio(const ComPageState& p) {
  title("AUDIO", kMenuLeft);
  static const char* const kNames[4] = {"AMA", "Com", "Sidton", "VOR"};
  for (int i = 0; i < 4; ++i) {
    const int y = 50 + i * 36;
    const bool at = i == p.row;
    text(pageCtx, 4, y, kNames[i], style(1, at ? kSelected : kText, at ? gfx::TS_BOX : 0));
    char v[8];
    std::snprintf(v, sizeof v, "%d", p.level[i]);
    text(pageCtx, 104, y, v, style(1, kText, gfx::TS_RIGHT_X));
    const gfx::DrawStyle frame{0, 1, kText, 0};
    gfx::CtxFillRect(pageCtx, 4, y + 14, 62, 10, frame);
    const gfx::DrawStyle bar{gfx::kModeSolid, 1, kSelected, 0};
    // Dividing by 256 keeps the bar inside the frame, which has 60 pixels between its edges: level
    // 255 gives 59 and 128 gives 30. Levels 1 to 4 round to 0 and draw no bar, like level 0.
    const int w = p.level[i] * 60 / 256;
    if (w > 0) gfx::CtxFillRect(pageCtx, 5, y + 15, w, 8, bar);
  }
}

void drawSignal(const ComPageState& p) {
  title("SIGNAL");
  char v[8];
  text(pageCtx, 10, 40, "RF Level", style(2, kLabel));
  std::snprintf(v, sizeof v, "%u", p.radio.u8(ComRadioData::kRfLevel));
  text(pageCtx, 150, 40, v, style(2, kText));
  text(pageCtx, 10, 70, "Noise Level", style(2, kLabel));
  std::snprintf(v, sizeof v, "%u", p.radio.u8(ComRadioData::kNoiseLevel));
  text(pageCtx, 150, 70, v, style(2, kText));
}

void drawEdit(const ComPageState& p) {
  // A negative editPos means the standby frequency is being entered directly, so the name is left
  // out and only the frequency is drawn.
  const bool direct = p.editPos < 0;
  title(direct ? "STANDBY FREQUENCY" : "SAVE CHANNEL");
  // Name characters at 0..5, then the frequency groups 6..9 (tens of MHz, MHz, 100 kHz, the pair).
  static const int kGroupChars[4][2] = {{1, 1}, {2, 1}, {4, 1}, {5, 2}};
  const gfx::TextStyle plain = style(2, kText);
  int x = 30;
  if (!direct) {
    text(pageCtx, 10, 40, "Name", style(1, kLabel));
    for (int i = 0; i < kComUserNameChars; ++i) {
      // A blank is drawn as an underscore so that an empty name position can still be seen.
      const char c[2] = {p.edit.name[i] == ' ' ? '_' : p.edit.name[i], 0};
      text(pageCtx, 70 + i * 12, 36, c, style(2, i == p.row ? kSelected : kText, i == p.row ? gfx::TS_BOX : 0));
    }
  }
  text(pageCtx, 10, 74, "Freq", style(1, kLabel));
  x = 70;
  for (int i = 0; i < 7; ++i) {
    // The leading digit and the point belong to no group; they keep -1 and are never highlighted.
    // With p.row at 9, characters 5 and 6 are both boxed, as the 25 kHz pair is edited as one.
    int group = -1;
    for (int g = 0; g < 4; ++g)
      if (i >= kGroupChars[g][0] && i < kGroupChars[g][0] + kGroupChars[g][1]) group = g;
    const bool at = group >= 0 && p.row == 6 + group;
    const char c[2] = {p.edit.freq[i], 0};
    text(pageCtx, x, 70, c, at ? style(2, kSelected, gfx::TS_BOX) : plain);
    x += 12;
  }
  if (message[0]) text(pageCtx, kPageWidth / 2, 120, message, style(2, kSelected, gfx::TS_CENTRE_X));
}

void drawDelete() {
  text(pageCtx, kPageWidth / 2, 60, "Del Selection ?", style(2, kText, gfx::TS_CENTRE_X));
  text(pageCtx, kPageWidth / 2, 90, "ENTER to delete", style(2, kText, gfx::TS_CENTRE_X));
  text(pageCtx, kPageWidth / 2, 110, "CLR to cancel", style(2, kText, gfx::TS_CENTRE_X));
}

void drawFull() {
  text(pageCtx, kPageWidth / 2, 70, "User List", style(2, kText, gfx::TS_CENTRE_X));
  text(pageCtx, kPageWidth / 2, 92, "Full", style(2, kText, gfx::TS_CENTRE_X));
}

}  // namespace

// The window is shown at once, while the page context is only fetched and appears with the first
// ComPageDraw or a shown popup.
void ComViewsInit() {
  window = gfx::CtxShow(gfx::CtxGet(gfx::CTX_COM));
  pageCtx = gfx::CtxGet(gfx::CTX_40);  // beneath the line-key menu
}

// Drops the pointers without hiding anything on the screen, so call ComPageHide first if the page
// should go.
void ComViewsReset() {
  window = nullptr;
  pageCtx = nullptr;
  message[0] = 0;
}

// The SQ and MON requests carry the states as they are now, so they have to be sent again after
// either changes.
void ComSoftKeys(rt::ProcessId self, const ComPageState& p) {
  ui::SendSoftKeyRequest(self, 1, ui::KEY_SQ, p.sq ? 1 : 0, "SQ");
  ui::SendSoftKeyRequest(self, 2, ui::KEY_MON, p.mon ? 1 : 0, "MON");
  ui::SendSoftKeyRequest(self, 3, ui::KEY_RCL, 0, "RCL");
  ui::SendSoftKeyRequest(self, 4, 153, 3, "");
}

int ComMenuLabelsLeft(std::initializer_list<const char*> labels) {
  // The menu (at x 209 of the screen, 110 wide) right-aligns its labels, measured in font 2, 4
  // pixels inside its right edge, each in a box 2 pixels wider; the pages lie at x 100.
  const gfx::TextStyle s = style(2, kText);
  int widest = 0;
  for (const char* l : labels) widest = std::max(widest, gfx::StringWidth(l, &s));
  // The result is in page coordinates: the menu's left edge is 209 - 100 = 109, and its width is
  // 110. A widest label of 60 pixels gives 219 - 60 - 4 - 2 = 153, and drawUser ends its rows 4
  // pixels before that.
  return 109 + 110 - widest - 4 - 2;
}

void ComDrawChannelRow(gfx::DrawContext* ctx, int left, int right, int y, const char* name, const char* freq,
                       bool selected) {
  gfx::TextStyle s = style(1, selected ? kSelected : kText, selected ? gfx::TS_BOX : 0);
  // The name without its trailing blanks.
  char n[kComUserNameChars + 1] = {};
  // Trimming works on a copy because the caller's name must keep its blanks; the copy also cuts
  // the name to six characters.
  std::snprintf(n, sizeof n, "%s", name);
  // Stops at the first character that is not blank, so blanks inside a name survive. The signed
  // index lets an empty or all-blank name end the loop at -1.
  for (int i = static_cast<int>(std::strlen(n)) - 1; i >= 0 && n[i] == ' '; --i) n[i] = 0;
  text(ctx, left, y, n, s);
  // Adds right alignment and keeps the box flag, so on a selected row both name and frequency are
  // boxed.
  s.flags |= gfx::TS_RIGHT_X;
  text(ctx, right, y, freq, s);
}

// A null pointer clears the message, and longer text is cut to fit. Nothing is redrawn here: the
// change shows at the next ComPageDraw of the edit view.
void ComPageSetMessage(const char* t) {
  std::snprintf(message, sizeof message, "%s", t ? t : "");
}

void ComWindowDraw(const ComPageState& p) {
  if (!window || !window->draw) return;
  gfx::CtxClear(window, kBackground);
  gfx::CtxFrame(window, 0, kBackground);
  char f[8];
  ComFreqText(p.active, f);
  text(window, 50, 5, f, style(2, kText, gfx::TS_CENTRE_X));
  ComFreqText(p.standby, f);
  text(window, 50, 29, f, style(2, kLabel, gfx::TS_CENTRE_X));
  if (p.mon) text(window, 4, 44, "MON", style(1, kSelected));
  if (p.sq) text(window, 96, 44, "SQ", style(1, kSelected, gfx::TS_RIGHT_X));
  gfx::CtxSwap(window);
}

void ComPageDraw(const ComPageState& p) {
  if (!pageCtx || !pageCtx->draw) return;
  clearPage();
  switch (p.view) {
    case CV_MAIN: drawMain(p); break;
    case CV_USER: drawUser(p); break;
    case CV_RECENT: drawRecent(p); break;
    case CV_WEATHER: drawWeather(p); break;
    case CV_AUDIO: drawAudio(p); break;
    case CV_SIGNAL: drawSignal(p); break;
    case CV_EDIT: drawEdit(p); break;
    case CV_DELETE: drawDelete(); break;
    case CV_FULL: drawFull(); break;
    // An unknown view still gets its swap and show, and so appears as an empty page.
    default: break;
  }
  // The swap comes before the show so that the context already holds the new view when it appears.
  gfx::CtxSwap(pageCtx);
  gfx::CtxShow(pageCtx);
}

void ComPageHide() {
  if (pageCtx) gfx::CtxHide(pageCtx);
}

void ComPopupDraw(const ComPageState& p) {
  if (!pageCtx || !pageCtx->draw) return;
  // Hiding the popup hides the whole page context, and a shown popup has already overwritten the
  // page's drawing. To bring the page back, the caller has to call ComPageDraw again.
  if (!p.popupShown) {
    gfx::CtxHide(pageCtx);
    return;
  }
  clearPage();
  char v[16];
  std::snprintf(v, sizeof v, "Lighting %d", p.lightIndex);
  text(pageCtx, kPageWidth / 2, 90, v, style(2, kText, gfx::TS_CENTRE_X));
  gfx::CtxSwap(pageCtx);
  gfx::CtxShow(pageCtx);
}

}  // namespace radio
