/*
 * Builds each symbol as one filled QPainterPath in the unit square, from lines, arcs, circles and
 * rounded rectangles, with strokes turned into outlines. A name is looked up in a fixed table of
 * builders, and each call to path builds a fresh outline. paint scales that outline into the
 * largest centred square of a box, and icon paints it onto a transparent pixmap.
 */
#include "app/design/symbols.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QTransform>

#include <functional>
#include <utility>

namespace quorvel {
namespace {

// Turns a stroke into its outline so it can be united with or cut from other shapes. simplified()
// merges overlapping parts into one outline without self-intersections.
QPainterPath stroked(const QPainterPath& path, double width, Qt::PenCapStyle cap = Qt::RoundCap) {
  QPainterPathStroker stroker;
  stroker.setWidth(width);
  stroker.setCapStyle(cap);
  stroker.setJoinStyle(Qt::RoundJoin);
  return stroker.createStroke(path).simplified();
}

QPainterPath line(QPointF from, QPointF to, double width) {
  QPainterPath path(from);
  path.lineTo(to);
  return stroked(path, width);
}

QPainterPath roundedRect(const QRectF& rect, double radius) {
  QPainterPath path;
  path.addRoundedRect(rect, radius, radius);
  return path;
}

QPainterPath circle(QPointF centre, double radius) {
  QPainterPath path;
  path.addEllipse(centre, radius, radius);
  return path;
}

QPainterPath checkmark() {
  // The tick is a short stroke down to its bottom, then a long one up to the right, 0.15 wide.
  QPainterPath path(QPointF(0.2, 0.53));
  path.lineTo(0.41, 0.74);
  path.lineTo(0.8, 0.3);
  return stroked(path, 0.15);
}

QPainterPath exclamationmark() {
  // The bar's round end reaches 0.66 and the dot starts at 0.71, so a gap of 0.05 separates them.
  return line({0.5, 0.18}, {0.5, 0.58}, 0.16).united(circle({0.5, 0.8}, 0.09));
}

QPainterPath triangleWithExclamation() {
  QPainterPath triangle(QPointF(0.5, 0.1));
  triangle.lineTo(0.92, 0.86);
  triangle.lineTo(0.08, 0.86);
  triangle.closeSubpath();
  // Rounded corners: the triangle grown by a round-joined stroke.
  const QPainterPath body = triangle.united(stroked(triangle, 0.1));
  const QPainterPath mark = line({0.5, 0.38}, {0.5, 0.6}, 0.1).united(circle({0.5, 0.74}, 0.06));
  return body.subtracted(mark);
}

QPainterPath lockFill() {
  QPainterPath shackle;
  shackle.moveTo(0.3, 0.48);
  shackle.lineTo(0.3, 0.33);
  // This draws a half circle of radius 0.2 from the left side, over the top, to the right, ending
  // at (0.7, 0.33).
  shackle.arcTo(QRectF(0.3, 0.13, 0.4, 0.4), 180, -180);
  shackle.lineTo(0.7, 0.48);
  const QPainterPath body = roundedRect({0.18, 0.44, 0.64, 0.48}, 0.08);
  // The shackle's legs reach down to 0.48, past the body's top at 0.44, so the two join.
  const QPainterPath keyhole = circle({0.5, 0.63}, 0.06).united(line({0.5, 0.64}, {0.5, 0.76}, 0.06));
  return stroked(shackle, 0.09).united(body).subtracted(keyhole);
}

QPainterPath keyboard() {
  QPainterPath frame = roundedRect({0.04, 0.22, 0.92, 0.56}, 0.1).subtracted(roundedRect({0.11, 0.29, 0.78, 0.42}, 0.05));
  for (int row = 0; row < 2; ++row) {
    for (int key = 0; key < 5; ++key) {
      // Two rows of five keys sit 0.135 apart. The fifth key starts at 0.18 + 4 × 0.135 = 0.72 and
      // ends at 0.8, inside the opening's right edge at 0.89.
      frame.addRoundedRect(QRectF(0.18 + key * 0.135, 0.35 + row * 0.11, 0.08, 0.07), 0.015, 0.015);
    }
  }
  frame.addRoundedRect(QRectF(0.3, 0.58, 0.4, 0.07), 0.015, 0.015);
  return frame.simplified();
}

QPainterPath waveform() {
  static constexpr double kHeights[] = {0.2, 0.46, 0.72, 0.36, 0.6, 0.3, 0.14};
  QPainterPath path;
  double x = 0.14;
  for (const double height : kHeights) {
    // Seven bars sit 0.12 apart, centred on y 0.5, so x runs from 0.14 to 0.86; each bar is as
    // long as its height entry.
    path = path.united(line({x, 0.5 - height / 2}, {x, 0.5 + height / 2}, 0.08));
    x += 0.12;
  }
  return path;
}

QPainterPath micSlashFill() {
  QPainterPath mic = roundedRect({0.36, 0.08, 0.28, 0.5}, 0.14);
  QPainterPath stand;
  stand.moveTo(0.24, 0.42);
  stand.arcTo(QRectF(0.24, 0.2, 0.52, 0.5), 180, 180);
  mic = mic.united(stroked(stand, 0.07))
            .united(line({0.5, 0.71}, {0.5, 0.86}, 0.07))
            .united(line({0.36, 0.88}, {0.64, 0.88}, 0.07));
  // The slash, with a gap cut around it so it reads over the filled body.
  const QPointF from(0.14, 0.1);
  const QPointF to(0.86, 0.92);
  // The 0.2-wide band cut out leaves (0.2 − 0.07) / 2 = 0.065 of clearance on each side of the
  // 0.07 slash drawn back in.
  return mic.subtracted(line(from, to, 0.2)).united(line(from, to, 0.07));
}

QPainterPath macwindow() {
  const QPainterPath outer = roundedRect({0.06, 0.14, 0.88, 0.72}, 0.1);
  const QPainterPath inner = roundedRect({0.13, 0.34, 0.74, 0.45}, 0.04);
  QPainterPath frame = outer.subtracted(inner);
  // The title bar's buttons, cut out of it.
  for (int i = 0; i < 3; ++i) frame = frame.subtracted(circle({0.2 + i * 0.1, 0.24}, 0.03));
  return frame;
}

QPainterPath handRaisedFill() {
  QPainterPath hand = roundedRect({0.26, 0.42, 0.5, 0.46}, 0.2);
  static constexpr double kFingers[][2] = {{0.3, 0.2}, {0.42, 0.1}, {0.54, 0.12}, {0.66, 0.22}};
  for (const auto& finger : kFingers) {
    // Each finger runs down from 0.05 below its listed top to 0.6, into the palm that starts at
    // 0.42; the bar after the loop is the thumb.
    hand = hand.united(line({finger[0] + 0.04, finger[1] + 0.05}, {finger[0] + 0.04, 0.6}, 0.1));
  }
  hand = hand.united(line({0.2, 0.5}, {0.32, 0.68}, 0.1));
  return hand;
}

// The outlined microphone of the onboarding row (SF Symbols' "mic").
QPainterPath mic() {
  const QPainterPath capsule = roundedRect({0.35, 0.06, 0.3, 0.54}, 0.15);
  QPainterPath body = capsule.subtracted(roundedRect({0.42, 0.13, 0.16, 0.4}, 0.08));
  QPainterPath stand;
  stand.moveTo(0.22, 0.42);
  stand.arcTo(QRectF(0.22, 0.16, 0.56, 0.58), 180, 180);
  return body.united(stroked(stand, 0.07))
      .united(line({0.5, 0.74}, {0.5, 0.88}, 0.07))
      .united(line({0.34, 0.9}, {0.66, 0.9}, 0.07));
}

// A person with open arms (SF Symbols' "accessibility"): head, arms, body and legs.
QPainterPath accessibility() {
  QPainterPath figure = circle({0.5, 0.13}, 0.09);
  QPainterPath arms(QPointF(0.14, 0.3));
  // The arms sag from their ends at y 0.3 to 0.35 in the middle, pulled down by the control point
  // at 0.4.
  arms.quadTo(QPointF(0.5, 0.4), QPointF(0.86, 0.3));
  figure = figure.united(stroked(arms, 0.09));
  QPainterPath legs(QPointF(0.3, 0.9));
  legs.lineTo(0.44, 0.58);
  legs.lineTo(0.44, 0.38);
  // moveTo starts the second leg as a separate subpath, so no stroke joins the two feet.
  legs.moveTo(0.7, 0.9);
  legs.lineTo(0.56, 0.58);
  legs.lineTo(0.56, 0.38);
  figure = figure.united(stroked(legs, 0.09)).united(roundedRect({0.4, 0.34, 0.2, 0.26}, 0.06));
  return figure;
}

using Builder = QPainterPath (*)();

Builder builderFor(QStringView name) {
  static const std::pair<QStringView, Builder> kSymbols[] = {
      {u"checkmark", checkmark},
      {u"exclamationmark", exclamationmark},
      {u"exclamationmark.triangle.fill", triangleWithExclamation},
      {u"lock.fill", lockFill},
      {u"keyboard", keyboard},
      {u"waveform", waveform},
      {u"mic.slash.fill", micSlashFill},
      {u"macwindow", macwindow},
      {u"hand.raised.fill", handRaisedFill},
      {u"mic", mic},
      {u"accessibility", accessibility},
  };
  for (const auto& [symbol, builder] : kSymbols) {
    if (symbol == name) return builder;
  }
  return nullptr;
}

}  // namespace

bool Symbols::has(QStringView name) { return builderFor(name) != nullptr; }

QPainterPath Symbols::path(QStringView name) {
  const Builder builder = builderFor(name);
  return builder ? builder() : QPainterPath();
}

bool Symbols::paint(QPainter& painter, QStringView name, const QRectF& box, const QColor& colour) {
  const QPainterPath unit = path(name);
  // An unknown name gives an empty path, which returns before anything is saved or drawn.
  if (unit.isEmpty()) return false;
  const double side = std::min(box.width(), box.height());
  // For example, a 40 × 20 box at the origin gives a 20 px side placed at (10, 0).
  const QPointF origin(box.center().x() - side / 2, box.center().y() - side / 2);
  const QTransform toBox = QTransform::fromTranslate(origin.x(), origin.y()).scale(side, side);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(toBox.map(unit), colour);
  painter.restore();
  return true;
}

QPixmap Symbols::icon(QStringView name, const QColor& colour, int px) {
  const double ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
  const int side = std::max(1, px);
  // The pixmap is made in physical pixels, then tagged with the ratio so it draws at px logical
  // pixels; at ratio 2, px 16 gives a 32 × 32 buffer.
  QPixmap pixmap(QSize(side, side) * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  paint(painter, name, QRectF(0, 0, side, side), colour);
  return pixmap;
}

}  // namespace quorvel
