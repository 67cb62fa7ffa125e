/*
 * Draws a GPS status page and offers small drawing helpers for other pages. DrawGpsStatusPage
 * takes one GPS record and paints in a fixed order: the sky plot grid and bar scale first, then
 * the satellites over them, then the text rows. The integrity and position rows appear only when
 * the record reports a valid fix; otherwise a two-line message takes their place. Nothing is kept
 * between calls, so each call redraws from its arguments alone, at fixed pixel positions within
 * the context. DrawEditRows stands apart and modifies the caller's text buffer.
 */
#include "graphics/system_pages.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "graphics/lines.h"
#include "graphics/shapes.h"
#include "graphics/text.h"
#include "runtime/util.h"

namespace gfx {

namespace {

constexpr double kDegToRad = 3.14159265358979323846 / 180.0;

TextStyle textStyle(uint8_t font, uint8_t colour, uint32_t flags = 0) {
  TextStyle s;
  s.font = font;
  s.colour = colour;
  s.flags = flags;
  return s;
}

void text(DrawContext* ctx, int x, int y, const char* s, uint8_t font, uint8_t colour, uint32_t flags = 0) {
  TextStyle style = textStyle(font, colour, flags);
  DrawString(ctx, x, y, s, &style);
}

// Sky plot: centre (72, 65), horizon radius 60.
constexpr int kSkyX = 72, kSkyY = 65, kSkyRadius = 60;
constexpr uint8_t kPlotColour = 7;
constexpr uint8_t kLabelColour = 39;
constexpr uint8_t kValueColour = 7;

void drawSkyPlot(DrawContext* ctx) {
  const DrawStyle line{0, 1, kPlotColour, 0};
  DrawLine(ctx, kSkyX - kSkyRadius, kSkyY, kSkyX + kSkyRadius, kSkyY, line);
  DrawLine(ctx, kSkyX, kSkyY - kSkyRadius, kSkyX, kSkyY + kSkyRadius, line);
  // The diagonals end on the horizon ring: 60 * cos 45° is about 42.4, taken as 43, which gives 72
  // ± 43 and 65 ± 43. Changing the centre or radius means recomputing these four literals.
  DrawLine(ctx, 29, 22, 115, 108, line);
  DrawLine(ctx, 115, 22, 29, 108, line);
  // Since satellites are placed by the cosine of elevation, the rings at 20, 40 and 60 stand for
  // about 70.5°, 48.2° and 0°, not for equal steps of elevation.
  for (int r = 20; r <= kSkyRadius; r += 20) DrawCircle(ctx, kSkyX, kSkyY, r, line);
  TextStyle north = textStyle(1, 11);
  DrawChar(ctx, 4, 1, 0x84, &north);
  DrawString(ctx, 5, 14, "N", &north);
}

// The scale of the signal bars: 0, 25, 50, 75 and 100 % of the bar length.
void drawBarScale(DrawContext* ctx) {
  // Covers one 12-pixel row per channel, so it must keep the same row pitch and offset as the bars
  // in drawSatellites.
  constexpr int kTop = 0, kBottom = 5 + 12 * static_cast<int>(rt::GpsData::kChannelCount);
  for (int i = 0; i < 5; ++i) {
    const int x = 170 + 10 * i;
    const bool edge = i == 0 || i == 4;
    DrawLine(ctx, x, kTop, x, kBottom, DrawStyle{static_cast<uint8_t>(edge ? 0 : kModePattern), 1, kPlotColour, 0});
  }
}

void drawSatellites(DrawContext* ctx, const rt::GpsData& gps) {
  using G = rt::GpsData;
  // Counts only the listed channels, so those without a number leave no gap in the bar list.
  int row = 0;
  for (uint32_t i = 0; i < G::kChannelCount; ++i) {
    const uint8_t* ch = gps.channel(i);
    const unsigned number = ch[G::kChNumber];
    const int level = ch[G::kChLevel];
    const int elevation = rt::rdU16(ch, G::kChElevation);
    const int azimuth = rt::rdU16(ch, G::kChAzimuth);
    char label[8];
    std::snprintf(label, sizeof label, "%u", number);
    // The plot and the bar list are decided separately: a channel with a number but no elevation
    // still gets its bar.
    if (elevation != 0 && rt::rdU32(ch, G::kChKnown) != 0) {
      // Elevation 90 lands on the centre and low elevations near the horizon ring; 60° gives a
      // radius of 30.
      const double r = kSkyRadius * std::cos(elevation * kDegToRad);
      // Azimuth runs clockwise from north while screen y grows downwards, so taking off 90° puts
      // north at the top: azimuth 0 gives (72, 65 - r), azimuth 90 gives (72 + r, 65).
      const double a = (azimuth - 90) * kDegToRad;
      const int x = static_cast<int>(kSkyX + r * std::cos(a));
      const int y = static_cast<int>(kSkyY + r * std::sin(a));
      text(ctx, x, y, label, 0, SignalLevelColour(level));
    }
    if (number != 0) {
      const int y = 5 + 12 * row++;
      text(ctx, 168, y, label, 0, kValueColour, TS_RIGHT_X);
      DrawSignalBar(ctx, 170, y, level);
    }
  }
}

const char* sbasState(const rt::GpsData& gps) {
  using G = rt::GpsData;
  if (!(gps.u8(G::kSbasMode) & 0x01)) return "Disabled";
  // Both conditions must hold for "In Use"; either one failing while the mode bit is set gives
  // "Standby".
  if (gps.u32(G::kSbasNotInUse) == 0 && !(gps.u8(G::kSolutionBits) & 0x08)) return "In Use";
  return "Standby";
}

// A protection level (half-metres) in whole metres, or "---" when it is not available.
void protectionLevelText(const rt::GpsData& gps, uint32_t at, uint32_t validAt, char* out, size_t size) {
  // The halving is an integer division, so an odd count loses its half metre: 51 shows as "25 m".
  const uint32_t halfMetres = gps.u32(at);
  if (gps.u32(validAt) != 0 && halfMetres != rt::GpsData::kProtectionLevelNone)
    std::snprintf(out, size, "%u m", static_cast<unsigned>(halfMetres / 2));
  else
    std::snprintf(out, size, "---");
}

void drawIntegrity(DrawContext* ctx, const rt::GpsData& gps) {
  using G = rt::GpsData;
  text(ctx, 2, 168, "EPU:", 1, kLabelColour);
  text(ctx, 2, 183, "HPL:", 1, kLabelColour);
  text(ctx, 88, 183, "VPL:", 1, kLabelColour);
  char value[24];
  // Dividing by 1852 turns metres into nautical miles, so 926 shows as "0.50 nm".
  if (gps.u32(G::kEpuValid) != 0)
    std::snprintf(value, sizeof value, "%4.2f nm", gps.u16(G::kEpu) / 1852.0);
  else
    std::snprintf(value, sizeof value, "---");
  text(ctx, 35, 168, value, 1, kValueColour);
  protectionLevelText(gps, G::kHpl, G::kHplValid, value, sizeof value);
  text(ctx, 35, 183, value, 1, kValueColour);
  protectionLevelText(gps, G::kVpl, G::kVplValid, value, sizeof value);
  text(ctx, 121, 183, value, 1, kValueColour);
  char position[rt::kLatLonTextSize];
  rt::FormatLatText(gps.lat(), position);
  text(ctx, 2, 202, position, 1, kValueColour);
  rt::FormatLonText(gps.lon(), position);
  text(ctx, 86, 202, position, 1, kValueColour);
}

}  // namespace

void ClearCtxUpdate33(uint32_t, uint32_t) { CtxHide(CtxGet(CTX_CONFIRM)); }

void DrawEditRows(DrawContext* ctx, int x, int y, char* text, int cursor) {
  if (!text) return;
  // Writes into the caller's buffer and touches all 40 bytes, so a terminator inside them is lost
  // and the text must not be treated as a C string afterwards unless one follows.
  for (int i = 0; i < 40; ++i)
    if (text[i] == '\0') text[i] = ' ';
  const TextStyle plain = textStyle(5, 7, 8192);
  const TextStyle marked = textStyle(5, 7, 8196);
  for (int rowStart = 0; rowStart < 40; rowStart += 20) {
    int cx = x;
    const int cy = rowStart == 0 ? y : y + 18;
    // Each character advances by the width DrawChar returns. A cursor outside 0..39 marks nothing.
    for (int i = rowStart; i < rowStart + 20; ++i)
      cx += DrawChar(ctx, cx, cy, static_cast<unsigned char>(text[i]), i == cursor ? &marked : &plain);
  }
}

uint8_t SignalLevelColour(int level) {
  if (level < 6) return 7;
  if (level <= 10) return 31;
  return 11;
}

void DrawSignalBar(DrawContext* ctx, int x, int y, int level) {
  // Level 255 gives the full 40 pixels, matching the scale from x 170 to 210. Level 7 is the first
  // to show (280 / 255 = 1); level 6 truncates to 0.
  const int length = level * 40 / 255;
  if (length >= 1) CtxFillRect(ctx, x, y, length, 7, DrawStyle{2, 1, 7, 0});
}

void DrawGpsStatusPage(DrawContext* ctx, const rt::GpsData* gpsData) {
  if (!ctx || !gpsData) return;
  const rt::GpsData& gps = *gpsData;
  drawSkyPlot(ctx);
  drawBarScale(ctx);
  drawSatellites(ctx, gps);

  text(ctx, 1, 138, "WAAS:", 1, kLabelColour);
  text(ctx, 2, 153, "TIME:", 1, kLabelColour);
  text(ctx, 52, 138, sbasState(gps), 1, kValueColour);
  char time[16];
  std::snprintf(time, sizeof time, "%02u:%02u:%02u", unsigned{gps.u8(rt::GpsData::kHour)},
                unsigned{gps.u8(rt::GpsData::kMinute)}, unsigned{gps.u8(rt::GpsData::kSecond)});
  text(ctx, 52, 153, time, 1, kValueColour);

  // The message occupies the same area as the integrity rows, so the return keeps the two from
  // being drawn over each other.
  if (!gps.valid()) {
    text(ctx, 45, 176, "NO", 8, 31);
    text(ctx, 5, 198, "POSITION FIX", 8, 31);
    return;
  }
  drawIntegrity(ctx, gps);
}

}  // namespace gfx
