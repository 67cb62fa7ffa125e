// The window program's command line and the places it reads from.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "runtime/port/bound_devices.h"

namespace host {

struct HostOptions {
  QString drive;     // the unit's C: drive (a directory, created when missing)
  QString database;  // the aviation database file; empty for none
  QString profile;   // an INI file to use instead of the user's settings; empty for those
  std::vector<rt::DeviceBinding> devices;  // --device NAME=PATH, in the order given
  bool console = false;  // no window: console commands from standard input, answers to output
};

enum class ParseOutcome { Run, Help, Error };

// Reads `args` (args[0] is the program) and fills in the defaults. On Help or Error, `message`
// holds the text to print (usage, or what is wrong). Needs a QCoreApplication for the defaults.
// The options of the window system ("-platform NAME", "-style NAME" ...) are accepted and left to
// the window. Needs no window system.
ParseOutcome parseHostOptions(const QStringList& args, HostOptions& options, QString& message);
// The usage text that --help prints.
QString hostUsage();

// The installed data directory: the build's, else share/navsim beside the program's folder.
QString dataDirectory();
// The bezel image, "<data dir>/Simulator/PELMOR.bmp".
QString bezelFile();

}  // namespace host
