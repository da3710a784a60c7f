/*
 * Presents the X CLIPBOARD selection as a list of at most one pasteboard item.
 */
#include "app/shell/system_pasteboard.h"

namespace quorvel {

std::vector<PasteboardItem> SystemPasteboard::read() {
  auto content = clipboard_.read();
  // A failed read and an empty clipboard both read as no items.
  if (!content.isOk() || content->empty()) return {};
  return {PasteboardItem{std::move(content).value()}};
}

void SystemPasteboard::write(const std::vector<PasteboardItem>& items) {
  // An empty list writes an empty ClipboardContent.
  clipboard_.write(items.empty() ? ClipboardContent{} : items.front().entries);
}

}  // namespace quorvel
