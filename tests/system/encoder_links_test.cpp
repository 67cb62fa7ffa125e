// The altitude encoder on "ALTENC" and the carbon-monoxide detector on "COG" with peers on
// pseudo-terminals. The test gives their receive tasks the thread the unit does not.
#include <gtest/gtest.h>

#include <string>

#include "driver/sim_driver.h"
#include "radios/aeroco_link.h"
#include "radios/altenc_link.h"
#include "runtime/sdl.h"
#include "support/pty_device.h"
#include "support/signal_recorder.h"
#include "ui/p_msg.h"

namespace {

using sim::SimDriver;
using testsupport::PtyDevice;

// Runs the whole unit with two pseudo-terminals in place of its serial devices and checks what it
// makes of their sentences. Each test sends bytes through peer, which lets the unit settle, then
// copies published fields out inside unit. Signals recorded along the way show which messages were
// posted.
class EncoderLinks : public ::testing::Test {
 protected:
  EncoderLinks() : d(options()) { d.wait(3000); }
  ~EncoderLinks() override {
    altenc.stop();
    cog.stop();
  }
  sim::SimOptions options() {
    sim::SimOptions o;
    o.registerDevices = [this] {
      altenc.registerDriver();
      cog.registerDriver();
    };
    o.deviceTasks = {"ALTENC_RX_TASK", "AEROCO"};
    return o;
  }
  // A failed ASSERT leaves this helper only; the calling test goes on.
  void peer(PtyDevice& device, const std::string& bytes) {
    ASSERT_TRUE(device.send(bytes)) << device.name();
    d.settle();
  }
  template <class F>
  void unit(F fn) {
    d.firmware().scheduler().runExclusive(fn);
  }
  // One character per post for the slot, in recorded order: a nonzero payload[2] gives "+", zero
  // gives "-".
  std::string posts(int slot) const {
    std::string out;
    for (const auto& s : rec.sent(rt::MSG_SIG_POST))
      if (s.payload[0] == slot) out += s.payload[2] ? "+" : "-";
    return out;
  }

  // The devices stand before d because options(), called while d is built, hands out a lambda that
  // uses them.
  PtyDevice altenc{"ALTENC"}, cog{"COG"};
  SimDriver d;
  testsupport::SignalRecorder rec;
};

// '#' + "AL +01500T+00" sums to 0x2D0; '#' + "AL +50001T+00" to 0x2D0 as well.
TEST_F(EncoderLinks, TheEncodersAltitudeIsPublished) {
  peer(altenc, "#AL +01500T+00D0\r");
  uint32_t valid = 0;
  float feet = 0;
  unit([&] {
    valid = rt::rdU32(radio::AltEncPublished().b, radio::AltEncData::kValid);
    feet = rt::rdF32(radio::AltEncPublished().b, radio::AltEncData::kFeet);
  });
  EXPECT_EQ(valid, 1u);
  EXPECT_FLOAT_EQ(feet, 1500.0f);
  // The digits add up as before, so D0 still matches and the altitude itself clears the valid
  // flag.
  peer(altenc, "#AL +50001T+00D0\r");
  unit([&] { valid = rt::rdU32(radio::AltEncPublished().b, radio::AltEncData::kValid); });
  EXPECT_EQ(valid, 0u);
  EXPECT_EQ(posts(19), "+");
}

TEST_F(EncoderLinks, TheDetectorsAlarmIsPostedAndSilenceIsAFault) {
  peer(cog, "$PCOGxyzCOa01123\r\n");
  uint32_t status = 0;
  unit([&] { status = rt::rdU32(radio::AeroCoPublished().b, radio::AeroCoData::kStatus); });
  EXPECT_EQ(status, 4u | (123u << 4));
  EXPECT_EQ(posts(58), "+");
  d.wait(2500);  // no byte for 2 s
  unit([&] { status = rt::rdU32(radio::AeroCoPublished().b, radio::AeroCoData::kStatus); });
  // Silence only adds bit 0: 1972 becomes 1973, and the last reading, 123, stays from bit 4 up.
  EXPECT_EQ(status, 1u | 4u | (123u << 4));
}

}  // namespace
