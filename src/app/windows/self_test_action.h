#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QString>

#include "app/support/observable.h"
#include "app/support/scheduler.h"
#include "app/windows/self_test_engine.h"

namespace quorvel {

// The engine check behind "Check the Engine": the check recording (SelfTestRecording) goes
// through the engine's one-shot transcription and the text is compared with the sentence
// spoken in it. A model set of the user's may bring no recording: then a second of silence
// goes instead, and the engine's answer is shown as such, not as a failure.
// It touches neither the microphone nor the app model, types nothing and logs nothing. One per
// app run, so the last result outlives the settings window. GUI thread only.
class SelfTestAction : public std::enable_shared_from_this<SelfTestAction> {
 public:
  class State {
   public:
    // answered: the engine answered, with no recording to compare its text with.
    enum class Kind { idle, running, passed, failed, answered };
    static State idle() { return State(Kind::idle, {}); }
    static State running() { return State(Kind::running, {}); }
    static State passed(QString message) { return State(Kind::passed, std::move(message)); }
    static State failed(QString message) { return State(Kind::failed, std::move(message)); }
    static State answered(QString message) { return State(Kind::answered, std::move(message)); }
    State() = default;
    Kind kind() const { return kind_; }
    // The text shown for passed, failed and answered; empty otherwise.
    const QString& message() const { return message_; }
    friend bool operator==(const State&, const State&) = default;

   private:
    State(Kind kind, QString message) : kind_(kind), message_(std::move(message)) {}
    Kind kind_ = Kind::idle;
    QString message_;
  };

  // Where the check recording is: the app's "SelfTest.wav", or none.
  using RecordingLocator = std::function<std::optional<std::filesystem::path>()>;

  // `scheduler` must outlive the action.
  static std::shared_ptr<SelfTestAction> create(std::shared_ptr<SelfTestEngine> engine, RecordingLocator recording,
                                                Scheduler& scheduler);
  // The app's one: the main bundle's SelfTest.wav.
  static RecordingLocator bundleRecording();

  // Starts a check unless one runs. An unreadable recording fails at once.
  void run();

  const Observable<State>& state() const { return state_; }

 private:
  SelfTestAction(std::shared_ptr<SelfTestEngine> engine, RecordingLocator recording, Scheduler& scheduler)
      : engine_(std::move(engine)), recording_(std::move(recording)), scheduler_(scheduler) {}
  void send(std::vector<float> samples, std::optional<std::string> expected);
  void finished(const EngineClientResult<TranscriptResult>& result);

  Observable<State> state_{State::idle()};
  const std::shared_ptr<SelfTestEngine> engine_;
  const RecordingLocator recording_;
  Scheduler& scheduler_;
  // The sentence of the recording the running check sent; none for the silence.
  std::optional<std::string> expected_;
};

}  // namespace quorvel
