// The traffic display: one symbol per target by its threat type, with its relative altitude and
// vertical trend; advisories without a usable position listed as text lines at the bottom right;
// and three outlines of the display area (the two range ellipses and the arc view's circle).
#pragma once

#include <array>
#include <cstdint>

#include "graphics/context.h"
#include "graphics/text.h"
#include "map/traffic_decoder.h"

namespace map {

// The page's centre (own aircraft) and its outer ring radii in pixels.
constexpr int kTrafficCentreX = 110, kTrafficCentreY = 108;
constexpr int kTrafficOuterRadius = 90;
// Trend marks: climbing, descending.
constexpr char kTrendUp = static_cast<char>(132), kTrendDown = static_cast<char>(133);

struct TrafficSymbol {
  int kind;
  uint8_t colour;
};
// The symbol of a target by its threat type and sensor kind.
TrafficSymbol TrafficSymbolOf(uint32_t flags);

// Builds the outline tables and registers the "traffic" console command.
void TrafficInit();
// Whether a screen point lies within an outline: the circle of the arc view when `arc` is set,
// else the small (60 x 66) or the large (90 x 99) ellipse.
bool TrafficInOutline(int x, int y, bool small, bool arc);
// The outline tables (360 points each, one per degree).
struct TrafficOutline {
  std::array<float, 720> xy{};  // x, y pairs
};

// Draws one target at (x, y): its symbol, the relative altitude above (higher traffic) or below
// it with the trend mark. A target without a valid range or bearing goes to the text lines.
void TrafficDrawTarget(gfx::DrawContext* ctx, const TrafficTarget& t, int x, int y, float track);
// The text lines: reset before each picture.
void TrafficLabelsReset();
// Adds the text line of an advisory (TA or RA) without a usable position: "TA 2.5 +03" and the
// trend mark, padded to 12 characters, right-aligned at x 220 (the newest two kept).
void TrafficDrawLabel(const TrafficTarget& t, gfx::DrawContext* ctx, gfx::TextStyle* style);
// The text of such a line (without padding, at most 20 characters); empty for other traffic.
std::array<char, 21> TrafficLabelText(const TrafficTarget& t);

struct TrafficLabels {
  char lines[2][21] = {};
  uint8_t colours[2] = {};
  uint8_t count = 0;
};
const TrafficLabels& TrafficLabelState();

// Back to power-on state.
void TrafficViewsReset();

}  // namespace map
