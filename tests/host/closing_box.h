// The window closed down as navsim closes it once its event loop has ended (MainWindow::closeDown),
// with a watcher in the place of the pilot: every modal box shown meanwhile is read and closed
// with its OK button.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <vector>

#include "host/main_window.h"

namespace hosttest {

struct BoxSeen {
  QString title;
  QString text;
  bool hadOk = false;
};

struct ClosedDown {
  QStringList lines;          // what closeDown returned
  std::vector<BoxSeen> boxes;  // the modal boxes shown, in order
};

inline ClosedDown closeDownAsNavsim(host::MainWindow& window, const std::function<void()>& powerDown,
                                    bool pilotClosedTheWindow) {
  ClosedDown out;
  QTimer watcher;
  watcher.setInterval(5);
  QObject::connect(&watcher, &QTimer::timeout, [&out] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    QAbstractButton* ok = box->button(QMessageBox::Ok);
    out.boxes.push_back({box->windowTitle(), box->text(), ok != nullptr});
    if (ok) {
      ok->click();
    } else {
      box->close();
    }
  });
  watcher.start();
  out.lines = window.closeDown(powerDown, pilotClosedTheWindow);
  return out;
}

}  // namespace hosttest
