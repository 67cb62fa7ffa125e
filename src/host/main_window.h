// The program's one window: the unit (ScreenView) under the menus File, Comm and Help. The window
// has the size of the bezel and cannot be resized or maximised.
#pragma once

#include <QMainWindow>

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

  ScreenView* view() const { return view_; }

 public slots:
  void showAbout();
  void showKeyboardMapping();
  void showPortConfig();

 private:
  ScreenView* view_;
  rt::Profile& profile_;
};

}  // namespace host
