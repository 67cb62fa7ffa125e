#include "map/traffic_console.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstring>

#include "map/p_tcas.h"
#include "runtime/console.h"
#include "runtime/os.h"
#include "runtime/port/hw.h"
#include "runtime/process_ids.h"

namespace map {

namespace {

constexpr uint32_t kStartWord = 0x124408F7, kEndWord = 0x034408F7;
constexpr uint32_t kRange0 = 0x6080011A, kAltitude0 = 0x6110019A, kRange1 = 0x6180041A, kAltitude1 = 0x7F08049A;
constexpr uint32_t kStatusWord = 0x0000001D, kHeadingWord = 0x6000000B;
// A bearing word (label 132, SSM 3) of a target number, threat type and bearing in 180/128 degrees.
constexpr uint32_t kBearingLabel = 0x6000005A;
constexpr uint32_t kPriority = 150;

TrafficTestState st;

uint32_t bearingWord(uint32_t number, uint32_t threat, uint32_t bearing) {
  return kBearingLabel | (number & 31) << 10 | (threat & 7) << 15 | (bearing & 0xFF) << 21;
}

// The recorded sequence: an intruder closing from the right front, passing behind and leaving,
// with a second aircraft crossing far ahead. Each frame is one block and its zero padding.
struct Demo {
  std::array<std::array<uint32_t, kDemoWords>, kDemoFrames> frames{};
  Demo() {
    for (int f = 0; f < kDemoFrames; ++f) {
      auto& w = frames[static_cast<std::size_t>(f)];
      const double t = static_cast<double>(f) / (kDemoFrames - 1);
      // Intruder: 7 nm at 40 degrees to 0.6 nm at 150 degrees and out again to 5 nm.
      const double range0 = t < 0.5 ? 7.0 - 12.8 * t : 0.6 + 8.8 * (t - 0.5);
      const double bearing0 = 40.0 + 220.0 * t;
      const int alt0 = static_cast<int>(std::lround(12 - 20 * t));
      const uint32_t threat0 = range0 < 2.0 ? 1 : range0 < 4.0 ? 3 : 0;
      // A second aircraft crossing ahead at 8 nm, 2000 ft above.
      const double bearing1 = 300.0 + 120.0 * t;
      const auto rangeWord = [](uint32_t n, double nm) {
        return 0x6000001Au | n << 10 | (static_cast<uint32_t>(std::lround(nm * 16)) & 0x7FF) << 18;
      };
      const auto altWord = [](uint32_t n, int hundreds, uint32_t trend) {
        return 0x6000009Au | n << 10 | trend << 19 | (static_cast<uint32_t>(hundreds) & 0xFF) << 21;
      };
      const auto bearingOf = [](double deg) {
        return static_cast<uint32_t>(std::lround(std::fmod(deg + 360.0, 360.0) * 128.0 / 180.0)) & 0xFF;
      };
      w[0] = 0x12000000u | 2u << 19 | 8u << 8 | 0xF7;
      w[1] = rangeWord(0, range0);
      w[2] = altWord(0, alt0, 2);
      w[3] = bearingWord(0, threat0, bearingOf(bearing0));
      w[4] = rangeWord(1, 8.0);
      w[5] = altWord(1, 20, 0);
      w[6] = bearingWord(1, 0, bearingOf(bearing1));
      w[7] = 0x03000000u | 8u << 8 | 0xF7;
    }
  }
};

const Demo& demo() {
  static const Demo d;
  return d;
}

void print(int port, const char* text) { rt::cliPutString(port, text); }

bool same(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return true;
}

struct Command {
  const char* word;
  const char* parameters;
  const char* description;
};
constexpr Command kCommands[] = {
    {"HELP", "", "Prints this table"},
    {"SEND", "", "Starts Display of Traffic"},
    {"TA", "", "Generated targets are Traffic Advisories"},
    {"RA", "", "Generated targets are Resolution Advisories"},
    {"PROX", "", "Generated targets are Proximate Traffic"},
    {"OTHER", "", "Generated targets are Other Traffic"},
    {"DEMO", "", "Toggles the Skywatch Demo playback"},
};

void help(int port) {
  print(port, "Command      Parameters    Description\r\n");
  for (const Command& c : kCommands) rt::cliPrintf(port, "%-12s %-13s %s\r\n", c.word, c.parameters, c.description);
}

}  // namespace

const uint32_t* TrafficDemoFrame(uint32_t frame) { return demo().frames[frame % kDemoFrames].data(); }

std::vector<uint32_t> TrafficTestWords(TrafficTestState& s) {
  std::vector<uint32_t> words;
  if (s.demo) {
    const uint32_t* frame = TrafficDemoFrame(s.frame);
    for (int i = 0; i < kDemoWords; ++i)
      if (frame[i]) words.push_back(frame[i]);
    s.frame = (s.frame + 1) % kDemoFrames;
  } else {
    const auto threat = static_cast<uint32_t>(s.threat);
    words = {kStartWord, kRange0, kAltitude0, bearingWord(0, threat, s.cycle * 2),
             kRange1, kAltitude1, bearingWord(1, threat, s.cycle), kEndWord};
    ++s.cycle;
  }
  words.push_back(kStatusWord);
  words.push_back(kHeadingWord);
  return words;
}

[[noreturn]] void TrafficTestTask() {
  for (;;) {
    rt::osSleep(kTrafficTestPeriodMs - 1);
    for (uint32_t w : TrafficTestWords(st)) {
      uint8_t* s = rt::g2s_alloc(15);
      if (!s) continue;
      rt::wrU32(s, 10, w);
      s[14] = 2;
      rt::g2s_output(TC_WORD, 0, rt::kTcasProcess, s);
    }
  }
}

void TrafficConsole(int port, const char* line) {
  const std::vector<std::string> t = rt::ConsoleTokens(line, " -.\t\r\n");
  if (t.empty()) {
    print(port, "No Command.\r\n");
    return;
  }
  const std::string& w = t[0];
  if (same(w, "HELP")) {
    help(port);
  } else if (same(w, "SEND")) {
    if (!st.taskCreated) {
      st.taskCreated = 1;
      rt::osTaskCreate("TRAFFIC", [] { TrafficTestTask(); }, kTrafficTestTaskId, kPriority);
    }
  } else if (same(w, "TA")) {
    st.threat = 1;
  } else if (same(w, "RA")) {
    st.threat = 2;
  } else if (same(w, "PROX")) {
    st.threat = 3;
  } else if (same(w, "OTHER")) {
    st.threat = 0;
  } else if (same(w, "DEMO")) {
    st.demo = st.demo ? 0 : 1;
  } else {
    rt::cliPrintf(port, "\n\rCommand '%s' is not recognized - enter 'HELP' for help\n\r", w.c_str());
  }
}

void TrafficConsoleRegister() { rt::cliRegisterCommand(TrafficConsole, "traffic", "Traffic"); }

TrafficTestState& TrafficTest() { return st; }
void TrafficConsoleReset() { st = TrafficTestState{}; }

}  // namespace map
