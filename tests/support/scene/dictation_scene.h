#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/desktop/child_process.h"
#include "support/desktop/dbus_session.h"
#include "support/desktop/xvfb_session.h"
#include "support/pulse/pulse_daemon.h"
#include "support/scene/field.h"
#include "support/scene/text_field_app.h"
#include "support/scene/x_driver.h"
#include "support/scene/xterm_field.h"
#include "support/temp_dir.h"

namespace quorvel::test {

// The whole dictation scene for one run: a private X server, session bus and sound server, the
// text-field program (the clipboard's owner), xterm besides it when that is the `target`, and
// the app started from its bundle with `config` as its config.json, its log going to a file
// the harness reads. Once the app is ready the target has the focus. Throws
// std::runtime_error when the app does not get ready (its log in the text).
class DictationScene {
 public:
  static constexpr std::uint8_t kHotkey = 134;  // right Super, the default hotkey
  // What the bundle's model set makes of its SelfTest.wav.
  static constexpr const char* kSelfTestSentence =
      "Встреча перенесена на пятницу, 23 октября, в половине одиннадцатого утра.";

  // What dictation goes into.
  enum class Target { textField, xterm };

  struct Options {
    std::filesystem::path app;    // the bundle's executable
    std::filesystem::path field;  // the text-field program
    std::string config;           // config.json's text
    // A window manager's command line, started first (none: the scene has no window manager).
    std::vector<std::string> windowManager = {};
    // at-spi-bus-launcher, to give the session the desktop's accessibility bus before the field
    // and the app start (none: the session has none).
    std::filesystem::path accessibilityBus = {};
    // With the accessibility bus: the field reports its focused field there, as Qt does only
    // while the desktop's accessibility is on (else it reports nothing).
    bool fieldReportsFocus = true;
    bool twoFields = false;  // the field's window holds a second field below the first
    Target target = Target::textField;
  };

  explicit DictationScene(const Options& options);
  ~DictationScene();
  DictationScene(const DictationScene&) = delete;
  DictationScene& operator=(const DictationScene&) = delete;

  XDriver& driver() { return driver_; }
  PulseDaemon& pulse() { return pulse_; }
  const TextFieldApp& field() const { return field_; }
  // The program dictation goes into: the text field or the terminal.
  const Field& target() const;
  const std::string& display() const { return x_.display(); }
  pid_t appPid() const { return app_->pid(); }
  // The window manager's process, or -1.
  pid_t windowManagerPid() const { return windowManager_ ? windowManager_->pid() : -1; }
  const DbusSession& dbus() const { return dbus_; }

  // The app's log so far.
  std::string log() const;
  bool waitForLog(const std::string& line) const;

  // Selects all in the focused text field and deletes it, as a user would; true once the field
  // is empty.
  bool emptyField();
  // How many times the app's log says `line` so far.
  std::size_t logCount(const std::string& line) const;
  // Presses the hotkey; true once the recording pill is on screen.
  bool pressHotkey();
  void releaseHotkey();
  // Waits for the target to hold `text`: the time from the last release to then, or nothing.
  std::optional<std::chrono::milliseconds> waitForField(const std::string& text) const;

 private:
  TempDir dir_;
  XvfbSession x_{"1024x768x24"};
  DbusSession dbus_;
  PulseDaemon pulse_;
  std::unique_ptr<ChildProcess> windowManager_;
  std::unique_ptr<ChildProcess> accessibility_;
  TextFieldApp field_;
  XDriver driver_;
  std::unique_ptr<XtermField> terminal_;  // with Target::xterm
  std::filesystem::path log_;
  std::unique_ptr<ChildProcess> app_;
  std::chrono::steady_clock::time_point released_;
};

}  // namespace quorvel::test
