#include "app/firmware.h"

#include <stdexcept>

#include "app/standins_internal.h"
#include "app/startup.h"
#include "graphics/display.h"
#include "graphics/images.h"
#include "graphics/symbols.h"
#include "runtime/device_config.h"
#include "runtime/g2_timer.h"
#include "runtime/os.h"
#include "runtime/port/fs_port.h"
#include "runtime/port/hw.h"
#include "runtime/sdl.h"
#include "runtime/task_table.h"
#include "ui/keyboard.h"

namespace app {

namespace {

Firmware* runningInstance = nullptr;
constexpr int kStartTaskPriority = 6;

void freeSignal(const rt::QWord* message, uint32_t) { rt::g2s_free(reinterpret_cast<uint8_t*>(*message)); }

// Module data back to what it is when the unit is switched on.
void powerOnReset() {
  rt::osReset();
  rt::taskTableReset();
  rt::diagnosticsReset();
  rt::fsReset();
  gfx::DisplayReset();
  gfx::ImagesReset();
  gfx::SymbolsReset();
  rt::DeviceConfigReset();
  startupReset();
  standinsReset();
}

void installBodies() {
  auto& b = rt::taskBodies();
  b.timerBody = timerTask;
  b.airspaceBody = standin::airspaceTask;
  b.refreshBody = [] { gfx::refreshDisplay(); };
  b.ogMain = OGmainThread;
  rt::setPostKeyHook(ui::postKey);
}

}  // namespace

Firmware* Firmware::current() { return runningInstance; }

Firmware::Firmware(FirmwareOptions options) : options_(std::move(options)) {}

Firmware::~Firmware() { stop(); }

void Firmware::start() {
  if (running_) return;
  if (runningInstance) throw std::logic_error("another firmware instance is running");
  runningInstance = this;
  powerOnReset();
  installBodies();
  rt::fsSetDirectories(options_.drive, options_.assets.empty() ? std::filesystem::path(NAVSIM_DATA_DIR) : options_.assets);
  sched_ = std::make_unique<rt::Scheduler>(options_.clock);
  rt::setSched(sched_.get());
  running_ = true;
  // Start-up runs on a thread of its own, as the window's thread did on the unit's host: it is no
  // task of the task table.
  const int init = sched_->createTask("start-up", kStartTaskPriority, [] { StartFirmware(); });
  sched_->resume(init);
}

void Firmware::stop() {
  if (!running_) return;
  sched_->runExclusive([] { StartFirmware(); });
  sched_->shutdown();
  // Free what the queues, the processes and the timer service still hold.
  for (uint32_t q = 0; q <= static_cast<uint32_t>(rt::kMaxQueueId); ++q) {
    if (q == rt::kTimerQueueId || (q >= 11 && q <= 50)) rt::osQueueDrain(q, freeSignal);
  }
  rt::sdlReset();
  rt::g2t_service_reset();
  rt::setPostKeyHook(nullptr);
  rt::setSched(nullptr);
  sched_.reset();
  powerOnReset();
  rt::videoMemFree();
  running_ = false;
  runningInstance = nullptr;
}

void Firmware::postKeyByte(uint8_t byte) {
  if (!running_) return;
  sched_->interrupt([byte] { rt::postKeyByte(byte); });
}

}  // namespace app
