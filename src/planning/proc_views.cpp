/*
 * Lets the user pick a departure, arrival or approach from dependent lists and shows the pick on a
 * small map. Entering a view sets the indices from the stored procedure, builds the lists from the
 * top level down and draws. A key that changes an index rebuilds the levels below it and redraws,
 * which arms a timer; when that expires, PreviewTimer() loads the legs into the preview plan and
 * draws again with the map. All state lives in the page record reached through d() and sel(), and
 * its indices refer to the lists the database module built last.
 */
#include "planning/proc_views.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "database/proc_draw.h"
#include "database/proc_legs.h"
#include "database/proc_names.h"
#include "graphics/lines.h"
#include "graphics/text.h"
#include "runtime/cdts.h"
#include "ui/ident_entry.h"
#include "ui/map_picture.h"
#include "ui/menu.h"
#include "ui/p_key.h"

namespace planning {
namespace procpage {

namespace {

constexpr uint8_t kMenuMessage = 47;
constexpr uint8_t kBackground = 3, kRowColour = 15, kNoneColour = 31, kHeadColour = 39, kPlainColour = 7,
                  kLegendColour = 11;
constexpr uint32_t kPreviewDelayMs = 1000;
constexpr int kRangeTextBytes = 42;

// Where the preview map lies in the page's context: its centre, the radius of its round window
// (one map range) and the visible area.
struct Viewport {
  int cx, cy, radius, width, height;
};

// The sub-titles of the views.
constexpr const char* kTitles[] = {"", "DEP", "ARR", "APR", "ALT", "APR", "ALT"};

// The position is the type number given to the database as the navaid filter, and line key n
// selects type n - 1. The order therefore has to match both.
const char* const kTypeLabels[kApproachTypes] = {"GPS", "ILS", "LOC", "VOR", "NDB"};

PageState& d() { return ProcPage(); }
Selection& sel() { return ProcPage().sel; }

// Nothing is valid in an empty list, so a true result also proves that the count is above zero.
bool valid(int8_t i, uint8_t count) { return i >= 0 && i < count; }

void previewArm() { rt::sdlTimerStart(ProcProc(), SIG_T_PREVIEW, kPreviewDelayMs); }

// ---------------------------------------------------------------- list building

// The departures and transitions of the selected runway, the indices kept where they still hold.
void buildDepartures() {
  Selection& s = sel();
  // The indices may come from a stored procedure, so each is checked against the list just built
  // before the next level uses it. Without departures the transition count is 0 and no look-up is
  // made.
  s.depProcCount = valid(s.depRwy, s.depRwyCount) ? db::ProcGetSIDs(s.depRwy, nullptr, nullptr, nullptr, 0) : 0;
  if (!valid(s.depProc, s.depProcCount)) s.depProc = 0;
  s.depTransCount = s.depProcCount ? db::ProcGetSIDTrans(s.depRwy, s.depProc, 0, nullptr, nullptr) : 0;
  if (!valid(s.depTrans, s.depTransCount)) s.depTrans = 0;
}

// Another runway chosen: its departures from the first, unless the runway has the departure
// shown before, which stays chosen with its transition.
void changeRunway() {
  Selection& s = sel();
  char shown[7] = {};
  // The name is copied before ProcGetSIDs() below replaces the list it is read from. At most six
  // characters go into the seven-byte buffer.
  if (valid(s.depProc, s.depProcCount)) std::snprintf(shown, sizeof shown, "%.6s", db::ProcEntry(db::PL_SID, s.depProc).procName);
  s.depProc = s.depTrans = 0;
  // Cleared first, so that an invalid runway leaves two empty lists and not those of the previous
  // runway.
  s.depProcCount = s.depTransCount = 0;
  if (!valid(s.depRwy, s.depRwyCount)) return;
  uint8_t found = 0, foundTrans = 0;
  s.depProcCount = db::ProcGetSIDs(s.depRwy, nullptr, &found, &foundTrans, 2);
  // The index returned is trusted only if the entry there has the name shown before. If that
  // departure was entry 3 on the old runway and is entry 1 on the new one, the choice moves to 1;
  // without a match it stays at 0.
  if (shown[0] && found < s.depProcCount && std::strncmp(db::ProcEntry(db::PL_SID, found).procName, shown, 6) == 0) {
    s.depProc = static_cast<int8_t>(found);
    s.depTrans = static_cast<int8_t>(foundTrans);
  }
  s.depTransCount = s.depProcCount ? db::ProcGetSIDTrans(s.depRwy, s.depProc, 0, nullptr, nullptr) : 0;
  if (!valid(s.depTrans, s.depTransCount)) s.depTrans = 0;
}

// For a new departure on the same runway: the departure list stays and only the level below it is
// built again.
void buildDepartureTransitions() {
  Selection& s = sel();
  s.depTransCount = valid(s.depProc, s.depProcCount) ? db::ProcGetSIDTrans(s.depRwy, s.depProc, 0, nullptr, nullptr) : 0;
  if (!valid(s.depTrans, s.depTransCount)) s.depTrans = 0;
}

// The transitions and runways of the selected arrival.
void buildArrivalParts() {
  Selection& s = sel();
  // Both counts are cleared before the check, so that an invalid arrival does not keep the parts
  // of an earlier one.
  s.arrTransCount = 0;
  s.arrRwyCount = 0;
  if (!valid(s.arrProc, s.arrProcCount)) return;
  s.arrTransCount = db::ProcGetSTARtrans(s.arrProc, 0, nullptr, nullptr);
  s.arrRwyCount = db::ProcGetSTARRwy(s.arrProc, 0, nullptr, nullptr);
  if (!valid(s.arrTrans, s.arrTransCount)) s.arrTrans = 0;
  if (!valid(s.arrRwy, s.arrRwyCount)) s.arrRwy = 0;
}

void buildApproachTransitions() {
  Selection& s = sel();
  s.apprTransCount = valid(s.apprProc, s.apprCount) ? db::ProcGetApprTrans(s.apprProc, 0, nullptr, nullptr) : 0;
  if (!valid(s.apprTrans, s.apprTransCount)) s.apprTrans = 0;
}

void buildApproaches() {
  Selection& s = sel();
  // The list depends on the airport and on the type, so a new type needs this call, while a new
  // approach needs only its transitions rebuilt.
  const uint8_t n = db::ProcGetApprs(s.airport, s.apprType, 0, nullptr, nullptr);
  s.apprCount = n;
  if (!valid(s.apprProc, s.apprCount)) s.apprProc = 0;
  buildApproachTransitions();
}

// The four list rows of the line keys and the scroll flag (departure runways or arrivals).
void buildRows() {
  Selection& s = sel();
  // Rows without an entry stay empty strings and so give blank line-key labels.
  std::memset(s.rows, 0, sizeof s.rows);
  // Tells the database which of its lists to page through. That list must already have been built,
  // so the callers look up runways or arrivals first.
  const uint8_t list = d().view == V_DEPARTURE ? 1 : 2;
  s.scroll = db::ProcListPage(static_cast<uint8_t>(s.listPage), s.rows[0], s.rows[1], s.rows[2], s.rows[3], list);
}

void startView(uint8_t view) {
  PageState& p = d();
  // A timer left from the previous view would otherwise load a preview for the new one ahead of
  // time.
  PreviewCancel();
  p.view = view;
  Selection& s = p.sel;
  // The cursor and the list page are reset for every view. The chosen indices are left to the
  // Enter function, and the airport must have been set by the page beforehand.
  s.cursor = 0;
  s.listPage = 0;
}

// ---------------------------------------------------------------- drawing

void centred(int x, int y, const char* const* lines, int count) {
  PageState& p = d();
  gfx::TextStyle t = p.text;
  t.colour = kNoneColour;
  t.flags = gfx::TS_CENTRE_X;
  for (int i = 0; i < count; ++i) gfx::DrawString(p.ctx, x, y + i * (p.textHeight + 2), lines[i], &t);
}

// The preview map with its legend at text column x, y.
void drawPreviewMap() {
  PageState& p = d();
  const Selection& s = p.sel;
  Viewport vp{80, 132, 84, 220, 217};
  int x = 150, y = 50;
  if (p.view == V_ARRIVAL) {
    x = 135;
  } else if (p.view == V_APPROACH) {
    x = 160;
    // The bottom of the window stays at 216 (132 + 84 and 142 + 74) while its top moves from 48 to
    // 68. The legend and the cleared band above it move down by the same 20.
    if (s.apprType == 0) {
      vp.cy = 142;
      vp.radius = 74;
      y = 70;
    }
  }
  char range[kRangeTextBytes] = {};
  const ui::MapPictureHooks& map = ui::MapPicture();
  if (map.begin()) {
    map.setViewport(static_cast<uint32_t>(vp.cx), static_cast<uint32_t>(vp.cy), static_cast<uint8_t>(vp.radius),
                    static_cast<uint16_t>(vp.width), static_cast<uint16_t>(vp.height));
    map.drawPlanPreview(p.ctx, &ProcPreviewPlan(), range);
    map.end();
  }
  range[kRangeTextBytes - 1] = 0;
  // Stands in when the map could not be begun or gave no range text.
  if (!range[0]) std::snprintf(range, sizeof range, "5nm");
  // Filled after the map, to remove what it drew above the legend and to the right of x 155, and
  // before the legend, which would otherwise be painted over.
  gfx::CtxFillRect(p.ctx, 0, 0, 155, y - 4, p.fill);
  gfx::CtxFillRect(p.ctx, 155, 0, 220, 217, p.fill);
  gfx::TextStyle t = p.small;
  t.colour = kLegendColour;
  t.flags = gfx::TS_RIGHT_X;
  gfx::DrawString(p.ctx, x, y, range, &t);
  t = p.text;
  t.colour = kLegendColour;
  t.flags = gfx::TS_RIGHT_X;
  const char north[2] = {static_cast<char>(0x84), 0};
  gfx::DrawString(p.ctx, x, y + 15, north, &t);
  gfx::DrawString(p.ctx, x, y + 35, "N", &t);
}

// The waypoint type of "no fix" in a plan's legs.
constexpr uint16_t kNoFix = 255;

// A fix the loaded list could not place: no identifier and a position at (or computed from) 0, 0.
bool unplaced(const db::WptRec& w) {
  // One degree in semicircles: 2^31 / 180 is 11930464.7, rounded up. A margin is needed because a
  // position computed from 0, 0 lies near that point, not on it.
  constexpr db::Semicircles kDegree = 11930465;
  return !w.ident[0] && w.lat > -kDegree && w.lat < kDegree && w.lon > -kDegree && w.lon < kDegree;
}

// A procedure loaded on its own starts nowhere: its first leg is given its start (a departure's
// runway threshold, else the leg's own fix), a leg's start it could not place becomes the fix
// before it, and an end it could not place (a course to an altitude) is marked as no fix, which
// the map leaves out of its picture and its fit.
void placePreview(fp::NavPlan* plan, const db::ProcData& pd) {
  // Limited to the size of the leg array, since the loop below indexes it directly.
  const int length = std::min<int>(plan->length(), fp::kNavLegs);
  if (length == 0) return;
  fp::NavLeg& first = plan->leg[0];
  if (unplaced(first.from())) {
    // The fallback makes the first leg start and end at the same fix; a departure replaces it when
    // the runway's position is found.
    db::WptRec start = first.to();
    db::Semicircles lat = 0, lon = 0;
    uint16_t bearing = 0;
    if (pd.kind == db::PROC_DEPARTURE && db::GetRunwayLatLon(pd.airportKey, pd.runway, &lat, &lon, &bearing)) {
      start = db::WptRec{};
      std::snprintf(start.ident, sizeof start.ident, "%.6s", pd.runway);
      start.lat = lat;
      start.lon = lon;
    }
    first.setFrom(start);
  }
  // Holds the latest fix with a usable position. If leg 0 ends at A, leg 1 ends unplaced and leg 2
  // has no start, leg 1 is marked and leg 2 starts from A, because the unplaced end does not
  // become the new last fix.
  db::WptRec last = first.from();
  for (int i = 0; i < length; ++i) {
    fp::NavLeg& leg = plan->leg[i];
    if (i > 0 && unplaced(leg.from())) leg.setFrom(last);
    db::WptRec to = leg.to();
    if (unplaced(to)) {
      to.type = kNoFix;
      // The record above is a copy, so the new type has to be written back into the leg.
      leg.setTo(to);
    } else {
      last = to;
    }
  }
}

// Three slots are sent blank on purpose: otherwise the summary's EXEC and VTF labels would remain
// on keys that do nothing here.
void selectionSoftKeys() {
  SoftKey(1, ui::KEY_BACK, 0, "BACK");
  SoftKey(2, ui::KEY_EXEC, 3, "");
  SoftKey(3, ui::KEY_XPND, 3, "");
  SoftKey(4, ui::KEY_ENTRY, 3, "");
}

void otherSoftKeys() {
  SoftKey(1, ui::KEY_BACK, 0, "BACK");
  SoftKey(2, ui::KEY_EXEC, 3, "");
  SoftKey(3, ui::KEY_EDIT, 3, "");
  SoftKey(4, ui::KEY_NEW, 3, "");
}

void emptyRule(int y) {
  PageState& p = d();
  gfx::DrawLine(p.ctx, 5, y, 215, y, p.rule);
}

// The identifier of a record without its padding.
void identOf(const db::WptRec& w, char* out /* 8 bytes */) { fp::FpCopyTrimmed(out, w.ident, sizeof w.ident - 1); }

}  // namespace

// ---------------------------------------------------------------- entering

void EnterDeparture(const db::ProcRef* start) {
  startView(V_DEPARTURE);
  Selection& s = sel();
  s.depRwy = s.depProc = s.depTrans = 0;
  db::ProcData found;
  // If the stored procedure cannot be found, the view opens on the first entries. The runway list
  // is built after this search, so the lists in use are the ones for the view's airport.
  if (start && start->airportKey && db::FindSelectProc(*start, &found)) {
    s.depRwy = static_cast<int8_t>(found.runwayIndex);
    s.depProc = static_cast<int8_t>(found.procIndex);
    s.depTrans = static_cast<int8_t>(found.transIndex);
  }
  s.depRwyCount = db::ProcGetSIDRwy(s.airport, 0, nullptr, nullptr);
  // The search result is checked against the list the view will really show, since both must agree
  // before the index is used.
  if (!valid(s.depRwy, s.depRwyCount)) s.depRwy = 0;
  buildDepartures();
  buildRows();
  DrawSelection(true);
  SelectionMenu();
}

void EnterArrival(const db::ProcRef* start) {
  startView(V_ARRIVAL);
  Selection& s = sel();
  s.arrProc = s.arrRwy = s.arrTrans = 0;
  db::ProcData found;
  if (start && start->airportKey && db::FindSelectProc(*start, &found)) {
    // Only the arrival index is checked here; buildArrivalParts() checks the runway and the
    // transition against their own lists.
    s.arrProc = static_cast<int8_t>(found.procIndex);
    s.arrRwy = static_cast<int8_t>(found.runwayIndex);
    s.arrTrans = static_cast<int8_t>(found.transIndex);
  }
  s.arrProcCount = db::ProcGetSTARs(s.airport, 0, nullptr, nullptr);
  if (!valid(s.arrProc, s.arrProcCount)) s.arrProc = 0;
  buildArrivalParts();
  buildRows();
  DrawSelection(true);
  SelectionMenu();
}

void EnterApproach(const db::ProcRef* start) {
  startView(V_APPROACH);
  Selection& s = sel();
  s.apprType = 0;
  s.apprProc = s.apprTrans = 0;
  if (start && start->airportKey) {
    // A copy, because FindApproachType() writes the filter into its argument and the caller's
    // reference is const.
    db::ProcRef ref = *start;
    db::ProcData found;
    // Two searches: the first finds the type regardless of transition, the second uses the full
    // reference to get the approach and transition indices. If either fails, the view opens on
    // type 0. No rows are built, as the menu shows the fixed type names.
    if (FindApproachType(&ref) && db::FindSelectProc(ref, &found)) {
      s.apprType = ref.navaidFilter;
      s.apprProc = static_cast<int8_t>(found.procIndex);
      s.apprTrans = static_cast<int8_t>(found.transIndex);
    }
  }
  buildApproaches();
  DrawSelection(true);
  SelectionMenu();
}

bool FindApproachType(db::ProcRef* ref) {
  if (!ref || !ref->airportKey) return false;
  db::ProcRef probe = *ref;
  // With the transition name blanked, the search for the type does not depend on it.
  std::memset(probe.transName, 0, sizeof probe.transName);
  db::ProcData found;
  for (uint8_t filter = 0; filter < kApproachTypes; ++filter) {
    probe.navaidFilter = filter;
    if (db::FindSelectProc(probe, &found)) {
      // The lowest matching type wins: an approach found under types 2 and 4 is given 2. The
      // caller's reference is changed only on a match.
      ref->navaidFilter = filter;
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------- drawing

bool SelectionEmpty() {
  const Selection& s = sel();
  switch (d().view) {
    // A departure needs a runway as well as a departure on it, whereas transitions are optional in
    // all three kinds.
    case V_DEPARTURE: return s.depRwyCount == 0 || s.depProcCount == 0;
    case V_ARRIVAL: return s.arrProcCount == 0;
    case V_APPROACH: return s.apprCount == 0;
    // Other views count as empty, so a caller does not go on to read a selection there.
    default: return true;
  }
}

void DrawSelection(bool changed) {
  PageState& p = d();
  Selection& s = p.sel;
  const uint8_t view = p.view;
  if (view != V_DEPARTURE && view != V_ARRIVAL && view != V_APPROACH) return;
  gfx::CtxClear(p.ctx, kBackground);
  const bool empty = SelectionEmpty();
  if (!empty) {
    // A new choice is drawn without its map and arms the timer, so that turning the knob quickly
    // does not load legs at each step. PreviewTimer() also passes true, but with PREVIEW_LOADED
    // set, which draws the map and arms nothing.
    if (changed && s.preview != PREVIEW_LOADED) {
      previewArm();
      s.preview = PREVIEW_PENDING;
    }
    // An unchanged choice, as after a cursor move, reuses the legs already in the preview plan.
    // The map comes before the text because it clears areas in which the text is then drawn.
    if (s.preview == PREVIEW_LOADED || !changed) drawPreviewMap();
  } else if (view == V_APPROACH) {
    // Changing to a type without approaches drops the preview still pending for the type before.
    PreviewCancel();
  }
  SubTitle(kTitles[view]);
  selectionSoftKeys();
  if (view == V_DEPARTURE) {
    if (!empty) {
      db::ProcDrawDeparture(p.ctx, s.depRwy, s.depProc, s.depTrans, s.cursor);
    } else {
      emptyRule(30);
      const char* lines[] = {"No Departure", "Procedures", "Available"};
      centred(110, 85, lines, 3);
    }
  } else if (view == V_ARRIVAL) {
    if (!empty) {
      db::ProcDrawArrival(p.ctx, s.arrRwy, s.arrProc, s.arrTrans, s.cursor);
    } else {
      emptyRule(30);
      const char* lines[] = {"No Arrival", "Procedures Available"};
      centred(110, 85, lines, 2);
    }
  } else {
    db::WptRec airport;
    db::GetWaypoint(&airport, s.airport);
    char ident[8];
    identOf(airport, ident);
    gfx::TextStyle t = p.text;
    t.colour = kRowColour;
    gfx::DrawString(p.ctx, 5, 10, ident, &t);
    if (!empty) {
      // The service level named follows the settings as they are now.
      rt::GetCommonData(rt::CD_SYSMODE, kSysModeReader);
      db::ProcDrawApproach(p.ctx, s.apprProc, s.apprTrans, 0, s.cursor, 0, &p.sysMode);
    } else {
      emptyRule(30);
      const char* lines[] = {"No Approach", "available for", "the selected type"};
      centred(80, 85, lines, 3);
    }
  }
  gfx::CtxSwap(p.ctx);
}

void SelectionMenu() {
  PageState& p = d();
  Selection& s = p.sel;
  if (p.view == V_APPROACH) {
    ui::MenuSet(kMenuMessage, kTypeLabels[0], kTypeLabels[1], kTypeLabels[2], kTypeLabels[3], kTypeLabels[4]);
    // Marks the chosen type, or the first item if the number were out of range.
    ui::MenuSetItemFlag(s.apprType < kApproachTypes ? s.apprType : 0, 1);
  } else if (p.view == V_DEPARTURE || p.view == V_ARRIVAL) {
    const char* fifth = s.scroll == 1 ? "More" : s.scroll == 2 ? "Main" : "";
    ui::MenuSet(kMenuMessage, s.rows[0], s.rows[1], s.rows[2], s.rows[3], fifth);
  } else {
    return;
  }
  ui::MenuShow();
}

// ---------------------------------------------------------------- keys

void SelectionLineKey(int line) {
  PageState& p = d();
  Selection& s = p.sel;
  if (line < 1 || line > 5) return;
  if (p.view == V_APPROACH) {
    s.apprType = static_cast<uint8_t>(line - 1);
    s.cursor = 0;
    // Indices from the former type mean nothing in the new list, so approach and transition start
    // again at the first entry.
    s.apprProc = s.apprTrans = 0;
    buildApproaches();
    DrawSelection(true);
    SelectionMenu();
    return;
  }
  if (p.view != V_DEPARTURE && p.view != V_ARRIVAL) return;
  if (line == 5) {
    // Paging changes the labels only; the choice, the cursor and the preview stay as they are, so
    // nothing but the rows and the menu is redone.
    if (s.scroll == 1) s.listPage = static_cast<int8_t>(s.listPage + 4);
    else if (s.scroll == 2) s.listPage = 0;
    else return;
    buildRows();
    SelectionMenu();
    return;
  }
  const int index = s.listPage + line - 1;
  if (p.view == V_DEPARTURE) {
    // A line past the end of the list, or the runway already chosen, does nothing and so does not
    // restart the preview.
    if (index >= s.depRwyCount || index == s.depRwy) return;
    s.depRwy = static_cast<int8_t>(index);
    changeRunway();
    // The cursor stays on the transition if the new runway's departure has any, and otherwise goes
    // to the departure, the next thing to choose.
    if (!(s.cursor == 2 && s.depTransCount > 0)) s.cursor = 1;
  } else {
    if (index >= s.arrProcCount || index == s.arrProc) return;
    s.arrProc = static_cast<int8_t>(index);
    s.arrRwy = s.arrTrans = 0;
    buildArrivalParts();
    // Moves to what is left to decide for the new arrival: its transition, else its runway, else
    // the arrival itself.
    s.cursor = s.arrTransCount > 0 ? 2 : s.arrRwyCount > 0 ? 1 : 0;
  }
  DrawSelection(true);
  buildRows();
  SelectionMenu();
}

void SelectionCursorKey(uint8_t key) {
  PageState& p = d();
  Selection& s = p.sel;
  if (p.view != V_DEPARTURE && p.view != V_ARRIVAL && p.view != V_APPROACH) return;
  // A pending preview is loaded at once.
  if (s.preview == PREVIEW_PENDING) {
    // DrawSelection(false) below draws the map from the preview plan, which would still hold the
    // former procedure if the load were left to the timer.
    rt::sdlTimerCancel(ProcProc(), SIG_T_PREVIEW);
    PreviewTimer();
  }
  const bool cw = IsLargeCw(key);
  uint8_t c = s.cursor;
  if (p.view == V_DEPARTURE) {
    const bool rwys = s.depRwyCount > 0, trans = s.depTransCount > 0;
    // Clockwise goes runway, departure, transition and round again, skipping empty lists; without
    // transitions it alternates 0, 1, 0. Anticlockwise takes the reverse order, so from the runway
    // it reaches the transition first.
    if (cw) {
      if (c == 0) c = 1;
      else if (c == 1) c = trans ? 2 : rwys ? 0 : 1;
      else c = rwys ? 0 : 1;
    } else {
      if (c == 0) c = trans ? 2 : 1;
      else if (c == 1) c = rwys ? 0 : trans ? 2 : 1;
      else c = 1;
    }
  } else if (p.view == V_ARRIVAL) {
    const bool rwys = s.arrRwyCount > 0, trans = s.arrTransCount > 0;
    // Clockwise goes arrival, runway, transition. Both lower fields can be empty, and then the
    // cursor stays on the arrival.
    if (cw) {
      if (c == 0) c = rwys ? 1 : trans ? 2 : 0;
      else if (c == 1) c = trans ? 2 : 0;
      else c = 0;
    } else {
      if (c == 0) c = trans ? 2 : rwys ? 1 : 0;
      else if (c == 1) c = 0;
      else c = rwys ? 1 : 0;
    }
  } else {
    // With two fields the direction of the knob makes no difference. The transition can be reached
    // only if the approach has any.
    if (c == 1) c = 0;
    else if (s.apprTransCount > 0) c = 1;
  }
  s.cursor = c;
  DrawSelection(false);
}

void SelectionValueKey(uint8_t key) {
  PageState& p = d();
  Selection& s = p.sel;
  const int step = IsSmallCw(key) ? 1 : -1;
  // The index under the cursor and its list's count.
  int8_t* index = nullptr;
  uint8_t count = 0;
  if (p.view == V_DEPARTURE) {
    // The cursor numbers follow the screen, not the storage, so each view maps them to its own
    // index and count here.
    if (s.cursor == 0) index = &s.depRwy, count = s.depRwyCount;
    else if (s.cursor == 1) index = &s.depProc, count = s.depProcCount;
    else index = &s.depTrans, count = s.depTransCount;
  } else if (p.view == V_ARRIVAL) {
    if (s.cursor == 0) index = &s.arrProc, count = s.arrProcCount;
    else if (s.cursor == 1) index = &s.arrRwy, count = s.arrRwyCount;
    else index = &s.arrTrans, count = s.arrTransCount;
  } else if (p.view == V_APPROACH) {
    if (s.cursor == 0) index = &s.apprProc, count = s.apprCount;
    else index = &s.apprTrans, count = s.apprTransCount;
  } else {
    return;
  }
  if (count == 0) return;
  const int next = *index + step;
  // The lists do not wrap: at either end the key is ignored, with no redraw and no new preview.
  if (next < 0 || next >= count) return;
  *index = static_cast<int8_t>(next);
  // A new entry invalidates the lists below it. changeRunway() carries the departure over by name,
  // while a new departure, arrival or approach starts at its first transition; an arrival's runway
  // index is kept if the new list holds it. The lowest fields have nothing to rebuild.
  if (p.view == V_DEPARTURE) {
    if (s.cursor == 0) {
      changeRunway();
    } else if (s.cursor == 1) {
      s.depTrans = 0;
      buildDepartureTransitions();
    }
  } else if (p.view == V_ARRIVAL) {
    if (s.cursor == 0) {
      s.arrTrans = 0;
      buildArrivalParts();
    }
  } else if (s.cursor == 0) {
    s.apprTrans = 0;
    buildApproachTransitions();
  }
  DrawSelection(true);
}

// ---------------------------------------------------------------- the preview

db::ProcData SelectionData() {
  // Resolves the indices through the module's current lists, so these must belong to this view
  // when it is called. A view without a selection gives a default record.
  const Selection& s = sel();
  db::ProcData pd;
  switch (d().view) {
    case V_DEPARTURE:
      db::ProcGetProcData(&pd, db::PROC_DEPARTURE, s.depProc, s.depRwy, s.depTrans, 0);
      break;
    case V_ARRIVAL:
      db::ProcGetProcData(&pd, db::PROC_ARRIVAL, s.arrProc, s.arrRwy, s.arrTrans, 0);
      break;
    case V_APPROACH:
      db::ProcGetProcData(&pd, db::PROC_APPROACH, s.apprProc, 0, s.apprTrans, s.apprType);
      break;
    default:
      break;
  }
  return pd;
}

uint8_t LoadLegs(fp::NavPlan* plan, const db::ProcData& pd) {
  // Cleared first, so that a shorter procedure does not keep legs of the one loaded before. A null
  // plan skips the clearing and is passed on as it is.
  if (plan) std::memset(static_cast<void*>(plan), 0, sizeof *plan);
  switch (pd.kind) {
    case db::PROC_DEPARTURE: return fp::FpLoadDepLegs(plan, pd);
    case db::PROC_ARRIVAL: return fp::FpLoadArrLegs(plan, pd);
    // A kind other than departure or arrival is loaded as an approach. Callers that go on to
    // change the plan take a result of 0 as a failed load.
    default: return fp::FpLoadApprLegs(plan, pd);
  }
}

void PreviewTimer() {
  PageState& p = d();
  Selection& s = p.sel;
  // An expiry that arrives after the preview was cancelled or already loaded finds another state
  // here and is ignored.
  if (s.preview != PREVIEW_PENDING) return;
  if (p.view != V_DEPARTURE && p.view != V_ARRIVAL && p.view != V_APPROACH) {
    s.preview = PREVIEW_NONE;
    return;
  }
  fp::NavPlan& plan = ProcPreviewPlan();
  const db::ProcData pd = SelectionData();
  LoadLegs(&plan, pd);
  // Has to follow the load, since it repairs the starts and ends that the loaded legs lack when
  // they stand alone.
  placePreview(&plan, pd);
  // This state lasts for one DrawSelection() call, which draws the map because of it. Going back
  // to PREVIEW_NONE lets the next change arm the timer again.
  s.preview = PREVIEW_LOADED;
  DrawSelection(true);
  s.preview = PREVIEW_NONE;
}

// Resets the state along with the timer, so an expiry already waiting in the queue is ignored by
// PreviewTimer().
void PreviewCancel() {
  rt::sdlTimerCancel(ProcProc(), SIG_T_PREVIEW);
  sel().preview = PREVIEW_NONE;
}

// Gives 0 unless the cursor is on a transition, and callers then use the airport. For approaches
// index 0 is excluded too, because that entry is "Vectors" and has no fix.
db::DbKey SelectedTransitionFix() {
  const Selection& s = sel();
  switch (d().view) {
    case V_DEPARTURE:
      return s.cursor == 2 && s.depTransCount ? db::GetTransAddr(db::PROC_DEPARTURE, s.depTrans) : 0;
    case V_ARRIVAL:
      return s.cursor == 2 && s.arrTransCount ? db::GetTransAddr(db::PROC_ARRIVAL, s.arrTrans) : 0;
    case V_APPROACH:
    case V_ORIGIN_APPROACH:
      return s.cursor == 1 && s.apprTrans > 0 && s.apprTrans < s.apprTransCount
                 ? db::GetTransAddr(db::PROC_APPROACH, s.apprTrans)
                 : 0;
    default:
      return 0;
  }
}

// ---------------------------------------------------------------- the other views

void DrawOriginApproach() {
  PageState& p = d();
  gfx::CtxClear(p.ctx, kBackground);
  gfx::TextStyle head = p.text;
  head.colour = kHeadColour;
  head.flags = gfx::TS_CENTRE_X;
  int y = 5;
  gfx::DrawString(p.ctx, 80, y, "Origin Approach", &head);
  y += p.textHeight + 2;
  gfx::TextStyle none = p.text;
  none.colour = kNoneColour;
  none.flags = gfx::TS_CENTRE_X;
  const db::WptRec& origin = p.summary.origin;
  // Shared by two cases: a plan without an origin, and an origin whose airport has no approaches.
  auto noApproaches = [&](int at) {
    gfx::DrawString(p.ctx, 80, at, "No approaches", &none);
    gfx::DrawString(p.ctx, 80, at + p.textHeight + 2, "available for origin", &none);
  };
  if (origin.key == 0) {
    noApproaches(y);
  } else {
    char ident[8], text[16];
    identOf(origin, ident);
    std::snprintf(text, sizeof text, "for %s", ident);
    gfx::DrawString(p.ctx, 80, y, text, &head);
    // Leaves one blank line below the heading: with a text height of 12 the lines are at 5 and 19
    // and the procedure at 47.
    y += 2 * (p.textHeight + 2);
    if (p.available & AV_ORIGIN_APPROACHES) {
      gfx::TextStyle plain = p.text;
      plain.colour = kPlainColour;
      char name[48] = "none specified";
      // The buffer already holds the fallback text for the case of no stored approach. It is
      // written again after a failed look-up, whose effect on the buffer is not relied on.
      if (p.summary.originApproach.airportKey && !db::GetProcName(p.summary.originApproach, name))
        std::snprintf(name, sizeof name, "none specified");
      gfx::DrawString(p.ctx, 5, y, name, &plain);
    } else {
      noApproaches(y);
    }
  }
  SubTitle(kTitles[V_ORIGIN_APPROACH]);
  otherSoftKeys();
  gfx::CtxSwap(p.ctx);
}

void DrawAlternate() {
  PageState& p = d();
  gfx::CtxClear(p.ctx, kBackground);
  gfx::TextStyle head = p.text;
  head.colour = kHeadColour;
  head.flags = gfx::TS_CENTRE_X;
  gfx::DrawString(p.ctx, 80, 5, "Alternate", &head);
  if (p.summary.alternate.key) {
    db::ProcDrawAlternate(p.ctx, p.summary.alternate);
  } else {
    gfx::TextStyle plain = p.text;
    plain.colour = kPlainColour;
    gfx::DrawString(p.ctx, 5, 5 + 2 * (p.textHeight + 2), "none specified", &plain);
  }
  SubTitle(kTitles[V_ALTERNATE]);
  otherSoftKeys();
  gfx::CtxSwap(p.ctx);
}

void DrawAlternateEntry() {
  PageState& p = d();
  // The entry draws itself first, and the heading and rule are added before the swap. With a small
  // font height of 10 the rule lies at 5 + 10 + 5 = 20.
  ui::EnterWptDraw();
  gfx::TextStyle head = p.small;
  head.colour = kHeadColour;
  gfx::DrawString(p.ctx, 5, 5, "Alternate", &head);
  const int y = 5 + p.smallHeight + 5;
  gfx::DrawLine(p.ctx, 5, y, 210, y, p.rule);
  SubTitle(kTitles[V_ALTERNATE_ENTRY]);
  gfx::CtxSwap(p.ctx);
}

}  // namespace procpage
}  // namespace planning
