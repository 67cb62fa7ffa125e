#include "navigation/roll_steering.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace nav {

double FloorMod(double x, double m) { return x - std::floor(x / m) * m; }

double RollSteering(RollSteeringState& s, uint16_t desiredTrack, float xtd, uint16_t track, float captureWidth,
                    int16_t pathBank, uint32_t groundSpeed, const RollParameters& k) {
  // Track filter and the track rate at five cycles a second.
  double rate = 0.0;
  if (s.filtTrack >= 0) {
    s.prevFiltTrack = s.filtTrack;
    const double e = FloorMod(track / 10.0 - s.filtTrack + 180, 360) - 180;
    s.filtTrack = FloorMod(e * k.filter + s.filtTrack + 360, 360);
    rate = (FloorMod(s.filtTrack - s.prevFiltTrack + 180, 360) - 180) * k.rate;
  } else {
    s.filtTrack = track / 10.0;
  }

  const double v = groundSpeed / 10.0;
  const double bank = pathBank / 10.0;
  const double err = rate * v / 20.0 - bank;  // the bank the turn rate implies, less the path's
  const double limit = std::min(k.bankPerKt * v / 20.0, k.bankLimit);

  // The heading to steer and the course that must not be turned through.
  const double width = std::max(static_cast<double>(captureWidth), 0.1);
  const double d = desiredTrack / 10.0, x = xtd;
  const double cap = k.capture * width, icpt = k.intercept;
  double heading, reference;
  if (x > width) {
    heading = d + icpt, reference = d - 120;
  } else if (-x > width) {
    heading = d - icpt, reference = d + 120;
  } else if (x > cap) {
    heading = d + icpt, reference = d - 150;
  } else if (-x > cap) {
    heading = d - icpt, reference = d + 150;
  } else {
    constexpr double kExponent = 1.333333333;
    heading = x >= 0 ? d + icpt * std::pow(x / cap, kExponent) : d - icpt * std::pow(-x / cap, kExponent);
    reference = d - 180;
  }

  double command;
  if (std::fabs(err) > 3.0 &&
      (FloorMod(s.filtTrack - reference + 360, 360) <= 15.0 || FloorMod(reference - s.filtTrack + 360, 360) <= 15.0)) {
    command = err >= 0 ? limit : -limit;
  } else {
    if (std::fabs(err) > 1.0) heading -= std::fabs(rate) * err * k.rateGain;
    const double a = FloorMod(s.filtTrack - heading + 360, 360);
    const double b = FloorMod(reference - heading + 360, 360);
    const double gain = k.gain * std::pow(v / 100, 0.75);
    if (b > a) {  // steer left
      command = -std::min(std::pow(gain * a, k.exponent) - bank, limit);
    } else {
      command = std::min(std::pow(gain * FloorMod(heading - s.filtTrack + 360, 360), k.exponent) + bank, limit);
    }
  }

  // A step without a number (a cross-track or width that is no number) keeps the last command
  // rather than carrying NaN into every later one.
  if (!std::isfinite(command)) return s.rollCmd;
  // No command beyond the largest bank (a turn's own bank, added in by the law, could ask more).
  command = std::clamp(command, -k.bankLimit, k.bankLimit);
  if (command < s.rollCmd - 2.0) {
    s.rollCmd -= 2.0;
  } else if (command > s.rollCmd + 2.0) {
    s.rollCmd += 2.0;
  } else {
    s.rollCmd = command;
  }
  return s.rollCmd;
}

namespace {

int Written(int n, std::size_t size) {
  if (n < 0) return 0;
  return size == 0 ? 0 : static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(n), size - 1));
}

}  // namespace

int TurnAdvisoryText(uint32_t kind, uint32_t prefix, uint16_t course, uint32_t time, char* text, std::size_t size) {
  static const char* const kKinds[] = {"Next", "Left to", "Right to"};
  static const char* const kPrefixes[] = {"\x8A", "\x8C", "\x8D", "\x8B"};
  const uint64_t seconds = (uint64_t{time} + 5) / 10;
  if (seconds >= 11) return Written(std::snprintf(text, size, "Steep Turn Ahead"), size);
  const char* kindText = kind < 3 ? kKinds[kind] : "";
  const char* prefixText = prefix < 4 ? kPrefixes[prefix] : "";
  const char* suffix = (course & 0x8000) ? "\x9F" : "&";
  const int degrees = ((course & 0x7FFF) + 5) / 10;
  if (seconds == 0) return Written(std::snprintf(text, size, "%s %s%03d%s now", kindText, prefixText, degrees, suffix), size);
  return Written(std::snprintf(text, size, "%s %s%03d%s in %d s", kindText, prefixText, degrees, suffix,
                               static_cast<int>(seconds)),
                 size);
}

int TimeToTurnText(uint32_t time, char* text, std::size_t size) {
  const uint64_t seconds = (uint64_t{time} + 5) / 10;
  if (seconds == 0) {
    if (size > 0) text[0] = '\0';
    return 0;
  }
  return Written(std::snprintf(text, size, " in %llu sec", static_cast<unsigned long long>(seconds)), size);
}

}  // namespace nav
