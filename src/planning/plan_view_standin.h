// Stand-in for the plan view (view 1 of the flight plan page) and the plan-row drawing until they
// are built: the rows are listed by identifier only, the view takes BACK, XPND and the knob, and
// hands the selected row to the Direct-To and information pages.
#pragma once

#include <cstdint>

#include "planning/plan_page.h"

namespace planning {

// The rows of a list drawn into the page's context below the title line.
void PlanDrawRows(const PlanRowList& list, bool showTime);
// The plan view drawn from the page record and presented, with its soft keys.
void PlanViewDraw();
// BACK, XPND and the large knob of the plan view.
void PlanViewKey(uint8_t key);
// Timer 192 in the plan view.
void PlanViewRefresh();
// The selected row to the Direct-To page (signal 69).
void PlanViewDirectTo();
// The selected row's waypoint to the information page (signals 66, 67 and 68).
void PlanViewInfo();

}  // namespace planning
