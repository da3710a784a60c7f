#pragma once

#include <QString>
#include <cstdint>

namespace quorvel {

// Where synthetic keyboard input goes: the app in front. GUI thread only.
class KeystrokeSink {
 public:
  virtual ~KeystrokeSink() = default;
  // Posts `text` as keyboard input (one short piece, already free of control characters).
  virtual void type(const QString& text) = 0;
  // The pieces of one text are all typed (or typing stopped): what the sink lent itself for
  // them goes back. Nothing to do for a sink that keeps nothing between pieces.
  virtual void endTyping() {}
  // Posts the paste chord.
  virtual void paste() = 0;
  // The held modifiers (ModifierFlags) that typed text is immune to. Held modifiers outside it
  // would turn typed letters into shortcuts, so typing waits for them.
  virtual std::uint64_t neutralisedModifiers() const = 0;
};

}  // namespace quorvel
