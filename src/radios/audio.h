// The unit's audio: the codec behind I/O ports 578 (register index), 580 (register data) and 590
// (status), and the short sounds it plays: the message tone "C:\AUDIO\MSTONESF.WAV" and the voice
// callouts "C:\AUDIO\LOCALIVE.WAV" (1), "C:\AUDIO\MISSAPPR.WAV" (2) and "C:\AUDIO\500.WAV" (3).
//
// Sound files are WAV files of 16-bit stereo frames; the loader keeps the first channel of each
// 4-byte frame and the sounds play at 8000 samples a second. Samples go to an audio output: the
// unit's "AUDIO" device (the codec set up with the volume as the device opens), or another output
// set in its place (a test's recorder). Nothing in the unit plays a sound yet: the operations are
// offered for the pages and alerts that will.
#pragma once

#include <cstdint>
#include <vector>

namespace radio {

constexpr uint32_t kAudioReader = 37;  // common data reader of items 4 and 12
constexpr uint16_t kAudioIndexPort = 578, kAudioDataPort = 580, kAudioStatusPort = 590, kAudioEnablePort = 914;
constexpr uint32_t kAudioSampleRate = 8000;
constexpr uint32_t kAudioLoadBytes = 0x1FFFE;  // at most this much of a file is read
constexpr uint32_t kAudioMaxSamples = 65534;
constexpr const char* kAudioToneFile = "C:\\AUDIO\\MSTONESF.WAV";

// Where the samples go.
class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  // Opens the output at an output volume of 0..255; false when it cannot be opened.
  virtual bool open(uint8_t volume) = 0;
  // Plays `count` samples at `rate` samples a second.
  virtual void play(const int16_t* samples, uint32_t count, uint32_t rate) = 0;
  virtual void close() = 0;
};
// The unit's output: the "AUDIO" device; the codec is set up as it opens.
AudioOutput& AudioDeviceOutput();
// Plays through `output` from now on (not owned); nullptr goes back to the device output.
void AudioSetOutput(AudioOutput* output);

// The codec's ports, as the board answers them; a test may put a recorder in their place.
struct AudioPorts {
  void (*writeWord)(uint16_t port, uint16_t value);
  uint16_t (*readWord)(uint16_t port);
  uint16_t (*readByte)(uint16_t port);
};
void AudioSetPorts(const AudioPorts* ports);  // nullptr: the board's ports

// Start-up: subscribes to items 4 and 12, enables the audio hardware (255 to port 914).
void AudioInit();
// Loads the message tone.
void AudioRegister();
// Sets the codec up for an output volume of 0..255: waits until it is ready, reads its extended
// audio identity, writes the master and PCM output attenuation (31 steps, none at 255), the record
// source and gain, variable rate on, and 8000 samples a second for the converters. Returns 0.
int AudioCodecSetup(uint8_t volume);
// The attenuation step for a volume: 0 at 255, 31 at 0.
uint8_t AudioAttenuation(uint8_t volume);
// Plays the message tone at the message-tone volume (the output volume, lowered to 85 % or 70 %
// by the message tone setting 2 or 3).
void AudioPlayTone();
// Plays voice file 1, 2 or 3; 1 when it played, 0 when not (another id, or no samples).
int AudioPlayVoice(int id);
// Closes the output.
void AudioClose();
// The DMA status word of channel 0.
uint32_t AudioDmaBusy();
// True while the audio is muted (bit 1 of the I/O item's status word).
bool AudioMuted();

// A sound file's samples as they are played: the first channel of each frame after "data", an
// even number, at most kAudioMaxSamples; empty when the file cannot be opened or has no "data" in
// its first 100 bytes.
std::vector<int16_t> AudioLoadFile(const char* unitPath);

// Back to power-on (the device output, the board's ports, nothing loaded).
void AudioReset();

}  // namespace radio
