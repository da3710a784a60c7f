// The main of the accessibility-bus tests: the private desktop and its accessibility bus come up
// before the QApplication, whose bridge asks for the bus once, at its start.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdio>

#include "support/desktop/atspi_desktop.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  quorvel::test::AtspiDesktop desktop(QUORVEL_ATSPI_BUS_LAUNCHER);
  if (!desktop.ready()) {
    std::fprintf(stderr, "the accessibility bus did not come up\n");
    return 1;
  }
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
