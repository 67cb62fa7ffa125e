// Library plans the pilots of two linked units store in the same place at once, with the second
// unit played by the test on a pseudo-terminal, in the order where the other unit had the whole of
// this unit's plan before its own last chunk went out: it answered this unit's last chunk first.
// The other unit then keeps its plan at the place and sends this unit's back from its highest free
// place, so this unit takes the other's plan at the place, whether the answer is read on its own or
// in one read with the other's last chunk, and whichever serial number is the higher. Both units
// end holding both plans at the same places.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "avionics/hrzcom_driver.h"
#include "avionics/p_hrzcom.h"
#include "driver/sim_driver.h"
#include "flightplan/fp.h"
#include "plan_drive.h"
#include "runtime/crc32.h"
#include "runtime/e2prom.h"
#include "runtime/port/profile.h"
#include "runtime/process_ids.h"
#include "runtime/sdl.h"
#include "support/cross_link_frames.h"
#include "support/plan_builder.h"
#include "support/pty_device.h"
#include "support/temp_dir.h"

namespace {

using namespace testsupport;

constexpr int kChunks = 14;

class TwoUnitsCrossedAnswer : public ::testing::Test {
 protected:
  void powerOn() {
    rt::FileProfile p(dir / "settings.ini");
    p.writeString(rt::kE2ProfileSection, "SERIAL_NUMBER", "5000000000");
    p.writeString(rt::kE2ProfileSection, "XLINK_STATUS", "0");
    p.flush();
    sim::SimOptions o;
    o.drive = dir / "drive";
    o.profile = dir / "settings.ini";
    o.registerDevices = [this] { hrz.registerDriver(); };
    o.deviceTasks = {"hrzcom"};
    d = std::make_unique<sim::SimDriver>(o);
  }
  ~TwoUnitsCrossedAnswer() override {
    hrz.stop();
    d.reset();
  }
  template <class F>
  auto read(F fn) {
    decltype(fn()) v{};
    d->firmware().scheduler().runExclusive([&] { v = fn(); });
    return v;
  }
  int state() { return read([] { return avionics::HrzComProcState(); }); }
  void peer(const std::string& bytes) {
    ASSERT_TRUE(hrz.send(bytes));
    d->settle();
  }
  // Runs `ms` with the other unit's heartbeat every 500 ms, answering the unit's plan chunks below
  // `answerBelow`; the frames the unit wrote.
  std::vector<std::string> run(uint64_t ms, int answerBelow = 99) {
    std::vector<std::string> seen;
    for (uint64_t t = 0; t < ms; t += 100) {
      if (t % 500 == 0) peer(xlinkHeartbeat(serial, 100, 0));
      d->wait(100);
      for (auto& f : xlinkFrames(hrz.drain(1))) {
        if (f.compare(1, 2, "FP") == 0 && f[3] == avionics::FP_KIND_DATA && f[9] < answerBelow) peer(xlinkFrame("*AK"));
        seen.push_back(std::move(f));
      }
    }
    return seen;
  }
  // Neither unit has plans or stamps: linked, nothing taken.
  bool link() {
    for (int i = 0; i < 300 && state() != avionics::HRZ_ST_NEGOTIATING; ++i) d->wait(100);
    peer(xlinkHeartbeat(serial, 100, 0));
    peer(xlinkFrame("*AK"));
    peer(xlinkWaypoint(0, 2, db::UserWptRec{}));
    peer(xlinkPlan(3, 0, 0, 0, 0));
    for (int i = 0; i < 30 && state() != avionics::HRZ_ST_LINKED; ++i) run(200);
    run(2000);
    return state() == avionics::HRZ_ST_LINKED;
  }
  // A plan LSZH>`dest` with this comment in the first free library place, the cross-link told
  // when `tell`; its flight, or FP_NONE.
  uint8_t store(const char* dest, const char* comment, bool tell) {
    return read([&] {
      const fp::FlightId f = fp::FpLibAlloc();
      if (f == fp::FP_NONE || !BuildPlan(f, "LSZH", {}, dest)) return static_cast<uint8_t>(fp::FP_NONE);
      fp::FpLibSetComment(f, comment);
      fp::FpSaveLib(f);
      if (tell) rt::g2s_send_u8(rt::HRZ_IN_FLIGHT, rt::kPlanProcess, rt::kHrzcomProcess, f);
      return static_cast<uint8_t>(f);
    });
  }
  std::vector<uint8_t> record(uint8_t flight) {
    std::vector<uint8_t> r(fp::kPlanRecordBytes);
    read([&] { return fp::FpGetRecord(flight, r.data()); });
    return r;
  }
  uint8_t flightOf(const char* comment) {
    return read([&] { return libraryFlightOf(comment); });
  }
  static std::string chunk(uint8_t flight, uint8_t c, const std::vector<uint8_t>& rec) {
    return xlinkPlan(avionics::FP_KIND_DATA, 0, flight, c, rt::crc32(0, rec.data(), rec.size()), rec.data() + c * 400);
  }
  static int chunksOf(const std::vector<std::string>& frames, uint8_t flight) {
    int n = 0;
    for (const auto& f : frames) n += f.compare(1, 2, "FP") == 0 && f[3] == avionics::FP_KIND_DATA && f[8] == flight;
    return n;
  }
  static int lastChunk(const std::vector<std::string>& frames, uint8_t flight) {
    int c = -1;
    for (const auto& f : frames)
      if (f.compare(1, 2, "FP") == 0 && f[3] == avionics::FP_KIND_DATA && f[8] == flight) c = std::max<int>(c, f[9]);
    return c;
  }

  std::filesystem::path dir = FreshTempDir("navsim-two-units-crossed-answer");
  PtyDevice hrz{"HRZCOM"};
  std::unique_ptr<sim::SimDriver> d;
  const char* serial = "0000000001";
};

// The pilot stores OWN; the other unit's THEIRS, for the same place, comes in its first 13 chunks
// before OWN is stored or between OWN's chunks; once OWN's last chunk is out, the other unit's
// answer to it comes, then THEIRS's last chunk: both read at once and handed to the receiver
// before the process takes the answer, or one after the other. The other unit holds THEIRS at the place and OWN at its highest free place (its library
// is empty but for the place), and sends OWN from there.
TEST_F(TwoUnitsCrossedAnswer, TheOthersPlanAfterItsAnswerTakesThePlaceAndOwnComesBackFromTheFreePlace) {
  struct Row {
    bool firstChunksBefore;  // THEIRS's first 13 chunks before OWN is stored
    bool oneRead;            // the answer and THEIRS's last chunk read at once
    const char* serial;
  };
  const Row rows[] = {
      {false, true, "0000000001"}, {true, true, "0000000001"}, {false, true, "9999999999"},
      {false, false, "0000000001"}, {false, false, "9999999999"},
  };
  powerOn();
  ASSERT_TRUE(sim::WaitForPlans(*d));
  // THEIRS as the other unit holds it: built here, then taken out of the library unseen.
  const uint8_t at = store("LSZG", "THEIRS", false);
  ASSERT_NE(at, fp::FP_NONE);
  const std::vector<uint8_t> theirs = record(at);
  read([&] {
    fp::FpLibDelete(at);
    return 0;
  });
  ASSERT_TRUE(link());
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string("THEIRS's first chunks ") + (r.firstChunksBefore ? "before the store" : "between OWN's") +
                 ", its last " + (r.oneRead ? "read at once with the answer" : "after the answer") +
                 ", the other unit " + r.serial);
    serial = r.serial;
    run(1000);
    // OWN stored, the cross-link told of it once THEIRS's first chunks are here in that row.
    const uint8_t place = store("LSZB", "OWN", false);
    ASSERT_NE(place, fp::FP_NONE);
    // The other unit's highest free place, its library empty but for the place.
    const uint8_t freePlace = place == fp::FP_LIB_LAST ? fp::FP_LIB_LAST - 1 : fp::FP_LIB_LAST;
    const std::vector<uint8_t> own = record(place);
    if (r.firstChunksBefore)
      for (uint8_t c = 0; c + 1 < kChunks; ++c) peer(chunk(place, c, theirs));
    read([&] {
      rt::g2s_send_u8(rt::HRZ_IN_FLIGHT, rt::kPlanProcess, rt::kHrzcomProcess, place);
      return 0;
    });
    std::vector<std::string> frames = run(1500, kChunks - 1);
    if (!r.firstChunksBefore)
      for (uint8_t c = 0; c + 1 < kChunks; ++c) peer(chunk(place, c, theirs));
    const std::vector<std::string> more = run(1500, kChunks - 1);
    frames.insert(frames.end(), more.begin(), more.end());
    ASSERT_EQ(lastChunk(frames, place), kChunks - 1) << "OWN's last chunk is out, unanswered";
    ASSERT_EQ(flightOf("THEIRS"), fp::FP_NONE);
    if (r.oneRead) {
      // Both frames read at once and handed to the receiver before the process takes the answer
      // (as a reader that caught up with the line does).
      const std::string both = xlinkFrame("*AK") + chunk(place, kChunks - 1, theirs);
      read([&] {
        for (char c : both) avionics::HrzComRxDispatchByte(static_cast<uint8_t>(c));
        return 0;
      });
      d->settle();
    } else {
      peer(xlinkFrame("*AK"));
      run(1000);
      peer(chunk(place, kChunks - 1, theirs));
    }
    frames = run(1000);
    // The other unit sends OWN from its free place.
    for (uint8_t c = 0; c < kChunks; ++c) peer(chunk(freePlace, c, own));
    const std::vector<std::string> after = run(8000);
    frames.insert(frames.end(), after.begin(), after.end());
    EXPECT_EQ(flightOf("THEIRS"), place);
    EXPECT_EQ(flightOf("OWN"), freePlace);
    EXPECT_EQ(chunksOf(frames, place) + chunksOf(frames, freePlace), 0) << "nothing goes out again";
    EXPECT_EQ(state(), avionics::HRZ_ST_LINKED);
    if (HasFailure()) return;
    // The next row from an empty library, as the other unit's (not told).
    read([&] {
      fp::FpLibDelete(place);
      fp::FpLibDelete(freePlace);
      return 0;
    });
  }
}

}  // namespace
