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
#pragma once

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

 public slots:
  void showAbout();
  void showKeyboardMapping();
  void showPortConfig();

 private:
  void showLine(const QString& line);
  ScreenView* view_;
  QPointer<QMessageBox> messageBox_;
  QStringList boxLines_;  // shown in the box, the newest last
  int linesNotShown_ = 0;  // earlier lines dropped from the box since it opened
  rt::Profile& profile_;
};

}  // namespace host
