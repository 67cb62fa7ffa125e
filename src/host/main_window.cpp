#include "host/main_window.h"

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
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());

  // The lines come from the unit's threads: they are shown on the window's.
  const auto show = [this](const std::string& line) {
    QMetaObject::invokeMethod(
        this, [this, text = QString::fromStdString(line)] { showLine(text); }, Qt::QueuedConnection);
  };
  rt::setDeviceReportListener(show);
  rt::fsSetMessageListener(show, true);
}

MainWindow::~MainWindow() {
  rt::setDeviceReportListener({});
  rt::fsSetMessageListener({});
}

void MainWindow::showLine(const QString& line) {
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
  if (boxLines_.size() > kBoxLines) {
    boxLines_.removeFirst();
    ++linesNotShown_;
  }
  QString text = boxLines_.join(QLatin1Char('\n'));
  if (linesNotShown_ > 0) text.prepend(QStringLiteral("(%1 earlier lines not shown)\n").arg(linesNotShown_));
  messageBox_->setText(text);
  messageBox_->show();
}

void MainWindow::showAbout() {
  AboutDialog dialog(this);
  dialog.exec();
}

void MainWindow::showKeyboardMapping() {
  KeyboardMappingDialog dialog(this);
  dialog.exec();
}

void MainWindow::showPortConfig() {
  PortConfigDialog dialog(profile_, serialPortLocations(), this);
  dialog.exec();
}

}  // namespace host
