// The flight plan page's plan view over the sample database: the Active and the Remote plan as
// the pilot sees them (identifiers, distances against a geodesic computed here, times, the active
// leg, the From/To/Next line), its keys and soft keys, the periodic refresh and the hand-off of a
// row to the Direct-To and information pages.
#include "planning/direct_page.h"
#include "planning/plan_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "flightplan/fp_page_fixture.h"
#include "planning/plan_list_draw.h"
#include "plan_screen.h"
#include "runtime/ctime.h"
#include "runtime/process_ids.h"
#include "ui/p_key.h"

namespace {

using planning::PlanViewAction;
using planning::PlanViewState;

// Distance in nautical miles on the WGS-84 ellipsoid (Vincenty's inverse formula), degrees in.
double vincentyNm(double lat1, double lon1, double lat2, double lon2) {
  const double a = 6378137.0, f = 1 / 298.257223563, b = a * (1 - f);
  const double rad = M_PI / 180;
  const double L = (lon2 - lon1) * rad;
  const double U1 = std::atan((1 - f) * std::tan(lat1 * rad)), U2 = std::atan((1 - f) * std::tan(lat2 * rad));
  const double sinU1 = std::sin(U1), cosU1 = std::cos(U1), sinU2 = std::sin(U2), cosU2 = std::cos(U2);
  double lambda = L, sinSigma = 0, cosSigma = 0, sigma = 0, cos2Alpha = 0, cos2SigmaM = 0;
  for (int i = 0; i < 100; ++i) {
    const double sinL = std::sin(lambda), cosL = std::cos(lambda);
    sinSigma = std::sqrt(std::pow(cosU2 * sinL, 2) + std::pow(cosU1 * sinU2 - sinU1 * cosU2 * cosL, 2));
    cosSigma = sinU1 * sinU2 + cosU1 * cosU2 * cosL;
    sigma = std::atan2(sinSigma, cosSigma);
    const double sinAlpha = cosU1 * cosU2 * sinL / sinSigma;
    cos2Alpha = 1 - sinAlpha * sinAlpha;
    cos2SigmaM = cosSigma - 2 * sinU1 * sinU2 / cos2Alpha;
    const double C = f / 16 * cos2Alpha * (4 + f * (4 - 3 * cos2Alpha));
    const double prev = lambda;
    lambda = L + (1 - C) * f * sinAlpha *
                     (sigma + C * sinSigma * (cos2SigmaM + C * cosSigma * (-1 + 2 * cos2SigmaM * cos2SigmaM)));
    if (std::fabs(lambda - prev) < 1e-12) break;
  }
  const double u2 = cos2Alpha * (a * a - b * b) / (b * b);
  const double A = 1 + u2 / 16384 * (4096 + u2 * (-768 + u2 * (320 - 175 * u2)));
  const double B = u2 / 1024 * (256 + u2 * (-128 + u2 * (74 - 47 * u2)));
  const double dSigma =
      B * sinSigma *
      (cos2SigmaM + B / 4 *
                        (cosSigma * (-1 + 2 * cos2SigmaM * cos2SigmaM) -
                         B / 6 * cos2SigmaM * (-3 + 4 * sinSigma * sinSigma) * (-3 + 4 * cos2SigmaM * cos2SigmaM)));
  return b * A * (sigma - dSigma) / 1852.0;
}

double degrees(db::Semicircles s) { return s * (180.0 / 2147483648.0); }
double nmBetween(const db::WptRec& a, const db::WptRec& b) {
  return vincentyNm(degrees(a.lat), degrees(a.lon), degrees(b.lat), degrees(b.lon));
}

// The clock chip of these tests: 2025-12-31 23:50:40, valid.
void chipAtNewYear(uint8_t* image) {
  std::memset(image, 0, 14);
  image[0] = 0x40;
  image[2] = 0x50;
  image[4] = 0x23;
  image[7] = 0x31;
  image[8] = 0x12;
  image[9] = 0x25;
  image[rt::kRtcStatusRegister] = rt::kRtcTimeValid;
}

int fontHeight(int font) {
  gfx::TextStyle s;
  s.font = static_cast<uint8_t>(font);
  return gfx::FontHeight(&s);
}

struct SoftKey {
  int slot, key, flag;
  std::string label;
};

class PlanView : public fptest::FpPageFixture {
 protected:
  void services() override {
    FpPageFixture::services();
    for (rt::ProcessId p : {rt::kKeyProcess, rt::kInfoProcess, rt::kDirectProcess})
      openQueue(p, 200);
  }
  void SetUp() override {
    FpPageFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    rt::setRtcRegisterReader(chipAtNewYear);
    v.ctx = &screen.ctx;
    v.self = rt::kPlanProcess;
    lszh = wpt("LSZH", db::WPT_AIRPORT);
    lsgg = wpt("LSGG", db::WPT_AIRPORT);
    zue = wpt("ZUE", db::WPT_VOR);
    hoc = wpt("HOC", db::WPT_VOR);
    tra = wpt("TRA", db::WPT_VOR);
  }
  void TearDown() override {
    rt::setRtcRegisterReader(nullptr);
    FpPageFixture::TearDown();
  }

  static std::vector<SoftKey> softKeys() {
    std::vector<SoftKey> keys;
    fptest::takeSignals(rt::kKeyProcess, [&](const uint8_t* s) {
      EXPECT_EQ(rt::sigNumber(s), ui::SIG_SOFT_KEY_REQUEST);
      EXPECT_EQ(rt::g2s_size(s), 55u);
      keys.push_back({s[10], s[11], s[12], reinterpret_cast<const char*>(s + 13)});
    });
    return keys;
  }
  // The signals a page received, as copies.
  static std::vector<std::vector<uint8_t>> signalsTo(rt::ProcessId p) {
    std::vector<std::vector<uint8_t>> out;
    fptest::takeSignals(p, [&](const uint8_t* s) { out.emplace_back(s, s + rt::g2s_size(s)); });
    return out;
  }
  void expectShown(const std::string& text) const {
    EXPECT_TRUE(screen.find(text, true).has_value()) << text << ": " << screen.texts(true);
  }
  // TEXT in the shown picture with the top of its cell at y.
  std::optional<sim::TextHit> findAt(const std::string& text, int y) const {
    rt::Frame f = screen.frame(true);
    const int h = fontHeight(8);
    std::fill(f.begin(), f.begin() + y * rt::kScreenWidth, 0);
    std::fill(f.begin() + (y + h) * rt::kScreenWidth, f.end(), 0);
    const auto hit = sim::findText(f, text);
    return hit && hit->y == y ? hit : std::nullopt;
  }
  // A distance near `nm` (as the list writes it: tenths below 100, else whole miles) drawn
  // right-aligned at the distance column at y.
  void expectDistance(double nm, int y) const {
    SCOPED_TRACE(nm);
    for (double d : {nm, nm - 0.05, nm + 0.05}) {
      char t[16];
      if (d < 100)
        std::snprintf(t, sizeof t, "%.1f", d);
      else
        std::snprintf(t, sizeof t, "%d", static_cast<int>(d + 0.5));
      const auto hit = findAt(t, y);
      if (hit && hit->x + hit->width == planning::kColumnRight) return;
    }
    ADD_FAILURE() << "no distance near " << nm << " at y " << y << ": " << screen.texts(true);
  }
  // One of the minutes near `minutes` drawn right-aligned at the time column at y.
  void expectTime(double minutes, int y) const {
    SCOPED_TRACE(minutes);
    const int near = static_cast<int>(std::lround(minutes));
    for (int m : {near, near - 1, near + 1}) {
      char t[16];
      std::snprintf(t, sizeof t, "%02d:%02d", (m / 60) % 100, m % 60);
      const auto hit = findAt(t, y);
      if (hit && hit->x + hit->width == planning::kTimeRight) return;
    }
    ADD_FAILURE() << "no time near " << minutes << " min at y " << y << ": " << screen.texts(true);
  }
  // TEXT in the shown picture below y.
  std::optional<sim::TextHit> findBelow(const std::string& text, int y) const {
    rt::Frame f = screen.frame(true);
    std::fill(f.begin(), f.begin() + y * rt::kScreenWidth, 0);
    return sim::findText(f, text);
  }
  std::string selectedFix() const { return v.rows.rows[v.rows.selected].fix1; }
  int rowOf(const char* fix1) const {
    for (int i = 0; i < v.rows.count; ++i)
      if (std::strcmp(v.rows.rows[i].fix1, fix1) == 0) return i;
    return -1;
  }

  plantest::PlanScreen screen;
  PlanViewState v;
  db::WptRec lszh, lsgg, zue, hoc, tra;
};

TEST_F(PlanView, TheActivePlanShowsItsLegsWithDistancesTimesAndTheActiveLeg) {
  ASSERT_EQ(plan(lszh, {zue, hoc}, &lsgg), fp::FP_EXPAND_OK);
  const uint8_t hocLeg = act->rec->next[act->rec->next[fp::UI_ORIGIN]];
  ASSERT_EQ(fp::FpActivateLeg(hocLeg, 0, act->nav().revision()), hocLeg);
  publish(120.0f);
  std::strcpy(v.fromToNext.from, "ZUE");
  std::strcpy(v.fromToNext.middle, "\x92");
  std::strcpy(v.fromToNext.to, "HOC");

  ASSERT_TRUE(planning::PlanViewOpen(&v, fp::FP_ACT));
  screen.writePng("plan_view_active.png", true);
  expectShown("Active");
  expectShown("DIST");
  expectShown("ETE");
  expectShown("LSZH|LSGG");
  // Rows: heading, origin, ZUE, HOC (active), LSGG; the active leg selected.
  ASSERT_EQ(v.rows.count, 5);
  EXPECT_EQ(selectedFix(), "HOC");
  const int H2 = fontHeight(2), H1 = fontHeight(1), H8 = fontHeight(8);
  const int zueTop = 24 + 2 * H2, hocTop = zueTop + H2 + H1, lsggTop = hocTop + H8 + H1;
  // Before the active leg nothing is to go; from it on, each leg at 120 kt.
  const double zueHoc = nmBetween(zue, hoc), hocLsgg = nmBetween(hoc, lsgg);
  expectDistance(nmBetween(lszh, zue), zueTop);
  expectDistance(zueHoc, hocTop);
  expectDistance(hocLsgg, lsggTop);
  expectDistance(zueHoc, hocTop + H8);             // to go at HOC
  expectDistance(zueHoc + hocLsgg, lsggTop + H2);  // to go at LSGG
  // Times at 120 kt: the leg's and the total at LSGG.
  expectTime(hocLsgg / 120.0 * 60.0, lsggTop);
  expectTime((zueHoc + hocLsgg) / 120.0 * 60.0, lsggTop + H2);
  const auto zueRow = screen.find("ZUE", true);
  ASSERT_TRUE(zueRow.has_value());
  EXPECT_EQ(zueRow->y, zueTop + H2);
  EXPECT_EQ(screen.find("HOC", true)->colour, planning::kSelectedColour);
  // The active leg's arrow at HOC, bracketed from ZUE.
  EXPECT_TRUE(screen.glyphAt(97, hocTop + H8 + H1 - 18, '{', 2, planning::kMarkColour, true));
  // The From/To/Next line under the list.
  const int ftnTop = 214 - fontHeight(5);
  EXPECT_EQ(screen.at(10, ftnTop, true), 39);  // its rule
  const auto from = findBelow("ZUE", ftnTop);
  const auto to = findBelow("HOC", ftnTop);
  ASSERT_TRUE(from && to) << screen.texts(true);
  EXPECT_EQ(from->x, 2);
  EXPECT_EQ(from->y, 199);
  EXPECT_TRUE(from->narrow);
  EXPECT_EQ(to->x + to->width / 2, 110);
  EXPECT_EQ(to->colour, 15);

  const std::vector<SoftKey> keys = softKeys();
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_EQ(keys[0].key, ui::KEY_BACK);
  EXPECT_EQ(keys[0].label, "BACK");
  EXPECT_EQ(keys[1].key, ui::KEY_EDIT);
  EXPECT_EQ(keys[1].label, "EDIT");
  EXPECT_EQ(keys[2].key, ui::KEY_XPND);
  EXPECT_EQ(keys[2].flag, 0);
  EXPECT_EQ(keys[3].key, ui::KEY_NONE);
  EXPECT_EQ(keys[3].flag, 3);

  EXPECT_EQ(planning::PlanViewKey(&v, ui::KEY_BACK), PlanViewAction::Back);
  EXPECT_EQ(planning::PlanViewKey(&v, ui::KEY_EDIT), PlanViewAction::Edit);
  EXPECT_EQ(planning::PlanViewKey(&v, ui::KEY_EXEC), PlanViewAction::None);
}

TEST_F(PlanView, TheRemotePlanHasNoTimesAndOffersExec) {
  ASSERT_EQ(plan(lszh, {zue}, &lsgg, &fp::FpSlot(fp::FP_REM)), fp::FP_EXPAND_OK);
  publish(120.0f);
  v.xlinkOn = 1;
  ASSERT_TRUE(planning::PlanViewOpen(&v, fp::FP_REM));
  expectShown("Remote");
  expectShown("ZUE");
  EXPECT_FALSE(screen.find("ETE", true).has_value());
  EXPECT_FALSE(screen.find("--:--", true).has_value());
  const std::vector<SoftKey> keys = softKeys();
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_EQ(keys[1].key, ui::KEY_EXEC);
  EXPECT_EQ(keys[1].label, "EXEC");
  EXPECT_EQ(planning::PlanViewKey(&v, ui::KEY_EXEC), PlanViewAction::Exec);
  EXPECT_EQ(planning::PlanViewKey(&v, ui::KEY_EDIT), PlanViewAction::None);

  // Direct-To from the Remote plan hands over the row's waypoint, not a leg of another plan.
  v.rows.selected = static_cast<uint8_t>(rowOf("ZUE"));
  planning::PlanViewToDirect(v);
  const auto sent = signalsTo(rt::kDirectProcess);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(rt::sigNumber(sent[0].data()), rt::DTS_WAYPOINT);
  ASSERT_EQ(sent[0].size(), 35u);
  const db::WptRec w = db::WptRecUnpack(sent[0].data() + 10);
  EXPECT_EQ(w.key, zue.key);
  EXPECT_STREQ(w.ident, zue.ident);

  // The Active plan's title says when it is cross-linked; other sources are refused.
  ASSERT_EQ(plan(lszh, {zue}, &lsgg), fp::FP_EXPAND_OK);
  ASSERT_TRUE(planning::PlanViewOpen(&v, fp::FP_ACT));
  expectShown("Active");
  const auto linked = screen.find("(linked)", true);
  ASSERT_TRUE(linked.has_value()) << screen.texts(true);
  EXPECT_EQ(linked->colour, 11);  // the colour of ";4"
  const int traces = rt::dbgTraceCount();
  EXPECT_FALSE(planning::PlanViewOpen(&v, fp::FP_MOD));
  EXPECT_EQ(rt::dbgTraceCount(), traces + 1);
}

TEST_F(PlanView, TheKnobMovesTheSelectionAndXpndListsAirwayLegsKeepingIt) {
  ASSERT_EQ(plan(lszh, {tra}, &lsgg), fp::FP_EXPAND_OK);
  fp::FpAirwayRequest q;
  std::strcpy(q.name, "G60");
  q.entry = tra.key;
  q.exit = zue.key;
  ASSERT_EQ(fp::FpLoadAirwayLegs(nullptr, q), 1);
  ASSERT_NE(fp::InsertAirway(fp::FP_ACT, act->rec->next[fp::UI_ORIGIN]), fp::kNoLeg);
  ASSERT_TRUE(planning::PlanViewOpen(&v, fp::FP_ACT));
  softKeys();
  // Folded: the airway is one heading row.
  const int heading = rowOf("G60");
  ASSERT_GE(heading, 0);
  EXPECT_EQ(v.rows.selected, 0);  // no active leg: the plan's heading
  for (int i = 0; i < heading; ++i) planning::PlanViewKey(&v, ui::KEY_LARGE_CW);
  EXPECT_EQ(v.rows.selected, heading);
  expectShown("G60");
  EXPECT_EQ(screen.find("G60", true)->colour, planning::kSelectedColour);
  EXPECT_EQ(softKeys().size(), 4u * heading);
  // Up stops at the first row, down at the last.
  for (int i = 0; i < 40; ++i) planning::PlanViewKey(&v, ui::KEY_LARGE_CCW5);
  EXPECT_EQ(v.rows.selected, 0);
  for (int i = 0; i < 40; ++i) planning::PlanViewKey(&v, ui::KEY_LARGE_CW5);
  EXPECT_EQ(v.rows.selected, v.rows.count - 1);
  softKeys();

  // XPND lists the airway's legs under a one-line title; the selected leg stays selected.
  const std::string last = selectedFix();
  EXPECT_EQ(planning::PlanViewKey(&v, ui::KEY_XPND), PlanViewAction::None);
  EXPECT_EQ(v.compact, 1u);
  EXPECT_EQ(selectedFix(), last);
  const std::vector<SoftKey> keys = softKeys();
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_EQ(keys[2].flag, 1);
  // A leg inside the airway, folded again: its heading row is selected.
  const int exitRow = rowOf("ZUE");
  ASSERT_GT(exitRow, rowOf("G60"));
  v.rows.selected = static_cast<uint8_t>(exitRow);
  planning::PlanViewKey(&v, ui::KEY_XPND);
  EXPECT_EQ(v.compact, 0u);
  EXPECT_EQ(selectedFix(), "G60");
  EXPECT_EQ(softKeys()[2].flag, 0);
  // Listed in full from the top: the airway's title, its legs.
  planning::PlanViewKey(&v, ui::KEY_XPND);
  for (int i = 0; i < 40; ++i) planning::PlanViewKey(&v, ui::KEY_LARGE_CCW);
  expectShown("G60|ZUE :");
  screen.writePng("plan_view_airway.png", true);
}

TEST_F(PlanView, TheRefreshFollowsTheActiveLegWhenTheSelectionWasOnIt) {
  ASSERT_EQ(plan(lszh, {zue, hoc}, &lsgg), fp::FP_EXPAND_OK);
  const uint8_t zueLeg = act->rec->next[fp::UI_ORIGIN];
  const uint8_t hocLeg = act->rec->next[zueLeg];
  ASSERT_EQ(fp::FpActivateLeg(zueLeg, 0, act->nav().revision()), zueLeg);
  ASSERT_TRUE(planning::PlanViewOpen(&v, fp::FP_ACT));
  EXPECT_EQ(selectedFix(), "ZUE");
  ASSERT_EQ(fp::FpActivateLeg(hocLeg, 0, act->nav().revision()), hocLeg);
  planning::PlanViewRefresh(&v);
  EXPECT_EQ(selectedFix(), "HOC");
  EXPECT_EQ(screen.find("HOC", true)->colour, planning::kSelectedColour);
  // Moved away from the active leg, the selection stays where the pilot put it.
  planning::PlanViewKey(&v, ui::KEY_LARGE_CW);
  EXPECT_EQ(selectedFix(), "LSGG");
  ASSERT_EQ(fp::FpActivateLeg(zueLeg, 0, act->nav().revision()), zueLeg);
  planning::PlanViewRefresh(&v);
  EXPECT_EQ(selectedFix(), "LSGG");
  EXPECT_EQ(softKeys().size(), 16u);  // opened, knob, two refreshes
}

TEST_F(PlanView, ARowIsHandedToTheDirectToAndInformationPages) {
  ASSERT_EQ(plan(lszh, {zue}, &lsgg), fp::FP_EXPAND_OK);
  ASSERT_EQ(fp::FpLoadApprLegs(nullptr, proc(db::PROC_APPROACH, "LSGG", "ILS 05", "", "BELKA")), 1);
  ASSERT_NE(fp::InsertApproach(fp::FP_ACT), fp::kNoLeg);
  const uint8_t zueLeg = act->rec->next[fp::UI_ORIGIN];
  ASSERT_EQ(fp::FpActivateLeg(zueLeg, 0, act->nav().revision()), zueLeg);
  publish(120.0f);
  v.compact = 1;
  ASSERT_TRUE(planning::PlanViewOpen(&v, fp::FP_ACT));

  // Direct-To a leg of the Active plan: its UI leg and link word.
  v.rows.selected = static_cast<uint8_t>(rowOf("ZUE"));
  planning::PlanViewToDirect(v);
  auto sent = signalsTo(rt::kDirectProcess);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(rt::sigNumber(sent[0].data()), planning::DTS_LEG);
  ASSERT_EQ(sent[0].size(), 15u);
  EXPECT_EQ(sent[0][10], zueLeg);
  EXPECT_EQ(rt::rdU32(sent[0].data(), 11), 0u);

  // To the information page: the waypoint, when the aircraft gets there, and nothing more off
  // the approach.
  planning::PlanViewToInfo(v);
  sent = signalsTo(rt::kInfoProcess);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(rt::sigNumber(sent[0].data()), rt::IFS_WAYPOINT);
  EXPECT_EQ(db::WptRecUnpack(sent[0].data() + 10).key, zue.key);
  EXPECT_EQ(rt::rdU32(sent[0].data(), 31), 0u);
  ASSERT_EQ(rt::sigNumber(sent[1].data()), rt::IFS_ETA);
  ASSERT_EQ(sent[1].size(), 18u);
  // 23:50:40 on 31 December 2025 and the row's time to go.
  const uint32_t total = v.rows.rows[v.rows.selected].total;
  ASSERT_GT(total, 0u);
  const uint32_t at = 23 * 3600 + 50 * 60 + 40 + total;
  const uint8_t* eta = sent[1].data() + 10;
  EXPECT_EQ(eta[0], (at / 3600) % 24);
  EXPECT_EQ(eta[1], (at / 60) % 60);
  EXPECT_EQ(eta[2], at % 60);
  const bool nextDay = at >= 24 * 3600;
  EXPECT_EQ(eta[3], nextDay ? 1 : 31);
  EXPECT_EQ(eta[4], nextDay ? 1 : 12);
  EXPECT_EQ(rt::rdU16(eta, 5), nextDay ? 2026 : 2025);

  // A fix of the approach also names the destination airport.
  const int belka = rowOf("BELKA");
  ASSERT_GE(belka, 0);
  v.rows.selected = static_cast<uint8_t>(belka);
  planning::PlanViewToInfo(v);
  sent = signalsTo(rt::kInfoProcess);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(rt::sigNumber(sent[2].data()), rt::IFS_APPR_AIRPORT);
  ASSERT_EQ(sent[2].size(), 14u);
  EXPECT_EQ(rt::rdU32(sent[2].data(), 10), fp::FpDestKey(fp::FP_ACT));
  EXPECT_NE(fp::FpDestKey(fp::FP_ACT), 0u);
  // Far out, at most 100 hours are added: 23:50:40 plus 100 h is 03:50:40 five days on.
  v.rows.rows[v.rows.selected].total = 4000000;
  planning::PlanEtaToInfo(v);
  sent = signalsTo(rt::kInfoProcess);
  ASSERT_EQ(sent.size(), 1u);
  const uint8_t* far = sent[0].data() + 10;
  EXPECT_EQ(far[0], 3);
  EXPECT_EQ(far[1], 50);
  EXPECT_EQ(far[2], 40);
  EXPECT_EQ(far[3], 5);
  EXPECT_EQ(far[4], 1);
  EXPECT_EQ(rt::rdU16(far, 5), 2026);
  screen.writePng("plan_view_approach.png", true);
}

}  // namespace
