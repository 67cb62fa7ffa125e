// The audio: the codec's register writes for a volume, and the sound files read from the drive and
// played through a recording output.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "radios/audio.h"
#include "runtime/cdts.h"
#include "runtime/e2prom.h"
#include "runtime/port/fs_port.h"
#include "runtime/port/hw.h"
#include "runtime/sysmode.h"
#include "support/temp_dir.h"

namespace {

// What an output was given.
struct Recorder : radio::AudioOutput {
  struct Sound {
    uint8_t volume;
    std::vector<int16_t> samples;
    uint32_t rate;
  };
  std::vector<Sound> sounds;
  bool opens = true;
  int closes = 0;
  bool open(uint8_t volume) override {
    // Each successful open starts a new entry that play then fills through sounds.back(), so play
    // relies on an earlier open that succeeded; a refused open leaves no entry at all.
    if (opens) sounds.push_back({volume, {}, 0});
    return opens;
  }
  void play(const int16_t* s, uint32_t count, uint32_t rate) override {
    // The samples are copied, so the checks still hold if the caller's buffer is used again after
    // the call.
    sounds.back().samples.assign(s, s + count);
    sounds.back().rate = rate;
  }
  void close() override { ++closes; }
};

// The codec's ports: every word written, and a status port that may stay busy.
struct PortLog {
  std::vector<std::pair<uint16_t, uint16_t>> writes;
  int statusReads = 0, dataReads = 0;
  bool busy = false;
};
PortLog& ports() {
  // The lambdas in kRecordingPorts capture nothing and reach the log through this one static. It
  // outlives each test, so SetUp replaces it with a fresh log.
  static PortLog log;
  return log;
}
const radio::AudioPorts kRecordingPorts = {
    [](uint16_t port, uint16_t value) { ports().writes.push_back({port, value}); },
    [](uint16_t port) -> uint16_t {
      if (port == radio::kAudioDataPort) ++ports().dataReads;
      return 0;
    },
    [](uint16_t port) -> uint16_t {
      if (port == radio::kAudioStatusPort) ++ports().statusReads;
      // Once busy is set the status never clears by itself, so a polling loop can end only by its
      // own limit.
      return ports().busy ? 0x80 : 0;
    },
};

// A 16-bit stereo WAV file: frame i holds `left(i)` and its negation. `pad` bytes of another chunk
// come before "data".
void writeWav(const std::filesystem::path& file, uint32_t frames, int16_t (*left)(uint32_t), uint32_t pad = 0) {
  // The four underscores fill the RIFF size field and are never replaced by a length, so these
  // files play only as long as the loader does not check that field.
  std::string b = "RIFF____WAVEfmt ";
  auto put = [&](uint32_t v, int bytes) {
    // Low byte first, as WAV needs: put(8000, 4) appends 40 1F 00 00 in hexadecimal.
    for (int i = 0; i < bytes; ++i) b += static_cast<char>(v >> (8 * i));
  };
  // The format chunk: 16 bytes long, PCM, 2 channels, 8000 frames a second, 32000 bytes a second
  // (8000 x 4), 4 bytes a frame, 16 bits a sample. Without padding the "data" tag is at byte 36
  // and the samples start at byte 44.
  put(16, 4);
  put(1, 2);
  put(2, 2);
  put(8000, 4);
  put(32000, 4);
  put(4, 2);
  put(16, 2);
  if (pad) {
    b += "LIST";
    // The extra chunk moves the "data" tag to byte 36 + 8 + pad, so a pad of 80 puts it at byte
    // 124.
    put(pad, 4);
    b += std::string(pad, 'x');
  }
  b += "data";
  put(frames * 4, 4);
  for (uint32_t i = 0; i < frames; ++i) {
    put(static_cast<uint16_t>(left(i)), 2);
    // The second channel differs in sign, so a reader that took the wrong channel, or both, would
    // fail the sample checks.
    put(static_cast<uint16_t>(-left(i)), 2);
  }
  std::filesystem::create_directories(file.parent_path());
  // The temporary stream closes at the end of this statement, so the whole file is on the drive
  // before the audio code opens it.
  std::ofstream(file, std::ios::binary).write(b.data(), static_cast<std::streamsize>(b.size()));
}
// The mask keeps the value in the positive range of 16 bits; the ramp starts again from 0 at frame
// 32768.
int16_t ramp(uint32_t i) { return static_cast<int16_t>(i & 0x7FFF); }

class Audio : public ::testing::Test {
 protected:
  void SetUp() override {
    drive = testsupport::FreshTempDir("audio");
    rt::fsReset();
    rt::fsSetDirectories(drive, {});
    rt::diagnosticsReset();
    rt::E2PromReset();
    ASSERT_EQ(rt::E2PromInit(nullptr), 0);
    rt::CommonDataInit();
    ports() = PortLog{};
    radio::AudioReset();
    radio::AudioSetOutput(&out);
    // The recording output and ports are in place before AudioInit, so a port access made there
    // would land in the log.
    radio::AudioSetPorts(&kRecordingPorts);
    radio::AudioInit();
  }
  void TearDown() override {
    radio::AudioReset();
    rt::E2PromReset();
    rt::fsReset();
    std::filesystem::remove_all(drive);
  }
  void setVolume(uint8_t v) {
    // Only the first byte is the volume these tests expect at the output; the others differ from
    // it, so that reading the wrong byte shows.
    uint8_t volumes[4] = {v, 1, 2, 3};
    rt::E2PromWrite(volumes, rt::VOLUMES);
  }

  std::filesystem::path drive;
  Recorder out;
};

TEST_F(Audio, TheCodecIsSetUpForTheVolume) {
  // Attenuation steps: volume / 255 x 31, truncated, then inverted (x ^ 31).
  const std::pair<int, int> steps[] = {{255, 0}, {0, 31}, {128, 16}, {200, 7}, {9, 30}, {8, 31}};
  // The pair 9 and 8 lies on either side of a step: 9 x 31 / 255 is 1.09, truncated to 1 and
  // inverted to 30, while 8 gives 0.97, so 0 and then 31.
  for (const auto& [volume, attenuation] : steps) EXPECT_EQ(radio::AudioAttenuation(static_cast<uint8_t>(volume)), attenuation) << volume;

  EXPECT_EQ(radio::AudioCodecSetup(128), 0);
  const std::vector<std::pair<uint16_t, uint16_t>> expected = {
      {578, 0xA800}, {580, 0},      {578, 0x0200}, {580, 0x101F}, {578, 0x1800}, {580, 0x101F},
      {578, 0x1A00}, {580, 0x0400}, {578, 0x1C00}, {580, 0x0F00}, {578, 0x2A00}, {580, 1},
      {578, 0x3200}, {580, 8000},   {578, 0x2C00}, {580, 8000},
  };
  // The comparison covers order as well as values. The log has not been cleared since SetUp, so it
  // also requires that AudioInit wrote nothing to the ports.
  EXPECT_EQ(ports().writes, expected);
  EXPECT_EQ(ports().dataReads, 1) << "the extended identity is read";
  EXPECT_EQ(ports().statusReads, 1);
  // A codec that stays busy is polled 25 times, then set up all the same.
  ports() = PortLog{};
  // This must follow the new PortLog, which starts with busy off.
  ports().busy = true;
  radio::AudioCodecSetup(0);
  EXPECT_EQ(ports().statusReads, 25);
  ASSERT_EQ(ports().writes.size(), 16u);
  // The attenuation is the high byte of this word: volume 0 gives 31, so 0x1F1F, where volume 128
  // gave 16, so 0x101F.
  EXPECT_EQ(ports().writes[3].second, 0x1F1F);
}

TEST_F(Audio, AVoiceFilePlaysOneSampleForEachFrame) {
  setVolume(180);
  writeWav(drive / "AUDIO" / "MISSAPPR.WAV", 1001, ramp);
  EXPECT_EQ(radio::AudioPlayVoice(2), 1);
  ASSERT_EQ(out.sounds.size(), 1u);
  const auto& s = out.sounds[0];
  EXPECT_EQ(s.volume, 180);
  EXPECT_EQ(s.rate, 8000u);
  // 1001 frames: the first channel of each, made even.
  ASSERT_EQ(s.samples.size(), 1000u);
  for (uint32_t i = 0; i < 1000; ++i) ASSERT_EQ(s.samples[i], static_cast<int16_t>(i)) << i;
}

TEST_F(Audio, ALongFileIsCutAtTheLoadBuffer) {
  // 131070 bytes are read; the samples start at byte 44: (131070 - 44) / 4 = 32756 frames.
  writeWav(drive / "AUDIO" / "500.WAV", 40000, ramp);
  EXPECT_EQ(radio::AudioPlayVoice(3), 1);
  ASSERT_EQ(out.sounds.size(), 1u);
  // The division leaves half a frame, which is dropped; 32756 is already even, so nothing more is
  // cut.
  ASSERT_EQ(out.sounds[0].samples.size(), 32756u);
  EXPECT_EQ(out.sounds[0].samples.back(), 32755);
}

TEST_F(Audio, WhatCannotBePlayedIsNot) {
  writeWav(drive / "AUDIO" / "LOCALIVE.WAV", 100, ramp, 80);  // "data" past the first 100 bytes
  EXPECT_EQ(radio::AudioPlayVoice(1), 0);
  EXPECT_EQ(radio::AudioPlayVoice(3), 0);  // no file
  // This holds the last report only, so it is checked before another call can replace it.
  EXPECT_STREQ(rt::lastErrReportText(), "F000 Unable to open sound file");
  EXPECT_EQ(radio::AudioPlayVoice(4), 0);
  EXPECT_STREQ(rt::lastTraceText(), "Invalid Audio File (4)");
  EXPECT_EQ(radio::AudioPlayVoice(0), 0);
  // This file is sound and short, so the refusal below can come only from the output.
  writeWav(drive / "AUDIO" / "MISSAPPR.WAV", 10, ramp);
  out.opens = false;
  EXPECT_EQ(radio::AudioPlayVoice(2), 0) << "the output did not open";
  // The recorder is not cleared in this test, so the empty list also shows that the earlier
  // failures, made while it would still open, never opened the output.
  EXPECT_TRUE(out.sounds.empty());
}

TEST_F(Audio, TheToneFollowsTheMessageToneSetting) {
  setVolume(200);
  writeWav(drive / "AUDIO" / "MSTONESF.WAV", 64, ramp);
  rt::SysModeType mode{}, store{};
  rt::ShareCommonData(rt::CD_SYSMODE, &mode, &store, sizeof mode, 0);
  // 200 x 0.85 = 170, 200 x 0.7 = 140; other settings keep the output volume.
  const std::pair<uint8_t, uint8_t> cases[] = {{1, 200}, {2, 170}, {3, 140}, {0, 200}};
  for (const auto& [tone, volume] : cases) {
    mode.msg_tone = tone;
    // The changed setting has to be published before the tone is played, since mode is edited in
    // place on each turn.
    rt::UpdateCommonData(rt::CD_SYSMODE);
    // The recorder appends, so without this the count of one would fail from the second turn on.
    out.sounds.clear();
    radio::AudioPlayTone();
    ASSERT_EQ(out.sounds.size(), 1u);
    // The cast prints the setting as a number; a uint8_t would be streamed as a character.
    EXPECT_EQ(out.sounds[0].volume, volume) << int(tone);
    EXPECT_EQ(out.sounds[0].samples.size(), 64u);
  }
  uint8_t volumes[4] = {};
  rt::E2PromRead(volumes, rt::VOLUMES);
  EXPECT_EQ(volumes[0], 200) << "the stored volume is left alone";
}

}  // namespace
