// The nearest pages (UI mode 13, "NRST"): the airports, VORs, NDBs, intersections, user
// waypoints, airspaces, flight service stations and air route traffic control centres nearest to
// the aircraft or to a chosen waypoint ("Search Near"), with hand-offs to the Direct-To and
// waypoint information pages, tuning of the COM and NAV pages, and the runway limits editor.
#pragma once

#include <cstdint>

#include "database/records.h"
#include "flightplan/fp_rows.h"
#include "graphics/context.h"
#include "runtime/sdl.h"

namespace pages {

constexpr uint32_t kNrstType = 13;

enum NrstState : uint32_t { NS_HIDDEN = 1, NS_SHOWN = 2, NS_AWAY = 3, NS_CREATED = 4 };
enum NrstSubMode : uint32_t { NSM_LIST = 0, NSM_LIMITS = 1, NSM_CHOOSER = 2, NSM_ENTRY = 3 };

enum NrstSignal : uint32_t {
  NRS_START = 1,
  NRS_KEY = 47,
  NRS_T_REFRESH = 181,
};

// Page state (the two packed words of the unit, unpacked).
struct NrstPageState {
  uint32_t state = NS_CREATED;
  rt::ProcessId self = 0;
  uint32_t subMode = NSM_LIST;
  uint32_t menuShown = 0;
  uint32_t listType = 2;
  uint32_t menuPage = 1;
  uint32_t category = 0;
  uint32_t count = 0;
  uint32_t first = 0;
  uint32_t row = 0;
  uint32_t surface = 0, lighting = 1, length = 0;  // the limits being edited
  uint32_t field = 1;                              // 1 surface, 2 length, 3 lighting
  uint32_t chosenRef = 0;                          // 1: a chosen waypoint is the reference
  uint32_t posValid = 0;
  uint32_t dbValid = 0;
  db::WptRec current{};
  char refText[8] = {};
  char freq[42] = {};
  uint32_t freqAvailable = 0;
  uint32_t cursorIndex = 0;
  fp::FpRow rows[fp::kFpMaxRows]{};
  uint8_t rowCount = 0;
  uint8_t chooserRow = 1;
  uint8_t lastKey = 0;
  gfx::DrawContext* ctx = nullptr;     // context 17
  gfx::DrawContext* limitsCtx = nullptr;  // context 19
};

// Filled by the composition root: draws a plan's rows (the flight plan list drawing).
using NrstDrawPlanFn = void (*)(const uint8_t* signal, int state, const fp::FpRow* rows, uint8_t count,
                                uint8_t selected, uint8_t compact, gfx::DrawContext* ctx, uint32_t showTime);
extern NrstDrawPlanFn NrstDrawPlanHook;

void NrstProcCreate();
void NrstProcMain();
// Back to power-on state.
void NrstPageReset();

NrstPageState& NrstPage();

}  // namespace pages
