#pragma once

#include <QString>

class QMimeData;

namespace quorvel {

// Puts a dictated text on the clipboard marked as secret, so that clipboard managers do not keep
// it in their history: text/plain beside "x-kde-passwordManagerHint" = "secret".
class SecretClipboard {
 public:
  SecretClipboard() = delete;

  static constexpr const char* hintFormat = "x-kde-passwordManagerHint";

  static void copy(const QString& text);
  // What copy() hands to the clipboard; the caller owns it.
  static QMimeData* mimeData(const QString& text);
};

}  // namespace quorvel
