#pragma once

#include <QWidget>

#include "app/design/status_glyph.h"

namespace quorvel {

// A status line: the kind's glyph (14 unless given) and the text as given (13 px, wrapping) in
// the kind's colour. One element for accessibility, named by the text.
class StatusValue : public QWidget {
  Q_OBJECT

 public:
  StatusValue(StatusGlyph::Kind kind, const QString& text, QWidget* parent = nullptr, int glyphSize = 14);
};

}  // namespace quorvel
