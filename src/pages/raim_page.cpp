// The RAIM prediction view: its fields, the knob editing, the request to the receiver link, the
// answer and the drawing.
#include "pages/raim_page.h"

#include <cstdio>
#include <cstring>

#include "database/geometry.h"
#include "graphics/context.h"
#include "graphics/text.h"
#include "pages/waypoint_info.h"
#include "runtime/cursor_step.h"
#include "runtime/gps_data.h"
#include "runtime/port/hw.h"
#include "runtime/util.h"
#include "ui/menu.h"
#include "ui/p_key.h"

namespace pages {

namespace {

constexpr const char* kSource = "ui\\p_info";
constexpr uint8_t kBackground = 3, kText = 7, kLabel = 47;
// Cursor values 0 to 4 are day, month, year, hour and minute, 5 is the status line, and 6 means no
// field is selected. editField's cases and the field numbers in RaimDraw must keep to this order.
constexpr uint8_t kCursorNone = 6, kCursorStatus = 5;
// 180 / 2^31: a stored coordinate of 2^30 is 90 degrees.
constexpr double kDegPerSemicircle = 8.381903171539307e-8;
constexpr float kEnrouteAltitudeMaxFt = 18000.0f;
constexpr int kApproachHeightFt = 1340;
constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

RaimPredictFn predictHook = nullptr;

RaimFields& R() { return InfoPage().raim; }

void clampDay() {
  rt::RtcDateTime& w = R().when;
  db::ClampDayOfMonth(&w.day, w.month, w.year);
}

// Day and month are kept from 1 but stepped from 0, hence the subtraction before and the addition
// after the step: day 1 goes in as 0. Hour and minute already start at 0 and are stepped in place.
void editField(uint8_t key) {
  RaimFields& r = R();
  rt::RtcDateTime& w = r.when;
  uint8_t v = 0;
  switch (r.cursor) {
    case 0: {
      uint8_t days = 31;
      db::GetDaysInMonth(0, 0, w.month, w.year, &days);
      v = static_cast<uint8_t>(w.day - 1);
      rt::CursorStepWrap(0, 0, &v, key, 1, 3, days);
      w.day = static_cast<uint8_t>(v + 1);
      break;
    }
    case 1:
      v = static_cast<uint8_t>(w.month - 1);
      rt::CursorStepWrap(0, 0, &v, key, 1, 3, 12);
      w.month = static_cast<uint8_t>(v + 1);
      break;
    case 2:
      // Either knob direction toggles between the clock's year and the next, so 2030 gives 2031
      // and then 2030 again. A year that is neither, as an ETA might bring, goes to baseYear.
      w.year = w.year == r.baseYear ? static_cast<uint16_t>(r.baseYear + 1) : r.baseYear;
      break;
    case 3:
      rt::CursorStepWrap(0, 0, &w.hour, key, 1, 3, 24);
      break;
    case 4:
      rt::CursorStepWrap(0, 0, &w.minute, key, 1, 5, 60);
      break;
    default:
      return;
  }
  // A changed input makes the shown outcome stale. Leaving status 1 also makes RaimResult ignore
  // an answer still on its way for the old values.
  r.status = 0;
}

// True when the request went to the receiver.
bool sendRequest() {
  const RaimRequest q = RaimBuildRequest();
  rt::dbgTrace(3, "RAIM", kSource, __LINE__, "Predict: %0.6f, %0.6f %dm %d/%d/%d %d:%02d HAL = %d", q.latMas / 3600000.0,
               q.lonMas / 3600000.0, q.altitudeM, q.month, q.day, q.year, q.hour, q.minute, q.halM);
  const bool sent = predictHook && predictHook(q);
  if (!sent) rt::dbgTrace(3, "RAIM", kSource, __LINE__, "No receiver link: prediction not sent");
  return sent;
}

}  // namespace

// The hook must not deliver the answer from inside the call: RaimKey sets status 1 after the hook
// returns and would overwrite the outcome.
void RaimSetPredictHook(RaimPredictFn fn) { predictHook = fn; }

// Returns feet, as RaimBuildRequest expects; key 0 (no airport) gives 0 without a database read.
int InfoAirportElevation(db::DbKey airport) {
  if (airport == 0) return 0;
  db::LfacRec lfac;
  db::LfacDetails details;
  db::LfacUnpk(&airport, &lfac);
  db::LfacUnpkDetails(&lfac, &details, db::LFAC_FLAGS);
  // The cast restores the sign for fields below sea level: 0xFFD6 becomes -42.
  return static_cast<int16_t>(details.flags[1]);
}

void RaimPrepare() {
  InfoPageState& p = InfoPage();
  RaimFields& r = p.raim;
  rt::RtcReadDateTime(&r.when);
  // Months and days start at 1; a 0 here would wrap to 255 when editField subtracts 1.
  if (r.when.month < 1 || r.when.month > 12) r.when.month = 1;
  if (r.when.day < 1) r.when.day = 1;
  // Taken from the clock before an ETA can replace the date, so the two selectable years stay tied
  // to the present.
  r.baseYear = r.when.year;
  r.status = 0;
  if (p.given && p.etaGiven) {
    r.when = p.eta;
    clampDay();
  }
  r.approach = (p.given && p.apprGiven) || p.cls == INFO_AIRPORT ? 1 : 0;
}

// Date, time and the approach flag are not set here; RaimPrepare does that and belongs before this
// call.
void RaimEnter() {
  InfoPageState& p = InfoPage();
  p.savedView = p.view;
  p.view = IV_RAIM;
  p.raim.cursor = kCursorNone;
  // The small map would cover the view.
  gfx::CtxHide(p.mapCtx);
  p.insetShown = 0;
  ui::MenuSet(47, "", "", "", "", "");
  ui::MenuShow();
  RaimDraw();
}

void RaimKey(uint8_t key) {
  RaimFields& r = R();
  switch (key) {
    case ui::KEY_CRSR:
      // The cursor appears on the minutes, one clockwise step from the status line.
      r.cursor = r.cursor == kCursorNone ? 4 : kCursorNone;
      break;
    case ui::KEY_ENTER:
      // "Computing..." only while a request is out for the receiver to answer.
      r.cursor = kCursorNone;
      r.status = sendRequest() ? 1 : 0;
      break;
    case ui::KEY_LARGE_CCW:
    case ui::KEY_LARGE_CCW5:
      if (r.cursor == kCursorNone) return;
      r.cursor = r.cursor == 0 ? kCursorStatus : static_cast<uint8_t>(r.cursor - 1);
      // Stepping the month leaves the day alone, and the fit waits until the cursor moves. Turning
      // from Jan through Feb to Mar therefore keeps day 31.
      clampDay();
      break;
    case ui::KEY_LARGE_CW:
    case ui::KEY_LARGE_CW5:
      if (r.cursor == kCursorNone) return;
      r.cursor = r.cursor == kCursorStatus ? 0 : static_cast<uint8_t>(r.cursor + 1);
      clampDay();
      break;
    case ui::KEY_SMALL_CCW:
    case ui::KEY_SMALL_CW:
    case ui::KEY_SMALL_CCW5:
    case ui::KEY_SMALL_CW5:
      editField(key);
      break;
    default:
      return;
  }
  RaimDraw();
}

void RaimResult(const uint8_t* sig) {
  RaimFields& r = R();
  // Cleared first so that a short answer leaves zeros behind; one that ends before the
  // availability word then reads as not available.
  std::memset(r.result, 0, sizeof r.result);
  const uint32_t size = rt::g2s_size(sig);
  if (size > rt::kSignalHeader) std::memcpy(r.result, sig + 10, std::min<uint32_t>(size - rt::kSignalHeader, sizeof r.result));
  const uint32_t available = rt::rdU32(r.result, 25);
  rt::dbgTrace(3, "RAIM", kSource, __LINE__, "Result: Available %d, Multiple %02x, Eta HPL %d, Max HPL %d",
               static_cast<int>(available), r.result[24], rt::rdU16(r.result, 22), rt::rdU16(r.result, 20));
  // An answer that nobody is waiting for is stored and traced but changes neither the status nor
  // the screen.
  if (r.status != 1) return;
  r.status = available ? 2 : 3;
  // The status is updated even when another view is showing, and the next RaimDraw picks it up.
  if (InfoPage().view == IV_RAIM) RaimDraw();
}

RaimRequest RaimBuildRequest() {
  const InfoPageState& p = InfoPage();
  const RaimFields& r = p.raim;
  RaimRequest q;
  q.month = r.when.month;
  q.day = r.when.day;
  q.year = r.when.year;
  q.hour = r.when.hour;
  q.minute = r.when.minute;
  // Semicircles to degrees to milliarcseconds: 2^30 gives 90 degrees, or 324000000. The largest
  // longitude, 648000000, still fits 32 bits.
  q.latMas = static_cast<int32_t>(p.wpt.lat * kDegPerSemicircle * 3600000.0);
  q.lonMas = static_cast<int32_t>(p.wpt.lon * kDegPerSemicircle * 3600000.0);
  q.fifty = 50;
  if (r.approach) {
    q.halM = kRaimHalApproach;
    const db::DbKey airport = p.cls == INFO_AIRPORT ? p.wpt.key : p.apprAirport;
    // The sum is in feet and the result is cut to whole metres: an elevation of 660 gives 2000 ft,
    // 609.6 m, sent as 609. Without an airport key it is 1340 ft, sent as 408.
    q.altitudeM = static_cast<int16_t>((InfoAirportElevation(airport) + kApproachHeightFt) * 0.3048);
  } else {
    q.halM = kRaimHalEnroute;
    // The receiver takes metres; the limit is the flight level 180 in feet.
    const rt::GpsData& gps = InfoState().gps;
    // The limit is tested in feet but the metre value is sent, at most about 5486, which fits 16
    // bits. Without a valid fix, or above the limit, the altitude goes out as 0.
    q.altitudeM = gps.valid() && gps.altitudeFt() <= kEnrouteAltitudeMaxFt
                      ? static_cast<int16_t>(gps.f32(rt::GpsData::kAltitudeM))
                      : 0;
  }
  return q;
}

void RaimDraw() {
  InfoPageState& p = InfoPage();
  const RaimFields& r = p.raim;
  gfx::DrawContext* ctx = p.ctx;
  gfx::CtxClear(ctx, kBackground);
  InfoSendSoftKey(1, ui::KEY_BACK, 0, "BACK");
  InfoSendSoftKey(2, ui::KEY_RAIM, 1, "RAIM");
  InfoSendSoftKey(3, ui::KEY_STBY, 3, "");
  InfoSendSoftKey(4, ui::KEY_FLIP, 3, "");
  InfoDrawHeader();
  // The field number ties a text to the cursor, which boxes it when they match; labels pass -1 and
  // are never boxed.
  auto draw = [&](int x, int y, const char* t, uint8_t font, uint8_t colour, uint32_t flags, int field) {
    gfx::TextStyle s;
    s.font = font;
    s.colour = colour;
    s.flags = flags | (field >= 0 && field == r.cursor ? gfx::TS_BOX : 0);
    gfx::DrawString(ctx, x, y, t, &s);
  };
  gfx::TextStyle page;
  page.font = 2;
  int y = 3 * (gfx::FontHeight(&page) + 3) + 7;
  draw(77, y, r.approach ? "APPROACH" : "ENROUTE", 1, kLabel, gfx::TS_CENTRE_X, -1);
  y += 14;
  draw(77, y, "RAIM PREDICTION", 1, kLabel, gfx::TS_CENTRE_X, -1);
  y += 14 + 8;
  char t[24];
  draw(1, y, "Arrival Date:", 1, kText, 0, -1);
  y += 13;
  std::snprintf(t, sizeof t, "%2d", r.when.day);
  draw(5, y, t, 2, kText, 0, 0);
  // The month is checked again because an ETA replaces the date after RaimPrepare's own check, and
  // a bad value would index outside kMonths.
  draw(46, y, kMonths[(r.when.month >= 1 && r.when.month <= 12 ? r.when.month : 1) - 1], 2, kText, 0, 1);
  std::snprintf(t, sizeof t, "%4d", r.when.year);
  draw(84, y, t, 2, kText, 0, 2);
  y += 22;
  draw(1, y, "Arrival Time (UTC):", 1, kText, 0, -1);
  y += 13;
  std::snprintf(t, sizeof t, "%2d", r.when.hour);
  draw(5, y, t, 2, kText, 0, 3);
  draw(28, y, ":", 2, kText, 0, -1);
  std::snprintf(t, sizeof t, "%02d", r.when.minute);
  draw(33, y, t, 2, kText, 0, 4);
  y += 22;
  draw(1, y, "RAIM Status", 1, kText, 0, -1);
  y += 13;
  // Status 0, and any value other than 1 to 3, shows the prompt.
  const char* status = r.status == 1   ? "Computing..."
                       : r.status == 2 ? "RAIM Available"
                       : r.status == 3 ? "RAIM Not Available"
                                       : "Compute RAIM?";
  draw(5, y, status, 2, kText, 0, 5);
  InfoDrawDatum();
  gfx::CtxSwap(ctx);
}

}  // namespace pages
