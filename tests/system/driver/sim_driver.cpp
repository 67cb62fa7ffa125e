/*
 * Powers the firmware on under a virtual clock, feeds it key presses and reads back its screen,
 * position and files. Presses go through the key panel, whose hooks post bytes to the firmware and
 * set or clear repeatDue_. Waits, holds and the gaps between repeated presses go through
 * advanceBy, which handles wall pacing and stop signals and leaves the clock itself to
 * advanceUnpaced, where due key repeats fire. The firmware keeps a plain pointer to the profile,
 * so start() makes the profile first and stop() frees it last. The free functions at the end build
 * on the public calls to get a test past the start-up pages.
 */
#include "driver/sim_driver.h"

#include <stdlib.h>

#include <algorithm>
#include <ctime>
#include <thread>
#include <stdexcept>
#include <string>
#include <system_error>

#include "driver/key_names.h"
#include "driver/png_writer.h"
#include "driver/text_finder.h"
#include "graphics/palette.h"
#include "runtime/cdts.h"
#include "runtime/port/profile.h"
#include "runtime/port/stop_signals.h"
#include "ui/p_msg.h"

namespace sim {
namespace {

constexpr uint64_t kKeyRepeatGapMs = 100;

std::filesystem::path makeTempDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "navsim-sim-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place, so templ holds the real path afterwards.
  if (!mkdtemp(templ.data()))
    throw std::system_error(errno, std::generic_category(), "cannot make a temporary directory");
  return templ;
}

}  // namespace

std::optional<int64_t> parseCalendarDate(std::string_view text) {
  // Digits at fixed places, then a round trip through the calendar to refuse 31 April and such.
  constexpr std::string_view kShape = "dddd-dd-ddTdd:dd";
  // Only 10 characters (date) or 16 (date and time) go on, which also keeps kShape[i] within its
  // bounds in the loop.
  if (text.size() != 10 && text.size() != kShape.size()) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return std::nullopt;
  }
  auto number = [&](std::size_t at, std::size_t n) {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) v = v * 10 + (text[i] - '0');
    return v;
  };
  std::tm t{};
  t.tm_year = number(0, 4) - 1900;
  t.tm_mon = number(5, 2) - 1;
  t.tm_mday = number(8, 2);
  if (text.size() > 10) {
    t.tm_hour = number(11, 2);
    t.tm_min = number(14, 2);
  }
  // timegm normalises fields that are out of range, so 31 April comes back as 1 May and no longer
  // equals the copy kept here. Month 13, hour 24 or minute 60 are refused the same way.
  const std::tm asked = t;
  const std::time_t seconds = timegm(&t);
  if (t.tm_year != asked.tm_year || t.tm_mon != asked.tm_mon || t.tm_mday != asked.tm_mday ||
      t.tm_hour != asked.tm_hour || t.tm_min != asked.tm_min)
    return std::nullopt;
  if (asked.tm_year + 1900 < 2000 || asked.tm_year + 1900 > 2099) return std::nullopt;
  return static_cast<int64_t>(seconds);
}

// The hooks look up firmware_ each time they run, so the same panel serves the new firmware after
// a restart.
SimDriver::SimDriver(SimOptions options)
    : options_(std::move(options)),
      panel_(rt::KeyPanel::Hooks{
          [this](uint8_t b) { firmware_->postKeyByte(b); },
          [this](int ms) { repeatDue_ = nowMs() + static_cast<uint64_t>(ms); },
          [this] { repeatDue_.reset(); },
          [this](int bit) { firmware_->closeRemoteSwitch(bit); },
      }) {
  // One temporary folder serves for whichever of the two paths was not given.
  if (options_.drive.empty() || options_.profile.empty()) tempDir_ = makeTempDir();
  drive_ = options_.drive.empty() ? tempDir_ / "drive" : options_.drive;
  profilePath_ = options_.profile.empty() ? tempDir_ / "profile.ini" : options_.profile;
  std::filesystem::create_directories(drive_);
  // The destructor does not run for an object whose constructor throws, so the clean-up has to be
  // done here as well.
  try {
    start();
  } catch (...) {
    // A unit that cannot start (its drive held by another) leaves no temporary folder behind.
    profile_.reset();
    if (!tempDir_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(tempDir_, ec);
    }
    throw;
  }
}

SimDriver::~SimDriver() {
  // The unit goes down before its folder is removed, so that nothing is still using the files.
  stop();
  if (!tempDir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(tempDir_, ec);
  }
}

void SimDriver::start() {
  rt::screen().reset();
  repeatDue_.reset();
  profile_ = std::make_unique<rt::FileProfile>(profilePath_);
  app::FirmwareOptions fo;
  fo.clock = rt::ClockMode::Virtual;
  fo.drive = drive_;
  fo.database = options_.database;
  fo.assets = options_.assets;
  fo.profile = profile_.get();
  fo.calendarStart = options_.calendarStart;
  fo.registerDevices = options_.registerDevices;
  fo.deviceTasks = options_.deviceTasks;
  fo.devices = options_.devices;
  // heldDrive_ is set only during restart(), where it takes the place of the caller's lock.
  fo.heldDrive = heldDrive_ ? heldDrive_ : options_.heldDrive;
  paced_ = options_.wallTimePeer || !rt::deviceBindings(profile_.get(), options_.devices).empty();
  firmware_ = std::make_unique<app::Firmware>(fo);
  // The reader was registered with the previous firmware, so position() has to register again with
  // this one.
  gpsReader_ = false;
  firmware_->start();
  // These two form one origin: a virtual time is due on the wall clock at paceWall_ plus its
  // distance from paceVirtualMs_.
  paceWall_ = std::chrono::steady_clock::now();
  paceVirtualMs_ = nowMs();
  settle();
}

std::optional<SimDriver::Position> SimDriver::position() {
  constexpr uint32_t kReader = 56;
  std::optional<Position> out;
  firmware_->scheduler().runExclusive([&] {
    // Registers gps_ as the reader's buffer on the first call; a registration that is refused is
    // tried again on the next. The record holds milliarcseconds, 3,600,000 to a degree, so
    // 171,000,000 becomes 47.5.
    if (!gpsReader_) gpsReader_ = rt::AccessCommonData(rt::CD_GPS, kReader, gps_.b) == 1;
    if (!gpsReader_ || !rt::GetCommonData(rt::CD_GPS, kReader) || !gps_.valid()) return;
    out = Position{gps_.i32(rt::GpsData::kLatMas) / 3600000.0, gps_.i32(rt::GpsData::kLonMas) / 3600000.0};
  });
  return out;
}

bool SimDriver::setSim(const map::SimSettings& settings) {
  bool done = false;
  firmware_->scheduler().runExclusive([&] { done = map::SimCtlSet(settings); });
  settle();
  return done;
}

void SimDriver::stop() {
  if (firmware_) {
    // The firmware goes first because it holds a plain pointer to the profile.
    firmware_->stop();
    firmware_.reset();
  }
  profile_.reset();
  repeatDue_.reset();
}

// The elapsed time must be read before stop(), as the virtual clock belongs to the old firmware.
// Only whole seconds carry over: 90,500 ms moves the calendar on by 90 s.
void SimDriver::restart() {
  // Keys held across a restart stay held on the panel, as in the window; their repeat timer
  // belongs to the old firmware and goes with it. The calendar runs on from where it was.
  options_.calendarStart += static_cast<int64_t>(nowMs() / 1000);
  // The drive stays held from the old unit to the new one: no other unit takes it in between.
  heldDrive_ = firmware_->heldDrive();
  stop();
  start();
  heldDrive_.reset();
}

uint64_t SimDriver::nowMs() { return firmware_->scheduler().nowMs(); }

void SimDriver::settle() { firmware_->scheduler().runUntilIdle(); }

void SimDriver::advanceBy(uint64_t ms) {
  rt::Scheduler& s = firmware_->scheduler();
  const uint64_t target = s.nowMs() + ms;
  auto stopWhenAsked = [&] {
    if (options_.stopOnSignal && rt::stopSignal() != 0) throw StopRequested{rt::stopSignal()};
  };
  // A signal that has already come throws here, before any time has passed.
  stopWhenAsked();
  if (paced_) {
    // In wall time: short steps, each waiting for the wall clock to reach it.
    constexpr uint64_t kPaceStepMs = 10;
    while (s.nowMs() < target) {
      const uint64_t next = std::min(target, s.nowMs() + kPaceStepMs);
      // Each deadline is counted from the fixed origin, not from the previous step, so small
      // delays do not add up. When the wall clock is already past it the sleep returns at once and
      // the unit catches up.
      std::this_thread::sleep_until(paceWall_ + std::chrono::milliseconds(next - paceVirtualMs_));
      advanceUnpaced(next - s.nowMs());
      stopWhenAsked();
    }
    return;
  }
  if (!options_.stopOnSignal) {
    advanceUnpaced(ms);
    return;
  }
  // A virtual second at a time, so that a long wait ends soon after a stop signal.
  constexpr uint64_t kStopStepMs = 1000;
  while (s.nowMs() < target) {
    advanceUnpaced(std::min(target - s.nowMs(), kStopStepMs));
    stopWhenAsked();
  }
}

void SimDriver::advanceUnpaced(uint64_t ms) {
  rt::Scheduler& s = firmware_->scheduler();
  const uint64_t target = s.nowMs() + ms;
  // Runs the clock from one due repeat to the next, so each fires at its own virtual time however
  // long the wait is. With a key pressed at 0 and a wait of 1000 ms, the first repeat comes at 500
  // and the others each 100 ms up to 1000, six in all, as one due exactly at the target still
  // fires.
  while (repeatDue_ && *repeatDue_ <= target) {
    uint64_t due = *repeatDue_;
    uint64_t now = s.nowMs();
    // A due time already reached needs no advance; the test also keeps the unsigned subtraction
    // from wrapping.
    if (due > now) s.advance(due - now);
    // Cleared before the tick, because the tick sets the next due time through the panel's hook.
    // In the other order that new time would be lost and the repeat would end after one.
    repeatDue_.reset();
    panel_.repeatTick();  // restarts the timer (100 ms) while a key is down
  }
  s.advance(target - s.nowMs());
}

void SimDriver::wait(uint64_t ms) { advanceBy(ms); }

void SimDriver::restartPace() {
  paceWall_ = std::chrono::steady_clock::now();
  paceVirtualMs_ = nowMs();
}

int SimDriver::rowFor(std::string_view name) const {
  auto k = unitKeyByName(name);
  if (!k) throw std::invalid_argument("unknown unit key '" + std::string(name) + "'");
  if (k->remoteSwitch >= 0) return -1;
  for (int i = 0; i < rt::kKeyMapRows; ++i) {
    const rt::KeyMapRow& r = rt::KeyMapTable[i];
    // The key code alone does not decide: a row that is not a push matches only a knob turn, and a
    // push row only a plain key.
    if (r.unitKeyCode == k->code && (r.kind != rt::kKindPush) == k->knob) return i;
  }
  return -1;  // the knob push and the remote switches have no row of their own
}

// Remote switches and keys with a table row go through the panel, which applies its press, release
// and repeat logic. A key with neither is sent straight to the firmware as prefix and code, on
// release only, so holding it never repeats.
void SimDriver::press(std::string_view name, bool down) {
  int row = rowFor(name);
  auto k = unitKeyByName(name);
  if (k && k->remoteSwitch >= 0) {
    for (const rt::RemoteSwitchKey& sw : rt::RemoteSwitchKeyTable)
      if (sw.bit == k->remoteSwitch) panel_.keyEvent(sw.virtualKey, down);
  } else if (row >= 0) {
    panel_.keyEvent(rt::KeyMapTable[row].virtualKey, down);
  } else if (!down) {
    firmware_->postKeyByte(ui::KEY_PREFIX);
    firmware_->postKeyByte(k->code);
  }
}

void SimDriver::key(std::string_view name, int times) {
  rowFor(name);  // unknown names throw before anything is sent
  for (int i = 0; i < times; ++i) {
    // The gap lies between presses only, so three presses take 200 ms of virtual time.
    if (i > 0) advanceBy(kKeyRepeatGapMs);
    press(name, true);
    press(name, false);
    settle();
  }
}

void SimDriver::keyCode(const std::vector<uint8_t>& bytes) {
  // All bytes are queued before the firmware runs, so a sequence of several bytes arrives
  // together.
  for (uint8_t b : bytes) firmware_->postKeyByte(b);
  settle();
}

void SimDriver::hold(std::string_view name, uint64_t ms) {
  press(name, true);
  advanceBy(ms);
  press(name, false);
  settle();
}

rt::Frame SimDriver::frame() const { return rt::screen().snapshot(); }

void SimDriver::screenshot(const std::filesystem::path& file) const {
  rt::Frame f = frame();
  std::string err =
      writeIndexedPng(file, f.data(), rt::kScreenWidth, rt::kScreenHeight, gfx::Palette());
  if (!err.empty()) throw std::runtime_error(err);
}

std::filesystem::path SimDriver::unitPath(std::string_view path) const {
  std::string p(path);
  if (p.size() >= 2 && (p[0] == 'C' || p[0] == 'c') && p[1] == ':') p.erase(0, 2);
  // Turning the backslashes first lets the loop below strip leading ones too. They must go, since
  // joining an absolute path to drive_ would replace it: "C:\USER" becomes "USER" and lands under
  // the drive.
  for (char& c : p)
    if (c == '\\') c = '/';
  while (!p.empty() && p.front() == '/') p.erase(0, 1);
  return p.empty() ? drive_ : drive_ / p;
}

bool waitForText(SimDriver& d, std::string_view text, uint64_t timeoutMs) {
  // The screen is looked at before any time passes and again at the limit itself: with 2000 it is
  // read at 0, 1000 and 2000 ms.
  for (uint64_t t = 0; t <= timeoutMs; t += 1000) {
    if (textOnScreen(d.frame(), text)) return true;
    d.wait(1000);
  }
  return false;
}

namespace {

// Whether the message process shows a pop-up (over whatever page is up).
bool popUpShown(SimDriver& d) {
  bool up = false;
  // The state belongs to the firmware's message process, so it is read inside runExclusive.
  d.firmware().scheduler().runExclusive([&] { up = ui::MsgProcState().state == ui::MSG_ST_POPUP; });
  return up;
}

}  // namespace

bool acknowledgeNotCurrent(SimDriver& d, uint64_t timeoutMs) {
  if (!waitForText(d, "Database not Current", timeoutMs)) return false;
  // key() returns with the firmware settled, so the pop-up state read next already reflects the
  // CLR.
  d.key("CLR");
  return !popUpShown(d);
}

bool passStartUp(SimDriver& d, uint64_t settleMs) {
  if (!waitForText(d, "DB Effective Dates", 120'000)) return false;
  d.key("CLR");
  const uint64_t start = d.nowMs();
  // The result is ignored on purpose: a database that is in date brings no alert, and the last
  // line checks for any pop-up still open.
  acknowledgeNotCurrent(d, settleMs);
  const uint64_t spent = d.nowMs() - start;
  // Waits out only the remainder: if the alert was dealt with after 3000 ms, the default leaves
  // 17,000. The comparison keeps the unsigned difference from wrapping when more time than
  // settleMs has gone by.
  if (spent < settleMs) d.wait(settleMs - spent);
  return !popUpShown(d);
}

}  // namespace sim
