// Makes the unit's sound files: 16-bit stereo WAV files at 8000 samples a second, the format the
// unit's audio plays (it keeps the first channel of each frame).
//
//   audio_art tone OUT.wav                 the message tone, a two-note chime
//   audio_art voice SPEECH.wav OUT.wav N   a spoken callout from a speech synthesizer's WAV file
//                                          (any rate, 8 or 16 bits, mono or stereo), brought to
//                                          8000 samples a second; when SPEECH.wav cannot be read,
//                                          the placeholder N
//   audio_art placeholder N OUT.wav        a stand-in for callout N: N short beeps
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 8000;
constexpr size_t kMaxFrames = 32000;  // 4 s: the unit reads at most 0x1FFFE bytes of a file
constexpr double kPi = 3.14159265358979323846;

void put16(std::string& s, uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}
void put32(std::string& s, uint32_t v) {
  put16(s, static_cast<uint16_t>(v));
  put16(s, static_cast<uint16_t>(v >> 16));
}

bool writeWav(const char* path, std::vector<double> samples) {
  if (samples.size() > kMaxFrames) samples.resize(kMaxFrames);
  const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 4);
  std::string out = "RIFF";
  put32(out, 36 + dataBytes);
  out += "WAVEfmt ";
  put32(out, 16);
  put16(out, 1);  // PCM
  put16(out, 2);  // stereo
  put32(out, kRate);
  put32(out, kRate * 4);
  put16(out, 4);
  put16(out, 16);
  out += "data";
  put32(out, dataBytes);
  for (double v : samples) {
    const auto s = static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32000.0));
    put16(out, static_cast<uint16_t>(s));
    put16(out, static_cast<uint16_t>(s));
  }
  std::ofstream f(path, std::ios::binary);
  f.write(out.data(), static_cast<std::streamsize>(out.size()));
  return static_cast<bool>(f);
}

// A note with a soft start and an exponential decay.
void note(std::vector<double>& out, double hz, double seconds, double level) {
  const size_t n = static_cast<size_t>(seconds * kRate);
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double envelope = std::min(1.0, t / 0.005) * std::exp(-t * 6.0);
    out.push_back(level * envelope * (std::sin(2 * kPi * hz * t) + 0.3 * std::sin(4 * kPi * hz * t)) / 1.3);
  }
}
void silence(std::vector<double>& out, double seconds) { out.insert(out.end(), static_cast<size_t>(seconds * kRate), 0.0); }

std::vector<double> tone() {
  std::vector<double> s;
  note(s, 1046.5, 0.18, 0.8);
  note(s, 784.0, 0.30, 0.8);
  return s;
}

std::vector<double> placeholder(int beeps) {
  std::vector<double> s;
  for (int i = 0; i < std::clamp(beeps, 1, 5); ++i) {
    note(s, 600.0, 0.15, 0.7);
    silence(s, 0.08);
  }
  return s;
}

uint32_t le(const std::string& b, size_t at, int width) {
  uint32_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b[at + i]);
  return v;
}

// A PCM WAV file as samples of -1..1 (the channels mixed) at 8000 a second; empty when unreadable.
std::vector<double> readSpeech(const char* path) {
  std::ifstream f(path, std::ios::binary);
  const std::string b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) return {};
  uint32_t rate = 0, channels = 0, bits = 0;
  size_t data = 0, dataBytes = 0;
  for (size_t at = 12; at + 8 <= b.size();) {
    const std::string id = b.substr(at, 4);
    const size_t size = le(b, at + 4, 4);
    if (id == "fmt " && at + 24 <= b.size()) {
      channels = le(b, at + 10, 2);
      rate = le(b, at + 12, 4);
      bits = le(b, at + 22, 2);
    } else if (id == "data") {
      data = at + 8;
      dataBytes = std::min(size, b.size() - data);  // a stream writer may leave the size unset
      break;
    }
    at += 8 + size + (size & 1);
  }
  if (!data || rate == 0 || channels == 0 || (bits != 8 && bits != 16)) return {};
  const size_t frameBytes = channels * bits / 8;
  const size_t frames = dataBytes / frameBytes;
  std::vector<double> in(frames);
  for (size_t i = 0; i < frames; ++i) {
    double sum = 0;
    for (uint32_t c = 0; c < channels; ++c) {
      const size_t at = data + i * frameBytes + c * bits / 8;
      sum += bits == 16 ? static_cast<int16_t>(le(b, at, 2)) / 32768.0 : (static_cast<uint8_t>(b[at]) - 128) / 128.0;
    }
    in[i] = sum / channels;
  }
  if (in.empty()) return {};
  // To 8000 a second: each output sample averages the input over its own span.
  const double step = static_cast<double>(rate) / kRate;
  std::vector<double> out;
  double peak = 0;
  for (double pos = 0; pos + step <= static_cast<double>(in.size()); pos += step) {
    const size_t from = static_cast<size_t>(pos), to = std::max(from + 1, static_cast<size_t>(pos + step));
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += in[i];
    out.push_back(sum / static_cast<double>(to - from));
    peak = std::max(peak, std::fabs(out.back()));
  }
  if (peak < 1e-4) return {};
  for (double& v : out) v *= 0.9 / peak;
  return out;
}

int usage() {
  std::fprintf(stderr, "usage: audio_art tone OUT | voice SPEECH OUT N | placeholder N OUT\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string what = argv[1];
  bool ok = false;
  if (what == "tone") {
    ok = writeWav(argv[2], tone());
  } else if (what == "voice" && argc == 5) {
    std::vector<double> speech = readSpeech(argv[2]);
    if (speech.empty()) {
      std::fprintf(stderr, "audio_art: no speech in %s; %s is a placeholder\n", argv[2], argv[3]);
      speech = placeholder(std::atoi(argv[4]));
    }
    ok = writeWav(argv[3], speech);
  } else if (what == "placeholder" && argc == 4) {
    ok = writeWav(argv[3], placeholder(std::atoi(argv[2])));
  } else {
    return usage();
  }
  if (!ok) std::fprintf(stderr, "audio_art: cannot write the file\n");
  return ok ? 0 : 1;
}
