/*
 * Tests the main window, its dialogs and the box that shows messages, on real widgets and
 * temporary files. Where settings matter, a test puts a profile on an ini file in the fixture's
 * directory, builds a window or dialog on it and drives that by events, button clicks or lines
 * from rt::fsMessage. Lines said on another thread follow one order: join the thread, run
 * processEvents, then look at the box. The message listener and hook outlive a single test, so the
 * fixture resets the first and the Undo guards the second.
 */
#include "host/main_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "host/closing_box.h"
#include "host/dialogs.h"
#include "host/qt_profile.h"
#include "runtime/port/bound_devices.h"
#include "runtime/port/fs_port.h"
#include "runtime/port/key_panel.h"

namespace {

// Gives each test its own directory, removed with the fixture, and a bezel picture inside it.
// GoogleTest makes a new fixture object for each test, so no settings carry over from one to the
// next.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::fsSetMessageListener({});  // what earlier tests said is not this window's
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can rely on the
    // picture being there.
    ASSERT_TRUE(dir.isValid());
    bezelPath = dir.filePath(QStringLiteral("PELMOR.bmp"));
    // The view is expected to take its size from this picture: the first test looks for the same
    // 700 by 420.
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
  // Each menu becomes one string, its title and then its items, such as "&File|E&xit". A single
  // comparison then catches a missing, extra, renamed or reordered entry. The ampersand marks the
  // shortcut letter and is part of the text.
  for (QAction* menu : window.menuBar()->actions()) {
    QStringList entry{menu->text()};
    for (QAction* item : menu->menu()->actions()) entry.append(item->text());
    menus.append(entry.join(QLatin1Char('|')));
  }
  EXPECT_EQ(menus, (QStringList{"&File|E&xit", "Comm|Port Config",
                                "&Help|Keyboard Mapping|&About PELMOR Simulator..."}));

  EXPECT_EQ(window.view()->size(), QSize(700, 420));
  // Equal limits leave the user no way to resize the window. Its height may exceed 420, as the
  // menu bar can take room beside the view.
  EXPECT_EQ(window.minimumSize(), window.maximumSize());
  EXPECT_GE(window.height(), 420);
  EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
  // Qt sends key events to the focus widget, so the view must have the focus from the start for
  // keys to reach the unit.
  EXPECT_EQ(window.focusWidget(), window.view());

  window.menuBar()->actions()[0]->menu()->actions()[0]->trigger();  // File > Exit
  EXPECT_FALSE(window.isVisible());
}

TEST_F(MainWindowTest, KeyboardMappingListsEveryTableRow) {
  host::KeyboardMappingDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Keyboard Mapping"));
  QStringList texts;
  for (QLabel* label : dialog.findChildren<QLabel*>()) texts.append(label->text());
  // The label is converted by pointer and length, so it needs no terminating zero. On a list,
  // contains matches a whole label text, not a part of one.
  for (const rt::KeyMapRow& row : rt::KeyMapTable)
    EXPECT_TRUE(texts.contains(QString::fromUtf8(row.label.data(), qsizetype(row.label.size()))))
        << row.label;
  EXPECT_TRUE(texts.contains(QStringLiteral("Keypad .")));
  EXPECT_TRUE(texts.contains(QStringLiteral("Up arrow")));
  EXPECT_TRUE(texts.contains(QStringLiteral("Large knob counter-clockwise")));
  EXPECT_TRUE(texts.contains(QStringLiteral("Small knob clockwise")));
  EXPECT_TRUE(texts.contains(QStringLiteral("F5")));
  EXPECT_TRUE(texts.contains(QStringLiteral("Remote switch 1: COM flip-flop")));
}

// Esc or Return closes a dialog on its press; its release then reaches the unit's view, which
// must not send it to the unit.
TEST_F(MainWindowTest, TheKeyThatClosesADialogIsNotSentToTheUnit) {
  host::QtProfile profile(dir.filePath(QStringLiteral("p.ini")));
  // Collects the bytes the window posts for the unit. It is declared before the window that refers
  // to it, so it is destroyed after it.
  std::vector<uint8_t> posted;
  host::MainWindow window([&](uint8_t b) { posted.push_back(b); }, bezelPath, profile);
  window.show();
  QApplication::processEvents();
  // Holds a maker and not a dialog, so that each dialog is created when its turn comes and is gone
  // before the next.
  struct Case {
    const char* what;
    int qtKey;
    std::function<QDialog*()> make;
  };
  const Case cases[] = {
      {"Esc on Keyboard Mapping", Qt::Key_Escape, [&] { return new host::KeyboardMappingDialog(&window); }},
      {"Return on About", Qt::Key_Return, [&] { return new host::AboutDialog(&window); }},
      {"Esc on Port Config", Qt::Key_Escape, [&] { return new host::PortConfigDialog(profile, {}, &window); }},
      {"Return on Port Config", Qt::Key_Return, [&] { return new host::PortConfigDialog(profile, {}, &window); }},
  };
  for (const Case& c : cases) {
    // The dialog is also a child of the window. Deleting it here first takes it out of the
    // window's children, so it is not deleted twice.
    std::unique_ptr<QDialog> dialog(c.make());
    dialog->show();
    QApplication::processEvents();
    QKeyEvent press(QEvent::KeyPress, c.qtKey, Qt::NoModifier);
    // The press goes where a real one would: to the focused child, or to the dialog itself when no
    // child has the focus. sendEvent delivers at once; processEvents then lets queued work finish.
    QApplication::sendEvent(dialog->focusWidget() ? dialog->focusWidget() : dialog.get(), &press);
    QApplication::processEvents();
    EXPECT_FALSE(dialog->isVisible()) << c.what << ": the key closes the dialog";
    // The view gets a release without a press before it, which must post nothing.
    QKeyEvent release(QEvent::KeyRelease, c.qtKey, Qt::NoModifier);
    QApplication::sendEvent(window.view(), &release);
    EXPECT_TRUE(posted.empty()) << c.what;
    posted.clear();
  }
  // The same key pressed and let go on the view is the unit's key.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(window.view(), &press);
  QApplication::sendEvent(window.view(), &release);
  // The press and the release together post a single byte, 1.
  EXPECT_EQ(posted, std::vector<uint8_t>{1});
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
  // Entry 0 is "off" and the ports count from 1, so 2 is /dev/ttyUSB0 and the box has three
  // entries.
  profile.writeInt("Settings", "MapCom", 2);
  profile.writeInt("Settings", "MapZr", 7);  // a port that is not there now
  host::PortConfigDialog dialog(profile, ports);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Select Com Port"));
  EXPECT_EQ(dialog.mapComBox()->count(), 3);
  EXPECT_EQ(dialog.mapComBox()->currentData().toInt(), 2);
  EXPECT_TRUE(dialog.mapComBox()->currentText().contains(QStringLiteral("/dev/ttyUSB0")));
  // Port 7 is not among the two listed, yet it stays selected and accept writes it back as 7:
  // changing one box must not lose the setting of the other.
  EXPECT_EQ(dialog.mapZrBox()->currentData().toInt(), 7);

  dialog.mapComBox()->setCurrentIndex(0);
  dialog.accept();
  // Read back through a second profile object on the same path. The default of -1 keeps a missing
  // key from passing for a stored 0.
  host::QtProfile reread(iniPath());
  EXPECT_EQ(reread.readInt("Settings", "MapCom", -1), 0);
  EXPECT_EQ(reread.readInt("Settings", "MapZr", -1), 7);
}

TEST_F(PortConfigTest, DeviceRowsAreKeptAsTheirPaths) {
  host::QtProfile profile(iniPath());
  profile.writeString("Settings", "DeviceHRZCOM", "/tmp/link-a");
  host::PortConfigDialog dialog(profile, ports);
  // The rows are reached by index, so the test first makes sure that row 4 is HRZCOM.
  ASSERT_EQ(rt::kBindableDevices[4], "HRZCOM");
  EXPECT_EQ(dialog.deviceBox(4)->currentText(), QStringLiteral("/tmp/link-a"));
  EXPECT_EQ(dialog.deviceBox(0)->currentText(), QString()) << "NavComm unbound";
  dialog.deviceBox(0)->setCurrentText(QStringLiteral("/dev/ttyUSB0"));
  // Emptying a row removes its binding. Of the two rows changed here only NavComm comes back,
  // hence the single entry below.
  dialog.deviceBox(4)->setCurrentText(QString());
  dialog.accept();
  host::QtProfile reread(iniPath());
  const auto bound = rt::deviceBindings(&reread, {});
  ASSERT_EQ(bound.size(), 1u);
  EXPECT_EQ(bound[0].name, "NavComm");
  EXPECT_EQ(bound[0].path, "/dev/ttyUSB0");
}

// The dialog says when its device rows take effect; a device that cannot be opened at the start
// is shown in the window, not only on standard error.
TEST_F(PortConfigTest, SaysTheNextStartAndTheWindowShowsADeviceThatDoesNotOpen) {
  host::QtProfile profile(iniPath());
  {
    host::PortConfigDialog dialog(profile, ports);
    QStringList texts;
    for (QLabel* label : dialog.findChildren<QLabel*>()) texts.append(label->text());
    // The sentence may be part of a longer label, so the texts are joined and searched as one
    // string.
    EXPECT_TRUE(texts.join('\n').contains(QStringLiteral("bound at the next start of the program"))) << texts.join('\n').toStdString();
  }
  host::MainWindow window([](uint8_t) {}, bezelPath, profile);
  window.show();
  QApplication::processEvents();
  ASSERT_EQ(window.findChild<QMessageBox*>(), nullptr) << "nothing to say yet";
  // As at a power-on, from a thread that is not the window's.
  const std::string missing = dir.filePath(QStringLiteral("no-radio")).toStdString();
  // Captures by reference, which holds because the thread is joined before missing goes out of
  // scope. The callback given to BoundDevices drops its lines, so the box must get them by another
  // way.
  std::thread start([&] {
    rt::BoundDevices devices({{"NavComm", missing}, {"XPDR", missing + "-too"}}, [](const std::string&) {});
    devices.registerDrivers();
  });
  start.join();
  // Qt allows widgets only on the window's thread, so the box can be looked for once that thread
  // has handled its events.
  QApplication::processEvents();
  const auto boxes = window.findChildren<QMessageBox*>();
  // Two devices fail to open, but their lines share one box.
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_TRUE(boxes[0]->isVisible());
  const QString text = boxes[0]->text();
  EXPECT_TRUE(text.contains(QString::fromStdString("device NavComm: cannot open " + missing))) << text.toStdString();
  EXPECT_TRUE(text.contains(QString::fromStdString("device XPDR: cannot open " + missing + "-too"))) << text.toStdString();
}

// The lines about the unit's files reach the same box as the device lines: those said before the
// window was made (the settings file is read first) when it opens, the unit's as they come, from
// its own thread. A window that is gone takes none.
TEST_F(MainWindowTest, TheBoxShowsTheFileLinesWithTheDeviceLines) {
  rt::fsSetMessageHook([](const char*) {});  // not on standard error
  // Puts the hook back even when a failed ASSERT leaves the test early. It is declared before the
  // window, so it runs after the window is gone.
  struct Undo {
    ~Undo() { rt::fsSetMessageHook(nullptr); }
  } undo;
  const QString early = QStringLiteral("settings file /x/s.ini is damaged: cut short; its second copy used");
  const QString failed = QStringLiteral(
      "Saving failed for user waypoints: C:\\USER\\WAYPNT0.DAT could not be written on the drive /d: No space left "
      "on device; the drive keeps the last save; the unit keeps what was entered and tries again at each save");
  // Passed as an argument of "%s", the text may hold a percent sign without it being read as a
  // format.
  rt::fsMessage("%s", early.toStdString().c_str());
  host::QtProfile profile(dir.filePath(QStringLiteral("p.ini")));
  {
    host::MainWindow window([](uint8_t) {}, bezelPath, profile);
    window.show();
    QApplication::processEvents();
    QMessageBox* box = window.messageBox();
    ASSERT_NE(box, nullptr) << "the earlier line is shown";
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Files and devices"));
    EXPECT_EQ(box->text(), early);

    std::thread unit([&] { rt::fsMessage("%s", failed.toStdString().c_str()); });
    // Joined before the next thread starts, which fixes the order of the lines checked below.
    unit.join();
    std::thread start([&] {
      rt::BoundDevices devices({{"NavComm", dir.filePath(QStringLiteral("no-radio")).toStdString()}},
                               [](const std::string&) {});
      devices.registerDrivers();
    });
    start.join();
    QApplication::processEvents();
    ASSERT_EQ(window.findChildren<QMessageBox*>().size(), 1) << "one box for both";
    const QStringList lines = box->text().split(QLatin1Char('\n'));
    // None of the three messages has a line break in it, so the split gives one entry for each,
    // however long it is.
    ASSERT_EQ(lines.size(), 3) << box->text().toStdString();
    EXPECT_EQ(lines[0], early);
    EXPECT_EQ(lines[1], failed);
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("device NavComm: cannot open "))) << lines[2].toStdString();
  }
  // The window was destroyed at the end of the block above. Nothing is left to inspect, so the
  // test passes by getting through this line and the event handling after it.
  rt::fsMessage("after the window");
  QApplication::processEvents();
}

// A drive at the edge of full fails and works by turns for hours, a device comes and goes: the
// box holds the newest lines and says how many earlier ones it no longer shows, so that it never
// grows past the screen (its OK button out of reach); once closed, the next line opens it anew
// without the lines already read.
TEST_F(MainWindowTest, TheBoxKeepsTheNewestLinesAndStartsAnewOnceClosed) {
  rt::fsSetMessageHook([](const char*) {});
  struct Undo {
    ~Undo() { rt::fsSetMessageHook(nullptr); }
  } undo;
  host::QtProfile profile(dir.filePath(QStringLiteral("p.ini")));
  host::MainWindow window([](uint8_t) {}, bezelPath, profile);
  window.show();
  QApplication::processEvents();
  ASSERT_EQ(window.messageBox(), nullptr);
  const int kept = host::MainWindow::kBoxLines;
  for (const int said : {1, kept - 1, kept, kept + 1, 3 * kept, 500}) {
    SCOPED_TRACE(std::to_string(said) + " lines");
    for (int i = 0; i < said; ++i) rt::fsMessage("line %d", i);
    QApplication::processEvents();
    // Asked for anew in each round, as the box need not be the same object once the last one was
    // closed.
    QMessageBox* box = window.messageBox();
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->isVisible());
    const QStringList lines = box->text().split(QLatin1Char('\n'));
    const int shown = std::min(said, kept);
    ASSERT_EQ(lines.size(), shown + (said > kept ? 1 : 0)) << box->text().toStdString();
    if (said > kept) {
      EXPECT_EQ(lines.front(), QStringLiteral("(%1 earlier lines not shown)").arg(said - kept));
    }
    for (int i = 0; i < shown; ++i)
      EXPECT_EQ(lines[lines.size() - shown + i], QStringLiteral("line %1").arg(said - shown + i));
    EXPECT_LE(box->sizeHint().height(), 2000);
    // The next round relies on this close: without it the old lines would still count, and the
    // number of dropped ones would be too high.
    box->button(QMessageBox::Ok)->click();
    QApplication::processEvents();
    ASSERT_FALSE(box->isVisible());
  }
  rt::fsMessage("after it was closed");
  QApplication::processEvents();
  ASSERT_NE(window.messageBox(), nullptr);
  EXPECT_TRUE(window.messageBox()->isVisible());
  EXPECT_EQ(window.messageBox()->text(), QStringLiteral("after it was closed"));
}

// The window closed, its event loop ended: the file lines the box had not shown yet (said from the
// unit's thread as the window closed) and those of the power-down, from the unit's thread and the
// window's own, are shown in one last modal box, the newest kBoxLines of them; a device line said
// as the unit lets its devices go is not. The running box, read before, is put away.
TEST_F(MainWindowTest, TheLastBoxHasTheFileLinesNotShownYetAndThoseOfThePowerDown) {
  rt::fsSetMessageHook([](const char*) {});
  struct Undo {
    ~Undo() { rt::fsSetMessageHook(nullptr); }
  } undo;
  host::QtProfile profile(dir.filePath(QStringLiteral("p.ini")));
  const int kept = host::MainWindow::kBoxLines;
  // Two more lines join these, one before and one after, so kept - 2 fills the box exactly and
  // kept - 1 is the first count to drop a line.
  for (const int powerDownLines : {0, 1, kept - 2, kept - 1, kept, 3 * kept}) {
    SCOPED_TRACE(std::to_string(powerDownLines) + " lines in the power-down");
    host::MainWindow window([](uint8_t) {}, bezelPath, profile);
    window.show();
    // Delivered and shown before the close, so it must not come back in the last box.
    rt::fsMessage("read while flying");
    QApplication::processEvents();
    ASSERT_NE(window.messageBox(), nullptr);
    ASSERT_TRUE(window.messageBox()->isVisible());
    // No events are handled between this line and the close, so the running box has not shown it
    // yet.
    std::thread([] { rt::fsMessage("said as the window closed"); }).join();
    window.close();

    const auto powerDown = [&] {
      // The device that cannot be opened is reported too, but its line is left out of the expected
      // ones below.
      std::thread unit([&] {
        rt::BoundDevices devices({{"NavComm", dir.filePath(QStringLiteral("no-radio")).toStdString()}},
                                 [](const std::string&) {});
        devices.registerDrivers();
        for (int i = 0; i < powerDownLines; ++i) rt::fsMessage("power-down line %d", i);
      });
      unit.join();
      rt::fsMessage("the last settings save");
    };
    const hosttest::ClosedDown closed = hosttest::closeDownAsNavsim(window, powerDown, true);

    QStringList expected{QStringLiteral("said as the window closed")};
    for (int i = 0; i < powerDownLines; ++i) expected += QStringLiteral("power-down line %1").arg(i);
    expected += QStringLiteral("the last settings save");
    // The collected lines are complete; the limit applies to the text of the box alone.
    EXPECT_EQ(closed.lines, expected);
    ASSERT_EQ(closed.boxes.size(), 1u);
    EXPECT_EQ(closed.boxes[0].title, QStringLiteral("Files and devices"));
    EXPECT_TRUE(closed.boxes[0].hadOk);
    // With powerDownLines equal to kept there are kept + 2 lines: 2 are dropped, and the row that
    // says so stands before the kept newest.
    const int dropped = std::max(0, static_cast<int>(expected.size()) - kept);
    QStringList shown = expected.mid(dropped);
    if (dropped > 0) shown.prepend(QStringLiteral("(%1 earlier lines not shown)").arg(dropped));
    EXPECT_EQ(closed.boxes[0].text.split(QLatin1Char('\n')), shown);
    EXPECT_FALSE(window.messageBox()->isVisible());
  }
}

TEST_F(PortConfigTest, CancelKeepsTheStoredPorts) {
  host::QtProfile profile(iniPath());
  profile.writeInt("Settings", "MapCom", 1);
  host::PortConfigDialog dialog(profile, ports);
  // Both boxes are moved away from their stored state, so a reject that saved either of them would
  // show.
  dialog.mapComBox()->setCurrentIndex(2);
  dialog.mapZrBox()->setCurrentIndex(1);
  dialog.reject();
  EXPECT_EQ(profile.readInt("Settings", "MapCom", -1), 1);
  // nullopt means that the key was never written; a stored 0 would come back as a string.
  EXPECT_EQ(profile.readString("Settings", "MapZr"), std::nullopt);
}

TEST_F(PortConfigTest, MissingOrBadValuesShowOff) {
  host::QtProfile profile(iniPath());
  // Unlike the absent port 7, a text that is no number and a negative number are not kept as a
  // choice: both boxes fall back to 0. With no ports given, that is the single entry of the MapCom
  // box.
  profile.writeString("Settings", "MapCom", "abc");
  profile.writeInt("Settings", "MapZr", -4);
  host::PortConfigDialog dialog(profile, {});
  EXPECT_EQ(dialog.mapComBox()->count(), 1);
  EXPECT_EQ(dialog.mapComBox()->currentData().toInt(), 0);
  EXPECT_EQ(dialog.mapZrBox()->currentData().toInt(), 0);
}

}  // namespace
