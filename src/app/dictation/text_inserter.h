#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/support/task.h"
#include "platform/log/logger.h"
#include "shared/quorvel_config.h"

namespace quorvel {

class KeyState;
class KeystrokeSink;
class Pasteboard;
class Scheduler;

// What `TextInserter::insert` may ask of its caller while it works.
struct InsertOptions {
  // True while the same app and text field are in front; asked before typing starts and before
  // each piece. None: not checked.
  std::function<bool()> target = nullptr;
  // Seconds to wait for held Control, Option or Command to be let go.
  double modifierWait = 2;
  // While true during a wait, the wait's deadline moves on (a new recording is running).
  std::function<bool()> keepWaiting = nullptr;
  // Modifiers that may stay held while typing (the hotkey's own, during a new recording).
  std::function<std::uint64_t()> allowedHeld = nullptr;
};

// Puts text into the app in front: typed as keyboard input in pieces, or pasted through the
// clipboard, whose earlier contents come back 300 ms later unless someone changed it meanwhile.
// Control characters never reach the other app; nothing goes out while secure input holds the
// keyboard, while the target check fails, or while the user holds Control, Option or Command.
//
// One lives for the app's life and outlives every insert it runs; the caller runs one insert at
// a time. GUI thread only.
class TextInserter {
 public:
  struct Outcome {
    enum Kind { typed, pasted, secureInput, targetMismatch, modifiersHeld, empty };
    Kind kind;
    int chunks = 0;  // typed only
    friend bool operator==(const Outcome&, const Outcome&) = default;
  };

  // UTF-16 units per typed piece.
  static constexpr qsizetype maxChunkUTF16 = 20;

  // `secureInputEnabled`: whether another program holds secure keyboard input now. Every
  // collaborator must outlive the inserter.
  TextInserter(KeystrokeSink& sink, Pasteboard& pasteboard, KeyState& keys,
               std::function<bool()> secureInputEnabled, Scheduler& scheduler);

  Task<Outcome> insert(QString text, bool paste, InsertOptions options);

  // What the current or latest insert actually put in: grows piece by piece while typing, the
  // whole text after a paste.
  const QString& lastTyped() const { return lastTyped_; }
  double chunkGap() const { return chunkGap_; }
  void setChunkGap(double seconds) { chunkGap_ = seconds; }

  // The text without control characters (Cc), line and paragraph separators and unpaired
  // surrogates; nothing is put in their place.
  static QString sanitized(const QString& text);

  // Whether text for the app `frontApp` (a desktop-file ID) goes through the clipboard.
  static bool pastes(const QuorvelConfig& config, const std::optional<std::string>& frontApp);

 private:
  // Held modifiers that block the keys (ModifierFlags' Control, Option and Command only).
  std::uint64_t blockingModifiers(const std::function<std::uint64_t()>& allowedHeld) const;
  // False when the keys stayed held until the deadline or the task was cancelled.
  Task<bool> waitForModifiers(double wait, std::function<bool()> keepWaiting,
                              std::function<std::uint64_t()> allowedHeld);
  Task<Outcome> pasteText(QString text, InsertOptions options);

  KeystrokeSink& sink_;
  Pasteboard& pasteboard_;
  KeyState& keys_;
  std::function<bool()> secureInputEnabled_;
  Scheduler& scheduler_;
  Logger log_;
  double chunkGap_ = 0.003;
  QString lastTyped_;
};

}  // namespace quorvel
