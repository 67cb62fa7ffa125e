/*
 * Builds the window around the unit's view and brings messages from other threads to the pilot.
 * Listeners set in the constructor queue each line to the window's thread, where showLine puts it
 * in the message box or, during closeDown, gathers it for the last box. The box and its line lists
 * are touched on that thread alone, so they need no lock.
 */
#include "host/main_window.h"

#include <algorithm>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLayout>
#include <QMenuBar>
#include <QScreen>

#include "host/dialogs.h"
#include "runtime/port/bound_devices.h"
#include "runtime/port/fs_port.h"

namespace host {

MainWindow::MainWindow(ScreenView::KeySink sink, const QString& bezelFile, rt::Profile& profile,
                       QWidget* parent)
    : QMainWindow(parent), view_(new ScreenView(std::move(sink), bezelFile, this)), profile_(profile) {
  setWindowTitle(QStringLiteral("PELMOR Simulator"));
  // CustomizeWindowHint drops the default title-bar buttons; only the ones named here remain,
  // which leaves out maximise.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);

  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  file->addAction(QStringLiteral("E&xit"), this, &QWidget::close);
  QMenu* comm = menuBar()->addMenu(QStringLiteral("Comm"));
  comm->addAction(QStringLiteral("Port Config"), this, &MainWindow::showPortConfig);
  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  help->addAction(QStringLiteral("Keyboard Mapping"), this, &MainWindow::showKeyboardMapping);
  help->addAction(QStringLiteral("&About PELMOR Simulator..."), this, &MainWindow::showAbout);

  setCentralWidget(view_);
  layout()->setSizeConstraint(QLayout::SetFixedSize);  // the bezel's size, menus included
  view_->setFocus();

  adjustSize();
  // Needs the final size from adjustSize. On a free area of 1920x1040 at 0,0 a window of 800x600
  // goes to 959-399, 519-299, that is 560,220.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());

  // The lines come from the unit's threads: they are shown on the window's.
  const auto show = [this](bool fileLine) {
    // The text is copied before the call is queued, so the caller's string may go at once. With
    // the window as context, calls still waiting are dropped when it is destroyed.
    return [this, fileLine](const std::string& line) {
      QMetaObject::invokeMethod(
          this, [this, fileLine, text = QString::fromStdString(line)] { showLine(text, fileLine); },
          Qt::QueuedConnection);
    };
  };
  rt::setDeviceReportListener(show(false));
  rt::fsSetMessageListener(show(true), true);
}

// The listeners hold `this`, so they are taken out before the window goes; a later report would
// otherwise call into a destroyed object.
MainWindow::~MainWindow() {
  rt::setDeviceReportListener({});
  rt::fsSetMessageListener({});
}

QString MainWindow::boxText(const QStringList& lines, int notShown) {
  QString text = lines.join(QLatin1Char('\n'));
  if (notShown > 0) text.prepend(QStringLiteral("(%1 earlier lines not shown)\n").arg(notShown));
  return text;
}

void MainWindow::showLine(const QString& line, bool fileLine) {
  // Device lines are dropped here, since devices are let go as the unit stops.
  if (closing_) {
    if (fileLine) closingLines_.append(line);
    return;
  }
  if (!messageBox_) {
    messageBox_ =
        new QMessageBox(QMessageBox::Warning, QStringLiteral("Files and devices"), QString(), QMessageBox::Ok, this);
    messageBox_->setWindowModality(Qt::NonModal);
  }
  if (!messageBox_->isVisible()) {  // the lines shown before were read
    boxLines_.clear();
    linesNotShown_ = 0;
  }
  boxLines_.append(line);
  // One line comes in per call, so dropping one is enough: the 41st line pushes out the first and
  // makes the count 1.
  if (boxLines_.size() > kBoxLines) {
    boxLines_.removeFirst();
    ++linesNotShown_;
  }
  messageBox_->setText(boxText(boxLines_, linesNotShown_));
  messageBox_->show();
}

QStringList MainWindow::closeDown(const std::function<void()>& powerDown, bool tellPilot) {
  // Set before the power-down, so that its lines are gathered and do not open the ordinary box.
  closing_ = true;
  closingLines_.clear();
  if (powerDown) powerDown();
  // The lines come queued, from the unit's threads and from this one: the ones the event loop did
  // not reach before it ended, then those of the power-down.
  QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
  // Taken only after the queued calls have run with closing_ still set; clearing the flag earlier
  // would send their lines to the ordinary box.
  const QStringList lines = closingLines_;
  closingLines_.clear();
  closing_ = false;
  if (!tellPilot || lines.isEmpty()) return lines;

  // The newest lines are kept: of 45, the last 40 are shown, from index 5 on, and 5 are reported
  // as not shown.
  const int shown = std::min<int>(static_cast<int>(lines.size()), kBoxLines);
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Files and devices"),
                  boxText(lines.mid(lines.size() - shown), static_cast<int>(lines.size()) - shown),
                  QMessageBox::Ok);
  box.setWindowModality(Qt::ApplicationModal);
  if (messageBox_) messageBox_->hide();  // read before; the program ends with this box
  // Runs an event loop of its own, so signals are still noticed: the handler in main closes this
  // box too.
  box.exec();
  return lines;
}

void MainWindow::showAbout() {
  AboutDialog dialog(this);
  dialog.exec();
}

void MainWindow::showKeyboardMapping() {
  KeyboardMappingDialog dialog(this);
  dialog.exec();
}

// The serial ports are listed anew at each opening.
void MainWindow::showPortConfig() {
  PortConfigDialog dialog(profile_, serialPortLocations(), this);
  dialog.exec();
}

}  // namespace host
