#include "host/main_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QTemporaryDir>

#include "host/dialogs.h"
#include "host/qt_profile.h"

namespace {

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    bezelPath = dir.filePath(QStringLiteral("PELMOR.bmp"));
    QImage bezel(700, 420, QImage::Format_RGB32);
    bezel.fill(Qt::darkGray);
    ASSERT_TRUE(bezel.save(bezelPath, "BMP"));
  }
  QTemporaryDir dir;
  QString bezelPath;
};

TEST_F(MainWindowTest, HasTheMenusAndAFixedSize) {
  host::QtProfile profile(dir.filePath(QStringLiteral("p.ini")));
  host::MainWindow window([](uint8_t) {}, bezelPath, profile);
  window.show();
  QApplication::processEvents();

  QStringList menus;
  for (QAction* menu : window.menuBar()->actions()) {
    QStringList entry{menu->text()};
    for (QAction* item : menu->menu()->actions()) entry.append(item->text());
    menus.append(entry.join(QLatin1Char('|')));
  }
  EXPECT_EQ(menus, (QStringList{"&File|E&xit", "Comm|Port Config",
                                "&Help|Keyboard Mapping|&About PELMOR Simulator..."}));

  EXPECT_EQ(window.view()->size(), QSize(700, 420));
  EXPECT_EQ(window.minimumSize(), window.maximumSize());
  EXPECT_GE(window.height(), 420);
  EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(window.focusWidget(), window.view());

  window.menuBar()->actions()[0]->menu()->actions()[0]->trigger();  // File > Exit
  EXPECT_FALSE(window.isVisible());
}

TEST_F(MainWindowTest, KeyboardMappingListsEveryTableRow) {
  host::KeyboardMappingDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Keyboard Mapping"));
  QStringList texts;
  for (QLabel* label : dialog.findChildren<QLabel*>()) texts.append(label->text());
  for (const rt::KeyMapRow& row : rt::KeyMapTable)
    EXPECT_TRUE(texts.contains(QString::fromUtf8(row.label.data(), qsizetype(row.label.size()))))
        << row.label;
  EXPECT_TRUE(texts.contains(QStringLiteral("Keypad .")));
  EXPECT_TRUE(texts.contains(QStringLiteral("Up arrow")));
}

TEST_F(MainWindowTest, AboutShowsTheVersion) {
  host::AboutDialog dialog;
  QStringList texts;
  for (QLabel* label : dialog.findChildren<QLabel*>()) texts.append(label->text());
  EXPECT_TRUE(texts.contains(QStringLiteral("PELMOR Simulator Version 2.0b")));
}

class PortConfigTest : public MainWindowTest {
 protected:
  QString iniPath() const { return dir.filePath(QStringLiteral("settings.ini")); }
  const QStringList ports{"/dev/ttyS0", "/dev/ttyUSB0"};
};

TEST_F(PortConfigTest, LoadsAndStoresBothPorts) {
  host::QtProfile profile(iniPath());
  profile.writeInt("Settings", "MapCom", 2);
  profile.writeInt("Settings", "MapZr", 7);  // a port that is not there now
  host::PortConfigDialog dialog(profile, ports);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Select Com Port"));
  EXPECT_EQ(dialog.mapComBox()->count(), 3);
  EXPECT_EQ(dialog.mapComBox()->currentData().toInt(), 2);
  EXPECT_TRUE(dialog.mapComBox()->currentText().contains(QStringLiteral("/dev/ttyUSB0")));
  EXPECT_EQ(dialog.mapZrBox()->currentData().toInt(), 7);

  dialog.mapComBox()->setCurrentIndex(0);
  dialog.accept();
  host::QtProfile reread(iniPath());
  EXPECT_EQ(reread.readInt("Settings", "MapCom", -1), 0);
  EXPECT_EQ(reread.readInt("Settings", "MapZr", -1), 7);
}

TEST_F(PortConfigTest, CancelKeepsTheStoredPorts) {
  host::QtProfile profile(iniPath());
  profile.writeInt("Settings", "MapCom", 1);
  host::PortConfigDialog dialog(profile, ports);
  dialog.mapComBox()->setCurrentIndex(2);
  dialog.mapZrBox()->setCurrentIndex(1);
  dialog.reject();
  EXPECT_EQ(profile.readInt("Settings", "MapCom", -1), 1);
  EXPECT_EQ(profile.readString("Settings", "MapZr"), std::nullopt);
}

TEST_F(PortConfigTest, MissingOrBadValuesShowOff) {
  host::QtProfile profile(iniPath());
  profile.writeString("Settings", "MapCom", "abc");
  profile.writeInt("Settings", "MapZr", -4);
  host::PortConfigDialog dialog(profile, {});
  EXPECT_EQ(dialog.mapComBox()->count(), 1);
  EXPECT_EQ(dialog.mapComBox()->currentData().toInt(), 0);
  EXPECT_EQ(dialog.mapZrBox()->currentData().toInt(), 0);
}

}  // namespace
