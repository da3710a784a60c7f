#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/dictation/live_session.h"
#include "app/support/observable.h"
#include "app/support/task.h"
#include "platform/log/logger.h"
#include "shared/quorvel_config.h"

namespace quorvel {

class AutoSpacePolicy;
class Engine;
class FocusProbe;
class FrontApp;
class HotkeyStateMachine;
class Scheduler;
struct InsertOutcome;
class TextInserter;

// The live text of the hands-free recording under way: holds its session, asks the engine for
// the stream's committed text when the recording controller polls, and types what is new into
// the app and field that had the focus at the latch. The controller decides when a poll may
// run and ends the session. GUI thread only; every collaborator must outlive it.
class LiveTyping : public std::enable_shared_from_this<LiveTyping> {
 public:
  struct Environment {
    Scheduler& scheduler;
    const Observable<QuorvelConfig>& config;
    Engine& engine;
    TextInserter& inserter;
    const FrontApp& frontApp;
    const FocusProbe& focus;
    AutoSpacePolicy& autoSpace;  // shared with the transcript delivery
    const HotkeyStateMachine& machine;
    // Live typing stopped because the focus left the app (`otherApp`) or the field.
    std::function<void(bool otherApp)> focusLeft = nullptr;
  };

  explicit LiveTyping(Environment environment);

  // Drops the session; a new one for stream `streamID` when the settings want live text.
  // Returns whether there is one.
  bool start(const std::optional<std::string>& streamID, std::function<bool()> target);
  // One poll, unless one is in flight, live typing stopped or typing would paste.
  void poll();
  // Hands the session to the capture's turn (none without one).
  std::shared_ptr<LiveSession> take() { return std::move(session_); }
  void cancel() { session_.reset(); }
  const LiveSession* session() const { return session_.get(); }

 private:
  Task<> runPoll(std::shared_ptr<LiveSession> live);
  Task<> typeLive(std::shared_ptr<LiveSession> live, QString committed);
  // Counts what the insert of `handed` (`next`, maybe after a space) put in, and stops live
  // typing where it was refused.
  void settle(LiveSession& live, const InsertOutcome& result, const QString& next, const QString& handed,
              const std::optional<std::string>& front, std::optional<std::int32_t> frontProcess);
  // No more live typing in this dictation; a focus that left (`place`) is told at once.
  void stop(LiveSession& live, LiveSession::Place place);

  Scheduler& scheduler_;
  const Observable<QuorvelConfig>& config_;
  Engine& engine_;
  TextInserter& inserter_;
  const FrontApp& frontApp_;
  const FocusProbe& focus_;
  AutoSpacePolicy& autoSpace_;
  const HotkeyStateMachine& machine_;
  const std::function<void(bool otherApp)> focusLeft_;
  std::shared_ptr<LiveSession> session_;
  const Logger log_;
};

}  // namespace quorvel
