#pragma once

#include <cstdint>
#include <functional>

#include "app/dictation/keystroke_sink.h"
#include "platform/x11/xtest_keystroke_sink.h"

namespace quorvel {

class X11Connection;

// Typing into the app in front through XTest on $DISPLAY. A piece the sink refuses (a character
// without a keysym, no spare keycode, the X server gone) is logged there and reported. GUI
// thread only.
class SystemKeystrokeSink final : public KeystrokeSink {
 public:
  // `injected` hears every modifier event before it is posted, so the hotkey monitor can tell
  // our own Control from the user's.
  SystemKeystrokeSink(X11Connection& connection, std::function<void(std::uint8_t xKeycode, bool press)> injected);

  void beginTyping(const QString& text) override;
  Typed type(const QString& text) override;
  bool caughtUp() override { return sink_.caughtUp(); }
  void endTyping() override;
  Status paste(bool terminal) override;
  // XTest presses keys as they are, so any held modifier would turn letters into shortcuts.
  std::uint64_t neutralisedModifiers() const override { return 0; }

 private:
  XTestKeystrokeSink sink_;
};

}  // namespace quorvel
