/*
 * Turns the command line into a HostOptions and finds the installed data files. Parsing and the
 * usage text each build an OptionSet on a parser of their own, so both work from one list of
 * options. The checks stop at the first problem, in the order syntax, help, stray arguments,
 * database, profile, devices, drive. An Error can leave the options partly filled, so they are
 * meant to be used after Run alone.
 */
#include "host/host_options.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <string>

#ifndef NAVSIM_DATA_DIR
#define NAVSIM_DATA_DIR ""
#endif

namespace host {

QString dataDirectory() {
  const QString built = QStringLiteral(NAVSIM_DATA_DIR);
  // The built-in path counts only while it is a directory on this machine; otherwise the place is
  // worked out from the program's own folder.
  if (!built.isEmpty() && QFileInfo(built).isDir()) return built;
  // A program in /opt/navsim/bin gives /opt/navsim/share/navsim. The ".." is folded in the text
  // alone, so the result may name a directory that does not exist.
  return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/navsim"));
}

QString bezelFile() { return dataDirectory() + QStringLiteral("/Simulator/PELMOR.bmp"); }

namespace {

// The program's options, and those of the window system that the window reads itself (they are
// accepted here and left to it).
struct OptionSet {
  QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help and exit.")};
  QCommandLineOption drive{QStringLiteral("drive"), QStringLiteral("Directory that stands for the unit's C: drive."),
                           QStringLiteral("DIR")};
  QCommandLineOption database{QStringLiteral("database"), QStringLiteral("The aviation database file."),
                              QStringLiteral("FILE")};
  QCommandLineOption profile{QStringLiteral("profile"), QStringLiteral("Keep the settings in this INI file."),
                             QStringLiteral("FILE")};
  QCommandLineOption device{QStringLiteral("device"),
                            QStringLiteral("Bind a serial channel of the unit (NavComm, SERIALDME, XPDR, TKR33, "
                                           "HRZCOM) to a serial device or pseudo-terminal; repeatable."),
                            QStringLiteral("NAME=PATH")};
  QCommandLineOption console{QStringLiteral("console"),
                             QStringLiteral("Run without a window: read console commands (e.g. \"FP LIST ACT\") "
                                            "from standard input and print the answers.")};

  // The parser keeps copies of the options; the members remain as the handles by which isSet,
  // value and values are asked.
  explicit OptionSet(QCommandLineParser& parser) {
    parser.setApplicationDescription(QStringLiteral("The navigator in a window."));
    // "-platform offscreen" as the window system spells its options; "--drive" works either way.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions({help, drive, database, profile, device, console});
    // These take a value, and must be declared so: otherwise "offscreen" in "-platform offscreen"
    // would count as a positional argument and be refused.
    for (const char* name : {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
                             "qwindowicon", "qwindowtitle", "session", "display", "geometry", "style", "stylesheet"}) {
      QCommandLineOption windowSystem(QString::fromLatin1(name), QString(), QStringLiteral("VALUE"));
      windowSystem.setFlags(QCommandLineOption::HiddenFromHelp);
      parser.addOption(windowSystem);
    }
    // Plain switches: declared with a value they would swallow the argument that follows.
    for (const char* name : {"reverse", "widgetcount", "nograb", "dograb", "sync"}) {
      QCommandLineOption windowSystem(QString::fromLatin1(name));
      windowSystem.setFlags(QCommandLineOption::HiddenFromHelp);
      parser.addOption(windowSystem);
    }
  }
};

}  // namespace

// Parses nothing, so the text can be had after a command line was refused.
QString hostUsage() {
  QCommandLineParser parser;
  const OptionSet set(parser);
  return parser.helpText();
}

ParseOutcome parseHostOptions(const QStringList& args, HostOptions& options, QString& message) {
  QCommandLineParser parser;
  const OptionSet set(parser);

  // parse() only records the error, where process() would print it and end the program; the caller
  // decides what to print and which exit code to give.
  if (!parser.parse(args)) {
    message = parser.errorText();
    return ParseOutcome::Error;
  }
  // Asked before the values are checked, so --help together with a missing database file still
  // gives the help. An unknown option has already been refused above.
  if (parser.isSet(set.help)) {
    message = parser.helpText();
    return ParseOutcome::Help;
  }
  if (!parser.positionalArguments().isEmpty()) {
    message = QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first());
    return ParseOutcome::Error;
  }

  // A file named by the user must exist, or the start is refused. A missing bundled file only
  // leaves the path empty, which means running without a database.
  if (parser.isSet(set.database)) {
    options.database = parser.value(set.database);
    if (!QFileInfo(options.database).isFile()) {
      message = QStringLiteral("no database file '%1'").arg(options.database);
      return ParseOutcome::Error;
    }
  } else {
    const QString bundled = dataDirectory() + QStringLiteral("/Database/sample.bin");
    options.database = QFileInfo(bundled).isFile() ? bundled : QString();
  }

  options.console = parser.isSet(set.console);
  options.profile = parser.isSet(set.profile) ? parser.value(set.profile) : QString();
  // "--profile=" sets the option with an empty value. Empty stands for the user's own settings in
  // HostOptions, so without this check they would be used unnoticed.
  if (parser.isSet(set.profile) && options.profile.isEmpty()) {
    message = QStringLiteral("--profile needs a file name");
    return ParseOutcome::Error;
  }

  // Bindings are appended, so `options` should come in with an empty list. The first bad one ends
  // the loop, with those before it already stored.
  for (const QString& text : parser.values(set.device)) {
    std::string error;
    auto binding = rt::parseDeviceBinding(text.toStdString(), error);
    if (!binding) {
      message = QStringLiteral("--device: %1").arg(QString::fromStdString(error));
      return ParseOutcome::Error;
    }
    options.devices.push_back(*binding);
  }

  // Made last, so that a refused command line leaves nothing behind.
  options.drive = parser.isSet(set.drive)
                      ? parser.value(set.drive)
                      : QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                            QStringLiteral("/drive");
  // mkpath creates missing parents too and succeeds when the directory is already there, so a
  // second start with the same drive passes.
  if (options.drive.isEmpty() || !QDir().mkpath(options.drive)) {
    message = QStringLiteral("cannot use '%1' as the drive directory").arg(options.drive);
    return ParseOutcome::Error;
  }

  return ParseOutcome::Run;
}

}  // namespace host
