#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>

class QDBusConnection;

namespace quorvel {

class TypingReceipt;

// The accessible object that has the keyboard focus, as the desktop accessibility bus (AT-SPI)
// tells it. The bus has no "which object is focused" query, so this listens to every app's
// focus events (asking the registry to have them sent) and keeps the last object that took the
// focus and has not given it up. Apps that expose no accessibility send none: for them there is
// no object. GUI thread only; events arrive on its loop.
class AtspiFocus {
 public:
  struct Element {
    std::string busName;  // the app's unique name on the accessibility bus
    std::string path;     // the object's path there
    pid_t pid = 0;        // the app's process, once the bus has said it; 0 before
    friend bool operator==(const Element&, const Element&) = default;
  };

  // Asks org.a11y.Bus on `session` for the accessibility bus (within `timeoutMs`) and starts
  // listening there; null when there is no such bus.
  static std::unique_ptr<AtspiFocus> connect(const QDBusConnection& session, int timeoutMs = 250);
  ~AtspiFocus();
  AtspiFocus(const AtspiFocus&) = delete;
  AtspiFocus& operator=(const AtspiFocus&) = delete;

  // True once the registry has taken the listener: from then on focus changes are reported.
  bool listening() const;
  std::optional<Element> focused() const;
  // A receipt for text about to be typed into `field`, told of every focus change and text
  // insertion from now on while the caller holds it; null until the registry has taken the
  // listener for insertions.
  std::shared_ptr<TypingReceipt> watchTyping(const Element& field);

 private:
  class Impl;
  explicit AtspiFocus(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvel
