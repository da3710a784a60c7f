#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <utility>
#include <vector>

namespace quorvel {

// One item of the clipboard: its (type, data) pairs in order.
struct PasteboardItem {
  // How long a secret text is meant to stay on the clipboard.
  enum class Lifetime {
    lasting,    // a copy the user asked for
    transient,  // a paste's, put back once the app in front has read it
  };

  // `text` as plain UTF-8 with the markers that ask clipboard managers not to record it.
  static PasteboardItem secretText(const QString& text, Lifetime lifetime);
  // Marked by a password manager or as concealed: whoever put it there clears it on a timer.
  bool secret() const;

  std::vector<std::pair<QString, QByteArray>> entries;
  friend bool operator==(const PasteboardItem&, const PasteboardItem&) = default;
};

// The system clipboard. GUI thread only.
class Pasteboard {
 public:
  virtual ~Pasteboard() = default;
  // Every item with the pairs whose data could be read; empty when the clipboard is empty.
  virtual std::vector<PasteboardItem> read() = 0;
  // Clears the clipboard, then writes `items` (none: it stays empty).
  virtual void write(const std::vector<PasteboardItem>& items) = 0;
  // Moves on with every change of the clipboard, ours and others'.
  virtual std::int64_t changeCount() const = 0;
  // Moves on each time another app takes what we wrote (a paste reads it; so may a clipboard
  // manager).
  virtual std::int64_t handedOut() const = 0;
};

}  // namespace quorvel
