#pragma once

#include <QString>

namespace quorvel {

// Speaks a short text to the user's screen reader at high priority.
class Announcer {
 public:
  virtual ~Announcer() = default;
  virtual void announce(const QString& text) = 0;
};

}  // namespace quorvel
