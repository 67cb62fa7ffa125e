// The two map outputs in the whole unit on the virtual clock. A pseudo-terminal stands for each
// serial port that Comm > Port Config names ("MapCom" port 1, "MapZr" port 2): the unit flies a
// plan and the test decodes what arrives there, against the position the unit published and the
// plan it flies. A second test plays the program that listens on the "zrhrz" socket in the
// user's runtime directory. The map display's baro message comes in on "MAPZRT1" (a pty device)
// and reaches the altitude process.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/firmware.h"
#include "avionics/p_mapcom.h"
#include "avionics/p_navzr.h"
#include "database/db.h"
#include "database/records.h"
#include "map/sim_ctl.h"
#include "navigation/p_altitu.h"
#include "navigation/p_positi.h"
#include "runtime/port/bound_devices.h"
#include "runtime/port/map_outputs.h"
#include "runtime/console.h"
#include "runtime/port/profile.h"
#include "runtime/port/screen.h"
#include "runtime/process_ids.h"
#include "support/file_io.h"
#include "support/needs.h"
#include "support/resident_memory.h"
#include "support/other_user_listener.h"
#include "support/plan_builder.h"
#include "support/pty.h"
#include "support/pty_device.h"
#include "support/signal_recorder.h"
#include "support/socat_sink.h"
#include "support/cross_link_frames.h"
#include "support/temp_dir.h"
#include "support/time_spent.h"
#include "ui/p_key.h"

namespace {

namespace fs = std::filesystem;

constexpr double kALat = 46.80, kALon = 7.50;

double degrees(int32_t s) { return s * 180.0 / 2147483648.0; }

// Collects what arrives on a file descriptor on a thread of its own; on a socket it answers every
// chunk read with one byte, as the program behind the pipe does.
class Collector {
 public:
  Collector(int fd, bool answer) : fd_(fd), answer_(answer) {
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 10) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0) continue;
        {
          std::lock_guard<std::mutex> lock(m_);
          bytes_.append(buffer, static_cast<size_t>(n));
          total_ += static_cast<uint64_t>(n);
        }
        cv_.notify_all();
        if (answer_) {
          const char ack = 'A';
          (void)!::write(fd_, &ack, 1);
        }
      }
    });
  }
  ~Collector() {
    stop_ = true;
    thread_.join();
  }
  // Waits until at least `count` bytes are there (at most `timeoutMs` of the reader's time).
  bool waitFor(size_t count, int timeoutMs = 2000) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return bytes_.size() >= count; });
  }
  // Waits until `count` bytes have come since the start (at most `timeoutMs` of the reader's time).
  bool waitTotal(uint64_t count, int timeoutMs = 3000) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return total_ >= count; });
  }
  std::string take() {
    std::lock_guard<std::mutex> lock(m_);
    std::string out;
    out.swap(bytes_);
    return out;
  }

 private:
  int fd_;
  bool answer_;
  std::atomic<bool> stop_{false};
  std::mutex m_;
  std::condition_variable cv_;
  std::string bytes_;
  uint64_t total_ = 0;
  std::thread thread_;
};

using testsupport::Pty;

// A moving-map block decoded record by record: after STX the text records up to CR, the nearest
// record ('Z': 4 bytes when empty, else 16) and the route records ('w': 19 bytes) by their
// lengths, as they may hold any byte; then ETX and what follows up to the next STX (the radio
// records).
struct Block {
  std::vector<std::string> records;  // without their CR
  std::string after;
};

std::vector<Block> decode(const std::string& s) {
  std::vector<Block> out;
  size_t at = s.find('\x02');
  while (at != std::string::npos && at < s.size()) {
    Block b;
    ++at;
    bool closed = false;
    while (at < s.size()) {
      const char c = s[at];
      if (c == '\x03') {
        closed = true;
        ++at;
        break;
      }
      size_t len;
      if (c == 'Z') len = at + 1 < s.size() && static_cast<uint8_t>(s[at + 1]) == 0xFF ? 4 : 16;
      else if (c == 'w') len = 19;
      else {
        const size_t cr = s.find('\r', at);
        if (cr == std::string::npos) break;
        len = cr - at + 1;
      }
      if (at + len > s.size()) break;
      b.records.push_back(s.substr(at, len - 1));
      at += len;
    }
    if (!closed) break;
    const size_t next = s.find('\x02', at);
    b.after = s.substr(at, next == std::string::npos ? std::string::npos : next - at);
    out.push_back(b);
    at = next;
  }
  return out;
}

// The record of a block that starts with `prefix`, empty when none.
std::string record(const Block& b, const std::string& prefix) {
  for (const std::string& r : b.records)
    if (r.compare(0, prefix.size(), prefix) == 0) return r;
  return "";
}
std::vector<std::string> records(const Block& b, char letter) {
  std::vector<std::string> out;
  for (const std::string& r : b.records)
    if (!r.empty() && r[0] == letter) out.push_back(r);
  return out;
}

class MapOutputs : public ::testing::Test {
 protected:
  // The unit on a fresh drive, past the database page. False without the sample database.
  bool startOnMap(app::FirmwareOptions o, const std::function<void()>& beforeRun = {}) {
    drive = testsupport::FreshTempDir("navsim-map-outputs");
    o.clock = rt::ClockMode::Virtual;
    o.drive = drive;
    fw = std::make_unique<app::Firmware>(o);
    fw->start();
    if (beforeRun) beforeRun();
    run(100'000);
    bool valid = false;
    exclusive([&] { valid = db::DatabaseValid() == 1; });
    if (!valid) return false;
    fw->postKeyByte(ui::KEY_CLR);
    run(20'000);
    return true;
  }
  void TearDown() override {
    if (fw) fw->stop();
    fw.reset();
    if (!drive.empty()) fs::remove_all(drive);
  }
  void run(uint64_t ms) { fw->scheduler().advance(ms); }
  template <typename F>
  void exclusive(F f) {
    fw->scheduler().runExclusive(f);
  }
  // A -> B (6 nm north) -> C (6 nm east of B) as the Active plan, the aircraft at A flying it at
  // 120 kt.
  void flyPlan() {
    exclusive([&] {
      ASSERT_TRUE(testsupport::MakeUserActivePlan({{"#WPTA ", kALat, kALon},
                                                   {"#WPTB ", kALat + 0.1, kALon},
                                                   {"#WPTC ", kALat + 0.1, kALon + 0.15}}));
    });
    run(1000);
    map::SimSettings s;
    s.track = 0.0;
    s.speed = 120.0;
    s.altitude = 3000.0;
    s.autoTrack = 1;
    bool set = false;
    exclusive([&] { set = map::SimCtlSet(s); });
    ASSERT_TRUE(set);
  }
  void holdStill() {
    map::SimSettings s;
    s.speed = 0.0;
    exclusive([&] { ASSERT_TRUE(map::SimCtlSet(s)); });
  }
  rt::GpsData publishedFix() {
    rt::GpsData g{};
    exclusive([&] { g = nav::PositiState().published; });
    return g;
  }

  fs::path drive;
  rt::MemoryProfile profile;  // outlives the unit
  std::unique_ptr<app::Firmware> fw;
};

TEST_F(MapOutputs, SerialPortsCarryTheFlightThePlanAndTheDistanceAnswer) {
  Pty mapPort, zrPort;
  ASSERT_FALSE(mapPort.path.empty());
  ASSERT_FALSE(zrPort.path.empty());
  profile.writeInt("Settings", "MapCom", 1);
  profile.writeInt("Settings", "MapZr", 2);
  const fs::path pipeDir = testsupport::SocketTempDir("navsim-map-outputs-nopipe");
  rt::MapOutputs outputs(profile, {mapPort.path, zrPort.path}, (pipeDir / "zrhrz").string());
  Collector mapBytes(mapPort.master, false), zrBytes(zrPort.master, false);
  if (!startOnMap({}, [&] { rt::setMapOutputs(&outputs); })) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
  // Everything the unit wrote so far has reached the collectors.
  auto settle = [&] {
    ASSERT_TRUE(outputs.flush());
    ASSERT_TRUE(mapBytes.waitTotal(outputs.mapStats().sent));
    ASSERT_TRUE(zrBytes.waitTotal(outputs.zrStats().sent));
  };

  ASSERT_NO_FATAL_FAILURE(flyPlan());
  run(60'000);
  holdStill();
  run(3000);
  settle();
  mapBytes.take();
  zrBytes.take();
  run(3000);
  settle();
  const rt::GpsData g = publishedFix();
  const std::string stream = mapBytes.take();
  const std::vector<Block> map = decode(stream);
  ASSERT_GE(map.size(), 2u) << stream;
  const Block& b = map.back();

  // Position: degrees, minutes and hundredths of a minute (from whole seconds of arc).
  char ns = 0, ew = 0;
  int latD = 0, latM = 0, latH = 0, lonD = 0, lonM = 0, lonH = 0;
  ASSERT_EQ(std::sscanf(record(b, "A").c_str(), "A%c %2d %2d%2d", &ns, &latD, &latM, &latH), 4);
  ASSERT_EQ(std::sscanf(record(b, "B").c_str(), "B%c %3d %2d%2d", &ew, &lonD, &lonM, &lonH), 4);
  EXPECT_EQ(ns, 'N');
  EXPECT_EQ(ew, 'E');
  const double lat = latD + (latM + latH / 100.0) / 60.0, lon = lonD + (lonM + lonH / 100.0) / 60.0;
  const double resolution = 1.0 / 3600.0 + 1.0 / 6000.0;
  EXPECT_NEAR(lat, degrees(g.lat()), resolution);
  EXPECT_NEAR(lon, degrees(g.lon()), resolution);
  EXPECT_GT(lat, kALat + 1.5 / 60.0) << "two minutes at 120 kt north of A";
  int track = -1, speed = -1;
  ASSERT_EQ(std::sscanf(record(b, "C").c_str(), "C%3d", &track), 1);
  ASSERT_EQ(std::sscanf(record(b, "D").c_str(), "D%3d", &speed), 1);
  EXPECT_NEAR(track, g.trueTrack() / 10.0, 1.0);
  EXPECT_NEAR(speed, g.groundSpeedKt(), 1.0);
  EXPECT_EQ(record(b, "K"), "KWPTB");

  // The route: A, B and C, B active, C the last; the type record names three user waypoints.
  const std::vector<std::string> route = records(b, 'w');
  ASSERT_EQ(route.size(), 3u);
  EXPECT_EQ(route[0].substr(0, 9), std::string("w01\x02WPTA ", 9));
  EXPECT_EQ(route[1].substr(0, 9), std::string("w02\x23WPTB ", 9)) << "active: (2 | 32) + 1";
  EXPECT_EQ(route[2].substr(0, 9), std::string("w03\x44WPTC ", 9)) << "last: (3 | 64) + 1";
  // WPTB at 46.9 N 7.5 E: 46 deg 54.00', 7 deg 30.00'.
  EXPECT_EQ(route[1].substr(9, 7), std::string("\x2E\x36\x00\x00\x07\x1E\x00", 7));
  EXPECT_EQ(b.records.back(), "tuuu");

  // The distance-and-speed answer goes out as it comes, ahead of the next block.
  const std::string answer = "$PQTWV4100121200017>4\r\n";
  settle();
  mapBytes.take();
  exclusive([&] {
    uint8_t* s = rt::g2s_alloc(avionics::kMapcomAnswerLengthAt + 4);
    ASSERT_NE(s, nullptr);
    std::memcpy(s + rt::kSignalHeader, answer.data(), answer.size());
    rt::wrU32(s, avionics::kMapcomAnswerLengthAt, static_cast<uint32_t>(answer.size()));
    rt::g2s_output(rt::MAPCOM_SIG_ANSWER, 0, rt::kMapcomProcess, s);
  });
  run(5);
  settle();
  EXPECT_NE(mapBytes.take().find(answer), std::string::npos);

  // The map display's port: blocks with the range record, and in five blocks the leg list.
  settle();
  const std::string zr = zrBytes.take();
  // An ordinary block ends with the range (the map page's, in hundredths of a nautical mile).
  const size_t z = zr.find("\rz");
  ASSERT_NE(z, std::string::npos);
  ASSERT_GE(zr.size(), z + 9);
  EXPECT_EQ(zr.substr(z + 7, 2), "\r\x03") << zr.substr(z, 9);
  EXPECT_NE(zr.find("\rz05000\r\x03"), std::string::npos) << "50 nm, the map page's range at power-on";
  EXPECT_NE(zr.find(std::string("X\x03\x01\x00", 4)), std::string::npos);
  EXPECT_NE(zr.find(std::string("x\x01WPTA u", 8)), std::string::npos);

  // A range index beyond the table from the map page: the display gets the last range.
  exclusive([&] { rt::g2s_send_u8(avionics::kNavzrRangeSignal, 0, rt::kNavzrProcess, 200); });
  run(1000);
  settle();
  EXPECT_NE(zrBytes.take().find("\rz30000\r"), std::string::npos);
  fs::remove_all(pipeDir);
}

TEST_F(MapOutputs, AProgramOnTheZrhrzSocketGetsTheBlocks) {
  const fs::path runtimeDir = testsupport::SocketTempDir("navsim-map-outputs-xdg");
  const std::string socketPath = (runtimeDir / "zrhrz").string();
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", socketPath.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(listener, 2), 0);
  const char* oldDir = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved = oldDir ? oldDir : "";
  ::setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);

  profile.writeInt("Settings", "MapCom", 1);
  app::FirmwareOptions o;
  o.profile = &profile;
  // The program takes the connection as it comes and answers from then on.
  int peer = -1;
  std::unique_ptr<Collector> collector;
  std::thread acceptor([&] {
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, 60'000) > 0) peer = ::accept(listener, nullptr, nullptr);
    if (peer >= 0) collector = std::make_unique<Collector>(peer, true);
  });
  const bool started = startOnMap(o);
  acceptor.join();
  if (!started) {
    ::close(listener);
    NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
  }
  ASSERT_GE(peer, 0) << "the unit did not connect to the socket";
  {
    Collector& got = *collector;
    rt::MapOutputs* outputs = rt::currentMapOutputs();
    ASSERT_NE(outputs, nullptr);
    got.take();
    run(5000);
    ASSERT_TRUE(outputs->flush());
    ASSERT_TRUE(got.waitTotal(outputs->mapStats().sent));
    const std::vector<Block> bs = decode(got.take());
    ASSERT_GE(bs.size(), 4u);
    for (const Block& b : bs) {
      ASSERT_GE(b.records.size(), 16u);
      EXPECT_EQ(b.records[0][0], 'A') << "the navigation records open the block";
      EXPECT_EQ(records(b, 'Z').size(), 1u) << "one nearest record";
      EXPECT_EQ(record(b, "h"), "hX000") << "no guidance without a plan";
      EXPECT_EQ(b.records.back(), "t") << "no route without a plan";
    }
  }
  fw->stop();
  collector.reset();
  ::close(peer);
  ::close(listener);
  if (oldDir) ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  else ::unsetenv("XDG_RUNTIME_DIR");
  fs::remove_all(runtimeDir);
}

TEST_F(MapOutputs, TheDisplaysBaroSettingReachesTheAltitudeProcess) {
  testsupport::PtyDevice zr("MAPZRT1");
  app::FirmwareOptions o;
  o.registerDevices = [&] { zr.registerDriver(); };
  testsupport::SignalRecorder signals;
  if (!startOnMap(o)) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
  ASSERT_TRUE(zr.opened());
  auto baroSignals = [&] { return signals.sent(nav::ALTITU_SIG_MAP_BARO, rt::processType(rt::kAltituProcess)); };
  signals.clear();

  // A setting out of range, and one that overruns the message buffer, are not forwarded.
  ASSERT_TRUE(zr.send("\x02r2500\x03"));
  ASSERT_TRUE(zr.send("\x02r2992" + std::string(100, '7') + "\x03"));
  run(300);
  for (const auto& s : baroSignals()) EXPECT_EQ(rt::rdU32(s.payload.data(), 4), 0u) << "only releases";

  ASSERT_TRUE(zr.send("\x02r2992\x03"));
  run(100);  // the next poll of the display's messages
  auto sent = baroSignals();
  ASSERT_FALSE(sent.empty());
  EXPECT_FLOAT_EQ(rt::rdF32(sent.back().payload.data(), 0), 29.92f);
  EXPECT_EQ(rt::rdU32(sent.back().payload.data(), 4), 1u);
  run(200);
  nav::AltituData alt{};
  exclusive([&] { alt = nav::AltituState(); });
  EXPECT_FLOAT_EQ(alt.mapBaro, 29.92f);
  EXPECT_EQ(alt.mapBaroValid, 1u);

  // Two seconds and more without a message: released.
  run(4500);
  sent = baroSignals();
  EXPECT_EQ(rt::rdU32(sent.back().payload.data(), 4), 0u);
  exclusive([&] { alt = nav::AltituState(); });
  EXPECT_EQ(alt.mapBaroValid, 0u);
  zr.stop();
}

// The leg images of a plan of 45 legs take three fifth blocks (20, 20 and 5); the header goes out
// again with the fourth.
std::mutex zrWritesMutex;
std::vector<std::string> zrWrites;
int captureZr(const void* bytes, uint32_t length) {
  std::lock_guard<std::mutex> lock(zrWritesMutex);
  zrWrites.emplace_back(static_cast<const char*>(bytes), length);
  return 1;
}

TEST_F(MapOutputs, LegImagesOfALongPlanTakeThreeFifthBlocks) {
  if (!startOnMap({})) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
  bool made = false;
  exclusive([&] {
    std::vector<testsupport::UserFix> fixes;
    static char names[45][8];
    for (int i = 0; i < 45; ++i) {
      std::snprintf(names[i], sizeof names[i], "#L%02d", i);
      fixes.push_back({names[i], kALat + 0.05 * i, kALon + (i % 2) * 0.05});
    }
    made = testsupport::MakeUserActivePlan(fixes);
  });
  ASSERT_TRUE(made);
  run(1000);
  exclusive([&] {
    zrWrites.clear();
    avionics::NavzrSetWriter(captureZr);
  });
  run(30'000);
  exclusive([&] { avionics::NavzrSetWriter(rt::mapZrWrite); });
  std::vector<std::string> writes;
  {
    std::lock_guard<std::mutex> lock(zrWritesMutex);
    writes = zrWrites;
  }
  // Per block that carries leg images: whether the header came first, and the images sent.
  struct Fifth {
    bool header = false;
    int images = 0;
    int legs = 0;
  };
  std::vector<Fifth> fifths;
  bool inFifth = false;
  for (const std::string& w : writes) {
    if (w.size() == 1 && w[0] == '\x02') inFifth = false;
    if (w.size() == 10 && w[0] == 'X') {
      fifths.push_back({true, 0, static_cast<uint8_t>(w[1])});
      inFifth = true;
    } else if (w.size() == 18 && w[0] == 'x' && !inFifth) {
      fifths.push_back({false, 0, 0});
      inFifth = true;
    } else if (!w.empty() && w[0] == 'W') {
      ASSERT_FALSE(fifths.empty());
      ++fifths.back().images;
      // The check byte is the sum of the image.
      uint32_t sum = 0;
      for (size_t i = 1; i + 2 < w.size(); ++i) sum += static_cast<uint8_t>(w[i]);
      EXPECT_EQ(static_cast<uint8_t>(w[w.size() - 2]), static_cast<uint8_t>(sum));
      EXPECT_EQ(rt::rdU16(reinterpret_cast<const uint8_t*>(w.data()) + 1, 0), w.size() - 3);
    }
  }
  // 30 s = 60 blocks, 12 of them fifth blocks.
  ASSERT_GE(fifths.size(), 8u);
  size_t first = 0;
  while (first < fifths.size() && !fifths[first].header) ++first;
  ASSERT_LT(first + 4, fifths.size());
  EXPECT_EQ(fifths[first].legs, 45);
  EXPECT_EQ(fifths[first].images, 20);
  EXPECT_FALSE(fifths[first + 1].header);
  EXPECT_EQ(fifths[first + 1].images, 20);
  EXPECT_FALSE(fifths[first + 2].header);
  EXPECT_EQ(fifths[first + 2].images, 5);
  EXPECT_TRUE(fifths[first + 3].header);
  EXPECT_EQ(fifths[first + 3].images, 20);
}

}  // namespace

namespace {

std::mutex mapWritesMutex;
std::vector<std::string> mapWrites;
int captureMap(const void* bytes, uint32_t length) {
  std::lock_guard<std::mutex> lock(mapWritesMutex);
  mapWrites.emplace_back(static_cast<const char*>(bytes), length);
  return 1;
}

// The sentences of a radio write ("$PQTW" ... CR LF), each checked against the 8-bit sum of its
// bytes from the id to the last field, as '0' + high nibble and '0' + low nibble.
std::vector<std::string> sentences(const std::string& w) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < w.size()) {
    const size_t end = w.find("\r\n", at);
    if (end == std::string::npos) break;
    const std::string s = w.substr(at, end - at);
    unsigned sum = 0;
    for (size_t i = 6; i + 2 < s.size(); ++i) sum += static_cast<uint8_t>(s[i]);
    sum &= 0xFF;
    EXPECT_EQ(s[s.size() - 2], static_cast<char>('0' + (sum >> 4))) << s;
    EXPECT_EQ(s[s.size() - 1], static_cast<char>('0' + (sum & 15))) << s;
    out.push_back(s);
    at = end + 2;
  }
  return out;
}

TEST_F(MapOutputs, RadioRecordsNameThePlansAirportsAndTheNearbyVors) {
  if (!startOnMap({})) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
  exclusive([&] { ASSERT_TRUE(testsupport::MakeActivePlan("LSZH", {"KLO", "HOC"}, "LSGG")); });
  map::SimSettings s;
  s.lat = 47.4647;
  s.lon = 8.5492;
  s.speed = 0.0;
  exclusive([&] { ASSERT_TRUE(map::SimCtlSet(s)); });
  run(3000);
  uint32_t lszhFreqs = 0, lsggFreqs = 0;
  exclusive([&] {
    for (auto [ident, count] : {std::pair<const char*, uint32_t*>{"LSZH", &lszhFreqs}, {"LSGG", &lsggFreqs}}) {
      const db::WptRec apt = testsupport::FindWaypoint(ident);
      db::LfacRec lfac;
      db::LfacUnpk(&apt.key, &lfac);
      auto details = std::make_unique<db::LfacDetails>();
      db::LfacUnpkDetails(&lfac, details.get(), db::LFAC_FREQS);
      *count = details->freqCount;
    }
    mapWrites.clear();
    avionics::MapcomSetWriter(captureMap);
  });
  ASSERT_GT(lszhFreqs, 0u);
  run(10'000);

  // The distance-and-speed answer: never more than its field, whatever length it claims.
  exclusive([&] {
    uint8_t* sig = rt::g2s_alloc(avionics::kMapcomAnswerLengthAt + 4);
    ASSERT_NE(sig, nullptr);
    std::memset(sig + rt::kSignalHeader, 'x', avionics::kMapcomAnswerField);
    rt::wrU32(sig, avionics::kMapcomAnswerLengthAt, 100000);
    rt::g2s_output(rt::MAPCOM_SIG_ANSWER, 0, rt::kMapcomProcess, sig);
  });
  run(5);
  exclusive([&] { avionics::MapcomSetWriter(rt::mapComWrite); });
  std::vector<std::string> writes;
  {
    std::lock_guard<std::mutex> lock(mapWritesMutex);
    writes = mapWrites;
  }
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.back(), std::string(avionics::kMapcomAnswerField, 'x'));

  std::map<std::string, std::vector<std::string>> airports;  // "0LSZH" etc.: its frequency sentences
  int vorLists = 0;
  for (const std::string& w : writes) {
    if (w.compare(0, 5, "$PQTW") != 0) continue;
    const std::vector<std::string> ss = sentences(w);
    ASSERT_FALSE(ss.empty());
    if (ss[0].compare(0, 8, "$PQTWC04") == 0) {
      const std::string key = ss[0].substr(8, 5);
      auto& list = airports[key];
      list.clear();
      for (size_t i = 1; i < ss.size(); ++i) {
        ASSERT_EQ(ss[i].size(), 14u) << ss[i];
        EXPECT_EQ(ss[i].substr(0, 9), "$PQTWC05" + key.substr(0, 1));
        // MHz - 48 and kHz / 25 + 48: a COM or NAV frequency.
        const int mhz = ss[i][10] + 48, khz = (ss[i][11] - 48) * 25;
        EXPECT_TRUE(mhz >= 108 && mhz <= 137 && khz >= 0 && khz < 1000) << ss[i];
        list.push_back(ss[i]);
      }
    } else if (ss[0].compare(0, 8, "$PQTWV20") == 0) {
      ++vorLists;
      EXPECT_EQ(ss.back(), "$PQTWV2163");
      for (size_t i = 0; i + 1 < ss.size(); ++i) {
        ASSERT_EQ(ss[i].size(), 16u) << ss[i];
        const int mhz = ss[i][12] + 48;
        EXPECT_TRUE(mhz >= 108 && mhz <= 117) << ss[i];
      }
    }
  }
  // Ten blocks: two rounds of the rotation. The origin in sub-slot 0, the destination in 2 (KLO,
  // the active fix, is no airport).
  ASSERT_EQ(airports.count("0LSZH"), 1u);
  EXPECT_EQ(airports["0LSZH"].size(), lszhFreqs);
  ASSERT_EQ(airports.count("2LSGG"), 1u);
  EXPECT_EQ(airports["2LSGG"].size(), lsggFreqs);
  EXPECT_EQ(airports.size(), 2u);
  EXPECT_EQ(vorLists, 2);
}

}  // namespace

// ---------------------------------------------------------------- peers on the "zrhrz" socket

namespace {

// A program on the "zrhrz" socket. It takes every connection and then, by its kind: never reads
// (silent); sends junk as fast as the socket takes it and never reads (flooding); answers every
// chunk it reads with junk made of the display's framing (garbage); or reads what comes and sends
// what the test gives it (display). Its thread ends when the object goes.
class SocketPeer {
 public:
  enum Kind { kSilent, kFlooding, kGarbage, kDisplay };

  SocketPeer(std::string path, Kind kind) : path_(std::move(path)), kind_(kind) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path_.c_str());
    ::unlink(path_.c_str());
    ok_ = listener_ >= 0 && ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
          ::listen(listener_, 4) == 0;
    if (ok_) thread_ = std::thread([this] { run(); });
  }
  ~SocketPeer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (int fd : peers_) ::close(fd);
    if (listener_ >= 0) ::close(listener_);
    ::unlink(path_.c_str());
  }
  bool ok() const { return ok_; }
  int connections() const { return connections_; }
  // Waits (host time) until `n` connections were taken.
  bool waitConnections(int n) {
    for (int i = 0; i < 5000 && connections_ < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return connections_ >= n;
  }
  // The display's message to every connection (kDisplay).
  void send(const std::string& bytes) {
    std::lock_guard<std::mutex> lock(m_);
    outgoing_ += bytes;
  }

 private:
  void run() {
    static const char kFrames[] = "\x02r\x03\x02rNaN\x03\x02r-2992\x03\x02r99999999999\x03\x03\x02\xff\x00q";
    static const std::string junk = std::string(kFrames, sizeof kFrames - 1) +
                                    std::string(200, 'r') + "\x02r1e39\x03\x02rinf\x03\x02" + std::string(40, '9');
    const std::string flood(4096, '\x02');
    char buffer[4096];
    while (!stop_) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd >= 0) {
        peers_.push_back(fd);
        ++connections_;
      }
      std::string out;
      {
        std::lock_guard<std::mutex> lock(m_);
        out.swap(outgoing_);
      }
      for (int p : peers_) {
        switch (kind_) {
          case kSilent:
            break;
          case kFlooding:
            for (int i = 0; i < 16; ++i) (void)!::send(p, flood.data(), flood.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            break;
          case kGarbage:
            while (::read(p, buffer, sizeof buffer) > 0) (void)!::send(p, junk.data(), junk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            break;
          case kDisplay:
            while (::read(p, buffer, sizeof buffer) > 0) {
            }
            if (!out.empty()) (void)!::send(p, out.data(), out.size(), MSG_NOSIGNAL);
            break;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  std::string path_;
  Kind kind_;
  int listener_ = -1;
  bool ok_ = false;
  std::vector<int> peers_;
  std::atomic<int> connections_{0};
  std::atomic<bool> stop_{false};
  std::mutex m_;
  std::string outgoing_;
  std::thread thread_;
};

class MapOutputPeers : public MapOutputs {
 protected:
  void SetUp() override {
    runtimeDir = testsupport::SocketTempDir("navsim-map-peers");
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    hadDir = old != nullptr;
    if (old) savedDir = old;
    ::setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
    socketPath = (runtimeDir / "zrhrz").string();
  }
  void TearDown() override {
    MapOutputs::TearDown();
    peer.reset();
    if (hadDir) ::setenv("XDG_RUNTIME_DIR", savedDir.c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
    fs::remove_all(runtimeDir);
  }
  // The host's time f took, less the waits of this thread and of the unit's processor for a
  // processor of the host: what a loaded machine adds is not the unit's.
  template <typename F>
  static double seconds(F f) {
    const testsupport::TimeSpent spent(testsupport::ThreadNamed("processor"));
    f();
    return spent.own();
  }

  fs::path runtimeDir;
  std::string socketPath, savedDir;
  bool hadDir = false;
  std::unique_ptr<SocketPeer> peer;
};

// A peer that never reads, one that floods the unit and one that answers garbage, one after the
// other on both outputs: the unit goes on at its own pace (ten seconds of its time in a few of
// the host's), the map page keeps its refresh, a console command answers at once, and each new
// peer is connected again.
TEST_F(MapOutputPeers, NoPeerHoldsUpTheUnit) {
  profile.writeInt("Settings", "MapCom", 1);
  profile.writeInt("Settings", "MapZr", 2);
  app::FirmwareOptions o;
  o.profile = &profile;
  peer = std::make_unique<SocketPeer>(socketPath, SocketPeer::kSilent);
  ASSERT_TRUE(peer->ok());
  if (!startOnMap(o)) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
  rt::MapOutputs* outputs = rt::currentMapOutputs();
  ASSERT_NE(outputs, nullptr);
  outputs->setRetryInterval(20);
  ASSERT_NO_FATAL_FAILURE(flyPlan());
  std::string answer;
  rt::ConsoleSetSink([&](const char* text) { answer += text; });

  struct Case {
    const char* what;
    SocketPeer::Kind kind;
  };
  const Case cases[] = {{"silent", SocketPeer::kSilent}, {"flooding", SocketPeer::kFlooding}, {"garbage", SocketPeer::kGarbage}};
  uint32_t opens = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.kind != SocketPeer::kSilent) {
      peer.reset();
      peer = std::make_unique<SocketPeer>(socketPath, c.kind);
      ASSERT_TRUE(peer->ok());
      ++opens;
    }
    run(500);  // both outputs write
    ASSERT_TRUE(peer->waitConnections(2));
    EXPECT_EQ(outputs->mapStats().opens, opens);
    EXPECT_EQ(outputs->zrStats().opens, opens);

    const uint64_t frames = rt::screen().frames();
    const uint64_t mapTaken = outputs->mapStats().taken, zrTaken = outputs->zrStats().taken;
    const double busy = seconds([&] { run(10'000); });
    EXPECT_LT(busy, 5.0) << "ten seconds of the unit's time";
    EXPECT_GE(rt::screen().frames() - frames, 40u) << "a refresh every 200 ms";
    EXPECT_GT(outputs->mapStats().taken + outputs->mapStats().dropped, mapTaken) << "the blocks still go out";
    EXPECT_GT(outputs->zrStats().taken + outputs->zrStats().dropped, zrTaken);

    answer.clear();
    const double typed = seconds([&] { fw->consoleLine("help"); });
    EXPECT_LT(typed, 1.0);
    EXPECT_NE(answer.find("NAV"), std::string::npos) << answer;
  }
  EXPECT_GT(outputs->zrStats().received, 0u) << "what the flooding and garbage peers sent was read";
  rt::ConsoleSetSink(nullptr);
}

// The display answers on its own link: a baro setting it sends over the socket reaches the
// altitude process, and is released when it stops coming.
TEST_F(MapOutputPeers, TheDisplaySetsTheBaroOverTheSocket) {
  profile.writeInt("Settings", "MapZr", 1);
  app::FirmwareOptions o;
  o.profile = &profile;
  peer = std::make_unique<SocketPeer>(socketPath, SocketPeer::kDisplay);
  ASSERT_TRUE(peer->ok());
  if (!startOnMap(o)) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
  rt::MapOutputs* outputs = rt::currentMapOutputs();
  ASSERT_NE(outputs, nullptr);
  ASSERT_TRUE(peer->waitConnections(1));

  const std::string message = "\x02r3012\x03";
  const uint64_t before = outputs->zrStats().handed;
  peer->send(message);
  for (int i = 0; i < 5000 && outputs->zrStats().handed < before + message.size(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(outputs->zrStats().handed, before + message.size());
  run(300);
  nav::AltituData alt{};
  exclusive([&] { alt = nav::AltituState(); });
  EXPECT_FLOAT_EQ(alt.mapBaro, 30.12f);
  EXPECT_EQ(alt.mapBaroValid, 1u);

  run(4500);  // nothing more from the display
  exclusive([&] { alt = nav::AltituState(); });
  EXPECT_EQ(alt.mapBaroValid, 0u);
}

// A socket that is not this user's alone, in the flying unit: its folder open to others, its
// folder another user's, a listener of another user's (only when the test can be root, and so be
// another user). The program there gets nothing, its baro settings are not taken, one line says
// so where the devices' lines go, and both outputs stay on their ports with the whole data.
TEST_F(MapOutputs, ASocketThatIsNotThisUsersAloneGetsNothingAndGivesNothing) {
  if (!startOnMap({})) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
  ASSERT_NO_FATAL_FAILURE(flyPlan());
  profile.writeInt("Settings", "MapCom", 1);
  profile.writeInt("Settings", "MapZr", 2);
  const uid_t me = ::geteuid();
  const std::string baro = "\x02r3012\x03";
  struct Case {
    const char* what;
    mode_t folderMode;
    uid_t pipeUser;
    bool otherUsersListener;
    std::string why;
  };
  const std::vector<Case> cases = {
      {"folder open to others", 0755, me, false, " is open to other users (mode 0755)"},
      {"folder of another user", 0700, me + 1, false, " belongs to user " + std::to_string(me)},
      {"listener of another user", 0700, me, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.otherUsersListener && !testsupport::OtherUserListener::available()) continue;
    const fs::path dir = testsupport::SocketTempDir("navsim-map-outputs-theirs");
    const std::string path = (dir / "zrhrz").string();
    std::unique_ptr<SocketPeer> display;
    std::unique_ptr<testsupport::OtherUserListener> theirs;
    if (c.otherUsersListener) {
      ::chmod(dir.c_str(), 0777);  // so that the other user can make its socket there
      theirs = std::make_unique<testsupport::OtherUserListener>(path, 4242, baro);
      ASSERT_TRUE(theirs->ok());
    } else {
      display = std::make_unique<SocketPeer>(path, SocketPeer::kDisplay);
      ASSERT_TRUE(display->ok());
    }
    ASSERT_EQ(::chmod(dir.c_str(), c.folderMode), 0);
    std::mutex m;
    std::vector<std::string> lines;
    rt::setDeviceReportListener([&](const std::string& line) {
      std::lock_guard<std::mutex> lock(m);
      lines.push_back(line);
    });
    Pty mapPort, zrPort;
    Collector mapBytes(mapPort.master, false), zrBytes(zrPort.master, false);
    testing::internal::CaptureStderr();
    {
      rt::MapOutputs outputs(profile, {mapPort.path, zrPort.path}, path);
      outputs.setPipeUser(c.pipeUser);
      outputs.setRetryInterval(20);
      exclusive([&] { rt::setMapOutputs(&outputs); });
      for (int i = 0; i < 50; ++i) {
        if (display) display->send(baro);
        run(100);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the outputs try the socket meanwhile
      }
      ASSERT_TRUE(outputs.flush());
      ASSERT_TRUE(mapBytes.waitTotal(outputs.mapStats().sent));
      ASSERT_TRUE(zrBytes.waitTotal(outputs.zrStats().sent));
      exclusive([&] { rt::setMapOutputs(nullptr); });
      EXPECT_FALSE(outputs.mapStats().pipe);
      EXPECT_FALSE(outputs.zrStats().pipe);
      EXPECT_EQ(outputs.zrStats().received, 0u);
      EXPECT_EQ(outputs.zrStats().handed, 0u);
    }
    (void)testing::internal::GetCapturedStderr();
    rt::setDeviceReportListener({});
    nav::AltituData alt{};
    exclusive([&] { alt = nav::AltituState(); });
    EXPECT_EQ(alt.mapBaroValid, 0u) << "the baro of another user's program";
    // The ports have the whole flight: blocks with the position, the route and the range.
    const std::vector<Block> blocks = decode(mapBytes.take());
    ASSERT_GE(blocks.size(), 3u);
    EXPECT_EQ(record(blocks.back(), "K"), "KWPTB");
    EXPECT_NE(zrBytes.take().find("\rz05000\r\x03"), std::string::npos);
    if (display) {
      EXPECT_EQ(display->connections(), 0) << "the folder's socket was never reached";
    }
    if (theirs) {
      const testsupport::OtherUserListener::Result r = theirs->finish();
      EXPECT_GT(r.connections, 0);
      EXPECT_EQ(r.bytes, 0) << "the other user's program got nothing";
    }
    const std::string why = c.otherUsersListener ? "the program on " + path + " runs as user 4242" : dir.string() + c.why;
    std::lock_guard<std::mutex> lock(m);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "map outputs: " + path + " is not used: " + why +
                            "; the socket's folder and the program on it must be this user's alone; the outputs stay "
                            "on their serial ports");
    display.reset();
    theirs.reset();
    fs::remove_all(dir);
  }
}

// Started on a stored Active plan, the very first moving-map block already carries its route, and
// the first leg-list block of the map display its leg list.
TEST_F(MapOutputs, TheFirstBlocksAfterStartCarryTheActivePlan) {
  if (!startOnMap({})) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
  exclusive([&] { ASSERT_TRUE(testsupport::MakeActivePlan("LSZH", {"KLO", "HOC"}, "LSGG")); });
  run(2000);
  fw->stop();
  app::FirmwareOptions o;
  o.clock = rt::ClockMode::Virtual;
  o.drive = drive;
  fw = std::make_unique<app::Firmware>(o);
  avionics::MapcomReset();  // nameless until the unit makes them again
  avionics::NavzrReset();
  fw->start();
  // The processes take their writers when they are made: the test's go in right after that, long
  // before their first block (a second later at the earliest).
  bool made = false;
  for (int i = 0; i < 20'000 && !made; ++i) {
    run(10);
    exclusive([&] { made = std::strcmp(avionics::MapcomProc().name, "mapcom") == 0 &&
                             std::strcmp(avionics::NavzrProc().name, "navzr") == 0; });
  }
  ASSERT_TRUE(made);
  exclusive([&] {
    ASSERT_EQ(avionics::MapcomStateNow().radioSlot, 0u) << "no block yet";
    {
      std::lock_guard<std::mutex> lock(mapWritesMutex);
      mapWrites.clear();
    }
    {
      std::lock_guard<std::mutex> lock(zrWritesMutex);
      zrWrites.clear();
    }
    avionics::MapcomSetWriter(captureMap);
    avionics::NavzrSetWriter(captureZr);
  });
  run(100'000);
  fw->postKeyByte(ui::KEY_CLR);  // past the database page
  run(20'000);
  exclusive([&] {
    avionics::MapcomSetWriter(rt::mapComWrite);
    avionics::NavzrSetWriter(rt::mapZrWrite);
  });

  std::string mapStream;
  {
    std::lock_guard<std::mutex> lock(mapWritesMutex);
    for (const std::string& w : mapWrites) mapStream += w;
  }
  const std::vector<Block> blocks = decode(mapStream);
  ASSERT_FALSE(blocks.empty());
  const std::vector<std::string> route = records(blocks.front(), 'w');
  ASSERT_EQ(route.size(), 4u) << "LSZH, KLO, HOC, LSGG";
  EXPECT_EQ(route[0].substr(4, 5), "LSZH ");
  EXPECT_EQ(route[1].substr(4, 5), "KLO  ");
  EXPECT_EQ(route[3].substr(4, 5), "LSGG ");
  EXPECT_EQ(blocks.front().records.back(), "tavva");

  // The map display: the fifth block holds the header of the four legs and their records.
  std::vector<std::string> writes;
  {
    std::lock_guard<std::mutex> lock(zrWritesMutex);
    writes = zrWrites;
  }
  int stx = 0;
  std::string header;
  std::vector<std::string> legs;
  for (const std::string& w : writes) {
    if (w == "\x02" && ++stx > 5) break;
    if (w.size() == 10 && w[0] == 'X') header = w;
    if (w.size() == 18 && w[0] == 'x') legs.push_back(w.substr(2, 5));
  }
  ASSERT_EQ(header.size(), 10u) << "no leg list in the first five blocks";
  EXPECT_EQ(static_cast<uint8_t>(header[1]), 4u);
  EXPECT_EQ(legs, (std::vector<std::string>{"LSZH ", "KLO  ", "HOC  ", "LSGG "}));
}

}  // namespace

namespace {

// The whole unit with its cross-link bound and both map outputs on serial ports, each to a peer
// that stops reading: a program (socat) stopped with SIGSTOP and later continued, or a pty that
// nobody reads. The unit goes on: its console answers within a second of the host's time (less
// what a loaded machine kept it from a processor) at every step, its memory stays put, the
// cross-link and each output say once that the peer is not reading and, once it reads again, once
// that it does; what the peers get from then on is whole cross-link frames and whole blocks.
enum class Stall { StoppedAndContinued, NeverReads };
void PrintTo(Stall s, std::ostream* os) { *os << (s == Stall::NeverReads ? "NeverReads" : "StoppedAndContinued"); }

class UnitWithStalledPeers : public MapOutputs, public ::testing::WithParamInterface<Stall> {};

TEST_P(UnitWithStalledPeers, TheUnitAnswersAndEachStallIsSaidOnce) {
  const bool continued = GetParam() == Stall::StoppedAndContinued;
  const fs::path dir = testsupport::FreshTempDir("navsim-stalled-peers");
  const fs::path pipeDir = testsupport::SocketTempDir("navsim-stalled-nopipe");
  const char* kPeers[3] = {"hrzcom", "mapcom", "mapzr"};
  std::vector<std::unique_ptr<testsupport::SocatSink>> sinks;
  std::vector<std::unique_ptr<Pty>> ptys;
  std::string paths[3], files[3];
  for (int i = 0; i < 3; ++i) {
    files[i] = (dir / (std::string(kPeers[i]) + ".bin")).string();
    if (continued) {
      paths[i] = (dir / kPeers[i]).string();
      sinks.push_back(std::make_unique<testsupport::SocatSink>("pty,raw,echo=0,link=" + paths[i], files[i]));
      ASSERT_GT(sinks.back()->pid(), 0);
    } else {
      ptys.push_back(std::make_unique<Pty>());
      paths[i] = ptys.back()->path;
    }
  }
  const auto until = [](const std::function<bool()>& done, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
  };
  for (const std::string& p : paths) ASSERT_TRUE(until([&] { return fs::exists(p); }, 5000)) << p;

  std::mutex linesMutex;
  std::vector<std::string> lines;
  rt::setDeviceReportListener([&](const std::string& line) {
    std::lock_guard<std::mutex> lock(linesMutex);
    lines.push_back(line);
  });
  // The unit stops before the peers and the lines go away, also when an assertion ends the test.
  struct Stop {
    std::unique_ptr<app::Firmware>& fw;
    ~Stop() {
      rt::ConsoleSetSink(nullptr);
      if (fw) fw->stop();
      fw.reset();
      rt::setMapOutputs(nullptr);
      rt::setDeviceReportListener({});
    }
  };
  const auto said = [&](const std::string& part) {
    std::lock_guard<std::mutex> lock(linesMutex);
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [&](const std::string& l) { return l.find(part) != std::string::npos; }));
  };
  profile.writeInt("Settings", "MapCom", 1);
  profile.writeInt("Settings", "MapZr", 2);
  rt::MapOutputs outputs(profile, {paths[1], paths[2]}, (pipeDir / "zrhrz").string());
  Stop stop{fw};
  app::FirmwareOptions o;
  o.devices = {{"HRZCOM", paths[0]}};
  const bool started = startOnMap(o, [&] { rt::setMapOutputs(&outputs); });
  if (!started) GTEST_SKIP() << "the sample database has not been built";
  ASSERT_NO_FATAL_FAILURE(flyPlan());
  run(5000);
  // What was said so far: the stalls, then the recoveries, of the cross-link, MapCom and MapZr.
  const auto counts = [&] {
    return std::array<uint32_t, 6>{static_cast<uint32_t>(said("HRZCOM (" + paths[0] + ") is not reading")),
                                   outputs.mapStats().stallReports, outputs.zrStats().stallReports,
                                   static_cast<uint32_t>(said("HRZCOM (" + paths[0] + ") is reading again")),
                                   outputs.mapStats().readingReports, outputs.zrStats().readingReports};
  };
  // The unit runs far ahead of the wall on its own clock, and a peer that reads may fall behind it
  // for a while: that has passed before the peers stop.
  const auto caughtUp = [&] {
    const auto c = counts();
    return c[0] == c[3] && c[1] == c[4] && c[2] == c[5];
  };
  if (continued) {
    ASSERT_TRUE(until(caughtUp, 10'000));
  }
  // A peer that never reads is not reading from the start.
  const std::array<uint32_t, 6> base = continued ? counts() : std::array<uint32_t, 6>{};
  for (const auto& s : sinks) ASSERT_EQ(::kill(s->pid(), SIGSTOP), 0);

  std::string answer;
  rt::ConsoleSetSink([&](const char* text) { answer += text; });
  double slowest = 0;
  const long before = testsupport::ResidentKb();
  long most = before;
  int steps = 0;
  // Two seconds of the unit's time, and a console command.
  const auto step = [&] {
    run(2000);
    answer.clear();
    // Less the waits of this thread and the unit's processor for a processor of the host.
    const testsupport::TimeSpent spent(testsupport::ThreadNamed("processor"));
    fw->consoleLine("help");
    slowest = std::max(slowest, spent.own());
    EXPECT_NE(answer.find("NAV"), std::string::npos) << answer;
    most = std::max(most, testsupport::ResidentKb());
    ++steps;
  };
  const auto allStalled = [&] {
    const auto c = counts();
    return c[0] == base[0] + 1 && c[1] == base[1] + 1 && c[2] == base[2] + 1;
  };
  while (!allStalled() && steps < 300) step();
  ASSERT_TRUE(allStalled()) << steps << " steps";
  std::printf("stalled after %d s of the unit's time\n", steps * 2);
  for (int i = 0; i < 10; ++i) step();  // and on
  EXPECT_LT(slowest, 1.0) << "seconds for an answer";
  // What the outputs and the cross-link hold is bounded by their own counts; the process as a
  // whole (the sanitizer keeps what is freed for a while) grows by no more than this.
  EXPECT_LT(most - before, 128 * 1024) << "kB grown while the peers did not read";
  EXPECT_LE(outputs.mapStats().maxPending, rt::MapOutputs::kPendingLimit + 4096);
  EXPECT_LE(outputs.zrStats().maxPending, rt::MapOutputs::kPendingLimit + 4096);

  if (continued) {
    for (const auto& s : sinks) ASSERT_EQ(::kill(s->pid(), SIGCONT), 0);
    const auto allReading = [&] {
      const auto c = counts();
      return c[3] == base[3] + 1 && c[4] == base[4] + 1 && c[5] == base[5] + 1;
    };
    const auto wallEnd = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!allReading() && std::chrono::steady_clock::now() < wallEnd) step();
    ASSERT_TRUE(allReading());
    // What comes from here on.
    size_t from[3];
    for (int i = 0; i < 3; ++i) from[i] = fs::file_size(files[i]);
    for (int i = 0; i < 5; ++i) step();
    ASSERT_TRUE(outputs.flush(5000));
    const uint64_t mapSent = outputs.mapStats().sent, zrSent = outputs.zrStats().sent;
    ASSERT_TRUE(until([&] { return fs::file_size(files[1]) == mapSent && fs::file_size(files[2]) == zrSent; }, 5000));
    EXPECT_LT(slowest, 1.0) << "seconds for an answer";

    // The cross-link: whole frames, each with its sum, one after the other.
    const std::string link = testsupport::ReadFile<std::string>(files[0]).substr(from[0]);
    const size_t first = link.find('*');
    ASSERT_NE(first, std::string::npos) << "the cross-link goes on";
    const std::vector<std::string> frames = testsupport::xlinkFrames(link.substr(first));
    ASSERT_FALSE(frames.empty());
    size_t covered = 0;
    for (const std::string& f : frames) {
      EXPECT_EQ(testsupport::xlinkFrame(f.substr(0, f.size() - 3)), f);
      covered += f.size();
    }
    EXPECT_GE(covered + 64, link.size() - first) << "bytes between the frames";
    // The map outputs: whole blocks (the first may have begun before).
    const std::vector<Block> map = decode(testsupport::ReadFile<std::string>(files[1]).substr(from[1]));
    ASSERT_GE(map.size(), 4u);
    for (size_t i = 1; i < map.size(); ++i) {
      ASSERT_GE(map[i].records.size(), 16u) << i;
      EXPECT_EQ(map[i].records[0][0], 'A');
      EXPECT_EQ(record(map[i], "K").substr(0, 4), "KWPT") << i;
      EXPECT_GE(records(map[i], 'w').size(), 2u) << "the plan's route, " << i;
      EXPECT_EQ(map[i].records.back()[0], 't') << i;
    }
    const std::string zr = testsupport::ReadFile<std::string>(files[2]).substr(from[2]);
    size_t ranges = 0;
    for (size_t at = zr.find("\rz05000\r\x03"); at != std::string::npos; at = zr.find("\rz05000\r\x03", at + 1)) ++ranges;
    EXPECT_GE(ranges, 4u) << "the display's blocks with their range";
  } else {
    EXPECT_EQ(said(" is reading again"), 0);
    EXPECT_EQ(outputs.mapStats().readingReports + outputs.zrStats().readingReports, 0u);
  }
  const auto c = counts();
  EXPECT_EQ(c[0], base[0] + 1) << "the cross-link's stall said once";
  EXPECT_EQ(c[1], base[1] + 1);
  EXPECT_EQ(c[2], base[2] + 1);
  EXPECT_EQ(said("HRZCOM lost"), 0);
  EXPECT_EQ(outputs.mapStats().lossReports + outputs.zrStats().lossReports, 0u);
  fs::remove_all(pipeDir);
}

INSTANTIATE_TEST_SUITE_P(Peers, UnitWithStalledPeers, ::testing::Values(Stall::StoppedAndContinued, Stall::NeverReads),
                         [](const auto& info) {
                           return std::string(info.param == Stall::NeverReads ? "NeverReads" : "StoppedAndContinued");
                         });

}  // namespace
