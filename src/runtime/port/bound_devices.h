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
// configuration (9600 when it has none), never blocking. A path that cannot be opened (not there
// yet: the peer or the adapter comes after the unit) is reported in one line with the system's
// reason; the channel is bound all the same, as a lost one: its writes fail and nothing arrives
// while the path is tried every few seconds, and once it opens one line says it is there. A path
// that is a regular file is refused (the channel stays unbound, said in one line) and the file is
// never opened, so no byte goes into it. A device of another user's that any user can make (a
// pseudo-terminal or a FIFO someone else made at the path; a device node that only the system
// makes is taken when it is given to a group the user is in) is not opened either, said in
// one line, and the path is tried again every few seconds as a lost one's until the user's own
// device is there. A path that is no terminal (a FIFO) is bound as it is,
// without line settings, and said so; its end of input (a read of 0) ends the reading, said once,
// and is no loss. A FIFO is read (a program writes into it), and the unit's writes to it go
// nowhere: the channel, which holds it open for reading, would only read them back. One path serves one channel: a second channel given the same device is refused
// (also when its path opens only later; it is then not tried again), and a name given twice keeps
// the last path, said so too.
//
// Every bound channel behaves alike on loss, flood and recovery. A hang-up, a read of 0 or a
// failed write (other than a full line) is a loss: said once, the path closed and opened again
// every few seconds until it answers, then the recovery said once; meanwhile writes fail and
// nothing arrives. A reopen makes the checks of power-on: a path that has become a regular file,
// another user's device or another channel's device is not taken (said once, and tried again). A reader thread takes what
// the peer sends into a backlog of kBacklog bytes and hands it to the unit's receive callback (on
// the processor, as an interrupt; one at a time, at most kChunk bytes each) no faster than the
// channel's line rate (baud / 10 bytes a second, with a burst of one backlog), so no peer can hold
// the processor or grow memory: what does not fit in the backlog is dropped, said once per flood.
// Only a flood's: once the unit has not taken the bytes handed to it for a while (its processor
// busy elsewhere), or the thread itself was held (the program stopped), what the line holds then
// is owed, read only as the backlog has room for it (the rest waits in the line) and so never
// dropped, and after it what the peer sent meanwhile at no more than half the line rate.
//
// The unit's writes never wait either: a write joins the channel's outbox and the same thread
// sends it as the line takes it. A peer that does not read (stopped, gone to sleep, slower than
// the unit) fills the outbox; beyond kOutbox bytes the oldest whole writes are dropped (one begun
// is finished), said once ("is not reading"), and once the peer has taken all again that is said
// once too ("is reading again"). Reports go to standard error as "<program>: device NAME ...", to
// the unit's trace and to the report listener.
#pragma once

#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstdint>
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
// kept one of the same name. A name given twice keeps the last path, and a line says so.
std::vector<DeviceBinding> deviceBindings(Profile* profile, const std::vector<DeviceBinding>& given);

// Where the one-line reports of the bound devices go besides standard error (the window shows
// them); process-wide, called on the thread that makes the report; empty: none.
using DeviceReportListener = std::function<void(const std::string& line)>;
void setDeviceReportListener(DeviceReportListener listener);
// A line about another device of the host's (the map outputs) that goes where the bound devices'
// lines go: standard error with the program's name before, the listener, the unit's trace.
void reportDeviceLine(const std::string& line);

// The devices of the host the unit has open, process-wide: one device serves one holder (a bound
// channel or a map output). claimHostDevice takes the device behind `fd` for `holder` (its name as
// the lines give it) under `key`: "" when it was free or the key's already, else the name of the
// holder that has it (then nothing is taken). releaseHostDevice gives back what `key` holds.
std::string claimHostDevice(int fd, const void* key, const std::string& holder);
void releaseHostDevice(const void* key);

class BoundDevices {
 public:
  static constexpr uint32_t kBacklog = 4096;
  static constexpr uint32_t kChunk = 256;
  // The most bytes of the unit's writes a channel holds for a peer that does not take them.
  static constexpr uint32_t kOutbox = 8192;
  static constexpr int kDefaultRetryMs = 3000;

  // What a channel has done since power-on.
  struct Stats {
    bool open = false;             // the path is open now
    uint32_t opens = 0;            // times it was opened
    uint32_t tries = 0;            // times the path was tried again (after a loss, or missing at power-on)
    uint64_t received = 0;         // bytes read from the peer
    uint64_t handed = 0;           // of those, bytes handed to the receive callback
    uint64_t dropped = 0;          // of those, bytes dropped (backlog full)
    uint32_t maxBacklog = 0;       // the most bytes held for the unit at a time
    uint32_t lossReports = 0;
    uint32_t recoveryReports = 0;
    uint32_t dropReports = 0;
    uint64_t written = 0;          // bytes of the unit's writes the line took
    uint64_t writesDropped = 0;    // bytes of the unit's writes dropped (the peer did not take them)
    uint32_t maxOutbox = 0;        // the most bytes of writes held for the peer at a time
    uint32_t stallReports = 0;     // "is not reading" said
    uint32_t readingReports = 0;   // "is reading again" said
  };

  // Where the one-line reports go (default: standard error, with the program's name before).
  using Report = std::function<void(const std::string& line)>;
  explicit BoundDevices(std::vector<DeviceBinding> bindings, Report report = {});
  ~BoundDevices();
  BoundDevices(const BoundDevices&) = delete;
  BoundDevices& operator=(const BoundDevices&) = delete;

  // At power-on, right after the unit's own drivers register: opens every path and registers a
  // driver for each channel but one refused (its device is another channel's).
  void registerDrivers();
  // Stops handing bytes to the unit and closes the paths; call before the scheduler goes away.
  void stop();
  // The receive tasks of the bound channels, each once.
  std::vector<std::string> deviceTasks() const;
  const std::vector<DeviceBinding>& bindings() const { return bindings_; }
  // The channel's counts; all zero for a name that is not bound.
  Stats stats(std::string_view name) const;
  // How long a lost path waits before it is opened again (milliseconds; tests).
  void setRetryInterval(int ms);
  // The user whose devices (besides root's) the channels take: the unit's (effective) user unless
  // set (tests).
  void setDeviceUser(uid_t uid) { deviceUser_ = uid; }

 private:
  struct Channel;
  void say(const std::string& line) const;
  Report report_;
  std::atomic<int> retryMs_{kDefaultRetryMs};
  std::atomic<uid_t> deviceUser_;
  std::vector<DeviceBinding> bindings_;
  std::vector<std::unique_ptr<Channel>> channels_;
};

}  // namespace rt
