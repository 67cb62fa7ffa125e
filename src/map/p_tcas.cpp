/*
 * Turns the traffic sensor's word stream into signals for the traffic and map pages. The start
 * signal arms a delay, after which chooseSensor subscribes to the configured channels or stops the
 * process. From then on word() acts on the decoder's answer to each word: it sends a finished
 * block or a heading, or restarts the status time-out. The decoder holds the target table and the
 * dataLost flag, through which word() and dataLost() post and clear the failure message.
 */
#include "map/p_tcas.h"

#include <cstdio>
#include <cstring>

#include "database/magvar.h"
#include "map/p_navmap.h"
#include "map/p_traf.h"
#include "navigation/gps_status.h"
#include "runtime/cdts.h"
#include "runtime/device_config.h"
#include "runtime/msg_slots.h"
#include "runtime/port/hw.h"
#include "runtime/process_ids.h"
#include "runtime/util.h"

namespace map {

namespace {

constexpr const char* kSource = "p_tcas";
constexpr uint32_t kChannelBytes = 52;
const uint32_t kTimers[] = {TC_T_SENSOR, TC_T_STATUS, 0};

rt::SdlProcess proc;
TcasData d;

void sendU32(uint32_t signal, rt::ProcessId to, uint32_t value) { rt::g2s_send_u32(signal, proc.self, to, value); }

void sendStatus(uint32_t status) {
  sendU32(TR_STATUS, rt::kTrafProcess, status);
  sendU32(NM_TRAFFIC_STATUS, rt::kNavmapProcess, status);
}

// The whole table is packed whatever the count, because the signal has a fixed size and the
// traffic page ignores a shorter one. The count is a signed byte at offset 10, and the targets
// start at offset 11.
void sendList(int count) {
  uint8_t* s = rt::g2s_alloc(kTrafficListBytes);
  if (!s) {
    rt::errReport(1, 0, "F000", kSource, __LINE__, "MEMORY ALLOC ERROR");
    return;
  }
  s[10] = static_cast<uint8_t>(static_cast<int8_t>(count));
  for (int i = 0; i < kTrafficTargets; ++i)
    TrafficTargetPack(d.decoder.targets[static_cast<std::size_t>(i)], s + 11 + i * kTrafficTargetBytes);
  rt::g2s_output(map::TR_LIST, proc.self, rt::kTrafProcess, s);
  ++d.listsSent;
}

void sendChannel(const char* name) {
  uint8_t* s = rt::g2s_alloc(kChannelBytes);
  if (!s) return;
  // The name field runs from offset 10 to 51, so a longer name is cut to 41 characters and a
  // terminator.
  std::snprintf(reinterpret_cast<char*>(s + 10), 42, "%s", name);
  s[51] = 0;
  rt::g2s_output(rt::ARINC_SIG_SUBSCRIBE, proc.self, rt::kArincProcess, s);
}

void postFailure(uint8_t action) {
  uint8_t* s = rt::g2s_alloc(rt::kMsgPostSize);
  if (!s) return;
  nav::BuildMsgPost(s, rt::SLOT_TRAFFIC_FAIL, 0, action, nullptr, nullptr, nullptr);
  rt::g2s_output(rt::MSG_SIG_POST, proc.self, rt::kMsgProcess, s);
}

void sendHeading() {
  float heading = d.decoder.heading;
  if (d.decoder.headingValid) {
    rt::GetCommonData(rt::CD_GPS, kTcasGpsReader);
    int32_t trueHeading = 0;
    // The conversion takes whole degrees, so the fraction is dropped on the way in. The result may
    // leave the circle and is folded once: 363 becomes 3 and -2 becomes 358.
    db::MagneticToTrue(d.gps.lat(), d.gps.lon(), nullptr, static_cast<int32_t>(heading), &trueHeading);
    heading = static_cast<float>(trueHeading);
    if (heading < 0.0f) heading += 360.0f;
    if (heading >= 360.0f) heading -= 360.0f;
  }
  uint8_t* s = rt::g2s_alloc(18);
  if (!s) return;
  rt::wrF32(s, 10, heading);
  // An invalid heading is still sent, unconverted, with flag 0 so that the page stops using it.
  rt::wrU32(s, 14, d.decoder.headingValid);
  rt::g2s_output(map::TR_HEADING, proc.self, rt::kTrafProcess, s);
}

// Which sensor the unit has; without one the process stops.
rt::Outcome chooseSensor() {
  if (rt::DeviceConfigFindRow("TIS")) {
    d.tis = 1;
    sendChannel("TIS");
  }
  if (rt::DeviceConfigFindRow("SKYWATCH_RX")) {
    d.receiver = 1;
    sendChannel("SKYWATCH_RX");
  }
  if (rt::DeviceConfigFindRow("SKYWATCH_RX_NO_UI")) {
    d.receiver = 1;
    sendChannel("SKYWATCH_RX_NO_UI");
  }
  d.decoder.sensorKind = d.receiver ? kTrafficSensorAdvisory : 0;
  if (!d.tis && !d.receiver) return rt::sdlProcessStop(proc);
  // Started at once, so a sensor that never sends a status word is reported too.
  rt::sdlTimerStart(proc, TC_T_STATUS, kTcasStatusMs);
  return rt::Outcome::Consumed;
}

void word(uint32_t w) {
  switch (TrafficDecodeWord(d.decoder, w)) {
    case TrafficWord::BlockDone:
      // The status goes first so that the page has its standby flag up to date when the list makes
      // it look for new advisories.
      sendStatus(TrafficSystemStatus(d.decoder));
      sendList(TrafficBlockCount(d.decoder));
      break;
    case TrafficWord::Unexpected:
      rt::dbgTrace(2, "F000", kSource, __LINE__, "Unexpected ANSWER.");
      break;
    case TrafficWord::Status:
      rt::sdlTimerStart(proc, TC_T_STATUS, kTcasStatusMs);
      // The first status word after a loss clears the message; later ones just restart the timer.
      if (d.decoder.dataLost) postFailure(0);
      d.decoder.dataLost = 0;
      break;
    case TrafficWord::Heading:
      sendHeading();
      break;
    default:
      break;
  }
}

void dataLost() {
  d.decoder.dataLost = 1;
  sendStatus(0);
  // Limits the decoder's index to 0 through kTrafficTargets, so -1 goes out as a count of 0.
  sendList(d.decoder.index < 0 ? 0 : d.decoder.index > kTrafficTargets ? kTrafficTargets : d.decoder.index);
  postFailure(1);
}

rt::Outcome transition(rt::SdlProcess& p, uint8_t* s) {
  const uint32_t n = rt::sigNumber(s);
  if (p.state == TC_ST_START) {
    if (n != TC_START) return rt::Outcome::Discarded;
    rt::sdlTimerStart(proc, TC_T_SENSOR, kTcasSensorMs);
    rt::AccessCommonData(rt::CD_GPS, kTcasGpsReader, d.gps.b);
    p.state = TC_ST_RUNNING;
    return rt::Outcome::Consumed;
  }
  switch (n) {
    case TC_WORD:
      if (rt::g2s_size(s) >= 14) word(rt::rdU32(s, 10));
      return rt::Outcome::Consumed;
    case TC_T_SENSOR:
      return chooseSensor();
    case TC_T_STATUS:
      dataLost();
      return rt::Outcome::Consumed;
    default:
      return rt::Outcome::Discarded;
  }
}

void clearData() { d = TcasData{}; }

}  // namespace

void TcasProcCreate() {
  proc.name = "tcas";
  proc.type = kTcasType;
  proc.transition = transition;
  proc.clearData = clearData;
  rt::sdlProcessCreate(proc, kTimers);
}

void TcasProcMain() { rt::sdlProcessMain(proc); }

void TcasReset() {
  proc = rt::SdlProcess{};
  clearData();
}

}  // namespace map
