// navsim: the navigator in a window.
//
//   navsim [--drive DIR] [--database FILE] [--profile FILE] [--device NAME=PATH]... [--console]
//
// The unit starts once the window shows and is closed down (settings and user files flushed,
// every task stopped) when the window closes, by File > Exit, or on SIGINT / SIGTERM / SIGHUP. The
// file lines said while it closes down after the pilot closed the window (a last save that
// failed) are shown in a last box before the program ends; after a signal, with no one at the
// window, they are on standard error only.
// With --console there is no window: the unit runs, the lines of standard input are typed at its
// diagnostic console (e.g. "FP LIST ACT"), the answers go to standard output, and the unit is
// closed down at the end of the input, or on SIGINT / SIGTERM / SIGHUP as at the end of the input
// (the line being answered is answered first; the exit status is 0 either way).
#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>

#include "app/firmware.h"
#include "host/host_options.h"
#include "host/main_window.h"
#include "host/qt_profile.h"
#include "runtime/console.h"
#include "runtime/port/drive_lock.h"
#include "runtime/port/stop_signals.h"

namespace {

int signalPipe[2] = {-1, -1};
bool quitBySignal = false;  // on the window's thread

void onSignal(int) {
  const char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &byte, 1);
}

// SIGINT, SIGTERM and SIGHUP end the program as closing the window does, without a last box.
void quitOnSignals(QApplication& app) {
  if (::pipe(signalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
    char byte;
    [[maybe_unused]] ssize_t n = ::read(signalPipe[0], &byte, 1);
    notifier->setEnabled(false);
    quitBySignal = true;
    QApplication::quit();
    // The last box of a closing down that the pilot began is not waited on either.
    if (QWidget* box = QApplication::activeModalWidget()) box->close();
  });
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

// The settings store of the options: the user's, or an INI file shared with the window's.
rt::Profile& makeProfile(const host::HostOptions& options, std::unique_ptr<rt::Profile>& store,
                         std::unique_ptr<rt::Profile>& shared) {
  if (options.profile.isEmpty()) {
    store = std::make_unique<host::QtProfile>();
  } else {
    store = std::make_unique<rt::FileProfile>(options.profile.toStdString());
    shared = std::make_unique<host::LockedProfile>(*store);
  }
  return shared ? *shared : *store;
}

// Reads the command line into options: -1 to run, else the exit code (0 after the help text, 2
// for a wrong option, with the usage). Running without a database is allowed, with a warning.
int readOptions(host::HostOptions& options) {
  QString message;
  switch (host::parseHostOptions(QCoreApplication::arguments(), options, message)) {
    case host::ParseOutcome::Help:
      std::fputs(qPrintable(message), stdout);
      return 0;
    case host::ParseOutcome::Error:
      std::fprintf(stderr, "navsim: %s\n\n%s", qPrintable(message), qPrintable(host::hostUsage()));
      return 2;
    case host::ParseOutcome::Run:
      break;
  }
  if (options.database.isEmpty())
    std::fprintf(stderr, "navsim: warning: no sample database found; starting without one\n");
  return -1;
}

// The unit's options: real time, the drive and database of the options, the settings store.
app::FirmwareOptions firmwareOptions(const host::HostOptions& options, rt::Profile& profile) {
  app::FirmwareOptions fwOptions;
  fwOptions.clock = rt::ClockMode::Wall;
  fwOptions.drive = options.drive.toStdString();
  fwOptions.database = options.database.toStdString();
  fwOptions.profile = &profile;
  fwOptions.devices = options.devices;
  return fwOptions;
}

// The unit without a window; its console reads standard input.
int runConsole(const host::HostOptions& options) {
  std::unique_ptr<rt::Profile> store, shared;
  rt::Profile& profile = makeProfile(options, store, shared);
  // Answers as the unit writes them, with plain line ends.
  rt::ConsoleSetSink([](const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p)
      if (*p != '\r') out += *p;
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
  });

  // From here SIGINT, SIGTERM and SIGHUP end the input: the unit is closed down as at its end.
  rt::catchStopSignals();
  app::Firmware firmware(firmwareOptions(options, profile));
  try {
    firmware.start();
  } catch (const rt::DriveInUse& e) {
    std::fprintf(stderr, "navsim: %s\n", e.what());
    rt::ConsoleSetSink(nullptr);
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "navsim: the unit could not start: %s\n", e.what());
    firmware.stop();
    rt::ConsoleSetSink(nullptr);
    return 1;
  }
  // The flight-plan manager registers its command once the database is checked; give the
  // start-up a few seconds before the first line is read.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!rt::ConsoleHasCommand("FP") && std::chrono::steady_clock::now() < until && rt::stopSignal() == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (!rt::ConsoleHasCommand("FP") && rt::stopSignal() == 0)
    std::fprintf(stderr, "navsim: the flight-plan manager has not started; its commands are missing\n");

  rt::StopLineReader input(STDIN_FILENO);
  std::string line;
  while (input.next(line)) {
    firmware.consoleLine(line);
  }
  firmware.stop();
  profile.flush();
  rt::ConsoleSetSink(nullptr);
  return 0;
}

// Whether the window can have a screen: a display to connect to, or a window platform chosen by
// name (QT_QPA_PLATFORM, -platform). Without one Qt would abort with its generic message.
bool haveDisplay(int argc, char** argv) {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    if (const char* v = std::getenv(name); v && *v) return true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "-platform" || a == "--platform" || a.starts_with("-platform=") || a.starts_with("--platform="))
      return true;
  }
  return false;
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// Leak checking in sanitizer builds: the system's D-Bus library, which the window platform uses,
// keeps a buffer until the process ends. That is not ours to report.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
#endif

int main(int argc, char** argv) {
  // The command line is read before the window system starts: --help, a wrong option and the
  // console need no display.
  host::HostOptions options;
  {
    QCoreApplication core(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("navsim"));
    if (const int rc = readOptions(options); rc >= 0) return rc;
    if (options.console) return runConsole(options);
  }
  if (!haveDisplay(argc, argv)) {
    std::fputs("navsim: no display: set DISPLAY (or WAYLAND_DISPLAY) or use --console\n", stderr);
    return 1;
  }

  // The unit's pixels are scaled by whole numbers on high-DPI screens, so they stay crisp.
  QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::Round);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("navsim"));

  std::unique_ptr<rt::Profile> store;
  std::unique_ptr<rt::Profile> shared;
  rt::Profile& profile = makeProfile(options, store, shared);

  app::Firmware firmware(firmwareOptions(options, profile));

  host::MainWindow window([&firmware](uint8_t byte) { firmware.postKeyByte(byte); },
                          host::bezelFile(), profile);
  window.view()->setRemoteSwitchSink([&firmware](int bit) { firmware.closeRemoteSwitch(bit); });
  window.show();
  quitOnSignals(app);

  try {
    firmware.start();
  } catch (const rt::DriveInUse& e) {
    // Said on standard error and in the window; the program ends when the box is closed.
    std::fprintf(stderr, "navsim: %s\n", e.what());
    std::fflush(stderr);
    auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("navsim"), QString::fromStdString(e.what()),
                                QMessageBox::Ok, &window);
    box->setWindowModality(Qt::WindowModal);
    QObject::connect(box, &QMessageBox::finished, &app, &QCoreApplication::quit);
    box->open();
    QApplication::exec();  // until the box or the window is closed, or SIGINT / SIGTERM / SIGHUP
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "navsim: the unit could not start: %s\n", e.what());
    firmware.stop();
    return 1;
  }
  window.view()->attachScreen();

  const int rc = QApplication::exec();
  window.closeDown(
      [&] {
        firmware.stop();
        profile.flush();
      },
      !quitBySignal);
  return rc;
}
