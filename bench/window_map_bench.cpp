// Processor time of the window program while the map page is shown and the simulated aircraft
// flies, as a share of one core (goal: under 3 %). The window, the unit and its real-time clock
// run in this process as the program runs them, on Qt's offscreen platform with a fresh drive
// and profile: SKIP ends the indicator self test, CLR answers the database dates page, the simulator flies east at 120 kt once the
// start-up pages are over, and the processor time is taken over 30 s with the map up. The bench
// loop's own polling is not counted. NAVSIM_SAMPLE_DB names another database
// file (a world-size one).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPixmap>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "bench_cli.h"
#include "app/firmware.h"
#include "host/host_options.h"
#include "host/main_window.h"
#include "map/sim_ctl.h"
#include "runtime/cdts.h"
#include "runtime/gps_data.h"
#include "runtime/port/profile.h"
#include "runtime/port/scheduler.h"
#include "ui/p_startu.h"

// What --help says this program measures and reads from the environment.
const char bench::kAbout[] =
    "The processor time of the window program while the map page is shown and the aircraft\n"
    "flies, as a share of one core over 30 s (goal: under 3 %), the window and the unit running in\n"
    "this process on Qt's offscreen platform.\n"
    "Environment:\n"
    "  NAVSIM_SAMPLE_DB=FILE  the database to run on (default: the sample database the build makes,\n"
    "                         ../share/navsim/Database/sample.bin beside the program)\n"
    "  NAVSIM_BENCH_SHOT=FILE.png  keeps the window as a picture\n"
    "  NAVSIM_TEST_NO_SYNC=1  the unit's saves skip their flushes to the disk, as in the tests;\n"
    "                         leave it unset to measure the unit as it runs\n";

namespace {

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The aircraft's position as the position process publishes it (degrees), read as a subscriber
// of the position item with a reader number no process of the unit uses.
std::pair<double, double> position(app::Firmware& fw) {
  constexpr uint32_t kReader = 56;
  static rt::GpsData gps;
  static bool subscribed = false;
  std::pair<double, double> p{0, 0};
  fw.scheduler().runExclusive([&] {
    if (!subscribed) subscribed = rt::AccessCommonData(rt::CD_GPS, kReader, gps.b) == 1;
    if (subscribed) rt::GetCommonData(rt::CD_GPS, kReader);
    p = {gps.i32(rt::GpsData::kLatMas) / 3600000.0, gps.i32(rt::GpsData::kLonMas) / 3600000.0};
  });
  return p;
}

void pressKey(QWidget* view, int key) {
  QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier), up(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(view, &down);
  QApplication::sendEvent(view, &up);
}

void WindowMapFlyingCpu(benchmark::State& state) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const auto dir = std::filesystem::temp_directory_path() / ("navsim-mapbench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir / "drive");
  int argc = 1;
  char name[] = "navsim";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  QStringList args{QStringLiteral("navsim"), QStringLiteral("--drive"), QString::fromStdString((dir / "drive").string())};
  if (const char* db = std::getenv("NAVSIM_SAMPLE_DB")) args << QStringLiteral("--database") << QString::fromUtf8(db);
  host::HostOptions options;
  QString message;
  if (host::parseHostOptions(args, options, message) != host::ParseOutcome::Run) {
    state.SkipWithError("the options were refused");
    return;
  }
  rt::FileProfile profile((dir / "profile.ini").string());
  app::FirmwareOptions fwOptions;
  fwOptions.clock = rt::ClockMode::Wall;
  fwOptions.drive = options.drive.toStdString();
  fwOptions.database = options.database.toStdString();
  fwOptions.profile = &profile;
  app::Firmware firmware(fwOptions);
  host::MainWindow window([&firmware](uint8_t byte) { firmware.postKeyByte(byte); }, host::bezelFile(), profile);
  window.show();
  firmware.start();
  window.view()->attachScreen();

  // The event loop for a while, as the program runs it.
  const auto runFor = [&app](int ms) {
    QTimer::singleShot(ms, &app, [] { QApplication::quit(); });
    QApplication::exec();
  };
  // Start-up: CLR on the database dates page, then on until the start-up pages are over.
  const auto startup = [&firmware] {
    std::pair<int, int> out;
    firmware.scheduler().runExclusive([&] { out = {ui::StartuProcState().state, ui::StartuProcState().page}; });
    return out;
  };
  bool cleared = false;
  for (int waited = 0; waited < 180000 && startup().first != ui::STARTU_ST_DONE; waited += 500) {
    // SKIP the indicator self test: pressed again until the page takes it (the soft key is
    // offered only once the test is under way).
    if (startup().second == ui::STARTU_PAGE_TEST && waited % 2000 == 0) {
      pressKey(window.view(), Qt::Key_F4);
    }
    if (!cleared && startup().second == ui::STARTU_PAGE_DATES) {
      pressKey(window.view(), Qt::Key_Delete);  // CLR
      cleared = true;
    }
    runFor(500);
  }
  if (startup().first != ui::STARTU_ST_DONE) {
    firmware.stop();
    std::filesystem::remove_all(dir);
    state.SkipWithError("the start-up pages did not end");
    return;
  }
  runFor(3000);
  bool flying = false;
  firmware.scheduler().runExclusive([&] {
    map::SimSettings s;
    s.speed = 120.0;
    s.track = 90.0;
    flying = map::SimCtlSet(s);
  });
  runFor(4000);

  double cpu = 0, wall = 0;
  std::pair<double, double> from{}, to{};
  for (auto _ : state) {
    from = position(firmware);
    const double c0 = cpuSeconds();
    const auto w0 = std::chrono::steady_clock::now();
    runFor(30000);
    cpu += cpuSeconds() - c0;
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    to = position(firmware);
  }
  // NAVSIM_BENCH_SHOT names a PNG file for the window as it was at the end.
  if (const char* shot = std::getenv("NAVSIM_BENCH_SHOT")) window.view()->grab().save(QString::fromUtf8(shot));
  firmware.stop();
  profile.flush();
  std::filesystem::remove_all(dir);
  if (!flying) state.SkipWithError("the simulator controls did not take the speed");
  state.counters["cpu_percent_of_core"] = 100.0 * cpu / wall;
  // East of where it started: the aircraft flew (degrees of longitude).
  state.counters["lon_flown_deg"] = to.second - from.second;
}
BENCHMARK(WindowMapFlyingCpu)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
