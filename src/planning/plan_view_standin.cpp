/*
 * Draws and operates a simple plan view straight from the record that PlanPage returns, which
 * holds the context, the rows, the source and the compact flag. A key or refresh changes that
 * record and then calls PlanViewDraw, which clears the context, lists the rows, presents the
 * result and sends the soft keys. The two hand-off routines read the selected row and send it on
 * as signals, without redrawing.
 */
#include "planning/plan_view_standin.h"

#include "flightplan/fp_page.h"
#include "graphics/lines.h"
#include "graphics/text.h"
#include "planning/plan_catalogue.h"

namespace planning {

namespace {

gfx::TextStyle style(uint8_t font, uint8_t colour) {
  gfx::TextStyle s;
  s.font = font;
  s.colour = colour;
  return s;
}

// Null when the list is empty or the index lies past its end; both hand-off routines then send
// nothing.
const fp::FpRow* selectedRow() {
  const PlanRowList& l = PlanPage().activeRows;
  return l.selected < l.count ? &l.rows[l.selected] : nullptr;
}

}  // namespace

void PlanDrawRows(const PlanRowList& list, bool) {
  PlanPageState& d = PlanPage();
  if (list.count == 0) {
    gfx::TextStyle s = style(2, 31);
    gfx::DrawString(d.ctx, 5, 24, "Flight Plan Empty", &s);
    return;
  }
  // Lists of fewer than 6 rows, and cursors on the first three rows, start at the top. Otherwise
  // the list starts two rows above the cursor: with row 7 selected, row 5 comes first.
  int first = list.count < 6 || list.selected < 3 ? 0 : list.selected - 2;
  int y = 24;
  for (int i = first; i < list.count; ++i) {
    gfx::TextStyle s = i == list.selected ? style(8, 11) : style(2, 7);
    const int h = gfx::FontHeight(&s);
    // Heights differ because the selected row uses another font, so each row is measured before it
    // is drawn. The first one that would pass 198 ends the list.
    if (y + h > 198) break;
    gfx::DrawString(d.ctx, 5, y, list.rows[i].fix1, &s);
    y += h;
  }
}

void PlanViewDraw() {
  PlanPageState& d = PlanPage();
  gfx::CtxClear(d.ctx, 3);
  gfx::TextStyle s = style(8, 39);
  const bool active = d.viewSource == fp::FP_ACT;
  gfx::DrawString(d.ctx, 5, 2, active ? (d.xlinkOn ? "Active;4(linked);0" : "Active") : "Remote", &s);
  gfx::DrawLine(d.ctx, 5, 20, 215, 20, d.rule);
  PlanDrawRows(d.activeRows, active);
  gfx::CtxSwap(d.ctx);
  PlanSoftKey(1, PK_BACK, 0, "BACK");
  if (active) PlanSoftKey(2, PK_EDIT, 0, "EDIT");
  else PlanSoftKey(2, PK_EXEC, 0, "EXEC");
  PlanSoftKey(3, PK_XPND, d.compact ? 1 : 0, "XPND");
  PlanSoftKeyBlank(4);
}

void PlanViewKey(uint8_t key) {
  PlanPageState& d = PlanPage();
  PlanRowList& l = d.activeRows;
  if (key == PK_BACK) {
    PlanListFlights(fp::FP_NONE);
    PlanShowCatalogue();
  } else if (key == PK_XPND) {
    d.compact = d.compact ? 0 : 1;
    PlanBuildRows(l, d.viewSource, true, &d.activeRevision);
    PlanViewDraw();
  } else if (IsLargeKnobLeft(key) || IsLargeKnobRight(key)) {
    if (IsLargeKnobLeft(key)) {
      if (l.selected > 0) --l.selected;
    } else if (l.selected + 1 < l.count) {
      // The cursor stops at the last row, yet the view is still redrawn and its soft keys sent
      // again.
      ++l.selected;
    }
    PlanViewDraw();
  }
}

void PlanViewRefresh() {
  PlanPageState& d = PlanPage();
  PlanBuildRows(d.activeRows, d.viewSource, true, &d.activeRevision);
  PlanViewDraw();
}

void PlanViewDirectTo() {
  PlanPageState& d = PlanPage();
  const fp::FpRow* r = selectedRow();
  if (!r) return;
  uint8_t* s = rt::g2s_alloc(15);
  if (!s) return;
  s[10] = r->uiLeg;
  rt::wrU32(s, 11, r->link);
  rt::g2s_output(PLO_DIRECT_LEG, d.self, kDirectProcess, s);
}

void PlanViewInfo() {
  PlanPageState& d = PlanPage();
  const fp::FpRow* r = selectedRow();
  // A row with waypoint key 0 has nothing to look up, so neither the waypoint nor the destination
  // key is sent.
  if (!r || r->wptKey == 0) return;
  db::WptRec w;
  db::GetWaypoint(&w, r->wptKey);
  PlanSendWaypoint(kInfoProcess, w);
  if (fp::FpRowIsApprLeg(d.viewSource, *r)) {
    uint8_t* s = rt::g2s_alloc(14);
    if (!s) return;
    rt::wrU32(s, 10, fp::FpDestKey(d.viewSource));
    rt::g2s_output(PLO_DEST_KEY, d.self, kInfoProcess, s);
  }
}

}  // namespace planning
