#pragma once

#include <QString>
#include <memory>

class QMimeData;

namespace quorvel {

// Puts a transcript on the clipboard marked as secret, so that clipboard managers do not
// record it.
struct TranscriptClipboard {
  TranscriptClipboard() = delete;

  static void copy(const QString& text);
  // The one entry copy() writes: the text and both do-not-record markers.
  static std::unique_ptr<QMimeData> mimeData(const QString& text);
};

}  // namespace quorvel
