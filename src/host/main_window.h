// The program's one window: the unit (ScreenView) under the menus File, Comm and Help. The window
// has the size of the bezel and cannot be resized or maximised. What the bound devices report (a
// device that cannot be opened, lost, back, flooding) and every line about the unit's files (a
// save that failed and why, saving that works again, a damaged user or settings file found, a
// database that cannot be used) are gathered in one message box of the window, "Files and
// devices", that does not hold the unit up, so that a user who started the program from a desktop
// menu sees them too. The lines said before the window was made (the settings file is read first)
// are shown when it opens. The box holds the newest kBoxLines lines and says how many earlier ones
// it no longer shows (every line is on standard error too); once closed, it opens anew with the
// next line.
//
// The unit's power-down and its last settings save run after the window was closed (closeDown):
// the file lines said then (a last save that failed, saving that works again) are shown in a last,
// modal box before the program ends, so that a pilot who closed the window learns that the edits
// were not stored.
#pragma once

#include <functional>

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>

#include "host/screen_view.h"

namespace rt {
class Profile;
}

namespace host {

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  // `profile` (not owned) holds the port settings of "Port Config".
  MainWindow(ScreenView::KeySink sink, const QString& bezelFile, rt::Profile& profile,
             QWidget* parent = nullptr);
  ~MainWindow() override;

  // The lines the box shows at most.
  static constexpr int kBoxLines = 40;

  ScreenView* view() const { return view_; }
  // The box of the file and device lines; nullptr until the first one.
  QMessageBox* messageBox() const { return messageBox_; }

  // Closes the unit down once the window's event loop has ended: runs `powerDown` (the unit's
  // orderly power-down and the last settings save) and returns the file lines said meanwhile, with
  // those said before that the box had not shown yet. With `tellPilot` (the pilot closed the
  // window) and at least one such line, they are shown in a modal box "Files and devices" with an
  // OK button, and this returns once the pilot has closed it; without lines nothing is shown.
  // Device lines said then are not shown (the devices are let go as the unit stops). The lines
  // are on standard error in every case.
  QStringList closeDown(const std::function<void()>& powerDown, bool tellPilot);

 public slots:
  void showAbout();
  void showKeyboardMapping();
  void showPortConfig();

 private:
  void showLine(const QString& line, bool fileLine);
  // The box's text: the lines, after how many earlier ones it no longer shows.
  static QString boxText(const QStringList& lines, int notShown);
  ScreenView* view_;
  QPointer<QMessageBox> messageBox_;
  QStringList boxLines_;  // shown in the box, the newest last
  int linesNotShown_ = 0;  // earlier lines dropped from the box since it opened
  bool closing_ = false;    // in closeDown: the file lines are gathered in closingLines_
  QStringList closingLines_;
  rt::Profile& profile_;
};

}  // namespace host
