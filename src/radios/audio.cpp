/*
 * Loads short WAV files from the unit's disk into one-channel sample buffers and plays them
 * through a replaceable output, by default the "AUDIO" device with its codec. One static object
 * holds the port table, the chosen output, the common data buffers and the cached message tone.
 * AudioInit hands those buffers to the common data layer, so it belongs before a tone is played or
 * the mute state is asked for. A sound runs from file to samples to volume to open to play, and
 * the output then stays open until AudioClose, a reset or the device's next open.
 */
#include "radios/audio.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "runtime/cdts.h"
#include "runtime/cio.h"
#include "runtime/e2prom.h"
#include "runtime/os.h"
#include "runtime/port/fs_port.h"
#include "runtime/port/hw.h"
#include "runtime/port/scheduler.h"
#include "runtime/sdl.h"
#include "runtime/sysmode.h"

namespace radio {

namespace {

constexpr const char* kSource = "audio";
constexpr const char* kVoiceFiles[] = {"C:\\AUDIO\\LOCALIVE.WAV", "C:\\AUDIO\\MISSAPPR.WAV", "C:\\AUDIO\\500.WAV"};
constexpr uint32_t kIoItemBytes = 256;
constexpr uint32_t kBlockBytes = 512;
constexpr uint32_t kDataSearchBytes = 100;
constexpr uint32_t kFrameBytes = 4;  // one 16-bit sample per channel, two channels

// Codec registers (the register number goes to the index port's high byte; bit 15 reads).
constexpr uint16_t kRegMaster = 0x02, kRegPcmOut = 0x18, kRegRecordSelect = 0x1A, kRegRecordGain = 0x1C,
                   kRegExtendedId = 0x28, kRegExtendedControl = 0x2A, kRegDacRate = 0x2C, kRegAdcRate = 0x32;
constexpr uint16_t kReadFlag = 0x8000;

uint16_t boardReadWord(uint16_t port) { return rt::ioReadWord(port); }
uint16_t boardReadByte(uint16_t port) { return rt::ioReadByte(port); }
constexpr AudioPorts kBoardPorts = {rt::ioWriteWord, boardReadWord, boardReadByte};

// The flag toneLoaded is kept apart from the tone itself because a failed load also leaves the
// tone empty.
struct Audio {
  const AudioPorts* ports = &kBoardPorts;
  AudioOutput* output = nullptr;
  uint8_t io[kIoItemBytes] = {};
  rt::SysModeType sysMode{};
  bool sysModeRead = false;
  std::vector<int16_t> tone;
  bool toneLoaded = false;
};
Audio audio;

// Pauses between codec accesses (only a task can wait; elsewhere there is nothing to wait for).
void pause2ms() {
  if (rt::sched() && rt::sched()->inTask()) rt::osSleep(1);
}

// The index write selects the register for the data write after it, so the two must stay together
// and in this order. Register 0x18 goes out as index 0x1800.
void writeRegister(uint16_t reg, uint16_t value) {
  audio.ports->writeWord(kAudioIndexPort, static_cast<uint16_t>(reg << 8));
  audio.ports->writeWord(kAudioDataPort, value);
  pause2ms();
}

AudioOutput& output() { return audio.output ? *audio.output : AudioDeviceOutput(); }

// The "AUDIO" device: the codec is set up as it opens; the samples go out as 16-bit words.
class DeviceOutput : public AudioOutput {
 public:
  // If the device cannot be opened the codec is left untouched, and the caller must not go on to
  // play.
  bool open(uint8_t volume) override {
    close();  // what the last sound still held
    rt::CioStatus status = rt::CIO_OK;
    handle_ = rt::cioOpen("AUDIO", nullptr, &status);
    if (handle_ == rt::kCioNoHandle) {
      rt::errReport(1, 0, "F000", kSource, __LINE__, "cioOpen Error: %u", status);
      return false;
    }
    AudioCodecSetup(volume);
    return true;
  }
  // The rate argument is ignored: open has already set the codec to kAudioSampleRate.
  void play(const int16_t* samples, uint32_t count, uint32_t) override {
    std::vector<uint8_t> bytes(static_cast<size_t>(count) * 2);
    for (uint32_t i = 0; i < count; ++i) rt::wrU16(bytes.data(), i * 2, static_cast<uint16_t>(samples[i]));
    rt::cioWrite(handle_, bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  void close() override {
    if (handle_ != rt::kCioNoHandle) rt::cioClose(handle_);
    handle_ = rt::kCioNoHandle;
  }

 private:
  rt::CioHandle handle_ = rt::kCioNoHandle;
};

// Once one read has succeeded the answer stays true until AudioReset, so a later failed read does
// not stop the tone setting from being applied.
bool readSysMode() {
  if (rt::GetCommonData(rt::CD_SYSMODE, kAudioReader)) audio.sysModeRead = true;
  return audio.sysModeRead;
}

// Empty samples are turned away before the output is opened, so a failed load does not disturb a
// sound that is still held open.
bool playSamples(const std::vector<int16_t>& samples, uint8_t volume) {
  if (samples.empty()) return false;
  AudioOutput& out = output();
  if (!out.open(volume)) return false;
  out.play(samples.data(), static_cast<uint32_t>(samples.size()), kAudioSampleRate);
  return true;
}

}  // namespace

AudioOutput& AudioDeviceOutput() {
  static DeviceOutput device;
  return device;
}

// The output being replaced is not closed here; call AudioClose first if it is open. The new one
// must outlive its use.
void AudioSetOutput(AudioOutput* out) { audio.output = out; }
void AudioSetPorts(const AudioPorts* ports) { audio.ports = ports ? ports : &kBoardPorts; }

void AudioInit() {
  rt::AccessCommonData(rt::CD_IO, kAudioReader, audio.io);
  rt::AccessCommonData(rt::CD_SYSMODE, kAudioReader, &audio.sysMode);
  rt::ioWriteByte(kAudioEnablePort, 255);
}

// The tone counts as loaded even when the file gave no samples, so AudioPlayTone does not go back
// to the disk each time. Calling this again reloads it.
void AudioRegister() {
  audio.tone = AudioLoadFile(kAudioToneFile);
  audio.toneLoaded = true;
}

// Steps run from 0 to 31, so the exclusive-or with 31 equals 31 - steps. Volume 128 gives 3968 /
// 255 = 15 steps, hence attenuation 16.
uint8_t AudioAttenuation(uint8_t volume) {
  const uint32_t steps = volume * 31u / 255u;
  return static_cast<uint8_t>(steps ^ 31u);
}

int AudioCodecSetup(uint8_t volume) {
  // The wait is bounded: after 25 polls with bit 7 still set, setup carries on regardless.
  for (int poll = 0; poll < 25 && (audio.ports->readByte(kAudioStatusPort) & 0x80) != 0; ++poll) pause2ms();
  audio.ports->writeWord(kAudioIndexPort, static_cast<uint16_t>(kReadFlag | kRegExtendedId << 8));
  audio.ports->writeWord(kAudioDataPort, 0);
  pause2ms();
  (void)audio.ports->readWord(kAudioDataPort);
  // Only the high byte follows the volume; the low byte stays at 31. Volume 255 gives 0x001F and
  // volume 0 gives 0x1F1F.
  const uint16_t attenuation = static_cast<uint16_t>(AudioAttenuation(volume) << 8 | 31);
  writeRegister(kRegMaster, attenuation);
  writeRegister(kRegPcmOut, attenuation);
  writeRegister(kRegRecordSelect, 0x0400);
  writeRegister(kRegRecordGain, 0x0F00);
  // Variable rate has to be on before the two converter rates are written.
  writeRegister(kRegExtendedControl, 1);
  writeRegister(kRegAdcRate, kAudioSampleRate);
  writeRegister(kRegDacRate, kAudioSampleRate);
  return 0;
}

std::vector<int16_t> AudioLoadFile(const char* unitPath) {
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[kAudioLoadBytes]);
  uint32_t loaded = 0;
  while (!rt::fsAcquire(0)) rt::osSleep(1);
  // From here to fsRelease there is no early return, so a failed open still gives the disk back;
  // the handle is tested again only after that.
  rt::fsBecomeUser();
  rt::fsOpenDisk(2);
  const int handle = rt::fsOpen(unitPath, rt::FS_O_RDONLY, 128);
  if (handle < 0) {
    rt::errReport(1, 0, "F000", kSource, __LINE__, "Unable to open sound file");
  } else {
    // The last request is shortened to stay inside the buffer: 255 blocks of 512 bytes, then 510.
    // An error ends the loop just as end of file does, and what was read so far is used.
    while (loaded < kAudioLoadBytes) {
      const int n = rt::fsRead(handle, buffer.get() + loaded,
                               static_cast<int>(std::min<uint32_t>(kBlockBytes, kAudioLoadBytes - loaded)));
      if (n <= 0) break;
      loaded += static_cast<uint32_t>(n);
    }
    rt::fsClose(handle);
  }
  rt::fsCloseDisk();
  rt::fsReleaseUser();
  rt::fsRelease();
  if (handle < 0) return {};

  uint32_t data = 0;
  bool found = false;
  for (uint32_t i = 0; i + 4 <= std::min(loaded, kDataSearchBytes); ++i) {
    if (std::memcmp(buffer.get() + i, "data", 4) == 0) {
      // Skips the four-letter tag and the four-byte chunk length, which is not consulted. With the
      // tag at byte 36 the samples start at 44.
      data = i + 8;
      found = true;
      break;
    }
  }
  if (!found || data >= loaded) return {};
  // One sample per whole frame: the count is what is kept and played, not the bytes read.
  uint32_t count = (loaded - data) / kFrameBytes;
  // Rounds down to an even count. A full load of 131070 bytes with samples from byte 44 gives
  // 131026 / 4 = 32756.
  count &= ~1u;
  count = std::min(count, kAudioMaxSamples);
  std::vector<int16_t> samples(count);
  for (uint32_t i = 0; i < count; ++i)
    samples[i] = static_cast<int16_t>(rt::rdU16(buffer.get(), data + i * kFrameBytes));
  return samples;
}

void AudioPlayTone() {
  uint8_t volumes[4] = {};
  rt::E2PromRead(volumes, rt::VOLUMES);
  uint8_t volume = volumes[0];
  if (readSysMode()) {
    // The cut is made on the volume, before it becomes an attenuation step: 255 becomes 216 (step
    // 5) for setting 2 and 178 (step 10) for setting 3.
    if (audio.sysMode.msg_tone == 2) volume = static_cast<uint8_t>(volume * 0.85);
    if (audio.sysMode.msg_tone == 3) volume = static_cast<uint8_t>(volume * 0.7);
  }
  if (!audio.toneLoaded) AudioRegister();
  playSamples(audio.tone, volume);
}

// The file is read again on each call, and the message tone setting does not lower its volume.
int AudioPlayVoice(int id) {
  if (id < 1 || id > 3) {
    rt::dbgTrace(1, "AUDIO", kSource, __LINE__, "Invalid Audio File (%d)", id);
    return 0;
  }
  const std::vector<int16_t> samples = AudioLoadFile(kVoiceFiles[id - 1]);
  uint8_t volumes[4] = {};
  rt::E2PromRead(volumes, rt::VOLUMES);
  return playSamples(samples, volumes[0]) ? 1 : 0;
}

void AudioClose() { output().close(); }

uint32_t AudioDmaBusy() {
  uint32_t status = 0;
  rt::audioDmaStatus(0, &status);
  return status;
}

bool AudioMuted() {
  rt::GetCommonData(rt::CD_IO, kAudioReader);
  return (rt::rdU32(audio.io, 0) & 0x2u) != 0;
}

// The common data buffers are cleared in place, so the addresses given out by AudioInit still
// hold. Only the device output is closed, not another one set in its place.
void AudioReset() {
  AudioDeviceOutput().close();
  audio.ports = &kBoardPorts;
  audio.output = nullptr;
  std::memset(audio.io, 0, sizeof audio.io);
  audio.sysMode = rt::SysModeType{};
  audio.sysModeRead = false;
  audio.tone.clear();
  audio.toneLoaded = false;
}

}  // namespace radio
