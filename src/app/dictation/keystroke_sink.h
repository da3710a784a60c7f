#pragma once

#include <QString>
#include <optional>

#include "platform/base/status.h"

namespace quorvel {

// Where synthetic keyboard input goes: the app in front. GUI thread only.
class KeystrokeSink {
 public:
  // What went out of one piece: its first `units` UTF-16 units. Not ok when the rest did not;
  // `focusLeft` when that is because the keyboard focus left the window the text began in.
  struct Typed {
    qsizetype units = 0;
    Status status;
    bool focusLeft = false;
  };

  virtual ~KeystrokeSink() = default;
  // The pieces of `text` follow, all for the window focused now: a sink that lends itself keys
  // may lend all it needs now, and one that can tell windows apart types none of them into
  // another.
  virtual void beginTyping(const QString& text) { (void)text; }
  // Posts `text` as keyboard input (one short piece, already free of control characters). A
  // piece that went out only in part, with no error, goes on once `caughtUp`.
  virtual Typed type(const QString& text) = 0;
  // Whether the app in front has handled every key posted so far, so keys lent for them may
  // change, and nothing stops the next key: neither a key the user holds (Shift, for a sink that
  // types on its levels) nor a popup of our own that holds the keyboard. Never blocks.
  virtual bool caughtUp() { return true; }
  // What the app in front is known to have taken of the text since `beginTyping`, where the
  // field typed into reports it: its first `units`, and not ok once the rest may have gone
  // elsewhere (`focusLeft`) or cannot be told, so typing stops there. None where the sink cannot
  // tell: every key that went out counts. Final for the keys sent so far once `caughtUp`.
  virtual std::optional<Typed> taken() { return std::nullopt; }
  // The pieces of one text are all typed (or typing stopped): what the sink lent itself for
  // them goes back, at once. Nothing to do for a sink that keeps nothing between pieces.
  virtual void endTyping() {}
  // Posts the paste chord: Control+V, or Control+Shift+V for a terminal (where Control+V is a
  // character of its own).
  virtual Status paste(bool terminal) = 0;
};

}  // namespace quorvel
