#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QLayout>
#include <QWidget>

#include <cstdlib>

namespace quorvel::test {

// What `widget` paints, at one image pixel per device-independent pixel.
inline QImage rendered(QWidget& widget) {
  widget.ensurePolished();
  if (widget.layout()) widget.layout()->activate();
  QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image.convertToFormat(QImage::Format_ARGB32);
}

// The pixel at (x, y) is `expected`, within 2 per channel (anti-aliasing and rounding).
inline testing::AssertionResult pixelNear(const QImage& image, int x, int y, const QColor& expected) {
  if (!image.valid(x, y)) return testing::AssertionFailure() << "(" << x << ", " << y << ") is outside the image";
  const QColor actual = image.pixelColor(x, y);
  const bool near = std::abs(actual.red() - expected.red()) <= 2 && std::abs(actual.green() - expected.green()) <= 2 &&
                    std::abs(actual.blue() - expected.blue()) <= 2 && std::abs(actual.alpha() - expected.alpha()) <= 2;
  if (near) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "(" << x << ", " << y << ") is " << actual.name(QColor::HexArgb).toStdString()
                                     << ", expected " << expected.name(QColor::HexArgb).toStdString();
}

}  // namespace quorvel::test
