// The plan view of the flight plan page.
#include "planning/plan_view.h"

#include <cstring>

#include "database/geometry.h"
#include "database/records.h"
#include "flightplan/fp_page.h"
#include "graphics/text.h"
#include "planning/direct_page.h"
#include "planning/plan_list_draw.h"
#include "runtime/ctime.h"
#include "runtime/port/hw.h"
#include "runtime/process_ids.h"
#include "ui/menu.h"
#include "ui/p_key.h"

namespace planning {

namespace {

constexpr const char* kSource = "planning\\view";
constexpr uint8_t kBackground = 3, kRuleColour = 39, kTitleColour = 39, kFtnColour = 15;
// Equals 100 hours. Added to a clock time of up to 23:59:59 it reaches hour 123 at most, so the
// arrival date moves on by no more than five days.
constexpr uint32_t kEtaCapSeconds = 360000;

uint8_t* newSignal(uint32_t size) { return rt::g2s_alloc(size); }

// Gives null for an empty list as well as for an index past the end, so callers must test the
// result before reading a leg, link or waypoint key.
const fp::FpRow* selectedRow(const PlanRows& r) { return r.selected < r.count ? &r.rows[r.selected] : nullptr; }

// The packed waypoint starts at byte 10, where the payload of the other signals built here starts
// too, and the cleared word at 31 fills the last four bytes. When no signal can be allocated,
// nothing is sent.
void sendWaypoint(rt::ProcessId self, uint32_t signal, rt::ProcessId to, const db::WptRec& w) {
  if (uint8_t* s = newSignal(35)) {
    db::WptRecPack(w, s + 10);
    rt::wrU32(s, 31, 0);
    rt::g2s_output(signal, self, to, s);
  }
}

}  // namespace

uint8_t PlanBuildRows(fp::FlightId id, PlanRows* rows, uint32_t compact, uint8_t select, uint32_t link) {
  uint8_t revision = 0;
  const uint8_t at = fp::FpBuildRows(id, rows->rows, &rows->count, &revision, select, compact, 1, link, 1);
  // An index outside the new list falls back to row 0. With an empty list both selected and count
  // are then 0, which selectedRow reports as null.
  rows->selected = at < rows->count ? at : 0;
  return revision;
}

uint8_t PlanRebuildKeeping(fp::FlightId id, PlanRows* rows, uint32_t compact) {
  const fp::FpRow* r = selectedRow(*rows);
  if (!r || r->uiLeg == fp::kRowHeadLeg) {
    // The heading row (or nothing) stays selected.
    const uint8_t revision = PlanBuildRows(id, rows, compact);
    rows->selected = 0;
    return revision;
  }
  // A direct row is looked up under UI_DIRECT instead of its own leg number. Leg and link identify
  // the row rather than its index, because a rebuild can put the same leg at another position.
  const uint8_t select = r->direct ? fp::UI_DIRECT : r->uiLeg;
  // The link goes in by value, so it has been read before the build overwrites the rows that r
  // points into.
  return PlanBuildRows(id, rows, compact, select, r->link);
}

// Any code other than the two counter-clockwise ones moves down, so the caller must pass knob keys
// only, as PlanViewKey does. The sum is compared as an int: with 5 rows and row 4 selected, 5 < 5
// fails and the cursor stays; an empty list does not move either.
void PlanRowCursor(PlanRows* rows, uint8_t key) {
  if (key == ui::KEY_LARGE_CCW || key == ui::KEY_LARGE_CCW5) {
    if (rows->selected > 0) --rows->selected;
  } else if (rows->selected + 1 < rows->count) {
    ++rows->selected;
  }
}

void PlanDrawTitle(gfx::DrawContext* ctx, uint8_t view, fp::FlightId id, uint32_t xlinkOn, uint32_t showTime) {
  if (!ctx) return;
  // Stays empty for a view other than 1 or 2, leaving just the column headings and the rule.
  const char* name = "";
  if (view == 1)
    name = id == fp::FP_REM ? "Remote" : (xlinkOn ? "Active;4(linked);0" : "Active");
  else if (view == 2)
    name = fp::FpIsLibId(id) ? "Library" : "Modified";
  gfx::TextStyle title;
  title.font = 8;
  title.colour = kTitleColour;
  gfx::DrawString(ctx, kTextX, 0, name, &title);
  gfx::TextStyle head;
  head.font = 1;
  head.colour = kTitleColour;
  // Lowers the small headings by the difference in font height, so that their lower edges line up
  // with the larger title.
  const int headY = gfx::FontHeight(&title) - gfx::FontHeight(&head);
  gfx::DrawString(ctx, 122, headY, "DIST", &head);
  if (showTime) gfx::DrawString(ctx, 185, headY, "ETE", &head);
  gfx::CtxFillRect(ctx, 5, kListTop - 3, 211, 2, gfx::DrawStyle{gfx::kModeSolid, 1, kRuleColour, 0});
}

void PlanDrawFromToNext(gfx::DrawContext* ctx, const fp::FrmToNxtText& t) {
  if (!ctx) return;
  gfx::TextStyle s;
  s.font = 5;
  s.colour = kFtnColour;
  s.flags = gfx::TS_NARROW;
  const int h = gfx::FontHeight(&s);
  gfx::CtxFillRect(ctx, 0, 214 - h, 166, 2, gfx::DrawStyle{gfx::kModeSolid, 1, kRuleColour, 0});
  // Each text is copied as 17 bytes and terminated here, so the source fields need no terminator
  // of their own to be drawn.
  char from[18], middle[18], to[18];
  std::memcpy(from, t.from, 17);
  std::memcpy(middle, t.middle, 17);
  std::memcpy(to, t.to, 17);
  from[17] = middle[17] = to[17] = 0;
  gfx::TextStyle a = s;
  gfx::DrawString(ctx, 2, 199, from, &a);
  gfx::TextStyle c = s;
  c.flags |= gfx::TS_CENTRE_X;
  gfx::DrawString(ctx, 110, 199, to, &c);
  gfx::TextStyle m = s;
  m.flags |= gfx::TS_CENTRE_X;
  // The x position is worked out from both outer texts in the uncentred style s, then the middle
  // text is centred on it. It therefore shifts as the outer names change.
  gfx::DrawString(ctx, fp::FrmToNxtTextX(from, to, &s), 199, middle, &m);
}

void PlanSendSoftKey(rt::ProcessId self, uint8_t slot, uint8_t key, uint8_t flag, const char* label) {
  uint8_t* s = newSignal(55);
  if (!s) return;
  s[10] = slot;
  s[11] = key;
  s[12] = flag;
  // Copies at most 41 bytes into bytes 13 to 53 and fills the rest of a shorter label with zeros.
  // A longer label is cut, and byte 54 ends it in either case. A null label is sent as an empty
  // one.
  std::strncpy(reinterpret_cast<char*>(s + 13), label ? label : "", 41);
  s[54] = 0;
  rt::g2s_output(ui::SIG_SOFT_KEY_REQUEST, self, rt::kKeyProcess, s);
}

void PlanViewSoftKeys(const PlanViewState& v) {
  PlanSendSoftKey(v.self, 1, ui::KEY_BACK, 0, "BACK");
  if (v.source == fp::FP_REM)
    PlanSendSoftKey(v.self, 2, ui::KEY_EXEC, 0, "EXEC");
  else
    PlanSendSoftKey(v.self, 2, ui::KEY_EDIT, 0, "EDIT");
  PlanSendSoftKey(v.self, 3, ui::KEY_XPND, v.compact ? 1 : 0, "XPND");
  // Slot 4 has no function in this view, but a blank key is still sent so that the slot is set
  // explicitly.
  PlanSendSoftKey(v.self, 4, ui::KEY_NONE, 3, "");
}

// Draws from the stored rows and texts without rebuilding them, so a caller that changes the plan,
// source or compact mode must build the rows first. The swap comes last, once the whole page has
// been drawn.
void PlanRedrawView(PlanViewState* v) {
  if (!v->ctx) return;
  const uint32_t showTime = v->source == fp::FP_ACT ? 1 : 0;
  gfx::CtxClear(v->ctx, kBackground);
  PlanDrawTitle(v->ctx, 1, v->source, v->xlinkOn, showTime);
  DrawFlightPlan(nullptr, 0, v->rows.rows, v->rows.count, v->rows.selected, static_cast<uint8_t>(v->compact), v->ctx,
                 showTime);
  if (v->source == fp::FP_ACT) PlanDrawFromToNext(v->ctx, v->fromToNext);
  gfx::CtxSwap(v->ctx);
}

bool PlanViewOpen(PlanViewState* v, fp::FlightId source) {
  if (source != fp::FP_ACT && source != fp::FP_REM) {
    rt::dbgTrace(2, "F000", kSource, __LINE__, "Unexpected ANSWER.");
    return false;
  }
  v->source = source;
  // Built before the redraw, which reads these rows. The default selection puts the cursor on the
  // active leg.
  v->revision = PlanBuildRows(source, &v->rows, v->compact);
  // The line keys do nothing here; their menu would cover the columns.
  ui::MenuHide();
  PlanRedrawView(v);
  PlanViewSoftKeys(*v);
  return true;
}

// EDIT and EXEC are checked against the plan shown, so a key that does not belong to the current
// source yields None. XPND and the knob are finished here, and their soft keys are sent again
// after the redraw.
PlanViewAction PlanViewKey(PlanViewState* v, uint8_t key) {
  switch (key) {
    case ui::KEY_BACK:
      return PlanViewAction::Back;
    case ui::KEY_EDIT:
      return v->source == fp::FP_ACT ? PlanViewAction::Edit : PlanViewAction::None;
    case ui::KEY_EXEC:
      return v->source == fp::FP_REM ? PlanViewAction::Exec : PlanViewAction::None;
    case ui::KEY_XPND:
      v->compact = v->compact ? 0 : 1;
      // Compact mode changes which rows exist, so the selected leg is searched for again in the
      // new list instead of keeping its index.
      v->revision = PlanRebuildKeeping(v->source, &v->rows, v->compact);
      PlanRedrawView(v);
      PlanViewSoftKeys(*v);
      return PlanViewAction::None;
    case ui::KEY_LARGE_CCW:
    case ui::KEY_LARGE_CW:
    case ui::KEY_LARGE_CCW5:
    case ui::KEY_LARGE_CW5:
      PlanRowCursor(&v->rows, key);
      PlanRedrawView(v);
      PlanViewSoftKeys(*v);
      return PlanViewAction::None;
    default:
      return PlanViewAction::None;
  }
}

void PlanViewRefresh(PlanViewState* v) {
  if (v->source != fp::FP_ACT) return;
  const fp::FpRow* r = selectedRow(v->rows);
  // A cursor on the active leg moves along when the next leg becomes active, because the plain
  // build follows the active leg. A cursor the pilot has placed on a later leg stays with that
  // leg.
  if (r && r->activ)
    v->revision = PlanBuildRows(v->source, &v->rows, v->compact);
  else
    v->revision = PlanRebuildKeeping(v->source, &v->rows, v->compact);
  PlanRedrawView(v);
  PlanViewSoftKeys(*v);
}

void PlanViewToDirect(const PlanViewState& v) {
  const fp::FpRow* r = selectedRow(v.rows);
  if (!r) return;
  if (v.source != fp::FP_ACT) {
    db::WptRec w;
    sendWaypoint(v.self, rt::DTS_WAYPOINT, rt::kDirectProcess, *db::GetWaypoint(&w, r->wptKey));
    return;
  }
  // The leg number takes byte 10 and the link word bytes 11 to 14, so the receiver has the same
  // pair that PlanRebuildKeeping uses to find a row.
  if (uint8_t* s = newSignal(15)) {
    s[10] = r->uiLeg;
    rt::wrU32(s, 11, r->link);
    rt::g2s_output(planning::DTS_LEG, v.self, rt::kDirectProcess, s);
  }
}

void PlanEtaToInfo(const PlanViewState& v) {
  const fp::FpRow* r = selectedRow(v.rows);
  // Without a selected row nothing is added, and the signal carries the present clock time.
  uint32_t add = r ? static_cast<uint32_t>(r->total) : 0;
  if (add > kEtaCapSeconds) add = kEtaCapSeconds;
  rt::RtcDateTime t;
  rt::RtcReadDateTime(&t);
  // Each sum keeps its overflow until the next unit has taken the carry; the remainders follow
  // afterwards. For 23:59:50 plus 3700 seconds, second is 90, minute 61 and hour 25, which gives
  // 01:01:30 and one day.
  uint32_t second = t.second + add % 60;
  uint32_t minute = t.minute + (add / 60) % 60 + second / 60;
  uint32_t hour = t.hour + add / 3600 + minute / 60;
  uint32_t days = hour / 24;
  second %= 60;
  minute %= 60;
  hour %= 24;
  int day = t.day, month = t.month, year = t.year;
  // Steps one day at a time so that month lengths and the year's end are handled on the way: from
  // 31 December the day becomes 1, the month passes 12 and returns to 1, and the year goes up.
  while (days-- > 0) {
    uint8_t inMonth = 31;
    db::GetDaysInMonth(0, 0, month, year, &inMonth);
    if (++day > inMonth) {
      day = 1;
      if (++month > 12) {
        month = 1;
        ++year;
      }
    }
  }
  uint8_t* s = newSignal(18);
  if (!s) return;
  s[10] = static_cast<uint8_t>(hour);
  s[11] = static_cast<uint8_t>(minute);
  s[12] = static_cast<uint8_t>(second);
  s[13] = static_cast<uint8_t>(day);
  s[14] = static_cast<uint8_t>(month);
  rt::wrU16(s, 15, static_cast<uint16_t>(year));
  s[17] = t.source;
  rt::g2s_output(rt::IFS_ETA, v.self, rt::kInfoProcess, s);
}

void PlanViewToInfo(const PlanViewState& v) {
  const fp::FpRow* r = selectedRow(v.rows);
  if (!r) return;
  db::WptRec w;
  sendWaypoint(v.self, rt::IFS_WAYPOINT, rt::kInfoProcess, *db::GetWaypoint(&w, r->wptKey));
  PlanEtaToInfo(v);
  // The airport follows the waypoint and the arrival time, and only for an approach leg. Other
  // rows end with those two signals.
  if (fp::FpRowIsApprLeg(v.source, *r)) {
    if (uint8_t* s = newSignal(14)) {
      rt::wrU32(s, 10, fp::FpDestKey(v.source));
      rt::g2s_output(rt::IFS_APPR_AIRPORT, v.self, rt::kInfoProcess, s);
    }
  }
}

}  // namespace planning
