#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/audio/microphone_selection.h"
#include "app/state/dictation_timings.h"
#include "app/state/engine_control.h"
#include "app/state/permissions.h"
#include "app/state/running_apps.h"
#include "app/support/observable.h"
#include "app/support/scheduler.h"
#include "platform/log/logger.h"
#include "shared/engine_info.h"

namespace quorvel {

// The app's one shared state: whether the engine is usable, what dictation is doing and what
// it last produced, whether both permissions are granted, and whether another dictation app
// that listens to the same key is running. Every published value notifies on each assignment.
// GUI thread only; the engine client's reports are posted here and dropped once the model is
// gone.
class AppModel : public std::enable_shared_from_this<AppModel> {
 public:
  class EngineStatus {
   public:
    enum class Kind { starting, ready, failed };
    static EngineStatus starting() { return EngineStatus(Kind::starting, {}); }
    static EngineStatus ready() { return EngineStatus(Kind::ready, {}); }
    static EngineStatus failed(std::string message) { return EngineStatus(Kind::failed, std::move(message)); }
    EngineStatus() = default;
    Kind kind() const { return kind_; }
    // The text shown to the user; empty unless failed.
    const std::string& message() const { return message_; }
    friend bool operator==(const EngineStatus&, const EngineStatus&) = default;

   private:
    EngineStatus(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
    Kind kind_ = Kind::starting;
    std::string message_;
  };

  class Dictation {
   public:
    enum class Kind { idle, recording, transcribing, paused, error };
    static Dictation idle() { return Dictation(Kind::idle, {}); }
    static Dictation recording() { return Dictation(Kind::recording, {}); }
    static Dictation transcribing() { return Dictation(Kind::transcribing, {}); }
    static Dictation paused() { return Dictation(Kind::paused, {}); }
    static Dictation error(std::string message) { return Dictation(Kind::error, std::move(message)); }
    Dictation() = default;
    Kind kind() const { return kind_; }
    // Why the last dictation failed; empty unless error.
    const std::string& message() const { return message_; }
    friend bool operator==(const Dictation&, const Dictation&) = default;

   private:
    Dictation(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
    Kind kind_ = Kind::idle;
    std::string message_;
  };

  static constexpr double permissionPollSeconds = 2.0;

  // Reads both permissions once and starts nothing. The scheduler must outlive the model and
  // the engine client's handler.
  static std::shared_ptr<AppModel> create(std::shared_ptr<EngineControl> engine, std::shared_ptr<Permissions> permissions,
                                          std::shared_ptr<RunningApps> runningApps, Scheduler& scheduler);
  ~AppModel();
  AppModel(const AppModel&) = delete;
  AppModel& operator=(const AppModel&) = delete;

  // Once, at launch: shows `starting`, then follows the client's states and warms it up.
  void startEngine();
  // Once, at launch: refreshes the permissions, then follows apps starting and quitting.
  void startMonitoring();
  // Reads both permissions and the running apps again, publishing what changed; polls every
  // 2.0 s while a permission is missing, never with two timers.
  void refreshPermissions();
  // Asks for microphone access only when it was never asked, then refreshes.
  void requestMicrophoneAccess();

  const Observable<EngineStatus>& engineStatus() const { return engineStatus_; }
  const Observable<std::optional<EngineInfo>>& engineInfo() const { return engineInfo_; }
  const Observable<Dictation>& dictation() const { return dictation_; }
  const Observable<std::optional<std::string>>& lastError() const { return lastError_; }
  const Observable<std::optional<std::string>>& lastTranscript() const { return lastTranscript_; }
  // The end of the last transcript that typing did not reach when it stopped part-way; none
  // when all of it, or none of it, went in.
  const Observable<std::optional<std::string>>& untypedRest() const { return untypedRest_; }
  const Observable<std::optional<DictationTimings>>& lastTimings() const { return lastTimings_; }
  // Set before `accessibilityGranted`, so that its observers read why typing cannot work.
  const Observable<AccessibilityProbe::Trust>& accessibilityTrust() const { return accessibilityTrust_; }
  const Observable<bool>& accessibilityGranted() const { return accessibilityGranted_; }
  const Observable<Permissions::Microphone>& microphone() const { return microphone_; }
  // The display name of a running app that also listens to the right Super key.
  const Observable<std::optional<std::string>>& conflictingApp() const { return conflictingApp_; }
  // The microphone the capture last opened or re-read; none before the first.
  const Observable<std::optional<MicrophoneSelection>>& microphoneInUse() const { return microphoneInUse_; }

  // Written by the recording controller and the status menu.
  void setDictation(Dictation value);
  void setLastError(std::optional<std::string> value);
  // Also drops the untyped rest of the transcript before.
  void setLastTranscript(std::optional<std::string> value);
  void setUntypedRest(std::optional<std::string> value);
  // Also counts the dictation's real-time factor when it has audio.
  void setLastTimings(std::optional<DictationTimings> value);
  // Publishes `selection` only when it differs from the one published before.
  void setMicrophone(const MicrophoneSelection& selection);

  // Mean engine time per second of audio; none before a dictation with audio.
  std::optional<double> averageRealTimeFactor() const;
  // "Quorvel <version> (<build>) · <OS name> (kernel <version>)", first line of support reports.
  std::string supportInfo() const;
  // The desktop-file IDs of the apps `conflictingApp` names, for sources that must be told
  // what to look for (bus names).
  static std::vector<std::string> conflictingAppIDs();

  EngineControl& engine() const { return *engine_; }
  Permissions& permissions() const { return *permissions_; }

 private:
  AppModel(std::shared_ptr<EngineControl> engine, std::shared_ptr<Permissions> permissions,
           std::shared_ptr<RunningApps> runningApps, Scheduler& scheduler);
  void engineStateChanged(EngineClient::State state, const std::optional<EngineInfo>& info);
  void warmedUp(const EngineClientResult<EngineInfo>& result);
  void refreshConflict();
  std::optional<std::string> detectConflict() const;

  Observable<EngineStatus> engineStatus_;
  Observable<std::optional<EngineInfo>> engineInfo_;
  Observable<Dictation> dictation_;
  Observable<std::optional<std::string>> lastError_;
  Observable<std::optional<std::string>> lastTranscript_;
  Observable<std::optional<std::string>> untypedRest_;
  Observable<std::optional<DictationTimings>> lastTimings_;
  double rtfSum_ = 0;
  std::int64_t rtfCount_ = 0;
  Observable<AccessibilityProbe::Trust> accessibilityTrust_;
  Observable<bool> accessibilityGranted_;
  Observable<Permissions::Microphone> microphone_;
  Observable<std::optional<std::string>> conflictingApp_;
  Observable<std::optional<MicrophoneSelection>> microphoneInUse_;

  const std::shared_ptr<EngineControl> engine_;
  const std::shared_ptr<Permissions> permissions_;
  const std::shared_ptr<RunningApps> runningApps_;
  Scheduler& scheduler_;
  Scheduler::Timer permissionTimer_;
  const Logger log_;
};

}  // namespace quorvel
