#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <utility>
#include <vector>

namespace quorvel {

// One item of the clipboard: its (type, data) pairs in order.
struct PasteboardItem {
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
};

}  // namespace quorvel
