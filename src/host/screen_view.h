// The unit as the window shows it: the bezel image with the unit's 320 x 240 screen at (166, 44)
// in it. PC keys and left clicks on the bezel's key zones become unit key bytes through the key
// panel; each byte goes to the key sink (the firmware's keyboard driver in the program, a
// recorder in tests). The firmware tells the view about each new frame from its own thread; the
// view then repaints only the screen rectangle, on the window thread.
#pragma once

#include <QBasicTimer>
#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <functional>
#include <memory>

#include "runtime/port/key_panel.h"

namespace host {

class ScreenView : public QWidget {
  Q_OBJECT

 public:
  using KeySink = std::function<void(uint8_t)>;

  static constexpr int kScreenX = 166;  // the screen's place in the bezel
  static constexpr int kScreenY = 44;

  // Loads the bezel from `bezelFile`; when it is missing or unreadable a warning goes to stderr
  // and the view is only the screen (320 x 240, painted at the origin).
  explicit ScreenView(KeySink sink, const QString& bezelFile, QWidget* parent = nullptr);
  // Where the remote switch keys go (the bit of the switch closed); none: they do nothing.
  using SwitchSink = std::function<void(int bit)>;
  void setRemoteSwitchSink(SwitchSink sink) { switchSink_ = std::move(sink); }
  ~ScreenView() override;

  bool hasBezel() const { return !bezel_.isNull(); }
  // Where the unit's screen is painted in the view.
  QRect screenRect() const;

  // (Re)installs the view as the receiver of the screen's new-frame notices and repaints.
  void attachScreen();

  const rt::KeyPanel& keyPanel() const { return panel_; }
  bool repeatActive() const { return repeat_.isActive(); }
  int repeatTimerId() const { return repeat_.timerId(); }
  int repeatIntervalMs() const { return repeatMs_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  struct Notifier;
  void setZoneCursor(int kind);

  KeySink sink_;
  SwitchSink switchSink_;
  rt::KeyPanel panel_;
  QBasicTimer repeat_;
  int repeatMs_ = 0;
  QPixmap bezel_;
  QImage frame_;
  int cursorKind_ = 0;
  std::shared_ptr<Notifier> notifier_;
};

}  // namespace host
