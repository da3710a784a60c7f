#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "app/dictation/focus_probe.h"
#include "app/dictation/front_app.h"
#include "app/dictation/hotkey_monitor.h"
#include "app/dictation/key_state.h"
#include "app/dictation/keystroke_sink.h"
#include "app/dictation/secure_input_probe.h"
#include "app/hud/window_manager.h"
#include "app/state/accessibility_probe.h"

// The desktop's X parts where no X server answers: nothing can be typed or heard, and each
// attempt says why. Kept together: each is a line or two.
namespace quorvel {

// Logs why no hotkey is heard when started.
class NullHotkeys final : public HotkeyMonitor {
 public:
  // `why`: the reason, as the failed connection gave it.
  explicit NullHotkeys(std::string why) : why_(std::move(why)) {}

  void start() override;
  void deliverEarlierThan(double) override {}
  void guardLoneTap(std::uint16_t) override {}

 private:
  std::string why_;
};

// Nothing goes out: unavailable, with the reason (logged).
class NullTyping final : public KeystrokeSink {
 public:
  explicit NullTyping(std::string why) : why_(std::move(why)) {}

  Typed type(const QString& text) override;
  Status paste(bool terminal) override;

 private:
  Status unavailable(std::string_view what) const;

  std::string why_;
};

class NullKeyState final : public KeyState {
 public:
  std::uint64_t modifierFlags() const override { return 0; }
};

// Nothing is in front.
class NullFrontApp final : public FrontApp, public FocusProbe {
 public:
  std::optional<std::string> identifier() const override { return std::nullopt; }
  std::optional<std::int32_t> processID() const override { return std::nullopt; }
  std::optional<std::string> windowClass() const override { return std::nullopt; }
  std::optional<FocusedElement> current() const override { return std::nullopt; }
};

class NullGrabs final : public SecureInputProbe {
 public:
  bool isEnabled() override { return false; }
  std::optional<SecureInputHolder> holder() override { return std::nullopt; }
};

class NullAccessibility final : public AccessibilityProbe {
 public:
  Trust trust() override { return Trust::noDisplay; }
};

// No compositor is known and no workspace switch is heard.
class NullWindowManager final : public WindowManager {
 public:
  bool composited() override { return false; }
  void setOnWorkspaceChange(std::function<void()>) override {}
};

}  // namespace quorvel
