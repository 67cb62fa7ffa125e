// Serial channels bound to devices of the host: the binding itself, and headless-sim end to end
// with a peer on a pseudo-terminal that it opens by its path (`--device NAME=PATH`). With a
// device bound, headless-sim keeps wall time, so these runs take as long as their scenarios.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "driver/sim_driver.h"
#include "headless_process.h"
#include "plan_drive.h"
#include "runtime/cio.h"
#include "runtime/console.h"
#include "runtime/e2prom.h"
#include "runtime/port/bound_devices.h"
#include "runtime/port/map_outputs.h"
#include "runtime/port/profile.h"
#include "runtime/port/scheduler.h"
#include "runtime/port/stop_signals.h"
#include "unit_process.h"
#include "support/cross_link_frames.h"
#include "support/file_io.h"
#include "support/needs.h"
#include "support/resident_memory.h"
#include "support/pty.h"
#include "support/pty_device.h"
#include "support/socat_sink.h"
#include "support/temp_dir.h"
#include "support/time_spent.h"

namespace {

using testsupport::FreshTempDir;
using testsupport::HeadlessProcess;
using testsupport::PtyPeer;
using testsupport::SocatSink;

// A radio sentence with its checksum: the byte sum from the id on (the class letter left out),
// as two characters '0' + nibble. Worked out here apart from the unit's own routine.
std::string radioSentence(const std::string& classAndFields) {
  unsigned sum = 0;
  for (size_t i = 1; i < classAndFields.size(); ++i) sum += static_cast<uint8_t>(classAndFields[i]);
  sum &= 0xFF;
  return "$PQTW" + classAndFields + char('0' + (sum >> 4)) + char('0' + (sum & 15)) + "\r\n";
}

// What a bound channel's receive callback got (the channels under test are opened one at a time).
std::mutex heardMutex;
std::string heardBytes;
int heardCallback(const uint8_t* bytes, int count, int) {
  std::lock_guard<std::mutex> lock(heardMutex);
  heardBytes.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(count));
  return 0;
}
std::string heardNow() {
  std::lock_guard<std::mutex> lock(heardMutex);
  return heardBytes;
}

template <typename Pred>
bool waitUntil(Pred pred, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Waits until `pred` holds or `ms` of the host's time have passed in which the process's threads
// were not kept from a processor (a loaded machine's waits are added to the time).
template <typename Pred>
bool waitUntilOrQuietFor(Pred pred, int ms) {
  testsupport::ThreadsQueued queued;
  const auto start = std::chrono::steady_clock::now();
  while (!pred()) {
    const int64_t waits = queued.sample();
    if (std::chrono::steady_clock::now() - start - std::chrono::nanoseconds(waits) >= std::chrono::milliseconds(ms))
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The bound of a wait for a state that a thread of the channels or the outputs makes: how soon a
// loaded machine lets that thread run is no verdict, so the wait gives up only on a hang.
constexpr int kHangMs = 120'000;

// Waits until `pred` holds; fails only when it has not after kHangMs, and says that this is a hang.
template <typename Pred>
::testing::AssertionResult eventually(Pred pred) {
  if (waitUntil(pred, kHangMs)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "not reached in " << kHangMs / 1000
                                       << " s: the thread that makes it hangs (no loaded machine is that slow)";
}

// Waits until something that tries a path again (a channel, an output) has tried it `more` times
// from now: the time that passes is counted in its own tries, whatever the machine's load.
template <typename Tries>
::testing::AssertionResult waitForTries(Tries tries, uint32_t more) {
  const uint32_t from = tries();
  return eventually([&] { return tries() >= from + more; });
}

// A path that was tried in vain is taken at the first try after its peer is there; a try under
// way as the peer came may still miss it. Counted in tries, however long a loaded machine makes
// the time between them.
constexpr const char* kTakenAtTheNextTry = "tries from the peer's coming back until it was taken";

// A peer on a pseudo-terminal the unit finds through a link, as `socat pty,link=PATH` makes one:
// going away closes the pty and removes the link, coming back makes a new pty behind the same link.
class LinkedPeer {
 public:
  // `present`: the pty is made at once; else only at comeBack (a peer started after the unit).
  explicit LinkedPeer(std::filesystem::path link, bool present = true) : link_(std::move(link)) {
    if (present) comeBack();
  }
  ~LinkedPeer() { goAway(); }
  void comeBack() {
    std::string slavePath;
    master_ = testsupport::OpenPtyMaster(O_CLOEXEC | O_NONBLOCK, &slavePath);
    std::filesystem::create_symlink(slavePath, link_);
  }
  void goAway() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
    std::filesystem::remove(link_);
  }
  bool send(const std::string& bytes) {
    return ::write(master_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  // What the unit wrote: until `count` bytes are there or none comes for timeoutMs (by default a
  // bound for a hang only: the bytes waited for come however slowly a loaded machine sends them).
  std::string receive(size_t count, int timeoutMs = kHangMs) {
    return testsupport::ReadFor(master_, count, timeoutMs);
  }
  // `count` bytes, as receive() waits for them, and any that come within `quietMs` after them.
  std::string receiveOnly(size_t count, int quietMs = 500) {
    const std::string got = receive(count);
    return got + testsupport::ReadFor(master_, SIZE_MAX / 2, quietMs);
  }
  int master() const { return master_; }
  const std::filesystem::path& link() const { return link_; }

 private:
  std::filesystem::path link_;
  int master_ = -1;
};

// `socat -d -d pty,raw,echo=0,link=A pty,raw,echo=0,link=B` as README gives it, running until
// the end of the scope.
class Socat {
 public:
  Socat(const std::string& a, const std::string& b, const std::filesystem::path& log) : a_(a), b_(b) {
    const std::string x = "pty,raw,echo=0,link=" + a, y = "pty,raw,echo=0,link=" + b;
    const char* args[] = {"socat", "-d", "-d", x.c_str(), y.c_str(), nullptr};
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawnp(&pid_, "socat", &quiet, nullptr, const_cast<char* const*>(args), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&quiet);
  }
  ~Socat() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  // Both links are there: false once socat has ended without them (or after kHangMs, a bound for a
  // hang only).
  bool ready() const {
    if (pid_ <= 0) return false;
    const auto there = [&] { return std::filesystem::exists(a_) && std::filesystem::exists(b_); };
    eventually([&] { return there() || ::waitpid(pid_, nullptr, WNOHANG) == pid_; });
    return there();
  }

 private:
  std::string a_, b_;
  pid_t pid_ = -1;
};

// The report lines of the bound devices, kept as they come from any thread.
struct Lines {
  std::mutex m;
  std::vector<std::string> all;
  rt::BoundDevices::Report report() {
    return [this](const std::string& line) {
      std::lock_guard<std::mutex> lock(m);
      all.push_back(line);
    };
  }
  int count(const std::string& part) {
    std::lock_guard<std::mutex> lock(m);
    int n = 0;
    for (const std::string& l : all) n += l.find(part) != std::string::npos;
    return n;
  }
  std::string text() {
    std::lock_guard<std::mutex> lock(m);
    std::string t;
    for (const std::string& l : all) t += l + "\n";
    return t;
  }
};

// The processor of a unit with no task: interrupts run on its thread in wall time.
struct WallProcessor {
  WallProcessor() {
    rt::cioInit();
    rt::setSched(&scheduler);
    std::lock_guard<std::mutex> lock(heardMutex);
    heardBytes.clear();
  }
  ~WallProcessor() {
    rt::setSched(nullptr);
    rt::cioReset();
  }
  rt::Scheduler scheduler{rt::ClockMode::Wall};
};

// Every channel that can be bound, alike.
class EveryBoundChannel : public ::testing::TestWithParam<std::string_view> {
 protected:
  std::string name() const { return std::string(GetParam()); }
  bool receives() const { return *rt::boundDeviceTask(GetParam()) != '\0'; }
};

// The peer goes away (its pty closed, the link removed) and comes back at the same path: one line
// says the loss, one the recovery, and bytes go both ways again.
TEST_P(EveryBoundChannel, APeerThatGoesAwayAndComesBackIsReopened) {
  WallProcessor processor;
  const auto dir = FreshTempDir("navsim-lost");
  LinkedPeer peer(dir / "peer");
  Lines lines;
  rt::BoundDevices devices({{name(), peer.link().string()}}, lines.report());
  devices.setRetryInterval(500);
  devices.registerDrivers();
  rt::CioStatus status = rt::CIO_OK;
  const rt::CioHandle h = rt::cioOpen(name().c_str(), receives() ? heardCallback : nullptr, &status);
  ASSERT_NE(h, rt::kCioNoHandle) << lines.text();
  ASSERT_EQ(rt::cioWrite(h, "first", 5), rt::CIO_OK);
  ASSERT_EQ(peer.receive(5), "first");
  if (receives()) {
    ASSERT_TRUE(peer.send("one"));
    ASSERT_TRUE(eventually([] { return heardNow() == "one"; })) << heardNow();
  }

  peer.goAway();
  ASSERT_TRUE(eventually([&] { return lines.count(" lost (") > 0; })) << lines.text();
  EXPECT_NE(rt::cioWrite(h, "gone", 4), rt::CIO_OK) << "nobody at the path";
  ASSERT_TRUE(waitForTries([&] { return devices.stats(name()).tries; }, 2)) << "two tries that find nothing";
  const uint32_t triedBefore = devices.stats(name()).tries;
  peer.comeBack();
  ASSERT_TRUE(eventually([&] { return lines.count(" back (") > 0; })) << lines.text();
  EXPECT_LE(devices.stats(name()).tries - triedBefore, 2u) << kTakenAtTheNextTry;
  EXPECT_EQ(rt::cioWrite(h, "again", 5), rt::CIO_OK);
  EXPECT_EQ(peer.receive(5), "again");
  if (receives()) {
    ASSERT_TRUE(peer.send("two"));
    EXPECT_TRUE(eventually([] { return heardNow() == "onetwo"; })) << heardNow();
  }
  devices.stop();
  EXPECT_EQ(lines.count(" lost (" + peer.link().string()), 1) << lines.text();
  EXPECT_EQ(lines.count("trying again every 500 ms"), 1) << lines.text();
  EXPECT_EQ(lines.count(" back (" + peer.link().string() + ")"), 1) << lines.text();
  EXPECT_EQ(lines.count(name()), 2) << lines.text();
}

// The path is not there at power-on (the peer is started after the unit, the adapter plugged in
// later): one line says it cannot be opened and that it is tried again; the channel is there for
// the unit's link all the same, its writes failing; once the path appears one line says so and
// bytes go both ways.
TEST_P(EveryBoundChannel, APathCreatedAfterPowerOnIsOpenedWhenItAppears) {
  WallProcessor processor;
  const auto dir = FreshTempDir("navsim-late");
  LinkedPeer peer(dir / "peer", false);
  Lines lines;
  rt::BoundDevices devices({{name(), peer.link().string()}}, lines.report());
  devices.setRetryInterval(500);
  devices.registerDrivers();
  const std::string path = peer.link().string();
  ASSERT_EQ(lines.count(name() + ": cannot open " + path + ": " + std::strerror(ENOENT) + "; trying again every 500 ms"),
            1)
      << lines.text();
  rt::CioStatus status = rt::CIO_OK;
  const rt::CioHandle h = rt::cioOpen(name().c_str(), receives() ? heardCallback : nullptr, &status);
  ASSERT_NE(h, rt::kCioNoHandle) << "the unit's link finds the channel at power-on: " << lines.text();
  EXPECT_NE(rt::cioWrite(h, "early", 5), rt::CIO_OK) << "nobody at the path yet";
  EXPECT_FALSE(devices.stats(name()).open);
  ASSERT_TRUE(waitForTries([&] { return devices.stats(name()).tries; }, 2)) << "two tries that find nothing";
  const uint32_t triedBefore = devices.stats(name()).tries;
  peer.comeBack();
  ASSERT_TRUE(eventually([&] { return lines.count(" is there now") > 0; })) << lines.text();
  EXPECT_LE(devices.stats(name()).tries - triedBefore, 2u) << kTakenAtTheNextTry;
  EXPECT_EQ(rt::cioWrite(h, "first", 5), rt::CIO_OK);
  EXPECT_EQ(peer.receive(5), "first");
  if (receives()) {
    ASSERT_TRUE(peer.send("one"));
    EXPECT_TRUE(eventually([] { return heardNow() == "one"; })) << heardNow();
  }
  const rt::BoundDevices::Stats st = devices.stats(name());
  devices.stop();
  EXPECT_TRUE(st.open);
  EXPECT_EQ(st.opens, 1u);
  EXPECT_EQ(lines.count("device " + name() + ": " + path + " is there now"), 1) << lines.text();
  EXPECT_EQ(lines.count(name()), 2) << "one line missing, one there: " << lines.text();
}

// A peer that sends all it can: the unit gets no more than the line's rate (9600 baud, 960 bytes
// a second, after a first backlog of 4096), holds no more than the backlog, and says once that
// it drops the rest.
TEST_P(EveryBoundChannel, AFloodIsTakenAtTheLineRateAndTheRestDropped) {
  WallProcessor processor;
  const auto dir = FreshTempDir("navsim-flood");
  LinkedPeer peer(dir / "peer");
  Lines lines;
  rt::BoundDevices devices({{name(), peer.link().string()}}, lines.report());
  devices.registerDrivers();
  rt::CioStatus status = rt::CIO_OK;
  const rt::CioHandle h = rt::cioOpen(name().c_str(), receives() ? heardCallback : nullptr, &status);
  ASSERT_NE(h, rt::kCioNoHandle) << lines.text();
  std::string noise(64 * 1024, '\0');
  std::mt19937 random(7);
  for (char& c : noise) c = static_cast<char>(random());
  // At least 1.5 s and more than 200 KB: on a busy machine the channel's thread takes the peer's
  // bytes off the line more slowly, and the peer gets fewer out in the same time.
  const auto start = std::chrono::steady_clock::now();
  uint64_t sent = 0;
  while ((std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1500) || sent <= 200'000u) &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
    const ssize_t n = ::write(peer.master(), noise.data(), noise.size());
    if (n > 0) sent += static_cast<uint64_t>(n);
    else std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The channel's thread takes what the line still holds.
  EXPECT_TRUE(eventually([&] { return devices.stats(name()).received >= sent; })) << "every byte the peer sent read";
  const rt::BoundDevices::Stats st = devices.stats(name());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  devices.stop();
  ASSERT_GT(sent, 200'000u) << "the peer flooded";
  EXPECT_GT(st.received, 100'000u);
  EXPECT_LE(st.maxBacklog, 4096u);
  EXPECT_GT(st.dropped, st.received / 2);
  if (receives()) {
    EXPECT_GT(heardNow().size(), 4000u);
    EXPECT_LE(heardNow().size(), 4096 + 960 * (seconds + 0.2) + 256) << seconds << " s";
  } else {
    EXPECT_EQ(heardNow(), "");
  }
  EXPECT_EQ(lines.count("the excess is dropped"), 1) << lines.text();
}

// The unit's processor held for 8 s (busy elsewhere, as a unit starved of processor time) while
// the peer sends at the line's pace: more comes than the backlog holds, the rest waits in the
// line, and once the processor takes bytes again every byte comes, in order, none dropped.
TEST_P(EveryBoundChannel, WhatTheLineHeldWhileTheProcessorWasBusyIsTakenWhole) {
  if (!receives()) GTEST_SKIP() << name() << " receives nothing";
  WallProcessor processor;
  const auto dir = FreshTempDir("navsim-held");
  LinkedPeer peer(dir / "peer");
  Lines lines;
  rt::BoundDevices devices({{name(), peer.link().string()}}, lines.report());
  devices.registerDrivers();
  rt::CioStatus status = rt::CIO_OK;
  const rt::CioHandle h = rt::cioOpen(name().c_str(), heardCallback, &status);
  ASSERT_NE(h, rt::kCioNoHandle) << lines.text();
  // Numbered lines of 48 bytes, 18 a second: 864 bytes a second, below the line's 960.
  std::string sent;
  std::atomic<bool> sending{true};
  std::thread sender([&] {
    for (int i = 0; sending; ++i) {
      char line[64];
      std::snprintf(line, sizeof line, "%06d-----------------------------------------\n", i);
      const std::string l(line, 48);
      if (!peer.send(l)) break;
      sent += l;
      std::this_thread::sleep_for(std::chrono::milliseconds(1000 / 18));
    }
  });
  processor.scheduler.runExclusive([] { std::this_thread::sleep_for(std::chrono::seconds(8)); });
  sending = false;
  sender.join();
  ASSERT_GT(sent.size(), 6000u) << "more than the backlog came while the processor was busy";
  EXPECT_TRUE(eventually([&] { return heardNow().size() >= sent.size(); }))
      << heardNow().size() << " of " << sent.size();
  const rt::BoundDevices::Stats st = devices.stats(name());
  devices.stop();
  const std::string heard = heardNow();
  EXPECT_TRUE(heard == sent) << "heard " << heard.size() << " bytes of " << sent.size() << ", the first "
                             << std::mismatch(heard.begin(), heard.end(), sent.begin(), sent.end()).first - heard.begin()
                             << " as sent";
  EXPECT_EQ(st.dropped, 0u);
  EXPECT_EQ(lines.count("the excess is dropped"), 0) << lines.text();
}

// The unit's writes as a peer can check them afterwards: write N is "<NAME>#<N, 5 digits>" and
// dots up to kMessageSize bytes, then a newline.
constexpr size_t kMessageSize = 64;
std::string message(const std::string& name, int n) {
  char number[8];
  std::snprintf(number, sizeof number, "%05d", n);
  std::string m = name + "#" + number;
  m.resize(kMessageSize - 1, '.');
  return m + "\n";
}

// What a peer received, taken apart into the unit's writes: every one whole and in order (some
// may be missing, none cut or mixed with another), the numbers of those there.
::testing::AssertionResult wholeMessagesInOrder(const std::string& name, const std::string& got,
                                                std::vector<int>* numbers) {
  numbers->clear();
  if (got.size() % kMessageSize != 0)
    return ::testing::AssertionFailure() << got.size() << " bytes: a write was cut";
  for (size_t at = 0; at < got.size(); at += kMessageSize) {
    const std::string m = got.substr(at, kMessageSize);
    const int n = std::atoi(m.substr(name.size() + 1, 5).c_str());
    if (m != message(name, n)) return ::testing::AssertionFailure() << "not a whole write at " << at << ": " << m;
    if (!numbers->empty() && n <= numbers->back())
      return ::testing::AssertionFailure() << "write " << n << " after " << numbers->back();
    numbers->push_back(n);
  }
  return ::testing::AssertionSuccess();
}

// Seconds the unit's writes took, less the time a loaded machine kept the writing thread, or a
// thread of the channel's whose lock a write may wait for a moment, from a processor (no wait of
// the write's): the slowest one, and all of them together. A write that
// waited for its peer, blocked or spinning, would take until the peer has read (for ever, for one
// that never reads), and the sum shows writes that each wait a little for a slow reader.
constexpr double kWriteWaited = 0.5;
struct WriteTimes {
  double slowest = 0;
  double total = 0;
  int waited = 0;  // writes that took kWriteWaited or longer
  void add(const WriteTimes& t) {
    slowest = std::max(slowest, t.slowest);
    total += t.total;
    waited += t.waited;
  }
  void add(const testsupport::TimeSpent& write) {
    const double s = write.own();
    slowest = std::max(slowest, s);
    total += s;
    waited += s >= kWriteWaited;
  }
};
// A write never waits for the peer: against one that does not read (or is stopped) such a write
// would not end at all, and against one that reads slowly it would wait at every burst (five),
// each time the writes fill what the output or the channel holds. A write that waits for the
// output's own thread, which a busy machine may keep from a processor while it holds the output,
// is not such a wait: one or two of those are allowed.
constexpr int kWritesThatWaitedAtMost = 2;

// The seconds a peer that takes 48 bytes every 2 ms needs at least for `bytes`.
constexpr double slowPeerSeconds(double bytes) { return bytes / 48.0 * 0.002; }

// Writes `count` messages from `from` on, as the processor does; the times they took, less the
// waits for a processor of `channelThreads`, those of the channel.
WriteTimes writeMessages(rt::CioHandle h, const std::string& name, int from, int count,
                         const std::vector<pid_t>& channelThreads = {}) {
  WriteTimes times;
  for (int i = from; i < from + count; ++i) {
    const std::string m = message(name, i);
    const testsupport::TimeSpent write(channelThreads);
    EXPECT_EQ(rt::cioWrite(h, m.data(), static_cast<uint32_t>(m.size())), rt::CIO_OK) << i;
    times.add(write);
  }
  return times;
}

// Far more than the line and the outbox hold together.
constexpr int kFloodWrites = 3000;

// A peer that never reads: the unit's writes never wait, the channel holds no more than its
// outbox, says once that the peer is not reading; once the peer reads, it says so once, and the
// peer gets whole writes in order, the last ones among them.
TEST_P(EveryBoundChannel, APeerThatDoesNotReadHoldsNoWrite) {
  WallProcessor processor;
  const auto dir = FreshTempDir("navsim-noread");
  LinkedPeer peer(dir / "peer");
  Lines lines;
  rt::BoundDevices devices({{name(), peer.link().string()}}, lines.report());
  devices.registerDrivers();
  rt::CioStatus status = rt::CIO_OK;
  const rt::CioHandle h = rt::cioOpen(name().c_str(), receives() ? heardCallback : nullptr, &status);
  ASSERT_NE(h, rt::kCioNoHandle) << lines.text();
  const WriteTimes times = writeMessages(h, name(), 0, kFloodWrites);
  EXPECT_LE(times.waited, kWritesThatWaitedAtMost) << "writes that waited; the slowest took " << times.slowest << " s";
  ASSERT_TRUE(eventually([&] { return lines.count(" is not reading") == 1; })) << lines.text();
  // All that the line and the outbox hold: until the channel holds none of the writes any more
  // and the line is empty.
  std::string got;
  ASSERT_TRUE(eventually([&] {
    const rt::BoundDevices::Stats st = devices.stats(name());
    const std::string more = peer.receive(SIZE_MAX / 2, 10);
    got += more;
    return more.empty() && st.written + st.writesDropped == kFloodWrites * kMessageSize;
  })) << got.size() << " bytes read";
  ASSERT_TRUE(eventually([&] { return lines.count(" is reading again") == 1; })) << lines.text();
  const std::string last = message(name(), kFloodWrites);
  ASSERT_EQ(rt::cioWrite(h, last.data(), static_cast<uint32_t>(last.size())), rt::CIO_OK);
  const std::string after = peer.receive(kMessageSize);
  const rt::BoundDevices::Stats st = devices.stats(name());
  devices.stop();
  std::vector<int> numbers;
  ASSERT_TRUE(wholeMessagesInOrder(name(), got + after, &numbers));
  ASSERT_FALSE(numbers.empty());
  EXPECT_EQ(numbers.back(), kFloodWrites);
  EXPECT_EQ(std::count(numbers.begin(), numbers.end(), kFloodWrites - 1), 1) << "the newest writes are kept";
  EXPECT_LT(numbers.size(), static_cast<size_t>(kFloodWrites)) << "the line took everything: no test";
  EXPECT_LE(st.maxOutbox, rt::BoundDevices::kOutbox + kMessageSize);
  EXPECT_GT(st.writesDropped, 0u);
  EXPECT_EQ(st.stallReports, 1u);
  EXPECT_EQ(st.readingReports, 1u);
  EXPECT_EQ(lines.count("device " + name() + " (" + peer.link().string() + ") is not reading"), 1) << lines.text();
  EXPECT_EQ(lines.count(" lost ("), 0) << lines.text();
}

// A peer that reads slowly (a few bytes at a time) takes whole writes in order; none waits.
TEST_P(EveryBoundChannel, APeerThatReadsSlowlyGetsWholeWritesInOrder) {
  WallProcessor processor;
  const auto dir = FreshTempDir("navsim-slow");
  LinkedPeer peer(dir / "peer");
  Lines lines;
  const std::vector<pid_t> before = testsupport::ThreadIds();
  rt::BoundDevices devices({{name(), peer.link().string()}}, lines.report());
  devices.registerDrivers();
  rt::CioStatus status = rt::CIO_OK;
  const rt::CioHandle h = rt::cioOpen(name().c_str(), receives() ? heardCallback : nullptr, &status);
  ASSERT_NE(h, rt::kCioNoHandle) << lines.text();
  const std::vector<pid_t> channelThreads = testsupport::ThreadsMadeSince(before);
  ASSERT_FALSE(channelThreads.empty());
  std::atomic<bool> stop{false};
  std::mutex gotMutex;
  std::string got;
  std::thread reader([&] {
    char b[48];
    while (!stop) {
      const ssize_t n = ::read(peer.master(), b, sizeof b);
      if (n > 0) {
        std::lock_guard<std::mutex> lock(gotMutex);
        got.append(b, static_cast<size_t>(n));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  WriteTimes times;
  for (int round = 0; round < 5; ++round) {
    times.add(writeMessages(h, name(), round * kFloodWrites / 5, kFloodWrites / 5, channelThreads));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const std::string last = message(name(), kFloodWrites);
  ASSERT_EQ(rt::cioWrite(h, last.data(), static_cast<uint32_t>(last.size())), rt::CIO_OK);
  const bool all = waitUntil([&] {
    std::lock_guard<std::mutex> lock(gotMutex);
    return got.size() >= last.size() && got.compare(got.size() - last.size(), last.size(), last) == 0;
  }, kHangMs);
  stop = true;
  reader.join();
  const rt::BoundDevices::Stats st = devices.stats(name());
  devices.stop();
  EXPECT_TRUE(all) << lines.text();
  EXPECT_LE(times.waited, kWritesThatWaitedAtMost) << "writes that waited; the slowest took " << times.slowest << " s";
  EXPECT_LT(times.total, slowPeerSeconds(kFloodWrites * kMessageSize) / 4) << "seconds the writes took in all";
  std::vector<int> numbers;
  ASSERT_TRUE(wholeMessagesInOrder(name(), got, &numbers));
  ASSERT_FALSE(numbers.empty());
  EXPECT_EQ(numbers.back(), kFloodWrites);
  EXPECT_LE(st.maxOutbox, rt::BoundDevices::kOutbox + kMessageSize);
  EXPECT_LE(lines.count(" is not reading"), 5) << "at most once per burst: " << lines.text();
  EXPECT_EQ(lines.count(" lost ("), 0) << lines.text();
}

// The peer a program (socat) that is stopped (SIGSTOP) and continued: the same as one that does
// not read and reads again; what it wrote down afterwards is whole writes in order.
TEST_P(EveryBoundChannel, APeerStoppedAndContinuedGetsWholeWritesInOrder) {
  WallProcessor processor;
  const auto dir = FreshTempDir("navsim-stopped");
  const std::string link = (dir / "peer").string(), out = (dir / "heard.bin").string();
  SocatSink sink("pty,raw,echo=0,link=" + link, out);
  const pid_t socat = sink.pid();
  ASSERT_GT(socat, 0);
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(link); }));
  Lines lines;
  rt::BoundDevices devices({{name(), link}}, lines.report());
  devices.registerDrivers();
  rt::CioStatus status = rt::CIO_OK;
  const rt::CioHandle h = rt::cioOpen(name().c_str(), receives() ? heardCallback : nullptr, &status);
  ASSERT_NE(h, rt::kCioNoHandle) << lines.text();
  writeMessages(h, name(), 0, 10);
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(out) && std::filesystem::file_size(out) == 10 * kMessageSize; }));
  ASSERT_EQ(::kill(socat, SIGSTOP), 0);
  const WriteTimes times = writeMessages(h, name(), 10, kFloodWrites);
  ASSERT_TRUE(eventually([&] { return lines.count(" is not reading") == 1; })) << lines.text();
  ASSERT_EQ(::kill(socat, SIGCONT), 0);
  ASSERT_TRUE(eventually([&] { return lines.count(" is reading again") == 1; })) << lines.text();
  writeMessages(h, name(), kFloodWrites + 10, 1);
  // socat has written down the last write.
  const std::string last = message(name(), kFloodWrites + 10);
  auto endsWithLast = [&] {
    std::ifstream file(out, std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return all.size() >= last.size() && all.compare(all.size() - last.size(), last.size(), last) == 0;
  };
  ASSERT_TRUE(eventually(endsWithLast)) << "the last write written down";
  ASSERT_GT(devices.stats(name()).maxOutbox, 0u);
  devices.stop();
  EXPECT_LE(times.waited, kWritesThatWaitedAtMost) << "writes that waited; the slowest took " << times.slowest << " s";
  std::ifstream in(out, std::ios::binary);
  const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int> numbers;
  ASSERT_TRUE(wholeMessagesInOrder(name(), got, &numbers));
  ASSERT_GE(numbers.size(), 11u);
  EXPECT_EQ(numbers.back(), kFloodWrites + 10);
  EXPECT_EQ(lines.count(name()), 2) << lines.text();
}

// After a loss, the path comes back as the device another channel has: it is not taken (said
// once, the other channel's peer gets none of this channel's writes), and once the path leads to
// a device of its own again the channel is back.
TEST_P(EveryBoundChannel, APathThatComesBackAsAnotherChannelsDeviceIsNotTaken) {
  WallProcessor processor;
  const auto dir = FreshTempDir("navsim-swap");
  const std::string other = name() == "HRZCOM" ? "NavComm" : "HRZCOM";
  LinkedPeer peer(dir / "peer"), otherPeer(dir / "other");
  Lines lines;
  rt::BoundDevices devices({{name(), peer.link().string()}, {other, otherPeer.link().string()}}, lines.report());
  devices.setRetryInterval(100);
  devices.registerDrivers();
  rt::CioStatus status = rt::CIO_OK;
  const rt::CioHandle h = rt::cioOpen(name().c_str(), nullptr, &status);
  const rt::CioHandle o = rt::cioOpen(other.c_str(), nullptr, &status);
  ASSERT_NE(h, rt::kCioNoHandle) << lines.text();
  ASSERT_NE(o, rt::kCioNoHandle) << lines.text();
  peer.goAway();
  ASSERT_TRUE(eventually([&] { return lines.count(name() + " lost (") == 1; })) << lines.text();
  std::filesystem::create_symlink(::ptsname(otherPeer.master()), peer.link());
  const std::string refused = "device " + name() + ": " + peer.link().string() + " is already bound to " + other;
  ASSERT_TRUE(eventually([&] { return lines.count(refused) == 1; })) << lines.text();
  ASSERT_TRUE(waitForTries([&] { return devices.stats(name()).tries; }, 3)) << "several tries";
  EXPECT_NE(rt::cioWrite(h, "mine", 4), rt::CIO_OK);
  EXPECT_EQ(rt::cioWrite(o, "theirs", 6), rt::CIO_OK);
  EXPECT_EQ(otherPeer.receiveOnly(6), "theirs") << "only the other channel's own bytes";
  EXPECT_FALSE(devices.stats(name()).open);
  std::filesystem::remove(peer.link());
  const uint32_t triedBefore = devices.stats(name()).tries;
  peer.comeBack();
  ASSERT_TRUE(eventually([&] { return lines.count(name() + " back (") == 1; })) << lines.text();
  EXPECT_LE(devices.stats(name()).tries - triedBefore, 2u) << kTakenAtTheNextTry;
  EXPECT_EQ(rt::cioWrite(h, "again", 5), rt::CIO_OK);
  EXPECT_EQ(peer.receive(5), "again");
  devices.stop();
  EXPECT_EQ(lines.count(refused), 1) << lines.text();
  EXPECT_EQ(lines.count(name()), 3) << "lost, refused, back: " << lines.text();
}

// A regular file is refused at power-on (the channel stays unbound) and at a reopen (tried again),
// and none of its bytes changes.
TEST_P(EveryBoundChannel, ARegularFileIsRefusedAndKeepsItsBytes) {
  WallProcessor processor;
  const auto dir = FreshTempDir("navsim-file");
  const auto file = dir / "notes.txt";
  std::string notes(100 * 1024, '\0');
  std::mt19937 random(3);
  for (char& c : notes) c = static_cast<char>(random());
  std::ofstream(file, std::ios::binary) << notes;
  const auto readFile = [&] {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  {
    Lines lines;
    rt::BoundDevices devices({{name(), file.string()}}, lines.report());
    devices.registerDrivers();
    rt::CioStatus status = rt::CIO_OK;
    EXPECT_EQ(rt::cioOpen(name().c_str(), nullptr, &status), rt::kCioNoHandle);
    devices.stop();
    EXPECT_EQ(lines.text(), "device " + name() + ": " + file.string() + " is a regular file, not a device; " + name() +
                                " stays unbound\n");
  }
  rt::cioReset();
  rt::cioInit();
  LinkedPeer peer(dir / "peer");
  Lines lines;
  rt::BoundDevices devices({{name(), peer.link().string()}}, lines.report());
  devices.setRetryInterval(100);
  devices.registerDrivers();
  rt::CioStatus status = rt::CIO_OK;
  const rt::CioHandle h = rt::cioOpen(name().c_str(), nullptr, &status);
  ASSERT_NE(h, rt::kCioNoHandle) << lines.text();
  peer.goAway();
  ASSERT_TRUE(eventually([&] { return lines.count(" lost (") == 1; })) << lines.text();
  std::filesystem::create_symlink(file, peer.link());
  ASSERT_TRUE(eventually([&] { return lines.count(" is a regular file, not a device") == 1; })) << lines.text();
  for (int i = 0; i < 20; ++i) {  // a write between every two tries
    const std::string m = message(name(), i);
    rt::cioWrite(h, m.data(), static_cast<uint32_t>(m.size()));
    ASSERT_TRUE(waitForTries([&] { return devices.stats(name()).tries; }, 1)) << i;
  }
  std::filesystem::remove(peer.link());
  peer.comeBack();
  ASSERT_TRUE(eventually([&] { return lines.count(" back (") == 1; })) << lines.text();
  devices.stop();
  EXPECT_EQ(lines.count(" is a regular file, not a device"), 1) << lines.text();
  EXPECT_TRUE(readFile() == notes) << "the file was written into";
}

// A FIFO, at power-on and as the path that comes back after a loss: what a program writes into
// it reaches the unit, but none of the unit's own writes comes back to the unit as if a peer had
// sent it, nor stays in the FIFO for its next reader.
TEST_P(EveryBoundChannel, AFifoNeverGivesTheUnitItsOwnWritesBack) {
  WallProcessor processor;
  const auto dir = FreshTempDir("navsim-fifo");
  LinkedPeer peer(dir / "peer");
  const auto fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const bool reopen : {false, true}) {
    SCOPED_TRACE(reopen ? "after a loss" : "at power-on");
    rt::cioReset();
    rt::cioInit();
    {
      std::lock_guard<std::mutex> lock(heardMutex);
      heardBytes.clear();
    }
    Lines lines;
    const std::string path = reopen ? peer.link().string() : fifo.string();
    rt::BoundDevices devices({{name(), path}}, lines.report());
    devices.setRetryInterval(100);
    devices.registerDrivers();
    rt::CioStatus status = rt::CIO_OK;
    const rt::CioHandle h = rt::cioOpen(name().c_str(), heardCallback, &status);
    ASSERT_NE(h, rt::kCioNoHandle) << lines.text();
    if (reopen) {
      peer.goAway();
      ASSERT_TRUE(eventually([&] { return lines.count(" lost (") == 1; })) << lines.text();
      std::filesystem::create_symlink(fifo, peer.link());
      ASSERT_TRUE(eventually([&] { return lines.count(" back (") == 1; })) << lines.text();
    }
    ASSERT_TRUE(devices.stats(name()).open) << lines.text();
    EXPECT_EQ(lines.count(" is not a terminal; bound as it is"), 1) << lines.text();
    for (int i = 0; i < 20; ++i) {
      const std::string m = message(name(), i);
      EXPECT_EQ(rt::cioWrite(h, m.data(), static_cast<uint32_t>(m.size())), rt::CIO_OK) << i;
    }
    {
      std::ofstream writer(fifo);
      writer << "$peer" << std::flush;
    }
    EXPECT_TRUE(eventually([] { return heardNow().find("$peer") != std::string::npos; })) << heardNow();
    // A second write of the program's comes after anything the unit put into the FIFO before it.
    {
      std::ofstream writer(fifo);
      writer << "$end" << std::flush;
    }
    EXPECT_TRUE(eventually([] { return heardNow().find("$end") != std::string::npos; })) << heardNow();
    EXPECT_EQ(heardNow(), "$peer$end") << "only what the program wrote";
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    char left[256];
    EXPECT_LE(::read(reader, left, sizeof left), 0) << "bytes left in the FIFO";
    ::close(reader);
    devices.stop();
    if (reopen) std::filesystem::remove(peer.link());
  }
}

// A device at the channel's path that another user made (a pseudo-terminal, a FIFO, in a shared
// folder or through a link): at power-on and when it comes back after a loss, nothing of the
// unit's goes to it and nothing of its reaches the unit; one line says whose it is, once however
// often it is tried, and the channel takes the path once the user's own device is there. Root can
// give the device to another user; a test that is not root tells the channels that they run as
// another user than the one who owns it.
TEST_P(EveryBoundChannel, AnotherUsersDeviceGetsNothingAndGivesNothing) {
  const bool root = ::geteuid() == 0;
  const uid_t them = root ? 4242 : ::geteuid();
  for (const bool fifo : {false, true}) {
    for (const bool reopen : {false, true}) {
      SCOPED_TRACE(std::string(fifo ? "a FIFO" : "a pseudo-terminal") + (reopen ? ", after a loss" : ", at power-on"));
      WallProcessor processor;
      const auto dir = FreshTempDir("navsim-theirs");
      LinkedPeer peer(dir / "peer", reopen);
      std::unique_ptr<LinkedPeer> theirPeer;
      std::filesystem::path theirs = dir / "fifo";
      if (fifo) {
        ASSERT_EQ(::mkfifo(theirs.c_str(), 0666), 0);
      } else {
        theirPeer = std::make_unique<LinkedPeer>(dir / "their-pty");
        theirs = ::ptsname(theirPeer->master());
      }
      if (root) {
        ASSERT_EQ(::chown(theirs.c_str(), them, them), 0);
      }
      if (!reopen) std::filesystem::create_symlink(theirs, peer.link());
      Lines lines;
      rt::BoundDevices devices({{name(), peer.link().string()}}, lines.report());
      devices.setRetryInterval(100);
      // Without root, the channels are told they run as another user once the path is theirs.
      if (!root && !reopen) devices.setDeviceUser(::geteuid() + 1);
      devices.registerDrivers();
      rt::CioStatus status = rt::CIO_OK;
      const rt::CioHandle h = rt::cioOpen(name().c_str(), heardCallback, &status);
      ASSERT_NE(h, rt::kCioNoHandle) << lines.text();
      if (reopen) {
        ASSERT_EQ(rt::cioWrite(h, "first", 5), rt::CIO_OK);
        ASSERT_EQ(peer.receive(5), "first");
        peer.goAway();
        ASSERT_TRUE(eventually([&] { return lines.count(" lost (") == 1; })) << lines.text();
        if (!root) devices.setDeviceUser(::geteuid() + 1);
        std::filesystem::create_symlink(theirs, peer.link());
      }
      const std::string refused = "device " + name() + ": " + peer.link().string() + " belongs to user " +
                                  std::to_string(them) + ", not to this user or the system; " + name() +
                                  " is not opened on it; trying again every 100 ms";
      ASSERT_TRUE(eventually([&] { return lines.count(refused) == 1; })) << lines.text();
      ASSERT_TRUE(waitForTries([&] { return devices.stats(name()).tries; }, 3)) << "several tries";
      EXPECT_FALSE(devices.stats(name()).open);
      EXPECT_NE(rt::cioWrite(h, "mine", 4), rt::CIO_OK);
      if (fifo) {
        // Nobody holds it open for reading: its writer finds no reader.
        const int writer = ::open(theirs.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_LT(writer, 0) << "the unit holds the FIFO open";
        if (writer >= 0) {
          EXPECT_EQ(::write(writer, "$theirs", 7), 7);
          ::close(writer);
        }
      } else {
        EXPECT_EQ(theirPeer->receive(100, 300), "") << "the other user got the unit's bytes";
        ASSERT_TRUE(theirPeer->send("$theirs"));
      }
      ASSERT_TRUE(waitForTries([&] { return devices.stats(name()).tries; }, 3)) << "several tries";
      EXPECT_EQ(heardNow(), "") << "the unit took the other user's bytes";

      // The user's own device at the path: taken at the next try.
      std::filesystem::remove(peer.link());
      if (!root) devices.setDeviceUser(::geteuid());
      const uint32_t triedBefore = devices.stats(name()).tries;
      peer.comeBack();
      ASSERT_TRUE(eventually([&] { return lines.count(reopen ? " back (" : " is there now") == 1; }))
          << lines.text();
      EXPECT_LE(devices.stats(name()).tries - triedBefore, 2u) << kTakenAtTheNextTry;
      EXPECT_EQ(rt::cioWrite(h, "again", 5), rt::CIO_OK);
      EXPECT_EQ(peer.receive(5), "again");
      devices.stop();
      EXPECT_EQ(lines.count(refused), 1) << lines.text();
      EXPECT_EQ(lines.count(name()), reopen ? 3 : 2) << lines.text();
    }
  }
}

// A device node only the system can make (not a pseudo-terminal, which any user gets for the
// asking) that belongs to another user and is given to a group the user is in: a serial adapter
// an administrator gave to a lab account and shared with the user's group, or a device seen
// inside a container, where the system's own devices belong to the overflow user. The user was
// given it: it is taken at power-on as the unit's own. The same node open to anyone but given to
// no group of the user's is still another user's, and refused. Only root can make the node; it is
// made on a memory file system, since the build tree's may not open device nodes.
TEST_P(EveryBoundChannel, ADeviceTheSystemGaveTheUsersGroupIsTakenWhoeverOwnsIt) {
  if (::geteuid() != 0) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "only root can make a device node";
  char folder[] = "/dev/shm/navsim-given-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr) << std::strerror(errno);
  const std::filesystem::path dir = folder;
  for (const uid_t owner : {uid_t{4242}, uid_t{65534}}) {
    for (const bool toGroup : {true, false}) {
      SCOPED_TRACE("owned by user " + std::to_string(owner) + (toGroup ? ", given to the user's group" : ", open to anyone"));
      WallProcessor processor;
      const auto node = dir / ("adapter-" + std::to_string(owner) + (toGroup ? "-group" : "-anyone"));
      ASSERT_EQ(::mknod(node.c_str(), S_IFCHR | 0600, ::makedev(1, 3)), 0) << std::strerror(errno);
      ASSERT_EQ(::chown(node.c_str(), owner, toGroup ? ::getegid() : owner), 0);
      ASSERT_EQ(::chmod(node.c_str(), toGroup ? 0660 : 0666), 0);
      const int probe = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
      if (probe < 0) {
        std::filesystem::remove_all(dir);
        NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "a device node cannot be opened in " << folder;
      }
      ::close(probe);
      Lines lines;
      rt::BoundDevices devices({{name(), node.string()}}, lines.report());
      devices.setRetryInterval(100);
      devices.registerDrivers();
      rt::CioStatus status = rt::CIO_OK;
      const rt::CioHandle h = rt::cioOpen(name().c_str(), heardCallback, &status);
      ASSERT_NE(h, rt::kCioNoHandle) << lines.text();
      // Several tries of a refused node; the one given to the group is open from power-on.
      if (!toGroup) {
        ASSERT_TRUE(waitForTries([&] { return devices.stats(name()).tries; }, 3)) << "several tries";
      }
      EXPECT_EQ(devices.stats(name()).open, toGroup) << lines.text();
      EXPECT_EQ(rt::cioWrite(h, "mine", 4) == rt::CIO_OK, toGroup);
      EXPECT_EQ(lines.count(node.string() + " belongs to user " + std::to_string(owner) +
                            ", not to this user or the system; " + name() + " is not opened on it"),
                toGroup ? 0 : 1)
          << lines.text();
      EXPECT_EQ(lines.count(node.string() + " is not a terminal; bound as it is"), toGroup ? 1 : 0) << lines.text();
      devices.stop();
    }
  }
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Channels, EveryBoundChannel, ::testing::ValuesIn(rt::kBindableDevices),
                         [](const auto& info) { return std::string(info.param); });

// The map outputs in the same table: each output on its serial port (a pty behind port 1) and on
// the socket a display program listens on. Their writes never wait; a peer that does not take
// them has the oldest whole writes dropped, said once, and once more when it takes all again.
struct MapOutputCase {
  const char* output;
  bool socket;
};
void PrintTo(const MapOutputCase& c, std::ostream* os) { *os << c.output << (c.socket ? " socket" : " port"); }

// The far end of an output: the pty behind its port, or the connection the output made to the
// socket (taken on the first call of fd()).
class MapPeer {
 public:
  MapPeer(bool socket, const std::filesystem::path& dir, const std::string& socketPath) : socket_(socket) {
    if (!socket) {
      pty_ = std::make_unique<LinkedPeer>(dir / "port");
      port_ = pty_->link().string();
      return;
    }
    port_ = (dir / "no-port").string();
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", socketPath.c_str());
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 4) != 0) {
      ::close(listener_);
      listener_ = -1;
    }
  }
  ~MapPeer() {
    if (connection_ >= 0) ::close(connection_);
    if (listener_ >= 0) ::close(listener_);
  }
  bool ok() const { return !socket_ || listener_ >= 0; }
  const std::string& port() const { return port_; }
  int fd() {
    if (!socket_) return pty_->master();
    if (connection_ < 0) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 5000) > 0) connection_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    }
    return connection_;
  }
  LinkedPeer& pty() { return *pty_; }

 private:
  bool socket_;
  std::unique_ptr<LinkedPeer> pty_;
  std::string port_;
  int listener_ = -1;
  int connection_ = -1;
};

class EveryMapOutput : public ::testing::TestWithParam<MapOutputCase> {
 protected:
  void SetUp() override {
    dir = FreshTempDir("navsim-map-output");
    socketDir = testsupport::SocketTempDir("navsim-map-output");
    profile.writeInt("Settings", name(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(socketDir); }
  std::string name() const { return GetParam().output; }
  bool socket() const { return GetParam().socket; }
  std::string socketPath() const { return (socketDir / "zrhrz").string(); }
  // The outputs with `port` as the host's only serial port, the socket in socketDir.
  std::unique_ptr<rt::MapOutputs> outputs(const std::string& port) {
    auto o = std::make_unique<rt::MapOutputs>(profile, std::vector<std::string>{port}, socketPath());
    o->setRetryInterval(100);
    return o;
  }
  int write(rt::MapOutputs& o, const std::string& m) {
    const auto n = static_cast<uint32_t>(m.size());
    return name() == "MapZr" ? o.zrOutputWrite(m.data(), n) : o.mapOutputWrite(m.data(), n);
  }
  // Writes `count` messages from `from` on, each taken; the times they took, less the waits for a
  // processor of `outputThreads`, those of the outputs.
  WriteTimes writeMessages(rt::MapOutputs& o, int from, int count, const std::vector<pid_t>& outputThreads = {}) {
    WriteTimes times;
    for (int i = from; i < from + count; ++i) {
      const std::string m = message(name(), i);
      const testsupport::TimeSpent spent(outputThreads);
      EXPECT_EQ(write(o, m), 1) << i;
      times.add(spent);
    }
    return times;
  }
  rt::MapOutputs::Stats stats(rt::MapOutputs& o) { return name() == "MapZr" ? o.zrStats() : o.mapStats(); }

  rt::MemoryProfile profile;
  std::filesystem::path dir, socketDir;
};

// Far more than an output, the socket's buffers and the line hold together.
constexpr int kMapFloodWrites = 20000;

TEST_P(EveryMapOutput, APeerThatDoesNotReadHoldsNoWrite) {
  MapPeer peer(socket(), dir, socketPath());
  ASSERT_TRUE(peer.ok());
  auto o = outputs(peer.port());
  const WriteTimes times = writeMessages(*o, 0, kMapFloodWrites);
  ASSERT_EQ(stats(*o).pipe, socket());
  EXPECT_LE(times.waited, kWritesThatWaitedAtMost) << "writes that waited; the slowest took " << times.slowest << " s";
  ASSERT_TRUE(eventually([&] { return stats(*o).stallReports == 1; }));
  const int fd = peer.fd();
  ASSERT_GE(fd, 0);
  // All that the line and the output hold: until the output holds none of the writes any more
  // and the line is empty.
  std::string got;
  ASSERT_TRUE(eventually([&] {
    const rt::MapOutputs::Stats st = stats(*o);
    const std::string more = testsupport::ReadFor(fd, SIZE_MAX / 2, 10);
    got += more;
    return more.empty() && st.sent + st.dropped == st.taken;
  })) << got.size() << " bytes read";
  ASSERT_TRUE(eventually([&] { return stats(*o).readingReports == 1; }));
  ASSERT_EQ(write(*o, message(name(), kMapFloodWrites)), 1);
  const std::string after = testsupport::ReadFor(fd, kMessageSize, kHangMs);
  const rt::MapOutputs::Stats st = stats(*o);
  o.reset();
  std::vector<int> numbers;
  ASSERT_TRUE(wholeMessagesInOrder(name(), got + after, &numbers));
  ASSERT_FALSE(numbers.empty());
  EXPECT_EQ(numbers.back(), kMapFloodWrites);
  EXPECT_EQ(std::count(numbers.begin(), numbers.end(), kMapFloodWrites - 1), 1) << "the newest writes are kept";
  EXPECT_GT(st.dropped, 0u);
  EXPECT_EQ(st.dropped % kMessageSize, 0u) << "whole writes only";
  EXPECT_LE(st.maxPending, rt::MapOutputs::kPendingLimit + kMessageSize);
  EXPECT_EQ(st.stallReports, 1u);
  EXPECT_EQ(st.readingReports, 1u);
  EXPECT_EQ(st.lossReports, 0u);
}

TEST_P(EveryMapOutput, APeerThatReadsSlowlyGetsWholeWritesInOrder) {
  MapPeer peer(socket(), dir, socketPath());
  ASSERT_TRUE(peer.ok());
  const std::vector<pid_t> before = testsupport::ThreadIds();
  auto o = outputs(peer.port());
  ASSERT_EQ(write(*o, message(name(), 0)), 1);
  const std::vector<pid_t> outputThreads = testsupport::ThreadsMadeSince(before);
  ASSERT_FALSE(outputThreads.empty());
  const int fd = peer.fd();
  ASSERT_GE(fd, 0);
  // The first write has gone to the line before the bursts come. One the output still holds is
  // among the oldest it drops when the bursts outrun its thread, which on a busy machine may not
  // run for hundreds of writes, however the peer reads.
  ASSERT_TRUE(eventually([&] { return stats(*o).sent >= kMessageSize; })) << "the first write sent";
  std::atomic<bool> stop{false};
  std::mutex gotMutex;
  std::string got;
  std::thread reader([&] {
    char b[48];
    while (!stop) {
      const ssize_t n = ::read(fd, b, sizeof b);
      if (n > 0) {
        std::lock_guard<std::mutex> lock(gotMutex);
        got.append(b, static_cast<size_t>(n));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  WriteTimes times;
  for (int round = 0; round < 5; ++round) {
    times.add(writeMessages(*o, 1 + round * kMapFloodWrites / 5, kMapFloodWrites / 5, outputThreads));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const std::string last = message(name(), kMapFloodWrites + 1);
  ASSERT_EQ(write(*o, last), 1);
  const bool all = waitUntil([&] {
    std::lock_guard<std::mutex> lock(gotMutex);
    return got.size() >= last.size() && got.compare(got.size() - last.size(), last.size(), last) == 0;
  }, kHangMs);
  stop = true;
  reader.join();
  const rt::MapOutputs::Stats st = stats(*o);
  o.reset();
  EXPECT_TRUE(all);
  EXPECT_LE(times.waited, kWritesThatWaitedAtMost) << "writes that waited; the slowest took " << times.slowest << " s";
  EXPECT_LT(times.total, slowPeerSeconds(static_cast<double>(kMapFloodWrites) * kMessageSize) / 4)
      << "seconds the writes took in all";
  std::vector<int> numbers;
  ASSERT_TRUE(wholeMessagesInOrder(name(), got, &numbers));
  ASSERT_FALSE(numbers.empty());
  EXPECT_EQ(numbers.front(), 0);
  EXPECT_EQ(numbers.back(), kMapFloodWrites + 1);
  EXPECT_LE(st.maxPending, rt::MapOutputs::kPendingLimit + kMessageSize);
  EXPECT_LE(st.stallReports, 5u) << "at most once per burst";
  EXPECT_EQ(st.lossReports, 0u);
}

// The peer a program (socat) that is stopped and continued: what it wrote down is whole writes
// in order, the last one among them.
TEST_P(EveryMapOutput, APeerStoppedAndContinuedGetsWholeWritesInOrder) {
  const std::string link = (dir / "port").string(), out = (dir / "heard.bin").string();
  SocatSink sink(socket() ? "UNIX-LISTEN:" + socketPath() : "pty,raw,echo=0,link=" + link, out);
  ASSERT_GT(sink.pid(), 0);
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(socket() ? socketPath() : link); }));
  auto o = outputs(socket() ? (dir / "no-port").string() : link);
  // The output is made at the first write and takes writes once its link is open: socat's socket
  // is there before socat listens on it, and the output tries it again every 100 ms. A write of
  // nothing says whether it is open.
  ASSERT_TRUE(eventually([&] { return write(*o, "") == 1; })) << "the output open";
  writeMessages(*o, 0, 10);
  ASSERT_EQ(stats(*o).pipe, socket());
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(out) && std::filesystem::file_size(out) == 10 * kMessageSize; }));
  ASSERT_EQ(::kill(sink.pid(), SIGSTOP), 0);
  const WriteTimes times = writeMessages(*o, 10, kMapFloodWrites);
  ASSERT_TRUE(eventually([&] { return stats(*o).stallReports == 1; }));
  ASSERT_EQ(::kill(sink.pid(), SIGCONT), 0);
  ASSERT_TRUE(eventually([&] { return stats(*o).readingReports == 1; }));
  writeMessages(*o, kMapFloodWrites + 10, 1);
  ASSERT_TRUE(o->flush(3000));
  const uint64_t sent = stats(*o).sent;
  ASSERT_TRUE(eventually([&] { return std::filesystem::file_size(out) == sent; }));
  const rt::MapOutputs::Stats st = stats(*o);
  o.reset();
  EXPECT_LE(times.waited, kWritesThatWaitedAtMost) << "writes that waited; the slowest took " << times.slowest << " s";
  std::vector<int> numbers;
  ASSERT_TRUE(wholeMessagesInOrder(name(), testsupport::ReadFile<std::string>(out), &numbers));
  ASSERT_GE(numbers.size(), 11u);
  EXPECT_EQ(numbers.back(), kMapFloodWrites + 10);
  EXPECT_EQ(st.stallReports, 1u);
  EXPECT_EQ(st.lossReports, 0u);
}

INSTANTIATE_TEST_SUITE_P(Outputs, EveryMapOutput,
                         ::testing::Values(MapOutputCase{"MapCom", false}, MapOutputCase{"MapZr", false},
                                           MapOutputCase{"MapCom", true}, MapOutputCase{"MapZr", true}),
                         [](const auto& info) {
                           return std::string(info.param.output) + (info.param.socket ? "Socket" : "Port");
                         });

// An output's port: after a loss it comes back as the device a bound channel has, and is not
// taken (said once, the channel's peer gets none of the output's bytes) until it leads to a
// device of its own again; a channel whose path comes back as the output's port is refused too.
class EveryMapOutputPort : public EveryMapOutput {};

TEST_P(EveryMapOutputPort, APortThatComesBackAsABoundChannelsDeviceIsNotTaken) {
  WallProcessor processor;
  LinkedPeer channelPeer(dir / "channel");
  Lines lines;
  rt::BoundDevices devices({{"NavComm", channelPeer.link().string()}}, lines.report());
  devices.setRetryInterval(100);
  devices.registerDrivers();
  rt::CioStatus status = rt::CIO_OK;
  const rt::CioHandle h = rt::cioOpen("NavComm", nullptr, &status);
  ASSERT_NE(h, rt::kCioNoHandle) << lines.text();
  MapPeer peer(false, dir, socketPath());
  testing::internal::CaptureStderr();
  auto o = outputs(peer.port());
  ASSERT_EQ(write(*o, "first"), 1);
  EXPECT_EQ(peer.pty().receive(5), "first");
  peer.pty().goAway();
  ASSERT_TRUE(eventually([&] { return stats(*o).lossReports == 1; }));
  std::filesystem::create_symlink(::ptsname(channelPeer.master()), peer.port());
  ASSERT_TRUE(waitForTries([&] { return stats(*o).tries; }, 3)) << "several tries";
  for (int i = 0; i < 5; ++i) EXPECT_EQ(write(*o, "mine"), 0) << "the output is not open";
  EXPECT_EQ(rt::cioWrite(h, "theirs", 6), rt::CIO_OK);
  EXPECT_EQ(channelPeer.receiveOnly(6), "theirs") << "only the channel's own bytes";
  EXPECT_FALSE(stats(*o).open);
  std::filesystem::remove(peer.port());
  peer.pty().comeBack();
  ASSERT_TRUE(eventually([&] { return stats(*o).recoveryReports == 1; }));
  ASSERT_EQ(write(*o, "again"), 1);
  EXPECT_EQ(peer.pty().receive(5), "again");

  // The channel loses its peer, and its path comes back as the output's port.
  channelPeer.goAway();
  ASSERT_TRUE(eventually([&] { return lines.count("NavComm lost (") == 1; })) << lines.text();
  std::filesystem::create_symlink(std::filesystem::read_symlink(peer.port()), channelPeer.link());
  const std::string refused = "device NavComm: " + channelPeer.link().string() + " is already bound to the " + name() + " output";
  // The output holds its port exclusively: only root gets as far as the open, and then the
  // holder's check refuses it.
  if (::geteuid() == 0) {
    ASSERT_TRUE(eventually([&] { return lines.count(refused) == 1; })) << lines.text();
  }
  ASSERT_TRUE(waitForTries([&] { return devices.stats("NavComm").tries; }, 3)) << "several tries";
  EXPECT_FALSE(devices.stats("NavComm").open);
  EXPECT_NE(rt::cioWrite(h, "radio", 5), rt::CIO_OK);
  ASSERT_EQ(write(*o, "ours"), 1);
  EXPECT_EQ(peer.pty().receiveOnly(4), "ours") << "only the output's own bytes";
  devices.stop();
  o.reset();
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string said = name() + " output: " + peer.port() + " is already bound to NavComm; tried again every 100 ms";
  size_t times = 0;
  for (size_t at = err.find(said); at != std::string::npos; at = err.find(said, at + 1)) ++times;
  EXPECT_EQ(times, 1u) << err;
  EXPECT_LE(lines.count(refused), 1) << lines.text();
}

// A port that is a regular file, at the first write and after a loss: nothing goes into it.
TEST_P(EveryMapOutputPort, APortThatIsARegularFileKeepsItsBytes) {
  const auto file = dir / "notes.txt";
  std::string notes(64 * 1024, '\0');
  std::mt19937 random(5);
  for (char& c : notes) c = static_cast<char>(random());
  std::ofstream(file, std::ios::binary) << notes;
  testing::internal::CaptureStderr();
  {
    auto o = outputs(file.string());
    for (int i = 0; i < 20; ++i) EXPECT_EQ(write(*o, message(name(), i)), 0);
    ASSERT_TRUE(waitForTries([&] { return stats(*o).tries; }, 2)) << "tried again";
    EXPECT_EQ(stats(*o).opens, 0u);
  }
  MapPeer peer(false, dir, socketPath());
  auto o = outputs(peer.port());
  ASSERT_EQ(write(*o, "first"), 1);
  EXPECT_EQ(peer.pty().receive(5), "first");
  peer.pty().goAway();
  ASSERT_TRUE(eventually([&] { return stats(*o).lossReports == 1; }));
  std::filesystem::create_symlink(file, peer.port());
  for (int i = 0; i < 20; ++i) {  // a write between every two tries
    write(*o, message(name(), i));
    ASSERT_TRUE(waitForTries([&] { return stats(*o).tries; }, 1)) << i;
  }
  std::filesystem::remove(peer.port());
  peer.pty().comeBack();
  ASSERT_TRUE(eventually([&] { return stats(*o).recoveryReports == 1; }));
  o.reset();
  (void)testing::internal::GetCapturedStderr();
  EXPECT_TRUE(testsupport::ReadFile<std::string>(file) == notes) << "the file was written into";
}

// An output whose port is a bound channel's device leaves that device as its channel has it,
// however often it tries the port: the line's settings, its exclusive use, and the bytes on their
// way to the channel's peer.
TEST_P(EveryMapOutputPort, ABoundChannelsDeviceIsLeftAsItsChannelHasIt) {
  WallProcessor processor;
  LinkedPeer channelPeer(dir / "channel");
  Lines lines;
  rt::BoundDevices devices({{"NavComm", channelPeer.link().string()}}, lines.report());
  devices.registerDrivers();
  rt::CioStatus status = rt::CIO_OK;
  const rt::CioHandle h = rt::cioOpen("NavComm", nullptr, &status);
  ASSERT_NE(h, rt::kCioNoHandle) << lines.text();
  const std::string device = ::ptsname(channelPeer.master());
  const int look = ::open(device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(look, 0);
  // The line as its holder set it, unlike what an output sets (9600 baud, no flow control, reads
  // that return at once).
  termios line{};
  ASSERT_EQ(::tcgetattr(look, &line), 0);
  ::cfsetispeed(&line, B4800);
  ::cfsetospeed(&line, B4800);
  line.c_iflag |= IXON;
  line.c_cc[VMIN] = 3;
  line.c_cc[VTIME] = 7;
  ASSERT_EQ(::tcsetattr(look, TCSANOW, &line), 0);
  ASSERT_EQ(rt::cioWrite(h, "theirs", 6), rt::CIO_OK);
  ASSERT_TRUE(eventually([&] { return devices.stats("NavComm").written == 6; }));
  testing::internal::CaptureStderr();
  auto o = outputs(device);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(write(*o, "mine"), 0) << "the output is not open";
    ASSERT_TRUE(waitForTries([&] { return stats(*o).tries; }, 1)) << "a try each time";
  }
  EXPECT_EQ(stats(*o).opens, 0u);
  o.reset();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(name() + " output: " + device + " is already bound to NavComm"), std::string::npos) << err;
  EXPECT_EQ(channelPeer.receiveOnly(6), "theirs") << "the channel's bytes on their way";
  termios after{};
  ASSERT_EQ(::tcgetattr(look, &after), 0);
  EXPECT_EQ(::cfgetospeed(&after), static_cast<speed_t>(B4800));
  EXPECT_TRUE(after.c_iflag & IXON);
  EXPECT_EQ(after.c_cc[VMIN], 3);
  EXPECT_EQ(after.c_cc[VTIME], 7);
  int exclusive = 0;
  ASSERT_EQ(::ioctl(look, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0) << "held exclusively by an output that does not have it";
  ::close(look);
  devices.stop();
}

INSTANTIATE_TEST_SUITE_P(Outputs, EveryMapOutputPort,
                         ::testing::Values(MapOutputCase{"MapCom", false}, MapOutputCase{"MapZr", false}),
                         [](const auto& info) { return std::string(info.param.output); });

// Standard error kept out of the test's output while it lives (the outputs' lines go there).
struct QuietStderr {
  QuietStderr() { testing::internal::CaptureStderr(); }
  ~QuietStderr() { (void)testing::internal::GetCapturedStderr(); }
};

// A peer that takes N bytes and then stops, for every cut N can leave in a write (0 to 64) and for
// N around the outbox and the line's own buffer: whatever it reads once it goes on is whole writes
// in order up to the last; the stall is said once. The same for a bound channel and a map output.
TEST(StalledPeers, APeerThatStopsAfterAnyNumberOfBytesGetsWholeWrites) {
  constexpr int kWrites = 2000;  // far more than the line and the outbox hold
  const std::string last = message("NavComm", 2 * kWrites);
  for (const bool output : {false, true}) {
    // What the pty and the outbox hold: a peer that reads no more stops short of it.
    const size_t held = 20480 + (output ? rt::MapOutputs::kPendingLimit : rt::BoundDevices::kOutbox);
    std::vector<size_t> cuts;
    for (size_t n = 0; n <= kMessageSize; ++n) cuts.push_back(n);
    for (size_t n : {size_t{rt::BoundDevices::kOutbox}, size_t{20480}, held - 16 * kMessageSize})
      for (size_t d : {0, 1, 31, 63}) cuts.push_back(n + d);
    for (const size_t cut : cuts) {
      SCOPED_TRACE((output ? "MapCom output, cut " : "NavComm, cut ") + std::to_string(cut));
      const QuietStderr quiet;
      WallProcessor processor;
      const auto dir = FreshTempDir("navsim-cut");
      LinkedPeer peer(dir / "peer");
      Lines lines;
      rt::BoundDevices devices(output ? std::vector<rt::DeviceBinding>{} :
                                        std::vector<rt::DeviceBinding>{{"NavComm", peer.link().string()}},
                               lines.report());
      devices.registerDrivers();
      rt::MemoryProfile profile;
      profile.writeInt("Settings", "MapCom", 1);
      rt::MapOutputs outputs(profile, {peer.link().string()}, (dir / "no-socket").string());
      rt::CioStatus status = rt::CIO_OK;
      const rt::CioHandle h = output ? rt::kCioNoHandle : rt::cioOpen("NavComm", nullptr, &status);
      const auto write = [&](const std::string& m) {
        return output ? outputs.mapOutputWrite(m.data(), static_cast<uint32_t>(m.size())) == 1
                      : rt::cioWrite(h, m.data(), static_cast<uint32_t>(m.size())) == rt::CIO_OK;
      };
      const auto stalls = [&] { return output ? outputs.mapStats().stallReports : devices.stats("NavComm").stallReports; };
      // Bytes of the writes still held for the peer: neither taken by the line nor dropped.
      uint64_t queued = 0;
      const auto waiting = [&] {
        if (output) {
          const rt::MapOutputs::Stats st = outputs.mapStats();
          return st.taken - st.sent - st.dropped;
        }
        const rt::BoundDevices::Stats st = devices.stats("NavComm");
        return queued - st.written - st.writesDropped;
      };
      // For the cuts beyond what the queue alone holds, paced so that the line fills before the
      // queue drops anything, however slowly the machine lets the sending thread run: once the
      // line is full the queue stops draining (for 300 ms in which no thread waited for a
      // processor), and the rest goes in at once.
      bool paced = cut > rt::BoundDevices::kOutbox / 2;
      for (int i = 0; i < kWrites; ++i) {
        const std::string m = message("NavComm", i);
        ASSERT_TRUE(write(m)) << i;
        queued += m.size();
        if (paced) paced = waitUntilOrQuietFor([&] { return waiting() <= 2048; }, 300);
      }
      // What the line and the outbox hold at the time may fall a little short of the largest cuts:
      // read until the cut, or until the unit holds nothing more for the peer and the line is
      // empty (whenever a loaded machine lets the sending thread move the rest to the line).
      std::string got;
      ASSERT_TRUE(eventually([&] {
        const bool allSent = waiting() == 0;
        const std::string more = peer.receive(cut - got.size(), 10);
        got += more;
        return got.size() >= cut || (allSent && more.empty());
      })) << got.size() << " bytes read";
      ASSERT_GE(got.size(), std::min<size_t>(cut, 24 * 1024));
      for (int i = 0; i < kWrites / 2; ++i) ASSERT_TRUE(write(message("NavComm", kWrites + 1 + i)));
      ASSERT_TRUE(eventually([&] { return stalls() == 1; }));
      ASSERT_TRUE(write(last));
      ASSERT_TRUE(eventually([&] {
        got += peer.receive(SIZE_MAX / 2, 10);
        return got.size() >= last.size() && got.compare(got.size() - last.size(), last.size(), last) == 0;
      }));
      std::vector<int> numbers;
      ASSERT_TRUE(wholeMessagesInOrder("NavComm", got, &numbers));
      ASSERT_GE(numbers.size(), 2u);
      EXPECT_EQ(numbers[numbers.size() - 2], kWrites + kWrites / 2) << "the newest writes are kept";
      EXPECT_EQ(stalls(), 1u);
      EXPECT_EQ(lines.count(" lost ("), 0) << lines.text();
    }
  }
}

// One write larger than the whole outbox, to a peer that does not read, with small ones before
// and after: it goes out whole or not at all, never cut, and the small ones around it whole.
TEST(StalledPeers, AWriteLargerThanTheOutboxGoesOutWholeOrNotAtAll) {
  for (const bool output : {false, true}) {
    SCOPED_TRACE(output ? "MapCom output" : "NavComm");
    const QuietStderr quiet;
    WallProcessor processor;
    const auto dir = FreshTempDir("navsim-large");
    LinkedPeer peer(dir / "peer");
    rt::BoundDevices devices(output ? std::vector<rt::DeviceBinding>{}
                                    : std::vector<rt::DeviceBinding>{{"NavComm", peer.link().string()}},
                             [](const std::string&) {});
    devices.registerDrivers();
    rt::MemoryProfile profile;
    profile.writeInt("Settings", "MapCom", 1);
    rt::MapOutputs outputs(profile, {peer.link().string()}, (dir / "no-socket").string());
    rt::CioStatus status = rt::CIO_OK;
    const rt::CioHandle h = output ? rt::kCioNoHandle : rt::cioOpen("NavComm", nullptr, &status);
    const auto write = [&](const std::string& m) {
      return output ? outputs.mapOutputWrite(m.data(), static_cast<uint32_t>(m.size())) == 1
                    : rt::cioWrite(h, m.data(), static_cast<uint32_t>(m.size())) == rt::CIO_OK;
    };
    const size_t limit = output ? rt::MapOutputs::kPendingLimit : rt::BoundDevices::kOutbox;
    // The large write: messages numbered on from the small ones before it, as one.
    constexpr int kBefore = 600;
    const int largeCount = static_cast<int>(3 * limit / kMessageSize) + 1;
    std::string large;
    for (int i = 0; i < largeCount; ++i) large += message("NavComm", kBefore + i);
    for (int i = 0; i < kBefore; ++i) ASSERT_TRUE(write(message("NavComm", i)));
    ASSERT_TRUE(write(large));
    const int after = kBefore + largeCount;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(write(message("NavComm", after + i)));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::string last = message("NavComm", after + 2);
    std::string got;
    ASSERT_TRUE(eventually([&] {
      got += peer.receive(SIZE_MAX / 2, 10);
      return got.size() >= last.size() && got.compare(got.size() - last.size(), last.size(), last) == 0;
    }));
    std::vector<int> numbers;
    ASSERT_TRUE(wholeMessagesInOrder("NavComm", got, &numbers));
    const auto inLarge = std::count_if(numbers.begin(), numbers.end(), [&](int n) { return n >= kBefore && n < after; });
    EXPECT_TRUE(inLarge == 0 || inLarge == largeCount) << inLarge << " of the large write's " << largeCount;
    const uint32_t most = output ? outputs.mapStats().maxPending : devices.stats("NavComm").maxOutbox;
    EXPECT_LE(most, limit + large.size());
  }
}

// The peer closes its end while the outbox is full: the loss is said once, and once the peer is
// back it gets only what the unit writes from then on, nothing of the old outbox.
TEST(StalledPeers, APeerThatClosesWhileWritesWaitGetsOnlyNewOnesWhenBack) {
  for (const bool output : {false, true}) {
    SCOPED_TRACE(output ? "MapCom output" : "NavComm");
    WallProcessor processor;
    const auto dir = FreshTempDir("navsim-close-full");
    LinkedPeer peer(dir / "peer");
    Lines lines;
    rt::BoundDevices devices(output ? std::vector<rt::DeviceBinding>{}
                                    : std::vector<rt::DeviceBinding>{{"NavComm", peer.link().string()}},
                             lines.report());
    devices.setRetryInterval(100);
    devices.registerDrivers();
    rt::MemoryProfile profile;
    profile.writeInt("Settings", "MapCom", 1);
    rt::MapOutputs outputs(profile, {peer.link().string()}, (dir / "no-socket").string());
    outputs.setRetryInterval(100);
    rt::CioStatus status = rt::CIO_OK;
    const rt::CioHandle h = output ? rt::kCioNoHandle : rt::cioOpen("NavComm", nullptr, &status);
    const auto write = [&](const std::string& m) {
      return output ? outputs.mapOutputWrite(m.data(), static_cast<uint32_t>(m.size())) == 1
                    : rt::cioWrite(h, m.data(), static_cast<uint32_t>(m.size())) == rt::CIO_OK;
    };
    const auto st = [&] {
      if (output) {
        const auto s = outputs.mapStats();
        return std::pair<uint32_t, uint32_t>{s.lossReports, s.recoveryReports};
      }
      const auto s = devices.stats("NavComm");
      return std::pair<uint32_t, uint32_t>{s.lossReports, s.recoveryReports};
    };
    testing::internal::CaptureStderr();
    for (int i = 0; i < 2000; ++i) ASSERT_TRUE(write(message("NavComm", i)));
    peer.goAway();
    ASSERT_TRUE(eventually([&] { return st().first == 1; }));
    EXPECT_FALSE(write(message("NavComm", 5000))) << "nobody there";
    peer.comeBack();
    ASSERT_TRUE(eventually([&] { return st().second == 1; }));
    ASSERT_TRUE(write(message("NavComm", 6000)));
    EXPECT_EQ(peer.receiveOnly(kMessageSize), message("NavComm", 6000));
    EXPECT_EQ(st(), (std::pair<uint32_t, uint32_t>{1, 1}));
    devices.stop();
    (void)testing::internal::GetCapturedStderr();
  }
}

// Stopping with a full outbox and a peer that never reads does not wait for the peer: the stop
// returns while the peers have read nothing, on a thread of its own. A stop that waited for them
// would never return; the test gives up on it after kHangMs, a bound for a hang only (a loaded
// machine makes the stop slower, never held).
TEST(StalledPeers, StopWithAFullOutboxDoesNotWait) {
  WallProcessor processor;
  const auto dir = FreshTempDir("navsim-stop-full");
  LinkedPeer channelPeer(dir / "channel"), outputPeer(dir / "output");
  auto devices = std::make_unique<rt::BoundDevices>(
      std::vector<rt::DeviceBinding>{{"NavComm", channelPeer.link().string()}}, [](const std::string&) {});
  devices->registerDrivers();
  rt::MemoryProfile profile;
  profile.writeInt("Settings", "MapCom", 1);
  auto outputs = std::make_unique<rt::MapOutputs>(profile, std::vector<std::string>{outputPeer.link().string()},
                                                  (dir / "no-socket").string());
  rt::CioStatus status = rt::CIO_OK;
  const rt::CioHandle h = rt::cioOpen("NavComm", nullptr, &status);
  ASSERT_NE(h, rt::kCioNoHandle);
  for (int i = 0; i < 2000; ++i) {
    const std::string m = message("NavComm", i);
    ASSERT_EQ(rt::cioWrite(h, m.data(), static_cast<uint32_t>(m.size())), rt::CIO_OK);
    ASSERT_EQ(outputs->mapOutputWrite(m.data(), static_cast<uint32_t>(m.size())), 1);
  }
  ASSERT_TRUE(eventually([&] { return devices->stats("NavComm").stallReports == 1 && outputs->mapStats().stallReports == 1; }));
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    devices->stop();
    devices.reset();
    outputs.reset();
    stopped = true;
  });
  const bool unread = waitUntil([&] { return stopped.load(); }, kHangMs);
  if (!unread) {
    // Held by the peers: they read, so that the stop ends.
    while (!stopped) {
      testsupport::ReadFor(channelPeer.master(), 1 << 20, 100);
      testsupport::ReadFor(outputPeer.master(), 1 << 20, 100);
    }
  }
  stopper.join();
  EXPECT_TRUE(unread) << "the stop waited for the peers";
}

// One device for one channel: the second channel given it is refused, under another path too;
// a path that is no terminal (a FIFO) is bound as it is and said so; a name given twice keeps
// the last path, said so.
TEST(DeviceBinding, OnePathOneChannelAndPathsThatAreNoTerminals) {
  WallProcessor processor;
  const auto dir = FreshTempDir("navsim-paths");
  LinkedPeer peer(dir / "peer");
  const std::string fifo = (dir / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string file = (dir / "words.bin").string();
  std::ofstream(file) << "\x01\x02";
  Lines lines;
  rt::BoundDevices devices({{"NavComm", peer.link().string()},
                            {"XPDR", ::ptsname(peer.master())},
                            {"TKR33", peer.link().string()},
                            {"HRZCOM", fifo},
                            {"SERIALDME", file}},
                           lines.report());
  devices.setRetryInterval(50);
  devices.registerDrivers();
  // Said at power-on: a regular file is no device, refused and never opened; a device for two
  // channels is the first one's.
  const auto powerOnLines = [&] {
    EXPECT_EQ(lines.count("SERIALDME"), 1) << lines.text();
    EXPECT_EQ(lines.count("SERIALDME: " + file + " is a regular file, not a device; SERIALDME stays unbound"), 1)
        << lines.text();
    EXPECT_EQ(lines.count("XPDR: " + std::string(::ptsname(peer.master())) + " is already bound to NavComm; XPDR stays unbound"), 1)
        << lines.text();
    EXPECT_EQ(lines.count("TKR33: " + peer.link().string() + " is already bound to NavComm"), 1) << lines.text();
    EXPECT_EQ(lines.count("HRZCOM: " + fifo + " is not a terminal; bound as it is"), 1) << lines.text();
    EXPECT_EQ(lines.count(" lost ("), 0) << lines.text();
    EXPECT_EQ(lines.count("NavComm"), 2) << "nothing said of the first binding: " << lines.text();
  };
  powerOnLines();
  rt::CioStatus status = rt::CIO_OK;
  EXPECT_EQ(rt::cioOpen("XPDR", nullptr, &status), rt::kCioNoHandle);
  EXPECT_EQ(rt::cioOpen("TKR33", nullptr, &status), rt::kCioNoHandle);
  // The first binding has the line to itself; the FIFO's writer reaches the cross-link.
  const rt::CioHandle radio = rt::cioOpen("NavComm", heardCallback, &status);
  ASSERT_NE(radio, rt::kCioNoHandle);
  ASSERT_TRUE(peer.send("$radio"));
  EXPECT_TRUE(eventually([] { return heardNow() == "$radio"; })) << heardNow();
  rt::cioClose(radio);
  const rt::CioHandle link = rt::cioOpen("HRZCOM", heardCallback, &status);
  ASSERT_NE(link, rt::kCioNoHandle);
  {
    std::ofstream writer(fifo);
    writer << "*link" << std::flush;
  }
  EXPECT_TRUE(eventually([] { return heardNow() == "$radio*link"; })) << heardNow();
  devices.stop();
  // And nothing more while both lines carried their peers' bytes.
  powerOnLines();

  // A path that appears only after power-on and leads to a device another channel has is refused
  // as at power-on, and not tried again.
  {
    rt::cioReset();
    rt::cioInit();
    const auto late = dir / "late";
    Lines more;
    // A channel whose path never appears tries on beside it: its tries count the time.
    rt::BoundDevices again({{"NavComm", late.string()}, {"XPDR", peer.link().string()}, {"TKR33", (dir / "never").string()}},
                           more.report());
    again.setRetryInterval(50);
    again.registerDrivers();
    ASSERT_EQ(more.count("NavComm: cannot open " + late.string()), 1) << more.text();
    std::filesystem::create_symlink(::ptsname(peer.master()), late);
    ASSERT_TRUE(eventually([&] { return more.count("NavComm: " + late.string() + " is already bound to XPDR; NavComm stays unbound") == 1; }))
        << more.text();
    const uint32_t triedUntilRefused = again.stats("NavComm").tries;
    ASSERT_TRUE(waitForTries([&] { return again.stats("TKR33").tries; }, 4)) << more.text();
    EXPECT_EQ(again.stats("NavComm").tries, triedUntilRefused) << "tried again";
    EXPECT_EQ(more.count("NavComm"), 2) << "said once, never opened: " << more.text();
    EXPECT_EQ(again.stats("NavComm").opens, 0u);
    const rt::CioHandle xpdr = rt::cioOpen("XPDR", nullptr, &status);
    ASSERT_NE(xpdr, rt::kCioNoHandle);
    EXPECT_EQ(rt::cioWrite(xpdr, "xp", 2), rt::CIO_OK);
    EXPECT_EQ(peer.receive(2), "xp") << "the line stays the first channel's";
    again.stop();
  }

  std::vector<std::string> said;
  rt::setDeviceReportListener([&](const std::string& line) { said.push_back(line); });
  const auto bound = rt::deviceBindings(nullptr, {{"NavComm", "/dev/a"}, {"XPDR", "/dev/x"}, {"NavComm", "/dev/b"}});
  rt::setDeviceReportListener({});
  ASSERT_EQ(bound.size(), 2u);
  EXPECT_EQ(bound[0].path, "/dev/b");
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0], "device NavComm given 2 times; /dev/b (the last) is used");
}

// The whole unit with every channel bound and every peer sending noise as fast as it can, from
// before the power-on: the flight-plan manager starts, console commands are answered at once, and
// the memory stays put.
TEST(DeviceBinding, AUnitWhosePeersAllFloodStillAnswers) {
  const auto dir = FreshTempDir("navsim-flood-unit");
  std::vector<std::unique_ptr<LinkedPeer>> peers;
  sim::SimOptions o;
  o.drive = dir / "drive";
  o.profile = dir / "settings.ini";
  for (std::string_view name : rt::kBindableDevices) {
    peers.push_back(std::make_unique<LinkedPeer>(dir / std::string(name)));
    o.devices.push_back({std::string(name), peers.back()->link().string()});
  }
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> flooded{0};  // bytes the peers got onto their lines
  std::thread flood([&] {
    std::string noise(16 * 1024, '\0');
    std::mt19937 random(11);
    while (!stop) {
      for (char& c : noise) c = static_cast<char>(random());
      bool any = false;
      for (auto& p : peers) {
        const ssize_t n = ::write(p->master(), noise.data(), noise.size());
        if (n > 0) flooded += static_cast<uint64_t>(n);
        any |= n > 0;
      }
      if (!any) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  {
    sim::SimDriver d(o);
    const bool plans = sim::WaitForPlans(d);
    if (!plans) {
      stop = true;
      flood.join();
      FAIL() << "the flight-plan manager did not start";
    }
    const long before = testsupport::ResidentKb();
    static std::string out;
    // The answer's time less the waits of this thread and the unit's processor for a processor of
    // the host: a loaded machine's, not the unit's.
    const pid_t processorThread = testsupport::ThreadNamed("processor");
    double slowest = 0;
    for (int i = 0; i < 8; ++i) {
      out.clear();
      rt::ConsoleSetSink([](const char* t) { out += t; });
      const testsupport::TimeSpent answer(processorThread);
      d.firmware().consoleLine("FP LIST ACT");
      slowest = std::max(slowest, answer.own());
      rt::ConsoleSetSink(nullptr);
      EXPECT_FALSE(out.empty()) << "answered";
      // Between two questions the peers send a quarter of a megabyte (about half a second of
      // what the channels read together, at most).
      const uint64_t sent = flooded;
      EXPECT_TRUE(eventually([&] { return flooded >= sent + 256 * 1024; })) << "the peers flood";
    }
    const long grown = testsupport::ResidentKb() - before;
    stop = true;
    flood.join();
    EXPECT_LT(slowest, 1.0) << "seconds for an answer";
    EXPECT_LT(grown, 16 * 1024) << "kB grown in 2 MB of flood";
  }
}

TEST(DeviceBinding, NamesPathsAndTheSettings) {
  std::string error;
  auto b = rt::parseDeviceBinding("NavComm=/dev/pts/7", error);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->name, "NavComm");
  EXPECT_EQ(b->path, "/dev/pts/7");
  EXPECT_EQ(rt::parseDeviceBinding("HRZCOM=a=b", error)->path, "a=b");
  for (const char* bad : {"NavComm", "=x", "NavComm=", "navcomm=/dev/x", "KOVO=/dev/x"})
    EXPECT_FALSE(rt::parseDeviceBinding(bad, error)) << bad;
  EXPECT_NE(error.find("NavComm SERIALDME XPDR TKR33 HRZCOM"), std::string::npos) << error;

  // A channel given on the command line takes the place of the one kept in the settings; an
  // empty setting is no binding.
  rt::MemoryProfile settings;
  settings.writeString("Settings", "DeviceNavComm", "/dev/ttyS1");
  settings.writeString("Settings", "DeviceHRZCOM", "/dev/ttyS2");
  settings.writeString("Settings", "DeviceXPDR", "");
  const auto all = rt::deviceBindings(&settings, {{"HRZCOM", "/tmp/link"}});
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].name, "NavComm");
  EXPECT_EQ(all[0].path, "/dev/ttyS1");
  EXPECT_EQ(all[1].name, "HRZCOM");
  EXPECT_EQ(all[1].path, "/tmp/link");

  rt::BoundDevices devices({{"NavComm", "/x"}, {"SERIALDME", "/y"}, {"XPDR", "/z"}, {"TKR33", "/w"}});
  EXPECT_EQ(devices.deviceTasks(), (std::vector<std::string>{"NAVCOMM_RX_TASK", "xpdr"}));
}

TEST(DeviceBinding, APathThatDoesNotOpenIsOneLineWithTheReasonAndTriedAgain) {
  rt::cioInit();
  std::vector<std::string> lines;
  rt::BoundDevices devices({{"NavComm", "/nonexistent/navsim-radio"}},
                           [&](const std::string& line) { lines.push_back(line); });
  devices.registerDrivers();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], std::string("device NavComm: cannot open /nonexistent/navsim-radio: ") + std::strerror(ENOENT) +
                          "; trying again every 3 s");
  rt::CioStatus status = rt::CIO_OK;
  const rt::CioHandle absent = rt::cioOpen("NavComm", nullptr, &status);
  ASSERT_NE(absent, rt::kCioNoHandle) << "bound, waiting for its path";
  EXPECT_EQ(rt::cioWrite(absent, "x", 1), rt::CIO_WRITE_ERROR);
  rt::cioClose(absent);
  devices.stop();

  // A path that opens: the channel writes there.
  PtyPeer peer;
  peer.start({}, 1000);
  rt::BoundDevices bound({{"SERIALDME", peer.path()}});
  bound.registerDrivers();
  const rt::CioHandle h = rt::cioOpen("SERIALDME", nullptr, &status);
  ASSERT_NE(h, rt::kCioNoHandle);
  EXPECT_EQ(rt::cioWrite(h, "\x01\x00", 2), rt::CIO_OK);
  EXPECT_TRUE(eventually([&] { return peer.heard().size() >= 2; })) << peer.heard().size() << " bytes";
  EXPECT_EQ(peer.heard(), std::string("\x01\x00", 2));
  rt::cioClose(h);
  rt::cioReset();
}

// headless-sim's lines about its devices carry its own name, as its other messages do.
TEST(DeviceBinding, HeadlessSimSaysItsDeviceLinesUnderItsOwnName) {
  const auto dir = FreshTempDir("navsim-device-name");
  std::ofstream(dir / "short.scn") << "wait 1s\n";
  const std::string missing = (dir / "no-radio").string();
  HeadlessProcess sim({"--device", "NavComm=" + missing, "--out", dir.string(), (dir / "short.scn").string()},
                      dir / "log.txt");
  ASSERT_EQ(sim.waitToEnd(), 0) << sim.output();
  const std::string out = sim.output();
  EXPECT_NE(out.find("headless-sim: device NavComm: cannot open " + missing + ": " + std::strerror(ENOENT)),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("navsim:"), std::string::npos) << out;
}

// README's opening lines of a scenario with the cross-link bound and nobody answering on it: the
// third pop-up, "Communications lost with cross-linked unit", comes after the database dates page
// and before "Database not Current", each read with CLR.
TEST(DeviceBinding, HeadlessSimWithTheCrossLinkBoundAndNoPeerStopsThreeTimes) {
  const auto dir = FreshTempDir("navsim-xlink-alone");
  testsupport::Pty line;  // nobody on its other end
  std::ofstream(dir / "opening.scn") << "wait-text \"DB Not Current - Press CLR\"\n"
                                        "key CLR\n"
                                        "wait-text \"Communications lost\" 60s\n"
                                        "expect-text \"with cross-linked\"\n"
                                        "expect-no-text \"Database not Current\"\n"
                                        "key CLR\n"
                                        "wait-text \"Database not Current\" 30s\n"
                                        "expect-no-text \"Communications lost\"\n"
                                        "key CLR\n"
                                        "wait 2s\n"
                                        "expect-no-text \"Database not Current\"\n"
                                        "expect-no-text \"Communications lost\"\n";
  HeadlessProcess sim({"--device", "HRZCOM=" + line.path, "--out", dir.string(), (dir / "opening.scn").string()},
                      dir / "log.txt");
  EXPECT_EQ(sim.waitToEnd(), 0) << sim.output();
  EXPECT_NE(sim.output().find("passed"), std::string::npos) << sim.output();
}

// A headless-sim scenario's way from power-on to the COM page: ENTER leaves the owner page, the
// COM key ends the start-up's self test, and CLR takes away the out-of-date database alert (the
// sample's dates are past).
constexpr const char* kToTheComPage =
    "wait 3s\nkey ENT\nwait 2s\nkey COM\nwait-text \"Database not Current\" 2s\nkey CLR\n";

// headless-sim with a NAV/COM radio on a pseudo-terminal: the knob tunes the COM standby and the
// radio reads the sentence; the flip-flop key makes it active; what the radio reports (its
// signal level) shows on the COM page's signal view.
TEST(DeviceBinding, HeadlessSimTalksToARadioOnAPseudoTerminal) {
  const auto dir = FreshTempDir("navsim-device");
  PtyPeer radio;
  // The radio reports 121.500 / 118.000, receiving, squelch off, and an RF level of 37 (0x25).
  ASSERT_EQ(radioSentence("C01IDF0R0"), "$PQTWC01IDF0R0>6\r\n") << "README's example line";
  radio.start({radioSentence("C01IDF0R0"), radioSentence("C09025")}, 300);
  const auto scenario = dir / "radio.scn";
  std::ofstream(scenario) << std::string(kToTheComPage) +
                             "wait 3s\n"
                             "expect-text \"COM RADIO\"\n"
                             "expect-no-text \"No radio answers\"\n"
                             "key LARGE_CW\n"
                             "wait 1s\n"
                             "expect-text \"119.100\"\n"
                             "key COM_FLIPFLOP\n"
                             "wait 8s\n"
                             "key LINE1\n"
                             "wait 1s\n"
                             "key LINE1\n"
                             "wait-text \"RF Level\" 5s\n"
                             "wait-text \"37\" 5s\n"
                             "screenshot radio_signal.png\n";
  const auto started = std::chrono::steady_clock::now();
  HeadlessProcess sim({"--device", "NavComm=" + radio.path(), "--out", dir.string(), scenario.string()},
                      dir / "log.txt");
  const int status = sim.waitToEnd();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  radio.stop();
  EXPECT_EQ(status, 0) << sim.output();
  // With a device bound the unit keeps wall time: the scenario's 18 s of waits take as long.
  EXPECT_GE(seconds, 18.0);
  const std::string heard = radio.heard();
  // The standby tuned 1 MHz up from 118.100, then made active by the flip-flop.
  EXPECT_NE(heard.find(radioSentence("C01G4N")), std::string::npos) << heard;
  EXPECT_NE(heard.find(radioSentence("C00G4N")), std::string::npos) << heard;
  // The signal view asks for both levels.
  EXPECT_NE(heard.find("$PQTWC0609000"), std::string::npos) << heard;
}

// README's radio recipe as written: socat makes the pseudo-terminal pair, the unit binds one end
// and the peer on the other only listens. The peer hears the version requests and the audio
// levels but no frequency; the COM page tunes its own standby and says that no radio answers.
TEST(DeviceBinding, TheRadioRecipeWithAPeerThatOnlyListens) {
  if (!testsupport::HaveProgram("socat")) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "socat is not installed";
  const auto dir = FreshTempDir("navsim-radio-recipe");
  const std::string radio = (dir / "radio").string(), peerPath = (dir / "radio-peer").string();
  Socat socat(radio, peerPath, dir / "socat.log");
  ASSERT_TRUE(socat.ready());
  // The peer: reads what comes, says nothing.
  const int peer = ::open(peerPath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  ASSERT_GE(peer, 0);
  std::string heard;
  std::atomic<bool> stop{false};
  std::thread listener([&] {
    while (!stop) {
      pollfd p{peer, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      char buffer[256];
      const ssize_t n = ::read(peer, buffer, sizeof buffer);
      if (n > 0) heard.append(buffer, static_cast<size_t>(n));
    }
  });
  const auto scenario = dir / "listen.scn";
  std::ofstream(scenario) << std::string(kToTheComPage) +
                             "wait 3s\n"
                             "expect-text \"COM RADIO\"\n"
                             "wait-text \"No radio answers\" 5s\n"
                             "key LARGE_CW\n"
                             "wait 3s\n"
                             "expect-text \"119.100\"\n"
                             "expect-text \"No radio answers\"\n"
                             "screenshot no_radio.png\n";
  HeadlessProcess sim({"--device", "NavComm=" + radio, "--out", dir.string(), scenario.string()}, dir / "log.txt");
  const int status = sim.waitToEnd();
  stop = true;
  listener.join();
  ::close(peer);
  EXPECT_EQ(status, 0) << sim.output();
  EXPECT_NE(heard.find("$PQTWC0603000"), std::string::npos) << "the version request: " << heard;
  EXPECT_NE(heard.find("$PQTWC02"), std::string::npos) << "the audio levels: " << heard;
  EXPECT_EQ(heard.find("$PQTWC00"), std::string::npos) << "no active frequency: " << heard;
  EXPECT_EQ(heard.find("$PQTWC01"), std::string::npos) << "no standby frequency: " << heard;
}

// The radio's pseudo-terminal is another user's (the test must be root to give it away): the
// unit neither asks it nor takes its reports, says so in one line, and the COM page finds no radio.
TEST(DeviceBinding, HeadlessSimLeavesAnotherUsersRadioAlone) {
  if (::geteuid() != 0) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "only root can give a device to another user";
  const auto dir = FreshTempDir("navsim-their-radio");
  PtyPeer radio;
  ASSERT_EQ(::chown(radio.path().c_str(), 4242, 4242), 0);
  radio.start({radioSentence("C01IDF0R0")}, 300);
  const auto scenario = dir / "radio.scn";
  std::ofstream(scenario) << std::string(kToTheComPage) +
                             "wait 1s\n"
                             "expect-text \"COM RADIO\"\n"
                             "wait-text \"No radio answers\" 10s\n";
  HeadlessProcess sim({"--device", "NavComm=" + radio.path(), "--out", dir.string(), scenario.string()},
                      dir / "log.txt");
  const int status = sim.waitToEnd();
  radio.stop();
  EXPECT_EQ(status, 0) << sim.output();
  EXPECT_EQ(radio.heard(), "") << "the other user's radio was asked";
  const std::string out = sim.output();
  EXPECT_NE(out.find("headless-sim: device NavComm: " + radio.path() +
                     " belongs to user 4242, not to this user or the system; NavComm is not opened on it"),
            std::string::npos)
      << out;
}

// headless-sim with a text transponder on a pseudo-terminal: at start the unit tells it the stored
// code; the XPDR key opens the transponder window and a code keyed in there reaches the
// transponder at once; the code the transponder reports shows in the window. The messages'
// sums were worked out by hand: "%02X" of the byte sum from '#'.
TEST(DeviceBinding, HeadlessSimTalksToATransponderOnAPseudoTerminal) {
  const auto dir = FreshTempDir("navsim-device");
  PtyPeer xpdr;
  // The transponder reports code 4321 (set on its own panel), standby, replying.
  xpdr.start({"#MD O,-,432101D3\r"}, 500);
  const auto scenario = dir / "xpdr.scn";
  // Past the start-up (ENTER, COM, CLR for the out-of-date database alert, COM, CLR for its
  // notices); then the window and a code.
  std::ofstream(scenario) << std::string(kToTheComPage) +
                             "wait 2s\nkey COM\nwait 2s\nkey CLR\nwait 2s\n"
                             "key CLR\nwait 4s\nkey XPDR\nwait 1s\nexpect-text \"IDNT\"\nexpect-text \"STBY\"\n"
                             "wait-text \"4321\" 5s\n"
                             "key CRSR\nwait 300ms\nkey LINE2\nwait 300ms\nkey LINE3\nwait 300ms\n"
                             "key LINE4\nwait 300ms\nkey LINE5\nwait 2s\nexpect-text \"7654\"\n"
                             "screenshot xpdr_window.png\n";
  HeadlessProcess sim({"--device", "XPDR=" + xpdr.path(), "--out", dir.string(), scenario.string()},
                      dir / "log.txt");
  const int status = sim.waitToEnd();
  xpdr.stop();
  EXPECT_EQ(status, 0) << sim.output();
  const std::string heard = xpdr.heard();
  EXPECT_EQ(heard.find("#MD O,-,12006B\r"), 0u) << "the stored code at start: " << heard;
  EXPECT_NE(heard.find("#MD O,-,76547E\r"), std::string::npos) << heard;
}

// A transponder whose path appears only after power-on (plugged in later): the unit says it cannot
// open the path yet, keeps the XPDR mode, opens the path when it is there, and the transponder
// window then works with it as with one there from the start.
TEST(DeviceBinding, HeadlessSimFindsATransponderPluggedInAfterPowerOn) {
  const auto dir = FreshTempDir("navsim-device-late");
  PtyPeer xpdr;
  xpdr.start({"#MD O,-,432101D3\r"}, 500);
  const auto link = dir / "xpdr";
  const auto scenario = dir / "xpdr.scn";
  std::ofstream(scenario) << std::string(kToTheComPage) +
                             "wait 2s\nkey COM\nwait 2s\nkey CLR\nwait 2s\n"
                             "key CLR\nwait 4s\nkey XPDR\nwait 1s\nexpect-text \"IDNT\"\n"
                             "wait-text \"4321\" 5s\n"
                             "key CRSR\nwait 300ms\nkey LINE2\nwait 300ms\nkey LINE3\nwait 300ms\n"
                             "key LINE4\nwait 300ms\nkey LINE5\nwait 2s\nexpect-text \"7654\"\n";
  HeadlessProcess sim({"--device", "XPDR=" + link.string(), "--out", dir.string(), scenario.string()},
                      dir / "log.txt");
  // The unit is up and has found the path not there yet (it tries again every 3 s of its time,
  // while the scenario reaches the transponder page after more than 10 s).
  const std::string cannotOpen = "headless-sim: device XPDR: cannot open " + link.string() + ": " +
                                 std::strerror(ENOENT) + "; trying again every 3 s";
  ASSERT_TRUE(sim.waitFor([&] { return sim.output().find(cannotOpen) != std::string::npos; })) << sim.output();
  std::filesystem::create_symlink(xpdr.path(), link);
  const int status = sim.waitToEnd();
  xpdr.stop();
  EXPECT_EQ(status, 0) << sim.output();
  const std::string out = sim.output();
  EXPECT_NE(out.find("headless-sim: device XPDR: " + link.string() + " is there now"), std::string::npos) << out;
  EXPECT_NE(xpdr.heard().find("#MD O,-,76547E\r"), std::string::npos) << xpdr.heard();
}

// The cross-link between two runs of headless-sim on a linked pseudo-terminal pair. B's drive
// holds user waypoints, an Active plan and library plans, and B's settings the newer stamps; A
// starts empty. They link, A takes B's waypoints and plans; A is killed (B reports the lost
// link); a library plan B makes Active while A is down reaches A once A is started again and the
// two have linked anew.
class TwoLinkedPrograms : public ::testing::Test {
 protected:
  // What a unit on this drive holds: its user waypoints and its Active plan as the flight-plan
  // manager's console lists it (the drive powered on again, here, without a device).
  struct Held {
    std::vector<std::string> waypoints;
    std::string active;
    std::string library;  // "flight:crc" words
  };
  static Held held(const std::filesystem::path& drive, const std::filesystem::path& profile) {
    sim::SimOptions o;
    o.drive = drive;
    o.profile = profile;
    sim::SimDriver d(o);
    Held h;
    if (!sim::WaitForPlans(d)) return h;
    static std::string out;
    out.clear();
    rt::ConsoleSetSink([](const char* t) { out += t; });
    d.firmware().consoleLine("FP LIST ACT");
    rt::ConsoleSetSink(nullptr);
    h.active = out;
    d.firmware().scheduler().runExclusive([&] {
      h.waypoints = testsupport::userWptIdents();
      h.library = testsupport::libraryCrcs();
    });
    return h;
  }
  // Past the start-up at once: ENTER leaves the owner page, COM ends the self test on the COM
  // page (CLR acknowledges the out-of-date database alert), and COM again leaves it for the map.
  // Each key followed by a pause (quick knob turns are joined into fast steps).
  static std::string dial(std::initializer_list<const char*> keys) {
    std::string out;
    for (const char* k : keys) out += std::string("key ") + k + "\nwait 300ms\n";
    return out;
  }
  // From the flight plan catalogue with the cursor on the empty Active plan: EDIT, LSZH and LSGG
  // dialled as the origin and the destination, EXEC, ENTER. The Active plan's view is left shown.
  static std::string makeActivePlan() {
    return "key LINE5\nwait 1s\nexpect-text \"ORIGIN\"\n" +
           dial({"SMALL_CW", "LARGE_CW", "SMALL_CW", "SMALL_CW", "SMALL_CW", "SMALL_CW", "SMALL_CW", "SMALL_CW",
                 "LARGE_CW", "SMALL_CW", "SMALL_CW", "SMALL_CW", "SMALL_CW", "LARGE_CW", "SMALL_CW", "SMALL_CW",
                 "SMALL_CW", "SMALL_CW", "SMALL_CW", "SMALL_CW", "SMALL_CW"}) +
           "key ENT\nwait 1s\nexpect-text \"DESTINATION\"\n" +
           dial({"LARGE_CW", "LARGE_CW", "SMALL_CW", "LARGE_CW", "SMALL_CW", "SMALL_CW", "SMALL_CW"}) +
           "key ENT\nwait 1s\nexpect-text \"Modified\"\nkey SOFT2\nwait 1s\n"
           "expect-text \"Replace Active\"\nkey ENT\nwait 1s\nexpect-text \"LSZH\"\nexpect-text \"LSGG\"\n";
  }
  // One unit of README's link recipe: headless-sim on its drive DIR/UNIT and settings
  // DIR/UNIT.ini, its cross-link on `link`.
  static std::unique_ptr<HeadlessProcess> runUnit(const std::filesystem::path& dir, const std::string& unit,
                                                  const std::string& link, const char* scenario) {
    return std::make_unique<HeadlessProcess>(
        std::vector<std::string>{"--drive", (dir / unit).string(), "--profile", (dir / (unit + ".ini")).string(),
                                 "--device", "HRZCOM=" + link, "--out", dir.string(), (dir / scenario).string()},
        dir / (unit + "-" + scenario + ".log"));
  }
  // Runs `first` to its end beside `second`, whose scenario ends in a long wait: what one unit
  // waits for from the other is bounded by what the other did, not by seconds, and each unit's
  // own waits by its clock. When `second` ends first (its scenario failed), `first` is ended too
  // (its status -1), as it is when it hangs; once `first` has ended, `second` is asked to close
  // down, which it does in order (stopExitStatus(SIGTERM)).
  struct Ends {
    int first;
    int second;
  };
  static Ends runBeside(HeadlessProcess& first, HeadlessProcess& second) {
    first.waitFor([&] { return first.ended() >= 0 || second.ended() >= 0; });
    const int status = first.ended();
    if (status < 0) first.kill();
    second.askToStop();
    return {status, second.waitToEnd()};
  }
  static std::string startUp() {
    return std::string(kToTheComPage) + "wait 2s\nkey COM\n";
  }
  // Waits until the scenario `unit` runs has taken the screenshot `marker`, which it takes once it
  // has reached the state the test goes on from; false once its run ended without it (the run
  // failed), or once the program hangs.
  static bool reached(HeadlessProcess& unit, const std::filesystem::path& marker) {
    return unit.waitFor([&] { return std::filesystem::exists(marker); });
  }
};

TEST_F(TwoLinkedPrograms, LinkShareAndLinkAgainAfterARestart) {
  const auto dir = FreshTempDir("navsim-two-programs");
  const auto aDrive = dir / "a-drive", bDrive = dir / "b-drive";
  const auto aProfile = dir / "a.ini", bProfile = dir / "b.ini";
  testsupport::WriteLinkProfile(bProfile, "2222222222", 500, 600);
  testsupport::WriteLinkProfile(aProfile, "1111111111", 0, 0);
  std::string bActive;
  {
    sim::SimOptions o;
    o.drive = bDrive;
    o.profile = bProfile;
    sim::SimDriver b(o);
    if (!sim::WaitForPlans(b)) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
    ASSERT_TRUE(sim::PreparePlans(b, sim::PlanSpec{}, sim::CatalogueLibraryPlans()));
    ASSERT_TRUE(sim::PrepareFlightPlan(b));
  }
  const Held bBefore = held(bDrive, bProfile);
  ASSERT_EQ(bBefore.waypoints, (std::vector<std::string>{"WPTA", "WPTB", "WPTC"}));
  ASSERT_NE(bBefore.active.find("WPTB"), std::string::npos) << bBefore.active;

  testsupport::LinkedPtys line;
  // B: once linked (its catalogue offers "X-Link") it waits on the map for A to go down, which it
  // reports; then it makes the first library plan Active from the flight plan catalogue (FPL, Exec
  // on the row, ENTER), says so (b_active.png) and stays up until A, back, has taken that plan.
  std::ofstream(dir / "b.scn") << startUp() << "key SOFT3\nwait 1s\nwait-text \"X-Link\" 300s\n"
                                  "screenshot b_linked.png\nkey MAP\nwait 1s\nwait-text \"Communications lost\" 300s\nkey CLR\nwait 1s\n"
                                  "key SOFT3\nwait 1s\nkey SOFT1\nwait 500ms\nkey LARGE_CW\nwait 500ms\n"
                                  "key LINE2\nwait 500ms\nexpect-text \"Replace Active with\"\nkey ENT\n"
                                  "wait 1s\nexpect-text \"LSGG\"\nscreenshot b_active.png\nwait 600s\n";
  // A: up, and taking B's data, until the test cuts it once B has linked (b_linked.png): keys sent
  // while B's data comes would go to the pop-up A may show then. Back, it has linked again once
  // its Active plan's view (FPL, View; redrawn each second) shows B's new plan, LSGG to LSZH. The
  // times are fail-safes: each waits as long as the line and the machine's load make the link-up
  // and the transfers take.
  std::ofstream(dir / "a1.scn") << startUp() << "wait 600s\n";
  std::ofstream(dir / "a2.scn") << startUp() << "key SOFT3\nwait 1s\nwait-text \"X-Link\" 300s\nkey LINE1\nwait 1s\n"
                                << "wait-text \"LSZH\" 300s\nexpect-text \"LSGG\"\nexpect-no-text \"WPTC\"\n"
                                   "screenshot a2_linked.png\nkey MAP\nwait 2s\n";
  auto run = [&](const std::filesystem::path& drive, const std::filesystem::path& profile, int end,
                 const char* scenario) {
    return std::make_unique<HeadlessProcess>(
        std::vector<std::string>{"--drive", drive.string(), "--profile", profile.string(), "--device",
                                 "HRZCOM=" + line.path(end), (dir / scenario).string()},
        dir / (std::string(scenario) + ".log"));
  };
  const auto t0 = std::chrono::steady_clock::now();
  auto b = run(bDrive, bProfile, 1, "b.scn");
  auto a = run(aDrive, aProfile, 0, "a1.scn");
  ASSERT_TRUE(reached(*b, dir / "b_linked.png")) << b->output();
  a->kill();  // as a power cut: mid-run
  line.flush(0);
  ASSERT_TRUE(reached(*b, dir / "b_active.png")) << b->output();  // B changed its Active plan meanwhile
  a = run(aDrive, aProfile, 0, "a2.scn");
  const Ends ends = runBeside(*a, *b);
  EXPECT_EQ(ends.first, 0) << a->output() << "\nB:\n" << b->output();
  EXPECT_EQ(ends.second, rt::stopExitStatus(SIGTERM)) << b->output();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("two linked programs: %.1f s\n", seconds);

  const Held aAfter = held(aDrive, aProfile);
  const Held bAfter = held(bDrive, bProfile);
  EXPECT_EQ(aAfter.waypoints, bBefore.waypoints) << "A took B's user waypoints";
  EXPECT_NE(bAfter.active, bBefore.active) << "B made a library plan Active";
  EXPECT_EQ(aAfter.active, bAfter.active) << "A:\n" << aAfter.active << "\nB:\n" << bAfter.active;
}

// README's link recipe as written: socat makes the pair, each unit starts on a fresh drive with a
// settings file that holds only its serial number. Their stamps are equal (none), so neither
// takes anything at link-up. Unit A is up first: 5 s on, with nobody at the other end, it says
// "Communications lost with cross-linked unit" (CLR), and its flight plan catalogue offers no
// "X-Link" until B is up and the two have linked; then it does (on B too). The plan B makes Active comes
// to A as the "Remote" plan, A's own Active plan staying empty; Exec on the Remote row makes it
// A's Active plan. B's plan stays as it was.
TEST_F(TwoLinkedPrograms, TheLinkRecipeAsWritten) {
  if (!testsupport::HaveProgram("socat")) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "socat is not installed";
  const auto dir = FreshTempDir("navsim-link-recipe");
  const std::string linkA = (dir / "link-a").string(), linkB = (dir / "link-b").string();
  Socat socat(linkA, linkB, dir / "socat.log");
  ASSERT_TRUE(socat.ready());
  std::ofstream(dir / "unit-a.ini") << "[Settings]\nSERIAL_NUMBER=1111111111\n";
  std::ofstream(dir / "unit-b.ini") << "[Settings]\nSERIAL_NUMBER=2222222222\n";
  // A: the catalogue (FPL) before B is up, while linked, and with B's plan come as Remote: the
  // cursor on the Remote row, Exec, ENTER; then the Active plan's view.
  std::ofstream(dir / "a.scn") << startUp() << "key SOFT3\nwait 1s\nexpect-text \"Active\"\n"
                                  "expect-no-text \"X-Link\"\nscreenshot a_alone.png\n"
                                  "wait-text \"Communications lost\" 20s\nexpect-text \"with cross-linked\"\nkey CLR\n"
                                  "wait 1s\nexpect-no-text \"X-Link\"\nscreenshot a_lost.png\n"
                                  // B's start and edit, bounded by B (runBeside); the times are fail-safes
                                  "wait-text \"X-Link\" 300s\nscreenshot a_linked.png\n"
                                  "wait-text \"Remote\" 300s\nexpect-no-text \"Rvrse\"\n"  // A's Active plan is empty
                                  "screenshot a_remote.png\nwait 5s\n"  // B's edit over
                                  "key LARGE_CW\nwait 500ms\nexpect-text \"Exec\"\nkey LINE2\nwait 500ms\n"
                                  "expect-text \"Replace Active\"\nexpect-text \"with Remote?\"\nkey ENT\nwait 1s\n"
                                  "expect-text \"LSZH\"\nexpect-text \"LSGG\"\nscreenshot a_active.png\nwait 5s\n";
  // B: linked, it makes LSZH to LSGG its Active plan (EDIT on the empty Active plan, the origin and
  // destination dialled, EXEC, ENTER), leaves the page (MAP), then stays up until A is done.
  std::ofstream(dir / "b.scn") << startUp() << "key SOFT3\nwait 1s\nwait-text \"X-Link\" 300s\n" << makeActivePlan()
                               << "key MAP\nwait 600s\n";
  auto a = runUnit(dir, "unit-a", linkA, "a.scn");
  ASSERT_TRUE(reached(*a, dir / "a_lost.png")) << a->output();  // A is up alone and has said so
  auto b = runUnit(dir, "unit-b", linkB, "b.scn");
  const Ends ends = runBeside(*a, *b);
  EXPECT_EQ(ends.first, 0) << a->output() << "\nB:\n" << b->output();
  EXPECT_EQ(ends.second, rt::stopExitStatus(SIGTERM)) << b->output();

  const Held aAfter = held(dir / "unit-a", dir / "unit-a.ini");
  const Held bAfter = held(dir / "unit-b", dir / "unit-b.ini");
  EXPECT_TRUE(aAfter.waypoints.empty());
  EXPECT_NE(bAfter.active.find("LSZH"), std::string::npos) << bAfter.active;
  EXPECT_NE(bAfter.active.find("LSGG"), std::string::npos) << bAfter.active;
  EXPECT_EQ(aAfter.active, bAfter.active) << "A:\n" << aAfter.active << "\nB:\n" << bAfter.active;
}

// README's way to make one unit's data win, on the recipe's fresh units: B, run alone, makes
// LSZH to LSGG its Active plan and stores it in its library; at the next link-up A, whose stamp
// is older, takes B's library. Then "X-Link" switched on at B makes B's Active plan A's too, and
// the Active plan's view says "(linked)" on both.
TEST_F(TwoLinkedPrograms, TheNewerUnitsPlansWinAndXLinkSharesTheActivePlan) {
  if (!testsupport::HaveProgram("socat")) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "socat is not installed";
  const auto dir = FreshTempDir("navsim-link-newer");
  const std::string linkA = (dir / "link-a").string(), linkB = (dir / "link-b").string();
  Socat socat(linkA, linkB, dir / "socat.log");
  ASSERT_TRUE(socat.ready());
  std::ofstream(dir / "unit-a.ini") << "[Settings]\nSERIAL_NUMBER=1111111111\n";
  std::ofstream(dir / "unit-b.ini") << "[Settings]\nSERIAL_NUMBER=2222222222\n";
  // B alone: the plan made Active, BACK to the catalogue, Save (the cursor on the Active row).
  std::ofstream(dir / "b1.scn") << startUp() << "wait-text \"Communications lost\" 20s\nkey CLR\nwait 1s\n"
                                   "key SOFT3\nwait 1s\n"
                                << makeActivePlan()
                                << "key SOFT1\nwait 1s\nexpect-text \"Save\"\nkey LINE4\nwait 1s\n"
                                   "screenshot b1_saved.png\nkey MAP\nwait 2s\n";
  {
    auto b = runUnit(dir, "unit-b", linkB, "b1.scn");
    ASSERT_EQ(b->waitToEnd(), 0) << b->output();
  }
  const Held bAlone = held(dir / "unit-b", dir / "unit-b.ini");
  ASSERT_NE(bAlone.library, "") << "B stored its plan";
  ASSERT_NE(bAlone.active.find("LSGG"), std::string::npos) << bAlone.active;

  // A up first (its caution acknowledged), then B. A takes B's library (the plan's row shows in the
  // catalogue); once B has switched X-Link on, A's Active plan is B's.
  std::ofstream(dir / "a.scn") << startUp() << "key SOFT3\nwait 1s\n"
                                  "wait-text \"Communications lost\" 20s\nkey CLR\nwait 1s\nexpect-no-text \"LSZH\"\n"
                                  // B's start and its X-Link, bounded by B (runBeside); the times are fail-safes
                                  "screenshot a_lost.png\nwait-text \"X-Link\" 300s\nwait-text \"LSZH\" 300s\nscreenshot a_library.png\n"
                                  "wait-text \"Rvrse\" 300s\n"  // an Active plan
                                  "key LINE1\nwait 1s\nexpect-text \"(linked)\"\nexpect-text \"LSGG\"\n"
                                  "screenshot a_linked_active.png\nkey MAP\nwait 5s\n";
  std::ofstream(dir / "b2.scn") << startUp() << "key SOFT3\nwait 1s\nwait-text \"X-Link\" 300s\nwait 10s\n"
                                   "expect-text \"Rvrse\"\nkey LINE2\nwait 1s\nkey LINE1\nwait 1s\n"
                                   "expect-text \"(linked)\"\nscreenshot b_linked_active.png\nkey MAP\nwait 600s\n";
  auto a = runUnit(dir, "unit-a", linkA, "a.scn");
  ASSERT_TRUE(reached(*a, dir / "a_lost.png")) << a->output();  // A is up alone and has said so
  auto b = runUnit(dir, "unit-b", linkB, "b2.scn");
  const Ends ends = runBeside(*a, *b);
  EXPECT_EQ(ends.first, 0) << a->output() << "\nB:\n" << b->output();
  EXPECT_EQ(ends.second, rt::stopExitStatus(SIGTERM)) << b->output();

  const Held aAfter = held(dir / "unit-a", dir / "unit-a.ini");
  const Held bAfter = held(dir / "unit-b", dir / "unit-b.ini");
  EXPECT_EQ(aAfter.library, bAlone.library) << "A took B's library";
  EXPECT_EQ(bAfter.library, bAlone.library);
  EXPECT_EQ(bAfter.active, bAlone.active);
  EXPECT_EQ(aAfter.active, bAlone.active) << "A:\n" << aAfter.active << "\nB:\n" << bAlone.active;
}

}  // namespace
