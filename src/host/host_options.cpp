#include "host/host_options.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#ifndef NAVSIM_DATA_DIR
#define NAVSIM_DATA_DIR ""
#endif

namespace host {

QString dataDirectory() {
  const QString built = QStringLiteral(NAVSIM_DATA_DIR);
  if (!built.isEmpty() && QFileInfo(built).isDir()) return built;
  return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/navsim"));
}

QString bezelFile() { return dataDirectory() + QStringLiteral("/Simulator/PELMOR.bmp"); }

ParseOutcome parseHostOptions(const QStringList& args, HostOptions& options, QString& message) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("The navigator in a window."));
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                QStringLiteral("Show this help and exit."));
  const QCommandLineOption drive(QStringLiteral("drive"),
                                 QStringLiteral("Directory that stands for the unit's C: drive."),
                                 QStringLiteral("DIR"));
  const QCommandLineOption database(QStringLiteral("database"),
                                    QStringLiteral("The aviation database file."),
                                    QStringLiteral("FILE"));
  const QCommandLineOption profile(QStringLiteral("profile"),
                                   QStringLiteral("Keep the settings in this INI file."),
                                   QStringLiteral("FILE"));
  const QCommandLineOption console(QStringLiteral("console"),
                                   QStringLiteral("Run without a window: read console commands (e.g. \"FP LIST ACT\") "
                                                  "from standard input and print the answers."));
  parser.addOptions({help, drive, database, profile, console});

  if (!parser.parse(args)) {
    message = parser.errorText();
    return ParseOutcome::Error;
  }
  if (parser.isSet(help)) {
    message = parser.helpText();
    return ParseOutcome::Help;
  }
  if (!parser.positionalArguments().isEmpty()) {
    message = QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first());
    return ParseOutcome::Error;
  }

  if (parser.isSet(database)) {
    options.database = parser.value(database);
    if (!QFileInfo(options.database).isFile()) {
      message = QStringLiteral("no database file '%1'").arg(options.database);
      return ParseOutcome::Error;
    }
  } else {
    const QString bundled = dataDirectory() + QStringLiteral("/Database/sample.bin");
    options.database = QFileInfo(bundled).isFile() ? bundled : QString();
  }

  options.console = parser.isSet(console);
  options.profile = parser.isSet(profile) ? parser.value(profile) : QString();
  if (parser.isSet(profile) && options.profile.isEmpty()) {
    message = QStringLiteral("--profile needs a file name");
    return ParseOutcome::Error;
  }

  // Made last, so that a refused command line leaves nothing behind.
  options.drive = parser.isSet(drive)
                      ? parser.value(drive)
                      : QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                            QStringLiteral("/drive");
  if (options.drive.isEmpty() || !QDir().mkpath(options.drive)) {
    message = QStringLiteral("cannot use '%1' as the drive directory").arg(options.drive);
    return ParseOutcome::Error;
  }

  return ParseOutcome::Run;
}

}  // namespace host
