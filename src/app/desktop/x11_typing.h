#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

#include "app/dictation/keystroke_sink.h"
#include "platform/x11/x11_focus_probe.h"

namespace quorvel {

class TypingReceipt;
class X11Connection;
class X11FrontApp;
class X11Pasteboard;
class X11Session;
class XTestKeystrokeSink;

// Typing and the paste chord through the session's XTest keys, into the window that has the
// focus (where the app in front reports no accessible field, clicks into the window and Tab
// keys since count as moving the focus inside it).
class X11Typing final : public KeystrokeSink {
 public:
  // `session`, `pasteboard` and `front` must outlive the object.
  X11Typing(X11Session& session, X11Pasteboard& pasteboard, const X11FrontApp& front);

  // A refused piece is logged by the sink (counts only, never the text). A text's pieces go
  // only to the window focused at `beginTyping`: each goes out once that window is seen to have
  // the focus still with no click into it or Tab key since, and the text stops at the first
  // piece after which it has not (no server grab: a stopped app must not hold up every other
  // client). While a menu of ours holds the keyboard, nothing is typed (`caughtUp` is false
  // until it closes). Into a field the app reports on the accessibility bus, the next piece
  // goes only once the field has shown the last one (`caughtUp` waits for it), and the text
  // stops where it did not.
  void beginTyping(const QString& text) override;
  Typed type(const QString& text) override;
  bool caughtUp() override;
  std::optional<Typed> taken() override;
  void endTyping() override;
  // xterm pastes neither CLIPBOARD chord: for it the clipboard's content is lent to PRIMARY too
  // and Shift+Insert goes out.
  Status paste(bool terminal) override;

 private:
  X11Session& session_;
  X11Pasteboard& pasteboard_;
  const X11FrontApp& front_;
  X11Connection& connection_;
  X11FocusProbe& focus_;
  XTestKeystrokeSink& sink_;
  // Where the current text's pieces go: the focus at its beginning (none: no text under way).
  std::optional<std::optional<FocusToken>> typingInto_;
  std::uint64_t typingMoves_ = 0;  // the session's focus moves at its beginning
  std::shared_ptr<TypingReceipt> receipt_;  // what its field reported taking, where it reports
};

}  // namespace quorvel
