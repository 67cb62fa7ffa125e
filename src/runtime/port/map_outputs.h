// The two map outputs of the host: the moving-map output ("MapCom") and the link to the ZR
// display ("MapZr"). Their port numbers come from the settings when the object is made: 0 or
// less switches an output off, N selects the Nth port of the host's serial port list. Each link
// is made on its first write (9600 baud, 8N1, read and write) and opened with a 4096-byte input
// queue; a link that does not open stays closed and its writes are dropped. After a write on
// the pipe the peer's one-byte answer is read (with a time-out) and discarded.
//
// The firmware writes through mapComWrite / mapZrWrite, which reach the outputs the composition
// root has made current (none: the write returns 0).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/port/serial_link.h"

namespace rt {

class Profile;

class MapOutputs {
 public:
  static constexpr uint32_t kInputQueueSize = 4096;

  // Port numbers from the profile (section "Settings"), the system's port list, the default pipe.
  explicit MapOutputs(Profile& profile);
  // The same with the port list and the pipe given (tests).
  MapOutputs(Profile& profile, std::vector<std::string> ports, std::string pipePath);
  ~MapOutputs();
  MapOutputs(const MapOutputs&) = delete;
  MapOutputs& operator=(const MapOutputs&) = delete;

  // 1 when the bytes were written, 0 when the output is off, closed or the write failed.
  int mapOutputWrite(const void* buffer, uint32_t length);
  int zrOutputWrite(const void* buffer, uint32_t length);

  int mapComPort() const { return mapComPort_; }
  int mapZrPort() const { return mapZrPort_; }
  // The links (nullptr before the first write or when the output is off).
  HostSerialLink* mapLink() const { return mapLink_.get(); }
  HostSerialLink* zrLink() const { return zrLink_.get(); }
  // Time-outs given to the links made from now on (milliseconds).
  void setTimeouts(int readTimeoutMs, int writeTimeoutMs);

 private:
  int outputWrite(std::unique_ptr<HostSerialLink>& link, int port, const void* buffer, uint32_t length);

  std::vector<std::string> ports_;
  std::string pipePath_;
  std::unique_ptr<HostSerialLink> mapLink_;
  int mapComPort_ = 0;
  std::unique_ptr<HostSerialLink> zrLink_;
  int mapZrPort_ = 0;
  int readTimeoutMs_ = HostSerialLink::kDefaultReadTimeoutMs;
  int writeTimeoutMs_ = HostSerialLink::kDefaultWriteTimeoutMs;
};

// The outputs the firmware's writes go to (nullptr: none; set by the composition root, cleared
// before the object is destroyed).
void setMapOutputs(MapOutputs* outputs);
MapOutputs* currentMapOutputs();

// The firmware's map-output hooks: the current outputs' result, 0 when there are none.
int mapComWrite(const void* buffer, uint32_t length);
int mapZrWrite(const void* buffer, uint32_t length);

}  // namespace rt
