// The main of every app test executable: a QApplication on the offscreen platform unless the
// test's environment chose another (the Xvfb tests set QT_QPA_PLATFORM=xcb and DISPLAY), with
// the shipped text tables installed, as the app does before anything looks up a text.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>

#include "app/support/localizer.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Pinned so pixel probes and text sizes do not depend on the machine's default font.
  QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
  quorvel::Localizer::install(app);
  return RUN_ALL_TESTS();
}
