// Fuzz target: arbitrary bytes as what the distance-and-speed radio sends on "KOVO", taken one
// byte at a time as the link's task takes them, with a valid GPS fix whose ground speed the first
// bytes give (any float, also not a number); and the answer built for any distance and speed.
// Every answer is 22 bytes of "$PQTWV41", digits or '-', a matching checksum and CR LF.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "radios/kovo_link.h"
#include "radios/radio_sentences.h"
#include "runtime/cdts.h"
#include "runtime/cio.h"
#include "runtime/gps_data.h"
#include "runtime/os.h"

namespace {

bool ready = false;
rt::GpsData gps{}, gpsStore{};

void setUp() {
  rt::osReset();
  rt::cioReset();
  rt::cioInit();
  rt::CommonDataInit();
  rt::cioRegisterDriver("KOVO", 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  rt::ShareCommonData(rt::CD_GPS, gps.b, gpsStore.b, rt::GpsData::kBytes, 0);
  radio::KOVOReset();
  radio::KOVOInit();
  ready = true;
}

void checkAnswer(const char* s, size_t n) {
  if (n != radio::kKovoAnswerLength || std::memcmp(s, "$PQTWV41", 8) != 0) __builtin_trap();
  for (size_t i = 8; i < 18; ++i)
    if (!(s[i] == '-' || (s[i] >= '0' && s[i] <= '9'))) __builtin_trap();
  if (!radio::RadioSentenceChecked(reinterpret_cast<const uint8_t*>(s), n)) __builtin_trap();
  if (s[20] != '\r' || s[21] != '\n') __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!ready) setUp();
  if (size < 8) return 0;
  float speed = 0;
  int32_t distance = 0;
  std::memcpy(&speed, data, 4);
  std::memcpy(&distance, data + 4, 4);
  char out[radio::kKovoAnswerLength + 1];
  checkAnswer(out, radio::KovoAnswerSentence(distance, speed, data[0] & 1, out));
  checkAnswer(out, radio::KovoAnswerSentence(distance % 10000, speed, true, out));

  gps.setU32(rt::GpsData::kValid, 1);
  gps.setU32(rt::GpsData::kVelocityValid, data[1] & 1);
  gps.setF32(rt::GpsData::kGroundSpeedKt, speed);
  rt::UpdateCommonData(rt::CD_GPS);
  for (size_t i = 8; i < size; ++i) radio::KOVORxByte(data[i]);
  return 0;
}
