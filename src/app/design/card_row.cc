/*
 * Lays out a card row: a text column takes all spare width, then comes a spacer of at least 8 px,
 * then the trailing widget centred vertically.
 */
#include "app/design/card_row.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/design/fonts.h"
#include "app/design/palette.h"
#include "app/design/themed_label.h"
#include "app/support/localizer.h"

namespace quorvel {

CardRow::CardRow(const char* title, const char* detail, std::optional<QString> detailVerbatim, QWidget* trailing,
                 QWidget* parent)
    : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 11, 16, 11);
  row->setSpacing(12);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  // Only the title and detail go through Localizer::tr; the verbatim text is used exactly as
  // passed.
  auto* titleLabel = new ThemedLabel(Localizer::tr(title), Fonts::system(13), Palette::text(), true);
  titleLabel->setObjectName(QStringLiteral("title"));
  texts->addWidget(titleLabel);
  // With no detail there is no label, and detailLabel() returns null; the same holds for verbatim.
  if (detail) {
    detail_ = new ThemedLabel(Localizer::tr(detail), Fonts::system(12), Palette::text3(), true);
    detail_->setObjectName(QStringLiteral("detail"));
    texts->addWidget(detail_);
  }
  if (detailVerbatim) {
    verbatim_ = new ThemedLabel(*detailVerbatim, Fonts::system(12), Palette::text3(), true);
    verbatim_->setObjectName(QStringLiteral("detailVerbatim"));
    texts->addWidget(verbatim_);
  }
  // Stretch 1 gives the texts the spare width, which pushes the trailing widget to the far edge.
  row->addLayout(texts, 1);
  row->addSpacerItem(new QSpacerItem(8, 0, QSizePolicy::Minimum, QSizePolicy::Minimum));
  // A null trailing widget leaves the row as texts and spacer only.
  if (trailing) row->addWidget(trailing, 0, Qt::AlignVCenter);
}

}  // namespace quorvel
