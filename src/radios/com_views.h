// The COM page's drawing: the COM window in the left column (context 9: the active frequency
// above the standby one, with the monitor and squelch marks) and the page's views (context 40,
// beneath the line-key menu).
#pragma once

#include "radios/p_com.h"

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

}  // namespace radio
