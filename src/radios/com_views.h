// The COM page's drawing: the COM window in the left column (context 9: the active frequency
// above the standby one, with the monitor and squelch marks) and the page's views (context 40,
// beneath the line-key menu).
#pragma once

#include <initializer_list>

#include "radios/p_com.h"

namespace gfx {
struct DrawContext;
}

namespace radio {

// Takes the contexts; the window is shown from then on.
void ComViewsInit();
void ComViewsReset();
void ComWindowDraw(const ComPageState& page);
// Draws and shows the page's present view.
void ComPageDraw(const ComPageState& page);
void ComPageHide();
// The lighting level pop-up (shown while page.popupShown).
void ComPopupDraw(const ComPageState& page);
// The soft keys while the page is in front: "SQ" and "MON" highlighted while on, "RCL".
void ComSoftKeys(rt::ProcessId self, const ComPageState& page);
// A message line of the editor ("Invalid Freq"); null clears it.
void ComPageSetMessage(const char* text);

// Where the line-key menu's label boxes begin on a page (x from the page's left edge) while the
// menu holds these labels.
int ComMenuLabelsLeft(std::initializer_list<const char*> labels);
// A row of a user channel list (the COM page's and the NAV page's): the name (its trailing blanks
// dropped) from `left` and the frequency ending at `right`, in the list font, each inverse in a
// box while the row is selected.
void ComDrawChannelRow(gfx::DrawContext* ctx, int left, int right, int y, const char* name, const char* freq,
                       bool selected);

}  // namespace radio
