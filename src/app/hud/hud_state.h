#pragma once

#include <QString>

#include <optional>

namespace quorvel {

// What the pill shows. Two states are equal when they are the same case; messages also compare
// their symbol, text and detail.
struct HUDState {
  enum class Kind { hidden, recording, transcribing, message };

  Kind kind = Kind::hidden;
  QString symbol;  // a Symbols name; messages only
  QString text;
  std::optional<QString> detail;

  static HUDState hidden() { return {}; }
  static HUDState recording() { return {Kind::recording, {}, {}, {}}; }
  static HUDState transcribing() { return {Kind::transcribing, {}, {}, {}}; }
  static HUDState message(QString symbol, QString text, std::optional<QString> detail) {
    return {Kind::message, std::move(symbol), std::move(text), std::move(detail)};
  }

  // A present but empty detail still makes two lines, but not the taller pill.
  bool hasDetailText() const { return kind == Kind::message && detail && !detail->isEmpty(); }

  friend bool operator==(const HUDState&, const HUDState&) = default;
};

}  // namespace quorvel
