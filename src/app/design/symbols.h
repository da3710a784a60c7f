#pragma once

#include <QColor>
#include <QPixmap>
#include <QRectF>
#include <QStringView>

class QPainter;
class QPainterPath;

namespace quorvel {

// The symbol images the app shows, drawn by our own code so that no icon theme is needed. Names
// are the system symbol names the rest of the app uses ("lock.fill", "waveform", …). Each
// symbol is designed on a unit square and scaled to the box it is drawn in.
struct Symbols {
  Symbols() = delete;

  static bool has(QStringView name);
  // The symbol's outline in the unit square; empty for an unknown name.
  static QPainterPath path(QStringView name);
  // Fills the symbol, fitted into the largest square centred in `box`. Unknown names draw
  // nothing and return false.
  static bool paint(QPainter& painter, QStringView name, const QRectF& box, const QColor& colour);
  // A `px` × `px` pixmap (device-independent pixels, at the screen's pixel ratio) of the symbol
  // on a transparent ground; transparent throughout for an unknown name.
  static QPixmap icon(QStringView name, const QColor& colour, int px);
};

}  // namespace quorvel
