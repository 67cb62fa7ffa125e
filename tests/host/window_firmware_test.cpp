// The window wired to a running unit as navsim wires them: PC keys and bezel clicks arrive at the
// unit's keyboard driver as the bytes of the key map, in the order they were let go.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <filesystem>
#include <vector>

#include "app/firmware.h"
#include "host/main_window.h"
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

}  // namespace
