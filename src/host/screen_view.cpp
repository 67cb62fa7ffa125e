#include "host/screen_view.h"

#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimerEvent>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "graphics/palette.h"
#include "host/key_mapping.h"
#include "runtime/port/screen.h"

namespace host {

// The link from the screen's new-frame notice (on a firmware thread) to the view. It outlives
// the view when a notice is under way while the view goes: the view is then gone from it first.
struct ScreenView::Notifier {
  std::mutex lock;
  ScreenView* view = nullptr;
  std::atomic<bool> pending{false};

  void frameChanged() {
    if (pending.exchange(true)) return;  // a repaint is already on its way
    std::lock_guard lk(lock);
    if (!view) return;
    QMetaObject::invokeMethod(
        view,
        [this, v = view] {
          pending = false;
          v->update(v->screenRect());
        },
        Qt::QueuedConnection);
  }
};

namespace {

// An arrow in the direction of a knob turn: 131 up, 132 down, 133 left, 134 right.
QCursor knobCursor(int kind) {
  constexpr int size = 24;
  QPixmap pix(size, size);
  pix.fill(Qt::transparent);
  QPainter p(&pix);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath arrow;  // pointing up, drawn around the centre
  arrow.moveTo(0, -10);
  arrow.lineTo(8, -1);
  arrow.lineTo(3, -1);
  arrow.lineTo(3, 10);
  arrow.lineTo(-3, 10);
  arrow.lineTo(-3, -1);
  arrow.lineTo(-8, -1);
  arrow.closeSubpath();
  p.translate(size / 2.0, size / 2.0);
  const int turns[] = {0, 180, 270, 90};
  p.rotate(turns[(kind - 131) & 3]);
  p.setPen(QPen(Qt::white, 1.5));
  p.setBrush(Qt::black);
  p.drawPath(arrow);
  p.end();
  return QCursor(pix, size / 2, size / 2);
}

const QCursor& zoneCursor(int kind) {
  static const QCursor push(Qt::PointingHandCursor);
  static const QCursor knobs[4] = {knobCursor(131), knobCursor(132), knobCursor(133),
                                   knobCursor(134)};
  if (kind >= 131 && kind <= 134) return knobs[kind - 131];
  return push;
}

}  // namespace

ScreenView::ScreenView(KeySink sink, const QString& bezelFile, QWidget* parent)
    : QWidget(parent),
      sink_(std::move(sink)),
      panel_(rt::KeyPanel::Hooks{
          [this](uint8_t byte) {
            if (sink_) sink_(byte);
          },
          [this](int ms) {
            repeatMs_ = ms;
            repeat_.start(ms, Qt::PreciseTimer, this);
          },
          [this] { repeat_.stop(); },
          [this](int bit) {
            if (switchSink_) switchSink_(bit);
          }}),
      frame_(rt::kScreenWidth, rt::kScreenHeight, QImage::Format_Indexed8),
      notifier_(std::make_shared<Notifier>()) {
  QImage bezel;
  if (!bezelFile.isEmpty() && bezel.load(bezelFile)) {
    bezel_ = QPixmap::fromImage(bezel);
  } else {
    std::fprintf(stderr, "navsim: warning: no usable bezel image at %s; showing the screen alone\n",
                 qPrintable(bezelFile));
  }
  setFixedSize(hasBezel() ? bezel_.size() : QSize(rt::kScreenWidth, rt::kScreenHeight));

  QList<QRgb> colours;
  colours.reserve(256);
  for (const gfx::Rgb& c : gfx::Palette()) colours.append(qRgb(c.r, c.g, c.b));
  frame_.setColorTable(colours);
  frame_.fill(0);

  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  notifier_->view = this;
  attachScreen();
}

ScreenView::~ScreenView() {
  {
    std::lock_guard lk(notifier_->lock);
    notifier_->view = nullptr;
  }
  rt::screen().setInvalidateHandler(nullptr);
}

QRect ScreenView::screenRect() const {
  const QPoint origin = hasBezel() ? QPoint(kScreenX, kScreenY) : QPoint(0, 0);
  return QRect(origin, QSize(rt::kScreenWidth, rt::kScreenHeight));
}

void ScreenView::attachScreen() {
  rt::screen().setInvalidateHandler([n = notifier_] { n->frameChanged(); });
  update(screenRect());
}

void ScreenView::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform, false);  // nearest pixel when scaled
  const QRect area = event->rect();
  if (hasBezel()) p.drawPixmap(area, bezel_, area);
  const QRect screen = screenRect();
  if (!area.intersects(screen)) return;
  // Rows of a 320-pixel Indexed8 image need no padding, so the frame copies in one piece.
  static_assert(rt::kScreenWidth % 4 == 0);
  rt::screen().snapshot(frame_.bits());
  p.drawImage(screen.topLeft(), frame_);
}

void ScreenView::keyPressEvent(QKeyEvent* event) {
  const uint32_t vk = virtualKeyFor(event->key(), event->modifiers());
  if (!vk) return QWidget::keyPressEvent(event);
  // The key panel repeats a held key itself; the host's own key repeat is not wanted.
  if (!event->isAutoRepeat()) panel_.keyEvent(vk, true);
}

void ScreenView::keyReleaseEvent(QKeyEvent* event) {
  const uint32_t vk = virtualKeyFor(event->key(), event->modifiers());
  if (!vk) return QWidget::keyReleaseEvent(event);
  if (!event->isAutoRepeat()) panel_.keyEvent(vk, false);
}

void ScreenView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  const QPoint pos = event->position().toPoint();
  panel_.buttonDown(pos.x(), pos.y());
}

void ScreenView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  panel_.buttonUp();
}

void ScreenView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
  const QPoint pos = event->position().toPoint();
  panel_.doubleClick(pos.x(), pos.y());
}

void ScreenView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  const auto row = rt::keyRowAt(pos.x(), pos.y());
  setZoneCursor(row ? static_cast<int>(rt::KeyMapTable[*row].kind) : 0);
  QWidget::mouseMoveEvent(event);
}

void ScreenView::leaveEvent(QEvent* event) {
  setZoneCursor(0);
  QWidget::leaveEvent(event);
}

void ScreenView::focusOutEvent(QFocusEvent* event) {
  // A key let go while another window has the keyboard never reports its release here: count it
  // as released now, so that it does not repeat for ever.
  panel_.buttonUp();
  QWidget::focusOutEvent(event);
}

void ScreenView::timerEvent(QTimerEvent* event) {
  if (event->timerId() != repeat_.timerId()) return QWidget::timerEvent(event);
  panel_.repeatTick();
}

void ScreenView::setZoneCursor(int kind) {
  if (kind == cursorKind_) return;
  cursorKind_ = kind;
  if (kind == 0)
    unsetCursor();
  else
    setCursor(zoneCursor(kind));
}

}  // namespace host
