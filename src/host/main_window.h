// The program's one window: the unit (ScreenView) under the menus File, Comm and Help. The window
// has the size of the bezel and cannot be resized or maximised. What the bound devices report (a
// device that cannot be opened, lost, back, flooding) is gathered in a message box of the window
// that does not hold the unit up, so that a user who started the program from a desktop menu sees
// it too.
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

  ScreenView* view() const { return view_; }
  // The box of the device lines; nullptr until the first one.
  QMessageBox* deviceBox() const { return deviceBox_; }

 public slots:
  void showAbout();
  void showKeyboardMapping();
  void showPortConfig();

 private:
  void showDeviceLine(const QString& line);
  ScreenView* view_;
  QPointer<QMessageBox> deviceBox_;
  rt::Profile& profile_;
};

}  // namespace host
