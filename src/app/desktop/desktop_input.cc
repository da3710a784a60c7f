/*
 * Maps the X clipboard's single content to the Pasteboard's item list and back, with one item at
 * most.
 */
#include "app/desktop/desktop_input.h"

namespace quorvel {

std::vector<PasteboardItem> DesktopInput::read() {
  auto content = clipboard_.read();
  if (!content.isOk() || content->empty()) return {};
  return {PasteboardItem{std::move(content).value()}};
}

void DesktopInput::write(const std::vector<PasteboardItem>& items) {
  // Writing no items writes empty content, and only the first item's entries are written; any
  // further items are dropped.
  clipboard_.write(items.empty() ? ClipboardContent{} : items.front().entries);
}

}  // namespace quorvel
