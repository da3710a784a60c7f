#pragma once

#include <QString>
#include <optional>

namespace quorvel {

// Follows, during a hands-free recording, how much of the engine's committed text has been
// typed, and yields only the new part; at the end, what is still missing of the final text.
// Texts are compared by Unicode scalar after `normalized`. Once the committed text stops
// extending what was typed, it stays stopped. A plain value; one per recording.
struct LiveText {
  struct Remainder {
    QString text;
    bool consistent;  // the final text extends what was typed
    friend bool operator==(const Remainder&, const Remainder&) = default;
  };

  // The new part of `committed` to type now; none when there is nothing new or it diverged.
  std::optional<QString> next(const QString& committed);
  Remainder remainder(const QString& text) const;

  // Without control characters and separators (as typed), then without leading whitespace.
  static QString normalized(const QString& text);
  // Which part of `piece` was really typed, given what was handed to the inserter (the piece,
  // maybe after a leading space) and what it reports as put in.
  static QString part(const QString& piece, const QString& inserted, const QString& handed);

  QString typed;  // the owner appends what was really typed
  bool stopped = false;
  bool diverged = false;

  friend bool operator==(const LiveText&, const LiveText&) = default;
};

}  // namespace quorvel
