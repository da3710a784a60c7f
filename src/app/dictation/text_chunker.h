#pragma once

#include <QString>
#include <QStringList>

namespace quorvel {

// Splits text for typing into pieces of at most `maxUTF16` UTF-16 units without splitting a
// user-perceived character (grapheme cluster). A single character longer than the limit is a
// piece of its own. An empty text gives no pieces.
struct TextChunker {
  TextChunker() = delete;
  static QStringList chunks(const QString& text, qsizetype maxUTF16);
};

}  // namespace quorvel
