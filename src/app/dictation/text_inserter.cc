#include "app/dictation/text_inserter.h"

#include <algorithm>
#include <cstring>

#include "app/dictation/key_state.h"
#include "app/dictation/keystroke_sink.h"
#include "app/dictation/log_categories.h"
#include "platform/base/modifier_keys.h"
#include "app/dictation/pasteboard.h"
#include "app/dictation/text_chunker.h"
#include "app/support/scheduler.h"

namespace quorvel {
namespace {

constexpr double kModifierPoll = 0.020;
constexpr double kCatchUpPoll = 0.001;
constexpr double kRestoreDelay = 0.300;
// A busy app may take the clipboard late: putting the old one back first would paste that.
constexpr double kTakeLimit = 2.0;
constexpr double kTakePoll = 0.020;

bool dropped(char32_t scalar) {
  const auto category = QChar::category(scalar);
  return category == QChar::Other_Control || category == QChar::Separator_Line ||
         category == QChar::Separator_Paragraph;
}

// Putting a secret back would defeat its owner's timed clearing.
bool secret(const std::vector<PasteboardItem>& items) {
  return std::any_of(items.begin(), items.end(), [](const PasteboardItem& item) { return item.secret(); });
}

void wipe(std::vector<PasteboardItem>& items) {
  for (auto& item : items) {
    for (auto& [type, data] : item.entries) {
      if (!data.isEmpty()) explicit_bzero(data.data(), static_cast<std::size_t>(data.size()));
    }
  }
  items.clear();
}

}  // namespace

// One insert's hold on the inserter, living in the insert's frame. However the frame ends
// (returned, or destroyed unrun by a scheduler that goes), or when the inserter goes first,
// `end` runs once.
struct TextInserter::Run {
  explicit Run(TextInserter& owner) : inserter(&owner) { owner.runs_.push_back(this); }
  ~Run() { end(); }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  void end() {
    if (!inserter) return;
    if (typing) inserter->sink_.endTyping();
    wipe(saved);
    std::erase(inserter->runs_, this);
    inserter = nullptr;
  }
  // The inserter is gone: the work must return without touching it.
  bool over() const { return inserter == nullptr; }

  TextInserter* inserter;
  bool typing = false;                // the sink may hold lent keys for this text
  std::vector<PasteboardItem> saved;  // the clipboard as it was before a paste
};

TextInserter::TextInserter(KeystrokeSink& sink, Pasteboard& pasteboard, KeyState& keys,
                           std::function<bool()> secureInputEnabled, Scheduler& scheduler)
    : sink_(sink),
      pasteboard_(pasteboard),
      keys_(keys),
      secureInputEnabled_(std::move(secureInputEnabled)),
      scheduler_(scheduler),
      log_(kLogInsert) {}

TextInserter::~TextInserter() {
  while (!runs_.empty()) runs_.back()->end();
}

QString TextInserter::sanitized(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size();) {
    const QChar unit = text[i];
    if (unit.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      if (!dropped(QChar::surrogateToUcs4(unit, text[i + 1]))) out.append(text.mid(i, 2));
      i += 2;
      continue;
    }
    if (!unit.isSurrogate() && !dropped(unit.unicode())) out.append(unit);
    ++i;
  }
  return out;
}

bool TextInserter::pastes(const QuorvelConfig& config, const std::optional<std::string>& frontApp) {
  if (config.insertMode == QuorvelConfig::InsertMode::paste) return true;
  return frontApp && std::find(config.pasteModeApps.begin(), config.pasteModeApps.end(),
                               *frontApp) != config.pasteModeApps.end();
}

std::uint64_t TextInserter::blockingModifiers() const {
  constexpr std::uint64_t counted = ModifierFlags::control | ModifierFlags::option | ModifierFlags::command;
  return keys_.modifierFlags() & counted;
}

Task<bool> TextInserter::waitForModifiers(const Run& run, double wait, std::function<bool()> keepWaiting) {
  Scheduler& scheduler = scheduler_;
  double deadline = scheduler.now() + wait;
  for (;;) {
    if (blockingModifiers() == 0) co_return true;
    if (keepWaiting && keepWaiting()) deadline = scheduler.now() + wait;
    if (!(scheduler.now() < deadline)) co_return false;
    // Awaited on its own line: GCC 12 miscompiles a co_await inside || or ?:.
    const bool cancelled = co_await taskCancelled();
    if (cancelled) co_return false;
    co_await sleepFor(scheduler, kModifierPoll);
    if (run.over()) co_return false;
  }
}

Task<TextInserter::Outcome> TextInserter::insert(QString text, bool paste, InsertOptions options) {
  lastTyped_.clear();
  lastKeySent_.reset();
  const QString clean = sanitized(text);
  if (clean.isEmpty()) co_return Outcome{Outcome::empty};
  if (secureInputEnabled_()) {
    log_.info("secure input is on: not typing");
    co_return Outcome{Outcome::secureInput};
  }
  if (options.target && !options.target()) co_return Outcome{Outcome::targetMismatch};
  if (paste) co_return co_await pasteText(clean, std::move(options));

  // However typing ends (a closed gate, cancellation, the frame destroyed), the sink hears it.
  Run run(*this);
  run.typing = true;
  sink_.beginTyping(clean);
  const auto stopped = std::move(options.stopped);
  Outcome outcome = co_await typeChunks(run, TextChunker::chunks(clean, maxChunkUTF16), std::move(options));
  if (outcome.kind != Outcome::typed && !run.over()) {
    // What the field reports taking trails the keys: the count is known only once it caught up.
    if (sink_.taken()) co_await catchUp(run);
    if (!run.over()) outcome = takenSoFar(outcome);
    if (stopped && !run.over()) stopped(outcome);
  }
  // The keys the sink lent go back only once the app in front has typed with them.
  if (!run.over()) co_await catchUp(run);
  // A text the field typed into reports counts as typed only once it has shown all of it.
  if (!run.over()) outcome = takenSoFar(outcome);
  co_return outcome;
}

TextInserter::Outcome TextInserter::takenSoFar(Outcome outcome) {
  const auto taken = sink_.taken();
  if (!taken) return outcome;
  // What went out is a prefix of the text, and so is what the field took of it.
  lastTyped_.truncate(std::clamp<qsizetype>(taken->units, 0, lastTyped_.size()));
  if (taken->status.isOk() || outcome.kind != Outcome::typed) return outcome;
  if (taken->focusLeft) return Outcome{Outcome::targetMismatch};
  return Outcome{Outcome::failed, 0, taken->status.message()};
}

Task<TextInserter::Outcome> TextInserter::typeChunks(const Run& run, QStringList chunks, InsertOptions options) {
  Scheduler& scheduler = scheduler_;
  if (co_await taskCancelled()) co_return Outcome{Outcome::targetMismatch};
  for (qsizetype i = 0; i < chunks.size(); ++i) {
    const bool clear = co_await waitForModifiers(run, options.modifierWait, options.keepWaiting);
    if (run.over()) co_return Outcome{Outcome::targetMismatch};
    if (!clear) co_return Outcome{Outcome::modifiersHeld};
    if (options.target && !options.target()) co_return Outcome{Outcome::targetMismatch};
    if (secureInputEnabled_()) co_return Outcome{Outcome::secureInput};
    const QString& chunk = chunks[i];
    for (qsizetype done = 0;;) {
      const KeystrokeSink::Typed sent = sink_.type(chunk.mid(done));
      const qsizetype units = std::clamp<qsizetype>(sent.units, 0, chunk.size() - done);
      lastTyped_ += chunk.mid(done, units);
      if (units > 0) lastKeySent_ = scheduler.now();
      done += units;
      if (sent.focusLeft) co_return Outcome{Outcome::targetMismatch};
      if (!sent.status.isOk()) co_return Outcome{Outcome::failed, 0, sent.status.message()};
      if (done == chunk.size()) break;
      co_await catchUp(run);
      if (run.over()) co_return Outcome{Outcome::targetMismatch};
    }
    if (i + 1 == chunks.size()) break;
    co_await sleepFor(scheduler, chunkGap_);
    if (run.over()) co_return Outcome{Outcome::targetMismatch};
    if (co_await taskCancelled()) co_return Outcome{Outcome::targetMismatch};
  }
  co_return Outcome{Outcome::typed, static_cast<int>(chunks.size())};
}

Task<> TextInserter::catchUp(const Run& run) {
  Scheduler& scheduler = scheduler_;
  for (;;) {
    if (sink_.caughtUp()) co_return;
    co_await sleepThrough(scheduler, kCatchUpPoll);
    if (run.over()) co_return;
  }
}

Task<TextInserter::Outcome> TextInserter::pasteText(QString text, InsertOptions options) {
  Run run(*this);
  Scheduler& scheduler = scheduler_;
  const bool clear = co_await waitForModifiers(run, options.modifierWait, options.keepWaiting);
  if (run.over()) co_return Outcome{Outcome::targetMismatch};
  if (!clear) co_return Outcome{Outcome::modifiersHeld};
  // A popup of ours holding the keyboard would take the chord.
  co_await catchUp(run);
  if (run.over()) co_return Outcome{Outcome::targetMismatch};
  // The wait may have been long: a password prompt that grabbed the keyboard meanwhile would
  // receive the paste.
  if (secureInputEnabled_()) co_return Outcome{Outcome::secureInput};
  if (options.target && !options.target()) co_return Outcome{Outcome::targetMismatch};

  run.saved = pasteboard_.read();
  // The clipboard's owner may answer slowly, and the focus may move meanwhile: the chord goes
  // only to the field the text is for.
  if (options.target && !options.target()) co_return Outcome{Outcome::targetMismatch};
  pasteboard_.write({PasteboardItem::secretText(text, PasteboardItem::Lifetime::transient)});
  const std::int64_t written = pasteboard_.changeCount();
  const std::int64_t handedOut = pasteboard_.handedOut();
  const Status posted = sink_.paste(options.terminal);
  if (posted.isOk()) {
    lastTyped_ = text;
    lastKeySent_ = scheduler.now();
    // Not cut short by cancellation: the app in front may not have read the clipboard yet.
    co_await sleepThrough(scheduler, kRestoreDelay);
    if (run.over()) co_return Outcome{Outcome::pasted};
    for (double waited = kRestoreDelay; pasteboard_.handedOut() == handedOut && waited < kTakeLimit;
         waited += kTakePoll) {
      co_await sleepThrough(scheduler, kTakePoll);
      if (run.over()) co_return Outcome{Outcome::pasted};
    }
  }
  const bool taken = pasteboard_.handedOut() != handedOut;
  if (!taken) lastTyped_.clear();
  if (pasteboard_.changeCount() == written) {
    pasteboard_.write(secret(run.saved) ? std::vector<PasteboardItem>{} : run.saved);
  }
  if (!posted.isOk()) co_return Outcome{Outcome::failed, 0, posted.message()};
  if (!taken) co_return Outcome{Outcome::failed, 0, "the app in front took nothing from the clipboard"};
  co_return Outcome{Outcome::pasted};
}

}  // namespace quorvel
