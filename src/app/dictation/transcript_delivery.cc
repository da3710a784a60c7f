/*
 * Delivers a finished transcript. `deliver` first keeps the text as the last transcript, then
 * either finishes a live session by typing only what follows its typed beginning, or inserts the
 * whole text through the inserter. `insert` gathers the settings, the front app and the insert
 * options, and `settle` turns the inserter's outcome into a recording outcome: it warns the user
 * and hands the untyped rest to the menu through `untypedRest` and `offerRest`. A stop reported
 * early through the `stopped` callback is settled at once, and that result wins over the
 * inserter's final one.
 */
#include "app/dictation/transcript_delivery.h"

#include <utility>

#include "app/audio/audio_source.h"
#include "app/dictation/cues.h"
#include "app/dictation/dictation_feedback.h"
#include "app/dictation/front_app.h"
#include "app/dictation/live_session.h"
#include "app/dictation/log_categories.h"
#include "app/dictation/no_speech_notice.h"
#include "app/dictation/recording_copy.h"
#include "app/dictation/secure_input_classifier.h"
#include "app/dictation/secure_input_monitor.h"
#include "app/dictation/text_inserter.h"
#include "app/state/app_model.h"

namespace quorvel {
namespace {

using Copy = RecordingCopy;

// Seconds the inserter waits for held modifiers; the longer value applies when the recording's
// maximum length cut it off and the user may still be holding the hotkey.
constexpr double kModifierWait = 2;
constexpr double kModifierWaitAfterMaxLength = 120;

// Without leading and trailing blanks; line breaks count as text here.
QString trimmedBlanks(const QString& text) {
  // Only non-break whitespace counts as blank, so a rest of just "\n" still counts as text to
  // type.
  auto blank = [](QChar c) { return c.isSpace() && c != u'\n' && c != u'\r'; };
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  // Yields an empty string when every character is blank.
  return text.mid(begin, end - begin);
}

}  // namespace

// The microphone notices take ownership of the wall clock.
TranscriptDelivery::TranscriptDelivery(Environment environment)
    : scheduler_(environment.scheduler),
      model_(environment.model),
      config_(environment.config),
      inserter_(environment.inserter),
      audio_(environment.audio),
      frontApp_(environment.frontApp),
      secureInput_(environment.secureInput),
      cues_(environment.cues),
      feedback_(environment.feedback),
      notices_(environment.microphoneNotifier, std::move(environment.wallClock)),
      log_(kLogDictation) {}

Task<TranscriptDelivery::Outcome> TranscriptDelivery::deliver(QString text, std::shared_ptr<LiveSession> live,
                                                              std::function<bool()> target, bool afterMaxLength) {
  // Every delivery counts as text heard for the no-speech streak, even one that later fails to go
  // in.
  notices_.textHeard();
  // With an empty `text`, the live session's typed part is what the menu keeps.
  remember(text.isEmpty() ? live->text.typed : text);
  // Each await in a statement of its own: GCC 12 miscompiles an await inside ?: or ||.
  if (live) {
    // A live session that typed a beginning is finished by typing only its rest.
    const Outcome outcome = co_await finishLive(std::move(live), std::move(text), std::move(target));
    co_return outcome;
  }
  // No live session is continued here, so the automatic space may be added.
  const Outcome outcome = co_await insert(std::move(text), std::move(target), afterMaxLength, false);
  co_return outcome;
}

Task<TranscriptDelivery::Outcome> TranscriptDelivery::insert(QString text, std::function<bool()> target,
                                                             bool afterMaxLength, bool continuing) {
  // The owner may go while the insert is suspended; the callbacks and the code after the await
  // check this weak reference instead of using `this` directly.
  const auto weak = weak_from_this();
  const QuorvelConfig config = config_.get();
  const std::optional<std::string> front = frontApp_.identifier();
  const bool paste = TextInserter::pastes(config, front);
  // A continuation of live text gets no automatic space, because it goes on from text already in
  // the field.
  const QString inserted = continuing ? text : autoSpace_.apply(text, front, scheduler_.now(), config.autoSpace);
  InsertOptions options;
  options.target = std::move(target);
  options.modifierWait = afterMaxLength ? kModifierWaitAfterMaxLength : kModifierWait;
  // Terminals are recognised from the front app's identifier and window class, so the inserter can
  // use their own paste chord.
  options.terminal = SecureInputClassifier::kind(front, true, frontApp_.windowClass()) == SecureInputKind::terminal;
  // The modifier wait keeps extending while a new recording is capturing, and stops extending once
  // the delivery is gone.
  options.keepWaiting = [weak] {
    auto self = weak.lock();
    return self && self->audio_.isCapturing();
  };
  const std::optional<std::int32_t> frontProcess = frontApp_.processID();
  // A stop is told when typing stops, not once the app in front has worked through the keys
  // already sent.
  std::optional<Outcome> told;
  // `told` lives in this coroutine's frame, and the callback only runs while `inserter_.insert`
  // below is in progress, so the reference stays valid; the texts and front-app details are copied
  // because settling runs inside the inserter.
  options.stopped = [weak, &told, text, inserted, paste, front, frontProcess](const TextInserter::Outcome& result) {
    if (auto self = weak.lock()) told = self->settle(result, text, inserted, paste, front, frontProcess);
  };
  const auto result = co_await inserter_.insert(inserted, paste, std::move(options));
  // Once the delivery is gone nothing of it may be touched, so the turn ends as failed.
  if (weak.expired()) co_return Outcome::failed(QStringLiteral("stopped"));
  // A stop already settled through `stopped` is not settled a second time, which would warn twice.
  if (told) co_return *told;
  // Reached when the insert ran to its end without stopping early.
  co_return settle(result, text, inserted, paste, front, frontProcess);
}

TranscriptDelivery::Outcome TranscriptDelivery::settle(const InsertOutcome& result, const QString& text,
                                                       const QString& inserted, bool paste,
                                                       const std::optional<std::string>& front,
                                                       std::optional<std::int32_t> frontProcess) {
  // Each message of a run cut part-way also says how far it got.
  const auto partWay = [&](RecordingCopy::Message message) {
    // Setting the detail also moves the untyped rest to the menu as a side effect of
    // `untypedRest`.
    message.detail = untypedRest(inserted);
    return message;
  };
  switch (result.kind) {
    case TextInserter::Outcome::typed:
    case TextInserter::Outcome::pasted:
      // Records the app and the time, so the next insert can decide whether to go on with a space.
      autoSpace_.record(front, scheduler_.now());
      feedback_.hideHUDIfDone();
      return paste ? Outcome::pasted(inserted) : Outcome::typed(inserted);
    case TextInserter::Outcome::secureInput: {
      const auto blocker = secureInput_.check();
      feedback_.warn(partWay(Copy::secureNotTyped(secureInput_.copy(), blocker)));
      secureInput_.textKept(true);
      return Outcome::secureInput(text);
    }
    case TextInserter::Outcome::targetMismatch:
      // An empty `lastTyped` means the target check failed before the first piece went out.
      if (inserter_.lastTyped().isEmpty()) {
        log_.error("the focused window changed before typing; nothing typed");
        feedback_.warn(Copy::targetChanged());
      } else {
        // Compares the current front process with the one captured before the insert, to tell an
        // app switch from a focus move within the same app.
        const bool otherApp = frontApp_.processID() != frontProcess;
        log_.error("the focus moved (%{public}s) part-way through the text; the rest is in the menu",
                   otherApp ? "another app" : "another element");
        feedback_.warn(partWay(Copy::focusMoved(otherApp)));
      }
      return Outcome::targetMismatch(text);
    case TextInserter::Outcome::modifiersHeld:
      feedback_.warn(partWay(Copy::heldKeys()));
      return Outcome::modifiersHeld(text);
    case TextInserter::Outcome::empty:
      feedback_.hideHUDIfDone();
      return Outcome::noSpeech();
    case TextInserter::Outcome::failed:
      log_.error("typing failed (%{public}s); the text is in the menu", result.error);
      feedback_.warn(partWay(Copy::notTyped()));
      return Outcome::failed(QString::fromStdString(result.error));
  }
  // Only reached for a kind value outside the enum.
  return Outcome::noSpeech();
}

// Pasting the whole transcript would repeat what is in the field already: the menu offers what
// typing did not reach as well.
std::optional<QString> TranscriptDelivery::untypedRest(const QString& inserted) {
  // The inserter counts what it typed in sanitized text, so the rest is cut from the same
  // sanitized form. For example, a clean text of 50 UTF-16 units with 20 typed gives a rest of
  // units 20 to 49.
  const QString clean = TextInserter::sanitized(inserted);
  const qsizetype typed = inserter_.lastTyped().size();
  // Nothing typed or everything typed leaves no rest to offer and no detail.
  if (typed == 0 || typed >= clean.size()) return std::nullopt;
  return offerRest(clean.mid(typed), clean);
}

QString TranscriptDelivery::offerRest(const QString& rest, const QString& text) {
  const auto& whole = model_.lastTranscript().get();
  // The rest goes to the model only while a last transcript is still kept, which it needs for the
  // menu.
  if (whole) model_.setUntypedRest(rest.toStdString());
  // Counted in code points, so a character stored as a surrogate pair counts once. For example, a
  // total of 10 with a rest of 4 reports 6 of 10 typed.
  const auto total = static_cast<qsizetype>((whole ? QString::fromStdString(*whole) : text).toUcs4().size());
  const auto typed = total - static_cast<qsizetype>(rest.toUcs4().size());
  log_.info("the menu offers the rest: %{public}lld of %{public}lld characters typed", static_cast<long long>(typed),
            static_cast<long long>(total));
  return Copy::typedPart(typed, total);
}

void TranscriptDelivery::remember(const QString& text) {
  model_.setLastTranscript(text.toStdString());
  // A newer transcript restarts the expiry timer.
  transcriptExpiry_.cancel();
  const double minutes = config_.get().keepLastTranscriptMinutes;
  // Zero, negative or NaN minutes mean the transcript is not kept at all, so it is cleared at
  // once.
  if (!(minutes > 0)) {
    model_.setLastTranscript(std::nullopt);
    return;
  }
  // For example, 5 minutes clears the transcript after 300 seconds. The timer is cancelled above
  // before being replaced, and the collaborators outlive the delivery.
  transcriptExpiry_ = scheduler_.after(minutes * 60, [this] { model_.setLastTranscript(std::nullopt); });
}

void TranscriptDelivery::noSpeech(double heldSeconds, double peakDBFS,
                                  const std::optional<MicrophoneSelection>& microphone) {
  const auto notice = notices_.noSpeech(heldSeconds, peakDBFS, microphone);
  // A notice is shown only when no new recording is capturing; otherwise it falls through and only
  // the HUD is hidden.
  if (notice && !audio_.isCapturing()) {
    const auto message = Copy::noSpeech(*notice, notices_.microphoneCopy());
    feedback_.show(message);
    // Only the silence notice becomes the model's last error.
    if (notice->kind == NoSpeechNotice::silence) model_.setLastError(message.text.toStdString());
    cues_.play(Cues::Cue::error);
    return;
  }
  feedback_.hideHUDIfDone();
}

Task<TranscriptDelivery::Outcome> TranscriptDelivery::finishLive(std::shared_ptr<LiveSession> live, QString text,
                                                                 std::function<bool()> target) {
  // `remainder` compares the finished transcript with what live typing already put in and says
  // whether the one begins with the other.
  const auto rest = live->text.remainder(text);
  const auto place = live->place();
  const bool restToType = !trimmedBlanks(rest.text).isEmpty();
  // An inconsistent rest made only of blanks is ignored and treated as nothing left to type.
  if (!rest.consistent && restToType) {
    // What was typed cannot be taken back: typing the rest after it would garble the text.
    log_.error("live text: the finished transcript does not begin with the typed part; the rest is kept in the menu");
    feedback_.warn(Copy::textChanged());
    co_return Outcome::targetMismatch(text);
  }
  if (place != LiveSession::Place::ok && restToType) {
    const bool otherApp = place == LiveSession::Place::otherApp;
    log_.error("live text: the focus moved (%{public}s) by the end; the rest is kept in the menu",
               otherApp ? "another app" : "another element");
    auto message = Copy::focusMoved(otherApp);
    // The whole final text stands for the transcript when none is kept any more.
    message.detail = offerRest(rest.text, text);
    feedback_.warn(message);
    co_return Outcome::targetMismatch(text);
  }
  if (restToType) {
    // Asked before each piece: the caller's target, when given, must still hold and the live
    // session must still be in its place.
    auto check = [live, target] { return (!target || target()) && live->place() == LiveSession::Place::ok; };
    const Outcome outcome = co_await insert(rest.text, std::move(check), false, true);
    // A typed rest reports the whole transcript as typed; any other outcome is passed on as it is.
    co_return outcome.kind == Outcome::Kind::typed ? Outcome::typed(text) : outcome;
  }
  // Nothing is left to type, so live typing already delivered the whole text.
  feedback_.hideHUDIfDone();
  co_return Outcome::typed(text);
}

}  // namespace quorvel
