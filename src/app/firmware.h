// The unit as a whole: its processor (the scheduler), its storage and its firmware, started and
// stopped as one. The window and the headless runner both drive the unit through this class.
// Only one Firmware exists at a time (the firmware keeps its state in module data, as on the
// unit).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/port/bound_devices.h"
#include "runtime/port/scheduler.h"

namespace rt {
class Profile;
class MapOutputs;
class DriveLock;
}

namespace app {

struct FirmwareOptions {
  rt::ClockMode clock = rt::ClockMode::Wall;
  // The directory that stands for the unit's C: drive.
  std::filesystem::path drive;
  // The program's read-only data (images the drive does not hold); empty for the built-in one.
  std::filesystem::path assets;
  // The aviation database file; empty for none.
  std::filesystem::path database;
  // The settings store (not owned; must outlive the Firmware).
  rt::Profile* profile = nullptr;
  // The date and time of the unit's clock at power-on, in seconds since 1970-01-01 00:00 UTC; it
  // then runs with the scheduler's clock. None: the clock shows the host's local time.
  std::optional<int64_t> calendarStart;

  // For tests that put a peer behind a device. Called by the start-up right after the unit's own
  // character-device drivers register, so that it can register drivers for device names that
  // nothing stands behind in the unit ("NavComm", "KOVO" ...).
  std::function<void()> registerDevices;
  // Device tasks that get a thread although the unit's task table has no row for them (a link's
  // receive task, e.g. "NAVCOMM_RX_TASK", "KOVO"); each is resumed when it is created.
  std::vector<std::string> deviceTasks;
  // Serial channels bound to devices of the host (`--device NAME=PATH`); they take the place of
  // the bindings kept in the settings under the same name (see runtime/port/bound_devices.h).
  std::vector<rt::DeviceBinding> devices;
  // The drive as a unit before this one held it (Firmware::heldDrive), so that a restart keeps it
  // from every other unit; none: start() takes it.
  std::shared_ptr<rt::DriveLock> heldDrive;
};

class Firmware {
 public:
  explicit Firmware(FirmwareOptions options);
  ~Firmware();  // stop()
  Firmware(const Firmware&) = delete;
  Firmware& operator=(const Firmware&) = delete;

  // Powers the unit on: the start-up runs in a task of its own while the caller returns. The unit
  // holds its drive from here until stop() (runtime/port/drive_lock.h): while another unit, in
  // this process or another, holds the drive, start() throws rt::DriveInUse before anything on
  // the drive is touched, and the unit stays off. With options.heldDrive the unit holds on to the
  // drive that one holds.
  void start();
  // Closes the unit down: the pages write the edits they hold (app/power_down.h), the settings
  // are flushed, then every task stops, what the firmware holds is freed and the drive is let go.
  // Safe to call twice.
  void stop();
  bool running() const { return running_; }
  // The drive this unit holds (from start() to stop()), for the unit started after it to hold
  // on (FirmwareOptions::heldDrive).
  std::shared_ptr<rt::DriveLock> heldDrive() const { return driveLock_; }

  // One byte from the keyboard controller, as the keyboard driver receives it. Thread-safe.
  void postKeyByte(uint8_t byte);
  // Closes one of the four remote switches (bit 0-3 of the parallel-port input) for as long as
  // the unit needs to count one press. Thread-safe.
  void closeRemoteSwitch(int bit);

  // Types one line at the unit's diagnostic console and returns once its command has answered
  // (the answer goes to the console's sink). The line runs in the unit's console task, so a
  // command may wait for the unit (a screen shot waits for the display refresh) while every
  // other task goes on. On the virtual clock the call lets time run until the answer is there.
  // From a thread that is not a task; nothing happens while the unit is not running.
  void consoleLine(const std::string& line);

  // Registers the drivers of the bound channels and then the test's (registerDevices); the
  // start-up calls it right after the unit's own drivers register.
  void registerDevices();

  rt::Scheduler& scheduler() { return *sched_; }
  const FirmwareOptions& options() const { return options_; }

  // The running instance, or nullptr.
  static Firmware* current();

 private:
  // Runs the pages' power-down writes in a task and waits for it (a bounded time).
  void powerDownPages();

  FirmwareOptions options_;
  std::shared_ptr<rt::DriveLock> driveLock_;
  std::unique_ptr<rt::Scheduler> sched_;
  std::unique_ptr<rt::MapOutputs> mapOutputs_;
  std::unique_ptr<rt::BoundDevices> boundDevices_;
  struct Console;
  std::unique_ptr<Console> console_;
  bool running_ = false;
};

}  // namespace app
