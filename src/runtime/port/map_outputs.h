// The two map outputs of the host: the moving-map output ("MapCom") and the link to the ZR
// display ("MapZr"). Their port numbers come from the settings when the object is made: 0 or
// less switches an output off, N selects the Nth port of the host's serial port list (the pipe
// is tried first). Each link is made on its first write (9600 baud, 8N1, read and write) and
// opened with a 4096-byte input queue.
//
// The firmware's processor never waits on a link: a write only hands its bytes to the output,
// and a thread of the output's own takes them to the link as fast as the link takes them. When a
// peer does not take them (stopped, not reading, slower than the unit) and the output holds more
// than kPendingLimit bytes, the oldest whole writes are dropped (one begun is finished), said once
// ("is not reading"); once the link has taken all again, that is said once too. The same thread reads what the peer sends: on the MapCom output it
// is dropped (the pipe's peer answers each block with a byte), on the MapZr output it goes to the
// receive callback of the character device "MAPZRT1" (the map display's answers), at most
// kInputQueueSize bytes each 100 ms.
//
// A link that does not open, or that is lost (the pipe's peer closed, the device hung up or went
// away), is tried again every few seconds; meanwhile the writes are dropped. The loss and the
// recovery are each reported once, on standard error and in the unit's trace. Where the output
// goes is said when the link first opens; a link on the serial port tries the pipe every few
// seconds as well, and moves there (said once) when a program listens on it.
//
// A pipe that is there but not this user's alone (its folder, or the program on it, another
// user's) is not used: nothing goes to it and nothing is taken from it, the output stays on its
// port, and one line says why, once for both outputs, where the bound devices' lines go (the
// window shows it). Once the pipe is taken after all, a line there says so, and a refusal after
// that is said again.
//
// The firmware writes through mapComWrite / mapZrWrite, which reach the outputs the composition
// root has made current (none: the write returns 0).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "runtime/cio.h"
#include "runtime/port/serial_link.h"

namespace rt {

class Profile;

class MapOutputs {
 public:
  static constexpr uint32_t kInputQueueSize = 4096;
  // Bytes an output holds for a slow link before it drops writes.
  static constexpr uint32_t kPendingLimit = 32 * 1024;
  static constexpr int kDefaultRetryMs = 3000;
  // What the received bytes may bring in per 100 ms.
  static constexpr uint32_t kReceivePer100Ms = kInputQueueSize;

  // What an output has done since it was made.
  struct Stats {
    bool open = false;            // the link is open now
    bool pipe = false;            // ... and it is the pipe
    uint64_t taken = 0;           // bytes of the writes the output took
    uint64_t sent = 0;            // bytes the link took
    uint64_t dropped = 0;         // bytes of writes dropped (link closed or full)
    uint64_t received = 0;        // bytes read from the peer
    uint64_t handed = 0;          // of those, bytes handed to the receive callback
    uint32_t opens = 0;           // times the link was opened
    uint32_t tries = 0;           // times a link was tried: the first, again while closed, the pipe from the port
    uint32_t lossReports = 0;     // loss reports made
    uint32_t recoveryReports = 0; // recovery reports made
    uint32_t maxPending = 0;      // the most bytes held for the link at a time
    uint32_t stallReports = 0;    // "is not reading" said
    uint32_t readingReports = 0;  // "is reading again" said
  };

  // Port numbers from the profile (section "Settings"), the system's port list, the default pipe.
  explicit MapOutputs(Profile& profile);
  // The same with the port list and the pipe given (tests).
  MapOutputs(Profile& profile, std::vector<std::string> ports, std::string pipePath);
  ~MapOutputs();
  MapOutputs(const MapOutputs&) = delete;
  MapOutputs& operator=(const MapOutputs&) = delete;

  // 1 when the output took the bytes, 0 when it is off, its link is closed or it is full.
  // Never waits.
  int mapOutputWrite(const void* buffer, uint32_t length);
  int zrOutputWrite(const void* buffer, uint32_t length);

  int mapComPort() const { return mapComPort_; }
  int mapZrPort() const { return mapZrPort_; }
  Stats mapStats() const;
  Stats zrStats() const;
  // How long a closed link waits before it is tried again (milliseconds; for outputs made from
  // now on and for the next try of those there are).
  void setRetryInterval(int ms);
  // Waits (at most timeoutMs of the host's time) until every byte taken so far has gone to the
  // links or was dropped; true when so. For tests and for a clean stop.
  bool flush(int timeoutMs = 2000);
  // The user the pipe must be of (for outputs made from now on; the unit's user unless set).
  void setPipeUser(uid_t uid) { pipeUser_ = uid; }

 private:
  struct Output;
  int outputWrite(std::unique_ptr<Output>& output, int port, const char* name, bool receives,
                  const void* buffer, uint32_t length);

  std::vector<std::string> ports_;
  std::string pipePath_;
  // The refusals of the pipe said since it was last taken (each once, whichever output found
  // it); before the outputs, whose threads say them until they end.
  std::mutex refusalMutex_;
  std::set<std::string> refusalsSaid_;
  void sayRefusal(const std::string& pipePath, const std::string& why);
  // An output took the pipe: after a refusal, said where the refusal was, and a later refusal is
  // said again.
  void sayPipeTaken(const std::string& pipePath);
  std::unique_ptr<Output> map_;
  int mapComPort_ = 0;
  std::unique_ptr<Output> zr_;
  int mapZrPort_ = 0;
  int retryMs_ = kDefaultRetryMs;
  uid_t pipeUser_;
};

// The outputs the firmware's writes go to (nullptr: none; set by the composition root, cleared
// before the object is destroyed).
void setMapOutputs(MapOutputs* outputs);
MapOutputs* currentMapOutputs();

// The firmware's map-output hooks: the current outputs' result, 0 when there are none.
int mapComWrite(const void* buffer, uint32_t length);
int mapZrWrite(const void* buffer, uint32_t length);

// The character device "MAPZRT1": its open keeps the receive callback, which then gets what the
// map display sends on the MapZr output (on the processor, as an interrupt); its writes go to
// mapZrWrite. Registered by the start-up after the other drivers, so that a driver registered
// earlier under the same name stands in its place.
CioStatus MapZrDriverRegister();

}  // namespace rt
