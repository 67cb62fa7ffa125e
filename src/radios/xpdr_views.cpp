// The transponder window (context 13): the mode symbol, the four squawk digits and the ident or
// reply mark; the line-key digit labels of a squawk entry (context 15); the trigger-speed entry
// (context 16) and the flight ID entry in the confirmation box.
#include <cstdio>
#include <cstring>

#include "graphics/context.h"
#include "graphics/lines.h"
#include "graphics/text.h"
#include "radios/p_xpdr.h"
#include "runtime/sysmode.h"
#include "ui/menu.h"

namespace radio {

namespace {
constexpr uint8_t kBlack = 3, kWhite = 7, kCyan = 11, kAmber = 47, kGrey = 31;
constexpr uint8_t kSymbolFont = 6, kDigitFont = 4, kDashFont = 8, kLabelFont = 5, kUnitFont = 6;
constexpr int kDigitX[4] = {18, 30, 42, 54};
constexpr int kLabelY[4] = {13, 53, 93, 133};

gfx::TextStyle style(uint8_t font, uint8_t colour, uint32_t flags = 0) {
  gfx::TextStyle s;
  s.font = font;
  s.colour = colour;
  s.flags = flags;
  return s;
}

// The unit setting, 0 to 2, from the system-mode bytes; a larger value reads as 0. The copy takes
// the smaller of the two sizes, so neither the record nor the byte array is overrun.
uint8_t units(const XpdrProcData& d) {
  rt::SysModeType s;
  std::memcpy(&s, d.sysMode, sizeof s < sizeof d.sysMode ? sizeof s : sizeof d.sysMode);
  return s.distance_units <= 2 ? s.distance_units : 0;
}
}  // namespace

// Redraws the whole window from d. The mode symbol is drawn only while d.valid holds, but the
// digits outlast it: once there has been valid data they stay, in grey, and the dashes appear only
// when there has been none.
void XpdrDrawWindow(const XpdrProcData& d) {
  gfx::DrawContext* ctx = d.ctx;
  if (!ctx || !ctx->draw) return;
  gfx::CtxClear(ctx, kBlack);
  if (d.valid) {
    // The characters select glyphs of kSymbolFont. A mode other than 'A', 'C' or 'G' falls through
    // to the last one, and only 'O' turns the symbol amber.
    const char symbol = d.mode == 'A' ? ')' : d.mode == 'C' ? '#' : d.mode == 'G' ? '8' : '"';
    const char text[2] = {symbol, 0};
    gfx::TextStyle s = style(kSymbolFont, d.mode == 'O' ? kAmber : kCyan);
    gfx::DrawString(ctx, 3, 2, text, &s);
  }
  if (!d.valid && !d.everValid) {
    gfx::TextStyle s = style(kDashFont, kWhite);
    gfx::DrawString(ctx, 20, 3, "- - - -", &s);
  } else {
    const bool selected = d.windowActive && !d.entry;
    for (int i = 0; i < 4; ++i) {
      // d.entry is 0 outside an entry, otherwise the position 1 to 4: entry 3 boxes digits[2]
      // alone. An active window without an entry boxes all four.
      const bool marked = selected || d.entry == i + 1;
      gfx::TextStyle s = style(kDigitFont, d.valid ? kWhite : kGrey, marked ? gfx::TS_BOX : 0);
      const char text[2] = {d.digits[i], 0};
      gfx::DrawString(ctx, kDigitX[i], 3, text, &s);
    }
  }
  // Both marks share one spot, so an ident hides the reply mark.
  if (d.ident == 'I' || d.replyShown) {
    gfx::TextStyle s = style(kLabelFont, kWhite);
    gfx::DrawString(ctx, 69, 16, d.ident == 'I' ? "+" : "*", &s);
  }
  gfx::CtxSwap(ctx);
}

void XpdrDrawLabels(const XpdrProcData& d) {
  gfx::DrawContext* ctx = d.labels;
  if (!ctx || !ctx->draw) return;
  // The labels apply only during an entry. The context is hidden in between, which is why the
  // drawing below starts with CtxShow.
  if (!d.entry) {
    gfx::CtxHide(ctx);
    return;
  }
  gfx::CtxShow(ctx);
  gfx::CtxClear(ctx, kBlack);
  static const char* const kLabels[4] = {"7", "6", "5", "4"};
  for (int i = 0; i < 4; ++i) {
    gfx::CtxFillRect(ctx, 2, kLabelY[i] - 3, 18, 18, gfx::DrawStyle{0, 1, kWhite, 0});
    gfx::TextStyle s = style(kLabelFont, kWhite);
    gfx::DrawString(ctx, 7, kLabelY[i], kLabels[i], &s);
  }
  gfx::CtxSwap(ctx);
}

void XpdrDrawTrigger(const XpdrProcData& d) {
  gfx::DrawContext* ctx = d.trigger;
  if (!ctx || !ctx->draw) return;
  gfx::CtxShow(ctx);
  gfx::CtxClear(ctx, kBlack);
  gfx::CtxFillRect(ctx, 0, 0, ctx->width, ctx->height, gfx::DrawStyle{0, 2, kCyan, 0});
  gfx::TextStyle t = style(kLabelFont, kWhite, gfx::TS_CENTRE_X);
  gfx::DrawString(ctx, ctx->width / 2, 6, "Trigger Speed", &t);
  gfx::DrawString(ctx, ctx->width / 2, 22, "For Auto Mode", &t);
  char value[8];
  // Padded to three digits: 45 shows as 045.
  std::snprintf(value, sizeof value, "%03d", d.triggerShown);
  gfx::TextStyle v = style(8, kCyan, gfx::TS_BOX);
  gfx::DrawString(ctx, 40, 42, value, &v);
  const uint8_t u = units(d);
  const char mark[2] = {u == 1 ? '1' : u == 2 ? '0' : '/', 0};
  gfx::TextStyle m = style(kUnitFont, kCyan);
  gfx::DrawString(ctx, 84, 44, mark, &m);
  gfx::CtxSwap(ctx);
}

void XpdrDrawFlightId(const XpdrProcData& d) {
  // The character at the cursor stands out in another colour while editing.
  char id[24];
  if (d.flightEditing) {
    const int c = d.flightCursor - 1;
    // With "ABC123" and cursor 3, c is 2 and the result is "AB;4C;0123": the codes around the C
    // change the colour and change it back. The cursor counts from 1 and must stand on a character
    // of the text, since flightEdit[c] and the tail after it are both read.
    std::snprintf(id, sizeof id, "%.*s;4%c;0%s", c, d.flightEdit, d.flightEdit[c], d.flightEdit + c + 1);
  } else {
    std::snprintf(id, sizeof id, "%.8s", d.flightEdit);
  }
  ui::DrawConfirmBox(0, XPS_KEY, "Flight ID", id, d.flightEditing ? "CRSR to Restore" : "CRSR to Change",
                     "ENTER to Accept", "CLR to exit", "", "", 5);
}

}  // namespace radio
