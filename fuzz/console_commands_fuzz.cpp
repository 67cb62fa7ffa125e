// Fuzz target: the lines typed at the unit's diagnostic console, as the parsers of "FP", "NAV",
// "gps", "traffic", "graphics" and "eeprom" take them (words, numbers of any length and sign,
// separators of every kind, no terminator inside the line). Every command answers within its
// bounds, whatever the line; the flight-plan manager and the settings are started afresh on a
// drive in memory for each input, the guidance's records are those of a unit without a plan.
//
// Input: [command u8][the line, up to 512 bytes]; the command byte picks the parser (modulo 6);
// the line ends at the first 0 byte.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "flightplan/fp.h"
#include "flightplan/fp_console.h"
#include "flightplan/sequence_state.h"
#include "graphics/images.h"
#include "map/traffic_console.h"
#include "navigation/gps_link.h"
#include "navigation/guidance_segments.h"
#include "navigation/nav_console.h"
#include "runtime/cdts.h"
#include "runtime/console.h"
#include "runtime/e2prom.h"
#include "runtime/file_store.h"
#include "runtime/os.h"
#include "runtime/port/fs_port.h"
#include "runtime/port/profile.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxLine = 512;
std::size_t answered = 0;
bool driveTouched = false;  // since the drive was last made as set-up left it

// The drive as set-up left it (the user-file store started on it once); each "FP" input starts
// from it again.
FuzzDriveSnapshot& started() {
  static auto* snapshot = new FuzzDriveSnapshot();
  return *snapshot;
}

void setUp() {
  static const bool done = [] {
    const fs::path t = FuzzScratchDir("navsim-console-fuzz");
    rt::osReset();
    rt::CommonDataInit();
    rt::fsSetDirectories(t / "drive", {});
    rt::fsSetMessageHook([](const char*) { driveTouched = true; });
    // Not a fault: only told that the store writes a file.
    rt::fsSetWriteFaultHook([](const std::filesystem::path&) {
      driveTouched = true;
      return 0;
    });
    rt::fsSetSyncWrites(false);
    if (rt::fileSystemStart() != 0) __builtin_trap();
    rt::FileStoreReset();
    rt::FileInit();
    started().take(t / "drive");
    rt::E2PromSetWarningHook([](const char*) {});
    rt::ConsoleSetSink([](const char* text) { answered += std::strlen(text); });
    static fp::NavPlan* plan = new fp::NavPlan();
    plan->setActiveLeg(-1);
    static fp::SequenceState seq{};
    static nav::GuidanceLeg leg{};
    nav::NavConsoleInit(plan, &seq, &leg);
    // The traffic console's test task is not started here (no processor runs it).
    map::TrafficTest().taskCreated = 1;
    return true;
  }();
  (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  setUp();
  std::size_t n = 0;
  while (n + 1 < size && n < kMaxLine && data[1 + n] != 0) ++n;
  const std::string line(reinterpret_cast<const char*>(data + 1), n);
  answered = 0;
  switch (data[0] % 6) {
    case 0: {
      // Only a write or a file moved aside (which always comes with a message) changes the drive.
      // The plan manager's start-up writes its files back as it read them, the same on every
      // input; what the command itself wrote is removed before the next "FP" input starts.
      if (driveTouched) started().restore();
      rt::FileStoreReset();
      rt::FileInit();
      fp::FpReset();
      fp::FpCreateSems();
      fp::FpLibReadFiles();
      fp::FpInit(1);
      driveTouched = false;
      const std::string out = fp::FpConsoleRun(line.c_str());
      if (out.size() > 1 << 20) __builtin_trap();
      fp::FpReset();
      break;
    }
    case 1: {
      const std::string out = nav::NavConsoleRun(line.c_str());
      if (out.size() > 1 << 20) __builtin_trap();
      break;
    }
    case 2:
      nav::GpsConsoleCommand(rt::kConsoleDevice, line.c_str());
      break;
    case 3:
      map::TrafficConsole(rt::kConsoleDevice, line.c_str());
      break;
    case 4: {
      char out[2048];
      std::memset(out, 0x55, sizeof out);
      gfx::GraphicsConsole(line.c_str(), out, static_cast<int>(sizeof out - 16));
      if (std::memchr(out, 0, sizeof out - 16) == nullptr) __builtin_trap();
      for (std::size_t i = sizeof out - 16; i < sizeof out; ++i)
        if (out[i] != 0x55) __builtin_trap();
      break;
    }
    case 5: {
      static rt::MemoryProfile* profile = nullptr;
      delete profile;
      profile = new rt::MemoryProfile();
      rt::E2PromReset();
      if (rt::E2PromInit(profile) != 0) __builtin_trap();
      char out[4096];
      std::memset(out, 0x55, sizeof out);
      rt::E2PromConsole(line.c_str(), out, sizeof out - 16);
      if (std::memchr(out, 0, sizeof out - 16) == nullptr) __builtin_trap();
      for (std::size_t i = sizeof out - 16; i < sizeof out; ++i)
        if (out[i] != 0x55) __builtin_trap();
      break;
    }
  }
  if (answered > 1 << 20) __builtin_trap();
  return 0;
}
