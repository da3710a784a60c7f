/*
 * Helpers for widget pixel tests. rendered paints a widget and its children into an image,
 * pixelNear checks one pixel of that image against a colour within a small per-channel tolerance
 * and reports both colours as hex ARGB on a mismatch, and contrast gives the WCAG ratio of two
 * colours.
 */
#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace quorvel::test {

// What `widget` paints, at one image pixel per device-independent pixel.
inline QImage rendered(QWidget& widget) {
  widget.ensurePolished();
  // Activating the layout first gives the children their geometry, so a widget that was never
  // shown still paints everything at its laid-out positions.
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

// WCAG's contrast ratio of two opaque colours.
inline double contrast(const QColor& a, const QColor& b) {
  const auto luminance = [](const QColor& c) {
    const auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const double la = luminance(a);
  const double lb = luminance(b);
  // The lighter luminance plus 0.05 is divided by the darker plus 0.05, so the order of the
  // arguments does not matter: black against white gives 1.05 / 0.05 = 21, and two identical
  // colours give 1.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace quorvel::test
