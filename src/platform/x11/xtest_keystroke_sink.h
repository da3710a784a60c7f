#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/status.h"

namespace quorvel {

class ClientPing;
class X11Connection;

// Types text and posts the paste chord through XTest, into whichever window has the keyboard
// focus. Characters the keymap lacks are typed on spare keycodes remapped to their keysyms;
// they stay lent across the pieces of one text, so letters that come again cost no keymap
// change, and go back at `endTyping` (or when a piece needs their room, or at destruction), so
// the user's keymap is the same before and after. A lost X server is reconnected at the next call.
// GUI thread only. Every keymap change makes each client refetch the keymap, so before the
// keymap changes again `type` waits until the focused client answers a ping sent after the
// keys, or about 40 ms per change for a client that does not answer pings.
class XTestKeystrokeSink {
 public:
  // `display` empty means $DISPLAY.
  explicit XTestKeystrokeSink(std::string display = {});
  ~XTestKeystrokeSink();
  XTestKeystrokeSink(const XTestKeystrokeSink&) = delete;
  XTestKeystrokeSink& operator=(const XTestKeystrokeSink&) = delete;

  // Types `text` (UTF-16). Nothing is typed, and an error returned, when a character has no X
  // keysym (control characters, lone surrogates, non-characters) or the keymap lacks a letter
  // and has no spare keycode to lend; both are logged with the count only, never the text.
  Status type(std::u16string_view text);
  // Gives back every keycode lent since the last call, once the focused client has typed with
  // them. Logged when the server refuses; a server that went away took its keymap with it.
  Status endTyping();
  // Control_L + V.
  Status paste();

  // Told about every modifier event before it is posted (the hotkey monitor's filter).
  void setInjectionObserver(std::function<void(std::uint8_t xKeycode, bool press)> observer);
  // How long clients get to handle one keymap change notice (each refetches the keymap) before
  // the keymap may change again: the whole wait for a client that does not answer pings, the
  // most to wait for one that does.
  void setSettleMilliseconds(int ms) { settleMs_ = ms; }
  // Settles the focused client ended early by answering a ping.
  std::size_t answeredSettles() const { return answeredSettles_; }

 private:
  Status connect();
  // Waits until clients have handled the keymap changes (and keys) sent so far; `target` is
  // the focused client when it answers pings.
  void settle(std::optional<std::uint32_t> target);
  // Rewrites every lent keycode with its original row, at once.
  Status giveBack();

  std::string display_;
  std::unique_ptr<X11Connection> connection_;
  std::function<void(std::uint8_t, bool)> observer_;
  int settleMs_ = 40;
  std::size_t pendingMapChanges_ = 0;
  std::unique_ptr<ClientPing> ping_;
  std::optional<std::uint32_t> lastTarget_;
  std::map<std::uint8_t, std::vector<std::uint32_t>> borrowed_;  // lent keycode -> its original row
  std::map<std::uint8_t, std::uint32_t> lent_;                   // lent keycode -> the keysym it types
  std::size_t answeredSettles_ = 0;
};

}  // namespace quorvel
