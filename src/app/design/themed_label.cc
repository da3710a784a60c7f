#include "app/design/themed_label.h"

#include "app/design/follow_appearance.h"

namespace quorvel {

ThemedLabel::ThemedLabel(const QString& text, const QFont& font, const DynamicColor& colour, bool wraps,
                         QWidget* parent)
    : QLabel(parent), colour_(colour) {
  setTextFormat(Qt::PlainText);
  setText(text);
  setFont(font);
  setWordWrap(wraps);
  if (wraps) {
    // Grows to every line it needs instead of being cut off.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
  }
  applyColour();
  appearance_ = followAppearance([this] { applyColour(); });
}

void ThemedLabel::setColour(const DynamicColor& colour) {
  colour_ = colour;
  applyColour();
}

void ThemedLabel::applyColour() {
  QPalette palette = this->palette();
  palette.setColor(QPalette::WindowText, colour_.current());
  palette.setColor(QPalette::Text, colour_.current());
  setPalette(palette);
}

}  // namespace quorvel
