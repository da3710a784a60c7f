#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

#include "app/windows/settings_dependencies.h"
#include "app/windows/settings_tab.h"

namespace quorvel {

class SettingsView;

// The settings window's host, whatever shows it: every `show` closes the open window and makes
// a new one with a new root view at the asked-for tab; a closed window is gone for good (its
// views with it), so nothing of one showing carries into the next.
class SettingsWindow {
 public:
  // Told when a window is shown with activation and when it is gone (the app's taskbar
  // presence follows these); `closed` gets a pointer only to compare, never to use.
  struct Presence {
    std::function<void(QWidget*)> shown;
    std::function<void(QWidget*)> closed;
  };

  explicit SettingsWindow(SettingsDependencies dependencies, Presence presence = {});
  ~SettingsWindow();
  SettingsWindow(const SettingsWindow&) = delete;
  SettingsWindow& operator=(const SettingsWindow&) = delete;

  void show(SettingsTab tab, bool activate);
  // Closes the window on show, if any.
  void close();

  // Null while no window is open.
  QWidget* window() const { return window_; }
  SettingsView* view() const;

 private:
  SettingsDependencies dependencies_;
  Presence presence_;
  QPointer<QWidget> window_;
};

}  // namespace quorvel
