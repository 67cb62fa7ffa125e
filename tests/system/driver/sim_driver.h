// The whole unit, headless, on the virtual clock: the one driver of the system tests and of
// headless-sim. It presses unit keys through the same key panel logic as the window (bytes are
// sent on release, held keys repeat after 500 ms and then every 100 ms), lets virtual time run,
// and reads the screen and the unit's drive.
//
// Virtual time moves only inside the driver's calls; each call returns with the firmware idle
// (every task blocked), so what a test reads afterwards is settled.
//
// While a serial channel is bound to a device of the host (given, or kept in the settings), or a
// peer behind registerDevices lives in wall time (SimOptions::wallTimePeer), virtual time never
// runs ahead of the wall clock (it moves in steps of 10 ms and waits for the wall clock to catch
// up), so the unit's link time-outs, heartbeats and answers keep the peer's pace however busy the
// machine is. The driver does not wait for
// the unit's start-up: as on the unit, a key pressed before the key process runs is lost, so a
// test or scenario lets a few seconds pass first.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "app/firmware.h"
#include "map/sim_ctl.h"
#include "runtime/gps_data.h"
#include "runtime/port/key_panel.h"
#include "runtime/port/screen.h"

namespace rt {
class FileProfile;
}

namespace sim {

struct SimOptions {
  // The unit's C: drive; empty: a fresh temporary directory, removed with the driver.
  std::filesystem::path drive;
  // The aviation database; empty: none.
  std::filesystem::path database;
  // The program's data folder of read-only assets (app::FirmwareOptions::assets); empty: the one
  // the build makes.
  std::filesystem::path assets;
  // The settings file (INI); empty: a fresh one in a temporary directory.
  std::filesystem::path profile;
  // The unit's date and time at power-on, in seconds since 1970-01-01 00:00 UTC (default
  // 2026-01-01 00:00), so that a run shows the same dates on any day. The clock runs on with
  // virtual time, also across restart().
  int64_t calendarStart = 1767225600;
  // Peers behind devices (see app::FirmwareOptions): drivers registered at each power-on, and
  // device tasks given a thread.
  std::function<void()> registerDevices;
  std::vector<std::string> deviceTasks;
  // A peer behind registerDevices acts on its own in wall time (another process, a thread that
  // answers by itself), not only between the driver's calls: the unit then keeps the wall's pace
  // as with a bound device.
  bool wallTimePeer = false;
  // Serial channels bound to devices of the host (see app::FirmwareOptions::devices).
  std::vector<rt::DeviceBinding> devices;
  // The drive as the caller holds it already (a run of several units one after the other, kept
  // from every other unit in between); none: the unit takes it.
  std::shared_ptr<rt::DriveLock> heldDrive;
  // A program's SIGINT or SIGTERM (runtime/port/stop_signals.h) ends the driver's waits: once one
  // came, a call that lets time run throws StopRequested within a virtual second (or 10 ms paced)
  // with the unit idle, and destroying the driver then closes the unit down in order.
  bool stopOnSignal = false;
};

// Thrown by a driver call that lets time run once a stop signal came (SimOptions::stopOnSignal).
// Not a std::exception, so that what reports a failing command lets it through to the program.
struct StopRequested {
  int signal;
};

// A date as the --date option gives it, "YYYY-MM-DD" or "YYYY-MM-DDTHH:MM" (UTC), in seconds
// since 1970-01-01 00:00 UTC. Nothing for any other text, a day the calendar does not have, or a
// year outside 2000..2099 (the unit's clock keeps two digits of the year).
std::optional<int64_t> parseCalendarDate(std::string_view text);

class SimDriver {
 public:
  // Makes the drive and profile as needed and powers the unit on (start-up runs until idle).
  // Throws rt::DriveInUse while another running unit holds the drive.
  explicit SimDriver(SimOptions options = {});
  ~SimDriver();
  SimDriver(const SimDriver&) = delete;
  SimDriver& operator=(const SimDriver&) = delete;

  // Presses and releases a unit key (see key_names.h); repeated presses are 100 ms apart.
  // Throws std::invalid_argument for an unknown name.
  void key(std::string_view name, int times = 1);
  // Posts raw key bytes to the keyboard driver, as the keyboard controller would.
  void keyCode(const std::vector<uint8_t>& bytes);
  void keyCode(std::initializer_list<uint8_t> bytes) { keyCode(std::vector<uint8_t>(bytes)); }
  // Holds a unit key down for ms milliseconds of virtual time, then lets it go.
  void hold(std::string_view name, uint64_t ms);
  // Lets ms milliseconds of virtual time pass.
  void wait(uint64_t ms);
  // Paced in wall time: the pace starts again from now. The wall time since the last call that
  // let time run, in which the unit was not asked to run, is not made up at once by the next
  // (the unit was paused, as a whole, not fallen behind).
  void restartPace();
  // Runs the firmware until every task is blocked, without moving the clock.
  void settle();

  // Virtual milliseconds since this firmware started.
  uint64_t nowMs();

  // The position the unit publishes (its GPS data record), degrees north and east; nothing while
  // the record is not valid or not published yet.
  struct Position {
    double lat, lon;
  };
  std::optional<Position> position();

  // Sets the simulator controls as the map page's dialogs would (see map/sim_ctl.h) and lets the
  // firmware settle. False while the map page has not started its controls yet.
  bool setSim(const map::SimSettings& settings);

  // The last composed frame (palette indexes, row 0 at the top).
  rt::Frame frame() const;
  // Writes the last composed frame as an indexed PNG with the unit's palette. Throws
  // std::runtime_error when the file cannot be written.
  void screenshot(const std::filesystem::path& file) const;

  // "C:\USER\WAYPNT" -> <drive>/USER/WAYPNT (letter case kept). A path without "C:" is taken
  // relative to the drive.
  std::filesystem::path unitPath(std::string_view path) const;

  // Closes the unit down as on closing the window and powers it on again on the same drive and
  // settings file.
  void restart();

  app::Firmware& firmware() { return *firmware_; }
  const std::filesystem::path& drive() const { return drive_; }
  const std::filesystem::path& profilePath() const { return profilePath_; }

 private:
  void start();
  void stop();
  void advanceBy(uint64_t ms);
  void advanceUnpaced(uint64_t ms);
  void press(std::string_view name, bool down);
  int rowFor(std::string_view name) const;  // KeyMapTable row, or -1 for PUSH

  SimOptions options_;
  std::filesystem::path tempDir_;  // owned; removed in the destructor
  std::filesystem::path drive_;
  std::filesystem::path profilePath_;
  std::unique_ptr<rt::FileProfile> profile_;
  std::unique_ptr<app::Firmware> firmware_;
  std::shared_ptr<rt::DriveLock> heldDrive_;  // across a restart
  rt::KeyPanel panel_;
  std::optional<uint64_t> repeatDue_;  // the repeat timer, on the virtual clock
  // The driver's copy of the GPS data record (read as common data reader 56).
  rt::GpsData gps_{};
  bool gpsReader_ = false;
  // Pacing against the wall clock while a device is bound: the wall time and the virtual time
  // at power-on.
  bool paced_ = false;
  std::chrono::steady_clock::time_point paceWall_;
  uint64_t paceVirtualMs_ = 0;
};

// Steps of a whole-unit test. The screen is looked at once a second of unit time: reading it
// costs more than running the unit.
// Lets time run until the text is on the screen, at most timeoutMs; false when it never came.
bool waitForText(SimDriver& d, std::string_view text, uint64_t timeoutMs);
// The out-of-date database alert that start-up pops up when the unit's date lies outside the
// database's dates (the sample's at the default date): waits at most timeoutMs for it and
// acknowledges it with CLR. False when it never came, or when a pop-up is still up after CLR.
bool acknowledgeNotCurrent(SimDriver& d, uint64_t timeoutMs = 15'000);
// Past start-up: waits (at most 120 s) for the database page, acknowledges it with CLR and lets
// settleMs pass for the pages to come up, acknowledging the out-of-date alert when it comes up
// meanwhile. False when the database page never came (no sample database was built) or a pop-up
// is up at the end, over the page a test goes on from.
bool passStartUp(SimDriver& d, uint64_t settleMs = 20'000);

}  // namespace sim
