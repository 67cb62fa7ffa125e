// The dialogs on a desktop scaled by two, under the offscreen platform: a 1920 x 1000 screen
// (960 x 500 for the program) and a large one beside it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" NAVSIM_SCREENS_FILE);
  qputenv("QT_SCALE_FACTOR", "2");
  QApplication app(argc, argv);
  // A desktop's usual text size (the offscreen platform's own is smaller).
  QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
