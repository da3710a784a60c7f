/*
 * Sets up the demo programs and saves their widget pictures. open checks the one folder argument,
 * creates the folder, and installs the font, text tables and palette before any widget is built.
 * save then settles pending events and renders the widget into a transparent PNG in that folder.
 */
#include "demos/support/demo_pictures.h"

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QWidget>
#include <cstdio>

#include "app/design/app_palette.h"
#include "app/support/localizer.h"

namespace quorvel {

std::optional<DemoPictures> DemoPictures::open(QApplication& app, int argc, char** argv, int& failure) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    failure = 2;
    return std::nullopt;
  }
  QDir folder(QString::fromLocal8Bit(argv[1]));
  if (!QDir().mkpath(folder.path())) {
    std::fprintf(stderr, "cannot make %s\n", argv[1]);
    failure = 1;
    return std::nullopt;
  }
  QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
  Localizer::install(app);
  AppPalette::install();
  return DemoPictures(std::move(folder));
}

void DemoPictures::settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

bool DemoPictures::save(QWidget& widget, const QString& name) const {
  widget.ensurePolished();
  settle();
  // A 300×200 widget gives a 600×400 image; the pixel ratio of 2 lets render draw at the widget's
  // own logical size.
  QImage image(widget.size() * 2, QImage::Format_ARGB32);
  image.setDevicePixelRatio(2);
  image.fill(Qt::transparent);
  widget.render(&image);
  const QString file = folder_.filePath(name + QStringLiteral(".png"));
  if (!image.save(file)) return false;
  std::printf("%s\n", qPrintable(file));
  return true;
}

}  // namespace quorvel
