/*
 * Types a hands-free dictation as it is heard: `start` pins a session to the current focus, each
 * `poll` runs one coroutine that fetches the committed text and types its new part, and `settle`
 * counts what went in and stops the session where the insert was refused. Coroutines hold the
 * session by shared pointer, so it outlives `take` or `cancel` during an await, and they check a
 * weak pointer before touching this object afterwards.
 */
#include "app/dictation/live_typing.h"

#include "app/dictation/auto_space_policy.h"
#include "app/dictation/engine.h"
#include "app/dictation/focus_probe.h"
#include "app/dictation/front_app.h"
#include "app/dictation/hotkey_state_machine.h"
#include "app/dictation/log_categories.h"
#include "app/dictation/text_inserter.h"
#include "app/support/scheduler.h"

namespace quorvel {
namespace {

constexpr double kLiveModifierWait = 0.5;

}  // namespace

LiveTyping::LiveTyping(Environment environment)
    : scheduler_(environment.scheduler),
      config_(environment.config),
      engine_(environment.engine),
      inserter_(environment.inserter),
      frontApp_(environment.frontApp),
      focus_(environment.focus),
      autoSpace_(environment.autoSpace),
      machine_(environment.machine),
      focusLeft_(std::move(environment.focusLeft)),
      log_(kLogDictation) {}

bool LiveTyping::start(const std::optional<std::string>& streamID, std::function<bool()> target) {
  // Any earlier session is dropped even when no new one is made.
  session_.reset();
  if (!config_.get().liveText || !streamID) return false;
  session_ = std::make_shared<LiveSession>(*streamID, std::move(target), focus_.current(), frontApp_, focus_);
  return true;
}

void LiveTyping::poll() {
  if (!session_ || (session_->task && !session_->task->done()) || session_->text.stopped) return;
  const QuorvelConfig& config = config_.get();
  // An app the inserter would paste into is not typed into live.
  if (!config.liveText || TextInserter::pastes(config, frontApp_.identifier())) return;
  session_->task = runPoll(session_);
}

Task<> LiveTyping::runPoll(std::shared_ptr<LiveSession> live) {
  const auto weak = weak_from_this();
  Engine& engine = engine_;
  const auto committed = co_await engine.streamProgress(live->streamID);
  if (!committed.isOk()) {
    // The session is marked stopped even when this object is gone, since others may still hold it.
    live->text.stopped = true;
    if (!weak.expired()) {
      log_.error("live text: no progress from the engine (%{public}s); stopped for this dictation",
                 committed.error().description());
    }
  } else if (!weak.expired() && session_ == live && machine_.isLatchedKeyUp()) {
    // Reached only while this is still the current session and the hotkey machine reports the
    // latched key up.
    co_await typeLive(live, QString::fromStdString(committed.value()));
  }
  // Clearing the task lets the next `poll` start another one.
  live->task.reset();
}

Task<> LiveTyping::typeLive(std::shared_ptr<LiveSession> live, QString committed) {
  const auto weak = weak_from_this();
  const auto next = live->text.next(committed);
  if (!next) {
    if (live->text.diverged) log_.error("live text: the committed text changed; the end types the rest");
    co_return;
  }
  const std::optional<std::string> front = frontApp_.identifier();
  const std::optional<std::int32_t> frontProcess = frontApp_.processID();
  if (const auto place = live->place(); place != LiveSession::Place::ok) {
    log_.info("live text: %{public}s; stopped", LiveSession::describe(place));
    stop(*live, place);
    co_return;
  }
  const QuorvelConfig config = config_.get();
  // Only the first piece goes through the auto-space policy, which may put a space before it;
  // later pieces go on from what was typed.
  const QString handed =
      live->text.typed.isEmpty() ? autoSpace_.apply(*next, front, scheduler_.now(), config.autoSpace) : *next;
  InsertOptions options;
  options.target = [live] { return live->onTarget(); };
  options.modifierWait = kLiveModifierWait;
  // A stop is told when typing stops, not once the app in front has worked through the keys
  // already sent.
  bool settled = false;
  options.stopped = [weak, &settled, live, next = *next, handed, front, frontProcess](const InsertOutcome& result) {
    if (auto self = weak.lock()) self->settle(*live, result, next, handed, front, frontProcess);
    settled = true;
  };
  const auto result = co_await inserter_.insert(handed, false, std::move(options));
  // `settled` keeps an outcome that the stop callback already counted from being counted twice.
  if (weak.expired() || settled) co_return;
  settle(*live, result, *next, handed, front, frontProcess);
}

void LiveTyping::settle(LiveSession& live, const InsertOutcome& result, const QString& next, const QString& handed,
                        const std::optional<std::string>& front, std::optional<std::int32_t> frontProcess) {
  // Counted from what the inserter reports, less any auto-space, so `typed` holds only text of the
  // committed stream.
  const QString part = LiveText::part(next, inserter_.lastTyped(), handed);
  if (!part.isEmpty()) {
    live.text.typed += part;
    // The first piece that really went in pins the process that later pieces must go to.
    if (!live.app) live.app = frontProcess;
    autoSpace_.record(front, scheduler_.now());
  }
  if (result.kind == TextInserter::Outcome::secureInput) {
    log_.info("live text: typing is blocked; the end keeps the rest");
    stop(live, LiveSession::Place::ok);  // the secure-input monitor tells the user
  } else if (result.kind == TextInserter::Outcome::targetMismatch) {
    log_.info("live text: typing is blocked; the end keeps the rest");
    // The place is asked again to tell whether the app or only the field changed; any other answer
    // is reported as a field change.
    const bool otherApp = live.place() == LiveSession::Place::otherApp;
    stop(live, otherApp ? LiveSession::Place::otherApp : LiveSession::Place::otherElement);
  } else if (result.kind == TextInserter::Outcome::failed) {
    // What was typed is counted: the next piece, or the end, goes on from there.
    log_.error("live text: typing failed (%{public}s)", result.error);
  }
}

void LiveTyping::stop(LiveSession& live, LiveSession::Place place) {
  live.text.stopped = true;
  // A secure-input stop passes `ok`, so the focus callback stays silent for it.
  if (place != LiveSession::Place::ok && focusLeft_) focusLeft_(place == LiveSession::Place::otherApp);
}

}  // namespace quorvel
