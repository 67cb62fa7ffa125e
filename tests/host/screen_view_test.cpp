/*
 * Feeds a host::ScreenView hand-made key, mouse, focus and timer events and checks what it posts
 * and paints. An event goes in through QApplication::sendEvent, which runs the view's handler
 * before it returns, and the bytes the handler posts gather in the fixture's buffer, ready to
 * compare. Frames travel the other way: one published on rt::screen() is painted by the view when
 * the window thread handles its events. That screen is shared by the tests, so the fixture resets
 * it before and after each one. Key repeats need no waiting, because the tests send the timer
 * events themselves.
 */
#include "host/screen_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTimerEvent>
#include <thread>
#include <vector>

#include "graphics/palette.h"
#include "runtime/port/key_panel.h"
#include "runtime/port/screen.h"

namespace {

using Bytes = std::vector<uint8_t>;

const QRgb kBezelColour = qRgb(10, 20, 30);

QRgb paletteColour(uint8_t index) {
  const gfx::Rgb c = gfx::Palette()[index];
  return qRgb(c.r, c.g, c.b);
}

// The middle of a table row's zone, in bezel coordinates. Where zones overlap, the middle of one
// may belong to another, so such cases use literal points instead.
QPoint zoneCentre(int row) {
  const rt::KeyZone& z = rt::KeyMapTable[row].zone;
  return {(z.left + z.right) / 2, (z.top + z.bottom) / 2};
}

// Holds what a view needs: a bezel picture on disk and a buffer for posted bytes. The callback
// given to a view keeps a pointer to the fixture, so a view must not outlive the test that made
// it.
class ScreenViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::screen().reset();
    ASSERT_TRUE(dir.isValid());
    bezelPath = dir.filePath(QStringLiteral("PELMOR.bmp"));
    QImage bezel(680, 400, QImage::Format_RGB32);
    // One flat colour, so that a pixel the screen does not cover can be compared exactly, wherever
    // it lies.
    bezel.fill(kBezelColour);
    ASSERT_TRUE(bezel.save(bezelPath, "BMP"));
  }
  void TearDown() override { rt::screen().reset(); }

  std::unique_ptr<host::ScreenView> makeView(const QString& bezel) {
    return std::make_unique<host::ScreenView>([this](uint8_t b) { posted.push_back(b); }, bezel);
  }

  static void key(QWidget& w, QEvent::Type type, int qtKey,
                  Qt::KeyboardModifiers mods = Qt::NoModifier, bool autoRepeat = false) {
    QKeyEvent e(type, qtKey, mods, QString(), autoRepeat);
    QApplication::sendEvent(&w, &e);
  }
  static void tap(QWidget& w, int qtKey, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    key(w, QEvent::KeyPress, qtKey, mods);
    key(w, QEvent::KeyRelease, qtKey, mods);
  }
  static void mouse(QWidget& w, QEvent::Type type, QPoint at) {
    // Qt reports the buttons still down after the event: a press includes the left button, a
    // release no longer does.
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent e(type, QPointF(at), QPointF(w.mapToGlobal(at)), Qt::LeftButton, held,
                  Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
  }
  static void click(QWidget& w, QPoint at) {
    mouse(w, QEvent::MouseButtonPress, at);
    mouse(w, QEvent::MouseButtonRelease, at);
  }
  // Stands in for the repeat timer running out. The id is read at each call, so a timer started
  // again with a new interval is still matched. A failed assertion here leaves only this helper,
  // not the calling test.
  static void repeatTick(host::ScreenView& v) {
    ASSERT_TRUE(v.repeatActive());
    QTimerEvent e(v.repeatTimerId());
    QApplication::sendEvent(&v, &e);
  }

  QTemporaryDir dir;
  QString bezelPath;
  Bytes posted;
};

TEST_F(ScreenViewTest, KeysPostTheirCodesWhenLetGo) {
  struct Case {
    const char* what;
    int qtKey;
    Qt::KeyboardModifiers mods;
    Bytes expected;
  };
  // Key_Up is listed twice: plain, it turns the large knob and posts two bytes; with the keypad
  // modifier it is line key 2 and posts one. The lookup must therefore weigh the modifier as well
  // as the key.
  const Case cases[] = {
      {"C", Qt::Key_C, Qt::NoModifier, {rt::KEY_COM}},
      {"up arrow (knob)", Qt::Key_Up, Qt::NoModifier, {rt::KEY_PREFIX, rt::KNOB_LARGE_CCW}},
      {"keypad point", Qt::Key_Period, Qt::KeypadModifier, {rt::KEY_CLR}},
      {"keypad 8 with NumLock off", Qt::Key_Up, Qt::KeypadModifier, {rt::KEY_LINE2}},
      {"return", Qt::Key_Return, Qt::NoModifier, {rt::KEY_ENTER}},
      {"unknown key", Qt::Key_A, Qt::NoModifier, {}},
  };
  auto view = makeView(bezelPath);
  for (const Case& c : cases) {
    posted.clear();
    key(*view, QEvent::KeyPress, c.qtKey, c.mods);
    EXPECT_TRUE(posted.empty()) << c.what << ": nothing is posted on the press";
    key(*view, QEvent::KeyRelease, c.qtKey, c.mods);
    EXPECT_EQ(posted, c.expected) << c.what;
    EXPECT_FALSE(view->repeatActive()) << c.what;
  }
}

TEST_F(ScreenViewTest, HostKeyRepeatIsIgnoredAndTheRepeatTimerDrivesRepeats) {
  auto view = makeView(bezelPath);
  key(*view, QEvent::KeyPress, Qt::Key_Up);
  ASSERT_TRUE(view->repeatActive());
  EXPECT_EQ(view->repeatIntervalMs(), rt::kRepeatFirstMs);
  // What the host sends while a key is held: release / press pairs marked as repeats.
  for (int i = 0; i < 3; ++i) {
    key(*view, QEvent::KeyRelease, Qt::Key_Up, Qt::NoModifier, true);
    key(*view, QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier, true);
  }
  EXPECT_TRUE(posted.empty());
  repeatTick(*view);
  EXPECT_EQ(view->repeatIntervalMs(), rt::kRepeatNextMs);
  repeatTick(*view);
  key(*view, QEvent::KeyRelease, Qt::Key_Up);
  // Two ticks and the real release give three codes of two bytes each; the three host pairs add
  // none. The 0xE0 in front matters, since 75 alone is what the CLR zone posts.
  EXPECT_EQ(posted, (Bytes{0xE0, 75, 0xE0, 75, 0xE0, 75}));
  EXPECT_FALSE(view->repeatActive());
}

// The release of a key goes to whichever window has the keyboard by then. The view has to end the
// hold itself, or the repeat timer would run on with nothing to stop it.
TEST_F(ScreenViewTest, LosingTheKeyboardLetsAHeldKeyGo) {
  auto view = makeView(bezelPath);
  key(*view, QEvent::KeyPress, Qt::Key_C);
  QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
  QApplication::sendEvent(view.get(), &out);
  EXPECT_EQ(posted, Bytes{76});
  EXPECT_FALSE(view->repeatActive());
}

TEST_F(ScreenViewTest, ClicksOnBezelZonesPostThatRowsCode) {
  struct Case {
    const char* what;
    QPoint at;
    Bytes expected;
  };
  // Besides plain hits, the rows fix the edges and the overlaps. A zone includes its top-left
  // corner, a smaller zone wins over the large knob around it, and two rows sharing one zone still
  // post a single code.
  const Case cases[] = {
      {"COM", zoneCentre(0), {76}},
      {"FN", zoneCentre(5), {1}},
      {"line key 1, top-left corner", {521, 52}, {rt::KEY_LINE1}},
      {"line key 1, just past the right edge", {562, 60}, {}},
      {"CLR (two rows share the zone)", zoneCentre(20), {75}},
      {"large knob zone only", {580, 295}, {rt::KEY_PREFIX, rt::KNOB_LARGE_CCW}},
      {"knob left zone inside the large knob", {595, 340}, {rt::KEY_PREFIX, rt::KNOB_SMALL_CCW}},
      {"CRSR over the knob zones", {605, 325}, {rt::KEY_CRSR}},
      {"on the screen", {300, 150}, {}},
      {"top-left corner of the bezel", {0, 0}, {}},
  };
  auto view = makeView(bezelPath);
  for (const Case& c : cases) {
    posted.clear();
    click(*view, c.at);
    EXPECT_EQ(posted, c.expected) << c.what;
    EXPECT_FALSE(view->repeatActive()) << c.what;
  }
}

// Qt delivers the second press of a quick pair as a double-click event in place of a press. A view
// that handled presses alone would lose every second click of a fast series.
TEST_F(ScreenViewTest, DoubleClickPostsTheCodeForEachClick) {
  auto view = makeView(bezelPath);
  const QPoint at = zoneCentre(1);  // VOR
  mouse(*view, QEvent::MouseButtonPress, at);
  mouse(*view, QEvent::MouseButtonRelease, at);
  mouse(*view, QEvent::MouseButtonDblClick, at);
  mouse(*view, QEvent::MouseButtonRelease, at);
  EXPECT_EQ(posted, (Bytes{77, 77}));
}

TEST_F(ScreenViewTest, HeldButtonRepeatsUntilReleased) {
  auto view = makeView(bezelPath);
  mouse(*view, QEvent::MouseButtonPress, zoneCentre(6));  // soft key 1
  repeatTick(*view);
  mouse(*view, QEvent::MouseButtonRelease, zoneCentre(6));
  // One tick and the release: a hold posts one code more than it had ticks, for the mouse as for
  // the keys.
  EXPECT_EQ(posted, (Bytes{59, 59}));
  EXPECT_FALSE(view->repeatActive());
}

TEST_F(ScreenViewTest, CursorFollowsTheZoneKind) {
  auto view = makeView(bezelPath);
  // No button is held, and Qt passes such moves to a widget only while its mouse tracking is on,
  // so these checks depend on that setting too.
  auto moveTo = [&](QPoint at) {
    QMouseEvent e(QEvent::MouseMove, QPointF(at), QPointF(view->mapToGlobal(at)), Qt::NoButton,
                  Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &e);
  };
  moveTo(zoneCentre(0));
  EXPECT_EQ(view->cursor().shape(), Qt::PointingHandCursor);
  moveTo({580, 295});  // knob
  EXPECT_EQ(view->cursor().shape(), Qt::BitmapCursor);
  // Last on purpose: coming from a knob, the view must put the arrow back outside the zones.
  moveTo({10, 10});
  EXPECT_EQ(view->cursor().shape(), Qt::ArrowCursor);
}

// A frame with a marked first and last pixel on a black screen.
void publishPattern() {
  rt::Frame frame{};
  frame.front() = 10;
  frame.back() = 31;
  // Row 100, column 200, which is index 32200 at a width of 320. Unlike the two corners, this
  // pixel would land elsewhere if rows and columns were swapped.
  frame[rt::kScreenWidth * 100 + 200] = 2;
  rt::screen().publish(frame.data());
}

TEST_F(ScreenViewTest, ScreenIsPaintedAt166x44OverTheBezel) {
  auto view = makeView(bezelPath);
  ASSERT_TRUE(view->hasBezel());
  EXPECT_EQ(view->size(), QSize(680, 400));
  EXPECT_EQ(view->screenRect(), QRect(166, 44, 320, 240));
  publishPattern();
  QApplication::processEvents();
  // The positions below count image pixels and match widget coordinates only at a device pixel
  // ratio of 1; at 2, the screen's corner would be at (332, 88).
  const QImage shot = view->grab().toImage();
  EXPECT_EQ(shot.pixel(166, 44), paletteColour(10));
  EXPECT_EQ(shot.pixel(166 + 319, 44 + 239), paletteColour(31));
  EXPECT_EQ(shot.pixel(166 + 200, 44 + 100), paletteColour(2));
  EXPECT_EQ(shot.pixel(167, 44), paletteColour(0));
  // One pixel outside each edge must still be bezel: left and above at the first corner, then
  // right (486) and below (284) at the last.
  EXPECT_EQ(shot.pixel(165, 44), kBezelColour);
  EXPECT_EQ(shot.pixel(166, 43), kBezelColour);
  EXPECT_EQ(shot.pixel(166 + 320, 44 + 239), kBezelColour);
  EXPECT_EQ(shot.pixel(166 + 319, 44 + 240), kBezelColour);
}

TEST_F(ScreenViewTest, WithoutAUsableBezelTheScreenIsAtTheOrigin) {
  const QString missing = dir.filePath(QStringLiteral("none.bmp"));
  const QString corrupt = dir.filePath(QStringLiteral("corrupt.bmp"));
  {
    // The inner block closes the file, so its bytes are written out before a view tries to load
    // it.
    QFile f(corrupt);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("BM\x10\x00 this is not a bitmap at all");
  }
  for (const QString& file : {missing, corrupt, QString()}) {
    auto view = makeView(file);
    EXPECT_FALSE(view->hasBezel()) << file.toStdString();
    EXPECT_EQ(view->size(), QSize(320, 240));
    EXPECT_EQ(view->screenRect(), QRect(0, 0, 320, 240));
    publishPattern();
    QApplication::processEvents();
    const QImage shot = view->grab().toImage();
    EXPECT_EQ(shot.pixel(0, 0), paletteColour(10));
    EXPECT_EQ(shot.pixel(319, 239), paletteColour(31));
    // Keys still work without the bezel.
    posted.clear();
    tap(*view, Qt::Key_C);
    EXPECT_EQ(posted, Bytes{76});
  }
}

// Records the paint events a widget receives.
class PaintSpy : public QObject {
 public:
  std::vector<QRect> rects;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) rects.push_back(static_cast<QPaintEvent*>(e)->rect());
    // False lets the event go on to the view; true would swallow the paint being recorded.
    return false;
  }
};

TEST_F(ScreenViewTest, NewFrameFromAnotherThreadRepaintsOnlyTheScreen) {
  auto view = makeView(bezelPath);
  view->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
  // Showing the window paints all of it. Those events are used up before the spy is installed, or
  // they would be counted as repaints for the new frames.
  QApplication::processEvents();
  PaintSpy spy;
  view->installEventFilter(&spy);

  std::thread firmware([] {
    publishPattern();
    publishPattern();  // a second frame before the window gets to it: one repaint
  });
  firmware.join();
  EXPECT_TRUE(spy.rects.empty()) << "painting happens on the window thread only";
  ASSERT_TRUE(QTest::qWaitFor([&] { return !spy.rects.empty(); }, 2000));
  // A second repaint, if one were queued, would arrive here and make the count below fail.
  QApplication::processEvents();
  ASSERT_EQ(spy.rects.size(), 1u);
  EXPECT_EQ(spy.rects[0], view->screenRect());

  // Once the view is gone, frames go nowhere.
  view->removeEventFilter(&spy);
  // Nothing is compared after this: the test passes if publishing and then handling the leftover
  // events does not reach the destroyed view.
  view.reset();
  publishPattern();
  QApplication::processEvents();
}

}  // namespace
