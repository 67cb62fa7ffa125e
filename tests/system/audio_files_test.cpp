// The sound files the build makes, as the running unit finds them on its C: drive ("C:\AUDIO\..."
// from the program's data folder) and plays them on its "AUDIO" device.
#include <gtest/gtest.h>

#include <cstdint>

#include "driver/sim_driver.h"
#include "radios/audio.h"
#include "runtime/cio.h"
#include "runtime/port/hw.h"

namespace {

TEST(AudioInTheUnit, TheToneAndTheCalloutsPlayOnTheAudioDevice) {
  sim::SimDriver d{sim::SimOptions{}};
  d.wait(2000);
  struct Played {
    uint32_t samples = 0;
    uint32_t deviceBytes = 0;
    uint16_t dacRate = 0;
  };
  auto play = [&](int voice) {
    Played p;
    d.firmware().scheduler().runExclusive([&] {
      const uint32_t writes = rt::ioWordWrites(radio::kAudioIndexPort);
      if (voice == 0) {
        radio::AudioPlayTone();
        p.samples = static_cast<uint32_t>(radio::AudioLoadFile(radio::kAudioToneFile).size());
      } else {
        EXPECT_EQ(radio::AudioPlayVoice(voice), 1) << voice;
        const char* files[] = {"", "C:\\AUDIO\\LOCALIVE.WAV", "C:\\AUDIO\\MISSAPPR.WAV", "C:\\AUDIO\\500.WAV"};
        p.samples = static_cast<uint32_t>(radio::AudioLoadFile(files[voice]).size());
      }
      for (int channel = 0; channel < 2; ++channel) p.deviceBytes += rt::AudioChannelBytesWritten(channel);
      EXPECT_EQ(rt::ioWordWrites(radio::kAudioIndexPort), writes + 8) << "the codec set up at the open";
      p.dacRate = rt::ioLastWord(radio::kAudioDataPort);
      radio::AudioClose();
    });
    return p;
  };
  for (int voice = 0; voice <= 3; ++voice) {
    const Played p = play(voice);
    // Each sound lasts a good part of a second at least (8000 samples a second; a callout made
    // without a speech synthesizer is a short beep).
    EXPECT_GT(p.samples, 1000u) << voice;
    EXPECT_EQ(p.deviceBytes, p.samples * 2) << voice;
    EXPECT_EQ(p.dacRate, 8000) << voice;
  }
}

}  // namespace
