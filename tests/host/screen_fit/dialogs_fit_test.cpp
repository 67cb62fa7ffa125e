/*
 * Opens the dialogs on two screens, named "small" and "large", and measures whether they fit, have
 * room for their title and scroll when they must. The fixture finds the screens by name and stops
 * the test if one is missing or the small one has another size than expected. Dialogs are shown
 * and their events processed before they are measured. One that is given no screen is expected to
 * open on the small one.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "host/dialogs.h"
#include "runtime/port/profile.h"

namespace {

// Gives null when no screen has the name, which SetUp turns into a failure.
QScreen* screenNamed(const char* name) {
  for (QScreen* s : QGuiApplication::screens())
    if (s->name() == QLatin1String(name)) return s;
  return nullptr;
}

class DialogFit : public ::testing::Test {
 protected:
  void SetUp() override {
    small = screenNamed("small");
    large = screenNamed("large");
    ASSERT_TRUE(small && large);
    // Measured in Qt's scaled units: at a scale of two, 960 x 500 stands for 1920 x 1000 real
    // pixels.
    ASSERT_EQ(small->availableGeometry().size(), QSize(960, 500)) << "the desktop is scaled by two";
  }
  QScreen* small = nullptr;
  QScreen* large = nullptr;
  rt::MemoryProfile profile;
};

TEST_F(DialogFit, EveryDialogFitsTheScreenAndHasRoomForItsWholeTitle) {
  const std::function<std::unique_ptr<QDialog>()> makers[] = {
      [] { return std::make_unique<host::AboutDialog>(); },
      [] { return std::make_unique<host::KeyboardMappingDialog>(); },
      [this] { return std::make_unique<host::PortConfigDialog>(profile, QStringList{"/dev/ttyS0"}); },
  };
  for (const auto& make : makers) {
    std::unique_ptr<QDialog> dialog = make();
    SCOPED_TRACE(dialog->windowTitle().toStdString());
    dialog->show();
    QApplication::processEvents();
    EXPECT_TRUE(small->availableGeometry().contains(dialog->frameGeometry()))
        << dialog->frameGeometry().width() << " x " << dialog->frameGeometry().height();
    // The title in the desktop's bold title font, with three buttons of the title bar's height
    // beside it, is not cut short.
    QFont titleFont = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    titleFont.setBold(true);
    const int buttons = 3 * dialog->style()->pixelMetric(QStyle::PM_TitleBarHeight);
    // elidedText returns the text unchanged when it fits, so comparing the result with the title
    // tells whether it would be cut. The width is read at each call, which lets the same check
    // serve after the resize.
    auto titleShown = [&] {
      return QFontMetrics(titleFont)
          .elidedText(dialog->windowTitle(), Qt::ElideMiddle, dialog->width() - buttons)
          .toStdString();
    };
    EXPECT_EQ(titleShown(), dialog->windowTitle().toStdString());
    // Far below the minimum, so the dialog stops at its minimum width, and that must still leave
    // room for the title.
    dialog->resize(10, 10);
    EXPECT_EQ(dialog->width(), dialog->minimumWidth()) << "made as narrow as it goes";
    EXPECT_EQ(titleShown(), dialog->windowTitle().toStdString());
  }
}

TEST_F(DialogFit, KeyboardMappingScrollsOnlyOnASmallScreen) {
  host::KeyboardMappingDialog onSmall;
  onSmall.show();
  QApplication::processEvents();
  auto* scroll = onSmall.findChild<QScrollArea*>();
  ASSERT_TRUE(scroll);
  EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0) << "taller than the screen: the list scrolls";
  auto* ok = onSmall.findChild<QDialogButtonBox*>();
  ASSERT_TRUE(ok);
  EXPECT_TRUE(onSmall.rect().contains(QRect(ok->mapTo(&onSmall, QPoint(0, 0)), ok->size())))
      << "OK stays on the screen";
  ASSERT_GT(onSmall.sizeHint().height(), small->availableGeometry().height()) << "the list does not fit whole";
  // The last row can be scrolled to.
  const QList<QLabel*> labels = scroll->widget()->findChildren<QLabel*>();
  // The order of findChildren need not be the order on the screen, so the last row is the label
  // with the greatest y.
  QLabel* last = nullptr;
  for (QLabel* l : labels)
    if (!last || l->y() > last->y()) last = l;
  ASSERT_TRUE(last);
  // An empty region means that the label is scrolled out of sight.
  EXPECT_TRUE(last->visibleRegion().isEmpty());
  scroll->ensureWidgetVisible(last);
  EXPECT_FALSE(last->visibleRegion().isEmpty());

  // On the large screen the whole list shows at once.
  host::KeyboardMappingDialog onLarge;
  // Chosen before show, so that the dialog opens on this screen.
  onLarge.setScreen(large);
  onLarge.move(large->availableGeometry().topLeft());
  onLarge.show();
  QApplication::processEvents();
  auto* wholeList = onLarge.findChild<QScrollArea*>();
  EXPECT_EQ(wholeList->verticalScrollBar()->maximum(), 0);
  // Taller than the small screen's 500, so this list really needed the large one.
  EXPECT_GT(onLarge.height(), small->availableGeometry().height());
}

}  // namespace
