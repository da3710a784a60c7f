/*
 * Lays out a framed notice: a glyph column held at the top by a stretch, beside a text column with
 * the label, an optional action aligned left, and a stretch. paintEvent fills a rounded rectangle
 * at the card radius and strokes its border in the kind's colour at half opacity. The appearance
 * subscription repaints it on change.
 */
#include "app/design/notice_banner.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/design/card.h"
#include "app/design/fonts.h"
#include "app/design/follow_appearance.h"
#include "app/design/palette.h"
#include "app/design/themed_label.h"

namespace quorvel {

NoticeBanner::NoticeBanner(StatusGlyph::Kind kind, const QString& text, QWidget* action, QWidget* parent)
    : QWidget(parent), kind_(kind) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 14, 14, 14);
  row->setSpacing(10);

  auto* glyphColumn = new QVBoxLayout;
  glyphColumn->setContentsMargins(0, 1, 0, 0);
  glyphColumn->addWidget(new StatusGlyph(kind, 16));
  glyphColumn->addStretch();
  row->addLayout(glyphColumn);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(8);
  auto* label = new ThemedLabel(text, Fonts::system(13), Palette::text(), true);
  label->setObjectName(QStringLiteral("text"));
  // A page may give the banner more height than its text takes: the text stays by its glyph.
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  texts->addWidget(label);
  if (action) texts->addWidget(action, 0, Qt::AlignLeft);
  // The trailing stretch soaks up extra height, keeping the label and action at the top.
  texts->addStretch();
  row->addLayout(texts, 1);

  appearance_ = followAppearance([this] { update(); });
}

void NoticeBanner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath fill;
  fill.addRoundedRect(QRectF(rect()), Card::kRadius, Card::kRadius);
  painter.fillPath(fill, Palette::surface().current());
  // The border colour is resolved on each paint, so it follows the appearance; alpha 0.5 applies
  // to the resolved colour.
  QColor border = StatusGlyph::colour(kind_).current();
  border.setAlphaF(0.5);
  painter.setPen(QPen(border, 1));
  // The half-pixel inset keeps the 1 px stroke inside the fill's edge. The radius shrinks by the
  // same half pixel, so the stroke follows the fill's curve.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), Card::kRadius - 0.5, Card::kRadius - 0.5);
}

}  // namespace quorvel
