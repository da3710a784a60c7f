#pragma once

#include <QDBusConnection>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/desktop/desktop_display.h"
#include "app/desktop/desktop_sound.h"
#include "app/hud/sound_library.h"

namespace quorvel {

class AccessibilityProbe;
class AppIdentity;
class FocusProbe;
class FrontApp;
class HotkeyMonitor;
class KeyState;
class KeystrokeSink;
class Pasteboard;
class RunningApps;
class SecureInputProbe;
class WindowManager;
class X11Pasteboard;
class X11Session;

// The desktop the app runs on, made once after the QApplication: the X side, one part per seam
// over one session on the connection `DesktopDisplay` opened before Qt (or the null parts that
// say why nothing can be typed when no X server answered), and the sound server's side. It
// hands out one part per seam of the rooms above; each lives as long as this object. GUI
// thread only.
class Desktop {
 public:
  // `scheduler` outlives this object; `identity` names the apps in front.
  Desktop(DesktopDisplay display, Scheduler& scheduler, std::shared_ptr<const AppIdentity> identity);
  ~Desktop();
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  HotkeyMonitor& hotkeys();
  KeystrokeSink& keystrokes();
  Pasteboard& clipboard();
  KeyState& keyState();
  FrontApp& frontApp();
  FocusProbe& focus();
  SecureInputProbe& grabs();
  AccessibilityProbe& accessibility();
  WindowManager& windowManager();
  // The apps running in the session: the window manager's client list (none without X) and
  // those among `busNames` that own their name on `bus`. Must not outlive this object.
  std::shared_ptr<RunningApps> runningApps(QDBusConnection bus, std::vector<std::string> busNames);
  // A panel opened (or closed) our status item's menu: a menu of ours holds the keyboard.
  void setPanelMenuShown(bool shown);

  AudioDeviceProviding& microphoneDevices() { return sound_.microphoneDevices(); }
  InputBackend& microphoneInput() { return sound_.microphoneInput(); }
  DeviceEvents& microphoneEvents() { return sound_.microphoneEvents(); }
  MicrophoneProbe& microphoneProbe() { return sound_.microphoneProbe(); }
  std::unique_ptr<SoundLibrary> cues(std::filesystem::path folder) { return sound_.cues(std::move(folder)); }

 private:
  // Declared first, so the parts over it go before it. Null: no X server answered.
  std::shared_ptr<X11Session> session_;
  std::shared_ptr<AccessibilityProbe> accessibility_;
  std::unique_ptr<HotkeyMonitor> hotkeys_;
  std::unique_ptr<X11Pasteboard> clipboard_;
  std::unique_ptr<KeyState> keyState_;
  // One part answers both seams.
  std::shared_ptr<FrontApp> frontApp_;
  std::shared_ptr<FocusProbe> focus_;
  std::unique_ptr<KeystrokeSink> keystrokes_;  // over the front app's field reports
  std::unique_ptr<SecureInputProbe> grabs_;
  std::unique_ptr<WindowManager> windowManager_;
  DesktopSound sound_;
};

}  // namespace quorvel
