// The RAIM prediction view of the information page in the whole unit. As the unit runs, the
// simulator has shut the GPS receiver link down, so a request cannot go out: ENTER leaves the view
// asking "Compute RAIM?" and the view goes on working. With the link started again (as in a unit
// that is not a simulator) ENTER sends the receiver the "Cl" request, checked byte for byte
// against a frame put together here from the waypoint, the arrival time and the alert limit.
#include <gtest/gtest.h>

#include <filesystem>

#include <string>

#include "database/records.h"
#include "driver/sim_driver.h"
#include "driver/text_finder.h"
#include "navigation/gps_link.h"
#include "pages/p_info.h"
#include "runtime/cdts.h"
#include "runtime/sdl.h"
#include "support/needs.h"
#include "support/plan_builder.h"
#include "support/pty_device.h"
#include "support/test_output.h"
#include "ui/p_ui_mai.h"

namespace {

using testsupport::PtyDevice;

class RaimPrediction : public ::testing::Test {
 protected:
  static sim::SimOptions options(PtyDevice* receiver) {
    sim::SimOptions o;
    o.registerDevices = [receiver] { receiver->registerDriver(); };
    return o;
  }
  void SetUp() override {
    if (!std::filesystem::exists(NAVSIM_SAMPLE_DATABASE)) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
    ASSERT_TRUE(sim::passStartUp(d)) << "start-up did not end on a page without a pop-up: "
                                   << sim::describeScreenTexts(d.frame());
  }
  void TearDown() override { receiver.stop(); }
  template <typename F>
  void exclusive(F f) {
    d.firmware().scheduler().runExclusive(f);
  }
  void keys(std::initializer_list<const char*> names) {
    for (const char* k : names) {
      d.key(k);
      d.wait(400);
    }
  }
  // What the procedures page does for an approach airport: the waypoint, its estimated arrival,
  // then the request for the information page; then the RAIM soft key.
  void openRaimFor(const db::WptRec& w, const rt::RtcDateTime& eta) {
    exclusive([&] {
      uint8_t* s = rt::g2s_alloc(35);
      db::WptRecPack(w, s + 10);
      rt::wrU32(s, 31, 0);
      rt::g2s_output(pages::IFS_WAYPOINT, rt::kNrstProcess, rt::kInfoProcess, s);
      uint8_t* e = rt::g2s_alloc(18);
      e[10] = eta.hour;
      e[11] = eta.minute;
      e[12] = eta.second;
      e[13] = eta.day;
      e[14] = eta.month;
      rt::wrU16(e, 15, eta.year);
      e[17] = 0;
      rt::g2s_output(pages::IFS_ETA, rt::kNrstProcess, rt::kInfoProcess, e);
      rt::g2s_send_u8(ui::UIM_PAGE_REQUEST, rt::kNrstProcess, rt::kUiMainProcess, 14);
    });
    d.wait(500);
    keys({"SOFT2"});
  }
  db::WptRec geneva() {
    db::WptRec w;
    exclusive([&] { w = testsupport::FindWaypoint("LSGG"); });
    return w;
  }
  bool shows(const char* text) { return sim::textOnScreen(d.frame(), text); }

  PtyDevice receiver{"InternalGPS_Hi"};
  sim::SimDriver d{options(&receiver)};
  const rt::RtcDateTime eta{14, 30, 0, 15, 3, 2026, 0};
};

TEST_F(RaimPrediction, WithoutAReceiverLinkNothingIsComputingAndTheViewGoesOn) {
  bool shutDown = false;
  exclusive([&] { shutDown = nav::GpsLinkState().shutDown; });
  ASSERT_TRUE(shutDown) << "the simulator stops the receiver link";
  openRaimFor(geneva(), eta);
  ASSERT_TRUE(shows("RAIM PREDICTION")) << sim::describeScreenTexts(d.frame());
  EXPECT_TRUE(shows("APPROACH"));
  EXPECT_TRUE(shows("Compute RAIM?"));
  keys({"ENT"});
  d.wait(30'000);
  EXPECT_FALSE(shows("Computing...")) << "no request went out, none is being computed";
  EXPECT_TRUE(shows("Compute RAIM?")) << sim::describeScreenTexts(d.frame());
  EXPECT_TRUE(receiver.drain().empty());
  d.screenshot(testsupport::TestOutputDir("raim") / "raim_no_link.png");
  // The fields still edit: the minute, one step up with the knob (150).
  keys({"CRSR", "SMALL_CW"});
  EXPECT_TRUE(shows("31")) << sim::describeScreenTexts(d.frame());
  // BACK to the page's own view.
  keys({"SOFT1"});
  EXPECT_FALSE(shows("RAIM PREDICTION"));
  EXPECT_TRUE(shows("LSGG")) << sim::describeScreenTexts(d.frame());
}

TEST_F(RaimPrediction, WithTheLinkUpEnterSendsTheRequestToTheReceiver) {
  // The link as in a unit that is not a simulator: started, its port open (its tasks, which only
  // receive, have no thread in this unit).
  exclusive([] {
    nav::GpsReset();
    nav::GpsInit();
  });
  const db::WptRec w = geneva();
  ASSERT_NE(w.key, 0u);
  openRaimFor(w, eta);
  ASSERT_TRUE(shows("RAIM PREDICTION"));
  receiver.drain();
  keys({"ENT"});

  // The request, fields most significant byte first: 1, month, day, year, hour, minute, three
  // zero bytes, latitude and longitude in milliarcseconds, the approach alert limit 1111 m, 50,
  // and the altitude (1410 ft elevation + 1340 ft) x 0.3048 = 838.2 -> 838 m.
  auto mas = [](db::Semicircles s) {
    return static_cast<uint32_t>(static_cast<int32_t>(s * (180.0 / 2147483648.0) * 3600000.0));
  };
  std::string payload{'\x01', '\x03', '\x0F', '\x07', '\xEA', '\x0E', '\x1E', '\0', '\0', '\0'};
  for (uint32_t v : {mas(w.lat), mas(w.lon)})
    for (int shift = 24; shift >= 0; shift -= 8) payload += static_cast<char>(v >> shift);
  payload += std::string{'\x04', '\x57', '\x00', '\x32', '\x03', '\x46'};
  ASSERT_EQ(payload.size(), 24u);
  char sum = 'C' ^ 'l';
  for (char c : payload) sum ^= c;
  const std::string expected = "@@Cl" + payload + sum + "\r\n";
  EXPECT_EQ(receiver.receive(expected.size()), expected);
  EXPECT_TRUE(shows("Computing...")) << sim::describeScreenTexts(d.frame());
  d.screenshot(testsupport::TestOutputDir("raim") / "raim_request_sent.png");
}

}  // namespace
