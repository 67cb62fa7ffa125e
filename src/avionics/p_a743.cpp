#include "avionics/p_a743.h"

#include "runtime/cdts.h"
#include "runtime/port/hw.h"

namespace avionics {

namespace {

enum : int { kWaitStart = 1, kRunning = 2 };

rt::SdlProcess proc;
A743Context ctx;
rt::GpsData gpsCopy{};

rt::Outcome transition(rt::SdlProcess& p, uint8_t* s) {
  const uint32_t n = rt::sigNumber(s);
  if (p.state == kWaitStart) {
    if (n != 1) return rt::Outcome::Discarded;
    ctx.pid = p.self;
    if (rt::AccessCommonData(rt::CD_GPS, kA743Reader, gpsCopy.b) != 1)
      rt::errReport(1, 0, "F000", "a743", __LINE__, "Unable to access GPS data");
    A743Start(ctx);
    p.state = kRunning;
    return rt::Outcome::Consumed;
  }
  if (n != kGpsUpdatedSignal) return rt::Outcome::Discarded;
  const bool fresh = rt::GetCommonData(rt::CD_GPS, kA743Reader) != 0;
  A743OnGpsUpdated(ctx, gpsCopy, fresh);
  return rt::Outcome::Consumed;
}

void clearData() {
  ctx = A743Context{};
  gpsCopy = rt::GpsData{};
}

}  // namespace

void A743ProcCreate() {
  proc.name = "a743";
  proc.type = kA743ProcType;
  proc.transition = transition;
  proc.clearData = clearData;
  rt::sdlProcessCreate(proc);
}

void A743ProcMain() { rt::sdlProcessMain(proc); }

void A743Reset() {
  proc = rt::SdlProcess{};
  clearData();
}

rt::SdlProcess& A743Proc() { return proc; }
const A743Context& A743State() { return ctx; }

}  // namespace avionics
