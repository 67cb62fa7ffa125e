// The window wired to a running unit as navsim wires them: PC keys and bezel clicks arrive at the
// unit's keyboard driver as the bytes of the key map, in the order they were let go; the lines of
// the unit's last saves, made after the window was closed, are shown before the program ends.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "app/firmware.h"
#include "host/closing_box.h"
#include "host/main_window.h"
#include "runtime/port/fs_port.h"
#include "runtime/port/hw.h"
#include "runtime/port/key_panel.h"
#include "runtime/port/profile.h"

namespace {

void key(QWidget& w, QEvent::Type type, int qtKey) {
  QKeyEvent e(type, qtKey, Qt::NoModifier);
  QApplication::sendEvent(&w, &e);
}

void mouse(QWidget& w, QEvent::Type type, QPoint at) {
  const Qt::MouseButtons held =
      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
  QMouseEvent e(type, QPointF(at), QPointF(w.mapToGlobal(at)), Qt::LeftButton, held, Qt::NoModifier);
  QApplication::sendEvent(&w, &e);
}

QPoint zoneCentre(int row) {
  const rt::KeyZone& z = rt::KeyMapTable[row].zone;
  return {(z.left + z.right) / 2, (z.top + z.bottom) / 2};
}

TEST(WindowWithFirmware, PcKeysAndBezelClicksReachTheKeyboardDriver) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString bezel = dir.filePath(QStringLiteral("PELMOR.bmp"));
  QImage image(680, 400, QImage::Format_RGB32);
  image.fill(Qt::darkGray);
  ASSERT_TRUE(image.save(bezel, "BMP"));

  rt::MemoryProfile profile;
  app::FirmwareOptions options;
  options.clock = rt::ClockMode::Virtual;
  options.drive = std::filesystem::path(dir.path().toStdString()) / "drive";
  std::filesystem::create_directories(options.drive);
  options.profile = &profile;
  app::Firmware firmware(options);
  firmware.start();
  firmware.scheduler().advance(10'000);  // start-up posts keys of its own: let them pass

  host::MainWindow window([&firmware](uint8_t byte) { firmware.postKeyByte(byte); }, bezel, profile);
  QWidget& view = *window.view();
  const std::size_t before = rt::keyInputLog().size();

  key(view, QEvent::KeyPress, Qt::Key_C);                   // COM, sent when let go
  key(view, QEvent::KeyPress, Qt::Key_F35);                 // a key the unit does not have
  key(view, QEvent::KeyRelease, Qt::Key_F35);
  key(view, QEvent::KeyRelease, Qt::Key_C);
  mouse(view, QEvent::MouseButtonPress, {580, 295});        // outer ring, left: 0xE0 75 only
  mouse(view, QEvent::MouseButtonRelease, {580, 295});
  mouse(view, QEvent::MouseButtonPress, zoneCentre(0));     // COM on the bezel
  mouse(view, QEvent::MouseButtonRelease, zoneCentre(0));
  mouse(view, QEvent::MouseButtonPress, {300, 150});        // on the screen: no key
  mouse(view, QEvent::MouseButtonRelease, {300, 150});
  key(view, QEvent::KeyPress, Qt::Key_Delete);              // CLR by its second host key
  key(view, QEvent::KeyRelease, Qt::Key_Delete);
  firmware.scheduler().advance(1'000);

  const auto log = rt::keyInputLog();
  ASSERT_GE(log.size(), before);
  std::vector<uint8_t> bytes;
  for (std::size_t i = before; i < log.size(); ++i) bytes.push_back(log[i].byte);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{76, 0xE0, 75, 76, 75}));
  firmware.stop();
}

// A unit in a window on a drive and a settings file of its own, as navsim runs it; the file
// lines are gathered in place of standard error.
class ClosingWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::fsSetMessageListener({});  // what earlier tests said is not this window's
    said().clear();
    rt::fsSetMessageHook([](const char* line) { said().push_back(QString::fromUtf8(line)); });
    ASSERT_TRUE(dir.isValid());
    root = dir.path().toStdString();
    bezel = dir.filePath(QStringLiteral("PELMOR.bmp"));
    QImage image(680, 400, QImage::Format_RGB32);
    image.fill(Qt::darkGray);
    ASSERT_TRUE(image.save(bezel, "BMP"));
    std::filesystem::create_directories(root / "drive");
  }
  void TearDown() override {
    rt::fsSetWriteFaultHook(nullptr);
    rt::fsSetMessageHook(nullptr);
  }
  static QStringList& said() {
    static QStringList lines;
    return lines;
  }
  app::FirmwareOptions options(rt::Profile& profile) const {
    app::FirmwareOptions o;
    o.clock = rt::ClockMode::Virtual;
    o.drive = root / "drive";
    o.profile = &profile;
    return o;
  }
  QTemporaryDir dir;
  std::filesystem::path root;
  QString bezel;
};

// The pilot closes the window; the unit's power-down and the last settings save come after the
// window's event loop. A settings file that cannot be written then is shown in a box with an OK
// button before the program ends; an orderly close shows nothing; after SIGINT or SIGTERM (no
// one at the window) the line is on standard error only.
TEST_F(ClosingWindow, ALastSettingsSaveThatFailsIsShownBeforeTheProgramEnds) {
  struct Case {
    const char* name;
    bool settingsUnwritable;
    bool pilotClosed;
  };
  for (const Case& c : {Case{"orderly, the pilot closes", false, true}, Case{"settings fail, the pilot closes", true, true},
                        Case{"settings fail, a signal", true, false}, Case{"orderly, a signal", false, false}}) {
    SCOPED_TRACE(c.name);
    said().clear();
    const std::filesystem::path ini = root / (std::string(c.name).substr(0, 7) + (c.pilotClosed ? "-p.ini" : "-s.ini"));
    rt::FileProfile profile(ini);
    app::Firmware firmware(options(profile));
    firmware.start();
    firmware.scheduler().advance(10'000);
    host::MainWindow window([&firmware](uint8_t byte) { firmware.postKeyByte(byte); }, bezel, profile);
    window.show();
    QApplication::processEvents();
    ASSERT_EQ(window.messageBox(), nullptr) << said().join(QLatin1Char('\n')).toStdString();
    said().clear();

    profile.writeString("Settings", "MapCom", "1");  // set at Port Config: for the next start
    if (c.settingsUnwritable) {
      std::filesystem::path tmp = ini;
      tmp += ".tmp";
      std::filesystem::create_directories(tmp);  // where the file is written first
    }
    window.close();
    QApplication::processEvents();
    ASSERT_FALSE(window.isVisible());
    const hosttest::ClosedDown closed = hosttest::closeDownAsNavsim(
        window,
        [&] {
          firmware.stop();
          profile.flush();
        },
        c.pilotClosed);

    if (!c.settingsUnwritable) {
      EXPECT_TRUE(closed.lines.isEmpty()) << closed.lines.join(QLatin1Char('\n')).toStdString();
      EXPECT_TRUE(closed.boxes.empty()) << closed.boxes.front().text.toStdString();
      EXPECT_TRUE(said().isEmpty()) << said().join(QLatin1Char('\n')).toStdString();
      continue;
    }
    const QString line = QStringLiteral(
                             "cannot write settings file %1: Is a directory; the settings are kept while the unit "
                             "runs and saved once it can be written")
                             .arg(QString::fromStdString(ini.string()));
    EXPECT_EQ(said(), QStringList{line}) << "on standard error";
    EXPECT_EQ(closed.lines, QStringList{line});
    if (!c.pilotClosed) {
      EXPECT_TRUE(closed.boxes.empty()) << closed.boxes.front().text.toStdString();
      continue;
    }
    ASSERT_EQ(closed.boxes.size(), 1u);
    EXPECT_EQ(closed.boxes[0].title, QStringLiteral("Files and devices"));
    EXPECT_EQ(closed.boxes[0].text, line);
    EXPECT_TRUE(closed.boxes[0].hadOk);
  }
}

int noRoom(const std::filesystem::path&) { return ENOSPC; }

// The user files could not be written while the unit ran (the pilot read the lines and closed
// their box). When the pilot closes the window the power-down tries them once more: with room on
// the drive again the lines that say they are written, and on a drive still full the line that
// says which kinds are lost, said after the window's event loop, are shown before the program ends.
TEST_F(ClosingWindow, TheLastTryOfTheSavesThatFailedIsShownBeforeTheProgramEnds) {
  for (const bool roomAgain : {true, false}) {
    SCOPED_TRACE(roomAgain ? "room again" : "still full");
    said().clear();
    rt::MemoryProfile profile;
    rt::fsSetWriteFaultHook(noRoom);
    app::FirmwareOptions o = options(profile);
    o.drive = root / (roomAgain ? "drive-room" : "drive-full");  // each a fresh drive
    app::Firmware firmware(o);
    firmware.start();
    firmware.scheduler().advance(10'000);
    host::MainWindow window([&firmware](uint8_t byte) { firmware.postKeyByte(byte); }, bezel, profile);
    window.show();
    QApplication::processEvents();
    QStringList kinds;  // the kinds of file that failed, from "Saving failed for A, B and C: ..."
    for (const QString& line : said()) {
      ASSERT_TRUE(line.startsWith(QStringLiteral("Saving failed for "))) << line.toStdString();
      QString names = line.mid(18, line.indexOf(QStringLiteral(": ")) - 18);
      names.replace(QStringLiteral(" and "), QStringLiteral(", "));
      kinds += names.split(QStringLiteral(", "));
    }
    ASSERT_FALSE(kinds.isEmpty()) << "the start-up saves failed";
    ASSERT_NE(window.messageBox(), nullptr);
    ASSERT_TRUE(window.messageBox()->isVisible());
    window.messageBox()->button(QMessageBox::Ok)->click();
    said().clear();

    if (roomAgain) rt::fsSetWriteFaultHook(nullptr);
    window.close();
    QApplication::processEvents();
    const hosttest::ClosedDown closed = hosttest::closeDownAsNavsim(window, [&] { firmware.stop(); }, true);
    rt::fsSetWriteFaultHook(nullptr);
    ASSERT_EQ(closed.lines, said());
    ASSERT_EQ(closed.boxes.size(), 1u);
    EXPECT_EQ(closed.boxes[0].title, QStringLiteral("Files and devices"));
    const QStringList shown = closed.boxes[0].text.split(QLatin1Char('\n'));
    EXPECT_EQ(shown, said());
    ASSERT_FALSE(shown.isEmpty());
    if (roomAgain) {
      for (const QString& line : shown) {
        ASSERT_TRUE(line.startsWith(QStringLiteral("Saving works again for "))) << line.toStdString();
        const QString kind = line.mid(23, line.indexOf(QStringLiteral(": ")) - 23);
        EXPECT_TRUE(kinds.contains(kind)) << line.toStdString();
      }
      continue;
    }
    ASSERT_EQ(shown.size(), 1) << "one reason, one line";
    const QString lost = QStringLiteral("Not saved as the unit was switched off: ");
    ASSERT_TRUE(shown[0].startsWith(lost)) << shown[0].toStdString();
    // A fresh drive that was full from the start holds no save of theirs.
    EXPECT_TRUE(shown[0].endsWith(QStringLiteral(": No space left on device; the drive holds no earlier save of them")))
        << shown[0].toStdString();
    QString names = shown[0].mid(lost.size(), shown[0].indexOf(QStringLiteral(" could not")) - lost.size());
    names.replace(QStringLiteral(" and "), QStringLiteral(", "));
    for (const QString& kind : names.split(QStringLiteral(", ")))
      EXPECT_TRUE(kinds.contains(kind)) << kind.toStdString();
  }
}

}  // namespace
