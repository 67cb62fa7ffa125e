/*
 * Feeds a map display from three timers that share one process and the data in d. The block timer
 * writes one framed block per run from refreshed common data, with the procedure, radio and leg
 * records added to the long ones. In the other direction NavzrRxCallback queues the received
 * bytes, pollDisplay drains the queue into the baro reader and sends a setting on, and
 * releaseCheck withdraws it after silence. The plan copy changes at the route signal, while the
 * leg images are a snapshot that is replaced only after its last image has been sent.
 */
#include "avionics/p_navzr.h"

#include <cstring>
#include <memory>

#include "database/nearest.h"
#include "flightplan/fp.h"
#include "flightplan/fp_page.h"
#include "navigation/p_altitu.h"
#include "runtime/cdts.h"
#include "runtime/cio.h"
#include "runtime/os.h"
#include "runtime/port/hw.h"
#include "runtime/port/map_outputs.h"
#include "runtime/process_ids.h"

namespace avionics {

namespace {

enum : int { kCreated = 1, kRunning = 2 };
constexpr uint32_t kTimerSignals[] = {kNavzrRxTimer, kNavzrReleaseTimer, kNavzrBlockTimer, 0};
constexpr int kBlocksPerCycle = 5;

struct Data {
  rt::GpsData gps{};
  rt::AltitudeData alt{};
  nav::GuidanceData guidance{};
  nav::CdiRecord cdi{};
  uint8_t io[kIoBytes] = {};
  radio::NavRadioData radio{};
  std::unique_ptr<fp::NavPlan> plan = std::make_unique<fp::NavPlan>();
  fp::FlightSummary summary{};
  NavzrState state{};
  // The leg images of the plan as it was when they were built, and that plan's header record.
  std::vector<std::string> images;
  std::string imageHeader;
  ZrBaroReader baro;
  rt::CioHandle device = rt::kCioNoHandle;
};

rt::SdlProcess proc;
Data d;
ZrWriteFn writer = rt::mapZrWrite;

void write(const std::string& bytes) {
  if (writer && !bytes.empty()) writer(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// Takes the header and the images from the same plan copy, so an image pass over several blocks
// shows one plan throughout. Entry i is leg i, and the length is capped at kNavLegs.
void buildImages() {
  const fp::NavPlan& p = *d.plan;
  const int len = p.length() <= fp::kNavLegs ? p.length() : fp::kNavLegs;
  d.images.assign(static_cast<size_t>(len), std::string());
  uint8_t image[kZrImageBytes];
  for (int i = 0; i < len; ++i) {
    const size_t n = ZrLegImage(p, i, image);
    ZrImageRecord(image, n, d.images[static_cast<size_t>(i)]);
  }
  d.imageHeader.clear();
  ZrLegHeader(p, d.imageHeader);
  d.state.imageIndex = 0;
}

// Only the first call builds images. A later plan change leaves a running pass alone: with 45 legs
// and 20 images sent, the other 25 still show the former plan, and legList builds new ones after
// the last.
void refreshPlan() {
  fp::FpSyncActNav(d.plan.get());
  fp::FpGetSummary(fp::FP_ACT, &d.summary);
  if (!d.state.planReady) buildImages();
  d.state.planReady = true;
}

// The plan the unit starts with goes out as soon as the plan manager has it, not only after the
// first change of the plan: taken at start, or at the first block after the manager is ready.
void takeStartPlan() {
  if (d.state.planReady || fp::FpInitialised == 0) return;
  refreshPlan();
}

// 45 images go out as 20, 20 and 5; the index then reaches the total and buildImages starts a new
// pass. The header goes only with the first batch, while the leg records are made from the current
// plan each time. With no legs 0 >= 0 holds, so the images are rebuilt on every call.
void legList() {
  if (d.state.imageIndex == 0) write(d.imageHeader);
  static std::string records[fp::kNavLegs];
  int count = 0;
  ZrLegRecords(*d.plan, records, &count, fp::kNavLegs);
  for (int i = 0; i < count; ++i) write(records[i]);
  const int total = static_cast<int>(d.images.size());
  int sent = 0;
  for (int i = d.state.imageIndex; i < total && sent < kNavzrImagesPerBlock; ++i, ++sent) write(d.images[static_cast<size_t>(i)]);
  d.state.imageIndex += sent;
  if (d.state.imageIndex >= total) buildImages();
}

void block() {
  rt::sdlTimerStart(proc, kNavzrBlockTimer, kNavzrBlockMs);
  takeStartPlan();
  MapInputs in;
  in.gps = &d.gps;
  in.gpsFresh = rt::GetCommonData(rt::CD_GPS, kNavzrReader) != 0;
  in.alt = &d.alt;
  in.altFresh = rt::GetCommonData(rt::CD_ALTITUDE, kNavzrReader) != 0;
  in.guidance = &d.guidance;
  in.guidanceFresh = rt::GetCommonData(rt::CD_GUIDANCE, kNavzrReader) != 0;
  in.cdi = &d.cdi;
  in.cdiFresh = rt::GetCommonData(rt::CD_CDI, kNavzrReader) != 0;
  in.io = d.io;
  in.ioFresh = rt::GetCommonData(rt::CD_IO, kNavzrReader) != 0;
  const bool radioFresh = rt::GetCommonData(rt::CD_NAV_RADIO, kNavzrReader) != 0;
  in.plan = d.plan.get();
  write(std::string(1, static_cast<char>(kStx)));
  std::string part;
  ZrMainRecords(in, d.state.range, part);
  write(part);
  if (d.state.blockCounter == kBlocksPerCycle - 1) {
    d.state.blockCounter = 0;
    part.clear();
    ZrProcRecords(d.summary, part);
    write(part);
    part.clear();
    ZrRadioRecords(d.radio, radioFresh, db::NrstVorMagVar, part);
    write(part);
    // Until a plan has been taken there is no image set to send.
    if (d.state.planReady) legList();
  } else {
    ++d.state.blockCounter;
  }
  write(std::string(1, static_cast<char>(kEtx)));
}

// Setting 1 puts the value in force, 0 withdraws it. The float and the word fill the 8 payload
// bytes after the header; a failed allocation is reported and nothing is sent.
void sendBaro(float inHg, uint32_t setting) {
  uint8_t* s = rt::g2s_alloc(kNavzrBaroSignalBytes);
  if (!s) {
    rt::errReport(1, 0, "F000", "navzr", __LINE__, "MEMORY ALLOC ERROR");
    return;
  }
  rt::wrF32(s, rt::kSignalHeader, inHg);
  rt::wrU32(s, rt::kSignalHeader + 4, setting);
  rt::g2s_output(nav::ALTITU_SIG_MAP_BARO, proc.self, rt::kAltituProcess, s);
}

// Drains the queue in one go and keeps only the last complete setting. A repeat of the same value
// is sent on only if baroRecent was cleared since, so a steady display causes one signal per
// release period rather than one per message.
void pollDisplay() {
  bool got = false;
  float value = 0;
  for (;;) {
    rt::QWord word = 0;
    if (rt::osQueueReceive(kNavzrRxQueue, 1, &word, rt::OS_NO_SUSPEND) != rt::OS_SUCCESS) break;
    float v = 0;
    if (d.baro.feed(static_cast<uint8_t>(word), &v)) {
      got = true;
      value = v;
    }
  }
  if (got) {
    if (value != d.state.lastBaro || !d.state.baroRecent) sendBaro(value, 1);
    d.state.baroRecent = true;
    d.state.lastBaro = value;
  }
  rt::sdlTimerStart(proc, kNavzrRxTimer, kNavzrRxMs);
}

// The first check after a message only clears baroRecent, the second sends the release. A display
// that falls silent is thus released 2 to 4 s after its last message, and the release repeats
// every 2 s until it speaks again.
void releaseCheck() {
  if (!d.state.baroRecent) sendBaro(d.state.lastBaro, 0);
  d.state.baroRecent = false;
  rt::sdlTimerStart(proc, kNavzrReleaseTimer, kNavzrReleaseMs);
}

void start() {
  d.state.rangeIndex = kZrStartRangeIndex;
  d.state.range = ZrRangeForIndex(d.state.rangeIndex);
  struct Item {
    uint32_t id;
    void* buffer;
    const char* failure;
  };
  const Item items[] = {{rt::CD_GPS, d.gps.b, "Unable to access shared GPS data"},
                        {rt::CD_ALTITUDE, d.alt.b, "Unable to access shared Altitude data"},
                        {rt::CD_GUIDANCE, d.guidance.b, "Unable to access shared NavInfo data"},
                        {rt::CD_CDI, d.cdi.b, "Unable to access shared CDI data"},
                        {rt::CD_IO, d.io, "Unable to access shared IO data"},
                        {rt::CD_NAV_RADIO, d.radio.b, "Unable to access shared NavRadio data"}};
  for (const Item& it : items)
    if (!rt::AccessCommonData(it.id, kNavzrReader, it.buffer)) rt::dbgTrace(1, "navzr", "navzr", __LINE__, "%s", it.failure);
  rt::CioStatus status = rt::CIO_OK;
  d.device = rt::cioOpen("MAPZRT1", NavzrRxCallback, &status);
  if (d.device == rt::kCioNoHandle || status != rt::CIO_OK)
    rt::dbgTrace(1, "navzr", "navzr", __LINE__, "Unable to open NavZR1 - %d", static_cast<int>(status));
  if (rt::osQueueCreate("NAVZR_RX", kNavzrRxQueue, 1024, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY) != rt::OS_SUCCESS)
    rt::errReport(1, 0, "F000", "navzr", __LINE__, "Cannot create NavZr Receive Queue");
  // Cleared before takeStartPlan, which does nothing while planReady is set.
  d.state.planReady = false;
  d.state.imageIndex = 0;
  takeStartPlan();
  rt::sdlTimerStart(proc, kNavzrBlockTimer, kNavzrBlockMs);
  // The display's messages are polled from the start, so that a setting it sends is taken.
  rt::sdlTimerStart(proc, kNavzrRxTimer, kNavzrRxMs);
  rt::sdlTimerStart(proc, kNavzrReleaseTimer, kNavzrReleaseMs);
}

rt::Outcome transition(rt::SdlProcess& p, uint8_t* s) {
  const uint32_t n = rt::sigNumber(s);
  if (p.state == kCreated) {
    if (n != rt::kStartSignal) return rt::Outcome::Discarded;
    start();
    p.state = kRunning;
    return rt::Outcome::Consumed;
  }
  switch (n) {
    case kNavzrBlockTimer:
      block();
      return rt::Outcome::Consumed;
    case kNavzrRxTimer:
      pollDisplay();
      return rt::Outcome::Consumed;
    case kNavzrReleaseTimer:
      releaseCheck();
      return rt::Outcome::Consumed;
    case kNavzrRouteChanged:
      refreshPlan();
      return rt::Outcome::Consumed;
    case kNavzrRangeSignal: {
      // The map page's range index; kept inside the table whatever arrives.
      int index = rt::sigPayloadU8(s, rt::kSignalHeader);
      if (index >= kZrRanges) index = kZrRanges - 1;
      d.state.rangeIndex = index;
      d.state.range = ZrRangeForIndex(index);
      return rt::Outcome::Consumed;
    }
    default:
      return rt::Outcome::Discarded;
  }
}

void clearData() {
  // Keeps the plan's allocation and empties it in place; a half-received baro message and the leg
  // images go with the old data.
  std::unique_ptr<fp::NavPlan> plan = std::move(d.plan);
  d = Data{};
  *plan = fp::NavPlan{};
  plan->setActiveLeg(-1);
  d.plan = std::move(plan);
}

}  // namespace

// A byte the queue refuses is reported and lost, and the loop goes on with the next; sending
// without suspension keeps the caller from being held up by a full queue.
int NavzrRxCallback(const uint8_t* bytes, int count, int) {
  for (int i = 0; i < count; ++i) {
    const rt::QWord word = bytes[i];
    if (rt::osQueueSend(kNavzrRxQueue, &word, 1, rt::OS_NO_SUSPEND) != rt::OS_SUCCESS)
      rt::errReport(1, 0, "F000", "navzr", __LINE__, "Cannot post to NavZR Receive Queue");
  }
  return 0;
}

void NavzrSetWriter(ZrWriteFn write) { writer = write; }

void NavzrProcCreate() {
  proc.name = "navzr";
  proc.type = kNavzrProcType;
  proc.transition = transition;
  proc.clearData = clearData;
  rt::sdlProcessCreate(proc, kTimerSignals);
}

void NavzrProcMain() { rt::sdlProcessMain(proc); }

void NavzrReset() {
  proc = rt::SdlProcess{};
  clearData();
  writer = rt::mapZrWrite;
}

rt::SdlProcess& NavzrProc() { return proc; }

}  // namespace avionics
