// Fuzz target: arbitrary bytes as what the NAV/COM radio sends on "NavComm", handed to the link's
// receive callback in pieces whose sizes the input chooses (byte 0 seeds them), then taken from
// the receive queue one byte at a time as the receive task takes them. The same bytes are also
// given straight to both sentence parsers as a sentence body of any length. Whatever arrives, the
// published items keep values their readers understand.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "radios/radio_link.h"
#include "runtime/cdts.h"
#include "runtime/cio.h"
#include "runtime/os.h"

namespace {

bool ready = false;

void setUp() {
  rt::osReset();
  rt::cioReset();
  rt::cioInit();
  rt::CommonDataInit();
  rt::cioRegisterDriver("NavComm", 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  radio::NavCommReset();
  radio::NavCommInit();
  ready = true;
}

void drain() {
  rt::QWord word = 0;
  while (rt::osQueueReceive(radio::kNavCommQueue, 1, &word, rt::OS_NO_SUSPEND) == rt::OS_SUCCESS)
    radio::NavCommRxByte(static_cast<uint8_t>(word));
}

void check() {
  const radio::ComRadioData& c = radio::ComRadioPublished();
  if (c.u32(radio::ComRadioData::kStatus) > 4) __builtin_trap();
  const radio::NavRadioData& n = radio::NavRadioPublished();
  if (n.u8(radio::NavRadioData::kMode) > 3 || n.u8(radio::NavRadioData::kMonitor) > 2 ||
      n.u8(radio::NavRadioData::kSource) > 3)
    __builtin_trap();
  for (int i = 0; i < 5; ++i)
    if (n.b[radio::NavRadioData::kIdent + i] == ' ') __builtin_trap();
  if (n.b[radio::NavRadioData::kIdent + 5] != 0 || n.b[radio::NavRadioData::kV22Text + 3] != 0 ||
      n.b[radio::NavRadioData::kV42Text + 3] != 0)
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!ready) setUp();
  uint32_t seed = size > 0 ? data[0] : 0;
  size_t at = 0;
  while (at < size) {
    seed = seed * 1103515245u + 12345u;
    const size_t piece = std::min<size_t>(size - at, 1 + (seed >> 16) % 40);
    radio::NavCommRxCallback(data + at, static_cast<int>(piece), 0);
    drain();
    at += piece;
  }
  check();
  const char* body = reinterpret_cast<const char*>(data);
  radio::ComSentenceParse(body, size);
  radio::NavSentenceParse(body, size);
  check();
  return 0;
}
