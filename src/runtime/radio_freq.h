// A radio frequency as the settings store and the radio pages keep it: two bytes on 25 kHz
// channels. Byte 0 is '0' plus the channel within the megahertz (kHz / 25, so 0..39), byte 1 is
// the megahertz less 48; 118.000 MHz is 0x30 0x46. Callers go through the named accessors below
// and never through the byte order.
#pragma once

#include <cstdint>
#include <optional>

namespace rt {

class RadioFreqCode {
 public:
  static constexpr uint8_t kStepBase = '0';
  static constexpr int kStepKHz = 25;
  static constexpr int kStepsPerMHz = 1000 / kStepKHz;  // 40
  static constexpr int kMHzBase = 48;
  static constexpr int kMinMHz = kMHzBase;              // byte 1 = 0
  static constexpr int kMaxMHz = kMHzBase + 255;        // byte 1 = 255

  // The all-zero code, which is not a valid frequency.
  constexpr RadioFreqCode() = default;

  // As stored (any bytes; see valid()).
  static constexpr RadioFreqCode fromBytes(uint8_t byte0, uint8_t byte1) { return RadioFreqCode(byte0, byte1); }
  static constexpr RadioFreqCode fromBytes(const uint8_t bytes[2]) { return RadioFreqCode(bytes[0], bytes[1]); }

  // A frequency of `mhz` MHz and `khz` kHz; nothing unless khz is a multiple of 25 below 1000 and
  // mhz lies in kMinMHz..kMaxMHz.
  static constexpr std::optional<RadioFreqCode> fromMHz(int mhz, int khz) {
    if (mhz < kMinMHz || mhz > kMaxMHz || khz < 0 || khz >= 1000 || khz % kStepKHz != 0) return std::nullopt;
    return RadioFreqCode(static_cast<uint8_t>(kStepBase + khz / kStepKHz), static_cast<uint8_t>(mhz - kMHzBase));
  }
  // A frequency in hertz; nothing unless it lies on a 25 kHz channel within the range above.
  static constexpr std::optional<RadioFreqCode> fromHz(uint64_t hz) {
    if (hz % (kStepKHz * 1000u) != 0) return std::nullopt;
    const uint64_t mhz = hz / 1000000u;
    if (mhz > static_cast<uint64_t>(kMaxMHz)) return std::nullopt;
    return fromMHz(static_cast<int>(mhz), static_cast<int>(hz / 1000u % 1000u));
  }

  // True when byte 0 names one of the 40 channels of a megahertz.
  constexpr bool valid() const { return byte0_ >= kStepBase && byte0_ < kStepBase + kStepsPerMHz; }
  // Whole megahertz and the kilohertz above them (0..975); meaningful only when valid().
  constexpr int mhz() const { return kMHzBase + byte1_; }
  constexpr int khz() const { return valid() ? (byte0_ - kStepBase) * kStepKHz : 0; }
  // The frequency in hertz, or 0 when not valid().
  constexpr uint64_t hz() const {
    return valid() ? static_cast<uint64_t>(mhz()) * 1000000u + static_cast<uint64_t>(khz()) * 1000u : 0;
  }

  // The stored form.
  constexpr uint8_t byte0() const { return byte0_; }
  constexpr uint8_t byte1() const { return byte1_; }
  constexpr void toBytes(uint8_t out[2]) const {
    out[0] = byte0_;
    out[1] = byte1_;
  }

  friend constexpr bool operator==(RadioFreqCode a, RadioFreqCode b) = default;

 private:
  constexpr RadioFreqCode(uint8_t byte0, uint8_t byte1) : byte0_(byte0), byte1_(byte1) {}
  uint8_t byte0_ = 0;
  uint8_t byte1_ = 0;
};

static_assert(sizeof(RadioFreqCode) == 2, "a RadioFreqCode is stored as two bytes");

}  // namespace rt
