#pragma once

#include <QMetaObject>
#include <functional>
#include <memory>

#include "app/shell/dictation.h"

namespace quorvel {

class AppIdentity;
class AppModel;
class AppNotifier;
class ConfigStore;
class Desktop;
class RecordingController;
class Scheduler;
class SecureInputMonitor;

// The dictation pipeline on this desktop: the recording controller over the desktop's parts
// (typing, clipboard, focus, keyboard grab), the sound server's microphone, the recording pill
// with its cues, and the engine. Built once at launch; records nothing until the hotkey is
// held. GUI thread only; everything passed in must outlive it.
class DictationPipeline final : public Dictation {
 public:
  struct Environment {
    Scheduler& scheduler;
    AppModel& model;
    ConfigStore& config;
    AppNotifier& notifier;
    // Typing, clipboard, key state, focus, the grab probe, the window manager's facts, the
    // microphone and the cues.
    Desktop& desktop;
    // Over the desktop's grab probe; the status menu and the help window read it too.
    SecureInputMonitor& secureInput;
    // Runs when a dictation was refused for a missing permission.
    std::function<void()> permissionNeeded;
  };

  explicit DictationPipeline(Environment environment);
  ~DictationPipeline() override;
  DictationPipeline(const DictationPipeline&) = delete;
  DictationPipeline& operator=(const DictationPipeline&) = delete;

  DictationPause& pause() override;
  void prepareMicrophone() override;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
  std::shared_ptr<RecordingController> controller_;
  QMetaObject::Connection hotkeys_;
};

}  // namespace quorvel
