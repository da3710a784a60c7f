#include "app/design/themed_label.h"

#include "app/design/follow_appearance.h"

namespace quorvel {

ThemedLabel::ThemedLabel(const QString& text, const QFont& font, const DynamicColor& colour, bool wraps,
                         QWidget* parent)
    : QLabel(parent), colour_(colour) {
  setTextFormat(Qt::PlainText);
  setText(text);
  setFont(font);
  // Wrapping, the label's height follows its width (QLabel's own policy says so): layouts give
  // it every line it needs at the width it gets, and no more. A policy set over it would drop
  // that, and the layouts would size it by a guess: cut off, or padded with spare height.
  setWordWrap(wraps);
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
