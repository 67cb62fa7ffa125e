#include "runtime/port/map_outputs.h"

#include <atomic>
#include <utility>

#include "runtime/port/profile.h"
#include "runtime/port/serial_ports.h"

namespace rt {

namespace {

constexpr char kSection[] = "Settings";

int portSetting(Profile& profile, const char* key) {
  const long long value = profile.readInt(kSection, key, 0);
  return value <= 0 ? 0 : value > 255 ? 255 : static_cast<int>(value);
}

std::atomic<MapOutputs*> current{nullptr};

}  // namespace

MapOutputs::MapOutputs(Profile& profile)
    : MapOutputs(profile, serialPortList(), HostSerialLink::defaultPipePath()) {}

MapOutputs::MapOutputs(Profile& profile, std::vector<std::string> ports, std::string pipePath)
    : ports_(std::move(ports)),
      pipePath_(std::move(pipePath)),
      mapComPort_(portSetting(profile, "MapCom")),
      mapZrPort_(portSetting(profile, "MapZr")) {}

MapOutputs::~MapOutputs() {
  // The hooks must not reach an object that is going away.
  MapOutputs* self = this;
  current.compare_exchange_strong(self, nullptr);
}

void MapOutputs::setTimeouts(int readTimeoutMs, int writeTimeoutMs) {
  readTimeoutMs_ = readTimeoutMs;
  writeTimeoutMs_ = writeTimeoutMs;
}

int MapOutputs::outputWrite(std::unique_ptr<HostSerialLink>& link, int port, const void* buffer,
                            uint32_t length) {
  if (port <= 0) return 0;
  if (!link) {
    // Port N is entry N - 1 of the list; a number beyond it names no device (the pipe is still
    // tried first).
    std::string path = static_cast<size_t>(port) <= ports_.size() ? ports_[static_cast<size_t>(port) - 1] : "";
    link = std::make_unique<HostSerialLink>(9600, std::move(path), 8, HostSerialLink::kParityNone,
                                            HostSerialLink::kStopOne, HostSerialLink::kAccessReadWrite);
    link->setPipePath(pipePath_);
    link->setTimeouts(readTimeoutMs_, writeTimeoutMs_);
    link->open(kInputQueueSize);
  }
  if (!link->isOpen()) return 0;
  const int result = link->write(buffer, length);
  if (link->isOpen() && link->isPipe()) {
    uint8_t answer = 0;
    link->readAndMark(&answer, 1);  // the peer's acknowledgement, discarded
  }
  return result;
}

int MapOutputs::mapOutputWrite(const void* buffer, uint32_t length) {
  return outputWrite(mapLink_, mapComPort_, buffer, length);
}

int MapOutputs::zrOutputWrite(const void* buffer, uint32_t length) {
  return outputWrite(zrLink_, mapZrPort_, buffer, length);
}

void setMapOutputs(MapOutputs* outputs) { current.store(outputs); }
MapOutputs* currentMapOutputs() { return current.load(); }

int mapComWrite(const void* buffer, uint32_t length) {
  MapOutputs* outputs = current.load();
  return outputs ? outputs->mapOutputWrite(buffer, length) : 0;
}

int mapZrWrite(const void* buffer, uint32_t length) {
  MapOutputs* outputs = current.load();
  return outputs ? outputs->zrOutputWrite(buffer, length) : 0;
}

}  // namespace rt
