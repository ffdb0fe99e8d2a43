// The Qt tests run with a QApplication on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "qt/bridge.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  wl::qt::Bridge::init();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
