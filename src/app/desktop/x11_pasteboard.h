#pragma once

#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/dictation/pasteboard.h"
#include "platform/x11/x11_clipboard.h"

namespace quorvel {

class X11Session;

// The CLIPBOARD selection as one item (X holds one per selection), through Qt's clipboard. An
// owner that does not answer reads as empty (the clipboard logs it).
class X11Pasteboard final : public Pasteboard {
 public:
  // `session` (null: Qt's clipboard is not on X, and nobody is known to take what we write)
  // must outlive the object.
  explicit X11Pasteboard(X11Session* session);
  ~X11Pasteboard() override;

  std::vector<PasteboardItem> read() override;
  void write(const std::vector<PasteboardItem>& items) override;
  std::int64_t changeCount() const override { return clipboard_.changeCount(); }
  // Takes of what was written last by the app whose window had the focus then, so a paste
  // counts as landed only when the app it went to read it (not a clipboard manager).
  std::int64_t handedOut() const override { return clipboard_.handedOutTo(offerFor_); }

  // Lends what was written last to PRIMARY too, for a terminal that pastes only PRIMARY, until
  // the next write, or until the clipboard changes hands.
  void lendToPrimary();

 private:
  // Gives PRIMARY back as it was before it was lent (cleared when it held a secret, or
  // nothing), unless someone selected something since.
  void returnPrimary();

  X11Session* session_;
  X11Clipboard clipboard_;
  ClipboardContent written_;                 // the clipboard as we last wrote it
  std::uint32_t offerFor_ = 0;               // the focused window as we last wrote it
  std::optional<ClipboardContent> primary_;  // PRIMARY as it was, while lent
  std::unique_ptr<QObject> context_;         // scopes the clipboard subscription
};

}  // namespace quorvel
