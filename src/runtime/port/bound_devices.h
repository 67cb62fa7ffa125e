// Serial channels of the unit that the user binds to a device of the host: a serial port, a
// pseudo-terminal or any other character device path, given as "NAME=PATH" (`--device`) or kept
// in the settings (Comm > Port Config). A bound channel gets a character-device driver under its
// name, so the unit's link opens it as on the unit; an unbound one has no driver, as before.
//
// The channels that can be bound, and the receive task each one's link needs a thread for:
//   "NavComm"   the NAV/COM radio link          "NAVCOMM_RX_TASK"
//   "SERIALDME" the serial DME (tuning words)   none (it only writes)
//   "XPDR"      the text transponder            "xpdr"
//   "TKR33"     the TKR transponder             "xpdr"
//   "HRZCOM"    the cross-link to a second unit "hrzcom"
//
// The path is opened at each power-on, before the unit's links open their channels: raw, 8 data
// bits, no parity, one stop bit, at the baud rate of the channel's row in the device
// configuration (9600 when it has none), never blocking. A path that cannot be opened is
// reported in one line with the system's reason and the channel stays unbound. Bytes are read
// and written as they come, in wall time: a reader thread hands what arrives to the unit's
// receive callback under the processor (an interrupt of the scheduler).
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/cio.h"

namespace rt {

class Profile;

inline constexpr std::array<std::string_view, 5> kBindableDevices = {"NavComm", "SERIALDME", "XPDR", "TKR33",
                                                                     "HRZCOM"};

// The receive task the channel's link needs a thread for, "" for none; nullptr for a name that
// cannot be bound.
const char* boundDeviceTask(std::string_view name);

struct DeviceBinding {
  std::string name;
  std::string path;
};

// Reads "NAME=PATH". On a fault, nothing and `error` says what is wrong (an unknown name lists
// the names that can be bound).
std::optional<DeviceBinding> parseDeviceBinding(std::string_view text, std::string& error);

// The settings key that keeps a channel's path (section "Settings"): "Device" + the name, e.g.
// "DeviceNavComm". An empty value leaves the channel unbound.
std::string deviceSettingKey(std::string_view name);
// The bindings kept in the settings, with `given` (the command line's) taking the place of a
// kept one of the same name.
std::vector<DeviceBinding> deviceBindings(Profile* profile, const std::vector<DeviceBinding>& given);

class BoundDevices {
 public:
  // Where the one-line reports go (default: standard error).
  using Report = std::function<void(const std::string& line)>;
  explicit BoundDevices(std::vector<DeviceBinding> bindings, Report report = {});
  ~BoundDevices();
  BoundDevices(const BoundDevices&) = delete;
  BoundDevices& operator=(const BoundDevices&) = delete;

  // At power-on, right after the unit's own drivers register: opens every path and registers a
  // driver for each one that opened.
  void registerDrivers();
  // Stops handing bytes to the unit and closes the paths; call before the scheduler goes away.
  void stop();
  // The receive tasks of the bound channels, each once.
  std::vector<std::string> deviceTasks() const;
  const std::vector<DeviceBinding>& bindings() const { return bindings_; }

 private:
  struct Channel;
  Report report_;
  std::vector<DeviceBinding> bindings_;
  std::vector<std::unique_ptr<Channel>> channels_;
};

}  // namespace rt
