/*
 * Guards settings writes with a semaphore and reacts to power-fail events. pwrfSignal sets a bit
 * and wakes the waiter, pwrfWaitEvent turns that into true or false, and pwrfMonitorStep measures
 * the supply and either shuts down or treats the event as a glitch. The writers and the monitor
 * share one state object, and before pwrfInit the lock functions skip the semaphore.
 */
#include "runtime/pwrf.h"

#include "runtime/cdts.h"
#include "runtime/e2prom.h"
#include "runtime/port/hw.h"
#include "runtime/port/scheduler.h"
#include "runtime/task_table.h"

namespace rt {

namespace {

constexpr uint32_t kPowerFailBit = 1u << 1;
constexpr int32_t kFirstTimeout = 200;
constexpr uint32_t kHoldOffTicks = 5000;   // a write does not start this soon after an event
constexpr uint32_t kIoReader = 42;
constexpr uint16_t kSupplyPort = 900;
constexpr uint32_t kGlitchLimit = 10000;   // reading x 44 at or below: the supply is failing
constexpr uint16_t kWriteSupplyMinimum = 9000;
constexpr uint32_t kPwrfTaskId = 114;
constexpr uint32_t kPwrfPriority = 2;

// Everything that pwrfReset puts back. The hooks and the I/O copy stay outside it because they
// must outlive a reset.
struct Pwrf {
  bool initialised = false;
  uint32_t writeLock = 0;
  uint32_t eventBits = 0;
  WaitList waiters;
  TaskControlBlock* holder = nullptr;
  bool eventSeen = false;
  uint32_t lastEventTick = 0;
  int32_t timeout = kFirstTimeout;
  bool powerFailing = false;
  bool shutdownLocked = false;
  int powerState = -1;
};
Pwrf state;
Pwrf* const pw = &state;
// Reader copy of the I/O item (49 bytes); registered with the common data store, so it outlives
// every reset.
uint8_t ioData[256];
PwrfHooks hooks;

// The two commands to the discrete-output device before the shutdown.
constexpr uint8_t kDiscreteCommands[2][4] = {{20, 0, 0, 0}, {19, 0, 1, 0}};

uint16_t readSupply() { return hooks.readSupply ? hooks.readSupply() : ioReadWord(kSupplyPort); }

void powerState(int code) {
  pw->powerState = code;
  hwPowerState(code);
}

void suspendHolder() {
  if (pw->holder) taskSuspendHw(pw->holder->id);
}

// Stores the settings, then takes the write lock for good so that no further write starts.
void shutdownStep() {
  E2PromFlush();
  // The lock is not given back here, so without this flag a second shutdown step would wait on the
  // semaphore that the first one took.
  if (!pw->shutdownLocked) {
    if (Status s = osSemObtain(pw->writeLock, OS_SUSPEND); s != OS_SUCCESS)
      errReport(1, 0, "F000", "pwrf", __LINE__, "Obtain semaphore error:  %X", static_cast<unsigned>(s));
    pw->shutdownLocked = true;
  }
}

}  // namespace

void writeLockObtain() {
  if (pw->initialised) {
    if (Status s = osSemObtain(pw->writeLock, OS_SUSPEND); s != OS_SUCCESS)
      errReport(1, 0, "F000", "pwrf", __LINE__, "Obtain semaphore error:  %X", static_cast<unsigned>(s));
  }
  // Recorded even before pwrfInit, when there is no semaphore to take.
  pw->holder = currentTaskId();
  // eventSeen is tested first because lastEventTick starts at 0: at tick 100 the difference would
  // otherwise look like a recent event.
  if (pw->initialised && pw->eventSeen && osTicks() - pw->lastEventTick < kHoldOffTicks) suspendHolder();
}

void writeLockRelease() {
  // Cleared while the semaphore is still held; done afterwards, it could wipe out the record of
  // the next holder.
  pw->holder = nullptr;
  if (!pw->initialised) return;
  if (Status s = osSemRelease(pw->writeLock); s != OS_SUCCESS)
    errReport(1, 0, "F000", "pwrf", __LINE__, "Release semaphore error:  %X", static_cast<unsigned>(s));
}

int writeAllowed() {
  if (!pw->initialised) return 1;
  if (pw->shutdownLocked) return 0;
  if (!GetCommonData(CD_IO, kIoReader)) return 0;
  // Low byte first: 0x28 in byte 20 and 0x23 in byte 21 give 0x2328 = 9000, just enough for a
  // write.
  const uint16_t supply = static_cast<uint16_t>(ioData[20] | ioData[21] << 8);
  return supply >= kWriteSupplyMinimum ? 1 : 0;
}

void pwrfInit() {
  Status s = OS_SUCCESS;
  pw->writeLock = osSemCreate("WRLOCK", 1, OS_PRIORITY, &s);
  if (s != OS_SUCCESS)
    errReport(1, 0, "F000", "pwrf", __LINE__, "Cannot create WriteLock semaphore:  %X", static_cast<unsigned>(s));
  pw->eventBits = 0;
  osTaskCreate("PWRF", pwrfTask, kPwrfTaskId, kPwrfPriority);
  AccessCommonData(CD_IO, kIoReader, ioData);
  // Set last, so that the lock functions do not use the semaphore before it has been created.
  pw->initialised = true;
}

void pwrfSignal() {
  // The bit goes in before the wake-up, so a woken waiter finds it.
  pw->eventBits |= kPowerFailBit;
  if (Scheduler* s = sched()) s->wakeAll(pw->waiters);
}

bool pwrfWaitEvent() {
  Scheduler* s = sched();
  // An absolute deadline: a wake-up without the event goes round the loop again without extending
  // the wait.
  const uint64_t deadline =
      pw->timeout < 0 || !s ? Scheduler::kForever : s->nowMs() + static_cast<uint64_t>(pw->timeout);
  for (;;) {
    if (pw->eventBits & kPowerFailBit) {
      pw->eventBits &= ~kPowerFailBit;
      return true;
    }
    // Off a task nothing can wait: the caller only learns whether the event is there.
    if (!s || !s->inTask()) return false;
    // The bit is looked at once more after a time-out, so an event arriving right at the deadline
    // still counts.
    if (!s->wait(pw->waiters, deadline) && !(pw->eventBits & kPowerFailBit)) return false;
  }
}

void pwrfMonitorStep(bool event) {
  if (!event) {
    if (pw->eventSeen && osTicks() - pw->lastEventTick > kHoldOffTicks && pw->holder) taskResumeHw(pw->holder->id);
    pw->timeout = -1;
    return;
  }
  powerState(2);
  pw->powerFailing = true;
  osSleep(52);
  pw->eventSeen = true;
  pw->lastEventTick = osTicks();
  ioWriteWord(kSupplyPort, 10);
  osSleep(2);
  const uint32_t level = static_cast<uint32_t>(readSupply()) * 44;
  // A reading of 227 gives 9988 and leads to the shutdown; 228 gives 10032 and passes as a glitch.
  if (level <= kGlitchLimit) {
    if (hooks.discreteCommand)
      for (const auto& command : kDiscreteCommands) hooks.discreteCommand(command);
    // The settings are stored and further writes locked out before the power goes.
    shutdownStep();
    if (hooks.powerDown) hooks.powerDown();
  } else {
    pw->powerFailing = false;
    pw->timeout = kFirstTimeout;
    powerState(0);
  }
}

void pwrfTask() {
  for (;;) pwrfMonitorStep(pwrfWaitEvent());
}

void pwrfSetHooks(const PwrfHooks& h) { hooks = h; }

PwrfState pwrfState() {
  return PwrfState{pw->initialised, pw->holder,         pw->lastEventTick,
                   pw->timeout,     pw->shutdownLocked, pw->powerState};
}

// Assigns in place, so pw stays valid.
void pwrfReset() { state = Pwrf{}; }

}  // namespace rt
