#include "app/windows/status_value.h"

#include <QHBoxLayout>

#include "app/design/fonts.h"
#include "app/design/themed_label.h"

namespace quorvel {

StatusValue::StatusValue(StatusGlyph::Kind kind, const QString& text, QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  row->addWidget(new StatusGlyph(kind, 14), 0, Qt::AlignVCenter);
  auto* label = new ThemedLabel(text, Fonts::system(13), StatusGlyph::colour(kind), false);
  label->setObjectName(QStringLiteral("text"));
  row->addWidget(label, 0, Qt::AlignVCenter);
  row->addStretch();
  setAccessibleName(text);
}

}  // namespace quorvel
