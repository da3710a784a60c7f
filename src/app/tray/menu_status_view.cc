/*
 * Draws one status menu row: a filled dot, then the title in the widget's font, both vertically
 * centred. sizeHint and paintEvent use the same spacing constants, so the measured width matches
 * where the text is painted.
 */
#include "app/tray/menu_status_view.h"

#include <QPainter>

#include <algorithm>

#include "app/design/fonts.h"
#include "app/design/palette.h"

namespace quorvel {

MenuStatusView::MenuStatusView(QColor dot, QString title, QWidget* parent)
    : QWidget(parent), dot_(std::move(dot)), title_(std::move(title)) {
  setObjectName(QStringLiteral("menuStatus"));
  setFont(Fonts::system(13, QFont::Medium));
  setAccessibleName(title_);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize MenuStatusView::sizeHint() const {
  const QFontMetrics metrics(font());
  // Width is 45 px of fixed spacing (14 + 8 + 7 + 16) plus the title's advance; height is the
  // taller of dot and line, plus 4 px above and below.
  return {kLeading + kDot + kSpacing + metrics.horizontalAdvance(title_) + kTrailing,
          std::max(kDot, metrics.height()) + 2 * kVertical};
}

void MenuStatusView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(dot_);
  // Centring example: a 24 px tall row puts the dot's top at y = 8.
  painter.drawEllipse(QRectF(kLeading, (height() - kDot) / 2.0, kDot, kDot));
  painter.setPen(Palette::text().current());
  painter.setFont(font());
  // Text starts 29 px in and stops 16 px before the right edge.
  const QRect words = rect().adjusted(kLeading + kDot + kSpacing, 0, -kTrailing, 0);
  painter.drawText(words, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title_);
}

}  // namespace quorvel
