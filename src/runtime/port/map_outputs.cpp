#include "runtime/port/map_outputs.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>

#include "runtime/port/bound_devices.h"
#include "runtime/port/hw.h"
#include "runtime/port/profile.h"
#include "runtime/port/scheduler.h"
#include "runtime/port/serial_ports.h"
#include "runtime/port/write_queue.h"

namespace rt {

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kSection[] = "Settings";
constexpr auto kReceiveWindow = std::chrono::milliseconds(100);

int portSetting(Profile& profile, const char* key) {
  const long long value = profile.readInt(kSection, key, 0);
  return value <= 0 ? 0 : value > 255 ? 255 : static_cast<int>(value);
}

std::atomic<MapOutputs*> current{nullptr};
// The receive callback "MAPZRT1" was opened with (nullptr: not open).
std::atomic<CioReceiveCallback> zrReceive{nullptr};

// Standard error at once; the unit's trace under the processor's baton.
void report(const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, text.c_str());
  if (Scheduler* s = sched())
    s->interrupt([text] { dbgTrace(1, "mapout", "map_outputs", __LINE__, "%s", text.c_str()); });
}

// What the peer sent, waiting for the processor. Shared with the interrupt that delivers it, which
// may run after the output is gone.
struct Inbox {
  std::mutex m;
  std::string bytes;
  bool posted = false;
};

void deliver(const std::shared_ptr<Inbox>& inbox) {
  std::string bytes;
  {
    std::lock_guard<std::mutex> lock(inbox->m);
    bytes.swap(inbox->bytes);
    inbox->posted = false;
  }
  const CioReceiveCallback receive = zrReceive.load();
  if (receive && !bytes.empty())
    receive(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()), 0);
}

}  // namespace

struct MapOutputs::Output {
  Output(MapOutputs& outputs, const char* outputName, bool receivesBytes, std::string port,
         const std::string& pipePath, uid_t pipeUser, int retry)
      : owner(outputs),
        name(outputName),
        receives(receivesBytes),
        link(9600, std::move(port), 8, HostSerialLink::kParityNone, HostSerialLink::kStopOne,
             HostSerialLink::kAccessReadWrite),
        retryMs(retry) {
    link.setPipePath(pipePath);
    link.setPipeUser(pipeUser);
    // One device serves one holder: a port that is a bound channel's device is not taken, and
    // nothing of its line is touched.
    link.setPortCheck([this](int fd) {
      portHolder = claimHostDevice(fd, this, std::string("the ") + name + " output");
      return portHolder.empty();
    });
    wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // The first open is made at once, so that the first write already goes out.
    tryOpen();
    thread = std::thread([this] { run(); });
  }
  ~Output() {
    {
      std::lock_guard<std::mutex> lock(m);
      stop = true;
    }
    cv.notify_all();
    poke();
    thread.join();
    releaseHostDevice(this);
    if (wake >= 0) ::close(wake);
  }

  // A write of the firmware's: never waits. Beyond kPendingLimit bytes held, the oldest whole
  // writes not yet begun are dropped for it.
  int take(const void* buffer, uint32_t length) {
    {
      std::lock_guard<std::mutex> lock(m);
      if (!stats.open) {
        stats.dropped += length;
        return 0;
      }
      if (length == 0) return 1;
      stats.taken += length;
      stats.dropped += pending.push(static_cast<const char*>(buffer), length, kPendingLimit);
      stats.maxPending = std::max(stats.maxPending, static_cast<uint32_t>(pending.bytes()));
    }
    poke();
    return 1;
  }

  // The thread: says once that writes are dropped for a peer that does not read.
  void sayStall() {
    {
      std::lock_guard<std::mutex> lock(m);
      if (!pending.takeStall()) return;
      ++stats.stallReports;
    }
    report(std::string(name) + " output (" + where() + ") is not reading; the oldest writes to it are dropped");
  }

  // The thread: hands the link what it takes now; false when the link is lost.
  bool send() {
    std::lock_guard<std::mutex> lock(m);
    return pending.send(
        [this](const char* p, std::size_t n) -> long { return link.sendNow(p, static_cast<uint32_t>(n)); },
        [this](uint64_t n) { stats.sent += n; });
  }

  // The thread: a peer said not to read reads again once the link has taken every write and has
  // not been full for a second.
  void sayRecovery() {
    {
      std::lock_guard<std::mutex> lock(m);
      if (!pending.takeRecovery()) return;
      ++stats.readingReports;
    }
    report(std::string(name) + " output (" + where() + ") is reading again");
  }

  void poke() {
    if (wake < 0) return;
    const uint64_t one = 1;
    (void)!::write(wake, &one, sizeof one);
  }

  std::string where() const {
    if (link.isPipe()) return "pipe " + link.pipePath();
    return link.port().empty() ? std::string("no port") : link.port();
  }

  void tryOpen() {
    {
      std::lock_guard<std::mutex> lock(m);
      ++stats.tries;
    }
    portHolder.clear();
    const bool opened = link.open(kInputQueueSize);
    if (!link.pipeRefusal().empty()) owner.sayRefusal(link.pipePath(), link.pipeRefusal());
    if (!opened && !portHolder.empty()) {
      const std::string why = std::string(name) + " output: " + link.port() + " is already bound to " + portHolder;
      markDown(nullptr);
      if (why != refusal) {
        refusal = why;
        report(why + "; tried again every " + retryText());
      }
      return;
    }
    refusal.clear();
    if (opened) {
      if (link.isPipe()) owner.sayPipeTaken(link.pipePath());
      bool wasDown;
      {
        std::lock_guard<std::mutex> lock(m);
        stats.open = true;
        stats.pipe = link.isPipe();
        ++stats.opens;
        wasDown = down;
        down = false;
        if (wasDown) ++stats.recoveryReports;
      }
      if (wasDown) report(std::string(name) + " output back (" + where() + ")");
      else if (!link.isPipe()) report(std::string(name) + " output goes to " + where() + pipeTried());
      else report(std::string(name) + " output goes to " + where());
      return;
    }
    markDown(" output cannot be opened (");
  }

  std::string retryText() const {
    int retry;
    {
      std::lock_guard<std::mutex> lock(m);
      retry = retryMs;
    }
    return retry % 1000 == 0 ? std::to_string(retry / 1000) + " s" : std::to_string(retry) + " ms";
  }
  // While on the port: nobody listens on the pipe yet, or the one who does may not have it.
  std::string pipeTried() const {
    const std::string why = link.pipeRefusal().empty() ? "nothing listens on " + link.pipePath()
                                                       : link.pipePath() + " is not used";
    return " (" + why + "; tried again every " + retryText() + ")";
  }

  // On the port, the pipe is tried every retry interval: a display program started after the unit
  // gets the output from then on.
  void tryPipe() {
    {
      std::lock_guard<std::mutex> lock(m);
      ++stats.tries;
    }
    const std::string port = where();
    if (!link.switchToPipe()) {
      if (!link.pipeRefusal().empty()) owner.sayRefusal(link.pipePath(), link.pipeRefusal());
      return;
    }
    releaseHostDevice(this);  // the port is closed
    owner.sayPipeTaken(link.pipePath());
    {
      std::lock_guard<std::mutex> lock(m);
      stats.pipe = true;
      ++stats.opens;
    }
    report(std::string(name) + " output goes to " + where() + " now (was " + port + ")");
  }

  // The link is closed: said once (`what`; nullptr: not said here) until it opens again.
  void markDown(const char* what) {
    releaseHostDevice(this);
    bool first;
    int retry;
    {
      std::lock_guard<std::mutex> lock(m);
      stats.dropped += pending.bytes();
      pending.clear();
      stats.open = false;
      first = !down;
      down = true;
      if (first && what) ++stats.lossReports;
      retry = retryMs;
    }
    cv.notify_all();
    if (first && what) {
      char every[48];
      if (retry % 1000 == 0) std::snprintf(every, sizeof every, "); trying again every %d s", retry / 1000);
      else std::snprintf(every, sizeof every, "); trying again every %d ms", retry);
      report(std::string(name) + what + where() + every);
    }
  }

  void handOn(const uint8_t* bytes, size_t n) {
    size_t handed = 0;
    bool post = false;
    {
      std::lock_guard<std::mutex> lock(inbox->m);
      handed = std::min(n, static_cast<size_t>(kInputQueueSize) - std::min<size_t>(inbox->bytes.size(), kInputQueueSize));
      inbox->bytes.append(reinterpret_cast<const char*>(bytes), handed);
      if (!inbox->posted && !inbox->bytes.empty()) post = inbox->posted = true;
    }
    Scheduler* s = sched();
    if (post && s) {
      s->interrupt([box = inbox] { deliver(box); });
    } else if (post) {
      std::lock_guard<std::mutex> lock(inbox->m);
      inbox->bytes.clear();
      inbox->posted = false;
    }
    // Counted once the unit has been told, so that whoever sees the count also finds the
    // delivery waiting in the unit.
    std::lock_guard<std::mutex> lock(m);
    stats.handed += handed;
  }

  void run() {
    uint8_t in[kReceivePer100Ms];
    auto windowStart = Clock::now();
    auto pipeTry = windowStart;
    uint32_t windowBytes = 0;
    for (;;) {
      if (!link.isOpen()) {
        std::unique_lock<std::mutex> lock(m);
        cv.wait_for(lock, std::chrono::milliseconds(retryMs), [&] { return stop; });
        if (stop) return;
        lock.unlock();
        tryOpen();
        continue;
      }
      bool hasPending;
      {
        std::lock_guard<std::mutex> lock(m);
        if (stop) return;
        hasPending = !pending.empty();
      }
      const auto now = Clock::now();
      int retry;
      {
        std::lock_guard<std::mutex> lock(m);
        retry = retryMs;
      }
      if (!link.isPipe() && now - pipeTry >= std::chrono::milliseconds(retry)) {
        pipeTry = now;
        tryPipe();
      }
      if (now - windowStart >= kReceiveWindow) {
        windowStart = now;
        windowBytes = 0;
      }
      const bool mayRead = windowBytes < kReceivePer100Ms;
      const int timeoutMs =
          mayRead ? (link.isPipe() ? 500 : std::clamp(retry, 1, 500))
                  : static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(windowStart + kReceiveWindow - now).count()) + 1;
      pollfd fds[2] = {{link.handle(), static_cast<short>((mayRead ? POLLIN : 0) | (hasPending ? POLLOUT : 0)), 0},
                       {wake, POLLIN, 0}};
      if (::poll(fds, 2, timeoutMs) < 0) continue;
      if (fds[1].revents & POLLIN) {
        uint64_t count;
        (void)!::read(wake, &count, sizeof count);
      }
      const short ev = fds[0].revents;
      // A peer that hung up takes nothing more: what it sent last is not waited for.
      if (ev & (POLLHUP | POLLERR | POLLNVAL)) {
        link.close();
        markDown(" output lost (");
        continue;
      }
      if (ev & POLLIN) {
        const int n = link.receiveNow(in, kReceivePer100Ms - windowBytes);
        if (n < 0) {
          markDown(" output lost (");
          continue;
        }
        if (n > 0) {
          windowBytes += static_cast<uint32_t>(n);
          {
            std::lock_guard<std::mutex> lock(m);
            stats.received += static_cast<uint64_t>(n);
          }
          // The MapCom peer's answers are only acknowledgements; the display's go to the unit.
          if (receives) handOn(in, static_cast<size_t>(n));
        }
      }
      sayStall();
      if (ev & POLLOUT) {
        if (!send()) markDown(" output lost (");
        cv.notify_all();
      }
      sayRecovery();
    }
  }

  MapOutputs& owner;
  const char* name;
  bool receives;
  HostSerialLink link;  // the thread's after the first open
  mutable std::mutex m;
  std::condition_variable cv;
  WriteQueue pending;
  Stats stats;
  bool down = false;  // reported as lost or not opened
  std::string refusal;  // the thread's: the last refusal of the port said
  std::string portHolder;  // the holder of the port's device at the last open, when another
  bool stop = false;
  int retryMs;
  int wake = -1;
  std::shared_ptr<Inbox> inbox = std::make_shared<Inbox>();
  std::thread thread;
};

MapOutputs::MapOutputs(Profile& profile)
    : MapOutputs(profile, serialPortList(), HostSerialLink::defaultPipePath()) {}

MapOutputs::MapOutputs(Profile& profile, std::vector<std::string> ports, std::string pipePath)
    : ports_(std::move(ports)),
      pipePath_(std::move(pipePath)),
      mapComPort_(portSetting(profile, "MapCom")),
      mapZrPort_(portSetting(profile, "MapZr")),
      pipeUser_(::geteuid()) {}

void MapOutputs::sayRefusal(const std::string& pipePath, const std::string& why) {
  {
    std::lock_guard<std::mutex> lock(refusalMutex_);
    if (!refusalsSaid_.insert(why).second) return;
  }
  reportDeviceLine("map outputs: " + pipePath + " is not used: " + why +
                   "; the socket's folder and the program on it must be this user's alone; the outputs stay on "
                   "their serial ports");
}

void MapOutputs::sayPipeTaken(const std::string& pipePath) {
  {
    std::lock_guard<std::mutex> lock(refusalMutex_);
    if (refusalsSaid_.empty()) return;
    refusalsSaid_.clear();
  }
  reportDeviceLine("map outputs: " + pipePath + " is used now");
}

MapOutputs::~MapOutputs() {
  // The hooks must not reach an object that is going away.
  MapOutputs* self = this;
  current.compare_exchange_strong(self, nullptr);
}

void MapOutputs::setRetryInterval(int ms) {
  retryMs_ = ms;
  for (Output* o : {map_.get(), zr_.get()}) {
    if (!o) continue;
    {
      std::lock_guard<std::mutex> lock(o->m);
      o->retryMs = ms;
    }
  }
}

MapOutputs::Stats MapOutputs::mapStats() const {
  if (!map_) return {};
  std::lock_guard<std::mutex> lock(map_->m);
  return map_->stats;
}

MapOutputs::Stats MapOutputs::zrStats() const {
  if (!zr_) return {};
  std::lock_guard<std::mutex> lock(zr_->m);
  return zr_->stats;
}

bool MapOutputs::flush(int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (Output* o : {map_.get(), zr_.get()}) {
    if (!o) continue;
    std::unique_lock<std::mutex> lock(o->m);
    if (!o->cv.wait_until(lock, deadline, [&] { return o->pending.empty(); })) return false;
  }
  return true;
}

int MapOutputs::outputWrite(std::unique_ptr<Output>& output, int port, const char* name, bool receives,
                            const void* buffer, uint32_t length) {
  if (port <= 0) return 0;
  if (!output) {
    // Port N is entry N - 1 of the list; a number beyond it names no device (the pipe is still
    // tried first).
    std::string path = static_cast<size_t>(port) <= ports_.size() ? ports_[static_cast<size_t>(port) - 1] : "";
    output = std::make_unique<Output>(*this, name, receives, std::move(path), pipePath_, pipeUser_, retryMs_);
  }
  return output->take(buffer, length);
}

int MapOutputs::mapOutputWrite(const void* buffer, uint32_t length) {
  return outputWrite(map_, mapComPort_, "MapCom", false, buffer, length);
}

int MapOutputs::zrOutputWrite(const void* buffer, uint32_t length) {
  return outputWrite(zr_, mapZrPort_, "MapZr", true, buffer, length);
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

namespace {

uint32_t zrOpen(uint32_t, CioReceiveCallback receive, CioStatus* status) {
  zrReceive.store(receive);
  *status = CIO_OK;
  return 0;
}

void zrWrite(uint32_t, const void* buffer, uint32_t length, CioStatus* status) {
  *status = mapZrWrite(buffer, length) ? CIO_OK : CIO_WRITE_ERROR;
}

void zrClose(uint32_t, CioStatus* status) {
  zrReceive.store(nullptr);
  *status = CIO_OK;
}

}  // namespace

CioStatus MapZrDriverRegister() {
  zrReceive.store(nullptr);
  return cioRegisterDriver("MAPZRT1", 0, zrOpen, nullptr, nullptr, nullptr, zrWrite, zrClose);
}

}  // namespace rt
