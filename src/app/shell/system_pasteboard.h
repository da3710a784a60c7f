#pragma once

#include "app/dictation/pasteboard.h"
#include "platform/x11/x11_clipboard.h"

namespace quorvel {

class X11Connection;

// The CLIPBOARD selection of $DISPLAY as one pasteboard item. GUI thread only.
class SystemPasteboard final : public Pasteboard {
 public:
  explicit SystemPasteboard(X11Connection& connection) : clipboard_(&connection) {}
  // An owner that does not answer reads as empty (the clipboard logs it).
  std::vector<PasteboardItem> read() override;
  // X holds one item per selection: the first is written.
  void write(const std::vector<PasteboardItem>& items) override;
  std::int64_t changeCount() const override { return clipboard_.changeCount(); }

 private:
  X11Clipboard clipboard_;
};

}  // namespace quorvel
