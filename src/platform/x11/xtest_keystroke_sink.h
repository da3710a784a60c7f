#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/base/status.h"
#include "platform/x11/lent_keys_record.h"

namespace quorvel {

class ClientPing;
class X11Connection;

// Types text and posts the paste chord through XTest, into whichever window has the keyboard
// focus. A letter the layout types alone or with Shift is typed so; one it lacks is typed on a
// spare keycode remapped to it, two letters to a keycode (one with Shift). Every letter
// a text lacks is lent at once where there is room (`beginTyping`), they stay lent across the
// text's pieces and go back at `endTyping` (or at destruction), each in one keymap change, so
// the user's keymap is the same before and after and every client refetches it twice a text.
// While the user holds Shift, typing waits (`caughtUp`), as every key would type its other
// level. What is lent is recorded on the root window, so keys an instance died with go back at
// the next one's `start`. A lost X server is reconnected at the next call. GUI thread only;
// nothing blocks.
//
// A client turns a key into a letter with the keymap it holds when it handles the key, so a
// lent keycode is never given other keysyms (or given back) until the focused client has
// handled the keys typed with it (`caughtUp`): it answered a ping sent after them (or 5 s went
// by), or, for a client that does not answer pings, about 40 ms per keymap change (200 ms at
// least) went by. A piece that needs such a remap is typed up to there, and the caller types
// the rest once caught up.
class XTestKeystrokeSink {
 public:
  // `connection` must outlive the object.
  explicit XTestKeystrokeSink(X11Connection& connection);
  ~XTestKeystrokeSink();
  XTestKeystrokeSink(const XTestKeystrokeSink&) = delete;
  XTestKeystrokeSink& operator=(const XTestKeystrokeSink&) = delete;

  // What went out of a text: its first `units` UTF-16 units; not ok when the rest did not.
  struct Typed {
    std::size_t units = 0;
    Status status;
  };

  // Connects now and gives back what an earlier instance, gone from this X session, left lent
  // (logged when it cannot). Typing and pasting connect by themselves too.
  Status start();
  // Types `text` (UTF-16). Nothing is typed, and an error returned, when a character has no X
  // keysym (control characters, lone surrogates, non-characters) or the keymap lacks a letter
  // and has no spare keycode to lend; both are logged with the count only, never the text.
  // `mayPost`, when given, is asked last before the keys go out: false sends none of them.
  Typed type(std::u16string_view text, const std::function<bool()>& mayPost = nullptr);
  // The text whose pieces follow; its letters are lent ahead where spare keycodes allow.
  void beginTyping(std::u16string_view text);
  // Whether the focused client has handled every key typed so far, and Shift is not held.
  bool caughtUp();
  // Gives back every keycode lent since the last call, at once: the caller waits for
  // `caughtUp` first, unless typing is being cut off. Logged when the server refuses; a server
  // that went away took its keymap with it.
  Status endTyping();
  // The chords that paste: what most apps take, what terminals take for the CLIPBOARD, and
  // what xterm takes (for PRIMARY).
  enum class PasteChord { controlV, controlShiftV, shiftInsert };
  Status paste(PasteChord chord = PasteChord::controlV);

  // Told about every modifier event before it is posted (the hotkey monitor's filter).
  void setInjectionObserver(std::function<void(std::uint8_t xKeycode, bool press)> observer);
  // How long a client that does not answer pings gets to handle one keymap change notice (each
  // refetches the keymap) before the keymap may change again.
  void setSettleMilliseconds(int ms) { settleMs_ = ms; }
  // Waits that the focused client ended by answering a ping.
  std::size_t answeredSettles() const { return answeredSettles_; }

 private:
  Status connect();
  // Keys went out: from now until `caughtUp`, no lent keycode changes. `target` is the focused
  // client when it answers pings.
  void keysPosted(std::optional<std::uint32_t> target);
  // Rewrites every lent keycode with its original entry, in one request.
  Status giveBack();

  X11Connection& connection_;
  std::uint64_t generation_ = 0;  // the stream checked for XTEST and XKB, holding the lent keys
  std::function<void(std::uint8_t, bool)> observer_;
  int settleMs_ = 40;
  std::size_t pendingMapChanges_ = 0;  // keymap change notices since the last keys went out
  std::unique_ptr<ClientPing> ping_;
  bool pending_ = false;  // keys out that the focused client may not have handled yet
  bool pinged_ = false;   // the pending keys were followed by a ping
  std::chrono::steady_clock::time_point settledBy_;
  std::vector<std::uint32_t> text_;  // the current text's keysyms
  std::size_t at_ = 0;               // how many of them went out
  std::map<std::uint8_t, std::vector<std::uint8_t>> borrowed_;  // lent keycode -> its original XKB entry
  // lent keycode -> the keysyms it types alone and with Shift (none: the second level is free)
  std::map<std::uint8_t, std::array<std::uint32_t, 2>> lent_;
  LentKeysRecord lentRecord_;     // what is lent, for the next instance should this one die
  bool waitingForShift_ = false;  // the user's Shift stopped a piece
  std::size_t answeredSettles_ = 0;
};

}  // namespace quorvel
