#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/support/task.h"
#include "platform/log/logger.h"
#include "shared/quorvel_config.h"

namespace quorvel {

class KeyState;
class KeystrokeSink;
class Pasteboard;
class Scheduler;

// How an insert ended.
struct InsertOutcome {
  enum Kind { typed, pasted, secureInput, targetMismatch, modifiersHeld, empty, failed };
  InsertOutcome(Kind kind, int chunks = 0, std::string error = {}) : kind(kind), chunks(chunks), error(std::move(error)) {}
  Kind kind;
  int chunks = 0;     // typed only
  std::string error;  // failed only: why the sink could not type or paste (never the text)
  friend bool operator==(const InsertOutcome&, const InsertOutcome&) = default;
};

// What `TextInserter::insert` may ask of its caller while it works.
struct InsertOptions {
  // True while the same app and text field are in front; asked before typing starts and before
  // each piece. None: not checked.
  std::function<bool()> target = nullptr;
  // Seconds to wait for held Control, Option or Command to be let go.
  double modifierWait = 2;
  // While true during a wait, the wait's deadline moves on (a new recording is running).
  std::function<bool()> keepWaiting = nullptr;
  // The app in front is a terminal: it pastes with its own chord.
  bool terminal = false;
  // Typing that stops short of the end says so here at once, with the insert's outcome: the
  // insert itself ends only once the app in front has worked through the keys already sent,
  // which may take seconds. Where the sink learns what the field took, the stop is told once
  // the field has reported the keys sent, so `lastTyped` counts what it took.
  std::function<void(const InsertOutcome&)> stopped = nullptr;
};

// Puts text into the app in front: typed as keyboard input in pieces, or pasted through the
// clipboard, whose earlier contents come back 300 ms later (later still, up to 2 s, until the
// app has taken the paste) unless someone changed it meanwhile; a paste the app never takes
// fails.
// Control characters never reach the other app; nothing goes out while secure input holds the
// keyboard, while the target check fails, or while the user holds Control, Option or Command.
//
// The caller runs one insert at a time. An insert still suspended when the inserter goes (the
// app quitting mid-text) is ended there: the sink gives back what it lent, saved clipboard
// bytes are wiped, and the suspended work touches nothing of the inserter's again. GUI thread
// only.
class TextInserter {
 public:
  using Outcome = InsertOutcome;

  // UTF-16 units per typed piece.
  static constexpr qsizetype maxChunkUTF16 = 20;

  // `secureInputEnabled`: whether another program holds secure keyboard input now. Every
  // collaborator must outlive the inserter.
  TextInserter(KeystrokeSink& sink, Pasteboard& pasteboard, KeyState& keys,
               std::function<bool()> secureInputEnabled, Scheduler& scheduler);
  ~TextInserter();
  TextInserter(const TextInserter&) = delete;
  TextInserter& operator=(const TextInserter&) = delete;

  Task<Outcome> insert(QString text, bool paste, InsertOptions options);

  // What the current or latest insert actually put in: grows piece by piece while typing, the
  // whole text after a paste.
  const QString& lastTyped() const { return lastTyped_; }
  // When (on the scheduler's clock) the current or latest insert sent its last key: the last
  // piece typed, or the paste chord. None while it has sent none.
  std::optional<double> lastKeySent() const { return lastKeySent_; }
  double chunkGap() const { return chunkGap_; }
  void setChunkGap(double seconds) { chunkGap_ = seconds; }

  // The text without control characters (Cc), line and paragraph separators and unpaired
  // surrogates; nothing is put in their place.
  static QString sanitized(const QString& text);

  // Whether text for the app `frontApp` (a desktop-file ID) goes through the clipboard.
  static bool pastes(const QuorvelConfig& config, const std::optional<std::string>& frontApp);

 private:
  // Held modifiers that block the keys (ModifierFlags' Control, Option and Command only): the
  // sink's keys would turn into shortcuts under any of them.
  std::uint64_t blockingModifiers() const;
  struct Run;
  // False when the keys stayed held until the deadline, the task was cancelled or `run` ended.
  Task<bool> waitForModifiers(const Run& run, double wait, std::function<bool()> keepWaiting);
  Task<Outcome> typeChunks(const Run& run, QStringList chunks, InsertOptions options);
  // `outcome`, as far as the sink knows what the app in front took: `lastTyped_` cut to it, and
  // a typed text stopped where the rest did not reach the field.
  Outcome takenSoFar(Outcome outcome);
  // Until the sink says the app in front has handled the keys so far (the sink bounds the wait).
  Task<> catchUp(const Run& run);
  Task<Outcome> pasteText(QString text, InsertOptions options);

  KeystrokeSink& sink_;
  Pasteboard& pasteboard_;
  KeyState& keys_;
  std::function<bool()> secureInputEnabled_;
  Scheduler& scheduler_;
  Logger log_;
  double chunkGap_ = 0.003;
  QString lastTyped_;
  std::optional<double> lastKeySent_;
  std::vector<Run*> runs_;  // inserts in progress, each owned by its suspended work
};

}  // namespace quorvel
